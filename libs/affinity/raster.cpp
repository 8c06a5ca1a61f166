/*
 * Turns one stored bitmap into 8-bit RGBA for a requested rectangle of its pixels. The size and
 * the document's budget are checked first; then the format field picks a sample layout, one byte
 * plane per channel is assembled from tiles, and the planes are combined into RGBA. A mask takes
 * the same path with a request that covers its whole bitmap. An absent result means the picture is
 * left out and import can go on, while an error means its tile data is damaged or unreadable. The
 * reader carries the running total of decoded bytes, so earlier calls reduce what later ones may
 * use.
 */
#include "affinity/raster.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "affinity/model.hpp"

namespace brevanto::affinity::raster {

namespace {

// Counts bytes across and rows down, not pixels: with 2 bytes per sample a tile is only 128 pixels
// wide.
constexpr std::size_t kTile = 256;
constexpr std::size_t kTileBytes = 65536;

struct Format {
  int channels = 0;
  int bps = 0;
  enum class Model { Rgba, Cmyk, Grey } model = Model::Rgba;
};

// A missing field, a negative number and a non-integer all give nothing, so the caller picks the
// fallback.
std::optional<std::uint64_t> dimension(const Stream& s, std::size_t index, std::string_view t) {
  const Value* v = s.get(index, t);
  if (!v) return std::nullopt;
  if (const auto* i = v->get<value::Int>()) return i->v >= 0 ? std::optional<std::uint64_t>(i->v) : std::nullopt;
  if (const auto* u = v->get<value::UInt>()) return u->v;
  return std::nullopt;
}

// Clamping comes before the cast because a double outside the byte range has no defined
// conversion. Halves round up: 0.5 gives 127.5 and then 128.
std::uint8_t to_byte(double v) {
  const double x = std::round(std::clamp(v, 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(std::min(x, 255.0));
}

}  // namespace

Result<std::optional<Raster>> decode(Reader& r, std::size_t bitmap, Request q, const Affine& world) {
  const Stream& s = r.stream;
  // This has to come before the unsigned subtractions below, which would wrap to huge sizes for a
  // reversed rectangle.
  if (q.x0 >= q.x1 || q.y0 >= q.y1) return std::optional<Raster>{};
  const std::uint64_t rw = q.x1 - q.x0, rh = q.y1 - q.y0;
  if (rw * rh > kMaxPixels) {
    r.warn("pixel layers larger than 64 megapixels");
    return std::optional<Raster>{};
  }
  // The inner min makes an overspent budget count as 0 bytes left instead of wrapping. With a
  // limit of 100 and 40 spent, 60 remain: 15 pixels fit, 16 do not.
  if (rw * rh * 4 > r.pixel_limit - std::min(r.pixel_limit, r.pixel_bytes)) {
    r.warn("pixel layers beyond the document's limit of decoded pixels (left out)");
    return std::optional<Raster>{};
  }
  Format f;
  const Value* fv = s.get(bitmap, "Frmt");
  const auto* fe = fv ? fv->get<value::Enum>() : nullptr;
  // A format that is missing or not an enum becomes 0xFFFF, which matches no case and so ends in
  // the default.
  switch (fe ? fe->variant : 0xFFFF) {
    case 0: f = {4, 1, Format::Model::Rgba}; break;
    case 1: f = {4, 2, Format::Model::Rgba}; break;
    case 4:
      f = {5, 1, Format::Model::Cmyk};
      r.warn("CMYK pixel layers (converted to RGB without the document's colour profile)");
      break;
    case 6: f = {1, 1, Format::Model::Grey}; break;
    case 7: f = {1, 2, Format::Model::Grey}; break;
    default:
      r.warn("pixel layers in grey, Lab or 32-bit formats");
      return std::optional<Raster>{};
  }
  const std::uint64_t bw = dimension(s, bitmap, "BmpW").value_or(0), bh = dimension(s, bitmap, "BmpH").value_or(0);
  const std::uint64_t row_bytes = rw * f.bps;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> cache;
  std::vector<std::vector<std::uint8_t>> planes;
  planes.reserve(f.channels);
  for (int ch = 1; ch <= f.channels; ++ch) {
    // Starting from zero matters: tiles that are skipped or absent are never written and read as 0
    // later.
    std::vector<std::uint8_t> plane(row_bytes * rh, 0);
    const std::string digit(1, static_cast<char>('0' + ch));
    // The fallback grid, rounded up, for when the explicit counts are absent: 300 pixels of 2
    // bytes are 600 bytes and need 3 tiles.
    std::uint64_t across = (bw * f.bps + kTile - 1) / kTile, down = (bh + kTile - 1) / kTile;
    if (const auto v = dimension(s, bitmap, "TWi" + digit)) across = *v;
    if (const auto v = dimension(s, bitmap, "THi" + digit)) down = *v;
    std::uint64_t tiles = 0;
    // If the product overflows, the tile count is meaningless and the length of the state array
    // alone ends the loop.
    const bool unbounded = __builtin_mul_overflow(across, down, &tiles);
    const Value* sv = s.get(bitmap, "Sta" + digit);
    const auto* states = sv ? sv->get<value::Array>() : nullptr;
    // Null references stay in the list as empty entries, because tiles in state 4 use it up
    // strictly in order.
    const auto refs = [&] {
      std::vector<std::optional<std::size_t>> out;
      const Value* iv = s.get(bitmap, "Idx" + digit);
      if (const auto* a = iv ? iv->get<value::Array>() : nullptr)
        for (const Value& e : a->v)
          if (const auto* rf = e.get<value::Ref>()) out.push_back(rf->v ? std::optional<std::size_t>(*rf->v) : std::nullopt);
      return out;
    }();
    std::size_t next_ref = 0;
    if ((tiles > 0 || unbounded) && states) {
      const std::uint64_t stride = std::max<std::uint64_t>(across, 1);
      for (std::uint64_t t = 0; t < states->v.size() && (unbounded || t < tiles); ++t) {
        std::uint64_t state = 255;
        if (const auto* u = states->v[t].get<value::UInt>()) state = std::min<std::uint64_t>(u->v, 255);
        const std::uint64_t col0 = kTile * (t % stride), row0 = kTile * (t / stride);
        // The part of the tile inside the request, in sample bytes and rows.
        const std::uint64_t cx0 = std::max<std::uint64_t>(col0, q.x0 * std::uint64_t(f.bps));
        // Columns are measured in bytes, hence the factor bps on x, while rows need no scaling.
        const std::uint64_t cx1 = std::min<std::uint64_t>(col0 + kTile, q.x1 * std::uint64_t(f.bps));
        const std::uint64_t cy0 = std::max<std::uint64_t>(row0, q.y0), cy1 = std::min<std::uint64_t>(row0 + kTile, q.y1);
        const bool inside = cx0 < cx1 && cy0 < cy1;
        if (state <= 1 || state == 3 || state == 5) {
          if (state == 3) r.warn("32-bit pixel layers");
          if (state == 5) r.warn("pixel layers drawn from an embedded image (left empty)");
          continue;
        }
        if (state == 2) {
          if (!inside) continue;
          for (std::uint64_t y = cy0; y < cy1; ++y)
            std::fill_n(plane.begin() + (y - q.y0) * row_bytes + (cx0 - q.x0 * f.bps), cx1 - cx0, 0xFF);
          continue;
        }
        if (state > 5) return std::unexpected(Error::damaged("unknown pixel tile state"));
        // State 4: the next tile object supplies the bytes.
        if (next_ref >= refs.size()) return std::unexpected(Error::damaged("missing pixel tile"));
        // The reference is used up even when the tile lies outside the request; otherwise later
        // tiles would get the wrong data.
        const auto ref = refs[next_ref++];
        if (!inside) continue;
        const Value* dv = ref ? s.get(*ref, "Data") : nullptr;
        const auto* name = dv ? dv->get<value::PrefixedText>() : nullptr;
        if (!name) return std::unexpected(Error::damaged("pixel tile without data"));
        // The cache is shared by the channels, so a stored name that several tiles use is read and
        // checked once.
        auto hit = cache.find(name->v);
        if (hit == cache.end()) {
          auto bytes = r.archive.read(name->v);
          if (!bytes) return std::unexpected(bytes.error());
          // A tile that is 22 bytes too long and has this signature is unwrapped: 21 bytes go from
          // the front, and the resize drops the last one.
          if (bytes->size() == kTileBytes + 22 && (*bytes)[0] == 0x00 && (*bytes)[1] == 0xFF && (*bytes)[2] == 0x4B &&
              (*bytes)[3] == 0x53) {
            bytes->erase(bytes->begin(), bytes->begin() + 21);
            bytes->resize(kTileBytes);
          } else if (bytes->size() != kTileBytes) {
            return std::unexpected(Error::damaged("pixel tile size"));
          }
          hit = cache.emplace(name->v, std::move(*bytes)).first;
        }
        const auto& tile = hit->second;
        for (std::uint64_t y = cy0; y < cy1; ++y)
          std::copy_n(tile.begin() + (y - row0) * kTile + (cx0 - col0), cx1 - cx0,
                      plane.begin() + (y - q.y0) * row_bytes + (cx0 - q.x0 * f.bps));
      }
    }
    planes.push_back(std::move(plane));
  }
  // Charged only after the planes are complete, so a failed decode leaves the budget as it was.
  r.pixel_bytes += rw * rh * 4;
  Raster out;
  out.width = static_cast<std::uint32_t>(rw);
  out.height = static_cast<std::uint32_t>(rh);
  // Pixel (0, 0) of the result is (x0, y0) of the bitmap, so the origin moves by that corner. With
  // a = 2, c = 0, e = 10 and x0 = 5, the new e is 20.
  out.transform = {world.a, world.b, world.c, world.d, world.e + world.a * q.x0 + world.c * q.y0,
                   world.f + world.b * q.x0 + world.d * q.y0};
  out.bytes.assign(rw * rh * 4, 0);
  double sample[5];
  for (std::uint64_t i = 0; i < rw * rh; ++i) {
    const std::uint64_t y = i / rw, x = i % rw;
    for (int ch = 0; ch < f.channels; ++ch) {
      const auto& p = planes[ch];
      const std::uint64_t at = y * row_bytes + x * f.bps;
      // Two-byte samples are little-endian: the bytes 0x34 0x12 give 0x1234.
      if (f.bps == 1) sample[ch] = (at < p.size() ? p[at] : 0) / 255.0;
      else sample[ch] = ((at < p.size() ? p[at] : 0) | ((at + 1 < p.size() ? p[at + 1] : 0) << 8)) / 65535.0;
    }
    double rgba[4];
    if (f.model == Format::Model::Rgba) {
      rgba[0] = sample[0], rgba[1] = sample[1], rgba[2] = sample[2], rgba[3] = sample[3];
    } else if (f.model == Format::Model::Cmyk) {
      // Each ink is darkened by black: 0.2 of the first ink with 0.5 black gives 0.8 × 0.5 = 0.4.
      // The fifth plane is alpha.
      rgba[0] = (1 - sample[0]) * (1 - sample[3]);
      rgba[1] = (1 - sample[1]) * (1 - sample[3]);
      rgba[2] = (1 - sample[2]) * (1 - sample[3]);
      rgba[3] = sample[4];
    } else {
      rgba[0] = rgba[1] = rgba[2] = sample[0];
      rgba[3] = 1;
    }
    for (int k = 0; k < 4; ++k) out.bytes[4 * i + k] = to_byte(rgba[k]);
  }
  return std::optional<Raster>(std::move(out));
}

Result<std::optional<Raster>> mask(Reader& r, std::size_t object, const Affine& transform) {
  const Stream& s = r.stream;
  const auto bitmap = s.obj(object, "Bitm");
  if (!bitmap || !s.has(*bitmap)) return std::optional<Raster>{};
  // Sizes of 2^32 or more become 0 and are refused below, so the casts to 32 bits cannot cut off
  // digits.
  auto dim = [&](std::string_view t) -> std::uint64_t {
    const auto v = dimension(s, *bitmap, t);
    return v && *v < (std::uint64_t{1} << 32) ? *v : 0;
  };
  const std::uint64_t w = dim("BmpW"), h = dim("BmpH");
  const Value* fv = s.get(*bitmap, "Frmt");
  const auto* fe = fv ? fv->get<value::Enum>() : nullptr;
  if (w == 0 || h == 0 || !fe || (fe->variant != 6 && fe->variant != 7)) {
    r.warn("pixel masks in an unknown format (imported without them)");
    return std::optional<Raster>{};
  }
  return decode(r, *bitmap, {0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}, transform);
}

}  // namespace brevanto::affinity::raster
