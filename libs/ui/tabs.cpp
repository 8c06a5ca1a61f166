#include "ui/tabs.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::ui::tabs {

namespace {

float clean(float v) {
  if (!std::isfinite(v) || v < 0.0f) return 0.0f;
  return std::min(v, 1e6f);
}

// Widths of the listed tabs squeezed into `target` (see the header).
std::vector<std::pair<std::size_t, float>> squeeze(const std::vector<std::size_t>& tabs,
                                                   const std::vector<float>& w, float min_width,
                                                   float target) {
  double sum_w = 0.0, sum_c = 0.0;
  for (std::size_t i : tabs) {
    sum_w += w[i];
    sum_c += std::min(w[i], min_width);
  }
  std::vector<std::pair<std::size_t, float>> out;
  for (std::size_t i : tabs) {
    const double c = std::min(w[i], min_width);
    double width = w[i];
    if (sum_c > target)
      width = sum_c > 0.0 ? c * target / sum_c : 0.0;
    else if (sum_w > target)
      width = c + (w[i] - c) * ((target - sum_c) / (sum_w - sum_c));
    out.emplace_back(i, float(width));
  }
  return out;
}

}  // namespace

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
    out.visible = squeeze(all, w, minimum, avail);
    return out;
  }
  out.overflow_width = std::min(overflow, avail);
  const float rest = avail - out.overflow_width;
  const std::size_t sel = std::min(selected, n - 1);
  double used = std::min(w[sel], minimum);
  std::vector<bool> shown(n, false);
  shown[sel] = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == sel) continue;
    const double c = std::min(w[i], minimum);
    if (used + c > rest) continue;
    used += c;
    shown[i] = true;
  }
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < n; ++i) (shown[i] ? visible : out.hidden).push_back(i);
  out.visible = squeeze(visible, w, minimum, rest);
  return out;
}

}  // namespace brevanto::ui::tabs
