// The Perspective Warp geometry: corner linking at its 0.5-pixel tolerance, groups,
// straightening and its names, the plane record's JSON forms, and the point mapping against
// OpenCV's getPerspectiveTransform, outside every plane and along a shared edge.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "algo/perspective/perspective.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"

namespace brevanto {
namespace perspective_test {

using perspective::Plane;
using perspective::PerspectiveMap;
using perspective::Straighten;

// Corner order is fixed for the whole suite: 0 is the minimum of both axes, then 1, 2 and 3 go
// round through the maximum x. Corners 1 and 2 therefore make the right edge, 0 and 3 the left
// one, and the tests index src and dst by these numbers.
Quad rect(double x0, double y0, double x1, double y1) { return Quad{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }
// Source and destination start equal, so a corner that later differs between the two was moved by
// the function under test.
Plane still(const Quad& q) { return Plane{q, q}; }

TEST(Perspective, CornersLinkWithinHalfAPixelAndUnifyToTheirMean) {
  struct Case {
    double gap;
    bool linked;
  };
  // The middle case sits on the tolerance itself. 10.5 has an exact binary form, so the gap is
  // exactly 0.5 and the limit must be inclusive.
  for (const Case c : {Case{0.4, true}, Case{0.5, true}, Case{0.6, false}}) {
    SCOPED_TRACE(c.gap);
    // The right edge of the first plane and the left edge of the second, c.gap apart in x.
    std::vector<Plane> planes{still(rect(0, 0, 10, 10)), still(rect(10 + c.gap, 0, 20, 10))};
    const auto groups = perspective::linked_corners(planes);
    // Two planes bring eight corners. When the facing edges link, two pairs merge and 8 - 2 = 6
    // groups remain; unlinked corners still count as groups of one.
    EXPECT_EQ(groups.size(), c.linked ? 6u : 8u);
    perspective::unify(planes);
    const double x = planes[0].src[1][0];
    // Linked corners meet halfway: for a gap of 0.4 both go to x = 10.2. Beyond the tolerance each
    // keeps its own place.
    EXPECT_NEAR(x, c.linked ? 10 + c.gap / 2 : 10.0, 1e-12);
    // The comparison is exact on purpose. After unify both planes must hold the very same number,
    // not two values that are merely close.
    EXPECT_EQ(planes[1].src[0][0], c.linked ? x : 10 + c.gap);
    // The destination has to be unified along with the source; otherwise a still plane would stop
    // being still.
    EXPECT_EQ(planes[0].dst[2], planes[0].src[2]);
  }
}

TEST(Perspective, ACornerOfThreePlanesIsOneGroupInArrivalOrder) {
  const std::vector<Plane> planes{still(rect(0, 0, 10, 10)), still(rect(10, 0, 20, 10)), still(rect(0, 10, 10, 20))};
  const auto groups = perspective::linked_corners(planes);
  // Every corner in exactly one group.
  std::size_t members = 0;
  for (const auto& g : groups) members += g.size();
  // Three planes of four corners give 12 members, so a corner listed twice or dropped changes the
  // total.
  EXPECT_EQ(members, 12u);
  // (10, 10): corner 2 of plane 0, corner 3 of plane 1, corner 1 of plane 2.
  const perspective::CornerGroup want{{0, 2}, {1, 3}, {2, 1}};
  // Each entry is a plane index and a corner index, and the wanted group lists its planes in the
  // order they stand in the input.
  EXPECT_NE(std::find(groups.begin(), groups.end(), want), groups.end());
}

TEST(Perspective, StraightenLevelsAndPlumbsDestinationEdges) {
  struct Case {
    Straighten::Mode mode;
    Quad dst;
    Quad want;
  };
  // Top edge from (0, 0) to (100, 10); the left and right edges lean by 4 pixels.
  const Quad tilted{{{0, 0}, {100, 10}, {104, 100}, {-4, 100}}};
  // Each near-horizontal edge takes the mean y of its ends and each near-vertical one the mean x.
  // The tilted top edge has y 0 and 10, hence 5; the left edge has x 0 and -4, hence -2; the right
  // edge has 100 and 104, hence 102. In the last case the top edge runs 10 across and 10 down and
  // still gets levelled to y = 5.
  const Case cases[] = {
      {Straighten::Horizontal, tilted, Quad{{{0, 5}, {100, 5}, {104, 100}, {-4, 100}}}},
      {Straighten::Vertical, tilted, Quad{{{-2, 0}, {102, 10}, {102, 100}, {-2, 100}}}},
      {Straighten::Both, tilted, Quad{{{-2, 5}, {102, 5}, {102, 100}, {-2, 100}}}},
      // A 45-degree edge counts as horizontal.
      {Straighten::Horizontal, Quad{{{0, 0}, {10, 10}, {10, 60}, {0, 50}}}, Quad{{{0, 5}, {10, 5}, {10, 55}, {0, 55}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    std::vector<Plane> planes{Plane{rect(0, 0, 100, 100), c.dst}};
    perspective::straighten(planes, Straighten{c.mode});
    // All the means here are exact in binary, so whole quads can be compared without a tolerance.
    EXPECT_EQ(planes[0].dst, c.want);
    EXPECT_EQ(planes[0].src, rect(0, 0, 100, 100));  // sources never move
  }
}

TEST(Perspective, StraightenMovesLinkedCornersTogether) {
  // The shared corner has one source position, (10, 0), but destinations (10, 2) and (10, 0),
  // which are 2 pixels apart. Levelling each plane alone would leave y = 1 in the first and y = 0
  // in the second, so the equalities below hold only when the corner moves as one.
  std::vector<Plane> planes{Plane{rect(0, 0, 10, 10), Quad{{{0, 0}, {10, 2}, {10, 10}, {0, 10}}}},
                            still(rect(10, 0, 20, 10))};
  perspective::straighten(planes, Straighten{Straighten::Horizontal});
  EXPECT_EQ(planes[0].dst[1], planes[1].dst[0]);
  EXPECT_EQ(planes[0].dst[2], planes[1].dst[3]);
}

TEST(Perspective, StraightenNamesParseWithoutRegardToCase) {
  struct Case {
    const char* name;
    std::optional<Straighten> want;
  };
  const Straighten h{Straighten::Horizontal}, v{Straighten::Vertical}, b{Straighten::Both};
  // The single letters exist for horizontal and vertical only, so "B" is refused while "both" and
  // "auto" are accepted. Blanks are not trimmed, as "level " shows, and an empty name gives no
  // value.
  const Case cases[] = {{"horizontal", h}, {"H", h}, {"Level", h}, {"vertical", v}, {"V", v},  {"AUTO", b},
                        {"both", b},       {"B", {}}, {"", {}},    {"diagonal", {}}, {"level ", {}}};
  for (const Case& c : cases) EXPECT_EQ(Straighten::parse(c.name), c.want) << c.name;
}

TEST(Perspective, PlanesReadFromBothFormsAndNameTheirType) {
  // The unknown key x must be skipped without an error. The lone 2.5 makes the last destination
  // corner differ from its neighbours, so a mixed-up corner or axis would show.
  const auto obj = json::parse(R"({"src":[[0,0],[1,0],[1,1],[0,1]],"dst":[[0,0],[2,0],[2,2],[0,2.5]],"x":1})");
  ASSERT_TRUE(obj);
  const auto p = record::read_value<Plane>(*obj);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->dst[3][1], 2.5);
  // The array form carries no keys: the first quad is the source and the second the destination.
  const auto arr = json::parse(R"([[[0,0],[1,0],[1,1],[0,1]],[[0,0],[2,0],[2,2],[0,2.5]]])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(record::read_value<Plane>(*arr), p);
  // Written and read back.
  EXPECT_EQ(record::read_value<Plane>(record::to_value(*p)), p);
  // Writing uses the object form, with src before dst and a decimal point on whole numbers. The
  // text is compared literally, so a change in field order or number format fails here.
  EXPECT_EQ(record::to_text(*p), R"({"src":[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,1.0]],"dst":[[0.0,0.0],[2.0,0.0],[2.0,2.0],[0.0,2.5]]})");
  const auto wrong = record::read_value<Plane>(json::Value(3.0));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("struct Plane"), std::string::npos) << wrong.error().message();
  // A quad needs exactly four corners; three in the source are refused even though the destination
  // is complete.
  const auto three = json::parse(R"({"src":[[0,0],[1,0],[1,1]],"dst":[[0,0],[2,0],[2,2],[0,2]]})");
  EXPECT_FALSE(record::read_value<Plane>(*three));
}

TEST(Perspective, AStillPlaneMapsEveryPointToItself) {
  // The quad is deliberately no rectangle, so both homographies have real perspective terms that
  // must cancel out. The first point tried is a corner and the others lie inside.
  const std::vector<Plane> planes{still(Quad{{{3, 4}, {50, 8}, {47, 40}, {1, 35}}})};
  const auto m = PerspectiveMap::create(planes);
  ASSERT_TRUE(m);
  for (const auto& [x, y] : {std::pair{3.0, 4.0}, {20.0, 20.0}, {45.5, 37.25}, {10.0, 30.0}}) {
    const Point q = m->map(x, y);
    EXPECT_NEAR(q.x, x, 1e-9);
    EXPECT_NEAR(q.y, y, 1e-9);
  }
}

// The oracle's images of `points` under getPerspectiveTransform(src, dst).
std::vector<Point> opencv_map(const Quad& src, const Quad& dst, const std::vector<Point>& points) {
  // The argument list is the mode word, eight source numbers, eight destination numbers, then x
  // and y of each point. The oracle reads them by position, so this order must not change.
  std::vector<std::string> args{"quad"};
  auto put = [&](double v) {
    std::ostringstream s;
    // Seventeen significant digits let a double survive the trip through text unchanged, which the
    // 1e-9 comparisons of the callers depend on.
    s.precision(17);
    s << v;
    args.push_back(s.str());
  };
  for (const Quad* q : {&src, &dst})
    for (const auto& c : *q) put(c[0]), put(c[1]);
  for (const Point& p : points) put(p.x), put(p.y);
  const auto run = testing::python_oracle(BREVANTO_PERSPECTIVE_ORACLE, args);
  // ASSERT_ macros can't be used in a function that returns a value, so a failed run is recorded
  // here and the parsing goes on with whatever was printed.
  EXPECT_EQ(run.status, 0) << run.out;
  std::istringstream in(run.out);
  std::vector<Point> out;
  Point p;
  while (in >> p.x >> p.y) out.push_back(p);
  // Callers loop over the returned size, so a short answer would quietly shrink their comparison;
  // this check turns it into a failure.
  EXPECT_EQ(out.size(), points.size());
  return out;
}

TEST(Perspective, EachPlaneMapsLikeOpenCvAtItsCorners) {
  if (!testing::python_has("cv2, numpy")) BREVANTO_TOOL_MISSING() << "python3-opencv is not installed";
  // A lone plane, exactly projective everywhere; two planes sharing the edge x = 60, whose
  // seam pull leaves their corners where their own homographies put them.
  const Plane lone{Quad{{{10, 12}, {90.5, 8}, {96, 70.25}, {4, 80}}}, Quad{{{0, 0}, {120, 16}, {100, 90}, {-8, 64.5}}}};
  const Plane left{rect(0, 0, 60, 50), Quad{{{5, 3}, {62, 10}, {66, 47}, {-3, 55}}}};
  const Plane right{rect(60, 0, 130, 50), Quad{{{62, 10}, {128, -4}, {140, 60}, {66, 47}}}};
  {
    const auto m = PerspectiveMap::create(std::vector<Plane>{lone});
    ASSERT_TRUE(m);
    std::vector<Point> pts;
    for (const auto& c : lone.src) pts.push_back({c[0], c[1]});
    // The first two points are inside the quad. (93, 20) is just outside, since the right edge is
    // at x of about 91.6 at that height, so extrapolation is compared too.
    for (const Point p : {Point{50, 40}, Point{20.5, 70}, Point{93, 20}}) pts.push_back(p);
    const auto want = opencv_map(lone.src, lone.dst, pts);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Point got = m->map(pts[i].x, pts[i].y);
      EXPECT_NEAR(got.x, want[i].x, 1e-9) << i;
      EXPECT_NEAR(got.y, want[i].y, 1e-9) << i;
    }
  }
  const std::vector<Plane> two{left, right};
  const auto m = PerspectiveMap::create(two);
  ASSERT_TRUE(m);
  // For the pair only corners are compared with OpenCV. Both homographies send each shared corner
  // to the same place, for example (60, 0) to (62, 10), whereas between the corners the seam pull
  // may bend the result away from either homography.
  for (const Plane& p : two) {
    std::vector<Point> pts;
    for (const auto& c : p.src) pts.push_back({c[0], c[1]});
    const auto want = opencv_map(p.src, p.dst, pts);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Point got = m->map(pts[i].x, pts[i].y);
      EXPECT_NEAR(got.x, want[i].x, 1e-9) << i;
      EXPECT_NEAR(got.y, want[i].y, 1e-9) << i;
    }
  }
}

TEST(Perspective, PointsOutsideEveryPlaneUseTheNearestPlane) {
  // The planes are 90 pixels apart, so no corners link and no seam pull disturbs the plain
  // extrapolation expected below.
  const Plane a{rect(0, 0, 10, 10), Quad{{{0, 0}, {12, 1}, {11, 12}, {-1, 10}}}};
  const Plane b{rect(100, 0, 110, 10), Quad{{{105, 2}, {115, 0}, {116, 10}, {104, 11}}}};
  const auto m = PerspectiveMap::create(std::vector<Plane>{a, b});
  ASSERT_TRUE(m);
  struct Case {
    Point p;
    const Plane* by;
  };
  // (56, 5) is 46 from a and 44 from b; (54, 5) the other way round; beyond the far ends
  // each plane's own extrapolation applies.
  for (const Case& c : {Case{{56, 5}, &b}, Case{{54, 5}, &a}, Case{{-20, -7}, &a}, Case{{140, 30}, &b}}) {
    // The expected map goes from the source quad back to the unit square and on to the destination
    // quad. mul applies its right-hand factor first, so the inverse stands second.
    const auto h = Homography::mul(*Homography::rect_to_quad(0, 0, 1, 1, c.by->dst),
                                   *Homography::rect_to_quad(0, 0, 1, 1, c.by->src)->inverse());
    const auto want = h.map(c.p.x, c.p.y);
    const Point got = m->map(c.p.x, c.p.y);
    EXPECT_NEAR(got.x, want[0], 1e-9) << c.p.x;
    EXPECT_NEAR(got.y, want[1], 1e-9) << c.p.x;
  }
}

TEST(Perspective, ASharedEdgeMapsToTheMeanOfBothPlanes) {
  // Linked along x = 50; their destination edges share end points but not their projective
  // pacing along the edge.
  const Plane left{rect(0, 0, 50, 100), Quad{{{0, 0}, {50, 0}, {50, 100}, {0, 100}}}};
  const Plane right{rect(50, 0, 100, 100), Quad{{{50, 0}, {140, -30}, {100, 100}, {50, 100}}}};
  const auto m = PerspectiveMap::create(std::vector<Plane>{left, right});
  ASSERT_TRUE(m);
  // One plane's own mapping without any seam pull, by way of the unit square. It supplies the two
  // images whose mean the map must return.
  auto own = [](const Plane& p, double x, double y) {
    const auto s = Homography::rect_to_quad(0, 0, 1, 1, p.src)->inverse()->map(x, y);
    return Homography::rect_to_quad(0, 0, 1, 1, p.dst)->map(s[0], s[1]);
  };
  for (const double y : {10.0, 37.5, 80.0}) {
    const auto a = own(left, 50, y), b = own(right, 50, y);
    // This guards the test itself: were both images alike, the mean would equal either of them and
    // prove nothing. At y = 10 the left plane gives (50, 10) and the right one about (50, 15.2),
    // so the map must answer about (50, 12.6).
    ASSERT_GT(std::fabs(a[1] - b[1]), 0.1) << "the two images should differ";
    const Point got = m->map(50, y);
    EXPECT_NEAR(got.x, (a[0] + b[0]) / 2, 1e-9);
    EXPECT_NEAR(got.y, (a[1] + b[1]) / 2, 1e-9);
  }
  // At the left plane's far edge the pull has faded to nothing.
  const auto far = own(left, 0, 40);
  const Point got = m->map(0, 40);
  EXPECT_NEAR(got.x, far[0], 1e-9);
  EXPECT_NEAR(got.y, far[1], 1e-9);
}

TEST(Perspective, DegenerateOrMissingPlanesGiveNoMap) {
  EXPECT_FALSE(PerspectiveMap::create(std::vector<Plane>{}));
  // Three corners on one line leave the homography undetermined, so a plane is refused even when
  // it is still.
  const Quad collinear{{{0, 0}, {10, 0}, {20, 0}, {0, 10}}};
  EXPECT_FALSE(PerspectiveMap::create(std::vector<Plane>{still(collinear)}));
  // A destination on one line.
  const Quad flat{{{0, 5}, {10, 5}, {20, 5}, {10, 5}}};
  // The source is sound here, so it must be the destination check that refuses the plane.
  EXPECT_FALSE(PerspectiveMap::create(std::vector<Plane>{Plane{rect(0, 0, 10, 10), flat}}));
  // The valid square proves that the refusals above come from the shapes and not from create
  // failing in general.
  EXPECT_TRUE(PerspectiveMap::create(std::vector<Plane>{still(rect(0, 0, 10, 10))}));
}

TEST(Perspective, IdentityMeansEveryNumberWithinANanopixel) {
  Plane p = still(rect(0, 0, 10, 10));
  EXPECT_TRUE(perspective::is_identity(p));
  // Half a nanopixel on a single coordinate still counts as identity. The next step adds to this
  // value, and one coordinate out of sixteen is then enough to make the answer false.
  p.dst[2][0] += 0.0000000005;
  EXPECT_TRUE(perspective::is_identity(p));
  p.dst[2][0] += 0.001;
  EXPECT_FALSE(perspective::is_identity(p));
}

}  // namespace perspective_test
}  // namespace brevanto
