#include "engine/pixels/pixels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "compose/adjust/adjust.hpp"
#include "compose/core/bounds.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/pixels/allocation.hpp"

namespace brevanto::pixels {

namespace {

// The mask coverage at (x, y), or 1 without a mask.
float coverage_at(const Surface* mask, std::int32_t x, std::int32_t y) {
  if (!mask) return 1.0f;
  float v = 0.0f;
  mask->read_pixel(x, y, std::span<float>(&v, 1));
  return v;
}

std::string unchanged_text(std::string_view what, const AllocationError& e) {
  return "not enough memory while " + std::string(what) + " (" + e.message() +
         "); the document was not changed";
}

// A colour with no NaN or infinite component: NaN becomes 0, infinities the nearest end
// of 0..1, so a bad colour can never put NaN samples into the surface.
std::array<float, 4> finite_colour(const std::array<float, 4>& c) {
  std::array<float, 4> out = c;
  for (float& v : out)
    if (std::isnan(v))
      v = 0.0f;
    else if (std::isinf(v))
      v = v > 0.0f ? 1.0f : 0.0f;
  return out;
}

// ---- Tone adjustments through per-sample tables -----------------------------------------
//
// The per-channel tone adjustments (see per_channel_tone) on an 8- or 16-bit RGB surface
// without a mask map each stored sample through its own channel's function: the result for one sample
// depends only on that sample's code and on whether the pixel is visible (alpha above
// zero). So `adjusted` is run once over every distinct code, and the encoded results
// become tables indexed by code that are applied to the tile bytes in place. Because the
// tables come from the very same evaluation, the bytes are identical to those of the
// per-pixel path.

// The encoded result of every code, per channel: for a visible pixel, for a pixel with
// zero alpha (left as it was, but encoded again), and for the alpha channel itself.
template <class Code>
struct ToneCodeTables {
  std::array<std::vector<Code>, 3> visible;
  std::array<std::vector<Code>, 3> hidden;
  std::vector<Code> alpha;
  // Whether pixels of zero alpha keep their codes and alpha keeps its code: so for the
  // per-channel tone kinds, which leave hidden pixels and alpha alone.
  bool hidden_and_alpha_kept = false;
};

// Whether the adjustment maps every colour channel on its own and leaves alpha alone:
// Levels and Curves in RGB tone space, Brightness/Contrast, Exposure (at the integer
// depths this route serves), Posterize and Invert.
bool per_channel_tone(const adjust::Adjustment& a) {
  if (const auto* lv = a.get_if<adjust::Levels>()) return lv->space == adjust::ToneSpace::Rgb;
  if (const auto* cv = a.get_if<adjust::Curves>()) return cv->space == adjust::ToneSpace::Rgb;
  return a.get_if<adjust::BrightnessContrast>() || a.get_if<adjust::Exposure>() ||
         a.get_if<adjust::Posterize>() || a.get_if<adjust::Invert>();
}

template <class Code>
ToneCodeTables<Code> tone_code_tables(PixelFormat fmt, const adjust::Adjustment& a,
                                      std::uint32_t mode) {
  constexpr std::size_t kCodes = std::size_t{1} << (8 * sizeof(Code));
  constexpr float kMax = static_cast<float>(kCodes - 1);
  const std::size_t ch = fmt.channels();
  // Three blocks of kCodes pixels, 256 to a row, code k at index k of its block:
  // (k, k, k, opaque), then (k, k, k, 0), then (0, 0, 0, k). Without alpha only the first
  // block is meaningful.
  const Rect r{0, 0, 256, static_cast<std::int32_t>(3 * kCodes / 256)};
  std::vector<float> in(kCodes * 3 * ch, 0.0f);
  for (std::size_t k = 0; k < kCodes; ++k) {
    const float v = static_cast<float>(k) / kMax;
    for (std::size_t c = 0; c < 3; ++c) {
      in[k * ch + c] = v;
      in[(kCodes + k) * ch + c] = v;
    }
    if (fmt.alpha) {
      in[k * ch + 3] = 1.0f;
      in[(2 * kCodes + k) * ch + 3] = v;
    }
  }
  Surface probe(fmt);
  probe.write_region(r, in);
  const std::vector<float> out = adjusted(probe, r, a, nullptr, mode);
  auto encode = [](float v) -> Code {
    if constexpr (sizeof(Code) == 1)
      return encode_sample_u8(v);
    else
      return encode_sample_u16(v);
  };
  ToneCodeTables<Code> t;
  for (std::size_t c = 0; c < 3; ++c) {
    t.visible[c].resize(kCodes);
    t.hidden[c].resize(kCodes);
    for (std::size_t k = 0; k < kCodes; ++k) {
      t.visible[c][k] = encode(out[k * ch + c]);
      t.hidden[c][k] = encode(out[(kCodes + k) * ch + c]);
    }
  }
  if (fmt.alpha) {
    t.alpha.resize(kCodes);
    for (std::size_t k = 0; k < kCodes; ++k) t.alpha[k] = encode(out[(2 * kCodes + k) * ch + 3]);
  }
  bool kept = fmt.alpha;
  for (std::size_t k = 0; kept && k < kCodes; ++k) {
    kept = t.alpha[k] == k;
    for (std::size_t c = 0; c < 3; ++c) kept = kept && t.hidden[c][k] == k;
  }
  t.hidden_and_alpha_kept = kept;
  return t;
}

template <class Code>
Code load_code(const std::uint8_t* p) {
  if constexpr (sizeof(Code) == 1)
    return *p;
  else
    return static_cast<Code>(p[0] | (p[1] << 8));  // tile bytes are little-endian
}

template <class Code>
void store_code(std::uint8_t* p, Code v) {
  if constexpr (sizeof(Code) == 1) {
    *p = v;
  } else {
    p[0] = static_cast<std::uint8_t>(v & 0xff);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
}

// Maps the pixels of `region` (inside the tile at `c`) from `src` through the tables into
// `dst`, two tiles' bytes of the surface's format (the same bytes for a map in place).
template <class Code>
void apply_code_tables(const ToneCodeTables<Code>& t, PixelFormat fmt, TileCoord c,
                       const Rect& region, const std::uint8_t* src, std::uint8_t* dst) {
  const std::size_t ch = fmt.channels();
  const std::size_t bpp = ch * sizeof(Code);
  const Rect tr = c.rect();
  const auto w = static_cast<std::size_t>(region.x1 - region.x0);
  // Tables read through locals: byte stores may alias anything, so reading through `t`
  // would reload every table's pointer after each store.
  const Code* const v0 = t.visible[0].data();
  const Code* const v1 = t.visible[1].data();
  const Code* const v2 = t.visible[2].data();
  const Code* const h0 = t.hidden[0].data();
  const Code* const h1 = t.hidden[1].data();
  const Code* const h2 = t.hidden[2].data();
  const Code* const am = t.alpha.data();
  const bool has_alpha = fmt.alpha;
  constexpr std::size_t z = sizeof(Code);
  if constexpr (sizeof(Code) == 1 && std::endian::native == std::endian::little) {
    if (has_alpha && t.hidden_and_alpha_kept) {
      // As below, a pixel's four bytes read and written as one word.
      for (std::int32_t y = region.y0; y < region.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y - tr.y0) * kTileSize;
        const std::size_t start = (row + static_cast<std::size_t>(region.x0 - tr.x0)) * bpp;
        const std::uint8_t* p = src + start;
        std::uint8_t* q = dst + start;
        for (std::size_t i = 0; i < w; ++i, p += 4, q += 4) {
          std::uint32_t px;
          std::memcpy(&px, p, 4);
          const std::uint32_t mapped = std::uint32_t{v0[px & 0xff]} |
                                       (std::uint32_t{v1[(px >> 8) & 0xff]} << 8) |
                                       (std::uint32_t{v2[(px >> 16) & 0xff]} << 16) |
                                       (px & 0xff000000u);
          const std::uint32_t out = (px >> 24) != 0 ? mapped : px;
          std::memcpy(q, &out, 4);
        }
      }
      return;
    }
  }
  if (has_alpha && t.hidden_and_alpha_kept) {
    // Alpha and hidden pixels as they are: only the colour of visible pixels is looked up.
    for (std::int32_t y = region.y0; y < region.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - tr.y0) * kTileSize;
      const std::size_t start = (row + static_cast<std::size_t>(region.x0 - tr.x0)) * bpp;
      const std::uint8_t* p = src + start;
      std::uint8_t* q = dst + start;
      for (std::size_t i = 0; i < w; ++i, p += bpp, q += bpp) {
        const Code r = load_code<Code>(p), g = load_code<Code>(p + z), b = load_code<Code>(p + 2 * z);
        const Code alpha = load_code<Code>(p + 3 * z);
        if (alpha != 0) {
          store_code<Code>(q, v0[r]);
          store_code<Code>(q + z, v1[g]);
          store_code<Code>(q + 2 * z, v2[b]);
        } else {
          store_code<Code>(q, r);
          store_code<Code>(q + z, g);
          store_code<Code>(q + 2 * z, b);
        }
        store_code<Code>(q + 3 * z, alpha);
      }
    }
    return;
  }
  for (std::int32_t y = region.y0; y < region.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - tr.y0) * kTileSize;
    const std::size_t start = (row + static_cast<std::size_t>(region.x0 - tr.x0)) * bpp;
    const std::uint8_t* p = src + start;
    std::uint8_t* q = dst + start;
    for (std::size_t i = 0; i < w; ++i, p += bpp, q += bpp) {
      const Code r = load_code<Code>(p), g = load_code<Code>(p + z), b = load_code<Code>(p + 2 * z);
      if (has_alpha) {
        const Code alpha = load_code<Code>(p + 3 * z);
        const bool shown = alpha != 0;
        store_code<Code>(q, (shown ? v0 : h0)[r]);
        store_code<Code>(q + z, (shown ? v1 : h1)[g]);
        store_code<Code>(q + 2 * z, (shown ? v2 : h2)[b]);
        store_code<Code>(q + 3 * z, am[alpha]);
      } else {
        store_code<Code>(q, v0[r]);
        store_code<Code>(q + z, v1[g]);
        store_code<Code>(q + 2 * z, v2[b]);
      }
    }
  }
}

// Takes the surface's stored tiles that meet `bounds` out of it, to be changed off the
// surface and put back with `put_tiles`; the rest stay in place.
std::vector<TilePair> take_tiles_over(Surface& surface, const Rect& bounds) {
  std::vector<TilePair> taken;
  for (const auto& [c, tile] : surface.tiles)
    if (!Rect::intersect(c.rect(), bounds).is_empty()) taken.emplace_back(c, TileRef());
  for (TilePair& p : taken) p.second = surface.tiles.take(p.first);
  return taken;
}

// Whether the routes of adjust_surface that work on the tile bytes serve a surface of
// `fmt`: an 8- or 16-bit RGB surface, with or without alpha, and no mask.
bool codes_route_fits(PixelFormat fmt, const Surface* mask) {
  if (mask || fmt.mode != ColorMode::Rgb) return false;
  if (fmt.sample != SampleType::U8 && fmt.sample != SampleType::U16) return false;
  return fmt.channels() == (fmt.alpha ? 4u : 3u);
}

// Takes the tiles that meet `bounds` out of a surface that codes_route_fits, hands them to
// `route(taken, std::type_identity<Code>{})` with Code the type of a stored sample, and
// puts them back.
template <class Route>
void on_tile_codes(Surface& surface, const Rect& bounds, Route&& route) {
  std::vector<TilePair> taken = take_tiles_over(surface, bounds);
  if (surface.format.sample == SampleType::U8)
    route(taken, std::type_identity<std::uint8_t>{});
  else
    route(taken, std::type_identity<std::uint16_t>{});
  surface.put_tiles(taken);
}

// Copies the bytes of the tile at `c` that lie outside `region` (a rectangle inside it)
// from `src` to `dst`, two tiles' bytes of `bpp` bytes a pixel.
void copy_outside_region(TileCoord c, const Rect& region, std::size_t bpp, const std::uint8_t* src,
                         std::uint8_t* dst) {
  const Rect tr = c.rect();
  const std::size_t row = std::size_t{kTileSize} * bpp;
  const auto top = static_cast<std::size_t>(region.y0 - tr.y0), bottom = static_cast<std::size_t>(region.y1 - tr.y0);
  const auto left = static_cast<std::size_t>(region.x0 - tr.x0) * bpp, right = static_cast<std::size_t>(region.x1 - tr.x0) * bpp;
  std::memcpy(dst, src, top * row);
  for (std::size_t y = top; y < bottom; ++y) {
    std::memcpy(dst + y * row, src + y * row, left);
    std::memcpy(dst + y * row + right, src + y * row + right, row - right);
  }
  std::memcpy(dst + bottom * row, src + bottom * row, (std::size_t{kTileSize} - bottom) * row);
}

template <class Code>
void adjust_tiles_by_table(std::vector<TilePair>& taken, PixelFormat fmt,
                           const adjust::Adjustment& a, std::uint32_t mode, const Rect& bounds) {
  const ToneCodeTables<Code> t = tone_code_tables<Code>(fmt, a, mode);
  const std::size_t bpp = fmt.channels() * sizeof(Code);
  parallel::for_each_index(taken.size(), 1, [&](std::size_t i) {
    const TileCoord c = taken[i].first;
    TileRef& tile = taken[i].second;
    const Rect region = Rect::intersect(c.rect(), bounds);
    // A shared tile is mapped straight into a new block, the bytes outside the bounds
    // copied as they are: every byte is written once, so the copy of the whole tile that
    // making it writable would cost is spared (at the edges of a layer too).
    if (tile.use_count() > 1) {
      if (auto fresh = TileRef::try_uninitialized(tile.size())) {
        std::uint8_t* dst = fresh->make_mut().data();
        if (region != c.rect()) copy_outside_region(c, region, bpp, tile.data().data(), dst);
        apply_code_tables(t, fmt, c, region, tile.data().data(), dst);
        tile = std::move(*fresh);
        return;
      }
    }
    const std::span<std::uint8_t> bytes = tile.make_mut();
    apply_code_tables(t, fmt, c, region, bytes.data(), bytes.data());
  });
}

// The table path of adjust_surface, when it applies and pays: the tables cost about three
// pixels' work per code, so fewer pixels than that take the per-pixel path. Returns false,
// with the surface untouched, when the per-pixel path must run.
bool table_pays(const Surface& surface, const adjust::Adjustment& a, const Surface* mask, const Rect& bounds) {
  const PixelFormat fmt = surface.format;
  if (!codes_route_fits(fmt, mask) || !per_channel_tone(a)) return false;
  const std::uint64_t codes = fmt.sample == SampleType::U8 ? 256 : 65536;
  std::uint64_t pixels = 0;
  for (const auto& [c, tile] : surface.tiles) {
    const Rect r = Rect::intersect(c.rect(), bounds);
    if (!r.is_empty()) pixels += static_cast<std::uint64_t>(r.width()) * r.height();
  }
  return pixels > 3 * codes;
}

void adjust_by_table(Surface& surface, const adjust::Adjustment& a, std::uint32_t mode, const Rect& bounds) {
  const PixelFormat fmt = surface.format;
  on_tile_codes(surface, bounds, [&]<class Code>(auto& taken, std::type_identity<Code>) {
    adjust_tiles_by_table<Code>(taken, fmt, a, mode, bounds);
  });
}

bool try_adjust_by_table(Surface& surface, const adjust::Adjustment& a, const Surface* mask,
                         std::uint32_t mode, const Rect& bounds) {
  if (!table_pays(surface, a, mask, bounds)) return false;
  adjust_by_table(surface, a, mode, bounds);
  return true;
}

}  // namespace

std::expected<void, EngineError> try_fill_surface(Surface& surface, const Rect& r,
                                                  const std::array<float, 4>& colour,
                                                  const Surface* mask) {
  const std::array<float, 4> c = finite_colour(colour);
  auto buf = allocation::read_region(surface, r, "filling pixels");
  if (!buf) return std::unexpected(std::move(buf.error()));
  const PixelFormat fmt = surface.format;
  const std::size_t ch = surface.channels();
  std::size_t k = 0;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    for (std::int32_t x = r.x0; x < r.x1; ++x, k += ch) {
      const float w = coverage_at(mask, x, y);
      if (mask && w <= 0.0f) continue;
      const std::span<float> px(buf->data() + k, ch);
      const auto [R, G, B, A] = to_rgba(fmt, px);
      const float d = c[3] * w;
      const float e = d + (1.0f - d) * A;
      std::array<float, 4> out{0.0f, 0.0f, 0.0f, A};
      if (e > 0.0f) {
        out[0] = (c[0] * d + R * A * (1.0f - d)) / e;
        out[1] = (c[1] * d + G * A * (1.0f - d)) / e;
        out[2] = (c[2] * d + B * A * (1.0f - d)) / e;
      }
      from_rgba_into(fmt, out, px);
    }
  }
  if (auto st = surface.try_write_region(r, *buf); !st)
    return std::unexpected(EngineError::failed(unchanged_text("writing filled pixels", st.error())));
  return {};
}

std::expected<void, EngineError> try_clear_surface(Surface& surface, const Rect& r,
                                                   const Surface* mask) {
  if (!surface.format.alpha) return {};
  auto buf = allocation::read_region(surface, r, "erasing pixels");
  if (!buf) return std::unexpected(std::move(buf.error()));
  const std::size_t ch = surface.channels();
  std::size_t k = 0;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    for (std::int32_t x = r.x0; x < r.x1; ++x, k += ch) {
      float* px = buf->data() + k;
      const float a = mask ? px[ch - 1] * (1.0f - coverage_at(mask, x, y)) : 0.0f;
      if (a <= 0.0f)
        std::fill(px, px + ch, 0.0f);
      else
        px[ch - 1] = a;
    }
  }
  if (auto st = surface.try_write_region(r, *buf); !st)
    return std::unexpected(EngineError::failed(unchanged_text("erasing pixels", st.error())));
  surface.prune();
  return {};
}

namespace {

// The buffers of one adjusted region, kept by a worker from one tile to the next so that
// a loop over tiles allocates them once rather than per tile.
struct AdjustScratch {
  std::vector<float> region;  // the surface's samples
  std::vector<float> before;  // as RGBA
  std::vector<float> after;   // RGBA, adjusted
  std::vector<float> out;     // blended by the mask, in the surface's format
};

// The adjustment on RGBA floats read from a surface of `fmt` in a document of colour mode
// `mode`: the transfer and depth the adjustment works with follow from the two.
void apply_at_depth(const adjust::Adjustment& a, std::span<float> rgba, const Rect& r,
                    PixelFormat fmt, std::uint32_t mode) {
  const bool is_float = fmt.sample == SampleType::F32;
  const bool power = !((mode >= 2 && mode <= 6) && !is_float);
  // No depth for the integer surfaces: an edit of the pixels takes none of the Levels
  // quantisation that the compositor gives an adjustment layer of an 8- or 16-bit document
  // (at 16 bits the 8-bit steps would also leave the samples on an 8-bit staircase).
  const std::optional<SampleType> depth = is_float ? std::optional<SampleType>(SampleType::F32) : std::nullopt;
  const float exponent = is_float ? 1.0f : 1.732f;
  adjust::apply_depth(a, rgba, r, power, depth, exponent);
}

// adjusted() into s.out.
void adjusted_into(const Surface& surface, const Rect& r, const adjust::Adjustment& a,
                   const Surface* mask, std::uint32_t mode, AdjustScratch& s) {
  const PixelFormat fmt = surface.format;
  const std::size_t ch = surface.channels();
  surface.read_region_into(r, s.region);
  const std::vector<float>& region = s.region;
  const std::size_t n = ch ? region.size() / ch : 0;
  std::vector<float>& before = s.before;
  before.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = to_rgba(fmt, std::span<const float>(region.data() + i * ch, ch));
    std::copy(p.begin(), p.end(), before.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  std::vector<float>& after = s.after;
  after = before;
  apply_at_depth(a, std::span<float>(after), r, fmt, mode);

  std::vector<float>& out = s.out;
  out.resize(region.size());
  const std::int64_t w = std::max<std::int64_t>(1, std::int64_t{r.x1} - r.x0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::int32_t>(r.x0 + static_cast<std::int64_t>(i) % w);
    const auto y = static_cast<std::int32_t>(r.y0 + static_cast<std::int64_t>(i) / w);
    const float wgt = coverage_at(mask, x, y);
    std::array<float, 4> p;
    for (int c = 0; c < 4; ++c) p[c] = before[i * 4 + c] + (after[i * 4 + c] - before[i * 4 + c]) * wgt;
    from_rgba_into(fmt, p, std::span<float>(out.data() + i * ch, ch));
  }
}

// ---- Other adjustments straight from the tile bytes ------------------------------------
//
// An adjustment without a mask on an 8- or 16-bit RGB surface: each tile's region is
// decoded into one RGBA buffer kept by the worker, adjusted, and encoded back into the
// tile's bytes, with the arithmetic of adjusted_into (unit coverage) but without its
// intermediate buffers, so the bytes are the same.

// decode_sample_u8 of every byte, read from a table rather than divided each time.
const std::array<float, 256>& u8_samples() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t k = 0; k < 256; ++k) t[k] = decode_sample_u8(static_cast<std::uint8_t>(k));
    return t;
  }();
  return table;
}

template <class Code>
float decode_code(Code k, const float* u8) {
  if constexpr (sizeof(Code) == 1)
    return u8[k];
  else
    return decode_sample_u16(k);
}

template <class Code>
Code encode_code(float v) {
  if constexpr (sizeof(Code) == 1)
    return encode_sample_u8(v);
  else
    return encode_sample_u16(v);
}

template <class Code, std::size_t ch>
void adjust_region_direct(const adjust::Adjustment& a, PixelFormat fmt, std::uint32_t mode,
                          TileCoord c, const Rect& region, const std::uint8_t* src,
                          std::uint8_t* dst, std::vector<float>& rgba) {
  constexpr std::size_t z = sizeof(Code);
  const float* const u8 = u8_samples().data();
  const std::size_t bpp = ch * z;
  const Rect tr = c.rect();
  const auto w = static_cast<std::size_t>(region.x1 - region.x0);
  const auto h = static_cast<std::size_t>(region.y1 - region.y0);
  auto start_of = [&](std::size_t row) {
    return ((static_cast<std::size_t>(region.y0 - tr.y0) + row) * kTileSize +
            static_cast<std::size_t>(region.x0 - tr.x0)) * bpp;
  };
  rgba.resize(w * h * 4);
  float* q = rgba.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* p = src + start_of(y);
    for (std::size_t i = 0; i < w; ++i, p += bpp, q += 4) {
      for (std::size_t k = 0; k < 3; ++k) q[k] = decode_code<Code>(load_code<Code>(p + k * z), u8);
      q[3] = ch == 4 ? decode_code<Code>(load_code<Code>(p + 3 * z), u8) : 1.0f;
    }
  }
  apply_at_depth(a, std::span<float>(rgba), region, fmt, mode);
  // The blend of adjusted_into at full coverage, the samples before read again from the
  // source bytes: in place, each pixel's bytes are read before they are written.
  constexpr float wgt = 1.0f;
  const float* r = rgba.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* p = src + start_of(y);
    std::uint8_t* o = dst + start_of(y);
    for (std::size_t i = 0; i < w; ++i, p += bpp, o += bpp, r += 4) {
      for (std::size_t k = 0; k < ch; ++k) {
        const float before = decode_code<Code>(load_code<Code>(p + k * z), u8);
        store_code<Code>(o + k * z, encode_code<Code>(before + (r[k] - before) * wgt));
      }
    }
  }
}

template <class Code>
void adjust_tiles_direct(std::vector<TilePair>& taken, PixelFormat fmt,
                         const adjust::Adjustment& a, std::uint32_t mode, const Rect& bounds) {
  parallel::for_ranges(taken.size(), 1, [&](std::size_t begin, std::size_t end) {
    std::vector<float> rgba;
    for (std::size_t i = begin; i != end; ++i) {
      const TileCoord c = taken[i].first;
      TileRef& tile = taken[i].second;
      const Rect region = Rect::intersect(c.rect(), bounds);
      auto region_direct = [&](const std::uint8_t* src, std::uint8_t* dst) {
        if (fmt.alpha)
          adjust_region_direct<Code, 4>(a, fmt, mode, c, region, src, dst, rgba);
        else
          adjust_region_direct<Code, 3>(a, fmt, mode, c, region, src, dst, rgba);
      };
      // As for the tables: a shared tile wholly inside the bounds goes into a new block.
      if (region == c.rect() && tile.use_count() > 1) {
        if (auto fresh = TileRef::try_uninitialized(tile.size())) {
          region_direct(tile.data().data(), fresh->make_mut().data());
          tile = std::move(*fresh);
          continue;
        }
      }
      const std::span<std::uint8_t> bytes = tile.make_mut();
      region_direct(bytes.data(), bytes.data());
    }
  });
}

// The direct route of adjust_surface, when it applies; false, with the surface untouched,
// when the general route must run.
bool try_adjust_direct(Surface& surface, const adjust::Adjustment& a, const Surface* mask,
                       std::uint32_t mode, const Rect& bounds) {
  const PixelFormat fmt = surface.format;
  if (!codes_route_fits(fmt, mask)) return false;
  on_tile_codes(surface, bounds, [&]<class Code>(auto& taken, std::type_identity<Code>) {
    adjust_tiles_direct<Code>(taken, fmt, a, mode, bounds);
  });
  return true;
}

}  // namespace

std::vector<float> adjusted(const Surface& surface, const Rect& r, const adjust::Adjustment& a,
                            const Surface* mask, std::uint32_t mode) {
  AdjustScratch s;
  adjusted_into(surface, r, a, mask, mode, s);
  return std::move(s.out);
}

void adjust_surface(Surface& surface, const adjust::Adjustment& a, const Surface* mask,
                    std::uint32_t mode) {
  adjust_surface(surface, a, mask, mode, surface.content_bounds());
}

namespace {

// The general route of adjust_surface: each stored tile within `bounds` through the
// per-pixel adjustment.
void adjust_per_pixel(Surface& surface, const adjust::Adjustment& a, const Surface* mask, std::uint32_t mode,
                      const Rect& bounds) {
  std::vector<TilePair> taken = take_tiles_over(surface, bounds);
  const PixelFormat fmt = surface.format;
  // Each tile is independent, so the result does not depend on how the pool splits them.
  parallel::for_ranges(taken.size(), 1, [&](std::size_t begin, std::size_t end) {
    AdjustScratch buffers;
    for (std::size_t i = begin; i != end; ++i) {
      const TileCoord c = taken[i].first;
      Surface scratch(fmt);
      scratch.put_tile(c, std::move(taken[i].second));
      const Rect region = Rect::intersect(c.rect(), bounds);
      adjusted_into(scratch, region, a, mask, mode, buffers);
      scratch.write_region(region, buffers.out);
      taken[i].second = scratch.tiles.take(c);
    }
  });
  surface.put_tiles(taken);
}

}  // namespace

void adjust_surface(Surface& surface, const adjust::Adjustment& a, const Surface* mask,
                    std::uint32_t mode, Rect bounds) {
  if (bounds.x0 >= bounds.x1 || bounds.y0 >= bounds.y1) return;
  if (try_adjust_by_table(surface, a, mask, mode, bounds)) return;
  if (try_adjust_direct(surface, a, mask, mode, bounds)) return;
  adjust_per_pixel(surface, a, mask, mode, bounds);
}

bool adjust_surface(Surface& surface, const adjust::Adjustment& a, const Surface* mask, std::uint32_t mode,
                    Rect bounds, const Interrupt& interrupt) {
  if (interrupt.stop_requested()) return false;
  if (bounds.x0 >= bounds.x1 || bounds.y0 >= bounds.y1) return true;
  // The route is chosen once for the whole area, so that every band takes the one the
  // uninterrupted call takes; the routes work tile by tile, so the bands' pixels are its.
  enum class Route { Table, Direct, PerPixel };
  const Route route = table_pays(surface, a, mask, bounds)             ? Route::Table
                      : codes_route_fits(surface.format, mask)          ? Route::Direct
                                                                        : Route::PerPixel;
  // Bands of whole tile rows, each holding at least four times the pool's threads' tiles.
  const auto tile_of = [](std::int64_t v) {
    return v >= 0 ? v / kTileSize : -((-v + kTileSize - 1) / kTileSize);
  };
  const std::int64_t t0 = tile_of(bounds.y0), t1 = tile_of(std::int64_t{bounds.y1} - 1) + 1;
  const std::int64_t cols = tile_of(std::int64_t{bounds.x1} - 1) - tile_of(bounds.x0) + 1;
  const std::int64_t least = std::max<std::int64_t>(1, 4 * static_cast<std::int64_t>(parallel::concurrency()));
  const std::int64_t rows_per_band = std::max<std::int64_t>(1, (least + cols - 1) / cols);
  for (std::int64_t t = t0; t < t1; t += rows_per_band) {
    if (interrupt.stop_requested()) return false;
    const std::int64_t b0 = std::max<std::int64_t>(t * kTileSize, bounds.y0);
    const std::int64_t b1 = std::min<std::int64_t>((std::min(t + rows_per_band, t1)) * kTileSize, bounds.y1);
    const Rect band{bounds.x0, static_cast<std::int32_t>(b0), bounds.x1, static_cast<std::int32_t>(b1)};
    switch (route) {
      case Route::Table: adjust_by_table(surface, a, mode, band); break;
      case Route::Direct: (void)try_adjust_direct(surface, a, mask, mode, band); break;
      case Route::PerPixel: adjust_per_pixel(surface, a, mask, mode, band); break;
    }
    interrupt.report(static_cast<float>(static_cast<double>(std::min(t + rows_per_band, t1) - t0) /
                                        static_cast<double>(t1 - t0)));
  }
  return !interrupt.stop_requested();
}

std::expected<Surface, EngineError> composite_layers(const Document& doc, PixelFormat format,
                                                     const CompositeOptions& options, const Interrupt& interrupt) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(doc.width, 0x7fffffff)),
                    static_cast<std::int32_t>(std::min<std::uint32_t>(doc.height, 0x7fffffff))};
  Rect bounds{0, 0, 0, 0};
  for (const Layer& l : doc.layers)
    if (l.visible) bounds = Rect::union_(bounds, composite_bounds(l, canvas).value_or(canvas));
  bounds = Rect::intersect(bounds, canvas);
  if (bounds.is_empty()) return Surface(format);
  auto flat = flatten_region_to_surface(std::make_shared<const Document>(doc), bounds, format, options, interrupt);
  if (!flat)
    return std::unexpected(EngineError::failed("could not flatten the layers (" +
                                               flat.error().message() +
                                               "); the document was not changed"));
  return std::move(*flat);
}

Surface remap_surface(const Surface& surface, const PixelMap& map) {
  Surface out = Surface::with_default(surface.format, surface.default_pixel());
  const Rect b = surface.content_bounds();
  if (b.is_empty()) return out;
  const std::size_t ch = surface.channels();
  // One tile's pixels at a time: the buffer never exceeds a tile, however far apart the
  // stored tiles lie.
  std::vector<float> px;
  for (const auto& [c, tile] : surface.tiles) {
    const Rect r = Rect::intersect(c.rect(), b);
    if (r.is_empty()) continue;
    px.assign(static_cast<std::size_t>(r.width() * r.height()) * ch, 0.0f);
    surface.read_region_into(r, px);
    std::size_t k = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x, k += ch)
        if (const auto to = map(x, y))
          out.write_pixel((*to)[0], (*to)[1], std::span<const float>(px.data() + k, ch));
  }
  return out;
}

}  // namespace brevanto::pixels
