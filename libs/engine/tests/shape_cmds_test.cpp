// The shape layer commands, the shape fill and stroke clipboard and combining shapes,
// through dispatch: their rows, the paint and live-shape readers' cases, shape pixels
// against a point-in-polygon oracle, combined shapes against boolean operations on masks
// sampled independently, the fill and stroke round trip between layers and documents, a
// native save and reload keeping the shape, refusals that change nothing and one undo
// step per change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "engine/commands/vector/style_forms.hpp"
#include "engine/editing/translate_vectors.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace shape_cmds_test {

using edit_checks::edited;
using edit_checks::id_of;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Exercises the shape commands from the outside: a test opens a document in a Session, sends JSON
// parameters through run, edited or refused, then reads the resulting ShapeLayer with its path,
// live parameters, paint and rendered cache. Readers and geometry functions are also called
// directly where a command would hide their result. Pixel checks go through expect_matches, whose
// inside test does not use the renderer. A newly created shape becomes the active layer and so the
// default target of the next command, which is why many calls name no layer. shape_of returns a
// reference into the current document, so tests that compare across a command copy the ShapeLayer
// first.
Document white_doc(std::uint32_t w = 60, std::uint32_t h = 40) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, static_cast<std::int32_t>(w),
                                                               static_cast<std::int32_t>(h)},
                                            {1, 1, 1, 1}));
  return d;
}

// add_document makes the last layer active; this puts the bottom one in its place, so a new shape
// lands directly above the background even when the document has more layers. The document needs
// at least one layer, because front() has no meaning on an empty list.
void open(Session& s, Document d) {
  s.add_document(std::move(d));
  s.active_state()->active_layer = s.active_state()->doc->layers.front().id;
}

// Needs an active document, since the state is dereferenced without a test. The reference follows
// the document that is active at the time of the call, so it must be fetched again after another
// document is added.
const Document& doc_of(const Session& s) { return *s.active_state()->doc; }

// The id must name a shape layer of the active document; both lookups are dereferenced directly.
// Bind the result by value when the old state is needed after a later command.
const ShapeLayer& shape_of(const Session& s, LayerId id) {
  return *doc_of(s).layer(id)->content.get_if<LayerContent::Shape>();
}

// Works on the answers of commands that report a "layer" member holding an unsigned integer, such
// as shape.create; other answers must not be passed in.
LayerId layer_of(const json::Value& info) { return LayerId{*info.find("layer")->if_number()->as_u64()}; }

// The parameters with "layer" set to the id.
json::Value with_layer(const json::Value& params, LayerId id) {
  return vector_cmds::with(params, "layer", json::Value(id.value));
}

// Expected strings in these tests list object keys in byte order and write real numbers with a
// decimal point, as in 10.0, while integers stay bare.
std::string compact(const json::Value& v) { return json::write_compact(v); }

// The alpha of the shape's rendered pixels at (x, y).
float alpha_at(const ShapeLayer& shape, int x, int y) { return shape.cache->rgba(x, y)[3]; }

// Even-odd point-in-polygon by crossing count.
bool inside_polygon(const std::vector<Point>& poly, double x, double y) {
  bool in = false;
  // j trails i by one and starts at the last corner, so the edge that closes the polygon is tested
  // too. An empty polygon skips the loop and counts as outside.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    // An edge counts when its ends lie on different sides of y, which leaves out horizontal edges
    // and so keeps the division away from zero. For the triangle (8,4), (50,12), (20,34) and the
    // point (20,8), the first edge crosses at x = 29 and the last at x = 9.6; one crossing lies to
    // the right, so the point is inside.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The covered fraction of pixel (x, y) by `inside`, sampled 16 x 16.
double sampled(const std::function<bool(double, double)>& inside, int x, int y) {
  // Samples sit at the centres of a 16 x 16 grid, so none falls on the pixel's own border. A
  // vertical edge through the middle of a pixel covers 8 of 16 columns, 128 of 256 samples, which
  // gives 0.5.
  int n = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) n += inside(x + (i + 0.5) / 16.0, y + (j + 0.5) / 16.0) ? 1 : 0;
  return n / 256.0;
}

// Compares the shape's alpha with the oracle's coverage over the canvas: pixels the oracle
// finds wholly in or out must be 1 or 0 (within one 8-bit level, or `full_tolerance`),
// edge pixels within 0.07.
void expect_matches(const ShapeLayer& shape, const Document& d, const std::function<bool(double, double)>& inside,
                    std::string_view what, double full_tolerance = 1.0 / 255.0) {
  // Both counters guard against a check that proves nothing: without them an oracle that misses
  // the canvas, compared with an empty shape, would pass.
  int edges = 0, full = 0;
  for (int y = 0; y < static_cast<int>(d.height); ++y)
    for (int x = 0; x < static_cast<int>(d.width); ++x) {
      const double want = sampled(inside, x, y);
      const float got = alpha_at(shape, x, y);
      // Comparing doubles exactly is fine here, because the oracle's value is a whole count
      // divided by 256 and so reaches 0 and 1 without rounding.
      if (want == 0.0 || want == 1.0) {
        EXPECT_NEAR(got, want, full_tolerance) << what << " at " << x << "," << y;
        full += want == 1.0;
      } else {
        // One sample is worth about 0.004, so 0.07 allows a difference of nearly 18 samples
        // between the grid and the renderer's own coverage.
        EXPECT_NEAR(got, want, 0.07) << what << " at " << x << "," << y;
        ++edges;
      }
    }
  EXPECT_GT(full, 0) << what;
  EXPECT_GT(edges, 0) << what;
}

// These corners are written out again as the oracle polygon in
// ShapePixelsMatchAPointInPolygonOracle; change both together.
json::Value triangle_path() {
  return parsed(R"({"subpaths":[{"knots":[[8,4],[50,12],[20,34]]}]})");
}

// ---- Rows ------------------------------------------------------------------------------

TEST(ShapeCmds, RowsStandInTheirFamilysOrderWithTheirEnableTests) {
  // no_doc is the reason the row's enable test gives for a session without documents.
  struct RowCase {
    std::string_view id, label;
    bool recordable;
    std::vector<std::string_view> menu;
    std::string_view no_doc;
  };
  const std::vector<RowCase> rows = {
      {"shape.create", "New Shape Layer", true, {"Layer", "New"}, "no document open"},
      {"shape.edit", "Edit Shape", true, {}, "no document open"},
      {"shape.info", "Shape Layer Info", false, {}, "no document open"},
      {"shape.rasterize", "Rasterize Shape", true, {"Layer", "Rasterize"}, "no document open"},
      {"path.style.copyFill", "Copy Fill", true, {}, "no document open"},
      {"path.style.copyStroke", "Copy Complete Stroke", true, {}, "no document open"},
      {"path.style.pasteFill", "Paste Fill", true, {}, "no document open"},
      {"path.style.pasteStroke", "Paste Complete Stroke", true, {}, "no document open"},
      {"layer.combineShapes.unite", "Unite Shapes", true, {}, "no document open"},
      {"layer.combineShapes.subtractFrontShape", "Subtract Front Shape", true, {}, "no document open"},
      {"layer.combineShapes.intersectShapeAreas", "Intersect Shape Areas", true, {}, "no document open"},
      {"layer.combineShapes.excludeOverlappingShapes", "Exclude Overlapping Shapes", true, {}, "no document open"},
      {"layer.combineShapes.mergeShapeComponents", "Merge Shape Components", true, {}, "no document open"},
  };
  // The shape rows open the family; the clipboard rows follow the saved-path rows up to
  // "path.delete"; the combine rows follow "path.fill" (other rows of the family may lie
  // between the groups, never inside them).
  const auto at = [](std::string_view id) { return *registry().position(id); };
  // The four shape rows must be directly followed by "path.list", so a row inserted among them
  // breaks this sum.
  EXPECT_EQ(at("shape.create") + 4, at("path.list"));
  // The comparisons fix only the order of the groups, which leaves room for other rows between
  // them; the loop below checks that the rows inside a group are adjacent.
  EXPECT_LT(at("path.delete"), at("path.style.copyFill"));
  EXPECT_LT(at("path.style.pasteStroke"), at("path.rename"));
  EXPECT_LT(at("path.fill"), at("layer.combineShapes.unite"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows 0, 4 and 8 open the three groups and have no predecessor to compare with. Row 12 is a
    // multiple of four but belongs to the last group, so this test passes over it and the one for
    // indexes above 8 covers it.
    if (i % 4 != 0 && i != 8 && i < 12)
      EXPECT_EQ(at(rows[i].id), at(rows[i - 1].id) + 1) << rows[i].id;
    if (i > 8) EXPECT_EQ(at(rows[i].id), at(rows[i - 1].id) + 1) << rows[i].id;
    const CommandSpec& e = registry().specs[at(rows[i].id)];
    EXPECT_EQ(e.label, rows[i].label);
    EXPECT_EQ(e.recordable, rows[i].recordable) << rows[i].id;
    EXPECT_EQ(e.shortcut, std::nullopt);
    EXPECT_TRUE(std::ranges::equal(e.menu, rows[i].menu)) << rows[i].id;
    Session none;
    EXPECT_EQ(e.enabled(none), rows[i].no_doc) << rows[i].id;
  }
  // The clipboard tests: the active shape first, then what they need of it.
  Session s;
  open(s, white_doc());
  // An enable test answers with a reason or with nothing; nothing means the command is available
  // and shows as "ok".
  auto reason = [&](std::string_view id) { return registry().specs[at(id)].enabled(s).value_or("ok"); };
  // Nothing has been copied yet either, so this message shows that the layer test comes before the
  // clipboard test.
  EXPECT_EQ(reason("path.style.pasteFill"), "active layer is not a shape layer");
  EXPECT_EQ(reason("path.style.copyFill"), "active layer is not a shape layer");
  // A null fill makes a shape without paint, and no stroke is given. Both copy commands then have
  // nothing to take, while both paste commands get as far as the empty clipboard.
  ASSERT_TRUE(run(s, "shape.create", parsed(R"({"rect":[1,1,5,5],"fill":null})")));
  EXPECT_EQ(reason("path.style.copyFill"), "shape has no fill");
  EXPECT_EQ(reason("path.style.copyStroke"), "shape has no stroke");
  EXPECT_EQ(reason("path.style.pasteFill"), "no shape fill copied");
  EXPECT_EQ(reason("path.style.pasteStroke"), "no shape stroke copied");
  s.active_state()->active_layer.reset();
  EXPECT_EQ(reason("path.style.copyFill"), "no active layer");
}

// ---- Readers ---------------------------------------------------------------------------

TEST(ShapeCmds, PaintReadersFollowTheirFormsAndWritersReadBack) {
  using vector_cmds::color;
  using vector_cmds::hex;
  const Color red{ColorMode::Rgb, {1, 0, 0, 0}, 1};
  // Hex digits may be in either case and leading # signs are optional, even repeated. An array
  // gives the components directly.
  for (std::string_view text : {R"("ff0000")", R"("#FF0000")", R"("##ff0000")", R"([1,0,0])"})
    EXPECT_EQ(color(parsed(text)), red) << text;
  // Eight digits carry the alpha last: 0x80 is 128, and 128 / 255 is about 0.502.
  EXPECT_NEAR(color(parsed(R"("#ff000080")"))->alpha, 128.0 / 255.0, 1e-7);
  // The three-digit short form is not read as a colour. This matters below, where a gradient stop
  // uses it.
  EXPECT_FALSE(color(parsed(R"("#fff")")));
  EXPECT_FALSE(color(parsed(R"([1,0])")));
  EXPECT_FALSE(color(parsed(R"({"r":1})")));
  // Array components are taken as they stand, neither scaled from 0-255 nor clamped, and a
  // component that is not a number reads as 0.
  EXPECT_EQ(color(parsed("[255,0,0]"))->c[0], 255.0f);
  EXPECT_EQ(color(parsed(R"(["a",1,1])"))->c[0], 0.0f);
  EXPECT_EQ(hex(red), "#ff0000");
  // The writer adds alpha digits when the colour is not opaque: 0.5 x 255 is 127.5, written as 80.
  // Opaque red above stays at six digits.
  EXPECT_EQ(hex(Color{ColorMode::Rgb, {0, 0, 1, 0}, 0.5f}), "#0000ff80");

  auto fill = [](std::string_view text) { return vector_cmds::parse_fill(parsed(text)); };
  const auto plain = fill(R"({"gradient":{}})");
  // Two levels have to be tested: the outer result fails on an unreadable fill, and the inner one
  // is empty when the fill is null, meaning no paint.
  ASSERT_TRUE(plain && *plain);
  const auto& g = std::get<Fill::Gradient>((*plain)->value);
  EXPECT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_EQ(g.scale, 1.0f);
  EXPECT_EQ(g.style, effects::GradientStyle::Linear);
  // A stop with an unreadable colour is dropped, not refused. Giving "stops" at all turns off the
  // two default stops, so this gradient ends up with none.
  EXPECT_TRUE(std::get<Fill::Gradient>((**fill(R"({"gradient":{"stops":[[0,"#fff"]]}})")).value).stops.empty());
  // Style names are matched with their case; "Radial" is not recognised and falls back to linear
  // without an error.
  EXPECT_EQ(std::get<Fill::Gradient>((**fill(R"({"gradient":{"style":"Radial"}})")).value).style,
            effects::GradientStyle::Linear);
  // Scale is given in percent and stored as a factor, so 50 becomes 0.5.
  const auto& pat = std::get<Fill::Pattern>((**fill(R"({"pattern":"Bricks","scale":50})")).value);
  EXPECT_EQ(pat.name, "Bricks");
  EXPECT_EQ(pat.scale, 0.5f);
  EXPECT_EQ(fill(R"({"pattern":3})").error(), R"(unrecognised fill {"pattern":3})");
  EXPECT_FALSE(*fill("null"));
  // The writers' forms read back to the same fill (the fields they write).
  const auto rich = fill(R"({"gradient":{"stops":[[0,"#102030"],[0.5,"#ff000080"]],"angle":30,"scale":150,)"
                         R"("style":"diamond","reverse":true}})");
  ASSERT_TRUE(rich && *rich);
  // The comparison is between two parsed fills, not between texts: the first is written out, read
  // again and must come back equal, including the stop's alpha, the 150 percent scale and the
  // reverse flag.
  EXPECT_EQ(**fill(compact(vector_cmds::fill_json(**rich))), **rich);

  // There is no current stroke to merge into, and green is the paint to start from. The last
  // expectation of this test sees that green, because its input names no colour.
  auto stroke = [](std::string_view text) {
    return vector_cmds::parse_stroke(parsed(text), std::nullopt, Color{ColorMode::Rgb, {0, 1, 0, 0}, 1});
  };
  struct StrokeCase {
    std::string_view in, error;
  };
  // Limits are checked in the caller's units: opacity in percent, dashes in multiples of the
  // stroke width. Two zero dashes add up to 0, below the 0.01 minimum, so they are refused as a
  // pattern even though neither length is negative.
  const StrokeCase refusals[] = {
      {"true", "stroke must be an object or null"},
      {R"({"width":-1})", "`width` must be a finite number between 0 and 1000000"},
      {R"({"dashOffset":"x"})", "`dashOffset` must be a finite number between -1000000 and 1000000"},
      {R"({"opacity":101})", "`opacity` must be a finite number between 0 and 100"},
      {R"({"cap":"Round"})", "unknown cap `Round`"},
      {R"({"join":3})", "`join` must be a string"},
      {R"({"color":null})", "stroke colour cannot be null"},
      {R"({"dashes":[0,0]})", "dash pattern total must be at least 0.01 widths"},
      {R"({"dashes":"1"})", "`dashes` must be an array (multiples of the width)"},
      {R"({"dashes":[1,-2]})", "dash lengths must be finite numbers between 0 and 10000 widths"},
  };
  for (const StrokeCase& c : refusals) EXPECT_EQ(stroke(c.in).error(), c.error) << c.in;
  // false means no stroke, as null does for a fill, while true is refused above.
  EXPECT_FALSE(*stroke("false"));
  // Opacity 50 is stored as 0.5, "centre" is taken as the centre alignment, and the miter limit
  // left out becomes 100.
  const auto two = stroke(R"({"width":2,"opacity":50,"align":"centre","dashes":[1,2]})");
  ASSERT_TRUE(two && *two);
  EXPECT_EQ((*two)->width, 2.0f);
  EXPECT_EQ((*two)->opacity, 0.5f);
  EXPECT_EQ((*two)->miter_limit, 100.0f);
  EXPECT_EQ((*two)->align, vector::StrokeAlign::Center);
  EXPECT_EQ((*two)->dashes, (std::vector<float>{1, 2}));
  EXPECT_EQ(std::get<Fill::Solid>((*two)->paint.value).color, (Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}));
}

TEST(ShapeCmds, LiveShapeParametersFollowTheirKinds) {
  // `current` supplies what the parameters leave out, which is how an edit can change one value
  // and keep the rest.
  auto live = [](std::string_view kind, std::string_view params,
                 std::optional<vector::LiveShape> current = std::nullopt) {
    return vector_cmds::live_from_params("shape.create", kind, parsed(params), current);
  };
  using vector::LiveShape;
  // Stars and polygons share one type; star_ratio tells them apart, and a plain polygon has ratio
  // 1. The helper needs a successful result of that type.
  auto poly = [&](std::string_view kind, std::string_view params, std::optional<LiveShape> cur = std::nullopt) {
    return std::get<LiveShape::Polygon>(live(kind, params, cur)->value);
  };
  EXPECT_EQ(poly("star", R"({"rect":[0,0,10,10]})").sides, 5u);
  EXPECT_EQ(poly("star", R"({"rect":[0,0,10,10]})").star_ratio, 0.5);
  // Out-of-range values are brought into range instead of refused: 2.5 sides end as 3, 1000 as
  // 100, and a star ratio of 0 becomes 0.01.
  EXPECT_EQ(poly("star", R"({"rect":[0,0,10,10],"sides":2.5})").sides, 3u);
  EXPECT_EQ(poly("star", R"({"rect":[0,0,10,10],"sides":1000})").sides, 100u);
  EXPECT_EQ(poly("star", R"({"rect":[0,0,10,10],"starRatio":0})").star_ratio, 0.01);
  const LiveShape star = *live("star", R"({"rect":[0,0,10,10],"starRatio":0.3})");
  // Turning a star into a polygon keeps its rectangle but not its ratio of 0.3, since the old
  // ratio would leave the outline a star.
  EXPECT_EQ(poly("polygon", "{}", star).star_ratio, 1.0);
  EXPECT_EQ(poly("polygon", "{}", star).rect, (std::array<double, 4>{0, 0, 10, 10}));
  const LiveShape square = *live("rect", R"({"rect":[1,2,3,4]})");
  // The square has zero radii, so "roundRect" without radii would look unchanged; it gets 10 at
  // each corner instead.
  EXPECT_EQ(std::get<LiveShape::Rect>(live("roundRect", "{}", square)->value).radii,
            (std::array<double, 4>{10, 10, 10, 10}));
  EXPECT_EQ(std::get<LiveShape::Rect>(live("rect", R"({"rect":[0,0,1,1],"radii":[1,2,3,4]})")->value).radii,
            (std::array<double, 4>{1, 2, 3, 4}));
  // A negative line weight is raised to 0. A missing end point, in contrast, has no usable default
  // and is refused.
  EXPECT_EQ(std::get<LiveShape::Line>(live("line", R"({"from":[0,0],"to":[1,1],"weight":-4})")->value).weight, 0.0);
  EXPECT_EQ(live("line", R"({"to":[1,1]})").error().message(),
            "invalid parameters for `shape.create`: `from`: [x, y] is required");
  EXPECT_EQ(live("circle", "{}").error().message(), "invalid parameters for `shape.create`: unknown kind `circle`");
  EXPECT_EQ(live("ellipse", "{}").error().message(),
            "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required");
  // The shape tools' preview path: the live shape's outline; "path" is no live kind.
  const auto preview = vector_cmds::shape_path(parsed(R"({"rect":[1,2,3,4]})"));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->subpaths.size(), 1u);
  EXPECT_EQ(preview->subpaths[0].knots.size(), 4u);
  // The rectangle is x, y, width and height, whereas the box holds two corners: 1 + 3 gives 4 and
  // 2 + 4 gives 6.
  EXPECT_EQ(preview->control_bounds(), (vector::Box{1, 2, 4, 6}));
  EXPECT_EQ(vector_cmds::shape_path(parsed(R"({"kind":"path"})")).error().message(),
            "invalid parameters for `shape.create`: unknown kind `path`");
}

// ---- shape.create, shape.info ----------------------------------------------------------

// Free Transform Path on a shape layer keeps the live shapes an affine transform keeps: a
// scaled rounded rectangle stays one with its radii scaled, a quarter turn keeps a rectangle
// with equal radii and drops a polygon, a mirrored ellipse stays an ellipse, and 30° makes a
// plain path; a four-corner distortion always does.
TEST(ShapeCmds, TransformPathKeepsTheLiveShapesAnAffineTransformKeeps) {
  // The reported kind follows the geometry, not the word used to create it: a "rect" with radii of
  // 2 is reported as "roundedRect". The turned rectangle has four equal radii because its corners
  // change places, and with equal ones the result is the same.
  const struct {
    const char* create;
    const char* transform;
    const char* kind;  // shape.info's kind afterwards
  } cases[] = {
      {R"({"kind":"rect","rect":[10,10,30,20],"radii":[2,2,2,2]})", R"({"name":"layer","scaleX":2,"scaleY":3})", "roundedRect"},
      {R"({"kind":"rect","rect":[10,10,30,20]})", R"({"name":"layer","angle":30})", "path"},
      {R"({"kind":"rect","rect":[10,10,30,20],"radii":[3,3,3,3]})", R"({"name":"layer","angle":90})", "roundedRect"},
      {R"({"kind":"polygon","rect":[10,10,30,30],"sides":5})", R"({"name":"layer","angle":90})", "path"},
      {R"({"kind":"ellipse","rect":[10,10,30,20]})", R"({"name":"layer","scaleX":-1})", "ellipse"},
      {R"({"kind":"ellipse","rect":[10,10,30,20]})", R"({"name":"layer","quad":[[10,10],[40,12],[44,30],[8,30]]})", "path"},
  };
  // A session per case makes the new shape the active layer, so both the transform and the
  // shape.info call that follows act on it without naming it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.create) + " " + c.transform);
    Session s;
    open(s, white_doc());
    ASSERT_TRUE(run(s, "shape.create", parsed(c.create)));
    edited(s, "path.transform", parsed(c.transform), "Transform Path");
    const json::Value after = *run(s, "shape.info", json::Value());
    EXPECT_EQ(compact(*after.find("kind")), std::string("\"") + c.kind + "\"");
  }
  // The scaled rounded rectangle's radii are doubled (the smaller of the two scales).
  Session s;
  open(s, white_doc());
  ASSERT_TRUE(run(s, "shape.create", parsed(R"({"kind":"rect","rect":[10,10,30,20],"radii":[2,2,2,2]})")));
  edited(s, "path.transform", parsed(R"({"name":"layer","scaleX":2,"scaleY":3})"), "Transform Path");
  const json::Value info = *run(s, "shape.info", json::Value());
  EXPECT_EQ(compact(*info.find("live")->find("radii")), "[4.0,4.0,4.0,4.0]");
}

// A layer moved by an offset moves its vector content: a shape layer's path and live shape
// (rendered again where it now is) and a linked vector mask, also inside a group; an
// unlinked vector mask stays.
TEST(ShapeCmds, TranslatingALayerMovesItsShapeAndItsLinkedVectorMask) {
  Session s;
  open(s, white_doc());
  ASSERT_TRUE(run(s, "shape.create", parsed(R"({"kind":"rect","rect":[10,10,20,10]})")));
  const Document& d = doc_of(s);
  // Index 1 is the new shape, above the background at index 0. It is copied, so the translations
  // below work on separate layers and the session's document stays as it is.
  const Layer shape_layer = d.layers[1];
  const Path square = shape_of(s, shape_layer.id).path;
  // Builds the layer again for each value of `linked`, with a mask path equal to the shape's path.
  // Wrapping it in a group makes translate_vectors descend to reach it, and the child is returned
  // by value because the group ends with the call.
  auto moved_layer = [&](bool linked) {
    Layer l = shape_layer;
    l.vector_mask = VectorMask{square, true, linked, 1.0f, 0.0f};
    Layer group = layer_builders::group("Group", LayerList{l});
    vector_cmds::translate_vectors(d, group, 5, -3);
    return group.content.get<LayerContent::Group>().children[0];
  };
  // The expected path comes from the plain affine offset, so 10 + 5 and 10 - 3 put the rectangle's
  // corner at (15, 7).
  const Path moved = square.transform(Affine::translate(5, -3));
  for (bool linked : {true, false}) {
    SCOPED_TRACE(linked);
    const Layer l = moved_layer(linked);
    const ShapeLayer& shape = l.content.get<ShapeLayer>();
    EXPECT_EQ(shape.path, moved);
    EXPECT_EQ(shape.live, (vector::LiveShape{vector::LiveShape::Rect{{15, 7, 20, 10}, {0, 0, 0, 0}}}));
    ASSERT_TRUE(shape.cache);
    // Bounds are corners while the live rectangle holds a size: 15 + 20 is 35 and 7 + 10 is 17. A
    // cache that had not been rendered again would still begin at (10, 10).
    EXPECT_EQ(shape.cache->content_bounds(), (Rect{15, 7, 35, 17}));
    // The linked flag concerns the mask alone; the shape's own path moves in both rounds.
    EXPECT_EQ(l.vector_mask->path, linked ? moved : square);
  }
}

TEST(ShapeCmds, CreateMakesARenderedShapeLayerAboveTheActiveOne) {
  Session s;
  open(s, white_doc());
  // No fill is passed below, so the shape takes this colour: 0.2, 0.4 and 0.6 of 255 are 51, 102
  // and 153, or 33, 66 and 99 in hex.
  s.tool.foreground = {0.2f, 0.4f, 0.6f, 1.0f};
  const json::Value info = edited(s, "shape.create", parsed(R"({"kind":"rect","rect":[10,10,30,20]})"), "New Shape Layer");
  const Document& d = doc_of(s);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[1].name, "Rectangle 1");
  EXPECT_EQ(s.active_state()->active_layer, d.layers[1].id);
  EXPECT_EQ(compact(*info.find("fill")), R"("#336699")");
  EXPECT_EQ(compact(*info.find("kind")), R"("rect")");
  EXPECT_EQ(compact(*info.find("live")), R"({"kind":"rect","radii":[0.0,0.0,0.0,0.0],"rect":[10.0,10.0,30.0,20.0]})");
  // The answer gives bounds as x, y, width and height. The cache's rectangle a few lines down
  // holds corners, hence 40 and 30 there.
  EXPECT_EQ(compact(*info.find("bounds")), "[10,10,30,20]");
  EXPECT_TRUE(info.find("stroke")->is_null());
  const ShapeLayer& shape = shape_of(s, d.layers[1].id);
  EXPECT_EQ(shape.cache->content_bounds(), (Rect{10, 10, 40, 30}));
  // Without parameters shape.info describes the active layer, which is the one just created, and
  // must give the same answer as shape.create did.
  EXPECT_EQ(*run(s, "shape.info", json::Value()), info);

  // Names by kind as passed; a kind left out is "rect".
  struct NameCase {
    std::string_view params, name, kind;
  };
  // Numbers are counted per base name, so these cases depend on their order and on "Rectangle 1"
  // made above: "rectangle" gives 2, and the one without a kind gives 3 although a rounded
  // rectangle came between. An empty name that is passed is kept, not replaced.
  const NameCase names[] = {
      {R"({"kind":"rectangle","rect":[0,0,4,4]})", "Rectangle 2", "rect"},
      {R"({"kind":"roundRect","rect":[0,0,40,40]})", "Rounded Rectangle 1", "roundedRect"},
      {R"({"rect":[0,0,4,4]})", "Rectangle 3", "rect"},
      {R"({"kind":"star","rect":[0,0,9,9]})", "Star 1", "star"},
      {R"({"kind":"polygon","rect":[0,0,9,9]})", "Polygon 1", "polygon"},
      {R"({"kind":"line","from":[0,0],"to":[9,9]})", "Line 1", "line"},
      {R"({"kind":"path","path":{"subpaths":[{"knots":[[0,0],[5,0],[0,5]]}]}})", "Shape 1", "path"},
      {R"({"kind":"ellipse","rect":[0,0,9,9],"name":""})", "", "ellipse"},
  };
  for (const NameCase& c : names) {
    const auto r = run(s, "shape.create", parsed(c.params));
    ASSERT_TRUE(r) << c.params << ": " << r.error();
    EXPECT_EQ(*r->find("name")->if_string(), c.name) << c.params;
    EXPECT_EQ(*r->find("kind")->if_string(), c.kind) << c.params;
  }
  // A null fill is different from a missing one: missing means the foreground colour, null means
  // no fill.
  const auto nofill = run(s, "shape.create", parsed(R"({"rect":[0,0,4,4],"fill":null})"));
  EXPECT_TRUE(nofill->find("fill")->is_null());
}

TEST(ShapeCmds, ShapePixelsMatchAPointInPolygonOracle) {
  Session s;
  open(s, white_doc());
  const json::Value info = edited(
      s, "shape.create", edit_checks::obj({{"kind", json::Value("path")}, {"path", triangle_path()}, {"fill", json::Value("#ff0000")}}),
      "New Shape Layer");
  // The same corners as triangle_path, given here as plain points so that the oracle does not
  // depend on the path reader.
  const std::vector<Point> tri{{8, 4}, {50, 12}, {20, 34}};
  const ShapeLayer& shape = shape_of(s, layer_of(info));
  expect_matches(shape, doc_of(s), [&](double x, double y) { return inside_polygon(tri, x, y); }, "triangle");
  // This pixel lies well inside: at y = 15 the triangle runs from about x = 12 to x = 46. The
  // colour must be the fill at full alpha, with no white mixed in from the layer below.
  EXPECT_EQ(shape.cache->rgba(25, 15), (std::array<float, 4>{1, 0, 0, 1}));

  // A star from its live parameters: its outline polygon (the path's corner knots) is
  // the oracle's polygon.
  const json::Value star = *run(s, "shape.create", parsed(R"({"kind":"star","rect":[5,2,40,34],"sides":6})"));
  const ShapeLayer& st = shape_of(s, layer_of(star));
  std::vector<Point> pts;
  for (const Knot& k : st.path.subpaths.at(0).knots) pts.push_back(k.anchor);
  // Six sides give twelve corners, six outer points and six inner ones in turn. The count also
  // makes sure that the polygon passed to the oracle is the whole star.
  EXPECT_EQ(pts.size(), 12u);
  expect_matches(st, doc_of(s), [&](double x, double y) { return inside_polygon(pts, x, y); }, "star");
}

TEST(ShapeCmds, CreateRefusalsChangeNothing) {
  Session s;
  open(s, white_doc());
  // A real shape to aim "addTo" at, so that the bad "op" case fails for its operation and not for
  // its target.
  const LayerId shape = layer_of(*run(s, "shape.create", parsed(R"({"rect":[0,0,4,4]})")));
  const LayerId pixels = doc_of(s).layers[0].id;
  const std::string p = std::to_string(pixels.value), sh = std::to_string(shape.value);
  struct Case {
    std::string params, error;
  };
  // "knot 0.0" names the subpath first and the knot second. The height 4e9 is a finite number but
  // lies beyond the coordinate limit, and the last three cases cover a target of the wrong type,
  // an unknown operation and an id with no layer.
  const Case cases[] = {
      {"{}", "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required"},
      {R"({"kind":"path"})", "invalid parameters for `shape.create`: kind \"path\" needs `path`"},
      {R"({"kind":"path","path":{"subpaths":[{"knots":[[1]]}]}})",
       "invalid parameters for `shape.create`: knot 0.0: expected [x, y]"},
      {R"({"rect":[0,0,4,4],"fill":{"pattern":3}})",
       R"(invalid parameters for `shape.create`: unrecognised fill {"pattern":3})"},
      {R"({"rect":[0,0,4,4],"stroke":{"cap":"Round"}})", "invalid parameters for `shape.create`: unknown cap `Round`"},
      {R"({"rect":[0,0,4,4e9]})",
       "invalid parameters for `shape.create`: shape coordinates must be finite and within ±1000000 px"},
      {R"({"rect":[0,0,4,4],"addTo":)" + p + "}", "layer " + p + " is a Pixel layer, not a shape layer"},
      {R"({"rect":[0,0,4,4],"addTo":)" + sh + R"(,"op":"or"})", "invalid parameters for `shape.create`: unknown `op`"},
      {R"({"rect":[0,0,4,4],"addTo":99999})", "no such layer 99999"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, "shape.create", parsed(c.params)), c.error) << c.params;
  Session none;
  // This message comes from the enable test before the command runs, which explains its different
  // wording from the parameter errors above.
  EXPECT_EQ(run(none, "shape.create", parsed(R"({"rect":[0,0,4,4]})")).error(), "command `shape.create` is not available right now: no document open");
}

TEST(ShapeCmds, AddToAppendsSubpathsWithTheOperation) {
  Session s;
  open(s, white_doc());
  const LayerId id = layer_of(*run(s, "shape.create", parsed(R"({"rect":[2,2,30,30],"stroke":{"width":2},"fill":"#00ff00"})")));
  // The default fill rule would not show whether adding a subpath resets the rule, so it is
  // changed first.
  ASSERT_TRUE(run(s, "shape.edit", parsed(R"({"fillRule":"evenodd"})")));
  const std::size_t layers = doc_of(s).layers.size();
  const std::string target = std::to_string(id.value);
  // The blue fill passed here has no effect: with "addTo" the target keeps its own paint, and the
  // test checks further down that it is still green.
  const json::Value info = edited(s, "shape.create",
                                  parsed(R"({"kind":"ellipse","rect":[10,10,10,10],"fill":"#0000ff","addTo":)" + target +
                                         R"(,"op":"subtract"})"),
                                  "Add Shape");
  EXPECT_EQ(doc_of(s).layers.size(), layers);
  // A rectangle with an ellipse cut out can't be described by one set of live parameters, so the
  // layer becomes a plain path.
  EXPECT_EQ(*info.find("kind")->if_string(), "path");
  const ShapeLayer& shape = shape_of(s, id);
  ASSERT_EQ(shape.path.subpaths.size(), 2u);
  EXPECT_EQ(shape.path.subpaths[1].op, PathOp::Subtract);
  EXPECT_EQ(shape.path.fill_rule, FillRule::EvenOdd);
  EXPECT_EQ(compact(*info.find("fill")), R"("#00ff00")");
  EXPECT_TRUE(shape.stroke);
  // The hole shows in the pixels.
  EXPECT_EQ(alpha_at(shape, 15, 15), 0.0f);
  // The square covers 2 to 32 and the ellipse 10 to 20 in both directions, so (15, 15) is its
  // centre and (5, 15) lies in the square but clear of the hole.
  EXPECT_EQ(alpha_at(shape, 5, 15), 1.0f);
  // "op" or "addTo" of another type is refused; "op" left out combines.
  EXPECT_EQ(refused(s, "shape.create", parsed(R"({"rect":[40,0,5,5],"addTo":)" + target + R"(,"op":1})")),
            "invalid parameters for `shape.create`: `op`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(refused(s, "shape.create", parsed(R"({"rect":[40,0,5,5],"addTo":")" + target + R"("})")),
            "invalid parameters for `shape.create`: `addTo`: invalid type: string \"" + target + "\", expected u64");
  ASSERT_TRUE(run(s, "shape.create", parsed(R"({"rect":[40,0,5,5],"addTo":)" + target + "}")));
  EXPECT_EQ(shape_of(s, id).path.subpaths.back().op, PathOp::Combine);
  ASSERT_TRUE(run(s, "shape.create", parsed(R"({"rect":[40,0,5,5]})")));
  // The same parameters without "addTo" make a layer of their own, which is why the count rises
  // only now.
  EXPECT_EQ(doc_of(s).layers.size(), layers + 1);
}

// ---- shape.edit ------------------------------------------------------------------------

TEST(ShapeCmds, EditChangesWhatItsKeysSay) {
  Session s;
  open(s, white_doc(120, 90));
  auto make = [&](std::string_view params) { return layer_of(*run(s, "shape.create", parsed(params))); };
  // The layer is named in each edit because every `make` moves the active layer to its new shape.
  // `edited` is told the label that the change must carry.
  auto edit = [&](LayerId id, std::string params) {
    return edited(s, "shape.edit", with_layer(parsed(params), id), "Edit Shape");
  };
  // A star keeps its rect and ratio when only the sides change.
  const LayerId star = make(R"({"kind":"star","rect":[0,0,40,40],"starRatio":0.3})");
  edit(star, R"({"sides":6})");
  EXPECT_EQ(shape_of(s, star).live,
            (vector::LiveShape{vector::LiveShape::Polygon{{0, 0, 40, 40}, 6, 0.3}}));
  // A rectangle with a radius becomes a rounded rectangle.
  const LayerId rect = make(R"({"rect":[10,10,40,20]})");
  EXPECT_EQ(*edit(rect, R"({"kind":"rect","radius":8})").find("kind")->if_string(), "roundedRect");
  // The matrix doubles both axes: the rectangle 10,10,40,20 becomes 20,20,80,40 and the radius
  // goes from 8 to 16. The shape stays live because a rounded rectangle can still describe the
  // result.
  edit(rect, R"({"transform":[2,0,0,2,0,0]})");
  EXPECT_EQ(shape_of(s, rect).live, (vector::LiveShape{vector::LiveShape::Rect{{20, 20, 80, 40}, {16, 16, 16, 16}}}));
  const vector::LiveShape before = *shape_of(s, rect).live;
  // Five numbers are not a matrix. The command succeeds and leaves the shape as it was, so `run`
  // is used here and not `edited`.
  ASSERT_TRUE(run(s, "shape.edit", with_layer(parsed(R"({"transform":[1,0,0,1,5]})"), rect)));
  EXPECT_EQ(shape_of(s, rect).live, before);
  // The offset is added to the transformed position: 20 + 3 and 20 + 4 give 23 and 24, with size
  // and radii untouched.
  edit(rect, R"({"move":[3,4]})");
  EXPECT_EQ(shape_of(s, rect).live, (vector::LiveShape{vector::LiveShape::Rect{{23, 24, 80, 40}, {16, 16, 16, 16}}}));
  EXPECT_EQ(compact(*run(s, "shape.info", with_layer(parsed("{}"), rect))->find("bounds")), "[23,24,80,40]");
  // Operations: every subpath but the first, or the one named.
  const LayerId three = make(
      R"({"kind":"path","path":{"subpaths":[{"knots":[[0,0],[9,0],[0,9]]},{"knots":[[1,1],[5,1],[1,5]]},{"knots":[[2,2],[4,2],[2,4]]}]}})");
  // Without "subpath" the first component keeps Combine, since it is the area that the following
  // ones act on.
  edit(three, R"({"op":"exclude"})");
  std::vector<PathOp> ops;
  for (const Subpath& sp : shape_of(s, three).path.subpaths) ops.push_back(sp.op);
  EXPECT_EQ(ops, (std::vector<PathOp>{PathOp::Combine, PathOp::Exclude, PathOp::Exclude}));
  // A negative index counts from the end, so -1 is index 2 of three.
  edit(three, R"({"op":"subtract","subpath":-1})");
  EXPECT_EQ(shape_of(s, three).path.subpaths[2].op, PathOp::Subtract);
  // The operation on index 2 must stay Subtract, which shows that naming one component leaves the
  // others alone.
  edit(three, R"({"op":"combine","subpath":1})");
  EXPECT_EQ(shape_of(s, three).path.subpaths[1].op, PathOp::Combine);
  EXPECT_EQ(shape_of(s, three).path.subpaths[2].op, PathOp::Subtract);
  // The fill rule knows only "evenodd", in any case.
  edit(three, R"({"fillRule":"EvenOdd"})");
  EXPECT_EQ(shape_of(s, three).path.fill_rule, FillRule::EvenOdd);
  // An unknown spelling is not refused and does not keep the current rule: it sets NonZero,
  // although the path was EvenOdd a moment ago.
  edit(three, R"({"fillRule":"even-odd"})");
  EXPECT_EQ(shape_of(s, three).path.fill_rule, FillRule::NonZero);
  // A stroke merges into the current one; without one it starts in the foreground colour.
  s.tool.foreground = {0, 0, 1, 1};
  edit(three, R"({"stroke":{"width":4}})");
  // Opacity goes out in percent, matching the form it is read in. The blue comes from the
  // foreground set just above, because this path had no stroke yet.
  EXPECT_EQ(compact(*run(s, "shape.info", with_layer(parsed("{}"), three))->find("stroke")),
            R"({"align":"center","cap":"butt","dashOffset":0.0,"dashes":[],"fill":"#0000ff","join":"miter","miterLimit":100.0,"opacity":100.0,"width":4.0})");
  edit(three, R"({"stroke":{"color":"#ff0000","dashes":[2,1]}})");
  // The width alone is given, so the dashes and the red set by the previous edit have to survive
  // the merge.
  edit(three, R"({"stroke":{"width":6}})");
  EXPECT_EQ(shape_of(s, three).stroke->dashes, (std::vector<float>{2, 1}));
  EXPECT_EQ(shape_of(s, three).stroke->width, 6.0f);
  EXPECT_EQ(vector_cmds::hex(std::get<Fill::Solid>(shape_of(s, three).stroke->paint.value).color), "#ff0000");
  edit(three, R"({"name":""})");
  EXPECT_EQ(doc_of(s).layer(three)->name, "");
  // A path and a live shape together: the live shape wins.
  edit(three, R"({"path":{"subpaths":[{"knots":[[0,0],[1,0],[0,1]]}]},"kind":"ellipse","rect":[0,0,10,10]})");
  EXPECT_EQ(*run(s, "shape.info", with_layer(parsed("{}"), three))->find("kind")->if_string(), "ellipse");
}

TEST(ShapeCmds, EditRefusalsChangeNothing) {
  Document d = white_doc();
  d.layers.push_back(layer_builders::group("Locked", {}));
  Session s;
  open(s, std::move(d));
  // The shape lands between the background and the group, which matters for the edit that moves it
  // into the group below.
  const LayerId plain = layer_of(*run(s, "shape.create", parsed(R"({"kind":"path","path":{"subpaths":[{"knots":[[0,0],[9,0],[0,9]]}]}})")));
  const LayerId group = id_of(doc_of(s), "Locked");
  // A shape inside a group with the pixels lock.
  ASSERT_TRUE(s.edit("set up", [&](Document& doc, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    Layer moved = *doc.remove(plain);
    // The group is looked up after the removal on purpose. Taking out a layer below it shifts the
    // group in the list, and a pointer obtained earlier would no longer point at it.
    Layer* g = doc.layer_mut(group);
    // The lock is put on the group and not on the shape, so the refusal below shows that a
    // parent's lock applies to its children.
    g->locks.pixels = true;
    g->content.get_if<LayerContent::Group>()->children.push_back(std::move(moved));
    return json::Value();
  }));
  EXPECT_EQ(refused(s, "shape.edit", with_layer(parsed(R"({"sides":6})"), plain)), "shape layer is locked");
  // Reading is not an edit, so the lock does not stop shape.info.
  EXPECT_TRUE(run(s, "shape.info", with_layer(parsed("{}"), plain)));
  // With the lock still on, the cases below would stop at the lock and not reach their own errors.
  ASSERT_TRUE(s.edit("unlock", [&](Document& doc, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    doc.layer_mut(group)->locks.pixels = false;
    return json::Value();
  }));
  const std::string bg = std::to_string(doc_of(s).layers[0].id.value);
  struct Case {
    std::string params, error;
  };
  // The shape is a plain path with a single component. "sides" therefore has no live shape to
  // change, and subpath 3 does not exist.
  const Case cases[] = {
      {R"({"sides":6})", "invalid parameters for `shape.edit`: this shape has no live-shape parameters; pass `kind` or `path`"},
      {R"({"op":"exclude","subpath":3})", "invalid parameters for `shape.edit`: no such subpath"},
      {R"({"op":"or"})", "invalid parameters for `shape.edit`: unknown op `or`"},
      {R"({"fill":{"pattern":3}})", R"(invalid parameters for `shape.edit`: unrecognised fill {"pattern":3})"},
      {R"({"stroke":{"width":-1}})", "invalid parameters for `shape.edit`: `width` must be a finite number between 0 and 1000000"},
      {R"({"path":{}})", "invalid parameters for `shape.edit`: path needs `subpaths`"},
      {R"({"move":[3e9,0]})", "invalid parameters for `shape.edit`: shape coordinates must be finite and within ±1000000 px"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refused(s, "shape.edit", with_layer(parsed(c.params), plain)), c.error) << c.params;
  // No other key is passed: the layer's type is tested even when there is nothing to change. The
  // two commands word the refusal differently.
  EXPECT_EQ(refused(s, "shape.edit", parsed(R"({"layer":)" + bg + "}")), "layer " + bg + " is a Pixel layer, not a shape layer");
  EXPECT_EQ(refused(s, "shape.rasterize", parsed(R"({"layer":)" + bg + "}")), "layer " + bg + " is not a shape layer");
}

// A live-shape key counts as given whatever its value: on a shape without live-shape
// parameters it asks for them; a "radii" that reads as no radii hides "radius".
TEST(ShapeCmds, LiveShapeKeysCountWhenGivenWhateverTheirValue) {
  Session s;
  open(s, white_doc(120, 90));
  const LayerId plain = layer_of(*run(s, "shape.create", parsed(R"({"kind":"path","path":{"subpaths":[{"knots":[[0,0],[9,0],[0,9]]}]}})")));
  EXPECT_EQ(refused(s, "shape.edit", with_layer(parsed(R"({"kind":5})"), plain)),
            "invalid parameters for `shape.edit`: `kind`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(refused(s, "shape.edit", with_layer(parsed(R"({"radius":"x"})"), plain)),
            "invalid parameters for `shape.edit`: `radius`: invalid type: string \"x\", expected f64");
  // A null weight and a lone "from" count as live-shape keys, and this layer has no live shape
  // that could supply the rest. Reading null as left out would make the first case a success.
  for (const char* params : {R"({"weight":null})", R"({"from":[1,2]})"})
    EXPECT_EQ(refused(s, "shape.edit", with_layer(parsed(params), plain)),
              "invalid parameters for `shape.edit`: this shape has no live-shape parameters; pass `kind` or `path`")
        << params;
  const LayerId rect = layer_of(*run(s, "shape.create", parsed(R"({"rect":[10,10,40,20]})")));
  // Radii of another JSON type are refused, and the shape stays as it was.
  EXPECT_EQ(
      refused(s, "shape.edit", with_layer(parsed(R"({"radii":"x","radius":8})"), rect)),
      "invalid parameters for `shape.edit`: `radii`: invalid type: string \"x\", expected f64 or a "
      "sequence");
  // The refusal must not apply the valid radius of 8 on the way, so the corners are still square.
  EXPECT_EQ(shape_of(s, rect).live, (vector::LiveShape{vector::LiveShape::Rect{{10, 10, 40, 20}, {0, 0, 0, 0}}}));
}

TEST(ShapeCmds, TransformShapeKeepsLiveShapesItCanExpress) {
  ShapeLayer line;
  line.live = vector::LiveShape{vector::LiveShape::Line{{0, 0}, {10, 0}, 2}};
  // The end point takes the horizontal scale, 10 x 3 = 30. A weight has no direction, so it takes
  // the smaller scale, 2 x 2 = 4.
  vector_cmds::transform_shape(line, Affine::scale(3, 2));
  EXPECT_EQ(line.live, (vector::LiveShape{vector::LiveShape::Line{{0, 0}, {30, 0}, 4}}));
  ShapeLayer ellipse;
  ellipse.live = vector::LiveShape{vector::LiveShape::Ellipse{{1, 2, 4, 6}}};
  // The ellipse spans x from 1 to 5; mirrored, that is -5 to -1, so the left edge becomes -5 and
  // the width stays positive.
  vector_cmds::transform_shape(ellipse, Affine{{-1, 0, 0, 1, 0, 0}});
  EXPECT_EQ(ellipse.live, (vector::LiveShape{vector::LiveShape::Ellipse{{-5, 2, 4, 6}}}));
  ShapeLayer rounded;
  rounded.live = vector::LiveShape{vector::LiveShape::Rect{{0, 0, 4, 4}, {1, 2, 1, 1}}};
  // A quarter turn moves the corners around. With one radius different from the others the live
  // form is dropped, unlike the rectangle with equal radii in the transform test above.
  vector_cmds::transform_shape(rounded, Affine{{0, 1, -1, 0, 0, 0}});
  EXPECT_FALSE(rounded.live);
  ShapeLayer polygon;
  polygon.live = vector::LiveShape{vector::LiveShape::Polygon{{0, 0, 4, 4}, 5, 1}};
  // The raw bytes stand for the shape before the transform. They have to go with the change, or
  // they would still describe the old outline.
  polygon.psd_raw = make_shared_bytes({1, 2, 3});
  vector_cmds::transform_shape(polygon, Affine::rotate(0.3));
  EXPECT_FALSE(polygon.live);
  EXPECT_EQ(polygon.psd_raw, nullptr);
}

// ---- shape.rasterize -------------------------------------------------------------------

TEST(ShapeCmds, RasterizeKeepsThePixelsAndDropsTheVectorBlocks) {
  Session s;
  open(s, white_doc());
  const LayerId id = layer_of(*run(s, "shape.create", parsed(R"({"rect":[3,3,20,10],"fill":"#ff0000"})")));
  // The rendered pixels are copied before the cache is cleared below, since they are what the
  // raster layer is compared with.
  const Surface pixels = *shape_of(s, id).cache;
  ASSERT_TRUE(s.edit("set up", [&](Document& d, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    Layer* l = d.layer_mut(id);
    // Without a cache the command has to render the shape itself instead of handing over stored
    // pixels.
    l->content.get_if<LayerContent::Shape>()->cache.reset();
    // SoCo and vmsk are the Photoshop keys for a solid colour fill and a vector mask, which no
    // longer hold for a pixel layer. luni carries the layer's name, which is still valid.
    l->psd_blocks = {PsdBlock{{'S', 'o', 'C', 'o'}, nullptr}, PsdBlock{{'l', 'u', 'n', 'i'}, nullptr},
                     PsdBlock{{'v', 'm', 's', 'k'}, nullptr}};
    return json::Value();
  }));
  const json::Value r = edited(s, "shape.rasterize", json::Value(), "Rasterize Shape");
  EXPECT_EQ(compact(r), R"({"layer":)" + std::to_string(id.value) + "}");
  const Layer& l = *doc_of(s).layer(id);
  ASSERT_EQ(l.content.kind(), LayerContent::Kind::Raster);
  // The layer keeps its id and must hold the same pixels exactly. The kind is asserted first
  // because get_if gives no raster content for another kind.
  EXPECT_TRUE(*l.content.get_if<LayerContent::Raster>() == pixels);
  ASSERT_EQ(l.psd_blocks.size(), 1u);
  EXPECT_EQ(l.psd_blocks[0].key, (std::array<std::uint8_t, 4>{'l', 'u', 'n', 'i'}));
}

// ---- The fill and stroke clipboard -----------------------------------------------------

TEST(ShapeCmds, CopiedFillsAndStrokesPasteWholeOntoOtherShapes) {
  Session s;
  open(s, white_doc());
  const LayerId from = layer_of(*run(s, "shape.create", parsed(
      R"({"rect":[0,0,30,30],"fill":{"gradient":{"stops":[[0,"#ff0000"],[1,"#0000ff"]],"angle":30,"scale":80,"style":"radial","reverse":true}},)"
      R"("stroke":{"width":4,"color":"#ff0000","dashes":[2,1]}})")));
  // Settings the answer form does not carry come along too.
  ASSERT_TRUE(s.edit("set up", [&](Document& d, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    auto& g = std::get<Fill::Gradient>(d.layer_mut(from)->content.get_if<LayerContent::Shape>()->fill->value);
    // Dithering and the midpoint are set directly on the fill. A paste that went through the JSON
    // form would lose them, and the comparison with the source would fail.
    g.dither = true;
    g.midpoints = {0.3f};
    return json::Value();
  }));
  // A copy, because the commands below keep changing the document this layer lives in.
  const ShapeLayer source = shape_of(s, from);
  // `refused` gives back the error text, or "ok" when the command succeeds. Both copies take from
  // the active layer, so they have to run before the next shape is created.
  EXPECT_EQ(refused(s, "path.style.copyStroke", json::Value()), "ok");
  EXPECT_EQ(refused(s, "path.style.copyFill", json::Value()), "ok");
  const LayerId to = layer_of(*run(s, "shape.create", parsed(R"({"kind":"ellipse","rect":[5,5,40,30],"fill":"#00ff00"})")));
  // This shape is made last and stays active, so the first paste has to name `to`, while the later
  // ones reach this layer without parameters.
  const LayerId bare = layer_of(*run(s, "shape.create", parsed(R"({"rect":[40,0,10,10],"fill":null})")));
  const ShapeLayer before = shape_of(s, to);
  const json::Value info = edited(s, "path.style.pasteFill", with_layer(parsed("{}"), to), "Paste Fill");
  EXPECT_EQ(*info.find("layer"), json::Value(to.value));
  const ShapeLayer& pasted = shape_of(s, to);
  EXPECT_EQ(pasted.fill, source.fill);
  // A fill paste may touch nothing else: stroke, path and live parameters are compared with the
  // copy taken before it. The pixels must differ, or the cache was not rendered again.
  EXPECT_EQ(pasted.stroke, before.stroke);
  EXPECT_EQ(pasted.path, before.path);
  EXPECT_EQ(pasted.live, before.live);
  EXPECT_FALSE(*pasted.cache == *before.cache);
  // The same ellipse created with the gradient renders the same pixels.
  ShapeLayer fresh = before;
  fresh.fill = source.fill;
  // The expected pixels come from a separate copy of the ellipse, given the same fill and rendered
  // directly, so the stored cache is checked against a second rendering.
  vector_cmds::refresh_shape(doc_of(s), fresh);
  EXPECT_TRUE(*pasted.cache == *fresh.cache);
  // Onto a shape without fill or stroke (the active layer).
  edited(s, "path.style.pasteFill", json::Value(), "Paste Fill");
  edited(s, "path.style.pasteStroke", json::Value(), "Paste Complete Stroke");
  EXPECT_EQ(shape_of(s, bare).fill, source.fill);
  EXPECT_EQ(shape_of(s, bare).stroke, source.stroke);
  // Copying from a shape without stroke keeps what was copied.
  ASSERT_TRUE(run(s, "shape.edit", parsed(R"({"stroke":null})")));
  // The active shape has just lost its stroke, so the enable test stops the command before it can
  // overwrite the clipboard.
  EXPECT_EQ(run(s, "path.style.copyStroke", parsed("{}")).error(), "command `path.style.copyStroke` is not available right now: shape has no stroke");
  EXPECT_EQ(*vector_cmds::shape_clipboard(s).stroke, *source.stroke);
  // The copied members belong to the session: another document takes them.
  s.add_document(white_doc());
  // The new document is active by now, so this shape is created there and the paste has to find
  // the stroke without the document it came from.
  const LayerId other = layer_of(*run(s, "shape.create", parsed(R"({"rect":[0,0,9,9]})")));
  edited(s, "path.style.pasteStroke", json::Value(), "Paste Complete Stroke");
  EXPECT_EQ(shape_of(s, other).stroke, source.stroke);
}

TEST(ShapeCmds, ClipboardRefusalsChangeNothing) {
  Session none;
  EXPECT_EQ(refused(none, "path.style.pasteFill", json::Value()), "command `path.style.pasteFill` is not available right now: no document open");
  // Past the enable test, an empty clipboard comes first, even without a document.
  auto direct = [](Session& s, std::string_view id, json::Value p) {
    // Calls the row's function without its enable test, which `run` applies first. This reaches
    // the checks inside the command that the enable test would otherwise hide.
    const CommandSpec& e = registry().specs[*registry().position(id)];
    auto r = e.run(s, p);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(direct(none, "path.style.pasteFill", json::Value()), "no shape fill copied");
  Document d = white_doc();
  d.layers.push_back(layer_builders::group("All", {}));
  Session s;
  open(s, std::move(d));
  const std::string bg = std::to_string(doc_of(s).layers[0].id.value);
  EXPECT_EQ(refused(s, "path.style.pasteFill", json::Value()), "command `path.style.pasteFill` is not available right now: active layer is not a shape layer");
  ASSERT_TRUE(run(s, "shape.create", parsed(R"({"rect":[0,0,9,9]})")));
  ASSERT_TRUE(run(s, "path.style.copyFill", json::Value()));
  // The active layer is a shape and a fill has been copied, so the enable test passes. The named
  // layer is then checked by the command itself.
  EXPECT_EQ(refused(s, "path.style.pasteFill", parsed(R"({"layer":)" + bg + "}")), "layer " + bg + " is a Pixel layer, not a shape layer");
  const LayerId shape = s.active_state()->active_layer.value();
  const LayerId group = id_of(doc_of(s), "All");
  ASSERT_TRUE(s.edit("set up", [&](Document& doc, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    Layer moved = *doc.remove(shape);
    // As in the edit test, the group is looked up after the removal because its position in the
    // list changes.
    Layer* g = doc.layer_mut(group);
    g->locks.all = true;
    g->content.get_if<LayerContent::Group>()->children.push_back(std::move(moved));
    return json::Value();
  }));
  EXPECT_EQ(refused(s, "path.style.pasteFill", json::Value()), "shape layer is locked");
}

// ---- Combining shapes ------------------------------------------------------------------

struct Combined {
  // `label` is the name expected for the undo step, and `id` also marks failed pixel checks.
  std::string_view id, label;
  PathOp op;
  // The first argument says whether a point is in the bottom shape, the second whether it is in
  // the top one. The order matters for subtraction.
  std::function<bool(bool, bool)> oracle;
};

// A square at the bottom and a circle above it, both selected.
struct TwoShapes {
  Session s;
  LayerId square, circle;
  TwoShapes() {
    open(s, white_doc(60, 50));
    // The square has a stroke and the circle has none, so the merged layer shows whose stroke was
    // kept. A kept stroke would also paint beyond the area the oracle expects.
    square = layer_of(*run(s, "shape.create", parsed(R"({"rect":[6,6,30,30],"fill":"#ff0000","stroke":{"width":1}})")));
    // The fill rule is changed on the square alone, for the same reason. The square is still the
    // active layer at this point, so no layer is named.
    EXPECT_TRUE(run(s, "shape.edit", parsed(R"({"fillRule":"evenodd"})")));
    circle = layer_of(*run(s, "shape.create", parsed(R"({"kind":"ellipse","rect":[22,14,30,30],"fill":"#0000ff"})")));
    EXPECT_TRUE(layer_multi_cmds::set_selection(s, {square, circle}, circle));
  }
  // Half-open limits for the rectangle 6,6,30,30: 6 belongs to it and 36 does not.
  static bool in_square(double x, double y) { return x >= 6 && x < 36 && y >= 6 && y < 36; }
  // The ellipse's box 22,14,30,30 has its centre at 22 + 15 = 37 and 14 + 15 = 29, with radius 15.
  static bool in_circle(double x, double y) { return std::hypot(x - 37, y - 29) < 15; }
};

TEST(CombineShapes, TwoSelectedShapesMergeIntoTheTopOneByTheOperation) {
  const Combined cases[] = {
      {"layer.combineShapes.unite", "Unite Shapes", PathOp::Combine, [](bool a, bool b) { return a || b; }},
      {"layer.combineShapes.subtractFrontShape", "Subtract Front Shape", PathOp::Subtract,
       [](bool a, bool b) { return a && !b; }},
      {"layer.combineShapes.intersectShapeAreas", "Intersect Shape Areas", PathOp::Intersect,
       [](bool a, bool b) { return a && b; }},
      {"layer.combineShapes.excludeOverlappingShapes", "Exclude Overlapping Shapes", PathOp::Exclude,
       [](bool a, bool b) { return a != b; }},
  };
  for (const Combined& c : cases) {
    // A new pair for each operation, because merging removes the square.
    TwoShapes t;
    // Copied before the command: afterwards the square's layer is gone and the circle's holds the
    // merged path.
    const ShapeLayer square = shape_of(t.s, t.square), circle = shape_of(t.s, t.circle);
    const json::Value info = edited(t.s, c.id, json::Value(), c.label);
    const Document& d = doc_of(t.s);
    ASSERT_EQ(d.layers.size(), 2u) << c.id;
    EXPECT_EQ(d.layers[1].id, t.circle);
    EXPECT_EQ(d.layer(t.square), nullptr);
    EXPECT_EQ(t.s.active_state()->active_layer, t.circle);
    // The removed layer must leave the selection as well, or the session would refer to a layer
    // that no longer exists.
    EXPECT_EQ(t.s.active_state()->selected_layers(), std::vector<LayerId>{t.circle});
    const ShapeLayer& merged = shape_of(t.s, t.circle);
    ASSERT_EQ(merged.path.subpaths.size(), 2u);
    // The bottom shape's component comes first, because an operation acts on what precedes it:
    // Subtract on the circle then gives the square minus the circle.
    EXPECT_EQ(merged.path.subpaths[0], square.path.subpaths[0]);
    // The knots are compared on their own, since the operation of this component is the one thing
    // the merge changes.
    EXPECT_EQ(merged.path.subpaths[1].knots, circle.path.subpaths[0].knots);
    EXPECT_EQ(merged.path.subpaths[1].op, c.op);
    EXPECT_EQ(merged.path.fill_rule, FillRule::EvenOdd);  // the bottom layer's
    EXPECT_EQ(merged.fill, circle.fill);
    EXPECT_EQ(merged.stroke, circle.stroke);
    EXPECT_EQ(*info.find("kind")->if_string(), "path");
    // The pixels against the operation on the two masks sampled on their own. The circle
    // is drawn as four Bezier arcs, which stay within 0.03 px of the true circle; sample
    // points that close to its edge are left to the edge check.
    expect_matches(merged, d, [&](double x, double y) {
      return c.oracle(TwoShapes::in_square(x, y), TwoShapes::in_circle(x, y));
    }, c.id);
  }
}

TEST(CombineShapes, WithoutTwoSelectedShapesTheOperationIsSetOnOneLayer) {
  TwoShapes t;
  const std::string circle = std::to_string(t.circle.value);
  // A named layer edits that layer alone, even with two selected.
  ASSERT_TRUE(run(t.s, "shape.create", edit_checks::obj({{"kind", json::Value("ellipse")},
                                                         {"rect", parsed("[0,0,5,5]")},
                                                         {"addTo", json::Value(t.circle.value)}})));
  ASSERT_TRUE(run(t.s, "shape.create", edit_checks::obj({{"kind", json::Value("ellipse")},
                                                         {"rect", parsed("[50,0,5,5]")},
                                                         {"addTo", json::Value(t.circle.value)}})));
  // The selection is set again after the two additions, so that both shapes are selected when the
  // next command names one of them.
  ASSERT_TRUE(layer_multi_cmds::set_selection(t.s, {t.square, t.circle}, t.circle));
  edited(t.s, "layer.combineShapes.subtractFrontShape", parsed(R"({"layer":)" + circle + "}"), "Edit Shape");
  // Three layers remain: nothing was merged, although two shapes were selected.
  EXPECT_EQ(doc_of(t.s).layers.size(), 3u);
  std::vector<PathOp> ops;
  for (const Subpath& sp : shape_of(t.s, t.circle).path.subpaths) ops.push_back(sp.op);
  // The layer holds its circle and two added ellipses. As in shape.edit, the first component keeps
  // Combine.
  EXPECT_EQ(ops, (std::vector<PathOp>{PathOp::Combine, PathOp::Subtract, PathOp::Subtract}));
  // Giving "subpath" also selects the single-layer edit, with two shapes still selected; the
  // active circle is the target.
  edited(t.s, "layer.combineShapes.excludeOverlappingShapes", parsed(R"({"subpath":2})"), "Edit Shape");
  EXPECT_EQ(shape_of(t.s, t.circle).path.subpaths[1].op, PathOp::Subtract);
  EXPECT_EQ(shape_of(t.s, t.circle).path.subpaths[2].op, PathOp::Exclude);
  // The error names shape.edit because the parameters are handled as an edit of one layer,
  // whichever combine command was called.
  EXPECT_EQ(refused(t.s, "layer.combineShapes.unite", parsed(R"({"subpath":99})")),
            "invalid parameters for `shape.edit`: no such subpath");
  // With one shape selected: every component but the first.
  ASSERT_TRUE(layer_multi_cmds::set_selection(t.s, {t.circle}, t.circle));
  edited(t.s, "layer.combineShapes.unite", json::Value(), "Edit Shape");
  ops.clear();
  for (const Subpath& sp : shape_of(t.s, t.circle).path.subpaths) ops.push_back(sp.op);
  EXPECT_EQ(ops, (std::vector<PathOp>{PathOp::Combine, PathOp::Combine, PathOp::Combine}));
  // A group and a shape selected: the group is no shape, so one layer is edited.
  ASSERT_TRUE(run(t.s, "layer.new.group", parsed("{}")));
  // The id is read from the active layer because the group has just become it. The next line makes
  // the circle active again.
  const LayerId group = t.s.active_state()->active_layer.value();
  ASSERT_TRUE(layer_multi_cmds::set_selection(t.s, {t.circle, group}, t.circle));
  edited(t.s, "layer.combineShapes.intersectShapeAreas", json::Value(), "Edit Shape");
}

TEST(CombineShapes, MergeRefusalsChangeNothing) {
  TwoShapes t;
  ASSERT_TRUE(t.s.edit("lock", [&](Document& d, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    // The bottom shape is locked and the active one is free, so the refusal shows that each
    // selected shape counts, not the target alone.
    d.layer_mut(t.square)->locks.pixels = true;
    return json::Value();
  }));
  ASSERT_TRUE(layer_multi_cmds::set_selection(t.s, {t.square, t.circle}, t.circle));
  for (std::string_view id : {"layer.combineShapes.unite", "layer.combineShapes.mergeShapeComponents"})
    EXPECT_EQ(refused(t.s, id, json::Value()), "a selected shape layer is locked") << id;
  // Naming one layer leaves the selection out of account, and the message speaks of that layer
  // instead of a selected one.
  EXPECT_EQ(refused(t.s, "layer.combineShapes.mergeShapeComponents", with_layer(parsed("{}"), t.square)),
            "shape layer is locked");
  const std::string bg = std::to_string(doc_of(t.s).layers[0].id.value);
  EXPECT_EQ(refused(t.s, "layer.combineShapes.mergeShapeComponents", parsed(R"({"layer":)" + bg + "}")),
            "layer " + bg + " is a Pixel layer, not a shape layer");
  // A named pixel layer is refused even though two shapes are selected; the command does not fall
  // back to merging them.
  EXPECT_EQ(refused(t.s, "layer.combineShapes.unite", parsed(R"({"layer":)" + bg + "}")),
            "layer " + bg + " is a Pixel layer, not a shape layer");
}

TEST(CombineShapes, MergeComponentsTracesTheSameArea) {
  Session s;
  open(s, white_doc(60, 50));
  const LayerId id = layer_of(*run(s, "shape.create", parsed(R"({"rect":[5,5,45,38],"fill":"#000000"})")));
  ASSERT_TRUE(run(s, "shape.create", edit_checks::obj({{"kind", json::Value("ellipse")},
                                                       {"rect", parsed("[15,12,20,20]")},
                                                       {"addTo", json::Value(id.value)},
                                                       {"op", json::Value("subtract")}})));
  // Copied with its cache, because the next command replaces both the path and the pixels that the
  // comparison needs.
  const ShapeLayer before = shape_of(s, id);
  const json::Value info = edited(s, "layer.combineShapes.mergeShapeComponents", json::Value(), "Merge Shape Components");
  const ShapeLayer& baked = shape_of(s, id);
  EXPECT_EQ(*info.find("kind")->if_string(), "path");
  // The ellipse, from 15 to 35 across and 12 to 32 down, lies wholly inside the rectangle. The
  // result is therefore two closed outlines, the outer one and the hole, and the hole is cut out
  // by Exclude where it was Subtract before.
  ASSERT_EQ(baked.path.subpaths.size(), 2u);
  EXPECT_EQ(baked.path.subpaths[0].op, PathOp::Combine);
  EXPECT_EQ(baked.path.subpaths[1].op, PathOp::Exclude);
  EXPECT_TRUE(baked.path.subpaths[0].closed && baked.path.subpaths[1].closed);
  EXPECT_EQ(baked.path.fill_rule, FillRule::NonZero);
  // The same area: the outlines are the exact area's, flattened within a hundredth of a
  // pixel, so every pixel keeps its coverage within a few levels and the total area stays.
  double area_before = 0, area_after = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const float a = alpha_at(before, x, y), b = alpha_at(baked, x, y);
      area_before += a, area_after += b;
      // 0.02 is about five 8-bit levels. Small errors of the same sign could pass here at every
      // pixel, which is why the sums are compared as well.
      EXPECT_NEAR(a, b, 0.02) << x << "," << y;
    }
  // The area is about 45 x 38 less a circle of radius 10, close to 1396 pixels, so 0.2 is a very
  // tight limit on the total.
  EXPECT_NEAR(area_after, area_before, 0.2);
  // Several selected shapes merge first, their first components entering as Combine.
  TwoShapes t;
  // The circle's own first component is set to Subtract. Kept as it is, it would cut the square;
  // entering as Combine, it adds to it, which is what the expected union requires.
  ASSERT_TRUE(run(t.s, "shape.edit", with_layer(parsed(R"({"op":"subtract","subpath":0})"), t.circle)));
  edited(t.s, "layer.combineShapes.mergeShapeComponents", json::Value(), "Merge Shape Components");
  EXPECT_EQ(doc_of(t.s).layers.size(), 2u);
  const ShapeLayer& m = shape_of(t.s, t.circle);
  ASSERT_EQ(m.path.subpaths.size(), 1u);  // the union is one outline
  expect_matches(m, doc_of(t.s), [](double x, double y) { return TwoShapes::in_square(x, y) || TwoShapes::in_circle(x, y); },
                 "merged union");  // the exact union: pixels wholly in or out stay 0 or 1
}

TEST(CombineShapes, MergeComponentsEdgeCases) {
  Session s;
  open(s, white_doc(20, 20));
  // The sampling grid's limit: 4,999 px wide needs 20,001 x 20,001 samples.
  const LayerId big = layer_of(*run(s, "shape.create", parsed(R"({"rect":[0,0,4999,4999]})")));
  // The shape itself is within the coordinate limit, so creating it succeeds and only the merge is
  // refused. The last line checks that the layer is still there.
  EXPECT_EQ(refused(s, "layer.combineShapes.mergeShapeComponents", json::Value()), "shape too large to merge");
  // A path without components stays without, and succeeds.
  const LayerId empty = layer_of(*run(s, "shape.create", parsed(R"({"kind":"path","path":{"subpaths":[]}})")));
  // There is nothing to trace, so this is a success without a change, not an error.
  edit_checks::unchanged_success(s, "layer.combineShapes.mergeShapeComponents", json::Value());
  EXPECT_TRUE(shape_of(s, empty).path.subpaths.empty());
  // A live shape covering nothing leaves an empty plain path.
  const LayerId flat = layer_of(*run(s, "shape.create", parsed(R"({"rect":[2,2,0,5]})")));
  const json::Value info = edited(s, "layer.combineShapes.mergeShapeComponents", json::Value(), "Merge Shape Components");
  // The rectangle has no width and so no area. Unlike the path above this counts as a change,
  // because the live rectangle turns into a plain path.
  EXPECT_TRUE(shape_of(s, flat).path.subpaths.empty());
  EXPECT_EQ(*info.find("kind")->if_string(), "path");
  EXPECT_TRUE(doc_of(s).layer(big) != nullptr);
}

// ---- The native file -------------------------------------------------------------------

TEST(ShapeCmds, ANativeSaveAndReloadKeepsTheEditedShape) {
  Session s;
  open(s, white_doc());
  const LayerId id = layer_of(*run(s, "shape.create", parsed(
      R"({"kind":"star","rect":[4,4,40,30],"fill":{"gradient":{"stops":[[0,"#ff0000"],[1,"#00ff00"]]}},"stroke":{"width":3,"dashes":[2,1]}})")));
  // Adding the ellipse turns the star into a plain path with two components, so the reload has to
  // keep an operation other than Combine along with the gradient and the dashes.
  ASSERT_TRUE(run(s, "shape.create", edit_checks::obj({{"kind", json::Value("ellipse")},
                                                       {"rect", parsed("[10,10,8,8]")},
                                                       {"addTo", json::Value(id.value)},
                                                       {"op", json::Value("exclude")}})));
  const auto written = io::export_(doc_of(s), "shape.qvelt", {});
  ASSERT_TRUE(written) << written.error().message();
  const auto read = io::import("shape.qvelt", written->bytes, {});
  ASSERT_TRUE(read) << read.error().message();
  // The layer is found by the name shape.create gave it, which adding the ellipse did not change.
  const Layer* l = edit_checks::layer_named(read->document, "Star 1");
  ASSERT_NE(l, nullptr);
  const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
  ASSERT_NE(shape, nullptr);
  const ShapeLayer& mine = shape_of(s, id);
  EXPECT_EQ(shape->path, mine.path);
  EXPECT_EQ(shape->fill, mine.fill);
  EXPECT_EQ(shape->stroke, mine.stroke);
  // Adding the ellipse ended the live star, so the reloaded layer must not bring one back.
  EXPECT_EQ(shape->live, mine.live);
  ASSERT_TRUE(shape->cache);
  // The reloaded shape must arrive with rendered pixels, and these are compared by their bounds,
  // not pixel by pixel.
  EXPECT_EQ(shape->cache->content_bounds(), mine.cache->content_bounds());
}

}  // namespace shape_cmds_test
}  // namespace brevanto
