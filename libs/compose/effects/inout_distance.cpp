#include "compose/effects/inout_distance.hpp"

#include <algorithm>
#include <utility>

#include "compose/effects/distance.hpp"
#include "compose/effects/sharp_edges.hpp"
#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

namespace {

std::vector<float> exact_inside(const Map& map) {
  // The uncovered pixels are the seeds.
  const std::vector<std::uint8_t> mask = covered(map, [](float c) { return c <= kCovered; });
  const EdtResult edt = edt_nearest(mask, map.width, map.height);
  return par_fill<float>(mask.size(), map.width, [&](std::size_t i) {
    return mask[i] ? -0.5f : edt.distances[i] - 0.5f;
  });
}

std::vector<float> exact_outside(const Map& map) {
  // The covered pixels are the seeds.
  const std::vector<std::uint8_t> mask = covered(map, [](float c) { return c > kCovered; });
  const EdtResult edt = edt_nearest(mask, map.width, map.height);
  const std::size_t n = map.values.size();
  return par_fill<float>(mask.size(), map.width, [&](std::size_t i) {
    if (mask[i]) return -0.5f;
    // The distance to the nearest covered pixel's centre, corrected by how much of that
    // pixel is empty. The transform's nearest index lies within the map; the check only
    // keeps a malformed map from being read past its end.
    const std::size_t near = edt.nearest[i];
    const float empty = near < n ? 1.0f - std::min(map.values[near], 1.0f) : 0.0f;
    return edt.distances[i] - 0.5f + empty;
  });
}

std::vector<float> chamfer_inside(const Map& map) {
  // The starting distances: 0 on uncovered pixels, the relative coverage on partly
  // covered ones. A map whose values do not match its size starts from its own values.
  const bool sized = map.values.size() == map.width * map.height;
  const std::size_t w = std::max<std::size_t>(map.width, 1);
  std::vector<float> d = par_fill<float>(map.values.size(), map.width, [&](std::size_t i) {
    const float c = map.values[i];
    if (c <= kCovered) return 0.0f;
    const float loc = sized ? local_coverage_at(map, i % w, i / w) : c;
    return loc < kFullyCovered ? loc : kFar;
  });
  chamfer_distances(d, map.width, map.height);
  par_each(d.size(), map.width, [&](std::size_t i) {
    d[i] = map.values[i] > kCovered ? d[i] - 0.5f : -0.5f;
  });
  return d;
}

std::vector<float> chamfer_outside(const Map& map) {
  std::vector<float> d = par_fill<float>(map.values.size(), map.width, [&](std::size_t i) {
    const float c = map.values[i];
    return c > kCovered ? 1.0f - std::min(c, 1.0f) : kFar;
  });
  chamfer_distances(d, map.width, map.height);
  par_each(d.size(), map.width, [&](std::size_t i) {
    d[i] = map.values[i] > kCovered ? -0.5f : d[i] - 0.5f;
  });
  return d;
}

}  // namespace

std::vector<float> dist_inside_by(const Map& map, bool chamfer) {
  return chamfer ? chamfer_inside(map) : exact_inside(map);
}

std::vector<float> dist_outside_by(const Map& map, bool chamfer) {
  return chamfer ? chamfer_outside(map) : exact_outside(map);
}

std::vector<float> distance_field(std::uint8_t kind, FloatVector data, std::size_t width,
                                  std::size_t height, float size) {
  Map map{std::move(data), width, height};
  switch (kind) {
    case 0:
      return dist_outside_by(map, false);
    case 1:
      return dist_inside_by(map, false);
    case 2:
      return bevel_dist_outside(map, sharp_edges(map), size);
    case 3:
      return bevel_dist_inside(map, sharp_edges(map), size);
    case 4:
      return dist_outside_by(map, true);
    case 5:
      for (float& v : map.values) v = 1.0f - v;
      return dist_outside_by(map, true);
    case 6:
      return dist_inside_by(map, true);
    default:
      return dist_outside_by(local_coverage(map), true);
  }
}

}  // namespace brevanto::effects
