// The features of a measured selection: groups of selected pixels that touch, diagonals
// included (8-connectivity), each with its pixel area, contour length (marching squares
// over the label grid padded by one empty pixel), bounds, gray minimum, maximum, mean and
// median on the document's depth scale, and a 256-bin histogram of the clamped gray
// values. Pure computation over caller buffers: nothing here knows the document.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/json.hpp"
#include "geom/geom.hpp"

namespace brevanto::analysis_cmds {

struct Feature {
  std::array<std::uint64_t, 256> histogram{};
  double area = 0.0;
  double perimeter = 0.0;
  Rect bounds{};  // document pixels; empty until the first pixel
  double gray_min = 1.7976931348623157e308;
  double gray_max = -1.7976931348623157e308;
  double gray_mean = 0.0;
  double gray_median = 0.0;
};

// The features of a width x height rectangle whose top-left pixel sits at (x0, y0):
// `mask` one byte per pixel (selected when its lowest bit is set), `gray` one value per
// pixel, both row-major. Features are numbered by the position of their first pixel in
// row-major order. Gray statistics are multiplied by `depth_scale`.
std::vector<Feature> measure_features(std::span<const std::uint8_t> mask, std::span<const float> gray,
                                      std::uint32_t width, std::uint32_t height, std::int32_t x0, std::int32_t y0,
                                      double depth_scale);

// The median of 16-bit samples as 0..1 (the list is reordered); 0 for none. For an even
// count the mean of the two middle samples.
double median(std::vector<std::uint16_t>& samples);

// The 16-bit sample of a gray value: clamped to 0..1, times 65535, rounded half away.
std::uint16_t gray_sample(float g);

// The summary of all features; `all_samples` are the samples of every selected pixel.
Feature summary(const std::vector<Feature>& features, std::vector<std::uint16_t>& all_samples, double depth_scale);

// Inserts the selection data points of `f` into `row` with "count" = count and the
// distances scaled by `scale` (logical units per pixel).
void feature_values(json::Object& row, const Feature& f, std::uint64_t count, double scale);

// Gray = 0.3 R + 0.59 G + 0.11 B in single precision for every RGBA pixel, on the pool.
void gray_values(std::span<const std::array<float, 4>> rgba, std::span<float> out);

}  // namespace brevanto::analysis_cmds
