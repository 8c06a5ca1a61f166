#include "shell/monitor_profile/monitor_profile.hpp"

// Before Xlib's macros (Bool, None, Status).
#include "engine/model/profile_names.hpp"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "gpu/context/x_connections.hpp"
#include "shell/monitor_profile/x11_monitors.hpp"

namespace brevanto::monitor_profile {

namespace {

// A root property is read up to the largest profile the colour state takes, and one byte
// more to show that it is larger (the colour state then leaves that display without one).
constexpr std::size_t kLargestProfile = color_cmds::kMaxProfileBytes;
// The bytes of all monitors' profiles read together.
constexpr std::size_t kProfilesRead = 2 * kLargestProfile;

Reading read_x11_displays() {
  // A connection of the reader's own, over XCB (see x11_monitors.hpp for why not Xlib).
  int screen = 0;
  xcb_connection_t* c = nullptr;
  {
    const std::lock_guard opening(gpu::x_connection_opening());
    c = xcb_connect(nullptr, &screen);
  }
  if (xcb_connection_has_error(c) != 0 || !has_screen(c, screen)) {
    xcb_disconnect(c);
    return std::unexpected(std::string(
        "couldn't run the display profile reader: cannot open the X display"));
  }
  std::vector<MonitorReading> readings;
  const auto monitors = x11_monitors(c, screen);
  // The profiles of all monitors together are read up to a bound: past it a monitor's
  // profile is read only as far as shows it is too large (the colour state then leaves
  // that display without one).
  std::size_t room = kProfilesRead;
  if (monitors)
    for (std::size_t i = 0; i < monitors->size(); ++i) {
      const X11Monitor& m = (*monitors)[i];
      auto icc = root_icc_property(c, screen, i, std::min(kLargestProfile, room));
      if (icc) room -= std::min(room, icc->size());
      readings.push_back({m.id, m.name, double(m.x), double(m.y), double(m.width),
                          double(m.height), std::move(icc)});
    }
  xcb_disconnect(c);
  if (!monitors)
    return std::unexpected(std::string("couldn't read the display list: RandR 1.5 is missing"));
  return displays_from(readings);
}

}  // namespace

bool Display::operator==(const Display& o) const {
  const bool same_icc = (icc_profile == nullptr) == (o.icc_profile == nullptr) &&
                        (icc_profile == nullptr || *icc_profile == *o.icc_profile);
  return id == o.id && name == o.name && std::equal(frame, frame + 4, o.frame) &&
         color_space_name == o.color_space_name && same_icc;
}

bool is_icc_profile(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 132 && std::memcmp(bytes.data() + 36, "acsp", 4) == 0;
}

Reading displays_from(const std::vector<MonitorReading>& monitors) {
  std::vector<Display> out;
  for (const MonitorReading& m : monitors) {
    if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.width) ||
        !std::isfinite(m.height))
      continue;
    Display d;
    d.id = m.id;
    const std::string name(utf8::trim_white_space(utf8::decode_lossy(m.name)));
    d.name = name.empty() ? "Display " + std::to_string(m.id) : name;
    d.frame[0] = m.x;
    d.frame[1] = m.y;
    d.frame[2] = m.width;
    d.frame[3] = m.height;
    if (m.icc && is_icc_profile(*m.icc))
      d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*m.icc);
    out.push_back(std::move(d));
  }
  if (out.empty()) return std::unexpected(std::string("the display reader returned nothing"));
  return out;
}

Receiver<Reading> detect_async() {
  auto [tx, rx] = channel<Reading>();
  auto worker = spawn("display-profile", 0, [tx]() mutable { (void)tx.send(read_x11_displays()); });
  // A worker that cannot start leaves the channel closed without a message: the callers'
  // "stopped without an answer".
  if (worker) worker->detach();
  return std::move(rx);
}

void init_x11_threads() { XInitThreads(); }

}  // namespace brevanto::monitor_profile
