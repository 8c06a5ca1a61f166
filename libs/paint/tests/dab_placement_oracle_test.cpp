// Dab placement along random pen paths against a second, independent implementation of the
// placement rules in Python (distance spacing with its carried remainder, time spacing with
// its cap, pixel steps, build-up), 32-bit float steps emulated with struct rounding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "paint/dabs/generator.hpp"

namespace brevanto::paint {
namespace {

// argv: size spacing spacing_enabled aliased build_up rate, then x y time pressure per point.
// Prints "x y radius" per dab of the main lane (no smoothing, no dynamics but pressure).
constexpr const char* kPlacementOracle = R"(
import sys, math, struct
def f32(v): return struct.unpack('f', struct.pack('f', v))[0]
def rhaz(v):
    a = abs(v); f = math.floor(a)
    return math.copysign(f + 1 if a - f >= 0.5 else f, v)
a = sys.argv[1:]
size, spacing = f32(float(a[0])), f32(float(a[1]))
spacing_enabled, aliased, build_up = a[2] == '1', a[3] == '1', a[4] == '1'
rate = f32(float(a[5]))
pts = [tuple(float(v) for v in a[i:i + 4]) for i in range(6, len(a), 4)]
pts = [(x, y, t, f32(p)) for x, y, t, p in pts]
size = min(max(size, f32(0.5)), f32(5000.0))
min_sp = max(spacing, f32(0.01))
def scale(p): return min(max(p, 0.0), 1.0)
def step_len(p):
    s = f32(size * scale(p))
    return f32(max(f32(max(s, 1.0) * min_sp), 0.5))
interval = 1000.0 / min(max(rate, f32(0.1)), f32(1000.0)) if build_up else None
time_spacing = None if spacing_enabled else 8.0
snap = None
if aliased and f32(size * min_sp) <= 1.0:
    snap = 0.5 if max(rhaz(size), 1) % 2 == 1 else 0.0
out = []
def emit(x, y, p):
    out.append((x, y, max(f32(f32(size * scale(p)) / 2), 0.5)))
def lerp(l, q, t):
    tf = f32(t)
    return (l[0] + (q[0] - l[0]) * t, l[1] + (q[1] - l[1]) * t,
            l[2] + (q[2] - l[2]) * t, f32(l[3] + f32(f32(q[3] - l[3]) * tf)))
last = pending = None
nxt = 0.0; tel = 0.0; bel = 0.0
for q in pts:
    if last is None:
        last = pending = q; nxt = step_len(q[3]); continue
    l = last
    dx, dy = q[0] - l[0], q[1] - l[1]
    dist = math.hypot(dx, dy); dt = q[2] - l[2]
    if pending is not None:
        emit(pending[0], pending[1], pending[3]); pending = None
    if dist > 1e-9:
        placed = False
        if time_spacing is not None and dt > 0:
            tel += dt; cap = max(math.ceil(2 * dist), 1); n = 0
            while tel >= 8 and n < cap:
                tel -= 8; s = lerp(l, q, min(max((dt - tel) / dt, 0.0), 1.0))
                emit(s[0], s[1], s[3]); n += 1
            if n >= cap: tel = math.fmod(tel, 8)
            placed = True
        elif snap is not None:
            sn = (lambda v: math.floor(v)) if snap > 0 else rhaz
            x0, y0, x1, y1 = sn(l[0]), sn(l[1]), sn(q[0]), sn(q[1])
            n = max(abs(x1 - x0), abs(y1 - y0))
            placed = True
            for k in range(1, int(n) + 1):
                s = lerp(l, q, k / n)
                emit(snap + x0 + rhaz((x1 - x0) * k / n), snap + y0 + rhaz((y1 - y0) * k / n), s[3])
        if not placed:
            while nxt <= dist + 1e-9:
                s = lerp(l, q, min(nxt / dist, 1.0))
                emit(s[0], s[1], s[3]); nxt += max(step_len(s[3]), 0.25)
            nxt -= dist
    if interval is not None and dt > 0:
        if dt > 512 * interval:
            emit(q[0], q[1], q[3]); bel = 0.0; last = q; continue
        bel += dt; k = 0
        while bel >= interval and k < 512:
            bel -= interval; s = lerp(l, q, min(max((dt - bel) / dt, 0.0), 1.0))
            emit(s[0], s[1], s[3]); k += 1
    last = q
if pending is not None: emit(pending[0], pending[1], pending[3])
for x, y, r in out: print(repr(x), repr(y), repr(r))
)";

// One brush setup per row, filled by position, so the field order must match the rows of the table
// below. The same values go to the C++ brush and, in this order, to the script as its first six
// arguments.
struct PlacementCase {
  const char* name;
  float size, spacing;
  bool spacing_enabled, aliased, build_up;
  // Build-up dabs per second. The script turns it into an interval of 1000 / rate ms, so 90 gives
  // about 11.1 ms and 35 about 28.6 ms, and reads it only when build_up is set.
  float rate;
};

// Seventeen significant digits bring a double back unchanged, and so also a float widened to
// double; the script's f32() then recovers the very value the C++ brush holds. With too few digits
// the two sides would start from different inputs.
std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Each case draws a path, hands the same numbers to both sides and compares the dabs in order. In
// distance spacing the unspent part of a step carries over a point: for size 33 and spacing 0.7 at
// full pressure a step is 23.1 px, so a first segment of 30 px gets a dab at 23.1 and the next
// falls due 16.2 px into the following segment.
TEST(DabPlacement, MatchesAnIndependentImplementation) {
  if (!std::filesystem::exists("/usr/bin/python3")) BREVANTO_TOOL_MISSING() << "python3 is needed";
  // The rows steer the script through its branches. Pixel steps need aliased and size * spacing of
  // at most 1: 3 * 0.3 = 0.9 and 4 * 0.1 = 0.4 qualify, the odd size with an offset of 0.5 and the
  // even one with 0. Size 1 with spacing 0.1 would step 0.1 px and is held at the 0.5 px floor.
  // Rows with spacing off take a dab every 8 ms.
  const PlacementCase cases[] = {
      {"distance, fine", 20, 0.05f, true, false, false, 20},
      {"distance, coarse", 33, 0.7f, true, false, false, 20},
      {"distance, half-pixel floor", 1, 0.1f, true, false, false, 20},
      {"time spacing", 12, 0.25f, false, false, false, 20},
      {"pixel steps, odd", 3, 0.3f, true, true, false, 20},
      {"pixel steps, even", 4, 0.1f, true, true, false, 20},
      {"airbrush", 16, 1.5f, true, false, true, 90},
      {"airbrush with time spacing", 16, 0.25f, false, false, true, 35},
  };
  // One generator runs through all the cases, so a row added or moved in the table changes the
  // paths of the rows after it.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // This also sets how many dabs are asked for below: 120 points need more than 30, and 30 points
  // more than 7 by integer division.
  const std::size_t n_points = testing::scaled(120, 30);
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stroke stroke;
    stroke.brush.size = c.size;
    stroke.brush.spacing = c.spacing;
    stroke.brush.spacing_enabled = c.spacing_enabled;
    stroke.brush.aliased = c.aliased;
    stroke.brush.build_up = c.build_up;
    stroke.brush.build_up_rate = c.rate;
    double x = 50, y = 50, t = 0;
    for (std::size_t i = 0; i < n_points; ++i) {
      StrokePoint p;
      // Steps of under a pixel to tens of pixels, rests, and time running with gaps.
      const double len = i % 9 == 4 ? 0.0 : 30 * unit(rng) * unit(rng);
      const double ang = 6.283185307179586 * unit(rng);
      // With len 0 the point repeats the last position. The script then places nothing by
      // distance, time spacing or pixel steps, but build-up goes on if time has passed.
      x += len * std::cos(ang);
      y += len * std::sin(ang);
      // A repeated time makes dt 0, which skips build-up and, with spacing off, sends the segment
      // to distance steps instead of the 8 ms ones.
      t += i % 13 == 6 ? 0.0 : 1 + 40 * unit(rng);
      p.x = x;
      p.y = y;
      p.time = t;
      // Pressure scales both the step and the radius. For size 3 the radius is 1.5 * pressure, so
      // below a third it rests on the 0.5 floor.
      p.pressure = static_cast<float>(0.05 + 0.95 * unit(rng));
      stroke.points.push_back(p);
    }
    // With -c Python puts "-c" itself in sys.argv[0], so the size is the first value left once the
    // script drops that entry. The flags must be "1" or "0", because the script compares them with
    // the text '1'.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", kPlacementOracle,
                                  number(c.size),     number(c.spacing),
                                  c.spacing_enabled ? "1" : "0", c.aliased ? "1" : "0",
                                  c.build_up ? "1" : "0", number(c.rate)};
    for (const StrokePoint& p : stroke.points)
      for (double v : {p.x, p.y, p.time, static_cast<double>(p.pressure)}) argv.push_back(number(v));
    const testing::ToolRun run = testing::run_tool(argv);
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::array<double, 3>> want;
    std::istringstream in(run.out);
    // Python's repr prints text that reads back as the same double, so nothing is lost here. The
    // loop ends when a whole triple can no longer be read.
    for (std::array<double, 3> d; in >> d[0] >> d[1] >> d[2];) want.push_back(d);

    const std::vector<Dab> got = dabs(stroke);
    // Checked before the loop, which indexes want by the length of got; one missing or extra dab
    // would otherwise show up as a shift in all that follow.
    ASSERT_EQ(got.size(), want.size());
    // Enough dabs for the comparison to mean something (the coarse case lays about one
    // per two points, also over the sanitizer pass's shorter paths).
    ASSERT_GT(got.size(), n_points / 4);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Positions build on sums carried in double along the path, so a little room is left for
      // rounding.
      ASSERT_NEAR(got[i].x, want[i][0], 1e-9) << "dab " << i;
      ASSERT_NEAR(got[i].y, want[i][1], 1e-9) << "dab " << i;
      // Compared exactly: the script rounds the radius to 32 bits, so casting it back to float
      // loses nothing.
      ASSERT_EQ(got[i].radius, static_cast<float>(want[i][2])) << "dab " << i;
    }
  }
}

}  // namespace
}  // namespace brevanto::paint
