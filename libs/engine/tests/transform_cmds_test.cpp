// "edit.transform", the rotate and flip presets and Transform Again through dispatch: the
// refusal texts (each leaving the session alone), one undo step, the lock rule, the
// Background conversion, selections moving the selected pixels only, lone channels, the
// one-channel warps, and Transform Again equal to running the same transform twice. The
// expected pixels come from whole-pixel moves computed here on the layers' own bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "algo/transform/warp.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace transform_cmds_test {

using edit_checks::arr;
using edit_checks::edited;
using edit_checks::obj;
using edit_checks::refused;
using edit_checks::run;
using layer_builders::kRgba8;
using layer_builders::pixels_of;
using Px = std::array<std::uint8_t, 4>;

// The canvas is 64 x 48 in every session opened through open_with. Painted content stays well
// inside it, so a test can tell a clipped result from a misplaced one by its bounds.
constexpr int kW = 64, kH = 48;
constexpr PixelFormat kGray{ColorMode::Grayscale, SampleType::U8, false};

// Each byte is a fixed function of the position, so an expected pixel can be recomputed or
// compared after a move. The casts wrap modulo 256: noise(4, 6) is {214, 190, 27, 154}. For the
// non-negative coordinates used here alpha stays between 60 and 249, never 0, so the content
// bounds of a painted layer are exactly its rect.
Px noise(std::int32_t x, std::int32_t y) {
  return {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71),
          static_cast<std::uint8_t>(x * y + 3), static_cast<std::uint8_t>(60 + (x * 13 + y * 7) % 190)};
}

// The floats are pushed row by row, four per pixel, which is the order write_region is given them
// in. Dividing by 255 lets the 8-bit surface hold the noise bytes again exactly, which the
// pixel-for-pixel comparisons depend on.
Layer painted(std::string_view name, const Rect& r) {
  Layer l = Layer::raster(name, kRgba8);
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::uint8_t c : noise(x, y)) v.push_back(static_cast<float>(c) / 255.0f);
  pixels_of(l).write_region(r, v);
  return l;
}

// Reads a single pixel through a one-by-one half-open rect, so x + 1 and y + 1 are excluded.
Px at(const Surface& s, std::int32_t x, std::int32_t y) {
  std::array<std::uint8_t, 4> p{};
  s.read_rgba8_into(Rect{x, y, x + 1, y + 1}, std::span(&p, 1));
  return p;
}

void open_with(Session& s, LayerList layers) {
  Document d = Document::create("t", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers = std::move(layers);
  s.add_document(std::move(d));
}

// The reference points into the document that is current at the time of the call. An edit puts
// another document in the session, so a test that needs the old pixels copies the surface before
// running the command.
const Surface& surface_of(const Session& s, std::size_t i = 0) { return *s.active_state()->doc->layers[i].surface(); }

json::Value numbers(std::initializer_list<double> v) {
  json::Array a;
  for (double d : v) a.push_back(json::Value(d));
  return json::Value(std::move(a));
}

// Corners go top-left, top-right, bottom-right, bottom-left, matching the corners of the source
// rect in that order. Swapping two of them describes a mirrored or crossed shape instead of a
// move.
json::Value quad(std::array<std::array<double, 2>, 4> q) {
  json::Array a;
  for (const auto& p : q) a.push_back(numbers({p[0], p[1]}));
  return json::Value(std::move(a));
}

TEST(EditTransform, RefusalsLeaveTheSessionAlone) {
  // Without a document the command is stopped by the availability check, so this text lacks the
  // "invalid parameters" prefix although the matrix is well formed.
  Session none;
  EXPECT_EQ(refused(none, "edit.transform", obj({{"matrix", numbers({1, 0, 0, 1, 0, 0})}})),
            "command `edit.transform` is not available right now: no active layer");

  // The lower-case name matters: this layer keeps its name and its lock and is refused as
  // "background", while the child named "Background" below goes through the Background conversion
  // first.
  Layer locked_bg = painted("background", Rect{0, 0, 8, 8});
  locked_bg.locks.position = true;
  // The lock sits on a child, yet transforming the enclosing group is refused with the child's
  // name, so the lock check has to descend into groups.
  Layer all_locked = painted("Inner", Rect{0, 0, 4, 4});
  all_locked.locks.all = true;
  Layer bg = painted("Background", Rect{0, 0, 4, 4});
  bg.locks.position = true;
  // Here the lock is on the group. Its child is refused as "Layer 0": the conversion has already
  // renamed it when the lock is tested, and the group's own position lock still holds it in place.
  Layer pos_group = layer_builders::group("Frame", {bg});
  pos_group.locks.position = true;
  Session s;
  // The cases address these by index: 0 is free, 1 has no pixels, 2 is position-locked, 3 holds a
  // fully locked child and 4 is a locked group around a Background.
  open_with(s, {painted("Pixels", Rect{4, 4, 20, 20}), Layer::raster("Empty", kRgba8), locked_bg,
                            layer_builders::group("Locked", {all_locked}), pos_group});
  // The session's document is const, so the test copies it, changes the copy and swaps it in
  // without a history step. Two alpha channels make index 5 out of range and supply the count in
  // the expected message.
  s.active_state()->doc = [&] {
    Document d = *s.active_state()->doc;
    d.channels.resize(2);
    return std::make_shared<const Document>(std::move(d));
  }();
  // This reference and the ids read through it stay good only while the session keeps this very
  // document. That holds because each command in this test is refused.
  const auto& L = s.active_state()->doc->layers;
  const auto id = [&](std::size_t i) { return json::Value(L[i].id.value); };
  const LayerId bg_id = L[4].content.get<LayerContent::Group>().children[0].id;
  const std::string invalid = "invalid parameters for `edit.transform`: ";
  struct Case {
    json::Value params;
    std::string error;
  };
  // The geometry cases fail for different reasons. The matrix [1, 2, 2, 4, 0, 0] has determinant
  // 1*4 - 2*2 = 0, the first quad has all its corners on one line, the second folds back onto
  // itself with no area, and the rect from x = 5 to x = 5 has no width to map from.
  const std::vector<Case> cases = {
      {obj({{"layer", id(1)}, {"matrix", numbers({1, 0, 0, 1, 10, 20})}}), "nothing to transform"},
      {obj({{"layer", id(0)}}), "pass `quad` (where the rect's corners go) or `matrix`"},
      {obj({{"layer", id(0)}, {"matrix", numbers({1, 0, 0, 1, 5})}}), "matrix must be [a, b, c, d, e, f]"},
      {obj({{"layer", id(0)}, {"matrix", numbers({1, 2, 2, 4, 0, 0})}}), "the transform collapses the layer"},
      {obj({{"layer", id(0)}, {"quad", quad({{{0, 0}, {10, 0}, {20, 0}, {30, 0}}})}}), "degenerate quad"},
      {obj({{"layer", id(0)}, {"quad", quad({{{0, 0}, {10, 0}, {10, 0}, {0, 0}}})}}),
       "the transform collapses the layer"},
      {obj({{"layer", id(0)}, {"rect", numbers({5, 0, 5, 10})}, {"quad", quad({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}})}}),
       "degenerate quad"},
      {obj({{"layer", id(0)}, {"target", json::Value(std::string("mask"))}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}),
       "layer has no mask"},
      {obj({{"target", obj({{"channel", json::Value(5)}})}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}),
       "no alpha channel 5 (document has 2)"},
      {obj({{"target", json::Value(std::string("quickMask"))}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}),
       "not in Quick Mask mode"},
      {obj({{"layer", id(2)}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}), "layer \"background\" is locked"},
      {obj({{"layer", id(3)}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}), "layer \"Inner\" is locked"},
      {obj({{"layer", json::Value(bg_id.value)}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}),
       "layer \"Layer 0\" is locked"},
      {obj({{"layer", id(4)}, {"matrix", numbers({1, 0, 0, 1, 1, 1})}}), "layer \"Frame\" is locked"},
  };
  for (const Case& c : cases) {
    const std::string got = refused(s, "edit.transform", c.params);
    // Parameter errors carry the command prefix and errors about the document's state do not. The
    // table lists only the bare text, so both forms are accepted.
    EXPECT_TRUE(got == c.error || got == invalid + c.error) << json::write_compact(c.params) << " -> " << got;
  }
  // A result beyond the resampling budget is refused before any pixel is made.
  EXPECT_NE(refused(s, "edit.transform", obj({{"layer", id(0)}, {"matrix", numbers({1e5, 0, 0, 1e5, 0, 0})}}))
                .find("megapixels. Choose a smaller size"),
            std::string::npos);
  // A destination wholly beyond the warp's reach (2^20 px) would drop every pixel: refused
  // with its own text (the budget's megapixel figure was nonsense for it), nothing changed.
  for (const json::Value& far : {numbers({1, 0, 0, 1, 1e7, 0}), numbers({1, 0, 0, 1, -1e300, -1e300}),
                                 numbers({1e300, 0, 0, 1e300, 0, 0}), numbers({-1, 0, 0, 1, -2e6, 0}),
                                 numbers({1e308, 0, 0, 1e308, 0, 0})})
    EXPECT_EQ(refused(s, "edit.transform", obj({{"layer", id(0)}, {"matrix", far}})),
              invalid + "the transform moves the content beyond 1048576 px from the canvas")
        << json::write_compact(far);
  // The same limit is reached through the frame: mapping a rect 1e-300 wide onto 10 px is a scale
  // of 1e301, which throws content starting at x = 4 far past 2^20.
  EXPECT_EQ(refused(s, "edit.transform",
                    obj({{"layer", id(0)}, {"rect", numbers({0, 0, 1e-300, 1e-300})},
                         {"quad", quad({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}})}})),
            invalid + "the transform moves the content beyond 1048576 px from the canvas");
  // The lock rule can also be asked without running a command. The group answers true because of
  // its child, although its own locks are clear.
  EXPECT_TRUE(transform_cmds::locked_for_transform(*s.active_state()->doc, L[3].id));
  EXPECT_FALSE(transform_cmds::locked_for_transform(*s.active_state()->doc, L[0].id));
}

TEST(EditTransform, MatrixAndQuadMovePixelsAsOneUndoStep) {
  Session s;
  open_with(s, {painted("Pixels", Rect{4, 6, 20, 18})});
  // A copy, not a reference: the edit below replaces the document, and the loops compare against
  // the pixels as they were.
  const Surface before = surface_of(s);
  // "matrix" counts its numbers, skipping others; the frame defaults to the content.
  const json::Value r = edited(s, "edit.transform",
                               obj({{"matrix", arr({json::Value(-1), json::Value(0), json::Value(std::string("x")),
                                                    json::Value(0), json::Value(1), json::Value(24), json::Value(3)})},
                                    {"interpolation", json::Value(std::string("nearest"))}}),
                               "Free Transform");
  // The result reports the source frame, not the destination. No rect was passed, so it is the
  // content bounds before the move.
  EXPECT_EQ(json::write_compact(r), R"({"rect":[4.0,6.0,20.0,18.0]})");
  // [a, b, c, d, e, f] = [-1, 0, 0, 1, 24, 3]: x' = 24 - x, y' = y + 3.
  const Surface& after = surface_of(s);
  // The edges x = 4 and x = 20 map to 20 and 4, so the mirrored content covers the same columns,
  // while rows 6 to 18 become 9 to 21.
  EXPECT_EQ(after.content_bounds(), (Rect{4, 9, 20, 21}));
  // The matrix maps edges, so the pixel spanning x to x + 1 lands between 23 - x and 24 - x, and
  // its index is 23 - x. The pixel at (4, 6) ends at (19, 9).
  for (int y = 6; y < 18; ++y)
    for (int x = 4; x < 20; ++x) ASSERT_EQ(at(after, 23 - x, y + 3), at(before, x, y)) << x << "," << y;
  // A quad that is the frame shifted by whole pixels moves every pixel exactly, bicubic too.
  Session q;
  open_with(q, {painted("Pixels", Rect{4, 6, 20, 18})});
  // With the content as frame, (4, 6) goes to (7, 4) and (20, 18) to (23, 16): a shift of +3, -2
  // with no scaling.
  edited(q, "edit.transform", obj({{"quad", quad({{{7, 4}, {23, 4}, {23, 16}, {7, 16}}})}}), "Free Transform");
  for (int y = 6; y < 18; ++y)
    for (int x = 4; x < 20; ++x) ASSERT_EQ(at(surface_of(q), x + 3, y - 2), at(before, x, y));
  // An empty layer with a given frame runs and changes no pixel.
  Session e;
  open_with(e, {Layer::raster("Empty", kRgba8)});
  // The explicit rect is what lets this run. Without one the frame would come from the content,
  // and an empty layer is refused with "nothing to transform".
  EXPECT_EQ(json::write_compact(*run(e, "edit.transform", obj({{"rect", numbers({0, 0, 10, 10})},
                                                                {"matrix", numbers({1, 0, 0, 1, 10, 20})}}))),
            R"({"rect":[0.0,0.0,10.0,10.0]})");
  EXPECT_TRUE(surface_of(e).tiles.empty());
}

TEST(EditTransform, BackgroundBecomesLayer0AndSelectionsMoveOnlyTheSelectedPixels) {
  // A Background has no alpha channel, so it could not show the strip uncovered by the move. The
  // conversion has to add alpha before the pixels shift.
  Layer bg = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  pixels_of(bg).fill_rect(Rect{0, 0, kW, kH}, std::vector<float>{1, 1, 1});
  bg.locks.position = bg.locks.transparency = true;
  Session s;
  open_with(s, {bg});
  edited(s, "edit.transform", obj({{"matrix", numbers({1, 0, 0, 1, 5, 0})}}), "Free Transform");
  const Layer& l = s.active_state()->doc->layers[0];
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.position || l.locks.transparency);
  EXPECT_TRUE(l.surface()->format.alpha);
  // Column 2 would come from column -3, outside the old content, so it is transparent. Column 10
  // comes from column 5 and stays opaque white.
  EXPECT_EQ(at(*l.surface(), 2, 2)[3], 0);
  EXPECT_EQ(at(*l.surface(), 10, 2), (Px{255, 255, 255, 255}));

  // A selection over the left half of the content: it moves 10 px right with its pixels,
  // the hole is cleared and the rest stays.
  Session p;
  open_with(p, {painted("Pixels", Rect{0, 0, 20, 10})});
  const Surface before = surface_of(p);
  {
    // The selection is written straight into a copy of the document, so the transform is the only
    // edit the session records.
    Document d = *p.active_state()->doc;
    d.selection = Surface(selection::kSelectionFormat);
    d.selection->fill_rect(Rect{0, 0, 10, 10}, std::vector<float>{1});
    p.active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  // The offset is 30 px, so the selected columns 0 to 10 land on 30 to 40, clear of the unselected
  // columns 10 to 20. Being a whole-pixel shift, it stays exact under bilinear sampling too.
  edited(p, "edit.transform", obj({{"matrix", numbers({1, 0, 0, 1, 30, 0})}, {"interpolation", json::Value(std::string("bilinear"))}}),
         "Free Transform");
  const Surface& after = surface_of(p);
  EXPECT_EQ(at(after, 3, 3)[3], 0);
  EXPECT_EQ(at(after, 15, 3), at(before, 15, 3));
  EXPECT_EQ(at(after, 33, 3), at(before, 3, 3));
  // The selection travels with its pixels, so a following transform would pick up the same content
  // again.
  EXPECT_EQ(p.active_state()->doc->selection->content_bounds(), (Rect{30, 0, 40, 10}));
}

TEST(EditTransform, TypeTakesAffineMapsOnly) {
  TextLayer t;
  t.text = "Hi";
  t.transform = Affine::translate(10, 20);
  Session s;
  open_with(s, {Layer::create("Type", LayerContent(t))});
  const json::Value rect = numbers({0, 0, 10, 10});
  // An affine map of this rect that keeps three corners in place must put the fourth at (10, 10).
  // Moving it to (12, 12) needs perspective, which a type layer's affine placement cannot hold.
  EXPECT_EQ(refused(s, "edit.transform", obj({{"rect", rect}, {"quad", quad({{{0, 0}, {10, 0}, {12, 12}, {0, 10}}})}})),
            "Distort and Perspective need rasterized type (Type › Rasterize Type Layer)");
  // A quarter turn: the text stays, only its placement turns.
  edited(s, "edit.transform", obj({{"rect", rect}, {"matrix", numbers({0, 1, -1, 0, 5, 0})}}), "Free Transform");
  const TextLayer& after = s.active_state()->doc->layers[0].content.get<TextLayer>();
  EXPECT_EQ(after.text, "Hi");
  // The new map is applied after the old placement. It takes (x, y) to (5 - y, x), so the old
  // origin (10, 20) goes to (5 - 20, 10) = (-15, 10), and the linear part is the quarter turn
  // itself.
  EXPECT_EQ(after.transform, (Affine{{0, 1, -1, 0, -15, 10}}));
}

TEST(EditTransform, LoneChannelsFollowThePanelTargetUnlessALayerIsNamed) {
  Session s;
  open_with(s, {painted("Pixels", Rect{0, 0, 8, 8})});
  {
    Document d = *s.active_state()->doc;
    d.channels.resize(3);
    d.channels[2].surface.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1});
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  // The panel target is session view state, not part of the document. It decides what a transform
  // without a layer or target parameter acts on.
  s.active_state()->channel_view.target = ChannelView::Target::Alpha;
  s.active_state()->channel_view.index = 2;
  const Surface pixels = surface_of(s);
  // Only the alpha channel's square moves by (10, 10). The layer's surface must still equal the
  // copy taken before.
  edited(s, "edit.transform", obj({{"matrix", numbers({1, 0, 0, 1, 10, 10})}}), "Free Transform");
  EXPECT_EQ(s.active_state()->doc->channels[2].surface.content_bounds(), (Rect{10, 10, 14, 14}));
  EXPECT_EQ(surface_of(s), pixels);
  const LayerId id = s.active_state()->doc->layers[0].id;
  // The panel still points at the alpha channel, but naming the layer overrides it. The channel
  // therefore stays where the first transform left it.
  edited(s, "edit.transform", obj({{"layer", json::Value(id.value)}, {"matrix", numbers({1, 0, 0, 1, 10, 10})}}),
         "Free Transform");
  EXPECT_EQ(surface_of(s).content_bounds(), (Rect{10, 10, 18, 18}));
  EXPECT_EQ(s.active_state()->doc->channels[2].surface.content_bounds(), (Rect{10, 10, 14, 14}));
}

// "target": "mask" moves a linked mask with its layer and an unlinked one alone.
TEST(EditTransform, LinkedMasksMoveWithTheLayerUnlinkedOnesAlone) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "unlinked");
    Layer l = painted("Pixels", Rect{0, 0, 8, 8});
    // A hide-all mask is 0 everywhere by default, so its content bounds are just the white square
    // and show directly where the mask went.
    LayerMask m = LayerMask::hide_all();
    m.surface.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1});
    m.linked = linked;
    l.mask = m;
    Session s;
    open_with(s, {l});
    edited(s, "edit.transform",
           obj({{"target", json::Value(std::string("mask"))}, {"matrix", numbers({1, 0, 0, 1, 10, 0})}}),
           "Free Transform");
    const Layer& after = s.active_state()->doc->layers[0];
    EXPECT_EQ(after.mask->surface.content_bounds(), (Rect{10, 0, 14, 4}));
    // The link decides only what happens to the layer's pixels. The mask moves by 10 in both
    // passes.
    EXPECT_EQ(after.surface()->content_bounds(), linked ? (Rect{10, 0, 18, 8}) : (Rect{0, 0, 8, 8}));
  }
}

TEST(EditTransform, OneChannelWarpsKeepTheBackgroundValue) {
  // The nine numbers are a 3 x 3 matrix row by row, so this one maps x to x + 6 and leaves y
  // alone. That order differs from the six-number matrix parameter, where the offsets come last.
  const Homography shift{{1, 0, 6, 0, 1, 0, 0, 0, 1}};
  // A reveal-all mask without tiles stays reveal-all; a hide-all mask's white square moves.
  const Surface reveal = Surface::with_default(kGray, std::vector<float>{1});
  EXPECT_EQ(*transform_cmds::warp_gray(reveal, shift, transform::Interp::Bilinear), reveal);
  Surface hide(kGray);
  hide.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1});
  const Surface moved = *transform_cmds::warp_gray(hide, shift, transform::Interp::Bilinear);
  EXPECT_EQ(moved.content_bounds(), (Rect{6, 0, 10, 4}));
  // The area uncovered by the warp must keep reading as the old background value, or the mask
  // would start revealing pixels there.
  EXPECT_EQ(moved.default_pixel()[0], 0.0f);
  // Half-selected pixels: half the alpha in each part, the same colour.
  Surface px(kRgba8);
  px.fill_rect(Rect{0, 0, 2, 2}, std::vector<float>{1, 0, 0, 1});
  Surface sel(selection::kSelectionFormat);
  sel.fill_rect(Rect{0, 0, 2, 2}, std::vector<float>{0.5f});
  const auto [lifted, rest] = *transform_cmds::split_selected(px, sel);
  EXPECT_NEAR(lifted.read_region(Rect{0, 0, 1, 1})[3], 0.5f, 0.003f);
  EXPECT_NEAR(rest.read_region(Rect{0, 0, 1, 1})[3], 0.5f, 0.003f);
  // Only alpha is divided between the parts. If the colour were scaled as well, the red here would
  // drop to 0.5 and the parts would darken when put together again.
  EXPECT_EQ(rest.read_region(Rect{0, 0, 1, 1})[0], 1.0f);
  // One-channel "over" is the union of coverages.
  Surface a(kGray), b(kGray);
  a.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{0.5f});
  b.fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{0.5f});
  transform_cmds::composite_over(a, b);
  // The union is 1 - (1 - 0.5)(1 - 0.5) = 0.75, where a plain sum would give 1. Eight bits hold
  // 0.5 as 127/255 or 128/255, which leads to about 0.749 or 0.753, hence the tolerance.
  EXPECT_NEAR(a.read_region(Rect{0, 0, 1, 1})[0], 0.75f, 0.003f);
}

TEST(EditTransform, PresetsTurnAboutTheContentCentre) {
  Session s;
  open_with(s, {painted("Pixels", Rect{10, 20, 30, 40})});
  const Surface before = surface_of(s);
  edited(s, "edit.transform.rotate180", json::Value(), "Free Transform");
  EXPECT_EQ(s.journal.back().id, "edit.transform.rotate180");
  // The preset journals twice: first the plain transform with the matrix it worked out, then
  // itself, so the matrix is in the last entry but one. The centre is (20, 30), and a half turn
  // about it is x' = 40 - x, y' = 60 - y.
  EXPECT_EQ(json::write_compact(s.journal[s.journal.size() - 2].params.if_object()->at("matrix")), "[-1.0,0.0,0.0,-1.0,40.0,60.0]");
  for (int y = 20; y < 40; ++y)
    for (int x = 10; x < 30; ++x) ASSERT_EQ(at(surface_of(s), 39 - x, 59 - y), at(before, x, y));
  Session t;
  open_with(t, {painted("Pixels", Rect{0, 0, 3, 2})});
  edited(t, "edit.transform.rotate90Cw", json::Value(), "Free Transform");
  // The centre of a 3 x 2 layer is (1.5, 1), so an exact quarter turn about it needs the offsets
  // 2.5 and -0.5. Whole offsets 3 and -1 are used instead, which keeps the pixels on the grid
  // without blending.
  EXPECT_EQ(json::write_compact(t.journal[t.journal.size() - 2].params.if_object()->at("matrix")), "[0.0,1.0,-1.0,0.0,3.0,-1.0]");
  EXPECT_EQ(surface_of(t).content_bounds(), (Rect{1, -1, 3, 2}));
  EXPECT_EQ(refused(t, "edit.transform.flipVertical", obj({{"target", json::Value(std::string("mask"))}})),
            "layer has no mask");
}

// Transform Again repeats the same projective step: twice "again" after one transform
// equals running the same transform three times on the frames it produced.
TEST(TransformAgain, RepeatsTheLastStepOnTheCurrentBounds) {
  const std::array<std::array<double, 2>, 4> q{{{8, 6}, {24, 6}, {24, 14}, {8, 14}}};  // +4 x, +2 y
  Session s;
  open_with(s, {painted("Pixels", Rect{4, 4, 20, 12})});
  const Surface start = surface_of(s);
  edited(s, "edit.transform", obj({{"rect", numbers({4, 4, 20, 12})}, {"quad", quad(q)}}), "Free Transform");
  // The repeat takes no parameters. It applies the stored step to the bounds as they are now, from
  // (8, 6, 24, 14) to (12, 8, 28, 16).
  edited(s, "edit.transform.again", json::Value(), "Free Transform");
  const Surface twice = surface_of(s);
  EXPECT_EQ(twice.content_bounds(), (Rect{12, 8, 28, 16}));
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 20; ++x) ASSERT_EQ(at(twice, x + 8, y + 4), at(start, x, y));
  // The same transform run twice by hand gives the same pixels.
  Session h;
  open_with(h, {painted("Pixels", Rect{4, 4, 20, 12})});
  ASSERT_TRUE(run(h, "edit.transform", obj({{"rect", numbers({4, 4, 20, 12})}, {"quad", quad(q)}})));
  // The second manual run has to name the moved rect as its frame. Reusing the first rect and quad
  // would describe the same map, but not the frame that the repeat works from.
  ASSERT_TRUE(run(h, "edit.transform", obj({{"rect", numbers({8, 6, 24, 14})}, {"quad", quad({{{12, 8}, {28, 8}, {28, 16}, {12, 16}}})}})));
  EXPECT_EQ(surface_of(h), twice);
  // On a copy: one step "Transform Again" holding the duplicate and its transform.
  const auto steps = s.active_state()->history.entries().size();
  ASSERT_TRUE(run(s, "edit.transform.againCopy"));
  EXPECT_EQ(s.active_state()->history.entries().size(), steps + 1);
  EXPECT_EQ(s.active_state()->history.current_label, "Transform Again");
  ASSERT_EQ(s.active_state()->doc->layers.size(), 2u);
  EXPECT_EQ(surface_of(s, 1).content_bounds(), (Rect{16, 10, 32, 18}));
  EXPECT_EQ(surface_of(s, 0), twice);
  // A single undo must take back both the duplicate and its move, otherwise an unmoved copy would
  // be left behind.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->doc->layers.size(), 1u);
  // A matrix repeats unchanged; a failed repeat on a copy leaves no copy and no step.
  ASSERT_TRUE(run(s, "edit.transform", obj({{"matrix", numbers({1, 0, 0, 1, 1, 0})}})));
  // The stored parameters include the bicubic default although the call named no interpolation, so
  // a repeat samples the same way.
  EXPECT_EQ(json::write_compact(*edit_cmds::transform_again_params(s)),
            R"({"interpolation":"bicubic","matrix":[1.0,0.0,0.0,1.0,1.0,0.0]})");
  {
    Document d = *s.active_state()->doc;
    d.layers[0].locks.all = true;
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  }
  const auto entries = s.active_state()->history.entries();
  // The copy inherits the lock, so the refusal comes after the duplicate has been made and names
  // the copy. The duplicate must then be rolled back.
  EXPECT_EQ(run(s, "edit.transform.againCopy").error(), "layer \"Pixels copy\" is locked");
  EXPECT_EQ(s.active_state()->history.entries(), entries);
  EXPECT_EQ(s.active_state()->doc->layers.size(), 1u);
  // The matrix step cleared the redo entry left by the earlier undo, so this list was empty before
  // the failed repeat. Rolling back through an ordinary undo would leave the abandoned copy
  // available to redo.
  EXPECT_TRUE(s.active_state()->history.redo_.empty());
}

}  // namespace transform_cmds_test
}  // namespace brevanto
