// Perspective Warp ("edit.perspectiveWarp", "layer.smartObjects.perspectiveWarp") through
// dispatch: the warp against the mesh warp of its map, the parameter table, identities that
// change nothing, one "Perspective Warp"
// step whose pixels follow the planes, Background layers and locks, linked and unlinked
// masks, selections, smart objects and their re-rendered filter step, and the two rows.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "algo/perspective/perspective.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace perspective_cmds_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Floating-point RGB with alpha, the format of the raster layer that add_doc makes and of the
// empty surface that the last part of the job test puts in its place.
constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::F32, true};
constexpr std::string_view kId = "edit.perspectiveWarp";

// A smooth opaque picture over r.
Surface picture(const Rect& r, bool alpha = true) {
  // Red varies only with x and green only with y, both between 0.1 and 0.9, so a shift along
  // either axis shows in the pixels. Blue repeats along the diagonal every 7 pixels, from 0 to
  // 6/7; it stays non-negative because the smallest x + y used here is -20 + 30 = 10.
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, alpha});
  std::vector<float> px;
  // Rows outside, columns inside, channels interleaved: write_region takes the values in this
  // order, so each pixel must add exactly as many floats as the format has channels, 3 or 4.
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      px.insert(px.end(), {0.5f + 0.4f * std::sin(x * 0.21f), 0.5f + 0.4f * std::cos(y * 0.17f), (x + y) % 7 / 7.0f});
      if (alpha) px.push_back(1.0f);
    }
  s.write_region(r, px);
  return s;
}

// Must match the 120 by 100 size given to the documents below and the corners written out in
// shifted(), or the plane would no longer cover the whole picture.
constexpr Rect kCanvas{0, 0, 120, 100};

// Adds a document with one raster layer filled with picture(), makes that layer both active and
// selected, and returns its id. Commands called without a "layer" parameter then act on it. The id
// is copied before the layer is moved into the document.
LayerId add_doc(Session& s, const std::string& name = "A") {
  Document d = Document::create("persp", 120, 100, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster(name, kFormat);
  l.content.get<Surface>() = picture(kCanvas);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// Edits a copy of the active document and installs it as a new shared document, so a holder of the
// old pointer still sees the old state. The document is assigned directly instead of through
// dispatch, which makes this a way to set up a test, not an undoable edit.
template <class F>
void change_doc(Session& s, F&& f) {
  Document d = *s.active_state()->doc;
  f(d);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

// The reference belongs to the document that is current at the call. Edits and undo install
// another document, so tests that compare before and after copy the surface or layer first.
const Layer& layer0(const Session& s) { return s.active_state()->doc->layers.front(); }

// Builds the full text of a parameter error, which names the command id. The tests compare whole
// messages, so a change of wording in the commands has to be repeated here.
std::string invalid(std::string_view message, std::string_view id = kId) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(message);
}

// One plane over the whole canvas moved by (dx, dy).
std::string shifted(double dx, double dy, std::string extra = "") {
  // std::to_string writes six decimals, so 10 becomes 10.000000 and offsets below half a millionth
  // are written as zero. Whatever is passed as `extra` lands after the planes array and inside the
  // object, so it has to start with its own comma.
  auto c = [](double x, double y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; };
  return R"({"planes":[{"src":[)" + c(0, 0) + "," + c(120, 0) + "," + c(120, 100) + "," + c(0, 100) + R"(],"dst":[)" +
         c(dx, dy) + "," + c(120 + dx, dy) + "," + c(120 + dx, 100 + dy) + "," + c(dx, 100 + dy) + "]}]" + extra + "}";
}

TEST(PerspectiveCmds, ACornerDraggedFarOutIsRefusedBeforeAnythingIsDrawn) {
  // One corner 250000 px out stretches the layer over about 3 * 10^10 pixels, hundreds of
  // gigabytes of tiles: refused, and a stored step of the same planes renders as absent.
  const std::string far =
      R"({"planes":[{"src":[[0,0],[120,0],[120,100],[0,100]],"dst":[[0,0],[120,0],[250000,250000],[0,100]]}]})";
  // The same session serves the refused and the accepted warp, so the near one also shows that a
  // refusal leaves the document usable.
  Session s;
  add_doc(s);
  EXPECT_EQ(refused(s, kId, parsed(far)),
            "not enough memory for this operation (requested surface allocation is too large); the document was not "
            "changed");
  // The same planes parse without error, and it is perspective_surface itself that returns the
  // allocation error. The bound therefore also holds for callers that render without going through
  // the command.
  const auto planes = distort_cmds::perspective_params(kId, parsed(far));
  ASSERT_TRUE(planes);
  const auto out = distort_cmds::perspective_surface(picture(kCanvas), *planes, transform::Interp::Bicubic);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), AllocationError::too_large().message());
  // A corner a few thousand pixels out stays well inside the bound and runs.
  const std::string near =
      R"({"planes":[{"src":[[0,0],[120,0],[120,100],[0,100]],"dst":[[0,0],[120,0],[3000,2000],[0,100]]}]})";
  EXPECT_TRUE(run(s, kId, parsed(near)));
}

TEST(PerspectiveCmds, TheWarpGivesTheMeshWarpOfItsMapToTheBit) {
  // The warp renders the grid it bounds; the mesh warp of the seamless map over the content
  // bounds, called as a plain function, is what that grid must give. Planes that share an
  // edge (pulled together along it), a lone turned plane and three planes in a row, over a
  // picture across tile edges, in 8-bit (the four-channel kernel) and in floats.
  const Rect area{-20, 30, 300, 290};
  // Corners run clockwise from the top left, as in the "planes" parameter. Giving them in another
  // order would pair source and destination corners wrongly.
  const auto quad = [](double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    return Quad{{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}}};
  };
  // Where planes touch, the shared corners have the same destination in both. In the first case
  // (140,30) goes to (150,44) and (140,290) to (146,280) from either side, so the map has no seam
  // at x = 140. The source planes of each case together cover `area` exactly.
  const std::vector<std::vector<perspective::Plane>> cases{
      {{quad(-20, 30, 140, 30, 140, 290, -20, 290), quad(-12, 36, 150, 44, 146, 280, -24, 292)},
       {quad(140, 30, 300, 30, 300, 290, 140, 290), quad(150, 44, 290, 70, 296, 250, 146, 280)}},
      {{quad(-20, 30, 300, 30, 300, 290, -20, 290), quad(10, 0, 320, 60, 280, 300, -40, 250)}},
      {{quad(-20, 30, 90, 30, 90, 290, -20, 290), quad(-20, 40, 95, 30, 90, 290, -25, 280)},
       {quad(90, 30, 200, 30, 200, 290, 90, 290), quad(95, 30, 210, 50, 205, 270, 90, 290)},
       {quad(200, 30, 300, 30, 300, 290, 200, 290), quad(210, 50, 330, 20, 320, 310, 205, 270)}},
  };
  const Surface floats = picture(area);
  const auto bytes = floats.try_convert(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  ASSERT_TRUE(bytes);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    // The lambda below holds the map by reference, so the map has to live until the last warp of
    // this case is done.
    const auto map = perspective::PerspectiveMap::create(cases[c]);
    ASSERT_TRUE(map) << c;
    const warp::MeshMap through = [&](double x, double y) { return map->map(x, y); };
    // Loops over pointers so that neither surface is copied. Each case runs in both sample types
    // and with three interpolations.
    for (const Surface* src : {&floats, &*bytes})
      for (const auto interp : {transform::Interp::Bicubic, transform::Interp::Bilinear, transform::Interp::Nearest}) {
        // The reference result: the plain mesh warp over the content bounds of the same source,
        // with the same interpolation.
        const auto want = warp::warp_mesh_surface(*src, src->content_bounds(), through, interp);
        ASSERT_TRUE(want) << c;
        const auto got = distort_cmds::perspective_surface(*src, cases[c], interp);
        // The overload with an interrupt argument has to give the same tiles as the one without.
        const auto banded = distort_cmds::perspective_surface(*src, cases[c], interp, interrupt::never());
        ASSERT_TRUE(got && banded) << c;
        // Guards the two comparisons below, which would also hold if all results were empty.
        EXPECT_FALSE(want->tiles.empty()) << c;
        EXPECT_TRUE(got->tiles == want->tiles) << c << " " << int(interp);
        EXPECT_TRUE(banded->tiles == want->tiles) << c << " " << int(interp);
      }
  }
}

TEST(PerspectiveCmds, ParameterTable) {
  struct Case {
    std::string params;
    std::string want;  // "ok" when it runs
  };
  // Start of the message for planes that are present but malformed. A missing `planes` key gets
  // the usage text instead, while null, a missing `dst` and wrong array lengths all get this
  // prefix followed by the parser's reason.
  const std::string shape = R"(bad `planes` (each {"src":[4×[x,y]],"dst":[4×[x,y]]}): )";
  const std::string sq = R"([[0,0],[50,0],[50,50],[0,50]])";
  // Some rows fix rules that are easy to break. `straighten` ignores case and also takes "level"
  // and "both", which the error text doesn't list. An empty string is an unknown value, not an
  // absent one. An unknown layer id is an error even for a shift of (0, 0), so the layer is looked
  // up before an identity can end the command early.
  const Case cases[] = {
      {"{}", invalid(R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])")},
      {R"({"planes": []})", invalid("`planes` is empty")},
      {R"({"planes": null})", invalid(shape + "invalid type: null, expected a sequence")},
      {R"({"planes": [{"src": )" + sq + "}]}", invalid(shape + "missing field `dst`")},
      {R"({"planes": [{"src": [[0,0],[50,0],[50,50]], "dst": )" + sq + "}]}",
       invalid(shape + "invalid length 3, expected an array of length 4")},
      {R"({"planes": [{"src": [[0,0,1],[50,0],[50,50],[0,50]], "dst": )" + sq + "}]}",
       invalid(shape + "invalid length 3, expected fewer elements in array")},
      {shifted(3, 0, R"(,"straighten":"LEVEL")"), "ok"},
      {shifted(3, 0, R"(,"straighten":"Both")"), "ok"},
      {shifted(3, 0, R"(,"straighten":1)"),
       invalid("`straighten`: invalid type: integer `1`, expected a string")},
      {shifted(3, 0, R"(,"straighten":"diagonal")"),
       invalid(R"(unknown straighten "diagonal" (horizontal|vertical|auto))")},
      {shifted(3, 0, R"(,"straighten":"")"),
       invalid(R"(unknown straighten "" (horizontal|vertical|auto))")},
      // Three destination corners on one line; three source corners on one line.
      {R"({"planes":[{"src":[[0,0],[100,0],[100,10],[0,10]],"dst":[[0,0],[10,0],[20,0],[0,10]]}]})",
       invalid("a plane is degenerate (its corners must form a quad)")},
      {R"({"planes":[{"src":[[0,0],[10,0],[20,0],[0,10]],"dst":[[0,0],[10,0],[20,0],[0,10]]}]})",
       invalid("a plane is degenerate (its corners must form a quad)")},
      {shifted(3, 0, R"(,"layer":999999999)"),
       EngineError::no_such_layer(LayerId{999999999}).message()},
      {shifted(0, 0, R"(,"layer":999999999)"),
       EngineError::no_such_layer(LayerId{999999999}).message()},
  };
  // A fresh session per row, because the "ok" rows change their document.
  for (const Case& c : cases) {
    Session s;
    add_doc(s);
    const auto got = run(s, kId, parsed(c.params));
    // Success and failure are folded into one string so that a single comparison covers both; the
    // parameters are printed to tell which row failed.
    EXPECT_EQ(got ? std::string("ok") : got.error(), c.want) << c.params;
  }
  // The other id names itself in its errors.
  Session s;
  add_doc(s);
  // Called directly instead of through dispatch: on this raster layer the command is reported as
  // disabled, as the last test shows, and the parameter error is what matters here.
  EXPECT_EQ(distort_cmds::perspective(s, parsed("{}"), "layer.smartObjects.perspectiveWarp").error().message(),
            invalid(R"(pass `planes`: [{"src":[[x,y]×4],"dst":[[x,y]×4]}])", "layer.smartObjects.perspectiveWarp"));
}

TEST(PerspectiveCmds, IdentitiesChangeNothing) {
  for (const double d : {0.0, 0.0000000005}) {
    Session s;
    const LayerId id = add_doc(s);
    // Taken after the set-up, so the check at the end of the loop covers only what the command
    // did.
    const edit_checks::Snapshot was = edit_checks::snapshot(s);
    const auto got = run(s, kId, parsed(shifted(d, 0)));
    ASSERT_TRUE(got) << got.error();
    // An identity succeeds instead of failing. Its answer still names the active layer, which was
    // used because no "layer" was passed, and still carries the plane.
    EXPECT_EQ(*got->find("changed"), json::Value(false));
    EXPECT_EQ(*got->find("layer"), json::Value(static_cast<unsigned long long>(id.value)));
    EXPECT_EQ(got->find("planes")->if_array()->size(), 1u);
    edit_checks::expect_unchanged(s, was);
  }
  Session s;
  add_doc(s);
  // The counterpart: a move of a thousandth of a pixel already counts as a change and gives an
  // edit with "changed": true.
  const json::Value r = edit_checks::edited(s, kId, parsed(shifted(0.001, 0)), "Perspective Warp");
  EXPECT_EQ(*r.find("changed"), json::Value(true));
}

TEST(PerspectiveCmds, AShiftedPlaneMovesThePixelsAsOneStep) {
  Session s;
  add_doc(s);
  // A copy, not a reference, because it is compared with the layer both after the edit and after
  // the undo.
  const Surface before = layer0(s).content.get<Surface>();
  const json::Value r = edit_checks::edited(s, kId, parsed(shifted(10, -4, R"(,"interpolation":"bilinear")")),
                                            "Perspective Warp");
  ASSERT_TRUE(r.is_object());
  // The samples keep a margin. Source x runs from 5 to 98 and lands on 15 to 108, source y from 5
  // to 89 lands on 1 to 85, so both ends lie inside the canvas and away from the borders where
  // interpolation would mix in empty pixels.
  const Surface& after = layer0(s).content.get<Surface>();
  // A whole-pixel move is exact away from the edges.
  for (std::int32_t y = 5; y < 90; y += 3)
    for (std::int32_t x = 5; x < 100; x += 3)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(after.rgba(x + 10, y - 4)[c], before.rgba(x, y)[c], 1e-5) << x << "," << y;
  EXPECT_EQ(after.rgba(5, 98)[3], 0.0f);  // uncovered below the moved picture
  // Undo has to bring back the exact values, so this comparison has no tolerance.
  s.undo();
  EXPECT_EQ(layer0(s).content.get<Surface>().read_region(kCanvas), before.read_region(kCanvas));
}

// The answer holds the planes after straightening, not those passed in. "auto" levels each edge to
// the mean of its two ends: the top edge from y 10 and 20 to 15, the left from x 10 and 8 to 9,
// the right from 110 and 112 to 111. The bottom is already level at 90. The source quad stays as
// given.
TEST(PerspectiveCmds, TheResultCarriesTheStraightenedPlanes) {
  Session s;
  add_doc(s);
  const std::string params =
      R"({"planes":[{"src":[[10,10],[110,10],[110,90],[10,90]],"dst":[[10,10],[110,20],[112,90],[8,90]]}],"straighten":"auto"})";
  const json::Value r = edit_checks::edited(s, kId, parsed(params), "Perspective Warp");
  const auto planes = record::read_value<std::vector<perspective::Plane>>(*r.find("planes"));
  ASSERT_TRUE(planes);
  EXPECT_EQ((*planes)[0].dst, (Quad{{{9, 15}, {111, 15}, {111, 90}, {9, 90}}}));
  EXPECT_EQ((*planes)[0].src, (Quad{{{10, 10}, {110, 10}, {110, 90}, {10, 90}}}));
}

TEST(PerspectiveCmds, ABackgroundBecomesLayer0AndUndoRestoresIt) {
  Session s;
  // The document is 8-bit, but the layer's surface is replaced below by a float one without alpha,
  // so the warp has to add the channel itself.
  Document d = Document::with_background("bg", 120, 100, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // Pixels without an alpha channel, as an imported picture may have them.
  d.layers.front().content.get<Surface>() = picture(kCanvas, false);
  s.add_document(std::move(d));
  // The id is read back from the session because `d` was moved into it.
  s.active_state()->active_layer = s.active_state()->doc->layers.front().id;
  // Copies the whole layer so that its locks can be compared after the undo.
  const Layer was = layer0(s);
  ASSERT_FALSE(was.content.get<Surface>().format.alpha);
  edit_checks::edited(s, kId, parsed(shifted(6, 0)), "Perspective Warp");
  EXPECT_EQ(layer0(s).name, "Layer 0");
  EXPECT_FALSE(layer0(s).locks.position);
  EXPECT_FALSE(layer0(s).locks.transparency);
  // It gained an alpha channel, and the uncovered strip is transparent.
  EXPECT_TRUE(layer0(s).content.get<Surface>().format.alpha);
  // A shift of 6 uncovers the columns x = 0 to 5; column 2 lies inside that strip.
  EXPECT_EQ(layer0(s).content.get<Surface>().rgba(2, 50)[3], 0.0f);
  s.undo();
  EXPECT_EQ(layer0(s).name, "Background");
  EXPECT_EQ(layer0(s).locks, was.locks);
}

TEST(PerspectiveCmds, PositionAndPixelLocksRefuse) {
  // Sets one lock at a time, so position, pixels and all each have to be enough to refuse the
  // warp.
  for (const int which : {0, 1, 2}) {
    Session s;
    add_doc(s, "Sky");
    change_doc(s, [&](Document& d) {
      Locks& l = d.layers.front().locks;
      (which == 0 ? l.position : which == 1 ? l.pixels : l.all) = true;
    });
    EXPECT_EQ(refused(s, kId, parsed(shifted(6, 0))), "layer \"Sky\" is locked") << which;
  }
}

TEST(PerspectiveCmds, ALinkedMaskWarpsBilinearlyAnUnlinkedOneStays) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked);
    Session s;
    add_doc(s);
    // Starts from a mask that hides everything and reveals only the square from 20 to 60, which
    // makes a move easy to read from single pixels.
    LayerMask mask = LayerMask::hide_all();
    mask.surface.fill_rect(Rect{20, 20, 60, 60}, std::array<float, 1>{1.0f});
    mask.linked = linked;
    change_doc(s, [&](Document& d) { d.layers.front().mask = mask; });
    edit_checks::edited(s, kId, parsed(shifted(10, 0, R"(,"interpolation":"nearest")")), "Perspective Warp");
    const Surface& m = layer0(s).mask->surface;
    if (!linked) {
      EXPECT_EQ(m.read_region(kCanvas), mask.surface.read_region(kCanvas));
      continue;
    }
    // The expected mask is a gray mesh warp with bilinear interpolation, although the command asks
    // for "nearest": that choice is for the layer's pixels. The mesh map goes from source to
    // destination, hence x + 10.
    const auto want = warp::warp_mesh_gray(mask.surface, [](double x, double y) { return Point{x + 10, y}; },
                                           transform::Interp::Bilinear);
    ASSERT_TRUE(want);
    EXPECT_EQ(m.read_region(kCanvas), want->read_region(kCanvas));
    // The revealed columns 20 to 59 move to 30 to 69, so column 25 becomes hidden and column 35 is
    // revealed.
    EXPECT_EQ(m.rgba(25, 40)[0], 0.0f);
    EXPECT_EQ(m.rgba(35, 40)[0], 1.0f);
  }
}

TEST(PerspectiveCmds, UnderASelectionOnlySelectedPixelsMove) {
  Session s;
  add_doc(s);
  const Surface before = layer0(s).content.get<Surface>();
  // The selection is a one-channel surface without alpha; 1 over the left half, columns 0 to 59,
  // selects it fully.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  sel.fill_rect(Rect{0, 0, 60, 100}, std::array<float, 1>{1.0f});
  change_doc(s, [&](Document& d) { d.selection = sel; });
  edit_checks::edited(s, kId, parsed(shifted(0, 10)), "Perspective Warp");
  const Surface& got = layer0(s).content.get<Surface>();
  for (std::int32_t y = 12; y < 90; y += 5) {
    // Unselected pixels have to be identical, not just close. The columns start at 64 here and end
    // before 56 below, which keeps both checks clear of the selection edge at 60.
    for (std::int32_t x = 64; x < 116; x += 5) EXPECT_EQ(got.rgba(x, y), before.rgba(x, y)) << x << "," << y;
    for (std::int32_t x = 4; x < 56; x += 5)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(got.rgba(x, y + 10)[c], before.rgba(x, y)[c], 1e-5) << x << "," << y;
  }
}

TEST(PerspectiveCmds, ASmartObjectGetsAFilterThatRendersItsStraightenedPlanes) {
  Session s;
  add_doc(s);
  SmartObject smart;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  smart.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  smart.cache = picture(kCanvas);
  Layer so = Layer::create("S", LayerContent(std::move(smart)));
  // The raster layer stays at the bottom of the document, so layer0() would return the wrong
  // layer; the smart object is found by this id.
  const LayerId sid = so.id;
  change_doc(s, [&](Document& d) { d.layers.push_back(so); });
  s.active_state()->active_layer = sid;
  // Taken from `so`, which is still intact because change_doc pushed a copy of it. These are the
  // pixels that the rendering below starts from.
  const Surface before = *so.content.get_if<LayerContent::Smart>()->cache;
  // An identity still adds the filter to a smart object.
  edit_checks::edited(s, "layer.smartObjects.perspectiveWarp", parsed(shifted(0, 0)), "Perspective Warp");
  const std::string params =
      R"({"planes":[{"src":[[10,10],[110,10],[110,90],[10,90]],"dst":[[10,10],[110,20],[112,90],[8,90]]}],"straighten":"auto"})";
  edit_checks::edited(s, "layer.smartObjects.perspectiveWarp", parsed(params), "Perspective Warp");
  const SmartObject& now = *s.active_state()->doc->layer(sid)->content.get_if<LayerContent::Smart>();
  // Two filters: the identity and the straightened warp were each added, and the second did not
  // replace the first.
  ASSERT_EQ(now.smart_filters.size(), 2u);
  EXPECT_EQ(now.smart_filters[1].command, "layer.smartObjects.perspectiveWarp");
  // The filter keeps the parameters as they were passed, with the crooked planes and "straighten",
  // not the straightened result.
  EXPECT_EQ(now.smart_filters[1].params, parsed(params));
  // The step straightens again every time it renders.
  const std::vector<perspective::Plane> straight{
      {Quad{{{10, 10}, {110, 10}, {110, 90}, {10, 90}}}, Quad{{{9, 15}, {111, 15}, {111, 90}, {9, 90}}}}};
  // The parameters name no interpolation, so comparing with bicubic also fixes the default.
  const auto want = distort_cmds::perspective_surface(before, straight, transform::Interp::Bicubic);
  ASSERT_TRUE(want);
  // apply_to_surface has to accept either id and give the same pixels for both.
  for (const std::string_view id : {"edit.perspectiveWarp", "layer.smartObjects.perspectiveWarp"}) {
    const auto got = distort_cmds::apply_to_surface(id, parsed(params), before, kCanvas);
    ASSERT_TRUE(got) << id;
    EXPECT_EQ(got->read_region(kCanvas), want->read_region(kCanvas)) << id;
  }
  // Bad parameters and the id of an unrelated command both give no surface instead of returning
  // the input unwarped.
  EXPECT_FALSE(distort_cmds::apply_to_surface("edit.perspectiveWarp", parsed(R"({"planes": []})"), before, kCanvas));
  EXPECT_FALSE(distort_cmds::apply_to_surface("filter.blur.gaussianBlur", parsed(params), before, kCanvas));
}

// The three warps run as edit jobs: in the background the command answers at once with a
// pending job whose end gives the answer, pixels and one step the inline run gives; a warp
// that moves nothing ends as "changed": false without a step; a cancelled job leaves the
// document as it was.
TEST(PerspectiveCmds, TheWarpsRunAsJobsWithTheInlineResult) {
  struct Case {
    std::string_view id, params, label;
  };
  // An empty `params` stands for the shift built below, which can't be written as a literal here.
  // In the puppet row one pin stays put and the other moves, so that warp really changes pixels.
  const Case cases[] = {
      {kId, "", "Perspective Warp"},
      {"edit.puppetWarp", R"({"pins": [{"src": [20, 50], "dst": [20, 50]}, {"src": [80, 50], "dst": [90, 65]}]})",
       "Puppet Warp"},
      {"filter.liquify", R"({"strokes": [{"tool": "bloat", "size": 50, "points": [[60, 50]]}]})", "Liquify"},
  };
  // Declared outside the loop because the parser is handed a view of it.
  const std::string shift = shifted(7, -4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const json::Value params = parsed(c.params.empty() ? std::string_view(shift) : c.params);
    Session s;
    add_doc(s);
    // The inline run comes first and supplies the expected answer. The document pointer kept next
    // holds its result alive through the undo.
    const json::Value inline_answer = edit_checks::edited(s, c.id, params, c.label);
    const std::shared_ptr<const Document> inline_doc = s.active_state()->doc;
    // Puts the document back so that the job starts from the same state as the inline run.
    ASSERT_TRUE(s.undo());
    // The third argument asks for a background run: the answer comes back with `pending` set and
    // one job in the running list. The final answer comes from wait_job.
    auto started = s.dispatch(c.id, params, true);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->pending);
    ASSERT_EQ(s.jobs->running.size(), 1u);
    auto done = s.wait_job(*started->pending);
    ASSERT_TRUE(done) << done.error().message();
    json::Value answer = *done, want = inline_answer;
    // Liquify's time differs from run to run.
    answer.if_object()->erase("ms");
    want.if_object()->erase("ms");
    EXPECT_EQ(answer, want);
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *inline_doc));
    EXPECT_EQ(s.active_state()->history.current_label, c.label);
    ASSERT_TRUE(s.undo());
    // Taken after the job's step is undone, so it is the state that the cancelled run has to leave
    // behind.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    // Cancelled before its result is applied: nothing changes.
    const JobCtx cancelled;
    cancelled.cancel();
    // The command picks up this already cancelled context and is refused with "cancelled". It is
    // reset afterwards so that the session no longer carries it.
    s.jobs->ctx = cancelled;
    EXPECT_EQ(refused(s, c.id, params), "cancelled");
    s.jobs->ctx.reset();
    edit_checks::expect_unchanged(s, before);
  }
  // A job over a layer with no pixels moves nothing: no step.
  Session s;
  add_doc(s);
  // Swaps in a surface with nothing drawn on it, so the same shift that changed the picture above
  // has nothing to move.
  change_doc(s, [](Document& d) { d.layers.front().content.get<Surface>() = Surface(kFormat); });
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto started = s.dispatch(kId, parsed(shift), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  auto done = s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done->find("changed"), json::Value(false));
  // The planes are reported even when nothing moved, as with an inline identity.
  EXPECT_NE(done->find("planes"), nullptr);
  edit_checks::expect_unchanged(s, before);
}

// The two commands share label, parameters and recording and differ in their menus and in when
// they are enabled.
TEST(PerspectiveCmds, TheTwoRows) {
  const CommandSpec* edit = find("edit.perspectiveWarp");
  // Both lookups are asserted before use because the loop below dereferences the pointers.
  const CommandSpec* smart = find("layer.smartObjects.perspectiveWarp");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(smart, nullptr);
  for (const CommandSpec* r : {edit, smart}) {
    EXPECT_EQ(r->label, "Perspective Warp");
    EXPECT_EQ(r->shortcut, std::nullopt);
    EXPECT_TRUE(r->recordable);
    EXPECT_EQ(r->params,
              R"({"planes":[{"src":[[x,y]×4],"dst":[[x,y]×4]}…] (corners clockwise from top-left; corners that coincide in src are linked),"straighten":"horizontal|vertical|auto"?,"interpolation":"bicubic|bilinear|nearest","layer":id?})");
  }
  EXPECT_EQ(std::vector<std::string_view>(edit->menu.begin(), edit->menu.end()), std::vector<std::string_view>{"Edit"});
  EXPECT_EQ(std::vector<std::string_view>(smart->menu.begin(), smart->menu.end()),
            (std::vector<std::string_view>{"Layer", "Smart Objects"}));
  Session s;
  add_doc(s);
  // The active layer is a raster layer, which disables only the smart object command. The "Edit"
  // command stays enabled even with empty parameters: missing planes are reported when it runs,
  // not as a reason to disable it.
  EXPECT_EQ(s.disabled_reason_with("layer.smartObjects.perspectiveWarp", parsed("{}")),
            std::optional<std::string>("the active layer is not a smart object"));
  EXPECT_EQ(s.disabled_reason_with("edit.perspectiveWarp", parsed("{}")), std::nullopt);
}

}  // namespace perspective_cmds_test
}  // namespace brevanto
