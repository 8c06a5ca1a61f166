// The magnetic lasso command through dispatch: its row, its parameter refusals as a table
// (each leaving the session as it was), "trace": false building exactly the given polygon,
// a traced ring clinging to a sharp object, the two ways of closing, and when the edge
// source stays current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/magnetic_lasso/magnetic_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace magnetic_cmds_test {

using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;

// The object is 40 x 40 px. Right and bottom ends are exclusive, so it covers x 40 to 79 and y 30
// to 69, or 1600 pixels.
constexpr Rect kObject{40, 30, 80, 70};

// A w x h document: a white background layer and, on a layer of its own (active), a black
// rectangle `object`.
Document object_doc(std::uint32_t w, std::uint32_t h, const Rect& object = kObject) {
  // The object is not fitted to the document: in the 100000 x 10 one it lies wholly below the
  // canvas, and in the 50 x 50 one it runs past two edges. The tests that index layers rely on the
  // order here, background at 0 and object at 1.
  Document d = Document::create("m", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, std::int32_t(w), std::int32_t(h)}, {1, 1, 1, 1}));
  d.layers.push_back(layer_builders::pixels("Object", object, {0, 0, 0, 1}));
  return d;
}

// Gives one byte per canvas pixel, row by row, so pixel (x, y) is at y * width + x. A missing
// selection yields zeros of the same length, which lets callers compare or index the result
// without a special case.
std::vector<std::uint8_t> sel_bytes(const Session& s) {
  const Document& d = *s.active_state()->doc;
  const Rect canvas{0, 0, std::int32_t(d.width), std::int32_t(d.height)};
  if (!d.selection) return std::vector<std::uint8_t>(std::size_t(d.width) * d.height, 0);
  return d.selection->to_interleaved(canvas);
}

// Parameter errors reach the caller with this prefix naming the command. The table below therefore
// writes just the part that differs from row to row.
std::string err(std::string_view message) {
  return "invalid parameters for `select.magneticLasso`: " + std::string(message);
}

// Looks the command up by id and checks its row, including its place directly after
// `select.lasso`: a command inserted between the two fails this test. The points sent to the empty
// session are valid, so the refusal can come from nothing but the missing document.
TEST(MagneticLassoCmd, TheRow) {
  const std::optional<std::size_t> at = registry().position("select.magneticLasso");
  ASSERT_TRUE(at);
  const CommandSpec& e = registry().specs[*at];
  EXPECT_EQ(e.label, "Magnetic Lasso");
  EXPECT_TRUE(e.menu.empty());
  EXPECT_EQ(e.shortcut, std::nullopt);
  EXPECT_TRUE(e.recordable);
  EXPECT_EQ(registry().specs[*at - 1].id, "select.lasso");
  Session none;
  EXPECT_EQ(refused(none, "select.magneticLasso", parsed("{\"points\":[[0,0],[5,0],[5,5]]}")),
            "command `select.magneticLasso` is not available right now: no document open");
}

TEST(MagneticLassoCmd, BadParametersAreRefusedWithTheirTextsAndChangeNothing) {
  Session s;
  s.add_document(object_doc(120, 100));
  // 100001 entries, one over the limit, and none of them a valid point. The expected text is the
  // one about the count, which shows that the count is checked before any entry is looked at.
  std::string many = "[";
  for (int i = 0; i <= 100000; ++i) many += i == 0 ? "\"x\"" : ",\"x\"";
  many += "]";
  // A valid triangle for the rows about the other parameters, so that the refusal there is due to
  // the option and not to the points.
  const std::string tri = R"("points":[[0,0],[50,0],[50,50]])";
  struct Case {
    std::string params, message;
  };
  // Some rows also fix the order of the checks. `[[0,0],[5]]` is both too short and malformed and
  // must report the bad point, so the shape of the points is checked before the minimum of three.
  // Numbers given as strings are not converted, and 100.5 is refused rather than rounded down to
  // 100. The last row shows that feather is still checked when tracing is off.
  const Case cases[] = {
      {"null", err("`points` must be [[x, y], \u2026]")},
      {R"({"points":"x"})", err("`points` must be [[x, y], \u2026]")},
      {R"({"points":{}})", err("`points` must be [[x, y], \u2026]")},
      {"{\"points\":" + many + "}", err("at most 100000 points")},
      {R"({"points":[[0,0],[1,2,3],[5,5]]})", err("bad point [1,2,3] (want [x, y])")},
      {R"({"points":[[0,0],["1",2],[5,5]]})", err(R"(bad point ["1",2] (want [x, y]))")},
      {R"({"points":[[0,0],[5]]})", err("bad point [5] (want [x, y])")},
      {R"({"points":[[0,0],[5,5]]})", err("needs at least 3 points")},
      {"{" + tri + R"(,"trace":"yes"})", err("`trace` must be true or false")},
      {"{" + tri + R"(,"trace":null})", err("`trace` must be true or false")},
      {"{" + tri + R"(,"width":0.5})", err("`width` must be a number in 1..256 (got 0.5)")},
      {"{" + tri + R"(,"width":300})", err("`width` must be a number in 1..256 (got 300)")},
      {"{" + tri + R"(,"width":"10"})", err(R"(`width` must be a number in 1..256 (got "10"))")},
      {"{" + tri + R"(,"contrast":0})", err("`contrast` must be a number in 1..100 (got 0)")},
      {"{" + tri + R"(,"contrast":100.5})", err("`contrast` must be a number in 1..100 (got 100.5)")},
      {"{" + tri + R"(,"close":"round"})", err(R"(`close` must be "magnetic" or "straight")")},
      {"{" + tri + R"(,"close":1})", err(R"(`close` must be "magnetic" or "straight")")},
      {"{" + tri + R"(,"feather":2000})", err("feather must be a number in 0..1000")},
      {"{" + tri + R"(,"trace":false,"feather":-1})", err("feather must be a number in 0..1000")},
  };
  for (const Case& c : cases) {
    // The text is cut to 80 characters because one row carries 100001 points, which would flood
    // the output of a failure.
    SCOPED_TRACE(c.params.substr(0, 80));
    EXPECT_EQ(refused(s, "select.magneticLasso", parsed(c.params)), c.message);
  }
  // With "trace": false the width, contrast and close are never read.
  EXPECT_TRUE(edit_checks::run(s, "select.magneticLasso", parsed("{" + tri + R"(,"trace":false,"width":0,"close":7})")));
  // A closed ring longer than 200000 px (after clamping to the canvas) is refused.
  Session wide;
  wide.add_document(object_doc(100000, 10));
  // The sides measure about 100000, 100000 and 10 px, together some 200010. The short closing side
  // takes the ring over the limit, so a length that left it out would come close to 200000 and
  // could miss the refusal.
  EXPECT_EQ(refused(wide, "select.magneticLasso", parsed(R"({"points":[[0,0],[100000,10],[0,10]]})")),
            err("the border is longer than 200000 px"));
}

// The counterpart of the refusals: 1 and 256 for width, 1 and 100 for contrast and exactly 100000
// points must all pass, so the ranges include their ends. The empty string in the loop runs the
// trace with each option left at its default.
TEST(MagneticLassoCmd, TheLimitsThemselvesAreAccepted) {
  Session s;
  s.add_document(object_doc(120, 100));
  const std::string tri = R"("points":[[10,10],[60,12],[30,50]])";
  for (const char* extra : {R"(,"width":1)", R"(,"width":256)", R"(,"contrast":1)", R"(,"contrast":100)",
                            R"(,"close":"straight")", ""}) {
    SCOPED_TRACE(extra);
    const auto r = edit_checks::run(s, "select.magneticLasso", parsed("{" + tri + extra + "}"));
    EXPECT_TRUE(r) << (r ? "" : r.error());
  }
  // The points run round a circle of radius 30 about (60, 50). Its border is only about 188 px
  // long, far from the 200000 px limit, so this exercises the number of points alone. Neighbours
  // lie about 0.0019 px apart, which the six decimals of `std::to_string` still keep distinct.
  std::string many = "[";
  for (int i = 0; i < 100000; ++i) {
    const double a = 6.283185307179586 * i / 100000;
    many += (i == 0 ? "[" : ",[") + std::to_string(60 + 30 * std::cos(a)) + "," + std::to_string(50 + 30 * std::sin(a)) + "]";
  }
  many += "]";
  const auto r = edit_checks::run(s, "select.magneticLasso", parsed("{\"points\":" + many + ",\"trace\":false}"));
  ASSERT_TRUE(r) << r.error();
  // The reported count equals the number given, so points much closer together than a pixel are
  // neither merged nor dropped.
  EXPECT_EQ(json::write_compact(*r->find("points")), "100000");
}

TEST(MagneticLassoCmd, UntracedSelectsExactlyThePolygonAsOneStep) {
  // One vertex lies left of the canvas and several coordinates are fractional, so the comparison
  // with `select.lasso` covers clipping and partly covered edge pixels too.
  const char* pts = "[[-5.5,3.25],[70.75,12],[20,95.5]]";
  Session lasso, magnetic;
  lasso.add_document(object_doc(120, 100));
  magnetic.add_document(object_doc(120, 100));
  ASSERT_TRUE(edit_checks::run(lasso, "select.lasso", obj({{"points", parsed(pts)}})));
  const json::Value r =
      edit_checks::edited(magnetic, "select.magneticLasso", obj({{"points", parsed(pts)}, {"trace", false}}), "Magnetic Lasso");
  // Without a trace no points are added between the vertices, so three go in and three are
  // reported.
  EXPECT_EQ(json::write_compact(r), R"({"points":3,"selected":true})");
  EXPECT_EQ(sel_bytes(magnetic), sel_bytes(lasso));
  // The mode reaches the polygon selection: intersecting with a disjoint triangle leaves
  // nothing selected.
  const json::Value sub = edit_checks::edited(
      magnetic, "select.magneticLasso",
      obj({{"points", parsed("[[100,90],[119,90],[119,99]]")}, {"trace", false}, {"mode", "intersect"}}), "Magnetic Lasso");
  // The first polygon ends at x = 70.75 and the second starts at x = 100, so they share no pixel.
  // `points` still says 3: it counts the vertices of the polygon, not what remains selected.
  EXPECT_EQ(json::write_compact(sub), R"({"points":3,"selected":false})");
}

// The clicks form a square 10 px outside the object on each side. Each click is about 14.1 px from
// the nearest corner of the object, just under the width of 15. Anti-aliasing is off to keep the
// edge hard for the comparison below.
TEST(MagneticLassoCmd, ATracedSquareClingsToTheObject) {
  Session s;
  s.add_document(object_doc(120, 100));
  const json::Value r = edit_checks::edited(
      s, "select.magneticLasso", parsed(R"({"points":[[30,20],[90,20],[90,80],[30,80]],"width":15,"antiAlias":false})"),
      "Magnetic Lasso");
  // How many points the traced ring has depends on the path found, so the test asks for a number
  // without fixing its value.
  ASSERT_TRUE(r.find("points") != nullptr && r.find("points")->is_number()) << json::write_compact(r);
  const std::vector<std::uint8_t> got = sel_bytes(s);
  std::size_t both = 0, either = 0;
  for (std::int32_t y = 0; y < 100; ++y)
    for (std::int32_t x = 0; x < 120; ++x) {
      const bool in = kObject.contains(x, y), sel = got[std::size_t(y) * 120 + x] >= 128;
      both += in && sel;
      either += in || sel;
    }
  // The measure is shared pixels over pixels in either shape. The clicked 60 x 60 square would
  // score 1600 / 3600, or 0.44. A selection one pixel too large on every side would score 1600 /
  // 1764, or 0.91, and fail as well, so the bound leaves room for small slips but not for a
  // shifted border.
  EXPECT_GE(double(both) / double(either), 0.95) << both << " / " << either;
}

TEST(MagneticLassoCmd, ClosingStraightEndsAtTheLastAnchorAndMagneticDoesNotRepeatTheFirst) {
  Session s;
  s.add_document(object_doc(120, 100));
  // One source serves both traces and the separate snaps below. With the same width and contrast
  // the anchors must come out identical, which is why they are compared exactly and not within a
  // tolerance.
  auto source = magnetic_cmds::EdgeSource::create(s);
  ASSERT_TRUE(source);
  const std::vector<Point> points{{35, 25}, {85, 25}, {85, 75}, {35, 75}};
  const auto straight = magnetic_cmds::trace_border(*source, points, true, 10.0, 0.1f);
  const auto magnetic = magnetic_cmds::trace_border(*source, points, false, 10.0, 0.1f);
  ASSERT_TRUE(straight && magnetic);
  const auto last_anchor = source->snap(points.back(), 10.0, 0.1f);
  const auto first_anchor = source->snap(points.front(), 10.0, 0.1f);
  // A snap result has to be unwrapped twice, so both levels are tested before the `**` below
  // relies on them.
  ASSERT_TRUE(last_anchor && *last_anchor && first_anchor && *first_anchor);
  EXPECT_EQ(straight->back(), **last_anchor);
  EXPECT_EQ(straight->front(), **first_anchor);
  EXPECT_EQ(magnetic->front(), **first_anchor);
  // A magnetic close traces the side back to the start but leaves out the starting anchor itself,
  // as a polygon joins its last point to its first anyway. With the straight close that whole side
  // is left to the polygon, so its ring cannot be the longer one.
  EXPECT_NE(magnetic->back(), **first_anchor);
  EXPECT_GE(magnetic->size(), straight->size());
  // Every point of the traced ring lies on the object's border (within a pixel).
  for (const Point& p : *magnetic) {
    // Distance to the rectangle's outline. Outside it is the straight distance to the rectangle,
    // inside the distance to the nearest side. The point (38, 50) gives dx = 2 and dy = 0, so 2,
    // and fails. The point (41, 50) gives 0 outside and min(1, 39, 20, 20) = 1 inside, and passes.
    const double dx = std::max({kObject.x0 - p.x, 0.0, p.x - kObject.x1});
    const double dy = std::max({kObject.y0 - p.y, 0.0, p.y - kObject.y1});
    const double outside = std::hypot(dx, dy);
    const double inside = std::min({p.x - kObject.x0, kObject.x1 - p.x, p.y - kObject.y0, kObject.y1 - p.y});
    EXPECT_LE(outside > 0 ? outside : inside, 1.0) << p.x << ", " << p.y;
  }
  // A document without area has nothing to snap to.
  Session empty;
  empty.add_document(Document::create("e", 0, 0, ColorMode::Rgb, SampleType::U8));
  // Either outcome is accepted here: the source may refuse to be created, or it is created and the
  // trace must then fail with this text.
  if (auto none = magnetic_cmds::EdgeSource::create(empty)) {
    const auto failed = magnetic_cmds::trace_border(*none, points, false, 10.0, 0.1f);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "the document has no pixels");
  }
}

TEST(MagneticLassoCmd, TheSourceIsCurrentUntilTheRevisionOrTheSampledLayerChanges) {
  Session s;
  EXPECT_FALSE(magnetic_cmds::EdgeSource::create(s));
  s.add_document(object_doc(120, 100));
  const LayerId object = s.active_state()->doc->layers[1].id;
  const LayerId background = s.active_state()->doc->layers[0].id;
  ASSERT_TRUE(s.select_layer(object));
  auto source = magnetic_cmds::EdgeSource::create(s);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->layer, object);
  EXPECT_TRUE(source->is_current(s));
  // A selection change bumps the revision.
  ASSERT_TRUE(edit_checks::run(s, "select.lasso", parsed(R"({"points":[[0,0],[9,0],[9,9]]})")));
  // The lasso changed no pixel, yet the source counts as stale: currency follows the revision, not
  // a comparison of pixels. A holder has to create a new source after any such edit.
  EXPECT_FALSE(source->is_current(s));
  source = magnetic_cmds::EdgeSource::create(s);
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->is_current(s));
  // Another sampled layer at the same revision, and back.
  s.active_state()->active_layer = background;
  EXPECT_FALSE(source->is_current(s));
  s.active_state()->active_layer = object;
  // The same source is current again once its layer is, so the answer is worked out at each call
  // and going stale is not remembered.
  EXPECT_TRUE(source->is_current(s));
  // The layer's pixels are what it reads: the object's own layer is transparent outside.
  const auto px = source->read(Rect{38, 50, 42, 51});
  ASSERT_TRUE(px);
  // Four pixels of row 50, x 38 to 41: two left of the object and two inside it. Alpha sits in the
  // top byte, so opaque black is 0xFF000000. White from the background does not show through, as
  // the source reads its one layer and not the composite.
  EXPECT_EQ(*px, (std::vector<std::uint32_t>{0, 0, 0xFF000000u, 0xFF000000u}));
  // Another document.
  s.add_document(object_doc(50, 50));
  EXPECT_FALSE(source->is_current(s));
  // The session keeps one cached source for the tool.
  EXPECT_FALSE(magnetic_cmds::cached_source(s));
  // The slot is a reference the caller assigns to. It was still empty above although several
  // sources had been created for this session, so `create` does not fill it.
  magnetic_cmds::cached_source(s) = magnetic_cmds::EdgeSource::create(s);
  EXPECT_TRUE(magnetic_cmds::cached_source(s) && magnetic_cmds::cached_source(s)->is_current(s));
}

}  // namespace magnetic_cmds_test
}  // namespace brevanto
