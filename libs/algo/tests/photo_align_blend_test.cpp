// Panorama alignment and blending: two views related by a known homography matched and
// fitted (and OpenCV's findHomography on our matches agreeing), placements' forward and
// inverse mappings, bounds and scaling, overlapping crops of a scene placed within a pixel
// on any number of threads, Auto's switch to the cylinder, direct registration of a small
// shift and turn, the pyramids' collapse and expansion weights, the stack weights and the
// focus-stack fusion, exposure gains and the multi-band blend.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include "algo/direct/direct.hpp"
#include "algo/panorama/align.hpp"
#include "algo/panorama/blend.hpp"
#include "algo/panorama/motion.hpp"
#include "algo/panorama/placement.hpp"
#include "algo/pyramid/pyramid.hpp"
#include "algo/tests/photo_fixture.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace {

using panorama::Placement;
using panorama::Projection;
using photo_fixture::Plane;

panorama::LumaImage luma_of(const Plane& p) { return panorama::LumaImage{p.px, p.w, p.h, std::nullopt}; }

// The RMS distance between two mappings over a 5 x 5 grid of the w x h view (corners
// included); corners are detected on whole pixels, so this is the fit's accuracy.
double corner_error(const Homography& a, const Homography& b, double w, double h) {
  double sum = 0.0;
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) {
      const auto p = a.map(w * i / 4, h * j / 4), q = b.map(w * i / 4, h * j / 4);
      // The squares of both axes go into one sum that is later divided by the 25 points, so the
      // result is a distance per point and not per coordinate.
      sum += (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
    }
  return std::sqrt(sum / 25.0);
}

TEST(PanoramaMotion, TwoViewsOfAKnownHomographyAreMatched) {
  const Plane scene = photo_fixture::texture(700, 500, 21);
  // View i is the scene shifted; view j sees it through a mild perspective.
  const Homography to_i = photo_fixture::shift(50, 40);
  // Both homographies map view pixels to scene pixels. The origin of view j reads the scene at
  // (160, 70) and that of view i at (50, 40), so the views share most of their area.
  const Homography to_j{{0.98, 0.03, 160, -0.02, 1.01, 70, 2e-5, -1e-5, 1}};
  const Plane vi = photo_fixture::view(scene, 400, 300, to_i);
  // View j is ImageMagick's -distort Perspective of the scene through the four corners (pixel
  // centres at +0.5 in its coordinates), where it is installed; else our own sampling.
  Plane vj = photo_fixture::view(scene, 400, 300, to_j);
  // The converter replaces the pixels of vj only; its size and the expected homography stay as
  // they are, so the checks below don't depend on which branch made the view.
  if (std::filesystem::exists("/usr/bin/convert")) {
    testing::TempDir im;
    std::vector<std::uint8_t> rgb(scene.px.size() * 3);
    for (std::size_t p = 0; p < scene.px.size(); ++p)
      rgb[p * 3] = rgb[p * 3 + 1] = rgb[p * 3 + 2] = std::uint8_t(std::lround(scene.px[p] * 255.0f));
    testing::write_ppm(im.path / "scene.ppm", int(scene.w), int(scene.h), rgb);
    std::string points;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {400.0, 0.0}, {400.0, 300.0}, {0.0, 300.0}}) {
      const auto q = to_j.map(x, y);
      // Each control point is written as the scene position followed by the view position. The
      // first corner gives 160.5,70.5 and then 0.5,0.5. Swapping the halves would ask for the
      // inverse warp.
      points += std::to_string(q[0] + 0.5) + "," + std::to_string(q[1] + 0.5) + " " + std::to_string(x + 0.5) + "," +
                std::to_string(y + 0.5) + " ";
    }
    const auto run = testing::run_tool({"/usr/bin/convert", (im.path / "scene.ppm").string(), "-virtual-pixel", "black",
                                        "-define", "distort:viewport=400x300+0+0", "-filter", "triangle", "-distort",
                                        "Perspective", points, (im.path / "view.ppm").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    int w = 0, h = 0;
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(testing::read_ppm(im.path / "view.ppm", w, h, got));
    ASSERT_EQ(w, 400);
    // The scene was written with three equal channels, so the first one carries the whole signal.
    // The values come back rounded to 8 bits, which the matcher has to tolerate.
    for (std::size_t p = 0; p < vj.px.size(); ++p) vj.px[p] = float(got[p * 3]) / 255.0f;
  }
  const std::vector<panorama::LumaImage> images{luma_of(vi), luma_of(vj)};
  const auto feats = panorama::detect_many(images, 800);
  ASSERT_GT(feats[0].points.size(), 100u);
  const auto pairs = panorama::match_pairs(feats);
  // Two images can form one pair at most, and the code below reads element 0, so this has to stop
  // the test on a failure.
  ASSERT_EQ(pairs.size(), 1u);
  // The motion maps j onto i: to_i^-1 * to_j.
  const Homography truth = Homography::mul(*to_i.inverse(), to_j);
  EXPECT_LT(corner_error(pairs[0].motion, truth, 400, 300), 0.5);
  EXPECT_EQ(panorama::match_pairs(feats).front().motion, pairs[0].motion);  // repeatable
  // What follows is an additional cross-check. Without cv2 the test ends here, with its own
  // expectations already evaluated.
  if (!testing::python_has("cv2")) return;
  testing::TempDir dir;
  // The oracle's input is a run of doubles: the number of matches, then xj, yj, xi, yi for each.
  // The j points come first because the fitted motion goes from j to i; the other order would
  // yield the inverse matrix.
  std::vector<double> in{static_cast<double>(pairs[0].points_i.size())};
  for (std::size_t k = 0; k < pairs[0].points_i.size(); ++k) {
    in.insert(in.end(), {pairs[0].points_j[k].first, pairs[0].points_j[k].second, pairs[0].points_i[k].first,
                         pairs[0].points_i[k].second});
  }
  {
    std::ofstream f(dir.path / "in", std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 8));
  }
  const auto r = testing::python_oracle(BREVANTO_PHOTO_ORACLE, {"homography", (dir.path / "in").string(), (dir.path / "out").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  Homography cv;
  std::ifstream f(dir.path / "out", std::ios::binary);
  // The reply is nine doubles of 8 bytes, 72 in all, read straight into the matrix in row order.
  f.read(reinterpret_cast<char*>(cv.m.data()), 72);
  EXPECT_LT(corner_error(cv, pairs[0].motion, 400, 300), 0.5);
}

TEST(PanoramaMotion, RansacAndFocalCases) {
  using panorama::MotionKind;
  using panorama::Pt;
  // A homography has eight unknowns and each point pair gives two equations, so four pairs are the
  // smallest set that determines it.
  const std::vector<Pt> four{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<Pt> moved;
  for (const Pt& p : four) moved.emplace_back(p.first + 3, p.second - 2);
  const auto r = panorama::ransac_motion(MotionKind::Projective, four, moved, 5, 1, 1.0);
  ASSERT_TRUE(r);
  // An exact shift by (3, -2) fits all four pairs, and the inliers come back as ascending indices
  // into the input.
  EXPECT_EQ(r->inliers, (std::vector<std::size_t>{0, 1, 2, 3}));
  // Three source points are below that minimum, so there must be no result instead of a guess.
  EXPECT_FALSE(panorama::ransac_motion(MotionKind::Projective, std::vector<Pt>(four.begin(), four.begin() + 3),
                                       moved, 5, 1, 1.0));
  // A plain shift has the bottom row 0 0 1. Without perspective terms nothing ties it to a focal
  // length, so the estimate must be empty.
  EXPECT_FALSE(panorama::focal_from_homography(photo_fixture::shift(30, 4), {200, 150}, {200, 150}));
  // A pure rotation about the vertical axis of focal 500 gives back 500.
  const double f = 500, a = 0.2;
  const Homography k{{f, 0, 0, 0, f, 0, 0, 0, 1}}, kinv{{1 / f, 0, 0, 0, 1 / f, 0, 0, 0, 1}};
  const Homography rot{{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}};
  const Homography centred = Homography::mul(Homography::mul(k, rot), kinv);
  // The rotation is built around the origin while image coordinates start at a corner. Read from
  // the right, the product moves the centre (200, 150) to the origin, turns, and moves it back.
  const Homography motion = Homography::mul(Homography::mul(photo_fixture::shift(200, 150), centred), photo_fixture::shift(-200, -150));
  const auto est = panorama::focal_from_homography(motion, {200, 150}, {200, 150});
  ASSERT_TRUE(est);
  EXPECT_NEAR(*est, 500.0, 1.0);
}

TEST(PanoramaPlacement, ForwardThenInverseAndBounds) {
  for (Projection proj : {Projection::Plane, Projection::Cylinder, Projection::Sphere})
    for (double k : {0.0, 0.05}) {
      // The homography has small perspective terms, and the inner loop runs with zero and with
      // 0.05, so each projection is inverted both in the simple and in the distorted case.
      Placement p{800.0, {300, 200}, k, Homography{{1.01, 0.02, 310, -0.01, 0.99, 190, 1e-5, 2e-5, 1}}, proj};
      for (const auto& [x, y] : {std::pair{0.0, 0.0}, {600.0, 400.0}, {123.5, 321.25}, {300.0, 200.0}}) {
        const auto q = p.forward(x, y);
        const auto back = p.inverse(q[0], q[1]);
        ASSERT_TRUE(back);
        EXPECT_NEAR((*back)[0], x, 1e-9);
        EXPECT_NEAR((*back)[1], y, 1e-9);
      }
      // bounds against a dense walk of the border
      const auto b = p.bounds(600, 400);
      // The extremes start far beyond real coordinates so that the first sample replaces both.
      // Only x is followed, which is why elements 0 and 2 of the bounds are compared below.
      double lo = 1e300, hi = -1e300;
      // One t drives all four sides at once: top, bottom, left and right. The whole border is
      // walked because a curved projection can reach its extreme in the middle of a side instead
      // of at a corner.
      for (int i = 0; i <= 3200; ++i) {
        const double t = i / 3200.0;
        for (const auto& [x, y] : {std::pair{600 * t, 0.0}, {600 * t, 400.0}, {0.0, 400 * t}, {600.0, 400 * t}}) {
          lo = std::min(lo, p.forward(x, y)[0]);
          hi = std::max(hi, p.forward(x, y)[0]);
        }
      }
      EXPECT_NEAR(b[0], lo, 0.5);
      EXPECT_NEAR(b[2], hi, 0.5);
    }
  const Placement ref{500, {50, 40}, 0.0, photo_fixture::shift(50, 40), Projection::Plane};
  // The shift by (50, 40) cancels the centring on (50, 40), so pixels stay where they are and the
  // bounds equal the 100 x 80 image exactly.
  EXPECT_EQ(ref.bounds(100, 80), (std::array<double, 4>{0, 0, 100, 80}));
  // A zero in the last element makes the matrix singular, and inverse has to report that with an
  // empty result.
  EXPECT_FALSE(Placement({500, {0, 0}, 0.0, Homography{{1, 0, 0, 0, 1, 0, 0, 0, 0}}, Projection::Plane}).inverse(1, 1));
  // On a cylinder of radius 100, x = 160 stands for an angle of 1.6 radians. That is past a
  // quarter turn, about 1.571, so the ray no longer points forward and no image pixel belongs to
  // it.
  EXPECT_FALSE(Placement({100, {0, 0}, 0.0, Homography{}, Projection::Cylinder}).unproject(160, 0));
  EXPECT_EQ(ref.scaled(1.0), ref);
  const Placement pp{800.0, {300, 200}, 0.0, Homography{{1.01, 0.02, 310, -0.01, 0.99, 190, 1e-5, 2e-5, 1}}, Projection::Sphere};
  // Scaling applies to both sides of the mapping: pixel (300, 150) of the tripled image is pixel
  // (100, 50) of the small one, and its position on the canvas is tripled as well.
  const auto a = pp.forward(100, 50), b2 = pp.scaled(3).forward(300, 150);
  EXPECT_NEAR(b2[0], 3 * a[0], 1e-9);
  EXPECT_NEAR(b2[1], 3 * a[1], 1e-9);
  EXPECT_EQ(panorama::parse_layout("auto"), panorama::Layout::Auto);
  // Layout names are matched exactly, in contrast to names that ignore case: neither a capital
  // letter nor a leading blank is accepted.
  EXPECT_FALSE(panorama::parse_layout("Auto"));
  EXPECT_FALSE(panorama::parse_layout(" auto"));
}

// Runs the full chain of detection, pair matching and alignment, leaving every option but the
// layout at its default. The result is empty when align finds no solution.
std::optional<panorama::Alignment> align_crops(const std::vector<Plane>& crops, panorama::Layout layout) {
  std::vector<panorama::LumaImage> images;
  for (const Plane& c : crops) images.push_back(luma_of(c));
  const auto feats = panorama::detect_many(images, 800);
  const auto pairs = panorama::match_pairs(feats);
  panorama::AlignOptions options;
  options.layout = layout;
  return panorama::align(feats, pairs, options);
}

TEST(PanoramaAlign, OverlappingCropsArePlacedWithinAPixelOnAnyThreadCount) {
  const Plane scene = photo_fixture::texture(1000, 400, 33);
  // Each crop is 420 wide, so neighbours overlap by 140 pixels. The first ends at 420 and the last
  // begins at 560, so these two share nothing, and the middle crop is the only one that touches
  // both others.
  const std::vector<double> xs{0, 280, 560};
  std::vector<Plane> crops;
  for (double x : xs) crops.push_back(photo_fixture::view(scene, 420, 360, photo_fixture::shift(x, 20)));
  std::optional<panorama::Alignment> one, many;
  // The arena caps the number of threads for the work started inside it. Both runs get identical
  // input, so a difference can come only from scheduling.
  tbb::task_arena(1).execute([&] { one = align_crops(crops, panorama::Layout::Auto); });
  tbb::task_arena(8).execute([&] { many = align_crops(crops, panorama::Layout::Auto); });
  ASSERT_TRUE(one);
  ASSERT_TRUE(many);
  // The placements are compared for equality, not closeness: results must not depend on the order
  // in which threads finish, for instance through floating-point sums taken in varying order.
  EXPECT_EQ(one->placements, many->placements);
  EXPECT_EQ(one->rms, many->rms);
  EXPECT_EQ(one->layout, panorama::Layout::Perspective);
  EXPECT_EQ(one->reference, 1u);  // best connected, nearest the middle
  // Relative to the reference, crop k's pixel (x, y) lands at (x + xs[k] - xs[1], y).
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(one->placements[k]) << k;
    for (const auto& [x, y] : {std::pair{10.0, 10.0}, {400.0, 20.0}, {200.0, 340.0}}) {
      const auto q = one->placements[k]->forward(x, y);
      // Crop 0 shows how the sign runs: its pixel (10, 10) must land at x = 10 + 0 - 280 = -270,
      // left of the reference. The common vertical offset of 20 cancels out.
      EXPECT_NEAR(q[0], x + xs[k] - xs[1], 1.0) << k;
      EXPECT_NEAR(q[1], y, 1.0) << k;
    }
  }
  EXPECT_LT(one->rms, 0.5);
  // A fixed reference is kept; Reposition only shifts.
  const auto repo = align_crops(crops, panorama::Layout::Reposition);
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->layout, panorama::Layout::Reposition);
  EXPECT_EQ(repo->distortion, 0.0);
}

// Views of a camera turning about its centre (focal f, yaw and pitch per view in degrees):
// every pair that overlaps gets point pairs made by rotating rays, as a pair match would.
struct Rig {
  double f = 300, w = 400, h = 300;
  std::vector<std::pair<double, double>> turns;  // (yaw, pitch)
};

// Returns yaw times pitch as a row-major matrix that turns a camera ray into a world ray. The
// pitch acts first, about the camera's own x axis, and the yaw then turns the result about the
// vertical.
std::array<double, 9> rotation(double yaw, double pitch) {
  const double a = yaw * M_PI / 180, b = pitch * M_PI / 180;
  const std::array<double, 9> ry{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
  const std::array<double, 9> rx{1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
  std::array<double, 9> r{};
  // The products are accumulated in place, which relies on r having been zeroed.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += ry[i * 3 + k] * rx[k * 3 + j];
  return r;
}

// Feeds align with exact synthetic matches, so its choice of layout and its focal estimate are
// tested without noise from detection or matching.
std::optional<panorama::Alignment> align_rig(const Rig& rig) {
  const std::size_t n = rig.turns.size();
  std::vector<panorama::ImageFeatures> feats(n);
  // Only the sizes are filled in and the point lists stay empty; the geometry reaches align
  // through the pairs alone.
  for (auto& f : feats) {
    f.width = std::size_t(rig.w);
    f.height = std::size_t(rig.h);
  }
  std::vector<panorama::PairMatch> pairs;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto ri = rotation(rig.turns[i].first, rig.turns[i].second);
      const auto rj = rotation(rig.turns[j].first, rig.turns[j].second);
      panorama::PairMatch pm;
      pm.i = i;
      pm.j = j;
      for (int gy = 0; gy < 12; ++gy)
        for (int gx = 0; gx < 12; ++gx) {
          // A 12 x 12 grid kept 10 pixels inside the border: for a width of 400, gx runs from x =
          // 10 to 10 + 380 = 390.
          const double x = 10 + gx * (rig.w - 20) / 11, y = 10 + gy * (rig.h - 20) / 11;
          // The ray of pixel (x, y) of view j, in the world, then in view i.
          const double d[3] = {x - rig.w / 2, y - rig.h / 2, rig.f};
          double world[3] = {0, 0, 0}, in_i[3] = {0, 0, 0};
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) world[r] += rj[r * 3 + c] * d[c];
          // The index is transposed compared with the loop above. The transpose of a rotation is
          // its inverse, so this takes the world ray into the frame of view i.
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) in_i[r] += ri[c * 3 + r] * world[c];
          // A ray behind view i would still divide to a finite pixel, mirrored through the centre,
          // and make a false match. It has to go before the projection.
          if (in_i[2] <= 0) continue;
          // For a view turned 20 degrees from view i, the centre ray lands at 300 * tan(20
          // degrees) + 200, about u = 309.
          const double u = rig.f * in_i[0] / in_i[2] + rig.w / 2, v = rig.f * in_i[1] / in_i[2] + rig.h / 2;
          if (u < 0 || v < 0 || u > rig.w || v > rig.h) continue;
          pm.points_i.emplace_back(u, v);
          pm.points_j.emplace_back(x, y);
        }
      // With fewer than 20 of the 144 grid points in common, the two views count as not
      // overlapping and give no pair.
      if (pm.points_i.size() < 20) continue;
      // The j points are the source and the i points the target, the same direction in which pair
      // motions are used elsewhere in these tests.
      const auto h = panorama::fit_motion(panorama::MotionKind::Projective, pm.points_j, pm.points_i);
      if (!h) continue;
      pm.motion = *h;
      pairs.push_back(std::move(pm));
    }
  return panorama::align(feats, pairs, panorama::AlignOptions{});
}

TEST(PanoramaAlign, AutoTurnsCylindricalBeyondAWideSweepAndSphericalWhenTall) {
  // A 60 degree sweep stays flat; 150 degrees turns cylindrical.
  const auto flat = align_rig(Rig{300, 400, 300, {{0, 0}, {20, 0}, {40, 0}}});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->layout, panorama::Layout::Perspective);
  EXPECT_NEAR(flat->focal, 300.0, 3.0);  // the median of the pairs' focal estimates
  // The outermost views face 120 degrees apart, and each sees atan(200 / 300), about 34 degrees,
  // to either side. The rays thus spread over more than 180 degrees, which no flat projection can
  // hold.
  const auto wide = align_rig(Rig{300, 400, 300, {{0, 0}, {30, 0}, {60, 0}, {90, 0}, {120, 0}}});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->layout, panorama::Layout::Cylindrical);
  EXPECT_NEAR(wide->focal, 300.0, 6.0);
  // The same sweep of portrait views 500 pixels tall: on the cylinder more than 1.4 focal
  // lengths high.
  const auto tall = align_rig(Rig{300, 300, 500, {{0, 0}, {30, 0}, {60, 0}, {90, 0}, {120, 0}}});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->layout, panorama::Layout::Spherical);
}

TEST(PanoramaAlign, NoPairsNoAlignment) {
  // Two images without a single pair have nothing that relates them, so align must return empty
  // instead of inventing positions.
  const std::vector<panorama::ImageFeatures> two(2);
  EXPECT_FALSE(panorama::align(two, {}, {}));
}

TEST(DirectRegistration, SmallShiftAndTurnIsFound) {
  const Plane scene = photo_fixture::texture(500, 400, 41);
  const Plane fixed = photo_fixture::view(scene, 300, 240, photo_fixture::shift(100, 80));
  // The moving view: fixed pixel p = M * moving pixel, a turn of 1 degree and a shift.
  const direct::Params truth{0.012, -0.008, 1.0, 0.0174533, 1.0, 0.0, 0.0, 0.0};
  const Homography m = direct::matrix_of(truth, 300, 240);
  // The product is read from the right: m takes a moving pixel to its fixed pixel, and the shift
  // takes that to the scene. Reversing the factors would turn about a different point.
  const Plane moving = photo_fixture::view(scene, 300, 240, Homography::mul(photo_fixture::shift(100, 80), m));
  const auto reg = direct::register_(luma_of(fixed), luma_of(moving), panorama::MotionKind::Rigid, direct::kIdentity, 0);
  // The matrices are compared by where they send the corners, where an error in the angle shows
  // most, and so the tolerance is in pixels.
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {300.0, 0.0}, {300.0, 240.0}, {0.0, 240.0}}) {
    const auto a = reg.matrix.map(x, y), b = m.map(x, y);
    EXPECT_NEAR(a[0], b[0], 0.1);
    EXPECT_NEAR(a[1], b[1], 0.1);
  }
  EXPECT_GT(reg.ncc, 0.9);
  // The scale is checked for exact equality: a rigid fit must leave it untouched, not just bring
  // it close to 1.
  EXPECT_EQ(reg.params[2], 1.0);  // Rigid keeps the scale
  // Identical images from the identity: rms 0, ncc 1, every pixel a sample.
  const auto same = direct::register_(luma_of(fixed), luma_of(fixed), panorama::MotionKind::Similarity, direct::kIdentity, 0);
  // The start is already the best possible fit, so the optimiser has to hand back the starting
  // values unchanged.
  EXPECT_EQ(same.params, direct::kIdentity);
  EXPECT_NEAR(same.rms, 0.0, 1e-6);
  EXPECT_EQ(same.samples, 300u * 240u);
}

// scipy's Nelder-Mead on the same cost at full resolution ends where ours does.
TEST(DirectRegistration, ScipyNelderMeadReachesTheSameOptimum) {
  if (!testing::python_has("scipy")) BREVANTO_TOOL_MISSING() << "python3-scipy is not installed";
  const Plane scene = photo_fixture::texture(260, 200, 43);
  const std::size_t w = 160, h = 120;
  const Plane fixed = photo_fixture::view(scene, w, h, photo_fixture::shift(50, 40));
  const direct::Params truth{0.013, -0.011, 1.0, 0.012, 1.0, 0.0, 0.0, 0.0};
  const Homography m = direct::matrix_of(truth, double(w), double(h));
  const Plane moving = photo_fixture::view(scene, w, h, Homography::mul(photo_fixture::shift(50, 40), m));
  const auto reg = direct::register_(luma_of(fixed), luma_of(moving), panorama::MotionKind::Rigid, direct::kIdentity, 0);
  // The file holds width, height, the fixed image and then the moving one, all as doubles: 2 + 2 *
  // 160 * 120 = 38402 values. Width and height come first so that the reader can split the rest.
  std::vector<double> in{double(w), double(h)};
  for (float v : fixed.px) in.push_back(v);
  for (float v : moving.px) in.push_back(v);
  testing::TempDir dir;
  {
    std::ofstream f(dir.path / "in", std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 8));
  }
  const auto r = testing::python_oracle(BREVANTO_PHOTO_ORACLE, {"nelder", (dir.path / "in").string(), (dir.path / "out").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  std::array<double, 3> p{};
  std::ifstream f(dir.path / "out", std::ios::binary);
  // The reply is three doubles, 24 bytes: the two shift elements and the turn.
  f.read(reinterpret_cast<char*>(p.data()), 24);
  // The oracle optimises only the rigid unknowns, so the remaining elements are filled with their
  // identity values before the matrix is built.
  const direct::Params theirs{p[0], p[1], 1.0, p[2], 1.0, 0.0, 0.0, 0.0};
  const Homography hm = direct::matrix_of(theirs, double(w), double(h));
  // Two optimisers seldom stop at identical parameters, so agreement is judged by the corner
  // positions, within a twentieth of a pixel.
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {160.0, 0.0}, {160.0, 120.0}, {0.0, 120.0}}) {
    const auto a = reg.matrix.map(x, y), b = hm.map(x, y);
    EXPECT_NEAR(a[0], b[0], 0.05) << x << "," << y;
    EXPECT_NEAR(a[1], b[1], 0.05) << x << "," << y;
  }
}

TEST(DirectRegistration, PyramidLevels) {
  // An image this small isn't reduced at all, but the full-size level must still be there.
  EXPECT_EQ(direct::levels(panorama::LumaImage{std::vector<float>(100 * 60), 100, 60, std::nullopt}).size(), 1u);
  const auto l = direct::levels(panorama::LumaImage{std::vector<float>(2000 * 1334), 2000, 1334, std::nullopt});
  // Halving rounds up, so five steps take the width through 1000, 500, 250, 125 to 63 and the
  // height through 667, 334, 167, 84 to 42. With the original that makes six levels.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l.back().width, 63u);
  EXPECT_EQ(l.back().height, 42u);
}

TEST(Pyramids, CollapseReturnsTheImageAndExpandWeights) {
  std::mt19937 rng(2);
  testing::UniformFloat u(0.0f, 1.0f);
  // The sizes cover a single pixel, a single row, odd sides whose halves round up, and a power of
  // two, with one, three and four channels.
  for (const auto& [w, h, c] : {std::tuple{1u, 1u, 1u}, {5u, 1u, 3u}, {37u, 21u, 4u}, {64u, 64u, 1u}}) {
    std::vector<float> img(w * h * c);
    for (float& v : img) v = u(rng);
    const auto lap = pyramid::laplacian(w, h, c, img, 10);
    EXPECT_EQ(lap.size(), pyramid::gaussian(w, h, c, img, 10).size());
    // Each Laplacian level stores what the expanded coarser level lacks, so adding them up again
    // returns the input but for float rounding.
    const auto back = pyramid::collapse(lap, c);
    ASSERT_EQ(back.size(), img.size());
    for (std::size_t i = 0; i < img.size(); ++i) EXPECT_NEAR(back[i], img[i], 1e-6) << w << "x" << h;
  }
  // The last argument is only an upper limit: reduction ends once the image is a single pixel,
  // long before 10 steps. A limit of 0, as in the next line, leaves the base image alone.
  EXPECT_EQ(pyramid::gaussian(5, 1, 1, std::vector<float>(5), 10).size(), 4u);  // 5, 3, 2, 1
  EXPECT_EQ(pyramid::gaussian(9, 9, 1, std::vector<float>(81), 0).size(), 1u);
  const pyramid::Level row{{1.0f, 2.0f, 4.0f}, 3, 1};
  const auto e = pyramid::expand(row, 1, 5, 1);
  // Output pixel 4 sits on coarse pixel 2 and takes 1/8, 3/4 and 1/8 of its neighbourhood. The
  // missing right neighbour is replaced by the border value 4, giving 0.25 + 3 + 0.5 = 3.75; pixel
  // 0 does the same on the left and gives 1.125.
  EXPECT_FLOAT_EQ(e[4], 0.125f * 2.0f + 0.75f * 4.0f + 0.125f * 4.0f);
  EXPECT_FLOAT_EQ(e[0], 0.125f * 1.0f + 0.75f * 1.0f + 0.125f * 2.0f);
}

TEST(StackFusion, WeightsAreOneHotAndTheFocusStackTakesTheSharpLayer) {
  const std::size_t w = 128, h = 96;
  const Plane scene = photo_fixture::texture(w, h, 51, 60);
  // Image 0 sharp on the left half, image 1 on the right: the other half a flat grey.
  std::vector<std::vector<float>> luma(2, std::vector<float>(w * h)), alpha(2, std::vector<float>(w * h, 1.0f));
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // The two layers complement each other: every pixel is sharp in exactly one of them, so the
      // untouched scene is the ideal result of the fusion.
      const float v = scene.px[y * w + x];
      luma[0][y * w + x] = x < w / 2 ? v : 0.5f;
      luma[1][y * w + x] = x < w / 2 ? 0.5f : v;
    }
  const auto weights = pyramid::stack_weights(w, h, luma, alpha);
  ASSERT_EQ(weights.size(), 2u);
  std::size_t left_from_0 = 0;
  for (std::size_t p = 0; p < w * h; ++p) {
    EXPECT_EQ(weights[0][p] + weights[1][p], 1.0f);
    // Only the left quarter is counted. It keeps 32 columns away from the seam at x = 64, where
    // the contrast of one layer can leak into the decision for the other.
    if (p % w < w / 4 && weights[0][p] == 1.0f) ++left_from_0;
  }
  // The quarter has 32 * 96 = 3072 pixels, and more than 2764 of them must come from image 0. The
  // slack is for spots where the texture itself has little contrast.
  EXPECT_GT(left_from_0, w * h / 4 * 9 / 10);
  // Ties go to the lower index.
  const std::vector<std::vector<float>> flat(2, std::vector<float>(w * h, 0.3f));
  // Two constant images have the same contrast everywhere, so each pixel is a tie and image 0 must
  // take all of them.
  EXPECT_EQ(pyramid::stack_weights(w, h, flat, alpha)[0], std::vector<float>(w * h, 1.0f));
  // The images have one channel, so the luma planes serve as the colour sources too.
  const std::vector<std::span<const float>> sources{luma[0], luma[1]};
  const auto fused = pyramid::fuse_stack(w, h, 1, sources, luma, alpha, pyramid::FuseOptions{std::nullopt, 1, 2, 2.0f});
  // The worst error leaves out 8 pixels along the border and columns 56 to 72 around the seam,
  // where mixing the sharp and the flat layer is unavoidable.
  double err = 0.0;
  for (std::size_t y = 8; y < h - 8; ++y)
    for (std::size_t x = 8; x < w - 8; ++x)
      if (x < w / 2 - 8 || x > w / 2 + 8) err = std::max<double>(err, std::fabs(fused[y * w + x] - scene.px[y * w + x]));
  EXPECT_LT(err, 0.25);
  // Recombining pyramid bands can overshoot the input range, so the result has to be held between
  // 0 and 1.
  for (float v : fused) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // enfuse with contrast weights and hard masks on the same stack, beside ours: the error
  // against the sharp scene away from the seam, in 8-bit levels.
  if (std::filesystem::exists("/usr/bin/enfuse") && std::filesystem::exists("/usr/bin/convert")) {
    testing::TempDir dir;
    // The layers are written as 8-bit grey in three equal channels, then converted to TIFF for
    // enfuse. They go out in index order, so s0 is the layer with the sharp left half.
    for (int k = 0; k < 2; ++k) {
      std::vector<std::uint8_t> rgb(w * h * 3);
      for (std::size_t p = 0; p < w * h; ++p)
        rgb[p * 3] = rgb[p * 3 + 1] = rgb[p * 3 + 2] = std::uint8_t(std::lround(luma[k][p] * 255.0f));
      const auto ppm = dir.path / ("s" + std::to_string(k) + ".ppm");
      testing::write_ppm(ppm, int(w), int(h), rgb);
      ASSERT_EQ(testing::run_tool({"/usr/bin/convert", ppm.string(), (dir.path / ("s" + std::to_string(k) + ".tif")).string()}).status, 0);
    }
    const auto fused_tif = dir.path / "enfuse.tif";
    const auto run = testing::run_tool({"/usr/bin/enfuse", "--exposure-weight=0", "--saturation-weight=0",
                                        "--contrast-weight=1", "--hard-mask", "-o", fused_tif.string(),
                                        (dir.path / "s0.tif").string(), (dir.path / "s1.tif").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    // Turning alpha off makes the converter write the plain colour values to the PPM, a format
    // that has no alpha channel.
    ASSERT_EQ(testing::run_tool({"/usr/bin/convert", fused_tif.string(), "-alpha", "off", (dir.path / "e.ppm").string()}).status, 0);
    int ew = 0, eh = 0;
    std::vector<std::uint8_t> theirs;
    ASSERT_TRUE(testing::read_ppm(dir.path / "e.ppm", ew, eh, theirs));
    ASSERT_EQ(std::size_t(ew), w);
    // The region is the same as for err above; the two numbers are comparable only while both
    // loops skip the same pixels.
    double peer = 0.0;
    for (std::size_t y = 8; y < h - 8; ++y)
      for (std::size_t x = 8; x < w - 8; ++x)
        if (x < w / 2 - 8 || x > w / 2 + 8)
          peer = std::max(peer, std::fabs(theirs[(y * w + x) * 3] / 255.0 - scene.px[y * w + x]));
    // The comparison is printed and not asserted, so a different enfuse result can't fail the
    // test.
    std::cout << "focus stack worst error: ours " << err * 255 << ", enfuse " << peer * 255 << " (8-bit levels)\n";
  }
  // One opaque image fuses to itself.
  const std::vector<std::span<const float>> alone{luma[0]};
  // With a single opaque layer every weight is 1, and building and collapsing the pyramid must
  // give the layer back within rounding.
  const auto self = pyramid::fuse_stack(w, h, 1, alone, std::span(luma).first(1), std::span(alpha).first(1), {});
  for (std::size_t p = 0; p < w * h; ++p) EXPECT_NEAR(self[p], luma[0][p], 1e-5);
}

// Places a one-channel view at (x, y) on the canvas, fully opaque. The gain is multiplied into the
// pixels to imitate another exposure of the same scene.
panorama::RoiImage roi(const Plane& p, std::int32_t x, std::int32_t y, float gain) {
  panorama::RoiImage r{std::vector<float>(p.w * p.h), std::vector<float>(p.w * p.h, 1.0f), p.w, p.h, 1, x, y};
  for (std::size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] = p.px[i] * gain;
  return r;
}

TEST(PanoramaBlend, GainsAndMultiband) {
  const Plane scene = photo_fixture::texture(500, 200, 61);
  const Plane a = photo_fixture::view(scene, 300, 200, photo_fixture::shift(0, 0));
  const Plane b = photo_fixture::view(scene, 300, 200, photo_fixture::shift(200, 0));
  // The first image covers canvas columns 0 to 299 and the second 200 to 499, so 100 columns show
  // the same scene content at gains 0.6 and 0.9.
  const std::vector<panorama::RoiImage> images{roi(a, 0, 0, 0.6f), roi(b, 200, 0, 0.9f)};
  const auto photo = panorama::photometric(images, nullptr, {}, true, false);
  ASSERT_EQ(photo.gains.size(), 2u);
  // The gains describe the exposures themselves and not the factors that would even them out: 0.9
  // / 0.6 = 1.5. The inverse convention would give 0.67 here.
  EXPECT_NEAR(photo.gains[1][0] / photo.gains[0][0], 1.5, 0.015);
  // Too few observations: gains stay 1.
  const std::vector<panorama::RoiImage> tiny{roi(photo_fixture::view(scene, 3, 3, {}), 0, 0, 0.5f),
                                             roi(photo_fixture::view(scene, 3, 3, {}), 0, 0, 0.8f)};
  const auto none = panorama::photometric(tiny, nullptr, {}, true, false);
  EXPECT_EQ(none.gains[1][0], 1.0f);
  // Disjoint 0/1 masks and one band give each image exactly.
  std::vector<std::vector<float>> masks(2);
  masks[0].assign(300 * 200, 0.0f);
  masks[1].assign(300 * 200, 0.0f);
  for (std::size_t y = 0; y < 200; ++y)
    for (std::size_t x = 0; x < 300; ++x) {
      // Masks use each image's own coordinates. The canvas is cut at x = 250, which is column 50
      // of the second image because that one begins at 200.
      masks[0][y * 300 + x] = x < 250 ? 1.0f : 0.0f;
      masks[1][y * 300 + x] = x + 200 >= 250 ? 1.0f : 0.0f;
    }
  // With one band there is no smoothing across the cut, so every output pixel must equal its
  // source exactly.
  const auto one = panorama::multiband(500, 200, images, masks, 1);
  for (std::size_t y = 0; y < 200; y += 7)
    for (std::size_t x = 0; x < 500; x += 3) {
      // Canvas x = 250 reads column 50 of the second image; subtracting the 200 turns a canvas
      // column into a column of that image.
      const float want = x < 250 ? images[0].pixels[y * 300 + x] : images[1].pixels[y * 300 + x - 200];
      EXPECT_EQ(one.colour[y * 500 + x], want) << x << "," << y;
    }
  // With more bands the masks are blurred across the cut and exact values no longer apply, so only
  // the absence of NaN is required.
  const auto seven = panorama::multiband(500, 200, images, masks, 7);
  for (float v : seven.colour) EXPECT_FALSE(std::isnan(v));
  // Push-pull fills every unknown pixel from known ones and leaves no NaN.
  std::vector<float> s{0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, known{1, 0, 0, 0, 0, 0};
  panorama::push_pull(3, 2, 1, s, known);
  for (float v : s) EXPECT_FLOAT_EQ(v, 0.2f);
  // Labels: the first image claims its cells; the second splits the overlap by a seam.
  const std::vector<std::vector<float>> br{std::vector<float>(12, 0.5f), std::vector<float>(12, 0.5f)};
  std::vector<std::vector<bool>> cov{std::vector<bool>(12, false), std::vector<bool>(12, false)};
  for (std::size_t c = 0; c < 12; ++c) {
    // On a grid 4 cells wide and 3 high, image 0 covers columns 0 to 2 and image 1 columns 1 to 3,
    // so they compete for columns 1 and 2 only.
    cov[0][c] = c % 4 < 3;
    cov[1][c] = c % 4 > 0;
  }
  const std::vector<std::size_t> order{0, 1};
  const auto labels = panorama::seam_labels(4, 3, br, cov, 2, order);
  // Only the columns covered by a single image are checked. Both images are equally bright, so
  // nothing fixes where the seam runs through the overlap, and the test leaves that open.
  for (std::size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(labels[row * 4 + 0], 0);
    EXPECT_EQ(labels[row * 4 + 3], 1);
  }
}

}  // namespace
}  // namespace brevanto
