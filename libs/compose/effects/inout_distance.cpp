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
  const Map loc = local_coverage(map);
  const std::size_t n = map.values.size();
  std::vector<float> start(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float c = map.values[i];
    if (c <= kCovered)
      start[i] = 0.0f;
    else if (loc.values[i] < kFullyCovered)
      start[i] = loc.values[i];
    else
      start[i] = kFar;
  }
  const ChamferResult d = chamfer_from(std::move(start), map.width, map.height);
  std::vector<float> out(std::min(n, d.distances.size()));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = map.values[i] > kCovered ? d.distances[i] - 0.5f : -0.5f;
  return out;
}

std::vector<float> chamfer_outside(const Map& map) {
  const std::size_t n = map.values.size();
  std::vector<float> start(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float c = map.values[i];
    start[i] = c > kCovered ? 1.0f - std::min(c, 1.0f) : kFar;
  }
  const ChamferResult d = chamfer_from(std::move(start), map.width, map.height);
  std::vector<float> out(std::min(n, d.distances.size()));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = map.values[i] > kCovered ? -0.5f : d.distances[i] - 0.5f;
  return out;
}

}  // namespace

std::vector<float> dist_inside_by(const Map& map, bool chamfer) {
  return chamfer ? chamfer_inside(map) : exact_inside(map);
}

std::vector<float> dist_outside_by(const Map& map, bool chamfer) {
  return chamfer ? chamfer_outside(map) : exact_outside(map);
}

std::vector<float> distance_field(std::uint8_t kind, std::vector<float> data, std::size_t width,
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
