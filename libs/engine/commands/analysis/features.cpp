/*
 * Groups the set pixels of a mask into connected features, diagonal neighbours included, and
 * measures the area, bounds, contour length and gray statistics of each. measure_features does the
 * labelling and measuring, summary folds its results into one record, and feature_values writes
 * either kind into a JSON row. The gray input is a plane of floats such as gray_values fills.
 * Depth scaling is applied to the gray statistics before they reach feature_values, while lengths
 * and areas stay in pixels until that function applies its own scale.
 */
#include "engine/commands/analysis/features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/parallel.hpp"

namespace brevanto::analysis_cmds {

namespace {

// Marks a pixel that belongs to no feature; being the largest value, it can never win the minimum
// taken during labelling.
constexpr std::uint32_t kFeatureNone = std::numeric_limits<std::uint32_t>::max();
constexpr double kFeatureHalfDiagonal = 0.7071067811865476;
constexpr double kFeatureDiagonal = 1.4142135623730951;

// The root of a label, halving the path on the way.
std::uint32_t feature_root(std::vector<std::uint32_t>& parent, std::uint32_t l) {
  while (parent[l] != l) {
    parent[l] = parent[parent[l]];
    l = parent[l];
  }
  return l;
}

double feature_round4(double v) { return std::round(v * 10000.0) / 10000.0; }

json::Value feature_num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

// The 16-bit form in which median samples are kept; median divides by 65535 to undo it. An input
// of 0.5 gives 32767.5, which rounds to 32768.
std::uint16_t gray_sample(float g) {
  const float k = std::clamp(g, 0.0f, 1.0f);
  return static_cast<std::uint16_t>(std::min(std::round(static_cast<double>(k) * 65535.0), 65535.0));
}

// Reorders the caller's vector. An empty one gives 0.
double median(std::vector<std::uint16_t>& samples) {
  if (samples.empty()) return 0.0;
  const std::size_t n = samples.size(), mid = n / 2;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(mid), samples.end());
  const double at = samples[mid];
  if (n % 2 == 1) return at / 65535.0;
  // After nth_element nothing before mid is larger than the element at mid, so the largest of that
  // part is the other middle value. For {10, 40, 20, 30} the two are 30 and 20, giving 25 / 65535.
  const double below = *std::max_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(mid));
  return (at + below) * 0.5 / 65535.0;
}

void gray_values(std::span<const std::array<float, 4>> rgba, std::span<float> out) {
  // Each range writes only its own elements of out, which must be at least as long as rgba.
  parallel::for_ranges(rgba.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const auto& p = rgba[i];
      // Single precision, each product rounded before the sum (no fused multiply-add).
      const float r = 0.3f * p[0], g = 0.59f * p[1], b = 0.11f * p[2];
      const float rg = r + g;
      out[i] = rg + b;
    }
  });
}

// Expects mask and gray to hold width * height values in row order; x0 and y0 shift only the
// reported bounds. Features come back in the order in which a row-by-row scan first meets them.
std::vector<Feature> measure_features(std::span<const std::uint8_t> mask, std::span<const float> gray,
                                      std::uint32_t width, std::uint32_t height, std::int32_t x0, std::int32_t y0,
                                      double depth_scale) {
  const std::size_t w = width, h = height, n = w * h;
  std::vector<std::uint32_t> labels(n, kFeatureNone);
  std::vector<std::uint32_t> parent;
  // 1-4. One pass with union-find over the neighbours left, up-left, up, up-right.
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t c = 0; c < w; ++c) {
      const std::size_t i = r * w + c;
      // Only the lowest bit counts: 1 and 255 are set, 2 is not.
      if ((mask[i] & 1u) == 0) continue;
      // Order of the merge: left, up, up-left, up-right.
      std::uint32_t nb[4] = {kFeatureNone, kFeatureNone, kFeatureNone, kFeatureNone};
      if (c > 0) nb[0] = labels[i - 1];
      if (r > 0) {
        nb[1] = labels[i - w];
        if (c > 0) nb[2] = labels[i - w - 1];
        if (c + 1 < w) nb[3] = labels[i - w + 1];
      }
      std::uint32_t v = kFeatureNone;
      for (const std::uint32_t l : nb)
        if (l != kFeatureNone) v = std::min(v, feature_root(parent, l));
      if (v == kFeatureNone) {
        v = static_cast<std::uint32_t>(parent.size());
        parent.push_back(v);
      } else {
        for (const std::uint32_t l : nb) {
          if (l == kFeatureNone) continue;
          // Looked up again here, since a merge earlier in this loop may have changed the root.
          const std::uint32_t root = feature_root(parent, l);
          // v is the smallest root, so a parent is never larger than its child and the walk in
          // feature_root always ends.
          if (root != v) parent[root] = v;
        }
      }
      labels[i] = v;
    }
  }
  // 5. Compact numbers in order of each feature's first pixel.
  std::vector<std::uint32_t> number(parent.size(), kFeatureNone);
  std::uint32_t features = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (labels[i] == kFeatureNone) continue;
    const std::uint32_t root = feature_root(parent, labels[i]);
    if (number[root] == kFeatureNone) number[root] = features++;
    labels[i] = number[root];
  }
  std::vector<Feature> out(features);
  if (features == 0) return out;
  // 6. Contour length over the padded grid, row shares adding into their own sums.
  const auto at = [&](std::ptrdiff_t c, std::ptrdiff_t r) -> std::uint32_t {
    if (c < 0 || r < 0 || c >= static_cast<std::ptrdiff_t>(w) || r >= static_cast<std::ptrdiff_t>(h)) return kFeatureNone;
    return labels[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c)];
  };
  std::vector<std::vector<double>> shares;
  std::mutex shares_lock;
  parallel::for_ranges(h + 1, 64, [&](std::size_t begin, std::size_t end) {
    // Each range adds into its own array, so the lock is needed only to hand the array over.
    std::vector<double> sum(features, 0.0);
    for (std::size_t ry = begin; ry < end; ++ry) {
      const std::ptrdiff_t y = static_cast<std::ptrdiff_t>(ry) - 1;
      for (std::ptrdiff_t j = -1; j < static_cast<std::ptrdiff_t>(w); ++j) {
        const std::uint32_t tl = at(j, y), tr = at(j + 1, y), br = at(j + 1, y + 1), bl = at(j, y + 1);
        const int k = (tl != kFeatureNone) + (tr != kFeatureNone) + (br != kFeatureNone) + (bl != kFeatureNone);
        if (k == 0 || k == 4) continue;
        // The contour cuts off one corner of the window when one or three pixels are set, runs
        // straight through when two adjacent ones are, and cuts two corners when two diagonal ones
        // are. A lone pixel appears in four windows and gets 4 * 0.7071 = 2.8284.
        double len = kFeatureHalfDiagonal;
        if (k == 2) len = ((tl != kFeatureNone && br != kFeatureNone) || (tr != kFeatureNone && bl != kFeatureNone)) ? kFeatureDiagonal : 1.0;
        // All pixels of a 2 by 2 window touch one another, so the set ones share a feature and any
        // of them can name it.
        const std::uint32_t f = tl != kFeatureNone ? tl : tr != kFeatureNone ? tr : br != kFeatureNone ? br : bl;
        sum[f] += len;
      }
    }
    const std::lock_guard<std::mutex> hold(shares_lock);
    shares.push_back(std::move(sum));
  });
  for (const auto& sum : shares)
    for (std::uint32_t f = 0; f < features; ++f) out[f].perimeter += sum[f];
  // 7. Area, bounds, gray statistics; the median samples grouped by feature.
  std::vector<double> gray_sum(features, 0.0);
  // Counts go one place up, so that the running sum turns them into start positions: areas 3 and 2
  // give 0, 3, 5. Feature l then owns the samples from offset[l] up to offset[l + 1].
  std::vector<std::size_t> offset(features + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] != kFeatureNone) ++offset[labels[i] + 1];
  for (std::uint32_t f = 0; f < features; ++f) offset[f + 1] += offset[f];
  std::vector<std::uint16_t> samples(offset[features]);
  std::vector<std::size_t> fill(offset.begin(), offset.end() - 1);
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t c = 0; c < w; ++c) {
      const std::size_t i = r * w + c;
      const std::uint32_t l = labels[i];
      if (l == kFeatureNone) continue;
      Feature& f = out[l];
      f.area += 1.0;
      const std::int32_t px = x0 + static_cast<std::int32_t>(c), py = y0 + static_cast<std::int32_t>(r);
      // The far edges are exclusive, so a single pixel has width and height 1.
      const Rect one{px, py, px + 1, py + 1};
      f.bounds = f.bounds.is_empty() ? one : Rect::union_(f.bounds, one);
      const double g = gray[i];
      f.gray_min = std::min(f.gray_min, g);
      f.gray_max = std::max(f.gray_max, g);
      gray_sum[l] += g;
      const double k = std::clamp(g, 0.0, 1.0);
      // Bins come from the clamped value before depth scaling: 0.5 * 255 = 127.5 falls in bin 128.
      ++f.histogram[static_cast<std::size_t>(std::round(k * 255.0))];
      samples[fill[l]++] = gray_sample(gray[i]);
    }
  }
  // 8. Finish each feature.
  for (std::uint32_t l = 0; l < features; ++l) {
    Feature& f = out[l];
    f.gray_mean = depth_scale * gray_sum[l] / std::max(f.area, 1.0);
    f.gray_min *= depth_scale;
    f.gray_max *= depth_scale;
    std::vector<std::uint16_t> own(samples.begin() + static_cast<std::ptrdiff_t>(offset[l]),
                                   samples.begin() + static_cast<std::ptrdiff_t>(offset[l + 1]));
    f.gray_median = depth_scale * median(own);
  }
  return out;
}

// The overall median cannot be derived from the features' medians, so all the samples are passed
// in; median reorders them.
Feature summary(const std::vector<Feature>& features, std::vector<std::uint16_t>& all_samples, double depth_scale) {
  Feature s;
  double weighted = 0.0;
  for (const Feature& f : features) {
    for (std::size_t b = 0; b < 256; ++b) s.histogram[b] += f.histogram[b];
    s.area += f.area;
    s.perimeter += f.perimeter;
    s.bounds = Rect::union_(s.bounds, f.bounds);
    s.gray_min = std::min(s.gray_min, f.gray_min);
    s.gray_max = std::max(s.gray_max, f.gray_max);
    // Weighted by area: areas 1 and 3 with means 10 and 20 give 70 / 4 = 17.5. The means already
    // include depth_scale, so it is not applied again.
    weighted += f.area * f.gray_mean;
  }
  s.gray_mean = weighted / std::max(s.area, 1.0);
  s.gray_median = depth_scale * median(all_samples);
  return s;
}

void feature_values(json::Object& row, const Feature& f, std::uint64_t count, double scale) {
  constexpr double kFourPi = 12.566370614359172;
  row["count"] = json::Value(count);
  // Area takes the scale twice and lengths once: with scale 0.5, 8 pixels become 2.
  row["area"] = feature_num(feature_round4(scale * scale * f.area));
  row["perimeter"] = feature_num(feature_round4(scale * f.perimeter));
  // Capped at 1 because small features overshoot: a lone pixel gives 12.566 / 8 = 1.57. A zero
  // perimeter gives 0 instead of a division by zero.
  const double circ = f.perimeter > 0.0 ? std::min(kFourPi * f.area / (f.perimeter * f.perimeter), 1.0) : 0.0;
  row["circularity"] = feature_num(feature_round4(circ));
  // Converted to double before subtracting, so bounds far apart cannot overflow the integer type.
  const double bh = f.bounds.y1 > f.bounds.y0 ? static_cast<double>(f.bounds.y1) - f.bounds.y0 : 0.0;
  const double bw = f.bounds.x1 > f.bounds.x0 ? static_cast<double>(f.bounds.x1) - f.bounds.x0 : 0.0;
  row["height"] = feature_num(feature_round4(scale * bh));
  row["width"] = feature_num(feature_round4(scale * bw));
  row["grayMin"] = feature_num(feature_round4(f.gray_min));
  row["grayMax"] = feature_num(feature_round4(f.gray_max));
  row["grayMean"] = feature_num(feature_round4(f.gray_mean));
  row["grayMedian"] = feature_num(feature_round4(f.gray_median));
  row["integratedDensity"] = feature_num(feature_round4(f.area * f.gray_mean));
  json::Array hist;
  hist.reserve(256);
  for (const std::uint64_t c : f.histogram) hist.emplace_back(c);
  row["histogram"] = json::Value(std::move(hist));
}

}  // namespace brevanto::analysis_cmds
