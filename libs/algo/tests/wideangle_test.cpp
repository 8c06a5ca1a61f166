// Adaptive Wide Angle: the identity mesh without constraints, the automatic camera model and
// focal lengths, the grid's cell counts, a horizontal constraint along a line the fisheye
// model bends ending straight, free constraints, short arcs, the output scale and the JSON
// reader and writer.
#include <gtest/gtest.h>

#include <cmath>

#include "algo/wideangle/wideangle.hpp"

namespace brevanto::wideangle_test {
namespace {

using wideangle::Camera;
using wideangle::Constraint;
using wideangle::Orientation;
using wideangle::WideAngle;
using wideangle::WideModel;

json::Value parsed(std::string_view s) { return json::parse(s).value(); }

TEST(WideAngle, NoConstraintsGiveTheIdentityMeshAndApplyKeepsTheImage) {
  const Rect r{0, 0, 96, 64};
  const wideangle::WideMesh m = wideangle::solve(WideAngle{}, r);
  EXPECT_EQ(m.cols, 48u);
  EXPECT_EQ(m.rows, 32u);
  for (const warp::Vertex& v : m.vertices) {
    EXPECT_NEAR(v.dx, v.sx, 1e-6);
    EXPECT_NEAR(v.dy, v.sy, 1e-6);
  }
  EXPECT_EQ(m.residual, 0.0);
  Surface src(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  std::vector<float> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) px.insert(px.end(), {x / 95.0f, y / 63.0f, 0.5f});
  src.write_region(r, px);
  const auto out = wideangle::apply(src, r, WideAngle{}, warp::Interp::Bicubic);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->format.alpha);
  const auto got = out->read_region(Rect{2, 2, 94, 62});
  const auto want = src.convert(out->format).read_region(Rect{2, 2, 94, 62});
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << i;
}

TEST(WideAngle, CameraModelAndFocalLength) {
  WideAngle s;
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 4000, 2000}).model, WideModel::FullSpherical);
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 4000, 2100}).model, WideModel::Perspective);
  s.focal_length = 10;
  s.crop_factor = 1.5;
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 300, 200}).model, WideModel::Fisheye);
  s.crop_factor = 2;
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 300, 200}).model, WideModel::Perspective);
  WideAngle none;
  EXPECT_DOUBLE_EQ(Camera::of(none, Rect{0, 0, 360, 200}).f, 360 * 24 / 36.0);
  none.model = WideModel::Fisheye;
  EXPECT_DOUBLE_EQ(Camera::of(none, Rect{0, 0, 360, 200}).f, 360 * 12 / 36.0);
  // A ray and its pixel agree for every model.
  for (WideModel m : {WideModel::Fisheye, WideModel::Perspective, WideModel::FullSpherical}) {
    WideAngle w;
    w.model = m;
    const Camera c = Camera::of(w, Rect{0, 0, 400, 200});
    const auto p = c.pixel(c.ray(310, 40));
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->x, 310, 1e-6);
    EXPECT_NEAR(p->y, 40, 1e-6);
  }
}

TEST(WideAngle, GridCellCounts) {
  const auto grid = [](Rect r) {
    const auto m = wideangle::solve(WideAngle{}, r);
    return std::pair{m.cols, m.rows};
  };
  EXPECT_EQ(grid(Rect{0, 0, 100, 50}), (std::pair<std::size_t, std::size_t>{48, 24}));
  EXPECT_EQ(grid(Rect{0, 0, 10, 10}), (std::pair<std::size_t, std::size_t>{48, 48}));
  EXPECT_EQ(grid(Rect{0, 0, 5000, 100}), (std::pair<std::size_t, std::size_t>{48, 2}));
  EXPECT_EQ(wideangle::solve(WideAngle{}, Rect{0, 0, 10, 10}).triangles().size(), 2u * 48 * 48);
}

TEST(WideAngle, AHorizontalConstraintAlongAFisheyeLineEndsStraight) {
  // A fisheye camera: the straight scene line y = const at depth 1 traces an arc; its two
  // ends, as the camera images them, are the constraint.
  WideAngle s;
  s.model = WideModel::Fisheye;
  s.focal_length = 10;
  const Rect r{0, 0, 480, 320};
  const Camera cam = Camera::of(s, r);
  const auto end = [&](double X) {
    const double n = std::sqrt(X * X + 0.3 * 0.3 + 1);
    return *cam.pixel({X / n, -0.3 / n, 1 / n});
  };
  s.constraints.push_back(Constraint{end(-1.2), end(1.2), Orientation::Horizontal});
  const auto mesh = wideangle::solve(s, r);
  ASSERT_EQ(mesh.arcs.size(), 1u);
  ASSERT_EQ(mesh.arcs[0].size(), 25u);
  // The arc bends before the solve.
  double bend = 0;
  for (const Point& p : mesh.arcs[0]) bend = std::max(bend, std::fabs(p.y - mesh.arcs[0].front().y));
  EXPECT_GT(bend, 10.0);
  EXPECT_LT(mesh.residual, 0.5);
  const Point a = mesh.map(r, mesh.arcs[0].front()), b = mesh.map(r, mesh.arcs[0].back());
  EXPECT_NEAR(a.y, b.y, 1.0);  // horizontal
  // A free constraint ends straight in a direction of its own.
  WideAngle f = s;
  f.constraints[0].orientation = Orientation::Free;
  EXPECT_LT(wideangle::solve(f, r).residual, 0.5);
}

TEST(WideAngle, ShortArcsAreKeptButIgnoredAndScaleShrinks) {
  WideAngle s;
  s.constraints.push_back(Constraint{{10, 10}, {10, 10}, Orientation::Horizontal});
  const auto m = wideangle::solve(s, Rect{0, 0, 100, 100});
  ASSERT_EQ(m.arcs.size(), 1u);
  EXPECT_EQ(m.residual, 0.0);
  WideAngle half;
  half.scale = 50;
  const auto h = wideangle::solve(half, Rect{0, 0, 100, 100});
  EXPECT_NEAR(h.vertices.front().dx, 25, 1e-6);
  EXPECT_NEAR(h.vertices.back().dy, 75, 1e-6);
  WideAngle tiny;
  tiny.scale = 1;  // a factor below 0.1 is clamped
  EXPECT_NEAR(wideangle::solve(tiny, Rect{0, 0, 100, 100}).vertices.front().dx, 45, 1e-6);
}

TEST(WideAngle, JsonReaderAndWriter) {
  WideAngle w;
  w.constraints.push_back(Constraint{{1, 2}, {3, 4}, Orientation::Free});
  EXPECT_EQ(json::write_compact(wideangle::to_json(w)),
            R"({"constraints":[{"a":[1.0,2.0],"b":[3.0,4.0],"orientation":"free"}],"cropFactor":1.0,"focalLength":0.0,"model":"auto","scale":100.0})");
  EXPECT_EQ(wideangle::from_json(wideangle::to_json(w)).value(), w);
  EXPECT_EQ(wideangle::from_json(parsed("{}")).value(), WideAngle{});
  const auto no_orientation = wideangle::from_json(parsed(R"({"constraints":[{"a":[1,2],"b":[3,4]}]})"));
  ASSERT_TRUE(no_orientation.has_value());
  EXPECT_EQ(no_orientation->constraints[0].orientation, Orientation::Free);
  EXPECT_EQ(wideangle::from_json(parsed(R"({"constraints":[[[1,2],[3,4],{"vertical":null}]]})"))->constraints[0].orientation,
            Orientation::Vertical);
  EXPECT_EQ(wideangle::from_json(parsed(R"(["fisheye", 12])"))->model, WideModel::Fisheye);
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"constraints":[{"a":[1,2]}]})")).has_value());
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"constraints":[[[1,2]]]})")).has_value());
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"constraints":[[[1,2],[3,4],"free",1]]})")).has_value());
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"model":"Fisheye"})")).has_value());
  const auto null = wideangle::from_json(json::Value());
  ASSERT_FALSE(null.has_value());
  EXPECT_NE(null.error().find("struct WideAngle"), std::string::npos);
  EXPECT_NE(wideangle::from_json(parsed(R"({"constraints":[5]})")).error().find("struct Constraint"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::wideangle_test
