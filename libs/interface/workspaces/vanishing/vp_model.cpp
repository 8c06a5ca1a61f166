/*
 * Keeps the state of the plane-drawing workspace and decides what each pointer gesture does to it,
 * without drawing anything. Gestures append or change entries in planes and strokes; scene solves
 * the planes from scratch on each call, and a new plane or a moved corner stands only if the
 * solved count still matches the list. Indices tie the lists together, since a torn-off plane and
 * a paste name their plane by position, so a removal has to renumber them. params finally turns
 * the lists into the command's JSON.
 */
#include "interface/workspaces/vanishing/vp_model.hpp"

#include <algorithm>
#include <cmath>

#include "interface/kit/i18n/catalog.hpp"

namespace brevanto::interface::vp_ui {

namespace {

double distance(Pt a, Pt b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

json::Value point(Pt p) { return json::Value(json::Array{json::Value(p[0]), json::Value(p[1])}); }

std::string_view tool_name(Tool t) {
  switch (t) {
    case Tool::CreatePlane: return "createPlane";
    case Tool::EditPlane: return "editPlane";
    case Tool::Stamp: return "stamp";
  }
  return "createPlane";
}

}  // namespace

vanishing::Scene VpSession::scene() const {
  vanishing::Scene s;
  s.cx = double(width) / 2.0;
  s.cy = double(height) / 2.0;
  // The fallback focal length is the longer side, 4000 for a 4000 by 3000 canvas, and at least 1
  // so that an empty canvas cannot make it zero.
  s.focal = std::max<double>(std::max(width, height), 1.0);
  if (planes.empty() || !planes.front().corners) return s;
  // The focal length as the command chooses it.
  if (focal > 1.0f) {
    s.focal = focal;
  } else if (const auto f = vanishing::VpPlane{*planes.front().corners}.focal(s.cx, s.cy)) {
    s.focal = *f;
  }
  for (const PlaneEntry& p : planes) {
    // Stop at the first failure rather than skip it: plane i of the scene must stay plane i of the
    // list, because from, selected and the pastes all index by position, and a shorter scene is
    // how the callers notice a failure.
    if (p.corners) {
      s.planes.push_back(vanishing::VpPlane{*p.corners});
    } else if (p.from >= s.planes.size() || !s.tear_off(p.from, p.edge, p.angle, p.depth)) {
      break;
    }
  }
  return s;
}

std::vector<Quad> VpSession::solved() const {
  std::vector<Quad> out;
  for (const vanishing::VpPlane& p : scene().planes) out.push_back(p.corners);
  return out;
}

bool VpSession::tear_off(std::size_t plane, std::size_t edge) {
  if (plane >= planes.size() || edge > 3) {
    message = std::string(i18n::t(kNoPlane));
    return false;
  }
  PlaneEntry e;
  e.from = plane;
  e.edge = edge;
  e.angle = std::isfinite(angle) ? double(angle) : 90.0;
  // Whether the scene can hold it: solved with it, the scene has one plane more.
  const std::size_t before = scene().planes.size();
  // Tried in place: the entry goes in, the scene is solved with it, and it comes out again if the
  // count did not grow by one. With two solved planes the test wants exactly three.
  planes.push_back(e);
  if (scene().planes.size() != before + 1) {
    planes.pop_back();
    message = std::string(i18n::t(kBehindCamera));
    return false;
  }
  selected = planes.size() - 1;
  message.clear();
  return true;
}

bool VpSession::add_paste(bool clipboard_has_pixels) {
  if (planes.empty()) {
    message = std::string(i18n::t(kNoPlane));
    return false;
  }
  if (!clipboard_has_pixels) {
    message = std::string(i18n::t(kNoClipboard));
    return false;
  }
  PasteEntry p;
  p.plane = selected && *selected < planes.size() ? *selected : 0;
  pastes.push_back(p);
  message.clear();
  return true;
}

void VpSession::delete_selected() {
  if (!selected || *selected >= planes.size()) return;
  // The planes to remove: the selected one and, in order, every plane torn off a removed one.
  std::vector<bool> gone(planes.size(), false);
  gone[*selected] = true;
  // One forward pass is enough: from names an earlier plane, so the parent's fate is settled by
  // the time the loop reaches its child.
  for (std::size_t i = *selected + 1; i < planes.size(); ++i)
    if (!planes[i].corners && gone[planes[i].from]) gone[i] = true;
  std::vector<std::size_t> index(planes.size(), 0);
  std::vector<PlaneEntry> kept;
  // index[i] is the number of planes kept before i, which is the new position of a kept plane.
  // With 0 drawn, 1 off 0, 2 drawn and 3 off 2, removing 1 gives index 0, 1, 1, 2: plane 2 moves
  // to 1, and plane 3 moves to 2 with from rewritten to 1.
  for (std::size_t i = 0; i < planes.size(); ++i) {
    index[i] = kept.size();
    if (gone[i]) continue;
    PlaneEntry p = planes[i];
    if (!p.corners) p.from = index[p.from];
    kept.push_back(p);
  }
  // A torn-off plane needs an earlier plane; the first kept one is drawn unless none is.
  if (!kept.empty() && !kept.front().corners) kept.clear();
  std::vector<PasteEntry> pasted;
  for (PasteEntry p : pastes) {
    // The last test drops the pastes when kept was cleared above, as no index is below a size of
    // 0.
    if (p.plane >= planes.size() || gone[p.plane] || index[p.plane] >= kept.size()) continue;
    p.plane = index[p.plane];
    pasted.push_back(p);
  }
  planes = std::move(kept);
  pastes = std::move(pasted);
  selected.reset();
  dragged_corner.reset();
}

void VpSession::pointer(const PointerEvent& e, double radius) {
  const Pt at{e.x, e.y};
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return;
  using K = PointerEvent::Kind;
  switch (tool) {
    case Tool::CreatePlane: {
      if (e.kind != K::Press) return;
      pending.push_back(at);
      if (pending.size() < 4) return;
      const Quad q{pending[0], pending[1], pending[2], pending[3]};
      // Cleared before the checks, so a refused quad starts over at its first corner.
      pending.clear();
      if (!Homography::rect_to_quad(0, 0, 1, 1, q)) {
        message = std::string(i18n::t(kDegenerate));
        return;
      }
      PlaneEntry p;
      p.corners = q;
      planes.push_back(p);
      // A drawn plane that the scene cannot hold (it follows none) is taken back.
      if (scene().planes.size() != planes.size()) {
        planes.pop_back();
        message = std::string(i18n::t(kDegenerate));
        return;
      }
      selected = planes.size() - 1;
      tool = Tool::EditPlane;
      message.clear();
      return;
    }
    case Tool::EditPlane: {
      if (e.kind == K::Press) {
        const std::vector<Quad> quads = solved();
        // Edge grips are tried before corners, and a Ctrl press that meets none goes on to the
        // corner and plane tests below.
        if (e.ctrl) {
          // The middle of an edge, the later planes first (they lie on top).
          for (std::size_t i = quads.size(); i-- > 0;)
            for (std::size_t k = 0; k < 4; ++k) {
              const Quad& q = quads[i];
              const Pt mid{(q[k][0] + q[(k + 1) % 4][0]) / 2, (q[k][1] + q[(k + 1) % 4][1]) / 2};
              if (distance(mid, at) <= radius) {
                (void)tear_off(i, k);
                return;
              }
            }
        }
        for (std::size_t i = planes.size(); i-- > 0;) {
          // The corners of a torn-off plane follow from its parent, edge, angle and depth, so
          // there is nothing to drag.
          if (!planes[i].corners) continue;
          for (std::size_t k = 0; k < 4; ++k)
            if (distance((*planes[i].corners)[k], at) <= radius) {
              dragged_corner = std::pair{i, k};
              selected = i;
              return;
            }
        }
        vanishing::Scene s = scene();
        if (const auto hit = s.plane_at(e.x, e.y)) {
          selected = *hit;
        } else {
          selected.reset();
        }
        return;
      }
      if (!dragged_corner) return;
      const auto [i, k] = *dragged_corner;
      if (i < planes.size() && planes[i].corners) {
        // On failure the corner stays at its last good place and the drag goes on, so it follows
        // the pointer again once the planes solve.
        const Quad was = *planes[i].corners;
        (*planes[i].corners)[k] = at;
        // A corner never moves to where the planes would no longer solve.
        if (!Homography::rect_to_quad(0, 0, 1, 1, *planes[i].corners) || scene().planes.size() != planes.size())
          planes[i].corners = was;
      }
      if (e.kind == K::Release) dragged_corner.reset();
      return;
    }
    case Tool::Stamp: {
      if (e.kind == K::Press) {
        if (e.alt) {
          source = at;
          message.clear();
          return;
        }
        if (!source) {
          message = std::string(i18n::t(kNeedsSource));
          return;
        }
        CloneEntry c;
        c.source = *source;
        c.points.push_back(at);
        // The stroke takes a copy of the options, so moving the sliders later affects new strokes
        // only.
        c.size = size, c.hardness = hardness, c.opacity = opacity;
        strokes.push_back(std::move(c));
        stroking = true;
        message.clear();
        return;
      }
      if (!stroking || strokes.empty()) return;
      std::vector<Pt>& pts = strokes.back().points;
      // Measured from the last kept point, not the last event, so slow movement adds up: at x 10,
      // 10.4, 10.9 and 11.2 the middle two are dropped and 11.2 is kept.
      if (distance(pts.back(), at) >= 1.0) pts.push_back(at);
      if (e.kind == K::Release) stroking = false;
      return;
    }
  }
}

json::Value VpSession::params() const {
  json::Array ps;
  for (const PlaneEntry& p : planes) {
    if (p.corners) {
      json::Array corners;
      for (const Pt& c : *p.corners) corners.push_back(point(c));
      ps.emplace_back(json::Object{{"corners", json::Value(std::move(corners))}});
    } else {
      ps.emplace_back(json::Object{{"from", json::Value(std::uint64_t(p.from))},
                                   {"edge", json::Value(kEdgeNames[p.edge & 3])},
                                   {"angle", json::Value(p.angle)},
                                   {"depth", json::Value(p.depth)}});
    }
  }
  json::Object o{{"planes", json::Value(std::move(ps))},
                 {"focalLength", json::Value(double(focal))},
                 {"newLayer", json::Value(new_layer)}};
  if (!pastes.empty()) {
    json::Array a;
    for (const PasteEntry& p : pastes)
      a.emplace_back(json::Object{{"plane", json::Value(std::uint64_t(p.plane))},
                                  {"at", point({p.u, p.v})},
                                  {"width", json::Value(p.width)}});
    o.insert_or_assign("paste", json::Value(std::move(a)));
  }
  if (!strokes.empty()) {
    json::Array a;
    for (const CloneEntry& c : strokes) {
      json::Array pts;
      for (const Pt& q : c.points) pts.push_back(point(q));
      a.emplace_back(json::Object{{"source", point(c.source)},
                                  {"points", json::Value(std::move(pts))},
                                  {"size", json::Value(c.size)},
                                  {"hardness", json::Value(c.hardness)},
                                  {"opacity", json::Value(c.opacity)}});
    }
    o.insert_or_assign("clone", json::Value(std::move(a)));
  }
  return json::Value(std::move(o));
}

json::Value VpSession::describe() const {
  json::Value p = params();
  // params puts in "planes" even when the list is empty, so the lookup can be dereferenced without
  // a check.
  json::Object o{{"planes", *p.find("planes")},
                 {"pastes", json::Value(std::uint64_t(pastes.size()))},
                 {"strokes", json::Value(std::uint64_t(strokes.size()))},
                 {"tool", json::Value(tool_name(tool))},
                 {"selected", selected ? json::Value(std::uint64_t(*selected)) : json::Value()},
                 {"source", source ? point(*source) : json::Value()}};
  return json::Value(std::move(o));
}

double handle_radius(double zoom) {
  // At zoom 0.5 the reach is 16 document pixels, at zoom 2 it is 4: the same 8 points on the
  // screen.
  const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
  return 8.0 / z;
}

}  // namespace brevanto::interface::vp_ui
