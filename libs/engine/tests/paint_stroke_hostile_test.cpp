// "paint.stroke" (and "paint.backgroundEraser", which reads the same points and brush)
// against hostile parameters through dispatch: malformed and far-off points, huge and tiny
// sizes and spacings, non-finite numbers (null in JSON), wrong types and a brush object full
// of junk, on layer pixels and, for the stroke, on a layer mask. Each stroke answers a
// value or an error; an error leaves the session alone, a value keeps the canvas finite;
// no stroke may take long or grow the process by much. The stroke of a 5000-pixel brush at
// 1% spacing across ±1e6 is the one that once rasterized every far-off dab in full.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <string>
#include <utility>

#include "base/testing/cpu_time.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace paint_stroke_hostile_test {

using edit_checks::parsed;
using layer_builders::kRgba8;

constexpr std::int32_t kSide = 80;

Session& with_layer(Session& s, bool mask) {
  Document d = Document::create("D", kSide, kSide, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  if (mask) d.layers.back().mask = LayerMask::reveal_all();
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// The process's peak resident size in bytes.
std::int64_t peak_rss() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return std::int64_t{u.ru_maxrss} * 1024;
}

bool finite_canvas(const Session& s) {
  const Layer& l = s.active_state()->doc->layers.back();
  const Rect canvas{0, 0, kSide, kSide};
  for (const float v : l.content.get<LayerContent::Raster>().read_region(canvas))
    if (!std::isfinite(v)) return false;
  if (l.mask)
    for (const float v : l.mask->surface.read_region(canvas))
      if (!std::isfinite(v)) return false;
  return true;
}

TEST(PaintStrokeHostile, NoStrokeCrashesHangsOrGrowsWithoutBound) {
  const char* const strokes[] = {
      // The far-off giant: some 56 000 dabs of 10 000 x 10 000 pixels, crossing the canvas.
      R"({"points":[[-1000000,-1000000],[1000000,1000000]],"size":5000,"spacing":0.01})",
      R"({"points":[[-1000000,40],[1000000,40]],"size":5000,"spacing":0.01,"hardness":0.1})",
      R"({"points":[[1000000,1000000],[-1000000,1000000],[-1000000,-1000000]],"size":5000,"spacing":0.01})",
      R"({"points":[[-1000000,-1000000],[1000000,1000000]],"size":5000,"spacing":0.001,
          "brush":{"dualBrush":{"enabled":true,"size":5000,"spacing":0.001},"wetEdges":true}})",
      R"({"points":[[-1000000,0],[1000000,79]],"brush":{"size":5000,"spacing":0.001,
          "scattering":{"enabled":true,"count":16,"scatter":{"jitter":10}}}})",
      // Tiny spacing on a long on-canvas zigzag.
      R"({"points":[[0,0],[79,79],[0,79],[79,0],[0,0]],"size":1,"spacing":0.001})",
      R"({"points":[[-1000000,5],[1000000,5]],"size":0.5,"spacing":0.001})",
      // Beyond the coordinate limit, non-finite (null) and malformed points.
      R"({"points":[[1e9,1e9],[-1e9,-1e9]],"size":50})",
      R"({"points":[[1e308,0],[0,1e308]]})",
      R"({"points":[[null,null],[10,10]]})",
      R"({"points":[[10,10,null,null,null,null,null,null]]})",
      R"({"points":[["a","b"],{"x":"1"},[],[1],true,null,{}]})",
      R"({"points":[{"x":10,"y":10,"pressure":1e308,"time":-1e308},{"x":20,"y":20,"time":1e308}]})",
      R"({"points":[[10,10,0,0,0,0,0],[20,20,1,0,0,0,1e300]],"brush":{"buildUp":true,"buildUpRate":1000}})",
      R"({"points":"[[1,2]]"})",
      R"({"points":{"0":[1,2]}})",
      R"({"points":[]})",
      // Sizes, spacings and numbers out of range or of the wrong type.
      R"({"points":[[10,10]],"size":1e308})",
      R"({"points":[[10,10]],"size":-5})",
      R"({"points":[[10,10]],"size":null,"spacing":null,"zoom":null})",
      R"({"points":[[10,10],[70,70]],"spacing":0,"zoom":1e-30})",
      R"({"points":[[10,10],[70,70]],"zoom":-1e308})",
      R"({"points":[[10,10]],"size":"big","hardness":[1],"opacity":{},"flow":true})",
      R"({"points":[[10,10]],"color":"#zzzzzz","mode":42,"erase":"yes","seed":-1})",
      R"({"points":[[10,10]],"target":{"channel":1e9}})",
      R"({"points":[[10,10],[60,60]],"color":[1e308,-1e308,0,1e308]})",
      // A brush object with junk.
      R"({"points":[[10,10],[60,60]],"brush":"round"})",
      R"({"points":[[10,10],[60,60]],"brush":[1,2,3]})",
      R"({"points":[[10,10],[60,60]],"brush":{"size":1e30,"spacing":-1,"tip":{"kind":"sampled","width":1e9}}})",
      R"({"points":[[10,10],[60,60]],"brush":{"tip":{"sampled":{"width":4294967295,"height":4294967295,"data":"AAAA"}}}})",
      R"({"points":[[10,10],[60,60]],"brush":{"shapeDynamics":{"enabled":true,"size":{"jitter":1e30}},
          "scattering":{"enabled":true,"count":4294967295,"countJitter":{"jitter":1}}}})",
      R"({"points":[[10,10],[60,60]],"brush":{"dualBrush":{"enabled":true,"size":null,"count":4294967295,"scatter":1e30}}})",
      R"({"points":[[10,10],[60,60]],"brush":{"texture":{"enabled":true,"scale":0,"pattern":"none"}}})",
      R"({"points":[[10,10],[60,60]],"brush":{"smoothing":{"amount":1,"catchUp":true},"pose":{"enabled":true}}})",
      R"({"points":[[10,10],[60,60]],"brush":{"zzz":1,"":{"a":[[[]]]}}})",
  };
  const std::int64_t peak_before = peak_rss();
  for (const auto& [command, mask] : {std::pair{"paint.stroke", false}, {"paint.stroke", true},
                                      {"paint.backgroundEraser", false}}) {
    for (const char* text : strokes) {
      Session s;
      with_layer(s, mask);
      json::Value params = parsed(text);
      if (mask) params.if_object()->insert_or_assign("target", json::Value("mask"));
      const auto before = edit_checks::snapshot(s);
      const double start = brevanto::testing::process_cpu_seconds();
      auto r = edit_checks::run(s, command, std::move(params));
      const double seconds = brevanto::testing::process_cpu_seconds() - start;
      EXPECT_LT(seconds, 20.0) << command << " " << text;
      if (!r) {
        EXPECT_FALSE(r.error().empty()) << text;
        edit_checks::expect_unchanged(s, before);
        continue;
      }
      EXPECT_TRUE(finite_canvas(s)) << text;
      const json::Value* damage = r->find("damage");
      ASSERT_NE(damage, nullptr) << text;
    }
  }
  EXPECT_LT(peak_rss() - peak_before, std::int64_t{1} << 30) << "the process grew past 1 GiB";
}

// The far-off giant crossing the canvas paints the canvas as a smaller stroke over the
// same pixels would, and its answer still holds every dab's rectangle.
TEST(PaintStrokeHostile, TheGiantStrokePaintsTheCanvasAndAnswersItsWholeRectangle) {
  Session s;
  with_layer(s, false);
  s.tool.foreground = {1, 0, 0, 1};
  auto r = edit_checks::run(
      s, "paint.stroke", parsed(R"({"points":[[-1000000,40],[1000000,40]],"size":5000,"spacing":0.01,"hardness":1})"));
  ASSERT_TRUE(r) << r.error();
  const json::Array* damage = r->find("damage")->if_array();
  ASSERT_NE(damage, nullptr);
  ASSERT_EQ(damage->size(), 4u);
  EXPECT_LE((*damage)[0].if_number()->as_f64(), -1000000.0 - 2500.0);
  EXPECT_GE((*damage)[2].if_number()->as_f64(), 2000000.0 + 5000.0 - 50.0);
  const Surface& px = s.active_state()->doc->layers.back().content.get<LayerContent::Raster>();
  for (const auto& [x, y] : {std::pair{0, 0}, {79, 0}, {40, 40}, {0, 79}, {79, 79}})
    EXPECT_EQ(px.rgba(x, y), (std::array<float, 4>{1, 0, 0, 1})) << x << "," << y;
}

}  // namespace paint_stroke_hostile_test
}  // namespace brevanto
