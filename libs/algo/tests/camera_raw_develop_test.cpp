// The Riveza Voz plane filters, stages and pipeline, against numpy transcriptions of their
// formulas (camera_raw_oracle.py), brute-force references and the edge cases of their rules;
// and print trapping against scipy.ndimage.maximum_filter.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/camera_raw/develop.hpp"
#include "algo/camera_raw/filters.hpp"
#include "algo/camera_raw/stage_math.hpp"
#include "algo/trap/trap.hpp"
#include "base/json.hpp"
#include "base/testing/float_file.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto::camera_raw {
namespace {

namespace fs = std::filesystem;

// Tests ask this before they call oracle, since the reference formulas run in Python and need the
// named modules.
bool have(const char* modules) {
  return testing::python_has(modules);
}

// Nine significant digits are enough to identify a 32-bit float, so the Python side can recover
// the value the C++ side used: 0.6f is sent as 0.600000024. Fewer digits could break the
// comparisons that demand equal values.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Runs one reference formula in a separate Python process: the samples go out as a raw float file,
// the settings as text arguments, and the result comes back as a second file. A failed run is
// recorded as a test failure and yields an empty vector, so the caller's comparison fails too
// instead of stopping the program.
std::vector<float> oracle(const std::string& mode, const std::vector<float>& in, std::size_t w,
                          std::size_t h, const std::vector<std::string>& args) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  testing::write_floats(src, in);
  // The script's argument order is mode, input file, width, height, the mode's own settings, then
  // the output file last.
  std::vector<std::string> argv{mode, src.string(), std::to_string(w), std::to_string(h)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dst.string());
  const auto run = testing::python_oracle(BREVANTO_CAMERA_RAW_ORACLE, argv);
  if (run.status != 0) {
    // ADD_FAILURE is used because the fatal ASSERT macros return void and cannot stand in a
    // function that returns a value.
    ADD_FAILURE() << "oracle " << mode << " exited " << run.status << ": " << run.out;
    return {};
  }
  return testing::read_floats(dst);
}

// The same seed and range give the same plane on every call, so a failing case can be repeated.
std::vector<float> noise_plane(std::size_t n, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(lo, hi);
  std::vector<float> p(n);
  for (float& v : p) v = u(rng);
  return p;
}

// A picture with structure: a gradient, a bright disc, a dark bar and noise, in RGBA.
std::vector<Rgba> picture(std::size_t w, std::size_t h, unsigned seed = 7) {
  // A fixed seed makes repeated calls return the same picture, which the thread-count test needs.
  // Each pixel takes three draws in the order red, green, blue, so adding or moving a draw changes
  // all pixels after it.
  std::mt19937 rng(seed);
  testing::UniformFloat u(-0.05f, 0.05f);
  std::vector<Rgba> px(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float fx = float(x) / float(w), fy = float(y) / float(h);
      const float disc = std::hypot(fx - 0.6f, fy - 0.4f) < 0.2f ? 0.5f : 0.0f;
      const float bar = std::abs(fx - 0.25f) < 0.05f ? -0.3f : 0.0f;
      Rgba& p = px[y * w + x];
      // At the disc's centre red is 0.2 + 0.3 + 0.5 = 1.0 before noise, and inside the bar near x
      // = 0.25 it is about 0.025, so the clamp acts at both ends and the stages see samples at
      // exactly 0 and 1.
      p[0] = std::clamp(0.2f + 0.5f * fx + disc + bar + u(rng), 0.0f, 1.0f);
      p[1] = std::clamp(0.3f + 0.3f * fy + disc * 0.8f + bar + u(rng), 0.0f, 1.0f);
      p[2] = std::clamp(0.5f - 0.3f * fx + disc * 0.3f + bar + u(rng), 0.0f, 1.0f);
      // Alpha runs from 0.25 towards 0.75 across the width, so a stage that alters or mixes up
      // alpha shows in comparisons of the flattened picture.
      p[3] = 0.25f + 0.5f * fx;
    }
  return px;
}

// Interleaves the pixels as R, G, B, A, the layout in which whole pictures are sent to the oracle
// and compared.
std::vector<float> flat(const std::vector<Rgba>& px) {
  std::vector<float> v;
  for (const Rgba& p : px) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Unequal lengths are a failure, but the loop still covers only the shared part, so an empty
// result from a failed oracle run is not read out of bounds.
double max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
  return worst;
}

// ---- box_mean -------------------------------------------------------------------------------

TEST(CameraRawBoxMean, EqualsABruteForceWindowMean) {
  // The shapes include a window far larger than the image (radius 11 on 5x4), a single pixel, and
  // a row wider than 256, where the vertical pass works in more than one strip.
  for (const auto& [w, h, r] : std::vector<std::array<std::size_t, 3>>{
           {17, 9, 1}, {9, 17, 3}, {5, 4, 11}, {1, 1, 7}, {300, 3, 2}}) {
    const auto src = noise_plane(w * h, unsigned(w * 31 + h + r));
    const auto out = box_mean(src, w, h, r);
    ASSERT_EQ(out.size(), w * h);
    // Reads outside the image take the nearest edge sample. Coordinates are signed because x + dx
    // falls below 0 near the left edge, where an unsigned value would wrap round.
    const auto at = [&](std::int64_t x, std::int64_t y) {
      x = std::clamp<std::int64_t>(x, 0, std::int64_t(w) - 1);
      y = std::clamp<std::int64_t>(y, 0, std::int64_t(h) - 1);
      return double(src[std::size_t(y) * w + std::size_t(x)]);
    };
    const auto ri = std::int64_t(r);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        // Summing in double keeps the reference's own rounding small: radius 11 already adds 23 x
        // 23 = 529 samples.
        double s = 0;
        for (std::int64_t dy = -ri; dy <= ri; ++dy)
          for (std::int64_t dx = -ri; dx <= ri; ++dx)
            s += at(std::int64_t(x) + dx, std::int64_t(y) + dy);
        EXPECT_NEAR(out[y * w + x], s / double((2 * r + 1) * (2 * r + 1)), 2e-6)
            << w << "x" << h << " r" << r;
      }
  }
}

TEST(CameraRawBoxMean, IsBitEqualToTheFloat64RunningSumReference) {
  if (!have("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  // W = 300 cuts the vertical pass into strips of 256 and 44 columns.
  for (std::size_t r : {1u, 4u, 40u}) {
    const std::size_t w = 300, h = 23;
    const auto src = noise_plane(w * h, unsigned(r), -2.0f, 3.0f);
    // There is no tolerance here: the running sum has to add, subtract and round in the same order
    // as the reference, so a faster rearrangement of box_mean can fail this while passing the
    // brute-force test.
    EXPECT_EQ(box_mean(src, w, h, r), oracle("box", src, w, h, {std::to_string(r)})) << r;
  }
  // The second strip holds the 300 - 256 = 44 remaining columns over 2 rows, so its buffer is 88
  // values, not a full strip.
  EXPECT_EQ(box_mean_strip(std::vector<float>(300 * 2, 1.0f), 300, 2, 1, 3.0, 1).size(), 44u * 2);
}

TEST(CameraRawBoxMean, EdgeCases) {
  const std::vector<float> src{1, 2, 3, 4, 5, 6};
  // Radius 0 and a zero width both hand the input back unchanged, even when the buffer holds
  // samples that the dimensions do not describe.
  EXPECT_EQ(box_mean(src, 3, 2, 0), src);
  EXPECT_EQ(box_mean(src, 0, 2, 3), src);
  EXPECT_TRUE(box_mean({}, 0, 0, 2).empty());
  EXPECT_EQ(box_mean(std::vector<float>{0.7f}, 1, 1, 50), std::vector<float>{0.7f});
  for (float v : box_mean(std::vector<float>(7 * 5, 0.3f), 7, 5, 20)) EXPECT_NEAR(v, 0.3f, 1e-7f);
  std::vector<float> spot(5 * 5, 0.0f);
  // Each of the nine windows that contain the centre sees 9 once among nine cells, so the mean is
  // exactly 1.
  spot[2 * 5 + 2] = 9.0f;
  const auto m = box_mean(spot, 5, 5, 1);
  for (std::size_t y = 1; y <= 3; ++y)
    for (std::size_t x = 1; x <= 3; ++x) EXPECT_FLOAT_EQ(m[y * 5 + x], 1.0f);
  std::vector<float> corner(5 * 5, 0.0f);
  // At the corner, offsets -1 and 0 both land on index 0 in each direction, so 4 of the 9 cells
  // read the corner sample: 4 x 9 / 9 = 4. Zero padding would give 1 instead.
  corner[0] = 9.0f;
  EXPECT_FLOAT_EQ(box_mean(corner, 5, 5, 1)[0], 4.0f);
}

// ---- gauss, guided, guided_fast, edge mask ---------------------------------------------------

TEST(CameraRawGauss, BoxRadiiFollowTheThreeBoxRule) {
  // 0.29 and 0.3 lie on either side of the limit: below it all three radii are 0 and gauss returns
  // its input, and at it a single box of radius 1 is left, which is why the result there must
  // equal box_mean.
  EXPECT_EQ(gauss_radii(0.29f), (std::array<std::size_t, 3>{0, 0, 0}));
  EXPECT_EQ(gauss_radii(0.3f), (std::array<std::size_t, 3>{1, 0, 0}));
  // Box widths 3, 3 and 5 have variances 8/12, 8/12 and 24/12, in sum 3.33 against the 4 of a
  // Gaussian with sigma 2; odd widths cannot match it exactly.
  EXPECT_EQ(gauss_radii(2.0f), (std::array<std::size_t, 3>{1, 1, 2}));
  const auto src = noise_plane(40 * 30, 3);
  EXPECT_EQ(gauss(src, 40, 30, 0.29f), src);
  EXPECT_EQ(gauss(src, 40, 30, 0.3f), box_mean(src, 40, 30, 1));
  // The checks above need no Python, so they come before this guard and run on machines without
  // numpy as well.
  if (!have("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  for (float sigma : {0.6f, 2.0f, 5.5f})
    EXPECT_EQ(gauss(src, 40, 30, sigma), oracle("gauss", src, 40, 30, {num(sigma)}));
}

TEST(CameraRawGuided, EqualsTheNumpyTranscriptionOfHeEtAl) {
  if (!have("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  const std::size_t w = 64, h = 48;
  const auto I = noise_plane(w * h, 11), p = noise_plane(w * h, 12);
  // The oracle takes one input file, so the guide and the filtered plane are joined, guide first,
  // while w and h still describe a single plane.
  std::vector<float> both = I;
  both.insert(both.end(), p.begin(), p.end());
  for (const auto& [r, eps] :
       std::vector<std::pair<std::size_t, float>>{{2, 0.01f}, {5, 0.001f}, {12, 0.1f}}) {
    const auto ours = guided(I, p, w, h, r, eps);
    EXPECT_LT(max_diff(ours, oracle("guided", both, w, h, {std::to_string(r), num(eps)})), 1e-5)
        << r;
  }
  // 16 is the first radius at which the fast form may differ from the full filter, so it is
  // compared with a reference of its own, and 40 covers a radius well beyond that.
  for (std::size_t r : {16u, 40u}) {
    const auto ours = guided_fast(I, p, w, h, r, 0.02f);
    EXPECT_LT(max_diff(ours, oracle("guided_fast", both, w, h, {std::to_string(r), num(0.02f)})),
              1e-5)
        << r;
  }
  // Up to radius 15 the fast form is the filter itself.
  EXPECT_EQ(guided_fast(I, p, w, h, 15, 0.02f), guided(I, p, w, h, 15, 0.02f));
  // Here one vector is both guide and input, the self-guided use, which has to give the same
  // result as the full filter too.
  EXPECT_EQ(guided_fast(I, I, w, h, 1, 0.02f), guided(I, I, w, h, 1, 0.02f));
}

TEST(CameraRawGuided, EdgeCases) {
  for (float v : guided(std::vector<float>(20 * 10, 0.4f), std::vector<float>(20 * 10, 0.4f), 20,
                        10, 3, 0.01f))
    EXPECT_NEAR(v, 0.4f, 1e-6f);
  // A strong edge stays, a slightly noisy flat area goes to nearly its mean.
  const std::size_t w = 40, h = 10;
  std::vector<float> step(w * h);
  std::mt19937 rng(5);
  testing::UniformFloat u(-0.01f, 0.01f);
  // Noise of up to 0.01 either way has a variance near 0.00003, while a window across the step has
  // one near 0.3 x 0.3 = 0.09.
  for (std::size_t i = 0; i < w * h; ++i) step[i] = (i % w < w / 2 ? 0.2f : 0.8f) + u(rng);
  // The filter's slope is variance / (variance + eps). With eps 0.0001 it is about 0.25 in the
  // flat halves, which are smoothed, and about 0.999 at the step, which is kept.
  const auto q = guided(step, step, w, h, 4, 0.0001f);
  // Columns 19 and 20 of row 5 are the last dark and the first bright pixel. A plain box mean of
  // radius 4 would bring both close to 0.5.
  EXPECT_LT(q[5 * w + w / 2 - 1], 0.3f);
  EXPECT_GT(q[5 * w + w / 2], 0.7f);
  // Radius 64 on 100 x 10 works on a 13 x 2 grid with radius 8: finite everywhere.
  const auto big = noise_plane(100 * 10, 2);
  for (float v : guided_fast(big, big, 100, 10, 64, 0.02f)) EXPECT_TRUE(std::isfinite(v));
}

TEST(CameraRawEdgeMask, EqualsNumpyBitForBit) {
  if (!have("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  for (const auto& [w, h] :
       std::vector<std::pair<std::size_t, std::size_t>>{{33, 21}, {1, 9}, {9, 1}}) {
    // Samples within 0..0.2 keep the differences between neighbours in the same range as the
    // thresholds 0.04 and 0.08, so both sides of each threshold occur.
    const auto P = noise_plane(w * h, unsigned(w + h), 0.0f, 0.2f);
    for (float t : {0.0f, 0.04f, 0.08f})
      EXPECT_EQ(edge_mask(P, w, h, t), oracle("edge", P, w, h, {num(t)})) << w << "x" << h;
  }
  // One pixel wide: no horizontal gradient; flat is 0 at t = 0.
  EXPECT_EQ(edge_mask(std::vector<float>(4, 0.5f), 4, 1, 0.0f), std::vector<float>(4, 0.0f));
}

// ---- Stages ---------------------------------------------------------------------------------

TEST(CameraRawStages, EqualNumpyTranscriptions) {
  if (!have("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  const std::size_t w = 64, h = 64;
  const auto base = picture(w, h);
  // One row drives both implementations: args go to the oracle as text, and run applies the same
  // settings through the C++ stage. The two must be changed together. The lambdas capture nothing,
  // which is what lets them convert to a plain function pointer.
  struct Case {
    const char* mode;
    std::vector<std::string> args;
    void (*run)(std::vector<Rgba>&, std::size_t, std::size_t);
  };
  const Case cases[] = {
      {"wb",
       {"40", "-30", "0.7"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         CameraRaw s;
         s.temperature = 40, s.tint = -30, s.exposure = 0.7f;
         white_balance(p, w, h, s);
       }},
      {"tone",
       {"60", "-70", "80", "30", "-40", "50", "60", "1"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         CameraRaw s;
         s.contrast = 60, s.highlights = -70, s.shadows = 80, s.whites = 30, s.blacks = -40,
         s.texture = 50, s.clarity = 60;
         // The trailing 1.0f is the scale argument and matches the last "1" in args.
         tone(p, w, h, s, 1.0f);
       }},
      {"vignette",
       {"-80", "40", "-30", "60", "50", "highlightPriority"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         CameraRaw s;
         // The arguments are amount, midpoint, roundness, feather, highlights and style. The style
         // is not set here, so this row also depends on the default style giving the
         // highlightPriority result.
         s.vignette_amount = -80, s.vignette_midpoint = 40, s.vignette_roundness = -30,
         s.vignette_feather = 60, s.vignette_highlights = 50;
         vignette(p, w, h, s);
       }},
      {"vignette",
       {"70", "50", "40", "30", "0", "colorPriority"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         // Midpoint and highlights are left alone, so the 50 and 0 in args stand for the CameraRaw
         // defaults; changing a default breaks this row although the stage is unchanged.
         CameraRaw s;
         s.vignette_amount = 70, s.vignette_roundness = 40, s.vignette_feather = 30,
         s.vignette_style = "colorPriority";
         vignette(p, w, h, s);
       }},
      {"vignette",
       {"-100", "50", "0", "50", "0", "paintOverlay"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         CameraRaw s;
         s.vignette_amount = -100, s.vignette_style = "paintOverlay";
         vignette(p, w, h, s);
       }},
      {"dehaze",
       {"0.6"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) { dehaze(p, w, h, 0.6f); }},
      {"dehaze",
       {"-0.8"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) { dehaze(p, w, h, -0.8f); }},
      {"detail",
       {"60", "30", "70", "40", "120", "1.5", "40", "60", "1"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         CameraRaw s;
         s.noise_luminance = 60, s.noise_luminance_detail = 30, s.noise_color = 70,
         s.noise_color_detail = 40;
         s.sharpen_amount = 120, s.sharpen_radius = 1.5f, s.sharpen_detail = 40,
         s.sharpen_masking = 60;
         detail(p, w, h, s, 1.0f);
       }},
      {"detail",
       {"0", "50", "0", "50", "80", "2.5", "25", "0", "0.5"},
       [](std::vector<Rgba>& p, std::size_t w, std::size_t h) {
         CameraRaw s;
         // Only amount and radius are set. The other figures in args repeat the defaults, and the
         // scale of 0.5 checks that the stage follows the preview size as the reference does.
         s.sharpen_amount = 80, s.sharpen_radius = 2.5f;
         detail(p, w, h, s, 0.5f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.args.back());
    // Stages work in place, so each case starts from a fresh copy and base stays untouched as the
    // oracle's input.
    std::vector<Rgba> ours = base;
    c.run(ours, w, h);
    const auto ref = oracle(c.mode, flat(base), w, h, c.args);
    EXPECT_LT(max_diff(flat(ours), ref), 1e-5);
  }
}

// The colour stage against its numpy transcription, one settings record per sub-step and
// one with all of them, on the picture (which holds greys, skin hues and saturated colours).
TEST(CameraRawStages, TheColourStageEqualsItsNumpyTranscription) {
  if (!have("numpy")) BREVANTO_TOOL_MISSING() << "numpy is not installed";
  const std::size_t w = 64, h = 64;
  const auto base = picture(w, h);
  // Each text goes unchanged to the C++ parser and to the script, so there is no second list of
  // settings to keep in step. Hues of -40 and 400 lie outside 0..360 on purpose: both sides have
  // to treat them alike.
  const char* cases[] = {
      R"({"vibrance": 70, "saturation": -20})",
      R"({"curveShadows": 100, "curveLights": -60, "curveSplits": [20, 45, 80]})",
      R"({"pointCurve": [[0, 10], [70, 50], [180, 210], [255, 240]], "pointCurveRed": [[0, 0], [128, 160], [255, 255]]})",
      R"({"hslHue": [100, -50, 30, 0, 60, -80, 20, 40], "hslSat": [-100, 50, 0, 80, -30, 20, 0, 10], "hslLum": [30, 0, -60, 20, 0, 40, -20, 0]})",
      R"({"gradeShadows": {"hue": 220, "sat": 60, "lum": -30}, "gradeMidtones": {"hue": -40, "sat": 30}, "gradeHighlights": {"hue": 50, "sat": 80, "lum": 40}, "gradeGlobal": {"hue": 400, "sat": 10, "lum": 20}, "gradeBlending": 70, "gradeBalance": -30})",
      R"({"vibrance": 40, "curveDarks": 50, "pointCurveBlue": [[0, 20], [255, 230]], "hslSat": [0, 40, 0, 0, 0, 0, 0, 0], "gradeGlobal": {"hue": 30, "sat": 20, "lum": -10}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value());
    auto settings = CameraRaw::deserialize(*parsed);
    ASSERT_TRUE(settings.has_value()) << settings.error().message();
    std::vector<Rgba> ours = base;
    color(ours, w, h, *settings);
    // Without this, a key that neither side recognised would leave both pictures unchanged and the
    // comparison below would pass for nothing.
    EXPECT_GT(max_diff(flat(ours), flat(base)), 1e-3) << "the settings must change the picture";
    EXPECT_LT(max_diff(flat(ours), oracle("color", flat(base), w, h, {text})), 1e-5);
  }
}

TEST(CameraRawStages, EachIsTheIdentityAtItsDefaults) {
  const std::size_t w = 23, h = 17;
  const auto base = picture(w, h);
  const CameraRaw d;
  using Stage = void (*)(std::vector<Rgba>&, std::size_t, std::size_t, const CameraRaw&);
  // The wrappers give the stages one signature: detail and tone take a scale as well, passed as 1.
  // dehaze takes an amount instead of a settings record and is checked separately below.
  const Stage stages[] = {
      [](std::vector<Rgba>& p, std::size_t w, std::size_t h, const CameraRaw& s) {
        white_balance(p, w, h, s);
      },
      [](std::vector<Rgba>& p, std::size_t w, std::size_t h, const CameraRaw& s) {
        detail(p, w, h, s, 1);
      },
      [](std::vector<Rgba>& p, std::size_t w, std::size_t h, const CameraRaw& s) {
        vignette(p, w, h, s);
      },
      [](std::vector<Rgba>& p, std::size_t w, std::size_t h, const CameraRaw& s) {
        color(p, w, h, s);
      },
      [](std::vector<Rgba>& p, std::size_t w, std::size_t h, const CameraRaw& s) {
        tone(p, w, h, s, 1);
      },
  };
  for (const Stage st : stages) {
    std::vector<Rgba> p = base;
    st(p, w, h, d);
    // The limit allows for a last-digit rounding in a stage that still converts its values at
    // default settings, whereas dehaze at 0 has to return the very same values.
    EXPECT_LT(max_diff(flat(p), flat(base)), 2e-7);
  }
  std::vector<Rgba> p = base;
  dehaze(p, w, h, 0.0f);
  EXPECT_EQ(flat(p), flat(base));
}

TEST(CameraRawStages, DehazeVignetteAndSharpenEdgeCases) {
  // A uniform colour within 0.2..1 is its own haze colour: dehaze leaves it for any amount.
  for (float amount : {1.0f, 0.4f, -1.0f}) {
    std::vector<Rgba> px(40 * 30, Rgba{0.5f, 0.3f, 0.8f, 0.6f});
    dehaze(px, 40, 30, amount);
    for (const Rgba& p : px) {
      EXPECT_NEAR(p[0], 0.5f, 1e-6f);
      EXPECT_NEAR(p[1], 0.3f, 1e-6f);
      EXPECT_NEAR(p[2], 0.8f, 1e-6f);
      EXPECT_EQ(p[3], 0.6f);
    }
  }
  // A square with the default shape: the corners get the full amount (two stops down), the
  // centre pixel of an odd frame nothing; paint overlay turns the corners black or white.
  struct Case {
    const char* style;
    float amount, corner, centre;
  };
  // Two stops down is a quarter, so 0.5 becomes 0.125 in the corner. The row with the unknown
  // style name requires the same numbers as highlightPriority, so such a name falls back instead
  // of failing.
  const Case cases[] = {{"highlightPriority", -100, 0.125f, 0.5f},
                        {"noSuchStyle", -100, 0.125f, 0.5f},
                        {"paintOverlay", -100, 0.0f, 0.5f},
                        {"paintOverlay", 100, 1.0f, 0.5f},
                        {"colorPriority", -100, 0.125f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.amount));
    CameraRaw s;
    s.vignette_amount = c.amount;
    s.vignette_style = c.style;
    // With an odd side of 65, pixel (32, 32) is exactly in the middle, where the effect must be
    // zero; an even side has no such pixel.
    std::vector<Rgba> px(65 * 65, Rgba{0.5f, 0.5f, 0.5f, 0.7f});
    vignette(px, 65, 65, s);
    EXPECT_NEAR(px[0][0], c.corner, 1e-5f);
    EXPECT_EQ(px[32 * 65 + 32][0], c.centre);
    EXPECT_EQ(px[0][3], 0.7f);
  }
  // Sharpening a uniform image changes it only by the recombination's rounding; on a step no
  // luminance moves by more than hw × lim × gain.
  CameraRaw s;
  s.sharpen_amount = 150, s.sharpen_detail = 100;
  std::vector<Rgba> flat_px(30 * 20, Rgba{0.4f, 0.4f, 0.4f, 1});
  detail(flat_px, 30, 20, s, 1);
  for (const Rgba& p : flat_px) EXPECT_NEAR(p[1], 0.4f, 1e-6f);
  std::vector<Rgba> step(30 * 20);
  for (std::size_t i = 0; i < step.size(); ++i)
    step[i] = i % 30 < 15 ? Rgba{0.2f, 0.2f, 0.2f, 1} : Rgba{0.8f, 0.8f, 0.8f, 1};
  const auto before = step;
  detail(step, 30, 20, s, 1);
  // The three factors multiply to 0.594, the largest luminance change allowed at amount 150 and
  // detail 100.
  const float bound = 1.0f * 0.33f * 1.8f;
  for (std::size_t i = 0; i < step.size(); ++i)
    EXPECT_LE(std::abs(stage::luma(step[i]) - stage::luma(before[i])), bound + 1e-5f);
}

TEST(CameraRawCurveLut, IsMonotoneAndFollowsItsRules) {
  // With no points the table is the identity: entry i of n holds i / (n - 1), so entry 128 of 256
  // is 128 / 255.
  const std::vector<float> ramp = curve_lut({}, 256);
  EXPECT_FLOAT_EQ(ramp[128], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(ramp[255], 1.0f);
  // Two points that share one x do not define a slope, and the table has to fall back to the
  // identity.
  EXPECT_EQ(curve_lut(Curve{{128, 0}, {128, 255}}, 256), ramp);
  const auto diag = curve_lut(Curve{{0, 0}, {255, 255}}, 256);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(diag[i], ramp[i], 1e-6f);
  // The points may arrive in any order; reversed input must give the same table.
  EXPECT_EQ(curve_lut(Curve{{255, 255}, {64, 32}, {0, 0}}, 256),
            curve_lut(Curve{{0, 0}, {64, 32}, {255, 255}}, 256));
  // Entries 10 and 250 lie outside the points' range 50..200, where the curve holds the nearest
  // point's value rather than extending the slope.
  const auto clamp_ends = curve_lut(Curve{{50, 100}, {200, 150}}, 256);
  EXPECT_FLOAT_EQ(clamp_ends[10], 100.0f / 255.0f);
  EXPECT_FLOAT_EQ(clamp_ends[250], 150.0f / 255.0f);
  // Between two points of equal height the curve must stay level. In a table of 1024 that covers
  // entries 402 to 601, as 100 / 255 x 1023 = 401.2 and 150 / 255 x 1023 = 601.8.
  const auto flat_run = curve_lut(Curve{{0, 0}, {100, 50}, {150, 50}, {255, 255}}, 1024);
  for (std::size_t i = 0; i < 1024; ++i) {
    const float v = float(i) / 1023.0f;
    if (v >= 100.0f / 255.0f && v <= 150.0f / 255.0f)
      EXPECT_FLOAT_EQ(flat_run[i], 50.0f / 255.0f) << i;
  }
  // The second curve jumps from 0 to 255 within one step and the third has abrupt changes of
  // slope, cases in which an ordinary cubic spline overshoots and runs backwards.
  for (const Curve& c : {Curve{{0, 0}, {64, 32}, {192, 224}, {255, 255}},
                         Curve{{0, 0}, {127, 0}, {128, 255}, {255, 255}},
                         Curve{{0, 20}, {30, 200}, {60, 210}, {90, 215}, {255, 230}}}) {
    const auto t = curve_lut(c, 1024);
    for (std::size_t i = 1; i < t.size(); ++i) {
      EXPECT_GE(t[i], t[i - 1]) << i;
      EXPECT_GE(t[i], 0.0f);
      EXPECT_LE(t[i], 1.0f);
    }
  }
}

// ---- The pipeline ---------------------------------------------------------------------------

TEST(CameraRawDevelop, EdgeCasesOfThePipeline) {
  struct Case {
    const char* name;
    void (*set)(CameraRaw&);
    Rgba in, out;
  };
  // The expected values follow from the formulas. Exposure 1 decodes 0.5 to 0.2140, doubles it to
  // 0.4281 and encodes that as 0.6858. Saturation -100 leaves 0.2126 x 0.8 + 0.7152 x 0.2 + 0.0722
  // x 0.1 = 0.32034. The two contrast results add up to 1, so that curve is symmetric about 0.5,
  // and global lum scales the three channels by one factor of about 1.516.
  const Case cases[] = {
      {"exposure 1",
       [](CameraRaw& s) { s.exposure = 1; },
       {0.5f, 0.5f, 0.5f, 0.3f},
       {0.6858f, 0.6858f, 0.6858f, 0.3f}},
      {"contrast dark",
       [](CameraRaw& s) { s.contrast = 100; },
       {0.25f, 0.25f, 0.25f, 1},
       {0.1545f, 0.1545f, 0.1545f, 1}},
      {"contrast light",
       [](CameraRaw& s) { s.contrast = 100; },
       {0.75f, 0.75f, 0.75f, 1},
       {0.8455f, 0.8455f, 0.8455f, 1}},
      {"contrast mid",
       [](CameraRaw& s) { s.contrast = 100; },
       {0.5f, 0.5f, 0.5f, 1},
       {0.5f, 0.5f, 0.5f, 1}},
      {"highlights",
       [](CameraRaw& s) { s.highlights = -100; },
       {1, 1, 1, 1},
       {0.4353f, 0.4353f, 0.4353f, 1}},
      {"shadows",
       [](CameraRaw& s) { s.shadows = 100; },
       {0.02f, 0.02f, 0.02f, 1},
       {0.05278f, 0.05278f, 0.05278f, 1}},
      {"blacks", [](CameraRaw& s) { s.blacks = 100; }, {0, 0, 0, 1}, {0.15f, 0.15f, 0.15f, 1}},
      {"whites dark",
       [](CameraRaw& s) { s.whites = 100; },
       {0.3f, 0.3f, 0.3f, 1},
       {0.3f, 0.3f, 0.3f, 1}},
      {"saturation",
       [](CameraRaw& s) { s.saturation = -100; },
       {0.8f, 0.2f, 0.1f, 1},
       {0.32034f, 0.32034f, 0.32034f, 1}},
      {"global lum",
       [](CameraRaw& s) { s.grade_global.lum = 100; },
       {0.2f, 0.3f, 0.4f, 1},
       {0.3032f, 0.4548f, 0.6063f, 1}},
      {"sharpen radius only",
       [](CameraRaw& s) { s.sharpen_radius = 2; },
       {2, -1, 0.5f, 1},
       {2, -1, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraRaw s;
    c.set(s);
    // A uniform picture gives neighbourhood filters no edges to react to, so the result depends on
    // the colour alone. Pixel 210 is row 10, column 10.
    std::vector<Rgba> px(20 * 20, c.in);
    ASSERT_TRUE(develop(px, 20, 20, s, false).has_value());
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[210][k], c.out[k], 2e-4) << k;
  }
  // A float layer keeps its excess with contrast alone.
  CameraRaw s;
  s.contrast = 50;
  std::vector<Rgba> hot(8 * 8, Rgba{2, 2, 2, 1});
  ASSERT_TRUE(develop(hot, 8, 8, s, true).has_value());
  EXPECT_NEAR(hot[0][0], 2.0f, 1e-5f);
  // The identity touches nothing, not even values outside 0..1.
  std::vector<Rgba> wild(4, Rgba{-3, 7, std::nanf(""), 2});
  // The NaN channel is not compared below, because NaN is unequal even to itself.
  ASSERT_TRUE(develop(wild, 2, 2, CameraRaw{}, false).has_value());
  EXPECT_EQ(wild[0][0], -3.0f);
  EXPECT_EQ(wild[0][1], 7.0f);
  // A buffer of the wrong length is refused and left alone.
  std::vector<Rgba> short_buf(3, Rgba{0.5f, 0.5f, 0.5f, 1});
  // Two by two needs 4 pixels and the buffer holds 3; the first pixel is read afterwards to show
  // that the contrast setting was not applied before the refusal.
  const auto refused = develop(short_buf, 2, 2, s, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "pixel buffer holds 3 pixels, expected 2×2");
  EXPECT_EQ(short_buf[0][0], 0.5f);
  std::vector<Rgba> empty;
  // Zero pixels match a 0 x 0 size, so this counts as success and not as a wrong length, even with
  // a setting that is active.
  EXPECT_TRUE(develop(empty, 0, 0, s, false).has_value());
}

TEST(CameraRawDevelop, TemperatureAndTintGainsOnLinearValues) {
  // Recovers the gains from outside: one grey pixel goes through white_balance, and its channels
  // are decoded to linear light and divided by the decoded input. At 0.5 the linear value is
  // 0.214, and even the largest gain gives only 0.214 x 1.2868 = 0.275, so clipping cannot hide a
  // gain.
  const auto gains = [](float t, float tint) {
    CameraRaw s;
    s.temperature = t, s.tint = tint;
    const float v = 0.5f;
    std::vector<Rgba> px{{v, v, v, 1}};
    white_balance(px, 1, 1, s);
    const auto lin = [](float c) {
      return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return std::array<float, 3>{lin(px[0][0]) / lin(v), lin(px[0][1]) / lin(v),
                                lin(px[0][2]) / lin(v)};
  };
  const auto t = gains(100, 0), n = gains(0, 100);
  // Weighted by 0.2126, 0.7152 and 0.0722, each set of gains adds up to 1 within rounding, so both
  // controls shift the colour of a grey while keeping its luminance.
  const float expect_t[3] = {1.2868f, 0.9532f, 0.6196f}, expect_n[3] = {1.2177f, 0.9133f, 1.2177f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(t[k], expect_t[k], 1e-3f) << k;
    EXPECT_NEAR(n[k], expect_n[k], 1e-3f) << k;
  }
}

// Feeds the pipeline huge, infinite, NaN and negative settings; it must still finish and return
// colours in range.
TEST(CameraRawDevelop, HostileSettingsAreClampedNotTrusted) {
  CameraRaw s;
  s.sharpen_amount = 1e30f;
  s.sharpen_radius = 1e30f;
  s.noise_luminance = std::numeric_limits<float>::infinity();
  s.noise_color = 1e38f;
  s.pixel_scale = std::nanf("");
  s.texture = 1e9f;
  s.grain_amount = 50;
  s.grain_size = -1e30f;
  auto px = picture(31, 19);
  ASSERT_TRUE(develop(px, 31, 19, s, false).has_value());
  // Both comparisons are false for NaN, so this check catches a NaN sample as well as one out of
  // range.
  for (const Rgba& p : px)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(p[k] >= 0.0f && p[k] <= 1.0f);
}

TEST(CameraRawDevelop, IsBitEqualOnOneTwoAndSixThreads) {
  CameraRaw s;
  // Many stages are switched on at once, so one that splits its work differently under another
  // thread count changes the final picture.
  s.exposure = 0.4f, s.dehaze = 30, s.contrast = 20, s.highlights = -40, s.shadows = 30,
  s.clarity = 25, s.texture = 20, s.vibrance = 30, s.hsl_hue[0] = 20,
  s.grade_shadows = {200, 30, 10}, s.noise_luminance = 40, s.noise_color = 30,
  s.sharpen_amount = 60, s.sharpen_masking = 30, s.vignette_amount = -30, s.grain_amount = 20;
  s.point_curve = {{0, 10}, {128, 140}, {255, 245}};
  // A width of 600 makes the box filter's vertical pass use strips of 256, 256 and 88 columns,
  // which gives the threads something to share.
  const std::size_t w = 600, h = 120;
  std::vector<float> results[3];
  int i = 0;
  for (int threads : {1, 2, 6}) {
    tbb::task_arena arena(threads);
    std::vector<Rgba> px = picture(w, h);
    // The arena caps how many threads the parallel loops inside develop may use. ASSERT_TRUE
    // returns only from this lambda, so the loop goes on after a failure.
    arena.execute([&] { ASSERT_TRUE(develop(px, w, h, s, false).has_value()); });
    results[i++] = flat(px);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

TEST(CameraRawDevelop, GrainIsFixedBySeedAndRoughnessPicksTheOctave) {
  // On a uniform grey every difference between two runs comes from the grain, so comparing the
  // flattened pictures compares the grain patterns.
  const auto run = [](std::uint32_t seed, float rough) {
    CameraRaw s;
    s.grain_amount = 80, s.seed = seed, s.grain_roughness = rough;
    std::vector<Rgba> px(40 * 30, Rgba{0.5f, 0.5f, 0.5f, 1});
    EXPECT_TRUE(develop(px, 40, 30, s, true).has_value());
    return flat(px);
  };
  EXPECT_EQ(run(3, 50), run(3, 50));
  EXPECT_NE(run(3, 50), run(4, 50));
  EXPECT_NE(run(3, 0), run(3, 100));
}

}  // namespace
}  // namespace brevanto::camera_raw

// ---- Trapping -------------------------------------------------------------------------------

namespace brevanto::trap {
namespace {

using camera_raw::oracle;

// Needs at least four channels, since p[3] is written without a check. Apart from the negative
// corner sample, the first three rows hold none of the first four inks, so spreading colour has an
// empty area to stop at.
std::vector<float> two_inks(std::size_t w, std::size_t h, std::size_t ch) {
  std::vector<float> s(w * h * ch, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = &s[(y * w + x) * ch];
      if (x < w / 2 && y > 2) p[0] = 0.9f;                // a cyan area
      if (x >= w / 2 && y > 2) p[1] = 0.7f, p[3] = 0.2f;  // a magenta and black area beside it
      if (x == w - 1 && y == 0) p[2] = -0.5f;             // a negative sample counts as 0
      // Scatters isolated spots whose strength depends on the column, so the maxima differ from
      // window to window: in row 3, x = 5 gets 0.3 and x = 16 gets 0.35.
      if ((x * 7 + y * 3) % 11 == 0 && y > 2) p[2] = 0.3f + 0.05f * float(x % 5);
      if (ch > 4) p[4] = 0.5f + 0.01f * float(x % 7);
    }
  return s;
}

TEST(Trap, EqualsScipyMaximumFilterOfTheInks) {
  if (!camera_raw::have("scipy.ndimage")) BREVANTO_TOOL_MISSING() << "scipy is not installed";
  const std::size_t w = 37, h = 23;
  for (std::size_t ch : {4u, 5u})
    for (std::size_t r : {1u, 2u, 3u, 50u}) {
      auto s = two_inks(w, h, ch);
      // The reference is computed first because trap overwrites s in place. Radius 50 is larger
      // than the 37 x 23 image, so there the window always hangs over the edges.
      const auto ref = oracle("trap", s, w, h, {std::to_string(r), std::to_string(ch)});
      trap(s, w, h, ch, r);
      EXPECT_EQ(s, ref) << "r " << r << " channels " << ch;
    }
}

TEST(Trap, EdgeCases) {
  const auto base = two_inks(10, 8, 5);
  // The rows are, in order, a zero width of trap, an empty image, fewer than four channels, and a
  // buffer one value short of 10 x 8 x 5 = 400. Each must leave the samples as they were.
  for (const auto& [w, h, ch, r, len] : std::vector<std::array<std::size_t, 5>>{
           {10, 8, 5, 0, 400}, {0, 8, 5, 2, 400}, {10, 8, 3, 2, 400}, {10, 8, 5, 2, 399}}) {
    auto s = base;
    s.resize(len);
    const auto before = s;
    trap(s, w, h, ch, r);
    EXPECT_EQ(s, before);
  }
  // Bare paper stays bare beside solid black; a trace of one ink takes all four.
  std::vector<float> s(3 * 1 * 4, 0.0f);
  // A row of three pixels: the first has black and 0.4 of the first ink, the second is empty, and
  // the third has only a trace of 0.0002. Radius 3 reaches across the row, so distance does not
  // explain why the middle pixel stays empty.
  s[0 * 4 + 3] = 1.0f;
  s[0 * 4 + 0] = 0.4f;
  s[2 * 4 + 2] = 0.0002f;
  trap(s, 3, 1, 4, 3);
  EXPECT_EQ(s[1 * 4 + 3], 0.0f);
  EXPECT_EQ(s[2 * 4 + 3], 1.0f);
  EXPECT_EQ(s[2 * 4 + 0], 0.4f);
  // Direct and running methods give the same values; widths 2 and 3 differ only by reach.
  const auto inks = two_inks(9, 3, 4);
  for (std::size_t c = 0; c < 4; ++c) {
    const auto direct = dilate_channel_direct(inks, c, 9, 3, 4, 3);
    const auto running = dilate_channel(inks, c, 9, 3, 4, 3);
    // The two results are laid out differently: the direct form is stored by rows (y * 9 + x) and
    // the running form by columns (x * 3 + y, where 3 is the height). Code that uses
    // dilate_channel has to index it that way.
    for (std::size_t y = 0; y < 3; ++y)
      for (std::size_t x = 0; x < 9; ++x) EXPECT_EQ(direct[y * 9 + x], running[x * 3 + y]);
  }
  // A width as large as the image gives every inked pixel the image-wide maxima.
  auto wide = two_inks(10, 8, 4);
  trap(wide, 10, 8, 4, 100);
  // 0.9 is the strongest first ink in the picture, so inked pixels on the right half, which had
  // none of it, must now carry it in full.
  for (std::size_t i = 0; i < 80; ++i)
    if (wide[i * 4] > 0.0001f || wide[i * 4 + 1] > 0.0001f) EXPECT_EQ(wide[i * 4], 0.9f);
}

}  // namespace
}  // namespace brevanto::trap
