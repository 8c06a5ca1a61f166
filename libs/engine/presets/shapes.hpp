// Custom shape presets: the preset record (a name and a vector path), the preset path
// language the built-in outlines are written in, the 34 built-in shapes in five groups,
// fitting an outline into a rectangle, its coverage thumbnail, and the merged list of
// shape groups every reader goes through (the library's groups, then the custom shapes
// made by Define Custom Shape as one more group "Custom Shapes" when there are any).
//
// Library outlines live in one design box, x 0..100 to the right and y 0..100 down; only
// placing a shape fits it to a rectangle in document pixels.
//
// The path language: "M x y" starts a subpath, "L x y …" straight segments, "C x1 y1 x2 y2
// x y …" cubics, "Q qx qy x y …" quadratics (as cubics), "O cx cy r" a whole circle as a
// subpath of its own, "Z" ends the subpath, "!" makes the next subpath started by M or O
// subtract. Commas count as blanks. Every subpath comes out closed (a last anchor on the
// first merges into it), the fill rule NonZero, not inverted. Messages: "unknown command
// `{token}`", "L before M", "curve before M", "unexpected end", "expected a number at
// `{token}`", "empty path".
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "engine/presets/groups.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::presets::shapes {

struct ShapePreset {
  std::string name;
  vector::Path path;
  bool operator==(const ShapePreset&) const = default;
};

std::expected<vector::Path, std::string> parse(std::string_view text);
// The text of a star of `points` points around (50, 50): outer radius 50, inner 50 × `inner`,
// the first vertex at the top, coordinates with three decimals.
std::string star(std::uint32_t points, double inner);
// "Symbols", "Arrows", "Speech Bubbles", "Nature", "Animals".
Groups<ShapePreset> builtin();

// The path mapped so that its control bounds fill [x, y, w, h]; with keep_aspect scaled
// uniformly by the smaller scale and centred. A path without knots comes back unchanged;
// an extent below 1e-9 counts as 1e-9.
vector::Path fit(const vector::Path& path, const std::array<double, 4>& rect, bool keep_aspect);
// The coverage of the outline fitted (keeping its aspect) into a square of `size` pixels
// (clamped to 4..512) less a margin of max(8 %, 1 pixel), row by row.
std::vector<float> thumbnail(const vector::Path& path, std::uint32_t size);

// The session's shape groups, then "Custom Shapes" with every readable custom shape when
// there is at least one.
Groups<ShapePreset> all_groups(const Session& s);

// A stored preset: {"name", "path"} (others ignored) or [name, path], the path in its
// stored form.
std::expected<ShapePreset, std::string> read_stored(const json::Value& v);
json::Value stored(const ShapePreset& p);

}  // namespace brevanto::presets::shapes
