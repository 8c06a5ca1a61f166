// The kit the per-dab and whole-stroke retouching passes share for moving pixels between a
// tiled Surface and flat float buffers and writing processed pixels back through brush
// coverage.
//
// Whole-stroke tools compute the coverage of the whole stroke (stroke_coverage), build a
// source Region over its rectangle and call apply_coverage once. Per-dab tools read the
// target over the stroke's rectangle into a Region, copy it to a working region, run an
// effect (a DabEffect such as Smudge::dab) on the working region for every dab with that
// dab's Footprint, and finally call mix_back with the region as read and the working one.
//
// Samples are normalised 0..1 in the surface's own channel layout (Surface::read_region):
// the colour channels of the mode, then alpha when the surface has one. The mask of
// apply_coverage and mix_back is the selection: its first sample, normalised, scales the
// paint; a pixel of an unstored tile reads the mask's default pixel; no mask means 1.
//
// Nothing here fails. Callers guarantee the preconditions: a source or processed region
// covers the rectangle written and has at least the surface's channels, a coverage list
// holds one value per pixel of its rectangle. Each function reads the surface once and
// writes it once (one write_region for the whole rectangle) and allocates nothing per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "geom/geom.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::paint::retouch {

// A rectangle of float pixels cut out of a surface: `channels` samples per pixel, row-major
// over `rect`; an empty rectangle holds no samples.
struct Region {
  std::vector<float> data;
  Rect rect;
  std::size_t channels = 0;

  // The surface's samples over `r`.
  static Region read(const Surface& surface, const Rect& r);
  // The part inside `r`, with the same channels; the zero rectangle and no samples when
  // they do not meet.
  Region crop(const Rect& r) const;

  // Sample 0 of the pixel at document position (x, y), which must lie in `rect`.
  float* pixel(std::int32_t x, std::int32_t y) {
    return data.data() + index(x, y);
  }
  const float* pixel(std::int32_t x, std::int32_t y) const { return data.data() + index(x, y); }

  bool operator==(const Region&) const = default;

 private:
  std::size_t index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(((std::int64_t{y} - rect.y0) * rect.width() + (std::int64_t{x} - rect.x0)) *
                                    static_cast<std::int64_t>(channels));
  }
};

// The coverage of one dab over `rect`, row-major, 0..1.
struct Footprint {
  std::vector<float> coverage;
  Dab dab;
  std::uint64_t index = 0;  // the dab's position in its stroke, from 0
  Rect rect;
};

// The shape of a per-dab effect: changes the working region under one dab.
using DabEffect = std::function<void(Region&, const Footprint&)>;

// The rectangle the special passes give a dab: e = ceil(r) + 1 around the centre's pixel,
// r being the radius, times 1.4142135 for a sampled tip; saturating.
Rect dab_rect(const Dab& dab, bool sampled_tip);
// The window a smudge of reach `radius` picks up around the dab's centre pixel (the centre
// rounded down): the square of side 2 radius + 1, saturating.
Rect pickup_window(const Dab& dab, std::int32_t radius);
// The union of dab rectangles as the passes grow it: an empty union is replaced by the next
// rectangle, a non-empty one grows only by non-empty rectangles.
Rect grow(const Rect& acc, const Rect& r);

// The dense coverage of a whole stroke (rendered without a target, at zoom 1): the map's
// bounds and its values row by row.
std::pair<Rect, std::vector<float>> stroke_coverage(const Stroke& stroke);

// Blends `source` (covering `rect`, the surface's layout) into the surface through a
// stroke's coverage, the mask and the opacity; `lock_alpha` keeps every alpha and leaves
// transparent pixels alone. Returns `rect`, or the zero rectangle when it is empty.
Rect apply_coverage(Surface& surface, const Rect& rect, std::span<const float> coverage, const Surface* mask,
                    bool lock_alpha, const Region& source, BlendMode mode, float opacity);

// Writes `processed` back over `rect`, interpolated from `base` (the pixels as read) by the
// mask and the opacity (clamped to 0..1); alpha-weighted when the surface has alpha and it
// is not locked.
void mix_back(Surface& surface, const Region& base, const Region& processed, const Rect& rect, const Surface* mask,
              bool lock_alpha, float opacity);
// The same, computed in `processed`'s own buffer instead of a copy of `base` when
// `processed` covers exactly `rect` with the surface's channels and `base` covers `rect`
// (otherwise mix_back itself): the pixels written are the same; on the in-place road
// `processed` over `rect` holds them afterwards, on the other it is left as it was.
void mix_back_in_place(Surface& surface, const Region& base, Region& processed, const Rect& rect, const Surface* mask,
                       bool lock_alpha, float opacity);
// mix_back_in_place without the pixels as read held in a region: `as_read(y, row)` fills
// `row` (rect's width times the surface's channels) with the samples as read of row y of
// `rect`. It is called from several threads at once, for different rows. Precondition:
// `processed` covers exactly `rect` with the surface's channels ("processed region is not
// the rectangle").
void mix_back_rows(Surface& surface, Region& processed, const Rect& rect, const Surface* mask, bool lock_alpha,
                   float opacity, const std::function<void(std::int32_t, std::span<float>)>& as_read);

// One smudge stroke: the finger picks up a window of paint on its first dab and drags it,
// keeping `strength` of what it carries and taking the rest from under it after each dab.
struct Smudge {
  bool has_alpha = false;
  std::size_t alpha_index = 0;               // the mode's colour-channel count
  std::optional<std::vector<float>> finger_color;  // finger painting: the foreground colour
  // The carried window, (2 radius + 1)^2 pixels, colour premultiplied with alpha; absent
  // until the first dab.
  std::optional<std::vector<float>> carried;
  float strength = 0.0f;  // 0..1
  std::int32_t radius = 0;

  // The per-dab effect. An empty region changes nothing (and picks nothing up).
  void dab(Region& region, const Footprint& footprint);
};

}  // namespace brevanto::paint::retouch
