/*
 * Picks the most striking object by building a saliency map on a reduced image and cutting it out
 * with grabcut. saliency groups the pixels into superpixels, estimates from their links to the
 * image border how likely each is background, scores colour contrast against that background,
 * smooths the scores and adds a per-pixel colour term. select_subject splits the map with otsu
 * into a trimap, lets grabcut settle it, cleans the result and hands it with the fitted models to
 * finish_region. Finding nothing gives an empty answer, not an error.
 */
#include "algo/segment/subject.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <queue>

#include "algo/segment/cleanup.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/slic.hpp"

namespace brevanto::segment::subject {

namespace {

using slic::Lab;

float lab_norm(const Lab& p, const Lab& q) {
  const float a = p[0] - q[0], b = p[1] - q[1], c = p[2] - q[2];
  return std::sqrt(a * a + b * b + c * c);
}

// A shortest-path queue entry: the smallest cost first, costs compared by the total order.
struct Item {
  std::size_t node;
  float cost;
  bool operator<(const Item& o) const {
    // std::priority_queue pops the largest: invert so the smallest cost comes first.
    return std::strong_order(cost, o.cost) > 0;
  }
};

}  // namespace

std::uint32_t working_step(std::int64_t w, std::int64_t h) {
  const double s = std::ceil(std::sqrt(static_cast<double>(w) * static_cast<double>(h) / kWorkingPixels));
  return static_cast<std::uint32_t>(std::clamp(s, 1.0, 4294967295.0));
}

// 148630 pixels would give 990 and are held to 400, which limits the pairwise loops in saliency;
// 1500 pixels give 10 and are raised to 16.
std::size_t target_superpixels(std::size_t n) { return std::min<std::size_t>(std::max<std::size_t>(n / 150, 16), 400); }

float otsu(std::span<const float> values) {
  double hist[256] = {};
  for (const float v : values) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    hist[static_cast<std::size_t>(std::round(c * 255.0f))] += 1.0;
  }
  double total = 0.0;
  for (std::size_t i = 0; i < 256; ++i) total += static_cast<double>(i) * hist[i];
  const auto n = static_cast<double>(values.size());
  double wb = 0.0, sumb = 0.0, best = -1.0;
  std::size_t tbest = 0;
  for (std::size_t t = 0; t < 256; ++t) {
    wb += hist[t];
    // Both classes need pixels before their means can be compared; skipping here and stopping on
    // the next line avoids dividing by zero.
    if (wb == 0.0) continue;
    if (wb == n) break;
    sumb += static_cast<double>(t) * hist[t];
    const double d = sumb / wb - (total - sumb) / (n - wb);
    const double between = wb * (n - wb) * d * d;
    if (between > best) {
      best = between;
      tbest = t;
    }
  }
  // The half puts the cut between bins: equal halves at 0.2 and 0.8 fill bins 51 and 204, the
  // first best split is at 51 and the answer is 51.5 / 255 = 0.202. Empty input or a single filled
  // bin leaves tbest at 0, giving about 0.002.
  return static_cast<float>((static_cast<double>(tbest) + 0.5) / 255.0);
}

std::vector<float> saliency(const RgbImage& image) {
  const std::size_t w = image.width, h = image.height, n = std::min(w * h, image.pixels.size());
  if (n == 0 || w == 0 || h == 0) return {};
  std::vector<Lab> lab(n);
  for (std::size_t i = 0; i < n; ++i) lab[i] = slic::rgb_to_lab(image.pixels[i]);
  const slic::Superpixels sp = slic::slic_lab(lab, w, h, target_superpixels(n), 8, 10.0f);
  const std::size_t k = sp.count;
  // Means, centroids, border flags.
  std::vector<std::array<double, 6>> sums(k, {0, 0, 0, 0, 0, 0});
  std::vector<std::uint8_t> border(k, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t l = sp.labels[i], x = i % w, y = i / w;
    auto& t = sums[l];
    t[0] += lab[i][0];
    t[1] += lab[i][1];
    t[2] += lab[i][2];
    // Positions are fractions of the width and height, so the distance falloff used for contrast
    // does not depend on the image size.
    t[3] += static_cast<double>(x) / static_cast<double>(w);
    t[4] += static_cast<double>(y) / static_cast<double>(h);
    t[5] += 1.0;
    if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) border[l] = 1;
  }
  std::vector<Lab> mean(k);
  std::vector<std::array<float, 2>> centroid(k);
  for (std::size_t l = 0; l < k; ++l) {
    const double c = std::max(sums[l][5], 1.0);
    mean[l] = {static_cast<float>(sums[l][0] / c), static_cast<float>(sums[l][1] / c), static_cast<float>(sums[l][2] / c)};
    centroid[l] = {static_cast<float>(sums[l][3] / c), static_cast<float>(sums[l][4] / c)};
  }
  std::vector<std::vector<std::size_t>> adj(k);
  // Links are stored both ways and once each, so looking right and down from each pixel is enough
  // to find every pair.
  const auto link = [&](std::size_t a, std::size_t b) {
    if (a == b) return;
    if (std::find(adj[a].begin(), adj[a].end(), b) == adj[a].end()) adj[a].push_back(b);
    if (std::find(adj[b].begin(), adj[b].end(), a) == adj[b].end()) adj[b].push_back(a);
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      if (x + 1 < w) link(sp.labels[i], sp.labels[i + 1]);
      if (y + 1 < h) link(sp.labels[i], sp.labels[i + w]);
    }
  // Background weight from boundary connectivity. A path's cost sums the colour steps
  // between neighbours; over a texture or a gradient the many small steps inside one region
  // would add up until the middle of the background looks cut off from the border, as
  // salient as a subject. Each step therefore costs only what exceeds the typical step
  // inside a region: the mean, over the superpixels, of the second smallest colour distance
  // to a neighbour (the smallest alone is often a near twin).
  double typical_sum = 0.0;
  std::size_t typical_count = 0;
  for (std::size_t p = 0; p < k; ++p) {
    if (adj[p].size() < 2) continue;
    float first = std::numeric_limits<float>::infinity(), second = first;
    for (const std::size_t j : adj[p]) {
      const float step = lab_norm(mean[p], mean[j]);
      if (step < first) {
        second = first;
        first = step;
      } else if (step < second) {
        second = step;
      }
    }
    if (!std::isfinite(second)) continue;
    typical_sum += second;
    ++typical_count;
  }
  const float clip = typical_count == 0 ? 0.0f : static_cast<float>(typical_sum / static_cast<double>(typical_count));
  std::vector<float> wbg(k), d(k);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (std::size_t s = 0; s < k; ++s) {
    std::fill(d.begin(), d.end(), kInf);
    d[s] = 0.0f;
    std::priority_queue<Item> queue;
    queue.push({s, 0.0f});
    while (!queue.empty()) {
      const Item it = queue.top();
      queue.pop();
      // A cheaper route was found after this entry was queued, so the outdated copy is dropped.
      if (it.cost > d[it.node]) continue;
      for (const std::size_t v : adj[it.node]) {
        // Clamping at 0 keeps step costs from being negative, which this shortest-path search
        // relies on. With a clip of 4, a step of 3 is free and a step of 10 costs 6.
        const float c = it.cost + std::max(lab_norm(mean[it.node], mean[v]) - clip, 0.0f);
        if (c < d[v]) {
          d[v] = c;
          queue.push({v, c});
        }
      }
    }
    float area = 0.0f, length = 0.0f;
    for (std::size_t t = 0; t < k; ++t) {
      // Superpixels reached cheaply count almost fully towards the region around s, distant ones
      // hardly: a path cost of 10 counts 0.61. s counts itself as 1.
      const float e = std::exp(d[t] * d[t] / -200.0f);
      area += e;
      if (border[t]) length += e;
    }
    // Border contact is set against the root of the area so that large and small regions compare
    // alike. No contact gives a background weight of 0, c = 2 gives 0.86.
    const float c = length / std::sqrt(std::max(area, 1e-6f));
    wbg[s] = 1.0f - std::exp(-0.5f * c * c);
  }
  std::vector<float> contrast(k, 0.0f);
  float largest = 0.0f;
  for (std::size_t p = 0; p < k; ++p) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < k; ++i) {
      const float dx = centroid[p][0] - centroid[i][0], dy = centroid[p][1] - centroid[i][1];
      // Contrast counts mostly against nearby superpixels that look like background; at half the
      // image's width away the distance factor is 0.14.
      sum += lab_norm(mean[p], mean[i]) * std::exp(-8.0f * (dx * dx + dy * dy)) * wbg[i];
    }
    contrast[p] = sum;
    largest = std::max(largest, sum);
  }
  std::vector<float> wfg(k);
  for (std::size_t p = 0; p < k; ++p) wfg[p] = contrast[p] / std::max(largest, 1e-6f);
  std::vector<std::vector<float>> wpj(k);
  for (std::size_t p = 0; p < k; ++p)
    for (const std::size_t j : adj[p]) {
      const float dist = lab_norm(mean[p], mean[j]);
      // The 0.1 keeps some smoothing across strong colour edges; equal colours reach 1.1.
      wpj[p].push_back(0.1f + std::exp(dist * dist / -200.0f));
    }
  // Each update makes a score the weighted mean of 1 (weight wfg), 0 (weight wbg) and its
  // neighbours' scores, so similar neighbours even out while clear foreground and background hold
  // their ends. Updating s in place lets later superpixels of a sweep use the new values at once.
  std::vector<float> s = wfg;
  for (int sweep = 0; sweep < 200; ++sweep)
    for (std::size_t p = 0; p < k; ++p) {
      float num = wfg[p], den = wfg[p] + wbg[p];
      for (std::size_t e = 0; e < adj[p].size(); ++e) {
        num += wpj[p][e] * s[adj[p][e]];
        den += wpj[p][e];
      }
      s[p] = num / std::max(den, 1e-6f);
    }
  // Pixel term.
  double ms[3] = {0, 0, 0};
  for (const Lab& c : lab)
    for (int a = 0; a < 3; ++a) ms[a] += c[a];
  const Lab lab_mean{static_cast<float>(ms[0] / static_cast<double>(n)), static_cast<float>(ms[1] / static_cast<double>(n)),
                     static_cast<float>(ms[2] / static_cast<double>(n))};
  std::vector<Lab> blur = lab, tmp(n);
  // Two passes of a 1-2-1 blur, rows then columns, with edge pixels repeated. tmp holds the row
  // result, so the column step does not read pixels it has already overwritten.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t l = y * w + (x == 0 ? 0 : x - 1), r = y * w + std::min(x + 1, w - 1);
        for (int a = 0; a < 3; ++a)
          tmp[y * w + x][a] = (blur[l][a] + 2.0f * blur[y * w + x][a] + blur[r][a]) / 4.0f;
      }
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t u = (y == 0 ? 0 : y - 1) * w + x, v = std::min(y + 1, h - 1) * w + x;
        for (int a = 0; a < 3; ++a) blur[y * w + x][a] = (tmp[u][a] + 2.0f * tmp[y * w + x][a] + tmp[v][a]) / 4.0f;
      }
  }
  std::vector<float> ft(n);
  float ft_max = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    ft[i] = lab_norm(blur[i], lab_mean);
    ft_max = std::max(ft_max, ft[i]);
  }
  ft_max = std::max(ft_max, 1e-6f);
  float smin = std::numeric_limits<float>::infinity(), smax = -std::numeric_limits<float>::infinity();
  for (const float v : s) {
    smin = std::fmin(smin, v);
    smax = std::fmax(smax, v);
  }
  const float range = std::max(smax - smin, 1e-6f);
  std::vector<float> out(n);
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    // Three quarters region score, one quarter distance from the mean colour: the top superpixel
    // with ft at half its maximum gets 0.875 before the final stretch.
    out[i] = (s[sp.labels[i]] - smin) * 0.75f / range + ft[i] * 0.25f / ft_max;
    lo = std::fmin(lo, out[i]);
    hi = std::fmax(hi, out[i]);
  }
  const float span = std::max(hi - lo, 1e-6f);
  // A flat map has hi equal to lo and becomes 0 throughout, which select_subject then answers with
  // none.
  for (float& v : out) v = (v - lo) / span;
  return out;
}

Expected<std::optional<selection::Region>> select_subject(Sampler& sampler, const Rect& r) {
  const std::int64_t w = std::int64_t{r.x1} - r.x0, h = std::int64_t{r.y1} - r.y0;
  if (w <= 3 || h <= 3) return std::nullopt;
  const std::uint32_t step = working_step(w, h);
  try {
    auto image = sampler.rgb_scaled(r, step);
    if (!image) return std::unexpected(std::move(image.error()));
    const std::vector<float> map = saliency(*image);
    float t = otsu(map);
    // Without the lower bound, the 0.002 that otsu gives for a one-bin map would mark almost any
    // nonzero value as subject.
    if (!std::isnan(t)) t = std::clamp(t, 0.15f, 0.85f);
    const float t_low = 0.4f * t;
    const std::size_t ww = image->width, hh = image->height;
    if (ww == 0 || hh == 0) return std::nullopt;
    std::vector<std::uint8_t> trimap(ww * hh);
    bool any = false;
    for (std::size_t y = 0; y < hh; ++y)
      for (std::size_t x = 0; x < ww; ++x) {
        const std::size_t i = y * ww + x;
        const float v = map[i];
        // Saliency is tested before the border, so a subject that touches the edge can still be
        // kept. With t = 0.5, inner values from 0.2 up to 0.5 become probable background, while
        // lower ones are fixed as background.
        if (v >= t) {
          trimap[i] = grabcut::kProbableForeground;
          any = true;
        } else if (x == 0 || y == 0 || x + 1 == ww || y + 1 == hh || v < t_low) {
          trimap[i] = grabcut::kBackground;
        } else {
          trimap[i] = grabcut::kProbableBackground;
        }
      }
    if (!any) return std::nullopt;
    const auto models = grabcut::grabcut(*image, trimap, 6);
    if (!models) return std::nullopt;
    // The mask is taken from trimap after grabcut has run on it, so this loop must stay behind
    // that call.
    std::vector<std::uint8_t> mask(trimap.size());
    for (std::size_t i = 0; i < mask.size(); ++i)
      mask[i] = trimap[i] == grabcut::kForeground || trimap[i] == grabcut::kProbableForeground ? 1 : 0;
    const std::vector<std::uint8_t> cleaned = clean_mask(mask, ww, hh, 0.2f, 0.05f);
    if (std::find(cleaned.begin(), cleaned.end(), 1) == cleaned.end()) return std::nullopt;
    return finish_region(sampler, r, step, cleaned, ww, hh, &*models);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(0));
  }
}

}  // namespace brevanto::segment::subject
