/*
 * Supplies the document the canvas shows during a patch drag. display_doc checks the drag, then
 * returns the kept preview or asks the engine for one at the new offset. Each success is appended
 * to the list in app.patch_preview; the list's length gives the display key and its rectangles
 * fill the canvas's damage log, so the three must change together.
 */
#include "interface/tools/retouch/patch_preview.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/retouch/patch/patch.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"

namespace brevanto::interface::patch_preview {

namespace {

json::Value patch_preview_offset(const std::array<std::int32_t, 2>& o) {
  json::Array a;
  a.reserve(2);
  a.emplace_back(static_cast<std::int64_t>(o[0]));
  a.emplace_back(static_cast<std::int64_t>(o[1]));
  return json::Value(std::move(a));
}

// The damage log of the cache (slots.hpp): the rectangles of its previews in order.
void patch_preview_log(BrevantoApp& app) {
  const std::shared_ptr<PatchPreview>& p = app.patch_preview;
  if (!p || !p->mode) {
    app.canvas.slots.logs.patch.reset();
    return;
  }
  // The log is rebuilt whole, so its nth rectangle belongs to the preview with key 2^38 + n.
  canvas::PatchLog log{p->document, p->revision, {}};
  log.rects.reserve(p->previews.size());
  for (const auto& [offset, rect] : p->previews) log.rects.push_back(rect);
  app.canvas.slots.logs.patch = std::move(log);
}

}  // namespace

// The first preview gives 2^38 + 1. hand_over recognises these keys by their range, so the base
// must match the one there.
std::uint64_t display_key(const PatchPreview& p) { return (std::uint64_t{1} << 38) + p.previews.size(); }

std::uint32_t min_step(double scale) {
  // A scale of 0.3 gives floor(3.33) = 3; a scale of 2 gives 0, raised to 1. A scale that is not
  // finite counts as 1.
  const double step = std::floor(1.0 / std::max(std::isfinite(scale) ? scale : 1.0, 0.001));
  return static_cast<std::uint32_t>(std::clamp(step, 1.0, 64.0));
}

void drop(BrevantoApp& app) {
  if (!app.patch_preview) return;
  app.patch_preview.reset();
  app.canvas.slots.logs.patch.reset();
}

std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot) {
  // A request for another slot returns without dropping anything, so the active document's cache
  // survives it.
  Session& s = *app.session;
  // 1.
  if (!s.active || *s.active != slot || slot >= s.docs.size()) return std::nullopt;
  // 2, 3, 4.
  const ToolOptions& o = app.ui.tool_options;
  const std::optional<canvas::Drag>& drag = app.canvas.tools.drag;
  if (o.patch_content_aware || !drag || drag->tool != Tool::Patch || drag->kind != canvas::DragKind::ToolDrag) {
    drop(app);
    return std::nullopt;
  }
  const auto last = drag->last();
  const std::array<double, 2> start = drag->start, current{last[0], last[1]};
  // The start point decides, so the drag remains a move after the pointer leaves the selection.
  if (!retouch_ui::patch_drags_selection(app, start, drag->press)) {
    drop(app);
    return std::nullopt;
  }
  // 5, 6.
  const std::array<std::int32_t, 2> offset = retouch_ui::patch_offset(app, start, current);
  const DocState& st = s.docs[slot];
  std::shared_ptr<PatchPreview>& cache = app.patch_preview;
  if (!cache || !cache->mode || cache->document != st.doc->id.value || cache->revision != st.revision ||
      *cache->mode != o.patch_mode) {
    cache = std::make_shared<PatchPreview>();
    cache->mode = o.patch_mode;
    cache->document = st.doc->id.value;
    cache->revision = st.revision;
    // The log now names the new document and revision with no rectangles, even if no preview
    // follows.
    patch_preview_log(app);
  }
  // 7, 8.
  if (offset == std::array<std::int32_t, 2>{0, 0}) return std::nullopt;
  // Only the last offset is compared; returning to an earlier one computes a new preview with a
  // new key.
  if (!cache->previews.empty() && cache->previews.back().first == offset) {
    if (!cache->preview) return std::nullopt;
    return canvas::Shown{cache->preview, display_key(*cache)};
  }
  // 9.
  const auto t0 = std::chrono::steady_clock::now();
  // The view's scale in document pixels per screen pixel: its zoom over the pixels per
  // point.
  double zoom = 1.0;
  if (*s.active < app.ui.views.size()) zoom = app.ui.views[*s.active].zoom;
  const double ppp = app.canvas.ppp;
  // Zoom 0.5 at 2 pixels per point is a scale of 0.25, so the step is 4.
  const std::uint32_t step = min_step(zoom / (std::isnormal(ppp) && ppp > 0.0 ? ppp : 1.0));
  // These are the values finish_patch sends for a Normal patch, so the preview asks for the same
  // patch as the release.
  const json::Value params(json::Object{{"offset", patch_preview_offset(offset)},
                                        {"mode", o.patch_mode},
                                        {"target", canvas::paint_target(app)}});
  auto shown = retouch_cmds::patch::preview(s, params, kBudget, step);
  if (!shown) {
    // A refusal adds no entry, so the key and the log stay as they were.
    cache->preview.reset();
    return std::nullopt;
  }
  std::optional<Document> converted = mode_cmds::display_document(shown->first);
  cache->preview = std::make_shared<const Document>(converted ? std::move(*converted) : std::move(shown->first));
  // The entry must be in the list before the log is rebuilt and the key is read, since both depend
  // on it.
  cache->previews.emplace_back(offset, shown->second);
  patch_preview_log(app);
  app.perf.span("patch preview",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  return canvas::Shown{cache->preview, display_key(*cache)};
}

void install(canvas::CanvasState& cs) {
  cs.slots.previews[std::size_t(canvas::Preview::Patch)] = display_doc;
  // display_doc calls these same two functions, so the moving selection outline and the preview
  // agree on the offset.
  cs.drag_hooks.patch_drags_selection = retouch_ui::patch_drags_selection;
  cs.drag_hooks.patch_offset = retouch_ui::patch_offset;
}

}  // namespace brevanto::interface::patch_preview
