/*
 * Shows under the pointer what the clone stamp would paint, and works out which source point
 * belongs to a pointer position. clone_overlay_slot() refreshes the options from the session,
 * turns the pointer into document pixels and calls draw_clone_preview(). That builds a mapping
 * with clone_mapping(), gets pixels through the overlay's preview function and keeps them as a
 * texture under a key, so an unchanged frame is redrawn without computing them again.
 * clone_sample_point() applies the same rotation, scale and flips straight from the engine's slot,
 * so a change to that transform has to be made in both places.
 */
#include "interface/tools/retouch/clone_overlay.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/retouch/clone_stamp.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/display.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {

// Seventeen significant digits tell any two different finite doubles apart, so a tiny change of
// the mapping still changes the texture key. The longest result, with sign, point and exponent,
// fits the buffer; a failed conversion gives an empty text.
std::string clone_key_number(double v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
  return std::string(buf, std::size_t(std::max(n, 0)));
}

bool is_clone_tool(Tool t) { return t == Tool::CloneStamp || t == Tool::Healing; }

// A scale in percent as a factor of at least 0.001 (a non-finite one counts as 0.001).
double scale_factor(double percent) {
  const double f = percent / 100.0;
  return std::isfinite(f) ? std::max(f, 0.001) : 0.001;
}

}  // namespace

CloneOptions session_clone_options(const BrevantoApp& app) {
  Session& s = *app.session;
  const ToolOptions& t = app.ui.tool_options;
  CloneOptions o;
  o.sample = t.clone_sample;
  o.aligned = t.clone_aligned;
  o.brush_size = brush_state(s).brush.size;
  // Without preset state the tool options and brush size are still filled in, and the overlay
  // fields and source slots keep their defaults.
  const PresetState* p = presets::state_if(s);
  if (p == nullptr) return o;
  const presets::clone_source::CloneOverlay& ov = p->clone_overlay;
  o.overlay = ov.show;
  o.clipped = ov.clipped;
  o.auto_hide = ov.auto_hide;
  o.inverted = ov.invert;
  o.opacity = ov.opacity;
  o.active = p->active_clone_source;
  for (std::size_t i = 0; i < o.sources.size() && i < p->clone_sources.size(); ++i) {
    const presets::clone_source::CloneSource& slot = p->clone_sources[i];
    // A slot without a source point stays empty at its own index, so the active index still refers
    // to the right slot.
    if (!slot.source) continue;
    CloneSource& src = o.sources[i].emplace();
    src.point = *slot.source;
    src.anchor = slot.anchor;
    src.scale_w = slot.width;
    src.scale_h = slot.height;
    src.rotation = slot.rotation;
    src.flip_h = slot.flip_h;
    src.flip_v = slot.flip_v;
  }
  return o;
}

std::expected<Buffer, std::string> engine_clone_preview(Session& s, const Rect& region, const CloneMapping& mapping,
                                                        std::string_view sample) {
  presets::clone_source::Mapping m;
  m.source = mapping.source;
  m.anchor = mapping.anchor;
  // The four factors go over in the order a, b, c, d, which clone_mapping() fills as the x row and
  // then the y row.
  m.m = {mapping.a, mapping.b, mapping.c, mapping.d};
  auto preview = retouch_cmds::clone_preview(s, region, m, sample);
  if (!preview) return std::unexpected(preview.error().message());
  Buffer out(preview->rect);
  // The copy below writes as many pixels as the preview holds, so a differing count would run past
  // the buffer or leave part of it unset.
  if (preview->pixels.size() != out.pixels.size()) return std::unexpected(std::string("preview size mismatch"));
  std::copy(preview->pixels.begin(), preview->pixels.end(), out.pixels.begin());
  return out;
}

std::optional<std::array<double, 2>> clone_sample_point(const BrevantoApp& app,
                                                        std::optional<std::array<double, 2>> pointer) {
  const PresetState* p = presets::state_if(*app.session);
  if (p == nullptr) return std::nullopt;
  // The index is capped at 4, the last of five slots.
  const presets::clone_source::CloneSource& slot = p->clone_sources[std::min<std::size_t>(p->active_clone_source, 4)];
  if (!slot.source) return std::nullopt;
  const std::optional<Drag>& drag = app.canvas.tools.drag;
  std::array<double, 2> anchor{};
  // The anchor is the document point that corresponds to the source point. A stored one wins in
  // aligned mode, then the start of a clone or healing drag; with neither, or without a pointer,
  // the answer is the source point itself.
  if (app.ui.tool_options.clone_aligned && slot.anchor)
    anchor = *slot.anchor;
  else if (drag && is_clone_tool(drag->tool))
    anchor = drag->start;
  else
    return slot.source;
  if (!pointer) return slot.source;
  const double dx = (*pointer)[0] - anchor[0], dy = (*pointer)[1] - anchor[1];
  const double t = slot.rotation * std::numbers::pi / 180.0;
  double sx = scale_factor(slot.width), sy = scale_factor(slot.height);
  if (slot.flip_h) sx = -sx;
  if (slot.flip_v) sy = -sy;
  const double c = std::cos(t), n = std::sin(t);
  // Rotates the distance from the anchor, then divides by the scale. With the source at (100, 50),
  // a distance of (10, 0) and a scale of 200 %, the sample is (105, 50); turned by 90° it is (100,
  // 55).
  return std::array<double, 2>{(*slot.source)[0] + (c * dx - n * dy) / sx, (*slot.source)[1] + (n * dx + c * dy) / sy};
}

CloneMapping clone_mapping(const CloneSource& src, bool aligned, std::optional<std::array<double, 2>> gesture_start,
                           std::array<double, 2> pointer) {
  double sx = std::max(src.scale_w / 100.0, 0.001), sy = std::max(src.scale_h / 100.0, 0.001);
  // std::max hands back a NaN given as its first argument, so it is caught here by being unequal
  // to itself.
  if (!(sx == sx)) sx = 0.001;
  if (!(sy == sy)) sy = 0.001;
  if (src.flip_h) sx = -sx;
  if (src.flip_v) sy = -sy;
  const double phi = -src.rotation * std::numbers::pi / 180.0;
  const double c = std::cos(phi), s = std::sin(phi);
  // The scale divides because the mapping leads from the document back to the source: at 50 % with
  // a horizontal flip a is -2, so ten pixels to the right read twenty to the left. The pointer is
  // the initial anchor, which puts the source point right under it until a stored anchor or a
  // gesture start replaces it.
  CloneMapping m{c / sx, s / sx, -s / sy, c / sy, src.point, pointer};
  const bool fixed = src.anchor && aligned;
  if (gesture_start)
    m.anchor = fixed ? *src.anchor : *gesture_start;
  else if (fixed)
    m.anchor = *src.anchor;
  return m;
}

void draw_clone_preview(BrevantoApp& app, ui::Context& ctx, ImDrawList& painter, const ViewXform& x, double px,
                        double py) {
  CloneOverlay& co = clone_overlay_of(app.canvas.tools);
  if (app.ui.tool != Tool::CloneStamp || !co.options || !co.options->overlay || !co.preview) return;
  const CloneOptions& o = *co.options;
  const std::optional<Drag>& drag = app.canvas.tools.drag;
  if (o.auto_hide && drag) return;
  const std::optional<CloneSource>& src = o.sources[std::min<std::size_t>(o.active, 4)];
  const double r = double(o.brush_size) * 0.5;
  // No preview for a radius that is zero, not finite or above 500, that is, a brush wider than
  // 1000 pixels; the upper limit also bounds the buffer and texture built below.
  if (!src || !std::isnormal(r) || r <= 0.0 || r > 500.0 || !std::isfinite(px) || !std::isfinite(py)) return;
  Session& s = *app.session;
  const DocState* st = s.active_state();
  if (st == nullptr) return;
  std::optional<std::array<double, 2>> start;
  if (drag) start = std::array<double, 2>{drag->start[0], drag->start[1]};
  const CloneMapping m = clone_mapping(*src, o.aligned, start, {px, py});
  // Rounded outwards to whole pixels so that the brush is covered: a centre of 10.3 with a radius
  // of 5 spans 5 to 16.
  const Rect region{std::int32_t(std::floor(px - r)), std::int32_t(std::floor(py - r)),
                    std::int32_t(std::ceil(px + r)), std::int32_t(std::ceil(py + r))};
  const std::shared_ptr<const DisplayConversion> conversion = canvas_display(app, *st->doc);
  // The key has to name whatever changes the pixels: document, revision, layer, region, mapping,
  // sample mode, display conversion and inversion. Opacity and clipping are left out because they
  // are applied while drawing. With a fixed anchor, a pointer move that leaves the region the same
  // reuses the texture.
  std::string key = std::to_string(st->doc->id.value) + ":" + std::to_string(st->revision) + ":" +
                    (st->active_layer ? std::to_string(st->active_layer->value) : "none");
  for (std::int32_t v : {region.x0, region.y0, region.x1, region.y1}) key += ":" + std::to_string(v);
  for (double v : {m.a, m.b, m.c, m.d, m.source[0], m.source[1], m.anchor[0], m.anchor[1]})
    key += ":" + clone_key_number(v);
  key += ":" + o.sample + ":" + std::to_string(display_key(conversion.get())) + ":" + (o.inverted ? "1" : "0");
  ui::TextureManager& textures = ctx.textures();
  // The texture is also looked up in the manager, as a matching key is of no use once the texture
  // is gone.
  if (!co.texture || co.key != key || !textures.info(*co.texture)) {
    std::expected<Buffer, std::string> pixels = co.preview(s, region, m, o.sample);
    if (!pixels || pixels->rect.is_empty()) return;
    // Inverts the first three channels and leaves the fourth alone. It comes before the display
    // conversion, so it acts on the preview's own values and not on display colours.
    if (o.inverted)
      for (Px& p : pixels->pixels)
        for (int c = 0; c < 3; ++c) p[c] = 1.0f - p[c];
    if (conversion) convert_buffer(*conversion, *pixels);
    auto id = textures.load("clone-preview", std::uint32_t(pixels->width()), std::uint32_t(pixels->height()),
                            display_image(*pixels));
    if (!id) return;
    co.texture = *id;
    // Stored only after the upload succeeded, so a failed one is tried again at the next draw.
    co.key = std::move(key);
    ++co.builds;
  }
  // std::clamp would let a NaN through, and converting that to an integer is undefined. An opacity
  // of 40 gives an alpha of 102.
  const float opacity = std::isnan(o.opacity) ? 0.0f : std::clamp(o.opacity, 0.0f, 100.0f);
  const auto alpha = std::uint8_t(std::min(255.0f, std::round(opacity * 2.55f)));
  // Premultiplied white at the opacity, in the toolkit's vertex encoding (straight colour,
  // which the renderer premultiplies): a premultiplied colour written as it is would take the
  // alpha twice, so 50 % would show a quarter of the source.
  const ImU32 tint = ui::to_toolkit_color(ui::Color32{alpha, alpha, alpha, alpha});
  const double w = double(std::max<std::int64_t>(region.width(), 0)), h = double(std::max<std::int64_t>(region.height(), 0));
  auto vertex = [&](double dx, double dy) {
    const auto p = x.to_screen({float(dx), float(dy)});
    // Texture coordinates run from 0 to 1 across the region, so a vertex takes the pixel that
    // belongs to its document position; an empty side gives 0 instead of a division by zero.
    const float u = w > 0 ? float((dx - region.x0) / w) : 0.0f, v = h > 0 ? float((dy - region.y0) / h) : 0.0f;
    painter.PrimWriteVtx(ImVec2(p[0], p[1]), ImVec2(u, v), tint);
  };
  painter.PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*co.texture)));
  if (o.clipped) {
    // A fan: the centre, then 65 rim vertices (the last repeats the first).
    painter.PrimReserve(64 * 3, 66);
    // Read after PrimReserve, which may restart the vertex numbering, and before the first vertex,
    // since writing one advances it. The counts reserved must match what is written: 66 vertices
    // and 192 indices here.
    const auto base = ImDrawIdx(painter._VtxCurrentIdx);
    vertex(px, py);
    for (int k = 0; k <= 64; ++k) {
      const double t = double(k) * 2.0 * std::numbers::pi / 64.0;
      vertex(px + r * std::cos(t), py + r * std::sin(t));
    }
    // Each triangle joins the centre with two neighbouring rim vertices. The last uses base + 64
    // and base + 65, which is why the first rim point is written twice.
    for (int k = 1; k <= 64; ++k) {
      painter.PrimWriteIdx(base);
      painter.PrimWriteIdx(ImDrawIdx(base + k));
      painter.PrimWriteIdx(ImDrawIdx(base + k + 1));
    }
  } else {
    painter.PrimReserve(6, 4);
    const auto base = ImDrawIdx(painter._VtxCurrentIdx);
    vertex(region.x0, region.y0);
    vertex(region.x1, region.y0);
    vertex(region.x1, region.y1);
    vertex(region.x0, region.y1);
    // Two triangles share the diagonal from the first corner to the third.
    for (int i : {0, 1, 2, 0, 2, 3}) painter.PrimWriteIdx(ImDrawIdx(base + i));
  }
  painter.PopTextureID();
}

void clone_overlay_slot(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  if (!s.active || *s.active != slot) return;
  // Refreshed before the pointer is looked at, so the options stay current even while it is off
  // the canvas.
  clone_overlay_of(app.canvas.tools).options = session_clone_options(app);
  const std::optional<ui::Vec2> pointer = ui.ctx().input().pointer_pos();
  if (!pointer || !x.screen.contains(*pointer)) return;
  const Point p = x.to_doc({pointer->x, pointer->y});
  draw_clone_preview(app, ui.ctx(), *ui.painter(), x, p.x, p.y);
}

}  // namespace brevanto::interface::canvas
