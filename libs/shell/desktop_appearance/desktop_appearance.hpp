// The desktop's light or dark preference, read the freedesktop way: the settings portal's
// "org.freedesktop.appearance" "color-scheme" (through gdbus, else busctl) when a session
// bus is there, else GNOME's "org.gnome.desktop.interface" "color-scheme" through
// gsettings. Each is a child process with a fixed argument vector, never a shell line.
// "No preference" (portal 0, GNOME "default") is the desktop's light look; a desktop that
// answers none of them is Unknown.
//
// A Watch keeps the latest reading for the main thread, which asks every frame: it reads
// once when it starts, then again every interval while someone asked since the last
// reading, on a thread of its own, and tells of a change through a callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/child_process.hpp"

namespace brevanto::shell::desktop_appearance {

enum class Appearance : std::uint8_t { Unknown, Dark, Light };

// The portal's answer as gdbus ("(<<uint32 1>>,)", or "(<uint32 1>,)" from ReadOne) or
// busctl ("v v u 1", "v u 1") print it; none when the text holds no colour-scheme value.
std::optional<Appearance> parse_portal_reply(std::string_view out);
// gsettings' answer ("'prefer-dark'", "'prefer-light'", "'default'"); none otherwise.
std::optional<Appearance> parse_gsettings_reply(std::string_view out);

// Runs an argument vector and captures its standard output (child::run in the program).
using Runner = std::function<child::Outcome(const std::vector<std::string>& argv)>;

// Whether a session bus can be reached without starting one: DBUS_SESSION_BUS_ADDRESS is
// set, or $XDG_RUNTIME_DIR/bus exists. Without one the portal is not asked (gdbus would
// otherwise try to launch a bus of its own).
bool session_bus_present();

// One reading: the portal through gdbus, then busctl (only with a session bus), then
// gsettings; the first that exits 0 with a readable answer decides.
Appearance read(const Runner& run, bool session_bus);
// The same through child::run and the real session bus.
Appearance read_now();

class Watch {
 public:
  using Reader = std::function<Appearance()>;
  // Starts the watching thread ("brevanto-appear"); `changed` runs on it after a reading
  // that differs from the previous one. Without a thread (the start failed) it reads once,
  // here, and keeps that.
  static std::shared_ptr<Watch> start(Reader read, std::chrono::milliseconds interval,
                                      std::function<void()> changed);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The latest reading (Unknown before the first); marks that someone asked.
  Appearance current();
  // Waits until the first reading is in, at most `limit`; whether it is.
  bool wait_first(std::chrono::milliseconds limit);

  struct State;

 private:
  Watch() = default;
  std::shared_ptr<State> state_;
};

}  // namespace brevanto::shell::desktop_appearance
