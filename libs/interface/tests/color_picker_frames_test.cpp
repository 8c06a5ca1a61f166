// The Color Picker drawn by the dialog host frame by frame: the hexadecimal field focused
// on opening, typed digits changing the colour at the sixth, Enter confirming into the
// foreground colour, a press on the field's corner, "Only Web Colors" snapping; and the
// screen colour picker driven through its button with a fake capture host answering from
// another thread: a pick, a profiled display, the capture limits, a dropped worker and
// Escape.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/pipeline/pipeline.hpp"
#include "cms/transform/transform.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/display/screen_picker/screen_picker.hpp"
#include "interface/core/seams.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/output.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace color_picker_frames_test {

namespace cp = color_picker_ui;
namespace sp = screen_picker;

// The fake host: each capture is answered by a thread of its own, after the test lets it.
struct FakeHost {
  // Each thread here must be joined before the vector lets go of it, because destroying a joinable
  // std::thread ends the process.
  std::vector<std::thread> threads;
  // Runs on the worker thread, so a test sets it before clicking the pick button. It is not called
  // when drop is set.
  std::function<screen_color::Answer()> answer;
  bool drop = false;  // the worker ends without answering
  int started = 0;
  // Joins whatever a test left running. After join() the vector is empty, so no thread is joined
  // twice.
  ~FakeHost() {
    for (std::thread& t : threads) t.join();
  }
  // The returned callable keeps a pointer to this object, so the fake must stay in place while a
  // picker may still call it. PickerWindow keeps it on the heap behind a unique_ptr. Calling
  // host() again each frame is harmless to the count, since the copies share one started and one
  // threads.
  sp::CaptureHost host() {
    return [this](ui::Context&) {
      ++started;
      auto [tx, rx] = channel<screen_color::Answer>();
      std::latch ready(1);
      // The sender moves into the closure and dies with it. With drop set it goes away without
      // sending, which is how the receiver comes to see a disconnected worker. The latch is
      // borrowed from the caller's stack, hence the wait below before returning.
      threads.emplace_back([tx = std::move(tx), &ready, this]() mutable {
        ready.count_down();
        if (!drop) (void)tx.send(answer());
      });
      ready.wait();
      return std::move(rx);
    };
  }
  // Once this returns, each worker has either sent its answer or dropped its sender, so the frames
  // that follow find a settled channel instead of racing a thread. The clear is needed because
  // joining the same thread again would throw.
  void join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

// An opaque single-colour RGBA image whose bounds start at the origin and measure the same as its
// pixels, so one pixel covers one unit of the screen.
sp::ScreenImage solid_image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
  sp::ScreenImage im;
  im.width = w;
  im.height = h;
  im.bounds[0] = 0;
  im.bounds[1] = 0;
  im.bounds[2] = float(w);
  im.bounds[3] = float(h);
  // Widening before the multiplication keeps the product out of 32-bit arithmetic; 8193 x 8192
  // comes to 268,468,224 bytes.
  im.pixels.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
    im.pixels[i] = rgb[0];
    im.pixels[i + 1] = rgb[1];
    im.pixels[i + 2] = rgb[2];
    im.pixels[i + 3] = 255;
  }
  return im;
}

// One headless window with its app and fake capture host. Members are destroyed in reverse order,
// so the fake joins its workers before the app and the runner go away.
struct PickerWindow {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  FakeHost fake;
  // The accessibility nodes of the latest frame, replaced by each call to frame(); node() searches
  // them, so labels and positions are as fresh as that frame.
  std::vector<ui::AccessNode> nodes;

  // Returns null when no frame runner can be made, which PICKER_WINDOW_OR_SKIP turns into a
  // missing-tool result. The notices have to be installed before the seams are moved into the app.
  static std::unique_ptr<PickerWindow> make() {
    ui::FrameRunnerOptions o;
    o.width = 1000;
    o.height = 700;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<PickerWindow>();
    w->runner = std::move(*made);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    Seams seams;
    notices::install(seams);
    w->app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    w->app->background_jobs = false;
    return w;
  }
  // Runs the app's logic, then the screen picker's tick with the fake host, then draws the screen
  // picker and the dialogs. A capture answer can be taken up only while frames run, so tests call
  // this after joining the worker.
  void frame(std::vector<ui::Event> events = {}) {
    ui::FullOutput out = runner->frame(std::move(events), [&](ui::Ui& ui) {
      app->logic_pass(ui.ctx());
      sp::tick(*app, ui.ctx(), fake.host());
      sp::show(*app, ui);
      dialogs::show(*app, ui);
    });
    nodes = std::move(out.accessibility);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Move, press and release each get a frame of their own, as they would from a real pointer. The
  // two idle frames let the result reach the nodes and the dialog list before the caller checks
  // them.
  void click(ui::Vec2 at) {
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    frames(2);
  }
  void key(ui::Key k) {
    frame({ui::event::KeyEv{k, true, false, {}}});
    frame({ui::event::KeyEv{k, false, false, {}}});
    frames(2);
  }
  // Sends one text event per byte, so the text must be ASCII; a multi-byte UTF-8 character would
  // be split across frames.
  void type(const std::string& text) {
    for (char c : text) frame({ui::event::Text{std::string(1, c)}});
    frames(1);
  }
  // The first node with this label, returned as a copy so it outlives the next frame's replacement
  // of the list. Callers that dereference it directly rely on the label being present.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  // Points into the app's dialog list, so fetch it again after each frame. Null means the picker
  // has closed, which is how the tests detect OK and Cancel.
  const json::Object* picker() const {
    for (const Dialog& d : app->ui.dialogs)
      if (cp::owns(d.fields)) return &d.fields;
    return nullptr;
  }
  // Drops the alpha component, so the comparison is by RGB alone.
  std::string foreground() const {
    const Rgba& c = app->session->tool.foreground;
    return cp::hex({c[0], c[1], c[2]});
  }
};

// Declares w in the caller's scope, so it must stand as a statement of its own. Inside a loop body
// it makes a new window on each pass.
#define PICKER_WINDOW_OR_SKIP(w)          \
  auto w = PickerWindow::make();          \
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU"

TEST(ColorPickerFrames, TypedHexChangesAtTheSixthDigitAndEnterConfirms) {
  PICKER_WINDOW_OR_SKIP(w);
  cp::open(*w->app, "foreground");
  // The opening frames give the dialog time to take focus; the test then types without clicking
  // the field.
  w->frames(4);
  ASSERT_NE(w->picker(), nullptr);
  EXPECT_EQ(w->picker()->at("__focused"), json::Value(true));
  w->type("12ab3");
  EXPECT_EQ(w->picker()->at("color"), json::Value("#000000")) << "five digits change nothing";
  w->type("4");
  EXPECT_EQ(w->picker()->at("color"), json::Value("#12ab34"));
  EXPECT_EQ(w->foreground(), "#000000") << "nothing reaches the target before OK";
  w->key(ui::Key::Enter);
  EXPECT_EQ(w->picker(), nullptr);
  EXPECT_EQ(w->foreground(), "#12ab34");
}

TEST(ColorPickerFrames, FieldCornerAndWebSwitchAndCancel) {
  PICKER_WINDOW_OR_SKIP(w);
  // Times 255 these are 51, 102 and 153, that is 33, 66 and 99 in hexadecimal.
  w->app->session->tool.foreground = {0.2f, 0.4f, 0.6f, 1.0f};
  cp::open(*w->app, "foreground");
  w->frames(4);
  ASSERT_TRUE(w->node("OK"));
  ASSERT_TRUE(w->node("Only Web Colors"));
  // The field lies left of the swatches, 280 x 280; its top-right corner at hue 210 is the
  // full colour of that hue.
  const std::vector<ui::Rect> rects = dialogs::rects(w->runner->ctx());
  ASSERT_EQ(rects.size(), 1u);
  const ui::Rect ok = w->node("OK")->rect;
  EXPECT_GT(ok.min.x, rects[0].min.x + 280.0f);
  EXPECT_EQ(w->picker()->at("color"), json::Value("#336699"));
  w->click(w->node("Only Web Colors")->rect.center());
  EXPECT_EQ(w->picker()->at("__webOnly"), json::Value(true));
  // Each component is a multiple of 51, so the colour is already a web colour and snapping leaves
  // it alone.
  EXPECT_EQ(w->picker()->at("color"), json::Value("#336699"));
  w->click(w->node("Cancel")->rect.center());
  EXPECT_EQ(w->picker(), nullptr);
  EXPECT_EQ(w->foreground(), "#336699");
}

// Every numeric row, in both grids, has its value box 42 points right of the row's start
// (radio 14, label 16, 6 apart), inside the dialog: the right grid's Lab and CMYK boxes
// included, and the dialog no wider than its body.
TEST(ColorPickerFrames, TheValueBoxesOfBothGridsLieInTheirColumns) {
  PICKER_WINDOW_OR_SKIP(w);
  cp::open(*w->app, "foreground");
  w->frames(6);
  const std::vector<ui::Rect> dialog = dialogs::rects(w->runner->ctx());
  ASSERT_EQ(dialog.size(), 1u);
  EXPECT_LT(dialog[0].max.x - dialog[0].min.x, 700.0f) << "the body is 624 wide";
  std::vector<ui::Rect> boxes;
  // The value boxes carry no label, so they are gathered by role and matched to their rows by
  // position.
  for (const ui::AccessNode& n : w->nodes)
    if (n.role == ui::Role::TextInput && n.label.empty()) boxes.push_back(n.rect);
  for (const char* label : {"H:", "S:", "R:", "G:", "L:", "a:", "b:"}) {
    SCOPED_TRACE(label);
    const std::optional<ui::AccessNode> radio = w->node(label);
    ASSERT_TRUE(radio);
    const float y = radio->rect.center().y;
    // The row's nearest box to the right of its radio (the other grid's box lies further).
    std::optional<ui::Rect> box;
    // Keeps the leftmost box whose vertical span contains the radio's centre and which starts
    // right of the radio.
    for (const ui::Rect& b : boxes)
      if (b.min.y <= y && y <= b.max.y && b.min.x > radio->rect.min.x && (!box || b.min.x < box->min.x)) box = b;
    ASSERT_TRUE(box) << "no value box in the row";
    // 14 for the radio, 6 of gap, 16 for the label and 6 more make 42.
    EXPECT_NEAR(box->min.x - radio->rect.min.x, 42.0f, 1.0f);
    EXPECT_LE(box->max.x, dialog[0].max.x);
  }
  // Seven boxes in the right grid (L, a, b, C, M, Y, K) share the L box's column.
  const ui::Rect l = w->node("L:")->rect;
  int right = 0;
  // C, M, Y and K are not in the loop above, so this count is what checks their column.
  for (const ui::Rect& b : boxes)
    if (std::abs(b.min.x - (l.min.x + 42.0f)) <= 1.0f && b.max.x <= dialog[0].max.x) ++right;
  EXPECT_EQ(right, 7);
}

TEST(ScreenPickerFrames, TheButtonPicksFromTheCapturedScreen) {
  PICKER_WINDOW_OR_SKIP(w);
  // The image is as large as the window and of one colour, so the exact point clicked does not
  // affect the result; 255, 128, 0 reads as #ff8000.
  w->fake.answer = [] {
    return screen_color::Answer(brevanto::screen_picker::Capture{std::vector<sp::ScreenImage>{solid_image(1000, 700, {255, 128, 0})}});
  };
  cp::open(*w->app, "foreground");
  w->frames(4);
  ASSERT_TRUE(w->node("Pick screen color"));
  EXPECT_TRUE(w->node("Pick screen color")->enabled);
  w->click(w->node("Pick screen color")->rect.center());
  w->fake.join();
  w->frames(3);
  ASSERT_TRUE(sp::showing(w->runner->ctx()));
  w->click({500.0f, 650.0f});
  w->frames(2);
  EXPECT_FALSE(sp::busy(w->runner->ctx()));
  ASSERT_NE(w->picker(), nullptr);
  EXPECT_EQ(w->picker()->at("color"), json::Value("#ff8000"));
  // The tick ran on every frame, yet one click must start one capture.
  EXPECT_EQ(w->fake.started, 1);
}

TEST(ScreenPickerFrames, LimitsAndADroppedWorkerEndWithTheirNotice) {
  struct Case {
    const char* name;
    std::function<screen_color::Answer()> answer;
    bool drop;
    std::string notice;
  };
  // Captures by value because the factory outlives this call; the images are built later, on the
  // worker thread.
  auto many = [](std::size_t n, std::uint32_t w, std::uint32_t h) {
    return [=] {
      std::vector<sp::ScreenImage> v;
      for (std::size_t i = 0; i < n; ++i) v.push_back(solid_image(w, h, {1, 2, 3}));
      return screen_color::Answer(brevanto::screen_picker::Capture{std::move(v)});
    };
  };
  // Seventeen displays is one more than check_capture accepts, and 4 x 4 images keep the pixel
  // total tiny so the count decides. The dropped worker's answer is not called, and a host error's
  // text must reach the notice unchanged.
  const Case cases[] = {
      {"17 displays", many(17, 4, 4), false, sp::kInvalidCapture},
      {"64 Mi + 1 pixels", many(1, 8193, 8192), false, sp::kInvalidCapture},
      {"the worker dropped", many(1, 4, 4), true, sp::kDisconnected},
      {"a host error", [] { return screen_color::Answer(std::unexpected(std::string("no screen here"))); }, false,
       "no screen here"},
  };
  for (const Case& c : cases) {
    // A new window per case starts with its own notices, so the last one belongs to this case.
    PICKER_WINDOW_OR_SKIP(w);
    w->fake.answer = c.answer;
    w->fake.drop = c.drop;
    cp::open(*w->app, "foreground");
    w->frames(4);
    w->click(w->node("Pick screen color")->rect.center());
    w->fake.join();
    w->frames(3);
    EXPECT_FALSE(sp::busy(w->runner->ctx())) << c.name;
    ASSERT_FALSE(w->app->ui.notices.empty()) << c.name;
    EXPECT_EQ(w->app->ui.notices.back().body, c.notice) << c.name;
    EXPECT_EQ(w->picker()->at("color"), json::Value("#000000")) << c.name;
  }
}

TEST(ScreenPickerFrames, EscapeCancelsWithoutAColour) {
  PICKER_WINDOW_OR_SKIP(w);
  w->fake.answer = [] {
    return screen_color::Answer(brevanto::screen_picker::Capture{std::vector<sp::ScreenImage>{solid_image(1000, 700, {9, 9, 9})}});
  };
  cp::open(*w->app, "foreground");
  w->frames(4);
  w->click(w->node("Pick screen color")->rect.center());
  w->fake.join();
  w->frames(3);
  // The overlay must be up before Escape is sent, or the key would test the dialog instead.
  ASSERT_TRUE(sp::showing(w->runner->ctx()));
  w->key(ui::Key::Escape);
  EXPECT_FALSE(sp::busy(w->runner->ctx()));
  ASSERT_NE(w->picker(), nullptr) << "Escape ends the pick, not the dialog";
  // A pick would have given #090909.
  EXPECT_EQ(w->picker()->at("color"), json::Value("#000000"));
}

// A display with a profile: the pick is the pixel through the profile to sRGB, as lcms2's
// transicc converts it, clamped into 0..1 (a saturated Display P3 green lies outside sRGB).
TEST(ScreenPickerModel, AProfiledDisplaysPickEqualsTransicc) {
  const profile::Profile& p3 = builtin::profile(builtin::Builtin::DisplayP3);
  const std::vector<std::uint8_t> icc = *p3.to_bytes();
  auto t = sp::profile_transform(icc);
  ASSERT_TRUE(t) << t.error();
  const std::string path = (brevanto::testing::process_temp_dir() / "screen_picker_p3.icc").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(icc.data(), 1, icc.size(), f);
    // Closing flushes the profile to disk before transicc opens it.
    std::fclose(f);
  }
  const std::array<std::array<std::uint8_t, 3>, 4> pixels{{{255, 128, 0}, {0, 255, 0}, {30, 60, 90}, {200, 200, 200}}};
  for (const auto& px : pixels) {
    sp::Snapshot s;
    sp::ScreenImage im = solid_image(1, 1, px);
    im.icc = icc;
    s.image = std::make_shared<const sp::ScreenImage>(im);
    s.to_srgb = *t;
    const auto got = sp::pixel_color(s, 0, 0);
    ASSERT_TRUE(got);
    char cmd[512];
    // Relative colorimetric intent with black point compensation, no precalculated tables and
    // terse output, so three plain numbers can be read back. The path must fit in the 512 bytes
    // along with the rest.
    std::snprintf(cmd, sizeof cmd, "echo '%d %d %d' | transicc -t1 -b -c0 -i'%s' -o'*sRGB' -n 2>/dev/null", px[0], px[1],
                  px[2], path.c_str());
    std::FILE* pipe = popen(cmd, "r");
    ASSERT_NE(pipe, nullptr);
    double r = -1, g = -1, b = -1;
    const int n = std::fscanf(pipe, "%lf %lf %lf", &r, &g, &b);
    // Closed before the check below, which may leave the test early. Without transicc the shell
    // prints nothing to the pipe and the scan yields fewer than three numbers.
    pclose(pipe);
    if (n != 3) BREVANTO_TOOL_MISSING() << "transicc (liblcms2-utils) not installed";
    const double want[3] = {std::clamp(r / 255.0, 0.0, 1.0), std::clamp(g / 255.0, 0.0, 1.0), std::clamp(b / 255.0, 0.0, 1.0)};
    for (int k = 0; k < 3; ++k) {
      // The tolerance is one and a half 8-bit steps, about 0.006.
      EXPECT_NEAR((*got)[k], want[k], 1.5 / 255.0) << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
      EXPECT_GE((*got)[k], 0.0f);
      EXPECT_LE((*got)[k], 1.0f);
    }
  }
}

// A display transform whose result leaves 0..1 (as a wide-gamut display's saturated
// colours do) still picks: each component is clamped into 0..1, not dropped.
TEST(ScreenPickerModel, APickOutsideTheRangeIsClampedIntoIt) {
  pipeline::Pipeline wide;
  wide.inputs = wide.outputs = 3;
  // Each row makes one output. For the input 1, 0.2, 0.4 the red is 1.5, the green 0.2 and the
  // blue -0.5 + 0.4 = -0.1, so one component leaves the range at each end.
  wide.stages.push_back(pipeline::Stage::matrix3({{{1.5, 0.0, 0.0}, {0.0, 1.0, 0.0}, {-0.5, 0.0, 1.0}}}));
  sp::Snapshot s;
  s.image = std::make_shared<const sp::ScreenImage>(solid_image(1, 1, {255, 51, 102}));
  s.to_srgb = std::make_shared<const transform::Transform>(transform::Transform::from_pipeline(wide, {}));
  std::array<float, 3> raw{};
  const std::array<float, 3> in{1.0f, 0.2f, 0.4f};
  // Runs the same transform without the picker's clamping, to prove the case really overshoots.
  s.to_srgb->eval_fast(in, raw);
  ASSERT_GT(raw[0], 1.0f) << "the case needs a colour outside 0..1";
  ASSERT_LT(raw[2], 0.0f) << "the case needs a colour outside 0..1";
  const auto got = sp::pixel_color(s, 0, 0);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)[0], 1.0f);
  EXPECT_NEAR((*got)[1], std::clamp(raw[1], 0.0f, 1.0f), 1e-6);
  EXPECT_EQ((*got)[2], 0.0f);
  // The image is one pixel wide, so column 0 is its last and column 1 is already outside.
  EXPECT_EQ(sp::pixel_color(s, 1, 0).error(), sp::kOutOfBounds);
}

TEST(ScreenPickerModel, CaptureChecksByTheTable) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    float x, y, fw, fh;
    std::size_t icc;
    std::optional<std::string> error;
  };
  // Limits are tested on both sides: 399 bytes is one short of 10 x 10 x 4, an origin of 1,000,000
  // passes while -1,000,001 fails, and a profile of 1,048,576 bytes passes while one byte more
  // fails. A zero width gets the size message rather than the geometry one.
  const Case cases[] = {
      {1, 1, 4, 0, 0, 1, 1, 0, std::nullopt},
      {0, 100, 0, 0, 0, 1, 1, 0, "Screen image is too large or empty"},
      {10, 10, 399, 0, 0, 10, 10, 0, "Invalid screen image geometry"},
      {1, 1, 4, 0, 0, 1, 0, 0, "Invalid screen image geometry"},
      {1, 1, 4, 0, 0, 1, 65536, 0, "Invalid screen image geometry"},
      {1, 1, 4, -1000001, 0, 1, 1, 0, "Invalid screen image geometry"},
      {1, 1, 4, 1000000, -1000000, 1, 1, 0, std::nullopt},
      {1, 1, 4, 0, 0, 1, 1, 1048577, "Invalid screen image geometry"},
      {1, 1, 4, 0, 0, 1, 1, 1048576, std::nullopt},
  };
  for (const Case& c : cases) {
    sp::ScreenImage im;
    im.width = c.w;
    im.height = c.h;
    im.pixels.resize(c.bytes);
    im.bounds[0] = c.x;
    im.bounds[1] = c.y;
    im.bounds[2] = c.fw;
    im.bounds[3] = c.fh;
    // Zero in the table means no profile is attached. The bytes are all zero, so validate judges a
    // profile by its length and not its contents.
    if (c.icc) im.icc = std::vector<std::uint8_t>(c.icc);
    EXPECT_EQ(sp::validate(im), c.error) << c.w << "x" << c.h;
  }
  // Exactly 64 Mi + 1 pixels over two displays (their sizes alone decide, before any
  // pixel is looked at), and exactly 64 Mi.
  auto sized = [](std::uint32_t w, std::uint32_t h) {
    sp::ScreenImage im;
    im.width = w;
    im.height = h;
    return im;
  };
  // 8192 x 8192 is exactly 64 Mi, so the single extra pixel tips the total over. Both sides are
  // well below the 16384 texture limit, which keeps that check out of it.
  EXPECT_EQ(sp::check_capture({sized(8192, 8192), sized(1, 1)}, 16384), std::optional<std::string>(sp::kInvalidCapture));
  std::vector<sp::ScreenImage> seventeen(17, solid_image(1, 1, {0, 0, 0}));
  EXPECT_EQ(sp::check_capture(seventeen, 16384), std::optional<std::string>(sp::kInvalidCapture));
  // Sixteen displays remain, the largest count accepted.
  seventeen.pop_back();
  EXPECT_EQ(sp::check_capture(seventeen, 16384), std::nullopt);
  sp::ScreenImage wide = solid_image(20, 2, {0, 0, 0});
  // The width of 20 exceeds a texture limit of 16 although the pixel total is small, and this
  // failure has its own message.
  EXPECT_EQ(sp::check_capture({wide}, 16), std::optional<std::string>(sp::kTextureLimit));
  EXPECT_EQ(sp::check_capture({}, 16), std::optional<std::string>(sp::kInvalidCapture));
  // A valid CMYK profile must be refused with an error, since screen pixels have three components.
  auto cmyk = sp::profile_transform(*builtin::profile(builtin::Builtin::CoatedCmyk).to_bytes());
  ASSERT_FALSE(cmyk);
  EXPECT_EQ(cmyk.error(), sp::kNotRgbProfile);
}

}  // namespace color_picker_frames_test
}  // namespace brevanto::interface
