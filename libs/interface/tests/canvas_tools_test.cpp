// The canvas's tool input driven as a user drives it: headless toolkit frames with real
// pointer and key events (a press and its release in separate frames) through the
// document area, with the commands recorded by an interceptor on the command road. The
// gestures' command ids and JSON, the freehand drag events, a live stroke with a fake
// engine stroke, the hold keys, the flick's closed form, wheel zoom about the pointer, the
// Zoom and Rotate View tools, the zoom ladder, the selection outline against a brute-force
// edge extraction, and the press in an inactive tiled view.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <latch>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/move/transform_controls.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/tools/eyedropper/eyedropper.hpp"
#include "interface/display/canvas/flick_pan.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas/hold_keys.hpp"
#include "interface/tools/perspective_crop/perspective_crop_state.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/tools/select/polygon_lasso.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/tools/select/marquee.hpp"
#include "interface/tools/crop/crop_canvas.hpp"
#include "interface/tools/move/move_hover.hpp"
#include "interface/tools/move/move_ui.hpp"
#include "interface/display/canvas/snap_ui.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas/navigation.hpp"
#include "interface/display/canvas/outline.hpp"
#include "interface/display/canvas/pointer.hpp"
#include "interface/display/canvas/scrollbars.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/canvas/zoom_levels.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/program/host.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "interface/window/shortcuts/dispatch.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/tools/crop/crop_geometry.hpp"
#include "interface/tools/crop/crop_ui.hpp"
#include "interface/tools/perspective_crop/perspective_crop_ui.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/transform/path_target.hpp"
#include "interface/tools/transform/content_preview.hpp"
#include "interface/tools/transform/layer_images.hpp"
#include "ui/textures.hpp"
#include "engine/editing/path_warp.hpp"
#include "base/record.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/presets/preset_state.hpp"
#include "interface/panels/presets/shapes/shapes_panel.hpp"
#include "interface/tests/tool_gestures.hpp"
#include "interface/tests/job_waits.hpp"
#include "ui/output.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/frame/frame_state.hpp"
#include "interface/tools/move/move_state.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {
namespace {

namespace canvas_tools_test {

// The selection surfaces' format: grey, 8-bit, no alpha.
constexpr PixelFormat kSelection{ColorMode::Grayscale, SampleType::U8, false};

using ui::event::KeyEv;
using ui::event::MouseWheel;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

struct Recorded {
  std::string id;
  std::string params;  // compact JSON
};

// A 200 x 100 document shown at zoom 1 in a 400 x 300 area, centred, so that screen
// (x, y) is document (x - 100, y - 100); every command the canvas sends is recorded and
// answered by `answer` without reaching the engine (unless `pass_through`).
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ui::Rect area{{0.0f, 0.0f}, {400.0f, 300.0f}};
  std::vector<Recorded> sent;
  json::Value answer;
  std::map<std::string, json::Value, std::less<>> answers;  // by command id, before `answer`
  bool pass_through = false;
  ui::Modifiers mods;
  double time = 1.0;
  ui::FullOutput out;  // the last frame's

  explicit Bench(std::size_t docs = 1) {
    Session& s = *app->session;
    for (std::size_t i = 0; i < docs; ++i)
      s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    // The gestures' commands are checked as the pointer gives them: snapping (on by
    // default) is left to the snapping test.
    app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.push_back({std::string(id), json::write_compact(p)});
      if (pass_through) return std::nullopt;
      if (const auto it = answers.find(id); it != answers.end()) return CommandResult(it->second);
      return CommandResult(answer);
    };
    frame({});
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.modifiers = mods;
    raw.time = time;
    time += 1.0 / 60.0;
    // The document area reaches above `area` by the tab strip's height, so that the canvas
    // views fill `area` itself.
    out = ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Rect drawn = area;
      drawn.min.y -= document_area::tab_strip_height(*app, Tokens::get(u.ctx()).pro != 0);
      document_area::document_area(*app, u, drawn);
      if (over) over(u);
    });
  }
  std::function<void(ui::Ui&)> over;  // drawn over the document area (a floating window), when set
  // Document point to screen point (zoom 1, no rotation).
  static ui::Vec2 at(double x, double y) { return {float(x + 100.0), float(y + 100.0)}; }
  void press(ui::Vec2 p) { frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, mods}}); }
  void move(std::vector<ui::Vec2> ps) {
    std::vector<ui::Event> ev;
    for (ui::Vec2 p : ps) ev.push_back(PointerMoved{p});
    frame(std::move(ev));
  }
  void release(ui::Vec2 p) { frame({PointerButtonEv{p, ui::PointerButton::Primary, false, mods}}); }
  void drag(ui::Vec2 a, ui::Vec2 b) {
    press(a);
    move({{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}});
    move({b});
    release(b);
  }
  void click(ui::Vec2 p) {
    press(p);
    release(p);
  }
  void guides(std::vector<double> horizontal, std::vector<double> vertical) {
    DocState& st = app->session->docs[0];
    Document d = *st.doc;
    d.guides.horizontal = std::move(horizontal);
    d.guides.vertical = std::move(vertical);
    st.doc = std::make_shared<const Document>(std::move(d));
  }
  void select_rect(int x, int y, int w, int h) {
    ASSERT_TRUE(app->session->execute("select.rect", json::Object{{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
  }
};

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

// ---- Gestures and their commands -------------------------------------------------------

struct GestureCase {
  const char* name;
  Tool tool;
  std::function<void(Bench&)> setup;  // before the gesture
  std::function<void(Bench&)> gesture;
  std::vector<std::pair<const char*, const char*>> expected;  // (id, JSON)
};

TEST(CanvasTools, EveryGestureSendsItsCommandAndJson) {
  using B = Bench;
  const ui::Vec2 a = B::at(10.2, 10.7), b = B::at(20.6, 15.1);
  const std::vector<GestureCase> cases = {
      {"rectangle marquee", Tool::RectMarquee, nullptr, [&](B& t) { t.drag(a, b); },
       {{"select.rect", R"({"x":10.0,"y":10.0,"width":11.0,"height":6.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"}}},
      {"elliptical marquee, Shift at the press adds and is no square", Tool::EllipseMarquee,
       [](B& t) { t.mods.shift = true; }, [&](B& t) { t.drag(B::at(10, 10), B::at(40, 20)); },
       {{"select.rect", R"({"x":10.0,"y":10.0,"width":30.0,"height":10.0,"mode":"add","ellipse":true,"antiAlias":true,"feather":0.0})"}}},
      {"Alt pressed during the drag draws from the centre", Tool::RectMarquee, nullptr,
       [](B& t) {
         t.press(B::at(50, 50));
         t.move({B::at(55, 52)});
         t.mods.alt = true;
         t.move({B::at(60, 55)});
         t.release(B::at(60, 55));
       },
       {{"select.rect", R"({"x":40.0,"y":45.0,"width":20.0,"height":10.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"}}},
      {"Shift pressed during the drag makes a square", Tool::RectMarquee, nullptr,
       [](B& t) {
         t.press(B::at(10, 10));
         t.mods.shift = true;
         t.move({B::at(30, 14)});
         t.move({B::at(40, 20)});
         t.release(B::at(40, 20));
       },
       {{"select.rect", R"({"x":10.0,"y":10.0,"width":30.0,"height":30.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"}}},
      {"fixed size 100 x 50 up and left", Tool::RectMarquee,
       [](B& t) {
         t.app->ui.tool_options.marquee_style = "fixedSize";
         t.app->ui.tool_options.marquee_width = 100.0f;
         t.app->ui.tool_options.marquee_height = 50.0f;
         t.app->ui.tool_options.feather = 2.5f;
       },
       [](B& t) { t.drag(B::at(150, 80), B::at(140, 70)); },
       {{"select.rect", R"({"x":50.0,"y":30.0,"width":100.0,"height":50.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":2.5})"}}},
      {"fixed ratio 2:1", Tool::RectMarquee,
       [](B& t) {
         t.app->ui.tool_options.marquee_style = "fixedRatio";
         t.app->ui.tool_options.marquee_width = 2.0f;
         t.app->ui.tool_options.marquee_height = 1.0f;
       },
       [](B& t) { t.drag(B::at(10, 10), B::at(20, 50)); },
       {{"select.rect", R"({"x":10.0,"y":10.0,"width":80.0,"height":40.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"}}},
      {"a marquee click deselects", Tool::RectMarquee, [](B& t) { t.select_rect(5, 5, 20, 20); },
       [](B& t) { t.click(B::at(150, 80)); }, {{"select.deselect", "{}"}}},
      {"single column released left of the canvas", Tool::SingleColumnMarquee, nullptr,
       [](B& t) { t.drag(B::at(30, 30), B::at(-20, 40)); },
       {{"select.rect", R"({"x":0.0,"y":0.0,"width":1.0,"height":100.0,"mode":"replace","line":"column","antiAlias":false,"feather":0.0})"}}},
      {"single row", Tool::SingleRowMarquee, nullptr, [](B& t) { t.click(B::at(30, 42.5)); },
       {{"select.rect", R"({"x":0.0,"y":42.0,"width":200.0,"height":1.0,"mode":"replace","line":"row","antiAlias":false,"feather":0.0})"}}},
      {"lasso", Tool::Lasso, nullptr,
       [](B& t) {
         t.press(B::at(10, 10));
         t.move({B::at(30, 10), B::at(30, 30)});
         t.release(B::at(10, 30));
       },
       {{"select.lasso", R"({"points":[[10.0,10.0],[30.0,10.0],[30.0,30.0],[10.0,30.0]],"mode":"replace","antiAlias":true,"feather":0.0})"}}},
      {"lasso with two points deselects", Tool::Lasso, [](B& t) { t.select_rect(100, 50, 20, 20); },
       [](B& t) {
         t.press(B::at(10, 10));
         t.release(B::at(30, 10));
       },
       {{"select.deselect", "{}"}}},
      {"classic gradient", Tool::Gradient, [](B& t) { t.app->ui.tool_options.gradient_classic = true; },
       [](B& t) { t.drag(B::at(10, 20), B::at(110, 60)); },
       {{"paint.gradient", R"({"from":[10.0,20.0],"to":[110.0,60.0],"style":"linear","reverse":false,"dither":true,"opacity":100.0,"mode":"Normal","target":"pixels"})"}}},
      {"gradient without the classic option makes a Gradient Fill layer", Tool::Gradient, nullptr,
       [](B& t) { t.drag(B::at(10, 20), B::at(110, 60)); },
       {{"gradient.fill.create",
         R"({"from":[10.0,20.0],"to":[110.0,60.0],"style":"linear","reverse":false,"dither":true,"opacity":100.0,"mode":"Normal"})"}}},
      {"gradient shorter than 2 sends nothing", Tool::Gradient, nullptr,
       [](B& t) {
         t.press(B::at(10, 10));
         t.release(B::at(11, 10.9));
       },
       {}},
      {"Alt-drag with the Move Tool picks, then duplicates in place", Tool::Move,
       [](B& t) {
         t.mods.alt = true;
         t.answers["layer.pickAt"] = json::Object{{"layer", 7}};
       },
       [](B& t) { t.drag(B::at(10, 10), B::at(40, 30)); },
       {{"layer.pickAt", R"({"x":10.0,"y":10.0,"target":"layer","mode":"replace"})"},
        {"layer.duplicate", R"({"inPlace":true})"},
        {"layer.translate", R"({"dx":30,"dy":20})"}}},
      {"a Move Tool press on nothing starts the rubber band, its release selects", Tool::Move,
       [](B& t) {
         t.mods.shift = true;
         t.answers["layer.pickAt"] = json::Array{};
       },
       [](B& t) { t.drag(B::at(50, 40), B::at(20, 60)); },
       {{"layer.pickAt", R"({"x":50.0,"y":40.0,"target":"layer","mode":"add"})"},
        {"layer.pickAt", R"({"x":50.0,"y":40.0,"list":true})"},
        {"layer.selectInRect", R"({"x":50.0,"y":40.0,"width":-30.0,"height":20.0,"target":"layer","mode":"add"})"}}},
      {"Cmd turns auto-select off", Tool::Move,
       [](B& t) {
         t.mods.ctrl = true;
         t.mods.alt = true;
       },
       [](B& t) { t.drag(B::at(10, 10), B::at(40, 30)); },
       {{"layer.duplicate", R"({"inPlace":true})"}, {"layer.translate", R"({"dx":30,"dy":20})"}}},
      {"a Move Tool drag moves the layers once, by whole pixels", Tool::Move,
       [](B& t) { t.app->ui.tool_options.move_auto_select = false; }, [&](B& t) { t.drag(a, b); },
       {{"layer.translate", R"({"dx":10,"dy":4})"}}},
      {"Shift keeps a layer move on its axis", Tool::Move,
       [](B& t) {
         t.app->ui.tool_options.move_auto_select = false;
         t.mods.shift = true;
       },
       [](B& t) {
         t.press(B::at(10, 10));
         t.move({B::at(25, 14)});
         t.move({B::at(40, 18)});
         t.release(B::at(40, 18));
       },
       {{"layer.translate", R"({"dx":30,"dy":0})"}}},
      {"a Move Tool press on a guide drags it, rounded to 3 decimals", Tool::Move,
       [](B& t) { t.guides({}, {50.0}); }, [](B& t) { t.drag(B::at(51, 20), B::at(80.1234, 40)); },
       {{"view.moveGuide", R"({"orientation":"vertical","index":0,"position":80.123})"}}},
      {"a guide dragged off the document is deleted", Tool::Move, [](B& t) { t.guides({10.0, 70.0}, {}); },
       [](B& t) { t.drag(B::at(120, 68.5), B::at(120, 130)); },
       {{"view.deleteGuide", R"({"orientation":"horizontal","index":1})"}}},
      {"Cmd with a marquee drags a guide", Tool::RectMarquee,
       [](B& t) {
         t.guides({30.0}, {});
         t.mods.ctrl = true;
       },
       [](B& t) { t.drag(B::at(100, 31), B::at(100, 60.5)); },
       {{"view.moveGuide", R"({"orientation":"horizontal","index":0,"position":60.5})"}}},
      {"locked guides are not dragged", Tool::Move,
       [](B& t) {
         t.guides({}, {50.0});
         t.app->ui.menu_facts.lock_guides = true;
         t.app->ui.tool_options.move_auto_select = false;
       },
       [](B& t) { t.drag(B::at(50, 20), B::at(60, 20)); }, {{"layer.translate", R"({"dx":10,"dy":0})"}}},
      {"a Move Tool click moves nothing", Tool::Move, [](B& t) { t.app->ui.tool_options.move_auto_select = false; },
       [](B& t) { t.click(B::at(30, 30)); }, {}},
      {"Cmd-drag outside the selection with a marquee moves the layer", Tool::RectMarquee,
       [](B& t) {
         t.select_rect(0, 0, 20, 20);
         t.mods.ctrl = t.mods.alt = true;
       },
       [](B& t) { t.drag(B::at(100, 50), B::at(120, 60)); },
       {{"layer.duplicate", R"({"inPlace":true})"}, {"layer.translate", R"({"dx":20,"dy":10})"}}},
      {"a marquee drag inside the selection moves the outline", Tool::RectMarquee,
       [](B& t) { t.select_rect(0, 0, 100, 80); },
       [](B& t) { t.drag(B::at(20, 20), B::at(30.4, 16.4)); },
       {{"select.transformSelection", R"({"dx":10,"dy":-4})"}}},
      {"an outline click deselects", Tool::Lasso, [](B& t) { t.select_rect(0, 0, 100, 80); },
       [](B& t) { t.click(B::at(20, 20)); }, {{"select.deselect", "{}"}}},
      {"a Cmd-drag inside the selection floats the pixels, moves them and drops them", Tool::Lasso,
       [](B& t) {
         t.select_rect(0, 0, 100, 80);
         t.mods.ctrl = true;
       },
       [](B& t) { t.drag(B::at(20, 20), B::at(45, 20)); },
       {{"select.float", R"({"dx":0,"dy":0,"copy":false})"}, {"select.float", R"({"dx":25,"dy":0})"},
        {"select.drop", "{}"}}},
      {"magic wand", Tool::MagicWand, nullptr, [](B& t) { t.click(B::at(12.7, 30.2)); },
       {{"select.magicWand", R"({"x":12.0,"y":30.0,"tolerance":32.0,"contiguous":true,"antiAlias":true,"sampleAllLayers":false,"mode":"replace"})"}}},
      {"magic wand with Shift and Alt intersects", Tool::MagicWand,
       [](B& t) {
         t.select_rect(0, 0, 100, 80);
         t.mods.shift = t.mods.alt = true;
       },
       [](B& t) { t.click(B::at(120, 90)); },
       {{"select.magicWand", R"({"x":120.0,"y":90.0,"tolerance":32.0,"contiguous":true,"antiAlias":true,"sampleAllLayers":false,"mode":"intersect"})"}}},
      {"paint bucket", Tool::PaintBucket, [](B& t) { t.app->ui.tool_options.bucket_fill_pattern = true; },
       [](B& t) { t.click(B::at(5, 6)); },
       {{"paint.bucket", R"({"x":5.0,"y":6.0,"tolerance":32.0,"contiguous":true,"antiAlias":true,"sampleAllLayers":false,"opacity":100.0,"contents":"pattern","target":"pixels"})"}}},
      {"red eye clamps its options", Tool::RedEye,
       [](B& t) {
         t.app->ui.tool_options.red_eye_pupil_size = 0.0f;
         t.app->ui.tool_options.red_eye_darken = 150.0f;
       },
       [](B& t) { t.click(B::at(50, 50)); },
       {{"paint.redEye", R"({"x":50.0,"y":50.0,"pupilSize":1.0,"darken":100.0,"target":"pixels"})"}}},
      {"a pencil stroke without a live stroke", Tool::Pencil, nullptr,
       [](B& t) {
         t.press(B::at(10, 10));
         t.move({B::at(12, 10), B::at(14, 11)});
         t.release(B::at(14, 11));
       },
       {{"paint.pencil", R"({"points":[[10.0,10.0,1.0],[12.0,10.0,1.0],[14.0,11.0,1.0]],"erase":false,"zoom":1.0,"target":"pixels","autoErase":false})"}}},
      {"a magic eraser click sends its options and the pixel", Tool::MagicEraser,
       [](B& t) { t.app->ui.tool_options.magic_eraser_opacity = 40.0f; },
       [](B& t) { t.click(B::at(10.7, -0.2)); },
       {{"paint.magicEraser", R"({"x":10.0,"y":-1.0,"tolerance":32.0,"antiAlias":true,"contiguous":true,"sampleAllLayers":false,"opacity":40.0})"}}},
      {"a background eraser stroke is sent whole at the release", Tool::BackgroundEraser,
       [](B& t) { t.app->ui.tool_options.bg_sampling = "once"; },
       [](B& t) {
         t.press(B::at(10, 10));
         t.move({B::at(12, 10), B::at(14, 11)});
         t.release(B::at(14, 11));
       },
       {{"paint.backgroundEraser", R"({"points":[[10.0,10.0,1.0],[12.0,10.0,1.0],[14.0,11.0,1.0]],"sampling":"once","limits":"contiguous","tolerance":50.0,"protectForegroundColor":false})"}}},
  };
  for (const GestureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    t.app->ui.tool = c.tool;
    if (c.setup) c.setup(t);
    t.frame({});
    c.gesture(t);
    // The pass that ran the command has drawn the canvas already: it asks for another at
    // once, or what the command changed would show only at the next input.
    EXPECT_EQ(t.out.repaint_after, std::optional<double>(0.0));
    t.frame({});
    ASSERT_EQ(t.sent.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(t.sent[i].id, c.expected[i].first);
      EXPECT_EQ(t.sent[i].params, compact(c.expected[i].second));
    }
    EXPECT_FALSE(t.app->canvas.tools.drag) << "the release ends the gesture";
  }
}

// Positions that are not finite become null; a crop commit follows the crop box and its
// angle rules.
// Command held swaps the tool for the Move tool except with the tools that use it
// themselves: the selection, crop, type, view, pen, shape and slice tools and the two that
// set a clone source with it (the crop tools through their modules).
TEST(CanvasTools, CommandKeepsTheToolsThatUseItThemselves) {
  Bench t;
  const std::set<Tool> keep{Tool::Move,         Tool::RectMarquee,     Tool::EllipseMarquee, Tool::Lasso,
                            Tool::PolygonLasso, Tool::MagicWand,       Tool::Crop,           Tool::PerspectiveCrop,
                            Tool::Type,         Tool::VerticalType,    Tool::HorizontalTypeMask,
                            Tool::VerticalTypeMask, Tool::Hand,        Tool::RotateView,     Tool::Zoom,
                            Tool::Slice,        Tool::SliceSelect,     Tool::Healing,        Tool::CloneStamp,
                            Tool::Pen,          Tool::FreeformPen,     Tool::CurvaturePen,   Tool::AddAnchorPoint,
                            Tool::DeleteAnchorPoint, Tool::ConvertPoint, Tool::PathSelection, Tool::DirectSelection,
                            Tool::Rectangle,    Tool::EllipseShape,    Tool::Triangle,       Tool::Polygon,
                            Tool::Line,         Tool::CustomShape};
  for (const Tool tool : all_tools()) EXPECT_EQ(cmd_keeps_tool(*t.app, tool), keep.contains(tool)) << name_of(tool);
}

// The traits the canvas asks of the tools' modules instead of naming the tools: each tool
// has the traits of these lists and no other.
TEST(CanvasTools, EachToolHasTheTraitsItsModuleGivesIt) {
  Bench t;
  using namespace ui_tools;
  const std::set<Tool> strokes{Tool::Brush,       Tool::Pencil,       Tool::MixerBrush,   Tool::ColorReplacement,
                               Tool::Eraser,      Tool::BackgroundEraser, Tool::Remove,   Tool::SpotHealing,
                               Tool::Healing,     Tool::CloneStamp,   Tool::PatternStamp, Tool::HistoryBrush,
                               Tool::Blur,        Tool::Sharpen,      Tool::Smudge,       Tool::Dodge,
                               Tool::Burn,        Tool::Sponge};
  std::set<Tool> freehand{Tool::Lasso, Tool::MagneticLasso, Tool::Patch, Tool::ContentAwareMove,
                          Tool::QuickSelection, Tool::FreeformPen};
  freehand.insert(strokes.begin(), strokes.end());
  const std::set<Tool> command_moves{Tool::RectMarquee, Tool::EllipseMarquee, Tool::Lasso, Tool::PolygonLasso,
                                     Tool::MagicWand};
  const std::set<Tool> point_snaps{Tool::RectMarquee,  Tool::EllipseMarquee, Tool::SingleRowMarquee,
                                   Tool::SingleColumnMarquee, Tool::Type, Tool::VerticalType,
                                   Tool::HorizontalTypeMask, Tool::VerticalTypeMask, Tool::ObjectSelection,
                                   Tool::Pen,          Tool::CurvaturePen,  Tool::Rectangle, Tool::EllipseShape,
                                   Tool::Triangle,     Tool::Polygon,       Tool::Line,      Tool::Crop};
  const std::set<Tool> pixel_grid{Tool::Pen,     Tool::CurvaturePen, Tool::Rectangle, Tool::EllipseShape,
                                  Tool::Triangle, Tool::Polygon,     Tool::Line};
  // The tools whose drag a hidden layer refuses, by the command it would run.
  std::set<Tool> paints{Tool::MagicEraser, Tool::PaintBucket};
  paints.insert(strokes.begin(), strokes.end());
  for (const Tool tool : all_tools()) {
    EXPECT_EQ(is_stroke_tool(tool), strokes.contains(tool)) << name_of(tool);
    EXPECT_EQ(is_freehand_tool(tool), freehand.contains(tool)) << name_of(tool);
    EXPECT_EQ(traits(tool).command_moves_layer, command_moves.contains(tool)) << name_of(tool);
    EXPECT_EQ(traits(tool).drag_selection,
              tool == Tool::RectMarquee || tool == Tool::EllipseMarquee || tool == Tool::Lasso) << name_of(tool);
    EXPECT_EQ(traits(tool).click_selection, tool == Tool::PolygonLasso || tool == Tool::MagicWand)
        << name_of(tool);
    EXPECT_EQ(traits(tool).point_snap,
              point_snaps.contains(tool)) << name_of(tool);
    EXPECT_EQ(traits(tool).pixel_grid, pixel_grid.contains(tool)) << name_of(tool);
    EXPECT_EQ(traits(tool).moves_layers, tool == Tool::Move) << name_of(tool);
    EXPECT_EQ(traits(tool).samples_color, tool == Tool::Eyedropper) << name_of(tool);
    EXPECT_EQ(traits(tool).badge_at_pointer, tool == Tool::QuickSelection) << name_of(tool);
    const ToolModule* owner = module_of(tool);
    const std::string_view command =
        owner != nullptr && owner->layer_command != nullptr ? owner->layer_command(*t.app, tool) : "";
    const std::string_view want = paints.contains(tool) ? "paint.stroke" : tool == Tool::Move ? "layer.translate" : "";
    EXPECT_EQ(command, want) << name_of(tool);
    EXPECT_EQ(moves_selected_pixels(*t.app, tool), false) << name_of(tool) << ": nothing is selected";
  }
  // The classic gradient paints the layer too.
  t.app->ui.tool_options.gradient_classic = true;
  EXPECT_EQ(module_of(Tool::Gradient)->layer_command(*t.app, Tool::Gradient), "paint.stroke");
}

// The tools whose gestures are their module's own: the canvas hands a press of the current
// tool to its module's pointer hook, which takes it; every other tool's plain press the hook
// leaves to the canvas (a stroke, a selection, a move, a click's command). A module that
// declares no pointer hook for one of these fails here rather than in the user's hands, where
// the press would fall to a stroke that ends saying the tool is not built.
TEST(CanvasTools, TheToolsWithGesturesOfTheirOwnTakeThemInTheirModulesPointerHook) {
  const std::set<Tool> own{Tool::Lasso,        Tool::MagneticLasso,   Tool::Crop,         Tool::PerspectiveCrop,
                           Tool::Frame,        Tool::Artboard,        Tool::Slice,        Tool::SliceSelect,
                           Tool::Eyedropper,   Tool::ColorSampler,    Tool::Ruler,        Tool::Note,
                           Tool::Count,        Tool::Gradient,        Tool::Pen,          Tool::CurvaturePen,
                           Tool::AddAnchorPoint, Tool::DeleteAnchorPoint, Tool::ConvertPoint, Tool::DirectSelection};
  std::set<Tool> taken;
  for (const Tool tool : all_tools()) {
    Bench t;
    t.app->ui.tool = tool;
    const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
    ASSERT_NE(owner, nullptr) << name_of(tool);
    if (owner->pointer == nullptr) continue;
    if (owner->pointer(*t.app, {ToolEvent::Kind::Press, 60.0, 40.0, 1.0f}, {})) taken.insert(tool);
    (void)owner->pointer(*t.app, {ToolEvent::Kind::Release, 60.0, 40.0, 1.0f}, {});
  }
  for (const Tool tool : all_tools())
    EXPECT_EQ(taken.contains(tool), own.contains(tool)) << name_of(tool);
}

TEST(CanvasTools, NonFiniteNumbersAndCropCommits) {
  Bench t;
  t.app->ui.tool = Tool::MagicWand;
  tool_event(*t.app, {ToolEvent::Kind::Press, std::nan(""), 3.5, 1.0f}, {});
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].params,
            compact(R"({"x":null,"y":3.0,"tolerance":32.0,"contiguous":true,"antiAlias":true,"sampleAllLayers":false,"mode":"replace"})"));
  struct CropCase {
    std::array<double, 4> box;
    double angle;
    bool auto_box;
    const char* expected;  // null: nothing sent
  };
  const CropCase crops[] = {
      {{10.4, 20.5, 60.6, 70.0}, 190.0, false,
       R"({"x":10,"y":21,"width":50,"height":50,"deleteCroppedPixels":true,"angle":-170.0})"},
      {{0.0, 0.0, 200.0, 100.0}, 0.0, true, nullptr},
      {{0.0, 0.0, 200.0, 100.0}, 360.0, false, R"({"x":0,"y":0,"width":200,"height":100,"deleteCroppedPixels":true})"},
      {{5.0, 5.0, 5.0, 9.0}, -180.0, false, R"({"x":5,"y":5,"width":1,"height":4,"deleteCroppedPixels":true,"angle":180.0})"},
      {{5.0, 5.0, 9.0, 9.0}, std::nan(""), false, R"({"x":5,"y":5,"width":4,"height":4,"deleteCroppedPixels":true})"},
  };
  for (const CropCase& c : crops) {
    t.sent.clear();
    crop_ui::state_of(t.app->canvas.tools).box = c.box;
    crop_ui::state_of(t.app->canvas.tools).angle = c.angle;
    crop_ui::state_of(t.app->canvas.tools).auto_box = c.auto_box;
    t.app->ui.views[0].fit_pending = false;
    commit_crop(*t.app);
    EXPECT_FALSE(crop_ui::state_of(t.app->canvas.tools).box) << "the box is consumed";
    if (c.expected == nullptr) {
      EXPECT_TRUE(t.sent.empty());
      continue;
    }
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].id, "image.crop");
    EXPECT_EQ(t.sent[0].params, compact(c.expected));
    EXPECT_TRUE(t.app->ui.views[0].fit_pending);
  }
}

// The marquee's command reaches the real engine and selects the pixels it names.
TEST(CanvasTools, AMarqueeDragSelectsThroughTheEngine) {
  Bench t;
  t.pass_through = true;
  t.app->ui.tool = Tool::RectMarquee;
  t.drag(Bench::at(10.2, 10.7), Bench::at(20.6, 15.1));
  const Document& d = *t.app->session->docs[0].doc;
  ASSERT_TRUE(d.selection);
  EXPECT_EQ(d.selection->content_bounds(), (Rect{10, 10, 21, 16}));
}

// A Move Tool drag over several frames reaches the engine as one "layer.translate": the
// layer's pixels land at the rounded offset and the history grows by one step. A locked
// layer refuses the press; the drag's first movement explains why, a plain click does not.
TEST(CanvasTools, AMoveToolDragMovesTheLayerOnceAndTheLockRefusesIt) {
  struct LockCase {
    const char* name;
    Locks locks;
    bool selection;
    bool moves;
  };
  const LockCase cases[] = {
      {"unlocked", {}, false, true},
      {"pixels locked still moves", {false, true, false, false, false}, false, true},
      {"position locked", {false, false, true, false, false}, false, false},
      {"all locked over a selection", {false, false, false, false, true}, true, false},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    t.pass_through = true;
    DocState& st = t.app->session->docs[0];
    {
      Document d = *st.doc;
      const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
      Layer l = Layer::raster("L", rgba8);
      l.content.get<LayerContent::Raster>().fill_rect(Rect{10, 10, 30, 30}, from_rgba(rgba8, {1.0f, 0.0f, 0.0f, 1.0f}));
      l.locks = c.locks;
      const LayerId id = l.id;
      d.layers.push_back(std::move(l));
      st = DocState::create(std::move(d), std::nullopt);
      st.active_layer = id;
      st.selected = {id};
    }
    if (c.selection) t.select_rect(0, 0, 100, 80);
    t.app->ui.tool = Tool::Move;
    t.app->ui.tool_options.move_auto_select = false;
    const std::size_t undo_before = t.app->session->docs[0].history.undo_.size();
    t.press(Bench::at(20, 20));
    t.move({Bench::at(30, 18)});
    t.move({Bench::at(45.4, 14.6)});
    t.release(Bench::at(45.4, 14.6));
    t.frame({});
    const DocState& after = t.app->session->docs[0];
    const Surface* s = after.doc->layers.back().surface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->content_bounds(), c.moves ? (Rect{35, 5, 55, 25}) : (Rect{10, 10, 30, 30}));
    EXPECT_EQ(after.history.undo_.size(), undo_before + (c.moves ? 1u : 0u));
    const std::size_t translates = std::count_if(t.sent.begin(), t.sent.end(),
                                                 [](const Recorded& r) { return r.id == "layer.translate"; });
    EXPECT_EQ(translates, c.moves ? 1u : 0u);
    ASSERT_EQ(t.app->ui.dialogs.size(), c.moves ? 0u : 1u);
    if (!c.moves) {
      EXPECT_EQ(t.app->ui.dialogs[0].fields.at("message"),
                json::Value("Could not use the move tool because the layer is locked."));
      t.app->ui.dialogs.clear();
      t.click(Bench::at(20, 20));
      EXPECT_TRUE(t.app->ui.dialogs.empty()) << "a click on a locked layer explains nothing";
    }
  }
}

// The Shift constraint of Move Tool drags: 90° steps with a 53° hysteresis for layers,
// 45° steps with 30.5° for pixels.
TEST(CanvasTools, MoveToolShiftConstraintKeepsItsAxisWithinTheHysteresis) {
  using D = std::array<double, 2>;
  auto at_deg = [](double deg, double len) {
    const double r = deg * std::numbers::pi / 180.0;
    return D{len * std::cos(r), len * std::sin(r)};
  };
  struct Row {
    const char* name;
    D delta;
    std::optional<D> last;
    bool pixels;
    D expected;
  };
  const Row rows[] = {
      {"a small angle snaps to the x axis", {30, 4}, std::nullopt, false, {30, 0}},
      {"60° alone snaps to the y axis", at_deg(60, 10), std::nullopt, false, {0, 10 * std::sin(std::numbers::pi / 3)}},
      {"52° after the x axis keeps it", at_deg(52, 10), D{5, 0}, false, {10 * std::cos(52 * std::numbers::pi / 180), 0}},
      {"54° after the x axis leaves it", at_deg(54, 10), D{5, 0}, false, {0, 10 * std::sin(54 * std::numbers::pi / 180)}},
      {"pixels snap to 45°", at_deg(40, 10), std::nullopt, true,
       {10 * std::cos(5 * std::numbers::pi / 180) * std::cos(std::numbers::pi / 4),
        10 * std::cos(5 * std::numbers::pi / 180) * std::sin(std::numbers::pi / 4)}},
      {"pixels at 30° after 0° keep 0°", at_deg(30, 10), D{3, 0}, true, {10 * std::cos(std::numbers::pi / 6), 0}},
      {"turning back leaves the kept axis", {-1, 20}, D{0, -4}, false, {0, 20}},
      {"zero stays zero", {0, 0}, D{1, 0}, false, {0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const D got = move_mods::constrain(r.delta, r.last, r.pixels);
    EXPECT_NEAR(got[0], r.expected[0], 1e-9);
    EXPECT_NEAR(got[1], r.expected[1], 1e-9);
  }
}

// Without a layer to float from (the bench's document has none, so "select.float" is
// disabled) a Move Tool press never moves pixels; the float itself goes out as the
// command road sends it, a failure shown as an error.
TEST(CanvasTools, FloatingSelectedPixelsThroughTheCommandRoad) {
  Bench t;
  t.select_rect(0, 0, 50, 50);
  EXPECT_FALSE(move_ui::moves_selected_pixels_with(*t.app, Tool::Move));
  EXPECT_FALSE(move_ui::moves_selected_pixels_with(*t.app, Tool::Brush));
  EXPECT_TRUE(move_ui::float_selected(*t.app, true, 3.0, std::nan("")));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "select.float");
  EXPECT_EQ(t.sent[0].params, compact(R"({"dx":3.0,"dy":null,"copy":true})"));
  EXPECT_FALSE(move_ui::floating_offset(*t.app)) << "no live floating piece";
  t.pass_through = true;
  EXPECT_FALSE(move_ui::float_selected(*t.app, false, 0.0, 0.0));
  EXPECT_TRUE(t.app->ui.status_is_error);
  EXPECT_NE(t.app->ui.status.find("select.float"), std::string::npos) << t.app->ui.status;
}

// The selection-mode badge: the tool, the modifiers and the options bar's mode decide it;
// the glyphs are "+", "−" and "×".
TEST(CanvasTools, SelectionModeBadges) {
  using tool_feedback::Badge;
  struct Row {
    const char* name;
    Tool tool;
    Mods m;
    std::uint8_t default_mode;
    bool selection;
    std::optional<Badge> expected;
  };
  const Mods none{}, shift{false, false, true, false, false}, alt{true, false, false, false, false},
      shift_alt{true, false, true, false, false}, cmd{false, true, false, false, true};
  const Row rows[] = {
      {"replace shows nothing", Tool::RectMarquee, none, 0, false, std::nullopt},
      {"the options bar's add", Tool::EllipseMarquee, none, 1, false, Badge::Add},
      {"Shift adds", Tool::MagicWand, shift, 0, false, Badge::Add},
      {"Alt subtracts", Tool::RectMarquee, alt, 0, false, Badge::Subtract},
      {"Shift+Alt intersects", Tool::RectMarquee, shift_alt, 3, false, Badge::Intersect},
      {"Cmd shows nothing", Tool::RectMarquee, cmd, 1, false, std::nullopt},
      {"Lasso Alt without a selection", Tool::Lasso, alt, 0, false, std::nullopt},
      {"Lasso Alt with a selection", Tool::Lasso, alt, 0, true, Badge::Subtract},
      {"Quick Selection adds", Tool::QuickSelection, none, 0, false, Badge::Add},
      {"Object Selection plain", Tool::ObjectSelection, none, 1, false, std::nullopt},
      {"Delete Anchor Point", Tool::DeleteAnchorPoint, none, 0, false, Badge::Subtract},
      {"Add Anchor Point with Alt", Tool::AddAnchorPoint, alt, 0, false, Badge::Subtract},
      {"the Brush has none", Tool::Brush, shift, 1, false, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bench t;
    t.app->ui.selection_mode = r.default_mode;
    if (r.selection) t.select_rect(0, 0, 10, 10);
    EXPECT_EQ(tool_feedback::badge(*t.app, r.tool, r.m), r.expected);
  }
  const auto plus = tool_feedback::badge_glyph(Badge::Add, 10, 20, 3.5f);
  ASSERT_EQ(plus.size(), 2u);
  EXPECT_EQ(plus[0][0].x, 6.5f);
  EXPECT_EQ(plus[1][1].y, 23.5f);
  EXPECT_EQ(tool_feedback::badge_glyph(Badge::Subtract, 0, 0, 3.5f).size(), 1u);
  const auto cross = tool_feedback::badge_glyph(Badge::Intersect, 0, 0, 5.0f);
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_EQ(cross[0][0].x, -4.0f);
  EXPECT_EQ(cross[1][1].y, -4.0f);
}

// ---- Freehand drags and live strokes -----------------------------------------------------

struct FakeStroke final : EngineStroke {
  std::vector<std::size_t>* batches;
  bool* committed;
  std::shared_ptr<const Document> doc;
  explicit FakeStroke(std::vector<std::size_t>* b, bool* c, std::shared_ptr<const Document> d)
      : batches(b), committed(c), doc(std::move(d)) {}
  std::expected<Rect, std::string> push(std::span<const StrokePoint> pts) override {
    batches->push_back(pts.size());
    return Rect{0, 0, 4, 4};
  }
  Rect drawn() const override { return Rect{0, 0, 2, 2}; }
  std::uint64_t seed() const override { return 77; }
  bool into_commit(Session&) override { return *committed = true; }
  std::shared_ptr<const Document> document() const override { return doc; }
};

// The stylus feed's rules, and how a frame's events share the samples that came with
// them.
TEST(StylusFeed, SamplesAreNormalisedQueuedAndShared) {
  stylus::StylusFeed feed;
  EXPECT_EQ(feed.current(), std::nullopt);
  feed.set(tablet::Sample{std::nanf(""), 100, -100, 370, true});
  EXPECT_EQ(feed.current(), (tablet::Sample{1, 90, -90, 10, true}));
  feed.set(std::nullopt);
  EXPECT_EQ(feed.current(), std::nullopt) << "no pen data is current";
  EXPECT_EQ(feed.take_pending().size(), 1u) << "the queue keeps the sample";
  EXPECT_TRUE(feed.take_pending().empty());
  for (int i = 0; i < 1030; ++i) feed.set(tablet::Sample{float(i) / 2000.0f, 0, 0, 0, false});
  const std::vector<tablet::Sample> kept = feed.take_pending();
  ASSERT_EQ(kept.size(), stylus::StylusFeed::kMaxPending);
  EXPECT_EQ(kept.front().pressure, 6.0f / 2000.0f) << "the oldest six were dropped";
  EXPECT_EQ(kept.back().pressure, 1029.0f / 2000.0f);

  const auto with = [](std::vector<float> ps) {
    std::vector<tablet::Sample> out;
    for (float p : ps) out.push_back({p, 0, 0, 0, false});
    return out;
  };
  const std::optional<tablet::Sample> half = tablet::Sample{0.5f, 0, 0, 0, false};
  struct Case {
    std::size_t n;
    std::vector<float> samples;
    std::optional<tablet::Sample> current;
    std::vector<float> want;
  };
  const Case cases[] = {
      {3, {0.1f, 0.2f, 0.3f}, half, {0.1f, 0.2f, 0.3f}},  // one each
      {2, {0.1f, 0.2f, 0.3f, 0.4f}, half, {0.2f, 0.4f}},  // more samples: the last one of each share
      {4, {0.1f, 0.2f}, half, {0.1f, 0.1f, 0.1f, 0.2f}},  // fewer: the last event takes the last
      {2, {}, half, {0.5f, 0.5f}},                         // none this frame: the current one
      {2, {}, std::nullopt, {1.0f, 1.0f}},                 // a mouse
      {0, {0.3f}, half, {}},
      // The pen hovering before its press and after its release: those samples are passed over.
      {1, {0.0f, 0.0f, 0.25f}, half, {0.25f}},
      {2, {0.4f, 0.6f, 0.0f, 0.0f}, half, {0.4f, 0.6f}},
      {1, {0.0f, 0.0f}, half, {0.0f}},  // only hovering: its pressure
  };
  for (const Case& c : cases) EXPECT_EQ(stylus::pressures_for(c.n, with(c.samples), c.current), c.want) << c.n;
}

// The pen as the canvas reads it: the frame's samples, the pressure a pointer event takes
// (through the curve, none with pressure off, the last pressing sample of a lifted pen),
// the pen values the stroke's points are widened with, and the eraser end.
TEST(Stylus, FrameSamplesPressureCurveAndStrokePoints) {
  auto feed = std::make_shared<stylus::StylusFeed>();
  stylus::Stylus pen(feed);
  const auto set = [&](float p, float tx = 0, float ty = 0, float r = 0) { feed->set(tablet::Sample{p, tx, ty, r, false}); };
  // Stored sanitised: pressure 1.5 is 1, tilt (-120, NaN) is (-90, 0), rotation -30 is 330 and 360 is 0.
  set(1.5f, -120.0f, std::nanf(""), -30.0f);
  EXPECT_EQ(feed->current(), (tablet::Sample{1.0f, -90.0f, 0.0f, 330.0f, false}));
  set(0.5f, 0, 0, 360.0f);
  EXPECT_EQ(feed->current()->rotation, 0.0f);
  // A frame keeps only the samples that press when any does, else all of them.
  (void)feed->take_pending();
  for (float p : {0.0f, 0.4f, 0.0f}) set(p);
  pen.update({});
  ASSERT_EQ(pen.frame_samples.size(), 1u);
  EXPECT_EQ(pen.frame_samples[0].pressure, 0.4f);
  for (float p : {0.0f, 0.0f}) set(p);
  pen.update({});
  EXPECT_EQ(pen.frame_samples.size(), 2u);
  EXPECT_EQ(pen.previous_last->pressure, 0.4f) << "the last sample of the frame before";
  // The pen lifted within the frame after pressing at 0.6: the event takes 0.6.
  set(0.6f);
  set(0.0f);
  pen.update({});
  EXPECT_EQ(pen.sample()->pressure, 0.6f);
  // Pressure switched off: no sample even while the pen is down.
  pen.use_tablet_pressure = false;
  EXPECT_EQ(pen.sample(), std::nullopt);
  pen.use_tablet_pressure = true;
  // The identity curve is no curve; another maps every pressure through PressureCurve.
  const std::vector<prefs::PressurePoint> identity{{0, 0}, {1, 1}}, soft{{0, 0}, {0.3f, 0.6f}, {1, 1}};
  pen.set_pressure_curve(identity);
  EXPECT_FALSE(pen.curve.has_value());
  pen.set_pressure_curve(soft);
  ASSERT_TRUE(pen.curve.has_value());
  const float* built = pen.curve->inputs.data();
  pen.set_pressure_curve(soft);
  EXPECT_EQ(pen.curve->inputs.data(), built) << "the same points again: the curve is kept, not rebuilt";
  EXPECT_EQ(*pen.curve, prefs::PressureCurve::create(soft)) << "the same points do not rebuild the curve";
  pen.interpolated = tablet::Sample{0.3f, 10, -5, 45, false};
  EXPECT_FLOAT_EQ(pen.sample()->pressure, prefs::PressureCurve::create(soft).eval(0.3f));
  EXPECT_FLOAT_EQ(pen.sample()->pressure, 0.6f);
  pen.set_pressure_curve(identity);

  // A mouse stroke (no pen data): three values a point, even with times that differ.
  stylus::Stylus mouse(std::make_shared<stylus::StylusFeed>());
  mouse.now_ms = 5.0;
  mouse.begin_stroke();
  mouse.record_point();
  const std::vector<std::array<double, 3>> two{{1, 2, 1}, {3, 4, 1}};
  const std::vector<std::vector<double>> t3{{1, 2, 1}, {3, 4, 1}};
  EXPECT_EQ(mouse.stroke_points(two), t3);
  mouse.now_ms = 21.0;
  mouse.begin_stroke();
  mouse.now_ms = 37.5;
  mouse.record_point();
  EXPECT_EQ(mouse.stroke_points(two), t3) << "a mouse's points keep three values, whatever their times";
  // A pen whose points came at different times: the pose and the time from the first.
  stylus::Stylus timed(std::make_shared<stylus::StylusFeed>());
  timed.interpolated = tablet::Sample{0.5f, 0, 0, 0, false};
  timed.now_ms = 21.0;
  timed.begin_stroke();
  timed.now_ms = 37.5;
  timed.record_point();
  const std::vector<std::vector<double>> t7{{1, 2, 1, 0, 0, 0, 0}, {3, 4, 1, 0, 0, 0, 16.5}};
  EXPECT_EQ(timed.stroke_points(two), t7);
  // A tilted pen: six values a point; a point past the recorded ones takes the last pose.
  pen.interpolated = tablet::Sample{0.5f, 30, -20, 90, false};
  pen.now_ms = 100.0;
  pen.begin_stroke();
  const std::vector<std::array<double, 3>> three{{1, 2, 0.5}, {3, 4, 0.5}, {5, 6, 0.5}};
  const std::vector<std::vector<double>> t6{{1, 2, 0.5, 30, -20, 90}, {3, 4, 0.5, 30, -20, 90}, {5, 6, 0.5, 30, -20, 90}};
  EXPECT_EQ(pen.stroke_points(three), t6);
  EXPECT_EQ(pen.stroke_points(std::vector<std::array<double, 3>>{}).size(), 0u);
}

TEST(Stylus, TheEraserEndSwitchesToTheEraserAndBack) {
  auto feed = std::make_shared<stylus::StylusFeed>();
  stylus::Stylus pen(feed);
  Tool tool = Tool::Brush;
  const auto end = [&](bool eraser) { feed->set(tablet::Sample{0.5f, 0, 0, 0, eraser}); };
  EXPECT_FALSE(pen.sync_eraser_tool(tool, false)) << "no pen data";
  end(false);
  EXPECT_FALSE(pen.sync_eraser_tool(tool, false)) << "the tip, as assumed";
  end(true);
  EXPECT_FALSE(pen.sync_eraser_tool(tool, true)) << "a gesture in progress waits";
  EXPECT_EQ(tool, Tool::Brush);
  EXPECT_TRUE(pen.sync_eraser_tool(tool, false));
  EXPECT_EQ(tool, Tool::Eraser);
  EXPECT_FALSE(pen.sync_eraser_tool(tool, false)) << "once per turn";
  end(false);
  EXPECT_TRUE(pen.sync_eraser_tool(tool, false));
  EXPECT_EQ(tool, Tool::Brush);
  // The Pencil chosen while erasing stays when the pen turns back.
  end(true);
  EXPECT_TRUE(pen.sync_eraser_tool(tool, false));
  tool = Tool::Pencil;
  end(false);
  EXPECT_FALSE(pen.sync_eraser_tool(tool, false));
  EXPECT_EQ(tool, Tool::Pencil);
  // The Eraser already current: turning back keeps it.
  tool = Tool::Eraser;
  end(true);
  EXPECT_FALSE(pen.sync_eraser_tool(tool, false));
  end(false);
  EXPECT_FALSE(pen.sync_eraser_tool(tool, false));
  EXPECT_EQ(tool, Tool::Eraser);
}

// A brush drawn with a tilted pen through a pressure curve: every point carries the
// curve-mapped pressure and the pen's tilt and rotation; with tablet pressure off in the
// preferences the stroke is drawn at full pressure.
TEST(CanvasTools, APenStrokeCarriesTheCurvedPressureAndTheTilt) {
  Bench t;
  t.answer = json::Object{};
  t.app->ui.tool = Tool::Brush;
  stylus::Stylus& pen = *t.app->canvas.pen;
  const std::vector<prefs::PressurePoint> hard{{0, 0}, {0.6f, 0.3f}, {1, 1}};
  pen.set_pressure_curve(hard);
  const prefs::PressureCurve curve = prefs::PressureCurve::create(hard);
  stylus::StylusFeed& feed = *t.app->canvas.stylus;
  const auto pen_at = [&](float p) { feed.set(tablet::Sample{p, 30, -20, 90, false}); };
  pen_at(0.4f);
  pen.update({});
  t.press(Bench::at(10, 10));
  pen_at(0.8f);
  pen.update({});
  t.move({Bench::at(14, 10)});
  t.release(Bench::at(14, 10));
  ASSERT_EQ(t.sent.size(), 1u);
  const json::Value sent = *json::parse(t.sent[0].params);
  const json::Array& points = *sent.find("points")->if_array();
  ASSERT_EQ(points.size(), 2u);
  const float want[] = {curve.eval(0.4f), curve.eval(0.8f)};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const json::Array& p = *points[i].if_array();
    ASSERT_EQ(p.size(), 7u) << "x, y, pressure, tilt x, tilt y, rotation, time";
    EXPECT_NEAR(p[6].if_number()->as_f64(), i == 0 ? 0.0 : 1000.0 / 60.0, 1e-6) << "a frame apart";
    EXPECT_EQ(p[2], json::Value(double(want[i])));
    EXPECT_EQ(p[3], json::Value(30.0));
    EXPECT_EQ(p[4], json::Value(-20.0));
    EXPECT_EQ(p[5], json::Value(90.0));
  }
  pen.use_tablet_pressure = false;
  t.sent.clear();
  t.drag(Bench::at(20, 20), Bench::at(30, 20));
  ASSERT_EQ(t.sent.size(), 1u);
  for (const json::Value& point : *json::parse(t.sent[0].params)->find("points")->if_array())
    EXPECT_EQ((*point.if_array())[2], json::Value(1.0));
}

// A brush drawn with the pen: each press and drag point carries the pressure of the pen
// sample that came with it (the frame's samples as the logic pass takes them); with the
// pen gone, the mouse draws at full pressure.
TEST(CanvasTools, ABrushDrawnWithThePenCarriesItsPressure) {
  Bench t;
  t.answer = json::Object{};
  t.app->ui.tool = Tool::Brush;
  stylus::StylusFeed& feed = *t.app->canvas.stylus;
  const auto frame_samples = [&] { t.app->canvas.pen->update({}); };
  const auto pen = [&](float p) { feed.set(tablet::Sample{p, 0, 0, 0, false}); };
  pen(0);  // proximity
  pen(0.25f);
  frame_samples();
  t.press(Bench::at(10, 10));
  pen(0.5f);
  pen(0.75f);
  frame_samples();
  t.move({Bench::at(12, 10), Bench::at(14, 10)});
  pen(1.5f);  // limited to 1
  frame_samples();
  t.move({Bench::at(16, 10)});
  pen(0);  // lifted and hovering, in the release's frame
  frame_samples();
  t.release(Bench::at(16, 10));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "paint.stroke");
  // Each point: x, y and the pressure, then the pen's pose (none here) and the time from
  // the first point, one frame (1/60 s) after another.
  const json::Value stroke = *json::parse(t.sent[0].params);
  const double want[][3] = {{10, 10, 0.25}, {12, 10, 0.5}, {14, 10, 0.75}, {16, 10, 1.0}};
  const double frame_ms[] = {0, 1000.0 / 60.0, 1000.0 / 60.0, 2000.0 / 60.0};
  const json::Array& drawn = *stroke.find("points")->if_array();
  ASSERT_EQ(drawn.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Array& q = *drawn[i].if_array();
    ASSERT_EQ(q.size(), 7u) << i;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(q[k], json::Value(want[i][k])) << i << " " << k;
    for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(q[k], json::Value(0.0)) << i << " " << k;
    EXPECT_NEAR(q[6].if_number()->as_f64(), frame_ms[i], 1e-6) << i;
  }
  EXPECT_EQ(json::write_compact(*stroke.find("erase")) + json::write_compact(*stroke.find("zoom")) +
                json::write_compact(*stroke.find("target")),
            R"(false1.0"pixels")");
  // The pen left (a mouse moved): the next stroke is the mouse's.
  feed.set(std::nullopt);
  frame_samples();
  t.sent.clear();
  t.drag(Bench::at(20, 20), Bench::at(30, 20));
  ASSERT_EQ(t.sent.size(), 1u);
  const json::Value sent = *json::parse(t.sent[0].params);
  for (const json::Value& point : *sent.find("points")->if_array()) EXPECT_EQ((*point.if_array())[2], json::Value(1.0));
}

// With Alt held, the secondary button's drag over the canvas resizes the brush (one
// gesture, one coalesce key) instead of opening the tool's menu; without Alt it opens the
// menu as before.
TEST(CanvasTools, AnAltSecondaryDragResizesTheBrushInsteadOfOpeningTheMenu) {
  Bench t;
  t.answer = json::Object{};
  t.app->ui.tool = Tool::Brush;
  t.mods.alt = true;
  const ui::Vec2 a = Bench::at(50, 50), b = Bench::at(65, 50);
  t.frame({PointerMoved{a}, PointerButtonEv{a, ui::PointerButton::Secondary, true, t.mods}});
  ASSERT_TRUE(t.app->canvas.tools.brush_resize.has_value());
  EXPECT_TRUE(t.app->canvas.tools.brush_resize->secondary);
  EXPECT_FALSE(t.app->canvas.popups.menu.has_value());
  t.move({Bench::at(58, 50), b});
  t.frame({PointerButtonEv{b, ui::PointerButton::Secondary, false, t.mods}});
  EXPECT_FALSE(t.app->canvas.tools.brush_resize.has_value()) << "the release ends it";
  ASSERT_FALSE(t.sent.empty());
  for (const auto& c : t.sent) {
    EXPECT_EQ(c.id, "tools.setBrush");
    EXPECT_NE(c.params.find("\"coalesce\":\"brush-resize:"), std::string::npos) << c.params;
  }
  EXPECT_NE(t.sent.back().params.find("\"size\":50.0"), std::string::npos) << "20 + 2 x 15: " << t.sent.back().params;
  EXPECT_FALSE(t.app->canvas.popups.menu.has_value());
  // Without Alt the secondary press opens the Brush's menu and resizes nothing.
  t.sent.clear();
  t.mods.alt = false;
  t.frame({PointerMoved{a}, PointerButtonEv{a, ui::PointerButton::Secondary, true, t.mods}});
  EXPECT_FALSE(t.app->canvas.tools.brush_resize.has_value());
  EXPECT_TRUE(t.sent.empty());
}

TEST(CanvasTools, FreehandToolsGetEveryMoveAndALiveStrokeCommitsOnce) {
  Bench t;
  std::vector<std::size_t> batches;
  bool committed = false;
  std::string begun;
  t.app->seams.begin_engine_stroke = [&](Session&, std::string_view id, const json::Value&) {
    begun = std::string(id);
    auto copy = std::make_shared<const Document>(*t.app->session->docs[0].doc);
    return std::make_unique<FakeStroke>(&batches, &committed, std::move(copy));
  };
  t.answer = json::Object{{"fromLive", true}};
  t.app->ui.tool = Tool::Brush;
  t.press(Bench::at(10, 10));
  ASSERT_TRUE(t.app->canvas.tools.drag) << "a brush press starts at once, before any drag threshold";
  EXPECT_EQ(begun, "paint.stroke");
  ASSERT_TRUE(t.app->canvas.live);
  // One frame with five pointer movements: five drag points, fed to the engine once.
  t.move({Bench::at(11, 10), Bench::at(12, 10), Bench::at(13, 10), Bench::at(14, 10), Bench::at(15, 10)});
  EXPECT_EQ(t.app->canvas.tools.drag->points.size(), 6u);
  ASSERT_EQ(batches, std::vector<std::size_t>{5});
  // The canvas shows the stroke's own document under its key, one dab rectangle newer.
  const Shown shown = display_doc(*t.app, 0);
  EXPECT_NE(shown.doc, t.app->session->docs[0].doc);
  EXPECT_EQ(shown.key, t.app->canvas.live->base_key + 2);
  ASSERT_TRUE(t.app->canvas.slots.logs.live_stroke);
  EXPECT_EQ(t.app->canvas.slots.logs.live_stroke->rects.size(), 2u);
  t.release(Bench::at(15, 10));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "paint.stroke");
  EXPECT_EQ(t.sent[0].params,
            compact(R"({"points":[[10.0,10.0,1.0],[11.0,10.0,1.0],[12.0,10.0,1.0],[13.0,10.0,1.0],[14.0,10.0,1.0],[15.0,10.0,1.0]],"erase":false,"zoom":1.0,"target":"pixels","seed":77})"));
  EXPECT_TRUE(committed);
  EXPECT_FALSE(t.app->canvas.live);
  EXPECT_EQ(display_doc(*t.app, 0).key, 0u) << "after the commit the document itself";
  EXPECT_FALSE(t.app->canvas.slots.logs.live_stroke);
  ASSERT_TRUE(t.app->canvas.slots.logs.committed_stroke) << "the command reported the live commit";
  EXPECT_EQ(t.app->canvas.slots.logs.committed_stroke->rects.size(), 2u);
  // The marquee gets one drag event per frame.
  Bench m;
  m.app->ui.tool = Tool::RectMarquee;
  m.press(Bench::at(10, 10));
  m.move({Bench::at(20, 10), Bench::at(30, 10), Bench::at(40, 10), Bench::at(50, 10), Bench::at(60, 12)});
  ASSERT_TRUE(m.app->canvas.tools.drag);
  EXPECT_EQ(m.app->canvas.tools.drag->points.size(), 2u);
}

// The Mixer Brush sends "paint.mixerBrush" at the release (it has no live stroke); Color
// Replacement begins a live stroke of "paint.colorReplacement" with its options and no target,
// and commits it with the stroke's seed.
TEST(CanvasTools, MixerBrushAndColorReplacementSendTheirOwnCommands) {
  Bench t;
  std::vector<std::size_t> batches;
  bool committed = false;
  std::vector<std::string> begun;
  t.app->seams.begin_engine_stroke = [&](Session&, std::string_view id, const json::Value&) {
    begun.emplace_back(id);
    auto copy = std::make_shared<const Document>(*t.app->session->docs[0].doc);
    return std::make_unique<FakeStroke>(&batches, &committed, std::move(copy));
  };
  t.app->ui.tool = Tool::MixerBrush;
  t.drag(Bench::at(10, 10), Bench::at(20, 10));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "paint.mixerBrush");
  EXPECT_EQ(t.sent[0].params,
            compact(R"({"points":[[10.0,10.0,1.0],[20.0,10.0,1.0]],"erase":false,"zoom":1.0,"target":"pixels"})"));
  EXPECT_TRUE(begun.empty()) << "the Mixer Brush has no live stroke";
  t.app->ui.tool = Tool::ColorReplacement;
  t.app->ui.tool_options.cr_mode = "hue";
  t.app->ui.tool_options.cr_tolerance = 45.0f;
  t.drag(Bench::at(10, 10), Bench::at(20, 10));
  ASSERT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(begun, std::vector<std::string>{"paint.colorReplacement"});
  EXPECT_TRUE(committed);
  EXPECT_EQ(t.sent[1].id, "paint.colorReplacement");
  EXPECT_EQ(t.sent[1].params,
            compact(R"({"points":[[10.0,10.0,1.0],[15.0,10.0,1.0],[20.0,10.0,1.0]],"mode":"hue","sampling":"continuous",)"
                    R"("limits":"contiguous","tolerance":45.0,"antiAlias":true,"seed":77})"));
}

// The secondary button's erasing stroke spends its flag whichever tool paints it: after one
// with the Eraser or the Brush, the next primary Brush stroke paints.
TEST(CanvasTools, TheSecondaryButtonsErasingIsSpentByItsOwnStroke) {
  for (const Tool erasing : {Tool::Eraser, Tool::Brush}) {
    Bench t;
    t.app->ui.tool = erasing;
    t.app->canvas.tools.pending_erase = true;
    t.drag(Bench::at(10, 10), Bench::at(20, 10));
    t.app->ui.tool = Tool::Brush;
    t.drag(Bench::at(10, 20), Bench::at(20, 20));
    ASSERT_EQ(t.sent.size(), 2u) << name_of(erasing);
    const json::Value first = *json::parse(t.sent[0].params);
    const json::Value second = *json::parse(t.sent[1].params);
    EXPECT_EQ(json::write_compact(*first.find("erase")), "true") << name_of(erasing);
    EXPECT_EQ(json::write_compact(*second.find("erase")), "false") << name_of(erasing);
    EXPECT_FALSE(t.app->canvas.tools.pending_erase) << name_of(erasing);
  }
}

// A Shift-press with the Brush draws a line from the last stroke end in the same document.
TEST(CanvasTools, ShiftLinesStartAtTheLastStrokeEndOfTheSameDocument) {
  Bench t;
  t.app->ui.tool = Tool::Brush;
  t.drag(Bench::at(10, 10), Bench::at(20, 10));
  t.mods.shift = true;
  t.click(Bench::at(50, 40));
  ASSERT_EQ(t.sent.size(), 2u);
  EXPECT_EQ(t.sent[1].params,
            compact(R"({"points":[[20.0,10.0,1.0],[50.0,40.0,1.0]],"erase":false,"zoom":1.0,"target":"pixels"})"));
  // Another document's stroke end starts a normal stroke.
  t.app->canvas.tools.last_stroke_end->doc += 1;
  t.click(Bench::at(60, 40));
  EXPECT_EQ(t.sent[2].params, compact(R"({"points":[[60.0,40.0,1.0]],"erase":false,"zoom":1.0,"target":"pixels"})"));
}

// ---- The wrong-document fault ---------------------------------------------------------

TEST(CanvasTools, APressInAnInactiveTiledViewOnlyActivatesIt) {
  Bench t(2);
  t.app->canvas.options.arrangement = "twoUpVertical";
  t.app->ui.tool = Tool::MagicWand;
  t.frame({});
  t.frame({});
  // The right cell (x 200..400) shows the second document.
  const ui::Vec2 p{300.0f, 150.0f};
  t.click(p);
  EXPECT_EQ(t.app->session->active, std::optional<std::size_t>(1));
  EXPECT_TRUE(t.sent.empty()) << "the activating press sends nothing to the tool";
  // The next click in the now active view reaches the tool, in its document's pixels.
  t.frame({});
  ViewXform cell;
  // The cells are held here: a range-for over a member of the returned temporary would read
  // them after they are freed.
  const auto cells = document_area::arranged_cells(*t.app, t.area);
  ASSERT_TRUE(cells.has_value());
  for (const auto& [doc, r] : *cells)
    if (doc == 1) cell.screen = {{r.min.x + 1.0f, r.min.y + 1.0f}, {r.max.x - 1.0f, r.max.y - 1.0f}};
  cell.scale = t.app->ui.views[1].zoom;
  cell.center = t.app->ui.views[1].center;
  const ui::Vec2 q{cell.screen.center().x + 13.3f, cell.screen.center().y + 7.6f};
  t.click(q);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "select.magicWand");
  const Point d = cell.to_doc({q.x, q.y});
  EXPECT_EQ(t.sent[0].params,
            json::write_compact(json::Object{{"x", std::floor(d.x)},
                                             {"y", std::floor(d.y)},
                                             {"tolerance", 32.0},
                                             {"contiguous", true},
                                             {"antiAlias", true},
                                             {"sampleAllLayers", false},
                                             {"mode", "replace"}}));
}

// ---- Hold keys ------------------------------------------------------------------------------

TEST(CanvasTools, HoldKeysGiveTheTemporaryToolAndLatchThroughADrag) {
  Bench t;
  t.app->ui.tool = Tool::Brush;
  auto held = [&](std::vector<ui::Event> ev) {
    t.frame(std::move(ev));
    return t.app->canvas.tools.temporary;
  };
  EXPECT_EQ(held({}), std::nullopt);
  EXPECT_EQ(held({KeyEv(ui::Key::Space, true, false, {})}), Temporary::Hand);
  t.mods.ctrl = true;
  EXPECT_EQ(held({}), Temporary::ZoomIn) << "Cmd+Space";
  t.mods.alt = true;
  EXPECT_EQ(held({}), Temporary::ZoomOut) << "Cmd+Alt+Space";
  t.mods.ctrl = false;
  EXPECT_EQ(held({}), Temporary::ZoomOut) << "Alt+Space";
  t.mods.alt = false;
  EXPECT_EQ(held({KeyEv(ui::Key::Space, false, false, {})}), std::nullopt);
  t.mods.ctrl = true;
  EXPECT_EQ(held({}), Temporary::Move) << "Cmd alone with the Brush";
  t.app->ui.tool = Tool::Lasso;
  EXPECT_EQ(held({}), std::nullopt) << "the Lasso keeps its tool under Cmd";
  t.mods.ctrl = false;
  // Space pressed during a brush drag: the Hand at once, latched until the release.
  t.app->ui.tool = Tool::Brush;
  t.press(Bench::at(10, 10));
  EXPECT_EQ(t.app->canvas.tools.temporary, std::nullopt);
  EXPECT_EQ(held({KeyEv(ui::Key::Space, true, false, {})}), Temporary::Hand);
  EXPECT_EQ(held({KeyEv(ui::Key::Space, false, false, {})}), Temporary::Hand) << "latched while the button is down";
  t.release(Bench::at(10, 10));
  EXPECT_EQ(held({}), std::nullopt) << "the current tool is back at once";
  EXPECT_EQ(t.app->ui.tool, Tool::Brush) << "nothing is stored in the interface state";
  // An empty override removes the Hand key.
  (void)t.app->session->edit_prefs([](prefs::Preferences& p) { p.shortcuts["tools.temporary.hand"] = ""; });
  EXPECT_EQ(held({KeyEv(ui::Key::Space, true, false, {})}), std::nullopt);
}

// Space pressed during a marquee drag repositions it instead of switching tools.
TEST(CanvasTools, SpaceDuringAMarqueeDragRepositionsIt) {
  Bench t;
  t.app->ui.tool = Tool::RectMarquee;
  t.press(Bench::at(10, 10));
  t.move({Bench::at(30, 20)});
  t.frame({KeyEv(ui::Key::Space, true, false, {})});
  EXPECT_EQ(t.app->canvas.tools.temporary, std::nullopt);
  t.move({Bench::at(40, 30)});
  t.frame({KeyEv(ui::Key::Space, false, false, {})});
  t.release(Bench::at(40, 30));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].params,
            compact(R"({"x":20.0,"y":20.0,"width":20.0,"height":10.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"));
}

// A drag whose moves and release all come within one frame (a machine short of time) ends
// where the button went up, for the tools that take one drag point a frame: a selection from
// the press to the release, a board over the same rectangle.
TEST(CanvasTools, ADragWithinOneFrameEndsWhereTheButtonWentUp) {
  const ui::Vec2 a = Bench::at(10, 10), m = Bench::at(25, 15), b = Bench::at(40, 30);
  const auto one_frame_drag = [&](Bench& t) {
    t.frame({PointerMoved{a}, PointerButtonEv{a, ui::PointerButton::Primary, true, t.mods}, PointerMoved{m},
             PointerMoved{b}, PointerButtonEv{b, ui::PointerButton::Primary, false, t.mods}});
    t.frame({});
  };
  {
    Bench t;
    t.app->ui.tool = Tool::RectMarquee;
    one_frame_drag(t);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].params,
              compact(R"({"x":10.0,"y":10.0,"width":30.0,"height":20.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"));
  }
  {
    Bench t;
    t.pass_through = true;
    t.app->ui.tool = Tool::Artboard;
    one_frame_drag(t);
    const auto boards = t.app->session->active_state()->doc->artboards();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].artboard->rect, (Rect{10, 10, 40, 30}));
  }
}

// ---- Flick ----------------------------------------------------------------------------------

TEST(CanvasTools, FlickGlideMatchesTheClosedForm) {
  std::mt19937 rng(70);
  std::uniform_real_distribution<double> dts(0.004, 0.12);
  std::uniform_real_distribution<float> speed(-3000.0f, 3000.0f);
  for (int run = 0; run < 40; ++run) {
    flick_pan::Flick f;
    double t = 0.0;
    const float vx = speed(rng), vy = speed(rng);
    for (int i = 0; i < 8; ++i) {
      const double dt = 1.0 / 60.0;
      t += dt;
      (void)flick_pan::advance(f, t, true, true, false, false, float(vx * dt), float(vy * dt));
    }
    t += 1.0 / 60.0;
    // The release frame computes the velocity, then glides its first step.
    flick_pan::Flick probe = f;
    probe.last_time = t;
    (void)flick_pan::advance(probe, t, false, true, false, false, 0.0f, 0.0f);
    const std::array<float, 2> v0 = probe.velocity;
    if (!probe.active) continue;
    f.last_time = t;
    double sx = 0.0, sy = 0.0;
    bool active = true;
    for (int i = 0; i < 10000 && active; ++i) {
      const auto s = flick_pan::advance(f, t, false, true, false, false, 0.0f, 0.0f);
      if (s.offset) {
        sx += (*s.offset)[0];
        sy += (*s.offset)[1];
      }
      active = f.active;
      t += dts(rng);
    }
    ASSERT_FALSE(f.active);
    EXPECT_NEAR(sx, flick_pan::kTau * (double(v0[0]) - f.velocity[0]), 1e-4 * std::max(1.0, std::fabs(sx)));
    EXPECT_NEAR(sy, flick_pan::kTau * (double(v0[1]) - f.velocity[1]), 1e-4 * std::max(1.0, std::fabs(sy)));
  }
}

TEST(CanvasTools, FlickEdgeCases) {
  auto release_speed = [](float per_frame, double pause) {
    flick_pan::Flick f;
    double t = 0.0;
    for (int i = 0; i < 10; ++i) (void)flick_pan::advance(f, t += 1.0 / 60.0, true, true, false, false, per_frame, 0.0f);
    t += pause;
    (void)flick_pan::advance(f, t, false, true, false, false, 0.0f, 0.0f);
    return f;
  };
  EXPECT_TRUE(release_speed(10.0f, 1.0 / 60.0).active) << "600 points per second coasts";
  EXPECT_FALSE(release_speed(10.0f, 0.1).active) << "a pause over 0.08 s leaves no samples";
  EXPECT_FALSE(release_speed(140.0f / 60.0f, 1.0 / 60.0).active) << "below 150 points per second";
  // 60 000 points per second start at 6000, then the release frame glides 1/60 s.
  EXPECT_NEAR(release_speed(1000.0f, 1.0 / 60.0).velocity[0], 6000.0 * std::exp(-1.0 / 60.0 / 0.18), 0.01);
  flick_pan::Flick f = release_speed(10.0f, 1.0 / 60.0);
  // A delayed frame advances by at most one 0.1 s step; a click stops the coast.
  const float v = f.velocity[0];
  const auto s = flick_pan::advance(f, *f.last_time + 0.5, false, true, false, false, 0.0f, 0.0f);
  ASSERT_TRUE(s.offset);
  EXPECT_NEAR((*s.offset)[0], (1.0 - std::exp(-0.1 / 0.18)) * 0.18 * v, 1e-3);
  (void)flick_pan::advance(f, *f.last_time + 0.01, false, true, true, false, 0.0f, 0.0f);
  EXPECT_FALSE(f.active);
}

// ---- Navigation -------------------------------------------------------------------------

TEST(CanvasTools, WheelZoomKeepsTheDocumentPointUnderThePointer) {
  for (const float rotation : {0.0f, 30.0f, -135.0f}) {
    Bench t;
    t.app->ui.views[0].rotation = rotation;
    t.frame({});
    const ui::Vec2 p{250.0f, 90.0f};
    const Point before = ViewXform::active(*t.app)->to_doc({p.x, p.y});
    ui::Modifiers alt;
    alt.alt = true;
    t.frame({PointerMoved{p}, MouseWheel{{0.0f, 2.0f}, alt, ui::event::WheelUnit::Line}});
    EXPECT_NEAR(t.app->ui.views[0].zoom, std::pow(1.1f, 2.0f), 1e-6);
    const auto back = ViewXform::active(*t.app)->to_screen({float(before.x), float(before.y)});
    EXPECT_NEAR(back[0], p.x, 1e-3);
    EXPECT_NEAR(back[1], p.y, 1e-3);
  }
  // The zoom limit, and a plain wheel pans (following the fingers).
  Bench t;
  t.app->ui.views[0].zoom = 120.0f;
  ui::Modifiers alt;
  alt.alt = true;
  t.frame({PointerMoved{{200.0f, 150.0f}}, MouseWheel{{0.0f, 5.0f}, alt, ui::event::WheelUnit::Line}});
  EXPECT_EQ(t.app->ui.views[0].zoom, 128.0f);
  const auto c = t.app->ui.views[0].center;
  t.frame({MouseWheel{{0.0f, 1.0f}, {}, ui::event::WheelUnit::Line}});
  EXPECT_NEAR(t.app->ui.views[0].center[1], c[1] + 40.0f / 128.0f, 1e-4);
}

TEST(CanvasTools, ZoomLadderAndTheZoomAndRotateViewTools) {
  const std::array<std::uint32_t, 2> big{4000, 3000};
  EXPECT_FLOAT_EQ(zoom_levels::step(-1, big, 1.0f), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(zoom_levels::step(-1, big, 2.0f / 3.0f), 0.5f);
  EXPECT_FLOAT_EQ(zoom_levels::step(1, big, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(zoom_levels::step(1, big, 1.0005f), 2.0f);
  EXPECT_FLOAT_EQ(zoom_levels::step(1, big, 128.0f), 128.0f);
  EXPECT_FLOAT_EQ(zoom_levels::step(-1, {10, 10}, 0.3f), 0.25f);
  EXPECT_FLOAT_EQ(zoom_levels::step(-1, {10, 10}, 0.25f), 0.2f) << "the minimum of a 10 x 10 document";
  // A Zoom Tool click with Alt steps out and keeps the clicked point under the pointer.
  Bench t;
  t.app->ui.tool = Tool::Zoom;
  t.mods.alt = true;
  const ui::Vec2 p = Bench::at(30, 20);
  t.click(p);
  EXPECT_FLOAT_EQ(t.app->ui.views[0].zoom, 2.0f / 3.0f);
  t.frame({});
  const auto back = ViewXform::active(*t.app)->to_screen({30.0f, 20.0f});
  EXPECT_NEAR(back[0], p.x, 1e-3);
  EXPECT_NEAR(back[1], p.y, 1e-3);
  EXPECT_TRUE(t.sent.empty());
  // The Rotate View Tool with Shift turns by 15-degree steps.
  Bench r;
  r.app->ui.tool = Tool::RotateView;
  r.press({300.0f, 150.0f});
  r.mods.shift = true;
  r.move({{287.0f, 200.0f}});  // about 29.9 degrees about the view centre (200, 150)
  r.release({287.0f, 200.0f});
  EXPECT_EQ(r.app->ui.views[0].rotation, 30.0f);
  // Escape turns it back; so does a double click.
  r.mods = {};
  r.frame({KeyEv(ui::Key::Escape, true, false, {})});
  EXPECT_EQ(r.app->ui.views[0].rotation, 0.0f);
  r.app->ui.views[0].rotation = 45.0f;
  r.click({250.0f, 120.0f});
  EXPECT_EQ(r.app->ui.views[0].rotation, 45.0f) << "one click";
  r.click({250.0f, 120.0f});
  EXPECT_EQ(r.app->ui.views[0].rotation, 0.0f) << "a double click";
  EXPECT_EQ(wrap_rotation(190.0f), -170.0f);
  EXPECT_EQ(wrap_rotation(-180.0f), 180.0f);
}

// A held drag of the Rotate View Tool, of the Zoom Tool and of a new guide out of the top
// ruler asks for a pass at once only when the pointer moves: a canvas at rest asks for
// none, a move asks for the pass that shows the turned or zoomed view or the moved guide,
// and with the button held over a resting pointer the canvas asks for no pass (nothing it
// shows changes) and the view and the guide stay as the move left them.
TEST(CanvasTools, AHeldViewOrGuideDragAsksForPassesOnlyWhenThePointerMoves) {
  const auto at_once = [](const ui::FullOutput& o) { return o.repaint_after.has_value() && *o.repaint_after <= 0.0; };
  struct Case {
    const char* name;
    Tool tool;
    bool rulers;
    ui::Vec2 from, to;
  };
  for (const Case& c : {Case{"the Rotate View Tool", Tool::RotateView, false, {300.0f, 150.0f}, {287.0f, 200.0f}},
                        Case{"the Zoom Tool", Tool::Zoom, false, {200.0f, 150.0f}, {260.0f, 150.0f}},
                        Case{"a guide out of the top ruler", Tool::Move, true, {200.0f, 8.0f}, {200.0f, 120.0f}}}) {
    SCOPED_TRACE(c.name);
    Bench t;
    t.app->ui.tool = c.tool;
    t.app->ui.menu_facts.rulers = c.rulers;
    for (int i = 0; i < 4; ++i) t.frame({});
    EXPECT_FALSE(at_once(t.out)) << "a canvas at rest";
    const View start = t.app->ui.views[0];
    t.press(c.from);
    t.move({{(c.from.x + c.to.x) / 2.0f, (c.from.y + c.to.y) / 2.0f}});
    t.move({c.to});
    EXPECT_TRUE(at_once(t.out)) << "the move asks for the pass that shows it";
    // The pass it asked for, and one more for what that pass laid out.
    t.frame({});
    t.frame({});
    const View moved = t.app->ui.views[0];
    const GuideDrag guide = t.app->canvas.tools.guide;
    if (c.tool == Tool::RotateView) EXPECT_NE(moved.rotation, start.rotation);
    if (c.tool == Tool::Zoom) EXPECT_GT(moved.zoom, start.zoom);
    if (c.rulers) {
      EXPECT_EQ(guide.state, 0) << "a new guide is being dragged";
      EXPECT_EQ(guide.orientation, 0);
    }
    for (int i = 0; i < 3; ++i) {
      t.frame({});
      EXPECT_FALSE(at_once(t.out)) << "held at rest, pass " << i;
    }
    EXPECT_EQ(t.app->ui.views[0].rotation, moved.rotation);
    EXPECT_EQ(t.app->ui.views[0].zoom, moved.zoom);
    EXPECT_EQ(t.app->ui.views[0].center, moved.center);
    EXPECT_EQ(t.app->canvas.tools.guide.position, guide.position);
    // A move with the button still held asks for a pass at once again.
    t.move({{c.to.x + 9.0f, c.to.y + 7.0f}});
    EXPECT_TRUE(at_once(t.out)) << "a move of the held drag";
    t.release({c.to.x + 9.0f, c.to.y + 7.0f});
    EXPECT_TRUE(at_once(t.out)) << "the release";
  }
}

// A pan delta in screen points is undone through rotation, mirror and aspect.
TEST(CanvasTools, PanDeltasFollowThePointer) {
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {400.0f, 300.0f}};
  x.scale = 2.0f;
  x.center = {50.0f, 50.0f};
  for (const float rot : {0.0f, 90.0f, 33.0f})
    for (const bool flip : {false, true}) {
      x.rotation = rot;
      x.flip = flip;
      x.aspect = flip ? 1.5f : 1.0f;
      const Point d = x.to_doc({120.0f, 80.0f});
      const auto dd = doc_delta(x, 7.0, -3.0);
      ViewXform moved = x;
      moved.center = {float(x.center[0] - dd[0]), float(x.center[1] - dd[1])};
      const auto s = moved.to_screen({float(d.x), float(d.y)});
      EXPECT_NEAR(s[0], 127.0f, 1e-3) << rot << flip;
      EXPECT_NEAR(s[1], 77.0f, 1e-3) << rot << flip;
    }
}

// ---- Marquee geometry and ants ---------------------------------------------------------

TEST(CanvasTools, MarqueePreviewAndAnts) {
  ToolOptions o;
  Drag d;
  d.tool = Tool::RectMarquee;
  d.start = {10.0, 10.0};
  d.points = {{10.0, 10.0, 1.0}, {10.5, 10.5, 1.0}};
  EXPECT_FALSE(marquee_preview_px(o, d, 4.0)) << "within 0.75 document pixels at zoom 4";
  d.points.push_back({11.0, 10.2, 1.0});
  EXPECT_EQ(marquee_preview_px(o, d, 4.0), (std::array<double, 4>{10.0, 10.0, 11.0, 11.0}));
  // The ants of one long segment: a white line, then dashes 4 long every 8.
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {100.0f, 100.0f}};
  x.center = {50.0f, 50.0f};
  const auto lines = ants_lines(x, {{10, 20, 40, 20}}, 0.0, x.screen);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].white);
  EXPECT_EQ(lines[0].a.x, 10.5f);
  EXPECT_EQ(lines[0].b.x, 40.5f);
  // o = (10.5 + 20.5) mod 8 = 7: dashes at t = -7 (clipped to 0..-3: empty), 1..5, 9..13, ...
  EXPECT_FALSE(lines[1].white);
  EXPECT_FLOAT_EQ(lines[1].a.x, 11.5f);
  EXPECT_FLOAT_EQ(lines[1].b.x, 15.5f);
  // After 0.1 s the phase moved by 1 point.
  const auto later = ants_lines(x, {{10, 20, 40, 20}}, 0.1, x.screen);
  EXPECT_FLOAT_EQ(later[1].a.x, 10.5f);
  EXPECT_FLOAT_EQ(later[1].b.x, 14.5f);
  // A segment shorter than 0.5 points has only its white line; a culled one nothing.
  EXPECT_EQ(ants_lines(x, {{10, 20, 10, 20}}, 0.0, x.screen).size(), 1u);
  EXPECT_TRUE(ants_lines(x, {{500, 500, 600, 500}}, 0.0, x.screen).empty());
}

// ---- Selection outline ----------------------------------------------------------------

// Unit edges between cells that differ, merged into maximal runs along each border.
std::set<std::array<std::int32_t, 4>> brute_edges(const std::vector<std::uint8_t>& inside, int w, int h, int step,
                                                   int ox, int oy) {
  auto at = [&](int c, int r) { return c >= 0 && r >= 0 && c < w && r < h && inside[std::size_t(r * w + c)] != 0; };
  std::set<std::array<std::int32_t, 4>> out;
  for (int r = 0; r <= h; ++r) {
    int c = 0;
    while (c < w) {
      if (at(c, r - 1) == at(c, r)) {
        ++c;
        continue;
      }
      const int c0 = c;
      while (c < w && at(c, r - 1) != at(c, r)) ++c;
      out.insert({ox + c0 * step, oy + r * step, ox + c * step, oy + r * step});
    }
  }
  for (int c = 0; c <= w; ++c) {
    int r = 0;
    while (r < h) {
      if (at(c - 1, r) == at(c, r)) {
        ++r;
        continue;
      }
      const int r0 = r;
      while (r < h && at(c - 1, r) != at(c, r)) ++r;
      out.insert({ox + c * step, oy + r0 * step, ox + c * step, oy + r * step});
    }
  }
  return out;
}

TEST(CanvasTools, OutlineSegmentsEqualABruteForceEdgeExtraction) {
  std::mt19937 rng(7);
  for (const int step : {1, 2, 4, 8, 16, 32, 64}) {
    // A random blob mask on a 300 x 200 document, as a selection surface.
    const int W = 300, H = 200;
    Surface sel(kSelection);
    std::vector<std::uint8_t> dense(std::size_t(W * H), 0);
    std::bernoulli_distribution coin(0.35);
    for (int y = 0; y < H; y += 4)
      for (int x = 0; x < W; x += 4)
        if (coin(rng))
          for (int yy = y; yy < y + 4; ++yy)
            for (int xx = x; xx < x + 4; ++xx) {
              dense[std::size_t(yy * W + xx)] = 1;
              const float one[1] = {1.0f};
              sel.write_pixel(xx, yy, one);
            }
    // A few single pixels too.
    for (int i = 0; i < 20; ++i) {
      const int x = int(rng() % W), y = int(rng() % H);
      dense[std::size_t(y * W + x)] = 1;
      const float one[1] = {1.0f};
      sel.write_pixel(x, y, one);
    }
    const Rect region{0, 0, W, H};
    const auto got = outline_segments(sel, region, step, false);
    // The oracle samples the dense mask at the same cell centres, over the same grid.
    const int c0 = -1, r0 = -1, c1 = (W + step - 1) / step, r1 = (H + step - 1) / step;
    const int gw = c1 - c0 + 1, gh = r1 - r0 + 1;
    std::vector<std::uint8_t> grid(std::size_t(gw * gh), 0);
    for (int r = 0; r < gh; ++r)
      for (int c = 0; c < gw; ++c) {
        const int px = (c0 + c) * step + step / 2, py = (r0 + r) * step + step / 2;
        grid[std::size_t(r * gw + c)] = px >= 0 && py >= 0 && px < W && py < H ? dense[std::size_t(py * W + px)] : 0;
      }
    std::set<std::array<std::int32_t, 4>> want;
    for (auto s : brute_edges(grid, gw, gh, step, c0 * step, r0 * step)) {
      s[0] = std::clamp(s[0], region.x0, region.x1);
      s[2] = std::clamp(s[2], region.x0, region.x1);
      s[1] = std::clamp(s[1], region.y0, region.y1);
      s[3] = std::clamp(s[3], region.y0, region.y1);
      want.insert(s);
    }
    const std::set<std::array<std::int32_t, 4>> have(got.begin(), got.end());
    EXPECT_EQ(have.size(), got.size()) << "no segment twice";
    EXPECT_EQ(have, want) << "step " << step;
  }
  EXPECT_TRUE(outline_segments(Surface(kSelection), Rect{0, 0, 0, 0}, 1, false).empty());
  EXPECT_EQ(outline_step(0.3f), 2);
  EXPECT_EQ(outline_step(0.01f), 64);
  EXPECT_EQ(outline_step(2.0f), 1);
}

// A rectangular selection costs four long segments, cached per selection and zoom.
TEST(CanvasTools, TheOutlineIsCachedPerSelectionAndZoom) {
  Bench t;
  t.select_rect(10, 10, 50, 40);
  t.frame({});
  ASSERT_TRUE(t.app->canvas.outline);
  EXPECT_EQ(t.app->canvas.outline->segments->size(), 4u);
  const auto builds = t.app->canvas.outline_builds;
  t.frame({});
  t.frame({});
  EXPECT_EQ(t.app->canvas.outline_builds, builds) << "same selection, same zoom: the cached list";
  t.app->ui.views[0].zoom = 0.25f;
  t.frame({});
  EXPECT_EQ(t.app->canvas.outline_builds, builds + 1);
  t.select_rect(12, 10, 50, 40);
  t.frame({});
  EXPECT_EQ(t.app->canvas.outline_builds, builds + 2);
}

// An edit that leaves the selection as it was (Clear, Invert inside it) keeps the sampled
// outline; an edit of the selection, its undo and redo sample it again. Each list on view
// is the one a fresh sampling of the document's selection gives.
TEST(CanvasTools, TheOutlineFollowsTheSelectionNotTheRevision) {
  Bench t;
  auto fresh = [&] {
    const Document& d = *t.app->session->docs[0].doc;
    const Rect r = Rect::intersect(d.selection->content_bounds(), Rect{-256, -256, 512, 512});
    const auto got = outline_segments(*d.selection, r, 1, true);
    return std::set<std::array<std::int32_t, 4>>(got.begin(), got.end());
  };
  auto shown = [&] {
    return std::set<std::array<std::int32_t, 4>>(t.app->canvas.outline->segments->begin(),
                                                 t.app->canvas.outline->segments->end());
  };
  {
    DocState& st = t.app->session->docs[0];
    Document d = *st.doc;
    const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
    Layer l = Layer::raster("L", rgba8);
    l.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 200, 100}, from_rgba(rgba8, {1.0f, 0.5f, 0.0f, 1.0f}));
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    st = DocState::create(std::move(d), std::nullopt);
    st.active_layer = id;
    st.selected = {id};
  }
  t.select_rect(10, 10, 50, 40);
  t.frame({});
  ASSERT_TRUE(t.app->canvas.outline);
  const auto builds = t.app->canvas.outline_builds;
  const auto revision = t.app->session->docs[0].revision;
  struct Step {
    const char* command;
    json::Object params;
    bool resampled;
  };
  const Step steps[] = {
      {"edit.clear", {}, false},
      {"image.adjustments.invert", {}, false},
      {"select.rect", {{"x", 5}, {"y", 20}, {"width", 30}, {"height", 10}}, true},
      {"edit.clear", {}, false},
      {"edit.undo", {}, false},  // undoes the clear: the same selection
      {"edit.undo", {}, true},   // back to the first rectangle
      {"edit.redo", {}, true},
      {"select.deselect", {}, false},
  };
  std::uint64_t expected = builds;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    const auto done = t.app->session->dispatch(step.command, json::Value(step.params), false);
    ASSERT_TRUE(done) << done.error().text;
    t.frame({});
    if (!t.app->session->docs[0].doc->selection) continue;
    if (step.resampled) ++expected;
    EXPECT_EQ(t.app->canvas.outline_builds, expected);
    EXPECT_EQ(shown(), fresh());
  }
  EXPECT_GT(t.app->session->docs[0].revision, revision + 5);
}

// ---- The Alt-click watch and the cursors ----------------------------------------------

// Alt held over the canvas with the Brush, then the desktop takes the pointer: when it is
// back over the canvas the status line says why, once; not with Ctrl held, nor with the
// Lasso.
TEST(CanvasTools, AnAltClickTakenByTheDesktopIsExplained) {
  struct Case {
    Tool tool;
    bool ctrl;
    bool told;
  };
  for (const Case c : {Case{Tool::Brush, false, true}, Case{Tool::Brush, true, false}, Case{Tool::Lasso, false, false}}) {
    Bench t;
    t.app->ui.tool = c.tool;
    t.mods.alt = true;
    t.mods.ctrl = c.ctrl;
    t.frame({PointerMoved{{200.0f, 150.0f}}});
    t.frame({ui::event::PointerGone{}});
    t.mods = {};
    t.frame({});
    EXPECT_TRUE(t.app->ui.status.empty()) << "the message waits until the pointer is back";
    t.frame({PointerMoved{{210.0f, 150.0f}}});
    EXPECT_EQ(t.app->ui.status, c.told ? std::string(kAltClickMessage) : std::string());
    t.app->ui.status.clear();
    t.frame({PointerMoved{{220.0f, 150.0f}}});
    EXPECT_TRUE(t.app->ui.status.empty()) << "shown once";
  }
}

TEST(CanvasTools, ToolCursorsAndThePencilFootprint) {
  Bench t;
  using D = CursorChoice::Drawn;
  using I = ui::CursorIcon;
  const CursorChoice pipette = icon_choice(kPipetteCursor);
  // Tool x state -> cursor: the system cursor, the drawn one, or the icon cursor (its name
  // and hot spot).
  struct Case {
    Tool tool;
    bool alt = false, dragging = false, precise = false;
    CursorChoice want;
  };
  for (const Case& c : {Case{Tool::Move, false, false, false, {I::Move, D::Nothing}},
                        Case{Tool::Move, false, false, true, {I::None, D::Crosshair}},
                        Case{Tool::Brush, false, false, false, {I::None, D::BrushTip}},
                        Case{Tool::Brush, true, false, false, pipette},
                        Case{Tool::Pencil, false, false, false, {I::None, D::PencilSquare}},
                        Case{Tool::Pencil, true, false, false, pipette},
                        Case{Tool::Gradient, false, false, false, {I::None, D::Crosshair}},
                        Case{Tool::Gradient, true, false, false, pipette},
                        Case{Tool::PaintBucket, true, false, false, pipette},
                        Case{Tool::Eraser, true, false, false, {I::None, D::BrushTip}},
                        Case{Tool::Eyedropper, false, false, false, pipette},
                        Case{Tool::Eyedropper, true, false, true, pipette},
                        Case{Tool::ColorSampler, false, false, false, pipette},
                        Case{Tool::ColorSampler, false, false, true, {I::None, D::Crosshair}},
                        Case{Tool::Hand, false, false, false, {I::Grab, D::Nothing}},
                        Case{Tool::Hand, false, true, false, {I::Grabbing, D::Nothing}},
                        Case{Tool::Type, false, false, false, {I::Text, D::Nothing}},
                        Case{Tool::VerticalTypeMask, false, false, false, {I::Text, D::Nothing}},
                        Case{Tool::Type, false, false, true, {I::None, D::Crosshair}},
                        Case{Tool::Crop, false, false, false, {I::None, D::Crosshair}},
                        Case{Tool::Artboard, false, false, false, {I::None, D::Crosshair}},
                        Case{Tool::RedEye, false, false, false, {I::None, D::RedEye}},
                        Case{Tool::MixerBrush, true, false, false, {I::None, D::BrushTip}},
                        Case{Tool::Healing, false, false, false, {I::None, D::BrushTip}},
                        Case{Tool::Dodge, true, false, false, {I::None, D::BrushTip}},
                        Case{Tool::QuickSelection, false, false, false, {I::None, D::BrushTip}},
                        Case{Tool::MagicEraser, false, false, false, {I::None, D::Crosshair}},
                        Case{Tool::Patch, false, false, false, {I::None, D::Crosshair}},
                        Case{Tool::PaintBucket, false, false, false, {I::None, D::Crosshair}},
                        Case{Tool::Lasso, false, false, false, {I::None, D::Crosshair}}}) {
    t.app->session->edit_prefs([&](prefs::Preferences& p) {
      p.cursors.other = c.precise ? prefs::OtherCursor::Precise : prefs::OtherCursor::Standard;
    });
    Mods m;
    m.alt = c.alt;
    const CursorChoice got = tool_cursor(*t.app, c.tool, m, c.dragging);
    EXPECT_EQ(got, c.want) << name_of(c.tool) << (c.alt ? " alt" : "") << (c.precise ? " precise" : "");
  }
  t.app->session->edit_prefs([](prefs::Preferences& p) { p.cursors.other = prefs::OtherCursor::Standard; });
  // The pipette's hot spot is its tip, the arrow's its point, in the drawings' 24 units.
  EXPECT_EQ(kPipetteCursor.icon, "pipette");
  EXPECT_EQ(kPipetteCursor.hot_spot, (ui::Vec2{3.0f / 24.0f, 21.0f / 24.0f}));
  EXPECT_EQ(kPipetteCursor.size, 20.0f);
  EXPECT_EQ(kArrowCursor.icon, "mouse-pointer-2");
  EXPECT_EQ(kArrowCursor.hot_spot, (ui::Vec2{4.0f / 24.0f, 4.0f / 24.0f}));
  ViewXform x;
  x.screen = {{0.0f, 0.0f}, {100.0f, 100.0f}};
  x.center = {50.0f, 50.0f};
  EXPECT_EQ(pencil_cursor_rect(x, 10.2, 10.7, 3.0f, 1.0f), (std::array<float, 4>{9.0f, 9.0f, 12.0f, 12.0f}));
  EXPECT_EQ(pencil_cursor_rect(x, 10.2, 10.7, 2.0f, 1.0f), (std::array<float, 4>{9.0f, 10.0f, 11.0f, 12.0f}));
  EXPECT_EQ(pencil_cursor_rect(x, 10.2, 10.7, std::nanf(""), 1.0f), (std::array<float, 4>{10.0f, 10.0f, 11.0f, 11.0f}));
}

// The cursor the frame hands the window system over the canvas, through the whole road
// (document area, canvas view, pointer routing): the pipette's picture with its tip on the
// pointer for the Eyedropper, the text cursor for the type tools, and for the Crop tool
// over its pending frame the resize cursors on the handles, the move cursor inside and the
// drawn turn cursor (system cursor hidden) outside.
TEST(CanvasTools, TheFrameShowsTheToolsCursorOverTheCanvas) {
  Bench t;
  const DocState* st = t.app->session->active_state();
  ASSERT_NE(st, nullptr);
  struct Case {
    const char* what;
    Tool tool;
    bool crop_frame;
    ui::Vec2 at;
    ui::CursorIcon want;
  };
  for (const Case& c : {Case{"eyedropper", Tool::Eyedropper, false, Bench::at(50, 50), ui::CursorIcon::Image},
                        Case{"colour sampler", Tool::ColorSampler, false, Bench::at(50, 50), ui::CursorIcon::Image},
                        Case{"brush footprint", Tool::Brush, false, Bench::at(50, 50), ui::CursorIcon::None},
                        Case{"type", Tool::Type, false, Bench::at(50, 50), ui::CursorIcon::Text},
                        // With the Crop tool current the canvas always holds a frame: the automatic one.
                        Case{"crop, automatic frame", Tool::Crop, false, Bench::at(50, 50), ui::CursorIcon::Move},
                        Case{"crop, inside", Tool::Crop, true, Bench::at(60, 50), ui::CursorIcon::Move},
                        Case{"crop, top-left handle", Tool::Crop, true, Bench::at(21, 19), ui::CursorIcon::ResizeNwSe},
                        Case{"crop, right edge", Tool::Crop, true, Bench::at(150, 50), ui::CursorIcon::ResizeHorizontal},
                        Case{"crop, outside turns", Tool::Crop, true, Bench::at(190, 95), ui::CursorIcon::None}}) {
    t.app->ui.tool = c.tool;
    crop_ui::state_of(t.app->canvas.tools) = crop_ui::CropState{};
    if (c.crop_frame) {
      crop_ui::state_of(t.app->canvas.tools).box = std::array<double, 4>{20, 20, 150, 80};
      crop_ui::state_of(t.app->canvas.tools).doc = st->doc->id.value;
    }
    t.move({c.at});
    t.move({{c.at.x + 0.25f, c.at.y}});
    EXPECT_EQ(t.out.cursor, c.want) << c.what;
    if (c.want == ui::CursorIcon::Image) {
      ASSERT_TRUE(t.out.cursor_image.has_value()) << c.what;
      EXPECT_EQ(t.out.cursor_image->size, (ui::Vec2{22.0f, 22.0f}));
      EXPECT_NEAR(t.out.cursor_image->hot.x, 3.5f, 1e-4f);   // 1 + 3/24 x 20
      EXPECT_NEAR(t.out.cursor_image->hot.y, 18.5f, 1e-4f);  // 1 + 21/24 x 20
      EXPECT_NE(t.ctx.cursor_draw_data(), nullptr);
    } else {
      EXPECT_FALSE(t.out.cursor_image.has_value()) << c.what;
    }
  }
  crop_ui::state_of(t.app->canvas.tools) = crop_ui::CropState{};
  // The Artboard tool over the current board's handles: their resize cursors.
  t.pass_through = true;
  ASSERT_TRUE(t.app->run("layer.new.artboard", json::Object{{"rect", json::Array{20, 20, 130, 60}}}));
  t.app->ui.tool = Tool::Artboard;
  const auto boards = t.app->session->active_state()->doc->artboards();
  ASSERT_EQ(boards.size(), 1u);
  ASSERT_TRUE(t.app->run("layer.select", json::Object{{"layer", boards[0].id.value}}));
  for (const auto& [at, want] : {std::pair{Bench::at(150, 50), ui::CursorIcon::ResizeHorizontal},
                                 std::pair{Bench::at(85, 21), ui::CursorIcon::ResizeVertical},
                                 std::pair{Bench::at(21, 19), ui::CursorIcon::ResizeNwSe},
                                 std::pair{Bench::at(149, 21), ui::CursorIcon::ResizeNeSw}}) {
    t.move({at});
    t.move({{at.x + 0.25f, at.y}});
    EXPECT_EQ(t.out.cursor, want) << at.x << "," << at.y;
  }
  t.move({Bench::at(85, 50)});
  t.move({Bench::at(85.25f, 50)});
  EXPECT_NE(t.out.cursor, ui::CursorIcon::ResizeHorizontal) << "inside the board";
  EXPECT_NE(t.out.cursor, ui::CursorIcon::ResizeVertical) << "inside the board";
  // The turn cursor's direction points from the frame's centre to the pointer.
  ViewXform x;
  x.screen = t.area;
  x.center = {100.0f, 50.0f};
  const std::array<double, 4> box{20, 20, 150, 80};
  EXPECT_NEAR(turn_cursor_dir(x, box, Bench::at(185, 50)), 0.0f, 1e-4f);
  EXPECT_NEAR(turn_cursor_dir(x, box, Bench::at(85, 90)), std::numbers::pi_v<float> / 2.0f, 1e-4f);
  // A turned frame: its handles turn with it. At 90 degrees the box's top-left corner
  // (20, 20) turns about the centre (85, 50) to (115, -15).
  EXPECT_EQ(crop_cursor(x, box, 90.0, Bench::at(115, -15)).icon, ui::CursorIcon::ResizeNwSe);
  EXPECT_EQ(crop_cursor(x, box, 90.0, Bench::at(85, 50)).icon, ui::CursorIcon::Move);
  EXPECT_EQ(crop_cursor(x, box, 0.0, Bench::at(85, -30)).drawn, CursorChoice::Drawn::Turn);
}

// The painted rotate cursor's direction: outside the frame diagonally towards it (in the
// frame's turned axes); nothing inside, while straightening or with another tool; during a
// rotate drag wherever the pointer is. During a resize drag the cursor is the dragged
// handle's, turned with the frame.
TEST(CanvasTools, TheCropRotateCursorPointsAtTheFrameWhereATurnWouldStart) {
  Bench t;
  const DocState* st = t.app->session->active_state();
  ASSERT_NE(st, nullptr);
  t.app->ui.tool = Tool::Crop;
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  c = crop_ui::CropState{};
  c.box = std::array<double, 4>{20, 20, 150, 80};
  c.doc = st->doc->id.value;
  constexpr double k = std::numbers::sqrt2 / 2.0;
  auto dir = [&](double x, double y) { return crop_ui::turn_cursor_dir(*t.app, {x, y}); };
  ASSERT_TRUE(dir(0, 0));
  EXPECT_NEAR((*dir(0, 0))[0], k, 1e-12);
  EXPECT_NEAR((*dir(0, 0))[1], k, 1e-12);
  EXPECT_NEAR((*dir(200, 95))[0], -k, 1e-12);
  EXPECT_NEAR((*dir(200, 95))[1], -k, 1e-12);
  EXPECT_FALSE(dir(85, 50)) << "inside the frame";
  // Turned by 90 degrees, the frame's own axes turn: a point above and right of the centre
  // lies left of it and above in the frame's axes, so the cursor points down and left.
  c.angle = 90.0;
  const auto turned = dir(100, -40);
  ASSERT_TRUE(turned);
  EXPECT_NEAR((*turned)[0], -k, 1e-12);
  EXPECT_NEAR((*turned)[1], k, 1e-12);
  c.angle = 0.0;
  c.straighten_armed = true;
  EXPECT_FALSE(dir(0, 0)) << "the Straighten button is on";
  c.straighten_armed = false;
  c.command_held = true;
  EXPECT_FALSE(dir(0, 0)) << "the command modifier straightens";
  c.command_held = false;
  c.drag = crop_ui::CropDrag(crop_ui::CropDragKind::RotateFrame, {0, 0}, {0, 0});
  EXPECT_TRUE(dir(85, 50)) << "a rotate drag keeps its cursor inside the frame";
  c.drag = crop_ui::CropDrag(crop_ui::CropDragKind::Resize, {150, 50}, {150, 50});
  c.drag->h = 1;
  EXPECT_FALSE(dir(0, 0));
  ViewXform x;
  x.screen = t.area;
  x.center = {100.0f, 50.0f};
  EXPECT_EQ(crop_tool_cursor(*t.app, x, Bench::at(0, 0)).icon, ui::CursorIcon::ResizeHorizontal);
  c.angle = 90.0;
  EXPECT_EQ(crop_tool_cursor(*t.app, x, Bench::at(0, 0)).icon, ui::CursorIcon::ResizeVertical);
  c.drag.reset();
  c.straighten_armed = true;
  EXPECT_EQ(crop_tool_cursor(*t.app, x, Bench::at(85, 50)).drawn, CursorChoice::Drawn::Crosshair);
  t.app->ui.tool = Tool::Move;
  c.straighten_armed = false;
  EXPECT_FALSE(dir(0, 0)) << "another tool";
  c = crop_ui::CropState{};
}

// ---- Colour sampling ------------------------------------------------------------------

TEST(CanvasTools, TheEyedroppersSampleThroughTheCommandRoad) {
  const std::string layers = state::default_eyedropper_sample();
  const std::string sample =
      json::write_compact(json::Object{{"x", 12.5}, {"y", 7.25}, {"size", 1}, {"sampleLayer", layers}});
  struct Case {
    Tool tool;
    bool alt, ctrl;
    double alpha;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {Tool::Brush, true, false, 1.0, {"document.sampleColor", "tools.setColors"}},
      {Tool::PaintBucket, true, false, 1.0, {"document.sampleColor", "tools.setColors"}},
      {Tool::Brush, true, false, 0.0, {"document.sampleColor"}},  // alpha 0: no colour
      {Tool::Brush, true, true, 1.0, {}},  // Alt+Ctrl: no sample, the brush resize (see below)
      {Tool::Eraser, true, false, 1.0, {"paint.stroke"}},
      {Tool::Eyedropper, false, false, 1.0, {"document.sampleColor", "tools.setColors"}},
      {Tool::ColorSampler, false, false, 1.0, {"view.colorSamplers.add"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.tool)) + (c.alt ? " Alt" : "") + (c.ctrl ? " Ctrl" : ""));
    Bench t;
    t.answer = json::Array{json::Value(0.25), json::Value(0.5), json::Value(0.75), json::Value(c.alpha)};
    t.app->ui.tool = c.tool;
    t.mods.alt = c.alt;
    t.mods.ctrl = c.ctrl;
    t.click(Bench::at(12.5, 7.25));
    std::vector<std::string> ids;
    for (const Recorded& r : t.sent) ids.push_back(r.id);
    if (c.ctrl) {
      // Control and Alt with a brush-type tool start the on-canvas brush resize, before the
      // Cmd-held Move Tool: a click that does not move sends nothing.
      EXPECT_EQ(ids, std::vector<std::string>{});
      continue;
    }
    // The sampling ring reads the colour too while the button is held: those samples
    // are left out here.
    std::vector<std::string> gestures;
    std::vector<std::string> set_params;
    for (const Recorded& r : t.sent) {
      if (r.id == "tools.setColors") {
        set_params.push_back(r.params);
        continue;
      }
      if (r.id == "document.sampleColor" && !gestures.empty() && gestures.back() == r.id) continue;
      gestures.push_back(r.id);
    }
    std::vector<std::string> want = c.ids;
    std::erase(want, std::string("tools.setColors"));
    EXPECT_EQ(gestures, want);
    if (!ids.empty() && ids[0] == "document.sampleColor") {
      EXPECT_EQ(t.sent[0].params, sample);
    }
    if (c.tool == Tool::ColorSampler) {
      EXPECT_EQ(t.sent[0].params, compact(R"({"x":12.5,"y":7.25})"));
    }
    const bool sets = std::find(c.ids.begin(), c.ids.end(), "tools.setColors") != c.ids.end();
    ASSERT_EQ(set_params.size(), sets ? 1u : 0u) << "one colour set; the release samples nothing";
    if (sets) {
      EXPECT_EQ(set_params[0], compact(R"({"foreground":[0.25,0.5,0.75,1.0]})"));
    }
    EXPECT_FALSE(t.app->canvas.alt_eyedropper);
  }
}

// ---- Scrollbars -----------------------------------------------------------------------

TEST(CanvasTools, ScrollbarThumbsAndPages) {
  using namespace scrollbars;
  // A document shown whole: the thumb fills the track and a click pages nowhere.
  const Axis whole = axis_of(50.0f, 100.0f, 100.0f, false);
  EXPECT_EQ(thumb(whole, 300.0f), (std::array<float, 2>{300.0f, 0.0f}));
  EXPECT_EQ(page(whole, 300.0f, 50.0f, 10.0f), 50.0f);
  // A track shorter than 24 points: the thumb is as long as the track.
  EXPECT_EQ(thumb(axis_of(100.0f, 10.0f, 1000.0f, false), 20.0f)[0], 20.0f);
  // 1000 pixels, 200 in view from 400: thumb 60 of 300 points at 0.5 of the free 240.
  const Axis a = axis_of(500.0f, 200.0f, 1000.0f, false);
  EXPECT_EQ(thumb(a, 300.0f), (std::array<float, 2>{60.0f, 120.0f}));
  EXPECT_EQ(page(a, 300.0f, 500.0f, 10.0f), 300.0f);
  EXPECT_EQ(page(a, 300.0f, 500.0f, 290.0f), 700.0f);
  EXPECT_EQ(page(axis_of(850.0f, 200.0f, 1000.0f, false), 300.0f, 850.0f, 299.0f), 900.0f) << "stops at the end";
  // With overscroll the range holds the visible span beyond each end.
  const Axis o = axis_of(500.0f, 200.0f, 1000.0f, true);
  EXPECT_EQ(o.range_lo, 0.0f);
  EXPECT_EQ(o.range_hi, 1000.0f);
  EXPECT_EQ(axis_of(50.0f, 400.0f, 100.0f, true).range_lo, -300.0f);
}

TEST(CanvasTools, ScrollbarDragsAndClicksMoveTheView) {
  Bench t;
  t.app->session->docs[0] = DocState::create(Document::create("big", 1000, 1000, ColorMode::Rgb, SampleType::U8), std::nullopt);
  t.app->ui.views[0] = View{{500.0f, 500.0f}, {1000, 1000}, 1.0f, 0.0f, false, false, {0, 0}};
  t.frame({});
  t.frame({});
  // The horizontal bar runs from x 0 to 388 along y 288..300; 388 points of track show
  // 400 of 1000 pixels (range 0..1000): thumb 155.2 long at 0.5 x 232.8.
  const float y = 294.0f;
  const float thumb_mid = 116.4f + 77.6f;
  t.frame({PointerMoved{{thumb_mid, y}}});
  t.frame({PointerMoved{{thumb_mid, y}}, PointerButtonEv{{thumb_mid, y}, ui::PointerButton::Primary, true, {}}});
  for (int i = 1; i <= 5; ++i) t.frame({PointerMoved{{thumb_mid + 10.0f * float(i), y}}});
  t.frame({PointerButtonEv{{thumb_mid + 50.0f, y}, ui::PointerButton::Primary, false, {}}});
  t.frame({});
  // 50 points of thumb travel over 232.8 free points move the centre 50 x 600 / 232.8.
  EXPECT_NEAR(t.app->ui.views[0].center[0], 500.0f + 50.0f * 600.0f / 232.8f, 0.05f);
  EXPECT_EQ(t.app->ui.views[0].center[1], 500.0f);
  EXPECT_TRUE(t.sent.empty()) << "the tools leave the bars' presses alone";
  // A click on the vertical track below the thumb pages down by one visible height (300).
  const float cy = t.app->ui.views[0].center[1];
  t.frame({PointerMoved{{394.0f, 280.0f}}});
  t.click({394.0f, 280.0f});
  t.frame({});
  EXPECT_NEAR(t.app->ui.views[0].center[1], cy + 300.0f, 0.01f);
  // Under a window floating over the canvas the bar takes no press: the click is the window's.
  t.over = [](ui::Ui& u) {
    ui::AreaOptions o;
    o.fixed_pos = ui::Vec2{250.0f, 8.0f};
    o.frame = true;
    (void)u.area(ui::Id::from_salt("over-the-bar"), o, [](ui::Ui& a) { a.label("a floating window over the bar"); });
  };
  t.frame({});
  t.frame({});
  const float before = t.app->ui.views[0].center[1];
  ASSERT_GT(before, 500.0f) << "the track above the thumb would page up";
  t.frame({PointerMoved{{394.0f, 20.0f}}});
  t.click({394.0f, 20.0f});
  t.frame({});
  EXPECT_EQ(t.app->ui.views[0].center[1], before);
}

TEST(CanvasTools, TransformControlsAndTheirHandleZones) {
  const std::array<float, 4> box{100.0f, 100.0f, 300.0f, 200.0f};
  EXPECT_EQ(transform_controls_cursor(box, {90.0f, 150.0f}), Handle::Left) << "10 points left of the left middle";
  EXPECT_EQ(transform_controls_cursor(box, {88.0f, 88.0f}), Handle::Rotate) << "17 points out of a corner";
  EXPECT_EQ(transform_controls_cursor(box, {200.0f, 81.0f}), std::nullopt) << "19 points out of an edge";
  EXPECT_EQ(transform_controls_cursor(box, {150.0f, 150.0f}), std::nullopt) << "inside";
  EXPECT_EQ(transform_controls_cursor(box, {298.0f, 203.0f}), Handle::BottomRight);
  EXPECT_EQ(handle_cursor(Handle::Top), ui::CursorIcon::ResizeVertical);
  EXPECT_EQ(handle_cursor(Handle::TopRight), ui::CursorIcon::ResizeNeSw);
  // A 1 x 1 box: the handles overlap and the first corner wins.
  EXPECT_EQ(transform_controls_cursor({10.0f, 10.0f, 11.0f, 11.0f}, {10.5f, 10.5f}), Handle::TopLeft);
  // The box of the active layer, only for the Move Tool with its option on and no
  // transform open.
  Bench t;
  {
    Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    Surface px(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    px.fill_rect(Rect{20, 10, 60, 50}, white);
    d.layers.push_back(Layer::create("L", LayerContent(std::move(px))));
    t.app->session->docs[0] = DocState::create(std::move(d), std::nullopt);
  }
  ViewXform x;
  x.screen = t.area;
  x.center = {100.0f, 50.0f};
  EXPECT_FALSE(transform_controls_rect(*t.app, x));
  t.app->ui.tool = Tool::Move;
  EXPECT_FALSE(transform_controls_rect(*t.app, x)) << "the option is off";
  t.app->ui.tool_options.move_show_transform = true;
  const auto r = transform_controls_rect(*t.app, x);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::array<float, 4>{120.0f, 110.0f, 160.0f, 150.0f})) << "the layer's pixels, on screen";
  t.app->ui.transform = TransformSession{};
  EXPECT_FALSE(transform_controls_rect(*t.app, x)) << "a free transform is open";
  t.app->ui.transform.reset();
  // A floating piece being moved carries the box; the Background has none.
  t.app->session->active_state()->selected = {t.app->session->active_state()->doc->layers[0].id};
  t.app->session->active_state()->active_layer = t.app->session->active_state()->doc->layers[0].id;
  ASSERT_TRUE(t.app->session->execute("select.rect", json::Object{{"x", 20}, {"y", 10}, {"width", 10}, {"height", 10}}));
  ASSERT_TRUE(t.app->session->execute("select.float", json::Object{{"dx", 7}, {"dy", -3}}));
  const auto floated = transform_controls_rect(*t.app, x);
  ASSERT_TRUE(floated);
  EXPECT_EQ(*floated, (std::array<float, 4>{127.0f, 107.0f, 137.0f, 117.0f}))
      << "the layer clipped to the selection, moved with the piece";
  // Over the piece the Move Tool's cursor is the move cursor, whatever the precise setting.
  t.app->session->edit_prefs([](prefs::Preferences& p) { p.cursors.other = prefs::OtherCursor::Precise; });
  const auto over = over_what_moves(*t.app, x, Tool::Move, Mods{}, {125.0f, 115.0f}, false);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->icon, ui::CursorIcon::Move);
  EXPECT_FALSE(over_what_moves(*t.app, x, Tool::Move, Mods{}, {125.0f, 115.0f}, true)) << "not during a drag";
  {
    Document d = Document::with_background("b", 200, 100, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
    const LayerId bg = d.layers[0].id;
    t.app->session->docs[0] = DocState::create(std::move(d), std::nullopt);
    t.app->session->docs[0].active_layer = bg;
  }
  EXPECT_FALSE(transform_controls_rect(*t.app, x)) << "the Background";
}

// The cursor over what a selection tool's drag would move: the arrow inside the selection
// (the outline moves), the move cursor with Cmd (the pixels float), none outside.
TEST(CanvasTools, SelectionToolsShowWhatTheirDragWouldMove) {
  Bench t;
  {
    DocState& st = t.app->session->docs[0];
    Document d = *st.doc;
    d.layers.push_back(Layer::raster("P", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    st.active_layer = d.layers[0].id;
    st.selected = {d.layers[0].id};
    st.doc = std::make_shared<const Document>(std::move(d));
  }
  t.select_rect(10, 10, 40, 30);
  ViewXform x;
  x.screen = t.area;
  x.center = {100.0f, 50.0f};
  Mods cmd;
  cmd.ctrl = cmd.command = true;
  struct Case {
    const char* what;
    Tool tool;
    Mods m;
    ui::Vec2 at;
    std::optional<ui::CursorIcon> want;
  };
  for (const Case& c : {Case{"inside, the outline", Tool::RectMarquee, {}, {120, 120}, ui::CursorIcon::Image},
                        Case{"the lasso too", Tool::Lasso, {}, {120, 120}, ui::CursorIcon::Image},
                        Case{"Cmd inside, the pixels", Tool::RectMarquee, cmd, {120, 120}, ui::CursorIcon::Move},
                        Case{"outside, the tool's own", Tool::RectMarquee, {}, {180, 180}, std::nullopt},
                        Case{"a brush never", Tool::Brush, {}, {120, 120}, std::nullopt}}) {
    const auto got = over_what_moves(*t.app, x, c.tool, c.m, c.at, false);
    EXPECT_EQ(got ? std::optional<ui::CursorIcon>(got->icon) : std::nullopt, c.want) << c.what;
    // Moving the outline shows the arrow icon cursor.
    if (got && got->icon == ui::CursorIcon::Image) EXPECT_EQ(got->icon_cursor, kArrowCursor) << c.what;
  }
}

// ---- Constrained strokes --------------------------------------------------------------

TEST(CanvasTools, ShiftLocksStrokesToFortyFiveDegreeLines) {
  auto locked_at = [](double degrees) {
    StrokeLock lock;
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const auto p = constrain(Tool::Brush, lock, {0, 0}, {0, 0}, {10.0 * std::cos(r), 10.0 * std::sin(r)}, true, 1.0);
    EXPECT_EQ(lock.state, StrokeLock::State::Locked);
    return std::atan2(p[1], p[0]) * 180.0 / 3.14159265358979323846;
  };
  EXPECT_NEAR(locked_at(30.0), 45.0, 1e-9);
  EXPECT_NEAR(locked_at(20.0), 0.0, 1e-9);
  EXPECT_NEAR(locked_at(-100.0), -90.0, 1e-9);
  // The dead zone of 3 screen points: at zoom 4 that is 0.75 document pixels.
  StrokeLock lock;
  EXPECT_EQ(constrain(Tool::Brush, lock, {5, 5}, {5, 5}, {5.5, 5.4}, true, 4.0), (std::array<double, 2>{5, 5}));
  EXPECT_EQ(lock.state, StrokeLock::State::Pending);
  EXPECT_EQ(constrain(Tool::Brush, lock, {5, 5}, {5, 5}, {7, 5.2}, true, 4.0), (std::array<double, 2>{7, 5}));
  EXPECT_EQ(constrain(Tool::Brush, lock, {5, 5}, {7, 5}, {9, 8}, true, 4.0), (std::array<double, 2>{9, 5})) << "locked";
  EXPECT_EQ(constrain(Tool::Brush, lock, {5, 5}, {9, 5}, {9, 8}, false, 4.0), (std::array<double, 2>{9, 8}));
  EXPECT_EQ(lock.state, StrokeLock::State::Off) << "Shift released frees the stroke";
  // The gradient snaps every position about its start and never locks; other tools are free.
  StrokeLock g;
  EXPECT_EQ(constrain(Tool::Gradient, g, {0, 0}, {0, 0}, {10, 1}, true, 1.0), (std::array<double, 2>{10, 0}));
  const auto diag = constrain(Tool::Gradient, g, {0, 0}, {0, 0}, {1, 10}, true, 1.0);
  EXPECT_NEAR(diag[0], 0.0, 1e-12);
  EXPECT_EQ(g.state, StrokeLock::State::Off);
  EXPECT_EQ(constrain(Tool::Lasso, g, {0, 0}, {0, 0}, {10, 1}, true, 1.0), (std::array<double, 2>{10, 1}));
  // Through the canvas: a Shift brush drag slides along the horizontal it locked to.
  Bench t;
  t.app->ui.tool = Tool::Brush;
  t.mods.shift = true;
  t.press(Bench::at(10, 10));
  t.move({Bench::at(14, 11), Bench::at(20, 13)});
  t.release(Bench::at(24, 12));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].params,
            compact(R"({"points":[[10.0,10.0,1.0],[14.0,10.0,1.0],[20.0,10.0,1.0],[24.0,10.0,1.0]],"erase":false,"zoom":1.0,"target":"pixels"})"));
}

// The Hand Tool held by Space pans by the pointer's motion; a release after the pointer
// rested does not glide, a release in motion does.
TEST(CanvasTools, SpaceDragPansAndAQuickReleaseFlicks) {
  for (const bool rest : {true, false}) {
    SCOPED_TRACE(rest ? "rested" : "flicked");
    Bench t;
    t.app->ui.tool = Tool::Brush;
    const auto c0 = t.app->ui.views[0].center;
    t.frame({KeyEv(ui::Key::Space, true, false, {})});
    t.press({200.0f, 150.0f});
    for (int i = 1; i <= 6; ++i) t.move({{200.0f + 10.0f * float(i), 150.0f + 5.0f * float(i)}});
    if (rest)
      for (int i = 0; i < 10; ++i) t.frame({});
    t.release({260.0f, 180.0f});
    for (int i = 0; i < 30; ++i) t.frame({});
    t.frame({KeyEv(ui::Key::Space, false, false, {})});
    const auto c1 = t.app->ui.views[0].center;
    if (rest) {
      EXPECT_FLOAT_EQ(c1[0], c0[0] - 60.0f);
      EXPECT_FLOAT_EQ(c1[1], c0[1] - 30.0f);
    } else {
      EXPECT_LT(c1[0], c0[0] - 70.0f) << "the view glides on after the release";
    }
    EXPECT_TRUE(t.sent.empty()) << "the Hand sends no command";
  }
}

// ---- Move Tool modifiers, secondary and multiple clicks ----------------------------------

// A red 20 x 20 layer at (10, 10), the document's active and only selected layer.
void add_red_layer(Bench& t) {
  DocState& st = t.app->session->docs[0];
  Document d = *st.doc;
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Layer l = Layer::raster("L", rgba8);
  l.content.get<LayerContent::Raster>().fill_rect(Rect{10, 10, 30, 30}, from_rgba(rgba8, {1.0f, 0.0f, 0.0f, 1.0f}));
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  st = DocState::create(std::move(d), std::nullopt);
  st.active_layer = id;
  st.selected = {id};
}

// The retouching tools: an Option-click with the Clone Stamp or Healing Brush sets the
// source and paints nothing; a drag with the Clone Stamp, the Healing Brush, the History
// Brush or a dab tool begins a live stroke from exactly the parameters its command then gets
// at the release (the Pattern Stamp and Spot Healing have no live form), the options bar's
// values among them, and each stroke is one History step under the tool's label.
TEST(CanvasTools, RetouchDragsShowLiveStrokesAndCommitOneStepEach) {
  struct Case {
    Tool tool;
    std::string_view id, step;
    bool live;
    // Options set before the drag, and what the stroke's parameters then hold.
    std::function<void(ToolOptions&)> options = {};
    std::vector<std::pair<std::string_view, std::string_view>> sends = {};
  };
  const Case cases[] = {
      {Tool::CloneStamp, "paint.cloneStamp", "Clone Stamp", true, {}, {{"source", ""}, {"offset", ""}}},
      {Tool::Healing, "paint.healingBrush", "Healing Brush", true,
       [](ToolOptions& o) { o.clone_sample = "currentAndBelow"; },
       {{"sampleLayer", R"("currentAndBelow")"}, {"aligned", "true"}, {"opacity", ""}, {"flow", ""}}},
      {Tool::SpotHealing, "paint.spotHealing", "Spot Healing Brush", false,
       [](ToolOptions& o) {
         o.spot_type = "proximityMatch";
         o.sample_all_layers = true;
       },
       {{"type", R"("proximityMatch")"}, {"sampleAllLayers", "true"}}},
      {Tool::SpotHealing, "paint.spotHealing", "Spot Healing Brush", false,
       [](ToolOptions& o) { o.spot_type = "createTexture"; },
       {{"type", R"("createTexture")"}, {"sampleAllLayers", "false"}}},
      {Tool::HistoryBrush, "paint.historyBrush", "History Brush", true},
      {Tool::PatternStamp, "paint.patternStamp", "Pattern Stamp", false},
      {Tool::Blur, "paint.blur", "Blur Tool", true},
      {Tool::Sharpen, "paint.sharpen", "Sharpen Tool", true},
      {Tool::Smudge, "paint.smudge", "Smudge Tool", true},
      {Tool::Dodge, "paint.dodge", "Dodge Tool", true},
      {Tool::Burn, "paint.burn", "Burn Tool", true},
      {Tool::Sponge, "paint.sponge", "Sponge Tool", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    Bench t;
    add_red_layer(t);
    t.pass_through = true;
    std::vector<std::size_t> batches;
    bool committed = false;
    std::vector<std::pair<std::string, std::string>> begun;  // (id, parameters without points)
    t.app->seams.begin_engine_stroke = [&](Session&, std::string_view id, const json::Value& params) {
      json::Value p = params;
      p.if_object()->erase("points");
      begun.emplace_back(std::string(id), json::write_compact(p));
      auto copy = std::make_shared<const Document>(*t.app->session->docs[0].doc);
      return std::make_unique<FakeStroke>(&batches, &committed, std::move(copy));
    };
    t.app->ui.tool = c.tool;
    if (c.options) c.options(t.app->ui.tool_options);
    if (c.tool == Tool::CloneStamp || c.tool == Tool::Healing) {
      t.mods.alt = true;
      t.click(Bench::at(14.5, 12.0));
      t.mods.alt = false;
      ASSERT_EQ(t.sent.size(), 1u);
      EXPECT_EQ(t.sent[0].id, "cloneSource.set");
      EXPECT_EQ(t.sent[0].params, compact(R"({"source":[15.0,12.0]})"));
      EXPECT_TRUE(begun.empty()) << "an Option-click paints nothing";
      EXPECT_EQ(t.app->ui.status, "Clone source set at 14, 12");
      t.sent.clear();
      // The Option-click set the session's active clone source, the one store the stroke
      // paints from: no source or offset is sent with it.
      const auto& slot = presets::state_of(*t.app->session).clone_sources[0];
      ASSERT_TRUE(slot.source);
      EXPECT_EQ(*slot.source, (std::array<double, 2>{15.0, 12.0}));
    }
    const DocState& st = t.app->session->docs[0];
    const std::size_t steps = st.history.undo_.size();
    t.press(Bench::at(12, 12));
    t.move({Bench::at(16, 14)});
    if (c.live) {
      ASSERT_TRUE(t.app->canvas.live);
      const Shown shown = display_doc(*t.app, 0);
      EXPECT_NE(shown.doc, t.app->session->docs[0].doc) << "the live stroke is what the canvas shows";
    } else {
      EXPECT_FALSE(t.app->canvas.live);
    }
    EXPECT_EQ(st.history.undo_.size(), steps) << "nothing is committed during the drag";
    t.move({Bench::at(24, 18)});
    t.release(Bench::at(24, 18));
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].id, c.id);
    EXPECT_EQ(t.app->ui.status.find("not available"), std::string::npos) << t.app->ui.status;
    {
      // An empty value: the key is not sent.
      const json::Value sent = *json::parse(t.sent[0].params);
      for (const auto& [key, value] : c.sends) {
        const json::Value* got = sent.find(key);
        if (value.empty())
          EXPECT_EQ(got, nullptr) << key;
        else
          EXPECT_TRUE(got != nullptr && json::write_compact(*got) == value) << key << " in " << t.sent[0].params;
      }
    }
    ASSERT_EQ(st.history.undo_.size(), steps + 1) << t.app->ui.status;
    EXPECT_EQ(st.history.current_label, c.step);
    EXPECT_FALSE(t.app->canvas.live);
    if (c.live) {
      ASSERT_EQ(begun.size(), 1u);
      EXPECT_EQ(begun[0].first, c.id);
      json::Value p = *json::parse(t.sent[0].params);
      p.if_object()->erase("points");
      EXPECT_EQ(begun[0].second, json::write_compact(p)) << "the live stroke and the command share their parameters";
    } else {
      EXPECT_TRUE(begun.empty());
    }
  }
}

// A Healing Brush drag before any source click sends nothing, starts no live stroke and
// says how to set a source, naming both keys; after an Alt-click, or a Ctrl-click (which
// window managers that take Alt+click leave to the window), the same drag heals as one step.
TEST(CanvasTools, AHealingDragWithoutASourceSaysHowToSetOne) {
  for (bool ui::Modifiers::*key : {&ui::Modifiers::alt, &ui::Modifiers::ctrl}) {
    SCOPED_TRACE(key == &ui::Modifiers::alt ? "Alt-click" : "Ctrl-click");
    Bench t;
    add_red_layer(t);
    t.pass_through = true;
    t.app->ui.tool = Tool::Healing;
    std::vector<std::string> begun;
    t.app->seams.begin_engine_stroke = [&](Session&, std::string_view id,
                                           const json::Value&) -> std::unique_ptr<EngineStroke> {
      begun.emplace_back(id);
      return nullptr;
    };
    const DocState& st = t.app->session->docs[0];
    const std::size_t steps = st.history.undo_.size();
    t.press(Bench::at(12, 12));
    t.move({Bench::at(20, 16)});
    EXPECT_TRUE(begun.empty()) << "no live stroke without a source";
    t.release(Bench::at(20, 16));
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(t.app->ui.status, "Alt-click or Ctrl-click to define a source point to clone from");
    EXPECT_TRUE(t.app->ui.status_is_error);
    EXPECT_EQ(st.history.undo_.size(), steps);
    t.mods.*key = true;
    t.click(Bench::at(25.0, 25.0));
    t.mods.*key = false;
    EXPECT_EQ(t.app->ui.tool, Tool::Healing);
    t.sent.clear();
    t.drag(Bench::at(12, 12), Bench::at(20, 16));
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].id, "paint.healingBrush");
    EXPECT_EQ(begun, std::vector<std::string>{"paint.healingBrush"});
    EXPECT_FALSE(t.app->ui.status_is_error) << t.app->ui.status;
    EXPECT_EQ(st.history.undo_.size(), steps + 1);
    EXPECT_EQ(st.history.current_label, "Healing Brush");
  }
}

// The pixel extents of the document's layers, bottom first.
std::vector<Rect> layer_extents(const Bench& t) {
  std::vector<Rect> out;
  for (const Layer& l : t.app->session->docs[0].doc->layers)
    out.push_back(l.surface() ? l.surface()->content_bounds() : Rect{});
  return out;
}

// One frame with a key press, handed to the arrow keys of the Move Tool as the shortcut
// handler hands it (or, with `handler`, to the shortcut handler itself, followed by the
// document area); whether the arrow keys took it.
bool press_events(Bench& t, std::vector<ui::Event> events, ui::Modifiers m, bool handler) {
  ui::RawInput raw;
  raw.screen_size = {400.0f, 300.0f};
  raw.events = std::move(events);
  raw.modifiers = m;
  raw.time = t.time;
  t.time += 1.0 / 60.0;
  bool taken = false;
  (void)t.ctx.run(std::move(raw), [&](ui::Ui& u) {
    if (!handler) {
      taken = move_mods::arrow_keys(*t.app, u.ctx());
      return;
    }
    shortcuts::handle(*t.app, u.ctx());
    ui::Rect drawn = t.area;
    drawn.min.y -= document_area::tab_strip_height(*t.app, Tokens::get(u.ctx()).pro != 0);
    document_area::document_area(*t.app, u, drawn);
  });
  return taken;
}
bool press_arrow(Bench& t, ui::Key key, ui::Modifiers m, bool handler = false) {
  return press_events(t, {KeyEv(key, true, false, m)}, m, handler);
}

// An Alt-drag with the Move Tool copies the layer at the press and moves the copy; the
// copy and its move are one history step, "Duplicate + Move", and one undo takes both
// back. The arrow keys nudge by 1 or 10 pixels, Alt copying first as one step, with the
// Move Tool or with Cmd held as a temporary Move Tool; a free transform's box moves
// instead, except in warp mode.
TEST(CanvasTools, AltDuplicatesFoldIntoOneStepAndTheArrowKeysNudge) {
  {
    Bench t;
    t.pass_through = true;
    add_red_layer(t);
    t.app->ui.tool = Tool::Move;
    t.app->ui.tool_options.move_auto_select = false;
    const std::size_t before = t.app->session->docs[0].history.undo_.size();
    t.mods.alt = true;
    t.press(Bench::at(20, 20));
    t.move({Bench::at(30, 18)});
    t.move({Bench::at(45.4, 14.4)});
    t.release(Bench::at(45.4, 14.4));
    t.frame({});
    const DocState& st = t.app->session->docs[0];
    EXPECT_EQ(layer_extents(t), (std::vector<Rect>{{10, 10, 30, 30}, {35, 4, 55, 24}})) << "the copy moved";
    EXPECT_EQ(st.history.undo_.size(), before + 1);
    EXPECT_EQ(st.history.current_label, "Duplicate + Move");
    ASSERT_TRUE(t.app->run("edit.undo", json::Object{}));
    EXPECT_EQ(layer_extents(t), (std::vector<Rect>{{10, 10, 30, 30}})) << "one undo removes the copy and its move";
    // The canvas takes no keyboard focus from the drag: the shortcut handler's arrows
    // reach the Move Tool.
    t.mods = {};
    (void)press_arrow(t, ui::Key::ArrowRight, {}, true);
    EXPECT_EQ(layer_extents(t), (std::vector<Rect>{{11, 10, 31, 30}}));
  }
  struct ArrowCase {
    const char* name;
    Tool tool;
    ui::Key key;
    ui::Modifiers mods;
    bool taken;
    std::vector<Rect> extents;
    const char* label;  // the history's current label after it
  };
  const ui::Modifiers none{}, shift{false, false, true, false}, alt_shift{true, false, true, false},
      alt{true, false, false, false}, ctrl{false, true, false, false};
  const ArrowCase cases[] = {
      {"Right moves 1 pixel", Tool::Move, ui::Key::ArrowRight, none, true, {{11, 10, 31, 30}}, "Move"},
      {"Shift+Down moves 10 pixels", Tool::Move, ui::Key::ArrowDown, shift, true, {{10, 20, 30, 40}}, "Move"},
      {"Alt+Up copies and moves 1 pixel", Tool::Move, ui::Key::ArrowUp, alt, true,
       {{10, 10, 30, 30}, {10, 9, 30, 29}}, "Duplicate + Move"},
      {"Alt+Shift+Left copies and moves 10 pixels as one step", Tool::Move, ui::Key::ArrowLeft, alt_shift, true,
       {{10, 10, 30, 30}, {0, 10, 20, 30}}, "Duplicate + Move"},
      {"Cmd+Up with the marquee moves the layer", Tool::RectMarquee, ui::Key::ArrowUp, ctrl, true,
       {{10, 9, 30, 29}}, "Move"},
      {"a plain arrow with the marquee moves no layer", Tool::RectMarquee, ui::Key::ArrowUp, none, false,
       {{10, 10, 30, 30}}, "Open"},
      {"Cmd+Right with the Zoom Tool is not taken", Tool::Zoom, ui::Key::ArrowRight, ctrl, false,
       {{10, 10, 30, 30}}, "Open"},
      {"Cmd+Right with the Brush moves the layer", Tool::Brush, ui::Key::ArrowRight, ctrl, true,
       {{11, 10, 31, 30}}, "Move"},
  };
  for (const ArrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    t.pass_through = true;
    add_red_layer(t);
    t.app->ui.tool = c.tool;
    const std::size_t before = t.app->session->docs[0].history.undo_.size();
    EXPECT_EQ(press_arrow(t, c.key, c.mods), c.taken);
    EXPECT_EQ(layer_extents(t), c.extents);
    const History& h = t.app->session->docs[0].history;
    EXPECT_EQ(h.undo_.size(), before + (c.taken ? 1u : 0u));
    EXPECT_EQ(h.current_label.substr(0, std::string_view(c.label).size()), c.label);
  }
  // A free transform's box and pivot move; in warp mode the key is taken and nothing moves.
  Bench t;
  t.app->ui.tool = Tool::Move;
  TransformSession ts;
  ts.quad = {{{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}};
  ts.pivot = {5.0, 5.0};
  t.app->ui.transform = ts;
  EXPECT_TRUE(press_arrow(t, ui::Key::ArrowRight, shift));
  EXPECT_EQ(t.app->ui.transform->quad[2], (std::array<double, 2>{20.0, 10.0}));
  EXPECT_EQ(t.app->ui.transform->pivot, (std::array<double, 2>{15.0, 5.0}));
  t.app->ui.transform->warp = json::Value(json::Object{});
  EXPECT_TRUE(press_arrow(t, ui::Key::ArrowDown, none));
  EXPECT_EQ(t.app->ui.transform->pivot, (std::array<double, 2>{15.0, 5.0}));
  EXPECT_TRUE(t.sent.empty());
}

// A right-click takes back the Polygonal Lasso's last point (the third clears it) and
// opens no menu while it does; a placed point keeps the selection tools from moving
// pixels, the outline, the layer or a guide. A double click finishes what the tool started: the
// polygon, a crop the Crop tool accepts there, the Move Tool's text edit, the type tools'
// word (not while Cmd is latched) and a free transform, whatever the tool.
TEST(CanvasTools, RightClicksTakeBackPointsAndDoubleClicksFinishTheWork) {
  {
    Bench t;
    t.app->ui.tool = Tool::PolygonLasso;
    for (const auto& p : {Bench::at(10, 10), Bench::at(60, 10), Bench::at(60, 50)}) {
      t.click(p);
      for (int i = 0; i < 30; ++i) t.frame({});  // no double click
    }
    auto& polygon = t.app->canvas.popups.polygon;
    ASSERT_EQ(polygon.size(), 3u);
    auto right_click = [&](ui::Vec2 p) {
      t.frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Secondary, true, {}}});
      t.frame({PointerButtonEv{p, ui::PointerButton::Secondary, false, {}}});
    };
    // Placed points: the wand and the polygon lasso neither move pixels nor the layer.
    t.select_rect(0, 0, 100, 80);
    const Mods cmd{false, true, false, false, true};
    EXPECT_EQ(selection_drag_kind(*t.app, Tool::MagicWand, {20.0, 20.0}, cmd), DragKind::ToolDrag);
    EXPECT_FALSE(command_moves_layer(*t.app, Tool::PolygonLasso, cmd, 150.0, 90.0));
    t.guides({}, {150.0});
    EXPECT_FALSE(command_guide_at(*t.app, Tool::PolygonLasso, cmd, 150.5, 40.0)) << "no guide drag either";
    right_click(Bench::at(100, 70));
    right_click(Bench::at(100, 70));
    EXPECT_EQ(polygon.size(), 1u);
    EXPECT_FALSE(t.app->canvas.popups.menu) << "no menu while a point is taken back";
    right_click(Bench::at(100, 70));
    EXPECT_TRUE(polygon.empty());
    EXPECT_EQ(selection_drag_kind(*t.app, Tool::MagicWand, {20.0, 20.0}, cmd), DragKind::Pixels);
    EXPECT_TRUE(command_moves_layer(*t.app, Tool::PolygonLasso, cmd, 150.0, 90.0));
    EXPECT_TRUE(command_guide_at(*t.app, Tool::PolygonLasso, cmd, 150.5, 40.0));
    EXPECT_TRUE(t.sent.empty());
  }
  struct DoubleCase {
    const char* name;
    Tool tool;
    std::function<void(Bench&)> setup;
    const char* hook;  // the hook expected to run, or null
    bool crop;         // "image.crop" sent
  };
  const DoubleCase cases[] = {
      {"Crop inside the frame commits", Tool::Crop, [](Bench&) {}, "commits_at", true},
      {"Crop where the tool declines", Tool::Crop, [](Bench& t) { t.answer = json::Value(false); }, "commits_at", false},
      {"the Move Tool edits the text there", Tool::Move,
       [](Bench& t) { t.app->ui.tool_options.move_auto_select = false; }, "edit_at", false},
      {"a type tool selects the word", Tool::Type, [](Bench&) {}, "select_word", false},
      {"latched Cmd keeps the word", Tool::Type, [](Bench& t) { t.app->canvas.tools.latched.cmd = true; }, nullptr,
       false},
      {"a free transform commits", Tool::Move, [](Bench& t) { t.app->ui.transform = TransformSession{}; },
       "transform", false},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench t;
    t.app->ui.tool = c.tool;
    t.answer = json::Value(true);
    c.setup(t);
    std::vector<std::string> ran;
    std::array<double, 2> at{};
    ClickHooks& h = t.app->canvas.tools.clicks;
    crop_ui::hooks_of(t.app->canvas.tools).commits_at = [&](const BrevantoApp& a, std::array<double, 2> p) {
      ran.push_back("commits_at");
      at = p;
      return crop_ui::state_of(a.canvas.tools).box && t.answer == json::Value(true);
    };
    h.type_edit_at = [&](BrevantoApp&, std::array<double, 2> p) {
      ran.push_back("edit_at");
      at = p;
    };
    h.type_select_word = [&](BrevantoApp&, std::array<double, 2> p) {
      ran.push_back("select_word");
      at = p;
    };
    h.transform_commit = [&](BrevantoApp&) { ran.push_back("transform"); };
    crop_ui::state_of(t.app->canvas.tools).box = std::array{20.0, 20.0, 80.0, 60.0};
    t.click(Bench::at(40.5, 30.5));
    EXPECT_TRUE(ran.empty()) << "a single click finishes nothing";
    t.click(Bench::at(40.5, 30.5));
    EXPECT_EQ(ran, c.hook ? std::vector<std::string>{c.hook} : std::vector<std::string>{});
    if (c.hook && std::string_view(c.hook) != "transform") {
      EXPECT_EQ(at, (std::array<double, 2>{40.5, 30.5}));
    }
    const bool cropped = std::any_of(t.sent.begin(), t.sent.end(), [](const Recorded& r) { return r.id == "image.crop"; });
    EXPECT_EQ(cropped, c.crop);
  }
}

// The bench's document as one blue Background layer, active and selected.
DocState& blue_background(Bench& t) {
  DocState& st = t.app->session->docs[0];
  Document d = *st.doc;
  d.layers = Document::with_background("d", 200, 100, ColorMode::Rgb, SampleType::U8,
                                       Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f})
                 .layers;
  st.active_layer = d.layers[0].id;
  st.selected = {d.layers[0].id};
  st.doc = std::make_shared<const Document>(std::move(d));
  return st;
}

// Through the engine's float: a Move Tool drag inside the selection of the Background
// (whose position lock the float allows) floats the selected pixels and moves them while
// the document stays as it was; the piece's offset follows the drag; the release drops it
// into the layer as one "Move" step, and a Marquee click outside it then deselects.
TEST(CanvasTools, AMoveToolDragInsideTheSelectionFloatsThroughTheEngine) {
  Bench t;
  t.pass_through = true;
  DocState& st = blue_background(t);
  t.select_rect(20, 10, 40, 30);
  t.sent.clear();
  t.app->ui.tool = Tool::Move;
  ASSERT_TRUE(move_ui::moves_selected_pixels_with(*t.app, Tool::Move));
  const std::vector<std::string> marquee_only = st.history.entries();
  t.press(Bench::at(30, 20));
  t.move({Bench::at(40, 25)});
  EXPECT_EQ(move_ui::floating_offset(*t.app), (std::array<std::int32_t, 2>{10, 5})) << "the drag in progress";
  // While the drag is held the canvas shows the piece at its offset over the hole.
  auto shown_px = [&](std::int32_t x, std::int32_t y) {
    const auto shown = move_ui::display_doc(*t.app, 0);
    const Surface* s = shown ? shown->doc->layers[0].surface() : nullptr;
    return s ? s->to_interleaved(Rect{x, y, x + 1, y + 1}) : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> white{255, 255, 255, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(shown_px(20, 10), white) << "the hole, while the piece floats away";
  EXPECT_EQ(shown_px(29, 14), white);
  EXPECT_EQ(shown_px(30, 15), blue) << "the piece at (10, 5)";
  EXPECT_EQ(shown_px(100, 50), blue);
  const auto held = move_ui::display_doc(*t.app, 0);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(move_ui::display_doc(*t.app, 0)->doc, held->doc) << "one build per offset";
  t.move({Bench::at(35, 20)});
  EXPECT_EQ(shown_px(24, 10), white) << "the hole stays where the piece was cut";
  EXPECT_EQ(shown_px(25, 10), blue) << "the piece follows the drag to (5, 0)";
  EXPECT_EQ(shown_px(64, 39), blue);
  EXPECT_EQ(shown_px(65, 39), blue) << "outside both";
  t.move({Bench::at(40, 25)});
  EXPECT_EQ(st.history.entries(), marquee_only) << "nothing recorded while the piece floats";
  t.release(Bench::at(40, 25));
  ASSERT_EQ(t.sent.size(), 3u);
  EXPECT_EQ(t.sent[0].id + t.sent[0].params, "select.float" + compact(R"({"dx":0.0,"dy":0.0,"copy":false})"));
  EXPECT_EQ(t.sent[1].id + t.sent[1].params, "select.float" + compact(R"({"dx":10,"dy":5})"));
  EXPECT_EQ(t.sent[2].id + t.sent[2].params, "select.drop{}");
  EXPECT_FALSE(live_floating(*t.app)) << "the release dropped the piece";
  EXPECT_FALSE(move_ui::display_doc(*t.app, 0)) << "dropped: the document itself is shown";
  std::vector<std::string> want = marquee_only;
  want.push_back("Move");
  EXPECT_EQ(st.history.entries(), want) << "the drag is one Move step";
  t.app->ui.tool = Tool::RectMarquee;
  t.click(Bench::at(150, 80));
  want.push_back("Deselect");
  EXPECT_EQ(st.history.entries(), want);
  const Surface* px = st.doc->layers[0].surface();
  ASSERT_NE(px, nullptr);
  auto at = [&](std::int32_t x, std::int32_t y) { return px->to_interleaved(Rect{x, y, x + 1, y + 1}); };
  EXPECT_EQ(at(20, 10), (std::vector<std::uint8_t>{255, 255, 255, 255})) << "the hole takes the white background";
  EXPECT_EQ(at(30, 15), (std::vector<std::uint8_t>{0, 0, 255, 255})) << "the piece";
  EXPECT_EQ(at(49, 34), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(at(100, 50), (std::vector<std::uint8_t>{0, 0, 255, 255})) << "outside both";
}

// Escape while a Move Tool drag of the selected pixels is held cancels the drag, with
// Shift held as well (it belongs to the drag): the piece goes back, nothing is recorded,
// the selection and the document stay as before the press, and the rest of the drag and
// its release send nothing and say nothing. Escape with no drag held still deselects.
TEST(CanvasTools, EscapeDuringAMoveToolDragOfSelectedPixelsCancelsIt) {
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift held" : "no modifiers");
    Bench t;
    t.pass_through = true;
    DocState& st = blue_background(t);
    t.select_rect(20, 10, 40, 30);
    t.app->ui.tool = Tool::Move;
    const std::vector<std::string> marquee_only = st.history.entries();
    const std::shared_ptr<const Document> before = st.doc;
    ASSERT_TRUE(before->selection);
    t.sent.clear();
    t.mods.shift = shift;
    t.press(Bench::at(30, 20));
    t.move({Bench::at(40, 20)});
    ASSERT_EQ(move_ui::floating_offset(*t.app), (std::array<std::int32_t, 2>{10, 0})) << "the piece follows";
    press_events(t, {KeyEv(ui::Key::Escape, true, false, t.mods)}, t.mods, true);
    EXPECT_FALSE(t.app->canvas.tools.drag) << "the drag is over";
    EXPECT_FALSE(live_floating(*t.app)) << "the piece is back in its place";
    EXPECT_FALSE(move_ui::display_doc(*t.app, 0)) << "the document itself is shown";
    t.move({Bench::at(60, 20)});
    EXPECT_FALSE(move_ui::floating_offset(*t.app)) << "the rest of the drag moves nothing";
    t.release(Bench::at(60, 20));
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0].id, "select.float") << "at the press";
    EXPECT_EQ(t.sent[1].id + t.sent[1].params, "select.drop{}") << "the piece at its place, forgotten";
    EXPECT_EQ(st.history.entries(), marquee_only) << "nothing recorded";
    EXPECT_EQ(st.doc, before) << "the document as before the press, its selection kept";
    EXPECT_FALSE(t.app->ui.status_is_error) << t.app->ui.status;
    EXPECT_FALSE(live_floating(*t.app));
    // With no drag held, Escape drops the selection as before.
    t.mods = {};
    press_events(t, {KeyEv(ui::Key::Escape, true, false, {})}, {}, true);
    std::vector<std::string> want = marquee_only;
    want.push_back("Deselect");
    EXPECT_EQ(st.history.entries(), want);
    EXPECT_FALSE(st.doc->selection);
  }
}

// Snapping, against the engine's own targets on the 200 x 100 bench at zoom 1 (8 points
// = 8 pixels): layer "P" covers (30, 30)-(60, 50), "Q" (150, 70)-(190, 90), a guide at
// x = 120. Each row drags and checks the command the gesture ends in.
TEST(CanvasTools, DragsSnapToTheCanvasGuidesLayersAndGrid) {
  using B = Bench;
  struct Row {
    const char* what;
    Tool tool;
    std::function<void(B&)> setup;
    ui::Vec2 from, to;
    const char* id;
    const char* json;  // the command's JSON
  };
  const std::vector<Row> rows{
      {"a layer's left edge 3 pixels from the canvas edge", Tool::Move, nullptr, B::at(40, 40), B::at(13, 40),
       "layer.translate", R"({"dx":-30,"dy":0})"},
      {"with View > Snap off the canvas edge is no target", Tool::Move,
       [](B& t) { t.app->ui.menu_facts.snap = false; }, B::at(40, 40), B::at(13, 40), "layer.translate",
       R"({"dx":-27,"dy":0})"},
      {"nor with Snap To > Document Bounds off", Tool::Move,
       [](B& t) { t.app->ui.menu_facts.snap_to.document_bounds = false; }, B::at(40, 40), B::at(13, 40),
       "layer.translate", R"({"dx":-27,"dy":0})"},
      {"the right edge 2 from the guide beats the centre 3 from the canvas centre", Tool::Move, nullptr,
       B::at(40, 40), B::at(98, 40), "layer.translate", R"({"dx":60,"dy":0})"},
      {"Snap To > Guides off: the centre snaps", Tool::Move,
       [](B& t) { t.app->ui.menu_facts.snap_to.guides = false; }, B::at(40, 40), B::at(98, 40), "layer.translate",
       R"({"dx":55,"dy":0})"},
      {"hidden guides are no targets", Tool::Move, [](B& t) { t.app->ui.menu_facts.guides = false; }, B::at(40, 40),
       B::at(98, 40), "layer.translate", R"({"dx":55,"dy":0})"},
      {"another layer's edge (the centre 2 pixels from Q's left edge)", Tool::Move, nullptr, B::at(40, 40),
       B::at(143, 40), "layer.translate", R"({"dx":105,"dy":0})"},
      {"Snap To > Layers off", Tool::Move, [](B& t) { t.app->ui.menu_facts.snap_to.layers = false; }, B::at(40, 40),
       B::at(143, 40), "layer.translate", R"({"dx":103,"dy":0})"},
      {"snapping off, the smart guides still snap to layers", Tool::Move,
       [](B& t) { t.app->ui.menu_facts.snap = false; }, B::at(40, 40), B::at(143, 40), "layer.translate",
       R"({"dx":105,"dy":0})"},
      {"nor with the smart guides off", Tool::Move,
       [](B& t) { t.app->ui.menu_facts.snap = t.app->ui.menu_facts.smart_guides = false; }, B::at(40, 40),
       B::at(143, 40), "layer.translate", R"({"dx":103,"dy":0})"},
      {"the grid, shown and snapped to (10 pixels)", Tool::Move,
       [](B& t) {
         t.app->ui.menu_facts.grid = true;
         t.app->session->edit_prefs([](prefs::Preferences& p) {
           p.guides_grid_and_slices.gridline_every = 20.0;
           p.guides_grid_and_slices.grid_unit = prefs::Unit::Pixels;
           p.guides_grid_and_slices.subdivisions = 2;
         });
       },
       B::at(40, 40), B::at(44, 43), "layer.translate", R"({"dx":5,"dy":0})"},
      {"a guide dragged near the canvas centre", Tool::Move, nullptr, B::at(120, 20), B::at(97, 20), "view.moveGuide",
       R"({"orientation":"vertical","index":0,"position":100.0})"},
      {"a new marquee's corners", Tool::RectMarquee, nullptr, B::at(3, 2), B::at(57.5, 47), "select.rect",
       R"({"x":0.0,"y":0.0,"width":60.0,"height":50.0,"mode":"replace","ellipse":false,"antiAlias":true,"feather":0.0})"},
      {"the selection outline's edge meets the canvas centre", Tool::RectMarquee,
       [](B& t) { t.select_rect(0, 0, 20, 20); }, B::at(10, 10), B::at(107, 12), "select.transformSelection",
       R"({"dx":100,"dy":0})"},
      {"and without snapping it follows the pointer", Tool::RectMarquee,
       [](B& t) {
         t.select_rect(0, 0, 20, 20);
         t.app->ui.menu_facts.snap = false;
       },
       B::at(10, 10), B::at(107, 12), "select.transformSelection", R"({"dx":97,"dy":2})"},
  };
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  for (const Row& r : rows) {
    B t;
    t.app->ui.menu_facts.snap = t.app->ui.menu_facts.smart_guides = true;
    DocState& st = t.app->session->docs[0];
    Document d = *st.doc;
    d.layers.push_back(Layer::raster("P", rgba8));
    d.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{30, 30, 60, 50}, from_rgba(rgba8, {1, 0, 0, 1}));
    d.layers.push_back(Layer::raster("Q", rgba8));
    d.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{150, 70, 190, 90}, from_rgba(rgba8, {0, 0, 1, 1}));
    d.guides.vertical = {120.0};
    st.active_layer = d.layers[0].id;
    st.selected = {d.layers[0].id};
    st.doc = std::make_shared<const Document>(std::move(d));
    t.app->ui.tool = r.tool;
    t.app->ui.tool_options.move_auto_select = false;
    if (r.setup) r.setup(t);
    t.sent.clear();
    t.drag(r.from, r.to);
    std::optional<std::string> got;
    for (const Recorded& c : t.sent)
      if (c.id == r.id) got = c.params;
    EXPECT_EQ(got, std::optional<std::string>(compact(r.json))) << r.what;
    EXPECT_FALSE(t.app->canvas.tools.snap.active) << r.what << ": the release ends the snapping";
  }
}

// The snapping state itself: lines of the last snapped event, suspension by Ctrl without
// the command bit, guides dragged from a ruler, selection_rect with a floating offset.
TEST(CanvasTools, SnapStateLinesAndRulerGuides) {
  Bench t;
  t.app->ui.menu_facts.snap = true;
  t.guides({}, {120.0});
  t.app->ui.tool = Tool::RectMarquee;
  ToolEvent press{ToolEvent::Kind::Press, 3.0, 50.0};
  const Mods none;
  snap_ui::filter_event(*t.app, press, none);
  EXPECT_EQ(press.x, 0.0) << "a new selection's press snaps";
  EXPECT_EQ(press.y, 50.0);
  ASSERT_TRUE(t.app->canvas.tools.snap.active);
  EXPECT_EQ(t.app->canvas.tools.snap.lines,
            (std::vector<snap::SnapLine>{{0, 0, 100, snap::Kind::CanvasEdge, true},
                                         {50, 0, 200, snap::Kind::CanvasCentre, false}}));
  ToolEvent drag{ToolEvent::Kind::Drag, 117.0, 60.0};
  Mods ctrl;
  ctrl.ctrl = true;
  snap_ui::filter_event(*t.app, drag, ctrl);
  EXPECT_EQ(drag.x, 117.0) << "Ctrl without the command bit suspends snapping";
  EXPECT_TRUE(t.app->canvas.tools.snap.lines.empty());
  drag = {ToolEvent::Kind::Drag, 117.0, 60.0};
  snap_ui::filter_event(*t.app, drag, none);
  EXPECT_EQ(drag.x, 120.0) << "the guide";
  ToolEvent release{ToolEvent::Kind::Release, 197.0, 96.0};
  snap_ui::filter_event(*t.app, release, none);
  EXPECT_EQ(release.x, 200.0);
  EXPECT_EQ(release.y, 100.0);
  EXPECT_FALSE(t.app->canvas.tools.snap.active);
  EXPECT_TRUE(t.app->canvas.tools.snap.lines.empty());
  // New guides from a ruler: the guides themselves are no targets, snapping off leaves
  // the position, a new revision builds new targets.
  EXPECT_EQ(snap_ui::snap_guide(*t.app, true, 116.0), 116.0) << "the guide at 120 is left out";
  EXPECT_EQ(snap_ui::snap_guide(*t.app, true, 104.0), 100.0);
  EXPECT_EQ(snap_ui::snap_guide(*t.app, false, 93.5), 100.0);
  t.app->ui.menu_facts.snap = false;
  EXPECT_EQ(snap_ui::snap_guide(*t.app, true, 104.0), 104.0);
  t.app->ui.menu_facts.snap = true;
  t.select_rect(10, 10, 20, 20);
  EXPECT_EQ(snap_ui::snap_guide(*t.app, true, 34.0), 30.0) << "the selection's edge, after the new revision";
  EXPECT_EQ(snap_ui::selection_rect(*t.app), (std::array<double, 4>{10, 10, 30, 30}));
  EXPECT_EQ(snap_ui::quad_rect({{{5, 2}, {std::nan(""), 9}, {-1, std::nan("")}, {3, 4}}}),
            (std::array<double, 4>{-1, 2, 5, 9}));
  // A free transform: a press inside its box moves the box, not on a handle or outside;
  // in perspective the corners snap as points.
  TransformSession ft;
  ft.quad = {{{20, 20}, {80, 20}, {80, 70}, {20, 70}}};
  t.app->ui.transform = ft;
  t.app->ui.tool = Tool::Move;
  auto pressed = [&](double x, double y) {
    ToolEvent e{ToolEvent::Kind::Press, x, y};
    snap_ui::filter_event(*t.app, e, none);
    return t.app->canvas.tools.snap.active;
  };
  const auto box = pressed(50, 40);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->kind, SnapKind::TransformBox);
  EXPECT_EQ(box->moving, (std::array<double, 4>{20, 20, 80, 70}));
  EXPECT_EQ(snap_ui::apply(*t.app, {33, 40}), (std::array<double, 2>{30, 45}))
      << "the box's left edge on x = 0, its centre on the canvas centre line";
  EXPECT_FALSE(pressed(21, 21)) << "a corner handle";
  EXPECT_FALSE(pressed(50, 65)) << "an edge's middle";
  EXPECT_FALSE(pressed(150, 80)) << "outside the box";
  t.app->ui.transform->mode = TransformMode::Perspective;
  ToolEvent corner{ToolEvent::Kind::Press, 3, 52};
  snap_ui::filter_event(*t.app, corner, none);
  EXPECT_EQ(corner.x, 0.0) << "a perspective corner";
  EXPECT_EQ(corner.y, 50.0);
  t.app->ui.transform.reset();
  // Zoom 4: 8 points are 2 pixels.
  t.app->ui.views[0].zoom = 4.0f;
  EXPECT_EQ(snap_ui::tolerance(*t.app), 2.0);
}

// The Move Tool's hover outline: a group outlines its shown members (a hidden member and
// the members of a hidden sub-group left out), a fill layer without an enabled mask the
// canvas, the Background and hidden layers nothing; resting in one pixel keeps the
// record, the next pixel or a new revision computes it again.
TEST(CanvasTools, TheMoveToolOutlinesTheLayerAClickWouldPick) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  auto painted = [&](std::string_view name, const Rect& r) {
    Layer l = Layer::raster(name, rgba8);
    l.content.get<LayerContent::Raster>().fill_rect(r, from_rgba(rgba8, {1, 0, 0, 1}));
    return l;
  };
  Document d = Document::with_background("h", 200, 100, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  Layer hidden = painted("Hidden", Rect{0, 0, 200, 100});
  hidden.visible = false;
  LayerContent::Group inner;
  inner.children = {painted("InHidden", Rect{150, 0, 190, 10})};
  Layer hidden_group = Layer::create("HiddenGroup", LayerContent(std::move(inner)));
  hidden_group.visible = false;
  LayerContent::Group g;
  g.children = {painted("A", Rect{10, 10, 20, 20}), painted("B", Rect{40, 30, 50, 60}), hidden, hidden_group};
  d.layers.push_back(Layer::create("G", LayerContent(std::move(g))));
  d.layers.push_back(Layer::create("Fill", LayerContent(Fill{})));
  const LayerId bg = d.layers[0].id, grp = d.layers[1].id, fill = d.layers[2].id;
  const Layer* hidden_layer = nullptr;
  for (const auto& w : d.walk())
    if (w.layer->name == "Hidden") hidden_layer = w.layer;
  ASSERT_NE(hidden_layer, nullptr);
  EXPECT_EQ(move_hover::outline(d, grp), (Rect{10, 10, 50, 60}));
  EXPECT_EQ(move_hover::outline(d, fill), (Rect{0, 0, 200, 100}));
  EXPECT_EQ(move_hover::outline(d, bg), std::nullopt) << "the Background";
  EXPECT_EQ(move_hover::outline(d, hidden_layer->id), std::nullopt) << "a hidden layer";
  EXPECT_EQ(move_hover::outline(d, LayerId{{999999}}), std::nullopt);
  // In the canvas: the record follows the pointer's pixel and the revision.
  Bench t;
  t.app->session->docs[0] = DocState::create(std::move(d), std::nullopt);
  t.app->session->docs[0].active_layer = fill;
  t.app->ui.tool = Tool::Move;
  t.app->ui.tool_options.move_target = "group";
  t.move({Bench::at(15.2, 15.7)});
  t.frame({});
  ASSERT_TRUE(move_ui::state_of(t.app->canvas.tools).hover);
  const MoveHoverRecord first = *move_ui::state_of(t.app->canvas.tools).hover;
  EXPECT_EQ(first.x, 15);
  EXPECT_EQ(first.y, 15);
  EXPECT_TRUE(first.group);
  EXPECT_TRUE(first.outline.has_value()) << "the fill on top, or the group, is picked";
  t.move({Bench::at(15.8, 15.1)});
  EXPECT_EQ(move_ui::state_of(t.app->canvas.tools).hover->x, 15) << "the same pixel";
  t.move({Bench::at(16.1, 15.1)});
  EXPECT_EQ(move_ui::state_of(t.app->canvas.tools).hover->x, 16) << "the next pixel";
  t.mods.ctrl = true;
  t.frame({});
  EXPECT_FALSE(move_ui::state_of(t.app->canvas.tools).hover) << "Cmd turns auto-select off";
  t.mods.ctrl = false;
  t.frame({});
  EXPECT_TRUE(move_ui::state_of(t.app->canvas.tools).hover);
  t.app->session->edit_prefs([](prefs::Preferences& p) { p.tools.show_highlight_on_rollover = false; });
  t.frame({});
  EXPECT_FALSE(move_ui::state_of(t.app->canvas.tools).hover) << "the preference off";
}

// Free Transform driven by keys and the pointer: Ctrl+T opens the box over the layer's
// bounds, a corner drag scales it while the canvas shows the layer mapped (the document
// untouched), and Enter sends exactly one "edit.transform" whose result is the preview's
// layer; Escape sends nothing; a click outside the box commits.
TEST(CanvasTools, FreeTransformPreviewsTheBoxAndCommitsOneTransform) {
  const ui::Modifiers ctrl{false, true, false, false};
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  t.app->ui.tool = Tool::Move;
  const std::shared_ptr<const Document> live = t.app->session->docs[0].doc;
  const std::uint64_t id = live->layers.back().id.value;
  (void)press_arrow(t, ui::Key::T, ctrl, true);
  ASSERT_TRUE(t.app->ui.transform);
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{10, 10, 30, 30}));
  t.drag(Bench::at(30, 30), Bench::at(40, 35));  // corner 2: uniform 1.5 about corner 0
  EXPECT_EQ(t.app->ui.transform->quad[2], (std::array<double, 2>{40, 40}));
  const Shown shown = display_doc(*t.app, 0);
  ASSERT_NE(shown.doc, nullptr);
  EXPECT_NE(shown.key, 0u);
  const Rect grown = shown.doc->layers.back().surface()->content_bounds();
  EXPECT_TRUE(grown.x1 >= 40 && grown.x1 <= 41 && grown.y1 >= 40 && grown.y1 <= 41) << "mapped to 30 x 30";
  EXPECT_EQ(t.app->session->docs[0].doc, live) << "no document edit before the commit";
  EXPECT_TRUE(t.sent.empty());
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  brevanto::testing::finish_jobs(*t.app->session);  // the commit's job ends and its step is applied
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "edit.transform");
  EXPECT_EQ(t.sent[0].params, compact(R"({"layer":)" + std::to_string(id) +
                                      R"(,"rect":[10.0,10.0,30.0,30.0],"quad":[[10.0,10.0],[40.0,10.0],)"
                                      R"([40.0,40.0],[10.0,40.0]],"interpolation":"bicubic"})"));
  EXPECT_FALSE(t.app->ui.transform);
  EXPECT_FALSE(t.app->transform_preview);
  const DocState& st = t.app->session->docs[0];
  EXPECT_EQ(st.history.current_label, "Free Transform");
  EXPECT_EQ(*st.doc->layers.back().surface(), *shown.doc->layers.back().surface())
      << "the preview showed what the engine made";
  EXPECT_EQ(display_doc(*t.app, 0).key, 0u);

  // Escape: nothing sent, the box gone, the document as it was.
  t.sent.clear();
  const std::shared_ptr<const Document> after = st.doc;
  (void)press_arrow(t, ui::Key::T, ctrl, true);
  ASSERT_TRUE(t.app->ui.transform);
  (void)press_arrow(t, ui::Key::ArrowRight, {}, true);  // the box moves by a pixel
  (void)press_arrow(t, ui::Key::Escape, {}, true);
  EXPECT_FALSE(t.app->ui.transform);
  EXPECT_TRUE(t.sent.empty());
  EXPECT_EQ(st.doc, after);

  // An untouched box commits nothing; a click outside the box commits the box.
  (void)press_arrow(t, ui::Key::T, ctrl, true);
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  EXPECT_TRUE(t.sent.empty());
  (void)press_arrow(t, ui::Key::T, ctrl, true);
  (void)press_arrow(t, ui::Key::ArrowRight, {}, true);
  t.click(Bench::at(150, 80));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "edit.transform");
  EXPECT_FALSE(t.app->ui.transform);
}

// While a session runs, undo and redo move through the box's own steps, the rotate and flip
// presets change only the box, the conflicting commands are refused, and leaving for
// another tool commits while a vanished layer cancels.
TEST(CanvasTools, TheFreeTransformInterceptAndLeavingTheSession) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  t.app->ui.tool = Tool::Move;
  const std::size_t undo_before = t.app->session->docs[0].history.undo_.size();
  ASSERT_FALSE(transform_tool::begin(*t.app));
  const Quad start = t.app->ui.transform->quad;
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.undo"), false);
  EXPECT_TRUE(t.app->run("edit.undo", json::Object{})->is_null()) << "nothing to undo yet";
  // A move by 5 (the arrow keys; the small box's handles cover most of it at zoom 1).
  for (int i = 0; i < 5; ++i) (void)press_arrow(t, ui::Key::ArrowRight, {}, true);
  const Quad moved = t.app->ui.transform->quad;
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.undo"), true) << "the box differs from the last recorded step";
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.redo"), false);
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.puppetWarp"), false);
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.transform.flipVertical"), true);
  const CommandResult undone = t.app->run("edit.undo", json::Object{});
  ASSERT_TRUE(undone);
  EXPECT_EQ(t.app->ui.transform->quad, start);
  ASSERT_NE(undone->find("transform"), nullptr);
  EXPECT_TRUE(t.app->run("edit.redo", json::Object{}));
  EXPECT_EQ(t.app->ui.transform->quad, moved);
  // The cursor over the box (15, 10)-(35, 30), pivot (25, 20), radius 12.
  const std::vector<std::pair<transform_tool::Pt, ui::CursorIcon>> cursors = {
      {{15, 10}, ui::CursorIcon::ResizeNwSe}, {{35, 10}, ui::CursorIcon::ResizeNeSw},
      {{35, 20}, ui::CursorIcon::ResizeHorizontal}, {{25, 20.5}, ui::CursorIcon::Crosshair},
      {{-5, -5}, ui::CursorIcon::None}, {{150, 80}, ui::CursorIcon::Default}};
  for (const auto& [at, icon] : cursors) EXPECT_EQ(transform_tool::cursor(*t.app, at), icon) << at[0] << "," << at[1];
  // Flip Horizontal mirrors the box about its pivot (the middle of the moved box).
  ASSERT_TRUE(t.app->run("edit.transform.flipHorizontal", json::Object{}));
  EXPECT_EQ(t.app->ui.transform->quad[0], moved[1]);
  const CommandResult refused = t.app->run("edit.puppetWarp", json::Object{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Commit or cancel the transform first");
  EXPECT_EQ(t.app->session->docs[0].history.undo_.size(), undo_before) << "the document's history untouched";
  // Another mode chosen from the menu during the session changes only the mode.
  ASSERT_TRUE(transform_tool::menu_answer(*t.app, "edit.transform.skew", json::Object{}));
  EXPECT_EQ(t.app->ui.transform->mode, TransformMode::Skew);
  EXPECT_EQ(t.app->session->docs[0].history.undo_.size(), undo_before);
  // Another tool: the session commits.
  t.sent.clear();
  t.app->ui.tool = Tool::Brush;
  transform_tool::end_if_left(*t.app);
  EXPECT_FALSE(t.app->ui.transform);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "edit.transform");
  // The layer gone: the next look cancels.
  t.app->ui.tool = Tool::Move;
  ASSERT_FALSE(transform_tool::begin(*t.app));
  t.app->ui.transform->layer = 987654;
  t.sent.clear();
  transform_tool::end_if_left(*t.app);
  EXPECT_FALSE(t.app->ui.transform);
  EXPECT_TRUE(t.sent.empty());
  // Refusals of the start.
  Bench empty;
  EXPECT_EQ(transform_tool::begin(*empty.app), std::optional<std::string>("no active layer"));
}

// Free Transform a Copy: the layer is duplicated in place for the session; cancelling takes
// the copy back without a redo step, committing folds the copy and the transform into one
// step.
TEST(CanvasTools, FreeTransformACopyTakesBackOrFoldsTheCopy) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  const DocState& st = t.app->session->docs[0];
  const std::size_t steps = st.history.undo_.size();
  ASSERT_FALSE(transform_tool::begin_copy(*t.app));
  EXPECT_EQ(st.doc->layers.size(), 2u);
  ASSERT_TRUE(t.app->ui.transform);
  EXPECT_EQ(t.app->ui.transform->made, MadeLayer::Copy);
  transform_tool::cancel(*t.app);
  EXPECT_EQ(st.doc->layers.size(), 1u) << "the copy is taken back";
  EXPECT_EQ(st.history.undo_.size(), steps);
  EXPECT_TRUE(st.history.redo_.empty());
  ASSERT_FALSE(transform_tool::begin_copy(*t.app));
  (void)press_arrow(t, ui::Key::ArrowRight, {}, true);
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  EXPECT_FALSE(t.app->ui.transform);
  EXPECT_EQ(layer_extents(t), (std::vector<Rect>{{10, 10, 30, 30}, {11, 10, 31, 30}}));
  EXPECT_EQ(st.history.undo_.size(), steps + 1) << "the copy and its transform are one step";
  ASSERT_TRUE(t.app->run("edit.undo", json::Object{}));
  EXPECT_EQ(layer_extents(t), (std::vector<Rect>{{10, 10, 30, 30}}));
}

// With a selection and background jobs on, the copy is Layer via Copy's job, waited for:
// the transform begins on the new layer, and cancelling takes it back.
TEST(CanvasTools, FreeTransformACopyOfASelectionWaitsForTheLayerViaCopyJob) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  ASSERT_TRUE(t.app->run("select.rect", json::Object{{"x", 12}, {"y", 12}, {"width", 10}, {"height", 10}}));
  t.app->background_jobs = true;
  const DocState& st = t.app->session->docs[0];
  const std::size_t steps = st.history.undo_.size();
  ASSERT_FALSE(transform_tool::begin_copy(*t.app));
  ASSERT_EQ(st.doc->layers.size(), 2u) << "the copy is made before its transform begins";
  ASSERT_TRUE(t.app->ui.transform);
  EXPECT_EQ(t.app->ui.transform->layer, st.doc->layers[1].id.value);
  EXPECT_EQ(t.app->ui.transform->made, MadeLayer::Copy);
  transform_tool::cancel(*t.app);
  EXPECT_EQ(st.doc->layers.size(), 1u) << "the copy is taken back";
  EXPECT_EQ(st.history.undo_.size(), steps);
}

// Every tool's basic gesture (the table of tool_gestures.hpp) on a document with a painted
// pixel layer, in a rig whose tool hooks are the ones the program fills (the Custom Shape
// Tool's chosen shape and its placing): each gesture has its own effect on the document,
// the view or the colours, and none says that its tool is not built.
bool press_events(Bench& t, std::vector<ui::Event> events, ui::Modifiers m, bool handler);
TEST(CanvasTools, EveryToolsGestureHasItsEffect) {
  using interface_test::Effect;
  std::set<Tool> seen;
  for (const interface_test::ToolGesture& row : interface_test::tool_gestures()) {
    SCOPED_TRACE(std::string(name_of(row.tool)));
    seen.insert(row.tool);
    Bench t;
    t.pass_through = true;
    // The painted layer is the document's first history state, as an opened picture is
    // (the History Brush paints from that state).
    ASSERT_TRUE(t.app->session->execute("layer.new.layer", json::Object{}));
    for (const interface_test::SetUp& s : interface_test::ground())
      ASSERT_TRUE(t.app->session->execute(s.id, *json::parse(s.params))) << s.id;
    t.app->session->docs[0] = DocState::create(Document(*t.app->session->docs[0].doc), std::nullopt);
    t.app->seams.custom_shape_name = preset_panels::chosen_shape;
    t.app->seams.place_custom_shape = preset_panels::finish_custom_shape;
    for (const interface_test::SetUp& s : row.set_up)
      ASSERT_TRUE(t.app->session->execute(s.id, *json::parse(s.params))) << s.id;
    t.frame({});
    t.app->ui.tool = row.tool;
    t.app->ui.status.clear();
    const interface_test::Before before(t.app->session->docs[0]);
    const View view = t.app->ui.views[0];
    const Rgba fg = t.app->session->tool.foreground;
    for (const interface_test::GestureStep& step : row.steps) {
      if (!step.key.empty()) {
        if (const auto k = interface_test::key_press(step)) {
          ui::Modifiers m;
          m.ctrl = k->ctrl;
          (void)press_events(t, {KeyEv(k->name == "Enter" ? ui::Key::Enter : ui::Key::Escape, true, false, m)}, m, true);
        } else {
          (void)press_events(t, {ui::event::Text{std::string(step.key)}}, {}, true);
        }
        continue;
      }
      t.mods.alt = step.alt;
      t.press(Bench::at(step.points.front()[0], step.points.front()[1]));
      for (std::size_t i = 1; i < step.points.size(); ++i) t.move({Bench::at(step.points[i][0], step.points[i][1])});
      t.release(Bench::at(step.points.back()[0], step.points.back()[1]));
      t.mods.alt = false;
    }
    testing::finish_jobs(*t.app->session);
    t.frame({});
    EXPECT_EQ(t.app->ui.status.find("is not available in this build"), std::string::npos) << t.app->ui.status;
    const std::set<Effect> effects = interface_test::effects_between(
        before, t.app->session->docs[0], !(t.app->ui.views[0] == view), !(t.app->session->tool.foreground == fg));
    EXPECT_TRUE(effects.contains(row.effect))
        << "wanted " << interface_test::effect_name(row.effect) << ", the gesture left "
        << interface_test::effects_text(effects) << "; status: " << t.app->ui.status;
  }
  EXPECT_EQ(seen.size(), kToolCount) << "every tool has its row";
}

// A stroke of a tool whose module is not built that reaches the end of the gesture (a
// press the tools' refusal did not see) ends with the tool's not-built message, sending
// nothing; the tools that finish there send their commands.
TEST(CanvasTools, AGestureWithoutItsModuleEndsSayingSo) {
  for (const Tool tool : {Tool::Remove, Tool::QuickSelection, Tool::Brush, Tool::Smudge, Tool::CloneStamp}) {
    SCOPED_TRACE(std::string(name_of(tool)));
    Bench t;
    t.sent.clear();
    t.app->ui.status.clear();
    if (tool == Tool::CloneStamp) presets::state_of(*t.app->session).clone_sources[0].source = std::array<double, 2>{5.0, 5.0};
    Drag d;
    d.kind = DragKind::ToolDrag;
    d.tool = tool;
    d.start = {20.0, 20.0};
    d.points = {{20.0, 20.0, 1.0}, {60.0, 40.0, 1.0}};
    finish_gesture(*t.app, std::move(d));
    if (tool == Tool::Brush || tool == Tool::Smudge || tool == Tool::CloneStamp || tool == Tool::Remove ||
        tool == Tool::QuickSelection) {
      EXPECT_FALSE(t.sent.empty());
      EXPECT_EQ(t.app->ui.status.find("is not available in this build"), std::string::npos) << t.app->ui.status;
      continue;
    }
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(t.app->ui.status, std::string(label(tool)) + " is not available in this build");
    EXPECT_TRUE(t.app->ui.status_is_error);
  }
}

// The path tools on a document without paths say on the status line what they wanted
// under the pointer instead of ending without a word; nothing is sent.
TEST(CanvasTools, ThePathToolsBesideEveryPathSayWhatTheyWanted) {
  const struct {
    Tool tool;
    std::string_view said;
  } cases[] = {
      {Tool::AddAnchorPoint, "Add Anchor Point Tool: no path segment under the pointer"},
      {Tool::DeleteAnchorPoint, "Delete Anchor Point Tool: no anchor point under the pointer"},
      {Tool::ConvertPoint, "Convert Point Tool: no anchor point under the pointer"},
      {Tool::DirectSelection, "Direct Selection Tool: no anchor points in the box"},
      {Tool::PathSelection, "Path Selection Tool: no path to move (draw one with the Pen tool or select a shape layer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.tool)));
    Bench t;
    t.app->ui.tool = c.tool;
    t.app->ui.status.clear();
    t.sent.clear();
    t.drag(Bench::at(20, 20), Bench::at(60, 40));
    EXPECT_EQ(t.app->ui.status, c.said);
    EXPECT_FALSE(t.app->ui.status_is_error);
    EXPECT_TRUE(t.sent.empty());
  }
  // A polygon ended with two corners and a pen path ended with one anchor select and draw
  // nothing, and say so.
  Bench t;
  t.sent.clear();
  t.app->canvas.popups.polygon = {{10.0, 10.0}, {40.0, 10.0}};
  commit_polygon(*t.app);
  EXPECT_EQ(t.app->ui.status, "Polygonal Lasso Tool: a selection needs three corners or more");
  PenPath one;
  one.anchors.resize(1);
  pen_tool::commit_path(*t.app, one, false);
  EXPECT_EQ(t.app->ui.status, "Pen Tool: a path needs two anchor points or more");
  EXPECT_TRUE(t.sent.empty());
}


// ---- The Crop tool ------------------------------------------------------------------------

// One pass of a tool's keys with one key press.
bool crop_key(Bench& t, ui::Key key, ui::Modifiers m = ui::Modifiers::none(),
              bool (*keys)(BrevantoApp&, ui::Context&) = crop_ui::all_keys) {
  ui::RawInput raw;
  raw.screen_size = {400.0f, 300.0f};
  raw.events = {KeyEv{key, true, false, m}};
  raw.time = t.time;
  t.time += 1.0 / 60.0;
  bool used = false;
  (void)t.ctx.run(std::move(raw), [&](ui::Ui& u) { used = keys(*t.app, u.ctx()); });
  return used;
}

using Box = std::optional<std::array<double, 4>>;

// The automatic frame covers the canvas; a drag inside it draws a new frame, which holds
// commands back; Shift draws a square, Alt centres on the press; a click without a frame
// leaves none; Escape brings the automatic frame back.
TEST(CropTool, DrawsFramesFromTheAutomaticOne) {
  Bench t;
  t.app->ui.tool = Tool::Crop;
  t.frame({});
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  EXPECT_EQ(c.box, (Box{{0, 0, 200, 100}}));
  EXPECT_TRUE(c.auto_box);
  EXPECT_FALSE(crop_ui::blocks(*t.app, "layer.new")) << "nothing is held back by the automatic frame";
  t.drag(Bench::at(20, 20), Bench::at(80, 60));
  EXPECT_EQ(c.box, (Box{{20, 20, 80, 60}}));
  EXPECT_FALSE(c.auto_box);
  EXPECT_TRUE(crop_ui::blocks(*t.app, "layer.new"));
  EXPECT_TRUE(crop_ui::blocks(*t.app, "view.screenMode.full"));
  EXPECT_FALSE(crop_ui::blocks(*t.app, "view.zoomIn"));
  EXPECT_FALSE(crop_ui::blocks(*t.app, "window.panel.layers"));
  // A held-back row names the pending crop as its reason, not what the command would say.
  for (const char* id : {"layer.new", "layer.duplicate", "image.canvasSize"}) {
    EXPECT_FALSE(menus::is_enabled(*t.app, id)) << id;
    EXPECT_EQ(menus::disabled_reason(*t.app, id, "Row"), menus::kCropPendingReason) << id;
  }
  EXPECT_TRUE(t.sent.empty()) << "nothing reaches the document before the commit";
  ASSERT_TRUE(crop_key(t, ui::Key::Escape));
  t.frame({});
  EXPECT_EQ(c.box, (Box{{0, 0, 200, 100}}));
  EXPECT_TRUE(c.auto_box);
  // Shift: a square; Alt: about the press point; the ratio 2:1 keeps the ratio.
  struct Case {
    ui::Modifiers mods;
    const char* ratio;
    ui::Vec2 from, to;
    std::array<double, 4> want;
  };
  for (const Case& k : {Case{ui::Modifiers::shift_only(), "", Bench::at(20, 20), Bench::at(80, 40), {20, 20, 80, 80}},
                        Case{ui::Modifiers::alt_only(), "", Bench::at(100, 50), Bench::at(120, 60), {80, 40, 120, 60}},
                        Case{{}, "2:1", Bench::at(10, 10), Bench::at(50, 50), {10, 10, 90, 50}},
                        Case{ui::Modifiers::shift_only(), "2:1", Bench::at(10, 10), Bench::at(50, 50), {10, 10, 90, 50}}}) {
    Bench b;
    b.app->ui.tool = Tool::Crop;
    b.app->ui.tool_options.crop_ratio = k.ratio;
    b.frame({});
    EXPECT_EQ(crop_ui::state_of(b.app->canvas.tools).box, (Box{{0, 0, 200, 100}}))
        << "the canvas has the ratio already";
    b.mods = k.mods;
    b.drag(k.from, k.to);
    EXPECT_EQ(crop_ui::state_of(b.app->canvas.tools).box, Box{k.want}) << k.ratio;
  }
}

// A press on an options-bar button (Clear, Straighten, the overlay or shield button) leaves
// that button with the keyboard focus. Enter still commits the pending crop and Escape still
// cancels it, as the shortcut handler gives them to the crop whatever widget has the focus;
// the arrow keys stay with the focused widget and nudge nothing.
// An edited frame is kept across a tool switch, but not once another command (a
// perspective crop, a canvas size, an undo) resized the canvas it was drawn on: it is
// dropped, and the Crop tool proposes a frame for the new canvas.
TEST(CropTool, AFrameWhoseCanvasAnotherCommandResizedIsDropped) {
  Bench t;
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  t.app->ui.tool = Tool::Crop;
  t.frame({});
  t.drag(Bench::at(20, 20), Bench::at(80, 60));
  ASSERT_EQ(c.box, (Box{{20, 20, 80, 60}}));
  t.app->ui.tool = Tool::PerspectiveCrop;
  t.frame({});
  ASSERT_EQ(c.box, (Box{{20, 20, 80, 60}})) << "a tool switch keeps the edited frame";
  auto resize = [&](std::uint64_t w, std::uint64_t h) {
    DocState& st = t.app->session->docs[0];
    auto d = std::make_shared<Document>(*st.doc);
    d->width = w;
    d->height = h;
    st.doc = d;
  };
  // Each frame's logic pass checks the views against the documents.
  document_area::sync_views(*t.app);
  t.frame({});
  resize(120, 60);
  document_area::sync_views(*t.app);
  t.frame({});
  EXPECT_FALSE(c.box.has_value()) << "the frame described a canvas that is gone";
  EXPECT_FALSE(c.drag.has_value());
  t.app->ui.tool = Tool::Crop;
  t.frame({});
  EXPECT_EQ(c.box, (Box{{0, 0, 120, 60}}));
  EXPECT_TRUE(c.auto_box);
  EXPECT_FALSE(crop_ui::pending(*t.app));
}

TEST(CropTool, EnterAndEscapeReachTheCropWhileABarButtonHasTheFocus) {
  struct Case {
    ui::Key key;
    bool cropped, framed;
  };
  for (const Case& k : {Case{ui::Key::Enter, true, false}, Case{ui::Key::Escape, false, false},
                        Case{ui::Key::ArrowLeft, false, true}}) {
    SCOPED_TRACE(static_cast<int>(k.key));
    Bench t;
    t.app->ui.tool = Tool::Crop;
    t.frame({});
    t.drag(Bench::at(20, 20), Bench::at(80, 60));
    const crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
    ASSERT_EQ(c.box, (Box{{20, 20, 80, 60}}));
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = {KeyEv{k.key, true, false, ui::Modifiers::none()}};
    raw.time = t.time;
    t.time += 1.0 / 60.0;
    (void)t.ctx.run(std::move(raw), [&](ui::Ui& u) {
      u.ctx().request_focus(ui::Id::from_salt("crop bar button"));
      ASSERT_EQ(shortcut_dispatch::focus_of(u.ctx()), shortcut_dispatch::Focus::Widget);
      shortcuts::handle(*t.app, u.ctx());
    });
    const bool cropped =
        std::any_of(t.sent.begin(), t.sent.end(), [](const Recorded& r) { return r.id == "image.crop"; });
    EXPECT_EQ(cropped, k.cropped);
    EXPECT_EQ(c.box == (Box{{20, 20, 80, 60}}), k.framed);
  }
}

// In classic mode a press inside a touched frame moves it and a press outside turns it,
// Shift snapping to 15 degrees; in the image-moves mode the frame keeps its place on screen
// while the view moves under it.
TEST(CropTool, MovesAndTurnsInBothModes) {
  Bench t;
  t.app->ui.tool = Tool::Crop;
  ToolOptions& o = t.app->ui.tool_options;
  o.crop_shield.classic_mode = true;
  t.frame({});
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  c.box = std::array<double, 4>{50, 25, 150, 75};
  c.auto_box = false;
  t.drag(Bench::at(100, 50), Bench::at(110, 55));
  EXPECT_EQ(c.box, (Box{{60, 30, 160, 80}}));
  // A turn about the centre (110, 55): from due right to 22 degrees below it gives 15 with
  // Shift, 23 gives 30.
  for (const auto& [deg, want] : {std::pair{22.0, 15.0}, std::pair{23.0, 30.0}}) {
    c.angle = 0.0;
    t.mods = ui::Modifiers::shift_only();
    const double r = deg * std::numbers::pi / 180.0;
    t.press(Bench::at(190, 55));
    t.move({Bench::at(110 + 80 * std::cos(r), 55 + 80 * std::sin(r))});
    t.release(Bench::at(110 + 80 * std::cos(r), 55 + 80 * std::sin(r)));
    EXPECT_NEAR(c.angle, want, 1e-9) << deg;
  }
  t.mods = {};
  EXPECT_EQ(t.app->ui.views[0].rotation, 0.0f) << "classic mode keeps the view upright";
  // The image-moves mode: the view turns by minus the crop angle, and a drag inside moves
  // the frame on the document by minus the pointer's way while the view follows.
  o.crop_shield.classic_mode = false;
  c.angle = 0.0;
  t.frame({});
  const std::array<float, 2> centre = t.app->ui.views[0].center;
  t.press(Bench::at(110, 55));
  t.move({Bench::at(120, 55)});
  t.release(Bench::at(120, 55));
  EXPECT_EQ(c.box, (Box{{50, 30, 150, 80}}));
  EXPECT_FLOAT_EQ(t.app->ui.views[0].center[0], centre[0] - 10.0f);
}

// A nudge in the image-moves mode with the view turned by 90 degrees moves the image the
// arrow's way on screen; Shift nudges 10 pixels; X swaps the frame's sides.
TEST(CropTool, NudgesAndSwapsThroughTheKeys) {
  Bench t;
  t.app->ui.tool = Tool::Crop;
  t.frame({});
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  c.box = std::array<double, 4>{50, 25, 150, 75};
  c.auto_box = false;
  c.angle = -90.0;
  crop_mode::sync(*t.app, std::nullopt);
  View& v = t.app->ui.views[0];
  ASSERT_EQ(v.rotation, 90.0f);
  auto screen_x = [&](double x, double y) {
    ViewXform xf;
    xf.screen = {{0, 0}, {400, 300}};
    xf.center = v.center;
    xf.rotation = v.rotation;
    return xf.to_screen({float(x), float(y)});
  };
  const auto before = screen_x(0, 0);
  ASSERT_TRUE(crop_key(t, ui::Key::ArrowRight));
  const auto after = screen_x(0, 0);
  EXPECT_NEAR(after[0] - before[0], 1.0, 1e-4);
  EXPECT_NEAR(after[1] - before[1], 0.0, 1e-4);
  ASSERT_TRUE(crop_key(t, ui::Key::ArrowDown, ui::Modifiers::shift_only()));
  const auto down = screen_x(0, 0);
  EXPECT_NEAR(down[1] - after[1], 10.0, 1e-4);
  c.angle = 0.0;
  c.box = std::array<double, 4>{50, 25, 150, 75};
  ASSERT_TRUE(crop_key(t, ui::Key::X));
  EXPECT_EQ(c.box, (Box{{75, 0, 125, 100}}));
}

// The commit sends the rounded frame; a refused crop says why on the status line and puts
// the frame back.
TEST(CropTool, EnterCommitsAndARefusedCropKeepsTheFrame) {
  Bench t;
  t.pass_through = true;
  t.app->ui.tool = Tool::Crop;
  t.frame({});
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  c.box = std::array<double, 4>{10.4, 0.5, 110.0, 50.9};
  c.auto_box = false;
  ToolOptions& o = t.app->ui.tool_options;
  o.crop_ratio = "whr";
  o.crop_width = "400000 px";
  o.crop_height = "10 px";
  ASSERT_TRUE(crop_key(t, ui::Key::Enter));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].params, compact(R"({"x":10,"y":1,"width":100,"height":50,"deleteCroppedPixels":true,
                                        "targetWidth":400000,"targetHeight":10,"resample":"automatic"})"));
  EXPECT_TRUE(t.app->ui.status_is_error);
  EXPECT_NE(t.app->ui.status.find("300000"), std::string::npos) << t.app->ui.status;
  EXPECT_EQ(c.box, (Box{{10.4, 0.5, 110.0, 50.9}}));
  EXPECT_EQ(t.app->session->docs[0].doc->width, 200u);
  o.crop_ratio.clear();
  ASSERT_TRUE(crop_key(t, ui::Key::Enter));
  brevanto::testing::finish_jobs(*t.app->session);  // the crop's job ends and its step is applied
  EXPECT_EQ(t.app->session->docs[0].doc->width, 100u);
  EXPECT_EQ(t.app->session->docs[0].doc->height, 50u);
  EXPECT_FALSE(c.box) << "committed";
}


// With snapping on, a resized corner of a turned frame snaps the corner itself (in the
// frame's turned axes) onto the guides and the frame is rebuilt from it: the opposite
// corner stays put on the document and the snap lines are the guides the corner touches.
// With snapping off the corner follows the pointer.
TEST(CropTool, AResizedCornerOfATurnedFrameSnapsItselfOntoTheGuides) {
  for (const bool snapping : {true, false}) {
    SCOPED_TRACE(snapping ? "snapping" : "no snapping");
    Bench t;
    t.guides({80.0}, {150.0});
    t.app->ui.menu_facts.snap = snapping;
    t.app->ui.tool = Tool::Crop;
    t.app->ui.tool_options.crop_shield.classic_mode = true;
    t.frame({});
    crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
    const std::array<double, 4> start{20, 20, 120, 70};
    c.box = start;
    c.angle = 30.0;
    c.auto_box = false;
    c.edit = true;
    const crop_ui::Point corner = crop_ui::handle_point(start, 30.0, 1, 1);
    const crop_ui::Point fixed = crop_ui::handle_point(start, 30.0, -1, -1);
    // The pointer ends 3 and 2 pixels short of the guides' crossing.
    const crop_ui::Point end{150.0 - 3.0, 80.0 + 2.0};
    t.drag(Bench::at(corner[0], corner[1]), Bench::at(end[0], end[1]));
    ASSERT_TRUE(c.box);
    const crop_ui::Point now = crop_ui::handle_point(*c.box, 30.0, 1, 1);
    const crop_ui::Point want = snapping ? crop_ui::Point{150.0, 80.0} : end;
    EXPECT_NEAR(now[0], want[0], 1e-3);
    EXPECT_NEAR(now[1], want[1], 1e-3);
    const crop_ui::Point stays = crop_ui::handle_point(*c.box, 30.0, -1, -1);
    EXPECT_NEAR(stays[0], fixed[0], 1e-3);
    EXPECT_NEAR(stays[1], fixed[1], 1e-3);
    EXPECT_EQ(c.angle, 30.0);
  }
  // Mid-drag the lines are those the rebuilt corner touches.
  Bench t;
  t.guides({80.0}, {150.0});
  t.app->ui.menu_facts.snap = true;
  t.app->ui.tool = Tool::Crop;
  t.app->ui.tool_options.crop_shield.classic_mode = true;
  t.frame({});
  crop_ui::CropState& c = crop_ui::state_of(t.app->canvas.tools);
  c.box = std::array<double, 4>{20, 20, 120, 70};
  c.angle = 30.0;
  c.auto_box = false;
  const crop_ui::Point corner = crop_ui::handle_point(*c.box, 30.0, 1, 1);
  t.press(Bench::at(corner[0], corner[1]));
  t.move({Bench::at(148.0, 81.0)});
  const auto& lines = t.app->canvas.tools.snap.lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].vertical);
  EXPECT_EQ(lines[0].pos, 150.0);
  EXPECT_EQ(lines[1].pos, 80.0);
  t.release(Bench::at(148.0, 81.0));
}

// Image > Crop with a frame the user drew commits that frame; with only the automatic frame
// or another tool the command runs as it came.
TEST(CropTool, ImageCropFromTheMenuCommitsThePendingFrame) {
  Bench t;
  t.pass_through = true;
  t.app->ui.tool = Tool::Crop;
  t.frame({});
  t.drag(Bench::at(20, 20), Bench::at(120, 70));
  ASSERT_TRUE(crop_ui::pending(*t.app));
  EXPECT_FALSE(menus::is_enabled(*t.app, "layer.new")) << "held back";
  const CommandResult r = menus::invoke_unguarded(*t.app, t.ctx, "image.crop", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "image.crop");
  EXPECT_EQ(t.sent[0].params, compact(R"({"x":20,"y":20,"width":100,"height":50,"deleteCroppedPixels":true})"));
  brevanto::testing::finish_jobs(*t.app->session);  // the crop's job ends and its step is applied
  EXPECT_EQ(t.app->session->docs[0].doc->width, 100u);
  EXPECT_FALSE(crop_ui::state_of(t.app->canvas.tools).box) << "committed";
  t.frame({});
  EXPECT_FALSE(crop_ui::pending(*t.app)) << "the new automatic frame is not pending";
  t.sent.clear();
  t.answer = json::Value(json::Object{});
  t.pass_through = false;
  (void)menus::invoke_unguarded(*t.app, t.ctx, "image.crop", json::Value(json::Object{}));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].params, "{}") << "the command as chosen";
}

// ---- The Perspective Crop and Frame tools -------------------------------------------------

// Four clicks in any order give the corners clockwise from the top-left; Enter sends them
// with the size fields' width; a quad the engine refuses stays, with the engine's text on
// the status line; a committed one is gone.
TEST(PerspectiveCropTool, ClicksCornersAndCommits) {
  Bench t;
  t.pass_through = true;
  t.app->ui.tool = Tool::PerspectiveCrop;
  t.frame({});
  for (const auto& [x, y] : {std::pair{100, 80}, std::pair{180, 20}, std::pair{20, 10}, std::pair{190, 90}})
    t.click(Bench::at(x, y));
  perspective_crop_ui::PerspCropState& c = perspective_crop_ui::state_of(t.app->canvas.tools);
  ASSERT_TRUE(c.quad);
  EXPECT_EQ(*c.quad, (std::array<std::array<double, 2>, 4>{{{20, 10}, {180, 20}, {190, 90}, {100, 80}}}));
  EXPECT_TRUE(c.clicks.empty());
  // A corner dragged across makes the quad self-crossing: the engine refuses it.
  t.drag(Bench::at(180, 20), Bench::at(10, 90));
  ASSERT_TRUE(c.quad);
  EXPECT_EQ((*c.quad)[1], (std::array<double, 2>{10, 90}));
  ASSERT_TRUE(crop_key(t, ui::Key::Enter, {}, perspective_crop_ui::keys));
  EXPECT_TRUE(t.app->ui.status_is_error);
  EXPECT_NE(t.app->ui.status.find("convex quadrilateral"), std::string::npos) << t.app->ui.status;
  EXPECT_TRUE(c.quad) << "kept for correcting";
  EXPECT_EQ(t.app->session->docs[0].doc->width, 200u);
  t.drag(Bench::at(10, 90), Bench::at(180, 20));
  t.app->ui.tool_options.crop_width = "80 px";
  ASSERT_TRUE(crop_key(t, ui::Key::Enter, {}, perspective_crop_ui::keys));
  ASSERT_FALSE(t.sent.empty());
  EXPECT_EQ(t.sent.back().params, compact(R"({"corners":[[20.0,10.0],[180.0,20.0],[190.0,90.0],[100.0,80.0]],"width":80})"));
  EXPECT_FALSE(c.quad);
  EXPECT_EQ(t.app->session->docs[0].doc->width, 80u);
  // Escape clears clicked points; Enter with nothing pending is not taken.
  t.click(Bench::at(5, 5));
  EXPECT_EQ(c.clicks.size(), 1u);
  EXPECT_TRUE(crop_key(t, ui::Key::Escape, {}, perspective_crop_ui::keys));
  EXPECT_TRUE(c.clicks.empty());
  EXPECT_FALSE(crop_key(t, ui::Key::Enter, {}, perspective_crop_ui::keys));
}

// A drag makes "layer.new.frame" with the rounded rectangle; Shift squares it, Alt centres
// it, the ellipse shape is sent; a drag under 3 screen points makes nothing.
TEST(FrameTool, DragsMakeFrames) {
  struct Case {
    ui::Modifiers mods;
    bool ellipse;
    float zoom;
    ui::Vec2 from, to;
    const char* sent;
  };
  for (const Case& k : {Case{{}, false, 1.0f, Bench::at(10.4, 20.6), Bench::at(110.6, 70.2),
                             R"({"x":10,"y":21,"width":101,"height":49,"shape":"rectangle"})"},
                        Case{ui::Modifiers::shift_only(), false, 1.0f, Bench::at(10, 20), Bench::at(110, 70),
                             R"({"x":10,"y":20,"width":100,"height":100,"shape":"rectangle"})"},
                        Case{ui::Modifiers::alt_only(), true, 1.0f, Bench::at(100, 50), Bench::at(150, 70),
                             R"({"x":50,"y":30,"width":100,"height":40,"shape":"ellipse"})"},
                        Case{{}, false, 1.0f, Bench::at(0, 0), Bench::at(2, 1), nullptr}}) {
    Bench t;
    t.app->ui.tool = Tool::Frame;
    frame_tool::state_of(t.app->canvas.tools).ellipse = k.ellipse;
    t.frame({});
    t.mods = k.mods;
    t.drag(k.from, k.to);
    if (k.sent == nullptr) {
      EXPECT_TRUE(t.sent.empty());
      continue;
    }
    ASSERT_EQ(t.sent.size(), 1u) << k.sent;
    EXPECT_EQ(t.sent[0].id, "layer.new.frame");
    EXPECT_EQ(t.sent[0].params, compact(k.sent));
  }
}

using WarpEvent = canvas::ToolEvent;

WarpEvent warp_event(WarpEvent::Kind k, double x, double y) { return WarpEvent{k, x, y, 1.0f}; }

std::optional<Warp> shown_warp(const Bench& t) { return transform_tool::session_warp(*t.app->ui.transform); }

// Warp editing on the canvas: Edit › Transform › Warp gives the one-patch mesh on the
// box's thirds (carried through a perspective box), a control point dragged moves it and
// the points tied to it, an Alt press splits the mesh once, Enter commits one "Warp" step
// that equals the engine's own warp of the layer, and the hit test takes the lower index
// on ties and leaves a point exactly the radius away.
TEST(CanvasTools, WarpEditingDragsSplitsAndCommitsOneWarp) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  t.app->ui.tool = Tool::Move;
  const auto started = transform_tool::menu_answer(*t.app, "edit.transform.warp", json::Object{});
  ASSERT_TRUE(started && *started) << (started ? started->error() : "no answer");
  ASSERT_TRUE(t.app->ui.transform);
  std::optional<Warp> w = shown_warp(t);
  ASSERT_TRUE(w && w->mesh);
  ASSERT_EQ(w->mesh->points.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(w->mesh->points[i].x, 10.0 + 20.0 * double(i % 4) / 3.0, 1e-12);
    EXPECT_NEAR(w->mesh->points[i].y, 10.0 + 20.0 * double(i / 4) / 3.0, 1e-12);
  }
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.transform.flipVertical"), false) << "the presets are off while warping";
  // The hit test: ties to the lower index, exactly r away is off.
  const BezierMesh pair = BezierMesh::identity(0, 0, 3, 3, 1, 1);  // points one pixel apart
  EXPECT_EQ(transform_tool::warp_hit(pair, {0.5, 0.0}, 5.0), std::optional<std::size_t>(0));
  EXPECT_EQ(transform_tool::warp_hit(*w->mesh, {10.0, 10.0 - 2.0}, 2.0), std::nullopt);
  EXPECT_EQ(transform_tool::warp_hit(*w->mesh, {10.0, 10.0 - 1.5}, 2.0), std::optional<std::size_t>(0));
  // Drag the surface where the inner point (row 1, column 1) lies by (3, 2): inner points
  // are not handles, the surface under them is.
  const Point p5 = w->mesh->points[5];
  const canvas::Mods none;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, p5.x, p5.y), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, p5.x + 1, p5.y + 1), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, p5.x + 3, p5.y + 2), none));
  w = shown_warp(t);
  EXPECT_NEAR(w->mesh->points[5].x, p5.x + 3, 1e-12);
  EXPECT_NEAR(w->mesh->points[5].y, p5.y + 2, 1e-12);
  EXPECT_EQ(w->mesh->points[0], (Point{10, 10})) << "a corner anchor stays";
  // Alt splits once, where the button comes up, not at each move (a one-patch mesh is
  // divided at its thirds first, as every split of it is; the middle of the box is near
  // no third, so the split is crosswise).
  canvas::Mods alt;
  alt.alt = true;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 24.0, 15.0), alt));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, 22.0, 18.0), alt));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 20.0, 20.0), alt));
  w = shown_warp(t);
  EXPECT_EQ(w->mesh->us.size(), 5u);
  EXPECT_EQ(w->mesh->vs.size(), 5u);
  // The canvas shows the layer warped as the engine will warp it.
  const DocState& st = t.app->session->docs[0];
  const std::shared_ptr<const Document> before = st.doc;
  const auto shown = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(shown);
  // Enter: one "Warp" step.
  const std::size_t steps = st.history.undo_.size();
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  brevanto::testing::finish_jobs(*t.app->session);  // the commit's job ends and its step is applied
  EXPECT_FALSE(t.app->ui.transform);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "edit.transform.warp");
  EXPECT_EQ(st.history.undo_.size(), steps + 1);
  EXPECT_EQ(st.history.entries().back(), "Warp");
  EXPECT_EQ(*st.doc->layers[0].surface(), *shown->doc->layers[0].surface()) << "the preview was the result";
  ASSERT_TRUE(t.app->run("edit.undo", json::Object{}));
  EXPECT_EQ(*st.doc->layers[0].surface(), *before->layers[0].surface());
}

// A warp started on a box already in perspective: the mesh points are the thirds carried
// through the box's homography.
TEST(CanvasTools, WarpAfterAPerspectiveBoxCarriesTheThirds) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  ASSERT_FALSE(transform_tool::begin(*t.app));
  TransformSession& s = *t.app->ui.transform;
  s.quad = {{{8, 9}, {33, 11}, {29, 31}, {12, 28}}};
  ASSERT_FALSE(transform_tool::begin_warp(*t.app));
  const std::optional<Warp> w = shown_warp(t);
  ASSERT_TRUE(w && w->mesh);
  const auto h = Homography::rect_to_quad(10, 10, 30, 30, s.quad);
  ASSERT_TRUE(h);
  for (std::size_t i = 0; i < 16; ++i) {
    const auto q = h->map(10.0 + 20.0 * double(i % 4) / 3.0, 10.0 + 20.0 * double(i / 4) / 3.0);
    EXPECT_NEAR(w->mesh->points[i].x, q[0], 1e-9);
    EXPECT_NEAR(w->mesh->points[i].y, q[1], 1e-9);
  }
}

// Free Transform of an unlinked layer mask on the canvas: the session targets the mask,
// its box is the mask's content, and the commit sends the target.
TEST(CanvasTools, FreeTransformOfAMaskRunsOnTheCanvas) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  DocState& st = t.app->session->docs[0];
  Document d = *st.doc;
  LayerMask m = LayerMask::hide_all();
  m.linked = false;
  m.surface.fill_rect(Rect{4, 6, 20, 18}, std::vector<float>{1.0f});
  d.layers[0].mask = m;
  st.doc = std::make_shared<const Document>(std::move(d));
  t.app->ui.mask_targeted = true;
  ASSERT_FALSE(transform_tool::begin(*t.app));
  ASSERT_TRUE(t.app->ui.transform);
  EXPECT_EQ(t.app->ui.transform->target, std::optional<json::Value>(json::Value("mask")));
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{4, 6, 20, 18}));
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.transform.warp"), false) << "a lone plane is not warped";
  (void)press_arrow(t, ui::Key::ArrowRight, {}, true);
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  brevanto::testing::finish_jobs(*t.app->session);  // the commit's job ends and its step is applied
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "edit.transform");
  EXPECT_EQ(st.doc->layers[0].mask->surface.content_bounds(), (Rect{5, 6, 21, 18}));
  EXPECT_EQ(st.history.entries().back(), "Free Transform");
}

// The split direction a click picks: 8 document pixels from a split line (or a third of a
// one-patch mesh), limited to 0.02 … 0.12 of the parameters; near one line only it splits
// across that line's direction, near both or none crosswise.
TEST(CanvasTools, AClickPicksItsSplitFromTheNearestSplitLine) {
  using K = transform_tool::SplitKind;
  const BezierMesh wide = BezierMesh::identity(0, 0, 300, 300, 1, 1);
  const BezierMesh narrow = BezierMesh::identity(0, 0, 50, 300, 1, 1);
  const BezierMesh halves = BezierMesh::identity(0, 0, 300, 300, 2, 2);  // lines at 1/2
  struct Case {
    const BezierMesh* mesh;
    std::array<double, 4> bounds;
    transform_tool::Pt at;
    K kind;
  };
  const Case cases[] = {
      {&wide, {0, 0, 300, 300}, {105, 150}, K::Horizontal},  // 5 px from the upright third
      {&wide, {0, 0, 300, 300}, {108.5, 150}, K::Crosswise},  // beyond 8 / 300
      {&wide, {0, 0, 300, 300}, {150, 95}, K::Vertical},      // near the level third only
      {&wide, {0, 0, 300, 300}, {103, 98}, K::Crosswise},     // near both
      {&narrow, {0, 0, 50, 300}, {50.0 / 3.0 + 5.9, 150}, K::Horizontal},  // 0.12 of 50 is 6 px
      {&narrow, {0, 0, 50, 300}, {50.0 / 3.0 + 6.1, 150}, K::Crosswise},
      {&halves, {0, 0, 300, 300}, {153, 40}, K::Horizontal},  // the inner split, not a third
      {&halves, {0, 0, 300, 300}, {100, 40}, K::Crosswise},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transform_tool::quick_split_kind(*c.mesh, c.bounds, c.at), c.kind) << c.at[0] << "," << c.at[1];
  // On the surface within a pixel; outside it nothing, although the parameters clamp.
  const auto on = transform_tool::surface_at(wide, {150, 75});
  ASSERT_TRUE(on);
  EXPECT_NEAR(on->first, 0.5, 1e-9);
  EXPECT_NEAR(on->second, 0.25, 1e-9);
  EXPECT_FALSE(transform_tool::surface_at(wide, {350, 75}));
  // A patch's four inner points are never handles; the points on its edges are.
  EXPECT_EQ(transform_tool::warp_hit(wide, {100, 100}, 5.0), std::nullopt);
  EXPECT_EQ(transform_tool::warp_hit(wide, {100, 1}, 5.0), std::optional<std::size_t>(1));
}

// Warp editing from the options bar's state and the pointer: a chosen split mode makes
// every press a split of that kind at its release; a style warp grabbed on its surface
// becomes a custom mesh; the cursor follows the split mode, Alt, the style, the handles and
// the surface; the grid runs the engine's "Warp Grid" on the session's warp; reset and the
// switch out of warp mode drop the split state.
TEST(CanvasTools, WarpSplitModesGrabsGridsAndCursors) {
  using K = transform_tool::SplitKind;
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  EXPECT_EQ(transform_tool::edit_session_warp(*t.app, "edit.transform.warpGrid", json::Object{{"size", 3}}),
            std::optional<std::string>("not warping"));
  ASSERT_FALSE(transform_tool::begin_warp(*t.app));
  t.app->ui.views[0].zoom = 4.0f;  // handles 3 document pixels wide
  ASSERT_NEAR(transform_tool::handle_radius(*t.app), 3.0, 1e-6);
  auto& p = *t.app->transform_preview;
  const canvas::Mods none;
  // A split mode chosen: a plain press splits vertically (one more u knot after the thirds).
  p.split_mode = K::Vertical;
  EXPECT_EQ(transform_tool::cursor(*t.app, {20, 20}), std::optional(ui::CursorIcon::ResizeHorizontal));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 21, 21), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 20, 20), none));
  std::optional<Warp> w = shown_warp(t);
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(w->mesh->us.size(), 5u);
  EXPECT_EQ(w->mesh->vs.size(), 4u);
  EXPECT_FALSE(p.split_pressed);
  EXPECT_EQ(transform_tool::warp_grid_key(*w), "custom");
  // The grid: 3 x 3 through the engine's command, then from the menu row 4 x 4.
  EXPECT_EQ(transform_tool::edit_session_warp(*t.app, "edit.transform.warpGrid", json::Object{{"size", 3}}),
            std::nullopt);
  EXPECT_EQ(transform_tool::warp_grid_key(*shown_warp(t)), "3");
  const auto grid = transform_tool::menu_answer(*t.app, "edit.transform.warpGrid", json::Object{{"size", 4}});
  ASSERT_TRUE(grid && *grid);
  EXPECT_EQ(transform_tool::warp_grid_key(*shown_warp(t)), "4");
  // Reset: the plain one-patch mesh, the split mode gone.
  transform_tool::reset_warp(*t.app);
  EXPECT_EQ(p.split_mode, K::Off);
  w = shown_warp(t);
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(*w->mesh, BezierMesh::identity(10, 10, 30, 30, 1, 1));
  // Cursors: Alt shows the split a click would make; handles cross, the surface grabs.
  EXPECT_EQ(transform_tool::cursor(*t.app, {20, 20}, true), std::optional(ui::CursorIcon::Crosshair));
  EXPECT_EQ(transform_tool::cursor(*t.app, {10.0 + 20.0 / 3.0 + 0.5, 20}, true),
            std::optional(ui::CursorIcon::ResizeVertical));
  EXPECT_EQ(transform_tool::cursor(*t.app, {10, 10}), std::optional(ui::CursorIcon::Crosshair));
  EXPECT_EQ(transform_tool::cursor(*t.app, {20, 20}), std::optional(ui::CursorIcon::Grab));
  EXPECT_EQ(transform_tool::cursor(*t.app, {60, 60}), std::optional(ui::CursorIcon::Default));
  // An Arc grabbed on its surface becomes a custom mesh; before the grab it crosses.
  t.app->ui.transform->warp = record::to_value(
      transform_tool::chosen_style_warp(*shown_warp(t), WarpStyle::Arc, t.app->ui.transform->rect, false));
  EXPECT_EQ(transform_tool::cursor(*t.app, {20, 20}), std::optional(ui::CursorIcon::Crosshair));
  const Point mid = shown_warp(t)->to_mesh(1, 1).eval(0.5, 0.5);
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, mid.x, mid.y), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, mid.x + 2, mid.y), none));
  w = shown_warp(t);
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(w->style, WarpStyle::Custom);
  const Point moved = w->mesh->eval(0.5, 0.5);
  EXPECT_NEAR(moved.x, mid.x + 2, 1e-6);
  EXPECT_NEAR(moved.y, mid.y, 1e-6);
  // The switch leaves warp mode with the box as it was.
  const auto quad = t.app->ui.transform->quad;
  p.split_mode = K::Crosswise;
  transform_tool::leave_warp(*t.app);
  EXPECT_FALSE(t.app->ui.transform->warp);
  EXPECT_EQ(t.app->ui.transform->quad, quad);
  EXPECT_EQ(p.split_mode, K::Off);
}

// The grid list's key and the style list's table.
TEST(CanvasTools, TheWarpGridKeyAndTheStyleChoices) {
  auto mesh = [](std::vector<double> us, std::vector<double> vs) {
    Warp w;
    w.style = WarpStyle::Custom;
    w.bounds = {0, 0, 90, 90};
    BezierMesh m = BezierMesh::identity(0, 0, 90, 90, std::uint32_t(us.size() - 1), std::uint32_t(vs.size() - 1));
    m.us = std::move(us), m.vs = std::move(vs);
    w.mesh = std::move(m);
    return w;
  };
  EXPECT_EQ(transform_tool::warp_grid_key(mesh({0, 0.5, 1}, {0, 0.5, 1})), "custom");
  EXPECT_EQ(transform_tool::warp_grid_key(mesh({0, 1.0 / 3, 2.0 / 3, 1}, {0, 1.0 / 3, 2.0 / 3, 1})), "3");
  EXPECT_EQ(transform_tool::warp_grid_key(mesh({0, 1.0 / 3, 2.0 / 3, 1}, {0, 1})), "custom");
  EXPECT_EQ(transform_tool::warp_grid_key(mesh({0, 0.25, 0.5, 0.75, 1}, {0, 0.25, 0.5, 0.75, 1})), "4");
  Warp arc;
  arc.style = WarpStyle::Arc;
  arc.bend = -20;
  arc.h_distort = 30;
  arc.bounds = {0, 0, 90, 90};
  EXPECT_EQ(transform_tool::warp_grid_key(arc), "default") << "a named style is one patch";
  const std::array<double, 4> rect{0, 0, 90, 90};
  const Warp custom = mesh({0, 1}, {0, 1});
  Warp w = transform_tool::chosen_style_warp(custom, WarpStyle::Arc, rect, false);
  EXPECT_EQ(w.style, WarpStyle::Arc);
  EXPECT_EQ(w.bend, 50.0);
  w = transform_tool::chosen_style_warp(arc, WarpStyle::Wave, rect, false);
  EXPECT_EQ(w.bend, -20.0);
  EXPECT_EQ(w.h_distort, 0.0);
  EXPECT_FALSE(w.mesh);
  w = transform_tool::chosen_style_warp(arc, WarpStyle::None, rect, true);
  EXPECT_EQ(w.style, WarpStyle::None);
  EXPECT_FALSE(w.mesh);
  w = transform_tool::chosen_style_warp(arc, WarpStyle::None, rect, false);
  EXPECT_EQ(w.style, WarpStyle::Custom);
  ASSERT_TRUE(w.mesh);
  EXPECT_EQ(*w.mesh, BezierMesh::identity(0, 0, 90, 90, 1, 1));
  w = transform_tool::chosen_style_warp(arc, WarpStyle::Custom, rect, false);
  EXPECT_EQ(w.style, WarpStyle::Custom);
  ASSERT_TRUE(w.mesh);
  EXPECT_EQ(w.bend, 0.0);
  const Point a = w.mesh->eval(0.5, 0.0), b = arc.map(45, 0);
  EXPECT_NEAR(a.y, b.y, 1.0) << "Custom starts from the arc's shape";
}

// Warp mode on a type layer takes the text's own warp to edit (style arc, bend 50 and the
// box around the unwarped text), or no style when the text has none; grids and splits are
// refused on type and a press on it changes nothing.
TEST(CanvasTools, WarpOnTypeTakesTheTextsOwnWarp) {
  Bench t;
  t.pass_through = true;
  transform_tool::install(t.app->seams);
  ASSERT_TRUE(t.app->run("type.create", json::Object{{"text", "Warp"}, {"x", 20}, {"y", 40}}));
  const DocState& st = t.app->session->docs[0];
  ASSERT_TRUE(st.active_layer);
  const Rect plain = transform_cmds::transform_bounds(*st.doc, *st.doc->layer(*st.active_layer));
  ASSERT_FALSE(transform_tool::begin_warp(*t.app));
  std::optional<Warp> w = shown_warp(t);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->style, WarpStyle::None);
  EXPECT_FALSE(w->mesh);
  EXPECT_EQ(transform_tool::edit_session_warp(*t.app, "edit.transform.warpGrid", json::Object{{"size", 3}}),
            std::optional<std::string>("Warp on type takes only the warp styles"));
  transform_tool::cancel(*t.app);
  ASSERT_TRUE(t.app->run("type.warpText", json::Object{{"layer", st.active_layer->value}, {"style", "arc"}, {"value", 50}}));
  ASSERT_NE(transform_cmds::transform_bounds(*st.doc, *st.doc->layer(*st.active_layer)), plain);
  ASSERT_FALSE(transform_tool::begin_warp(*t.app));
  w = shown_warp(t);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->style, WarpStyle::Arc);
  EXPECT_EQ(w->bend, 50.0);
  EXPECT_EQ(t.app->ui.transform->rect,
            (std::array<double, 4>{double(plain.x0), double(plain.y0), double(plain.x1), double(plain.y1)}));
  const json::Value before = *t.app->ui.transform->warp;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, plain.x0, plain.y0), canvas::Mods{}));
  EXPECT_EQ(*t.app->ui.transform->warp, before);
}

// Transform Selection on the canvas: the box is the selection's bounds, the interpolation
// bilinear; a drag inside moves the outline in the preview while the live selection stays;
// Enter sends one "select.transformSelection" with the box, whose outline is the preview's;
// in warp mode the commit sends the warp, whose outline, once its job has ended, is the
// preview's.
TEST(CanvasTools, TransformSelectionMovesTheOutlineAndCommitsOneCommand) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  EXPECT_EQ(transform_tool::begin_selection(*t.app), std::optional<std::string>("no selection"));
  ASSERT_TRUE(t.app->run("select.rect", json::Object{{"x", 12}, {"y", 14}, {"width", 10}, {"height", 6}}));
  t.sent.clear();
  ASSERT_FALSE(transform_tool::begin_selection(*t.app));
  TransformSession& s = *t.app->ui.transform;
  EXPECT_TRUE(s.selection);
  EXPECT_EQ(s.interpolation, "bilinear");
  EXPECT_EQ(s.rect, (std::array<double, 4>{12, 14, 22, 20}));
  const canvas::Mods none;
  t.app->ui.views[0].zoom = 8.0f;  // handles 1.5 document pixels wide, clear of the press
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 14.5, 15.5), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, 17.5, 16.5), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 19.5, 17.5), none));
  const DocState& st = t.app->session->docs[0];
  EXPECT_EQ(st.doc->selection->content_bounds(), (Rect{12, 14, 22, 20})) << "nothing committed yet";
  const auto shown = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(shown && shown->doc->selection);
  EXPECT_EQ(shown->doc->selection->content_bounds(), (Rect{17, 16, 27, 22}));
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  EXPECT_FALSE(t.app->ui.transform);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "select.transformSelection");
  EXPECT_EQ(st.history.entries().back(), "Transform Selection");
  EXPECT_EQ(*st.doc->selection, *shown->doc->selection) << "the preview was the result";
  // A warp of the selection: Edit › Transform › Warp on the running session, a surface drag.
  t.sent.clear();
  ASSERT_FALSE(transform_tool::begin_selection(*t.app));
  ASSERT_FALSE(transform_tool::begin_warp(*t.app));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 22, 19), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 24, 19), none));
  const auto warped = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(warped && warped->doc->selection);
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "select.transformSelection");
  EXPECT_NE(t.sent[0].params.find("\"warp\""), std::string::npos);
  // The warp is computed as a job: its result is the document's once the job has ended.
  jobs_ui::finish_active_document_jobs(*t.app);
  EXPECT_EQ(*st.doc->selection, *warped->doc->selection);
}


// An arrow pressed with a selection tool while a transform or a warp of the selection that
// was just committed still runs as a job waits for the job, as a shortcut does, and then
// moves the outline by its pixel: the key is taken, not dropped. The same two commands and
// the nudge with background jobs off give the outline to expect.
TEST(CanvasTools, AnArrowAfterATransformOfTheSelectionWaitsForItsJob) {
  for (const char* params : {R"({"scaleX":80,"rotate":15})", R"({"style":"arc","bend":30})"}) {
    SCOPED_TRACE(params);
    const json::Value given = *json::parse(params);
    Bench expect;
    expect.pass_through = true;
    expect.app->background_jobs = false;
    add_red_layer(expect);
    ASSERT_TRUE(expect.app->run("select.rect", json::Object{{"x", 12}, {"y", 14}, {"width", 30}, {"height", 20}}));
    ASSERT_TRUE(expect.app->run("select.transformSelection", given));
    ASSERT_TRUE(expect.app->run("select.transformSelection", json::Object{{"dx", 1}, {"dy", 0}}));
    Bench t;
    t.pass_through = true;
    add_red_layer(t);
    t.app->ui.tool = Tool::RectMarquee;
    ASSERT_TRUE(t.app->run("select.rect", json::Object{{"x", 12}, {"y", 14}, {"width", 30}, {"height", 20}}));
    const CommandResult started = t.app->run("select.transformSelection", given);
    ASSERT_TRUE(started && jobs_ui::started_job(*started)) << "the transform did not start a job";
    EXPECT_TRUE(press_arrow(t, ui::Key::ArrowRight, {})) << "the arrow was dropped";
    jobs_ui::finish_active_document_jobs(*t.app);
    const DocState& st = t.app->session->docs[0];
    ASSERT_TRUE(st.doc->selection);
    EXPECT_EQ(*st.doc->selection, *expect.app->session->docs[0].doc->selection);
    EXPECT_EQ(st.history.entries(), expect.app->session->docs[0].history.entries());
  }
  // A job on the document that goes on past the wait (held here until the arrow is
  // answered): the arrow is taken and the status line says that the job still runs.
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  t.app->ui.tool = Tool::RectMarquee;
  ASSERT_TRUE(t.app->run("select.rect", json::Object{{"x", 12}, {"y", 14}, {"width", 30}, {"height", 20}}));
  Session& s = *t.app->session;
  const Surface before = *s.active_state()->doc->selection;
  auto held = std::make_shared<std::latch>(1);
  const auto started = jobs::start_adopted(
      s, true,
      [&s, held] {
        return jobs::run(
            s, "Held", true,
            [held](JobCtx&) -> std::expected<int, EngineError> {
              held->wait();
              return 0;
            },
            [](Session&, int) -> brevanto::CommandResult { return json::Value(); });
      },
      "held", json::Value(json::Object{}));
  ASSERT_TRUE(started && started->job) << "no job was started";
  EXPECT_TRUE(press_arrow(t, ui::Key::ArrowRight, {})) << "the arrow was dropped";
  EXPECT_EQ(t.app->ui.status, "“Held” is still running on this document; wait for it to finish or cancel it (Esc)");
  EXPECT_TRUE(t.app->ui.status_is_error);
  held->count_down();
  jobs_ui::finish_active_document_jobs(*t.app);
  EXPECT_EQ(*s.active_state()->doc->selection, before) << "the held arrow moved the outline";
}

// Free Transform with a path tool current takes the targeted path: its control bounds are
// the box (a straight upright path gets a one-pixel frame), the document is shown as it
// is, a box moved by a drag commits one "path.transform" with the box's matrix, and a warp
// of the box commits the warp, which moves the path exactly as the engine's own map does.
TEST(CanvasTools, FreeTransformPathMovesAndWarpsTheWorkPath) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  DocState& st = t.app->session->docs[0];
  auto knot = [](double x, double y) { return vector::Knot{Point{x, y}, Point{x, y}, Point{x, y}}; };
  vector::Path square;
  square.subpaths.push_back(vector::Subpath{true, {knot(40, 20), knot(80, 20), knot(80, 60), knot(40, 60)}});
  auto with_work = [&](std::optional<vector::Path> p) {
    Document d = *st.doc;
    d.work_path = std::move(p);
    st.doc = std::make_shared<const Document>(std::move(d));
  };
  with_work(square);
  t.app->ui.tool = Tool::Move;
  EXPECT_FALSE(transform_tool::free_transform_path(*t.app)) << "only with a path tool";
  t.app->ui.tool = Tool::PathSelection;
  ASSERT_TRUE(t.app->seams.free_transform_path && t.app->seams.free_transform_path(*t.app));
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  ASSERT_TRUE(t.app->ui.transform);
  EXPECT_EQ(t.app->ui.transform->path, std::optional<json::Value>(json::Value(json::Object{{"name", "work"}})));
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{40, 20, 80, 60}));
  EXPECT_EQ(t.app->ui.transform->layer, st.doc->layers[0].id.value);
  EXPECT_FALSE(transform_tool::display_doc(*t.app, 0)) << "the document is shown as it is";
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.transform.warp"), true) << "a path is warped";
  const canvas::Mods none;
  t.app->ui.views[0].zoom = 8.0f;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 50, 30), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, 55, 31), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 60, 33), none));
  t.sent.clear();
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  EXPECT_FALSE(t.app->ui.transform);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "path.transform");
  EXPECT_EQ(t.sent[0].params, R"({"matrix":[1.0,0.0,0.0,1.0,10.0,3.0],"name":"work"})");
  ASSERT_TRUE(st.doc->work_path);
  EXPECT_EQ(st.doc->work_path->subpaths[0].knots[0].anchor, (Point{50, 23}));
  // Edit › Transform › Warp on the path: a corner anchor of the mesh dragged.
  t.sent.clear();
  const vector::Path before = *st.doc->work_path;
  ASSERT_EQ(transform_tool::begin_warp(*t.app), std::nullopt);
  ASSERT_TRUE(t.app->ui.transform && t.app->ui.transform->warp);
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 90, 63), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 96, 70), none));
  const std::optional<Warp> w = shown_warp(t);
  ASSERT_TRUE(w && w->mesh);
  EXPECT_EQ(w->mesh->points.back(), (Point{96, 70}));
  (void)press_arrow(t, ui::Key::Enter, {}, true);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].id, "path.transform");
  EXPECT_NE(t.sent[0].params.find("\"warp\""), std::string::npos);
  const auto want = path_warp::map_path(before, *w);
  ASSERT_TRUE(want);
  EXPECT_EQ(*st.doc->work_path, *want);
  const auto& knots = st.doc->work_path->subpaths[0].knots;
  EXPECT_TRUE(std::ranges::any_of(knots, [](const vector::Knot& k) { return k.anchor == Point{96, 70}; }))
      << "the dragged corner carries the path's corner";
  EXPECT_EQ(st.history.entries().back(), "Transform Path");
  // An upright line gets a frame one pixel wide; a path without points is refused.
  vector::Path line;
  line.subpaths.push_back(vector::Subpath{false, {knot(20, 5), knot(20, 25)}});
  with_work(line);
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{20, 5, 21, 25}));
  transform_tool::cancel(*t.app);
  with_work(vector::Path{});
  EXPECT_EQ(transform_tool::begin(*t.app), std::optional<std::string>("the path has no points to transform"));
  EXPECT_FALSE(t.app->ui.transform);
}

// The box of a path session goes out as a matrix while it is a parallelogram within
// (max(w, h) + 1) × 0.001, else as its rect and quad.
TEST(CanvasTools, APathBoxIsAMatrixWhileItIsAParallelogram) {
  const std::array<double, 4> r{0, 0, 100, 50};
  const auto turned = transform_tool::parallelogram_matrix(r, {{{0, 0}, {0, 100}, {-50, 100}, {-50, 0}}});
  ASSERT_TRUE(turned);
  const std::array<double, 6> quarter{0, 1, -1, 0, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR((*turned)[i], quarter[i], 1e-12) << i;
  // 0.1 % of the larger side plus 0.001: 0.101 off still counts, 0.102 does not.
  EXPECT_TRUE(transform_tool::parallelogram_matrix(r, {{{0, 0}, {100, 0}, {100.101, 50}, {0, 50}}}));
  EXPECT_FALSE(transform_tool::parallelogram_matrix(r, {{{0, 0}, {100, 0}, {100.102, 50}, {0, 50}}}));
  EXPECT_FALSE(transform_tool::parallelogram_matrix({0, 0, 0, 50}, {{{0, 0}, {0, 0}, {0, 50}, {0, 50}}}));
  EXPECT_FALSE(transform_tool::parallelogram_matrix(r, {{{0, 0}, {std::nan(""), 0}, {100, 50}, {0, 50}}}));
}

// The value readout of a box drag: a move in whole pixels truncated toward zero (no minus
// sign on zero), a turn as the top side's angle with one decimal, a corner or edge drag as
// W and H while the box is a parallelogram, nothing for the pivot.
TEST(CanvasTools, TheTransformReadoutTruncatesTowardZero) {
  using transform_tool::HitKind;
  using Rows = std::vector<std::pair<std::string, std::string>>;
  TransformSession t;
  t.rect = {0, 0, 100, 50};
  const Quad start = transform_tool::rect_quad(t.rect);
  auto moved = [&](double dx, double dy) {
    Quad q = start;
    for (auto& c : q) c = {c[0] + dx, c[1] + dy};
    return q;
  };
  const transform_tool::BoxDrag inside{{HitKind::Inside, 0}, {10, 10}, start, {50, 25}};
  struct Case {
    transform_tool::BoxDrag drag;
    Quad quad;
    Rows rows;
  };
  const double a = -12.56 * std::numbers::pi / 180.0;
  const Quad turned{{{0, 0}, {100 * std::cos(a), 100 * std::sin(a)}, {100 * std::cos(a) - 50 * std::sin(a), 100 * std::sin(a) + 50 * std::cos(a)},
                     {-50 * std::sin(a), 50 * std::cos(a)}}};
  const transform_tool::BoxDrag corner{{HitKind::Corner, 2}, {100, 50}, start, {50, 25}};
  const Case cases[] = {
      {inside, moved(12.7, -3.2), Rows{{"ΔX:", "12 px"}, {"ΔY:", "-3 px"}}},
      {inside, moved(-0.4, 0), Rows{{"ΔX:", "0 px"}, {"ΔY:", "0 px"}}},
      {{{HitKind::Outside, 0}, {120, 0}, start, {50, 25}}, turned, Rows{{"", "-12.5°"}}},
      {corner, turned, Rows{{"W:", "100.0%"}, {"H:", "100.0%"}}},
      {corner, {{{0, 0}, {150, 0}, {150, 75}, {0, 75}}}, Rows{{"W:", "150.0%"}, {"H:", "150.0%"}}},
      {corner, {{{0, 0}, {100, 0}, {130, 70}, {0, 50}}}, Rows{}},  // distorted: no readout
      {{{HitKind::Pivot, 0}, {50, 25}, start, {50, 25}}, moved(3, 3), Rows{}},
  };
  for (const Case& c : cases) {
    t.quad = c.quad;
    EXPECT_EQ(transform_tool::readout(t, c.drag), c.rows) << int(c.drag.hit.kind);
  }
}

// The lone planes a session starts on: the Quick Mask and an alpha channel with their
// content as the box, a mask with no content over the whole canvas, the selection
// narrowing the box, and a box the selection leaves empty refused.
TEST(CanvasTools, FreeTransformOfTheQuickMaskAndChannelsFramesTheirContent) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  DocState& st = t.app->session->docs[0];
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  auto edit = [&](const std::function<void(Document&)>& f) {
    Document d = *st.doc;
    f(d);
    st.doc = std::make_shared<const Document>(std::move(d));
  };
  edit([&](Document& d) {
    AlphaChannel q;
    q.surface = Surface(gray);
    q.surface.fill_rect(Rect{30, 20, 70, 60}, std::vector<float>{1.0f});
    d.quick_mask = std::move(q);
  });
  ASSERT_EQ(canvas::paint_target(*t.app), json::Value("quickMask"));
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  EXPECT_EQ(t.app->ui.transform->target, std::optional<json::Value>(json::Value("quickMask")));
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{30, 20, 70, 60}));
  EXPECT_EQ(t.app->ui.transform->layer, st.active_layer->value);
  transform_tool::cancel(*t.app);
  // A selection beside the content leaves nothing to move.
  ASSERT_TRUE(t.app->run("select.rect", json::Object{{"x", 100}, {"y", 10}, {"width", 20}, {"height", 20}}));
  EXPECT_EQ(transform_tool::begin(*t.app), std::optional<std::string>("Could not transform: nothing is selected"));
  EXPECT_FALSE(t.app->ui.transform);
  // One over part of it narrows the box.
  ASSERT_TRUE(t.app->run("select.rect", json::Object{{"x", 50}, {"y", 10}, {"width", 40}, {"height", 30}}));
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{50, 20, 70, 40}));
  transform_tool::cancel(*t.app);
  ASSERT_TRUE(t.app->run("select.deselect", json::Object{}));
  // An empty unlinked layer mask takes the whole canvas.
  edit([&](Document& d) {
    d.quick_mask.reset();
    d.layers[0].mask = LayerMask::hide_all();
    d.layers[0].mask->linked = false;
  });
  t.app->ui.mask_targeted = true;
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  EXPECT_EQ(t.app->ui.transform->target, std::optional<json::Value>(json::Value("mask")));
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{0, 0, 200, 100}));
  transform_tool::cancel(*t.app);
  // An alpha channel targeted in the Channels panel.
  edit([&](Document& d) {
    AlphaChannel a;
    a.surface = Surface(gray);
    a.surface.fill_rect(Rect{5, 6, 15, 16}, std::vector<float>{1.0f});
    d.channels.push_back(std::move(a));
  });
  ASSERT_TRUE(t.app->run("channel.target", json::Object{{"channel", 0}}));
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  EXPECT_EQ(t.app->ui.transform->target, std::optional<json::Value>(json::Value(json::Object{{"channel", 0}})));
  EXPECT_EQ(t.app->ui.transform->rect, (std::array<double, 4>{5, 6, 15, 16}));
  EXPECT_EQ(menus::is_enabled(*t.app, "edit.transform.warp"), false) << "a channel is not warped";
}

// While a control point is dragged, a plain pixel layer is drawn from its preview textures
// over the document without it: the canvas document hides the layer, the textures are made
// once at the first frame, and at the release the canvas shows the engine's warp again.
TEST(CanvasTools, AWarpDragPreviewsFromTexturesOverTheDocumentWithoutTheLayer) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  ASSERT_EQ(transform_tool::begin_warp(*t.app), std::nullopt);
  const canvas::Mods none;
  const auto& p = t.app->transform_preview;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 10, 10), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, 4, 6), none));
  EXPECT_TRUE(transform_tool::textured_drag(*t.app, *t.app->ui.transform, *p));
  const auto during = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(during);
  EXPECT_FALSE(during->doc->layers[0].visible) << "the textures stand for the layer";
  t.frame({});
  t.frame({});
  const std::string name = "transform-" + std::to_string(t.app->ui.transform->session) + "-0-linear";
  const auto made = t.ctx.textures().find(name);
  ASSERT_TRUE(made) << "the layer's textures";
  EXPECT_EQ(made->width, 20u);
  EXPECT_EQ(made->height, 20u);
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 4, 6), none));
  const auto after = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->doc->layers[0].visible);
  EXPECT_NE(after->key, during->key);
  EXPECT_EQ(after->doc->layers[0].surface()->content_bounds().x0, 4) << "the engine's warp of the dragged corner";
  // A layer under another visible one that the overlay of the layers above cannot stand
  // for (a blend mode), or with a selection, keeps the engine's preview; a Normal one is
  // drawn over the textures from its own.
  TransformSession s = *t.app->ui.transform;
  Document d = *t.app->session->docs[0].doc;
  EXPECT_TRUE(transform_tool::plain_warp_layer(d, s));
  d.layers.push_back(Layer::raster("over", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  EXPECT_TRUE(transform_tool::plain_warp_layer(d, s));
  d.layers.back().blend = BlendMode::Screen;
  EXPECT_FALSE(transform_tool::plain_warp_layer(d, s));
  d.layers.back().visible = false;
  EXPECT_TRUE(transform_tool::plain_warp_layer(d, s));
  d.layers[0].blend = BlendMode::Multiply;
  EXPECT_FALSE(transform_tool::plain_warp_layer(d, s));
}

// The texture ids of a frame's draw commands, in drawing order.
std::vector<std::uint64_t> drawn_textures(const ui::Context& ctx) {
  std::vector<std::uint64_t> ids;
  const ImDrawData* dd = ctx.draw_data();
  if (dd == nullptr) return ids;
  for (int i = 0; i < dd->CmdListsCount; ++i)
    for (const ImDrawCmd& c : dd->CmdLists[i]->CmdBuffer)
      ids.push_back(std::uint64_t(reinterpret_cast<std::uintptr_t>(c.TextureId)));
  return ids;
}

// During a drag, the layers above the transformed layer leave the canvas document and are
// drawn from their own texture over the moving content; an edit of them during the session
// shows in the overlay at the next frame.
TEST(CanvasTools, TheLayersAboveAreDrawnOverTheDragPreviewAndFollowEdits) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  DocState& st = t.app->session->docs[0];
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const auto put_over = [&](const Rect& r) {
    Document d = *st.doc;
    Layer over = Layer::raster("over", rgba8);
    over.content.get<LayerContent::Raster>().fill_rect(r, from_rgba(rgba8, {0.0f, 0.0f, 1.0f, 1.0f}));
    if (d.layers.size() > 1) d.layers.pop_back();
    d.layers.push_back(std::move(over));
    st.doc = std::make_shared<const Document>(std::move(d));
    ++st.revision;
  };
  put_over(Rect{15, 15, 25, 25});
  transform_tool::install(t.app->seams);
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  const canvas::Mods none;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 14, 12), none));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, 19, 14), none));
  ASSERT_TRUE(transform_tool::textured_drag(*t.app, *t.app->ui.transform, *t.app->transform_preview));
  const auto during = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(during);
  EXPECT_FALSE(during->doc->layers[0].visible);
  EXPECT_FALSE(during->doc->layers[1].visible) << "the layer above is drawn from its texture";
  t.frame({});
  t.frame({});
  const std::string base = "transform-" + std::to_string(t.app->ui.transform->session);
  const auto content = t.ctx.textures().find(base + "-0-linear");
  const auto above = t.ctx.textures().find(base + "-above-0-linear");
  ASSERT_TRUE(content);
  ASSERT_TRUE(above);
  EXPECT_EQ(above->width, 10u);
  EXPECT_EQ(above->height, 10u);
  const std::vector<std::uint64_t> order = drawn_textures(t.ctx);
  const auto first_content = std::find(order.begin(), order.end(), content->id);
  const auto last_above = std::find(order.rbegin(), order.rend(), above->id);
  ASSERT_NE(first_content, order.end());
  ASSERT_NE(last_above, order.rend());
  EXPECT_LT(first_content - order.begin(), order.rend() - last_above - 1) << "the layers above over the content";
  // The layer above is edited in the middle of the drag.
  put_over(Rect{0, 0, 5, 4});
  const auto edited = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(edited);
  EXPECT_NE(edited->key, during->key);
  EXPECT_FALSE(edited->doc->layers[1].visible);
  t.frame({});
  t.frame({});
  const auto rebuilt = t.ctx.textures().find(base + "-above-0-linear");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->width, 5u);
  EXPECT_EQ(rebuilt->height, 4u);
  ASSERT_TRUE(t.app->transform_preview->above);
  EXPECT_EQ(t.app->transform_preview->above->rect(), std::optional<Rect>(Rect{0, 0, 5, 4}));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 19, 14), none));
  const auto after = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->doc->layers[1].visible) << "the engine's preview again";
}

// The preview mesh: the warp's sample grid (an identity warp leaves every point at rest),
// and its triangles cut to the canvas only when a vertex lies off it.
TEST(CanvasTools, TheWarpPreviewMeshIsCutToTheCanvas) {
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = {0, 0, 60, 30};
  w.mesh = BezierMesh::identity(0, 0, 60, 30, 1, 1);
  const transform_tool::PreviewMesh m = transform_tool::warp_mesh(w, w.bounds, 2.0, {1.0f, 0.5f});
  ASSERT_EQ(m.pos.size(), 21u * 21u);
  EXPECT_EQ(m.idx.size(), 20u * 20u * 6u);
  EXPECT_EQ(m.pos[22], (std::array<float, 2>{3.0f, 1.5f}));
  EXPECT_EQ(m.uv.back(), (std::array<float, 2>{1.0f, 0.5f}));
  const transform_tool::PreviewMesh inside = transform_tool::clip_to_canvas(m, 60, 30);
  EXPECT_EQ(inside.idx, m.idx);
  // One triangle over the canvas's left edge: the part at x ≥ 0 stays, its uv interpolated.
  transform_tool::PreviewMesh tri;
  tri.pos = {{-10, 0}, {10, 0}, {10, 20}};
  tri.uv = {{0, 0}, {1, 0}, {1, 1}};
  tri.idx = {0, 1, 2};
  const transform_tool::PreviewMesh cut = transform_tool::clip_to_canvas(tri, 100, 100);
  ASSERT_EQ(cut.pos.size(), 4u);
  ASSERT_EQ(cut.idx.size(), 6u);
  double area = 0;
  for (std::size_t i = 0; i < cut.idx.size(); i += 3) {
    const auto& a = cut.pos[cut.idx[i]];
    const auto& b = cut.pos[cut.idx[i + 1]];
    const auto& c = cut.pos[cut.idx[i + 2]];
    area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
  }
  EXPECT_NEAR(area, 150.0, 1e-4);  // the 20 × 20 triangle less its 10 × 10 corner left of x = 0
  for (std::size_t i = 0; i < cut.pos.size(); ++i) {
    EXPECT_GE(cut.pos[i][0], 0.0f);
    EXPECT_NEAR(cut.uv[i][0], (cut.pos[i][0] + 10.0f) / 20.0f, 1e-6);
  }
  EXPECT_TRUE(transform_tool::clip_to_canvas(tri, 0, 0).idx.empty() ||
              transform_tool::clip_to_canvas(tri, 0, 0).pos.size() >= 3);
}

// Edits of the rest of the document during a session show at once: the preview is built
// again from the live document at its new revision, the session's layer from the content
// the session began with, moved by the box as it stands.
TEST(CanvasTools, TheSessionPreviewFollowsEditsOfTheRestOfTheDocument) {
  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  DocState& st = t.app->session->docs[0];
  const LayerId id = *st.active_layer;
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  for (auto& c : t.app->ui.transform->quad) c[0] += 5.0;
  const auto first = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->doc->layer(id)->surface()->content_bounds(), (Rect{15, 10, 35, 30}));
  Document d = *st.doc;
  d.layers.insert(d.layers.begin(), Layer::raster("under", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  st.doc = std::make_shared<const Document>(std::move(d));
  ++st.revision;
  const auto next = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(next);
  EXPECT_NE(next->key, first->key);
  ASSERT_EQ(next->doc->layers.size(), 2u);
  EXPECT_EQ(next->doc->layers[0].name, "under");
  EXPECT_EQ(*next->doc->layer(id)->surface(), *first->doc->layer(id)->surface()) << "the layer still as the box maps it";
  EXPECT_EQ(st.doc->layer(id)->surface()->content_bounds(), (Rect{10, 10, 30, 30})) << "nothing committed";
}

// A box drag on a plain pixel layer previews from the textures too: a 25 × 25 grid carried
// by the box, the level picked by the box's stretch; the release shows the engine's
// transform again.
TEST(CanvasTools, ABoxDragPreviewsFromTexturesThroughTheBox) {
  const Quad doubled{{{10, 10}, {50, 10}, {50, 50}, {10, 50}}};
  EXPECT_FLOAT_EQ(transform_tool::box_stretch({10, 10, 30, 30}, doubled), 2.0f);
  EXPECT_FLOAT_EQ(transform_tool::box_stretch({10, 10, 30, 30}, transform_tool::rect_quad({10, 10, 30, 30})), 1.0f);
  const transform_tool::PreviewMesh m = transform_tool::box_mesh(doubled, {1.0f, 0.5f});
  ASSERT_EQ(m.pos.size(), 625u);
  EXPECT_EQ(m.idx.size(), 24u * 24u * 6u);
  EXPECT_NEAR(m.pos[624][0], 50.0f, 1e-4);
  EXPECT_NEAR(m.pos[624][1], 50.0f, 1e-4);
  EXPECT_NEAR(m.pos[12][0], 30.0f, 1e-4);
  EXPECT_EQ(m.uv[624], (std::array<float, 2>{1.0f, 0.5f}));
  EXPECT_EQ(std::vector<std::uint32_t>(m.idx.begin(), m.idx.begin() + 6), (std::vector<std::uint32_t>{0, 1, 26, 0, 26, 25}));

  Bench t;
  t.pass_through = true;
  add_red_layer(t);
  transform_tool::install(t.app->seams);
  ASSERT_EQ(transform_tool::begin(*t.app), std::nullopt);
  const canvas::Mods none;
  t.app->ui.views[0].zoom = 4.0f;
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Press, 14, 15), none));  // clear of the pivot
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Drag, 19, 17), none));
  EXPECT_EQ(t.app->ui.transform->quad[0], (transform_tool::Pt{15, 12}));
  const auto during = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(during);
  EXPECT_FALSE(during->doc->layers[0].visible);
  t.frame({});
  EXPECT_EQ(t.app->ui.transform->quad[0], (transform_tool::Pt{15, 12})) << "a frame keeps the drag";
  EXPECT_TRUE(t.ctx.textures().find("transform-" + std::to_string(t.app->ui.transform->session) + "-0-linear"));
  ASSERT_TRUE(transform_tool::pointer(*t.app, warp_event(WarpEvent::Kind::Release, 19, 17), none));
  const auto after = transform_tool::display_doc(*t.app, 0);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->doc->layers[0].visible);
  EXPECT_EQ(after->doc->layers[0].surface()->content_bounds(), (Rect{15, 12, 35, 32}));
}

}  // namespace canvas_tools_test
}  // namespace
}  // namespace brevanto::interface::canvas
