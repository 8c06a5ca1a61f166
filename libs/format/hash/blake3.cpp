#include "format/hash/blake3.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "base/assert.hpp"
#include "base/parallel.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BREVANTO_BLAKE3_X86 1
#else
#define BREVANTO_BLAKE3_X86 0
#endif

namespace brevanto::blake3 {
namespace {

// ---- The algorithm's constants ----------------------------------------------------------

// The initial chaining value: the first 32 bits of the fractional parts of the square
// roots of the first eight primes (SHA-256's initial hash value).
constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kChunkBytes = 1024;
constexpr std::size_t kBlocksPerChunk = kChunkBytes / kBlockBytes;

// Domain flags of a compression.
constexpr std::uint32_t kChunkStart = 1;
constexpr std::uint32_t kChunkEnd = 2;
constexpr std::uint32_t kParent = 4;
constexpr std::uint32_t kRoot = 8;

constexpr int kRounds = 7;

// The message word each position of each round reads: between rounds the sixteen words are
// permuted (word i of the next round is word kPermutation[i] of this one), which here is
// folded into one table of original word indices.
constexpr std::array<std::array<std::uint8_t, 16>, kRounds> kSchedule = [] {
  constexpr std::uint8_t kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, kRounds> s{};
  for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
  for (int r = 1; r < kRounds; ++r)
    for (int i = 0; i < 16; ++i) s[r][i] = s[r - 1][kPermutation[i]];
  return s;
}();

using Cv = std::array<std::uint32_t, 8>;

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// ---- The compression function -----------------------------------------------------------

// The quarter-round: BLAKE2s's G with its rotations 16, 12, 8 and 7.
[[gnu::always_inline]] inline void g(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                     std::uint32_t& d, std::uint32_t x, std::uint32_t y) {
  a = a + b + x;
  d = std::rotr(d ^ a, 16);
  c = c + d;
  b = std::rotr(b ^ c, 12);
  a = a + b + y;
  d = std::rotr(d ^ a, 8);
  c = c + d;
  b = std::rotr(b ^ c, 7);
}

// One round over the state v with message words read through `word(i)`: the columns, then
// the diagonals.
template <int R, class Word>
[[gnu::always_inline]] inline void one_round(std::uint32_t (&v)[16], const Word& word) {
  constexpr const auto& s = kSchedule[R];
  g(v[0], v[4], v[8], v[12], word(s[0]), word(s[1]));
  g(v[1], v[5], v[9], v[13], word(s[2]), word(s[3]));
  g(v[2], v[6], v[10], v[14], word(s[4]), word(s[5]));
  g(v[3], v[7], v[11], v[15], word(s[6]), word(s[7]));
  g(v[0], v[5], v[10], v[15], word(s[8]), word(s[9]));
  g(v[1], v[6], v[11], v[12], word(s[10]), word(s[11]));
  g(v[2], v[7], v[8], v[13], word(s[12]), word(s[13]));
  g(v[3], v[4], v[9], v[14], word(s[14]), word(s[15]));
}

// The seven rounds; the state's first eight words then hold the 32-byte output XOR its
// last eight (the new chaining value, or the digest after a ROOT compression).
template <class Word>
[[gnu::always_inline]] inline void rounds(std::uint32_t (&v)[16], const Word& word) {
  one_round<0>(v, word);
  one_round<1>(v, word);
  one_round<2>(v, word);
  one_round<3>(v, word);
  one_round<4>(v, word);
  one_round<5>(v, word);
  one_round<6>(v, word);
}

// One compression of a 64-byte block given as sixteen little-endian words.
Cv compress_block(const Cv& cv, const std::uint32_t (&m)[16], std::uint64_t counter,
                  std::uint32_t block_len, std::uint32_t flags) {
  std::uint32_t v[16] = {cv[0],
                         cv[1],
                         cv[2],
                         cv[3],
                         cv[4],
                         cv[5],
                         cv[6],
                         cv[7],
                         kIv[0],
                         kIv[1],
                         kIv[2],
                         kIv[3],
                         static_cast<std::uint32_t>(counter),
                         static_cast<std::uint32_t>(counter >> 32),
                         block_len,
                         flags};
  rounds(v, [&m](std::uint8_t i) { return m[i]; });
  Cv out;
  for (int i = 0; i < 8; ++i) out[i] = v[i] ^ v[i + 8];
  return out;
}

// The chaining value of one chunk of 0 to 1024 bytes (0 only for the empty input, which is
// one empty block), chunk number `counter`; `last_flags` is added to its last block's.
Cv chunk_cv(const std::uint8_t* in, std::size_t len, std::uint64_t counter,
            std::uint32_t last_flags) {
  Cv cv;
  std::copy(std::begin(kIv), std::end(kIv), cv.begin());
  const std::size_t blocks = len == 0 ? 1 : (len + kBlockBytes - 1) / kBlockBytes;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t n = std::min(kBlockBytes, len - b * kBlockBytes);
    std::uint8_t block[kBlockBytes] = {};
    if (n != 0) std::memcpy(block, in + b * kBlockBytes, n);
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
    std::uint32_t flags = b == 0 ? kChunkStart : 0;
    if (b + 1 == blocks) flags |= kChunkEnd | last_flags;
    cv = compress_block(cv, m, counter, static_cast<std::uint32_t>(n), flags);
  }
  return cv;
}

// The chaining value of a parent node (or with kRoot in `flags` the digest's words).
Cv parent_cv(const Cv& left, const Cv& right, std::uint32_t flags) {
  std::uint32_t m[16];
  for (int i = 0; i < 8; ++i) {
    m[i] = left[i];
    m[i + 8] = right[i];
  }
  Cv key;
  std::copy(std::begin(kIv), std::end(kIv), key.begin());
  return compress_block(key, m, 0, kBlockBytes, kParent | flags);
}

// ---- Sixteen compressions side by side --------------------------------------------------
// The wide forms lay the state out lanes across inputs: each of the sixteen state words is
// an array of kLanes values, one per chunk or parent being hashed, and every step of the
// compression is a loop over the lanes, which the compiler turns into vector instructions
// (two 256-bit registers per word with AVX2, one 512-bit register with AVX-512).

constexpr std::size_t kLanes = 16;

struct alignas(64) LaneWords {
  std::uint32_t w[16][kLanes];
};

struct alignas(64) LaneCvs {
  std::uint32_t w[8][kLanes];
};

// One compression in every lane: the chaining values in `cv` are replaced by the outputs.
// All lanes share block length and flags; each has its own counter.
[[gnu::always_inline]] inline void compress_lanes(LaneCvs& cv, const LaneWords& m,
                                                  const std::uint32_t (&counter_lo)[kLanes],
                                                  const std::uint32_t (&counter_hi)[kLanes],
                                                  std::uint32_t block_len, std::uint32_t flags) {
  for (std::size_t l = 0; l < kLanes; ++l) {
    std::uint32_t v[16] = {cv.w[0][l],    cv.w[1][l],    cv.w[2][l], cv.w[3][l],
                           cv.w[4][l],    cv.w[5][l],    cv.w[6][l], cv.w[7][l],
                           kIv[0],        kIv[1],        kIv[2],     kIv[3],
                           counter_lo[l], counter_hi[l], block_len,  flags};
    rounds(v, [&m, l](std::uint8_t i) { return m.w[i][l]; });
    // Unrolled, so that the lane loop's body is straight-line code the vectoriser takes.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) cv.w[i][l] = v[i] ^ v[i + 8];
  }
}

// The wide forms read message words straight from memory as the host's words, which are
// BLAKE3's little-endian words only on a little-endian host (every platform we build for).
static_assert(std::endian::native == std::endian::little);

// Eight lanes' eight consecutive words as eight vectors, and their transpose.
using Words8 = std::uint32_t __attribute__((vector_size(32)));

// Fills m.w[w0 .. w0 + 8)[l0 .. l0 + 8) with words w0 .. w0 + 8 of the 64-byte blocks at
// lane_in[l0 .. l0 + 8): an 8 x 8 transpose in three shuffle stages (pairs of words, pairs
// of pairs, halves), which the compiler maps onto unpack and permute instructions.
[[gnu::always_inline]] inline void transpose_8x8(const std::uint8_t* const* lane_in, std::size_t w0,
                                                 std::size_t l0, LaneWords& m) {
  // Unrolled throughout, so that the 8 x 8 block stays in registers.
  Words8 r[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) std::memcpy(&r[k], lane_in[l0 + k] + 4 * w0, sizeof(Words8));
  Words8 a[4], b[4], c[8];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    a[k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    b[k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  // c[4 * h + j] holds words j and j + 4 of lanes 4h .. 4h + 4.
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    c[4 * h + 0] = __builtin_shufflevector(a[2 * h], a[2 * h + 1], 0, 1, 8, 9, 4, 5, 12, 13);
    c[4 * h + 1] = __builtin_shufflevector(a[2 * h], a[2 * h + 1], 2, 3, 10, 11, 6, 7, 14, 15);
    c[4 * h + 2] = __builtin_shufflevector(b[2 * h], b[2 * h + 1], 0, 1, 8, 9, 4, 5, 12, 13);
    c[4 * h + 3] = __builtin_shufflevector(b[2 * h], b[2 * h + 1], 2, 3, 10, 11, 6, 7, 14, 15);
  }
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const Words8 low = __builtin_shufflevector(c[j], c[4 + j], 0, 1, 2, 3, 8, 9, 10, 11);
    const Words8 high = __builtin_shufflevector(c[j], c[4 + j], 4, 5, 6, 7, 12, 13, 14, 15);
    std::memcpy(&m.w[w0 + j][l0], &low, sizeof low);
    std::memcpy(&m.w[w0 + j + 4][l0], &high, sizeof high);
  }
}

// The sixteen message words of the 64-byte blocks at lane_in[0 .. 16), lanes across.
[[gnu::always_inline]] inline void load_message(const std::uint8_t* const (&lane_in)[kLanes],
                                                LaneWords& m) {
#pragma GCC unroll 2
  for (std::size_t w0 = 0; w0 < 16; w0 += 8)
#pragma GCC unroll 2
    for (std::size_t l0 = 0; l0 < kLanes; l0 += 8) transpose_8x8(lane_in, w0, l0, m);
}

// The chaining values of `count` (1 to 16) whole chunks starting at `in`, the first being
// chunk number `counter`, written to out[8 * k .. 8 * k + 8) for chunk k. Lanes past
// `count` hash the last chunk again and are dropped.
[[gnu::always_inline]] inline void chunk_cvs_wide(const std::uint8_t* in, std::size_t count,
                                                  std::uint64_t counter, std::uint32_t* out) {
  const std::uint8_t* lane_in[kLanes];
  std::uint32_t lo[kLanes], hi[kLanes];
  LaneCvs cv;
  for (std::size_t l = 0; l < kLanes; ++l) {
    const std::size_t k = std::min(l, count - 1);
    lane_in[l] = in + k * kChunkBytes;
    lo[l] = static_cast<std::uint32_t>(counter + k);
    hi[l] = static_cast<std::uint32_t>((counter + k) >> 32);
    for (int i = 0; i < 8; ++i) cv.w[i][l] = kIv[i];
  }
  LaneWords m;
  for (std::size_t b = 0; b < kBlocksPerChunk; ++b) {
    load_message(lane_in, m);
    for (const std::uint8_t*& p : lane_in) p += kBlockBytes;
    std::uint32_t flags = 0;
    if (b == 0) flags |= kChunkStart;
    if (b + 1 == kBlocksPerChunk) flags |= kChunkEnd;
    compress_lanes(cv, m, lo, hi, kBlockBytes, flags);
  }
  for (std::size_t k = 0; k < count; ++k)
    for (int i = 0; i < 8; ++i) out[8 * k + i] = cv.w[i][k];
}

// The chaining values of `count` (1 to 16) parents whose children are the chaining values
// children[16 * k .. 16 * k + 16) (left then right), written to out[8 * k .. 8 * k + 8).
// `out` may be `children`: every input is read before anything is written.
[[gnu::always_inline]] inline void parent_cvs_wide(const std::uint32_t* children, std::size_t count,
                                                   std::uint32_t* out) {
  const std::uint8_t* lane_in[kLanes];
  LaneCvs cv;
  for (std::size_t l = 0; l < kLanes; ++l) {
    lane_in[l] = reinterpret_cast<const std::uint8_t*>(children + 16 * std::min(l, count - 1));
    for (int i = 0; i < 8; ++i) cv.w[i][l] = kIv[i];
  }
  LaneWords m;
  load_message(lane_in, m);
  std::uint32_t zero[kLanes] = {};
  compress_lanes(cv, m, zero, zero, kBlockBytes, kParent);
  for (std::size_t k = 0; k < count; ++k)
    for (int i = 0; i < 8; ++i) out[8 * k + i] = cv.w[i][k];
}

// ---- The compiled forms of the wide kernels ----------------------------------------------
// The same loops compiled three times: for the baseline instruction set, for AVX2 and for
// AVX-512 (where rotations are single instructions and one register holds all sixteen
// lanes). The processor's best form is chosen once at run time rather than by the loader,
// so that every form it can run is reachable from the tests.

struct WideKernels {
  void (*chunks)(const std::uint8_t* in, std::size_t count, std::uint64_t counter,
                 std::uint32_t* out);
  void (*parents)(const std::uint32_t* children, std::size_t count, std::uint32_t* out);
};

#define BREVANTO_BLAKE3_FORM(suffix, attributes)                                        \
  attributes void chunk_cvs_##suffix(const std::uint8_t* in, std::size_t count,         \
                                     std::uint64_t counter, std::uint32_t* out) {       \
    chunk_cvs_wide(in, count, counter, out);                                            \
  }                                                                                     \
  attributes void parent_cvs_##suffix(const std::uint32_t* children, std::size_t count, \
                                      std::uint32_t* out) {                             \
    parent_cvs_wide(children, count, out);                                              \
  }                                                                                     \
  constexpr WideKernels kWide_##suffix{chunk_cvs_##suffix, parent_cvs_##suffix};

BREVANTO_BLAKE3_FORM(baseline, )
#if BREVANTO_BLAKE3_X86
BREVANTO_BLAKE3_FORM(avx2, __attribute__((target("avx2"))))
BREVANTO_BLAKE3_FORM(avx512, __attribute__((target("avx512f,avx512vl"))))
#endif
#undef BREVANTO_BLAKE3_FORM

bool runs(Kernel k) {
  switch (k) {
    case Kernel::Baseline:
      return true;
#if BREVANTO_BLAKE3_X86
    case Kernel::Avx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
    case Kernel::Avx2:
    case Kernel::Avx512:
      return false;
#endif
  }
  return false;
}

const WideKernels& wide_kernels(Kernel k) {
  BREVANTO_ASSERT(runs(k), "this processor cannot run the BLAKE3 kernel asked for");
#if BREVANTO_BLAKE3_X86
  if (k == Kernel::Avx512) return kWide_avx512;
  if (k == Kernel::Avx2) return kWide_avx2;
#endif
  return kWide_baseline;
}

Kernel best_kernel() {
  static const Kernel best = runnable_kernels().back();
  return best;
}

// ---- The tree ---------------------------------------------------------------------------

std::size_t chunk_count(std::size_t len) {
  return (len + kChunkBytes - 1) / kChunkBytes;
}

// Replaces the n chaining values cvs[0 .. 8n), n a power of two, by the one value of the
// complete subtree over them, level by level, sixteen parents at a time.
void reduce_cvs(const WideKernels& wide, std::uint32_t* cvs, std::size_t n) {
  for (; n > 1; n /= 2) {
    const std::size_t parents = n / 2;
    for (std::size_t i = 0; i < parents; i += kLanes)
      wide.parents(cvs + 16 * i, std::min(kLanes, parents - i), cvs + 8 * i);
  }
}

// The subtrees hashed in one pass: their leaves' chaining values (8 KiB) stay in the
// level-one data cache while they are reduced.
constexpr std::size_t kBatchChunks = 256;

// The chaining value of the subtree over the `len` bytes at `in` (a power of two chunks,
// the last possibly partial), the first chunk being number `counter`; never the root.
Cv subtree_cv(const WideKernels& wide, const std::uint8_t* in, std::size_t len,
              std::uint64_t counter) {
  const std::size_t n = chunk_count(len);
  if (n == 1) return chunk_cv(in, len, counter, 0);
  if (n > kBatchChunks) {
    const std::size_t half = n / 2 * kChunkBytes;
    const Cv left = subtree_cv(wide, in, half, counter);
    const Cv right = subtree_cv(wide, in + half, len - half, counter + n / 2);
    return parent_cv(left, right, 0);
  }
  alignas(64) std::uint32_t cvs[kBatchChunks * 8];
  const std::size_t whole = len / kChunkBytes;
  for (std::size_t k = 0; k < whole; k += kLanes)
    wide.chunks(in + k * kChunkBytes, std::min(kLanes, whole - k), counter + k, cvs + 8 * k);
  if (whole < n) {
    const Cv last =
        chunk_cv(in + whole * kChunkBytes, len - whole * kChunkBytes, counter + whole, 0);
    std::copy(last.begin(), last.end(), cvs + 8 * whole);
  }
  reduce_cvs(wide, cvs, n);
  Cv out;
  std::copy(cvs, cvs + 8, out.begin());
  return out;
}

// A piece of work: the subtree over chunks [first, first + count) of the input.
struct Piece {
  std::size_t first = 0;
  std::size_t count = 0;
};

// With the pool the tree is cut into about kTargetPieces pieces of a power of two chunks,
// at least kMinPieceChunks each (smaller pieces cost more to hand out than they take).
constexpr std::size_t kTargetPieces = 128;
constexpr std::size_t kMinPieceChunks = 64;
// At most: the pieces of the whole chunks (fewer than 2 * kTargetPieces) and one per
// top-level subtree (one per bit of the chunk count).
constexpr std::size_t kMaxPieces = 2 * kTargetPieces + 64;

Digest digest_of(const Cv& cv) {
  Digest d;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) d[4 * i + k] = static_cast<std::uint8_t>(cv[i] >> (8 * k));
  return d;
}

Digest hash_with(std::span<const std::uint8_t> bytes, bool pool, Kernel kernel) {
  const WideKernels& wide = wide_kernels(kernel);
  const std::uint8_t* in = bytes.data();
  const std::size_t len = bytes.size();
  if (len <= kChunkBytes) return digest_of(chunk_cv(in, len, 0, kRoot));

  // The root's left subtree holds the largest power of two chunks below n, and the right
  // subtree is built the same way from the rest: so the tree is the complete subtrees of
  // the set bits of n, from the highest, joined from the right. When n is a power of two
  // the root's children are its two halves.
  const std::size_t n = chunk_count(len);
  Piece terms[64];
  std::size_t nterms = 0;
  if (std::has_single_bit(n)) {
    terms[nterms++] = {0, n / 2};
    terms[nterms++] = {n / 2, n / 2};
  } else {
    std::size_t first = 0;
    for (std::size_t bit = std::bit_floor(n); bit != 0; bit >>= 1)
      if (n & bit) {
        terms[nterms++] = {first, bit};
        first += bit;
      }
  }

  // Each subtree larger than a piece is cut into pieces of its own; the pieces are hashed
  // in one loop, then every subtree's pieces reduced to its chaining value.
  const std::size_t piece = pool ? std::max(kMinPieceChunks, std::bit_floor(n / kTargetPieces)) : n;
  Piece pieces[kMaxPieces];
  std::size_t term_first_piece[65];
  std::size_t npieces = 0;
  for (std::size_t t = 0; t < nterms; ++t) {
    term_first_piece[t] = npieces;
    const std::size_t step = std::min(piece, terms[t].count);
    for (std::size_t c = 0; c < terms[t].count; c += step)
      pieces[npieces++] = {terms[t].first + c, step};
  }
  term_first_piece[nterms] = npieces;

  alignas(64) std::uint32_t cvs[kMaxPieces * 8];
  const auto hash_pieces = [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
      const std::size_t offset = pieces[p].first * kChunkBytes;
      const std::size_t size = std::min(pieces[p].count * kChunkBytes, len - offset);
      const Cv cv = subtree_cv(wide, in + offset, size, pieces[p].first);
      std::copy(cv.begin(), cv.end(), cvs + 8 * p);
    }
  };
  if (pool && npieces > 1)
    parallel::for_ranges(npieces, 1, hash_pieces);
  else
    hash_pieces(0, npieces);

  Cv term_cvs[64];
  for (std::size_t t = 0; t < nterms; ++t) {
    std::uint32_t* first = cvs + 8 * term_first_piece[t];
    reduce_cvs(wide, first, term_first_piece[t + 1] - term_first_piece[t]);
    std::copy(first, first + 8, term_cvs[t].begin());
  }
  Cv cv = term_cvs[nterms - 1];
  for (std::size_t t = nterms - 1; t-- > 0;) cv = parent_cv(term_cvs[t], cv, t == 0 ? kRoot : 0);
  return digest_of(cv);
}

}  // namespace

std::vector<Kernel> runnable_kernels() {
  std::vector<Kernel> out;
  for (Kernel k : {Kernel::Baseline, Kernel::Avx2, Kernel::Avx512})
    if (runs(k)) out.push_back(k);
  return out;
}

Digest hash(std::span<const std::uint8_t> bytes) {
  return hash_with(bytes, bytes.size() >= kPoolMinBytes, best_kernel());
}

Digest hash_serial(std::span<const std::uint8_t> bytes) {
  return hash_with(bytes, false, best_kernel());
}

Digest hash_parallel(std::span<const std::uint8_t> bytes) {
  return hash_with(bytes, true, best_kernel());
}

Digest hash_serial(std::span<const std::uint8_t> bytes, Kernel kernel) {
  return hash_with(bytes, false, kernel);
}

Digest hash_parallel(std::span<const std::uint8_t> bytes, Kernel kernel) {
  return hash_with(bytes, true, kernel);
}

std::string hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * digest.size(), '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return out;
}

}  // namespace brevanto::blake3

namespace brevanto::store {

std::string hash_bytes(std::span<const std::uint8_t> bytes) {
  return blake3::hex(blake3::hash(bytes));
}

}  // namespace brevanto::store

#undef BREVANTO_BLAKE3_X86
