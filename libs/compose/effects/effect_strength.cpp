#include "compose/effects/effect_strength.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "compose/adjust/adjust_tone.hpp"
#include "compose/effects/effect_contour.hpp"
#include "compose/effects/fx_maps.hpp"
#include "compose/effects/inout_distance.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/psblend.hpp"
#include "compose/effects/sharp_edges.hpp"
#include "compose/effects/tent_blur.hpp"

namespace brevanto::effects {

namespace {

using psblend::clamp01;

// Degrees to radians, as a 32-bit float.
constexpr float kDegree = 0.017453292f;

// A map whose value count matches its size; anything else is treated as having no pixels.
bool well_formed(const Map& m) { return m.values.size() == m.width * m.height; }

// The shape itself, or a map with no pixels when the shape is malformed: the builders
// below only ever walk maps whose values match their size.
const Map& sane_shape(const Map& shape) {
  static const Map none;
  return well_formed(shape) ? shape : none;
}

// A copy of the map, written on the data-parallel driver.
Map map_copy(const Map& m) {
  Map out{FloatVector(m.values.size()), m.width, m.height};
  par_each(m.values.size(), m.width, [&](std::size_t i) { out.values[i] = m.values[i]; });
  return out;
}

// Whole-pixel offset of an effect lit from `angle` degrees and moved `distance` pixels
// away from the light; y grows downward.
std::pair<float, float> offset_of(float angle, float distance) {
  const float t = angle * kDegree;
  return {std::round(-std::cos(t) * distance), std::round(std::sin(t) * distance)};
}

// Blur only for a finite width (shadow and glow sizes may be infinite or NaN).
void tent_finite(Map& m, float width) {
  if (std::isfinite(width)) tent(m, width);
}

// Adds the position noise of each document pixel to every pixel with a positive value.
void apply_noise(Map& m, float amount, std::int32_t x0, std::int32_t y0) {
  if (!(amount > 0.0f) || !std::isfinite(amount) || m.width == 0 || m.height == 0) return;
  par_rows(m.width, m.height, [&](std::size_t row) {
    // Document coordinates wrap like the hash's own 32-bit arithmetic.
    const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(y0) +
                                             static_cast<std::uint32_t>(row));
    float* line = m.values.data() + row * m.width;
    for (std::size_t col = 0; col < m.width; ++col) {
      const float v = line[col];
      if (!(v > 0.0f)) continue;
      const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x0) +
                                               static_cast<std::uint32_t>(col));
      const float n = (dissolve_noise(x, y) - 0.5f) * 2.0f;
      line[col] = clamp01(v + amount * n);
    }
  });
}

// 1 - v for every value.
void invert_values(Map& m) {
  float* values = m.values.data();
  par_each(m.values.size(), m.width, [&](std::size_t i) { values[i] = 1.0f - values[i]; });
}

// The map with every value v turned into 1 - v.
Map inverted_map(const Map& m) {
  Map out{FloatVector(m.values.size()), m.width, m.height};
  par_each(m.values.size(), m.width,
           [&](std::size_t i) { out.values[i] = 1.0f - m.values[i]; });
  return out;
}

// Every value multiplied by the shape's coverage at the same pixel.
void multiply_by(Map& m, const Map& shape) {
  const std::size_t n = std::min(m.values.size(), shape.values.size());
  float* values = m.values.data();
  par_each(n, m.width, [&](std::size_t i) { values[i] *= shape.values[i]; });
}

// The shape grown by `amount` pixels in place (see dilate).
void dilate_in_place(Map& map, float amount) {
  if (!(amount > 0.0f) || !well_formed(map)) return;
  const std::vector<float> d = dist_outside_by(map, true);
  const std::size_t n = std::min(map.values.size(), d.size());
  float* values = map.values.data();
  par_each(n, map.width, [&](std::size_t i) {
    const float v = values[i];
    values[i] = d[i] < 0.0f ? std::min(v + amount, 1.0f)
                            : std::max(v, std::clamp(amount + 0.5f - d[i], 0.0f, 1.0f));
  });
}

// The bevel's profile table: the identity for a Linear curve, else the curve split at its
// corners; the identity again when the curve gives no table.
Lut bevel_profile(const Contour& contour) {
  Lut table;
  if (const Contour::Custom* c = contour.custom()) {
    // vector<bool> has no contiguous storage to view.
    const std::size_t n = c->corners.size();
    auto flags = std::make_unique<bool[]>(n);
    for (std::size_t i = 0; i < n; ++i) flags[i] = c->corners[i];
    table = adjust::contour_curve_lut(c->points, std::span<const bool>(flags.get(), n));
  }
  if (table.size() < 2) {
    table.resize(adjust::kToneTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<float>(i) / static_cast<float>(table.size() - 1);
  }
  return table;
}

// The height field before contour, texture and softening.
Map bevel_height(const Map& shape, BevelTechnique technique, std::uint8_t kind, float s,
                 float w) {
  if (technique == BevelTechnique::Smooth) {
    Map h = map_copy(shape);
    tent(h, w);
    return h;
  }
  const SharpEdges edges = sharp_edges(shape);
  const std::vector<float> din = bevel_dist_inside(shape, edges, s);
  const std::vector<float> dout = bevel_dist_outside(shape, edges, s);
  // Values past the shorter distance list (none for lists of the shape's size) stay 0.
  const std::size_t pixels = shape.width * shape.height;
  Map h = din.size() >= pixels && dout.size() >= pixels ? Map::unwritten(shape.width, shape.height)
                                                       : Map::zeros(shape.width, shape.height);
  const std::size_t n = std::min({h.values.size(), din.size(), dout.size()});
  const float half = s / 2.0f;
  par_each(n, shape.width, [&](std::size_t i) {
    float v;
    switch (kind) {
      case 0:
        v = std::clamp(din[i] / s, 0.0f, 1.0f);
        break;
      case 1:
        v = 1.0f - std::clamp(dout[i] / s, 0.0f, 1.0f);
        break;
      default:
        v = din[i] > 0.0f ? 0.5f + 0.5f * std::min(din[i] / half, 1.0f)
                          : 0.5f - 0.5f * std::clamp(dout[i] / half, 0.0f, 1.0f);
        break;
    }
    h.values[i] = v;
  });
  if (technique == BevelTechnique::ChiselSoft) tent(h, std::max(s / 4.0f, 1.0f));
  return h;
}

// Presses the texture's pattern into the height field.
void apply_texture(Map& h, const BevelTexture& texture, const pattern::PatternTile& tile, float g,
                   std::int32_t x0, std::int32_t y0, double origin_x, double origin_y) {
  const double ox = texture.link ? origin_x : 0.0;
  const double oy = texture.link ? origin_y : 0.0;
  const double inv = pattern::inverse_scale(texture.scale);
  const double base_x = ox + static_cast<double>(texture.phase.first);
  const double base_y = oy + static_cast<double>(texture.phase.second);
  par_rows(h.width, h.height, [&](std::size_t row) {
    const double v = inv * ((static_cast<double>(y0) + static_cast<double>(row) + 0.5) - base_y);
    float* line = h.values.data() + row * h.width;
    for (std::size_t col = 0; col < h.width; ++col) {
      const double u =
          inv * ((static_cast<double>(x0) + static_cast<double>(col) + 0.5) - base_x);
      const Px p = tile.sample(u, v);
      const float t = p[3] * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
      line[col] += texture.invert ? g * (1.0f - t) : g * t;
    }
  });
}

struct Light {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float flat = 0.0f;  // the lit value of a level surface
};

// One lighting pass over the height field: `outside` selects the mask rule of the outer
// side, `emboss` lets that side also light pixels next to a raised one.
BevelMaps light_pass(const Map& shape, const Map& h, float slope, const Light& light,
                     bool outside, bool emboss, const Contour& gloss) {
  const std::size_t w = h.width;
  const std::size_t ht = h.height;
  // The rows below write both maps' every value.
  BevelMaps out{Map::unwritten(w, ht), Map::unwritten(w, ht)};
  auto at = [&](std::size_t x, std::size_t y) { return h.values[y * w + x]; };
  // Heights outside the map count as 0.
  auto height = [&](std::ptrdiff_t x, std::ptrdiff_t y) -> float {
    if (x < 0 || y < 0 || x >= static_cast<std::ptrdiff_t>(w) ||
        y >= static_cast<std::ptrdiff_t>(ht))
      return 0.0f;
    return at(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
  };
  constexpr float kRaised = 1e-5f;
  const float up = std::max(1.0f - light.flat, 0.001f);
  const float down = std::max(light.flat, 0.001f);
  par_rows(w, ht, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const auto sx = static_cast<std::ptrdiff_t>(x);
      const auto sy = static_cast<std::ptrdiff_t>(y);
      const float gx = (height(sx + 1, sy) - height(sx - 1, sy)) * 0.5f * -slope;
      const float gy = (height(sx, sy + 1) - height(sx, sy - 1)) * 0.5f * -slope;
      const float lit = (light.z + gx * light.x + gy * light.y) /
                            std::sqrt(gx * gx + gy * gy + 1.0f) -
                        light.flat;
      const std::size_t i = y * w + x;
      const float s = shape.values[i];
      float m;
      if (!outside) {
        m = s;
      } else if (s >= kFullyCovered) {
        m = 0.0f;
      } else if (at(x, y) > kRaised) {
        m = 1.0f;
      } else if (emboss && ((x > 0 && at(x - 1, y) > kRaised) ||
                            (x + 1 < w && at(x + 1, y) > kRaised) ||
                            (y > 0 && at(x, y - 1) > kRaised) ||
                            (y + 1 < ht && at(x, y + 1) > kRaised))) {
        m = 1.0f;
      } else {
        m = 0.0f;
      }
      // A lit pixel has no shadow and an unlit one no highlight.
      if (lit > 0.0f) {
        out.highlight.values[i] = m * std::fmin(lit / up, 1.0f);
        out.shadow.values[i] = 0.0f;
      } else {
        // fmax: a NaN slope (NaN depth) lights nothing rather than poisoning the map.
        out.highlight.values[i] = 0.0f;
        out.shadow.values[i] = m * std::fmin(std::fmax(-lit / down, 0.0f), 1.0f);
      }
    }
  });
  out.highlight = apply_contour(std::move(out.highlight), gloss);
  out.shadow = apply_contour(std::move(out.shadow), gloss);
  return out;
}

}  // namespace

Map dilate(const Map& map, float amount) {
  // No growth for a non-positive amount, and none for a NaN one (which would otherwise turn
  // every value into NaN).
  Map out = map;
  dilate_in_place(out, amount);
  return out;
}

Map shadow_map(const Map& shape_in, const Shadow& shadow, bool inner, std::int32_t x0,
               std::int32_t y0, float global_angle) {
  const Map& shape = sane_shape(shape_in);
  const float angle = shadow.use_global_light ? global_angle : shadow.angle;
  const auto [dx, dy] = offset_of(angle, shadow.distance);
  Map a = inner ? inverted_map(shape).shifted(dx, dy, 1.0f) : shape.shifted(dx, dy, 0.0f);
  dilate_in_place(a, std::round(shadow.size * shadow.spread));
  tent_finite(a, shadow.size * (1.0f - shadow.spread));
  a = apply_contour(std::move(a), shadow.contour);
  apply_noise(a, shadow.noise, x0, y0);
  if (inner) multiply_by(a, shape);
  return a;
}

Map glow_map(const Map& shape_in, const Glow& glow, bool inner, std::int32_t x0,
             std::int32_t y0) {
  const Map& shape = sane_shape(shape_in);
  const float a = glow.size * glow.spread;
  const bool center = inner && glow.source == GlowSource::Center;
  Map g;
  if (glow.technique == GlowTechnique::Softer) {
    g = inner ? inverted_map(shape) : map_copy(shape);
    dilate_in_place(g, std::round(a));
    tent_finite(g, glow.size * (1.0f - glow.spread));
    if (center) invert_values(g);
  } else {
    const std::vector<float> d = inner ? dist_inside_by(shape, false) : dist_outside_by(shape, false);
    const float b = std::fmax(glow.size - a, 0.001f);
    g = d.size() >= shape.width * shape.height ? Map::unwritten(shape.width, shape.height)
                                               : Map::zeros(shape.width, shape.height);
    const std::size_t n = std::min(g.values.size(), d.size());
    par_each(n, shape.width, [&](std::size_t i) {
      // A NaN size or spread gives no glow rather than NaN strengths.
      g.values[i] = d[i] <= a ? 1.0f : clamp01(1.0f - (d[i] - a) / b);
    });
    if (center) invert_values(g);
  }
  g = apply_lut(std::move(g), ranged_lut(glow.contour, glow.range));
  apply_noise(g, glow.noise, x0, y0);
  if (inner) multiply_by(g, shape);
  return g;
}

Map satin_map(const Map& shape_in, const Satin& satin) {
  const Map& shape = sane_shape(shape_in);
  const auto [dx, dy] = offset_of(satin.angle, satin.distance);
  Map a = shape.shifted(dx, dy, 0.0f);
  Map b = shape.shifted(-dx, -dy, 0.0f);
  tent(a, satin.size);
  tent(b, satin.size);
  par_each(a.values.size(), a.width, [&](std::size_t i) {
    const float v = std::fabs(a.values[i] - b.values[i]);
    a.values[i] = satin.invert ? 1.0f - v : v;
  });
  a = apply_contour(std::move(a), satin.contour);
  multiply_by(a, shape);
  return a;
}

std::uint8_t bevel_kind(BevelStyle style) {
  switch (style) {
    case BevelStyle::OuterBevel:
      return 1;
    case BevelStyle::Emboss:
    case BevelStyle::PillowEmboss:
      return 2;
    case BevelStyle::InnerBevel:
    case BevelStyle::StrokeEmboss:
      break;
  }
  return 0;
}

BevelMaps bevel_maps(const Map& shape_in, const Bevel& bevel, std::int32_t x0, std::int32_t y0,
                     double origin_x, double origin_y, const PreparedPatterns& patterns,
                     float light_angle, float light_altitude) {
  const Map& shape = sane_shape(shape_in);
  const std::uint8_t kind = bevel_kind(bevel.style);
  const float s = std::fmax(bevel.size, 1.0f);  // a NaN size counts as 1
  const float w = kind == 2 ? std::ceil(s / 2.0f) : s;
  float k = bevel.depth * (bevel.technique == BevelTechnique::Smooth ? w : s);
  if (!bevel.up) k = -k;

  Map h = bevel_height(shape, bevel.technique, kind, s, w);

  if (bevel.contour) h = apply_lut(std::move(h), bevel_profile(bevel.contour->contour));

  if (bevel.texture) {
    const BevelTexture& tex = *bevel.texture;
    if (const auto tile = patterns.get(tex.id, tex.name)) {
      const float f = std::fabs(bevel.depth) > 1e-6f ? std::fmax(std::fabs(k / bevel.depth), 0.001f)
                                                      : std::fmax(w, 1.0f);
      apply_texture(h, tex, *tile, tex.depth / f, x0, y0, origin_x, origin_y);
    }
  }

  if (bevel.soften >= 1.0f) tent(h, bevel.soften);

  const float theta = (bevel.use_global_light ? light_angle : bevel.angle) * kDegree;
  const float phi = (bevel.use_global_light ? light_altitude : bevel.altitude) * kDegree;
  const Light light{std::cos(theta) * std::cos(phi), -std::sin(theta) * std::cos(phi),
                    std::sin(phi), std::sin(phi)};

  switch (kind) {
    case 0:
      return light_pass(shape, h, k, light, false, false, bevel.gloss_contour);
    case 1:
      return light_pass(shape, h, k, light, true, false, bevel.gloss_contour);
    default:
      break;
  }
  const BevelMaps in = light_pass(shape, h, k, light, false, true, bevel.gloss_contour);
  const float k_out = bevel.style == BevelStyle::PillowEmboss ? -k : k;
  const BevelMaps out = light_pass(shape, h, k_out, light, true, true, bevel.gloss_contour);
  BevelMaps res{Map::unwritten(shape.width, shape.height),
                Map::unwritten(shape.width, shape.height)};
  par_each(res.highlight.values.size(), shape.width, [&](std::size_t i) {
    const float c = shape.values[i];
    const bool covered = c > kCovered;
    const float rest = 1.0f - std::min(c, 1.0f);
    res.highlight.values[i] = (covered ? in.highlight.values[i] : 0.0f) + rest * out.highlight.values[i];
    res.shadow.values[i] = (covered ? in.shadow.values[i] : 0.0f) + rest * out.shadow.values[i];
  });
  return res;
}

}  // namespace brevanto::effects
