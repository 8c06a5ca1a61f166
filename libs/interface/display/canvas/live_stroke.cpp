/*
 * Shows a brush stroke while it is being drawn and hands its pixels to the command that records
 * it. start_live_stroke begins an engine stroke from the drag, feed_live_stroke pushes the new
 * points as they arrive, and live_stroke_preview offers the stroke's document to the view.
 * commit_brush_stroke ends the stroke and runs the command. The running stroke lives in
 * CanvasState::live, and log_live must follow each change to it so that the damage log matches.
 */
#include "compose/core/buffer.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"

#include <atomic>
#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas/layer_edges.hpp"
#include "interface/display/canvas/damage.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/snap_ui.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas/view_parts.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "shell/logging/logging.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {
// Every live stroke ever begun in the process; its low 24 bits make the stroke's keys.
std::atomic<std::uint64_t> live_strokes_begun{0};

// Converts the drag's points from index `from` on; each holds x, y and pressure in that order. A
// `from` at or past the end gives an empty list.
std::vector<StrokePoint> stroke_points_of(const Drag& d, std::size_t from) {
  std::vector<StrokePoint> out;
  for (std::size_t i = from; i < d.points.size(); ++i) {
    StrokePoint p;
    p.x = d.points[i][0];
    p.y = d.points[i][1];
    p.pressure = float(d.points[i][2]);
    out.push_back(p);
  }
  return out;
}

}  // namespace

namespace {

// The damage log of the running stroke: its dab rectangles under its keys.
void log_live(CanvasState& cs) {
  if (!cs.live) {
    cs.slots.logs.live_stroke.reset();
    return;
  }
  const LiveStroke& l = *cs.live;
  const auto doc = l.stroke->document();
  // The reach of the layers' effects goes along with the dabs, because an effect can change pixels
  // outside the dab itself; without a document it is 0.
  cs.slots.logs.live_stroke =
      LiveStrokeLog{l.doc, l.revision, l.base_key, l.dabs, doc ? effect_reach(doc->layers) : 0};
}

// A document whose mode is shown through a rendering of its own (a Duotone document's
// inks over its grey pixels), under a key that follows the inks: an ink change keeps the
// pixels and their revision damage empty, so the key tells the texture to refresh.
std::optional<Shown> mode_rendering(BrevantoApp& app, std::size_t slot) {
  const std::shared_ptr<const Document>& doc = app.session->docs[slot].doc;
  std::optional<Document> shown = mode_cmds::display_document(*doc);
  if (!shown) return std::nullopt;
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](const void* p, std::size_t n) {
    // An FNV-1a hash: each byte is mixed in by exclusive or and then multiplied, so the order of
    // the inks and of their curve points changes the key too.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  for (const auto& ink : doc->duotone->inks) {
    mix(ink.name.data(), ink.name.size());
    mix(ink.color.data(), sizeof ink.color);
    for (const auto& pt : ink.curve) mix(&pt, sizeof pt);
  }
  return Shown{std::make_shared<const Document>(std::move(*shown)), keys::mode_rendering | keys::low(h, 36)};
}

}  // namespace

// Fills the canvas state's tables, whose entries are indexed by the Preview and Overlay
// enumerators. The feed must be made before the pen, which is built from it.
void install_view_parts(CanvasState& cs) {
  cs.stylus = std::make_shared<stylus::StylusFeed>();
  cs.pen = std::make_shared<stylus::Stylus>(cs.stylus);
  cs.slots.previews[std::size_t(Preview::LiveStroke)] = live_stroke_preview;
  cs.slots.previews[std::size_t(Preview::ModeRendering)] = mode_rendering;
  cs.slots.overlays[std::size_t(Overlay::DragPreview)] = draw_drag_preview;
  cs.slots.overlays[std::size_t(Overlay::SnapGuides)] = snap_ui::draw;
  cs.slots.overlays[std::size_t(Overlay::CanvasMenus)] = canvas_tool_menu::draw_menus;
  // View > Show > Layer Edges: the active layer's outline, last over the view.
  cs.slots.overlays[std::size_t(Overlay::LayerEdges)] = layer_edges::draw;
}

std::optional<Shown> live_stroke_preview(BrevantoApp& app, std::size_t slot) {
  const CanvasState& cs = app.canvas;
  const Session& s = *app.session;
  // The stroke is shown only over the document and revision it began on; after any other edit its
  // pixels would be out of date, so the slot falls back to no live preview.
  if (!cs.live || slot >= s.docs.size() || s.docs[slot].doc->id.value != cs.live->doc ||
      s.docs[slot].revision != cs.live->revision)
    return std::nullopt;
  auto doc = cs.live->stroke->document();
  if (!doc) return std::nullopt;
  return Shown{std::move(doc), cs.live->key()};
}

// Gives each stroke a block of 2^20 keys above 2^44: stroke 0 starts at 2^44 and stroke 1 at 2^44
// + 1048576. The number wraps after 2^24 strokes, which keeps every base below 2^45.
std::uint64_t live_base_key(std::uint64_t n) { return ((n % (std::uint64_t{1} << 24)) << 20) + (std::uint64_t{1} << 44); }

// Names what a stroke paints on. The channel view is asked first, then the quick mask, then the
// active layer's mask if it exists and is targeted; everything else is pixels. An alpha index past
// the channel list is not used and falls through to the layer test.
json::Value paint_target(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return "pixels";
  const ChannelView& cv = st->channel_view;
  if (cv.target == ChannelView::Target::Alpha && cv.index < st->doc->channels.size())
    return json::Object{{"channel", json::Value(std::uint64_t(cv.index))}};
  if (cv.target == ChannelView::Target::LayerMask) return "mask";
  if (cv.target == ChannelView::Target::Composite && st->doc->quick_mask) return "quickMask";
  if (st->active_layer)
    if (const Layer* l = st->doc->layer(*st->active_layer))
      return l->mask && app.ui.mask_targeted ? "mask" : "pixels";
  return "pixels";
}

std::optional<LiveStroke> begin_live_stroke(BrevantoApp& app) {
  const ToolInput& ti = app.canvas.tools;
  const DocState* st = app.session->active_state();
  if (st == nullptr || !ti.drag || !app.seams.begin_engine_stroke) return std::nullopt;
  const Drag& d = *ti.drag;
  // The tool's module gives the live form of its stroke, from the parameters its committed
  // command gets (the retouching tools' commands compute the stroke afresh at the release).
  const ui_tools::ToolModule* owner = ui_tools::module_of(d.tool);
  StrokeCommand command;
  if (owner == nullptr || owner->live_stroke == nullptr || !owner->live_stroke(app, d, command)) return std::nullopt;
  std::unique_ptr<EngineStroke> e = app.seams.begin_engine_stroke(*app.session, command.id, command.params);
  if (!e) return std::nullopt;
  LiveStroke out;
  // The number is taken only once the engine stroke exists, so a failed start uses up none.
  out.base_key = live_base_key(live_strokes_begun.fetch_add(1));
  out.dabs.push_back(e->drawn());
  out.doc = st->doc->id.value;
  out.revision = st->revision;
  // The command was made from this drag, so its present points count as fed and the next push
  // starts after them.
  out.fed = d.points.size();
  out.stroke = std::move(e);
  return out;
}

void start_live_stroke(BrevantoApp& app) {
  // An empty result also replaces what was there, so a tool without a live form leaves no earlier
  // stroke showing.
  app.canvas.live = begin_live_stroke(app);
  log_live(app.canvas);
}

void feed_live_stroke(BrevantoApp& app) {
  CanvasState& cs = app.canvas;
  // While a batch is being fed the points only collect in the drag; a later call or the commit
  // pushes them together, since `fed` has not moved.
  if (cs.feeding_batch || !cs.live || !cs.tools.drag) return;
  const Drag& d = *cs.tools.drag;
  if (cs.live->fed >= d.points.size()) return;
  const auto pts = stroke_points_of(d, cs.live->fed);
  cs.live->fed = d.points.size();
  const auto r = cs.live->stroke->push(pts);
  // A failed push ends only the preview. The drag keeps its points, and the commit then finds no
  // live stroke and runs the plain command.
  if (!r) {
    cs.live.reset();
    log_live(cs);
    return;
  }
  cs.live->dabs.push_back(*r);
  log_live(cs);
}

void commit_brush_stroke(BrevantoApp& app, const Drag& d, StrokeCommand command) {
  CanvasState& cs = app.canvas;
  // The live stroke is taken out of the state first, so the preview and its damage log are gone on
  // every path out of here.
  std::optional<LiveStroke> live = std::exchange(cs.live, std::nullopt);
  log_live(cs);
  json::Value params = std::move(command.params);
  const std::string_view id = command.id;
  // The stroke as the engine gets it, so that a run can be replayed from the log.
  auto logged = [&] {
    logging::log(logging::Level::Info, "brevanto_ui::live_stroke",
                 "stroke runs " + std::string(id) + " " + json::write_compact(params));
    // The parameters are moved out, so this may be called only once on each path.
    return std::move(params);
  };
  if (!live) {
    (void)app.run(id, logged());
    return;
  }
  // The command gets the live stroke's seed, so that a computed stroke starts from the same random
  // seed as the one on screen.
  if (json::Object* o = params.if_object()) o->insert_or_assign("seed", json::Value(live->stroke->seed()));
  // Points that arrived after the last feed must be in the live pixels before they are handed
  // over: with 40 of 43 points fed, the last 3 are pushed here.
  if (live->fed < d.points.size()) {
    const auto r = live->stroke->push(stroke_points_of(d, live->fed));
    if (!r) {
      (void)app.run(id, logged());
      return;
    }
    live->dabs.push_back(*r);
  }
  Session& s = *app.session;
  // The live pixels are offered to this one run. They are cleared when the handover fails and
  // again after the run, so no later command can pick them up.
  if (!live->stroke->into_commit(s)) s.live_commit.reset();
  const CommandResult result = app.run(id, logged());
  s.live_commit.reset();
  if (!result) return;
  const json::Value* from = result->is_object() ? result->find("fromLive") : nullptr;
  // Only a result that says the live pixels were taken may be logged as such; a stroke computed
  // afresh can differ from the dabs.
  if (from == nullptr || from->if_bool() == nullptr || !*from->if_bool()) return;
  logging::log(logging::Level::Info, "brevanto_ui::live_stroke", "stroke took its live pixels");
  // The document is found again by its id, because the log needs the revision it has after the
  // run.
  for (const DocState& st : s.docs)
    if (st.doc->id.value == live->doc) {
      cs.slots.logs.committed_stroke = CommittedStrokeLog{live->doc, st.revision, live->base_key, live->dabs};
    }
}

}  // namespace brevanto::interface::canvas
