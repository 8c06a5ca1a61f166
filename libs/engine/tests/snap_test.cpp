// Snapping targets and the layer bounds they are measured with: the targets a document
// gives, the winner rule (nearest, guides win ties, the grid only when strictly nearer),
// point and rectangle snaps with their lines, and transform_bounds by layer kind; beside
// them the selection's own moves (Transform Selection) and layer isolation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/select/select_extra.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/commands/vector/snap.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace {

using namespace layer_builders;
using layer_builders::pixels;  // not the namespace brevanto::pixels
using snap::Kind;
using snap::SnapLine;
using snap::SnapTargets;
using snap::Target;

// Builds a one-channel 8-bit surface whose only content is r at full strength, so its content
// bounds are r. The tests use it both as a layer's mask and as the document's selection; the
// callers here leave alpha off.
Surface snap_test_mask(const Rect& r, bool alpha = false) {
  Surface s{PixelFormat{ColorMode::Grayscale, SampleType::U8, alpha}};
  s.fill_rect(r, std::vector<float>{1.0f});
  return s;
}

// Drops the spans and kinds but keeps the order and any duplicates, so a comparison also checks
// the order in which the targets were added.
std::vector<double> snap_test_positions(const std::vector<Target>& ts) {
  std::vector<double> out;
  for (const Target& t : ts) out.push_back(t.pos);
  return out;
}

TEST(SnapTargets, TheCanvasGuidesLayersAndSelectionInTheirOrder) {
  Document d = Document::create("s", 1000, 600, ColorMode::Rgb, SampleType::U8);
  d.guides.vertical = {250.5};
  d.guides.horizontal = {40.0};
  // Hiding the group does not take its child out: the child's own visible flag is still set, so
  // 10, 30 and 20 are expected on x. The layer hidden by its own flag gives nothing.
  Layer hidden_group = group("G", {pixels("InHidden", Rect{10, 20, 30, 40})});
  hidden_group.visible = false;
  Layer hidden = pixels("Hidden", Rect{1, 1, 2, 2});
  hidden.visible = false;
  Layer masked_invert = invert_layer();
  masked_invert.mask = LayerMask{};
  masked_invert.mask->surface = snap_test_mask(Rect{600, 100, 700, 200});
  // The plain adjustment layer has no mask and so no bounds to measure, while the masked one gives
  // its mask's rectangle. The last layer is left out only because its id is passed in as excluded.
  d.layers = {pixels("A", Rect{100, 50, 200, 150}), hidden_group, hidden, invert_layer(), masked_invert,
              pixels("Dragged", Rect{5, 5, 9, 9})};
  // Read from the layer inside the document, because that is the one the exclusion list is
  // compared with.
  const LayerId dragged = d.layers.back().id;
  d.selection = snap_test_mask(Rect{0, 0, 800, 590});  // holds every layer, so none is clipped
  snap::SnapOptions all{.sx = 10, .sy = 10, .guides = true, .grid = true, .layers = true, .document_bounds = true,
                        .selection = true};
  // Each rectangle gives its low edge, high edge and then centre on an axis, as 100, 200, 150 for
  // A. The selection gives its two edges and no centre. Equal positions are not merged: on y, 40
  // comes once from the guide and once from the layer in the hidden group.
  const SnapTargets t = SnapTargets::from_document(d, all, {dragged});
  // Canvas, guide, A, the layer in the hidden group, the masked adjustment, the selection.
  EXPECT_EQ(snap_test_positions(t.x),
            (std::vector<double>{0, 1000, 500, 250.5, 100, 200, 150, 10, 30, 20, 600, 700, 650, 0, 800}));
  EXPECT_EQ(snap_test_positions(t.y),
            (std::vector<double>{0, 600, 300, 40, 50, 150, 100, 20, 40, 30, 100, 200, 150, 0, 590}));
  // After the position come the start and end of the target along the other axis. A guide runs the
  // whole canvas, 0 to 600 here, but a layer edge only the layer's own height, 50 to 150. Indexes
  // 0 to 2 are the canvas, 3 the guide and 4 to 6 layer A.
  EXPECT_EQ(t.x[3], (Target{250.5, 0, 600, Kind::Guide}));
  EXPECT_EQ(t.y[3], (Target{40, 0, 1000, Kind::Guide}));
  EXPECT_EQ(t.x[4], (Target{100, 50, 150, Kind::LayerEdge}));
  EXPECT_EQ(t.x[6], (Target{150, 50, 150, Kind::LayerCentre}));
  EXPECT_EQ(t.x.back(), (Target{800, 0, 590, Kind::SelectionEdge}));
  EXPECT_TRUE(t.grid);
  // Each switch alone, and a grid whose spacing is not usable.
  snap::SnapOptions none{.sx = 10, .sy = 10};
  // A usable spacing does not turn the grid on by itself; with each switch off there is nothing to
  // snap to.
  EXPECT_TRUE(SnapTargets::from_document(d, none, {}).empty());
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    // Only sx is bad here. One flag serves both axes, so a single unusable spacing turns the grid
    // off for y as well, though sy is 10.
    snap::SnapOptions g{.sx = bad, .sy = 10, .grid = true};
    EXPECT_FALSE(SnapTargets::from_document(d, g, {}).grid) << bad;
  }
  snap::SnapOptions bounds_only{.document_bounds = true};
  const SnapTargets b = SnapTargets::from_document(d, bounds_only, {});
  EXPECT_EQ(snap_test_positions(b.x), (std::vector<double>{0, 1000, 500}));
  EXPECT_EQ(snap_test_positions(b.y), (std::vector<double>{0, 600, 300}));
}

TEST(SnapTargets, TheWinnerRule) {
  SnapTargets t;
  t.canvas = {0, 0, 1000, 600};
  // Adds 0, 1000 and 500 on x and 0, 600 and 300 on y, the edges with the first kind and the
  // centres with the second.
  t.add_rect(0, 0, 1000, 600, Kind::CanvasEdge, Kind::CanvasCentre);
  // Point snaps on that canvas: x to the centre, y alone.
  const snap::PointSnap p = t.snap_point(497, 10, 5);
  EXPECT_EQ(p.point, (std::array<double, 2>{500, 10}));
  EXPECT_EQ(p.lines, (std::vector<SnapLine>{{500, 0, 600, Kind::CanvasCentre, true}}));
  // The same point with a reach of 2: the centre, 3 away, is now too far, so the point comes back
  // as given.
  const snap::PointSnap far = t.snap_point(497, 10, 2);
  EXPECT_EQ(far.point, (std::array<double, 2>{497, 10}));
  EXPECT_TRUE(far.lines.empty());
  // A y snap draws its line from the snapped x.
  const snap::PointSnap both = t.snap_point(1003, 598, 5);
  EXPECT_EQ(both.lines, (std::vector<SnapLine>{{1000, 0, 600, Kind::CanvasEdge, true},
                                               {600, 0, 1000, Kind::CanvasEdge, false}}));
  struct Row {
    const char* what;
    std::vector<Target> xs;
    double sx;  // grid spacing, 0 for none
    double v, d;
    std::optional<Target> want;
  };
  // The guide at 103 and the two others at 97 are all 3 away from 100, which makes the first three
  // rows exact ties. The differing kinds and spans show which target was returned.
  const Target guide{103, 0, 600, Kind::Guide}, layer{97, 1, 2, Kind::LayerEdge}, edge{97, 0, 600, Kind::CanvasEdge};
  // The distances behind the rows: 96.6 is 0.4 from 97 but 0.1 from 96.5; 105 is exactly 8 from 97
  // and 105.5 is 8.5. With a spacing of 10, 103 is 3 from both the guide and the grid line at 100,
  // whereas 101 is 1 from that grid line and 2 from the guide at 103. For -15 the grid lines -10
  // and -20 are equally near, and -20 lies outside the canvas yet still counts.
  const std::vector<Row> rows{
      {"a guide beats a layer edge as near, after it", {layer, guide}, 0, 100, 8, guide},
      {"and before it", {guide, layer}, 0, 100, 8, guide},
      {"the first of two non-guides keeps the tie", {edge, layer}, 0, 100, 8, edge},
      {"nearer by more than 1e-9 wins", {edge, {96.5, 0, 1, Kind::LayerEdge}}, 0, 96.6, 8,
       Target{96.5, 0, 1, Kind::LayerEdge}},
      {"a target at exactly the distance counts", {edge}, 0, 105, 8, edge},
      {"beyond it nothing", {edge}, 0, 105.5, 8, std::nullopt},
      {"not a number snaps to nothing", {edge}, 0, std::nan(""), 8, std::nullopt},
      {"a guide as near as the grid wins", {{100, 0, 600, Kind::Guide}}, 10, 103, 8, Target{100, 0, 600, Kind::Guide}},
      {"the grid one pixel nearer wins", {guide}, 10, 101, 8, Target{100, 0, 600, Kind::Grid}},
      {"the grid rounds halves away from zero", {}, 10, -15, 8, Target{-20, 0, 600, Kind::Grid}},
      {"the grid alone, out of reach", {}, 10, 105, 4, std::nullopt},
  };
  for (const Row& r : rows) {
    SnapTargets s;
    s.canvas = {0, 0, 1000, 600};
    s.x = r.xs;
    // A spacing of 0 in a row means no grid, so the flag stays off and the zero spacing set next
    // is not used. Only the x axis is asked, so sy has no effect on the result.
    s.grid = r.sx > 0;
    s.sx = s.sy = r.sx;
    EXPECT_EQ(s.nearest(snap::Axis::X, r.v, r.d), r.want) << r.what;
  }
}

TEST(SnapTargets, RectanglesShiftByTheSmallestCorrectionAndDrawEveryMetTarget) {
  SnapTargets t;
  t.canvas = {0, 0, 1000, 600};
  t.x = {{100, 10, 20, Kind::LayerEdge}};
  // The low edge at 95 moves 5 to 100. With no y targets and no grid, dy stays 0. The line covers
  // both the target's span, 10 to 20, and the rectangle's, 0 to 50, which gives 0 to 50.
  const snap::RectSnap one = t.snap_rect({95, 0, 195, 50}, 8);
  EXPECT_EQ(one.dx, 5);
  EXPECT_EQ(one.dy, 0);
  EXPECT_EQ(one.lines, (std::vector<SnapLine>{{100, 0, 50, Kind::LayerEdge, true}}));
  // Edges 2 pixels from targets on opposite sides: the low edge's shift is used, and the
  // high edge gets a line only when it then lies on a target.
  t.x = {{98, 0, 600, Kind::CanvasEdge}, {202, 0, 600, Kind::LayerEdge}};
  // The low edge wants -2 and the high edge +2, an equal distance, and the low edge's shift is
  // kept. The high edge then lies at 198, not on 202, so it has no line.
  const snap::RectSnap lowwins = t.snap_rect({100, 0, 200, 50}, 8);
  EXPECT_EQ(lowwins.dx, -2);
  EXPECT_EQ(lowwins.lines, (std::vector<SnapLine>{{98, 0, 600, Kind::CanvasEdge, true}}));
  t.x = {{98, 0, 600, Kind::CanvasEdge}, {198, 0, 600, Kind::LayerEdge}, {198, 5, 6, Kind::Guide},
         {148, 0, 600, Kind::LayerCentre}};
  // A shift of -2 puts the edges on 98 and 198 and the centre on 148, so all three are met. Lines
  // come in the order low edge, centre, high edge, whatever the order of the targets. The guide's
  // line runs 0 to 50, its own 5 to 6 widened by the rectangle.
  const snap::RectSnap three = t.snap_rect({100, 0, 200, 50}, 8);
  EXPECT_EQ(three.dx, -2);
  EXPECT_EQ(three.lines, (std::vector<SnapLine>{{98, 0, 600, Kind::CanvasEdge, true},
                                                {148, 0, 600, Kind::LayerCentre, true},
                                                {198, 0, 50, Kind::Guide, true}}))
      << "a later guide is drawn instead of the edge on the same line";
  // The grid on the y axis: the nearest edge snaps, every reference on a grid line gets
  // a line across the rectangle.
  SnapTargets g;
  g.canvas = {0, 0, 1000, 600};
  g.grid = true;
  g.sx = g.sy = 20;
  // On x, 3, 23 and 43 all sit 3 above a grid line, so dx is -3; on y, 19, 39 and 59 all sit 1
  // below one, so dy is 1. The lines span the rectangle as passed in, 19 to 59 and 3 to 43, not as
  // shifted.
  const snap::RectSnap grid = g.snap_rect({3, 19, 43, 59}, 4);
  EXPECT_EQ(grid.dx, -3);
  EXPECT_EQ(grid.dy, 1);
  EXPECT_EQ(grid.lines, (std::vector<SnapLine>{{0, 19, 59, Kind::Grid, true},
                                               {20, 19, 59, Kind::Grid, true},
                                               {40, 19, 59, Kind::Grid, true},
                                               {20, 3, 43, Kind::Grid, false},
                                               {40, 3, 43, Kind::Grid, false},
                                               {60, 3, 43, Kind::Grid, false}}));
  // The smallest correction on either axis is 1, beyond a reach of 0.5, so no line is drawn.
  EXPECT_EQ(g.snap_rect({3, 19, 43, 59}, 0.5).lines, std::vector<SnapLine>{});
}

TEST(TransformBounds, ByLayerKindWithTheSelection) {
  Document d = Document::create("b", 200, 100, ColorMode::Rgb, SampleType::U8);
  // The only child has no pixels, so the union of the children is empty and the group's mask is
  // what remains to measure.
  Layer masked_group = group("Empty", {Layer::raster("Nothing", kRgba8)});
  masked_group.mask = LayerMask{};
  masked_group.mask->surface = snap_test_mask(Rect{5, 6, 7, 8});
  Layer masked_invert = invert_layer();
  masked_invert.mask = LayerMask{};
  masked_invert.mask->surface = snap_test_mask(Rect{0, 0, 50, 50});
  Layer deep = pixels("Deep", Rect{150, 60, 160, 70});
  // Each pass wraps the layer built so far in one more group, to check that the leaf's bounds come
  // through a very deep tree unchanged.
  for (int i = 0; i < 500; ++i) deep = group("G", {std::move(deep)});
  d.layers = {pixels("P", Rect{10, 10, 40, 30}),
              group("G", {pixels("A", Rect{0, 0, 5, 5}), Layer::raster("E", kRgba8), pixels("B", Rect{20, 50, 30, 60})}),
              masked_group, invert_layer(), masked_invert, std::move(deep)};
  // Reads the document at each call, so a selection set further down takes effect without
  // rebuilding anything.
  auto tb = [&](std::size_t i) { return transform_cmds::transform_bounds(d, d.layers[i]); };
  EXPECT_EQ(tb(0), (Rect{10, 10, 40, 30}));
  EXPECT_EQ(tb(1), (Rect{0, 0, 30, 60})) << "the union of the children, the empty one skipped";
  EXPECT_EQ(tb(2), (Rect{5, 6, 7, 8})) << "children all empty: the group's mask";
  EXPECT_TRUE(tb(3).is_empty()) << "an adjustment without a mask";
  EXPECT_EQ(tb(4), (Rect{0, 0, 50, 50}));
  EXPECT_EQ(tb(5), (Rect{150, 60, 160, 70})) << "500 nested groups";
  // The selection starts inside both P and the mask of the fifth layer, so clipping moves their
  // top-left corners to (20, 20). The group's bounds start at (0, 0) and would visibly change if
  // clipped.
  d.selection = snap_test_mask(Rect{20, 20, 100, 100});
  EXPECT_EQ(tb(0), (Rect{20, 20, 40, 30})) << "a pixel layer is clipped to the selection";
  EXPECT_EQ(tb(1), (Rect{0, 0, 30, 60})) << "a group is not, nor are its children";
  EXPECT_EQ(tb(4), (Rect{20, 20, 50, 50})) << "nor is an adjustment layer's mask spared";
  d.selection = snap_test_mask(Rect{190, 0, 200, 5});
  EXPECT_TRUE(tb(0).is_empty()) << "an empty intersection";
}

// Transform Selection through dispatch: whole-pixel moves by every form, a quarter turn,
// the identity, the refusals, and the warp this build does not do.
TEST(SelectExtra, TransformSelectionMovesTheSelectionByWholePixels) {
  // One call of the command and what must follow from it. A row without bounds expects the
  // selection untouched, and error tells a refusal from a successful call that changes nothing.
  struct Row {
    const char* what;
    const char* params;
    std::optional<Rect> bounds;  // the selection's bounds after; none: refused or unchanged
    const char* error;           // the refusal's message, empty when it succeeds
  };
  // Each row starts from a selection of x 20 to 40 and y 10 to 30. Here x acts as an offset: 5
  // gives 25, not 5. The last two matrix numbers are the move, and a quad lists its corners from
  // the top left clockwise. The quarter turn keeps (20, 10) fixed and takes (40, 10) to (20, 30)
  // and (20, 30) to (0, 10), hence x 0 to 20 and y 10 to 30.
  const std::vector<Row> rows{
      {"dx and dy", R"({"dx":10,"dy":-4})", Rect{30, 6, 50, 26}, ""},
      {"dx wins over x", R"({"x":5,"dx":7})", Rect{27, 10, 47, 30}, ""},
      {"x alone", R"({"x":5})", Rect{25, 10, 45, 30}, ""},
      {"a translating matrix", R"({"matrix":[1,0,0,1,10,5]})", Rect{30, 15, 50, 35}, ""},
      {"a malformed quad with a valid matrix", R"({"quad":[[0,0]],"matrix":[1,0,0,1,10,5]})", Rect{30, 15, 50, 35},
       ""},
      {"a quad that is the frame moved", R"({"quad":[[21,11],[41,11],[41,31],[21,31]]})", Rect{21, 11, 41, 31}, ""},
      {"moved off the canvas the selection stays (as the float's drop keeps it)", R"({"dx":-1000})",
       Rect{-980, 10, -960, 30}, ""},
      {"the identity records nothing", R"({})", std::nullopt, ""},
      {"five matrix numbers", R"({"matrix":[1,0,0,1,10]})", std::nullopt,
       "invalid parameters for `select.transformSelection`: matrix must be [a, b, c, d, e, f]"},
      {"a zero scale collapses", R"({"scaleX":0})", std::nullopt,
       "invalid parameters for `select.transformSelection`: the transform collapses the selection"},
      {"a degenerate quad", R"({"quad":[[0,0],[0,0],[0,0],[0,0]]})", std::nullopt,
       "invalid parameters for `select.transformSelection`: degenerate quad"},
      {"a quarter turn about the top-left corner", R"({"rotate":90,"reference":"topLeft"})", Rect{0, 10, 20, 30}, ""},
      {"a warp of an unknown style", R"({"style":"zigzag"})", std::nullopt,
       "invalid parameters for `select.transformSelection`: unknown warp style \"zigzag\""},
      {"a warp mesh moving the frame 5 px right", R"({"rect":[0,0,60,60],"mesh":{"us":[0,1],"vs":[0,1],"points":[[5,0],[25,0],[45,0],[65,0],[5,20],[25,20],[45,20],[65,20],[5,40],[25,40],[45,40],[65,40],[5,60],[25,60],[45,60],[65,60]]}})", Rect{25, 10, 45, 30}, ""},
  };
  for (const Row& r : rows) {
    // A fresh session for each row keeps one row's selection and history from reaching the next.
    Session s;
    s.add_document(Document::create("t", 100, 60, ColorMode::Rgb, SampleType::U8));
    ASSERT_TRUE(s.execute("select.rect", json::Object{{"x", 20}, {"y", 10}, {"width", 20}, {"height", 20}}));
    // Counted after the selection is made, so that only what the transform itself adds is compared
    // below.
    const std::size_t steps = s.active_state()->history.entries().size();
    const CommandResult got = s.execute("select.transformSelection", *json::parse(r.params));
    const DocState& st = *s.active_state();
    // The outcome is asserted before it is used, because the error may be read only from a failed
    // result and the values only from a successful one.
    if (*r.error != '\0') {
      ASSERT_FALSE(got) << r.what;
      EXPECT_EQ(got.error().message(), r.error) << r.what;
    } else {
      ASSERT_TRUE(got) << r.what << ": " << got.error().message();
    }
    if (r.bounds) {
      ASSERT_TRUE(st.doc->selection) << r.what;
      EXPECT_EQ(st.doc->selection->content_bounds(), *r.bounds) << r.what;
      EXPECT_EQ(st.history.entries().size(), steps + 1) << r.what;
      EXPECT_EQ(st.history.entries().back(), "Transform Selection") << r.what;
      EXPECT_EQ(*got->find("changed"), json::Value(true)) << r.what;
      // The reply gives bounds as x, y, width, height, unlike Rect, which holds two corners. Width
      // and height are fixed at 20 because each row that moves the selection keeps its size.
      EXPECT_EQ(*got->find("bounds"),
                json::Value(json::Array{json::Value(std::int64_t{r.bounds->x0}), json::Value(std::int64_t{r.bounds->y0}),
                                        json::Value(std::int64_t{20}), json::Value(std::int64_t{20})}))
          << r.what;
    } else {
      EXPECT_EQ(st.doc->selection->content_bounds(), (Rect{20, 10, 40, 30})) << r.what;
      EXPECT_EQ(st.history.entries().size(), steps) << r.what << ": nothing recorded";
      // Only the identity row gets here with a result; it still reports that a selection exists.
      if (got) {
        EXPECT_EQ(*got, *json::parse(R"({"changed":false,"selected":true})")) << r.what;
      }
    }
  }
  Session none;
  none.add_document(Document::create("t", 10, 10, ColorMode::Rgb, SampleType::U8));
  // The parameters are valid, so the refusal comes from the missing selection, and its message
  // says the command is unavailable instead of blaming the parameters.
  const CommandResult refused = none.execute("select.transformSelection", json::Object{{"dx", 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "command `select.transformSelection` is not available right now: no selection");
}

// Isolate Layers toggles the list of the selected layers; the panel's rule shows the
// isolated layers and the groups holding them. Select Sky finds no sky in these few red
// pixels over transparency and records no step.
TEST(SelectExtra, IsolateLayersAndSky) {
  Session s;
  Document d = Document::create("t", 10, 10, ColorMode::Rgb, SampleType::U8);
  d.layers = {group("G", {pixels("In", Rect{0, 0, 1, 1}), pixels("Sibling", Rect{0, 0, 1, 1})}),
              pixels("Top", Rect{0, 0, 1, 1})};
  s.add_document(std::move(d));
  DocState& st = *s.active_state();
  // A reference into the document that st holds, so the checks below depend on that document
  // staying in place through the commands.
  const Layer& g = st.doc->layers[0];
  const LayerId in = g.content.get_if<LayerContent::Group>()->children[0].id;
  // Set directly on the state, not by a command, and before the revision and the step count are
  // read, so both baselines describe the state just before isolating.
  st.selected = {in};
  st.active_layer = in;
  const std::uint64_t revision = st.revision;
  const std::size_t steps = st.history.entries().size();
  const CommandResult on = s.execute("select.isolateLayers", json::Object{});
  ASSERT_TRUE(on) << on.error().message();
  EXPECT_EQ(*on, json::Value(json::Object{{"isolated", true}, {"layers", json::Array{json::Value(in.value)}}}));
  // The revision must rise although no history step is added: isolation changes the state without
  // being undoable.
  EXPECT_GT(st.revision, revision);
  EXPECT_TRUE(select_extra_cmds::isolation_shows(st.isolated, g)) << "the group holding it";
  EXPECT_TRUE(select_extra_cmds::isolation_shows(st.isolated, g.content.get_if<LayerContent::Group>()->children[0]));
  EXPECT_FALSE(select_extra_cmds::isolation_shows(st.isolated, g.content.get_if<LayerContent::Group>()->children[1]));
  EXPECT_FALSE(select_extra_cmds::isolation_shows(st.isolated, st.doc->layers[1]));
  // The refusal must also leave isolation as it was. The next call, a plain toggle, reports false,
  // which it can do only if isolation was still on.
  const auto typed = s.execute("select.isolateLayers", json::Object{{"on", "yes"}});
  ASSERT_FALSE(typed) << "a non-Boolean is refused";
  EXPECT_EQ(typed.error().message(),
            "invalid parameters for `select.isolateLayers`: `on`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(*s.execute("select.isolateLayers", json::Object{}),
            json::Value(json::Object{{"isolated", false}, {"layers", json::Array{}}}))
      << "no \"on\" toggles";
  // With an empty list the rule shows layers again, including the one it hid a moment ago.
  EXPECT_TRUE(select_extra_cmds::isolation_shows(st.isolated, st.doc->layers[1]));
  // An explicit false is not a toggle: isolation is already off and stays off, where a call
  // without the parameter would turn it on.
  EXPECT_EQ(*s.execute("select.isolateLayers", json::Object{{"on", false}}),
            json::Value(json::Object{{"isolated", false}, {"layers", json::Array{}}}));
  EXPECT_EQ(st.history.entries().size(), steps) << "no undo step";
  // Finding no sky counts as success with a message, not as an error.
  const CommandResult sky = s.execute("select.sky", json::Object{});
  ASSERT_TRUE(sky) << sky.error().message();
  // If the message is not a string, the comparison is made with empty text and fails, instead of
  // reading through a null pointer.
  EXPECT_EQ(sky->find("message")->if_string() != nullptr ? *sky->find("message")->if_string() : "",
            "No sky was detected");
  EXPECT_EQ(st.history.entries().size(), steps) << "no undo step";
}

}  // namespace
}  // namespace brevanto
