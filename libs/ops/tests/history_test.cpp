// The undo history: recording, undo and redo, the state limit, the byte budget, and the
// tile account, checked against a reference model and a from-scratch recount.
#include "ops/history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "ops/tests/history_recount.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace history_test {
using DocPtr = std::shared_ptr<const Document>;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
// A tile is 256 by 256 pixels, so four one-byte channels give 65,536 * 4 = 262,144 bytes. The
// float tile is four times that and the one-channel tile a quarter.
constexpr std::uint64_t kRgba8Tile = 262'144;
constexpr std::uint64_t kRgbaF32Tile = 1'048'576;
constexpr std::uint64_t kGray8Tile = 65'536;

// Writes one pixel of tile (tx, ty): creates the tile, or gives the surface a block of
// its own when the tile is shared.
void paint(Surface& s, int tx, int ty, float v = 0.5f) {
  const std::array<float, 4> px{v, v, v, 1.0f};
  // The offset (3, 5) lands inside the tile for negative indices too: tx = -1 gives x = -253,
  // within -256 to -1.
  s.write_pixel(tx * 256 + 3, ty * 256 + 5, px);
}

// Throws std::bad_variant_access when the layer is not a pixel layer, so callers pass only layers
// built as raster.
Surface& raster(Layer& l) {
  return std::get<LayerContent::Raster>(l.content.value);
}

// Each listed coordinate is written separately and gets a block of its own, so n different
// coordinates give n distinct tiles, even when their pixels are equal.
Layer painted_layer(std::string_view name, std::vector<std::pair<int, int>> tiles,
                    PixelFormat f = kRgba8) {
  Layer l = Layer::raster(name, f);
  for (auto [tx, ty] : tiles) paint(raster(l), tx, ty);
  return l;
}

// The document starts without layers. Its 1024-pixel canvas spans tile indices 0 to 3, yet tests
// also paint at (-1, 2) or (9, 0): the count takes tiles as stored and does not clip them to the
// canvas.
Document empty_doc() {
  return Document::create("t", 1024, 1024, ColorMode::Rgb, SampleType::U8);
}

using history_recount::distinct_bytes;
using history_recount::Occurrence;
using history_recount::Tally;
using history_recount::tally;
using history_recount::tally_surface;

// ---- What counts -------------------------------------------------------------------------

struct CountCase {
  const char* name;
  std::function<Document()> build;
  std::uint64_t bytes;        // distinct bytes
  std::uint64_t occurrences;  // tile occurrences
};

// Puts each case through three counters that must agree: tile_bytes with a set of seen tiles, the
// tiles::Tiles account, and the hand-written tally. Bytes count a shared block once, occurrences
// count every place that holds it.
TEST(TileBytes, CountsExactlyTheDocumentsPixelSurfaces) {
  // The returned closure holds `edit` by value, because the parameter is gone by the time the case
  // is built.
  auto doc_with = [](auto edit) {
    return [edit] {
      Document d = empty_doc();
      edit(d);
      return d;
    };
  };
  const std::vector<CountCase> cases{
      {"pixel layer", doc_with([](Document& d) {
         d.layers.push_back(painted_layer("a", {{0, 0}, {-1, 2}}));
       }),
       2 * kRgba8Tile, 2},
      {"32-bit float tile", doc_with([](Document& d) {
         d.layers.push_back(painted_layer("a", {{0, 0}}, kRgbaF32));
       }),
       kRgbaF32Tile, 1},
      {"group children, nested", doc_with([](Document& d) {
         // One tile sits at each of two depths, so a walk that stopped at the first level of
         // children would find one tile instead of two.
         LayerContent::Group inner;
         inner.children.push_back(painted_layer("c", {{1, 1}}));
         LayerContent::Group outer;
         outer.children.push_back(Layer::create("inner", std::move(inner)));
         outer.children.push_back(painted_layer("b", {{0, 0}}));
         d.layers.push_back(Layer::create("outer", std::move(outer)));
       }),
       2 * kRgba8Tile, 2},
      {"layer mask", doc_with([](Document& d) {
         // The layer's own surface stays without tiles, which leaves the mask's one-channel tile
         // as the only thing to count: 65,536 bytes.
         Layer l = Layer::raster("a", kRgba8);
         l.mask = LayerMask::reveal_all();
         paint(l.mask->surface, 0, 0);
         d.layers.push_back(std::move(l));
       }),
       kGray8Tile, 1},
      {"mask on a group", doc_with([](Document& d) {
         Layer g = Layer::create("g", LayerContent::Group{});
         g.mask = LayerMask::hide_all();
         paint(g.mask->surface, 0, 0);
         d.layers.push_back(std::move(g));
       }),
       kGray8Tile, 1},
      {"alpha channels", doc_with([](Document& d) {
         // Both channels have a tile at (0, 0), but each was painted on its own. Identity goes by
         // block and not by coordinate, so the sum is three tiles.
         d.channels.resize(2);
         paint(d.channels[0].surface, 0, 0);
         paint(d.channels[1].surface, 0, 0);
         paint(d.channels[1].surface, 1, 0);
       }),
       3 * kGray8Tile, 3},
      {"quick mask on", doc_with([](Document& d) {
         d.quick_mask.emplace();
         paint(d.quick_mask->surface, 0, 0);
       }),
       kGray8Tile, 1},
      {"text layer with a cached rendering", doc_with([](Document& d) {
         TextLayer t;
         t.cache = Surface(kRgba8);
         paint(*t.cache, 0, 0);
         d.layers.push_back(Layer::create("t", std::move(t)));
       }),
       kRgba8Tile, 1},
      {"shape layer with a cached rendering", doc_with([](Document& d) {
         ShapeLayer s;
         s.cache = Surface(kRgba8);
         paint(*s.cache, 0, 0);
         d.layers.push_back(Layer::create("s", std::move(s)));
       }),
       kRgba8Tile, 1},
      {"text layer without cache",
       doc_with([](Document& d) { d.layers.push_back(Layer::create("t", TextLayer{})); }), 0, 0},
      {"fill cache, selection, pattern and video frames do not count", doc_with([](Document& d) {
         // Every surface painted here holds a real tile. The expected zero therefore shows that
         // these kinds of surface are left out, not that they are empty.
         Layer f = Layer::create("f", Fill{});
         f.fill_cache = FillCache{Fill{}, Surface(kRgba8)};
         paint(f.fill_cache->surface, 0, 0);
         Layer v = Layer::raster("v", kRgba8);
         v.video.emplace();
         v.video->frames.emplace_back(kRgba8);
         paint(v.video->frames.back(), 0, 0);
         d.layers.push_back(std::move(f));
         d.layers.push_back(std::move(v));
         d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
         paint(*d.selection, 0, 0);
         pattern::Pattern p;
         p.surface = Surface(kRgba8);
         paint(p.surface, 0, 0);
         d.patterns.push_back(std::move(p));
       }),
       0, 0},
      {"a tile two layers share counts once in bytes, twice in occurrences",
       doc_with([](Document& d) {
         // The duplicate refers to the same block as its source: one identity with a count of two,
         // and 262,144 bytes in all.
         Layer a = painted_layer("a", {{0, 0}});
         Layer b = a.duplicate();
         d.layers.push_back(std::move(a));
         d.layers.push_back(std::move(b));
       }),
       kRgba8Tile, 2},
      {"one fill shares a solid block among whole tiles", doc_with([](Document& d) {
         Layer a = Layer::raster("a", kRgba8);
         const std::array<float, 4> red{1, 0, 0, 1};
         // The rectangle covers tiles 0, 1 and 2 of the first row completely. All three refer to
         // one block, so bytes stay at one tile while occurrences reach three.
         raster(a).fill_rect(Rect{0, 0, 768, 256}, red);
         d.layers.push_back(std::move(a));
       }),
       kRgba8Tile, 3},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = c.build();
    // tile_bytes both reads and extends this set, so the first call charges every tile and the
    // second finds nothing new.
    TileIdentitySet seen;
    EXPECT_EQ(tile_bytes(d, seen), c.bytes);
    EXPECT_EQ(tile_bytes(d, seen), 0u) << "every tile is already seen";

    tiles::Tiles acc;
    acc.add(d);
    EXPECT_EQ(acc.total, c.bytes);
    std::uint64_t occurrences = 0;
    for (const auto& [id, e] : acc.counts) occurrences += static_cast<std::uint64_t>(e.count);
    EXPECT_EQ(occurrences, c.occurrences);

    // The hand walk agrees with the document's own list of counting surfaces.
    Tally t;
    tally(d, t);
    EXPECT_EQ(distinct_bytes(t), c.bytes);
    // Equal sizes, together with every tallied identity being found in the account, prove that the
    // two key sets are the same. Entries left over in the account would show up here.
    ASSERT_EQ(acc.counts.size(), t.size());
    for (const auto& [id, o] : t) {
      ASSERT_TRUE(acc.counts.contains(id));
      EXPECT_EQ(acc.counts.at(id).count, o.count);
      EXPECT_EQ(acc.counts.at(id).bytes, o.bytes);
    }
  }
}

// Follows the reference counts through two documents that share one tile: adding both, asking for
// a what-if size, removing an unknown document, then removing each until the account is empty.
TEST(TileAccount, AddRemoveAndBytesWith) {
  Document a = empty_doc();
  a.layers.push_back(painted_layer("x", {{0, 0}, {1, 0}}));
  Document b = a;                    // shares both tiles
  paint(raster(b.layers[0]), 1, 0);  // now owns a copy of tile (1, 0)
  paint(raster(b.layers[0]), 2, 0);  // and a new tile (2, 0)
  Document other = empty_doc();
  other.layers.push_back(painted_layer("y", {{5, 5}}));

  tiles::Tiles acc;
  acc.add(a);
  acc.add(b);
  // The four blocks are the shared (0, 0), the (1, 0) of `a`, the rewritten (1, 0) of `b`, and the
  // new (2, 0) of `b`.
  EXPECT_EQ(acc.total, 4 * kRgba8Tile);
  EXPECT_EQ(acc.counts.size(), 4u);
  const std::uintptr_t shared = raster(a.layers[0]).tiles.find({0, 0})->identity();
  EXPECT_EQ(acc.counts.at(shared).count, 2u);

  // bytes_with charges only the unknown tiles, once, and changes nothing.
  const tiles::Tiles before = acc;
  EXPECT_EQ(acc.bytes_with(a), 4 * kRgba8Tile);
  // Both layers of `twice` hold the same unknown block, so bytes_with may add it only once: 4 + 1
  // = 5 tiles.
  Document twice = other;
  twice.layers.push_back(twice.layers[0]);
  EXPECT_EQ(acc.bytes_with(twice), 5 * kRgba8Tile);
  EXPECT_EQ(acc, before);

  // Unknown tiles are ignored by remove.
  acc.remove(other);
  EXPECT_EQ(acc, before);

  // Only the old (1, 0) loses its last holder here, so the total falls from four tiles to three.
  // The shared tile merely drops from two holders to one and keeps its bytes.
  acc.remove(a);
  EXPECT_EQ(acc.total, 3 * kRgba8Tile);
  EXPECT_EQ(acc.counts.at(shared).count, 1u);
  acc.remove(b);
  EXPECT_TRUE(acc.counts.empty());
  EXPECT_EQ(acc.total, 0u);
}

// ---- Edge cases ----------------------------------------------------------------------------

DocPtr make(Document d) {
  // The result is const, so a later edit has to start from a copy. That keeps every document
  // handed to a history fixed.
  return std::make_shared<const Document>(std::move(d));
}

// A document with one layer over tiles (0, 0) .. (n - 1, 0).
Document base_doc(int n) {
  std::vector<std::pair<int, int>> tiles;
  // With n = 3 this lists (0, 0), (1, 0) and (2, 0), three distinct tiles.
  for (int i = 0; i < n; ++i) tiles.emplace_back(i, 0);
  Document d = empty_doc();
  d.layers.push_back(painted_layer("L", tiles));
  return d;
}

// A copy of `d` with the tiles given written (unshared from `d`, or new).
DocPtr edited(const Document& d, std::vector<std::pair<int, int>> tiles) {
  // The copy starts out sharing every tile with `d`, and painting replaces only the listed ones in
  // the copy. Rewriting a tile with the value it already has still yields a new block, which is
  // why repeated edits of one tile can be counted as separate tiles.
  Document e = d;
  for (auto [tx, ty] : tiles) paint(raster(e.layers[0]), tx, ty, 0.25f);
  return make(std::move(e));
}

// The id need not belong to a layer of the document under test, because the history stores and
// returns selections without checking them in these tests.
LayerSelection sel(std::uint64_t active) {
  return {LayerId{active}, {LayerId{active}}};
}

// The last layer of the root list is the top-most one. When it is a group, the group itself is
// selected and not the child inside it.
TEST(History, CreateSelectsTheTopmostRootLayer) {
  Document d = empty_doc();
  History empty = History::create(d);
  EXPECT_EQ(empty.current_selection, LayerSelection{});
  EXPECT_EQ(empty.entries(), std::vector<std::string>{"Open"});
  EXPECT_EQ(empty.max_states, 50u);
  EXPECT_EQ(empty.max_bytes, 0u);
  EXPECT_FALSE(empty.account);

  d.layers.push_back(Layer::raster("bottom", kRgba8));
  LayerContent::Group g;
  g.children.push_back(Layer::raster("child", kRgba8));
  d.layers.push_back(Layer::create("top group", std::move(g)));
  const LayerId top = d.layers.back().id;
  History h = History::create(d);
  EXPECT_EQ(h.current_selection, (LayerSelection{top, {top}}));
}

// Follows one step out and back. Recording pushes `p` with the label "Open" and the selection 7,
// while "Delete Layers" and 8 become current; undo and redo then swap these sets. Documents are
// compared by pointer, so the same object must come back, not an equal copy.
TEST(History, RecordUndoRestoresLabelDocumentAndSelection) {
  const DocPtr p = make(base_doc(2));
  const DocPtr c = edited(*p, {{0, 0}});
  History h = History::create(*p);
  const LayerSelection before = h.current_selection;
  h.current_selection = sel(7);  // the session sets the selection before the step
  h.record("Delete Layers", p, sel(8));
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "Delete Layers"}));
  EXPECT_EQ(h.current_selection, sel(8));
  // Guards the test itself: if the initial selection were equal to 7, the checks after undo could
  // not tell which of the two was restored.
  ASSERT_NE(before, sel(7));

  auto back = h.undo(c);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, p);
  EXPECT_EQ(back->second, sel(7));
  EXPECT_EQ(h.current_selection, sel(7));
  EXPECT_EQ(h.entries(), std::vector<std::string>{"Open"});

  // After the undo `p` is the installed document, so it is what redo receives as current and puts
  // back on the undo side.
  auto fwd = h.redo(p);
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->first, c);
  EXPECT_EQ(fwd->second, sel(8));
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "Delete Layers"}));
}

// The caller's pointer is moved in and a weak pointer watches it. With no state to step to, the
// history must let the document go and leave the label as it was.
TEST(History, EmptySidesReturnNothingAndReleaseTheDocument) {
  History h;
  h.set_current_label("Brush");
  DocPtr c = make(base_doc(1));
  std::weak_ptr<const Document> w = c;
  EXPECT_FALSE(h.undo(std::move(c)));
  EXPECT_TRUE(w.expired());
  EXPECT_EQ(h.current_label, "Brush");
  // The earlier move left `c` empty, so the redo half needs a new document and a new observer.
  c = make(base_doc(1));
  w = c;
  EXPECT_FALSE(h.redo(std::move(c)));
  EXPECT_TRUE(w.expired());
  EXPECT_EQ(h.entries(), std::vector<std::string>{"Brush"});
}

// Moving `b` into undo makes the redo state its only owner. The weak pointer then shows that the
// next record really releases the document and does not just hide it.
TEST(History, RecordAfterUndoDropsRedo) {
  const DocPtr a = make(base_doc(1));
  DocPtr b = edited(*a, {{0, 0}});
  const std::weak_ptr<const Document> wb = b;
  History h;
  h.record("One", a, {});
  ASSERT_TRUE(h.undo(std::move(b)));
  ASSERT_FALSE(wb.expired());  // held by the redo state
  h.record("Two", edited(*a, {{0, 0}}), {});
  EXPECT_TRUE(h.redo_.empty());
  EXPECT_TRUE(wb.expired());
  EXPECT_FALSE(h.redo(a));
}

// With a limit of two, the third record pushes out the state labelled "Open" that holds d0. The
// kept states are labelled "A" and "B", and "C" is the current label.
TEST(History, StateLimitDropsOldestAndReleasesIt) {
  History h;
  h.max_states = 2;
  DocPtr d0 = make(base_doc(1));
  std::weak_ptr<const Document> w0 = d0;
  DocPtr d1 = edited(*d0, {{0, 0}});
  DocPtr d2 = edited(*d1, {{0, 0}});
  // The pointer is moved so that the test keeps no reference. Otherwise the expiry check below
  // could not succeed.
  h.record("A", std::move(d0), {});
  h.record("B", d1, {});
  h.record("C", d2, {});
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(w0.expired());
  EXPECT_EQ(h.state(0), d1);
  EXPECT_EQ(h.state(1), d2);
  EXPECT_EQ(h.state(2), nullptr);
}

// Runs the same overflow with and without an account, since the departing state must also be taken
// out of the account when there is one.
TEST(History, RecordHandsTheStateThatLeftAFullHistoryToTheCaller) {
  for (const bool budget : {false, true}) {
    SCOPED_TRACE(budget ? "with the tile account" : "without an account");
    History h;
    h.max_states = 2;
    // A budget of 2 to the 40th bytes is far above what these documents hold, so the trim below
    // builds the account without dropping anything.
    if (budget) h.max_bytes = std::uint64_t{1} << 40;
    DocPtr d0 = make(base_doc(1));
    const std::weak_ptr<const Document> w0 = d0;
    const DocPtr d1 = edited(*d0, {{0, 0}});
    const DocPtr d2 = edited(*d1, {{1, 0}});
    const DocPtr d3 = edited(*d2, {{2, 0}});
    // Neither of the first two records exceeds the limit of two states, so nothing leaves and both
    // return null.
    EXPECT_EQ(h.record("A", std::move(d0), {}), nullptr);
    EXPECT_EQ(h.record("B", d1, {}), nullptr);
    h.trim(*d2);  // the budget check builds the account
    EXPECT_EQ(h.account.has_value(), budget);
    DocPtr left = h.record("C", d2, {});
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left, w0.lock()) << "the oldest state's document, still alive in the caller's hands";
    // A count of one proves that no state still refers to the document, which the caller needs to
    // know before reusing it.
    EXPECT_EQ(left.use_count(), 1) << "the history holds it no longer";
    EXPECT_EQ(h.entries(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(h.state(0), d1);
    EXPECT_EQ(h.state(1), d2);
    // The account already counts it as gone.
    Tally t;
    // These documents hold three distinct tiles: the rewritten (0, 0), then (1, 0) and (2, 0). If
    // d0 were still counted, its original (0, 0) would make four.
    for (const DocPtr& d : {d1, d2, d3}) tally(*d, t);
    EXPECT_EQ(h.pixel_bytes(*d3), distinct_bytes(t));
    left.reset();
    EXPECT_TRUE(w0.expired());
    // Undo goes back through the states kept.
    auto back = h.undo(d3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, d2);
  }
}

// A limit of zero acts as one. Recording "B" drops d0 but keeps d1, so the step just made can be
// undone.
TEST(History, StateLimitOfZeroKeepsTheStepJustRecorded) {
  History h;
  h.max_states = 0;
  const DocPtr d0 = make(base_doc(1));
  const DocPtr d1 = edited(*d0, {{0, 0}});
  h.record("A", d0, {});
  h.record("B", d1, {});
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"A", "B"}));
  auto back = h.undo(edited(*d1, {{0, 0}}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, d1);
}

TEST(History, StateLooksUpOldestFirst) {
  History h;
  const DocPtr a = make(base_doc(1));
  const DocPtr b = edited(*a, {{0, 0}});
  EXPECT_EQ(h.state(0), nullptr);
  h.record("x", a, {});
  h.record("y", b, {});
  EXPECT_EQ(h.state(0), a);
  EXPECT_EQ(h.state(1), b);
  EXPECT_EQ(h.state(2), nullptr);
  // The largest index checks that the bounds test does not wrap around, as comparing index + 1
  // with the size would.
  EXPECT_EQ(h.state(SIZE_MAX), nullptr);
}

TEST(History, SharedTilesCountOnceInPixelBytes) {
  const DocPtr a = make(base_doc(4));
  const DocPtr b = edited(*a, {{3, 0}});  // shares three tiles with a
  const DocPtr c = edited(*b, {{3, 0}});
  History h;
  h.record("1", a, {});
  h.record("2", b, {});
  // Three tiles are common to all documents, and each of the three has its own (3, 0): 3 + 3 = 6.
  // The current document lacks two of them, the (3, 0) of `a` and of `b`.
  EXPECT_EQ(h.pixel_bytes(*c), 6 * kRgba8Tile);
  EXPECT_EQ(h.unique_bytes(*c), 2 * kRgba8Tile);
  h.max_bytes = 100 * kRgba8Tile;
  EXPECT_EQ(h.trim(*c), 0u);
  ASSERT_TRUE(h.account);  // built by the budget check
  // The account covers recorded states only. Without the current document's own (3, 0) it holds
  // five tiles, and pixel_bytes adds the sixth.
  EXPECT_EQ(h.account->total, 5 * kRgba8Tile);
  EXPECT_EQ(h.pixel_bytes(*c), 6 * kRgba8Tile);
}

// The current document contains all three recorded tiles and one more. The undo state thus costs
// nothing of its own, while the total is four tiles.
TEST(History, UniqueBytesZeroWhenCurrentHoldsEveryTile) {
  const DocPtr a = make(base_doc(3));
  Document cur = *a;
  cur.layers.push_back(painted_layer("new", {{7, 7}}));  // extra tiles of its own only
  History h;
  h.record("Add", a, {});
  EXPECT_EQ(h.unique_bytes(cur), 0u);
  EXPECT_EQ(h.pixel_bytes(cur), 4 * kRgba8Tile);
}

// A history of `states` steps, each writing tile (9, 0) afresh over three tiles that every
// document shares; returns the history and the current document.
std::pair<History, DocPtr> chain(int states) {
  // With five states the undo side holds d0 to d4 and d5 comes back as the current document. No
  // budget is set, so no account exists until a test sets one and trims.
  History h;
  DocPtr d = make(base_doc(3));
  for (int i = 0; i < states; ++i) {
    DocPtr next = edited(*d, {{9, 0}});  // a new tile (9, 0) of its own each time
    h.record("s" + std::to_string(i), d, {});
    d = next;
  }
  return {std::move(h), d};
}

TEST(History, TrimTable) {
  // With five states: the current document holds 4 tiles (3 shared by every state, and
  // tile (9, 0) of its own); newest first, the undo states d4 .. d1 each add their own
  // (9, 0), and the oldest, d0, holds only the shared three and adds nothing.
  struct Case {
    const char* name;
    int states;
    std::uint64_t budget;
    std::size_t dropped;
  };
  // Running sums for five states, newest first: current 4T, d4 5T, d3 6T, d2 7T, d1 8T, d0 8T. A
  // budget of 8T - 1 keeps d4, d3 and d2, stops at d1, and drops d1 and d0.
  const std::uint64_t T = kRgba8Tile;
  const std::vector<Case> cases{
      {"budget 0 is off", 5, 0, 0},
      {"single state, tiny budget", 1, 1, 0},
      {"smaller than current plus newest keeps the newest", 5, 4 * T, 4},
      {"exactly current plus newest", 5, 5 * T, 4},
      {"exactly current plus newest two", 5, 6 * T, 3},
      {"one byte short of the newest two", 5, 6 * T - 1, 4},
      {"everything fits exactly", 5, 4 * T + 4 * T, 0},
      // The oldest state adds no tile of its own, but the walk stops at the first state
      // that does not fit and drops everything older.
      {"one byte short of everything", 5, 8 * T - 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [h, cur] = chain(c.states);
    h.max_bytes = c.budget;
    EXPECT_EQ(h.trim(*cur), c.dropped);
    EXPECT_EQ(h.undo_.size(), static_cast<std::size_t>(c.states) - c.dropped);
    // Trimming must settle in one pass. This also holds when the newest state alone is over
    // budget, because that state is never dropped.
    EXPECT_EQ(h.trim(*cur), 0u) << "a second trim finds the history within budget or minimal";
  }
}

// Room for an edit: the same chain as TrimTable, shrunk to a budget that leaves room
// beside it. Unlike trim, the newest undo state may go too; redo states always stay.
TEST(History, ShrinkToMayDropEveryUndoState) {
  struct Case {
    const char* name;
    std::uint64_t budget;  // in tiles
    std::size_t dropped;
  };
  const std::uint64_t T = kRgba8Tile;
  const std::vector<Case> cases{
      {"everything fits", 8, 0},
      {"one tile short drops the state that does not fit and everything older", 7, 2},
      {"the current document alone", 4, 5},
      {"below the current document still drops every state", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [h, cur] = chain(5);
    // The budget set here is far larger than the one passed to shrink_to, which shows that the
    // argument decides what is dropped.
    h.max_bytes = 100 * T;
    ASSERT_EQ(h.bytes_without_undo(*cur), 4 * T);
    EXPECT_EQ(h.shrink_to(*cur, c.budget * T), c.dropped);
    EXPECT_EQ(h.undo_.size(), 5 - c.dropped);
    // The current document alone takes four tiles and cannot be dropped, so a smaller budget is
    // out of reach and the bound is not checked for it.
    if (c.budget >= 4) EXPECT_LE(h.pixel_bytes(*cur), c.budget * T);
  }
  // The redo side is counted and kept.
  auto [h, cur] = chain(5);
  // Undo moves d5 to the redo side and makes d4 current. This second history has no budget set,
  // yet shrink_to still works from its argument.
  auto back = h.undo(cur);
  const DocPtr d4 = back->first;
  ASSERT_EQ(h.bytes_without_undo(*d4), 5 * T);  // d4 and the redo state's own tile
  // d4 and the redo state already use all five tiles. Keeping d3 would need a sixth, so d3 down to
  // d0 are dropped.
  EXPECT_EQ(h.shrink_to(*d4, 5 * T), 4u);
  EXPECT_EQ(h.redo_.size(), 1u);
  EXPECT_EQ(h.pixel_bytes(*d4), 5 * T);
}

TEST(History, TrimChargesTheRedoSideBeforeKeepingUndoStates) {
  const std::uint64_t T = kRgba8Tile;
  auto [h, cur] = chain(5);  // undo d0 .. d4, current d5
  auto back = h.undo(cur);
  // The document from the first undo is passed in as the current one, just as a session would have
  // installed it.
  back = h.undo(back->first);  // current d3, redo d5 and d4
  const DocPtr d3 = back->first;
  // Current 4T, redo 2T more; undo newest first: d2 adds 1T (7T), d1 1T (8T), d0 none.
  ASSERT_EQ(h.pixel_bytes(*d3), 8 * T);
  h.max_bytes = 7 * T;
  // Current and redo take 6T, d2 brings the sum to exactly 7T, and d1 would make 8T. The walk
  // stops there, so d1 and d0 go although d0 adds nothing.
  EXPECT_EQ(h.trim(*d3), 2u);
  EXPECT_EQ(h.undo_.size(), 1u);
  EXPECT_EQ(h.redo_.size(), 2u);
}

// A state whose tiles are all counted already is kept even when the budget is exactly full. Only
// the first state that brings a tile too many ends the walk.
TEST(History, TrimKeepsStatesThatAddNoTileOfTheirOwn) {
  const std::uint64_t T = kRgba8Tile;
  const DocPtr a = make(base_doc(3));     // tiles 0, 1, 2
  const DocPtr b = edited(*a, {{0, 0}});  // 0', 1, 2
  // Renaming makes a separate document without touching a pixel, so `b` and `c` are two states
  // over the same three blocks.
  Document c_doc = *b;                    // the same tiles as b
  c_doc.name = "renamed";
  const DocPtr c = make(std::move(c_doc));
  const DocPtr cur = edited(*c, {{1, 0}});  // 0', 1', 2
  History h;
  h.record("b", a, {});
  h.record("c", b, {});
  h.record("cur", c, {});
  // Newest first: cur 3T; c adds tile 1 (4T); b adds nothing (4T); a adds tile 0 (5T).
  ASSERT_EQ(h.pixel_bytes(*cur), 5 * T);
  h.max_bytes = 4 * T;
  EXPECT_EQ(h.trim(*cur), 1u);
  EXPECT_EQ(h.state(0), b);
  EXPECT_EQ(h.state(1), c);
}

// Purging removes the state between two steps and leaves the current label alone. One undo then
// goes from `moved` straight to `open`, passing over `dup`.
TEST(History, PurgeLastFoldsTwoStepsIntoOne) {
  const DocPtr open = make(base_doc(1));
  const DocPtr dup = edited(*open, {{1, 0}});
  const DocPtr moved = edited(*dup, {{0, 0}});
  History h;
  h.record("Duplicate Layers", open, sel(1));
  h.record("Move", dup, sel(2));
  h.undo(moved);  // something to redo, which purge_last drops too
  // The undo just before returned `dup`, so that is the current document here. The test already
  // knows it and ignores the returned value.
  h.redo(dup);
  ASSERT_EQ(h.entries(), (std::vector<std::string>{"Open", "Duplicate Layers", "Move"}));
  h.undo(moved);
  ASSERT_FALSE(h.redo_.empty());
  h.redo(dup);

  EXPECT_TRUE(h.purge_last());
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"Open", "Move"}));
  EXPECT_EQ(h.current_selection, sel(2));
  auto back = h.undo(moved);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, open);

  History none;
  EXPECT_FALSE(none.purge_last());
  EXPECT_EQ(none.entries(), std::vector<std::string>{"Open"});
}

TEST(History, ClearKeepsTheCurrentStateOnly) {
  const DocPtr a = make(base_doc(2));
  const DocPtr b = edited(*a, {{0, 0}});
  const DocPtr c = edited(*b, {{1, 0}});
  History h;
  // One byte is below any document's size, so the trim drops `a` and keeps only the newest state,
  // `b`, which carries the label "1" and the selection 1.
  h.max_bytes = 1;
  h.record("1", a, sel(1));
  h.record("2", b, sel(2));
  h.trim(*c);
  ASSERT_TRUE(h.account);
  h.undo(c);
  // The undo before this made "1" and its selection current. Clearing drops the redo state and the
  // account but must not touch those two.
  h.clear();
  EXPECT_EQ(h.entries(), std::vector<std::string>{"1"});
  EXPECT_EQ(h.current_selection, sel(1));
  EXPECT_FALSE(h.account);
  EXPECT_FALSE(h.redo(b));
  EXPECT_EQ(h.pixel_bytes(*b), 2 * kRgba8Tile);
}

// Trim and record treat a budget of zero differently: trim returns early and leaves an existing
// account as it is, while the next record discards it. No undo state is lost either way.
TEST(History, ZeroBudgetDiscardsTheAccountOnRecord) {
  const DocPtr a = make(base_doc(2));
  const DocPtr b = edited(*a, {{0, 0}});
  const DocPtr c = edited(*b, {{0, 0}});
  History h;
  h.max_bytes = 1u << 30;
  h.record("1", a, {});
  h.record("2", b, {});
  h.trim(*c);
  ASSERT_TRUE(h.account);
  h.max_bytes = 0;
  EXPECT_EQ(h.trim(*c), 0u);
  EXPECT_TRUE(h.account) << "a trim without budget leaves the account alone";
  h.record("3", c, {});
  EXPECT_FALSE(h.account);
  EXPECT_EQ(h.undo_.size(), 3u);
}

// A copied history has its own label, selection and account but shares the documents. Changes to
// the original afterwards must not show in the copy.
TEST(History, CopyDuplicatesLabelsAccountAndSharesDocuments) {
  const DocPtr a = make(base_doc(2));
  const DocPtr b = edited(*a, {{0, 0}});
  const DocPtr c = edited(*b, {{1, 0}});
  History h;
  h.max_bytes = 1u << 30;
  h.record("1", a, sel(1));
  h.record("2", b, sel(2));
  h.trim(*c);
  History copy = h;
  h.undo(c);
  h.set_current_label("renamed");
  EXPECT_EQ(copy.entries(), (std::vector<std::string>{"Open", "1", "2"}));
  EXPECT_EQ(copy.current_selection, sel(2));
  EXPECT_EQ(copy.state(1), b);
  ASSERT_TRUE(copy.account);
  // The copy still counts `a` and `b`: two tiles plus the rewritten (0, 0). After its undo the
  // original counts `a` and `c` instead, which have four distinct tiles, so the accounts differ.
  EXPECT_EQ(copy.account->total, 3 * kRgba8Tile);
  EXPECT_NE(*copy.account, *h.account);
}

// ---- Randomized model test -----------------------------------------------------------------
// A reference history built from plain lists, driven with the history the way the editing
// session drives it, over documents whose tiles are shared and unshared by real writes.
// After every step the running account is compared with a from-scratch recount.

struct ModelState {
  LayerSelection selection;
  std::string label;
  DocPtr document;
};

// Keeps both sides as plain lists with the newest undo state and the next redo state at the back.
// It computes sizes anew each time and remembers only whether an account should exist, so an error
// in the incremental counting cannot be repeated here.
struct Model {
  std::vector<ModelState> undo, redo;
  std::string label = "Open";
  LayerSelection selection;
  bool account = false;
  std::uint64_t max_states = 50;
  std::uint64_t max_bytes = 0;

  void record(std::string l, DocPtr previous, LayerSelection after) {
    // With no budget the account is discarded at this point, before the new state is added.
    if (max_bytes == 0) account = false;
    // The state takes the label and selection that were current until now, so it has to be pushed
    // before the next two lines replace them.
    undo.push_back({selection, label, std::move(previous)});
    label = std::move(l);
    selection = std::move(after);
    redo.clear();
    while (undo.size() > std::max<std::uint64_t>(max_states, 1)) undo.erase(undo.begin());
  }

  // The byte budget, computed over identity sets of the hand walk.
  std::size_t trim(const Document& cur) {
    // The newest undo state is always kept, so with fewer than two there is nothing to drop. No
    // account is built in that case either.
    if (max_bytes == 0 || undo.size() < 2) return 0;
    // Set before the size check, because that check is what builds the account, even when
    // everything turns out to fit.
    account = true;
    std::vector<const Document*> all{&cur};
    for (const auto& s : undo) all.push_back(s.document.get());
    for (const auto& s : redo) all.push_back(s.document.get());
    if (distinct_bytes(all) <= max_bytes) return 0;
    Tally seen;
    tally(cur, seen);
    // Redo states are charged before any undo state and are never dropped, so a long redo side
    // leaves less room for undo.
    for (auto it = redo.rbegin(); it != redo.rend(); ++it) tally(*it->document, seen);
    std::size_t kept = 0;
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
      // The candidate is counted in a copy, so `seen` keeps describing only the states accepted so
      // far.
      Tally with = seen;
      tally(*it->document, with);
      // The first state passes whatever its size. After that the walk ends at the first state over
      // budget, and older ones are dropped even if they would add nothing.
      if (kept > 0 && distinct_bytes(with) > max_bytes) break;
      ++kept;
      seen = std::move(with);
    }
    // The kept states are the newest and sit at the back, so the dropped ones are exactly this
    // many at the front.
    const std::size_t dropped = undo.size() - kept;
    undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
  }
};

// Applies each random operation to the real history and to the model, then compares them
// completely. It holds the current document itself, as the session does, and only weak pointers to
// the documents it created, so it can tell when one has been released.
class Driver {
 public:
  explicit Driver(std::uint32_t seed) : rng_(seed) {
    Document d = empty_doc();
    d.layers.push_back(painted_layer("bg", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    d.layers.push_back(painted_layer("a", {{0, 0}}));
    cur_ = track(make(std::move(d)));
    h_ = History::create(*cur_);
    // The model takes over the initial selection, so both sides start equal before the first step.
    m_.selection = h_.current_selection;
  }

  void run(int steps) {
    for (int i = 0; i < steps; ++i) {
      // The thresholds are cumulative: an edit in 32 of 100 draws, undo in 20, redo in 13. Clear
      // has only 2, so that histories have time to grow between clears.
      const int op = pick(100);
      if (op < 32)
        edit_and_record();
      else if (op < 52)
        undo();
      else if (op < 65)
        redo();
      else if (op < 70)
        trim();
      else if (op < 77)
        prefs();
      else if (op < 79)
        clear();
      else if (op < 82)
        clear_redo();
      else if (op < 86)
        purge_last();
      else if (op < 89)
        rename();
      else if (op < 95)
        merge();
      else
        copy();
      SCOPED_TRACE("step " + std::to_string(i) + " op " + std::to_string(op));
      check();
      // Once history and model disagree, later comparisons would only repeat the first difference,
      // so the run ends here.
      if (::testing::Test::HasFailure()) return;
    }
  }

  int max_undo_seen = 0;
  int max_tiles_seen = 0;
  int trims_that_dropped = 0;
  // Counts the checks in which the account had to cover both sides at once. The test requires a
  // minimum, so a run that never got there does not pass unnoticed.
  int checks_with_account_and_redo = 0;

 private:
  // Both bounds are inclusive, giving 0 to n - 1. n must be at least 1, so callers rule out empty
  // lists first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  DocPtr track(DocPtr d) {
    // The list stores weak pointers, so tracking a document does not keep it alive.
    all_.push_back(d);
    return d;
  }

  // Collects every surface that can be written, including the selection, which does not count, and
  // picks one. The pointer refers into `d` and is to be used before layers or channels are added
  // or removed; null means that there was no surface.
  Surface* random_surface(Document& d) {
    std::vector<Surface*> out;
    // A std::function lets the lambda call itself for the children of groups.
    std::function<void(LayerList&)> walk = [&](LayerList& ls) {
      for (Layer& l : ls) {
        if (auto* r = std::get_if<LayerContent::Raster>(&l.content.value)) out.push_back(r);
        if (auto* t = l.content.get_if<LayerContent::Text>())
          if (t->cache) out.push_back(&*t->cache);
        if (l.mask) out.push_back(&l.mask->surface);
        if (auto* g = std::get_if<LayerContent::Group>(&l.content.value)) walk(g->children);
      }
    };
    walk(d.layers);
    for (AlphaChannel& c : d.channels) out.push_back(&c.surface);
    if (d.quick_mask) out.push_back(&d.quick_mask->surface);
    if (d.selection) out.push_back(&*d.selection);
    if (out.empty()) return nullptr;
    return out[static_cast<std::size_t>(pick(static_cast<int>(out.size())))];
  }

  // Changes a private copy of the document in ways that create, share, unshare or drop tiles. Four
  // of the twelve draws are single-pixel writes; the others mainly arrange sharing within one
  // document and between documents.
  void mutate(Document& d) {
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:
      case 3:  // write one pixel: unshare or create a tile
        // Coordinates stay within a 3 by 3 field, so writes often hit existing tiles and unshare
        // them instead of only creating new ones.
        if (Surface* s = random_surface(d)) paint(*s, pick(3), pick(3), 0.1f * pick(10));
        break;
      case 4: {  // one fill over whole tiles shares one block among them
        if (Surface* s = random_surface(d)) {
          const std::array<float, 4> px{0.2f, 0.4f, 0.6f, 1.0f};
          const int tx = pick(3);
          // The fill covers two whole tiles side by side, for example x from 512 to 1024 when tx
          // is 2.
          s->fill_rect(Rect{tx * 256, 0, tx * 256 + 512, 256}, px);
        }
        break;
      }
      case 5:  // a layer copy holds the same tiles twice in one document
        if (!d.layers.empty())
          d.layers.push_back(
              d.layers[static_cast<std::size_t>(pick(static_cast<int>(d.layers.size())))]
                  .duplicate());
        break;
      case 6:
        if (d.layers.size() > 1)
          d.layers.erase(d.layers.begin() + pick(static_cast<int>(d.layers.size())));
        break;
      case 7: {  // group a copy of a layer, with a mask on the group
        if (d.layers.empty()) break;
        LayerContent::Group g;
        // The child is a copy of a layer that remains in the root list, so its tiles appear at two
        // depths of the same document.
        g.children.push_back(
            d.layers[static_cast<std::size_t>(pick(static_cast<int>(d.layers.size())))]);
        Layer gl = Layer::create("group", std::move(g));
        gl.mask = LayerMask::reveal_all();
        paint(gl.mask->surface, pick(2), 0);
        d.layers.push_back(std::move(gl));
        break;
      }
      case 8:  // an alpha channel, sometimes holding a mask's tiles too
        // At most two channels exist; a further draw removes the first one. A channel may take
        // over a mask's tiles, and the paint below then gives it at least one block that the mask
        // does not hold.
        if (d.channels.size() < 2) {
          d.channels.emplace_back();
          for (const Layer& l : d.layers)
            if (l.mask && pick(2) == 0) d.channels.back().surface = l.mask->surface;
          paint(d.channels.back().surface, pick(3), pick(2));
        } else {
          d.channels.erase(d.channels.begin());
        }
        break;
      case 9:  // Quick Mask on and off
        if (d.quick_mask) {
          d.quick_mask.reset();
        } else {
          d.quick_mask.emplace();
          paint(d.quick_mask->surface, pick(2), pick(2));
        }
        break;
      case 10: {  // a text layer whose cached rendering shares a pixel layer's tiles
        TextLayer t;
        // Each pixel layer in the root list overwrites the one before, so the cache ends up
        // sharing the tiles of the last.
        for (const Layer& l : d.layers)
          if (const auto* r = std::get_if<LayerContent::Raster>(&l.content.value)) t.cache = *r;
        // One time in four the cache gets a float tile instead, so blocks of 1,048,576 and 262,144
        // bytes occur in the same account.
        if (pick(4) == 0) {
          t.cache = Surface(kRgbaF32);
          paint(*t.cache, 0, 0);
        }
        d.layers.push_back(Layer::create("text", std::move(t)));
        break;
      }
      case 11:  // the selection changes: does not count
        if (!d.selection)
          d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
        paint(*d.selection, pick(3), pick(3));
        break;
    }
    // A mutation adds at most one layer, so this cuts nine layers down to six. It keeps documents
    // small enough for the recounts done after every step.
    if (d.layers.size() > 8) d.layers.erase(d.layers.begin(), d.layers.begin() + 3);
  }

  LayerSelection random_selection(const Document& d) {
    LayerSelection s;
    if (d.layers.empty() || pick(5) == 0) return s;
    for (const Layer& l : d.layers)
      if (pick(2) == 0) s.selected_layers.push_back(l.id);
    // The active layer is drawn separately and may be missing from the selected ones. The history
    // has to return such a selection unchanged.
    s.active_layer = d.layers[static_cast<std::size_t>(pick(static_cast<int>(d.layers.size())))].id;
    return s;
  }

  DocPtr next_doc() {
    // Working on a copy leaves the current document and all recorded ones untouched, while the
    // tiles that are not written stay shared.
    Document d = *cur_;
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) mutate(d);
    return track(make(std::move(d)));
  }

  // Session::edit: selection before the step, record, trim the new current document.
  void edit_and_record() {
    DocPtr previous = cur_;
    cur_ = next_doc();
    const LayerSelection before = random_selection(*previous);
    const LayerSelection after = random_selection(*cur_);
    const std::string label = "Step " + std::to_string(counter_++);
    // Both sides need the earlier selection before record runs, because record stores whatever is
    // current in the pushed state.
    h_.current_selection = before;
    m_.selection = before;
    h_.record(label, previous, after);
    m_.record(label, previous, after);
    const std::size_t dropped = h_.trim(*cur_);
    if (dropped) ++trims_that_dropped;
    // The number dropped is compared at once, and check then compares the states that remain.
    EXPECT_EQ(dropped, m_.trim(*cur_));
  }

  // A coalesced edit: the document changes, nothing is recorded.
  void merge() {
    // Without an undo state there is no step that the change could be folded into.
    if (h_.undo_.empty()) return;
    // The replaced document is in no state, so it must be released here unless another state holds
    // it. The redo side stays as it is.
    cur_ = next_doc();
    const LayerSelection after = random_selection(*cur_);
    h_.current_selection = after;
    m_.selection = after;
  }

  void undo() {
    auto got = h_.undo(cur_);
    if (m_.undo.empty()) {
      EXPECT_FALSE(got);
      return;
    }
    ModelState s = m_.undo.back();
    m_.undo.pop_back();
    // The model saves its current label and selection with the outgoing document before taking
    // those of the restored state.
    m_.redo.push_back({m_.selection, m_.label, cur_});
    m_.label = s.label;
    m_.selection = s.selection;
    // A fatal check, because `got` is dereferenced below.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, s.document);
    EXPECT_EQ(got->second, s.selection);
    cur_ = got->first;
  }

  void redo() {
    auto got = h_.redo(cur_);
    if (m_.redo.empty()) {
      EXPECT_FALSE(got);
      return;
    }
    ModelState s = m_.redo.back();
    m_.redo.pop_back();
    m_.undo.push_back({m_.selection, m_.label, cur_});
    m_.label = s.label;
    m_.selection = s.selection;
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, s.document);
    EXPECT_EQ(got->second, s.selection);
    cur_ = got->first;
  }

  void trim() {
    const std::size_t dropped = h_.trim(*cur_);
    if (dropped) ++trims_that_dropped;
    EXPECT_EQ(dropped, m_.trim(*cur_));
  }

  // Session::apply_prefs: limits from the preferences (states floored at 1, MiB times
  // 1,048,576 with 0 off), then a trim.
  void prefs() {
    const std::uint64_t states = static_cast<std::uint64_t>(pick(8));
    // A lowered limit takes effect at the next record. The trim that follows here looks only at
    // bytes.
    h_.max_states = m_.max_states = std::max<std::uint64_t>(states, 1);
    // One draw in three turns the budget off, the others give 1 to 4 MiB. One MiB holds four 8-bit
    // colour tiles, so these small documents exceed it often enough to force drops.
    const std::uint64_t mib = pick(3) == 0 ? 0 : static_cast<std::uint64_t>(1 + pick(4));
    h_.max_bytes = m_.max_bytes = mib * 1'048'576;
    trim();
  }

  void clear() {
    h_.clear();
    m_.undo.clear();
    m_.redo.clear();
    m_.account = false;
  }

  void clear_redo() {
    h_.clear_redo();
    // The model's account flag is left alone: an existing account stays and only loses the tiles
    // of the redo states.
    m_.redo.clear();
  }

  void purge_last() {
    // Read before the model pops its state, since purge_last reports whether there was an undo
    // state beforehand.
    const bool had = !m_.undo.empty();
    m_.redo.clear();
    if (had) m_.undo.pop_back();
    EXPECT_EQ(h_.purge_last(), had);
  }

  void rename() {
    const std::string l = "Folded " + std::to_string(counter_++);
    h_.set_current_label(l);
    m_.label = l;
  }

  void copy() {
    History c = h_;
    EXPECT_EQ(c.account, h_.account);
    EXPECT_EQ(c.entries(), h_.entries());
    // The run goes on with the copy, so every later step also tests that a copied and moved
    // history works by itself.
    h_ = std::move(c);
  }

  // Compares all visible state, then the account, the fresh byte counts and the lifetimes of
  // documents. The model's lists are the reference throughout, and sizes are checked fatally
  // before elements are indexed.
  void check() {
    // Sides, labels, selections and documents.
    std::vector<std::string> labels;
    ASSERT_EQ(h_.undo_.size(), m_.undo.size());
    for (std::size_t i = 0; i < m_.undo.size(); ++i) {
      EXPECT_EQ(h_.undo_[i].document, m_.undo[i].document);
      EXPECT_EQ(h_.state(i), m_.undo[i].document);
      EXPECT_EQ(h_.undo_[i].label, m_.undo[i].label);
      EXPECT_EQ(h_.undo_[i].selection, m_.undo[i].selection);
      labels.push_back(m_.undo[i].label);
    }
    labels.push_back(m_.label);
    EXPECT_EQ(h_.entries(), labels);
    EXPECT_EQ(h_.state(m_.undo.size()), nullptr);
    ASSERT_EQ(h_.redo_.size(), m_.redo.size());
    for (std::size_t i = 0; i < m_.redo.size(); ++i) {
      EXPECT_EQ(h_.redo_[i].document, m_.redo[i].document);
      EXPECT_EQ(h_.redo_[i].label, m_.redo[i].label);
      EXPECT_EQ(h_.redo_[i].selection, m_.redo[i].selection);
    }
    EXPECT_EQ(h_.current_label, m_.label);
    EXPECT_EQ(h_.current_selection, m_.selection);

    // The running account against a recount of the states on both sides.
    Tally states;
    // The current document is left out, since the account covers only the states on the two sides.
    for (const auto& s : m_.undo) tally(*s.document, states);
    for (const auto& s : m_.redo) tally(*s.document, states);
    ASSERT_EQ(h_.account.has_value(), m_.account);
    if (h_.account) {
      EXPECT_EQ(h_.account->total, distinct_bytes(states));
      // The sizes must match as well, so a tile whose last holder has gone may not linger in the
      // account with a count of zero.
      ASSERT_EQ(h_.account->counts.size(), states.size());
      for (const auto& [id, o] : states) {
        auto it = h_.account->counts.find(id);
        ASSERT_NE(it, h_.account->counts.end());
        EXPECT_EQ(it->second.count, o.count);
        EXPECT_EQ(it->second.bytes, o.bytes);
      }
    }

    // Fresh counts, with and without the current document.
    Tally with_current = states;
    tally(*cur_, with_current);
    EXPECT_EQ(h_.pixel_bytes(*cur_), distinct_bytes(with_current));
    Tally current_only;
    tally(*cur_, current_only);
    std::uint64_t unique = 0;
    // A tile counts as unique when some state holds it and the current document does not, however
    // many states share it.
    for (const auto& [id, o] : states)
      if (!current_only.contains(id)) unique += o.bytes;
    EXPECT_EQ(h_.unique_bytes(*cur_), unique);

    // Exactly the documents the history and the session hold are alive.
    std::set<const Document*> held{cur_.get()};
    for (const auto& s : m_.undo) held.insert(s.document.get());
    for (const auto& s : m_.redo) held.insert(s.document.get());
    std::vector<std::weak_ptr<const Document>> live;
    for (auto& w : all_) {
      DocPtr p = w.lock();
      // An expired pointer gives false on both sides. The check fails for a document that is still
      // alive although neither the model nor the driver holds it, as when the history keeps a
      // state it should have dropped.
      EXPECT_EQ(p != nullptr, p && held.contains(p.get()));
      if (p) live.push_back(w);
    }
    // Released documents leave the list, so each check looks only at those still alive.
    all_ = std::move(live);

    max_undo_seen = std::max(max_undo_seen, static_cast<int>(m_.undo.size()));
    if (h_.account && !m_.redo.empty()) ++checks_with_account_and_redo;
    max_tiles_seen = std::max(max_tiles_seen, static_cast<int>(with_current.size()));
  }

  std::mt19937 rng_;
  History h_;
  Model m_;
  DocPtr cur_;
  std::vector<std::weak_ptr<const Document>> all_;
  int counter_ = 0;
};

// Each seed gives its own sequence of operations. The minimums at the end guard against a run that
// passes only because it never built up states, dropped any by budget, or had an account beside a
// redo side.
TEST(HistoryModel, RandomSessionsKeepTheAccountEqualToARecount) {
  // Four sessions of 600 steps at full scale; each one alone reaches every region below.
  const auto sessions = static_cast<std::uint32_t>(testing::scaled(4));
  for (std::uint32_t seed = 1; seed <= sessions; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Driver d(seed);
    d.run(600);
    if (HasFailure()) return;
    // The run reached the interesting regions: several states, real drops by budget.
    EXPECT_GE(d.max_undo_seen, 3);
    EXPECT_GT(d.trims_that_dropped, 0);
    EXPECT_GE(d.max_tiles_seen, 8);
    EXPECT_GT(d.checks_with_account_and_redo, 50);
  }
}

}  // namespace
}  // namespace brevanto
