// The Puppet Warp workspace's record and its toolkit-free decisions: the mesh over the
// layer's opaque pixels, the solver bound to the pins, the pin under a press (within a
// screen tolerance, the nearest, the earlier of equals), a new pin on the top triangle of
// the deformed mesh, Alt removing a pin, drags solved quickly (6 iterations from the last
// deformation) and releases fully (40), the automation settings, the description and the
// parameters the commit sends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algo/puppet/puppet.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::puppet_ui {

using puppet::PuppetDensity;
using puppet::PuppetMode;
using puppet::PuppetPin;
using puppet::Vec2;

inline constexpr std::string_view kNoOpaque = "Could not use Puppet Warp: no opaque pixels";
inline constexpr std::string_view kNoOpaqueAtDensity =
    "Could not use Puppet Warp: no opaque pixels at this density and expansion";

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Drag, Release };
  Kind kind = Kind::Press;
  double x = 0, y = 0;  // document pixels
};

struct PuppetSession {
  std::optional<std::size_t> selected;
  std::optional<std::size_t> dragged;
  std::string command;  // the id that opened the workspace
  std::vector<PuppetPin> pins;
  double expansion = 2;
  PuppetMode mode = PuppetMode::normal;
  PuppetDensity density = PuppetDensity::normal;
  puppet::PuppetMesh mesh;
  std::vector<Vec2> deformed;
  std::vector<std::size_t> order;
  std::optional<puppet::PuppetSolver> solver;
  Surface surface;
  std::shared_ptr<const Document> backdrop;
  std::uint64_t tex_id = 0;
  LayerId layer{};
  Rect bounds;
  float alpha = 1;
  bool show_mesh = true;
  // Counts every change of the deformation; the canvas preview of the generation it shows.
  std::uint64_t generation = 0;
  std::shared_ptr<const Document> shown;
  std::uint64_t shown_generation = 0;

  void rebuild_mesh();
  // After density or expansion were set: the previous values come back when the new mesh
  // has no triangle, with kNoOpaqueAtDensity.
  std::optional<std::string> remesh_or_restore(PuppetDensity previous_density, double previous_expansion);
  void rebind();
  void solve(bool full);
  json::Value describe() const;

  // The pointer, `tolerance` being the hit distance in document pixels.
  void pointer(const PointerEvent& e, bool alt, double tolerance);
  // The nearest pin whose dst is within `tolerance` of (x, y); the earlier of equals.
  std::optional<std::size_t> pin_at(double x, double y, double tolerance) const;
  // The rest point under (x, y) on the top triangle of the deformed mesh, if any.
  std::optional<Vec2> rest_point_at(double x, double y) const;

  // Whether the pins change anything (a moved dst, or a rotation that is not a whole turn).
  bool changes() const;
  // The command's parameters: pins, mode, density, expansion and layer (no interpolation).
  json::Value commit_params() const;
  // The automation settings of {"ui": {...}}: mode, density, expansion, showMesh; the
  // failure text stops at its key.
  std::optional<std::string> apply_settings(const json::Value& ui);
};

// The hit tolerance of the pins: 8 points in document pixels at view scale `z` (zoom over
// points per pixel; a value that is not a positive finite number counts as 1).
double pin_tolerance(double z);

}  // namespace brevanto::interface::puppet_ui
