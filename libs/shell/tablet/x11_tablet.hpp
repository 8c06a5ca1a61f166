// The pen tablet on X11: XInput2 device events of SDL's display, read while SDL reads the
// connection (x11_events), turned into the tablet's event records and handed through the
// state machine to the sink. SDL itself only reads core pointer events, which the
// selection here leaves alone: it asks for XInput2 events of the slave pointers only, so
// the master pointer's core events still reach SDL.
//
// XInput2 has no proximity events. A pen is taken to enter proximity when the events start
// coming from a tablet tool other than the last one (the tablet drivers list the stylus,
// the eraser and the puck as devices of their own), and to leave it when a plain mouse
// moves.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/tablet/tablet.hpp"

struct SDL_Window;
struct _XDisplay;

namespace brevanto::tablet {

// The component's error: installing off the main thread, or another failure.
struct Error {
  bool not_main_thread = false;
  std::string text;
  // "tablet input must be started on the main thread", or "tablet input failed: <text>".
  std::string message() const;
};

namespace x11 {

// One valuator of a device as the X server lists it: its number, its label atom's name
// ("Abs Pressure", "Abs Tilt X", …) and its range.
struct ValuatorInfo {
  int number = 0;
  std::string label;
  double min = 0, max = 0;
};

// One slave pointer device of the X server.
struct DeviceInfo {
  int id = 0;
  std::string name;
  std::vector<ValuatorInfo> valuators;
};

// The kind a device is taken for: a name that says "eraser" is the eraser end, "cursor"
// or "puck" the puck, a device with a pressure valuator otherwise the pen, and everything
// else a mouse (touchpads and touch screens too).
DeviceKind kind_of(const DeviceInfo& device);

// One XInput2 device event as the adapter reads it: the event type (XI_ButtonPress 4,
// XI_ButtonRelease 5, XI_Motion 6), the device that sent it and the valuators it carries
// (number, value); a driver may leave out the ones that did not change.
struct XiEvent {
  int type = 0;
  int device = 0;
  std::vector<std::pair<int, double>> valuators;
};

// The pure decoding step: XInput2 events in, the tablet's event records out. Keeps each
// device's last valuator values and the tool last in proximity.
class Decoder {
 public:
  void set_devices(const std::vector<DeviceInfo>& devices);
  // The records of one event: a proximity change first when there is one, then the event
  // itself; nothing for a device it does not know or an event type it does not read.
  std::vector<EventRecord> decode(const XiEvent& event);

 private:
  struct Axis {
    int number = -1;
    double min = 0, max = 0;
  };
  struct Device {
    DeviceKind kind = DeviceKind::Unknown;
    Axis pressure, tilt_x, tilt_y, rotation;
    std::map<int, double> last;  // valuator number → last value
  };
  std::map<int, Device> devices_;
  int in_proximity_ = 0;  // the tool device last seen, 0 for none
};

// The XInput2 watch on SDL's window: selects the pointer devices' events, follows devices
// that come and go, and delivers every sample to the sink. Removed when destroyed.
class Monitor {
 public:
  // On the main thread (`main_thread`), with SDL's X11 window; `sink` receives the
  // samples. Fails off the main thread, without X11 or without XInput 2.
  static std::expected<std::unique_ptr<Monitor>, Error> install(SDL_Window* window, std::thread::id main_thread,
                                                                Sink sink);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  // The tablet devices (pens, erasers, pucks) among the selected ones.
  std::size_t tablet_devices() const { return tablets_; }

 private:
  Monitor() = default;
  void select_devices();
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  int opcode_ = 0;
  std::size_t hook_ = 0;
  std::size_t tablets_ = 0;
  bool handling_ = false;  // the re-entrancy guard
  std::vector<int> selected_;
  Decoder decoder_;
  State state_;
  Sink sink_;
};

}  // namespace x11
}  // namespace brevanto::tablet
