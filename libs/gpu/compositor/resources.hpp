// The GPU resources every part of the compositor uses: a texture with its default view
// (Tex), the bind group of one draw's eight textures, lookup textures from 4096-entry
// rows, and the fingerprint that keys pattern textures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "geom/geom.hpp"
#include "gpu/compositor/plan.hpp"
#include "gpu/device/device.hpp"
#include "raster/tile.hpp"

namespace brevanto::pattern {
struct Pattern;
}

namespace brevanto::gpu::compositor {

struct Tex {
  Texture texture;
  TextureView view;

  // A 2D texture of one mip level and one sample and its default view; a width or height
  // below 1 becomes 1.
  static Tex create(Device& device, const std::string& label, std::uint32_t width, std::uint32_t height,
                    TextureFormat format, std::uint32_t usage);
  std::uint32_t width() const { return texture.width(); }
  std::uint32_t height() const { return texture.height(); }
  TextureFormat format() const { return texture.format(); }
  std::uint64_t bytes() const;

  // Writes `values` (rect's width × height, row after row) into an R32Float texture whose
  // texel (0, 0) stands for the document point (origin_x, origin_y). Nothing for an
  // empty or inverted rectangle.
  void write_r32(Queue& queue, std::int32_t origin_x, std::int32_t origin_y, const Rect& rect,
                 std::span<const float> values) const;
};

// Bytes per texel of the formats the compositor uses.
std::uint32_t texel_bytes(TextureFormat format);

// The side of a working texture (an accumulator slot, a prefix cell) that must hold `need`
// pixels along one axis: the smallest power of two from 64 that does, and never more than
// `most` (the chunk side, itself a power of two of at least 64). A small document pays for
// a small texture, and a region that changes a little keeps the texture it has.
std::uint32_t working_side(std::int64_t need, std::uint32_t most);

// The bind group "qv_compose_pass" of one draw: binding i holds view i, in the order
// tex_a, tex_b, layer_tex, mask_tex, lut_tex, tex_c, map_tex, pat_tex.
BindGroup texture_group(Device& device, const BindGroupLayout& layout, const std::array<TextureView, 8>& views);

// The lookup texture "qv_compose_lut": 4096 wide, one texture row per row.
Tex lut_texture(Device& device, Queue& queue, const LutRows& rows);

// A pattern's fingerprint: its size, then every stored tile's coordinate and identity in
// tile order (wrapping arithmetic).
std::uint64_t pattern_fingerprint(const pattern::Pattern& pattern);
// The observers of a pattern's stored tiles: held with a cached texture, they keep the
// tiles' identities from being reused by new tiles while the entry lives.
std::vector<TileObserver> pattern_tiles(const pattern::Pattern& pattern);

}  // namespace brevanto::gpu::compositor
