// The window shell under a virtual X server: an SDL window with the interface drawn into
// it, driven by real SDL events through our translation. The window takes its title,
// size and focus from viewport commands, shows the cursor the pass asks for, and its
// screen pixels (the X server's own capture) equal the frame read back from the GPU. The
// cursor is checked as the X server shows it (XFixes), against the server's own images of
// the cursor-font glyphs on a window of the test's own.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "gpu/context/window_x11.hpp"
#include "gpu/context/window.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/sdl/window_shell.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names above. This file is
// compiled on its own, outside the unity batches, for the same reason.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "base/testing/cursor_view.hpp"
#include "base/testing/outside_tool.hpp"

namespace brevanto::ui {
namespace ui_window_test {

// The cursor the X server shows, and the server's cursor-font pictures.
using CursorImage = testing::ShownCursor;
using XView = testing::CursorView;

// Runs frames until `done` holds: what it waits for comes from the X server, in what time
// the machine gives it, so it gives up only after 60 seconds (a hang).
template <class F>
bool frames_until(WindowShell& s, const std::function<void(Ui&)>& draw, F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    s.frame(draw);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

TEST(UiWindow, ShellFollowsViewportCommandsAndShowsTheFrame) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or ImageMagick is not installed";
  const testing::VirtualX& x = testing::VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  auto made = WindowShell::create({.title = "ui window test",
                                   .width = 160,
                                   .height = 120,
                                   .vsync = false,
                                   .position = std::array<int, 2>{0, 0}});
  if (!made) BREVANTO_TOOL_MISSING() << "no GL window (Xvfb and Mesa, which scripts/setup installs): " << made.error().message();
  WindowShell& s = **made;
  gpu::Window& window = s.window();
  (void)s.ctx().fonts().add_font(std::string(default_font_path), 13.0f);
  s.set_clear_color(Color32::opaque(20, 20, 20));

  std::vector<ViewportCommand> pending;
  Response button;
  bool hovered_seen = false, focus_event = false;
  auto draw = [&](Ui& ui) {
    button = ui.button("Press");
    hovered_seen = hovered_seen || button.hovered;
    if (button.hovered) ui.ctx().set_cursor_icon(CursorIcon::PointingHand);
    for (auto& c : pending) ui.ctx().send_viewport_cmd(std::move(c));
    pending.clear();
  };
  auto saw_focus_event = [&] {
    for (const Event& e : s.last_input().events)
      if (const auto* f = std::get_if<event::WindowFocused>(&e); f && f->focused)
        focus_event = true;
    return focus_event;
  };

  // Title and focus.
  pending = {viewport::Title{"Brevanto shell"}, viewport::Focus{}};
  ASSERT_TRUE(frames_until(s, draw, [&] {
    saw_focus_event();
    return (SDL_GetWindowFlags(window.sdl_window()) & SDL_WINDOW_INPUT_FOCUS) != 0 && focus_event;
  })) << "the window never took the keyboard focus";
  // On X11 the title is the window's UTF-8 name; elsewhere SDL's.
  if (const std::optional<std::string> name = gpu::x11_title(window.sdl_window()))
    EXPECT_EQ(*name, "Brevanto shell");
  else
    EXPECT_STREQ(SDL_GetWindowTitle(window.sdl_window()), "Brevanto shell");

  // The X server's images of the arrow and the pointing hand, on a window of our own away
  // from the shell's.
  XView xv(x.display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const std::vector<CursorImage> font = xv.font_cursors({XC_left_ptr, XC_hand2}, 260, 180);
  const CursorImage& arrow = font[0];
  const CursorImage& hand_image = font[1];
  ASSERT_GT(arrow.width, 0);
  ASSERT_NE(arrow, hand_image);

  // The pointer moved over the button by the X server reaches the button as a hover, and
  // the pass's cursor becomes the window's.
  SDL_WarpMouseInWindow(window.sdl_window(), int(button.rect.center().x),
                        int(button.rect.center().y));
  ASSERT_TRUE(frames_until(s, draw, [&] { return hovered_seen; }))
      << "no hover from the warped pointer";
  EXPECT_EQ(s.cursors().shown(), CursorIcon::PointingHand);
  EXPECT_TRUE(frames_until(s, draw, [&] { return xv.shown() == hand_image; }))
      << "the X server does not show the pointing hand over the button";
  SDL_Cursor* const hand = SDL_GetCursor();
  // Away from the button the arrow comes back.
  SDL_WarpMouseInWindow(window.sdl_window(), 150, 110);
  ASSERT_TRUE(frames_until(s, draw, [&] { return !button.hovered; }));
  EXPECT_EQ(s.cursors().shown(), CursorIcon::Default);
  EXPECT_NE(SDL_GetCursor(), hand);
  EXPECT_TRUE(frames_until(s, draw, [&] { return xv.shown() == arrow; }))
      << "the X server does not show the arrow away from the button";

  // Pointer motion that changes nothing on screen runs passes but draws no frame; the
  // hover over the button draws one.
  const std::uint64_t drawn = s.frames_drawn();
  SDL_WarpMouseInWindow(window.sdl_window(), 140, 100);
  for (int i = 0; i < 4; ++i) s.frame(draw);
  EXPECT_EQ(s.frames_drawn(), drawn) << "motion over nothing drew a frame";
  SDL_WarpMouseInWindow(window.sdl_window(), int(button.rect.center().x),
                        int(button.rect.center().y));
  ASSERT_TRUE(frames_until(s, draw, [&] { return button.hovered; }));
  EXPECT_GT(s.frames_drawn(), drawn) << "the hover over the button was not drawn";
  SDL_WarpMouseInWindow(window.sdl_window(), 150, 110);
  ASSERT_TRUE(frames_until(s, draw, [&] { return !button.hovered; }));

  // Resize through a viewport command: the window, the raw input and the frame follow.
  pending = {viewport::InnerSize{{200, 100}}};
  ASSERT_TRUE(frames_until(s, draw, [&] {
    return s.last_input().screen_size == Vec2{200, 100} &&
           window.current_texture().size() == gpu::Extent3d{200, 100, 1};
  })) << "the window did not take the new size";
  // Sizes no window can have are not asked of the window system; the size stays.
  pending = {viewport::InnerSize{{std::nanf(""), 50.0f}}, viewport::InnerSize{{3.0e38f, 3.0e38f}},
             viewport::InnerSize{{-200.0f, 100.0f}}, viewport::InnerSize{{0.5f, 0.5f}}};
  for (int i = 0; i < 3; ++i) s.frame(draw);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window.sdl_window(), &ww, &wh);
  EXPECT_EQ(ww, 200);
  EXPECT_EQ(wh, 100);
  EXPECT_EQ(window.current_texture().size(), (gpu::Extent3d{200, 100, 1}));

  // The screenshot: the frame the pass asked for, read back from the GPU (row 0 at the
  // top), equals the X server's capture of the window's area.
  testing::TempDir dir("ui_window");
  std::size_t mismatches = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    pending = {viewport::Screenshot{std::uint64_t(attempt)}};
    s.frame(draw);
    std::shared_ptr<const std::vector<std::uint8_t>> shot;
    std::uint32_t fw = 0, fh = 0;
    s.frame([&](Ui& ui) {
      for (const Event& e : ui.ctx().input().events)
        if (const auto* sc = std::get_if<event::Screenshot>(&e);
            sc && sc->user == std::uint64_t(attempt)) {
          shot = sc->rgba;
          fw = sc->width;
          fh = sc->height;
        }
      draw(ui);
    });
    ASSERT_TRUE(shot) << "no screenshot event";
    ASSERT_EQ(fw, 200u);
    ASSERT_EQ(fh, 100u);
    window.present();
    SDL_PumpEvents();
    const auto root = x.capture_root(dir.path);
    ASSERT_TRUE(root) << "xwd or convert failed";
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window.sdl_window(), &wx, &wy);
    mismatches = 0;
    for (std::uint32_t yy = 0; yy < fh; ++yy)
      for (std::uint32_t xx = 0; xx < fw; ++xx)
        for (int c = 0; c < 3; ++c) {
          const std::size_t at = ((std::size_t{yy} + wy) * x.width() + xx + wx) * 3 + c;
          const auto want = (*shot)[(std::size_t{yy} * fw + xx) * 4 + c];
          mismatches += at >= root->size() || (*root)[at] != want;
        }
    if (mismatches == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(mismatches, 0u);

  // The loop ends when a pass closes the window; a close request that the pass cancels
  // keeps it running.
  int passes = 0;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  s.run([&](Ui& ui) {
    ++passes;
    if (s.last_input().close_requested && passes < 3)
      ui.ctx().send_viewport_cmd(viewport::CancelClose{});
    if (passes == 3) ui.ctx().send_viewport_cmd(viewport::Close{});
    ui.ctx().request_repaint();
  });
  EXPECT_EQ(passes, 3);
}

// A texture uploaded in a pass that draws nothing (no command samples it yet) still reaches
// the renderer, so the frame that first draws it shows its pixels.
TEST(UiWindow, ATextureUploadedInAPassThatDrawsNothingIsThereWhenAFrameDrawsIt) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or ImageMagick is not installed";
  const testing::VirtualX& x = testing::VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  auto made = WindowShell::create({.title = "ui window test", .width = 160, .height = 120, .vsync = false,
                                   .position = std::array<int, 2>{0, 0}});
  if (!made) BREVANTO_TOOL_MISSING() << "no GL window (Xvfb and Mesa, which scripts/setup installs): " << made.error().message();
  WindowShell& s = **made;
  s.set_clear_color(Color32::opaque(20, 20, 20));
  std::optional<std::uint64_t> shown;
  std::vector<ViewportCommand> pending;
  auto draw = [&](Ui& ui) {
    if (shown)
      ui.painter()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*shown)), ImVec2(20, 20),
                             ImVec2(60, 60));
    for (auto& c : pending) ui.ctx().send_viewport_cmd(std::move(c));
    pending.clear();
  };
  for (int i = 0; i < 4; ++i) s.frame(draw);
  s.frame(draw);
  ASSERT_FALSE(s.last_redraw().draw) << "the window had not settled";
  const std::size_t textures = s.renderer().texture_count();
  auto id = s.ctx().textures().load("swatch", 2, 2, std::vector<std::uint8_t>{0, 200, 0, 255, 0, 200, 0, 255, 0, 200,
                                                                              0, 255, 0, 200, 0, 255});
  ASSERT_TRUE(id);
  s.frame(draw);
  EXPECT_FALSE(s.last_redraw().draw) << "a texture nothing samples drew a frame";
  EXPECT_EQ(s.renderer().texture_count(), textures + 1) << "the upload did not reach the renderer";
  shown = *id;
  s.frame(draw);
  ASSERT_TRUE(s.last_redraw().draw && !s.last_redraw().full) << "the image is drawn where it lies";
  // The frame read back: the image's centre shows the texture's green.
  pending = {viewport::Screenshot{1}};
  s.frame(draw);
  std::shared_ptr<const std::vector<std::uint8_t>> shot;
  std::uint32_t width = 0;
  s.frame([&](Ui& ui) {
    for (const Event& e : ui.ctx().input().events)
      if (const auto* sc = std::get_if<event::Screenshot>(&e); sc && sc->user == 1) shot = sc->rgba, width = sc->width;
    draw(ui);
  });
  ASSERT_TRUE(shot) << "no screenshot event";
  const std::size_t at = (std::size_t{40} * width + 40) * 4;
  ASSERT_LT(at + 3, shot->size());
  EXPECT_EQ((*shot)[at], 0);
  EXPECT_EQ((*shot)[at + 1], 200);
  EXPECT_EQ((*shot)[at + 2], 0);
}

// A ring moving over a shaded backdrop, one frame per step: the redraw gate redraws and the
// window presents only the places the ring left and reached, and after every few steps the
// screen under the window holds the frame texture's pixels, which a whole present shows
// again unchanged.
TEST(UiWindow, PartialPresentsOfAMovingOutlineLeaveTheWindowAsAWholePresentDoes) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or ImageMagick is not installed";
  const testing::VirtualX& x = testing::VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  auto made = WindowShell::create({.title = "partial present test", .width = 200, .height = 120, .vsync = false,
                                   .position = std::array<int, 2>{0, 0}});
  if (!made) BREVANTO_TOOL_MISSING() << "no GL window (Xvfb and Mesa, which scripts/setup installs): " << made.error().message();
  WindowShell& s = **made;
  gpu::Window& window = s.window();
  if (window.gpu().adapter.info().device_type == gpu::DeviceType::Cpu)
    EXPECT_TRUE(window.presents_from_shared_memory()) << "a software driver on Xvfb presents from shared memory";
  s.set_clear_color(Color32::opaque(30, 30, 30));
  Vec2 centre{40, 50};
  auto draw = [&](Ui& ui) {
    Painter p = ui.paint();
    p.quad(Rect{{0, 0}, {200, 120}}, {Color32::opaque(200, 40, 10), Color32::opaque(20, 180, 60),
                                      Color32::opaque(10, 30, 220), Color32::opaque(240, 240, 20)});
    for (int i = 0; i < 6; ++i)
      p.rect_filled(Rect{{float(12 + 30 * i), 70}, {float(30 + 30 * i), 100}}, 0.0f,
                    Color32::opaque(std::uint8_t(40 * i), 90, std::uint8_t(250 - 40 * i)));
    p.circle_stroke(centre, 17.0f, 2.0f, Color32::opaque(250, 250, 250));
    p.circle_stroke(centre, 15.0f, 1.0f, Color32::opaque(5, 5, 5));
  };
  testing::TempDir dir("ui_window_partial");
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window.sdl_window(), &wx, &wy);
  // The screen's pixels under the window that differ from the frame texture's, polled
  // until none do (the X server shows a present once it has handled the requests before).
  auto mismatches = [&] {
    auto frame = window.read_pixels();
    if (!frame) return std::size_t(-1);
    const gpu::Extent3d size = window.size();
    std::size_t differ = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
      SDL_PumpEvents();
      const auto root = x.capture_root(dir.path);
      if (!root) return std::size_t(-1);
      differ = 0;
      for (std::uint32_t yy = 0; yy < size.height; ++yy)
        for (std::uint32_t xx = 0; xx < size.width; ++xx)
          for (int c = 0; c < 3; ++c) {
            const std::size_t at = ((std::size_t{yy} + std::size_t(wy)) * x.width() + xx + std::size_t(wx)) * 3 + c;
            differ += at >= root->size() || (*root)[at] != (*frame)[(std::size_t{yy} * size.width + xx) * 4 + c];
          }
      if (differ == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return differ;
  };
  for (int i = 0; i < 3; ++i) s.frame(draw);
  ASSERT_EQ(mismatches(), 0u) << "the first frame";
  int partial = 0;
  for (int step = 1; step <= 24; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    centre = {40.0f + 5.0f * float(step), 50.0f + float(step % 5) * 3.0f};
    s.frame(draw);
    ASSERT_TRUE(s.last_redraw().draw) << "the ring moved";
    partial += !s.last_redraw().full;
    if (step % 6 == 0) EXPECT_EQ(mismatches(), 0u);
  }
  EXPECT_GE(partial, 20) << "the ring's moves were not drawn as parts of the window";
  // The last frame presented whole: the same pixels.
  window.present();
  EXPECT_EQ(mismatches(), 0u) << "after a whole present";
}

// The context's zoom factor: the shell hands the pass the window in interface points
// (size and pointer divided by the factor) and pixels per point multiplied by it, and
// tells the display's own scale beside.
TEST(UiWindow, ZoomFactorScalesTheWindowIntoInterfacePoints) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb, xwd or ImageMagick is not installed";
  const testing::VirtualX& x = testing::VirtualX::shared(320, 240);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  auto made = WindowShell::create({.title = "zoom test", .width = 200, .height = 100, .vsync = false,
                                   .position = std::array<int, 2>{0, 0}});
  if (!made) BREVANTO_TOOL_MISSING() << "no GL window (Xvfb and Mesa, which scripts/setup installs): " << made.error().message();
  WindowShell& s = **made;
  auto draw = [](Ui& ui) { (void)ui.button("Zoomed"); };
  s.frame(draw);
  EXPECT_EQ(s.last_input().screen_size, (Vec2{200, 100}));
  EXPECT_EQ(s.last_input().native_pixels_per_point, std::optional<float>(1.0f));
  s.ctx().set_zoom_factor(2.0f);
  s.frame(draw);
  EXPECT_EQ(s.last_input().screen_size, (Vec2{100, 50}));
  EXPECT_EQ(s.last_input().pixels_per_point, 2.0f);
  EXPECT_EQ(s.last_input().native_pixels_per_point, std::optional<float>(1.0f));
  SDL_WarpMouseInWindow(s.window().sdl_window(), 80, 60);
  std::optional<Vec2> seen;
  ASSERT_TRUE(frames_until(s, draw, [&] {
    for (const Event& e : s.last_input().events)
      if (const auto* m = std::get_if<event::PointerMoved>(&e)) seen = m->pos;
    return seen.has_value();
  }));
  EXPECT_EQ(*seen, (Vec2{40, 30}));
  // A factor that is no usable zoom counts as none.
  s.ctx().set_zoom_factor(std::nanf(""));
  s.frame(draw);
  EXPECT_EQ(s.last_input().screen_size, (Vec2{200, 100}));
}

// The root window's capture reads the same bytes through shared memory as over the
// request, and both are the pixels put on the screen: pictures holding every value of each
// channel, put on the root of a server of the test's own (nothing else draws there). A
// buffer handed to the capture again holds the next picture whole, whatever it held. The
// rows are 258 pixels wide, so that the capture's groups of four pixels leave two over.
TEST(UiWindow, TheRootCaptureReadsThePixelsPutOnTheScreenThroughSharedMemoryAndTheRequest) {
  if (!testing::VirtualX::available()) BREVANTO_TOOL_MISSING() << "Xvfb is not installed";
  constexpr std::uint32_t W = 258, H = 90;
  testing::VirtualX x(W, H);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  ASSERT_EQ(screen->root_depth, 24);
  ASSERT_EQ(setup->image_byte_order, XCB_IMAGE_ORDER_LSB_FIRST);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  // Picture k's RGB bytes, and the same put on the root as 32-bit pixels (blue, green, red,
  // unused: the server's byte order and Xvfb's masks at depth 24).
  const auto picture = [&](int k) {
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t px = 0; px < W; ++px)
        for (const std::uint32_t v : {px, (px * 7 + y * 13 + 40 * std::uint32_t(k)) & 255u, (255 - px + 3 * y) & 255u})
          rgb.push_back(std::uint8_t(k == 0 ? v : 255 - v));
    return rgb;
  };
  const auto put = [&](const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> z;
    for (std::size_t i = 0; i < rgb.size(); i += 3) z.insert(z.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 0});
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, W, H, 0, 0, 0, 24, std::uint32_t(z.size()), z.data());
    // A round trip: the server has drawn the picture before the captures ask for it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  const auto differing = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
  };
  ASSERT_TRUE(x.captures_through_shared_memory()) << "Xvfb offers MIT-SHM";
  std::vector<std::uint8_t> shared(10, 7), request;  // a buffer of another size and content
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::uint8_t> want = picture(k);
    put(want);
    ASSERT_TRUE(x.capture_root(shared, testing::VirtualX::CaptureRoad::SharedMemory));
    ASSERT_TRUE(x.capture_root(request, testing::VirtualX::CaptureRoad::Request));
    EXPECT_EQ(differing(shared, want), 0u) << "picture " << k << " through shared memory";
    EXPECT_EQ(differing(request, want), 0u) << "picture " << k << " over the request";
    EXPECT_EQ(differing(shared, request), 0u) << "picture " << k << ": the two roads differ";
    const auto returned = x.capture_root(std::filesystem::path{});
    ASSERT_TRUE(returned.has_value());
    EXPECT_EQ(differing(*returned, want), 0u) << "picture " << k << " returned";
  }
  xcb_free_gc(c, gc);
  xcb_disconnect(c);
}

}  // namespace ui_window_test
}  // namespace brevanto::ui
