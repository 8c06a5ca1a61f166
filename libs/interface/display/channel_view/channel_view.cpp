#include "interface/display/channel_view/channel_view.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "base/parallel.hpp"
#include "color/color.hpp"
#include "color/pixel.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/effects/effect_queries.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/damage.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::channel_view {

namespace {

using Pixel = std::array<float, 4>;  // premultiplied RGBA

std::uint32_t out_size(std::int64_t extent, std::uint32_t step) {
  return static_cast<std::uint32_t>((extent + step - 1) / step);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::min(255.0f, clamp01(v) * 255.0f + 0.5f));
}

// The mode the colour channels are shown in: Bitmap and Duotone as Grayscale, Indexed and
// Multichannel as RGB.
PixelFormat display_format(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
      return {ColorMode::Grayscale, SampleType::F32, false};
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
      return {ColorMode::Rgb, SampleType::F32, false};
    default:
      return {m, SampleType::F32, false};
  }
}

bool colour_visible(const ChannelView& v, std::size_t i) {
  return i >= v.color_visible.size() || v.color_visible[i];
}
bool alpha_shown(const ChannelView& v, std::size_t i) {
  return i < v.alpha_visible.size() && v.alpha_visible[i];
}

// The requested layer mask, when that layer exists and has one.
const Surface* requested_mask(const Document& doc, const ChannelView& view) {
  if (!view.shown_mask) return nullptr;
  const Layer* l = doc.layer(*view.shown_mask);
  return l != nullptr && l->mask ? &l->mask->surface : nullptr;
}

// The display colour, opacity and value mapping of an alpha channel (the quick mask too).
struct Overlay {
  std::array<float, 3> rgb;
  float opacity;
  bool invert;  // the value shown is 1 - v
};
Overlay overlay_of(const AlphaChannel& c) {
  if (c.spot) return {c.spot->first.to_rgb(), c.spot->second * 0.5f + 0.5f, false};
  return {c.color.to_rgb(), c.opacity, c.indicates == ColorIndicates::MaskedAreas};
}

// The image is made a row at a time on the pool, in tasks of about this many pixels: each
// output pixel depends on its own samples alone, so any split gives the same bytes, and a
// row's floats never leave its task (an image is millions of pixels, redrawn on the
// window's thread after each edit).
constexpr std::size_t kPixelRun = 16384;
// Colour channels are taken from the composite rendered in bands of about this many
// pixels: each band's buffer is small enough for the allocator to hand the same memory
// back for the next band instead of fresh pages.
constexpr std::int64_t kBandPixels = 1'900'000;

std::size_t rows_per_task(std::size_t w) { return std::max<std::size_t>(1, kPixelRun / std::max<std::size_t>(w, 1)); }

// The first channel of row y of `s` at x0, x0 + step, ... (w values) into `out`, read
// through `scratch`.
void sample_row(const Surface& s, std::int32_t x0, std::int32_t y, std::uint32_t step, std::size_t w,
                std::vector<float>& scratch, float* out) {
  const std::int32_t x1 = x0 + static_cast<std::int32_t>((w - 1) * step) + 1;
  s.read_region_into(Rect{x0, y, x1, y + 1}, scratch);
  const std::size_t channels = s.format.channels();
  for (std::size_t i = 0; i < w; ++i) out[i] = scratch[i * step * channels];
}

void blend_row(Pixel* px, const float* values, std::size_t w, const std::array<float, 3>& rgb, float opacity,
               bool invert) {
  for (std::size_t i = 0; i < w; ++i) {
    const float v = invert ? 1.0f - values[i] : values[i];
    const float k = clamp01(opacity * v);
    Pixel& p = px[i];
    p = {rgb[0] * k + p[0] * (1.0f - k), rgb[1] * k + p[1] * (1.0f - k),
         rgb[2] * k + p[2] * (1.0f - k), k + p[3] * (1.0f - k)};
  }
}

void bytes_row(const Pixel* px, std::size_t w, std::uint8_t* out) {
  for (std::size_t i = 0; i < w; ++i)
    for (std::size_t c = 0; c < 4; ++c) out[i * 4 + c] = to_byte(px[i][c]);
}

// A mask's overlay pixels: alpha (1 - v) * 0.5 with v clamped to 0..1, premultiplied.
void mask_row(const float* values, std::size_t w, const std::array<float, 3>& rgb, std::uint8_t* out) {
  for (std::size_t i = 0; i < w; ++i) {
    const float a = (1.0f - clamp01(values[i])) * 0.5f;
    out[i * 4 + 0] = to_byte(rgb[0] * a);
    out[i * 4 + 1] = to_byte(rgb[1] * a);
    out[i * 4 + 2] = to_byte(rgb[2] * a);
    out[i * 4 + 3] = to_byte(a);
  }
}

// One overlay drawn over the image: a surface's values, clamped first when `clamp`, mapped
// to v or 1 - v, in a colour at an opacity.
struct Layered {
  const Surface* surface;
  std::array<float, 3> rgb;
  float opacity;
  bool invert;
  bool clamp;
};

// What lies under the overlays.
enum class Base : std::uint8_t {
  Clear,       // transparent black: only overlays on the composite
  Gray,        // a surface's raw value as opaque grey
  GrayClamped, // the same, clamped to 0..1 (the layer mask alone)
  MaskPx,      // a layer mask's red overlay alone
  Colour,      // some of the composite's colour channels
};

struct Plan {
  Base base = Base::Clear;
  const Surface* base_surface = nullptr;
  std::vector<Layered> overlays;
  // Colour base.
  std::size_t channels = 0, visible = 0, only = 0;
  PixelFormat format{};
  bool lab = false, cmyk = false, in_colour = false;
  std::vector<bool> shown;
  bool active_mask = false;  // the base is the active layer's mask
};

// The colour base of w output pixels from composite pixels `c`, step apart.
void colour_row(const Plan& plan, const Px* c, std::uint32_t step, std::size_t w, Pixel* out) {
  float samples[5];
  for (std::size_t i = 0; i < w; ++i) {
    const Px& q = c[i * step];
    const float a = clamp01(q[3]);
    const std::array<float, 4> over_white{q[0] * a + 1.0f - a, q[1] * a + 1.0f - a,
                                           q[2] * a + 1.0f - a, 1.0f};
    from_rgba_into(plan.format, over_white, std::span(samples));
    Pixel& p = out[i];
    if (plan.visible > 1 || plan.in_colour) {
      for (std::size_t k = 0; k < plan.channels; ++k) {
        if (plan.shown[k]) continue;
        samples[k] = plan.lab && (k > 0 || plan.in_colour) ? 0.5f : 0.0f;
      }
      const std::array<float, 4> rgb = to_rgba(plan.format, std::span<const float>(samples, plan.channels));
      p = {rgb[0], rgb[1], rgb[2], 1.0f};
    } else {
      const float g = plan.cmyk ? 1.0f - samples[plan.only] : samples[plan.only];
      p = {g, g, g, 1.0f};
    }
  }
}

// The scratch of one task's rows.
struct RowScratch {
  std::vector<float> scratch, values;
  std::vector<Pixel> px;
  explicit RowScratch(std::size_t w) : values(w), px(w) {}
};

// Output row j of the image of `r` into `row`; `composite`, for a colour base, holds the
// composite pixel of the row's first sample, the others `step` pixels apart.
void plan_row(const Plan& plan, const Rect& r, std::uint32_t step, std::size_t w, std::size_t j, const Px* composite,
              RowScratch& t, std::uint8_t* row) {
  const std::int32_t y = r.y0 + static_cast<std::int32_t>(j * step);
  std::vector<Pixel>& px = t.px;
  std::vector<float>& values = t.values;
  switch (plan.base) {
    case Base::MaskPx:
      sample_row(*plan.base_surface, r.x0, y, step, w, t.scratch, values.data());
      mask_row(values.data(), w, {1.0f, 0.0f, 0.0f}, row);
      return;
    case Base::Clear:
      std::fill(px.begin(), px.end(), Pixel{0, 0, 0, 0});
      break;
    case Base::Gray:
    case Base::GrayClamped:
      sample_row(*plan.base_surface, r.x0, y, step, w, t.scratch, values.data());
      for (std::size_t i = 0; i < w; ++i) {
        const float g = plan.base == Base::GrayClamped ? clamp01(values[i]) : values[i];
        px[i] = {g, g, g, 1.0f};
      }
      break;
    case Base::Colour:
      colour_row(plan, composite, step, w, px.data());
      break;
  }
  for (const Layered& o : plan.overlays) {
    sample_row(*o.surface, r.x0, y, step, w, t.scratch, values.data());
    if (o.clamp)
      for (std::size_t i = 0; i < w; ++i) values[i] = clamp01(values[i]);
    blend_row(px.data(), values.data(), w, o.rgb, o.opacity, o.invert);
  }
  bytes_row(px.data(), w, row);
}

// Output rows [j0, j1) of the image of `r` into out (row j at out + j * stride bytes);
// `band`, for a colour base, holds the composite of every source row of those rows.
void plan_rows(const Plan& plan, const Rect& r, std::uint32_t step, std::size_t w, std::size_t j0, std::size_t j1,
               const Buffer* band, std::uint8_t* out, std::size_t stride) {
  parallel::for_ranges(j1 - j0, rows_per_task(w), [&](std::size_t b, std::size_t e) {
    RowScratch t(w);
    for (std::size_t j = j0 + b; j < j0 + e; ++j) {
      const std::int32_t y = r.y0 + static_cast<std::int32_t>(j * step);
      plan_row(plan, r, step, w, j, band != nullptr ? &band->at(r.x0, y) : nullptr, t, out + j * stride);
    }
  });
}

json::Value view_json(const ChannelView& v) {
  static constexpr std::string_view kKinds[] = {"composite", "color", "alpha", "layerMask",
                                                "vectorMask"};
  json::Object target{{"kind", kKinds[static_cast<std::size_t>(v.target)]}};
  if (v.target == ChannelView::Target::Color || v.target == ChannelView::Target::Alpha)
    target.emplace("index", v.index);
  json::Array hidden, shown;
  for (bool b : v.color_visible) hidden.emplace_back(!b);
  for (bool b : v.alpha_visible) shown.emplace_back(b);
  json::Value mask;
  if (v.shown_mask)
    mask = json::Object{{"layer", v.shown_mask->value},
                        {"mode", v.mask_overlay ? "overlay" : "gray"}};
  return json::Object{{"target", std::move(target)},
                      {"colorHidden", std::move(hidden)},
                      {"alphaVisible", std::move(shown)},
                      {"quickMaskHidden", v.quick_mask_hidden},
                      {"layerMask", std::move(mask)}};
}

// The rectangle of the document that changed between `revision` and the state's present,
// when it is known: exactly one change since, with its damage recorded.
std::optional<Rect> damage_since(const DocState& state, std::uint64_t revision) {
  if (state.revision != revision + 1 || state.damage.whole) return std::nullopt;
  return state.damage.region;
}

}  // namespace

bool is_plain(const Document& doc, const ChannelView& view) {
  for (std::size_t i = 0; i < channels(doc.mode); ++i)
    if (!colour_visible(view, i)) return false;
  for (std::size_t i = 0; i < doc.channels.size(); ++i)
    if (alpha_shown(view, i)) return false;
  if (doc.quick_mask && !view.quick_mask_hidden) return false;
  return requested_mask(doc, view) == nullptr;
}

std::uint64_t key_hash(const ChannelView& view, bool in_colour) {
  std::uint64_t h = in_colour ? 2 : 1;
  for (unsigned char c : json::write_compact(view_json(view))) h = h * 1099511628211ull + c;
  return h;
}

std::uint32_t step_for(std::uint32_t max_texture_side, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t limit = std::clamp<std::uint32_t>(max_texture_side, 256, 4096);
  const std::uint64_t side = std::max(width, height);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (side + limit - 1) / limit));
}

std::vector<float> sample(const Surface& s, const Rect& r, std::uint32_t step) {
  const std::uint32_t w = out_size(r.width(), step), h = out_size(r.height(), step);
  std::vector<float> out(std::size_t{w} * h);
  parallel::for_ranges(h, rows_per_task(w), [&](std::size_t b, std::size_t e) {
    std::vector<float> scratch;
    for (std::size_t j = b; j < e; ++j)
      sample_row(s, r.x0, r.y0 + static_cast<std::int32_t>(j * step), step, w, scratch, out.data() + j * w);
  });
  return out;
}

std::vector<std::uint8_t> mask_px(const Surface& mask, const Rect& r, std::uint32_t step,
                                  std::array<float, 3> rgb) {
  const std::uint32_t w = out_size(r.width(), step), h = out_size(r.height(), step);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  parallel::for_ranges(h, rows_per_task(w), [&](std::size_t b, std::size_t e) {
    std::vector<float> scratch, values(w);
    for (std::size_t j = b; j < e; ++j) {
      sample_row(mask, r.x0, r.y0 + static_cast<std::int32_t>(j * step), step, w, scratch, values.data());
      mask_row(values.data(), w, rgb, out.data() + j * w * 4);
    }
  });
  return out;
}

namespace {

// What the image of the view is made of, or nothing when there is nothing to show (the
// plain composite, or only the active layer's mask and there is none).
std::optional<Plan> make_plan(const Document& doc, const ChannelView& view, bool in_colour,
                              std::optional<LayerId> active) {
  if (is_plain(doc, view)) return std::nullopt;
  Plan plan;
  const Surface* layer_mask = requested_mask(doc, view);
  const bool mask_overlay = layer_mask != nullptr && view.mask_overlay;
  const std::size_t n = channels(doc.mode);
  std::size_t visible = 0;
  for (std::size_t i = 0; i < n; ++i) visible += colour_visible(view, i);
  std::vector<const AlphaChannel*> alphas;
  for (std::size_t i = 0; i < doc.channels.size(); ++i)
    if (alpha_shown(view, i)) alphas.push_back(&doc.channels[i]);
  const bool quick_mask = doc.quick_mask.has_value() && !view.quick_mask_hidden;

  bool quick_mask_base = false, layer_mask_base = false;
  if (layer_mask != nullptr && !mask_overlay) {
    plan.base = Base::GrayClamped;
    plan.base_surface = layer_mask;
    alphas.clear();
    quick_mask_base = layer_mask_base = true;
  } else if (mask_overlay && visible == n && alphas.empty() && !quick_mask) {
    plan.base = Base::MaskPx;
    plan.base_surface = layer_mask;
    layer_mask_base = true;
  } else if (visible > 0 && visible < n) {
    plan.base = Base::Colour;
    plan.channels = n;
    plan.visible = visible;
    plan.format = display_format(doc.mode);
    plan.lab = doc.mode == ColorMode::Lab;
    plan.cmyk = doc.mode == ColorMode::Cmyk;
    plan.in_colour = in_colour;
    for (std::size_t i = 0; i < n; ++i) {
      plan.shown.push_back(colour_visible(view, i));
      if (plan.shown.back()) plan.only = i;
    }
  } else if (visible == 0 && !alphas.empty()) {
    plan.base = Base::Gray;
    plan.base_surface = &alphas.front()->surface;
    alphas.erase(alphas.begin());
  } else if (visible == 0) {
    plan.base = Base::Gray;
    if (quick_mask) {
      plan.base_surface = &doc.quick_mask->surface;
      quick_mask_base = true;
    } else if (layer_mask != nullptr) {
      plan.base_surface = layer_mask;
      layer_mask_base = true;
    } else {
      const Layer* l = active ? doc.layer(*active) : nullptr;
      if (l == nullptr || !l->mask) return std::nullopt;
      plan.base_surface = &l->mask->surface;
      plan.active_mask = true;
    }
  }
  for (const AlphaChannel* c : alphas) {
    const Overlay o = overlay_of(*c);
    plan.overlays.push_back({&c->surface, o.rgb, o.opacity, o.invert, false});
  }
  if (quick_mask && !quick_mask_base) {
    const Overlay o = overlay_of(*doc.quick_mask);
    plan.overlays.push_back({&doc.quick_mask->surface, o.rgb, o.opacity, o.invert, false});
  }
  if (mask_overlay && !layer_mask_base) plan.overlays.push_back({layer_mask, {1.0f, 0.0f, 0.0f}, 0.5f, true, true});
  return plan;
}

// Whether the image takes colour channels from the composite.
bool from_composite(const Document& doc, const ChannelView& view, std::optional<LayerId> active) {
  const std::optional<Plan> plan = make_plan(doc, view, false, active);
  return plan && plan->base == Base::Colour;
}

}  // namespace

bool covers_canvas(const Document& doc, const ChannelView& view, std::optional<LayerId> active) {
  // Every base but Clear and MaskPx writes alpha 1, and an overlay blended over alpha 1
  // keeps it: k + 1 * (1 - k).
  const std::optional<Plan> plan = make_plan(doc, view, false, active);
  return plan && (plan->base == Base::Gray || plan->base == Base::GrayClamped || plan->base == Base::Colour);
}

namespace {

// The rectangle bounding the pixels that differ between two surfaces, by the identity of
// their tiles (a tile written since is a different block while the older value holds the
// old one): the union of the tiles stored in one and not the other or held as different
// blocks. Nothing when the format or the default pixel differ.
std::optional<Rect> tiles_changed(const Surface& a, const Surface& b) {
  if (a.format != b.format || a.default_ != b.default_) return std::nullopt;
  Rect out;
  auto i = a.tiles.begin(), j = b.tiles.begin();
  while (i != a.tiles.end() || j != b.tiles.end()) {
    if (j == b.tiles.end() || (i != a.tiles.end() && i->first < j->first)) {
      out = Rect::union_(out, i->first.rect());
      ++i;
    } else if (i == a.tiles.end() || j->first < i->first) {
      out = Rect::union_(out, j->first.rect());
      ++j;
    } else {
      if (i->second.get() != j->second.get()) out = Rect::union_(out, i->first.rect());
      ++i;
      ++j;
    }
  }
  return out;
}

// What changed in the image between the document value `old` it was made from and `now`,
// both shown through the same view: the changed tiles of every surface the image samples
// and, when it shows colour channels, the composite's damage between the two values grown
// by the effects' reach. Nothing when that cannot be bounded (the canvas or mode changed,
// the overlays' looks changed, or the image shows the active layer's mask, which may be
// another layer's by now).
std::optional<Rect> changed_between(const Document& old, const Document& now, const ChannelView& view,
                                    bool in_colour, std::optional<LayerId> active) {
  if (&old == &now || old.width != now.width || old.height != now.height || old.mode != now.mode)
    return std::nullopt;
  const auto a = make_plan(old, view, in_colour, active);
  const auto b = make_plan(now, view, in_colour, active);
  if (!a || !b || a->active_mask || b->active_mask || a->base != b->base ||
      a->overlays.size() != b->overlays.size() || (a->base_surface == nullptr) != (b->base_surface == nullptr))
    return std::nullopt;
  Rect out;
  auto add = [&out](const Surface& x, const Surface& y) {
    const auto changed = tiles_changed(x, y);
    if (changed) out = Rect::union_(out, *changed);
    return changed.has_value();
  };
  if (a->base_surface != nullptr && !add(*a->base_surface, *b->base_surface)) return std::nullopt;
  for (std::size_t i = 0; i < a->overlays.size(); ++i) {
    const Layered& x = a->overlays[i];
    const Layered& y = b->overlays[i];
    if (x.rgb != y.rgb || x.opacity != y.opacity || x.invert != y.invert || x.clamp != y.clamp ||
        !add(*x.surface, *y.surface))
      return std::nullopt;
  }
  if (a->base == Base::Colour) {
    const auto composite = layer_multi_cmds::damage_between(old, now, false);
    if (!composite) return std::nullopt;
    const std::int32_t reach = std::max(canvas::effect_reach(old.layers), canvas::effect_reach(now.layers));
    out = Rect::union_(out, canvas::grow(*composite, reach));
  }
  return out;
}

}  // namespace

bool render_into(const std::shared_ptr<const Document>& doc_ptr, const ChannelView& view, const Rect& r,
                 std::uint32_t step, bool in_colour, std::optional<LayerId> active, std::uint8_t* out,
                 std::size_t stride) {
  const Document& doc = *doc_ptr;
  if (r.is_empty() || step == 0) return false;
  const std::optional<Plan> made = make_plan(doc, view, in_colour, active);
  if (!made) return false;
  const Plan& plan = *made;
  const std::uint32_t w = out_size(r.width(), step), h = out_size(r.height(), step);

  if (plan.base != Base::Colour) {
    plan_rows(plan, r, step, w, 0, h, nullptr, out, stride);
    return true;
  }
  const std::int32_t x1 = r.x0 + static_cast<std::int32_t>((w - 1) * step) + 1;
  const std::int64_t last = r.y0 + static_cast<std::int64_t>(h - 1) * step;
  const std::int64_t cols = x1 - r.x0;
  const auto ctx = render_context_for(doc_ptr);
  // Sampled every few rows, and no effect maps to prepare: the composite is rendered at the
  // sampled rows alone, each one on its own over the columns the samples need (the tiles
  // of a render give each pixel the same value whatever their shape). With effects, whose
  // maps each rendered region prepares anew, the rows come from bands.
  if (step > 1 &&
      effect_layers_in(doc, Rect{r.x0, r.y0, x1, static_cast<std::int32_t>(last + 1)}).empty()) {
    std::atomic<bool> failed{false};
    parallel::for_ranges(h, rows_per_task(w), [&](std::size_t b, std::size_t e) {
      RowScratch t(w);
      for (std::size_t j = b; j < e && !failed.load(std::memory_order_relaxed); ++j) {
        const std::int32_t y = r.y0 + static_cast<std::int32_t>(j * step);
        // One tile as wide as the row: rendered on this task's thread.
        const auto row = render_tiled_with(doc, Rect{r.x0, y, x1, y + 1}, static_cast<std::int32_t>(cols), *ctx);
        if (!row) {
          failed.store(true, std::memory_order_relaxed);
          return;
        }
        plan_row(plan, r, step, w, j, row->pixels.data(), t, out + j * stride);
      }
    });
    return !failed.load();
  }
  // Else the composite is rendered band by band over the columns the samples need, down to
  // the last sampled row; each band's sampled rows are made before the next band is rendered.
  std::int64_t rows = std::max<std::int64_t>(1, kBandPixels / cols);
  if (rows >= 256) rows -= rows % 256;
  std::size_t j = 0;
  for (std::int64_t y = r.y0; y <= last && j < h; y += rows) {
    const std::int64_t y1 = std::min<std::int64_t>(y + rows, last + 1);
    std::size_t j1 = j;
    while (j1 < h && r.y0 + static_cast<std::int64_t>(j1) * step < y1) ++j1;
    if (j1 == j) continue;
    // Only from the band's first sampled row on.
    const std::int64_t first = r.y0 + static_cast<std::int64_t>(j) * step;
    auto band = render_tiled_with(doc, Rect{r.x0, static_cast<std::int32_t>(first), x1, static_cast<std::int32_t>(y1)},
                                  256, *ctx);
    if (!band) return false;
    plan_rows(plan, r, step, w, j, j1, &*band, out, stride);
    j = j1;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> render(const std::shared_ptr<const Document>& doc,
                                                const ChannelView& view, const Rect& r,
                                                std::uint32_t step, bool in_colour,
                                                std::optional<LayerId> active) {
  if (r.is_empty() || step == 0) return std::nullopt;
  const std::uint32_t w = out_size(r.width(), step), h = out_size(r.height(), step);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  if (!render_into(doc, view, r, step, in_colour, active, out.data(), std::size_t{w} * 4)) return std::nullopt;
  return out;
}

namespace {

// The entry's patch buffer sized to `bytes`: the one it has when the texture manager no
// longer holds it (its last upload done), else a new one.
std::vector<std::uint8_t>& patch_of(Entry& e, std::size_t bytes) {
  if (!e.patch || e.patch.use_count() > 1) e.patch = std::make_shared<std::vector<std::uint8_t>>();
  e.patch->resize(bytes);
  return *e.patch;
}

}  // namespace

std::optional<std::uint64_t> ensure(BrevantoApp& app, ui::Context& ctx, std::size_t index,
                                    std::uint32_t max_texture_side) {
  if (index >= app.session->docs.size()) return std::nullopt;
  const DocState& state = app.session->docs[index];
  const std::shared_ptr<const Document>& doc = state.doc;
  const std::uint64_t id = doc->id.value;
  Cache& cache = app.channel_views;
  const auto found = cache.find(id);
  if (is_plain(*doc, state.channel_view)) {
    if (found != cache.end()) found->second.valid = false;
    return std::nullopt;
  }
  const bool in_colour = app.session->prefs->interface.show_channels_in_color;
  const std::uint64_t hash = key_hash(state.channel_view, in_colour);
  const std::uint32_t step = step_for(max_texture_side, doc->width, doc->height);
  const std::string name = "channel-view-" + std::to_string(id);
  const std::uint32_t w = out_size(doc->width, step), h = out_size(doc->height, step);
  if (found != cache.end()) {
    Entry& e = found->second;
    const bool same_key = e.valid && e.hash == hash && e.step == step;
    if (same_key && e.token == doc.get() && e.revision == state.revision) return e.texture;
    std::optional<Rect> damage = same_key ? damage_since(state, e.revision) : std::nullopt;
    // A recorded damage is where the edit wrote; the composite, whose colour channels the
    // image may show, changes as far beyond it as the layers' effects reach.
    if (damage && from_composite(*doc, state.channel_view, state.active_layer))
      damage = canvas::grow(*damage, canvas::effect_reach(doc->layers));
    // Without a recorded damage, the document value the image was made from, while it
    // lives (the undo history keeps it), tells what changed since.
    if (!damage && same_key)
      if (const auto shown = e.source.lock(); shown && shown.get() == e.token)
        damage = changed_between(*shown, *doc, state.channel_view, in_colour, state.active_layer);
    if (damage) {
      Rect d = Rect::intersect(*damage, Rect{0, 0, static_cast<std::int32_t>(doc->width),
                                             static_cast<std::int32_t>(doc->height)});
      const auto s = static_cast<std::int32_t>(step);
      d.x0 -= d.x0 % s;
      d.y0 -= d.y0 % s;
      if (!d.is_empty()) {
        // The changed rows are made in the entry's patch buffer, copied into the image and
        // sent as a partial update of the texture.
        const std::uint32_t pw = out_size(d.width(), step), ph = out_size(d.height(), step);
        std::vector<std::uint8_t>& patch = patch_of(e, std::size_t{pw} * ph * 4);
        if (render_into(doc, state.channel_view, d, step, in_colour, state.active_layer, patch.data(),
                        std::size_t{pw} * 4)) {
          const std::size_t ox = static_cast<std::size_t>(d.x0 / s);
          const std::size_t oy = static_cast<std::size_t>(d.y0 / s);
          const std::uint8_t* from = patch.data();
          parallel::for_each_index(ph, 64, [&](std::size_t j) {
            std::copy_n(from + j * pw * 4, std::size_t{pw} * 4, e.image.data() + ((oy + j) * e.width + ox) * 4);
          });
          if (!ctx.textures().update_shared(e.texture, static_cast<std::uint32_t>(ox),
                                            static_cast<std::uint32_t>(oy), pw, ph, e.patch))
            (void)ctx.textures().load(name, e.width, e.height, e.image);
        }
      }
      e.token = doc.get();
      e.source = doc;
      e.revision = state.revision;
      return e.texture;
    }
    // The same size again: the image is made in the entry's buffers, whose pages are
    // already there, and replaces the texture's whole image.
    if (e.width == w && e.height == h && ctx.textures().contains(e.texture)) {
      std::vector<std::uint8_t>& patch = patch_of(e, std::size_t{w} * h * 4);
      if (!render_into(doc, state.channel_view, Rect{0, 0, static_cast<std::int32_t>(doc->width),
                                                      static_cast<std::int32_t>(doc->height)},
                       step, in_colour, state.active_layer, patch.data(), std::size_t{w} * 4))
        return std::nullopt;
      auto texture = ctx.textures().load_shared(name, w, h, e.patch);
      if (!texture) return std::nullopt;
      e.image.resize(patch.size());
      const std::uint8_t* from = patch.data();
      parallel::for_each_index(h, 64, [&](std::size_t j) {
        std::copy_n(from + j * w * 4, std::size_t{w} * 4, e.image.data() + j * w * 4);
      });
      if (e.texture != *texture) (void)ctx.textures().free(e.texture);
      e.texture = *texture;
      e.hash = hash;
      e.token = doc.get();
      e.source = doc;
      e.revision = state.revision;
      e.step = step;
      e.valid = true;
      return e.texture;
    }
  }
  const Rect whole{0, 0, static_cast<std::int32_t>(doc->width),
                   static_cast<std::int32_t>(doc->height)};
  auto px = render(doc, state.channel_view, whole, step, in_colour, state.active_layer);
  if (!px) return std::nullopt;
  auto texture = ctx.textures().load(name, w, h, *px);
  if (!texture) return std::nullopt;
  if (found != cache.end() && found->second.texture != *texture)
    (void)ctx.textures().free(found->second.texture);
  cache[id] = Entry{*texture, hash, doc.get(), state.revision, step, true, w, h, std::move(*px), nullptr, doc};
  return *texture;
}

}  // namespace brevanto::interface::channel_view
