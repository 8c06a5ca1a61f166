/*
 * Turns a vector object into subpaths plus a fill rule. The entry point starts a walk, and a
 * dispatcher picks by class tag between compound children, curve data and, for other classes, a
 * parametric shape. Compounds send their children back through the dispatcher, so one walk carries
 * the node total, the nesting depth and the set of open compounds through the recursion. The
 * transform handed down grows at each level but goes only to the parametric shapes; the returned
 * points are placed by the child transforms alone. An empty optional means the object gave no
 * outline, which a compound treats as a child to skip.
 */
#include "affinity/outline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

#include "affinity/model.hpp"

namespace brevanto::affinity::geometry {

namespace {

// An on-curve node with its optional handles. `node` is its position in the stored list, handles
// counted, since the corner radii are matched against that position.
struct Anchor {
  std::optional<Point> in, out;
  Point p;
  std::int64_t node = 0;
};

struct Walk {
  Reader& r;
  // Holds the compounds open between the root and the current object, not all those visited, so
  // one compound may still appear twice among siblings.
  std::set<std::size_t> ancestors;
  std::uint64_t nodes = 0;  // compound children and curve nodes of this outline
  int depth = 0;
};

std::optional<Outline> outline_at(Walk& w, std::size_t index, Tag class_, const Affine& t);

// A handle lying exactly on its anchor bends nothing and counts as absent.
bool sharp(const Anchor& a) { return (!a.in || *a.in == a.p) && (!a.out || *a.out == a.p); }

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double k) { return {a.x * k, a.y * k}; }

Segment line_to(Point from, Point to) { return {from, to, to}; }

// Needs at least one anchor. A missing handle falls back to its anchor, so two bare anchors give a
// straight segment. No segment is added from the last anchor to the first; that is left to the
// `closed` flag.
SubPath plain(const std::vector<Anchor>& anchors, bool closed) {
  SubPath sp;
  sp.start = anchors.front().p;
  sp.closed = closed;
  for (std::size_t j = 1; j < anchors.size(); ++j)
    sp.segments.push_back({anchors[j - 1].out.value_or(anchors[j - 1].p), anchors[j].in.value_or(anchors[j].p),
                           anchors[j].p});
  return sp;
}

// Builds straight edges joined by arcs and ignores handles, so the caller passes only anchors that
// are all sharp, and at least one of them. Each corner becomes an entry point A, handles a and b,
// and an exit point B; an unrounded corner has all four on the vertex.
SubPath rounded(const std::vector<Anchor>& anchors, bool closed, const std::vector<std::pair<std::int64_t, double>>& pairs) {
  struct Vertex {
    Point p;
    double r = 0;
  };
  std::vector<Vertex> v;
  for (const Anchor& a : anchors) {
    double r = 0;
    for (const auto& [i, rad] : pairs)
      if (i == a.node) r = std::max(r, rad);
    v.push_back({a.p, r});
  }
  // A closed curve may repeat its first point at the end. The two are merged, keeping the larger
  // radius, as a zero-length edge would leave that corner unrounded.
  if (closed && v.size() >= 2 && v.back().p == v.front().p) {
    v.front().r = std::max(v.front().r, v.back().r);
    v.pop_back();
  }
  const std::size_t n = v.size();
  struct Corner {
    Point A, a, b, B;
  };
  std::vector<Corner> c(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point P = v[i].p;
    c[i] = {P, P, P, P};
    // The ends of an open path have only one edge and stay sharp.
    const bool ends = !closed && (i == 0 || i + 1 == n);
    if (ends || n < 2) continue;
    const Point prev = v[(i + n - 1) % n].p, next = v[(i + 1) % n].p;
    auto unit = [](Point d, double& half) {
      const double len = std::hypot(d.x, d.y);
      half = len / 2;
      return len > 0 ? Point{d.x / len, d.y / len} : Point{0, 0};
    };
    double lu, lv;
    const Point u = unit(sub(prev, P), lu), vv = unit(sub(next, P), lv);
    const double alpha = std::acos(std::clamp(u.x * vv.x + u.y * vv.y, -1.0, 1.0));
    const double r = v[i].r;
    // Nearly folded or nearly straight corners are skipped: the tangent terms below run towards
    // zero or infinity there.
    if (alpha < 1e-6 || std::numbers::pi - alpha < 1e-6 || r <= 0) continue;
    // The arc starts at distance t from the vertex, capped at half of each edge so that
    // neighbouring arcs cannot overlap. For a right angle with radius 10 and edges of 100, t is
    // min(10, 50, 50) = 10; with an edge of 12 it drops to 6, which shrinks the radius too.
    const double t = std::min({r / std::tan(alpha / 2), lu, lv});
    // tan(alpha / 2) * t is the radius after capping, and the rest is the usual cubic arc factor.
    // In the right-angle case k is about 5.52, so the handles lie about 4.48 from the vertex.
    const double k = (4.0 / 3.0) * std::tan((std::numbers::pi - alpha) / 4) * std::tan(alpha / 2) * t;
    const Point A = add(P, mul(u, t)), B = add(P, mul(vv, t));
    c[i] = {A, sub(A, mul(u, k)), sub(B, mul(vv, k)), B};
  }
  SubPath sp;
  sp.closed = closed;
  sp.start = c[0].A;
  Point cur = c[0].A;
  // The path starts at the entry of corner 0 and goes round it first, so the closing line at the
  // end has to come back to that entry. A square with four rounded corners gives four arcs and
  // four lines.
  if (!(c[0].A == c[0].B)) {
    sp.segments.push_back({c[0].a, c[0].b, c[0].B});
    cur = c[0].B;
  }
  for (std::size_t i = 1; i < n; ++i) {
    sp.segments.push_back(line_to(cur, c[i].A));
    cur = c[i].A;
    if (!(c[i].A == c[i].B)) {
      sp.segments.push_back({c[i].a, c[i].b, c[i].B});
      cur = c[i].B;
    }
  }
  if (closed && !(cur == sp.start)) sp.segments.push_back({cur, sp.start, sp.start});
  return sp;
}

// Reads the curve list held by the object itself or, failing that, by the object its "MCrM" names.
// Field 1 is the curve count, followed by a closed flag and a node array per curve: three curves
// need fields up to index 7.
std::optional<Outline> curves(Walk& w, std::size_t index) {
  const Stream& s = w.r.stream;
  auto curve = s.obj(index, "Crvs");
  if (!curve) {
    const auto m = s.obj(index, "MCrM");
    if (!m || !s.has(*m)) return std::nullopt;
    curve = s.obj(*m, "Crvs");
    if (!curve) return std::nullopt;
  }
  const auto data = s.obj(*curve, "Data");
  if (!data || !s.has(*data)) return std::nullopt;
  const auto& fields = s.objects[*data].fields;
  if (fields.size() < 2) return std::nullopt;
  const auto* count = fields[1].value.get<value::UInt>();
  if (!count) return std::nullopt;
  const std::uint64_t n = count->v;

  bool corners = false;
  std::vector<std::pair<std::int64_t, double>> pairs;
  if (const auto cd = s.obj(index, "CnrD"); cd && s.has(*cd)) {
    const auto& cf = s.objects[*cd].fields;
    if (cf.size() >= 3) {
      const auto* ids = cf[1].value.get<value::Array>();
      const auto* radii = cf[2].value.get<value::Array>();
      if (ids && radii) {
        // Set even if no usable pair follows, so the warning at the end depends on the arrays
        // being present, not on their values.
        corners = true;
        for (std::size_t i = 0; i < std::min(ids->v.size(), radii->v.size()); ++i) {
          const auto* id = ids->v[i].get<value::Int>();
          const auto* rad = radii->v[i].get<value::Float>();
          if (id && id->v >= 0 && rad && std::isfinite(rad->v) && rad->v > 0) pairs.emplace_back(id->v, rad->v);
        }
      }
    }
  }

  Outline out;
  for (std::uint64_t k = 0; k < n; ++k) {
    // Two fields per curve must exist; a count larger than the fields ends here.
    if (3 + 2 * k >= fields.size()) return std::nullopt;
    const auto* closed = fields[2 + 2 * k].value.get<value::Bool>();
    const auto* nodes = fields[3 + 2 * k].value.get<value::Array>();
    if (!closed || !nodes) return std::nullopt;
    // Added before the nodes are decoded, so the limit covers the whole walk and stops a huge
    // array early.
    w.nodes += nodes->v.size();
    if (w.nodes > kMaxNodes) {
      w.r.warn("curves with more than four million nodes");
      return std::nullopt;
    }
    std::vector<Anchor> anchors;
    std::optional<Point> pending;
    for (std::size_t i = 0; i < nodes->v.size(); ++i) {
      const auto* b = nodes->v[i].get<value::Bytes>();
      // A node is 18 bytes: x and y as doubles, and its kind in the last byte. Kind 0 is an
      // anchor, 1 the outgoing handle of the anchor before it, 2 the incoming handle of the anchor
      // after it, which waits in `pending`.
      if (!b || b->v.size() != 18) return std::nullopt;
      Point p;
      std::memcpy(&p.x, b->v.data(), 8);
      std::memcpy(&p.y, b->v.data() + 8, 8);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      const std::uint8_t kind = b->v[17];
      if (kind == 0) {
        anchors.push_back({pending, std::nullopt, p, static_cast<std::int64_t>(i)});
        pending.reset();
      } else if (kind == 1) {
        if (!anchors.empty()) anchors.back().out = p;
      } else if (kind == 2) {
        pending = p;
      } else {
        return std::nullopt;
      }
    }
    if (anchors.empty()) continue;
    const bool round = k == 0 && corners && !pairs.empty() &&
                       std::all_of(anchors.begin(), anchors.end(), [](const Anchor& a) { return sharp(a); });
    out.path.subpaths.push_back(round ? rounded(anchors, closed->v, pairs) : plain(anchors, closed->v));
  }
  out.even_odd = out.path.subpaths.size() > 1;
  if (corners && n != 1) w.r.warn("rounded corners on curves with several subpaths (only the first is rounded)");
  return out;
}

// Joins the children's subpaths under the even-odd rule. A child index outside the stream or a
// spent node budget fails the whole compound, while a child without an outline is skipped.
std::optional<Outline> compound(Walk& w, std::size_t index, const Affine& t) {
  const Stream& s = w.r.stream;
  // Depth is tested first, so a compound refused here has added nothing to `ancestors` and needs
  // no erase.
  if (w.depth >= kMaxCompoundDepth || !w.ancestors.insert(index).second) {
    w.r.warn("compound shapes that contain themselves (left out)");
    return Outline{{}, true};
  }
  Outline out;
  out.even_odd = true;
  bool whole = true;
  for (const std::size_t child : s.objs(index, "Chld")) {
    if (!s.has(child)) {
      whole = false;
      break;
    }
    if (++w.nodes > kMaxNodes) {
      w.r.warn("curves with more than four million nodes");
      whole = false;
      break;
    }
    const Affine x = model::xfrm(s, child);
    if (const Value* v = s.get(child, "ComO"))
      if (const auto* e = v->get<value::Enum>(); e && e->variant != 0 && e->variant != 2)
        w.r.warn("compound shapes that intersect or exclude (imported as add)");
    if (w.ancestors.contains(child)) {
      w.r.warn("compound shapes that contain themselves (left out)");
      continue;
    }
    ++w.depth;
    // The child gets the full transform, but its points are moved by x only, which brings them
    // into this compound's coordinates; the parent then applies its own step.
    auto part = outline_at(w, child, s.class_of(child), x.then(t));
    --w.depth;
    if (!part) continue;
    for (SubPath& sp : part->path.transformed(x).subpaths) out.path.subpaths.push_back(std::move(sp));
  }
  // Reached on the failing paths as well, because the loop breaks instead of returning; otherwise
  // a later sibling would be taken for a loop.
  w.ancestors.erase(index);
  if (!whole) return std::nullopt;
  return out;
}

std::optional<Outline> shape_node(Walk& w, std::size_t index, const Affine& t) {
  const Stream& s = w.r.stream;
  std::size_t holder = index;
  auto shape = s.obj(index, "Shpe");
  if (!shape) {
    const auto m = s.obj(index, "ShpM");
    if (!m || !s.has(*m)) return std::nullopt;
    shape = s.obj(*m, "Shpe");
    if (!shape) return std::nullopt;
    // The rectangle must come from the same object as the shape, so `holder` follows the "ShpM"
    // link.
    holder = *m;
  }
  const Value* b = s.get(holder, "ShpB");
  const auto* f = b ? b->get<value::Floats>() : nullptr;
  if (!f || f->v.size() != 4) return std::nullopt;
  for (double x : f->v)
    if (!std::isfinite(x)) return std::nullopt;
  return shapes::shape(w.r, *shape, f->v[0], f->v[1], f->v[2], f->v[3], t);
}

std::optional<Outline> outline_at(Walk& w, std::size_t index, Tag class_, const Affine& t) {
  if (!w.r.stream.has(index)) return std::nullopt;
  if (class_ == tag("Comp")) return compound(w, index, t);
  if (class_ == tag("PCrv") || class_ == tag("TxtC")) return curves(w, index);
  return shape_node(w, index, t);
}

}  // namespace

// Each call starts with a fresh node budget and no open compounds.
std::optional<Outline> outline(Reader& reader, std::size_t index, Tag class_, const Affine& transform) {
  Walk w{reader, {}, 0, 0};
  return outline_at(w, index, class_, transform);
}

}  // namespace brevanto::affinity::geometry
