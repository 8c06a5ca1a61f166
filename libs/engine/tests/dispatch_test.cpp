// The registry lookup, dispatch's checks in their order with their fixed texts, edit
// transactions with undo, redo and coalescing, and the bounded journal.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace dispatch_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// What the last handler saw.
std::optional<std::string> g_seen_coalesce;
// Both globals outlive a single test, so a test that relies on them stores a marker such as
// "stale" or "untouched" first; otherwise a handler that did not run could pass on an earlier
// test's value.
json::Value g_seen_params;

// An enable test returns the reason why the command is unavailable, and nullopt means it may run.
// Dispatch puts the reason at the end of its refusal text.
std::optional<std::string> always(const Session&) { return std::nullopt; }
std::optional<std::string> never(const Session&) { return std::string("no selection"); }
std::optional<std::string> has_doc(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

// The key has to be copied while the handler runs, because the session's coalesce is empty again
// once dispatch returns. The 7 lets a caller recognise that this handler produced the result.
CommandResult noop(Session& s, const json::Value& p) {
  g_seen_coalesce = s.coalesce;
  g_seen_params = p;
  return json::Value(7);
}
// An ordinary failure travels back inside CommandResult; this one leaves by exception, which
// dispatch has to turn into an error by itself.
CommandResult throws(Session&, const json::Value&) { throw std::runtime_error("boom"); }
std::optional<std::string> throwing_enable(const Session&) { throw std::runtime_error("enable"); }
std::optional<EngineError> throwing_hook(std::string_view, const json::Value&) {
  throw std::runtime_error("hook");
}

// Paints pixel (x, y) of the active layer with value v (parameters "x", "y", "v").
CommandResult paint(Session& s, const json::Value& p) {
  // A key that is missing or not a number gives the default, so a paint dispatched without
  // parameters writes 0.5 at pixel (0, 0).
  auto num = [&](const char* k, double d) {
    const json::Value* v = p.find(k);
    return v && v->if_number() ? v->if_number()->as_f64() : d;
  };
  const int x = static_cast<int>(num("x", 0)), y = static_cast<int>(num("y", 0));
  const float v = static_cast<float>(num("v", 0.5));
  // The callback works on the document and active layer that edit hands it, and reports failure
  // through its return value; an error leaves the session's document as it was.
  return s.edit("Paint", [&](Document& d, std::optional<LayerId>& active)
                             -> std::expected<json::Value, EngineError> {
    // With no active layer the pointer stays null and the edit ends in an error before it touches
    // a pixel.
    Layer* l = active ? d.layer_mut(*active) : nullptr;
    if (l == nullptr) return std::unexpected(EngineError::failed("no active layer"));
    // Alpha is fixed at 1, so v is an opaque gray level, and two paints at different pixels both
    // change the document.
    const std::array<float, 4> px{v, v, v, 1.0f};
    l->content.get<LayerContent::Raster>().write_pixel(x, y, px);
    return json::Value();
  });
}
// Changes the document, then fails: nothing may stay.
CommandResult paint_then_fail(Session& s, const json::Value&) {
  return s.edit("Broken", [](Document& d, std::optional<LayerId>& active)
                              -> std::expected<json::Value, EngineError> {
    // Both the name and the active layer are changed before the error, so a leftover of either one
    // shows up in the test that runs this command.
    d.name = "changed";
    active.reset();
    return std::unexpected(EngineError::failed("the edit failed"));
  });
}
// Adds a layer and makes it active.
CommandResult add_layer(Session& s, const json::Value&) {
  return s.edit("New Layer", [](Document& d, std::optional<LayerId>& active)
                                 -> std::expected<json::Value, EngineError> {
    // The old active id is read as the insertion point before the assignment replaces it with the
    // new layer's id.
    active = d.insert_above(active, Layer::raster("new", kRgba8));
    return json::Value(active->value);
  });
}

// Kept at namespace scope so that a spec referring to it stays valid after specs() has returned.
constexpr std::array<std::string_view, 1> kTestMenu{"Test"};

// The second "test.noop" carries the enable test that refuses, so a lookup that picked the later
// entry would make every no-op dispatch fail with "no selection". The last field of a spec is its
// recordable flag, which is false just for "test.quiet".
std::vector<CommandSpec> specs() {
  return {
      {"test.noop", "No-op", kTestMenu, "{}", always, noop, std::nullopt, true},
      {"test.noop", "Shadowed", {}, "{}", never, noop, std::nullopt, true},
      {"test.disabled", "Disabled", {}, "{}", never, noop, std::nullopt, true},
      {"test.throw", "Throw", {}, "{}", always, throws, std::nullopt, true},
      {"test.throwingEnable", "Throwing Enable", {}, "{}", throwing_enable, noop, std::nullopt, true},
      {"test.paint", "Paint", {}, "{}", has_doc, paint, std::nullopt, true},
      {"test.fail", "Fail", {}, "{}", has_doc, paint_then_fail, std::nullopt, true},
      {"test.addLayer", "Add", {}, "{}", has_doc, add_layer, std::nullopt, true},
      {"test.quiet", "Quiet", {}, "{}", always, noop, std::nullopt, false},
  };
}
// As a namespace-scope object it is constructed before the tests run, so its commands are in place
// before the registry is built; a registration after that is refused.
const commands::CommandFamily kFamily(900, specs);

// A created document starts without layers, so n is the exact layer count. Later layers lie
// higher: with n = 2, L0 is the bottom one and L1 the top one.
Document doc_with_layers(int n) {
  Document d = Document::create("doc", 300, 300, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < n; ++i) d.layers.push_back(Layer::raster("L" + std::to_string(i), kRgba8));
  return d;
}

json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> m) {
  return json::Value(json::Object(m));
}

// Folds a dispatch result into one string, so a single comparison checks both whether the command
// was refused and with which text. Success reads "ok".
std::string error_of(Session& s, std::string_view id, json::Value p) {
  auto r = s.dispatch(id, std::move(p), false);
  return r ? std::string("ok") : r.error().message();
}

TEST(RegistryTest, FindIsExactAndFirstWins) {
  const CommandSpec* undo = find("edit.undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->label, "Undo");
  EXPECT_EQ(undo->params, "{}");
  EXPECT_EQ(undo->shortcut, "Cmd+Z");
  EXPECT_TRUE(undo->recordable);
  ASSERT_EQ(undo->menu.size(), 1u);
  EXPECT_EQ(undo->menu[0], "Edit");
  // The four ids are empty, differently cased, padded with a space and cut to a prefix: the lookup
  // neither normalizes an id nor matches part of one.
  for (std::string_view id : {"", "Edit.undo", "edit.undo ", "edit"}) EXPECT_EQ(find(id), nullptr);
  const CommandSpec* noop_spec = find("test.noop");
  ASSERT_NE(noop_spec, nullptr);
  EXPECT_EQ(noop_spec->label, "No-op");
  // Both entries stay in the list, in their places.
  const auto& list = registry().specs;
  // The position found is that of the first entry, so the shadowed one must follow directly at the
  // next index, in the order specs() lists them.
  const auto first = registry().position("test.noop");
  ASSERT_TRUE(first);
  EXPECT_EQ(list[*first + 1].label, "Shadowed");
  // Registering after the build is refused.
  EXPECT_FALSE(commands::register_family(0, specs));
}

TEST(DispatchTest, RefusalsComeInOrderWithTheirTexts) {
  Session s;
  // Unknown before the parameter check, even with array parameters.
  EXPECT_EQ(error_of(s, "no.such", json::Value(json::Array{})), "unknown command `no.such`");
  // Array, string, number and boolean are refused alike. The command itself is enabled, so the
  // text can come just from the parameter check.
  for (json::Value bad : {json::Value(json::Array{}), json::Value("x"), json::Value(3), json::Value(true)})
    EXPECT_EQ(error_of(s, "test.noop", bad),
              "invalid parameters for `test.noop`: params must be a JSON object");
  // A null value counts as no parameters and passes the same check as an empty object.
  EXPECT_EQ(error_of(s, "test.noop", json::Value()), "ok");
  EXPECT_EQ(error_of(s, "test.noop", json::Value(json::Object{})), "ok");
  EXPECT_EQ(error_of(s, "test.disabled", json::Value()),
            "command `test.disabled` is not available right now: no selection");
  EXPECT_EQ(error_of(s, "edit.undo", json::Value()),
            "command `edit.undo` is not available right now: nothing to undo");
  // Asking for the reason runs the same lookup as dispatch: an unknown id yields a text equal to
  // the dispatch error, not an empty optional that would read as enabled.
  EXPECT_EQ(*s.disabled_reason_with("no.such", json::Value()), "unknown command `no.such`");
  EXPECT_TRUE(s.is_enabled("test.noop"));
  EXPECT_FALSE(s.is_enabled("edit.redo"));
}

// Refuses by returning an error, unlike throwing_hook; the error is handed back to the caller as
// it is.
std::optional<EngineError> refuse_all(std::string_view, const json::Value&) {
  return EngineError::failed("automation may not run this");
}

TEST(DispatchTest, AHookRefusalComesBackUnchanged) {
  Session s;
  s.pre_dispatch = refuse_all;
  // The marker is still there afterwards only if the handler did not run.
  g_seen_params = json::Value("untouched");
  // The hook's text arrives bare, without the command id or the "not available" wording that
  // dispatch adds to its own refusals.
  EXPECT_EQ(error_of(s, "test.noop", json::Value()), "automation may not run this");
  EXPECT_EQ(g_seen_params, json::Value("untouched"));
  // The lookup comes before the hook, so an unknown id is reported as unknown even when the hook
  // would refuse everything.
  EXPECT_EQ(error_of(s, "no.such", json::Value()), "unknown command `no.such`");
}

TEST(DispatchTest, CoalesceKeyIsSetOnlyFromAString) {
  Session s;
  struct Case {
    json::Value params;
    std::optional<std::string> key;
  };
  // An empty string is a real key, distinct from having no key. A number is ignored rather than
  // refused, so the command still runs, without a key.
  const Case cases[] = {{obj({{"coalesce", json::Value("")}}), std::string()},
                        {obj({{"coalesce", json::Value("k")}}), std::string("k")},
                        {obj({{"coalesce", json::Value(5)}}), std::nullopt},
                        {json::Value(), std::nullopt}};
  for (const Case& c : cases) {
    // Two of the cases expect no key; starting from "stale" shows that the handler ran and saw an
    // empty optional.
    g_seen_coalesce = std::string("stale");
    ASSERT_TRUE(s.dispatch("test.noop", c.params, false));
    EXPECT_EQ(g_seen_coalesce, c.key);
    EXPECT_FALSE(s.coalesce);  // cleared after the handler
  }
}

TEST(DispatchTest, AThrowingHandlerIsContained) {
  Session s;
  s.add_document(doc_with_layers(1));
  // The parameters carry a key so that there is something to clear when the handler throws; a key
  // left behind could merge the next edit into the wrong step.
  EXPECT_EQ(error_of(s, "test.throw", obj({{"coalesce", json::Value("k")}})),
            "`test.throw` failed with an internal error (logged); the document is unchanged");
  EXPECT_FALSE(s.coalesce);
  EXPECT_FALSE(s.jobs->background);
  // The session must stay usable after the throw. This dispatch passes true as its third argument,
  // and the background flag must still be false once it has returned.
  auto next = s.dispatch("test.noop", json::Value(), true);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->value, json::Value(7));
  EXPECT_FALSE(s.jobs->background);
}

// A throw from the calls ahead of the handler (here the pre-dispatch hook and an enable
// test) ends in the same internal error, with the session as it was.
TEST(DispatchTest, AThrowBeforeTheHandlerIsContained) {
  struct Case {
    std::string_view id;
    PreDispatchHook hook;
  };
  // In the first case the command is enabled and the hook throws; in the second there is no hook
  // and the enable test throws.
  const Case cases[] = {{"test.noop", throwing_hook}, {"test.throwingEnable", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    s.add_document(doc_with_layers(1));
    s.pre_dispatch = c.hook;
    const auto doc = s.docs[0].doc;
    const auto revision = s.docs[0].revision;
    EXPECT_EQ(error_of(s, c.id, obj({{"coalesce", json::Value("k")}})),
              "`" + std::string(c.id) +
                  "` failed with an internal error (logged); the document is unchanged");
    // These are shared pointers, so equality means the very same document object; an equal copy
    // put in its place would fail here.
    EXPECT_EQ(s.docs[0].doc, doc);
    EXPECT_EQ(s.docs[0].revision, revision);
    // A command that ended in the internal error leaves no journal entry.
    EXPECT_TRUE(s.journal.empty());
    EXPECT_FALSE(s.coalesce);
    EXPECT_FALSE(s.jobs->background);
    EXPECT_EQ(s.running_command(), "");
    // With the hook gone the same session has to run a normal command, which shows that no state
    // from the throw blocks it.
    s.pre_dispatch = nullptr;
    ASSERT_TRUE(s.dispatch("test.noop", json::Value(), false));
  }
}

TEST(DispatchTest, AFailingEditLeavesNoTrace) {
  Session s;
  s.add_document(doc_with_layers(1));
  // A successful paint first gives the history, revision and damage real contents to compare with.
  ASSERT_TRUE(s.dispatch("test.paint", json::Value(), false));
  DocState& st = s.docs[0];
  st.samplers = {{1.0, 1.0}};
  // Applied to the sampler at (1, 1), this translation would give (-4, -4), outside the 300 by 300
  // canvas. The failing edit must drop the transform, or it would wait for the next edit.
  s.sampler_transform = Affine::translate(-5, -5);
  // st is a reference into the session, so the values to compare are copied out before the failing
  // command runs.
  const auto doc = st.doc;
  const auto revision = st.revision;
  const auto damage = st.damage;
  const auto labels = st.history.entries();
  const auto selected = st.selected;
  EXPECT_EQ(error_of(s, "test.fail", json::Value()), "the edit failed");
  EXPECT_EQ(st.doc, doc);
  EXPECT_EQ(st.revision, revision);
  EXPECT_EQ(st.damage, damage);
  EXPECT_EQ(st.history.entries(), labels);
  EXPECT_EQ(st.selected, selected);
  // The failing callback had reset its active layer, and the session's own must still be set.
  EXPECT_TRUE(st.active_layer);
  EXPECT_FALSE(s.sampler_transform);  // consumed all the same
  EXPECT_EQ(st.samplers.size(), 1u);
}

TEST(DispatchTest, HiddenTargetsAreRefused) {
  // The brush stroke runs its family's handler: the strokes that pass the rule paint a dab
  // (on the top layer, or on the alpha channel).
  Session s;
  Document d = doc_with_layers(0);
  d.channels.push_back(AlphaChannel{});
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  // Just the group is hidden, not the layer inside it, so a refusal for that layer has to come
  // from looking at its ancestors.
  group.visible = false;
  Layer inner = Layer::raster("in", kRgba8);
  // The id is taken before the layer is moved into the group, because inner must not be read after
  // the move.
  const LayerId inner_id = inner.id;
  group.content.get<LayerContent::Group>().children.push_back(std::move(inner));
  d.layers.push_back(std::move(group));
  d.layers.push_back(Layer::raster("top", kRgba8));
  s.add_document(std::move(d));
  const std::string hidden = "Could not complete your request because the target layer is hidden.";
  const json::Value by_layer = obj({{"layer", json::Value(inner_id.value)}});
  // A list with a single point, [[5, 5]], which is enough for a dab.
  const json::Value dab(json::Array{json::Value(json::Array{json::Value(5), json::Value(5)})});
  EXPECT_EQ(error_of(s, "paint.stroke", by_layer), hidden);
  EXPECT_EQ(error_of(s, "paint.stroke", obj({{"points", dab}})), "ok");  // the visible top layer
  // With the hidden layer active, a stroke that names no layer is refused too, since the active
  // layer is then the target.
  ASSERT_TRUE(s.select_layer(inner_id));
  EXPECT_EQ(error_of(s, "paint.stroke", json::Value()), hidden);
  // The same hidden layer is still active here, but the stroke goes to channel 0, so the layer's
  // visibility does not matter.
  EXPECT_EQ(error_of(s, "paint.stroke", obj({{"points", dab}, {"target", obj({{"channel", json::Value(0)}})}})), "ok");
  EXPECT_EQ(error_of(s, "test.noop", by_layer), "ok");  // not subject to the rule
}

TEST(DispatchTest, UndoAndRedoRestoreDocumentSelectionAndName) {
  Session s;
  s.add_document(doc_with_layers(2));
  DocState& st = s.docs[0];
  const LayerId bottom = s.docs[0].doc->layers[0].id;
  const auto original = st.doc;
  // The bottom layer is selected so that undo has to bring back a particular selection, not just
  // one that is valid.
  ASSERT_TRUE(s.select_layer(bottom));
  ASSERT_TRUE(s.dispatch("test.addLayer", json::Value(), false));
  const LayerId added = *st.active_layer;
  EXPECT_NE(added, bottom);
  // The first entry stands for the state on opening, so one edit gives two entries.
  EXPECT_EQ(st.history.entries(), (std::vector<std::string>{"Open", "New Layer"}));
  // A rename outside the history (as Save As does) survives undo.
  Document renamed(*st.doc);
  renamed.name = "renamed";
  // The session holds the document as const, so a rename swaps in a changed copy; as it bypasses
  // edit, no history entry records it.
  st.doc = std::make_shared<const Document>(std::move(renamed));
  auto undone = s.execute("edit.undo", json::Value());
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, json::Value(true));
  EXPECT_EQ(st.doc->layers.size(), 2u);
  // The state stored before the edit still had the name "doc", so undo must keep the current name
  // instead of restoring that one.
  EXPECT_EQ(st.doc->name, "renamed");
  EXPECT_EQ(st.active_layer, bottom);
  EXPECT_EQ(st.selected, std::vector<LayerId>{bottom});
  ASSERT_TRUE(s.execute("edit.redo", json::Value()));
  EXPECT_EQ(st.active_layer, added);
  EXPECT_EQ(st.doc->layers.size(), 3u);
  EXPECT_EQ(error_of(s, "edit.redo", json::Value()),
            "command `edit.redo` is not available right now: nothing to redo");
  (void)original;
}

TEST(DispatchTest, EqualCoalesceKeysMergeIntoOneStep) {
  Session s;
  s.add_document(doc_with_layers(1));
  DocState& st = s.docs[0];
  const auto before = st.doc;
  // With no undo state yet the first keyed edit records a step.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(s.dispatch("test.paint", obj({{"coalesce", json::Value("")}, {"x", json::Value(i)}}), false));
  // Three paints share the empty key and leave a single step after "Open".
  EXPECT_EQ(st.history.entries(), (std::vector<std::string>{"Open", "Paint"}));
  // The revision moves on with merged edits too: one new history entry, yet 4 after three paints.
  EXPECT_EQ(st.revision, 4u);
  // One undo goes back past all three paints, to the same document object as before the first.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(st.doc, before);
  ASSERT_TRUE(s.redo());
  // A keyless edit in between splits runs. (Each edit paints a pixel of its own, so that
  // every one changes the document.)
  ASSERT_TRUE(s.dispatch("test.paint", obj({{"coalesce", json::Value("k")}, {"x", json::Value(4)}}), false));
  ASSERT_TRUE(s.dispatch("test.paint", obj({{"x", json::Value(5)}}), false));
  ASSERT_TRUE(s.dispatch("test.paint", obj({{"coalesce", json::Value("k")}, {"x", json::Value(6)}}), false));
  // The entries are "Open", the merged run, the keyed paint, the keyless paint and the second
  // keyed paint: five, because the keyless one stands between two equal keys.
  EXPECT_EQ(st.history.entries().size(), 5u);
  // A command without a transaction between keyed edits does not split them.
  ASSERT_TRUE(s.dispatch("test.noop", json::Value(), false));
  ASSERT_TRUE(s.dispatch("test.paint", obj({{"coalesce", json::Value("k")}, {"x", json::Value(7)}}), false));
  EXPECT_EQ(st.history.entries().size(), 5u);
  // Undo then redo ends the run.
  ASSERT_TRUE(s.undo());
  // The document is back where it was, but the run is closed, so the next paint with key "k" adds
  // a sixth entry instead of merging.
  ASSERT_TRUE(s.redo());
  ASSERT_TRUE(s.dispatch("test.paint", obj({{"coalesce", json::Value("k")}, {"x", json::Value(8)}}), false));
  EXPECT_EQ(st.history.entries().size(), 6u);
}

TEST(DispatchTest, TheJournalIsBounded) {
  Session s;
  // Five over the limit, so the entries numbered 0 to 4 must fall out and 5 becomes the front.
  const std::size_t n = Session::kJournalLimit + 5;
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_TRUE(s.dispatch("test.noop", obj({{"i", json::Value(i)}}), false));
  ASSERT_TRUE(s.dispatch("test.quiet", json::Value(), false));  // not recordable
  EXPECT_EQ(s.journal.size(), Session::kJournalLimit);
  // The count stays at 5 after the quiet command, which therefore neither entered the journal nor
  // pushed an entry out.
  EXPECT_EQ(s.journal_dropped, 5u);
  // The entry was recorded from a size_t and is compared with an int, so the two must be equal as
  // JSON numbers.
  EXPECT_EQ(s.journal.front().params, obj({{"i", json::Value(5)}}));
  EXPECT_EQ(s.journal.back().id, "test.noop");
  EXPECT_EQ(s.journal.back().params, obj({{"i", json::Value(n - 1)}}));
}

TEST(DispatchTest, EngineErrorTexts) {
  EXPECT_EQ(EngineError::no_such_layer(LayerId{7}).message(), "no such layer 7");
  EXPECT_EQ(EngineError::cancelled().message(), "cancelled");
  EXPECT_EQ(EngineError::no_active_document().message(), "no active document");
  // bad() gives the same prefix that dispatch uses when the parameters are not an object.
  EXPECT_EQ(bad("select.rect", "bad line").message(), "invalid parameters for `select.rect`: bad line");
}

}  // namespace dispatch_test
}  // namespace brevanto
