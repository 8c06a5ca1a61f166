// The pairwise stage of panorama alignment: corner features per image, descriptor matching
// of every image pair with a seeded RANSAC homography, the motion fits, and a focal-length
// estimate from a pair motion. Coordinates are pixels of the detection images. Pure; the
// per-image and per-pair loops run on the parallel driver and gather in index order, and the
// RANSAC seeds depend only on image indices, so results do not depend on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/features/features.hpp"
#include "geom/homography.hpp"

namespace brevanto::panorama {

using Pt = std::pair<double, double>;

// A detection image: luma samples, size and an optional usable-pixel mask.
struct LumaImage {
  std::vector<float> luma;
  std::size_t width = 0;
  std::size_t height = 0;
  std::optional<std::vector<bool>> mask;
};

struct ImageFeatures {
  std::vector<Pt> points;
  std::vector<features::Descriptor256> descriptors;
  std::size_t width = 0;
  std::size_t height = 0;
};

// One accepted image pair (i < j): the inliers in both images, and the motion mapping
// points of j onto points of i.
struct PairMatch {
  std::vector<Pt> points_i;
  std::vector<Pt> points_j;
  std::size_t i = 0;
  std::size_t j = 0;
  Homography motion;
};

enum class MotionKind : std::uint8_t { Translation = 0, Rigid = 1, Similarity = 2, Projective = 3 };

struct RansacResult {
  Homography matrix;
  std::vector<std::size_t> inliers;
};

ImageFeatures detect(std::size_t width, std::size_t height, std::span<const float> luma,
                     const std::vector<bool>* mask, std::size_t budget);
std::vector<ImageFeatures> detect_many(std::span<const LumaImage> images, std::size_t budget);
// Every pair (0,1), (0,2), … matched and fitted; the accepted ones in that order.
std::vector<PairMatch> match_pairs(std::span<const ImageFeatures> images);
std::optional<RansacResult> ransac_motion(MotionKind kind, std::span<const Pt> src, std::span<const Pt> dst,
                                          std::size_t iterations, std::uint64_t seed, double threshold);
std::optional<Homography> fit_motion(MotionKind kind, std::span<const Pt> src, std::span<const Pt> dst);
// The focal length implied by a pair motion mapping image j onto image i.
std::optional<double> focal_from_homography(const Homography& motion, std::pair<double, double> centre_i,
                                            std::pair<double, double> centre_j);

}  // namespace brevanto::panorama
