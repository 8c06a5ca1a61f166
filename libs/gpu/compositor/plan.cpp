#include "gpu/compositor/plan.hpp"

#include <algorithm>
#include <span>
#include <variant>

#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "compose/masks/advanced.hpp"
#include "compose/masks/blend_if.hpp"
#include "compose/masks/mask.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "gpu/compositor/programs.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu::compositor {

namespace {

constexpr std::array<std::string_view, kKernelCount> kKernelNames{
    "Clear",      "Content", "Mask",    "Blend",   "Atop",    "Adjust",  "AdjMix",      "Lerp",
    "FxInit",     "FxPaint", "FxMerge", "FxStroke", "FxStrokeEnd", "CopyRect", "CopyFull", "MShift",
    "MDilate",    "MBlur",   "MGlow",   "MFinish", "MBevelH", "MBevelShade", "MStroke", "MBevelTex"};

using Result = std::expected<std::uint32_t, Unsupported>;

Unsupported refuse(std::string text) { return Unsupported{std::move(text)}; }

std::string quoted(const Layer& l) { return "`" + l.name + "`"; }

bool blend_if_mode(ColorMode m) {
  return m == ColorMode::Grayscale || m == ColorMode::Rgb || m == ColorMode::Duotone;
}

std::int64_t area(const Rect& r) {
  return r.is_empty() ? 0 : std::int64_t{r.width()} * std::int64_t{r.height()};
}

Vec4 rgba_of(const Color& c) {
  const auto rgb = c.to_rgb();
  return {rgb[0], rgb[1], rgb[2], c.alpha};
}

class Planner {
 public:
  explicit Planner(const Document& doc)
      : doc_(doc),
        canvas_{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(doc.width, 2147483647u)),
                static_cast<std::int32_t>(std::min<std::uint32_t>(doc.height, 2147483647u))},
        mode_(doc.mode),
        depth_(doc.depth),
        gamma_(adjustment_gamma(doc.mode, doc.depth)),
        text_gamma_(blend::text_gamma()) {}

  std::expected<Plan, Unsupported> run() {
    if (mode_ == ColorMode::Multichannel) return std::unexpected(refuse("Multichannel inks (printed on the CPU)"));
    Pass clear;
    clear.kernel = Kernel::Clear;
    const std::uint32_t acc = emit(std::move(clear));
    const std::span<const Layer> layers(doc_.layers);
    std::size_t start = 0;
    for (std::size_t i = layers.size(); i-- > 0;)
      if (occludes_below(layers[i], mode_)) {
        start = i;
        break;
      }
    auto r = stack_inner(layers.subspan(start), acc, true, start);
    if (!r) return std::unexpected(r.error());
    Plan p;
    p.passes = std::move(passes_);
    p.checkpoints = std::move(checkpoints_);
    p.slots = static_cast<std::uint32_t>(refs_.size());
    p.result = *r;
    return p;
  }

 private:
  const Document& doc_;
  Rect canvas_;
  ColorMode mode_;
  SampleType depth_;
  std::optional<float> gamma_;
  float text_gamma_;
  std::vector<Pass> passes_;
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> refs_;
  std::vector<Checkpoint> checkpoints_;

  std::uint32_t alloc() {
    std::uint32_t s;
    if (!free_.empty()) {
      s = free_.back();
      free_.pop_back();
    } else {
      s = static_cast<std::uint32_t>(refs_.size());
      refs_.push_back(0);
    }
    refs_[s] = 1;
    return s;
  }
  void hold(std::uint32_t s, std::uint32_t n = 1) { refs_[s] += n; }
  void release(std::uint32_t s) {
    if (--refs_[s] == 0) free_.push_back(s);
  }

  std::uint32_t emit(Pass p) {
    p.target = alloc();
    if (mode_ == ColorMode::Lab) p.flags |= F_LAB;
    if (depth_ == SampleType::F32) p.flags |= F_HDR;
    const std::uint32_t t = p.target;
    const auto inputs = p.inputs;
    passes_.push_back(std::move(p));
    for (const auto& in : inputs)
      if (in) release(*in);
    return t;
  }

  std::uint32_t write_back(std::uint32_t dst, std::uint32_t src, const Rect& rect) {
    if (refs_[dst] != 1) {
      const std::uint32_t copy = alloc();
      Pass c;
      c.kernel = Kernel::CopyFull;
      c.inputs[0] = dst;
      c.target = copy;
      passes_.push_back(std::move(c));
      release(dst);
      dst = copy;
    }
    Pass c;
    c.kernel = Kernel::CopyRect;
    c.inputs[0] = src;
    c.target = dst;
    c.rect = rect;
    passes_.push_back(std::move(c));
    release(src);
    return dst;
  }

  std::expected<void, Unsupported> check_blending(const Layer& l, std::span<const Layer> clipped) const {
    if (blend_if_mode(mode_) && blend_if_active(l, mode_))
      return std::unexpected(refuse("Blend If on " + quoted(l) + " (composited on the CPU)"));
    if (advanced::advanced_active(l, clipped))
      return std::unexpected(refuse("Advanced Blending on " + quoted(l) + " (composited on the CPU)"));
    return {};
  }

  Pass lerp_channels(const std::array<float, 3>& w, std::uint32_t a, std::uint32_t b) const {
    Pass p;
    p.kernel = Kernel::Lerp;
    p.flags = F_CHANNELS;
    p.inputs[0] = a;
    p.inputs[1] = b;
    p.p0 = {w[0], w[1], w[2], 1.0f};
    return p;
  }

  Result stack_inner(std::span<const Layer> layers, std::uint32_t acc, bool top, std::size_t start) {
    const std::size_t n = layers.size();
    std::size_t i = 0;
    while (i < n) {
      const Layer& base = layers[i];
      std::size_t end = i + 1;
      if (!base.clipped)
        while (end < n && layers[end].clipped) ++end;
      const std::span<const Layer> clipped = layers.subspan(i + 1, end - i - 1);
      if (base.visible) {
        if (auto ok = check_blending(base, clipped); !ok) return std::unexpected(ok.error());
        if (const auto w = channel_weights(base, mode_)) {
          hold(acc);
          auto nslot = layer_any(base, clipped, acc);
          if (!nslot) return nslot;
          acc = emit(lerp_channels(*w, acc, *nslot));
        } else {
          auto r = layer_any(base, clipped, acc);
          if (!r) return r;
          acc = *r;
        }
        if (base.content.kind() == LayerContent::Kind::Adjustment && depth_ != SampleType::F32) {
          Pass q;
          q.kernel = Kernel::Lerp;
          q.flags = F_QUANT;
          q.inputs[0] = acc;
          q.p0[0] = depth_ == SampleType::U8 ? 255.0f : 32768.0f;
          acc = emit(std::move(q));
        }
      }
      if (top) {
        bool alone = true;
        for (std::size_t s = 0; s < refs_.size(); ++s)
          if (refs_[s] != (s == acc ? 1u : 0u)) alone = false;
        if (alone) {
          const std::size_t e = start > SIZE_MAX - end ? SIZE_MAX : start + end;
          checkpoints_.push_back(Checkpoint{start, e, passes_.size(), acc});
        }
      }
      i = end;
    }
    return acc;
  }

  Result layer_any(const Layer& base, std::span<const Layer> clipped, std::uint32_t backdrop) {
    const auto* g = base.content.get_if<LayerContent::Group>();
    if (g == nullptr || !g->artboard) return layer_plain(base, clipped, backdrop);
    const comps::Artboard& a = *g->artboard;
    const Rect r = Rect::intersect(a.rect, canvas_);
    if (r.is_empty()) return backdrop;
    std::optional<Vec4> bg;
    const auto& b = a.background.value;
    if (std::holds_alternative<comps::ArtboardBackground::White>(b))
      bg = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    else if (std::holds_alternative<comps::ArtboardBackground::Black>(b))
      bg = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    else if (const auto* c = std::get_if<Color>(&b); c != nullptr && c->alpha > 0.0f)
      bg = rgba_of(*c);
    hold(backdrop);
    std::uint32_t under = backdrop;
    if (bg) {
      Pass s;
      s.kernel = Kernel::Content;
      s.color = *bg;
      const std::uint32_t fill = emit(std::move(s));
      Pass bl;
      bl.kernel = Kernel::Blend;
      bl.inputs[0] = under;
      bl.inputs[1] = fill;
      under = emit(std::move(bl));
    }
    auto gslot = layer_plain(base, clipped, under);
    if (!gslot) return gslot;
    return write_back(backdrop, *gslot, r);
  }

  void text_gamma(const Layer& l, Pass& p) const {
    if (l.content.kind() == LayerContent::Kind::Text && text_gamma_ != 1.0f) {
      p.flags |= F_TEXT_GAMMA;
      p.p4[3] = text_gamma_;
    } else {
      p.p4[3] = 1.0f;
    }
  }

  Result layer_plain(const Layer& layer, std::span<const Layer> clipped_all, std::uint32_t backdrop) {
    std::vector<const Layer*> clipped;
    for (const Layer& k : clipped_all)
      if (k.visible) clipped.push_back(&k);
    const float o = layer.opacity * layer.fill_opacity;
    const auto kind = layer.content.kind();
    const bool effects = has_enabled_effect(layer);

    if (kind == LayerContent::Kind::Group && layer.blend == BlendMode::PassThrough &&
        layer.fill_opacity >= 1.0f && !effects) {
      const auto& g = layer.content.get<LayerContent::Group>();
      const bool mix = layer.vector_mask.has_value() || layer.mask.has_value() || o < 1.0f;
      const bool clips = !clipped.empty();
      hold(backdrop, (mix ? 1 : 0) + (clips ? 2 : 0));
      auto t = stack_inner(g.children, backdrop, false, 0);
      if (!t) return t;
      std::uint32_t ts = *t;
      if (mix) {
        Pass l;
        l.kernel = Kernel::Lerp;
        l.inputs[0] = backdrop;
        l.inputs[1] = ts;
        l.opacity = o;
        l.mask = mask_use(layer);
        ts = emit(std::move(l));
      }
      if (!clips) return ts;
      auto isolated = content(layer);
      if (!isolated) return isolated;
      hold(*isolated);
      std::uint32_t k = *isolated;
      for (const Layer* c : clipped) {
        auto r = atop(*c, k);
        if (!r) return r;
        k = *r;
      }
      auto blend = [&](std::uint32_t src) {
        Pass b;
        b.kernel = Kernel::Blend;
        b.opacity = o;
        b.inputs[0] = backdrop;
        b.inputs[1] = src;
        b.p4[3] = 1.0f;
        return emit(std::move(b));
      };
      const std::uint32_t x = blend(*isolated);
      const std::uint32_t y = blend(k);
      Pass d;
      d.kernel = Kernel::Lerp;
      d.flags = F_ADD_DIFF;
      d.inputs = {ts, y, x, std::nullopt};
      return emit(std::move(d));
    }

    if (kind == LayerContent::Kind::Adjustment) {
      hold(backdrop);
      auto k = adjust(layer.content.get<LayerContent::Adjustment>(), backdrop);
      if (!k) return k;
      std::uint32_t ks = *k;
      for (const Layer* c : clipped) {
        auto r = atop(*c, ks);
        if (!r) return r;
        ks = *r;
      }
      Pass m;
      m.kernel = Kernel::AdjMix;
      m.mode = static_cast<std::uint8_t>(layer.blend);
      m.opacity = o;
      m.inputs[0] = backdrop;
      m.inputs[1] = ks;
      m.mask = mask_use(layer);
      return emit(std::move(m));
    }

    if (effects)
      return std::unexpected(refuse("layer effects on " + quoted(layer) + " (composited on the CPU)"));

    if (kind == LayerContent::Kind::Shape && !clipped.empty())
      return std::unexpected(
          refuse("layers clipped to the shape " + quoted(layer) + " (composited on the CPU)"));

    const std::optional<Rect> b = composite_bounds(layer, canvas_);
    if (b && b->is_empty()) {
      for (const Layer* c : clipped)
        if (auto ok = check_blending(*c, {}); !ok) return std::unexpected(ok.error());
      return backdrop;
    }
    const bool restricted = b && 2 * area(*b) <= area(canvas_);
    const std::size_t note = passes_.size();
    if (restricted) hold(backdrop);
    auto c = content(layer);
    if (!c) return c;
    std::uint32_t cs = *c;
    for (const Layer* k : clipped) {
      auto r = atop(*k, cs);
      if (!r) return r;
      cs = *r;
    }
    if (restricted)
      for (std::size_t i = note; i < passes_.size(); ++i) {
        Pass& p = passes_[i];
        if (!p.rect && p.kernel != Kernel::Clear && p.kernel != Kernel::CopyFull) p.rect = *b;
      }
    Pass bl;
    bl.kernel = Kernel::Blend;
    bl.mode = static_cast<std::uint8_t>(layer.blend);
    bl.opacity = layer.opacity;
    bl.fill = layer.fill_opacity;
    bl.inputs[0] = backdrop;
    bl.inputs[1] = cs;
    text_gamma(layer, bl);
    if (restricted) bl.rect = *b;
    const std::uint32_t r = emit(std::move(bl));
    if (restricted) return write_back(backdrop, r, *b);
    return r;
  }

  std::optional<MaskUse> mask_use(const Layer& layer) const {
    if (std::optional<Surface> m = masks::combined_mask(layer, canvas_)) {
      MaskUse u;
      u.kind = TexUse::Kind::Owned;
      u.owned = std::make_shared<const Surface>(std::move(*m));
      u.layer = layer.id;
      u.density = 1.0f;
      const auto d = u.owned->default_pixel();
      u.default_ = d.empty() ? 1.0f : d[0];
      return u;
    }
    if (layer.mask && layer.mask->enabled) {
      MaskUse u;
      u.surface = &layer.mask->surface;
      u.layer = layer.id;
      u.density = layer.mask->density;
      const auto d = layer.mask->surface.default_pixel();
      u.default_ = d.empty() ? 1.0f : d[0];
      return u;
    }
    return std::nullopt;
  }

  Pass surface_content(const Layer& layer, const Surface* s) const {
    Pass p;
    p.kernel = Kernel::Content;
    p.mask = mask_use(layer);
    if (s == nullptr) return p;  // no rendered surface: transparent
    if (!s->tiles.empty()) p.tex = TexUse{TexUse::Kind::Doc, s, nullptr, layer.id, Role::Content};
    const std::vector<float> d = s->default_pixel();
    p.color = to_rgba(s->format, d);
    return p;
  }

  Result content(const Layer& layer) {
    const LayerContent& c = layer.content;
    switch (c.kind()) {
      case LayerContent::Kind::Group: {
        Pass clear;
        clear.kernel = Kernel::Clear;
        const std::uint32_t e = emit(std::move(clear));
        auto g = stack_inner(c.get<LayerContent::Group>().children, e, false, 0);
        if (!g) return g;
        if (layer.mask || layer.vector_mask) {
          Pass m;
          m.kernel = Kernel::Mask;
          m.inputs[0] = *g;
          m.mask = mask_use(layer);
          return emit(std::move(m));
        }
        return *g;
      }
      case LayerContent::Kind::Adjustment:
        return std::unexpected(refuse("adjustment layer reached the content planner"));
      case LayerContent::Kind::Fill: {
        const Fill& fill = c.get<LayerContent::Fill>();
        if (layer.fill_cache && layer.fill_cache->fill == fill)
          return emit(surface_content(layer, &layer.fill_cache->surface));
        if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
          if (mode_ == ColorMode::Cmyk) return std::unexpected(refuse("native CMYK fill (composited on the CPU)"));
          Pass p = surface_content(layer, nullptr);
          p.color = rgba_of(solid->color);
          return emit(std::move(p));
        }
        if (const auto* g = std::get_if<Fill::Gradient>(&fill.value)) {
          std::vector<float> pos;
          for (const auto& s : g->stops) pos.push_back(s.first);
          if (auto ok = check_gradient_stops(pos); !ok) return std::unexpected(ok.error());
          pos.clear();
          for (const auto& s : g->opacity_stops) pos.push_back(s.first);
          if (auto ok = check_gradient_stops(pos); !ok) return std::unexpected(ok.error());
          if (mode_ == ColorMode::Cmyk) return std::unexpected(refuse("native CMYK fill (composited on the CPU)"));
          return std::unexpected(refuse("gradient fill " + quoted(layer) + " (composited on the CPU)"));
        }
        return std::unexpected(refuse("pattern fill " + quoted(layer) + " (composited on the CPU)"));
      }
      default:
        return emit(surface_content(layer, layer.surface()));
    }
  }

  Result atop(const Layer& layer, std::uint32_t base) {
    if (auto ok = check_blending(layer, {}); !ok) return std::unexpected(ok.error());
    if (const auto w = channel_weights(layer, mode_)) {
      hold(base);
      auto n = atop_any(layer, base);
      if (!n) return n;
      return emit(lerp_channels(*w, base, *n));
    }
    return atop_any(layer, base);
  }

  Result atop_any(const Layer& layer, std::uint32_t base) {
    const float o = layer.opacity * layer.fill_opacity;
    if (layer.content.kind() == LayerContent::Kind::Adjustment) {
      hold(base);
      auto k = adjust(layer.content.get<LayerContent::Adjustment>(), base);
      if (!k) return k;
      Pass m;
      m.kernel = Kernel::AdjMix;
      m.mode = static_cast<std::uint8_t>(layer.blend);
      m.opacity = o;
      m.inputs[0] = base;
      m.inputs[1] = *k;
      m.mask = mask_use(layer);
      return emit(std::move(m));
    }
    if (has_enabled_effect(layer))
      return std::unexpected(refuse("layer effects on " + quoted(layer) + " (composited on the CPU)"));
    auto c = content(layer);
    if (!c) return c;
    Pass a;
    a.kernel = Kernel::Atop;
    a.mode = static_cast<std::uint8_t>(layer.blend);
    a.opacity = o;
    a.inputs[0] = base;
    a.inputs[1] = *c;
    text_gamma(layer, a);
    return emit(std::move(a));
  }

  Result adjust(const adjust::Adjustment& a, std::uint32_t slot) {
    if (const auto* gm = a.get_if<adjust::GradientMap>()) {
      std::vector<float> pos;
      for (const auto& s : gm->stops) pos.push_back(s.first);
      if (auto ok = check_gradient_stops(pos); !ok) return std::unexpected(ok.error());
    }
    if (const auto* l = a.get_if<adjust::Levels>(); l != nullptr && l->space != adjust::ToneSpace::Rgb)
      return std::unexpected(refuse("Levels on CMYK/Lab channels (evaluated on the CPU)"));
    if (const auto* c = a.get_if<adjust::Curves>(); c != nullptr && c->space != adjust::ToneSpace::Rgb)
      return std::unexpected(refuse("Curves on CMYK/Lab channels (evaluated on the CPU)"));
    AdjustProgram prog = adjustment_program(a, gamma_, depth_);
    Pass p;
    p.kernel = Kernel::Adjust;
    p.kind = prog.kind;
    p.p0 = prog.p0;
    p.p1 = prog.p1;
    p.p2 = prog.p2;
    p.p3 = prog.p3;
    if (prog.lut) p.lut = std::make_shared<const LutRows>(std::move(*prog.lut));
    p.inputs[0] = slot;
    p.adjustment = &a;
    return emit(std::move(p));
  }
};

}  // namespace

std::string_view kernel_name(Kernel k) { return kKernelNames[static_cast<std::size_t>(k)]; }

std::expected<void, Unsupported> check_gradient_stops(std::vector<float> positions) {
  std::sort(positions.begin(), positions.end());
  for (std::size_t i = 1; i < positions.size(); ++i)
    if (positions[i] == positions[i - 1])
      return std::unexpected(refuse("coincident gradient stops (composited on the CPU)"));
  return {};
}

std::expected<Plan, Unsupported> plan(const Document& doc) { return Planner(doc).run(); }

}  // namespace brevanto::gpu::compositor
