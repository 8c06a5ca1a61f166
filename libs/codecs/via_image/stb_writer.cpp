// BMP, Targa and Radiance HDR through stb_image_write, compiled here once.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {
// stb_image_write hands over its output in pieces, which are appended in order to the vector
// passed as context. Growing that vector can throw, and write_stb catches it.
void stb_sink(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* b = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), b, b + size);
}
}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> write_stb(Format format, const Image& image) {
  std::vector<std::uint8_t> out;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  const int comp = static_cast<int>(channels(image.layout));
  // Stays 0 for a format the switch does not name, which therefore ends in the same encode error
  // as a failed write.
  int ok = 0;
  try {
    switch (format) {
      case Format::Bmp: ok = stbi_write_bmp_to_func(stb_sink, &out, w, h, comp, image.data.data()); break;
      case Format::Tga: ok = stbi_write_tga_to_func(stb_sink, &out, w, h, comp, image.data.data()); break;
      case Format::Hdr:
        // The HDR writer reads the buffer as floats, so the image must already hold 32-bit float
        // samples; the other two read one byte per sample.
        ok = stbi_write_hdr_to_func(stb_sink, &out, w, h, comp, reinterpret_cast<const float*>(image.data.data()));
        break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported as an encode error, and the bytes collected so far are
    // dropped.
    ok = 0;
  }
  if (!ok) return std::unexpected(CodecError::encode(format, "the image could not be written"));
  return out;
}

}  // namespace brevanto::codecs::via_image
