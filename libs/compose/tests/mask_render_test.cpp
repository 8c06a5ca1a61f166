// The mask and blend-if slots installed in whole renders. Kept apart from the mask unit
// tests because the renderer's and the vector library's headers do not mix.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include "base/testing/scale.hpp"
#include "compose/masks/blend_if.hpp"
#include "compose/masks/mask.hpp"
#include "compose/core/renderer.hpp"
#include "compose/tests/compose_test_util.hpp"
#include "compose/tests/mask_test_util.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace mask_render_test {
using test::box_path;
using test::kMaskFormat;
using test::pmask;
using test::raster;
using test::vmask;
using test::solid;
using test::surface_of;


// The mask cache outlives a single test, so it is emptied on entry and again on exit. Declare this
// before anything is rendered, or masks left by an earlier test could answer the first request.
struct PurgeScope {
  PurgeScope() { masks::purge_cache(); }
  ~PurgeScope() { masks::purge_cache(); }
};


// ---- Through renders --------------------------------------------------------------------

std::shared_ptr<const Document> masked_document() {
  // 560 by 300 crosses the 256-pixel steps used by render() at x = 256 and 512 and at y = 256, so
  // the masks below span several tiles.
  auto doc = std::make_shared<Document>(Document::create("masks", 560, 300, ColorMode::Rgb, SampleType::U16));
  const PixelFormat f = test::rgba_format(SampleType::U16);
  doc->layers.push_back(raster("Background", surface_of(f, Rect{0, 0, 560, 300}, test::noise(1, 1.0f))));
  Layer a = raster("feathered pixel mask", surface_of(f, Rect{0, 0, 560, 300}, test::noise(2, 0.3f)));
  a.mask = pmask(0.1f, Rect{200, 40, 380, 260}, 1.0f, 12.0f);
  a.mask->density = 0.8f;
  doc->layers.push_back(a);
  Layer b = raster("feathered vector mask", surface_of(f, Rect{0, 0, 560, 300}, solid({0.2f, 0.9f, 0.4f, 1})));
  b.vector_mask = vmask(box_path(240.5, 100.25, 530.75, 290.5), 6.0f, 0.9f);
  doc->layers.push_back(b);
  Layer c = raster("sharp vector mask", surface_of(f, Rect{0, 0, 560, 300}, test::noise(3, 0.5f)));
  // The path is inverted, so this layer is hidden inside the box and shown around it. The pixel
  // mask on the next line then cuts out the strip from x = 250 to 269 as well.
  c.vector_mask = vmask(box_path(20.5, 20.5, 300.5, 280.5, true));
  c.mask = pmask(1.0f, Rect{250, 0, 270, 300}, 0.0f);
  c.blend_if.set(0, {blend_if::BlendRange{{20, 90}, {180, 240}}, blend_if::BlendRange{{0, 40}, {255, 255}}});
  doc->layers.push_back(c);
  return doc;
}

// A failed render is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty buffer to compare.
Buffer render(const std::shared_ptr<const Document>& doc, const Rect& r) {
  auto out = render_tiled(doc, r, 256);
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : Buffer();
}

TEST(MaskRender, SubRectanglesAndThreadCountsAgree) {
  const PurgeScope purge;
  const auto doc = masked_document();
  const Rect canvas{0, 0, 560, 300};
  const Buffer full = render(doc, canvas);
  {
    // The same layers without their masks and blend-if ranges render differently.
    auto bare = std::make_shared<Document>(*doc);
    // Changes the copy, so the shared document behind `full` keeps its masks.
    for (Layer& l : bare->layers) {
      l.mask.reset();
      l.vector_mask.reset();
      l.blend_if = {};
    }
    EXPECT_FALSE(test::same_bits(render(bare, canvas), full));  // the masks take part
  }
  // An inner rectangle, a single row ending one pixel past x = 256, and a corner starting one
  // pixel before x = 512 and y = 256.
  const Rect parts[] = {Rect{250, 90, 300, 300}, Rect{0, 0, 257, 1}, Rect{511, 255, 560, 300}};
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (!testing::keep_case(i)) continue;  // each part recomputes the masks
    // Without this the part could be served from masks cached by the full render, and the
    // comparison would prove less.
    masks::purge_cache();
    EXPECT_TRUE(test::same_bits(render(doc, parts[i]), test::crop(full, parts[i])));
  }
  masks::purge_cache();
  Buffer one;
  // One slot keeps the render on a single thread. execute() returns after the lambda has finished,
  // so `one` is filled before it is compared.
  tbb::task_arena single(1);
  single.execute([&] { one = render(doc, canvas); });
  EXPECT_TRUE(test::same_bits(one, full));
}

TEST(MaskRender, MaskedLayerShowsTheBackdropWhereHidden) {
  const PurgeScope purge;
  auto doc = std::make_shared<Document>(Document::create("hide", 64, 64, ColorMode::Rgb, SampleType::F32));
  const PixelFormat f = test::rgba_format();
  doc->layers.push_back(raster("Background", surface_of(f, Rect{0, 0, 64, 64}, solid({0, 0, 1, 1}))));
  Layer top = raster("top", surface_of(f, Rect{0, 0, 64, 64}, solid({1, 0, 0, 1})));
  top.vector_mask = vmask(box_path(16, 16, 48, 48), 0.0f, 1.0f);
  doc->layers.push_back(top);
  const Buffer out = render(doc, Rect{0, 0, 64, 64});
  // (2, 2) lies outside the 16 to 48 box and (30, 30) well inside it, so coverage is exactly 0 or
  // 1 and the colours can be compared without a tolerance.
  EXPECT_EQ(out.at(2, 2), (Px{0, 0, 1, 1}));
  EXPECT_EQ(out.at(30, 30), (Px{1, 0, 0, 1}));
}

}  // namespace
}  // namespace brevanto
