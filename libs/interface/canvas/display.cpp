#include "interface/canvas/display.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "cms/icc/profile.hpp"
#include "codecs/image.hpp"
#include "cms/transform/transform.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/color/color_state.hpp"
#include "engine/display_color/display_cube.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/gpu_canvas/gpu_canvas.hpp"

namespace brevanto::interface::canvas {

namespace {

std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h | 1;
}

}  // namespace

std::shared_ptr<const DisplayConversion> canvas_display(BrevantoApp& app, const Document& doc) {
  CanvasState& cs = app.canvas;
  // Embedded bytes that are no profile: the document shows in its family's built-in
  // profile; said once on the status line.
  if (doc.icc_profile && !doc.icc_profile->empty()) {
    const std::uint64_t bytes_key = fnv(*doc.icc_profile);
    if (auto parsed = color_cmds::profile_from_bytes(doc.icc_profile); !parsed) {
      if (!cs.displays.contains(bytes_key)) {
        app.ui.status = "Color management: " + parsed.error().message();
        app.ui.status_is_error = true;
        cs.displays[bytes_key] = nullptr;
      }
      return nullptr;
    }
  }
  // The engine's conversion of the composite to the monitor profile of the window's
  // display; identities and linear composites (shown through their sRGB encoding by the
  // GPU canvas) need no conversion here.
  const color_cmds::ColorState& color = *app.session->color;
  const std::optional<std::uint32_t> monitor = color.window_display;
  auto display = color.canvas_display_for(doc, monitor);
  if (!display) {
    app.ui.status = "Color management: " + display.error().message();
    app.ui.status_is_error = true;
    return nullptr;
  }
  if (!(*display)->transform || (*display)->srgb_encoded) return nullptr;
  const std::uint64_t key = color.display_signature_for(doc, monitor) | 1;
  if (auto it = cs.displays.find(key); it != cs.displays.end()) return it->second;
  auto lut = display_color::canvas_cube_with(color, doc, kLutSize, false, monitor);
  std::shared_ptr<const DisplayConversion> made;
  if (lut && *lut) {
    auto d = std::make_shared<DisplayConversion>();
    d->key = key;
    d->transform = (*display)->transform;
    d->lut = (*lut)->to_rgba8();
    // The sRGB decoding of the monitor values (the linear segment extended below zero),
    // which is nearly linear in the document's values even where a channel leaves the
    // gamut; the shader encodes after interpolating. The fourth value is kept.
    d->lut_f16.reserve((*lut)->entries.size() * 4);
    for (const auto& e : (*lut)->entries)
      for (int ch = 0; ch < 4; ++ch) {
        float v = std::isfinite(e[std::size_t(ch)]) ? e[std::size_t(ch)] : 0.0f;
        if (ch < 3) v = v <= 0.04045f ? v / 12.92f : std::pow((std::min(v, 64.0f) + 0.055f) / 1.055f, 2.4f);
        d->lut_f16.push_back(codecs::f32_to_f16(std::clamp(v, -65504.0f, 65504.0f)));
      }
    made = std::move(d);
  } else if (!lut) {
    app.ui.status = "Color management: " + lut.error().message();
    app.ui.status_is_error = true;
  }
  cs.displays[key] = made;  // errors are cached too: reported once
  return made;
}

void convert_buffer(const DisplayConversion& c, Buffer& buffer) {
  if (buffer.pixels.empty()) return;
  c.transform->apply(std::span<float>(buffer.pixels.data()->data(), buffer.pixels.size() * 4), 4);
}

std::uint8_t sync_display_lut(BrevantoApp& app, const Document& doc, std::uint64_t texture_key,
                              std::optional<std::uint32_t> display) {
  if (!app.gpu_canvas) return 0;
  const std::shared_ptr<const DisplayConversion> c = canvas_display(app, doc);
  const std::uint64_t signature = c ? c->key : 0;
  const auto slot = std::pair{texture_key, display.value_or(0)};
  CanvasState& cs = app.canvas;
  if (auto it = cs.luts.find(slot); it != cs.luts.end() && it->second.first == signature) return it->second.second;
  std::uint8_t mode = 0;
  if (c && app.gpu_canvas->float_luts()) {
    app.gpu_canvas->set_display_lut_f16(texture_key, display.value_or(0), kLutSize, c->lut_f16);
    mode = 1;
  } else if (c) {
    app.gpu_canvas->set_display_lut(texture_key, display.value_or(0), kLutSize, std::span<const std::uint8_t>(c->lut));
    mode = 1;
  } else {
    app.gpu_canvas->set_display_lut(texture_key, display.value_or(0), kLutSize, std::nullopt);
  }
  ++cs.lut_builds;
  cs.luts[slot] = {signature, mode};
  return mode;
}

}  // namespace brevanto::interface::canvas
