#include "interface/kit/pattern_preview/pattern_preview.hpp"
#include "interface/display/canvas/canvas_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas/damage.hpp"
#include "interface/display/rotate_view/rotate_view.hpp"
#include "interface/display/canvas/display.hpp"
#include "interface/display/canvas/outline.hpp"
#include "interface/display/canvas/paint.hpp"
#include "interface/display/canvas_state/pixel_grid.hpp"
#include "interface/display/canvas/pointer.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas/rulers.hpp"
#include "interface/display/canvas/scrollbars.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/gpu_info.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/kit/notices.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

std::uint64_t texture_budget(std::uint64_t setting, std::uint64_t history_bytes,
                             std::optional<std::uint64_t> physical) {
  const std::uint64_t available = setting > history_bytes ? setting - history_bytes : 0;
  const std::uint64_t cap = physical ? *physical / 4 : (std::uint64_t{4} << 30);
  return std::max(std::min(cap, available), std::uint64_t{512} << 20);
}

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The GPU road: refresh and paint; false when the CPU must paint this frame.
// `hidden`: an opaque channel view covers the document, and textures it already has are
// painted as they are instead of being brought up to date.
bool gpu_document(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x, std::size_t slot,
                  const ui::Rect& clip, std::optional<std::uint32_t> display, bool shadow, bool hidden) {
  gpu_canvas::GpuCanvas& gc = *app.gpu_canvas;
  Session& s = *app.session;
  if (slot >= s.docs.size()) return false;
  const DocState& st = s.docs[slot];
  const std::uint64_t id = st.doc->id.value;
  // The live previews that replace the document image come first.
  if (paint_live_previews(app, ui, view, x, slot, clip, display, shadow)) {
    ++app.canvas.status.gpu_frames;
    return true;
  }
  const std::optional<Rect> hint = slot_damage(app, slot);
  const Shown shown = display_doc(app, slot);
  const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, *shown.doc);
  const std::uint64_t lut_id = display_key(conversion.get());
  CanvasState& cs = app.canvas;
  const auto key = std::pair{id, kGpuEntry};
  auto found = cs.caches.find(key);
  std::optional<Rect> region;
  if (found != cs.caches.end())
    region = damage_since(cs.slots.logs, {id, effect_reach(st.doc->layers)}, found->second.revision,
                          found->second.key, st.revision, shown.key, lut_id, hint);
  const std::uint64_t combined = shown.key ^ lut_id;
  CanvasCache& e = cs.caches[key];
  const std::array<std::uint32_t, 2> size{shown.doc->width, shown.doc->height};
  const bool current = e.synced && gc.has(id, size) && e.revision == st.revision && e.key == combined;
  // The entry keeps the revision and key its textures show, so the first frame that shows
  // them again refreshes what changed meanwhile.
  const bool left_stale = hidden && e.synced && gc.has(id, size);
  if (!current && !left_stale) {
    if (!gc.fits_canvas(*shown.doc)) return false;
    gc.set_focus(visible_doc_rect(x));
    const std::uint64_t setting = std::uint64_t{s.prefs->performance.memory_usage_mb} * kMiB;
    if (!region || !gc.memory_budget() || cs.status.budget_setting != setting) {
      const std::uint64_t budget =
          texture_budget(setting, st.history.pixel_bytes(*st.doc), gpu_canvas::physical_memory());
      gc.set_memory_budget(budget);
      cs.status.budget_mib = budget / kMiB;
      cs.status.budget_setting = setting;
    }
    // Test hooks of the end-to-end test: a tiny texture budget, a simulated device loss.
    // (The canvas has no setter of its texture budget; the hook writes the shared record.)
    if (const char* b = std::getenv("BREVANTO_CANVAS_TEST_BUDGET")) {
      std::unique_lock lock(gc.store()->lock);
      if (gc.store()->resources) gc.store()->resources->texture_budget = std::strtoull(b, nullptr, 10);
    }
    // (The canvas's own device-health watch is marked: the window's device keeps drawing.)
    if (std::getenv("BREVANTO_CANVAS_TEST_LOSS") != nullptr && !gc.health()->faulted())
      gc.health()->mark({gpu::Fault::Kind::Lost, "test loss"});
    // A linear composite is stored sRGB-encoded, as the cube takes it.
    const gpu_canvas::RefreshReport r =
        gc.refresh(id, shown.doc, region, conversion ? conversion->display.get() : nullptr);
    if (r.path == "over-budget" || r.path == "lost") {
      if (cs.status.cpu_road != r.path)
        logging::log(logging::Level::Info, "brevanto_ui::canvas",
                     std::string(r.path) + ": the canvas paints through the CPU");
      cs.status.cpu_road = r.path;
      return false;
    }
    if (r.reason && r.reason != cs.status.fallback)
      logging::log(logging::Level::Info, "brevanto_ui::canvas", *r.reason + "; using the CPU compositor");
    cs.status.path = r.path;
    cs.status.ms = r.ms;
    cs.status.upload_ms = r.upload_ms;
    cs.status.pixels = r.pixels;
    if (r.path.starts_with("gpu"))
      cs.status.fallback.reset();
    else
      cs.status.fallback = r.reason;
    app.perf.record(r.path, r.pixels, r.ms, r.upload_ms);
    if (r.path.starts_with("gpu")) {
      app.perf.gpu_uploads = r.tiles;
      logging::log(logging::Level::Debug, "brevanto_ui::canvas",
                   "GPU composite uploaded " + std::to_string(r.tiles) + " layer tiles");
    }
    // A whole-document composite on the CPU inside the GPU canvas: said once per document
    // when it is slow.
    if (r.path == "full") notices::slow_cpu_refresh(app, id, r.reason, r.ms + r.upload_ms);
    e.revision = st.revision;
    e.key = combined;
    e.synced = true;
    // Each document is held once: the CPU texture goes once the GPU textures are current.
    for (auto& [k, c] : cs.caches)
      if (k.first == id && k.second != kGpuEntry && c.texture) {
        (void)ui.ctx().textures().free(*c.texture);
        c.texture.reset();
      }
  }
  gpu_canvas::ViewParams p;
  p.doc = id;
  p.doc_size = size;
  p.center = view.center;
  p.view_key = view_id(app.canvas, "qv-canvas", slot).value;
  p.zoom = x.scale;
  p.rotation = std::isfinite(view.rotation) ? view.rotation * 0.017453292f : 0.0f;
  p.display_key = display.value_or(0);
  p.display_mode = sync_display_lut(app, *shown.doc, id, display);
  if (conversion) p.preview32 = conversion->preview32;
  p.shadow = shadow;
  p.grid = app.ui.menu_facts.pixel_grid && app.ui.menu_facts.view.extras;
  // View › Pattern Preview: the copies of the document around it that the view shows.
  std::vector<std::array<std::int32_t, 2>> copies;
  if (app.canvas.options.pattern_preview) {
    const Rect seen = visible_doc_rect(x);
    copies = pattern_preview::copies(seen.x0, seen.y0, seen.x1, seen.y1, size[0], size[1]);
  }
  paint_gpu_view(ui, gc, clip, p, copies);
  ++cs.status.gpu_frames;
  return true;
}

}  // namespace

Prepared prepare_display(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x,
                         std::size_t slot, const ui::Rect& clip, std::optional<std::uint32_t> display) {
  Prepared out;
  Session& s = *app.session;
  const Document& doc = *s.docs[slot].doc;
  const Rect whole{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)};
  out.canvas = x.doc_rect(whole);
  // The crop preview beyond the canvas lies below the document; the canvas casts no
  // shadow over it.
  const UnderlayFn& below = app.canvas.slots.beyond_canvas;
  const bool beyond = below && below(app, ui, x, slot);
  const bool shadow_ok = s.prefs->interface.canvas_border == prefs::CanvasBorder::DropShadow && !beyond;
  // The channel or mask being viewed is made first: when its image is opaque it hides the
  // document, whose own composite is then neither made nor uploaded (on a large canvas
  // that is as much work as the view's image). The canvas's caches keep the revision
  // they show, so the first frame that shows the document again (the view gone, or one
  // that lets the composite through) brings it up to date. Pattern Preview shows copies
  // of the document beside the view, so there it is always drawn.
  const DocState& state = s.docs[slot];
  const std::optional<std::uint64_t> channel =
      channel_view::ensure(app, ui.ctx(), slot, app.canvas.max_texture_side);
  const bool hidden = channel && !app.canvas.options.pattern_preview &&
                      channel_view::covers_canvas(*state.doc, state.channel_view, state.active_layer);
  const bool gpu_allowed = app.gpu_canvas && !app.canvas.gpu_disabled && !x.flip &&
                           std::fabs(x.aspect - 1.0f) <= 1e-6f;
  if (gpu_allowed) out.gpu = gpu_document(app, ui, view, x, slot, clip, display, shadow_ok, hidden);
  if (!out.gpu) {
    ImDrawList& painter = *ui.painter();
    painter.PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
    if (shadow_ok) {
      if (std::fabs(view.rotation) > 0.05f)
        paint_cpu_turned_shadow(painter, doc_quad(x, whole));
      else
        paint_cpu_shadow(painter, out.canvas, false);
    }
    Checker ch;
    if (const auto size = checker_size(app)) {
      ch.texture = checker(app, ui.ctx());
      ch.size = *size;
    }
    // The filter preview replaces the document's texture, as the GPU road's preview view
    // replaces its document view.
    if (const std::optional<CpuPreview> preview = cpu_filter_preview(app, ui, slot, display)) {
      paint_cpu_document(painter, x, whole, std::fabs(view.rotation) > 0.05f, ch, preview->texture, preview->uv);
    } else if (hidden) {
      paint_cpu_document(painter, x, whole, std::fabs(view.rotation) > 0.05f, ch, std::nullopt);
    } else {
      const auto tex = ensure_texture(app, ui.ctx(), slot, display);
      const bool rotated = std::fabs(view.rotation) > 0.05f;
      paint_cpu_document(painter, x, whole, rotated, ch, tex ? std::optional<std::uint64_t>(tex->first) : std::nullopt);
      // View › Pattern Preview on an upright view: the same texture at each copy's place.
      if (app.canvas.options.pattern_preview && !rotated && tex) {
        const Rect seen = visible_doc_rect(x);
        for (const auto& c : pattern_preview::copies(seen.x0, seen.y0, seen.x1, seen.y1, doc.width, doc.height)) {
          const std::int64_t dx = std::int64_t(c[0]) * doc.width, dy = std::int64_t(c[1]) * doc.height;
          constexpr std::int64_t kReach = 2000000000;
          if (std::llabs(dx) > kReach || std::llabs(dy) > kReach) continue;
          const Rect copy{std::int32_t(dx), std::int32_t(dy), std::int32_t(dx + doc.width), std::int32_t(dy + doc.height)};
          paint_cpu_document(painter, x, copy, false, ch, tex->first);
        }
      }
    }
    painter.PopClipRect();
    ++app.canvas.status.cpu_frames;
  }
  // The channel or mask being viewed, over the document.
  if (channel) {
    ImDrawList& painter = *ui.painter();
    painter.PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
    if (std::fabs(view.rotation) > 0.05f)
      paint_mapped_image(painter, x, *channel, {0.0f, 0.0f, 1.0f, 1.0f}, {float(doc.width), float(doc.height)});
    else
      painter.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*channel)),
                       ImVec2(out.canvas[0], out.canvas[1]), ImVec2(out.canvas[2], out.canvas[3]),
                       ImVec2(x.flip ? 1.0f : 0.0f, 0.0f), ImVec2(x.flip ? 0.0f : 1.0f, 1.0f), IM_COL32_WHITE);
    painter.PopClipRect();
  }
  // The pixel grid over a document the CPU painted (the GPU view draws its own).
  if (!out.gpu && app.ui.menu_facts.pixel_grid && app.ui.menu_facts.view.extras && x.scale > pixel_grid::kLeastScale) {
    ImDrawList& painter = *ui.painter();
    painter.PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
    pixel_grid::paint(app, ui, x, slot, display, visible_doc_rect(x));
    painter.PopClipRect();
  }
  // The selection's marching ants.
  selection_outline(app, ui, x, slot, clip);
  return out;
}

View canvas_view(BrevantoApp& app, ui::Ui& ui, std::size_t slot, ui::Rect rect, View view, bool primary) {
  CanvasState& cs = app.canvas;
  Session& s = *app.session;
  const Document& doc = *s.docs[slot].doc;
  // 1. View upkeep.
  const float ppp = guarded(ui.ctx().input().pixels_per_point);
  if (primary) cs.ppp = ppp;
  const ui::Rect whole = rect;  // the view before the rulers' strips
  if (primary && cs.options.rulers) {
    rect.min.x += 16.0f;
    rect.min.y += 16.0f;
  }
  if (primary) cs.primary = CanvasState::PrimaryView{slot, rect};
  const float aspect = pixel_aspect(cs.options);
  const View start = primary && slot < app.ui.views.size() ? app.ui.views[slot] : view;
  if (maintain_view(view, doc.width, doc.height, rect, ppp, aspect, s.prefs->tools.overscroll))
    ui.ctx().request_repaint();
  // 2. This frame's transform.
  ViewXform x;
  x.screen = rect;
  x.scale = view.zoom / ppp;
  x.center = view.center;
  x.rotation = view.rotation;
  x.aspect = aspect;
  x.flip = cs.options.flip_horizontal;
  x.snap(ppp);
  // 3-5. The canvas area.
  const ui::Id area_id = view_id(app.canvas, "qv-canvas-area", slot);
  // The scrollbars' strips (standard screen mode) take their own presses.
  const bool bars = app.ui.screen_mode == "standard";
  const float strip = bars ? scrollbars::kThickness : 0.0f;
  // The area takes clicks and drags but never the keyboard: a press on the canvas leaves
  // no widget focused, so the shortcut handler's unfocused keys (the Move Tool's arrows
  // among them) reach the tools.
  (void)ui.interact({rect.min, {rect.max.x - strip, rect.max.y - strip}}, area_id,
                    ui::Sense{.click = true, .drag = true, .focusable = false});
  // The pasteboard colour of the whole document area is painted by the drawing pass
  // (backdrop_color) before the document area.
  // 6. The document.
  (void)prepare_display(app, ui, view, x, slot, rect, std::nullopt);
  // 8-10. Navigation, pointer routing and tool events (those only for the active
  //       document's view).
  tool_input(app, ui, view, x, slot, primary);
  // 11. Overlays, in their fixed order.
  for (const OverlayFn& fn : cs.slots.overlays)
    if (fn) fn(app, ui, x, slot);
  // 12. The scrollbars; whether the pointer is over them counts for the next frame. The
  //     step's time goes to the performance record every frame.
  const auto bars_from = std::chrono::steady_clock::now();
  if (bars) {
    const std::array<float, 2> centre = view.center;
    const bool over = scrollbars::show(ui, rect, view, x.flip, s.prefs->tools.overscroll,
                                       view_id(app.canvas, "qv-canvas", slot), aspect, ppp);
    ui.ctx().memory().insert_temp(view_id(app.canvas, "qv-canvas-bars-hover", slot), over);
    if (view.center != centre) ui.ctx().request_repaint();
  }
  app.perf.span("scrollbars",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bars_from).count());
  // 13. The rulers.
  if (primary && cs.options.rulers) rulers::draw_rulers(app, ui, whole, x);
  // The compass while the view is turned (a click on it turns the view back).
  if (primary) rotate_view::compass(app, ui, rect, slot, x.flip);
  // 14. Changes made elsewhere during the frame win; the record is written back.
  if (primary && slot < app.ui.views.size()) {
    View& stored = app.ui.views[slot];
    // NaN equals NaN here: a stored NaN that nobody changed is not a change (the upkeep
    // above mended it).
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (!same(stored.center[0], start.center[0]) || !same(stored.center[1], start.center[1])) {
      view.center = stored.center;
      ui.ctx().request_repaint();
    }
    if (!same(stored.rotation, start.rotation)) {
      view.rotation = stored.rotation;
      ui.ctx().request_repaint();
    }
    stored = view;
  }
  return view;
}

}  // namespace brevanto::interface::canvas
