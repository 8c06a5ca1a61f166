// Effect-map programs: one layer effect as a short list of map passes (Stage), each an
// effect-map kernel with its inputs and parameters, plus the distance fields the passes
// read, a content key and the reach of each pass. Overlays need no map: their program is
// empty. The CPU-side helpers that prepare inputs live here too: the layer's shape
// coverage in bands, rectangle crops of float maps and the cache key of a group layer's
// content.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/pattern.hpp"
#include "geom/geom.hpp"
#include "gpu/compositor/plan.hpp"

namespace brevanto {
struct Document;
struct Layer;
class Surface;
namespace effects {
struct Effect;
}
namespace siphash {
class Hasher13;
}
}  // namespace brevanto

namespace brevanto::gpu::compositor {

// The eight distance-field kinds of the CPU compositor (0 exact outside … 7 outside the
// local coverage).
using FieldKind = std::uint8_t;

struct MapInput {
  enum class Kind : std::uint8_t { Shape, Field, StageOut };
  Kind kind = Kind::Shape;
  std::uint64_t index = 0;  // the field kind or the stage index
  static MapInput shape() { return {}; }
  static MapInput field(FieldKind k) { return {Kind::Field, k}; }
  static MapInput stage(std::size_t i) { return {Kind::StageOut, i}; }
  bool operator==(const MapInput&) const = default;
};

struct Stage {
  std::optional<std::uint32_t> out;
  std::optional<pattern::Pattern> pattern;
  std::optional<MapInput> a, b, c;
  std::shared_ptr<const std::vector<float>> lut;
  Vec4 p0{}, p1{}, p3{}, p4{};
  std::int32_t reach = 0;
  Kernel kernel = Kernel::MShift;
};

struct MapProgram {
  std::vector<Stage> stages;
  std::vector<std::pair<FieldKind, std::int32_t>> fields;
  std::uint64_t key = 0;
  std::uint64_t outputs = 0;

  // One reach per stage: what it reads beyond the pixel it writes, through its inputs.
  static std::vector<std::int32_t> stage_reach(const std::vector<Stage>& stages,
                                               const std::function<std::int32_t(FieldKind)>& field_reach);
};

// The program of one effect. `local_outline` is read by Stroke only.
MapProgram program_with(const effects::Effect& effect, bool local_outline, std::span<const pattern::Pattern> patterns,
                        float global_angle, float global_altitude, double origin_x, double origin_y);

// The bytes the program key hashes (SipHash-1-3, keys zero, lowest bit then set to 1).
std::vector<std::uint8_t> key_bytes(const MapProgram& program);

// The values of `to` out of a row-major map covering `from` (`to` must lie inside it).
std::vector<float> crop(std::span<const float> data, const Rect& from, const Rect& to);

// One distance field of the kind over `region` (inside `avail`, the rectangle the
// row-major shape coverage covers), computed in bands of max(margin, 128) rows on the
// pool, each band grown by the margin and cut to `avail`, the field measured up to
// `reach` pixels. `band` (tests) hears each band's rectangle.
std::vector<float> field_banded(FieldKind kind, std::int32_t margin, std::int32_t reach, std::span<const float> shape,
                                const Rect& avail, const Rect& region,
                                const std::function<void(const Rect&)>& band = {});

// The layer's shape coverage over the region, row-major, computed in bands of 128 rows
// on the pool. `band` (tests) hears each band's rectangle.
std::vector<float> shape(const Document& doc, const Layer& layer, const Rect& region,
                         const std::function<void(const Rect&)>& band = {});

// The content fingerprint of a group layer for the effect-map cache: SipHash-1-3 (keys
// zero) of the global light's angle and altitude, every child walked bottom to top, and
// the group's pixel mask. Surfaces enter by their stored tiles' positions and identities
// (addresses), never by their pixels, so a key is only meaningful while the tiles it saw
// are alive: whoever keeps a key keeps the layer it was made from.
namespace group_key {

// Feeds one layer into h: id, visibility, clipping, opacity, fill, blend mode; its content
// (a raster's surface; a group's artboard and children, recursively; an adjustment's or a
// fill's settings, with the cached fill raster; the raster a text, shape or smart object
// holds); its pixel mask; its vector mask and effects; then the byte 254. Name, locks and
// label are left out.
void walk(const Layer& layer, siphash::Hasher13& h);
// Feeds one surface into h: its pixel format and default pixel, the byte 255, then every
// stored tile in coordinate order as x, y (4 bytes each) and identity (8 bytes).
void surface_fp(const Surface& surface, siphash::Hasher13& h);
// The key of the group layer `group` of `doc`.
std::uint64_t of(const Document& doc, const Layer& group);

}  // namespace group_key

}  // namespace brevanto::gpu::compositor
