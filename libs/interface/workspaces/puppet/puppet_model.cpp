/*
 * Turns pins placed on a layer into a deformed triangle mesh and keeps the derived data in step
 * with them. The work forms a chain: rebuild_mesh makes the mesh and calls rebind, which creates
 * the solver and calls solve, which fills deformed and order and raises generation. A change must
 * enter the chain early enough: density or expansion at the mesh, the number of pins or their
 * fixed rotation at rebind, and targets, depths or mode at solve. pointer and apply_settings make
 * these choices for canvas and automation input.
 */
#include "interface/workspaces/puppet/puppet_model.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/record.hpp"

namespace brevanto::interface::puppet_ui {

namespace {

// The solver's flags as a plain array (std::vector<bool> has no contiguous storage).
struct Fixed {
  std::unique_ptr<bool[]> flags;
  std::size_t n;
  // The extra element keeps the array non-empty without pins; the span covers just the n real
  // flags. It points into this object, which must outlive its use.
  explicit Fixed(const std::vector<PuppetPin>& pins) : flags(new bool[pins.size() + 1]), n(pins.size()) {
    for (std::size_t i = 0; i < n; ++i) flags[i] = pins[i].rotate.has_value();
  }
  std::span<const bool> span() const { return {flags.get(), n}; }
};

// fmod keeps the sign of its input, so -90 becomes 270 and -360 becomes a zero that compares
// equal. The test is exact: 720 passes, 359.999 does not.
bool whole_turn(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  return r == 0;
}

}  // namespace

double pin_tolerance(double z) {
  // Written as !(z > 0) so that NaN is caught too. Scale 2 gives 4 pixels and 0.5 gives 16; the
  // floor of 0.01 caps the result at 800.
  if (!(z > 0) || !std::isfinite(z)) z = 1;
  return 8.0 / std::max(z, 0.01);
}

void PuppetSession::rebuild_mesh() {
  mesh = puppet::build_mesh(surface, bounds, density, expansion);
  rebind();
}

// The members already hold the new values on entry, so the caller must have saved the old ones
// before setting them. The second rebuild brings back the mesh, solver and deformation along with
// the settings.
std::optional<std::string> PuppetSession::remesh_or_restore(PuppetDensity previous_density, double previous_expansion) {
  rebuild_mesh();
  if (!mesh.triangles.empty()) return std::nullopt;
  density = previous_density;
  expansion = previous_expansion;
  rebuild_mesh();
  return std::string(kNoOpaqueAtDensity);
}

// Rest positions and fixed flags are handed over when the solver is created, so adding or removing
// a pin, or switching its rotation between free and fixed, needs this and not just solve.
void PuppetSession::rebind() {
  std::vector<Vec2> src;
  for (const PuppetPin& p : pins) src.push_back(p.src);
  const Fixed fixed(pins);
  solver = puppet::PuppetSolver::create(mesh, src, fixed.span());
  solve(true);
}

void PuppetSession::solve(bool full) {
  if (!solver) return;
  std::vector<Vec2> targets, src;
  std::vector<std::optional<double>> rotations;
  std::vector<std::int32_t> depths;
  for (const PuppetPin& p : pins) {
    targets.push_back(p.dst);
    src.push_back(p.src);
    rotations.push_back(p.rotate);
    depths.push_back(p.depth);
  }
  // The last deformation is a usable start only if it has one point for each vertex of the
  // solver's mesh; otherwise the solve starts from an empty span, as a full one does.
  const bool warm = !full && deformed.size() == solver->mesh().vertices.size();
  deformed = solver->solve(targets, rotations, mode, full ? 40 : 6, warm ? std::span<const Vec2>(deformed)
                                                                         : std::span<const Vec2>());
  order = solver->draw_order(depths, src);
  // The canvas preview compares this number with the one it was rendered for, so a solve that did
  // not raise it would leave the old picture.
  ++generation;
}

json::Value PuppetSession::describe() const {
  return json::Value(json::Object{
      {"layer", json::Value(static_cast<unsigned long long>(layer.value))},
      {"pins", record::to_value(pins)},
      {"mode", json::Value(std::string(record::name_of(mode)))},
      {"density", json::Value(std::string(record::name_of(density)))},
      {"expansion", std::isfinite(expansion) ? json::Value(expansion) : json::Value()},
      {"vertices", json::Value(static_cast<unsigned long long>(mesh.vertices.size()))},
      {"triangles", json::Value(static_cast<unsigned long long>(mesh.triangles.size()))},
      {"selected", selected ? json::Value(static_cast<unsigned long long>(*selected)) : json::Value()}});
}

std::optional<std::size_t> PuppetSession::pin_at(double x, double y, double tolerance) const {
  std::optional<std::size_t> best;
  double bd = 0;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    // Measured to dst, where the pin is drawn, not to its rest position. The strict comparison
    // below keeps the earlier pin on a tie.
    const double d = std::hypot(pins[i].dst[0] - x, pins[i].dst[1] - y);
    if (d <= tolerance && (!best || d < bd)) best = i, bd = d;
  }
  return best;
}

std::optional<Vec2> PuppetSession::rest_point_at(double px, double py) const {
  const std::size_t n = std::min(deformed.size(), mesh.vertices.size());
  // order runs from bottom to top, so walking it backwards finds the visible triangle first where
  // the mesh overlaps itself.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto& t = mesh.triangles[*it];
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    const Vec2 &a = deformed[t[0]], &b = deformed[t[1]], &c = deformed[t[2]];
    // Twice the signed area. Its sign cancels in the weights, so flipped triangles work, and
    // near-zero ones are skipped to avoid the division.
    const double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    if (std::abs(d) < 1e-12) continue;
    // For a = (0,0), b = (10,0), c = (0,10) and the point (2,3), d is 100, wb 0.2, wc 0.3 and wa
    // 0.5. If the rest triangle lies 5 further right, the result is (7,3).
    const double wb = ((px - a[0]) * (c[1] - a[1]) - (py - a[1]) * (c[0] - a[0])) / d;
    const double wc = ((py - a[1]) * (b[0] - a[0]) - (px - a[0]) * (b[1] - a[1])) / d;
    const double wa = 1 - wb - wc;
    if (wb < 0 || wc < 0 || wa < 0) continue;
    const Vec2 &ra = mesh.vertices[t[0]], &rb = mesh.vertices[t[1]], &rc = mesh.vertices[t[2]];
    return Vec2{wa * ra[0] + wb * rb[0] + wc * rc[0], wa * ra[1] + wb * rb[1] + wc * rc[1]};
  }
  return std::nullopt;
}

void PuppetSession::pointer(const PointerEvent& e, bool alt, double tolerance) {
  using K = PointerEvent::Kind;
  switch (e.kind) {
    case K::Press: {
      const auto hit = pin_at(e.x, e.y, tolerance);
      if (hit && !alt) {
        selected = dragged = hit;
      } else if (hit) {
        pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(*hit));
        // Erasing shifts the later indices, so both stored indices are dropped rather than left on
        // another pin.
        selected.reset();
        dragged.reset();
        rebind();
      } else if (!alt) {
        if (auto rest = rest_point_at(e.x, e.y)) {
          // Where the mesh has not moved, the barycentric round trip can miss the point by
          // an ulp, which would make a pin that was only placed count as moved.
          if (std::hypot((*rest)[0] - e.x, (*rest)[1] - e.y) <= 1e-6) *rest = {e.x, e.y};
          pins.push_back(PuppetPin{*rest, {e.x, e.y}, std::nullopt, 0});
          // The new pin is dragged at once, so the same press can place and move it. A press off
          // the mesh adds nothing.
          selected = dragged = pins.size() - 1;
          rebind();
        }
      }
      return;
    }
    case K::Drag:
      if (dragged && *dragged < pins.size() && pins[*dragged].dst != Vec2{e.x, e.y}) {
        pins[*dragged].dst = {e.x, e.y};
        solve(false);
      }
      return;
    case K::Release:
      // The exchange ends the drag even when the index is stale. The full solve then replaces the
      // rough result of the quick drag steps.
      if (const auto d = std::exchange(dragged, std::nullopt); d && *d < pins.size()) {
        pins[*d].dst = {e.x, e.y};
        solve(true);
      }
      return;
  }
}

bool PuppetSession::changes() const {
  for (const PuppetPin& p : pins)
    if (p.dst != p.src || (p.rotate && !whole_turn(*p.rotate))) return true;
  return false;
}

json::Value PuppetSession::commit_params() const {
  return json::Value(json::Object{{"pins", record::to_value(pins)},
                                  {"mode", json::Value(std::string(record::name_of(mode)))},
                                  {"density", json::Value(std::string(record::name_of(density)))},
                                  {"expansion", json::Value(expansion)},
                                  {"layer", json::Value(static_cast<unsigned long long>(layer.value))}});
}

std::optional<std::string> PuppetSession::apply_settings(const json::Value& ui) {
  const json::Object* o = ui.if_object();
  if (o == nullptr) {
    solve(true);
    return std::nullopt;
  }
  const PuppetDensity was_density = density;
  const double was_expansion = expansion;
  // Collects density and expansion changes so that the mesh is rebuilt once, after the keys are
  // read. That path already ends in a full solve.
  bool remesh = false;
  const auto member = [&](std::string_view key) -> const json::Value* {
    const auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
  };
  if (const json::Value* v = member("mode"); v && v->if_string()) {
    const auto m = puppet::parse_mode(*v->if_string());
    if (!m) return std::string("mode: rigid|normal|distort");
    mode = *m;
  }
  if (const json::Value* v = member("density"); v && v->if_string()) {
    const auto d = puppet::parse_density(*v->if_string());
    if (!d) return std::string("density: fewer|normal|more");
    density = *d;
    remesh = true;
  }
  if (const json::Value* v = member("expansion"); v && v->if_number()) {
    const double e = v->if_number()->as_f64();
    // std::clamp would pass NaN on, so it is replaced by 0 first; 500 becomes 200.
    expansion = std::isnan(e) ? 0.0 : std::clamp(e, -200.0, 200.0);
    remesh = true;
  }
  if (const json::Value* v = member("showMesh"); v && v->if_bool()) show_mesh = *v->if_bool();
  if (remesh) return remesh_or_restore(was_density, was_expansion);
  solve(true);
  return std::nullopt;
}

}  // namespace brevanto::interface::puppet_ui
