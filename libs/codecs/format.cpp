/*
 * Tells the format of an image from a file name or from its bytes, and looks up the names and
 * capabilities of a format. from_extension and detect both walk the registry's rows and return the
 * id of the first one that matches, or nothing. The two ftyp tests share any_brand, which hands
 * them one four-character brand at a time until one is accepted.
 */
#include "codecs/format.hpp"

#include <algorithm>
#include <vector>

#include "codecs/byte_order.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs {

std::string_view printed_name(Format f) { return record::name_of(f); }
std::string_view display_name(Format f) { return record::label_of(f); }
std::string_view printed_name(ChannelLayout l) { return record::name_of(l); }
std::string_view printed_name(SampleType s) { return record::name_of(s); }

namespace {

// The brands of the ftyp box: the major brand and the compatible brands up to byte 64
// (the minor version at bytes 12..16 is skipped). Calls f for each; stops when f says so.
template <class F>
bool any_brand(std::span<const std::uint8_t> b, F&& f) {
  if (b.size() < 12) return false;
  const std::uint32_t size = byte_order::rd32(b.data(), true);
  // The special box sizes 0 and 1 fall under 12 too and leave just the major brand to test. A box
  // of 24 bytes gives the brands at 8, 16 and 20.
  std::size_t extent = size < 12 ? 12 : std::min<std::size_t>({size, b.size(), 64});
  extent &= ~std::size_t{3};
  for (std::size_t at = 8; at + 4 <= extent; at += 4) {
    if (at == 12) continue;
    if (f(std::string_view(reinterpret_cast<const char*>(b.data() + at), 4))) return true;
  }
  return false;
}

// The rows in the order `detect` tries their probes.
std::vector<const FormatRow*> probe_order() {
  const auto rows = format_rows();
  std::vector<const FormatRow*> order(rows.begin(), rows.end());
  // Rows of equal rank keep their registry order, so it stays fixed which of two matching probes
  // wins.
  std::stable_sort(order.begin(), order.end(),
                   [](const FormatRow* a, const FormatRow* b) { return a->probe_rank < b->probe_rank; });
  return order;
}

}  // namespace

std::optional<Format> from_extension(std::string_view name) {
  const std::size_t cut = name.find_last_of("./\\");
  // A name without a separator is taken as the extension itself. The limit of 8 below is the size
  // of the buffer it is lower-cased in.
  std::string_view piece = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (piece.empty() || piece.size() > 8) return std::nullopt;
  char lower[8];
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view ext(lower, piece.size());
  for (const FormatRow* row : format_rows())
    for (const std::string_view known : row->extensions)
      if (known == ext) return row->id;
  return std::nullopt;
}

bool is_avif_ftyp(std::span<const std::uint8_t> bytes) {
  return any_brand(bytes, [](std::string_view s) { return s == "avif" || s == "avis"; });
}

bool is_heif_ftyp(std::span<const std::uint8_t> bytes) {
  return any_brand(bytes, [](std::string_view s) {
    return s == "heic" || s == "heix" || s == "heim" || s == "heis" || s == "hevc" ||
           s == "hevx" || s == "mif1" || s == "msf1" || s == "miaf";
  });
}

std::optional<Format> detect(std::span<const std::uint8_t> bytes) {
  // Sorted once, on the first call.
  static const std::vector<const FormatRow*> order = probe_order();
  for (const FormatRow* row : order)
    if (row->probe(bytes)) return row->id;
  return std::nullopt;
}

const Caps& caps(Format f) { return row_of(f).caps; }

}  // namespace brevanto::codecs
