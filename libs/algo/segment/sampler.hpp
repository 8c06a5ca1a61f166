// The pixel sources segmentation reads through: a Sampler hands out a rectangle of
// straight RGBA floats, and from that the same rectangle as RGB laid over 50% grey, or
// reduced by a whole factor. SurfaceSampler reads one surface through the colour model.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto {

class Surface;

namespace segment {

class Sampler {
 public:
  virtual ~Sampler() = default;

  // The rectangle as RGBA floats, four per pixel in row order.
  virtual std::vector<float> rgba(const Rect& r) = 0;

  // The rectangle as RGB floats, three per pixel in row order: each pixel of rgba laid
  // over 50% grey, colour and alpha first clamped to 0..1.
  virtual std::vector<float> rgb(const Rect& r);

  // The rectangle reduced by `factor`: every output pixel the mean of a factor x factor
  // box of rgb (boxes cut at the rectangle's right and bottom edges), width and height
  // rounded up. Rows are read in bands on the data-parallel pool. A factor below 2 is rgb.
  virtual std::vector<float> rgb_scaled(const Rect& r, std::uint32_t factor);
};

// One surface: rgba reads the rectangle and converts each pixel to RGBA with the colour
// model (alpha 1 for formats without alpha). The surface must outlive the sampler.
class SurfaceSampler final : public Sampler {
 public:
  explicit SurfaceSampler(const Surface& surface) : surface_(surface) {}
  std::vector<float> rgba(const Rect& r) override;

 private:
  const Surface& surface_;
};

// What subject selection answers: coverage bytes (0 background to 255 subject), one per
// pixel of `rect` in row order.
struct SubjectMask {
  std::vector<std::uint8_t> coverage;
  Rect rect;
};

}  // namespace segment
}  // namespace brevanto
