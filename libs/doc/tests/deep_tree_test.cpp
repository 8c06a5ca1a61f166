// Layer trees nested far deeper than the call stack could follow: copying, assigning and
// destroying them walk the tree from a work list, never by recursion.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/scale.hpp"
#include "base/thread.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace deep_tree_test {

using Group = LayerContent::Group;

// 100,000 levels at full size and 25,000 in the sanitizer pass, walked on a thread with
// a 256 KiB stack: a recursive copy or destructor would need more than 10 bytes of stack
// per level, far less than any build's frames, and overflow whatever the optimisation.
std::size_t depth() { return testing::scaled(100'000); }

void on_small_stack(std::function<void()> body) {
  auto t = spawn("deep-tree", 256 * 1024, std::move(body));
  ASSERT_TRUE(t.has_value()) << t.error();
  t->join();
}

// A chain of `levels` groups, each holding the next as its only child, ending in an
// empty pixel layer. Group i (from the top, 0-based) is named "g<i>".
Layer chain(std::size_t levels) {
  Layer inner = Layer::raster("leaf", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::size_t i = levels; i-- > 0;) {
    Layer g = Layer::create("g" + std::to_string(i), LayerContent(Group{}));
    g.opacity = static_cast<float>(i % 100) / 100.0f;
    g.content.get<Group>().children.push_back(std::move(inner));
    inner = std::move(g);
  }
  return inner;
}

// The group of a layer known to be one (read only).
const Group& group_of(const Layer& l) { return std::get<Group>(l.content.value); }

// Walks both chains side by side: the same depth, names, ids and opacities level by
// level, and the same leaf. The two top layers are separate objects; below them a copy
// shares the children's blocks, so `shared` says whether each level's children are one
// shared list.
void expect_same_chain(const Layer& a, const Layer& b, std::size_t levels, bool shared) {
  const Layer* x = &a;
  const Layer* y = &b;
  ASSERT_NE(x, y);
  for (std::size_t i = 0; i < levels; ++i) {
    ASSERT_EQ(group_of(*x).children.same_index(group_of(*y).children), shared) << i;
    ASSERT_EQ(x->content.kind(), LayerContent::Kind::Group) << i;
    ASSERT_EQ(y->content.kind(), LayerContent::Kind::Group) << i;
    ASSERT_EQ(x->name, y->name) << i;
    ASSERT_EQ(x->id, y->id) << i;
    ASSERT_EQ(x->opacity, y->opacity) << i;
    ASSERT_EQ(group_of(*x).children.size(), 1u) << i;
    ASSERT_EQ(group_of(*y).children.size(), 1u) << i;
    x = &group_of(*x).children[0];
    y = &group_of(*y).children[0];
  }
  EXPECT_EQ(x->content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(y->content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(x->name, "leaf");
  EXPECT_EQ(y->name, "leaf");
}

TEST(DeepLayerTree, CopyAndDestroy) {
  on_small_stack([] {
    const std::size_t n = depth();
    const Layer original = chain(n);
    EXPECT_EQ(original.name, "g0");
    Layer copy = original;
    expect_same_chain(original, copy, n, /*shared=*/true);

    // A write at the bottom of the copy gives each level of the copy its own block and
    // leaves the original as it was; then both are destroyed on the small stack, the
    // original holding blocks of its own only.
    Layer* deepest = &copy;
    for (std::size_t i = 0; i < n; ++i) deepest = &deepest->content.get<Group>().children[0];
    ASSERT_EQ(deepest->name, "leaf");
    deepest->name = "changed";
    const Layer* kept = &original;
    for (std::size_t i = 0; i < n; ++i) kept = &group_of(*kept).children[0];
    EXPECT_EQ(kept->name, "leaf");
    deepest->name = "leaf";
    expect_same_chain(original, copy, n, /*shared=*/false);
  });  // both destroyed on the small stack
}

TEST(DeepLayerTree, AssignmentReplacesADeepTree) {
  on_small_stack([] {
    const std::size_t n = depth();
    const Layer source = chain(n);
    Layer target = chain(n);
    target = source;  // the old deep tree is destroyed, the new one shared
    expect_same_chain(source, target, n, /*shared=*/true);

    // Moving a deep tree's own inner group into it: the old children stay alive until
    // the inner group has been moved from.
    Group& top = target.content.get<Group>();
    Group& inner = std::get<Group>(top.children[0].content.value);  // g1's, holding g2
    top = std::move(inner);
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_EQ(top.children[0].name, "g2");
  });
}

TEST(DeepLayerTree, SmallCopiesAreDeepAndIndependent) {
  Layer original = chain(3);
  Layer copy = original;
  // Writing the copy's innermost group leaves the original's as it was.
  Layer& deepest = std::get<Group>(std::get<Group>(copy.content.value).children[0].content.value)
                       .children[0];
  deepest.name = "changed";
  std::get<Group>(deepest.content.value).expanded = true;
  const Layer& kept = group_of(group_of(original).children[0]).children[0];
  EXPECT_EQ(kept.name, "g2");
  EXPECT_FALSE(group_of(kept).expanded);
  EXPECT_EQ(copy, copy);  // a small tree still compares by value
  EXPECT_FALSE(copy == original);
  deepest.name = "g2";
  std::get<Group>(deepest.content.value).expanded = false;
  EXPECT_EQ(copy, original);
}

}  // namespace deep_tree_test
}  // namespace brevanto
