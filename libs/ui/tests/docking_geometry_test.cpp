// Split geometry, floating clamps, drop zones and drop resolution; tab squeezing against an
// exact water-filling.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ui/docking/geometry.hpp"
#include "ui/tabs.hpp"

namespace brevanto::ui::docking {
namespace {

Rect R(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

TEST(DockingGeometry, SplitRect) {
  auto s = split_rect(R(0, 0, 100, 50), SplitAxis::Horizontal, SplitSize::ratio(0.5f), 4, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->span, 96.0f);
  EXPECT_EQ(s->first, R(0, 0, 48, 50));
  EXPECT_EQ(s->handle, R(48, 0, 52, 50));
  EXPECT_EQ(s->second, R(52, 0, 100, 50));
  auto f = split_rect(R(0, 0, 104, 50), SplitAxis::Horizontal, SplitSize::fixed_second(200), 4, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first_extent, 0.0f);
  EXPECT_EQ(f->second, R(4, 0, 104, 50));
  auto g = split_rect(R(0, 0, 10, 50), SplitAxis::Horizontal, SplitSize::ratio(0.5f), 30, 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->span, 0.0f);
  auto v = split_rect(R(0, 10, 100, 110), SplitAxis::Vertical, SplitSize::fixed_first(30), 2, 40);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, R(0, 10, 100, 50));  // clamped up to the minimum 40
  EXPECT_FALSE(split_rect(R(0, 0, NAN, 1), SplitAxis::Vertical, SplitSize::ratio(0.5f), 2, 0));
  EXPECT_FALSE(split_rect(R(0, 0, 10, 10), SplitAxis::Vertical, SplitSize::ratio(0.5f), -1, 0));
  EXPECT_TRUE(split_rect(R(5, 5, 5, 5), SplitAxis::Vertical, SplitSize::ratio(0.5f), 0, 0));
  // Resizing.
  auto zero = split_rect(R(0, 0, 4, 10), SplitAxis::Horizontal, SplitSize::ratio(0.5f), 4, 0);
  EXPECT_FALSE(zero->resized(SplitSize::ratio(0.5f), 10, 0));
  auto two = split_rect(R(0, 0, 204, 10), SplitAxis::Horizontal, SplitSize::ratio(0.5f), 4, 0);
  auto r = two->resized(SplitSize::ratio(0.5f), 10, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, SplitSize::Kind::Ratio);
  EXPECT_NEAR(r->value, 0.55f, 1e-6f);
  EXPECT_EQ(*two->resized(SplitSize::fixed_second(100), -20, 0), SplitSize::fixed_second(120));
  EXPECT_EQ(*two->resized(SplitSize::fixed_first(100), 500, 30), SplitSize::fixed_first(170));
}

TEST(DockingGeometry, ClampFloatAndZones) {
  EXPECT_EQ(clamp_float(R(500, 10, 1000, 110), R(0, 0, 800, 600)), R(300, 10, 800, 110));
  EXPECT_EQ(clamp_float(R(10, 10, 10, 10), R(0, 0, 800, 600)), R(10, 10, 11, 11));
  EXPECT_EQ(clamp_float(R(-50, -50, 2000, 10), R(0, 0, 800, 600)), R(0, 0, 800, 60));
  EXPECT_EQ(clamp_float(R(1, 2, 3, 4), R(0, 0, 0, 0)), R(1, 2, 3, 4));
  const Rect box = R(0, 0, 100, 100);
  struct Row {
    Vec2 p;
    float band;
    std::optional<Zone> want;
  };
  const Row rows[] = {
      {{50, 50}, 0, Zone::Center}, {{10, 5}, 0, Zone::Top},     {{10, 10}, 0, Zone::Left},
      {{0, 50}, 0, Zone::Left},    {{100, 50}, 0, Zone::Right}, {{50, 95}, 0, Zone::Bottom},
      {{25, 50}, 0, Zone::Left},   {{26, 50}, 0, Zone::Center}, {{-0.5f, 50}, 0, std::nullopt},
      {{50, 10}, 20, Zone::Center}, {{50, 10}, -1, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.p.x << "," << r.p.y << " band " << r.band);
    EXPECT_EQ(drop_zone(box, r.band, r.p), r.want);
  }
  EXPECT_EQ(*zone_rect(R(0, 0, 100, 50), Zone::Right), R(50, 0, 100, 50));
  EXPECT_EQ(*zone_rect(R(0, 0, 100, 50), Zone::Top), R(0, 0, 100, 25));
  EXPECT_EQ(*zone_rect(R(0, 0, 100, 50), Zone::Center), R(0, 0, 100, 50));
  EXPECT_FALSE(zone_rect(R(0, 0, 0, 50), Zone::Left));
}

TEST(DockingGeometry, ResolveDrop) {
  DropTarget group{"a", {{"a", R(0, 0, 40, 20)}, {"b", R(40, 0, 80, 20)}}, R(0, 0, 200, 200), R(0, 0, 200, 20), true, true};
  const std::vector<DropTarget> one{group};
  // Right of the last tab: Tab without before, marker at the last tab's right edge.
  auto p = resolve_drop("x", one, {150, 10});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->placement, Placement(TabPlacement{}));
  EXPECT_EQ(*p->marker, R(79, 0, 81, 20));
  EXPECT_EQ(p->preview, group.rect);
  // Left half of tab b: before b.
  p = resolve_drop("x", one, {50, 10});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->placement, Placement(TabPlacement{"b"}));
  EXPECT_EQ(*p->marker, R(39, 0, 41, 20));
  // The left quarter: a split to the left, previewing the left half.
  p = resolve_drop("x", one, {20, 120});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->placement, Placement(Zone::Left));
  EXPECT_EQ(p->preview, R(0, 0, 100, 200));
  EXPECT_FALSE(p->marker);
  // The middle joins the group, but not for one of its own tabs.
  EXPECT_EQ(resolve_drop("x", one, {100, 100})->placement, Placement(Zone::Center));
  EXPECT_FALSE(resolve_drop("a", one, {100, 100}));
  // A panel alone in the only group has nowhere to go, in the middle or at an edge.
  DropTarget alone{"a", {{"a", R(0, 0, 40, 20)}}, R(0, 0, 200, 200), R(0, 0, 200, 20), true, true};
  const std::vector<DropTarget> solo{alone};
  EXPECT_FALSE(resolve_drop("a", solo, {100, 100}));
  EXPECT_FALSE(resolve_drop("a", solo, {5, 100}));
  // The later of two overlapping targets decides, also when it refuses.
  DropTarget refusing = group;
  refusing.anchor = "c";
  refusing.tabs = {{"c", R(0, 0, 40, 20)}};
  refusing.accepts_tabs = false;
  const std::vector<DropTarget> both{group, refusing};
  EXPECT_FALSE(resolve_drop("x", both, {100, 100}));
  EXPECT_FALSE(resolve_drop("x", both, {50, 10}));
  EXPECT_EQ(resolve_drop("x", both, {5, 100})->anchor, "c");
  // Without zones a group takes the drop in its middle only.
  DropTarget plain = group;
  plain.zones = false;
  const std::vector<DropTarget> flat{plain};
  EXPECT_EQ(resolve_drop("x", flat, {5, 100})->placement, Placement(Zone::Center));
  EXPECT_FALSE(resolve_drop("x", one, {500, 500}));
  EXPECT_FALSE(resolve_drop("x", one, {NAN, 5}));
  EXPECT_FALSE(resolve_drop("x", {}, {5, 5}));
}

// The exact water level: the cap c at which sum(min(w, max(c, min(w, m)))) meets the width,
// solved piece by piece over the sorted widths; then the same walk that cuts the last tabs.
std::vector<double> water(const std::vector<float>& w, double avail, double m) {
  double hi = m;
  for (float x : w) hi = std::max<double>(hi, x);
  auto total = [&](double c) {
    double s = 0;
    for (float x : w) s += std::min<double>(x, std::max(c, std::min<double>(x, m)));
    return s;
  };
  double cap = hi;
  if (total(hi) > avail) {
    if (total(m) >= avail) {
      cap = m;
    } else {
      // Between m and hi the total is sum(w <= c) + c * count(w > c): linear between the
      // sorted widths.
      std::vector<double> xs(w.begin(), w.end());
      std::sort(xs.begin(), xs.end());
      double below = 0;
      std::size_t k = 0;
      for (; k < xs.size() && xs[k] <= m; ++k) below += xs[k];
      for (;;) {
        const double above = double(xs.size() - k);
        const double c = (avail - below) / above;
        if (k == xs.size() || c <= xs[k]) {
          cap = c;
          break;
        }
        below += xs[k++];
      }
    }
  }
  std::vector<double> out;
  double remaining = avail;
  for (float x : w) {
    const double width = std::min(std::min<double>(x, std::max(cap, std::min<double>(x, m))), remaining);
    remaining = std::max(remaining - width, 0.0);
    out.push_back(width);
  }
  return out;
}

TEST(TabSqueeze, AgreesWithExactWaterFilling) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> width(0.0f, 300.0f), avail(0.0f, 1500.0f), minimum(0.0f, 90.0f);
  for (int round = 0; round < 3000; ++round) {
    std::vector<float> w(1 + rng() % 12);
    for (float& x : w) x = width(rng);
    std::vector<std::size_t> order(w.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const float a = avail(rng), m = minimum(rng);
    const auto got = tabs::squeeze(w, order, a, m);
    const auto want = water(w, a, m);
    SCOPED_TRACE(round);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, i);
      EXPECT_NEAR(got[i].second, want[i], 1e-4 * std::max(1.0, want[i]));
    }
  }
  // The case of the rule: 200, 40, 40 in 200 with a minimum of 60.
  const std::vector<float> w{200, 40, 40};
  const std::vector<std::size_t> all{0, 1, 2};
  const auto s = tabs::squeeze(w, all, 200, 60);
  EXPECT_EQ(s[1].second, 40.0f);
  EXPECT_EQ(s[2].second, 40.0f);
  EXPECT_NEAR(s[0].second, 120.0f, 1e-4f);
  EXPECT_LE(double(s[0].second) + s[1].second + s[2].second, 200.0);
  // An index outside the widths counts as 0.
  const std::vector<std::size_t> odd{2, 9};
  EXPECT_EQ(tabs::squeeze(w, odd, 500, 60), (std::vector<std::pair<std::size_t, float>>{{2, 40.0f}, {9, 0.0f}}));
}

}  // namespace
}  // namespace brevanto::ui::docking
