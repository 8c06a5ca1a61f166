/*
 * Turns a one-channel sensor mosaic into interleaved RGB clamped to 0..1. The samples sit in a
 * Padded buffer with six extra on every side, so a caller creates it, fills the rows and then the
 * borders before the 2 x 2 methods may read past the image edge. run picks the method and hands it
 * a Bands callback, which splits the height over the pool and decides whether rows land in one
 * result or in a band buffer for a sink. AHD has a per-pixel and a tiled route that must agree to
 * the bit. Larger colour patterns go through demosaic_cfa, which tests bounds itself instead of
 * reading the margin.
 */
#include "raw/demosaic.hpp"

#include <algorithm>
#include <cmath>

#include "raw/lanes.hpp"
#include "raw/par.hpp"
#include "raw/vector_route.hpp"

namespace brevanto::raw::demosaic {

namespace {

// Aims at about 65536 pixels a job, between 1 and 256 rows: width 6000 gives 10 rows, width 100
// would give 655 and is held to 256. Widths above 65536 are answered first because the division
// would give 0 rows.
std::size_t job_rows(std::size_t width) { return width > 65536 ? 1 : std::min<std::size_t>(65536 / std::max<std::size_t>(width, 1), 256); }

// The 2 x 2 methods index the buffer without further tests, so an empty image or a buffer shorter
// than its padded rows has to be turned away here. They also count on the stride being width + 12,
// as create sets it.
bool usable(const Padded& p) {
  return p.width != 0 && p.height != 0 && p.data.size() >= p.stride * (p.height + 12);
}

// Rounds the number of jobs up and cuts the last one short: height 70 at 32 rows a job gives [0,
// 32), [32, 64) and [64, 70). Height 0 gives no job. Bodies may run at the same time, so each may
// write only to its own rows or to storage of its own.
void rows_on_pool(std::size_t height, std::size_t per_job, parallel::FunctionRef<void(std::size_t, std::size_t)> body) {
  per_job = std::max<std::size_t>(per_job, 1);
  const std::size_t jobs = (height + per_job - 1) / per_job;
  parallel::for_each_index(jobs, 1, [&](std::size_t j) {
    body(j * per_job, std::min(height, (j + 1) * per_job));
  });
}

// A band's body: rows [y0, y1) of the result written from `out` on, interleaved RGB, the
// image's width a row.
using BandBody = parallel::FunctionRef<void(std::size_t, std::size_t, float*)>;
// Runs a band body over the whole height, `rows` rows a band, on the pool.
using Bands = parallel::FunctionRef<void(std::size_t, BandBody)>;

// One kernel entry: an offset in floats from the centre sample, already multiplied out with the
// stride, and its weight. A tap therefore fits only buffers of the stride it was made for.
struct Tap {
  std::ptrdiff_t off;
  float w;
};

// Averages the nearest samples of each missing colour, reading one sample into the margin. ph
// holds the colours of the 2 x 2 cell row by row, 0 red, 1 green, 2 blue, with larger values taken
// as 2, and is looked up by the parity of the image row and column.
void bilinear(const Padded& p, const std::array<std::uint8_t, 4>& ph, Bands bands) {
  const std::ptrdiff_t s = std::ptrdiff_t(p.stride);
  bands(job_rows(p.width), [&](std::size_t y0, std::size_t y1, float* out) {
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = 0; x < p.width; ++x) {
        // The 6s step over the top and left margins; out, by contrast, starts at row y0 of the
        // band and has no margin.
        const float* c = p.data.data() + (y + 6) * p.stride + x + 6;
        const std::uint8_t col = std::min<std::uint8_t>(ph[2 * (y % 2) + (x % 2)], 2);
        float* o = out + 3 * ((y - y0) * p.width + x);
        if (col == 1) {
          // A green site has one colour to its left and right and the other above and below, and 2
          // - lr turns either into the other. With cell 0, 1, 1, 2 the green at (1, 0) has red
          // beside it (lr = 0) and blue above and below it.
          const std::uint8_t lr = std::min<std::uint8_t>(ph[2 * (y % 2) + ((x + 1) % 2)], 2);
          o[1] = c[0];
          o[lr] = (c[-1] + c[1]) / 2;
          o[2 - lr] = (c[-s] + c[s]) / 2;
        } else {
          o[col] = c[0];
          o[1] = (c[-1] + c[1] + c[-s] + c[s]) / 4;
          o[2 - col] = (c[-s - 1] + c[-s + 1] + c[s - 1] + c[s + 1]) / 4;
        }
      }
  });
}

// Linear 5 x 5 interpolation that corrects the neighbours' average with the curvature of the
// colour measured at the site. The kernels depend only on the position in the 2 x 2 cell and the
// output channel, so twelve are built once and then only read by the pool jobs.
void mhc(const Padded& p, const std::array<std::uint8_t, 4>& ph, Bands bands) {
  const std::ptrdiff_t s = std::ptrdiff_t(p.stride);
  // kernels[phase][channel]
  std::vector<Tap> k[4][3];
  const auto T = [&](int dx, int dy, float w) { return Tap{dx + s * dy, w}; };
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t own = std::min<std::uint8_t>(ph[i], 2);
    const int px = i % 2, py = i / 2;
    const std::uint8_t lr = std::min<std::uint8_t>(ph[2 * py + (1 - px)], 2);
    for (int c = 0; c < 3; ++c) {
      std::vector<Tap> t;
      // The weights below are written in eighths and each interpolating set adds up to 8, so a
      // flat area keeps its value. For green that is 4 + 4 * 2 - 4 * 1 = 8. The site's own colour
      // is copied with weight 1 instead.
      float f = 1.0f / 8;
      if (c == own) {
        t = {T(0, 0, 1)};
        f = 1;
      } else if (c == 1) {
        t = {T(0, 0, 4), T(1, 0, 2), T(-1, 0, 2), T(0, 1, 2), T(0, -1, 2), T(2, 0, -1), T(-2, 0, -1), T(0, 2, -1), T(0, -2, -1)};
      } else if (own == 1) {
        // At a green site the weight of 4 goes to the two neighbours that measured the wanted
        // colour: left and right when it is the row's other colour, above and below otherwise. The
        // second set is the first with x and y exchanged.
        if (c == lr)
          t = {T(0, 0, 5), T(1, 0, 4), T(-1, 0, 4), T(1, 1, -1), T(-1, 1, -1), T(1, -1, -1), T(-1, -1, -1),
               T(2, 0, -1), T(-2, 0, -1), T(0, 2, 0.5f), T(0, -2, 0.5f)};
        else
          t = {T(0, 0, 5), T(0, 1, 4), T(0, -1, 4), T(1, 1, -1), T(-1, 1, -1), T(1, -1, -1), T(-1, -1, -1),
               T(0, 2, -1), T(0, -2, -1), T(2, 0, 0.5f), T(-2, 0, 0.5f)};
      } else {
        // Red at a blue site, or blue at a red one, is measured only on the four diagonals, so
        // these carry the positive neighbour weights.
        t = {T(0, 0, 6), T(1, 1, 2), T(-1, 1, 2), T(1, -1, 2), T(-1, -1, 2), T(2, 0, -1.5f), T(-2, 0, -1.5f),
             T(0, 2, -1.5f), T(0, -2, -1.5f)};
      }
      for (Tap& tp : t) tp.w *= f;
      k[i][c] = std::move(t);
    }
  }
  bands(job_rows(p.width), [&](std::size_t y0, std::size_t y1, float* out) {
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = 0; x < p.width; ++x) {
        const float* c = p.data.data() + (y + 6) * p.stride + x + 6;
        const int i = int(2 * (y % 2) + (x % 2));
        float* o = out + 3 * ((y - y0) * p.width + x);
        for (int ch = 0; ch < 3; ++ch) {
          float v = 0;
          for (const Tap& tp : k[i][ch]) v += tp.w * c[tp.off];
          // The negative weights can push a sum below 0 or above 1 next to a sharp edge, even when
          // all samples lie within 0..1.
          o[ch] = std::clamp(v, 0.0f, 1.0f);
        }
      }
  });
}

// Interpolates the table linearly where it reaches and computes the formula elsewhere, with
// negative t taken as 0. For t = 0.5, q is 4096 and the result is exactly T[4096]. NaN fails the
// range test and comes out of the formula as NaN. The table has 16386 entries so that i + 1 is in
// range even at the cap of 16384.
float lab_f(const float* T, float t) {
  if (t >= 0 && t < 2) {
    const float q = t * 8192;
    const std::size_t i = std::min<std::size_t>(std::size_t(std::floor(q)), 16384);
    return T[i] + (T[i + 1] - T[i]) * (q - float(i));
  }
  const float u = std::max(t, 0.0f);
  return u > 0.008856f ? std::cbrt(u) : 7.787f * u + 0.13793103f;
}

// The camera-to-XYZ matrix divided by the D50 white, row by row, and the table of the Lab
// function f(t) at t = k / 8192 for k in 0..16385 that lab_f interpolates.
struct LabTables {
  float M[9];
  std::vector<float> T;

  // With the white divided out, a camera colour that maps to the white point gives 1 in all three
  // rows, hence lightness 116 - 16 = 100 and both colour terms 0. The division is done in double
  // and rounded to float once.
  explicit LabTables(const color::Mat3& m) : T(16386) {
    const double white[3] = {0.9642, 1.0, 0.8249};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) M[3 * r + c] = float(m[3 * r + c] / white[r]);
    for (std::size_t k = 0; k < T.size(); ++k) {
      const float t = float(k) / 8192;
      T[k] = t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f;
    }
  }
};

// AHD one pixel at a time over bands of 32 rows the whole width: the route every processor
// takes, and the one the tiled route below must equal to the bit.
void ahd_by_pixel(const Padded& p, const std::array<std::uint8_t, 4>& ph, const color::Mat3& m, Bands bands) {
  const LabTables tables(m);
  const float* M = tables.M;
  const float* T = tables.T.data();
  const std::size_t S = p.stride;
  // The remainder of a negative number is negative in C++, so 2 is added before the second
  // remainder: column 5 is image column -1, whose remainder -1 becomes 1, the parity of an odd
  // column.
  const auto color_at = [&](std::ptrdiff_t x, std::ptrdiff_t y) {  // padded coordinates
    const std::ptrdiff_t ix = x - 6, iy = y - 6;
    return std::min<std::uint8_t>(ph[2 * std::size_t(((iy % 2) + 2) % 2) + std::size_t(((ix % 2) + 2) % 2)], 2);
  };
  bands(32, [&](std::size_t y0, std::size_t y1, float* out) {
    // The three extra rows on each side are used up one step at a time: the homogeneity sum looks
    // one row out, the Lab differences one more, and the red and blue interpolation a third. Each
    // loop below thus covers one row less at both ends than the one before it.
    const std::size_t R = y1 - y0, WR = R + 6;
    // Index 0 holds the candidate whose green was interpolated horizontally, index 1 the vertical
    // one. Both are carried through to the end, where each pixel picks between them.
    std::vector<float> g[2], rgb[2], lab[2];
    std::vector<std::uint8_t> hom[2];
    for (int d = 0; d < 2; ++d) {
      g[d].assign(WR * S, 0);
      rgb[d].assign(WR * S * 3, 0);
      lab[d].assign(WR * S * 3, 0);
      hom[d].assign(WR * S, 0);
    }
    // Working row k is image row y0 - 3 + k, padded row y0 + 3 + k.
    const auto P = [&](std::size_t k, std::ptrdiff_t col) -> float {
      // A caller's k - 2 wraps round for k = 0, and the cast back to a signed type turns it into
      // -2 again, so the row still comes out as y0 + 1.
      const std::ptrdiff_t pr = std::ptrdiff_t(y0) + 3 + std::ptrdiff_t(k);
      if (pr < 0 || pr >= std::ptrdiff_t(p.height + 12)) return 0.0f;
      return p.data[std::size_t(pr) * S + std::size_t(col)];
    };
    for (std::size_t k = 0; k < WR; ++k) {
      const std::ptrdiff_t pr = std::ptrdiff_t(y0) + 3 + std::ptrdiff_t(k);
      if (pr < 2 || pr + 2 >= std::ptrdiff_t(p.height + 12)) continue;
      for (std::size_t c = 2; c + 3 <= S - 0 && c <= S - 3; ++c) {
        const float C = P(k, std::ptrdiff_t(c));
        if (color_at(std::ptrdiff_t(c), pr) == 1) {
          // Green was measured here, so both candidates agree and no direction has to be chosen
          // for it.
          g[0][k * S + c] = g[1][k * S + c] = C;
          continue;
        }
        const float L = P(k, std::ptrdiff_t(c) - 1), Rr = P(k, std::ptrdiff_t(c) + 1), L2 = P(k, std::ptrdiff_t(c) - 2),
                    R2 = P(k, std::ptrdiff_t(c) + 2);
        // The mean of the two greens plus a quarter of the second difference of the site's own
        // colour, held between the two greens to prevent overshoot. With greens 0.4 and 0.6, C =
        // 0.5 and both outer samples 0.2, h is 0.5 + 0.6 * 0.25 = 0.65 and is cut to 0.6.
        float h = (L + Rr) * 0.5f + (2 * C - L2 - R2) * 0.25f;
        g[0][k * S + c] = std::clamp(h, std::min(L, Rr), std::max(L, Rr));
        const float U = P(k - 1, std::ptrdiff_t(c)), D = P(k + 1, std::ptrdiff_t(c)), U2 = P(k - 2, std::ptrdiff_t(c)),
                    D2 = P(k + 2, std::ptrdiff_t(c));
        float v = (U + D) * 0.5f + (2 * C - U2 - D2) * 0.25f;
        g[1][k * S + c] = std::clamp(v, std::min(U, D), std::max(U, D));
      }
    }
    for (int d = 0; d < 2; ++d)
      for (std::size_t k = 1; k + 1 < WR; ++k) {
        const std::ptrdiff_t pr = std::ptrdiff_t(y0) + 3 + std::ptrdiff_t(k);
        for (std::size_t c = 3; c + 4 <= S; ++c) {
          const auto G = [&](std::size_t kk, std::size_t cc) { return g[d][kk * S + cc]; };
          // Red and blue are interpolated as differences from green, which usually vary less
          // across an edge than the colours themselves. The green used is that of the same
          // candidate d, so an error of direction shows up in all three channels.
          const auto D = [&](std::size_t kk, std::size_t cc) { return P(kk, std::ptrdiff_t(cc)) - G(kk, cc); };
          const float gv = G(k, c);
          float o[3] = {gv, gv, gv};
          const std::uint8_t col = color_at(std::ptrdiff_t(c), pr);
          if (col != 1) {
            o[col] = P(k, std::ptrdiff_t(c));
            // The order of these additions is part of the result, since float addition is not
            // associative; the tiled route groups its terms the same way.
            o[2 - col] = gv + 0.25f * (D(k - 1, c - 1) + D(k - 1, c + 1) + D(k + 1, c - 1) + D(k + 1, c + 1));
          } else {
            const std::uint8_t lr = color_at(std::ptrdiff_t(c) + 1, pr);
            o[lr] = gv + 0.5f * (D(k, c - 1) + D(k, c + 1));
            o[2 - lr] = gv + 0.5f * (D(k - 1, c) + D(k + 1, c));
          }
          float* dst = rgb[d].data() + 3 * (k * S + c);
          // Clamping comes before the Lab conversion, so homogeneity is judged on the very values
          // that can be written out.
          for (int i = 0; i < 3; ++i) dst[i] = std::clamp(o[i], 0.0f, 1.0f);
          const float X = M[0] * dst[0] + M[1] * dst[1] + M[2] * dst[2];
          const float Y = M[3] * dst[0] + M[4] * dst[1] + M[5] * dst[2];
          const float Z = M[6] * dst[0] + M[7] * dst[1] + M[8] * dst[2];
          const float fx = lab_f(T, X), fy = lab_f(T, Y), fz = lab_f(T, Z);
          float* l = lab[d].data() + 3 * (k * S + c);
          l[0] = 116 * fy - 16, l[1] = 500 * (fx - fy), l[2] = 200 * (fy - fz);
        }
      }
    // The order matters: entries 0 and 1 are the horizontal neighbours and 2 and 3 the vertical
    // ones, and the thresholds below pick them by index.
    const std::ptrdiff_t nb[4] = {-1, 1, -std::ptrdiff_t(S), std::ptrdiff_t(S)};
    for (std::size_t k = 2; k + 2 < WR; ++k)
      for (std::size_t c = 4; c + 5 <= S; ++c) {
        const std::size_t i = k * S + c;
        float dl[2][4], dab[2][4];
        for (int d = 0; d < 2; ++d)
          for (int n = 0; n < 4; ++n) {
            const float* a = lab[d].data() + 3 * i;
            const float* b = lab[d].data() + 3 * std::size_t(std::ptrdiff_t(i) + nb[n]);
            dl[d][n] = std::fabs(a[0] - b[0]);
            // Colour distance stays squared; it is compared only with other squared distances, so
            // no root is needed.
            dab[d][n] = (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
          }
        // Each candidate is measured along its own direction, by its larger neighbour difference,
        // and the smaller of the two becomes the limit for both. If the horizontal candidate
        // differs by 2 and 5 and the vertical by 3 and 4, the limit is min(5, 4) = 4.
        const float el = std::min(std::max(dl[0][0], dl[0][1]), std::max(dl[1][2], dl[1][3]));
        const float eab = std::min(std::max(dab[0][0], dab[0][1]), std::max(dab[1][2], dab[1][3]));
        for (int d = 0; d < 2; ++d) {
          std::uint8_t n = 0;
          for (int q = 0; q < 4; ++q) n += dl[d][q] <= el && dab[d][q] <= eab;
          hom[d][i] = n;
        }
      }
    for (std::size_t y = y0; y < y1; ++y) {
      const std::size_t k = y - y0 + 3;
      for (std::size_t x = 0; x < p.width; ++x) {
        const std::size_t c = x + 6;
        // Each count is 0 to 4, so a sum over the 3 x 3 neighbourhood is 0 to 36. The higher sum
        // wins the pixel and equal sums average the two candidates.
        int sum[2] = {0, 0};
        for (int d = 0; d < 2; ++d)
          for (std::size_t kk = k - 1; kk <= k + 1; ++kk)
            for (std::size_t cc = c - 1; cc <= c + 1; ++cc) sum[d] += hom[d][kk * S + cc];
        float* o = out + 3 * ((y - y0) * p.width + x);
        const float* a = rgb[0].data() + 3 * (k * S + c);
        const float* b = rgb[1].data() + 3 * (k * S + c);
        for (int i = 0; i < 3; ++i) o[i] = sum[0] > sum[1] ? a[i] : sum[1] > sum[0] ? b[i] : (a[i] + b[i]) / 2;
      }
    }
  });
}

// The tiled route: each band of 32 rows is cut into tiles of about 128 columns, and a tile's
// green, RGB, Lab and homogeneity maps (each with the margin the next step reads) are made
// planar in a scratch block that stays in the core's cache, N pixels at a time: eight with
// AVX2, four with SSE2 on processors without it, from the one loop below (raw/lanes.hpp).
// Every value is the portable route's expression, operation for operation, so the result is
// the same to the bit on every route: the lane operations give std::min, std::max and
// std::clamp's bits for every input, signed zeros and NaN included, and no multiply-add is
// fused. Lab values of t outside [0, 2) take the portable route's scalar formula lane by lane.
constexpr std::size_t kTileColumns = 128;

// The tiled route takes the 2 x 2 layouts whose rows alternate green with one other colour,
// a frame at least 16 wide, and a matrix small enough that no Lab value overflows.
bool tiled_ahd_applies(const Padded& p, const std::array<std::uint8_t, 4>& ph, const LabTables& t, VectorRoute route) {
  if (route == VectorRoute::Portable || p.width < 16) return false;
  // Accepts one red and one blue in either order. Cell 0, 1, 1, 2 passes below, while a cell that
  // marks its second green as 3 does not and is left to the per-pixel route.
  const auto rb = [](std::uint8_t a, std::uint8_t b) { return a != 1 && b != 1 && a <= 2 && b <= 2 && a != b; };
  const bool bayer = (ph[0] == 1 && ph[3] == 1 && rb(ph[1], ph[2])) || (ph[1] == 1 && ph[2] == 1 && rb(ph[0], ph[3]));
  if (!bayer) return false;
  for (float v : t.M)
    if (!(std::fabs(v) <= 1e30f)) return false;
  return true;
}

// Sixteen planes cut from one allocation: green, homogeneity, three RGB and three Lab planes for
// each direction. A full band of 32 rows with 128 columns needs 38 * 140 floats a plane, about 332
// KiB in all. The pointers lead into block, so the object is passed by reference; a copy would
// still point into the source's block.
struct TileMaps {
  std::size_t rows = 0, cols = 0;  // local rows k (padded row y0 + 3 + k) and columns j (padded column x0 + j)
  std::vector<float> block;
  float* g[2];
  float* rgb[2][3];
  float* lab[2][3];
  float* hom[2];

  // Sized for the widest tile and reused for each tile of a band. A narrower tile leaves old
  // values in the last columns, which does no harm because every step reads only columns that the
  // step before it has just written for this tile.
  TileMaps(std::size_t band_rows, std::size_t tile_cols) : rows(band_rows + 6), cols(tile_cols + 12) {
    const std::size_t n = rows * cols;
    block.assign(16 * n, 0.0f);
    float* at = block.data();
    for (int d = 0; d < 2; ++d) {
      g[d] = at, at += n;
      hom[d] = at, at += n;
      for (int c = 0; c < 3; ++c) rgb[d][c] = at, at += n;
      for (int c = 0; c < 3; ++c) lab[d][c] = at, at += n;
    }
  }
};

// Runs of N lanes cover a column range [lo, hi) (hi - lo >= N) in steps of N, the last moved
// back to end at hi, so that some lanes are done twice with the same result:
// for (j = lo; j != kDone; j = next_run<N>(j, hi)).
constexpr std::size_t kDone = ~std::size_t(0);
// From 2 to 20 with eight lanes the starts are 2, 10 and 12: a start at 18 would run past the end,
// so it is pulled back to 20 - 8. A range shorter than N would make hi - N fall before its
// beginning.
template <std::size_t N>
std::size_t next_run(std::size_t j, std::size_t hi) {
  return j + N >= hi ? kDone : std::min(j + N, hi - N);
}

// lab_f of each lane.
template <class F>
[[gnu::always_inline]] inline F lab_f_lanes(const float* T, const F& t) {
  constexpr int N = int(sizeof(F) / sizeof(float));
  // Lanes outside the table's range, NaN among them, are replaced by zero for the lookup, because
  // converting them to integers could give an unusable index. Their results are overwritten at the
  // end.
  const lanes::MaskOf<F> inside = (t >= 0.0f) & (t < 2.0f);
  // q lies in [0, 16384) (or is -0) in every lane, so truncation is std::floor.
  const F q = lanes::keep(t, inside) * 8192.0f;
  const auto i = lanes::min_int(lanes::truncated(q), lanes::MaskOf<F>{} + 16384);
  F t0, t1;
  lanes::table_pairs(T, i, t0, t1);
  F f = t0 + (t1 - t0) * (q - lanes::to_float<F>(i));
  // The scalar call is made only for lanes that failed the range test; when all bits are set the
  // loop is skipped.
  if (const int m = lanes::mask_bits(inside); m != (1 << N) - 1)
    for (int l = 0; l < N; ++l)
      if (!(m >> l & 1)) f[l] = lab_f(T, t[l]);
  return f;
}

// Pixel minus green at column j of a padded row and its green row.
template <class F>
[[gnu::always_inline]] inline F diff_lanes(const float* pr, const float* gr, std::size_t j) {
  return lanes::load<F>(pr + j) - lanes::load<F>(gr + j);
}

// One tile of the tiled route, N lanes at a time; always inlined into the entry function of
// each route (ahd_tile_avx2, ahd_tile_sse2), which decides the instructions.
template <int N>
[[gnu::always_inline]] inline void ahd_tile_lanes(const Padded& p, const std::array<std::uint8_t, 4>& ph,
                                                  const LabTables& tables, TileMaps& w, std::size_t y0, std::size_t y1,
                                                  std::size_t x0, std::size_t x1, float* out) {
  using F = typename lanes::Lanes<N>::F;
  using I = typename lanes::Lanes<N>::I;
  using lanes::clamp_of, lanes::load, lanes::max_of, lanes::min_of, lanes::select, lanes::store;
  constexpr std::size_t n = N;
  // L is the row length of the tile's maps and S that of the padded input; offsets to the row
  // above or below must use the one that belongs to the pointer. L follows the widest tile, so it
  // can exceed TW + 12.
  const std::size_t S = p.stride, L = w.cols, R = y1 - y0, TW = x1 - x0, LH = R + 6;
  const float* pd = p.data.data() + x0;  // padded column x0 + j is pd[j] in every padded row
  const auto prow = [&](std::size_t k) { return pd + (y0 + 3 + k) * S; };
  // The lanes whose image column has the given parity, for a run starting at local column j.
  I even, odd;
  // Masks have all bits set (-1) in chosen lanes and none elsewhere, the form select takes and
  // vector comparisons give.
  for (int l = 0; l < N; ++l) even[l] = l % 2 == 0 ? -1 : 0, odd[l] = ~even[l];
  // The parity of the image columns holding green in local row k, and the other colour there.
  const auto green_parity = [&](std::size_t k) {
    // For y0 = 0 and k = 0 the subtraction wraps to a huge odd number, which matches image row -3
    // because the wrap adds an even amount.
    const std::size_t iy = (y0 + 3 + k - 6) % 2;  // y0 + 3 + k >= 3: padded row minus 6 may be negative, parity holds
    return std::size_t(ph[2 * iy] == 1 ? 0 : 1);
  };
  const auto other_colour = [&](std::size_t k) {
    const std::size_t iy = (y0 + 3 + k - 6) % 2;
    return std::size_t(ph[2 * iy] == 1 ? ph[2 * iy + 1] : ph[2 * iy]);
  };
  // Image column x0 + j - 6 has the parity of x0 + j: a run from j whose first lane is green
  // has green in its even lanes.
  const auto first_green = [&](std::size_t k, std::size_t j) { return (x0 + j) % 2 == green_parity(k); };
  const F zero = F{}, one = zero + 1.0f;
  // Green interpolated horizontally (d 0) and vertically (d 1), kept at green sites.
  for (std::size_t k = 0; k < LH; ++k) {
    const float* r0 = prow(k);
    const float *ru = r0 - S, *ru2 = r0 - 2 * S, *rd = r0 + S, *rd2 = r0 + 2 * S;
    // The range leaves two columns at each end of the padded tile for the loads at j - 2 and j +
    // 2. Later steps shrink it by one column a side, down to 6 .. TW + 6 for the pixels written.
    for (std::size_t j = 2; j != kDone; j = next_run<n>(j, TW + 10)) {
      const F C = load<F>(r0 + j);
      // Must be worked out for each run: steps of N keep the parity, but the last run is moved
      // back to end at the limit and may then start on the other one.
      const I gm = first_green(k, j) ? even : odd;
      const F Lf = load<F>(r0 + j - 1), Rt = load<F>(r0 + j + 1), L2 = load<F>(r0 + j - 2), R2 = load<F>(r0 + j + 2);
      // Keep the grouping and order of operations equal to the per-pixel route, here and below; a
      // rearranged sum could round differently and break the bit equality.
      const F h = (Lf + Rt) * 0.5f + (2.0f * C - L2 - R2) * 0.25f;
      const F gh = clamp_of(h, min_of(Lf, Rt), max_of(Lf, Rt));
      const F U = load<F>(ru + j), D = load<F>(rd + j), U2 = load<F>(ru2 + j), D2 = load<F>(rd2 + j);
      const F v = (U + D) * 0.5f + (2.0f * C - U2 - D2) * 0.25f;
      const F gv = clamp_of(v, min_of(U, D), max_of(U, D));
      store(w.g[0] + k * L + j, select(gm, C, gh));
      store(w.g[1] + k * L + j, select(gm, C, gv));
    }
  }
  // Red and blue from the colour differences to green, clamped, and their Lab values.
  const float* M = tables.M;
  const float* T = tables.T.data();
  for (int d = 0; d < 2; ++d)
    for (std::size_t k = 1; k + 1 < LH; ++k) {
      const float *p0 = prow(k), *pu = p0 - S, *pn = p0 + S;
      const float *g0 = w.g[d] + k * L, *gu = g0 - L, *gn = g0 + L;
      // A row holds green and one other colour, so that colour is looked up once a row and serves
      // all its runs. The third colour is 2 - nc, found only in the rows above and below.
      const std::size_t nc = other_colour(k);
      float* on = w.rgb[d][nc] + k * L;  // the row's other colour
      float* og = w.rgb[d][1] + k * L;
      float* oo = w.rgb[d][2 - nc] + k * L;  // the colour of the rows above and below
      for (std::size_t j = 3; j != kDone; j = next_run<n>(j, TW + 9)) {
        const F gvv = load<F>(g0 + j), P = load<F>(p0 + j);
        const I gm = first_green(k, j) ? even : odd;
        // The estimate from the four diagonals, used at sites that are not green. All three
        // estimates are computed for every lane and the mask then picks, since lanes cannot branch
        // apart.
        const F A = gvv + 0.25f * (((diff_lanes<F>(pu, gu, j - 1) + diff_lanes<F>(pu, gu, j + 1)) + diff_lanes<F>(pn, gn, j - 1)) +
                                   diff_lanes<F>(pn, gn, j + 1));
        const F H = gvv + 0.5f * (diff_lanes<F>(p0, g0, j - 1) + diff_lanes<F>(p0, g0, j + 1));
        const F V = gvv + 0.5f * (diff_lanes<F>(pu, gu, j) + diff_lanes<F>(pn, gn, j));
        // At a green site the row's other colour comes from left and right (H); at its own site
        // the measured sample P is kept.
        const F cn = clamp_of(select(gm, H, P), zero, one);
        const F cg = clamp_of(gvv, zero, one);
        // At a green site the remaining colour comes from above and below (V), elsewhere from the
        // diagonals (A).
        const F co = clamp_of(select(gm, V, A), zero, one);
        store(on + j, cn), store(og + j, cg), store(oo + j, co);
        // The matrix wants red first. In a row of green and red (nc = 0) cn is red and co blue; in
        // a row of green and blue they change places.
        const F r = nc == 0 ? cn : co, b = nc == 0 ? co : cn;
        const F X = (M[0] * r + M[1] * cg) + M[2] * b;
        const F Y = (M[3] * r + M[4] * cg) + M[5] * b;
        const F Z = (M[6] * r + M[7] * cg) + M[8] * b;
        const F fx = lab_f_lanes(T, X), fy = lab_f_lanes(T, Y), fz = lab_f_lanes(T, Z);
        store(w.lab[d][0] + k * L + j, 116.0f * fy - 16.0f);
        store(w.lab[d][1] + k * L + j, 500.0f * (fx - fy));
        store(w.lab[d][2] + k * L + j, 200.0f * (fy - fz));
      }
    }
  // Homogeneity: of the four neighbours, how many lie within both the lightness and the
  // colour distance the better direction allows.
  for (std::size_t k = 2; k + 2 < LH; ++k)
    for (std::size_t j = 4; j != kDone; j = next_run<n>(j, TW + 8)) {
      const std::size_t i = k * L + j;
      const std::ptrdiff_t nb[4] = {-1, 1, -std::ptrdiff_t(L), std::ptrdiff_t(L)};
      F dl[2][4], dab[2][4];
      for (int d = 0; d < 2; ++d) {
        const F a0 = load<F>(w.lab[d][0] + i), a1 = load<F>(w.lab[d][1] + i), a2 = load<F>(w.lab[d][2] + i);
        for (int q = 0; q < 4; ++q) {
          const std::size_t o = std::size_t(std::ptrdiff_t(i) + nb[q]);
          const F e1 = a1 - load<F>(w.lab[d][1] + o), e2 = a2 - load<F>(w.lab[d][2] + o);
          dl[d][q] = lanes::abs_of(a0 - load<F>(w.lab[d][0] + o));
          dab[d][q] = e1 * e1 + e2 * e2;
        }
      }
      const F el = min_of(max_of(dl[0][0], dl[0][1]), max_of(dl[1][2], dl[1][3]));
      const F eab = min_of(max_of(dab[0][0], dab[0][1]), max_of(dab[1][2], dab[1][3]));
      for (int d = 0; d < 2; ++d) {
        F c = zero;
        // The mask is turned into 1 or 0 a lane, so the counts are kept as floats. Sums up to 36
        // are exact in float and compare as the per-pixel route's integers do.
        for (int q = 0; q < 4; ++q) c = c + lanes::keep(one, (dl[d][q] <= el) & (dab[d][q] <= eab));
        store(w.hom[d] + i, c);
      }
    }
  // Each pixel from the direction more homogeneous over its 3 x 3 neighbourhood, the mean
  // of both on a tie.
  for (std::size_t k = 3; k < R + 3; ++k) {
    // Tiles of one band write to separate column ranges of the same rows, so the row start is that
    // of the whole image width, shifted by x0.
    float* o = out + 3 * ((k - 3) * p.width + x0);
    for (std::size_t j = 6; j != kDone; j = next_run<n>(j, TW + 6)) {
      F sum[2];
      for (int d = 0; d < 2; ++d) {
        const float* h = w.hom[d] + k * L + j;
        F s = zero;
        for (std::ptrdiff_t dk = -1; dk <= 1; ++dk)
          for (std::ptrdiff_t dj = -1; dj <= 1; ++dj) s = s + load<F>(h + dk * std::ptrdiff_t(L) + dj);
        sum[d] = s;
      }
      // On a tie neither mask is set, and the nested select falls through to the mean.
      const I first = sum[0] > sum[1], second = sum[1] > sum[0];
      float c[3][N];
      for (int ch = 0; ch < 3; ++ch) {
        const F a = load<F>(w.rgb[0][ch] + k * L + j), b = load<F>(w.rgb[1][ch] + k * L + j);
        store(c[ch], select(first, a, select(second, b, (a + b) / 2.0f)));
      }
      float* dst = o + 3 * (j - 6);
      // The planes are woven into RGB triples here. Pixels covered twice by the last run get the
      // same values again.
      for (int l = 0; l < N; ++l) dst[3 * l] = c[0][l], dst[3 * l + 1] = c[1][l], dst[3 * l + 2] = c[2][l];
    }
  }
}

using TileRoute = void (*)(const Padded&, const std::array<std::uint8_t, 4>&, const LabTables&, TileMaps&, std::size_t,
                           std::size_t, std::size_t, std::size_t, float*);

// The target attribute lets the inlined loop use AVX2 instructions, so this function may be called
// only on a processor that has them; the route passed to ahd_tiled decides that.
[[gnu::target("avx2")]] void ahd_tile_avx2(const Padded& p, const std::array<std::uint8_t, 4>& ph, const LabTables& tables,
                                           TileMaps& w, std::size_t y0, std::size_t y1, std::size_t x0, std::size_t x1,
                                           float* out) {
  ahd_tile_lanes<8>(p, ph, tables, w, y0, y1, x0, x1, out);
}

// Four lanes need nothing beyond SSE2, which every x86-64 processor has, so no target attribute is
// set.
void ahd_tile_sse2(const Padded& p, const std::array<std::uint8_t, 4>& ph, const LabTables& tables, TileMaps& w,
                   std::size_t y0, std::size_t y1, std::size_t x0, std::size_t x1, float* out) {
  ahd_tile_lanes<4>(p, ph, tables, w, y0, y1, x0, x1, out);
}

void ahd_tiled(const Padded& p, const std::array<std::uint8_t, 4>& ph, const LabTables& tables, VectorRoute route,
               Bands bands) {
  const TileRoute tile = route == VectorRoute::Avx2 ? ahd_tile_avx2 : ahd_tile_sse2;
  // Rounds to the nearest number of tiles so that no narrow remainder is left over: width 300
  // gives two tiles of 150, and width 6000 gives 47 of 127 or 128 columns. Below 192 columns there
  // is a single tile.
  const std::size_t tiles = std::max<std::size_t>((p.width + kTileColumns / 2) / kTileColumns, 1);
  const std::size_t widest = (p.width + tiles - 1) / tiles;
  bands(32, [&](std::size_t y0, std::size_t y1, float* out) {
    // Made inside the band body, so bands running at the same time never share scratch memory.
    TileMaps maps(y1 - y0, widest);
    // Multiplying before dividing makes each tile begin where the last one ended and the final one
    // end at the image width.
    for (std::size_t t = 0; t < tiles; ++t) tile(p, ph, tables, maps, y0, y1, t * p.width / tiles, (t + 1) * p.width / tiles, out);
  });
}

}  // namespace

// Values without a case of their own are reported as "mhc", Mhc itself included.
std::string_view method_name(DemosaicMethod m) {
  switch (m) {
    case DemosaicMethod::Bilinear: return "bilinear";
    case DemosaicMethod::Ahd: return "ahd";
    default: return "mhc";
  }
}

// Everything starts at zero, the margin too, so the borders hold no image data until fill_borders
// has run.
Padded Padded::create(std::size_t width, std::size_t height) {
  Padded p;
  p.width = width, p.height = height, p.stride = width + 12;
  p.data.assign(p.stride * (height + 12), 0.0f);
  return p;
}

// The callback gets the start of the padded row, six floats before the first image sample, so
// image column x belongs at index x + 6. Rows are filled by pool jobs, so the callback must
// tolerate being called for different rows at once.
void Padded::fill_rows(std::size_t rows_per_job, parallel::FunctionRef<void(std::size_t, float*)> row) {
  rows_on_pool(height, rows_per_job, [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y) row(y, data.data() + (y + 6) * stride);
  });
}

// Mirrors about the edge sample without repeating it: column -1 takes column 1, and with width 100
// column 100 takes 98. That keeps odd and even apart, so the margin continues the 2 x 2 colour
// layout. With fewer than 7 samples a side the mirrored index can leave the image, and the clamp
// then holds it to an edge sample.
void Padded::fill_borders() {
  if (width == 0 || height == 0) return;
  const auto reflect = [](std::ptrdiff_t x, std::ptrdiff_t n) {
    std::ptrdiff_t r = x < 0 ? -x : x;
    if (r >= n) r = 2 * n - 2 - r;
    return std::clamp<std::ptrdiff_t>(r, 0, n - 1);
  };
  const std::ptrdiff_t w = std::ptrdiff_t(width), h = std::ptrdiff_t(height);
  for (std::ptrdiff_t y = 0; y < h; ++y) {
    float* r = data.data() + std::size_t(y + 6) * stride;
    for (std::ptrdiff_t x = -6; x < 0; ++x) r[x + 6] = r[reflect(x, w) + 6];
    for (std::ptrdiff_t x = w; x < w + 6; ++x) r[x + 6] = r[reflect(x, w) + 6];
  }
  // Whole padded rows are copied, side margins included, which fills the corners. The side margins
  // must therefore be done first.
  for (std::ptrdiff_t y = -6; y < 0; ++y)
    std::copy_n(data.data() + std::size_t(reflect(y, h) + 6) * stride, stride, data.data() + std::size_t(y + 6) * stride);
  for (std::ptrdiff_t y = h; y < h + 6; ++y)
    std::copy_n(data.data() + std::size_t(reflect(y, h) + 6) * stride, stride, data.data() + std::size_t(y + 6) * stride);
}

// Reads the colour cell starting at image position (x, y), so a crop gets the phase of its own
// corner. At most 16 x 16 entries are taken, stored row by row, and colours above 2 become 2.
Pattern Pattern::of(const sensor::Cfa& cfa, std::size_t x, std::size_t y) {
  Pattern p;
  p.width = std::min<std::size_t>(cfa.width, 16), p.height = std::min<std::size_t>(cfa.height, 16);
  for (std::size_t r = 0; r < p.height; ++r)
    for (std::size_t c = 0; c < p.width; ++c) p.colors.push_back(std::min<std::uint8_t>(cfa.at(x + c, y + r), 2));
  return p;
}

namespace {

// Chooses the method for a 2 x 2 cell; any value other than Bilinear and Mhc runs AHD. The matrix
// matters to AHD alone, where it decides how alike neighbouring pixels look.
void run(const Padded& p, const std::array<std::uint8_t, 4>& phase, DemosaicMethod m, const color::Mat3& camera_to_xyz,
         Bands bands) {
  if (m == DemosaicMethod::Bilinear) bilinear(p, phase, bands);
  else if (m == DemosaicMethod::Mhc) mhc(p, phase, bands);
  else {
    const LabTables tables(camera_to_xyz);
    const VectorRoute route = vector_route();
    if (tiled_ahd_applies(p, phase, tables, route)) ahd_tiled(p, phase, tables, route, bands);
    else ahd_by_pixel(p, phase, camera_to_xyz, bands);
  }
}

}  // namespace

// Returns width * height RGB triples, all zero when the buffer is not usable. Each band is written
// straight to its own rows of the result, so the jobs need no lock.
std::vector<float> demosaic(const Padded& p, const std::array<std::uint8_t, 4>& phase, DemosaicMethod m,
                            const color::Mat3& camera_to_xyz) {
  std::vector<float> out(p.width * p.height * 3, 0.0f);
  if (!usable(p)) return out;
  run(p, phase, m, camera_to_xyz, [&](std::size_t rows, BandBody body) {
    rows_on_pool(p.height, rows, [&](std::size_t y0, std::size_t y1) { body(y0, y1, out.data() + 3 * y0 * p.width); });
  });
  return out;
}

// Hands the picture on band by band instead of holding it whole. The sink is called from pool
// jobs, so bands may arrive at the same time and in any order, and the pointer is good only until
// the sink returns. False means the sink was never called.
bool demosaic_rows(const Padded& p, const std::array<std::uint8_t, 4>& phase, DemosaicMethod m,
                   const color::Mat3& camera_to_xyz, RowSink sink) {
  if (!usable(p)) return false;
  run(p, phase, m, camera_to_xyz, [&](std::size_t rows, BandBody body) {
    rows_on_pool(p.height, rows, [&](std::size_t y0, std::size_t y1) {
      std::vector<float> band(3 * (y1 - y0) * p.width);
      body(y0, y1, band.data());
      sink(y0, y1, band.data());
    });
  });
  return true;
}

// Runs the per-pixel AHD whatever vector_route reports, so its result can be compared with that of
// the tiled route.
std::vector<float> ahd_portable(const Padded& p, const std::array<std::uint8_t, 4>& phase, const color::Mat3& camera_to_xyz) {
  std::vector<float> out(p.width * p.height * 3, 0.0f);
  if (!usable(p)) return out;
  ahd_by_pixel(p, phase, camera_to_xyz, [&](std::size_t rows, BandBody body) {
    rows_on_pool(p.height, rows, [&](std::size_t y0, std::size_t y1) { body(y0, y1, out.data() + 3 * y0 * p.width); });
  });
  return out;
}

// Works for any repeating colour cell in two passes: green everywhere first, then red and blue
// from their differences to it. The passes cannot be merged, since the second reads finished
// greens up to two rows away, which may belong to another job. Neighbours outside the image are
// left out rather than mirrored.
std::vector<float> demosaic_cfa(const Padded& p, const Pattern& pat) {
  std::vector<float> out(p.width * p.height * 3, 0.0f);
  if (!usable(p) || pat.colors.empty() || pat.colors.size() < pat.width * pat.height) return out;
  const std::ptrdiff_t W = std::ptrdiff_t(p.width), H = std::ptrdiff_t(p.height);
  const std::ptrdiff_t pw = std::ptrdiff_t(pat.width), phh = std::ptrdiff_t(pat.height);
  const auto col = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    const std::size_t i = std::size_t(((y % phh) + phh) % phh * pw + ((x % pw) + pw) % pw);
    return i < pat.colors.size() ? pat.colors[i] : std::uint8_t(1);
  };
  // Two nearby samples of the same colour, as offsets from the pixel, with the weight of their
  // difference in the gradient.
  struct Pair {
    int dx1, dy1, dx2, dy2;
    float w;
  };
  struct Axis {
    std::vector<std::array<int, 2>> greens;
    std::vector<Pair> pairs;
  };
  // What one position of the cell needs, worked out once so that the pixel loops do no colour
  // lookups. by_color holds dx, dy and the inverse squared distance for each colour.
  struct Taps {
    Axis axes[2];
    std::vector<std::array<int, 2>> near_greens;
    std::vector<std::array<float, 3>> by_color[3];
    std::uint8_t color = 1;
  };
  std::vector<Taps> taps(pat.width * pat.height);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const std::ptrdiff_t px = std::ptrdiff_t(i % pat.width), py = std::ptrdiff_t(i / pat.width);
    Taps& t = taps[i];
    t.color = col(px, py);
    const auto c = [&](int dx, int dy) { return col(px + dx, py + dy); };
    // Axis 0 is horizontal and axis 1 vertical; an axis offers a green estimate only if at least
    // one direct neighbour on it is green.
    for (int a = 0; a < 2; ++a) {
      const int ax = a == 0 ? 1 : 0, ay = a == 0 ? 0 : 1;
      Axis& A = t.axes[a];
      if (c(ax, ay) == 1) {
        A.greens.push_back({ax, ay});
        if (c(-ax, -ay) == 1) A.greens.push_back({-ax, -ay});
      } else if (c(-ax, -ay) == 1) {
        A.greens.push_back({-ax, -ay});
      }
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          // The gradient window is five samples along the axis and three across it.
          if ((a == 0 && std::abs(dy) > 1) || (a == 1 && std::abs(dx) > 1)) continue;
          const auto in = [](int v) { return v >= -2 && v <= 2; };
          // Neighbours one step apart count fully. Those two steps apart count half, which makes
          // their difference a slope per step.
          if (in(dx + ax) && in(dy + ay) && c(dx + ax, dy + ay) == c(dx, dy)) A.pairs.push_back({dx, dy, dx + ax, dy + ay, 1.0f});
          if (in(dx + 2 * ax) && in(dy + 2 * ay) && c(dx + 2 * ax, dy + 2 * ay) == c(dx, dy))
            A.pairs.push_back({dx, dy, dx + 2 * ax, dy + 2 * ay, 0.5f});
        }
    }
    // The fallback for sites with no green directly beside them: the ring of eight is searched
    // first, and the wider 5 x 5 window only if that ring has none.
    for (int rad = 1; rad <= 2 && t.near_greens.empty(); ++rad)
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if ((dx || dy) && std::abs(dx) <= rad && std::abs(dy) <= rad && c(dx, dy) == 1) t.near_greens.push_back({dx, dy});
    // A diagonal neighbour gets weight 1/2 and one two columns away 1/4. The centre is left out,
    // as its distance of 0 would divide by zero.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (dx || dy) t.by_color[c(dx, dy)].push_back({float(dx), float(dy), 1.0f / float(dx * dx + dy * dy)});
  }
  const auto S = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return p.at(x, y); };
  const auto inside = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return x >= 0 && y >= 0 && x < W && y < H; };
  const auto tap_of = [&](std::ptrdiff_t x, std::ptrdiff_t y) -> const Taps& {
    return taps[std::size_t((y % phh) * pw + (x % pw))];
  };
  std::vector<float> G(p.width * p.height);
  rows_on_pool(p.height, job_rows(p.width), [&](std::size_t y0, std::size_t y1) {
    for (std::ptrdiff_t y = std::ptrdiff_t(y0); y < std::ptrdiff_t(y1); ++y)
      for (std::ptrdiff_t x = 0; x < W; ++x) {
        const Taps& t = tap_of(x, y);
        const float s = S(x, y);
        float v = s;
        if (t.color != 1) {
          double num = 0, den = 0;
          bool any = false;
          for (const Axis& A : t.axes) {
            double sum = 0;
            int n = 0;
            for (const auto& o : A.greens)
              if (inside(x + o[0], y + o[1])) sum += S(x + o[0], y + o[1]), ++n;
            if (n == 0) continue;
            double dsum = 0;
            int dn = 0;
            for (const Pair& q : A.pairs)
              if (inside(x + q.dx1, y + q.dy1) && inside(x + q.dx2, y + q.dy2))
                dsum += q.w * std::fabs(S(x + q.dx1, y + q.dy1) - S(x + q.dx2, y + q.dy2)), ++dn;
            // The flatter axis dominates, by the inverse square of its mean gradient. The added
            // 1/256 bounds the weight at 65536, which is also used when no pair lies inside the
            // image. A mean gradient of 3/256 gives 4096, a sixteenth of that.
            const double wgt = dn ? 1.0 / std::pow(dsum / dn + 1.0 / 256, 2) : 65536.0;
            num += wgt * (sum / n);
            den += wgt;
            any = true;
          }
          if (any) v = float(num / den);
          else {
            double sum = 0;
            int n = 0;
            for (const auto& o : t.near_greens)
              if (inside(x + o[0], y + o[1])) sum += S(x + o[0], y + o[1]), ++n;
            // If no green lies within reach inside the image, the sample itself stands in for
            // green.
            v = n ? float(sum / n) : s;
          }
        }
        G[std::size_t(y * W + x)] = v;
      }
  });
  rows_on_pool(p.height, job_rows(p.width), [&](std::size_t y0, std::size_t y1) {
    for (std::ptrdiff_t y = std::ptrdiff_t(y0); y < std::ptrdiff_t(y1); ++y)
      for (std::ptrdiff_t x = 0; x < W; ++x) {
        const Taps& t = tap_of(x, y);
        const float g = G[std::size_t(y * W + x)];
        float* o = out.data() + 3 * std::size_t(y * W + x);
        o[1] = g;
        for (int c = 0; c < 3; c += 2) {
          if (c == t.color) {
            o[c] = S(x, y);
            continue;
          }
          double num = 0, den = 0;
          for (const auto& tp : t.by_color[c]) {
            const std::ptrdiff_t tx = x + std::ptrdiff_t(tp[0]), ty = y + std::ptrdiff_t(tp[1]);
            if (!inside(tx, ty)) continue;
            const float gt = G[std::size_t(ty * W + tx)];
            // Neighbours count more when they are near and their green is like this pixel's. A
            // diagonal one with equal green weighs 0.5 * 64 = 32, and a green difference of 1/64
            // halves that to 16.
            const double u = tp[2] / (std::fabs(gt - g) + 1.0 / 64);
            num += u * (S(tx, ty) - gt);
            den += u;
          }
          // The weighted mean difference is added back to this pixel's green. Without a sample of
          // the colour inside the window the pixel takes the green value and so has no colour
          // difference in that channel.
          o[c] = den > 0 ? float(g + num / den) : g;
        }
        for (int c = 0; c < 3; ++c) o[c] = std::clamp(o[c], 0.0f, 1.0f);
      }
  });
  return out;
}

}  // namespace brevanto::raw::demosaic
