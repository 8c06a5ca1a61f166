// The block summaries of layer lists and the tree queries that read them (next_layer_name,
// layer, path_of), checked against a plain recursive walk over random trees edited by a
// table of edits, with copies that share blocks kept beside the edited document.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_summary.hpp"

namespace brevanto {
namespace layer_summary_test {

using Path = Document::IndexPath;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Gives null for a layer that is not a group, so callers can test and descend in one step. This
// overload needs a mutable layer, and getting one out of a shared list gives that list its own
// copy of the block.
LayerList* children_of(Layer& l) {
  auto* g = std::get_if<LayerContent::Group>(&l.content.value);
  return g == nullptr ? nullptr : &g->children;
}
// The read-only twin lets the walks below look into groups without unsharing a block.
const LayerList* children_of(const Layer& l) {
  const auto* g = std::get_if<LayerContent::Group>(&l.content.value);
  return g == nullptr ? nullptr : &g->children;
}

// The oracle: every layer with its path in walk order, by plain recursion.
void walk_into(const LayerList& list, Path& path, std::vector<std::pair<Path, const Layer*>>& out) {
  // The path grows by the index before descending and shrinks after it, so the caller gets it back
  // unchanged. A group is recorded before its children, which fixes the walk order that path_of is
  // held to.
  for (std::size_t i = 0; i < list.size(); ++i) {
    path.push_back(i);
    out.emplace_back(path, &list[i]);
    if (const LayerList* c = children_of(list[i])) walk_into(*c, path, out);
    path.pop_back();
  }
}
// The layer pointers lead into the document's own blocks, so the result is good only until the
// document is next edited.
std::vector<std::pair<Path, const Layer*>> oracle_walk(const Document& d) {
  std::vector<std::pair<Path, const Layer*>> out;
  Path path;
  walk_into(d.layers, path, out);
  return out;
}

// "<prefix> N" for the smallest N from 1 that no layer is named, from the set of names.
std::string oracle_next_name(const Document& d, const std::string& prefix) {
  // Names at every depth count, groups included.
  std::set<std::string> names;
  for (const auto& [p, l] : oracle_walk(d)) names.insert(l->name);
  // The set is finite, so the loop ends. With "Layer 1", "Layer 2" and "Layer 4" present it tries
  // 1 and 2 and returns "Layer 3".
  for (std::uint64_t n = 1;; ++n)
    if (!names.contains(prefix + ' ' + std::to_string(n))) return prefix + ' ' + std::to_string(n);
}

// The choice puts prefixes close to each other: "Layer 3 1" is number 1 under "Layer 3", not a
// number under "Layer", and the empty prefix matches names such as " 1", which start with the
// space.
const std::vector<std::string> kPrefixes{"Layer", "Group", "", "Layer 3", "Layerx", "Pattern Fill"};

// Names that are numbered under the prefixes above, and near misses that are not.
std::string random_name(std::mt19937& rng) {
  static const std::vector<std::string> odd{
      "Layer",  "Layer 0", "Layer 01", "Layer  2", "Layer 2 ", "Layer 3 1", "Layerx 1", " 1", " 2",
      "Layer 3 copy", "Layer 9999999999999999999", "Layer 18446744073709551616", "Layer -1",
      "Layer +2", "Pattern Fill 1", "Pattern Fill 2", "Group 1", "layer 1"};
  // Six draws in ten give a "Layer" number and two a "Group" number. The small ranges make
  // repeated numbers and gaps likely, and the remaining two draws take an odd name.
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(rng);
  if (k < 6) return "Layer " + std::to_string(std::uniform_int_distribution<int>(1, 90)(rng));
  if (k < 8) return "Group " + std::to_string(std::uniform_int_distribution<int>(1, 12)(rng));
  return odd[std::uniform_int_distribution<std::size_t>(0, odd.size() - 1)(rng)];
}

// One layer in eight becomes a group until depth 4, where the recursion stops. Only a group made
// at depth 0 can have up to 70 children, enough to pass the 64 layers of one block; deeper ones
// have at most five.
Layer random_layer(std::mt19937& rng, int depth) {
  if (depth < 4 && std::uniform_int_distribution<int>(0, 7)(rng) == 0) {
    LayerContent::Group g;
    const int n = std::uniform_int_distribution<int>(0, depth == 0 ? 70 : 5)(rng);
    for (int i = 0; i < n; ++i) g.children.push_back(random_layer(rng, depth + 1));
    return Layer::create(random_name(rng), LayerContent(std::move(g)));
  }
  Layer l = Layer::raster(random_name(rng), kRgba8);
  // Some layers store tiles, some carry a mask with tiles of its own.
  if (const int px = std::uniform_int_distribution<int>(0, 300)(rng); px < 150)
    std::get<LayerContent::Raster>(l.content.value).fill_rect(Rect{0, 0, px, px % 70 + 1}, std::array<float, 4>{1, 0, 0, 1});
  // A mask's tiles must show up in the stored bytes too, next to those of the raster content.
  if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
    l.mask = LayerMask::reveal_all();
    l.mask->surface.fill_rect(Rect{-90, 0, 10, 10}, std::array<float, 1>{0.5f});
  }
  return l;
}

// A random list in the tree (the root or some group's children), for writing.
LayerList& random_list(Document& d, std::mt19937& rng) {
  // Starts at the root and goes one level down with a chance of two in three, stopping early where
  // a list has no groups. The reference points into the tree, so use it before other edits to the
  // document.
  LayerList* list = &d.layers;
  while (std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
    std::vector<std::size_t> groups;
    for (std::size_t i = 0; i < std::as_const(*list).size(); ++i)
      if (children_of(std::as_const(*list)[i]) != nullptr) groups.push_back(i);
    if (groups.empty()) break;
    // This index is deliberately not const: it gives the document its own block at each level
    // passed, so a write to the returned list does not reach a kept copy. The scan above reads
    // through as_const because it needs no such copy.
    list = children_of((*list)[groups[std::uniform_int_distribution<std::size_t>(0, groups.size() - 1)(rng)]]);
  }
  return *list;
}

// Every query the summaries serve answers as the oracle does, and each block's summary
// (or the one it would have) counts what its layers hold.
void expect_as_oracle(const Document& d, const std::string& where) {
  const auto walked = oracle_walk(d);
  using Wide = unsigned __int128;
  Wide stored = 0;
  // The count is widened before the multiplication, so the product is formed in 128 bits as well
  // as the sum.
  for (const Surface* s : d.counted_surfaces()) stored += Wide{s->tiles.size()} * s->tiles.tile_bytes();
  Wide summed = 0;
  std::size_t layers = 0;
  // Only the root's blocks are visited: a summary includes the descendants of its layers, so these
  // alone must add up to the whole tree.
  for (std::size_t b = 0; b < d.layers.block_count(); ++b) {
    // This one is computed afresh from the layers, while the kept one may date from an earlier
    // request. Comparing the two shows a summary that outlived a change to its block.
    const LayerBlockSummary plain = LayerBlockSummary::of(d.layers.block(b));
    const LayerBlockSummary* kept = d.layers.block_summary(b);
    const LayerBlockSummary& s = kept != nullptr ? *kept : plain;
    ASSERT_EQ(s.layers, plain.layers) << where;
    ASSERT_EQ(s.ids, plain.ids) << where;
    if (!plain.ids.empty()) {
      ASSERT_EQ(s.lowest_id, plain.ids.front()) << where;
      ASSERT_EQ(s.highest_id, plain.ids.back()) << where;
    }
    // The runs under each prefix, as a plain search of the block's names finds them.
    for (const std::string& p : kPrefixes) {
      // Addresses are compared, not contents: runs_of must point at the runs inside this very
      // summary, or be null where no name has the prefix.
      const auto it = std::find_if(s.names.begin(), s.names.end(), [&](const auto& n) { return n.prefix == p; });
      ASSERT_EQ(s.runs_of(p), it == s.names.end() ? nullptr : &it->runs) << where << ", prefix \"" << p << "\"";
    }
    ASSERT_TRUE(s.stored_bytes == plain.stored_bytes) << where;
    summed += s.stored_bytes;
    layers += s.layers;
  }
  ASSERT_EQ(layers, walked.size()) << where;
  ASSERT_TRUE(summed == stored) << where << ": the summaries' stored bytes differ from the counted surfaces'";
  for (const std::string& p : kPrefixes)
    ASSERT_EQ(d.next_layer_name(p), oracle_next_name(d, p)) << where << ", prefix \"" << p << "\"";
  // A missing id, and every layer's id (every seventh in large trees, the last always).
  std::vector<LayerId> ids{LayerId{{0}}};
  // The expected answer comes from a linear search for each id, so checking all ids of a large
  // tree would cost the square of its size. With 300 layers the stride picks 43 of them, and the
  // last is added.
  const std::size_t stride = walked.size() > 200 ? 7 : 1;
  for (std::size_t i = 0; i < walked.size(); i += stride) ids.push_back(walked[i].second->id);
  if (!walked.empty()) ids.push_back(walked.back().second->id);
  for (const LayerId id : ids) {
    // Ids can repeat, since one of the edits inserts a copy with its id. The first match in walk
    // order is the one both queries must return.
    const auto first = std::find_if(walked.begin(), walked.end(), [&](const auto& e) { return e.second->id == id; });
    const std::optional<Path> want = first == walked.end() ? std::nullopt : std::optional<Path>(first->first);
    ASSERT_EQ(d.path_of(id), want) << where << ", id " << id.value;
    ASSERT_EQ(d.layer(id), first == walked.end() ? nullptr : first->second) << where << ", id " << id.value;
  }
}

TEST(LayerSummaryTest, QueriesAnswerAsThePlainWalkOverRandomEdits) {
  const int seeds = static_cast<int>(testing::scaled(12, 3));
  for (int seed = 0; seed < seeds; ++seed) {
    // The seed alone decides the random choices, so the seed and step in a failure message lead
    // back to the same sequence of edits.
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    Document d = Document::create("doc", 8, 8, ColorMode::Rgb, SampleType::U8);
    const int start = std::uniform_int_distribution<int>(0, 300)(rng);
    for (int i = 0; i < start; ++i) d.layers.push_back(random_layer(rng, 0));
    // Earlier states share blocks with the edited one, as undo states do; each is checked
    // again after later edits, which must leave it as it was.
    std::vector<std::pair<Document, std::vector<std::string>>> kept;
    // Stores text, not pointers, so the record of a kept copy can still be compared after the
    // document has moved on.
    const auto names_of = [](const Document& doc) {
      std::vector<std::string> out;
      for (const auto& [p, l] : oracle_walk(doc)) out.push_back(l->name + "#" + std::to_string(l->id.value));
      return out;
    };
    const int steps = static_cast<int>(testing::scaled(60, 10));
    for (int step = 0; step < steps; ++step) {
      const auto walked = oracle_walk(d);
      const auto some_id = [&]() {
        // Needs a non-empty walk, as size() - 1 would wrap around at zero; the first branch below
        // takes over when the document has no layers. The id is returned by value and so outlasts
        // the edit.
        return walked[std::uniform_int_distribution<std::size_t>(0, walked.size() - 1)(rng)].second->id;
      };
      const int edit = std::uniform_int_distribution<int>(0, 8)(rng);
      std::string what;
      if (edit == 0 || walked.empty()) {
        what = "add";
        LayerList& list = random_list(d, rng);
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, list.size())(rng);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), random_layer(rng, 1));
      } else if (edit == 1) {
        what = "add the next name";
        // The lowest free number fills a gap, so runs have to join: with 1 to 3 and 5 to 7 taken,
        // the new layer is 4 and the run becomes 1 to 7.
        d.insert_above(some_id(), Layer::raster(d.next_layer_name("Layer"), kRgba8));
      } else if (edit == 2) {
        what = "delete";
        (void)d.remove(some_id());
      } else if (edit == 3) {
        what = "rename";
        const LayerId id = some_id();
        const std::string name = random_name(rng);
        // A rename leaves the layer count and ids as they were, so only the name runs can give
        // away an outdated summary.
        d.layer_mut(id)->name = name;
      } else if (edit == 4) {
        what = "move";
        (void)d.shift(some_id(), std::uniform_int_distribution<int>(-70, 70)(rng));
      } else if (edit == 5) {
        what = "group";
        LayerList& list = random_list(d, rng);
        if (!list.empty()) {
          const std::size_t from = std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng);
          // The range holds at least one layer and is cut at the end of the list: from 10 in a
          // list of 50, a draw of 80 gives 10 to 50. Lengths above 64 span more than one block.
          const std::size_t to = std::min(list.size(), from + std::uniform_int_distribution<std::size_t>(1, 80)(rng));
          LayerContent::Group g;
          // The layers are copied into the group before the erase removes them from the list.
          // Repeated grouping can also nest deeper than random_layer does by itself.
          g.children = LayerList(std::as_const(list).begin() + static_cast<std::ptrdiff_t>(from),
                                 std::as_const(list).begin() + static_cast<std::ptrdiff_t>(to));
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to));
          list.insert(list.begin() + static_cast<std::ptrdiff_t>(from),
                      Layer::create(random_name(rng), LayerContent(std::move(g))));
        }
      } else if (edit == 6) {
        what = "copy a layer, id and all";
        // Taken by value because the pointer leads into the tree that the next lines change.
        // Copying a group repeats the ids of its descendants as well.
        const Layer copy = *d.layer(some_id());
        LayerList& list = random_list(d, rng);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(
                                       std::uniform_int_distribution<std::size_t>(0, list.size())(rng)),
                    copy);
      } else if (edit == 7) {
        what = "keep a copy";
        kept.emplace_back(d, names_of(d));
        // At most four earlier states are held, the oldest going first.
        if (kept.size() > 4) kept.erase(kept.begin());
      } else {
        what = "drop the copies";
        // With the copies gone, blocks can have a single owner again and be edited in place, the
        // case in which an old summary would be left behind.
        kept.clear();
      }
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" + what + ")";
      expect_as_oracle(d, where);
      for (const auto& [copy, names] : kept) {
        ASSERT_EQ(names_of(copy), names) << where;
        expect_as_oracle(copy, where + ", a kept copy");
      }
      // A failed ASSERT inside expect_as_oracle returns only from that helper, so the test has to
      // stop itself here.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(LayerSummaryTest, ABlockHasASummaryOnlyWhileShared) {
  LayerList list;
  // The 100 layers fill one block of 64 and leave 36 in a second.
  for (int i = 1; i <= 100; ++i) list.push_back(Layer::raster("Layer " + std::to_string(i), kRgba8));
  ASSERT_EQ(list.block_count(), 2u);
  EXPECT_EQ(list.block_summary(0), nullptr);
  {
    const LayerList copy = list;
    const LayerBlockSummary* s = list.block_summary(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(copy.block_summary(0), s);  // one summary, kept with the shared block
    EXPECT_EQ(s->layers, 64u);
    const auto* runs = s->runs_of("Layer");
    ASSERT_NE(runs, nullptr);
    // A run is a pair of first and last number, both included.
    EXPECT_EQ(*runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 64}}));
    EXPECT_EQ(s->runs_of("Group"), nullptr);
    // Layer 10 is in block 0 and layer 70 in block 1. Reading through as_const matters: a mutable
    // index could unshare the block whose summary `s` points to.
    EXPECT_TRUE(s->holds(std::as_const(list)[10].id));
    EXPECT_FALSE(s->holds(std::as_const(list)[70].id));
  }
  // Alone again, the block is written in place: the summary built while it was shared
  // must not survive the write.
  list[3].name = "Layer 500";
  list[4].name = "Other";
  // The list must be shared again before block_summary has anything to return.
  const LayerList again = list;
  const auto* runs = list.block_summary(0)->runs_of("Layer");
  ASSERT_NE(runs, nullptr);
  // Positions 3 and 4 held "Layer 4" and "Layer 5". Their new names take both numbers out of the
  // run, splitting it, and add 500 as a run of its own.
  EXPECT_EQ(*runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {6, 64}, {500, 500}}));
  EXPECT_FALSE(list.block_summary(0)->holds(LayerId{{0}}));
}

TEST(LayerSummaryTest, RunsOfFindsEachPrefixAmongFewAndMany) {
  // Names under up to six prefixes, some of one length with other bytes, so both the short
  // scan and the sorted search are asked for present and absent prefixes.
  const std::vector<std::string> prefixes{"Layer", "Lazer", "Group", "Layer 3", "", "Pattern Fill"};
  for (std::size_t count = 1; count <= prefixes.size(); ++count) {
    std::vector<Layer> layers;
    for (std::size_t k = 0; k < count; ++k)
      for (int n = 1; n <= 3; ++n)
        layers.push_back(Layer::raster(prefixes[k] + ' ' + std::to_string(n + static_cast<int>(k)), kRgba8));
    const LayerBlockSummary s = LayerBlockSummary::of(layers);
    ASSERT_EQ(s.names.size(), count);
    for (std::size_t k = 0; k < prefixes.size(); ++k) {
      const auto* runs = s.runs_of(prefixes[k]);
      if (k >= count) {
        EXPECT_EQ(runs, nullptr) << count << " prefixes, \"" << prefixes[k] << "\"";
        continue;
      }
      // Prefix k was given the numbers k + 1 to k + 3, so a result belonging to another prefix
      // shows by its numbers: "Lazer" must give 2 to 4, not the 1 to 3 of "Layer".
      const std::uint64_t first = 1 + k;
      ASSERT_NE(runs, nullptr) << count << " prefixes, \"" << prefixes[k] << "\"";
      EXPECT_EQ(*runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{first, first + 2}}));
    }
    // One letter more or less than a present prefix must not match.
    EXPECT_EQ(s.runs_of("Layers"), nullptr);
    EXPECT_EQ(s.runs_of("Laye"), nullptr);
    // Relies on new layers getting rising ids, so the first and last created bound the range.
    EXPECT_EQ(s.lowest_id, layers.front().id);
    EXPECT_EQ(s.highest_id, layers.back().id);
  }
}

TEST(LayerSummaryTest, ASummaryCoversDescendantsAndParsesNamesAsToStringWrites) {
  LayerContent::Group inner;
  inner.children.push_back(Layer::raster("Layer 7", kRgba8));
  inner.children.push_back(Layer::raster("Layer 08", kRgba8));
  LayerContent::Group outer;
  outer.children.push_back(Layer::create("Group 2", LayerContent(std::move(inner))));
  outer.children.push_back(Layer::raster("Layer 9999999999999999999", kRgba8));
  outer.children.push_back(Layer::raster("Layer 10000000000000000000", kRgba8));
  std::vector<Layer> block;
  block.push_back(Layer::create("Group 1", LayerContent(std::move(outer))));
  block.push_back(Layer::raster("Layer 8", kRgba8));
  const LayerBlockSummary s = LayerBlockSummary::of(block);
  EXPECT_EQ(s.layers, 7u);
  EXPECT_EQ(s.ids.size(), 7u);
  ASSERT_NE(s.runs_of("Layer"), nullptr);
  // 7 lies two groups down and 8 at the top, yet they form one run. "Layer 08" is left out for its
  // leading zero, and the number of twenty digits is left out although it would fit in 64 bits.
  EXPECT_EQ(*s.runs_of("Layer"), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                     {7, 8}, {9999999999999999999ull, 9999999999999999999ull}}));
  EXPECT_EQ(*s.runs_of("Group"), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}}));

  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::uint64_t>> want;
  };
  // The number is what follows the last space, so "Layer 3 4" splits into "Layer 3" and 4. Zero,
  // leading zeros, trailing characters and twenty digits make a name unnumbered.
  const std::vector<Case> cases{
      {"Layer 1", std::pair{"Layer", 1}},   {"Pattern Fill 12", std::pair{"Pattern Fill", 12}},
      {" 3", std::pair{"", 3}},             {"Layer 3 4", std::pair{"Layer 3", 4}},
      {"Layer", std::nullopt},              {"Layer ", std::nullopt},
      {"Layer 0", std::nullopt},            {"Layer 012", std::nullopt},
      {"Layer 1a", std::nullopt},           {"Layer 1 ", std::nullopt},
      {"Layer 10000000000000000000", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = numbered_name(c.name);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(std::string(got->first), c.want->first) << c.name;
      EXPECT_EQ(got->second, c.want->second) << c.name;
    }
  }
}

TEST(LayerSummaryTest, ThreadsAskingAtOnceGetOneSummary) {
  LayerList list;
  for (int i = 1; i <= 640; ++i) list.push_back(Layer::raster("Layer " + std::to_string(i), kRgba8));
  // The second list makes the blocks shared, without which no summary would be kept. Both lists
  // live until the threads are joined.
  const LayerList shared = list;
  // Sized before the threads start and not resized after, so the references they hold stay valid;
  // each thread appends to its own vector and needs no lock.
  std::vector<std::vector<const LayerBlockSummary*>> seen(4);
  std::vector<std::thread> threads;
  for (auto& out : seen)
    threads.emplace_back([&shared, &out] {
      // All four threads ask for the ten blocks in the same order, which makes them likely to want
      // the same missing summary at once.
      for (std::size_t b = 0; b < shared.block_count(); ++b) out.push_back(shared.block_summary(b));
    });
  for (auto& t : threads) t.join();
  for (const auto& out : seen) EXPECT_EQ(out, seen[0]);
  Document d = Document::create("doc", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers = shared;
  // The numbers 1 to 640 are spread over ten blocks, so the answer requires joining runs across
  // block boundaries.
  EXPECT_EQ(d.next_layer_name("Layer"), "Layer 641");
}

}  // namespace layer_summary_test
}  // namespace brevanto
