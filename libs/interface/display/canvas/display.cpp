/*
 * Builds, caches and applies the conversion from a document's colours to the monitor's.
 * canvas_display makes a DisplayConversion holding the lookup cube in several forms, together with
 * proofing, gamut warning and 32-bit preview settings, and keeps it in the canvas state under a
 * key derived from all that affects it. sync_display_lut hands that cube to the GPU canvas when
 * the key changes, while convert_buffer does the same work on the CPU for a pixel buffer. A null
 * conversion means the pixels are shown without one, and key 0 is reserved for that case.
 */
#include "interface/display/canvas/display.hpp"

#include <algorithm>
#include <bit>
#include <expected>
#include <cmath>
#include <span>
#include <string>

#include "cms/icc/profile.hpp"
#include "codecs/image.hpp"
#include "color/blend.hpp"
#include "cms/transform/transform.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/display_color/display_cube.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"

namespace brevanto::interface::canvas {

namespace {

// FNV-1a over the bytes. Setting the lowest bit keeps the result from being 0, at the price that
// hashes differing only in that bit coincide.
std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h | 1;
}

}  // namespace

// The text gamma is mixed in even without a conversion, so changing it alters the key and pictures
// drawn with the old gamma no longer match. The multiplication spreads the 32 gamma bits over the
// 64-bit key.
std::uint64_t display_key(const DisplayConversion* conversion) {
  const std::uint64_t gamma = std::bit_cast<std::uint32_t>(blend::text_gamma());
  return (conversion != nullptr ? conversion->key : 0) ^ (gamma * 0x9E3779B97F4A7C15ull);
}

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
        // The null entry only records that this profile has been reported; later calls find it and
        // leave the status line alone.
        cs.displays[bytes_key] = nullptr;
      }
      return nullptr;
    }
  }
  // The engine's conversion of the composite to the monitor profile of the window's
  // display; identities and linear composites (shown through their sRGB encoding by the
  // GPU canvas) need no conversion here unless the document is proofed or warned.
  const color_cmds::ColorState& color = *app.session->color;
  const std::optional<std::uint32_t> monitor = color.window_display;
  auto display = color.canvas_display_for(doc, monitor);
  if (!display) {
    app.ui.status = "Color management: " + display.error().message();
    app.ui.status_is_error = true;
    return nullptr;
  }
  const color_cmds::ProofView proof = color.proof(doc.id);
  const bool proofing = proof.proof_colors_on || proof.gamut_warning_on;
  const std::optional<color_cmds::HdrPreview> hdr = color.hdr_preview(doc);
  if (!(*display)->srgb_encoded && !(*display)->transform && !proofing && !hdr) return nullptr;
  // The warning colour is part of the key: a new one in the preferences shows at once.
  const gpu_canvas::CanvasStyle style = prefs_ui::canvas_style(app);
  std::uint64_t key = color.display_signature_for(doc, monitor);
  if (proof.gamut_warning_on)
    for (float v : {style.gamut_color[0], style.gamut_color[1], style.gamut_color[2], style.gamut_opacity})
      key = (key ^ std::bit_cast<std::uint32_t>(v)) * 0x100000001b3ull;
  // An odd key can never equal 0, which sync_display_lut uses as the signature for no conversion.
  key |= 1;
  // A hit may be null, when an earlier build under this key failed.
  if (auto it = cs.displays.find(key); it != cs.displays.end()) return it->second;
  auto lut = display_color::canvas_cube_with(color, doc, kLutSize, false, monitor);
  std::shared_ptr<const DisplayConversion> made;
  // The colours shown: through the proof profile while Proof Colors is on.
  using ShownBy = std::expected<std::shared_ptr<const transform::Transform>, EngineError>;
  const ShownBy shown =
      proof.proof_colors_on ? color.display_transform_for(doc, monitor) : ShownBy((*display)->transform);
  if (lut && shown) {
    auto d = std::make_shared<DisplayConversion>();
    d->key = key;
    d->display = *display;
    if (hdr) d->preview32 = std::array{hdr->exposure, hdr->gamma};
    d->transform = *shown;
    // No cube: a linear composite shown through its encoding alone.
    if (*lut) {
      d->lut = (*lut)->to_rgba8();
      // convert_buffer indexes these entries with kLutSize, so a cube of another size must not be
      // stored here. Without them it falls back to the transform.
      if (proof.proof_colors_on && proof.kind.kind != color_cmds::ProofKind::Kind::Profile && (*lut)->size == kLutSize)
        d->simulation = (*lut)->entries;
      // The sRGB decoding of the monitor values (the linear segment extended below zero),
      // which is nearly linear in the document's values even where a channel leaves the
      // gamut; the shader encodes after interpolating. The fourth value is kept.
      d->lut_f16.reserve((*lut)->entries.size() * 4);
      for (const auto& e : (*lut)->entries)
        for (int ch = 0; ch < 4; ++ch) {
          float v = std::isfinite(e[std::size_t(ch)]) ? e[std::size_t(ch)] : 0.0f;
          // The sRGB decoding maps 0.5 to about 0.214 and -0.1 to about -0.0077. Capping the input
          // at 64 keeps the power near 19,000, well inside the half-float limit of 65,504 that the
          // next line enforces.
          if (ch < 3) v = v <= 0.04045f ? v / 12.92f : std::pow((std::min(v, 64.0f) + 0.055f) / 1.055f, 2.4f);
          d->lut_f16.push_back(codecs::f32_to_f16(std::clamp(v, -65504.0f, 65504.0f)));
        }
    }
    if (*lut && proof.gamut_warning_on) {
      d->warning.reserve((*lut)->entries.size());
      // The cube's fourth value marks nodes outside the gamut; it is reduced to a strict 0 or 1 so
      // that out_of_gamut can interpolate the flags as weights.
      for (const auto& e : (*lut)->entries) d->warning.push_back(e[3] > 0.5f ? 1.0f : 0.0f);
      d->warning_color = style.gamut_color;
      d->warning_opacity = std::clamp(style.gamut_opacity, 0.0f, 1.0f);
    }
    made = std::move(d);
  } else {
    app.ui.status = "Color management: " + (!lut ? lut.error() : shown.error()).message();
    app.ui.status_is_error = true;
  }
  cs.displays[key] = made;  // errors are cached too: reported once
  return made;
}

// Interpolates the flags of the eight cube nodes around the colour and reports a warning when more
// than half the weight is flagged. A colour three quarters of the way along one edge towards a
// flagged node sums to 0.75 and warns; the exact midpoint gives 0.5 and does not. Without a
// full-sized warning table the answer is false.
bool out_of_gamut(const DisplayConversion& c, const std::array<float, 3>& rgb) {
  const std::size_t n = kLutSize;
  if (c.warning.size() != n * n * n) return false;
  std::array<std::size_t, 3> i0{};
  std::array<float, 3> f{};
  for (std::size_t k = 0; k < 3; ++k) {
    const float v = std::isnan(rgb[k]) ? 0.0f : std::clamp(rgb[k], 0.0f, 1.0f) * float(n - 1);
    // The lower node stops at n - 2 so that its neighbour exists: an input of 1 gives v = n - 1,
    // node n - 2 and fraction 1, which puts the full weight on the last node.
    i0[k] = std::min<std::size_t>(std::size_t(v), n - 2);
    f[k] = v - float(i0[k]);
  }
  float sum = 0.0f;
  for (std::size_t corner = 0; corner < 8; ++corner) {
    float w = 1.0f;
    std::size_t at = 0, stride = 1;
    for (std::size_t k = 0; k < 3; ++k) {
      const bool up = (corner >> k) & 1;
      w *= up ? f[k] : 1.0f - f[k];
      at += (i0[k] + (up ? 1 : 0)) * stride;
      stride *= n;
    }
    sum += w * c.warning[at];
  }
  return sum > 0.5f;
}

// Rewrites the buffer in place, and the order matters: display encoding, 32-bit preview, gamut
// test, conversion, warning tint. The test needs colours the conversion has not yet overwritten,
// and the tint comes last so the warning colour is not itself converted.
void convert_buffer(const DisplayConversion& c, Buffer& buffer) {
  if (buffer.pixels.empty()) return;
  if (c.display)
    if (auto encoded = c.display->texture_buffer(buffer)) buffer = std::move(*encoded);
  // The 32-bit preview as the shader applies it: decoded, scaled by 2^exposure, raised to
  // 1 / gamma, limited to 1 and encoded again.
  if (c.preview32 && std::isfinite((*c.preview32)[0]) && std::isfinite((*c.preview32)[1]) && (*c.preview32)[1] > 0.0f) {
    const float gain = std::exp2(std::clamp((*c.preview32)[0], -20.0f, 20.0f));
    const float inv_gamma = 1.0f / std::max((*c.preview32)[1], 0.01f);
    for (Px& p : buffer.pixels)
      for (std::size_t k = 0; k < 3; ++k) {
        const float v = std::isnan(p[k]) ? 0.0f : std::max(p[k], 0.0f);
        // With exposure 1 and gamma 1, a value of 0.5 decodes to 0.214, doubles to 0.428 and
        // encodes back to about 0.69.
        const float lin = (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f)) * gain;
        const float y = std::min(std::pow(std::max(lin, 1e-12f), inv_gamma), 1.0f);
        p[k] = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f;
      }
  }
  // The warning is decided on the document's colours, before the conversion.
  std::vector<bool> warned;
  if (!c.warning.empty()) {
    warned.resize(buffer.pixels.size());
    for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
      const Px& p = buffer.pixels[i];
      // Fully transparent pixels are left out, so the tint does not touch them.
      warned[i] = p[3] > 0.0f && out_of_gamut(c, {p[0], p[1], p[2]});
    }
  }
  if (!c.simulation.empty()) {
    // Trilinear in the cube, as the GPU canvas's sampler reads it.
    constexpr std::size_t n = kLutSize;
    // Red varies fastest, then green, then blue, the same layout that out_of_gamut walks with its
    // stride.
    const auto cell = [&](std::size_t r, std::size_t g, std::size_t b) -> const std::array<float, 4>& {
      return c.simulation[(b * n + g) * n + r];
    };
    for (Px& p : buffer.pixels) {
      std::array<std::size_t, 3> i0{}, i1{};
      std::array<float, 3> f{};
      // All three positions are taken before any channel is written, because each output channel
      // depends on the whole input colour and the pixel is overwritten in place.
      for (std::size_t k = 0; k < 3; ++k) {
        const float v = std::isnan(p[k]) ? 0.0f : std::clamp(p[k], 0.0f, 1.0f) * float(n - 1);
        i0[k] = std::min(std::size_t(v), n - 2);
        i1[k] = i0[k] + 1;
        f[k] = v - float(i0[k]);
      }
      for (std::size_t k = 0; k < 3; ++k) {
        const auto at = [&](std::size_t r, std::size_t g, std::size_t b) { return cell(r, g, b)[k]; };
        const float c00 = at(i0[0], i0[1], i0[2]) * (1 - f[0]) + at(i1[0], i0[1], i0[2]) * f[0];
        const float c10 = at(i0[0], i1[1], i0[2]) * (1 - f[0]) + at(i1[0], i1[1], i0[2]) * f[0];
        const float c01 = at(i0[0], i0[1], i1[2]) * (1 - f[0]) + at(i1[0], i0[1], i1[2]) * f[0];
        const float c11 = at(i0[0], i1[1], i1[2]) * (1 - f[0]) + at(i1[0], i1[1], i1[2]) * f[0];
        const float c0 = c00 * (1 - f[1]) + c10 * f[1], c1 = c01 * (1 - f[1]) + c11 * f[1];
        p[k] = c0 * (1 - f[2]) + c1 * f[2];
      }
    }
  } else if (c.transform) {
    // The pixels are passed as one flat run of floats, four to a pixel.
    c.transform->apply(std::span<float>(buffer.pixels.data()->data(), buffer.pixels.size() * 4), 4);
  }
  if (warned.empty()) return;
  const float t = c.warning_opacity;
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
    if (!warned[i]) continue;
    Px& p = buffer.pixels[i];
    for (std::size_t k = 0; k < 3; ++k) {
      const float v = std::isnan(p[k]) ? 0.0f : std::clamp(p[k], 0.0f, 1.0f);
      // A plain mix by opacity: value 0.2 with warning colour 1 and opacity 0.5 becomes 0.6. Alpha
      // is unchanged.
      p[k] = v + (c.warning_color[k] - v) * t;
    }
  }
}

// Returns the mode for drawing the texture: 0 without a table, 1 with one, 2 when the table comes
// with a gamut warning. The state is kept per texture and display, and an unchanged signature
// returns the stored mode without another upload.
std::uint8_t sync_display_lut(BrevantoApp& app, const Document& doc, std::uint64_t texture_key,
                              std::optional<std::uint32_t> display) {
  if (!app.gpu_canvas) return 0;
  const std::shared_ptr<const DisplayConversion> c = canvas_display(app, doc);
  const std::uint64_t signature = c ? c->key : 0;
  const auto slot = std::pair{texture_key, display.value_or(0)};
  CanvasState& cs = app.canvas;
  if (auto it = cs.luts.find(slot); it != cs.luts.end() && it->second.first == signature) return it->second.second;
  std::uint8_t mode = 0;
  const std::uint8_t table = c && !c->warning.empty() ? 2 : 1;
  // The half-float table is preferred where the GPU canvas supports it; otherwise the 8-bit one is
  // sent.
  if (c && !c->lut.empty() && app.gpu_canvas->float_luts()) {
    app.gpu_canvas->set_display_lut_f16(texture_key, display.value_or(0), kLutSize, c->lut_f16);
    mode = table;
  } else if (c && !c->lut.empty()) {
    app.gpu_canvas->set_display_lut(texture_key, display.value_or(0), kLutSize, std::span<const std::uint8_t>(c->lut));
    mode = table;
  } else {
    app.gpu_canvas->set_display_lut(texture_key, display.value_or(0), kLutSize, std::nullopt);
  }
  ++cs.lut_builds;
  // Mode 0 is remembered too, so a document without a table does not repeat the call each time.
  cs.luts[slot] = {signature, mode};
  return mode;
}

}  // namespace brevanto::interface::canvas
