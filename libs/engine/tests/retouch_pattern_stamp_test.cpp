// The Pattern Stamp: its scale and phase parameters, the stroke-size bound, the derived
// seed, aligned strokes that join seamlessly and the impressionist stroke that repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fnv1a.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/pattern_stamp/pattern_stamp.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_pattern_stamp_test {

using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;
namespace ps = retouch_cmds::pattern_stamp;

// Small enough for canvas() to read back whole; the strokes that are meant to paint keep their
// points inside these bounds.
constexpr std::int32_t W = 80, H = 60;

// Fills the layer with opaque white, so a stroke shows up as a departure from 1.0. The check on
// select_layer is an EXPECT because GoogleTest's ASSERT macros need a function returning void, and
// this one hands the session back.
Session& blank(Session& s) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("L", Rect{0, 0, W, H}, {1, 1, 1, 1}));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// Returns the last layer's pixels row by row with four floats each, so pixel (x, y) starts at (y *
// W + x) * 4.
std::vector<float> canvas(const Session& s) {
  return s.active_state()->doc->layers.back().surface()->read_region(Rect{0, 0, W, H});
}

// A fragment of a JSON object without braces: callers put the points and a comma before it and the
// closing brace after it.
const char* const kPattern = R"("pattern":"Bricks","size":30,"hardness":100)";

// Each extra starts with a comma because it is appended after kPattern. An empty error means the
// stroke must be accepted. The row naming an unknown pattern repeats a key kPattern already holds,
// so it depends on the later duplicate winning in the parser.
TEST(PatternStamp, ScaleAngleAndPhaseParameters) {
  struct Case {
    const char* extra;
    const char* error;
  };
  const Case cases[] = {
      {R"(,"scale":1000)", ""},
      {R"(,"scale":1)", ""},
      {R"(,"scale":1000.5)", "scale must be 1..1000 %"},
      {R"(,"scale":0.5)", "scale must be 1..1000 %"},
      {R"(,"scale":"50")", "`scale` must be a number (1..1000 %)"},
      {R"(,"angle":"30")", "`angle` must be a number (degrees)"},
      {R"(,"angle":30)", ""},
      {R"(,"phase":[10])", "`phase` must be [px, py]"},
      {R"(,"phase":"10,20")", "`phase` must be [px, py]"},
      {R"(,"phase":[3,4])", ""},
      {R"(,"pattern":"nothing like it")", "no pattern \"nothing like it\" (see pattern.list)"},
      {R"(,"mode":"loud")", "unknown blend mode `loud`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // A new session for each row keeps an accepted stroke from altering what the next row starts
    // with.
    Session s;
    blank(s);
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, "paint.patternStamp", parsed(std::string(R"({"points":[[20,20],[50,30]],)") + kPattern + c.extra + "}"));
    if (*c.error == '\0') {
      ASSERT_TRUE(r) << r.error();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("invalid parameters for `paint.patternStamp`: ") + c.error);
    edit_checks::expect_unchanged(s, before);
  }
}

TEST(PatternStamp, HugeStrokesAreRefusedBeforeAnythingIsAllocated) {
  paint::Stroke stroke;
  stroke.brush.size = 1;
  // The limit applies to the area of the stroke's bounding box, not to the pixels the thin
  // diagonal would touch. The points span 9000 each way and the box adds 9 at size 1: 9009 × 9009
  // = 81162081, above 67108864 (8192 × 8192).
  stroke.points = {paint::StrokePoint{.x = 0, .y = 0}, paint::StrokePoint{.x = 9000, .y = 9000}};
  auto far = ps::reject_huge_stroke(stroke);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message(),
            "invalid parameters for `paint.patternStamp`: stroke too large (9009×9009 px, at most 67108864)");
  stroke.brush.size = 10;
  // At size 10 the box is 18 wider than the span of the points, and 8018 × 8018 = 64288324 stays
  // under the limit.
  stroke.points = {paint::StrokePoint{.x = 0, .y = 0}, paint::StrokePoint{.x = 8000, .y = 8000}};
  EXPECT_TRUE(ps::reject_huge_stroke(stroke));  // 8018 x 8018
  // A low box can still be too large: 30 + 18 = 48 rows, but 2000018 × 48 = 96000864 pixels.
  stroke.points = {paint::StrokePoint{.x = -1e6, .y = 0}, paint::StrokePoint{.x = 1e6, .y = 30}};
  auto wide = ps::reject_huge_stroke(stroke);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(),
            "invalid parameters for `paint.patternStamp`: stroke too large (2000018×48 px, at most 67108864)");
  // A span of 2e300 fits no integer type, so the expected message gives the limit without the
  // dimensions.
  stroke.points = {paint::StrokePoint{.x = 1e300, .y = 0}, paint::StrokePoint{.x = -1e300, .y = 0}};
  auto endless = ps::reject_huge_stroke(stroke);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "invalid parameters for `paint.patternStamp`: stroke too large (at most 67108864 px)");
  // Through the command, on a document.
  Session s;
  blank(s);
  auto r = run(s, "paint.patternStamp", parsed(R"({"points":[[0,0],[9000,9000]],"size":1})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `paint.patternStamp`: stroke too large (9009×9009 px, at most 67108864)");
}

// SplitMix64's output function written out from its definition.
std::uint64_t splitmix_out(std::uint64_t x) {
  // The increment comes first because the mixing steps below map 0 to 0. Sums and products wrap
  // modulo 2^64, as unsigned arithmetic defines.
  std::uint64_t z = x + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

TEST(PatternStamp, TheDerivedSeed) {
  EXPECT_EQ(fnv1a::hash64(""), 0xcbf29ce484222325ULL);
  // A null pointer stands for absent points and is accepted: the seed is then mixed from the
  // FNV-1a offset basis.
  EXPECT_EQ(ps::derived_seed(nullptr), splitmix_out(0xcbf29ce484222325ULL));
  // FNV-1a of "a" is 0xaf63dc4c8601ec8c (the published test vector).
  EXPECT_EQ(fnv1a::hash64("a"), 0xaf63dc4c8601ec8cULL);
  const json::Value points = parsed("[[1,2],[3,4]]");
  // The seed comes from the points' compact JSON text, so a change in how numbers are written
  // would change the seed and with it the unseeded impressionist strokes.
  EXPECT_EQ(ps::derived_seed(&points), splitmix_out(fnv1a::hash64("[[1,2],[3,4]]")));
}

TEST(PatternStamp, AlignedStrokesJoinSeamlessly) {
  // Two aligned strokes over halves of a band paint what one stroke over the band paints.
  Session two, one;
  blank(two);
  blank(one);
  // Neither call passes "aligned", so this also relies on alignment being the default. The two
  // strokes share the point (40, 30), where their round ends overlap and the pattern is laid down
  // twice.
  ASSERT_TRUE(run(two, "paint.patternStamp", parsed(std::string(R"({"points":[[5,30],[40,30]],)") + kPattern + "}")));
  ASSERT_TRUE(run(two, "paint.patternStamp", parsed(std::string(R"({"points":[[40,30],[75,30]],)") + kPattern + "}")));
  ASSERT_TRUE(run(one, "paint.patternStamp", parsed(std::string(R"({"points":[[5,30],[75,30]],)") + kPattern + "}")));
  const std::vector<float> a = canvas(two), b = canvas(one);
  // The compared block lies within 10 pixels of the centre line, inside the brush radius of 15,
  // and clear of the outer ends of the band. The soft or partly covered rim therefore plays no
  // part, and the samples can be compared exactly.
  for (std::int32_t y = 20; y < 40; ++y)
    for (std::int32_t x = 10; x < 70; ++x)
      for (int k = 0; k < 4; ++k) {
        const std::size_t i = static_cast<std::size_t>(y * W + x) * 4 + k;
        ASSERT_EQ(a[i], b[i]) << x << "," << y;
      }
  // Not aligned: the phase is the first point.
  Session loose;
  blank(loose);
  auto r = run(loose, "paint.patternStamp",
               parsed(std::string(R"({"points":[[12.5,30],[40,30]],"aligned":false,)") + kPattern + "}"));
  ASSERT_TRUE(r);
  // The answer writes the phase as floating-point numbers, so the integer 30 comes back as 30.0.
  EXPECT_EQ(json::write_compact(*r->find("phase")), "[12.5,30.0]");
  EXPECT_EQ(*r->find("aligned"), json::Value(false));
}

TEST(PatternStamp, TheImpressionistStrokeRepeatsIdentically) {
  // Left without its closing brace so that a seed can be appended.
  const std::string params = std::string(R"({"points":[[10,10],[60,40],[20,50]],"impressionist":true,)") + kPattern;
  Session a, b, c, d;
  blank(a);
  blank(b);
  blank(c);
  blank(d);
  ASSERT_TRUE(run(a, "paint.patternStamp", parsed(params + "}")));
  ASSERT_TRUE(run(b, "paint.patternStamp", parsed(params + "}")));
  ASSERT_TRUE(run(c, "paint.patternStamp", parsed(params + R"(,"seed":7})")));
  ASSERT_TRUE(run(d, "paint.patternStamp", parsed(params + R"(,"seed":-1})")));
  EXPECT_EQ(canvas(a), canvas(b));
  // Shows that the seed really steers the stroke; without this, the equalities around it would
  // also hold if the seed were ignored.
  EXPECT_NE(canvas(a), canvas(c));
  EXPECT_EQ(canvas(a), canvas(d));  // a seed that is no unsigned integer falls back
}

TEST(PatternStamp, TheLibraryPatternJoinsTheDocumentOnce) {
  Session s;
  blank(s);
  // A single point is a valid stroke. The first use copies the named pattern into the document's
  // list, and the second stroke must find it there rather than add another.
  ASSERT_TRUE(run(s, "paint.patternStamp", parsed(std::string(R"({"points":[[20,20]],)") + kPattern + "}")));
  ASSERT_EQ(s.active_state()->doc->patterns.size(), 1u);
  ASSERT_TRUE(run(s, "paint.patternStamp", parsed(std::string(R"({"points":[[30,20]],)") + kPattern + "}")));
  EXPECT_EQ(s.active_state()->doc->patterns.size(), 1u);
  EXPECT_EQ(s.active_state()->history.entries().back(), "Pattern Stamp");
}

}  // namespace retouch_pattern_stamp_test
}  // namespace brevanto
