// The Filter Gallery's Sketch effects: each against a float32 numpy transcription of its
// formulas on 64 x 64 fixtures, their edge cases, the colours' alpha having no effect, and
// runs over random tile sizes, on one thread and on all, in every mode, with alpha kept bit
// for bit.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/tests/filter_modes.hpp"
#include "algo/tests/gallery_window.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_gallery_sketch_test {

namespace fk = filter_kinds;
namespace fs = std::filesystem;
using artistic_fx::Win;
using G = GalleryFilter;
using gallery_window::window;
using gallery_window::max_diff;
using gallery_window::flat;


// The oracle sits beside the other gallery oracle, whose primitives it imports.
std::string oracle_path() {
  return (fs::path(BREVANTO_FILTER_GALLERY_ORACLE).parent_path() / "filter_gallery_sketch_oracle.py").string();
}

std::vector<float> oracle(const Win& in, const std::string& param) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(in.px.data()), static_cast<std::streamsize>(in.px.size() * 4));
  const auto run = testing::python_oracle(oracle_path(), {"effect", src.string(), std::to_string(in.width),
                                                          std::to_string(in.height), std::to_string(in.x0),
                                                          std::to_string(in.y0), param, dst.string()});
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << param << " exited " << run.status;
    return {};
  }
  const auto bytes = fs::file_size(dst);
  std::vector<float> out(bytes / 4);
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  return out;
}


// The oracle's parameter text: the key, every value, both colours, the context's bounds.
std::string effect_param(const GalleryEffect& e, const Rect& bounds) {
  std::string s(artistic::key(e.filter));
  char buf[96];
  for (const auto& [k, v] : e.values) {
    std::snprintf(buf, sizeof buf, ",%s,%.9g", k.c_str(), static_cast<double>(v));
    s += buf;
  }
  for (const auto& [tag, col] : {std::pair{"fg", e.foreground}, std::pair{"bg", e.background}}) {
    std::snprintf(buf, sizeof buf, ",%s,%.9g,%.9g,%.9g", tag, static_cast<double>(col[0]), static_cast<double>(col[1]),
                  static_cast<double>(col[2]));
    s += buf;
  }
  std::snprintf(buf, sizeof buf, ",bx0,%d,by0,%d,bx1,%d,by1,%d", bounds.x0, bounds.y0, bounds.x1, bounds.y1);
  return s + buf;
}

GalleryEffect with(G f, std::initializer_list<std::pair<const char*, float>> values, GalleryColour fg = {0, 0, 0, 1},
                   GalleryColour bg = {1, 1, 1, 1}) {
  GalleryEffect e = GalleryEffect::create(f);
  for (const auto& [k, v] : values) e.set(k, v);
  e.foreground = fg;
  e.background = bg;
  return e;
}

bool is_sketch(G f) { return artistic::category_name(f) == "Sketch"; }

constexpr GalleryColour kInk{0.1f, 0.2f, 0.55f, 1.0f};
constexpr GalleryColour kPaper{0.95f, 0.85f, 0.6f, 1.0f};

// The built Sketch effects at their defaults and at settings that take their other
// branches, in other colours.
std::vector<GalleryEffect> sketch_cases() {
  std::vector<GalleryEffect> out;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i)
    if (const auto f = static_cast<G>(i); is_sketch(f) && artistic::available(f)) out.push_back(GalleryEffect::create(f));
  out.push_back(with(G::BasRelief, {{"detail", 4}, {"smoothness", 12}, {"light", 5}}, kInk, kPaper));
  out.push_back(with(G::BasRelief, {{"detail", 15}, {"smoothness", 1}, {"light", 2}}));
  out.push_back(with(G::ChalkCharcoal, {{"charcoalArea", 18}, {"chalkArea", 2}, {"strokePressure", 5}}, kInk, kPaper));
  out.push_back(with(G::ChalkCharcoal, {{"charcoalArea", 0}, {"chalkArea", 20}, {"strokePressure", 0}}));
  out.push_back(with(G::Charcoal, {{"charcoalThickness", 7}, {"detail", 2}, {"lightDarkBalance", 80}}, kInk, kPaper));
  out.push_back(with(G::Charcoal, {{"detail", 0}, {"lightDarkBalance", 0}}));
  out.push_back(with(G::Chrome, {{"detail", 10}, {"smoothness", 0}}));
  out.push_back(with(G::ConteCrayon,
                     {{"foregroundLevel", 3}, {"backgroundLevel", 15}, {"texture", 1}, {"scaling", 170},
                      {"relief", 35}, {"light", 6}, {"invert", 1}},
                     kInk, kPaper));
  out.push_back(with(G::ConteCrayon, {{"texture", 3}, {"relief", 0}}));
  for (float d : {0.0f, 1.0f, 2.0f, 3.0f})
    out.push_back(with(G::GraphicPen, {{"strokeLength", 9}, {"lightDarkBalance", 35}, {"strokeDirection", d}}, kInk,
                       kPaper));
  out.push_back(with(G::GraphicPen, {{"strokeLength", 1}}));
  for (float t : {0.0f, 1.0f, 2.0f})
    out.push_back(with(G::HalftonePattern, {{"size", 5}, {"contrast", 30}, {"patternType", t}}, kInk, kPaper));
  out.push_back(with(G::HalftonePattern, {{"size", 12}, {"contrast", 0}, {"patternType", 1}}));
  out.push_back(with(G::NotePaper, {{"imageBalance", 10}, {"graininess", 20}, {"relief", 25}}, kInk, kPaper));
  out.push_back(with(G::NotePaper, {{"imageBalance", 40}, {"graininess", 0}, {"relief", 0}}));
  out.push_back(with(G::Photocopy, {{"detail", 24}, {"darkness", 50}}, kInk, kPaper));
  out.push_back(with(G::Photocopy, {{"detail", 1}, {"darkness", 1}}));
  out.push_back(with(G::Plaster, {{"imageBalance", 35}, {"smoothness", 15}, {"light", 5}}, kInk, kPaper));
  out.push_back(with(G::Plaster, {{"imageBalance", 5}, {"smoothness", 1}, {"light", 2}}));
  out.push_back(with(G::Reticulation, {{"density", 50}, {"foregroundLevel", 10}, {"backgroundLevel", 45}}, kInk, kPaper));
  out.push_back(with(G::Reticulation, {{"density", 0}, {"foregroundLevel", 50}, {"backgroundLevel", 0}}));
  out.push_back(with(G::Stamp, {{"lightDarkBalance", 40}, {"smoothness", 50}}, kInk, kPaper));
  out.push_back(with(G::Stamp, {{"lightDarkBalance", 3}, {"smoothness", 1}}));
  out.push_back(with(G::TornEdges, {{"imageBalance", 15}, {"smoothness", 1}, {"contrast", 1}}, kInk, kPaper));
  out.push_back(with(G::TornEdges, {{"imageBalance", 35}, {"smoothness", 15}, {"contrast", 25}}));
  out.push_back(with(G::WaterPaper, {{"fiberLength", 50}, {"brightness", 0}, {"contrast", 100}}));
  out.push_back(with(G::WaterPaper, {{"fiberLength", 3}, {"brightness", 100}, {"contrast", 0}}));
  return out;
}

TEST(GallerySketch, EveryEffectEqualsNumpyOn64x64) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const Win w = window(64, 64, -13, 22, 7);
  const KernelContext cx{Rect{-40, 10, 71, 95}, ColorMode::Rgb, true};
  std::set<G> checked;
  for (const GalleryEffect& e : sketch_cases()) {
    Win got = w;
    artistic_fx::apply(e, got, cx);
    const std::string param = effect_param(e, cx.bounds);
    EXPECT_LE(max_diff(got.px, oracle(w, param)), 1e-4) << param;
    EXPECT_NE(got.px, w.px) << param;
    checked.insert(e.filter);
  }
  EXPECT_EQ(checked.size(), 14u);
}

// Only the red, green and blue of the two colours take part: any alpha gives the same window.
TEST(GallerySketch, TheColoursAlphaHasNoEffect) {
  const Win w = window(40, 36, -9, 4, 11);
  const KernelContext cx{Rect{0, 0, 50, 50}, ColorMode::Rgb, true};
  for (GalleryEffect e : sketch_cases()) {
    SCOPED_TRACE(to_string(e));
    Win opaque = w;
    artistic_fx::apply(e, opaque, cx);
    for (const auto& [fa, ba] : {std::pair{0.0f, 0.0f}, std::pair{0.3f, 1.0f}, std::pair{1.0f, 0.5f}}) {
      e.foreground[3] = fa;
      e.background[3] = ba;
      Win other = w;
      artistic_fx::apply(e, other, cx);
      EXPECT_EQ(other.px, opaque.px);
    }
  }
}

TEST(GallerySketch, EdgeCasesOfTheFirstHalf) {
  const KernelContext cx{};
  // Bas Relief on a flat grey g: mix(fg, bg, 0.25 + 0.5 g) everywhere, whatever the light.
  for (float light : {0.0f, 3.0f, 6.0f}) {
    Win grey = flat(20, 18, 0.6f);
    artistic_fx::apply(with(G::BasRelief, {{"light", light}}, kInk, kPaper), grey, cx);
    const float l = artistic_fx::lum(0.6f, 0.6f, 0.6f);
    const float a = l * 0.5f + 0.25f;
    for (std::size_t i = 0; i < grey.size(); ++i)
      for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(grey.px[3 * i + c], kInk[c] + (kPaper[c] - kInk[c]) * a);
  }
  // Chalk & Charcoal with equal colours gives that colour everywhere.
  Win chalk = window(24, 24, -3, 8, 4);
  artistic_fx::apply(with(G::ChalkCharcoal, {{"strokePressure", 5}}, kInk, kInk), chalk, cx);
  for (std::size_t i = 0; i < chalk.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(chalk.px[3 * i + c], kInk[c]);
  // Charcoal with lightDarkBalance 0 on a bright flat image is all paper, with 100 on a dark
  // one all charcoal.
  Win bright = flat(24, 24, 0.9f), dark = flat(24, 24, 0.2f);
  artistic_fx::apply(with(G::Charcoal, {{"lightDarkBalance", 0}}, kInk, kPaper), bright, cx);
  artistic_fx::apply(with(G::Charcoal, {{"lightDarkBalance", 100}}, kInk, kPaper), dark, cx);
  for (std::size_t i = 0; i < bright.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      ASSERT_NEAR(bright.px[3 * i + c], kPaper[c], 1e-6);
      ASSERT_NEAR(dark.px[3 * i + c], kInk[c], 1e-6);
    }
  // Chrome is grey and lies in [0, 1], whatever the colours.
  Win chrome = window(32, 32, -5, -5, 6);
  artistic_fx::apply(with(G::Chrome, {{"detail", 10}}, kInk, kPaper), chrome, cx);
  for (std::size_t i = 0; i < chrome.size(); ++i) {
    const float* p = chrome.at_index(i);
    ASSERT_EQ(p[0], p[1]);
    ASSERT_EQ(p[1], p[2]);
    ASSERT_GE(p[0], 0.0f);
    ASSERT_LE(p[0], 1.0f);
  }
  // Conté Crayon with relief 0 skips the texture: texture, light, scaling and invert change
  // nothing; with relief it does.
  const Win w = window(30, 30, 2, 2, 8);
  Win plain = w, other = w, relief = w;
  artistic_fx::apply(with(G::ConteCrayon, {{"relief", 0}}), plain, cx);
  artistic_fx::apply(with(G::ConteCrayon, {{"relief", 0}, {"texture", 2}, {"light", 5}, {"scaling", 60}, {"invert", 1}}),
                     other, cx);
  artistic_fx::apply(with(G::ConteCrayon, {{"relief", 30}}), relief, cx);
  EXPECT_EQ(plain.px, other.px);
  EXPECT_NE(plain.px, relief.px);
  // Graphic Pen with strokeLength 1 has no smear: every direction draws the same; a
  // direction number beyond the options reads as the first, "rightDiagonal".
  Win pen0 = w, pen1 = w;
  artistic_fx::apply(with(G::GraphicPen, {{"strokeLength", 1}, {"strokeDirection", 0}}), pen0, cx);
  artistic_fx::apply(with(G::GraphicPen, {{"strokeLength", 1}, {"strokeDirection", 3}}), pen1, cx);
  EXPECT_EQ(pen0.px, pen1.px);
  GalleryEffect odd = with(G::GraphicPen, {{"strokeLength", 11}});
  odd.values["strokeDirection"] = 9.0f;
  Win right = w, beyond = w, vertical = w;
  artistic_fx::apply(with(G::GraphicPen, {{"strokeLength", 11}, {"strokeDirection", 0}}), right, cx);
  artistic_fx::apply(odd, beyond, cx);
  artistic_fx::apply(with(G::GraphicPen, {{"strokeLength", 11}, {"strokeDirection", 3}}), vertical, cx);
  EXPECT_EQ(beyond.px, right.px);
  EXPECT_NE(vertical.px, right.px);
}

TEST(GallerySketch, EdgeCasesOfTheSecondHalf) {
  const KernelContext cx{Rect{0, 0, 40, 40}, ColorMode::Rgb, true};
  // Halftone Pattern on white: t = 0 at every contrast, so no ink but half of it on the one
  // pixel centre per dot cell that falls on the dot's centre (cell 5: X and Y 2 mod 5).
  for (float contrast : {0.0f, 50.0f}) {
    Win white = window(20, 20, 0, 0, 2);
    for (float& v : white.px) v = 1.0f;
    artistic_fx::apply(with(G::HalftonePattern, {{"contrast", contrast}}, kInk, kPaper), white, cx);
    for (std::size_t i = 0; i < white.size(); ++i) {
      const bool centre = (i % 20) % 5 == 2 && (i / 20) % 5 == 2;
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(white.px[3 * i + c], centre ? kPaper[c] + (kInk[c] - kPaper[c]) * 0.5f : kPaper[c], 1e-3) << i;
    }
  }
  // A pattern number beyond the options reads as the first, the dots.
  const Win w = window(30, 30, 4, 6, 3);
  GalleryEffect beyond = with(G::HalftonePattern, {{"size", 3}});
  beyond.values["patternType"] = 5.0f;
  Win dots = w, odd = w;
  artistic_fx::apply(with(G::HalftonePattern, {{"size", 3}, {"patternType", 0}}), dots, cx);
  artistic_fx::apply(beyond, odd, cx);
  EXPECT_EQ(odd.px, dots.px);
  // Note Paper with relief 0 has a shade of exactly 1: equal colours stay that colour
  // without grain, and with grain every channel moves by the same amount.
  Win plain = w, grainy = w;
  artistic_fx::apply(with(G::NotePaper, {{"relief", 0}, {"graininess", 0}}, kInk, kInk), plain, cx);
  artistic_fx::apply(with(G::NotePaper, {{"relief", 0}, {"graininess", 20}}, kInk, kInk), grainy, cx);
  bool moved = false;
  for (std::size_t i = 0; i < w.size(); ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(plain.px[3 * i + c], kInk[c]);
    const float d0 = grainy.px[3 * i] - kInk[0];
    ASSERT_NEAR(grainy.px[3 * i + 1] - kInk[1], d0, 1e-6);
    ASSERT_NEAR(grainy.px[3 * i + 2] - kInk[2], d0, 1e-6);
    moved = moved || d0 != 0.0f;
  }
  EXPECT_TRUE(moved);
  // Stamp with lightDarkBalance 0 inks black only half; with 50 everything up to 0.98 fully.
  Win black = flat(16, 16, 0.0f), light = flat(16, 16, 0.97f);
  artistic_fx::apply(with(G::Stamp, {{"lightDarkBalance", 0}}, kInk, kPaper), black, cx);
  artistic_fx::apply(with(G::Stamp, {{"lightDarkBalance", 50}}, kInk, kPaper), light, cx);
  for (std::size_t i = 0; i < black.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      ASSERT_NEAR(black.px[3 * i + c], kPaper[c] + (kInk[c] - kPaper[c]) * 0.5f, 1e-6);
      ASSERT_NEAR(light.px[3 * i + c], kInk[c], 1e-6);
    }
  // Water Paper with fiberLength below 6 smears nothing; the fibres still apply.
  Win water = w;
  artistic_fx::apply(with(G::WaterPaper, {{"fiberLength", 5}, {"brightness", 50}, {"contrast", 25}}), water, cx);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto X = static_cast<float>(w.x0 + static_cast<std::int32_t>(i % w.width));
    const auto Y = static_cast<float>(w.y0 + static_cast<std::int32_t>(i / w.width));
    const float f = std::fmax(noise::value_noise(X / 5.0f, Y, 191), noise::value_noise(Y / 5.0f, -X, 192)) * 0.25f + 0.85f;
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(water.px[3 * i + c], 0.6f * (w.px[3 * i + c] * f - 0.5f) + 0.5f, 1e-6);
  }
  // Torn Edges: smoothness 15 is the least ragged (fewer pixels change side of the
  // threshold on a ramp than with smoothness 1).
  Win ramp = window(64, 8, 0, 0, 1);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    for (int c = 0; c < 3; ++c) ramp.px[3 * i + c] = static_cast<float>(i % 64) / 63.0f;
  const auto inked = [&](float smoothness) {
    Win r = ramp;
    artistic_fx::apply(with(G::TornEdges, {{"smoothness", smoothness}, {"contrast", 25}}), r, cx);
    std::size_t flips = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const bool ink = r.px[3 * i] < 0.5f, want = (static_cast<float>(i % 64) / 63.0f) < 0.5f;
      flips += ink != want ? 1 : 0;
    }
    return flips;
  };
  EXPECT_LT(inked(15), inked(1));
}

using filter_modes::kModes;
using filter_modes::Mode;
using filter_modes::surface_of;

// Every built Sketch effect in every mode: the whole-area result equals runs over random
// tile sizes and on one thread, bit for bit; a repeated run agrees; alpha is untouched.
TEST(GallerySketch, TilesAndThreadsAgreeInEveryMode) {
  const Rect area{0, 0, 120, 90};
  const Rect bounds{3, 2, 117, 89};
  std::mt19937 rng(47);
  const std::vector<GalleryEffect> cases = sketch_cases();
  // Under a reduced BREVANTO_TEST_SCALE each mode runs a share of the cases, shifted from
  // mode to mode so that every case still runs in some mode, one with alpha among them.
  for (std::size_t mi = 0; mi < std::size(kModes); ++mi) {
    const Mode& mode = kModes[mi];
    const Surface src = surface_of(mode.format, area, 59);
    for (std::size_t ci = 0; ci < cases.size(); ++ci) {
      if (!testing::keep_case(ci, mi)) continue;
      const GalleryEffect& e = cases[ci];
      fk::FilterGallery g;
      g.effects = {e};
      const FilterParams p = g;
      SCOPED_TRACE(std::string(mode.name) + " " + to_string(e));
      const auto whole = apply_tiled(src, p, area, bounds, nullptr, 4096, std::nullopt);
      ASSERT_TRUE(whole) << whole.error().message();
      const std::vector<float> want = whole->read_region(area);
      EXPECT_NE(want, src.read_region(area)) << "the effect changes the fixture";
      if (mode.format.alpha) {
        const std::size_t c = mode.format.channels();
        const std::vector<float> before = src.read_region(area);
        for (std::size_t i = c - 1; i < want.size(); i += c) ASSERT_EQ(want[i], before[i]) << "alpha at " << i;
      }
      const auto again = apply(src, p, area, bounds, nullptr);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->read_region(area), want);
      const std::int32_t t = 16 + static_cast<std::int32_t>(rng() % 48);
      const auto tiled = apply_tiled(src, p, area, bounds, nullptr, t, std::nullopt);
      ASSERT_TRUE(tiled);
      EXPECT_EQ(tiled->read_region(area), want) << "tile " << t;
      tbb::task_arena single(1);
      single.execute([&] {
        const auto one = apply_tiled(src, p, area, bounds, nullptr, 29, std::nullopt);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->read_region(area), want);
      });
    }
  }
}

}  // namespace filter_gallery_sketch_test
}  // namespace brevanto
