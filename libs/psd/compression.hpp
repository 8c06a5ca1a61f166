// The library's one codec for pixel planes: raw rows, PackBits rows behind a row-length
// table, one zlib stream, and one zlib stream of delta-predicted rows. Every decode and
// encode is bounded by MAX_DECODED_BYTES, and sizes are computed with overflow checks
// before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/parallel.hpp"
#include "psd/error.hpp"

namespace brevanto::psd {

class Reader;
struct Header;

// The method number stored before the data; any number other than 0 to 3 is held as read
// (Other) and fails to decode.
enum class Compression : std::uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPrediction = 3 };

inline constexpr std::uint64_t MAX_DECODED_BYTES = 8589934592ull;

// A run of `planes` planes of equal size stored one after the other.
struct PlaneLayout {
  std::uint64_t planes = 1;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint16_t depth = 8;
  bool psb = false;  // 4-byte RLE row lengths instead of 2

  // ceil(width / 8) at depth 1, width * depth / 8 at 16 and above, else width; none on
  // overflow.
  std::optional<std::uint64_t> row_bytes() const;
  // "decoded size overflow", "decoded channel data exceeds MAX_DECODED_BYTES".
  Result<std::uint64_t> decoded_len() const;
};

Result<std::vector<std::uint8_t>> decode_planes(Compression method, std::span<const std::uint8_t> stored,
                                                const PlaneLayout& layout);

// A test hook: the largest buffer of decoded pixels held at once by a decode since the
// last reset. decode_planes counts its output; a reader that decodes rows band by band
// counts each buffer it holds beside the tiles it writes, so that a test can tell a
// banded read (a band at a time) from a whole-plane one. It also counts the zlib streams
// begun (each a pass of inflation over stored data), so that a test can tell how many
// times a reader inflates one stream.
namespace decoded_buffers {
void note(std::uint64_t bytes);
std::uint64_t largest();
void note_inflate();
std::uint64_t inflates();
void reset();
}  // namespace decoded_buffers
Result<std::vector<std::uint8_t>> encode_planes(Compression method, std::span<const std::uint8_t> planes,
                                                const PlaneLayout& layout);
// encode_planes of planes that are made as they are coded rather than held: fill(first,
// count, out) writes `count` whole rows from row `first` (rows numbered plane after plane,
// each top to bottom) into `out`, which holds count * row_bytes bytes. Raw and RLE ask for
// blocks of rows on the parallel driver, so fill is called on several threads at once and
// must only read shared state; the ZIP methods ask for every row in one call first.
using PlaneRowFill = parallel::FunctionRef<void(std::uint64_t first, std::uint64_t count, std::span<std::uint8_t> out)>;
Result<std::vector<std::uint8_t>> encode_plane_rows(Compression method, const PlaneLayout& layout, PlaneRowFill fill);
// The zlib stream inflated to exactly `expected` bytes (kept only when `keep`); up to
// 1 MiB of excess output is discarded, less output is an error.
Result<std::vector<std::uint8_t>> inflate_checked(std::span<const std::uint8_t> zlib, std::uint64_t expected,
                                                  bool keep);
std::vector<std::uint8_t> zip_compress(std::span<const std::uint8_t> bytes);
Result<void> predict(std::span<std::uint8_t> bytes, const PlaneLayout& layout);
Result<void> unpredict(std::span<std::uint8_t> bytes, const PlaneLayout& layout);

namespace packbits {
// Decodes one row of exactly `out.size()` bytes from `data`; bytes left over are ignored.
Result<void> decode_into(std::span<const std::uint8_t> data, std::span<std::uint8_t> out);
void encode(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);
}  // namespace packbits

// The merged image data section: the method and everything after it to the end of the
// file, still compressed.
struct ImageData {
  Compression compression = Compression::Raw;
  std::vector<std::uint8_t> data;
  // Read with `borrow`: the payload where it lies in the reader's buffer, which outlives
  // this value; `data` is then empty.
  std::span<const std::uint8_t> view = {};

  // Reads the method and takes the rest of the reader, checking the payload against the
  // header's geometry without keeping anything decoded; the payload is copied unless
  // `borrow`. Without `check_zip` a ZIP stream is not inflated here: the caller checks it
  // with `check_zip_stream`, or reads it through with a reader that checks it as it goes,
  // so that the stream is inflated once.
  static Result<ImageData> read(Reader& r, const Header& header, bool borrow = false, bool check_zip = true);
  // The check `read` makes of a ZIP stream: when the decoded size is within
  // MAX_DECODED_BYTES, the stream inflated and dropped with inflate_checked, its error
  // returned; nothing for the other methods.
  Result<void> check_zip_stream(const Header& header) const;
  // The stored payload, wherever it is held.
  std::span<const std::uint8_t> stored() const { return view.empty() ? std::span<const std::uint8_t>(data) : view; }
  // Equal methods and payloads, however each holds its payload.
  bool operator==(const ImageData& o) const;
};

// The rows of one stored plane decoded in order, some at a time, for a reader that puts
// each block of rows straight where it belongs instead of holding the whole plane: raw
// rows, RLE rows, and the ZIP methods' stream inflated as the rows are asked for. A plane
// that decodes here decodes to the same bytes in decode_planes; the checks of raw and RLE
// planes, their order and their messages are decode_planes', and a ZIP plane is whole only
// once `finish` has checked the rest of its stream as decode_planes does.
class PlaneRows {
 public:
  PlaneRows();
  PlaneRows(PlaneRows&&) noexcept;
  PlaneRows& operator=(PlaneRows&&) noexcept;
  ~PlaneRows();

  static bool supports(Compression method) {
    return method == Compression::Raw || method == Compression::Rle || method == Compression::Zip ||
           method == Compression::ZipPrediction;
  }
  // `stored` (the bytes after the method number) must outlive this reader.
  static Result<PlaneRows> open(Compression method, std::span<const std::uint8_t> stored, const PlaneLayout& layout);
  // The next `count` rows into `out` (count * row_bytes bytes); rows past the last are
  // refused.
  Result<void> next(std::uint64_t count, std::span<std::uint8_t> out);
  // The reader moved to row `row` (rows numbered plane after plane, as in `next`) without
  // decoding the rows before it, so that each plane of a planar image can be read by a
  // reader of its own, band by band beside the others: raw and RLE data only (a ZIP
  // stream can only be read in order); a row past the last is refused.
  Result<void> seek(std::uint64_t row);
  // After the last row: a ZIP stream's end checked as decode_planes checks it (at most 1 MiB
  // of output past the plane, no damage after it); nothing for raw and RLE planes.
  Result<void> finish();
  // How many bytes of `stored`, from its start, the rows decoded so far have read.
  std::uint64_t consumed() const;
  std::uint64_t row_bytes() const { return row_bytes_; }

 private:
  struct Inflater;
  // `out` filled from the ZIP stream, or the stream's end checked when `out` is empty.
  Result<std::uint64_t> inflate_into(std::span<std::uint8_t> out, bool to_end);

  Compression method_ = Compression::Raw;
  std::span<const std::uint8_t> stored_;
  PlaneLayout layout_;
  std::uint64_t rows_ = 0, row_bytes_ = 0, row_ = 0, at_ = 0, produced_ = 0;
  unsigned entry_ = 2;
  std::unique_ptr<Inflater> zip_;
};

// The next `count` rows of `rows` decoded a band at a time and dropped: how a reader of a
// ZIP stream, which cannot seek, reaches a later plane or the stream's end.
Result<void> skip_rows(PlaneRows& rows, std::uint64_t count);

}  // namespace brevanto::psd
