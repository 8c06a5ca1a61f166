// The colour model, demosaicing, normalisation and white balance, and development into
// 16-bit ProPhoto RGB; numpy transcriptions of the published kernels and formulas as
// oracles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "raw/color.hpp"
#include "raw/decode.hpp"
#include "raw/demosaic.hpp"
#include "raw/develop.hpp"
#include "raw/identify.hpp"
#include "raw/look.hpp"
#include "raw/preview.hpp"
#include "raw/tests/dng_writer.hpp"
#include "raw/vector_route.hpp"

namespace brevanto::raw_test {
namespace {

using raw::RawError;
namespace color = raw::color;
namespace dm = raw::demosaic;
namespace dv = raw::develop;
namespace fs = std::filesystem;

TEST(RawColor, FixedFunctionsAndCalibrations) {
  EXPECT_NEAR(color::temperature(0.3457, 0.3585), 5001.0, 0.05);
  EXPECT_NEAR(color::temperature(0.3127, 0.3290), 6505.1, 0.05);
  // At y = 0.1858 the approximation divides by zero, and the function returns 5000 K instead. The
  // oracle script of the next test shows the same denominator.
  EXPECT_EQ(color::temperature(0.3, 0.1858), 5000);
  // The determinant is 1e-13, too close to zero for a usable inverse, so the result is empty and
  // not a matrix of huge numbers.
  EXPECT_FALSE(color::invert({1e-13, 0, 0, 0, 1, 0, 0, 0, 1}).has_value());
  EXPECT_EQ(*color::invert({2, 0, 0, 0, 4, 0, 0, 0, 8}), (color::Mat3{0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}));
  const color::Vec3 w{0.95, 1, 1.09};
  const color::Mat3 b = color::bradford(w, w);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(b[i], color::kIdentity[i], 1e-12);
  // A black source white has zero cone responses, which adaptation would have to divide by. The
  // identity comes back in that case.
  EXPECT_EQ(color::bradford({0, 0, 0}, w), color::kIdentity);
  // Camera white (1, 1, 1) has to map to the white point the matrix was built from: X = 0.3127 /
  // 0.3290 and Z = (1 - 0.3127 - 0.3290) / 0.3290, with Y = 1.
  const color::Vec3 white = color::mul(color::rgb_to_xyz(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290), color::Vec3{1, 1, 1});
  EXPECT_NEAR(white[0], 0.9504559270516716, 1e-12);
  EXPECT_NEAR(white[2], 1.0890577507598784, 1e-12);
  color::ColorInfo none;
  // Without calibrations the white point is the D50 chromaticity, but no matrix is made up:
  // callers must handle the empty result of balanced_to_xyz_d50.
  EXPECT_EQ(none.neutral_to_xy({0.5, 1, 0.7}), (std::array<double, 2>{0.3457, 0.3585}));
  EXPECT_FALSE(none.balanced_to_xyz_d50({0.5, 1, 0.7}).has_value());
  color::ColorInfo one;
  one.calibrations.push_back({std::nullopt, 6504, color::kIdentity, color::kIdentity});
  // With an identity matrix the neutral is its own XYZ, so (1, 1, 1) gives x = y = 1 / 3.
  const auto xy = one.neutral_to_xy({1, 1, 1});
  EXPECT_NEAR(xy[0], 1.0 / 3, 1e-12);
  EXPECT_NEAR(xy[1], 1.0 / 3, 1e-12);
  EXPECT_FALSE(one.balanced_to_xyz_d50({1, 0, 1}).has_value());
  const auto m = *one.balanced_to_xyz_d50({1, 1, 1});
  // The middle row yields Y. Its sum of 1 means that balanced camera white keeps a luminance of 1.
  EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-12);
  color::ColorInfo two;
  two.calibrations = {{std::nullopt, 2856, color::kIdentity, color::kIdentity},
                      {std::nullopt, 6504, {2, 0, 0, 0, 2, 0, 0, 0, 2}, color::kIdentity}};
  // Calibrations are blended by reciprocal temperature. At 4000 K the first one weighs (1/4000 -
  // 1/6504) / (1/2856 - 1/6504) = 0.490, so the entry is 0.490 * 1 + 0.510 * 2 = 1.510. Blending
  // linearly in kelvin would give the first a weight of 0.686.
  EXPECT_NEAR(two.at(4000)->xyz_to_camera[0], 0.4900921052631579 + 2 * (1 - 0.4900921052631579), 1e-12);
  EXPECT_NEAR(two.at(5000)->xyz_to_camera[0], 0.23549473684210528 + 2 * (1 - 0.23549473684210528), 1e-12);
}

// numpy transcription of the white point of a neutral and of Bradford adaptation.
TEST(RawColor, NeutralToXyAndBradfordEqualNumpy) {
  // The white point is circular: the matrix depends on the temperature and the temperature on the
  // matrix. The script starts at D50, inverts the blended matrix, takes the new xy and repeats
  // until it moves by less than 1e-7 or 30 rounds are done.
  constexpr const char* kScript = R"PY(
import numpy as np
K = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]])
def wxy(x, y): return np.array([x / y, 1.0, (1 - x - y) / y])
src, dst = wxy(0.3127, 0.3290), np.array([0.9642, 1.0, 0.8249])
B = np.linalg.inv(K) @ np.diag((K @ dst) / (K @ src)) @ K
def cct(x, y):
    n = (x - 0.332) / (0.1858 - y); t = 449*n**3 + 3525*n**2 + 6823.3*n + 5520.33
    return min(max(t, 2000.0), 50000.0)
CM1 = np.array([[1.2, -0.3, -0.1], [-0.4, 1.3, 0.1], [0.0, -0.2, 1.1]]); T1 = 2856.0
CM2 = np.array([[1.0, -0.2, -0.1], [-0.3, 1.2, 0.1], [0.05, -0.1, 0.9]]); T2 = 6504.0
def at(t):
    if t <= T1: w = 1.0
    elif t >= T2: w = 0.0
    else: w = min(max((1/t - 1/T2) / (1/T1 - 1/T2), 0.0), 1.0)
    return w * CM1 + (1 - w) * CM2
n = np.array([0.5, 1.0, 0.8]); x, y = 0.3457, 0.3585
for i in range(30):
    X = np.linalg.inv(at(cct(x, y))) @ n; s = X.sum(); cx, cy = X[0] / s, X[1] / s
    if abs(cx - x) + abs(cy - y) < 1e-7 or i == 29: x, y = cx, cy; break
    x, y = cx, cy
print(' '.join(repr(v) for v in list(B.flatten()) + [x, y]))
)PY";
  testing::TempDir dir;
  const fs::path script = dir.path / "oracle.py";
  std::ofstream(script) << kScript;
  const auto r = testing::run_tool({"/usr/bin/python3", script.string()});
  if (r.status != 0) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  std::istringstream in(r.out);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  // Nine numbers are the Bradford matrix in row order; the last two are x and y.
  ASSERT_EQ(v.size(), 11u) << r.out;
  const color::Mat3 b = color::bradford(color::white_from_xy(0.3127, 0.3290), {0.9642, 1.0, 0.8249});
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(b[i], v[i], 1e-9);
  color::ColorInfo info;
  info.calibrations = {{std::nullopt, 2856, {1.2, -0.3, -0.1, -0.4, 1.3, 0.1, 0.0, -0.2, 1.1}, color::kIdentity},
                       {std::nullopt, 6504, {1.0, -0.2, -0.1, -0.3, 1.2, 0.1, 0.05, -0.1, 0.9}, color::kIdentity}};
  const auto xy = info.neutral_to_xy({0.5, 1.0, 0.8});
  // The tolerance is tighter than the 1e-7 at which the script stops, so a C++ loop with another
  // start or stopping rule could miss it.
  EXPECT_NEAR(xy[0], v[9], 1e-9);
  EXPECT_NEAR(xy[1], v[10], 1e-9);
}

// Puts a w x h mosaic into a plane with a margin of 6 samples, the layout the demosaicers read.
// Borders are filled last because they are taken from the finished rows.
dm::Padded padded_of(std::size_t w, std::size_t h, const std::vector<float>& mosaic) {
  dm::Padded p = dm::Padded::create(w, h);
  // The row pointer starts at the left margin, so picture column 0 goes to index 6.
  p.fill_rows(4, [&](std::size_t y, float* row) { std::copy_n(mosaic.begin() + std::ptrdiff_t(y * w), w, row + 6); });
  p.fill_borders();
  return p;
}

// Bilinear and "mhc" equal numpy transcriptions of their kernels exactly on integer planes
// (values scaled by 1/1024 so every sum is exact in floats).
TEST(RawDemosaic, BilinearAndMhcEqualNumpyKernels) {
  // The script prints all bilinear pixels first and then all mhc pixels, three channels each.
  // Margins are mirrored without repeating the edge sample, so column -1 reads column 1. The mhc
  // taps are in eighths: g fills green, h and v a colour whose neighbours lie in the same row or
  // column, and x the opposite colour at a red or blue site. Interpolated mhc values are clamped
  // to 0..1.
  constexpr const char* kScript = R"PY(
import sys, numpy as np
w, h = int(sys.argv[1]), int(sys.argv[2])
m = np.array([float(v) for v in sys.argv[3].split(',')]).reshape(h, w)
def refl(i, n):
    r = abs(i)
    if r >= n: r = 2 * n - 2 - r
    return min(max(r, 0), n - 1)
P = np.array([[m[refl(y, h), refl(x, w)] for x in range(-6, w + 6)] for y in range(-6, h + 6)])
ph = [0, 1, 1, 2]  # RGGB
def at(x, y, dx, dy): return P[y + 6 + dy, x + 6 + dx]
out = []
K = {'g': [(0,0,4),(1,0,2),(-1,0,2),(0,1,2),(0,-1,2),(2,0,-1),(-2,0,-1),(0,2,-1),(0,-2,-1)],
     'h': [(0,0,5),(1,0,4),(-1,0,4),(1,1,-1),(-1,1,-1),(1,-1,-1),(-1,-1,-1),(2,0,-1),(-2,0,-1),(0,2,.5),(0,-2,.5)],
     'v': [(0,0,5),(0,1,4),(0,-1,4),(1,1,-1),(-1,1,-1),(1,-1,-1),(-1,-1,-1),(0,2,-1),(0,-2,-1),(2,0,.5),(-2,0,.5)],
     'x': [(0,0,6),(1,1,2),(-1,1,2),(1,-1,2),(-1,-1,2),(2,0,-1.5),(-2,0,-1.5),(0,2,-1.5),(0,-2,-1.5)]}
for method in ('bilinear', 'mhc'):
    for y in range(h):
        for x in range(w):
            c = ph[2 * (y % 2) + x % 2]; lr = ph[2 * (y % 2) + (x + 1) % 2]
            o = [0.0, 0.0, 0.0]
            if method == 'bilinear':
                if c == 1:
                    o[1] = at(x, y, 0, 0); o[lr] = (at(x,y,-1,0) + at(x,y,1,0)) / 2; o[2 - lr] = (at(x,y,0,-1) + at(x,y,0,1)) / 2
                else:
                    o[c] = at(x,y,0,0); o[1] = (at(x,y,-1,0)+at(x,y,1,0)+at(x,y,0,-1)+at(x,y,0,1)) / 4
                    o[2 - c] = (at(x,y,-1,-1)+at(x,y,1,-1)+at(x,y,-1,1)+at(x,y,1,1)) / 4
            else:
                for ch in range(3):
                    if ch == c: o[ch] = at(x, y, 0, 0); continue
                    k = K['g'] if ch == 1 else (K['h'] if ch == lr else K['v']) if c == 1 else K['x']
                    o[ch] = min(max(sum(wt / 8 * at(x, y, dx, dy) for dx, dy, wt in k), 0.0), 1.0)
            out += o
print(' '.join(repr(v) for v in out))
)PY";
  testing::TempDir dir;
  const fs::path script = dir.path / "kernels.py";
  std::ofstream(script) << kScript;
  // Odd sides end the picture in the middle of a Bayer period, so the four edges meet different
  // site colours.
  const std::size_t w = 9, h = 7;
  std::vector<float> mosaic(w * h);
  std::string arg;
  for (std::size_t i = 0; i < mosaic.size(); ++i) {
    // 37 and 1024 share no factor, so the 63 samples are all different and a tap on the wrong site
    // changes the result.
    mosaic[i] = float((i * 37) % 1024) / 1024.0f;
    arg += (i ? "," : "") + std::to_string((i * 37) % 1024) + "/1024";
  }
  // Rewrites each quotient in place as a decimal. For 37/1024, start is the character after the
  // previous comma and i is at the slash, so i + 5 - start = 7 characters are replaced by
  // 0.0361328125.
  for (std::size_t i = 0; i < arg.size(); ++i)
    if (arg[i] == '/') {  // numpy reads plain numbers: write the quotient exactly
      const std::size_t start = arg.rfind(',', i) == std::string::npos ? 0 : arg.rfind(',', i) + 1;
      const double v = std::stod(arg.substr(start, i - start)) / 1024.0;
      char buf[32];
      // Seventeen significant digits are enough for a double to survive the trip through text
      // unchanged.
      std::snprintf(buf, sizeof buf, "%.17g", v);
      arg.replace(start, i + 5 - start, buf);
      // The replacement may be longer or shorter than the old text. Setting i to its last
      // character makes the loop go on at the following comma.
      i = start + std::strlen(buf) - 1;
    }
  const auto r = testing::run_tool({"/usr/bin/python3", script.string(), std::to_string(w), std::to_string(h), arg});
  if (r.status != 0) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  std::istringstream in(r.out);
  std::vector<double> want;
  for (double d; in >> d;) want.push_back(d);
  ASSERT_EQ(want.size(), 2 * w * h * 3);
  const dm::Padded p = padded_of(w, h, mosaic);
  const auto bil = dm::demosaic(p, {0, 1, 1, 2}, dm::DemosaicMethod::Bilinear, color::kIdentity);
  const auto mhc = dm::demosaic(p, {0, 1, 1, 2}, dm::DemosaicMethod::Mhc, color::kIdentity);
  for (std::size_t i = 0; i < w * h * 3; ++i) {
    EXPECT_EQ(bil[i], float(want[i])) << i;
    // The mhc results follow the w * h * 3 = 189 bilinear values.
    EXPECT_EQ(mhc[i], float(want[w * h * 3 + i])) << i;
  }
}

TEST(RawDemosaic, FlatFieldsAhdAndEdges) {
  const std::size_t w = 12, h = 10;
  // In a flat field the taps of a kernel that sums to one must give the same value back, at the
  // borders too. A wrong weight or an unfilled margin would show as a value other than 0.5.
  const dm::Padded flat = padded_of(w, h, std::vector<float>(w * h, 0.5f));
  for (auto m : {dm::DemosaicMethod::Bilinear, dm::DemosaicMethod::Mhc, dm::DemosaicMethod::Ahd})
    for (float v : dm::demosaic(flat, {0, 1, 1, 2}, m, color::srgb_to_xyz_d50())) EXPECT_FLOAT_EQ(v, 0.5f);
  {  // a red pixel whose four neighbours are 0.2, 0.4, 0.6, 0.8 gets green 0.5 under bilinear
    std::vector<float> m(w * h, 0.0f);
    // Row 2, column 2 is a red site in RGGB, and these are its left, right, upper and lower
    // neighbours. Their mean is 2.0 / 4 = 0.5.
    m[2 * w + 1] = 0.2f, m[2 * w + 3] = 0.4f, m[1 * w + 2] = 0.6f, m[3 * w + 2] = 0.8f;
    const auto out = dm::demosaic(padded_of(w, h, m), {0, 1, 1, 2}, dm::DemosaicMethod::Bilinear, color::kIdentity);
    EXPECT_FLOAT_EQ(out[3 * (2 * w + 2) + 1], 0.5f);
  }
  {  // one bright sample: "mhc" stays in 0..1; a 1-pixel-wide image reads only its margins
    std::vector<float> m(w * h, 0.0f);
    // The mhc kernels have negative taps, so a lone bright sample pulls sites two steps away below
    // zero. Without the clamp those would leave the range.
    m[5 * w + 5] = 1.0f;
    for (float v : dm::demosaic(padded_of(w, h, m), {0, 1, 1, 2}, dm::DemosaicMethod::Mhc, color::kIdentity))
      EXPECT_TRUE(v >= 0 && v <= 1);
    // Five pixels of three channels give 15 floats. AHD has to accept a frame narrower than its
    // tiled route can take.
    EXPECT_EQ(dm::demosaic(padded_of(1, 5, std::vector<float>(5, 0.25f)), {0, 1, 1, 2}, dm::DemosaicMethod::Ahd,
                           color::kIdentity).size(), 15u);
    dm::Padded shortp = dm::Padded::create(4, 4);
    // A plane of 4 x 4 with a margin of 6 needs 16 x 16 samples. With just 10 the demosaicer
    // returns 4 * 4 * 3 zeros and does not read past the end.
    shortp.data.resize(10);
    EXPECT_EQ(dm::demosaic(shortp, {0, 1, 1, 2}, dm::DemosaicMethod::Mhc, color::kIdentity), std::vector<float>(48, 0.0f));
  }
}

// "ahd" reconstructs a synthetic full-RGB picture better than bilinear (PSNR).
TEST(RawDemosaic, AhdBeatsBilinearOnASyntheticMosaic) {
  const std::size_t w = 64, h = 48;
  std::vector<float> truth(w * h * 3), mosaic(w * h);
  const std::uint8_t ph[4] = {0, 1, 1, 2};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) truth[3 * (y * w + x) + c] = float(std::clamp(test_channel(x, y, c), 0.0, 1.0));
      // The mosaic keeps one of the three true channels per site, chosen by the same phase index
      // the demosaicer gets: 2 * (y % 2) + x % 2.
      mosaic[y * w + x] = truth[3 * (y * w + x) + ph[2 * (y % 2) + x % 2]];
    }
  const dm::Padded p = padded_of(w, h, mosaic);
  const auto psnr = [&](const std::vector<float>& out) {
    double se = 0;
    for (std::size_t i = 0; i < out.size(); ++i) se += (out[i] - truth[i]) * (out[i] - truth[i]);
    // The peak is 1, so the PSNR is 10 log10 of the reciprocal mean squared error; higher is
    // closer to the picture.
    return 10 * std::log10(1.0 / (se / double(out.size())));
  };
  const double bil = psnr(dm::demosaic(p, {0, 1, 1, 2}, dm::DemosaicMethod::Bilinear, color::kIdentity));
  // AHD compares its candidates in Lab and so needs a real camera matrix, where bilinear is given
  // the identity.
  const double ahd = psnr(dm::demosaic(p, {0, 1, 1, 2}, dm::DemosaicMethod::Ahd, color::srgb_to_xyz_d50()));
  EXPECT_GT(ahd, bil) << ahd << " vs " << bil;
}

// A mosaic with noise, sites at exactly 0, -0 and 1, a flat patch and sharp vertical, horizontal
// and diagonal edges, from a fixed seed.
std::vector<float> edgy_mosaic(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> m(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Noise is drawn for every site before the patterns overwrite it, so changing a pattern
      // leaves the noise elsewhere unchanged. Later assignments win, which lets the zeros land on
      // top of edges and flat patches.
      float v = u(rng);
      if (x % 11 < 4) v = x < w / 2 ? 0.9f : 0.05f;       // vertical edges
      if (y % 13 == 5) v = 1.0f;                          // a bright row
      if ((x + y) % 17 < 3) v = float((x * y) % 3) / 2;   // diagonal edges through 0, 0.5, 1
      if (x > w / 3 && x < w / 2 && y < h / 2) v = 0.25f;  // a flat patch
      if ((x * 7 + y * 3) % 29 == 0) v = 0.0f;
      if ((x * 5 + y) % 31 == 0) v = -0.0f;  // signed zeros tell operand orders apart
      m[y * w + x] = v;
    }
  return m;
}

// Compares bits and not values: 0 and -0 count as different here, while == would call them equal.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The routes of a lane width the processor runs, narrowest first; a route it lacks (AVX2 on
// an older processor) is named on the output and left out.
std::vector<raw::VectorRoute> lane_routes() {
  std::vector<raw::VectorRoute> out;
  for (raw::VectorRoute r : {raw::VectorRoute::Sse2, raw::VectorRoute::Avx2}) {
    // The temporary lasts for this condition and then restores the route in force. A request
    // beyond the processor comes back as a narrower route, so it differs from r. The message can
    // name AVX2 because SSE2 is expected to be present, as the nesting test below also requires.
    if (raw::ForcedRoute(r).route() == r) out.push_back(r);
    else std::printf("this processor has no AVX2: its route is not checked\n");
  }
  return out;
}

const char* route_name(raw::VectorRoute r) {
  return r == raw::VectorRoute::Avx2 ? "AVX2" : r == raw::VectorRoute::Sse2 ? "SSE2" : "portable";
}

// A forced route holds while it lives, never beyond what the processor runs, and the one
// before comes back after it.
TEST(RawDemosaic, ForcedRoutesNestAndNeverExceedTheProcessor) {
  const raw::VectorRoute widest = raw::widest_route();
  EXPECT_EQ(raw::vector_route(), widest);
  {
    // The inner request is not bounded by the outer one, since AVX2 inside Portable still reaches
    // the widest route. Scopes have to end in reverse order of their start for the restored values
    // to be right, which the nested blocks ensure.
    raw::ForcedRoute portable(raw::VectorRoute::Portable);
    EXPECT_EQ(raw::vector_route(), raw::VectorRoute::Portable);
    {
      raw::ForcedRoute avx2(raw::VectorRoute::Avx2);
      // Comparing with widest and not with Avx2 keeps this true on a processor without AVX2, where
      // the request is lowered.
      EXPECT_EQ(avx2.route(), widest);
      EXPECT_EQ(raw::vector_route(), widest);
    }
    EXPECT_EQ(raw::vector_route(), raw::VectorRoute::Portable);
  }
  EXPECT_EQ(raw::vector_route(), widest);
  EXPECT_EQ(raw::ForcedRoute(raw::VectorRoute::Sse2).route(), raw::VectorRoute::Sse2);
}

// The tiled AHD route gives the floats of the pixel-by-pixel one to the bit, four lanes at a
// time (SSE2) and eight (AVX2): the four Bayer layouts, widths and heights that are not
// multiples of a tile (128 columns), of a band (32 rows) or of 4 or 8 lanes, down to the
// narrowest frame it takes (16), and matrices whose XYZ values leave [0, 2) (the Lab
// function's formula rather than its table). Forced to the portable route, `demosaic` is
// that route.
TEST(RawDemosaic, TiledAhdEqualsThePixelByPixelRoute) {
  // Colours of the 2 x 2 cell in row order, with 0 red, 1 green and 2 blue: RGGB, BGGR, GRBG and
  // GBRG.
  const std::array<std::uint8_t, 4> phases[] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
  // The last matrix has large and negative terms. Its third row can reach 0.3 + 3.1 = 3.4 and its
  // first can fall to -1.2, both outside the range of the Lab table.
  const color::Mat3 matrices[] = {color::srgb_to_xyz_d50(), color::kIdentity,
                                  {2.5, -1.2, 0.9, -0.4, 1.8, 0.6, 0.3, -0.9, 3.1}};
  const std::pair<std::size_t, std::size_t> sizes[] = {{16, 1},   {17, 2},   {16, 33},  {23, 7},   {18, 9},  {22, 3},
                                                       {129, 37}, {134, 35}, {200, 64}, {300, 70}, {257, 5}};
  std::vector<raw::VectorRoute> routes = lane_routes();
  routes.push_back(raw::VectorRoute::Portable);
  unsigned seed = 1;
  for (const auto& [w, h] : sizes) {
    const dm::Padded p = padded_of(w, h, edgy_mosaic(w, h, seed++));
    for (const auto& ph : phases)
      for (const color::Mat3& m : matrices) {
        // The reference is computed once per layout and matrix, outside the forced routes, and
        // then shared by the comparisons below.
        const auto want = dm::ahd_portable(p, ph, m);
        for (raw::VectorRoute r : routes) {
          // This has to be a named object: it holds the route until the end of the loop body. An
          // unnamed temporary would be gone before demosaic runs.
          const raw::ForcedRoute forced(r);
          const auto got = dm::demosaic(p, ph, dm::DemosaicMethod::Ahd, m);
          // Stops at the first difference, because one wrong route would otherwise repeat the
          // failure over many combinations.
          ASSERT_TRUE(same_bits(got, want)) << route_name(r) << " " << w << "x" << h << " layout " << int(ph[0])
                                            << int(ph[1]) << int(ph[2]) << int(ph[3]) << " matrix " << m[0];
        }
      }
  }
}

// Band by band, every method hands over exactly the rows `demosaic` returns, each row once.
TEST(RawDemosaic, RowsBandByBandEqualTheWholeResult) {
  // Both heights need more than one band of 32 rows and end in a partial one: 45 = 32 + 13 and 70
  // = 32 + 32 + 6.
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{37, 45}, {300, 70}}) {
    const dm::Padded p = padded_of(w, h, edgy_mosaic(w, h, 7));
    for (auto m : {dm::DemosaicMethod::Bilinear, dm::DemosaicMethod::Mhc, dm::DemosaicMethod::Ahd}) {
      const auto whole = dm::demosaic(p, {1, 0, 2, 1}, m, color::srgb_to_xyz_d50());
      // Rows that never arrive keep -1 and break the bit comparison. The counters in seen catch
      // the other case, a row delivered twice with the same content, which the comparison alone
      // would miss.
      std::vector<float> joined(whole.size(), -1.0f);
      std::vector<int> seen(h, 0);
      std::mutex lock;
      ASSERT_TRUE(dm::demosaic_rows(p, {1, 0, 2, 1}, m, color::srgb_to_xyz_d50(),
                                    [&](std::size_t y0, std::size_t y1, const float* rgb) {
                                      // Bands may be handed over from several threads and in any
                                      // order, so the shared vectors are guarded and a band is
                                      // placed by its y0.
                                      std::lock_guard g(lock);
                                      for (std::size_t y = y0; y < y1; ++y) ++seen[y];
                                      // rgb points to the first row of the band and not of the
                                      // picture, so just the destination is offset by y0.
                                      std::copy_n(rgb, 3 * (y1 - y0) * w, joined.begin() + std::ptrdiff_t(3 * y0 * w));
                                    }));
      EXPECT_TRUE(same_bits(joined, whole)) << dm::method_name(m);
      EXPECT_EQ(seen, std::vector<int>(h, 1));
    }
  }
  dm::Padded shortp = dm::Padded::create(4, 4);
  shortp.data.resize(10);
  // An unusable plane is reported by the return value, and the callback must not run. demosaic
  // turns the same case into zeros.
  EXPECT_FALSE(dm::demosaic_rows(shortp, {0, 1, 1, 2}, dm::DemosaicMethod::Ahd, color::kIdentity,
                                 [](std::size_t, std::size_t, const float*) { FAIL() << "no rows of an unusable plane"; }));
}

// A flat RGGB sensor with 12-bit white, whose active area and crop cover the whole plane. It has
// no calibration and no white balance, so tests add what they need.
raw::sensor::Sensor frame(std::size_t w, std::size_t h, std::uint16_t value) {
  raw::sensor::Sensor s;
  s.width = w, s.height = h;
  s.data.assign(w * h, value);
  s.cfa = raw::sensor::Cfa::bayer("RGGB");
  s.active_area = s.crop = {0, 0, w, h};
  s.white_level = {4095, 4095, 4095};
  return s;
}

TEST(RawWhiteBalance, SourcesGreyWorldAndCustom) {
  std::vector<std::string> w;
  dv::DevelopOptions o;
  auto s = frame(16, 12, 2000);
  EXPECT_EQ(dv::grey_world(s), (color::Vec3{1, 1, 1}));
  s.as_shot_neutral = color::Vec3{1.0, 2.0, 1.6};
  // A neutral is scaled so that green is 1: (1.0, 2.0, 1.6) divided by 2 gives (0.5, 1.0, 0.8).
  EXPECT_EQ(*dv::resolve_neutral(s, o, w), (color::Vec3{0.5, 1.0, 0.8}));
  EXPECT_TRUE(w.empty());
  // A red component of 0.00005 is too small to be used. The warning shows that this case goes to
  // the grey-world estimate even though camera_wb is set; once the neutral is absent altogether,
  // camera_wb is used.
  s.as_shot_neutral = color::Vec3{0.00005, 1, 1};
  s.camera_wb = color::Vec3{2, 1, 1.5};
  dv::resolve_neutral(s, o, w);
  EXPECT_EQ(w, std::vector<std::string>{"no as-shot white balance in the file; estimated automatically (grey world)"});
  s.as_shot_neutral.reset();
  const auto n = *dv::resolve_neutral(s, o, w);
  // Camera multipliers are gains, and a neutral is their reciprocal: 2 gives 0.5 and 1.5 gives 2 /
  // 3.
  EXPECT_EQ(n[0], 0.5);
  EXPECT_NEAR(n[2], 2.0 / 3, 1e-15);
  // Custom multipliers must be positive. The zero in blue is refused with an error and does not
  // fall back to an estimate.
  o.white_balance = {dv::WhiteBalance::Kind::Custom, {1, 1, 0}};
  EXPECT_EQ(dv::resolve_neutral(s, o, w).error(), RawError::malformed("white-balance multipliers must be positive"));
  // A black frame gives (1, 1, 1); samples at exactly 0.002 of the range are not counted.
  EXPECT_EQ(dv::grey_world(frame(8, 8, 0)), (color::Vec3{1, 1, 1}));
  // A frame whose red sites read half the green ones and blue 0.8 of them.
  auto t = frame(16, 12, 0);
  for (std::size_t y = 0; y < 12; ++y)
    for (std::size_t x = 0; x < 16; ++x) {
      const std::uint8_t c = t.cfa->at(x, y);
      // With green at 2000, red at 1000 and blue at 1600 are 0.5 and 0.8 of it, the neutral
      // expected below. The colour comes from the CFA itself, so the frame follows its pattern.
      t.data[y * 16 + x] = std::uint16_t(c == 0 ? 1000 : c == 1 ? 2000 : 1600);
    }
  const auto g = dv::grey_world(t);
  EXPECT_NEAR(g[0], 0.5, 1e-6);
  EXPECT_NEAR(g[2], 0.8, 1e-6);
}

TEST(RawDevelop, RefusalsOrientationAndMultipliers) {
  dv::DevelopOptions o;
  auto s = frame(8, 6, 1000);
  // An empty crop gives the same error as one that lies outside the plane.
  s.crop.w = 0;
  EXPECT_EQ(dv::develop_sensor(s, o).error(), RawError::malformed("crop lies outside the sensor data"));
  s = frame(8, 6, 1000);
  s.samples_per_pixel = 2;
  // The data is enlarged to 8 * 6 * 2 = 96 samples, so the plane is complete and the refusal is
  // due to the number of samples per pixel.
  s.data.resize(96);
  EXPECT_EQ(dv::develop_sensor(s, o).error(), RawError::unsupported("2 samples per pixel"));
  s = frame(8, 6, 1000);
  s.format = raw::kCr2;
  s.camera_wb = color::Vec3{2.0, 1.0, 1.6};
  const auto d = *dv::develop_sensor(s, o);
  EXPECT_EQ(d.warnings, std::vector<std::string>{"no colour calibration for this camera; camera colours are treated as sRGB primaries"});
  // The multipliers come back as given because they are kept relative to green. Blue is checked
  // with a tolerance, as it passes through a reciprocal.
  EXPECT_EQ(d.wb_multipliers[0], 2.0);
  EXPECT_EQ(d.wb_multipliers[1], 1.0);
  EXPECT_NEAR(d.wb_multipliers[2], 1.6, 1e-6);
  EXPECT_EQ(d.cfa_pattern, "RGGB");
  s.format = raw::kDng;
  s.crop = {1, 0, 6, 6};
  // The same uncalibrated frame gives no warning as a DNG. For that format the decoder itself
  // already warns about a missing colour matrix.
  EXPECT_TRUE(dv::develop_sensor(s, o)->warnings.empty());
  // The crop starts one column further right, so the pattern seen from its corner begins with
  // green: RGGB becomes GRBG.
  EXPECT_EQ(dv::develop_sensor(s, o)->cfa_pattern, "GRBG");
  // Orientation 6 of a 4 x 2 picture: 2 x 4, first row source (0, 1) then (0, 0).
  std::vector<std::uint16_t> px;
  for (std::uint16_t i = 0; i < 8; ++i) px.insert(px.end(), {i, i, i});
  std::uint32_t w = 4, h = 2;
  // w and h are changed in place to the turned size. The pixel values are the source indices, so
  // the 4 at the start is row 1, column 0 and the 0 after it is row 0, column 0.
  const auto turned = dv::orient(px, w, h, 6);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(turned[0], 4);
  EXPECT_EQ(turned[3], 0);
  std::uint32_t w1 = 4, h1 = 2;
  // An orientation outside 1 to 8 returns the pixels unchanged.
  EXPECT_EQ(dv::orient(px, w1, h1, 9), px);
  const auto lut = dv::GammaLut::with_curve({});
  EXPECT_EQ(lut.table[0], 0.0f);
  // Entry 4096 stands for an input of 1. The entry after it repeats the top value, so a lookup
  // that reads the next entry at an input of exactly 1 stays at full scale.
  EXPECT_EQ(lut.table[4096], 65535.0f);
  EXPECT_EQ(lut.table[4097], 65535.0f);
  // A usable look replaces the calibration and says so.
  o.look = raw::look::CameraLook{std::nullopt, color::srgb_to_xyz_d50(), 2.345, 7.89};
  EXPECT_EQ(dv::develop_sensor(s, o)->warnings,
            std::vector<std::string>{"colour fitted to the camera's embedded JPEG (mean ΔE 2.3 against it; 7.9 with the neutral fallback)"});
  // An entry of 64 makes the look unusable. Development still succeeds without it and leaves a
  // warning, so a bad look does not cost the picture.
  o.look->matrix[0] = 64;
  EXPECT_EQ(dv::develop_sensor(s, o)->warnings,
            std::vector<std::string>{"the supplied camera look is not usable (non-finite or singular); ignored"});
}

// Development reads each site's colour and black level once a period of columns; a frame
// with per-column black deltas (here all zero, so the same levels) takes the per-site
// reading instead, and both develop to the same codes: black patterns of 2 x 2 and 1 x 3
// cells with fractional levels, per-row deltas, a linearisation table, an active area and a
// crop at odd offsets, every demosaic method.
TEST(RawDevelop, BlackLevelPeriodsEqualThePerSiteReading) {
  // Odd sides are not whole periods of the 2-column or 3-column black patterns, so the last period
  // of a row is cut short.
  const std::size_t W = 61, H = 29;
  std::mt19937 rng(3);
  auto s = frame(W, H, 0);
  for (auto& v : s.data) v = std::uint16_t(rng() % 4096);
  s.as_shot_neutral = color::Vec3{0.55, 1.0, 0.7};
  struct Case {
    // The pattern in row order, rows * cols values long.
    std::vector<float> black;
    std::size_t rows, cols;
    bool delta_v, linear;
    raw::sensor::Rect area, crop;
  };
  const Case cases[] = {
      {{64.0f}, 1, 1, false, false, {0, 0, W, H}, {0, 0, W, H}},
      {{60.25f, 64.5f, 63.75f, 58.0f}, 2, 2, false, false, {3, 1, 55, 27}, {4, 2, 51, 23}},
      {{50.0f, 70.5f, 90.25f}, 1, 3, true, false, {1, 2, 58, 26}, {2, 3, 53, 21}},
      {{100.0f, 101.5f, 99.0f, 98.5f}, 2, 2, true, true, {0, 1, 60, 28}, {1, 1, 57, 25}},
  };
  for (const Case& c : cases) {
    auto a = s;
    a.black.values = c.black, a.black.rows = c.rows, a.black.cols = c.cols;
    if (c.delta_v)
      for (std::size_t y = 0; y < c.area.h; ++y) a.black.delta_v.push_back(float(y % 5) * 0.5f);
    if (c.linear) {
      a.linearization.emplace(4096);
      // A quadratic table over the 12-bit range, from 0 to 4094. Being nonlinear, it shows whether
      // black is subtracted before or after the lookup.
      for (std::size_t i = 0; i < 4096; ++i) (*a.linearization)[i] = std::uint16_t(i * i / 4096);
    }
    a.active_area = c.area, a.crop = c.crop;
    // The pattern origin has to follow the active area, as the decoder sets it. Otherwise odd
    // offsets would swap the colours.
    a.cfa->x0 = c.area.x, a.cfa->y0 = c.area.y;
    auto b = a;
    // b is copied after all other settings are in place, so the zero column deltas are the one
    // difference. They leave the levels as they are but force the per-site reading.
    b.black.delta_h.assign(c.area.w, 0.0f);
    for (auto m : {dm::DemosaicMethod::Bilinear, dm::DemosaicMethod::Mhc, dm::DemosaicMethod::Ahd}) {
      dv::DevelopOptions o;
      o.demosaic = m;
      const auto da = dv::develop_sensor(a, o), db = dv::develop_sensor(b, o);
      // Both results are dereferenced next, so a refusal of either has to stop here.
      ASSERT_TRUE(da && db);
      EXPECT_EQ(da->pixels, db->pixels) << c.black[0] << " " << dm::method_name(m);
    }
  }
}

// The encoding four and eight pixels at a time (SSE2, AVX2) equals the pixel-by-pixel one on
// every kind of value (negative, above 1, signed zeros, NaN, infinities, the ends of the
// table) with both tables and a matrix with negative terms and an exposure gain, over counts
// that leave a tail of each width or are shorter than one run.
TEST(RawDevelop, EncodingSeveralPixelsAtATimeEqualsOneAtATime) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.25f, 1.25f);
  const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, NAN, INFINITY, -INFINITY, 1e-30f, 0.99999994f, 1.0f / 4096, 0.5f};
  std::vector<float> rgb(3 * 40003);
  // Every seventh value is a special one. Since 7 is not a multiple of 3, the special values move
  // through red, green and blue, and different ones meet in different lanes.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = i % 7 == 3 ? special[(i / 7) % std::size(special)] : u(rng);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float mixed[9] = {1.9f, -0.6f, 0.1f, -0.3f, 2.2f, -0.2f, 0.05f, -0.4f, 3.0f};
  const std::pair<float, float> curve[] = {{0.1f, 0.2f}, {0.5f, 0.7f}, {0.9f, 0.95f}};
  const dv::GammaLut luts[] = {dv::GammaLut::with_curve({}), dv::GammaLut::with_curve(curve), dv::GammaLut::with_tone(std::nullopt)};
  const std::vector<raw::VectorRoute> routes = lane_routes();
  for (const float* m : {identity, mixed})
    for (const auto& lut : luts)
      for (std::size_t n : {std::size_t(40003), std::size_t(40001), std::size_t(8), std::size_t(5), std::size_t(4), std::size_t(3)}) {
        // The two outputs start with different fill values, 7 here and 9 below. A pixel that one
        // or both routes fail to write therefore shows up as a difference.
        std::vector<std::uint16_t> want(3 * n, 7);
        // The one-pixel routine sets the expected codes. 40003 pixels leave a tail of 3 for four
        // and for eight lanes, 40001 a tail of 1, and 3 pixels are fewer than one run.
        dv::encode_prophoto_portable(m, lut, rgb.data(), want.data(), n);
        for (raw::VectorRoute r : routes) {
          const raw::ForcedRoute forced(r);
          std::vector<std::uint16_t> got(3 * n, 9);
          dv::encode_prophoto(m, lut, rgb.data(), got.data(), n);
          EXPECT_EQ(got, want) << route_name(r) << " " << n << " pixels, matrix " << m[0];
        }
      }
}

// The eight orientations equal ImageMagick's -auto-orient of the same picture.
TEST(RawDevelop, OrientationsEqualImageMagick) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir;
  // The sides differ, so an orientation that should swap them and does not is caught by the size
  // alone.
  const std::uint32_t W = 5, H = 3;
  std::vector<std::uint16_t> px(W * H * 3);
  // The largest value is 44 * 997 = 43868, below the modulus, so the 45 samples are all different
  // and a misplaced pixel or channel cannot match by chance.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint16_t(i * 997 % 65536);
  for (std::uint16_t o = 1; o <= 8; ++o) {
    const fs::path in = dir.path / "in.ppm", out = dir.path / "out.ppm";
    {
      std::ofstream f(in, std::ios::binary);
      f << "P6\n" << W << " " << H << "\n65535\n";
      // Netpbm files store 16-bit samples with the high byte first.
      for (std::uint16_t v : px) f.put(char(v >> 8)), f.put(char(v & 0xFF));
    }
    const auto r = testing::run_tool({"/usr/bin/convert", in.string(), "-orient", std::to_string(o) == "1" ? "TopLeft" :
                                      std::vector<std::string>{"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                                               "LeftTop", "RightTop", "RightBottom", "LeftBottom"}[o],
                                      "-auto-orient", out.string()});
    ASSERT_EQ(r.status, 0);
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0, mx = 0;
    f >> magic >> w >> h >> mx;
    // Extraction stops before the single whitespace that ends the header. Left unread, it would
    // shift the samples by one byte.
    f.get();
    std::vector<std::uint16_t> theirs(w * h * 3);
    for (auto& v : theirs) {
      // The two reads are separate declarators and so run in order. Written as one expression, the
      // calls could be evaluated in either order and swap the bytes.
      const int a = f.get(), b = f.get();
      v = std::uint16_t(a << 8 | b);
    }
    // orient overwrites the sizes, so they are set anew for each orientation.
    std::uint32_t ow = W, oh = H;
    const auto ours = dv::orient(px, ow, oh, o);
    EXPECT_EQ(ow, w) << o;
    EXPECT_EQ(oh, h) << o;
    EXPECT_EQ(ours, theirs) << o;
  }
}

TEST(RawPreview, JpegSizesAndCandidates) {
  Bytes j{0xFF, 0xD8, 0xFF, 0xE1};
  j.push_back(0x75), j.push_back(0x30);  // 30000
  // The segment length 30000 counts its own two bytes, so 29998 more follow. The scan has to jump
  // by that length to reach the frame header far behind it.
  j.resize(j.size() + 30000 - 2, 0);
  for (std::uint8_t b : {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x17, 0x70, 0x0F, 0xA0}) j.push_back(b);  // 6000 high, 4000 wide
  j.resize(j.size() + 16, 0);
  // A JPEG frame header stores the height before the width; the function returns the width first:
  // 0x0FA0 = 4000 and 0x1770 = 6000.
  EXPECT_EQ(raw::preview::dct_jpeg_size(j), (std::pair<std::uint32_t, std::uint32_t>{4000, 6000}));
  // Marker C3 is a lossless frame, which in raw files holds sensor data and is no DCT preview, so
  // it gives no size. In the next case the scan data starts without a frame header.
  EXPECT_FALSE(raw::preview::dct_jpeg_size(Bytes{0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 1, 0, 1, 1}).has_value());
  EXPECT_FALSE(raw::preview::dct_jpeg_size(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 8}).has_value());
  // A length of 1 cannot be right, since the field itself takes two bytes. The scan gives up
  // instead of stepping by it.
  EXPECT_FALSE(raw::preview::dct_jpeg_size(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0, 0}).has_value());
  // C2 is a progressive frame, which counts as DCT like the baseline one: height 0x10 = 16 and
  // width 0x20 = 32.
  Bytes prog{0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 3};
  EXPECT_EQ(raw::preview::dct_jpeg_size(prog), (std::pair<std::uint32_t, std::uint32_t>{32, 16}));
  // The same bytes named by a thumbnail pair and by a JPEG strip are listed once.
  TiffWriter w;
  const std::uint32_t at = w.blob(prog);
  IfdSpec ifd;
  // Tags 513 and 514 and the strip tags point at the same offset, while tag 46 carries its own
  // copy of the bytes elsewhere in the file.
  ifd.fields = {u32(513, {double(at)}), u32(514, {double(prog.size())}), u16(259, {6}), u32(273, {double(at)}),
                u32(279, {double(prog.size())}), bytes_field(46, 7, prog)};
  const Bytes file = w.finish(ifd);
  const auto list = raw::preview::embedded_previews(file);
  // Two entries remain: the shared location once, and the copy in tag 46. Duplicates are thus
  // found by where they lie and not by comparing content.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].width, 32u);
  // The JPEG offset and length of a RAF header are words at bytes 84 and 88, so 92 bytes are
  // needed. With 91 the list has to be empty without reading past the end.
  Bytes raf(91, 0);
  std::memcpy(raf.data(), "FUJIFILMCCD-RAW", 15);
  EXPECT_TRUE(raw::preview::embedded_previews(raf).empty());
}

// A developed DNG agrees with LibRaw's dcraw_emu (16-bit, ProPhoto, bilinear, the same
// white balance) within ΔE76 2 on flat patches.
TEST(RawDevelop, AgreesWithDcrawEmuOnFlatPatches) {
  if (!fs::exists("/usr/bin/dcraw_emu")) BREVANTO_TOOL_MISSING() << "libraw-bin is needed";
  testing::TempDir dir;
  // A 64 x 48 sensor of four flat patches, 32 x 24 each.
  DngSpec s;
  s.width = 64, s.height = 48, s.bits = 16, s.black = 0;
  // The flag is the byte order and has to agree with the one given to words below, or the samples
  // would be read with swapped bytes.
  TiffWriter tw(true);
  const double patch[4][3] = {{0.30, 0.20, 0.10}, {0.10, 0.30, 0.20}, {0.15, 0.15, 0.35}, {0.25, 0.25, 0.25}};
  std::vector<std::uint16_t> mosaic(64 * 48);
  for (std::size_t y = 0; y < 48; ++y)
    for (std::size_t x = 0; x < 64; ++x) {
      // Patches are numbered in row order, with 24 rows and 32 columns each: row 30, column 40
      // gives 1 * 2 + 1 = 3.
      const int p = int(y / 24) * 2 + int(x / 32);
      // Position 0 of the 2 x 2 cell is red, 3 is blue and the two others are green, as in the CFA
      // tag below.
      const int c = (y % 2) * 2 + (x % 2) == 0 ? 0 : (y % 2) * 2 + (x % 2) == 3 ? 2 : 1;
      mosaic[y * 64 + x] = std::uint16_t(std::lround(patch[p][c] * 65535));
    }
  const std::uint32_t at = tw.blob(words(mosaic, true));
  IfdSpec raw;
  raw.fields = {u32(254, {0}), u32(256, {64}), u32(257, {48}), u16(258, {16}), u16(259, {1}), u16(262, {32803}),
                u16(277, {1}), u16(33421, {2, 2}), bytes_field(33422, 1, {0, 1, 1, 2}), u32(273, {double(at)}),
                u32(278, {48}), u32(279, {64 * 48 * 2}), u32(50717, {65535})};
  IfdSpec i0;
  // The colour matrix turns XYZ into linear sRGB, and illuminant 21 is D65, so the camera's
  // colours are those of linear sRGB. The neutral of (1, 1, 1) asks for no white balance, which
  // matches the unit multipliers given to dcraw_emu.
  i0.fields = {bytes_field(50706, 1, {1, 4, 0, 0}), ascii(271, "Testmaker"), ascii(272, "Testmaker Model 1"),
               srat(50721, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434, -0.2040259, 1.0572252}),
               u16(50778, {21}), rat(50728, {1, 1, 1})};
  i0.subifds.push_back(raw);
  const Bytes file = tw.finish(i0);
  const fs::path path = dir.path / "p.dng";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const auto frame = raw::decode(file, {});
  ASSERT_TRUE(frame.has_value()) << frame.error().message();
  dv::DevelopOptions o;
  o.demosaic = dm::DemosaicMethod::Bilinear;
  const auto dev = dv::develop_sensor(*frame, o);
  ASSERT_TRUE(dev.has_value());
  // Here -o 4 selects ProPhoto, -q 0 bilinear demosaicing and -r the four multipliers. These have
  // to match the options above, or the ΔE would measure a difference in settings.
  const auto r = testing::run_tool({"/usr/bin/dcraw_emu", "-4", "-T", "-o", "4", "-q", "0", "-r", "1", "1", "1", "1",
                                    path.string()}, {.errors = testing::ToolErrors::WithOutput});
  ASSERT_EQ(r.status, 0) << r.out;
  // dcraw_emu appends .tiff to the whole name, giving p.dng.tiff, while dcraw replaces the
  // extension.
  std::ifstream in(path.string() + ".tiff", std::ios::binary);
  const Bytes tiff((std::istreambuf_iterator<char>(in)), {});
  const auto theirs = codecs::decode(tiff);
  ASSERT_TRUE(theirs.has_value());
  // The patch index below uses a stride of 64 for both pictures, so the width has to match.
  ASSERT_EQ(theirs->width, 64u);
  // Patch centres: ours are gamma 1.8, dcraw_emu's 16-bit ProPhoto output is linear (-4).
  // Lab of linear ProPhoto against its D50 white.
  const auto to_lab = [](double R, double G, double B) {
    const color::Mat3 m = color::rgb_to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585);
    const color::Vec3 xyz = color::mul(m, color::Vec3{R, G, B});
    // The white is the matrix applied to (1, 1, 1), so equal channels give a and b of zero apart
    // from rounding.
    const color::Vec3 wh = color::mul(m, color::Vec3{1, 1, 1});
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (t * 24389.0 / 27 + 16) / 116; };
    const double fx = f(xyz[0] / wh[0]), fy = f(xyz[1] / wh[1]), fz = f(xyz[2] / wh[2]);
    return std::array<double, 3>{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
  };
  std::vector<std::uint16_t> t16(theirs->data.size() / 2);
  std::memcpy(t16.data(), theirs->data.data(), theirs->data.size());
  for (int p = 0; p < 4; ++p) {
    // The centres are (16, 12), (48, 12), (16, 36) and (48, 36), at least 11 pixels from the
    // neighbouring patches and the border. Interpolation across an edge does not reach them.
    const std::size_t x = 16 + 32 * std::size_t(p % 2), y = 12 + 24 * std::size_t(p / 2);
    const std::size_t i = 3 * (y * 64 + x);
    // The power of 1.8 undoes the output gamma, so both colours enter to_lab as linear values.
    const auto ours = to_lab(std::pow(dev->pixels[i] / 65535.0, 1.8), std::pow(dev->pixels[i + 1] / 65535.0, 1.8),
                             std::pow(dev->pixels[i + 2] / 65535.0, 1.8));
    const auto ref = to_lab(t16[i] / 65535.0, t16[i + 1] / 65535.0, t16[i + 2] / 65535.0);
    const double de = std::hypot(ours[0] - ref[0], ours[1] - ref[1], ours[2] - ref[2]);
    EXPECT_LT(de, 2.0) << p << ": ours " << ours[0] << " " << ours[1] << " " << ours[2] << ", dcraw_emu " << ref[0] << " "
                       << ref[1] << " " << ref[2];
  }
}

TEST(RawLook, CurvesAndRobustWeights) {
  namespace lk = raw::look;
  const auto c = *lk::ToneCurve::create({{0, 0}, {0.25, 0.36}, {1, 1}});
  // Points are kept as square roots: (0.25, 0.36) becomes (0.5, 0.6). The curve is then evaluated
  // on that scale, so at(0.25) lies halfway to 0.5 and gives 0.3, and at(0.75) gives (0.6 + 1) / 2
  // = 0.8.
  EXPECT_EQ(c.points, (std::vector<std::pair<double, double>>{{0, 0}, {0.5, 0.6}, {1, 1}}));
  // Two points with the same input would make the curve jump, so create refuses them. It also
  // refuses a curve that does not start at 0.
  EXPECT_FALSE(lk::ToneCurve::create({{0, 0}, {0.5, 0.4}, {0.5, 0.6}, {1, 1}}).has_value());
  EXPECT_FALSE(lk::ToneCurve::create({{0.01, 0}, {1, 1}}).has_value());
  EXPECT_NEAR(c.at(0.25), 0.3, 1e-15);
  EXPECT_NEAR(c.at(0.75), 0.8, 1e-15);
  // Without a curve, rendering is the matrix followed by a clamp: 1.2 becomes 1 and -0.1 becomes
  // 0.
  EXPECT_EQ(lk::render(color::kIdentity, std::nullopt, {1.2, -0.1, 0.5}), (color::Vec3{1, 0, 0.5}));
  const auto lab = lk::Lab::create().lab({1, 1, 1});
  EXPECT_NEAR(lab[0], 100, 1e-9);
  EXPECT_NEAR(lab[1], 0, 1e-9);
  // No samples give an infinite error and not zero, so an empty comparison cannot pass for a
  // perfect fit.
  EXPECT_TRUE(std::isinf(lk::mean_delta_e(lk::Lab::create(), {}, color::kIdentity, std::nullopt)));
  std::vector<lk::Sample> s(4);
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0.5, 1, 1};
  // The other three samples fit exactly, so most residuals are zero and so is their median. The
  // weights must still be finite: 1 for the exact samples and 0 for this outlier, which is off by
  // 10.
  s[3].target = {10.5, 0.5, 0.5};
  const auto w = lk::update_robust(s, color::kIdentity, std::nullopt, std::vector<double>(4, 1));
  EXPECT_EQ(w, (std::vector<double>{1, 1, 1, 0}));
  EXPECT_FALSE((lk::CameraLook{std::nullopt, {64, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0}.is_usable()));
  EXPECT_TRUE(lk::CameraLook{}.is_usable());
}

// The weighted fits recover a known matrix and tone curve from synthetic pairs: camera
// values rendered through M = N . D (D with unit row sums, so camera white keeps its
// luminance) and the identity curve.
TEST(RawLook, RegressionRecoversAKnownMatrixAndCurve) {
  namespace lk = raw::look;
  const color::Mat3 P2X = color::rgb_to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585);
  // Takes linear sRGB to linear ProPhoto by way of XYZ. It is also passed to fit_matrix as the
  // neutral matrix.
  const color::Mat3 N = color::mul(*color::invert(P2X), color::srgb_to_xyz_d50());
  // Each row sums to 1, for example 1.2 - 0.15 - 0.05, so equal camera values stay equal.
  const color::Mat3 D{1.2, -0.15, -0.05, -0.1, 1.25, -0.15, 0.02, -0.22, 1.2};
  const color::Mat3 M = color::mul(N, D);
  std::mt19937 rng(7);
  // The upper bound keeps the rendered values below 1: the largest output of D is 1.25 * 0.7 -
  // 0.25 * 0.02 = 0.87. Targets clipped at the top would hide the matrix that made them.
  std::uniform_real_distribution<double> u(0.02, 0.7);
  std::vector<lk::Sample> samples;
  for (int i = 0; i < 3000; ++i) {
    const color::Vec3 cam{u(rng), u(rng), u(rng)};
    const color::Vec3 t = lk::render(M, std::nullopt, cam);
    const double Y = P2X[3] * t[0] + P2X[4] * t[1] + P2X[5] * t[2];
    // The fourth field is the slope of lightness against luminance, which turns an error in Y into
    // one in L*. The 0.008 keeps it finite in black: at Y = 0 it is 38.67 * 25 = 967.
    samples.push_back({cam, t, Y, (116.0 / 3) * std::pow(std::max(Y, 0.0) + 0.008, -2.0 / 3), 1});
  }
  const std::vector<double> ones(samples.size(), 1);
  // The curve is fitted with the true matrix given, so the identity is the right answer. The
  // matrix is then fitted with that curve, and errors in the first step would carry into the
  // second.
  const auto curve = lk::fit_curve(samples, ones, M);
  ASSERT_TRUE(curve.has_value());
  for (double v = 0.05; v < 1; v += 0.05) EXPECT_NEAR(curve->at(v), v, 1e-3) << v;
  const color::Mat3 fitted = lk::fit_matrix(samples, ones, curve, 0.01, N, 1.0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(fitted[i], M[i], 1e-3) << i;
}

// Hostile bytes through identify, decode and develop: a deterministic mutation of small
// DNGs never crashes and a 1 kB file never needs more than its limits allow.
TEST(RawFuzz, MutatedDngsNeverCrash) {
  // The seed is fixed, so a failing round can be repeated exactly.
  std::mt19937 rng(43);
  std::vector<Bytes> seeds;
  {
    DngSpec a;
    a.width = 16, a.height = 12;
    seeds.push_back(make_dng(a));
    // The same spec is changed step by step, so the third file keeps the 8 x 8 tiles and 12 bits
    // of the second and differs in its compression.
    a.compression = 7, a.tile = 8, a.bits = 12;
    seeds.push_back(make_dng(a));
    a.compression = 8;
    seeds.push_back(make_dng(a));
  }
  int decoded = 0;
  for (int round = 0; round < 600; ++round) {
    // Each round starts from an unchanged copy, so damage does not build up and at most 8 bytes
    // differ before the cut.
    Bytes b = seeds[std::size_t(round) % seeds.size()];
    const int flips = 1 + int(rng() % 8);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] = std::uint8_t(rng());
    // Every seventh round also cuts the file, possibly to nothing, which covers empty input.
    if (round % 7 == 0) b.resize(rng() % b.size());
    decoded += raw::fuzz_open(b);
  }
  // At least some mutated files must still open. If all were refused early, the rounds would not
  // exercise the later stages.
  EXPECT_GT(decoded, 0);
}

// A file of about 1 kB that claims a huge frame is refused by the limits before anything of
// that size is allocated: a 200000 x 150000 sensor, and a lossless JPEG tile whose frame
// claims 65535 x 65535 samples inside a 16 x 16 tile.
TEST(RawFuzz, SmallFilesClaimingHugeFramesStayWithinTheirLimits) {
  DngSpec s;
  s.width = 16, s.height = 16;
  // The tags claim 200000 x 150000 while the writer stores 16 x 16 samples. The product
  // 30000000000 exceeds 32 bits, so the exact number in the message also shows that it was not
  // truncated.
  s.raw_extra = {u32(256, {200000}), u32(257, {150000})};
  const Bytes big = make_dng(s);
  EXPECT_LT(big.size(), 2048u);
  // The default limit is 1073741824, which is 2 to the power of 30.
  EXPECT_EQ(raw::decode(big, {}).error(), RawError::limits("30000000000 pixels exceed 1073741824"));
  DngSpec t;
  t.width = 16, t.height = 16, t.tile = 16, t.compression = 7;
  Bytes lj = make_dng(t);
  for (std::size_t i = 8; i + 8 < lj.size(); ++i)
    if (lj[i] == 0xFF && lj[i + 1] == 0xC3) {
      // Overwrites the line count and the samples per line of the frame header, two bytes each,
      // with 65535. The tile tags still say 16 x 16.
      lj[i + 5] = lj[i + 6] = lj[i + 7] = lj[i + 8] = 0xFF;
      break;
    }
  EXPECT_LT(lj.size(), 2048u);
  // The limit on the frame is reported, not a mismatch with the tile, so the frame size is checked
  // against the limits first.
  EXPECT_EQ(raw::decode(lj, {}).error(), RawError::limits("lossless JPEG frame 65535x65535x1"));
}

}  // namespace
}  // namespace brevanto::raw_test
