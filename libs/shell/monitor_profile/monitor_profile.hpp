// The displays and their ICC profiles, read in the background: the X server's RandR
// monitors, each with the profile a colour tool put on the root window (_ICC_PROFILE,
// _ICC_PROFILE_1, …). One reading is one worker thread with its own connection that sends
// exactly one message, the list or one error text, and ends.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"

namespace brevanto::monitor_profile {

// One display as colour management takes it.
struct Display {
  std::uint32_t id = 0;
  std::string name;
  double frame[4] = {0, 0, 0, 0};  // left, top, width, height; top-left origin, y downwards
  std::optional<std::string> color_space_name;
  std::shared_ptr<const std::vector<std::uint8_t>> icc_profile;  // null: none
  bool operator==(const Display& o) const;
};

// What one monitor reported, before the checks.
struct MonitorReading {
  std::uint32_t id = 0;
  std::string name;
  double x = 0, y = 0, width = 0, height = 0;
  std::optional<std::vector<std::uint8_t>> icc;
};

using Reading = std::expected<std::vector<Display>, std::string>;

// At least 132 bytes with the ICC file signature "acsp" at bytes 36 to 39.
bool is_icc_profile(const std::vector<std::uint8_t>& bytes);

// The displays of one reading, in its order: the name trimmed, or "Display <id>" when
// empty; a monitor whose frame is not finite is left out; a profile that fails the test is
// dropped (the display stays). No display: "the display reader returned nothing".
Reading displays_from(const std::vector<MonitorReading>& monitors);

// Readings and screen captures talk to the X server from threads of their own, each over
// its own connection: the start-up turns Xlib's locks on with this before anything in the
// process calls Xlib (later it is undefined).
void init_x11_threads();

// Starts one reading; its one message arrives on the receiver.
Receiver<Reading> detect_async();

}  // namespace brevanto::monitor_profile
