// The Dudivavoz Ezada planes: the focal estimate on planes rendered through a known
// camera, lifting, plane lookup, folding planes off edges, the paste (against ImageMagick's
// Catrom resize on a plane facing the camera) and perspective clone strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "algo/vanishing/vanishing.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace vanishing_test {

using vanishing::Scene;
using vanishing::Vec3;
using vanishing::VpPlane;

constexpr const char* kConvert = "/usr/bin/convert";

Quad rect(double x0, double y0, double x1, double y1) { return Quad{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

// A camera of focal length f at the origin looking along +z, principal point (cx, cy).
struct Camera {
  double f, cx, cy;
  std::array<double, 2> project(const Vec3& p) const { return {cx + f * p[0] / p[2], cy + f * p[1] / p[2]}; }
  Quad project(const std::array<Vec3, 4>& ps) const {
    return Quad{{project(ps[0]), project(ps[1]), project(ps[2]), project(ps[3])}};
  }
};

// A w x h rectangle centred on `centre`, turned by `yaw` about y and then `pitch` about x.
std::array<Vec3, 4> turned_rect(Vec3 centre, double w, double h, double yaw, double pitch) {
  std::array<Vec3, 4> out{};
  const std::array<std::array<double, 2>, 4> local{{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}};
  for (std::size_t k = 0; k < 4; ++k) {
    const double x = local[k][0], y = local[k][1];
    // About y: x' = x cos, z' = -x sin; then about x: y'' = y cos - z' sin, z'' = y sin + z' cos.
    const double x1 = x * std::cos(yaw), z1 = -x * std::sin(yaw);
    const double y2 = y * std::cos(pitch) - z1 * std::sin(pitch), z2 = y * std::sin(pitch) + z1 * std::cos(pitch);
    out[k] = {centre[0] + x1, centre[1] + y2, centre[2] + z2};
  }
  return out;
}

TEST(Vanishing, FocalOfARenderedBoxFaceIsWithinOnePercent) {
  struct Case {
    double f, yaw, pitch;
  };
  for (const Case c : {Case{800, 0.6, 0.45}, Case{1500, -0.5, 0.35}, Case{420, 0.7, -0.6}}) {
    SCOPED_TRACE(c.f);
    const Camera cam{c.f, 640, 360};
    const VpPlane face{cam.project(turned_rect({0.2, -0.1, 4.0}, 2.0, 1.5, c.yaw, c.pitch))};
    const auto f = face.focal(cam.cx, cam.cy);
    ASSERT_TRUE(f);
    EXPECT_NEAR(*f, c.f, c.f * 0.01);
    // With that focal length the lifted face has the box's true aspect.
    const Scene scene{{face}, *f, cam.cx, cam.cy};
    const auto fr = scene.frame(0);
    ASSERT_TRUE(fr);
    EXPECT_NEAR(fr->width / fr->height, 2.0 / 1.5, 0.02);
  }
}

TEST(Vanishing, FocalIsNoneForParallelEdgesOrVanishingPointsOnOneSide) {
  EXPECT_FALSE(VpPlane{rect(10, 20, 110, 70)}.focal(60, 45));
  // Both edge pairs converge to the right and below: (v1 - c).(v2 - c) > 0.
  const VpPlane skew{Quad{{{0, 0}, {100, 10}, {90, 80}, {0, 100}}}};
  ASSERT_FALSE(skew.focal(-500, -500));
}

TEST(Vanishing, ALiftedCentredRectangleKeepsItsAspect) {
  const VpPlane r{rect(100, 100, 300, 200)};
  const auto lifted = r.lift(200, 150, 500);
  for (const Vec3& p : lifted.points) EXPECT_DOUBLE_EQ(p[2], lifted.points[0][2]);
  const Scene scene{{r}, 500, 200, 150};
  const auto fr = scene.frame(0);
  ASSERT_TRUE(fr);
  EXPECT_NEAR(fr->width / fr->height, 2.0, 1e-12);
}

TEST(Vanishing, PlaneAtTakesTheLaterPlaneAndCountsBordersAsInside) {
  const Scene scene{{VpPlane{rect(0, 0, 100, 100)}, VpPlane{rect(50, 50, 150, 150)}}, 500, 0, 0};
  EXPECT_EQ(scene.plane_at(75, 75), 1u);
  EXPECT_EQ(scene.plane_at(10, 10), 0u);
  EXPECT_EQ(scene.plane_at(0, 100), 0u);
  EXPECT_EQ(scene.plane_at(150, 150), 1u);
  EXPECT_FALSE(scene.plane_at(151, 20));
}

TEST(Vanishing, TearingOffFlatAppendsACoplanarPlaneOnTheEdge) {
  struct Case {
    double depth, want_width;
  };
  for (const Case c : {Case{0.5, 100}, Case{1, 200}, Case{0.01, 10}}) {
    SCOPED_TRACE(c.depth);
    Scene scene{{VpPlane{rect(100, 100, 300, 200)}}, 500, 200, 150};
    ASSERT_TRUE(scene.tear_off(0, vanishing::kRight, 180, c.depth));
    ASSERT_EQ(scene.planes.size(), 2u);
    const Quad want = rect(300, 100, 300 + c.want_width, 200);
    for (std::size_t k = 0; k < 4; ++k)
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(scene.planes[1].corners[k][i], want[k][i], 1e-9) << k;
  }
}

TEST(Vanishing, TearingOffAtARightAngleFoldsAndBehindTheCameraFails) {
  // A floor below the camera from z = 2 to z = 4; its bottom edge is the near one.
  const Camera cam{500, 320, 240};
  const std::array<Vec3, 4> floor{{{-1, 1, 4}, {1, 1, 4}, {1, 1, 2}, {-1, 1, 2}}};
  Scene scene{{VpPlane{cam.project(floor)}}, cam.f, cam.cx, cam.cy};
  // Continuing the floor toward the camera a hundred times its depth passes behind it.
  EXPECT_FALSE(scene.tear_off(0, vanishing::kBottom, 180, 100));
  EXPECT_EQ(scene.planes.size(), 1u);
  // A wall standing on the far edge: up from the floor, away from its inside.
  ASSERT_TRUE(scene.tear_off(0, vanishing::kTop, 90, 1));
  ASSERT_EQ(scene.planes.size(), 2u);
  const std::array<Vec3, 4> wall{{{-1, -1, 4}, {1, -1, 4}, {1, 1, 4}, {-1, 1, 4}}};
  const Quad want = cam.project(wall);
  for (std::size_t k = 0; k < 4; ++k)
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(scene.planes[1].corners[k][i], want[k][i], 1e-6) << k;
}

std::vector<std::uint8_t> picture(int w, int h) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(
            127.5 + 90 * std::sin(0.31 * x * (c + 1) + 0.23 * y) + 30 * std::cos(0.17 * y * (2 - c) + 0.1 * x));
  return rgb;
}

TEST(Vanishing, PasteOntoAPlaneFacingTheCameraIsImageMagicksCatromResize) {
  if (!std::filesystem::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is needed";
  constexpr int kW = 24, kH = 16;
  const std::vector<std::uint8_t> rgb = picture(kW, kH);
  testing::TempDir dir;
  testing::write_ppm(dir.path / "in.ppm", kW, kH, rgb);
  const auto run = testing::run_tool({kConvert, (dir.path / "in.ppm").string(), "-filter", "Catrom", "-resize",
                                      "200%", (dir.path / "out.ppm").string()});
  ASSERT_EQ(run.status, 0);
  int mw = 0, mh = 0;
  std::vector<std::uint8_t> magick;
  ASSERT_TRUE(testing::read_ppm(dir.path / "out.ppm", mw, mh, magick));
  ASSERT_EQ(mw, 2 * kW);
  ASSERT_EQ(mh, 2 * kH);

  Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  src.write_interleaved({0, 0, kW, kH}, rgb);
  // A 48 x 32 plane centred on the principal point: its lifted aspect is the picture's.
  const Scene scene{{VpPlane{rect(10, 20, 58, 52)}}, 700, 34, 36};
  const auto pasted = vanishing::paste(scene, 0, src, {0, 0, kW, kH}, {0, 0}, 1.0);
  ASSERT_TRUE(pasted);
  ASSERT_TRUE(*pasted);
  const Surface& got = **pasted;
  constexpr int kMargin = 4;
  int compared = 0;
  for (int y = kMargin; y < 2 * kH - kMargin; ++y)
    for (int x = kMargin; x < 2 * kW - kMargin; ++x) {
      const auto p = got.rgba(10 + x, 20 + y);
      ASSERT_NEAR(p[3], 1.0f, 1e-6);
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(p[c], magick[(static_cast<std::size_t>(y) * mw + x) * 3 + c] / 255.0, 2.0 / 255.0)
            << x << "," << y << " channel " << c;
      ++compared;
    }
  EXPECT_EQ(compared, (2 * kW - 2 * kMargin) * (2 * kH - 2 * kMargin));
}

Surface opaque_square(int side) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const std::vector<float> px{0.2f, 0.6f, 0.9f, 1.0f};
  s.fill_rect({0, 0, side, side}, px);
  return s;
}

TEST(Vanishing, PasteKeepsToItsSpotOnThePlaneAndClipsToIt) {
  const Scene scene{{VpPlane{rect(0, 0, 100, 100)}}, 500, 50, 50};
  const Surface src = opaque_square(20);
  {
    const auto pasted = vanishing::paste(scene, 0, src, {0, 0, 20, 20}, {0.25, 0.25}, 0.5);
    ASSERT_TRUE(pasted && *pasted);
    const Rect b = (*pasted)->content_bounds();
    EXPECT_GE(b.x0, 23);
    EXPECT_GE(b.y0, 23);
    EXPECT_LE(b.x1, 77);
    EXPECT_LE(b.y1, 77);
    EXPECT_NEAR((*pasted)->rgba(26, 26)[3], 1.0f, 1e-6);
    EXPECT_NEAR((*pasted)->rgba(73, 73)[3], 1.0f, 1e-6);
  }
  {
    // Half of it beyond the plane's right edge: nothing is drawn beyond the plane's box.
    const auto pasted = vanishing::paste(scene, 0, src, {0, 0, 20, 20}, {0.5, 0}, 1.0);
    ASSERT_TRUE(pasted && *pasted);
    const Rect b = (*pasted)->content_bounds();
    EXPECT_LE(b.x1, 101);
    EXPECT_NEAR((*pasted)->rgba(98, 50)[3], 1.0f, 1e-6);
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = 100; x < b.x1; ++x) ASSERT_EQ((*pasted)->rgba(x, y)[3], 0.0f) << x << "," << y;
  }
  {
    // Ten times the plane's width: the result stays within the plane's box, so its size
    // follows the plane, not the paste.
    const auto pasted = vanishing::paste(scene, 0, src, {0, 0, 20, 20}, {0, 0}, 10.0);
    ASSERT_TRUE(pasted && *pasted);
    const Rect b = (*pasted)->content_bounds();
    EXPECT_GE(b.x0, -1);
    EXPECT_GE(b.y0, -1);
    EXPECT_LE(b.x1, 101);
    EXPECT_LE(b.y1, 101);
    EXPECT_NEAR((*pasted)->rgba(50, 50)[3], 1.0f, 1e-6);
  }
  {
    // A plane 200000 pixels across, the paste half its width: about 10^10 pixels, refused
    // before anything is drawn.
    const Scene huge{{VpPlane{rect(0, 0, 200000, 200000)}}, 500, 50, 50};
    const auto pasted = vanishing::paste(huge, 0, src, {0, 0, 20, 20}, {0, 0}, 0.5);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().message(), AllocationError::too_large().message());
  }
  // No plane, or nothing to paste.
  const auto none = vanishing::paste(scene, 3, src, {0, 0, 20, 20}, {0, 0}, 1.0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  const auto empty = vanishing::paste(scene, 0, src, {0, 0, 0, 20}, {0, 0}, 1.0);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

Surface pattern(int side) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
  std::vector<float> px(static_cast<std::size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float* p = px.data() + (static_cast<std::size_t>(y) * side + x) * 4;
      p[0] = float(x) / side;
      p[1] = float(y) / side;
      p[2] = float((x * 7 + y * 3) % 11) / 10.0f;
      p[3] = 1.0f;
    }
  s.write_region({0, 0, side, side}, px);
  return s;
}

TEST(Vanishing, ACloneDabCopiesTheSourceAtTheStrokesOffset) {
  const Scene scene{{VpPlane{rect(0, 0, 100, 100)}}, 500, 50, 50};
  Surface target = pattern(100);
  const Surface before = target;
  const std::array<double, 2> point{70, 70};
  EXPECT_EQ(vanishing::clone_stroke(scene, target, {30, 30}, std::span(&point, 1), 10, 1.0, 1.0), 1u);
  // The dab's centre pixel shows the source pixel exactly; hardness 1 counts as 0.99, so
  // the rim stays finite.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(target.rgba(70, 70)[c], before.rgba(30, 30)[c], 1e-6);
  for (int y = 60; y < 80; ++y)
    for (int x = 60; x < 80; ++x)
      for (const float v : target.rgba(x, y)) ASSERT_TRUE(std::isfinite(v)) << x << "," << y;
  EXPECT_EQ(target.rgba(80, 70), before.rgba(80, 70));
  EXPECT_EQ(target.rgba(20, 20), before.rgba(20, 20));
}

TEST(Vanishing, StrokesOffThePlanesOrEmptyPaintNothing) {
  const Scene scene{{VpPlane{rect(0, 0, 100, 100)}}, 500, 50, 50};
  Surface target = pattern(100);
  const Surface before = target;
  const std::array<std::array<double, 2>, 2> off{{{150, 20}, {50, 50}}};
  EXPECT_EQ(vanishing::clone_stroke(scene, target, {30, 30}, off, 10, 0.5, 1.0), 0u);
  EXPECT_EQ(vanishing::clone_stroke(scene, target, {130, 30}, std::span(off).subspan(1), 10, 0.5, 1.0), 0u);
  EXPECT_EQ(vanishing::clone_stroke(scene, target, {30, 30}, {}, 10, 0.5, 1.0), 0u);
  EXPECT_EQ(target, before);
  // Three points, three dabs.
  const std::array<std::array<double, 2>, 3> three{{{60, 60}, {64, 60}, {68, 60}}};
  EXPECT_EQ(vanishing::clone_stroke(scene, target, {20, 20}, three, 8, 0.5, 0.5), 3u);
}

}  // namespace vanishing_test
}  // namespace brevanto
