// The Color Range preview: the proxies in the application object's slot, the proxy mask in
// its three ways, the dialog's image and selection views and the on-canvas overlay.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "algo/selection/mask.hpp"
#include "base/fnv1a.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/select/color_range.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/core/ui_state.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::color_range_ui {

namespace {

constexpr std::string_view kRangeCommand = "select.colorRange";

// Rounds the division up, so that the longer side divided by the factor does not exceed `side`.
// For 3000 × 2000 and side 200 this is (3000 + 199) / 200 = 15, and 3000 / 15 = 200; a longer side
// of 201 already gives 2. The sum is 64-bit, so very large sizes cannot overflow it.
std::uint32_t factor_for(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  const std::uint64_t m = std::max<std::uint64_t>(std::max(width, height), 1);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>((m + side - 1) / side, 1));
}

// A coverage value as an 8-bit level: the whole part of clamp(v, 0, 1) × 255 + 0.5, the
// rule the selection stores coverage by.
std::uint8_t level(float v) { return selection::quantize_coverage(v); }

std::string text_of(const json::Value& p, std::string_view key, std::string_view fallback) {
  const json::Value* v = p.find(key);
  return v != nullptr && v->is_string() ? *v->if_string() : std::string(fallback);
}

bool true_at(const json::Value& p, std::string_view key) {
  const json::Value* v = p.find(key);
  return v != nullptr && v->if_bool() != nullptr && *v->if_bool();
}

// Uploads an image under its name (replacing the pixels of the texture the slot holds).
std::optional<std::uint64_t> upload(ui::Context& ctx, std::string_view name, std::uint32_t w, std::uint32_t h,
                                    std::vector<std::uint8_t> rgba) {
  auto id = ctx.textures().load(name, w, h, std::move(rgba), ui::TextureFilter::Linear);
  // Callers store their cache key only after an id comes back, so a failed upload is tried again
  // on the next call.
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

std::uint32_t dialog_factor(std::uint32_t width, std::uint32_t height) { return factor_for(width, height, 200); }
std::uint32_t canvas_factor(std::uint32_t width, std::uint32_t height) { return factor_for(width, height, 1024); }

// Works on a copy, so the caller's parameters keep document pixels. Parameters that are no object,
// and malformed sample entries, pass through unchanged.
json::Value proxy_params(const json::Value& params, std::uint32_t factor, std::uint32_t width, std::uint32_t height) {
  json::Value out = params;
  json::Object* o = out.if_object();
  if (o == nullptr) return out;
  // A factor of 0 counts as 1, which keeps the division below defined.
  const double f = std::max<std::uint32_t>(factor, 1);
  const double last_x = width < 2 ? 0.0 : double(width - 1), last_y = height < 2 ? 0.0 : double(height - 1);
  for (const std::string_view key : {std::string_view("points"), std::string_view("subtractPoints")}) {
    const auto it = o->find(key);
    if (it == o->end()) continue;
    json::Array* list = it->second.if_array();
    if (list == nullptr) continue;
    for (json::Value& e : *list) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() != 2) continue;
      const json::Number* x = (*pair)[0].if_number();
      const json::Number* y = (*pair)[1].if_number();
      if (x == nullptr || y == nullptr) continue;
      // A NaN lands on 0 (max and min keep the bound).
      auto cell = [&](double v, double last) { return std::min(last, std::fmax(0.0, std::floor(v / f))); };
      // With factor 15 and a proxy 200 wide, x = 2999 becomes floor(199.93) = 199, and x = 3000
      // would become 200 but is held at the last column, 199.
      e = json::Value(json::Array{json::Value(cell(x->as_f64(), last_x)), json::Value(cell(y->as_f64(), last_y))});
    }
  }
  return out;
}

// Takes one of three routes by "select": sampled colours are matched here against the proxy's
// pixels, Out Of Gamut comes from the soft-proof check, and the other choices run the real command
// in a throwaway session. Failures come back as message text for the caller to report; nothing is
// logged or cached here.
std::expected<std::vector<float>, std::string> proxy_mask(BrevantoApp& app, const Document& proxy,
                                                          std::uint32_t factor, const json::Value& params) {
  Session& live = *app.session;
  const std::uint32_t w = proxy.width, h = proxy.height;
  const Rect region{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  const std::string select = text_of(params, "select", "sampledColors");
  const bool invert = true_at(params, "invert");
  if (select == "sampledColors") {
    // 1. The samples: colours at full resolution in the live document.
    auto read = commands::read_params<selection_cmds::ColorRangeParams>(params, kRangeCommand);
    // The parameters are read unmapped, with points still in document pixels, because the sample
    // colours are looked up in the live document and not in the proxy.
    if (!read) return std::unexpected(read.error().message());
    auto samples = selection_cmds::ColorRangeSamples::from_session(live, *read);
    if (!samples) return std::unexpected(samples.error().message());
    // 2. The proxy's pixels: the active layer's own when only it is sampled, else the
    //    composite.
    const json::Value* all = params.find("sampleAllLayers");
    // Absent or not a boolean counts as true. params never writes this key, so the dialog's own
    // preview matches against the composite.
    const bool sample_all = all == nullptr || all->if_bool() == nullptr || *all->if_bool();
    PxVector pixels;
    bool own = false;
    const DocState* st = live.active_state();
    if (!sample_all && st != nullptr && st->active_layer)
      if (const Layer* l = proxy.layer(*st->active_layer); l != nullptr && l->surface() != nullptr) {
        pixels.assign(std::size_t(w) * h, Px{0.0f, 0.0f, 0.0f, 0.0f});
        l->surface()->read_rgba_into(region, pixels);
        own = true;
      }
    if (!own) {
      // The renderer takes a shared document, so it gets a copy of the proxy.
      auto rendered = render_tiled(std::make_shared<const Document>(proxy), region, 256);
      if (!rendered) return std::unexpected(rendered.error().message());
      pixels = std::move(rendered->pixels);
    }
    // 4, 5. Localized positions in proxy pixels; quantised as the selection stores them.
    std::vector<float> cov = samples->coverage(pixels, w, {0.0f, 0.0f}, static_cast<float>(factor));
    for (float& v : cov) {
      // Inverts first, then rounds to a whole 8-bit level: a coverage of 0.25 becomes 0.75, then
      // level 191, and is returned as 191 / 255, about 0.749.
      if (invert) v = 1.0f - v;
      v = static_cast<float>(level(v)) / 255.0f;
    }
    return cov;
  }
  if (select == "outOfGamut") {
    // The proof settings are looked up by the proxy's id, so the proxy has to carry the live
    // document's id for its soft-proof view to apply.
    const color_cmds::ProofView proof = live.color->proof(proxy.id);
    auto mask = color_cmds::gamut_mask(std::make_shared<const Document>(proxy), proof, proof.gamut_threshold);
    if (!mask) return std::unexpected(mask.error().message());
    std::vector<float> out(mask->first.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The mask already holds whole bytes, so unlike the sampled route no rounding is needed
      // after inverting.
      const float b = static_cast<float>(mask->first[i]) / 255.0f;
      out[i] = invert ? 1.0f - b : b;
    }
    return out;
  }
  // 3. The real command on a copy of the proxy in a scratch session.
  Session scratch;
  // The live tool colours (the command samples the foreground colour without samples); the
  // brushes play no part in the command.
  scratch.tool.brush_presets_revision = live.tool.brush_presets_revision;
  scratch.tool.foreground = live.tool.foreground;
  scratch.tool.background = live.tool.background;
  scratch.tool.stored_foreground = live.tool.stored_foreground;
  scratch.tool.stored_background = live.tool.stored_background;
  scratch.tool.carried_a = live.tool.carried_a;
  scratch.tool.carried_b = live.tool.carried_b;
  scratch.tool.carried_word = live.tool.carried_word;
  scratch.tool.mask_colors = live.tool.mask_colors;
  (void)scratch.add_document(proxy);
  // Gives the scratch session the same active layer as the live one, by id, before the command
  // runs.
  if (const DocState* st = live.active_state(); st != nullptr && st->active_layer)
    (void)scratch.select_layer(*st->active_layer);
  // Runs against the scratch session, so the live document's selection stays untouched. Only the
  // sample positions are mapped into the proxy; levels and fuzziness are not positions and go
  // through as they are.
  auto ran = scratch.dispatch(kRangeCommand, proxy_params(params, factor, w, h), false);
  if (!ran) return std::unexpected(ran.error().message());
  // The command may finish as a job. Its result is read just below, so the call waits here, and
  // the interface thread with it.
  if (ran->pending) {
    auto waited = scratch.wait_job(*ran->pending);
    if (!waited) return std::unexpected(waited.error().message());
  }
  // Fetched only after the command has finished, since the selection it made is read from this
  // state.
  const DocState* st = scratch.active_state();
  if (st == nullptr || !st->doc) return std::unexpected(std::string(kNoPreviewDocument));
  return selection::mask_from_surface(st->doc->selection ? &*st->doc->selection : nullptr, region);
}

namespace {

// Start of preview: the slot for the active document at its revision; none without one.
Preview* current_slot(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc) return nullptr;
  State& s = state(app);
  // The slot holds for one document at one revision. Changed dialog settings do not rebuild the
  // proxies; they only change the keys that the mask and overlay are checked against.
  if (!s.slot || s.slot->document != st->doc->id || s.slot->revision != st->revision) {
    // Needed before the new slot is assigned: overwriting the old one directly would lose its
    // texture ids, and they would never be freed.
    empty_slot(app);
    Preview p;
    p.factor = dialog_factor(st->doc->width, st->doc->height);
    p.proxy = std::make_shared<const Document>(proxy::proxy_document(*st->doc, p.factor));
    p.document = st->doc->id;
    p.revision = st->revision;
    s.slot = std::move(p);
  }
  // Points into the slot itself, so it is valid only until the slot is emptied or rebuilt.
  return &*s.slot;
}

std::optional<Shown> image_view(BrevantoApp& app, ui::Context& ctx, Preview& slot) {
  const std::uint32_t w = slot.proxy->width, h = slot.proxy->height;
  // The image has no key of its own: dialog settings do not alter it, so it is made once and kept
  // for as long as the slot lives.
  if (!slot.image) {
    // Asks for a thumbnail as large as the proxy's longer side, so it should come out at exactly
    // the proxy's size, which is checked below before the bytes are used.
    auto rendered = thumbnail_buffer(slot.proxy, std::max(w, h));
    if (!rendered) {
      report(app, rendered.error().message());
      return std::nullopt;
    }
    const color_cmds::ColorState& color = *app.session->color;
    auto display = color.canvas_display_for(*slot.proxy, color.window_display);
    if (!display) {
      report(app, display.error().message());
      return std::nullopt;
    }
    // Converted for the window first and premultiplied afterwards: a channel of 200 at alpha 128
    // becomes (200 × 128 + 127) / 255 = 100 in whole numbers.
    std::vector<std::uint8_t> rgba = (*display)->to_rgba8(*rendered);
    const std::uint32_t rw = static_cast<std::uint32_t>(rendered->rect.width());
    const std::uint32_t rh = static_cast<std::uint32_t>(rendered->rect.height());
    if (rw != w || rh != h || rgba.size() != std::size_t(w) * h * 4) {
      report(app, "the image thumbnail is " + std::to_string(rw) + "\u00d7" + std::to_string(rh) + ", expected " +
                      std::to_string(w) + "\u00d7" + std::to_string(h));
      return std::nullopt;
    }
    // The conversion gives unmultiplied bytes; textures hold premultiplied ones.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c)
        rgba[i + c] = static_cast<std::uint8_t>((unsigned(rgba[i + c]) * rgba[i + 3] + 127) / 255);
    slot.image = upload(ctx, "color-range-image", w, h, std::move(rgba));
    if (!slot.image) return std::nullopt;
  }
  return Shown{*slot.image, w, h, slot.factor};
}

// `key` must come from query_key for this same `p`, since a match returns the old texture without
// looking at the parameters.
std::optional<Shown> selection_view(BrevantoApp& app, ui::Context& ctx, Preview& slot, const json::Value& p,
                                    std::uint64_t key) {
  const std::uint32_t w = slot.proxy->width, h = slot.proxy->height;
  if (slot.mask && slot.mask_key == key) return Shown{*slot.mask, w, h, slot.factor};
  const std::size_t n = std::size_t(w) * h;
  std::vector<float> values;
  if (auto m = proxy_mask(app, *slot.proxy, slot.factor, p); !m) {
    // A failing mask shows black under this key, so it is not computed again until a
    // setting changes.
    report(app, m.error());
    values.assign(n, 0.0f);
  } else {
    // Clears the slot's stored error, so the same failure at a later time is logged again.
    report(app, std::nullopt);
    values = std::move(*m);
    if (values.size() != n) {
      report(app, "the selection preview has " + std::to_string(values.size()) + " pixels, expected " +
                      std::to_string(n));
      // Leaves the key as it was, so the mask is computed again on the next call.
      return std::nullopt;
    }
  }
  std::vector<std::uint8_t> rgba(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = level(values[i]);
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = c;
    // Fully opaque, so the grey levels are valid premultiplied colours as they stand.
    rgba[i * 4 + 3] = 255;
  }
  const std::optional<std::uint64_t> id = upload(ctx, "color-range-mask", w, h, std::move(rgba));
  if (!id) return std::nullopt;
  // The id and its key are set together, and only once the upload has worked, so the key always
  // describes the pixels in the texture.
  slot.mask = id;
  slot.mask_key = key;
  return Shown{*slot.mask, w, h, slot.factor};
}

}  // namespace

// The order matters: the slot is brought up to date first, which may retire textures, then those
// are freed, and only then is anything uploaded.
std::optional<Shown> preview(BrevantoApp& app, ui::Context& ctx, const json::Object& fields) {
  Preview* slot = current_slot(app);
  // After a rebuild too: an upload under a retired texture's name would otherwise reuse the
  // texture that is about to be freed.
  free_retired(app, ctx);
  // Tested after the freeing, so textures retired earlier are released even when no document is
  // open.
  if (slot == nullptr) return std::nullopt;
  const auto view = fields.find("__view");
  // Anything other than the string "image", a missing field included, shows the selection.
  bool image = view != fields.end() && view->second.if_string() != nullptr && *view->second.if_string() == "image";
  // The command modifier shows the other view while held.
  if (ctx.input().modifiers.command()) image = !image;
  const json::Value p(params(fields));
  // Parameters and key are both taken from the current fields on each call, so an edit in the
  // dialog shows up without any notification.
  const std::uint64_t key = query_key(app, p);
  return image ? image_view(app, ctx, *slot) : selection_view(app, ctx, *slot, p, key);
}

std::array<std::uint8_t, 4> overlay_pixel(std::string_view mode, float v) {
  // NaN is handled apart because std::clamp would pass it through; it counts as not selected.
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  if (mode == "grayscale") {
    const std::uint8_t g = level(c);
    return {g, g, g, 255};
  }
  // The mattes cover what is not selected: coverage 1 gives alpha 0 and shows the image, coverage
  // 0 hides it. Premultiplied black is zero in its colour channels at any alpha.
  if (mode == "blackMatte") return {0, 0, 0, level(1.0f - c)};
  if (mode == "whiteMatte") {
    const std::uint8_t a = level(1.0f - c);
    // Premultiplied white has its alpha in every channel: coverage 0.25 gives level(0.75) = 191 in
    // all four.
    return {a, a, a, a};
  }
  if (mode == "quickMask") {
    // At most half opaque: coverage 0 gives level(0.5) = 128, so the pixel is {128, 0, 0, 128},
    // and full coverage is clear.
    const std::uint8_t a = level((1.0f - c) * 0.5f);
    return {a, 0, 0, a};
  }
  return {0, 0, 0, 0};
}

void paint_selection_preview(ImDrawList& painter, BrevantoApp& app, ui::Context& ctx, const json::Object& fields,
                             ui::Rect image, bool flipped, DocId shown) {
  const auto m = fields.find("__selectionPreview");
  const std::string mode = m != fields.end() && m->second.is_string() ? *m->second.if_string() : "none";
  if (mode == "none") return;
  const DocState* st = app.session->active_state();
  // The slot follows the active document, so a view showing another document gets no overlay.
  if (st == nullptr || !st->doc || st->doc->id != shown) return;
  (void)preview(app, ctx, fields);
  // The preview call above is made for its effect on the slot, which now matches the active
  // document and revision; the texture it answers is not needed here.
  State& s = state(app);
  if (!s.slot) return;
  Preview& slot = *s.slot;
  // This larger proxy is made only when an overlay is first painted, so a dialog left on "none"
  // never builds it. A slot rebuild drops it together with the small one.
  if (!slot.canvas_proxy) {
    slot.canvas_factor = canvas_factor(st->doc->width, st->doc->height);
    slot.canvas_proxy = std::make_shared<const Document>(proxy::proxy_document(*st->doc, slot.canvas_factor));
  }
  const json::Value p(params(fields));
  // The mode is mixed in because it changes the texture's pixels while the parameters stay the
  // same. The XOR can produce 0 or 1 again, hence the second limit below.
  std::uint64_t key = query_key(app, p) ^ fnv1a::hash64(mode);
  if (key <= 1) key = 1;
  if (!slot.canvas || slot.canvas_key != key) {
    auto values = proxy_mask(app, *slot.canvas_proxy, slot.canvas_factor, p);
    if (!values) {
      // Tried again next frame (the repeated message is not logged again).
      report(app, values.error());
      return;
    }
    const std::uint32_t w = slot.canvas_proxy->width, h = slot.canvas_proxy->height;
    if (values->size() != std::size_t(w) * h) return;
    std::vector<std::uint8_t> rgba(values->size() * 4);
    for (std::size_t i = 0; i < values->size(); ++i) {
      const std::array<std::uint8_t, 4> px = overlay_pixel(mode, (*values)[i]);
      std::copy(px.begin(), px.end(), rgba.begin() + std::ptrdiff_t(i * 4));
    }
    const std::optional<std::uint64_t> id = upload(ctx, "color-range-canvas-preview", w, h, std::move(rgba));
    if (!id) return;
    slot.canvas = id;
    slot.canvas_key = key;
  }
  // A flipped view swaps the left and right texture coordinates and keeps the rectangle, which
  // mirrors the overlay horizontally. The white tint leaves the texture's colours unchanged.
  painter.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*slot.canvas)),
                   ImVec2(image.min.x, image.min.y), ImVec2(image.max.x, image.max.y),
                   ImVec2(flipped ? 1.0f : 0.0f, 0.0f), ImVec2(flipped ? 0.0f : 1.0f, 1.0f), IM_COL32_WHITE);
}

void canvas_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  // The slot index is checked before it is used to reach into the document list.
  if (app.ui.dialogs.empty() || !owns(app.ui.dialogs.back().fields) || slot >= app.session->docs.size()) return;
  const Document& doc = *app.session->docs[slot].doc;
  const std::array<float, 4> r = x.doc_rect(Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)});
  ImDrawList& painter = *ui.painter();
  // The last argument intersects this area with the clip rectangle already in force. The early
  // returns inside paint_selection_preview come back here, so the pop below still balances this
  // push.
  painter.PushClipRect(ImVec2(x.screen.min.x, x.screen.min.y), ImVec2(x.screen.max.x, x.screen.max.y), true);
  // A copy: the overlay may not hold a reference into the stack while it runs.
  const json::Object fields = app.ui.dialogs.back().fields;
  // Passes this view's document id along, which lets the callee skip views that do not show the
  // active document.
  paint_selection_preview(painter, app, ui.ctx(), fields, ui::Rect{{r[0], r[1]}, {r[2], r[3]}}, x.flip, doc.id);
  painter.PopClipRect();
}

}  // namespace brevanto::interface::color_range_ui
