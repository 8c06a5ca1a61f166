// The display conversion of one document for one monitor, in the form the GPU canvas takes
// it: whether the document composites in linear light (the canvas then stores the
// composite's sRGB encoding), and the conversion of composited float pixels into the
// canvas's texture form. The colour-managed conversion (document profile to monitor
// profile, its lookup table, soft proof and signatures) extends this record; until then
// a conversion is this flag alone.
#pragma once

#include <optional>

namespace brevanto {
struct Buffer;
}

namespace brevanto::display_color {

struct CanvasDisplay {
  // The document composites in linear light and the canvas shows its sRGB encoding.
  bool linear_composite = false;

  // With the linear-composite flag: a copy whose R, G and B are clamped to [0, 65504] (a
  // non-number as 0) and sRGB-encoded (12.92·c up to 0.0031308, else 1.055·c^(1/2.4) −
  // 0.055), alpha unchanged. Without it nothing: the buffer is used as it is.
  std::optional<Buffer> texture_buffer(const Buffer& buffer) const;
};

}  // namespace brevanto::display_color
