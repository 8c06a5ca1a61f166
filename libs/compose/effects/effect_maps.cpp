// The effect maps of a layer for a render: the effect area, its trimming to the prepared
// region, the cache key, and the two caches (the render context's and the process-wide
// one); with the effect shape, the vector outline effects follow, and the walk that finds
// the layers whose maps a render prepares.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "base/spares.hpp"
#include "base/siphash.hpp"
#include "compose/masks/advanced.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/fingerprint.hpp"
#include "compose/effects/fx_cache.hpp"
#include "compose/effects/fx_maps.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {

namespace {

using MapsPtr = std::shared_ptr<const effects::FxMaps>;

// Pixels of the effect shape a task handles at least, and reads from a cache at a time.
constexpr std::size_t kShapeGrainPixels = 65536;

Rect nonempty_or_zero(const Rect& r) { return r.is_empty() ? Rect{} : r; }

bool inside(const Rect& t, const Rect& r) {
  return t.x0 >= r.x0 && t.y0 >= r.y0 && t.x1 <= r.x1 && t.y1 <= r.y1;
}

// The area the layer's maps cover: its bounds within the canvas grown by the margin,
// possibly trimmed to the region the render prepares.
struct Area {
  Rect rect;
  bool trimmed = false;
};

Area effect_area(const Layer& layer, const Rect& tile, const Ctx& ctx, std::int32_t margin,
                 const Rect& bounds) {
  const Rect& canvas = ctx.canvas;
  const std::int64_t u = margin;
  Area a;
  a.rect = nonempty_or_zero(Rect{clamp_i32(std::int64_t{std::max(bounds.x0, canvas.x0)} - u),
                                 clamp_i32(std::int64_t{std::max(bounds.y0, canvas.y0)} - u),
                                 clamp_i32(std::int64_t{std::min(bounds.x1, canvas.x1)} + u),
                                 clamp_i32(std::int64_t{std::min(bounds.y1, canvas.y1)} + u)});

  std::optional<Rect> region;
  {
    std::lock_guard guard(ctx.fx_region_lock);
    region = ctx.fx_region;
  }
  if (!region) return a;
  const bool trim = (tile.is_empty() || inside(tile, *region)) &&
                    !layer.advanced.transparencyShapes &&
                    (layer.advanced.knockout != advanced::Knockout::none ||
                     has_enabled_effect(layer)) &&
                    effects::maps_are_local(layer.effects->items);
  if (!trim) return a;
  const std::int64_t g = 2 * u;
  const Rect grown{clamp_i32(region->x0 - g), clamp_i32(region->y0 - g), clamp_i32(region->x1 + g),
                   clamp_i32(region->y1 + g)};
  const Rect cut = nonempty_or_zero(Rect::intersect(a.rect, grown));
  a.trimmed = cut != a.rect;
  a.rect = cut;
  return a;
}

// Where the bevel texture is placed from: the effects' reference point, else a shape
// layer's path corner (whole pixels), else the layer bounds' corner.
std::array<double, 2> maps_origin(const Layer& layer, const Rect& bounds) {
  if (layer.effects->reference) return {layer.effects->reference->first, layer.effects->reference->second};
  if (const auto* shape = layer.content.get_if<LayerContent::Shape>()) {
    if (const auto box = shape->path.control_bounds()) {
      const double x0 = std::floor(box->x0), y0 = std::floor(box->y0);
      if (x0 < std::floor(box->x1) && y0 < std::floor(box->y1)) return {x0, y0};
    }
  }
  return {static_cast<double>(bounds.x0), static_cast<double>(bounds.y0)};
}

MapsPtr compute(const Layer& layer, const Rect& area, const std::array<double, 2>& origin,
                const Ctx& ctx) {
  FloatVector shape;
  if (!area.is_empty()) shape = effect_shape_map(layer, area, ctx);
  const PreparedPatterns& patterns = ctx.patterns_or_none();
  return std::make_shared<const effects::FxMaps>(
      effects::build_maps(layer, std::move(shape), area, origin[0], origin[1], patterns,
                          ctx.light_angle, ctx.light_altitude));
}

std::uint64_t maps_key(const Layer& layer, const Rect& area, const Ctx& ctx) {
  siphash::Hasher13 h(0, 0);
  layer_identity::layer_identity(layer, h);
  for (const std::int32_t v : {area.x0, area.y0, area.x1, area.y1})
    h.write_u32(std::bit_cast<std::uint32_t>(v));
  h.write_f32_bits(ctx.light_angle);
  h.write_f32_bits(ctx.light_altitude);
  // The identity leaves out the layer's advanced options, but transparency shapes decides
  // what the effect shape is (the alpha or the masks alone); without it a layer covering
  // the whole canvas would get the other setting's maps back after a toggle.
  h.write_u8(layer.advanced.transparencyShapes ? 1 : 0);
  return h.finish();
}

void effect_layers_at(LayerSpan layers, const Rect& region, std::uint32_t depth,
                      std::vector<std::shared_ptr<const Layer>>& out) {
  bool base_visible = true;
  for (const Layer& l : layers) {
    if (!l.clipped) base_visible = l.visible;
    if (!(l.visible && base_visible)) continue;
    base_visible = true;
    if (has_enabled_effect(l) && !empty_in(l, region)) out.push_back(advanced::effects_source(l));
    if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value); g && depth < 64)
      effect_layers_at(g->children, region, depth + 1, out);
  }
}

}  // namespace

std::shared_ptr<const effects::FxMaps> effect_maps(const Layer& layer, const Rect& tile,
                                                   const Ctx& ctx) {
  const std::int32_t u = effects::margin(*layer.effects);
  const Rect bounds = layer_bounds(layer, ctx.canvas);
  const Area area = effect_area(layer, tile, ctx, u, bounds);
  const std::array<double, 2> origin = maps_origin(layer, bounds);

  if (fx_nocache()) return compute(layer, area.rect, origin, ctx);

  const std::uint64_t key = maps_key(layer, area.rect, ctx);
  {
    std::lock_guard guard(ctx.fx_maps_lock);
    if (const auto it = ctx.fx_maps.find(key); it != ctx.fx_maps.end() && it->second.maps)
      return it->second.maps;
  }
  // The maps take at least their shape, a float for every pixel of the area.
  const std::uint64_t shape_bytes = sat_mul_u64(
      sat_mul_u64(static_cast<std::uint64_t>(area.rect.width()), static_cast<std::uint64_t>(area.rect.height())),
      sizeof(float));
  MapsPtr maps = effect_cache::lookup(
      key, layer, [&] { return compute(layer, area.rect, origin, ctx); }, shape_bytes);
  std::lock_guard guard(ctx.fx_maps_lock);
  auto [it, inserted] = ctx.fx_maps.try_emplace(key, FxEntry{maps, area.trimmed});
  if (!inserted && !it->second.maps) it->second = FxEntry{maps, area.trimmed};
  return it->second.maps;
}

FloatVector effect_shape_map(const Layer& layer, const Rect& area, const Ctx& ctx) {
  const std::size_t n =
      static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height());
  const std::size_t w = static_cast<std::size_t>(area.width());
  const std::size_t h = static_cast<std::size_t>(area.height());
  // Every branch below writes each of the n values, row by row on the pool, so the list is
  // allocated without a zero fill and its pages are first touched by the tasks.
  FloatVector s(n);
  if (n == 0) return s;
  // Rows are independent below, so every step runs over bands of rows on the pool, and
  // the intermediate maps are allocated without a zero fill: each band writes its rows.
  const std::size_t grain = std::max<std::size_t>(1, kShapeGrainPixels / w);
  auto fill = [&](float value) {
    parallel::for_ranges(h, grain, [&](std::size_t first, std::size_t last) {
      std::fill(s.begin() + static_cast<std::ptrdiff_t>(first * w),
                s.begin() + static_cast<std::ptrdiff_t>(last * w), value);
    });
  };
  auto copy = [&](std::span<const float> from) {
    parallel::for_ranges(h, grain, [&](std::size_t first, std::size_t last) {
      std::copy(from.begin() + static_cast<std::ptrdiff_t>(first * w),
                from.begin() + static_cast<std::ptrdiff_t>(last * w),
                s.begin() + static_cast<std::ptrdiff_t>(first * w));
    });
  };
  if (!layer.advanced.transparencyShapes) {
    if (auto m = mask_vals(layer, area, ctx); m && m->size() == n)
      copy(*m);
    else
      fill(1.0f);
    return s;
  }
  if (const vector::Path* path = effect_outline(layer)) {
    const auto& shape = layer.content.get<LayerContent::Shape>();
    // The shape's cached pixels' alpha (0 without a cache), read a few rows at a time.
    FloatVector p(n);
    parallel::for_ranges(h, grain, [&](std::size_t first, std::size_t last) {
      if (!shape.cache) {
        std::fill(p.begin() + static_cast<std::ptrdiff_t>(first * w),
                  p.begin() + static_cast<std::ptrdiff_t>(last * w), 0.0f);
        return;
      }
      const std::size_t step = std::max<std::size_t>(1, kShapeGrainPixels / w);
      std::vector<Px> px;
      for (std::size_t y = first; y < last; y += step) {
        const std::size_t y1 = std::min(y + step, last);
        px.resize((y1 - y) * w);
        shape.cache->read_rgba_into(Rect{area.x0, area.y0 + static_cast<std::int32_t>(y), area.x1,
                                         area.y0 + static_cast<std::int32_t>(y1)},
                                    px);
        for (std::size_t i = 0; i < px.size(); ++i) p[y * w + i] = px[i][3];
      }
    });
    FloatVector v(n);
    fill_rasterizer(*path, 0.01).render(area, v);
    const auto m = mask_vals(layer, area, ctx);
    const bool masked = m && m->size() == n;
    parallel::for_ranges(h, grain, [&](std::size_t first, std::size_t last) {
      for (std::size_t y = first; y < last; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t i = y * w + x;
          float value = 1.0f;
          if (!(v[i] >= 0.999f)) {
            float p3 = 0.0f;
            for (std::size_t yy = y == 0 ? 0 : y - 1; yy <= std::min(y + 1, h - 1); ++yy)
              for (std::size_t xx = x == 0 ? 0 : x - 1; xx <= std::min(x + 1, w - 1); ++xx)
                p3 = std::max(p3, p[yy * w + xx]);
            p3 = std::min(p3, 1.0f);
            value = std::clamp(v[i] * (1.0f - p3) + p[i], 0.0f, 1.0f);
          }
          s[i] = masked ? value * (*m)[i] : value;
        }
      }
    });
    return s;
  }
  // The content's alpha, rendered a few rows at a time on the pool: a pixel's content
  // depends on that pixel alone (the tiles of a render draw it so, tile by tile), while the
  // content of the whole area at once would be rendered on one thread into a buffer four
  // times the map's size. Content that cannot be rendered leaves the whole map uncovered.
  std::atomic<bool> rendered{true};
  parallel::Spares<Buffer> parts;
  parallel::for_ranges(h, grain, [&](std::size_t first, std::size_t last) {
    const auto part = parts.take();
    for (std::size_t y = first; y < last && rendered.load(std::memory_order_relaxed); y += grain) {
      const std::size_t y1 = std::min(y + grain, last);
      const Rect rows{area.x0, area.y0 + static_cast<std::int32_t>(y), area.x1,
                      area.y0 + static_cast<std::int32_t>(y1)};
      if (!render_content_into(layer, rows, ctx, *part) || part->pixels.size() != (y1 - y) * w) {
        rendered.store(false, std::memory_order_relaxed);
        return;
      }
      for (std::size_t i = 0; i < part->pixels.size(); ++i) s[y * w + i] = part->pixels[i][3];
    }
  });
  if (!rendered.load()) fill(0.0f);
  return s;
}

std::vector<float> effect_shape(const Layer& layer, const Rect& area, const Ctx& ctx) {
  const FloatVector s = effect_shape_map(layer, area, ctx);
  return std::vector<float>(s.begin(), s.end());
}

const vector::Path* effect_outline(const Layer& layer) {
  const auto* shape = layer.content.get_if<LayerContent::Shape>();
  if (shape == nullptr) return nullptr;
  if (shape->stroke && !(shape->stroke->width <= 0.0f) &&
      shape->stroke->align != vector::StrokeAlign::Inside)
    return nullptr;
  if (!shape->fill) return nullptr;
  const bool has_knot = std::any_of(shape->path.subpaths.begin(), shape->path.subpaths.end(),
                                    [](const vector::Subpath& s) { return !s.knots.empty(); });
  if (!has_knot || shape->path.inverted) return nullptr;
  return &shape->path;
}

void effect_layers(LayerSpan layers, const Rect& region, std::uint32_t depth,
                   std::vector<std::shared_ptr<const Layer>>& out) {
  effect_layers_at(layers, region, depth, out);
}

}  // namespace brevanto
