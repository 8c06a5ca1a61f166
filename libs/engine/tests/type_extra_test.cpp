// The rows of the Type menu's anti-aliasing, orientation and OpenType commands and the
// rest of their family's table: the rows in order with their enable reasons, the targets
// (selected type layers, "layer", "layers", a range of one layer), one undo step per
// command, refusals that leave no trace, and the rows not in this build saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_extra.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace type_extra_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// The one character style the tests build on. It fills the text runs and also stands in for a
// saved default style in the enable-reason test. Fields not set here keep their CharStyle
// defaults, and the ligature test asserts that ligatures are on among those.
text::CharStyle inter() {
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 24.0f;
  return c;
}

// Builds a type layer in memory with one run and no box. The layer is not rendered here, so
// callers pass it through refresh_layer before a test reads its cache.
TextLayer type(std::string text) {
  TextLayer t;
  t.text = std::move(text);
  // A run's length is counted in chars of the string, and the run has to span the whole text:
  // "Hello" gets a single run of 5.
  t.runs = {{t.text.size(), inter()}};
  // Called after both the text and the runs are in place.
  t.sync_summary();
  t.transform = Affine::translate(20, 80);
  return t;
}

// A pixel layer and three type layers; "Hello" active.
struct Fixture {
  Session s;
  // Ids of the layers from bottom to top of the list: the pixel layer, then "Hello", "World" and
  // "0123456789".
  LayerId pixel, a, b, c;
  Fixture() {
    Document d = Document::create("D", 400, 200, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    for (const char* name : {"Hello", "World", "0123456789"}) {
      Layer l = Layer::create(name, LayerContent(type(name)));
      // Refreshing before the layer goes in means every type layer starts with a rendering, so
      // tests can compare whole layers and read the cache without running a command first.
      type_cmds::refresh_layer(d, l);
      d.layers.push_back(std::move(l));
    }
    // The ids are read by position while the document is still local; the call to add_document
    // moves it away.
    pixel = d.layers[0].id;
    a = d.layers[1].id;
    b = d.layers[2].id;
    c = d.layers[3].id;
    s.add_document(std::move(d));
    // With "Hello" active, a command given null parameters has a type layer to work on.
    EXPECT_TRUE(s.select_layer(a));
  }
  const Document& doc() const { return *s.active_state()->doc; }
  // The id has to name a type layer, since neither lookup is checked. The reference points into
  // the document the session holds now, so a test that compares across a command takes a copy
  // first.
  const TextLayer& text(LayerId id) const { return *doc().layer(id)->content.get_if<TextLayer>(); }
  // Edits a layer behind the commands' back: the document is copied, the copy becomes the
  // session's document and the caller gets a reference into it. No command runs, so no undo step
  // is recorded here and the cache is not rendered again.
  TextLayer& text_mut(LayerId id) {
    auto d = std::make_shared<Document>(doc());
    TextLayer& t = *d->layer_mut(id)->content.get_if<TextLayer>();
    s.active_state()->doc = d;
    return t;
  }
  // Writes the selection list only and leaves the active layer as it was, which lets a test have
  // several targets while "Hello" stays active.
  void select(std::vector<LayerId> ids) { s.active_state()->selected = std::move(ids); }
  // Turns a parameter template into JSON. Each placeholder becomes the layer's number before
  // parsing, so with b's id at 3 the text {"layer":{B}} turns into {"layer":3}.
  json::Value p(std::string t) const {
    for (auto [tag, id] : {std::pair{"{P}", pixel}, {"{A}", a}, {"{B}", b}, {"{C}", c}})
      for (std::size_t at; (at = t.find(tag)) != std::string::npos;) t.replace(at, 3, std::to_string(id.value));
    return parsed(t);
  }
  // Per character of layer `id`: whether feature `tag` is on, as the toggle reads it.
  std::string flags(LayerId id, std::string_view tag) const {
    // One digit per char of the text, so runs that were split or merged give the same string as
    // long as each character's state is the same.
    std::string out;
    for (const text::TextRun& r : text(id).char_runs()) {
      bool on = false;
      // Standard ligatures live in a flag of the style and not in the feature list. A "liga" entry
      // in the list is therefore ignored here, while other tags count as on when an entry has a
      // value other than 0.
      if (tag == "liga")
        on = r.style.ligatures;
      else
        for (const text::FontFeature& f : r.style.features) on = on || (f.tag == tag && f.value != 0);
      // The digit is repeated for the run's length: runs of 1, 2 and 2 with the middle one on give
      // "01100".
      out.append(r.len, on ? '1' : '0');
    }
    return out;
  }
};

TEST(TypeExtraTable, TheRowsComeInOrderWithTheirMenusAndTests) {
  // The expected id, label and menu path of one row; the position in the array is the expected
  // position in the table.
  struct Want {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
  };
  const std::vector<std::string_view> aa{"Type", "Anti-Alias"}, orient{"Type", "Orientation"},
      ot{"Type", "OpenType"}, top{"Type"};
  const Want want[] = {
      {"type.antiAlias.none", "None", aa},
      {"type.antiAlias.sharp", "Sharp", aa},
      {"type.antiAlias.crisp", "Crisp", aa},
      {"type.antiAlias.strong", "Strong", aa},
      {"type.antiAlias.smooth", "Smooth", aa},
      {"type.antiAlias.windowsLcd", "Windows LCD", aa},
      {"type.antiAlias.windows", "Windows", aa},
      {"type.orientation.horizontal", "Horizontal", orient},
      {"type.orientation.vertical", "Vertical", orient},
      {"type.openType.standardLigatures", "Standard Ligatures", ot},
      {"type.openType.contextualAlternates", "Contextual Alternates", ot},
      {"type.openType.discretionaryLigatures", "Discretionary Ligatures", ot},
      {"type.openType.swash", "Swash", ot},
      {"type.openType.oldstyle", "Oldstyle", ot},
      {"type.openType.stylisticAlternates", "Stylistic Alternates", ot},
      {"type.openType.titlingAlternates", "Titling Alternates", ot},
      {"type.openType.ornaments", "Ornaments", ot},
      {"type.openType.ordinals", "Ordinals", ot},
      {"type.openType.fractions", "Fractions", ot},
      {"type.createWorkPath", "Create Work Path", top},
      {"type.convertToShape", "Convert to Shape", top},
      {"type.rasterizeTypeLayer", "Rasterize Type Layer", top},
      {"type.convertToParagraphText", "Convert to Paragraph Text", top},
      {"type.convertToPointText", "Convert to Point Text", top},
      {"type.warpText", "Warp Text\u2026", top},
      {"type.updateAllTextLayers", "Update All Text Layers", top},
      {"type.replaceAllMissingFonts", "Replace All Missing Fonts", top},
      {"type.resolveMissingFonts", "Resolve Missing Fonts\u2026", top},
      {"type.pasteLoremIpsum", "Paste Lorem Ipsum", top},
      {"type.saveDefaultTypeStyles", "Save Default Type Styles", top},
      {"type.loadDefaultTypeStyles", "Load Default Type Styles", top},
  };
  const std::vector<CommandSpec> rows = type_extra_cmds::specs();
  // This has to stop the test on a mismatch, because the loop below uses the row index to read the
  // expected array as well.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].label, want[i].label);
    // The row's menu is copied into a vector so that both sides have the same type and compare by
    // content and length.
    EXPECT_EQ(std::vector<std::string_view>(rows[i].menu.begin(), rows[i].menu.end()), want[i].menu);
    EXPECT_EQ(rows[i].shortcut, std::nullopt);
    EXPECT_TRUE(rows[i].recordable);
    EXPECT_NE(rows[i].schema, nullptr);
    // Compares addresses, not contents: looking up an id must lead to the very entry that the
    // registry stores at that id's position.
    EXPECT_EQ(brevanto::find(want[i].id), &registry().specs[*registry().position(want[i].id)]);
  }
}

// The enable reasons of every row in the states that tell the tests apart.
TEST(TypeExtraTable, EnableReasons) {
  // Two wordings exist for a session without a document. "no document open" is kept here, and the
  // rows that answer "no active document" spell it out where they are checked.
  const std::string no_doc = "no document open", select = "select a type layer",
                    not_type = "the active layer is not a type layer", none = "ready";
  // Asks for the reason with null parameters, as a menu would without arguments. An enabled row
  // has no reason, and "ready" takes its place so that both outcomes compare as strings.
  auto reason = [](const Session& s, std::string_view id) {
    return s.disabled_reason_with(id, json::Value()).value_or("ready");
  };
  // Rows are grouped by the enable test they share. Each group holds a sample of the table, and
  // rows with answers of their own are checked one at a time.
  const std::vector<std::string_view> format{"type.antiAlias.none", "type.orientation.vertical",
                                             "type.openType.fractions", "type.warpText"};
  const std::vector<std::string_view> on_text{"type.createWorkPath", "type.convertToShape",
                                              "type.rasterizeTypeLayer", "type.saveDefaultTypeStyles"};
  const std::vector<std::string_view> any{"type.updateAllTextLayers", "type.replaceAllMissingFonts",
                                          "type.resolveMissingFonts"};
  {
    Session empty;
    for (auto id : format) EXPECT_EQ(reason(empty, id), "no active document") << id;
    for (auto id : on_text) EXPECT_EQ(reason(empty, id), no_doc) << id;
    for (auto id : any) EXPECT_EQ(reason(empty, id), no_doc) << id;
    EXPECT_EQ(reason(empty, "type.pasteLoremIpsum"), no_doc);
    EXPECT_EQ(reason(empty, "type.convertToPointText"), no_doc);
    EXPECT_EQ(reason(empty, "type.loadDefaultTypeStyles"), "no active document");
  }
  {
    // A document without layers separates the rows that need type somewhere in the document from
    // placeholder text, which is available even here.
    Session plain;
    plain.add_document(Document::create("P", 20, 20, ColorMode::Rgb, SampleType::U8));
    for (auto id : any) EXPECT_EQ(reason(plain, id), "the document has no type layers") << id;
    EXPECT_EQ(reason(plain, "type.pasteLoremIpsum"), none);
  }
  Fixture f;
  for (auto id : format) EXPECT_EQ(reason(f.s, id), none) << id;
  for (auto id : on_text) EXPECT_EQ(reason(f.s, id), none) << id;
  for (auto id : any) EXPECT_EQ(reason(f.s, id), none) << id;
  EXPECT_EQ(reason(f.s, "type.convertToParagraphText"), none);
  EXPECT_EQ(reason(f.s, "type.convertToPointText"), "the type layer is already point text");
  EXPECT_EQ(reason(f.s, "type.loadDefaultTypeStyles"), "no default type styles have been saved");
  // Storing a single style in the session is enough to enable loading. The line before has already
  // checked the refusal with nothing saved.
  type_cmds::default_type_styles_mut(f.s).styles.emplace(inter(), text::ParagraphStyle{});
  EXPECT_EQ(reason(f.s, "type.loadDefaultTypeStyles"), none);
  // Giving "Hello" a box swaps the two convert rows: the one that was ready now refuses and the
  // other becomes ready. No rendering is needed, as the reasons follow the shape.
  f.text_mut(f.a).shape.shape = text::TextShape::Box{0, 0, 100, 50};
  EXPECT_EQ(reason(f.s, "type.convertToParagraphText"), "the type layer is already paragraph text");
  EXPECT_EQ(reason(f.s, "type.convertToPointText"), none);
  // Only the pixel layer selected and active.
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  for (auto id : format) EXPECT_EQ(reason(f.s, id), select) << id;
  for (auto id : on_text) EXPECT_EQ(reason(f.s, id), not_type) << id;
  EXPECT_EQ(reason(f.s, "type.convertToParagraphText"), not_type);
  EXPECT_EQ(reason(f.s, "type.loadDefaultTypeStyles"), select);
  for (auto id : any) EXPECT_EQ(reason(f.s, id), none) << id;  // type layers elsewhere in the tree
  // The handlers resolve their own targets: a direct call gives the same text.
  for (auto id : {"type.antiAlias.none", "type.orientation.vertical", "type.openType.fractions"}) {
    // Taken inside the loop so that each refusal is compared with the state just before its own
    // call.
    const edit_checks::Snapshot before = edit_checks::snapshot(f.s);
    // Calls the handler without going through dispatch, so the message arrives bare, without the
    // "is not available right now" text that dispatch puts in front of it.
    auto r = brevanto::find(id)->run(f.s, json::Value());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().message(), select) << id;
    edit_checks::expect_unchanged(f.s, before);
  }
}

// A pixel layer between two selected type layers is passed over without an error, and a type layer
// outside the selection stays exactly as it was.
TEST(TypeAntiAlias, SetsTheSelectedTypeLayersInOneStep) {
  Fixture f;
  f.select({f.a, f.pixel, f.b});
  const TextLayer untouched = f.text(f.c);
  EXPECT_EQ(edited(f.s, "type.antiAlias.windowsLcd", json::Value(), "Anti-Alias"), parsed(R"({"antialias":"windowsLcd"})"));
  EXPECT_EQ(f.text(f.a).antialias, text::AntiAlias::WindowsLcd);
  EXPECT_EQ(f.text(f.b).antialias, text::AntiAlias::WindowsLcd);
  EXPECT_TRUE(f.text(f.c) == untouched);
  // Each value by its row and name; the layer is re-rendered as refresh renders it.
  const std::pair<const char*, text::AntiAlias> rows[] = {
      {"none", text::AntiAlias::None},       {"sharp", text::AntiAlias::Sharp},
      {"crisp", text::AntiAlias::Crisp},     {"strong", text::AntiAlias::Strong},
      {"windows", text::AntiAlias::Windows}, {"smooth", text::AntiAlias::Smooth}};
  // Neighbouring values in the list differ, so from the second row on each command is a real
  // change to layer c. Ending on "smooth" also makes the later switch to "none" a change.
  for (const auto& [name, value] : rows) {
    SCOPED_TRACE(name);
    // The expected layer is the current one with only the anti-alias value replaced and then
    // refreshed. Comparing whole layers catches a command that alters something else or skips the
    // rendering.
    TextLayer want = f.text(f.c);
    want.antialias = value;
    type_cmds::refresh(f.doc(), want);
    const json::Value r = edited(f.s, "type.antiAlias." + std::string(name), f.p(R"({"layer":{C}})"), "Anti-Alias");
    EXPECT_EQ(r, obj({{"antialias", json::Value(name)}}));
    EXPECT_TRUE(f.text(f.c) == want);
  }
  // No anti-aliasing draws whole pixels only.
  edited(f.s, "type.antiAlias.none", f.p(R"({"layer":{C}})"), "Anti-Alias");
  const Surface& px = *f.text(f.c).cache;
  const Rect r = px.content_bounds();
  // Counts pixels with alpha strictly between 0 and 1 apart from those at exactly 1. The second
  // count keeps an empty rendering from passing, since it would have no partial pixels either.
  std::size_t partial = 0, opaque = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      std::vector<float> sample(px.channels());
      px.read_pixel(x, y, sample);
      // Alpha is the last channel of a sample.
      const float al = sample.back();
      if (al > 0.0f && al < 1.0f) ++partial;
      if (al == 1.0f) ++opaque;
    }
  EXPECT_EQ(partial, 0u);
  EXPECT_GT(opaque, 0u);
}

TEST(TypeOrientation, ChangesOnlyTheOrientationAndRelaysOut) {
  Fixture f;
  // A copy, because it has to survive two commands and is compared as a whole at the end.
  const TextLayer before = f.text(f.a);
  EXPECT_EQ(edited(f.s, "type.orientation.vertical", json::Value(), "Change Text Orientation"),
            parsed(R"({"orientation":"vertical"})"));
  // A reference into the document as it stands after the first command. It is read only before the
  // next edit replaces that document.
  const TextLayer& after = f.text(f.a);
  EXPECT_EQ(after.orientation, text::Orientation::Vertical);
  EXPECT_EQ(after.transform, before.transform);
  EXPECT_EQ(after.shape, before.shape);
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.runs, before.runs);
  ASSERT_TRUE(after.cache && before.cache);
  const Rect h = before.cache->content_bounds(), v = after.cache->content_bounds();
  EXPECT_GT(h.x1 - h.x0, h.y1 - h.y0);  // a word laid out across
  EXPECT_GT(v.y1 - v.y0, v.x1 - v.x0);  // and down
  // Setting the value a layer has changes nothing and records no step.
  edit_checks::unchanged_success(f.s, "type.orientation.vertical", json::Value());
  EXPECT_EQ(edited(f.s, "type.orientation.horizontal", json::Value(), "Change Text Orientation"),
            parsed(R"({"orientation":"horizontal"})"));
  // Going back to horizontal has to restore the whole layer, not just the orientation value.
  EXPECT_TRUE(f.text(f.a) == before);
}

TEST(TypeOpenType, TogglesEveryRunAndRemovesEntriesWhenOff) {
  Fixture f;
  // The range is half open: 1 to 3 on "Hello" covers the characters at 1 and 2, which gives
  // "01100".
  EXPECT_EQ(edited(f.s, "type.openType.fractions", f.p(R"({"range":[1,3]})"), "Change OpenType Feature"),
            parsed(R"({"feature":"frac","on":true})"));
  EXPECT_EQ(f.flags(f.a, "frac"), "01100");
  // The first run has no "frac": on again, over the whole text, every run gets one entry.
  edited(f.s, "type.openType.fractions", json::Value(), "Change OpenType Feature");
  EXPECT_EQ(f.flags(f.a, "frac"), "11111");
  // The earlier range edit left three stretches of style. Once they agree again they must be
  // joined into one run, with "frac" listed once and not twice in the middle part.
  ASSERT_EQ(f.text(f.a).runs.size(), 1u);
  EXPECT_EQ(f.text(f.a).runs[0].style.features, (std::vector<text::FontFeature>{{"frac", 1}}));
  EXPECT_EQ(edited(f.s, "type.openType.fractions", json::Value(), "Change OpenType Feature"),
            parsed(R"({"feature":"frac","on":false})"));
  // Switching off removes the entry; it does not leave one with value 0 behind.
  EXPECT_TRUE(f.text(f.a).runs[0].style.features.empty());
  // Every row's tag.
  const std::pair<const char*, const char*> tags[] = {
      {"contextualAlternates", "calt"}, {"swash", "swsh"},    {"oldstyle", "onum"},
      {"stylisticAlternates", "salt"},  {"titlingAlternates", "titl"}, {"ornaments", "ornm"},
      {"ordinals", "ordn"},             {"fractions", "frac"}};
  // Layer b has none of these features at the start and each tag occurs once in the list, so every
  // toggle here turns its feature on.
  for (const auto& [row, tag] : tags) {
    const json::Value r = edited(f.s, "type.openType." + std::string(row), f.p(R"({"layer":{B}})"), "Change OpenType Feature");
    EXPECT_EQ(r, obj({{"feature", json::Value(tag)}, {"on", json::Value(true)}})) << row;
    EXPECT_EQ(f.flags(f.b, tag), "11111") << row;
  }
}

TEST(TypeOpenType, AValueOfZeroCountsAsOffAndOthersAreKept) {
  Fixture f;
  // "salt" is present with value 0 and so counts as off, and the toggle turns it on. The old entry
  // goes and a new one with value 1 is added at the end, after "kern"; the value 2 of "ss01" is
  // not touched.
  f.text_mut(f.a).runs[0].style.features = {{"ss01", 2}, {"salt", 0}, {"kern", 1}};
  edited(f.s, "type.openType.stylisticAlternates", json::Value(), "Change OpenType Feature");
  EXPECT_EQ(f.text(f.a).runs[0].style.features,
            (std::vector<text::FontFeature>{{"ss01", 2}, {"kern", 1}, {"salt", 1}}));
  // An alternate number is dropped whole when the toggle turns the feature off.
  f.text_mut(f.a).runs[0].style.features = {{"salt", 3}, {"kern", 1}};
  // The value 3 counts as on, so the toggle switches the feature off and only "kern" remains.
  EXPECT_EQ(edited(f.s, "type.openType.stylisticAlternates", json::Value(), "Change OpenType Feature"),
            parsed(R"({"feature":"salt","on":false})"));
  EXPECT_EQ(f.text(f.a).runs[0].style.features, (std::vector<text::FontFeature>{{"kern", 1}}));
}

TEST(TypeOpenType, LigatureFlagsNeverTouchFeatures) {
  Fixture f;
  // Entries with the ligature tags are planted in the list to show that the commands neither read
  // nor change them; the state lives in the style's two flags.
  f.text_mut(f.a).runs[0].style.features = {{"liga", 1}, {"dlig", 1}};
  ASSERT_TRUE(f.text(f.a).runs[0].style.ligatures);
  // The answer still says off, because the toggle is worked out from the ligature flag, which is
  // on, before the empty range leaves nothing to edit.
  EXPECT_EQ(edit_checks::unchanged_success(f.s, "type.openType.standardLigatures", f.p(R"({"range":[2,2]})")),
            parsed(R"({"feature":"liga","on":false})"));  // an empty range edits no character
  EXPECT_EQ(f.flags(f.a, "liga"), "11111");
  edited(f.s, "type.openType.standardLigatures", f.p(R"({"on":false})"), "Change OpenType Feature");
  EXPECT_EQ(f.flags(f.a, "liga"), "00000");
  EXPECT_FALSE(f.text(f.a).runs[0].style.ligatures);
  // The planted "dlig" entry has value 1, yet the toggle answers on. The state was therefore read
  // from the flag, which was off.
  EXPECT_EQ(edited(f.s, "type.openType.discretionaryLigatures", json::Value(), "Change OpenType Feature"),
            parsed(R"({"feature":"dlig","on":true})"));
  EXPECT_TRUE(f.text(f.a).runs[0].style.discretionary_ligatures);
  // Both planted entries are still there, in order and with their values, after the ligature
  // edits.
  EXPECT_EQ(f.text(f.a).runs[0].style.features, (std::vector<text::FontFeature>{{"liga", 1}, {"dlig", 1}}));
}

TEST(TypeOpenType, StateRepresentativeAndRanges) {
  Fixture f;
  // "on" must be a boolean: anything else is refused; left out, it toggles.
  EXPECT_EQ(run(f.s, "type.openType.swash", f.p(R"({"on":"yes"})")).error(),
            "invalid parameters for `type.openType.swash`: `on`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(*run(f.s, "type.openType.swash", f.p("{}")), parsed(R"({"feature":"swsh","on":true})"));
  EXPECT_EQ(*run(f.s, "type.openType.swash", f.p("{}")),
            parsed(R"({"feature":"swsh","on":false})"));
  // Asking for off when the feature is already off still succeeds and reports off. An explicit
  // "on" sets the state and does not toggle.
  EXPECT_EQ(*run(f.s, "type.openType.swash", f.p(R"({"on":false})")), parsed(R"({"feature":"swsh","on":false})"));
  // A named layer is the representative, not the active one.
  edited(f.s, "type.openType.ornaments", json::Value(), "Change OpenType Feature");
  EXPECT_EQ(f.flags(f.a, "ornm"), "11111");
  // The feature is on in the active layer and off in b. The answer is on, so b's own state decided
  // it; reading the active layer would have turned it off.
  EXPECT_EQ(*run(f.s, "type.openType.ornaments", f.p(R"({"layer":{B}})")), parsed(R"({"feature":"ornm","on":true})"));
  // With several targets the active layer represents them when it is one of them.
  f.select({f.b, f.c, f.a});
  // The active layer a has the feature, so the toggle means off for all three targets. Layer c
  // never had it and simply stays off.
  EXPECT_EQ(*run(f.s, "type.openType.ornaments", json::Value()), parsed(R"({"feature":"ornm","on":false})"));
  EXPECT_EQ(f.flags(f.b, "ornm"), "00000");
  EXPECT_EQ(f.flags(f.c, "ornm"), "0000000000");
  // The active layer not among them: the first target represents them.
  EXPECT_EQ(*run(f.s, "type.openType.ornaments", f.p(R"({"layers":[{C},{B}]})")),
            parsed(R"({"feature":"ornm","on":true})"));
  // Layer a is active but not in the list, so it is neither read for the state nor edited.
  EXPECT_EQ(f.flags(f.a, "ornm"), "00000");
  EXPECT_EQ(f.flags(f.b, "ornm"), "11111");
  EXPECT_EQ(f.flags(f.c, "ornm"), "1111111111");
  // Ranges of a ten-character text: either order, clamped to the end.
  ASSERT_TRUE(f.s.select_layer(f.c));
  // Reversed ends are swapped, so 5 and 2 cover 2 to 5. An end of 50 is cut to 10, leaving
  // characters 8 and 9. A single number is no range and the whole text is edited. With a start
  // that is no number the range begins at 0, while an end that is no number covers nothing.
  const std::pair<const char*, const char*> ranges[] = {
      {R"({"range":[5,2],"on":true})", "0011100000"},
      {R"({"range":[8,50],"on":true})", "0000000011"},
      {R"({"range":[7],"on":true})", "1111111111"},
      {R"({"range":[3,"x"],"on":true})", "0000000000"},
      {R"({"range":["x",2],"on":true})", "1100000000"}};
  for (const auto& [params, want] : ranges) {
    // Clears the feature over the whole text first, so each pattern comes from its own range
    // alone. On the first round it is already off, hence the helper that accepts no change.
    edit_checks::edited_or_unchanged(f.s, "type.openType.oldstyle", f.p(R"({"on":false})"), "Change OpenType Feature");
    // The range with "x" as its end edits nothing, so this call too must allow an unchanged
    // document.
    edit_checks::edited_or_unchanged(f.s, "type.openType.oldstyle", f.p(params), "Change OpenType Feature");
    EXPECT_EQ(f.flags(f.c, "onum"), want) << params;
  }
  // A range of another JSON type is refused.
  EXPECT_EQ(run(f.s, "type.openType.oldstyle", f.p(R"({"range":"all","on":true})")).error(),
            "invalid parameters for `type.openType.oldstyle`: `range`: invalid type: string "
            "\"all\", expected a "
            "sequence");
  // "layers" without "layer" edits the whole texts and ignores a range.
  edited(f.s, "type.openType.titlingAlternates", f.p(R"({"layers":[{A},{P},{B},{A}],"range":[0,1],"on":true})"),
         "Change OpenType Feature");
  // Had the range 0 to 1 been applied, this would read "10000". The list also holds a pixel layer,
  // which is skipped, and names a twice, which does no harm because "on" is explicit.
  EXPECT_EQ(f.flags(f.a, "titl"), "11111");
  EXPECT_EQ(f.flags(f.b, "titl"), "11111");
}

// ---- point and paragraph text ----------------------------------------------------------

// The alpha-weighted centre of a layer's rendered pixels, in document pixels.
std::pair<double, double> ink_centre(const TextLayer& t) {
  // A non-fatal check followed by an early return, since the fatal assertions of GoogleTest cannot
  // be used in a function that returns a value.
  EXPECT_TRUE(t.cache);
  if (!t.cache) return {0, 0};
  const Surface& px = *t.cache;
  const Rect r = px.content_bounds();
  double sx = 0, sy = 0, sw = 0;
  std::vector<float> sample(px.channels());
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      px.read_pixel(x, y, sample);
      const double w = sample.back();
      // Half a pixel is added to weigh each pixel at its centre. Alpha 1 at x 10 and alpha 0.5 at
      // x 11 give (10.5 + 5.75) / 1.5, about 10.83.
      sx += w * (x + 0.5);
      sy += w * (y + 0.5);
      sw += w;
    }
  // Without any ink the division below would have a zero divisor, so this reports the empty
  // rendering as the cause.
  EXPECT_GT(sw, 0.0);
  return {sx / sw, sy / sw};
}

// A rotation with uniform scale in the first four entries and the translation in the last two. For
// 25 degrees and scale 1.3 the entries are about 1.178, 0.549, -0.549 and 1.178, followed by the
// offsets.
Affine turned(double degrees, double scale, double tx, double ty) {
  const double r = degrees * 3.14159265358979323846 / 180.0;
  return Affine{{scale * std::cos(r), scale * std::sin(r), -scale * std::sin(r), scale * std::cos(r), tx, ty}};
}

// Round trips on plain, rotated and vertical type, left, centred and right: the text stays
// where it was on the canvas (its ink within half a pixel), and point text gets a line
// break exactly where the box layout wrapped.
TEST(TypeConvert, TheFirstBaselineKeepsItsPlace) {
  struct Case {
    const char* name;
    Affine transform;
    text::Orientation orientation;
    text::TextAlign align;
  };
  // The origin moves right with the alignment, 40, 200 and 380, so that text centred on its origin
  // or ending at it still has room on the 500 pixel canvas. The last two cases turn the layer,
  // which shows an origin shifted in the wrong axes.
  const Case cases[] = {
      {"plain", Affine::translate(40, 80), text::Orientation::Horizontal, text::TextAlign::Left},
      {"centred", Affine::translate(200, 80), text::Orientation::Horizontal, text::TextAlign::Center},
      {"right", Affine::translate(380, 80), text::Orientation::Horizontal, text::TextAlign::Right},
      {"rotated", turned(25, 1.3, 120, 100), text::Orientation::Horizontal, text::TextAlign::Left},
      {"vertical", turned(-15, 1.0, 300, 30), text::Orientation::Vertical, text::TextAlign::Left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    Document d = Document::create("D", 500, 400, ColorMode::Rgb, SampleType::U8);
    // The two spaces give the layout places to wrap once the box is narrow.
    TextLayer t = type("Wrap me here");
    t.transform = c.transform;
    t.orientation = c.orientation;
    text::ParagraphStyle para;
    para.align = c.align;
    // A single paragraph spans the whole text, so any later line start comes from wrapping and not
    // from a break in the text.
    t.paragraphs = {{t.text.size(), para}};
    Layer l = Layer::create("Wrap me here", LayerContent(std::move(t)));
    type_cmds::refresh_layer(d, l);
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(id));
    // Looks the layer up again at each call, because every edit replaces the session's document.
    auto text_of = [&]() -> const TextLayer& { return *s.active_state()->doc->layer(id)->content.get_if<TextLayer>(); };
    // A copy of the point text, kept as the reference for the text, the transform and the ink
    // position after the conversion.
    const TextLayer point = text_of();
    const auto before = ink_centre(point);
    const json::Value r = edited(s, "type.convertToParagraphText", json::Value(), "Convert to Paragraph Text");
    const TextLayer& boxed = text_of();
    ASSERT_NE(boxed.shape.box(), nullptr);
    EXPECT_EQ(boxed.text, point.text);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(boxed.transform.m[k], point.transform.m[k]);  // only the origin moves
    const json::Array& b = *r.find("box")->if_array();
    // The answer's box has four numbers; the last two are the width and height stored in the
    // layer's shape.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[2].if_number()->as_f64(), static_cast<double>(boxed.shape.box()->width));
    EXPECT_EQ(b[3].if_number()->as_f64(), static_cast<double>(boxed.shape.box()->height));
    const auto in_box = ink_centre(boxed);
    EXPECT_NEAR(in_box.first, before.first, 0.5);
    EXPECT_NEAR(in_box.second, before.second, 0.5);
    // Narrow the box so that the one paragraph wraps, then back to point text.
    {
      auto copy = std::make_shared<Document>(*s.active_state()->doc);
      TextLayer& n = *copy->layer_mut(id)->content.get_if<TextLayer>();
      // The pointer is valid because the assertion above has established that the layer has a box.
      text::TextShape::Box* nb = std::get_if<text::TextShape::Box>(&n.shape.shape);
      // Narrow along the lines, room for several lines across.
      const bool vertical = c.orientation == text::Orientation::Vertical;
      (vertical ? nb->height : nb->width) = 70;
      (vertical ? nb->width : nb->height) = 300;
      // The narrowed box has to be laid out and rendered before the copy goes into the session.
      // The line starts and the ink centre read below then describe the wrapped text.
      type_cmds::refresh(*copy, n);
      s.active_state()->doc = copy;
    }
    const json::Value info = *run(s, "type.info", json::Value());
    // Offsets into the text at which each laid-out line begins, as "type.info" reports them.
    std::vector<std::uint64_t> starts;
    for (const json::Value& line : *info.find("lines")->if_array())
      starts.push_back(*line.find("start")->if_number()->as_u64());
    // With a single line nothing would have wrapped, and the conversion back would have no break
    // to insert.
    ASSERT_GE(starts.size(), 2u);
    std::string want = point.text;
    // Works from the last line to the second, so that an insertion does not shift the offsets
    // still to come; the first line needs no break. With starts 0, 5 and 8, breaks go in at 8 and
    // then at 5, giving "Wrap ", "me " and "here" on three lines, trailing spaces kept.
    for (std::size_t k = starts.size(); k-- > 1;) want.insert(starts[k], "\n");
    const auto wrapped = ink_centre(text_of());
    const json::Value back = edited(s, "type.convertToPointText", json::Value(), "Convert to Point Text");
    // One break for each line after the first: three lines report 2.
    EXPECT_EQ(back, obj({{"inserted", json::Value(std::uint64_t{starts.size() - 1})}}));
    EXPECT_EQ(text_of().text, want);
    EXPECT_EQ(text_of().shape.box(), nullptr);
    EXPECT_EQ(s.active_state()->doc->layer(id)->name, type_cmds::layer_name(want));  // after its new first line
    // The ink is compared after the way back for the left-aligned cases, which include the rotated
    // and the vertical one.
    if (c.align == text::TextAlign::Left) {
      const auto after = ink_centre(text_of());
      EXPECT_NEAR(after.first, wrapped.first, 0.5);
      EXPECT_NEAR(after.second, wrapped.second, 0.5);
    }
  }
}

TEST(TypeConvert, HardBreaksInsertNothingAndNamesFollowTheRule) {
  Fixture f;
  ASSERT_TRUE(f.s.select_layer(f.c));
  // "0123456789" as paragraph text with room to spare.
  edited(f.s, "type.convertToParagraphText", f.p(R"({"layer":{C}})"), "Convert to Paragraph Text");
  EXPECT_NE(f.text(f.c).shape.box(), nullptr);
  // Again on paragraph text: the box is fitted around the present lines.
  EXPECT_TRUE(brevanto::find("type.convertToParagraphText")->run(f.s, f.p(R"({"layer":{C}})")));
  // The ten digits fit on one line of the fitted box, so there is no wrap to turn into a break.
  EXPECT_EQ(edited(f.s, "type.convertToPointText", f.p(R"({"layer":{C}})"), "Convert to Point Text"),
            parsed(R"({"inserted":0})"));
  EXPECT_EQ(f.text(f.c).text, "0123456789");
  // Dispatch stops the command on its enable reason, hence the longer message here.
  EXPECT_EQ(refused(f.s, "type.convertToPointText", f.p(R"({"layer":{C}})")),
            "command `type.convertToPointText` is not available right now: the type layer is already point text");
  // The handler itself refuses point text.
  const edit_checks::Snapshot before = edit_checks::snapshot(f.s);
  // Called directly, the handler has a check of its own with shorter wording, so it refuses
  // without relying on the enable test.
  EXPECT_EQ(brevanto::find("type.convertToPointText")->run(f.s, f.p(R"({"layer":{C}})")).error().message(),
            "already point text");
  edit_checks::expect_unchanged(f.s, before);
  EXPECT_EQ(refused(f.s, "type.convertToParagraphText", f.p(R"({"layer":{P}})")),
            "layer " + std::to_string(f.pixel.value) + " is a Pixel layer, not a type layer");
}

TEST(TypeExtraCmds, RefusalsLeaveNoTrace) {
  Fixture f;
  const std::string pid = std::to_string(f.pixel.value);
  struct Case {
    const char* id;
    std::string params, error;
  };
  // "Hello" is active throughout, so a fallback to the active layer would show as a success. An
  // empty list and a list with only a pixel layer both leave no target. One bad entry refuses the
  // whole list even when a valid layer comes first.
  const Case cases[] = {
      {"type.antiAlias.none", R"({"layers":[]})", "select a type layer"},
      {"type.antiAlias.none", R"({"layers":[{P}]})", "select a type layer"},
      {"type.antiAlias.none", R"({"layers":{A}})", "layers must be an array of layer IDs"},
      {"type.orientation.vertical", R"({"layers":[{A},"x"]})", "layers must contain layer IDs"},
      {"type.orientation.vertical", R"({"layers":[{A},999999]})", EngineError::no_such_layer(LayerId{999999}).message()},
      {"type.openType.swash", R"({"layer":{P}})", "layer " + pid + " is a Pixel layer, not a type layer"},
      {"type.openType.swash", R"({"layer":999999})", EngineError::no_such_layer(LayerId{999999}).message()},
      {"type.convertToPointText", "{}",
       "command `type.convertToPointText` is not available right now: the type layer is already point text"},
  };
  // Placeholders are filled in for the parameters only, which is why the expected messages are
  // built with the pixel layer's number.
  for (const Case& c : cases) EXPECT_EQ(refused(f.s, c.id, f.p(c.params)), c.error) << c.id << " " << c.params;
  // The lock of everything, on the layer or its group, refuses the edit.
  {
    auto d = std::make_shared<Document>(f.doc());
    d->layer_mut(f.b)->locks.all = true;
    f.s.active_state()->doc = d;
  }
  // Only b is locked, yet the edit is refused as a whole: a is first in the list and must not be
  // changed either.
  f.select({f.a, f.b});
  for (const char* id : {"type.antiAlias.sharp", "type.orientation.vertical", "type.openType.ordinals"})
    EXPECT_EQ(refused(f.s, id, json::Value()),
              "Could not complete your request because the layer \"World\" is locked") << id;
  EXPECT_EQ(refused(f.s, "type.antiAlias.sharp", f.p(R"({"layer":{B}})")),
            "Could not complete your request because the layer \"World\" is locked");
  // A disabled row through dispatch says why.
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  // The pixel layer is now the active one, and the reason from the enable test appears inside
  // dispatch's own sentence.
  EXPECT_EQ(refused(f.s, "type.antiAlias.none", json::Value()),
            "command `type.antiAlias.none` is not available right now: select a type layer");
}

// A "layer" that is no id names no layer: refused, and never read as the active type layer.
TEST(TypeExtraCmds, ALayerThatIsNoIdIsRefused) {
  // Rows from different families, since each must check the id before it looks for a target.
  const char* const ids[] = {"type.antiAlias.sharp", "type.orientation.vertical", "type.openType.swash",
                             "type.warpText", "type.convertToParagraphText", "type.pasteLoremIpsum",
                             "type.createWorkPath", "type.convertToShape", "type.rasterizeTypeLayer"};
  for (const char* id : ids)
    for (const char* params : {R"({"layer":"Hello"})", R"({"layer":true})", R"({"layer":-1})", R"({"layer":[]})"}) {
      // A new fixture for every pair keeps one case from affecting the next. Its active layer is a
      // type layer, so ignoring the bad value would let the command go through. "Hello" is a real
      // layer name, which shows that names are not taken for ids.
      Fixture f;
      EXPECT_EQ(refused(f.s, id, parsed(params)), "invalid parameters for `" + std::string(id) + "`: no such layer")
          << id << " " << params;
    }
}

TEST(TypeExtraCmds, RasterizeTypeLayerRunsRasterize) {
  Fixture f;
  const json::Value r = edited(f.s, "type.rasterizeTypeLayer", json::Value(), "Rasterize Type");
  // The layer keeps its id but no longer holds type content.
  EXPECT_EQ(f.doc().layer(f.a)->content.get_if<TextLayer>(), nullptr);
  // The same answer as "type.rasterize" on the next layer.
  const json::Value again = edited(f.s, "type.rasterize", f.p(R"({"layer":{B}})"), "Rasterize Type");
  // Both answers must be objects before their sizes are read through the pointers below.
  ASSERT_TRUE(r.is_object() && again.is_object());
  // Compares the number of fields only, as the two commands worked on different layers.
  EXPECT_EQ(r.if_object()->size(), again.if_object()->size());
  // Its refusals are those of "type.rasterize".
  EXPECT_EQ(refused(f.s, "type.rasterizeTypeLayer", json::Value()),
            "command `type.rasterizeTypeLayer` is not available right now: the active layer is not a type layer");
  // Makes a type layer active again, so the row is enabled and the refusal that follows is about
  // the named layer, which has already been rasterized.
  ASSERT_TRUE(f.s.select_layer(f.c));
  const std::string error = refused(f.s, "type.rasterize", f.p(R"({"layer":{A}})"));
  EXPECT_EQ(error, "layer " + std::to_string(f.a.value) + " is not a type layer");
  EXPECT_EQ(refused(f.s, "type.rasterizeTypeLayer", f.p(R"({"layer":{A}})")), error);
}

}  // namespace type_extra_test
}  // namespace brevanto
