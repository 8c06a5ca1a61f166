// The shared controls in a real window under a virtual X server: an SDL window holding
// each control, driven by real X events (xdotool). The text field's right-click menu
// copies to and pastes from the system clipboard, checked from outside with xclip; and the
// X server's capture of the window shows the theme's colours inside the rectangles the
// painter recorded.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/angle_dial.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/color_count.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/single_line_drag.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/text_field_menu.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/fonts.hpp"
#include "ui/sdl/window_shell.hpp"

namespace brevanto::interface {
namespace widgets_window_test {

namespace tfm = text_field_menu;

bool tools_present() {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xclip", "/usr/bin/timeout"})
    if (!std::filesystem::exists(tool)) return false;
  return testing::VirtualX::available();
}

testing::ToolRun xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  return testing::run_tool(args, {.errors = testing::ToolErrors::Discarded});
}

struct Gallery {
  std::string text = "brevanto copy";
  float field = 50, slider = 25, angle = 90;
  std::uint32_t count = 64;
  int mode = 1;
  bool check = true;
  float opacity = 80;
  ui::Color32 colour = ui::Color32::opaque(200, 40, 40);
  ui::Response text_r, field_r, slider_r, button_r, swatch_r;
  std::vector<ui::AccessNode> nodes;
  void draw(ui::Ui& ui) {
    tfm::show(ui);
    text_r = ui.text_edit("##name", text);
    field_r = widgets::value_field_box(ui, field, {0, 100}, "px", std::nullopt, 90, 24, 0);
    slider_r = widgets::slider_with(ui, slider, {}, {}, 0, 100);
    button_r = widgets::primary_button(ui, "OK", 90);
    (void)widgets::secondary_button(ui, "Cancel", 90);
    (void)widgets::checkbox(ui, check, "Check");
    swatch_r = widgets::color_swatch(ui, ui::Color32{0, 0, 0, 0});
    (void)widgets::angle_dial::angle_dial_row(ui, "Angle", angle, {-180, 180});
    (void)widgets::color_count::color_count_row(ui, "Colors", count);
    (void)widgets::popup_value_field(ui, "Opacity:", opacity, {0, 100}, "%", 90);
    (void)widgets::color_edit_button(ui, colour, widgets::AlphaMode::Opaque);
    (void)widgets::dropdown_with(ui, "mode", mode,
                                 std::vector<std::pair<int, std::string>>{{0, "Normal"}, {1, "Multiply"}},
                                 true, 140);
  }
};

class WidgetsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools_present()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd, ImageMagick, xdotool or xclip missing";
    x_ = std::make_unique<testing::VirtualX>(640, 520);
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    auto made = ui::WindowShell::create({.title = "widgets window test",
                                         .width = 640,
                                         .height = 520,
                                         .vsync = false,
                                         .position = std::array<int, 2>{0, 0}});
    if (!made) BREVANTO_TOOL_MISSING() << "no GL window: " << made.error().message();
    shell_ = std::move(*made);
    (void)shell_->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    shell_->ctx().add_plugin(std::make_shared<single_line_drag::SingleLineDrag>());
    shell_->ctx().add_plugin(std::make_shared<tfm::TextFieldMenu>());
    shell_->set_clear_color(ui::Color32::opaque(14, 14, 15));
    shell_->ctx().set_paint_recorder(&rec_);
    pending_.push_back(ui::viewport::Focus{});
    ASSERT_TRUE(until([&] { return shell_->last_input().focused; })) << "no keyboard focus";
  }

  ui::FullOutput frame() {
    return shell_->frame([&](ui::Ui& ui) {
      rec_.clear();
      for (auto& c : pending_) ui.ctx().send_viewport_cmd(std::move(c));
      pending_.clear();
      for (const ui::Event& e : ui.ctx().input().events)
        if (const auto* s = std::get_if<ui::event::Screenshot>(&e)) shot_ = *s;
      g_.draw(ui);
    });
  }
  // Frames until `done` holds: what it waits for comes from the X server, in what time the
  // machine gives it, so it gives up only after 60 seconds (a hang).
  bool until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      last_ = frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  void settle(int frames = 8) {
    for (int i = 0; i < frames; ++i) {
      last_ = frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Runs a tool on its own thread while the window keeps answering the X server (the
  // clipboard's owner must serve xclip's request).
  testing::ToolRun while_framing(std::vector<std::string> argv, testing::ToolSetup setup = {}) {
    auto run = std::async(std::launch::async, [argv, setup] { return testing::run_tool(argv, setup); });
    while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) last_ = frame();
    return run.get();
  }
  std::optional<ui::Rect> item(const std::string& label) {
    for (const ui::AccessNode& n : last_.accessibility)
      if (n.label == label) return n.rect;
    return std::nullopt;
  }
  void click(ui::Vec2 p, int button = 1) {
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(int(p.x)), std::to_string(int(p.y))}).status, 0);
    settle(3);
    ASSERT_EQ(xdotool({"click", std::to_string(button)}).status, 0);
    settle();
  }
  bool menu_open() { return tfm::State::load(shell_->ctx()).menu.has_value(); }

  std::unique_ptr<testing::VirtualX> x_;
  std::unique_ptr<ui::WindowShell> shell_;
  ui::PaintRecorder rec_;
  Gallery g_;
  std::vector<ui::ViewportCommand> pending_;
  ui::FullOutput last_;
  std::optional<ui::event::Screenshot> shot_;
};

// One test: SDL keeps its X connection for the life of the process, so a second virtual
// server in the same process would not be reached.
TEST_F(WidgetsWindow, HoldsEachControlInTheThemesColoursAndItsTextFieldMenuUsesTheSystemClipboard) {
  // The X server's capture against the painter's recorded shapes.
  ASSERT_EQ(xdotool({"mousemove", "--sync", "630", "510"}).status, 0);
  settle();
  testing::TempDir dir("widgets_window_shot");
  std::optional<std::vector<std::uint8_t>> root;
  std::vector<ui::Shape> shapes;
  // The picture on screen is the last frame drawn; capture until a frame and the capture
  // agree on the shapes (the window may still be settling its first frames).
  for (int attempt = 0; attempt < 5 && !root; ++attempt) {
    settle(4);
    shapes = rec_.shapes;
    root = x_->capture_root(dir.path);
  }
  ASSERT_TRUE(root) << "xwd or convert failed";
  const std::uint32_t w = x_->width();
  auto at = [&](ui::Vec2 p) {
    const std::size_t i = (static_cast<std::size_t>(p.y) * w + static_cast<std::size_t>(p.x)) * 3;
    return ui::Color32{(*root)[i], (*root)[i + 1], (*root)[i + 2], 255};
  };
  auto near = [](ui::Color32 a, ui::Color32 b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
  };
  int probes = 0;
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const ui::Shape& s = shapes[k];
    ui::Vec2 p;
    if (s.kind == ui::Shape::Kind::RectFill && s.rect.width() >= 4 && s.rect.height() >= 3 && s.color.a == 255)
      p = {s.rect.min.x + std::min(3.5f, s.rect.width() / 2), s.rect.center().y};
    else if (s.kind == ui::Shape::Kind::CircleFill && s.color.a == 255 && s.radius >= 2)
      p = s.center;
    else
      continue;
    // Probe only where no later shape lies (texts, outlines and knobs are drawn on top).
    bool covered = false;
    for (std::size_t j = k + 1; j < shapes.size() && !covered; ++j) {
      const ui::Shape& t = shapes[j];
      ui::Rect r = t.rect;
      if (t.kind == ui::Shape::Kind::CircleFill || t.kind == ui::Shape::Kind::CircleStroke)
        r = {{t.center.x - t.radius, t.center.y - t.radius}, {t.center.x + t.radius, t.center.y + t.radius}};
      if (t.kind == ui::Shape::Kind::Line || t.kind == ui::Shape::Kind::Triangle)
        r = {{std::min(t.from.x, t.to.x), std::min(t.from.y, t.to.y)},
             {std::max(t.from.x, t.to.x), std::max(t.from.y, t.to.y)}};
      covered = ui::Rect{{r.min.x - 2, r.min.y - 2}, {r.max.x + 2, r.max.y + 2}}.contains(p);
    }
    if (covered || p.x < 0 || p.y < 0 || p.x >= 640 || p.y >= 520) continue;
    const ui::Color32 got = at(p);
    EXPECT_TRUE(near(got, s.color)) << "at " << p.x << "," << p.y << " got " << int(got.r) << ","
                                    << int(got.g) << "," << int(got.b) << " want " << int(s.color.r)
                                    << "," << int(s.color.g) << "," << int(s.color.b);
    ++probes;
  }
  EXPECT_GE(probes, 6);
  const Tokens tk = Tokens::dark();
  EXPECT_TRUE(near(at({g_.field_r.rect.min.x + 3, g_.field_r.rect.center().y}), tk.control));
  EXPECT_TRUE(near(at(g_.button_r.rect.center() + ui::Vec2{-40, 0}), tk.primary));
  EXPECT_TRUE(near(at(g_.swatch_r.rect.min + ui::Vec2{4, 5}), widgets::checker_light));
  EXPECT_TRUE(near(at(g_.swatch_r.rect.min + ui::Vec2{12, 5}), widgets::checker_dark));

  // The text field's menu and the system clipboard, seen from xclip.
  settle();
  click(g_.text_r.rect.center());
  ASSERT_TRUE(until([&] { return shell_->ctx().text_field_focused(); })) << "the field took no focus";
  ASSERT_EQ(xdotool({"key", "ctrl+a"}).status, 0);
  settle();
  click(g_.text_r.rect.center(), 3);
  ASSERT_TRUE(until([&] { return menu_open(); })) << "no menu after the right click";
  ASSERT_TRUE(until([&] { return item("Copy").has_value(); }));
  click(item("Copy")->center());
  EXPECT_FALSE(menu_open());
  EXPECT_TRUE(shell_->ctx().text_field_focused());
  const testing::ToolRun out = while_framing(
      {"/usr/bin/timeout", "5", "/usr/bin/xclip", "-o", "-selection", "clipboard"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "brevanto copy");

  // Another program owns the clipboard now; Select All, then Paste replaces the text.
  testing::TempDir clip_dir("widgets_window");
  const auto input = clip_dir.path / "clip.txt";
  std::ofstream(input) << "from xclip";
  ASSERT_EQ(testing::run_tool({"/usr/bin/xclip", "-i", "-selection", "clipboard"},
                              {.input = input, .errors = testing::ToolErrors::Discarded, .collect = false})
                .status,
            0);
  click(g_.text_r.rect.center(), 3);
  ASSERT_TRUE(until([&] { return item("Select All").has_value(); }));
  click(item("Select All")->center());
  click(g_.text_r.rect.center(), 3);
  ASSERT_TRUE(until([&] { return item("Paste").has_value(); }));
  click(item("Paste")->center());
  EXPECT_TRUE(until([&] { return g_.text == "from xclip"; })) << "the field holds \"" << g_.text << "\"";

  // Escape closes only the menu.
  click(g_.text_r.rect.center(), 3);
  ASSERT_TRUE(until([&] { return menu_open(); }));
  ASSERT_EQ(xdotool({"key", "Escape"}).status, 0);
  EXPECT_TRUE(until([&] { return !menu_open(); }));
  EXPECT_TRUE(shell_->ctx().text_field_focused());
  EXPECT_EQ(g_.text, "from xclip");
}

}  // namespace widgets_window_test
}  // namespace brevanto::interface
