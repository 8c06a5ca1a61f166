#include "shell/monitor_profile/x11_monitors.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace brevanto::monitor_profile {

std::optional<std::vector<X11Monitor>> x11_monitors(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
    return std::nullopt;
  const ::Window root = DefaultRootWindow(display);
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
  std::vector<X11Monitor> out;
  for (int i = 0; i < count && info != nullptr; ++i) {
    X11Monitor m;
    m.id = info[i].noutput > 0 ? static_cast<std::uint32_t>(info[i].outputs[0])
                               : static_cast<std::uint32_t>(i + 1);
    if (info[i].name != 0) {
      if (char* name = XGetAtomName(display, info[i].name)) {
        m.name = name;
        XFree(name);
      }
    }
    m.x = info[i].x;
    m.y = info[i].y;
    m.width = static_cast<std::uint32_t>(info[i].width);
    m.height = static_cast<std::uint32_t>(info[i].height);
    out.push_back(std::move(m));
  }
  if (info != nullptr) XRRFreeMonitors(info);
  if (out.empty()) {
    const int screen = DefaultScreen(display);
    out.push_back({1, "", 0, 0, static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                   static_cast<std::uint32_t>(DisplayHeight(display, screen))});
  }
  return out;
}

std::string icc_property_name(std::size_t index) {
  return index == 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(index);
}

std::optional<std::vector<std::uint8_t>> root_icc_property(Display* display, std::size_t index,
                                                           std::size_t limit) {
  const std::string name = icc_property_name(index);
  const Atom atom = XInternAtom(display, name.c_str(), True);
  if (atom == 0) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  // Lengths are in 32-bit units: enough for limit + 1 bytes.
  const long units = static_cast<long>(limit / 4 + 1);
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, units, False,
                         AnyPropertyType, &type, &format, &items, &left, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  if (data != nullptr && type != 0 && format == 8) {
    // Larger than the limit: the limit's bytes and one more show it.
    const bool larger = left > 0 || items > limit;
    out.emplace(data, data + (larger ? limit : items));
    if (larger) out->push_back(0);
  }
  if (data != nullptr) XFree(data);
  return out;
}

}  // namespace brevanto::monitor_profile
