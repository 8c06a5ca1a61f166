// The explicit outline of a vector object of the .af* files: compound objects (their children put
// together), curves (node lists in a data object, with optional rounded corners) and shape
// nodes (a parametric shape). The result is in the object's own coordinates.
#pragma once

#include <optional>

#include "affinity/geometry.hpp"
#include "affinity/stream.hpp"

namespace brevanto::affinity {

struct Reader;

struct Outline {
  Path path;
  bool even_odd = false;
};

namespace geometry {

constexpr std::uint64_t kMaxNodes = 4000000;
constexpr int kMaxCompoundDepth = 128;

std::optional<Outline> outline(Reader& reader, std::size_t index, Tag class_, const Affine& transform);

}  // namespace geometry

namespace shapes {

// The parametric shape `index` inside its bounding rectangle; none for an index outside the
// stream.
std::optional<Outline> shape(Reader& reader, std::size_t index, double x0, double y0, double x1, double y1,
                             const Affine& transform);

}  // namespace shapes
}  // namespace brevanto::affinity
