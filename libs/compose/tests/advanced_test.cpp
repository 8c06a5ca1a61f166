/*
 * Tests layer knockout, clipping groups, effect masks and the check for whether these options
 * matter, mostly by comparing pixels with values worked out by hand. Small helpers build layers of
 * flat colour on an 8 by 4 document, render it through render_tiled and compare the result with an
 * expected row. Other tests call the advanced functions directly with a context and a rectangle,
 * which isolates a shape, a hiding mask or a backdrop from the rest of the render. The last part
 * builds one larger document that mixes the features and requires bit-identical output however the
 * render is split into tiles, regions or threads.
 */
#include "compose/masks/advanced.hpp"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/testing/scale.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose_test_util.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/effects/fx_shadow.hpp"
#include "doc/model/layer.hpp"
#include "mask_test_util.hpp"

namespace brevanto {
namespace advanced_test {
using advanced::Knockout;
using test::raster;
using test::solid;
using test::surface_of;

// The width is tied to the column bands used below: knocker divides it into 0..3, 4..5 and 6..7,
// and the expected rows hard-code the limits 4 and 6. Rectangles are half-open, so kDoc covers
// columns 0..7 and rows 0..3.
constexpr std::int32_t kW = 8;
constexpr std::int32_t kH = 4;
const Rect kDoc{0, 0, kW, kH};

// The three opaque colours differ by at least 0.2 in every channel, far above the 2e-6 tolerance
// of expect_px, so showing the wrong layer fails on red, green and blue alike.
const Px kB{0.1f, 0.2f, 0.9f, 1.0f};   // the Background layer
const Px kM{0.8f, 0.4f, 0.1f, 1.0f};   // an opaque layer above it
const Px kM2{0.3f, 0.9f, 0.3f, 1.0f};  // an opaque layer inside a group
const Px kClear{0.0f, 0.0f, 0.0f, 0.0f};

Layer solid_layer(const std::string& name, const Px& p, const Rect& r = kDoc) {
  return raster(name, surface_of(test::rgba_format(), r, solid(p)));
}

// Both the exact name and the transparency lock matter: a deep knockout reveals this layer when it
// has them and transparency when either is missing. Tests that need a non-qualifying bottom layer
// start from this one and change one property.
Layer background() {
  Layer b = solid_layer("Background", kB);
  b.locks.transparency = true;
  return b;
}

// A layer that draws nothing itself (fill opacity 0) and knocks out with full strength
// over columns 0..3, half strength over columns 4..5 and not at all over 6..7.
Layer knocker(Knockout k) {
  Layer l = raster("knock", surface_of(test::rgba_format(), Rect{0, 0, 6, kH}, [](std::int32_t x, std::int32_t) {
                     return Px{1.0f, 1.0f, 1.0f, x < 4 ? 1.0f : 0.5f};
                   }));
  // Zero fill opacity keeps the white pixels out of the picture while their alpha still shapes the
  // knockout. Any white in a result would therefore mean that the fill was drawn.
  l.fill_opacity = 0.0f;
  l.advanced.knockout = k;
  return l;
}

std::shared_ptr<const Document> doc_of(LayerList layers, ColorMode mode = ColorMode::Rgb) {
  auto d = std::make_shared<Document>(Document::create("k", kW, kH, mode, SampleType::U8));
  d->layers = std::move(layers);
  return d;
}

Buffer render(const std::shared_ptr<const Document>& doc, const Rect& r, std::int32_t tile = 256) {
  auto out = render_tiled(doc, r, tile);
  // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed render
  // is recorded as a test failure and an empty buffer goes back to the caller.
  EXPECT_TRUE(out.has_value());
  return out ? std::move(*out) : Buffer();
}

// The premultiplied mix of a toward b by k, written out for the expectations.
Px mix(const Px& a, const Px& b, float k) {
  // Colours are weighted by their alpha before mixing and divided by the mixed alpha afterwards.
  // Mixing kM halfway to kClear gives alpha 0.5 and red (0.8 + 0.5 * (0 - 0.8)) / 0.5 = 0.8, so
  // the colour of kM survives and just its coverage halves.
  const float al = a[3] + k * (b[3] - a[3]);
  // Without this exit two transparent inputs would divide zero by zero. Returning kClear also
  // means that the expected colour of a fully transparent pixel is zero in every channel, which
  // expect_px then demands of the render.
  if (al <= 0.0f) return kClear;
  Px o;
  for (int c = 0; c < 3; ++c) o[c] = (a[c] * a[3] + k * (b[c] * b[3] - a[c] * a[3])) / al;
  o[3] = al;
  return o;
}

void expect_px(const Px& got, const Px& want, const std::string& where) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 2e-6f) << where << " channel " << c;
}

// The expected row for a knocker over an opaque kM: full knockout shows `revealed`,
// half knockout the mix of kM toward it, and kM where nothing knocks out.
void expect_knocked_row(const Buffer& out, const Px& revealed, const std::string& label) {
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      // With kB revealed, red runs 0.1 in columns 0..3, 0.8 + 0.5 * (0.1 - 0.8) = 0.45 in columns
      // 4..5 and 0.8 in columns 6..7. With kClear revealed, columns 4..5 keep the colour of kM at
      // alpha 0.5.
      const Px want = x < 4 ? revealed : x < 6 ? mix(kM, revealed, 0.5f) : kM;
      expect_px(out.at(x, y), want, label + " at " + std::to_string(x) + "," + std::to_string(y));
    }
}

// ---- Deep targets at the top level ----------------------------------------------------

struct BottomCase {
  const char* label;
  Knockout knockout;
  std::function<void(Layer&)> change;  // applied to the bottom layer
  bool revealed;                       // the bottom layer is what the knockout reveals
};

// When the bottom layer does not qualify, the expected result is transparency and not that layer's
// pixels, even though it is visible and lies directly under kM in several cases. A knockout
// therefore discards everything accumulated below it and puts back just the Background, if there
// is one. The name cases show that the match is exact: case, a trailing space and a missing last
// letter each count.
TEST(AdvancedKnockout, TopLevelRevealsOnlyAQualifyingBackground) {
  const std::vector<BottomCase> cases{
      {"deep", Knockout::deep, [](Layer&) {}, true},
      {"shallow at top acts as deep", Knockout::shallow, [](Layer&) {}, true},
      {"trailing space", Knockout::deep, [](Layer& l) { l.name = "Background "; }, false},
      {"lower case", Knockout::deep, [](Layer& l) { l.name = "background"; }, false},
      {"shallow, other name", Knockout::shallow, [](Layer& l) { l.name = "Backgroun"; }, false},
      {"transparency lock off", Knockout::deep, [](Layer& l) { l.locks.transparency = false; }, false},
      {"only other locks", Knockout::deep,
       [](Layer& l) {
         l.locks.transparency = false;
         l.locks.all = true;
         l.locks.pixels = true;
       },
       false},
      {"hidden", Knockout::deep, [](Layer& l) { l.visible = false; }, false},
      {"clipped", Knockout::deep, [](Layer& l) { l.clipped = true; }, false},
      {"group named Background", Knockout::deep,
       [](Layer& l) {
         Layer g = test::group("Background", {solid_layer("inside", kB)}, BlendMode::Normal);
         g.locks.transparency = true;
         // Replaces the whole layer, so the bottom entry becomes a group with the right name and
         // lock. It still does not qualify, which shows that the kind of content is part of the
         // condition.
         l = g;
       },
       false},
  };
  for (const BottomCase& c : cases) {
    // Each case alters its bottom layer in place, so a fresh one is built per pass; otherwise a
    // changed name or lock would carry over into the next case.
    Layer bottom = background();
    c.change(bottom);
    const auto doc = doc_of({bottom, solid_layer("m", kM), knocker(c.knockout)});
    expect_knocked_row(render(doc, kDoc), c.revealed ? kB : kClear, c.label);
  }
}

TEST(AdvancedKnockout, DeepTargetWithoutDocumentOrBackgroundIsTransparent) {
  // The rectangle starts at a negative x and lies partly beyond the 8 by 4 document size used
  // elsewhere, so the returned buffer has to follow the requested rectangle and not a document's
  // bounds.
  const Rect r{-3, 2, 5, 6};
  EXPECT_EQ(advanced::deep_target(*Ctx::single_layer(r), r), Buffer(r));

  // A render of one layer has no document: its deep knockout reveals transparency.
  Layer g = test::group("g", {solid_layer("m", kM), knocker(Knockout::deep)}, BlendMode::PassThrough);
  auto one = render_layer(g, kDoc);
  ASSERT_TRUE(one.has_value());
  expect_knocked_row(*one, kClear, "render_layer");

  // The Background over its own rectangle, transparency beyond it.
  Layer bg = raster("Background", surface_of(test::rgba_format(), Rect{0, 0, 2, 1}, solid(kB)));
  bg.locks.transparency = true;
  const auto doc = doc_of({bg, solid_layer("m", kM)});
  const auto ctx = Ctx::for_doc(doc, std::make_shared<const PreparedPatterns>());
  const Buffer t = advanced::deep_target(*ctx, Rect{0, 0, 4, 1});
  expect_px(t.pixels[0], kB, "inside");
  expect_px(t.pixels[1], kB, "inside");
  expect_px(t.pixels[2], kClear, "outside");
  expect_px(t.pixels[3], kClear, "outside");
}

// In this colour mode the backdrop is opaque even where the Background has no pixels.
// Half-transparent grey 0.25 over white gives 0.5 * 0.25 + 0.5 * 1 = 0.625 in column 0, and column
// 2 keeps the paper at 1.
TEST(AdvancedKnockout, MultichannelDeepTargetStartsFromThePaper) {
  // No spot channels: the paper is opaque white; the Background lies over it.
  Layer bg = raster("Background", surface_of(test::rgba_format(), Rect{0, 0, 2, 1},
                                             solid({0.25f, 0.25f, 0.25f, 0.5f})));
  bg.locks.transparency = true;
  const auto doc = doc_of({bg}, ColorMode::Multichannel);
  const auto ctx = Ctx::for_doc(doc, std::make_shared<const PreparedPatterns>());
  const Buffer t = advanced::deep_target(*ctx, Rect{0, 0, 3, 1});
  expect_px(t.pixels[0], Px{0.625f, 0.625f, 0.625f, 1.0f}, "Background over paper");
  expect_px(t.pixels[2], Px{1.0f, 1.0f, 1.0f, 1.0f}, "paper");
}

// ---- Knockout inside groups -----------------------------------------------------------

struct GroupCase {
  const char* label;
  BlendMode group_mode;  // PassThrough, or Normal for an isolated group
  Knockout knockout;
  Px revealed;  // what a full knockout shows in the final image
};

TEST(AdvancedKnockout, InsideGroupsShallowRevealsTheGroupBackdrop) {
  // Background, kM, then a group holding kM2 and the knocker. Inside an isolated group
  // both kinds punch through to transparency, so kM below the group shows; in a
  // pass-through group shallow reveals the backdrop of the group (kM) and deep the
  // Background.
  const std::vector<GroupCase> cases{
      {"isolated, deep", BlendMode::Normal, Knockout::deep, kM},
      {"isolated, shallow", BlendMode::Normal, Knockout::shallow, kM},
      {"pass-through, shallow", BlendMode::PassThrough, Knockout::shallow, kM},
      {"pass-through, deep", BlendMode::PassThrough, Knockout::deep, kB},
  };
  for (const GroupCase& c : cases) {
    Layer g = test::group("g", {solid_layer("m2", kM2), knocker(c.knockout)}, c.group_mode);
    const auto doc = doc_of({background(), solid_layer("m", kM), g});
    const Buffer out = render(doc, kDoc);
    for (std::int32_t x = 0; x < kW; ++x) {
      // The half-strength columns tell the targets apart as well. Red starts from 0.3 in kM2, so
      // revealing kM gives 0.3 + 0.5 * (0.8 - 0.3) = 0.55 and revealing kB gives 0.3 + 0.5 * (0.1
      // - 0.3) = 0.2. For an isolated group the same 0.55 arises in two steps: the group ends at
      // alpha 0.5 and is then laid over kM.
      const Px want = x < 4 ? c.revealed : x < 6 ? mix(kM2, c.revealed, 0.5f) : kM2;
      expect_px(out.at(x, 1), want, std::string(c.label) + " at x " + std::to_string(x));
    }
  }
}

// ---- Knockout shape -------------------------------------------------------------------

TEST(AdvancedKnockout, TransparencyShapesOffKnocksOutTheWholeTile) {
  struct Case {
    const char* label;
    bool shapes;
    bool masked;  // a pixel mask hiding columns 0..3
  };
  for (const Case c : {Case{"shapes off", false, false}, Case{"shapes on", true, false},
                       Case{"shapes off, masked", false, true}}) {
    // A layer without any pixels.
    Layer k = Layer::raster("empty", test::rgba_format());
    k.advanced.knockout = Knockout::deep;
    k.advanced.transparencyShapes = c.shapes;
    // The first argument of pmask is the value outside the rectangle and the last one the value
    // inside, so this mask is 0 over columns 0..3 and 1 over columns 4..7.
    if (c.masked) k.mask = test::pmask(1.0f, Rect{0, 0, 4, kH}, 0.0f);
    const auto doc = doc_of({background(), solid_layer("m", kM), k});
    const Buffer out = render(doc, kDoc);
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const bool knocked = !c.shapes && !(c.masked && x < 4);
        expect_px(out.at(x, y), knocked ? kB : kM, std::string(c.label) + " x " + std::to_string(x));
      }
  }
}

TEST(AdvancedKnockout, ShapeIsContentAlphaOrMaskValues) {
  const Rect r{0, 0, 4, 1};
  const auto ctx = Ctx::single_layer(r);
  // Alphas 0.2, 0.4, 0.6, 0.8; the mask hides columns 2 and 3 by half.
  Layer l = raster("l", surface_of(test::rgba_format(), r, [](std::int32_t x, std::int32_t) {
                     return Px{1.0f, 0.0f, 0.0f, 0.2f * static_cast<float>(x + 1)};
                   }));
  const std::vector<float> alphas{0.2f, 0.4f, 0.6f, 0.8f};
  const std::vector<float> ones(4, 1.0f);
  const std::vector<float> mask{1.0f, 1.0f, 0.5f, 0.5f};
  auto near = [](const std::vector<float>& got, const std::vector<float>& want, const char* label) {
    // An ASSERT in a lambda returns from the lambda alone. A size mismatch therefore skips the
    // element loop, which would read past the shorter vector, while the remaining comparisons of
    // the test still run.
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 3e-3f) << label << " " << i;
  };
  near(advanced::knockout_shape(l, r, *ctx), alphas, "alpha");
  l.advanced.transparencyShapes = false;
  near(advanced::knockout_shape(l, r, *ctx), ones, "off, unmasked");
  l.mask = test::pmask(1.0f, Rect{2, 0, 4, 1}, 0.5f);
  near(advanced::knockout_shape(l, r, *ctx), mask, "off, masked");
  l.advanced.transparencyShapes = true;
  // Alpha and mask multiply: column 2 gives 0.6 * 0.5 = 0.3 and column 3 gives 0.8 * 0.5 = 0.4.
  // Columns 0 and 1 keep their alpha because the mask is 1 there.
  near(advanced::knockout_shape(l, r, *ctx), {0.2f, 0.4f, 0.3f, 0.4f}, "alpha times mask");

  // An adjustment has no pixels of its own to take an alpha from, so its shape is 1 everywhere
  // until a mask lowers it. This holds although transparencyShapes is left at its default here.
  Layer adj = Layer::create("adj", LayerContent(Adjustment{}));
  adj.advanced.knockout = Knockout::deep;
  near(advanced::knockout_shape(adj, r, *ctx), ones, "adjustment");
  adj.mask = l.mask;
  near(advanced::knockout_shape(adj, r, *ctx), mask, "adjustment, masked");
}

TEST(AdvancedKnockout, PartialOpacityGivesBackItsShare) {
  for (const float op : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}) {
    Layer k = knocker(Knockout::deep);
    k.opacity = op;
    // No Background: the knockout reveals transparency, and (1 - opacity) of kM returns.
    const auto doc = doc_of({solid_layer("m", kM), k});
    const Buffer out = render(doc, kDoc);
    const std::string label = "opacity " + std::to_string(op);
    // At opacity 0.75 a full knockout leaves kM with alpha 0.25. At opacity 1 the mix has alpha 0,
    // so the render has to deliver exactly zero colour there within tolerance, and at opacity 0 kM
    // stays untouched.
    const Px full = mix(kClear, kM, 1.0f - op);
    expect_px(out.at(0, 0), full, label + " full");
    // Half strength: kM mixed halfway to transparency, then (1 - opacity) of the removed
    // half comes back.
    expect_px(out.at(4, 0), Px{kM[0], kM[1], kM[2], 0.5f + 0.5f * (1.0f - op)}, label + " half");
    // In half-strength columns the removed share is strength times opacity. For opacity 0.75 that
    // is 0.5 * 0.75 = 0.375, which leaves alpha 0.625, the same as 0.5 + 0.5 * 0.25. Column 7 lies
    // outside the knocker and must not depend on opacity at all.
    expect_px(out.at(7, 0), kM, label + " outside");
  }
}

// ---- Clipping groups ------------------------------------------------------------------

TEST(AdvancedClipping, KnockoutRevealsBaseContentAndNeverRaisesAlpha) {
  const auto doc = doc_of({});
  const auto ctx = Ctx::for_doc(doc, std::make_shared<const PreparedPatterns>());
  const Rect r{0, 0, 8, 1};
  const Px x{0.9f, 0.1f, 0.5f, 1.0f};
  // The two tables pair up by pixel so that one row covers the distinct situations: an opaque and
  // a half-covered base under a full knockout, an empty base, a strength of zero, and partial
  // strength over full and partial coverage.
  const std::vector<float> base_alpha{1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.25f, 1.0f, 0.75f};
  const std::vector<float> strength{1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 0.5f};
  Buffer content(r);
  for (std::int32_t i = 0; i < 8; ++i)
    content.pixels[i] = {0.1f * static_cast<float>(i), 0.5f, 1.0f - 0.1f * static_cast<float>(i), base_alpha[i]};

  for (const Knockout ko : {Knockout::shallow, Knockout::deep})
    for (const float op : {1.0f, 0.4f}) {
      Layer k1 = solid_layer("x", x, r);
      k1.clipped = true;
      // This layer is opaque green and asks for a deep knockout, but it is hidden. It sits between
      // the two visible layers so that either painting it or honouring its knockout would disturb
      // the expected values.
      Layer hidden = solid_layer("hidden", {0, 1, 0, 1}, r);
      hidden.clipped = true;
      hidden.visible = false;
      hidden.advanced.knockout = Knockout::deep;
      Layer k2 = raster("k2", surface_of(test::rgba_format(), r, [&](std::int32_t px, std::int32_t) {
                          return Px{1.0f, 1.0f, 1.0f, strength[static_cast<std::size_t>(px)]};
                        }));
      k2.clipped = true;
      k2.fill_opacity = 0.0f;
      k2.opacity = op;
      k2.advanced.knockout = ko;
      const LayerList clipped{k1, hidden, k2};
      // composite_clipped works in place on the buffer it is given, so each pass gets a copy and
      // content stays as the reference for both the revealed colour and the alpha limit.
      Buffer base = content;
      advanced::composite_clipped(clipped, base, *ctx);
      for (std::size_t i = 0; i < 8; ++i) {
        const Px& orig = content.pixels[i];
        const std::string label = "pixel " + std::to_string(i) + " opacity " + std::to_string(op);
        // Outside the base nothing changes; inside, the knockout pulls the colour from x
        // back toward the base's own content by strength x opacity; alpha is the base's.
        // (A transparent pixel stays transparent; its colour carries nothing.)
        EXPECT_LE(base.pixels[i][3], orig[3]) << label;
        if (orig[3] == 0.0f) {
          EXPECT_EQ(base.pixels[i][3], 0.0f) << label;
          continue;
        }
        Px want = orig;
        // For pixel 3 at opacity 0.4, t is 0.5 * 0.4 = 0.2, and red becomes 0.9 + 0.2 * (0.3 -
        // 0.9) = 0.78. The alpha in want is still the base's, because want starts as a copy of
        // orig and the loop touches three channels.
        const float t = strength[i] * op;
        for (int c = 0; c < 3; ++c) want[c] = x[c] + t * (orig[c] - x[c]);
        expect_px(base.pixels[i], want, label);
      }
    }
}

// Without a knockout, composite_clipped must equal calling composite_atop for each visible layer
// from bottom to top. The comparison is bit for bit, so even a reordering of the arithmetic that
// changes the rounding fails. The base alphas run 0, 0.25, 0.5 and 0.75 to include an empty pixel.
TEST(AdvancedClipping, WithoutKnockoutEveryVisibleLayerGoesAtop) {
  const auto ctx = Ctx::single_layer(Rect{0, 0, 4, 1});
  const Rect r{0, 0, 4, 1};
  Buffer base(r);
  for (std::size_t i = 0; i < 4; ++i) base.pixels[i] = {0.2f, 0.4f, 0.6f, 0.25f * static_cast<float>(i)};
  Layer a = solid_layer("a", {1.0f, 0.0f, 0.0f, 0.5f}, r);
  Layer b = solid_layer("b", {0.0f, 0.0f, 1.0f, 1.0f}, r);
  b.opacity = 0.5f;
  Layer off = solid_layer("off", {0, 1, 0, 1}, r);
  off.visible = false;
  const LayerList clipped{a, off, b};
  Buffer ours = base;
  advanced::composite_clipped(clipped, ours, *ctx);
  Buffer atop = base;
  composite_atop(a, atop, *ctx);
  composite_atop(b, atop, *ctx);
  EXPECT_TRUE(test::same_bits(ours, atop));
}

TEST(AdvancedClipping, ClippedKnockoutInARenderShowsTheBaseNotTheBackground) {
  const Px l{0.2f, 0.7f, 0.2f, 0.5f};
  for (const Knockout ko : {Knockout::shallow, Knockout::deep}) {
    Layer base = solid_layer("base", l, Rect{0, 0, 6, kH});
    Layer x = solid_layer("x", {0.9f, 0.1f, 0.5f, 1.0f});
    x.clipped = true;
    Layer k = solid_layer("k", {1, 1, 1, 1});
    k.clipped = true;
    k.fill_opacity = 0.0f;
    k.advanced.knockout = ko;
    const auto doc = doc_of({background(), base, x, k});
    const Buffer out = render(doc, kDoc);
    for (std::int32_t px = 0; px < kW; ++px)
      expect_px(out.at(px, 2), px < 6 ? mix(kB, Px{l[0], l[1], l[2], 1.0f}, 0.5f) : kB,
                "x " + std::to_string(px));
  }
}

// ---- Effects source and hiding masks --------------------------------------------------

effects::Effect shadow(bool enabled) {
  effects::DropShadow d;
  d.common.enabled = enabled;
  return effects::Effect(d);
}

TEST(AdvancedEffects, SourceAndHidingMask) {
  const Rect r{0, 0, 8, 1};
  const auto ctx = Ctx::single_layer(r);
  // Pixel mask shows columns 0..3; vector mask shows columns 2..7.
  const LayerMask pm = test::pmask(0.0f, Rect{0, 0, 4, 1}, 1.0f);
  // The box reaches one unit above and below the single row and its left and right sides fall on
  // pixel boundaries, so the mask values are plain 0 or 1 with no partly covered pixels.
  const VectorMask vm = test::vmask(test::box_path(2, -1, 8, 2));
  const std::vector<float> pixel_vals{1, 1, 1, 1, 0, 0, 0, 0};
  const std::vector<float> vector_vals{0, 0, 1, 1, 1, 1, 1, 1};
  // When both masks hide, their values multiply, which leaves columns 2..3, the overlap of 0..3
  // and 2..7.
  const std::vector<float> both_vals{0, 0, 1, 1, 0, 0, 0, 0};

  struct Case {
    const char* label;
    std::function<void(Layer&)> set;
    bool keeps_mask;         // the source still has the pixel mask
    bool keeps_vector;       // and the vector mask
    std::optional<std::vector<float>> hiding;
  };
  // A hiding option takes effect when an enabled effect exists and the mask it refers to is
  // present and enabled. Otherwise the layer is used as it is and there are no hiding values. When
  // it does take effect, the mask leaves the effects source and reappears in the hiding values, so
  // it is applied to the finished effect and not to the shape the effect is made from.
  const std::vector<Case> cases{
      {"no option", [](Layer&) {}, true, true, std::nullopt},
      {"layer mask hides", [](Layer& l) { l.advanced.layerMaskHidesEffects = true; }, false, true, pixel_vals},
      {"vector mask hides", [](Layer& l) { l.advanced.vectorMaskHidesEffects = true; }, true, false, vector_vals},
      {"both hide",
       [](Layer& l) {
         l.advanced.layerMaskHidesEffects = true;
         l.advanced.vectorMaskHidesEffects = true;
       },
       false, false, both_vals},
      {"effects switched off",
       [](Layer& l) {
         l.advanced.layerMaskHidesEffects = true;
         l.effects->enabled = false;
       },
       true, true, std::nullopt},
      {"only a disabled effect",
       [](Layer& l) {
         l.advanced.layerMaskHidesEffects = true;
         l.effects->items[0] = shadow(false);
       },
       true, true, std::nullopt},
      {"layer mask disabled",
       [](Layer& l) {
         l.advanced.layerMaskHidesEffects = true;
         l.mask->enabled = false;
       },
       true, true, std::nullopt},
      {"layer mask absent",
       [](Layer& l) {
         l.advanced.layerMaskHidesEffects = true;
         l.mask.reset();
       },
       true, true, std::nullopt},
      {"vector mask disabled, layer mask hides too",
       [](Layer& l) {
         l.advanced.layerMaskHidesEffects = true;
         l.advanced.vectorMaskHidesEffects = true;
         l.vector_mask->enabled = false;
       },
       // Both options on: both masks leave the source; the disabled vector mask counts
       // as 1 in the hiding values.
       false, false, pixel_vals},
  };
  for (const Case& c : cases) {
    Layer l = solid_layer("fx", {1, 0, 0, 1}, r);
    l.mask = pm;
    l.vector_mask = vm;
    l.effects->items.push_back(shadow(true));
    // The change runs after the masks and the shadow are in place, because several cases
    // dereference a mask or overwrite items[0].
    c.set(l);
    const std::shared_ptr<const Layer> src = advanced::effects_source(l);
    ASSERT_TRUE(src) << c.label;
    const bool unchanged = c.keeps_mask && c.keeps_vector;
    // If no mask has to be removed, the result points at the layer itself; otherwise it is a
    // separate layer without the masks in question. The id and effects have to match in both
    // situations.
    EXPECT_EQ(src.get() == &l, unchanged) << c.label;
    EXPECT_EQ(src->mask.has_value(), c.keeps_mask && l.mask.has_value()) << c.label;
    EXPECT_EQ(src->vector_mask.has_value(), c.keeps_vector && l.vector_mask.has_value()) << c.label;
    EXPECT_EQ(src->id, l.id) << c.label;
    EXPECT_EQ(src->effects, l.effects) << c.label;

    const auto h = advanced::hiding_mask(l, r, *ctx);
    ASSERT_EQ(h.has_value(), c.hiding.has_value()) << c.label;
    if (h) {
      ASSERT_EQ(h->size(), c.hiding->size()) << c.label;
      for (std::size_t i = 0; i < h->size(); ++i) EXPECT_NEAR((*h)[i], (*c.hiding)[i], 1e-6f) << c.label << " " << i;
    }
  }
}

// A shared_ptr aliased from an empty one has a non-null get() and a use count of 0. That avoids
// copying the layer when nothing needs changing, but the pointer does not keep the layer alive, so
// a caller must not hold it longer than the layer.
TEST(AdvancedEffects, SourceIsANonOwningAliasOfTheLayer) {
  Layer l = solid_layer("plain", {1, 0, 0, 1});
  const std::shared_ptr<const Layer> src = advanced::effects_source(l);
  EXPECT_EQ(src.get(), &l);
  EXPECT_EQ(src.use_count(), 0);  // no owner: the layer outlives the pointer by contract
}

// ---- advanced_active ------------------------------------------------------------------

TEST(AdvancedActive, Table) {
  Layer clip_on = solid_layer("c", {1, 1, 1, 1});
  clip_on.clipped = true;
  Layer clip_off = clip_on;
  clip_off.visible = false;
  const LayerList visible_clip{clip_on};
  const LayerList hidden_clip{clip_off};
  const LayerList none;

  struct Case {
    const char* label;
    std::function<void(Layer&)> set;
    // Points at one of the three lists declared above, which live until the test ends, so no case
    // needs its own copy.
    const LayerList* clipped;
    bool want;
  };
  auto fx = [](Layer& l) { l.effects->items.push_back(shadow(true)); };
  const std::vector<Case> cases{
      {"defaults", [](Layer&) {}, &visible_clip, false},
      {"defaults with effects", fx, &none, false},
      {"shallow", [](Layer& l) { l.advanced.knockout = Knockout::shallow; }, &none, true},
      {"deep", [](Layer& l) { l.advanced.knockout = Knockout::deep; }, &none, true},
      {"blend interior alone", [](Layer& l) { l.advanced.blendInterior = true; }, &none, false},
      {"blend interior with effects", [&](Layer& l) { fx(l); l.advanced.blendInterior = true; }, &none, true},
      {"blend interior with disabled effects",
       [&](Layer& l) {
         fx(l);
         l.effects->enabled = false;
         l.advanced.blendInterior = true;
       },
       &none, false},
      {"shapes off alone", [](Layer& l) { l.advanced.transparencyShapes = false; }, &none, false},
      {"shapes off with effects", [&](Layer& l) { fx(l); l.advanced.transparencyShapes = false; }, &none, true},
      {"blend clipped off, visible clip", [](Layer& l) { l.advanced.blendClipped = false; }, &visible_clip, true},
      {"blend clipped off, hidden clip", [](Layer& l) { l.advanced.blendClipped = false; }, &hidden_clip, false},
      {"blend clipped off, no clip", [](Layer& l) { l.advanced.blendClipped = false; }, &none, false},
      {"blend clipped off, adjustment",
       [](Layer& l) {
         l.content = LayerContent(Adjustment{});
         l.advanced.blendClipped = false;
       },
       &visible_clip, false},
      {"mask hides, mask present",
       [&](Layer& l) {
         fx(l);
         l.mask = LayerMask::reveal_all();
         l.advanced.layerMaskHidesEffects = true;
       },
       &none, true},
      {"mask hides, no mask", [&](Layer& l) { fx(l); l.advanced.layerMaskHidesEffects = true; }, &none, false},
      {"mask hides, mask disabled",
       [&](Layer& l) {
         fx(l);
         l.mask = LayerMask::reveal_all();
         l.mask->enabled = false;
         l.advanced.layerMaskHidesEffects = true;
       },
       &none, false},
      {"mask hides, no effects",
       [](Layer& l) {
         l.mask = LayerMask::reveal_all();
         l.advanced.layerMaskHidesEffects = true;
       },
       &none, false},
      {"vector hides, vector present",
       [&](Layer& l) {
         fx(l);
         l.vector_mask = test::vmask(test::box_path(0, 0, 2, 2));
         l.advanced.vectorMaskHidesEffects = true;
       },
       &none, true},
      {"vector hides, only a pixel mask",
       [&](Layer& l) {
         fx(l);
         l.mask = LayerMask::reveal_all();
         l.advanced.vectorMaskHidesEffects = true;
       },
       &none, false},
  };
  for (const Case& c : cases) {
    Layer l = solid_layer("l", {1, 0, 0, 1});
    c.set(l);
    EXPECT_EQ(advanced::advanced_active(l, *c.clipped), c.want) << c.label;
  }
}

// ---- Render invariants with knockout --------------------------------------------------

// A document with deep and shallow knockout at the top level, in pass-through and
// isolated groups, with masks, clipping groups that knock out and separate clipping.
std::shared_ptr<const Document> knockout_document() {
  const std::int32_t w = 90, h = 70;
  auto d = std::make_shared<Document>(Document::create("ko", w, h, ColorMode::Rgb, SampleType::U8));
  const PixelFormat f = test::rgba_format();
  Layer bg = raster("Background", surface_of(f, Rect{0, 0, w, h}, test::noise(1, 1.0f)));
  bg.locks.transparency = true;
  d->layers.push_back(bg);
  d->layers.push_back(raster("mid", surface_of(f, Rect{5, 5, 80, 60}, test::noise(2, 0.3f))));

  Layer deep = raster("deep", surface_of(f, Rect{10, 20, 50, 65}, test::noise(3)));
  deep.advanced.knockout = Knockout::deep;
  deep.fill_opacity = 0.3f;
  deep.opacity = 0.8f;
  deep.mask = test::pmask(1.0f, Rect{20, 30, 40, 50}, 0.25f, 3.0f);
  d->layers.push_back(deep);

  // A clipping group whose clipped layers knock out.
  Layer base = raster("base", surface_of(f, Rect{30, 0, 90, 40}, test::noise(4, 0.1f)));
  base.vector_mask = test::vmask(test::box_path(33.3, 2.7, 85.5, 37.2));
  // Clipped layers belong to the nearest unclipped layer before them in the list, so c1 and c2
  // have to be pushed directly after base. Another unclipped layer in between would become their
  // base instead.
  d->layers.push_back(base);
  Layer c1 = raster("c1", surface_of(f, Rect{0, 0, 90, 70}, test::noise(5)));
  c1.clipped = true;
  c1.blend = BlendMode::Multiply;
  d->layers.push_back(c1);
  Layer c2 = raster("c2", surface_of(f, Rect{40, 5, 70, 35}, test::noise(6, 0.4f)));
  c2.clipped = true;
  c2.advanced.knockout = Knockout::shallow;
  c2.opacity = 0.6f;
  c2.fill_opacity = 0.2f;
  d->layers.push_back(c2);

  // Pass-through group: shallow reveals its backdrop, deep the Background.
  Layer s = raster("shallow", surface_of(f, Rect{0, 35, 60, 70}, test::noise(7)));
  s.advanced.knockout = Knockout::shallow;
  s.fill_opacity = 0.0f;
  Layer dg = raster("deep in group", surface_of(f, Rect{50, 30, 90, 70}, test::noise(8)));
  dg.advanced.knockout = Knockout::deep;
  // With shapes off, the mask alone gives the shape of this knockout, so it does not follow the
  // alpha of the noise pixels.
  dg.advanced.transparencyShapes = false;
  dg.mask = test::pmask(0.0f, Rect{55, 40, 85, 66}, 1.0f, 2.0f);
  Layer inner = raster("inner", surface_of(f, Rect{0, 25, 90, 70}, test::noise(9, 0.5f)));
  // Order matters inside the group: inner comes first so that the two knockouts above it have
  // content of the group to remove.
  Layer pass = test::group("pass", {inner, s, dg});
  pass.opacity = 0.9f;
  d->layers.push_back(pass);

  // Isolated group with separate clipping and a knocking-out clipped layer.
  Layer ibase = raster("ibase", surface_of(f, Rect{0, 0, 45, 45}, test::noise(10, 0.2f)));
  // Separate clipping comes into play here because ic is a visible clipped layer over this base.
  ibase.advanced.blendClipped = false;
  ibase.opacity = 0.7f;
  Layer ic = raster("ic", surface_of(f, Rect{10, 10, 60, 60}, test::noise(11)));
  ic.clipped = true;
  ic.advanced.knockout = Knockout::deep;
  ic.fill_opacity = 0.5f;
  Layer ik = raster("ik", surface_of(f, Rect{0, 0, 30, 30}, test::noise(12)));
  ik.advanced.knockout = Knockout::shallow;
  ik.opacity = 0.5f;
  Layer iso = test::group("iso", {ibase, ic, ik}, BlendMode::Screen);
  d->layers.push_back(iso);

  // A shallow knockout at the top level, with a vector mask.
  Layer top = raster("top", surface_of(f, Rect{60, 0, 90, 30}, test::noise(13)));
  top.advanced.knockout = Knockout::shallow;
  // The sides fall between pixel boundaries, so the knockout also has partly covered pixels along
  // its edges, which a change of tile borders must not alter.
  top.vector_mask = test::vmask(test::box_path(62.5, 1.5, 88.25, 27.75));
  top.fill_opacity = 0.4f;
  d->layers.push_back(top);
  return d;
}

TEST(AdvancedRender, KnockoutRendersIdenticallyForAnySplit) {
  const auto doc = knockout_document();
  const Rect full{0, 0, 90, 70};
  // A tile of 256 is larger than both sides of the 90 by 70 document, which makes this the render
  // with the least splitting. Everything below is compared with it bit for bit.
  const Buffer ref = render(doc, full, 256);

  // The knockouts must actually show: the render differs from one without them.
  {
    auto plain = std::make_shared<Document>(*doc);
    // The lambda calls itself for nested groups, which is why it is held in a std::function.
    // Without this whole block, a renderer that ignored knockout would pass every split
    // comparison, since those just compare renders with each other.
    std::function<void(LayerList&)> strip = [&](LayerList& ls) {
      for (Layer& l : ls) {
        l.advanced.knockout = Knockout::none;
        if (auto* g = std::get_if<LayerContent::Group>(&l.content.value)) strip(g->children);
      }
    };
    strip(plain->layers);
    EXPECT_FALSE(test::same_bits(render(plain, full, 256), ref));
  }

  // Every tile size and every region with both tile sizes at full scale; at a reduced
  // scale a share of the tile sizes (1 among them) and each region with one of the two.
  const std::int32_t tiles[] = {1, 7, 16, 33, 64};
  for (std::size_t i = 0; i < std::size(tiles); ++i) {
    if (!testing::keep_case(i)) continue;
    EXPECT_TRUE(test::same_bits(render(doc, full, tiles[i]), ref)) << "tile " << tiles[i];
  }
  // The regions include inner corners off the tile grid, a strip one column wide and the last six
  // rows. A knockout or mask that depended on the requested region, and not on document
  // coordinates, would differ from the crop.
  const Rect regions[] = {Rect{0, 0, 45, 35}, Rect{45, 35, 90, 70}, Rect{13, 7, 71, 52}, Rect{30, 0, 31, 70},
                          Rect{0, 64, 90, 70}};
  const std::int32_t region_tiles[] = {5, 256};
  for (const auto& [ri, ti] : testing::covering_pairs(std::size(regions), std::size(region_tiles))) {
    const Rect r = regions[ri];
    const std::int32_t t = region_tiles[ti];
    EXPECT_TRUE(test::same_bits(render(doc, r, t), test::crop(ref, r)))
        << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1 << " tile " << t;
  }

  for (const int threads : {1, 8}) {
    // The arena caps how many threads take part, and execute returns after the lambda has
    // finished, so out is complete when it is compared. Tiles of 16 divide the document into
    // roughly 6 by 5 pieces, enough for eight threads to work at once and finish in varying order.
    tbb::task_arena arena(threads);
    Buffer out;
    arena.execute([&] { out = render(doc, full, 16); });
    EXPECT_TRUE(test::same_bits(out, ref)) << threads << " threads";
  }
}

}  // namespace
}  // namespace brevanto
