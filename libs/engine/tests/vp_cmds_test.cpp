// Dudivavoz Ezada ("filter.vanishingPoint") through dispatch: the scene's reading and its
// refusals, the focal length's sources, the reported planes, pastes from a layer and the
// clipboard, clone strokes, a new layer, locks, the enable test and the row.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "algo/vanishing/vanishing.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/perspective_planes/vp_cmds.hpp"
#include "engine/editing/clip.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace vp_cmds_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

constexpr std::string_view kId = "filter.vanishingPoint";
// The edited calls expect this name on the recorded step, while the row's own label adds an
// ellipsis after it.
constexpr std::string_view kLabel = "Dudivavoz Ezada";
// Edges are x0, y0, x1, y1 with the far ones excluded, so the canvas is 120 by 100. Its centre
// (60, 50) is the point the focal length and scene expectations below are built on.
constexpr Rect kCanvas{0, 0, 120, 100};
constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::F32, true};
// A plane facing the camera, centred on the canvas.
constexpr std::string_view kPlane = R"({"corners":[[10,10],[110,10],[110,90],[10,90]]})";

// Opaque test pattern that repeats every 10 pixels across and every 8 down, with constant blue.
// Pixel (33, 27) is (0.3, 0.375, 0.5, 1) and (70, 60) is (0, 0.5, 0.5, 1), so a copy from one to
// the other shows. A copy offset by a multiple of both periods would look like no change at all.
Surface grid(const Rect& r) {
  Surface s(kFormat);
  std::vector<float> px;
  // Rows are the outer loop, so the values are in row order over the same rectangle that is passed
  // to write_region.
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) px.insert(px.end(), {float(x % 10) / 10, float(y % 8) / 8, 0.5f, 1.0f});
  s.write_region(r, px);
  return s;
}

LayerId add_doc(Session& s) {
  Document d = Document::create("vp", 120, 100, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster("A", kFormat);
  l.content.get<Surface>() = grid(kCanvas);
  // The id is read before the layer is moved into the document; it is then the handle for the
  // active layer, the selection and the caller's lookups.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// The session holds its document as a shared const object, so the edit goes into a copy that then
// replaces it. No command runs here. References into the old document must not be used afterwards,
// and the active layer is left as it was.
template <class F>
void change_doc(Session& s, F&& f) {
  Document d = *s.active_state()->doc;
  f(d);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

std::string invalid(std::string_view message) {
  return "invalid parameters for `filter.vanishingPoint`: " + std::string(message);
}

// The closing bracket of `planes` is already written, so the rest must be empty or start with a
// comma, as in `,"newLayer":true`. It cannot add a second plane; tests that need one build the
// string themselves.
std::string with_plane(std::string_view rest) { return R"({"planes":[)" + std::string(kPlane) + "]" + std::string(rest) + "}"; }

TEST(VpCmds, RefusalTable) {
  struct Case {
    std::string params;
    std::string want;
  };
  // One message covers a missing list, an empty list and a value that is not a list.
  const std::string pass = invalid(R"(pass `planes`: [{"corners":[[x,y]×4]}, {"from":0,"edge":"top","angle":90}])");
  const std::string plane(kPlane);
  // The floor's far edge is 250 wide and its near edge 500, so the far edge is twice as far from
  // the camera. One more floor length past the near edge therefore already reaches the camera. The
  // degenerate second plane has three corners on x = 10. In the last row clone 0 is valid, yet the
  // bad clone 1 refuses the whole command.
  const Case cases[] = {
      {"{}", pass},
      {R"({"planes":[]})", pass},
      {R"({"planes":{}})", pass},
      {R"({"planes":[{"from":0}]})", invalid("the first plane needs four `corners`")},
      {R"({"planes":[{"corners":[[0,0],[1,0],[1,1]]}]})", invalid("the first plane needs four `corners`")},
      {R"({"planes":[)" + plane + R"(,{"from":1}]})", invalid("plane 1: `corners` or `from` (an earlier plane)")},
      {R"({"planes":[)" + plane + R"(,{"from":-1}]})", invalid("plane 1: `corners` or `from` (an earlier plane)")},
      {R"({"planes":[)" + plane + R"(,{"from":0,"edge":"middle"}]})", invalid("plane 1: unknown edge `middle`")},
      // A floor seen from above its near edge, continued toward the camera far beyond it.
      {R"({"planes":[{"corners":[[-65,175],[185,175],[310,300],[-190,300]]},{"from":0,"edge":"bottom","angle":180,"depth":100}],"focalLength":500})",
       invalid("plane 1 would lie behind the camera")},
      {R"({"planes":[)" + plane + R"(,{"corners":[[0,0],[10,0],[10,10],[10,20]]}]})", invalid("a plane is degenerate")},
      // Corners so far out that the plane's mapping overflows: no usable homography either.
      {R"({"planes":[{"corners":[[0,0],[1e308,0],[400,300],[0,300]]}]})", invalid("a plane is degenerate")},
      {R"({"planes":[{"corners":[[0,0],[400,0],[400,-1e308],[0,300]]}]})", invalid("a plane is degenerate")},
      {with_plane(R"(,"paste":[{"plane":3,"layer":1}])"), invalid("paste 0: no plane 3")},
      {with_plane(R"(,"paste":[{}])"), invalid("paste 0: nothing on the clipboard (or pass `layer`)")},
      {with_plane(R"(,"paste":[{"layer":999999999}])"), EngineError::no_such_layer(LayerId{999999999}).message()},
      {with_plane(R"(,"clone":[{"points":[[50,50]]}])"), invalid("clone 0: `source` [x,y]")},
      {with_plane(R"(,"clone":[{"source":[30,30],"points":[[60,50]]},{"source":"x"}])"), invalid("clone 1: `source` [x,y]")},
  };
  for (const Case& c : cases) {
    // A new session for each row keeps the clipboard empty, which the `paste` row without a
    // `layer` depends on.
    Session s;
    add_doc(s);
    EXPECT_EQ(refused(s, kId, parsed(c.params)), c.want) << c.params;
  }
}

TEST(VpCmds, APasteOverAHugePlaneIsRefusedBeforeAnythingIsDrawn) {
  // Half of a plane 200000 pixels across is about 10^10 pixels.
  Session s;
  const LayerId id = add_doc(s);
  // With the default position and width the 120 by 100 source would span 100000 by about 83333
  // pixels, starting at (50000, 50000). That is wholly outside the canvas, so the refusal goes by
  // the size of the paste and not by the part that would be visible.
  const std::string params = R"({"planes":[{"corners":[[0,0],[200000,0],[200000,200000],[0,200000]]}],"paste":[{"layer":)" +
                             std::to_string(id.value) + "}]}";
  EXPECT_EQ(refused(s, kId, parsed(params)),
            "not enough memory for this operation (requested surface allocation is too large); the document was not "
            "changed");
}

TEST(VpCmds, OnlyPlanesChangeNoPixelsAndStillRecordTheStep) {
  Session s;
  const LayerId id = add_doc(s);
  // Copied by value, because the command replaces the session's document and a reference could be
  // left dangling.
  const Surface before = s.active_state()->doc->layers.front().content.get<Surface>();
  const json::Value r = edit_checks::edited(s, kId, parsed(with_plane("")), kLabel);
  EXPECT_EQ(*r.find("layer"), json::Value(static_cast<unsigned long long>(id.value)));
  EXPECT_EQ(*r.find("pasted"), json::Value(0ull));
  EXPECT_EQ(*r.find("dabs"), json::Value(0ull));
  // No estimate from a rectangle: the larger canvas side.
  EXPECT_EQ(*r.find("focal"), json::Value(120.0));
  const json::Array& planes = *r.find("planes")->if_array();
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(*planes[0].find("corners"), parsed("[[10.0,10.0],[110.0,10.0],[110.0,90.0],[10.0,90.0]]"));
  // 100 wide over 80 high. The value is computed, so it gets a tolerance, while the corners come
  // back exactly as given.
  EXPECT_NEAR(planes[0].find("aspect")->if_number()->as_f64(), 1.25, 1e-12);
  EXPECT_EQ(s.active_state()->doc->layers.front().content.get<Surface>().read_region(kCanvas), before.read_region(kCanvas));
}

// A usable `focalLength` wins, then the estimate from the planes, then the larger canvas side. The
// value 1 is handled as if none were given: the rectangle falls through to 120 and the trapezoid
// to its estimate.
TEST(VpCmds, TheFocalLengthIsGivenEstimatedOrTheLargerSide) {
  struct Case {
    std::string params;
    double want;
  };
  // A plane whose edge pairs meet on opposite sides of the centre (60, 50).
  const std::string trapezoid = R"({"corners":[[30,20],[90,30],[85,80],[35,70]]})";
  // The edge pairs meet at (-1440, -225) and (60.5, 325), which is (-1500, -275) and (0.5, 275)
  // from the centre. For perpendicular directions the focal length squared is minus their dot
  // product, here 76375, or about 276. The expected value comes from the library call itself, so
  // the table tests which source is chosen, not the formula.
  const auto est = vanishing::VpPlane{Quad{{{30, 20}, {90, 30}, {85, 80}, {35, 70}}}}.focal(60, 50);
  // The table below dereferences the estimate, so the test has to stop here if there is none.
  ASSERT_TRUE(est);
  const Case cases[] = {
      {with_plane(R"(,"focalLength":500)"), 500},
      {with_plane(R"(,"focalLength":1)"), 120},
      {R"({"planes":[)" + trapezoid + R"(],"focalLength":1})", *est},
      {R"({"planes":[)" + trapezoid + "]}", *est},
  };
  for (const Case& c : cases) {
    Session s;
    add_doc(s);
    const auto r = run(s, kId, parsed(c.params));
    ASSERT_TRUE(r) << r.error();
    EXPECT_DOUBLE_EQ(r->find("focal")->if_number()->as_f64(), c.want) << c.params;
  }
}

TEST(VpCmds, AFromEntryTearsOffTheTopEdgeAtARightAngle) {
  Session s;
  add_doc(s);
  const auto r = run(s, kId, parsed(R"({"planes":[)" + std::string(kPlane) + R"(,{"from":0}],"focalLength":300})"));
  ASSERT_TRUE(r) << r.error();
  // The same scene built by hand: the plane, the given focal length and the canvas centre. Tearing
  // off the top edge at 90 degrees with depth 1 spells out the defaults that `{"from":0}` leaves
  // unsaid, so this checks that the command passes them on.
  vanishing::Scene want{{vanishing::VpPlane{Quad{{{10, 10}, {110, 10}, {110, 90}, {10, 90}}}}}, 300, 60, 50};
  ASSERT_TRUE(want.tear_off(0, vanishing::kTop, 90, 1));
  const json::Array& planes = *r->find("planes")->if_array();
  ASSERT_EQ(planes.size(), 2u);
  const json::Array& corners = *planes[1].find("corners")->if_array();
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_DOUBLE_EQ((*corners[k].if_array())[i].if_number()->as_f64(), want.planes[1].corners[k][i]);
}

TEST(VpCmds, APasteFromALayerLandsOnThePlane) {
  Session s;
  const LayerId id = add_doc(s);
  // A red 20 x 20 layer "R", pasted onto the plane at (0.25, 0.25), half its width.
  Layer red = Layer::raster("R", kFormat);
  red.content.get<Surface>().fill_rect(Rect{0, 0, 20, 20}, std::array<float, 4>{1, 0, 0, 1});
  const LayerId rid = red.id;
  change_doc(s, [&](Document& d) { d.layers.push_back(red); });
  // Layer A receives the paint; R only supplies the pixels and is named by its id in the
  // parameters.
  s.active_state()->active_layer = id;
  // The `plane` value is not a number, and the paste still lands on plane 0 instead of being
  // refused.
  const std::string params = with_plane(R"(,"paste":[{"layer":)" + std::to_string(rid.value) + R"(,"plane":"x"}])");
  const json::Value r = edit_checks::edited(s, kId, parsed(params), kLabel);
  EXPECT_EQ(*r.find("pasted"), json::Value(1ull));
  // Taken after the command has run, since the result lives in a new document.
  const Surface& got = s.active_state()->doc->layer(id)->content.get<Surface>();
  // The plane is 100 x 80 and 1.25 wide for 1 high: the square paste covers x 35..85 and
  // y 30..80.
  EXPECT_EQ(got.rgba(60, 50), (std::array<float, 4>{1, 0, 0, 1}));
  // Two pixels inside the corner at x = 10 + 0.25 × 100 = 35 and y = 10 + 0.25 × 80 = 30, clear of
  // any blending along the edge.
  EXPECT_EQ(got.rgba(37, 32), (std::array<float, 4>{1, 0, 0, 1}));
  // This pixel and the next lie on the plane but above and below the paste, so they show that the
  // paste does not fill the plane.
  EXPECT_EQ(got.rgba(60, 20), grid(kCanvas).rgba(60, 20));
  EXPECT_EQ(got.rgba(60, 85), grid(kCanvas).rgba(60, 85));
}

TEST(VpCmds, APasteTakesTheClipboard) {
  Session s;
  const LayerId id = add_doc(s);
  Surface clip(kFormat);
  clip.fill_rect(Rect{50, 50, 60, 60}, std::array<float, 4>{0, 1, 0, 1});
  s.clipboard.emplace(Clip{Rect{50, 50, 60, 60}, clip, std::nullopt, nullptr});
  // A width of 0.1 on a plane 100 wide is 10 pixels, so the square clip covers 10..20 both ways.
  // The clip's own place at (50, 50) plays no part.
  edit_checks::edited(s, kId, parsed(with_plane(R"(,"paste":[{"at":[0,0],"width":0.1}])")), kLabel);
  const Surface& got = s.active_state()->doc->layer(id)->content.get<Surface>();
  EXPECT_EQ(got.rgba(13, 13), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(got.rgba(30, 30), grid(kCanvas).rgba(30, 30));
}

TEST(VpCmds, CloneStrokesCopyAlongThePlaneAndOffPlaneStrokesPaintNothing) {
  Session s;
  const LayerId id = add_doc(s);
  const Surface before = grid(kCanvas);
  const json::Value r = edit_checks::edited(
      s, kId, parsed(with_plane(R"(,"clone":[{"source":[33,27],"points":[[70,60]],"size":8,"hardness":100}])")), kLabel);
  EXPECT_EQ(*r.find("dabs"), json::Value(1ull));
  const Surface& got = s.active_state()->doc->layer(id)->content.get<Surface>();
  // The stroke's first point is tied to the source, so (70, 60) takes the colour of (33, 27). The
  // tolerance allows for resampling.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.rgba(70, 60)[c], before.rgba(33, 27)[c], 1e-6);
  // A dab of size 8 at (70, 60) does not reach 20 pixels to the right.
  EXPECT_EQ(got.rgba(90, 60), before.rgba(90, 60));

  Session t;
  add_doc(t);
  // The stroke starts at (115, 95), beyond the plane's corner at (110, 90). Its second point is
  // inside, but a stroke that starts off the plane gives no dabs at all.
  const json::Value off =
      edit_checks::edited(t, kId, parsed(with_plane(R"(,"clone":[{"source":[33,27],"points":[[115,95],[60,50]]}])")), kLabel);
  EXPECT_EQ(*off.find("dabs"), json::Value(0ull));
  EXPECT_EQ(t.active_state()->doc->layers.front().content.get<Surface>().read_region(kCanvas), before.read_region(kCanvas));
}

TEST(VpCmds, ANewLayerTakesThePaintAndTheCloneSeesTheWholeImage) {
  Session s;
  const LayerId id = add_doc(s);
  // A second, transparent layer is active: the clone base still holds the grid below it.
  Layer empty = Layer::raster("Dudivavoz Ezada 1", kFormat);
  const LayerId eid = empty.id;
  change_doc(s, [&](Document& d) { d.layers.push_back(empty); });
  s.active_state()->active_layer = eid;
  const json::Value r = edit_checks::edited(
      s, kId, parsed(with_plane(R"(,"newLayer":true,"clone":[{"source":[33,27],"points":[[70,60]],"size":8}])")), kLabel);
  const Document& doc = *s.active_state()->doc;
  ASSERT_EQ(doc.layers.size(), 3u);
  const Layer& made = doc.layers.back();
  EXPECT_EQ(made.name, "Dudivavoz Ezada 2");
  EXPECT_EQ(*r.find("layer"), json::Value(static_cast<unsigned long long>(made.id.value)));
  EXPECT_EQ(s.active_state()->active_layer, made.id);
  // All four channels are compared, so the paint is opaque at the dab's centre even with the
  // default hardness of 50.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(made.content.get<Surface>().rgba(70, 60)[c], grid(kCanvas).rgba(33, 27)[c], 1e-6);
  EXPECT_EQ(made.content.get<Surface>().rgba(90, 60)[3], 0.0f);
  EXPECT_EQ(doc.layer(id)->content.get<Surface>().read_region(kCanvas), grid(kCanvas).read_region(kCanvas));
  EXPECT_TRUE(doc.layer(eid)->content.get<Surface>().content_bounds().is_empty());
}

// The first pass locks the layer's own pixels, the second locks only the group around it. Both
// refusals name layer A, so a lock on a parent counts against the layer being painted.
TEST(VpCmds, LockedOrNonPixelTargetsAreRefused) {
  for (const bool group_lock : {false, true}) {
    Session s;
    add_doc(s);
    change_doc(s, [&](Document& d) {
      if (!group_lock) {
        d.layers.front().locks.pixels = true;
        return;
      }
      Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
      g.locks.all = true;
      // The layer is copied into the group before the list is replaced. It keeps its id, so the
      // session's active layer still points at it inside the group.
      g.content.get_if<LayerContent::Group>()->children.push_back(d.layers.front());
      d.layers = {g};
    });
    EXPECT_EQ(refused(s, kId, parsed(with_plane(R"(,"clone":[{"source":[30,30],"points":[[60,50]]}])"))),
              "layer \"A\" is locked");
  }
  Session t;
  add_doc(t);
  change_doc(t, [](Document& d) { d.layers.push_back(Layer::create("G", LayerContent(LayerContent::Group{}))); });
  t.active_state()->active_layer = t.active_state()->doc->layers.back().id;
  // The enable test names the kind of layer and answers even though `{}` has no planes.
  EXPECT_EQ(t.disabled_reason_with(std::string(kId), parsed("{}")),
            std::optional<std::string>("Dudivavoz Ezada needs a pixel layer (active layer is a Group layer)"));
  // Called directly and not through dispatch, the command makes the same check itself, with a
  // shorter message.
  EXPECT_EQ(vp_cmds::vanishing_point(t, parsed(with_plane(""))).error().message(), "Dudivavoz Ezada needs a pixel layer");
  Session none;
  EXPECT_EQ(none.disabled_reason_with(std::string(kId), parsed("{}")), std::optional<std::string>("no document open"));
  // The missing document is reported ahead of the missing `planes`.
  EXPECT_EQ(vp_cmds::vanishing_point(none, parsed("{}")).error(), EngineError::no_active_document());
}

TEST(VpCmds, TheRow) {
  const CommandSpec* r = find(kId);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->label, "Dudivavoz Ezada…");
  EXPECT_EQ(r->shortcut, std::optional<std::string_view>("Cmd+Alt+V"));
  EXPECT_TRUE(r->recordable);
  ASSERT_EQ(r->menu.size(), 1u);
  EXPECT_EQ(r->menu[0], "Filter");
  // The defaults listed here are the ones the tests above lean on: angle 90 and depth 1 for a
  // torn-off plane, and position 0.25, 0.25 with width 0.5 for a paste.
  EXPECT_EQ(r->params,
            R"({"planes":[{"corners":[[x,y]×4]} | {"from":plane,"edge":"top|right|bottom|left","angle":deg=90,"depth":1}],"focalLength":px=0,"paste":[{"plane":0,"layer":id? (else the clipboard),"at":[u,v]=[0.25,0.25],"width":0..1=0.5}],"clone":[{"source":[x,y],"points":[[x,y]],"size":px=40,"hardness":0..100=50,"opacity":0..100=100}],"newLayer":bool=false})");
}

}  // namespace vp_cmds_test
}  // namespace brevanto
