// The X server's pixels for the screen colour picker: each RandR monitor's rectangle of the
// root window read with XGetImage, with the profile on the root window for that monitor.
// The monitors and the profile are read over the connection's XCB side (see
// x11_monitors.hpp: the capture runs on a thread of its own).
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "gpu/context/x_connections.hpp"
#include "shell/monitor_profile/x11_monitors.hpp"
#include "shell/screen_color/screen_color.hpp"

namespace brevanto::screen_color {

namespace {

// The byte (0-3) of a 32-bit pixel stored in `order` that holds the 8-bit field of `mask`.
std::optional<std::uint8_t> byte_of(unsigned long mask, int order) {
  for (int b = 0; b < 4; ++b)
    if (mask == (0xFFul << (8 * b)))
      return static_cast<std::uint8_t>(order == LSBFirst ? b : 3 - b);
  return std::nullopt;
}

class X11Source final : public ScreenSource {
 public:
  ~X11Source() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  std::expected<std::vector<SourceDisplay>, std::string> displays() override {
    // The connection is opened on the capture thread, which alone uses it.
    if (display_ == nullptr) {
      const std::lock_guard opening(gpu::x_connection_opening());
      display_ = XOpenDisplay(nullptr);
    }
    if (display_ == nullptr) return std::unexpected(std::string(kNotAvailable));
    auto monitors = monitor_profile::x11_monitors(XGetXCBConnection(display_), DefaultScreen(display_));
    if (!monitors) return std::unexpected(std::string("Could not enumerate displays"));
    monitors_ = std::move(*monitors);
    std::vector<SourceDisplay> out;
    for (const auto& m : monitors_) out.push_back({m.x, m.y, m.width, m.height});
    return out;
  }

  std::expected<SourceImage, std::string> capture(std::size_t i) override {
    const monitor_profile::X11Monitor& m = monitors_.at(i);
    // XGetImage of a rectangle not inside the root window is an X error, which Xlib's
    // default handler answers by ending the process: such a monitor is refused first.
    const int screen = DefaultScreen(display_);
    const std::int64_t right = std::int64_t(m.x) + m.width, bottom = std::int64_t(m.y) + m.height;
    if (m.x < 0 || m.y < 0 || m.width == 0 || m.height == 0 ||
        right > DisplayWidth(display_, screen) || bottom > DisplayHeight(display_, screen))
      return std::unexpected(std::string(kCaptureFailed));
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), m.x, m.y, m.width, m.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return std::unexpected(std::string(kCaptureFailed));
    SourceImage out;
    out.width = static_cast<std::uint32_t>(image->width);
    out.height = static_cast<std::uint32_t>(image->height);
    out.stride = static_cast<std::uint64_t>(image->bytes_per_line);
    out.bits_per_pixel = static_cast<std::uint32_t>(image->bits_per_pixel);
    const auto r = byte_of(image->red_mask, image->byte_order);
    const auto g = byte_of(image->green_mask, image->byte_order);
    const auto b = byte_of(image->blue_mask, image->byte_order);
    out.bits_per_component = r && g && b ? 8 : 0;
    out.r_at = r.value_or(0);
    out.g_at = g.value_or(0);
    out.b_at = b.value_or(0);
    // Copy only what the checks will allow to be read.
    const std::uint64_t size = out.stride * out.height;
    if (image->data != nullptr && size <= kMaxBufferBytes)
      out.bytes.assign(image->data, image->data + size);
    XDestroyImage(image);
    out.icc = monitor_profile::root_icc_property(XGetXCBConnection(display_), DefaultScreen(display_), i,
                                                 kMaxProfileBytes);
    out.bounds[0] = static_cast<float>(m.x);
    out.bounds[1] = static_cast<float>(m.y);
    out.bounds[2] = static_cast<float>(m.width);
    out.bounds[3] = static_cast<float>(m.height);
    return out;
  }

 private:
  ::Display* display_ = nullptr;
  std::vector<monitor_profile::X11Monitor> monitors_;
};

// Without an X server (a Wayland session without Xwayland) nothing can be read.
class UnavailableSource final : public ScreenSource {
 public:
  std::expected<std::vector<SourceDisplay>, std::string> displays() override {
    return std::unexpected(std::string(kNotAvailable));
  }
  std::expected<SourceImage, std::string> capture(std::size_t) override {
    return std::unexpected(std::string(kCaptureFailed));
  }
};

}  // namespace

std::unique_ptr<ScreenSource> x11_source() {
  const char* d = std::getenv("DISPLAY");
  if (d == nullptr || *d == '\0') return std::make_unique<UnavailableSource>();
  return std::make_unique<X11Source>();
}

}  // namespace brevanto::screen_color
