// The brush dynamics that turn a step input into dabs: the keyed draw against an independent
// evaluation in Python, the control values, and one row per dynamic of the dab it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/dynamics/builder.hpp"
#include "paint/dynamics/random.hpp"

namespace brevanto::paint {
namespace {

using brush::BrushSettings;
using brush::Control;
namespace salt = dynamics::salt;

constexpr float kPi = std::numbers::pi_v<float>;

// The draw's steps with Python's unbounded integers, masked to 64 bits: prints c >> 40 for
// each (key, salt, seed) triple given as arguments.
constexpr const char* kDrawOracle = R"(
import sys
M = (1 << 64) - 1
def mix64(z):
    z ^= z >> 30; z = (z * 0xbf58476d1ce4e5b9) & M
    z ^= z >> 27; z = (z * 0x94d049bb133111eb) & M
    return z ^ (z >> 31)
a = [int(x) for x in sys.argv[1:]]
for key, salt, seed in zip(a[0::3], a[1::3], a[2::3]):
    b = mix64((((key * 0xd1b54a32d192ed03) & M) ^ salt) + 0x9e3779b97f4a7c15 & M)
    c = ((b ^ seed) + 0x9e3779b97f4a7c15) & M
    c ^= c >> 30; c = (c * 0xbf58476d1ce4e5b9) & M
    c ^= c >> 27; c = (c * 0x94d049bb133111eb) & M
    print(c >> 40)
)";

// Checks dab_random bit for bit over 20 salts × 6 keys × 5 seeds = 600 triples. The triples go to
// a single Python process as 1800 arguments, and its output lines are matched to our results by
// position.
TEST(DabRandom, MatchesAnIndependentEvaluationOfItsSteps) {
  if (!std::filesystem::exists("/usr/bin/python3")) BREVANTO_TOOL_MISSING() << "python3 is needed";
  const std::uint64_t salts[] = {
      salt::kCountJitter,   salt::kSizeJitter,     salt::kRoundnessJitter,  salt::kFlipXJitter,
      salt::kFlipYJitter,   salt::kAngleJitter,    salt::kScatterFirst,     salt::kScatterSecond,
      salt::kOpacityJitter, salt::kFlowJitter,     salt::kWetnessJitter,    salt::kMixJitter,
      salt::kDepthJitter,   salt::kFgBgJitter,     salt::kHueJitter,        salt::kSaturationJitter,
      salt::kBrightnessJitter, salt::kDualScatterFirst, salt::kDualScatterSecond, salt::kDualFlip};
  // The large keys make the multiplications overflow 64 bits. C++ unsigned arithmetic wraps there
  // and Python masks, so these rows show that the two agree on the wrap.
  const std::uint64_t keys[] = {0, 1, 2, 1000, std::uint64_t{1} << 63, ~std::uint64_t{0}};
  const std::uint64_t seeds[] = {0, 1, dynamics::kDualSeedXor, 0xdeadbeefcafebabeull,
                                 ~std::uint64_t{0}};
  // With -c, Python puts "-c" itself in sys.argv[0], so the script's sys.argv[1:] starts exactly
  // at the first triple.
  std::vector<std::string> argv{"/usr/bin/python3", "-c", kDrawOracle};
  std::vector<float> ours;
  for (std::uint64_t s : salts)
    for (std::uint64_t k : keys)
      for (std::uint64_t seed : seeds) {
        // The order key, salt, seed must match the script's slices a[0::3], a[1::3] and a[2::3].
        // It is also the argument order of dab_random, and pushing to argv and ours in the same
        // pass keeps result i beside triple i.
        argv.push_back(std::to_string(k));
        argv.push_back(std::to_string(s));
        argv.push_back(std::to_string(seed));
        ours.push_back(dynamics::dab_random(k, s, seed));
      }
  const testing::ToolRun run = testing::run_tool(argv);
  // Stop here if the script failed: the output would then hold an error text instead of numbers,
  // and it is shown in the message.
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::size_t i = 0;
  // The loop ends at the end of the output or at the first word that is not a number; i counts the
  // values read so far.
  for (std::uint64_t top = 0; lines >> top; ++i) {
    // Guards the index below in case the script prints more lines than there are triples.
    ASSERT_LT(i, ours.size());
    // Exact equality is right here: top has 64 - 40 = 24 bits, which a float holds without
    // rounding, and dividing by 2^24 changes the exponent alone. The largest draw is 16777215 /
    // 16777216, just under 1.
    EXPECT_EQ(ours[i], static_cast<float>(top) / 16777216.0f) << "triple " << i;
    EXPECT_LT(ours[i], 1.0f);
  }
  // Too few lines would pass the loop unnoticed, so the number read is compared as well.
  EXPECT_EQ(i, ours.size());
  // Two values checked by hand from the steps, so the oracle is checked too.
  EXPECT_EQ(dynamics::dab_random(0, 0, 0), 10946269.0f / 16777216.0f);
  // A non-zero key and seed bring in the multiplication of the key and the xor with the seed,
  // which the all-zero triple above leaves without effect. The draw is about 0.664.
  EXPECT_EQ(dynamics::dab_random(7, salt::kCountJitter, 42), 11143959.0f / 16777216.0f);
}

// Builds a step from the defaults plus the edits in f, so a table row names just the fields it
// depends on. An empty function tests false and is not called, which makes step_with() the plain
// default step.
StepInput step_with(std::function<void(StepInput&)> f = {}) {
  StepInput s;
  if (f) f(s);
  return s;
}

// Feeds control_value one control at a time and compares the factor it returns, including readings
// beyond the pen's normal range and NaN, which must come out as a number from 0 to 1.
TEST(ControlValue, Table) {
  struct Row {
    Control control;
    // Length of the fade in steps. It matters to the Fade rows: index 5 of 10 gives 1 - 5/10 =
    // 0.5, index 20 stays at 0, and a length of 0 gives 1 at the first step and 0 from then on.
    std::uint32_t fade;
    StepInput step;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Tilt is the length of the two tilt components against 90 degrees: (27, 36) is 45 degrees, so 1
  // - 45/90 = 0.5. Rotation is a fraction of a turn after wrapping: -90 becomes 270/360 = 0.75 and
  // 450 becomes 90/360 = 0.25. A rotation of -1e-6 must give 0, although wrapping puts it next to
  // a full turn. The direction controls give a neutral 1 here, as they act on the angle instead.
  const Row rows[] = {
      {Control::Off, 25, step_with([](StepInput& s) { s.point.pressure = 0.3f; }), 1.0f},
      {Control::Fade, 10, step_with([](StepInput& s) { s.index = 5; }), 0.5f},
      {Control::Fade, 10, step_with([](StepInput& s) { s.index = 20; }), 0.0f},
      {Control::Fade, 0, step_with([](StepInput& s) { s.index = 0; }), 1.0f},
      {Control::Fade, 0, step_with([](StepInput& s) { s.index = 1; }), 0.0f},
      {Control::PenPressure, 25, step_with([](StepInput& s) { s.point.pressure = 0.3f; }), 0.3f},
      {Control::PenPressure, 25, step_with([](StepInput& s) { s.point.pressure = 1.5f; }), 1.0f},
      {Control::PenPressure, 25, step_with([](StepInput& s) { s.point.pressure = -1; }), 0.0f},
      {Control::PenPressure, 25, step_with([nan](StepInput& s) { s.point.pressure = nan; }), 0.0f},
      {Control::PenTilt, 25, step_with(), 1.0f},
      {Control::PenTilt, 25, step_with([](StepInput& s) { s.point.tilt_x = 27, s.point.tilt_y = 36; }), 0.5f},
      {Control::PenTilt, 25, step_with([](StepInput& s) { s.point.tilt_x = -54, s.point.tilt_y = 72; }), 0.0f},
      {Control::PenTilt, 25, step_with([](StepInput& s) { s.point.tilt_x = 200; }), 0.0f},
      {Control::StylusWheel, 25, step_with([](StepInput& s) { s.point.wheel = 0.25f; }), 0.25f},
      {Control::StylusWheel, 25, step_with([](StepInput& s) { s.point.wheel = 3; }), 1.0f},
      {Control::Rotation, 25, step_with([](StepInput& s) { s.point.rotation = 90; }), 0.25f},
      {Control::Rotation, 25, step_with([](StepInput& s) { s.point.rotation = -90; }), 0.75f},
      {Control::Rotation, 25, step_with([](StepInput& s) { s.point.rotation = 720; }), 0.0f},
      {Control::Rotation, 25, step_with([](StepInput& s) { s.point.rotation = 450; }), 0.25f},
      {Control::Rotation, 25, step_with([](StepInput& s) { s.point.rotation = -1e-6f; }), 0.0f},
      {Control::Rotation, 25, step_with([nan](StepInput& s) { s.point.rotation = nan; }), 0.0f},
      {Control::InitialDirection, 25, step_with([](StepInput& s) { s.initial_direction = 2; }), 1.0f},
      {Control::Direction, 25, step_with([](StepInput& s) { s.direction = 2; }), 1.0f},
  };
  for (const Row& r : rows) {
    const float v = dynamics::control_value(r.control, r.fade, r.step);
    EXPECT_NEAR(v, r.expected, 1e-6f) << static_cast<int>(r.control) << " fade " << r.fade;
    // The tolerance above would let through a value slightly over 1 or under 0; this holds the
    // range strictly.
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  }
}

constexpr std::uint64_t kSeed = 4242;
// A serial other than 0, so that a draw keyed by a constant or by the step index instead of the
// dab's serial gives a different value.
constexpr std::uint64_t kSerial = 3;

// The draw in [0, 1) that the builder should make for the dab with serial kSerial. Expected values
// are computed from it, so the tables below test how a draw is applied, while the draw itself is
// tested above.
float u(std::uint64_t salt) { return dynamics::dab_random(kSerial, salt, kSeed); }
// Stretches the draw to [-1, 1) for jitters that go both ways: a draw of 0.25 becomes -0.5.
float sym(std::uint64_t salt) { return 2.0f * u(salt) - 1.0f; }

// Makes a new builder for each call, so serials start again at kSerial and no state passes from
// one row to the next.
std::vector<Dab> build(const BrushSettings& b, const StepInput& s) {
  dynamics::DabBuilder builder{std::make_shared<const BrushSettings>(b), kSeed, kSerial, {}};
  std::vector<Dab> out;
  builder.build(s, out);
  return out;
}

// One row per dynamic: the brush, the step, and what the single dab must hold.
struct DynamicsRow {
  // Goes into the trace of a failing row, since the checks inside the lambdas share one loop.
  std::string name;
  // Edits a default brush. It is called without a test for emptiness, and calling an empty
  // std::function throws, so a row with nothing to change passes a lambda with an empty body. The
  // same holds for step.
  std::function<void(BrushSettings&)> brush;
  std::function<void(StepInput&)> step;
  std::function<void(const Dab&)> check;
};

// Each row starts from the default brush and step, which give a dab of radius 10, and changes just
// what its dynamic needs. Rows without a random part hold plain numbers; the others repeat the
// formula with u or sym and the salt that belongs to the dynamic.
TEST(DabBuilder, DynamicsTable) {
  // Brush and pen angles are given in degrees, the dab's angles in radians.
  const float deg = kPi / 180.0f;
  const std::vector<DynamicsRow> rows = {
      {"pressure scales the size", [](BrushSettings&) {},
       [](StepInput& s) { s.point.pressure = 0.4f; },
       [](const Dab& d) { EXPECT_FLOAT_EQ(d.radius, 4.0f); }},
      {"pressureSize off", [](BrushSettings& b) { b.pressure_size = false; },
       [](StepInput& s) { s.point.pressure = 0.4f; },
       [](const Dab& d) { EXPECT_FLOAT_EQ(d.radius, 10.0f); }},
      {"a size control replaces the pressure",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         // The minimum is the lower end of the control's range, not a cut-off: 0.5 + 0.2 × (1 -
         // 0.5) = 0.6, and 0.6 × 10 gives radius 6.
         b.shape_dynamics.size = {.control = Control::StylusWheel, .minimum = 0.5f};
       },
       [](StepInput& s) {
         // If the pressure still counted, the radius would be 0.6 instead of 6.
         s.point.pressure = 0.1f;
         s.point.wheel = 0.2f;
       },
       [](const Dab& d) { EXPECT_FLOAT_EQ(d.radius, 6.0f); }},
      {"size fade",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size = {.control = Control::Fade, .fade_steps = 10};
       },
       [](StepInput& s) { s.index = 5; }, [](const Dab& d) { EXPECT_FLOAT_EQ(d.radius, 5.0f); }},
      {"size jitter down to the minimum",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size = {.jitter = 0.8f, .minimum = 0.25f};
       },
       [](StepInput&) {},
       [](const Dab& d) {
         // Without a control the minimum acts as a floor on the jittered factor. With jitter 0.8
         // the factor 1 - 0.8u falls below 0.25 once the draw passes 0.9375.
         EXPECT_FLOAT_EQ(d.radius, 20.0f * std::fmax(1.0f - u(salt::kSizeJitter) * 0.8f, 0.25f) / 2);
       }},
      {"the radius is at least half a pixel", [](BrushSettings& b) { b.size = 0.4f; },
       [](StepInput&) {}, [](const Dab& d) { EXPECT_EQ(d.radius, 0.5f); }},
      {"angle by direction",
       [](BrushSettings& b) {
         b.angle = 10;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::Direction;
       },
       [](StepInput& s) { s.direction = 0.5f; },
       [deg](const Dab& d) { EXPECT_NEAR(d.angle, 10 * deg + 0.5f, 1e-5f); }},
      {"angle by initial direction",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::InitialDirection;
       },
       [](StepInput& s) {
         // The two directions differ, so reading the current one by mistake would give 0.5 instead
         // of -1.
         s.direction = 0.5f;
         s.initial_direction = -1.0f;
       },
       [](const Dab& d) { EXPECT_NEAR(d.angle, -1.0f, 1e-5f); }},
      {"angle by pen tilt",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::PenTilt;
       },
       [](StepInput& s) { s.point.tilt_y = 45; },
       [](const Dab& d) { EXPECT_NEAR(d.angle, -kPi / 2, 1e-5f); }},
      {"angle by wheel, pressure, fade and rotation",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::StylusWheel;
       },
       [](StepInput& s) { s.point.wheel = 0.25f; },
       [](const Dab& d) { EXPECT_NEAR(d.angle, kPi / 2, 1e-5f); }},
      {"angle jitter",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.jitter = 0.5f;
       },
       [](StepInput&) {},
       [deg](const Dab& d) { EXPECT_NEAR(d.angle, sym(salt::kAngleJitter) * 90 * deg, 1e-5f); }},
      {"roundness jitter with a minimum",
       [](BrushSettings& b) {
         b.roundness = 0.8f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.roundness = {.jitter = 1, .minimum = 0.3f};
       },
       [](StepInput&) {},
       [](const Dab& d) {
         // The minimum limits the factor, not the final roundness, so the flattest result here is
         // 0.8 × 0.3 = 0.24.
         EXPECT_FLOAT_EQ(d.roundness, 0.8f * std::fmax(1 - u(salt::kRoundnessJitter), 0.3f));
       }},
      {"roundness is at least 0.01", [](BrushSettings& b) { b.roundness = 0; }, [](StepInput&) {},
       [](const Dab& d) { EXPECT_EQ(d.roundness, 0.01f); }},
      {"tilt flattens a tilt-sized tip",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenTilt;
         // At a tilt scale of 1 a tilt of 90 degrees takes half of the roundness, from 1 down to
         // 0.5.
         b.shape_dynamics.tilt_scale = 1;
       },
       [](StepInput& s) { s.point.tilt_x = 90; },
       [](const Dab& d) {
         EXPECT_EQ(d.radius, 0.5f);  // full tilt: the size control gives 0
         EXPECT_FLOAT_EQ(d.roundness, 0.5f);
       }},
      {"brush projection",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.brush_projection = true;
       },
       [](StepInput& s) {
         // A lean towards -y points up the canvas, hence a projection angle of π/2, and the tip is
         // squeezed by cos 45° = √0.5. The pen's rotation adds to the dab's angle on its own.
         s.point.tilt_y = -45;
         s.point.rotation = 30;
       },
       [deg](const Dab& d) {
         EXPECT_NEAR(d.angle, 30 * deg, 1e-6f);
         EXPECT_NEAR(d.projection_angle, kPi / 2, 1e-6f);
         EXPECT_NEAR(d.projection_scale, std::sqrt(0.5f), 1e-6f);
       }},
      {"no projection without tilt",
       [](BrushSettings& b) {
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.brush_projection = true;
       },
       [](StepInput&) {},
       [](const Dab& d) {
         EXPECT_EQ(d.projection_angle, 0.0f);
         EXPECT_EQ(d.projection_scale, 1.0f);
       }},
      {"flip jitter toggles the brush's flips",
       [](BrushSettings& b) {
         // One flip starts on and the other off, so the checks tell toggling from overwriting: a
         // draw below 0.5 turns flip_x off but flip_y on.
         b.flip_x = true;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.flip_x_jitter = true;
         b.shape_dynamics.flip_y_jitter = true;
       },
       [](StepInput&) {},
       [](const Dab& d) {
         EXPECT_EQ(d.flip_x, !(u(salt::kFlipXJitter) < 0.5f));
         EXPECT_EQ(d.flip_y, u(salt::kFlipYJitter) < 0.5f);
       }},
      {"scatter across the stroke",
       [](BrushSettings& b) {
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 2;
       },
       [](StepInput& s) {
         s.point.x = 100;
         s.point.y = 50;
         s.direction = kPi / 2;  // moving up: the scatter runs along x
       },
       [](const Dab& d) {
         // The offset is the draw × jitter × radius, so at jitter 2 a symmetric draw of 0.5 moves
         // the dab 10 px. It runs at right angles to the movement; y gets a tolerance because the
         // cosine of a float π/2 is not exactly 0.
         EXPECT_NEAR(d.x, 100 + sym(salt::kScatterFirst) * 2 * 10, 1e-4);
         EXPECT_NEAR(d.y, 50, 1e-4);
       }},
      {"scatter on both axes",
       [](BrushSettings& b) {
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 0.5f;
         b.scattering.both_axes = true;
       },
       [](StepInput& s) { s.direction = 1; },
       [](const Dab& d) {
         // With both axes, x and y have draws of their own and follow the canvas axes. The
         // direction of 1 radian is set to show that it plays no part.
         EXPECT_NEAR(d.x, sym(salt::kScatterFirst) * 5, 1e-5);
         EXPECT_NEAR(d.y, sym(salt::kScatterSecond) * 5, 1e-5);
       }},
      {"scatter driven to nothing by its control",
       [](BrushSettings& b) {
         b.scattering.enabled = true;
         b.scattering.scatter = {.jitter = 3, .control = Control::StylusWheel};
       },
       [](StepInput& s) { s.point.wheel = 0; },
       [](const Dab& d) {
         EXPECT_EQ(d.x, 0);
         EXPECT_EQ(d.y, 0);
       }},
      {"transfer jitters opacity and flow",
       [](BrushSettings& b) {
         b.flow = 0.8f;
         b.transfer.enabled = true;
         b.transfer.opacity.jitter = 0.5f;
         b.transfer.flow.jitter = 0.5f;
       },
       [](StepInput&) {},
       [](const Dab& d) {
         // Opacity and flow use different salts, so their jitters are independent. Flow jitter
         // scales the brush's flow of 0.8 instead of replacing it.
         EXPECT_FLOAT_EQ(d.opacity, 1 - u(salt::kOpacityJitter) * 0.5f);
         EXPECT_FLOAT_EQ(d.flow, 0.8f * (1 - u(salt::kFlowJitter) * 0.5f));
       }},
      {"pressure opacity", [](BrushSettings& b) { b.pressure_opacity = true; },
       [](StepInput& s) { s.point.pressure = 0.5f; },
       [](const Dab& d) { EXPECT_FLOAT_EQ(d.opacity, 0.5f); }},
      {"a transfer opacity control replaces pressure opacity",
       [](BrushSettings& b) {
         b.pressure_opacity = true;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
       },
       [](StepInput& s) { s.point.pressure = 0.5f; },
       [](const Dab& d) { EXPECT_FLOAT_EQ(d.opacity, 0.5f); }},
      {"mixer wetness and mix factors",
       [](BrushSettings& b) {
         b.transfer.enabled = true;
         b.transfer.wetness = {.control = Control::PenPressure, .minimum = 0.2f};
       },
       [](StepInput& s) { s.point.pressure = 0.3f; },
       [](const Dab& d) {
         // 0.2 + 0.3 × 0.8 = 0.44. Mix has no control or jitter set and keeps the factor 1.
         EXPECT_FLOAT_EQ(d.wetness, 0.2f + 0.3f * 0.8f);
         EXPECT_EQ(d.mix, 1.0f);
       }},
      {"flow and opacity are clamped", [](BrushSettings& b) { b.flow = 7; }, [](StepInput&) {},
       [](const Dab& d) {
         EXPECT_EQ(d.flow, 1.0f);
         EXPECT_EQ(d.opacity, 1.0f);
       }},
      {"texture depth per tip",
       [](BrushSettings& b) {
         b.texture.enabled = true;
         b.texture.each_tip = true;
         b.texture.depth = 0.8f;
         b.texture.depth_jitter.jitter = 1;
       },
       [](StepInput&) {},
       [](const Dab& d) { EXPECT_FLOAT_EQ(d.depth, 0.8f * (1 - u(salt::kDepthJitter))); }},
      {"texture depth for the whole stroke",
       [](BrushSettings& b) {
         b.texture.enabled = true;
         b.texture.depth = 1.5f;
         // Without each_tip the jitter has to be ignored, so the depth is just 1.5 clamped to 1.
         b.texture.depth_jitter.jitter = 1;
       },
       [](StepInput&) {}, [](const Dab& d) { EXPECT_EQ(d.depth, 1.0f); }},
      {"plain colour", [](BrushSettings& b) { b.color = {0.1f, 0.2f, 0.3f, 0.4f}; },
       [](StepInput&) {},
       [](const Dab& d) {
         EXPECT_EQ(d.color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
         EXPECT_EQ(d.serial, kSerial);
       }},
  };
  for (const DynamicsRow& r : rows) {
    SCOPED_TRACE(r.name);
    BrushSettings b;
    r.brush(b);
    StepInput s;
    r.step(s);
    const std::vector<Dab> d = build(b, s);
    // A check reads d[0], so an empty result has to stop the test first.
    ASSERT_EQ(d.size(), 1u);
    r.check(d[0]);
  }
}

// The number of dabs is drawn once from the step's index, not from a dab's serial. The builder
// starts at the same serial each time here, so a count keyed by serial would not change between
// indices.
TEST(DabBuilder, CountJitterIsOneDrawPerStep) {
  BrushSettings b;
  b.scattering.enabled = true;
  b.scattering.count = 8;
  b.scattering.count_jitter.jitter = 1;
  for (std::uint64_t index : {0u, 1u, 2u, 3u, 17u}) {
    StepInput s;
    s.index = index;
    const float f = std::fmax(1 - dynamics::dab_random(index, salt::kCountJitter, kSeed), 0.0f);
    // The jittered count is rounded and then kept within 1 to 16. A factor of 0.03 gives 0.24,
    // which rounds to 0, and the step still places one dab.
    const auto want = static_cast<std::size_t>(std::clamp(std::round(f * 8), 1.0f, 16.0f));
    const std::vector<Dab> d = build(b, s);
    EXPECT_EQ(d.size(), want) << index;
    // Serials run on from the builder's.
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].serial, kSerial + i);
  }
}

// HSV to RGB by the "k = (n + H) mod 6" formula, not the sector table the builder uses.
std::array<float, 3> hsv_to_rgb(float h6, float s, float v) {
  // One channel of the colour, with n = 5 for red, 3 for green and 1 for blue. The hue h6 is
  // counted in sectors of 60 degrees, from 0 up to 6.
  auto f = [&](float n) {
    const float k = std::fmod(n + h6, 6.0f);
    // For h6 = 1/7, s = 0.875, v = 0.8: red has k = 5.14 and loses nothing, 0.8; green has 4 - k =
    // 0.857 and gives 0.8 - 0.7 × 0.857 = 0.2; blue reaches the cap of 1 and gives 0.1.
    return v - v * s * std::fmax(0.0f, std::min({k, 4 - k, 1.0f}));
  };
  return {f(5), f(3), f(1)};
}

// Colour channels get a wider tolerance than alpha because they pass through HSV and back in
// float, while alpha is at most mixed.
void expect_rgba(const std::array<float, 4>& got, const std::array<float, 3>& rgb, float a) {
  EXPECT_NEAR(got[0], rgb[0], 1e-5f);
  EXPECT_NEAR(got[1], rgb[1], 1e-5f);
  EXPECT_NEAR(got[2], rgb[2], 1e-5f);
  EXPECT_NEAR(got[3], a, 1e-6f);
}

// Changes one colour dynamic at a time on a fixed foreground over an opaque white background. The
// background differs from the foreground in alpha too, so mixing has to show in all four channels.
TEST(DynamicColor, MixesAndJittersInHsv) {
  auto color_of = [](std::function<void(BrushSettings&)> f, StepInput s = {}) {
    BrushSettings b;
    b.color = {0.8f, 0.2f, 0.1f, 0.7f};
    b.background = {1, 1, 1, 1};
    b.color_dynamics.enabled = true;
    f(b);
    dynamics::DabBuilder builder{std::make_shared<const BrushSettings>(b), kSeed, 0, {}};
    // The seed and key are passed in directly. The key is kSerial although the builder starts at
    // serial 0, which is why u and sym give the expected draws.
    return dynamics::dynamic_color(builder, s, kSeed, kSerial);
  };
  // The colour (0.8, 0.2, 0.1): V 0.8, S 0.875, H 1/7 of a sector.
  const float h = 0.1f / 0.7f;
  // Dynamics that are enabled but left at their defaults must give the colour back, which also
  // tests the trip through HSV by itself.
  expect_rgba(color_of([](BrushSettings&) {}), {0.8f, 0.2f, 0.1f}, 0.7f);
  {
    StepInput s;
    s.point.pressure = 0.25f;  // 75 % of the way to the background
    expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.fg_bg.control = Control::PenPressure; }, s),
                {0.95f, 0.8f, 0.775f}, 0.925f);
  }
  {
    // A jitter of 0.5 moves at most half of the way to the background. The mixing is linear in RGB
    // and alpha: at t = 0.25 red goes from 0.8 to 0.85.
    const float t = u(salt::kFgBgJitter) * 0.5f;
    expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.fg_bg.jitter = 0.5f; }),
                {0.8f + 0.2f * t, 0.2f + 0.8f * t, 0.1f + 0.9f * t}, 0.7f + 0.3f * t);
  }
  // A positive purity covers that share of what saturation lacks to 1, here 0.875 + 0.5 × 0.125 =
  // 0.9375. At -1 saturation falls to 0, which leaves a grey at the brightness of 0.8.
  expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.purity = 0.5f; }),
              hsv_to_rgb(h, 0.875f + 0.5f * 0.125f, 0.8f), 0.7f);
  expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.purity = -1; }), {0.8f, 0.8f, 0.8f},
              0.7f);
  {
    const float s = std::clamp(0.875f + sym(salt::kSaturationJitter) * 0.3f, 0.0f, 1.0f);
    expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.saturation_jitter = 0.3f; }),
                hsv_to_rgb(h, s, 0.8f), 0.7f);
  }
  {
    // Hue is a fraction of a turn here, and a jitter of 1 reaches half a turn either way. Taking
    // away the floor wraps it around: -0.3 becomes 0.7.
    float hue = h / 6 + sym(salt::kHueJitter) * 0.5f;
    hue -= std::floor(hue);
    expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.hue_jitter = 1; }),
                hsv_to_rgb(hue * 6, 0.875f, 0.8f), 0.7f);
  }
  {
    // Brightness could reach 1.2 with this jitter, so it is clamped, whereas hue wraps.
    const float v = std::clamp(0.8f + sym(salt::kBrightnessJitter) * 0.4f, 0.0f, 1.0f);
    expect_rgba(color_of([](BrushSettings& b) { b.color_dynamics.brightness_jitter = 0.4f; }),
                hsv_to_rgb(h, 0.875f, v), 0.7f);
  }
}

TEST(DynamicColor, PerTipOrOncePerStroke) {
  BrushSettings b;
  b.color = {0.2f, 0.5f, 0.9f, 1};
  b.color_dynamics.enabled = true;
  b.color_dynamics.hue_jitter = 0.5f;
  b.spacing = 0.5f;
  const Stroke stroke{{StrokePoint{.x = 0}, StrokePoint{.x = 100}}, b};
  const std::vector<Dab> per_tip = dabs(stroke);
  ASSERT_GT(per_tip.size(), 5u);
  EXPECT_NE(per_tip[1].color, per_tip[2].color);
  Stroke once = stroke;
  once.brush.color_dynamics.per_tip = false;
  const std::vector<Dab> same = dabs(once);
  // A colour drawn once per stroke uses the key 0 and does not depend on a dab's serial, so a
  // single call with seed and key 0 gives the value for the whole stroke.
  dynamics::DabBuilder builder{std::make_shared<const BrushSettings>(once.brush), 0, 0, {}};
  const std::array<float, 4> want = dynamics::dynamic_color(builder, StepInput{}, 0, 0);
  for (const Dab& d : same) EXPECT_EQ(d.color, want);
  // Rules out a trivial pass in which the jitter did nothing and the dabs simply kept the brush's
  // colour.
  EXPECT_NE(want, b.color);
}

}  // namespace
}  // namespace brevanto::paint
