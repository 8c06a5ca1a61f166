/*
 * Decides which tabs of a row are shown and how wide, on plain numbers without drawing. fit tries
 * its cases from roomiest to tightest and returns at the first that holds; only the last can hide
 * tabs. Where several tabs must shrink, it hands their indices to squeeze, which looks for one
 * common cap, so wide tabs give way before narrow ones.
 */
#include "ui/tabs.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::ui::tabs {

namespace {

float clean(float v) {
  if (!std::isfinite(v) || v < 0.0f) return 0.0f;
  return std::min(v, 1e6f);
}

}  // namespace

std::vector<std::pair<std::size_t, float>> squeeze(std::span<const float> widths,
                                                   std::span<const std::size_t> order,
                                                   float available, float min_width) {
  const double avail = clean(available), minimum = clean(min_width);
  auto width_of = [&](std::size_t i) -> double { return i < widths.size() ? clean(widths[i]) : 0.0; };
  auto under = [minimum](double w, double cap) { return std::min(w, std::max(cap, std::min(w, minimum))); };
  auto total = [&](double cap) {
    double sum = 0.0;
    for (std::size_t i : order) sum += under(width_of(i), cap);
    return sum;
  };
  double hi = minimum;
  for (std::size_t i : order) hi = std::max(hi, width_of(i));
  double cap = hi;
  // Widths 100, 50 and 30 in 120 with minimum 20 settle at a cap near 45: 45 + 45 + 30.
  if (total(hi) > avail) {
    double lo = minimum;
    for (int step = 0; step < 32; ++step) {
      const double mid = lo + (hi - lo) * 0.5;
      if (total(mid) > avail)
        hi = mid;
      else
        lo = mid;
    }
    // lo is the last cap seen to fit, or the minimum if none did, so the result errs on the narrow
    // side.
    cap = lo;
  }
  std::vector<std::pair<std::size_t, float>> out;
  out.reserve(order.size());
  double remaining = avail;
  for (std::size_t i : order) {
    const double w = std::min(under(width_of(i), cap), remaining);
    remaining = std::max(remaining - w, 0.0);
    out.emplace_back(i, float(w));
  }
  return out;
}

Fit fit(std::span<const float> natural, std::size_t selected, float available, float min_width,
        float overflow_width) {
  Fit out;
  const std::size_t n = natural.size();
  if (n == 0) return out;
  std::vector<float> w;
  for (float v : natural) w.push_back(clean(v));
  const float avail = clean(available), minimum = clean(min_width), overflow = clean(overflow_width);
  double sum = 0.0, capped = 0.0;
  for (float v : w) {
    sum += v;
    capped += std::min(v, minimum);
  }
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  if (sum <= avail) {
    for (std::size_t i = 0; i < n; ++i) out.visible.emplace_back(i, w[i]);
    return out;
  }
  if (n == 1) {
    out.visible.emplace_back(0, avail);
    return out;
  }
  if (capped <= avail) {
    out.visible = squeeze(w, all, avail, minimum);
    return out;
  }
  out.overflow_width = std::min(overflow, avail);
  const float rest = avail - out.overflow_width;
  const std::size_t sel = std::min(selected, n - 1);
  // The selected tab claims its room first, so tabs before it cannot crowd it out.
  double used = std::min(w[sel], minimum);
  std::vector<bool> shown(n, false);
  shown[sel] = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == sel) continue;
    const double c = std::min(w[i], minimum);
    // Skipping rather than stopping lets a narrower later tab in: with rest 100 and 80 used, a tab
    // capped at 40 is hidden but a following one of 15 is shown.
    if (used + c > rest) continue;
    used += c;
    shown[i] = true;
  }
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < n; ++i) (shown[i] ? visible : out.hidden).push_back(i);
  out.visible = squeeze(w, visible, rest, minimum);
  return out;
}

}  // namespace brevanto::ui::tabs
