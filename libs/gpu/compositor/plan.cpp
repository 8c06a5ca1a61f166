/*
 * Turns a document into a flat list of GPU passes that read and write numbered slots, or refuses
 * with a text naming the obstacle. The planner walks the layers from bottom to top and appends
 * passes as it goes, with separate routes for groups, adjustments, split shapes and layers with
 * effects. Slots are reference counted: a method that draws onto a backdrop spends one reference
 * to it and returns a slot carrying one. A slot that is needed again must therefore be held before
 * it is passed on, because a freed slot is reused.
 */
#include "gpu/compositor/plan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <span>
#include <variant>

#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "base/numeric.hpp"
#include "compose/content/fill_content.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "compose/content/shape_split.hpp"
#include "compose/core/bounds.hpp"
#include "compose/effects/effect_queries.hpp"
#include "compose/effects/effect_strength.hpp"
#include "compose/effects/fx_maps.hpp"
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
#include "doc/model/pattern.hpp"
#include "gpu/compositor/programs.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu::compositor {

namespace {

// Indexed directly by the numeric value of Kernel, so the order has to follow the enumerators; a
// name inserted out of step would shift the ones after it.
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

// Builds one plan and is then spent, since run moves its vectors out. Passes keep pointers into
// the document (surfaces, gradients, patterns, adjustments), so the document has to outlive the
// plan and stay unchanged while the plan is in use.
class Planner {
 public:
  // Document sides are unsigned and rectangles signed, so each side is cut to 2147483647 before
  // the cast; a width of 3000000000 would otherwise turn negative.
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
    const LayerSpan layers(doc_.layers);
    std::size_t start = 0;
    // The search runs from the top down and stops at the first layer that hides what lies below:
    // with five layers and an occluding one at index 2, layers 0 and 1 yield no passes. Without
    // such a layer start stays 0.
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
    p.fx_layers = std::move(fx_layers_);
    // refs_ grows when no free slot is left and never shrinks, so its size is the largest number
    // of slots live at once.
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
  // Reference count by slot number; a slot is in free_ exactly when its count has dropped to 0.
  std::vector<std::uint32_t> refs_;
  std::vector<Checkpoint> checkpoints_;
  std::vector<FxLayer> fx_layers_;

  // Hands out the most recently freed slot, or a new number when none is free, with a count of 1.
  // No clear is emitted, so the first pass into a reused slot must not count on its contents.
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
  // Call it once per reference: another call on a freed slot would wrap the unsigned count to
  // 4294967295, and the slot would be handed out while counted wrongly.
  void release(std::uint32_t s) {
    if (--refs_[s] == 0) free_.push_back(s);
  }

  // The pass that blends `top` onto `backdrop` with the layer's mode, opacity and fill.
  static Pass layer_blend(const Layer& layer, std::uint32_t backdrop, std::uint32_t top) {
    Pass bl;
    bl.kernel = Kernel::Blend;
    bl.mode = static_cast<std::uint8_t>(layer.blend);
    bl.opacity = layer.opacity;
    bl.fill = layer.fill_opacity;
    bl.inputs[0] = backdrop;
    bl.inputs[1] = top;
    return bl;
  }

  // Appends a pass and settles its references. The target is allocated before the inputs are
  // released, so a pass cannot write a slot it reads: with a backdrop in slot 0 at count 1 and no
  // free slot, the result goes to slot 1 and slot 0 becomes free for the next pass. A slot listed
  // twice in the inputs gives up two references.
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

  // Spends one reference to dst and one to src, and returns a slot with src's rect laid over dst.
  // It writes in place when the caller holds the sole reference; otherwise dst is copied whole
  // first, so its other holders keep their pixels. CopyRect targets a slot that already exists,
  // which is why it bypasses emit and its allocation.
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

  // Tested before the layer's own passes are emitted. atop gives an empty span, since a layer
  // clipped to another has no clipped layers of its own in this planner.
  std::expected<void, Unsupported> check_blending(const Layer& l, LayerSpan clipped) const {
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

  // Composites sibling layers onto acc, spending that reference. An unclipped layer gathers the
  // clipped layers directly after it into one run: in [A, b, c, D] with b and c clipped, the runs
  // are A with b and c, then D. A clipped layer at the start of the list forms a run of its own.
  // An invisible base drops its whole run.
  Result stack_inner(LayerSpan layers, std::uint32_t acc, bool top, std::size_t start) {
    const std::size_t n = layers.size();
    std::size_t i = 0;
    while (i < n) {
      const Layer& base = layers[i];
      std::size_t end = i + 1;
      if (!base.clipped)
        while (end < n && layers[end].clipped) ++end;
      const LayerSpan clipped = layers.subspan(i + 1, end - i - 1);
      if (base.visible) {
        if (auto ok = check_blending(base, clipped); !ok) return std::unexpected(ok.error());
        if (const auto w = channel_weights(base, mode_)) {
          // layer_any spends one reference to acc and the Lerp below spends the other, so the
          // pixels from before the layer are still there for the per-channel mix.
          hold(acc);
          auto nslot = layer_any(base, clipped, acc);
          if (!nslot) return nslot;
          acc = emit(lerp_channels(*w, acc, *nslot));
        } else {
          auto r = layer_any(base, clipped, acc);
          if (!r) return r;
          acc = *r;
        }
        // Outside F32 documents a quantising pass follows each visible adjustment run, with 255 as
        // its level count for U8 and 32768 otherwise.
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
        // A checkpoint is taken when acc, at count 1, is the sole live slot, so later passes
        // depend on nothing else drawn so far. Nested stacks take none. The end index is made
        // absolute and saturates: start 2 and end 3 give 5.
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

  // Artboard groups are drawn over their background and cut to their rectangle; other layers go
  // straight to layer_plain. An artboard with no part on the canvas returns the backdrop with its
  // reference unspent, and its children are not visited.
  Result layer_any(const Layer& base, LayerSpan clipped, std::uint32_t backdrop) {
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
    // Drawing the background and the children spends one reference and write_back the other. Only
    // r is copied back, so whatever the children painted beyond the artboard does not reach the
    // backdrop.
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

  // p4[3] is 1 where no text gamma applies. Several passes that do not come through here write the
  // same 1 themselves.
  void text_gamma(const Layer& l, Pass& p) const {
    if (l.content.kind() == LayerContent::Kind::Text && text_gamma_ != 1.0f) {
      p.flags |= F_TEXT_GAMMA;
      p.p4[3] = text_gamma_;
    } else {
      p.p4[3] = 1.0f;
    }
  }

  // Draws one layer and its visible clipped layers onto the backdrop. The branches are tried in a
  // fixed order: pass-through group, adjustment, effects, split shape, then the general case. A
  // pass-through group with fill below 1 or an enabled effect misses the first branch and is
  // rendered in isolation by content instead.
  Result layer_plain(const Layer& layer, LayerSpan clipped_all, std::uint32_t backdrop) {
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
      // Stacking the children spends one reference. Mixing back by mask or opacity needs one more,
      // and clipped layers need two for the pair of blends below. With both, the hold adds 3, and
      // stack_inner, the Lerp and the two blends spend the four.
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
      // Clipped layers need the group's own pixels as their base, so the group is rendered a
      // second time on a clear slot. That result is blended onto the backdrop without the clipped
      // layers (x) and with them (y), and the last Lerp takes both beside the plain group result
      // ts. The extra hold on it covers the atop chain and the blend for x.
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
      // The backdrop is read twice: by the Adjust pass, and by AdjMix, which mixes the adjusted
      // pixels in under the layer's mask, mode and opacity. Clipped layers land on the adjusted
      // pixels before that mix, so the mask and opacity govern them too.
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

    if (effects) return effects_plan(layer, clipped, backdrop, false);

    // A stroked shape with clipped layers: they clip to its fill alone, and its stroke
    // stays above them.
    if (kind == LayerContent::Kind::Shape && !clipped.empty())
      if (auto parts = shape_split::split(layer.content.get<LayerContent::Shape>(), canvas_, depth_)) {
        std::uint32_t f = shape_part(layer, Role::Content, std::move(parts->fill));
        for (const Layer* c : clipped) {
          auto r = atop(*c, f);
          if (!r) return r;
          f = *r;
        }
        const std::uint32_t st = shape_part(layer, Role::Stroke, std::move(parts->stroke));
        Pass over;
        over.kernel = Kernel::Blend;
        over.inputs[0] = f;
        over.inputs[1] = st;
        over.p4[3] = 1.0f;
        std::uint32_t part = emit(std::move(over));
        // shape_part leaves the layer's masks out, so they are applied here once, after the stroke
        // has been laid over the fill and its clipped layers.
        if (std::optional<MaskUse> m = mask_use(layer)) {
          Pass mp;
          mp.kernel = Kernel::Mask;
          mp.inputs[0] = part;
          mp.mask = std::move(m);
          part = emit(std::move(mp));
        }
        Pass bl = layer_blend(layer, backdrop, part);
        bl.p4[3] = 1.0f;
        return emit(std::move(bl));
      }

    const std::optional<Rect> b = composite_bounds(layer, canvas_);
    // Nothing is drawn, yet the clipped layers are still tested, so an unsupported one is refused
    // here just as it would be over a base with pixels. The backdrop goes back with its reference
    // unspent.
    if (b && b->is_empty()) {
      for (const Layer* c : clipped)
        if (auto ok = check_blending(*c, {}); !ok) return std::unexpected(ok.error());
      return backdrop;
    }
    // A layer whose bounds take up at most half of the canvas is drawn inside them and copied
    // back: on a 1000 by 1000 canvas, bounds of 500 by 1000 qualify and 501 by 1000 do not. This
    // needs an extra reference to the backdrop, which write_back spends.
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
    // The passes emitted since note are narrowed afterwards, because content and atop are not told
    // the bounds. A pass that already has a rectangle keeps it, and Clear and CopyFull still cover
    // their whole slot.
    if (restricted)
      for (std::size_t i = note; i < passes_.size(); ++i) {
        Pass& p = passes_[i];
        if (!p.rect && p.kernel != Kernel::Clear && p.kernel != Kernel::CopyFull) p.rect = *b;
      }
    Pass bl = layer_blend(layer, backdrop, cs);
    text_gamma(layer, bl);
    if (restricted) bl.rect = *b;
    const std::uint32_t r = emit(std::move(bl));
    if (restricted) return write_back(backdrop, r, *b);
    return r;
  }

  // Prefers the mask that applied_mask renders; passes then share ownership of that surface and
  // its density is 1. Otherwise an enabled layer mask is borrowed from the document with its own
  // density. A surface without a default pixel gets a default of 1. With neither mask the result
  // is empty, which callers may pass on as it is.
  std::optional<MaskUse> mask_use(const Layer& layer) const {
    if (std::optional<Surface> m = masks::applied_mask(layer, canvas_)) {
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

  // A gradient fill as one Content pass: the layout over the fill's frame in p0..p2 (as
  // the CPU compositor lays it out), the ramp in four lookup rows, dithered colours
  // quantised to the document's depth.
  Pass gradient_content(const Layer& layer, const Fill& fill, const Fill::Gradient& g) const {
    Pass p = surface_content(layer, nullptr);
    p.gradient = true;
    const Rect frame = fill_frame(layer, canvas_);
    const GradientGeometry geo =
        fill_layout::gradient_layout(g.style, frame, g.angle, g.scale, g.offset.first, g.offset.second);
    p.p0 = {geo.angle, geo.scale, g.reverse ? 1.0f : 0.0f, static_cast<float>(g.style)};
    // Each side of an empty frame is 0, which the kernel reads as 1 as the CPU compositor does.
    p.p1 = {static_cast<float>(frame.x0), static_cast<float>(frame.y0),
            frame.x1 > frame.x0 ? static_cast<float>(frame.width()) : 0.0f,
            frame.y1 > frame.y0 ? static_cast<float>(frame.height()) : 0.0f};
    p.p2 = {geo.offset_x, geo.offset_y, quantize_levels(depth_).value_or(0.0f), g.dither ? 1.0f : 0.0f};
    p.p3 = gradient_turn(frame, geo.angle, geo.offset_x, geo.offset_y);
    p.lut = std::make_shared<const LutRows>(fill_gradient_rows(fill));
    p.gradient_fill = &fill;
    return p;
  }

  // A surface without tiles needs no texture: its default pixel, converted to RGBA, becomes the
  // colour of the pass. With tiles, that colour goes along beside the texture borrowed from the
  // document.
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

  // One Content pass for a part of a split shape: the part's own pixels, no mask.
  std::uint32_t shape_part(const Layer& layer, Role role, Surface part) {
    Pass p;
    p.kernel = Kernel::Content;
    // Read before part is moved into shared ownership below; after the move its format and default
    // pixel could no longer be relied on.
    p.color = to_rgba(part.format, part.default_pixel());
    if (!part.tiles.empty()) {
      TexUse t;
      t.kind = TexUse::Kind::Owned;
      t.owned = std::make_shared<const Surface>(std::move(part));
      t.layer = layer.id;
      t.role = role;
      p.tex = std::move(t);
    }
    return emit(std::move(p));
  }

  // Renders a layer's own pixels into a slot of their own, detached from any backdrop, and returns
  // it with one reference. Masks are already applied here, while blend mode and opacity are left
  // to the caller. A pattern fill whose pattern is missing yields a cleared slot.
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
        // The cached rendering counts only while the fill stored with it equals the layer's fill.
        // The test comes before the gradient and CMYK refusals, so a fill with a current cache is
        // planned even where the same fill without one would be refused.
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
          // Colour stops and opacity stops are checked as separate ramps, so one of each may share
          // a position while two of the same kind may not.
          pos.clear();
          for (const auto& s : g->opacity_stops) pos.push_back(s.first);
          if (auto ok = check_gradient_stops(pos); !ok) return std::unexpected(ok.error());
          if (mode_ == ColorMode::Cmyk) return std::unexpected(refuse("native CMYK fill (composited on the CPU)"));
          // A non-finite layout setting makes every position NaN, which the kernels do not
          // order as the processor does; the CPU compositor draws such a fill.
          if (!std::isfinite(g->angle) || !std::isfinite(g->scale) || !std::isfinite(g->offset.first) ||
              !std::isfinite(g->offset.second))
            return std::unexpected(
                refuse("non-finite gradient setting on " + quoted(layer) + " (composited on the CPU)"));
          return emit(gradient_content(layer, fill, *g));
        }
        // A pattern fill: the pattern painted over a transparent slot, then the masks.
        const auto& fp = std::get<Fill::Pattern>(fill.value);
        Pass clear;
        clear.kernel = Kernel::Clear;
        std::uint32_t e = emit(std::move(clear));
        Paint paint;
        paint.pattern = find_pattern(fp.id, fp.name);
        if (paint.pattern == nullptr) return e;
        const Rect frame = fill_frame(layer, canvas_);
        const bool framed = frame.x0 < frame.x1 && frame.y0 < frame.y1;
        paint.kind = Paint::Kind::Pattern;
        // The frame's corner is added for a linked pattern with a non-empty frame: with x0 = 40
        // and a phase of 5 the origin is 45, and unlinked it is 5.
        paint.ox = (fp.link && framed ? static_cast<double>(frame.x0) : 0.0) + static_cast<double>(fp.phase.first);
        paint.oy = (fp.link && framed ? static_cast<double>(frame.y0) : 0.0) + static_cast<double>(fp.phase.second);
        paint.angle = fp.angle;
        paint.scale = fp.scale;
        // e is both the accumulated slot and the layer input. paint_k spends the reference passed
        // in for the first and adds one for the second, so the count goes from 1 to 2 and back to
        // 0 after the pass. A Cover without a map means full coverage.
        e = paint_k(e, e, Cover{}, paint, BlendMode::Normal, 0, canvas_, 1.0f, 1.0f);
        if (layer.mask || layer.vector_mask) {
          Pass m;
          m.kernel = Kernel::Mask;
          m.inputs[0] = e;
          m.mask = mask_use(layer);
          return emit(std::move(m));
        }
        return e;
      }
      default:
        return emit(surface_content(layer, layer.surface()));
    }
  }

  // Draws a clipped layer onto base, spending one reference to it. Channel weights work as in
  // stack_inner: the extra hold lets the Lerp read base as it was before the layer.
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
    if (has_enabled_effect(layer)) return effects_plan(layer, {}, base, true);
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

  // ---- Layers with effects ----------------------------------------------------------------

  // What an effect pass paints with.
  struct Paint {
    enum class Kind : std::uint8_t { None, Solid, Gradient, Glow, Pattern };
    Kind kind = Kind::None;
    Vec4 color{};
    // Points into the effect held by the document, as pattern below points into the document's
    // pattern list; neither is owned here.
    const effects::Gradient* gradient = nullptr;
    Rect frame;
    float gain = 1.0f;
    double ox = 0.0, oy = 0.0;
    float angle = 0.0f, scale = 1.0f;
    const pattern::Pattern* pattern = nullptr;
  };
  // Coverage of an effect pass: a map with the value it has outside its region, or full.
  struct Cover {
    std::optional<MapRef> map;
    float outside = 0.0f;
  };

  // The colour's own alpha is replaced by 1, unlike in rgba_of; the effect's opacity reaches the
  // pass as a separate value.
  static Paint solid(const Color& c) {
    Paint p;
    p.kind = Paint::Kind::Solid;
    const auto rgb = c.to_rgb();
    p.color = {rgb[0], rgb[1], rgb[2], 1.0f};
    return p;
  }
  // A document pattern by id, then name; none when missing or empty.
  const pattern::Pattern* find_pattern(std::string_view id, std::string_view name) const {
    const pattern::Pattern* pat = pattern::find(doc_.patterns, id, name);
    if (pat == nullptr || pat->width == 0 || pat->height == 0) return nullptr;
    return pat;
  }
  // A pattern that cannot be found comes back as Kind::None, which paint_k skips and the outer
  // strokes mark as missing. The origin is used for patterns alone and the frame for gradients
  // alone.
  Paint paint_of(const effects::FxPaint& fp, const Rect& frame, double ox, double oy) const {
    return std::visit(
        [&](const auto& v) -> Paint {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Color>) {
            return solid(v);
          } else if constexpr (std::is_same_v<T, effects::Gradient>) {
            Paint p;
            p.kind = Paint::Kind::Gradient;
            p.gradient = &v;
            p.frame = frame;
            return p;
          } else {
            Paint p;
            p.pattern = find_pattern(v.id, v.name);
            if (p.pattern == nullptr) return p;
            p.kind = Paint::Kind::Pattern;
            p.ox = ox;
            p.oy = oy;
            p.scale = v.scale;
            return p;
          }
        },
        fp.value);
  }
  // Turns a gradient paint into Kind::Glow and leaves other kinds as they are. The gain is 1 over
  // the squared range: 0.5 gives 4, and a range of 0 is raised to 0.01 and gives 10000, so there
  // is no division by zero. A non-finite range counts as 1.
  Paint glow_paint(const effects::Glow& g, const Rect& frame, double ox, double oy) const {
    Paint p = paint_of(g.paint, frame, ox, oy);
    if (p.kind == Paint::Kind::Gradient) {
      p.kind = Paint::Kind::Glow;
      const float r = std::isfinite(g.range) ? std::clamp(g.range, 0.01f, 1.0f) : 1.0f;
      p.gain = 1.0f / (r * r);
    }
    return p;
  }

  // Builds a pass without emitting it, so the caller must already hold the references to a and b.
  // p2[2] selects the paint: 0 is a flat colour, 1 a gradient, 2 a pattern and 4 a glow;
  // effects_plan sets 3 itself for a stroke whose pattern is missing.
  Pass fx_pass_kernel(Kernel kernel, std::uint32_t a, std::optional<std::uint32_t> b, const Paint& paint,
                      BlendMode mode, float opacity, std::uint32_t flags, const Rect& rect) const {
    Pass p;
    p.kernel = kernel;
    p.inputs[0] = a;
    p.inputs[1] = b;
    p.mode = static_cast<std::uint8_t>(mode);
    p.opacity = opacity;
    p.flags = flags;
    p.rect = rect;
    switch (paint.kind) {
      case Paint::Kind::None:
      case Paint::Kind::Solid:
        p.color = paint.color;
        p.p2[2] = 0.0f;
        break;
      case Paint::Kind::Gradient: {
        const effects::Gradient& g = *paint.gradient;
        const auto geo = fill_layout::gradient_layout(g.style, paint.frame, g.angle, g.scale, g.offset.first,
                                                      g.offset.second);
        p.p0 = {geo.angle, geo.scale, g.reverse ? 1.0f : 0.0f, static_cast<float>(g.style)};
        p.p1 = {static_cast<float>(paint.frame.x0), static_cast<float>(paint.frame.y0),
                static_cast<float>(paint.frame.width()), static_cast<float>(paint.frame.height())};
        p.p2[0] = geo.offset_x;
        p.p2[1] = geo.offset_y;
        p.p2[2] = 1.0f;
        p.p3 = gradient_turn(paint.frame, geo.angle, geo.offset_x, geo.offset_y);
        p.lut = std::make_shared<const LutRows>(gradient_rows(g));
        p.fx_gradient = &g;
        break;
      }
      case Paint::Kind::Glow:
        p.p0[0] = paint.gain;
        p.p2[2] = 4.0f;
        p.lut = std::make_shared<const LutRows>(gradient_rows(*paint.gradient));
        p.fx_gradient = paint.gradient;
        break;
      case Paint::Kind::Pattern: {
        // Placed as the processor places its patterns, in double precision.
        const double th = static_cast<double>(paint.angle) * std::numbers::pi / 180.0;
        const double c = std::cos(th), s = std::sin(th), inv = pattern::inverse_scale(paint.scale);
        p.p2[2] = 2.0f;
        p.p3 = {static_cast<float>(paint.ox), static_cast<float>(paint.oy), static_cast<float>(c), static_cast<float>(s)};
        // This assigns all four values of p4, which is why paint_k writes its factor into p4[3]
        // after the call and not before.
        p.p4 = {static_cast<float>(inv), static_cast<float>(paint.pattern->width),
                static_cast<float>(paint.pattern->height), 0.0f};
        p.pattern = paint.pattern;
        p.fx_place = {paint.ox, paint.oy, c, s, inv};
        break;
      }
    }
    return p;
  }

  // Adds a reference for a slot about to become a pass input, so that the release in emit leaves
  // the caller's own reference in place.
  std::uint32_t in(std::uint32_t s) {
    hold(s);
    return s;
  }

  // One FxPaint pass over acc (whose reference it takes); acc unchanged without a paint.
  std::uint32_t paint_k(std::uint32_t acc, std::uint32_t layer, const Cover& cover, const Paint& paint, BlendMode mode,
                        std::uint32_t flags, const Rect& rect, float opacity, float k) {
    // Leaves before any hold, so the reference to acc passes back to the caller and the count of
    // layer stays as it was.
    if (paint.kind == Paint::Kind::None) return acc;
    Pass p = fx_pass_kernel(Kernel::FxPaint, acc, in(layer), paint, mode, opacity, flags, rect);
    p.p4[3] = k;
    if (cover.map) {
      // With kind 0 the coverage comes from the map, and p2[3] gives its value beyond the map's
      // region. Kind 1 has no map and covers fully.
      p.kind = 0;
      p.map = cover.map;
      p.p2[3] = cover.outside;
    } else {
      p.kind = 1;
    }
    return emit(std::move(p));
  }

  // Whether every number of the effect's settings is finite: offsets and reaches are
  // computed from them in integers.
  static bool finite_settings(const effects::Effect& e) {
    const auto ok = [](std::initializer_list<float> v) {
      return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
    };
    // Types without a branch of their own reach the last one, which tests the common opacity
    // alone. A new effect type with more numbers needs its own branch, or those numbers go
    // unchecked.
    return std::visit(
        [&](const auto& s) -> bool {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, effects::DropShadow> || std::is_same_v<T, effects::InnerShadow>)
            return ok({s.common.opacity, s.angle, s.distance, s.spread, s.size, s.noise});
          else if constexpr (std::is_same_v<T, effects::OuterGlow> || std::is_same_v<T, effects::InnerGlow>)
            return ok({s.common.opacity, s.spread, s.size, s.range, s.jitter, s.noise});
          else if constexpr (std::is_same_v<T, effects::Stroke>)
            return ok({s.common.opacity, s.size});
          else if constexpr (std::is_same_v<T, effects::Satin>)
            return ok({s.common.opacity, s.angle, s.distance, s.size});
          else if constexpr (std::is_same_v<T, effects::BevelEmboss>)
            return ok({s.depth, s.size, s.soften, s.angle, s.altitude, s.highlight.opacity, s.shadow.opacity}) &&
                   (!s.texture || ok({s.texture->scale, s.texture->depth, s.texture->phase.first, s.texture->phase.second}));
          else if constexpr (std::is_same_v<T, effects::PatternOverlay>)
            return ok({s.common.opacity, s.scale, s.angle, s.phase.first, s.phase.second});
          else if constexpr (std::is_same_v<T, effects::GradientOverlay>)
            return ok({s.common.opacity, s.gradient.angle, s.gradient.scale, s.gradient.offset.first,
                       s.gradient.offset.second});
          else
            return ok({s.common.opacity});
        },
        e.value);
  }

  // Plans a layer with enabled effects. The exterior slot e collects what is painted around and
  // behind the shape, the interior slot ii what is painted on it, and a merge joins both over
  // base. mslot (the pixels with clipped layers), q (the shape) and sslot (the split stroke) each
  // keep one reference until the end, so passes that read them along the way take them through
  // in(). The caller's reference to base is spent last.
  Result effects_plan(const Layer& layer, const std::vector<const Layer*>& clipped, std::uint32_t base, bool atop_mode) {
    const Effects& fx = *layer.effects;
    // The effect numbers in MapRef are positions in this list of enabled effects, not in fx.items.
    std::vector<const effects::Effect*> list;
    for (const effects::Effect& e : fx.items)
      if (e.enabled()) list.push_back(&e);
    for (const effects::Effect* e : list)
      if (!finite_settings(*e))
        return std::unexpected(
            refuse("non-finite effect setting on " + quoted(layer) + " (composited on the CPU)"));
    // A stroked shape that splits is drawn from its fill part and its stroke part apart.
    std::optional<shape_split::Parts> parts;
    if (const auto* shape = layer.content.get_if<LayerContent::Shape>(); shape != nullptr && shape->stroke)
      parts = shape_split::split(*shape, canvas_, depth_);
    // 1. Rectangles.
    const Rect bounds = layer_bounds(layer, canvas_);
    const std::int64_t m = effects::margin(fx);
    // Edges move in 64 bits and are clamped afterwards, so a margin cannot wrap an edge near the
    // 32-bit limits.
    auto grow = [&](const Rect& r) {
      return Rect{clamp_i32(std::int64_t{r.x0} - m), clamp_i32(std::int64_t{r.y0} - m), clamp_i32(std::int64_t{r.x1} + m),
                  clamp_i32(std::int64_t{r.y1} + m)};
    };
    Rect region = bounds.is_empty() ? Rect{} : grow(bounds);
    const Rect grown_canvas = grow(canvas_);
    // The region is cut to the grown canvas only when it is more than 1.25 times as large. For a
    // 100 by 100 canvas and a margin of 10 the grown canvas has 14400 pixels and the limit is
    // 18000: a region of 150 by 120 stays whole, one of 200 by 120 is cut.
    if (!region.is_empty() && static_cast<double>(area(region)) > 1.25 * static_cast<double>(area(grown_canvas))) {
      region = Rect::intersect(region, grown_canvas);
      if (region.is_empty()) region = Rect{};
    }
    Rect shape_bounds = bounds;
    if (const auto pb = paint_bounds(layer); pb && !pb->is_empty()) shape_bounds = *pb;
    // The work rectangle that bounds the passes below: the grown region when the layer is
    // transparent outside, otherwise the whole canvas.
    const Rect w = transparent_outside(layer) ? region : canvas_;
    double ref_x = shape_bounds.x0, ref_y = shape_bounds.y0;
    if (fx.reference) {
      ref_x = fx.reference->first;
      ref_y = fx.reference->second;
    }
    // 2, 3. The layer's pixels and its clipped layers.
    std::optional<std::uint32_t> sslot;
    Result f;
    if (parts) {
      f = shape_part(layer, Role::Content, std::move(parts->fill));
      passes_.back().rect = w;
      sslot = shape_part(layer, Role::Stroke, std::move(parts->stroke));
      passes_.back().rect = w;
    } else {
      f = content(layer);
      if (!f) return f;
      // After a group the last pass may belong to one of its children, so it is not narrowed. In
      // the split case above, shape_part has just emitted exactly one pass, so back() is the right
      // one.
      if (layer.content.kind() != LayerContent::Kind::Group && !passes_.empty()) passes_.back().rect = w;
    }
    std::uint32_t mslot = *f;
    for (const Layer* c : clipped) {
      auto r = atop(*c, mslot);
      if (!r) return r;
      mslot = *r;
    }
    // 4. The effect layer.
    const auto fxi = static_cast<std::uint32_t>(fx_layers_.size());
    fx_layers_.push_back(FxLayer{&layer, region, shape_bounds});
    auto map = [&](std::size_t effect, std::uint32_t sub) {
      return MapRef{fxi, static_cast<std::uint32_t>(effect), sub};
    };
    // 5, 6. Outline flag and the layer's shape.
    const bool shape_layer = layer.content.kind() == LayerContent::Kind::Shape;
    const bool l_flag = !effects_follow_outline(layer);
    std::uint32_t q;
    if (sslot) {
      // The whole shape: the stroke part over the fill part with its clipped layers; the
      // layer's masks then go on the fill, the whole shape and the stroke alike.
      Pass b;
      b.kernel = Kernel::Blend;
      b.inputs = {in(mslot), in(*sslot), std::nullopt, std::nullopt};
      b.p4[3] = 1.0f;
      b.rect = w;
      q = emit(std::move(b));
      if (const auto mu = mask_use(layer)) {
        auto masked = [&](std::uint32_t slot) {
          Pass m;
          m.kernel = Kernel::Mask;
          m.inputs[0] = slot;
          m.mask = mu;
          m.rect = w;
          return emit(std::move(m));
        };
        // Each call spends the slot it is given and returns a masked one, so the three names go on
        // holding one reference each.
        mslot = masked(mslot);
        q = masked(q);
        sslot = masked(*sslot);
      }
    } else {
      // q and mslot name the same slot here, and the second reference balances the two releases at
      // the end.
      q = in(mslot);
    }
    if (!l_flag) {
      Pass p;
      p.kernel = Kernel::FxInit;
      p.kind = 7;
      p.inputs[0] = q;
      // The effect number 0xFFFFFFFF lies outside the positions of a real list, so the outline map
      // cannot be mistaken for the map of an effect.
      p.map = MapRef{fxi, 0xFFFFFFFFu, 0};
      p.rect = w;
      q = emit(std::move(p));
    }
    // 7. Gradient stops.
    auto check = [&](const effects::Gradient& g) -> std::expected<void, Unsupported> {
      std::vector<float> pos;
      for (const auto& s : g.stops) pos.push_back(s.first);
      if (auto ok = check_gradient_stops(pos); !ok) return ok;
      pos.clear();
      for (const auto& s : g.opacity_stops) pos.push_back(s.first);
      return check_gradient_stops(pos);
    };
    // The gradients come from outer and inner glows, strokes and gradient overlays. A refusal at
    // this point also discards the passes already emitted, since run then returns no plan.
    for (const effects::Effect* e : list) {
      const effects::Gradient* g = nullptr;
      if (const auto* o = std::get_if<effects::OuterGlow>(&e->value)) g = std::get_if<effects::Gradient>(&o->paint.value);
      if (const auto* o = std::get_if<effects::InnerGlow>(&e->value)) g = std::get_if<effects::Gradient>(&o->paint.value);
      if (const auto* o = std::get_if<effects::Stroke>(&e->value)) g = std::get_if<effects::Gradient>(&o->paint.value);
      if (const auto* o = std::get_if<effects::GradientOverlay>(&e->value)) g = &o->gradient;
      if (g != nullptr)
        if (auto ok = check(*g); !ok) return std::unexpected(ok.error());
    }
    // 8. The exterior start.
    std::uint32_t e;
    // In atop mode the exterior starts from an FxInit pass over base. Otherwise base itself is the
    // start, with a reference added because the merge reads it again.
    if (atop_mode) {
      Pass p;
      p.kernel = Kernel::FxInit;
      p.kind = 1;
      p.inputs[0] = in(base);
      p.rect = w;
      e = emit(std::move(p));
    } else {
      e = in(base);
    }
    // Shadows and outer glows get 1 minus the fill opacity: a fill of 0.25 gives 0.75 and a full
    // fill gives 0. std::clamp lets NaN through, so NaN is turned into a fill of 0 here.
    const float fill_c = std::clamp(layer.fill_opacity, 0.0f, 1.0f);
    const float k_under = 1.0f - (std::isnan(fill_c) ? 0.0f : fill_c);
    // Goes from last to first, so among effects of one type the first in the list is painted last
    // and ends on top. The index handed over is the one map() needs.
    auto reversed = [&](auto visit) {
      for (std::size_t i = list.size(); i-- > 0;) visit(i, *list[i]);
    };
    // 9. Drop shadows, then outer glows.
    reversed([&](std::size_t i, const effects::Effect& ef) {
      if (const auto* d = std::get_if<effects::DropShadow>(&ef.value))
        e = paint_k(e, q, Cover{map(i, 0), 0.0f}, solid(d->color), d->common.blend, d->knocks_out ? F_KNOCKOUT : 0, w,
                    d->common.opacity, k_under);
    });
    // A loop per type fixes the order between types: outer glows are painted after all drop
    // shadows, however the two are mixed in the list.
    reversed([&](std::size_t i, const effects::Effect& ef) {
      if (const auto* g = std::get_if<effects::OuterGlow>(&ef.value))
        e = paint_k(e, q, Cover{map(i, 0), 0.0f}, glow_paint(*g, shape_bounds, ref_x, ref_y), g->common.blend, F_KNOCKOUT,
                    w, g->common.opacity, k_under);
    });
    // 10. The interior start.
    std::uint32_t ii;
    {
      Pass p;
      p.kernel = Kernel::FxInit;
      p.inputs[0] = in(mslot);
      p.opacity = layer.fill_opacity;
      p.rect = w;
      // Here q is the same slot as mslot, so one input is enough. With an outline or a split
      // stroke the shape can differ from the pixels, and q goes in as the second input.
      if (l_flag && !sslot) {
        p.kind = 2;
      } else {
        p.kind = 5;
        p.inputs[1] = in(q);
      }
      ii = emit(std::move(p));
    }
    // 11. Interior effects.
    const Cover full{};
    // Each loop paints over the one before: patterns first, then gradients, colours, satin, inner
    // glows and inner shadows, followed by the shape's own stroke, inside strokes and bevels of
    // kind 0. Reordering the loops would change what covers what. A missing pattern skips its
    // overlay and leaves ii as it is.
    reversed([&](std::size_t, const effects::Effect& ef) {
      if (const auto* o = std::get_if<effects::PatternOverlay>(&ef.value)) {
        Paint p;
        p.pattern = find_pattern(o->id, o->name);
        if (p.pattern == nullptr) return;
        p.kind = Paint::Kind::Pattern;
        p.ox = static_cast<double>(o->phase.first) + (o->link ? ref_x : 0.0);
        p.oy = static_cast<double>(o->phase.second) + (o->link ? ref_y : 0.0);
        p.angle = o->angle;
        p.scale = o->scale;
        ii = paint_k(ii, q, full, p, o->common.blend, F_GATE, w, o->common.opacity, 1.0f);
      }
    });
    reversed([&](std::size_t, const effects::Effect& ef) {
      if (const auto* o = std::get_if<effects::GradientOverlay>(&ef.value)) {
        Paint p;
        p.kind = Paint::Kind::Gradient;
        p.gradient = &o->gradient;
        p.frame = shape_bounds;
        ii = paint_k(ii, q, full, p, o->common.blend, F_GATE, w, o->common.opacity, 1.0f);
      }
    });
    reversed([&](std::size_t, const effects::Effect& ef) {
      if (const auto* o = std::get_if<effects::ColorOverlay>(&ef.value))
        ii = paint_k(ii, q, full, solid(o->color), o->common.blend, F_GATE, w, o->common.opacity, 1.0f);
    });
    reversed([&](std::size_t i, const effects::Effect& ef) {
      if (const auto* o = std::get_if<effects::Satin>(&ef.value))
        ii = paint_k(ii, q, Cover{map(i, 0), 0.0f}, solid(o->color), o->common.blend, F_REL, w, o->common.opacity, 1.0f);
    });
    reversed([&](std::size_t i, const effects::Effect& ef) {
      if (const auto* g = std::get_if<effects::InnerGlow>(&ef.value))
        ii = paint_k(ii, q, Cover{map(i, 0), 0.0f}, glow_paint(*g, shape_bounds, ref_x, ref_y), g->common.blend, F_REL, w,
                     g->common.opacity, 1.0f);
    });
    reversed([&](std::size_t i, const effects::Effect& ef) {
      if (const auto* d = std::get_if<effects::InnerShadow>(&ef.value))
        ii = paint_k(ii, q, Cover{map(i, 0), 0.0f}, solid(d->color), d->common.blend, F_REL, w, d->common.opacity, 1.0f);
    });
    if (sslot) {
      // The shape's own stroke over the interior, relative to the whole shape.
      Pass p;
      p.kernel = Kernel::FxInit;
      p.kind = 4;
      p.inputs = {ii, in(q), in(*sslot), std::nullopt};
      p.opacity = layer.fill_opacity;
      p.rect = w;
      ii = emit(std::move(p));
    }
    // The part of a stroke beyond the edge: size 6 gives 6 outside, 3 centred and 0 inside. The
    // loop below works out the inner part, so a centred stroke is painted in both stages.
    auto outer_extent = [](const effects::StrokeFx& st) {
      switch (st.position) {
        case effects::StrokePosition::Outside: return st.size;
        case effects::StrokePosition::Center: return st.size / 2.0f;
        case effects::StrokePosition::Inside: break;
      }
      return 0.0f;
    };
    reversed([&](std::size_t i, const effects::Effect& ef) {
      const auto* st = std::get_if<effects::Stroke>(&ef.value);
      if (st == nullptr) return;
      float ext = 0.0f;
      if (st->position == effects::StrokePosition::Inside) ext = st->size;
      if (st->position == effects::StrokePosition::Center) ext = st->size / 2.0f;
      if (!(ext > 0.0f)) return;
      Rect frame = shape_bounds;
      if (const auto sf = stroke_frame(doc_, layer, *st)) frame = *sf;
      // Map 1 covers the inner part of the stroke, and map 0 the outer part drawn in stage 13.
      // Beyond the map's region the coverage is the extent plus 0.5, at most 1: a centred stroke
      // of size 0.5 gives 0.25 + 0.5 = 0.75, and one of size 4 gives 1.
      ii = paint_k(ii, q, Cover{map(i, 1), std::min(ext + 0.5f, 1.0f)}, paint_of(st->paint, frame, ref_x, ref_y),
                   st->common.blend, F_GATE, w, st->common.opacity, 1.0f);
    });
    // Paints the highlight (map 0) and then the shadow (map 1) of each bevel whose kind equals
    // which, handing acc's reference along; without a match acc comes back as it was. Kind 0 goes
    // on the interior, 1 on the exterior after the strokes, and 2 on the merged result.
    auto bevels = [&](std::uint32_t acc, std::uint8_t which, std::uint32_t flags) {
      reversed([&](std::size_t i, const effects::Effect& ef) {
        const auto* b = std::get_if<effects::BevelEmboss>(&ef.value);
        if (b == nullptr || effects::bevel_kind(b->style) != which) return;
        acc = paint_k(acc, q, Cover{map(i, 0), 0.0f}, solid(b->highlight_color), b->highlight.blend, flags, w,
                      b->highlight.opacity, 1.0f);
        acc = paint_k(acc, q, Cover{map(i, 1), 0.0f}, solid(b->shadow_color), b->shadow.blend, flags, w,
                      b->shadow.opacity, 1.0f);
      });
      return acc;
    };
    ii = bevels(ii, 0, F_REL);
    // 12. The interior takes the shape's alpha.
    {
      Pass p;
      p.kernel = Kernel::FxInit;
      p.kind = 3;
      p.inputs[0] = ii;
      p.inputs[1] = in(q);
      p.rect = w;
      ii = emit(std::move(p));
    }
    // 13. Outside strokes, first to last.
    bool any_outer = false;
    for (const effects::Effect* ef : list)
      if (const auto* st = std::get_if<effects::Stroke>(&ef->value); st && outer_extent(*st) > 0.0f) any_outer = true;
    if (any_outer) {
      std::optional<std::uint32_t> cover;
      std::uint32_t flags = F_STROKE_OUT;
      // A shape layer whose effects do not follow the outline starts without a cover slot and is
      // marked F_VECTOR. In the other cases the first cover is made from the finished interior,
      // and in() keeps that slot alive for the merge.
      if (l_flag && shape_layer) {
        flags |= F_VECTOR;
      } else {
        if (!l_flag) flags |= F_OUTLINE;
        Pass p;
        p.kernel = Kernel::FxInit;
        p.kind = 6;
        p.inputs[0] = in(ii);
        p.rect = w;
        cover = emit(std::move(p));
      }
      std::optional<std::uint32_t> colour;
      bool first = true;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* st = std::get_if<effects::Stroke>(&list[i]->value);
        if (st == nullptr || !(outer_extent(*st) > 0.0f)) continue;
        Rect frame = shape_bounds;
        if (const auto sf = stroke_frame(doc_, layer, *st)) frame = *sf;
        Paint paint = paint_of(st->paint, frame, ref_x, ref_y);
        const bool missing = paint.kind == Paint::Kind::None;
        const std::uint32_t fl = flags | (first ? F_FIRST : 0);
        // Two passes per stroke carry a colour slot and a cover slot forward. With strokes 1 and
        // 2, the passes for stroke 2 both read the cover left by stroke 1, its colour pass also
        // reads colour 1, and FxStrokeEnd receives colour 2 and cover 2.
        Pass c = fx_pass_kernel(Kernel::FxStroke, in(e), in(q), paint, st->common.blend, st->common.opacity, fl, w);
        c.kind = 0;
        c.map = map(i, 0);
        // A stroke without a usable paint still runs both passes, so the chain of covers is not
        // broken for the strokes after it.
        if (missing) c.p2[2] = 3.0f;
        // The cover pass below reads the same earlier cover and spends it, so this pass needs a
        // reference of its own.
        if (cover) c.inputs[2] = in(*cover);
        if (colour) c.inputs[3] = *colour;
        const std::uint32_t next_colour = emit(std::move(c));
        Pass k = fx_pass_kernel(Kernel::FxStroke, in(e), in(q), Paint{}, st->common.blend, st->common.opacity, fl, w);
        k.kind = 1;
        k.map = map(i, 0);
        if (cover) k.inputs[2] = *cover;
        cover = emit(std::move(k));
        colour = next_colour;
        first = false;
      }
      Pass end;
      end.kernel = Kernel::FxStrokeEnd;
      end.inputs = {e, colour, cover, std::nullopt};
      end.rect = w;
      e = emit(std::move(end));
    }
    // 14. Outer bevels.
    e = bevels(e, 1, 0);
    // 15. Merge. The processor's opacity step mixes every pixel of the tiles the layer
    // reaches, outside the work rectangle too (which clears a transparent one), so a layer
    // whose work rectangle leaves part of the canvas merges over the whole chunk.
    const Rect w_in = Rect::intersect(w, canvas_);
    const bool whole = !atop_mode && w_in != canvas_;
    auto merge_whole = [&](Pass& m) {
      if (!whole) return;
      m.rect.reset();
      // Without a rectangle on the pass, the part of w on the canvas travels in p1 as x0, y0, x1,
      // y1, and an empty one as four zeros.
      m.flags |= F_WHOLE;
      if (w_in.is_empty()) m.p1 = {0.0f, 0.0f, 0.0f, 0.0f};
      else m.p1 = {static_cast<float>(w_in.x0), static_cast<float>(w_in.y0), static_cast<float>(w_in.x1),
                   static_cast<float>(w_in.y1)};
    };
    const BlendMode mode = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
    bool emboss = false;
    for (const effects::Effect* ef : list)
      if (const auto* b = std::get_if<effects::BevelEmboss>(&ef->value); b && effects::bevel_kind(b->style) == 2)
        emboss = true;
    std::uint32_t x;
    // Bevels of kind 2 lie over the layer and its exterior together, so the merge is split. The
    // first pass applies the layer's blend mode, the bevels are painted on its result, and the
    // second applies the layer's opacity over base. vs fills two inputs of that second pass and so
    // needs a second reference.
    if (emboss) {
      Pass v;
      v.kernel = Kernel::FxMerge;
      v.mode = static_cast<std::uint8_t>(mode);
      v.inputs = {in(e), ii, e, std::nullopt};
      v.rect = w;
      text_gamma(layer, v);
      std::uint32_t vs = emit(std::move(v));
      vs = bevels(vs, 2, 0);
      Pass xm;
      xm.kernel = Kernel::FxMerge;
      xm.inputs = {in(vs), vs, in(base), std::nullopt};
      xm.flags = F_NO_LAYER | (atop_mode ? F_ATOP : 0);
      xm.opacity = layer.opacity;
      xm.rect = w;
      xm.p4[3] = 1.0f;
      merge_whole(xm);
      x = emit(std::move(xm));
    } else {
      Pass xm;
      xm.kernel = Kernel::FxMerge;
      xm.mode = static_cast<std::uint8_t>(mode);
      xm.inputs = {e, ii, in(base), std::nullopt};
      xm.flags = atop_mode ? F_ATOP : 0;
      xm.opacity = layer.opacity;
      xm.rect = w;
      text_gamma(layer, xm);
      merge_whole(xm);
      x = emit(std::move(xm));
    }
    // These end the references kept since the shape was built. If one were left out, its slot
    // would stay taken, and stack_inner would record no further checkpoints because acc would not
    // be the sole live slot.
    release(q);
    release(mslot);
    if (sslot) release(*sslot);
    // 16.
    if (whole) {
      // The merge covered the whole chunk, so nothing has to be copied back into base and its
      // reference is simply dropped.
      release(base);
      return x;
    }
    return write_back(base, x, w);
  }

  // Spends one reference to slot, so both callers hold it first in order to mix the result with
  // the original pixels. The emitted pass keeps a pointer to the adjustment inside the document.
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

Vec4 gradient_turn(const Rect& frame, float angle, float offset_x, float offset_y) {
  const fill_layout::Turn t = fill_layout::turn(frame, angle, offset_x, offset_y);
  return {t.ray_x, t.ray_y, t.cx, t.cy};
}

std::expected<void, Unsupported> check_gradient_stops(std::vector<float> positions) {
  // NaN positions sort last (never equal to anything), so that the order stays strict.
  std::sort(positions.begin(), positions.end(),
            [](float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  for (std::size_t i = 1; i < positions.size(); ++i)
    if (positions[i] == positions[i - 1])
      return std::unexpected(refuse("coincident gradient stops (composited on the CPU)"));
  return {};
}

std::expected<Plan, Unsupported> plan(const Document& doc) { return Planner(doc).run(); }

}  // namespace brevanto::gpu::compositor
