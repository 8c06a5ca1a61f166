#include "engine/jobs/jobs.hpp"
#include "interface/display/canvas_state/previews.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <string>

#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas/display.hpp"
#include "interface/display/canvas/paint.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {

double preview_ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A preview's composite into its GPU texture as the document's own textures hold it:
// sRGB-encoded when the composite is linear (the display cube takes the encoding).
void upload_preview(BrevantoApp& app, std::uint64_t texture, const Buffer& composite, const Document& source) {
  const auto c = canvas_display(app, source);
  const std::optional<Buffer> encoded = c && c->display ? c->display->texture_buffer(composite) : std::nullopt;
  app.gpu_canvas->upload_buffer_full(texture, encoded ? *encoded : composite, source.depth != SampleType::U8);
}

// A preview view: the preview's own texture, its size, and the view mapped to the reduced
// raster (centre divided by the factor and moved by half the rounding of the reduced size;
// scale times the factor).
void paint_preview_view(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x, std::size_t slot,
                        const ui::Rect& clip, std::optional<std::uint32_t> display, std::uint64_t texture,
                        const Document& preview, const Document& source, std::uint32_t factor, bool shadow) {
  const float f = float(std::max<std::uint32_t>(factor, 1));
  const float rw = std::ceil(float(source.width) / f), rh = std::ceil(float(source.height) / f);
  gpu_canvas::ViewParams p;
  p.doc = texture;
  p.doc_size = {preview.width, preview.height};
  p.center = {view.center[0] / f + (float(preview.width) - rw) / 2.0f,
              view.center[1] / f + (float(preview.height) - rh) / 2.0f};
  p.view_key = view_id(app.canvas, "qv-canvas-proxy", slot).value;
  p.zoom = x.scale * f;
  p.rotation = std::isfinite(view.rotation) ? view.rotation * 0.017453292f : 0.0f;
  p.display_key = display.value_or(0);
  p.display_mode = sync_display_lut(app, source, texture, display);
  if (const auto c = canvas_display(app, source)) p.preview32 = c->preview32;
  p.shadow = shadow;
  p.grid = false;
  paint_gpu_view(ui, *app.gpu_canvas, clip, p, {});
}

void filter_preview_failed(BrevantoApp& app, const filter_dialog::FilterPreviewKey& key, const std::string& message) {
  PreviewSources& ps = sources(app);
  ps.filter = filter_dialog::FilterPreview{key, nullptr, false};
  ps.filter_composite.reset();
  ps.filter_composite_of.reset();
  if (app.seams.post_notice) app.seams.post_notice(app, message, {}, 1);
}

// Drops the filter preview record with the composite kept for the CPU road.
void drop_filter_preview(PreviewSources& ps) {
  ps.filter.reset();
  ps.filter_composite.reset();
  ps.filter_composite_of.reset();
}

// Step 2: the filter preview, on either road: the record whose preview document is to be
// shown for the slot this frame, or none. A held preview that went stale this frame is
// dropped and the open-dialog preview is then not tried.
const filter_dialog::FilterPreview* filter_preview_shown(BrevantoApp& app, ui::Ui& ui, std::size_t slot) {
  PreviewSources& ps = sources(app);
  Session& s = *app.session;
  const DocState& st = s.docs[slot];
  const std::uint64_t id = st.doc->id.value;
  // a. A confirmed filter's preview is held while its job runs on the same revision.
  if (ps.filter && ps.filter->applied && ps.filter->key.doc == id) {
    if (ps.filter->doc && st.revision == ps.filter->key.revision && s.job_on(st.doc->id)) return &*ps.filter;
    drop_filter_preview(ps);
    return nullptr;
  }
  // b. The lowest dialog of the stack holding "__filter", for the active document's view.
  if (!s.active || *s.active != slot) return nullptr;
  const Dialog* dialog = nullptr;
  for (const Dialog& d : app.ui.dialogs)
    if (d.fields.contains("__filter")) {
      dialog = &d;
      break;
    }
  if (dialog == nullptr) return nullptr;
  // An adjustment dialog whose live preview applies shows through the canvas's adjustment
  // preview slot; the background filter preview is its fallback.
  if (dialog_doors::is_adjustment_dialog(dialog->fields) && dialog_doors::adjustment_preview_applies(app, slot))
    return nullptr;
  auto field = [&](std::string_view k) -> const json::Value* {
    const auto it = dialog->fields.find(k);
    return it == dialog->fields.end() ? nullptr : &it->second;
  };
  const json::Value* preview = field("__preview");
  const json::Value* command = field("__command");
  // An adjustment dialog's Preview reads as on unless it holds false.
  const bool preview_on = preview != nullptr && preview->if_bool() != nullptr ? *preview->if_bool()
                                                                             : dialog->fields.contains("__adjust");
  if (!preview_on || command == nullptr || command->if_string() == nullptr) return nullptr;
  const std::string& cmd = *command->if_string();
  filter_dialog::FilterPreviewKey key;
  key.layer = st.active_layer;
  key.command = cmd;
  key.params = app.with_mask_target(cmd, dialog_doors::filter_params(dialog->fields));
  // Select and Mask: X held shows the document itself; otherwise its preview is asked
  // with the workspace's view.
  if (dialog_doors::is_select_mask(dialog->fields)) {
    if (dialog_doors::select_mask_hides_view(dialog->fields)) return nullptr;
    key.params = dialog_doors::select_mask_request(dialog->fields, std::move(key.params));
  }
  key.doc = id;
  key.revision = st.revision;
  key.dialog = dialog->id;
  key.factor = dialog_doors::filter_preview_factor(
      cmd, key.params, base_factor(st.doc->width, st.doc->height, s.prefs->performance.low_resolution_previews));
  if (!ps.make_preview)
    ps.make_preview = [](const filter_preview_worker::Request& r) {
      return dialog_doors::filter_preview_document(*r.source, r.key.layer, r.key.command, r.key.params,
                                                   r.key.factor, r.job);
    };
  if (ps.background_work) {
    // c. On the worker's thread: the newest key is wanted; a finished result for it is
    //    published, one for an older key dropped.
    if (!ps.worker) ps.worker.emplace(filter_preview_job(ps.make_preview, app.services.wake));
    filter_preview_worker::Worker& w = *ps.worker;
    w.supersede(key, gpu_canvas::now_ms());
    // Select and Mask's refine run watches its handle: a run for an older key is stopped.
    if (dialog_doors::is_select_mask(dialog->fields)) w.cancel_unless(key);
    if (auto polled = w.poll()) {
      if (!*polled) {
        filter_preview_failed(app, key, polled->error());
      } else if (filter_dialog::same_key((*polled)->key, key)) {
        if ((*polled)->result) {
          const double ms = (*polled)->result->ms;
          publish_filter_preview(app, slot, key, std::move(*(*polled)->result), ms);
        } else {
          filter_preview_failed(app, key, (*polled)->result.error());
        }
      }
    }
    if ((!ps.filter || filter_dialog::key_differs(ps.filter->key, key)) && !w.running())
      if (std::optional<std::string> failed = w.start(key, st.doc)) filter_preview_failed(app, key, *failed);
    if (w.running()) ui.ctx().request_repaint_after(0.016);
    // The last finished preview of this dialog stays while a newer one is computed.
    const filter_dialog::FilterPreviewKey* k = ps.filter ? &ps.filter->key : nullptr;
    if (k == nullptr || !ps.filter->doc || k->dialog != key.dialog || k->revision != key.revision ||
        k->doc != key.doc || k->layer != key.layer || k->factor != key.factor || k->command != key.command)
      return nullptr;
  } else {
    // d. On the main thread, once per key.
    if (!ps.filter || filter_dialog::key_differs(ps.filter->key, key)) {
      const auto t0 = std::chrono::steady_clock::now();
      filter_preview_worker::Computed c;
      try {
        c.doc = ps.make_preview({key, st.doc});
      } catch (...) {
        filter_preview_failed(app, key, "Filter preview failed");
        return nullptr;
      }
      if (c.doc) {
        RenderResult composite = flatten(c.doc);
        if (composite) c.composite = std::move(*composite);
      }
      c.ms = preview_ms_between(t0, std::chrono::steady_clock::now());
      const double ms = c.ms;
      publish_filter_preview(app, slot, key, std::move(c), ms);
    }
    if (!ps.filter || !ps.filter->doc) return nullptr;
  }
  return &*ps.filter;
}

// Step 1: the adjustment dialog's reduced preview of a large document seen zoomed out,
// refreshed through the GPU canvas (its region only once the proxy's first result showed).
bool gpu_adjust_proxy(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x, std::size_t slot,
                      const ui::Rect& clip, std::optional<std::uint32_t> display, bool shadow) {
  const std::optional<AdjustProxy> a = dialog_doors::adjustment_gpu_proxy(app, slot, view.zoom);
  if (!a || !a->doc) return false;
  gpu_canvas::GpuCanvas& gc = *app.gpu_canvas;
  const Document& source = *app.session->docs[slot].doc;
  const std::uint64_t key = a->doc->id.value;
  const bool has = gc.has(key, {a->doc->width, a->doc->height});
  if (a->refresh || !has) {
    const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, source);
    const std::optional<Rect> dirty = has && !a->first ? std::optional<Rect>(a->region) : std::nullopt;
    const gpu_canvas::RefreshReport r = gc.refresh(key, a->doc, dirty, conversion ? conversion->display.get() : nullptr);
    RenderStatus& st = app.canvas.status;
    const bool on_gpu = r.path.starts_with("gpu");
    st.path = on_gpu ? "gpu-adjust-proxy" : "adjust-proxy";
    if (on_gpu) st.fallback.reset();
    st.ms = r.ms;
    st.upload_ms = r.upload_ms;
    st.pixels = r.pixels;
    app.perf.record(st.path, r.pixels, r.ms, r.upload_ms);
    dialog_doors::adjustment_proxy_shown(app, a->key);
  }
  paint_preview_view(app, ui, view, x, slot, clip, display, key, *a->doc, source, a->factor, shadow);
  return true;
}

// Step 3: the large-document adjustment proxy.
bool large_document_proxy(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x, std::size_t slot,
                      const ui::Rect& clip, std::optional<std::uint32_t> display, bool shadow) {
  PreviewSources& ps = sources(app);
  if (!ps.live_edit) return false;
  Session& s = *app.session;
  const DocState& st = s.docs[slot];
  const Document& doc = *st.doc;
  const std::uint32_t f = base_factor(doc.width, doc.height, s.prefs->performance.low_resolution_previews);
  if (f < 2) return false;
  const std::uint64_t id = doc.id.value;
  if (!ps.proxy || ps.proxy->doc != id || ps.proxy->revision != st.revision || ps.proxy->factor != f) {
    ps.proxy = PreviewSources::Proxy{id, st.revision, f,
                                     std::make_shared<const Document>(proxy::proxy_document(doc, f))};
    ++ps.proxy_builds;
  }
  const Document& proxy = *ps.proxy->proxy;
  std::uint64_t hash = f;
  for (unsigned char b : json::write_compact(ps.live_edit->params)) hash = hash * 31 + b;
  const Layer* layer = proxy.layer(ps.live_edit->layer);
  if (layer == nullptr) return false;
  const Adjustment* current = layer->content.get_if<Adjustment>();
  if (current == nullptr) return false;
  if (ps.proxy_upload != std::pair{id, hash}) {
    std::expected<Adjustment, EngineError> made = adjust_params::from_params(
        commands::adjustment_kind(*current), ps.live_edit->params, *current, proxy.mode);
    // Parameters that do not parse keep the layer's current adjustment.
    Document edited = proxy;
    if (Layer* l = edited.layer_mut(ps.live_edit->layer)) l->content = LayerContent(made ? *made : *current);
    const auto t0 = std::chrono::steady_clock::now();
    RenderResult composite = flatten(std::make_shared<const Document>(std::move(edited)));
    const auto t1 = std::chrono::steady_clock::now();
    if (!composite) return false;
    upload_preview(app, id ^ kProxyTag, *composite, doc);
    const auto t2 = std::chrono::steady_clock::now();
    app.perf.record("proxy", std::uint64_t(proxy.width) * proxy.height, preview_ms_between(t0, t1), preview_ms_between(t1, t2));
    ps.proxy_upload = std::pair{id, hash};
    ++ps.proxy_composites;
  }
  paint_preview_view(app, ui, view, x, slot, clip, display, id ^ kProxyTag, proxy, doc, f, shadow);
  return true;
}

}  // namespace

PreviewSources& sources(BrevantoApp& app) {
  if (!app.canvas.previews) app.canvas.previews = std::make_shared<PreviewSources>();
  return *app.canvas.previews;
}

std::uint32_t base_factor(std::uint32_t width, std::uint32_t height, bool low_resolution) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (!low_resolution || pixels <= 5'000'000) return 1;
  const auto f = std::uint32_t(std::ceil(std::sqrt(double(pixels) / 2'500'000.0)));
  return std::max<std::uint32_t>(f, 2);
}

void publish_filter_preview(BrevantoApp& app, std::size_t slot, const filter_dialog::FilterPreviewKey& key,
                            filter_preview_worker::Computed result, double job_ms) {
  PreviewSources& ps = sources(app);
  std::shared_ptr<const Document> kept;
  ps.filter_composite.reset();
  ps.filter_composite_of.reset();
  Session& s = *app.session;
  if (result.doc && slot < s.docs.size() && s.docs[slot].doc->id.value == key.doc) {
    const auto t0 = std::chrono::steady_clock::now();
    const Document& source = *s.docs[slot].doc;
    // The texture holds the composite as the document's own textures do: the display
    // conversion is the lookup the view applies (sync_display_lut), not the texels.
    if (app.gpu_canvas && result.composite) upload_preview(app, key.doc ^ kFilterPreviewTag, *result.composite, source);
    app.perf.record("filter-preview", std::uint64_t(result.doc->width) * result.doc->height, job_ms,
                    preview_ms_between(t0, std::chrono::steady_clock::now()));
    kept = result.doc;
    // The CPU road makes its texture from the composite; a GPU canvas that paints keeps it
    // in its own texture (should that road fall back for a frame, the CPU road renders the
    // preview document instead).
    if (result.composite && (!app.gpu_canvas || app.canvas.gpu_disabled)) {
      ps.filter_composite = std::move(result.composite);
      ps.filter_composite_of = kept;
    }
    ++ps.filter_publishes;
  }
  ps.filter = filter_dialog::FilterPreview{key, std::move(kept), false};
}

void hold_filter_preview_for_job(BrevantoApp& app) {
  PreviewSources& ps = sources(app);
  const Session& s = *app.session;
  const DocState* st = s.active_state();
  if (ps.filter && st != nullptr && ps.filter->key.doc == st->doc->id.value && s.job_on(st->doc->id))
    ps.filter->applied = true;
  else
    drop_filter_preview(ps);
}

void clear_filter_preview(BrevantoApp& app) { drop_filter_preview(sources(app)); }

bool paint_live_previews(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x, std::size_t slot,
                         const ui::Rect& clip, std::optional<std::uint32_t> display, bool shadow) {
  if (!app.gpu_canvas || slot >= app.session->docs.size()) return false;
  if (gpu_adjust_proxy(app, ui, view, x, slot, clip, display, shadow)) return true;
  if (const filter_dialog::FilterPreview* f = filter_preview_shown(app, ui, slot)) {
    const Document& source = *app.session->docs[slot].doc;
    paint_preview_view(app, ui, view, x, slot, clip, display, source.id.value ^ kFilterPreviewTag, *f->doc, source,
                       f->key.factor, shadow);
    return true;
  }
  return large_document_proxy(app, ui, view, x, slot, clip, display, shadow);
}

std::optional<CpuPreview> cpu_filter_preview(BrevantoApp& app, ui::Ui& ui, std::size_t slot,
                                             std::optional<std::uint32_t> display) {
  if (slot >= app.session->docs.size()) return std::nullopt;
  const filter_dialog::FilterPreview* f = filter_preview_shown(app, ui, slot);
  if (f == nullptr || !f->doc) return std::nullopt;
  PreviewSources& ps = sources(app);
  ui::Context& ctx = ui.ctx();
  const Document& source = *app.session->docs[slot].doc;
  const Document& preview = *f->doc;
  const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, source);
  const std::uint64_t conversion_key = display_key(conversion.get());
  const std::uint32_t display_id = display.value_or(0);
  PreviewSources::CpuFilterTexture& t = ps.filter_textures[display_id];
  if (t.shows != f->doc || t.conversion != conversion_key || !ctx.textures().info(t.texture)) {
    const auto t0 = std::chrono::steady_clock::now();
    const TexturePlan plan = texture_plan(preview.width, preview.height, app.canvas.max_texture_side);
    // The worker's composite when it fits a canvas texture (taken: a rebuild for another
    // display conversion renders the preview document again), else the preview document
    // rendered at the reduced size.
    RenderResult pixels = std::unexpected(RenderError{});
    if (ps.filter_composite && ps.filter_composite_of == f->doc && plan.factor == 1 &&
        ps.filter_composite->width() == preview.width && ps.filter_composite->height() == preview.height)
      pixels = std::move(*ps.filter_composite);
    else
      pixels = render_reduced_in_bands(f->doc, Rect{0, 0, std::int32_t(preview.width), std::int32_t(preview.height)},
                                       plan.width, plan.height, std::nullopt);
    ps.filter_composite.reset();
    ps.filter_composite_of.reset();
    if (!pixels || pixels->width() == 0 || pixels->height() == 0) return std::nullopt;
    if (conversion) convert_buffer(*conversion, *pixels);
    const double render_ms = preview_ms_between(t0, std::chrono::steady_clock::now());
    const auto t1 = std::chrono::steady_clock::now();
    const auto made = ctx.textures().load(
        "filter-preview-" + std::to_string(source.id.value) + "-" + std::to_string(display_id),
        std::uint32_t(pixels->width()), std::uint32_t(pixels->height()), display_image(*pixels));
    if (!made) return std::nullopt;
    app.perf.record("filter-preview", std::uint64_t(preview.width) * preview.height, render_ms,
                    preview_ms_between(t1, std::chrono::steady_clock::now()));
    t = PreviewSources::CpuFilterTexture{f->doc, conversion_key, *made};
    ++ps.filter_texture_builds;
  }
  // The document's rectangle in the preview, as the GPU road's preview view maps it:
  // document point d at preview point d / f + (preview size - ceil(size / f)) / 2.
  const float fac = float(std::max<std::uint32_t>(f->key.factor, 1));
  const float pw = float(std::max<std::uint32_t>(preview.width, 1)), ph = float(std::max<std::uint32_t>(preview.height, 1));
  const float ox = (pw - std::ceil(float(source.width) / fac)) / 2.0f;
  const float oy = (ph - std::ceil(float(source.height) / fac)) / 2.0f;
  CpuPreview out;
  out.texture = t.texture;
  out.uv = {ox / pw, oy / ph, (float(source.width) / fac + ox) / pw, (float(source.height) / fac + oy) / ph};
  return out;
}

void release_cpu_filter_textures(BrevantoApp& app, ui::Context& ctx) {
  if (!app.canvas.previews) return;
  PreviewSources& ps = *app.canvas.previews;
  const std::shared_ptr<const Document> shown = ps.filter ? ps.filter->doc : nullptr;
  for (auto it = ps.filter_textures.begin(); it != ps.filter_textures.end();) {
    if (shown != nullptr && it->second.shows == shown) {
      ++it;
      continue;
    }
    (void)ctx.textures().free(it->second.texture);
    it = ps.filter_textures.erase(it);
  }
}

}  // namespace brevanto::interface::canvas
