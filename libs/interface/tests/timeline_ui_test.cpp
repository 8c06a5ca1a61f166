// The Timeline window in headless frames, drawn by the drawing pass with its real body and
// running the real timeline commands: what it shows without a document, without a
// timeline and with one; its buttons and slider; playback on the frames' input clock,
// wrapping after the last frame; the close button and Window › Timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/panels/properties_panel.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/core/seams.hpp"
#include "interface/panels/timeline/timeline_ui.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace timeline_ui_test {

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::shared_ptr<RawInputHook> hook;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;

  Rig() {
    Seams seams;
    install_basic_chrome(seams);
    timeline_ui::install(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
    hook = std::make_shared<RawInputHook>(*app);
    ctx.add_plugin(hook);
    app->ui.timeline_open = true;
  }
  // One frame at the clock's time (advanced by `step` first) with the events.
  ui::FullOutput frame(std::vector<ui::Event> events = {}, double step = 1.0 / 60.0) {
    time += step;
    ui::RawInput raw;
    raw.time = time;
    raw.screen_size = {1280, 900};
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    ui::FullOutput out = ctx.end_pass();
    nodes = out.accessibility;
    return out;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) frame();
  }
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  bool click(std::string_view label) {
    settle();
    const std::optional<ui::AccessNode> n = node(label);
    EXPECT_TRUE(n) << "no " << label;
    if (!n) return false;
    frame({ui::driver::move_to(n->rect.center())});
    frame({ui::driver::press(n->rect.center())});
    frame({ui::driver::release(n->rect.center())});
    settle();
    return true;
  }
  const video::Timeline* timeline() const {
    const DocState* st = app->session->active_state();
    return st != nullptr && st->doc->timeline ? &*st->doc->timeline : nullptr;
  }
};

TEST(TimelineWindow, TheRowTexts) {
  struct Case {
    std::uint64_t current, duration;
    float fps;
    const char *frame, *elapsed, *rate;
  };
  const Case cases[] = {
      {9, 30, 30.0f, "Frame 10 / 30", "0.30s", "30 fps"},
      {45, 90, 30.0f, "Frame 46 / 90", "1.50s", "30 fps"},
      {0, 1, 24.0f, "Frame 1 / 1", "0.00s", "24 fps"},
      {3, 10, 0.0f, "Frame 4 / 10", "3000.00s", "0 fps"},
      {3, 10, std::nanf(""), "Frame 4 / 10", "3000.00s", "nan fps"},
      {1, 10, 29.97f, "Frame 2 / 10", "0.03s", "30 fps"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeline_ui::frame_text(c.current, c.duration), c.frame);
    EXPECT_EQ(timeline_ui::elapsed_text(c.current, c.fps), c.elapsed);
    EXPECT_EQ(timeline_ui::fps_text(c.fps), c.rate);
  }
}

// Render Video… takes the folder and the format from the path the save dialog gives.
TEST(TimelineWindow, RenderVideoParametersFromTheSavePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/out/clip.gif", R"({"dir":"/tmp/out","format":"gif","name":"clip.gif"})"},
      {"/tmp/out/clip.GIF", R"({"dir":"/tmp/out","format":"gif","name":"clip.GIF"})"},
      {"/tmp/out/clip.final.jpg", R"({"dir":"/tmp/out","format":"jpg","name":"clip.final.jpg"})"},
      {"/tmp/out/clip", R"({"dir":"/tmp/out","format":"png","name":"clip"})"},
      {"clip.tif", R"({"dir":".","format":"tif","name":"clip.tif"})"},
      {"/tmp/a.b/clip", R"({"dir":"/tmp/a.b","format":"png","name":"clip"})"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(json::write_compact(timeline_ui::render_params(path)), want) << path;
  // The status line names what was written, and a folder that had to be made.
  struct Said {
    const char* result;
    const char* name;
    const char* format;
    bool made;
    const char* text;
  };
  const Said said[] = {
      {R"({"dir":"/out","frames":30})", "walk.png", "png", false, "Rendered 30 frames to /out: walk_0000.png \u2026 walk_0029.png"},
      {R"({"dir":"/out","frames":1})", "walk", "png", true, "Rendered 1 frame to /out: walk_0000.png (made the folder /out)"},
      {R"({"dir":"/o","frames":12000})", "a.b.jpg", "jpg", false, "Rendered 12000 frames to /o: a.b_0000.jpg \u2026 a.b_11999.jpg"},
      {R"({"file":"/out/loop.gif","frames":3})", "loop.gif", "gif", true, "Rendered 3 frames to /out/loop.gif (made the folder /out)"},
  };
  for (const Said& c : said)
    EXPECT_EQ(timeline_ui::rendered_text(*json::parse(c.result), c.name, c.format, c.made), c.text) << c.result;
  // Without a document the engine's refusal answers; no dialog is asked for.
  Rig rig;
  const ui_commands::CommandRow* row = nullptr;
  for (const ui_commands::CommandRow& r : timeline_ui::command_rows())
    if (r.id == "file.export.renderVideo") row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->invoke(*rig.app, rig.ctx, row->id, json::Value(json::Object{})).has_value());
  EXPECT_FALSE(row->invoke(*rig.app, rig.ctx, row->id, json::Value(json::Object{{"dir", "/tmp"}})).has_value())
      << "with parameters the command runs as given";
}

// Layer › Video Layers › Interpret Footage… asks for the rate in its form; OK sets the
// video layer's own rate and leaves the timeline's.
TEST(TimelineWindow, InterpretFootageAsksForTheRateInItsForm) {
  Rig rig;
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "t"}}));
  ASSERT_TRUE(rig.app->run("layer.videoLayers.newBlankVideoLayer", json::Object{}));
  const CommandResult r = menus::invoke(*rig.app, rig.ctx, "layer.videoLayers.interpretFootage", json::Object{});
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(rig.app->ui.dialogs.empty());
  Dialog& d = rig.app->ui.dialogs.back();
  EXPECT_EQ(json::write_compact(d.fields.at("fps")), "30.0");
  d.fields["fps"] = json::Value(12.5);
  const CommandResult ok = dialogs::confirm(*rig.app, d.id);
  ASSERT_TRUE(ok) << ok.error();
  const DocState& st = *rig.app->session->active_state();
  EXPECT_EQ(st.doc->layer(*st.active_layer)->video->fps, 12.5f);
  EXPECT_EQ(st.doc->timeline->fps, 30.0f);
  EXPECT_EQ(st.history.entries().back(), "Interpret Footage");
}

TEST(TimelineWindow, ShowsANoteWithoutADocumentAndCreatesATimeline) {
  Rig rig;
  rig.settle();
  EXPECT_TRUE(rig.node("Open a document to use the timeline."));
  EXPECT_TRUE(rig.node("Close"));
  EXPECT_FALSE(rig.node("Create Video Timeline"));
  EXPECT_FALSE(rig.node("Play"));
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "t"}}));
  rig.settle();
  EXPECT_FALSE(rig.node("Open a document to use the timeline."));
  EXPECT_TRUE(rig.node("30 frames @ 30 fps"));
  ASSERT_TRUE(rig.click("Create Video Timeline"));
  ASSERT_NE(rig.timeline(), nullptr);
  EXPECT_EQ(*rig.timeline(), (video::Timeline{30.0f, 30, 0, 0, 30}));
  for (const char* label : {"Play", "Previous frame", "Frame 1 / 30", "Next frame", "0.00s", "Delete Timeline", "30 fps", "playhead"})
    EXPECT_TRUE(rig.node(label)) << label;
  ASSERT_TRUE(rig.click("Next frame"));
  ASSERT_TRUE(rig.click("Next frame"));
  EXPECT_EQ(rig.timeline()->current, 2u);
  EXPECT_TRUE(rig.node("Frame 3 / 30"));
  EXPECT_TRUE(rig.node("0.07s"));
  EXPECT_EQ(rig.node("playhead")->value, "2");
  ASSERT_TRUE(rig.click("Previous frame"));
  EXPECT_EQ(rig.timeline()->current, 1u);
  // The slider (its rectangle holds the label at its right): a click at its left end
  // chooses frame 0; a frame set by command moves it.
  const std::optional<ui::AccessNode> slider = rig.node("playhead");
  ASSERT_TRUE(slider);
  const ui::Vec2 end{slider->rect.min.x + 2.0f, slider->rect.center().y};
  rig.frame({ui::driver::move_to(end)});
  rig.frame({ui::driver::press(end)});
  rig.frame({ui::driver::release(end)});
  rig.settle();
  EXPECT_EQ(rig.timeline()->current, 0u);
  EXPECT_TRUE(rig.node("Frame 1 / 30"));
  ASSERT_TRUE(rig.app->run("timeline.setFrame", json::Object{{"frame", 29}}));
  rig.settle();
  EXPECT_EQ(rig.node("playhead")->value, "29");
  EXPECT_TRUE(rig.node("Frame 30 / 30"));
  // No undo step for any of it.
  EXPECT_EQ(rig.app->session->active_state()->history.entries().size(), 1u);
  // A one-frame timeline shows no slider.
  ASSERT_TRUE(rig.app->run("timeline.setProps", json::Object{{"duration", 1}}));
  rig.settle();
  EXPECT_TRUE(rig.node("Frame 1 / 1"));
  EXPECT_FALSE(rig.node("playhead"));
  ASSERT_TRUE(rig.click("Delete Timeline"));
  EXPECT_EQ(rig.timeline(), nullptr);
  EXPECT_TRUE(rig.node("Create Video Timeline"));
}

TEST(TimelineWindow, PlaybackStepsOnTheInputClockAndWraps) {
  Rig rig;
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "t"}}));
  ASSERT_TRUE(rig.app->run("timeline.create", json::Object{{"duration", 4}, {"fps", 10.0}}));
  ASSERT_TRUE(rig.app->run("timeline.setFrame", json::Object{{"frame", 2}}));
  ASSERT_TRUE(rig.click("Play"));
  ASSERT_TRUE(rig.app->ui.timeline_playing);
  EXPECT_TRUE(rig.node("Pause"));
  // Frames come faster than the rate: one step per tenth of a second, each the next
  // frame, the last followed by frame 0.
  std::vector<std::uint64_t> seen{rig.timeline()->current};
  for (int i = 0; i < 16; ++i) {
    const ui::FullOutput out = rig.frame({}, 0.025);
    EXPECT_EQ(out.repaint_after, std::optional<double>(0.0)) << "playing keeps frames coming";
    if (rig.timeline()->current != seen.back()) seen.push_back(rig.timeline()->current);
  }
  ASSERT_GE(seen.size(), 4u) << "0.4 s at 10 fps";
  EXPECT_LE(seen.size(), 6u) << "never more than one step per tenth of a second";
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 4) << i;
  // Window › Timeline hides the window and keeps the playing flag; nothing advances while
  // hidden; shown again, it goes on.
  ASSERT_TRUE(timeline_ui::menu(*rig.app, timeline_ui::kMenuId));
  EXPECT_FALSE(rig.app->ui.timeline_open);
  EXPECT_TRUE(rig.app->ui.timeline_playing);
  const std::uint64_t held = rig.timeline()->current;
  for (int i = 0; i < 8; ++i) rig.frame({}, 0.1);
  EXPECT_EQ(rig.timeline()->current, held);
  EXPECT_EQ(json::write_compact(**timeline_ui::menu(*rig.app, timeline_ui::kMenuId)), R"({"open":true})");
  for (int i = 0; i < 3; ++i) rig.frame({}, 0.1);
  EXPECT_NE(rig.timeline()->current, held);
  EXPECT_FALSE(timeline_ui::menu(*rig.app, "window.panel.layers")) << "not the window's id";
  // The close button stops playback.
  ASSERT_TRUE(rig.click("Close"));
  EXPECT_FALSE(rig.app->ui.timeline_open);
  EXPECT_FALSE(rig.app->ui.timeline_playing);
  // A zero rate plays one frame a second.
  Document d = *rig.app->session->active_state()->doc;
  d.timeline = video::Timeline{0.0f, 5, 0, 0, 5};
  rig.app->session->active_state()->doc = std::make_shared<const Document>(d);
  rig.app->ui.timeline_open = true;
  ASSERT_TRUE(rig.click("Play"));
  // The click's frames took 4/60 s since the toggle.
  rig.frame({}, 0.9);
  EXPECT_EQ(rig.timeline()->current, 0u);
  rig.frame({}, 0.1);
  EXPECT_EQ(rig.timeline()->current, 1u);
}

// One track row per video layer, topmost first, with its name and the frames it holds;
// the playhead's value stands beside the slider, clear of its handle, and follows it.
TEST(TimelineWindow, TrackRowsForEveryVideoLayerAndThePlayheadValueBesideTheSlider) {
  Rig rig;
  ASSERT_TRUE(rig.app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", "t"}}));
  ASSERT_TRUE(rig.app->run("timeline.create", json::Object{{"duration", 12}, {"fps", 12.0}}));
  rig.settle();
  EXPECT_TRUE(rig.node("playhead"));
  EXPECT_FALSE(rig.node("Video Layer 1")) << "no video layer, no track";
  ASSERT_TRUE(rig.app->run("layer.videoLayers.newBlankVideoLayer", json::Object{}));
  ASSERT_TRUE(rig.app->run("layer.videoLayers.newBlankVideoLayer", json::Object{}));
  ASSERT_TRUE(rig.app->run("layer.videoLayers.deleteFrame", json::Object{}));
  ASSERT_TRUE(rig.app->run("layer.new.layer", json::Object{}));
  ASSERT_TRUE(rig.app->run("timeline.setFrame", json::Object{{"frame", 7}}));
  rig.settle();
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<ui::AccessNode> tracks;
  for (const ui::AccessNode& n : rig.nodes)
    if (n.label.starts_with("Video Layer")) {
      rows.emplace_back(n.label, n.value);
      tracks.push_back(n);
    }
  const std::vector<std::pair<std::string, std::string>> want{{"Video Layer 2", "frames 1\u201311"},
                                                              {"Video Layer 1", "frames 1\u201312"}};
  EXPECT_EQ(rows, want);
  const std::optional<ui::AccessNode> slider = rig.node("playhead");
  const std::optional<ui::AccessNode> value = rig.node("playhead value");
  ASSERT_TRUE(slider && value);
  EXPECT_EQ(slider->value, "7");
  EXPECT_EQ(value->value, "7");
  EXPECT_GE(value->rect.min.x, slider->rect.max.x) << "the value stands clear of the slider and its handle";
  EXPECT_LT(std::abs(value->rect.center().y - slider->rect.center().y), 4.0f) << "on the slider's row";
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_GT(tracks[0].rect.min.y, slider->rect.max.y) << "the tracks stand below the slider";
  EXPECT_GE(tracks[1].rect.min.y, tracks[0].rect.max.y);
  // Dragging the slider moves the value with the frame.
  ASSERT_TRUE(rig.app->run("timeline.setFrame", json::Object{{"frame", 10}}));
  rig.settle();
  EXPECT_EQ(rig.node("playhead value")->value, "10");
  // The spans' texts.
  EXPECT_EQ(timeline_ui::span_text(1), "frame 1");
  EXPECT_EQ(timeline_ui::span_text(0), "frame 1");
  EXPECT_EQ(timeline_ui::span_text(250), "frames 1\u2013250");
  // Past eight tracks the rows scroll in their own region: the wheel over them moves them,
  // and nothing else of the window.
  const auto top_of = [&](std::string_view label) {
    rig.settle();
    const std::optional<ui::AccessNode> n = rig.node(label);
    EXPECT_TRUE(n) << label;
    return n ? n->rect.min.y : 0.0f;
  };
  const auto wheel_over = [&](std::string_view label) {
    const std::optional<ui::AccessNode> n = rig.node(label);
    ASSERT_TRUE(n) << label;
    rig.frame({ui::driver::move_to(n->rect.center())});
    rig.frame({ui::event::MouseWheel{{0.0f, -3.0f}, {}, ui::event::WheelUnit::Line}});
  };
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(rig.app->run("layer.videoLayers.newBlankVideoLayer", json::Object{}));
  const float eight = top_of("Video Layer 8");
  wheel_over("Video Layer 8");
  EXPECT_EQ(top_of("Video Layer 8"), eight) << "eight rows stand still";
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(rig.app->run("layer.videoLayers.newBlankVideoLayer", json::Object{}));
  EXPECT_EQ(top_of("Video Layer 12"), eight) << "the topmost track first";
  const float slider_top = top_of("playhead");
  wheel_over("Video Layer 12");
  EXPECT_LT(top_of("Video Layer 12"), eight) << "twelve rows scroll";
  EXPECT_EQ(top_of("playhead"), slider_top);
  // Group contents count too.
  Document d = *rig.app->session->active_state()->doc;
  Layer group = Layer::create("Clips", LayerContent(LayerContent::Group{}));
  Layer inner = d.layers[2];
  ASSERT_EQ(inner.name, "Video Layer 2");
  inner.name = "inside";
  group.content.get<LayerContent::Group>().children.push_back(inner);
  d.layers.insert(d.layers.begin(), group);
  const std::vector<timeline_ui::Track> all = timeline_ui::video_tracks(d);
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.back(), (timeline_ui::Track{"inside", 11}));
}

// A new video layer's size in Properties is right in the first frame drawn after each
// command that makes or changes it: from a footage file, a blank one (nothing on it), a
// fill of its frame, and a step to a blank frame and back.
TEST(TimelineWindow, PropertiesShowANewVideoLayersSizeAtOnce) {
  testing::TempDir dir("brevanto-video-props");
  const std::string clip = (dir.path / "clip.png").string();
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "6x4", "xc:red", clip}).status, 0);
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  app->background_jobs = false;
  ui::Context ctx;
  theme::apply(ctx, ThemeKind::Pro);
  double time = 1.0;
  // The size fields' texts (W, H, X, Y) in one frame of the Properties body.
  const auto fields = [&] {
    ui::RawInput raw;
    raw.screen_size = {640.0f, 480.0f};
    raw.time = time += 0.5;
    const ui::FullOutput out = ctx.run(std::move(raw), [&](ui::Ui& u) {
      panels::properties_body(*app, u, ui::Rect{{340.0f, 20.0f}, {620.0f, 460.0f}});
    });
    std::vector<std::string> texts;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == ui::Role::TextInput && texts.size() < 4) texts.push_back(n.value);
    return texts;
  };
  using Texts = std::vector<std::string>;
  ASSERT_TRUE(app->run("file.new", json::Object{{"width", 40}, {"height", 30}, {"background", "white"}}));
  (void)fields();
  // Without a timeline (the command makes one), then with one.
  ASSERT_TRUE(app->run("layer.videoLayers.newVideoLayerFromFile", json::Object{{"path", clip}}));
  EXPECT_EQ(fields(), (Texts{"6", "4", "0", "0"})) << "from a file";
  ASSERT_TRUE(app->run("timeline.setProps", json::Object{{"duration", 3}}));
  ASSERT_TRUE(app->run("layer.videoLayers.newVideoLayerFromFile", json::Object{{"path", clip}}));
  EXPECT_EQ(fields(), (Texts{"6", "4", "0", "0"})) << "from a file, on a timeline";
  ASSERT_TRUE(app->run("layer.videoLayers.newBlankVideoLayer", json::Object{}));
  EXPECT_EQ(fields(), (Texts{"0", "0", "0", "0"})) << "a blank layer holds nothing";
  ASSERT_TRUE(app->run("edit.fillForeground", json::Object{}));
  EXPECT_EQ(fields(), (Texts{"40", "30", "0", "0"})) << "its frame filled";
  ASSERT_TRUE(app->run("timeline.nextFrame", json::Object{}));
  EXPECT_EQ(fields(), (Texts{"0", "0", "0", "0"})) << "the next frame is blank";
  ASSERT_TRUE(app->run("timeline.previousFrame", json::Object{}));
  EXPECT_EQ(fields(), (Texts{"40", "30", "0", "0"})) << "back on the filled frame";
}

}  // namespace timeline_ui_test
}  // namespace brevanto::interface
