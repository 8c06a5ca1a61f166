/*
 * Turns a layer's alpha into the triangle mesh that the pins bend. The grid numbers come first and
 * fix the size of a byte grid; grid rows are marked in parallel, the marks are optionally grown or
 * shrunk, and a coarser lattice then turns marked areas into triangles. Growing needs the finished
 * marks of neighbouring rows, so marking must end before it starts. The final lattice walk runs on
 * one thread, because vertex numbers depend on the order of first use. Reading the settings' names
 * and the pins' record form is handled here too.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/puppet/puppet.hpp"
#include "base/fields.hpp"
#include "base/parallel.hpp"

namespace brevanto::puppet {

namespace {

// Works byte by byte on A to Z, so the result does not depend on the locale and bytes outside
// ASCII pass through as they are.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A 64-bit coordinate brought into the 32-bit range.
std::int64_t sat32(std::int64_t v) {
  return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace

std::optional<PuppetMode> parse_mode(std::string_view name) {
  const std::string n = lower_ascii(name);
  return record::from_name<PuppetMode>(n);
}

// The two long spellings are matched by hand, after lower-casing, because the enum table holds
// just the short ones: "MorePoints" becomes "morepoints" and gives more.
std::optional<PuppetDensity> parse_density(std::string_view name) {
  const std::string n = lower_ascii(name);
  if (n == "fewerpoints") return PuppetDensity::fewer;
  if (n == "morepoints") return PuppetDensity::more;
  return record::from_name<PuppetDensity>(n);
}

int divisions(PuppetDensity d) {
  switch (d) {
    case PuppetDensity::fewer:
      return 12;
    case PuppetDensity::more:
      return 32;
    case PuppetDensity::normal:
      // Normal leaves the switch and shares the final return, which also covers a value outside
      // the enumerators.
      break;
  }
  return 20;
}

// ---- Pins ---------------------------------------------------------------------------------

template <class Self, class V>
void PuppetPin::fields(Self& self, V& v) {
  // One description serves reading and writing, with Self const when writing. The order of the
  // calls matches the order of the array form, so a new field belongs at the end.
  v("src", self.src);
  v("dst", self.dst);
  v.omit_empty("rotate", self.rotate);  // null reads as absent
  v.omit_if("depth", self.depth, [](std::int32_t d) { return d == 0; });
}

void PuppetPin::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<PuppetPin> PuppetPin::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<PuppetPin>(v, "PuppetPin", o);
}

// ---- The mesh -----------------------------------------------------------------------------

MeshGrid mesh_grid(const Rect& bounds, PuppetDensity density, double expansion) {
  // Empty bounds return the defaults, with zero columns and rows. For example, bounds of 1000 x
  // 400 at normal density with expansion 2 give a spacing of 50, a cell of 12, a margin of 14,
  // (1028 + 11) / 12 = 86 columns and (428 + 11) / 12 = 36 rows.
  MeshGrid g;
  if (bounds.is_empty()) return g;
  const double l = static_cast<double>(std::max(bounds.width(), bounds.height()));
  g.spacing = std::max(l / divisions(density), 2.0);
  g.cell = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(g.spacing * 0.25)), 1);
  // NaN would pass through clamp unchanged, so it is turned into no expansion first.
  const double e = std::isnan(expansion) ? 0.0 : std::clamp(expansion, -200.0, 200.0);
  // Only growth needs room beyond the bounds. The extra cell absorbs the rounding of the radius to
  // whole cells, which can add up to half a cell to the expansion.
  g.margin = g.cell + static_cast<std::int64_t>(std::ceil(std::max(e, 0.0)));
  const std::int64_t gx0 = sat32(std::int64_t{bounds.x0} - g.margin), gy0 = sat32(std::int64_t{bounds.y0} - g.margin);
  const std::int64_t gx1 = sat32(std::int64_t{bounds.x1} + g.margin), gy1 = sat32(std::int64_t{bounds.y1} + g.margin);
  // Rounds up, so that a partly covered last cell still counts.
  g.columns = (gx1 - gx0 + g.cell - 1) / g.cell;
  g.rows = (gy1 - gy0 + g.cell - 1) / g.cell;
  return g;
}

namespace {

// The grid grown (e > 0) or shrunk (e < 0) by a disc of radius r cells, with running counts
// along each row so that every cell costs one look per disc row.
std::vector<std::uint8_t> expand(const std::vector<std::uint8_t>& grid, std::size_t cols, std::size_t rows,
                                 std::int64_t r, bool grow) {
  // prefix[y * (cols + 1) + x]: marked cells of row y before column x.
  std::vector<std::uint32_t> prefix((cols + 1) * rows, 0);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x)
      prefix[y * (cols + 1) + x + 1] = prefix[y * (cols + 1) + x] + grid[y * cols + x];
  // Half-width of the disc on each of its rows, indexed by dy + r. A radius of 2 gives 0, 1, 2, 1,
  // 0. The two loops after the square root correct a floating-point result that is one off, so the
  // widths are exact in integers.
  std::vector<std::int64_t> half(static_cast<std::size_t>(2 * r + 1));
  for (std::int64_t dy = -r; dy <= r; ++dy) {
    std::int64_t h = static_cast<std::int64_t>(std::floor(std::sqrt(static_cast<double>(r * r - dy * dy))));
    while ((h + 1) * (h + 1) + dy * dy <= r * r) ++h;
    while (h > 0 && h * h + dy * dy > r * r) --h;
    half[static_cast<std::size_t>(dy + r)] = h;
  }
  std::vector<std::uint8_t> out(grid.size(), 0);
  const auto c = static_cast<std::int64_t>(cols), rw = static_cast<std::int64_t>(rows);
  // Each task writes its own row of out and only reads the prefix counts, so the rows need no
  // locking.
  parallel::for_each_index(rows, 1, [&](std::size_t yi) {
    const auto y = static_cast<std::int64_t>(yi);
    for (std::int64_t x = 0; x < c; ++x) {
      bool any = false, all = true;
      // Stops as soon as the answer is settled: one marked cell is enough to grow, one unmarked
      // cell is enough to shrink.
      for (std::int64_t dy = -r; dy <= r && (grow ? !any : all); ++dy) {
        const std::int64_t h = half[static_cast<std::size_t>(dy + r)];
        const std::int64_t yy = y + dy;
        if (yy < 0 || yy >= rw) {
          // Cells outside the grid count as unmarked, so shrinking also eats inward from the
          // grid's edge.
          all = false;
          continue;
        }
        const std::int64_t a = x - h, b = x + h;  // inclusive
        if (a < 0 || b >= c) all = false;
        const std::int64_t lo = std::max<std::int64_t>(a, 0), hi = std::min<std::int64_t>(b, c - 1);
        const std::uint32_t* row = &prefix[static_cast<std::size_t>(yy) * (cols + 1)];
        // The range holds at least the column x itself, since h is not negative, so lo never
        // passes hi.
        const std::uint32_t n = row[hi + 1] - row[lo];
        if (n > 0) any = true;
        if (n != static_cast<std::uint32_t>(hi - lo + 1)) all = false;
      }
      out[yi * cols + static_cast<std::size_t>(x)] = grow ? any : all;
    }
  });
  return out;
}

}  // namespace

PuppetMesh build_mesh(const Surface& surface, const Rect& bounds, PuppetDensity density, double expansion) {
  PuppetMesh mesh;
  if (bounds.is_empty()) return mesh;
  const MeshGrid g = mesh_grid(bounds, density, expansion);
  const double e = std::isnan(expansion) ? 0.0 : std::clamp(expansion, -200.0, 200.0);
  const std::int64_t q = g.cell;
  const std::int64_t gx0 = std::int64_t{bounds.x0} - g.margin, gy0 = std::int64_t{bounds.y0} - g.margin;
  const auto cols = static_cast<std::size_t>(g.columns), rows = static_cast<std::size_t>(g.rows);
  std::vector<std::uint8_t> grid(cols * rows, 0);

  // Marking, one grid row per task.
  const bool alpha = surface.format.alpha;
  const std::size_t channels = surface.channels();
  parallel::for_each_index(rows, 1, [&](std::size_t r) {
    // The grid row's pixels, clipped to the bounds. Rows that lie wholly in the margin come out
    // empty and stay unmarked.
    const std::int64_t py0 = std::max<std::int64_t>(gy0 + static_cast<std::int64_t>(r) * q, bounds.y0);
    const std::int64_t py1 = std::min<std::int64_t>(gy0 + static_cast<std::int64_t>(r + 1) * q, bounds.y1);
    const std::int64_t px0 = std::max<std::int64_t>(gx0, bounds.x0);
    const std::int64_t px1 = std::min<std::int64_t>(gx0 + static_cast<std::int64_t>(cols) * q, bounds.x1);
    if (py0 >= py1 || px0 >= px1) return;
    std::uint8_t* row = &grid[r * cols];
    if (!alpha) {
      // Both ends are inclusive: the last cell is the one holding pixel px1 - 1. Taking px1
      // instead could mark a cell that no pixel of the bounds falls in.
      for (std::int64_t c = (px0 - gx0) / q; c <= (px1 - 1 - gx0) / q; ++c) row[c] = 1;
      return;
    }
    const Rect band{static_cast<std::int32_t>(px0), static_cast<std::int32_t>(py0), static_cast<std::int32_t>(px1),
                    static_cast<std::int32_t>(py1)};
    // Without tiles in the band there is nothing to read, and its cells stay 0.
    if (!surface.has_tiles_in(band)) return;
    // One pixel line at a time keeps the band's memory to one row of the bounds. Marks are
    // only ever set, so the lines left once every cell of the row is marked change nothing
    // (an opaque layer reads one line per grid row).
    const std::int64_t c_lo = (px0 - gx0) / q, c_hi = (px1 - 1 - gx0) / q;
    std::vector<float> line;
    for (std::int32_t y = band.y0; y < band.y1; ++y) {
      surface.read_region_into(Rect{band.x0, y, band.x1, y + 1}, line);
      // Alpha is the last of the interleaved channels, and the line starts at px0, hence the
      // offset. Several pixels fall into one cell, and a single one above the threshold marks it.
      for (std::int64_t x = px0; x < px1; ++x)
        if (line[static_cast<std::size_t>(x - px0) * channels + channels - 1] > 0.05f) row[(x - gx0) / q] = 1;
      if (std::all_of(row + c_lo, row + c_hi + 1, [](std::uint8_t m) { return m != 0; })) break;
    }
  });

  // The expansion, in whole cells.
  const auto radius = static_cast<std::int64_t>(std::round(std::abs(e) / static_cast<double>(q)));
  if (radius >= 1) grid = expand(grid, cols, rows, radius, e > 0);

  // The lattice.
  const double p = g.spacing;
  // Enough lattice cells to cover the whole grid. With a spacing of 50, 36 rows of 12 pixels span
  // 432 pixels and need 9 lattice rows, 86 columns span 1032 and need 21.
  const auto mrows = static_cast<std::size_t>(std::ceil(static_cast<double>(q) * static_cast<double>(rows) / p));
  const auto mcols = static_cast<std::size_t>(std::ceil(static_cast<double>(q) * static_cast<double>(cols) / p));
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // One slot per lattice corner, one more than the cells each way. Corners get a vertex on first
  // use, so neighbouring cells share vertices and the mesh has none that no triangle uses.
  std::vector<std::size_t> number((mrows + 1) * (mcols + 1), kNone);
  const auto vertex = [&](std::size_t i, std::size_t j) {
    std::size_t& n = number[i * (mcols + 1) + j];
    if (n == kNone) {
      n = mesh.vertices.size();
      mesh.vertices.push_back({static_cast<double>(gx0) + p * static_cast<double>(j),
                               static_cast<double>(gy0) + p * static_cast<double>(i)});
    }
    return n;
  };
  // The grid cells a lattice cell touches, as a half-open range. With spacing 50 and cell 12,
  // lattice cell 1 covers grid cells 4 to 8. Grid cell 4 straddles the border at pixel 50 and
  // counts for lattice cell 0 as well.
  const auto first = [&](std::size_t k) { return static_cast<std::size_t>(std::floor(p * static_cast<double>(k) / q)); };
  const auto last = [&](std::size_t k, std::size_t limit) {
    return std::min(static_cast<std::size_t>(std::ceil(p * static_cast<double>(k + 1) / q)), limit);
  };
  for (std::size_t i = 0; i < mrows; ++i) {
    const std::size_t r0 = first(i), r1 = last(i, rows);
    for (std::size_t j = 0; j < mcols; ++j) {
      const std::size_t c0 = first(j), c1 = last(j, cols);
      bool marked = false;
      for (std::size_t r = r0; r < r1 && !marked; ++r)
        for (std::size_t c = c0; c < c1 && !marked; ++c) marked = grid[r * cols + c] != 0;
      if (!marked) continue;
      // The declarators are evaluated left to right, which fixes the numbering of new corners.
      // Merging these calls into one function's arguments would leave that order unspecified.
      const std::size_t tl = vertex(i, j), tr = vertex(i, j + 1), br = vertex(i + 1, j + 1), bl = vertex(i + 1, j);
      // All four triangles list their corners in the same turning direction, whichever diagonal is
      // used.
      if ((i + j) % 2 == 0) {
        mesh.triangles.push_back({tl, tr, br});
        mesh.triangles.push_back({tl, br, bl});
      } else {
        mesh.triangles.push_back({tl, tr, bl});
        mesh.triangles.push_back({tr, br, bl});
      }
    }
  }
  mesh.spacing = p;
  return mesh;
}

}  // namespace brevanto::puppet
