/*
 * Composes affine maps in both orders and moves a small closed path, checking the order of
 * application and that the path's structure survives.
 */
#include <gtest/gtest.h>

#include "affinity/geometry.hpp"

namespace brevanto::affinity::geometry_test {
namespace {

TEST(AfFileGeometry, ThenAppliesSelfFirst) {
  // The origin translated to (1, 2) and then doubled gives (2, 4); doubled first it stays at the
  // origin and ends at (1, 2).
  const Affine t = Affine::translate(1, 2), s{2, 0, 0, 2, 0, 0};
  EXPECT_EQ(t.then(s).apply({0, 0}), (Point{2, 4}));
  EXPECT_EQ(s.then(t).apply({0, 0}), (Point{1, 2}));
  const Affine m{1.5, 0.25, -0.5, 2, 3, 4};
  EXPECT_EQ(m.then(Affine::identity()), m);
  EXPECT_EQ(Affine::identity().then(m), m);
}

TEST(AfFileGeometry, TransformedKeepsShape) {
  Path p;
  p.subpaths.push_back(SubPath{{{Point{1, 0}, Point{1, 1}, Point{0, 0}}}, Point{0, 0}, true});
  const Path q = p.transformed(Affine::translate(10, 20));
  ASSERT_EQ(q.subpaths.size(), 1u);
  EXPECT_TRUE(q.subpaths[0].closed);
  EXPECT_EQ(q.subpaths[0].segments.size(), 1u);
  EXPECT_EQ(q.subpaths[0].start, (Point{10, 20}));
  EXPECT_EQ(q.subpaths[0].segments[0][1], (Point{11, 21}));
  EXPECT_TRUE(Path{}.transformed(Affine::translate(1, 1)).subpaths.empty());
}

}  // namespace
}  // namespace brevanto::affinity::geometry_test
