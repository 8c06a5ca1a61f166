#include "interface/display/canvas/textures.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "compose/core/buffer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/damage.hpp"
#include "interface/display/canvas/display.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::canvas {

Shown display_doc(BrevantoApp& app, std::size_t slot) {
  for (const PreviewFn& fn : app.canvas.slots.previews) {
    if (!fn) continue;
    if (std::optional<Shown> s = fn(app, slot); s && s->doc) return *s;
  }
  return {app.session->docs[slot].doc, 0};
}

std::optional<Rect> slot_damage(const BrevantoApp& app, std::size_t slot) {
  const DocState& st = app.session->docs[slot];
  if (st.damage.whole) return std::nullopt;
  return grow(st.damage.region, effect_reach(st.doc->layers));
}

TexturePlan texture_plan(std::uint32_t w, std::uint32_t h, std::uint32_t max_side) {
  max_side = std::max<std::uint32_t>(max_side, 1);
  const std::uint32_t longest = std::max(w, h);
  TexturePlan p;
  p.factor = std::max<std::uint32_t>(1, (longest + max_side - 1) / max_side);
  p.width = std::max<std::uint32_t>(1, w / p.factor);
  p.height = std::max<std::uint32_t>(1, h / p.factor);
  return p;
}

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Monotonic milliseconds, as the adjustment preview's time stamp counts them.
double ms_since_start() { return gpu_canvas::now_ms(); }

}  // namespace

bool same_composite(const Document& a, const Document& b) {
  if (&a == &b) return true;
  // A spot channel's ink could reach what is shown; only plain alpha channels are left out.
  const auto spot = [](const Document& d) {
    return std::any_of(d.channels.begin(), d.channels.end(), [](const AlphaChannel& c) { return c.spot.has_value(); });
  };
  if (spot(a) || spot(b)) return layer_multi_cmds::same_pixels(a, b);
  // The document's settings but its alpha channels and quick mask, which the channel view
  // draws over the canvas.
  if (!layer_multi_cmds::doc_pixels_equal(a, b, false)) return false;
  return layer_multi_cmds::same_pixels_walk(a.layers, b.layers, 0);
}

std::vector<std::uint8_t> display_image(const Buffer& buffer) {
  // The rule of the GPU canvas's 8-bit texels, whose conversion is shared.
  std::vector<std::uint8_t> out(buffer.pixels.size() * 4);
  gpu_canvas::texels_into(gpu::TextureFormat::Rgba8Unorm, {buffer.pixels.data(), buffer.pixels.size()},
                          reinterpret_cast<std::byte*>(out.data()));
  return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> display_image_into(
    const Buffer& buffer, std::shared_ptr<std::vector<std::uint8_t>>& kept) {
  const std::size_t bytes = buffer.pixels.size() * 4;
  // Bytes someone else still holds (an upload the renderer has not made yet) are left to
  // them; so are bytes of another size.
  if (!kept || kept.use_count() != 1 || kept->size() != bytes)
    kept = std::make_shared<std::vector<std::uint8_t>>(bytes);
  gpu_canvas::texels_into(gpu::TextureFormat::Rgba8Unorm, {buffer.pixels.data(), buffer.pixels.size()},
                          reinterpret_cast<std::byte*>(kept->data()));
  return kept;
}

std::optional<std::pair<std::uint64_t, float>> ensure_texture(BrevantoApp& app, ui::Context& ctx,
                                                              std::size_t slot,
                                                              std::optional<std::uint32_t> display) {
  Session& s = *app.session;
  if (slot >= s.docs.size()) return std::nullopt;
  const DocState& st = s.docs[slot];
  const std::uint64_t revision = st.revision;
  const std::optional<Rect> damage = slot_damage(app, slot);
  const Shown shown = display_doc(app, slot);
  const Document& doc = *shown.doc;
  const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, doc);
  const std::uint64_t conversion_key = display_key(conversion.get());
  const std::uint64_t combined = conversion_key ^ shown.key;
  CanvasState& cs = app.canvas;
  const std::uint64_t doc_id = st.doc->id.value;
  const auto cache_key = std::pair{doc_id, display.value_or(0)};
  auto it = cs.caches.find(cache_key);
  std::optional<Rect> dmg;
  if (it != cs.caches.end()) {
    dmg = damage_since(cs.slots.logs, {doc_id, effect_reach(st.doc->layers)}, it->second.revision,
                       it->second.key, revision, shown.key, conversion_key, damage);
    if (it->second.texture && it->second.revision == revision && it->second.key == combined)
      return std::pair{*it->second.texture, it->second.scale};
  }
  const TexturePlan plan = texture_plan(doc.width, doc.height, cs.max_texture_side);
  const Rect whole{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)};
  CanvasCache& e = cs.caches[cache_key];
  // An edit of nothing the composite reads (an alpha channel, the quick mask) keeps the
  // picture: on a large canvas a refresh would draw it again whole.
  if (e.texture && e.key == combined && e.size == std::array{plan.width, plan.height} &&
      ctx.textures().info(*e.texture)) {
    if (const std::shared_ptr<const Document> was = e.source.lock(); was && same_composite(*was, doc)) {
      e.revision = revision;
      e.source = shown.doc;
      return std::pair{*e.texture, e.scale};
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  bool done = false;
  // A huge canvas shown from its proxy is drawn again whole from the proxy: the changed
  // rectangle's boxes could span the canvas at full resolution.
  const bool proxied = reduced_from_proxy(doc, plan.width, plan.height);
  if (!proxied && e.texture && e.size == std::array{plan.width, plan.height} && dmg &&
      ctx.textures().info(*e.texture)) {
    // The changed rectangle alone.
    RenderResult part = render_reduced_in_bands(shown.doc, whole, plan.width, plan.height, *dmg);
    if (part && conversion) convert_buffer(*conversion, *part);
    if (part) {
      const double render_ms = ms_since(t0);
      const Rect& r = part->rect;
      auto t1 = std::chrono::steady_clock::now();
      if (!r.is_empty()) {
        // A rectangle as large as the whole texture takes the kept bytes of whole uploads;
        // a smaller one its own, leaving those for the next whole refresh.
        const bool whole_size = e.texels && e.texels->size() == part->pixels.size() * 4;
        (void)ctx.textures().update_shared(
            *e.texture, std::uint32_t(r.x0), std::uint32_t(r.y0), std::uint32_t(r.width()),
            std::uint32_t(r.height()),
            whole_size ? display_image_into(*part, e.texels)
                       : std::make_shared<const std::vector<std::uint8_t>>(display_image(*part)));
      }
      const std::uint64_t f2 = std::uint64_t{plan.factor} * plan.factor;
      const double upload_ms = ms_since(t1);
      app.perf.record("rect", std::uint64_t(r.width() * r.height()) * f2, render_ms, upload_ms);
      app.perf.span("rect", render_ms + upload_ms);
      done = true;
    }
  }
  if (!done) {
    t0 = std::chrono::steady_clock::now();
    std::uint64_t composited = 0;
    RenderResult full = render_reduced_for_display(shown.doc, plan.width, plan.height, &composited);
    if (!full) return std::nullopt;
    if (conversion) convert_buffer(*conversion, *full);
    const double render_ms = ms_since(t0);
    auto t1 = std::chrono::steady_clock::now();
    const std::string name = "canvas-" + std::to_string(doc_id) + "-" + std::to_string(display.value_or(0));
    if (e.texture && !ctx.textures().info(*e.texture)) e.texture.reset();
    if (e.texture && ctx.textures().info(*e.texture)->name != name) {
      (void)ctx.textures().free(*e.texture);
      e.texture.reset();
    }
    const auto id = ctx.textures().load_shared(name, std::uint32_t(full->width()), std::uint32_t(full->height()),
                                               display_image_into(*full, e.texels));
    if (!id) return std::nullopt;
    e.texture = *id;
    const double upload_ms = ms_since(t1);
    app.perf.record("full", composited, render_ms, upload_ms);
    app.perf.span("full", render_ms + upload_ms);
  }
  e.size = {plan.width, plan.height};
  e.scale = 1.0f / float(plan.factor);
  e.revision = revision;
  e.key = combined;
  e.source = shown.doc;
  return std::pair{*e.texture, e.scale};
}

std::optional<std::uint64_t> navigator_texture(BrevantoApp& app, ui::Context& ctx, std::size_t slot) {
  if (!app.gpu_canvas) {
    const auto t = ensure_texture(app, ctx, slot, std::nullopt);
    return t ? std::optional<std::uint64_t>(t->first) : std::nullopt;
  }
  Session& s = *app.session;
  if (slot >= s.docs.size()) return std::nullopt;
  const DocState& st = s.docs[slot];
  const Shown shown = display_doc(app, slot);
  const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, *shown.doc);
  const std::uint64_t combined = display_key(conversion.get()) ^ shown.key;
  CanvasState& cs = app.canvas;
  const std::uint64_t id = st.doc->id.value;
  NavigatorEntry& e = cs.navigator[id];
  if (e.texture && ctx.textures().info(*e.texture)) {
    const bool same_doc = e.doc.lock() == st.doc;
    if (same_doc && e.key == combined) return e.texture;
    // The previews that change the picture every frame leave the thumbnail as it was.
    const DamageLogs& l = cs.slots.logs;
    if ((l.move && l.move->doc == id) || (l.patch && l.patch->doc == id) || (cs.live && cs.live->doc == id))
      return e.texture;
    if (same_doc && l.adjust && l.adjust->doc == id) {
      const double waited = ms_since_start() - l.adjust->stamp_ms;
      if (waited < kNavigatorAdjustWaitMs) {
        ctx.request_repaint_after((kNavigatorAdjustWaitMs - waited) / 1000.0);
        return e.texture;
      }
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  RenderResult thumb = thumbnail_buffer(shown.doc, 512);
  if (!thumb || thumb->width() <= 0 || thumb->height() <= 0) return e.texture;
  if (conversion) convert_buffer(*conversion, *thumb);
  const auto made = ctx.textures().load("navigator-" + std::to_string(id), std::uint32_t(thumb->width()),
                                        std::uint32_t(thumb->height()), display_image(*thumb));
  if (!made) return e.texture;
  app.perf.span("navigator", ms_since(t0));
  e.doc = st.doc;
  e.key = combined;
  e.texture = *made;
  ++cs.navigator_builds;
  return e.texture;
}

void retain_gpu_documents(BrevantoApp& app, ui::Context* ctx) {
  std::vector<std::uint64_t> open;
  for (const DocState& st : app.session->docs) open.push_back(st.doc->id.value);
  CanvasState& cs = app.canvas;
  // Without the toolkit's context (a call between frames) the textures wait for the next
  // call that has it.
  if (ctx != nullptr)
    for (std::uint64_t t : std::exchange(cs.dropped_textures, {})) (void)ctx->textures().free(t);
  auto drop = [&](std::uint64_t texture) {
    if (ctx != nullptr)
      (void)ctx->textures().free(texture);
    else
      cs.dropped_textures.push_back(texture);
  };
  auto closed = [&](std::uint64_t doc) { return std::find(open.begin(), open.end(), doc) == open.end(); };
  std::erase_if(cs.caches, [&](const auto& e) {
    if (closed(e.first.first) && e.second.texture) drop(*e.second.texture);
    return closed(e.first.first);
  });
  std::erase_if(cs.navigator, [&](const auto& e) {
    if (closed(e.first) && e.second.texture) drop(*e.second.texture);
    return closed(e.first);
  });
  std::erase_if(app.channel_views, [&](const auto& e) {
    if (closed(e.first) && e.second.texture != 0) drop(e.second.texture);
    return closed(e.first);
  });
  // So do the textures a tool keeps for a closed document (the crop preview beyond the canvas).
  if (cs.slots.drop_closed) cs.slots.drop_closed(app, closed, drop);
  // A filter preview of a document no longer open goes, and with it the CPU road's textures.
  if (app.canvas.previews && app.canvas.previews->filter &&
      std::find(open.begin(), open.end(), app.canvas.previews->filter->key.doc) == open.end())
    clear_filter_preview(app);
  // So does the adjustment preview record of a closed document.
  if (app.canvas.previews && app.canvas.previews->adjust &&
      std::find(open.begin(), open.end(), app.canvas.previews->adjust->doc_id) == open.end())
    app.canvas.previews->adjust.reset();
  if (ctx != nullptr) release_cpu_filter_textures(app, *ctx);
  if (app.gpu_canvas) {
    std::vector<std::uint64_t> keep;
    for (std::uint64_t id : open) {
      keep.push_back(id);
      keep.push_back(id ^ (std::uint64_t{1} << 61));
      keep.push_back(id ^ (std::uint64_t{1} << 62));
      keep.push_back(id ^ (std::uint64_t{1} << 60));  // the adjustment dialog's reduced preview
    }
    app.gpu_canvas->retain(keep);
  }
}

}  // namespace brevanto::interface::canvas
