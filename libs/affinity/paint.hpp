// Fills, strokes and colours of the .af* files' objects: the active fill and stroke read from their
// small object graphs into plain records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "affinity/geometry.hpp"
#include "affinity/stream.hpp"

namespace brevanto::affinity {

struct Reader;

struct Colour {
  std::uint8_t model = 0;  // 0 RGB, 1 CMYK, 2 grey, 3 Lab
  std::array<double, 5> components{};
  bool operator==(const Colour&) const = default;
};

struct Stop {
  Colour colour;
  double position = 0;
  double midpoint = 0.5;
  bool operator==(const Stop&) const = default;
};

namespace paint_kind {
struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Solid {
  Colour colour;
  bool operator==(const Solid&) const = default;
};
struct Gradient {
  std::vector<Stop> stops;
  Affine transform;
  std::uint8_t kind = 0;  // 0 linear, 1 radial, 2 angle
  bool operator==(const Gradient&) const = default;
};
}  // namespace paint_kind

using Paint = std::variant<paint_kind::Empty, paint_kind::Solid, paint_kind::Gradient>;

struct Dash {
  std::vector<double> dashes;
  double phase = 0;
  bool operator==(const Dash&) const = default;
};

struct Stroke {
  std::optional<Dash> dash;
  Paint paint;
  double width = 1;
  double miter_limit = 4;
  bool behind = false;
  std::uint8_t cap = 0;    // 0 butt, 1 round, 2 square
  std::uint8_t join = 0;   // 0 miter, 1 round
  std::uint8_t align = 0;  // 0 centred, 1 inside, 2 outside
  bool operator==(const Stroke&) const = default;
};

namespace paint {

constexpr std::size_t kMaxStops = 1024;
// Spot colours lead through "srgb" or "base" to further colours; the chain is followed at
// most this many links, a loop giving no colour.
constexpr int kMaxColourLinks = 16;

std::optional<Colour> color(Reader& reader, std::size_t index);
std::array<double, 3> hsl(double h, double s, double l);
std::optional<std::vector<double>> floats(const Value* value);
std::optional<std::size_t> current(const Stream& s, std::size_t index, std::string_view list, std::string_view at);
std::optional<Paint> descriptor(Reader& reader, std::size_t index, const Affine& transform);
std::vector<Paint> fills(Reader& reader, std::size_t index, const Affine& transform);
std::vector<Stroke> stroke(Reader& reader, std::size_t index, const Affine& world);

}  // namespace paint
}  // namespace brevanto::affinity
