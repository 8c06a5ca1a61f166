/*
 * Turns presses, drags and releases of four tools into commands on the active document, and paints
 * the matching marks over the canvas. Events enter through pointer, which picks the tool's handler
 * and hands it the document as it stands before the event. The handlers do not write to the
 * document themselves: they send commands through BrevantoApp::run, and draw_overlay reads the
 * outcome from the active document when it next paints. A press can leave a record in the shared
 * AnalysisToolState::drag and the release takes it away, so a handler checks the record's kind
 * before acting on it. The ruler alone also sends commands while the pointer moves.
 */
#include "interface/tools/analysis/analysis_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/tools/analysis/analysis_geom.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/drag.hpp"
#include "engine/prefs/preferences.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/command_result.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/analysis/analysis_state.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::analysis_ui {

namespace {

using Kind = canvas::ToolEvent::Kind;
using Drag = AnalysisDrag;

// pointer relies on this test: its switch sends whatever is not one of its three named cases to
// count, so a tool added here needs a case of its own there.
bool analysis_tool(Tool t) {
  return t == Tool::Ruler || t == Tool::Count || t == Tool::Note || t == Tool::ColorSampler;
}

// Falls back to a zoom of 1.0 when no document is active or the views list has no entry at its
// index, so the hit tests still get a scale to work with.
double view_scale(const BrevantoApp& app) {
  const Session& s = *app.session;
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  return analysis_geom::point_scale(zoom, app.canvas.ppp);
}

// JSON has no way to write NaN or infinity, so such a coordinate goes out as null.
json::Value coord(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The ranges are half open: with a width of 100, x = 99.9 is inside and x = 100 is outside. A NaN
// fails the comparisons and so counts as outside.
bool inside(const Document& d, double x, double y) {
  return x >= 0.0 && y >= 0.0 && x < static_cast<double>(d.width) && y < static_cast<double>(d.height);
}

// A press deletes the sampler under it (with Alt), grabs it, or adds a new one where there is
// none; Alt on an empty spot does nothing. A grabbed sampler stays where it is until the release,
// since drag events are ignored here.
void sampler(BrevantoApp& app, const DocState& st, const canvas::ToolEvent& e, const canvas::Mods& m, double r) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  if (e.kind == Kind::Press) {
    const auto hit = analysis_geom::nearest_sampler(st.samplers, Point{e.x, e.y}, r);
    if (hit && m.alt) {
      (void)app.run("view.colorSamplers.delete", json::Object{{"index", json::Value(*hit)}});
    } else if (hit) {
      // Keeps the press position, not an offset from the sampler, because the release uses it to
      // measure how far the pointer travelled.
      a.drag = Drag{Drag::Kind::SamplerMove, 0, *hit, 0, e.x, e.y};
    } else if (!m.alt) {
      // Off the canvas too: the engine's refusal ("the sample point is outside the canvas")
      // goes to the status line, so the click does not end without a word.
      status_on_err(app, app.run("view.colorSamplers.add", json::Object{{"x", coord(e.x)}, {"y", coord(e.y)}}));
    }
    return;
  }
  if (e.kind != Kind::Release) return;
  // The record is taken out before any check, so a release ends the gesture even when it leads to
  // no command.
  const auto d = std::exchange(a.drag, std::nullopt);
  // The kind is checked because the four tools share one drag slot. The distance test is written
  // as a negated "greater than" so that a NaN distance also ends here, as does a plain click that
  // moved half a pixel or less.
  if (!d || d->kind != Drag::Kind::SamplerMove || !(std::hypot(e.x - d->x, e.y - d->y) > 0.5)) return;
  // Dropping a sampler outside the document removes it: in a document 100 pixels wide, a release
  // at x = 100 deletes the sampler and one at x = 99 moves it there.
  if (inside(*st.doc, e.x, e.y))
    status_on_err(app, app.run("view.colorSamplers.move", json::Object{{"index", json::Value(d->first)},
                                                                        {"x", coord(e.x)},
                                                                        {"y", coord(e.y)}}));
  else
    status_on_err(app, app.run("view.colorSamplers.delete", json::Object{{"index", json::Value(d->first)}}));
}

// The document holds the ruler itself and the drag record holds just which point moves. Each drag
// step therefore starts from the ruler as the last command left it, changes one point and sends
// the whole ruler again.
void ruler(BrevantoApp& app, const DocState& st, const canvas::ToolEvent& e, const canvas::Mods& m, double r) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  // A copy, not a reference: set_ruler below runs a command that changes the ruler, and the values
  // read here must stay as they were before it.
  const std::optional<Ruler> now = st.doc->measurement.ruler;
  const Point q{e.x, e.y};
  const auto on = [&](const Point& p) { return std::hypot(p.x - q.x, p.y - q.y) <= r; };
  switch (e.kind) {
    case Kind::Press: {
      if (!now) {
        // Both ends start at the press point; the drag that follows pulls the end away, and a
        // ruler that stays this short is cleared on release.
        set_ruler(app, q, q, std::nullopt);
        a.drag = Drag{Drag::Kind::NewRuler};
        return;
      }
      Point s = now->start, end = now->end;
      if (m.alt && (on(s) || on(end))) {
        // The protractor arm is drawn from the start point, so the pressed end has to become the
        // start. With a start at (0,0) and an end at (50,0), Alt on the end gives a start at
        // (50,0) and an end at (0,0). When both are within reach the start is kept.
        if (on(end) && !on(s)) std::swap(s, end);
        set_ruler(app, s, end, q);
        a.drag = Drag{Drag::Kind::RulerHandle, 2};
        return;
      }
      // The order settles overlaps: the protractor point wins over the end, and the end over the
      // start. A press on none of them replaces the ruler with a new one, which has no protractor
      // arm.
      if (now->protractor && on(*now->protractor))
        a.drag = Drag{Drag::Kind::RulerHandle, 2};
      else if (on(end))
        a.drag = Drag{Drag::Kind::RulerHandle, 1};
      else if (on(s))
        a.drag = Drag{Drag::Kind::RulerHandle, 0};
      else {
        set_ruler(app, q, q, std::nullopt);
        a.drag = Drag{Drag::Kind::NewRuler};
      }
      return;
    }
    case Kind::Drag: {
      // Without a ruler, or with a record left by another of the tools, there is nothing to move.
      if (!a.drag || !now || (a.drag->kind != Drag::Kind::NewRuler && a.drag->kind != Drag::Kind::RulerHandle)) return;
      Ruler next = *now;
      // A new ruler is dragged by its end, so it shares the path of handle 1.
      const int handle = a.drag->kind == Drag::Kind::NewRuler ? 1 : a.drag->handle;
      // Each point is constrained against the far point of its own arm: the end and the protractor
      // point against the start, the start against the end.
      if (handle == 1) next.end = analysis_geom::constrain(q, next.start, m.shift);
      if (handle == 0) next.start = analysis_geom::constrain(q, next.end, m.shift);
      if (handle == 2) next.protractor = analysis_geom::constrain(q, next.start, m.shift);
      set_ruler(app, next.start, next.end, next.protractor);
      return;
    }
    case Kind::Release: {
      const auto d = std::exchange(a.drag, std::nullopt);
      // A click without a real drag leaves a ruler shorter than half a pixel, which is cleared
      // again. Dragging a handle of an existing ruler never clears it, however short it becomes.
      if (d && d->kind == Drag::Kind::NewRuler && now &&
          std::hypot(now->end.x - now->start.x, now->end.y - now->start.y) < 0.5)
        (void)app.run("image.analysis.rulerTool", json::Object{{"clear", json::Value(true)}});
      return;
    }
  }
}

// A press on an icon selects that note, opens the Notes window and starts a move; a press
// elsewhere adds a note at whole pixel coordinates and selects it. The move is sent once, on
// release.
void note(BrevantoApp& app, const DocState& st, const canvas::ToolEvent& e, double s) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  if (e.kind == Kind::Press) {
    if (const auto hit = analysis_geom::note_at(st.doc->notes, Point{e.x, e.y}, s)) {
      const Point& p = st.doc->notes[*hit].position;
      a.selected_note = *hit;
      a.notes_open = true;
      // Stores the offset of the press from the note, so the note does not jump to the pointer.
      // For a note at (100,50) pressed at (104,53) the offset is (4,3), and a release at (110,60)
      // puts the note at (106,57).
      a.drag = Drag{Drag::Kind::NoteMove, 0, *hit, 0, e.x - p.x, e.y - p.y};
      return;
    }
    json::Array color;
    for (const float c : a.note_color) color.push_back(coord(static_cast<double>(c)));
    const CommandResult done = app.run("notes.add", json::Object{{"x", coord(analysis_geom::round_half_away(e.x))},
                                                                 {"y", coord(analysis_geom::round_half_away(e.y))},
                                                                 {"author", json::Value(a.author)},
                                                                 {"color", json::Value(std::move(color))}});
    if (!done) return;
    const json::Value* index = done->find("index");
    const json::Number* n = index != nullptr ? index->if_number() : nullptr;
    // The command reports the new note's index. Without a usable number the selection is emptied,
    // so that it does not keep pointing at an older note.
    a.selected_note = n != nullptr && n->kind() == json::Number::Kind::PosInt
                          ? std::optional<std::size_t>(static_cast<std::size_t>(*n->as_u64()))
                          : std::nullopt;
    a.notes_open = true;
    return;
  }
  if (e.kind != Kind::Release) return;
  const auto d = std::exchange(a.drag, std::nullopt);
  // The index dates from the press, so it is checked against the list as it is at the release.
  if (!d || d->kind != Drag::Kind::NoteMove || d->first >= st.doc->notes.size()) return;
  const Point& p = st.doc->notes[d->first].position;
  const double nx = analysis_geom::round_half_away(e.x - d->x), ny = analysis_geom::round_half_away(e.y - d->y);
  // Below one pixel of movement nothing is sent, so a click that just selects a note makes no
  // edit.
  if (std::hypot(nx - p.x, ny - p.y) >= 1.0)
    (void)app.run("notes.set", json::Object{{"index", json::Value(d->first)}, {"x", coord(nx)}, {"y", coord(ny)}});
}

// Works like sampler, but a marker is named by two indices, its group and its place in the group,
// and a release outside the document still sends a move.
void count(BrevantoApp& app, const DocState& st, const canvas::ToolEvent& e, const canvas::Mods& m, double r) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  if (e.kind == Kind::Press) {
    const auto hit = analysis_geom::nearest_marker(st.doc->measurement.count_groups, Point{e.x, e.y}, r);
    if (hit && m.alt)
      (void)app.run("count.remove", json::Object{{"group", json::Value(hit->first)}, {"index", json::Value(hit->second)}});
    else if (hit)
      a.drag = Drag{Drag::Kind::CountMarker, 0, hit->first, hit->second, e.x, e.y};
    else if (!m.alt)
      (void)app.run("count.add", json::Object{{"x", coord(e.x)}, {"y", coord(e.y)}});
    return;
  }
  if (e.kind != Kind::Release) return;
  const auto d = std::exchange(a.drag, std::nullopt);
  if (!d || d->kind != Drag::Kind::CountMarker || !(std::hypot(e.x - d->x, e.y - d->y) > 0.5)) return;
  (void)app.run("count.move", json::Object{{"group", json::Value(d->first)},
                                           {"index", json::Value(d->second)},
                                           {"to", json::Value(json::Array{coord(e.x), coord(e.y)})}});
}

ui::Color32 rgb255(const Color& c, std::uint8_t alpha = 255) {
  const std::array<float, 3> rgb = c.to_rgb();
  // A channel is clamped to 0..1 and then truncated, not rounded: 0.51 gives 130.05 and so 130,
  // and 1.7 gives 255. Non-finite values become 0 first, because converting them to an integer
  // would be undefined.
  const auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f); };
  return ui::Color32::from_straight(ch(rgb[0]), ch(rgb[1]), ch(rgb[2]), alpha);
}

ui::Vec2 screen_of(const canvas::ViewXform& x, const Point& p) {
  const auto v = x.to_screen({static_cast<float>(p.x), static_cast<float>(p.y)});
  return ui::Vec2{v[0], v[1]};
}

// The wide black pass comes first and the thin white one on top, which leaves a dark edge that
// keeps the mark visible on light and dark pixels alike.
void cross(ui::Painter& p, ui::Vec2 c) {
  for (const auto& [w, col] : {std::pair<float, ui::Color32>{3.0f, ui::Color32::from_straight(0, 0, 0, 255)},
                               std::pair<float, ui::Color32>{1.0f, ui::Color32::from_straight(255, 255, 255, 255)}}) {
    p.line({c.x - 5.0f, c.y}, {c.x + 5.0f, c.y}, w, col);
    p.line({c.x, c.y - 5.0f}, {c.x, c.y + 5.0f}, w, col);
  }
}

void arm(ui::Painter& p, ui::Vec2 a, ui::Vec2 b) {
  p.line(a, b, 3.0f, ui::Color32::from_straight(0, 0, 0, 160));
  p.line(a, b, 1.0f, ui::Color32::from_straight(255, 255, 255, 255));
}

}  // namespace

double hit_radius(const BrevantoApp& app) { return analysis_geom::hit_radius(view_scale(app)); }

void set_ruler(BrevantoApp& app, Point start, Point end, std::optional<Point> protractor) {
  json::Object params{{"start", json::Value(json::Array{coord(start.x), coord(start.y)})},
                      {"end", json::Value(json::Array{coord(end.x), coord(end.y)})},
                      {"protractor", protractor ? json::Value(json::Array{coord(protractor->x), coord(protractor->y)})
                                                : json::Value()}};
  (void)app.run("image.analysis.rulerTool", json::Value(std::move(params)));
}

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  // The tool comes from the event and its modifiers, which need not match app.ui.tool, the one
  // draw_overlay looks at.
  const Tool tool = canvas::event_tool(app, m);
  if (!analysis_tool(tool)) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr) {
    if (tool == Tool::ColorSampler && e.kind == Kind::Press) {
      app.ui.status = std::string(i18n::t("No document open"));
      app.ui.status_is_error = false;
    }
    // The event still counts as handled without a document.
    return true;
  }
  // Each handler reads what it needs of the document before it runs a command.
  const DocState& view = *st;
  // Three handlers take the radius for hit tests around a point; note takes the scale itself,
  // which note_at needs for its test.
  const double s = view_scale(app), r = analysis_geom::hit_radius(s);
  switch (tool) {
    case Tool::ColorSampler: sampler(app, view, e, m, r); break;
    case Tool::Ruler: ruler(app, view, e, m, r); break;
    case Tool::Note: note(app, view, e, s); break;
    default: count(app, view, e, m, r); break;
  }
  return true;
}

void draw_overlay(BrevantoApp& app, ui::Painter& p, const canvas::ViewXform& x) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // Holds a share of the document so that it stays alive until the painting is done.
  const std::shared_ptr<const Document> doc = st->doc;
  const Measurement& m = doc->measurement;
  // 1. The ruler while the Ruler Tool is the current tool.
  if (app.ui.tool == Tool::Ruler && m.ruler) {
    const ui::Vec2 a = screen_of(x, m.ruler->start), b = screen_of(x, m.ruler->end);
    arm(p, a, b);
    cross(p, b);
    if (m.ruler->protractor) {
      const ui::Vec2 c = screen_of(x, *m.ruler->protractor);
      arm(p, a, c);
      cross(p, c);
    }
    // Drawn last so that the point shared by both arms lies on top of their lines.
    cross(p, a);
  }
  const auto& view = app.ui.menu_facts.view;
  // 2. Count markers with their numbers.
  if (view.extras && view.count) {
    for (const CountGroup& g : m.count_groups) {
      if (!g.visible) continue;
      const ui::Color32 c = rgb255(g.color);
      // Sizes are in screen units and do not grow with the zoom. A marker size of 2 and a label
      // size of 12 give a circle of radius 3, with the text placed 4 to the right and 13 up.
      // Numbers start again at 1 in each group.
      const float ms = static_cast<float>(g.marker_size), ls = static_cast<float>(g.label_size);
      for (std::size_t i = 0; i < g.points.size(); ++i) {
        const ui::Vec2 at = screen_of(x, g.points[i]);
        p.circle_filled(at, ms + 1.0f, c);
        p.text({at.x + ms + 2.0f, at.y - 1.0f - ls}, std::to_string(i + 1), ls, c);
      }
    }
  }
  // 3. Note icons.
  if (view.extras && view.notes) {
    const auto& a = state_of(app.canvas.tools);
    for (std::size_t i = 0; i < doc->notes.size(); ++i) {
      const ui::Vec2 at = screen_of(x, doc->notes[i].position);
      // The note's position is the top left corner of a 16 by 20 icon of fixed screen size.
      const ui::Rect r{at, {at.x + 16.0f, at.y + 20.0f}};
      p.rect_filled(r, 2.0f, rgb255(doc->notes[i].color));
      const bool selected = a.selected_note && *a.selected_note == i;
      const float w = selected ? 2.0f : 1.0f;
      // The rectangle grows by the stroke width on each side, so the thicker outline of the
      // selected note does not eat into the icon.
      p.rect_stroke(ui::Rect{{r.min.x - w, r.min.y - w}, {r.max.x + w, r.max.y + w}}, 2.0f, w,
                    selected ? ui::Color32::from_straight(255, 255, 255, 255) : ui::Color32::from_straight(0, 0, 0, 200));
      const ui::Color32 ink = ui::Color32::from_straight(0, 0, 0, 140);
      p.line({r.max.x - 5.0f, r.min.y}, {r.max.x, r.min.y + 5.0f}, 1.0f, ink);
      for (const float dy : {7.0f, 11.0f, 15.0f}) p.line({r.min.x + 3.0f, r.min.y + dy}, {r.max.x - 3.0f, r.min.y + dy}, 1.0f, ink);
    }
  }
  // 4. Colour samplers, always.
  for (std::size_t i = 0; i < st->samplers.size(); ++i) {
    const ui::Vec2 c = screen_of(x, Point{st->samplers[i].first, st->samplers[i].second});
    for (const auto& [w, col] : {std::pair<float, ui::Color32>{3.0f, ui::Color32::from_straight(0, 0, 0, 170)},
                                 std::pair<float, ui::Color32>{1.0f, ui::Color32::from_straight(255, 255, 255, 255)}}) {
      p.circle_stroke(c, 5.0f, w, col);
      p.line({c.x - 8.0f, c.y}, {c.x - 6.0f, c.y}, w, col);
      p.line({c.x + 6.0f, c.y}, {c.x + 8.0f, c.y}, w, col);
      p.line({c.x, c.y - 8.0f}, {c.x, c.y - 6.0f}, w, col);
      p.line({c.x, c.y + 6.0f}, {c.x, c.y + 8.0f}, w, col);
    }
    const std::string n = std::to_string(i + 1);
    // A dark copy one unit right and down of the white number serves as its shadow, so it has to
    // be drawn first.
    p.text({c.x + 8.0f, c.y - 6.0f - 11.0f}, n, 11.0f, ui::Color32::from_straight(0, 0, 0, 180));
    p.text({c.x + 7.0f, c.y - 7.0f - 11.0f}, n, 11.0f, ui::Color32::from_straight(255, 255, 255, 255));
  }
}

constexpr std::array kTools{Tool::ColorSampler, Tool::Ruler, Tool::Note, Tool::Count};
// The Ruler, Count and Note tools act where the press is: a ruler starts there and a marker
// or a note is grabbed there, so a drag shorter than the threshold still counts.
ui_tools::ToolTraits traits(Tool tool) { return {.immediate_press = tool != Tool::ColorSampler}; }

// The Color Sampler shows the pipette (the crosshair with the precise cursors of the
// preferences); the other tools leave the canvas's crosshair.
bool canvas_cursor(const BrevantoApp& app, Tool tool, const canvas::Mods&, bool, canvas::CursorChoice& out) {
  if (tool != Tool::ColorSampler) return false;
  const bool precise = app.session->prefs->cursors.other == prefs::OtherCursor::Precise;
  // The system pointer is hidden in the precise case because the canvas draws the crosshair
  // itself.
  out = precise ? canvas::CursorChoice{ui::CursorIcon::None, canvas::CursorChoice::Drawn::Crosshair}
                : canvas::icon_choice(canvas::kPipetteCursor);
  return true;
}

const ui_tools::ToolModule& tool_module() {
  // Static storage keeps the returned reference valid for the whole run.
  static constexpr ui_tools::ToolModule kModule{
      .name = "analysis_ui",
      .tools = kTools,
      .traits = traits,
      .pointer = pointer,
      .overlay = draw_overlay,
      .options_bar = options_bar,
      .windows = windows,
      .canvas_cursor = canvas_cursor,
  };
  return kModule;
}

}  // namespace brevanto::interface::analysis_ui
