// Adaptive Wide Angle: the identity mesh without constraints, the automatic camera model and
// focal lengths, the grid's cell counts, a horizontal constraint along a line the fisheye
// model bends ending straight, free constraints, one pass against the sparse least-squares
// routine over the listed rows, short arcs, the output scale and the JSON reader and writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "algo/photo_util/solve.hpp"
#include "algo/wideangle/wideangle.hpp"

namespace brevanto::wideangle_test {
namespace {

using wideangle::Camera;
using wideangle::Constraint;
using wideangle::Orientation;
using wideangle::WideAngle;
using wideangle::WideModel;

// Unwraps the parse result here, so the from_json checks below are about the content of a value
// and not about JSON syntax.
json::Value parsed(std::string_view s) { return json::parse(s).value(); }

TEST(WideAngle, NoConstraintsGiveTheIdentityMeshAndApplyKeepsTheImage) {
  const Rect r{0, 0, 96, 64};
  // The longer side gets 48 cells and the shorter one its share: 48 * 64 / 96 = 32.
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
  // The ramp source has no alpha, while the output gains it, so the expected pixels are converted
  // to the output's format before reading; otherwise the two buffers would have different channel
  // counts.
  const auto out = wideangle::apply(src, r, WideAngle{}, warp::Interp::Bicubic);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->format.alpha);
  // Inset by two pixels because bicubic sampling reaches two pixels out and would mix the outside
  // into the border.
  const auto got = out->read_region(Rect{2, 2, 94, 62});
  const auto want = src.convert(out->format).read_region(Rect{2, 2, 94, 62});
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << i;
}

TEST(WideAngle, CameraModelAndFocalLength) {
  WideAngle s;
  // Exactly 2:1 selects the spherical model; 4000 / 2100 is about 1.9 and falls back to
  // perspective.
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 4000, 2000}).model, WideModel::FullSpherical);
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 4000, 2100}).model, WideModel::Perspective);
  s.focal_length = 10;
  s.crop_factor = 1.5;
  // The product of focal length and crop factor decides: 10 * 1.5 = 15 is still a fisheye, 10 * 2
  // = 20 is not.
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 300, 200}).model, WideModel::Fisheye);
  s.crop_factor = 2;
  EXPECT_EQ(Camera::of(s, Rect{0, 0, 300, 200}).model, WideModel::Perspective);
  WideAngle none;
  // With the focal length left at 0 the camera uses a default that depends on the model: 360 * 24
  // / 36 = 240 pixels here, and 120 for the fisheye below.
  EXPECT_DOUBLE_EQ(Camera::of(none, Rect{0, 0, 360, 200}).f, 360 * 24 / 36.0);
  none.model = WideModel::Fisheye;
  EXPECT_DOUBLE_EQ(Camera::of(none, Rect{0, 0, 360, 200}).f, 360 * 12 / 36.0);
  // A ray and its pixel agree for every model.
  for (WideModel m : {WideModel::Fisheye, WideModel::Perspective, WideModel::FullSpherical}) {
    WideAngle w;
    w.model = m;
    const Camera c = Camera::of(w, Rect{0, 0, 400, 200});
    // The point lies off the centre (200, 100) by different amounts on the two axes, so a swapped
    // or mirrored axis would show.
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
  // The cell count follows the proportions and not the pixel size, so cells may be smaller than a
  // pixel.
  EXPECT_EQ(grid(Rect{0, 0, 10, 10}), (std::pair<std::size_t, std::size_t>{48, 48}));
  // The short side would get 48 * 100 / 5000 = 0.96 cells; the count does not drop below 2.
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
  // Images the scene point (X, -0.3, 1): dividing by its length n gives the unit ray that goes to
  // the camera. Both ends share the same height and depth, so -1.2 and 1.2 land symmetrically
  // about the centre.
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
  // The two ends have equal y, so the largest distance from the first point's y measures how far
  // the arc bows; a straight image would give about 0.
  for (const Point& p : mesh.arcs[0]) bend = std::max(bend, std::fabs(p.y - mesh.arcs[0].front().y));
  EXPECT_GT(bend, 10.0);
  EXPECT_LT(mesh.residual, 0.5);
  // map takes a position in the source picture to where the solved mesh puts it, so the arc's ends
  // can be compared after the warp.
  const Point a = mesh.map(r, mesh.arcs[0].front()), b = mesh.map(r, mesh.arcs[0].back());
  EXPECT_NEAR(a.y, b.y, 1.0);  // horizontal
  // A free constraint ends straight in a direction of its own.
  WideAngle f = s;
  f.constraints[0].orientation = Orientation::Free;
  EXPECT_LT(wideangle::solve(f, r).residual, 0.5);
}

TEST(WideAngle, AFreeConstraintKeepsTheSlopeOfALineAlreadyStraight) {
  // Through a perspective camera a straight scene line images as a straight line: a free
  // constraint along it asks for nothing, so the line keeps its slope and the mesh its
  // rest positions, whichever way the line runs.
  const Rect r{0, 0, 480, 320};
  // The directions are about 0.17, -0.75 and 1.46 radians: shallow, rising to the right and nearly
  // vertical. None is near pi, so the angles can be subtracted without wrapping.
  for (const auto& [a, b] : {std::pair{Point{60, 80}, Point{420, 140}}, std::pair{Point{100, 300}, Point{380, 40}},
                             std::pair{Point{200, 20}, Point{230, 300}}}) {
    WideAngle s;
    s.model = WideModel::Perspective;
    s.constraints.push_back(Constraint{a, b, Orientation::Free});
    const auto mesh = wideangle::solve(s, r);
    ASSERT_EQ(mesh.arcs.size(), 1u);
    EXPECT_LT(mesh.residual, 0.5);
    const Point ma = mesh.map(r, a), mb = mesh.map(r, b);
    const double want = std::atan2(b.y - a.y, b.x - a.x), got = std::atan2(mb.y - ma.y, mb.x - ma.x);
    EXPECT_NEAR(got, want, 0.01) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    // The slope alone would also survive a shift or a uniform scaling of the whole mesh, so the
    // largest vertex movement is bounded too.
    double moved = 0;
    for (const auto& v : mesh.vertices) moved = std::max(moved, std::hypot(v.dx - v.sx, v.dy - v.sy));
    EXPECT_LT(moved, 0.5) << a.x << "," << a.y << " to " << b.x << "," << b.y;
  }
}

TEST(WideAngle, OnePassIsTheSparseLeastSquaresRoutineOverTheListedRows) {
  // Without a free constraint the solve is one pass: the rows listed here as the steps of
  // the solve describe them, solved by SparseLs::solve from the rest positions with 400
  // iterations and scaled about the centre, give the mesh's destinations to the bit.
  WideAngle s;
  s.model = WideModel::Fisheye;
  s.focal_length = 10;
  s.scale = 80;
  // The rectangle starts at (7, 3) so that an origin left out of the solve shows up. It is 300 x
  // 200, which gives square cells of 6.25 pixels and the centre (157, 103).
  const Rect r{7, 3, 307, 203};
  s.constraints.push_back(Constraint{{40, 40}, {270, 45}, Orientation::Horizontal});
  s.constraints.push_back(Constraint{{30, 30}, {35, 190}, Orientation::Vertical});
  s.constraints.push_back(Constraint{{150, 100}, {150, 100}, Orientation::Horizontal});  // a = b
  const wideangle::WideMesh mesh = wideangle::solve(s, r);
  const std::size_t cols = mesh.cols, rows = mesh.rows, nv = (cols + 1) * (rows + 1);
  ASSERT_EQ(cols, 48u);
  ASSERT_EQ(rows, 32u);
  const double cw = 300.0 / double(cols), ch = 200.0 / double(rows);
  // Unknowns are interleaved: vertex k has x at 2k and y at 2k + 1, with vertices numbered row by
  // row. There are 49 * 33 = 1617 vertices.
  std::vector<double> rest(2 * nv);
  for (std::size_t j = 0; j <= rows; ++j)
    for (std::size_t i = 0; i <= cols; ++i) {
      rest[2 * (j * (cols + 1) + i)] = 7 + double(i) * cw;
      rest[2 * (j * (cols + 1) + i) + 1] = 3 + double(j) * ch;
    }
  // The final comparison is exact, and floating-point sums depend on their order, so the order of
  // rows and of the terms within a row is part of what is checked. Regrouping these loops can
  // change the last bits.
  photo_util::SparseLs ls;
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) {
      const std::size_t tl = j * (cols + 1) + i, tr = tl + 1, bl = tl + cols + 1, br = bl + 1;
      // Both diagonal splits of the cell are listed, four triangles in all, so neither diagonal
      // direction makes the mesh stiffer than the other.
      const std::size_t tris[4][3] = {{tl, tr, br}, {tl, br, bl}, {tl, tr, bl}, {tr, br, bl}};
      for (const auto& t : tris)
        for (int k = 0; k < 3; ++k) {
          const std::size_t c = t[k], f = t[(k + 1) % 3], e = t[(k + 2) % 3];
          const double dx = rest[2 * e] - rest[2 * f], dy = rest[2 * e + 1] - rest[2 * f + 1];
          const double ex = rest[2 * c] - rest[2 * f], ey = rest[2 * c + 1] - rest[2 * f + 1];
          const double d2 = dx * dx + dy * dy;
          // Expresses corner c in the frame of the edge f to e: u along the edge, v along its
          // perpendicular (-dy, dx). For c = tl, f = tr, e = br the edge is (0, 6.25), giving u =
          // 0 and v = 1, and tr + (-6.25, 0) is indeed tl.
          const double u = (ex * dx + ey * dy) / d2, v = (ey * dx - ex * dy) / d2;
          // The x half of c = f + u * (e - f) + v * perp(e - f), moved to one side; the next row
          // is the y half. Moving, rotating or uniformly scaling a triangle leaves both at zero,
          // so they penalise only a change of shape.
          ls.rows.push_back({{{2 * c, 1.0}, {2 * f, u - 1}, {2 * e, -u}, {2 * e + 1, v}, {2 * f + 1, -v}}, 0.0});
          ls.rows.push_back({{{2 * c + 1, 1.0}, {2 * f + 1, u - 1}, {2 * e + 1, -u}, {2 * e, -v}, {2 * f, v}}, 0.0});
        }
    }
  // A weak pull of each coordinate to its rest position. The shape rows do not fix where the mesh
  // lies, how it is turned or how large it is; these rows do.
  for (std::size_t k = 0; k < 2 * nv; ++k) ls.rows.push_back({{{k, 0.02}}, 0.02 * rest[k]});
  const auto bilinear = [&](const Point& p) {
    // Stopping just short of the last grid line keeps the right and lower vertices inside the
    // grid: x = 307 gives 48, clamped to just under it, so the cell is 47 and its right vertex 48.
    const double gx = std::clamp((p.x - 7) / cw, 0.0, double(cols) - 1e-9);
    const double gy = std::clamp((p.y - 3) / ch, 0.0, double(rows) - 1e-9);
    const double fi = std::floor(gx), fj = std::floor(gy), fx = gx - fi, fy = gy - fj;
    const std::size_t t = static_cast<std::size_t>(fj) * (cols + 1) + static_cast<std::size_t>(fi);
    return std::pair<std::array<std::size_t, 4>, std::array<double, 4>>{
        {t, t + 1, t + cols + 1, t + cols + 2}, {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}};
  };
  std::size_t active = 0;
  for (std::size_t c = 0; c < s.constraints.size(); ++c) {
    const auto& arc = mesh.arcs[c];
    // An arc of fewer than three points adds no rows.
    if (arc.size() < 3) continue;
    ++active;
    // The normal of the wanted line: (1, 0) makes a vertical constraint equalise x, (0, 1) makes a
    // horizontal one equalise y.
    const double nx = s.constraints[c].orientation == Orientation::Vertical ? 1.0 : 0.0, ny = 1.0 - nx;
    const auto [k0, w0] = bilinear(arc[0]);
    // Each later point is tied to point 0: 10 times the difference along the normal should be 0.
    // Starting at 1 leaves out the row that would compare point 0 with itself.
    for (std::size_t p = 1; p < arc.size(); ++p) {
      const auto [kp, wp] = bilinear(arc[p]);
      photo_util::SparseLs::Row row;
      // A point on the arc is a weighted mix of its cell's four vertices, so the row acts on up to
      // eight vertices, four at each point.
      for (int q = 0; q < 4; ++q) {
        row.terms.push_back({2 * kp[q], 10 * nx * wp[q]});
        row.terms.push_back({2 * kp[q] + 1, 10 * ny * wp[q]});
        row.terms.push_back({2 * k0[q], -10 * nx * w0[q]});
        row.terms.push_back({2 * k0[q] + 1, -10 * ny * w0[q]});
      }
      ls.rows.push_back(std::move(row));
    }
  }
  EXPECT_EQ(active, 3u);
  const std::vector<double> x = ls.solve(2 * nv, rest, 400);
  const double cx = 157, cy = 103;
  ASSERT_EQ(mesh.vertices.size(), nv);
  for (std::size_t k = 0; k < nv; ++k) {
    // The scale is applied after the solve, about the centre: x = 7 would go to 157 + 0.8 * (7 -
    // 157) = 37. The source positions below stay unscaled.
    ASSERT_EQ(mesh.vertices[k].dx, cx + 0.8 * (x[2 * k] - cx)) << k;
    ASSERT_EQ(mesh.vertices[k].dy, cy + 0.8 * (x[2 * k + 1] - cy)) << k;
    ASSERT_EQ(mesh.vertices[k].sx, rest[2 * k]) << k;
    ASSERT_EQ(mesh.vertices[k].sy, rest[2 * k + 1]) << k;
  }
  EXPECT_LT(mesh.residual, 0.5);
}

TEST(WideAngle, ShortArcsAreKeptButIgnoredAndScaleShrinks) {
  WideAngle s;
  s.constraints.push_back(Constraint{{10, 10}, {10, 10}, Orientation::Horizontal});
  const auto m = wideangle::solve(s, Rect{0, 0, 100, 100});
  // The arc list still has an entry for the zero-length constraint, which keeps arcs and
  // constraints matched by index.
  ASSERT_EQ(m.arcs.size(), 1u);
  EXPECT_EQ(m.residual, 0.0);
  WideAngle half;
  half.scale = 50;
  const auto h = wideangle::solve(half, Rect{0, 0, 100, 100});
  // The corner at 0 goes to 50 + 0.5 * (0 - 50) = 25, and the opposite one from 100 to 75.
  EXPECT_NEAR(h.vertices.front().dx, 25, 1e-6);
  EXPECT_NEAR(h.vertices.back().dy, 75, 1e-6);
  WideAngle tiny;
  tiny.scale = 1;  // a factor below 0.1 is clamped
  // With the factor held at 0.1 the corner lands at 50 - 0.1 * 50 = 45; an unclamped 0.01 would
  // give 49.5.
  EXPECT_NEAR(wideangle::solve(tiny, Rect{0, 0, 100, 100}).vertices.front().dx, 45, 1e-6);
}

TEST(WideAngle, JsonReaderAndWriter) {
  WideAngle w;
  w.constraints.push_back(Constraint{{1, 2}, {3, 4}, Orientation::Free});
  // Compares the exact text, so key order and the ".0" on whole numbers count as part of the
  // format.
  EXPECT_EQ(json::write_compact(wideangle::to_json(w)),
            R"({"constraints":[{"a":[1.0,2.0],"b":[3.0,4.0],"orientation":"free"}],"cropFactor":1.0,"focalLength":0.0,"model":"auto","scale":100.0})");
  EXPECT_EQ(wideangle::from_json(wideangle::to_json(w)).value(), w);
  EXPECT_EQ(wideangle::from_json(parsed("{}")).value(), WideAngle{});
  const auto no_orientation = wideangle::from_json(parsed(R"({"constraints":[{"a":[1,2],"b":[3,4]}]})"));
  ASSERT_TRUE(no_orientation.has_value());
  EXPECT_EQ(no_orientation->constraints[0].orientation, Orientation::Free);
  // A constraint may also be an array of a, b and orientation, and an orientation may be an object
  // with its name as the key and null as the value.
  EXPECT_EQ(wideangle::from_json(parsed(R"({"constraints":[[[1,2],[3,4],{"vertical":null}]]})"))->constraints[0].orientation,
            Orientation::Vertical);
  // The settings too may be an array in field order; missing trailing entries are accepted.
  EXPECT_EQ(wideangle::from_json(parsed(R"(["fisheye", 12])"))->model, WideModel::Fisheye);
  // Unlike the orientation, both end points are required, in the object form and in the array
  // form. An array with an extra entry is refused as well, and model names are case-sensitive.
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"constraints":[{"a":[1,2]}]})")).has_value());
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"constraints":[[[1,2]]]})")).has_value());
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"constraints":[[[1,2],[3,4],"free",1]]})")).has_value());
  EXPECT_FALSE(wideangle::from_json(parsed(R"({"model":"Fisheye"})")).has_value());
  // Null is an error, although an empty object reads as the defaults.
  const auto null = wideangle::from_json(json::Value());
  ASSERT_FALSE(null.has_value());
  EXPECT_NE(null.error().find("struct WideAngle"), std::string::npos);
  EXPECT_NE(wideangle::from_json(parsed(R"({"constraints":[5]})")).error().find("struct Constraint"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::wideangle_test
