// Points, rectangles and colours in the interface's logical points (y grows downwards).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevanto::ui {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  float length() const { return std::hypot(x, y); }
};

struct Rect {
  Vec2 min;
  Vec2 max;
  bool operator==(const Rect&) const = default;

  static Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 size() const { return {width(), height()}; }
  Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  // Half-open on the far edges, so that rectangles sharing an edge never both contain a point.
  bool contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
  bool is_finite() const {
    return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(max.x) &&
           std::isfinite(max.y);
  }
  Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
            {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
};

// An 8-bit sRGB colour with premultiplied alpha: every channel is at most the alpha.
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color32&) const = default;

  // From straight (unassociated) channels, rounded.
  static Color32 from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto m = [a](std::uint8_t c) {
      return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 127u) / 255u);
    };
    return {m(r), m(g), m(b), a};
  }
  static constexpr Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
};

}  // namespace brevanto::ui
