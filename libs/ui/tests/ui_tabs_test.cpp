// Fitting tabs into a width: the cases of the rule, then random rows against the rule's
// invariants (every tab once, the selected one shown, the hidden ones in the menu, the
// widths inside the width, the greedy choice in index order recounted from scratch), and
// the fitted row placed side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ui/tab_row.hpp"
#include "ui/tabs.hpp"

namespace brevanto::ui::tabs {
namespace {

using Vis = std::vector<std::pair<std::size_t, float>>;

TEST(TabFit, CasesOfTheRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* what;
    std::vector<float> natural;
    std::size_t selected;
    float available;
    Fit want;
  };
  const std::vector<Row> rows{
      {"no tabs", {}, 0, 100.0f, {}},
      {"natural widths fit", {100.0f, 50.0f}, 1, 200.0f, {Vis{{0, 100.0f}, {1, 50.0f}}, {}, 0.0f}},
      {"exactly fitting", {100.0f, 100.0f}, 0, 200.0f, {Vis{{0, 100.0f}, {1, 100.0f}}, {}, 0.0f}},
      {"one tab wider than the strip", {500.0f}, 0, 300.0f, {Vis{{0, 300.0f}}, {}, 0.0f}},
      {"squeezed above the minimum", {100.0f, 100.0f, 100.0f}, 0, 240.0f,
       {Vis{{0, 80.0f}, {1, 80.0f}, {2, 80.0f}}, {}, 0.0f}},
      {"narrow tabs keep their width while wide ones give", {40.0f, 200.0f}, 0, 140.0f,
       {Vis{{0, 40.0f}, {1, 100.0f}}, {}, 0.0f}},
      {"overflow keeps the selected tab", std::vector<float>(10, 100.0f), 7, 400.0f,
       {Vis{{0, 76.4f}, {1, 76.4f}, {2, 76.4f}, {3, 76.4f}, {7, 76.4f}}, {4, 5, 6, 8, 9}, 18.0f}},
      {"a selection beyond the last tab is the last", std::vector<float>(4, 100.0f), 99, 170.0f,
       {Vis{{0, 76.0f}, {3, 76.0f}}, {1, 2}, 18.0f}},
      {"negative and non-finite widths count as 0", {nan, -5.0f, inf, 30.0f}, 0, 40.0f,
       {Vis{{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 30.0f}}, {}, 0.0f}},
      {"widths above 1e6 count as 1e6", {2e6f}, 0, 3e6f, {Vis{{0, 1e6f}}, {}, 0.0f}},
      {"a non-finite width of the strip is 0", {50.0f}, 0, nan, {Vis{{0, 0.0f}}, {}, 0.0f}},
      {"no room beside the overflow button", {100.0f, 100.0f}, 1, 10.0f, {Vis{{1, 0.0f}}, {0}, 10.0f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Fit got = fit(r.natural, r.selected, r.available, 72.0f, 18.0f);
    ASSERT_EQ(got.visible.size(), r.want.visible.size());
    for (std::size_t i = 0; i < got.visible.size(); ++i) {
      EXPECT_EQ(got.visible[i].first, r.want.visible[i].first);
      EXPECT_NEAR(got.visible[i].second, r.want.visible[i].second, 1e-3f * std::max(1.0f, r.want.visible[i].second));
    }
    EXPECT_EQ(got.hidden, r.want.hidden);
    EXPECT_FLOAT_EQ(got.overflow_width, r.want.overflow_width);
  }
}

TEST(TabFit, RandomRowsKeepTheRulesInvariants) {
  std::mt19937 rng(71);
  std::uniform_real_distribution<float> width(10.0f, 260.0f), avail(0.0f, 1200.0f);
  for (int round = 0; round < 2000; ++round) {
    std::vector<float> natural(std::size_t(1 + rng() % 40));
    for (float& w : natural) w = width(rng);
    const std::size_t selected = rng() % (natural.size() + 2);
    const float available = avail(rng);
    const Fit f = fit(natural, selected, available, 72.0f, 18.0f);
    SCOPED_TRACE(round);
    // Every tab exactly once, in index order within each list.
    std::vector<int> seen(natural.size(), 0);
    for (std::size_t v = 0; v < f.visible.size(); ++v) {
      ++seen[f.visible[v].first];
      if (v > 0) {
        ASSERT_LT(f.visible[v - 1].first, f.visible[v].first);
      }
    }
    for (std::size_t h : f.hidden) ++seen[h];
    for (int c : seen) ASSERT_EQ(c, 1);
    const std::size_t sel = std::min(selected, natural.size() - 1);
    ASSERT_TRUE(std::any_of(f.visible.begin(), f.visible.end(), [&](auto& p) { return p.first == sel; }));
    ASSERT_EQ(f.overflow_width, f.hidden.empty() ? 0.0f : std::min(18.0f, available));
    double sum = 0.0;
    for (const auto& [i, w] : f.visible) {
      ASSERT_GE(w, 0.0f);
      sum += w;
    }
    ASSERT_LE(sum, double(available - f.overflow_width) * (1.0 + 1e-5) + 1e-3);
    // The hidden tabs: the greedy walk in index order, recounted here.
    if (!f.hidden.empty()) {
      const double rest = available - std::min(18.0f, available);
      double used = std::min(natural[sel], 72.0f);
      std::vector<std::size_t> hidden;
      for (std::size_t i = 0; i < natural.size(); ++i) {
        if (i == sel) continue;
        const double c = std::min(natural[i], 72.0f);
        if (used + c > rest) hidden.push_back(i);
        else used += c;
      }
      ASSERT_EQ(f.hidden, hidden);
    }
  }
}

}  // namespace
}  // namespace brevanto::ui::tabs

namespace brevanto::ui::tabs {
namespace {

// The fitted row laid out from its start: tabs side by side at their fitted widths, the
// overflow button directly after the last visible tab (not at the row's end), and none
// when every tab fits.
TEST(TabPlace, TabsSideBySideAndTheOverflowRightAfterTheLastVisible) {
  const std::vector<float> natural{60.0f, 80.0f, 70.0f, 90.0f};
  const Fit squeezed = fit(natural, 2, 120.0f, 40.0f, 22.0f);
  ASSERT_FALSE(squeezed.hidden.empty());
  const Placed p = place(squeezed, 10.0f, 5.0f, 31.0f);
  ASSERT_EQ(p.tabs.size(), squeezed.visible.size());
  float x = 10.0f;
  for (std::size_t i = 0; i < p.tabs.size(); ++i) {
    EXPECT_EQ(p.tabs[i].first, squeezed.visible[i].first);
    EXPECT_EQ(p.tabs[i].second, (Rect{{x, 5.0f}, {x + squeezed.visible[i].second, 31.0f}}));
    x += squeezed.visible[i].second;
  }
  ASSERT_TRUE(p.overflow.has_value());
  EXPECT_EQ(*p.overflow, (Rect{{x, 5.0f}, {x + 22.0f, 31.0f}}));
  const Fit all = fit(natural, 0, 1000.0f, 40.0f, 22.0f);
  const Placed q = place(all, 0.0f, 0.0f, 20.0f);
  EXPECT_EQ(q.tabs.size(), 4u);
  EXPECT_FALSE(q.overflow.has_value());
  EXPECT_EQ(q.tabs.back().second.max.x, 300.0f);
  EXPECT_EQ(place(Fit{}, 0.0f, 0.0f, 20.0f), Placed{});
}

}  // namespace
}  // namespace brevanto::ui::tabs
