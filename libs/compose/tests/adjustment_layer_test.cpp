// An adjustment layer in a document against the same adjustment applied by hand to the
// flattened pixels below it.
#include <gtest/gtest.h>

#include <memory>

#include "compose/adjust/adjust.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace adjustment_layer_test {
using test::raster;
using test::surface_of;

// Quantises like the renderer does after an adjustment layer in an 8- or 16-bit document.
float quantised(float v, SampleType depth) {
  // Any depth other than U8 gets 32768 steps, so the caller must keep F32 values away from here.
  const float levels = depth == SampleType::U8 ? 255.0f : 32768.0f;
  // Halves round up: 0.5 at U8 gives floor(127.5 + 0.5) = 128, hence 128 / 255, about 0.502, while
  // at U16 it stays exactly 0.5.
  return std::floor(v * levels + 0.5f) / levels;
}

TEST(AdjustmentLayer, ChangesTheCompositeAsTheAdjustmentChangesTheFlattenedPixels) {
  adjust::Curves bend;
  bend.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
  const Adjustment cases[] = {Adjustment{adjust::Invert{}}, Adjustment{bend},
                              Adjustment{adjust::Exposure{0.5f, 0.02f, 1.1f}}};
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (const Adjustment& a : cases) {
      auto below = std::make_shared<Document>(Document::create("d", 48, 40, ColorMode::Rgb, depth));
      const PixelFormat f{ColorMode::Rgb, depth, true};
      below->layers.push_back(raster("bg", surface_of(f, Rect{0, 0, 48, 40}, test::noise(7, 1.0f))));
      below->layers.push_back(raster("top", surface_of(f, Rect{8, 4, 40, 30}, test::noise(8, 0.3f))));

      // A copy with its own layer list, so the push below leaves the first document without the
      // adjustment.
      auto with = std::make_shared<Document>(*below);
      with->layers.push_back(Layer::create("adj", LayerContent(a)));

      auto flat = flatten(below);
      auto adjusted = flatten(with);
      // Both results are dereferenced below, which needs them to hold a value.
      ASSERT_TRUE(flat.has_value() && adjusted.has_value());

      Buffer expect = *flat;
      adjust::apply_to_buffer(a, expect, adjustment_gamma(ColorMode::Rgb, depth), depth);
      for (std::size_t i = 0; i < expect.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c) {
          float e = expect.pixels[i][c];
          // Float documents keep the raw result, and alpha, channel 3, is compared without
          // rounding at every depth.
          if (depth != SampleType::F32 && c < 3) e = quantised(e, depth);
          // The tolerance is far below one step, 1 / 255 or 1 / 32768 (about 0.00003), so a colour
          // rounded to the neighbouring level fails.
          ASSERT_NEAR(adjusted->pixels[i][c], e, 1e-6f)
              << "depth " << static_cast<int>(depth) << " pixel " << i << " channel " << c;
        }
    }
  }
}

}  // namespace
}  // namespace brevanto
