// Ctx: the render context of one render (or of a series of renders of one document).
//
// It holds the settings derived once from the document (mode, depth, the transfer gamma
// handed to adjustment layers, canvas, global light), the render's prepared patterns and
// the caches that the tiles of a render share across pool threads: compiled vector
// masks, effect maps, and the region the effect maps were prepared for. Plain fields are
// read-only; each cache has its own lock, held only for a lookup, an insertion or a
// purge. When fx_region and fx_maps are locked together, fx_region is taken first.
//
// The context holds the document and the patterns by shared ownership, so caches keyed
// by the address of a record in the document can never meet a freed and reused address
// while the context lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Document;
namespace effects {
// The effect maps of one layer over one area (defined with the effect maps).
struct FxMaps;
}  // namespace effects

// A vector mask compiled once for a render (defined by the mask code).
struct VectorMaskCell;

// The compiled vector masks of one render, keyed by the identity (address) of each
// layer's vector-mask record. The lock is held only to find or insert a cell; the cell
// itself is filled once by the first tile that needs it. Entries live as long as the
// context.
class RenderVectorMasks {
 public:
  // The cell under `record`: the one held when `usable` accepts it, otherwise a new one
  // from `make`, which replaces it.
  std::shared_ptr<VectorMaskCell> cell(
      const void* record, const std::function<bool(const VectorMaskCell&)>& usable,
      const std::function<std::shared_ptr<VectorMaskCell>()>& make) const;

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_map<const void*, std::shared_ptr<VectorMaskCell>> cells_;
};

struct FxEntry {
  std::shared_ptr<const effects::FxMaps> maps;
  bool trimmed = false;  // cut to the region the maps were prepared for
};

struct Ctx {
  std::optional<float> gamma;  // transfer gamma for adjustment layers; absent: sRGB data
  std::shared_ptr<const PreparedPatterns> patterns;
  Rect canvas;
  float light_angle = 120.0f;     // global light, degrees
  float light_altitude = 30.0f;
  RenderVectorMasks vector_masks;
  mutable std::mutex fx_maps_lock;
  mutable std::unordered_map<std::uint64_t, FxEntry> fx_maps;  // guarded by fx_maps_lock
  mutable std::mutex fx_region_lock;
  mutable std::optional<Rect> fx_region;  // guarded by fx_region_lock
  std::shared_ptr<const Document> doc;    // null for a single-layer render
  SampleType depth = SampleType::F32;
  ColorMode mode = ColorMode::Rgb;

  Ctx() = default;
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  // The context of a document render: gamma 1.0 for 32-bit float documents, 1.732 for
  // 8- and 16-bit Bitmap, Grayscale and Duotone documents, none for the others; canvas
  // {0, 0, width, height}; the document's global light, depth and mode; empty caches.
  static std::unique_ptr<Ctx> for_doc(std::shared_ptr<const Document> doc,
                                      std::shared_ptr<const PreparedPatterns> patterns);
  // The context of a single-layer render over `region`: no gamma, no patterns (RGB),
  // light 120 / 30, no document, 32-bit float, RGB.
  static std::unique_ptr<Ctx> single_layer(const Rect& region);

  // The render's prepared patterns; an empty set (RGB) when the context has none.
  const PreparedPatterns& patterns_or_none() const;

  // Records `region` as the prepared region; when it differs from the last one, drops
  // the effect maps that were trimmed to the last region.
  void enter_region(const Rect& region) const;
};

// The gamma a document of this mode and depth hands to its adjustment layers.
std::optional<float> adjustment_gamma(ColorMode mode, SampleType depth);

}  // namespace brevanto
