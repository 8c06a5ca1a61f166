#include "interface/display/channel_view/channel_view.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "base/parallel.hpp"
#include "color/color.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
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

// The per-pixel passes below run on the pool in runs of this many pixels: each pixel's
// result depends on that pixel alone, so the split leaves every byte as one pass gives it
// (an image is millions of pixels, redrawn on the window's thread after each edit).
constexpr std::size_t kPixelRun = 16384;

void blend(std::vector<Pixel>& img, const std::vector<float>& values, std::array<float, 3> rgb,
           float opacity, bool invert) {
  parallel::for_each_index(img.size(), kPixelRun, [&](std::size_t i) {
    const float v = invert ? 1.0f - values[i] : values[i];
    const float k = clamp01(opacity * v);
    Pixel& p = img[i];
    p = {rgb[0] * k + p[0] * (1.0f - k), rgb[1] * k + p[1] * (1.0f - k),
         rgb[2] * k + p[2] * (1.0f - k), k + p[3] * (1.0f - k)};
  });
}

std::vector<Pixel> gray_of(const std::vector<float>& values) {
  std::vector<Pixel> out(values.size());
  parallel::for_each_index(values.size(), kPixelRun, [&](std::size_t i) {
    const float g = values[i];
    out[i] = {g, g, g, 1.0f};
  });
  return out;
}

std::vector<std::uint8_t> to_bytes(const std::vector<Pixel>& img) {
  std::vector<std::uint8_t> out(img.size() * 4);
  parallel::for_each_index(img.size(), kPixelRun, [&](std::size_t i) {
    for (std::size_t c = 0; c < 4; ++c) out[i * 4 + c] = to_byte(img[i][c]);
  });
  return out;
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
  const std::size_t channels = s.format.channels();
  parallel::for_each_index(h, 16, [&](std::size_t j) {
    const std::int32_t y = r.y0 + static_cast<std::int32_t>(j * step);
    const std::vector<float> row = s.read_region(Rect{r.x0, y, r.x1, y + 1});
    for (std::size_t i = 0; i < w; ++i) out[j * w + i] = row[i * step * channels];
  });
  return out;
}

std::vector<std::uint8_t> mask_px(const Surface& mask, const Rect& r, std::uint32_t step,
                                  std::array<float, 3> rgb) {
  const std::vector<float> values = sample(mask, r, step);
  std::vector<std::uint8_t> out(values.size() * 4);
  parallel::for_each_index(values.size(), 4096, [&](std::size_t i) {
    const float a = (1.0f - clamp01(values[i])) * 0.5f;
    out[i * 4 + 0] = to_byte(rgb[0] * a);
    out[i * 4 + 1] = to_byte(rgb[1] * a);
    out[i * 4 + 2] = to_byte(rgb[2] * a);
    out[i * 4 + 3] = to_byte(a);
  });
  return out;
}

std::optional<std::vector<std::uint8_t>> render(const std::shared_ptr<const Document>& doc_ptr,
                                                const ChannelView& view, const Rect& r,
                                                std::uint32_t step, bool in_colour,
                                                std::optional<LayerId> active) {
  const Document& doc = *doc_ptr;
  if (r.is_empty() || step == 0 || is_plain(doc, view)) return std::nullopt;
  const std::uint32_t w = out_size(r.width(), step), h = out_size(r.height(), step);
  const std::size_t count = std::size_t{w} * h;

  const Surface* layer_mask = requested_mask(doc, view);
  const bool mask_overlay = layer_mask != nullptr && view.mask_overlay;
  if (layer_mask != nullptr && !mask_overlay) {
    std::vector<float> v = sample(*layer_mask, r, step);
    parallel::for_each_index(v.size(), kPixelRun, [&](std::size_t i) { v[i] = clamp01(v[i]); });
    return to_bytes(gray_of(v));
  }

  const std::size_t n = channels(doc.mode);
  std::size_t visible = 0;
  for (std::size_t i = 0; i < n; ++i) visible += colour_visible(view, i);
  std::vector<const AlphaChannel*> alphas;
  for (std::size_t i = 0; i < doc.channels.size(); ++i)
    if (alpha_shown(view, i)) alphas.push_back(&doc.channels[i]);
  const bool quick_mask = doc.quick_mask.has_value() && !view.quick_mask_hidden;

  if (mask_overlay && visible == n && alphas.empty() && !quick_mask)
    return mask_px(*layer_mask, r, step, {1.0f, 0.0f, 0.0f});

  std::vector<Pixel> img(count, Pixel{0, 0, 0, 0});
  bool quick_mask_base = false, layer_mask_base = false;
  if (visible > 0 && visible < n) {
    auto composite = render_tiled(doc_ptr, r, 256);
    if (!composite) return std::nullopt;
    const PixelFormat fmt = display_format(doc.mode);
    const std::size_t stride = static_cast<std::size_t>(r.width());
    std::size_t only = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (colour_visible(view, i)) only = i;
    const bool lab = doc.mode == ColorMode::Lab;
    parallel::for_each_index(h, 8, [&](std::size_t j) {
      float samples[5];
      for (std::size_t i = 0; i < w; ++i) {
        const Px& c = composite->pixels[j * step * stride + i * step];
        const float a = clamp01(c[3]);
        const std::array<float, 4> over_white{c[0] * a + 1.0f - a, c[1] * a + 1.0f - a,
                                               c[2] * a + 1.0f - a, 1.0f};
        from_rgba_into(fmt, over_white, std::span(samples));
        Pixel& p = img[j * w + i];
        if (visible > 1 || in_colour) {
          for (std::size_t k = 0; k < n; ++k) {
            if (colour_visible(view, k)) continue;
            samples[k] = lab && (k > 0 || in_colour) ? 0.5f : 0.0f;
          }
          const std::array<float, 4> rgb = to_rgba(fmt, std::span<const float>(samples, n));
          p = {rgb[0], rgb[1], rgb[2], 1.0f};
        } else {
          const float g = doc.mode == ColorMode::Cmyk ? 1.0f - samples[only] : samples[only];
          p = {g, g, g, 1.0f};
        }
      }
    });
  } else if (visible == 0 && !alphas.empty()) {
    img = gray_of(sample(alphas.front()->surface, r, step));
    alphas.erase(alphas.begin());
  } else if (visible == 0) {
    if (quick_mask) {
      img = gray_of(sample(doc.quick_mask->surface, r, step));
      quick_mask_base = true;
    } else if (layer_mask != nullptr) {
      img = gray_of(sample(*layer_mask, r, step));
      layer_mask_base = true;
    } else {
      const Layer* l = active ? doc.layer(*active) : nullptr;
      if (l == nullptr || !l->mask) return std::nullopt;
      img = gray_of(sample(l->mask->surface, r, step));
    }
  }

  for (const AlphaChannel* c : alphas) {
    const Overlay o = overlay_of(*c);
    blend(img, sample(c->surface, r, step), o.rgb, o.opacity, o.invert);
  }
  if (quick_mask && !quick_mask_base) {
    const Overlay o = overlay_of(*doc.quick_mask);
    blend(img, sample(doc.quick_mask->surface, r, step), o.rgb, o.opacity, o.invert);
  }
  if (mask_overlay && !layer_mask_base) {
    std::vector<float> v = sample(*layer_mask, r, step);
    parallel::for_each_index(v.size(), kPixelRun, [&](std::size_t i) { v[i] = clamp01(v[i]); });
    blend(img, v, {1.0f, 0.0f, 0.0f}, 0.5f, true);
  }
  return to_bytes(img);
}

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
  if (found != cache.end()) {
    Entry& e = found->second;
    const bool same_key = e.valid && e.hash == hash && e.step == step;
    if (same_key && e.token == doc.get() && e.revision == state.revision) return e.texture;
    const std::optional<Rect> damage = same_key ? damage_since(state, e.revision) : std::nullopt;
    if (damage) {
      Rect d = Rect::intersect(*damage, Rect{0, 0, static_cast<std::int32_t>(doc->width),
                                             static_cast<std::int32_t>(doc->height)});
      const auto s = static_cast<std::int32_t>(step);
      d.x0 -= d.x0 % s;
      d.y0 -= d.y0 % s;
      if (!d.is_empty()) {
        auto px = render(doc, state.channel_view, d, step, in_colour, state.active_layer);
        if (px) {
          const std::uint32_t pw = out_size(d.width(), step), ph = out_size(d.height(), step);
          const std::size_t ox = static_cast<std::size_t>(d.x0 / s);
          const std::size_t oy = static_cast<std::size_t>(d.y0 / s);
          for (std::size_t j = 0; j < ph; ++j)
            std::copy_n(px->begin() + static_cast<std::ptrdiff_t>(j * pw * 4), pw * 4,
                        e.image.begin() + static_cast<std::ptrdiff_t>(((oy + j) * e.width + ox) * 4));
          (void)ctx.textures().load(name, e.width, e.height, e.image);
        }
      }
      e.token = doc.get();
      e.revision = state.revision;
      return e.texture;
    }
  }
  const Rect whole{0, 0, static_cast<std::int32_t>(doc->width),
                   static_cast<std::int32_t>(doc->height)};
  auto px = render(doc, state.channel_view, whole, step, in_colour, state.active_layer);
  if (!px) return std::nullopt;
  const std::uint32_t w = out_size(whole.width(), step), h = out_size(whole.height(), step);
  auto texture = ctx.textures().load(name, w, h, *px);
  if (!texture) return std::nullopt;
  if (found != cache.end() && found->second.texture != *texture)
    (void)ctx.textures().free(found->second.texture);
  cache[id] = Entry{*texture, hash, doc.get(), state.revision, step, true, w, h, std::move(*px)};
  return *texture;
}

}  // namespace brevanto::interface::channel_view
