// The TIFF codec's internals, shared by its sources and its tests: the patched view of
// a file that the TIFF library reads through, the library decoder made on it, the error
// mapping, the band decoder with its sample conversion, and the metadata readers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"
#include "codecs/tiff/tiff_ifd.hpp"

struct tiff;  // libtiff's handle (TIFF)

namespace brevanto::codecs::tiff {

// The pattern with each "{}" replaced by the next argument (numbers in decimal).
namespace detail {
inline std::string text_of(std::string_view s) { return std::string(s); }
inline std::string text_of(const char* s) { return std::string(s); }
inline std::string text_of(const std::string& s) { return s; }
template <class T>
  requires std::is_integral_v<T>
std::string text_of(T v) {
  return std::to_string(v);
}
}  // namespace detail
template <class... A>
std::string fill(std::string_view pattern, const A&... args) {
  const std::string parts[] = {detail::text_of(args)..., std::string()};
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < sizeof...(A)) {
      out += parts[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// ---- The patched view ---------------------------------------------------------------------

struct Patch {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// The low n bytes of v (n = 2, 4 or 8) in the file's byte order.
std::vector<std::uint8_t> patch_bytes(std::uint64_t v, unsigned n, bool little_endian);

// The file's bytes with the patches laid over them (a later patch wins); never copies the
// file.
struct Patched {
  std::span<const std::uint8_t> bytes;
  std::span<const Patch> patches;
  std::uint64_t position = 0;
  bool hit_end = false;  // a read came up short since the flag was last cleared

  std::size_t read(std::span<std::uint8_t> out);
  // Fills the whole destination or fails with "failed to fill whole buffer".
  std::expected<void, std::string> read_exact(std::span<std::uint8_t> out);
  void seek(std::uint64_t to) { position = to; }
};

// ---- The TIFF library ---------------------------------------------------------------------

// What went wrong inside the library, by class.
struct LibError {
  enum class Kind : std::uint8_t { Unsupported, Limit, Other };
  Kind kind = Kind::Other;
  std::string text;
};

CodecError err(std::string_view message);
CodecError map_err(const LibError& e);

// One library decoder over a patched view, positioned on its first (the chosen) directory.
class Decoder {
 public:
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  ::tiff* handle() const { return tif_; }
  Patched& reader() { return reader_; }
  // The last error the library reported, classified; cleared by clear().
  LibError last_error() const;
  bool has_error() const { return !error_.empty(); }
  void clear() {
    error_.clear();
    reader_.hit_end = false;
  }

  // Internal to the library's callbacks.
  void note_error(std::string text) { if (error_.empty()) error_ = std::move(text); }
  std::uint64_t max_alloc() const { return max_alloc_; }

  static std::expected<std::unique_ptr<Decoder>, CodecError> open(std::span<const std::uint8_t> bytes,
                                                                 std::span<const Patch> patches,
                                                                 std::uint64_t max_alloc);

 private:
  Decoder() = default;
  ::tiff* tif_ = nullptr;
  Patched reader_;
  std::string error_;
  std::uint64_t max_alloc_ = 0;
};

using Factory = std::function<std::expected<std::unique_ptr<Decoder>, CodecError>()>;

// ---- Band decoding ------------------------------------------------------------------------

enum class Src : std::uint8_t { Packed, U8, U16, U32, U64, F16, F32, F64 };
unsigned src_bytes(Src s);
SampleType src_out(Src s);

struct Layout {
  std::optional<std::vector<std::array<std::uint16_t, 3>>> palette;
  std::uint64_t width = 0;
  std::uint64_t samples_per_chunk_pixel = 1;
  std::uint64_t planes = 1;
  std::uint64_t chunk_width = 0;
  std::uint64_t chunks_across = 1;
  std::uint64_t chunks_per_plane = 1;
  std::uint64_t alpha_sample_index = 0;
  std::uint64_t scratch_budget = 0;
  Src kind = Src::U8;
  std::uint8_t bits = 8;
  bool planar = false;
  bool tiled = false;
  bool invert = false;
  bool associated = false;
  SampleType sample = SampleType::U8;
  ChannelLayout layout = ChannelLayout::Gray;

  std::uint64_t out_row() const { return width * channels(layout) * bytes_per_sample(sample); }
};

struct Tally {
  std::uint64_t read = 0;
  std::uint64_t cut_off = 0;
  Tally& operator+=(const Tally& o) {
    read += o.read;
    cut_off += o.cut_off;
    return *this;
  }
};

// Sample `x * src_step + src_index` of `src` converted into sample `x * dst_step +
// dst_channel` of `dst`, for x below `count`; samples not wholly inside are skipped.
void transfer(Src kind, unsigned bits, std::span<const std::uint8_t> src, std::uint64_t src_step,
              std::uint64_t src_index, std::span<std::uint8_t> dst, SampleType out, std::uint64_t dst_step,
              std::uint64_t dst_channel, std::uint64_t count);

std::expected<std::vector<std::uint8_t>, CodecError> zeroed(std::uint64_t length);

std::expected<Tally, CodecError> decode_bands(const Layout& layout, std::span<std::uint8_t> output,
                                              std::uint64_t band_bytes, const Factory& factory);

// ---- Metadata -----------------------------------------------------------------------------

Metadata metadata(const tiff_ifd::File& file, const tiff_ifd::ImageDirectory& dir,
                  std::optional<std::vector<std::uint8_t>>& icc);

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool cut = false;  // the tag's data runs past the end of the file; `size` is what is there
};
// The image resources (34377) and the layered data (37724) of the first directory. A block
// that runs past the end of the file is given as far as it is there, marked cut; the other
// block is given all the same.
std::pair<std::optional<ByteRange>, std::optional<ByteRange>> psd_tags(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::codecs::tiff
