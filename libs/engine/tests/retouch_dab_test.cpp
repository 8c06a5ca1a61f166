// The dab tools: their undo labels, their lenient parameters, the Dodge stroke that never
// goes beyond one full pass, the opacity bound, locked transparency, the derived blur
// radius and the per-dab amounts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "algo/retouch/dab_kernels.hpp"
#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/dab_tools.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_dab_test {

using edit_checks::parsed;
using edit_checks::run;
namespace rc = retouch_cmds;

// Most tests here send a stroke as JSON through a paint command and compare the layer's samples
// before and after; two others call `DabTool::parse` directly, and one of those feeds the returned
// effect a hand-built region of one pixel. Where an exact colour is expected, it comes from
// running the `dodge_burn` or `sponge` kernel once on the original pixel, so the tests check how
// dabs add up and not the kernels' own formulas. Float samples keep 8-bit rounding out of the
// results, which lets the tolerances be as tight as 1e-6.
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr std::int32_t W = 48, H = 40;

// A float document with one layer "L" of varied colour and alpha 1 (or varied alpha).
Session& varied(Session& s, bool varied_alpha = false) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster("L", kRgbaF);
  std::vector<float> px(static_cast<std::size_t>(W * H) * 4);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      float* p = px.data() + static_cast<std::size_t>(y * W + x) * 4;
      // The channels repeat with different periods, so neighbouring pixels differ and each tool
      // has something to change. Red runs from 0.2 to 0.8, green from 0.1 to 0.9, and blue takes
      // 0, 0.5 or 1. At (24,20), for example: red 0.2 + 0.6 * 3/6 = 0.5, green 0.1, blue 1.
      p[0] = 0.2f + 0.6f * static_cast<float>(x % 7) / 6.0f;
      p[1] = 0.1f + 0.8f * static_cast<float>(y % 5) / 4.0f;
      p[2] = static_cast<float>((x + y) % 3) / 2.0f;
      // The varied alpha cycles through 0, 1/3, 2/3 and 1, so it includes fully transparent
      // pixels.
      p[3] = varied_alpha ? static_cast<float>((x * 3 + y) % 4) / 3.0f : 1.0f;
    }
  layer_builders::pixels_of(l).write_region(Rect{0, 0, W, H}, px);
  d.layers.push_back(std::move(l));
  // Read before the move below, after which `d` no longer holds its layers reliably.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // reference cannot do.
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// The reference points into the active document. A test that needs the state before a stroke must
// copy it into a Surface or a vector before running the command.
const Surface& pixels(const Session& s) { return *s.active_state()->doc->layers.back().surface(); }

// The members of a JSON object without its braces. Both diagonals have their midpoint at (24,20)
// and the last segment ends there, so the path passes that pixel three times; the Dodge test
// relies on this.
const char* const kStroke = R"("points":[[10,10],[38,30],[10,30],[38,10],[24,20]],"size":16,"hardness":100)";

// `extra` is pasted straight after the stroke, so it must be empty or begin with a comma.
std::string with(std::string_view extra) { return "{" + std::string(kStroke) + std::string(extra) + "}"; }

TEST(DabTools, UndoLabelsNameTheTool) {
  const std::pair<const char*, const char*> rows[] = {{"paint.blur", "Blur Tool"},     {"paint.sharpen", "Sharpen Tool"},
                                                      {"paint.smudge", "Smudge Tool"}, {"paint.dodge", "Dodge Tool"},
                                                      {"paint.burn", "Burn Tool"},     {"paint.sponge", "Sponge Tool"}};
  for (const auto& [id, label] : rows) {
    SCOPED_TRACE(id);
    // A new session per tool, so that the one step expected below is counted from an untouched
    // history.
    Session s;
    varied(s);
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, id, parsed(with("")));
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(pixels(s).read_region(Rect{0, 0, W, H}), before.doc->layers.back().surface()->read_region(Rect{0, 0, W, H}));
    edit_checks::expect_one_step(s, before, label);
  }
}

TEST(DabTools, LenientParameters) {
  Session s;
  varied(s);
  // Runs each variant on its own new document, so results can be compared with each other and `s`
  // stays unedited for the refusals further down.
  const auto result = [&](std::string_view id, std::string_view extra) {
    Session t;
    varied(t);
    auto r = run(t, id, parsed(with(extra)));
    EXPECT_TRUE(r) << r.error();
    return pixels(t).read_region(Rect{0, 0, W, H});
  };
  // Strength is clamped to 1..100 and not refused: 0 acts as 1, and 500 as 100.
  EXPECT_EQ(result("paint.blur", R"(,"strength":0)"), result("paint.blur", R"(,"strength":1)"));
  EXPECT_EQ(result("paint.blur", R"(,"strength":500)"), result("paint.blur", R"(,"strength":100)"));
  EXPECT_NE(result("paint.dodge", R"(,"range":"shadows")"), result("paint.dodge", R"(,"range":"highlights")"));
  const auto before = edit_checks::snapshot(s);
  // A value of another JSON type is refused.
  const std::pair<const char*, const char*> typed[] = {
      {R"(,"exposure":"high")",
       "invalid parameters for `paint.dodge`: `exposure`: invalid type: string \"high\", expected "
       "f64"},
      {R"(,"range":2)",
       "invalid parameters for `paint.dodge`: `range`: invalid type: integer `2`, expected a "
       "string"}};
  for (const auto& [extra, error] : typed) {
    auto r = run(s, "paint.dodge", parsed(with(extra)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
  auto sponge = run(s, "paint.sponge", parsed(with(R"(,"mode":true)")));
  ASSERT_FALSE(sponge);
  EXPECT_EQ(sponge.error(),
            "invalid parameters for `paint.sponge`: `mode`: invalid type: boolean `true`, expected "
            "a string");
  const std::pair<const char*, const char*> refused[] = {
      {R"(,"range":"Midtones")", "invalid parameters for `paint.dodge`: unknown range `Midtones` (shadows|midtones|highlights)"},
      {R"(,"range":"")", "invalid parameters for `paint.dodge`: unknown range `` (shadows|midtones|highlights)"}};
  for (const auto& [extra, error] : refused) {
    auto r = run(s, "paint.dodge", parsed(with(extra)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
    // The snapshot was taken before the wrongly typed values were tried, so this also shows that
    // those refusals left no trace.
    edit_checks::expect_unchanged(s, before);
  }
  auto mode = run(s, "paint.sponge", parsed(with(R"(,"mode":"vivid")")));
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error(), "invalid parameters for `paint.sponge`: unknown mode `vivid` (desaturate|saturate)");
  auto other = rc::DabTool::parse(s, "paint.stroke", json::Value(json::Object{}), 10);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "invalid parameters for `paint.stroke`: not a sequential-dab tool");
  // Parameters that are no object take every default.
  EXPECT_TRUE(rc::DabTool::parse(s, "paint.burn", json::Value(3), 10));
}

TEST(DabTools, TheBlurRadiusFollowsTheSize) {
  Session s;
  // The radius grows far more slowly than the size: ten times the size, from 100 to 1000, only
  // takes it from 3 to 4. The expected pads all equal three radii plus one: 4, 10 and 13.
  for (const auto [size, radius, pad] : {std::tuple{10.0f, 1.0f, 4}, std::tuple{100.0f, 3.0f, 10}, std::tuple{1000.0f, 4.0f, 13}}) {
    auto t = rc::DabTool::parse(s, "paint.sharpen", json::Value(json::Object{}), size);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->radius, radius);
    EXPECT_EQ(t->pad(), pad);
  }
}

TEST(DabTools, OneDodgeStrokeNeverGoesBeyondOneFullPass) {
  Session s;
  varied(s);
  const Surface before = pixels(s);
  // Back and forth over the same pixels with a hard brush: coverage 1 in the middle.
  ASSERT_TRUE(run(s, "paint.dodge", parsed(with(R"(,"exposure":100,"spacing":5,"protectTones":false)"))));
  const Surface& after = pixels(s);
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const auto b = before.rgba(x, y), a = after.rgba(x, y);
      // The ceiling for this pixel: the kernel at full amount on its colour before the stroke.
      // Midtones is what the stroke uses when no range is given, and the second `false` matches
      // `protectTones` being off.
      const retouch::Rgb full = retouch::dodge_burn({b[0], b[1], b[2]}, retouch::ToneRange::Midtones, false, false, 1.0f);
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(a[k], b[k] - 1e-6f);
        EXPECT_LE(a[k], full[k] + 1e-6f) << x << "," << y;
      }
    }
  // The centre of the stroke took exactly one full pass; a second stroke lightens further.
  const auto b = before.rgba(24, 20), a = after.rgba(24, 20);
  const retouch::Rgb full = retouch::dodge_burn({b[0], b[1], b[2]}, retouch::ToneRange::Midtones, false, false, 1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], full[k], 1e-6f);
  ASSERT_TRUE(run(s, "paint.dodge", parsed(with(R"(,"exposure":100,"protectTones":false)"))));
  // The second stroke starts from the lightened pixels, so it may pass the first one's ceiling.
  // Green is compared because it started at 0.1 and has room to rise, while blue is already 1 at
  // this pixel. `a` is a copy and still holds the values after the first stroke.
  EXPECT_GT(pixels(s).rgba(24, 20)[1], a[1]);
}

TEST(DabTools, OpacityFiftyGivesAtMostHalfTheChange) {
  for (const char* id : {"paint.blur", "paint.sharpen", "paint.smudge", "paint.dodge", "paint.burn", "paint.sponge"}) {
    SCOPED_TRACE(id);
    Session full, half;
    varied(full);
    varied(half);
    const Surface before = pixels(full);
    ASSERT_TRUE(run(full, id, parsed(with(R"(,"spacing":5)"))));
    ASSERT_TRUE(run(half, id, parsed(with(R"(,"spacing":5,"opacity":50)"))));
    const std::vector<float> b = before.read_region(Rect{0, 0, W, H});
    const std::vector<float> f = pixels(full).read_region(Rect{0, 0, W, H});
    const std::vector<float> h = pixels(half).read_region(Rect{0, 0, W, H});
    // An upper bound for each sample, not an equality: if the full stroke takes a sample from 0.2
    // to 0.6, the half one may take it no further than 0.4.
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_LE(std::abs(h[i] - b[i]), 0.5f * std::abs(f[i] - b[i]) + 1e-6f) << i;
  }
}

TEST(DabTools, LockedTransparencyKeepsAlpha) {
  for (const char* id : {"paint.blur", "paint.sharpen", "paint.smudge", "paint.dodge", "paint.sponge"}) {
    SCOPED_TRACE(id);
    Session s;
    // With alpha 1 everywhere, averaging neighbours would give 1 again and the test would pass
    // even without the lock.
    varied(s, true);
    // The session's document is const, so the lock is set on a copy, which is then added as a
    // further document and has its layer selected anew.
    Document d = *s.active_state()->doc;
    d.layers.back().locks.transparency = true;
    const LayerId id_l = d.layers.back().id;
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(id_l));
    const Surface before = pixels(s);
    ASSERT_TRUE(run(s, id, parsed(with(R"(,"fingerPainting":true)"))));
    const std::vector<float> b = before.read_region(Rect{0, 0, W, H});
    const std::vector<float> a = pixels(s).read_region(Rect{0, 0, W, H});
    // Guards against an empty pass: a stroke that did nothing would keep alpha too.
    bool changed = false;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (i % 4 == 3) EXPECT_EQ(a[i], b[i]) << i;
      else changed = changed || a[i] != b[i];
    }
    EXPECT_TRUE(changed);
  }
}

TEST(DabTools, PerDabAmounts) {
  Session s;
  // Spacing of 100 % and above: p = 1, so a Sponge dab at full coverage goes half way.
  auto sponge = rc::DabTool::parse(s, "paint.sponge", parsed(R"({"mode":"saturate","vibrance":false})"), 10);
  ASSERT_TRUE(sponge);
  // A region of one pixel whose footprint covers the same rectangle, so the dab's arithmetic can
  // be checked without brush shape or stroke spacing.
  paint::retouch::Region region;
  region.rect = Rect{0, 0, 1, 1};
  region.channels = 4;
  region.data = {0.6f, 0.4f, 0.3f, 0.7f};
  paint::retouch::Footprint f;
  f.rect = region.rect;
  f.coverage = {1.0f};
  auto effect = sponge->effect(kRgbaF, 2.0f);
  effect(region, f);
  // The 0.5 is the sponge's strength when the parameters name none; `true` and `false` repeat the
  // saturate mode and the vibrance switch given above.
  const retouch::Rgb want = retouch::sponge({0.6f, 0.4f, 0.3f}, true, false, 0.5f);
  EXPECT_FLOAT_EQ(region.data[0], want[0]);
  EXPECT_FLOAT_EQ(region.data[1], want[1]);
  EXPECT_FLOAT_EQ(region.data[2], want[2]);
  // Alpha passes through the effect unchanged, even at full coverage.
  EXPECT_EQ(region.data[3], 0.7f);
  // A Tone effect given the same pixel twice never goes beyond its full coverage.
  auto dodge = rc::DabTool::parse(s, "paint.dodge", parsed(R"({"exposure":100})"), 10);
  ASSERT_TRUE(dodge);
  // One effect object has to serve all three calls below, because the coverage a pixel has
  // gathered carries over from dab to dab.
  auto tone = dodge->effect(kRgbaF, 0.25f);
  region.data = {0.3f, 0.3f, 0.3f, 1.0f};
  f.coverage = {0.6f};
  tone(region, f);
  tone(region, f);
  tone(region, f);
  // Here the second flag is `true`, since `protectTones` was left out of the parameters and is on
  // by default.
  const float once = retouch::dodge_burn({0.3f, 0.3f, 0.3f}, retouch::ToneRange::Midtones, false, true, 1.0f)[0];
  // Each dab covers 0.6 of what is still uncovered: 0.6, then 0.84, then 0.936. The sum approaches
  // 1 but cannot pass it.
  const float grown = 0.6f + 0.6f * (1 - 0.6f);
  const float grown3 = grown + 0.6f * (1 - grown);
  // The blend starts from the original 0.3 and not from the result of the previous dab;
  // compounding the kernel on lightened values would give a different number.
  EXPECT_NEAR(region.data[0], 0.3f + grown3 * (once - 0.3f), 1e-6f);
}

TEST(DabTools, SampleAllLayersIsIgnoredForAMask) {
  Session s;
  varied(s);
  Document d = *s.active_state()->doc;
  d.layers.back().mask = LayerMask::reveal_all();
  layer_builders::pixels_of(d.layers.back()).write_region(Rect{0, 0, 1, 1}, std::vector<float>{1, 1, 1, 1});
  // Hiding the left 24 columns puts a hard edge at x = 24, in the middle of the stroke, for the
  // blur to soften.
  d.layers.back().mask->surface.fill_rect(Rect{0, 0, 24, H}, std::vector<float>{0.0f});
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
  Session t;
  // Copied before either stroke runs, so both sessions start from the same pixels, mask and layer
  // id.
  t.add_document(Document(*s.active_state()->doc));
  ASSERT_TRUE(t.select_layer(id));
  ASSERT_TRUE(run(s, "paint.blur", parsed(with(R"(,"target":"mask","sampleAllLayers":true)"))));
  ASSERT_TRUE(run(t, "paint.blur", parsed(with(R"(,"target":"mask")"))));
  // The two runs differ only in `sampleAllLayers`, so equal masks show that the flag has no effect
  // on a mask target.
  EXPECT_EQ(s.active_state()->doc->layers.back().mask->surface.read_region(Rect{0, 0, W, H}),
            t.active_state()->doc->layers.back().mask->surface.read_region(Rect{0, 0, W, H}));
}

}  // namespace retouch_dab_test
}  // namespace brevanto
