/*
 * Builds the display texts for import and export failures and for images whose two resolutions
 * differ.
 */
#include "io/records.hpp"

#include <cmath>
#include <cstdio>

namespace brevanto::io {

IoError IoError::text(Kind k, std::string t) { return {k, std::move(t)}; }

// Whichever alternative the payload holds supplies the inner text, and the kind alone picks the
// prefix. A cancelled error ignores its payload.
std::string IoError::message() const {
  std::string inner;
  if (const auto* t = std::get_if<std::string>(&payload)) inner = *t;
  if (const auto* c = std::get_if<codecs::CodecError>(&payload)) inner = c->message();
  if (const auto* n = std::get_if<FormatError>(&payload)) inner = n->message();
  switch (kind) {
    case Kind::Pdn: return "PDN: " + inner;
    case Kind::OpenRaster: return "OpenRaster: " + inner;
    case Kind::Psd: return "PSD: " + inner;
    case Kind::Codec: return "codec: " + inner;
    case Kind::UnknownFormat: return "unknown file format: " + inner;
    case Kind::Unsupported: return "unsupported: " + inner;
    case Kind::Native: return "qvelt: " + inner;
    case Kind::Raw: return inner;
    case Kind::Svg: return "SVG: " + inner;
    case Kind::Cancelled: return "cancelled";
  }
  // Reached only if `kind` holds a value outside the enumeration.
  return inner;
}

std::optional<std::string> unequal_resolution_warning(double horizontal, double vertical) {
  // Written as a negated test so that a NaN resolution, which fails every comparison, gives no
  // warning.
  if (!(std::fabs(horizontal - vertical) >= 0.01)) return std::nullopt;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "the vertical resolution (%.2f ppi) differs from the horizontal (%.2f ppi); the document keeps "
                "%.2f ppi for both",
                vertical, horizontal, horizontal);
  return std::string(buf);
}

}  // namespace brevanto::io
