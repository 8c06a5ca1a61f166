// The mesh edits (split, remove split, regrid) and the split and grid commands, which edit
// either the warp passed in the call or the active smart object's stored warp.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/record.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "engine/commands/warp/warp_internal.hpp"
#include "engine/commands/params/warp_params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "geom/bezier_mesh_records.hpp"
#include "geom/warp_records.hpp"

namespace brevanto::warp_cmds {

namespace {

constexpr std::string_view kGridId = "edit.transform.warpGrid";

// The middle of the central patch along one knot list: the first patch whose upper knot
// is at least 0.5 (the last one when none is).
double middle(const std::vector<double>& k) {
  std::size_t j = k.size() - 2;
  for (std::size_t i = 0; i + 1 < k.size(); ++i)
    if (k[i + 1] >= 0.5) {
      j = i;
      break;
    }
  return (k[j] + k[j + 1]) / 2.0;
}

// The interior knot nearest x (ties to the lower index) and its distance.
std::optional<std::pair<std::size_t, double>> nearest_inner(const std::vector<double>& k, double x) {
  std::optional<std::pair<std::size_t, double>> best;
  for (std::size_t i = 1; i + 1 < k.size(); ++i) {
    const double d = std::fabs(k[i] - x);
    if (!best || d < best->second) best = std::pair{i, d};
  }
  return best;
}

bool split_v(BezierMesh& m, double v) {
  m.transpose();
  const bool done = m.split_u(v);
  m.transpose();
  return done;
}

Warp custom_with(const Warp& old, BezierMesh mesh) {
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = old.bounds;
  w.mesh = std::move(mesh);
  return w;
}

// The smart object the mesh commands edit without a warp in the call.
struct SmartTarget {
  LayerId id;
  const SmartObject* smart = nullptr;
};

std::expected<SmartTarget, EngineError> active_smart_target(const Session& s, std::string_view id,
                                                            std::string_view not_smart) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*st->active_layer));
  const SmartObject* so = l->content.get_if<LayerContent::Smart>();
  if (so == nullptr) return std::unexpected(bad(id, not_smart));
  return SmartTarget{*st->active_layer, so};
}

// The warp of an unwarped smart object: style none over its cached render's content
// bounds mapped into content space (all four corners, or the top-left and bottom-right).
Warp default_warp(const SmartObject& so, bool four_corners) {
  const Rect c = so.cache ? so.cache->content_bounds() : Rect{};
  const Homography inv = placement_of(so).inverse().value_or(Homography{});
  std::vector<Point> corners{project(inv, Point{double(c.x0), double(c.y0)}), project(inv, Point{double(c.x1), double(c.y1)})};
  if (four_corners) {
    corners.push_back(project(inv, Point{double(c.x1), double(c.y0)}));
    corners.push_back(project(inv, Point{double(c.x0), double(c.y1)}));
  }
  Warp w;
  w.bounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Point& p : corners) {
    w.bounds[0] = std::min(w.bounds[0], p.x), w.bounds[1] = std::min(w.bounds[1], p.y);
    w.bounds[2] = std::max(w.bounds[2], p.x), w.bounds[3] = std::max(w.bounds[3], p.y);
  }
  return w;
}

json::Value reply(std::optional<LayerId> layer, const Warp& w) {
  json::Object o{{"warp", record::to_value(w)}};
  if (layer) o.insert_or_assign("layer", json::Value(layer->value));
  return json::Value(std::move(o));
}

// Stores a new warp on the smart object in one undo step. The smart-object renderer is not
// part of this build: the mesh edits keep the warp's surface, so the cached render stays
// as it is.
std::expected<json::Value, EngineError> store(Session& s, LayerId id, std::string_view label, const Warp& w) {
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    Layer* l = d.layer_mut(id);
    SmartObject* so = l != nullptr ? l->content.get_if<LayerContent::Smart>() : nullptr;
    if (so == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    so->warp = w;
    return true;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return reply(id, w);
}

}  // namespace

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

std::optional<Warp> split_warp(const Warp& w, std::optional<Point> at, SplitMode mode) {
  BezierMesh m = w.to_mesh(1, 1);
  if (!m.is_valid()) return std::nullopt;
  if (w.style == WarpStyle::Custom && mode != SplitMode::Remove && m.us.size() == 2 && m.vs.size() == 2) {
    m.split_u(1.0 / 3.0), m.split_u(2.0 / 3.0);
    split_v(m, 1.0 / 3.0), split_v(m, 2.0 / 3.0);
  }
  double u = 0.0, v = 0.0;
  if (at) std::tie(u, v) = m.param_at(*at);
  else u = middle(m.us), v = middle(m.vs);
  bool changed = false;
  switch (mode) {
    case SplitMode::Crosswise: {
      const bool a = m.split_u(u);
      const bool b = split_v(m, v);
      changed = a || b;
      break;
    }
    case SplitMode::Horizontally: changed = split_v(m, v); break;
    case SplitMode::Vertically: changed = m.split_u(u); break;
    case SplitMode::Remove: {
      const auto ku = nearest_inner(m.us, u), kv = nearest_inner(m.vs, v);
      if (ku && (!kv || ku->second <= kv->second)) {
        changed = m.remove_split_u(ku->first);
      } else if (kv) {
        m.transpose();
        changed = m.remove_split_u(kv->first);
        m.transpose();
      }
      break;
    }
  }
  if (!changed) return std::nullopt;
  return custom_with(w, std::move(m));
}

Warp resize_warp(const Warp& w, std::uint32_t n) {
  const BezierMesh old = w.to_mesh(1, 1);
  const std::vector<double> k = even_splits(std::clamp<std::uint32_t>(n, 1, 64));
  return custom_with(w, BezierMesh::fit([&](double u, double v) { return old.eval(u, v); }, k, k));
}

std::optional<Warp> smart_warp_doc_space(const Layer& layer) {
  const SmartObject* so = layer.content.get_if<LayerContent::Smart>();
  if (so == nullptr || !so->warp) return std::nullopt;
  const Homography p = placement_of(*so);
  const auto& b = so->warp->bounds;
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Point& c : {Point{b[0], b[1]}, Point{b[2], b[1]}, Point{b[2], b[3]}, Point{b[0], b[3]}}) {
    const Point q = project(p, c);
    w.bounds[0] = std::min(w.bounds[0], q.x), w.bounds[1] = std::min(w.bounds[1], q.y);
    w.bounds[2] = std::max(w.bounds[2], q.x), w.bounds[3] = std::max(w.bounds[3], q.y);
  }
  w.mesh = so->warp->to_mesh(1, 1).map_points([&](const Point& q) { return project(p, q); });
  return w;
}

std::expected<json::Value, EngineError> split(Session& s, const json::Value& params, std::string_view id,
                                              SplitMode mode) {
  // The record is read strictly: a given key of another type (a layer named by a text) is
  // refused, never dropped with the rest of the record.
  auto read = commands::read_params<WarpParams>(params, id, true);
  if (!read) return std::unexpected(std::move(read.error()));
  const WarpParams p = std::move(*read);
  std::optional<Point> at;
  if (const json::Array* arr = p.at.given ? p.at.value.if_array() : nullptr)
    if (arr->size() >= 2 && (*arr)[0].if_number() != nullptr && (*arr)[1].if_number() != nullptr)
      at = Point{(*arr)[0].if_number()->as_f64(), (*arr)[1].if_number()->as_f64()};
  if (auto given = inline_warp(id, params)) {
    if (!*given) return std::unexpected(std::move(given->error()));
    const std::optional<Warp> out = split_warp(**given, at, mode);
    if (!out) return std::unexpected(bad(id, "nothing to split or remove there"));
    return reply(std::nullopt, *out);
  }
  auto target = active_smart_target(s, id, "pass the warp being edited (`warp`), or select a warped smart object");
  if (!target) return std::unexpected(std::move(target.error()));
  const SmartObject& so = *target->smart;
  const Warp w = so.warp ? *so.warp : default_warp(so, false);
  if (at) {
    if (const auto inv = placement_of(so).inverse()) at = project(*inv, *at);
    else at.reset();
  }
  const std::optional<Warp> out = split_warp(w, at, mode);
  if (!out) return std::unexpected(bad(id, "nothing to split or remove there"));
  return store(s, target->id, mode == SplitMode::Remove ? "Remove Warp Split" : "Split Warp", *out);
}

std::expected<json::Value, EngineError> grid(Session& s, const json::Value& params) {
  // A size of another type is refused in the words that say what a size is.
  if (const commands::Given<json::Value> v = warp_record(params, kGridId).size;
      v.given && !v.value.is_null() && v.value.if_number() == nullptr &&
      v.value.if_string() == nullptr)
    return std::unexpected(
        bad(kGridId, v.value.is_array()
                         ? "pass `size` as a number or \"default\", \"3\", \"4\" or \"5\""
                         : "grid size must be a number or default, 3, 4 or 5"));
  // The record is read strictly: a given key of another type (a layer named by a text) is
  // refused, never dropped with the rest of the record.
  auto read = commands::read_params<WarpParams>(params, kGridId, true);
  if (!read) return std::unexpected(std::move(read.error()));
  const WarpParams p = std::move(*read);
  const json::Value* size = p.size.given ? &p.size.value : p.grid.given ? &p.grid.value : nullptr;
  if (size == nullptr) return std::unexpected(bad(kGridId, "pass `size` (1, 3, 4, 5 or \"default\")"));
  std::uint32_t n = 1;
  if (const json::Number* num = size->if_number()) {
    const double f = num->as_f64();
    if (!(f >= 0.0 && f == std::floor(f)))
      return std::unexpected(bad(kGridId, "grid size must be a whole number from 1 to 64"));
    if (f == 0.0 || f > 64.0) return std::unexpected(bad(kGridId, "grid size must be from 1 to 64"));
    n = static_cast<std::uint32_t>(f);
  } else if (const std::string* text = size->if_string()) {
    if (*text == "default") n = 1;
    else if (*text == "3" || *text == "3x3") n = 3;
    else if (*text == "4" || *text == "4x4") n = 4;
    else if (*text == "5" || *text == "5x5") n = 5;
    else return std::unexpected(bad(kGridId, "grid size must be default, 3, 4 or 5"));
  } else if (size->is_array()) {
    return std::unexpected(bad(kGridId, "pass `size` as a number or \"default\", \"3\", \"4\" or \"5\""));
  } else {
    return std::unexpected(bad(kGridId, "grid size must be a number or default, 3, 4 or 5"));
  }
  if (auto given = inline_warp(kGridId, params)) {
    if (!*given) return std::unexpected(std::move(given->error()));
    return reply(std::nullopt, resize_warp(**given, n));
  }
  auto target = active_smart_target(s, kGridId, "pass the warp being edited (`warp`), or select a smart object");
  if (!target) return std::unexpected(std::move(target.error()));
  const SmartObject& so = *target->smart;
  const Warp w = so.warp ? *so.warp : default_warp(so, true);
  return store(s, target->id, "Warp Grid", resize_warp(w, n));
}

}  // namespace brevanto::warp_cmds
