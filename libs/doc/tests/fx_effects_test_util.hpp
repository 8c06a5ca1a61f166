// Sample effect settings and JSON helpers shared by the tests of the effect records.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/sink.hpp"
#include "base/testing/top_keys.hpp"
#include "doc/effects/effect.hpp"
#include "doc/tests/fx_test_util.hpp"

namespace brevanto::effects::testing {

inline Color rgb(float r, float g, float b, float a = 1.0f) {
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

inline FxCommon common(bool enabled = true, BlendMode blend = BlendMode::Multiply,
                       float opacity = 0.75f) {
  return FxCommon{enabled, blend, opacity};
}

inline Contour ring() {
  return Contour(Contour::Custom{"Ring", {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}, {false, true}});
}

inline Gradient two_stop_gradient() {
  Gradient g;
  g.stops = {{0.0f, rgb(1.0f, 0.0f, 0.0f)}, {1.0f, rgb(0.0f, 0.0f, 1.0f, 0.5f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.style = GradientStyle::Radial;
  g.angle = 45.0f;
  g.scale = 1.5f;
  g.reverse = true;
  g.align = false;
  g.offset = {0.25f, -0.5f};
  return g;
}

inline Shadow sample_shadow() {
  return Shadow{common(), rgb(0.1f, 0.2f, 0.3f), 120.0f, true, 5.0f, 0.25f, 9.0f, ring(),
                true, 0.1f, true};
}

[[gnu::noinline]] inline Glow sample_glow(FxPaint paint = FxPaint(two_stop_gradient())) {
  return Glow{common(true, BlendMode::Screen, 0.5f), std::move(paint), GlowTechnique::Precise,
              0.3f, 12.0f, ring(), true, 0.6f, 0.05f, 0.2f, GlowSource::Center};
}

// Kept out of line: inlined into the tests, the paint variant's move draws false
// "may be used uninitialized" warnings from the sanitizer build.
[[gnu::noinline]] inline StrokeFx sample_stroke(FxPaint paint = FxPaint(rgb(1.0f, 0.5f, 0.0f))) {
  return StrokeFx{common(true, BlendMode::Normal, 1.0f), 3.0f, StrokePosition::Center,
                  std::move(paint)};
}

inline Satin sample_satin() {
  return Satin{common(false, BlendMode::Multiply, 0.5f), rgb(0.0f, 0.0f, 0.0f), 19.0f, 11.0f,
               14.0f, Contour(Contour::Linear{}), true, true};
}

inline BevelTexture sample_texture() {
  return BevelTexture{"Dots", "pat-1", 2.0f, -1.0f, true, false, {3.0f, -4.0f}};
}

inline Bevel sample_bevel() {
  Bevel b;
  b.enabled = true;
  b.style = BevelStyle::PillowEmboss;
  b.technique = BevelTechnique::ChiselSoft;
  b.depth = 1.5f;
  b.up = false;
  b.size = 7.0f;
  b.soften = 2.0f;
  b.angle = 120.0f;
  b.altitude = 30.0f;
  b.use_global_light = true;
  b.gloss_contour = ring();
  b.highlight = common(true, BlendMode::Screen, 0.75f);
  b.highlight_color = rgb(1.0f, 1.0f, 1.0f);
  b.shadow = common(false, BlendMode::Multiply, 0.5f);
  b.shadow_color = rgb(0.0f, 0.0f, 0.2f);
  b.contour = BevelContour{ring(), 0.5f, true};
  b.texture = sample_texture();
  return b;
}

inline PatternOverlay sample_pattern_overlay() {
  return PatternOverlay{common(), "Dots", "pat-1", 0.5f, 30.0f, false, {1.0f, 2.0f}};
}

// One effect of each kind with non-default settings, in stored order.
inline std::vector<Effect> rich_effects() {
  return {DropShadow(sample_shadow()),
          InnerShadow(sample_shadow()),
          OuterGlow(sample_glow()),
          InnerGlow(sample_glow(FxPaint(FxPaint::Pattern{"Dots", "", 0.5f}))),
          Stroke(sample_stroke()),
          ColorOverlay{common(), rgb(0.9f, 0.1f, 0.1f)},
          GradientOverlay{common(), two_stop_gradient(), true},
          sample_pattern_overlay(),
          sample_satin(),
          BevelEmboss(sample_bevel())};
}

using brevanto::testing::TopKeys;

// The record's keys as the manifest writer writes them (declared order) and as a printed
// value tree lists them.
template <class T>
std::vector<std::string> manifest_keys(const T& x) {
  TopKeys k;
  record::write(k, x);
  return k.keys;
}
template <class T>
std::vector<std::string> value_keys(const T& x) {
  TopKeys k;
  write_value(k, record::to_value(x));
  return k.keys;
}

// The record's value tree with one member replaced (or added).
template <class T>
json::Value with(const T& x, std::string_view key, json::Value v) {
  json::Value tree = record::to_value(x);
  (*tree.if_object())[std::string(key)] = std::move(v);
  return tree;
}

// The record's value tree without the given members.
template <class T>
json::Value without(const T& x, std::initializer_list<std::string_view> keys) {
  json::Value tree = record::to_value(x);
  for (std::string_view k : keys) tree.if_object()->erase(std::string(k));
  return tree;
}

// The record's array form: its values in declared order, cut to `n` or padded with `pad`.
template <class T>
json::Value as_array(const T& x, std::size_t n, json::Value pad = json::Value()) {
  const json::Value tree = record::to_value(x);
  json::Array a;
  for (const std::string& k : manifest_keys(x)) a.push_back(tree.if_object()->at(k));
  a.resize(n, pad);
  return json::Value(std::move(a));
}

// "ok: <debug text>" or the error message, reading a value tree as from `from`.
template <class T>
std::string outcome_of(const json::Value& v, const record::ReadOptions& from = kValue) {
  auto r = T::deserialize(v, from);
  return r ? "ok: " + to_string(*r) : r.error().message();
}

inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(json::Value());
}

}  // namespace brevanto::effects::testing
