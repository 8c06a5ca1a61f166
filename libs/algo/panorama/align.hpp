// Panorama alignment: from the pairwise matches to one placement per image on a common
// canvas. It estimates the focal length, chooses the projection for Auto, re-fits each
// pair's motion in the projection, grows a spanning tree of pair motions from a reference
// image and refines all motions, the focal length (curved projections) and an optional
// radial distortion by Levenberg-Marquardt on the canvas distances of matched points.
// Pure; the Jacobian columns run on the parallel driver and are gathered in parameter
// order, so the result is the same on any number of threads.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "algo/panorama/motion.hpp"
#include "algo/panorama/placement.hpp"

namespace brevanto::panorama {

struct AlignOptions {
  std::optional<double> focal;           // detection-image pixels; used when above 1
  std::optional<std::size_t> reference;  // ignored when not below the image count
  bool geometric_correction = false;
  Layout layout = Layout::Auto;
};

struct Alignment {
  std::vector<std::optional<Placement>> placements;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> edges;  // (i, j, inliers)
  std::size_t reference = 0;
  double focal = 0.0;
  double distortion = 0.0;
  double rms = 0.0;
  Layout layout = Layout::Perspective;
};

std::optional<Alignment> align(std::span<const ImageFeatures> images, std::span<const PairMatch> pairs,
                               const AlignOptions& options);
// One layout other than Auto from the starting focal length f0.
std::optional<Alignment> align_layout(std::span<const ImageFeatures> images, std::span<const PairMatch> pairs,
                                      const AlignOptions& options, Layout layout, double f0);

}  // namespace brevanto::panorama
