// The content-addressed objects of a native package and the names of its entries.
//
// A package is a set of named entries: "manifest.json" (the manifest text, stored as is),
// the optional previews "thumb.png" and "composite/preview.png" (named by the manifest
// conversion), and one object per
// distinct tile or payload: "tiles/<hash>.zst" or "blobs/<hash>.zst", where hash is
// hash_bytes of the uncompressed content and the entry holds exactly one zstd frame of it.
// The same names are ZIP entry names in the single-file form and relative file paths in
// the folder form.
//
// Messages (shown behind FormatError's prefix):
//   decompress, decode_frame   Corrupt   "{entry}: zstd: {decoder message}"
//   decompress                 Corrupt   "{entry}: expected {n} bytes, got {m}"
//   par_compress               Io        "compression worker panicked"
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/parallel.hpp"
#include "doc/model/shared_bytes.hpp"
#include "format/format_error.hpp"
#include "raster/tile.hpp"

namespace brevanto::store {

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kObjectSuffix = ".zst";

// "tiles/" + hash + ".zst" and "blobs/" + hash + ".zst".
std::string tile_entry(std::string_view hash);
std::string blob_entry(std::string_view hash);

// True for exactly 64 characters of "0123456789abcdef".
bool is_object_hash(std::string_view text);

// The most bytes a stored object of `raw` uncompressed bytes may take: raw + raw / 8 +
// 4096, saturating. Any standard frame of the content fits.
std::uint64_t stored_object_limit(std::uint64_t raw);

// One zstd frame of `raw`: zstd's fastest level, a 128 KiB window, the content checksum,
// no content-size field (so no single-segment frame), no dictionary.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> raw);
// The same frame handed to `use` from a buffer kept per thread, valid only during the
// call: a frame written straight to a file is never copied. Throws std::bad_alloc when
// the compression context cannot be had.
void compress_into(std::span<const std::uint8_t> raw,
                   parallel::FunctionRef<void(std::span<const std::uint8_t>)> use);

// Decodes the one zstd frame `stored` (named `entry` in messages) into at most `cap`
// bytes, reserving `reserve` bytes up front and growing past that only as the frame
// really holds data. Decoding stops once more than `cap` bytes came out, so a result
// longer than the caller allows is cut at cap + 1 bytes: callers pass their limit + 1 and
// refuse a longer result. A damaged frame, a frame cut short and bytes after the frame are
// refused.
std::expected<std::vector<std::uint8_t>, FormatError> decode_frame(
    std::span<const std::uint8_t> stored, std::string_view entry, std::size_t reserve,
    std::uint64_t cap);

// The frame `stored` decoded to exactly `expected` bytes.
std::expected<std::vector<std::uint8_t>, FormatError> decompress(
    std::span<const std::uint8_t> stored, std::uint64_t expected, std::string_view entry);

// The frame `stored` decoded straight into `out`, which it must fill exactly: the same
// checks and messages as decompress with expected = out.size() (a frame that holds more is
// "expected {n} bytes, got {n + 1}", as decompress cuts it). On failure `out` holds
// whatever was decoded.
std::expected<void, FormatError> decompress_into(std::span<const std::uint8_t> stored,
                                                 std::span<std::uint8_t> out,
                                                 std::string_view entry);

// One object of a package: a tile (its bytes) or a payload, both shared, never copied.
class Object {
 public:
  static Object tile(TileRef t) { return Object(std::move(t)); }
  static Object blob(SharedBytes b) { return Object(std::move(b)); }

  bool is_tile() const { return std::holds_alternative<TileRef>(content_); }
  // The uncompressed content.
  std::span<const std::uint8_t> raw() const;

  // True when `stored` is a zstd frame that decodes to exactly this object's content;
  // false for anything else, a damaged frame included.
  bool matches_content_hash(std::span<const std::uint8_t> stored) const;

 private:
  explicit Object(TileRef t) : content_(std::move(t)) {}
  explicit Object(SharedBytes b) : content_(std::move(b)) {}
  std::variant<TileRef, SharedBytes> content_;
};

// Compresses every item's content with compress, on the pool when there are several. One
// result per item, in no particular order; the compressed bytes are shared.
std::expected<std::vector<std::pair<std::string, SharedBytes>>, FormatError> par_compress(
    const std::vector<std::pair<std::string, const Object*>>& items);

}  // namespace brevanto::store
