/*
 * Builds a Warp from command parameters by reading them into a WarpParams record and then choosing
 * one source for the shape. A whole `warp` object wins, then a named `style`, then a custom `mesh`
 * or `grid`. warp_from_params and inline_warp both end in warp_from_record, which holds the checks
 * and their order; they differ in where the box comes from and in whether an absent warp is an
 * error.
 */
#include "engine/commands/params/warp_params.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/commands/params/schema.hpp"
#include "geom/bezier_mesh_records.hpp"
#include "geom/warp_records.hpp"

namespace brevanto::warp_cmds {

namespace {

constexpr std::string_view kPass = "pass `style` (arc, flag, …, custom), `mesh` or `warp`";

double number_or(const commands::Given<json::Value>& v, double fallback) {
  const json::Number* n = v.given ? v.value.if_number() : nullptr;
  return n != nullptr ? n->as_f64() : fallback;
}

// A grid count: a non-negative whole number, else 1 (BezierMesh::identity holds it to
// 1..64).
std::uint32_t count_of(const json::Array& a, std::size_t i) {
  const json::Number* n = i < a.size() ? a[i].if_number() : nullptr;
  const double f = n != nullptr ? n->as_f64() : -1.0;
  // Written as a negated condition so that NaN fails it too. The -1 standing for a missing or
  // non-numeric entry also ends here, as does 2.5; they count as 1.
  if (!(f >= 0.0 && f == std::floor(f))) return 1;
  // Capped before the cast, because converting a double too large for the integer type is
  // undefined; 200 becomes 64.
  return static_cast<std::uint32_t>(std::min(f, 64.0));
}

EngineError refuse(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

}  // namespace

WarpParams warp_record(const json::Value& params, std::string_view id) {
  // A failed read is dropped in favour of an empty record, so its error does not reach the caller.
  auto p = commands::read_params<WarpParams>(params, id);
  return p ? std::move(*p) : WarpParams{};
}

std::expected<Warp, EngineError> warp_from_params(std::string_view id, const json::Value& params,
                                                  const std::array<double, 4>& box) {
  if (!params.is_object()) return std::unexpected(refuse(id, kPass));
  return warp_from_record(id, warp_record(params, id), box);
}

std::expected<Warp, EngineError> warp_from_record(std::string_view id, const WarpParams& p,
                                                  const std::array<double, 4>& box) {
  // A given flag or amount of another JSON type is refused with the record reader's text,
  // never read as off or as its default.
  using Kind = commands::ParamField::Kind;
  // Runs before the source is chosen, so a mistyped `bend` is refused even beside a complete
  // `warp` object.
  for (const auto& [key, g, kind] : {std::tuple{std::string_view("vertical"), &p.vertical, Kind::Bool},
                                     std::tuple{std::string_view("bend"), &p.bend, Kind::Number},
                                     std::tuple{std::string_view("hDistort"), &p.h_distort, Kind::Number},
                                     std::tuple{std::string_view("vDistort"), &p.v_distort, Kind::Number}})
    if (g->given)
      if (auto why = commands::type_refusal(kind, key, g->value)) return std::unexpected(refuse(id, *why));
  // Returns early: the box, `style`, and the distortion keys have no effect on a warp given whole.
  if (p.warp.given) {
    auto w = Warp::deserialize(p.warp.value);
    if (!w) return std::unexpected(refuse(id, "bad `warp`: " + w.error().message()));
    if (w->mesh && !w->mesh->is_valid()) return std::unexpected(refuse(id, "malformed warp mesh"));
    return std::move(*w);
  }
  Warp w;
  // A `style` that is not a string counts as absent here, leaving `mesh` or `grid` to decide.
  if (const std::string* name = p.style.given ? p.style.value.if_string() : nullptr) {
    const std::optional<WarpStyle> parsed = parse_warp_style(*name);
    if (!parsed) return std::unexpected(refuse(id, "unknown warp style \"" + *name + "\""));
    w.style = *parsed;
  } else if (p.mesh.given || p.grid.given) {
    w.style = WarpStyle::Custom;
  } else {
    return std::unexpected(refuse(id, kPass));
  }
  w.bend = number_or(p.bend, 50.0);
  w.h_distort = number_or(p.h_distort, 0.0);
  w.v_distort = number_or(p.v_distort, 0.0);
  w.vertical = p.vertical.given && p.vertical.value.if_bool() != nullptr && *p.vertical.value.if_bool();
  w.bounds = box;
  // A mesh is read just for the custom style; beside another named style, `mesh` and `grid` are
  // ignored.
  if (w.style == WarpStyle::Custom) {
    if (p.mesh.given) {
      auto m = BezierMesh::deserialize(p.mesh.value);
      if (!m) return std::unexpected(refuse(id, "bad `mesh`: " + m.error().message()));
      // A mesh of 2 columns and 1 row needs 7×4 points.
      if (!m->is_valid())
        return std::unexpected(refuse(id, "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"));
      w.mesh = std::move(*m);
    } else {
      const json::Array none;
      const json::Array* a = p.grid.given ? p.grid.value.if_array() : nullptr;
      // Missing counts become 1, so `grid` [3] gives 3 columns and 1 row, and no grid at all gives
      // a single patch.
      w.mesh = BezierMesh::identity(box[0], box[1], box[2], box[3], count_of(a ? *a : none, 0),
                                    count_of(a ? *a : none, 1));
    }
  }
  return w;
}

std::optional<std::expected<Warp, EngineError>> inline_warp(std::string_view id, const json::Value& params) {
  if (!params.is_object()) return std::nullopt;
  const WarpParams p = warp_record(params, id);
  // `grid` alone does not ask for a warp here, although warp_from_record would accept it. The
  // outer optional separates "no warp asked for" from a refused one.
  if (!p.warp.given && !p.mesh.given && !p.style.given) return std::nullopt;
  std::array<double, 4> box{0, 0, 1, 1};
  if (const json::Array* a = p.rect.given ? p.rect.value.if_array() : nullptr)
    for (std::size_t i = 0; i < 4 && i < a->size(); ++i)
      if (const json::Number* n = (*a)[i].if_number()) box[i] = n->as_f64();
  return warp_from_record(id, p, box);
}

}  // namespace brevanto::warp_cmds
