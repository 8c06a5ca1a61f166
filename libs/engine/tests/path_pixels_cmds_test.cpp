// Make Work Path from the selection through dispatch: the traced path's fill, made back
// into a selection by Make Selection from Path, equals the original mask except within
// the tolerance of its edge; holes come out as Exclude subpaths; the tolerance is clamped;
// one undo step; refusals leave the session as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace path_pixels_cmds_test {

using edit_checks::edited;
using edit_checks::obj;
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
    ASSERT_TRUE(edited(s, "path.toSelection", obj({{"antiAlias", false}}), "Make Selection").if_object());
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
  EXPECT_EQ(traced(obj({{"tolerance", "fine"}})), traced(obj({})));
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

}  // namespace path_pixels_cmds_test
}  // namespace brevanto
