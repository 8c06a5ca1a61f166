// What the filter driver, kernel dispatch and the filter routines share during one run:
// the kernel context every tile routine receives, the answer of a run, and the blending
// of a filtered tile with the unfiltered pixels through a selection.
//
// The interrupt pair is base's Interrupt (cancel check and progress sink); both are called
// from pool threads and from the calling thread at once, so both must be thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "color/color.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Surface;

namespace image {
struct Image;
}

// The image being filtered: its whole rectangle (the canvas), its colour mode and whether
// its last channel is alpha (filtered as coverage, not like colour).
struct KernelContext {
  Rect bounds;
  ColorMode mode = ColorMode::Rgb;
  bool alpha = false;
  bool operator==(const KernelContext&) const = default;
};

// Why a filter run gave no surface. Cancelled: the cancel check fired (the caller reports
// the command as cancelled). Refused: the filter cannot run on this input in this build
// (its routine is missing, a size or channel limit, a routine that gave a tile of the
// wrong size); `reason` says which, and callers report it as a failure. OutOfMemory: a
// buffer of the run could not be had.
struct FilterError {
  enum class Kind : std::uint8_t { Cancelled, Refused, OutOfMemory };
  Kind kind = Kind::Cancelled;
  std::string reason;

  static FilterError cancelled() { return {Kind::Cancelled, {}}; }
  static FilterError refused(std::string why) { return {Kind::Refused, std::move(why)}; }
  static FilterError out_of_memory(std::string what) { return {Kind::OutOfMemory, std::move(what)}; }

  // "cancelled", the refusal's reason, or the allocation error's text.
  std::string message() const;
  bool operator==(const FilterError&) const = default;
};

// Blends a tile's filtered samples in place with the unfiltered ones through the
// selection's first channel s (clamped to 0..1; a NaN passes): s >= 1 keeps the filtered
// pixel; otherwise o + s (v - o) with o the unfiltered sample at the pixel, or s v where
// the unfiltered image does not cover it.
void mix_selection(std::span<float> samples, const Rect& tile, const Surface& selection,
                   const image::Image& unfiltered);

}  // namespace brevanto
