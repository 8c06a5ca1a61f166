// The Warp commands through dispatch and the warp of command parameters: the reader's
// defaults and messages, the JSON form, split, unsplit and regrid keeping the surface
// (checked against the mesh's own evaluation at random parameters), the split and grid
// tables, type layers' Warp Text, pixel layers losing what the warp does not cover inside
// the box and keeping everything outside it, the selection following as the one-channel
// warp of it, one undo step per edit, and paths mapped within tolerance of the warp of
// their densely sampled segments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "algo/warp/mesh_warp.hpp"
#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "engine/editing/path_warp.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "geom/bezier_mesh_records.hpp"
#include "geom/warp_records.hpp"

namespace brevanto {
namespace warp_cmds_test {

// The sides differ, so a mix-up of width and height would show in the pixel comparisons.
constexpr int kW = 64, kH = 48;

using edit_checks::arr;
using edit_checks::edited;
using edit_checks::obj;
using edit_checks::refused;
using edit_checks::run;
using layer_builders::kRgba8;
using layer_builders::pixels_of;

constexpr std::string_view kWarp = "edit.transform.warp";

json::Value num(double v) { return json::Value(v); }
json::Value str(std::string_view v) { return json::Value(std::string(v)); }
json::Value nums(std::initializer_list<double> v) {
  json::Array a;
  for (double d : v) a.push_back(json::Value(d));
  return json::Value(std::move(a));
}

// Left, top, right and bottom of the frame handed to warp_from_params. It becomes the warp's
// bounds unless the parameters carry their own.
std::array<double, 4> kBox{0, 0, 100, 50};

// A refusal is recorded as a non-fatal failure with its message, and a default Warp is returned so
// that the calling test can go on.
Warp read(const json::Value& params) {
  auto w = warp_cmds::warp_from_params("t.id", params, kBox);
  EXPECT_TRUE(w) << (w ? "" : w.error().message());
  return w ? *w : Warp{};
}

// Gives "ok" for accepted parameters, so a case that wrongly passes shows up as a text mismatch
// instead of reading an error that is not there.
std::string refusal(const json::Value& params) {
  auto w = warp_cmds::warp_from_params("t.id", params, kBox);
  return w ? std::string("ok") : w.error().message();
}

TEST(WarpParams, DefaultsAndMessages) {
  const std::string pre = "invalid parameters for `t.id`: ";
  // Style names are matched without regard to case, spaces or a leading "warp", so both spellings
  // name the same style.
  EXPECT_EQ(read(obj({{"style", str("Arc Lower")}})).style, WarpStyle::ArcLower);
  EXPECT_EQ(read(obj({{"style", str("WARPARCLOWER")}})).style, WarpStyle::ArcLower);
  const Warp arc = read(obj({{"style", str("arc")}}));
  // A bare style gets a bend of 50 when none is given. The nested `warp` form below is read as a
  // complete record instead: its missing bend is 0, and its own bounds replace kBox.
  EXPECT_EQ(arc.bend, 50.0);
  EXPECT_EQ(arc.bounds, kBox);
  EXPECT_FALSE(arc.mesh);
  const Warp inside = read(obj({{"warp", obj({{"style", str("arc")}, {"bounds", nums({1, 2, 3, 4})}})}}));
  EXPECT_EQ(inside.bend, 0.0);
  EXPECT_EQ(inside.bounds, (std::array<double, 4>{1, 2, 3, 4}));
  // The grid is columns, then rows. Each direction has one knot more than it has cells, so [2, 3]
  // gives 3 u knots and 4 v knots.
  const Warp gridded = read(obj({{"grid", nums({2, 3})}}));
  EXPECT_EQ(gridded.style, WarpStyle::Custom);
  EXPECT_EQ(gridded.mesh->us.size(), 3u);
  EXPECT_EQ(gridded.mesh->vs.size(), 4u);
  EXPECT_TRUE(gridded.is_identity());
  // A grid that is not a pair of numbers is not refused; it falls back to a single column, which
  // has two knots.
  EXPECT_EQ(read(obj({{"grid", str("x")}})).mesh->us.size(), 2u);
  // One cell needs (3·1+1)×(3·1+1) = 16 points, so dropping one leaves a count that fits no such
  // mesh.
  BezierMesh fifteen = BezierMesh::identity(0, 0, 1, 1, 1, 1);
  fifteen.points.pop_back();
  // Here the counts are right, four u knots for three columns, and only the repeated 0.5 is at
  // fault: it would make a column of zero width.
  BezierMesh doubled = BezierMesh::identity(0, 0, 1, 1, 3, 1);
  doubled.us = {0, 0.5, 0.5, 1};
  struct Case {
    json::Value params;
    std::string error;
  };
  // A style that is not a string counts as no style at all, while an unknown name gets its own
  // message. The same short mesh is reported differently on its own and inside `warp`.
  const std::vector<Case> cases{
      {json::Value(7), "pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
      {obj({}), "pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
      {obj({{"style", json::Value(7)}}), "pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
      {obj({{"style", str("zigzag")}}), "unknown warp style \"zigzag\""},
      {obj({{"mesh", record::to_value(fifteen)}}), "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {obj({{"mesh", record::to_value(doubled)}}), "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {obj({{"warp", obj({{"style", str("custom")}, {"bounds", nums({0, 0, 1, 1})}, {"mesh", record::to_value(fifteen)}})}}),
       "malformed warp mesh"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.params), pre + c.error) << json::write_compact(c.params);
  // Only the start is compared, because the rest of the message comes from the record reader.
  EXPECT_TRUE(refusal(obj({{"warp", obj({{"bounds", nums({0, 0, 1, 1})}})}})).starts_with(pre + "bad `warp`: "));
  EXPECT_TRUE(refusal(obj({{"mesh", json::Value(3)}})).starts_with(pre + "bad `mesh`: "));
}

TEST(WarpParams, TheJsonFormRoundTrips) {
  Warp w = read(obj({{"style", str("flag")}, {"bend", num(-30.5)}, {"hDistort", num(12)}, {"vertical", json::Value(true)}}));
  auto back = Warp::deserialize(record::to_value(w));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, w);
  Warp c = read(obj({{"grid", nums({3, 2})}}));
  // Moving one point makes the mesh differ from the identity. Both coordinates are exact in
  // binary, so the comparison can be exact too.
  c.mesh->points[5] = Point{7.25, -3.5};
  // This warp also passes through JSON text, so the number writer and parser take part; the one
  // above went only through the value tree.
  back = Warp::deserialize(json::parse(json::write_compact(record::to_value(c))).value());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
}

// The largest distance between two meshes' surfaces at random parameters.
double surface_gap(const BezierMesh& a, const BezierMesh& b, unsigned seed) {
  // A fixed seed per call draws the same parameters on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The sample count follows the test scale but stays at one or more, since zero samples would
  // report a gap of 0 and pass unchecked.
  const int n = std::max(1, static_cast<int>(10000 * testing::test_scale()));
  double gap = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    // Both meshes are evaluated at the same parameters, so a surface of the same shape but with
    // shifted parameters would also count as a gap.
    const Point p = a.eval(x, y), q = b.eval(x, y);
    gap = std::max(gap, std::hypot(p.x - q.x, p.y - q.y));
  }
  return gap;
}

TEST(WarpParams, SplitUnsplitAndRegridKeepTheSurface) {
  using warp_cmds::SplitMode;
  for (WarpStyle style : {WarpStyle::Arc, WarpStyle::Flag, WarpStyle::Twist}) {
    Warp w;
    w.style = style;
    w.bend = 60;
    w.h_distort = 20;
    w.bounds = kBox;
    // The reference is the one-cell mesh of the style, not the style's own formula, so the gap
    // measures only what splitting or regridding adds.
    const BezierMesh base = w.to_mesh(1, 1);
    for (SplitMode mode : {SplitMode::Crosswise, SplitMode::Horizontally, SplitMode::Vertically}) {
      const auto split = warp_cmds::split_warp(w, Point{31, 17}, mode);
      ASSERT_TRUE(split);
      EXPECT_LE(surface_gap(*split->mesh, base, 1), 1e-9);
      // Removing at the same point takes away a line the split has just made. The surface can
      // survive this because nothing was moved in between; cells edited apart could not in general
      // be merged into one without loss.
      const auto unsplit = warp_cmds::split_warp(*split, Point{31, 17}, SplitMode::Remove);
      ASSERT_TRUE(unsplit);
      EXPECT_LE(surface_gap(*unsplit->mesh, base, 2), 1e-9);
    }
    // n counts cells per side, so 1 keeps a single cell with 2 knots and 5 gives 6 knots.
    for (std::uint32_t n : {1u, 3u, 5u}) {
      const Warp g = warp_cmds::resize_warp(w, n);
      EXPECT_EQ(g.mesh->us.size(), n + 1);
      EXPECT_LE(surface_gap(*g.mesh, base, 3), 1e-9);
    }
  }
}

// Reads one knot list from a reply's warp.mesh. Each lookup is dereferenced unchecked, so callers
// first assert that the command succeeded and use it only on replies that carry a mesh.
std::vector<double> knots(const json::Value& reply, std::string_view key) {
  std::vector<double> out;
  for (const json::Value& k : *reply.find("warp")->find("mesh")->find(key)->if_array()) out.push_back(k.if_number()->as_f64());
  return out;
}

// Declared ahead because the next test uses it before its definition further down.
void open_with(Session& s, LayerList layers);

TEST(WarpCommands, SplitAndGridTables) {
  Session s;
  open_with(s, {Layer::raster("P", kRgba8)});
  // The active layer is a plain raster layer, so the commands cannot take a warp from it and
  // depend on the `warp` parameter.
  s.active_state()->active_layer = s.active_state()->doc->layers[0].id;
  const json::Value identity =
      record::to_value(read(obj({{"grid", nums({1, 1})}})));
  const json::Value arc = record::to_value(read(obj({{"style", str("arc")}})));
  auto r = run(s, "edit.transform.splitWarpCrosswise", obj({{"warp", identity}}));
  ASSERT_TRUE(r) << r.error();
  // For a flat one-cell custom warp, the split without a point gives the lines of a three-cell
  // grid plus a new one at the half, in both directions.
  const std::vector<double> fifths{0, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1};
  EXPECT_EQ(knots(*r, "us"), fifths);
  EXPECT_EQ(knots(*r, "vs"), fifths);
  // A preset style is cut at the half only, without the thirds that the flat custom warp received.
  r = run(s, "edit.transform.splitWarpCrosswise", obj({{"warp", arc}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(knots(*r, "us"), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(knots(*r, "vs"), (std::vector<double>{0, 0.5, 1}));
  const std::string pre = "invalid parameters for `edit.transform.removeWarpSplit`: ";
  // A single cell has only its outer knots 0 and 1, and those cannot be removed.
  EXPECT_EQ(refused(s, "edit.transform.removeWarpSplit", obj({{"warp", identity}})),
            pre + "nothing to split or remove there");
  // Knots u 0, 1/3, 2/3, 1 and v 0, 1/2, 1 over the unit box: points are parameters.
  Warp unit;
  unit.style = WarpStyle::Custom;
  unit.bounds = {0, 0, 1, 1};
  unit.mesh = BezierMesh::fit([](double u, double v) { return Point{u, v}; }, {0, 1.0 / 3.0, 2.0 / 3.0, 1}, {0, 0.5, 1});
  // The nearest inner line goes, whichever direction it runs in. From (0.4, 0.45) the v line at
  // 0.5 is 0.05 away and the u line at 1/3 about 0.067, so v loses its knot and u keeps all four.
  r = run(s, "edit.transform.removeWarpSplit", obj({{"warp", record::to_value(unit)}, {"at", nums({0.4, 0.45})}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(knots(*r, "us").size(), 4u);
  EXPECT_EQ(knots(*r, "vs"), (std::vector<double>{0, 1}));
  r = run(s, "edit.transform.removeWarpSplit", obj({{"warp", record::to_value(unit)}, {"at", nums({0.35, 0.3})}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(knots(*r, "us"), (std::vector<double>{0, 2.0 / 3.0, 1}));
  EXPECT_EQ(knots(*r, "vs").size(), 3u);
  // Without a warp and without a smart object.
  EXPECT_EQ(refused(s, "edit.transform.splitWarpVertically", obj({})),
            "invalid parameters for `edit.transform.splitWarpVertically`: pass the warp being edited (`warp`), or "
            "select a warped smart object");
  // The grid message asks just for a smart object, whereas the split message above asks for a
  // warped one.
  EXPECT_EQ(refused(s, "edit.transform.warpGrid", obj({{"size", num(3)}})),
            "invalid parameters for `edit.transform.warpGrid`: pass the warp being edited (`warp`), or select a smart "
            "object");

  const std::string grid = "invalid parameters for `edit.transform.warpGrid`: ";
  // "default" and the number 1 are two ways to ask for one cell, so the whole replies must be
  // equal, not only their knots.
  const auto one = run(s, "edit.transform.warpGrid", obj({{"warp", arc}, {"size", str("default")}}));
  const auto also = run(s, "edit.transform.warpGrid", obj({{"warp", arc}, {"size", num(1)}}));
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(also) << also.error();
  EXPECT_EQ(*one, *also);
  EXPECT_EQ(knots(*one, "us").size(), 2u);
  // The size is accepted under the key `grid` as well; 4 cells give 5 knots.
  const auto four = run(s, "edit.transform.warpGrid", obj({{"warp", arc}, {"grid", num(4)}}));
  ASSERT_TRUE(four) << four.error();
  EXPECT_EQ(knots(*four, "us").size(), 5u);
  struct Case {
    json::Value size;
    std::string error;
  };
  // Strings are limited to the listed names, so "2" is refused although the number 2 lies within 1
  // to 64. 0 is a whole number out of range, while -3 and 2.5 already fail as whole numbers. An
  // explicit null gets a message of its own, different from a missing size.
  for (const Case& c : std::vector<Case>{
           {str("2"), "grid size must be default, 3, 4 or 5"},
           {num(65), "grid size must be from 1 to 64"},
           {num(0), "grid size must be from 1 to 64"},
           {num(2.5), "grid size must be a whole number from 1 to 64"},
           {num(-3), "grid size must be a whole number from 1 to 64"},
           {nums({3}), "pass `size` as a number or \"default\", \"3\", \"4\" or \"5\""},
           {json::Value(), "grid size must be a number or default, 3, 4 or 5"},
       }) {
    const auto got = warp_cmds_test::run(s, "edit.transform.warpGrid", obj({{"warp", arc}, {"size", c.size}}));
    ASSERT_FALSE(got) << json::write_compact(c.size);
    EXPECT_EQ(got.error(), grid + c.error);
  }
  const auto none = run(s, "edit.transform.warpGrid", obj({{"warp", arc}}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), grid + "pass `size` (1, 3, 4, 5 or \"default\")");
}


// Builds an opaque layer whose colours depend only on position and channel, each an exact 8-bit
// level that U8 storage can hold. At (40, 40) the red level is (280 + 120 + 0) % 256 = 144, with
// 194 for green and 244 for blue.
Layer noisy(std::string_view name, const Rect& r) {
  Layer l = Layer::raster(name, kRgba8);
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (int c = 0; c < 4; ++c) v.push_back(c == 3 ? 1.0f : static_cast<float>((x * 7 + y * 3 + c * 50) % 256) / 255.0f);
  pixels_of(l).write_region(r, v);
  return l;
}

// Takes over the layers but does not itself choose an active one; tests whose commands name no
// layer set it afterwards.
void open_with(Session& s, LayerList layers) {
  Document d = Document::create("t", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers = std::move(layers);
  s.add_document(std::move(d));
}

// The reference points into the current document, so a test that needs the pixels from before an
// edit has to copy the surface first.
const Surface& surface_of(const Session& s, std::size_t i = 0) { return *s.active_state()->doc->layers[i].surface(); }

TEST(WarpCommands, RefusalsLeaveTheSessionAlone) {
  Session s;
  TextLayer text;
  open_with(s, {noisy("P", Rect{0, 0, 40, 40}), Layer::create("T", text)});
  const auto& L = s.active_state()->doc->layers;
  const json::Value p = json::Value(L[0].id.value), t = json::Value(L[1].id.value);
  const std::string pre = "invalid parameters for `edit.transform.warp`: ";
  struct Case {
    json::Value params;
    std::string error;
  };
  // The rows reach different checks: a side over 100000, a box of zero width (5 to 5), no warp
  // given, a custom mesh on type, and an unknown layer.
  for (const Case& c : std::vector<Case>{
           {obj({{"layer", p}, {"rect", nums({0, 0, 200000, 10})}, {"style", str("arc")}}),
            pre + "rect too large for warp: 200000 x 10 (max 100000 per side)"},
           {obj({{"layer", p}, {"rect", nums({5, 5, 5, 9})}, {"style", str("arc")}}), pre + "nothing to warp"},
           {obj({{"layer", p}}), pre + "pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
           {obj({{"layer", t}, {"rect", nums({0, 0, 10, 10})}, {"mesh", record::to_value([] {
                                                                    BezierMesh m = BezierMesh::identity(0, 0, 10, 10, 1, 1);
                                                                    // One point moved by 3 makes this a real distortion
                                                                    // rather than an identity mesh.
                                                                    m.points[5].x += 3;
                                                                    return m;
                                                                  }())}}),
            pre + "type can only take a warp style (arc, flag, …); a custom mesh needs rasterized type"},
           {obj({{"layer", json::Value(999999)}, {"style", str("arc")}}), "no such layer 999999"},
       }) {
    const std::string got = refused(s, kWarp, c.params);
    // A match at the end is enough, because the unknown-layer row lists its message without
    // whatever text precedes it.
    EXPECT_TRUE(got == c.error || got.ends_with(c.error)) << json::write_compact(c.params) << " -> " << got;
  }
  // A mesh whose destination the warp cannot hold is refused as a memory failure.
  BezierMesh huge = BezierMesh::identity(0, 0, 40, 40, 1, 1);
  // The box stays 40 x 40 and so passes the size check, but its far corner lands at (2000000,
  // 2000000). The refusal therefore comes from allocating the destination.
  for (Point& q : huge.points) q = Point{q.x * 50000.0, q.y * 50000.0};
  EXPECT_EQ(refused(s, kWarp, obj({{"layer", p}, {"rect", nums({0, 0, 40, 40})}, {"mesh", record::to_value(huge)}})),
            "not enough memory for this operation (requested surface allocation is too large); the document was not "
            "changed");
  // This refusal concerns the active layer, not the parameters, so it reads as a command that is
  // unavailable.
  EXPECT_EQ(refused(s, "layer.smartObjects.warp", obj({{"style", str("arc")}})),
            "command `layer.smartObjects.warp` is not available right now: the active layer is not a smart object");
}

TEST(WarpCommands, TypeLayersTakeAWarpText) {
  Session s;
  TextLayer text;
  // The layer starts with another style and the opposite last flag, so the check below shows that
  // the old warp is replaced as a whole.
  text.warp = text::TextWarp{"warpFlag", 10, 0, 0, true};
  open_with(s, {Layer::create("T", text)});
  const json::Value t = json::Value(s.active_state()->doc->layers[0].id.value);
  const json::Value r = edited(s, kWarp, obj({{"layer", t}, {"rect", nums({0, 0, 10, 10})}, {"style", str("arc")}, {"bend", num(250)}, {"vertical", json::Value(true)}}), "Warp");
  EXPECT_EQ(*r.find("changed"), json::Value(true));
  // Refers into the current document, so it is read here and not used again after the next edit.
  const auto& stored = s.active_state()->doc->layers[0].content.get<TextLayer>().warp;
  ASSERT_TRUE(stored);
  // A bend of 250 is limited to 100, and `vertical` true is stored as false in the last field.
  EXPECT_EQ(*stored, (text::TextWarp{"warpArc", 100, 0, 0, false}));
  const json::Value none = edited(s, kWarp, obj({{"layer", t}, {"rect", nums({0, 0, 10, 10})}, {"style", str("none")}}), "Warp");
  EXPECT_TRUE(none.find("warp")->is_null());
  // With the warp already gone, a second "none" still succeeds but reports no change.
  const auto again = run(s, kWarp, obj({{"layer", t}, {"rect", nums({0, 0, 10, 10})}, {"style", str("none")}}));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->find("changed"), json::Value(false));
}

TEST(WarpCommands, PixelLayersWarpInsideTheBoxOnly) {
  Session s;
  open_with(s, {noisy("P", Rect{0, 0, kW, kH})});
  const LayerId id = s.active_state()->doc->layers[0].id;
  // The commands below name no layer and so act on the active one.
  s.active_state()->active_layer = id;
  // An identity custom warp records nothing.
  const std::vector<std::string> entries = s.active_state()->history.entries();
  const auto same = run(s, kWarp, obj({{"rect", nums({0, 0, 20, 20})}, {"grid", nums({2, 2})}}));
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same->find("changed"), json::Value(false));
  EXPECT_EQ(s.active_state()->history.entries(), entries);
  // A rounded box; a warp that pulls the box's content towards its middle.
  const Surface before = surface_of(s);
  BezierMesh m = BezierMesh::identity(1, 0, 31, 30, 1, 1);
  // Halves each point's distance from (16, 15), the middle of the box. The corner (1, 0) goes to
  // (8.5, 7.5) and (31, 30) to (23.5, 22.5), which leaves a rim inside the box that the content no
  // longer covers.
  for (Point& q : m.points) q = Point{16 + (q.x - 16) * 0.5, 15 + (q.y - 15) * 0.5};
  const json::Value r = edited(s, kWarp, obj({{"rect", nums({0.5, 0, 30.6, 30})}, {"mesh", record::to_value(m)},
                                              {"interpolation", str("nearest")}}),
                               "Warp");
  // The edges 0.5 and 30.6 round to 1 and 31. The mesh above is already laid out over this rounded
  // box.
  EXPECT_EQ(*r.find("rect"), (arr({json::Value(1), json::Value(0), json::Value(31), json::Value(30)})));
  const Surface& after = surface_of(s);
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = {1, 0, 31, 30};
  w.mesh = m;
  // The expected content comes straight from the warp algorithm with the same map, so the
  // comparison tests how the command limits and places it, not the resampling itself.
  const Surface want = *warp::warp_mesh_surface(before, Rect{1, 0, 31, 30}, [&](double x, double y) { return w.map(x, y); },
                                                transform::Interp::Nearest);
  std::array<float, 4> a{}, b{};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      after.read_pixel(x, y, a);
      // The right and bottom edges are exclusive, so x = 31 and y = 30 are outside. No test for
      // the top is needed because the box starts at y = 0.
      if (x < 1 || x >= 31 || y >= 30) {
        before.read_pixel(x, y, b);  // outside the box: kept
      } else {
        want.read_pixel(x, y, b);  // inside: the warped content, transparent where it does not reach
      }
      ASSERT_EQ(a, b) << x << "," << y;
    }
}

TEST(WarpCommands, TheSelectionFollowsAsTheOneChannelWarpOfIt) {
  Session s;
  open_with(s, {noisy("P", Rect{0, 0, kW, kH})});
  s.active_state()->active_layer = s.active_state()->doc->layers[0].id;
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{4, 4, 28, 20}, std::vector<float>{1.0f});
  // The session holds its document as a shared pointer to const, so the selection is set on a copy
  // that then takes its place. This goes around the history, and the edit below starts from it.
  s.active_state()->doc = [&] {
    Document d = *s.active_state()->doc;
    d.selection = sel;
    return std::make_shared<const Document>(std::move(d));
  }();
  edited(s, kWarp, obj({{"rect", nums({0, 0, 32, 24})}, {"style", str("arc")}, {"bend", num(40)}}), "Warp");
  Warp w;
  w.style = WarpStyle::Arc;
  w.bend = 40;
  w.bounds = {0, 0, 32, 24};
  // The command was given no interpolation; the selection is expected to match a bilinear warp.
  const Surface want = *warp::warp_mesh_gray(sel, [&](double x, double y) { return w.map(x, y); }, transform::Interp::Bilinear);
  ASSERT_TRUE(s.active_state()->doc->selection);
  EXPECT_EQ(*s.active_state()->doc->selection, want);
  // Pixels outside the selection stay.
  std::array<float, 4> a{}, b{};
  // noisy depends only on coordinates, so a fresh layer supplies the original pixel. (40, 40) lies
  // outside both the selection and the warp box.
  noisy("Q", Rect{0, 0, kW, kH}).surface()->read_pixel(40, 40, b);
  surface_of(s).read_pixel(40, 40, a);
  EXPECT_EQ(a, b);
}

// The largest distance from the path's warped segments, sampled 200 times each, to the
// mapped path's own curve, sampled finely.
double path_gap(const vector::Path& in, const vector::Path& out, const Warp& w) {
  // Collects points of the mapped path at 401 parameters per cubic segment, both ends included;
  // the distance to the curve is then taken as the distance to the nearest of them.
  std::vector<Point> curve;
  for (const vector::Subpath& sp : out.subpaths)
    for (const vector::Segment& s : sp.segments())
      for (int i = 0; i <= 400; ++i) {
        const double t = i / 400.0, u = 1 - t;
        curve.push_back(Point{u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x,
                              u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y + t * t * t * s[3].y});
      }
  double gap = 0.0;
  for (const vector::Subpath& sp : in.subpaths)
    for (const vector::Segment& s : sp.segments())
      for (int i = 0; i < 200; ++i) {
        // Samples sit at the middle of each step, from 0.0025 to 0.9975, so they avoid the segment
        // ends, where mapped knots would match most easily.
        const double t = (i + 0.5) / 200.0, u = 1 - t;
        const Point p = w.map(u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x,
                              u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y + t * t * t * s[3].y);
        // Starts at infinity, so an empty mapped path gives an infinite gap and fails the
        // tolerance check instead of passing it.
        double best = INFINITY;
        for (const Point& q : curve) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
        gap = std::max(gap, best);
      }
  return gap;
}

// A closed 80 x 30 rectangle. Handles lying on their anchors make a side straight, so only the
// side between the last two knots is curved.
vector::Path square_path() {
  vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{10, 10}, {90, 10}, {90, 40}, {10, 40}})
    sp.knots.push_back(vector::Knot{{x, y}, {x, y}, {x, y}, false});
  // One curved side.
  sp.knots[2].out_ctrl = {70, 55};
  sp.knots[3].in_ctrl = {30, 55};
  vector::Path p;
  p.subpaths.push_back(sp);
  return p;
}

TEST(PathWarp, MappedPathsFollowTheWarpWithinTolerance) {
  const vector::Path in = square_path();
  for (WarpStyle style : {WarpStyle::Arc, WarpStyle::Wave, WarpStyle::Fisheye}) {
    Warp w;
    w.style = style;
    w.bend = 70;
    w.bounds = kBox;
    auto out = path_warp::map_path(in, w);
    ASSERT_TRUE(out);
    // 0.1 px of the splitting tolerance and the sampling of the mapped curve.
    EXPECT_LE(path_gap(in, *out, w), 0.1 + 0.05) << to_string(style);
    // The styles bend the sides, so single cubics cannot follow them within tolerance and the
    // mapping has to add knots to the original four.
    EXPECT_GT(out->subpaths[0].knots.size(), in.subpaths[0].knots.size());
    EXPECT_TRUE(out->subpaths[0].closed);
  }
  // A straight segment the warp keeps straight stays one straight segment.
  Warp shift;
  shift.style = WarpStyle::Custom;
  shift.bounds = kBox;
  // The same shift on each control point moves the whole surface by 5 in x, so a straight segment
  // needs no splitting.
  shift.mesh = BezierMesh::identity(0, 0, 100, 50, 1, 1).map_points([](const Point& p) { return Point{p.x + 5, p.y}; });
  vector::Subpath line;
  line.knots = {vector::Knot{{10, 10}, {10, 10}, {10, 10}, false}, vector::Knot{{60, 30}, {60, 30}, {60, 30}, false}};
  vector::Path lp;
  lp.subpaths.push_back(line);
  auto moved = path_warp::map_path(lp, shift);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->subpaths[0].knots.size(), 2u);
  EXPECT_NEAR(moved->subpaths[0].knots[1].anchor.x, 65.0, 1e-9);
  // A warp sending a point out of the finite range refuses.
  Warp wave;
  wave.style = WarpStyle::Wave;
  wave.bend = 50;
  // Measured in widths of this tiny box, x = 1e300 is 1e310, beyond the largest double of about
  // 1.8e308, so the mapped point cannot stay finite.
  wave.bounds = {0, 0, 1e-10, 1e-10};
  vector::Path far = lp;
  // Only the second knot is far away; one bad point is enough to refuse the whole path.
  far.subpaths[0].knots[1] = vector::Knot{{1e300, 1}, {1e300, 1}, {1e300, 1}, false};
  const auto failed = path_warp::map_path(far, wave);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "the distortion sends part of the path out of bounds");
}

TEST(PathWarp, SplitDepthTable) {
  struct Case {
    std::size_t knots;
    int depth;
  };
  // The entries fit the largest depth up to 6 for which knots times 2^depth stays within 1048576:
  // 16384·64 just fits, 16385·64 does not and drops to 5. From 524289 knots on, not even one
  // halving fits, and the depth stays at 0.
  for (const Case& c : std::vector<Case>{{0, 6}, {16384, 6}, {16385, 5}, {32768, 5}, {65536, 4}, {131072, 3},
                                         {262144, 2}, {524288, 1}, {524289, 0}, {1048577, 0}})
    EXPECT_EQ(path_warp::split_depth(c.knots), c.depth) << c.knots;
}

}  // namespace warp_cmds_test
}  // namespace brevanto

namespace brevanto::warp_cmds_test {

TEST(PathWarp, FreeTransformPathWarpsTheWorkPath) {
  Session s;
  Document d = Document::create("t", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.work_path = square_path();
  s.add_document(std::move(d));
  // No box is passed, so the command has to take its frame from the path itself.
  const json::Value r = edited(s, "path.transform", obj({{"style", str("arc")}, {"bend", num(40)}}), "Transform Path");
  EXPECT_EQ(r, obj({{"name", str("work")}, {"warp", json::Value(true)}}));
  // The frame is the path's control bounds.
  Warp w;
  w.style = WarpStyle::Arc;
  w.bend = 40;
  // The bottom is 55, where the handles lie, and not the 51.25 that the curve reaches. A frame
  // around the outline alone would bend the path differently.
  w.bounds = {10, 10, 90, 55};
  const auto want = path_warp::map_path(square_path(), w);
  ASSERT_TRUE(want);
  EXPECT_EQ(*s.active_state()->doc->work_path, *want);
  // 2e6 is finite but above the allowed magnitude, so it is refused and not cut back, unlike the
  // bend of a type layer's warp.
  EXPECT_EQ(refused(s, "path.transform", obj({{"style", str("arc")}, {"bend", num(2e6)}})),
            "invalid parameters for `path.transform`: warp values must be finite numbers with magnitude at most "
            "1000000");
}

TEST(WarpCommands, TransformSelectionWithAWarpIsTheOneChannelWarpOfIt) {
  Session s;
  open_with(s, {noisy("P", Rect{0, 0, kW, kH})});
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{6, 5, 30, 21}, std::vector<float>{1.0f});
  // Puts the selection into a copy of the document, since the shared one is const.
  s.active_state()->doc = [&] {
    Document d = *s.active_state()->doc;
    d.selection = sel;
    return std::make_shared<const Document>(std::move(d));
  }();
  const json::Value r =
      edited(s, "select.transformSelection", obj({{"style", str("bulge")}, {"bend", num(60)}}), "Transform Selection");
  EXPECT_EQ(*r.find("changed"), json::Value(true));
  Warp w;
  w.style = WarpStyle::Bulge;
  w.bend = 60;
  // No box was passed, so the warp's frame is the filled area of the selection.
  w.bounds = {6, 5, 30, 21};
  const Surface want = *warp::warp_mesh_gray(sel, [&](double x, double y) { return w.map(x, y); }, transform::Interp::Bilinear);
  EXPECT_EQ(*s.active_state()->doc->selection, want);
  // An identity warp changes nothing.
  const auto same = run(s, "select.transformSelection", obj({{"grid", nums({2, 2})}}));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, obj({{"changed", json::Value(false)}}));
}

}  // namespace brevanto::warp_cmds_test

namespace brevanto::warp_cmds_test {

// A smart object keeps its warp in its content space: placed at scale 2, a warp over the
// document box [0, 0, 200, 200] is stored over [0, 0, 100, 100], and the warp box the layer
// reports is the document box again; an identity warp then removes the stored warp.
TEST(WarpCommands, ASmartObjectStoresItsWarpInContentSpace) {
  Session s;
  SmartObject smart;
  // A pure scale by 2 without a shift, so document coordinates are halved in content space and 200
  // becomes 100.
  smart.transform = Affine{{2, 0, 0, 2, 0, 0}};
  open_with(s, {Layer::create("O", smart)});
  const LayerId id = s.active_state()->doc->layers[0].id;
  s.active_state()->active_layer = id;
  edited(s, "layer.smartObjects.warp", obj({{"rect", nums({0, 0, 200, 200})}, {"style", str("arc")}}), "Warp");
  // Valid for the current document only; after the second edit the layer is looked up afresh.
  const Layer& l = s.active_state()->doc->layers[0];
  const auto& stored = l.content.get<SmartObject>().warp;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->style, WarpStyle::Arc);
  EXPECT_EQ(stored->bounds, (std::array<double, 4>{0, 0, 100, 100}));
  // Goes the other way through the placement, from the stored 100 x 100 box back to document
  // coordinates.
  EXPECT_EQ(warp_cmds::warp_bounds(*s.active_state()->doc, l), (Rect{0, 0, 200, 200}));
  edited(s, "layer.smartObjects.warp", obj({{"rect", nums({0, 0, 200, 200})}, {"style", str("none")}}), "Warp");
  // The stored warp must be empty, not an identity warp kept in place.
  EXPECT_FALSE(s.active_state()->doc->layers[0].content.get<SmartObject>().warp);
}

}  // namespace brevanto::warp_cmds_test
