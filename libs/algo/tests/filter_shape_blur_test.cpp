// Shape Blur: the worked spans, means against scipy.ndimage.correlate with each shape's
// footprint written out from its predicate in numpy (filter_color_oracle.py shape), and
// every refusal with its reason, directly and through the driver (injected caps).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/blur/shape_blur.hpp"
#include "algo/filter/core/driver.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_shape_blur_test {

namespace fs = std::filesystem;
using blur2::Span;
using shape_blur::Prepared;

// Samples are interleaved and row by row, the layout in which the raw file and the surface take
// them. With alpha set, the last channel is 0 at pixels 0, 5, 10 and so on, while the colour under
// it stays random, so a blur that let hidden colour through would give different means.
image::Image noise_image(Rect r, std::uint32_t c, unsigned seed, bool alpha) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0, 1);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) {
      // Drawn even when the sample is then cleared, so the generator advances equally and one seed
      // gives the same colours with alpha on or off.
      const float v = u(rng);
      img.samples.push_back(alpha && k + 1 == c && i % 5 == 0 ? 0.0f : v);  // some clear pixels
    }
  return img;
}

TEST(ShapeBlur, WorkedSpans) {
  const auto spans = [](BlurShape s, float r) { return Prepared::create(s, r).spans; };
  // A span is {dy, first dx, last dx} with both ends included, followed by the pixel count. A
  // radius that is too small, NaN or negative falls back to this single centre pixel, never to an
  // empty footprint with nothing to average.
  const blur2::Spans one{{{0, 0, 0}}, 1};
  EXPECT_EQ(spans(BlurShape::Circle, 0.4f), one);
  EXPECT_EQ(spans(BlurShape::Circle, NAN), one);
  EXPECT_EQ(spans(BlurShape::Square, -3), one);
  // Three rows of 1, 3 and 1 pixels make the count of 5.
  const blur2::Spans plus{{{-1, 0, 0}, {0, -1, 1}, {1, 0, 0}}, 5};
  EXPECT_EQ(spans(BlurShape::Circle, 1), plus);
  EXPECT_EQ(spans(BlurShape::Diamond, 1), plus);
  EXPECT_EQ(spans(BlurShape::Square, 1), (blur2::Spans{{{-1, -1, 1}, {0, -1, 1}, {1, -1, 1}}, 9}));
  // The hole splits the middle row into two spans with the same dy, so a footprint can have more
  // spans than rows: here 4 spans over 3 rows.
  EXPECT_EQ(spans(BlurShape::Ring, 1), (blur2::Spans{{{-1, 0, 0}, {0, -1, -1}, {0, 1, 1}, {1, 0, 0}}, 4}));
  EXPECT_EQ(spans(BlurShape::Ring, 0.5f), one);
  // Two one-pixel-wide arms of 7 pixels share the centre: 7 + 7 - 1 = 13. Rows start at dy = -3,
  // so index 3 is the full middle row.
  const auto cross = spans(BlurShape::Cross, 3);
  EXPECT_EQ(cross.count, 13);
  EXPECT_EQ(cross.spans[3], (Span{0, -3, 3}));
  EXPECT_EQ(spans(BlurShape::Circle, 5000).spans.size(), 2001u);  // clamped to 1000
  // The triangle's apex is at the top and its base at y = 0.75 r.
  const auto tri = spans(BlurShape::Triangle, 8);
  EXPECT_EQ(tri.spans.front(), (Span{-8, 0, 0}));
  // 0.75 * 8 = 6, while the apex above sits at the full radius, dy = -8.
  EXPECT_EQ(tri.spans.back().dy, 6);
}

TEST(ShapeBlurOracle, EveryShapeEqualsScipyCorrelate) {
  if (!testing::python_has("scipy.ndimage"))
    BREVANTO_TOOL_MISSING() << "python3-scipy is not installed";
  // The width and height are repeated as text in the oracle's arguments below and must change
  // together with this rectangle.
  const Rect r{0, 0, 41, 29};
  const std::vector<std::pair<BlurShape, const char*>> shapes{
      {BlurShape::Circle, "circle"},     {BlurShape::Ring, "ring"},     {BlurShape::Square, "square"},
      {BlurShape::Diamond, "diamond"},   {BlurShape::Triangle, "triangle"}, {BlurShape::Hexagon, "hexagon"},
      {BlurShape::Star, "star"},         {BlurShape::Heart, "heart"},   {BlurShape::Cross, "cross"}};
  testing::TempDir dir;
  const fs::path src = dir.path / "in.raw", dst = dir.path / "out.raw";
  for (bool alpha : {false, true}) {
    const image::Image img = noise_image(r, 4, 3 + alpha, alpha);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // oracle opens it.
    std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(img.samples.data()), std::streamsize(img.samples.size() * 4));
    for (const auto& [shape, name] : shapes)
      for (float radius : {2.0f, 5.5f, 9.0f}) {
        SCOPED_TRACE(::testing::Message() << name << " " << radius << " alpha " << alpha);
        // std::to_string keeps six decimals, which is exact for 2, 5.5 and 9; a finer radius would
        // reach the oracle rounded.
        ASSERT_EQ(testing::python_oracle(BREVANTO_FILTER_COLOR_ORACLE, {"shape", src.string(), "41", "29", "4",
                                     alpha ? "1" : "0", name, std::to_string(radius), dst.string()})
                      .status,
                  0);
        std::vector<float> want(img.samples.size());
        std::ifstream(dst, std::ios::binary).read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * 4));
        const auto got = blur2::shape_blur(img, r, alpha, shape, radius);
        // Must stop the test on a mismatch, because the loop below indexes want by the size of
        // got.
        ASSERT_EQ(got.size(), want.size());
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(double{got[i]} - want[i]));
        EXPECT_LE(worst, 1e-5);
      }
  }
}

TEST(ShapeBlur, RefusalsCarryTheirReason) {
  const Prepared p = Prepared::create(BlurShape::Circle, 3);
  const image::Image img = noise_image(Rect{0, 0, 20, 10}, 4, 1, true);
  // A target of zero width is a success with no samples, not a refusal.
  EXPECT_EQ(p.checked_run(img, Rect{5, 5, 5, 9}, true).value(), std::vector<float>{});
  struct RefusalCase {
    const char* name;
    image::Image image;
    shape_blur::Limits limits;
    std::string reason;
  };
  image::Image nine = noise_image(Rect{0, 0, 4, 4}, 9, 2, false);
  image::Image bad = img;
  // One sample short: 799 where 20 * 10 * 4 = 800 are needed.
  bad.samples.pop_back();
  // Each case breaks one condition and leaves the other limits at their defaults, so the reason
  // can be matched exactly. The 4 x 4 target with 4 channels needs 64 samples, one more than the
  // cap of 63.
  const std::vector<RefusalCase> cases{
      {"9 channels", nine, {}, "Shape Blur handles 1 to 8 channels, not 9"},
      {"malformed", bad, {}, "Shape Blur was given a malformed image"},
      {"output", img, {.max_samples = 63}, "Shape Blur would make more than 63 output samples"},
      {"prefix", img, {.max_prefix = 800}, "Shape Blur would make more than 800 prefix entries"},
      {"memory", img, {.max_buffer_bytes = 1000}, "not enough memory for Shape Blur"},
  };
  for (const RefusalCase& c : cases) {
    const auto got = p.checked_run(c.image, Rect{0, 0, 4, 4}, false, c.limits);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.reason) << c.name;
  }
  // The one-call form gives an empty vector.
  EXPECT_TRUE(blur2::shape_blur(nine, Rect{0, 0, 4, 4}, false, BlurShape::Circle, 3).empty());
  // Through the driver: each cap is a refusal with its reason, never Cancelled.
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  // Float storage keeps the samples unrounded, which the exact comparison at the end needs, and
  // the zero default is what reads outside the picture return.
  Surface s = Surface::with_default(f, std::vector<float>{0, 0, 0, 0});
  const image::Image pic = noise_image(Rect{0, 0, 300, 100}, 4, 5, true);
  s.write_region(pic.rect, pic.samples);
  const FilterParams params = filter_kinds::ShapeBlur{3, BlurShape::Heart};
  for (const auto& [limits, reason] : std::vector<std::pair<shape_blur::Limits, std::string>>{
           {{.max_samples = 1000}, "Shape Blur would make more than 1000 output samples"},
           {{.max_prefix = 1000}, "Shape Blur would make more than 1000 prefix entries"},
           {{.max_buffer_bytes = 1000}, "not enough memory for Shape Blur"}}) {
    // apply takes no limits argument, so the guard supplies them for its scope. It must end with
    // each pass, or the caps would still hold in the uncapped run below.
    shape_blur::detail::LimitsGuard guard(limits);
    const auto run = apply(s, params, pic.rect, pic.rect, nullptr);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), FilterError::refused(reason));
  }
  // Without caps the driver's tiles are the routine's.
  const auto run = apply(s, params, pic.rect, pic.rect, nullptr);
  ASSERT_TRUE(run);
  // Four pixels on each side, one more than the radius of 3, so the direct call gets the surface's
  // transparent surroundings as real samples.
  const Rect grown{-4, -4, 304, 104};
  const image::Image wide{s.read_region(grown), grown, 4};
  // Compared without a tolerance, so the result may not depend on how the driver divides the area.
  EXPECT_EQ(run->read_region(pic.rect), blur2::shape_blur(wide, pic.rect, true, BlurShape::Heart, 3));
}

}  // namespace filter_shape_blur_test
}  // namespace brevanto
