// "paint.bucket" and "paint.gradient": the bucket's region against a flood fill written
// here (contiguous and global, every tolerance step), anti-aliasing, opacity, the
// transparency lock, the selection, sampling all layers, pattern contents and the colour
// parser; the gradient's five styles against their formulas evaluated here, reverse and
// zero-length handles, stops, transparency, selections and the parameter refusals; the
// seven built-in patterns; hostile parameters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/paint_tools.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace paint_tools_test {

using edit_checks::parsed;
using layer_builders::kRgba8;
using Rgba = std::array<float, 4>;

json::Value P(std::string_view text) { return parsed(text); }

// The picture is 40 x 30, 1200 pixels, and row-major vectors index it as y * kW + x. Some JSON
// texts below spell these sizes out (x 40 as the first column past the right edge, a gradient to
// [40,30]), so they have to change together with the constants.
constexpr std::int32_t kW = 40, kH = 30;

// A fixed picture of coloured blocks with a few near-colours and a transparent hole, so
// that tolerances between 0 and 255 give different regions.
Rgba picture(std::int32_t x, std::int32_t y) {
  // The hole covers x 30..39 and y 20..29; the rows above it, y 10..19, are just as transparent
  // but carry colour values. Together they make one 10 x 20 area in which alpha is 0.
  if (x >= 30 && y >= 20) return {0, 0, 0, 0};
  if (x >= 30 && y >= 10) return {0.3f, 0.9f, 0.1f, 0.0f};  // transparent with colour values
  // Blocks are 5 wide and 4 high. Since 7 and 13 both leave 1 modulo 6, h is (x / 5 + y / 4) % 6,
  // so equal shades run along diagonals of blocks. Pixel (12, 9) has 2 * 7 + 2 * 13 = 40, and 40 %
  // 6 = 4.
  const std::uint32_t h = (static_cast<std::uint32_t>(x / 5) * 7u + static_cast<std::uint32_t>(y / 4) * 13u) % 6u;
  // Shade 0.2 stands at index 0 and again at index 4, so there are blocks of the same colour that
  // do not touch. Without them a contiguous and a global fill would be harder to tell apart.
  const float shades[6] = {0.2f, 0.22f, 0.3f, 0.6f, 0.2f, 0.9f};
  // The first column of each block is 4 steps of 8 bits lighter in red and 4 darker in blue than
  // the rest. A tolerance of 0 stops at that column and a tolerance of 4 takes it in.
  const float v = shades[h] + (x % 5 == 0 ? 4.0f / 255.0f : 0.0f);
  return {v, 0.5f, 1.0f - v, 1.0f};
}

// Puts the picture into the layer "L" of a new document in the given format and makes that layer
// the active one, which the paint commands then work on. The session comes back by reference, so
// the caller has to keep it alive.
Session& with_picture(Session& s, const PixelFormat& format = kRgba8, bool lock_transparency = false) {
  Document d = Document::create("D", kW, kH, ColorMode::Rgb, format.sample);
  d.layers.push_back(Layer::raster("L", format));
  Surface& px = layer_builders::pixels_of(d.layers.back());
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) px.write_pixel(x, y, from_rgba(format, picture(x, y)));
  d.layers.back().locks.transparency = lock_transparency;
  // The id is read before the document is moved into the session; afterwards d no longer holds the
  // layer.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// The reference leads into the document that is active at the moment of the call. Tests and
// commands put a new document in its place, so it is fetched again after each change instead of
// being kept.
const Surface& pixels(const Session& s) {
  return s.active_state()->doc->layers.back().content.get<LayerContent::Raster>();
}

std::array<int, 4> bytes(const Rgba& c) {
  std::array<int, 4> out{};
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = static_cast<int>(std::clamp(c[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  return out;
}

// The flood fill the bucket must agree with: a pixel matches the seed when both are fully
// transparent or every 8-bit channel lies within t; contiguous is a 4-connected search.
std::vector<bool> oracle(const Session& s, int sx, int sy, int t, bool contiguous) {
  // Works on an 8-bit copy of the layer as it is now, so it has to be called before the bucket
  // paints over it.
  std::vector<std::array<int, 4>> img(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) img[y * kW + x] = bytes(pixels(s).rgba(x, y));
  const auto seed = img[sy * kW + sx];
  auto match = [&](int i) {
    // Two fully transparent pixels match whatever colour they carry, even at tolerance 0. From
    // (35, 25) the region therefore also takes the rows y 10..19, whose hidden colour differs, 200
    // pixels in all.
    if (img[i][3] == 0 && seed[3] == 0) return true;
    for (int c = 0; c < 4; ++c)
      if (std::abs(img[i][c] - seed[c]) > t) return false;
    return true;
  };
  std::vector<bool> in(kW * kH, false);
  if (!contiguous) {
    // A global fill compares each pixel with the seed and ignores whether a path leads there.
    for (int i = 0; i < kW * kH; ++i) in[i] = match(i);
    return in;
  }
  std::deque<std::pair<int, int>> todo{{sx, sy}};
  // A pixel is marked when it is queued, not when it is taken out, so each enters the queue at
  // most once and the search ends after at most 1200 rounds. The seed needs its mark here, before
  // the loop.
  in[sy * kW + sx] = true;
  while (!todo.empty()) {
    auto [x, y] = todo.front();
    todo.pop_front();
    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : d) {
      const int nx = x + o[0], ny = y + o[1];
      // The bounds come first, because the index computed from nx and ny would otherwise reach
      // outside the vectors or wrap into a neighbouring row.
      if (nx < 0 || ny < 0 || nx >= kW || ny >= kH || in[ny * kW + nx] || !match(ny * kW + nx)) continue;
      in[ny * kW + nx] = true;
      todo.emplace_back(nx, ny);
    }
  }
  return in;
}

TEST(PaintBucket, TheRegionIsTheFloodFillOfTheToleranceContiguousOrNot) {
  struct Case {
    int x, y, tolerance;
    bool contiguous;
  };
  // From (2, 2), tolerance 0 gives columns 1..4 of the first block, 16 pixels; 4 adds column 0; 30
  // also reaches the shades 0.22 and 0.3 and stops at 0.6. The global cases start on the second
  // 0.2 shade. 255 covers the whole canvas, even the hole. (7, 17) lies in a 0.9 block whose
  // neighbours are all 0.2, about 178 steps away, so 103 keeps to its 20 pixels.
  const Case cases[] = {{2, 2, 0, true},   {2, 2, 4, true},   {2, 2, 30, true},  {12, 9, 0, false},
                        {12, 9, 26, false}, {0, 0, 255, true}, {35, 25, 0, true}, {33, 12, 0, true},
                        {7, 17, 103, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " t=" << c.tolerance << " contiguous=" << c.contiguous);
    Session s;
    with_picture(s);
    // Computed from the untouched layer; after the fill below, the same call would search the
    // painted pixels.
    const std::vector<bool> expected = oracle(s, c.x, c.y, c.tolerance, c.contiguous);
    // The text ".7" is glued to x, so a click at 2.7 has to seed pixel 2, while y stays whole.
    // Anti-aliasing is off because the oracle knows only in or out, and magenta does not occur in
    // the picture.
    const std::string params = R"({"x":)" + std::to_string(c.x) + R"(.7,"y":)" + std::to_string(c.y) +
                               R"(,"tolerance":)" + std::to_string(c.tolerance) + R"(,"contiguous":)" +
                               (c.contiguous ? "true" : "false") + R"(,"antiAlias":false,"color":"#ff00ff"})";
    EXPECT_EQ(edit_checks::edited(s, "paint.bucket", P(params), "Paint Bucket"), P(R"({"filled":true})"));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto got = bytes(pixels(s).rgba(x, y));
        // Outside the region all four channels must equal the picture, so the colour hidden under
        // the transparent pixels has to survive the fill too.
        const auto want = expected[y * kW + x] ? std::array<int, 4>{255, 0, 255, 255} : bytes(picture(x, y));
        // Mismatches are counted instead of reported one by one, so a wrong region gives one
        // failure with its trace and not up to 1200.
        if (got != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PaintBucket, AntiAliasingSoftensOnePixelEachSideOfTheBorder) {
  // The hard fill is the reference for the soft one. Both get the same click and differ only in
  // that the soft call leaves "antiAlias" out and so takes its default.
  Session hard, soft;
  with_picture(hard);
  with_picture(soft);
  ASSERT_TRUE(edit_checks::run(hard, "paint.bucket", P(R"({"x":2,"y":2,"tolerance":0,"antiAlias":false,"color":"#ff00ff"})")));
  ASSERT_TRUE(edit_checks::run(soft, "paint.bucket", P(R"({"x":2,"y":2,"tolerance":0,"color":"#ff00ff"})")));
  const std::vector<bool> region = oracle(hard, 2, 2, 255, false);  // everything: only to size the loops
  (void)region;
  int partial = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const auto h = bytes(pixels(hard).rgba(x, y));
      const auto a = bytes(pixels(soft).rgba(x, y));
      const auto orig = bytes(picture(x, y));
      // A pixel counts as filled when the hard result differs from the picture. That is reliable
      // because no picture pixel is already opaque magenta.
      const bool filled = h != orig;
      // Near a filled pixel (3 x 3) the soft edge may differ; farther away nothing does.
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // The 3 x 3 window includes the pixel itself, so each filled pixel is near, and
          // neighbours off the canvas are skipped before they are read.
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < kW && ny < kH && bytes(pixels(hard).rgba(nx, ny)) != bytes(picture(nx, ny)))
            near = true;
        }
      if (!near) EXPECT_EQ(a, orig) << x << "," << y;
      // Counts pixels that are neither the original nor the full fill colour, the blended ones.
      if (a != orig && a != std::array<int, 4>{255, 0, 255, 255}) ++partial;
      if (filled && !near) ADD_FAILURE();
    }
  // Without this check a soft fill identical to the hard one would pass everything above.
  EXPECT_GT(partial, 0);
}

TEST(PaintBucket, OpacityBlendsOverOpaqueAndTransparentPixels) {
  Session s;
  Document d = Document::create("D", 8, 8, ColorMode::Rgb, SampleType::F32);
  // Float samples hold 0.5 exactly, so the blends below can be compared without a tolerance; 8
  // bits would have to round it.
  const PixelFormat f32{ColorMode::Rgb, SampleType::F32, true};
  d.layers.push_back(Layer::raster("L", f32));
  // Columns 0..3 are opaque blue and columns 4..7 stay transparent, which gives one click on each
  // kind of ground.
  layer_builders::pixels_of(d.layers.back()).fill_rect(Rect{0, 0, 4, 8}, from_rgba(f32, {0, 0, 1, 1}));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers.back().id));
  EXPECT_EQ(edit_checks::edited(s, "paint.bucket", P(R"({"x":1,"y":1,"opacity":50,"color":"#ff0000","antiAlias":false})"),
                                "Paint Bucket"),
            P(R"({"filled":true})"));
  // Half red over opaque blue: 0.5 * 1 + 0.5 * 0 in red, 0.5 * 0 + 0.5 * 1 in blue, and alpha
  // stays 1.
  EXPECT_EQ(pixels(s).rgba(1, 1), (Rgba{0.5f, 0, 0.5f, 1}));
  // The click on the blue half must not spill into the transparent half.
  EXPECT_EQ(pixels(s).rgba(5, 1), (Rgba{0, 0, 0, 0}));
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket", P(R"({"x":6,"y":1,"opacity":50,"color":"#ff0000","antiAlias":false})")));
  // Over a transparent pixel there is no colour to mix with, so red stays at its full 1 and the
  // opacity shows in alpha alone. Colours are stored unmultiplied; otherwise red would read 0.5.
  EXPECT_EQ(pixels(s).rgba(5, 1), (Rgba{1, 0, 0, 0.5f}));
  // Opacity 0 (or less) changes nothing: the answer says so and no step is recorded.
  const Rect all{0, 0, 8, 8};
  const auto before = pixels(s).to_interleaved(all);
  const std::size_t steps = s.active_state()->history.undo_.size();
  for (const char* params : {R"({"x":1,"y":1,"opacity":0})", R"({"x":1,"y":1,"opacity":-5})"}) {
    const auto r = edit_checks::run(s, "paint.bucket", P(params));
    ASSERT_TRUE(r) << r.error();
    // Such a call is a success, not a refusal, and the answer carries "changed" as false.
    EXPECT_EQ(*r, P(R"({"changed":false,"filled":false})"));
  }
  EXPECT_EQ(pixels(s).to_interleaved(all), before);
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  // Ctrl+Z takes the fills back one by one.
  ASSERT_TRUE(edit_checks::run(s, "edit.undo"));
  // One undo removes the second fill and leaves the first. Had an opacity 0 call recorded a step,
  // the undo would have been spent on it and this pixel would still be red.
  EXPECT_EQ(pixels(s).rgba(5, 1), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixels(s).rgba(1, 1), (Rgba{0.5f, 0, 0.5f, 1}));
}

TEST(PaintBucket, AClickOutsideTheCanvasFillsNothing) {
  Session s;
  with_picture(s);
  const Rect all{0, 0, kW, kH};
  const auto before = pixels(s).to_interleaved(all);
  // The three clicks are one column left of the canvas, the first column past its right edge (40
  // is kW), and a y far beyond what a 32-bit integer holds, which has to be caught rather than
  // wrap to a row inside.
  for (const char* p : {R"({"x":-1,"y":3})", R"({"x":40,"y":3})", R"({"x":3,"y":1e30})"}) {
    EXPECT_EQ(edit_checks::unchanged_success(s, "paint.bucket", P(p)), P(R"({"filled":false})")) << p;
    EXPECT_EQ(pixels(s).to_interleaved(all), before);
  }
}

// A fill or a gradient whose working copy and rewritten tiles would pass the preferences'
// memory limit is refused before it starts, the limit named and the document unchanged, as
// Fill and the filters are; a selection or a small canvas under the same limit is painted.
TEST(PaintBucket, TheMemoryLimitRefusesAFillBeforeItStarts) {
  Session s;
  // 6000 x 6000 RGBA of 8 bits: the new 4-byte plane for the tiles, the 4-byte canvas copy
  // the region is found on and its coverage byte, 9 bytes a pixel, 309 MiB; no tile is
  // stored, so the undo history keeps nothing of the old plane's size.
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, 6000, 256));
  // 6000 * 6000 * 9 = 324,000,000 bytes, which is 308.99 MiB and is named as 309.
  EXPECT_EQ(edit_checks::refused(s, "paint.bucket", P(R"({"x":5,"y":5,"color":"#ff0000"})")),
            "Paint Bucket needs about 309 MiB, more than the memory limit of 256 MiB (Preferences \u203a "
            "Performance \u203a Memory usage (MB))");
  // A gradient rewrites the canvas's tiles (the new 4-byte plane, 138 MiB, over 128 MiB), or
  // the selection's.
  s.prefs->performance.memory_usage_mb = 128;
  // 6000 * 6000 * 4 = 144,000,000 bytes are 137.3 MiB, so the message rounds up. The limit was
  // lowered from 256 to 128 because this need would have fitted under the old one.
  EXPECT_EQ(edit_checks::refused(s, "paint.gradient", P(R"({"from":[0,0],"to":[100,100]})")),
            "Gradient needs about 138 MiB, more than the memory limit of 128 MiB (Preferences \u203a "
            "Performance \u203a Memory usage (MB))");
  // With 64 x 64 pixels selected, the same gradient on the same canvas passes under the same
  // limit, so the estimate has to follow the painted area and not the canvas.
  ASSERT_TRUE(edit_checks::run(s, "select.rect", P(R"({"x":10,"y":10,"width":64,"height":64})")));
  auto drawn = edit_checks::run(s, "paint.gradient", P(R"({"from":[0,0],"to":[100,100]})"));
  ASSERT_TRUE(drawn) << drawn.error();
  Session small;
  // At 9 bytes a pixel the 40 x 30 picture needs about 11 KB, so the limit that stopped the large
  // fill does not matter here.
  small.prefs->performance.memory_usage_mb = 256;
  with_picture(small);
  auto filled = edit_checks::run(small, "paint.bucket", P(R"({"x":5,"y":5,"color":"#ff0000"})"));
  ASSERT_TRUE(filled) << filled.error();
}

TEST(PaintBucket, LockedTransparencyKeepsEveryAlpha) {
  Session s;
  with_picture(s, kRgba8, true);
  // Tolerance 255 without "contiguous" puts the whole canvas into the region, so the lock is put
  // to the test on each transparent pixel as well.
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket", P(R"({"x":35,"y":25,"tolerance":255,"contiguous":false,"color":"#ff0000"})")));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      EXPECT_EQ(bytes(pixels(s).rgba(x, y))[3], bytes(picture(x, y))[3]);
      // The picture's alpha is exactly 0 or 1, so the comparison is sound. Nothing is asked of the
      // colour that transparent pixels hold afterwards, only of their alpha.
      if (picture(x, y)[3] == 1.0f) EXPECT_EQ(bytes(pixels(s).rgba(x, y)), (std::array<int, 4>{255, 0, 0, 255}));
    }
}

TEST(PaintBucket, TheSelectionLimitsTheFill) {
  Session s;
  with_picture(s);
  // A selection is a one-channel surface without alpha in which 1 means fully selected; here it
  // covers columns 0..19.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{0, 0, 20, kH}, std::array<float, 1>{1.0f});
  // The state holds a pointer to a const document, so the test copies it, sets the selection on
  // the copy and swaps the pointer. No command runs for this.
  s.active_state()->doc = std::make_shared<const Document>([&] {
    Document d = *s.active_state()->doc;
    d.selection = sel;
    return d;
  }());
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket", P(R"({"x":1,"y":1,"tolerance":255,"color":"#ff0000"})")));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const auto got = bytes(pixels(s).rgba(x, y));
      // Anti-aliasing is left at its default, yet the edge must be sharp: column 19 is pure red
      // and column 20 untouched. Tolerance 255 makes the region the whole canvas, so its own
      // border does not lie at the selection's edge.
      if (x < 20) EXPECT_EQ(got, (std::array<int, 4>{255, 0, 0, 255})) << x << "," << y;
      else EXPECT_EQ(got, bytes(picture(x, y))) << x << "," << y;
    }
}

TEST(PaintBucket, SamplingAllLayersFindsTheRegionInTheMergedImage) {
  Session s;
  Document d = Document::create("D", 20, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("Paint", kRgba8));
  // The shape is an opaque blue rectangle over columns 10..19 on the layer above. The tests'
  // pixels() would read this last layer, so the checks below go to layers.front().
  d.layers.push_back(layer_builders::pixels("Shape", Rect{10, 0, 20, 20}, {0, 0, 1, 1}));
  const LayerId paint = d.layers.front().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(paint));
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket", P(R"({"x":2,"y":2,"sampleAllLayers":true,"antiAlias":false,"color":"#00ff00"})")));
  const Surface& px = s.active_state()->doc->layers.front().content.get<LayerContent::Raster>();
  // Column 9 is the last clear one of the merged image and column 10 the first one under the
  // shape, so the pair pins the region's border exactly.
  EXPECT_EQ(px.rgba(9, 5), (Rgba{0, 1, 0, 1}));
  EXPECT_EQ(px.rgba(10, 5)[3], 0.0f);
  // Without sampling the empty layer is one region.
  ASSERT_TRUE(edit_checks::run(s, "edit.undo"));
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket", P(R"({"x":2,"y":2,"antiAlias":false,"color":"#00ff00"})")));
  // After the undo the layer is empty again, and sampled alone it has no border at column 10, so
  // the fill runs on beneath the shape.
  EXPECT_EQ(s.active_state()->doc->layers.front().content.get<LayerContent::Raster>().rgba(15, 5), (Rgba{0, 1, 0, 1}));
}

TEST(PaintBucket, PatternContentsDrawThePatternAndRefuseUnknownOnes) {
  Session s;
  with_picture(s);
  // "source" stands in for a missing "contents"; "contents" other than "pattern" is a colour.
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket",
                               P(R"({"x":0,"y":0,"tolerance":255,"source":"pattern","pattern":"Checkerboard"})")));
  // The squares are 8 pixels wide: grey at (0, 0), white at (8, 0), grey again at (8, 8). Half an
  // 8-bit step is allowed for because the layer stores bytes.
  EXPECT_NEAR(pixels(s).rgba(0, 0)[0], 0.8f, 0.5f / 255);
  EXPECT_NEAR(pixels(s).rgba(8, 0)[0], 1.0f, 0.5f / 255);
  EXPECT_NEAR(pixels(s).rgba(8, 8)[0], 0.8f, 0.5f / 255);
  // Twice the size: the squares are 16 pixels.
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket",
                               P(R"({"x":0,"y":0,"tolerance":255,"contents":"pattern","pattern":"checkerboard","scale":200})")));
  // At scale 100 these two would be swapped: x 12 lies in the white square 8..15, and 17 wraps to
  // 1 in a grey one. At 200 the first square reaches 0..15, so 12 is grey and 17 white. The
  // lower-case name also shows that case is ignored.
  EXPECT_NEAR(pixels(s).rgba(12, 3)[0], 0.8f, 0.5f / 255);
  EXPECT_NEAR(pixels(s).rgba(17, 3)[0], 1.0f, 0.5f / 255);
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket",
                               P(R"({"x":0,"y":0,"tolerance":255,"contents":"background","color":"#0000ff"})")));
  EXPECT_EQ(pixels(s).rgba(12, 3), (Rgba{0, 0, 1, 1}));
  // The call gives no click position either, and the answer is still the pattern's error.
  EXPECT_EQ(edit_checks::refused(s, "paint.bucket", P(R"({"contents":"pattern","pattern":"Nope"})")),
            R"(invalid parameters for `paint.bucket`: no pattern "Nope" (see pattern.list))");
}

TEST(PaintBucket, FillsALayerMask) {
  Session s;
  with_picture(s);
  Document d = *s.active_state()->doc;
  d.layers.back().mask = LayerMask::reveal_all();
  // The mask starts black in its top left 10 x 10 and white elsewhere, so a white fill inside the
  // square can be seen.
  d.layers.back().mask->surface.fill_rect(Rect{0, 0, 10, 10}, std::array<float, 1>{0.0f});
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  const Rect all{0, 0, kW, kH};
  const auto before = pixels(s).to_interleaved(all);
  ASSERT_TRUE(edit_checks::run(s, "paint.bucket",
                               P(R"({"x":2,"y":2,"target":"mask","color":"#ffffff","antiAlias":false,"sampleAllLayers":true})")));
  const Surface& mask = s.active_state()->doc->layers.back().mask->surface;
  // A mask has one channel, so one float is enough to receive a pixel.
  std::vector<float> v(1);
  mask.read_pixel(5, 5, v);
  EXPECT_EQ(v[0], 1.0f);
  // The layer's own pixels stay as they were: with "target" set to the mask, the colour goes there
  // and nowhere else, even when all layers are sampled.
  EXPECT_EQ(pixels(s).to_interleaved(all), before);
}

TEST(PaintColor, ReadsHexTextAndArrays) {
  // Four different values that no other expected colour has, so a case that falls back cannot be
  // mistaken for one that was parsed.
  const Rgba fallback{0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    const char* json;
    Rgba want;
  };
  // Hex text needs six or eight digits, with or without "#" and in either case; 80 is 128, hence
  // 128 / 255. Three digits or a letter beyond f give the fallback. Arrays need at least three
  // elements, a fourth is alpha, and an element that is not a number counts as 0. Both [1,0,0] and
  // [255,0,0] mean full red.
  const Case cases[] = {
      {R"("#FF8000")", {1, 128.0f / 255, 0, 1}},     {R"("ff8000")", {1, 128.0f / 255, 0, 1}},
      {R"("#ff000080")", {1, 0, 0, 128.0f / 255}},   {R"("#f00")", fallback},
      {R"("#ff00zz")", fallback},                    {"[1,0,0]", {1, 0, 0, 1}},
      {"[255,0,0]", {255, 0, 0, 1}},                 {"[1,0]", fallback},
      {"[0.5,true,0,0.25]", {0.5f, 0, 0, 0.25f}},    {"7", fallback},
  };
  for (const Case& c : cases) {
    const json::Value v = P(c.json);
    EXPECT_EQ(brush_cmds::color(&v, fallback), c.want) << c.json;
  }
  // A null pointer, what a lookup of an absent key gives, yields the fallback as well.
  EXPECT_EQ(brush_cmds::color(nullptr, fallback), fallback);
}

// ---- The gradient ---------------------------------------------------------------------------

constexpr PixelFormat kF32{ColorMode::Rgb, SampleType::F32, true};

// An entirely transparent layer with float samples, so that the gradient's values can be compared
// far more finely than the 1 / 255 of a byte layer.
Session& with_float_layer(Session& s, std::int32_t w = 64, std::int32_t h = 48) {
  Document d = Document::create("D", w, h, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(Layer::raster("L", kF32));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// The position of pixel (x, y) for a gradient from (fx, fy) to (tx, ty), in double precision.
double expected_t(const std::string& style, double fx, double fy, double tx, double ty, int x, int y) {
  // Positions are taken at pixel centres: for handles (0, 0) and (64, 0), pixel 31 lies at 31.5 /
  // 64 = 0.492.
  const double px = x + 0.5, py = y + 0.5;
  const double dx = tx - fx, dy = ty - fy;
  const double len = std::hypot(dx, dy);
  // The floor keeps the divisions defined when both handles coincide, and the direction is then
  // set to zero. Linear, angle, reflected and diamond give 0 in that case, while radial divides a
  // real distance by 1e-6 and is clamped to 1.
  const double l = std::max(len, 1e-6);
  const double ux = len > 0 ? dx / l : 0, uy = len > 0 ? dy / l : 0;
  // a is the distance along the handle and b the signed distance across it, both in pixels, so the
  // styles below need no knowledge of the handle's angle.
  const double a = (px - fx) * ux + (py - fy) * uy;
  const double b = (py - fy) * ux - (px - fx) * uy;
  double t = 0;
  if (style == "linear") t = a / l;
  if (style == "radial") t = std::hypot(px - fx, py - fy) / l;
  if (style == "angle") {
    // atan2 gives a turn between -0.5 and 0.5; negative ones are moved up by one, so a quarter
    // turn back becomes 0.75 and the range is 0..1.
    const double g = std::atan2(b, a) / (2 * 3.14159265358979323846);
    t = g - std::trunc(g);
    if (t < 0) t += 1;
  }
  if (style == "reflected") t = std::abs(a) / l;
  // Measured in the handle's own axes, so lines of equal t are squares standing on their corner
  // along the handle.
  if (style == "diamond") t = (std::abs(a) + std::abs(b)) / l;
  // Pixels beyond either handle take the colour of the nearer end.
  return std::clamp(t, 0.0, 1.0);
}

TEST(PaintGradient, TheFiveStylesFollowTheirFormulas) {
  struct Handles {
    double fx, fy, tx, ty;
  };
  // One slanted handle, one pointing straight up, where dx is 0, and one running up and to the
  // left with fractional ends, so signs and axes that are mixed up show.
  const Handles handles[] = {{10, 12, 50, 30}, {32, 24, 32, 4}, {60.5, 40, 3, 2.5}};
  for (const char* style : {"linear", "radial", "angle", "reflected", "diamond"})
    for (const Handles& h : handles) {
      SCOPED_TRACE(::testing::Message() << style << " " << h.fx << "," << h.fy << " -> " << h.tx << "," << h.ty);
      Session s;
      with_float_layer(s);
      // From black to white without dither, each channel equals the position t itself, which is
      // why red can be compared with expected_t directly.
      const std::string params = std::string(R"({"style":")") + style + R"(","from":[)" + std::to_string(h.fx) + "," +
                                 std::to_string(h.fy) + R"(],"to":[)" + std::to_string(h.tx) + "," +
                                 std::to_string(h.ty) + R"(],"colors":["#000000","#ffffff"],"dither":false})";
      EXPECT_EQ(edit_checks::edited(s, "paint.gradient", P(params), "Gradient"), json::Value());
      double worst = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          const double want = expected_t(style, h.fx, h.fy, h.tx, h.ty, x, y);
          const Rgba got = pixels(s).rgba(x, y);
          // Next to the angle seam a pixel may land on either side of it.
          if (std::string(style) == "angle" && std::min(want, 1 - want) < 1e-3) continue;
          // Keeps the largest error of the whole layer, so a failure reports one number for the
          // style and handle in the trace.
          worst = std::max(worst, std::abs(got[0] - want));
          EXPECT_EQ(got[3], 1.0f);
        }
      // 2e-4 is about a twentieth of an 8-bit step, which leaves room for single precision but not
      // for a sampling point half a pixel off.
      EXPECT_LT(worst, 2e-4);
    }
}

TEST(PaintGradient, ReverseZeroLengthStopsAndTransparency) {
  Session s;
  with_float_layer(s);
  ASSERT_TRUE(edit_checks::run(
      s, "paint.gradient", P(R"({"from":[0,0],"to":[64,0],"reverse":true,"colors":["#ff0000","#0000ff"],"dither":false})")));
  // The first pixel's centre is at 0.5 / 64 = 0.0078. Reversed, it lies that far from the blue
  // end, so blue is 0.9922.
  EXPECT_NEAR(pixels(s).rgba(0, 5)[2], 1 - 0.5 / 64, 1e-4);
  // Equal handles: the first stop everywhere, and for radial the last one.
  ASSERT_TRUE(edit_checks::run(s, "paint.gradient", P(R"({"from":[5,5],"to":[5,5],"style":"angle","colors":["#ff0000","#0000ff"],"dither":false})")));
  // With equal handles the angle style has no direction and stays at position 0, the first stop.
  EXPECT_EQ(pixels(s).rgba(40, 30), (Rgba{1, 0, 0, 1}));
  ASSERT_TRUE(edit_checks::run(s, "paint.gradient", P(R"({"from":[5,5],"to":[5,5],"style":"radial","colors":["#ff0000","#0000ff"],"dither":false})")));
  // For radial, each pixel off the start is infinitely far in units of a zero radius, so the
  // position is clamped to 1, the last stop.
  EXPECT_EQ(pixels(s).rgba(40, 30), (Rgba{0, 0, 1, 1}));
  // Custom stops with foreground and background, transparency from opaque to clear.
  s.tool.foreground = {0, 1, 0, 1};
  // A second session takes the background colour, so that s keeps its green foreground for the
  // last check of this test.
  Session t;
  with_float_layer(t);
  t.tool.background = {0, 0, 1, 1};
  ASSERT_TRUE(edit_checks::run(t, "paint.gradient", P(R"({"from":[0,0],"to":[64,0],"stops":[[0,"#ff0000"],[1,"background"]],
      "transparency":[[0,100],[1,0]],"dither":false})")));
  // Pixel 31 lies at 31.5 / 64 = 0.492, so alpha and red are both 0.508. Red is not multiplied by
  // alpha; if it were, it would read about 0.258.
  const Rgba mid = pixels(t).rgba(31, 0);
  EXPECT_NEAR(mid[3], 1 - 31.5 / 64, 1e-4);
  EXPECT_NEAR(mid[0], 1 - 31.5 / 64, 1e-4);
  // One colour: a single stop, and a bad element is the foreground colour.
  ASSERT_TRUE(edit_checks::run(s, "paint.gradient", P(R"({"from":[0,0],"to":[64,0],"colors":[7],"dither":false})")));
  // The 7 is not a colour and is replaced by the foreground, green. As the list's single entry it
  // covers the whole layer, including the blue left by the radial gradient.
  EXPECT_EQ(pixels(s).rgba(60, 3), (Rgba{0, 1, 0, 1}));
}

TEST(PaintGradient, PaintsTheSelectionOnlyAndNothingForOneOutsideTheCanvas) {
  Session s;
  with_float_layer(s);
  Document d = *s.active_state()->doc;
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{10, 10, 20, 20}, std::array<float, 1>{1.0f});
  d.selection = sel;
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  // One opaque white stop makes the coverage visible in alpha: 1 where the gradient painted, 0
  // where the layer is still empty.
  ASSERT_TRUE(edit_checks::run(s, "paint.gradient", P(R"({"from":[0,0],"to":[64,0],"colors":["#ffffff"]})")));
  EXPECT_EQ(pixels(s).rgba(15, 15)[3], 1.0f);
  EXPECT_EQ(pixels(s).rgba(25, 15)[3], 0.0f);
  EXPECT_EQ(pixels(s).rgba(5, 5)[3], 0.0f);
  d = *s.active_state()->doc;
  // This selection exists but lies wholly off the 64 x 48 canvas. It must count as nothing
  // selected here, not as no selection, which would paint the whole layer.
  Surface outside(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  outside.fill_rect(Rect{100, 100, 120, 120}, std::array<float, 1>{1.0f});
  d.selection = outside;
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  const Rect all{0, 0, 64, 48};
  const auto before = pixels(s).to_interleaved(all);
  // The answer is null, the same as for a gradient that painted, so only the pixels tell the two
  // apart.
  EXPECT_EQ(edit_checks::unchanged_success(s, "paint.gradient", P(R"({"from":[0,0],"to":[64,0]})")), json::Value());
  EXPECT_EQ(pixels(s).to_interleaved(all), before);
}

TEST(PaintGradient, DitherIsDeterministicAndModesBlend) {
  Session a, b;
  with_picture(a);
  with_picture(b);
  // "dither" is left out, so both sessions use the default. Any noise in it has to come from the
  // position or a constant and not from a running random state.
  const json::Value params = P(R"({"from":[0,0],"to":[40,30],"mode":"multiply","opacity":60})");
  ASSERT_TRUE(edit_checks::run(a, "paint.gradient", params));
  ASSERT_TRUE(edit_checks::run(b, "paint.gradient", params));
  const Rect all{0, 0, kW, kH};
  EXPECT_EQ(pixels(a).to_interleaved(all), pixels(b).to_interleaved(all));
  // Multiply with white at the far end leaves an opaque pixel as it was.
  a.tool.foreground = {1, 1, 1, 1};
  a.tool.background = {1, 1, 1, 1};
  Session c;
  with_picture(c);
  // Multiplying by white is v * 1 = v, so the opaque pixel (3, 3) has to come out with the same
  // bytes.
  ASSERT_TRUE(edit_checks::run(c, "paint.gradient", P(R"({"from":[0,0],"to":[40,30],"mode":"multiply","colors":["#ffffff"],"dither":false})")));
  EXPECT_EQ(bytes(pixels(c).rgba(3, 3)), bytes(picture(3, 3)));
  // An unknown mode paints in Normal.
  ASSERT_TRUE(edit_checks::run(c, "paint.gradient", P(R"({"from":[0,0],"to":[40,30],"mode":"nonsense","colors":["#ffffff"],"dither":false})")));
  // Normal with opaque white covers the pixel. The same call in multiply left it alone, so the
  // result shows which mode was used.
  EXPECT_EQ(bytes(pixels(c).rgba(3, 3)), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(PaintGradient, RefusalsComeFirstAndChangeNothing) {
  Session s;
  with_float_layer(s);
  struct Case {
    const char* params;
    const char* error;
  };
  // Each error text is compared in full, so a changed wording has to be changed here too. The last
  // case has valid handles and stops, so its refusal comes from the target alone.
  const Case cases[] = {
      {"null", "invalid parameters for `paint.gradient`: missing from"},
      {R"({"from":[1]})", "invalid parameters for `paint.gradient`: missing from"},
      {R"({"from":[1,"2"],"to":[3,4]})", "invalid parameters for `paint.gradient`: missing from"},
      {R"({"from":[1,2]})", "invalid parameters for `paint.gradient`: missing to"},
      {R"({"from":[1,2],"to":[3,4],"gradient":"Spectrum"})", R"(invalid parameters for `paint.gradient`: no gradient preset "Spectrum")"},
      {R"({"from":[1,2],"to":[3,4],"stops":[[0,"#ff0000"]]})", "invalid parameters for `paint.gradient`: a gradient needs at least 2 colour stops"},
      {R"({"from":[1,2],"to":[3,4],"stops":[[0,"#ff00"],[1,"#000000"]]})", "invalid parameters for `paint.gradient`: bad stop colour `#ff00`"},
      {R"({"from":[1,2],"to":[3,4],"stops":[[0],[1,"#000000"]]})", R"(invalid parameters for `paint.gradient`: stops are [location, "#rrggbb"|"foreground"|"background"])"},
      {R"({"from":[1,2],"to":[3,4],"transparency":5})", "invalid parameters for `paint.gradient`: `transparency` is [[location, opacity %], …]"},
      {R"({"from":[1,2],"to":[3,4],"colors":["#fff"],"transparency":[[0]]})", "invalid parameters for `paint.gradient`: an opacity stop is [location 0..1, opacity 0..100]"},
      {R"({"from":[1,2],"to":[3,4],"transparency":[[0,"x"]]})", "invalid parameters for `paint.gradient`: opacity stops are numbers"},
      {R"({"from":[1,2],"to":[3,4],"target":"quickMask"})", "not in Quick Mask mode"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit_checks::refused(s, "paint.gradient", P(c.params)), c.error) << c.params;
  Session none;
  // The commands are called directly here. With no document open, that error comes first, even for
  // the bucket's empty parameters.
  EXPECT_EQ(paint_cmds::gradient(none, P(R"({"from":[1,2],"to":[3,4]})")).error(), EngineError::no_active_document());
  EXPECT_EQ(paint_cmds::bucket(none, P("{}")).error(), EngineError::no_active_document());
}

TEST(PaintTools, HostileParametersNeverCrashAndRefusalsChangeNothing) {
  // The numbers overflow a float or, one below its minimum, a 32-bit integer; the others are wrong
  // types, empty containers and arrays that are too short, too long or mixed.
  const char* values[] = {"null", "true", "-1e308", "1e308", "-2147483649", "\"\"", "\"pattern\"", "[]",
                          "[1e308,-1e308]", "[null,null]", "{}", "{\"channel\":99}", "[\"#zz\",5,[1,2,3,4,5]]"};
  const char* keys[] = {"x", "y", "tolerance", "contiguous", "antiAlias", "sampleAllLayers", "contents", "source",
                        "color", "pattern", "scale", "angle", "phase", "opacity", "target", "from", "to", "style",
                        "colors", "stops", "transparency", "reverse", "dither", "mode", "gradient"};
  for (const char* id : {"paint.bucket", "paint.gradient"})
    for (const char* key : keys)
      for (const char* value : values) {
        // Each of the 2 * 25 * 13 = 650 combinations gets a fresh session, so no earlier call can
        // influence a later one.
        Session s;
        with_picture(s);
        // The tested key is appended to a valid call. For "from", "to", "x" and "y" the object
        // then holds the key twice, and the parser decides what that means.
        const std::string params = std::string(R"({"from":[1,2],"to":[30,20],"x":3,"y":3,")") + key + "\":" + value + "}";
        const auto before = edit_checks::snapshot(s);
        auto r = edit_checks::run(s, id, P(params));
        // Success and refusal are both accepted. What is asked is that the call returns and that a
        // refusal leaves the session as the snapshot has it.
        if (!r) edit_checks::expect_unchanged(s, before);
      }
}

// ---- The built-in patterns ------------------------------------------------------------------

float grey_at(const pattern::Pattern& p, int x, int y, int c = 0) { return p.surface.rgba(x, y)[c]; }

TEST(BuiltinPatterns, TheSevenTilesAndTheirFormulas) {
  const std::vector<pattern::Pattern> b = pattern_cmds::builtin();
  ASSERT_EQ(b.size(), 7u);
  const char* names[] = {"Checkerboard", "Diagonal Lines", "Dots", "Grid", "Bricks", "Weave", "Paper Noise"};
  // Width, then height. Bricks is the one tile that is not square, so it would show the two being
  // swapped.
  const std::uint32_t sizes[][2] = {{16, 16}, {8, 8}, {12, 12}, {16, 16}, {32, 16}, {16, 16}, {64, 64}};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(b[i].name, names[i]);
    EXPECT_EQ(b[i].width, sizes[i][0]);
    EXPECT_EQ(b[i].height, sizes[i][1]);
    EXPECT_EQ(b[i].surface.format, (PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
  }
  EXPECT_EQ(pattern_cmds::builtin(), b);  // same ids, same pixels
  const float e = 0.5f / 255.0f;
  // Half an 8-bit step, e, is allowed for values that were rounded to bytes; the exact 0 and 1 of
  // the dots further down need no allowance.
  EXPECT_NEAR(grey_at(b[0], 0, 0), 0.8f, e);
  EXPECT_NEAR(grey_at(b[0], 8, 0), 1.0f, e);
  // A line runs where x + y is a multiple of 8: (0, 0) gives 0 and (7, 1) gives 8, while (3, 0)
  // lies between two lines. The sum wraps with the tile, so the lines continue across its edges.
  EXPECT_NEAR(grey_at(b[1], 0, 0), 0.2f, e);
  EXPECT_NEAR(grey_at(b[1], 7, 1), 0.2f, e);
  EXPECT_NEAR(grey_at(b[1], 3, 0), 1.0f, e);
  // The tile is 12 wide, so the dot's centre falls between pixels 5 and 6, and the four pixels
  // around it are fully black while the corners stay white.
  for (auto [x, y] : {std::pair{5, 5}, {6, 5}, {5, 6}, {6, 6}}) EXPECT_EQ(grey_at(b[2], x, y), 0.0f);
  for (auto [x, y] : {std::pair{0, 0}, {11, 0}, {0, 11}, {11, 11}}) EXPECT_EQ(grey_at(b[2], x, y), 1.0f);
  EXPECT_NEAR(grey_at(b[3], 0, 5), 0.55f, e);
  EXPECT_NEAR(grey_at(b[3], 5, 0), 0.55f, e);
  EXPECT_NEAR(grey_at(b[3], 5, 5), 1.0f, e);
  // Bricks: mortar rows and joints, every brick pixel's blue 0.2.
  auto mortar = [&](int x, int y) { return grey_at(b[4], x, y, 2) > 0.5f; };
  // Rows 7 and 15 are mortar across the whole width, which splits the tile into two courses 8 rows
  // high.
  for (int x = 0; x < 32; ++x) EXPECT_TRUE(mortar(x, 7) && mortar(x, 15));
  // The upper course has its joints at x 15 and 31, the lower one at 7 and 23, shifted by half a
  // 16-pixel brick.
  EXPECT_TRUE(mortar(15, 0) && mortar(31, 0) && mortar(7, 8) && mortar(23, 8));
  // Where one course has its joint, the other must have brick, which shows the shift and not
  // merely extra joints.
  EXPECT_FALSE(mortar(7, 0) || mortar(15, 8));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      if (!mortar(x, y)) EXPECT_NEAR(grey_at(b[4], x, y, 2), 0.2f, e);
  // Weave: t = 0 gives b = 0.55 and (0.55, 0.506, 0.44).
  EXPECT_NEAR(grey_at(b[5], 0, 0, 0), 0.55f, e);
  EXPECT_NEAR(grey_at(b[5], 0, 0, 1), 0.506f, e);
  EXPECT_NEAR(grey_at(b[5], 0, 0, 2), 0.44f, e);
  // Paper Noise within 0.78..1 and seamless: the step across the tile's edge is no larger
  // than the largest step inside it.
  float inner = 0, across = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const float v = grey_at(b[6], x, y);
      // The lower bound gets the rounding allowance, since 0.78 is not a whole number of 8-bit
      // steps; 1 is the largest stored value and needs none.
      EXPECT_GE(v, 0.78f - e);
      EXPECT_LE(v, 1.0f);
      // The condition leaves out the pair that crosses the right edge, which is measured
      // separately below as across.
      if (x + 1 < 64) inner = std::max(inner, std::abs(v - grey_at(b[6], x + 1, y)));
    }
    // Columns 63 and 0 become neighbours when the tile repeats, so a visible seam would show as a
    // larger step here than anywhere within a row.
    across = std::max(across, std::abs(grey_at(b[6], 63, y) - grey_at(b[6], 0, y)));
  }
  EXPECT_LE(across, inner + e);
}

TEST(BuiltinPatterns, EverySessionsLibraryStartsWithThem) {
  Session s;
  const PatternLibrary& lib = pattern_library(s);
  EXPECT_EQ(lib.patterns, pattern_cmds::builtin());
  EXPECT_EQ(pattern_cmds::resolve(s, "")->name, "Checkerboard");
  // Names are matched without regard to case; an id is accepted in the same place, and an unknown
  // name gives an empty result.
  EXPECT_EQ(pattern_cmds::resolve(s, "paper noise")->name, "Paper Noise");
  EXPECT_EQ(pattern_cmds::resolve(s, lib.patterns[4].id)->name, "Bricks");
  EXPECT_FALSE(pattern_cmds::resolve(s, "Nope"));
  const pattern_cmds::Placement p = pattern_cmds::placement(P(R"({"scale":5000,"angle":90,"phase":[3]})"));
  // Scale is a percentage turned into a factor and clamped: 5000 would be 50 and is held at 10,
  // and 0 becomes 0.01, so the pattern never shrinks to nothing.
  EXPECT_EQ(p.scale, 10.0f);
  EXPECT_EQ(p.angle, 90.0f);
  // A phase with one element sets x and leaves y at 0.
  EXPECT_EQ(p.phase, (std::pair<float, float>{3.0f, 0.0f}));
  EXPECT_EQ(pattern_cmds::placement(P(R"({"scale":0,"link":false})")).scale, 0.01f);
}

}  // namespace paint_tools_test
}  // namespace brevanto
