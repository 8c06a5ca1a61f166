// Input no window system would send and files that are not fonts: passes with absurd
// numbers in the raw input still run and keep the widgets' values finite, and font and
// texture refusals say why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui {
namespace ui_bad_input_test {

using namespace driver;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kHuge = 3.0e38f;

struct Panel {
  float opacity = 50.0f;
  std::string name = "layer";
  Response button, slider, field;
  void draw(Ui& ui) {
    button = ui.button("Apply");
    slider = ui.slider("Opacity", opacity, 0.0f, 100.0f);
    field = ui.text_edit("Name", name);
  }
};

// One pass of raw input with the given fields spoiled, then ordinary passes: none of them
// may stop the process, the slider keeps a value inside its range and the panel still
// answers a click afterwards.
TEST(UiBadInput, AbsurdRawInputNeitherCrashesNorSpoilsWidgets) {
  struct Case {
    const char* what;
    std::function<void(RawInput&, const Panel&)> spoil;
  };
  const auto at_slider = [](const Panel& p, float x) { return Vec2{x, p.slider.rect.center().y}; };
  const Case cases[] = {
      {"screen size NaN",
       [](RawInput& r, const Panel&) {
         r.screen_size = {kNan, kNan};
       }},
      {"screen size infinite",
       [](RawInput& r, const Panel&) {
         r.screen_size = {kInf, kInf};
       }},
      {"screen size negative",
       [](RawInput& r, const Panel&) {
         r.screen_size = {-5.0f, -1e9f};
       }},
      {"screen size huge",
       [](RawInput& r, const Panel&) {
         r.screen_size = {kHuge, kHuge};
       }},
      {"pixels per point NaN", [](RawInput& r, const Panel&) { r.pixels_per_point = kNan; }},
      {"pixels per point zero", [](RawInput& r, const Panel&) { r.pixels_per_point = 0.0f; }},
      {"pixels per point negative", [](RawInput& r, const Panel&) { r.pixels_per_point = -2.0f; }},
      {"time NaN", [](RawInput& r, const Panel&) { r.time = std::nan(""); }},
      {"time infinite", [](RawInput& r, const Panel&) { r.time = HUGE_VAL; }},
      {"time going back", [](RawInput& r, const Panel&) { r.time = -1e300; }},
      {"pointer NaN, pressed on it",
       [](RawInput& r, const Panel&) {
         const Vec2 p{kNan, kNan};
         r.events = {move_to(p), press(p), release(p)};
       }},
      {"pointer infinite",
       [](RawInput& r, const Panel&) {
         r.events = {move_to({kInf, -kInf}), press({kInf, -kInf}), release({-kInf, kInf})};
       }},
      {"slider dragged to huge coordinates",
       [&](RawInput& r, const Panel& p) {
         const Vec2 s = p.slider.rect.center();
         r.events = {move_to(s), press(s), move_to(at_slider(p, kHuge)),
                     move_to(at_slider(p, -kHuge)), release(at_slider(p, -kHuge))};
       }},
      {"slider dragged to NaN",
       [&](RawInput& r, const Panel& p) {
         const Vec2 s = p.slider.rect.center();
         r.events = {move_to(s), press(s), move_to(at_slider(p, kNan)),
                     release(at_slider(p, kNan))};
       }},
      {"wheel NaN and infinite",
       [](RawInput& r, const Panel&) {
         r.events = {move_to({10, 10}), event::MouseWheel{{kNan, kNan}, {}},
                     event::MouseWheel{{kInf, -kInf}, {}}};
       }},
      {"text that is not UTF-8",
       [](RawInput& r, const Panel&) {
         r.events = {event::Text{std::string("\xff\xfe\xc3", 3)},
                     event::ImeCommit{std::string("\xed\xa0\x80", 3)},
                     event::Paste{std::string("\x80\x80\0z", 4)}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel panel;
    Driver d([&](Ui& ui) { panel.draw(ui); });
    d.frame();
    // The spoiled pass, with the field being edited so that text reaches it.
    d.settle(click_at(panel.field.rect.center()));
    RawInput raw;
    raw.screen_size = {640, 480};
    raw.time = 100.0;
    c.spoil(raw, panel);
    d.ctx.begin_pass(std::move(raw));
    panel.draw(d.ctx.begin_widgets());
    (void)d.ctx.end_pass();
    for (int i = 0; i < 3; ++i) d.frame();
    EXPECT_TRUE(panel.opacity >= 0.0f && panel.opacity <= 100.0f) << panel.opacity;
    EXPECT_TRUE(std::isfinite(panel.slider.rect.min.x) && std::isfinite(panel.slider.rect.max.y));
    // The panel still works: a click on the button is one click.
    d.pause();
    int clicks = 0;
    Driver* dp = &d;
    for (const Event& e : click_at(panel.button.rect.center())) {
      dp->frame({e});
      clicks += panel.button.clicked;
    }
    for (int i = 0; i < 3; ++i) {
      d.frame();
      clicks += panel.button.clicked;
    }
    EXPECT_EQ(clicks, 1);
  }
}

// Repaint delays and window sizes that a pass asks for are kept as given only when they
// make sense: a NaN delay means "now", a negative one too.
TEST(UiBadInput, RepaintDelaysOutOfRangeAreClamped) {
  struct Case {
    double asked;
    double expected;
  };
  const Case cases[] = {{-1.0, 0.0}, {std::nan(""), 0.0}, {0.25, 0.25}};
  for (const Case& c : cases) {
    Driver d([&](Ui& ui) { ui.ctx().request_repaint_after(c.asked); });
    const FullOutput out = d.frame();
    ASSERT_TRUE(out.repaint_after.has_value()) << c.asked;
    EXPECT_EQ(*out.repaint_after, c.expected) << c.asked;
  }
}

// Font files that are missing, empty, not fonts, or asked for at absurd sizes are
// refused with the reason, and the fonts added before keep working.
TEST(UiBadInput, FontsThatCannotBeUsedAreRefusedWithTheReason) {
  testing::TempDir dir("ui_bad_fonts");
  const std::filesystem::path empty = dir.path / "empty.ttf", text = dir.path / "text.ttf",
                              cut = dir.path / "cut.ttf";
  { std::ofstream(empty, std::ios::binary); }
  { std::ofstream(text, std::ios::binary) << "this is not a font\n"; }
  {
    // The first 200 bytes of a real font: a table directory pointing past the end.
    std::ifstream in(std::string(default_font_path), std::ios::binary);
    std::string head(200, '\0');
    in.read(head.data(), 200);
    std::ofstream(cut, std::ios::binary).write(head.data(), in.gcount());
  }
  struct Case {
    std::string path;
    float size;
    const char* message;  // a piece of it
  };
  const Case cases[] = {
      {"/nonexistent/brevanto/font.ttf", 13.0f,
       "cannot open font file /nonexistent/brevanto/font.ttf"},
      {"", 13.0f, "cannot open font file"},
      {dir.path.string(), 13.0f, "cannot open font file"},
      {empty.string(), 13.0f, "cannot open font file"},
      {text.string(), 13.0f, "cannot open font file"},
      {cut.string(), 13.0f, "cannot open font file"},
      {std::string(default_font_path), 0.0f, "font size"},
      {std::string(default_font_path), -3.0f, "font size"},
      {std::string(default_font_path), kNan, "font size"},
      {std::string(default_font_path), kInf, "font size"},
      {std::string(default_font_path), 1e6f, "font size"},
  };
  Panel panel;
  Driver d([&](Ui& ui) { panel.draw(ui); });
  d.frame();
  const std::uint64_t rebuilds = d.ctx.fonts().rebuild_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.size));
    auto added = d.ctx.fonts().add_font(c.path, c.size);
    ASSERT_FALSE(added.has_value());
    EXPECT_NE(added.error().find(c.message), std::string::npos) << added.error();
  }
  // Nothing was added, so nothing is rebuilt, and the widgets still draw text.
  d.frame();
  EXPECT_EQ(d.ctx.fonts().rebuild_count(), rebuilds);
  EXPECT_GT(panel.button.rect.width(), 10.0f);
}

// A headless host asked for a frame of no size, of a size beyond any texture, or at a
// pixel density that is no number: frames still run, and the pixels read back are the
// frame's or an error that says why.
TEST(UiBadInput, FrameSizesNoSurfaceCanHaveRunWithoutCrashing) {
  struct Case {
    const char* what;
    FrameRunnerOptions options;
  };
  const Case cases[] = {
      {"zero size", {.width = 0, .height = 0}},
      {"beyond any texture", {.width = 1u << 20, .height = 8}},
      {"largest sides", {.width = 0xFFFFFFFFu, .height = 0xFFFFFFFFu}},
      {"density NaN", {.width = 64, .height = 48, .pixels_per_point = kNan}},
      {"density zero", {.width = 64, .height = 48, .pixels_per_point = 0.0f}},
      {"density negative", {.width = 64, .height = 48, .pixels_per_point = -1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = FrameRunner::create(c.options);
    if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU (Mesa, which scripts/setup installs): " << made.error().message();
    FrameRunner& r = **made;
    std::vector<gpu::GpuError> errors;
    r.gpu().device.set_uncaptured_error_handler(
        [&](const gpu::GpuError& e) { errors.push_back(e); });
    Panel panel;
    for (int i = 0; i < 2; ++i) r.frame({move_to({10, 10})}, [&](Ui& ui) { panel.draw(ui); });
    const gpu::Texture target = r.target();
    auto pixels = r.read_pixels();
    if (pixels) {
      EXPECT_TRUE(target.valid());
      EXPECT_EQ(pixels->size(), std::size_t{target.width()} * target.height() * 4);
    } else {
      EXPECT_FALSE(target.valid());
      EXPECT_FALSE(pixels.error().message().empty());
      EXPECT_FALSE(errors.empty());  // the refused frame texture was reported
    }
  }
}

}  // namespace ui_bad_input_test
}  // namespace brevanto::ui
