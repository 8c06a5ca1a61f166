#include "codecs/encode.hpp"

#include <string>

#include "codecs/fidelity.hpp"
#include "codecs/image.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/tiff/tiff.hpp"
#include "codecs/via_image/via_image.hpp"
#include "codecs/webp/webp.hpp"

namespace brevanto::codecs {

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format f,
                                                            const EncodeOptions& options) {
  const auto unavailable = [f] { return std::unexpected(CodecError::unsupported(f, "encoding is not available in this build")); };
  if (f == Format::Avif || f == Format::Heif) return unavailable();
  if (image.width == 0 || image.height == 0) return std::unexpected(CodecError::invalid("cannot encode an empty image"));
  if (const auto lim = side_limit(f); lim && (image.width > *lim || image.height > *lim)) {
    const std::string n = std::to_string(*lim);
    return std::unexpected(CodecError::encode(f, "dimensions exceed " + n + "x" + n));
  }
  const auto [sample, layout] = fidelity::plan(image.sample, image.layout, f);
  switch (f) {
    case Format::Png: return png::encode(image, sample, layout, options);
    case Format::Jpeg: return jpeg::encode(image, sample, layout, options);
    case Format::Tiff: return tiff::encode(image, sample, layout, options);
    case Format::WebP: return webp::encode(image, sample, layout, options);
    case Format::Pnm: return pnm::encode(image, sample, layout);
    // The OpenEXR and FITS writers come with those formats' readers.
    case Format::OpenExr:
    case Format::Fits: return unavailable();
    default: break;
  }
  // The generic route: converted once to the plan, then handed to the format's writer.
  if (image.sample == sample && image.layout == layout) return via_image::encode(f, image);
  return via_image::encode(f, image.convert(layout, sample));
}

}  // namespace brevanto::codecs
