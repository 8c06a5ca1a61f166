// The finite-number check over fills: every float of a fill is tested and the first
// non-finite one is reported with its path (variant name, field, list indices).
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "doc/model/fill.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_fill_finite_test {
// The fourth component stays 0 because Rgb uses three, but it is still stored and tested, as the
// Solid.c[3] case shows.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// Two stops of each sort and one midpoint are the least that the indices in the cases need; angle,
// scale and offset keep their defaults, which must be finite.
Fill::Gradient gradient() {
  Fill::Gradient g;
  g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  g.midpoints = {0.5f};
  return g;
}

Fill::Pattern pattern() { return Fill::Pattern{"Dots", 1.0f, "id", 0.0f, true, {0.0f, 0.0f}}; }

// A shape layer's fill as the manifest writes it, inside an enclosing record.
struct Shape {
  Fill fill;
  void serialize(Sink& s) const {
    // Adds a single key, so a path gains exactly the prefix "fill." and the same cases can be used
    // with and without it.
    s.begin_object();
    record::field(s, "fill", fill);
    s.end_object();
  }
};

// Covers the three variants with nothing spoiled, which is what lets a failure in the cases be put
// down to their edit.
TEST(DocFillFinite, FiniteFillsPass) {
  EXPECT_EQ(failure_path(check(Fill(Fill::Solid{rgb(0.2f, 0.3f, 0.4f)}))), "(passed)");
  EXPECT_EQ(failure_path(check(Fill(gradient()))), "(passed)");
  EXPECT_EQ(failure_path(check(Fill(pattern()))), "(passed)");
}

TEST(DocFillFinite, EveryFloatIsTestedAndReportedWithItsPath) {
  struct Case {
    // Shown when an expectation fails, to tell apart cases that differ only in their edit.
    const char* what;
    Fill fill;
    const char* path;
  };
  // Spoils a fresh copy of the gradient and wraps it as a fill, so the cases share no state. The
  // edit is a generic lambda because it only ever receives a gradient here.
  auto g = [](auto spoil) {
    Fill::Gradient x = gradient();
    spoil(x);
    return Fill(x);
  };
  // The same for the pattern; the two helpers keep an edit meant for one variant from being
  // applied to the other.
  auto p = [](auto spoil) {
    Fill::Pattern x = pattern();
    spoil(x);
    return Fill(x);
  };
  // Solid fills are spoiled by hand, one in a component and one in the alpha, since the helpers
  // cover only gradients and patterns.
  Color bad = rgb(0, 0, 0);
  bad.c[3] = kInf;
  Color bad_alpha = rgb(0, 0, 0);
  bad_alpha.alpha = kNaN;
  const Case cases[] = {
      {"solid component", Fill(Fill::Solid{bad}), "Solid.c[3]"},
      {"solid alpha", Fill(Fill::Solid{bad_alpha}), "Solid.alpha"},
      {"angle", g([](auto& x) { x.angle = kNaN; }), "Gradient.angle"},
      {"scale", g([](auto& x) { x.scale = -kInf; }), "Gradient.scale"},
      {"stop location", g([](auto& x) { x.stops[1].first = kNaN; }), "Gradient.stops[1][0]"},
      {"stop colour", g([](auto& x) { x.stops[1].second.c[2] = kInf; }), "Gradient.stops[1][1].c[2]"},
      {"stop alpha", g([](auto& x) { x.stops[0].second.alpha = kNaN; }), "Gradient.stops[0][1].alpha"},
      {"opacity stop location", g([](auto& x) { x.opacity_stops[1].first = kNaN; }),
       "Gradient.opacity_stops[1][0]"},
      {"opacity", g([](auto& x) { x.opacity_stops[0].second = kInf; }), "Gradient.opacity_stops[0][1]"},
      {"midpoint", g([](auto& x) { x.midpoints[0] = kNaN; }), "Gradient.midpoints[0]"},
      {"offset x", g([](auto& x) { x.offset.first = kNaN; }), "Gradient.offset[0]"},
      {"offset y", g([](auto& x) { x.offset.second = kInf; }), "Gradient.offset[1]"},
      {"the first in field order", g([](auto& x) {
         // The midpoint is spoiled first but scale is expected, because the gradient writes its
         // scale ahead of its midpoints.
         x.midpoints[0] = kNaN;
         x.scale = kNaN;
       }),
       "Gradient.scale"},
      {"pattern scale", p([](auto& x) { x.scale = kNaN; }), "Pattern.scale"},
      {"pattern angle", p([](auto& x) { x.angle = -kInf; }), "Pattern.angle"},
      {"phase x", p([](auto& x) { x.phase.first = kNaN; }), "Pattern.phase[0]"},
      {"phase y", p([](auto& x) { x.phase.second = kInf; }), "Pattern.phase[1]"},
  };
  // Each fill is checked twice, alone and inside a record: a bad angle must read Gradient.angle in
  // the first check and fill.Gradient.angle in the second.
  for (const auto& c : cases) {
    EXPECT_EQ(failure_path(check(c.fill)), c.path) << c.what;
    // Within an enclosing record the path starts with the enclosing path.
    EXPECT_EQ(failure_path(check(Shape{c.fill})), std::string("fill.") + c.path) << c.what;
  }
}

}  // namespace
}  // namespace brevanto::finite
