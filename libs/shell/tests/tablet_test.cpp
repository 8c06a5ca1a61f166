// Pen-tablet input from recorded XInput2 event records: the proximity state machine, the
// value rules and what reaches the sink.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/tablet/tablet.hpp"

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
  };
  for (const Case& c : cases)
    EXPECT_EQ(tablet::sample_from(c.pressure, c.tilt_x, c.tilt_y, c.rotation, false), c.want)
        << c.pressure << " " << c.tilt_x << " " << c.rotation;
  // The feed's own rules: tilts up to 90, a rotation of 360 is 0, NaN pressure is 1.
  EXPECT_EQ(tablet::normalise({nanf(""), 120, -95, 360, true}), (tablet::Sample{1, 90, -90, 0, true}));
  EXPECT_EQ(tablet::normalise({0.25f, 10, 20, -90, false}), (tablet::Sample{0.25f, 10, 20, 270, false}));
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

}  // namespace tablet_test
}  // namespace brevanto
