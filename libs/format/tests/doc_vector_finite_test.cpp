// The finite-number check over the vector records: every knot coordinate of a path, the
// stroke's numbers and its paint, the vector mask's density and feather, a live shape's
// parameters and the clipping path's flatness.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "doc/content/vector.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_vector_finite_test {
using vector::Knot;
using vector::LiveShape;
using vector::Path;
using vector::PathOp;
using vector::ShapeStroke;
using vector::Subpath;

constexpr double kNaN64 = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf64 = std::numeric_limits<double>::infinity();

Path two_subpaths() {
  Path p;
  p.subpaths = {
      Subpath{false, {Knot{{0, 0}, {1, 1}, {2, 2}, false}}, PathOp::Combine},
      Subpath{true,
              {Knot{{3, 3}, {4, 4}, {5, 5}, true}, Knot{{6, 6}, {7, 7}, {8, 8}, false}},
              PathOp::Join},
  };
  return p;
}

// A path where the manifest's document record holds it.
struct WorkPathHolder {
  std::optional<Path> work_path;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "work_path", work_path);
    s.end_object();
  }
};

TEST(DocVectorFinite, FiniteRecordsPass) {
  EXPECT_EQ(failure_path(check(two_subpaths())), "(passed)");
  EXPECT_EQ(failure_path(check(WorkPathHolder{})), "(passed)");
  EXPECT_EQ(failure_path(check(ShapeStroke{})), "(passed)");
  EXPECT_EQ(failure_path(check(vector::VectorMask{})), "(passed)");
  EXPECT_EQ(failure_path(check(vector::ClippingPath{"Path 1", 2})), "(passed)");
  EXPECT_EQ(failure_path(check(LiveShape{LiveShape::Line{{0, 0}, {1, 1}, 1}})), "(passed)");
}

TEST(DocVectorFinite, EveryKnotCoordinateIsTested) {
  // Each of the six coordinates of the second knot of the second subpath.
  const char* names[] = {"anchor.x", "anchor.y", "in_ctrl.x", "in_ctrl.y", "out_ctrl.x", "out_ctrl.y"};
  for (int which = 0; which < 6; ++which) {
    for (double bad : {kNaN64, kInf64, -kInf64}) {
      Path p = two_subpaths();
      Knot& k = p.subpaths[1].knots[1];
      double* fields[] = {&k.anchor.x, &k.anchor.y, &k.in_ctrl.x, &k.in_ctrl.y, &k.out_ctrl.x,
                          &k.out_ctrl.y};
      *fields[which] = bad;
      EXPECT_EQ(failure_path(check(p)), std::string("subpaths[1].knots[1].") + names[which]);
      EXPECT_EQ(failure_path(check(WorkPathHolder{p})),
                std::string("work_path.subpaths[1].knots[1].") + names[which]);
    }
  }
  // The first non-finite value written is the one reported.
  Path p = two_subpaths();
  p.subpaths[1].knots[0].out_ctrl.x = kNaN64;
  p.subpaths[0].knots[0].in_ctrl.y = kNaN64;
  EXPECT_EQ(failure_path(check(p)), "subpaths[0].knots[0].in_ctrl.y");
}

TEST(DocVectorFinite, StrokeMaskLiveShapeAndClippingPath) {
  ShapeStroke s;
  s.dashes = {1, 2, kNaN};
  EXPECT_EQ(failure_path(check(s)), "dashes[2]");
  s = ShapeStroke{};
  s.miter_limit = kInf;
  EXPECT_EQ(failure_path(check(s)), "miter_limit");
  s = ShapeStroke{};
  s.paint = Fill{Fill::Solid{Color{ColorMode::Rgb, {0, kNaN, 0, 0}, 1}}};
  EXPECT_EQ(failure_path(check(s)), "paint.Solid.c[1]");

  vector::VectorMask m;
  m.path = two_subpaths();
  m.feather = kNaN;
  EXPECT_EQ(failure_path(check(m)), "feather");
  m.path.subpaths[0].knots[0].anchor.y = kInf64;
  EXPECT_EQ(failure_path(check(m)), "path.subpaths[0].knots[0].anchor.y");

  EXPECT_EQ(failure_path(check(LiveShape{LiveShape::Rect{{0, 0, 1, 1}, {0, 0, kNaN64, 0}}})),
            "radii[2]");
  EXPECT_EQ(failure_path(check(LiveShape{LiveShape::Polygon{{0, 0, 1, 1}, 5, -kInf64}})),
            "star_ratio");
  EXPECT_EQ(failure_path(check(vector::ClippingPath{"p", kNaN})), "flatness");
}

}  // namespace
}  // namespace brevanto::finite
