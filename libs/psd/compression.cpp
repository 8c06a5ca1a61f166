/*
 * Decodes and encodes channel planes stored raw, as PackBits rows with a table of row lengths, or
 * as zlib streams with or without prediction. decode_planes and encode_planes work on whole
 * buffers, PlaneRows hands out the same planes some rows at a time, and encode_plane_rows asks its
 * caller for the rows. These paths first pass PlaneLayout::decoded_len, which rules out overflow
 * and sizes above MAX_DECODED_BYTES, and later products rely on that. ImageData keeps the merged
 * image in its stored form and checks mainly lengths. The counters in decoded_buffers are shared
 * by the whole process and steer nothing here.
 */
#include "psd/compression.hpp"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/huge_pages.hpp"
#include "base/parallel.hpp"
#include "base/uninit_vector.hpp"
#include "psd/file.hpp"
#include "psd/io.hpp"

namespace brevanto::psd {

namespace {

// How far a zlib stream may run past the declared plane before it is refused. The surplus itself
// is discarded.
constexpr std::uint64_t kPaddingAllowance = 1048576;

// True means the product fits, the reverse of the builtin. After false, `out` holds a wrapped
// value and must not be used.
bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// An output buffer of n bytes, or the memory error instead of an abort.
Result<std::vector<std::uint8_t>> allocate(std::uint64_t n, std::string_view what) {
  // A size beyond what a vector can hold throws length_error, one the system cannot supply throws
  // bad_alloc. Both come from sizes a file declares, so both become an ordinary error.
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit(std::string(what)));
  } catch (const std::length_error&) {
    return std::unexpected(PsdError::limit(std::string(what)));
  }
}

// Does no bounds check: callers first make sure that the whole table of counts lies in `b`. The
// bytes 0x01 0x02 with n = 2 give 258.
std::uint64_t be(std::span<const std::uint8_t> b, std::uint64_t at, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

}  // namespace

std::optional<std::uint64_t> PlaneLayout::row_bytes() const {
  // One bit per pixel, rounded up to whole bytes: a width of 10 gives 1 + 1 = 2. Written this way
  // it cannot overflow, as width + 7 could.
  if (depth == 1) return width / 8 + (width % 8 != 0);
  if (depth >= 16) {
    std::uint64_t bits = 0;
    if (!mul(width, depth, bits)) return std::nullopt;
    return bits / 8;
  }
  return width;
}

// A width of zero gives a total of 0 however many rows there are, so success does not bound the
// row count for empty rows. Code that sizes a row table still has to check its own product.
Result<std::uint64_t> PlaneLayout::decoded_len() const {
  std::uint64_t rows = 0, total = 0;
  const auto rb = row_bytes();
  if (!mul(planes, height, rows) || !rb || !mul(rows, *rb, total))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  if (total > MAX_DECODED_BYTES) return std::unexpected(PsdError::limit("decoded channel data exceeds MAX_DECODED_BYTES"));
  return total;
}

// Decodes until `out` is exactly full and ignores input left after that; an empty row reads
// nothing. The bytes FE 41 01 42 43 give 41 41 41 42 43: FE is -2, a run of 1 + 2 = 3, and 01
// announces two literal bytes.
Result<void> packbits::decode_into(std::span<const std::uint8_t> d, std::span<std::uint8_t> out) {
  std::size_t i = 0, o = 0;
  while (o < out.size()) {
    if (i >= d.size()) return std::unexpected(PsdError::decompression("PackBits row ended early"));
    const auto h = static_cast<std::int8_t>(d[i++]);
    // This count byte is a no-op in PackBits. Without the test it would be taken as a run of 129.
    if (h == -128) continue;
    if (h < 0) {
      const std::size_t n = 1 - h;
      if (i >= d.size()) return std::unexpected(PsdError::decompression("PackBits run truncated"));
      // Compared with the room left and not as o + n against the size, so nothing is written past
      // the row and the sum cannot wrap.
      if (n > out.size() - o) return std::unexpected(PsdError::decompression("PackBits run overflows row"));
      std::memset(out.data() + o, d[i++], n);
      o += n;
    } else {
      const std::size_t n = std::size_t(h) + 1;
      if (n > d.size() - i) return std::unexpected(PsdError::decompression("PackBits literal truncated"));
      if (n > out.size() - o) return std::unexpected(PsdError::decompression("PackBits literal overflows row"));
      std::memcpy(out.data() + o, d.data() + i, n);
      i += n;
      o += n;
    }
  }
  return {};
}

// Appends one coded row to `out` and leaves what is already there, so rows can be coded one after
// another into the same buffer. No packet crosses a call, which lets each row be decoded on its
// own.
void packbits::encode(std::span<const std::uint8_t> b, std::vector<std::uint8_t>& out) {
  // Room for the longest coding first (a count byte per 128 bytes of literals), written
  // through a pointer, then cut to what was written: the same bytes as appending each.
  const std::size_t n_in = b.size();
  const std::size_t start = out.size();
  out.resize(start + n_in + (n_in + 127) / 128);
  std::uint8_t* o = out.data() + start;
  const std::uint8_t* in = b.data();
  std::size_t i = 0;
  while (i < n_in) {
    // Two equal bytes make a run at the start of a packet but do not break a literal. Coding A B B
    // C as one literal takes 5 bytes; splitting it into A, the run BB and C would take 6.
    if (i + 1 < n_in && in[i] == in[i + 1]) {
      std::size_t n = 2;
      while (i + n < n_in && n < 128 && in[i + n] == in[i]) ++n;
      *o++ = static_cast<std::uint8_t>(257 - n);
      *o++ = in[i];
      i += n;
      continue;
    }
    // A literal stops where three equal bytes begin, at 128 bytes or at the row's end.
    const std::size_t limit = std::min<std::size_t>(n_in - i, 128);
    std::size_t n = 1;
    bool stopped = false;
#if defined(__SSE2__)
    // Sixteen starts at a time while all three bytes of each lie inside the row.
    while (!stopped && n + 16 <= limit && i + n + 18 <= n_in) {
      // Compares each byte with its two successors. Bit k of `triples` is set when the bytes at i
      // + n + k, + 1 and + 2 are equal. The third load ends 18 bytes after i + n, which is why the
      // loop asks for that much of the row.
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + n));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + n + 1));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + n + 2));
      const int triples = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v0, v1), _mm_cmpeq_epi8(v0, v2)));
      if (triples != 0) {
        // The lowest set bit is the first triple, where the literal must stop. It is at most 15,
        // so n stays below `limit`.
        n += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(triples)));
        stopped = true;
      } else {
        n += 16;
      }
    }
#endif
    while (!stopped && n < limit && !(i + n + 2 < n_in && in[i + n] == in[i + n + 1] && in[i + n] == in[i + n + 2])) ++n;
    *o++ = static_cast<std::uint8_t>(n - 1);
    std::memcpy(o, in + i, n);
    o += n;
    i += n;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

// Inflates `z` and demands at least `expected` bytes; what comes after them is dropped. With
// `keep` false nothing is stored and the call only tests the stream, returning an empty vector on
// success.
Result<std::vector<std::uint8_t>> inflate_checked(std::span<const std::uint8_t> z, std::uint64_t expected, bool keep) {
  std::vector<std::uint8_t> out;
  if (keep) {
    std::uint64_t cap = 0;
    // Deflate expands by at most about 1032 to 1, so a short stream cannot make the call reserve a
    // huge declared size: 1000 bytes of input reserve at most 1032000.
    if (!mul(z.size(), 1032, cap)) cap = expected;
    try {
      out.reserve(static_cast<std::size_t>(std::min(cap, expected)));
    } catch (const std::exception&) {
      return std::unexpected(PsdError::limit("not enough memory for the decoded channel data"));
    }
  }
  // One byte more than expected where the upper bound allows it, so a plane of middling size can
  // come out together with the stream's end in one round. The first test keeps the + 1 from
  // wrapping to zero.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::clamp<std::uint64_t>(
      expected >= std::numeric_limits<std::uint64_t>::max() ? expected : expected + 1, 8192, 1048576)));
  z_stream s{};
  decoded_buffers::note_inflate();
  if (inflateInit(&s) != Z_OK) return std::unexpected(PsdError::decompression("deflate decompression error"));
  // Releases zlib's state on every return below, including the error returns inside the loop.
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&s};
  std::size_t in = 0;
  std::uint64_t produced = 0;
  for (;;) {
    // zlib counts input in a 32-bit uInt, so long input is fed in pieces of at most 1 GiB.
    const std::size_t chunk = std::min<std::size_t>(z.size() - in, 1u << 30);
    s.next_in = const_cast<Bytef*>(z.data() + in);
    s.avail_in = static_cast<uInt>(chunk);
    s.next_out = scratch.data();
    s.avail_out = static_cast<uInt>(scratch.size());
    const int rc = inflate(&s, Z_NO_FLUSH);
    const std::size_t used = chunk - s.avail_in;
    const std::size_t made = scratch.size() - s.avail_out;
    in += used;
    produced += made;
    if (rc == Z_NEED_DICT) return std::unexpected(PsdError::decompression("requires a dictionary"));
    // Z_BUF_ERROR is left out on purpose: it only says that no progress was possible, which the
    // test for zero bytes used and made handles below.
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR)
      return std::unexpected(PsdError::decompression("deflate decompression error"));
    // Tested each round, so a stream that swells far beyond its plane is stopped within one
    // scratch buffer of the bound.
    if (produced > expected + kPaddingAllowance)
      return std::unexpected(PsdError::limit("zlib output exceeds the declared size and padding allowance"));
    if (keep && out.size() < expected) {
      // Only the missing bytes are copied, yet the loop goes on to the stream's end so that later
      // damage is still found.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(made, expected - out.size()));
      try {
        out.insert(out.end(), scratch.begin(), scratch.begin() + take);
      } catch (const std::exception&) {
        return std::unexpected(PsdError::limit("not enough memory for the decoded channel data"));
      }
    }
    if (rc == Z_STREAM_END) break;
    // Some writers end a channel's stream with a sync flush and no final block: when the
    // input is spent and the whole plane came out, the data is whole and is taken.
    if (used == 0 && made == 0) {
      if (produced >= expected) break;
      return std::unexpected(PsdError::decompression("incomplete zlib stream"));
    }
  }
  // Reached when the stream ended properly but was shorter than the plane.
  if (produced < expected)
    return std::unexpected(PsdError::decompression("zlib stream produced " + std::to_string(produced) + " of " +
                                                   std::to_string(expected) + " bytes"));
  return out;
}

std::vector<std::uint8_t> zip_compress(std::span<const std::uint8_t> bytes) {
  // compressBound gives the worst case for this input. compress2 takes `len` as the room available
  // and sets it to the bytes written, to which the buffer is then cut.
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(bytes.size())));
  uLongf len = out.size();
  compress2(out.data(), &len, bytes.data(), static_cast<uLong>(bytes.size()), 6);
  out.resize(len);
  return out;
}

namespace {
// Refuses depths for which no prediction is defined here. The row size may be 0, and both callers
// return at once then, as their loops advance by it.
Result<std::uint64_t> prediction_row(const PlaneLayout& l) {
  if (l.depth != 1 && l.depth != 8 && l.depth != 16 && l.depth != 32)
    return std::unexpected(PsdError::unsupported("prediction for depth " + std::to_string(l.depth)));
  const auto rb = l.row_bytes();
  if (!rb) return std::unexpected(PsdError::limit("decoded size overflow"));
  return *rb;
}
}  // namespace

// Restores each row from differences, in place and independently of other rows. At depth 32 the
// steps of predict are undone in reverse: first the byte differences over the whole row, then the
// split into byte planes.
Result<void> unpredict(std::span<std::uint8_t> b, const PlaneLayout& l) {
  BREVANTO_PSD_TRY(rb, prediction_row(l));
  if (rb == 0) return {};
  std::vector<std::uint8_t> tmp(l.depth == 32 ? rb : 0);
  for (std::uint64_t at = 0; at + rb <= b.size(); at += rb) {
    std::uint8_t* row = b.data() + at;
    if (l.depth == 16) {
      // Runs left to right because each sample needs its restored left neighbour. Sums wrap at 16
      // bits: a neighbour of 0xFFFF and a difference of 2 give 0x0001.
      for (std::uint64_t k = 2; k + 1 < rb; k += 2) {
        const unsigned prev = (row[k - 2] << 8) | row[k - 1];
        const unsigned v = ((row[k] << 8) | row[k + 1]) + prev;
        row[k] = static_cast<std::uint8_t>(v >> 8);
        row[k + 1] = static_cast<std::uint8_t>(v);
      }
      continue;
    }
    for (std::uint64_t k = 1; k < rb; ++k) row[k] = static_cast<std::uint8_t>(row[k] + row[k - 1]);
    if (l.depth == 32) {
      const std::uint64_t w = rb / 4;
      // The row holds all first bytes, then all second bytes and so on. For two values a and b, a0
      // b0 a1 b1 a2 b2 a3 b3 becomes a0 a1 a2 a3 b0 b1 b2 b3.
      for (std::uint64_t k = 0; k < w; ++k)
        for (unsigned p = 0; p < 4; ++p) tmp[k * 4 + p] = row[p * w + k];
      std::memcpy(row, tmp.data(), rb);
    }
  }
  return {};
}

// The inverse of unpredict, also in place, so callers that need their samples afterwards must pass
// a copy. The differences are taken from right to left so that each left neighbour still has its
// original value.
Result<void> predict(std::span<std::uint8_t> b, const PlaneLayout& l) {
  BREVANTO_PSD_TRY(rb, prediction_row(l));
  if (rb == 0) return {};
  std::vector<std::uint8_t> tmp(l.depth == 32 ? rb : 0);
  for (std::uint64_t at = 0; at + rb <= b.size(); at += rb) {
    std::uint8_t* row = b.data() + at;
    if (l.depth == 16) {
      // `k` points just past the sample being changed, and the loop stops before the first one,
      // which is stored as it is. For samples 0x0100 and 0x00FF the second becomes 0xFFFF, which
      // unpredict adds back to 0x00FF.
      for (std::uint64_t k = rb & ~std::uint64_t{1}; k >= 4; k -= 2) {
        const unsigned v = ((row[k - 2] << 8) | row[k - 1]) - ((row[k - 4] << 8) | row[k - 3]);
        row[k - 2] = static_cast<std::uint8_t>(v >> 8);
        row[k - 1] = static_cast<std::uint8_t>(v);
      }
      continue;
    }
    if (l.depth == 32) {
      const std::uint64_t w = rb / 4;
      for (std::uint64_t k = 0; k < w; ++k)
        for (unsigned p = 0; p < 4; ++p) tmp[p * w + k] = row[k * 4 + p];
      std::memcpy(row, tmp.data(), rb);
    }
    for (std::uint64_t k = rb - 1; k >= 1; --k) row[k] = static_cast<std::uint8_t>(row[k] - row[k - 1]);
  }
  return {};
}

namespace decoded_buffers {
namespace {
std::atomic<std::uint64_t> g_largest{0};
std::atomic<std::uint64_t> g_inflates{0};
}  // namespace
void note(std::uint64_t bytes) {
  std::uint64_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends either when this value is stored or when
  // another thread has stored one at least as large.
  while (bytes > seen && !g_largest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
  }
}
std::uint64_t largest() { return g_largest.load(std::memory_order_relaxed); }
void note_inflate() { g_inflates.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t inflates() { return g_inflates.load(std::memory_order_relaxed); }
void reset() {
  g_largest.store(0, std::memory_order_relaxed);
  g_inflates.store(0, std::memory_order_relaxed);
}
}  // namespace decoded_buffers

// Gives exactly the layout's decoded size or an error. Raw and RLE data may be longer than needed,
// and the surplus is ignored.
Result<std::vector<std::uint8_t>> decode_planes(Compression method, std::span<const std::uint8_t> s,
                                                const PlaneLayout& layout) {
  BREVANTO_PSD_TRY(total, layout.decoded_len());
  decoded_buffers::note(total);
  const std::uint64_t n = s.size();
  constexpr std::string_view kMemory = "not enough memory for the decoded channel data";
  switch (method) {
    case Compression::Raw: {
      if (n < total) return std::unexpected(PsdError::eof(n, total - n));
      BREVANTO_PSD_TRY(out, allocate(total, kMemory));
      if (!out.empty()) std::memcpy(out.data(), s.data(), out.size());
      return out;
    }
    case Compression::Rle: {
      const std::uint64_t rows = layout.planes * layout.height;  // bounded by decoded_len when rows matter
      const std::uint64_t rb = *layout.row_bytes();
      const unsigned entry = layout.psb ? 4 : 2;
      std::uint64_t table = 0;
      // Rows of zero width pass decoded_len with any row count, so this product needs its own
      // check.
      if (!mul(rows, entry, table)) return std::unexpected(PsdError::limit("decoded size overflow"));
      if (n < table) return std::unexpected(PsdError::eof(0, table - n));
      std::uint64_t room = 0;
      // Two bytes of PackBits yield at most 128, a ratio of 64. With 100 bytes after the table, a
      // plane above 6400 bytes is impossible and is refused before memory is taken for it. An
      // overflowing product means there is ample input.
      if (mul(n - table, 64, room) && room < total)
        return std::unexpected(PsdError::decompression("RLE data too short for declared size"));
      BREVANTO_PSD_TRY(out, allocate(total, kMemory));
      std::uint64_t p = table;
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t c = be(s, r * entry, entry);
        // `p` starts at the table's end and grows only by counts that fit, so it never passes n
        // and the subtraction cannot wrap.
        if (n - p < c) return std::unexpected(PsdError::eof(p, p + c - n));
        if (auto d = packbits::decode_into(s.subspan(p, c), std::span(out).subspan(r * rb, rb)); !d)
          return std::unexpected(d.error());
        // The next row starts where the count says, even if this row was full before its bytes
        // were used up.
        p += c;
      }
      return out;
    }
    case Compression::Zip: return inflate_checked(s, total, true);
    case Compression::ZipPrediction: {
      BREVANTO_PSD_TRY(out, inflate_checked(s, total, true));
      if (auto u = unpredict(out, layout); !u) return std::unexpected(u.error());
      return out;
    }
  }
  // Enum values can be cast from numbers in a file, so a value outside the four methods can get
  // here.
  return std::unexpected(PsdError::unsupported("compression method " + std::to_string(static_cast<unsigned>(method))));
}

namespace {

// RLE of `rows` rows of `rb` bytes: the rows coded in blocks on the parallel driver, each
// block into its own buffer with its rows' coded lengths; then, in row order, the length
// checks (the first failing row is the one reported, as row by row), the row counts and
// the blocks one after another: the bytes of coding the rows in turn. block(r0, r1,
// scratch) gives rows r0 .. r1 laid end to end, either where they lie or made in scratch
// (storage that is not zero-filled first: the caller writes every byte it hands back).
template <class Block>
Result<std::vector<std::uint8_t>> rle_rows(std::uint64_t rows, std::uint64_t rb, bool psb, Block block) {
  const unsigned entry = psb ? 4 : 2;
  constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 20;
  // Blocks of about 1 MiB but at least one row: rows of 4000 bytes go 262 to a block. The inner
  // max avoids a division by zero for empty rows.
  const std::uint64_t block_rows = std::max<std::uint64_t>(1, kBlockBytes / std::max<std::uint64_t>(rb, 1));
  const std::uint64_t blocks = rows == 0 ? 0 : (rows + block_rows - 1) / block_rows;
  struct Coded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> lengths;
  };
  // Given its full size before the parallel part, so each task writes to its own element and the
  // vector never moves.
  std::vector<Coded> coded(static_cast<std::size_t>(blocks));
  parallel::for_each_index(static_cast<std::size_t>(blocks), 1, [&](std::size_t k) {
    Coded& b = coded[k];
    const std::uint64_t r0 = k * block_rows, r1 = std::min(rows, r0 + block_rows);
    UninitVector<std::uint8_t> scratch;  // every byte is made by the caller before it is read
    // May point into `scratch`, which therefore has to live until the last row of the block is
    // coded.
    const std::span<const std::uint8_t> in = block(r0, r1, scratch);
    // Room for the longest coding, so the block is never moved while it grows.
    b.bytes.reserve(static_cast<std::size_t>((r1 - r0) * (rb + (rb + 127) / 128)));
    b.lengths.reserve(static_cast<std::size_t>(r1 - r0));
    for (std::uint64_t r = r0; r < r1; ++r) {
      const std::size_t before = b.bytes.size();
      packbits::encode(in.subspan((r - r0) * rb, rb), b.bytes);
      b.lengths.push_back(b.bytes.size() - before);
    }
  });
  std::uint64_t data = 0;
  for (const Coded& b : coded) {
    for (const std::uint64_t n : b.lengths) {
      // Coding can lengthen a row: one of 65100 bytes without repeats takes 65100 + 509 = 65609,
      // too much for a two-byte count though the row itself would fit.
      if (!psb && n > 65535) return std::unexpected(PsdError::limit("RLE row exceeds 65535 bytes (use PSB)"));
      if (n > 0xFFFFFFFFull) return std::unexpected(PsdError::limit("RLE row too large"));
    }
    data += b.bytes.size();
  }
  std::vector<std::uint8_t> out;
  // Reserved to the exact final size, so the appends below never move the buffer and the page
  // hints stay with the memory that is used.
  out.reserve(static_cast<std::size_t>(rows * entry + data));
  advise_huge_pages(out.data(), out.capacity());
  populate_pages(out.data(), out.capacity());
  out.resize(static_cast<std::size_t>(rows * entry));
  std::uint64_t r = 0;
  for (Coded& b : coded) {
    for (const std::uint64_t n : b.lengths) {
      // Writes the count big-endian, highest byte first: 258 in two bytes becomes 01 02, as `be`
      // reads it.
      for (unsigned i = 0; i < entry; ++i) out[r * entry + i] = static_cast<std::uint8_t>(n >> (8 * (entry - 1 - i)));
      ++r;
    }
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    std::vector<std::uint8_t>().swap(b.bytes);  // each block goes once it is copied
  }
  return out;
}

}  // namespace

// The input must have exactly the layout's size; the row views below are cut from it without
// further checks.
Result<std::vector<std::uint8_t>> encode_planes(Compression method, std::span<const std::uint8_t> p,
                                                const PlaneLayout& layout) {
  BREVANTO_PSD_TRY(total, layout.decoded_len());
  if (p.size() != total)
    return std::unexpected(PsdError::invalid("decoded buffer has " + std::to_string(p.size()) +
                                             " bytes, layout requires " + std::to_string(total)));
  switch (method) {
    case Compression::Raw: return std::vector<std::uint8_t>(p.begin(), p.end());
    case Compression::Rle: {
      const std::uint64_t rb = *layout.row_bytes();
      return rle_rows(layout.planes * layout.height, rb, layout.psb,
                      [&](std::uint64_t r0, std::uint64_t r1, UninitVector<std::uint8_t>&) {
                        return p.subspan(static_cast<std::size_t>(r0 * rb), static_cast<std::size_t>((r1 - r0) * rb));
                      });
    }
    case Compression::Zip: return zip_compress(p);
    case Compression::ZipPrediction: {
      // predict overwrites its buffer, and the caller's bytes are read-only.
      std::vector<std::uint8_t> copy(p.begin(), p.end());
      if (auto r = predict(copy, layout); !r) return std::unexpected(r.error());
      return zip_compress(copy);
    }
  }
  return std::unexpected(PsdError::unsupported("compression method " + std::to_string(static_cast<unsigned>(method))));
}

// For raw and RLE, `fill` is called from the parallel blocks, so it must bear simultaneous calls
// and rows asked for out of order. Each call gets the first row, the number of rows and a buffer
// of exactly that size, which it has to fill completely.
Result<std::vector<std::uint8_t>> encode_plane_rows(Compression method, const PlaneLayout& layout, PlaneRowFill fill) {
  BREVANTO_PSD_TRY(total, layout.decoded_len());
  const std::uint64_t rows = layout.planes * layout.height;
  const std::uint64_t rb = *layout.row_bytes();
  switch (method) {
    case Compression::Raw: {
      std::vector<std::uint8_t> out(static_cast<std::size_t>(total));
      constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 20;
      const std::uint64_t block_rows = std::max<std::uint64_t>(1, kBlockBytes / std::max<std::uint64_t>(rb, 1));
      const std::uint64_t blocks = rows == 0 ? 0 : (rows + block_rows - 1) / block_rows;
      parallel::for_each_index(static_cast<std::size_t>(blocks), 1, [&](std::size_t k) {
        const std::uint64_t r0 = k * block_rows, r1 = std::min(rows, r0 + block_rows);
        fill(r0, r1 - r0, std::span(out).subspan(static_cast<std::size_t>(r0 * rb), static_cast<std::size_t>((r1 - r0) * rb)));
      });
      return out;
    }
    case Compression::Rle:
      return rle_rows(rows, rb, layout.psb, [&](std::uint64_t r0, std::uint64_t r1, UninitVector<std::uint8_t>& scratch) {
        scratch.resize(static_cast<std::size_t>((r1 - r0) * rb));
        fill(r0, r1 - r0, scratch);
        return std::span<const std::uint8_t>(scratch);
      });
    case Compression::Zip:
    case Compression::ZipPrediction: {
      // The zlib methods need the planes in one piece, so memory holds the whole decoded size, and
      // with prediction a second copy in encode_planes.
      std::vector<std::uint8_t> planes(static_cast<std::size_t>(total));
      fill(0, rows, planes);
      return encode_planes(method, planes, layout);
    }
  }
  return std::unexpected(PsdError::unsupported("compression method " + std::to_string(static_cast<unsigned>(method))));
}

namespace {
// The decoded size of the merged image of `h`; none on overflow.
std::optional<std::uint64_t> merged_size(const Header& h) {
  const PlaneLayout layout{h.channels, h.width, h.height, h.depth, h.psb};
  std::uint64_t rows = 0, expected = 0;
  const auto rb = layout.row_bytes();
  if (!mul(layout.planes, layout.height, rows) || !rb || !mul(rows, *rb, expected)) return std::nullopt;
  return expected;
}

// Tests the stream without keeping its output. Other methods, and sizes above MAX_DECODED_BYTES,
// return success untested, so success does not prove that the image can be decoded.
Result<void> check_zip_payload(Compression method, std::span<const std::uint8_t> payload, std::uint64_t expected) {
  if ((method == Compression::Zip || method == Compression::ZipPrediction) && expected <= MAX_DECODED_BYTES)
    if (auto z = inflate_checked(payload, expected, false); !z) return std::unexpected(z.error());
  return {};
}
}  // namespace

// Lets a caller that read the image with `check_zip` off make up for the test later, at the cost
// of inflating the stream once.
Result<void> ImageData::check_zip_stream(const Header& h) const {
  const auto expected = merged_size(h);
  if (!expected) return std::unexpected(PsdError::limit("decoded size overflow"));
  return check_zip_payload(compression, stored(), *expected);
}

// Takes everything up to the reader's end as the payload and leaves it compressed. With `borrow`
// the result only views the reader's bytes, so they must outlive it; otherwise they are copied.
Result<ImageData> ImageData::read(Reader& r, const Header& h, bool borrow, bool check_zip) {
  BREVANTO_PSD_TRY(number, r.u16());
  const auto payload = r.rest();
  const std::uint64_t n = payload.size();
  const PlaneLayout layout{h.channels, h.width, h.height, h.depth, h.psb};
  std::uint64_t rows = 0, expected = 0;
  const auto rb = layout.row_bytes();
  if (!mul(layout.planes, layout.height, rows) || !rb || !mul(rows, *rb, expected))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  // A number outside the known methods matches no case below and is kept with its payload;
  // decode_planes refuses it if it is ever decoded.
  const auto method = static_cast<Compression>(number);
  switch (method) {
    case Compression::Raw:
      if (n < expected) return std::unexpected(PsdError::eof(n, expected - n));
      break;
    case Compression::Rle: {
      const unsigned entry = h.psb ? 4 : 2;
      const std::uint64_t table = rows * entry;  // rows <= 56 * 300000
      if (n < table) return std::unexpected(PsdError::eof(0, table - n));
      std::uint64_t sum = 0;
      // Adding up the row counts shows whether the coded rows fit, without decoding any. Whether
      // each row decodes to its full width is not tested here.
      for (std::uint64_t i = 0; i < rows; ++i) sum += be(payload, i * entry, entry);
      if (table + sum > n) return std::unexpected(PsdError::eof(n, table + sum - n));
      break;
    }
    case Compression::Zip:
    case Compression::ZipPrediction:
      if (check_zip)
        if (auto z = check_zip_payload(method, payload, expected); !z) return std::unexpected(z.error());
      break;
  }
  ImageData out{method, {}, {}};
  if (borrow)
    out.view = payload;
  else
    out.data.assign(payload.begin(), payload.end());
  (void)r.skip(n);
  return out;
}

// Compares stored bytes, borrowed or owned alike. The same pixels under different compression
// count as unequal.
bool ImageData::operator==(const ImageData& o) const {
  const auto a = stored(), b = o.stored();
  return compression == o.compression && std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// zlib's internal state points back to its z_stream, so the stream must stay at one address.
// PlaneRows keeps it on the heap and moves only the pointer. `ready` stops the destructor from
// ending a stream that was never set up.
struct PlaneRows::Inflater {
  z_stream s{};
  bool ready = false;
  bool ended = false;
  bool begun = false;  // counted as a pass of inflation once it inflates
  ~Inflater() {
    if (ready) inflateEnd(&s);
  }
};

// Defaulted here, after Inflater is complete, because destroying it through a unique_ptr needs the
// full type.
PlaneRows::PlaneRows() = default;
PlaneRows::PlaneRows(PlaneRows&&) noexcept = default;
PlaneRows& PlaneRows::operator=(PlaneRows&&) noexcept = default;
PlaneRows::~PlaneRows() = default;

// Makes the size checks of decode_planes once, so next and seek can multiply without repeating
// them. The stored bytes are not copied and must outlive the object. Single row counts are checked
// only when their row is read.
Result<PlaneRows> PlaneRows::open(Compression method, std::span<const std::uint8_t> s, const PlaneLayout& layout) {
  if (!supports(method))
    return std::unexpected(PsdError::unsupported("compression method " + std::to_string(static_cast<unsigned>(method))));
  BREVANTO_PSD_TRY(total, layout.decoded_len());
  const std::uint64_t n = s.size();
  PlaneRows p;
  p.method_ = method;
  p.stored_ = s;
  p.layout_ = layout;
  p.rows_ = layout.planes * layout.height;  // bounded by decoded_len
  p.row_bytes_ = *layout.row_bytes();
  if (method == Compression::Raw) {
    if (n < total) return std::unexpected(PsdError::eof(n, total - n));
    return p;
  }
  if (method == Compression::Zip || method == Compression::ZipPrediction) {
    p.zip_ = std::make_unique<Inflater>();
    if (inflateInit(&p.zip_->s) != Z_OK) return std::unexpected(PsdError::decompression("deflate decompression error"));
    p.zip_->ready = true;
    return p;
  }
  p.entry_ = layout.psb ? 4 : 2;
  std::uint64_t table = 0;
  if (!mul(p.rows_, p.entry_, table)) return std::unexpected(PsdError::limit("decoded size overflow"));
  if (n < table) return std::unexpected(PsdError::eof(0, table - n));
  std::uint64_t room = 0;
  if (mul(n - table, 64, room) && room < total)
    return std::unexpected(PsdError::decompression("RLE data too short for declared size"));
  p.at_ = table;
  return p;
}

// The position in the stored bytes: zlib's own input count for a ZIP stream, otherwise the place
// of the next row.
std::uint64_t PlaneRows::consumed() const { return zip_ ? zip_->s.total_in : at_; }

// Works in two ways: with `to_end` false it fills `out` completely or fails; with `to_end` true it
// ignores `out` and runs the stream to its end, throwing the output away.
Result<std::uint64_t> PlaneRows::inflate_into(std::span<std::uint8_t> out, bool to_end) {
  // The rules of inflate_checked: the stream's end, or a stream spent with the whole plane
  // made (a sync-flushed stream without a final block), ends it; output past the plane
  // is discarded up to kPaddingAllowance.
  z_stream& s = zip_->s;
  if (!zip_->begun) {
    zip_->begun = true;
    decoded_buffers::note_inflate();
  }
  std::vector<std::uint8_t> scratch(to_end ? 65536 : 0);
  std::uint64_t filled = 0;
  const std::uint64_t expected = rows_ * row_bytes_;
  while (to_end ? !zip_->ended : filled < out.size()) {
    if (zip_->ended) break;
    // zlib's running total serves as the read position, so a later call resumes exactly where this
    // one stopped and no separate offset has to be kept in step.
    const std::uint64_t in = s.total_in;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(stored_.size() - in, 1u << 30));
    s.next_in = const_cast<Bytef*>(stored_.data() + in);
    s.avail_in = static_cast<uInt>(chunk);
    const std::span<std::uint8_t> room = to_end ? std::span<std::uint8_t>(scratch) : out.subspan(filled);
    const std::size_t take = std::min<std::size_t>(room.size(), 1u << 30);
    s.next_out = room.data();
    s.avail_out = static_cast<uInt>(take);
    const int rc = inflate(&s, Z_NO_FLUSH);
    const std::size_t used = chunk - s.avail_in;
    const std::size_t made = take - s.avail_out;
    produced_ += made;
    if (!to_end) filled += made;
    if (rc == Z_NEED_DICT) return std::unexpected(PsdError::decompression("requires a dictionary"));
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR)
      return std::unexpected(PsdError::decompression("deflate decompression error"));
    if (produced_ > expected + kPaddingAllowance)
      return std::unexpected(PsdError::limit("zlib output exceeds the declared size and padding allowance"));
    if (rc == Z_STREAM_END) zip_->ended = true;
    // No bytes moved in either direction means the input is spent, and another round would change
    // nothing.
    if (used == 0 && made == 0 && rc != Z_STREAM_END) {
      if (produced_ >= expected) {
        zip_->ended = true;
        break;
      }
      return std::unexpected(PsdError::decompression("incomplete zlib stream"));
    }
  }
  if (!to_end && filled < out.size())
    return std::unexpected(PsdError::decompression("zlib stream produced " + std::to_string(produced_) + " of " +
                                                   std::to_string(expected) + " bytes"));
  return filled;
}

// Row rows_ itself is allowed and places the cursor at the end. For RLE the counts of all earlier
// rows are added up, so the cost grows with the row number.
Result<void> PlaneRows::seek(std::uint64_t row) {
  if (zip_) return std::unexpected(PsdError::unsupported("a ZIP stream is read in order"));
  if (row > rows_) return std::unexpected(PsdError::invalid("rows past the end of the plane"));
  if (method_ == Compression::Raw) {
    at_ = row * row_bytes_;  // within the stored data, checked at open
  } else {
    std::uint64_t at = rows_ * entry_;
    for (std::uint64_t k = 0; k < row; ++k) at += be(stored_, k * entry_, entry_);
    at_ = at;  // a count past the data is refused by `next`, as at the row itself
  }
  row_ = row;
  return {};
}

Result<void> PlaneRows::next(std::uint64_t count, std::span<std::uint8_t> out) {
  // Written as a subtraction because row_ never exceeds rows_, while row_ + count could wrap. Once
  // count is known to fit, the product with the row size does too.
  if (count > rows_ - row_ || out.size() < count * row_bytes_)
    return std::unexpected(PsdError::invalid("rows past the end of the plane"));
  const std::uint64_t n = stored_.size();
  if (zip_) {
    const auto block = out.first(static_cast<std::size_t>(count * row_bytes_));
    BREVANTO_PSD_TRY(filled, inflate_into(block, false));
    (void)filled;
    row_ += count;
    if (method_ == Compression::ZipPrediction) {
      // Prediction runs within each row, so a block of rows is unpredicted on its own.
      PlaneLayout rows = layout_;
      rows.planes = 1;
      rows.height = count;
      if (auto u = unpredict(block, rows); !u) return std::unexpected(u.error());
    }
    return {};
  }
  if (method_ == Compression::Raw) {
    const std::uint64_t len = count * row_bytes_;
    if (len != 0) std::memcpy(out.data(), stored_.data() + at_, static_cast<std::size_t>(len));
    at_ += len;
    row_ += count;
    return {};
  }
  // The row number and the position move on only after a row decodes, so after an error both still
  // name the failing row, and earlier rows are already in `out`.
  for (std::uint64_t k = 0; k < count; ++k, ++row_) {
    const std::uint64_t c = be(stored_, row_ * entry_, entry_);
    // After a seek over damaged counts at_ can lie beyond the data, so it is compared first; n -
    // at_ would wrap otherwise.
    if (at_ > n || n - at_ < c) return std::unexpected(PsdError::eof(at_, at_ + c - n));
    if (auto d = packbits::decode_into(stored_.subspan(at_, c), out.subspan(k * row_bytes_, row_bytes_)); !d)
      return std::unexpected(d.error());
    at_ += c;
  }
  return {};
}

Result<void> skip_rows(PlaneRows& rows, std::uint64_t count) {
  // At most 256 rows, and at most 4 MiB of them, decoded at a time: the band of the
  // readers that put the rows into tiles.
  constexpr std::uint64_t kBandBytes = std::uint64_t{4} << 20;
  const std::uint64_t rb = std::max<std::uint64_t>(1, rows.row_bytes());
  // Rows of 100000 bytes go 41 at a time and rows of 1000 bytes go 256. A row larger than the band
  // is still taken whole, as the lower bound is 1.
  const std::uint64_t band = std::clamp<std::uint64_t>(kBandBytes / rb, 1, 256);
  std::vector<std::uint8_t> scratch;
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(band, count - done);
    scratch.resize(static_cast<std::size_t>(n * rows.row_bytes()));
    decoded_buffers::note(scratch.size());
    // The rows are really decoded, which works for ZIP streams, where seek is refused, and reports
    // damage in skipped rows.
    if (auto r = rows.next(n, scratch); !r) return std::unexpected(r.error());
    done += n;
  }
  return {};
}

// To be called after the last row. Running a ZIP stream to its end lets zlib verify the checksum
// there and catches output beyond the padding allowance, neither of which reading the rows alone
// guarantees. Raw and RLE planes have nothing left to test.
Result<void> PlaneRows::finish() {
  if (!zip_) return {};
  if (row_ != rows_) return std::unexpected(PsdError::invalid("rows left in the plane"));
  BREVANTO_PSD_TRY(rest, inflate_into({}, true));
  (void)rest;
  return {};
}

}  // namespace brevanto::psd
