// The Filter Gallery's Brush Strokes, Distort, Stylize and Texture effects: each against a
// float32 numpy transcription of its formulas on 64 x 64 fixtures, the edge cases of each,
// and every one of them run over the whole area and over random tile sizes, on one thread
// and on all, in every mode, repeated, with alpha kept bit for bit.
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
namespace filter_gallery_effects_test {

namespace fk = filter_kinds;
namespace fs = std::filesystem;
using artistic_fx::Win;
using G = GalleryFilter;
using gallery_window::window;
using gallery_window::max_diff;
using gallery_window::flat;


GalleryEffect with(G f, std::initializer_list<std::pair<const char*, float>> values) {
  GalleryEffect e = GalleryEffect::create(f);
  for (const auto& [k, v] : values) e.set(k, v);
  return e;
}

// The oracle's parameter text: the key, every value, the three colours and the bounds.
std::string effect_param(const GalleryEffect& e, const Rect& bounds) {
  std::string s(artistic::key(e.filter));
  char buf[96];
  for (const auto& [k, v] : e.values) {
    std::snprintf(buf, sizeof buf, ",%s,%.9g", k.c_str(), static_cast<double>(v));
    s += buf;
  }
  for (const auto& [tag, col] : {std::pair{"fg", e.foreground}, std::pair{"bg", e.background}, std::pair{"color", e.color}}) {
    std::snprintf(buf, sizeof buf, ",%s,%.9g,%.9g,%.9g", tag, static_cast<double>(col[0]), static_cast<double>(col[1]),
                  static_cast<double>(col[2]));
    s += buf;
  }
  std::snprintf(buf, sizeof buf, ",bounds,%d,%d,%d,%d", bounds.x0, bounds.y0, bounds.x1, bounds.y1);
  return s + buf;
}

std::vector<float> oracle(const Win& in, const std::string& param) {
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(in.px.data()), static_cast<std::streamsize>(in.px.size() * 4));
  const auto run = testing::python_oracle(BREVANTO_FILTER_GALLERY_EFFECTS_ORACLE,
                                          {src.string(), std::to_string(in.width), std::to_string(in.height),
                                           std::to_string(in.x0), std::to_string(in.y0), param, dst.string()});
  if (run.status != 0) {
    ADD_FAILURE() << "oracle " << param << " exited " << run.status;
    return {};
  }
  const auto bytes = fs::file_size(dst);
  std::vector<float> out(bytes / 4);
  std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  return out;
}

// Each case against the oracle on a 64 x 64 window off the document origin; every case
// must change the window, and every effect of `group` must be among the cases.
void expect_numpy(const std::vector<GalleryEffect>& cases, std::set<G> group) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  const Win w = window(64, 64, -13, 22, 7);
  const KernelContext cx{Rect{-20, 10, 70, 90}, ColorMode::Rgb, false};
  for (const GalleryEffect& e : cases) {
    Win got = w;
    artistic_fx::apply(e, got, cx);
    const std::string param = effect_param(e, cx.bounds);
    EXPECT_LE(max_diff(got.px, oracle(w, param)), 1e-4) << param;
    EXPECT_NE(got.px, w.px) << param;
    group.erase(e.filter);
  }
  EXPECT_TRUE(group.empty()) << group.size() << " effects of the group have no case";
}

using filter_modes::kModes;
using filter_modes::Mode;
using filter_modes::surface_of;

// The whole-area result of each case equals runs over random tile sizes and on one thread,
// bit for bit; a repeated run agrees; alpha is untouched; the effect changes the fixture.
void expect_tiles_agree(const std::vector<GalleryEffect>& cases, unsigned seed) {
  const Rect area{0, 0, 120, 90};
  const Rect bounds{3, 2, 117, 89};
  std::mt19937 rng(seed);
  // Under a reduced BREVANTO_TEST_SCALE each mode runs a share of the cases, shifted from
  // mode to mode so that every case still runs in some mode, one with alpha among them.
  for (std::size_t mi = 0; mi < std::size(kModes); ++mi) {
    const Mode& mode = kModes[mi];
    const Surface src = surface_of(mode.format, area, 53);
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
      for (int round = 0; round < 2; ++round) {
        const std::int32_t t = 16 + static_cast<std::int32_t>(rng() % 48);
        const auto tiled = apply_tiled(src, p, area, bounds, nullptr, t, std::nullopt);
        ASSERT_TRUE(tiled);
        EXPECT_EQ(tiled->read_region(area), want) << "tile " << t;
      }
      tbb::task_arena single(1);
      single.execute([&] {
        const auto one = apply_tiled(src, p, area, bounds, nullptr, 29, std::nullopt);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->read_region(area), want);
      });
    }
  }
}


Win applied(const GalleryEffect& e, Win w, const KernelContext& cx = {}) {
  artistic_fx::apply(e, w, cx);
  return w;
}

// ---- Brush Strokes ------------------------------------------------------------------------

const std::set<G> kBrushStrokes{G::AccentedEdges, G::AngledStrokes, G::Crosshatch, G::DarkStrokes,
                                G::InkOutlines,   G::Spatter,       G::SprayedStrokes, G::SumiE};

TEST(GalleryBrushStrokes, EveryEffectEqualsNumpyOn64x64) {
  std::vector<GalleryEffect> cases;
  for (G f : kBrushStrokes) cases.push_back(GalleryEffect::create(f));
  cases.push_back(with(G::AccentedEdges, {{"edgeWidth", 9}, {"edgeBrightness", 7}, {"smoothness", 13}}));
  cases.push_back(with(G::AngledStrokes, {{"directionBalance", 85}, {"strokeLength", 42}, {"sharpness", 10}}));
  cases.push_back(with(G::AngledStrokes, {{"directionBalance", 0}, {"strokeLength", 3}, {"sharpness", 0}}));
  cases.push_back(with(G::Crosshatch, {{"strokeLength", 31}, {"sharpness", 20}, {"strength", 3}}));
  cases.push_back(with(G::DarkStrokes, {{"balance", 9}, {"blackIntensity", 10}, {"whiteIntensity", 10}}));
  cases.push_back(with(G::InkOutlines, {{"strokeLength", 33}, {"darkIntensity", 50}, {"lightIntensity", 45}}));
  cases.push_back(with(G::Spatter, {{"sprayRadius", 25}, {"smoothness", 15}}));
  for (float d : {1.0f, 2.0f, 3.0f})
    cases.push_back(with(G::SprayedStrokes, {{"strokeLength", 17}, {"sprayRadius", 3}, {"strokeDirection", d}}));
  cases.push_back(with(G::SumiE, {{"strokeWidth", 15}, {"strokePressure", 15}, {"contrast", 40}}));
  cases.push_back(with(G::SumiE, {{"strokeWidth", 3}, {"strokePressure", 0}, {"contrast", 0}}));
  expect_numpy(cases, kBrushStrokes);
}

TEST(GalleryBrushStrokes, EdgeCases) {
  const Win w = window(24, 20, -4, 9, 11);
  // Accented Edges at edgeBrightness 25 leaves the window unchanged.
  EXPECT_EQ(applied(with(G::AccentedEdges, {{"edgeBrightness", 25}}), w).px, w.px);
  // Spatter with sprayRadius 0 reproduces the window exactly.
  EXPECT_EQ(applied(with(G::Spatter, {{"sprayRadius", 0}}), w).px, w.px);
  // Sprayed Strokes with sprayRadius 0 is a plain line blur along its direction; an
  // unlisted direction (a stored option number beyond the list) blurs like rightDiagonal.
  const struct {
    float option;
    std::int32_t dx, dy;
  } directions[] = {{0, 1, -1}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}, {9, 1, -1}};
  for (const auto& d : directions) {
    GalleryEffect e = with(G::SprayedStrokes, {{"sprayRadius", 0}, {"strokeLength", 8}});
    e.values["strokeDirection"] = d.option;
    Win want = w;
    artistic_fx::line_blur(want.px, 3, want.width, want.height, d.dx, d.dy, 4);
    EXPECT_EQ(applied(e, w).px, want.px) << d.option;
  }
  // Ink Outlines at strokeLength 1 does not smear: on a flat mid-grey (no edges, no
  // shadows or lights beyond 0.5) nothing changes.
  const Win grey = flat(12, 10, 0.5f);
  EXPECT_EQ(applied(with(G::InkOutlines, {{"strokeLength", 1}}), grey).px, grey.px);
  // Crosshatch with strokeLength below 3 (radius 0; only a stored value gets there) and
  // sharpness 0: only the grain acts, every channel moved by the same hash step.
  GalleryEffect grain_only = with(G::Crosshatch, {{"sharpness", 0}, {"strength", 2}});
  grain_only.values["strokeLength"] = 2.0f;
  const Win g = applied(grain_only, grey);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const std::int32_t X = grey.x0 + static_cast<std::int32_t>(i % grey.width);
    const std::int32_t Y = grey.y0 + static_cast<std::int32_t>(i / grey.width);
    const float want = 0.5f + (noise::cell_hash(X, Y, 81) - 0.5f) * 0.12f * 2.0f;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(g.px[3 * i + c], want) << i;
  }
  // Dark Strokes always blurs with radii 3 and 8: with no black or white intensity, pixels
  // well below the balance are the (1, 1) blur of radius 3, those well above it the (1, -1)
  // blur of radius 8.
  {
    Win A = w, B = w;
    artistic_fx::line_blur(A.px, 3, w.width, w.height, 1, 1, 3);
    artistic_fx::line_blur(B.px, 3, w.width, w.height, 1, -1, 8);
    const Win out = applied(with(G::DarkStrokes, {{"balance", 10}, {"blackIntensity", 0}, {"whiteIntensity", 0}}), w);
    const std::vector<float> L = w.lum();
    std::size_t low = 0, high = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const Win& want = L[i] < 0.65f ? A : B;
      if (L[i] >= 0.65f && L[i] <= 0.85f) continue;
      (L[i] < 0.65f ? low : high) += 1;
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(out.px[3 * i + c], want.px[3 * i + c]) << i;
    }
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, 0u);
  }
  // Sumi-e: strokePressure 0 uses exponent 1, 15 exponent 0.5; a flat window of luminance
  // 0.4 gives d = smoothstep(0.65, 0.15, 0.4) = 0.5.
  const Win sumi = flat(12, 10, 0.4f);
  for (const auto& [pressure, d] : {std::pair{0.0f, 0.5f}, std::pair{15.0f, std::sqrt(0.5f)}}) {
    const Win out = applied(with(G::SumiE, {{"strokePressure", pressure}, {"contrast", 0}}), sumi);
    for (float v : out.px) EXPECT_NEAR(v, 0.4f * (1.0f - 0.9f * 0.5f * d), 1e-6f) << pressure;
  }
}

TEST(GalleryBrushStrokes, TilesAndThreadsAgreeInEveryMode) {
  std::vector<GalleryEffect> cases;
  for (G f : kBrushStrokes) cases.push_back(GalleryEffect::create(f));
  cases.push_back(with(G::AccentedEdges, {{"edgeWidth", 14}, {"smoothness", 15}, {"edgeBrightness", 3}}));
  cases.push_back(with(G::AngledStrokes, {{"strokeLength", 50}, {"sharpness", 10}}));
  cases.push_back(with(G::Crosshatch, {{"strokeLength", 50}, {"sharpness", 20}}));
  cases.push_back(with(G::InkOutlines, {{"strokeLength", 50}}));
  cases.push_back(with(G::Spatter, {{"sprayRadius", 25}}));
  cases.push_back(with(G::SprayedStrokes, {{"strokeLength", 20}, {"sprayRadius", 25}, {"strokeDirection", 3}}));
  cases.push_back(with(G::SprayedStrokes, {{"strokeLength", 20}, {"strokeDirection", 1}}));
  cases.push_back(with(G::SumiE, {{"strokeWidth", 15}}));
  expect_tiles_agree(cases, 133);
}

// ---- Distort and Stylize ------------------------------------------------------------------

const std::set<G> kDistortStylize{G::DiffuseGlow, G::Glass, G::OceanRipple, G::GlowingEdges};

TEST(GalleryDistortStylize, EveryEffectEqualsNumpyOn64x64) {
  std::vector<GalleryEffect> cases;
  for (G f : kDistortStylize) cases.push_back(GalleryEffect::create(f));
  GalleryEffect glow = with(G::DiffuseGlow, {{"graininess", 10}, {"glowAmount", 20}, {"clearAmount", 0}});
  glow.background = {0.9f, 0.6f, 0.2f, 1.0f};
  cases.push_back(glow);
  cases.push_back(with(G::DiffuseGlow, {{"graininess", 3}, {"glowAmount", 4}, {"clearAmount", 20}}));
  for (float t : {0.0f, 1.0f, 2.0f, 3.0f})
    cases.push_back(with(G::Glass, {{"distortion", 20}, {"smoothness", 2 + 5 * t}, {"texture", t}, {"scaling", 50 + 50 * t}}));
  cases.push_back(with(G::Glass, {{"distortion", 9}, {"texture", 2}, {"invert", 1}, {"scaling", 200}}));
  cases.push_back(with(G::OceanRipple, {{"rippleSize", 1}, {"rippleMagnitude", 20}}));
  cases.push_back(with(G::OceanRipple, {{"rippleSize", 15}, {"rippleMagnitude", 3}}));
  cases.push_back(with(G::GlowingEdges, {{"edgeWidth", 14}, {"edgeBrightness", 20}, {"smoothness", 1}}));
  cases.push_back(with(G::GlowingEdges, {{"edgeWidth", 1}, {"edgeBrightness", 0}, {"smoothness", 15}}));
  expect_numpy(cases, kDistortStylize);
}

TEST(GalleryDistortStylize, EdgeCases) {
  const Win w = window(40, 36, -9, 14, 12);
  // Diffuse Glow with glowAmount 0 and graininess 0 leaves the window unchanged; with grain
  // but no glow, the pixels whose hash is below grain x 0.15 move half way to the
  // background and no other pixel changes.
  EXPECT_EQ(applied(with(G::DiffuseGlow, {{"glowAmount", 0}, {"graininess", 0}}), w).px, w.px);
  GalleryEffect grain = with(G::DiffuseGlow, {{"glowAmount", 0}, {"graininess", 10}});
  grain.background = {1.0f, 0.0f, 0.5f, 1.0f};
  const Win g = applied(grain, w);
  std::size_t moved = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = w.x0 + static_cast<std::int32_t>(i % w.width);
    const std::int32_t Y = w.y0 + static_cast<std::int32_t>(i / w.width);
    const bool hit = noise::cell_hash(X, Y, 101) < 0.3f * 0.15f;
    moved += hit ? 1 : 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const float o = w.px[3 * i + c];
      EXPECT_EQ(g.px[3 * i + c], hit ? o + (grain.background[c] - o) * 0.5f : o) << i;
    }
  }
  EXPECT_GT(moved, 0u);
  // Glass with distortion 0 and Ocean Ripple with rippleMagnitude 0 leave the window as it
  // is; under the flat inner faces of "blocks" the glass does not move the pixels.
  EXPECT_EQ(applied(with(G::Glass, {{"distortion", 0}}), w).px, w.px);
  EXPECT_EQ(applied(with(G::OceanRipple, {{"rippleMagnitude", 0}}), w).px, w.px);
  const Win blocks = applied(with(G::Glass, {{"distortion", 20}, {"texture", 1}, {"smoothness", 4}}), w);
  std::size_t still = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto X = static_cast<float>(w.x0 + static_cast<std::int32_t>(i % w.width));
    const auto Y = static_cast<float>(w.y0 + static_cast<std::int32_t>(i / w.width));
    const auto T = [](float x, float y) { return artistic_fx::texture("blocks", x, y, 1.0f); };
    if (T(X + 2.5f, Y) != T(X - 2.5f, Y) || T(X, Y + 2.5f) != T(X, Y - 2.5f)) continue;
    ++still;
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(blocks.px[3 * i + c], w.px[3 * i + c]) << i;
  }
  EXPECT_GT(still, 0u);
  EXPECT_NE(blocks.px, w.px);
  // Glowing Edges on a flat colour gives black; a hard step saturates at 1.
  for (float v : applied(GalleryEffect::create(G::GlowingEdges), flat(16, 12, 0.5f)).px) EXPECT_EQ(v, 0.0f);
  Win step = flat(16, 12, 0.0f);
  for (std::size_t i = 0; i < step.size(); ++i)
    if (i % step.width >= 8) step.px[3 * i] = 1.0f;
  const Win edges = applied(with(G::GlowingEdges, {{"edgeBrightness", 20}, {"edgeWidth", 1}, {"smoothness", 1}}), step);
  EXPECT_EQ(edges.px[3 * 8], 1.0f);   // red across the step
  EXPECT_EQ(edges.px[3 * 8 + 1], 0.0f);  // green does not change there
}

TEST(GalleryDistortStylize, TilesAndThreadsAgreeInEveryMode) {
  std::vector<GalleryEffect> cases;
  for (G f : kDistortStylize) cases.push_back(GalleryEffect::create(f));
  for (float t : {0.0f, 1.0f, 2.0f, 3.0f})
    cases.push_back(with(G::Glass, {{"distortion", 20}, {"smoothness", 15}, {"texture", t}, {"scaling", 200}}));
  cases.push_back(with(G::OceanRipple, {{"rippleSize", 15}, {"rippleMagnitude", 20}}));
  cases.push_back(with(G::GlowingEdges, {{"edgeWidth", 14}, {"smoothness", 15}}));
  cases.push_back(with(G::DiffuseGlow, {{"graininess", 10}, {"glowAmount", 20}, {"clearAmount", 0}}));
  expect_tiles_agree(cases, 141);
}

// ---- Texture ------------------------------------------------------------------------------

const std::set<G> kTexture{G::Craquelure, G::Grain, G::MosaicTiles, G::Patchwork, G::StainedGlass, G::Texturizer};

TEST(GalleryTexture, EveryEffectEqualsNumpyOn64x64) {
  std::vector<GalleryEffect> cases;
  for (G f : kTexture) cases.push_back(GalleryEffect::create(f));
  cases.push_back(with(G::Craquelure, {{"crackSpacing", 2}, {"crackDepth", 10}, {"crackBrightness", 0}}));
  cases.push_back(with(G::Craquelure, {{"crackSpacing", 60}, {"crackDepth", 3}, {"crackBrightness", 10}}));
  for (float t = 0; t < 10; ++t) {
    GalleryEffect grain = with(G::Grain, {{"intensity", 70 + 3 * t}, {"contrast", 10 * t}, {"grainType", t}});
    grain.foreground = {0.1f, 0.3f, 0.8f, 1.0f};
    grain.background = {0.95f, 0.9f, 0.2f, 1.0f};
    cases.push_back(grain);
  }
  cases.push_back(with(G::MosaicTiles, {{"tileSize", 5}, {"groutWidth", 1}, {"lightenGrout", 0}}));
  cases.push_back(with(G::MosaicTiles, {{"tileSize", 41}, {"groutWidth", 15}, {"lightenGrout", 10}}));
  cases.push_back(with(G::Patchwork, {{"squareSize", 0}, {"relief", 25}}));
  cases.push_back(with(G::Patchwork, {{"squareSize", 10}, {"relief", 3}}));
  GalleryEffect lead = with(G::StainedGlass, {{"cellSize", 4}, {"borderThickness", 1}, {"lightIntensity", 10}});
  lead.foreground = {0.2f, 0.1f, 0.05f, 1.0f};
  cases.push_back(lead);
  cases.push_back(with(G::StainedGlass, {{"cellSize", 27}, {"borderThickness", 20}, {"lightIntensity", 0}}));
  cases.push_back(with(G::Texturizer, {{"texture", 1}, {"scaling", 170}, {"relief", 50}, {"light", 5}, {"invert", 1}}));
  cases.push_back(with(G::Texturizer, {{"texture", 3}, {"scaling", 50}, {"relief", 23}, {"light", 2}}));
  expect_numpy(cases, kTexture);
}

TEST(GalleryTexture, EdgeCases) {
  const Win w = window(40, 36, -9, 14, 13);
  const auto pixel_at = [&](std::size_t i) {
    return std::pair{w.x0 + static_cast<std::int32_t>(i % w.width), w.y0 + static_cast<std::int32_t>(i / w.width)};
  };
  // Grain at intensity 0 and contrast 50 keeps every pixel up to the rounding of
  // (c - 0.5) + 0.5, for every type but "stippled", which still moves 30 % toward fg or bg.
  for (float t = 0; t < 10; ++t) {
    GalleryEffect e = with(G::Grain, {{"intensity", 0}, {"contrast", 50}, {"grainType", t}});
    e.foreground = {0.0f, 0.0f, 0.0f, 1.0f};
    e.background = {1.0f, 1.0f, 1.0f, 1.0f};
    const Win out = applied(e, w);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const auto [X, Y] = pixel_at(i);
      const float* o = w.px.data() + 3 * i;
      const float target = artistic_fx::lum(o[0], o[1], o[2]) > noise::cell_hash(X, Y, 211, 5) ? 1.0f : 0.0f;
      for (std::size_t c = 0; c < 3; ++c) {
        const float want = e.choice("grainType") == "stippled" ? o[c] + (target - o[c]) * 0.3f : o[c];
        ASSERT_EQ(out.px[3 * i + c], (want - 0.5f) * 1.0f + 0.5f) << e.choice("grainType") << " " << i;
      }
    }
  }
  // A grain type beyond the list (a stored option number) acts as "regular".
  GalleryEffect odd = with(G::Grain, {{"intensity", 80}});
  odd.values["grainType"] = 12.0f;
  EXPECT_EQ(applied(odd, w).px, applied(with(G::Grain, {{"intensity", 80}, {"grainType", 0}}), w).px);
  // Patchwork with relief 0 gives flat squares, each the colour of its centre pixel, the
  // squares anchored to document coordinates (S = 9 at squareSize 4).
  const Win patch = applied(with(G::Patchwork, {{"relief", 0}}), w);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto [X, Y] = pixel_at(i);
    const auto centre = [](std::int32_t v) {
      return static_cast<std::int32_t>(9.0f * (std::floor((static_cast<float>(v) + 0.5f) / 9.0f) + 0.5f));
    };
    const artistic_fx::Rgb want = w.at(centre(X), centre(Y));
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(patch.px[3 * i + c], want[c]) << i;
  }
  // Craquelure with crackDepth 0: no grooves and no relief, only the brightness factor.
  const Win flat_crack = applied(with(G::Craquelure, {{"crackDepth", 0}, {"crackBrightness", 4}}), w);
  const float b = 4.0f / 10.0f * 0.5f + 0.55f;
  for (std::size_t k = 0; k < w.px.size(); ++k) ASSERT_EQ(flat_crack.px[k], w.px[k] * b * 1.0f) << k;
  // Stained Glass with empty bounds uses rad = 1: beyond a pixel of the centre no light.
  const GalleryEffect glass = with(G::StainedGlass, {{"lightIntensity", 10}, {"borderThickness", 1}});
  const Win lit = applied(glass, w, KernelContext{Rect{5, 30, 5, 30}, ColorMode::Rgb, false});
  const Win dark = applied(with(G::StainedGlass, {{"lightIntensity", 0}, {"borderThickness", 1}}), w,
                           KernelContext{Rect{5, 30, 5, 30}, ColorMode::Rgb, false});
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto [X, Y] = pixel_at(i);
    if (std::abs(X - 5) <= 1 && std::abs(Y - 30) <= 1) continue;
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(lit.px[3 * i + c], dark.px[3 * i + c]) << i;
  }
  // Texturizer is the relief shader itself.
  const GalleryEffect tex = with(G::Texturizer, {{"texture", 2}, {"relief", 30}, {"light", 6}, {"invert", 1}});
  Win want = w;
  artistic_fx::texturize(want, "burlap", "left", true, 100.0f, 30.0f);
  EXPECT_EQ(applied(tex, w).px, want.px);
}

TEST(GalleryTexture, TilesAndThreadsAgreeInEveryMode) {
  std::vector<GalleryEffect> cases;
  for (G f : kTexture) cases.push_back(GalleryEffect::create(f));
  cases.push_back(with(G::Craquelure, {{"crackSpacing", 100}}));
  for (float t = 1; t < 10; ++t) cases.push_back(with(G::Grain, {{"intensity", 90}, {"grainType", t}}));
  cases.push_back(with(G::MosaicTiles, {{"tileSize", 100}, {"groutWidth", 15}}));
  cases.push_back(with(G::Patchwork, {{"squareSize", 10}, {"relief", 25}}));
  cases.push_back(with(G::StainedGlass, {{"cellSize", 50}, {"borderThickness", 20}, {"lightIntensity", 10}}));
  cases.push_back(with(G::StainedGlass, {{"cellSize", 2}, {"lightIntensity", 10}}));
  cases.push_back(with(G::Texturizer, {{"texture", 1}, {"scaling", 200}, {"relief", 50}}));
  expect_tiles_agree(cases, 144);
}

}  // namespace filter_gallery_effects_test
}  // namespace brevanto
