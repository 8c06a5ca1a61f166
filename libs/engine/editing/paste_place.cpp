#include "engine/editing/paste_place.hpp"

#include <cmath>
#include <vector>

#include "algo/resample/resample.hpp"
#include "algo/selection/mask.hpp"
#include "doc/model/mask.hpp"
#include "engine/editing/clip.hpp"

namespace brevanto::edit_cmds {

namespace {

std::int32_t paste_place_round(double v) {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(r);
}

}  // namespace

std::array<std::int32_t, 2> paste_offset(const Clip& clip, const Rect& canvas,
                                         const std::optional<std::array<double, 2>>& center,
                                         bool in_place) {
  const Rect& c = clip.bounds;
  if (in_place) return {0, 0};
  const bool inside = c.x0 >= canvas.x0 && c.y0 >= canvas.y0 && c.x1 <= canvas.x1 && c.y1 <= canvas.y1;
  if (inside && !center) return {0, 0};
  const double tx = center ? (*center)[0] : (double(canvas.x0) + double(canvas.x1)) / 2.0;
  const double ty = center ? (*center)[1] : (double(canvas.y0) + double(canvas.y1)) / 2.0;
  return {paste_place_round(tx - (double(c.x0) + double(c.x1)) / 2.0),
          paste_place_round(ty - (double(c.y0) + double(c.y1)) / 2.0)};
}

std::optional<std::array<double, 2>> paste_center(const std::optional<json::Value>& center, const Rect& canvas) {
  if (!center) return std::nullopt;
  if (const json::Array* a = center->if_array(); a != nullptr && a->size() >= 2) {
    auto num = [](const json::Value& v) { return v.if_number() != nullptr ? v.if_number()->as_f64() : 0.0; };
    return std::array<double, 2>{num((*a)[0]), num((*a)[1])};
  }
  return std::array<double, 2>{(double(canvas.x0) + double(canvas.x1)) / 2.0,
                               (double(canvas.y0) + double(canvas.y1)) / 2.0};
}

Surface shifted(const Surface& surface, std::int32_t dx, std::int32_t dy) {
  return resample::translate_surface(surface, dx, dy);
}

Surface outside_mask(const Surface& selection, const Rect& canvas) {
  Rect clip = Rect::intersect(selection.content_bounds(), canvas);
  if (clip.is_empty()) clip = Rect{};
  std::vector<float> v = selection::mask_from_surface(&selection, clip);
  for (float& x : v) x = 1 - x;
  Surface mask = LayerMask::reveal_all().surface;
  if (!clip.is_empty()) mask.write_region(clip, v);
  return mask;
}

}  // namespace brevanto::edit_cmds
