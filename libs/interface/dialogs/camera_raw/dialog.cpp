/*
 * Builds, renders and ends the development dialog. open(), open_smart_filter() and take_pending()
 * each find their pixels and pass them to open_pixels(), which makes the proxy, mask coverage,
 * colour transforms and detail preview, renders once and files the dialog in the app's
 * CameraRawUi. render() turns the settings into developed pixels, a histogram and textures and
 * raises preview_revision, by which ensure_scope() knows that its scope is stale. pixel() and
 * readout() sample what is on view. commit() hands the settings to a command chosen by target,
 * while cancel() drops the dialog.
 */
#include "interface/dialogs/camera_raw/dialog.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "algo/camera_raw/develop.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform.hpp"
#include "cms/transform/transform_cache.hpp"
#include "compose/core/buffer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/model/color_state.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/raw_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "base/sink.hpp"
#include "raster/surface.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

constexpr std::string_view kDevelopNote = "developed with default settings";

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A zero size or a failed load leaves the handle as it was, so a texture loaded earlier stays in
// use.
void load_texture(ui::TextureManager& t, std::string_view name, std::optional<std::uint64_t>& handle,
                  std::uint64_t w, std::uint64_t h, std::vector<std::uint8_t> rgba) {
  if (w == 0 || h == 0) return;
  // Loading by name replaces the pixels of the texture of that name and keeps its id.
  auto id = t.load(name, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(rgba),
                   ui::TextureFilter::Linear);
  if (id) handle = *id;
}

}  // namespace

std::string CameraRawDialog::window_title() const {
  if (target.kind == CameraRawTarget::Kind::Raw) return i18n::fmt(i18n::t("Riveza Voz ({name})"), {{"name", name}});
  return i18n::fmt(i18n::t("Riveza Voz Filter ({layer})"), {{"layer", name}});
}

std::uint64_t CameraRawDialog::display_id() const { return display ? display->signature : 0; }

// Turns proxy-sized pixels into texture bytes, through the display transform when there is one.
// The copy is bounded by both sizes, so a vector of another length stays within the buffer.
std::vector<std::uint8_t> CameraRawDialog::image(std::span<const Rgba> pixels) const {
  Buffer b(Rect{0, 0, static_cast<std::int32_t>(proxy_size[0]), static_cast<std::int32_t>(proxy_size[1])});
  std::copy_n(pixels.begin(), std::min(pixels.size(), b.pixels.size()), b.pixels.begin());
  std::vector<std::uint8_t> bytes = display && display->transform ? display->to_rgba8(b) : b.to_rgba8().bytes;
  // The texture manager takes premultiplied pixels.
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const ui::Color32 c = ui::Color32::from_straight(bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]);
    bytes[i] = c.r;
    bytes[i + 1] = c.g;
    bytes[i + 2] = c.b;
  }
  return bytes;
}

// Develops a fresh copy of the proxy each time, so edits don't build on an earlier result. Without
// a texture manager only the uploads are skipped; pixels, histogram and revision are still
// updated.
void CameraRawDialog::render(ui::TextureManager* textures) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Rgba> work = proxy;
  camera_raw::CameraRaw s = settings;
  // The proxy's reduction: 2048 wide from a source of 8192 gives 0.25, and a proxy no smaller than
  // its source gives 1. The inner maximum keeps a zero width from being divided by.
  s.pixel_scale = std::min(static_cast<float>(proxy_size[0]) / static_cast<float>(std::max<std::uint64_t>(source_size[0], 1)), 1.0f);
  auto developed_ok = camera_raw::develop(work, proxy_size[0], proxy_size[1], s, float_source);
  // A failed develop doesn't stop the render: its text is kept and the steps below go on with what
  // the work buffer holds.
  develop_error = developed_ok ? std::string() : developed_ok.error();
  // Blends all four channels, alpha included: coverage 0 keeps the proxy pixel and 1 takes the
  // developed one.
  if (coverage) {
    const std::size_t n = std::min({proxy.size(), work.size(), coverage->size()});
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < 4; ++c) work[i][c] = proxy[i][c] + (work[i][c] - proxy[i][c]) * (*coverage)[i];
  }
  const auto t1 = std::chrono::steady_clock::now();
  after_histogram = histogram::RgbHistogram::from_rgba(work);
  histogram_ms = ms_since(t1);
  if (textures != nullptr) {
    load_texture(*textures, kAfterTexture, after_texture, proxy_size[0], proxy_size[1], image(work));
    // Nothing in render() changes the proxy, so this texture is loaded again only when the display
    // signature differs from the one it was made with, which is what before_revision holds.
    if (!before_revision || *before_revision != display_id()) {
      load_texture(*textures, kBeforeTexture, before_texture, proxy_size[0], proxy_size[1], image(proxy));
      before_revision = display_id();
    }
  }
  developed = std::move(work);
  scope.vectorscope.reset();
  render_ms = ms_since(t0);
  // Stops at the largest value instead of wrapping to 0, which an old cache key could match.
  if (preview_revision != std::numeric_limits<std::uint64_t>::max()) ++preview_revision;
  dirty = false;
}

// Finds the pixel on view at a position given as fractions of the image. The range test is written
// so that NaN fails it too. Transparent pixels and values that aren't finite give nothing.
std::optional<Rgba> CameraRawDialog::pixel(std::array<float, 2> uv) const {
  const float u = uv[0], v = uv[1];
  if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return std::nullopt;
  const std::uint64_t w = proxy_size[0], h = proxy_size[1];
  if (w == 0 || h == 0) return std::nullopt;
  // A fraction of 1 is allowed and falls on the last column: with w = 2048, 0.5 gives 1024, and
  // 1.0 gives 2048, cut back to 2047.
  const std::uint64_t x = std::min<std::uint64_t>(w - 1, static_cast<std::uint64_t>(u * static_cast<float>(w)));
  const std::uint64_t y = std::min<std::uint64_t>(h - 1, static_cast<std::uint64_t>(v * static_cast<float>(h)));
  Rgba p{};
  if (detail && detail->shown && detail->texture_key.kind) {
    // Full-resolution pixels while the detail preview is shown.
    const Surface* s = *detail->texture_key.kind == DetailKind::Unprocessed ? &detail->source
                       : detail->result                                    ? &detail->result->second
                                                                           : nullptr;
    // Detail surfaces are addressed in source coordinates, so the offset is added to the origin of
    // the bounds.
    const Rect& b = detail->bounds;
    if (s == nullptr || b.is_empty()) return std::nullopt;
    const auto px = std::min<std::int64_t>(b.width() - 1, static_cast<std::int64_t>(double(u) * double(b.width())));
    const auto py = std::min<std::int64_t>(b.height() - 1, static_cast<std::int64_t>(double(v) * double(b.height())));
    p = s->rgba(b.x0 + static_cast<std::int32_t>(px), b.y0 + static_cast<std::int32_t>(py));
  } else {
    const std::vector<Rgba>& src = before ? proxy : developed;
    const std::uint64_t i = y * w + x;
    if (i >= src.size()) return std::nullopt;
    p = src[i];
  }
  if (!(p[3] > 0.0f) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
    return std::nullopt;
  return p;
}

// RGB values are scaled by 255 and left unrounded, so 0.5 reads 127.5. The space member names the
// space really used: asking for Lab without a Lab transform gives RGB.
std::optional<json::Value> CameraRawDialog::readout(std::array<float, 2> uv, bool lab) const {
  const auto p = pixel(uv);
  if (!p) return std::nullopt;
  std::array<double, 3> values{double((*p)[0]) * 255.0, double((*p)[1]) * 255.0, double((*p)[2]) * 255.0};
  if (lab && to_lab) {
    const float in[3] = {(*p)[0], (*p)[1], (*p)[2]};
    float out[3] = {0, 0, 0};
    to_lab->pipeline.eval(in, out);
    // The transform's output is Lab encoded in 0 to 1: 0.5 becomes an L of 50, and 128/255 becomes
    // an a or b of 0.
    values = {double(out[0]) * 100.0, double(out[1]) * 255.0 - 128.0, double(out[2]) * 255.0 - 128.0};
  }
  const auto num = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); };
  return json::Value(json::Object{
      {"alpha", num((*p)[3])},
      {"position", json::Value(json::Array{json::Value(double(uv[0])), json::Value(double(uv[1]))})},
      {"space", json::Value(lab && to_lab ? "lab" : "rgb")},
      {"values", json::Value(json::Array{num(values[0]), num(values[1]), num(values[2])})}});
}

// Rebuilds the vectorscope only when the preview, the before switch or the region choice differs
// from those it was made with. render() also drops it, so a revision stopped at its maximum can't
// keep an old one.
void CameraRawDialog::ensure_scope(bool selected_region) {
  if (scope.vectorscope && scope.vectorscope_revision == preview_revision && scope.vectorscope_before == before &&
      scope.vectorscope_selected_region == selected_region)
    return;
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<Rgba>& src = before ? proxy : developed;
  const std::uint64_t n = src.size(), w = proxy_size[0], h = proxy_size[1];
  // The grid step, aiming at about 8192 samples: 2048 x 1536 is 3145728 pixels, the root of 384 is
  // about 19.6, so g = 20 and 103 x 77 = 7931 pixels are visited. Images of up to 8192 pixels are
  // read whole.
  const auto g = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(n) / 8192.0))));
  std::vector<Rgba> taken;
  for (std::uint64_t y = 0; y < h; y += g)
    for (std::uint64_t x = 0; x < w; x += g) {
      const std::uint64_t i = y * w + x;
      if (i >= n) continue;
      Rgba p = src[i];
      if (!(p[3] > 0.0f) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
        continue;
      // With the region chosen but no coverage, no pixel passes and the scope is empty;
      // open_pixels() turns the choice off in that case.
      if (selected_region && !(coverage && i < coverage->size() && (*coverage)[i] > 0.0f)) continue;
      if (to_srgb) {
        const float in[3] = {p[0], p[1], p[2]};
        float out[3] = {0, 0, 0};
        to_srgb->pipeline.eval(in, out);
        p = {out[0], out[1], out[2], p[3]};
      }
      taken.push_back(p);
    }
  scope.vectorscope = vectorscope::Vectorscope::from_rgba(taken);
  scope.vectorscope_revision = preview_revision;
  scope.vectorscope_before = before;
  scope.vectorscope_selected_region = selected_region;
  scope.scope_ms = ms_since(t0);
  if (scope.scope_revision != std::numeric_limits<std::uint64_t>::max()) ++scope.scope_revision;
}

// Creates the state on first use, whereas find_state() leaves it alone and gives null until then.
CameraRawUi& state_of(BrevantoApp& app) {
  if (!app.camera_raw) app.camera_raw = std::make_shared<CameraRawUi>();
  return *app.camera_raw;
}

const CameraRawUi* find_state(const BrevantoApp& app) { return app.camera_raw.get(); }

bool holds_keys(const BrevantoApp& app) { return app.camera_raw && app.camera_raw->dialog.has_value(); }

// Compares the JSON forms member by member and keeps those that differ, so default settings give
// an empty object. pixelScale is left out because it belongs to the preview, where render() works
// it out from the proxy size.
json::Object non_defaults(const camera_raw::CameraRaw& settings) {
  const json::Value mine = camera_raw::to_json(settings), base = camera_raw::to_json(camera_raw::CameraRaw{});
  json::Object out;
  const json::Object* m = mine.if_object();
  const json::Object* d = base.if_object();
  if (m == nullptr || d == nullptr) return out;
  for (const auto& [key, value] : *m) {
    if (key == "pixelScale") continue;
    const auto it = d->find(key);
    if (it == d->end() || !(it->second == value)) out.emplace(key, value);
  }
  return out;
}

std::vector<std::string> without_develop_note(std::span<const std::string> warnings) {
  std::vector<std::string> out;
  for (const std::string& w : warnings)
    if (w.find(kDevelopNote) == std::string::npos) out.push_back(w);
  return out;
}

std::optional<std::string> finite_check(const camera_raw::CameraRaw& settings) {
  const std::string key = camera_raw::first_non_finite(settings);
  if (key.empty()) return std::nullopt;
  return "bad Riveza Voz settings: `" + key + "` is not a finite number";
}

// Returns nothing on success, else the reason. The command's own disabled reason is asked for
// before any pixels are fetched. A selection in the document limits the effect.
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx) {
  const CommandSpec* spec = brevanto::find(kCommandId);
  if (spec == nullptr) return std::string("unknown command");
  if (auto why = app.session->disabled_reason_with(kCommandId, json::Value(json::Object{}))) return why;
  auto px = distort_ui::active_pixels(app);
  if (!px) return px.error();
  return open_pixels(app, ctx, px->layer, px->surface, camera_raw::CameraRaw{}, MaskSource::Selection,
                     CameraRawTarget{CameraRawTarget::Kind::Layer, 0});
}

// Opens on a filter already in a smart object's list, with its stored parameters as the starting
// settings. The filter must be of this dialog's command, since commit() writes these parameters
// back to the same index.
std::optional<std::string> open_smart_filter(BrevantoApp& app, ui::Context* ctx, LayerId layer, std::size_t index) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  const Layer* l = st->doc->layer(layer);
  const SmartObject* so = l == nullptr ? nullptr : l->content.get_if<LayerContent::Smart>();
  if (so == nullptr) return std::string("the layer is not a smart object");
  if (index >= so->smart_filters.size()) return std::string("no such smart filter");
  const SmartFilter& f = so->smart_filters[index];
  if (f.command != kCommandId) return std::string("the smart filter is not a Riveza Voz filter");
  auto settings = lens_cmds::raw_params(kCommandId, f.params);
  if (!settings) return settings.error().message();
  auto rendered = smart_cmds::render_below_filter(*st->doc, *so, index);
  if (!rendered) return rendered.error().message();
  if (!*rendered) return std::string("the smart object's contents are unavailable (missing linked file?)");
  // A disabled filter mask counts as none, and the document's selection isn't used for this
  // target. The pointer reaches into the document and is needed only during open_pixels(), which
  // copies the mask.
  const LayerMask* mask = so->filter_mask && so->filter_mask->enabled ? &*so->filter_mask : nullptr;
  const Surface source = **rendered;
  return open_pixels(app, ctx, layer, source, *settings, mask ? MaskSource::LayerMask : MaskSource::None,
                     CameraRawTarget{CameraRawTarget::Kind::SmartFilter, index}, mask);
}

// Assembles the dialog in a local value and moves it into the state last. Each error returns
// before state_of() is reached, so a failed open leaves the scope settings and a dialog already
// open as they were.
std::optional<std::string> open_pixels(BrevantoApp& app, ui::Context* ctx, LayerId layer, const Surface& source,
                                       camera_raw::CameraRaw settings, MaskSource mask, CameraRawTarget target,
                                       const LayerMask* layer_mask) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  const Document& doc = *st->doc;
  CameraRawDialog d;
  if (const Layer* l = doc.layer(layer)) d.name = l->name;
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 0x7fffffff)); };
  auto bounds = source_bounds(side(doc.width), side(doc.height), source.content_bounds());
  if (!bounds) return bounds.error();
  d.bounds = *bounds;
  const Proxy p = build_proxy(*bounds, [&](const Rect& row, std::span<Rgba> out) { source.read_rgba_into(row, out); });
  d.source_size = {static_cast<std::uint64_t>(bounds->width()), static_cast<std::uint64_t>(bounds->height())};
  d.proxy_size = {p.width, p.height};
  // This coverage and the detail weights below must come from the same mask, or the affected area
  // would change when the detail preview replaces the proxy.
  if (mask == MaskSource::LayerMask && layer_mask != nullptr) {
    d.coverage = coverage(*bounds, p, [&](std::int32_t x, std::int32_t y) { return layer_mask->value(x, y); });
  } else if (mask == MaskSource::Selection && doc.selection) {
    const Surface& sel = *doc.selection;
    d.coverage = coverage(*bounds, p, [&](std::int32_t x, std::int32_t y) { return sel.rgba(x, y)[0]; });
  }
  d.proxy = p.pixels;
  {
    DetailMask weights;
    if (mask == MaskSource::LayerMask && layer_mask != nullptr)
      weights = *layer_mask;
    else if (mask == MaskSource::Selection && doc.selection)
      weights = *doc.selection;
    d.detail.emplace(source, *bounds, std::move(weights));
    d.detail->wake = app.services.wake;
  }
  auto display = app.session->color->canvas_display_for(doc, std::nullopt);
  if (!display) return display.error().message();
  d.display = *display;
  const color_cmds::SharedProfile composite = color_cmds::composite_profile(doc);
  const transform::TransformOptions options{Intent::RelativeColorimetric, true, true};
  auto to_lab = transform::cached(*composite, builtin::profile(builtin::Builtin::LabD50), options);
  if (!to_lab) return to_lab.error().message();
  auto to_srgb = transform::cached(*composite, builtin::profile(builtin::Builtin::Srgb), options);
  if (!to_srgb) return to_srgb.error().message();
  d.to_lab = *to_lab;
  d.to_srgb = *to_srgb;
  CameraRawUi& ui = state_of(app);
  // The remembered scope settings, when they read and hold at most nine samplers.
  if (const auto it = app.session->prefs->dialogs.find("filter.cameraRaw.scope"); it != app.session->prefs->dialogs.end()) {
    const json::Value& v = it->second;
    const json::Value* samplers = v.if_object() ? v.find("samplers") : nullptr;
    const bool too_many = samplers && samplers->if_array() && samplers->if_array()->size() > 9;
    // Stored settings with more than nine samplers are refused whole, not cut down, and the
    // present scope state stays.
    if (!too_many)
      if (auto read = CameraRawScopeState::deserialize(v)) ui.scope = *read;
  }
  ui.scope.samplers.clear();
  ui.scope.vectorscope = false;
  if (!d.coverage) ui.scope.selected_region = false;
  ui.preview = CameraRawPreviewState{};
  d.float_source = source.format.sample == SampleType::F32;
  d.before_histogram = histogram::RgbHistogram::from_rgba(d.proxy);
  if (ctx != nullptr) d.pixels_per_point = ctx->pixels_per_point();
  d.target = target;
  d.layer = layer;
  // Copied before the settings are moved; commit() checks a smart filter's changes against it.
  d.initial = settings;
  d.settings = std::move(settings);
  d.render(ctx != nullptr ? &ctx->textures() : nullptr);
  logging::log(logging::Level::Info, "brevanto_ui::camera_raw",
               "opened on " + d.name + " (" + std::to_string(d.source_size[0]) + "x" + std::to_string(d.source_size[1]) +
                   ", proxy " + std::to_string(d.proxy_size[0]) + "x" + std::to_string(d.proxy_size[1]) + ")");
  ui.dialog = std::move(d);
  return std::nullopt;
}

// Holds one pending file, so a later call replaces it. The document is remembered by id, not
// position, because its index can change before the file is taken up.
void queue_open_dialog(BrevantoApp& app, const std::string& name, const std::optional<std::string>& path,
                       std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  state_of(app).pending_raw_open = RawOpen{name, path, st->doc->id, std::move(bytes)};
}

void take_pending(BrevantoApp& app, ui::Context* ctx) {
  CameraRawUi& ui = state_of(app);
  // A modal dialog (the colour-profile prompt of the same file, above all) is answered
  // first: the full-window dialog would cover it, and the toolkit aborts when a new window
  // appears in the frame a modal dialog is first drawn.
  if (ui.dialog || !ui.pending_raw_open || !app.ui.dialogs.empty()) return;
  // Taken out of the queue before the steps that can fail, so a failure is reported once and not
  // tried again on the next call.
  RawOpen r = std::move(*ui.pending_raw_open);
  ui.pending_raw_open.reset();
  const auto error = [&](std::string text) {
    app.ui.status = std::move(text);
    app.ui.status_is_error = true;
  };
  const auto at = doc_index(*app.session, r.doc);
  if (!at) return error("the raw document was closed");
  (void)app.session->set_active(*at);
  app.sync_views();
  auto px = distort_ui::active_pixels(app);
  if (!px) return error(px.error());
  if (auto why = open_pixels(app, ctx, px->layer, px->surface, camera_raw::CameraRaw{}, MaskSource::None,
                             CameraRawTarget{CameraRawTarget::Kind::Raw, 0}))
    return error(*why);
  if (ui.dialog) {
    // The title then shows the queued name instead of the layer's. opening_raw is what lets
    // cancel() close the document, and r is moved only after its name is copied.
    ui.dialog->name = r.name;
    ui.dialog->opening_raw = std::move(r);
  }
}

// Saves the scope settings in the preferences. Nothing is written while the pointer is held, which
// spares a write for each step of a drag, nor when the stored value is already equal.
void persist(BrevantoApp& app, bool pointer_held) {
  if (pointer_held) return;
  CameraRawScopeState kept = state_of(app).scope;
  kept.samplers.clear();
  kept.vectorscope = false;
  ValueSink sink;
  kept.serialize(sink);
  json::Value value = sink.take();
  const auto& dialogs = app.session->prefs->dialogs;
  if (const auto it = dialogs.find("filter.cameraRaw.scope"); it != dialogs.end() && it->second == value) return;
  app.session->edit_prefs([&](prefs::Preferences& p) { p.dialogs["filter.cameraRaw.scope"] = std::move(value); });
}

void cancel(BrevantoApp& app) {
  CameraRawUi& ui = state_of(app);
  if (!ui.dialog) return;
  // The dialog leaves the shared state before the document is closed, and the local keeps
  // opening_raw alive for the steps below. Its end also cancels a detail worker in flight.
  CameraRawDialog d = std::move(*ui.dialog);
  ui.dialog.reset();
  if (d.target.kind != CameraRawTarget::Kind::Raw || !d.opening_raw) return;
  const auto at = doc_index(*app.session, d.opening_raw->doc);
  if (!at) return;
  (void)app.session->close(*at);
  app.sync_views();
  app.ui.status = i18n::fmt(i18n::t("Cancelled opening {name}"), {{"name", d.opening_raw->name}});
  app.ui.status_is_error = false;
}

// Applies the settings through the command for the target. On each error return the dialog stays
// open with its settings; it closes only after the command succeeds.
std::expected<json::Value, std::string> commit(BrevantoApp& app) {
  CameraRawUi& ui = state_of(app);
  if (!ui.dialog) return std::unexpected(std::string(i18n::t("Riveza Voz isn't open")));
  CameraRawDialog& d = *ui.dialog;
  if (auto bad = finite_check(d.settings)) return std::unexpected(*bad);
  CommandResult r;
  switch (d.target.kind) {
    case CameraRawTarget::Kind::Layer: {
      json::Object params = non_defaults(d.settings);
      // An empty object under this command id is the request to open the dialog, so the layer
      // member also keeps a commit of all-default settings from being taken for one.
      params.emplace("layer", json::Value(d.layer.value));
      logging::log(logging::Level::Info, "brevanto_ui::camera_raw", "running " + json::write_compact(json::Value(params)));
      r = app.run(kCommandId, json::Value(std::move(params)));
      break;
    }
    case CameraRawTarget::Kind::SmartFilter: {
      if (auto ok = d.settings.validate_changes(d.initial); !ok) return std::unexpected(ok.error());
      // Unlike the layer case, the full set is sent, defaults included, with only pixelScale taken
      // out.
      json::Value object = camera_raw::to_json(d.settings);
      if (json::Object* o = object.if_object()) o->erase("pixelScale");
      r = app.run("layer.smartFilter.setParams",
                  json::Value(json::Object{{"layer", json::Value(d.layer.value)},
                                           {"index", json::Value(static_cast<std::uint64_t>(d.target.index))},
                                           {"params", std::move(object)}}));
      break;
    }
    case CameraRawTarget::Kind::Raw:
      r = raw_commit(app, d);
      break;
  }
  if (!r) return std::unexpected(r.error());
  // d refers into ui.dialog, so it can't be used after this line.
  ui.dialog.reset();
  return std::move(*r);
}

}  // namespace brevanto::interface::camera_raw_ui
