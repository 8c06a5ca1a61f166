/*
 * Checks that an image can be written in the requested format, then passes it to that format's
 * writer with the planned sample type and layout. The refusals come first, so a writer never sees
 * an empty image or one over the format's side limit.
 */
#include "codecs/encode.hpp"

#include <string>

#include "codecs/fidelity.hpp"
#include "codecs/image.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs {

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, Format f,
                                                            const EncodeOptions& options) {
  const auto unavailable = [f] { return std::unexpected(CodecError::unsupported(f, "encoding is not available in this build")); };
  const FormatRow& row = row_of(f);
  if (!row.caps.encode) return unavailable();
  if (image.width == 0 || image.height == 0) return std::unexpected(CodecError::invalid("cannot encode an empty image"));
  // A side equal to the limit passes: with WebP's 16383, a width of 16383 goes on and 16384 is
  // refused.
  if (const auto lim = side_limit(f); lim && (image.width > *lim || image.height > *lim)) {
    const std::string n = std::to_string(*lim);
    return std::unexpected(CodecError::encode(f, "dimensions exceed " + n + "x" + n));
  }
  const auto [sample, layout] = fidelity::plan(image.sample, image.layout, f);
  // Formats that can be written but whose writer is not built.
  if (row.writer == nullptr) return unavailable();
  return row.writer(image, sample, layout, options);
}

}  // namespace brevanto::codecs
