// Refine Edge ("select.refineEdge") through dispatch: the parameter refusals as a table
// (the stroke limits on both sides, the union-box bound), the six outputs with their
// replies and their one "Select and Mask" step, decontamination reported as
// "newLayerWithMask", the default output, a new document that leaves the source alone, the
// selection equal to the matting's own answer, and masks that reveal by default.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "algo/matting/refine.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/selection/mask.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace refine_edge_test {

using edit_checks::parsed;
using edit_checks::run;

constexpr std::string_view kId = "select.refineEdge";

// A 120 x 90 document with one pixel layer "disc": a light disc (radius 25 at the centre)
// on a dark ground, and a rectangular selection around the disc's left half.
void scene(Session& s, bool with_selection = true) {
  // The layers and the selection are put into a local document first, because `add_document` takes
  // it by move; after that it is reached through the session only.
  Document d = Document::create("s", 120, 90, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("disc", layer_builders::kRgba8);
  std::vector<float> px;
  for (std::int32_t y = 0; y < 90; ++y)
    for (std::int32_t x = 0; x < 120; ++x) {
      // Squared distance from the centre (60, 45), kept in whole numbers until the cast. `t` on
      // the next line turns it into a one-pixel ramp: 1 up to distance 25, 0 from 26 on. The pixel
      // (85, 50) has d2 = 650, distance about 25.5, and so t of about 0.5, a mixed edge colour for
      // the matting to work on.
      const float d2 = static_cast<float>((x - 60) * (x - 60) + (y - 45) * (y - 45));
      const float t = std::clamp(26.0f - std::sqrt(d2), 0.0f, 1.0f);
      // Four floats per pixel in row order, matching the RGBA layer that `write_region` fills. The
      // colour runs from the ground (0.2, 0.25, 0.3) to the disc (0.9, 0.85, 0.8). Alpha is 1
      // throughout, so transparency found in a result later on comes from the command.
      px.insert(px.end(), {0.2f + 0.7f * t, 0.25f + 0.6f * t, 0.3f + 0.5f * t, 1.0f});
    }
  layer_builders::pixels_of(l).write_region({0, 0, 120, 90}, px);
  d.layers.push_back(std::move(l));
  if (with_selection) {
    Surface sel = selection::empty_selection();
    // The right and bottom sides are exclusive: columns 34 to 61 and rows 20 to 69. The disc
    // starts at column 35, so the left side lies just outside it while the right side cuts through
    // its middle.
    sel.fill_rect(Rect{34, 20, 62, 70}, std::vector<float>{1.0f});
    d.selection = std::move(sel);
  }
  s.add_document(std::move(d));
  // Comes after `add_document`, since the layer is looked up in the active document.
  EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
}

// Builds `count` strokes whose points all sit at (40, 40). The number of strokes, the points per
// stroke and the brush size can thus be raised one at a time to reach one limit without touching
// another. No mode is given, so accepted rows also show that it may be left out.
json::Value strokes_of(std::size_t count, std::size_t points_each, double size) {
  json::Array list;
  for (std::size_t i = 0; i < count; ++i) {
    json::Array pts;
    for (std::size_t k = 0; k < points_each; ++k) pts.push_back(edit_checks::arr({json::Value(40), json::Value(40)}));
    list.push_back(edit_checks::obj({{"points", json::Value(std::move(pts))}, {"size", json::Value(size)}}));
  }
  return edit_checks::obj({{"refineStrokes", json::Value(std::move(list))}});
}

TEST(RefineEdge, ParameterRulesAsATable) {
  const std::string entry = R"(each refineStrokes entry must be {"points":[[x,y],…],"size":px,"mode":"add|subtract"})";
  struct Case {
    std::string name;
    json::Value params;
    std::string want;  // "ok" for accepted
  };
  // Goes before `want` in the refused rows; the refusal is compared as a whole text, not searched
  // for a part.
  const std::string pfx = "invalid parameters for `select.refineEdge`: ";
  // The limits count over the whole list. Two strokes of 50001 points are refused for their sum of
  // 100002, although a single stroke of 100000 passes. Painted area goes by size squared per
  // one-point stroke: 3 x 5000 x 5000 = 75000000 passes, 12 x 5000 x 5000 = 300000000 does not.
  // The far point 1e8 is finite and still gets the finite-numbers message, so that check bounds
  // the coordinates too. An empty output text is refused, not read as a missing key.
  const std::vector<Case> cases{
      {"null strokes", parsed(R"({"refineStrokes":null})"), "ok"},
      {"no strokes", parsed(R"({"refineStrokes":[]})"), "ok"},
      {"not an array", parsed(R"({"refineStrokes":{}})"), "refineStrokes must be an array of strokes"},
      {"4096 strokes", strokes_of(4096, 1, 1), "ok"},
      {"4097 strokes", strokes_of(4097, 1, 1), "refineStrokes holds more than 4096 strokes"},
      {"100000 points", strokes_of(1, 100000, 1), "ok"},
      {"100001 points", strokes_of(2, 50001, 1), "refineStrokes holds more than 100000 points"},
      {"75000000 painted", strokes_of(3, 1, 5000), "ok"},
      {"300000000 painted", strokes_of(12, 1, 5000), "refineStrokes paint too large an area"},
      {"entry not an object", parsed(R"({"refineStrokes":[3]})"), entry},
      {"empty points", parsed(R"({"refineStrokes":[{"points":[]}]})"), "each stroke needs a non-empty points array"},
      {"three numbers", parsed(R"({"refineStrokes":[{"points":[[1,2,3]]}]})"),
       "stroke points must be [x,y] pairs of finite numbers"},
      {"far point", parsed(R"({"refineStrokes":[{"points":[[1e8,0]]}]})"),
       "stroke points must be [x,y] pairs of finite numbers"},
      {"size 0", parsed(R"({"refineStrokes":[{"points":[[1,2]],"size":0}]})"), "stroke size must be 1..5000 px"},
      {"size text", parsed(R"({"refineStrokes":[{"points":[[1,2]],"size":"big"}]})"), "stroke size must be 1..5000 px"},
      {"mode", parsed(R"({"refineStrokes":[{"points":[[1,2]],"mode":"replace"}]})"), "stroke mode must be add|subtract"},
      {"empty output", parsed(R"({"output":""})"),
       "output must be selection|layerMask|newLayer|newLayerWithMask|newDocument|newDocumentWithMask"},
      {"subtract stroke", parsed(R"({"refineStrokes":[{"points":[[1,2],[5,5]],"mode":"subtract","size":5000}]})"), "ok"},
  };
  // A new session for each row, so the selection an accepted row leaves behind can't influence the
  // next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    scene(s);
    if (c.want == "ok") {
      // Accepted: it runs, the selection output recording its step.
      const json::Value r = edit_checks::edited_or_unchanged(s, kId, c.params, "Select and Mask");
      // Asks only for an object as the reply. What the refined selection looks like is compared in
      // the tests further down.
      EXPECT_TRUE(r.if_object() != nullptr);
    } else {
      EXPECT_EQ(edit_checks::refused(s, kId, c.params), pfx + c.want);
    }
  }
  // The stroke checks come before the document test.
  Session empty;
  EXPECT_EQ(edit_checks::refused(empty, kId, strokes_of(4097, 1, 1)), pfx + "refineStrokes holds more than 4096 strokes");
}

TEST(RefineEdge, StrokesFarApartOnAHugeCanvasAreRefusedBeforeAnyWork) {
  // Two one-pixel clicks in opposite corners: a tiny painted area, but a brush box of
  // 300000^2 cells.
  Session s;
  Document d = Document::create("huge", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  // The pixels and the selection cover just 16 x 16 at the corner, so the canvas size matters only
  // through the strokes.
  d.layers.push_back(layer_builders::pixels("p", {0, 0, 16, 16}));
  Surface sel = selection::empty_selection();
  sel.fill_rect(Rect{0, 0, 16, 16}, std::vector<float>{1.0f});
  d.selection = std::move(sel);
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  // The painted areas add up to about two pixels, far below the 75000000 accepted in the table
  // above. What is refused here is the one box that holds both clicks, about 90000000000 cells. It
  // shares its message with the painted-area limit, so the text alone doesn't tell which of the
  // two was hit.
  EXPECT_EQ(edit_checks::refused(s, kId,
                                 parsed(R"({"refineStrokes":[{"points":[[1,1]],"size":1},{"points":[[299998,299998]],"size":1}]})")),
            "invalid parameters for `select.refineEdge`: refineStrokes paint too large an area");
}

// The refined region the matting gives for the scene's selection with these settings.
std::optional<selection::Region> engine_answer(const Session& s, const matting::RefineParams& p) {
  // Reads the session's current selection, so it has to be called before the command runs;
  // afterwards the selection is either the refined one or gone.
  const Document& d = *s.active_state()->doc;
  segment::SurfaceSampler sampler(*d.layers[0].surface());
  // The selection is both the mask to refine and, through its content bounds, the region given to
  // the matting; the canvas rectangle follows as its own argument.
  auto r = matting::refine_mask_with(sampler, matting::surface_reader(*d.selection), d.selection->content_bounds(),
                                     Rect{0, 0, 120, 90}, p, nullptr);
  EXPECT_TRUE(r);
  // The result has two levels: the call may fail, or it may succeed without a region. Both come
  // back as nullopt, and a failure has also been recorded by the check above. Callers assert on
  // the optional before they read it.
  return r ? *r : std::nullopt;
}

TEST(RefineEdge, SelectionOutputEqualsTheMattingAnswerInOneStep) {
  Session s;
  scene(s);
  // The values are positional and have to stay in step with the named ones in the JSON below: 5 is
  // the radius, 20 smooth, 1 feather, 10 contrast, 20 the edge shift, and true the smart radius.
  const auto want = engine_answer(s, matting::RefineParams{5, 20, 1, 10, 20, true});
  ASSERT_TRUE(want);
  const json::Value r = edit_checks::edited(
      s, kId, parsed(R"({"radius":5,"smooth":20,"feather":1,"contrast":10,"shiftEdge":20,"smartRadius":true})"),
      "Select and Mask");
  // This output is the one that replies `selected` true; in the rows of the next test, where the
  // selection is used up or left in another document, it is false.
  EXPECT_EQ(json::write_compact(r), R"({"output":"selection","selected":true})");
  // Fetched after the edit, because an edit puts a new document into the session.
  const Surface& sel = *s.active_state()->doc->selection;
  // One value per pixel: the selection has a single channel, and the sizes would differ by a
  // factor if it had more.
  EXPECT_EQ(sel.read_region(want->bounds).size(), want->coverage.size());
  EXPECT_EQ(sel.to_interleaved(want->bounds), want->coverage);
  // The comparison above looks only inside `want->bounds`. Coverage left outside them, for
  // instance from the old rectangle, would show up here as wider bounds.
  EXPECT_EQ(sel.content_bounds(), want->bounds);
}

TEST(RefineEdge, TheSixOutputs) {
  struct Case {
    std::string params;
    // Differs from the requested output in two rows: with decontamination, `selection` and
    // `layerMask` are both reported as `newLayerWithMask`, while `newDocumentWithMask` stays what
    // it is.
    std::string output;  // reported
    // With `new_layer` and `new_document` both false, the result is expected on the source layer
    // itself.
    bool new_layer, new_document, with_mask;
  };
  // Five of the outputs are asked for here; the plain selection output, which makes no layer or
  // mask, has the test above.
  const Case cases[] = {
      {R"({"output":"layerMask","radius":3})", "layerMask", false, false, true},
      {R"({"output":"newLayer","radius":3})", "newLayer", true, false, false},
      {R"({"output":"newLayerWithMask","radius":3})", "newLayerWithMask", true, false, true},
      {R"({"output":"selection","decontaminate":true,"radius":3})", "newLayerWithMask", true, false, true},
      {R"({"output":"layerMask","decontaminate":true,"radius":3,"amount":50})", "newLayerWithMask", true, false, true},
      {R"({"output":"newDocument","radius":3})", "newDocument", false, true, false},
      {R"({"output":"newDocumentWithMask","radius":3,"decontaminate":true})", "newDocumentWithMask", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    scene(s);
    // One expected region serves all rows, since they share radius 3. Decontamination and its
    // amount have no place in these parameters: they must not change the coverage.
    const auto want = engine_answer(s, matting::RefineParams{3, 0, 0, 0, 0, false});
    ASSERT_TRUE(want);
    const LayerId source = s.active_state()->doc->layers[0].id;
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto r = run(s, kId, parsed(c.params));
    ASSERT_TRUE(r) << r.error();
    const json::Object& o = *r->if_object();
    EXPECT_EQ(*o.at("output").if_string(), c.output);
    EXPECT_EQ(o.at("selected"), json::Value(false));
    // A raw pointer into the document that is active after the run. For the new-document rows that
    // is already the new one.
    const Document* d = s.active_state()->doc.get();
    const Layer* made = nullptr;
    if (c.new_document) {
      // A document of its own; the source keeps its selection and history.
      ASSERT_EQ(s.docs.size(), before.docs + 1);
      // The new document is appended, so its index is the last one.
      EXPECT_EQ(o.at("document"), json::Value(static_cast<std::uint64_t>(s.docs.size() - 1)));
      EXPECT_EQ(d->name, "Untitled");
      EXPECT_EQ(d->width, 120u);
      ASSERT_EQ(d->layers.size(), 1u);
      made = &d->layers[0];
      EXPECT_EQ(made->name, "disc");
      // The source is found under its old index. Comparing `src.doc` with the snapshot compares
      // pointers, so it has to be the very same document object and not an equal copy.
      const DocState& src = s.docs[*before.active];
      EXPECT_EQ(src.doc, before.doc);
      EXPECT_EQ(src.history.entries(), before.history);
    } else if (c.new_layer) {
      ASSERT_EQ(d->layers.size(), 2u);
      made = &d->layers[1];
      EXPECT_EQ(made->name, "disc copy");
      // The source is hidden and the copy above it becomes active. The selection is gone, because
      // its shape now lives in the copy's alpha or mask.
      EXPECT_FALSE(d->layers[0].visible);
      EXPECT_EQ(s.active_state()->active_layer, made->id);
      EXPECT_FALSE(d->selection);
      edit_checks::expect_one_step(s, before, "Select and Mask");
      // Both pointers are taken anew after the step check, since they lead into a shared document
      // that the session may have replaced meanwhile.
      d = s.active_state()->doc.get();
      made = &d->layers[1];
    } else {
      // Looked up by the id saved before the run, which shows that the mask went onto the existing
      // layer.
      made = d->layer(source);
      EXPECT_FALSE(d->selection);
      edit_checks::expect_one_step(s, before, "Select and Mask");
      d = s.active_state()->doc.get();
      made = d->layer(source);
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(o.at("layer"), json::Value(made->id.value));
    ASSERT_EQ(bool(made->mask), c.with_mask);
    if (c.with_mask) {
      EXPECT_TRUE(made->mask->enabled && made->mask->linked);
      EXPECT_EQ(made->mask->density, 1.0f);
      EXPECT_EQ(made->mask->surface.to_interleaved(want->bounds), want->coverage);
      EXPECT_EQ(made->mask->surface.content_bounds(), want->bounds);
    } else {
      // The pixels carry the coverage as their alpha.
      const Surface& px = *made->surface();
      const std::vector<float> got = px.read_region(want->bounds);
      // `got` holds four floats per pixel and `coverage` one byte value, hence i * 4 + 3 for the
      // alpha. The source was opaque, so alpha is coverage / 255. The tolerance is half an 8-bit
      // step: 128 against 129 differs by a whole step and fails.
      for (std::size_t i = 0; i < want->coverage.size(); ++i)
        ASSERT_NEAR(got[i * 4 + 3], want->coverage[i] / 255.0f, 0.5f / 255.0f) << i;
      // A pixel far outside the selection has to be fully transparent.
      EXPECT_EQ(px.rgba(2, 2)[3], 0.0f);
    }
  }
}

TEST(RefineEdge, DefaultOutputIsTheLayerMaskWithoutASelection) {
  // The layer carries a mask in both runs, so the second one also shows that a selection takes
  // precedence over the mask.
  for (const bool with_selection : {false, true}) {
    Session s;
    scene(s, with_selection);
    Document d = *s.active_state()->doc;
    LayerMask m = LayerMask::hide_all();
    m.surface.fill_rect(Rect{30, 30, 90, 60}, std::vector<float>{1.0f});
    d.layers[0].mask = std::move(m);
    // Documents are shared as const, so the fixture changes a copy and swaps the pointer. This
    // records no history; the step checked below is the command's alone.
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    const json::Value r = edit_checks::edited(s, kId, parsed(R"({"feather":1})"), "Select and Mask");
    EXPECT_EQ(*r.if_object()->at("output").if_string(), with_selection ? "selection" : "layerMask");
  }
}

TEST(RefineEdge, ARevealAllMaskKeepsRevealingOutsideWhatIsRefined) {
  // A reveal-all mask with one hidden spot: only the spot's edge may change; the layer
  // stays visible elsewhere, on and off the canvas.
  for (const bool spot : {true, false}) {
    SCOPED_TRACE(spot ? "one spot" : "no tiles");
    Session s;
    scene(s, false);
    Document d = *s.active_state()->doc;
    LayerMask m = LayerMask::reveal_all();
    // Hides columns and rows 20 to 29. Without the spot the mask has no edge to refine, which is
    // why the call below also accepts an unchanged document.
    if (spot) m.surface.fill_rect(Rect{20, 20, 30, 30}, std::vector<float>{0.0f});
    d.layers[0].mask = std::move(m);
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    const json::Value r = edit_checks::edited_or_unchanged(s, kId, parsed(R"({"feather":2,"radius":2})"), "Select and Mask");
    EXPECT_EQ(*r.if_object()->at("output").if_string(), "layerMask");
    const LayerMask& got = *s.active_state()->doc->layers[0].mask;
    // The first three points are on the 120 x 90 canvas, away from the spot; the last two are off
    // it, where the value comes from the mask's base. They are compared exactly, so even slight
    // darkening fails.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 80}, {5, 80}, {60, 5}, {-40, -40}, {500, 500}})
      EXPECT_EQ(got.value(x, y), 1.0f) << x << "," << y;
    // The middle of the 10 x 10 spot, about five pixels from its sides. The feather may lift it a
    // little above 0, hence a limit instead of equality.
    if (spot) EXPECT_LT(got.value(25, 25), 0.1f);
  }
}

TEST(RefineEdge, QuickSelectionEnhancesItsEdge) {
  Session s;
  scene(s, false);
  // One click at the disc's centre in a scene without a selection, so whatever gets selected
  // counts as a change. The test asks only that the run with the edge step succeeds and selects
  // something.
  auto r = run(s, "select.quick", parsed(R"({"points":[[60,45]],"size":20,"enhanceEdge":true})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->if_object()->at("changed"), json::Value(true));
}

}  // namespace refine_edge_test
}  // namespace brevanto
