// The separable blur of a coverage mask that feathering runs in: the one-dimensional
// Gaussian kernel and the strip-parallel frame around the two passes.
//
// Kernel: a Gaussian of a given sigma whose reach r is the largest offset it may use,
// built for a line of `len` samples. Short kernels (half-width n <= 12) are a list of
// taps. Longer ones are a six-term cosine series fitted to the Gaussian by least squares,
// which a pass evaluates by a sliding recursion at the same cost for every sigma; the fit
// is kept only when half its summed absolute error over the window is at most 0.3 / 255,
// otherwise the taps are used whatever their number. The weights are always normalised
// over the full reach r, also when the line is shorter than the reach and the kernel is
// cut: everything outside the line counts as 0, so an offset beyond len - 1 never joins
// two samples.
//
// The frame: the blur of a mask over width x height pixels only reaches r pixels beyond
// the mask's non-zero values, so the frame finds their bounds, grows them by the
// operation's growth g, runs the row pass over only the rows that hold non-zero values
// (the others are rows of zeros) and the column pass over vertical strips of at most
// kStripWidth columns in parallel, each strip written straight into the result and
// passed through the operation's finishing rule there. Everything outside the grown
// region is 0 in the result, which is exact because nothing there can receive a value
// from the blur. No buffer is filled with zeros only to be overwritten, and no map-sized
// pass runs on the calling thread: the row-pass buffer and the result are left
// uninitialised, the row pass's tasks write the zeros outside the region of the result
// rows they visit, and the column pass writes the region.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/parallel.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::selection_blur {

// K(k) = c0 + c1 cos(w1 k) + ... + c5 cos(w5 k) for -n <= k <= n, 0 outside.
struct CosineKernel {
  std::uint32_t half_width = 0;       // n
  std::array<double, 6> coeffs{};     // c0..c5
  std::array<double, 5> freqs{};      // wj = j pi / (n + 1)
  std::array<double, 5> step_cos{};   // cos wj: the rotation by one sample
  std::array<double, 5> step_sin{};   // sin wj
  std::array<double, 5> edge_cos{};   // cos(wj n): weights of the samples entering and
  std::array<double, 5> edge_sin{};   // sin(wj n)  leaving the window
  std::array<double, 5> gains{};      // sum of cos(wj k) over k = -n..n
};

struct Kernel {
  // Taps (odd length 2n + 1, tap i weighing offset i - n) or the cosine series.
  std::variant<std::vector<float>, CosineKernel> form;

  // The kernel of reach r for a line of len samples; r = 0 gives the single tap 1.
  static Kernel create(std::uint32_t r, std::uint32_t len, double sigma);

  const std::vector<float>* taps() const { return std::get_if<std::vector<float>>(&form); }
  const CosineKernel* cosine() const { return std::get_if<CosineKernel>(&form); }
};

// Columns [x0, x1) and rows [y0, y1) of a mask: the extent of its non-zero values, or the
// grown region around them.
struct Bounds {
  std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;

  std::size_t width() const { return x1 - x0; }
  std::size_t height() const { return y1 - y0; }
  bool operator==(const Bounds&) const = default;
};

inline constexpr std::size_t kStripWidth = 64;

// The bounds of the values v != 0 (a NaN counts, -0 does not); nothing when there is none.
// Precondition: mask.size() == width * height.
std::optional<Bounds> nonzero_bounds(std::span<const float> mask, std::size_t width,
                                     std::size_t height);

// The bounds grown by g on every side, clamped to the width x height rectangle.
Bounds grow(const Bounds& b, std::size_t g, std::size_t width, std::size_t height);

// What the column pass of one strip reads: the region rows, each a run of the strip's
// width, with the rows that hold no non-zero input (outside the row pass) as null.
struct StripInput {
  std::size_t index = 0;   // the strip number
  std::size_t width = 0;   // its width, kStripWidth or less for the last one
  std::size_t rows = 0;    // the region's height
  const float* buffer = nullptr;  // the row-pass buffer, region-wide rows
  std::size_t stride = 0;         // the region's width
  std::size_t first_stored = 0;   // the region row of the buffer's first row
  std::size_t stored = 0;         // the buffer's rows

  // The strip's part of region row q, or null for a row of zeros.
  const float* row(std::size_t q) const {
    if (q < first_stored || q - first_stored >= stored) return nullptr;
    return buffer + (q - first_stored) * stride + index * kStripWidth;
  }
};

// The strip buffers of a region rw columns wide: column_pass(i) for every strip
// i = 0..ceil(rw / 64) - 1, run in parallel and collected in strip order.
std::vector<std::vector<float>> strips(
    std::size_t rw, parallel::FunctionRef<std::vector<float>(std::size_t)> column_pass);

// Writes the region of `result` (row-major, `width` wide) from the strip buffers, each
// value through `finish`, which maps a run of n values to n values (in place when in and
// out are the same).
using FinishFn = parallel::FunctionRef<void(const float* in, std::size_t n, float* out)>;
void assemble(std::span<float> result, std::size_t width, const Bounds& region,
              const std::vector<std::vector<float>>& strip_buffers, FinishFn finish);

// The passes of an operation: a row filter from a run of region-wide input to a
// region-wide buffer row, a column filter producing one strip's rows x width values.
using RowFilter = parallel::FunctionRef<void(std::span<const float> in, std::span<float> out)>;
// The column filter writes the strip's rows x width values to out[q * out_stride + c].
using ColumnFilter = parallel::FunctionRef<void(const StripInput& in, float* out,
                                                std::size_t out_stride)>;

// The frame's steps after the operation's checks: the row pass over the rows of `bounds`
// within `region` (its tasks also writing the result's zeros outside the region), then
// per strip in parallel the column pass written into the width x height result and
// `finish` applied to it there in place; the result is 0 outside the region. The column
// filter must write every value of its strip.
UninitVector<float> run_frame(std::span<const float> mask, std::size_t width, std::size_t height,
                             const Bounds& bounds, const Bounds& region, RowFilter row_filter,
                             ColumnFilter column_filter, FinishFn finish);

}  // namespace brevanto::selection_blur
