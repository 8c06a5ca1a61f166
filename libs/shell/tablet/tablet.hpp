// Pen-tablet input: pressure, tilt, rotation and the eraser end of a graphics-tablet pen,
// turned from the X server's XInput2 events into samples for the canvas's stylus feed.
//
// The events arrive as records (what the adapter reads of one XInput2 event: its kind,
// the device it came from and the pen's valuators scaled by their ranges); the handler's
// one piece of state is whether the pen in proximity is an eraser. Everything runs on the
// thread that reads the window's events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace brevanto::tablet {

struct Sample {
  float pressure = 0;  // 0..1
  float tilt_x = 0;    // degrees, -90..90
  float tilt_y = 0;
  float rotation = 0;  // degrees, [0, 360)
  bool eraser = false;
  bool operator==(const Sample&) const = default;
};

struct Ignore {
  bool operator==(const Ignore&) const = default;
};
struct NoSample {
  bool operator==(const NoSample&) const = default;
};
using Handled = std::variant<Ignore, NoSample, Sample>;

// The device an event came from, as the X server's device list names its kind.
enum class DeviceKind : std::uint8_t { Unknown, Pen, Cursor, Eraser, Mouse };

// One valuator of the pen: its value and the range the device declares for it.
struct Valuator {
  double value = 0, min = 0, max = 0;
};

// One recorded XInput2 event.
struct EventRecord {
  enum class Kind : std::uint8_t { Motion, ButtonPress, ButtonRelease, ProximityIn, ProximityOut, Other };
  Kind kind = Kind::Other;
  DeviceKind device = DeviceKind::Unknown;
  std::optional<Valuator> pressure, tilt_x, tilt_y, rotation;
};

// A valuator as the handler's input: pressure 0..1, tilt -1..1 (the range's middle is 0),
// rotation in degrees over the range's full turn. Not finite for an empty range.
double unit_pressure(const Valuator& v);
double unit_tilt(const Valuator& v);
double rotation_degrees(const Valuator& v);

// A sample from the pen's reported values: pressure limited to 0..1 (1 when not finite);
// tilt limited to -1..1 and times 60 (0 when not finite); rotation reduced modulo 360 into
// 0..360 (0 when not finite).
Sample sample_from(double pressure, double tilt_x, double tilt_y, double rotation, bool eraser);

// What the feed stores: pressure 0..1 (1 when not finite), tilts -90..90 (0 when not
// finite), rotation in [0, 360) (360 itself and non-finite values 0).
Sample normalise(Sample s);

class State {
 public:
  // Proximity in: a cursor (puck) clears the eraser flag and gives no sample; a pen or an
  // eraser sets the flag and gives a sample with pressure 0. Proximity out clears it and
  // gives no sample. Pen motion and presses give samples with the flag; a pen's button
  // release is ignored; a mouse's events give no sample; anything else is ignored.
  Handled handle(const EventRecord& e);
  bool eraser() const { return eraser_; }

 private:
  bool eraser_ = false;
};

// The sink's input: a sample, or no current pen data.
using Sink = std::function<void(std::optional<Sample>)>;

// Passes a handler result other than Ignore to the sink, a sample normalised.
void deliver(const Sink& sink, const Handled& h);

}  // namespace brevanto::tablet
