// Pen-tablet input from recorded XInput2 event records: the proximity state machine, the
// value rules and what reaches the sink; and the X11 adapter's decoding of recorded
// XInput2 device events (a tablet driver's device list, then an event stream) through the
// state machine into the sink.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/tablet/tablet.hpp"
#include "shell/tablet/x11_tablet.hpp"

namespace brevanto {
namespace tablet_test {

using tablet::DeviceKind;
using tablet::EventRecord;
using K = EventRecord::Kind;

TEST(TabletValues, ReportedValuesBecomeSamples) {
  struct Case {
    double pressure, tilt_x, tilt_y, rotation;
    tablet::Sample want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0.5, 1, -0.5, 0, {0.5f, 60, -30, 0, false}},
      {0.5, 2, -7, 0, {0.5f, 60, -60, 0, false}},
      {0.5, 0, 0, -30, {0.5f, 0, 0, 330, false}},
      {0.5, 0, 0, 720, {0.5f, 0, 0, 0, false}},
      {0.5, 0, 0, 360, {0.5f, 0, 0, 0, false}},
      {nan, nan, nan, nan, {1, 0, 0, 0, false}},
      {1.5, 0, 0, 0, {1, 0, 0, 0, false}},
      {-0.2, 0, 0, 0, {0, 0, 0, 0, false}},
      {-HUGE_VAL, 0, 0, 0, {0, 0, 0, 0, false}},
      {HUGE_VAL, 0, 0, 0, {1, 0, 0, 0, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tablet::sample_from(c.pressure, c.tilt_x, c.tilt_y, c.rotation, false), c.want)
        << c.pressure << " " << c.tilt_x << " " << c.rotation;
  // The feed's own rules: tilts up to 90, a rotation of 360 is 0, NaN pressure is 1.
  EXPECT_EQ(tablet::normalise({nanf(""), 120, -95, 360, true}), (tablet::Sample{1, 90, -90, 0, true}));
  EXPECT_EQ(tablet::normalise({0.25f, 10, 20, -90, false}), (tablet::Sample{0.25f, 10, 20, 270, false}));
  EXPECT_EQ(tablet::normalise({-HUGE_VALF, 0, 0, 0, false}), (tablet::Sample{0, 0, 0, 0, false}));
  EXPECT_EQ(tablet::normalise({HUGE_VALF, 0, 0, 0, false}), (tablet::Sample{1, 0, 0, 0, false}));
  // Valuator ranges: pressure over 0..65535, tilt over -64..63 with its middle at 0,
  // rotation over -900..899 as a full turn.
  EXPECT_DOUBLE_EQ(tablet::unit_pressure({16383.75, 0, 65535}), 0.25);
  EXPECT_DOUBLE_EQ(tablet::unit_tilt({63, -64, 63}), 1.0);
  EXPECT_DOUBLE_EQ(tablet::unit_tilt({-0.5, -64, 63}), 0.0);
  EXPECT_DOUBLE_EQ(tablet::rotation_degrees({0, -900, 900}), 180.0);
  EXPECT_TRUE(std::isnan(tablet::unit_pressure({3, 5, 5})));
}

EventRecord rec(K kind, DeviceKind device, std::optional<tablet::Valuator> pressure = {},
               std::optional<tablet::Valuator> tilt_x = {},
               std::optional<tablet::Valuator> tilt_y = {}) {
  return {kind, device, pressure, tilt_x, tilt_y, std::nullopt};
}

TEST(TabletState, ProximityDrivesTheEraserFlag) {
  const tablet::Valuator half{0.5, 0, 1}, right{1, -1, 1}, level{0, -1, 1};
  struct Step {
    EventRecord in;
    tablet::Handled want;
  };
  const std::vector<Step> steps{
      // The eraser end enters: pressure 0, eraser on, carried by the points after it.
      {rec(K::ProximityIn, DeviceKind::Eraser), tablet::Sample{0, 0, 0, 0, true}},
      {rec(K::Motion, DeviceKind::Eraser, half, right, level),
       tablet::Sample{0.5f, 60, 0, 0, true}},
      {rec(K::ButtonPress, DeviceKind::Eraser, half), tablet::Sample{0.5f, 0, 0, 0, true}},
      // A pen's release changes nothing.
      {rec(K::ButtonRelease, DeviceKind::Eraser, half), tablet::Ignore{}},
      {rec(K::ProximityOut, DeviceKind::Eraser), tablet::NoSample{}},
      // The tip enters: eraser off.
      {rec(K::ProximityIn, DeviceKind::Pen), tablet::Sample{0, 0, 0, 0, false}},
      {rec(K::Motion, DeviceKind::Pen, half), tablet::Sample{0.5f, 0, 0, 0, false}},
      // A plain mouse gives no sample; other events are ignored.
      {rec(K::Motion, DeviceKind::Mouse), tablet::NoSample{}},
      {rec(K::Other, DeviceKind::Pen), tablet::Ignore{}},
      {rec(K::Motion, DeviceKind::Unknown), tablet::Ignore{}},
      // A puck entering clears the flag and gives no sample.
      {rec(K::ProximityIn, DeviceKind::Eraser), tablet::Sample{0, 0, 0, 0, true}},
      {rec(K::ProximityIn, DeviceKind::Cursor), tablet::NoSample{}},
  };
  tablet::State state;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(state.handle(steps[i].in), steps[i].want) << "step " << i;
  EXPECT_FALSE(state.eraser());
}

TEST(TabletDelivery, SamplesNormalisedNoSamplePassedIgnoreDropped) {
  std::vector<std::optional<tablet::Sample>> fed;
  const tablet::Sink sink = [&](std::optional<tablet::Sample> s) { fed.push_back(s); };
  tablet::deliver(sink, tablet::Ignore{});
  tablet::deliver(sink, tablet::NoSample{});
  tablet::deliver(sink, tablet::Sample{2, 100, 0, 400, false});
  ASSERT_EQ(fed.size(), 2u);
  EXPECT_EQ(fed[0], std::nullopt);
  EXPECT_EQ(fed[1], (tablet::Sample{1, 90, 0, 40, false}));
}


// ---- The X11 adapter's decoding ---------------------------------------------------------

namespace x11 = tablet::x11;

// The devices as xf86-input-wacom lists an Intuos pen (stylus, eraser and puck are devices
// of their own), a mouse, and a pen as xf86-input-libinput names it.
std::vector<x11::DeviceInfo> recorded_devices() {
  const std::vector<x11::ValuatorInfo> pen{{0, "Abs X", 0, 44800},        {1, "Abs Y", 0, 29600},
                                           {2, "Abs Pressure", 0, 65535}, {3, "Abs Tilt X", -64, 63},
                                           {4, "Abs Tilt Y", -64, 63},    {5, "Abs Wheel", -900, 899}};
  const std::vector<x11::ValuatorInfo> puck{{0, "Abs X", 0, 44800}, {1, "Abs Y", 0, 29600},
                                            {5, "Abs Rotation Z", -900, 900}};
  const std::vector<x11::ValuatorInfo> mouse{{0, "Rel X", -1, -1}, {1, "Rel Y", -1, -1}};
  return {{10, "Wacom Intuos Pro M Pen stylus", pen},
          {11, "Wacom Intuos Pro M Pen eraser", pen},
          {12, "Wacom Intuos Pro M Pen cursor", puck},
          {13, "Logitech USB Optical Mouse", mouse},
          {14, "HUION Tablet Pen (0)", {{2, "Abs Pressure", 0, 8191}, {5, "Abs Rotation Z", 0, 360}}},
          {15, "Virtual core XTEST pointer", {}}};
}

TEST(TabletX11, DeviceKindsFromNamesAndValuators) {
  const std::vector<x11::DeviceInfo> devices = recorded_devices();
  const DeviceKind want[] = {DeviceKind::Pen,   DeviceKind::Eraser, DeviceKind::Cursor,
                             DeviceKind::Mouse, DeviceKind::Pen,    DeviceKind::Mouse};
  ASSERT_EQ(devices.size(), std::size(want));
  for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(x11::kind_of(devices[i]), want[i]) << devices[i].name;
  EXPECT_EQ(x11::kind_of({1, "ACME Puck", {}}), DeviceKind::Cursor);
}

// Each event of a recorded stream through decoding, the state machine and the delivery,
// as the adapter's event handler does it: what reached the sink for that event.
TEST(TabletX11, RecordedEventStreamReachesTheSink) {
  constexpr int Press = 4, Release = 5, Motion = 6, Enter = 7;
  struct Step {
    std::string what;
    x11::XiEvent in;
    std::vector<std::optional<tablet::Sample>> want;
  };
  using S = tablet::Sample;
  const std::vector<Step> steps{
      {"the stylus's first event enters proximity, then its values: a quarter of the pressure "
       "range, full tilt to the right, level in y",
       {Motion, 10, {{0, 100}, {1, 200}, {2, 16383.75}, {3, 63}, {4, -0.5}}},
       {S{0, 0, 0, 0, false}, S{0.25f, 60, 0, 0, false}}},
      {"only the pressure changed: the tilt is the last one the device sent",
       {Motion, 10, {{2, 32767.5}}},
       {S{0.5f, 60, 0, 0, false}}},
      {"the tip touches", {Press, 10, {{2, 65535}}}, {S{1, 60, 0, 0, false}}},
      {"the pen's release changes nothing", {Release, 10, {{2, 0}}}, {}},
      {"the eraser end: proximity with the eraser flag, full pressure, tilted left",
       {Motion, 11, {{2, 65535}, {3, -64}}},
       {S{0, 0, 0, 0, true}, S{1, -60, 0, 0, true}}},
      {"a mouse moves: the pen has left, and the mouse gives no sample either",
       {Motion, 13, {{0, 3}}},
       {std::nullopt, std::nullopt}},
      {"the puck enters: no sample; its own motion is ignored", {Motion, 12, {{5, -450}}}, {std::nullopt}},
      {"a device the list does not hold", {Motion, 99, {{2, 10}}}, {}},
      {"an event type the adapter does not read", {Enter, 10, {}}, {}},
      {"the stylus again, with no valuators: proximity, then its remembered values (the "
       "pressure of its release)",
       {Motion, 10, {}},
       {S{0, 0, 0, 0, false}, S{0, 60, 0, 0, false}}},
      {"a pen whose pressure range is 0..8191, rotated a quarter turn",
       {Motion, 14, {{2, 8191}, {5, 90}}},
       {S{0, 0, 0, 0, false}, S{1, 0, 0, 90, false}}},
  };
  x11::Decoder decoder;
  decoder.set_devices(recorded_devices());
  tablet::State state;
  for (const Step& step : steps) {
    std::vector<std::optional<tablet::Sample>> fed;
    const tablet::Sink sink = [&](std::optional<tablet::Sample> s) { fed.push_back(s); };
    for (const EventRecord& r : decoder.decode(step.in)) tablet::deliver(sink, state.handle(r));
    EXPECT_EQ(fed, step.want) << step.what;
  }
  // The stylus unplugged: the list without it, and its events are no one's.
  std::vector<x11::DeviceInfo> fewer = recorded_devices();
  fewer.erase(fewer.begin());
  decoder.set_devices(fewer);
  EXPECT_TRUE(decoder.decode({Motion, 10, {{2, 1}}}).empty());
  // A device still listed keeps its values: the eraser's tilt came with its last event.
  const std::vector<EventRecord> eraser = decoder.decode({Motion, 11, {}});
  ASSERT_EQ(eraser.size(), 2u);
  EXPECT_EQ(eraser[0].kind, K::ProximityIn);
  ASSERT_TRUE(eraser[1].tilt_x.has_value());
  EXPECT_EQ(eraser[1].tilt_x->value, -64);
  EXPECT_FALSE(eraser[1].tilt_y.has_value());
}

// Outside input through the decoding step: valuator values and ranges a broken driver or
// a hostile client could send. Every sample that reaches the sink is finite and in range.
TEST(TabletX11, NonFiniteValuatorsAndRangesGiveFiniteSamples) {
  constexpr int Motion = 6;
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    std::string what;
    std::vector<x11::ValuatorInfo> valuators;
    std::vector<std::pair<int, double>> values;
    tablet::Sample want;
  };
  const std::vector<x11::ValuatorInfo> sane{
      {2, "Abs Pressure", 0, 100}, {3, "Abs Tilt X", -50, 50}, {4, "Abs Tilt Y", -50, 50}, {5, "Abs Rotation Z", 0, 360}};
  using S = tablet::Sample;
  const std::vector<Case> cases{
      {"NaN everywhere: pressure 1, no tilt, no rotation", sane, {{2, nan}, {3, nan}, {4, nan}, {5, nan}}, S{1, 0, 0, 0, false}},
      {"+inf: pressure 1, no tilt, no rotation", sane, {{2, inf}, {3, inf}, {4, inf}, {5, inf}}, S{1, 0, 0, 0, false}},
      {"-inf: no pressure, no tilt, no rotation", sane, {{2, -inf}, {3, -inf}, {4, -inf}, {5, -inf}},
       S{0, 0, 0, 0, false}},
      {"far outside the ranges: limited", sane, {{2, 1e300}, {3, -1e300}, {4, 1e300}, {5, 720}}, S{1, -60, 60, 0, false}},
      {"empty ranges", {{2, "Abs Pressure", 5, 5}, {3, "Abs Tilt X", 1, 1}, {5, "Abs Rotation Z", 0, 0}},
       {{2, 5}, {3, 1}, {5, 0}}, S{1, 0, 0, 0, false}},
      {"reversed ranges", {{2, "Abs Pressure", 100, 0}, {3, "Abs Tilt X", 50, -50}}, {{2, 50}, {3, 10}},
       S{1, 0, 0, 0, false}},
      {"NaN and infinite ranges", {{2, "Abs Pressure", nan, 100}, {3, "Abs Tilt X", -inf, inf}, {5, "Abs Rotation Z", 0, inf}},
       {{2, 50}, {3, 0}, {5, 10}}, S{1, 0, 0, 0, false}},
      {"a valuator number the device does not list", sane, {{2, 50}, {40, nan}, {-1, 3}}, S{0.5f, 0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    x11::Decoder decoder;
    decoder.set_devices({{20, "Test Pen stylus", c.valuators}});
    tablet::State state;
    std::vector<std::optional<tablet::Sample>> fed;
    const tablet::Sink sink = [&](std::optional<tablet::Sample> s) { fed.push_back(s); };
    for (const EventRecord& r : decoder.decode({Motion, 20, c.values})) tablet::deliver(sink, state.handle(r));
    ASSERT_EQ(fed.size(), 2u) << c.what;  // proximity, then the motion
    ASSERT_TRUE(fed[1].has_value()) << c.what;
    EXPECT_EQ(*fed[1], c.want) << c.what;
  }
  // Events of devices nobody listed, before and after a list, give nothing.
  x11::Decoder empty;
  EXPECT_TRUE(empty.decode({Motion, 20, {{2, nan}}}).empty());
  empty.set_devices({});
  EXPECT_TRUE(empty.decode({Motion, 0, {}}).empty());
  EXPECT_TRUE(empty.decode({Motion, -5, {{2, inf}}}).empty());
}

TEST(TabletX11, ErrorMessages) {
  EXPECT_EQ((tablet::Error{true, {}}).message(), "tablet input must be started on the main thread");
  EXPECT_EQ((tablet::Error{false, "the X server has no XInput extension"}).message(),
            "tablet input failed: the X server has no XInput extension");
  // Installing from another thread is refused before anything is asked of the window.
  std::optional<std::string> refused;
  std::thread other([&] {
    auto r = x11::Monitor::install(nullptr, std::thread::id(), [](std::optional<tablet::Sample>) {});
    if (!r) refused = r.error().message();
  });
  other.join();
  EXPECT_EQ(refused, std::optional<std::string>("tablet input must be started on the main thread"));
}

}  // namespace tablet_test
}  // namespace brevanto
