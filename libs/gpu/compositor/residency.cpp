/*
 * Converts surface tiles to texels and keeps one texture per resident key in step with its
 * surface. Compositor::sync first makes sure that a texture of the right rectangle and format
 * exists, copying over what the previous one still holds, and then compares the surface's tiles
 * with the references kept in held_tiles. Tiles that differ are grouped by identity, converted in
 * parallel batches and written by put_tiles; positions that lost their tile get the default pixel
 * again. Conversion picks the cheapest path the formats allow, from a plain byte copy to the
 * surface's general colour reader. The rectangle's edges must lie on tile boundaries, since tiles
 * are written whole.
 */
#include "gpu/compositor/residency.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "base/parallel.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "gpu/compositor/compositor.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu::compositor {

namespace {

// The shifts by 8 in sync rely on this being 256.
constexpr std::int32_t kTile = 256;
// Bounds how many converted tiles are held in memory at once: 64 tiles of 256 × 256 texels at 16
// bytes come to 64 MiB.
constexpr std::size_t kBatch = 64;

// Callers compute in 64 bits and narrow here. Column 8388607 ends at 2^31, one more than the type
// can hold, so its edge becomes 2^31 - 1 instead of wrapping to a negative number.
std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool grey_mode(ColorMode m) { return m == ColorMode::Bitmap || m == ColorMode::Grayscale || m == ColorMode::Duotone; }

std::uint8_t to_u8(float v) {
  // NaN becomes 0 first, since clamp would pass it through and converting NaN to an integer is
  // undefined.
  const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
  // Adding one half makes the truncation round: 0.5 gives 128. For 1.0 the sum is 255.5, and the
  // min holds it at 255.
  return static_cast<std::uint8_t>(std::min(255.0f, c * 255.0f + 0.5f));
}

// The tile (col, row) as a rectangle, edges saturating.
Rect tile_rect(std::int32_t col, std::int32_t row) {
  return {sat32(std::int64_t{col} * kTile), sat32(std::int64_t{row} * kTile), sat32((std::int64_t{col} + 1) * kTile),
          sat32((std::int64_t{row} + 1) * kTile)};
}

// An empty outer rectangle contains nothing; sync relies on this while no part of an old texture
// has been kept.
bool inside(const Rect& inner, const Rect& outer) {
  return !outer.is_empty() && inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Compares bits, not values, so a default pixel holding NaN equals itself and does not force a new
// texture on every sync. The empty test avoids handing memcmp null pointers.
bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Writes one converted tile to every listed position of the resident's texture; the bytes
// sent to the queue.
std::uint64_t put_tiles(Device& device, Queue& queue, CommandEncoder& encoder, const Resident& r,
                        std::span<const TileCoord> positions, std::span<const std::uint8_t> texels) {
  if (positions.empty()) return 0;
  const std::uint32_t row_bytes = kind_texel_bytes(r.kind) * kTile;
  const auto origin = [&](TileCoord c) {
    // Tile coordinates may be negative, but the texture starts at the rectangle's corner: with x0
    // = -512, tile -1 goes to texel 256.
    return Origin3d{static_cast<std::uint32_t>(std::int64_t{c.x} * kTile - r.rect.x0),
                    static_cast<std::uint32_t>(std::int64_t{c.y} * kTile - r.rect.y0), 0};
  };
  // A single position is written directly. Several positions share one upload to a scratch
  // texture, followed by GPU copies recorded in the caller's encoder, which take effect only once
  // that encoder is submitted. Either way the returned size counts the texels once.
  if (positions.size() == 1) {
    queue.write_texture({r.tex.texture, 0, origin(positions[0])}, std::as_bytes(texels), {0, row_bytes, kTile},
                        {kTile, kTile, 1});
    return texels.size();
  }
  const Tex scratch = Tex::create(device, "qv_tile_scratch", kTile, kTile, kind_format(r.kind),
                                  TextureUsageCopySrc | TextureUsageCopyDst);
  queue.write_texture({scratch.texture, 0, {}}, std::as_bytes(texels), {0, row_bytes, kTile}, {kTile, kTile, 1});
  for (TileCoord c : positions)
    encoder.copy_texture_to_texture({scratch.texture, 0, {}}, {r.tex.texture, 0, origin(c)}, {kTile, kTile, 1});
  return texels.size();
}

std::uint16_t read_u16(const std::uint8_t* p) {
  std::uint16_t v;
  // The byte pointer carries no alignment promise for 16-bit reads, so the value is copied out.
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

// The native kinds are chosen only where the stored bytes already are the texels: RGB with alpha,
// or a grey mask without alpha, both 8-bit. Other masks become 32-bit float, and other 8-bit
// content is converted to RGBA.
TexelKind texel_kind(Role role, const PixelFormat& f) {
  if (role == Role::Mask)
    return f.mode == ColorMode::Grayscale && f.sample == SampleType::U8 && !f.alpha ? TexelKind::MaskU8Native
                                                                                     : TexelKind::MaskF32;
  if (f.sample == SampleType::U8)
    return f.mode == ColorMode::Rgb && f.alpha ? TexelKind::RgbaU8Native : TexelKind::RgbaU8;
  return f.sample == SampleType::U16 ? TexelKind::RgbaF16 : TexelKind::RgbaF32;
}

TextureFormat kind_format(TexelKind k) {
  switch (k) {
    // Both 8-bit RGBA kinds share a format; they differ only in whether convert_tile may copy the
    // bytes.
    case TexelKind::RgbaU8Native:
    case TexelKind::RgbaU8: return TextureFormat::Rgba8Unorm;
    case TexelKind::RgbaF16: return TextureFormat::Rgba16Float;
    case TexelKind::MaskU8Native: return TextureFormat::R8Unorm;
    case TexelKind::MaskF32: return TextureFormat::R32Float;
    case TexelKind::RgbaF32: return TextureFormat::Rgba32Float;
  }
  return TextureFormat::Rgba8Unorm;
}

std::uint32_t kind_texel_bytes(TexelKind k) {
  switch (k) {
    case TexelKind::RgbaF16: return 8;
    case TexelKind::MaskU8Native: return 1;
    case TexelKind::RgbaF32: return 16;
    // Covers the two 8-bit RGBA kinds and the single-channel float mask.
    default: return 4;
  }
}

std::uint64_t Resident::bytes() const {
  return static_cast<std::uint64_t>(rect.width()) * static_cast<std::uint64_t>(rect.height()) * kind_texel_bytes(kind);
}

// Works on the bit pattern: the sign is set aside, and the magnitude goes to the NaN, overflow,
// subnormal or normal case. With the sign cleared, patterns order like the values, so plain
// integer comparisons select the case.
std::uint16_t f32_to_f16(float v) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t ax = x & 0x7FFFFFFFu;
  if (ax > 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7E00u);  // NaN
  // This test starts at 65536. Values from 65520 up to there take the normal path below, where
  // rounding carries them into 0x7C00, the infinity pattern.
  if (ax >= 0x47800000u) {
    // 65520 and above round to infinity (the largest half is 65504).
    if (ax == 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7C00u);
    return static_cast<std::uint16_t>(sign | 0x7C00u);
  }
  const float a = std::bit_cast<float>(ax);
  if (ax < 0x38800000u) {
    // Subnormal half (or zero): units of 2^-24, round to nearest even.
    const float q = a * 16777216.0f;  // exact scaling
    const float r = std::nearbyint(q);  // default rounding: nearest, ties to even
    // Rounding may reach 1024, which is 0x0400, the smallest normal half, so the carry needs no
    // special case.
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(r));
  }
  // Normal: keep 10 mantissa bits, round to nearest even on the 13 dropped bits.
  std::uint32_t m = ax + 0xFFFu + ((ax >> 13) & 1u);
  // The sum carries into the kept bits when the dropped ones exceed one half, or equal it while
  // the lowest kept bit is odd; that makes ties go to even.
  m >>= 13;
  // Moves the exponent bias from 127 to 15. For 1.0 the shifted pattern is 0x1FC00, and taking off
  // 0x1C000 leaves 0x3C00.
  m -= (127u - 15u) << 10;
  return static_cast<std::uint16_t>(sign | m);
}

std::uint16_t half_of_u16(std::uint16_t i) {
  // Built on the first call; the language makes that initialisation thread-safe, so conversion
  // tasks on several threads may call this at once. Later calls are a single lookup.
  static const std::vector<std::uint16_t> table = [] {
    std::vector<std::uint16_t> t(65536);
    for (std::uint32_t k = 0; k < 65536; ++k)
      t[k] = f32_to_f16(static_cast<float>(static_cast<double>(k) / 65535.0));
    t[65535] = 0x3C00;
    return t;
  }();
  return table[i];
}

// Tries its paths from cheapest to most general: raw bytes, 16-bit samples through the half table,
// floats copied as they are, masks, then full colour conversion. Without a tile the first three
// are skipped and the default pixel fills the result; col and row are then not read.
std::vector<std::uint8_t> convert_tile(const Surface& s, const TileRef* tile, TexelKind kind, std::int32_t col,
                                       std::int32_t row) {
  const PixelFormat f = s.format;
  const std::size_t n = kTilePixels;
  std::vector<std::uint8_t> out(n * kind_texel_bytes(kind));
  if (tile != nullptr && (kind == TexelKind::RgbaU8Native || kind == TexelKind::MaskU8Native)) {
    const auto d = (*tile).data();
    // The smaller size guards both buffers; if the tile holds fewer bytes, the remaining texels
    // stay zero.
    std::memcpy(out.data(), d.data(), std::min(out.size(), d.size()));
    return out;
  }
  const std::size_t ch = f.channels();
  // Alpha is stored after the colour channels, so this count is also the index of alpha.
  const std::size_t colour = ch - (f.alpha ? 1 : 0);
  const bool fast_mode = grey_mode(f.mode) || f.mode == ColorMode::Rgb;
  // The size test keeps the raw reads below inside the tile's data; a shorter tile falls through
  // to the general reader.
  if (tile != nullptr && fast_mode && kind == TexelKind::RgbaF16 && f.sample == SampleType::U16 &&
      (*tile).size() >= n * ch * 2) {
    const std::uint8_t* p = (*tile).data().data();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* px = p + i * ch * 2;
      std::array<std::uint16_t, 4> h{};
      // With a single colour channel, channel 0 is read three times, which spreads grey over red,
      // green and blue.
      for (int c = 0; c < 3; ++c) h[c] = half_of_u16(read_u16(px + (colour == 1 ? 0 : c) * 2));
      h[3] = f.alpha ? half_of_u16(read_u16(px + colour * 2)) : std::uint16_t{0x3C00};
      std::memcpy(out.data() + i * 8, h.data(), 8);
    }
    return out;
  }
  if (tile != nullptr && fast_mode && kind == TexelKind::RgbaF32 && f.sample == SampleType::F32 &&
      (*tile).size() >= n * ch * 4) {
    const std::uint8_t* p = (*tile).data().data();
    for (std::size_t i = 0; i < n; ++i) {
      std::array<float, 4> v{};
      // Floats are copied bit for bit without clamping, so values above 1 or below 0 survive.
      for (int c = 0; c < 3; ++c) std::memcpy(&v[c], p + (i * ch + (colour == 1 ? 0 : c)) * 4, 4);
      if (f.alpha)
        std::memcpy(&v[3], p + (i * ch + colour) * 4, 4);
      else
        v[3] = 1.0f;
      std::memcpy(out.data() + i * 16, v.data(), 16);
    }
    return out;
  }
  if (kind == TexelKind::MaskU8Native || kind == TexelKind::MaskF32) {
    std::vector<float> samples;
    if (tile != nullptr) {
      samples = s.read_region(tile_rect(col, row));
    } else {
      const std::vector<float> d = s.default_pixel();
      samples.assign(n * ch, 0.0f);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < ch && c < d.size(); ++c) samples[i * ch + c] = d[c];
    }
    // The loop below indexes every pixel, so a short result is padded with zeros first.
    if (samples.size() < n * ch) samples.resize(n * ch, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      // Only the first channel of each pixel counts for a mask.
      const float v = samples[i * ch];
      if (kind == TexelKind::MaskU8Native)
        out[i] = to_u8(v);
      else
        std::memcpy(out.data() + i * 4, &v, 4);
    }
    return out;
  }
  // Colour: straight sRGB RGBA through the reader the CPU compositor uses (CMYK through
  // the calling thread's space, Lab to sRGB, grey replicated), so both compositors start
  // from the same values.
  std::vector<std::array<float, 4>> rgba(n);
  if (tile != nullptr) {
    s.read_rgba_into(tile_rect(col, row), rgba);
  } else {
    const std::vector<float> d = s.default_pixel();
    // The default pixel may list fewer values than the format has channels; the missing ones stay
    // 0. The conversion then runs once, and its result is repeated over the tile.
    std::vector<float> px(ch, 0.0f);
    for (std::size_t c = 0; c < ch && c < d.size(); ++c) px[c] = d[c];
    std::fill(rgba.begin(), rgba.end(), to_rgba(f, px));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::array<float, 4>& c = rgba[i];
    switch (kind) {
      case TexelKind::RgbaF16: {
        std::array<std::uint16_t, 4> h{};
        for (int k = 0; k < 4; ++k) h[k] = f32_to_f16(c[k]);
        std::memcpy(out.data() + i * 8, h.data(), 8);
        break;
      }
      case TexelKind::RgbaF32: std::memcpy(out.data() + i * 16, c.data(), 16); break;
      // Reached by the 8-bit kinds, including the native one when there is no tile whose bytes
      // could be copied.
      default:
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = to_u8(c[k]);
    }
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> convert_tiles(const Surface& surface,
                                                     std::span<const std::pair<const TileRef*, TileCoord>> batch,
                                                     TexelKind kind) {
  std::vector<std::vector<std::uint8_t>> out(batch.size());
  // The document's CMYK space is the calling thread's during an encode; every task installs
  // it itself, so CMYK tiles convert through the document's profile on any worker.
  const std::shared_ptr<const CmykSpace> space = current_cmyk_space();
  // Each task writes only its own slot of the presized result, so no lock is needed and the order
  // follows the batch.
  parallel::for_each_index(batch.size(), 1, [&](std::size_t i) {
    // The guard has a name so that it lives until convert_tile has returned; an unnamed temporary
    // would end before the conversion starts.
    const Restore guard = install_cmyk_space(space);
    out[i] = convert_tile(surface, batch[i].first, kind, batch[i].second.x, batch[i].second.y);
  });
  return out;
}

// Brings the texture for one key up to date and returns its place, or nothing for an empty
// rectangle. Part of the work goes to the queue at once and part into the caller's encoder, so the
// texture is complete only after that encoder has been submitted.
std::optional<Placed> Compositor::sync(Device& device, Queue& queue, CommandEncoder& encoder, std::uint64_t doc,
                                       const ResidentKey& key, const Surface& surface, const Rect& rect,
                                       Stats& stats) {
  if (rect.is_empty()) return std::nullopt;
  const PixelFormat f = surface.format;
  const TexelKind kind = texel_kind(key.role, f);
  // Recorded for CMYK surfaces only, so a change of colour space does not discard the textures of
  // other modes.
  const std::optional<std::uint64_t> space =
      f.mode == ColorMode::Cmyk ? std::optional<std::uint64_t>(cmyk_space) : std::nullopt;
  const std::vector<float> def = surface.default_pixel();
  // Written as a negated equality so that NaN counts as nonzero.
  const bool nonzero = std::any_of(def.begin(), def.end(), [](float v) { return !(v == 0.0f); });
  // Everything here affects the stored texels. A mismatch makes them useless, so sync then builds
  // a new texture and copies nothing from the old one.
  const auto same_format = [&](const Resident& r) {
    return r.kind == kind && r.alpha == f.alpha && r.sample == f.sample && r.mode == f.mode && r.cmyk_space == space &&
           same_floats(r.default_pixel, def);
  };
  const auto walk = [&](auto&& visit) {
    // The shift rounds down for negative coordinates too: -1 falls in tile -1, where a division
    // would give 0. The far edge is exclusive, hence the minus one: 0 to 512 covers tiles 0 and 1.
    const std::int32_t cx0 = rect.x0 >> 8, cy0 = rect.y0 >> 8;
    const std::int32_t cx1 = (rect.x1 - 1) >> 8, cy1 = (rect.y1 - 1) >> 8;
    for (std::int32_t ty = cy0; ty <= cy1; ++ty)
      for (std::int32_t tx = cx0; tx <= cx1; ++tx) visit(TileCoord{tx, ty});
  };
  // Uploads (position, tile) pairs, converting each distinct tile once.
  const auto upload = [&](Resident& r, const std::vector<std::pair<TileCoord, const TileRef*>>& pairs) {
    std::vector<std::pair<const TileRef*, std::vector<TileCoord>>> groups;
    std::unordered_map<std::uintptr_t, std::size_t> index;
    for (const auto& [pos, t] : pairs) {
      // The index is taken before the group is added, so it names the slot that push_back fills
      // next.
      const auto [it, fresh] = index.emplace(t->identity(), groups.size());
      if (fresh) groups.push_back({t, {}});
      groups[it->second].second.push_back(pos);
    }
    for (std::size_t b = 0; b < groups.size(); b += kBatch) {
      const std::size_t e = std::min(groups.size(), b + kBatch);
      std::vector<std::pair<const TileRef*, TileCoord>> batch;
      // One position is enough: the others hold the same tile, so reading the surface there would
      // give the same pixels.
      for (std::size_t g = b; g < e; ++g) batch.push_back({groups[g].first, groups[g].second.front()});
      const auto texels = convert_tiles(surface, batch, kind);
      for (std::size_t g = b; g < e; ++g) {
        const auto& [t, positions] = groups[g];
        // Counts bytes sent, while tile_bytes below counts bytes per position. One 8-bit RGBA tile
        // at three positions adds 262144 here and 786432 there.
        pending_bytes += put_tiles(device, queue, encoder, r, positions, texels[g - b]);
        for (TileCoord p : positions) {
          ++stats.tiles;
          stats.tile_bytes += texels[g - b].size();
          // Holding the reference keeps the tile alive, so its identity cannot be reused by a new
          // tile and mistaken for unchanged content.
          r.held_tiles[p] = *t;
        }
      }
    }
  };

  auto it = residents.find(key);
  const bool current = it != residents.end() && it->second.rect == rect && same_format(it->second);
  if (!current) {
    Resident fresh;
    fresh.default_pixel = def;
    fresh.tex = Tex::create(device, "qv_compose_layer", static_cast<std::uint32_t>(rect.width()),
                            static_cast<std::uint32_t>(rect.height()), kind_format(kind),
                            TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding);
    fresh.rect = rect;
    fresh.cmyk_space = space;
    fresh.alpha = f.alpha;
    fresh.sample = f.sample;
    fresh.mode = f.mode;
    fresh.default_nonzero = nonzero;
    fresh.kind = kind;
    // Keep what the old texture still holds of the new rectangle: a GPU copy, not uploads.
    Rect kept{};
    if (it != residents.end()) {
      // The old resident is moved out before its entry is erased, which keeps its texture usable
      // as the source of the copy below.
      Resident old = std::move(it->second);
      residents.erase(it);
      const Rect overlap = Rect::intersect(old.rect, rect);
      if (same_format(old) && !overlap.is_empty()) {
        CommandEncoder keep = device.create_command_encoder("qv_compose_keep");
        keep.copy_texture_to_texture(
            {old.tex.texture, 0,
             {static_cast<std::uint32_t>(std::int64_t{overlap.x0} - old.rect.x0),
              static_cast<std::uint32_t>(std::int64_t{overlap.y0} - old.rect.y0), 0}},
            {fresh.tex.texture, 0,
             {static_cast<std::uint32_t>(std::int64_t{overlap.x0} - rect.x0),
              static_cast<std::uint32_t>(std::int64_t{overlap.y0} - rect.y0), 0}},
            {static_cast<std::uint32_t>(overlap.width()), static_cast<std::uint32_t>(overlap.height()), 1});
        // Submitted at once, so that tile writes queued later land on top of the copied area
        // rather than being overwritten by it.
        queue.submit(keep.finish());
        for (auto& [pos, t] : old.held_tiles)
          if (inside(tile_rect(pos.x, pos.y), overlap)) fresh.held_tiles.emplace(pos, std::move(t));
        kept = overlap;
      }
    }
    std::vector<std::pair<TileCoord, const TileRef*>> stored;
    std::vector<TileCoord> defaults;
    walk([&](TileCoord c) {
      if (inside(tile_rect(c.x, c.y), kept)) return;
      if (const TileRef* t = surface.tiles.find(c))
        stored.push_back({c, t});
      else if (nonzero)
        defaults.push_back(c);
    });
    if (!defaults.empty()) {
      const auto texels = convert_tile(surface, nullptr, kind, 0, 0);
      pending_bytes += put_tiles(device, queue, encoder, fresh, defaults, texels);
    }
    upload(fresh, stored);
    it = residents.insert_or_assign(key, std::move(fresh)).first;
  }

  Resident& r = it->second;
  r.used_frame = frame;
  r.used_tick = tick;
  r.doc = doc;
  // A second pass over the tiles finds edits made since the last sync. After a rebuild it matters
  // for the copied area, which may hold outdated tiles; what was just uploaded already matches.
  std::vector<std::pair<TileCoord, const TileRef*>> changed;
  std::vector<TileCoord> cleared;
  walk([&](TileCoord c) {
    const TileRef* t = surface.tiles.find(c);
    const auto held = r.held_tiles.find(c);
    if (t != nullptr) {
      if (held == r.held_tiles.end() || held->second.identity() != t->identity()) changed.push_back({c, t});
    } else if (held != r.held_tiles.end()) {
      // Erasing is fine here because the walk runs over coordinates, not over this map.
      r.held_tiles.erase(held);
      cleared.push_back(c);
    }
  });
  if (!cleared.empty()) {
    // Unlike in a new texture, the removed tile's pixels are still there, so even a zero default
    // has to be written out.
    const auto texels = r.default_nonzero ? convert_tile(surface, nullptr, kind, 0, 0)
                                          : std::vector<std::uint8_t>(kind_tile_bytes(kind), 0);
    pending_bytes += put_tiles(device, queue, encoder, r, cleared, texels);
  }
  // Also replaces the held references, so the next sync finds these tiles unchanged.
  upload(r, changed);
  return Placed{key, rect.x0, rect.y0, static_cast<std::int32_t>(rect.width()), static_cast<std::int32_t>(rect.height())};
}

}  // namespace brevanto::gpu::compositor
