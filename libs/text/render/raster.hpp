// The text rasteriser core: an outline sink (`Pen`) that maps glyph points through a glyph
// transform and flattens curves into straight segments, the line sinks those segments go
// to (`Coverage`, the signed-area accumulator whose prefix sum gives per-pixel coverage;
// `Bounds`, the ink box), and `Recorder`, which keeps the outline as path elements.
//
// Coverage buffers are sized from the ink rectangle, which outside input (a huge size, a
// strong scale or warp) can make very large: every allocation here is checked and a size
// that cannot be held gives an error, never an abort. Ink taller than a memory budget is
// rasterised in horizontal bands (`rasterize_banded`), each band continuing the running sum
// of the band above, so the result equals the one-buffer form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "text/parser/face.hpp"

namespace brevanto::text::raster {

// Six numbers (a, b, c, d, e, f): x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const Transform&) const = default;
};

// `first` then `second`.
Transform then(const Transform& first, const Transform& second);

// A point of a flattened outline.
struct Pt {
  double x, y;
};

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(double x0, double y0, double x1, double y1) = 0;
  // The segments from `from` to to[0], then to[0] to to[1] and so on, as a flattened curve
  // sends them: by default each passed to line() in turn. A sink that takes them together
  // must give what those calls give.
  virtual void polyline(Pt from, std::span<const Pt> to) {
    for (const Pt& p : to) {
      line(from.x, from.y, p.x, p.y);
      from = p;
    }
  }
};

inline constexpr double kTolerance = 0.03;

// The pieces a curve is cut into for a second difference (dx, dy): ceil(sqrt(0.75 · |(dx,
// dy)| / tolerance)), at least 1 (also for a length that is not a number), at most 100.
std::uint32_t curve_pieces(double dx, double dy, double tolerance);

// Curves are cut into pieces of equal parameter steps, as many as their second differences
// ask at `tolerance` (at most 100), and each curve's pieces go to the sink as one polyline.
class Pen final : public parser::OutlineSink {
 public:
  Pen(LineSink& sink, Transform transform, double tolerance = kTolerance)
      : sink_(sink), t_(transform), tolerance_(tolerance) {}
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float cx, float cy, float x, float y) override;
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
  void close() override;

 private:
  using P = Pt;
  P map(float x, float y) const;
  void to(P p);
  LineSink& sink_;
  Transform t_;
  P start_{0, 0};
  P cur_{0, 0};
  double tolerance_;
};

struct RasterError {
  enum class Kind { TooLarge, OutOfMemory } kind;
  std::uint64_t width = 0, height = 0;
  std::string message() const;
};

class Coverage final : public LineSink {
 public:
  // A buffer of width × height pixels (+2 spare cells, and a third that only ever gets +0);
  // an error when that many cells cannot be addressed or allocated.
  static std::expected<Coverage, RasterError> create(std::uint32_t width, std::uint32_t height);
  void line(double x0, double y0, double x1, double y1) override;
  void polyline(Pt from, std::span<const Pt> to) override;
  // The segments between consecutive points, each moved by (−ox, −oy) first: what line()
  // gives for line(p[k − 1].x − ox, p[k − 1].y − oy, p[k].x − ox, p[k].y − oy) in turn.
  void add_polyline(std::span<const Pt> points, double ox, double oy);
  // Per-pixel coverage, width × height values in [0, 1].
  std::vector<float> finish() &&;

 private:
 public:
  // Rows first_row … first_row + rows − 1 of a raster of width × height: segments are
  // walked over the whole raster, exactly as in the one-buffer form, and only the band's
  // rows are kept, so each kept cell gets the same contributions.
  static std::expected<Coverage, RasterError> create_band(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t first_row,
                                                          std::uint32_t rows);
  // The same buffer taken for rows first_row … first_row + rows − 1 of its raster, every
  // cell of them and the two spare cells after them cleared, as create_band makes them:
  // the bands of one raster and its colour passes reuse one block instead of each taking a
  // new one. `rows` is at most the rows the buffer was made with.
  void restart(std::uint32_t first_row, std::uint32_t rows);
  // The band's cells: width × rows, then the two spare cells.
  std::span<float> cells() {
    clean_ = false;
    return {cells_.data(), std::size_t{width_} * rows_ + 2};
  }

 private:
  Coverage(std::vector<float> cells, std::uint32_t width, std::uint32_t height,
           std::uint32_t first_row, std::uint32_t rows)
      : cells_(std::move(cells)), width_(width), height_(height), first_row_(first_row), rows_(rows) {}
  std::vector<float> cells_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t first_row_;  // the row of the full raster that this buffer's row 0 is
  std::uint32_t rows_;       // the rows this buffer holds
  bool clean_ = true;        // every cell of the block is still the 0 it was made with
};

class Bounds final : public LineSink {
 public:
  void line(double x0, double y0, double x1, double y1) override {
    add(x0, y0);
    add(x1, y1);
  }
  // Defined here, as every flattened segment passes through it.
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!present) {
      present = true;
      min_x = max_x = x;
      min_y = max_y = y;
      return;
    }
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  bool present = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Keeps every segment, for a raster drawn in several bands.
class Segments final : public LineSink {
 public:
  void line(double x0, double y0, double x1, double y1) override;
  struct Seg { double x0, y0, x1, y1; };
  std::vector<Seg> segs;
  bool failed = false;  // a segment could not be stored (out of memory)
};

// The default budget of one coverage buffer, in cells (64 MiB of floats).
inline constexpr std::size_t kBandBudgetCells = std::size_t{1} << 24;

// Rasterises the segments into a width × height coverage, rows handed to `rows` in order
// as (first row, coverage of whole rows). When width × height + 2 fits the budget there is
// one buffer; otherwise bands of floor(budget / width) rows (at least one), each band's
// running sum starting where the band above ended and its two spare cells carried into
// the next band's first cells. Peak memory: the segments (32 bytes each) plus one band of
// min(width × height + 2, max(budget, width + 2)) floats plus the coverage of one band
// handed to `rows` (the same size again).
std::expected<void, RasterError> rasterize_banded(
    std::span<const Segments::Seg> segs, std::uint32_t width, std::uint32_t height,
    std::size_t budget_cells,
    const std::function<void(std::uint32_t first_row, std::span<const float> coverage)>& rows);

// Hard-edged coverage for the None anti-alias mode: 1 at or above 0.5, else 0.
void binarize(std::span<float> coverage);

struct MoveTo { double x, y; bool operator==(const MoveTo&) const = default; };
struct LineTo { double x, y; bool operator==(const LineTo&) const = default; };
struct QuadTo {
  double cx, cy, x, y;
  bool operator==(const QuadTo&) const = default;
};
struct CubicTo {
  double c1x, c1y, c2x, c2y, x, y;
  bool operator==(const CubicTo&) const = default;
};
struct Close { bool operator==(const Close&) const = default; };
using PathEl = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

// Records an outline unflattened: every point, control points included, mapped by the
// glyph transform and then by the placement transform.
class Recorder final : public parser::OutlineSink {
 public:
  Recorder(Transform glyph, Transform placement) : glyph_(glyph), placement_(placement) {}
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float cx, float cy, float x, float y) override;
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
  void close() override;
  std::vector<PathEl> elements;

 private:
  std::pair<double, double> map(float x, float y) const;
  Transform glyph_;
  Transform placement_;
};

}  // namespace brevanto::text::raster
