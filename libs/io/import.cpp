/*
 * Routes a file's name and bytes to whatever can open them. detect_document picks a row from a
 * table of document formats; when no row matches, the bytes go to the flat image code, and
 * open_estimate falls back the same way, so the memory figure belongs to the path that import
 * takes. open_memory_refusal turns that figure into a message for the user. The remaining helpers
 * recognise a file by its extension or its leading bytes and keep no state.
 */
#include "io/import.hpp"

#include <algorithm>
#include <cstring>

#include "base/unicode_case.hpp"
#include "codecs/format.hpp"
#include "io/document_format.hpp"
#include "io/flat/flat_import.hpp"

namespace brevanto::io {

namespace {

// Neither reader checks bounds, so callers must first ensure that at + 1 (here) or at + 3 (le_u32)
// lies inside b.
std::uint32_t le_u16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> sig) {
  return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}

bool svg_space(char32_t c) {
  return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One code point of UTF-8 at b[i], U+FFFD for an invalid sequence; advances i.
char32_t next_code_point(std::span<const std::uint8_t> b, std::size_t& i) {
  const std::uint8_t c = b[i];
  // The lead byte's high bits give the length, 0 for a stray continuation byte. For 0xE2, 0xE2 >>
  // 4 is 14, so len is 3 and the mask 0x7F >> 3 keeps the low four bits.
  const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > b.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) {
      // Stepping over the lead byte alone keeps what follows readable: C3 3C yields U+FFFD, then
      // '<'.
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
  // A leading dot is part of the name, so ".png" has no extension, while "a." has an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

bool has_extension(std::string_view name, std::string_view ext) {
  const auto e = extension_of(name);
  return e && unicode::ascii_equal_ignoring_case(*e, ext);
}

bool has_openraster_signature(std::span<const std::uint8_t> b) {
  // The 30 bytes are the fixed part of a ZIP local file header, which makes the field reads below
  // stay in bounds.
  if (b.size() < 30 || !starts_with(b, {0x50, 0x4B, 0x03, 0x04})) return false;
  // The first entry must be stored uncompressed, since its content is compared as raw bytes, and
  // have an 8-byte name, which ends at 30 + 8 = 38.
  if (le_u16(b, 8) != 0 || le_u16(b, 26) != 8 || 38 > b.size()) return false;
  if (std::memcmp(b.data() + 30, "mimetype", 8) != 0) return false;
  const std::uint32_t size = le_u32(b, 18);
  if (size > 256 || size != 16) return false;
  // The extra field sits between name and content: with 4 bytes of it, the content starts at 42.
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
  // One char per code point; the \x01 placeholder cannot match any of the ASCII markers, and a
  // character cut off at the 4096-byte limit ends up as placeholders too.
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

std::optional<std::uint64_t> open_estimate(std::string_view name, std::span<const std::uint8_t> bytes) {
  return open_estimate(document_rows(), name, bytes);
}

std::optional<std::uint64_t> open_estimate(DocumentRows rows, std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
  const DocumentFormatRow* row = detect_document(rows, ImportCandidate(name, bytes));
  if (row == nullptr) return flat_open_estimate(bytes);
  // A recognised document without an estimator stays unknown rather than being measured as a flat
  // image.
  if (row->open_estimate == nullptr) return std::nullopt;
  return row->open_estimate(bytes);
}

std::optional<std::string> open_memory_refusal(std::string_view name, std::span<const std::uint8_t> bytes,
                                               std::uint32_t limit_mib) {
  const auto need = open_estimate(name, bytes);
  // An unknown need is not refused, nor is one exactly at the limit. The 64-bit product keeps
  // limits of 4096 MiB and up from wrapping.
  if (!need || *need <= std::uint64_t{limit_mib} * 1048576) return std::nullopt;
  // Rounded up so the message never shows a need equal to the limit: 1048577 bytes against 1 MiB
  // reads as 2 MiB.
  const std::uint64_t need_mib = *need / 1048576 + (*need % 1048576 != 0 ? 1 : 0);
  return std::string(name) + ": opening it needs about " + std::to_string(need_mib) + " MiB, more than the memory limit of " +
         std::to_string(limit_mib) + " MiB (Preferences › Performance › Memory usage (MB))";
}

std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const ImportOptions& options) {
  return import(document_rows(), name, bytes, options);
}

std::expected<ImportResult, IoError> import(DocumentRows rows, std::string_view name,
                                            std::span<const std::uint8_t> bytes, const ImportOptions& options) {
  const Interrupt& interrupt = options.interrupt;
  const auto cancelled = [&] { return interrupt.stop_requested(); };
  if (cancelled()) return std::unexpected(IoError::cancelled());
  // The flat image format is recognised once: the probes that ask and the flat import
  // share it.
  const ImportCandidate file(name, bytes);
  const DocumentFormatRow* row = detect_document(rows, file);
  std::expected<ImportResult, IoError> result =
      row != nullptr ? row->import(name, bytes, options) : import_flat(name, bytes, file.flat(), options.done_with);
  // An importer's own error is returned ahead of the cancellation check below.
  if (!result) return result;
  // A stop requested during the import discards even a finished document, so full progress is
  // reported only for a result that is handed back.
  if (cancelled()) return std::unexpected(IoError::cancelled());
  if (interrupt.progress) interrupt.progress(1.0f);
  return result;
}

}  // namespace brevanto::io
