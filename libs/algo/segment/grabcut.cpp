/*
 * Alternates colour-model fitting with grid cuts, and uses that loop to pick out the object inside
 * a box. object_select takes the region and step from object_area, reads a reduced image, marks a
 * trimap, runs grabcut on it and turns the resulting codes into a mask for clean_mask and
 * finish_region. The trimap is the state that links the passes: its codes split the pixels into
 * the two sample sets, and the cut's labels are written back as codes for the next pass.
 */
#include "algo/segment/grabcut.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "algo/segment/gmm.hpp"
#include "algo/segment/grid_cut.hpp"

namespace brevanto::segment::grabcut {

namespace {

constexpr std::size_t kSampleBudget = 40000;
constexpr float kLambda = 50.0f;

// Box edges and margins are added in 64 bits and brought back here, so 2147483640 + 8 becomes
// 2147483647 instead of wrapping to a negative edge.
std::int32_t sat(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

std::optional<Models> grabcut(const RgbImage& image, std::span<std::uint8_t> trimap, std::size_t iters) {
  const float beta = contrast_beta(image);
  // The cut uses other codes than the trimap: 1 fixed foreground, 2 fixed background, 0 undecided.
  // Built once, because the passes rewrite only the two probable codes, and both of those map to
  // 0.
  std::vector<std::uint8_t> hard(trimap.size());
  for (std::size_t i = 0; i < trimap.size(); ++i)
    hard[i] = trimap[i] == kForeground ? 1 : (trimap[i] == kBackground ? 2 : 0);
  const std::size_t n = std::min(trimap.size(), image.pixels.size());
  std::optional<Models> current;
  for (std::size_t pass = 1; pass <= std::max<std::size_t>(iters, 1); ++pass) {
    std::vector<Rgb> fg_samples, bg_samples;
    for (std::size_t i = 0; i < n; ++i)
      (trimap[i] == kForeground || trimap[i] == kProbableForeground ? fg_samples : bg_samples).push_back(image.pixels[i]);
    fg_samples = subsample(fg_samples, kSampleBudget);
    bg_samples = subsample(bg_samples, kSampleBudget);
    Models models;
    // The first pass has no model to refine, so it fits both from scratch. A failure here returns
    // before any label is written, leaving the trimap as the caller passed it.
    if (!current) {
      auto fg = gmm::Gmm::fit_em(fg_samples, 5, 3, 2e-5f);
      if (!fg) return std::nullopt;
      auto bg = gmm::Gmm::fit_em(bg_samples, 5, 3, 2e-5f);
      if (!bg) return std::nullopt;
      models = {std::move(*fg), std::move(*bg)};
    } else {
      // A side whose refit yields nothing keeps its previous model, so a later pass never ends the
      // run for lack of one.
      auto fg = current->first.refit(fg_samples);
      auto bg = current->second.refit(bg_samples);
      models = {fg ? std::move(*fg) : current->first, bg ? std::move(*bg) : current->second};
    }
    const auto [fg_cost, bg_cost] = data_costs(std::span(image.pixels).first(std::min(image.pixels.size(), image.width * image.height)),
                                               models.first, models.second);
    const std::vector<std::uint8_t> labels = grid_cut(image, fg_cost, bg_cost, hard, kLambda, beta);
    std::size_t changed = 0;
    for (std::size_t p = 0; p < std::min(labels.size(), trimap.size()); ++p)
      if (trimap[p] == kProbableBackground || trimap[p] == kProbableForeground) {
        // Setting bit 1 turns label 0 into kProbableBackground (2) and label 1 into
        // kProbableForeground (3), so the pixel stays open to change in the next pass.
        const auto code = static_cast<std::uint8_t>(labels[p] | 2u);
        changed += code != trimap[p] ? 1 : 0;
        trimap[p] = code;
      }
    current = std::move(models);
    // Stops once fewer than 1 entry in 2000 changed: with 100000 entries, 49 changes end the loop
    // and 50 do not. The models were moved into current first, so the returned pair is the one
    // that produced these labels.
    if (changed * 2000 < trimap.size()) break;
  }
  return current;
}

std::optional<WorkingArea> object_area(const Rect& bounds, const Rect& box, std::size_t budget) {
  const Rect in{std::max(box.x0, bounds.x0), std::max(box.y0, bounds.y0), std::min(box.x1, bounds.x1),
                std::min(box.y1, bounds.y1)};
  const std::int64_t iw = std::int64_t{in.x1} - in.x0, ih = std::int64_t{in.y1} - in.y0;
  if (iw <= 1 || ih <= 1) return std::nullopt;
  // The margin supplies background around the box. A longer side of 210 gives ceil(31.5) = 32
  // pixels; a side of 30 gives 5, which is raised to 8.
  const float mf = std::ceil(0.15f * static_cast<float>(std::max(iw, ih)));
  const std::int64_t m = std::max<std::int64_t>(8, static_cast<std::int64_t>(mf));
  Rect r{std::max(sat(in.x0 - m), bounds.x0), std::max(sat(in.y0 - m), bounds.y0), std::min(sat(in.x1 + m), bounds.x1),
         std::min(sat(in.y1 + m), bounds.y1)};
  if (r.x1 <= r.x0 || r.y1 <= r.y0) r = Rect{0, 0, 0, 0};
  const double area = static_cast<double>(std::int64_t{r.x1} - r.x0) * static_cast<double>(std::int64_t{r.y1} - r.y0);
  // The step divides both sides, hence the square root: 3000 x 2000 pixels with a budget of
  // 1000000 give sqrt(6) = 2.45, rounded up to 3. A budget of 0 counts as 1 to avoid dividing by
  // zero.
  const double s = std::ceil(std::sqrt(area / static_cast<double>(std::max<std::size_t>(budget, 1))));
  return WorkingArea{in, r, static_cast<std::uint32_t>(std::clamp(s, 1.0, 4294967295.0))};
}

Expected<std::optional<selection::Region>> object_select(Sampler& sampler, const Rect& bounds, const Rect& box,
                                                         std::size_t budget) {
  const auto area = object_area(bounds, box, budget);
  if (!area) return std::nullopt;
  const Rect in = area->inner, r = area->region;
  const std::uint32_t step = area->step;
  try {
    auto image = sampler.rgb_scaled(r, step);
    if (!image) return std::unexpected(std::move(image.error()));
    const std::size_t w = image->width, h = image->height;
    std::vector<std::uint8_t> trimap(w * h, kBackground);
    bool outside = false;
    for (std::size_t j = 0; j < h; ++j)
      for (std::size_t i = 0; i < w; ++i) {
        const std::int64_t x = r.x0 + step / 2 + std::int64_t{step} * static_cast<std::int64_t>(i);
        const std::int64_t y = r.y0 + step / 2 + std::int64_t{step} * static_cast<std::int64_t>(j);
        if (x >= in.x0 && x < in.x1 && y >= in.y0 && y < in.y1)
          trimap[j * w + i] = kProbableForeground;
        else
          outside = true;
      }
    // With no pixel outside the box the background model would have no samples, so a frame along
    // the image edge is forced to background. Its width is a 25th of half the shorter side, at
    // least 1: a 400 x 300 image gets 150 / 25 = 6 pixels.
    if (!outside && w > 0 && h > 0) {
      const std::size_t f = std::max<std::size_t>(1, (std::min(w, h) / 2) / 25);
      for (std::size_t j = 0; j < h; ++j)
        for (std::size_t i = 0; i < w; ++i)
          if (j < f || j + f >= h || i < f || i + f >= w) trimap[j * w + i] = kBackground;
    }
    const auto models = grabcut(*image, trimap, 8);
    if (!models) return std::nullopt;
    std::vector<std::uint8_t> mask(w * h);
    for (std::size_t i = 0; i < mask.size(); ++i)
      mask[i] = trimap[i] == kForeground || trimap[i] == kProbableForeground ? 1 : 0;
    const std::vector<std::uint8_t> cleaned = clean_mask(mask, w, h, 0.1f, 0.002f);
    return finish_region(sampler, r, step, cleaned, w, h, &*models);
  } catch (const std::bad_alloc&) {
    // Failed allocations in the vectors and the cut arrive as exceptions; they become an error
    // value here.
    return std::unexpected(Error::out_of_memory(0));
  }
}

}  // namespace brevanto::segment::grabcut
