#include "geom/geom.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "geom/geom_records.hpp"

namespace brevanto {

namespace {

// Narrows a 64-bit coordinate to the 32-bit range, clamping instead of wrapping.
std::int32_t clamp_coord(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A float in debug text: the shortest round-trip form, whole values keeping ".0".
// The JSON writer turns non-finite values into null; debug text names them instead.
void append_debug_f64(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    json::append_f64(out, v);
  }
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

std::vector<Rect> tile_pieces(const Rect& region) {
  std::vector<Rect> out;
  const TileRange range = region.tiles();
  // Every tile of a non-empty region overlaps it, so each piece is non-empty; empty
  // pieces are still filtered as a guard. The reservation is capped so that a huge
  // region does not reserve up front.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(range.size(), 1u << 16)));
  for (TileCoord t : range) {
    Rect piece = Rect::intersect(t.rect(), region);
    if (!piece.is_empty()) out.push_back(piece);
  }
  return out;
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

void Rect::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "x0", x0);
  record::field(s, "y0", y0);
  record::field(s, "x1", x1);
  record::field(s, "y1", y1);
  s.end_object();
}

record::Result<Rect> Rect::deserialize(const json::Value& v) {
  Rect r;
  record::StructReader s(v, "Rect", 4);
  s.req("x0", r.x0).req("y0", r.y0).req("x1", r.x1).req("y1", r.y1);
  if (auto st = s.finish(); !st) return std::unexpected(std::move(st.error()));
  return r;
}

// ---- Points and sizes -----------------------------------------------------------------

void Point::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "x", x);
  record::field(s, "y", y);
  s.end_object();
}

record::Result<Point> Point::deserialize(const json::Value& v) {
  Point p;
  record::StructReader s(v, "Point", 2);
  s.req("x", p.x).req("y", p.y);
  if (auto st = s.finish(); !st) return std::unexpected(std::move(st.error()));
  return p;
}

void Size::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "width", width);
  record::field(s, "height", height);
  s.end_object();
}

record::Result<Size> Size::deserialize(const json::Value& v) {
  Size z;
  record::StructReader s(v, "Size", 2);
  s.req("width", z.width).req("height", z.height);
  if (auto st = s.finish(); !st) return std::unexpected(std::move(st.error()));
  return z;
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

void Affine::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "m", m);
  s.end_object();
}

record::Result<Affine> Affine::deserialize(const json::Value& v) {
  Affine a;
  record::StructReader s(v, "Affine", 1);
  s.req("m", a.m);
  if (auto st = s.finish(); !st) return std::unexpected(std::move(st.error()));
  return a;
}

// ---- Debug text -----------------------------------------------------------------------

std::string to_string(const Rect& r) {
  return "Rect { x0: " + std::to_string(r.x0) + ", y0: " + std::to_string(r.y0) +
         ", x1: " + std::to_string(r.x1) + ", y1: " + std::to_string(r.y1) + " }";
}

std::string to_string(const Point& p) {
  std::string out = "Point { x: ";
  append_debug_f64(out, p.x);
  out += ", y: ";
  append_debug_f64(out, p.y);
  out += " }";
  return out;
}

std::string to_string(const Size& s) {
  return "Size { width: " + std::to_string(s.width) +
         ", height: " + std::to_string(s.height) + " }";
}

std::string to_string(const Affine& a) {
  std::string out = "Affine { m: [";
  for (std::size_t i = 0; i < a.m.size(); ++i) {
    if (i) out += ", ";
    append_debug_f64(out, a.m[i]);
  }
  out += "] }";
  return out;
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
