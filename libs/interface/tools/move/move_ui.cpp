/*
 * Turns Move Tool input into previews, commands and history entries. While a drag runs,
 * filter_event corrects each pointer event, display_doc builds a moved document for each new
 * offset, and the record of those offsets feeds the damage log. On release, finish takes the
 * record, runs the translate command and re-keys the caches that already show the result, while
 * end_gesture folds the history of a copied drag. The preview, rubber band and drag record live in
 * the state that state_of returns, and a preview holds only for the document id and revision it
 * was built from.
 */
#include "interface/tools/move/move_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "base/json.hpp"
#include "compose/core/bounds.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/display.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/tools/move/move_state.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::canvas {

namespace {

// Bounds each offset far inside the int32 range, so the casts to whole pixels cannot overflow.
constexpr double kMoveUiLimit = 10'000'000.0;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Non-finite input becomes 0
// first, because clamp lets NaN through and casting NaN to an integer is undefined.
std::int32_t move_ui_whole(double v) {
  if (!std::isfinite(v)) return 0;
  return std::int32_t(std::clamp(std::round(v), -kMoveUiLimit, kMoveUiLimit));
}

// JSON has no NaN or infinity, so those become null.
json::Value move_ui_number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Passes the command's success on, so calls can be chained with &&, and puts a failure on the
// status line. Success leaves an earlier message in place.
bool move_ui_shown(BrevantoApp& app, const CommandResult& r) {
  if (r) return true;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  return false;
}

// The moved layers of a layer move: the selected layers with their linked layers, reduced
// to the top level.
std::vector<LayerId> move_ui_moved_layers(const DocState& st) {
  // Links are added before the reduction, so a linked layer that sits inside a selected group is
  // reduced too and does not move twice.
  return layer_multi_cmds::top_level(*st.doc, layer_multi_cmds::with_links(*st.doc, st.selected_layers()));
}

// One locked layer refuses the whole move; with no moved layers the answer is false.
bool move_lock_moved_layers_locked(const DocState& st) {
  for (const LayerId id : move_ui_moved_layers(st)) {
    const Locks l = st.doc->effective_locks(id);
    if (l.position || l.all) return true;
  }
  return false;
}

// The active layer's own locks for a Move Tool press over a selection: the all lock
// refuses, the position lock refuses except on a raster "Background" whose own
// transparency and position locks are set.
bool move_lock_active_layer_locked(const DocState& st) {
  // With no active layer, or an id the document does not hold, nothing is refused here.
  if (!st.active_layer) return false;
  const Layer* layer = st.doc->layer(*st.active_layer);
  if (layer == nullptr) return false;
  const Locks l = st.doc->effective_locks(*st.active_layer);
  if (l.all) return true;
  if (!l.position) return false;
  // The exception reads the layer's own lock flags, not the effective ones used above, and all
  // four conditions must hold. It comes after the all lock, so a "Background" with that lock is
  // still refused.
  const bool background = layer->content.kind() == LayerContent::Kind::Raster && layer->name == "Background" &&
                          layer->locks.transparency && layer->locks.position;
  return !background;
}

// Floating refused by the layer's locks, as the engine's float decides it.
bool move_lock_float_locked(const DocState& st) {
  const Layer* layer = st.active_layer ? st.doc->layer(*st.active_layer) : nullptr;
  return layer != nullptr && float_cmds::locked_for_float(*st.doc, *layer);
}

// Live means that a piece is already floating.
bool move_lock_live(const BrevantoApp& app) { return live_floating(app).has_value(); }

// A whole number as a JSON integer (the nudges' 1 and 10), any other as a number or null.
json::Value move_mods_amount(double v) {
  // The range test comes before the cast, which keeps the cast defined: 10.0 becomes the integer
  // 10, 0.5 stays a number and NaN becomes null.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) <= kMoveUiLimit) return json::Value(std::int64_t(v));
  return move_ui_number(v);
}

// A new preview record for a layer move of the document: the moved layers, whether their
// composite bounds hold everything the move can change, and the layers inside the moved
// subtrees. None when no layer is moved.
std::optional<MovePreview> move_ui_layer_record(const DocState& st) {
  MovePreview r;
  r.layers = move_ui_moved_layers(st);
  if (r.layers.empty()) return std::nullopt;
  const Document& doc = *st.doc;
  // The span between the two corner values is (2^30 - 1) + 2^30 = 2^31 - 1, the largest int32, so
  // a size computed from them still fits.
  constexpr std::int32_t kFar = std::int32_t{1} << 30;
  const Rect area{-kFar, -kFar, kFar - 1, kFar - 1};
  for (const LayerId id : r.layers) {
    const Layer* l = doc.layer(id);
    std::optional<Rect> b;
    // An adjustment layer, or one that reaches below itself, changes pixels outside its own
    // content, so it gets no bounds and makes the whole record unbounded.
    if (l != nullptr && l->content.kind() != LayerContent::Kind::Adjustment && !change_bounds::reaches_below(*l))
      b = composite_bounds(*l, area);
    if (!b) {
      r.bounded = false;
      break;
    }
    // The first non-empty bounds replace the default rectangle instead of joining it; otherwise an
    // empty rectangle at the origin could stretch the result.
    if (!b->is_empty()) r.bounds = r.bounds.is_empty() ? *b : Rect::union_(r.bounds, *b);
  }
  std::vector<Document::IndexPath> roots;
  const auto walked = doc.walk();
  for (const auto& w : walked)
    if (std::find(r.layers.begin(), r.layers.end(), w.layer->id) != r.layers.end()) roots.push_back(w.path);
  // A layer is a member when its path starts with a root's path: for root {1}, both {1} and {1, 0}
  // match and {2} does not. The length test must come first, or equal would read past the end of a
  // shorter path. The break lists each layer once.
  for (const auto& w : walked)
    for (const auto& root : roots)
      if (w.path.size() >= root.size() && std::equal(root.begin(), root.end(), w.path.begin())) {
        r.members.push_back(w.layer->id);
        break;
      }
  // Id and revision tie the record to one state of the document; display_doc builds a new record
  // when either differs.
  r.doc_id = doc.id.value;
  r.revision = st.revision;
  r.canvas = Rect{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)};
  return r;
}

// The damage log that lets the canvas refresh only what the move changes.
void move_ui_log(CanvasState& cs) {
  // Must run after each change to the record or its offsets, or the log would describe an older
  // preview. An unbounded record passes no bounds.
  const auto& r = move_ui::state_of(cs.tools).preview;
  if (!r) {
    cs.slots.logs.move.reset();
    return;
  }
  cs.slots.logs.move = MoveLog{r->doc_id, r->revision, r->offsets,
                               r->bounded ? std::optional<Rect>(r->bounds) : std::nullopt, r->canvas};
}

// Numbers the built pictures: the first gets move_base + 0, the third move_base + 2. At least one
// offset must exist, since 0 - 1 would wrap around. Going back to an earlier offset appends again
// and so gets a new stamp.
std::uint64_t move_ui_stamp(const MovePreview& r) { return keys::move_base + (r.offsets.size() - 1); }

// The floating piece's preview: the document with the piece at its offset plus the delta
// of a selection drag in progress, made by the engine once per new offset. Its offsets
// are the piece's own (the committed document shows it at (0, 0)), and its bounds are the
// selection's, so the damage between two offsets is the piece at both (and the hole).
std::optional<Shown> move_ui_floating_doc(BrevantoApp& app, const DocState& st) {
  const auto& drag = app.canvas.tools.drag;
  std::array<std::int32_t, 2> delta{0, 0};
  // A ToolDrag moves layers, not the piece, so it adds no delta here.
  if (drag && drag->kind != DragKind::ToolDrag) delta = move_ui::drag_delta(*drag);
  auto& rec = move_ui::state_of(app.canvas.tools).preview;
  // The floating flag is tested as well, because a layer move's record can have the same id and
  // revision while its offsets mean something else.
  if (!rec || rec->doc_id != st.doc->id.value || rec->revision != st.revision || !rec->floating) {
    rec = MovePreview{};
    rec->layers = {st.float_layer};
    rec->doc_id = st.doc->id.value;
    rec->revision = st.revision;
    rec->canvas = Rect{0, 0, std::int32_t(st.doc->width), std::int32_t(st.doc->height)};
    rec->bounds = st.doc->selection ? st.doc->selection->content_bounds() : Rect{};
    rec->floating = true;
    move_ui_log(app.canvas);
  }
  // The sum is made in double, where two int32 values cannot overflow, and is then clamped. A
  // piece at 12 dragged by 5 is shown at 17.
  const std::array<std::int32_t, 2> offset{move_ui_whole(double(st.float_offset[0]) + delta[0]),
                                           move_ui_whole(double(st.float_offset[1]) + delta[1])};
  // The same offset as the last built one reuses its document. The pointer is null here if a later
  // offset failed to build.
  if (!rec->offsets.empty() && rec->offsets.back() == offset) {
    if (!rec->document) return std::nullopt;
    return Shown{rec->document, move_ui_stamp(*rec)};
  }
  const auto t0 = std::chrono::steady_clock::now();
  // Gets the drag's delta alone, since st already carries the piece's own offset.
  std::optional<Document> shown = float_cmds::displayed(st, delta[0], delta[1]);
  if (!shown) {
    rec->document.reset();
    return std::nullopt;
  }
  rec->document = std::make_shared<const Document>(std::move(*shown));
  // Appended only after a successful build, so each stamp belongs to a real picture.
  rec->offsets.push_back(offset);
  move_ui_log(app.canvas);
  app.perf.span("floating preview",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  return Shown{rec->document, move_ui_stamp(*rec)};
}

// After a committed move: every canvas cache of the document that holds a preview's
// picture (its key differs from the committed conversion's in bit 39 and lower bits
// only) now holds the committed document's, with the conversion key alone.
void move_ui_rekey(BrevantoApp& app, std::uint64_t doc_id) {
  const Session& s = *app.session;
  // The document is looked up by id, and if it is no longer open there is nothing to re-key.
  const auto st = std::find_if(s.docs.begin(), s.docs.end(), [&](const DocState& d) { return d.doc->id.value == doc_id; });
  if (st == s.docs.end()) return;
  const auto conversion = canvas_display(app, *st->doc);
  const std::uint64_t now = display_key(conversion.get());
  for (auto& [key, cache] : app.canvas.caches) {
    if (key.first != doc_id) continue;
    // XOR leaves just the differing bits. A cache whose key differs by move_base + 3 is in range
    // and becomes current. A key that already matches gives 0, and one that differs in bit 40 or
    // above, as another conversion's may, gives a larger value; both are left alone.
    const std::uint64_t x = cache.key ^ now;
    if (x >= keys::move_base && x < (std::uint64_t{1} << 40)) cache.key = now;
  }
}

}  // namespace

namespace move_ui {

// Rounds the difference, not the two ends: from 0.4 to 1.6 is 1.2, so 1, while rounding the ends
// first would give 2. The release rounds the same way, which lets finish match its offset with the
// last preview exactly.
std::array<std::int32_t, 2> drag_delta(const Drag& d) {
  const auto last = d.last();
  return {move_ui_whole(last[0] - d.start[0]), move_ui_whole(last[1] - d.start[1])};
}

// Decides between moving pixels and moving layers. The press, the lock check and the nudge all ask
// it, so they agree on what a gesture moves. Pixels need a selection, at most one selected layer,
// a visible active layer and no transform in progress.
bool moves_selected_pixels_with(const BrevantoApp& app, Tool tool) {
  if (tool != Tool::Move || app.ui.transform) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc->selection || st->selected_layers().size() > 1 || !st->active_layer) return false;
  const Layer* layer = st->doc->layer(*st->active_layer);
  return layer != nullptr && layer->visible && app.session->is_enabled("select.float");
}

bool float_selected(BrevantoApp& app, bool copy, double dx, double dy) {
  // Copying a piece that already floats first drops it; if the drop fails, nothing new is floated.
  if (copy && live_floating(app) && !move_ui_shown(app, app.run("select.drop", json::Object{}))) return false;
  return move_ui_shown(app, app.run("select.float", json::Object{{"dx", move_ui_number(dx)},
                                                                 {"dy", move_ui_number(dy)},
                                                                 {"copy", copy}}));
}

// The piece's committed offset plus the drag in progress, with the same arithmetic as the floating
// preview so that both agree. None when nothing floats.
std::optional<std::array<std::int32_t, 2>> floating_offset(const BrevantoApp& app) {
  auto off = live_floating(app);
  if (!off) return std::nullopt;
  const auto& drag = app.canvas.tools.drag;
  if (drag && drag->kind != DragKind::ToolDrag) {
    const auto d = drag_delta(*drag);
    (*off)[0] = move_ui_whole(double((*off)[0]) + d[0]);
    (*off)[1] = move_ui_whole(double((*off)[1]) + d[1]);
  }
  return off;
}

std::optional<Shown> display_doc(BrevantoApp& app, std::size_t slot) {
  Session& s = *app.session;
  if (!s.active || *s.active != slot || slot >= s.docs.size()) return std::nullopt;
  // The floating piece comes before the bounding box preference, which therefore turns off the
  // layer preview only.
  if (live_floating(app)) return move_ui_floating_doc(app, s.docs[slot]);
  if (s.prefs->interface.show_bounding_box_when_dragging_layer) return std::nullopt;
  ToolInput& ti = app.canvas.tools;
  // Without a layer drag by the Move Tool, a leftover record is dropped so it cannot reach the
  // next drag.
  if (!ti.drag || ti.drag->tool != Tool::Move || ti.drag->kind != DragKind::ToolDrag) {
    drop_preview(app);
    return std::nullopt;
  }
  const DocState& st = s.docs[slot];
  const std::array<std::int32_t, 2> delta = drag_delta(*ti.drag);
  auto& rec = move_ui::state_of(ti).preview;
  if (!rec || rec->doc_id != st.doc->id.value || rec->revision != st.revision || rec->floating) {
    rec = move_ui_layer_record(st);
    move_ui_log(app.canvas);
    if (!rec) return std::nullopt;
  }
  // Before the first real movement the committed document is shown. Once an offset has been built,
  // a return to (0, 0) is built and logged like any other, so the place the layers just left is
  // refreshed.
  if (rec->offsets.empty() && delta == std::array<std::int32_t, 2>{0, 0}) return std::nullopt;
  if (!rec->offsets.empty() && rec->offsets.back() == delta) {
    if (!rec->document) return std::nullopt;
    return Shown{rec->document, move_ui_stamp(*rec)};
  }
  const auto t0 = std::chrono::steady_clock::now();
  // Each preview starts from the committed document with the whole delta since the press: offsets
  // 3 and then 5 show the layers at 5, not 8.
  std::expected<Document, EngineError> moved = layer_multi_cmds::moved(*st.doc, rec->layers, delta[0], delta[1]);
  if (!moved) {
    rec->document.reset();
    return std::nullopt;
  }
  rec->document = std::make_shared<const Document>(std::move(*moved));
  rec->offsets.push_back(delta);
  move_ui_log(app.canvas);
  app.perf.span("move preview",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  return Shown{rec->document, move_ui_stamp(*rec)};
}

// The log is derived from the record, so the two are cleared together.
void drop_preview(BrevantoApp& app) {
  move_ui::state_of(app.canvas.tools).preview.reset();
  app.canvas.slots.logs.move.reset();
}

// Resets the drag record without folding history, unlike end_gesture.
void end_click(BrevantoApp& app) {
  drop_preview(app);
  state_of(app.canvas.tools).drag = {};
}

// Box state 0 replaces the selection, 1 adds to it and 2 means no box. True means the box used the
// event.
bool box_event(BrevantoApp& app, const ToolEvent& e) {
  MoveBox& box = state_of(app.canvas.tools).box;
  if (box.state == 2) return false;
  if (e.kind == ToolEvent::Kind::Drag) {
    box.current = {e.x, e.y};
    return true;
  }
  if (e.kind == ToolEvent::Kind::Release) {
    // The copy keeps the start and the add or replace choice, since the state is set to idle
    // before the command runs.
    const MoveBox done = box;
    box.state = 2;
    // Width and height keep their sign: from (50, 40) to (20, 10) both are -30. If either is zero,
    // no command runs and the selection stays.
    const double w = e.x - done.start[0], h = e.y - done.start[1];
    if (w != 0.0 && h != 0.0)
      (void)move_ui_shown(app, app.run("layer.selectInRect", json::Object{{"x", done.start[0]},
                                                                           {"y", done.start[1]},
                                                                           {"width", w},
                                                                           {"height", h},
                                                                           {"target", app.ui.tool_options.move_target},
                                                                           {"mode", done.state == 1 ? "add" : "replace"}}));
    return true;
  }
  // Any other event ends the box without selecting.
  box.state = 2;
  return false;
}

void finish(BrevantoApp& app, double dx, double dy) {
  // The record is taken out at the start, so each return below leaves no preview behind.
  std::optional<MovePreview> rec = std::exchange(move_ui::state_of(app.canvas.tools).preview, std::nullopt);
  app.canvas.slots.logs.move.reset();
  const std::int32_t x = move_ui_whole(dx), y = move_ui_whole(dy);
  // The caches can be kept only if the last picture is at the committed offset. With a preview at
  // (12, 0) and a release at (13, 0) the record is discarded and nothing is re-keyed.
  if (rec && !(rec->document && !rec->offsets.empty() && rec->offsets.back() == std::array{x, y})) rec.reset();
  if (x == 0 && y == 0) return;
  // A refused move leaves the document as it was; the canvas shows it unchanged.
  if (!app.run("layer.translate", json::Object{{"dx", x}, {"dy", y}}) || !rec) return;
  // Runs after the command, because the new key comes from the committed document.
  move_ui_rekey(app, rec->doc_id);
}

}  // namespace move_ui

namespace move_lock {

bool blocked(const BrevantoApp& app, Tool tool, std::array<double, 2> p, const Mods& m) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return false;
  const bool live = move_lock_live(app);
  if (tool != Tool::Move) {
    if (command_moves_layer(app, tool, m, p[0], p[1])) return move_lock_moved_layers_locked(*st);
    // Locks matter only when a piece is about to be floated; one that already floats is not asked
    // again.
    if (selection_drag_kind(app, tool, p, m) == DragKind::Pixels && m.command && !live)
      return move_lock_float_locked(*st);
    return false;
  }
  if (move_ui::moves_selected_pixels_with(app, tool)) return !live && move_lock_float_locked(*st);
  // Reached when a selection exists but its pixels cannot be moved, for example with several
  // layers selected. The active layer's locks then count before those of the moved layers.
  if (!live && st->doc->selection && move_lock_active_layer_locked(*st)) return true;
  return move_lock_moved_layers_locked(*st);
}

void prompt(BrevantoApp& app) {
  (void)app.ui.open_dialog(DialogKind::Error,
                           json::Object{{"message", "Could not use the move tool because the layer is locked."}});
}

}  // namespace move_lock

namespace move_mods {

// Projects the delta onto an axis, every 45 degrees for pixels and every 90 for layers. The last
// axis is kept until the pointer is about 30.5 or 53 degrees away, past the halfway 22.5 or 45, so
// it does not flicker. For pixels last moved along x, (10, 5) at 26.6 degrees gives (10, 0), while
// (10, 6) at 31 degrees switches to (8, 8).
std::array<double, 2> constrain(std::array<double, 2> delta, std::optional<std::array<double, 2>> last, bool pixels) {
  const double len = std::hypot(delta[0], delta[1]);
  // Written as a negated test so that NaN is caught too; such deltas have no direction and come
  // back unchanged.
  if (!(len > 0.0) || !std::isfinite(len)) return delta;
  const double step = pixels ? std::numbers::pi / 4.0 : std::numbers::pi / 2.0;
  const double hysteresis = pixels ? 0.5323254218582705 : 0.9250245035569946;
  const double angle = std::atan2(delta[1], delta[0]);
  double index = std::round(angle / step);
  if (last && std::hypot((*last)[0], (*last)[1]) > 0.0) {
    const double prev = std::round(std::atan2((*last)[1], (*last)[0]) / step);
    // Takes the shorter way round the circle: 175 degrees against -180 differs by 355, which
    // becomes 5.
    double diff = std::fmod(std::fabs(angle - prev * step), 2.0 * std::numbers::pi);
    diff = std::min(diff, 2.0 * std::numbers::pi - diff);
    if (diff <= hysteresis) index = prev;
  }
  const double ux = std::cos(index * step), uy = std::sin(index * step);
  const double along = std::max(0.0, delta[0] * ux + delta[1] * uy);
  std::array<double, 2> out{ux * along, uy * along};
  // The cosine of 90 degrees comes out near 6e-17, not 0; clearing it keeps the other axis exactly
  // still.
  for (double& c : out)
    if (std::fabs(c) < 1e-9) c = 0.0;
  return out;
}

// Rewrites the event in place, so whatever handles it next sees the constrained point.
void filter_event(BrevantoApp& app, ToolEvent& e, const Mods& m) {
  ToolInput& ti = app.canvas.tools;
  MoveDragState& st = move_ui::state_of(ti).drag;
  if (event_tool(app, m) != Tool::Move || app.ui.transform) {
    st = {};
    return;
  }
  // A press sets the origin and clears the duplicate flag, so duplicate_at_press has to run after
  // it or its mark would be lost.
  if (e.kind == ToolEvent::Kind::Press) {
    st.start = std::array{e.x, e.y};
    st.last_delta.reset();
    st.duplicated = false;
    st.alt_at_press = m.alt;
    return;
  }
  // drag_to: only while the Move Tool drags.
  if (!st.start || !ti.drag || ti.drag->tool != Tool::Move) return;
  const std::array<double, 2> start = *st.start;
  std::array<double, 2> delta{e.x - start[0], e.y - start[1]};
  if (m.shift) delta = constrain(delta, st.last_delta, ti.drag->kind != DragKind::ToolDrag);
  // Stored after the constraint, so the next event is compared with the axis chosen here. Free
  // deltas are stored too, so Shift pressed during a drag starts from the current direction.
  st.last_delta = delta;
  // (The Alt duplicate of a layer move is made at the press, which counts as its one
  // attempt; see tool_event.)
  e.x = start[0] + delta[0];
  e.y = start[1] + delta[1];
}

std::pair<bool, std::uint64_t> duplicate(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return {false, 0};
  // Counted before the command, so that fold_history can tell which entries came after this point.
  const std::uint64_t before = st->history.undo_.size();
  return {move_ui_shown(app, app.run("layer.duplicate", json::Object{{"inPlace", true}})), before};
}

bool duplicate_at_press(BrevantoApp& app) {
  MoveDragState& md = move_ui::state_of(app.canvas.tools).drag;
  md.alt_at_press = false;
  // The copies are found by comparison: layer ids present after the command but not in this list.
  std::vector<LayerId> had;
  if (const DocState* st = app.session->active_state())
    for (const Document::WalkEntry& w : st->doc->walk()) had.push_back(w.layer->id);
  const auto [ok, before] = duplicate(app);
  if (!ok) return false;
  md.duplicated = true;
  md.undo_before = before;
  md.copies.clear();
  if (const DocState* st = app.session->active_state()) {
    md.revision_after = st->revision;
    for (const Document::WalkEntry& w : st->doc->walk())
      if (std::find(had.begin(), had.end(), w.layer->id) == had.end()) md.copies.push_back(w.layer->id);
  }
  return true;
}

// Reduces all entries since the count to one. With a count of 5, the duplicate makes 6 and the
// move 7; one purge leaves 6, which gets the joint label. If a purge is refused, the loop stops
// and the label stays as it was.
void fold_history(BrevantoApp& app, std::uint64_t before) {
  DocState* st = app.session->active_state();
  if (st == nullptr) return;
  History& h = st->history;
  while (h.undo_.size() > before + 1)
    if (!h.purge_last()) break;
  if (h.undo_.size() == before + 1) h.set_current_label("Duplicate + Move");
}

// Has to follow the committed move, or the move's entry would stay outside the fold.
void end_gesture(BrevantoApp& app) {
  const MoveDragState st = std::exchange(move_ui::state_of(app.canvas.tools).drag, {});
  if (st.duplicated) fold_history(app, st.undo_before);
}

// Tries the targets in order: the open transform's quad, the selected pixels, then the layers. A
// warp or a drag in progress ignores the nudge.
void nudge(BrevantoApp& app, bool copy, double dx, double dy) {
  if (auto& t = app.ui.transform) {
    if (t->warp) return;
    for (auto& q : t->quad) {
      q[0] += dx;
      q[1] += dy;
    }
    // The pivot moves with the corners to keep its place relative to them.
    t->pivot[0] += dx;
    t->pivot[1] += dy;
    return;
  }
  if (app.canvas.tools.drag) return;
  if (move_ui::moves_selected_pixels_with(app, Tool::Move)) {
    (void)move_ui::float_selected(app, copy, dx, dy);
    return;
  }
  const auto [duplicated, before] = copy ? duplicate(app) : std::pair<bool, std::uint64_t>{false, 0};
  if (const CommandResult r = app.run("layer.translate", json::Object{{"dx", move_mods_amount(dx)},
                                                                      {"dy", move_mods_amount(dy)}});
      !r)
    app.ui.status = r.error();
  // Folds after the translate, so copy and move undo as one entry.
  if (duplicated) fold_history(app, before);
}

bool arrow_keys(BrevantoApp& app, ui::Context& ctx) {
  using shortcuts::Key;
  struct Arrow {
    Key key;
    double dx, dy;
  };
  // Canvas y grows downward, so Up is -1.
  static constexpr Arrow kArrows[] = {{Key::Left, -1, 0}, {Key::Right, 1, 0}, {Key::Up, 0, -1}, {Key::Down, 0, 1}};
  const Tool tool = app.ui.tool;
  // The range tests below rely on the order of the Tool enum; moving or inserting a tool there
  // changes which tools they cover.
  const auto n = std::uint8_t(tool);
  const bool selection_tool = (n >= std::uint8_t(Tool::RectMarquee) && n <= std::uint8_t(Tool::MagicWand)) ||
                              tool == Tool::QuickSelection || tool == Tool::ObjectSelection;
  // (The magnetic lasso keeps no anchors until it is built.)
  const bool pending = polygon_in_progress(app);
  // Cmd makes a temporary Move Tool of most tools; the selection tools only while they
  // place no points; the crop, type, navigation, pen, shape and slice tools never.
  bool temporary = false;
  if (ctx.input().modifiers.ctrl && !app.ui.transform && !app.ui.menu_facts.editing_text) {
    const bool never = tool == Tool::Crop || tool == Tool::PerspectiveCrop ||
                       (n >= std::uint8_t(Tool::Type) && n <= std::uint8_t(Tool::Zoom)) ||
                       (n >= std::uint8_t(Tool::Pen) && n <= std::uint8_t(Tool::SliceSelect));
    temporary = selection_tool ? !pending : !never;
  }
  // Command is part of the shortcut only when it makes the temporary Move Tool.
  auto take = [&](Key key, bool alt, bool shift) {
    return shortcuts::consume(ctx, shortcuts::ParsedShortcut{.alt = alt, .shift = shift, .command = temporary, .key = key});
  };
  if (tool == Tool::Move || temporary || app.ui.transform) {
    struct Combo {
      bool alt, shift;
      double distance;
    };
    // Alt copies and Shift moves by 10: Alt+Shift+Left nudges a copy by dx = -10.
    static constexpr Combo kCombos[] = {{true, true, 10.0}, {false, true, 10.0}, {true, false, 1.0}, {false, false, 1.0}};
    for (const Arrow& a : kArrows)
      for (const Combo& c : kCombos)
        if (take(a.key, c.alt, c.shift)) {
          nudge(app, c.alt, a.dx * c.distance, a.dy * c.distance);
          return true;
        }
    return false;
  }
  if (!selection_tool || app.canvas.tools.drag || pending) return false;
  // A floating piece is moved itself; otherwise the arrows move just the selection.
  const bool floating = live_floating(app).has_value();
  const std::string_view id = floating ? "select.float" : "select.transformSelection";
  if (!floating && !app.session->is_enabled(id)) {
    // A job on the document (a transform of the selection just committed, say) makes an
    // arrow's nudge wait for it as a shortcut waits, instead of the key being dropped; the
    // wait is only for a pressed arrow, never for a frame without one. A job still running
    // after the wait takes the arrow and says so on the status line.
    const ui::InputState& in = ctx.input();
    const CommandSpec* spec = find(id);
    if (spec == nullptr || !app.session->job_conflict(*spec) ||
        (!in.key_pressed(ui::Key::ArrowLeft) && !in.key_pressed(ui::Key::ArrowRight) &&
         !in.key_pressed(ui::Key::ArrowUp) && !in.key_pressed(ui::Key::ArrowDown)))
      return false;
    jobs_ui::before_gesture(app, id);
    if (const std::optional<std::string> busy = app.session->job_conflict(*spec)) {
      for (const Arrow& a : kArrows)
        for (const bool shift : {true, false})
          if (take(a.key, false, shift)) {
            app.ui.status = *busy;
            app.ui.status_is_error = true;
            return true;
          }
      return false;
    }
    // Asked again, because the wait may have changed what is enabled.
    if (!app.session->is_enabled(id)) return false;
  }
  // The distance doubles as the Shift flag: Shift+Up is tried with 10 and sends dx 0, dy -10.
  for (const Arrow& a : kArrows)
    for (const double distance : {10.0, 1.0})
      if (take(a.key, false, distance > 1.0)) {
        (void)move_ui_shown(app, app.run(id, json::Object{{"dx", move_mods_amount(a.dx * distance)},
                                                          {"dy", move_mods_amount(a.dy * distance)}}));
        return true;
      }
  return false;
}

}  // namespace move_mods

}  // namespace brevanto::interface::canvas
