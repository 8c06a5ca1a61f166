// A virtual X server (Xvfb) for tests of windows: started on a display number of its own
// choosing, stopped by its pid when the object goes, with DISPLAY pointing at it meanwhile
// (tests that open SDL windows in the test process share one for the process's life,
// VirtualX::shared); and a capture of its root window as RGB bytes (the server's own
// pixels, read over the X protocol), the independent view of what the window shows.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"

extern char** environ;

namespace brevanto::testing {

class VirtualX {
 public:
  // Whether the server this needs is installed.
  static bool available() { return std::filesystem::exists("/usr/bin/Xvfb"); }

  VirtualX(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen,          "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = 0;
      ::close(fds[0]);
      return;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // written once it is ready
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~VirtualX() {
    if (old_display_)
      ::setenv("DISPLAY", old_display_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  VirtualX(const VirtualX&) = delete;
  VirtualX& operator=(const VirtualX&) = delete;

  // The one server of a test process that opens SDL windows itself. SDL's video subsystem
  // connects to the display of the first window the process opens and keeps that
  // connection for the process's life (gpu/context/window.hpp), so such tests share this
  // server rather than each starting one of its own: a window opened after an earlier
  // test's server had stopped would go over a connection to a server that is gone, and
  // Xlib ends the process ("XIO: fatal IO error"). Started by the first call, stopped at
  // exit; each call points DISPLAY at it again. The process has this one screen, so every
  // caller asks the same size: a call asking another aborts, naming both.
  static const VirtualX& shared(std::uint32_t width, std::uint32_t height) {
    static VirtualX x(width, height);
    if (x.width() != width || x.height() != height) {
      std::fprintf(stderr, "VirtualX::shared(%u, %u): the process's server is %ux%u\n", width, height, x.width(),
                   x.height());
      std::abort();
    }
    if (!x.display().empty()) ::setenv("DISPLAY", x.display().c_str(), 1);
    return x;
  }

  // Empty when the server did not start.
  const std::string& display() const { return display_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // The root window as width × height × 3 RGB bytes, rows top down; nothing when the
  // server could not be reached or answered in a form this does not read. One GetImage
  // request of the whole root in the server's pixel format; each pixel's colour is taken
  // through the root visual's masks (TrueColor) or, for DirectColor, through the default
  // colour map's entries for each field, as xwd's readers do. `dir` is not used (kept for
  // the callers, which hand every capture a folder).
  std::optional<std::vector<std::uint8_t>> capture_root(const std::filesystem::path& /*dir*/) const {
    struct Closer {
      void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    const std::unique_ptr<xcb_connection_t, Closer> conn(xcb_connect(display_.c_str(), nullptr));
    if (!conn || xcb_connection_has_error(conn.get())) return std::nullopt;
    xcb_connection_t* c = conn.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr) return std::nullopt;
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == screen->root_visual) {
          visual = v.data;
          break;
        }
    std::uint32_t bpp = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == screen->root_depth) bpp = f.data->bits_per_pixel;
    if (visual == nullptr || (bpp != 32 && bpp != 24) ||
        (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
      return std::nullopt;

    struct Freer {
      void operator()(void* p) const { std::free(p); }
    };
    const std::unique_ptr<xcb_get_image_reply_t, Freer> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<std::uint16_t>(width_),
                      static_cast<std::uint16_t>(height_), ~0u),
        nullptr));
    if (!image) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
    const std::size_t pad = setup->bitmap_format_scanline_pad;
    const std::size_t row_bits = std::size_t{width_} * bpp;
    const std::size_t stride = (row_bits + pad - 1) / pad * pad / 8;
    if (length < stride * height_) return std::nullopt;

    // Each field's value as 8 bits: scaled from the mask's width (TrueColor) or looked up
    // in the colour map (DirectColor).
    struct Field {
      std::uint32_t mask = 0, shift = 0, top = 0;  // top: the field's largest value
      std::vector<std::uint8_t> map;               // DirectColor: value -> 8 bits
    };
    Field fields[3];
    const std::uint32_t masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int k = 0; k < 3; ++k) {
      Field& f = fields[k];
      f.mask = masks[k];
      if (f.mask == 0) return std::nullopt;
      while (((f.mask >> f.shift) & 1u) == 0) ++f.shift;
      f.top = f.mask >> f.shift;
    }
    if (visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
      std::vector<std::uint32_t> pixels;
      const std::uint32_t entries = std::max<std::uint32_t>(visual->colormap_entries, 1);
      for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint32_t p = 0;
        for (const Field& f : fields) p |= (std::min(i, f.top) << f.shift) & f.mask;
        pixels.push_back(p);
      }
      const std::unique_ptr<xcb_query_colors_reply_t, Freer> colors(xcb_query_colors_reply(
          c, xcb_query_colors(c, screen->default_colormap, static_cast<std::uint32_t>(pixels.size()), pixels.data()),
          nullptr));
      if (!colors || xcb_query_colors_colors_length(colors.get()) != static_cast<int>(pixels.size()))
        return std::nullopt;
      const xcb_rgb_t* rgb = xcb_query_colors_colors(colors.get());
      for (int k = 0; k < 3; ++k) {
        Field& f = fields[k];
        f.map.assign(std::size_t{f.top} + 1, 0);
        for (std::uint32_t v = 0; v <= f.top; ++v) {
          const xcb_rgb_t& e = rgb[std::min<std::uint32_t>(v, entries - 1)];
          const std::uint16_t value = k == 0 ? e.red : k == 1 ? e.green : e.blue;
          f.map[v] = static_cast<std::uint8_t>(value >> 8);
        }
      }
    }

    const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const std::size_t bytes = bpp / 8;
    std::vector<std::uint8_t> out(std::size_t{width_} * height_ * 3);
    // The tests poll the screen while they wait, and this header compiles with the tests at
    // -O0: the loops below read plain locals and pointers only (no container calls per
    // pixel), and the common layout (TrueColor, 8-bit fields at 16/8/0, 32 bits, least
    // significant byte first) copies bytes.
    std::uint8_t* o = out.data();
    const std::size_t w = width_, h = height_;
    if (!msb && bytes == 4 && fields[0].map.empty() && fields[0].mask == 0xff0000u &&
        fields[1].mask == 0xff00u && fields[2].mask == 0xffu) {
      for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* p = data + y * stride;
        for (std::size_t x = 0; x < w; ++x, p += 4, o += 3) {
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
        }
      }
      return out;
    }
    std::uint32_t mask[3], shift[3], top[3];
    const std::uint8_t* map[3];
    for (int k = 0; k < 3; ++k) {
      mask[k] = fields[k].mask;
      shift[k] = fields[k].shift;
      top[k] = fields[k].top;
      map[k] = fields[k].map.empty() ? nullptr : fields[k].map.data();
    }
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* row = data + y * stride;
      for (std::size_t x = 0; x < w; ++x, o += 3) {
        const std::uint8_t* p = row + x * bytes;
        std::uint32_t pixel = 0;
        for (std::size_t b = 0; b < bytes; ++b)
          pixel |= std::uint32_t{p[msb ? b : bytes - 1 - b]} << (8 * (bytes - 1 - b));
        for (int k = 0; k < 3; ++k) {
          const std::uint32_t v = (pixel & mask[k]) >> shift[k];
          o[k] = map[k] == nullptr ? static_cast<std::uint8_t>((v * 255 + top[k] / 2) / top[k]) : map[k][v];
        }
      }
    }
    return out;
  }

 private:
  pid_t pid_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  std::string display_;
  std::optional<std::string> old_display_;
};

}  // namespace brevanto::testing
