/*
 * Turns a guide kind, an orientation and a frame size into polylines, and holds the tables that
 * tie enum values to names and labels. guides() builds each kind in its base orientation and then
 * mirrors the finished points, so no shape needs orientation code of its own. Past the check for a
 * usable size, the frame's size shapes only the grid, the diagonals and the triangle, where
 * spacing or angles on screen count. Nothing is remembered between calls: kind and orientation
 * live in ToolOptions.
 */
#include "interface/tools/crop/crop_overlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace brevanto::interface::crop_overlay {

namespace {

struct KindRow {
  std::string_view id, label;
};
// Rows are looked up by enum value, and the lookups by name cast a row's index back to the enum,
// so the order must follow the enum's. The same holds for kShows.
constexpr std::array<KindRow, 6> kKinds{{{"thirds", "Rule of Thirds"},
                                          {"grid", "Grid"},
                                          {"diagonal", "Diagonal"},
                                          {"triangle", "Triangle"},
                                          {"goldenRatio", "Golden Ratio"},
                                          {"goldenSpiral", "Golden Spiral"}}};
constexpr std::array<KindRow, 3> kShows{{{"auto", "Auto Show Overlay"},
                                          {"always", "Always Show Overlay"},
                                          {"never", "Never Show Overlay"}}};

constexpr double kPhi = 1.618034;

// The spiral in the golden rectangle [0, phi] x [0, 1]: twelve quarter arcs, each through
// the square cut off the rest of the rectangle.
Polyline spiral() {
  Polyline out;
  // These four bound the part of the rectangle not yet cut; (px, py) is where the last arc ended.
  double left = 0.0, right = kPhi, top = 0.0, bottom = 1.0;
  double px = 0.0, py = 1.0;
  std::vector<std::array<double, 2>> pts{{px, py}};
  for (int j = 0; j < 12; ++j) {
    const double s = std::min(right - left, bottom - top);
    if (s < 0.0001) break;
    double cx = 0, cy = 0, ex = 0, ey = 0;
    // Squares come off the left, top, right and bottom in turn. Each centre is the corner of the
    // square that lies s away from both the pen and the arc's end (ex, ey). First pass: s = 1, the
    // arc runs from (0, 1) about (1, 1) to (1, 0), and left becomes 1.
    switch (j % 4) {
      case 0: cx = left + s, cy = bottom, ex = left + s, ey = top, left += s; break;
      case 1: cx = left, cy = top + s, ex = right, ey = top + s, top += s; break;
      case 2: cx = right - s, cy = top, ex = right - s, ey = bottom, right -= s; break;
      default: cx = right, cy = bottom - s, ex = left, ey = bottom - s, bottom -= s; break;
    }
    const double a0 = std::atan2(py - cy, px - cx), a1 = std::atan2(ey - cy, ex - cx);
    // Takes the short way round. The first arc has a0 = pi and a1 = -pi/2, so d = -3pi/2 becomes
    // pi/2; unadjusted, it would sweep three quarters of a circle.
    double d = a1 - a0;
    if (d > std::numbers::pi)
      d -= 2.0 * std::numbers::pi;
    else if (d < -std::numbers::pi)
      d += 2.0 * std::numbers::pi;
    // Starts at 1 because the arc's first point is already the last one in pts.
    for (int k = 1; k <= 12; ++k) {
      const double a = a0 + d * k / 12.0;
      pts.push_back({cx + s * std::cos(a), cy + s * std::sin(a)});
    }
    px = pts.back()[0], py = pts.back()[1];
  }
  out.reserve(pts.size());
  // Dividing x by phi fits the golden rectangle to the unit frame; the clamp takes off rounding
  // that lands just outside it.
  for (const auto& p : pts)
    out.push_back({std::clamp(float(p[0] / kPhi), 0.0f, 1.0f), std::clamp(float(p[1]), 0.0f, 1.0f)});
  return out;
}

}  // namespace

// The remainder keeps a value beyond the table readable: 7 gives row 1, "grid".
std::string_view id_of(CropOverlay k) { return kKinds[std::size_t(k) % kKinds.size()].id; }
std::string_view label_of(CropOverlay k) { return kKinds[std::size_t(k) % kKinds.size()].label; }
std::string_view id_of(OverlayShow s) { return kShows[std::size_t(s) % kShows.size()].id; }
std::string_view label_of(OverlayShow s) { return kShows[std::size_t(s) % kShows.size()].label; }

std::optional<CropOverlay> overlay_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i].id == id) return CropOverlay(i);
  return std::nullopt;
}

std::optional<OverlayShow> show_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kShows.size(); ++i)
    if (kShows[i].id == id) return OverlayShow(i);
  return std::nullopt;
}

CropOverlay next(CropOverlay k) { return CropOverlay((std::size_t(k) + 1) % kKinds.size()); }

void choose(ToolOptions& o, CropOverlay k) {
  // Must compare before the assignment below; choosing the current kind again keeps its
  // orientation.
  if (o.crop_overlay != k) o.crop_overlay_orientation = 0;
  o.crop_overlay = k;
}

std::uint8_t orientations(CropOverlay k) {
  return k == CropOverlay::Triangle ? 2 : k == CropOverlay::GoldenSpiral ? 4 : 1;
}

std::uint8_t advanced(CropOverlay k, std::uint8_t orientation) {
  const std::uint8_t n = orientations(k);
  // n is a power of two, so n - 1 works as a bit mask. A 3 left from the spiral counts as 1 for
  // the triangle and advances to 0.
  const std::uint8_t o = std::uint8_t((orientation & (n - 1)) + 1);
  return o == n ? 0 : o;
}

std::vector<Polyline> guides(CropOverlay kind, std::uint8_t orientation, float width, float height) {
  std::vector<Polyline> out;
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1.0f || height < 1.0f) return out;
  auto cross_at = [&](float a, float b) {
    for (float f : {a, b}) {
      out.push_back({{f, 0.0f}, {f, 1.0f}});
      out.push_back({{0.0f, f}, {1.0f, f}});
    }
  };
  switch (kind) {
    case CropOverlay::Thirds: cross_at(1.0f / 3.0f, 2.0f / 3.0f); break;
    case CropOverlay::GoldenRatio: cross_at(0.381966f, 0.618034f); break;
    case CropOverlay::Grid: {
      // Cells are about 32 screen points wide: 320 gives 10 cells and 9 inner lines. The lower
      // bound of 2 leaves a small frame one middle line.
      const int nx = std::clamp(int(std::floor(width / 32.0f)), 2, 96);
      const int ny = std::clamp(int(std::floor(height / 32.0f)), 2, 96);
      for (int i = 1; i < nx; ++i) out.push_back({{float(i) / float(nx), 0.0f}, {float(i) / float(nx), 1.0f}});
      for (int j = 1; j < ny; ++j) out.push_back({{0.0f, float(j) / float(ny)}, {1.0f, float(j) / float(ny)}});
      break;
    }
    case CropOverlay::Diagonal: {
      // Equal lengths on screen along both axes make 45-degree lines from the corners. At 300 x
      // 200, m = 200, a = 0.667 and b = 1.
      const float m = std::min(width, height), a = m / width, b = m / height;
      out.push_back({{0.0f, 0.0f}, {a, b}});
      out.push_back({{1.0f, 0.0f}, {1.0f - a, b}});
      out.push_back({{0.0f, 1.0f}, {a, 1.0f - b}});
      out.push_back({{1.0f, 1.0f}, {1.0f - a, 1.0f - b}});
      break;
    }
    case CropOverlay::Triangle: {
      // The feet of the perpendiculars (on screen) from (1, 0) and (0, 1) onto the diagonal.
      float t = 0, u = 0;
      // Both feet lie on the diagonal, so one number places each. At 400 x 200, q = 0.5, t = 0.8
      // and u = 0.2.
      if (width < height) {
        const float q = width / height;
        u = 1.0f / (q * q + 1.0f);
        t = 1.0f - u;
      } else {
        const float q = height / width;
        t = 1.0f / (q * q + 1.0f);
        u = 1.0f - t;
      }
      out.push_back({{0.0f, 0.0f}, {1.0f, 1.0f}});
      out.push_back({{1.0f, 0.0f}, {t, t}});
      out.push_back({{0.0f, 1.0f}, {u, u}});
      break;
    }
    case CropOverlay::GoldenSpiral: out.push_back(spiral()); break;
  }
  // Must match orientations() minus 1 for each kind. Bit 0 mirrors left to right, bit 1 top to
  // bottom, and both together make a half turn.
  const std::uint8_t mask = kind == CropOverlay::Triangle ? 1 : kind == CropOverlay::GoldenSpiral ? 3 : 0;
  const std::uint8_t o = orientation & mask;
  if (o != 0)
    for (Polyline& l : out)
      for (ui::Vec2& p : l) {
        if (o & 1u) p.x = 1.0f - p.x;
        if (o & 2u) p.y = 1.0f - p.y;
      }
  return out;
}

}  // namespace brevanto::interface::crop_overlay
