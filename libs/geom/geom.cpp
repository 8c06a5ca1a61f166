#include "geom/geom.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "base/fields.hpp"
#include "geom/geom_records.hpp"

namespace brevanto {

namespace {

// Narrows a 64-bit coordinate to the 32-bit range, clamping instead of wrapping.
std::int32_t clamp_coord(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Tiles ----------------------------------------------------------------------------

Rect TileCoord::rect() const {
  // Computed in 64 bits: the far edge of the last representable column (8388607) is
  // 2^31, which saturates to 2147483647; columns whose start lies outside the 32-bit
  // range clamp to an empty rectangle at the edge rather than wrapping.
  const std::int64_t px = std::int64_t{x} * kTileSize;
  const std::int64_t py = std::int64_t{y} * kTileSize;
  return Rect{clamp_coord(px), clamp_coord(py), clamp_coord(px + kTileSize),
              clamp_coord(py + kTileSize)};
}

TileRange::iterator& TileRange::iterator::operator++() {
  if (done_) return *this;
  // The bounds are inclusive so that the last column or row may be INT32_MAX >> 8
  // without an increment past it ever being needed.
  if (x_ < x1_) {
    ++x_;
  } else if (y_ < y1_) {
    x_ = x0_;
    ++y_;
  } else {
    // Finished: become equal to the default-constructed end iterator.
    *this = iterator{};
  }
  return *this;
}

std::uint64_t TileRange::size() const {
  if (begin_.done_) return 0;
  const auto cols = static_cast<std::uint64_t>(std::int64_t{begin_.x1_} - begin_.x0_ + 1);
  const auto rows = static_cast<std::uint64_t>(std::int64_t{begin_.y1_} - begin_.y_ + 1);
  return cols * rows;
}

TileRange Rect::tiles() const {
  TileRange r;
  if (is_empty()) return r;
  // Not empty, so x1 > x0 >= INT32_MIN and x1 - 1 cannot overflow (likewise y1 - 1).
  auto& it = r.begin_;
  it.x0_ = x0 >> kTileShift;
  it.x1_ = (x1 - 1) >> kTileShift;
  it.y1_ = (y1 - 1) >> kTileShift;
  it.x_ = it.x0_;
  it.y_ = y0 >> kTileShift;
  it.done_ = false;
  return r;
}

TileGrid Rect::grid(std::int32_t size) const {
  TileGrid g;
  if (is_empty()) return g;
  g.x0_ = x0;
  g.y0_ = y0;
  g.x1_ = x1;
  g.y1_ = y1;
  g.size_ = size < 1 ? 1 : size;
  // Sides are below 2^32, so columns x rows stays below 2^64.
  g.columns_ = static_cast<std::uint64_t>((width() + g.size_ - 1) / g.size_);
  g.rows_ = static_cast<std::uint64_t>((height() + g.size_ - 1) / g.size_);
  return g;
}

Rect TileGrid::operator[](std::uint64_t i) const {
  // Every coordinate lies in [x0, x1] or [y0, y1], so the narrowing casts are exact.
  const std::int64_t x = x0_ + static_cast<std::int64_t>(i % columns_) * size_;
  const std::int64_t y = y0_ + static_cast<std::int64_t>(i / columns_) * size_;
  return Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
              static_cast<std::int32_t>(std::min(x + size_, x1_)),
              static_cast<std::int32_t>(std::min(y + size_, y1_))};
}

Rect TileGrid::iterator::operator*() const { return (*grid_)[index_]; }

TileGrid::iterator TileGrid::begin() const {
  iterator it;
  it.grid_ = this;
  return it;
}

TileGrid::iterator TileGrid::end() const {
  iterator it;
  it.grid_ = this;
  it.index_ = size();
  return it;
}

// ---- Rectangles -----------------------------------------------------------------------

Rect Rect::union_(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
              std::max(a.y1, b.y1)};
}

Rect Rect::intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
              std::min(a.y1, b.y1)};
}

template <class Self, class V>
void Rect::fields(Self& self, V& v) {
  v("x0", self.x0);
  v("y0", self.y0);
  v("x1", self.x1);
  v("y1", self.y1);
}

void Rect::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

record::Result<Rect> Rect::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Rect>(v, "Rect", o);
}

// ---- Points and sizes -----------------------------------------------------------------

template <class Self, class V>
void Point::fields(Self& self, V& v) {
  v("x", self.x);
  v("y", self.y);
}

void Point::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

record::Result<Point> Point::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Point>(v, "Point", o);
}

template <class Self, class V>
void Size::fields(Self& self, V& v) {
  v("width", self.width);
  v("height", self.height);
}

void Size::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

record::Result<Size> Size::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Size>(v, "Size", o);
}

// ---- Affine transforms ----------------------------------------------------------------

Affine Affine::rotate(double radians) {
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  return Affine{{c, s, -s, c, 0.0, 0.0}};
}

Affine Affine::then(const Affine& other) const {
  const auto& [a, b, c, d, e, f] = m;
  const auto& [A, B, C, D, E, F] = other.m;
  return Affine{{A * a + C * b, B * a + D * b, A * c + C * d, B * c + D * d,
                 A * e + C * f + E, B * e + D * f + F}};
}

std::optional<Affine> Affine::inverse() const {
  const auto& [a, b, c, d, e, f] = m;
  const double det = a * d - b * c;
  // Also refuses a NaN determinant: the comparison below is false for NaN.
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const double k = 1.0 / det;
  return Affine{{d * k, -b * k, -c * k, a * k, (c * f - d * e) * k, (b * e - a * f) * k}};
}

Point Affine::apply(const Point& p) const {
  return Point{m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

template <class Self, class V>
void Affine::fields(Self& self, V& v) {
  v("m", self.m);
}

void Affine::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

record::Result<Affine> Affine::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Affine>(v, "Affine", o);
}

void Homography::serialize(Sink& s) const { record::write(s, m); }

record::Result<Homography> Homography::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  Homography h;
  if (auto st = record::read(v, h.m, o); !st) return std::unexpected(std::move(st.error()));
  return h;
}

// ---- Debug text -----------------------------------------------------------------------

std::string to_string(const Rect& r) {
  return record::debug_text("Rect", r);
}
std::string to_string(const Point& p) {
  return record::debug_text("Point", p);
}
std::string to_string(const Size& s) {
  return record::debug_text("Size", s);
}
std::string to_string(const Affine& a) {
  return record::debug_text("Affine", a);
}

std::string to_string(const TileCoord& t) {
  return "TileCoord { x: " + std::to_string(t.x) + ", y: " + std::to_string(t.y) + " }";
}

std::ostream& operator<<(std::ostream& o, const Rect& r) { return o << to_string(r); }
std::ostream& operator<<(std::ostream& o, const Point& p) { return o << to_string(p); }
std::ostream& operator<<(std::ostream& o, const Size& s) { return o << to_string(s); }
std::ostream& operator<<(std::ostream& o, const Affine& a) { return o << to_string(a); }
std::ostream& operator<<(std::ostream& o, const TileCoord& t) { return o << to_string(t); }

}  // namespace brevanto
