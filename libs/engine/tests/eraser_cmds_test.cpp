// "paint.magicEraser" and "paint.backgroundEraser" through dispatch: the magic eraser's
// region against a flood fill written here (tolerance and contiguity table), its opacity,
// the Background layer made a normal layer, a locked transparency painted with the
// background colour and a click off the canvas; the background eraser's settings handed to
// the stroke as a direct call of it sees them, the Background layer's exception to the
// transparency lock; the refusals with their texts; each edit one undo step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "paint/bg_erase/bg_erase.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace eraser_cmds_test {

using edit_checks::parsed;
using layer_builders::kRgba8;

// The click points, strokes and expected areas below are worked out for this size, and pixel (x,
// y) has index y * W + x in the flood's result, so a change here means checking them all again.
constexpr std::int32_t W = 24, H = 16;
using Rgba8 = std::array<int, 4>;

// A grey field (100, 100, 100) with a patch 20 brighter in red at the left, a box of the
// field's own colour cut off by a dark ring at the right, and a transparent corner.
Rgba8 picture(std::int32_t x, std::int32_t y) {
  // The corner covers x and y from 0 to 2. Its colour is zero as well as its alpha, so an erased
  // pixel and an untouched one here both read {0, 0, 0, 0}.
  if (x < 3 && y < 3) return {0, 0, 0, 0};
  // The ring runs along x 14 and 20 and y 4 and 10, which leaves a 5 by 5 inside of field colour.
  // With 4-connected steps a fill of the field gets in only if it may cross the ring, which
  // differs by 90 in each colour channel.
  if (x >= 14 && x < 21 && y >= 4 && y < 11)
    return (x == 14 || x == 20 || y == 4 || y == 10) ? Rgba8{10, 10, 10, 255} : Rgba8{100, 100, 100, 255};
  // Only red differs from the field, by exactly 20, so tolerance 20 takes the patch in and 19
  // leaves it out.
  if (x >= 4 && x < 9 && y >= 5 && y < 12) return {120, 100, 100, 255};
  return {100, 100, 100, 255};
}

// Puts the picture into a new document's last layer, adds the document to the session and selects
// that layer, since the commands act on the active layer. With `background` set, the layer is the
// one the document is created with; otherwise a raster layer is added first.
Session& with_picture(Session& s, bool background = false) {
  Document d = background ? Document::with_background("D", W, H, ColorMode::Rgb, SampleType::U8,
                                                      Color{ColorMode::Rgb, {1, 1, 1, 0}, 1})
                          : Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  if (!background) d.layers.push_back(Layer::raster("L", kRgba8));
  Surface& px = layer_builders::pixels_of(d.layers.back());
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const Rgba8 c = picture(x, y);
      std::vector<float> v;
      // The channel count comes from the surface, so one without alpha takes just the three
      // colours and the corner becomes plain black there.
      for (int k = 0; k < int(px.channels()); ++k) v.push_back(float(c[std::size_t(k)]) / 255.0f);
      px.write_pixel(x, y, v);
    }
  // The id has to be read before the document is moved into the session.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// The reference points into the document the session holds now. An edit may put another document
// in its place, so a test that needs the earlier pixels must copy the surface first.
const Surface& pixels(const Session& s) { return s.active_state()->doc->layers.back().content.get<LayerContent::Raster>(); }

// The wand's rule, evaluated here: every channel within t of the seed's (two transparent
// pixels always match), 4-connected from the seed when contiguous.
std::vector<bool> flood(std::int32_t sx, std::int32_t sy, int t, bool contiguous) {
  auto matches = [&](std::int32_t x, std::int32_t y) {
    const Rgba8 a = picture(x, y), b = picture(sx, sy);
    // Without this test alpha would still be compared below, but the colour under two transparent
    // pixels could keep them apart.
    if (a[3] == 0 && b[3] == 0) return true;
    // Alpha counts like the colours: a transparent pixel and an opaque one differ by 255 and match
    // only at tolerance 255.
    for (std::size_t c = 0; c < 4; ++c)
      if (std::abs(a[c] - b[c]) > t) return false;
    return true;
  };
  std::vector<bool> in(std::size_t(W * H), false);
  // Without contiguity every pixel is judged on its own, so the inside of the ring is found
  // although no path leads there.
  if (!contiguous) {
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x) in[std::size_t(y * W + x)] = matches(x, y);
    return in;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> todo{{sx, sy}};
  in[std::size_t(sy * W + sx)] = true;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    for (const auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
      if (nx < 0 || ny < 0 || nx >= W || ny >= H || in[std::size_t(ny * W + nx)] || !matches(nx, ny)) continue;
      // Marked when pushed, not when popped, so no pixel enters the list twice and the loop must
      // end.
      in[std::size_t(ny * W + nx)] = true;
      todo.push_back({nx, ny});
    }
  }
  return in;
}

// Adding 0.5 before the cut to int rounds to the nearest byte: half alpha gives 127.5, then 128.
// The tests can so compare whole bytes in place of floats.
std::array<int, 4> bytes_at(const Surface& s, std::int32_t x, std::int32_t y) {
  const std::array<float, 4> p = s.rgba(x, y);
  return {int(p[0] * 255 + 0.5f), int(p[1] * 255 + 0.5f), int(p[2] * 255 + 0.5f), int(p[3] * 255 + 0.5f)};
}

TEST(MagicEraser, ClearsTheWandRegionAFloodFillFindsAndUndoGivesItBack) {
  struct Case {
    int x, y;
    double tolerance;
    bool contiguous;
    int t;  // the tolerance as the rule uses it
  };
  // The last column shows the reading of the tolerance: 19.9 counts as 19 and misses the patch,
  // 19.9995 counts as 20 and takes it, and 300 is held to 255, where every pixel matches. The
  // click at (0, 0) finds only the transparent corner, and the one at (6, 7) with 25 reaches the
  // field and the ring's inside from the patch.
  const Case cases[] = {{1, 14, 0, true, 0},   {1, 14, 0, false, 0},  {1, 14, 20, true, 20}, {1, 14, 19.9995, true, 20},
                        {1, 14, 19.9, true, 19}, {6, 7, 25, false, 25}, {0, 0, 5, true, 5},   {17, 7, 300, true, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " tolerance " << c.tolerance << " contiguous " << c.contiguous);
    Session s;
    with_picture(s);
    const json::Value r = edit_checks::edited_or_unchanged(
        s, "paint.magicEraser",
        edit_checks::obj({{"x", c.x + 0.7}, {"y", c.y + 0.2}, {"tolerance", c.tolerance}, {"contiguous", c.contiguous},
                          {"antiAlias", false}}),
        "Magic Eraser");
    const std::vector<bool> in = flood(c.x, c.y, c.t, c.contiguous);
    Rect box{};
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x) {
        const Rgba8 p = picture(x, y);
        const bool erased = in[std::size_t(y * W + x)];
        // Transparent pixels of the region are left out of the expected area. The first counted
        // pixel replaces the empty box; later ones widen it.
        if (erased && p[3] > 0) box = box.is_empty() ? Rect{x, y, x + 1, y + 1} : Rect::union_(box, Rect{x, y, x + 1, y + 1});
        // An erased pixel must lose its colour as well as its alpha; all others must keep the
        // bytes of the picture.
        EXPECT_EQ(bytes_at(pixels(s), x, y), (erased ? std::array<int, 4>{0, 0, 0, 0} : p)) << x << "," << y;
      }
    // True is expected even for the click in the transparent corner, where a region is found but
    // no pixel changes.
    EXPECT_EQ(r.find("erased")->if_bool() != nullptr && *r.find("erased")->if_bool(), true);
    // The changed area: every pixel the erasing touched (transparent ones stay as they were).
    const json::Array& d = *r.find("damage")->if_array();
    // For the corner case the box stays empty, and then only the number of entries in the damage
    // is checked, not their values.
    if (!box.is_empty())
      EXPECT_EQ(json::write_compact(*r.find("damage")),
                json::write_compact(edit_checks::arr({box.x0, box.y0, box.width(), box.height()})));
    EXPECT_EQ(d.size(), 4u);
  }
}

// Half opacity halves the alpha of the region; the Background layer becomes "Layer 0"
// without its background locks and is erased; with the transparency locked the region takes
// the background colour at full alpha; a click off the canvas changes nothing.
TEST(MagicEraser, OpacityBackgroundLayerLockedTransparencyAndAClickOffTheCanvas) {
  {
    Session s;
    with_picture(s);
    edit_checks::edited(s, "paint.magicEraser", parsed(R"({"x":6,"y":7,"tolerance":0,"opacity":50,"antiAlias":false})"),
                        "Magic Eraser");
    // Alpha 255 at half opacity leaves 127.5, read as 128, while the colour stays. The field
    // differs by 20 in red, so at tolerance 0 it is not touched.
    EXPECT_EQ(bytes_at(pixels(s), 6, 7), (std::array<int, 4>{120, 100, 100, 128}));
    EXPECT_EQ(bytes_at(pixels(s), 2, 7), (std::array<int, 4>{100, 100, 100, 255}));
    edit_checks::edited(s, "paint.magicEraser", parsed(R"({"x":2,"y":7,"tolerance":0,"opacity":0,"antiAlias":false})"),
                        "Magic Eraser");
    // One percent off 255 is 252.45, read as 252; an opacity of a true 0 would have left 255.
    EXPECT_EQ(bytes_at(pixels(s), 2, 7), (std::array<int, 4>{100, 100, 100, 252})) << "opacity 0 acts as 1 %";
  }
  {
    Session s;
    with_picture(s, true);
    const std::string name = s.active_state()->doc->layers.back().name;
    ASSERT_EQ(name, "Background");
    edit_checks::edited(s, "paint.magicEraser", parsed(R"({"x":1,"y":14,"tolerance":0,"antiAlias":false})"),
                        "Magic Eraser");
    const Layer& l = s.active_state()->doc->layers.back();
    EXPECT_EQ(l.name, "Layer 0");
    EXPECT_FALSE(l.locks.transparency || l.locks.position);
    if (l.content.get<LayerContent::Raster>().format.alpha) EXPECT_EQ(bytes_at(pixels(s), 1, 14)[3], 0);
  }
  {
    Session s;
    with_picture(s);
    // The session holds its document as const, so the lock is set on a copy, which then takes the
    // old one's place.
    Document d = *s.active_state()->doc;
    d.layers.back().locks.transparency = true;
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    s.tool.background = {0, 1, 0, 1};
    edit_checks::edited(s, "paint.magicEraser", parsed(R"({"x":6,"y":7,"tolerance":0,"antiAlias":false})"),
                        "Magic Eraser");
    EXPECT_EQ(bytes_at(pixels(s), 6, 7), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(bytes_at(pixels(s), 2, 7), (std::array<int, 4>{100, 100, 100, 255}));
  }
  Session s;
  with_picture(s);
  const auto before = edit_checks::snapshot(s);
  // Only x lies outside. The command must succeed with an empty area and false, not answer an
  // error.
  auto r = edit_checks::run(s, "paint.magicEraser", parsed(R"({"x":-1,"y":3})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"damage":[0,0,0,0],"erased":false})");
  edit_checks::expect_unchanged(s, before);
}

// The background eraser's settings reach the stroke: the command's pixels are those of a
// direct call with the session's colours, the resolved brush and the options it read.
TEST(BackgroundEraserCommand, ErasesAsTheStrokeDoesWithTheSettingsItRead) {
  // The four cases cover the defaults, a null `sampling` read as if absent, a stroke that samples
  // once on the patch while the foreground colour is protected, and a tolerance above the range
  // with the brush size left out.
  const char* const params[] = {
      R"({"points":[[2,7],[22,7]],"size":9})",
      R"({"points":[[2,7],[22,7]],"size":9,"sampling":null,"limits":"discontiguous","tolerance":10})",
      R"({"points":[[6,7],[22,7]],"size":9,"sampling":"once","tolerance":5,"protectForegroundColor":true})",
      R"({"points":[[2,7],[22,7]],"hardness":0.2,"sampling":"backgroundSwatch","limits":"findEdges","tolerance":500})",
  };
  for (const char* text : params) {
    SCOPED_TRACE(text);
    Session s;
    with_picture(s);
    // The foreground is the field's colour and the background the patch's, so protecting the one
    // and sampling the other both bear on pixels under the strokes.
    s.tool.foreground = {100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1};
    s.tool.background = {120 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1};
    const json::Value p = parsed(text);
    // Copied before anything runs: the direct call works on a second copy, and the session's own
    // surface is left for the command.
    const Surface original = pixels(s);
    Surface want = original;
    bg_erase::BackgroundEraserOptions o;
    o.foreground = s.tool.foreground;
    o.background = s.tool.background;
    const json::Value* tol = p.find("tolerance");
    // Percent to fraction with a ceiling: 10 becomes 0.1, 500 is cut to 100 and becomes 1, and a
    // missing value becomes 0.5.
    o.tolerance = tol != nullptr ? std::min(float(tol->if_number()->as_f64()), 100.0f) / 100.0f : 0.5f;
    const json::Value* sampling = p.find("sampling");
    // Each choice here tells apart only the words used in the list above, and any other string
    // falls to the second value. A new case with "continuous" or "contiguous" needs its own
    // branch.
    if (sampling != nullptr && sampling->is_string())
      o.sampling = *sampling->if_string() == "once" ? replace::Sampling::Once : replace::Sampling::BackgroundSwatch;
    const json::Value* limits = p.find("limits");
    if (limits != nullptr)
      o.limits = *limits->if_string() == "findEdges" ? replace::Limits::FindEdges : replace::Limits::Discontiguous;
    // Presence alone is tested, which fits because the one case with this key sets it to true.
    o.protect_foreground = p.find("protectForegroundColor") != nullptr;
    // Points and brush are resolved before the command runs, from the same session state it will
    // see.
    const paint::Stroke stroke{*brush_cmds::parse_points(p, "paint.backgroundEraser"),
                               *brush_cmds::resolve_brush(s, p, "paint.backgroundEraser")};
    const Rect r = bg_erase::apply_background_eraser(want, stroke, o, nullptr);
    const json::Value got = edit_checks::edited(s, "paint.backgroundEraser", p, "Background Eraser");
    EXPECT_EQ(pixels(s).read_region({0, 0, W, H}), want.read_region({0, 0, W, H}));
    // Guards the comparison above, which would also hold if neither call had erased anything.
    EXPECT_NE(want.read_region({0, 0, W, H}), original.read_region({0, 0, W, H})) << "nothing erased";
    EXPECT_EQ(json::write_compact(got),
              json::write_compact(edit_checks::obj(
                  {{"damage", edit_checks::arr({r.x0, r.y0, r.width(), r.height()})}, {"erased", true}})));
  }
}

// The refusals, each leaving the session alone: the parameters, the layer kinds, the locks,
// a stroke over too large an area; and the Background layer's exception to the
// transparency lock.
TEST(Erasers, RefuseWithTheirTextsAndTheBackgroundLayerPassesTheTransparencyLock) {
  Session s;
  with_picture(s);
  auto refused = [&](std::string_view id, std::string_view params) {
    return edit_checks::refused(s, id, parsed(params));
  };
  const std::string magic = "invalid parameters for `paint.magicEraser`: ";
  const std::string bg = "invalid parameters for `paint.backgroundEraser`: ";
  EXPECT_EQ(refused("paint.magicEraser", R"({"x":"3","y":3})"), magic + "missing or invalid `x`");
  EXPECT_EQ(refused("paint.magicEraser", R"({"x":3})"), magic + "missing or invalid `y`");
  // A proper number, but far outside the accepted range, gets the same text as a missing one.
  EXPECT_EQ(refused("paint.magicEraser", R"({"x":3,"y":1e9})"), magic + "missing or invalid `y`");
  EXPECT_EQ(refused("paint.magicEraser", R"({"x":3,"y":3,"tolerance":"32"})"), magic + "`tolerance` must be a number");
  EXPECT_EQ(refused("paint.magicEraser", R"({"x":3,"y":3,"opacity":[1]})"), magic + "`opacity` must be a number");
  EXPECT_EQ(refused("paint.backgroundEraser", R"({"points":[[3,3]],"sampling":"sometimes"})"),
            bg + "`sampling` must be one of continuous|once|backgroundSwatch");
  EXPECT_EQ(refused("paint.backgroundEraser", R"({"points":[[3,3]],"limits":3})"),
            bg + "`limits` must be one of discontiguous|contiguous|findEdges");
  EXPECT_EQ(refused("paint.backgroundEraser", R"({"points":[[3,3]],"tolerance":true})"), bg + "`tolerance` must be a number");
  EXPECT_EQ(refused("paint.backgroundEraser", R"({"points":[[20000000,3]]})"),
            bg + "point coordinates must be finite and within ±1000000");
  // Both points sit exactly on the coordinate limit and so pass that check. The refusal comes from
  // the area, some 2000000 by 5000 pixels.
  EXPECT_EQ(refused("paint.backgroundEraser", R"({"points":[[-1000000,3],[1000000,3]],"size":5000})"),
            "the stroke covers too large an area");

  // Adds a layer above those already there and selects it. The layers pile up in the one session,
  // so each check depends on the newest being active. The id is read before the layer is moved
  // away.
  auto with_layer = [&](Layer l) {
    Document d = *s.active_state()->doc;
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    EXPECT_TRUE(s.select_layer(id));
  };
  // One parameter text serves both commands: it holds `x` and `y` for the magic eraser and
  // `points` for the other, so the refusal comes from the layer and not from a missing value.
  for (const char* id : {"paint.magicEraser", "paint.backgroundEraser"}) {
    with_layer(layer_builders::invert_layer());
    EXPECT_NE(refused(id, R"({"x":3,"y":3,"points":[[3,3]]})").find("active layer is an Adjustment layer, not a pixel layer"),
              std::string::npos);
    with_layer(layer_builders::group("G", {}));
    EXPECT_NE(refused(id, R"({"x":3,"y":3,"points":[[3,3]]})").find("active layer is a Group layer, not a pixel layer"),
              std::string::npos);
    Layer locked = layer_builders::pixels("Locked", {0, 0, W, H});
    locked.locks.pixels = true;
    with_layer(std::move(locked));
    EXPECT_EQ(refused(id, R"({"x":3,"y":3,"points":[[3,3]]})"),
              "Could not complete your request because the layer \"Locked\" is locked");
    // The layer has no pixel lock set here; the lock is on the group around it. The refusal must
    // still come, and must name the inner layer, not the group.
    Layer inner = layer_builders::pixels("Inner", {0, 0, W, H});
    const LayerId inner_id = inner.id;
    Layer g = layer_builders::group("All", {std::move(inner)});
    g.locks.all = true;
    with_layer(std::move(g));
    // with_layer selected the group, so the inner layer has to be made active by the id kept from
    // before the move.
    EXPECT_TRUE(s.select_layer(inner_id));
    EXPECT_EQ(refused(id, R"({"x":3,"y":3,"points":[[3,3]]})"),
              "Could not complete your request because the layer \"Inner\" is locked");
  }
  Layer clear = layer_builders::pixels("Clear", {0, 0, W, H});
  clear.locks.transparency = true;
  with_layer(std::move(clear));
  // Only the background eraser is asked here, since the magic eraser paints with the background
  // colour under this lock.
  EXPECT_EQ(refused("paint.backgroundEraser", R"({"points":[[3,3]]})"),
            "Could not use the Background Eraser because the transparency of layer \"Clear\" is locked");

  // A fresh session, as the first one now has locked layers on top. The stroke that a locked
  // transparency refuses on a normal layer must go through on the Background layer and turn it
  // into "Layer 0".
  Session b;
  with_picture(b, true);
  edit_checks::edited(b, "paint.backgroundEraser", parsed(R"({"points":[[2,14],[12,14]],"size":5})"), "Background Eraser");
  EXPECT_EQ(b.active_state()->doc->layers.back().name, "Layer 0");
}

}  // namespace eraser_cmds_test
}  // namespace brevanto
