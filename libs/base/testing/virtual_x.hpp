// A virtual X server (Xvfb) for tests of windows: started on a display number of its own
// choosing, stopped by its pid when the object goes, with DISPLAY pointing at it meanwhile
// (tests that open SDL windows in the test process share one for the process's life,
// VirtualX::shared); and a capture of its root window as RGB bytes (the server's own
// pixels, which it writes into memory shared with the test or sends over the X protocol),
// the independent view of what the window shows.
#pragma once

#include <sys/shm.h>
#include <unistd.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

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
#include "base/testing/xvfb_server.hpp"

namespace brevanto::testing {

class VirtualX {
 public:
  // Whether the server this needs is installed.
  static bool available() { return XvfbServer::available(); }

  VirtualX(std::uint32_t width, std::uint32_t height)
      : width_(width),
        height_(height),
        owner_(::getpid()),
        server_({"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"}) {
    display_ = server_.display();
    if (display_.empty()) return;
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~VirtualX() {
    // A child of a fork (a death test's, which ends through exit and so runs this for the
    // process's server) leaves its parent's server and connection alone: stopping the
    // server, or sending a detach over the inherited connection, would break the parent's
    // windows ("XIO: fatal IO error" in a later test).
    if (::getpid() != owner_) {
      (void)reader_.release();
      return;
    }
    reader_.reset();  // detached and disconnected while the server still runs
    if (old_display_)
      ::setenv("DISPLAY", old_display_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
    server_.stop();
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
  // The server's process (0 when it did not start): the sessions' waits count its work as
  // the display's progress.
  pid_t server_pid() const { return server_.pid(); }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // How a capture reads the server's pixels: through a shared memory segment that the
  // server writes the image into (MIT-SHM), or in the reply to a GetImage request.
  enum class CaptureRoad { SharedMemory, Request };

  // The root window as width × height × 3 RGB bytes, rows top down; nothing when the
  // server could not be reached or answered in a form this does not read. One image of the
  // whole root in the server's pixel format; each pixel's colour is taken through the root
  // visual's masks (TrueColor) or, for DirectColor, through the default colour map's
  // entries for each field, as xwd's readers do. `dir` is not used (kept for the callers,
  // which hand every capture a folder).
  std::optional<std::vector<std::uint8_t>> capture_root(const std::filesystem::path& /*dir*/) const {
    std::vector<std::uint8_t> out;
    if (!capture_root(out)) return std::nullopt;
    return out;
  }
  // The same into `out`, whose storage is reused (a wait that polls the screen keeps one
  // buffer); false, with `out` left as it was, when the capture failed. The image comes
  // through `road` when the server offers it, else over the request. The tests poll the
  // screen many times a second and every capture is a 6 MB image, so each VirtualX keeps
  // one connection and one shared segment for the server's life rather than connecting,
  // and receiving the image through the socket into a new reply, per capture. Captures
  // are made from one thread at a time (the test's own).
  bool capture_root(std::vector<std::uint8_t>& out, CaptureRoad road = CaptureRoad::SharedMemory) const {
    Reader* r = reader();
    if (r == nullptr) return false;
    // Only the request's reply is freed here; the shared segment stays.
    struct Freer {
      void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<void, Freer> reply;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    // An error is taken here rather than left in the connection's queue, which nothing
    // reads for the server's life.
    xcb_generic_error_t* error = nullptr;
    if (road == CaptureRoad::SharedMemory && r->shm != nullptr) {
      std::unique_ptr<xcb_shm_get_image_reply_t, Freer> image(xcb_shm_get_image_reply(
          r->c,
          xcb_shm_get_image(r->c, r->root, 0, 0, static_cast<std::uint16_t>(width_),
                            static_cast<std::uint16_t>(height_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, r->segment, 0),
          &error));
      std::free(error);
      error = nullptr;
      if (image) {
        data = r->shm;
        length = std::min<std::size_t>(image->size, r->shm_size);
        reply = std::move(image);
      }
    }
    if (reply == nullptr) {
      std::unique_ptr<xcb_get_image_reply_t, Freer> image(xcb_get_image_reply(
          r->c,
          xcb_get_image(r->c, XCB_IMAGE_FORMAT_Z_PIXMAP, r->root, 0, 0, static_cast<std::uint16_t>(width_),
                        static_cast<std::uint16_t>(height_), ~0u),
          &error));
      std::free(error);
      error = nullptr;
      if (!image) return false;
      data = xcb_get_image_data(image.get());
      length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
      reply = std::move(image);
    }
    if (length < r->stride * height_) return false;

    // Each field's value as 8 bits: scaled from the mask's width (TrueColor) or looked up
    // in the colour map (DirectColor), which is read again at each capture (a client may
    // have stored other colours in it).
    std::vector<std::uint8_t> maps[3];
    if (r->direct) {
      std::vector<std::uint32_t> pixels;
      const std::uint32_t entries = std::max<std::uint32_t>(r->colormap_entries, 1);
      for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint32_t p = 0;
        for (int k = 0; k < 3; ++k) p |= (std::min(i, r->top[k]) << r->shift[k]) & r->mask[k];
        pixels.push_back(p);
      }
      const std::unique_ptr<xcb_query_colors_reply_t, Freer> colors(xcb_query_colors_reply(
          r->c, xcb_query_colors(r->c, r->colormap, static_cast<std::uint32_t>(pixels.size()), pixels.data()),
          &error));
      std::free(error);
      if (!colors || xcb_query_colors_colors_length(colors.get()) != static_cast<int>(pixels.size())) return false;
      const xcb_rgb_t* rgb = xcb_query_colors_colors(colors.get());
      for (int k = 0; k < 3; ++k) {
        maps[k].assign(std::size_t{r->top[k]} + 1, 0);
        for (std::uint32_t v = 0; v <= r->top[k]; ++v) {
          const xcb_rgb_t& e = rgb[std::min<std::uint32_t>(v, entries - 1)];
          const std::uint16_t value = k == 0 ? e.red : k == 1 ? e.green : e.blue;
          maps[k][v] = static_cast<std::uint8_t>(value >> 8);
        }
      }
    }

    const std::size_t bytes = r->bpp / 8, stride = r->stride;
    out.resize(std::size_t{width_} * height_ * 3);
    // This header compiles with the tests at -O0: the loops below read plain locals and
    // pointers only (no container calls per pixel), and the common layout (TrueColor, 8-bit
    // fields at 16/8/0, 32 bits, least significant byte first) copies bytes.
    std::uint8_t* o = out.data();
    const std::size_t w = width_, h = height_;
    if (!r->msb && bytes == 4 && !r->direct && r->mask[0] == 0xff0000u && r->mask[1] == 0xff00u &&
        r->mask[2] == 0xffu) {
      for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* p = data + y * stride;
        std::size_t x = 0;
#if defined(__x86_64__)
        if (__builtin_cpu_supports("ssse3")) x = rgb_from_bgrx(p, w, o);
        p += 4 * x, o += 3 * x;
#endif
        for (; x < w; ++x, p += 4, o += 3) {
          o[0] = p[2];
          o[1] = p[1];
          o[2] = p[0];
        }
      }
      return true;
    }
    const bool msb = r->msb;
    std::uint32_t mask[3], shift[3], top[3];
    const std::uint8_t* map[3];
    for (int k = 0; k < 3; ++k) {
      mask[k] = r->mask[k];
      shift[k] = r->shift[k];
      top[k] = r->top[k];
      map[k] = maps[k].empty() ? nullptr : maps[k].data();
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
    return true;
  }

  // Whether captures come through shared memory: the server offers MIT-SHM and attached
  // the segment. False when the server cannot be reached.
  bool captures_through_shared_memory() const {
    const Reader* r = reader();
    return r != nullptr && r->shm != nullptr;
  }

 private:
#if defined(__x86_64__)
  // The common layout's row of `w` pixels (blue, green, red and a pad byte each) as RGB
  // bytes into `o`, four pixels a byte shuffle, as far as whole groups of four go; how many
  // pixels it wrote. At -O0, where the tests compile, the byte loop took three times as
  // long, at every poll of a wait on the screen.
  __attribute__((target("ssse3"))) static std::size_t rgb_from_bgrx(const std::uint8_t* p, std::size_t w,
                                                                    std::uint8_t* o) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t x = 0;
    for (; x + 4 <= w; x += 4, p += 16, o += 12) {
      const __m128i rgb = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
      std::memcpy(o, &rgb, 12);
    }
    return x;
  }
#endif

  // The capture's connection to the server and what it reads once: the root window, its
  // pixel layout (bits per pixel, row stride, byte order, the visual's fields) and, when
  // the server offers MIT-SHM, a segment of one root image's size that the server has
  // attached. The segment is marked for removal as soon as the server has attached it, so
  // that the system frees it once both sides detach, however the test process ends.
  struct Reader {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_colormap_t colormap = 0;
    std::uint32_t colormap_entries = 0;
    std::uint32_t bpp = 0;
    std::size_t stride = 0;
    bool msb = false, direct = false;
    std::uint32_t mask[3] = {}, shift[3] = {}, top[3] = {};  // top: the field's largest value
    xcb_shm_seg_t segment = 0;
    std::uint8_t* shm = nullptr;  // the attached segment; null without shared memory
    std::size_t shm_size = 0;

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
      if (shm != nullptr && !xcb_connection_has_error(c)) xcb_shm_detach(c, segment);
      if (c != nullptr) xcb_disconnect(c);  // flushes the detach
      if (shm != nullptr) ::shmdt(shm);
    }

    // Connects and reads the layout; false when the server cannot be reached or its root
    // visual is of a form the capture does not read.
    bool open(const std::string& display, std::uint32_t width, std::uint32_t height) {
      c = xcb_connect(display.c_str(), nullptr);
      if (c == nullptr || xcb_connection_has_error(c)) return false;
      const xcb_setup_t* setup = xcb_get_setup(c);
      const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
      if (screen == nullptr) return false;
      const xcb_visualtype_t* visual = nullptr;
      for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
          if (v.data->visual_id == screen->root_visual) {
            visual = v.data;
            break;
          }
      for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) bpp = f.data->bits_per_pixel;
      if (visual == nullptr || (bpp != 32 && bpp != 24) ||
          (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        return false;
      root = screen->root;
      colormap = screen->default_colormap;
      colormap_entries = visual->colormap_entries;
      direct = visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
      msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
      const std::size_t pad = setup->bitmap_format_scanline_pad;
      stride = (std::size_t{width} * bpp + pad - 1) / pad * pad / 8;
      const std::uint32_t masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
      for (int k = 0; k < 3; ++k) {
        mask[k] = masks[k];
        if (mask[k] == 0) return false;
        while (((mask[k] >> shift[k]) & 1u) == 0) ++shift[k];
        top[k] = mask[k] >> shift[k];
      }
      attach_segment(stride * height);
      return true;
    }

    // The shared segment, when the server offers MIT-SHM and attaches it; without it the
    // captures go over the request.
    void attach_segment(std::size_t size) {
      const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
      if (ext == nullptr || !ext->present || size == 0) return;
      const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
      if (id < 0) return;
      void* at = ::shmat(id, nullptr, 0);
      if (at != reinterpret_cast<void*>(-1)) {
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        // Not read-only: the server writes the images into it.
        xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_checked(c, seg, std::uint32_t(id), 0));
        if (e == nullptr) {
          segment = seg;
          shm = static_cast<std::uint8_t*>(at);
          shm_size = size;
        } else {
          std::free(e);
          ::shmdt(at);
        }
      }
      ::shmctl(id, IPC_RMID, nullptr);
    }
  };

  // The capture's reader, connected at the first capture and again after its connection
  // broke; null when the server cannot be reached.
  Reader* reader() const {
    if (reader_ != nullptr && xcb_connection_has_error(reader_->c)) reader_.reset();
    if (reader_ == nullptr && !display_.empty()) {
      auto r = std::make_unique<Reader>();
      if (r->open(display_, width_, height_)) reader_ = std::move(r);
    }
    return reader_.get();
  }

  std::uint32_t width_ = 0, height_ = 0;
  pid_t owner_ = 0;  // the process that started the server
  XvfbServer server_;
  std::string display_;
  std::optional<std::string> old_display_;
  mutable std::unique_ptr<Reader> reader_;
};

}  // namespace brevanto::testing
