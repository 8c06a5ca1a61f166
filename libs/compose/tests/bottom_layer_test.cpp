// The renderer's tiles start unwritten: where the bottom layer's pass writes the whole tile
// (composite_bottom_unwritten), it clears each row as it composites it and no tile is
// cleared first. Against the way every tile took before, a tile cleared to transparent and
// the whole stack composited over it, bit for bit, for a table of stacks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto {
namespace bottom_layer_test {

constexpr std::int32_t kWidth = 300;
constexpr std::int32_t kHeight = 280;
const Rect kCanvas{0, 0, kWidth, kHeight};
// A whole tile, and the tile in the canvas's corner that the canvas edge cuts.
const Rect kFirstTile{0, 0, 256, 256};
const Rect kEdgeTile{256, 256, kWidth, kHeight};

enum class Bottom { Opaque, PartlyTransparent, HalfOpacity, NotCovering, Masked, Hidden, Multiply, ClippedAbove, LevelsAbove };

struct Case {
  const char* name;
  Bottom bottom;
  // Whether the bottom layer's pass writes the first tile whole.
  bool writes_first_tile;
};

const Case kCases[] = {
    {"opaque", Bottom::Opaque, true},
    {"partly transparent", Bottom::PartlyTransparent, true},
    {"half opacity", Bottom::HalfOpacity, true},
    {"not covering the tile", Bottom::NotCovering, true},
    {"with a mask", Bottom::Masked, false},
    {"hidden", Bottom::Hidden, false},
    {"Multiply", Bottom::Multiply, false},
    {"clipped layer above", Bottom::ClippedAbove, false},
    {"Levels layer above", Bottom::LevelsAbove, true},
};

Adjustment levels() {
  adjust::Levels lv;
  lv.master = {0.05f, 0.9f, 1.3f, 0.02f, 0.97f};
  return Adjustment{lv};
}

std::shared_ptr<const Document> document(const Case& c, SampleType depth) {
  const PixelFormat f{ColorMode::Rgb, depth, true};
  auto doc = std::make_shared<Document>(Document::create("d", kWidth, kHeight, ColorMode::Rgb, depth));
  const bool partial = c.bottom != Bottom::Opaque;
  const Rect bottom_rect = c.bottom == Bottom::NotCovering ? Rect{40, 30, 200, 150} : kCanvas;
  Layer bottom = test::raster("bottom", test::surface_of(f, bottom_rect, test::noise(1, partial ? 0.0f : 1.0f)));
  if (c.bottom == Bottom::HalfOpacity) bottom.opacity = 0.5f;
  if (c.bottom == Bottom::Masked) bottom.mask = test::pmask(0.25f, Rect{40, 2, 200, 270}, 0.7f, 3.0f);
  if (c.bottom == Bottom::Hidden) bottom.visible = false;
  if (c.bottom == Bottom::Multiply) bottom.blend = BlendMode::Multiply;
  doc->layers.push_back(std::move(bottom));
  Layer above = test::raster("above", test::surface_of(f, Rect{20, 60, 290, 270}, test::noise(2, 0.3f)));
  above.opacity = 0.6f;
  if (c.bottom == Bottom::ClippedAbove) above.clipped = true;
  doc->layers.push_back(std::move(above));
  if (c.bottom == Bottom::LevelsAbove) doc->layers.push_back(Layer::create("levels", LayerContent(levels())));
  return doc;
}

// The tile as it was rendered before: cleared to transparent, then the whole stack, with
// the flags the renderer installs.
Buffer cleared_then_stack(const Document& doc, const Rect& tile, const Ctx& ctx) {
  const psblend::ScopedFlags flags(false, doc.depth == SampleType::F32);
  Buffer b(tile);
  composite_stack_at(doc.layers, b, ctx, /*top=*/true, /*isolated=*/false);
  return b;
}

void expect_same_bits(const Buffer& want, const Buffer& got, const std::string& what) {
  ASSERT_EQ(want.rect, got.rect) << what;
  ASSERT_EQ(want.pixels.size(), got.pixels.size()) << what;
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    for (int ch = 0; ch < 4; ++ch)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(want.pixels[i][ch]), std::bit_cast<std::uint32_t>(got.pixels[i][ch]))
          << what << ": pixel " << i << " channel " << ch << " want " << want.pixels[i][ch] << " got "
          << got.pixels[i][ch];
}

std::string depth_name(SampleType depth) {
  return depth == SampleType::U8 ? "8-bit" : depth == SampleType::U16 ? "16-bit" : "float";
}

constexpr SampleType kDepths[] = {SampleType::U8, SampleType::U16, SampleType::F32};

// The bottom pass over a tile full of NaN (what an unwritten tile may hold), then the
// layers above: the bits of the tile cleared first. Where the pass does not apply, the
// tile is left as it was.
TEST(BottomLayerUnwritten, WritesTheTileAsTheClearedRouteOrLeavesIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const SampleType depth : kDepths)
    for (const Case& c : kCases)
      for (const Rect& tile : {kFirstTile, kEdgeTile}) {
        const std::string what = depth_name(depth) + ", " + c.name + ", tile at " + std::to_string(tile.x0);
        const auto doc = document(c, depth);
        const auto ctx = render_context_for(doc);
        ctx->enter_region(tile);
        const Buffer want = cleared_then_stack(*doc, tile, *ctx);

        const psblend::ScopedFlags flags(false, depth == SampleType::F32);
        Buffer got(tile);
        for (Px& p : got.pixels) p = {nan, nan, nan, nan};
        const LayerSpan layers(doc->layers);
        const bool wrote = composite_bottom_unwritten(layers.front(), layers.subspan(1), got, *ctx);
        // The layer that does not cover the tile at the canvas edge has no pixels there.
        const bool expected = c.writes_first_tile && !(c.bottom == Bottom::NotCovering && tile == kEdgeTile);
        EXPECT_EQ(wrote, expected) << what;
        if (!wrote) {
          for (const Px& p : got.pixels)
            for (const float v : p) ASSERT_NE(v, v) << what << ": the refused pass wrote the tile";
          continue;
        }
        composite_stack_at(layers.subspan(1), got, *ctx, /*top=*/true, /*isolated=*/false);
        expect_same_bits(want, got, what);
      }
}

// Through the renderer: the canvas in 256-pixel tiles (the canvas-edge tiles included)
// and the edge tile alone (the renderer's one-tile way) against the cleared route.
TEST(BottomLayerUnwritten, RendersTheCanvasAsTheClearedRoute) {
  for (const SampleType depth : kDepths)
    for (const Case& c : kCases) {
      const std::string what = depth_name(depth) + ", " + c.name;
      const auto doc = document(c, depth);
      const auto ctx = render_context_for(doc);
      const RenderResult whole = render_tiled_with(*doc, kCanvas, 256, *ctx);
      ASSERT_TRUE(whole.has_value()) << what;
      const RenderResult edge = render_tiled_with(*doc, kEdgeTile, 256, *ctx);
      ASSERT_TRUE(edge.has_value()) << what;

      const auto fresh = render_context_for(doc);
      fresh->enter_region(kCanvas);
      for (const Rect& tile : kCanvas.grid(256)) {
        const Buffer want = cleared_then_stack(*doc, tile, *fresh);
        expect_same_bits(want, test::crop(*whole, tile), what + ", tile at " + std::to_string(tile.x0) + "," +
                                                             std::to_string(tile.y0));
      }
      expect_same_bits(cleared_then_stack(*doc, kEdgeTile, *fresh), *edge, what + ", edge tile alone");
    }
}

}  // namespace bottom_layer_test
}  // namespace brevanto
