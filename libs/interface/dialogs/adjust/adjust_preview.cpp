/*
 * Builds and caches the document the canvas shows while an adjustment dialog is open. The central
 * step, update, reads the dialog's fields, puts a clipped adjustment layer over the active layer
 * in a copy of the document, and exchanges only that layer's settings as the parameters change.
 * Everything lives in one record held with the canvas's preview sources, and hashed keys decide
 * whether the base, the settings or nothing must be redone. The full-size result goes out through
 * shown, which also logs the area to redraw; gpu_proxy offers a reduced one when zoomed out.
 * Whoever displays that must report it through proxy_shown, or a refresh stays requested.
 */
#include "interface/dialogs/adjust/adjust_preview.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "compose/flatten/proxy.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/damage.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"

namespace brevanto::interface::adjust_preview {

namespace {

// Feeds the eight bytes lowest first by shifting, so the hash does not depend on the byte order of
// the machine.
std::uint64_t ap_fnv_u64(std::uint64_t hash, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (v >> (8 * i)) & 0xff;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::uint64_t ap_fnv_byte(std::uint64_t hash, std::uint8_t b) { return (hash ^ b) * 0x100000001b3ull; }

// Adds in 64 bits and then limits the result, since growing a rectangle near the ends of the
// 32-bit range would otherwise overflow.
std::int32_t ap_sat_grow(std::int32_t v, std::int64_t by) {
  const std::int64_t r = std::int64_t{v} + by;
  return std::int32_t(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

Rect ap_clamp_to(const Rect& r, const Document& doc) {
  return Rect::intersect(r, Rect{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)});
}

// The kinds a Grayscale base may preview, by the settings' own kind (the engine's kind
// table); every kind is named, so a new kind is a decision to make here.
bool ap_grey_kind(const adjust::Adjustment& a) {
  switch (a.kind()) {
    case adjust::Kind::HueSaturation: {
      const adjust::HueSaturation* h = a.get_if<adjust::HueSaturation>();
      // Colorize would tint the picture, which a Grayscale base cannot hold.
      return h != nullptr && !h->colorize;
    }
    case adjust::Kind::BrightnessContrast:
    case adjust::Kind::Levels:
    case adjust::Kind::Curves:
    case adjust::Kind::Exposure:
    case adjust::Kind::Invert:
    case adjust::Kind::Posterize:
    case adjust::Kind::Threshold:
      return true;
    case adjust::Kind::Vibrance:
    case adjust::Kind::ColorBalance:
    case adjust::Kind::BlackWhite:
    case adjust::Kind::PhotoFilter:
    case adjust::Kind::ChannelMixer:
    case adjust::Kind::ColorLookup:
    case adjust::Kind::GradientMap:
    case adjust::Kind::SelectiveColor:
    case adjust::Kind::Unsupported:
      break;
  }
  return false;
}

// The record, created on first use, held with the canvas's other preview sources.
AdjustPreview& ap_record_of(BrevantoApp& app, bool& existed) {
  canvas::PreviewSources& ps = canvas::sources(app);
  // Noted before the record is created, so that update does not mistake a fresh, empty record for
  // a matching one.
  existed = ps.adjust != nullptr;
  if (!ps.adjust) ps.adjust = std::make_shared<AdjustPreview>();
  return *ps.adjust;
}

}  // namespace

// Passing an earlier result as `hash` continues it, which is how params_key chains the kind and
// the parameters.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) hash = ap_fnv_byte(hash, std::uint8_t(c));
  return hash;
}

// Changes with any edit that raises the revision, with the target layer and with `blocked`, so
// starting to edit a mask or a channel also replaces the base.
std::uint64_t base_key(std::uint64_t doc, std::uint64_t revision, std::uint64_t layer, bool blocked) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  h = ap_fnv_u64(h, doc);
  h = ap_fnv_u64(h, revision);
  h = ap_fnv_u64(h, layer);
  h = ap_fnv_byte(h, blocked ? 1 : 0);
  // The lowest bit is forced on, so a key is never 0 and 0 can stand for "none".
  return h | 1;
}

std::uint64_t params_key(std::string_view kind, const json::Value& params, bool preview) {
  std::uint64_t h = fnv1a(kind);
  h = fnv1a(json::write_compact(params), h);
  // The preview switch is part of the key, so toggling it alone makes update apply the settings
  // again.
  h = ap_fnv_byte(h, preview ? 1 : 0);
  return h | 1;
}

// Packs bit 59, the low 19 bits of the base key into bits 40 to 58, and the low 40 bits of the
// parameter key into bits 0 to 39. The fixed bit keeps the result from being 0.
std::uint64_t preview_key(std::uint64_t base, std::uint64_t params) {
  return (std::uint64_t{1} << 59) | ((base & ((std::uint64_t{1} << 19) - 1)) << 40) |
         (params & ((std::uint64_t{1} << 40) - 1));
}

// Answers the first reason why the target cannot be previewed, or nothing when it can;
// base_document makes a base only in the latter case.
std::optional<std::string_view> unsupported(const Document& doc, LayerId target) {
  if (doc.mode != ColorMode::Grayscale && doc.mode != ColorMode::Rgb) return "colour mode";
  const Layer* layer = doc.layer(target);
  if (layer == nullptr) return "no target layer";
  const Surface* surface = layer->content.get_if<LayerContent::Raster>();
  if (surface == nullptr) return "not a pixel layer";
  if (layer->clipped) return "clipped target";
  for (const blend_if::RangePair& pair : layer->blend_if.ranges)
    for (const blend_if::BlendRange& range : pair)
      if (!range.is_default()) return "Blend If range";
  // An opaque layer that leaves part of the canvas untouched shows the area the
  // adjustment cannot reach.
  const std::vector<float> fill = surface->default_pixel();
  // A raster whose unpainted pixels are transparent may leave canvas uncovered. With any other
  // default its content bounds must span the canvas: on a 100 by 100 document, bounds ending at y
  // = 80 are refused.
  const bool clear_default = surface->format.alpha && !fill.empty() && !(fill.back() > 0.0f);
  if (!clear_default && doc.width >= 1 && doc.height >= 1) {
    const Rect b = surface->content_bounds();
    if (b.x0 > 0 || b.y0 > 0 || b.x1 < std::int32_t(doc.width) || b.y1 < std::int32_t(doc.height))
      return "untouched area";
  }
  return std::nullopt;
}

std::optional<Document> base_document(const Document& doc, LayerId target) {
  if (unsupported(doc, target)) return std::nullopt;
  Document copy = doc;
  // Invert only fills the slot until set_adjustment puts the real settings in; a base is not meant
  // to be shown as it is.
  Layer layer = Layer::create("Adjustment Preview", LayerContent(adjust::Adjustment(adjust::Invert{})));
  // A fixed id, so that set_adjustment can find the layer again in any copy of the base.
  layer.id = LayerId{kPreviewLayerId};
  layer.visible = true;
  layer.opacity = 1.0f;
  layer.fill_opacity = 1.0f;
  // Clipping confines the adjustment to the target layer; the layers below it stay as they are.
  layer.clipped = true;
  // A selection limits the adjustment as the layer's mask, at full density and without feathering,
  // so that its own soft edges are taken over unchanged.
  if (doc.selection) {
    LayerMask mask;
    mask.surface = *doc.selection;
    mask.enabled = true;
    mask.density = 1.0f;
    mask.feather = 0.0f;
    layer.mask = std::move(mask);
  }
  (void)copy.insert_above(target, std::move(layer));
  return copy;
}

// Works on a copy, leaving the base ready for the next parameters. Gives nothing when the
// parameters do not parse for this kind and mode, when a Grayscale base cannot show the kind, or
// when the layer is absent.
std::optional<Document> set_adjustment(const Document& base, LayerId layer, std::string_view kind,
                                       const json::Value& params) {
  auto settings = adjust_params::from_params(kind, params, std::nullopt, base.mode);
  if (!settings) return std::nullopt;
  if (base.mode == ColorMode::Grayscale && !ap_grey_kind(*settings)) return std::nullopt;
  Document copy = base;
  Layer* l = copy.layer_mut(layer);
  if (l == nullptr) return std::nullopt;
  l->content = LayerContent(std::move(*settings));
  return copy;
}

// The part of the canvas the preview can change: the target's content within the selection,
// widened by the reach of the layers' effects. Empty when the target is not a raster or nothing is
// left.
Rect region(const Document& doc, LayerId target) {
  const Layer* layer = doc.layer(target);
  const Surface* surface = layer != nullptr ? layer->content.get_if<LayerContent::Raster>() : nullptr;
  if (surface == nullptr) return Rect{};
  Rect r = ap_clamp_to(surface->content_bounds(), doc);
  if (doc.selection) r = Rect::intersect(r, doc.selection->content_bounds());
  if (r.is_empty()) return Rect{};
  const std::int64_t reach = canvas::effect_reach(doc.layers);
  // Content from 10 to 50 with a reach of 5 becomes 5 to 55, then is cut to the canvas again, as
  // growing may have pushed it over the edge.
  r = ap_clamp_to(Rect{ap_sat_grow(r.x0, -reach), ap_sat_grow(r.y0, -reach), ap_sat_grow(r.x1, reach), ap_sat_grow(r.y1, reach)}, doc);
  return r.is_empty() ? Rect{} : r;
}

// May be called every frame. Null means that no adjustment dialog drives this slot; a record may
// still lack a base or a preview, so callers must test for both.
const AdjustPreview* update(BrevantoApp& app, std::size_t slot) {
  Session& s = *app.session;
  // 1.
  if (!s.active || *s.active != slot || slot >= s.docs.size()) return nullptr;
  // 2. The lowest adjustment dialog of the stack drives the preview.
  const Dialog* dialog = nullptr;
  for (const Dialog& d : app.ui.dialogs)
    if (adjust_dialog::owns(d.fields)) {
      dialog = &d;
      break;
    }
  const json::Value* kind_value = dialog != nullptr ? &dialog->fields.at("__adjust") : nullptr;
  if (kind_value == nullptr || !kind_value->is_string()) {
    if (canvas::PreviewSources& ps = canvas::sources(app); ps.adjust) {
      // The base stays, so a dialog opened again on the same revision and layer can reuse it. A
      // parameter key of 0 matches no real key and forces the settings to be applied then.
      ps.adjust->preview.reset();
      ps.adjust->params_key = 0;
      ps.adjust->applied = false;
    }
    return nullptr;
  }
  // 3.
  const std::string kind = *kind_value->if_string();
  const auto flag = dialog->fields.find("__preview");
  // The preview counts as on when the field is missing or is not a boolean.
  const bool preview_on = flag == dialog->fields.end() || flag->second.if_bool() == nullptr || *flag->second.if_bool();
  const json::Value params = filter_dialog::params_of(dialog->fields);
  // 4.
  const DocState& st = s.docs[slot];
  if (!st.active_layer) return nullptr;
  const LayerId target = *st.active_layer;
  // 5. A channel, the Quick Mask or the layer mask is the edit target.
  const std::string command = std::string(adjust_dialog::kCommandPrefix) + kind;
  const bool blocked = st.channel_view.target != ChannelView::Target::Composite || st.doc->quick_mask.has_value() ||
                       !app.with_mask_target(command, json::Value()).is_null();
  // 6.
  const std::uint64_t bkey = base_key(st.doc->id.value, st.revision, target.value, blocked);
  const std::uint64_t pkey = params_key(kind, params, preview_on);
  bool existed = false;
  AdjustPreview& rec = ap_record_of(app, existed);
  // 7.
  if (!(existed && rec.doc_id == st.doc->id.value && rec.base_key == bkey)) {
    // 8. A new base.
    std::shared_ptr<const Document> base;
    // A blocked or unsupported target still gets a record, with an empty base. Its key then
    // matches in later frames and the attempt is not repeated.
    if (!blocked)
      if (std::optional<Document> made = base_document(*st.doc, target)) base = std::make_shared<const Document>(std::move(*made));
    // With the GPU canvas a base whose textures fit is kept (zoomed out, a large one shows
    // through gpu_proxy); the canvas draws any document, compositing on the CPU what the GPU
    // compositor cannot. On the CPU road a large document gets none.
    if (base && app.gpu_canvas && !app.canvas.gpu_disabled) {
      if (!app.gpu_canvas->fits_canvas(*base)) base.reset();
    } else if (base && s.prefs->performance.low_resolution_previews &&
               std::uint64_t{base->width} * base->height >= kLargeDocumentPixels) {
      base.reset();
    }
    // Replacing the whole record also drops the old preview and the reduced proxy, which were made
    // from the previous base.
    rec = AdjustPreview{};
    rec.doc_id = st.doc->id.value;
    rec.revision = st.revision;
    rec.base_key = bkey;
    rec.region = base ? region(*base, target) : Rect{};
    rec.base = std::move(base);
  } else if (rec.params_key == pkey) {
    // Neither the base nor the settings changed, so a frame without edits ends here.
    return &rec;
  }
  // 9. Apply.
  std::optional<Document> adjusted;
  if (rec.base) adjusted = set_adjustment(*rec.base, LayerId{kPreviewLayerId}, kind, params);
  // Set even when the preview is switched off: the settings are tried either way, and this tells
  // whether they could be applied.
  rec.applied = adjusted.has_value();
  rec.preview.reset();
  rec.preview_key = 0;
  if (adjusted && preview_on) {
    rec.preview = std::make_shared<const Document>(std::move(*adjusted));
    rec.preview_key = preview_key(bkey, pkey);
  }
  // Stored after a failure too, so parameters that cannot be applied are not tried again until
  // they change.
  rec.params_key = pkey;
  rec.kind = kind;
  rec.params = params;
  return &rec;
}

// The largest power of two, from 2 to 64, whose reduced picture is still not magnified on screen:
// 0.5 gives 2, 0.25 gives 4 and 0.1 gives 8, as 0.1 * 16 would exceed 1. Zooms above 0.5, not
// positive or not a number give 0, meaning no proxy.
std::uint32_t proxy_factor(float zoom) {
  if (!(zoom > 0.0f && zoom <= 0.5f)) return 0;
  std::uint32_t f = 2;
  while (f < 64 && double(zoom) * double(f) * 2.0 <= 1.0) f *= 2;
  return f;
}

Rect proxy_region(const Rect& region, std::uint32_t factor, std::uint32_t width, std::uint32_t height) {
  const std::int64_t f = std::max<std::uint32_t>(factor, 1);
  // Division rounding towards minus infinity, where plain integer division would round towards
  // zero: -5 with a factor of 4 gives -2, not -1.
  auto down = [&](std::int32_t v) { return v >= 0 ? v / f : -((-std::int64_t{v} + f - 1) / f); };
  const std::int64_t x0 = std::max<std::int64_t>(0, down(region.x0)), y0 = std::max<std::int64_t>(0, down(region.y0));
  // Adding 1 covers a partly touched last pixel: with a factor of 4, columns 5 to 17 become 1 to
  // 5. An edge that divides evenly gets one pixel more than needed.
  const std::int64_t x1 = std::min<std::int64_t>(width, down(region.x1) + 1);
  const std::int64_t y1 = std::min<std::int64_t>(height, down(region.y1) + 1);
  if (x1 <= x0 || y1 <= y0) return Rect{};
  return Rect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1)};
}

void flip_ids(LayerList& layers) {
  // A work list rather than recursion: trees of any depth.
  std::vector<LayerList*> todo{&layers};
  while (!todo.empty()) {
    LayerList* list = todo.back();
    todo.pop_back();
    for (Layer& l : *list) {
      // Gives the reduced layers ids different from those of the full-size document. Flipping
      // twice restores them, and code looking for a layer in a proxy has to flip its id as well.
      l.id.value ^= std::uint64_t{1} << 62;
      // The collected pointers stay valid because no layer is added or removed during the walk.
      if (auto* g = l.content.get_if<LayerContent::Group>()) todo.push_back(&g->children);
    }
  }
}

Document proxy_base(const Document& doc, std::uint32_t factor) {
  Document p = proxy::proxy_document(doc, factor);
  p.id.value ^= std::uint64_t{1} << 60;
  flip_ids(p.layers);
  return p;
}

// Offers the reduced preview, or nothing when the full-size one should be used. It calls update
// first, so the base, parameters and key it reads below belong to the current frame.
std::optional<ProxyAnswer> gpu_proxy(BrevantoApp& app, std::size_t slot, float zoom) {
  // 1.
  if (!app.session->prefs->performance.low_resolution_previews || !app.gpu_canvas || app.canvas.gpu_disabled)
    return std::nullopt;
  // 2.
  if (update(app, slot) == nullptr) return std::nullopt;
  AdjustPreview& rec = *canvas::sources(app).adjust;
  if (!rec.base || !rec.preview) return std::nullopt;
  // 3, 4.
  const std::uint32_t f = proxy_factor(zoom);
  if (f == 0) return std::nullopt;
  // 5.
  if (std::uint64_t{rec.base->width} * rec.base->height <= 4'000'000 || !proxy::proxy_faithful(*rec.base))
    return std::nullopt;
  // 6.
  if (!rec.proxy || rec.proxy->factor != f) {
    auto reduced = std::make_shared<const Document>(proxy_base(*rec.base, f));
    if (!app.gpu_canvas->fits_canvas(*reduced)) return std::nullopt;
    // A new proxy replaces the old one only once it is known to fit. Starting from an empty
    // GpuProxy clears the result and the shown state made with the other factor.
    rec.proxy = GpuProxy{};
    rec.proxy->base = std::move(reduced);
    rec.proxy->factor = f;
  }
  GpuProxy& p = *rec.proxy;
  // 7.
  if (!p.result || p.result_key != rec.params_key) {
    // The adjustment layer is sought under its flipped id, because proxy_base changed every layer
    // id of the copy.
    std::optional<Document> adjusted =
        set_adjustment(*p.base, LayerId{kPreviewLayerId ^ (std::uint64_t{1} << 62)}, rec.kind, rec.params);
    if (!adjusted) return std::nullopt;
    p.result = std::make_shared<const Document>(std::move(*adjusted));
    p.result_key = rec.params_key;
  }
  // 8.
  ProxyAnswer a;
  a.doc = p.result;
  a.key = rec.params_key;
  a.shown = p.shown;
  a.region = proxy_region(rec.region, f, p.result->width, p.result->height);
  a.factor = f;
  // Stays true until proxy_shown reports this very key, so a result that was offered but not
  // displayed is requested again.
  a.refresh = !(p.shown && p.shown_key == rec.params_key);
  a.first = p.shown_key == 0;
  return a;
}

void proxy_shown(BrevantoApp& app, std::uint64_t key) {
  canvas::PreviewSources& ps = canvas::sources(app);
  if (!ps.adjust || !ps.adjust->proxy) return;
  ps.adjust->proxy->shown = true;
  ps.adjust->proxy->shown_key = key;
}

std::optional<canvas::Shown> shown(BrevantoApp& app, std::size_t slot) {
  const AdjustPreview* rec = update(app, slot);
  if (rec == nullptr || !rec->base) return std::nullopt;
  canvas::DamageLogs& logs = app.canvas.slots.logs;
  // The same 19 bits of the base key that preview_key uses, so the log and the shown document
  // change generation together.
  const std::uint64_t generation = rec->base_key & ((std::uint64_t{1} << 19) - 1);
  const bool same = logs.adjust && logs.adjust->doc == rec->doc_id && logs.adjust->revision == rec->revision &&
                    logs.adjust->generation == generation;
  // A key of 0 stands for the unadjusted document, so switching the preview off is a change of its
  // own and gets logged.
  const std::uint64_t key = rec->preview ? rec->preview_key : 0;
  std::uint64_t& last = canvas::sources(app).adjust_shown_key;
  if (!same || last != key) {
    // Must come before the return for a missing preview: the area has to be redrawn when the
    // adjustment disappears as well as when it appears.
    logs.adjust = canvas::AdjustLog{rec->doc_id, rec->revision, generation, rec->region, gpu_canvas::now_ms()};
    last = key;
  }
  if (!rec->preview) return std::nullopt;
  return canvas::Shown{rec->preview, rec->preview_key};
}

}  // namespace brevanto::interface::adjust_preview
