// The Patch, Content-Aware Move and Object Selection tools' finishing: whether a drag
// moves the selection, the drag's offset held on the canvas, the hint, the parameters each
// finished gesture sends, the smart selections' nothing-found messages; and the patch
// preview the canvas shows while a Normal patch is dragged (the document at offset (0, 0),
// one computation per offset, a reset on a mode switch, none for a content-aware patch,
// the hand-over to the canvas caches after the commit).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/retouch/patch_preview.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface {
namespace patch_tools_test {

using canvas::Drag;
using canvas::Mods;

constexpr PixelFormat kSel{ColorMode::Grayscale, SampleType::U8, false};

std::string canonical(std::string_view text) { return json::write_compact(*json::parse(text)); }

// A w x h document with a pixel layer (a gradient with a texture in green), active, and a selection over `sel`
// when it is not empty. Every command is recorded on its way to the engine; an answer may
// stand in for the engine's.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::pair<std::string, json::Value>> sent;
  std::optional<CommandResult> answer;

  explicit Bench(std::int32_t w = 200, std::int32_t h = 200, Rect sel = Rect{10, 10, 110, 110}) {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), p);
      if (answer) return *answer;
      return std::nullopt;
    };
    Document doc = Document::create("d", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    Surface& px = doc.layers.back().content.get<LayerContent::Raster>();
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        const float v[4] = {float(x) / float(w), float((x * 37 + y * 91) % 17) / 17.0f, float(y) / float(h), 1.0f};
        px.write_pixel(x, y, v);
      }
    if (!sel.is_empty()) {
      Surface s(kSel);
      s.fill_rect(sel, std::array{1.0f});
      doc.selection = std::move(s);
    }
    const LayerId id = doc.layers.back().id;
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = id;
    app->ui.tool = Tool::Patch;
  }
  // The parameters of the last command with this id, without "target".
  std::string last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) {
        json::Value v = it->second;
        if (json::Object* o = v.if_object()) o->erase("target");
        return json::write_compact(v);
      }
    return "(not sent)";
  }
  bool sent_any(std::string_view id) const {
    for (const auto& [i, p] : sent)
      if (i == id) return true;
    return false;
  }
  // A tool drag from `start` through `points`, in progress.
  Drag& drag(Tool t, std::array<double, 2> start, std::vector<std::array<double, 3>> points, Mods press = {}) {
    Drag d;
    d.tool = t;
    d.start = start;
    d.points = std::move(points);
    d.press = d.current = press;
    d.kind = canvas::DragKind::ToolDrag;
    app->canvas.tools.drag = d;
    return *app->canvas.tools.drag;
  }
  // Ends the drag in progress as the canvas does.
  void release() {
    Drag d = std::move(*app->canvas.tools.drag);
    app->canvas.tools.drag.reset();
    canvas::finish_gesture(*app, std::move(d));
  }
  const Document& doc() const { return *app->session->docs[0].doc; }
};

TEST(PatchTools, WhetherADragMovesTheSelection) {
  Bench b;
  EXPECT_TRUE(retouch_ui::patch_drags_selection(*b.app, {50.5, 50.5}, {}));
  EXPECT_TRUE(retouch_ui::patch_drags_selection(*b.app, {10.0, 109.9}, {}));
  // Outside, at coverage 0.
  EXPECT_FALSE(retouch_ui::patch_drags_selection(*b.app, {9.9, 50.0}, {}));
  EXPECT_FALSE(retouch_ui::patch_drags_selection(*b.app, {-300.0, -300.0}, {}));
  // Option or Shift make it a selection edit.
  EXPECT_FALSE(retouch_ui::patch_drags_selection(*b.app, {50.0, 50.0}, Mods{.alt = true}));
  EXPECT_FALSE(retouch_ui::patch_drags_selection(*b.app, {50.0, 50.0}, Mods{.shift = true}));
  Bench none(200, 200, Rect{});
  EXPECT_FALSE(retouch_ui::patch_drags_selection(*none.app, {50.0, 50.0}, {}));
  // A selected outside (default coverage above 0) moves from anywhere.
  Document d = none.doc();
  d.selection = Surface::with_default(kSel, std::array{1.0f});
  none.app->session->docs[0].doc = std::make_shared<const Document>(std::move(d));
  EXPECT_TRUE(retouch_ui::patch_drags_selection(*none.app, {-700.0, 5000.0}, {}));
}

TEST(PatchTools, TheOffsetIsRoundedAndKeepsTheSelectionOnTheCanvas) {
  Bench b;  // a 100 x 100 selection at (10, 10) on a 200 x 200 canvas
  struct Case {
    std::array<double, 2> from, to;
    std::array<std::int32_t, 2> want;
  };
  const Case cases[] = {
      {{50, 50}, {550, 0}, {90, -10}},        {{50, 50}, {50.5, 49.5}, {1, -1}},
      {{50, 50}, {50.4, 50.4}, {0, 0}},       {{50, 50}, {-9000, 9000}, {-10, 90}},
      {{50, 50}, {std::nan(""), 60}, {0, 0}}, {{50, 50}, {60.5, 40.5}, {11, -10}},
  };
  for (const Case& c : cases) EXPECT_EQ(retouch_ui::patch_offset(*b.app, c.from, c.to), c.want);
  // Without a selection the offset is only rounded and held within ±10,000,000.
  Bench none(200, 200, Rect{});
  EXPECT_EQ(retouch_ui::patch_offset(*none.app, {0, 0}, {500.5, -3e9}), (std::array<std::int32_t, 2>{501, -10000000}));
}

TEST(PatchTools, AZeroDragShowsTheHintAndSendsNothing) {
  Bench b;
  b.app->ui.status = "old";
  b.app->ui.status_is_error = true;
  b.app->patch_preview = std::make_shared<patch_preview::PatchPreview>();
  retouch_ui::finish_patch(*b.app, {50, 50}, {50.4, 50.4});
  EXPECT_EQ(b.app->ui.status, "Now drag the selection onto another area");
  EXPECT_FALSE(b.app->ui.status_is_error);
  EXPECT_TRUE(b.sent.empty());
  EXPECT_TRUE(b.app->patch_preview) << "a zero offset leaves the preview in place";
  retouch_ui::finish_content_aware_move(*b.app, {50, 50}, {49.6, 50.4});
  EXPECT_TRUE(b.sent.empty());
}

TEST(PatchTools, TheParametersOfTheFinishedDrags) {
  Bench b;
  ToolOptions& o = b.app->ui.tool_options;
  b.answer = CommandResult(json::Value(json::Object{}));
  // Normal: offset and mode only.
  o.patch_mode = "destination";
  b.app->patch_preview = std::make_shared<patch_preview::PatchPreview>();
  retouch_ui::finish_patch(*b.app, {50, 50}, {80.2, 59.5});
  EXPECT_EQ(b.last("paint.patch"), canonical(R"({"offset":[30,10],"mode":"destination"})"));
  EXPECT_FALSE(b.app->patch_preview) << "the preview is taken";
  // Content-Aware: structure and colour rounded and held, no mode.
  o.patch_content_aware = true;
  o.patch_structure = 9.6f;
  o.patch_color = -2.0f;
  o.sample_all_layers = true;
  // (the drag of -30 held at -10, so that the selection at x 10 stays on the canvas)
  retouch_ui::finish_patch(*b.app, {50, 50}, {20, 50});
  EXPECT_EQ(b.last("paint.patch"),
            canonical(R"({"offset":[-10,0],"contentAware":true,"structure":7,"color":0,"sampleAllLayers":true})"));
  o.patch_structure = std::nanf("");
  o.patch_color = 2.5f;
  retouch_ui::finish_patch(*b.app, {50, 50}, {20, 50});
  EXPECT_EQ(b.last("paint.patch"),
            canonical(R"({"offset":[-10,0],"contentAware":true,"structure":null,"color":3,"sampleAllLayers":true})"));
  // Content-Aware Move.
  o.cam_mode = "extend";
  o.cam_structure = 0.4f;
  o.cam_color = 10.5f;
  o.sample_all_layers = false;
  retouch_ui::finish_content_aware_move(*b.app, {50, 50}, {60, 70});
  EXPECT_EQ(b.last("paint.contentAwareMove"),
            canonical(R"({"offset":[10,20],"mode":"extend","structure":1,"color":10,"sampleAllLayers":false})"));
  // Every command carries the paint target.
  for (const auto& [id, p] : b.sent) EXPECT_NE(p.find("target"), nullptr) << id;
  // A failure goes to the status line with the error mark.
  b.answer = CommandResult(std::unexpected(std::string("the dragged patch must stay inside the canvas")));
  retouch_ui::finish_content_aware_move(*b.app, {50, 50}, {60, 70});
  EXPECT_EQ(b.app->ui.status, "the dragged patch must stay inside the canvas");
  EXPECT_TRUE(b.app->ui.status_is_error);
}

TEST(PatchTools, TheCanvasFinishesAPatchDragOrALasso) {
  Bench b;
  // A plain drag inside the selection patches it: one "Patch" step by the engine.
  b.drag(Tool::Patch, {50, 50}, {{50, 50, 1}, {70, 60, 1}, {80, 50, 1}});
  b.release();
  EXPECT_EQ(b.last("paint.patch"), canonical(R"({"offset":[30,0],"mode":"source"})"));
  EXPECT_EQ(b.app->session->docs[0].history.entries().back(), "Patch");
  // With Option held the same drag edits the selection with the lasso, never feathered.
  b.sent.clear();
  b.app->ui.tool_options.feather = 5.0f;
  b.drag(Tool::Patch, {50, 50}, {{50, 50, 1}, {70, 60, 1}, {80, 50, 1}}, Mods{.alt = true});
  b.release();
  EXPECT_FALSE(b.sent_any("paint.patch"));
  EXPECT_EQ(b.last("select.lasso"),
            canonical(R"({"points":[[50.0,50.0],[70.0,60.0],[80.0,50.0]],"mode":"subtract","antiAlias":true,"feather":0.0})"));
  EXPECT_EQ(b.app->ui.status, "Now drag the selection onto another area");
  // Shift with Content-Aware Move: a selection edit too.
  b.sent.clear();
  b.drag(Tool::ContentAwareMove, {50, 50}, {{50, 50, 1}, {70, 60, 1}, {80, 50, 1}}, Mods{.shift = true});
  b.release();
  EXPECT_FALSE(b.sent_any("paint.contentAwareMove"));
  EXPECT_TRUE(b.sent_any("select.lasso"));
  // A drag that starts outside the selection is a lasso.
  b.sent.clear();
  b.drag(Tool::Patch, {150, 150}, {{150, 150, 1}, {170, 160, 1}, {180, 150, 1}});
  b.release();
  EXPECT_FALSE(b.sent_any("paint.patch"));
  EXPECT_TRUE(b.sent_any("select.lasso"));
  // Without a selection a drag too short for an outline says why nothing happened.
  Bench none(200, 200, Rect{});
  none.drag(Tool::ContentAwareMove, {50, 50}, {{50, 50, 1}, {60, 60, 1}});
  none.release();
  EXPECT_TRUE(none.sent.empty());
  EXPECT_EQ(none.app->ui.status, "Content-Aware Move Tool: a selection needs three points or more");
}

TEST(PatchTools, ObjectSelectionSendsARectangleOrAPointPick) {
  Bench b;
  brush_state(*b.app->session).brush.size = 25.0f;
  b.answer = CommandResult(json::Value(json::Object{{"changed", true}}));
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {10.4, 20.6}, {});
  EXPECT_EQ(b.last("select.object"), canonical(R"({"rect":[10,21,40,59],"mode":"replace","sampleAllLayers":false})"));
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {10.4, 20.6}, Mods{.shift = true});
  EXPECT_EQ(b.last("select.object"), canonical(R"({"rect":[10,21,40,59],"mode":"add","sampleAllLayers":false})"));
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {10.4, 20.6}, Mods{.alt = true, .shift = true});
  EXPECT_EQ(b.last("select.object"), canonical(R"({"rect":[10,21,40,59],"mode":"subtract","sampleAllLayers":false})"));
  // A drag 1.5 pixels wide is a point pick at its end.
  b.app->ui.tool_options.sample_all_layers = true;
  retouch_ui::finish_object_selection(*b.app, {20, 20}, {21.5, 320}, {});
  EXPECT_EQ(b.last("select.quick"), canonical(R"({"points":[[21.5,320.0]],"size":25.0,"mode":"add","sampleAllLayers":true})"));
  retouch_ui::finish_object_selection(*b.app, {20, 20}, {20, 20}, Mods{.alt = true});
  EXPECT_EQ(b.last("select.quick"), canonical(R"({"points":[[20.0,20.0]],"size":25.0,"mode":"subtract","sampleAllLayers":true})"));
  // Neither carries a target.
  for (const auto& [id, p] : b.sent) EXPECT_EQ(p.find("target"), nullptr) << id;
  // Nothing found: the message, without the error mark; a failure shows nothing.
  b.app->ui.status = "";
  b.answer = CommandResult(json::Value(json::Object{{"changed", false}}));
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {10, 20}, {});
  EXPECT_EQ(b.app->ui.status, "Object Selection found nothing there — try a tighter rectangle");
  EXPECT_FALSE(b.app->ui.status_is_error);
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {50, 80}, {});
  EXPECT_EQ(b.app->ui.status, "Quick Selection found nothing there");
  b.app->ui.status = "kept";
  b.answer = CommandResult(std::unexpected(std::string("no")));
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {10, 20}, {});
  b.answer = CommandResult(json::Value(json::Object{{"changed", 0}}));
  retouch_ui::finish_object_selection(*b.app, {50, 80}, {10, 20}, {});
  EXPECT_EQ(b.app->ui.status, "kept");
  // The canvas's Object Selection drag reaches the engine and selects.
  Bench real;
  real.app->ui.tool = Tool::ObjectSelection;
  real.drag(Tool::ObjectSelection, {20, 20}, {{20, 20, 1}, {120, 90, 1}});
  real.release();
  EXPECT_EQ(real.last("select.object"), canonical(R"({"rect":[20,20,100,70],"mode":"replace","sampleAllLayers":false})"));
}

// The Quick Selection row's mode: New replaces a selection there is and then turns to Add
// (once something was selected), Add adds, Subtract subtracts; Alt subtracts in every mode;
// with nothing selected New adds to nothing.
TEST(PatchTools, AQuickSelectionStrokeFollowsTheRowsMode) {
  const struct {
    const char* what;
    std::uint8_t mode;
    bool selection, alt, changed;
    std::string_view sent;
    std::uint8_t mode_after;
  } cases[] = {
      {"New over a selection", 0, true, false, true, "replace", 1},
      {"New that found nothing", 0, true, false, false, "replace", 0},
      {"New with nothing selected", 0, false, false, true, "add", 1},
      {"New with Alt", 0, true, true, true, "subtract", 0},
      {"Add", 1, true, false, true, "add", 1},
      {"Subtract", 2, true, false, true, "subtract", 2},
      {"Subtract with nothing selected", 2, false, false, true, "subtract", 2},
      {"Add with Alt", 1, true, true, true, "subtract", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(200, 200, c.selection ? Rect{10, 10, 110, 110} : Rect{});
    b.answer = CommandResult(json::Value(json::Object{{"changed", c.changed}}));
    b.app->ui.selection_mode = c.mode;
    b.drag(Tool::QuickSelection, {20, 20}, {{20, 20, 1}, {40, 30, 1}}, Mods{.alt = c.alt});
    b.release();
    const auto sent = json::parse(b.last("select.quick"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(json::write_compact(*sent->find("mode")), "\"" + std::string(c.sent) + "\"");
    EXPECT_EQ(b.app->ui.selection_mode, c.mode_after);
  }
}

// A Quick Selection stroke ends in one "select.quick" with its points without pressure,
// the live brush size and "add" ("subtract" with Alt as it began, "add" with Shift), the
// check boxes' values and no target; the engine's answer that found nothing shows the
// tool's text, a failure nothing. Through the canvas it changes the selection as the
// engine's own command on the same points does.
TEST(PatchTools, AQuickSelectionStrokeSendsItsPointsSizeAndMode) {
  Bench b;
  brush_state(*b.app->session).brush.size = 25.0f;
  b.answer = CommandResult(json::Value(json::Object{{"changed", true}}));
  // The row's Add mode (its New mode replaces the bench's selection: the next test).
  b.app->ui.selection_mode = 1;
  const struct {
    Mods press;
    std::string_view mode;
  } cases[] = {{{}, "add"}, {Mods{.alt = true}, "subtract"}, {Mods{.shift = true}, "add"},
               {Mods{.alt = true, .shift = true}, "subtract"}};
  for (const auto& c : cases) {
    b.drag(Tool::QuickSelection, {20, 20}, {{20, 20, 0.25}, {40.5, 30, 0.5}, {60, 41.25, 1}}, c.press);
    b.release();
    EXPECT_EQ(b.last("select.quick"),
              canonical(std::string(R"({"points":[[20.0,20.0],[40.5,30.0],[60.0,41.25]],"size":25.0,"mode":")") +
                        std::string(c.mode) + R"(","enhanceEdge":false,"sampleAllLayers":false})"));
    EXPECT_EQ(b.sent.back().second.find("target"), nullptr);
  }
  b.app->ui.tool_options.enhance_edge = b.app->ui.tool_options.sample_all_layers = true;
  b.drag(Tool::QuickSelection, {5, 6}, {{5, 6, 1}});
  b.release();
  EXPECT_EQ(b.last("select.quick"),
            canonical(R"({"points":[[5.0,6.0]],"size":25.0,"mode":"add","enhanceEdge":true,"sampleAllLayers":true})"));
  b.app->ui.status = "kept";
  b.answer = CommandResult(std::unexpected(std::string("no")));
  b.drag(Tool::QuickSelection, {5, 6}, {{5, 6, 1}});
  b.release();
  EXPECT_EQ(b.app->ui.status, "kept");
  b.answer = CommandResult(json::Value(json::Object{{"changed", false}}));
  b.drag(Tool::QuickSelection, {5, 6}, {{5, 6, 1}});
  b.release();
  EXPECT_EQ(b.app->ui.status, "Quick Selection found nothing there");
  EXPECT_FALSE(b.app->ui.status_is_error);
  // The canvas's stroke reaches the engine: the selection is the engine's over the same points.
  Bench real(200, 200, Rect{});
  Bench oracle(200, 200, Rect{});
  real.app->ui.tool = Tool::QuickSelection;
  real.drag(Tool::QuickSelection, {30, 30}, {{30, 30, 1}, {50, 40, 1}, {70, 60, 1}});
  real.release();
  ASSERT_TRUE(real.doc().selection.has_value()) << real.app->ui.status;
  const json::Value sent = *json::parse(real.last("select.quick"));
  ASSERT_TRUE(oracle.app->session->execute("select.quick", sent));
  ASSERT_TRUE(oracle.doc().selection.has_value());
  for (std::int32_t y = 0; y < 200; y += 3)
    for (std::int32_t x = 0; x < 200; x += 3)
      ASSERT_EQ(real.doc().selection->rgba(x, y)[0], oracle.doc().selection->rgba(x, y)[0]) << x << "," << y;
  EXPECT_GT(real.doc().selection->rgba(50, 40)[0], 0.5f);
}

TEST(PatchToolsPreview, TheDocumentAtNoOffsetOneComputationPerOffsetAndAResetOnAModeSwitch) {
  Bench b(120, 90, Rect{10, 10, 40, 40});
  // The canvas has the preview among its providers and the patch drag's hooks.
  ASSERT_TRUE(b.app->canvas.slots.previews[std::size_t(canvas::Preview::Patch)]);
  ASSERT_TRUE(b.app->canvas.drag_hooks.patch_drags_selection);
  ASSERT_TRUE(b.app->canvas.drag_hooks.patch_offset);
  EXPECT_EQ(b.app->canvas.drag_hooks.patch_offset(*b.app, {20, 20}, {-100, 20.6}),
            (std::array<std::int32_t, 2>{-10, 1}));
  const std::shared_ptr<const Document> doc = b.app->session->docs[0].doc;
  // Offset (0, 0): the document itself.
  b.drag(Tool::Patch, {20, 20}, {{20.3, 19.8, 1}});
  canvas::Shown shown = canvas::display_doc(*b.app, 0);
  EXPECT_EQ(shown.doc, doc);
  EXPECT_EQ(shown.key, 0u);
  ASSERT_TRUE(b.app->patch_preview);
  EXPECT_TRUE(b.app->patch_preview->previews.empty());
  // A new offset computes a preview; further frames at it reuse it.
  b.drag(Tool::Patch, {20, 20}, {{50, 30, 1}});
  shown = canvas::display_doc(*b.app, 0);
  ASSERT_NE(shown.doc, doc);
  EXPECT_EQ(shown.key, (std::uint64_t{1} << 38) + 1);
  const std::shared_ptr<const Document> first = shown.doc;
  for (int i = 0; i < 3; ++i) {
    const canvas::Shown again = canvas::display_doc(*b.app, 0);
    EXPECT_EQ(again.doc, first);
    EXPECT_EQ(again.key, shown.key);
  }
  ASSERT_EQ(b.app->patch_preview->previews.size(), 1u);
  EXPECT_EQ(b.app->patch_preview->previews[0].first, (std::array<std::int32_t, 2>{30, 10}));
  EXPECT_EQ(b.app->patch_preview->previews[0].second, (Rect{8, 8, 42, 42}));
  ASSERT_TRUE(b.app->canvas.slots.logs.patch);
  EXPECT_EQ(b.app->canvas.slots.logs.patch->rects, (std::vector<Rect>{Rect{8, 8, 42, 42}}));
  // The preview patches the area and nothing else; the document is untouched.
  EXPECT_NE(first->layers.back().surface()->rgba(25, 25), doc->layers.back().surface()->rgba(25, 25));
  EXPECT_EQ(first->layers.back().surface()->rgba(60, 60), doc->layers.back().surface()->rgba(60, 60));
  EXPECT_EQ(b.app->session->docs[0].doc, doc);
  // Back at the start: the document; another offset: a second preview.
  b.drag(Tool::Patch, {20, 20}, {{20, 20, 1}});
  EXPECT_EQ(canvas::display_doc(*b.app, 0).doc, doc);
  b.drag(Tool::Patch, {20, 20}, {{30, 50, 1}});
  EXPECT_EQ(canvas::display_doc(*b.app, 0).key, (std::uint64_t{1} << 38) + 2);
  // A mode switch resets the cache and computes again.
  b.app->ui.tool_options.patch_mode = "destination";
  shown = canvas::display_doc(*b.app, 0);
  EXPECT_EQ(shown.key, (std::uint64_t{1} << 38) + 1);
  ASSERT_EQ(b.app->patch_preview->previews.size(), 1u);
  EXPECT_EQ(b.app->patch_preview->mode, "destination");
  EXPECT_EQ(b.app->patch_preview->previews[0].second, (Rect{18, 38, 52, 72}));
  // Content-aware patching shows no preview and drops the cache.
  b.app->ui.tool_options.patch_content_aware = true;
  EXPECT_EQ(canvas::display_doc(*b.app, 0).doc, doc);
  EXPECT_FALSE(b.app->patch_preview);
  EXPECT_FALSE(b.app->canvas.slots.logs.patch);
  b.app->ui.tool_options.patch_content_aware = false;
  // Option at the press: a selection edit, no preview; another tool, none either.
  b.drag(Tool::Patch, {20, 20}, {{50, 30, 1}}, Mods{.alt = true});
  EXPECT_EQ(canvas::display_doc(*b.app, 0).doc, doc);
  EXPECT_FALSE(b.app->patch_preview);
  b.drag(Tool::ContentAwareMove, {20, 20}, {{50, 30, 1}});
  EXPECT_EQ(canvas::display_doc(*b.app, 0).doc, doc);
  EXPECT_FALSE(b.app->patch_preview);
  // Zoomed out, the preview samples coarser.
  EXPECT_EQ(patch_preview::min_step(1.0), 1u);
  EXPECT_EQ(patch_preview::min_step(0.3), 3u);
  EXPECT_EQ(patch_preview::min_step(0.0), 64u);
  EXPECT_EQ(patch_preview::min_step(4.0), 1u);
}

TEST(PatchToolsPreview, ACommitAtTheLastPreviewedOffsetKeepsTheCachesMadeFromIt) {
  Bench b(120, 90, Rect{10, 10, 40, 40});
  const std::uint64_t id = b.doc().id.value;
  b.drag(Tool::Patch, {20, 20}, {{50, 30, 1}});
  const canvas::Shown shown = canvas::display_doc(*b.app, 0);
  ASSERT_EQ(shown.key, (std::uint64_t{1} << 38) + 1);
  // A canvas cache holding the preview's picture (its key is the preview's, no display
  // conversion) and one of another document.
  b.app->canvas.caches[{id, 0}].key = shown.key;
  b.app->canvas.caches[{id + 1, 0}].key = shown.key;
  // The channel view made from the preview carries a preview mark as its revision.
  b.app->channel_views[id].revision = shown.key;
  b.app->channel_views[id + 1].revision = shown.key;
  b.release();
  EXPECT_EQ(b.app->session->docs[0].history.entries().back(), "Patch");
  EXPECT_FALSE(b.app->patch_preview);
  EXPECT_FALSE(b.app->canvas.slots.logs.patch);
  EXPECT_EQ((b.app->canvas.caches[{id, 0}].key), 0u) << "the committed document's key";
  EXPECT_EQ((b.app->canvas.caches[{id + 1, 0}].key), shown.key);
  EXPECT_EQ(b.app->channel_views[id].revision, 0u);
  EXPECT_EQ(b.app->channel_views[id + 1].revision, shown.key);
  // Committed at another offset than the last previewed, the preview is dropped.
  b.drag(Tool::Patch, {20, 20}, {{50, 30, 1}});
  const canvas::Shown next = canvas::display_doc(*b.app, 0);
  b.app->canvas.caches[{id, 0}].key = next.key;
  b.app->canvas.tools.drag->points.push_back({55, 30, 1});
  b.release();
  EXPECT_EQ(b.last("paint.patch"), canonical(R"({"offset":[35,10],"mode":"source"})"));
  EXPECT_EQ((b.app->canvas.caches[{id, 0}].key), next.key);
}

}  // namespace patch_tools_test
}  // namespace brevanto::interface
