// Geometric value types: integer pixel rectangles, points, sizes, affine transforms and
// the coordinates of the 256 x 256 tiles of tiled surfaces. Their stored forms are written
// and read with geom/geom_records.hpp.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/record_fwd.hpp"

namespace brevanto {

inline constexpr std::int32_t kTileSize = 256;
inline constexpr int kTileShift = 8;

struct Rect;

// The column and row of one tile: pixel coordinate >> 8 (floor division).
// Ordered by column first, then row.
struct TileCoord {
  std::int32_t x = 0;
  std::int32_t y = 0;

  // The tile holding pixel (px, py).
  static constexpr TileCoord of_pixel(std::int32_t px, std::int32_t py) {
    return {px >> kTileShift, py >> kTileShift};
  }
  // The tile's pixel rectangle; the far edges saturate at 2147483647.
  Rect rect() const;

  auto operator<=>(const TileCoord&) const = default;
};

// A lazy row-by-row walk over the tiles a rectangle touches; allocates nothing.
class TileRange {
 public:
  class iterator {
   public:
    using value_type = TileCoord;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    TileCoord operator*() const { return {x_, y_}; }
    iterator& operator++();
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const { return x_ == o.x_ && y_ == o.y_ && done_ == o.done_; }

   private:
    friend class TileRange;
    friend struct Rect;  // Rect::tiles sets up the walk
    std::int32_t x_ = 0, y_ = 0, x0_ = 0, x1_ = 0, y1_ = 0;  // x1_, y1_ inclusive
    bool done_ = true;
  };

  iterator begin() const { return begin_; }
  iterator end() const { return iterator{}; }
  // Number of tiles: columns x rows (0 for an empty rectangle).
  std::uint64_t size() const;
  bool empty() const { return begin_.done_; }

 private:
  friend struct Rect;
  iterator begin_;
};

// The pieces of a rectangle cut into size x size squares from its own top-left corner,
// row by row; the last column and row are narrower where the side is not a multiple of
// the size. A lazy walk that allocates nothing, with random access so that the walk can be
// split between threads (geom/tile_driver.hpp). Sizes below 1 count as 1.
class TileGrid {
 public:
  class iterator {
   public:
    using value_type = Rect;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Rect operator*() const;
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    friend class TileGrid;
    const TileGrid* grid_ = nullptr;
    std::uint64_t index_ = 0;
  };

  iterator begin() const;
  iterator end() const;
  // Number of pieces: columns x rows (0 for an empty rectangle).
  std::uint64_t size() const { return columns_ * rows_; }
  bool empty() const { return size() == 0; }
  std::uint64_t columns() const { return columns_; }
  std::uint64_t rows() const { return rows_; }
  // Piece i of the walk (i < size()): column i % columns, row i / columns.
  Rect operator[](std::uint64_t i) const;

 private:
  friend struct Rect;  // Rect::grid sets up the walk
  std::int64_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0, size_ = 1;
  std::uint64_t columns_ = 0, rows_ = 0;
};

// An axis-aligned half-open rectangle of whole pixels: x0 <= x < x1, y0 <= y < y1.
// Empty when x0 >= x1 or y0 >= y1; empty rectangles keep their coordinates.
struct Rect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  static Rect union_(const Rect& a, const Rect& b);
  static Rect intersect(const Rect& a, const Rect& b);
  bool is_empty() const { return x0 >= x1 || y0 >= y1; }
  // Width and height, computed in 64 bits (0 for an empty side).
  std::int64_t width() const { return x1 > x0 ? std::int64_t{x1} - x0 : 0; }
  std::int64_t height() const { return y1 > y0 ? std::int64_t{y1} - y0 : 0; }
  bool contains(std::int32_t x, std::int32_t y) const {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
  // Every tile holding at least one pixel, row by row.
  TileRange tiles() const;
  // The rectangle cut into size x size pieces from its own corner, row by row.
  TileGrid grid(std::int32_t size) const;

  bool operator==(const Rect&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Rect> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Point {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const Point&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Point> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Size&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Size> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// m = [a, b, c, d, e, f] maps (x, y) to (a*x + c*y + e, b*x + d*y + f).
struct Affine {
  std::array<double, 6> m{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};

  static constexpr Affine identity() { return Affine{}; }
  static Affine translate(double tx, double ty) { return Affine{{1, 0, 0, 1, tx, ty}}; }
  static Affine scale(double sx, double sy) { return Affine{{sx, 0, 0, sy, 0, 0}}; }
  // Rotation by `radians` (counter-clockwise in a y-up frame).
  static Affine rotate(double radians);

  // Applies *this first, then `other`.
  Affine then(const Affine& other) const;
  // The inverse, or nullopt when |det| < 1e-12.
  std::optional<Affine> inverse() const;
  Point apply(const Point& p) const;

  bool operator==(const Affine&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Affine> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text: "Rect { x0: 0, y0: 0, x1: 256, y1: 256 }", "Point { x: 1.5, y: 2.0 }", ...
std::string to_string(const Rect& r);
std::string to_string(const Point& p);
std::string to_string(const Size& s);
std::string to_string(const Affine& a);
std::string to_string(const TileCoord& t);
std::ostream& operator<<(std::ostream& o, const Rect& r);
std::ostream& operator<<(std::ostream& o, const Point& p);
std::ostream& operator<<(std::ostream& o, const Size& s);
std::ostream& operator<<(std::ostream& o, const Affine& a);
std::ostream& operator<<(std::ostream& o, const TileCoord& t);

}  // namespace brevanto
