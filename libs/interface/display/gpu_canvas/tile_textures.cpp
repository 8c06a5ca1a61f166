// The tile textures of one resident document: the grid, its memory cost, writes of texel
// rectangles, mip rebuilds under a dirty rectangle, and the conversion of composited float
// pixels into texels.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/parallel.hpp"
#include "codecs/image.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"

namespace brevanto::gpu_canvas {

namespace {

// Sums and products stick at UINT64_MAX instead of wrapping, so a size too large to count compares
// as huge in create() rather than as small.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Adds up the whole mip chain of one tile; each side halves rounding down and stops at 1. A 5 x 3
// tile has levels of 15, 2 and 1 texels, so at 4 bytes it costs 72.
std::uint64_t tile_bytes(std::uint32_t w, std::uint32_t h, std::uint64_t bpp) {
  std::uint64_t sum = 0;
  const std::uint32_t levels = mip_levels(w, h);
  // At most 32 levels exist, so the shift stays below the 32 bits of w and h.
  for (std::uint32_t k = 0; k < levels; ++k)
    sum = sat_add(sum, sat_mul(bpp, sat_mul(std::max(1u, w >> k), std::max(1u, h >> k))));
  return sum;
}

// rgba8: a non-number counts as 0 (for alpha that makes all four bytes 0, the colour's
// products being 0 then), every value is clamped to [0, 1], colour is multiplied by alpha,
// and each byte is the truncation of v·255 + 0.5.
#if defined(__SSE2__)
// The same operations in the same order as one value at a time, so the bytes are the same:
// max(v, 0) gives its second operand for a non-number, the conversion truncates, and the
// packing cannot saturate values in [0, 255.5). Four pixels at a time as four planes (the
// alpha plane times 1 stays alpha), then one pixel at a time for the rest.
void rgba8(std::span<const std::array<float, 4>> px, std::byte* out) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  auto unit = [&](__m128 v) { return _mm_min_ps(_mm_max_ps(v, zero), one); };
  // A value of 0.5 gives 127.5 + 0.5, stored as 128.
  auto bytes = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k255), half)); };
  std::size_t i = 0;
  // Written as i + 4 because size() - 4 would wrap for fewer than four pixels.
  for (; i + 4 <= px.size(); i += 4) {
    // Until the transpose, r, g, b and a hold whole pixels 0 to 3, not planes. The loads are
    // unaligned because an array of floats promises only float alignment.
    __m128 r = _mm_loadu_ps(px[i].data()), g = _mm_loadu_ps(px[i + 1].data());
    __m128 b = _mm_loadu_ps(px[i + 2].data()), a = _mm_loadu_ps(px[i + 3].data());
    _MM_TRANSPOSE4_PS(r, g, b, a);  // now the planes of the four pixels
    // Alpha is clamped before it serves as a factor; a raw alpha above 1 or a non-number would
    // spoil the colour products.
    a = unit(a);
    __m128i ri = bytes(_mm_mul_ps(unit(r), a)), gi = bytes(_mm_mul_ps(unit(g), a));
    __m128i bi = bytes(_mm_mul_ps(unit(b), a)), ai = bytes(a);
    // Back to pixel order: (r, g) and (b, a) interleaved, then the pairs.
    const __m128i rg_lo = _mm_unpacklo_epi32(ri, gi), rg_hi = _mm_unpackhi_epi32(ri, gi);
    const __m128i ba_lo = _mm_unpacklo_epi32(bi, ai), ba_hi = _mm_unpackhi_epi32(bi, ai);
    const __m128i p0 = _mm_unpacklo_epi64(rg_lo, ba_lo), p1 = _mm_unpackhi_epi64(rg_lo, ba_lo);
    const __m128i p2 = _mm_unpacklo_epi64(rg_hi, ba_hi), p3 = _mm_unpackhi_epi64(rg_hi, ba_hi);
    // Narrows 32 to 16 to 8 bits; taking p0 to p3 in order keeps the sixteen bytes in pixel order.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), packed);
  }
  for (; i < px.size(); ++i) {
    const __m128 v = unit(_mm_loadu_ps(px[i].data()));
    const float a = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    // The 1 in the top lane keeps alpha from being multiplied by itself.
    const __m128 factor = _mm_set_ps(1.0f, a, a, a);  // (a, a, a, 1) from lane 0 up
    const __m128i b = bytes(_mm_mul_ps(v, factor));
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(b, b), _mm_setzero_si128()));
    // Copied bytewise because out carries no alignment promise for a 32-bit store.
    std::memcpy(out + i * 4, &packed, 4);
  }
}
#else
float unit(float v) {
  v = v > 0.0f ? v : 0.0f;  // a non-number fails the test
  return v < 1.0f ? v : 1.0f;
}
// Needs v in [0, 1]: 1 gives 255.5, which truncates to 255, while a larger value would not fit the
// byte.
std::byte to_byte(float v) { return static_cast<std::byte>(static_cast<std::int32_t>(v * 255.0f + 0.5f)); }

void rgba8(std::span<const std::array<float, 4>> px, std::byte* out) {
  for (std::size_t i = 0; i < px.size(); ++i) {
    const auto& p = px[i];
    const float a = unit(p[3]);
    for (int c = 0; c < 3; ++c) out[i * 4 + c] = to_byte(unit(p[c]) * a);
    out[i * 4 + 3] = to_byte(a);
  }
}
#endif

// Premultiplied like rgba8, but colour is bounded only from below, so highlights survive: 4.0 at
// alpha 0.5 is stored as 2.0.
void rgba16f(std::span<const std::array<float, 4>> px, std::byte* out) {
  for (std::size_t i = 0; i < px.size(); ++i) {
    const auto& p = px[i];
    // The separate test is needed because std::clamp hands a non-number back unchanged; std::max
    // does the same with its first argument below.
    const float a = std::isnan(p[3]) ? 0.0f : std::clamp(p[3], 0.0f, 1.0f);
    std::array<std::uint16_t, 4> h{};
    for (int c = 0; c < 3; ++c) {
      const float v = std::isnan(p[c]) ? 0.0f : std::max(p[c], 0.0f);
      // An infinite colour at alpha 0 multiplies to a non-number, which canvas_half turns into 0.
      h[c] = canvas_half(v * a);
    }
    h[3] = canvas_half(a);
    std::memcpy(out + i * 8, h.data(), 8);
  }
}

}  // namespace

// Gives finite halves only: a non-number becomes 0, and a result that is infinite becomes the
// largest finite half, 65504, with its sign kept.
std::uint16_t canvas_half(float v) {
  if (std::isnan(v)) return 0;
  const std::uint16_t h = codecs::f32_to_f16(v);
  // The mask drops the sign for the test; negative infinity, 0xFC00, comes out as 0xFBFF.
  if ((h & 0x7FFFu) >= 0x7C00u) return static_cast<std::uint16_t>((h & 0x8000u) | 0x7BFFu);
  return h;
}

// Every format other than Rgba16Float counts as 4 bytes, and texels_into makes the same split, so
// a further format must be added in both.
std::uint32_t texel_bytes(gpu::TextureFormat f) { return f == gpu::TextureFormat::Rgba16Float ? 8 : 4; }

// Half floats are used for deep documents only; under Budget a document of exactly kBudgetPixels
// still gets them.
gpu::TextureFormat canvas_format(HighPolicy high, bool deep, std::uint64_t width, std::uint64_t height) {
  const bool f16 = deep && (high == HighPolicy::Always ||
                            (high == HighPolicy::Budget && width * height <= kBudgetPixels));
  return f16 ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8Unorm;
}

// The chain runs down to 1 x 1, so the count is the bit width of the longer side: 256 and 300 both
// give 9, and an empty size gives 1.
std::uint32_t mip_levels(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t m = std::max({w, h, 1u});
  return static_cast<std::uint32_t>(std::bit_width(m));
}

// Counts the grid in four groups instead of walking it. For 600 x 300 with tiles of 256: two full
// tiles, two of 256 x 44 at the bottom, one of 88 x 256 at the right and one 88 x 44 corner. The
// grouping must match the tiles create() makes, or the budget check is wrong.
std::uint64_t canvas_texture_bytes(std::array<std::uint32_t, 2> size, std::uint32_t tile, std::uint64_t bpp) {
  // A tile size of 0 counts as 1, as in create(), which also keeps the divisions defined.
  const std::uint32_t t = std::max(tile, 1u);
  const std::uint32_t w = size[0], h = size[1];
  const std::uint64_t cols = w / t, wr = w % t, rows = h / t, hr = h % t;
  std::uint64_t sum = 0;
  if (w >= t) {
    sum = sat_add(sum, sat_mul(tile_bytes(t, t, bpp), sat_mul(rows, cols)));
    if (hr > 0) sum = sat_add(sum, sat_mul(tile_bytes(t, static_cast<std::uint32_t>(hr), bpp), cols));
  }
  if (wr > 0) {
    if (rows > 0) sum = sat_add(sum, sat_mul(tile_bytes(static_cast<std::uint32_t>(wr), t, bpp), rows));
    if (hr > 0)
      sum = sat_add(sum, tile_bytes(static_cast<std::uint32_t>(wr), static_cast<std::uint32_t>(hr), bpp));
  }
  return sum;
}

void texels_into(gpu::TextureFormat format, std::span<const std::array<float, 4>> pixels,
                 std::vector<std::byte>& out) {
  // Clearing first keeps the capacity for reuse and spares copying old texels when the vector has
  // to grow.
  out.clear();
  out.resize(pixels.size() * texel_bytes(format));
  texels_into(format, pixels, out.data());
}

// The caller must provide pixels.size() * texel_bytes(format) bytes at out; nothing here checks
// it.
void texels_into(gpu::TextureFormat format, std::span<const std::array<float, 4>> pixels, std::byte* out) {
  const bool half = format == gpu::TextureFormat::Rgba16Float;
  const std::size_t bpp = half ? 8 : 4;
  auto convert = [&](std::size_t begin, std::size_t end) {
    auto part = pixels.subspan(begin, end - begin);
    if (half)
      rgba16f(part, out + begin * bpp);
    else
      rgba8(part, out + begin * bpp);
  };
  // Up to this count, equal to 512 x 512 pixels, the conversion stays on the calling thread.
  constexpr std::size_t kOneThread = 262'144;
  if (pixels.size() <= kOneThread) {
    convert(0, pixels.size());
    return;
  }
  // Each pixel converts alone, so any cut of the ranges gives the same bytes.
  parallel::for_ranges(pixels.size(), 65'536, convert);
}

gpu::Buffer init_buffer(gpu::Device& device, const std::string& label, const std::array<std::byte, 16>& contents) {
  gpu::Buffer b = device.create_buffer({label, 16, gpu::BufferUsageUniform | gpu::BufferUsageCopyDst});
  gpu::Queue(device.core()).write_buffer(b, 0, contents);
  return b;
}

std::optional<DocTextures> DocTextures::create(gpu::Device& device, const Resources& res,
                                               std::array<std::uint32_t, 2> size, std::uint32_t tile,
                                               gpu::TextureFormat format) {
  // Checked before any GPU object is made, so a refusal leaves nothing to undo. A document with a
  // zero side passes with no tiles.
  if (canvas_texture_bytes(size, tile, texel_bytes(format)) > res.texture_budget) return std::nullopt;
  const std::uint32_t t = std::max(tile, 1u);
  DocTextures d;
  d.size = size;
  d.format = format;
  // Tiles are laid out row by row, and those in the last row and column are cut to the document's
  // edge.
  for (std::uint32_t y = 0; y < size[1]; y += t) {
    for (std::uint32_t x = 0; x < size[0]; x += t) {
      Tile tl;
      tl.x = x;
      tl.y = y;
      tl.width = std::min(t, size[0] - x);
      tl.height = std::min(t, size[1] - y);
      gpu::TextureDescriptor td;
      td.label = "qv_canvas_tile";
      td.size = {tl.width, tl.height, 1};
      td.mip_level_count = mip_levels(tl.width, tl.height);
      td.format = format;
      // Copy destination serves write(), the render attachment serves the mip passes, and the
      // binding serves sampling.
      td.usage = gpu::TextureUsageTextureBinding | gpu::TextureUsageCopySrc | gpu::TextureUsageCopyDst |
                 gpu::TextureUsageRenderAttachment;
      tl.texture = device.create_texture(td);
      // regenerate_mips samples one level while it draws the next, so it needs a view of each
      // level alone; the full view below goes into the bind group.
      for (std::uint32_t i = 0; i < td.mip_level_count; ++i)
        tl.views.push_back(tl.texture.create_view({"qv_canvas_tile", i, 1}));
      tl.view = tl.texture.create_view();
      // The tile's place in document pixels, four floats that exactly fill the 16-byte uniform
      // buffer.
      const std::array<float, 4> rect{static_cast<float>(tl.x), static_cast<float>(tl.y),
                                      static_cast<float>(tl.width), static_cast<float>(tl.height)};
      tl.buffer = init_buffer(device, "qv_canvas_tile", std::bit_cast<std::array<std::byte, 16>>(rect));
      tl.bind_group = device.create_bind_group(
          {"qv_canvas_tile", res.tile_layout, {{0, tl.view}, {1, gpu::BufferBinding{tl.buffer, 0, std::nullopt}}}});
      d.tiles.push_back(std::move(tl));
    }
  }
  return d;
}

// The stride counts texels, not bytes. The rectangle may span several tiles, and parts outside the
// grid are skipped. Only level 0 is written, so the smaller levels stay stale until
// regenerate_mips runs.
void DocTextures::write(gpu::Queue& queue, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> sz,
                        std::uint32_t stride, std::span<const std::byte> data) const {
  const std::uint64_t bpp = texel_bytes(format);
  // Widened to 64 bits so that origin plus size cannot wrap.
  const std::uint64_t x = origin[0], y = origin[1], x1 = x + sz[0], y1 = y + sz[1];
  for (const Tile& t : tiles) {
    const std::uint64_t ix0 = std::max<std::uint64_t>(x, t.x), iy0 = std::max<std::uint64_t>(y, t.y);
    const std::uint64_t ix1 = std::min<std::uint64_t>(x1, t.x + t.width), iy1 = std::min<std::uint64_t>(y1, t.y + t.height);
    if (ix0 >= ix1 || iy0 >= iy1) continue;
    // Where this tile's part starts in data: a rectangle at x 200 meeting a tile at x 256 skips 56
    // texels, 224 bytes in rgba8.
    const std::uint64_t offset = ((iy0 - y) * stride + (ix0 - x)) * bpp;
    queue.write_texture({t.texture, 0, {static_cast<std::uint32_t>(ix0 - t.x), static_cast<std::uint32_t>(iy0 - t.y), 0}},
                        data.subspan(offset),
                        {0, static_cast<std::uint32_t>(stride * bpp), static_cast<std::uint32_t>(iy1 - iy0)},
                        {static_cast<std::uint32_t>(ix1 - ix0), static_cast<std::uint32_t>(iy1 - iy0), 1});
  }
}

// Takes dirty as two corners, the second exclusive, in document pixels, unlike write's origin and
// size. Level 0 must have been written first.
void DocTextures::regenerate_mips(gpu::Device& device, gpu::Queue& queue, const Resources& res,
                                  std::array<std::uint32_t, 4> dirty) const {
  const bool half = format == gpu::TextureFormat::Rgba16Float;
  // Without a half-float pipeline nothing is drawn and the smaller levels keep their contents.
  if (half && !res.mip_pipeline_16f) return;
  const gpu::RenderPipeline& pipeline = half ? *res.mip_pipeline_16f : res.mip_pipeline;
  // The touched tiles with the dirty rectangle of their current level.
  struct Pending {
    const Tile* tile;
    std::uint32_t x0, y0, x1, y1;
  };
  std::vector<Pending> pending;
  std::size_t levels = 0;
  for (const Tile& t : tiles) {
    const std::uint32_t ix0 = std::max(dirty[0], t.x), iy0 = std::max(dirty[1], t.y);
    const std::uint32_t ix1 = std::min<std::uint64_t>(dirty[2], std::uint64_t{t.x} + t.width);
    const std::uint32_t iy1 = std::min<std::uint64_t>(dirty[3], std::uint64_t{t.y} + t.height);
    // A tile with a single view has no smaller level to rebuild.
    if (ix0 >= ix1 || iy0 >= iy1 || t.views.size() < 2) continue;
    pending.push_back({&t, ix0 - t.x, iy0 - t.y, ix1 - t.x, iy1 - t.y});
    levels = std::max(levels, t.views.size());
  }
  // Level by level across the tiles rather than tile by tile: a level reads the one above
  // it, and a driver that must finish a render target's drawing before sampling it waits
  // once per level for all tiles instead of once per tile and level.
  gpu::CommandEncoder enc = device.create_command_encoder("qv_mips");
  for (std::uint32_t i = 1; i < levels; ++i) {
    for (Pending& p : pending) {
      const Tile& t = *p.tile;
      if (i >= t.views.size()) continue;
      const std::uint32_t lw = std::max(1u, t.width >> i), lh = std::max(1u, t.height >> i);
      // Halves the rectangle outwards and widens it by one texel on each side, so that neighbours
      // sampled from changed texels are redrawn too: [10, 21) becomes [4, 12).
      p.x0 = (p.x0 >> 1) > 0 ? (p.x0 >> 1) - 1 : 0;
      p.y0 = (p.y0 >> 1) > 0 ? (p.y0 >> 1) - 1 : 0;
      // Half rounded up, plus one, held inside the level: for a tile 5 wide, an end of 5 would
      // give 4 and is cut to the level's width of 2.
      p.x1 = std::min(lw, p.x1 - (p.x1 >> 1) + 1);
      p.y1 = std::min(lh, p.y1 - (p.y1 >> 1) + 1);
      const gpu::BindGroup group = device.create_bind_group(
          {"qv_mip", res.mip_layout, {{0, t.views[i - 1]}, {1, res.mip_sampler}}});
      gpu::Texture scratch;
      gpu::TextureView target = t.views[i];
      // On this path the pass draws into a scratch texture and copies back, so the tile's texture
      // is not sampled and drawn to in one pass.
      if (res.dx12) {
        scratch = device.create_texture({"qv_mip_scratch", {lw, lh, 1}, 1, gpu::TextureDimension::D2, format,
                                         gpu::TextureUsageRenderAttachment | gpu::TextureUsageCopySrc});
        target = scratch.create_view();
      }
      {
        // Load keeps the texels outside the scissor. Clearing is enough for the scratch texture,
        // because only the scissored part is copied from it.
        gpu::RenderPassEncoder pass = enc.begin_render_pass(
            {"qv_mip", {{target, res.dx12 ? gpu::LoadOp::Clear : gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.set_scissor_rect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
        pass.draw(3, 1);
        // The pass must end before the copy is recorded, since copies are not allowed inside a
        // render pass.
        pass.end();
      }
      if (res.dx12)
        enc.copy_texture_to_texture({scratch, 0, {p.x0, p.y0, 0}}, {t.texture, i, {p.x0, p.y0, 0}},
                                    {p.x1 - p.x0, p.y1 - p.y0, 1});
    }
  }
  // Runs even when no tile was touched; the command buffer then holds no passes.
  queue.submit(enc.finish());
}

// Rows in one band of about 8 million pixels, rounded up to a multiple of 256: a width of 4096
// gives 2048 and 3000 gives 2816. Wider than kBand the division would yield 0 rows, hence the
// fixed 256.
std::uint32_t band_rows(std::uint32_t width) {
  constexpr std::uint32_t kBand = 8'388'608;
  if (width > kBand) return 256;
  return ((kBand / std::max(width, 1u) + 255) / 256) * 256;
}

}  // namespace brevanto::gpu_canvas
