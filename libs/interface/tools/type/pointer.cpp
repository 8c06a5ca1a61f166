/*
 * Turns presses, drags and releases into text editing on the canvas. The state that links the
 * events is in app.type: the session, with its caret, anchor and drag flags, and the gesture,
 * which records who owns the current press. A press sets both up, drags read them to move the
 * caret, resize the box or feed the transform, and the release clears the flags. A press that is
 * declined leaves no gesture, so its later events are declined too and new text is made from its
 * two end points. Document changes made here go through send under the session's key.
 */
#include "interface/tools/type/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "base/unicode_class.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/chars.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/road.hpp"
#include "interface/tools/type/overlay.hpp"
#include "interface/tools/type/session.hpp"

namespace brevanto::interface::type_tool {

namespace {

// Rounds halves away from zero; null for a value that is not finite.
json::Value rounded(double v) { return std::isfinite(v) ? json::Value(std::round(v)) : json::Value(); }
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }
// min and max where a value that is not a number yields the other.
double nan_min(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double nan_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

// Decides who gets the press. False leaves it to the canvas, which is how new text starts; true
// means it was used up here, even when all it did was end the session.
bool pointer_down(BrevantoApp& app, bool shift, double x, double y) {
  TypeState& ts = app.type;
  if (!ts.session) {
    // Without a session a mask tool never enters existing text, so its press goes on to make a new
    // mask even over a text layer.
    if (is_mask_tool(app.ui.tool)) return false;
    const std::optional<LayerId> layer = hit_layer(app, x, y);
    if (!layer) return false;
    (void)app.session->select_layer(*layer);
    std::string key = new_key(app);
    // The session is stored only after this succeeds, so a failed start leaves none open. The key
    // passed here is the one the session keeps for its later edits.
    if (!begin_edit(app, *layer, key)) return false;
    const std::size_t at = hit_offset(app, *layer, x, y);
    TypeEditSession s;
    s.key = std::move(key);
    s.layer = *layer;
    s.caret = s.anchor = at;
    s.selecting = true;
    ts.session = std::move(s);
    return true;
  }
  const LayerId layer = ts.session->layer;
  // Handles are tested before the text, so a handle lying over glyphs resizes the box instead of
  // moving the caret.
  if (const auto handle = box_handle_at(app, layer, x, y)) {
    ts.session->box_drag = true;
    ts.session->box_handle = *handle;
    return true;
  }
  // An empty hit never equals the layer, so bare canvas and other layers both fall through to the
  // commit.
  if (hit_layer(app, x, y) == layer) {
    const std::size_t at = hit_offset(app, layer, x, y);
    if (!ts.session) return true;
    ts.session->caret = at;
    if (!shift) ts.session->anchor = at;
    ts.session->selecting = true;
    return true;
  }
  commit(app);
  return true;
}

void pointer_move(BrevantoApp& app, double x, double y) {
  TypeState& ts = app.type;
  if (!ts.session) return;
  const LayerId layer = ts.session->layer;
  if (ts.session->box_drag) {
    const TextLayer* t = text_layer(app, layer);
    if (t == nullptr || t->shape.box() == nullptr) return;
    const auto b = *t->shape.box();
    const std::optional<LaidOut> lo = layout(app, layer);
    if (!lo) return;
    // The pointer is brought into layout space, where the box has upright sides, so the edges can
    // be compared directly even if the layer is rotated.
    const auto [px, py] = to_layout(lo->affine, x, y);
    const double left = b.x, right = double(b.x) + b.width, top = b.y, bottom = double(b.y) + b.height;
    const std::uint8_t h = ts.session->box_handle;
    // Handles 0 to 3 are the corners, clockwise from top left, and 4 to 7 the top, right, bottom
    // and left edges. A corner moves two sides, an edge handle one.
    const bool ml = h == 0 || h == 3 || h == 7, mr = h == 1 || h == 2 || h == 5;
    const bool mt = h == 0 || h == 1 || h == 4, mb = h == 2 || h == 3 || h == 6;
    // The dragged side stops 4 short of the fixed one. With left 10 and right 50, pulling the left
    // side to 48 gives min(48, 46) = 46, a width of 4.
    const double l2 = ml ? nan_min(px, right - 4.0) : left;
    const double r2 = mr ? nan_max(px, l2 + 4.0) : right;
    const double t2 = mt ? nan_min(py, bottom - 4.0) : top;
    const double b2 = mb ? nan_max(py, t2 + 4.0) : bottom;
    // Only the corner goes through the affine: the position is sent in document pixels, the width
    // and height in layout units.
    const brevanto::Point corner = lo->affine.apply({l2, t2});
    (void)send(app, "type.edit",
                  json::Object{{"layer", layer.value},
                               {"box", json::Array{number(corner.x), number(corner.y), number(r2 - l2), number(b2 - t2)}},
                               {"coalesce", ts.session->key}});
    return;
  }
  if (ts.session->selecting) {
    const std::size_t at = hit_offset(app, layer, x, y);
    if (ts.session) ts.session->caret = at;
  }
}

void pointer_up(BrevantoApp& app, Pt start, Pt end) {
  TypeState& ts = app.type;
  if (ts.session) {
    ts.session->box_drag = ts.session->selecting = false;
    return;
  }
  const Tool tool = app.ui.tool;
  const bool mask = is_mask_tool(tool);
  const double d = screen_tolerance(app, 4.0);
  const ToolOptions& o = app.ui.tool_options;
  const bool placeholder = app.session->prefs->type.fill_new_type_layers_with_placeholder && !mask;
  json::Object p{{"text", placeholder ? "Lorem Ipsum" : ""},
                 {"orientation", tool == Tool::VerticalType || tool == Tool::VerticalTypeMask ? "vertical" : "horizontal"},
                 {"font", o.type_font},
                 {"fontStyle", o.type_style},
                 {"size", number(o.type_size)},
                 {"align", o.type_align},
                 {"color", color_hex(app.session->tool.foreground)}};
  const double w = std::abs(end[0] - start[0]), h = std::abs(end[1] - start[1]);
  // Both sides must reach d. With d = 4, a drag of 30 by 3 still makes point text at the press.
  // The minimum of the two ends lets a box be dragged in any direction: (50, 40) to (10, 20) gives
  // 10, 20, 40, 20.
  if (w >= d && h >= d) {
    p.emplace("box", json::Array{rounded(std::min(start[0], end[0])), rounded(std::min(start[1], end[1])), rounded(w),
                                 rounded(h)});
  } else {
    p.emplace("x", rounded(start[0]));
    p.emplace("y", rounded(start[1]));
  }
  const std::string key = new_key(app);
  p.emplace("coalesce", key);
  // The follow-up edits below need the layer id from this result, and share its key. If the
  // command fails or returns no usable id, no session opens.
  const CommandResult r = send(app, "type.create", std::move(p));
  if (!r) return;
  const json::Value* id = r->find("layer");
  const std::optional<std::uint64_t> layer =
      id != nullptr && id->if_number() != nullptr ? id->if_number()->as_u64() : std::nullopt;
  if (!layer) return;
  if (o.type_aa != "sharp")
    (void)send(app, "type.edit", json::Object{{"layer", *layer}, {"antialias", o.type_aa}, {"coalesce", key}});
  if (mask) (void)send(app, "layer.setProps", json::Object{{"layer", *layer}, {"visible", false}, {"coalesce", key}});
  TypeEditSession s;
  s.key = key;
  s.layer = LayerId{*layer};
  // 11 is the length of "Lorem Ipsum", so with the anchor at 0 the whole placeholder starts out
  // selected.
  s.caret = placeholder ? 11 : 0;
  s.anchor = 0;
  s.new_layer = true;
  s.mask = mask;
  ts.session = std::move(s);
}

void select_word(BrevantoApp& app) {
  TypeState& ts = app.type;
  if (!ts.session) return;
  const TextLayer* t = text_layer(app, ts.session->layer);
  if (t == nullptr) return;
  const std::vector<char32_t> cs = code_points(t->text);
  const std::size_t n = cs.size(), caret = ts.session->caret, i = std::min(caret, n);
  // Grows outwards from the caret over letters and digits. In "one two" with the caret at 5, start
  // walks back to 4 and end forward to 7. Between two spaces neither moves and the selection is
  // empty.
  std::size_t start = i, end = i;
  while (start > 0 && unicode::is_alphanumeric(cs[start - 1])) --start;
  if (caret < n)
    while (end < n && unicode::is_alphanumeric(cs[end])) ++end;
  ts.session->anchor = start;
  ts.session->caret = end;
}

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  using Kind = canvas::ToolEvent::Kind;
  TypeState& ts = app.type;
  if (e.kind == Kind::Press) {
    ts.gesture.reset();
    // Without a session, Command makes the press the Move Tool's (the canvas's rule).
    if (!is_type_tool(app.ui.tool) || app.canvas.tools.temporary || (m.command && !ts.session)) return false;
    // Runs before the session is looked at, since the branches below depend on whether one is
    // open.
    cancel_stale(app);
    if (ts.session && m.command) {
      // Command turns the text's box into the transform frame: a press off the frame (and
      // its outer rotation zone) does nothing.
      if (start_drag(app, e.x, e.y)) ts.gesture = TypeGesture{TypeGesture::Kind::Transform, {e.x, e.y}};
      return true;
    }
    if (pointer_down(app, m.shift, e.x, e.y)) {
      ts.gesture = TypeGesture{TypeGesture::Kind::Taken, {e.x, e.y}};
    } else {
      // Not taken: the canvas's own gesture (with its box preview) ends in pointer_up.
      return false;
    }
    return true;
  }
  if (!ts.gesture) return false;
  const TypeGesture g = *ts.gesture;
  if (e.kind == Kind::Drag) {
    if (g.kind == TypeGesture::Kind::Transform) update(app, {e.x, e.y}, m.alt, m.shift);
    if (g.kind == TypeGesture::Kind::Taken) pointer_move(app, e.x, e.y);
    return true;
  }
  // Whatever is neither a press nor a drag ends the gesture; g is a copy, so it outlives this
  // reset.
  ts.gesture.reset();
  if (g.kind == TypeGesture::Kind::Transform) {
    // Applies the release position first, so finish works from where the pointer ended and not
    // from the last drag event.
    update(app, {e.x, e.y}, m.alt, m.shift);
    finish(app);
  } else if (ts.session) {
    ts.session->box_drag = ts.session->selecting = false;
  }
  return true;
}

void install(canvas::CanvasState& cs) {
  cs.tools.clicks.type_edit_at = [](BrevantoApp& app, std::array<double, 2> p) { (void)edit_at(app, p[0], p[1]); };
  cs.tools.clicks.type_select_word = [](BrevantoApp& app, std::array<double, 2>) { select_word(app); };
  cs.tools.clicks.type_transform_holds = [](const BrevantoApp& app) { return app.type.box.has_value(); };
  cs.slots.previews[std::size_t(canvas::Preview::TypeTransform)] = display_doc;
  // The Type menu's checks and its faux styles' formatting command.
  cs.slots.menus.type_target = [](const BrevantoApp& app) -> std::optional<LayerId> {
    const std::optional<TypeTarget> t = target(app);
    if (!t) return std::nullopt;
    return t->layer;
  };
  cs.slots.menus.type_faux_styles = [](const BrevantoApp& app) -> std::optional<std::array<bool, 2>> {
    const std::optional<TargetStyles> styles = styles_at(app);
    if (!styles) return std::nullopt;
    return std::array<bool, 2>{styles->character.faux_bold, styles->character.faux_italic};
  };
  cs.slots.menus.type_formatting_params = formatting_params;
  // The caret, selection and box over the canvas, after the other tools' overlays.
  canvas::OverlayFn before = cs.slots.overlays[std::size_t(canvas::Overlay::ToolOverlays)];
  // The earlier overlay is captured before its slot is overwritten, and runs first so the type
  // overlay lands on top. Calling install twice on one state would chain the wrapper to itself and
  // draw the type overlay twice.
  cs.slots.overlays[std::size_t(canvas::Overlay::ToolOverlays)] =
      [before](BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
        if (before) before(app, ui, x, slot);
        draw_overlay(app, ui, x, slot);
      };
}

}  // namespace brevanto::interface::type_tool
