// Dispatch's validation, floating-selection and mask-target steps, the after-command
// bookkeeping (Fade memo, script events), and the undo damage bound.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/fade/edit_state.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/commands/file/new_document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace dispatch_steps_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

int g_runs = 0;

std::optional<std::string> always(const Session&) { return std::nullopt; }
std::optional<std::string> refuses(const Session&) { return std::string("own refusal"); }

CommandResult counted(Session&, const json::Value&) {
  ++g_runs;
  return json::Value();
}

// Writes pixel (x, y) of the active layer's pixels, or its mask with "mask": true; with
// "density" only the mask's density changes.
CommandResult dab(Session& s, const json::Value& p) {
  const json::Value* x = p.find("x");
  const int at = x && x->if_number() ? static_cast<int>(x->if_number()->as_f64()) : 0;
  const bool mask = p.find("mask") != nullptr;
  const bool density = p.find("density") != nullptr;
  return s.edit("Dab", [&](Document& d, std::optional<LayerId>& active)
                           -> std::expected<json::Value, EngineError> {
    Layer* l = d.layer_mut(*active);
    if (density) {
      l->mask->density = 0.5f;
    } else if (mask) {
      const std::array<float, 1> v{0.0f};
      l->mask->surface.write_pixel(at, at, v);
    } else {
      const std::array<float, 4> v{1.0f, 0.0f, 0.0f, 1.0f};
      l->content.get<LayerContent::Raster>().write_pixel(at, at, v);
    }
    return json::Value();
  });
}

json::Value g_seen;
std::string g_seen_kind;

CommandResult remember(Session& s, const json::Value& p) {
  g_seen = p;
  g_seen_kind = std::string(s.call.adjustment_kind);
  return json::Value();
}

std::vector<CommandSpec> specs() {
  return {
      {"test.steps.counted", "Counted", {}, "{}", always, counted, std::nullopt, true},
      {"view.stepsCounted", "Counted View", {}, "{}", always, counted, std::nullopt, true,
       nullptr, kNoJobConflict | kKeepsFloating},
      {"image.adjustments.notAKind", "Not a Kind", {}, "{}", refuses, counted, std::nullopt, true,
       nullptr, kFadeable | kFollowsChannelTarget},
      {"paint.stepsDab", "Dab", {}, "{}", always, dab, std::nullopt, true, nullptr, kFadeable},
      {"image.adjustments.stepsKind", "Kind", {}, "{}", always, remember, std::nullopt, true,
       nullptr, kFadeable | kFollowsChannelTarget, "stepsKind"},
  };
}
const commands::CommandFamily kFamily(902, specs);

json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> m) {
  return json::Value(json::Object(m));
}
json::Value arr(std::initializer_list<json::Value> v) { return json::Value(json::Array(v)); }

std::string error_of(Session& s, std::string_view id, json::Value p) {
  auto r = s.dispatch(id, std::move(p), false);
  return r ? std::string("ok") : r.error().message();
}

TEST(NewDocumentValidationTest, EachKeyHasItsRuleAndTheFirstFailingKeyAnswers) {
  Session s;
  const std::string pre = "invalid parameters for `file.new`: ";
  const std::string size = "` must be a number within 1..=300000";
  const std::string bg =
      "`background` must be white, black, transparent, backgroundColor or a valid hex colour";
  const std::string color = "`backgroundColor` must be [r,g,b] in 0..1";
  struct Case {
    json::Value params;
    std::string expected;  // "ok" or the message after the prefix
  };
  const Case cases[] = {
      {json::Value(), "ok"},
      {obj({}), "ok"},
      {json::Value(3), "params must be a JSON object"},
      {obj({{"width", json::Value(1)}, {"height", json::Value(300000)}}), "ok"},
      {obj({{"width", json::Value(0)}}), "`width" + size},
      {obj({{"height", json::Value(300000.5)}}), "`height" + size},
      {obj({{"width", json::Value("5")}}), "`width" + size},
      {obj({{"resolution", json::Value(30001)}}), "`resolution` must be a number within 1..=30000"},
      {obj({{"resolution", json::Value(0.5)}}), "`resolution` must be a number within 1..=30000"},
      {obj({{"depth", json::Value(16)}}), "ok"},
      {obj({{"depth", json::Value(8.0)}}), "`depth` must be 8, 16 or 32"},
      {obj({{"depth", json::Value(24)}}), "`depth` must be 8, 16 or 32"},
      {obj({{"mode", json::Value("grayscale")}}), "ok"},
      {obj({{"mode", json::Value("RGB")}}), "`mode` must be rgb, gray, grayscale, cmyk or lab"},
      {obj({{"name", json::Value("")}}), "ok"},
      {obj({{"name", json::Value(5)}}), "`name` must be a string"},
      {obj({{"background", json::Value("transparent")}}), "ok"},
      {obj({{"background", json::Value("#ff0000")}}), "ok"},
      {obj({{"background", json::Value("ff0000aa")}}), "ok"},
      {obj({{"background", json::Value("##ff0000")}}), bg},
      {obj({{"background", json::Value("#fff")}}), bg},
      {obj({{"background", json::Value("#gg0000")}}), bg},
      {obj({{"backgroundColor", arr({json::Value(1), json::Value(0), json::Value(0.5)})}}), "ok"},
      {obj({{"backgroundColor", arr({json::Value(1), json::Value(2), json::Value(0)})}}), color},
      {obj({{"backgroundColor", arr({json::Value(1), json::Value(0)})}}), color},
      {obj({{"background", json::Value("backgroundColor")}}), "ok"},
      {obj({{"bogus", json::Value(1)}}), "unknown parameter `bogus`"},
      // Keys are checked in ascending order: "mode" before "width", "background" before
      // "depth".
      {obj({{"width", json::Value(0)}, {"mode", json::Value("x")}}),
       "`mode` must be rgb, gray, grayscale, cmyk or lab"},
      {obj({{"depth", json::Value(7)}, {"background", json::Value("x")}}), bg},
  };
  for (const Case& c : cases) {
    auto r = document_preset_cmds::validate_new_params(s, c.params);
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.expected == "ok" ? "ok" : pre + c.expected)
        << json::write_compact(c.params);
  }
}

TEST(DispatchStepsTest, NewDocumentRefusalsComeBeforeTheHandlerUnwrapped) {
  Session s;
  g_runs = 0;
  // The handler adds a document each time it runs.
  EXPECT_EQ(error_of(s, "file.new", obj({{"width", json::Value(0)}})),
            "invalid parameters for `file.new`: `width` must be a number within 1..=300000");
  EXPECT_EQ(s.docs.size(), 0u);
  EXPECT_EQ(error_of(s, "file.new", obj({{"width", json::Value(10)}})), "ok");
  EXPECT_EQ(s.docs.size(), 1u);
  // Other commands don't meet the New Document rules.
  EXPECT_EQ(error_of(s, "test.steps.counted", obj({{"width", json::Value(0)}})), "ok");
}

// A floating selection is forgotten when stale, returned by Undo, left alone by view
// commands and committed (one "Move" step) before any other command.
TEST(DispatchStepsTest, TheFloatingSelectionHookActsBeforeTheCommand) {
  Session s;
  Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  d.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 16, 16}, std::vector<float>{1, 0, 0, 1});
  d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  d.selection->fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1.0f});
  s.add_document(std::move(d));
  DocState& st = s.docs[0];
  auto parts = CutParts::create(*st.doc, st.doc->layers[0].id, false, {1, 1, 1, 1}, false);
  ASSERT_TRUE(parts);
  const auto floating = std::make_shared<const CutParts>(std::move(*parts));
  auto float_now = [&] {
    st.floating = floating;
    st.float_layer = floating->layer;
    st.float_offset = {2, 0};
    st.float_revision = st.revision;
  };
  g_runs = 0;
  float_now();
  const std::vector<std::string> steps = st.history.entries();
  auto undo = s.dispatch("edit.undo", json::Value(), false);
  ASSERT_TRUE(undo);  // answered by the hook: the enable test ("nothing to undo") never ran
  EXPECT_EQ(undo->value, obj({{"floating", json::Value("returned")}}));
  EXPECT_FALSE(st.floating);
  float_now();
  EXPECT_EQ(error_of(s, "view.stepsCounted", json::Value()), "ok");
  EXPECT_EQ(g_runs, 1);
  EXPECT_TRUE(st.floating);
  EXPECT_EQ(st.history.entries(), steps);
  EXPECT_EQ(error_of(s, "test.steps.counted", json::Value()), "ok");
  EXPECT_EQ(g_runs, 2);
  EXPECT_FALSE(st.floating);
  std::vector<std::string> moved = steps;
  moved.push_back("Move");
  EXPECT_EQ(st.history.entries(), moved);
  // A float cut at another revision is stale: forgotten, nothing recorded, the command runs.
  float_now();
  st.float_revision = st.revision - 1;
  EXPECT_EQ(error_of(s, "test.steps.counted", json::Value()), "ok");
  EXPECT_EQ(g_runs, 3);
  EXPECT_FALSE(st.floating);
  EXPECT_EQ(st.history.entries(), moved);
  // Without a selection the floating selection is stale too.
  float_now();
  Document cleared(*st.doc);
  cleared.selection.reset();
  st.doc = std::make_shared<const Document>(std::move(cleared));
  EXPECT_EQ(error_of(s, "test.steps.counted", json::Value()), "ok");
  EXPECT_EQ(g_runs, 4);
  EXPECT_FALSE(st.floating);
  EXPECT_EQ(st.history.entries(), moved);
}

// With the active layer's mask targeted, adjustments (ids naming a kind of the adjustment
// table) follow the mask's presence, not their own enable test.
TEST(DispatchStepsTest, AMaskTargetDecidesForAdjustments) {
  Session s;
  Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer group = Layer::create("group", LayerContent(LayerContent::Group{}));
  const LayerId group_id = group.id;
  d.layers.push_back(std::move(group));
  Layer masked = Layer::raster("masked", kRgba8);
  masked.mask = LayerMask::reveal_all();
  const LayerId masked_id = masked.id;
  d.layers.push_back(std::move(masked));
  Layer plain = Layer::raster("plain", kRgba8);
  const LayerId plain_id = plain.id;
  d.layers.push_back(std::move(plain));
  s.add_document(std::move(d));
  DocState& st = s.docs[0];
  st.active_layer = masked_id;
  st.channel_view.target = ChannelView::Target::LayerMask;
  EXPECT_FALSE(s.disabled_reason_with("image.adjustments.levels", json::Value()));
  EXPECT_EQ(s.disabled_reason_with("image.adjustments.notAKind", json::Value()),
            "own refusal");
  st.active_layer = plain_id;  // the view is not repaired here: the rule sees no mask
  EXPECT_EQ(s.disabled_reason_with("image.adjustments.levels", json::Value()),
            "the active layer has no layer mask");
  st.channel_view.target = ChannelView::Target::Composite;
  // The entry's own enable test answers again: a pixel layer takes the adjustment, a
  // group does not.
  EXPECT_FALSE(s.disabled_reason_with("image.adjustments.levels", json::Value()));
  st.active_layer = group_id;
  EXPECT_EQ(s.disabled_reason_with("image.adjustments.levels", json::Value()),
            "active layer is a Group layer, not a pixel layer");
}

// The handler of an adjustment command sees its row's kind in the call context, beside the
// caller's parameters, which reach it as given: a "__kind" the caller passed changes
// nothing. The context is cleared when the handler returns.
TEST(DispatchStepsTest, AdjustmentHandlersReceiveTheirKind) {
  Session s;
  s.add_document(Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8));
  ASSERT_TRUE(s.dispatch("image.adjustments.stepsKind",
                         obj({{"__kind", json::Value("curves")}, {"amount", json::Value(2)}}),
                         false));
  EXPECT_EQ(g_seen_kind, "stepsKind");
  EXPECT_EQ(json::write_compact(g_seen), R"({"__kind":"curves","amount":2})");
  EXPECT_EQ(s.call.adjustment_kind, "");
  ASSERT_TRUE(s.dispatch("image.adjustments.stepsKind", json::Value(), false));
  EXPECT_EQ(g_seen_kind, "stepsKind");
  EXPECT_EQ(json::write_compact(g_seen), "null");
  ASSERT_TRUE(s.dispatch("test.steps.counted", json::Value(), false));
  EXPECT_EQ(s.call.adjustment_kind, "");
}

// The Fade memo's mask-only flag: the layer's pixel tiles unchanged and its mask tiles
// changed. A change of the mask's density alone changes no mask tile.
TEST(DispatchStepsTest, TheFadeMemoTellsAMaskOnlyChange) {
  Session s;
  Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  struct Case {
    json::Value params;
    bool mask_only;
  };
  const Case cases[] = {
      {obj({{"mask", json::Value(true)}}), true},
      {obj({{"x", json::Value(3)}}), false},
      {obj({{"density", json::Value(true)}}), false},
      {obj({{"mask", json::Value(true)}, {"x", json::Value(5)}}), true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(error_of(s, "paint.stepsDab", c.params), "ok");
    ASSERT_TRUE(edit_menu_cmds::last_fadeable(s));
    EXPECT_EQ(edit_menu_cmds::last_fadeable(s)->mask, c.mask_only) << json::write_compact(c.params);
    EXPECT_EQ(edit_menu_cmds::last_fadeable(s)->label, "Dab");
    EXPECT_EQ(edit_menu_cmds::last_fadeable(s)->revision, s.docs[0].revision);
  }
}

TEST(DispatchStepsTest, ScriptEventsOfDocumentCommands) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"file.new", "newDocument"},       {"file.close", "closeDocument"},
      {"file.closeAll", "closeDocument"}, {"file.closeOthers", "closeDocument"},
      {"file.open", std::nullopt},        {"file.newDocument", std::nullopt},
  };
  for (const auto& [id, event] : cases) EXPECT_EQ(automate_cmds::event_of(id), event) << id;
}

// Undo damage: the union of the changed layer's composite bounds before and after; the
// whole document for a changed canvas or a changed adjustment layer.
TEST(UndoDamageTest, UndoOfAStrokeRedrawsTheChangedLayersBounds) {
  Session s;
  Document d = Document::create("d", 1000, 1000, ColorMode::Rgb, SampleType::U8);
  Layer under = Layer::raster("under", kRgba8);
  const std::array<float, 4> px{0.0f, 1.0f, 0.0f, 1.0f};
  under.content.get<LayerContent::Raster>().write_pixel(900, 900, px);
  d.layers.push_back(std::move(under));
  d.layers.push_back(Layer::raster("L", kRgba8));
  s.add_document(std::move(d));
  ASSERT_EQ(error_of(s, "paint.stepsDab", obj({{"x", json::Value(10)}})), "ok");
  ASSERT_EQ(error_of(s, "paint.stepsDab", obj({{"x", json::Value(20)}})), "ok");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.docs[0].damage, Damage::area(Rect{10, 10, 21, 21}));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.docs[0].damage, Damage::area(Rect{10, 10, 21, 21}));
  // A layer with pixels added by the edit changes the structure: the whole document.
  // (An empty one changes nothing at all where it stands.)
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.docs[0].damage, Damage::area(Rect{10, 10, 11, 11}));
  ASSERT_TRUE(s.edit("Add", [](Document& doc, std::optional<LayerId>& active)
                                -> std::expected<json::Value, EngineError> {
    Layer added = Layer::raster("new", kRgba8);
    added.content.get<LayerContent::Raster>().write_pixel(40, 40, std::array<float, 4>{0, 0, 1, 1});
    active = doc.insert_above(active, std::move(added));
    return json::Value();
  }));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
  // A changed canvas size: the whole document.
  ASSERT_TRUE(s.edit("Canvas", [](Document& doc, std::optional<LayerId>&)
                                   -> std::expected<json::Value, EngineError> {
    doc.width = 500;
    return json::Value();
  }));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
}

TEST(UndoDamageTest, AnAdjustmentLayerReachesEverythingBelowIt) {
  Document d = Document::create("d", 100, 100, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  d.layers.push_back(Layer::create("Invert", LayerContent(Adjustment{})));
  Document e(d);
  e.layers.back().opacity = 0.5f;
  EXPECT_FALSE(layer_multi_cmds::damage_between(d, e, false));
  // Unchanged lists are bounded by nothing at all.
  const auto none = layer_multi_cmds::damage_between(d, d, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_empty());
}

}  // namespace dispatch_steps_test
}  // namespace brevanto
