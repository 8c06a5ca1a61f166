// Make Work Path from the selection through dispatch: the traced path's fill, made back
// into a selection by Make Selection from Path, equals the original mask except within
// the tolerance of its edge; holes come out as Exclude subpaths; the tolerance is clamped;
// one undo step; refusals leave the session as it was. Free Transform Path against matrix
// and homography arithmetic done here; the clipping path and the vector mask commands with
// their edge cases; every edit one undo step, every refusal changing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace path_pixels_cmds_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;

constexpr std::int32_t kW = 60, kH = 40;

Document doc_with_selection(const std::vector<float>& mask) {
  Document d = Document::create("d", kW, kH, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, kW, kH}, {1, 1, 1, 1}));
  if (!mask.empty())
    d.selection = selection::surface_from_masks(Rect{0, 0, kW, kH}, mask, std::nullopt, selection::Mode::Replace);
  return d;
}

const Document& doc_of(const Session& s) { return *s.active_state()->doc; }

// A ring (a square with a square hole) and a disc on the right, hard-edged.
std::vector<float> ring_and_disc() {
  std::vector<float> m(std::size_t(kW) * kH, 0.0f);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool ring = x >= 3 && x < 27 && y >= 4 && y < 30 && !(x >= 10 && x < 20 && y >= 12 && y < 22);
      const bool disc = std::hypot(x + 0.5 - 44.0, y + 0.5 - 20.0) < 11.0;
      m[std::size_t(x + y * kW)] = ring || disc ? 1.0f : 0.0f;
    }
  return m;
}

// The distance from pixel (x, y)'s centre to the nearest centre of a pixel whose value is
// on the other side of 0.5 (brute force).
double distance_to_edge(const std::vector<float>& m, int x, int y) {
  const bool in = m[std::size_t(x + y * kW)] >= 0.5f;
  double best = 1e9;
  for (int v = 0; v < kH; ++v)
    for (int u = 0; u < kW; ++u)
      if ((m[std::size_t(u + v * kW)] >= 0.5f) != in) best = std::min(best, std::hypot(u - x, v - y));
  return best;
}

std::vector<float> selection_of(const Document& d) {
  return selection::mask_from_surface(d.selection ? &*d.selection : nullptr, Rect{0, 0, kW, kH});
}

TEST(MakeWorkPath, TheTracedPathFillsBackToTheSelectionWithinTheTolerance) {
  const std::vector<float> mask = ring_and_disc();
  for (const double tol : {0.5, 2.0, 6.0}) {
    Session s;
    s.add_document(doc_with_selection(mask));
    const json::Value r = edited(s, "select.toWorkPath", obj({{"tolerance", tol}}), "Make Work Path");
    ASSERT_TRUE(doc_of(s).work_path);
    const Path& wp = *doc_of(s).work_path;
    // The ring's outline, its hole and the disc: Combine first, Exclude after.
    ASSERT_EQ(wp.subpaths.size(), 3u);
    EXPECT_EQ(wp.subpaths[0].op, PathOp::Combine);
    EXPECT_EQ(wp.subpaths[1].op, PathOp::Exclude);
    EXPECT_EQ(wp.subpaths[2].op, PathOp::Exclude);
    std::uint64_t knots = 0;
    for (const Subpath& sp : wp.subpaths) knots += sp.knots.size();
    EXPECT_EQ(json::write_compact(r), R"({"knots":)" + std::to_string(knots) + R"(,"subpaths":3})");

    // Back to a selection (hard edges): every pixel that differs from the original mask
    // lies within the fit's tolerance (half the given one) and the contour's half-pixel
    // offset of the mask's edge.
    ASSERT_TRUE(edit_checks::edited_or_unchanged(s, "path.toSelection", obj({{"antiAlias", false}}), "Make Selection").if_object());
    const std::vector<float> back = selection_of(doc_of(s));
    int differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool a = mask[std::size_t(x + y * kW)] >= 0.5f, b = back[std::size_t(x + y * kW)] >= 0.5f;
        if (a == b) continue;
        ++differ;
        EXPECT_LE(distance_to_edge(mask, x, y), tol / 2 + 1.0) << "tolerance " << tol << " at " << x << "," << y;
      }
    // The hole is empty and the ring's body full: far pixels agree.
    EXPECT_LT(back[std::size_t(15 + 17 * kW)], 0.5f);
    EXPECT_GE(back[std::size_t(5 + 17 * kW)], 0.5f);
    if (tol <= 0.5) EXPECT_LE(differ, 8) << "a tight tolerance keeps nearly every pixel";
  }
}

TEST(MakeWorkPath, AnAntiAliasedSelectionIsTracedAtItsHalfLevel) {
  // A soft disc: coverage 0.5 lies on the circle of radius 12.
  std::vector<float> mask(std::size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      mask[std::size_t(x + y * kW)] =
          static_cast<float>(std::clamp(12.5 - std::hypot(x + 0.5 - 30.0, y + 0.5 - 20.0), 0.0, 1.0));
  Session s;
  s.add_document(doc_with_selection(mask));
  edited(s, "select.toWorkPath", obj({{"tolerance", 0.5}}), "Make Work Path");
  const Path& wp = *doc_of(s).work_path;
  ASSERT_EQ(wp.subpaths.size(), 1u);
  // Every anchor lies on the half-level circle within the tolerance plus the stored
  // selection's 8-bit rounding of the ramp.
  for (const Knot& k : wp.subpaths[0].knots)
    EXPECT_NEAR(std::hypot(k.anchor.x - 30.0, k.anchor.y - 20.0), 12.0, 0.3) << k.anchor;
}

TEST(MakeWorkPath, ToleranceIsClampedAndAnEarlierWorkPathIsReplaced) {
  const std::vector<float> mask = ring_and_disc();
  auto traced = [&](json::Value params) {
    Session s;
    Document d = doc_with_selection(mask);
    d.work_path = Path{{Subpath{true, {Knot{{1, 1}, {1, 1}, {1, 1}, false}}, PathOp::Combine}}};
    s.add_document(std::move(d));
    edited(s, "select.toWorkPath", std::move(params), "Make Work Path");
    return *doc_of(s).work_path;
  };
  EXPECT_EQ(traced(obj({{"tolerance", 100.0}})), traced(obj({{"tolerance", 10.0}})));
  {
    // A tolerance of another type is refused.
    Session s;
    s.add_document(doc_with_selection(mask));
    EXPECT_EQ(edit_checks::refused(s, "select.toWorkPath", obj({{"tolerance", "fine"}})),
              "invalid parameters for `select.toWorkPath`: `tolerance`: invalid type: string \"fine\", expected f64");
  }
  EXPECT_EQ(traced(obj({{"tolerance", 0.01}})), traced(obj({{"tolerance", 0.5}})));
  EXPECT_NE(traced(obj({{"tolerance", 0.5}})), traced(obj({{"tolerance", 10.0}})));
  EXPECT_EQ(traced(obj({})).subpaths.size(), 3u);  // the one-knot path is gone
}

TEST(MakeWorkPath, WithoutASelectionItIsRefusedAndNothingChanges) {
  Session none;
  EXPECT_EQ(refused(none, "select.toWorkPath", obj({})), "command `select.toWorkPath` is not available right now: no selection");
  Session s;
  s.add_document(doc_with_selection({}));
  EXPECT_EQ(refused(s, "select.toWorkPath", obj({})), "command `select.toWorkPath` is not available right now: no selection");
  EXPECT_FALSE(doc_of(s).work_path);
}

// ---- Free Transform Path ---------------------------------------------------------------

Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// A curved closed path whose control bounds are [0, 0, 100, 50].
Path sample_path() {
  Subpath sp{true, {corner(0, 0), Knot{{100, 25}, {100, 0}, {100, 50}, true}, corner(20, 50)}, PathOp::Combine};
  return Path{{sp}};
}

void with_paths(Session& s) {
  Document d = doc_with_selection({});
  d.work_path = sample_path();
  d.paths.push_back(NamedPath{"Path 1", sample_path(), nullptr});
  d.paths.push_back(NamedPath{"Line", Path{{Subpath{false, {corner(0, 10), corner(50, 10)}, PathOp::Combine}}}, nullptr});
  s.add_document(std::move(d));
}

Point affine(const std::vector<double>& m, Point p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }
std::vector<double> nums(const json::Value& v) {
  std::vector<double> out;
  for (const json::Value& e : *v.if_array()) out.push_back(e.if_number()->as_f64());
  return out;
}
void expect_near(Point a, Point b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}
// Every point of `after` is `before`'s point through the map.
template <class F>
void expect_mapped(const Path& before, const Path& after, F&& map, double tol = 1e-9) {
  ASSERT_EQ(before.subpaths.size(), after.subpaths.size());
  for (std::size_t i = 0; i < before.subpaths.size(); ++i) {
    ASSERT_EQ(before.subpaths[i].knots.size(), after.subpaths[i].knots.size());
    for (std::size_t k = 0; k < before.subpaths[i].knots.size(); ++k) {
      const Knot &a = before.subpaths[i].knots[k], &b = after.subpaths[i].knots[k];
      expect_near(map(a.anchor), b.anchor, tol);
      expect_near(map(a.in_ctrl), b.in_ctrl, tol);
      expect_near(map(a.out_ctrl), b.out_ctrl, tol);
      EXPECT_EQ(a.smooth, b.smooth);
    }
  }
}

TEST(FreeTransformPath, MatrixAndNumericTransformsFollowTheMatrixArithmetic) {
  Session s;
  with_paths(s);
  EXPECT_EQ(json::write_compact(edited(s, "path.transform", parsed(R"({"matrix": [1, 0, 0, 1, 10, 0]})"), "Transform Path")),
            R"({"matrix":[1.0,0.0,0.0,1.0,10.0,0.0],"name":"work"})");
  expect_mapped(sample_path(), *doc_of(s).work_path, [](Point p) { return Point{p.x + 10, p.y}; });
  // 90 degrees about the bounds' centre (50, 25), clockwise on screen: (100, 25) → (50, 75).
  Session r;
  with_paths(r);
  const json::Value turned = edited(r, "path.transform", parsed(R"({"name": "Path 1", "angle": 90})"), "Transform Path");
  const std::vector<double> m = nums((*turned.if_object()).at("matrix"));
  expect_near(affine(m, {100, 25}), {50, 75});
  expect_mapped(sample_path(), doc_of(r).paths[0].path, [](Point p) { return Point{50 - (p.y - 25), 25 + (p.x - 50)}; });
  EXPECT_EQ(*doc_of(r).work_path, sample_path()) << "a saved path's transform leaves the work path";
  // scaleX 2: x → 2x − 50, y kept; with a translation and a rotation composed in order.
  Session q;
  with_paths(q);
  const json::Value scaled = edited(q, "path.transform", parsed(R"({"scaleX": 2})"), "Transform Path");
  const std::vector<double> sm = nums((*scaled.if_object()).at("matrix"));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(sm[i], (std::vector<double>{2, 0, 0, 1, -50, 0})[i], 1e-12);
  Session t;
  with_paths(t);
  edited(t, "path.transform", parsed(R"({"translateX": 5, "translateY": -3, "scaleX": 0.5, "scaleY": 3, "angle": 30})"),
         "Transform Path");
  const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
  expect_mapped(sample_path(), *doc_of(t).work_path, [&](Point p) {
    const double x = (p.x - 50) * 0.5, y = (p.y - 25) * 3;
    return Point{x * c - y * sn + 55, x * sn + y * c + 22};
  }, 1e-9);
}

TEST(FreeTransformPath, QuadsGiveAnAffineMatrixOrAHomography) {
  // The frame's own corners: the identity, reported as a matrix.
  Session s;
  with_paths(s);
  const json::Value same = edit_checks::unchanged_success(s, "path.transform", parsed(R"({"quad": [[0,0],[100,0],[100,50],[0,50]]})"));
  const std::vector<double> id = nums((*same.if_object()).at("matrix"));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(id[i], (std::vector<double>{1, 0, 0, 1, 0, 0})[i], 1e-12);
  // A parallelogram, as eight plain numbers: still a matrix, sending the corners there.
  Session p;
  with_paths(p);
  const json::Value para = edited(p, "path.transform", parsed(R"({"quad": [10,5, 110,15, 130,65, 30,55]})"), "Transform Path");
  const std::vector<double> pm = nums((*para.if_object()).at("matrix"));
  expect_near(affine(pm, {0, 0}), {10, 5});
  expect_near(affine(pm, {100, 0}), {110, 15});
  expect_near(affine(pm, {100, 50}), {130, 65});
  expect_near(affine(pm, {0, 50}), {30, 55});
  // A trapezoid with its own frame: a homography, the knots mapped projectively.
  Session h;
  with_paths(h);
  const json::Value trap = edited(h, "path.transform",
                                  parsed(R"({"quad": [[20,0],[80,0],[100,50],[0,50]], "rect": [0, 0, 100, 50]})"),
                                  "Transform Path");
  ASSERT_TRUE(trap.if_object()->contains("homography"));
  const std::vector<double> hm = nums((*trap.if_object()).at("homography"));
  auto project = [&](Point q) {
    const double w = hm[6] * q.x + hm[7] * q.y + hm[8];
    return Point{(hm[0] * q.x + hm[1] * q.y + hm[2]) / w, (hm[3] * q.x + hm[4] * q.y + hm[5]) / w};
  };
  expect_near(project({0, 0}), {20, 0}, 1e-9);
  expect_near(project({100, 0}), {80, 0}, 1e-9);
  expect_near(project({100, 50}), {100, 50}, 1e-9);
  expect_near(project({0, 50}), {0, 50}, 1e-9);
  expect_mapped(sample_path(), *doc_of(h).work_path, project, 1e-9);
  // The knot at (100, 25), halfway down the right side, lands on the slanted side but not
  // at its midpoint (90, 25), as an affine map would put it.
  const Point mid = doc_of(h).work_path->subpaths[0].knots[1].anchor;
  EXPECT_NEAR(mid.x, 80.0 + 20.0 * mid.y / 50.0, 1e-9);
  EXPECT_GT(std::abs(mid.x - 90.0), 1.0);
}

TEST(FreeTransformPath, RefusalsNameTheFaultAndChangeNothing) {
  Session s;
  with_paths(s);
  struct Case {
    const char* params;
    std::string_view want;
  };
  const std::string inv = "invalid parameters for `path.transform`: ";
  const Case cases[] = {
      {R"({"matrix": [1, 0, 0, 1, 10]})", "`matrix` must contain six numbers"},
      {R"({"matrix": [1, 0, 0, 1, 10, 2000000]})", "matrix entries must be finite numbers with magnitude at most 1000000"},
      {R"({"matrix": [1, 0, 0, 1, 10, "2"]})", "matrix entries must be finite numbers with magnitude at most 1000000"},
      {R"({"angle": "90"})", "`angle` must be a finite number with magnitude at most 1000000"},
      {R"({"scaleY": 1e7})", "`scaleY` must be a finite number with magnitude at most 1000000"},
      {R"({"quad": [[0,0],[1,0],[1,1]]})", "`quad` must hold 8 finite numbers with magnitude at most 1000000"},
      {R"({"quad": [[0,0],[1,1],[2,2],[3,3]]})", "degenerate quad"},
      {R"({"quad": [0,0,1,0,1,1,0,1], "rect": [0, 0, 5]})", "`rect` must hold 4 finite numbers with magnitude at most 1000000"},
      {R"({"name": "Line", "quad": [0,0,1,0,1,1,0,1]})",
       "`rect` must have a positive width and height (a straight path needs a `rect`)"},
      {R"({})", "pass `matrix`, `quad`, a warp (`style`, `mesh` or `warp`) or translate/scale/angle parameters"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, "path.transform", parsed(c.params)), inv + std::string(c.want)) << c.params;
  EXPECT_EQ(refused(s, "path.transform", parsed(R"({"name": "layer", "angle": 90})")),
            "target layer has no shape path or vector mask");
  EXPECT_EQ(refused(s, "path.transform", parsed(R"({"name": "Nope", "angle": 90})")), R"(no path named "Nope")");
  EXPECT_TRUE(edit_checks::run(s, "path.transform", parsed(R"({"matrix": [1e6, 0, 0, 1e6, 1e6, 0], "name": "Path 1"})")))
      << "the limits are inclusive";
}

TEST(FreeTransformPath, ALayerTargetMovesTheVectorMaskOnly) {
  Session s;
  with_paths(s);
  edited(s, "layer.vectorMask.add", parsed(R"({"name": "Path 1"})"), "Add Vector Mask");
  edited(s, "path.transform", parsed(R"({"name": "layer", "matrix": [1, 0, 0, 1, 0, 7]})"), "Transform Path");
  expect_mapped(sample_path(), doc_of(s).layers[0].vector_mask->path, [](Point p) { return Point{p.x, p.y + 7}; });
  EXPECT_EQ(*doc_of(s).work_path, sample_path());
}

// ---- The clipping path ------------------------------------------------------------------

TEST(ClippingPath, SetAndClearWithTheirRefusals) {
  Session s;
  with_paths(s);
  EXPECT_EQ(json::write_compact(edited(s, "path.clippingPath.set", parsed(R"({"name": "Path 1", "flatness": 100})"),
                                       "Clipping Path")),
            R"({"flatness":100.0,"name":"Path 1"})");
  ASSERT_TRUE(doc_of(s).clipping_path);
  EXPECT_EQ(doc_of(s).clipping_path->name, "Path 1");
  EXPECT_EQ(doc_of(s).clipping_path->flatness, 100.0f);
  const std::string inv = "invalid parameters for `path.clippingPath.set`: ";
  for (const char* bad : {R"({"name": "Path 1", "flatness": 100.5})", R"({"name": "Path 1", "flatness": -1})",
                          R"({"name": "Path 1", "flatness": "2"})", R"({"name": "Path 1", "flatness": -0.0})"})
    EXPECT_EQ(refused(s, "path.clippingPath.set", parsed(bad)), inv + "`flatness` must be between 0 and 100") << bad;
  EXPECT_EQ(refused(s, "path.clippingPath.set", parsed(R"({"name": ""})")), inv + "missing saved path `name`");
  EXPECT_EQ(refused(s, "path.clippingPath.set", parsed(R"({"flatness": 1})")), inv + "missing saved path `name`");
  EXPECT_EQ(refused(s, "path.clippingPath.set", parsed(R"({"name": "path 1"})")), R"(no saved path named "path 1")");
  EXPECT_EQ(refused(s, "path.clippingPath.set", parsed(R"({"name": "work"})")), R"(no saved path named "work")");
  edited(s, "path.clippingPath.clear", obj({}), "Clear Clipping Path");
  EXPECT_FALSE(doc_of(s).clipping_path);
  EXPECT_EQ(refused(s, "path.clippingPath.clear", obj({})), "no clipping path");
}

// ---- Vector masks -----------------------------------------------------------------------

TEST(VectorMask, AddingRevealsOrHidesAllOrCopiesAPath) {
  Session s;
  with_paths(s);
  const std::string empty = R"("path":{"fillRule":"nonzero","inverted":false,"subpaths":[]})";
  EXPECT_EQ(json::write_compact(edited(s, "layer.vectorMask.add", obj({}), "Add Vector Mask")),
            R"({"density":100.0,"enabled":true,"feather":0.0,"layer":)" +
                std::to_string(doc_of(s).layers[0].id.value) + R"(,"linked":true,)" + empty + "}");
  edited(s, "layer.vectorMask.hideAll", obj({{"hide", false}}), "Add Vector Mask");
  EXPECT_TRUE(doc_of(s).layers[0].vector_mask->path.inverted) << "Hide All's own hide wins";
  edited(s, "layer.vectorMask.revealAll", obj({{"hide", true}}), "Add Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->path.inverted);
  // A path given inverted and hidden: stored not inverted.
  edited(s, "layer.vectorMask.add", parsed(R"({"path": {"subpaths": [{"knots": [[1,1],[5,1],[5,5]]}], "inverted": true}, "hide": true})"),
         "Add Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->path.inverted);
  // From the current path: the work path ("WORK" names it too); a fresh mask replaces the
  // old one whole.
  edited(s, "layer.vectorMask.edit", obj({{"density", 50.0}, {"feather", 8.0}}), "Edit Vector Mask");
  edited(s, "layer.vectorMask.fromPath", obj({{"name", "WORK"}}), "Add Vector Mask");
  EXPECT_EQ(doc_of(s).layers[0].vector_mask->path, sample_path());
  EXPECT_EQ(doc_of(s).layers[0].vector_mask->density, 1.0f);
  EXPECT_EQ(doc_of(s).layers[0].vector_mask->feather, 0.0f);
  edited(s, "layer.vectorMask.currentPath", obj({{"name", "Line"}}), "Add Vector Mask");
  EXPECT_EQ(doc_of(s).layers[0].vector_mask->path, doc_of(s).paths[1].path);
  // Without a work path, from-path refuses; lock-all refuses adding, the pixels lock does not.
  Session n;
  n.add_document(doc_with_selection({}));
  EXPECT_EQ(refused(n, "layer.vectorMask.fromPath", obj({})), "no work path");
  EXPECT_EQ(refused(n, "layer.vectorMask.add", parsed(R"({"path": {"subpaths": [{"knots": 3}]}})")),
            "invalid parameters for `layer.vectorMask.add`: subpath 0 needs `knots`");
  EXPECT_EQ(refused(n, "layer.vectorMask.hideAll", parsed(R"({"path": 1})")),
            "invalid parameters for `layer.vectorMask.add`: path needs `subpaths`");
  EXPECT_EQ(refused(n, "layer.vectorMask.add", parsed(R"({"layer": 999})")), refused(n, "layer.vectorMask.info", parsed(R"({"layer": 999})")));
  Session locked;
  Document d = doc_with_selection({});
  d.layers[0].locks.pixels = true;
  locked.add_document(std::move(d));
  edited(locked, "layer.vectorMask.add", obj({}), "Add Vector Mask");
  Session all;
  Document da = doc_with_selection({});
  da.layers[0].locks.all = true;
  all.add_document(std::move(da));
  EXPECT_EQ(refused(all, "layer.vectorMask.add", obj({})), R"(layer "Background" is locked)");
}

TEST(VectorMask, EditingTogglingReportingAndDeleting) {
  Session s;
  with_paths(s);
  EXPECT_EQ(refused(s, "layer.vectorMask.edit", obj({})), "layer has no vector mask");
  EXPECT_EQ(refused(s, "layer.vectorMask.enabled", obj({})), "layer has no vector mask");
  EXPECT_EQ(refused(s, "layer.vectorMask.delete", obj({})), "layer has no vector mask");
  const std::string id = std::to_string(doc_of(s).layers[0].id.value);
  EXPECT_EQ(json::write_compact(*edit_checks::run(s, "layer.vectorMask.info", obj({}))),
            R"({"layer":)" + id + R"(,"vectorMask":null})");
  edited(s, "layer.vectorMask.fromPath", obj({}), "Add Vector Mask");
  const VectorMask* m = &*doc_of(s).layers[0].vector_mask;
  struct Case {
    const char* params;
    float density, feather;
  };
  for (const Case& c : {Case{R"({"density": 150})", 1.0f, 0.0f}, Case{R"({"density": -5})", 0.0f, 0.0f},
                        Case{R"({"feather": -3})", 0.0f, 0.0f}, Case{R"({"feather": 5000})", 0.0f, 5000.0f}}) {
    edit_checks::edited_or_unchanged(s, "layer.vectorMask.edit", parsed(c.params), "Edit Vector Mask");
    m = &*doc_of(s).layers[0].vector_mask;
    EXPECT_EQ(m->density, c.density) << c.params;
    EXPECT_EQ(m->feather, c.feather) << c.params;
  }
  edit_checks::unchanged_success(s, "layer.vectorMask.edit", obj({{"invert", false}}));
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->path.inverted);
  edited(s, "layer.vectorMask.edit", obj({{"invert", true}}), "Edit Vector Mask");
  EXPECT_TRUE(doc_of(s).layers[0].vector_mask->path.inverted);
  edited(s, "layer.vectorMask.edit", obj({{"invert", true}}), "Edit Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->path.inverted);
  // A new path with invert: inverted relative to its own flag.
  edited(s, "layer.vectorMask.edit", parsed(R"({"path": {"subpaths": [], "inverted": true}, "invert": true})"),
         "Edit Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->path.inverted);
  EXPECT_TRUE(doc_of(s).layers[0].vector_mask->path.subpaths.empty());
  EXPECT_EQ(refused(s, "layer.vectorMask.edit", parsed(R"({"path": {"subpaths": [{"knots": [[1]]}]}})")),
            "invalid parameters for `layer.vectorMask.edit`: knot 0.0: expected [x, y]");
  // Toggles: {} flips; a value of another type is refused and flips nothing; an explicit
  // value is set.
  edited(s, "layer.vectorMask.enabled", obj({}), "Edit Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->enabled);
  EXPECT_EQ(refused(s, "layer.vectorMask.enabled", obj({{"enabled", "yes"}})),
            "invalid parameters for `layer.vectorMask.enabled`: `enabled`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->enabled);
  edited(s, "layer.vectorMask.enabled", obj({}), "Edit Vector Mask");
  EXPECT_TRUE(doc_of(s).layers[0].vector_mask->enabled);
  edit_checks::unchanged_success(s, "layer.vectorMask.enabled", obj({{"enabled", true}}));
  EXPECT_TRUE(doc_of(s).layers[0].vector_mask->enabled);
  edited(s, "layer.vectorMask.linked", obj({}), "Edit Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask->linked);
  // Density 30 reads back in single precision.
  edited(s, "layer.vectorMask.edit", obj({{"density", 30.0}}), "Edit Vector Mask");
  const json::Value info = *edit_checks::run(s, "layer.vectorMask.info", obj({}));
  EXPECT_EQ(info.if_object()->at("density").if_number()->as_f64(), 30.000001907348633);
  edited(s, "layer.vectorMask.delete", obj({}), "Delete Vector Mask");
  EXPECT_FALSE(doc_of(s).layers[0].vector_mask);
}

// The pixel mask's values over the canvas (first channel).
std::vector<float> mask_values(const Document& d) {
  const Layer& l = d.layers[0];
  if (!l.mask) return {};
  std::vector<float> all = l.mask->surface.read_region(Rect{0, 0, kW, kH});
  const std::size_t ch = all.size() / (std::size_t(kW) * kH);
  std::vector<float> out(std::size_t(kW) * kH);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = all[i * ch];
  return out;
}

TEST(VectorMask, RasterizingMultipliesIntoThePixelMask) {
  const char* square = R"({"path": {"subpaths": [{"knots": [[10,10],[30,10],[30,30],[10,30]]}]}})";
  auto at = [](const std::vector<float>& v, int x, int y) { return v[std::size_t(x + y * kW)]; };
  {
    // No pixel mask: a new one, 1 inside the square and 0 outside; the vector mask goes.
    Session s;
    s.add_document(doc_with_selection({}));
    edited(s, "layer.vectorMask.add", parsed(square), "Add Vector Mask");
    const std::string id = std::to_string(doc_of(s).layers[0].id.value);
    EXPECT_EQ(json::write_compact(edited(s, "layer.rasterize.vectorMask", obj({}), "Rasterize Vector Mask")),
              R"({"layer":)" + id + "}");
    EXPECT_FALSE(doc_of(s).layers[0].vector_mask);
    ASSERT_TRUE(doc_of(s).layers[0].mask);
    EXPECT_EQ(doc_of(s).layers[0].mask->surface.format.mode, ColorMode::Grayscale);
    const std::vector<float> v = mask_values(doc_of(s));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        EXPECT_NEAR(at(v, x, y), x >= 10 && x < 30 && y >= 10 && y < 30 ? 1.0f : 0.0f, 1e-6) << x << "," << y;
    EXPECT_EQ(refused(s, "layer.rasterize.vectorMask", obj({})), "layer has no vector mask");
  }
  {
    // A disabled vector mask leaves a mask that reveals everything.
    Session s;
    s.add_document(doc_with_selection({}));
    edited(s, "layer.vectorMask.add", parsed(square), "Add Vector Mask");
    edited(s, "layer.vectorMask.enabled", obj({{"enabled", false}}), "Edit Vector Mask");
    edited(s, "layer.rasterize.vectorMask", obj({}), "Rasterize Vector Mask");
    for (float f : mask_values(doc_of(s))) EXPECT_EQ(f, 1.0f);
  }
  {
    // A disabled pixel mask of 0.5 takes the coverage multiplied in and stays disabled.
    Session s;
    Document d = doc_with_selection({});
    LayerMask half = LayerMask::reveal_all();
    const std::vector<float> halves(std::size_t(kW) * kH, 0.5f);
    half.surface.write_region(Rect{0, 0, kW, kH}, halves);
    half.enabled = false;
    d.layers[0].mask = half;
    s.add_document(std::move(d));
    edited(s, "layer.vectorMask.add", parsed(square), "Add Vector Mask");
    edited(s, "layer.rasterize.vectorMask", obj({}), "Rasterize Vector Mask");
    EXPECT_FALSE(doc_of(s).layers[0].mask->enabled);
    const std::vector<float> v = mask_values(doc_of(s));
    EXPECT_NEAR(at(v, 20, 20), 0.5f, 1.0f / 255);
    EXPECT_EQ(at(v, 40, 20), 0.0f);
  }
  {
    // A feathered vector mask: the blur is in the pixels; density 1 and feather 0 after.
    Session s;
    s.add_document(doc_with_selection({}));
    edited(s, "layer.vectorMask.add", parsed(square), "Add Vector Mask");
    edited(s, "layer.vectorMask.edit", obj({{"feather", 4.0}}), "Edit Vector Mask");
    edited(s, "layer.rasterize.vectorMask", obj({}), "Rasterize Vector Mask");
    const LayerMask& m = *doc_of(s).layers[0].mask;
    EXPECT_EQ(m.density, 1.0f);
    EXPECT_EQ(m.feather, 0.0f);
    const std::vector<float> v = mask_values(doc_of(s));
    EXPECT_GT(at(v, 20, 20), 0.95f);
    EXPECT_GT(at(v, 31, 20), 0.05f) << "the blur reaches past the edge";
    EXPECT_LT(at(v, 31, 20), 0.5f);
    EXPECT_LT(at(v, 50, 20), 0.01f);
  }
}


// ---- Stroke Path -----------------------------------------------------------------------

// An 80 x 60 document with a transparent pixel layer "L" and a work path of an open
// polyline and a closed triangle (straight segments, so they flatten to their anchors).
const std::vector<std::vector<Point>> kLines = {{{8, 8}, {40, 20}, {70, 12}}, {{20, 50}, {60, 50}, {40, 30}}};

Session& with_stroke_doc(Session& s, bool lock_transparency = false) {
  Document d = Document::create("d", 80, 60, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", layer_builders::kRgba8));
  d.layers.back().locks.transparency = lock_transparency;
  Path wp;
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    Subpath sp{i == 1, {}, PathOp::Combine};
    for (const Point& p : kLines[i]) sp.knots.push_back(corner(p.x, p.y));
    wp.subpaths.push_back(sp);
  }
  d.work_path = wp;
  s.add_document(std::move(d));
  return s;
}

std::vector<std::uint8_t> layer_bytes(const Session& s) {
  return doc_of(s).layers[0].content.get_if<LayerContent::Raster>()->to_interleaved(Rect{0, 0, 80, 60});
}

// The oracle: "paint.stroke" along each subpath's points in turn (the closed one back to its
// start), with no smoothing and the seed the path stroke's brush takes, on a fresh document.
TEST(StrokePath, EqualsBrushStrokesAlongTheFlattenedSubpaths) {
  struct Case {
    const char* params;        // of "path.stroke"
    const char* brush;         // the same brush for "paint.stroke"
  } cases[] = {
      {R"({"size":5,"hardness":0.5,"opacity":80,"color":"#ff8000"})",
       R"({"size":5,"hardness":0.5,"opacity":0.8,"color":"#ff8000"})"},
      // The pencil strokes hard whatever hardness is given.
      {R"({"tool":"pencil","size":3,"hardness":0.2})", R"({"size":3,"hardness":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    with_stroke_doc(s);
    const json::Value r = edited(s, "path.stroke", parsed(c.params), "Stroke Path");
    Session oracle;
    with_stroke_doc(oracle);
    Rect damage{};
    for (std::size_t i = 0; i < kLines.size(); ++i) {
      json::Value params = parsed(c.brush);
      json::Array points;
      std::vector<Point> line = kLines[i];
      if (i == 1) line.push_back(line.front());
      for (const Point& p : line) points.push_back(json::Array{json::Value(p.x), json::Value(p.y)});
      params.if_object()->insert_or_assign("points", json::Value(points));
      params.if_object()->insert_or_assign("smoothing", 0);
      params.if_object()->insert_or_assign("seed", brush_cmds::seed_of_points(nullptr));
      auto painted = edit_checks::run(oracle, "paint.stroke", params);
      ASSERT_TRUE(painted) << painted.error();
      const std::vector<double> d = nums(*painted->find("damage"));
      const Rect one{std::int32_t(d[0]), std::int32_t(d[1]), std::int32_t(d[0] + d[2]), std::int32_t(d[1] + d[3])};
      damage = damage.is_empty() ? one : Rect::union_(damage, one);
    }
    EXPECT_EQ(layer_bytes(s), layer_bytes(oracle));
    EXPECT_EQ(nums(*r.find("damage")),
              (std::vector<double>{double(damage.x0), double(damage.y0), double(damage.width()), double(damage.height())}));
    // The triangle's closing side (from (40, 30) back to (20, 50)) is painted; nothing joins
    // the open polyline's ends.
    const Surface& px = *doc_of(s).layers[0].content.get_if<LayerContent::Raster>();
    EXPECT_GT(px.rgba(30, 40)[3], 0.0f);
    EXPECT_EQ(px.rgba(39, 10)[3], 0.0f);
  }
}

TEST(StrokePath, EdgeCasesAndRefusals) {
  {
    // The eraser on a layer whose transparency is locked paints the background colour.
    Session s;
    with_stroke_doc(s, true);
    Surface& px = *const_cast<Document&>(doc_of(s)).layers[0].content.get_if<LayerContent::Raster>();
    px.fill_rect(Rect{0, 0, 80, 60}, from_rgba(layer_builders::kRgba8, {1, 1, 1, 1}));
    s.tool.background = {0, 0, 1, 1};
    edited(s, "path.stroke", parsed(R"({"tool":"eraser","size":4})"), "Stroke Path");
    const Surface& after = *doc_of(s).layers[0].content.get_if<LayerContent::Raster>();
    EXPECT_EQ(after.rgba(40, 20), (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(after.rgba(5, 40), (std::array<float, 4>{1, 1, 1, 1}));
  }
  {
    // An empty path paints nothing and so makes no step.
    Session s;
    with_stroke_doc(s);
    const_cast<Document&>(doc_of(s)).work_path = Path{};
    const json::Value r = edit_checks::unchanged_success(s, "path.stroke", obj({}));
    EXPECT_EQ(json::write_compact(r), R"({"damage":[0,0,0,0]})");
  }
  {
    // At no opacity the stroke paints nothing and records no step.
    Session s;
    with_stroke_doc(s);
    const std::vector<std::uint8_t> before = layer_bytes(s);
    const std::size_t steps = s.active_state()->history.entries().size();
    const auto r = s.execute("path.stroke", parsed(R"({"opacity":0})"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(json::write_compact(*r), R"({"damage":[0,0,0,0]})");
    EXPECT_EQ(s.active_state()->history.entries().size(), steps);
    EXPECT_EQ(layer_bytes(s), before);
  }
  const struct {
    const char* params;
    void (*setup)(Document&);
    const char* error;
  } refusals[] = {
      {R"({"tool":"airbrush"})", nullptr,
       "invalid parameters for `path.stroke`: unknown tool `airbrush` (brush|pencil|eraser)"},
      {R"({"size":6000})", nullptr, "invalid parameters for `path.stroke`: brush size must be finite and at most 5000 px"},
      {R"({"name":"Nope"})", nullptr, "no path named \"Nope\""},
      {"{}", [](Document& d) { d.work_path.reset(); }, "no work path"},
      {R"({"layer":999})", nullptr, "no such layer 999"},
      {"{}", [](Document& d) { d.layers[0].locks.pixels = true; },
       "Could not complete your request because the layer \"L\" is locked"},
      {"{}", [](Document& d) { d.layers[0] = layer_builders::group("L", {}); }, "Stroke Path needs a pixel layer"},
      // A 1 px brush places a dab at least every pixel: this line needs more than the
      // renderer's 2^20 dabs, and is refused rather than stroked part of the way.
      {R"({"size":1})",
       [](Document& d) {
         Subpath sp{false, {corner(0, 30), corner(1500000, 30)}, PathOp::Combine};
         d.work_path = Path{};
         d.work_path->subpaths.push_back(sp);
       },
       "Could not stroke the path: a subpath needs more than 1048576 brush dabs; use a larger brush spacing or size, "
       "or a shorter path"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.params);
    Session s;
    with_stroke_doc(s);
    if (r.setup != nullptr) {
      Document d = doc_of(s);
      r.setup(d);
      s.active_state()->doc = std::make_shared<const Document>(std::move(d));
      s.active_state()->active_layer = doc_of(s).layers[0].id;
    }
    EXPECT_EQ(refused(s, "path.stroke", parsed(r.params)), r.error);
  }
}

// ---- Convert Selection to Shape --------------------------------------------------------

TEST(ConvertSelectionToShape, TracesTheSelectionIntoANewShapeLayer) {
  const std::vector<float> mask = ring_and_disc();
  Session s;
  s.add_document(doc_with_selection(mask));
  s.tool.foreground = {0, 0.5f, 1, 1};
  const json::Value r = edited(s, "select.convertToShape",
                               parsed(R"({"name":"Outline","tolerance":100,"stroke":{"width":2,"color":"#000000"}})"),
                               "New Shape Layer");
  EXPECT_EQ(*r.find("name")->if_string(), "Outline");
  EXPECT_FALSE(doc_of(s).work_path) << "the work path is not touched";
  const Layer* l = edit_checks::layer_named(doc_of(s), "Outline");
  ASSERT_NE(l, nullptr);
  const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
  ASSERT_NE(shape, nullptr);
  EXPECT_TRUE(shape->stroke);
  // The outline is the one Make Work Path traces (at the clamped tolerance 10).
  Session traced;
  traced.add_document(doc_with_selection(mask));
  edited(traced, "select.toWorkPath", obj({{"tolerance", 10.0}}), "Make Work Path");
  EXPECT_EQ(shape->path, *doc_of(traced).work_path);
  // Filled with the foreground colour, as a new shape layer is by default.
  traced.tool.foreground = s.tool.foreground;
  edited(traced, "shape.create", parsed(R"({"name":"Plain","rect":[0,0,5,5]})"), "New Shape Layer");
  const Layer* plain = edit_checks::layer_named(doc_of(traced), "Plain");
  ASSERT_TRUE(shape->fill);
  EXPECT_EQ(*shape->fill, *plain->content.get_if<LayerContent::Shape>()->fill);

  Session none;
  none.add_document(doc_with_selection({}));
  EXPECT_EQ(refused(none, "select.convertToShape", obj({})),
            "command `select.convertToShape` is not available right now: no selection");
}

}  // namespace path_pixels_cmds_test
}  // namespace brevanto
