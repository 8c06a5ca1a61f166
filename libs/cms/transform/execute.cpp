// Transforms run over pixel buffers: serial loops per sample type, with table fast paths
// for 8-bit input, and the chunking that spreads large buffers over the worker pool.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/assert.hpp"
#include "base/parallel.hpp"
#include "cms/transform/transform.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevanto::transform {
namespace {

// par_rows and apply stay on the calling thread below kSerialLimit pixels. The first size that is
// split, 16384, gives two chunks of kChunk.
constexpr std::size_t kSerialLimit = 16384;
constexpr std::size_t kChunk = 8192;

// The negated comparison catches NaN before the cast, where converting it to an integer would be
// undefined. Adding 0.5 before truncation rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
inline std::uint8_t to_u8(float x) {
  if (!(x > 0.0f)) return 0;  // NaN and below
  if (x >= 1.0f) return 255;
  return static_cast<std::uint8_t>(x * 255.0f + 0.5f);
}

inline std::uint16_t to_u16(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 1.0f) return 65535;
  return static_cast<std::uint16_t>(x * 65535.0f + 0.5f);
}

// The tetrahedral kernel of the lookup table for one cell, with the output count fixed at
// compile time; the same arithmetic as clut::Clut::tetra (fractions from the byte index
// tables are never NaN).
template <std::size_t N>
inline void tetra_cell(const float* d, std::size_t sx, std::size_t sy, std::size_t sz, float rx,
                       float ry, float rz, float* out) {
  // The result walks from the cell's base corner to the opposite one along three edges. c1, c2 and
  // c3 are the offsets of the corners met on the way, and w0 to w2 weigh the edges between them.
  const auto [c1, c2, c3, w0, w1, w2] = clut::tetrahedron(rx, ry, rz, sx, sy, sz);
  for (std::size_t k = 0; k < N; ++k) {
    const float v000 = d[k], v1 = d[c1 + k], v2 = d[c2 + k], v111 = d[c3 + k];
    out[k] = v000 + w0 * (v1 - v000) + w1 * (v2 - v1) + w2 * (v111 - v2);
  }
}

#if defined(__SSE2__)
// Four-lane forms of the per-sample steps above. Each lane runs the same IEEE operations in
// the same order as the scalar code (no fused or reassociated arithmetic; sqrt and division
// are correctly rounded in both), so a pixel gives the same bits whichever loop it meets.

// to_u8 / to_u16 per lane: NaN and below 0 give 0, 1 and above the maximum.
[[gnu::always_inline]] inline __m128i quantize4(__m128 x, float scale) {
  // _mm_max_ps returns its second operand when either one is NaN, so x must come first for NaN to
  // turn into 0. out_table4 uses the reverse order to let NaN through.
  x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));  // NaN -> 0
  // The clamp before this keeps the scaled value within the int32 range, and truncation after
  // adding 0.5 rounds as the scalar code does.
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(scale)), _mm_set1_ps(0.5f)));
}

// tab[k[j]] into lane j of lo and tab[k[j] + 1] into lane j of hi: one 8-byte load per
// lane, then a transpose.
[[gnu::always_inline]] inline void pair_loads4(const float* tab, const std::int32_t* k, __m128& lo,
                                               __m128& hi) {
  // The double is only a carrier for two adjacent floats, and memcpy allows any alignment. Entry i
  // + 1 is read too, so i may be at most the table size minus 2.
  const auto pair = [tab](std::int32_t i) {
    double two;
    std::memcpy(&two, tab + i, sizeof two);
    return _mm_castpd_ps(_mm_set_sd(two));
  };
  const __m128 a = _mm_unpacklo_ps(pair(k[0]), pair(k[1]));  // lo0 lo1 hi0 hi1
  const __m128 b = _mm_unpacklo_ps(pair(k[2]), pair(k[3]));  // lo2 lo3 hi2 hi3
  // The low halves of a and b hold the four lo values in lane order and the high halves the hi
  // values. _mm_movehl_ps takes its low lanes from the second operand, hence the swapped
  // arguments.
  lo = _mm_movelh_ps(a, b);
  hi = _mm_movehl_ps(b, a);
}

// One output table over four values: clamp to 0..1 (NaN passes), fourth root, the cell of a
// 4096-entry table and linear interpolation, as Transform::finish.
[[gnu::always_inline]] inline __m128 out_table4(__m128 v, const float* tab) {
  const __m128 zero = _mm_setzero_ps();
  // With v as the second operand of both calls, NaN survives the clamp. It then reaches quantize4,
  // which makes it 0, as in the scalar loop.
  v = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(zero, v));
  // The tables are indexed by the fourth root of the value, which spends more entries on dark
  // values. For v = 0.0625 the root is 0.5 and x is 2047.5: halfway between entries 2047 and 2048.
  const __m128 x = _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(v)), _mm_set1_ps(4095.0f));
  // min(trunc(x), 4094) where x >= 0, else (NaN) cell 0.
  const __m128 xc = _mm_and_ps(_mm_min_ps(x, _mm_set1_ps(4094.0f)), _mm_cmpge_ps(x, zero));
  // Capping at 4094 keeps the upper neighbour inside the table. For v = 1, x is 4095, so the cell
  // is 4094 with fraction 1 and the result is the last entry.
  const __m128i i = _mm_cvttps_epi32(xc);
  const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));
  alignas(16) std::int32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k), i);
  __m128 lo, hi;
  pair_loads4(tab, k, lo, hi);
  return _mm_add_ps(lo, _mm_mul_ps(f, _mm_sub_ps(hi, lo)));
}

// offset + a * m0 + b * m1 + c * m2, summed left to right as apply_matrix does.
[[gnu::always_inline]] inline __m128 matrix_row4(const float* m, float offset, __m128 a, __m128 b,
                                                 __m128 c) {
  // The order of the additions is part of the contract: summing the products first could change
  // the last bits and make pixels of the vector loop differ from those of the scalar tail.
  __m128 v = _mm_add_ps(_mm_set1_ps(offset), _mm_mul_ps(a, _mm_set1_ps(m[0])));
  v = _mm_add_ps(v, _mm_mul_ps(b, _mm_set1_ps(m[1])));
  return _mm_add_ps(v, _mm_mul_ps(c, _mm_set1_ps(m[2])));
}

// The six tetrahedra of clut::tetrahedron without branches: the three comparisons
// (rx >= ry, ry >= rz, rx >= rz) as bits pick the corner offsets and the order in which the
// fractions weigh the three edges. Ties resolve as in clut::tetrahedron.
struct TetraCase {
  // c1 and c2 are the offsets of the two middle corners on the path. w0, w1 and w2 are indices
  // into {rx, ry, rz}, not weights themselves.
  std::uint32_t c1, c2;
  std::uint8_t w0, w1, w2;
};
// Depends only on the table strides, so one instance built before the loop serves every pixel of a
// run.
struct TetraCases {
  std::array<TetraCase, 8> c{};
  std::uint32_t c3 = 0;
  TetraCases(std::size_t sx, std::size_t sy, std::size_t sz) {
    const auto u = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    // For rx = 0.2, ry = 0.7, rz = 0.5 only ry >= rz holds, so the index is 2 and case e applies:
    // the path goes through sy and sy + sz with weights 0.7, 0.5 and 0.2. Indices 3 and 4 describe
    // contradictory orderings that ordinary fractions cannot produce; they are filled so that each
    // index has valid offsets.
    const TetraCase a{u(sx), u(sx + sy), 0, 1, 2}, b{u(sx), u(sx + sz), 0, 2, 1},
        cc{u(sz), u(sx + sz), 2, 0, 1}, d{u(sy), u(sx + sy), 1, 0, 2},
        e{u(sy), u(sy + sz), 1, 2, 0}, f{u(sz), u(sy + sz), 2, 1, 0};
    // Index bit 0: rx >= ry, bit 1: ry >= rz, bit 2: rx >= rz.
    c = {f, cc, e, a, d, b, d, a};
    // The far corner is the same for all six tetrahedra, so it is kept once outside the cases.
    c3 = u(sx + sy + sz);
  }
};

// Four outputs of one cell (contiguous samples per grid point), all four at once.
[[gnu::always_inline]] inline __m128 tetra4_out4(const float* base, const TetraCases& t, float rx,
                                                 float ry, float rz) {
  // The comparisons are >= and their bit positions must match the order of the table built in
  // TetraCases.
  const unsigned idx = static_cast<unsigned>(rx >= ry) | static_cast<unsigned>(ry >= rz) << 1 |
                       static_cast<unsigned>(rx >= rz) << 2;
  const TetraCase& k = t.c[idx];
  const float r[3] = {rx, ry, rz};
  // Each load takes four consecutive floats, so the table must store four samples per grid point.
  // The unaligned form is needed because a corner may start at any float.
  const __m128 v000 = _mm_loadu_ps(base), v1 = _mm_loadu_ps(base + k.c1),
               v2 = _mm_loadu_ps(base + k.c2), v111 = _mm_loadu_ps(base + t.c3);
  // Same order of operations as tetra_cell: start at the base corner, then add one weighted edge
  // at a time.
  __m128 o = _mm_add_ps(v000, _mm_mul_ps(_mm_set1_ps(r[k.w0]), _mm_sub_ps(v1, v000)));
  o = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(r[k.w1]), _mm_sub_ps(v2, v1)));
  return _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(r[k.w2]), _mm_sub_ps(v111, v2)));
}
#endif

template <class T>
void copy_extra_samples(const T* s, T* d, std::size_t e) {
  // e counts samples, not bytes. The two ranges must not overlap, as memcpy requires.
  if (e) std::memcpy(d, s, e * sizeof(T));
}

// Chooses a loop once per call from the kind of core and the channel counts, then runs it over all
// pixels. Strides and e are in samples, and each loop copies the extra samples itself after
// writing the colour.
void run_u8(const Transform& t, std::span<const std::uint8_t> src, std::size_t ss,
            std::span<std::uint8_t> dst, std::size_t ds, std::size_t e) {
  // The shorter buffer sets the pixel count, and a trailing partial pixel is ignored.
  const std::size_t n = std::min(src.size() / ss, dst.size() / ds);
  const std::size_t in_n = t.inputs, out_n = t.outputs;
  Work in{}, ev{}, fin{};
  const std::uint8_t* s = src.data();
  std::uint8_t* d = dst.data();
  // Reads its values from fin, so finish or eval_fast must have filled that for the current pixel
  // first.
  auto write = [&](std::uint8_t* px, const std::uint8_t* spx) {
    for (std::size_t c = 0; c < out_n; ++c) px[c] = to_u8(fin[c]);
    copy_extra_samples(spx + in_n, px + out_n, e);
  };
  if (const auto* sh = std::get_if<Shaper>(&t.core)) {
    // RGB to RGB: three curve tables, a 3 x 3 matrix and three output tables, unrolled
    // (the same arithmetic as apply_matrix and Transform::finish).
    if (in_n == 3 && out_n == 3 && sh->lut8.size() == 3 && sh->matrix && sh->matrix->rows == 3 &&
        sh->matrix->cols == 3 && t.output_tables && t.output_tables->size() == 3) {
      const float* l0 = sh->lut8[0].data();
      const float* l1 = sh->lut8[1].data();
      const float* l2 = sh->lut8[2].data();
      const float* m = sh->matrix->coeffs.data();
      const float* o = sh->matrix->offset.data();
      const float* tab[3] = {(*t.output_tables)[0].data(), (*t.output_tables)[1].data(),
                             (*t.output_tables)[2].data()};
      // Shared by the vector loop and the scalar tail: with n = 10 the first handles pixels 0 to 7
      // and the second 8 and 9.
      std::size_t p = 0;
#if defined(__SSE2__)
      // Four pixels at a time, then the rest one by one.
      for (; p + 4 <= n; p += 4) {
        // Only pointers to the next three pixels are formed here; s itself moves in the store loop
        // below, once per pixel.
        const std::uint8_t *s1 = s + ss, *s2 = s1 + ss, *s3 = s2 + ss;
        const __m128 a = _mm_setr_ps(l0[s[0]], l0[s1[0]], l0[s2[0]], l0[s3[0]]);
        const __m128 b = _mm_setr_ps(l1[s[1]], l1[s1[1]], l1[s2[1]], l1[s3[1]]);
        const __m128 c = _mm_setr_ps(l2[s[2]], l2[s1[2]], l2[s2[2]], l2[s3[2]]);
        // Rows are output channels and columns are pixels, so the store loop reads it transposed.
        alignas(16) std::int32_t q[3][4];
        for (int r = 0; r < 3; ++r)
          _mm_store_si128(
              reinterpret_cast<__m128i*>(q[r]),
              quantize4(out_table4(matrix_row4(m + r * 3, o[r], a, b, c), tab[r]), 255.0f));
        for (int j = 0; j < 4; ++j, s += ss, d += ds) {
          // quantize4 has already limited the lanes to 0..255, so the narrowing loses nothing.
          d[0] = static_cast<std::uint8_t>(q[0][j]);
          d[1] = static_cast<std::uint8_t>(q[1][j]);
          d[2] = static_cast<std::uint8_t>(q[2][j]);
          copy_extra_samples(s + 3, d + 3, e);
        }
      }
#endif
      for (; p < n; ++p, s += ss, d += ds) {
        const float a = l0[s[0]], b = l1[s[1]], c = l2[s[2]];
        for (int r = 0; r < 3; ++r) {
          float v = o[r] + a * m[r * 3];
          v += b * m[r * 3 + 1];
          v += c * m[r * 3 + 2];
          // Both tests are false for NaN, which therefore stays NaN until to_u8 turns it into 0.
          if (v < 0.0f) v = 0.0f;
          if (v > 1.0f) v = 1.0f;
          const float x = std::sqrt(std::sqrt(v)) * 4095.0f;
          // NaN fails the comparison and takes cell 0, so it is never cast to an integer. The cap
          // at 4094 leaves entry i + 1 readable when v is 1.
          const std::size_t i =
              x >= 0.0f ? std::min(static_cast<std::size_t>(x), std::size_t{4094}) : 0;
          const float* tr = tab[r];
          d[r] = to_u8(tr[i] + (x - static_cast<float>(i)) * (tr[i + 1] - tr[i]));
        }
        copy_extra_samples(s + 3, d + 3, e);
      }
      return;
    }
    for (std::size_t p = 0; p < n; ++p, s += ss, d += ds) {
      // Without input tables the bytes are just scaled to 0..1; otherwise each channel is looked
      // up in its own table.
      if (sh->lut8.empty()) {
        for (std::size_t c = 0; c < in_n; ++c) in[c] = static_cast<float>(s[c]) / 255.0f;
      } else {
        for (std::size_t c = 0; c < in_n; ++c) in[c] = sh->lut8[c][s[c]];
      }
      // The buffers form a chain: in holds the linearised inputs, ev the matrix result, fin the
      // finished output that write reads.
      apply_matrix(sh->matrix, in, ev, in_n);
      t.finish(ev, fin);
      write(d, s);
    }
    return;
  }
  const auto* table = std::get_if<clut::Clut>(&t.core);
  if (table && in_n == 3) {
    // One entry per input and byte value, holding the offset of the cell along that axis and the
    // fraction inside it. The three bases add up to the offset of the cell's base corner, so no
    // cell search is needed per pixel.
    const auto& ix = t.clut_index8;
    const std::array<std::size_t, 3> strides{table->strides[0], table->strides[1],
                                             table->strides[2]};
    std::array<float, 15> out{};
    const float* data = table->data.data();
    const auto& x0 = ix[0];
    const auto& x1 = ix[1];
    const auto& x2 = ix[2];
    std::size_t p = 0;
#if defined(__SSE2__)
    // Four outputs (CMYK) straight to bytes: the corners' four samples are adjacent.
    if (out_n == 4 && !t.output_tables) {
      // This loop goes straight from interpolation to bytes without calling finish, which is why
      // it is taken only when there are no output tables.
      const TetraCases cases(strides[0], strides[1], strides[2]);
      for (; p < n; ++p, s += ss, d += ds) {
        const Index8 a = x0[s[0]], b = x1[s[1]], c = x2[s[2]];
        const __m128i q = quantize4(
            tetra4_out4(data + (a.base + b.base + c.base), cases, a.frac, b.frac, c.frac), 255.0f);
        // Two saturating packs narrow the lanes from 32 to 16 to 8 bits. Values up to 255 pass
        // both unchanged, and passing the same operand twice only fills the upper half, which is
        // not used.
        const __m128i w = _mm_packs_epi32(q, q);
        const std::uint32_t bytes =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
        // The low byte of the word is output 0 and is stored first on x86. memcpy places no
        // alignment demand on d.
        std::memcpy(d, &bytes, 4);
        copy_extra_samples(s + 3, d + 4, e);
      }
      return;
    }
#endif
    for (; p < n; ++p, s += ss, d += ds) {
      const Index8 a = x0[s[0]], b = x1[s[1]], c = x2[s[2]];
      const std::uint32_t base = a.base + b.base + c.base;
      // Three and four outputs use the kernel with a fixed count; other counts go through the
      // table's own routine and an intermediate array.
      if (out_n == 4)
        tetra_cell<4>(data + base, strides[0], strides[1], strides[2], a.frac, b.frac, c.frac, ev.data());
      else if (out_n == 3)
        tetra_cell<3>(data + base, strides[0], strides[1], strides[2], a.frac, b.frac, c.frac, ev.data());
      else {
        table->tetra_pub(base, strides, {a.frac, b.frac, c.frac}, out);
        std::copy_n(out.begin(), out_n, ev.begin());
      }
      t.finish(ev, fin);
      write(d, s);
    }
    return;
  }
  if (table && in_n == 4) {
    const auto& ix = t.clut_index8;
    // Inputs 1 to 3 are interpolated tetrahedrally inside a slice of the table, and input 0 blends
    // linearly between two neighbouring slices, first samples apart.
    const std::array<std::size_t, 3> strides{table->strides[1], table->strides[2],
                                             table->strides[3]};
    const std::size_t first = table->strides[0];
    std::array<float, 15> a{}, b{};
    for (std::size_t p = 0; p < n; ++p, s += ss, d += ds) {
      const Index8 i0 = ix[0][s[0]], i1 = ix[1][s[1]], i2 = ix[2][s[2]], i3 = ix[3][s[3]];
      const std::uint32_t base = i0.base + i1.base + i2.base + i3.base;
      const std::array<float, 3> f{i1.frac, i2.frac, i3.frac};
      table->tetra_pub(base, strides, f, a);
      // With a zero fraction the second slice would have no weight, so its lookup is skipped.
      // Otherwise the slices are mixed: values 0.4 and 0.8 with fraction 0.25 give 0.5.
      if (i0.frac > 0.0f) {
        table->tetra_pub(base + first, strides, f, b);
        for (std::size_t k = 0; k < out_n; ++k) a[k] = a[k] + i0.frac * (b[k] - a[k]);
      }
      std::copy_n(a.begin(), out_n, ev.begin());
      t.finish(ev, fin);
      write(d, s);
    }
    return;
  }
  // Takes whatever the loops above did not: other cores, and tables with neither three nor four
  // inputs.
  for (std::size_t p = 0; p < n; ++p, s += ss, d += ds) {
    for (std::size_t c = 0; c < in_n; ++c) in[c] = static_cast<float>(s[c]) / 255.0f;
    t.eval_fast(in, fin);
    write(d, s);
  }
}

// The cell of a 16-bit sample along one input of a table: as clut::Clut::eval locates it
// (the sample is within 0..1 already).
struct Cell16 {
  std::size_t offset;
  float frac;
};
// Needs g >= 2, since g - 2 is unsigned and would wrap. With g = 17, v = 65535 gives t = 16, cell
// 15 and fraction 1, so the top sample lands on the last grid point without reading past it.
inline Cell16 cell16(std::uint16_t v, std::size_t g, std::size_t stride) {
  const float x = static_cast<float>(v) / 65535.0f;
  const float t = x * static_cast<float>(g - 1);
  const std::size_t i = std::min(static_cast<std::size_t>(t), g - 2);
  return {i * stride, t - static_cast<float>(i)};
}

// Has the same shape as run_u8, but 16-bit samples locate their cells by arithmetic instead of
// byte tables. Cases without an inlined loop end in eval_fast.
void run_u16(const Transform& t, std::span<const std::uint16_t> src, std::size_t ss,
             std::span<std::uint16_t> dst, std::size_t ds, std::size_t e) {
  const std::size_t n = std::min(src.size() / ss, dst.size() / ds);
  Work in{}, fin{};
  const std::uint16_t* s = src.data();
  std::uint16_t* d = dst.data();
  // 3-input tables with 3 or 4 outputs, the cell search inlined (the same arithmetic as
  // Transform::eval_fast through clut::Clut::eval).
  const auto* table = std::get_if<clut::Clut>(&t.core);
  // The grid checks guard cell16 and the vector code below, which both subtract 2 from each size.
  // Smaller grids go to the general loop.
  if (table && t.inputs == 3 && (t.outputs == 3 || t.outputs == 4) && table->grid[0] >= 2 &&
      table->grid[1] >= 2 && table->grid[2] >= 2) {
    const float* data = table->data.data();
    const std::size_t g0 = table->grid[0], g1 = table->grid[1], g2 = table->grid[2];
    const std::size_t s0 = table->strides[0], s1 = table->strides[1], s2 = table->strides[2];
    Work ev{};
#if defined(__SSE2__)
    if (t.outputs == 4 && !t.output_tables) {
      // As for bytes, four outputs without output tables skip finish, and quantize4 does the
      // clamping.
      const TetraCases cases(s0, s1, s2);
      // cell16 for the three inputs in three lanes.
      const __m128 span = _mm_setr_ps(static_cast<float>(g0 - 1), static_cast<float>(g1 - 1),
                                      static_cast<float>(g2 - 1), 0.0f);
      // The start of the last cell on each axis. The fourth lane is unused and stays 0.
      const __m128 top = _mm_setr_ps(static_cast<float>(g0 - 2), static_cast<float>(g1 - 2),
                                     static_cast<float>(g2 - 2), 0.0f);
      for (std::size_t p = 0; p < n; ++p, s += ss, d += ds) {
        const __m128 x =
            _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(s[0], s[1], s[2], 0)), _mm_set1_ps(65535.0f));
        const __m128 tt = _mm_mul_ps(x, span);
        // The limit is a whole number, so taking the minimum before truncation gives the same cell
        // as cell16, which does it afterwards.
        const __m128i i = _mm_cvttps_epi32(_mm_min_ps(tt, top));
        alignas(16) float f[4];
        alignas(16) std::int32_t k[4];
        // Uses the unlimited tt, so the highest sample gets fraction 1 in the last cell.
        _mm_store_ps(f, _mm_sub_ps(tt, _mm_cvtepi32_ps(i)));
        _mm_store_si128(reinterpret_cast<__m128i*>(k), i);
        const std::size_t at = static_cast<std::size_t>(k[0]) * s0 +
                               static_cast<std::size_t>(k[1]) * s1 +
                               static_cast<std::size_t>(k[2]) * s2;
        alignas(16) std::int32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q),
                        quantize4(tetra4_out4(data + at, cases, f[0], f[1], f[2]), 65535.0f));
        // Narrowed one by one because the signed 32 to 16 bit pack of SSE2 would saturate values
        // above 32767.
        for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint16_t>(q[k]);
        copy_extra_samples(s + 3, d + 4, e);
      }
      return;
    }
#endif
    for (std::size_t p = 0; p < n; ++p, s += ss, d += ds) {
      const Cell16 a = cell16(s[0], g0, s0), b = cell16(s[1], g1, s1), c = cell16(s[2], g2, s2);
      const float* base = data + a.offset + b.offset + c.offset;
      if (t.outputs == 4)
        tetra_cell<4>(base, s0, s1, s2, a.frac, b.frac, c.frac, ev.data());
      else
        tetra_cell<3>(base, s0, s1, s2, a.frac, b.frac, c.frac, ev.data());
      t.finish(ev, fin);
      for (std::size_t k = 0; k < t.outputs; ++k) d[k] = to_u16(fin[k]);
      copy_extra_samples(s + 3, d + t.outputs, e);
    }
    return;
  }
  // RGB to RGB shapers with a 3 x 3 matrix, unrolled (the arithmetic of eval_fast).
  const auto* sh = std::get_if<Shaper>(&t.core);
  if (sh && t.inputs == 3 && t.outputs == 3 && sh->curves.size() == 3 && sh->matrix &&
      sh->matrix->rows == 3 && sh->matrix->cols == 3) {
    const float* m = sh->matrix->coeffs.data();
    const float* o = sh->matrix->offset.data();
    const std::size_t last = sh->curves[0].size() - 1;
    // The vector loop uses one scale and one cell limit for all three curves, so their lengths
    // must agree. Curves of different lengths go to the general loop at the end.
    const bool same_size = sh->curves[1].size() == last + 1 && sh->curves[2].size() == last + 1;
    if (same_size && last >= 1) {
      const float scale = static_cast<float>(last);
      Work ev{};
      std::size_t p = 0;
#if defined(__SSE2__)
      // Four pixels at a time, then the rest one by one.
      const float* ot[3] = {nullptr, nullptr, nullptr};  // null: no output tables
      if (t.output_tables && t.output_tables->size() == 3)
        for (int c = 0; c < 3; ++c) ot[c] = (*t.output_tables)[c].data();
      // Runs with no output tables or with exactly three. Any other number leaves ot null and
      // sends all pixels to the scalar loop, where finish handles them.
      if (!t.output_tables || ot[0]) {
        // The highest cell that still has an upper neighbour. With 1024 entries last is 1023, and
        // sample 65535 gives x = 1023, cell 1022 and fraction 1: the last entry exactly.
        const __m128 top = _mm_set1_ps(static_cast<float>(last - 1));
        for (; p + 4 <= n; p += 4) {
          const std::uint16_t *p1 = s + ss, *p2 = p1 + ss, *p3 = p2 + ss;
          __m128 lin[3];
          for (int c = 0; c < 3; ++c) {
            const float* tab = sh->curves[c].data();
            const __m128i raw = _mm_setr_epi32(s[c], p1[c], p2[c], p3[c]);
            const __m128 x = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(raw), _mm_set1_ps(65535.0f)),
                                        _mm_set1_ps(scale));
            // x is within 0..last: floor is truncation; the cell is at most last - 1.
            const __m128i i = _mm_cvttps_epi32(_mm_min_ps(x, top));
            alignas(16) std::int32_t k[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(k), i);
            __m128 lo, hi;
            pair_loads4(tab, k, lo, hi);
            lin[c] =
                _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(i)), _mm_sub_ps(hi, lo)));
          }
          alignas(16) std::int32_t q[3][4];
          for (int r = 0; r < 3; ++r) {
            __m128 v = matrix_row4(m + r * 3, o[r], lin[0], lin[1], lin[2]);
            // One test covers all rows, since the three pointers are set together or not at all.
            // Without tables quantize4 clamps the raw matrix result.
            if (ot[0]) v = out_table4(v, ot[r]);
            _mm_store_si128(reinterpret_cast<__m128i*>(q[r]), quantize4(v, 65535.0f));
          }
          // Four pixels have been read and computed by now, so both pointers advance here, one
          // pixel per turn.
          for (int j = 0; j < 4; ++j, s += ss, d += ds) {
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint16_t>(q[c][j]);
            copy_extra_samples(s + 3, d + 3, e);
          }
        }
      }
#endif
      for (; p < n; ++p, s += ss, d += ds) {
        float lin[3];
        for (int c = 0; c < 3; ++c) {
          const float* tab = sh->curves[c].data();
          const float x = (static_cast<float>(s[c]) / 65535.0f) * scale;
          const float fl = std::floor(x);
          std::size_t i = 0;
          // The limit is compared as a float before the cast. A curve of two entries has last - 1
          // = 0, so even x = 1 uses cell 0, with fraction 1.
          if (fl > 0.0f) i = fl >= static_cast<float>(last - 1) ? last - 1 : static_cast<std::size_t>(fl);
          lin[c] = tab[i] + (x - static_cast<float>(i)) * (tab[i + 1] - tab[i]);
        }
        for (int r = 0; r < 3; ++r) {
          float v = o[r] + lin[0] * m[r * 3];
          v += lin[1] * m[r * 3 + 1];
          v += lin[2] * m[r * 3 + 2];
          ev[r] = v;
        }
        t.finish(ev, fin);
        for (int c = 0; c < 3; ++c) d[c] = to_u16(fin[c]);
        copy_extra_samples(s + 3, d + 3, e);
      }
      return;
    }
  }
  // Reached by other cores, other channel counts, and shapers or tables that failed the conditions
  // above.
  for (std::size_t p = 0; p < n; ++p, s += ss, d += ds) {
    for (std::size_t c = 0; c < t.inputs; ++c) in[c] = static_cast<float>(s[c]) / 65535.0f;
    t.eval_fast(in, fin);
    for (std::size_t c = 0; c < t.outputs; ++c) d[c] = to_u16(fin[c]);
    copy_extra_samples(s + t.inputs, d + t.outputs, e);
  }
}

// Float samples are passed on without scaling or quantising. The choice between the full pipeline
// and eval_fast is the same for all pixels of the call, and matches the one in apply.
void run_f32(const Transform& t, std::span<const float> src, std::size_t ss,
             std::span<float> dst, std::size_t ds, std::size_t e) {
  const std::size_t n = std::min(src.size() / ss, dst.size() / ds);
  const bool exact =
      std::holds_alternative<PipelineCore>(t.core) || t.options.full_precision;
  for (std::size_t p = 0; p < n; ++p) {
    // Each span covers a full stride, so the evaluator sees any extra samples behind the colour
    // channels and must go by the transform's own channel counts.
    std::span<const float> sp = src.subspan(p * ss, ss);
    std::span<float> dp = dst.subspan(p * ds, ds);
    if (exact)
      t.pipeline.eval(sp, dp);
    else
      t.eval_fast(sp, dp);
    copy_extra_samples(sp.data() + t.inputs, dp.data() + t.outputs, e);
  }
}

// Has to run before any stride is used: the callers subtract the channel counts from unsigned
// strides, which would wrap, and the pixel counts divide by the strides.
void check_strides(const Transform& t, std::size_t ss, std::size_t ds) {
  BREVANTO_ASSERT(ss >= t.inputs && ds >= t.outputs && ss > 0 && ds > 0,
                  "pixel stride smaller than the channel count");
}

// Cuts both buffers into chunks of kChunk pixels and runs `run` on every pair, on the pool
// from kSerialLimit pixels on.
template <class S, class D, class Run>
void par_rows(const Transform& t, std::span<const S> src, std::size_t ss, std::span<D> dst,
              std::size_t ds, bool copy_extra, Run run) {
  check_strides(t, ss, ds);
  // Only as many extras are copied as both sides have room for. Three inputs at stride 4 and four
  // outputs at stride 5 give min(1, 1) = 1; a source with no spare samples gives 0 and leaves the
  // destination's extras alone.
  const std::size_t e = copy_extra ? std::min(ds - t.outputs, ss - t.inputs) : 0;
  const std::size_t n = std::min(src.size() / ss, dst.size() / ds);
  // Cutting both buffers to n whole pixels makes the chunk subspans below line up pixel for pixel.
  src = src.first(n * ss);
  dst = dst.first(n * ds);
  if (n < kSerialLimit) {
    run(t, src, ss, dst, ds, e);
    return;
  }
  // Rounded up so that the remainder gets its own chunk: 20000 pixels make 3 chunks, of 8192, 8192
  // and 3616.
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  // Chunks can run at the same time because they write separate pixels and each run keeps its
  // scratch buffers on its own stack.
  parallel::for_ranges(chunks, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t p0 = k * kChunk, p1 = std::min(n, p0 + kChunk);
      run(t, src.subspan(p0 * ss, (p1 - p0) * ss), ss, dst.subspan(p0 * ds, (p1 - p0) * ds), ds,
          e);
    }
  });
}

template <class T, class Run>
void run_bytes(const Transform& t, std::span<const std::uint8_t> src, std::size_t ss,
               std::span<std::uint8_t> dst, std::size_t ds, std::size_t e, Run run) {
  // A buffer shorter than one sample holds no pixel (and may have no storage to copy from).
  if (src.size() < sizeof(T) || dst.size() < sizeof(T)) return;
  // Typed copies give the samples proper alignment, which a byte buffer need not have. Trailing
  // bytes short of a sample are dropped: 7 bytes hold three 16-bit samples.
  std::vector<T> s(src.size() / sizeof(T)), d(dst.size() / sizeof(T));
  std::memcpy(s.data(), src.data(), s.size() * sizeof(T));
  // The old destination is loaded first because the whole vector is written back: samples that run
  // does not touch, such as uncopied extras, must return unchanged.
  std::memcpy(d.data(), dst.data(), d.size() * sizeof(T));
  run(t, std::span<const T>(s), ss, std::span<T>(d), ds, e);
  std::memcpy(dst.data(), d.data(), d.size() * sizeof(T));
}

}  // namespace

void Transform::convert_u8(std::span<const std::uint8_t> source, std::size_t source_stride,
                           std::span<std::uint8_t> destination, std::size_t destination_stride,
                           bool copy_extra) const {
  par_rows(*this, source, source_stride, destination, destination_stride, copy_extra, run_u8);
}

void Transform::convert_u16(std::span<const std::uint16_t> source, std::size_t source_stride,
                            std::span<std::uint16_t> destination,
                            std::size_t destination_stride, bool copy_extra) const {
  par_rows(*this, source, source_stride, destination, destination_stride, copy_extra, run_u16);
}

void Transform::convert_f32(std::span<const float> source, std::size_t source_stride,
                            std::span<float> destination, std::size_t destination_stride,
                            bool copy_extra) const {
  par_rows(*this, source, source_stride, destination, destination_stride, copy_extra, run_f32);
}

// Strides count samples of the given type, not bytes: type 0 is 8-bit, 1 is 16-bit, and any other
// value is treated as float.
void Transform::convert_bytes_many(std::uint32_t sample_type, std::vector<ByteJob> jobs,
                                   std::size_t source_stride, std::size_t destination_stride,
                                   bool copy_extra) const {
  check_strides(*this, source_stride, destination_stride);
  const std::size_t e =
      copy_extra ? std::min(destination_stride - outputs, source_stride - inputs) : 0;
  // The jobs are the unit of parallel work, and each runs serially however large it is. Their
  // destinations must not overlap, since jobs may run at the same time.
  parallel::for_each_index(jobs.size(), 1, [&](std::size_t j) {
    auto [src, dst] = jobs[j];
    if (sample_type == 0)
      run_u8(*this, src, source_stride, dst, destination_stride, e);
    else if (sample_type == 1)
      run_bytes<std::uint16_t>(*this, src, source_stride, dst, destination_stride, e, run_u16);
    else
      run_bytes<float>(*this, src, source_stride, dst, destination_stride, e, run_f32);
  });
}

// Works in place: each pixel is evaluated into a separate buffer and then copied over its own
// inputs, so the stride must hold the larger channel count. Samples from index outputs on are not
// overwritten by that copy.
void Transform::apply(std::span<float> pixels, std::size_t stride) const {
  BREVANTO_ASSERT(stride >= std::max(inputs, outputs) && stride > 0, "stride too small");
  const bool exact = std::holds_alternative<PipelineCore>(core) || options.full_precision;
  const std::size_t n = pixels.size() / stride;
  auto loop = [&](std::size_t p0, std::size_t p1) {
    // Declared inside the lambda so that each call, and with it each worker thread, has its own
    // buffer.
    Work out{};
    for (std::size_t p = p0; p < p1; ++p) {
      std::span<float> px = pixels.subspan(p * stride, stride);
      if (exact)
        pipeline.eval(px, std::span<float>(out.data(), outputs));
      else
        eval_fast(px, out);
      std::copy_n(out.begin(), outputs, px.begin());
    }
  };
  if (n < kSerialLimit) {
    loop(0, n);
    return;
  }
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  parallel::for_ranges(chunks, 1, [&](std::size_t begin, std::size_t end) {
    // The minimum cuts the last chunk short at n when the pixel count is not a multiple of kChunk.
    for (std::size_t k = begin; k < end; ++k) loop(k * kChunk, std::min(n, (k + 1) * kChunk));
  });
}

}  // namespace brevanto::transform
