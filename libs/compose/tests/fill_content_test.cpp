// Fill layer content: the frame a fill is laid out over, solid / gradient / pattern
// pixels, quantization to the document depth, CMYK documents, and fill layers rendered
// through the tiled renderer once the fill slot is installed.
#include "compose/content/fill_content.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/pixel.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "compose/tests/mask_test_util.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"

namespace brevanto {
namespace fill_content_test {

// The fourth colour slot is unused for RGB and stays 0; alpha travels separately, so a translucent
// colour is not premultiplied here.
Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }

Layer fill_layer(Fill f) { return Layer::create("fill", LayerContent(std::move(f))); }

// Opacity falls from 1 to 0.35 along with the colour change, so alpha varies from pixel to pixel.
// The quantization tests depend on that: a constant alpha could sit on the 8-bit grid by chance
// and hide whether it was rounded.
Fill gradient(bool align, bool dither = false) {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(0.9f, 0.1f, 0.2f)}, {1.0f, rgb(0.1f, 0.3f, 0.95f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.35f}};
  g.angle = 20.0f;
  g.align = align;
  g.dither = dither;
  return Fill(g);
}

Fill pattern_fill(std::string name, bool link = true) {
  Fill::Pattern p;
  p.name = std::move(name);
  p.link = link;
  return Fill(p);
}

// A 3 x 2 opaque pattern whose pixel (i, j) is easy to recognise.
Px pattern_px(std::int32_t i, std::int32_t j) {
  // Red gives the column (0.1, 0.4, 0.7) and green gives the row (0.2, 0.8), so one sampled pixel
  // tells which pattern cell was drawn. Blue and alpha are constant.
  return Px{0.1f + 0.3f * static_cast<float>(i), 0.2f + 0.6f * static_cast<float>(j), 0.5f, 1.0f};
}
pattern::Pattern small_pattern(const std::string& name) {
  Surface s = test::surface_of(test::rgba_format(), Rect{0, 0, 3, 2}, pattern_px);
  return pattern::Pattern::create(name, std::move(s), 3, 2);
}

Layer with_pixel_mask(Layer l, float outside, const Rect& r, bool enabled = true) {
  // The value inside the rectangle is the opposite of the one outside: 1 when the outside is 0,
  // and 0 when the outside is positive. The mask content therefore differs from its surroundings
  // in both setups.
  l.mask = test::pmask(outside, r, outside > 0.0f ? 0.0f : 1.0f);
  l.mask->enabled = enabled;
  return l;
}

// Each case builds a layer and expects either a narrowed rectangle or the full canvas. The canvas
// is the fallback whenever a mask gives no usable bound, so a fill is not laid out over an empty
// or meaningless frame.
TEST(FillFrame, NarrowsOnlyForMasksThatBoundTheFill) {
  const Rect canvas{0, 0, 100, 80};
  const Rect mask_content{10, 12, 30, 40};
  const struct Case {
    const char* name;
    // The factories capture the locals by reference, which holds because they are called in the
    // loop below while `mask_content` is still alive.
    std::function<Layer()> make;
    Rect want;
  } cases[] = {
      {"gradient not aligned ignores small masks",
       [&] {
         // Two masks that would each narrow an aligned fill are attached together, so the canvas
         // result can come only from the gradient's `align` being off.
         Layer l = with_pixel_mask(fill_layer(gradient(false)), 0.0f, mask_content);
         l.vector_mask = test::vmask(test::box_path(50, 50, 60, 60));
         return l;
       },
       canvas},
      {"aligned gradient shrinks to hide-all mask content",
       [&] { return with_pixel_mask(fill_layer(gradient(true)), 0.0f, mask_content); }, mask_content},
      {"linked pattern shrinks to the vector mask, widened to whole pixels",
       [&] {
         Layer l = fill_layer(pattern_fill("p"));
         // Edges widen outward: the left and top round down (2.5 to 2, 3.2 to 3) and the right and
         // bottom round up (40.1 to 41, 50.9 to 51), so partly covered pixels stay inside the
         // frame.
         l.vector_mask = test::vmask(test::box_path(2.5, 3.2, 40.1, 50.9));
         return l;
       },
       Rect{2, 3, 41, 51}},
      {"both masks intersect",
       [&] {
         Layer l = with_pixel_mask(fill_layer(Fill(Fill::Solid{rgb(1, 0, 0)})), 0.0f, mask_content);
         // The frame is the overlap of (10, 12, 30, 40) and (20, 0, 90, 35): the larger left and
         // top, 20 and 12, with the smaller right and bottom, 30 and 35.
         l.vector_mask = test::vmask(test::box_path(20, 0, 90, 35));
         return l;
       },
       Rect{20, 12, 30, 35}},
      {"vector mask reaching past the rectangle is clipped to it",
       [&] {
         Layer l = fill_layer(Fill(Fill::Solid{rgb(1, 0, 0)}));
         l.vector_mask = test::vmask(test::box_path(-10, 70, 50, 200));
         return l;
       },
       Rect{0, 70, 50, 80}},
      {"hide-all mask without content",
       [&] {
         Layer l = fill_layer(Fill(Fill::Solid{rgb(1, 0, 0)}));
         // The mask hides everything but has no content rectangle to shrink to, so the expected
         // frame is the canvas rather than an empty one.
         l.mask = LayerMask::hide_all();
         return l;
       },
       canvas},
      {"vector mask outside the rectangle",
       [&] {
         Layer l = fill_layer(Fill(Fill::Solid{rgb(1, 0, 0)}));
         // The box does not touch the canvas, so the intersection is empty and the frame falls
         // back to the canvas.
         l.vector_mask = test::vmask(test::box_path(200, 200, 300, 300));
         return l;
       },
       canvas},
      {"disabled pixel mask",
       [&] { return with_pixel_mask(fill_layer(gradient(true)), 0.0f, mask_content, false); }, canvas},
      {"reveal-by-default pixel mask",
       [&] { return with_pixel_mask(fill_layer(gradient(true)), 1.0f, mask_content); }, canvas},
      {"inverted vector mask",
       [&] {
         Layer l = fill_layer(pattern_fill("p"));
         // An inverted path reveals what lies outside the box, so the box is no bound on the
         // visible fill.
         l.vector_mask = test::vmask(test::box_path(5, 5, 10, 10, /*inverted=*/true));
         return l;
       },
       canvas},
      {"disabled vector mask",
       [&] {
         Layer l = fill_layer(pattern_fill("p"));
         l.vector_mask = test::vmask(test::box_path(5, 5, 10, 10));
         l.vector_mask->enabled = false;
         return l;
       },
       canvas},
      {"vector mask without knots",
       [&] {
         Layer l = fill_layer(pattern_fill("p"));
         l.vector_mask = test::vmask(Path{});
         return l;
       },
       canvas},
      {"vector mask with a NaN corner",
       [&] {
         Layer l = fill_layer(pattern_fill("p"));
         // NaN compares false with everything, so bounds taken from these knots cannot be trusted
         // to form a rectangle; the result must still be the canvas.
         l.vector_mask = test::vmask(test::box_path(std::nan(""), std::nan(""), std::nan(""), std::nan("")));
         return l;
       },
       canvas},
      {"vector mask beyond the pixel plane saturates",
       [&] {
         Layer l = fill_layer(pattern_fill("p"));
         // Converting a double beyond the integer range is undefined in C++, so these bounds have
         // to be clamped before the cast. After clipping, only the finite top edge at 40 still
         // narrows the canvas.
         l.vector_mask = test::vmask(test::box_path(-1e300, 40, 1e300, 1e300));
         return l;
       },
       Rect{0, 40, 100, 80}},
      {"any other layer narrows too",
       [&] {
         // The surface is empty and the layer is no fill, so the frame comes from the vector mask
         // alone.
         Layer l = test::raster("r", Surface(test::rgba_format()));
         l.vector_mask = test::vmask(test::box_path(1, 2, 3, 4));
         return l;
       },
       Rect{1, 2, 3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_frame(c.make(), canvas), c.want) << c.name;
}

TEST(RenderFill, SolidRepeatsTheColourAndMissingPatternsAreTransparent) {
  const PreparedPatterns none{{}, kPatternBudget, ColorMode::Rgb};
  // The region starts at a negative x and spans 7 by 4 pixels, which is where the 28 below comes
  // from.
  const Rect region{-3, 5, 4, 9};
  const struct Case {
    Fill fill;
    Px want;
  } cases[] = {
      {Fill(Fill::Solid{rgb(0, 0, 0, 0)}), Px{0, 0, 0, 0}},
      {Fill(Fill::Solid{rgb(0.2f, 0.4f, 0.6f, 0.3f)}), Px{0.2f, 0.4f, 0.6f, 0.3f}},
      {Fill(Fill::Solid{rgb(1.0f, 0.0f, 0.5f, 1.0f)}), Px{1.0f, 0.0f, 0.5f, 1.0f}},
      {pattern_fill("gone"), Px{0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Passing 255 levels shows that solid colours are not rounded at this stage: 0.5 × 255 is
    // 127.5, which is off the grid, yet 0.5 must come back exactly.
    const auto out = render_fill(c.fill, region, region, none, 255.0f);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->rect, region);
    ASSERT_EQ(out->pixels.size(), 28u);
    for (const Px& p : out->pixels) EXPECT_EQ(p, c.want) << to_string(c.fill);
  }
  // An empty region gives an empty buffer; one too large to hold is refused, not fatal.
  const auto empty = render_fill(Fill(Fill::Solid{rgb(1, 1, 1)}), Rect{4, 4, 4, 9}, region, none, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->pixels.empty());
  // The width alone is 4294967294, too big for a 32-bit int, and the pixel count is just under
  // 2^64. Size arithmetic has to be checked before allocating, and the failure shows as an empty
  // optional.
  const Rect huge{-2147483647, -2147483647, 2147483647, 2147483647};
  EXPECT_FALSE(render_fill(Fill(Fill::Solid{rgb(1, 1, 1)}), huge, huge, none, {}).has_value());
}

TEST(RenderFill, LinkedPatternStartsAtTheFrameCorner) {
  const PreparedPatterns prepared{{small_pattern("dots")}, kPatternBudget, ColorMode::Rgb};
  const Rect frame{7, 4, 40, 30};
  // The region begins two pixels left of and above the frame corner, so the tiling is also checked
  // at negative offsets from its origin.
  const Rect region{5, 2, 20, 12};
  const auto out = render_fill(pattern_fill("dots", /*link=*/true), region, frame, prepared, {});
  ASSERT_TRUE(out.has_value());
  for (std::int32_t y = region.y0; y < region.y1; ++y)
    for (std::int32_t x = region.x0; x < region.x1; ++x) {
      // The remainder in C++ keeps the sign of the dividend, so adding the period and reducing
      // again brings it into range. At x = 5, x - 7 is -2, then -2 + 3 = 1, so column 1 is
      // expected.
      const std::int32_t i = ((x - frame.x0) % 3 + 3) % 3, j = ((y - frame.y0) % 2 + 2) % 2;
      const Px want = pattern_px(i, j);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(out->at(x, y)[c], want[c], 1e-5) << x << "," << y;
    }
  // Unlinked, the pattern counts from the canvas origin instead.
  const auto unlinked = render_fill(pattern_fill("dots", false), region, frame, prepared, {});
  ASSERT_TRUE(unlinked.has_value());
  // Counted from the canvas origin, (6, 3) falls on cell (0, 1) with red 0.1. Counted from the
  // frame corner it would be cell (2, 1) with red 0.7, so red alone separates the two modes.
  EXPECT_NEAR(unlinked->at(6, 3)[0], pattern_px(0, 1)[0], 1e-5);
}

// The layer content of a fill layer in a document of `mode` and `depth`, as the
// compositor's fill slot renders it.
std::optional<Buffer> content_in(ColorMode mode, SampleType depth, const Layer& layer,
                                 const Rect& rect, std::vector<pattern::Pattern> patterns = {}) {
  // The document supplies the canvas size, mode and depth; the layer is handed over separately and
  // is not added to it. The rectangle may be smaller than the 300 x 200 canvas.
  auto doc = std::make_shared<Document>(Document::create("d", 300, 200, mode, depth));
  // This has to copy, because the same vector is moved into the prepared patterns just below.
  doc->patterns = patterns;
  auto prepared = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{std::move(patterns), kPatternBudget, mode});
  const auto ctx = Ctx::for_doc(doc, prepared);
  return render_fill_for_layer(layer, layer.content.get<Fill>(), rect, *ctx);
}

bool multiple_of(float v, float levels) {
  // The tolerance is measured in steps, not in colour units, and absorbs float rounding: 51/255
  // scales back to about 51 and passes, while 0.5 gives 127.5 and fails.
  const float k = v * levels;
  return std::fabs(k - std::nearbyint(k)) < 1e-3f;
}

// Colour must land on the grid of the document depth while alpha stays continuous. Off-grid values
// are counted against a threshold instead of being required everywhere, since an unrounded value
// can fall on a grid by chance.
TEST(FillContent, DitheredGradientIsQuantizedToTheDepth) {
  const Layer layer = fill_layer(gradient(true, /*dither=*/true));
  const Rect rect{0, 0, 64, 48};
  const struct Case {
    SampleType depth;
    // Steps between 0 and 1 for this depth, or nothing when colour must stay unrounded. The 16-bit
    // grid has 32768 steps, not 65535.
    std::optional<float> levels;
  } cases[] = {{SampleType::U8, 255.0f}, {SampleType::U16, 32768.0f}, {SampleType::F32, std::nullopt}};
  for (const Case& c : cases) {
    const auto out = content_in(ColorMode::Rgb, c.depth, layer, rect);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->pixels.size(), 64u * 48u);
    std::size_t off_grid_colour = 0, off_grid_alpha = 0;
    for (const Px& p : out->pixels) {
      // A colour value counts here only if it misses both the 8-bit and the 16-bit grid, so
      // rounding to either one in a 32-bit document would keep the count low.
      for (int ch = 0; ch < 3; ++ch) off_grid_colour += !multiple_of(p[ch], 255.0f) && !multiple_of(p[ch], 32768.0f);
      off_grid_alpha += !multiple_of(p[3], 255.0f);
      if (c.levels) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(multiple_of(p[ch], *c.levels)) << p[ch];
      }
    }
    if (!c.levels) {
      EXPECT_GT(off_grid_colour, 100u) << "32-bit documents are not quantized";
    }
    EXPECT_GT(off_grid_alpha, 100u) << "alpha is never quantized";
  }
}

TEST(FillContent, CmykDocumentsShowTheInks) {
  const Rect rect{0, 0, 64, 4};
  // A solid fill shows its colour after the trip through the document's inks at its depth.
  const Color blue = rgb(0.05f, 0.1f, 1.0f, 0.8f);
  const PixelFormat cmyk8{ColorMode::Cmyk, SampleType::U8, true};
  // The expected colour is built independently of the fill code: convert to 8-bit inks, store them
  // in a surface, then read the pixel back as RGBA.
  const std::vector<float> inks = convert_pixel(PixelFormat{ColorMode::Rgb, SampleType::F32, true}, cmyk8,
                                                std::vector<float>{0.05f, 0.1f, 1.0f, 0.8f});
  Surface one(cmyk8);
  one.write_pixel(0, 0, inks);
  const Px want = one.rgba(0, 0);
  const auto solid = content_in(ColorMode::Cmyk, SampleType::U8, fill_layer(Fill(Fill::Solid{blue})), rect);
  ASSERT_TRUE(solid.has_value());
  ASSERT_EQ(solid->pixels.size(), 256u);
  for (const Px& p : solid->pixels)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], want[c], 1e-6);
  // Guards the comparison above: if the ink trip left red unchanged, a renderer that skipped the
  // conversion would pass as well.
  EXPECT_GT(std::fabs(want[0] - 0.05f), 1e-4f) << "8-bit inks should move the colour";

  // A gradient interpolates inks: from cyan (c = 1) to black (k = 1) the ink half way is
  // c = k = 0.5, which shows red (1 - c)(1 - k) = 0.25 where the RGB blend has none.
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(0.0f, 1.0f, 1.0f)}, {1.0f, rgb(0.0f, 0.0f, 0.0f)}};
  const Layer grad = fill_layer(Fill(g));
  const Rect row{0, 0, 300, 1};  // the whole width of the canvas the gradient spans
  const auto in_cmyk = content_in(ColorMode::Cmyk, SampleType::U16, grad, row);
  const auto in_rgb = content_in(ColorMode::Rgb, SampleType::U16, grad, row);
  ASSERT_TRUE(in_cmyk && in_rgb);
  float red_cmyk = 0.0f, red_rgb = 0.0f;
  for (std::size_t i = 0; i < in_rgb->pixels.size(); ++i) {
    // With c = 1 - t and k = t, red is t(1 - t), which peaks at 0.25 for t = 0.5. Taking the
    // maximum over the row avoids having to know which pixel is the midpoint.
    red_cmyk = std::fmax(red_cmyk, in_cmyk->pixels[i][0]);
    red_rgb = std::fmax(red_rgb, in_rgb->pixels[i][0]);
  }
  EXPECT_NEAR(red_cmyk, 0.25f, 0.01f);
  // Both stops have zero red, so an RGB blend has none anywhere and the comparison can be exact.
  EXPECT_EQ(red_rgb, 0.0f);

  // A pattern fill renders as in an RGB document.
  const auto pat_cmyk = content_in(ColorMode::Cmyk, SampleType::U8, fill_layer(pattern_fill("dots")), rect,
                                   {small_pattern("dots")});
  const auto pat_rgb = content_in(ColorMode::Rgb, SampleType::U8, fill_layer(pattern_fill("dots")), rect,
                                  {small_pattern("dots")});
  ASSERT_TRUE(pat_cmyk && pat_rgb);
  for (std::size_t i = 0; i < pat_rgb->pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pat_cmyk->pixels[i][c], pat_rgb->pixels[i][c], 1e-6);
  // Ties the result to a known cell, since two equally blank buffers would also agree. The layer
  // has no mask, so its frame starts at the canvas origin and the first pixel is cell (0, 0).
  EXPECT_NEAR(pat_rgb->pixels[0][1], pattern_px(0, 0)[1], 1e-5);
}

TEST(FillContent, ExportRendersOverTheLayerFrameWithoutQuantizing) {
  Layer layer = fill_layer(pattern_fill("dots"));
  // Moves the frame corner to (10, 6), away from the region's own corner.
  layer.vector_mask = test::vmask(test::box_path(10, 6, 30, 20));
  const Rect region{0, 0, 40, 30};
  const auto out = render_fill_content(layer, layer.content.get<Fill>(), region, {small_pattern("dots")});
  ASSERT_TRUE(out.has_value());
  // Red tells the two origins apart: counted from the frame corner this is column 0 with 0.1,
  // while counted from the region's corner 10 % 3 = 1 would give 0.4.
  EXPECT_NEAR(out->at(10, 6)[0], pattern_px(0, 0)[0], 1e-5);
  EXPECT_NEAR(out->at(11, 7)[1], pattern_px(1, 1)[1], 1e-5);

  const Layer dithered = fill_layer(gradient(true, true));
  const auto g = render_fill_content(dithered, dithered.content.get<Fill>(), region, {});
  ASSERT_TRUE(g.has_value());
  std::size_t off_grid = 0;
  // Dithering is on, yet red must stay off the 8-bit grid, because this entry point takes no
  // document and so has no depth to round to.
  for (const Px& p : g->pixels) off_grid += !multiple_of(p[0], 255.0f);
  EXPECT_GT(off_grid, 100u);
}

// A document of `mode` and depth with an opaque grey background and one fill layer.
std::shared_ptr<const Document> doc_with(ColorMode mode, SampleType depth, Layer layer,
                                         std::vector<pattern::Pattern> patterns = {}) {
  auto doc = std::make_shared<Document>(Document::create("d", 300, 200, mode, depth));
  doc->patterns = std::move(patterns);
  // The given layer is the only one added here, so flattened pixels can be compared directly with
  // the fill's own content, alpha included.
  doc->layers.push_back(std::move(layer));
  return doc;
}

TEST(FillLayerRender, SolidGradientAndPatternLayersRenderThroughFlatten) {
  const Rect canvas{0, 0, 300, 200};
  const struct Case {
    const char* name;
    Layer layer;
  } cases[] = {
      {"solid", fill_layer(Fill(Fill::Solid{rgb(0.25f, 0.5f, 0.75f, 0.6f)}))},
      {"gradient", fill_layer(gradient(true, true))},
      {"pattern", fill_layer(pattern_fill("dots"))},
  };
  for (const ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk}) {
    for (const Case& c : cases) {
      const auto doc = doc_with(mode, SampleType::U8, c.layer, {small_pattern("dots")});
      const auto flat = flatten(doc);
      ASSERT_TRUE(flat.has_value()) << c.name;
      ASSERT_EQ(flat->rect, canvas);
      // The oracle: the fill content alone over the canvas, composited over transparency.
      const auto want = content_in(mode, SampleType::U8, c.layer, canvas, {small_pattern("dots")});
      ASSERT_TRUE(want.has_value());
      float worst = 0.0f;
      for (std::size_t i = 0; i < want->pixels.size(); ++i)
        for (int ch = 0; ch < 4; ++ch)
          worst = std::fmax(worst, std::fabs(flat->pixels[i][ch] - want->pixels[i][ch]));
      EXPECT_LT(worst, 1e-5f) << c.name << " in mode " << to_string(mode);
      // Rules out a match between two blank images. The lowest alpha among the cases is the
      // gradient's 0.35, so 0.3 sits just below all of them.
      EXPECT_GT(flat->pixels[0][3], 0.3f) << c.name;
    }
  }
  // A pattern fill whose pattern the document does not hold draws nothing.
  const auto bare = flatten(doc_with(ColorMode::Rgb, SampleType::U8, cases[2].layer));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->pixels[0][3], 0.0f);
}

// Results must match bit for bit, which requires gradient and dither to depend on the canvas
// position and not on the position within a tile or requested region.
TEST(FillLayerRender, DitheredGradientIsTheSameWhateverTheTiling) {
  Layer layer = fill_layer(gradient(true, true));
  std::get<Fill::Gradient>(layer.content.get<Fill>().value).style = effects::GradientStyle::Radial;
  const auto doc = doc_with(ColorMode::Rgb, SampleType::U8, layer);
  const Rect canvas{0, 0, 300, 200};
  const auto whole = render_tiled(doc, canvas, 256);
  ASSERT_TRUE(whole.has_value());
  // 64 divides the reference size of 256, 37 puts its seams elsewhere, and 300 is as wide as the
  // canvas.
  for (const std::int32_t tile : {64, 37, 300}) {
    const auto t = render_tiled(doc, canvas, tile);
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(test::same_bits(*whole, *t)) << "tile size " << tile;
  }
  // The parts start at the canvas corner, at odd offsets, and in a strip two pixels wide just past
  // x = 256, so a pattern restarted at the part's corner would show up as a difference.
  for (const Rect part : {Rect{0, 0, 150, 77}, Rect{133, 41, 300, 200}, Rect{257, 3, 259, 199}}) {
    const auto t = render_tiled(doc, part, 256);
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(test::same_bits(test::crop(*whole, part), *t))
        << part.x0 << "," << part.y0 << "," << part.x1 << "," << part.y1;
  }
}

}  // namespace
}  // namespace brevanto
