#include "compose/effects/effect_paint.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <type_traits>
#include <variant>

#include "compose/effects/effect_contour.hpp"
#include "compose/effects/fx_maps.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/psblend.hpp"
#include "doc/effects/effect.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::effects {

namespace {

// A pixel belongs to the shape (and to the interior mask) above this coverage.
constexpr float kShapeMin = 1.0f / 510.0f;
// Where the outside distances do not reach: far enough that no stroke covers it.
constexpr float kFarOutside = 1'000'000'000.0f;

using Rgb = std::array<float, 3>;

// Pixels the colour fills below composite per call of the span kernels: their alphas or
// source pixels sit in a small buffer on the stack, still in cache when the kernel reads
// them.
constexpr std::size_t kStretch = 512;

// Composites the straight colour c with alpha alpha_of(k) over pixels[k] for every k below
// n, as composite(mode, pixels[k], {c, alpha}, 1) gives it to the bit; an alpha that is not
// positive (NaN included) leaves the pixel alone. The mode is dispatched once per stretch
// of pixels rather than once per pixel.
template <class A>
void comp_colour(std::span<Px> pixels, BlendMode mode, const Rgb& c, std::size_t n, A&& alpha_of) {
  float a[kStretch];
  for (std::size_t start = 0; start < n; start += kStretch) {
    const std::size_t len = std::min(kStretch, n - start);
    for (std::size_t j = 0; j < len; ++j) a[j] = alpha_of(start + j);
    psblend::composite_colour_span(mode, pixels.subspan(start, len), c, std::span<const float>(a, len));
  }
}

// The same with a colour of its own for every pixel: source_of(k) gives the straight
// colour and alpha composited over pixel k (an alpha not above 0 leaves the pixel alone).
template <class S>
void comp_pixels(std::span<Px> pixels, BlendMode mode, std::size_t n, S&& source_of) {
  Px src[kStretch];
  for (std::size_t start = 0; start < n; start += kStretch) {
    const std::size_t len = std::min(kStretch, n - start);
    for (std::size_t j = 0; j < len; ++j) src[j] = source_of(start + j);
    psblend::composite_span_per_pixel(mode, pixels.subspan(start, len),
                                      std::span<const Px>(src, len), 1.0f);
  }
}

inline std::size_t area(const Rect& r) {
  return static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The layer's inputs and working lists over the working rectangle W.
class Painter {
 public:
  Painter(const Layer& layer, const Buffer& content, const FxMaps& maps, const Rect& layout,
          const PreparedPatterns& patterns, const StrokePart* stroke)
      : layer_(layer),
        content_(content),
        maps_(maps),
        layout_(layout),
        patterns_(patterns),
        w_(content.rect),
        n_(area(content.rect)) {
    // With the master switch off the layer draws as if it had no effects.
    if (layer.effects->enabled)
      for (const Effect& e : layer.effects->items)
        if (e.enabled()) list_.push_back(&e);
    // The body, the layer's own stroke and the final opacity take the strengths as
    // stored; the effects below the layer fade by the fill share clamped to 0..1.
    blend_ = blend_params(layer, StrengthRange::AsStored);
    fill_c_ = blend_params(layer, StrengthRange::Clamped).fill;
    if (layer.effects->reference) {
      ref_x_ = layer.effects->reference->first;
      ref_y_ = layer.effects->reference->second;
    } else {
      ref_x_ = layout.x0;
      ref_y_ = layout.y0;
    }
    if (stroke) {
      stroke_px_ = over_w(stroke->pixels);
      if (stroke->mask && stroke->mask->size() == n_) stroke_mask_ = stroke->mask;
    }
  }

  void run(Buffer& backdrop);

 private:
  // The buffer's pixels over W, transparent where it does not reach.
  std::vector<Px> over_w(const Buffer& b) const {
    const Rect common = Rect::intersect(w_, b.rect);
    std::vector<Px> out;
    if (common == w_ && b.pixels.size() == area(b.rect)) {
      // The buffer covers W: its rows are copied whole, with no transparent fill first.
      out.reserve(n_);
      const auto bw = static_cast<std::size_t>(b.rect.width());
      const auto run = static_cast<std::size_t>(w_.width());
      for (std::int32_t y = w_.y0; y < w_.y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(std::int64_t{y} - b.rect.y0) * bw +
                               static_cast<std::size_t>(std::int64_t{w_.x0} - b.rect.x0);
        out.insert(out.end(), b.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                   b.pixels.begin() + static_cast<std::ptrdiff_t>(at + run));
      }
      return out;
    }
    out.assign(n_, Px{0.0f, 0.0f, 0.0f, 0.0f});
    for (std::int32_t y = common.y0; y < common.y1; ++y)
      for (std::int32_t x = common.x0; x < common.x1; ++x) out[index(x, y)] = b.at(x, y);
    return out;
  }
  std::size_t index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(std::int64_t{y} - w_.y0) * static_cast<std::size_t>(w_.width()) +
           static_cast<std::size_t>(std::int64_t{x} - w_.x0);
  }

  // A map of the maps' area cut to W; zeros when the map is missing or not of the area's
  // size.
  std::vector<float> crop(const Map& m) const {
    const bool fits = m.width == static_cast<std::size_t>(maps_.rect.width()) &&
                      m.height == static_cast<std::size_t>(maps_.rect.height()) &&
                      m.values.size() == m.width * m.height;
    return maps_.crop_vec(fits ? std::span<const float>(m.values) : std::span<const float>(), w_,
                          0.0f);
  }
  std::vector<float> effect_map(std::size_t i, std::size_t j) const {
    if (i < maps_.maps.size() && j < maps_.maps[i].size()) return crop(maps_.maps[i][j]);
    return std::vector<float>(n_, 0.0f);
  }
  // A distance list of the maps' area cut to W; all `fill` when it is not of that size.
  std::vector<float> distances(const std::vector<float>& list, float fill) const {
    const std::span<const float> src =
        list.size() == area(maps_.rect) ? std::span<const float>(list) : std::span<const float>();
    return maps_.crop_vec(src, w_, fill);
  }
  // min(m / S, 1) inside the shape, 0 outside it.
  void normalise(std::vector<float>& m) const {
    for (std::size_t k = 0; k < n_; ++k) m[k] = s_[k] > kShapeMin ? std::min(m[k] / s_[k], 1.0f) : 0.0f;
  }
  float mask_at(std::size_t k) const { return stroke_mask_ ? (*stroke_mask_)[k] : 1.0f; }
  std::uint8_t bevel_kind(std::size_t i) const {
    return i < maps_.bevel_kind.size() ? maps_.bevel_kind[i] : std::uint8_t{0};
  }

  // Calls f(i, effect) for every enabled effect of kind K, from the last to the first.
  template <class K, class F>
  void each_reversed(F&& f) const {
    for (std::size_t i = list_.size(); i-- > 0;)
      if (const K* e = std::get_if<K>(&list_[i]->value)) f(i, *e);
  }

  // The frame of a gradient-painted stroke with the given reach: the maps' entry whose
  // reach has the same bit pattern, else the layout.
  Rect stroke_frame(float reach) const {
    const auto bits = std::bit_cast<std::uint32_t>(reach);
    for (const StrokeFrame& f : maps_.stroke_frames)
      if (std::bit_cast<std::uint32_t>(f.reach) == bits) return f.frame;
    return layout_;
  }

  void shape();
  void work_from(const Buffer& backdrop);
  void drop_shadows();
  void outer_glows();
  void body();
  void interior_overlays();
  void inner_shadows();
  void own_stroke();
  void inner_strokes();
  void bevels(std::uint8_t kind, std::vector<Px>& into, bool normalised);
  void outer_strokes();
  void body_into_work();
  void apply_opacity(Buffer& backdrop) const;

  const Layer& layer_;
  const Buffer& content_;
  const FxMaps& maps_;
  const Rect layout_;
  const PreparedPatterns& patterns_;
  const Rect w_;
  const std::size_t n_;

  std::vector<const Effect*> list_;
  LayerBlend blend_;     // mode and strengths as stored
  float fill_c_ = 1.0f;  // fill clamped to 0..1
  double ref_x_ = 0.0;
  double ref_y_ = 0.0;
  std::optional<std::vector<Px>> stroke_px_;
  const std::vector<float>* stroke_mask_ = nullptr;

  std::vector<float> s_;       // shape S
  std::vector<float> i_;       // interior mask I
  std::vector<Px> work_;       // backdrop with the effects below and around the layer
  std::vector<Px> body_;       // the layer's pixels with the interior effects
};

void Painter::shape() {
  if (layer_.advanced.transparencyShapes) {
    std::vector<float> base;
    if (maps_.outline) base = crop(maps_.shape);
    s_.resize(n_);
    for (std::size_t k = 0; k < n_; ++k) {
      float a = content_.pixels[k][3];
      if (stroke_px_) {
        const float b = (*stroke_px_)[k][3];
        a = mask_at(k) * (a + (1.0f - a) * b);
      }
      s_[k] = maps_.outline ? std::fmax(base[k], a) : a;
    }
  } else {
    s_ = crop(maps_.shape);
  }
  i_.resize(n_);
  for (std::size_t k = 0; k < n_; ++k) i_[k] = s_[k] > kShapeMin ? 1.0f : 0.0f;
}

void Painter::work_from(const Buffer& backdrop) { work_ = over_w(backdrop); }

void Painter::drop_shadows() {
  each_reversed<DropShadow>([&](std::size_t i, const DropShadow& d) {
    std::vector<float> v = effect_map(i, 0);
    const Rgb c = d.color.to_rgb();
    const float op = d.common.opacity;
    comp_colour(work_, d.common.blend, c, n_, [&](std::size_t k) {
      float vk = v[k];
      if (d.knocks_out) vk *= 1.0f - s_[k] * (1.0f - fill_c_);
      return op * vk;
    });
  });
}

void Painter::outer_glows() {
  each_reversed<OuterGlow>([&](std::size_t i, const OuterGlow& g) {
    std::vector<float> v = effect_map(i, 0);
    for (std::size_t k = 0; k < n_; ++k) v[k] *= 1.0f - s_[k] * (1.0f - fill_c_);
    paint_glow(work_, v, g, layout_, w_, patterns_, ref_x_, ref_y_);
  });
}

void Painter::body() {
  const float e = layer_.advanced.blendInterior && blend_.fill < 1.0f ? 1.0f : blend_.fill;
  body_.resize(n_);
  for (std::size_t k = 0; k < n_; ++k) {
    const Px& p = content_.pixels[k];
    const float a = stroke_px_ ? p[3] * mask_at(k) : p[3];
    const float alpha = s_[k] > kShapeMin ? e * std::min(a / s_[k], 1.0f) : 0.0f;
    body_[k] = Px{p[0], p[1], p[2], alpha};
  }
}

void Painter::interior_overlays() {
  each_reversed<PatternOverlay>([&](std::size_t, const PatternOverlay& o) {
    const double theta = static_cast<double>(o.angle) * std::numbers::pi / 180.0;
    pattern::Placement pl;
    pl.origin_x = static_cast<double>(o.phase.first) + (o.link ? ref_x_ : 0.0);
    pl.origin_y = static_cast<double>(o.phase.second) + (o.link ? ref_y_ : 0.0);
    pl.cos = std::cos(theta);
    pl.sin = std::sin(theta);
    pl.inv_scale = pattern::inverse_scale(o.scale);
    paint_pattern(body_, i_, patterns_, o.id, o.name, o.common.opacity, pl, w_, o.common.blend);
  });
  each_reversed<GradientOverlay>([&](std::size_t, const GradientOverlay& o) {
    paint_fx(body_, i_, FxPaint(o.gradient), layout_, w_, o.common.blend, ref_x_, ref_y_,
             o.common.opacity, patterns_);
  });
  each_reversed<ColorOverlay>([&](std::size_t, const ColorOverlay& o) {
    const Rgb c = o.color.to_rgb();
    comp_colour(body_, o.common.blend, c, n_, [&](std::size_t k) { return o.common.opacity * i_[k]; });
  });
  each_reversed<Satin>([&](std::size_t i, const Satin& o) {
    std::vector<float> m = effect_map(i, 0);
    normalise(m);
    const Rgb c = o.color.to_rgb();
    comp_colour(body_, o.common.blend, c, n_, [&](std::size_t k) { return o.common.opacity * m[k]; });
  });
  each_reversed<InnerGlow>([&](std::size_t i, const InnerGlow& g) {
    std::vector<float> m = effect_map(i, 0);
    normalise(m);
    paint_glow(body_, m, g, layout_, w_, patterns_, ref_x_, ref_y_);
  });
}

void Painter::inner_shadows() {
  each_reversed<InnerShadow>([&](std::size_t i, const InnerShadow& d) {
    std::vector<float> m = effect_map(i, 0);
    normalise(m);
    const Rgb c = d.color.to_rgb();
    comp_colour(body_, d.common.blend, c, n_, [&](std::size_t k) { return d.common.opacity * m[k]; });
  });
}

void Painter::own_stroke() {
  if (!stroke_px_) return;
  comp_pixels(body_, BlendMode::Normal, n_, [&](std::size_t k) {
    const Px& sp = (*stroke_px_)[k];
    const float b = sp[3];
    if (!(b > 0.0f) || !(s_[k] > kShapeMin)) return Px{0.0f, 0.0f, 0.0f, 0.0f};
    return Px{sp[0], sp[1], sp[2], blend_.fill * std::min(b * mask_at(k) / s_[k], 1.0f)};
  });
}

void Painter::inner_strokes() {
  each_reversed<Stroke>([&](std::size_t, const Stroke& st) {
    float e = 0.0f, reach = 0.0f;
    switch (st.position) {
      case StrokePosition::Outside: return;
      case StrokePosition::Inside: e = st.size; reach = 0.0f; break;
      case StrokePosition::Center: e = st.size / 2.0f; reach = e; break;
    }
    if (!(e > 0.0f)) return;
    // Without inside distances of the maps' area there is no band to paint.
    if (!maps_.inside || maps_.inside->size() != area(maps_.rect)) return;
    const std::vector<float> d = distances(*maps_.inside, 0.0f);
    std::vector<float> c(n_);
    for (std::size_t k = 0; k < n_; ++k)
      c[k] = s_[k] > kShapeMin ? psblend::clamp01(e + 0.5f - d[k]) : 0.0f;
    paint_fx(body_, c, st.paint, stroke_frame(reach), w_, st.common.blend, ref_x_, ref_y_,
             st.common.opacity, patterns_);
  });
}

void Painter::bevels(std::uint8_t kind, std::vector<Px>& into, bool normalised) {
  each_reversed<BevelEmboss>([&](std::size_t i, const BevelEmboss& b) {
    if (bevel_kind(i) != kind) return;
    std::vector<float> h = effect_map(i, 0);
    std::vector<float> s = effect_map(i, 1);
    if (normalised) {
      normalise(h);
      normalise(s);
    }
    const Rgb hc = b.highlight_color.to_rgb();
    const Rgb sc = b.shadow_color.to_rgb();
    // Each pixel takes its highlight, then its shadow: pixels are independent, so the
    // highlight can go over all of them first.
    comp_colour(into, b.highlight.blend, hc, n_, [&](std::size_t k) { return b.highlight.opacity * h[k]; });
    comp_colour(into, b.shadow.blend, sc, n_, [&](std::size_t k) { return b.shadow.opacity * s[k]; });
  });
}

void Painter::outer_strokes() {
  // The outer extent of a stroke: its size outside, half of it for a centred stroke.
  auto outer = [](const Stroke& st) -> float {
    switch (st.position) {
      case StrokePosition::Outside: return st.size;
      case StrokePosition::Center: return st.size / 2.0f;
      case StrokePosition::Inside: break;
    }
    return 0.0f;
  };
  bool any = false;
  for (const Effect* e : list_)
    if (const Stroke* st = std::get_if<Stroke>(&e->value); st && outer(*st) > 0.0f) any = true;
  if (!any) return;

  const bool shape_layer = layer_.content.kind() == LayerContent::Kind::Shape;
  std::vector<float> d;
  if (shape_layer && maps_.outside_local)
    d = distances(*maps_.outside_local, kFarOutside);
  else if (maps_.outside)
    d = distances(*maps_.outside, kFarOutside);
  else
    d.assign(n_, kFarOutside);

  std::vector<float> acc(n_, 0.0f);
  std::vector<std::array<float, 4>> sum(n_, std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
  std::vector<float> c(n_), cover(n_);
  std::vector<Px> p;
  for (const Effect* e : list_) {
    const Stroke* st = std::get_if<Stroke>(&e->value);
    if (!st) continue;
    const float ext = outer(*st);
    if (!(ext > 0.0f)) continue;
    bool painted = false;
    for (std::size_t k = 0; k < n_; ++k) {
      float ck = psblend::clamp01(ext + 0.5f - d[k]);
      if (maps_.outline) {
        const float kk = 1.0f - psblend::clamp01(body_[k][3]);
        if (kk > 0.000001f) ck *= std::min(std::max(1.0f - psblend::clamp01(s_[k]), 0.0f) / kk, 1.0f);
      } else if (s_[k] > kShapeMin) {
        const float ab = psblend::clamp01(body_[k][3]);
        ck = !shape_layer && ab < 1.0f
                 ? psblend::clamp01((1.0f - std::min(s_[k], 1.0f)) / (1.0f - ab))
                 : 0.0f;
      }
      ck = ck * st->common.opacity * (1.0f - acc[k]);
      acc[k] += ck;
      c[k] = ck;
      cover[k] = ck > 0.0f ? 1.0f : 0.0f;
      painted = painted || ck > 0.0f;
    }
    if (!painted) continue;
    p = work_;
    // The outer extent equals the stroke's reach for both Outside and Center.
    paint_fx(p, cover, st->paint, stroke_frame(ext), w_, st->common.blend, ref_x_, ref_y_, 1.0f, patterns_);
    for (std::size_t k = 0; k < n_; ++k) {
      if (!(c[k] > 0.0f)) continue;
      const float w = c[k] * p[k][3];
      sum[k][0] += w * p[k][0];
      sum[k][1] += w * p[k][1];
      sum[k][2] += w * p[k][2];
      sum[k][3] += w;
    }
  }
  for (std::size_t k = 0; k < n_; ++k) {
    if (!(acc[k] > 0.0f)) continue;
    Px& wp = work_[k];
    const float t = 1.0f - std::min(acc[k], 1.0f);
    const float alpha = sum[k][3] + t * wp[3];
    if (!(alpha > 0.0f)) continue;
    for (int ch = 0; ch < 3; ++ch) wp[ch] = (sum[k][ch] + t * wp[3] * wp[ch]) / alpha;
    wp[3] = std::min(alpha, 1.0f);
  }
}

void Painter::body_into_work() {
  const BlendMode mode = blend_.mode == BlendMode::PassThrough ? BlendMode::Normal : blend_.mode;
  const float g =
      layer_.content.kind() == LayerContent::Kind::Text ? psblend::text_gamma() : 1.0f;
  // At gamma 1 the gamma blend is composite(), which the span kernel gives pixel by pixel.
  if (g == 1.0f) {
    psblend::composite_span_per_pixel(mode, work_, body_, 1.0f);
    return;
  }
  for (std::size_t k = 0; k < n_; ++k)
    if (body_[k][3] > 0.0f) work_[k] = psblend::composite_gamma(mode, work_[k], body_[k], 1.0f, g);
}

void Painter::apply_opacity(Buffer& backdrop) const {
  const float p = blend_.opacity;
  const std::size_t bw = backdrop.width();
  const std::size_t n = backdrop.pixels.size();
  if (bw == 0) return;
  // Row by row: inside the window each pixel mixes toward the painted one, outside it a
  // pixel without alpha becomes transparent black.
  const Rect common = Rect::intersect(w_, backdrop.rect);
  Px* const px = backdrop.pixels.data();
  for (std::size_t first = 0, row = 0; first < n; first += bw, ++row) {
    const std::size_t last = std::min(first + bw, n);
    const auto y = static_cast<std::int32_t>(backdrop.rect.y0 + static_cast<std::int64_t>(row));
    std::size_t in0 = last, in1 = last;
    if (!common.is_empty() && y >= common.y0 && y < common.y1) {
      in0 = std::min(last, first + static_cast<std::size_t>(std::int64_t{common.x0} - backdrop.rect.x0));
      in1 = std::min(last, first + static_cast<std::size_t>(std::int64_t{common.x1} - backdrop.rect.x0));
    }
    for (std::size_t j = first; j < in0; ++j)
      if (!(px[j][3] > 0.0f)) px[j] = Px{0.0f, 0.0f, 0.0f, 0.0f};
    if (in0 < in1) {
      const Px* w = &work_[index(common.x0, y)];
      premul_mix_row(std::span<Px>(px + in0, in1 - in0), std::span<const Px>(w, in1 - in0), p);
    }
    for (std::size_t j = in1; j < last; ++j)
      if (!(px[j][3] > 0.0f)) px[j] = Px{0.0f, 0.0f, 0.0f, 0.0f};
  }
}

void Painter::run(Buffer& backdrop) {
  if (content_.pixels.size() != n_) return;  // a malformed content buffer draws nothing
  shape();                                   // 1
  work_from(backdrop);                       // 2
  drop_shadows();                            // 3
  outer_glows();                             // 4
  body();                                    // 5
  interior_overlays();                       // 6
  if (layer_.advanced.blendInterior && blend_.fill < 1.0f) {  // 7
    const float f = std::max(blend_.fill, 0.0f);
    for (Px& b : body_) b[3] *= f;
  }
  inner_shadows();  // 8
  own_stroke();     // 9
  inner_strokes();  // 10
  bevels(0, body_, true);  // 11
  for (std::size_t k = 0; k < n_; ++k) body_[k][3] *= std::min(s_[k], 1.0f);  // 12
  outer_strokes();          // 13
  bevels(1, work_, false);  // 14
  body_into_work();         // 15
  bevels(2, work_, false);  // 16
  apply_opacity(backdrop);  // 17
}

}  // namespace

void composite_with_effects_prepared(const Layer& layer, const Buffer& content, Buffer& backdrop,
                                     const FxMaps& maps, const Rect& layout,
                                     const PreparedPatterns& patterns, const StrokePart* stroke) {
  Painter(layer, content, maps, layout, patterns, stroke).run(backdrop);
}

void paint_fx(std::span<Px> pixels, std::span<const float> coverage, const FxPaint& paint,
              const Rect& frame, const Rect& region, BlendMode mode, double origin_x,
              double origin_y, float opacity, const PreparedPatterns& patterns) {
  const std::size_t n = std::min({pixels.size(), coverage.size(), area(region)});
  if (n == 0) return;
  const std::size_t w = static_cast<std::size_t>(region.width());
  std::visit(
      Overloaded{
          [&](const Color& color) {
            const Rgb c = color.to_rgb();
            comp_colour(pixels, mode, c, n, [&](std::size_t k) { return opacity * coverage[k]; });
          },
          [&](const Gradient& g) {
            const PreparedGradient pg = PreparedGradient::create(g);
            const GradientGeometry geo = fill_layout::gradient_layout(
                g.style, frame, g.angle, g.scale, g.offset.first, g.offset.second);
            comp_pixels(pixels, mode, n, [&](std::size_t k) {
              const float a = opacity * coverage[k];
              if (!(a > 0.0f)) return Px{0.0f, 0.0f, 0.0f, 0.0f};
              const auto x = static_cast<float>(region.x0 + static_cast<std::int64_t>(k % w));
              const auto y = static_cast<float>(region.y0 + static_cast<std::int64_t>(k / w));
              const float t = gradient_t(g.style, g.reverse, frame, geo.angle, geo.scale,
                                         geo.offset_x, geo.offset_y, x + 0.5f, y + 0.5f);
              const auto s = pg.sample(t);
              return Px{s[0], s[1], s[2], a * s[3]};
            });
          },
          [&](const FxPaint::Pattern& pat) {
            pattern::Placement pl;
            pl.origin_x = origin_x;
            pl.origin_y = origin_y;
            pl.cos = 1.0;
            pl.sin = 0.0;
            pl.inv_scale = pattern::inverse_scale(pat.scale);
            paint_pattern(pixels.first(n), coverage.first(n), patterns, pat.id, pat.name, opacity,
                          pl, region, mode);
          },
      },
      paint.value);
}

void paint_glow(std::span<Px> pixels, std::span<const float> strength, const Glow& glow,
                const Rect& frame, const Rect& region, const PreparedPatterns& patterns,
                double origin_x, double origin_y) {
  const Gradient* g = std::get_if<Gradient>(&glow.paint.value);
  if (!g) {
    paint_fx(pixels, strength, glow.paint, frame, region, glow.common.blend, origin_x, origin_y,
             glow.common.opacity, patterns);
    return;
  }
  const std::size_t n = std::min({pixels.size(), strength.size(), area(region)});
  if (n == 0) return;
  const PreparedGradient pg = PreparedGradient::create(*g);
  float k = 1.0f;
  if (std::isfinite(glow.range)) {
    const float r = std::clamp(glow.range, 0.01f, 1.0f);
    k = 1.0f / (r * r);
  }
  const float opacity = glow.common.opacity;
  comp_pixels(pixels, glow.common.blend, n, [&](std::size_t i) {
    const float v = strength[i];
    const float c = std::min(v * k, 1.0f);
    const float a = opacity * c;
    if (!(a > 0.0f)) return Px{0.0f, 0.0f, 0.0f, 0.0f};
    const auto s = pg.sample(1.0f - psblend::clamp01(v));
    return Px{s[0], s[1], s[2], a * s[3]};
  });
}

void paint_pattern(std::span<Px> pixels, std::span<const float> coverage,
                   const PreparedPatterns& patterns, std::string_view id, std::string_view name,
                   float opacity, const pattern::Placement& placement, const Rect& region,
                   BlendMode mode) {
  const std::size_t n = std::min({pixels.size(), coverage.size(), area(region)});
  if (n == 0) return;
  const auto tile = patterns.get(id, name);
  if (!tile) return;
  const std::size_t w = static_cast<std::size_t>(region.width());
  const double s = placement.inv_scale;
  comp_pixels(pixels, mode, n, [&](std::size_t k) {
    const float a = opacity * coverage[k];
    if (!(a > 0.0f)) return Px{0.0f, 0.0f, 0.0f, 0.0f};
    const double u =
        static_cast<double>(region.x0 + static_cast<std::int64_t>(k % w)) + 0.5 - placement.origin_x;
    const double v =
        static_cast<double>(region.y0 + static_cast<std::int64_t>(k / w)) + 0.5 - placement.origin_y;
    const Px px = tile->sample(s * (placement.cos * u - placement.sin * v),
                               s * (placement.sin * u + placement.cos * v));
    return Px{px[0], px[1], px[2], a * px[3]};
  });
}

}  // namespace brevanto::effects
