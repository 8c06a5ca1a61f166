// The stored records that hang off a layer record: its pixel mask, its effects, the cached
// pixels of a fill layer and the frames of a video layer. Every raster in them is a
// SurfaceM; the retained PSD bytes of the effects are a blob named by its content.
//
// All four are objects written in field order and read with keys in any order, unknown
// keys skipped. A float beyond the 32-bit range is refused on reading, naming the field
// (manifest/finite_read.hpp); no other range is checked.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/record_fwd.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/video.hpp"
#include "format/manifest/stored.hpp"
#include "format/manifest/surface.hpp"

namespace brevanto::manifest {

// A pixel mask: the layer mask's own field list, all five keys required.
template <>
struct StoredTraits<LayerMask> {
  static constexpr std::string_view name = "MaskM";
  static constexpr bool finite_read = true;
  static LayerMask defaults();
};
using MaskM = Stored<LayerMask>;

// A layer's effects: the effects' own field list. "enabled" and "items" required (items:
// one-key effect objects in order); "psd_raw" (the blob of the retained PSD effects data)
// and "reference" (the effects reference point [x, y]) written as null when absent and
// read as absent when missing or null.
template <>
struct StoredTraits<Effects> {
  static constexpr std::string_view name = "EffectsM";
  static constexpr bool finite_read = true;
  static Effects defaults();
};
using EffectsM = Stored<Effects>;

// The pixels of a fill layer and the fill they were rendered from: the fill cache's own
// field list, both keys required.
template <>
struct StoredTraits<FillCache> {
  static constexpr std::string_view name = "FillCacheM";
  static constexpr bool finite_read = true;
  static FillCache defaults();
};
using FillCacheM = Stored<FillCache>;

// The frames of a video layer: the video data's own field list. "frames", "source" and
// "fps" required; "original_frames" left out when absent (read as absent when missing or
// null); "show_altered" always written, false when missing. The frame counts are matched
// by the layer conversion, not here.
template <>
struct StoredTraits<video::VideoData> {
  static constexpr std::string_view name = "VideoDataM";
  static constexpr bool finite_read = true;
  static video::VideoData defaults();
};
using VideoDataM = Stored<video::VideoData>;

}  // namespace brevanto::manifest
