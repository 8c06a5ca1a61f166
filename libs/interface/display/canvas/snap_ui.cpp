/*
 * Pulls the positions of tool presses and drags onto nearby guides, grid lines, layer edges and
 * similar targets. filter_event() is the path for tool events: a press calls begin(), which
 * decides what is being moved and gathers its targets into the shared SnapState, later events go
 * through apply(), and the release clears that state. draw() reads the same state to show the
 * moving layers' box and the lines left by the latest apply(). Guides have their own entries,
 * begin_guide() for a drag and snap_guide() for a single position.
 */
#include "interface/display/canvas/snap_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas::snap_ui {

namespace {

constexpr double kSnapUiPoints = 8.0;

// Tools whose new selection, frame, box, point or shape snaps as a point (their traits say so).
bool snap_ui_point_tool(Tool t) { return ui_tools::traits(t).point_snap; }

// Whole pixels for the vector and shape tools when the preference asks for it.
void snap_ui_round(const BrevantoApp& app, ToolEvent& e) {
  // The pixel grid preference is tested first, then the tool's own trait, so a tool without it
  // keeps fractional positions.
  if (!app.session->prefs->tools.snap_vector_tools_and_transforms_to_pixel_grid) return;
  if (!ui_tools::traits(app.ui.tool).pixel_grid) return;
  e.x = std::round(e.x);
  e.y = std::round(e.y);
}

// A drag of the current tool snaps itself now (its module says so).
bool drag_snaps_itself(const BrevantoApp& app) {
  const ui_tools::ToolModule* owner = ui_tools::module_of(app.ui.tool);
  return owner != nullptr && owner->drag_snaps_itself != nullptr && owner->drag_snaps_itself(app, app.ui.tool);
}

// A press of the current tool at p keeps its point (its module says so).
bool press_keeps_point(const BrevantoApp& app, std::array<double, 2> p) {
  const ui_tools::ToolModule* owner = ui_tools::module_of(app.ui.tool);
  return owner != nullptr && owner->press_keeps_point != nullptr && owner->press_keeps_point(app, app.ui.tool, p);
}

void snap_ui_drop_kind(std::vector<snap::Target>& list, snap::Kind kind) {
  std::erase_if(list, [kind](const snap::Target& t) { return t.kind == kind; });
}

snap::SnapTargets snap_ui_targets(const BrevantoApp& app, const Document& doc, const std::vector<LayerId>& excluded) {
  // Turning Snap off gives an empty set rather than stopping the drag's snapping, because apply()
  // can then fall back to the smart targets.
  if (!app.ui.menu_facts.snap) return {};
  return snap::SnapTargets::from_document(doc, options(app), excluded);
}

// The targets of a guide drag: as the document gives them, the guides left out.
snap::SnapTargets snap_ui_guide_targets(const BrevantoApp& app, const Document& doc) {
  snap::SnapTargets t = snap_ui_targets(app, doc, {});
  snap_ui_drop_kind(t.x, snap::Kind::Guide);
  snap_ui_drop_kind(t.y, snap::Kind::Guide);
  return t;
}

// The union of the moved layers' transform bounds (groups and adjustment layers without a
// mask skipped).
std::optional<std::array<double, 4>> snap_ui_layers_rect(const Document& doc, const std::vector<LayerId>& ids) {
  Rect acc{};
  for (const LayerId id : ids) {
    // Ids that no longer name a layer are skipped, as are groups, whose own bounds are not taken
    // here.
    const Layer* l = doc.layer(id);
    if (l == nullptr || l->content.kind() == LayerContent::Kind::Group) continue;
    if (l->content.kind() == LayerContent::Kind::Adjustment && !l->mask) continue;
    const Rect b = transform_cmds::transform_bounds(doc, *l);
    // The first non-empty rectangle replaces the empty start value instead of being joined to it.
    if (!b.is_empty()) acc = acc.is_empty() ? b : Rect::union_(acc, b);
  }
  if (acc.is_empty()) return std::nullopt;
  return std::array<double, 4>{double(acc.x0), double(acc.y0), double(acc.x1), double(acc.y1)};
}

// Within `reach` of a corner or an edge middle of the quad.
bool snap_ui_on_handle(const std::array<std::array<double, 2>, 4>& q, std::array<double, 2> p, double reach) {
  // Each pass tests corner i and the middle of the side to the next corner, with the last side
  // wrapping to corner 0, eight handles in all.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& a = q[i];
    const auto& b = q[(i + 1) % 4];
    for (const std::array<double, 2> h : {a, std::array<double, 2>{(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0}})
      if (std::hypot(p[0] - h[0], p[1] - h[1]) <= reach) return true;
  }
  return false;
}

// The even-odd test of a point against the quad.
bool snap_ui_inside(const std::array<std::array<double, 2>, 4>& q, std::array<double, 2> p) {
  bool in = false;
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    const auto& a = q[i];
    const auto& b = q[j];
    // The first test holds only when the side's ends lie on different sides of the point's y, so
    // the division never meets a zero height. In a square of 0..10, the point (5, 5) crosses only
    // the side at x = 10 and counts as inside.
    if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

}  // namespace

snap::SnapOptions options(const BrevantoApp& app) {
  const MenuFacts& f = app.ui.menu_facts;
  snap::SnapOptions o;
  // Guides and grid must be both chosen as snap targets and shown; layers and document bounds need
  // only the choice.
  o.guides = f.snap_to.guides && f.guides;
  o.grid = f.snap_to.grid && f.grid;
  o.layers = f.snap_to.layers;
  o.document_bounds = f.snap_to.document_bounds;
  o.selection = true;
  const DocState* st = app.session->active_state();
  if (st != nullptr) {
    const auto& g = app.session->prefs->guides_grid_and_slices;
    const auto& u = app.session->prefs->units_and_rulers;
    const double res = std::max(double(st->doc->resolution), 1.0);
    // The spacing and the subdivision count get lower limits so that the grid step stays above
    // zero.
    const double every = std::isfinite(g.gridline_every) ? std::max(g.gridline_every, 0.001) : 0.001;
    const double parts = double(std::max<std::uint32_t>(g.subdivisions, 1));
    // The axes are computed apart because the unit's size is asked for with the width here and the
    // height below. A gridline every 1 unit of 100 pixels with 4 subdivisions gives a step of 25.
    o.sx = std::max(every * prefs::unit_in_pixels(g.grid_unit, res, u.point_size, st->doc->width), 0.001) / parts;
    o.sy = std::max(every * prefs::unit_in_pixels(g.grid_unit, res, u.point_size, st->doc->height), 0.001) / parts;
  }
  return o;
}

// A fixed reach on the screen becomes a document distance: 4 pixels at scale 2 and 16 at scale
// 0.5. The floor of 0.01 caps it at 800.
double tolerance(const BrevantoApp& app) { return kSnapUiPoints / std::max(view_scale(app), 0.01); }

// The branches run from most to least specific: free transform, guide, layer move, the tool
// module's choice, then selection drag or point. An early return leaves no active snap, and the
// whole drag then passes through unsnapped.
void begin(BrevantoApp& app, std::array<double, 2> p, const Mods& m) {
  SnapState& ss = app.canvas.tools.snap;
  ss.active.reset();
  ss.lines.clear();
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  const Document& doc = *st->doc;
  // The modifiers take part in choosing the tool, so it can differ from app.ui.tool.
  const Tool tool = event_tool(app, m);
  ActiveSnap a;
  a.start = p;
  std::vector<LayerId> excluded;
  if (app.ui.transform) {
    // A free transform: its perspective corners snap as points; otherwise a press inside
    // the box (not on a handle) moves the box, the transformed layer left out.
    const TransformSession& t = *app.ui.transform;
    excluded = {LayerId{{t.layer}}};
    if (t.mode == TransformMode::Perspective) {
      a.kind = SnapKind::Point;
    } else {
      // Handles reach 12 screen points, which is 6 document pixels at scale 2. A press on one, or
      // outside the box, does not move the box and gets no snap.
      if (snap_ui_on_handle(t.quad, p, 12.0 / std::max(view_scale(app), 0.01)) || !snap_ui_inside(t.quad, p)) return;
      a.kind = SnapKind::TransformBox;
      a.moving = quad_rect(t.quad);
    }
  } else if (ui_tools::traits(tool).moves_layers && rulers::guide_at(app, p[0], p[1])) {
    a.kind = SnapKind::Guide;
  } else if (ui_tools::traits(tool).moves_layers || command_moves_layer(app, tool, m, p[0], p[1])) {
    excluded = st->selected_layers();
    a.kind = SnapKind::Bounds;
    // With selected pixels the selection's rectangle moves, otherwise the joined bounds of the
    // selected layers. If neither exists there is nothing to align, hence the return below.
    if (ui_tools::moves_selected_pixels(app, tool))
      a.moving = selection_rect(app);
    else
      a.moving = snap_ui_layers_rect(doc, excluded);
    if (!a.moving) return;
  } else {
    // The module of the tool may choose what its press snaps (the crop frame's drags).
    bool framed = false;
    if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool); owner != nullptr && owner->snap_press != nullptr) {
      SnapPress answer;
      if (owner->snap_press(app, tool, p, answer)) {
        // The module can claim the press and still ask for no snapping; when it does not claim it,
        // the general rules below decide.
        if (answer.nothing) return;
        a.kind = answer.kind;
        a.moving = answer.moving;
        framed = true;
      }
    }
    if (!framed) {
      const DragKind k = selection_drag_kind(app, tool, p, m);
      if (k == DragKind::ToolDrag) {
        if (!snap_ui_point_tool(tool)) return;
        a.kind = SnapKind::Point;
      } else {
        // The selected layers are left out of the targets here too, as in a layer move.
        excluded = st->selected_layers();
        a.moving = selection_rect(app);
        if (!a.moving) return;
        a.kind = SnapKind::SelectionBounds;
      }
    }
  }
  a.targets = snap_ui_targets(app, doc, excluded);
  if (a.kind == SnapKind::SelectionBounds) {
    // The selection would otherwise snap to its own starting edges and stick there.
    snap_ui_drop_kind(a.targets.x, snap::Kind::SelectionEdge);
    snap_ui_drop_kind(a.targets.y, snap::Kind::SelectionEdge);
  }
  if (a.kind == SnapKind::Guide) {
    // The dragged guide is itself in the document, so guides are removed for the same reason.
    snap_ui_drop_kind(a.targets.x, snap::Kind::Guide);
    snap_ui_drop_kind(a.targets.y, snap::Kind::Guide);
  }
  // Only rectangle moves of layers or their pixels get smart targets, and only while smart guides
  // and extras are on.
  if (a.kind == SnapKind::Bounds && app.ui.menu_facts.smart_guides && app.ui.menu_facts.view.extras) a.smart = build(app, excluded);
  ss.active = std::move(a);
}

void begin_guide(BrevantoApp& app, std::array<double, 2> p) {
  SnapState& ss = app.canvas.tools.snap;
  ss.active.reset();
  ss.lines.clear();
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  ActiveSnap a;
  a.kind = SnapKind::Guide;
  a.start = p;
  // `moving` stays unset, so apply() snaps the guide's position as a point.
  a.targets = snap_ui_guide_targets(app, *st->doc);
  ss.active = std::move(a);
}

std::array<double, 2> apply(BrevantoApp& app, std::array<double, 2> q) {
  SnapState& ss = app.canvas.tools.snap;
  if (!ss.active) return q;
  const ActiveSnap& a = *ss.active;
  if (a.suspended) {
    // Only the lines are cleared; the active snap stays, so snapping resumes once the suspension
    // ends.
    ss.lines.clear();
    return q;
  }
  const double d = tolerance(app);
  if (a.moving) {
    // The offset is measured from the press and applied to the original rectangle, so corrections
    // never add up over events. A rectangle of 100..200 pressed at 150 and dragged to 197 is
    // tested at 147..247; a correction of 3 returns 200.
    const double dx = q[0] - a.start[0], dy = q[1] - a.start[1];
    const auto& r = *a.moving;
    // Smart targets are a fallback, used only when the ordinary set is empty.
    const snap::SnapTargets& t = a.targets.empty() ? a.smart : a.targets;
    snap::RectSnap s = t.snap_rect({r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy}, d);
    ss.lines = std::move(s.lines);
    return {q[0] + s.dx, q[1] + s.dy};
  }
  // A drag that snaps itself (a crop handle resized as the frame is rebuilt) passes unsnapped.
  if (drag_snaps_itself(app)) return q;
  snap::PointSnap s = a.targets.snap_point(q[0], q[1], d);
  ss.lines = std::move(s.lines);
  return s.point;
}

void filter_event(BrevantoApp& app, ToolEvent& e, const Mods& m) {
  SnapState& ss = app.canvas.tools.snap;
  if (e.kind == ToolEvent::Kind::Press) {
    begin(app, {e.x, e.y}, m);
    // A press that keeps its point (a crop frame's handle) is not moved: it snaps during the drag.
    if (ss.active && ss.active->kind == SnapKind::Point && !press_keeps_point(app, {e.x, e.y})) {
      const auto q = apply(app, {e.x, e.y});
      e.x = q[0];
      e.y = q[1];
      snap_ui_round(app, e);
    }
    return;
  }
  if (!ss.active) return;
  // Decided anew for each event, so pressing or letting go of Ctrl takes effect in mid-drag.
  ss.active->suspended = m.ctrl && !m.cmd;
  const auto q = apply(app, {e.x, e.y});
  e.x = q[0];
  e.y = q[1];
  // Rounding comes after snapping and so has the last word: a target at 10.4 ends as 10.
  snap_ui_round(app, e);
  // The state is cleared only after the release itself has been snapped, so the drag ends on the
  // same kind of position its moves had.
  if (e.kind == ToolEvent::Kind::Release) {
    ss.active.reset();
    ss.lines.clear();
  }
}

double snap_guide(BrevantoApp& app, bool vertical, double position) {
  const DocState* st = app.session->active_state();
  if (!app.ui.menu_facts.snap || st == nullptr) return position;
  auto& cache = app.canvas.tools.snap.guide_cache;
  const std::array<std::uint64_t, 2> key{st->doc->id.value, st->revision};
  // Collecting targets walks the document, so they are kept until the document's id or revision
  // changes.
  if (!cache || cache->first != key) cache.emplace(key, snap_ui_guide_targets(app, *st->doc));
  // A vertical guide is matched against x targets, a horizontal one against y targets; with none
  // in reach the position is returned as it came.
  const auto t = cache->second.nearest(vertical ? snap::Axis::X : snap::Axis::Y, position, tolerance(app));
  return t ? t->pos : position;
}

// Builds the smart targets without consulting the Snap switch or the snap choices. The three kinds
// it keeps are the ones draw() shows as lines.
snap::SnapTargets build(const BrevantoApp& app, const std::vector<LayerId>& excluded) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return {};
  snap::SnapOptions o;
  o.layers = o.document_bounds = true;
  snap::SnapTargets t = snap::SnapTargets::from_document(*st->doc, o, excluded);
  auto keep = [](std::vector<snap::Target>& list) {
    std::erase_if(list, [](const snap::Target& x) {
      return x.kind != snap::Kind::CanvasCentre && x.kind != snap::Kind::LayerEdge && x.kind != snap::Kind::LayerCentre;
    });
  };
  keep(t.x);
  keep(t.y);
  return t;
}

std::optional<std::array<double, 4>> selection_rect(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc->selection) return std::nullopt;
  Rect r = st->doc->selection->content_bounds();
  // While selected pixels float, their offset is added so that the rectangle follows what is on
  // the screen.
  if (const auto off = live_floating(app)) {
    auto add = [](std::int32_t a, std::int32_t b) {
      // The sum is taken in 64 bits and clamped, so a coordinate near the 32-bit limit stops there
      // instead of overflowing.
      return std::int32_t(std::clamp(std::int64_t{a} + b, std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}));
    };
    r = Rect{add(r.x0, (*off)[0]), add(r.y0, (*off)[1]), add(r.x1, (*off)[0]), add(r.y1, (*off)[1])};
  }
  if (r.is_empty()) return std::nullopt;
  return std::array<double, 4>{double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

// Stored as min x, min y, max x, max y: corners (0, 5), (10, 0), (15, 10), (5, 15) give 0, 0, 15,
// 15. NaN coordinates are skipped, and an axis with nothing else stays at infinity to minus
// infinity.
std::array<double, 4> quad_rect(const std::array<std::array<double, 2>, 4>& q) {
  std::array<double, 4> r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : q)
    for (int a = 0; a < 2; ++a)
      if (!std::isnan(p[a])) {
        r[a] = std::min(r[a], p[a]);
        r[a + 2] = std::max(r[a + 2], p[a]);
      }
  return r;
}

void draw(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const SnapState& ss = app.canvas.tools.snap;
  // Snap state belongs to the app, not to a view, so only the active document's slot draws it.
  if (!ss.active || !app.session->active || *app.session->active != slot) return;
  ImDrawList& dl = *ui.painter();
  const auto& drag = app.canvas.tools.drag;
  if (ss.active->kind == SnapKind::Bounds && ss.active->moving && drag) {
    const auto last = drag->last();
    const double dx = last[0] - ss.active->start[0], dy = last[1] - ss.active->start[1];
    const auto& r = *ss.active->moving;
    const auto a = x.to_screen({float(r[0] + dx), float(r[1] + dy)});
    const auto b = x.to_screen({float(r[2] + dx), float(r[3] + dy)});
    const ImU32 accent = ui::to_toolkit_color(Tokens::get(ui.ctx()).accent);
    // Mirroring or rotating the view can swap the two corners on the screen, so they are put in
    // order first.
    dl.AddRect(ImVec2(std::min(a[0], b[0]), std::min(a[1], b[1])), ImVec2(std::max(a[0], b[0]), std::max(a[1], b[1])),
               accent, 0.0f, 0, 1.0f);
  }
  if (!app.ui.menu_facts.smart_guides || !app.ui.menu_facts.view.extras) return;
  // A colour that cannot be parsed falls back to magenta.
  const auto rgb = prefs::parse_hex(app.session->prefs->guides_grid_and_slices.smart_guide_color)
                       .value_or(std::array<std::uint8_t, 3>{255, 0, 255});
  const ImU32 colour = IM_COL32(rgb[0], rgb[1], rgb[2], 255);
  for (const snap::SnapLine& l : ss.lines) {
    if (l.kind != snap::Kind::CanvasCentre && l.kind != snap::Kind::LayerEdge && l.kind != snap::Kind::LayerCentre)
      continue;
    auto end = [&](double along) {
      const auto s = l.vertical ? x.to_screen({float(l.pos), float(along)}) : x.to_screen({float(along), float(l.pos)});
      // Half a point after rounding centres the one-point line between whole coordinates: 10.3
      // becomes 10.5.
      return ImVec2(std::round(s[0]) + 0.5f, std::round(s[1]) + 0.5f);
    };
    dl.AddLine(end(l.lo), end(l.hi), colour, 1.0f);
  }
}

}  // namespace brevanto::interface::canvas::snap_ui
