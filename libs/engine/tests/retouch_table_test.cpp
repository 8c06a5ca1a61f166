// The retouch command table and the stroke parameters every brush-driven retouch command
// shares: the fourteen rows, the lenient stroke reader, the enable test and the footprint
// clipped to the canvas before anything is computed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace retouch_table_test {

using edit_checks::parsed;
using layer_builders::kRgba8;
namespace rc = retouch_cmds;

// Builds an RGB 8-bit document whose one pixel layer "L" gets no pixels written, adds it to the
// session and makes that layer active. The same session comes back by reference, so the caller
// must keep it alive. Selection is checked with EXPECT because gtest's ASSERT macros need a
// function that returns void.
Session& with_layer(Session& s, std::uint32_t w = 64, std::uint32_t h = 48) {
  Document d = Document::create("D", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  // The id is read before the move below, since d can't be relied on for its layers afterwards.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// Rows are compared by position, so the order of the table is part of what is checked, along with
// the id and label of a row.
TEST(RetouchTable, FourteenRowsInOrderWithoutMenusAllRecordable) {
  const std::vector<CommandSpec> rows = rc::specs();
  const std::pair<std::string_view, std::string_view> want[] = {
      {"paint.cloneStamp", "Clone Stamp"},    {"paint.patternStamp", "Pattern Stamp"},
      {"paint.healingBrush", "Healing Brush"}, {"paint.spotHealing", "Spot Healing Brush"},
      {"paint.patch", "Patch"},               {"paint.contentAwareMove", "Content-Aware Move"},
      {"paint.remove", "Remove"},             {"paint.dodge", "Dodge"},
      {"paint.burn", "Burn"},                 {"paint.sponge", "Sponge"},
      {"paint.blur", "Blur"},                 {"paint.sharpen", "Sharpen"},
      {"paint.smudge", "Smudge"},             {"paint.historyBrush", "History Brush"}};
  // ASSERT, because the loop walks rows and want with one index and the last check reads rows 7
  // and 8: a table of another length would be read past its end.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(rows[i].id, want[i].first);
    EXPECT_EQ(rows[i].label, want[i].second);
    EXPECT_TRUE(rows[i].menu.empty());
    EXPECT_FALSE(rows[i].shortcut);
    EXPECT_TRUE(rows[i].recordable);
    EXPECT_NE(rows[i].schema, nullptr);
    EXPECT_TRUE(rows[i].params.starts_with("{"));
    // The registry holds the same row.
    const CommandSpec* reg = find(want[i].first);
    // Must stop here on null, as the next line dereferences the pointer.
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->params, rows[i].params);
  }
  // Dodge and Burn share their text.
  EXPECT_EQ(rows[7].params, rows[8].params);
}

// Brush values missing from the JSON come from the session's brush, while given ones replace them
// after conversion and clamping. The JSON uses percent and the brush fractions: flow 40 becomes
// 0.4, hardness 150 is cut to 1.0, spacing 0 is raised to 0.01 and spacing 5000 cut to 10.0.
TEST(RetouchTable, TheLenientStrokeReader) {
  Session s;
  with_layer(s);
  // These three values are the defaults of Case below and must stay in step with them, or the rows
  // that leave a value out would fail.
  brush_state(s).brush.size = 30;
  brush_state(s).brush.hardness = 0.5f;
  brush_state(s).brush.spacing = 0.2f;
  // The fields are filled in order, so a row spells out values only up to the last one it changes.
  // The row for size 0 gives just 1, the smallest size expected, and keeps the other defaults.
  struct Case {
    const char* params;
    const char* error;  // empty: accepted
    float size = 30, hardness = 0.5f, spacing = 0.2f, opacity = 1, flow = 1;
    std::size_t points = 1;
    float pressure = 1;
  };
  // Malformed points are skipped rather than refused: "a", [1], [1,"y"] and an object leave no
  // point, which gives the same error as an empty list, while one bad entry between two good ones
  // leaves 2 points. The coordinate limit is inclusive, so 1000000 passes and 1000000.5 does not.
  const Case cases[] = {
      {R"({"points":[[10,20,"x"]]})", ""},
      {R"({"points":[[10,20,0.25]]})", "", 30, 0.5f, 0.2f, 1, 1, 1, 0.25f},
      {R"({"points":[[10,20,0.5,9,9]]})", "", 30, 0.5f, 0.2f, 1, 1, 1, 0.5f},
      {R"({"points":[[1000000,-1000000]]})", ""},
      {R"({"points":[[1000000.5,0]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points":[[0,-1000000.5]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points":["a",[1],[1,"y"],{"x":1}]})", "`points` is empty"},
      {R"({"points":[]})", "`points` is empty"},
      {R"({"points":"[[1,2]]"})", "missing `points`"},
      {R"({})", "missing `points`"},
      {R"({"points":[[1,2],"skip",[3,4]]})", "", 30, 0.5f, 0.2f, 1, 1, 2},
      {R"({"points":[[1,2]],"size":0})", "", 1},
      {R"({"points":[[1,2]],"size":6000})", "brush size must be finite and at most 5000 px"},
      // A brush number of another type is refused (a given key whose JSON type is
      // not the record's is refused with the record reader's message); null reads as left out.
      {R"({"points":[[1,2]],"size":"big"})", "`size`: invalid type: string \"big\", expected f64"},
      {R"({"points":[[1,2]],"hardness":150})", "", 30, 1.0f},
      {R"({"points":[[1,2]],"spacing":0})", "", 30, 0.5f, 0.01f},
      {R"({"points":[[1,2]],"spacing":5000})", "", 30, 0.5f, 10.0f},
      {R"({"points":[[1,2]],"opacity":0,"flow":40})", "", 30, 0.5f, 0.2f, 0.01f, 0.4f},
      {R"({"points":[[1,2]],"opacity":true,"flow":null})", "`opacity`: invalid type: boolean `true`, expected f64"},
      {R"({"points":[[1,2]],"flow":null})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto r = rc::parse_brush(s, parsed(c.params), "paint.cloneStamp");
    // An error row ends here, since a failed result has no stroke to inspect.
    if (*c.error != '\0') {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), std::string("invalid parameters for `paint.cloneStamp`: ") + c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    // The count is asserted first because points[0] is read right after it.
    ASSERT_EQ(r->stroke.points.size(), c.points);
    EXPECT_EQ(r->stroke.points[0].pressure, c.pressure);
    // Stays at 1 even for the row with five numbers in its point: what follows the pressure is
    // ignored.
    EXPECT_EQ(r->stroke.points[0].wheel, 1.0f);
    // Size can be compared exactly, as the expected values are whole numbers. Fractions such as
    // 0.2 and 0.4 have no exact binary form, so the fields below allow for rounding.
    EXPECT_EQ(r->stroke.brush.size, c.size);
    EXPECT_FLOAT_EQ(r->stroke.brush.hardness, c.hardness);
    EXPECT_FLOAT_EQ(r->stroke.brush.spacing, c.spacing);
    EXPECT_FLOAT_EQ(r->stroke.brush.opacity, c.opacity);
    EXPECT_FLOAT_EQ(r->stroke.brush.flow, c.flow);
    EXPECT_FALSE(r->stroke.brush.erase);
    EXPECT_EQ(r->layer, s.active_state()->active_layer);
  }
  // The table doesn't look at positions, so they are checked here, on a point whose third entry is
  // not a number.
  auto one = rc::parse_brush(s, parsed(R"({"points":[[10,20,"x"]]})"), "paint.blur");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->stroke.points[0].x, 10.0);
  EXPECT_EQ(one->stroke.points[0].y, 20.0);
  // An alpha channel or the Quick Mask has no target layer.
  auto channel = rc::parse_brush(s, parsed(R"({"points":[[1,2]],"target":{"channel":0}})"), "paint.blur");
  // Parsing succeeds for such a target; the missing layer shows only as an empty `layer` in the
  // result.
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->layer);
}

// A sampleLayer of another JSON type falls back to Current, unlike a brush number of the wrong
// type, which is refused. A string outside the known names is an error that lists the choices.
TEST(RetouchTable, SampleLayerAndBlendModeParameters) {
  struct Case {
    const char* params;
    const char* error;
    rc::SampleLayer want = rc::SampleLayer::Current;
  };
  const Case cases[] = {{R"({})", ""},
                        {R"({"sampleLayer":5})", ""},
                        {R"({"sampleLayer":"current"})", ""},
                        {R"({"sampleLayer":"currentAndBelow"})", "", rc::SampleLayer::CurrentAndBelow},
                        {R"({"sampleLayer":"all"})", "", rc::SampleLayer::All},
                        {R"({"sampleLayer":"below"})", "unknown sampleLayer `below` (current|currentAndBelow|all)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto r = rc::sample_layers(parsed(c.params), "paint.cloneStamp");
    if (*c.error != '\0') {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), std::string("invalid parameters for `paint.cloneStamp`: ") + c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.want);
    }
  }
  // The blend mode follows the same rule: a number reads as Normal, an unknown name is refused.
  EXPECT_EQ(rc::blend_param(parsed(R"({"mode":3})"), "x"), BlendMode::Normal);
  EXPECT_EQ(rc::blend_param(parsed(R"({"mode":"multiply"})"), "x"), BlendMode::Multiply);
  auto unknown = rc::blend_param(parsed(R"({"mode":"sparkle"})"), "paint.cloneStamp");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "invalid parameters for `paint.cloneStamp`: unknown blend mode `sparkle`");
}

// The function returns the reason a command is disabled, and nullopt means enabled. The steps
// share one session and build on each other, so their order matters.
TEST(RetouchTable, EnableTexts) {
  Session s;
  EXPECT_EQ(rc::has_pixel_layer(s), "no document open");
  with_layer(s);
  EXPECT_EQ(rc::has_pixel_layer(s), std::nullopt);
  TextLayer text;
  Document d = *s.active_state()->doc;
  d.layers.push_back(Layer::create("T", text));
  const LayerId t = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(t));
  EXPECT_EQ(rc::has_pixel_layer(s), "active layer is a Type layer, not a pixel layer");
  // With a layer mask it paints the mask.
  Document masked = *s.active_state()->doc;
  // The mask goes on a copy of the document, where the Type layer keeps its id, so t still finds
  // it here and in the selection below.
  masked.layer_mut(t)->mask = LayerMask::reveal_all();
  s.add_document(std::move(masked));
  ASSERT_TRUE(s.select_layer(t));
  EXPECT_EQ(rc::has_pixel_layer(s), std::nullopt);
  // The document stays open, which is why the reason is now the missing layer and not "no document
  // open".
  s.active_state()->active_layer.reset();
  EXPECT_EQ(rc::has_pixel_layer(s), "no active layer");
  // The dispatcher reports the reason.
  auto r = edit_checks::run(s, "paint.cloneStamp", parsed(R"({"points":[[1,1]],"offset":[1,1]})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "command `paint.cloneStamp` is not available right now: no active layer");
}

// The JSON is x, y, width, height, not two corners: {-2,3,8,10} gives 8 + 2 = 10 wide and 10 - 3 =
// 7 high. An inverted rectangle keeps its origin and gets sizes of 0 instead of -2.
TEST(RetouchTable, DamageJsonAndDilate) {
  EXPECT_EQ(json::write_compact(rc::damage_json(Rect{5, 5, 3, 3})), "[5,5,0,0]");
  EXPECT_EQ(json::write_compact(rc::damage_json(Rect{-2, 3, 8, 10})), "[-2,3,10,7]");
  // One set pixel dilated by 2: a 5 x 5 square cut at the borders.
  const std::size_t W = 6, H = 4;
  std::vector<std::uint8_t> mask(W * H, 0);
  mask[1 * W + 1] = 1;
  // From (1, 1) a reach of 2 covers -1 to 3 on both axes. Cut at 0 this leaves columns 0 to 3 and
  // rows 0 to 3, so only columns 4 and 5 stay clear.
  const std::vector<std::uint8_t> out = rc::dilate(W, H, mask, 2);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) EXPECT_EQ(out[y * W + x], (x <= 3 && y <= 3) ? 1 : 0) << x << "," << y;
  EXPECT_TRUE(rc::dilate(0, 0, {}, 3).empty());
  // Radius 0 returns the mask as it was.
  EXPECT_EQ(rc::dilate(W, H, mask, 0), mask);
}

TEST(RetouchTable, TheFootprintIsClippedToTheCanvasBeforeAnythingIsComputed) {
  // A stroke from corner to corner of the coordinate range, over a small canvas: only the
  // canvas grown by the brush's reach is computed.
  Session s;
  with_layer(s, 64, 48);
  auto req = rc::parse_brush(s, parsed(R"({"points":[[-1e6,-1e6],[1e6,1e6]],"size":10,"spacing":1000})"), "paint.cloneStamp");
  ASSERT_TRUE(req);
  auto cov = rc::clipped_coverage(req->stroke, *s.active_state()->doc, "paint.cloneStamp");
  ASSERT_TRUE(cov) << cov.error().message();
  const Rect area = rc::stroke_area(*s.active_state()->doc, req->stroke.brush);
  // Intersecting with the area changes nothing only if the rectangle already lies inside it.
  EXPECT_TRUE(Rect::intersect(cov->rect, area) == cov->rect);
  // One coverage value per pixel of the rectangle, stored row by row.
  EXPECT_EQ(cov->coverage.size(), static_cast<std::size_t>(cov->rect.width() * cov->rect.height()));
  // The clipped coverage equals the unclipped renderer's on the canvas.
  Session small;
  with_layer(small, 64, 48);
  // This line passes through (0, 0) and (64, 48), the canvas's diagonal, with both ends outside.
  // It is short enough to render in full for comparison.
  auto local = rc::parse_brush(small, parsed(R"({"points":[[-20,-15],[84,63]],"size":10})"), "paint.cloneStamp");
  ASSERT_TRUE(local);
  auto clipped = rc::clipped_coverage(local->stroke, *small.active_state()->doc, "paint.cloneStamp");
  ASSERT_TRUE(clipped);
  const auto [full_rect, full] = paint::retouch::stroke_coverage(local->stroke);
  for (std::int32_t y = 0; y < 48; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      // The two buffers have their own origins and widths, so a canvas pixel is first shifted by
      // the rectangle's corner and then indexed with that rectangle's width. Both rectangles must
      // cover the whole canvas for these reads to stay in range.
      const float want = full[static_cast<std::size_t>((y - full_rect.y0) * full_rect.width() + (x - full_rect.x0))];
      const float got = clipped->coverage[static_cast<std::size_t>((y - clipped->rect.y0) * clipped->rect.width() +
                                                                   (x - clipped->rect.x0))];
      ASSERT_EQ(got, want) << x << "," << y;
    }
  // A canvas whose grown box holds more than 67108864 pixels refuses such a stroke.
  Session big;
  with_layer(big, 10000, 8000);
  auto huge = rc::parse_brush(big, parsed(R"({"points":[[-1e6,-1e6],[1e6,1e6]],"size":10,"spacing":1000})"), "paint.cloneStamp");
  // Parsing accepts the stroke, since its points are within range; the size limit is applied
  // later, when coverage is requested.
  ASSERT_TRUE(huge);
  auto refused = rc::clipped_coverage(huge->stroke, *big.active_state()->doc, "paint.cloneStamp");
  ASSERT_FALSE(refused);
  // The grown box adds 7 pixels on each side: 10014 × 8014 = 80252196, above the limit.
  EXPECT_EQ(refused.error().message(),
            "invalid parameters for `paint.cloneStamp`: stroke too large (10014×8014 px, at most 67108864)");
}

}  // namespace retouch_table_test
}  // namespace brevanto
