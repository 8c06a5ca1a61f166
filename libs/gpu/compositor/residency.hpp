// Tile residency: the layer surfaces and masks a composite reads, kept on the GPU as one
// texture per layer, role and page. A resident holds a shared reference to every tile it
// uploaded, so an edit of the surface (which always makes a new tile) is found by a
// pointer comparison and only the changed tiles are converted and uploaded again.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "gpu/compositor/plan.hpp"
#include "gpu/compositor/resources.hpp"
#include "raster/tile.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::gpu::compositor {

// How a surface becomes texels: the texture format and the conversion. 32-bit float
// content goes to RGBA32Float so that values beyond the half-float range stay finite.
enum class TexelKind : std::uint8_t { RgbaU8Native = 0, RgbaU8 = 1, RgbaF16 = 2, MaskU8Native = 3, MaskF32 = 4, RgbaF32 = 5 };

TexelKind texel_kind(Role role, const PixelFormat& format);
TextureFormat kind_format(TexelKind kind);
std::uint32_t kind_texel_bytes(TexelKind kind);
inline std::uint64_t kind_tile_bytes(TexelKind kind) { return std::uint64_t{kind_texel_bytes(kind)} * kTilePixels; }

struct ResidentKey {
  LayerId layer;
  Role role = Role::Content;
  std::int32_t col = 0, row = 0;
  auto operator<=>(const ResidentKey& o) const {
    if (auto c = layer.value <=> o.layer.value; c != 0) return c;
    if (auto c = static_cast<int>(role) <=> static_cast<int>(o.role); c != 0) return c;
    if (auto c = col <=> o.col; c != 0) return c;
    return row <=> o.row;
  }
  bool operator==(const ResidentKey& o) const { return (*this <=> o) == 0; }
};

struct Resident {
  std::vector<float> default_pixel;
  Tex tex;
  std::map<TileCoord, TileRef> held_tiles;
  Rect rect;
  std::uint64_t doc = 0;
  std::uint64_t used_frame = 0, used_tick = 0;
  std::optional<std::uint64_t> cmyk_space;
  bool alpha = false;
  SampleType sample = SampleType::U8;
  ColorMode mode = ColorMode::Rgb;
  bool default_nonzero = false;
  TexelKind kind = TexelKind::RgbaU8Native;
  // (x1 − x0) × (y1 − y0) × bytes per texel, each factor 0 when negative.
  std::uint64_t bytes() const;
};

// Where a resident's texel (0, 0) lies and its extent.
struct Placed {
  ResidentKey key;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The texels of one whole tile (256 × 256, rows packed) of the surface at (col, row); with
// no tile, a tile of the surface's default pixel. Uses the calling thread's CMYK space.
std::vector<std::uint8_t> convert_tile(const Surface& surface, const TileRef* tile, TexelKind kind, std::int32_t col,
                                       std::int32_t row);
// convert_tile of every (tile, first position) pair on the data-parallel pool, in order.
// The document's CMYK space (the calling thread's) is installed in every task.
std::vector<std::vector<std::uint8_t>> convert_tiles(const Surface& surface,
                                                     std::span<const std::pair<const TileRef*, TileCoord>> batch,
                                                     TexelKind kind);
// Half precision of a float, round to nearest even; beyond the range infinity; NaN quiet
// with its sign.
std::uint16_t f32_to_f16(float v);
// The half of i / 65535 for a 16-bit sample i (the process-wide table).
std::uint16_t half_of_u16(std::uint16_t i);

}  // namespace brevanto::gpu::compositor
