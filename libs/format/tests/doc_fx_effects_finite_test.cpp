// The finite-number check over layer effects: every float of every effect kind is tested
// and the first non-finite one is reported with its path (list index, kind, field, list
// indices and variant names of the records inside).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doc/effects/effect.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_fx_effects_finite_test {
using namespace effects;

Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }
FxCommon common() { return FxCommon{true, BlendMode::Normal, 1.0f}; }
// Three points let the cases reach points[0], [1] and [2]; the corner flags are left empty.
Contour ring() {
  return Contour(Contour::Custom{"Ring", {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}, {}});
}
// Used both as the paint of the outer glow and as the gradient overlay, so the same fields are
// expected under paint.Gradient in one and under gradient in the other.
Gradient gradient() {
  Gradient g;
  g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  return g;
}
// Both the drop shadow and the inner shadow are made from this record, which is why the cases
// divide its fields between items 0 and 1.
Shadow shadow() {
  return Shadow{common(), rgb(0, 0, 0), 120.0f, true, 5.0f, 0.0f, 5.0f, ring(), false, 0.0f, true};
}
// The paint is a parameter so that one glow can carry a gradient and the other a pattern; it is
// taken by value and moved into the record.
Glow glow(FxPaint paint) {
  return Glow{common(),  std::move(paint), GlowTechnique::Softer, 0.0f, 10.0f, ring(), false,
              0.5f,      0.0f,             0.0f,                  GlowSource::Edge};
}
// Fills in the optional contour and texture, which the cases dereference. Numbers that are not set
// here, such as depth, soften and altitude, keep their defaults and must be finite for the passing
// test to hold.
Bevel bevel() {
  Bevel b;
  b.gloss_contour = ring();
  b.highlight = common();
  b.shadow = common();
  b.contour = BevelContour{ring(), 0.5f, false};
  b.texture = BevelTexture{"Dots", "", 1.0f, 1.0f, false, true, {0.0f, 0.0f}};
  return b;
}

// A layer's effects as the manifest writes them, inside the layer's effects object.
struct Layer {
  // The list index comes first in every path, followed by the name of the effect kind, as in
  // items[4].Stroke.size.
  std::vector<Effect> items;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "items", items);
    s.end_object();
  }
};

// One effect of each kind used in the cases, in an order they depend on: the effect at position i
// holds variant alternative i, so item 3 is read with std::get<3>. Moving an entry breaks the
// cases, because std::get throws on the wrong alternative and the expected paths name the
// position.
std::vector<Effect> finite_effects() {
  return {DropShadow(shadow()),
          InnerShadow(shadow()),
          OuterGlow(glow(FxPaint(gradient()))),
          InnerGlow(glow(FxPaint(FxPaint::Pattern{"Dots", "", 1.0f}))),
          Stroke(StrokeFx{common(), 3.0f, StrokePosition::Outside, FxPaint(rgb(1, 1, 1))}),
          ColorOverlay{common(), rgb(1, 0, 0)},
          GradientOverlay{common(), gradient(), false},
          PatternOverlay{common(), "Dots", "", 1.0f, 0.0f, true, {0.0f, 0.0f}},
          Satin{common(), rgb(0, 0, 0), 19.0f, 11.0f, 14.0f, ring(), true, false},
          BevelEmboss(bevel())};
}

TEST(DocFxEffectsFinite, FiniteEffectsPass) {
  // Also shows that every default left unset by the helpers is finite, which the cases below take
  // for granted.
  EXPECT_EQ(failure_path(check(Layer{finite_effects()})), "(passed)");
  // A bevel may lack its contour and its texture; the check has to accept the empty optionals as
  // it does the filled ones.
  Bevel bare = bevel();
  bare.contour.reset();
  bare.texture.reset();
  EXPECT_EQ(failure_path(check(Layer{{BevelEmboss(bare)}})), "(passed)");
}

TEST(DocFxEffectsFinite, EveryFloatIsTestedAndReportedWithItsPath) {
  struct Case {
    // Position in the finite_effects list; it has to agree with the number in std::get inside the
    // edit and with the index in the expected path.
    std::size_t item;
    // Gets the variant inside the effect, not the effect itself, so the edit can pick the
    // alternative by number.
    std::function<void(Effect::Kind&)> spoil;
    const char* path;
  };
  const Case cases[] = {
      {0, [](auto& k) { std::get<0>(k).angle = kNaN; }, "items[0].DropShadow.angle"},
      {0, [](auto& k) { std::get<0>(k).common.opacity = kInf; }, "items[0].DropShadow.common.opacity"},
      {1, [](auto& k) { std::get<1>(k).color.c[2] = kNaN; }, "items[1].InnerShadow.color.c[2]"},
      {1, [](auto& k) { std::get<1>(k).distance = -kInf; }, "items[1].InnerShadow.distance"},
      {0, [](auto& k) { std::get<0>(k).spread = kNaN; }, "items[0].DropShadow.spread"},
      {0, [](auto& k) { std::get<0>(k).size = kNaN; }, "items[0].DropShadow.size"},
      {0, [](auto& k) { std::get<0>(k).noise = kNaN; }, "items[0].DropShadow.noise"},
      {0,
       [](auto& k) {
         // Two variants are opened in turn, the effect kind and then the contour form. Each adds
         // its name to the path, which is why both DropShadow and Custom appear in it.
         std::get<Contour::Custom>(std::get<0>(k).contour.value).points[2].output = kNaN;
       },
       "items[0].DropShadow.contour.Custom.points[2].output"},
      {2,
       [](auto& k) { std::get<Gradient>(std::get<2>(k).paint.value).stops[1].first = kInf; },
       "items[2].OuterGlow.paint.Gradient.stops[1][0]"},
      {2,
       [](auto& k) { std::get<Gradient>(std::get<2>(k).paint.value).stops[0].second.alpha = kNaN; },
       "items[2].OuterGlow.paint.Gradient.stops[0][1].alpha"},
      {2, [](auto& k) { std::get<2>(k).range = kNaN; }, "items[2].OuterGlow.range"},
      {2, [](auto& k) { std::get<2>(k).jitter = kNaN; }, "items[2].OuterGlow.jitter"},
      {3,
       [](auto& k) { std::get<FxPaint::Pattern>(std::get<3>(k).paint.value).scale = kNaN; },
       "items[3].InnerGlow.paint.Pattern.scale"},
      {3, [](auto& k) { std::get<3>(k).spread = kNaN; }, "items[3].InnerGlow.spread"},
      {4, [](auto& k) { std::get<4>(k).size = kInf; }, "items[4].Stroke.size"},
      {4,
       [](auto& k) { std::get<Color>(std::get<4>(k).paint.value).c[0] = kNaN; },
       "items[4].Stroke.paint.Color.c[0]"},
      {5, [](auto& k) { std::get<5>(k).color.alpha = kNaN; }, "items[5].ColorOverlay.color.alpha"},
      {6,
       [](auto& k) { std::get<6>(k).gradient.opacity_stops[1].second = kNaN; },
       "items[6].GradientOverlay.gradient.opacity_stops[1][1]"},
      {6, [](auto& k) { std::get<6>(k).gradient.offset.second = kNaN; },
       "items[6].GradientOverlay.gradient.offset[1]"},
      {7, [](auto& k) { std::get<7>(k).scale = kNaN; }, "items[7].PatternOverlay.scale"},
      {7, [](auto& k) { std::get<7>(k).angle = kInf; }, "items[7].PatternOverlay.angle"},
      {7, [](auto& k) { std::get<7>(k).phase.second = kNaN; }, "items[7].PatternOverlay.phase[1]"},
      {8, [](auto& k) { std::get<8>(k).angle = kNaN; }, "items[8].Satin.angle"},
      {8, [](auto& k) { std::get<8>(k).distance = kNaN; }, "items[8].Satin.distance"},
      {8,
       [](auto& k) {
         // The satin has its contour directly under the effect, so this path has the same form as
         // the shadow's, with a different index and kind.
         std::get<Contour::Custom>(std::get<8>(k).contour.value).points[0].input = kNaN;
       },
       "items[8].Satin.contour.Custom.points[0].input"},
      {9, [](auto& k) { std::get<9>(k).depth = kNaN; }, "items[9].BevelEmboss.depth"},
      {9, [](auto& k) { std::get<9>(k).soften = kNaN; }, "items[9].BevelEmboss.soften"},
      {9, [](auto& k) { std::get<9>(k).altitude = kInf; }, "items[9].BevelEmboss.altitude"},
      {9,
       [](auto& k) {
         // The bevel has two contours: this one is the gloss contour, stored directly, while the
         // other lies inside the optional contour record together with a range.
         std::get<Contour::Custom>(std::get<9>(k).gloss_contour.value).points[1].input = kNaN;
       },
       "items[9].BevelEmboss.gloss_contour.Custom.points[1].input"},
      {9, [](auto& k) { std::get<9>(k).highlight.opacity = kNaN; },
       "items[9].BevelEmboss.highlight.opacity"},
      {9, [](auto& k) { std::get<9>(k).shadow_color.c[3] = kNaN; },
       "items[9].BevelEmboss.shadow_color.c[3]"},
      {9, [](auto& k) { std::get<9>(k).contour->range = kNaN; },
       "items[9].BevelEmboss.contour.range"},
      {9, [](auto& k) { std::get<9>(k).texture->depth = kNaN; },
       "items[9].BevelEmboss.texture.depth"},
      {9, [](auto& k) { std::get<9>(k).texture->phase.first = kNaN; },
       "items[9].BevelEmboss.texture.phase[0]"},
  };
  for (const Case& c : cases) {
    // The whole list is rebuilt for each case, so the nine effects that are not edited stay finite
    // and any other path means a wrong report.
    Layer l{finite_effects()};
    c.spoil(l.items[c.item].value);
    EXPECT_EQ(failure_path(check(l)), c.path);
  }
}

TEST(DocFxEffectsFinite, TheFirstNonFiniteNumberInWritingOrderIsReported) {
  Layer l{finite_effects()};
  // The references b and s stay valid for the whole test because the list is not resized after
  // they are taken.
  auto& b = std::get<BevelEmboss>(l.items[9].value);
  // Leaves two bad values in the bevel, the one in the texture set first, although the bevel
  // writes its size before its texture.
  b.texture->scale = kNaN;
  b.size = kNaN;
  auto& s = std::get<Satin>(l.items[8].value);
  // A third bad value in the effect before the bevel: item 8 is written ahead of item 9, so this
  // one hides both of the bevel's.
  s.size = kInf;
  EXPECT_EQ(failure_path(check(l)), "items[8].Satin.size");
  // Once the satin is finite again, the check goes on to the bevel and reports size; the bad
  // texture scale is still there but comes later.
  s.size = 1.0f;
  EXPECT_EQ(failure_path(check(l)), "items[9].BevelEmboss.size");
}

}  // namespace
}  // namespace brevanto::finite
