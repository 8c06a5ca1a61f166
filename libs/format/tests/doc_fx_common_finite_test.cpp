// The finite-number check over the common effect settings, contours, the global light,
// effect gradients and paints: every float is tested and the first non-finite one is
// reported with its path.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_contour.hpp"
#include "doc/effects/fx_gradient.hpp"
#include "doc/effects/fx_light.hpp"
#include "doc/effects/fx_paint.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_fx_common_finite_test {
using effects::Contour;
using effects::FxCommon;
using effects::FxPaint;
using effects::GlobalLight;
using effects::Gradient;

Color rgb(float r, float g, float b) {
  return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

// Sets two stops of each sort so that index 1 exists for the cases; scale and offset stay at their
// defaults and are spoiled later as well.
Gradient gradient() {
  Gradient g;
  g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  g.angle = 90.0f;
  return g;
}

// A custom contour with three points, because the cases spoil points 0, 1 and 2. Its list of
// corner flags is shorter than its list of points, which makes no difference to the check.
Contour ring() {
  return Contour(Contour::Custom{"Ring", {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}, {true}});
}

// A stand-in for the record that holds these values, so that paths start from a key.
struct Holder {
  // The defaults are finite, and they select the Custom contour and the Gradient paint. The edits
  // rely on that: std::get throws when the variant holds another alternative.
  FxCommon common{true, BlendMode::Normal, 1.0f};
  Contour contour = ring();
  FxPaint paint = FxPaint(gradient());
  void serialize(Sink& s) const {
    s.begin_object();
    // This order decides which of several bad values is reported: common first, then contour, then
    // paint.
    record::field(s, "common", common);
    record::field(s, "contour", contour);
    record::field(s, "paint", paint);
    s.end_object();
  }
};

// The document record as far as the global light is concerned.
struct DocRecord {
  // Kept apart from Holder, whose paths start with common, contour or paint, so that the light is
  // found directly under its own key.
  GlobalLight global_light;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "global_light", global_light);
    s.end_object();
  }
};

TEST(DocFxFinite, FiniteValuesPass) {
  // The untouched holder covers the custom contour and the gradient paint; the steps after it
  // switch to the other forms.
  EXPECT_EQ(failure_path(check(Holder{})), "(passed)");
  Holder h;
  // A default contour takes the place of the custom one and stays in use for the remaining checks
  // on this holder.
  h.contour = Contour();
  // Empty names pass, and a scale of 0 is finite, so it passes as well.
  h.paint = FxPaint(FxPaint::Pattern{"", "", 0.0f});
  EXPECT_EQ(failure_path(check(h)), "(passed)");
  h.paint = FxPaint(rgb(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(failure_path(check(h)), "(passed)");
  EXPECT_EQ(failure_path(check(DocRecord{})), "(passed)");
}

TEST(DocFxFinite, EveryFloatIsReportedWithItsPath) {
  const struct {
    const char* path;
    // The edit receives the whole holder, not just one value, because some cases replace the paint
    // and others spoil two members at once.
    std::function<void(Holder&)> spoil;
  } cases[] = {
      {"common.opacity", [](Holder& h) { h.common.opacity = kNaN; }},
      {"contour.Custom.points[0].input",
       [](Holder& h) { std::get<Contour::Custom>(h.contour.value).points[0].input = kInf; }},
      {"contour.Custom.points[1].output",
       [](Holder& h) { std::get<Contour::Custom>(h.contour.value).points[1].output = kNaN; }},
      {"contour.Custom.points[2].output",
       [](Holder& h) { std::get<Contour::Custom>(h.contour.value).points[2].output = -kInf; }},
      {"paint.Gradient.stops[1][0]",
       [](Holder& h) { std::get<Gradient>(h.paint.value).stops[1].first = kInf; }},
      {"paint.Gradient.stops[0][1].c[2]",
       [](Holder& h) { std::get<Gradient>(h.paint.value).stops[0].second.c[2] = kNaN; }},
      {"paint.Gradient.stops[1][1].alpha",
       [](Holder& h) { std::get<Gradient>(h.paint.value).stops[1].second.alpha = kNaN; }},
      {"paint.Gradient.opacity_stops[0][0]",
       [](Holder& h) { std::get<Gradient>(h.paint.value).opacity_stops[0].first = kNaN; }},
      {"paint.Gradient.opacity_stops[1][1]",
       [](Holder& h) { std::get<Gradient>(h.paint.value).opacity_stops[1].second = kNaN; }},
      {"paint.Gradient.angle", [](Holder& h) { std::get<Gradient>(h.paint.value).angle = kNaN; }},
      {"paint.Gradient.scale", [](Holder& h) { std::get<Gradient>(h.paint.value).scale = kInf; }},
      {"paint.Gradient.offset[0]",
       [](Holder& h) { std::get<Gradient>(h.paint.value).offset.first = kNaN; }},
      {"paint.Gradient.offset[1]",
       [](Holder& h) { std::get<Gradient>(h.paint.value).offset.second = -kInf; }},
      {"paint.Color.c[0]",
       [](Holder& h) {
         // The holder starts with a gradient, so a colour case has to replace the whole paint
         // instead of editing it through std::get.
         h.paint = FxPaint(Color{ColorMode::Rgb, {kNaN, 0, 0, 0}, 1});
       }},
      {"paint.Color.alpha",
       [](Holder& h) {
         // The components are all finite here, so the check has to get past them to reach the
         // alpha.
         h.paint = FxPaint(Color{ColorMode::Rgb, {0, 0, 0, 0}, kInf});
       }},
      {"paint.Pattern.scale",
       [](Holder& h) {
         // Only the third value is a number; the two texts before it are not tested.
         h.paint = FxPaint(FxPaint::Pattern{"D", "i", kNaN});
       }},
      // The first in declared order wins.
      {"common.opacity",
       [](Holder& h) {
         // Both values are bad, but common is written before paint, so the gradient's angle goes
         // unreported.
         h.common.opacity = kNaN;
         std::get<Gradient>(h.paint.value).angle = kNaN;
       }},
      {"paint.Gradient.stops[0][0]",
       [](Holder& h) {
         // The same rule one level down: within the gradient the stops are written before the
         // angle.
         std::get<Gradient>(h.paint.value).stops[0].first = kNaN;
         std::get<Gradient>(h.paint.value).angle = kNaN;
       }},
  };
  for (const auto& c : cases) {
    // A new holder for each case undoes the previous edit, including a replaced paint.
    Holder h;
    c.spoil(h);
    EXPECT_EQ(failure_path(check(h)), c.path);
  }
}

TEST(DocFxFinite, NamesAndCornerFlagsAreNotTested) {
  // A contour with corner flags and an empty corner list behave alike for the check.
  Holder h;
  // No points and two corner flags: an empty point list has nothing to test, and the flags are
  // booleans.
  h.contour = Contour(Contour::Custom{"", {}, {false, true}});
  EXPECT_EQ(failure_path(check(h)), "(passed)");
}

TEST(DocFxFinite, GlobalLightPaths) {
  DocRecord d;
  d.global_light.angle = kInf;
  EXPECT_EQ(failure_path(check(d)), "global_light.angle");
  // Clears the infinite angle left by the step before, so that the altitude is the only bad value
  // in the next check.
  d.global_light = GlobalLight{};
  d.global_light.altitude = kNaN;
  EXPECT_EQ(failure_path(check(d)), "global_light.altitude");
  // The message of the save that fails.
  auto r = check(d);
  // An ASSERT, not an EXPECT, because the next statement reads the error, which exists only when
  // the check has failed.
  ASSERT_FALSE(r.has_value());
  // The message carries the same path as the check, between backquotes, so the user can tell which
  // value to reset.
  EXPECT_EQ(to_format_error(r.error()).message(),
            "`global_light.altitude` is NaN or infinite, which a .qvelt manifest cannot hold; "
            "reset that value and save again");
}

}  // namespace
}  // namespace brevanto::finite
