#include "io/import.hpp"

#include <algorithm>
#include <cstring>

#include "base/unicode_case.hpp"
#include "codecs/format.hpp"
#include "format/store/reader.hpp"
#include "io/affinity/affinity_import.hpp"
#include "io/flat/flat_import.hpp"
#include "io/openraster/openraster.hpp"
#include "io/pdn/pdn_import.hpp"
#include "io/psd/psd_import.hpp"
#include "io/svg/svg.hpp"

namespace brevanto::io {

namespace {

std::uint32_t le_u16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> sig) {
  return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}

std::expected<ImportResult, IoError> not_built(std::string_view what) {
  return std::unexpected(IoError::text(IoError::Kind::Unsupported, std::string(what) + " cannot be opened in this build"));
}

bool svg_space(char32_t c) {
  return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One code point of UTF-8 at b[i], U+FFFD for an invalid sequence; advances i.
char32_t next_code_point(std::span<const std::uint8_t> b, std::size_t& i) {
  const std::uint8_t c = b[i];
  const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > b.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b[i + k] & 0x3F);
  }
  i += len;
  return cp;
}

}  // namespace

std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

bool has_extension(std::string_view name, std::string_view ext) {
  const auto e = extension_of(name);
  return e && unicode::ascii_equal_ignoring_case(*e, ext);
}

bool has_openraster_signature(std::span<const std::uint8_t> b) {
  if (b.size() < 30 || !starts_with(b, {0x50, 0x4B, 0x03, 0x04})) return false;
  if (le_u16(b, 8) != 0 || le_u16(b, 26) != 8 || 38 > b.size()) return false;
  if (std::memcmp(b.data() + 30, "mimetype", 8) != 0) return false;
  const std::uint32_t size = le_u32(b, 18);
  if (size > 256 || size != 16) return false;
  const std::size_t data = 38 + le_u16(b, 28);
  return data + 16 <= b.size() && std::memcmp(b.data() + data, "image/openraster", 16) == 0;
}

bool svg::is_svg(std::span<const std::uint8_t> bytes) {
  const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 4096));
  std::u32string text;
  for (std::size_t i = 0; i < head.size();) text.push_back(next_code_point(head, i));
  std::size_t at = 0;
  while (at < text.size() && text[at] == 0xFEFF) ++at;
  while (at < text.size() && svg_space(text[at])) ++at;
  // What remains, back in UTF-8 byte terms: the tests below are on ASCII only.
  std::string rest;
  for (std::size_t i = at; i < text.size(); ++i) rest.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '\x01');
  std::size_t rest_bytes = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char32_t c = text[i];
    rest_bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  if (rest_bytes < 4) return false;
  const std::string_view r = rest;
  if (r.starts_with("<svg")) return true;
  if (r.starts_with("<?xml") || r.starts_with("<!DOCTYPE") || r.starts_with("<!--"))
    return r.find("<svg") != std::string_view::npos;
  return false;
}

// The native store, the PSD mapping, and the readers still to come.
bool readers::is_qvelt(std::span<const std::uint8_t> bytes) { return store::is_qvelt(bytes); }
std::expected<ImportResult, IoError> readers::native(std::span<const std::uint8_t> bytes) {
  const LoadLimits limits{268435456, 1073741824, 17179869184ull, true};
  auto doc = store::load_from_bytes_with(bytes, limits);
  if (!doc) return std::unexpected(IoError::native(std::move(doc.error())));
  return ImportResult{std::move(*doc), {}, false, false};
}
std::expected<ImportResult, IoError> readers::psd(std::string_view name, std::span<const std::uint8_t> bytes,
                                                  const Interrupt& interrupt) {
  return psd_import::import_psd(name, bytes, interrupt);
}
std::expected<ImportResult, IoError> readers::affinity(std::string_view name, std::span<const std::uint8_t> bytes) {
  const affinity::Reader* reader = affinity::reader();
  if (reader == nullptr) return not_built("Affinity documents");
  return affinity::place_with(*reader, name, bytes);
}
std::expected<ImportResult, IoError> readers::openraster(std::string_view name, std::span<const std::uint8_t> bytes,
                                                         const Interrupt& interrupt) {
  return ora::import_(name, bytes, interrupt);
}
std::expected<ImportResult, IoError> readers::pdn(std::string_view name, std::span<const std::uint8_t> bytes,
                                                  const Interrupt& interrupt) {
  return pdn::import(name, bytes, interrupt);
}
bool readers::is_raw(std::span<const std::uint8_t>) { return false; }
std::expected<ImportResult, IoError> readers::raw(std::string_view, std::span<const std::uint8_t>) {
  return not_built("riveza voz files");
}
std::expected<ImportResult, IoError> readers::svg(std::string_view name, std::span<const std::uint8_t> bytes,
                                                  std::size_t group_depth) {
  return svg::import_svg_with_group_depth(name, bytes, group_depth);
}

std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const ImportOptions& options) {
  const Interrupt& interrupt = options.interrupt;
  const auto cancelled = [&] { return interrupt.cancelled && interrupt.cancelled(); };
  if (cancelled()) return std::unexpected(IoError::cancelled());
  const bool affinity_name = has_extension(name, "af") || has_extension(name, "afdesign") ||
                             has_extension(name, "afphoto") || has_extension(name, "afpub");
  std::expected<ImportResult, IoError> result = [&]() -> std::expected<ImportResult, IoError> {
    if (has_extension(name, "qvelt") || readers::is_qvelt(bytes)) return readers::native(bytes);
    if (bytes.size() >= 4) {
      if (starts_with(bytes, {'8', 'B', 'P', 'S'})) return readers::psd(name, bytes, interrupt);
      if (starts_with(bytes, {0x00, 0xFF, 0x4B, 0x41}) || affinity_name) return readers::affinity(name, bytes);
      if (has_openraster_signature(bytes)) return readers::openraster(name, bytes, interrupt);
    } else if (affinity_name) {
      return readers::affinity(name, bytes);
    }
    if (has_extension(name, "ora")) return readers::openraster(name, bytes, interrupt);
    if (has_extension(name, "pdn") || starts_with(bytes, {'P', 'D', 'N', '3'})) return readers::pdn(name, bytes, interrupt);
    if (readers::is_raw(bytes)) return readers::raw(name, bytes);
    // The flat image format, recognised once: the SVG test below and the flat import both
    // use it.
    const std::optional<codecs::Format> flat = codecs::detect(bytes);
    if (svg::is_svg(bytes) || (has_extension(name, "svg") && !flat) ||
        (has_extension(name, "svgz") && starts_with(bytes, {0x1F, 0x8B})))
      return readers::svg(name, bytes, options.svg_group_depth);
    return import_flat(name, bytes, flat);
  }();
  if (!result) return result;
  if (cancelled()) return std::unexpected(IoError::cancelled());
  if (interrupt.progress) interrupt.progress(1.0f);
  return result;
}

std::expected<ImportResult, IoError> import_with_svg_group_depth_and_interrupt(std::string_view name,
                                                                               std::span<const std::uint8_t> bytes,
                                                                               std::size_t svg_group_depth,
                                                                               const Interrupt& interrupt) {
  return import(name, bytes, ImportOptions{svg_group_depth, interrupt});
}

}  // namespace brevanto::io
