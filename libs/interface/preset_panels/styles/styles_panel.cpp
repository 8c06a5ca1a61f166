/*
 * Renders layer-style presets to thumbnails and shows them in the grouped preset browser. For each
 * preset style_texture looks for a remembered handle; failing that, style_document builds a
 * one-layer document, style_image renders it to premultiplied bytes, and the upload's handle is
 * remembered. styles_panel gathers the handles in lists parallel to the browser's groups, so one
 * pair of indices names both an item and its picture. The browser's events are turned into
 * commands after it has drawn.
 */
#include "interface/preset_panels/styles/styles_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "color/blend.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/theme/tokens.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {
namespace styles_panel_impl {

constexpr std::uint32_t kSide = 64;

// The key's text: the name, the effect count and the blend and fill-opacity settings
// (absent and present give different texts).
std::string key_text(const presets::styles::StylePreset& p) {
  // The separator keeps neighbouring fields apart: without it, "a1" with 2 effects and "a" with 12
  // would both begin "a12".
  std::string out = p.name + "\x1f" + std::to_string(p.effects.size()) + "\x1f";
  out += p.blend ? std::string(label(*p.blend)) : std::string("-");
  out += "\x1f";
  out += p.fill_opacity ? std::to_string(*p.fill_opacity) : std::string("-");
  return out;
}

}  // namespace styles_panel_impl
}  // namespace

using namespace styles_panel_impl;

Document style_document(const presets::styles::StylePreset& preset) {
  Document doc = Document::create("style", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  Surface square = Surface::create(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const float grey[4] = {0.78f, 0.78f, 0.78f, 1.0f};
  // The square is 36 pixels wide, and its 14-pixel margin leaves room for effects that reach
  // beyond the layer's edge.
  square.fill_rect(Rect{14, 14, 50, 50}, grey);
  Layer layer = Layer::create("style", LayerContent(std::move(square)));
  Effects fx;
  fx.items = preset.effects;
  layer.effects = std::move(fx);
  if (preset.blend) layer.blend = *preset.blend;
  // std::clamp passes NaN through unchanged, so a value that is not finite is dropped here and the
  // layer keeps the fill opacity it was created with.
  if (preset.fill_opacity && std::isfinite(*preset.fill_opacity))
    layer.fill_opacity = std::clamp(*preset.fill_opacity, 0.0f, 1.0f);
  (void)doc.insert_above(std::nullopt, std::move(layer));
  return doc;
}

std::vector<std::uint8_t> style_image(const presets::styles::StylePreset& preset) {
  const auto render = render_tiled(std::make_shared<const Document>(style_document(preset)), Rect{0, 0, kSide, kSide}, 256);
  // The buffer starts as zeros at full size, so a failed render still returns a complete, fully
  // transparent picture.
  std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4, 0);
  if (!render) return out;
  const Buffer::Rgba8 rgba = render->to_rgba8();
  for (std::size_t i = 0; i + 3 < rgba.bytes.size() && i + 3 < out.size(); i += 4) {
    // The renderer's bytes have straight alpha, and this conversion premultiplies them for the
    // upload.
    const ui::Color32 c = ui::Color32::from_straight(rgba.bytes[i], rgba.bytes[i + 1], rgba.bytes[i + 2], rgba.bytes[i + 3]);
    out[i] = c.r;
    out[i + 1] = c.g;
    out[i + 2] = c.b;
    out[i + 3] = c.a;
  }
  return out;
}

std::uint64_t style_texture(ui::Context& ctx, const presets::styles::StylePreset& preset) {
  const std::string text = key_text(preset);
  const ui::Id key = ui::Id::from_salt("preset-style-thumb").with(text);
  ui::Memory& memory = ctx.memory();
  // The test is whether an entry exists, not what it holds: a remembered 0 from a failed upload
  // also returns here, so the preset is not rendered again each frame.
  if (const std::uint64_t* have = memory.get_temp<std::uint64_t>(key)) return *have;
  const std::string name = "preset-" + std::to_string(key.value);
  auto id = ctx.textures().load(name, kSide, kSide, style_image(preset));
  const std::uint64_t handle = id ? *id : 0;
  memory.insert_temp<std::uint64_t>(key, handle);
  return handle;
}

void styles_panel(BrevantoApp& app, ui::Ui& ui) {
  constexpr std::string_view kind = "styles";
  Session& s = *app.session;
  // A copy, so that the commands run further down can change the presets without touching what
  // this frame reads.
  const auto groups_copy = presets::state_of(s).styles;
  std::vector<GroupView> groups;
  std::vector<std::vector<std::uint64_t>> textures;
  for (const auto& g : groups_copy) {
    GroupView& v = groups.emplace_back();
    v.name = g.name;
    auto& row = textures.emplace_back();
    for (const auto& it : g.items) {
      // The name serves as both id and label, so e.item in the events below is a preset's name.
      v.items.push_back({it.name, it.name});
      // This runs for each preset on every frame, but only one whose key has no entry yet is
      // rendered.
      row.push_back(style_texture(ui.ctx(), it));
    }
  }
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Rect drop = app.canvas_rect;
  if (app.ui.menu_facts.rulers) drop.min = {drop.min.x + 16.0f, drop.min.y + 16.0f};
  BrowserOpts opts{.new_tip = std::string(i18n::t("Create new style from the selected layer")),
                   .drop_rect = drop,
                   .max_height = 300.0f};
  const PaintItem paint = [&](ui::Painter& p, ui::Rect cell, std::size_t g, std::size_t i) {
    // The inset colour shows through the transparent parts of a thumbnail, and is all that is
    // painted when the handle is 0.
    p.rect_filled(cell, 2.0f, tk.inset);
    if (g < textures.size() && i < textures[g].size() && textures[g][i] != 0)
      p.image_rounded(textures[g][i], cell, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
  };
  const std::vector<Ev> events = browser(ui, app.ui.presets, kind, groups, opts, paint);
  // Shift is read once, after the browser has run, and holds for all of this frame's events.
  const bool shift = ui.ctx().input().modifiers.shift;
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
      case Ev::Tag::Activate:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("style.presets.apply", json::Object{{"preset", e.item}, {"add", shift}}));
        break;
      // A drop leaves the panel's selection alone and passes no "add", so Shift makes no
      // difference to it.
      case Ev::Tag::DropAt:
        (void)report(app, app.run("style.presets.apply", json::Object{{"preset", e.item}}));
        break;
      // The remaining events go to the shared group editing, with "Style" supplied as the name
      // parameter.
      default: generic(app, kind, "style.presets", e, json::Object{{"name", "Style"}}); break;
    }
  }
}

}  // namespace brevanto::interface::preset_panels
