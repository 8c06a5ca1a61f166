// For tests: seeded random documents over every layer kind the planner handles (pixel,
// adjustment, solid fill, groups with artboards, masks, vector masks, clipping, blend
// modes, opacities, excluded channels; with `effects`, layer effects of every kind and
// pattern fills; with `gradients`, gradient fills; with `shapes`, stroked shape layers
// with layers clipped to them; with `stroked_shapes`, stroked shapes of every stroke
// alignment), and the small builders they use.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/testing/unit_draw.hpp"
#include "color/pixel.hpp"
#include "compose/content/shape_split.hpp"
#include "compose/core/psblend.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/pattern.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "raster/surface.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::gpu_testing {

using testing::unit_draw;

inline Surface noise_surface(PixelFormat f, const Rect& r, std::uint32_t seed, float amin = 0.0f) {
  std::mt19937 rng(seed);
  const auto u = [](std::mt19937& g) { return unit_draw(g); };
  Surface s(f);
  // Sized once: grown pixel by pixel, the vector's copies were a good part of building a
  // table's documents.
  const std::size_t ch = f.channels();
  std::vector<float> samples(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()) * ch);
  std::size_t at = 0;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const std::array<float, 4> px{u(rng), u(rng), u(rng), amin + (1.0f - amin) * u(rng)};
      at += from_rgba_into(f, px, std::span<float>(samples).subspan(at, ch));
    }
  samples.resize(at);
  s.write_region(r, samples);
  return s;
}

inline Layer pixel_layer(const std::string& name, const Document& d, const Rect& r, std::uint32_t seed,
                  float amin = 0.0f) {
  const ColorMode m = d.mode == ColorMode::Cmyk || d.mode == ColorMode::Lab ? d.mode : d.mode;
  return Layer::create(name, LayerContent(noise_surface(PixelFormat{m, d.depth, true}, r, seed, amin)));
}

inline Layer group_layer(const std::string& name, LayerList children, BlendMode mode) {
  LayerContent::Group g;
  g.children = std::move(children);
  Layer l = Layer::create(name, LayerContent(std::move(g)));
  l.blend = mode;
  return l;
}

inline Layer solid_layer(const std::string& name, std::array<float, 4> rgba) {
  Color c;
  c.c = {rgba[0], rgba[1], rgba[2], 0.0f};
  c.alpha = rgba[3];
  return Layer::create(name, LayerContent(Fill(Fill::Solid{c})));
}

inline Layer adjustment_layer(const std::string& name, adjust::Adjustment a) {
  return Layer::create(name, LayerContent(std::move(a)));
}

// A closed box path through the four corners.
inline vector::Path box_path(double x0, double y0, double x1, double y1) {
  vector::Subpath sp;
  sp.closed = true;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    sp.knots.push_back(vector::Knot{p, p, p, false});
  vector::Path path;
  path.subpaths.push_back(sp);
  return path;
}

// A shape layer with its rendered pixels over the document's canvas, as a document holds it.
inline Layer shape_layer(const std::string& name, const Document& d, vector::ShapeLayer shape) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  shape.cache = render_shape(shape, PixelFormat{ColorMode::Rgb, d.depth, true}, canvas);
  return Layer::create(name, LayerContent(std::move(shape)));
}

inline LayerMask mask_of(const Rect& r, std::uint32_t seed, float density = 1.0f, float feather = 0.0f) {
  LayerMask m;
  m.surface = noise_surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, r, seed);
  m.density = density;
  m.feather = feather;
  return m;
}

// A box path off the pixel grid, from (8.3, 6.6) to (30.6, 25.4) unless given, as a shape
// layer with a fill (or none) and a stroke, its pixels rendered over the canvas.
inline Layer stroked_shape(const std::string& name, const Rect& canvas, vector::StrokeAlign align, float width, bool fill,
                           std::array<double, 4> box = {8.3, 6.6, 30.6, 25.4}) {
  vector::ShapeLayer sh;
  vector::Subpath sp;
  sp.closed = true;
  const auto [x0, y0, x1, y1] = box;
  for (const Point q : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    sp.knots.push_back(vector::Knot{q, q, q, false});
  sh.path.subpaths.push_back(sp);
  Color green;
  green.c = {0.1f, 0.7f, 0.3f, 0.0f};
  if (fill) sh.fill = Fill(Fill::Solid{green});
  else sh.fill.reset();
  sh.stroke = vector::ShapeStroke{};
  sh.stroke->width = width;
  sh.stroke->align = align;
  Color blue;
  blue.c = {0.1f, 0.2f, 0.9f, 0.0f};
  blue.alpha = 0.8f;
  sh.stroke->paint = Fill(Fill::Solid{blue});
  // The shape's rendered pixels, as a render leaves them: the stroke over the fill.
  const auto parts = shape_split::split(sh, canvas, SampleType::U8);
  std::vector<Px> f(static_cast<std::size_t>(canvas.width() * canvas.height())), st(f.size());
  parts->fill.read_rgba_into(canvas, f);
  parts->stroke.read_rgba_into(canvas, st);
  std::vector<float> samples;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const Px px = st[i][3] > 0.0f ? psblend::composite(BlendMode::Normal, f[i], st[i], 1.0f) : f[i];
    samples.insert(samples.end(), px.begin(), px.end());
  }
  Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  cache.write_region(canvas, samples);
  sh.cache = std::move(cache);
  return Layer::create(name, LayerContent(std::move(sh)));
}

// ---- Random documents ------------------------------------------------------------------

struct RandomDoc {
  std::mt19937 rng;
  Document doc;
  Rect canvas;
  int next = 0;

  // `scale` multiplies every size and position, for documents that cross the GPU
  // compositor's page and chunk edges; the random choices are the same at any scale.
  int scale = 1;
  // Gives pixel layers layer effects of every kind (and the document one pattern) with
  // this chance; 0 leaves the documents as they were.
  float effects = 0.0f;
  // Makes fill layers gradient fills, and pixel layers stroked shapes, with these chances
  // (a layer above a shape is clipped to it more often than others); 0 leaves the
  // documents as they were.
  float gradients = 0.0f;
  float shapes = 0.0f;
  // Turns a third of the pixel layers into stroked shape layers of any stroke alignment
  // (rendered in the document's depth as RGB); false leaves the documents as they were.
  bool stroked_shapes = false;

  RandomDoc(std::uint32_t seed, ColorMode m, SampleType st, int s = 1)
      : rng(seed), doc(Document::create("r", 20 * s, 18 * s, m, st)), canvas{0, 0, 20 * s, 18 * s}, scale(s) {}

  float unit() { return unit_draw(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(float p) { return unit() < p; }

  Rect some_rect() {
    const int x0 = pick(16) - 2, y0 = pick(14) - 2;
    const int w = 3 + pick(18), h = 3 + pick(16);
    return Rect{x0 * scale, y0 * scale, (x0 + w) * scale, (y0 + h) * scale};
  }

  adjust::Adjustment some_adjustment() {
    switch (pick(17)) {
      case 0: return adjust::BrightnessContrast{unit() * 100 - 50, unit() * 100 - 50, chance(0.5f)};
      case 1: {
        adjust::Levels l;
        l.master = {0.1f * unit(), 0.8f + 0.2f * unit(), 0.5f + unit(), 0.0f, 1.0f};
        l.per_channel[1].gamma = 1.5f;
        return l;
      }
      case 2: {
        adjust::Curves c;
        c.master = {{0.0f, 0.1f}, {0.5f, 0.7f}, {1.0f, 0.9f}};
        return c;
      }
      case 3: return adjust::Exposure{unit() * 2 - 1, unit() * 0.1f, 0.8f + unit() * 0.4f};
      case 4: return adjust::Vibrance{unit() * 200 - 100, unit() * 100 - 50};
      case 5: {
        adjust::HueSaturation h;
        h.hue = unit() * 90;
        h.saturation = unit() * 50;
        h.colorize = chance(0.3f);
        if (chance(0.5f)) h.ranges[1].saturation = 30.0f;
        return h;
      }
      case 6: return adjust::ColorBalance{{10, -20, 5}, {0, 30, -10}, {-5, 0, 20}, chance(0.5f)};
      case 7: {
        adjust::BlackWhite b;
        if (chance(0.5f)) b.tint = std::array<float, 3>{0.9f, 0.7f, 0.4f};
        return b;
      }
      case 8: return adjust::PhotoFilter{{0.9f, 0.5f, 0.1f}, 0.4f, chance(0.5f)};
      case 9: {
        adjust::ChannelMixer m;
        m.matrix[0] = {0.5f, 0.3f, 0.2f, 0.05f};
        m.monochrome = chance(0.3f);
        return m;
      }
      case 10: {
        adjust::ColorLookup cl;
        cl.size = 2;
        cl.lut = std::make_shared<const std::vector<float>>(std::vector<float>{
            0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0.9f, 0.9f, 0.9f});
        cl.tetrahedral = chance(0.5f);
        return cl;
      }
      case 11: return adjust::Invert{};
      case 12: return adjust::Posterize{static_cast<std::uint32_t>(2 + pick(8))};
      case 13: return adjust::Threshold{unit()};
      case 14: {
        adjust::GradientMap g;
        g.stops = {{0.1f, {1, 0, 0}}, {0.9f, {0, 0, 1}}};
        g.reverse = chance(0.5f);
        return g;
      }
      case 15: {
        adjust::SelectiveColor s;
        s.adjustments[0] = {10, -20, 30, 5};
        s.adjustments[7] = {-10, 10, 0, 0};
        s.relative = chance(0.5f);
        return s;
      }
      default: return adjust::Unsupported{};
    }
  }

  Color some_color() {
    Color c;
    c.c = {unit(), unit(), unit(), 0.0f};
    c.alpha = 1.0f;
    return c;
  }
  effects::FxCommon some_common() {
    effects::FxCommon c;
    c.enabled = true;
    c.blend = chance(0.5f) ? BlendMode::Normal : static_cast<BlendMode>(1 + pick(33));
    c.opacity = chance(0.5f) ? 1.0f : 0.2f + 0.8f * unit();
    return c;
  }
  effects::Gradient some_gradient() {
    effects::Gradient g;
    const auto a = some_color(), b = some_color();
    g.stops = {{0.0f, a}, {0.6f + 0.3f * unit(), b}};
    if (chance(0.5f)) g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.3f}};
    g.style = static_cast<effects::GradientStyle>(pick(5));
    g.angle = unit() * 360.0f;
    g.reverse = chance(0.3f);
    return g;
  }
  // A gradient fill of every style, with two to four colour stops (midpoints now and
  // then), opacity stops, dither, reversal, a turned, scaled and shifted layout and the
  // align option; sometimes opaque throughout, so that it hides the layers below.
  Fill some_gradient_fill() {
    Fill::Gradient g;
    const int n = 2 + pick(3);
    const bool opaque = chance(0.15f);
    for (int i = 0; i < n; ++i) {
      Color c = some_color();
      if (!opaque && chance(0.3f)) c.alpha = 0.2f + 0.8f * unit();
      // Distinct positions: a tie is refused, and tested apart.
      const float at = (static_cast<float>(i) + 0.8f * unit()) / static_cast<float>(n);
      g.stops.emplace_back(at, c);
    }
    if (chance(0.5f)) std::swap(g.stops.front(), g.stops.back());  // stored out of order
    if (chance(0.4f))
      for (int i = 0; i + 1 < n; ++i) g.midpoints.push_back(0.2f + 0.6f * unit());
    if (!opaque && chance(0.4f)) g.opacity_stops = {{0.1f * unit(), 1.0f}, {0.5f + 0.5f * unit(), 0.2f * unit()}};
    g.style = static_cast<effects::GradientStyle>(pick(5));
    g.angle = chance(0.3f) ? 90.0f * static_cast<float>(pick(4)) : unit() * 360.0f - 180.0f;
    g.scale = chance(0.4f) ? 1.0f : 0.3f + 1.5f * unit();
    if (chance(0.4f)) g.offset = {unit() - 0.5f, unit() - 0.5f};
    g.reverse = chance(0.3f);
    g.dither = chance(0.5f);
    g.align = chance(0.7f);
    if (g.style == effects::GradientStyle::Angle && chance(0.5f)) {
      // An angle gradient jumps from its last colour to its first along a ray from its
      // centre; half of them have the centre on a pixel centre of the canvas (the frame of
      // an unaligned fill) and the ray along an axis or a diagonal, through pixel centres.
      g.align = false;
      g.angle = 45.0f * static_cast<float>(pick(8));
      const float w = static_cast<float>(canvas.width()), h = static_cast<float>(canvas.height());
      g.offset = {(static_cast<float>(pick(9) - 4) + 0.5f) / w, (static_cast<float>(pick(9) - 4) + 0.5f) / h};
    }
    return Fill(g);
  }
  // A stroked box (its corners off the pixel grid) filled with a solid colour, a gradient
  // or nothing, its stroke inside, centred or outside.
  Layer some_shape(const std::string& name) {
    const Rect r = some_rect();
    vector::ShapeLayer sh;
    sh.path = box_path(r.x0 + 0.4, r.y0 + 0.7, r.x1 - 0.3, r.y1 - 0.5);
    const int f = pick(4);
    if (f == 0) sh.fill = Fill(Fill::Solid{some_color()});
    else if (f == 1) sh.fill = some_gradient_fill();
    vector::ShapeStroke st;
    st.width = (0.5f + 2.5f * unit()) * static_cast<float>(scale);
    st.paint = Fill(Fill::Solid{some_color()});
    st.opacity = chance(0.5f) ? 1.0f : 0.3f + 0.7f * unit();
    st.align = static_cast<vector::StrokeAlign>(pick(3));
    sh.stroke = st;
    return shape_layer(name, doc, std::move(sh));
  }
  // Clips the layer after each shape to it with a good chance.
  void clip_to_shapes(LayerList& layers) {
    if (!(shapes > 0.0f)) return;
    for (std::size_t i = 0; i + 1 < layers.size(); ++i)
      if (layers[i].content.kind() == LayerContent::Kind::Shape && chance(0.7f)) layers[i + 1].clipped = true;
  }

  effects::FxPaint some_paint() {
    effects::FxPaint p;
    switch (pick(3)) {
      case 0: p.value = some_color(); break;
      case 1: p.value = some_gradient(); break;
      default: {
        effects::FxPaint::Pattern pat;
        pat.name = "dots";
        pat.id = doc.patterns.empty() ? std::string() : doc.patterns[0].id;
        pat.scale = chance(0.5f) ? 1.0f : 0.5f + unit();
        p.value = pat;
      }
    }
    return p;
  }
  float px(float max) { return (0.5f + unit() * max) * static_cast<float>(scale); }

  effects::Effect some_effect() {
    switch (pick(10)) {
      case 0:
      case 1: {
        effects::Shadow s;
        s.common = some_common();
        s.color = some_color();
        s.angle = unit() * 360.0f;
        s.use_global_light = chance(0.3f);
        s.distance = chance(0.3f) ? 0.0f : px(3.0f);
        s.spread = chance(0.5f) ? 0.0f : unit();
        s.size = px(3.0f);
        s.knocks_out = chance(0.5f);
        if (pick(2) == 0) return effects::DropShadow(s);
        return effects::InnerShadow(s);
      }
      case 2:
      case 3: {
        effects::Glow g;
        g.common = some_common();
        g.paint = some_paint();
        g.technique = chance(0.5f) ? effects::GlowTechnique::Softer : effects::GlowTechnique::Precise;
        g.spread = chance(0.5f) ? 0.0f : unit();
        g.size = px(3.0f);
        g.range = 0.3f + 0.7f * unit();
        g.source = chance(0.5f) ? effects::GlowSource::Center : effects::GlowSource::Edge;
        if (pick(2) == 0) return effects::OuterGlow(g);
        return effects::InnerGlow(g);
      }
      case 4: {
        effects::StrokeFx st;
        st.common = some_common();
        st.size = px(2.0f);
        st.position = static_cast<effects::StrokePosition>(pick(3));
        st.paint = some_paint();
        return effects::Stroke(st);
      }
      case 5: return effects::ColorOverlay{some_common(), some_color()};
      case 6: {
        effects::GradientOverlay o;
        o.common = some_common();
        o.gradient = some_gradient();
        return o;
      }
      case 7: {
        effects::PatternOverlay o;
        o.common = some_common();
        o.name = chance(0.8f) ? "dots" : "missing";
        o.scale = chance(0.5f) ? 1.0f : 0.5f + unit();
        o.angle = chance(0.5f) ? 0.0f : unit() * 90.0f;
        o.link = chance(0.5f);
        o.phase = {unit() * 3.0f, unit() * 3.0f};
        return o;
      }
      case 8: {
        effects::Satin st;
        st.common = some_common();
        st.color = some_color();
        st.angle = unit() * 360.0f;
        st.distance = px(3.0f);
        st.size = px(3.0f);
        st.invert = chance(0.5f);
        return st;
      }
      default: {
        effects::Bevel b;
        b.enabled = true;
        b.style = static_cast<effects::BevelStyle>(pick(5));
        b.technique = static_cast<effects::BevelTechnique>(pick(3));
        b.size = px(3.0f);
        b.soften = chance(0.5f) ? 0.0f : px(1.0f);
        b.angle = unit() * 360.0f;
        b.altitude = 10.0f + unit() * 60.0f;
        b.up = chance(0.5f);
        b.highlight = some_common();
        b.highlight_color = some_color();
        b.shadow = some_common();
        b.shadow_color = some_color();
        return effects::BevelEmboss(b);
      }
    }
  }

  Layer some_layer(int depth) {
    const std::string name = "L" + std::to_string(next++);
    Layer l;
    const int kind = pick(depth > 0 ? 9 : 10);
    if (kind <= 3 && shapes > 0.0f && chance(shapes)) {
      l = some_shape(name);
    } else if (kind <= 3 && stroked_shapes && chance(0.33f)) {
      const Rect r = some_rect();
      const auto align = static_cast<vector::StrokeAlign>(pick(3));
      const float width = 0.5f + unit() * 3.0f * static_cast<float>(scale);
      const bool filled = chance(0.7f);
      l = stroked_shape(name, canvas, align, width, filled, {r.x0 + 0.3, r.y0 + 0.6, r.x1 - 0.4, r.y1 - 0.2});
    } else if (kind <= 3) {
      l = Layer::create(name, LayerContent(noise_surface(PixelFormat{doc.mode, doc.depth, true}, some_rect(),
                                                         static_cast<std::uint32_t>(rng()), chance(0.5f) ? 0.3f : 0.0f)));
    } else if (kind == 4) {
      l = adjustment_layer(name, some_adjustment());
    } else if (kind == 5 && gradients > 0.0f && doc.mode != ColorMode::Cmyk && chance(gradients)) {
      l = Layer::create(name, LayerContent(some_gradient_fill()));
    } else if (kind == 5 && effects > 0.0f && chance(0.5f)) {
      // A pattern fill (the documents with effects carry a pattern).
      Fill::Pattern f;
      f.name = chance(0.9f) ? "dots" : "missing";
      f.scale = chance(0.5f) ? 1.0f : 0.5f + unit();
      f.angle = chance(0.5f) ? 0.0f : unit() * 90.0f;
      f.link = chance(0.5f);
      f.phase = {unit() * 3.0f, unit() * 3.0f};
      l = Layer::create(name, LayerContent(Fill(f)));
    } else if (kind == 5 && doc.mode != ColorMode::Cmyk) {
      l = solid_layer(name, {unit(), unit(), unit(), 0.3f + 0.7f * unit()});
    } else if (kind >= 6 && kind <= 8 && depth > 0) {
      LayerList kids;
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) kids.push_back(some_layer(depth - 1));
      clip_to_shapes(kids);
      const BlendMode gm = chance(0.5f) ? BlendMode::PassThrough : static_cast<BlendMode>(1 + pick(33));
      l = group_layer(name, std::move(kids), gm);
      if (chance(0.15f)) {
        comps::Artboard a;
        a.rect = some_rect();
        switch (pick(3)) {
          case 0: a.background.value = comps::ArtboardBackground::White{}; break;
          case 1: a.background.value = comps::ArtboardBackground::Transparent{}; break;
          default: {
            Color c;
            c.c = {0.3f, 0.6f, 0.2f, 0};
            c.alpha = 0.7f;
            a.background.value = c;
          }
        }
        l.content.get<LayerContent::Group>().artboard = a;
      }
    } else {
      l = Layer::create(name, LayerContent(noise_surface(PixelFormat{doc.mode, doc.depth, true}, some_rect(),
                                                         static_cast<std::uint32_t>(rng()))));
    }
    if (l.content.kind() != LayerContent::Kind::Group || l.blend != BlendMode::PassThrough)
      if (chance(0.6f)) l.blend = static_cast<BlendMode>(1 + pick(33));
    if (chance(0.4f)) l.opacity = unit();
    if (chance(0.3f)) l.fill_opacity = unit();
    if (chance(0.1f)) l.visible = false;
    if (chance(0.25f)) l.clipped = true;
    if (chance(0.2f)) l.mask = mask_of(some_rect(), static_cast<std::uint32_t>(rng()), chance(0.5f) ? 1.0f : unit(),
                                       chance(0.2f) ? 1.5f : 0.0f);
    if (chance(0.1f)) l.excluded_channels = static_cast<std::uint32_t>(1 + pick(7));
    const bool drawn = l.content.kind() == LayerContent::Kind::Raster || l.content.kind() == LayerContent::Kind::Shape;
    if (effects > 0.0f && drawn && chance(effects)) {
      Effects fx;
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) fx.items.push_back(some_effect());
      if (chance(0.2f)) fx.reference = std::pair<double, double>{unit() * 5.0, unit() * 5.0};
      l.effects = fx;
    }
    if (chance(0.12f)) {
      // A box path off the pixel grid, so its edges are partly covered.
      const Rect r = some_rect();
      VectorMask m;
      m.path = box_path(r.x0 + 0.3, r.y0 + 0.6, r.x1 - 0.4, r.y1 - 0.2);
      m.path.inverted = chance(0.3f);
      m.feather = chance(0.3f) ? 1.5f : 0.0f;
      l.vector_mask = m;
    }
    return l;
  }

  void build() {
    if (effects > 0.0f) {
      const Rect r{0, 0, 5, 4};
      doc.patterns.push_back(pattern::Pattern::create(
          "dots", noise_surface(PixelFormat{storage_mode(doc.mode), SampleType::U8, true}, r, 77, 0.2f), 5, 4));
    }
    const int n = 1 + pick(6);
    for (int i = 0; i < n; ++i) doc.layers.push_back(some_layer(2));
    clip_to_shapes(doc.layers);
  }
};

}  // namespace brevanto::gpu_testing
