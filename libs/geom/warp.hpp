// Warp settings: fifteen named warp styles driven by a bend and two distortions over a
// box, or a free-form Bezier mesh for the custom style. A Warp maps points from the
// unwarped to the warped plane (document pixels, y growing downwards; "lower" and
// "upper" in style names mean larger and smaller y). Stored forms are written and read
// with geom/warp_records.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/record_fwd.hpp"
#include "geom/bezier_mesh.hpp"
#include "geom/geom.hpp"

namespace brevanto {

enum class WarpStyle : std::uint8_t {
  None,
  Custom,
  Arc,
  ArcLower,
  ArcUpper,
  Arch,
  Bulge,
  ShellLower,
  ShellUpper,
  Flag,
  Wave,
  Fish,
  Rise,
  Fisheye,
  Inflate,
  Squeeze,
  Twist,
};

// The identifier used in JSON and command parameters: "arcLower" for ArcLower.
std::string_view id(WarpStyle s);
// The enumeration value of PSD warp descriptors: "warp" + the variant name ("warpArcLower").
std::string_view psd_key(WarpStyle s);
// The forgiving parser for command parameters, PSD descriptors and text warps: removes
// every Unicode White_Space character, lower-cases ASCII letters and compares with the
// identifiers and PSD keys ("Arc Lower", "ARCLOWER", "warp arc lower" are all ArcLower).
std::optional<WarpStyle> parse_warp_style(std::string_view text);

// Debug text: the variant name ("ArcLower").
std::string to_string(WarpStyle s);
std::ostream& operator<<(std::ostream& o, WarpStyle s);

// A named style prepared over a centre and half extents. Builders normalise bend and
// distortions to [-1, 1] and guarantee half extents greater than 0.
struct StyleWarp {
  double center_x = 0.0;
  double center_y = 0.0;
  double half_width = 1.0;
  double half_height = 1.0;
  double bend = 0.0;
  double h_distort = 0.0;
  double v_distort = 0.0;
  WarpStyle style = WarpStyle::None;
  bool vertical = false;

  // The style's mapping of one point. Allocates nothing; at most one sine/cosine pair.
  Point apply(double x, double y) const;
};

// A percentage as used by the named styles: v / 100 clamped to [-1, 1]; non-finite -> 0.
double normalize_percent(double v);

struct Warp {
  WarpStyle style = WarpStyle::None;
  double bend = 0.0;       // percent, nominally -100..100, never clamped when stored
  double h_distort = 0.0;  // percent
  double v_distort = 0.0;  // percent
  bool vertical = false;   // false: bend along the horizontal axis
  std::array<double, 4> bounds{0.0, 0.0, 0.0, 0.0};  // x0, y0, x1, y1
  std::optional<BezierMesh> mesh;  // used only by the Custom style

  // The warped position of an unwarped point. Degenerate settings (no positive box,
  // all-zero normalised values, no mesh) map every point to itself; so does a custom
  // mesh whose point count does not fit its grid.
  Point map(double x, double y) const;

  // True when the warp leaves every point where it is. For a custom warp: the mesh's
  // control points all lie within 1e-9 of the plain box mesh over its own split lists.
  bool is_identity() const;

  // A mesh representing the warp: a copy of the custom mesh when there is one, otherwise
  // the fit of map over the bounds with columns x rows evenly split patches (each count
  // limited to 1..64).
  BezierMesh to_mesh(std::uint32_t columns, std::uint32_t rows) const;

  // Every field; floats with floating-point equality (NaN never equals itself).
  bool operator==(const Warp&) const = default;

  // {"style", "bend", "hDistort", "vDistort", "vertical", "bounds", "mesh"}: bend,
  // distortions and vertical default to 0 / false, an absent or null mesh is none.
  void serialize(Sink& s) const;
  static record::Result<Warp> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Debug text: Warp { style: Arc, bend: 50.0, ..., bounds: [0.0, 0.0, 100.0, 50.0], mesh: None }.
std::string to_string(const Warp& w);
std::ostream& operator<<(std::ostream& o, const Warp& w);

}  // namespace brevanto
