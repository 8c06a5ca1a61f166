// The tile account's combined step and its budget test, against the plain operations they
// stand for.
#include "ops/tiles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace tiles_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

void paint(Surface& s, int tx, int ty, float v = 0.5f) {
  const std::array<float, 4> px{v, v, v, 1.0f};
  s.write_pixel(tx * 256 + 3, ty * 256 + 5, px);
}

Surface& raster(Layer& l) { return std::get<LayerContent::Raster>(l.content.value); }

Layer painted(std::string name, std::vector<std::pair<int, int>> tiles) {
  Layer l = Layer::raster(name, kRgba8);
  for (auto [tx, ty] : tiles) paint(raster(l), tx, ty);
  return l;
}

// Three layers (one with a mask, one inside a group), an alpha channel, and a layer that
// holds the same blocks as the first.
Document base() {
  Document d = Document::create("t", 1024, 1024, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(painted("a", {{0, 0}, {1, 0}, {2, 3}}));
  Layer b = painted("b", {{1, 1}});
  b.mask = LayerMask::reveal_all();
  paint(b.mask->surface, 0, 0);
  d.layers.push_back(std::move(b));
  LayerContent::Group g;
  g.children.push_back(painted("c", {{3, 3}, {0, 2}}));
  d.layers.push_back(Layer::create("g", std::move(g)));
  Layer twin = d.layers[0];
  twin.name = "twin";
  d.layers.push_back(std::move(twin));
  d.channels.resize(1);
  paint(d.channels[0].surface, 1, 2);
  return d;
}

struct Change {
  const char* name;
  std::function<void(Document&)> edit;
};

// The account holding `held` then `removed`, replaced by `added`, equals the one that adds
// `added` and removes `removed`; budgets around the bytes it answers agree with bytes_with.
void check_pair(const Document& held, const Document& removed, const Document& added) {
  tiles::Tiles combined, plain;
  for (tiles::Tiles* t : {&combined, &plain}) {
    t->add(held);
    t->add(removed);
  }
  combined.replace(added, removed);
  plain.add(added);
  plain.remove(removed);
  EXPECT_EQ(combined, plain);

  const tiles::u128 with = plain.bytes_with(added);
  for (const tiles::u128 budget : {tiles::u128{0}, plain.total - 1, plain.total, with - 1, with, with + 1,
                                   with + 65'536, ~tiles::u128{0}})
    EXPECT_EQ(plain.fits_with(added, budget), with <= budget) << static_cast<std::uint64_t>(budget);
}

TEST(TilesTest, ReplaceEqualsAddThenRemove) {
  const std::vector<Change> changes{
      {"nothing", [](Document&) {}},
      {"one tile repainted", [](Document& d) { paint(raster(d.layers[0]), 1, 0, 0.9f); }},
      {"a tile added", [](Document& d) { paint(raster(d.layers[1]), 5, 5); }},
      {"a tile dropped", [](Document& d) { raster(d.layers[0]).tiles.clear(); }},
      {"a whole tile filled",
       [](Document& d) { raster(d.layers[0]).fill_rect({0, 0, 256, 256}, std::array<float, 4>{0, 1, 0, 1}); }},
      {"a layer moved by a tile", [](Document& d) {
         Surface& s = raster(d.layers[1]);
         s = s.translated(256, 0, s.tile_bounds());
       }},
      {"tiles taken and put back where they were",
       [](Document& d) { raster(d.layers[0]).put_tiles(raster(d.layers[0]).take_tiles({0, 0, 512, 256})); }},
      {"a layer's tiles rebuilt from the same blocks", [](Document& d) {
         Surface& s = raster(d.layers[0]);
         Surface rebuilt(s.format);
         for (const auto& [c, t] : s.tiles) rebuilt.put_tile(c, t);
         s = std::move(rebuilt);
       }},
      {"the mask repainted", [](Document& d) { paint(d.layers[1].mask->surface, 0, 0, 0.2f); }},
      {"the mask removed", [](Document& d) { d.layers[1].mask.reset(); }},
      {"a group child repainted",
       [](Document& d) { paint(raster(std::get<LayerContent::Group>(d.layers[2].content.value).children[0]), 3, 3, 0.1f); }},
      {"a layer below the others (every pair shifted)",
       [](Document& d) { d.layers.insert(d.layers.begin(), painted("new", {{0, 0}})); }},
      {"the top layer removed", [](Document& d) { d.layers.pop_back(); }},
      {"every layer removed", [](Document& d) { d.layers.clear(); }},
      {"the twin painted like its source",
       [](Document& d) { raster(d.layers[3]) = raster(d.layers[1]); }},
      {"a channel added", [](Document& d) {
         d.channels.emplace_back();
         paint(d.channels.back().surface, 0, 0);
       }},
      {"quick mask on", [](Document& d) {
         d.quick_mask.emplace();
         paint(d.quick_mask->surface, 2, 2);
       }},
  };
  const Document held = base();
  for (const Change& removed_change : changes) {
    for (const Change& added_change : changes) {
      SCOPED_TRACE(std::string("removed: ") + removed_change.name + "; added: " + added_change.name);
      // Both start from one copy of the held document, so they share its blocks.
      Document removed = held, added = held;
      removed_change.edit(removed);
      added_change.edit(added);
      check_pair(held, removed, added);
      // The removed document alone in the account, and the same document in and out.
      check_pair(Document::create("e", 8, 8, ColorMode::Rgb, SampleType::U8), removed, added);
      check_pair(held, added, added);
    }
  }
}

// Documents with many layers, whose lists span several shared blocks and groups whose
// children do too, edited at random places (repaints, inserts, removals, a group's child,
// a group copied with its id): the combined step still equals add then remove, whichever
// blocks the two documents share.
TEST(TilesTest, ReplaceEqualsAddThenRemoveAcrossSharedBlocks) {
  Document held = Document::create("t", 2048, 2048, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 3 * 64 + 5; ++i) held.layers.push_back(painted("l" + std::to_string(i), {{i % 8, i / 64}}));
  for (int k = 0; k < 2; ++k) {
    LayerContent::Group g;
    for (int i = 0; i < 100; ++i) g.children.push_back(painted("c" + std::to_string(i), {{i % 8, 7}}));
    held.layers.insert(held.layers.begin() + 70 * (k + 1), Layer::create("g", std::move(g)));
  }
  // The group at index i, or null when an earlier edit moved it away.
  const auto group_at = [](Document& d, std::size_t i) -> LayerContent::Group* {
    return i < d.layers.size() ? std::get_if<LayerContent::Group>(&d.layers[i].content.value) : nullptr;
  };
  const std::vector<Change> changes{
      {"nothing", [](Document&) {}},
      {"a layer added on top", [](Document& d) { d.layers.push_back(painted("top", {{1, 1}})); }},
      {"a layer inserted low", [](Document& d) { d.layers.insert(d.layers.begin() + 3, painted("low", {{2, 2}})); }},
      {"a layer repainted in the third block", [](Document& d) {
         if (d.layers.size() > 150 && d.layers[150].content.kind() == LayerContent::Kind::Raster)
           paint(raster(d.layers[150]), 0, 0, 0.8f);
       }},
      {"a run of layers erased", [](Document& d) { d.layers.erase(d.layers.begin() + 60, d.layers.begin() + 130); }},
      {"a group child repainted", [&](Document& d) {
         if (auto* g = group_at(d, 70)) paint(raster(g->children[90]), 4, 4, 0.3f);
       }},
      {"a group child removed", [&](Document& d) {
         if (auto* g = group_at(d, 140)) g->children.erase(g->children.begin());
       }},
      {"a group copied with its id", [](Document& d) {
         if (d.layers.size() > 70) d.layers.push_back(d.layers[70]);
       }},
      {"a group replaced by a pixel layer", [&](Document& d) {
         if (group_at(d, 140) != nullptr) d.layers[140] = painted("flat", {{5, 5}});
       }},
  };
  for (const Change& removed_change : changes) {
    for (const Change& added_change : changes) {
      SCOPED_TRACE(std::string("removed: ") + removed_change.name + "; added: " + added_change.name);
      Document removed = held, added = held;
      removed_change.edit(removed);
      added_change.edit(added);
      check_pair(held, removed, added);
      check_pair(held, added, added);
      // The added document a copy of the removed one, edited again.
      Document next = removed;
      added_change.edit(next);
      check_pair(held, removed, next);
    }
  }
}

}  // namespace tiles_test
}  // namespace brevanto

namespace brevanto {
namespace tiles_test {

// The budget test's bound of new bytes (every tile of every counted surface), which
// shared blocks of the root list give from their summaries: over a tree of many blocks
// with groups and masks, shared with a copy and then edited, a budget one byte below the
// plain sum of the counted surfaces' tiles is refused and the sum itself is accepted (no
// two surfaces share a tile, so bytes_with answers the same sum).
TEST(TilesTest, TheBudgetBoundFromSharedBlocksIsThePlainSum) {
  Document d = Document::create("t", 4096, 4096, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 300; ++i) {
    Layer l = painted("l" + std::to_string(i), {{i % 16, i / 16}});
    if (i % 7 == 0) {
      l.mask = LayerMask::reveal_all();
      paint(l.mask->surface, i % 16, i / 16);
    }
    if (i % 50 == 0) {
      LayerContent::Group g;
      g.children.push_back(std::move(l));
      g.children.push_back(painted("in" + std::to_string(i), {{i % 16, 15}, {(i + 1) % 16, 15}}));
      d.layers.push_back(Layer::create("g" + std::to_string(i), std::move(g)));
    } else {
      d.layers.push_back(std::move(l));
    }
  }
  const auto check = [](const Document& doc, const char* when) {
    tiles::u128 sum = 0;
    for (const Surface* s : doc.counted_surfaces()) sum += tiles::u128{s->tiles.size()} * s->tiles.tile_bytes();
    const tiles::Tiles empty;
    ASSERT_TRUE(empty.bytes_with(doc) == sum) << when;
    EXPECT_TRUE(empty.fits_with(doc, sum)) << when;
    EXPECT_FALSE(empty.fits_with(doc, sum - 1)) << when;
  };
  check(d, "alone");
  const Document copy = d;
  check(d, "shared");
  paint(raster(d.layers[101]), 0, 0, 0.25f);  // a tile of its own, in a block of its own
  d.layers.push_back(painted("top", {{5, 5}}));
  check(d, "edited");
  check(copy, "the copy");
}

}  // namespace tiles_test
}  // namespace brevanto
