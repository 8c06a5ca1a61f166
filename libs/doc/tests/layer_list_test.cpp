// The copy-on-write layer list: it reads and edits like a vector of layers (a vector is the
// oracle over random sequences of edits), a copy shares every block, an edit copies only
// the block it touches, and a write through one copy never shows in another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
namespace layer_list_test {

Layer named(const std::string& name) {
  return Layer::raster(name, PixelFormat{ColorMode::Rgb, SampleType::U8, true});
}

LayerList list_of(std::size_t n, const std::string& prefix = "L") {
  LayerList out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(named(prefix + std::to_string(i)));
  return out;
}

std::vector<std::string> names(const LayerList& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}
std::vector<std::string> names(const std::vector<Layer>& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}

// The invariants the index keeps: no empty block, none past the block size, the starts
// consistent with the sizes and the total.
void expect_well_formed(const LayerList& list) {
  std::size_t at = 0;
  for (std::size_t b = 0; b < list.block_count(); ++b) {
    ASSERT_EQ(list.block_start(b), at) << b;
    ASSERT_FALSE(list.block(b).empty()) << b;
    ASSERT_LE(list.block(b).size(), LayerList::kBlockSize) << b;
    at += list.block(b).size();
  }
  ASSERT_EQ(at, list.size());
}

TEST(LayerListTest, ACopySharesEveryBlockAndAnEditCopiesOneBlock) {
  const std::size_t n = 10 * LayerList::kBlockSize;
  LayerList a = list_of(n);
  ASSERT_EQ(a.block_count(), 10u);
  EXPECT_EQ(a.unshared_block_count(), 10u);

  LayerList b = a;
  EXPECT_TRUE(b.same_index(a));
  EXPECT_EQ(b.unshared_block_count(), 0u);

  // Const reads copy nothing.
  const LayerList& cb = b;
  std::size_t total = 0;
  for (const Layer& l : cb) total += l.name.size();
  EXPECT_GT(total, 0u);
  EXPECT_EQ(cb[n / 2].name, "L" + std::to_string(n / 2));
  EXPECT_TRUE(b.same_index(a));

  // One write, one block of its own; every other block still shared.
  b[3 * LayerList::kBlockSize + 5].name = "changed";
  EXPECT_FALSE(b.same_index(a));
  EXPECT_EQ(b.unshared_block_count(), 1u);
  for (std::size_t i = 0; i < b.block_count(); ++i) EXPECT_EQ(b.same_block(i, a, i), i != 3) << i;
  EXPECT_EQ(a[3 * LayerList::kBlockSize + 5].name, "L" + std::to_string(3 * LayerList::kBlockSize + 5));

  // An add on top copies the last block at most (here a new one is started: the last is
  // full).
  LayerList c = a;
  c.push_back(named("top"));
  EXPECT_EQ(c.unshared_block_count(), 1u);
  EXPECT_EQ(a.size(), n);
  EXPECT_EQ(c.size(), n + 1);
  expect_well_formed(c);
}

// Each edit applied to a copy: the original reads as before, the copy as a vector given
// the same edit does.
TEST(LayerListTest, AnEditOfACopyLeavesTheOriginalUnchanged) {
  using Edit = std::function<void(LayerList&)>;
  using VecEdit = std::function<void(std::vector<Layer>&)>;
  const std::size_t n = 3 * LayerList::kBlockSize + 7;
  struct Case {
    const char* what;
    Edit edit;
    VecEdit oracle;
  };
  const auto mid = static_cast<std::ptrdiff_t>(n / 2);
  const std::vector<Case> cases{
      {"insert at the front", [](LayerList& l) { l.insert(l.begin(), named("x")); },
       [](std::vector<Layer>& v) { v.insert(v.begin(), named("x")); }},
      {"insert in the middle", [&](LayerList& l) { l.insert(l.begin() + mid, named("x")); },
       [&](std::vector<Layer>& v) { v.insert(v.begin() + mid, named("x")); }},
      {"insert at the back", [](LayerList& l) { l.insert(l.end(), named("x")); },
       [](std::vector<Layer>& v) { v.insert(v.end(), named("x")); }},
      {"push_back", [](LayerList& l) { l.push_back(named("x")); },
       [](std::vector<Layer>& v) { v.push_back(named("x")); }},
      {"erase one", [&](LayerList& l) { l.erase(l.begin() + mid); },
       [&](std::vector<Layer>& v) { v.erase(v.begin() + mid); }},
      {"erase a range over blocks", [](LayerList& l) { l.erase(l.begin() + 10, l.begin() + 150); },
       [](std::vector<Layer>& v) { v.erase(v.begin() + 10, v.begin() + 150); }},
      {"pop_back", [](LayerList& l) { l.pop_back(); }, [](std::vector<Layer>& v) { v.pop_back(); }},
      {"clear", [](LayerList& l) { l.clear(); }, [](std::vector<Layer>& v) { v.clear(); }},
      {"resize down", [](LayerList& l) { l.resize(5); }, [](std::vector<Layer>& v) { v.resize(5); }},
      {"assign through operator[]", [&](LayerList& l) { l[n - 1] = named("x"); },
       [&](std::vector<Layer>& v) { v[n - 1] = named("x"); }},
      {"write through an iterator", [](LayerList& l) { (l.begin() + 70)->name = "x"; },
       [](std::vector<Layer>& v) { (v.begin() + 70)->name = "x"; }},
      {"write through every iterator", [](LayerList& l) { for (Layer& x : l) x.name += "!"; },
       [](std::vector<Layer>& v) { for (Layer& x : v) x.name += "!"; }},
      {"write through a reverse iterator", [](LayerList& l) { l.rbegin()->name = "x"; },
       [](std::vector<Layer>& v) { v.rbegin()->name = "x"; }},
      {"front and back", [](LayerList& l) { l.front().name = "f"; l.back().name = "b"; },
       [](std::vector<Layer>& v) { v.front().name = "f"; v.back().name = "b"; }},
      {"rotate", [](LayerList& l) { std::rotate(l.begin() + 3, l.begin() + 100, l.begin() + 140); },
       [](std::vector<Layer>& v) { std::rotate(v.begin() + 3, v.begin() + 100, v.begin() + 140); }},
      {"swap two", [](LayerList& l) { std::swap(l[1], l[n - 2]); },
       [](std::vector<Layer>& v) { std::swap(v[1], v[n - 2]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LayerList original = list_of(n);
    const std::vector<std::string> before = names(original);
    LayerList copy = original;
    std::vector<Layer> oracle = original.to_vector();
    c.edit(copy);
    c.oracle(oracle);
    EXPECT_EQ(names(original), before);
    EXPECT_EQ(names(copy), names(oracle));
    expect_well_formed(original);
    expect_well_formed(copy);
  }
}

// A group's children are a list too: a copy of a document shares them, and an edit
// deep inside one copy's tree leaves the other's alone.
TEST(LayerListTest, NestedGroupsShareTheirChildrenUntilWritten) {
  Layer inner = Layer::create("inner", LayerContent(LayerContent::Group{}));
  inner.content.get<LayerContent::Group>().children = list_of(100, "i");
  Layer outer = Layer::create("outer", LayerContent(LayerContent::Group{}));
  outer.content.get<LayerContent::Group>().children.push_back(std::move(inner));
  LayerList root = list_of(5);
  root.push_back(std::move(outer));

  LayerList copy = root;
  Layer& o = copy.back();
  LayerList& kids = o.content.get<LayerContent::Group>().children;
  Layer& i = kids[0];
  LayerList& grandkids = i.content.get<LayerContent::Group>().children;
  const LayerList& original_grandkids =
      std::as_const(root).back().content.get<LayerContent::Group>().children[0].content.get<LayerContent::Group>().children;
  // Before the write the innermost lists still share their blocks.
  EXPECT_TRUE(grandkids.same_index(original_grandkids));
  grandkids[99].name = "deep";
  grandkids.erase(grandkids.begin());
  EXPECT_EQ(original_grandkids.size(), 100u);
  EXPECT_EQ(original_grandkids[99].name, "i99");
  EXPECT_EQ(grandkids.size(), 99u);
  EXPECT_EQ(grandkids[98].name, "deep");
  EXPECT_FALSE(grandkids.same_block(0, original_grandkids, 0));
  EXPECT_FALSE(grandkids.same_block(1, original_grandkids, 1));
}

// Random edits on a list and on a vector side by side, with copies taken and edited along
// the way; every list matches its vector after every step.
TEST(LayerListTest, BehavesAsAVectorOverRandomEdits) {
  const int seeds = testing::scaled(20);
  for (int seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    const auto below = [&](std::size_t n) {
      return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    std::vector<LayerList> lists(1);
    std::vector<std::vector<Layer>> oracles(1);
    int made = 0;
    for (int step = 0; step < 600; ++step) {
      const std::size_t k = below(lists.size());
      LayerList& l = lists[k];
      std::vector<Layer>& v = oracles[k];
      const std::size_t n = v.size();
      // One layer (one id) for the list and its oracle.
      const Layer fresh = named("n" + std::to_string(made++));
      const std::string& name = fresh.name;
      switch (below(11)) {
        case 0:
        case 1: {
          const std::size_t at = below(n + 1);
          const auto it = l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), fresh);
          v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), fresh);
          ASSERT_EQ(static_cast<std::size_t>(it - l.begin()), at);
          break;
        }
        case 2:
          l.push_back(fresh);
          v.push_back(fresh);
          break;
        case 3: {
          if (n == 0) break;
          const std::size_t from = below(n), to = from + below(std::min<std::size_t>(n - from, 90) + 1);
          const auto it = l.erase(l.begin() + static_cast<std::ptrdiff_t>(from), l.begin() + static_cast<std::ptrdiff_t>(to));
          v.erase(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
          ASSERT_EQ(static_cast<std::size_t>(it - l.begin()), from);
          break;
        }
        case 4:
          if (n == 0) break;
          {
            const std::size_t at = below(n);
            l[at].name = name;
            v[at].name = name;
          }
          break;
        case 5: {
          // Several layers inserted from a range at once, here the list's own.
          const std::size_t at = below(n + 1), count = below(std::min<std::size_t>(n, 70) + 1);
          const std::vector<Layer> part(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
          l.insert(l.begin() + static_cast<std::ptrdiff_t>(at), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(count));
          v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
          break;
        }
        case 6:
          if (lists.size() < 6) {
            lists.push_back(l);  // may reallocate: `l` and `v` are not used after
            oracles.push_back(v);
          }
          break;
        case 7: {
          const std::size_t to = below(n + 1);
          l.resize(to);
          v.resize(to);
          break;
        }
        case 8:
          if (n > 1) {
            const std::size_t a = below(n), b = below(n);
            std::iter_swap(l.begin() + static_cast<std::ptrdiff_t>(a), l.begin() + static_cast<std::ptrdiff_t>(b));
            std::iter_swap(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
          }
          break;
        case 9:
          if (lists.size() > 1) {
            const std::size_t other = below(lists.size());
            lists[k] = lists[other];
            oracles[k] = oracles[other];
          }
          break;
        default:
          if (n > 0) {
            l.pop_back();
            v.pop_back();
          }
          break;
      }
      for (std::size_t j = 0; j < lists.size(); ++j) {
        ASSERT_EQ(lists[j].size(), oracles[j].size()) << j;
        ASSERT_EQ(names(lists[j]), names(oracles[j])) << j;
        ASSERT_NO_FATAL_FAILURE(expect_well_formed(lists[j])) << j;
      }
      // Random access, reverse walks and comparisons agree too.
      const LayerList& cl = lists[0];
      const std::vector<Layer>& cv = oracles[0];
      if (!cv.empty()) {
        const std::size_t at = below(cv.size());
        ASSERT_EQ(cl[at].name, cv[at].name);
        ASSERT_EQ((cl.begin() + static_cast<std::ptrdiff_t>(at))->name, cv[at].name);
        ASSERT_EQ((cl.end() - static_cast<std::ptrdiff_t>(cv.size() - at))->name, cv[at].name);
        ASSERT_EQ(cl.front().name, cv.front().name);
        ASSERT_EQ(cl.back().name, cv.back().name);
      }
      std::vector<std::string> backwards;
      for (auto it = cl.rbegin(); it != cl.rend(); ++it) backwards.push_back(it->name);
      std::vector<std::string> expected = names(cv);
      std::reverse(expected.begin(), expected.end());
      ASSERT_EQ(backwards, expected);
      ASSERT_TRUE(cl == LayerList(cv));
      ASSERT_EQ(names(cl.to_vector()), names(cv));
    }
  }
}

TEST(LayerListTest, AtRefusesAnIndexPastTheEnd) {
  LayerList l = list_of(3);
  EXPECT_EQ(l.at(2).name, "L2");
  EXPECT_THROW((void)l.at(3), std::out_of_range);
  const LayerList& c = l;
  EXPECT_THROW((void)c.at(3), std::out_of_range);
  const LayerList empty;
  EXPECT_TRUE(empty.begin() == empty.end());
  EXPECT_EQ(empty.block_count(), 0u);
}

TEST(LayerListTest, EqualityComparesLayerByLayer) {
  const LayerList a = list_of(200);
  LayerList b = a;
  EXPECT_TRUE(a == b);
  b[150].name = "other";
  EXPECT_FALSE(a == b);
  // A shared block is compared too: a layer holding a NaN is unequal to itself, as in a
  // vector.
  LayerList c = list_of(2);
  c[1].opacity = std::numeric_limits<float>::quiet_NaN();
  const LayerList d = c;
  EXPECT_FALSE(c == d);
  EXPECT_FALSE(c.to_vector() == d.to_vector());
}

}  // namespace layer_list_test
}  // namespace brevanto
