/*
 * Creates the compositor's textures and bind groups and uploads float data to them through the
 * queue. Textures made here come from Tex::create; lut_texture fills a new one whole, while
 * write_r32 updates a rectangle of an existing one. The two pattern functions walk the same stored
 * tiles, one to hash them into a key, the other to collect their observers.
 */
#include "gpu/compositor/resources.hpp"

#include <algorithm>

#include "doc/model/pattern.hpp"

namespace brevanto::gpu::compositor {

std::uint32_t texel_bytes(TextureFormat format) {
  switch (format) {
    case TextureFormat::R16Float: return 2;
    case TextureFormat::R32Float: return 4;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Rgba32Float: return 16;
    default: return 4;
  }
}

std::uint32_t working_side(std::int64_t need, std::uint32_t most) {
  // Doubles from 64 until the need fits: 300 with a limit of 2048 gives 512, and a need of zero or
  // less gives 64.
  std::uint32_t side = 64;
  while (side < most && side < need) side *= 2;
  return std::min(side, most);
}

Tex Tex::create(Device& device, const std::string& label, std::uint32_t width, std::uint32_t height,
                TextureFormat format, std::uint32_t usage) {
  Tex t;
  t.texture = device.create_texture(
      {label, {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), 1}, 1, TextureDimension::D2, format, usage});
  t.view = t.texture.create_view();
  return t;
}

std::uint64_t Tex::bytes() const { return std::uint64_t{width()} * height() * texel_bytes(format()); }

void Tex::write_r32(Queue& queue, std::int32_t origin_x, std::int32_t origin_y, const Rect& rect,
                    std::span<const float> values) const {
  if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) return;
  const auto w = static_cast<std::uint32_t>(std::int64_t{rect.x1} - rect.x0);
  const auto h = static_cast<std::uint32_t>(std::int64_t{rect.y1} - rect.y0);
  // Too few values write nothing at all; surplus values are ignored.
  if (values.size() < std::size_t{w} * h) return;
  // The rectangle must not start left of or above the origin, as a negative difference would wrap
  // to a huge texel index. With x0 130 and origin 100, writing starts at texel 30.
  const auto x = static_cast<std::uint32_t>(std::int64_t{rect.x0} - origin_x);
  const auto y = static_cast<std::uint32_t>(std::int64_t{rect.y0} - origin_y);
  queue.write_texture({texture, 0, {x, y, 0}}, std::as_bytes(values.first(std::size_t{w} * h)), {0, 4 * w, h},
                      {w, h, 1});
}

BindGroup texture_group(Device& device, const BindGroupLayout& layout, const std::array<TextureView, 8>& views) {
  std::vector<BindGroupEntry> entries;
  for (std::uint32_t i = 0; i < 8; ++i) entries.push_back({i, views[i]});
  return device.create_bind_group({"qv_compose_pass", layout, entries});
}

Tex lut_texture(Device& device, Queue& queue, const LutRows& rows) {
  const auto n = static_cast<std::uint32_t>(rows.size());
  Tex t = Tex::create(device, "qv_compose_lut", 4096, n, TextureFormat::R32Float,
                      TextureUsageTextureBinding | TextureUsageCopyDst);
  std::vector<float> flat;
  flat.reserve(std::size_t{4096} * n);
  for (const auto& r : rows) {
    flat.insert(flat.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(r.size(), 4096)));
    // Pads a short row with zeros so that each fills the 16384-byte stride of the upload: 4000
    // entries gain 96 zeros, while longer rows were cut at 4096.
    flat.resize(flat.size() + (4096 - std::min<std::size_t>(r.size(), 4096)), 0.0f);
  }
  // Without rows the texture still exists, one texel high, but there is nothing to upload.
  if (n > 0) queue.write_texture({t.texture, 0, {}}, std::as_bytes(std::span(flat)), {0, 16384, n}, {4096, n, 1});
  return t;
}

std::uint64_t pattern_fingerprint(const pattern::Pattern& p) {
  std::uint64_t h = (std::uint64_t{p.width} << 32) + p.height;
  // Multiplying before mixing in each tile makes the result depend on tile order.
  for (const auto& [coord, tile] : p.surface.tiles)
    h = (h * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(std::int64_t{coord.x} << 20) ^
        static_cast<std::uint64_t>(std::int64_t{coord.y}) ^ static_cast<std::uint64_t>(tile.identity());
  return h;
}

std::vector<TileObserver> pattern_tiles(const pattern::Pattern& p) {
  std::vector<TileObserver> out;
  for (const auto& [coord, tile] : p.surface.tiles) out.push_back(tile.observe());
  return out;
}

}  // namespace brevanto::gpu::compositor
