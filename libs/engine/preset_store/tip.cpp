// Brush-tip files: encoding, bounded decoding and the content key.
#include "engine/preset_store/tip.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "format/hash/blake3.hpp"

namespace brevanto::preset_store {
namespace {

constexpr std::size_t kHeader = 15;
constexpr std::size_t kChunk = 4096;  // samples converted and handed to zlib at once
// The literal is seven bytes long with its terminator. The copy and the comparison below both use
// 6, so the terminator is not part of the file.
constexpr char kMagic[] = "QVTIP1";

void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::string size_text(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + "\u00d7" + std::to_string(h);
}

}  // namespace

// Writes the header, then compresses behind it into the same vector, which is grown to the worst
// case first and cut to the real length at the end.
std::vector<std::uint8_t> encode_tip(const tile::GrayTile& tile) {
  const std::vector<std::uint16_t>& samples = tile.data;
  // 257 is 0x0101, so a multiple of it has two equal bytes and one of them carries the whole
  // sample: 43947 is 171 * 257. A single sample such as 43948 turns the whole tile to depth 16.
  const bool eight = std::all_of(samples.begin(), samples.end(),
                                 [](std::uint16_t v) { return v % 257 == 0; });
  std::vector<std::uint8_t> out(kHeader);
  std::memcpy(out.data(), kMagic, 6);
  out[6] = eight ? 8 : 16;
  put_u32(out.data() + 7, tile.width);
  put_u32(out.data() + 11, tile.height);

  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return {};
  const std::size_t per = eight ? 1 : 2;
  // Room for the whole stream at once (zlib's own bound), so every deflate call has
  // output space and only the chunked input needs a loop.
  const uLong bound = deflateBound(&z, static_cast<uLong>(samples.size() * per));
  out.resize(kHeader + bound);
  z.next_out = out.data() + kHeader;
  z.avail_out = static_cast<uInt>(std::min<uLong>(bound, 0xffffffffu));
  std::array<std::uint8_t, kChunk * 2> scratch;
  std::size_t at = 0;
  bool ok = true;
  // The body runs once even without samples: n is 0, last is true, and the Z_FINISH call still
  // writes a complete, empty zlib stream. With 5000 samples it runs twice, over 4096 and then 904.
  do {
    const std::size_t n = std::min(kChunk, samples.size() - at);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t v = samples[at + i];
      if (eight) {
        scratch[i] = static_cast<std::uint8_t>(v / 257);
      } else {
        scratch[2 * i] = static_cast<std::uint8_t>(v);
        scratch[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
    at += n;
    const bool last = at == samples.size();
    z.next_in = scratch.data();
    z.avail_in = static_cast<uInt>(n * per);
    const int r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    // A middle chunk must be consumed in full, because the next round overwrites scratch. The
    // final call must report Z_STREAM_END; Z_OK there would mean that the stream is still
    // incomplete.
    if (last ? r != Z_STREAM_END : (r != Z_OK || z.avail_in != 0)) ok = false;
    if (last || !ok) break;
  } while (true);
  const std::size_t written = z.total_out;
  // Reached on failure too, since the loop leaves by break rather than by return, so zlib's state
  // is freed on both paths.
  deflateEnd(&z);
  if (!ok) return {};
  out.resize(kHeader + written);
  return out;
}

std::expected<tile::GrayTile, std::string> decode_tip_max(std::span<const std::uint8_t> bytes,
                                                          std::uint32_t max_side) {
  // This check comes first because the reads of magic, depth and sides below rely on these 15
  // bytes being there.
  if (bytes.size() < kHeader) return std::unexpected(std::string("truncated tip header"));
  if (std::memcmp(bytes.data(), kMagic, 6) != 0) return std::unexpected(std::string("not a Brevanto tip"));
  const std::uint8_t depth = bytes[6];
  const std::uint32_t w = get_u32(bytes.data() + 7), h = get_u32(bytes.data() + 11);
  if (w == 0 || h == 0 || w > max_side || h > max_side)
    return std::unexpected("bad tip size " + size_text(w, h));
  // Widened before multiplying, since max_side is the caller's choice and two large 32-bit sides
  // would wrap. 16384 × 4096 is exactly the limit and passes; 16384 × 4097 does not.
  const std::uint64_t count = std::uint64_t{w} * h;
  if (count > kMaxTipSamples) return std::unexpected("tip too large (" + size_text(w, h) + ")");
  if (depth != 8 && depth != 16) return std::unexpected("unsupported tip depth " + std::to_string(depth));

  // At most 134,217,728 after the limit above, so the buffer size, extra byte included, fits
  // zlib's 32-bit avail_out.
  const std::uint64_t expected = count * (depth / 8);
  // One byte beyond the expected length tells "too long" from "exact" without inflating
  // more of a stream that promises more.
  std::vector<std::uint8_t> raw(expected + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(std::string("tip data: cannot start the decompressor"));
  const std::span<const std::uint8_t> stream = bytes.subspan(kHeader);
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), 0xffffffffu));
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  int r = Z_OK;
  // Inflate until the stream ends, the bounded output is full, or the input runs out (a
  // stream that ends early reports the shorter count below).
  do {
    r = inflate(&z, Z_NO_FLUSH);
  } while (r == Z_OK && z.avail_out != 0 && z.avail_in != 0);
  std::string error;
  // Z_BUF_ERROR means that no progress was possible, for instance when nothing follows the header.
  // It is left to the length check, which then reports 0 bytes.
  if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
    error = z.msg != nullptr ? z.msg : zError(r);
  const std::uint64_t produced = z.total_out;
  inflateEnd(&z);
  if (!error.empty()) return std::unexpected("tip data: " + error);
  // A 10 × 10 tile at depth 16 expects 200 bytes and has room for 201, so a longer stream is
  // reported as 201 bytes, whatever its real length.
  if (produced != expected)
    return std::unexpected("tip data has " + std::to_string(produced) + " bytes, expected " +
                           std::to_string(expected));
  tile::GrayTile t;
  t.width = w;
  t.height = h;
  t.data.resize(count);
  // Multiplying by 257 repeats the byte in both halves and undoes encode_tip's division without
  // loss: 171 becomes 43947 and 255 becomes 65535.
  if (depth == 8)
    for (std::uint64_t i = 0; i < count; ++i) t.data[i] = static_cast<std::uint16_t>(raw[i] * 257);
  else
    for (std::uint64_t i = 0; i < count; ++i)
      t.data[i] = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return t;
}

// Hashes the raw samples, not encode_tip's output, so a change of compression leaves the key
// alone. The sides go in first, which gives a 2 × 3 and a 3 × 2 tile with equal samples different
// input. Changing this byte layout would give existing tiles new keys.
std::string tip_hash(const tile::GrayTile& tile) {
  std::vector<std::uint8_t> bytes(8 + 2 * tile.data.size());
  put_u32(bytes.data(), tile.width);
  put_u32(bytes.data() + 4, tile.height);
  for (std::size_t i = 0; i < tile.data.size(); ++i) {
    bytes[8 + 2 * i] = static_cast<std::uint8_t>(tile.data[i]);
    bytes[9 + 2 * i] = static_cast<std::uint8_t>(tile.data[i] >> 8);
  }
  return blake3::hex(blake3::hash(bytes)).substr(0, 32);
}

}  // namespace brevanto::preset_store
