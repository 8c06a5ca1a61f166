// Floating selections and layer picking through dispatch. Floating: the piece cut by the
// selection moves beside the document and is dropped as one "Move" step (pixels checked
// byte by byte against the cut-and-paste arithmetic, undo and redo giving back equal
// documents), Undo returns it, other commands commit it first, refusals change nothing.
// Picking: the point and rectangle hit tests over one document with every kind of layer
// the rules name, and the two commands' parameter rules and selection changes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/layer_pick/pick_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace float_pick_test {

using edit_checks::expect_one_step;
using edit_checks::expect_unchanged;
using edit_checks::id_of;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::snapshot;
using layer_builders::kRgba8;

// Both sizes keep the pattern below 256: the largest channel values are 47 * 5 = 235, 31 * 7 = 217
// and 47 + 31 * 3 = 140. Beyond 52 columns or 37 rows a byte would wrap, and two pixels could then
// share a colour, so a misplaced piece might go unnoticed.
constexpr std::int32_t kW = 48, kH = 32;
using Px = std::array<std::uint8_t, 4>;

// The pattern of layer "L": every pixel of the canvas distinct and opaque.
Px pattern(std::int32_t x, std::int32_t y) {
  return {std::uint8_t(x * 5), std::uint8_t(y * 7), std::uint8_t(x + y * 3), 255};
}

Surface patterned(const PixelFormat& f = kRgba8) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const Px p = pattern(x, y);
      // Takes the first `channels()` bytes of the four, so a format without alpha gets just the
      // three colours. The format must have at most four 8-bit channels in this order.
      bytes.insert(bytes.end(), p.begin(), p.begin() + std::ptrdiff_t(f.channels()));
    }
  return Surface::from_interleaved(f, Rect{0, 0, kW, kH}, bytes);
}

// A session with one document: layer "L" (the pattern) above "Under" (transparent), L
// active, and a rectangular selection made by "select.rect".
struct FloatBench {
  Session s;
  LayerId l;
  // `adjust` edits the document before the session receives it, so its changes leave no undo step
  // and no command has seen the earlier state. An empty `sel` skips the marquee, which leaves room
  // for a test that has no selection or sets its own in `adjust`.
  explicit FloatBench(const Rect& sel = Rect{8, 4, 20, 14}, std::function<void(Document&)> adjust = {}) {
    Document d = Document::create("t", kW, kH, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::raster("Under", kRgba8));
    Layer top = Layer::raster("L", kRgba8);
    top.content.get<LayerContent::Raster>() = patterned();
    d.layers.push_back(std::move(top));
    if (adjust) adjust(d);
    s.add_document(std::move(d));
    // Read after `adjust`, so this is the topmost root layer at that time: when a test puts a
    // group on top, `l` is the group and not "L".
    l = s.active_state()->doc->layers.back().id;
    if (!sel.is_empty()) {
      // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot
      // be used in a constructor. Anti-aliasing is off so that each pixel is wholly in or out,
      // which the byte comparisons rely on. The default rectangle is sent as width 20 - 8 = 12 and
      // height 14 - 4 = 10.
      EXPECT_TRUE(s.execute("select.rect", obj({{"x", sel.x0}, {"y", sel.y0}, {"width", sel.x1 - sel.x0},
                                                {"height", sel.y1 - sel.y0}, {"antiAlias", false}})));
    }
  }
  DocState& st() { return *s.active_state(); }
  // Looks the layer up in the current document at each call. The result is a reference into that
  // document, so call again after a command instead of keeping it. The name must exist, as the
  // pointer found is dereferenced unchecked.
  const Surface& pixels(std::string_view name = "L") {
    return *edit_checks::layer_named(*st().doc, name)->surface();
  }
};

Px px_of(const Surface& s, std::int32_t x, std::int32_t y) {
  const std::vector<std::uint8_t> b = s.to_interleaved(Rect{x, y, x + 1, y + 1});
  // Alpha starts at 255 so that a surface with three channels reads as opaque and can be compared
  // with the same four-byte colours.
  Px p{0, 0, 0, 255};
  for (std::size_t i = 0; i < b.size() && i < 4; ++i) p[i] = b[i];
  return p;
}

// Half-open like the rectangles themselves: x1 and y1 are outside, so (20, 4) is not in (8,
// 4)-(20, 14).
bool inside(const Rect& r, std::int32_t x, std::int32_t y) { return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1; }

// Every canvas pixel of `s` against `want`; the first difference as a failure.
::testing::AssertionResult pixels_are(const Surface& s, const std::function<Px(std::int32_t, std::int32_t)>& want) {
  // Only the canvas is compared; anything a surface holds outside it goes unnoticed here.
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      const Px got = px_of(s, x, y), w = want(x, y);
      if (got != w)
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): got " << int(got[0]) << ","
                                             << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << " want "
                                             << int(w[0]) << "," << int(w[1]) << "," << int(w[2]) << "," << int(w[3]);
    }
  return ::testing::AssertionSuccess();
}

json::Value offset_json(std::int32_t dx, std::int32_t dy) { return edit_checks::arr({dx, dy}); }

TEST(FloatingSelection, MovesBesideTheDocumentAndDropsAsOneMoveStep) {
  FloatBench b;
  const Rect sel{8, 4, 20, 14};
  // Taken after the marquee, so the baseline history already ends with that step and the drop has
  // to add exactly one more.
  const auto before = snapshot(b.s);
  auto first = b.s.execute("select.float", obj({{"dx", 5}, {"dy", 3}}));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, obj({{"layer", b.l.value}, {"offset", offset_json(5, 3)}}));
  // The second call only moves: its copy and target have no effect.
  auto second = b.s.execute("select.float", obj({{"dx", -2}, {"copy", true}, {"target", "mask"}}));
  ASSERT_TRUE(second) << second.error().message();
  // Offsets add up over calls, and a missing one counts as 0: 5 - 2 = 3 across, 3 + 0 = 3 down.
  EXPECT_EQ(*second, obj({{"layer", b.l.value}, {"offset", offset_json(3, 3)}}));
  expect_unchanged(b.s, before);  // the document never held the float
  // Cut and pasted: the piece lands 3 right and 3 down; the rest of the hole is
  // transparent with its colour kept.
  auto expected = [&](std::int32_t x, std::int32_t y) {
    // The piece is tested before the hole because the two overlap: (12, 8) lies in both and must
    // show the piece, pattern(9, 5). Swapping the tests would expect a hole there. A pixel such as
    // (8, 4), in the hole only, keeps its colour with alpha 0.
    if (inside(sel, x - 3, y - 3)) return pattern(x - 3, y - 3);
    Px p = pattern(x, y);
    if (inside(sel, x, y)) p[3] = 0;
    return p;
  };
  // The last two arguments are an extra offset on top of the stored one, so (0, 0) shows the piece
  // at (3, 3). The result is a document of its own; the session's document still has the uncut
  // pixels.
  const std::optional<Document> shown = float_cmds::displayed(b.st(), 0, 0);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(pixels_are(*edit_checks::layer_named(*shown, "L")->surface(), expected));
  const std::optional<Document> dragged = float_cmds::displayed(b.st(), -3, -3);
  ASSERT_TRUE(dragged);  // a drag of (-3, -3) in progress shows the piece where it was cut
  EXPECT_TRUE(pixels_are(*edit_checks::layer_named(*dragged, "L")->surface(),
                         [&](std::int32_t x, std::int32_t y) { return pattern(x, y); }));
  auto dropped = b.s.execute("select.drop", json::Value());
  ASSERT_TRUE(dropped) << dropped.error().message();
  EXPECT_EQ(*dropped, obj({{"dropped", true}, {"offset", offset_json(3, 3)}}));
  EXPECT_FALSE(b.st().floating);
  EXPECT_TRUE(pixels_are(b.pixels(), expected));
  ASSERT_TRUE(b.st().doc->selection);
  // The selection's edges move by the same (3, 3): 8 + 3 = 11, 4 + 3 = 7, 20 + 3 = 23, 14 + 3 =
  // 17.
  EXPECT_EQ(b.st().doc->selection->content_bounds(), (Rect{11, 7, 23, 17}));  // moved with the piece
  expect_one_step(b.s, before, "Move");
  // Compared again because the step check goes through undo and redo, so these are the pixels
  // restored by history and not those written by the drop.
  EXPECT_TRUE(pixels_are(b.pixels(), expected)) << "redo gives the dropped pixels back";
}

TEST(FloatingSelection, OffsetsAreRoundedWholePixels) {
  struct Row {
    json::Value dx;
    std::int32_t want;
  };
  // Halves go away from zero in both directions, and a huge value is clamped to ten million pixels
  // per call. A string or a null counts as no movement and is not refused, even when the string
  // looks like a number.
  const Row rows[] = {{json::Value(2.5), 3}, {json::Value(-2.5), -3}, {json::Value(1e12), 10'000'000},
                      {json::Value("3"), 0}, {json::Value(), 0},       {json::Value(-0.49), 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(json::write_compact(r.dx));
    // A new bench for each row, since a float left from the row before would add its offset to
    // this one.
    FloatBench b;
    auto got = b.s.execute("select.float", obj({{"dx", r.dx}}));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got->find("offset"), offset_json(r.want, 0));
  }
  // Saturating sums: two of the largest moves stay within 32 bits.
  FloatBench b;
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 1e12}})));
  // With the call above this makes 301 moves of 10,000,000, or 3,010,000,000 in all. The sum
  // passes the 32-bit limit of 2,147,483,647 at the 215th call and has to stay there for the rest;
  // a plain addition would overflow.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 1e12}})));
  EXPECT_EQ(b.st().float_offset[0], std::numeric_limits<std::int32_t>::max());
}

TEST(FloatingSelection, DroppingNothingOrAtTheCutRecordsNothing) {
  FloatBench b;
  auto before = snapshot(b.s);
  // Dropping with nothing afloat is a success that reports `false`, so a caller need not check for
  // a float first.
  EXPECT_EQ(*b.s.execute("select.drop", json::Value()), obj({{"dropped", false}}));
  expect_unchanged(b.s, before);
  ASSERT_TRUE(b.s.execute("select.float", json::Value()));
  // Here a piece was afloat, hence `true`, but at offset (0, 0) it lands where it was cut. The
  // reply therefore differs from the case above while the history stays the same.
  EXPECT_EQ(*b.s.execute("select.drop", json::Value()), obj({{"dropped", true}, {"offset", offset_json(0, 0)}}));
  expect_unchanged(b.s, before);
  EXPECT_FALSE(b.st().floating);
}

TEST(FloatingSelection, UndoReturnsThePieceAndOtherCommandsCommitItFirst) {
  FloatBench b;
  const auto before = snapshot(b.s);
  // Guards the next check: with the marquee as the latest step, an undo that reached the history
  // would remove it and so be noticed.
  ASSERT_EQ(before.history.back(), "Rectangular Marquee");
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 4}})));
  auto returned = b.s.execute("edit.undo", json::Value());
  ASSERT_TRUE(returned);
  // The first undo is spent on the float and goes no further. The reply says so, which lets a
  // caller tell it from an undo of a recorded step.
  EXPECT_EQ(*returned, obj({{"floating", "returned"}}));
  expect_unchanged(b.s, before);  // the marquee step is still there
  EXPECT_FALSE(b.st().floating);

  // Exempt commands keep the float; any other commits it as "Move" before it runs.
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 4}})));
  (void)b.s.execute("prefs.get", obj({{"path", "general"}}));
  // The result of `prefs.get` is discarded on purpose: what matters is that running it left the
  // piece afloat.
  EXPECT_TRUE(float_cmds::current(b.st()));
  ASSERT_TRUE(b.s.execute("select.inverse", json::Value()));
  EXPECT_FALSE(b.st().floating);
  std::vector<std::string> want = before.history;
  // The order shows that the commit came first: "Move" must precede the step of the command that
  // triggered it.
  want.insert(want.end(), {"Move", "Inverse"});
  EXPECT_EQ(b.st().history.entries(), want);
  // The piece moved by 4, so x = 12 shows what was at 12 - 4 = 8.
  EXPECT_EQ(px_of(b.pixels(), 12, 5), pattern(8, 5)) << "the inverse ran on the committed pixels";

  // Redo while floating commits the float; the new step leaves nothing to redo.
  ASSERT_TRUE(b.s.undo());
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dy", 2}})));
  (void)b.s.execute("edit.redo", json::Value());
  EXPECT_FALSE(b.st().floating);
  // Were the old redo step replayed after the commit, the last entry would be "Inverse".
  EXPECT_EQ(b.st().history.entries().back(), "Move");
  // Both moves add up: 2 rows down from (14, 6), which the first move had filled from (10, 6).
  EXPECT_EQ(px_of(b.pixels(), 14, 8), pattern(10, 6));
}

TEST(FloatingSelection, AStaleFloatIsForgotten) {
  FloatBench b;
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 6}})));
  const auto before = snapshot(b.s);
  // A float belongs to the revision it was cut from. Raising the number by hand stands for an edit
  // that bypassed dispatch and so did not commit the piece first.
  b.st().revision += 1;  // changed behind the float's back
  EXPECT_FALSE(float_cmds::current(b.st()));
  EXPECT_FALSE(float_cmds::displayed(b.st(), 0, 0));
  // The stale piece is discarded without being pasted, since its pixels and hole no longer fit the
  // document.
  EXPECT_EQ(*b.s.execute("select.drop", json::Value()), obj({{"dropped", false}}));
  EXPECT_EQ(b.st().history.entries(), before.history);
  // A new float starts afresh from the offset given.
  auto again = b.s.execute("select.float", obj({{"dx", 1}}));
  ASSERT_TRUE(again);
  // 1 and not 6 + 1 = 7: the forgotten float's offset must not carry over.
  EXPECT_EQ(*again->find("offset"), offset_json(1, 0));
}

TEST(FloatingSelection, TheBackgroundHoleTakesTheBackgroundColourAndACopyLeavesNone) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "cut");
    // The name and both locks together make the layer a Background. It cannot have transparent
    // pixels, so its hole needs a colour, and its position lock does not stop the move.
    FloatBench b(Rect{8, 4, 20, 14}, [](Document& d) {
      Layer& l = d.layers.back();
      l.name = "Background";
      l.locks.transparency = l.locks.position = true;
    });
    // Set before the float is made, with values that convert exactly to bytes: 0.2 * 255 = 51,
    // giving (0, 51, 255).
    b.s.tool.background = {0.0f, 0.2f, 1.0f, 1.0f};
    const Rect sel{8, 4, 20, 14};
    const auto before = snapshot(b.s);
    ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", -6}, {"dy", 10}, {"copy", copy}})));
    ASSERT_TRUE(b.s.execute("select.drop", json::Value()));
    EXPECT_TRUE(pixels_are(b.pixels("Background"), [&](std::int32_t x, std::int32_t y) {
      // Moving by (-6, 10) puts the piece at (2, 14)-(14, 24), directly below the hole, which ends
      // at row 14. They do not overlap, so the whole hole can be checked.
      if (inside(sel, x + 6, y - 10)) return pattern(x + 6, y - 10);
      // With `copy` nothing is taken away, so the source pixels fall through to the plain pattern.
      if (!copy && inside(sel, x, y)) return Px{0, 51, 255, 255};
      return pattern(x, y);
    }));
    expect_one_step(b.s, before, "Move");
  }
}

TEST(FloatingSelection, FloatingTheMaskFillsItsHoleWithTheBackgroundColour) {
  FloatBench b(Rect{0, 0, 4, 2}, [](Document& d) {
    LayerMask m = LayerMask::reveal_all();
    // Gives the piece a value of its own, 0.2 * 255 = 51. It can then be told from both the hole
    // (0) and the untouched white mask (255).
    m.surface.fill_rect(Rect{0, 0, 4, 2}, std::vector<float>{0.2f});  // 51
    d.layers.back().mask = m;
  });
  b.s.tool.background = {0.0f, 0.0f, 0.0f, 1.0f};
  const auto before = snapshot(b.s);
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 2}, {"dy", 1}, {"target", "mask"}})));
  ASSERT_TRUE(b.s.execute("select.drop", json::Value()));
  const Layer* l = edit_checks::layer_named(*b.st().doc, "L");
  ASSERT_TRUE(l->mask);
  // Covers the hole and the piece's new place, (2, 1)-(6, 3), plus a margin of two columns and one
  // row that must stay 255.
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 8; ++x) {
      // The piece again comes first, because (2, 1) and (3, 1) lie in both rectangles and must be
      // 51.
      const std::uint8_t want = inside(Rect{2, 1, 6, 3}, x, y) ? 51 : inside(Rect{0, 0, 4, 2}, x, y) ? 0 : 255;
      EXPECT_EQ(l->mask->surface.to_interleaved(Rect{x, y, x + 1, y + 1})[0], want) << x << "," << y;
    }
  // A mask has no alpha, so its hole is a grey value and the drop must not add an alpha channel,
  // unlike the drop on a layer without one.
  EXPECT_EQ(l->mask->surface.format, (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  // With the mask as target the same selection leaves the layer's own pixels alone.
  EXPECT_TRUE(pixels_are(b.pixels(), [](std::int32_t x, std::int32_t y) { return pattern(x, y); }));
  expect_one_step(b.s, before, "Move");
}

TEST(FloatingSelection, AnEmptyPieceStillMovesTheSelection) {
  FloatBench b(Rect{8, 4, 20, 14}, [](Document& d) {
    // Replaces the pattern with one red block at (30, 20)-(40, 30), well clear of the selection,
    // so the cut finds only transparency.
    d.layers.back().content.get<LayerContent::Raster>() = Surface(kRgba8);
    d.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{30, 20, 40, 30},
                                                                 std::vector<float>{1, 0, 0, 1});
  });
  const auto before = snapshot(b.s);
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 2}})));
  // A piece without tiles is a valid float, not a failure; the drop must cope with having nothing
  // to paste.
  EXPECT_TRUE(b.st().floating->piece.tiles.empty());
  ASSERT_TRUE(b.s.execute("select.drop", json::Value()));
  EXPECT_EQ(b.st().doc->selection->content_bounds(), (Rect{10, 4, 22, 14}));
  EXPECT_EQ(b.pixels().content_bounds(), (Rect{30, 20, 40, 30}));
  // The moved selection alone is a change worth a step, in contrast to a drop at offset (0, 0),
  // which records none.
  expect_one_step(b.s, before, "Move");
}

TEST(FloatingSelection, PartialCoverageSplitsThePixelBetweenPieceAndHole) {
  // One selected pixel at coverage 102/255 = 0.4 over a layer of (200, 0, 0) and (50, 0, 0).
  FloatBench b(Rect{}, [](Document& d) {
    Surface& s = d.layers.back().content.get<LayerContent::Raster>();
    s = Surface(kRgba8);
    // The order matters: the wide fill lays down 50 everywhere, then the next one overwrites the
    // single pixel (2, 2) with 200.
    s.fill_rect(Rect{0, 0, 8, 8}, std::vector<float>{50.0f / 255, 0, 0, 1});
    s.fill_rect(Rect{2, 2, 3, 3}, std::vector<float>{200.0f / 255, 0, 0, 1});
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    // Written straight into the document because the marquee of the bench gives full coverage
    // only. The empty rectangle passed to the bench keeps that marquee from replacing it.
    sel.fill_rect(Rect{2, 2, 3, 3}, std::vector<float>{0.4f});
    d.selection = sel;
  });
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dx", 1}})));
  ASSERT_TRUE(b.s.execute("select.drop", json::Value()));
  // The hole keeps 60 % of its alpha (153); the piece, 40 % opaque, lies over (50, 0, 0):
  // 0.4 x 200 + 0.6 x 50 = 110, alpha 1.
  EXPECT_EQ(px_of(b.pixels(), 2, 2), (Px{200, 0, 0, 153}));
  EXPECT_EQ(px_of(b.pixels(), 3, 2), (Px{110, 0, 0, 255}));
  // One pixel beyond the piece, where coverage is 0 and nothing may change.
  EXPECT_EQ(px_of(b.pixels(), 4, 2), (Px{50, 0, 0, 255}));
}

TEST(FloatingSelection, ALayerWithoutAlphaGetsAlphaWhenDropped) {
  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  // Capturing by reference is fine here: the bench calls `adjust` within its constructor, while
  // `rgb` is still alive.
  FloatBench b(Rect{8, 4, 20, 14}, [&](Document& d) { d.layers.back().content.get<LayerContent::Raster>() = patterned(rgb); });
  // Makes sure the layer really starts without alpha, or the format check after the drop would
  // prove nothing.
  ASSERT_EQ(b.pixels().format, rgb);
  ASSERT_TRUE(b.s.execute("select.float", obj({{"dy", 1}})));
  ASSERT_TRUE(b.s.execute("select.drop", json::Value()));
  EXPECT_EQ(b.pixels().format, kRgba8);
  // Moved down by one, the piece covers rows 5 to 14, so only row 4 of the hole stays visible. It
  // needs alpha 0, which the old format could not store.
  EXPECT_EQ(px_of(b.pixels(), 8, 4), (Px{pattern(8, 4)[0], pattern(8, 4)[1], pattern(8, 4)[2], 0}));
  EXPECT_EQ(px_of(b.pixels(), 8, 5), pattern(8, 4));
}

TEST(FloatingSelection, LocksAndRefusalsLeaveEverythingAsItWas) {
  struct Row {
    const char* name;
    std::function<void(Document&)> adjust;
    Rect selection;
    std::optional<std::string> refusal;  // none: it floats
  };
  const Row rows[] = {
      {"the pixels lock still floats", [](Document& d) { d.layers.back().locks.pixels = true; }, {8, 4, 20, 14}, {}},
      {"the position lock refuses", [](Document& d) { d.layers.back().locks.position = true; }, {8, 4, 20, 14},
       "layer \"L\" is locked"},
      {"the all lock refuses", [](Document& d) { d.layers.back().locks.all = true; }, {8, 4, 20, 14},
       "layer \"L\" is locked"},
      {"a locked group refuses",
       [](Document& d) {
         // Moved out before `pop_back`, which destroys the last element. The layer then becomes
         // the child of a group that carries the lock; "L" itself is unlocked, yet the refusal
         // names it.
         Layer l = std::move(d.layers.back());
         d.layers.pop_back();
         d.layers.push_back(layer_builders::group("G", {}));
         d.layers.back().locks.position = true;
         d.layers.back().content.get<LayerContent::Group>().children.push_back(std::move(l));
       },
       {8, 4, 20, 14}, "layer \"L\" is locked"},
      {"the Background's position lock floats",
       [](Document& d) {
         // The same position lock refuses on an ordinary layer two rows up; the Background is the
         // exception.
         d.layers.back().name = "Background";
         d.layers.back().locks.transparency = d.layers.back().locks.position = true;
       },
       {8, 4, 20, 14}, {}},
      {"no selection", nullptr, {}, "there is no selection"},
      {"a group is no pixel layer", [](Document& d) { d.layers.push_back(layer_builders::group("Top", {})); },
       {8, 4, 20, 14}, "the active layer has no pixels to move"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FloatBench b(r.selection, r.adjust);
    // The topmost root layer is now the group, so "L" has to be made active by hand. With the
    // group active the refusal would be about missing pixels, as in the last row, and the
    // inherited lock would go untested.
    if (r.name == std::string("a locked group refuses")) b.st().active_layer = id_of(*b.st().doc, "L");
    const auto before = snapshot(b.s);
    auto got = b.s.execute("select.float", obj({{"dx", 1}}));
    if (!r.refusal) {
      // The message is built only when the expectation fails, so `error()` is not called on a
      // result that holds a value.
      EXPECT_TRUE(got) << got.error().message();
      continue;
    }
    ASSERT_FALSE(got);
    // The prefix is added in front of each reason, so the rows hold the reason alone.
    EXPECT_EQ(got.error().message(), "command `select.float` is not available right now: " + *r.refusal);
    expect_unchanged(b.s, before);
    EXPECT_FALSE(b.st().floating);
  }
  // A session without any document: both commands refuse with an error, whereas a drop in an open
  // document with nothing afloat succeeds.
  Session none;
  EXPECT_EQ(none.execute("select.float", json::Value()).error().message(),
            "command `select.float` is not available right now: no document");
  EXPECT_EQ(none.execute("select.drop", json::Value()).error().message(),
            "command `select.drop` is not available right now: no document");
  // The cut's own refusals.
  FloatBench b;
  // From here on the cut is called directly, past the availability checks of dispatch, so its own
  // errors become visible.
  const Document& d = *b.st().doc;
  // Position 0 means the message begins with these words; whatever follows them is left open.
  EXPECT_EQ(CutParts::create(d, LayerId{999999}, false, {}, false).error().message().find("no such layer"), 0u);
  EXPECT_EQ(CutParts::create(d, b.l, false, {}, true).error().message(), "the layer has no mask");
  // "Under" is fully transparent, yet cutting it succeeds: having no pixels under the selection is
  // not an error.
  EXPECT_EQ(CutParts::create(d, id_of(d, "Under"), false, {}, false).has_value(), true);
  // A copy, because the bench's document is const here and must keep its selection.
  Document unselected = d;
  unselected.selection.reset();
  EXPECT_EQ(CutParts::create(unselected, b.l, false, {}, false).error().message(), "no selection");
}

// ---- Layer picking --------------------------------------------------------------------------

// 100 x 80, bottom to top: Background; A (10,10)-(30,30), float pixels, (12,12) at alpha
// 0.001, masked black over (20,20)-(30,30); Hidden; G {C (40,10)-(60,30), C2 (45,12)-(55,18)};
// hidden HG {D}; an Invert layer; T, text rendered at (60,0)-(64,4) and (70,0)-(74,4); a
// colour fill shown through its mask over (80,0)-(100,20); Locked (10,40)-(30,60) with the
// all lock; the artboard Art (60,40)-(100,80) {E everywhere, EG {F (70,50)-(90,70)}}.
Document pick_doc() {
  using layer_builders::group;
  using layer_builders::pixels;
  const Rect all{0, 0, 100, 80};
  Document d = Document::create("p", 100, 80, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("Background", all));
  d.layers.back().locks.transparency = true;
  // Float samples are needed for the faint pixel below: in 8 bits, 0.001 * 255 = 0.255 would round
  // to 0 and the pixel would be plain transparent.
  d.layers.push_back(pixels("A", {10, 10, 30, 30}, {0, 1, 0, 1}, PixelFormat{ColorMode::Rgb, SampleType::F32, true}));
  d.layers.back().content.get<LayerContent::Raster>().fill_rect(Rect{12, 12, 13, 13}, std::vector<float>{0, 1, 0, 0.001f});
  LayerMask m = LayerMask::reveal_all();
  m.surface.fill_rect(Rect{20, 20, 30, 30}, std::vector<float>{0.0f});
  d.layers.back().mask = m;
  // Covers the whole canvas, so if visibility were ignored it would turn up in nearly every
  // expected list. "D" does the same for a layer that is visible itself but sits in a hidden
  // group.
  d.layers.push_back(pixels("Hidden", all));
  d.layers.back().visible = false;
  // Children are listed bottom to top as well, so "C2" lies over the middle of "C".
  d.layers.push_back(group("G", {pixels("C", {40, 10, 60, 30}), pixels("C2", {45, 12, 55, 18})}));
  d.layers.push_back(group("HG", {pixels("D", all)}));
  d.layers.back().visible = false;
  d.layers.push_back(layer_builders::invert_layer());
  TextLayer text;
  // The glyphs are painted into the cached rendering by hand, so no font is involved. Columns 64
  // to 69 between them stay empty but are within the text's bounds, which separates a pixel hit
  // from a bounds hit.
  text.cache = Surface(kRgba8);
  text.cache->fill_rect(Rect{60, 0, 64, 4}, std::vector<float>{0, 0, 0, 1});
  text.cache->fill_rect(Rect{70, 0, 74, 4}, std::vector<float>{0, 0, 0, 1});
  d.layers.push_back(Layer::create("T", LayerContent(std::move(text))));
  d.layers.push_back(Layer::create("Fill", LayerContent(Fill(Fill::Solid{Color{}}))));
  // Starts from a mask that hides everything, so the fill, which has no edges of its own, shows in
  // the opened rectangle only.
  LayerMask fm = LayerMask::hide_all();
  fm.surface.fill_rect(Rect{80, 0, 100, 20}, std::vector<float>{1.0f});
  d.layers.back().mask = fm;
  d.layers.push_back(pixels("Locked", {10, 40, 30, 60}));
  d.layers.back().locks.all = true;
  // "E" is as large as the canvas while its artboard is only (60, 40)-(100, 80). A hit on "E"
  // outside that frame would mean that the artboard does not clip.
  d.layers.push_back(group("Art", {pixels("E", all), group("EG", {pixels("F", {70, 50, 90, 70})})}));
  d.layers.back().content.get<LayerContent::Group>().artboard = comps::Artboard{Rect{60, 40, 100, 80}, {}, ""};
  return d;
}

// Keeps the order of the ids, so comparing the string also checks the stacking order. Every id
// must be in the document, as the lookup is dereferenced unchecked.
std::string names(const Document& d, const std::vector<LayerId>& ids) {
  std::string out;
  for (const LayerId id : ids) out += (out.empty() ? "" : " ") + d.layer(id)->name;
  return out;
}

TEST(LayerPicking, PointHitsAndTheAutoSelectChoice) {
  const Document d = pick_doc();
  struct Row {
    std::int32_t x, y;
    const char* hits;      // layers_hit without text bounds
    const char* pick;      // auto_select_target
    const char* group;     // auto_select_target with group
  };
  // The largest column there is: a hit test that formed x + 1 in 32 bits would overflow on it.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Row rows[] = {
      {15, 15, "A Background", "A", "A"},
      {12, 12, "A Background", "A", "A"},    // alpha 0.001 is a hit
      {25, 25, "Background", "Background", "Background"},  // masked black
      {50, 15, "C2 C Background", "C2", "G"},  // a group is never a hit itself
      {90, 10, "Fill Background", "Fill", "Fill"},
      {50, 5, "Background", "Background", "Background"},   // the fill's mask hides it
      {62, 2, "T Background", "T", "T"},
      {66, 2, "Background", "T", "T"},        // between the glyphs: only by its bounds
      {20, 50, "Locked Background", "Background", "Background"},  // locked: passed over
      {80, 60, "F E Art Background", "F", "EG"},  // inside the artboard: its own group
      {65, 45, "E Art Background", "E", "E"},     // a direct child of the artboard
      {50, 60, "Background", "Background", "Background"},  // outside it
      {-1, 5, "", "", ""},
      {kMax, 5, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y);
    // Hits come topmost first. An artboard is listed after its children, while an ordinary group
    // such as "G" is not listed.
    EXPECT_EQ(names(d, pick_cmds::layers_hit(d, r.x, r.y, false)), r.hits);
    const auto pick = pick_cmds::auto_select_target(d, r.x, r.y, false);
    // No pick is written as an empty string, which no layer here has as its name.
    EXPECT_EQ(pick ? d.layer(*pick)->name : "", r.pick);
    // With `group` the choice climbs to the outermost group but stops below an artboard: "C2"
    // gives "G", "F" gives "EG", and "E", directly in the artboard, stays "E".
    const auto group = pick_cmds::auto_select_target(d, r.x, r.y, true);
    EXPECT_EQ(group ? d.layer(*group)->name : "", r.group);
  }
  EXPECT_EQ(pick_cmds::top_group(d, id_of(d, "Art")), id_of(d, "Art"));
  EXPECT_EQ(pick_cmds::top_group(d, id_of(d, "C")), id_of(d, "G"));
  // An id that is not in the document comes back as it went in.
  EXPECT_EQ(pick_cmds::top_group(d, LayerId{987654321}), LayerId{987654321});
}

TEST(LayerPicking, RectangleHits) {
  const Document d = pick_doc();
  struct Row {
    Rect r;
    bool group;
    const char* want;
  };
  // Full-canvas results leave out the Background, the locked layer, hidden content, the adjustment
  // layer and the artboard itself. The rectangle (40, 10)-(60, 30) stops at column 60, exclusive,
  // so it misses "E", whose artboard begins at column 60.
  const Row rows[] = {
      {{0, 0, 100, 80}, false, "F E Fill T C2 C A"},
      {{0, 0, 100, 80}, true, "EG E Fill T G A"},
      {{40, 10, 60, 30}, true, "Fill G"},  // two hits in G: reported once
      {{0, 0, 5, 5}, false, "Fill"},       // a fill layer's bounds are the canvas
      {{200, 200, 210, 210}, false, ""},
      {{20, 10, 20, 15}, false, ""},       // empty
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(names(d, pick_cmds::layers_in_rect(d, r.r, r.group)), r.want);
  }
}

TEST(LayerPicking, PickAtThroughDispatch) {
  Session s;
  s.add_document(pick_doc());
  // This reference is used across all the picks below, which works only as long as they leave the
  // document object in place.
  const Document& d = *s.active_state()->doc;
  const LayerId a = id_of(d, "A"), c = id_of(d, "C"), e = id_of(d, "E"), bg = id_of(d, "Background");
  auto run = [&](json::Value p) { return edit_checks::run(s, "layer.pickAt", std::move(p)); };
  // Parameters: x first, then y; a fraction is floored (10.7 tests column 10, -0.5 column -1).
  EXPECT_EQ(run(obj({{"y", 1}})).error(), "invalid parameters for `layer.pickAt`: missing `x`");
  // A value of the wrong type is reported just like an absent one; the string is not converted.
  EXPECT_EQ(run(obj({{"x", "3"}, {"y", 1}})).error(), "invalid parameters for `layer.pickAt`: missing `x`");
  EXPECT_EQ(run(obj({{"x", 3}})).error(), "invalid parameters for `layer.pickAt`: missing `y`");
  EXPECT_EQ(*run(obj({{"x", 10.7}, {"y", 15}, {"select", false}})), obj({{"layer", a.value}}));
  // Floored to column 9, one left of "A". Rounding to 10 would hit "A" instead.
  EXPECT_EQ(*run(obj({{"x", 9.99}, {"y", 15}, {"select", false}})), obj({{"layer", bg.value}}));
  // Floored to column -1, off the canvas, so the layer is null. Cutting the fraction off would
  // give column 0 and hit the Background.
  EXPECT_EQ(*run(obj({{"x", -0.5}, {"y", 5}})), obj({{"layer", json::Value()}}));
  EXPECT_EQ(*run(obj({{"x", 0}, {"y", 5}, {"list", true}})),
            obj({{"layers", edit_checks::arr({obj({{"layer", bg.value}, {"name", "Background"}})})}}));
  // A list holds pixel hits only, so "T" is absent between its glyphs although a pick at the same
  // point chooses it by its bounds.
  EXPECT_EQ(*run(obj({{"x", 66}, {"y", 2}, {"list", true}})),
            obj({{"layers", edit_checks::arr({obj({{"layer", bg.value}, {"name", "Background"}})})}}));
  // "list" and "select": false change nothing.
  const auto before = snapshot(s);
  // The locked layer is listed, though a pick here would pass over it.
  EXPECT_EQ(*run(obj({{"x", 20}, {"y", 50}, {"list", true}})),
            parsed(R"({"layers":[{"layer":)" + std::to_string(id_of(d, "Locked").value) + R"(,"name":"Locked"},{"layer":)" +
                   std::to_string(bg.value) + R"(,"name":"Background"}]})"));
  EXPECT_EQ(*run(obj({{"x", 15}, {"y", 15}, {"select", false}})), obj({{"layer", a.value}}));
  expect_unchanged(s, before);
  // A pick selects through "layer.select" with the mode; an unknown mode is its refusal.
  EXPECT_EQ(run(obj({{"x", 15}, {"y", 15}, {"mode", "sideways"}})).error(),
            "invalid parameters for `layer.select`: unknown mode `sideways`");
  expect_unchanged(s, before);
  EXPECT_EQ(*run(obj({{"x", 15}, {"y", 15}})), obj({{"layer", a.value}}));
  EXPECT_EQ(s.active_state()->active_layer, a);
  // Row 20 is below "C2", which ends at 18, so "C" is hit and the target turns it into "G". Adding
  // keeps "A", hence two selected layers.
  EXPECT_EQ(*run(obj({{"x", 50}, {"y", 20}, {"target", "group"}, {"mode", "add"}})),
            obj({{"layer", id_of(d, "G").value}}));
  EXPECT_EQ(s.active_state()->selected_layers().size(), 2u);
  // Replace on one of three selected layers keeps all three.
  ASSERT_TRUE(edit_checks::run(s, "layer.select", obj({{"layer", a.value}})));
  ASSERT_TRUE(edit_checks::run(s, "layer.select", obj({{"layer", c.value}, {"mode", "add"}})));
  ASSERT_TRUE(edit_checks::run(s, "layer.select", obj({{"layer", e.value}, {"mode", "add"}})));
  const auto three = snapshot(s);
  ASSERT_EQ(three.selected.size(), 3u);
  // Column 41 is left of "C2", so this hits "C", one of the three. Clicking a member must not
  // collapse the selection, so that several layers can be dragged together.
  EXPECT_EQ(*run(obj({{"x", 41}, {"y", 20}})), obj({{"layer", c.value}}));
  expect_unchanged(s, three);
  EXPECT_EQ(s.active_state()->history.entries().size(), before.history.size());  // no undo steps
  Session none;
  EXPECT_EQ(edit_checks::run(none, "layer.pickAt", obj({{"x", 1}, {"y", 1}})).error(),
            "command `layer.pickAt` is not available right now: no document");
}

TEST(LayerPicking, SelectInRectThroughDispatch) {
  Session s;
  s.add_document(pick_doc());
  const Document& d = *s.active_state()->doc;
  auto run = [&](json::Value p) { return edit_checks::run(s, "layer.selectInRect", std::move(p)); };
  for (const char* key : {"x", "y", "width", "height"}) {
    json::Object p{{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}};
    // Each key is tried twice, first with a string and then absent; both give the same message,
    // naming that key.
    p[key] = json::Value("1");
    EXPECT_EQ(run(json::Value(p)).error(), "invalid parameters for `layer.selectInRect`: missing or invalid `" +
                                               std::string(key) + "`");
    p.erase(key);
    EXPECT_EQ(run(json::Value(p)).error(), "invalid parameters for `layer.selectInRect`: missing or invalid `" +
                                               std::string(key) + "`");
  }
  const auto before = snapshot(s);
  // The parameters are otherwise valid, so the refusal comes from the mode alone.
  EXPECT_EQ(run(obj({{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}, {"mode", "toggle"}})).error(),
            "invalid parameters for `layer.selectInRect`: unknown mode `toggle`");
  // Touching nothing: no layers, the selection kept (the Background is never included).
  EXPECT_EQ(*run(obj({{"x", 200}, {"y", 200}, {"width", 5}, {"height", 5}})), obj({{"layers", json::Array{}}}));
  expect_unchanged(s, before);
  // A negative width reaches left of x: (20.5 - 10.2, 10) .. (20.5, 15) touches A and the fill.
  const LayerId a = id_of(d, "A"), fill = id_of(d, "Fill");
  // The edges become 20.5 - 10.2 = 10.3 and 20.5, which overlap columns 10 to 29 of "A". The fill
  // is included because its bounds are the canvas, whatever its mask hides.
  EXPECT_EQ(*run(obj({{"x", 20.5}, {"y", 10}, {"width", -10.2}, {"height", 5}})),
            obj({{"layers", edit_checks::arr({fill.value, a.value})}}));
  // The reply lists hits from the top down, while the session's list runs the other way here, with
  // "A" first. The topmost hit becomes the active layer.
  EXPECT_EQ(s.active_state()->selected_layers(), (std::vector<LayerId>{a, fill}));
  EXPECT_EQ(s.active_state()->active_layer, fill);
  // Add keeps the selection and appends the new hits; groups are reported once.
  const LayerId g = id_of(d, "G");
  // The reply names everything the rectangle hit, including the fill that was selected already;
  // "A" is not hit but stays selected.
  EXPECT_EQ(*run(obj({{"x", 40}, {"y", 10}, {"width", 20}, {"height", 20}, {"target", "group"}, {"mode", "add"}})),
            obj({{"layers", edit_checks::arr({fill.value, g.value})}}));
  EXPECT_EQ(s.active_state()->selected_layers(), (std::vector<LayerId>{a, g, fill}));
  EXPECT_EQ(s.active_state()->history.entries(), before.history);
}

}  // namespace float_pick_test
}  // namespace brevanto
