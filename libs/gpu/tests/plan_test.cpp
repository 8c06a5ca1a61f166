// The layer-stack planner: its pass sequences and refusals, and the plan run by the
// processor interpreter against the CPU compositor on seeded random documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "base/testing/scale.hpp"
#include "color/pixel.hpp"
#include "compose/content/gradient.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "gpu/compositor/plan.hpp"
#include "plan_interpreter.hpp"
#include "random_doc.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;
using namespace gpu_testing;

// Reduces a plan to its kernel order, so a test can compare the whole sequence in one expectation
// and a failure shows both lists.
std::vector<Kernel> kernels(const Plan& p) {
  std::vector<Kernel> k;
  for (const Pass& s : p.passes) k.push_back(s.kernel);
  return k;
}

// An accepted document gives a fixed marker instead of an error, so one table can mix rows that
// must be refused with rows that must be planned.
std::string refusal(const Document& d) {
  const auto p = plan(d);
  return p ? std::string("(planned)") : p.error().text;
}

// The largest difference between two buffers over every channel; `relative` divides it by
// max(1, |v|) of the CPU value, for float documents whose values pass 1.
float max_diff(const Buffer& a, const Buffer& b, bool relative = false) {
  // Walks a's pixels and indexes b alike, so both buffers must cover the same rectangle. The
  // divisor comes from b, which is why callers pass the CPU result second.
  float m = 0.0f;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      // In relative mode 100 against 100.001 counts as 1e-5, while values below 1 in size are
      // still compared absolutely, so tiny numbers do not blow the ratio up.
      const float d = std::fabs(a.pixels[i][c] - b.pixels[i][c]) /
                      (relative ? std::max(1.0f, std::fabs(b.pixels[i][c])) : 1.0f);
      // The negated comparison also catches NaN, which a plain maximum would drop. It is recorded
      // as infinity and so fails any bound; two equal infinities fail as well, because their
      // difference is NaN.
      if (!(d <= m)) m = std::isnan(d) ? INFINITY : d;
    }
  return m;
}

// Even with nothing to draw, the result slot has to be cleared to transparent, so the shortest
// plan is one pass and one slot. No layer means no checkpoint.
TEST(Planner, EmptyDocumentIsOneClear) {
  const Document d = Document::create("e", 8, 8, ColorMode::Rgb, SampleType::U8);
  const auto p = plan(d);
  ASSERT_TRUE(p);
  EXPECT_EQ(kernels(*p), std::vector<Kernel>{Kernel::Clear});
  EXPECT_EQ(p->slots, 1u);
  EXPECT_EQ(p->result, 0u);
  EXPECT_TRUE(p->checkpoints.empty());
}

// Each row builds a document holding one thing the planner leaves to the CPU compositor and
// compares the complete message, including the layer name where the message gives one. A change of
// wording therefore fails here too.
TEST(Planner, Refusals) {
  const Rect r{0, 0, 8, 8};
  struct Case {
    const char* name;
    std::function<Document()> make;
    std::string text;
  };
  // The first row has no layers at all: the colour mode alone must be enough for the refusal.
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
         // The base has a surface without any pixels, so the clipped layer could show nothing. Its
         // Blend If must be reported all the same, not lost because the group is empty.
         d.layers.push_back(Layer::create("Empty", LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}))));
         Layer l = pixel_layer("Clip", d, r, 2);
         l.clipped = true;
         // The range sits in the second half of the pair here, where the unclipped row above uses
         // the first half; both must count.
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
         // The two stops at 0.5 are apart in the list with 0.2 between them, so comparing list
         // neighbours is not enough to find them. They only meet once the stops are in location
         // order.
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
         // The colour stops are distinct here and only the opacity stops coincide, so the two
         // lists have to be checked separately.
         g.opacity_stops = {{0.5f, 1.0f}, {0.5f, 0.0f}};
         d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
         return d;
       },
       "coincident gradient stops (composited on the CPU)"},
      {"gradient fill with two colour stops at 0.3",
       [] {
         Document d = Document::create("g", 8, 8, ColorMode::Rgb, SampleType::U8);
         Fill::Gradient g;
         // Again the equal locations are not neighbours in the list, this time among a fill's
         // colour stops.
         g.stops = {{0.3f, Color{}}, {0.0f, Color{}}, {0.3f, Color{}}};
         d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
         return d;
       },
       "coincident gradient stops (composited on the CPU)"},
      {"gradient fill in a CMYK document",
       [] {
         Document d = Document::create("g", 8, 8, ColorMode::Cmyk, SampleType::U8);
         Fill::Gradient g;
         g.stops = {{0.0f, Color{}}, {1.0f, Color{}}};
         d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
         return d;
       },
       "native CMYK fill (composited on the CPU)"},
      {"gradient fill turned by an infinite angle",
       [] {
         Document d = Document::create("g", 8, 8, ColorMode::Rgb, SampleType::U8);
         Fill::Gradient g;
         g.stops = {{0.0f, Color{}}, {1.0f, Color{}}};
         g.angle = std::numeric_limits<float>::infinity();
         d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
         return d;
       },
       "non-finite gradient setting on `G` (composited on the CPU)"},
      {"gradient fill with a NaN offset",
       [] {
         Document d = Document::create("g", 8, 8, ColorMode::Rgb, SampleType::U8);
         Fill::Gradient g;
         g.stops = {{0.0f, Color{}}, {1.0f, Color{}}};
         // Only the second offset component is bad, so a check of the angle or of the first
         // component alone would let this through.
         g.offset.second = std::numeric_limits<float>::quiet_NaN();
         d.layers.push_back(Layer::create("G", LayerContent(Fill(g))));
         return d;
       },
       "non-finite gradient setting on `G` (composited on the CPU)"},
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
  // The documents are built one at a time inside the loop, and the row's name is printed on
  // failure because several rows share the same message.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.make()), c.text) << c.name;
}

// Carries the same range that makes the RGB row in Refusals fail. In these two modes the setting
// must not stop the planner.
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
    // The layer covers 16 by 12 of 16 by 16 pixels, 192 of 256, which is past the half that would
    // make the planner restrict its passes.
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
    // The blend reads the accumulator in slot 0 and the content pass's output. Its own target then
    // becomes the result, so no copy back is needed and no rectangle is set.
    EXPECT_EQ(b.inputs[0], 0u);
    EXPECT_EQ(b.inputs[1], c.target);
    EXPECT_FALSE(b.rect);
    EXPECT_EQ(p->result, b.target);
  }
  // The same layer over less than half the canvas runs inside its bounds and is copied
  // back into the accumulator.
  {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    // This one covers 16 of 256 pixels, well under half.
    d.layers.push_back(pixel_layer("L", d, Rect{2, 2, 6, 6}, 3));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::CopyRect}));
    ASSERT_TRUE(p->passes[1].rect && p->passes[2].rect && p->passes[3].rect);
    // Content and copy must agree on the rectangle: a smaller copy would lose drawn pixels, and a
    // larger one would bring stale pixels of the temporary slot into the accumulator.
    EXPECT_EQ(*p->passes[1].rect, *p->passes[3].rect);
    EXPECT_EQ(p->passes[3].target, 0u);
    EXPECT_EQ(p->result, 0u);
  }
  // A clipping group: base with two clipped layers.
  {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer base = pixel_layer("Base", d, canvas, 5);
    // The base's mode must wait for the final blend of the whole group; the clipped layers are
    // laid onto the base first with their own mode.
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
    // One content pass for the base, then a content and an atop pass for each clipped layer. The
    // group reaches the backdrop only once, through the last blend.
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Content, Kernel::Atop,
                                                Kernel::Content, Kernel::Atop, Kernel::Blend}));
    EXPECT_EQ(p->passes[3].mode, static_cast<std::uint8_t>(BlendMode::Screen));
    // For an atop pass opacity and fill collapse into one factor, 0.5 * 0.5 = 0.25.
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
    // The children blend straight onto the backdrop, without a clear of their own. The group's
    // opacity comes in afterwards, as a mix between the untouched backdrop and the finished
    // children.
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Content,
                                                Kernel::Blend, Kernel::Lerp}));
    // Slot 0 still holds the backdrop from before the group, so the children's blends must not
    // have written over it.
    EXPECT_EQ(p->passes[5].inputs[0], 0u);
    EXPECT_FLOAT_EQ(p->passes[5].opacity, 0.7f);
  }
  // An isolated group with a mask; a pass-through group with fill below 1 is isolated
  // too, blended in mode 0.
  for (BlendMode mode : {BlendMode::Multiply, BlendMode::PassThrough}) {
    Document d = Document::create("t", 16, 16, ColorMode::Rgb, SampleType::U8);
    Layer g = group_layer("G", {pixel_layer("a", d, canvas, 8)}, mode);
    g.mask = mask_of(canvas, 2);
    // Without this the second round would be an ordinary pass-through group, like the one in the
    // block above.
    if (mode == BlendMode::PassThrough) g.fill_opacity = 0.5f;
    d.layers.push_back(std::move(g));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    // The second clear opens the group's own transparent buffer. The mask is applied to the
    // finished group, before its single blend into the backdrop.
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
    // The adjusted copy is computed at full strength, and mixing it in is a separate pass. Integer
    // depths then add a quantising pass, so later layers see values the document could store;
    // float documents skip it.
    std::vector<Kernel> want{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Adjust, Kernel::AdjMix};
    if (st != SampleType::F32) want.push_back(Kernel::Lerp);
    EXPECT_EQ(kernels(*p), want);
    if (st != SampleType::F32) {
      EXPECT_EQ(p->passes.back().flags & F_QUANT, F_QUANT);
      // The step count for 16 bits is 32768 and not 65535. The Lerp kernel divides by it, so the
      // number has to match what the CPU compositor uses or whole steps would differ.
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
  // An opaque fill over the whole canvas, so the layer below it cannot show and need not be drawn.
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
  // Both checkpoints start at layer index 1, the solid fill, because the covered layer at index 0
  // is left out.
  for (const Checkpoint& c : p->checkpoints) EXPECT_EQ(c.start, 1u);
  EXPECT_EQ(p->checkpoints[0].end, 2u);
  // The hidden base and the layer clipped to it are closed together: the end jumps from 2 to 4,
  // and the pass count stays at the three passes already there.
  EXPECT_EQ(p->checkpoints[1].end, 4u);
  EXPECT_EQ(p->checkpoints[1].passes, 3u);

  // A clipped layer with nothing below it in its group is an ordinary layer.
  Document e = Document::create("c", 16, 16, ColorMode::Rgb, SampleType::U8);
  // With no base underneath, clipping has nothing to attach to, so the layer takes a plain content
  // and blend pair and no atop pass.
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
    // Bit 1 excludes the second channel. The layer is blended as usual, and a channel pass then
    // puts the old green back.
    l.excluded_channels = 2;
    d.layers.push_back(std::move(l));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->passes.back().kernel, Kernel::Lerp);
    EXPECT_EQ(p->passes.back().flags & F_CHANNELS, F_CHANNELS);
    // Weights of 1 take the blended channel and 0 keeps the backdrop's, so green is the one at 0.
    EXPECT_EQ(p->passes.back().p0, (Vec4{1, 0, 1, 1}));
  }
  for (ColorMode m : {ColorMode::Cmyk, ColorMode::Lab}) {
    Document d = Document::create("x", 16, 16, m, SampleType::U8);
    Layer l = pixel_layer("l", d, canvas, 1);
    // All three low bits are set, yet no channel pass may follow: the last pass stays the blend.
    // The same loop checks that the Lab flag is on for Lab and off for CMYK.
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
    // The first artboard lies wholly beyond the 16-pixel canvas, so only the opening clear may
    // remain. The other two cover 10 by 10 pixels, 100 of 256, which is why their sequences end in
    // a copy back.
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
      // The white background adds its own content and blend pair compared with the transparent
      // board.
      EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Content,
                                                  Kernel::Blend, Kernel::CopyRect}));
    }
  }
}

Layer gradient_fill_layer(const std::string& name, Fill::Gradient g) {
  return Layer::create(name, LayerContent(Fill(std::move(g))));
}

Color rgb(float r, float g, float b, float a = 1.0f) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a}; }

TEST(Planner, GradientFillIsOneContentPassWithItsLayoutAndRamp) {
  Fill::Gradient g;
  // The stops are listed out of order on purpose: blue at 0.8 comes before half-transparent red at
  // 0.2, so the rows come out right only if the planner sorts them.
  g.stops = {{0.8f, rgb(0, 0, 1)}, {0.2f, rgb(1, 0, 0, 0.5f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  g.style = effects::GradientStyle::Diamond;
  g.angle = 30.0f;
  g.scale = 0.5f;
  g.offset = {0.25f, -0.125f};
  g.reverse = true;
  g.dither = true;
  // Levels is the number of steps the dithered colour is rounded to. It is 0 for float documents,
  // which gradient_fill_into takes as no rounding.
  struct Row {
    SampleType depth;
    float levels;
  };
  for (const Row row : {Row{SampleType::U8, 255.0f}, Row{SampleType::U16, 32768.0f}, Row{SampleType::F32, 0.0f}}) {
    Document d = Document::create("g", 40, 30, ColorMode::Rgb, row.depth);
    Layer l = gradient_fill_layer("G", g);
    l.mask = mask_of(Rect{0, 0, 40, 30}, 3);
    d.layers.push_back(std::move(l));
    const auto p = plan(d);
    ASSERT_TRUE(p) << p.error().text;
    ASSERT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend}));
    const Pass& c = p->passes[1];
    EXPECT_TRUE(c.gradient);
    EXPECT_FALSE(c.tex);
    EXPECT_TRUE(c.mask);
    // In order: angle, scale, the reverse flag and the style number. The settings must arrive
    // exactly as given.
    EXPECT_EQ(c.p0, (Vec4{30.0f, 0.5f, 1.0f, 4.0f})) << "a diamond is not snapped to pixels";
    EXPECT_EQ(c.p1, (Vec4{0.0f, 0.0f, 40.0f, 30.0f}));
    // The offset comes first, then the rounding steps for the depth, then the dither flag.
    EXPECT_EQ(c.p2, (Vec4{0.25f, -0.125f, row.levels, 1.0f}));
    // The seam's ray at 30 degrees and the centre, 20 + 0.25 · 40 and 15 - 0.125 · 30.
    EXPECT_EQ(c.p3, (Vec4{static_cast<float>(std::sqrt(3.0) / 2.0), 0.5f, 30.0f, 11.25f}));
    // The pass points into the document's own fill instead of holding a copy, so the document must
    // stay alive and unmoved for as long as the plan is used.
    EXPECT_EQ(c.gradient_fill, &d.layers[0].content.get<LayerContent::Fill>());
    // The rows: the colour stops in location order, alpha times the opacity.
    ASSERT_TRUE(c.lut);
    ASSERT_EQ(c.lut->size(), 4u);
    for (const auto& r : *c.lut) ASSERT_EQ(r.size(), 4096u);
    const LutRows& rows = *c.lut;
    // Entry 0 lies before the first stop at 0.2 and holds its colour: red with alpha 0.5 times
    // opacity 1. The last entry lies past 0.8: blue with alpha 1 times opacity 0.25.
    EXPECT_EQ((Vec4{rows[0][0], rows[1][0], rows[2][0], rows[3][0]}), (Vec4{1, 0, 0, 0.5f}));
    EXPECT_EQ((Vec4{rows[0][4095], rows[1][4095], rows[2][4095], rows[3][4095]}), (Vec4{0, 0, 1, 0.25f}));
    EXPECT_NEAR(rows[0][2048], 0.5f, 1e-3f) << "half way between the stops";
    // Colour alpha runs from 0.5 to 1 between the stops and opacity from 1 to 0.25 over the whole
    // length, so the middle is their product, about 0.469. Interpolating already multiplied values
    // would miss it.
    EXPECT_NEAR(rows[3][2048], 0.75f * 0.625f, 1e-3f) << "colour alpha 0.75, opacity 0.625";
  }
  // Linear and reflected layouts are snapped to whole pixels as the CPU compositor lays
  // them out; an unaligned fill spans the canvas, an aligned one the vector mask's bounds.
  for (const bool align : {false, true}) {
    Fill::Gradient lin;
    lin.stops = {{0.0f, rgb(0, 0, 0)}, {1.0f, rgb(1, 1, 1)}};
    lin.angle = 17.0f;
    lin.align = align;
    Document d = Document::create("g", 40, 30, ColorMode::Rgb, SampleType::U8);
    Layer l = gradient_fill_layer("G", lin);
    VectorMask m;
    m.path = box_path(4.5, 6.0, 20.0, 21.5);
    l.vector_mask = m;
    d.layers.push_back(std::move(l));
    // The mask's box from 4.5, 6 to 20, 21.5 is widened outwards to whole pixels, which gives 4,
    // 6, 20, 22.
    const Rect frame = align ? Rect{4, 6, 20, 22} : Rect{0, 0, 40, 30};
    const auto p = plan(d);
    ASSERT_TRUE(p) << p.error().text;
    const Pass& c = p->passes[1];
    const GradientGeometry geo = fill_layout::gradient_layout(lin.style, frame, 17.0f, 1.0f, 0.0f, 0.0f);
    // Makes sure that snapping really changes this angle; otherwise the comparison below would
    // also pass for a planner that never snaps.
    EXPECT_NE(geo.angle, 17.0f);
    EXPECT_EQ(c.p0, (Vec4{geo.angle, geo.scale, 0.0f, 0.0f})) << align;
    EXPECT_EQ(c.p1, (Vec4{static_cast<float>(frame.x0), static_cast<float>(frame.y0), static_cast<float>(frame.width()),
                         static_cast<float>(frame.height())}))
        << align;
    EXPECT_EQ(c.p2, (Vec4{geo.offset_x, geo.offset_y, 255.0f, 0.0f})) << align;
  }
  // A single stop is accepted; no colour stop at all gives zero rows.
  for (const std::size_t n : {std::size_t{1}, std::size_t{0}}) {
    Fill::Gradient one;
    if (n == 1) one.stops = {{0.5f, rgb(0.2f, 0.4f, 0.6f)}};
    // One opacity stop of 0.5 holds along the whole gradient, so the single-stop row expects its
    // colour at alpha 0.5 at both ends.
    one.opacity_stops = {{0.4f, 0.5f}};
    Document d = Document::create("g", 8, 8, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(gradient_fill_layer("G", one));
    const auto p = plan(d);
    ASSERT_TRUE(p) << p.error().text;
    const LutRows& rows = *p->passes[1].lut;
    for (std::size_t j : {std::size_t{0}, std::size_t{4095}}) {
      const Vec4 v{rows[0][j], rows[1][j], rows[2][j], rows[3][j]};
      EXPECT_EQ(v, n == 1 ? (Vec4{0.2f, 0.4f, 0.6f, 0.5f}) : (Vec4{0, 0, 0, 0})) << n << " stops, entry " << j;
    }
  }
  // An opaque gradient fill hides the layers below it from the plan.
  {
    Document d = Document::create("g", 16, 16, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(pixel_layer("below", d, Rect{0, 0, 16, 16}, 1));
    Fill::Gradient opaque;
    opaque.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 1, 0)}};
    // No opacity stops are set and both colours have alpha 1. That is enough to count as opaque,
    // so the first checkpoint starts at the gradient and the pixel layer under it gets no pass.
    d.layers.push_back(gradient_fill_layer("G", opaque));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend}));
    ASSERT_FALSE(p->checkpoints.empty());
    EXPECT_EQ(p->checkpoints[0].start, 1u);
  }
}

// A stroked shape used as a clipping base has to be drawn in two parts, because the clipped layers
// belong between its fill and its stroke. The test checks the order of passes, the contents of
// both parts and the final pixels, then the cases where no split is needed.
TEST(Planner, LayersClippedToAStrokedShapeClipToItsFillUnderItsStroke) {
  const Rect canvas{0, 0, 24, 20};
  auto doc = [&](bool stroke, bool masked) {
    Document d = Document::create("s", 24, 20, ColorMode::Rgb, SampleType::U8);
    vector::ShapeLayer sh;
    // The box has edges on half pixels, so partly covered pixels take part in the comparison with
    // the CPU compositor.
    sh.path = box_path(3.5, 2.5, 20.0, 17.0);
    sh.fill = Fill(Fill::Solid{rgb(1, 0, 0)});
    if (stroke) {
      sh.stroke = vector::ShapeStroke{};
      sh.stroke->width = 2.0f;
      sh.stroke->paint = Fill(Fill::Solid{rgb(0, 0, 1)});
    }
    Layer s = shape_layer("S", d, std::move(sh));
    s.blend = BlendMode::Multiply;
    s.opacity = 0.8f;
    s.fill_opacity = 0.6f;
    if (masked) s.mask = mask_of(canvas, 9);
    d.layers.push_back(std::move(s));
    for (int i = 0; i < 2; ++i) {
      Layer k = pixel_layer("Clip", d, canvas, 20 + static_cast<std::uint32_t>(i));
      k.clipped = true;
      k.blend = BlendMode::Screen;
      d.layers.push_back(std::move(k));
    }
    return d;
  };
  for (const bool masked : {false, true}) {
    const Document d = doc(true, masked);
    const auto p = plan(d);
    ASSERT_TRUE(p) << p.error().text;
    // Fill part, two clipped layers atop it, then the stroke blended over them. Only the finished
    // stack is blended into the backdrop with the shape's own mode, opacity and fill.
    std::vector<Kernel> want{Kernel::Clear,   Kernel::Content, Kernel::Content, Kernel::Atop, Kernel::Content,
                             Kernel::Atop,    Kernel::Content, Kernel::Blend};
    // The mask comes once, after the stroke is on. Masking each part separately would apply it to
    // the stack more than once.
    if (masked) want.push_back(Kernel::Mask);
    want.push_back(Kernel::Blend);
    ASSERT_EQ(kernels(*p), want) << masked;
    const Pass& fill = p->passes[1];
    const Pass& stroke = p->passes[6];
    ASSERT_TRUE(fill.tex && stroke.tex);
    // The parts are surfaces made for the plan, not the shape's stored pixels; the unstroked case
    // below expects the document's own surface instead.
    EXPECT_EQ(fill.tex->kind, TexUse::Kind::Owned);
    EXPECT_EQ(fill.tex->role, Role::Content);
    EXPECT_EQ(stroke.tex->role, Role::Stroke);
    EXPECT_EQ(fill.tex->layer, d.layers[0].id);
    EXPECT_FALSE(fill.mask || stroke.mask) << "the parts are drawn unmasked";
    // The fill part holds red only, the stroke part blue only.
    EXPECT_EQ(fill.tex->get().rgba(10, 10), (Px{1, 0, 0, 1}));
    EXPECT_EQ(stroke.tex->get().rgba(10, 10)[3], 0.0f);
    EXPECT_EQ(stroke.tex->get().rgba(20, 10), (Px{0, 0, 1, 1}));
    EXPECT_EQ(p->passes[3].inputs[0], fill.target) << "the clipped layers go over the fill part";
    const Pass& over = p->passes[7];
    EXPECT_EQ(over.mode, 1);
    EXPECT_EQ(over.inputs[1], stroke.target) << "the stroke stays above them";
    if (masked) EXPECT_TRUE(p->passes[8].mask);
    const Pass& bl = p->passes.back();
    // Multiply, 0.8 and 0.6 appear on the last blend alone; the stroke's blend over the fill stays
    // in mode 1.
    EXPECT_EQ(bl.mode, static_cast<std::uint8_t>(BlendMode::Multiply));
    EXPECT_FLOAT_EQ(bl.opacity, 0.8f);
    EXPECT_FLOAT_EQ(bl.fill, 0.6f);
    EXPECT_EQ(bl.inputs[0], 0u);
    // flatten takes a shared document, while the plan was made from d. The copy is made after
    // planning, and the plan's own surfaces and pointers still rest on d, which lives to the end
    // of the loop body.
    auto shared = std::make_shared<const Document>(d);
    const auto cpu = flatten(shared);
    ASSERT_TRUE(cpu);
    EXPECT_LE(max_diff(gpu_testing::interpret(*shared, *p, canvas), *cpu), 1e-5f) << masked;
  }
  // Without a stroke the shape is an ordinary clipping base.
  const Document plain = doc(false, false);
  const auto q = plan(plain);
  ASSERT_TRUE(q) << q.error().text;
  EXPECT_EQ(kernels(*q), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Content, Kernel::Atop,
                                              Kernel::Content, Kernel::Atop, Kernel::Blend}));
  EXPECT_EQ(q->passes[1].tex->kind, TexUse::Kind::Doc);
  // Hidden clipped layers leave a stroked shape as it is.
  Document hidden = doc(true, false);
  // Starts at 1 because layer 0 is the shape itself. With no visible clipped layer there is
  // nothing to put between the parts, so one content pass is enough.
  for (std::size_t i = 1; i < hidden.layers.size(); ++i) hidden.layers[i].visible = false;
  const auto h = plan(hidden);
  ASSERT_TRUE(h) << h.error().text;
  EXPECT_EQ(kernels(*h), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::Blend}));
}

// Runs plans and the CPU compositor on the same seeded documents, cycling through the colour modes
// and depths. Counters beside the comparison make sure the interesting kernels really occur;
// without them a generator that stopped producing a feature would leave the test passing.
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
    // The seed depends only on the index, so the document number in a failure message is enough to
    // build the same document again.
    RandomDoc r(static_cast<std::uint32_t>(1000 + i), mode, st);
    r.build();
    auto doc = std::make_shared<const Document>(r.doc);
    const auto p = plan(*doc);
    // Refused documents are skipped here, and the share of planned ones is checked after the loop,
    // so a planner that refuses too much still fails.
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
    // Stops at the first document that differs, since one planner error tends to show up in many
    // of them. The bound is far below one 8-bit step, about 0.004.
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

TEST(Planner, InterpreterEqualsTheCpuCompositorOnRandomDocumentsWithEffectsAndPatternFills) {
  const std::size_t count = testing::scaled(300, 30);
  // 16-bit documents with effects are rows of the sixteen-bit test below.
  const std::array<std::pair<ColorMode, SampleType>, 4> kinds{{{ColorMode::Rgb, SampleType::U8},
                                                               {ColorMode::Rgb, SampleType::F32},
                                                               {ColorMode::Grayscale, SampleType::U8},
                                                               {ColorMode::Grayscale, SampleType::F32}}};
  std::size_t planned = 0, fx_layers = 0, pattern_fills = 0;
  std::array<std::size_t, kKernelCount> seen{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto [mode, st] = kinds[i % kinds.size()];
    RandomDoc r(static_cast<std::uint32_t>(7000 + i), mode, st);
    // Turns on effects in the generator, which the first random test leaves at its default.
    r.effects = 0.6f;
    r.build();
    auto doc = std::make_shared<const Document>(r.doc);
    const auto p = plan(*doc);
    if (!p) continue;
    ++planned;
    fx_layers += p->fx_layers.size();
    // Counts fills that draw a pattern over the whole layer tree, groups included, so the final
    // check can tell that pattern fills were compared and not only effects.
    for (const auto& e : doc->walk())
      if (const auto* f = e.layer->content.get_if<LayerContent::Fill>(); f && std::holds_alternative<Fill::Pattern>(f->value))
        ++pattern_fills;
    for (const Pass& pass : p->passes) ++seen[static_cast<std::size_t>(pass.kernel)];
    const auto cpu = flatten(doc);
    ASSERT_TRUE(cpu);
    const Buffer gpu = gpu_testing::interpret(*doc, *p, r.canvas);
    // Float documents can hold values above 1, where a fixed bound would ask for more digits than
    // a 32-bit float has, so the difference is taken relative to the CPU value.
    const float d = max_diff(gpu, *cpu, true);
    ASSERT_LE(d, 1e-5f) << "document " << i << " (" << p->passes.size() << " passes)";
  }
  EXPECT_GE(planned * 10, count * 9) << planned << " of " << count;
  // Summed over all planned documents, so this asks for at least one effect layer per document on
  // average, not in each one.
  EXPECT_GE(fx_layers, count);
  for (Kernel k : {Kernel::FxInit, Kernel::FxPaint, Kernel::FxStroke, Kernel::FxStrokeEnd, Kernel::FxMerge})
    EXPECT_GT(seen[static_cast<std::size_t>(k)], 0u) << kernel_name(k);
  EXPECT_GT(pattern_fills, 0u);
}

TEST(Planner, InterpreterEqualsTheCpuCompositorOnRandomDocumentsWithGradientFillsAndShapes) {
  const std::size_t count = testing::scaled(400, 40);
  const std::array<std::pair<ColorMode, SampleType>, 6> kinds{{{ColorMode::Rgb, SampleType::U8},
                                                               {ColorMode::Rgb, SampleType::U16},
                                                               {ColorMode::Rgb, SampleType::F32},
                                                               {ColorMode::Grayscale, SampleType::U8},
                                                               {ColorMode::Lab, SampleType::U8},
                                                               {ColorMode::Grayscale, SampleType::U16}}};
  std::size_t planned = 0, dithered = 0, split = 0, on_axes = 0, turned = 0;
  std::array<std::size_t, 5> styles{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto [mode, st] = kinds[i % kinds.size()];
    RandomDoc r(static_cast<std::uint32_t>(3000 + i), mode, st);
    r.gradients = 0.8f;
    r.shapes = 0.3f;
    r.build();
    auto doc = std::make_shared<const Document>(r.doc);
    const auto p = plan(*doc);
    if (!p) continue;
    ++planned;
    for (const Pass& pass : p->passes) {
      if (pass.gradient_fill != nullptr) {
        // Counts by the style number the pass carries, with anything above 4 put into the last bin
        // so that the index stays inside the array.
        ++styles[std::min<std::size_t>(static_cast<std::size_t>(pass.p0[3]), 4)];
        // For angle gradients, multiples of 45 degrees are counted apart from the rest, because
        // both kinds must be present: 90 leaves remainder 0 and counts as on an axis, 30 counts as
        // turned.
        if (pass.p0[3] == 2.0f) ++(std::fmod(pass.p0[0], 45.0f) == 0.0f ? on_axes : turned);
        if (pass.p2[3] > 0.5f) ++dithered;
      }
      // A texture in the stroke role occurs when a shape is drawn in parts, so it serves as the
      // sign of a split shape.
      if (pass.tex && pass.tex->role == Role::Stroke) ++split;
    }
    const auto cpu = flatten(doc);
    ASSERT_TRUE(cpu);
    const Buffer gpu = gpu_testing::interpret(*doc, *p, r.canvas);
    const float d = max_diff(gpu, *cpu, true);
    ASSERT_LE(d, 1e-5f) << "document " << i << " (" << p->passes.size() << " passes)";
  }
  EXPECT_GE(planned * 10, count * 9) << planned << " of " << count;
  for (std::size_t s = 0; s < styles.size(); ++s) EXPECT_GT(styles[s], 0u) << "gradient style " << s;
  EXPECT_GT(on_axes, 0u) << "angle gradients along axes and diagonals";
  EXPECT_GT(turned, 0u) << "angle gradients at other angles";
  EXPECT_GT(dithered, 0u);
  EXPECT_GT(split, 0u) << "shapes with clipped layers";
}

// Default settings with the switch on. An effect built without it would not be looked at, and the
// tests would pass without drawing anything.
effects::FxCommon fx_on() {
  effects::FxCommon c;
  c.enabled = true;
  return c;
}

// The layer's rectangle leaves four pixels free on every side of the 24 by 20 canvas, so shadows
// and outside strokes have somewhere to show.
Document with_effects(std::vector<effects::Effect> items, float fill = 1.0f) {
  Document d = Document::create("t", 24, 20, ColorMode::Rgb, SampleType::U8);
  Layer l = pixel_layer("L", d, Rect{4, 4, 20, 16}, 3);
  l.fill_opacity = fill;
  Effects fx;
  fx.items = std::move(items);
  l.effects = fx;
  d.layers.push_back(std::move(l));
  return d;
}

std::size_t count_of(const Plan& p, Kernel k) {
  return static_cast<std::size_t>(std::count_if(p.passes.begin(), p.passes.end(), [&](const Pass& s) { return s.kernel == k; }));
}

TEST(Planner, EffectPassSequences) {
  effects::Shadow shadow;
  shadow.common = fx_on();
  shadow.distance = 2.0f;
  shadow.size = 3.0f;
  effects::StrokeFx stroke;
  stroke.common = fx_on();
  stroke.size = 2.0f;
  Color red;
  red.c = {1.0f, 0.0f, 0.0f, 0.0f};
  red.alpha = 1.0f;
  stroke.paint.value = red;
  // A pixel layer with a mask, a drop shadow and an outside stroke.
  {
    Document d = with_effects({effects::DropShadow(shadow), effects::Stroke(stroke)});
    d.layers[0].mask = mask_of(Rect{0, 0, 24, 20}, 4);
    const auto p = plan(d);
    ASSERT_TRUE(p) << p.error().text;
    // The shadow goes into the backdrop first. Three set-up passes then prepare the stroke's
    // inputs, two stroke passes gather colour and coverage, one ends the strokes, and the merge
    // and the copy bring everything back to the accumulator.
    EXPECT_EQ(kernels(*p), (std::vector<Kernel>{Kernel::Clear, Kernel::Content, Kernel::FxPaint, Kernel::FxInit,
                                                Kernel::FxInit, Kernel::FxInit, Kernel::FxStroke, Kernel::FxStroke,
                                                Kernel::FxStrokeEnd, Kernel::FxMerge, Kernel::CopyRect}));
    ASSERT_EQ(p->fx_layers.size(), 1u);
    const Rect w = p->fx_layers[0].region;
    EXPECT_FALSE(w.is_empty());
    const Pass& content = p->passes[1];
    EXPECT_TRUE(content.mask.has_value());
    EXPECT_EQ(content.rect, w);
    const Pass& shadow_pass = p->passes[2];
    EXPECT_EQ(shadow_pass.inputs[0], 0u) << "the shadow paints into the backdrop";
    EXPECT_EQ(shadow_pass.inputs[1], content.target);
    // The shadow is the first enabled effect and reads its first map.
    EXPECT_EQ(shadow_pass.map, (MapRef{0, 0, 0}));
    EXPECT_EQ(shadow_pass.flags & F_KNOCKOUT, 0u);
    // Kind 2 gives the pixels inside the layer a flat alpha, kind 3 scales alpha by the layer's,
    // and kind 6 sets the coverage to zero beside the layer's alpha. The stroke passes rely on all
    // three having run before them.
    EXPECT_EQ(p->passes[3].kind, 2);
    EXPECT_EQ(p->passes[4].kind, 3);
    EXPECT_EQ(p->passes[5].kind, 6);
    // Kind 0 gathers colour and kind 1 records coverage, so the colour pass comes first and both
    // see the coverage from before this stroke.
    EXPECT_EQ(p->passes[6].kind, 0);
    EXPECT_EQ(p->passes[7].kind, 1);
    // The stroke is the second enabled effect, and sub 0 is the part outside the shape.
    EXPECT_EQ(p->passes[6].map, (MapRef{0, 1, 0}));
    EXPECT_EQ(p->passes[6].flags, F_STROKE_OUT | F_FIRST);
    EXPECT_EQ(p->passes[8].inputs[0], shadow_pass.target) << "the strokes end over the shadowed exterior";
    const Pass& merge = p->passes[9];
    EXPECT_EQ(merge.inputs[2], 0u) << "merged back over the backdrop";
    // One shared rectangle for every later pass: a pass with a smaller one would leave the next
    // pass reading pixels nobody wrote.
    for (std::size_t i = 2; i < p->passes.size(); ++i) EXPECT_EQ(p->passes[i].rect, w) << kernel_name(p->passes[i].kernel);
    EXPECT_EQ(p->result, 0u);
  }
  // A knocked-out drop shadow under a layer of fill 0.4 paints with k = 0.6.
  {
    effects::Shadow k = shadow;
    k.knocks_out = true;
    const auto p = plan(with_effects({effects::DropShadow(k)}, 0.4f));
    ASSERT_TRUE(p);
    const Pass& s = p->passes[2];
    ASSERT_EQ(s.kernel, Kernel::FxPaint);
    EXPECT_NE(s.flags & F_KNOCKOUT, 0u);
    // The factor is 1 minus the fill. Under an opaque pixel fx_pixel then leaves 1 - 0.6 = 0.4 of
    // the shadow, as much as the faded layer lets through.
    EXPECT_FLOAT_EQ(s.p4[3], 0.6f);
  }
  // Emboss and Pillow Emboss merge twice, the other bevels once.
  for (const auto [style, merges] : {std::pair{effects::BevelStyle::Emboss, 2u}, std::pair{effects::BevelStyle::PillowEmboss, 2u},
                                     std::pair{effects::BevelStyle::InnerBevel, 1u}, std::pair{effects::BevelStyle::OuterBevel, 1u}}) {
    effects::Bevel b;
    b.enabled = true;
    b.style = style;
    b.size = 3.0f;
    b.highlight = fx_on();
    b.shadow = fx_on();
    const auto p = plan(with_effects({effects::BevelEmboss(b)}));
    ASSERT_TRUE(p);
    EXPECT_EQ(count_of(*p, Kernel::FxMerge), merges) << static_cast<int>(style);
    // The last pass is the copy back, so the second to last is the second merge. It must not add
    // the layer's own pixels, because the first merge already did.
    if (merges == 2) EXPECT_NE(p->passes[p->passes.size() - 2].flags & F_NO_LAYER, 0u);
  }
  // Two outside strokes: the first in list order takes its share first; only its two
  // passes carry F_FIRST.
  {
    effects::StrokeFx wide = stroke;
    wide.size = 4.0f;
    const auto p = plan(with_effects({effects::Stroke(stroke), effects::Stroke(wide)}));
    ASSERT_TRUE(p);
    std::vector<const Pass*> strokes;
    for (const Pass& s : p->passes)
      if (s.kernel == Kernel::FxStroke) strokes.push_back(&s);
    // Two strokes with two passes each. Even entries gather colour and odd ones coverage, which is
    // how the checks below pick them out.
    ASSERT_EQ(strokes.size(), 4u);
    EXPECT_EQ(strokes[0]->map->effect, 0u);
    EXPECT_EQ(strokes[2]->map->effect, 1u);
    EXPECT_NE(strokes[0]->flags & F_FIRST, 0u);
    EXPECT_NE(strokes[1]->flags & F_FIRST, 0u);
    EXPECT_EQ(strokes[2]->flags & F_FIRST, 0u);
    EXPECT_EQ(strokes[3]->flags & F_FIRST, 0u);
    EXPECT_EQ(strokes[2]->inputs[2], strokes[1]->target) << "the second reads the coverage the first left";
    EXPECT_EQ(strokes[2]->inputs[3], strokes[0]->target) << "and adds to the colour the first laid";
  }
  // A pattern overlay naming a missing pattern plans without that overlay.
  {
    effects::PatternOverlay o;
    o.common = fx_on();
    o.name = "nowhere";
    const auto p = plan(with_effects({o}));
    ASSERT_TRUE(p);
    // No paint pass is left for the overlay, but the layer is still merged once: a missing pattern
    // must drop the effect and not the layer.
    EXPECT_EQ(count_of(*p, Kernel::FxPaint), 0u);
    EXPECT_EQ(count_of(*p, Kernel::FxMerge), 1u);
  }
  // An adjustment layer with effects is planned as an adjustment layer.
  {
    Document d = Document::create("t", 24, 20, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(pixel_layer("P", d, Rect{0, 0, 24, 20}, 1));
    Layer a = adjustment_layer("A", adjust::Invert{});
    Effects fx;
    fx.items.push_back(effects::DropShadow(shadow));
    a.effects = fx;
    d.layers.push_back(std::move(a));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    // The shadow is ignored rather than refused: no effect layer is recorded and no merge is
    // planned, since an adjustment has no shape to cast it.
    EXPECT_TRUE(p->fx_layers.empty());
    EXPECT_EQ(count_of(*p, Kernel::FxMerge), 0u);
  }
  // A pass-through group with an enabled effect is planned with its effects.
  {
    Document d = Document::create("t", 24, 20, ColorMode::Rgb, SampleType::U8);
    LayerList kids;
    kids.push_back(pixel_layer("K", d, Rect{4, 4, 16, 16}, 2));
    Layer g = group_layer("G", std::move(kids), BlendMode::PassThrough);
    Effects fx;
    fx.items.push_back(effects::DropShadow(shadow));
    g.effects = fx;
    d.layers.push_back(std::move(g));
    const auto p = plan(d);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->fx_layers.size(), 1u);
    EXPECT_EQ(count_of(*p, Kernel::FxMerge), 1u);
    // The merge is again the pass before the copy back.
    EXPECT_EQ(p->passes[p->passes.size() - 2].mode, static_cast<std::uint8_t>(BlendMode::Normal))
        << "a pass-through group merges as Normal";
  }
}

// Rows with unusable numbers are refused by layer name, while others confirm what must still be
// planned, so the check can be neither too loose nor too strict.
TEST(Planner, EffectRefusals) {
  effects::Shadow shadow;
  shadow.common = fx_on();
  shadow.size = 3.0f;
  struct Row {
    const char* name;
    Document doc;
    std::string want;
  };
  std::vector<Row> rows;
  {
    effects::Shadow inf = shadow;
    inf.distance = std::numeric_limits<float>::infinity();
    rows.push_back({"an infinite distance", with_effects({effects::DropShadow(inf)}),
                    "non-finite effect setting on `L` (composited on the CPU)"});
  }
  {
    effects::StrokeFx st;
    st.common = fx_on();
    st.size = std::nanf("");
    rows.push_back({"a NaN stroke size", with_effects({effects::Stroke(st)}),
                    "non-finite effect setting on `L` (composited on the CPU)"});
  }
  {
    // The same infinite distance as in the first row, but on a disabled effect next to a sound
    // enabled one: only enabled effects may be examined.
    effects::Shadow off = shadow;
    off.distance = std::numeric_limits<float>::infinity();
    off.common.enabled = false;
    rows.push_back({"a disabled effect is not looked at", with_effects({effects::DropShadow(off), effects::DropShadow(shadow)}),
                    "(planned)"});
  }
  {
    effects::GradientOverlay o;
    o.common = fx_on();
    Color c;
    c.alpha = 1.0f;
    // Both stops are at 0.5, so the gradient has no defined slope there. The message is the same
    // as for fills and gradient maps.
    o.gradient.stops = {{0.5f, c}, {0.5f, c}};
    rows.push_back({"coincident overlay stops", with_effects({o}), "coincident gradient stops (composited on the CPU)"});
  }
  {
    Document d = Document::create("t", 24, 20, ColorMode::Rgb, SampleType::U8);
    vector::ShapeLayer sh;
    vector::Subpath sp;
    sp.closed = true;
    // Each knot repeats its point for both handles, which gives straight sides.
    for (const Point q : {Point{2, 2}, Point{20, 2}, Point{20, 18}, Point{2, 18}}) sp.knots.push_back(vector::Knot{q, q, q, false});
    sh.path.subpaths.push_back(sp);
    sh.stroke = vector::ShapeStroke{};
    sh.stroke->width = 2.0f;
    Layer l = Layer::create("S", LayerContent(std::move(sh)));
    Effects fx;
    fx.items.push_back(effects::DropShadow(shadow));
    l.effects = fx;
    d.layers.push_back(std::move(l));
    rows.push_back({"a stroked shape plans in split mode", std::move(d), "(planned)"});
  }
  for (const Row& r : rows) EXPECT_EQ(refusal(r.doc), r.want) << r.name;
}


TEST(Planner, StrokedShapesWithNothingClippedAndNoEffectsAreTheirRenderedPixels) {
  // The general case of a layer: one Content pass of the shape's rendered pixels (the
  // stroke already over the fill), with the layer's masks, then the layer's blend; no part
  // is split off, since nothing clips to the fill and no effect reads the shape.
  std::size_t rows = 0, restricted_rows = 0;
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const auto align : {vector::StrokeAlign::Inside, vector::StrokeAlign::Center, vector::StrokeAlign::Outside})
      for (const bool fill : {true, false})
        for (int variant = 0; variant < 4; ++variant) {
          // 0 plain; 1 a mask, fill 0.6 and Multiply; 2 a vector mask at 70 %; 3 a hidden
          // layer clipped to it and an effect switched off.
          Document d = Document::create("s", 40, 32, ColorMode::Rgb, depth);
          // Something visible underneath, so that a wrong blend mode or opacity on the shape
          // changes the result.
          d.layers.push_back(pixel_layer("under", d, Rect{0, 0, 40, 32}, 2));
          Layer l = stroked_shape("S", Rect{0, 0, 40, 32}, align, 3.0f, fill);
          if (variant == 1) {
            // The mask's rectangle covers the left 24 of 40 columns, so the shape is compared both
            // where mask pixels are stored and where none are.
            l.mask = mask_of(Rect{0, 0, 24, 32}, 5);
            l.fill_opacity = 0.6f;
            l.blend = BlendMode::Multiply;
          }
          if (variant == 2) {
            VectorMask m;
            m.path = box_path(4.5, 3.0, 28.0, 30.5);
            l.vector_mask = m;
            l.opacity = 0.7f;
          }
          if (variant == 3) {
            // The effect is in the list but switched off, and the clipped layer below is hidden.
            // Either of them, if active, would split the shape into parts.
            effects::Shadow off;
            off.common.enabled = false;
            Effects fx;
            fx.items.push_back(effects::DropShadow(off));
            l.effects = fx;
          }
          d.layers.push_back(std::move(l));
          // Added after the shape because a clipped layer attaches to the layer before it in the
          // list.
          if (variant == 3) {
            Layer k = pixel_layer("clip", d, Rect{10, 0, 40, 20}, 6);
            k.clipped = true;
            k.visible = false;
            d.layers.push_back(std::move(k));
          }
          auto doc = std::make_shared<const Document>(d);
          const auto p = plan(*doc);
          ASSERT_TRUE(p) << p.error().text;
          const std::string row = "depth " + std::to_string(static_cast<int>(depth)) + " align " +
                                  std::to_string(static_cast<int>(align)) + " fill " + std::to_string(fill) +
                                  " variant " + std::to_string(variant);
          // A shape over at most half the canvas is drawn inside its bounds and copied back.
          std::vector<Kernel> want{Kernel::Clear, Kernel::Content, Kernel::Blend, Kernel::Content, Kernel::Blend};
          const std::optional<Rect> b = composite_bounds(doc->layers[1], Rect{0, 0, 40, 32});
          // The same rule as the planner's: bounds of at most half the canvas, 640 of 1280 pixels,
          // are worth a restricted draw and a copy. Exactly half still counts as restricted.
          const bool restricted = b && 2 * b->width() * b->height() <= 40 * 32;
          if (restricted) want.push_back(Kernel::CopyRect);
          restricted_rows += restricted ? 1 : 0;
          ASSERT_EQ(kernels(*p), want) << row;
          const Pass& c = p->passes[3];
          // The content pass is limited to the layer's bounds in the restricted case and has no
          // rectangle otherwise, which means the whole chunk.
          EXPECT_EQ(c.rect, restricted ? b : std::nullopt) << row;
          ASSERT_TRUE(c.tex) << row;
          EXPECT_EQ(c.tex->kind, TexUse::Kind::Doc) << row;
          // Compares addresses, not pixels: the plan must use the surface already stored with the
          // shape. It also means the document has to outlive the plan.
          EXPECT_EQ(c.tex->surface, &*doc->layers[1].content.get<LayerContent::Shape>().cache) << row;
          EXPECT_EQ(c.tex->role, Role::Content) << row;
          // A pixel mask and a vector mask both arrive as the pass's single mask.
          EXPECT_EQ(c.mask.has_value(), variant == 1 || variant == 2) << row;
          const Pass& bl = p->passes[4];
          EXPECT_EQ(bl.mode, static_cast<std::uint8_t>(variant == 1 ? BlendMode::Multiply : BlendMode::Normal)) << row;
          EXPECT_FLOAT_EQ(bl.opacity, variant == 2 ? 0.7f : 1.0f) << row;
          EXPECT_FLOAT_EQ(bl.fill, variant == 1 ? 0.6f : 1.0f) << row;
          EXPECT_EQ(bl.inputs[1], c.target) << row;
          EXPECT_TRUE(p->fx_layers.empty()) << row;
          const auto cpu = flatten(doc);
          ASSERT_TRUE(cpu);
          const Buffer gpu = gpu_testing::interpret(*doc, *p, Rect{0, 0, 40, 32});
          // Float rows are compared relative to the CPU value, the integer depths absolutely.
          EXPECT_LE(max_diff(gpu, *cpu, depth == SampleType::F32), 1e-5f) << row;
          ++rows;
        }
  // 3 depths, 3 alignments, 2 fill settings and 4 variants make 72. The count guards against a
  // loop that quietly runs fewer cases, and the two checks after it ask for both the restricted
  // and the full path.
  EXPECT_EQ(rows, 72u);
  EXPECT_GT(restricted_rows, 0u);
  EXPECT_LT(restricted_rows, rows);
}

TEST(Planner, StrokedShapesWithEffectsAreDrawnFromTheirFillAndStrokeParts) {
  effects::Shadow shadow;
  shadow.common = fx_on();
  shadow.distance = 2.0f;
  shadow.size = 3.0f;
  effects::StrokeFx outside;
  outside.common = fx_on();
  outside.size = 2.0f;
  outside.position = effects::StrokePosition::Outside;
  Color red;
  red.c = {1.0f, 0.0f, 0.0f, 0.0f};
  outside.paint.value = red;
  // Copied from the outside stroke, so position and blend are the only differences.
  effects::StrokeFx inside = outside;
  inside.position = effects::StrokePosition::Inside;
  inside.common.blend = BlendMode::Multiply;
  effects::ColorOverlay overlay{fx_on(), red};
  overlay.common.opacity = 0.4f;
  effects::Glow glow;
  glow.common = fx_on();
  glow.size = 3.0f;
  glow.paint.value = red;
  effects::Bevel bevel;
  bevel.enabled = true;
  bevel.size = 3.0f;
  bevel.highlight = fx_on();
  bevel.shadow = fx_on();
  // Each list reaches another part of the effect code: a shadow alone, a shadow with an outside
  // stroke, effects within the shape with an inside stroke, and glows with a bevel.
  const std::vector<std::vector<effects::Effect>> lists{
      {effects::DropShadow(shadow)},
      {effects::DropShadow(shadow), effects::Stroke(outside)},
      {effects::InnerShadow(shadow), effects::Effect(overlay), effects::Stroke(inside)},
      {effects::OuterGlow(glow), effects::InnerGlow(glow), effects::BevelEmboss(bevel)},
  };
  std::size_t rows = 0;
  for (const auto align : {vector::StrokeAlign::Inside, vector::StrokeAlign::Center, vector::StrokeAlign::Outside})
    for (const bool fill : {true, false})
      for (std::size_t li = 0; li < lists.size(); ++li)
        for (int extra = 0; extra < 3; ++extra) {
          // 0 plain; 1 a mask and fill 0.6; 2 a clipped layer and the layer at 70 %.
          Document d = Document::create("s", 40, 32, ColorMode::Rgb, SampleType::U8);
          d.layers.push_back(pixel_layer("under", d, Rect{0, 0, 40, 32}, 2));
          Layer l = stroked_shape("S", Rect{0, 0, 40, 32}, align, 3.0f, fill);
          Effects fx;
          fx.items = lists[li];
          l.effects = fx;
          if (extra == 1) {
            l.mask = mask_of(Rect{0, 0, 24, 32}, 5);
            // The reduced fill must fade the shape without fading its effects, so it tells the two
            // apart in the comparison.
            l.fill_opacity = 0.6f;
          }
          if (extra == 2) l.opacity = 0.7f;
          d.layers.push_back(std::move(l));
          if (extra == 2) {
            Layer k = pixel_layer("clip", d, Rect{10, 0, 40, 20}, 6);
            k.clipped = true;
            k.blend = BlendMode::Screen;
            d.layers.push_back(std::move(k));
          }
          auto doc = std::make_shared<const Document>(d);
          const auto p = plan(*doc);
          ASSERT_TRUE(p) << p.error().text;
          // The fill part, then the stroke part, each a content pass over the work rectangle.
          std::vector<const Pass*> partial;
          for (const Pass& s : p->passes)
            if (s.kernel == Kernel::Content && s.tex && s.tex->kind == TexUse::Kind::Owned) partial.push_back(&s);
          // A shape without fill may have only the stroke part, so the lower limit depends on it.
          // The stroke must be the last part in either case, since it lies on top.
          ASSERT_GE(partial.size(), fill ? 2u : 1u);
          EXPECT_EQ(partial.back()->tex->role, Role::Stroke);
          if (fill) EXPECT_EQ(partial.front()->tex->role, Role::Content);
          // Three mask passes when there is a mask, because fill, whole shape and stroke are kept
          // separately and each must be masked before the effects read it.
          EXPECT_EQ(count_of(*p, Kernel::Mask), extra == 1 ? 3u : 0u) << "the mask on the fill, the shape and the stroke";
          bool stroke_over = false;
          for (const Pass& s : p->passes)
            if (s.kernel == Kernel::FxInit && s.kind == 4) stroke_over = true;
          EXPECT_TRUE(stroke_over);
          const auto cpu = flatten(doc);
          ASSERT_TRUE(cpu);
          const Buffer gpu = gpu_testing::interpret(*doc, *p, Rect{0, 0, 40, 32});
          EXPECT_LE(max_diff(gpu, *cpu), 1e-5f) << "align " << static_cast<int>(align) << " fill " << fill << " list " << li
                                                << " variant " << extra;
          ++rows;
        }
  // 3 alignments, 2 fill settings, 4 effect lists and 3 extras, 72 in all.
  EXPECT_EQ(rows, 72u);
}

TEST(Planner, InterpreterEqualsTheCpuCompositorOnRandomDocumentsWithStrokedShapes) {
  const std::size_t count = testing::scaled(200, 40);
  const std::array<std::pair<ColorMode, SampleType>, 4> kinds{{{ColorMode::Rgb, SampleType::U8},
                                                               {ColorMode::Rgb, SampleType::U16},
                                                               {ColorMode::Rgb, SampleType::F32},
                                                               {ColorMode::Grayscale, SampleType::U8}}};
  std::size_t planned = 0, split_shapes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [mode, st] = kinds[i % kinds.size()];
    RandomDoc r(static_cast<std::uint32_t>(9000 + i), mode, st);
    r.effects = 0.6f;
    // Makes the generator produce stroked shapes, which together with effects lead to drawing from
    // parts.
    r.stroked_shapes = true;
    r.build();
    auto doc = std::make_shared<const Document>(r.doc);
    const auto p = plan(*doc);
    if (!p) continue;
    ++planned;
    for (const Pass& pass : p->passes)
      if (pass.kernel == Kernel::FxInit && pass.kind == 4) ++split_shapes;
    const auto cpu = flatten(doc);
    ASSERT_TRUE(cpu);
    const Buffer gpu = gpu_testing::interpret(*doc, *p, r.canvas);
    ASSERT_LE(max_diff(gpu, *cpu, st == SampleType::F32), 1e-5f) << "document " << i << " (" << p->passes.size() << " passes)";
  }
  // Layers clipped to a shape without effects are refused, so fewer documents are planned.
  EXPECT_GE(planned * 2, count) << planned << " of " << count;
  // More than one in ten on average, counted by the stroke-over step, so the parts are exercised
  // well beyond a single lucky document.
  EXPECT_GT(split_shapes, count / 10) << "stroked shapes with effects drawn from their parts";
}

TEST(Planner, InterpreterEqualsTheCpuCompositorOnRandomSixteenBitDocuments) {
  // 16-bit documents quantise to 32768 steps after each adjustment layer, which turns any
  // difference in the values below into a whole step: the masks the plan reads must hold
  // the values the CPU compositor's mask stage applies (an unfeathered vector mask is not
  // rounded to 16 bits there), patterns must be placed in the processor's double
  // precision, and an effect layer must leave the pixels outside its work rectangle as
  // the processor's opacity step does. Every seed is built without and with effects.
  const std::size_t count = testing::scaled(400, 40);
  std::size_t planned = 0, vector_masked = 0, fx_layers = 0, pattern_fills = 0, whole_merges = 0;
  for (const float effects : {0.0f, 0.6f})
    for (std::size_t i = 0; i < count; ++i) {
      // Alternates by index, so both colour modes occur equally often in each of the two rounds.
      const ColorMode mode = i % 2 != 0 ? ColorMode::Grayscale : ColorMode::Rgb;
      RandomDoc r(static_cast<std::uint32_t>(7000 + i), mode, SampleType::U16);
      r.effects = effects;
      r.build();
      auto doc = std::make_shared<const Document>(r.doc);
      const auto p = plan(*doc);
      if (!p) continue;
      ++planned;
      fx_layers += p->fx_layers.size();
      for (const auto& e : doc->walk()) {
        // Only enabled vector masks count, as a disabled one would not test the mask values.
        if (e.layer->vector_mask && e.layer->vector_mask->enabled) ++vector_masked;
        if (const auto* f = e.layer->content.get_if<LayerContent::Fill>(); f && std::holds_alternative<Fill::Pattern>(f->value))
          ++pattern_fills;
      }
      for (const Pass& pass : p->passes)
        if ((pass.flags & F_WHOLE) != 0) ++whole_merges;
      const auto cpu = flatten(doc);
      ASSERT_TRUE(cpu);
      const Buffer gpu = gpu_testing::interpret(*doc, *p, r.canvas);
      // Absolute differences are right here: one step of 1 / 32768 is about 3e-5, three times the
      // bound, so a single value rounded the other way is enough to fail.
      ASSERT_LE(max_diff(gpu, *cpu), 1e-5f)
          << "document " << i << (effects > 0.0f ? " with effects" : "") << " (" << p->passes.size() << " passes)";
    }
  // Two rounds run over the same seeds, so the total is twice count and the limit is nine tenths
  // of that.
  EXPECT_GE(planned * 10, 2 * count * 9) << planned << " of " << 2 * count;
  EXPECT_GT(vector_masked, 0u);
  EXPECT_GE(fx_layers, count);
  EXPECT_GT(pattern_fills, 0u);
  // Makes sure some effect layers were merged over the whole chunk, the case where pixels outside
  // the work rectangle matter.
  EXPECT_GT(whole_merges, 0u);
}

TEST(Planner, AnEffectLayerInsideTheCanvasMergesOverTheWholeChunk) {
  effects::Shadow shadow;
  shadow.common = fx_on();
  shadow.distance = 2.0f;
  shadow.size = 3.0f;
  for (const SampleType st : {SampleType::U8, SampleType::U16}) {
    // A faint haze quantised away after an adjustment leaves transparent pixels with a
    // colour; the processor's opacity step clears such pixels wherever the layer's tile
    // reaches, outside the work rectangle too.
    Document d = Document::create("w", 64, 48, ColorMode::Rgb, st);
    // An alpha of 1e-6 is far below half a step at either depth: times 32768 it is about 0.03,
    // which rounds to 0. The colour survives the rounding, and that leaves the pixel this test
    // needs.
    d.layers.push_back(solid_layer("Haze", {0.2f, 0.6f, 0.9f, 1e-6f}));
    d.layers.push_back(adjustment_layer("Inv", adjust::Invert{}));
    {
      auto under = std::make_shared<const Document>(d);
      const auto cpu = flatten(under);
      ASSERT_TRUE(cpu);
      EXPECT_EQ(cpu->pixels[0][3], 0.0f);
      // Red 0.2 is inverted to about 0.8, so a value above 0.5 shows the colour is still there
      // under zero alpha. Without this check the test could pass with nothing left to clear.
      EXPECT_GT(cpu->pixels[0][0], 0.5f) << "a colour under no alpha";
    }
    Layer l = pixel_layer("L", d, Rect{20, 16, 30, 26}, 3);
    // Below 1 so that the opacity step takes part in the merge.
    l.opacity = 0.7f;
    Effects fx;
    fx.items.push_back(effects::DropShadow(shadow));
    l.effects = fx;
    d.layers.push_back(std::move(l));
    auto doc = std::make_shared<const Document>(d);
    const auto p = plan(*doc);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->fx_layers.size(), 1u);
    const Rect w = p->fx_layers[0].region;
    ASSERT_FALSE(w.is_empty());
    EXPECT_TRUE(Rect::intersect(w, Rect{0, 0, 64, 48}) == w) << "the region lies inside the canvas";
    const Pass& merge = p->passes.back();
    EXPECT_EQ(merge.kernel, Kernel::FxMerge) << "no copy back into the backdrop";
    EXPECT_NE(merge.flags & F_WHOLE, 0u);
    // The merge writes the whole chunk to a new target and no copy follows, so the pixels outside
    // the region go through the opacity step too.
    EXPECT_FALSE(merge.rect.has_value());
    // Here p1 holds two corners, left, top, right and bottom, and not an origin with a size as in
    // the gradient passes. fx_pixel compares pixel positions against them directly.
    EXPECT_EQ(merge.p1, (Vec4{static_cast<float>(w.x0), static_cast<float>(w.y0), static_cast<float>(w.x1),
                              static_cast<float>(w.y1)}));
    EXPECT_FLOAT_EQ(merge.opacity, 0.7f);
    EXPECT_EQ(p->result, merge.target);
    // The passes before the merge still keep to the work rectangle, so only the merge pays for the
    // full area. The range test relies on the effect kernels being listed together in this order.
    for (std::size_t i = 0; i + 1 < p->passes.size(); ++i)
      if (p->passes[i].kernel >= Kernel::FxInit && p->passes[i].kernel <= Kernel::FxStrokeEnd)
        EXPECT_EQ(p->passes[i].rect, w) << i;
    const auto cpu = flatten(doc);
    ASSERT_TRUE(cpu);
    const Buffer gpu = gpu_testing::interpret(*doc, *p, Rect{0, 0, 64, 48});
    EXPECT_LE(max_diff(gpu, *cpu), 1e-5f);
    // The haze's leftover colour must be gone in both results, at a corner far from the layer.
    EXPECT_EQ(gpu.pixels[0], (Px{0.0f, 0.0f, 0.0f, 0.0f})) << "outside the work rectangle";
    EXPECT_EQ(cpu->pixels[0], (Px{0.0f, 0.0f, 0.0f, 0.0f}));
  }
  // A clipped layer with effects keeps its base's alpha: its merge stays inside the work
  // rectangle.
  Document d = Document::create("w", 64, 48, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("Base", d, Rect{0, 0, 64, 48}, 1));
  Layer l = pixel_layer("L", d, Rect{20, 16, 30, 26}, 3);
  l.clipped = true;
  Effects fx;
  fx.items.push_back(effects::DropShadow(shadow));
  l.effects = fx;
  d.layers.push_back(std::move(l));
  const auto p = plan(d);
  ASSERT_TRUE(p);
  // The base's alpha is kept, so there is nothing to clear outside the rectangle, and none of the
  // passes may ask for the full-chunk merge.
  for (const Pass& pass : p->passes) EXPECT_EQ(pass.flags & F_WHOLE, 0u);
}

}  // namespace
}  // namespace brevanto

