/*
 * Turns canvas presses, drags and releases into artboard commands, draws the drag's outline and
 * the board's handles, and fills the options bar. A press stores an ArtboardDrag in
 * app.ui.artboard_drag, drag events move its current point, and the release takes it out and sends
 * at most one command. preview computes the rectangle for both the overlay and the release, so the
 * outline on screen matches what is sent. Edits go through app.run, and report puts a refusal on
 * the status line. tool_module hands the handlers to the registry, and its install hook has to run
 * before the overlay can appear.
 */
#include "interface/tools/artboard/artboard_tool.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/artboard/artboard_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/crop/crop_geometry.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::artboard_tool {

namespace {

using Kind = canvas::ToolEvent::Kind;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Saturating sum. Overflow needs both operands to have the same sign, so the sign of b alone tells
// which limit was passed: kMax + 1 stays kMax, kMin + -1 stays kMin.
std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}
// Saturating difference. Here the sign test is the reverse of add's, because taking away a
// negative b is what pushes the result past the top.
std::int64_t sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMax : kMin;
  return out;
}

// Widens the stored edges to 64 bits, so that drag arithmetic has room beyond the document's own
// range.
Rect64 rect_of(const Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The current board: the one holding the active layer, or the active layer itself.
struct Current {
  LayerId id;
  Rect64 rect;
  std::string preset;
};
// Finds the board's id first, then searches the document's entries for its rectangle and preset.
// The result holds copies, so it stays usable after a command has changed the document. It is
// empty without a document, an active layer or a board around that layer.
std::optional<Current> current_board(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const std::optional<LayerId> board = artboard_cmds::artboard_of(*st->doc, *st->active_layer);
  if (!board) return std::nullopt;
  for (const Document::ArtboardEntry& e : st->doc->artboards())
    if (e.id == *board && e.artboard != nullptr) return Current{e.id, rect_of(e.artboard->rect), e.artboard->preset};
  return std::nullopt;
}

// The commands take x, y, width and height, not two corners: {10, 20, 110, 70} becomes [10, 20,
// 100, 50].
json::Value rect_value(const Rect64& r) {
  return json::Value(json::Array{json::Value(r[0]), json::Value(r[1]), json::Value(sub(r[2], r[0])),
                                 json::Value(sub(r[3], r[1]))});
}

ui::Vec2 screen(const canvas::ViewXform& x, double px, double py) {
  const std::array<float, 2> s = x.to_screen({float(px), float(py)});
  return {s[0], s[1]};
}

}  // namespace

std::int64_t nearest(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The literal is 2 to the 63rd, one more than kMax, which a double cannot hold exactly. Values
  // at or beyond it must be caught here, because casting them to a 64-bit integer is undefined.
  if (r >= 9.2233720368547758e18) return kMax;
  if (r <= -9.2233720368547758e18) return kMin;
  return std::int64_t(r);
}

// Depends on the drag alone and changes nothing, so the overlay can call it on each frame and the
// release can call it once more for the final rectangle.
Rect64 preview(const ArtboardDrag& d) {
  switch (d.kind) {
    case ArtboardDrag::Kind::Create:
      // Sorting the two points lets the user drag in any direction: from (10.4, 20.6) to (3.2,
      // 50.5) gives {3, 21, 10, 51}. The result may have zero width or height, which pointer
      // refuses at the release.
      return {nearest(std::min(d.start[0], d.current[0])), nearest(std::min(d.start[1], d.current[1])),
              nearest(std::max(d.start[0], d.current[0])), nearest(std::max(d.start[1], d.current[1]))};
    case ArtboardDrag::Kind::Move: {
      // The offset is rounded once and added to both edges, so the size cannot change through
      // rounding: a drag of 12.6 pixels moves edges 0 and 100 to 13 and 113.
      const std::int64_t dx = nearest(d.current[0] - d.press[0]), dy = nearest(d.current[1] - d.press[1]);
      return {add(d.initial[0], dx), add(d.initial[1], dy), add(d.initial[2], dx), add(d.initial[3], dy)};
    }
    case ArtboardDrag::Kind::Resize: {
      const std::int64_t dx = nearest(d.current[0] - d.press[0]), dy = nearest(d.current[1] - d.press[1]);
      // One axis: the dragged edge moves; the two edges are put back in order (a drag over
      // the opposite edge flips the board) and at least one pixel apart.
      auto axis = [](std::int64_t lo, std::int64_t hi, int side, std::int64_t delta) {
        // A side of 0 leaves the axis as it was. With edges 0 and 100 and the far side dragged, an
        // offset of -130 gives -30 and 0 (flipped), and an offset of -100 gives 0 and 1 (the
        // one-pixel minimum).
        if (side > 0) hi = add(hi, delta);
        if (side < 0) lo = add(lo, delta);
        const std::int64_t a = std::min(lo, hi);
        return std::pair{a, std::max(std::max(lo, hi), add(a, 1))};
      };
      const auto [x0, x1] = axis(d.initial[0], d.initial[2], d.h, dx);
      const auto [y0, y1] = axis(d.initial[1], d.initial[3], d.v, dy);
      return {x0, y0, x1, y1};
    }
  }
  return d.initial;
}

double screen_scale(const BrevantoApp& app) {
  const Session& s = *app.session;
  // The active index is checked against the list of views before it is used, and a missing view
  // counts as zoom 1.
  double zoom = s.active && *s.active < app.ui.views.size() ? double(app.ui.views[*s.active].zoom) : 1.0;
  double ppp = double(app.canvas.ppp);
  // Callers multiply and divide by this scale, so a zero, negative or non-finite factor is
  // replaced before it can reach them.
  if (!(std::isfinite(zoom) && zoom > 0.0)) zoom = 1.0;
  if (!(std::isfinite(ppp) && ppp > 0.0)) ppp = 1.0;
  return zoom / ppp;
}

// The signs name the dragged sides, negative for left or top and positive for right or bottom; 0
// means that axis is not dragged.
ui::CursorIcon resize_cursor(int h, int v) {
  if (v == 0) return ui::CursorIcon::ResizeHorizontal;
  if (h == 0) return ui::CursorIcon::ResizeVertical;
  // Top-left and bottom-right corners lie on one diagonal, the other two on the other.
  return (h > 0) == (v > 0) ? ui::CursorIcon::ResizeNwSe : ui::CursorIcon::ResizeNeSw;
}

std::optional<HandleHit> handle_at(const BrevantoApp& app, std::array<double, 2> p) {
  const std::optional<Current> board = current_board(app);
  if (!board) return std::nullopt;
  const crop_ui::Frame f{double(board->rect[0]), double(board->rect[1]), double(board->rect[2]), double(board->rect[3])};
  // The reach is 6 points on screen, turned into document pixels: 3 pixels at scale 2, 12 at scale
  // 0.5. The floor of 0.01 keeps it at 600 pixels or less when zoomed far out.
  const crop_ui::Hit hit = crop_ui::hit(f, {p[0], p[1]}, 6.0 / std::max(screen_scale(app), 0.01));
  // Hits in another zone do not count as handles, so a press there goes on to the search for a
  // board under the point.
  if (hit.zone != 0) return std::nullopt;
  return HandleHit{board->rect, board->id, hit.h, hit.v};
}

void report(BrevantoApp& app, const CommandResult& r) {
  // Success leaves the status line alone, so an earlier message stays.
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  if (canvas::event_tool(app, m) != Tool::Artboard) return false;
  const DocState* st = app.session->active_state();
  // Without a document the event is still claimed, since the tool is current.
  if (st == nullptr) return true;
  const std::array<double, 2> p{e.x, e.y};
  std::optional<ArtboardDrag>& drag = app.ui.artboard_drag;
  if (e.kind == Kind::Press) {
    ArtboardDrag d;
    // All three points start equal, so a click without movement has zero offset and zero length,
    // and its release sends no edit.
    d.press = d.current = d.start = p;
    // Handles are tested before boards, because a handle of the current board can lie over its own
    // inside or over another board, where the press would otherwise start a move.
    if (const std::optional<HandleHit> h = handle_at(app, p)) {
      d.kind = ArtboardDrag::Kind::Resize;
      d.artboard = h->layer;
      d.h = std::int8_t(h->h);
      d.v = std::int8_t(h->v);
      d.initial = h->rect;
      drag = d;
      return true;
    }
    // The topmost board under the press is selected and moved.
    const std::vector<Document::ArtboardEntry> boards = st->doc->artboards();
    // Walked from the back because the last entry is the topmost.
    for (auto it = boards.rbegin(); it != boards.rend(); ++it) {
      if (it->artboard == nullptr) continue;
      const Rect& r = it->artboard->rect;
      // The right and bottom edges are exclusive, so of two boards sharing an edge only one claims
      // a press on it.
      if (!(p[0] >= double(r.x0) && p[0] < double(r.x1) && p[1] >= double(r.y0) && p[1] < double(r.y1))) continue;
      // The id and the rectangle are copied before layer.select runs, because the command may
      // change the document that r and st refer to. Neither is read after it.
      const LayerId id = it->id;
      d.kind = ArtboardDrag::Kind::Move;
      d.artboard = id;
      d.initial = rect_of(r);
      // A board that is already active is not selected again. If the selection is refused, the
      // error is reported and the drag still starts.
      if (st->active_layer != std::optional<LayerId>(id)) report(app, app.run("layer.select", json::Object{{"layer", id.value}}));
      drag = d;
      return true;
    }
    d.kind = ArtboardDrag::Kind::Create;
    drag = d;
    return true;
  }
  // A drag or release with no press recorded is claimed and ignored.
  if (!drag) return true;
  if (e.kind == Kind::Drag) {
    // Only the point is stored here; the document stays as it is until the release, so a whole
    // drag makes one edit.
    drag->current = p;
    return true;
  }
  // Release: the drag ends whatever is sent.
  const ArtboardDrag d = *drag;
  drag.reset();
  const Rect64 r = preview(d);
  switch (d.kind) {
    case ArtboardDrag::Kind::Resize:
      // A drag that rounds back to the starting rectangle sends nothing, which keeps a plain click
      // on a handle from issuing a command.
      if (r != d.initial)
        report(app, app.run("layer.artboard.set", json::Object{{"layer", d.artboard.value},
                                                              {"rect", rect_value(r)},
                                                              {"moveContents", false}}));
      break;
    case ArtboardDrag::Kind::Move:
      // Position alone is enough, since preview shifts opposite edges by the same offset.
      if (r != d.initial)
        report(app, app.run("layer.artboard.set", json::Object{{"layer", d.artboard.value}, {"x", r[0]}, {"y", r[1]}}));
      break;
    case ArtboardDrag::Kind::Create: {
      // The length is measured in screen points, so the threshold feels the same at any zoom: 3
      // points are 6 document pixels at scale 0.5.
      const double length = std::hypot(d.current[0] - d.start[0], d.current[1] - d.start[1]) * screen_scale(app);
      // The edge tests are needed besides the length: a drag from x 10.1 to 10.4 can be long
      // vertically, yet both edges round to 10 and the board would have no width.
      if (length >= 3.0 && r[0] < r[2] && r[1] < r[3])
        report(app, app.run("layer.new.artboard", json::Object{{"rect", rect_value(r)}}));
      break;
    }
  }
  return true;
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  // Several views may be drawn, but the drag and the current board belong to the active document,
  // so other slots draw nothing.
  if (app.ui.tool != Tool::Artboard || !s.active || *s.active != slot) return;
  const ui::Color32 accent = Tokens::get(ui.ctx()).accent;
  ui::Painter p = ui.paint();
  const std::optional<ArtboardDrag>& drag = app.ui.artboard_drag;
  std::optional<Rect64> shown;
  // 1. The outline of what the drag would make.
  if (drag) {
    const Rect64 r = preview(*drag);
    const std::array<ui::Vec2, 4> corners{screen(x, double(r[0]), double(r[1])), screen(x, double(r[2]), double(r[1])),
                                          screen(x, double(r[2]), double(r[3])), screen(x, double(r[0]), double(r[3]))};
    p.polyline(corners, 1.5f, accent, true);
    // A new board has no handles yet, so shown is set only for a move or a resize, whose handles
    // then follow the outline instead of the stored rectangle.
    if (drag->kind != ArtboardDrag::Kind::Create) shown = r;
  }
  // 2. The current board's eight handles (on the preview while it moves or resizes).
  const std::optional<Current> board = current_board(app);
  if (!board || (drag && drag->kind == ArtboardDrag::Kind::Create)) return;
  const Rect64 r = shown.value_or(board->rect);
  // The sum saturates, so edges at the 64-bit limits cannot overflow while the midpoint is taken.
  const std::int64_t mx = add(r[0], r[2]) / 2, my = add(r[1], r[3]) / 2;
  const std::array<std::array<std::int64_t, 2>, 8> centres{{{r[0], r[1]}, {mx, r[1]}, {r[2], r[1]}, {r[2], my},
                                                             {r[2], r[3]}, {mx, r[3]}, {r[0], r[3]}, {r[0], my}}};
  for (const auto& c : centres) {
    // The centre is converted first and the box is built around it in screen units, so handles
    // keep their size at any zoom.
    const ui::Vec2 at = screen(x, double(c[0]), double(c[1]));
    const ui::Rect box{{at.x - 3.5f, at.y - 3.5f}, {at.x + 3.5f, at.y + 3.5f}};
    p.rect_filled(box, 0.0f, ui::Color32::opaque(255, 255, 255));
    p.rect_stroke(box, 0.0f, 1.0f, accent);
  }
}

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Artboard) return false;
  const Tokens tk = Tokens::get(ui.ctx());
  const std::optional<Current> board = current_board(app);
  const bool has_doc = app.session->active_state() != nullptr;
  // Holds at most one edit per frame. The controls below overwrite each other's entry, the later
  // one winning, and it runs after they have all been drawn.
  std::optional<json::Object> command;
  // 1. Size, width and height, orientation: only with a current board.
  ImGui::BeginDisabled(!board);
  row.next(ImGui::GetTextLineHeight());
  widgets::text_item(ui, i18n::t("Size"), 11.0f, tk.text_secondary);
  std::vector<std::pair<std::string, std::string>> presets{{"", std::string(i18n::t("Custom"))}};
  for (std::string_view name : artboard_cmds::preset_names()) presets.emplace_back(std::string(name), std::string(name));
  // Without a board the controls are still laid out, disabled and with blank or zero values, so
  // the bar keeps its shape.
  std::string preset = board ? board->preset : "";
  row.next(24.0f);
  // An empty pick names no preset and sends nothing.
  for (const std::string& picked : widgets::dropdown_with(ui, "artboard-tool-preset", preset, presets, false, 150.0f).changes)
    if (board && !picked.empty()) command = json::Object{{"layer", board->id.value}, {"preset", picked}};
  const double bw = board ? double(sub(board->rect[2], board->rect[0])) : 0.0;
  const double bh = board ? double(sub(board->rect[3], board->rect[1])) : 0.0;
  float w = float(bw), h = float(bh);
  bool size_changed = false;
  // Each size is one command when its edit ends, not one per typed digit: a board resized
  // at every keystroke of "9999999" would be seven resizes up to the largest.
  for (auto [caption, key, value] : {std::tuple<const char*, const char*, float*>{"W", "artboard-tool-w", &w},
                                     std::tuple<const char*, const char*, float*>{"H", "artboard-tool-h", &h}}) {
    row.next(ImGui::GetTextLineHeight());
    widgets::text_item(ui, i18n::t(caption), 11.0f, tk.text_secondary);
    row.next(24.0f);
    if (const std::optional<float> v =
            widgets::value_field_on_commit(ui, key, *value, {1.0f, 300000.0f}, "px", 0u, 64.0f, 24.0f)) {
      *value = *v;
      size_changed = true;
    }
  }
  // Both sizes are sent even when one field changed; the other still holds the board's own value.
  // The board's id is part of the coalesce key, so edits of two boards never share one.
  if (board && size_changed)
    command = json::Object{{"layer", board->id.value},
                           {"width", std::round(double(w))},
                           {"height", std::round(double(h))},
                           {"coalesce", "artboard-tool-wh-" + std::to_string(board->id.value)}};
  row.next(22.0f);
  const bool portrait = widgets::button_impl_h(ui, i18n::t("Make Portrait"), 22.0f, tk.control, tk.text, false, 0.0f).clicked;
  row.next(22.0f);
  const bool landscape = widgets::button_impl_h(ui, i18n::t("Make Landscape"), 22.0f, tk.control, tk.text, false, 0.0f).clicked;
  // The sides are swapped only if the board is not yet in the wanted orientation: Make Portrait
  // turns 800 by 600 into 600 by 800, and leaves a square or an upright board alone.
  if (board && ((portrait && bw > bh) || (landscape && bw < bh)))
    command = json::Object{{"layer", board->id.value}, {"width", std::round(bh)}, {"height", std::round(bw)}};
  // Must close the disabled block opened above before the command runs and the next block opens.
  ImGui::EndDisabled();
  if (command) report(app, app.run("layer.artboard.set", json::Value(std::move(*command))));
  // 2.
  row.separator(ui);
  // 3.
  ImGui::BeginDisabled(!has_doc);
  row.next(22.0f);
  if (widgets::button_impl_h(ui, i18n::t("Add New Artboard"), 22.0f, tk.control, tk.text, false, 0.0f).clicked && has_doc) {
    json::Object params;
    // The new board takes the current one's size, read from the copy made at the top of the
    // function. Without a board no size is given.
    if (board) params = json::Object{{"width", sub(board->rect[2], board->rect[0])}, {"height", sub(board->rect[3], board->rect[1])}};
    report(app, app.run("layer.new.artboard", json::Value(std::move(params))));
  }
  ImGui::EndDisabled();
  return true;
}

namespace {

void install(canvas::CanvasState& cs) {
  // The drag outline and the handles above the boards' frames.
  auto& slot = cs.slots.overlays[std::size_t(canvas::Overlay::GridAndGuides)];
  // The slot's earlier drawing is moved into the new function and called first, so both are kept
  // and this tool's marks land on top. The capture is made before the assignment, so the function
  // never calls itself.
  slot = [below = std::move(slot)](BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t index) {
    if (below) below(app, ui, x, index);
    draw_overlay(app, ui, x, index);
  };
}

}  // namespace

std::optional<ui::CursorIcon> cursor(const BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  // No handle cursor is offered during a drag, when the pointer may pass over handles that are not
  // being dragged.
  if (tool != Tool::Artboard || app.ui.artboard_drag) return std::nullopt;
  const std::optional<HandleHit> h = handle_at(app, p);
  if (!h) return std::nullopt;
  return resize_cursor(h->h, h->v);
}

constexpr std::array kTools{Tool::Artboard};

const ui_tools::ToolModule& tool_module() {
  // Static, so the returned reference stays valid for the whole run.
  static constexpr ui_tools::ToolModule kModule{
      .name = "artboard_tool", .tools = kTools, .install = install, .pointer = pointer, .options_bar = options_bar, .cursor = cursor};
  return kModule;
}

}  // namespace brevanto::interface::artboard_tool
