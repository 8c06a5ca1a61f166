// The layer-stack planner: its pass sequences and refusals, and the plan run by the
// processor interpreter against the CPU compositor on seeded random documents.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "base/testing/scale.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "gpu/compositor/plan.hpp"
#include "plan_interpreter.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;

Surface noise_surface(PixelFormat f, const Rect& r, std::uint32_t seed, float amin = 0.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Surface s(f);
  std::vector<float> samples;
  std::vector<float> one(8);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const std::array<float, 4> px{u(rng), u(rng), u(rng), amin + (1.0f - amin) * u(rng)};
      const std::size_t n = from_rgba_into(f, px, one);
      samples.insert(samples.end(), one.begin(), one.begin() + static_cast<std::ptrdiff_t>(n));
    }
  s.write_region(r, samples);
  return s;
}

Layer pixel_layer(const std::string& name, const Document& d, const Rect& r, std::uint32_t seed,
                  float amin = 0.0f) {
  const ColorMode m = d.mode == ColorMode::Cmyk || d.mode == ColorMode::Lab ? d.mode : d.mode;
  return Layer::create(name, LayerContent(noise_surface(PixelFormat{m, d.depth, true}, r, seed, amin)));
}

Layer group_layer(const std::string& name, std::vector<Layer> children, BlendMode mode) {
  LayerContent::Group g;
  g.children = std::move(children);
  Layer l = Layer::create(name, LayerContent(std::move(g)));
  l.blend = mode;
  return l;
}

Layer solid_layer(const std::string& name, std::array<float, 4> rgba) {
  Color c;
  c.c = {rgba[0], rgba[1], rgba[2], 0.0f};
  c.alpha = rgba[3];
  return Layer::create(name, LayerContent(Fill(Fill::Solid{c})));
}

Layer adjustment_layer(const std::string& name, adjust::Adjustment a) {
  return Layer::create(name, LayerContent(std::move(a)));
}

LayerMask mask_of(const Rect& r, std::uint32_t seed, float density = 1.0f, float feather = 0.0f) {
  LayerMask m;
  m.surface = noise_surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, r, seed);
  m.density = density;
  m.feather = feather;
  return m;
}

std::vector<Kernel> kernels(const Plan& p) {
  std::vector<Kernel> k;
  for (const Pass& s : p.passes) k.push_back(s.kernel);
  return k;
}

std::string refusal(const Document& d) {
  const auto p = plan(d);
  return p ? std::string("(planned)") : p.error().text;
}

// The largest difference between two buffers over every channel.
float max_diff(const Buffer& a, const Buffer& b) {
  float m = 0.0f;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const float d = std::fabs(a.pixels[i][c] - b.pixels[i][c]);
      if (!(d <= m)) m = std::isnan(d) ? INFINITY : d;
    }
  return m;
}

TEST(Planner, EmptyDocumentIsOneClear) {
  const Document d = Document::create("e", 8, 8, ColorMode::Rgb, SampleType::U8);
  const auto p = plan(d);
  ASSERT_TRUE(p);
  EXPECT_EQ(kernels(*p), std::vector<Kernel>{Kernel::Clear});
  EXPECT_EQ(p->slots, 1u);
  EXPECT_EQ(p->result, 0u);
  EXPECT_TRUE(p->checkpoints.empty());
}

TEST(Planner, Refusals) {
  const Rect r{0, 0, 8, 8};
  struct Case {
    const char* name;
    std::function<Document()> make;
    std::string text;
  };
  const std::vector<Case> cases{
      {"multichannel even empty", [] { return Document::create("m", 8, 8, ColorMode::Multichannel, SampleType::U8); },
       "Multichannel inks (printed on the CPU)"},
      {"blend if in RGB",
       [&] {
         Document d = Document::create("b", 8, 8, ColorMode::Rgb, SampleType::U8);
         Layer l = pixel_layer("Top", d, r, 1);
         l.blend_if.set(0, blend_if::RangePair{blend_if::BlendRange{{10, 20}, {255, 255}}, blend_if::BlendRange{}});
         d.layers.push_back(std::move(l));
         return d;
       },
       "Blend If on `Top` (composited on the CPU)"},
      {"knockout is advanced blending",
       [&] {
         Document d = Document::create("k", 8, 8, ColorMode::Rgb, SampleType::U8);
         Layer l = pixel_layer("K", d, r, 1);
         l.advanced.knockout = advanced::Knockout::deep;
         d.layers.push_back(std::move(l));
         return d;
       },
       "Advanced Blending on `K` (composited on the CPU)"},
      {"clipped blend if above an empty base",
       [&] {
         Document d = Document::create("c", 64, 64, ColorMode::Rgb, SampleType::U8);
         d.layers.push_back(Layer::create("Empty", LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}))));
         Layer l = pixel_layer("Clip", d, r, 2);
         l.clipped = true;
         l.blend_if.set(0, blend_if::RangePair{blend_if::BlendRange{}, blend_if::BlendRange{{0, 0}, {200, 255}}});
         d.layers.push_back(std::move(l));
         return d;
       },
       "Blend If on `Clip` (composited on the CPU)"},
      {"native CMYK solid fill",
       [] {
         Document d = Document::create("f", 8, 8, ColorMode::Cmyk, SampleType::U8);
         d.layers.push_back(solid_layer("Fill", {1, 0, 0, 1}));
         return d;
       },
       "native CMYK fill (composited on the CPU)"},
      {"gradient map with coincident stops",
       [] {
         Document d = Document::create("g", 8, 8, ColorMode::Rgb, SampleType::U8);
         adjust::GradientMap gm;
         gm.stops = {{0.5f, {1, 0, 0}}, {0.2f, {0, 1, 0}}, {0.5f, {0, 0, 1}}};
         d.layers.push_back(adjustment_layer("Map", gm));
         return d;
       },
       "coincident gradient stops (composited on the CPU)"},
      {"gradient fill with two opacity stops at 0.5",
       [] {
         Document d = Document::create("g", 8, 8, ColorMode::Rgb, SampleType::U8);
         Fill::Gradient g;
         g.stops = {{0.0f, Color{}}, {1.0f, Color{}}};
         g.opacity_stops = {{0.5f, 1.0f}, {0.5f, 0.0f}};
         d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
         return d;
       },
       "coincident gradient stops (composited on the CPU)"},
      {"Levels on Lab channels",
       [] {
         Document d = Document::create("l", 8, 8, ColorMode::Lab, SampleType::U8);
         adjust::Levels lv;
         lv.space = adjust::ToneSpace::Lab;
         d.layers.push_back(adjustment_layer("Lv", lv));
         return d;
       },
       "Levels on CMYK/Lab channels (evaluated on the CPU)"},
      {"Curves on CMYK channels",
       [] {
         Document d = Document::create("c", 8, 8, ColorMode::Cmyk, SampleType::U8);
         adjust::Curves cv;
         cv.space = adjust::ToneSpace::Cmyk;
         d.layers.push_back(adjustment_layer("Cv", cv));
         return d;
       },
       "Curves on CMYK/Lab channels (evaluated on the CPU)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.make()), c.text) << c.name;
}

TEST(Planner, BlendIfIsNotLookedAtInCmykOrLab) {
  for (ColorMode m : {ColorMode::Cmyk, ColorMode::Lab}) {
    Document d = Document::create("b", 8, 8, m, SampleType::U8);
    Layer l = pixel_layer("Top", d, Rect{0, 0, 8, 8}, 1);
    l.blend_if.set(0, blend_if::RangePair{blend_if::BlendRange{{10, 20}, {255, 255}}, blend_if::BlendRange{}});
    d.layers.push_back(std::move(l));
    EXPECT_TRUE(plan(d));
  }
}

TEST(Planner, TypicalPassSequences) {
  const Rect canvas{0, 0, 16, 16};
  // A masked pixel layer at 80 % over more than half the canvas.
  {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer l = pixel_layer("L", d, Rect{0, 0, 16, 12}, 3);
    l.opacity = 0.8f;
    l.mask = mask_of(canvas, 4);
    d.layers.push_back(std::move(l));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend}));
    const Pass& c = p->passes[1];
    ASSERT_TRUE(c.tex && c.mask);
    EXPECT_EQ(c.tex->role, Role::Content);
    const Pass& b = p->passes[2];
    EXPECT_EQ(b.mode, 1);
    EXPECT_FLOAT_EQ(b.opacity, 0.8f);
    EXPECT_EQ(b.inputs[0], 0u);
    EXPECT_EQ(b.inputs[1], c.target);
    EXPECT_FALSE(b.rect);
    EXPECT_EQ(p->result, b.target);
  }
  // The same layer over less than half the canvas runs inside its bounds and is copied
  // back into the accumulator.
  {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(pixel_layer("L", d, Rect{2, 2, 6, 6}, 3));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::CopyRect}));
    ASSERT_TRUE(p->passes[1].rect && p->passes[2].rect && p->passes[3].rect);
    EXPECT_EQ(*p->passes[1].rect, *p->passes[3].rect);
    EXPECT_EQ(p->passes[3].target, 0u);
    EXPECT_EQ(p->result, 0u);
  }
  // A clipping group: base with two clipped layers.
  {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer base = pixel_layer("Base", d, canvas, 5);
    base.blend = BlendMode::Multiply;
    d.layers.push_back(std::move(base));
    for (int i = 0; i < 2; ++i) {
      Layer k = pixel_layer("Clip", d, canvas, 6 + i);
      k.clipped = true;
      k.blend = BlendMode::Screen;
      k.opacity = 0.5f;
      k.fill_opacity = 0.5f;
      d.layers.push_back(std::move(k));
    }
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Content, Kernel::Atop,
                                                Kernel::Content, Kernel::Atop, Kernel::Blend}));
    EXPECT_EQ(p->passes[3].mode, static_cast<std::uint8_t>(BlendMode::Screen));
    EXPECT_FLOAT_EQ(p->passes[3].opacity, 0.25f);
    EXPECT_EQ(p->passes[6].mode, static_cast<std::uint8_t>(BlendMode::Multiply));
  }
  // A pass-through group of two layers at 70 %.
  {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer g = group_layer("G", {pixel_layer("a", d, canvas, 8), pixel_layer("b", d, canvas, 9)}, BlendMode::PassThrough);
    g.opacity = 0.7f;
    d.layers.push_back(std::move(g));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Content,
                                                Kernel::Blend, Kernel::Lerp}));
    EXPECT_EQ(p->passes[5].inputs[0], 0u);
    EXPECT_FLOAT_EQ(p->passes[5].opacity, 0.7f);
  }
  // An isolated group with a mask; a pass-through group with fill below 1 is isolated
  // too, blended in mode 0.
  for (BlendMode mode : {BlendMode::Multiply, BlendMode::PassThrough}) {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer g = group_layer("G", {pixel_layer("a", d, canvas, 8)}, mode);
    g.mask = mask_of(canvas, 2);
    if (mode == BlendMode::PassThrough) g.fill_opacity = 0.5f;
    d.layers.push_back(std::move(g));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Clear, Kernel::Content, Kernel::Blend,
                                                Kernel::Mask, Kernel::Blend}));
    EXPECT_EQ(p->passes.back().mode, static_cast<std::uint8_t>(mode));
  }
  // An adjustment layer in 8, 16 and 32 bits.
  for (SampleType st : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, st);
    d.layers.push_back(pixel_layer("a", d, canvas, 8));
    d.layers.push_back(adjustment_layer("Inv", adjust::Invert{}));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    std::vector<Kernel> want{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Adjust, Kernel::AdjMix};
    if (st != SampleType::F32) want.push_back(Kernel::Lerp);
    EXPECT_EQ(kernels(*p), want);
    if (st != SampleType::F32) {
      EXPECT_EQ(p->passes.back().flags & F_QUANT, F_QUANT);
      EXPECT_FLOAT_EQ(p->passes.back().p0[0], st == SampleType::U8 ? 255.0f : 32768.0f);
    } else {
      EXPECT_EQ(p->passes.back().flags & F_HDR, F_HDR);
    }
  }
}

TEST(Planner, OcclusionHiddenLayersAndClipping) {
  const Rect canvas{0, 0, 16, 16};
  Document d = Document::create("o", 16, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("below", d, canvas, 1));
  d.layers.push_back(solid_layer("Solid", {0.2f, 0.4f, 0.6f, 1.0f}));
  Layer hidden = pixel_layer("hidden", d, canvas, 2);
  hidden.visible = false;
  d.layers.push_back(std::move(hidden));
  Layer over_hidden = pixel_layer("clip over hidden", d, canvas, 3);
  over_hidden.clipped = true;
  d.layers.push_back(std::move(over_hidden));
  const auto p = plan(d);
  ASSERT_TRUE(p);
  // Only the solid fill is drawn; the hidden base hides its clipped layer too.
  EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend}));
  ASSERT_EQ(p->checkpoints.size(), 2u);
  for (const Checkpoint& c : p->checkpoints) EXPECT_EQ(c.start, 1u);
  EXPECT_EQ(p->checkpoints[0].end, 2u);
  EXPECT_EQ(p->checkpoints[1].end, 4u);
  EXPECT_EQ(p->checkpoints[1].passes, 3u);

  // A clipped layer with nothing below it in its group is an ordinary layer.
  Document e = Document::create("c", 16, 16, ColorMode::Rgb, SampleType::U8);
  Layer lone = pixel_layer("lone", e, canvas, 4);
  lone.clipped = true;
  e.layers.push_back(std::move(lone));
  const auto q = plan(e);
  ASSERT_TRUE(q);
  EXPECT_EQ(kernels(*q), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend}));
}

TEST(Planner, ExcludedChannelsArtboardsAndText) {
  const Rect canvas{0, 0, 16, 16};
  {
    Document d = Document::create("x", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer l = pixel_layer("l", d, canvas, 1);
    l.excluded_channels = 2;
    d.layers.push_back(std::move(l));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->passes.back().kernel, Kernel::Lerp);
    EXPECT_EQ(p->passes.back().flags & F_CHANNELS, F_CHANNELS);
    EXPECT_EQ(p->passes.back().p0, (Vec4{1, 0, 1, 1}));
  }
  for (ColorMode m : {ColorMode::Cmyk, ColorMode::Lab}) {
    Document d = Document::create("x", 16, 16, m, SampleType::U8);
    Layer l = pixel_layer("l", d, canvas, 1);
    l.excluded_channels = 7;
    d.layers.push_back(std::move(l));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->passes.back().kernel, Kernel::Blend);
    EXPECT_EQ((p->passes.back().flags & F_LAB) != 0, m == ColorMode::Lab);
  }
  // Artboards: outside the canvas nothing; transparent without background passes.
  for (int variant = 0; variant < 3; ++variant) {
    Document d = Document::create("a", 16, 16, ColorMode::Rgb, SampleType::U8);
    LayerContent::Group g;
    g.children.push_back(pixel_layer("in", d, canvas, 5));
    comps::Artboard a;
    a.rect = variant == 0 ? Rect{40, 40, 60, 60} : Rect{2, 2, 12, 12};
    if (variant == 2) a.background.value = comps::ArtboardBackground::White{};
    else a.background.value = comps::ArtboardBackground::Transparent{};
    g.artboard = a;
    Layer board = Layer::create("Board", LayerContent(std::move(g)));
    board.blend = BlendMode::PassThrough;
    d.layers.push_back(std::move(board));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    if (variant == 0) {
      EXPECT_EQ(kernels(*p), std::vector<Kernel>{Kernel::Clear});
    } else if (variant == 1) {
      EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::CopyRect}));
    } else {
      EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Content,
                                                  Kernel::Blend, Kernel::CopyRect}));
    }
  }
}

// ---- Random documents ------------------------------------------------------------------

struct RandomDoc {
  std::mt19937 rng;
  Document doc;
  Rect canvas;
  int next = 0;

  RandomDoc(std::uint32_t seed, ColorMode m, SampleType st)
      : rng(seed), doc(Document::create("r", 20, 18, m, st)), canvas{0, 0, 20, 18} {}

  float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(float p) { return unit() < p; }

  Rect some_rect() {
    const int x0 = pick(16) - 2, y0 = pick(14) - 2;
    return Rect{x0, y0, x0 + 3 + pick(18), y0 + 3 + pick(16)};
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

  Layer some_layer(int depth) {
    const std::string name = "L" + std::to_string(next++);
    Layer l;
    const int kind = pick(depth > 0 ? 9 : 10);
    if (kind <= 3) {
      l = Layer::create(name, LayerContent(noise_surface(PixelFormat{doc.mode, doc.depth, true}, some_rect(),
                                                         static_cast<std::uint32_t>(rng()), chance(0.5f) ? 0.3f : 0.0f)));
    } else if (kind == 4) {
      l = adjustment_layer(name, some_adjustment());
    } else if (kind == 5 && doc.mode != ColorMode::Cmyk) {
      l = solid_layer(name, {unit(), unit(), unit(), 0.3f + 0.7f * unit()});
    } else if (kind >= 6 && kind <= 8 && depth > 0) {
      std::vector<Layer> kids;
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) kids.push_back(some_layer(depth - 1));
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
    if (chance(0.12f)) {
      // A box path off the pixel grid, so its edges are partly covered.
      const Rect r = some_rect();
      vector::Subpath sp;
      sp.closed = true;
      const double x0 = r.x0 + 0.3, y0 = r.y0 + 0.6, x1 = r.x1 - 0.4, y1 = r.y1 - 0.2;
      for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
        sp.knots.push_back(vector::Knot{p, p, p, false});
      VectorMask m;
      m.path.subpaths.push_back(sp);
      m.path.inverted = chance(0.3f);
      m.feather = chance(0.3f) ? 1.5f : 0.0f;
      l.vector_mask = m;
    }
    return l;
  }

  void build() {
    const int n = 1 + pick(6);
    for (int i = 0; i < n; ++i) doc.layers.push_back(some_layer(2));
  }
};

TEST(Planner, InterpreterEqualsTheCpuCompositorOnRandomDocuments) {
  const std::size_t count = testing::scaled(500, 40);
  const std::array<std::pair<ColorMode, SampleType>, 7> kinds{{{ColorMode::Rgb, SampleType::U8},
                                                               {ColorMode::Rgb, SampleType::U16},
                                                               {ColorMode::Rgb, SampleType::F32},
                                                               {ColorMode::Grayscale, SampleType::U8},
                                                               {ColorMode::Lab, SampleType::U8},
                                                               {ColorMode::Cmyk, SampleType::U8},
                                                               {ColorMode::Grayscale, SampleType::F32}}};
  std::size_t planned = 0, owned_masks = 0, add_diff = 0;
  std::array<std::size_t, kKernelCount> seen{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto [mode, st] = kinds[i % kinds.size()];
    RandomDoc r(static_cast<std::uint32_t>(1000 + i), mode, st);
    r.build();
    auto doc = std::make_shared<const Document>(r.doc);
    const auto p = plan(*doc);
    if (!p) continue;
    ++planned;
    for (const Pass& pass : p->passes) {
      ++seen[static_cast<std::size_t>(pass.kernel)];
      if (pass.mask && pass.mask->kind == TexUse::Kind::Owned) ++owned_masks;
      if ((pass.flags & F_ADD_DIFF) != 0) ++add_diff;
    }
    const auto cpu = flatten(doc);
    ASSERT_TRUE(cpu);
    const Buffer gpu = gpu_testing::interpret(*doc, *p, r.canvas);
    const float d = max_diff(gpu, *cpu);
    ASSERT_LE(d, 1e-5f) << "document " << i << " (" << p->passes.size() << " passes)";
  }
  // Most random documents are planned (refusals come from blend-if-free documents only
  // through CMYK fills, which the generator does not make).
  EXPECT_GE(planned * 10, count * 9) << planned << " of " << count;
  // The documents reach every composite kernel the planner emits, combined masks (vector
  // masks, feathered pixel masks) and the clipped pass-through difference.
  for (Kernel k : {Kernel::Content, Kernel::Mask, Kernel::Blend, Kernel::Atop, Kernel::Adjust, Kernel::AdjMix,
                   Kernel::Lerp, Kernel::CopyRect})
    EXPECT_GT(seen[static_cast<std::size_t>(k)], 0u) << kernel_name(k);
  EXPECT_GT(owned_masks, 0u);
  EXPECT_GT(add_diff, 0u);
}

}  // namespace
}  // namespace brevanto
