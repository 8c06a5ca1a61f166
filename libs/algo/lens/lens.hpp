// The optical model behind Lens Correction and the per-pixel lens remapping.
//
// LensMap turns the correction settings into a pure function from an output pixel position
// to three source positions (red, blue, and every other channel) and a brightness gain: a
// scale about the centre, a rotation, a vertical and horizontal perspective, radial and
// tangential (Brown-Conrady) distortion, lateral chromatic aberration per channel and a
// vignette gain, in that order. auto_scale finds the smallest scale at which the corrected
// image fills its rectangle; generic_profile builds a lens profile from a focal length.
//
// remap renders a surface through any such mapping on the data-parallel pool, each surface
// tile in bands of its blocks: Catmull-Rom (a = -0.5) on 4 x 4 premultiplied taps, red and
// blue read from their own positions in RGB and Indexed, the gain applied per mode (CMYK on
// the ink's complement, Lab on lightness only), and the edge mode deciding what lies
// outside the bounds (repeated edge pixels, transparency, or a fill colour blended by
// coverage; under transparency a pixel wholly outside is all zero, colour included).
// A block's source window is the box around its pixels' taps; where that box would exceed
// a bound (a perspective near the horizon, a small scale) the block is rendered in quarters,
// down to single pixels, so the memory a worker holds stays bounded. The values do not
// depend on the window.
// Pixel (i, j) has its centre at (i + 0.5, j + 0.5). The result has the source's mode and
// sample type, with alpha when the source has it or the edge mode is Transparency.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/interrupt.hpp"
#include "geom/geom.hpp"
#include "geom/quarters.hpp"
#include "raster/surface.hpp"

namespace brevanto::lens {

// A lens's own correction coefficients.
struct LensProfile {
  std::string name;
  double k1 = 0, k2 = 0;              // radial distortion
  double p1 = 0, p2 = 0;              // tangential distortion
  double vig1 = 0, vig2 = 0, vig3 = 0;  // vignette falloff polynomial
  double ca_red = 0, ca_blue = 0;     // lateral chromatic scale of red and blue
};

// What fills output pixels that have no source.
struct LensEdge {
  enum class Kind : std::uint8_t { EdgeExtension, Transparency, FillColor };
  Kind kind = Kind::Transparency;
  std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};  // straight RGBA, FillColor only

  static LensEdge extension() { return {Kind::EdgeExtension, {0, 0, 0, 1}}; }
  static LensEdge transparency() { return {Kind::Transparency, {0, 0, 0, 1}}; }
  static LensEdge fill(std::array<float, 4> c) { return {Kind::FillColor, c}; }
};

struct LensSettings {
  std::optional<LensProfile> profile;
  double distortion = 0;        // -100..100; positive removes barrel distortion
  double red_cyan = 0;          // -100..100
  double blue_yellow = 0;       // -100..100
  double vignette_amount = 0;   // -100..100; positive brightens the edges
  double vignette_midpoint = 50;  // 0..100
  double vertical = 0;          // -100..100
  double horizontal = 0;        // -100..100
  double angle = 0;             // degrees
  double scale = 100;           // percent
  LensEdge edge{};
  bool correct_distortion = true;
  bool correct_vignette = true;
  bool correct_ca = true;
};

// One sampled position: the base position (every channel but red and blue), the red and
// blue positions, and the gain.
struct LensSample {
  double x = 0, y = 0;
  double rx = 0, ry = 0;
  double bx = 0, by = 0;
  float gain = 1.0f;
};

class LensMap {
 public:
  LensMap(const LensSettings& settings, const Rect& rect);
  // None when the perspective puts the point beyond the horizon.
  std::optional<LensSample> sample(double x, double y) const;

  double cx = 0, cy = 0, sin_a = 0, cos_a = 1, radius = 1;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0;
  double cr = 0, cb = 0;
  double vig1 = 0, vig2 = 0, vig3 = 0;
  double amount = 0, midpoint = 0.5;
  std::array<double, 9> perspective{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double s = 1;
};

// The mapping remap calls once per destination pixel centre; it must be safe to call from
// several threads at once.
using LensMapping = std::function<std::optional<LensSample>(double x, double y)>;

// `source` rendered through `mapping` over `dest`, reading only inside `bounds`.
Surface remap(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
              const LensMapping& mapping);

// remap of `source` through LensMap(settings, rect), with rect as bounds and destination.
Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings);
// The same, its bands rendered in runs that fill the pool (the same pixels), the share of
// the tiles done reported and the cancel read between runs. Once the interrupt asks to stop,
// the rest is left unrendered and the caller, which reads the interrupt after, drops the
// result.
Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings, const Interrupt& interrupt);

// The bound on the source window remap reads for a block of pixels, and the largest window
// it read: a hook for tests, which lower the bound to see blocks split on a small image.
using brevanto::WindowBound;

// remap and correct with `bound` in place of the built-in bound on the window.
Surface remap(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
              const LensMapping& mapping, WindowBound& bound);
Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings, WindowBound& bound);

// The smallest scale in percent, not below settings.scale, at which the corrected image
// covers the whole rectangle; the first growth value at or above 400 when none fits.
double auto_scale(const LensSettings& settings, const Rect& rect);

// A generic profile for a focal length in millimetres (log-interpolated over 12..200 mm).
LensProfile generic_profile(double focal_mm);

}  // namespace brevanto::lens
