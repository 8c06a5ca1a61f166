#include "io/psd/psd_export.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"
#include "color/pixel.hpp"
#include "compose/content/fill_content.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_export.hpp"
#include "io/pattern_map.hpp"
#include "io/psd/annotations_map.hpp"
#include "io/psd/blending_blocks.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/channel_map.hpp"
#include "io/psd/comps_map.hpp"
#include "io/psd/descriptors/adjust_map.hpp"
#include "io/psd/descriptors/effects_map.hpp"
#include "io/psd/descriptors/vector_map.hpp"
#include "psd/metadata.hpp"
#include "io/psd/pixels.hpp"
#include "io/psd/slices_map.hpp"
#include "io/psd/smart_out.hpp"
#include "base/numeric.hpp"
#include "base/huge_pages.hpp"
#include "base/parallel.hpp"
#include "base/utf8.hpp"
#include "doc/text/text_layer.hpp"
#include "raster/surface.hpp"
#include "text/psd/psd.hpp"
#include "text/psd/psd_styles.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::io::psd_export {

namespace {

using psd::Bytes;
using psd::code;
using psd::TaggedBlock;

constexpr std::uint32_t kMaxPsdSide = 30000;
constexpr std::size_t kMaxChannels = 56;

const char* mode_name(ColorMode m) {
  static constexpr const char* kNames[] = {"Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone"};
  return kNames[static_cast<std::size_t>(m)];
}

ColorMode written_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
    case ColorMode::Grayscale: return ColorMode::Grayscale;
    case ColorMode::Indexed: return ColorMode::Rgb;
    default: return m;
  }
}

psd::ColorMode header_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Grayscale: return psd::ColorMode::Grayscale;
    case ColorMode::Cmyk: return psd::ColorMode::Cmyk;
    case ColorMode::Lab: return psd::ColorMode::Lab;
    case ColorMode::Multichannel: return psd::ColorMode::Multichannel;
    default: return psd::ColorMode::Rgb;
  }
}

std::uint8_t unit_byte(float v) {
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, std::round(std::min(v, 1.0f) * 255.0)));
}

std::string quoted(const Layer& l) { return "layer \"" + l.name + "\""; }

// One normalised value as a big-endian sample: integers clamped and rounded half up,
// floats as they are.
[[gnu::always_inline]] inline void put_sample(std::uint8_t* out, float v, SampleType s) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  if (s == SampleType::U8) {
    out[0] = static_cast<std::uint8_t>(std::min(255.0f, c * 255.0f + 0.5f));
  } else if (s == SampleType::U16) {
    const auto k = static_cast<std::uint16_t>(std::min(65535.0f, c * 65535.0f + 0.5f));
    out[0] = static_cast<std::uint8_t>(k >> 8), out[1] = static_cast<std::uint8_t>(k);
  } else {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(b >> (24 - 8 * i));
  }
}

// Interleaved native-endian samples split into big-endian planes, the channels whose bit
// is set in `invert` stored inverted; bytes after the last whole pixel are ignored. The
// samples go to each plane from pixel `first` on (planes hold at least first plus the
// buffer's pixels), so that bands of one surface can be split on several threads.
void deinterleave_into(std::span<const std::uint8_t> buf, std::size_t channels, SampleType s, std::uint32_t invert,
                       std::span<Bytes> planes, std::size_t first) {
  const std::size_t sz = bytes(s), ch = std::max<std::size_t>(channels, 1);
  const std::size_t px = buf.size() / (sz * ch);
  if (s == SampleType::U8) {
    // Bytes need no order: one plain strided copy (or inversion) a channel.
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint8_t* in = buf.data() + c;
      std::uint8_t* out = planes[c].data() + first;
      if ((invert >> c) & 1)
        for (std::size_t p = 0; p < px; ++p) out[p] = static_cast<std::uint8_t>(255 - in[p * ch]);
      else
        for (std::size_t p = 0; p < px; ++p) out[p] = in[p * ch];
    }
    return;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const bool inv = (invert >> c) & 1;
    std::uint8_t* out = planes[c].data() + first * sz;
    for (std::size_t p = 0; p < px; ++p, out += sz) {
      const std::uint8_t* in = buf.data() + (p * ch + c) * sz;
      if (s == SampleType::U16) {
        std::uint16_t v;
        std::memcpy(&v, in, 2);
        if (inv) v = static_cast<std::uint16_t>(65535 - v);
        out[0] = static_cast<std::uint8_t>(v >> 8), out[1] = static_cast<std::uint8_t>(v);
      } else {
        float f;
        std::memcpy(&f, in, 4);
        put_sample(out, inv ? 1.0f - f : f, SampleType::F32);
      }
    }
  }
}

std::vector<Bytes> deinterleave(std::span<const std::uint8_t> buf, std::size_t channels, SampleType s,
                                std::uint32_t invert) {
  const std::size_t sz = bytes(s), ch = std::max<std::size_t>(channels, 1);
  const std::size_t px = buf.size() / (sz * ch);
  std::vector<Bytes> planes(channels, Bytes(px * sz));
  deinterleave_into(buf, channels, s, invert, planes, 0);
  return planes;
}

// n 8-bit samples `step` bytes apart (Step when it is known here), inverted when asked.
// Sample c of four-byte pixels goes sixteen pixels at a time where SSE2 is there: each
// pixel's byte shifted down its 32-bit lane, the lanes packed to bytes (255 - v is ~v).
template <std::size_t Step>
void byte_samples(const std::uint8_t* in, std::size_t n, bool invert, std::uint8_t* out, std::size_t step = Step,
                  std::size_t c = 0) {
  const std::size_t k = Step != 0 ? Step : step;
  std::size_t p = 0;
#if defined(__SSE2__)
  if constexpr (Step == 4) {
    const std::uint8_t* pixels = in - c;
    const __m128i low = _mm_set1_epi32(0xFF), flip = _mm_set1_epi8(static_cast<char>(invert ? 0xFF : 0));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * c));
    const auto lane = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + at));
      return _mm_and_si128(_mm_srl_epi32(v, shift), low);
    };
    for (; p + 16 <= n; p += 16) {
      const std::size_t at = 4 * p;
      const __m128i lo = _mm_packs_epi32(lane(at), lane(at + 16)), hi = _mm_packs_epi32(lane(at + 32), lane(at + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_xor_si128(_mm_packus_epi16(lo, hi), flip));
    }
  }
#endif
  if (invert)
    for (; p < n; ++p) out[p] = static_cast<std::uint8_t>(255 - in[p * k]);
  else
    for (; p < n; ++p) out[p] = in[p * k];
}

// Rows of channel c of a surface over r as PSD stores them (big-endian, inverted when
// asked, 16-bit Lab chroma between PSD's neutral points), read straight from the tiles:
// the fill of psd::encode_plane_rows for one channel, rows counted from r's top. The
// samples are those deinterleave gives for the surface's interleaved bytes over r.
struct ChannelRows {
  const Surface* surface;
  Rect r;
  std::size_t c;
  SampleType s;
  bool invert;
  bool lab_chroma;

  void operator()(std::uint64_t first, std::uint64_t count, std::span<std::uint8_t> out) const {
    const std::size_t bpp = surface->bytes_per_pixel(), sz = bytes(s), w = static_cast<std::size_t>(r.width());
    const bool chroma = lab_chroma && (c == 1 || c == 2);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto y = static_cast<std::int32_t>(r.y0 + static_cast<std::int64_t>(first + i));
      std::uint8_t* o = out.data() + static_cast<std::size_t>(i) * w * sz;
      for (std::int32_t x0 = r.x0; x0 < r.x1;) {
        const TileCoord t = TileCoord::of_pixel(x0, y);
        const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(r.x1, (std::int64_t{t.x} + 1) * kTileSize));
        const std::size_t n = static_cast<std::size_t>(x1 - x0);
        // A tile's pixels in turn, or the default pixel for each where none is stored.
        const TileRef* tile = surface->tiles.find(t);
        const std::size_t step = tile ? bpp : 0;
        const std::uint8_t* in =
            (tile ? tile->data().data() + ((static_cast<std::size_t>(y & 255) << 8) | static_cast<std::size_t>(x0 & 255)) * bpp
                  : surface->default_.data()) +
            c * sz;
        if (s == SampleType::U8) {
          // The common strides fixed at compile time, so the copy is vectorised.
          switch (step) {
            case 2: byte_samples<2>(in, n, invert, o); break;
            case 4: byte_samples<4>(in, n, invert, o, 4, c); break;
            case 5: byte_samples<5>(in, n, invert, o); break;
            default: byte_samples<0>(in, n, invert, o, step); break;
          }
        } else if (s == SampleType::U16) {
          for (std::size_t p = 0; p < n; ++p) {
            std::uint16_t v;
            std::memcpy(&v, in + p * step, 2);
            if (chroma) v = psd_pixels::lab16_chroma_sample(v, false);
            if (invert) v = static_cast<std::uint16_t>(65535 - v);
            o[2 * p] = static_cast<std::uint8_t>(v >> 8), o[2 * p + 1] = static_cast<std::uint8_t>(v);
          }
        } else {
          for (std::size_t p = 0; p < n; ++p) {
            float f;
            std::memcpy(&f, in + p * step, 4);
            put_sample(o + 4 * p, invert ? 1.0f - f : f, SampleType::F32);
          }
        }
        o += n * sz;
        x0 = x1;
      }
    }
  }
};

// PackBits for 8 and 16 bits, ZIP with prediction for floats, raw for an empty plane;
// raw again when that fails. The channel always results. Rows come from `fill` as
// psd::encode_plane_rows asks for them.
psd::ChannelData encode_rows(SampleType s, bool psb, std::int16_t id, std::uint32_t w, std::uint32_t h,
                             psd::PlaneRowFill fill) {
  using psd::Compression;
  const Compression m = w == 0 || h == 0 ? Compression::Raw : s == SampleType::F32 ? Compression::ZipPrediction : Compression::Rle;
  const psd::PlaneLayout layout{1, w, h, static_cast<std::uint16_t>(bit_depth(s)), psb};
  if (auto e = psd::encode_plane_rows(m, layout, fill)) return {id, m, std::move(*e)};
  if (auto raw = psd::encode_plane_rows(Compression::Raw, layout, fill)) return {id, Compression::Raw, std::move(*raw)};
  // Too large for the coder's bounds: the rows as they are.
  Bytes plane(std::size_t{w} * h * bytes(s));
  fill(0, h, plane);
  return {id, Compression::Raw, std::move(plane)};
}

psd::ChannelData encode(SampleType s, bool psb, std::int16_t id, Bytes plane, std::uint32_t w, std::uint32_t h) {
  const std::size_t rb = std::size_t{w} * bytes(s);
  // A plane that is not w x h samples is stored as it is, as a failed coding would store it.
  if (plane.size() != rb * h) return {id, psd::Compression::Raw, std::move(plane)};
  return encode_rows(s, psb, id, w, h, [&](std::uint64_t first, std::uint64_t count, std::span<std::uint8_t> out) {
    std::memcpy(out.data(), plane.data() + static_cast<std::size_t>(first) * rb, static_cast<std::size_t>(count) * rb);
  });
}

psd::Rect psd_rect(const Rect& r) { return {r.y0, r.x0, r.y1, r.x1}; }

std::vector<TaggedBlock> retained(const Layer& l) {
  std::vector<TaggedBlock> out;
  for (const PsdBlock& b : l.psd_blocks)
    out.push_back(TaggedBlock{code("8BIM"), b.key, b.data ? *b.data : Bytes{}, std::nullopt});
  return out;
}

// The exporter state of one document.
struct Ex {
  const Document& doc;
  std::vector<std::string> warnings;
  std::vector<psd::LayerRecord> records;
  std::unordered_map<const Layer*, std::uint32_t> ids;
  std::uint32_t counter = 0;
  std::size_t n = 3;
  PixelFormat format;       // layer pixels
  PixelFormat mask_format;  // masks and saved channels
  bool cmyk = false;
  bool psb = false;
  bool comps_changed = false;  // the layer comps differ from what the file held
  std::unordered_map<const Layer*, std::int32_t> text_indices{};  // the TextIndex of each text layer
  std::optional<SmartExport> smart{};  // the smart-object step

  std::vector<psd::ChannelData> empty_channels() const {
    std::vector<psd::ChannelData> out;
    for (int c = -1; c < static_cast<int>(n); ++c) out.push_back({static_cast<std::int16_t>(c), psd::Compression::Raw, {}});
    return out;
  }
  std::uint32_t next_id() { return ++counter; }

  Bytes full_ranges() const {
    Bytes out;
    for (std::size_t i = 0; i <= n; ++i) psd::put(out, std::array<std::uint8_t, 8>{0, 0, 255, 255, 0, 0, 255, 255});
    return out;
  }

  // A group's artboard block: the stored one while it still reads as the group's
  // artboard, else rebuilt (as "artb") with the guides inside it; other layers lose theirs.
  void artboard_block(const Layer& l, std::vector<TaggedBlock>& out) const {
    const auto is_artboard_key = [](psd::Code k) { return k == code("artb") || k == code("abdd") || k == code("artd"); };
    const auto* g = l.content.get_if<LayerContent::Group>();
    if (!g || !g->artboard) {
      std::erase_if(out, [&](const TaggedBlock& b) { return is_artboard_key(b.key); });
      return;
    }
    const auto found = std::find_if(out.begin(), out.end(), [&](const TaggedBlock& b) { return is_artboard_key(b.key); });
    if (found != out.end())
      if (const auto stored = io::comps_map::parse_artboard(found->data); stored && *stored == *g->artboard) return;
    Bytes data = io::comps_map::write_artboard(*g->artboard, io::comps_map::guides_in(doc.guides, g->artboard->rect));
    if (found != out.end()) {
      found->key = code("artb");
      found->data = std::move(data);
      found->padding.reset();
    } else {
      out.push_back(TaggedBlock{code("8BIM"), code("artb"), std::move(data), std::nullopt});
    }
  }

  // The layer's "cmls" item in its "shmd" block, rebuilt from the document's comps.
  void comp_settings(const Layer& l, std::vector<TaggedBlock>& out) const {
    const auto id = ids.find(&l);
    std::optional<Bytes> data = io::comps_map::write_cmls(
        doc.layer_comps, doc.last_document_state, l, id == ids.end() ? 0 : static_cast<std::int32_t>(id->second));
    if (data && data->size() % 2) data->push_back(0);
    const auto cmls_item = [&] { return psd::MetadataItem{code("8BIM"), code("cmls"), false, {}, *data}; };
    const auto block = std::find_if(out.begin(), out.end(), [](const TaggedBlock& b) { return b.key == code("shmd"); });
    if (block == out.end()) {
      if (data) out.push_back(TaggedBlock{code("8BIM"), code("shmd"), psd::write_shmd(std::vector{cmls_item()}), std::nullopt});
      return;
    }
    auto items = io::comps_map::parse_shmd_padded(block->data);
    if (!items) {
      if (data) {
        block->data = psd::write_shmd(std::vector{cmls_item()});
        block->padding.reset();
      }
      return;
    }
    const auto item = std::find_if(items->begin(), items->end(), [](const auto& i) { return i.key == code("cmls"); });
    if (item == items->end() && !data) return;
    if (item != items->end() && data) {
      item->data = std::move(*data);
    } else if (item != items->end()) {
      items->erase(item);
      if (items->empty()) {
        out.erase(block);
        return;
      }
    } else {
      items->insert(items->begin(), cmls_item());
    }
    block->data = psd::write_shmd(*items);
    block->padding.reset();
  }

  // Whether the effects bytes kept from the file (the first "lmfx" block, else the
  // "lfx2"/"lfxs" bytes) still describe the layer's effects; unknown without bytes or
  // when they can't be decoded.
  enum class FxAnswer : std::uint8_t { unchanged, changed, unknown };
  struct FxState {
    FxAnswer answer = FxAnswer::unknown;
    bool replaced = false;  // undecodable kept bytes give way to effects added here
  };
  std::unordered_map<const Layer*, FxState> fx_states = {};

  FxState effects_state(const Layer& l) const {
    const Bytes* bytes = nullptr;
    for (const PsdBlock& b : l.psd_blocks)
      if (b.key == code("lmfx") && b.data) {
        bytes = &*b.data;
        break;
      }
    if (!bytes && l.effects->psd_raw) bytes = &*l.effects->psd_raw;
    if (!bytes) return {};
    const auto read = effects_map::parse_lfx2(*bytes);
    if (!read) return {FxAnswer::unknown, !l.effects->items.empty()};
    const bool same = read->first == l.effects->enabled && read->second == l.effects->items;
    return {same ? FxAnswer::unchanged : FxAnswer::changed, false};
  }

  // An adjustment layer's blocks: the kept ones while one of them still reads as the
  // layer's adjustment, else the adjustment written anew (first in the record, the kept
  // adjustment blocks and "CgEd" dropped).
  void adjustment_blocks(const Layer& l, const Adjustment& a, std::vector<TaggedBlock>& out, std::vector<TaggedBlock>& fresh) {
    static constexpr psd::Code kKeys[] = {code("brit"), code("levl"), code("curv"), code("expA"), code("vibA"), code("hue2"),
                                          code("blnc"), code("blwh"), code("phfl"), code("mixr"), code("clrL"), code("nvrt"),
                                          code("post"), code("thrs"), code("grdm"), code("selc")};
    const auto is_adjustment = [](psd::Code k) { return std::find(std::begin(kKeys), std::end(kKeys), k) != std::end(kKeys); };
    std::optional<Bytes> cged;
    if (const auto c = std::find_if(out.begin(), out.end(), [](const TaggedBlock& b) { return b.key == code("CgEd"); });
        c != out.end())
      cged = c->data;
    const std::uint8_t mode_class = format.mode == ColorMode::Rgb         ? 0
                                    : format.mode == ColorMode::Grayscale ? 1
                                    : format.mode == ColorMode::Cmyk      ? 2
                                    : format.mode == ColorMode::Lab       ? 3
                                                                          : 4;
    for (const TaggedBlock& b : out) {
      if (!is_adjustment(b.key)) continue;
      // A version 2 Photo Filter of a length no multiple of 4 was not written whole.
      const std::size_t n = b.data.size();
      if (b.key == code("phfl") && n >= 2 && b.data[0] == 0 && b.data[1] == 2 && n % 4 != 0) continue;
      std::optional<std::span<const std::uint8_t>> extra;
      if (cged) extra = std::span<const std::uint8_t>(*cged);
      if (adjust_map::parse(b.key, b.data, extra, mode_class) == a) return;
    }
    std::erase_if(out, [&](const TaggedBlock& b) { return is_adjustment(b.key) || b.key == code("CgEd"); });
    const auto written = adjust_map::write(a);
    for (const adjust_map::Block& b : written) fresh.push_back(TaggedBlock{code("8BIM"), b.key, b.data, std::nullopt});
    const std::string_view kind = a.kind() == adjust::Kind::Unsupported ? "Adjustment" : adjust_names[static_cast<std::size_t>(a.kind())];
    if (written.empty()) warnings.push_back(quoted(l) + ": " + std::string(kind) + " adjustment is not yet written to PSD");
    if (const auto* c = a.get_if<adjust::ColorLookup>(); c && c->tetrahedral)
      warnings.push_back(quoted(l) +
                         ": Color Lookup tetrahedral interpolation is saved as trilinear (PSD has no interpolation setting)");
  }
  static constexpr std::string_view adjust_names[] = {
      "Brightness/Contrast", "Levels",          "Curves",       "Exposure",     "Vibrance",      "Hue/Saturation",
      "Color Balance",       "Black & White",   "Photo Filter", "Channel Mixer", "Color Lookup", "Invert",
      "Posterize",           "Threshold",       "Gradient Map", "Selective Color"};

  // The effects' reference point, the channel restrictions and the advanced blending.
  void blending_blocks(const Layer& l, std::vector<TaggedBlock>& out) const {
    const auto key_is = [](const char (&key)[5]) { return [k = code(key)](const TaggedBlock& b) { return b.key == k; }; };
    const auto replace_or_append = [&](const char (&key)[5], Bytes data) {
      if (const auto at = std::find_if(out.begin(), out.end(), key_is(key)); at != out.end()) {
        at->data = std::move(data);
        at->padding.reset();
      } else {
        out.push_back(TaggedBlock{code("8BIM"), code(key), std::move(data), std::nullopt});
      }
    };
    if (const auto& p = l.effects->reference) {
      Bytes data;
      psd::put_be(data, std::bit_cast<std::uint64_t>(p->first), 8);
      psd::put_be(data, std::bit_cast<std::uint64_t>(p->second), 8);
      replace_or_append("fxrp", std::move(data));
    } else {
      std::erase_if(out, key_is("fxrp"));
    }
    if (auto brst = blocks::brst_data(l.excluded_channels))
      replace_or_append("brst", std::move(*brst));
    else
      std::erase_if(out, key_is("brst"));
    blocks::put_advanced(l.advanced, out);
  }

  std::uint32_t canvas_width() const { return doc.width; }
  std::uint32_t canvas_height() const { return doc.height; }

  // The fill blocks of a fill or shape layer: a retained fill block that still decodes to
  // `fill` keeps every fill block as it is; otherwise they all go and a new one (padded to
  // a multiple of 4) is put in the fresh list.
  static void write_fill_blocks(std::vector<TaggedBlock>& kept, std::vector<TaggedBlock>& fresh, const Fill& fill) {
    const auto is_fill_key = [](psd::Code k) { return k == code("GdFl") || k == code("PtFl") || k == code("SoCo"); };
    for (const TaggedBlock& b : kept)
      if (is_fill_key(b.key))
        if (const auto f = blocks::parse_fill(std::string_view(reinterpret_cast<const char*>(b.key.data()), 4), b.data);
            f && *f == fill)
          return;
    std::erase_if(kept, [&](const TaggedBlock& b) { return is_fill_key(b.key); });
    auto [key, d] = blocks::fill_to_desc(fill);
    Bytes data = psd::VersionedDescriptor{16, std::move(d)}.to_bytes();
    while (data.size() % 4) data.push_back(0);
    psd::Code k{};
    std::copy_n(key.begin(), std::min<std::size_t>(key.size(), 4), k.begin());
    fresh.push_back(TaggedBlock{code("8BIM"), k, std::move(data), std::nullopt});
  }

  // The layer's vector-mask block (every kind but shapes, whose outline is their own):
  // a retained block that still describes the mask stays, a stale one is rewritten under
  // its own key, a deleted mask's blocks go, and a new mask gets a "vmsk".
  void vector_mask_block(const Layer& l, std::vector<TaggedBlock>& out) const {
    const auto is_vector_key = [](psd::Code k) { return k == code("vmsk") || k == code("vsms"); };
    const auto found = std::find_if(out.begin(), out.end(), [&](const TaggedBlock& b) { return is_vector_key(b.key); });
    if (!l.vector_mask) {
      std::erase_if(out, [&](const TaggedBlock& b) { return is_vector_key(b.key); });
      return;
    }
    if (found != out.end()) {
      if (vector_map::vector_mask_block_matches(found->data, *l.vector_mask, canvas_width(), canvas_height())) return;
      found->data = vector_map::vector_mask_bytes(*l.vector_mask, canvas_width(), canvas_height());
      found->padding.reset();
      return;
    }
    out.push_back(TaggedBlock{code("8BIM"), code("vmsk"),
                              vector_map::vector_mask_bytes(*l.vector_mask, canvas_width(), canvas_height()), std::nullopt});
  }

  // A text layer's type-tool block: the kept one while it still describes the layer, else
  // one built from the layer (over the kept one); the document's style sheets written in,
  // and the text index this export gave the layer.
  void text_block(const Layer& l, const TextLayer& t, std::vector<TaggedBlock>& out) const {
    Bytes data;
    bool kept = false;
    if (t.psd_raw && text::psd::tysh_describes(*t.psd_raw, t, doc.resolution)) {
      data = *t.psd_raw;
      kept = true;
    } else {
      data = text::psd::build_tysh(t, std::nullopt, doc.resolution);
    }
    const text_styles::TextStyles& styles = doc.text_styles;
    if (!styles.character.empty() || !styles.paragraph.empty() || text::psd_styles::has_named_sheets(data))
      if (auto written = text::psd_styles::write_style_sheets(data, doc.resolution, t, styles)) {
        data = std::move(*written);
        kept = false;
      }
    const auto found = text_indices.find(&l);
    const std::int32_t index = found != text_indices.end() ? found->second : 0;
    const auto stored = text::psd::text_index(data);
    if (!kept || !stored || *stored != index)
      if (auto renumbered = text::psd::set_text_index(data, index)) data = std::move(*renumbered);
    const auto at = std::find_if(out.begin(), out.end(), [](const TaggedBlock& b) { return b.key == code("TySh"); });
    if (at != out.end()) at->data = std::move(data);
    else out.push_back(TaggedBlock{code("8BIM"), code("TySh"), std::move(data), std::nullopt});
  }

  // The PSD content blocks of a layer (the blocks kept from the file it came from, brought
  // up to date) and the warnings for content PSD receives only as pixels here.
  std::vector<TaggedBlock> content_blocks(const Layer& l) {
    std::vector<TaggedBlock> out = retained(l);
    std::vector<TaggedBlock> fresh;
    const auto kind = l.content.kind();
    using K = LayerContent::Kind;
    if (kind != K::Fill && kind != K::Shape) {
      // Fill and shape blocks describe what this layer no longer is (a rasterized shape,
      // a painted-on fill): other editors would show them instead of its pixels.
      static constexpr psd::Code kStale[] = {code("SoCo"), code("GdFl"), code("PtFl"),
                                             code("vscg"), code("vstk"), code("vogk")};
      std::erase_if(out, [](const TaggedBlock& b) { return std::ranges::find(kStale, b.key) != std::end(kStale); });
    }
    const FxState fx = fx_states[&l] = effects_state(l);
    if (fx.answer == FxAnswer::changed || fx.replaced) std::erase_if(out, [](const TaggedBlock& b) { return b.key == code("lmfx"); });
    if (const auto* a = l.content.get_if<LayerContent::Adjustment>()) adjustment_blocks(l, *a, out, fresh);
    if (const auto* f = l.content.get_if<LayerContent::Fill>()) {
      write_fill_blocks(out, fresh, *f);
    } else if (const auto* sh = l.content.get_if<LayerContent::Shape>()) {
      if (sh->fill) write_fill_blocks(out, fresh, *sh->fill);
      vector_map::shape_blocks(*sh, out, canvas_width(), canvas_height(), doc.resolution);
    }
    blending_blocks(l, out);
    artboard_block(l, out);
    if (comps_changed) comp_settings(l, out);
    if (kind != K::Shape) vector_mask_block(l, out);
    if (const auto* t = l.content.get_if<LayerContent::Text>()) {
      text_block(l, *t, out);
    } else {
      // A layer that is no longer text (rasterized) must not show other editors its old text.
      std::erase_if(out, [](const TaggedBlock& b) { return b.key == code("TySh"); });
    }
    if (const auto* so = l.content.get_if<LayerContent::Smart>(); so && smart) {
      smart->smart_blocks(l, *so, out);
    } else {
      // A layer that is no longer a smart object (rasterized) must not show other editors
      // its old contents.
      std::erase_if(out, [](const TaggedBlock& b) {
        return b.key == code("SoLd") || b.key == code("SoLE") || b.key == code("PlLd");
      });
    }
    if (!fresh.empty()) out.insert(out.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    return out;
  }

  void emit(const LayerList& layers) {
    for (const Layer& l : layers) {
      std::vector<TaggedBlock> blocks = content_blocks(l);
      if (const auto* g = l.content.get_if<LayerContent::Group>()) {
        psd::LayerRecord end;
        const std::uint32_t id = next_id();
        end.channels = empty_channels();
        end.blending_ranges = full_ranges();
        const std::string name = "</Layer group>";
        end.pascal_name.assign(name.begin(), name.end());
        end.blocks = {TaggedBlock::unicode_name(name), TaggedBlock::u32(code("lyid"), id),
                      TaggedBlock::section_divider(3, std::nullopt, std::nullopt)};
        records.push_back(std::move(end));
        emit(g->children);
        blocks.insert(blocks.begin(), TaggedBlock::section_divider(g->expanded ? 1 : 2, key_of(l.blend).code, std::nullopt));
        records.push_back(record(l, std::move(blocks), nullptr));
        continue;
      }
      const Surface* pixels = l.surface();
      std::optional<Surface> fill;
      if (const auto* f = l.content.get_if<LayerContent::Fill>(); f && l.fill_cache && l.fill_cache->fill == *f) {
        pixels = &l.fill_cache->surface;
      } else if (f) {
        fill = fill_pixels(l, *f);
        if (fill) pixels = &*fill;
      } else if (const auto* sh = l.content.get_if<LayerContent::Shape>(); sh && !pixels) {
        // A shape without a cached render: drawn now, as the compositor draws it.
        const Rect canvas{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
        fill = render_shape(*sh, format, canvas);
        pixels = &*fill;
      }
      records.push_back(record(l, std::move(blocks), pixels));
    }
  }

  // A fill layer's fill over the canvas in the written format, pruned.
  std::optional<Surface> fill_pixels(const Layer& l, const Fill& f) {
    const Rect canvas{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
    if (canvas.is_empty()) return std::nullopt;
    auto buf = render_fill_content(l, f, canvas, doc.patterns);
    if (!buf) {
      warnings.push_back(quoted(l) + ": its fill could not be rendered; it was written without pixels");
      return std::nullopt;
    }
    const std::size_t ch = format.channels();
    std::vector<float> v(buf->pixels.size() * ch);
    for (std::size_t i = 0; i < buf->pixels.size(); ++i) from_rgba_into(format, buf->pixels[i], std::span(v).subspan(i * ch, ch));
    Surface s(format);
    s.write_region(canvas, v);
    s.prune();
    return s;
  }

  // The effects whose blend modes PSD lacks (a bevel's highlight, then its shadow).
  void effect_mode_warnings(const Layer& l) {
    static constexpr const char* kEffects[] = {"Drop Shadow",   "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
                                               "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};
    for (const effects::Effect& e : l.effects->items) {
      const auto warn = [&](BlendMode m) {
        if (const auto p = static_cast<std::size_t>(m); p >= 28)
          warnings.push_back(quoted(l) + ", " + kEffects[e.value.index()] + ": " + kModeLabels[p - 28] +
                             " has no PSD equivalent and was written as Normal; save as .qvelt to preserve it");
      };
      std::visit(
          [&](const auto& s) {
            if constexpr (requires { s.common.blend; }) {
              warn(s.common.blend);
            } else if constexpr (requires { s.highlight.blend; }) {
              warn(s.highlight.blend);
              warn(s.shadow.blend);
            }
          },
          e.value);
    }
  }
  static constexpr const char* kModeLabels[] = {"Reflect", "Glow", "Negation", "XOR", "Color Burn (Paint.NET)", "Color Dodge (Paint.NET)"};

  static psd::BlendKey key_of(BlendMode m) {
    const auto p = static_cast<std::size_t>(m);
    return p < 28 ? psd::BlendKey::of(static_cast<psd::BlendKind>(p)) : psd::BlendKey{};
  }
  psd::BlendKey blend_key(const Layer& l) {
    const auto p = static_cast<std::size_t>(l.blend);
    if (p < 28) return key_of(l.blend);
    warnings.push_back(quoted(l) + ": " + kModeLabels[p - 28] +
                       " has no PSD equivalent and was written as Normal; save as .qvelt to preserve it");
    return psd::BlendKey{};
  }

  // The pixel channels of a surface over its content bounds (-1 alpha first, then the
  // colour channels), or the empty channel list.
  void pixel_channels(psd::LayerRecord& rec, const Layer& l, const Surface* given) {
    rec.channels = empty_channels();
    if (!given) return;
    std::optional<Surface> converted;
    if (given->format != format) {
      std::ostringstream from, to;
      from << given->format;
      to << format;
      warnings.push_back(quoted(l) + ": pixels converted from " + from.str() + " to " + to.str());
      converted = given->convert(format);
      given = &*converted;
    }
    const Rect b = given->content_bounds();
    if (b.is_empty()) return;
    const bool lab16 = format.mode == ColorMode::Lab && format.sample == SampleType::U16;
    const auto w = static_cast<std::uint32_t>(b.width()), h = static_cast<std::uint32_t>(b.height());
    // The channels coded side by side on the pool (each channel's blocks of rows on the
    // pool again, read from the tiles as they are coded), rather than on a new thread
    // each beside the pool's own: the list keeps the order -1, 0 .. n-1, and a failure in
    // a task reaches the caller as the loop's exception. The channels of a small layer
    // (below kSerialPixels) are coded one after another on this thread: handing them to
    // the pool would cost more than coding them.
    constexpr std::uint64_t kSerialPixels = std::uint64_t{128} * 128;
    const std::size_t grain = std::uint64_t{w} * h < kSerialPixels ? n + 1 : 1;
    std::vector<psd::ChannelData> coded(n + 1);
    parallel::for_each_index(n + 1, grain, [&](std::size_t k) {
      const std::size_t c = k == 0 ? n : k - 1;
      const auto id = static_cast<std::int16_t>(k == 0 ? -1 : static_cast<int>(c));
      const ChannelRows rows{given, b, c, format.sample, cmyk && c < n, lab16};
      coded[k] = encode_rows(format.sample, psb, id, w, h, rows);
    });
    rec.channels = std::move(coded);
    rec.rect = psd_rect(b);
  }

  // The mask data: the user mask's channel (-2), its flags and the parameters of both
  // masks; with only a vector mask, its parameters alone when it has any.
  void masks(psd::LayerRecord& rec, const LayerMask* m, const VectorMask* v) {
    psd::MaskParameters p;
    if (m && m->density < 1.0f) p.bits |= 1, p.user_density = unit_byte(std::max(m->density, 0.0f));
    if (m && m->feather != 0.0f) p.bits |= 2, p.user_feather = m->feather;
    if (v && v->density < 1.0f) p.bits |= 4, p.vector_density = unit_byte(std::max(v->density, 0.0f));
    if (v && v->feather != 0.0f) p.bits |= 8, p.vector_feather = v->feather;
    if (!m && !p.bits) return;
    psd::LayerMask out;
    out.default_color = 255;
    if (m) {
      const Surface s = m->surface.format == mask_format ? m->surface : m->surface.convert(mask_format);
      const auto def = s.default_pixel();
      out.default_color = unit_byte(def.empty() ? 0.0f : def[0]);
      const Rect b = s.content_bounds();
      Bytes plane;
      if (!b.is_empty()) plane = std::move(deinterleave(s.to_interleaved(b), 1, mask_format.sample, 0)[0]);
      rec.channels.push_back(encode(mask_format.sample, psb, -2, std::move(plane), static_cast<std::uint32_t>(b.width()),
                                    static_cast<std::uint32_t>(b.height())));
      out.rect = b.is_empty() ? psd::Rect{} : psd_rect(b);
    }
    out.flags = static_cast<std::uint8_t>((m && !m->linked ? 1 : 0) | (m && !m->enabled ? 2 : 0) | (p.bits ? 16 : 0));
    if (p.bits)
      out.parameters = p;
    else
      out.trailing = {0, 0};
    rec.mask = std::move(out);
  }

  psd::LayerRecord record(const Layer& l, std::vector<TaggedBlock> given, const Surface* pixels) {
    psd::LayerRecord rec;
    const auto known = ids.find(&l);
    const std::uint32_t id = known != ids.end() ? known->second : next_id();
    pixel_channels(rec, l, pixels);
    masks(rec, l.mask ? &*l.mask : nullptr, l.vector_mask ? &*l.vector_mask : nullptr);
    rec.blocks = {TaggedBlock::unicode_name(l.name), TaggedBlock::u32(code("lyid"), id)};
    const Locks& k = l.locks;
    const std::uint32_t lspf = (k.transparency ? 1u : 0u) | (k.pixels ? 2u : 0u) | (k.position ? 4u : 0u) |
                               (k.artboard ? 8u : 0u) | (k.all ? 0x80000000u : 0u);
    if (lspf) rec.blocks.push_back(TaggedBlock::u32(code("lspf"), lspf));
    if (l.label != LabelColor::None) rec.blocks.push_back(TaggedBlock::sheet_color(static_cast<std::uint16_t>(l.label)));
    rec.blocks.push_back(TaggedBlock{code("8BIM"), code("iOpa"), {unit_byte(l.fill_opacity), 0, 0, 0}, std::nullopt});
    const bool group = l.content.kind() == LayerContent::Kind::Group;
    effect_mode_warnings(l);
    const auto state = fx_states.find(&l);
    const FxState fx = state != fx_states.end() ? state->second : effects_state(l);
    const psd::Code fx_key = group ? code("lfxs") : code("lfx2");
    if (fx.answer != FxAnswer::changed && !fx.replaced && l.effects->psd_raw)
      rec.blocks.push_back(TaggedBlock{code("8BIM"), fx_key, *l.effects->psd_raw, std::nullopt});
    else if (!l.effects->items.empty())
      rec.blocks.push_back(TaggedBlock{code("8BIM"), fx_key, effects_map::write_lfx2(l.effects->enabled, l.effects->items), std::nullopt});
    if (fx.replaced) warnings.push_back(quoted(l) + ": its stored layer style could not be read and was replaced");
    for (TaggedBlock& b : given) rec.blocks.push_back(std::move(b));
    for (TaggedBlock& b : rec.blocks)
      if (b.data.size() % 2 && !b.padding) b.data.push_back(0);
    rec.blend = blend_key(l);
    rec.opacity = unit_byte(l.opacity);
    rec.clipping = l.clipped ? 1 : 0;
    rec.flags = static_cast<std::uint8_t>((k.transparency ? 1 : 0) | (l.visible ? 0 : 2));
    for (std::size_t i = 0; i <= n; ++i) {
      const auto& r = l.blend_if.ranges;
      const blend_if::RangePair pair = i < r.size() ? r[i] : blend_if::RangePair{};
      for (const blend_if::BlendRange& x : pair) psd::put(rec.blending_ranges, std::array{x.black[0], x.black[1], x.white[0], x.white[1]});
    }
    // The legacy name: the UTF-8 name cut to 255 bytes at a character boundary.
    std::size_t cut = std::min<std::size_t>(l.name.size(), 255);
    while (cut > 0 && cut < l.name.size() && (static_cast<std::uint8_t>(l.name[cut]) & 0xC0) == 0x80) --cut;
    rec.pascal_name.assign(l.name.begin(), l.name.begin() + static_cast<std::ptrdiff_t>(cut));
    return rec;
  }
};

// The surface of `s` in `f` over the whole canvas as one big-endian plane.
Bytes canvas_plane(const Surface& s, PixelFormat f, const Rect& canvas, bool invert) {
  const Surface c = s.format == f ? s : s.convert(f);
  if (canvas.is_empty()) return {};
  return std::move(deinterleave(c.to_interleaved(canvas), 1, f.sample, invert ? 1 : 0)[0]);
}

// Overflow-checked sums and products of the size estimate.
struct Acc {
  bool over = false;
  std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    over |= __builtin_add_overflow(a, b, &r);
    return r;
  }
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    over |= __builtin_mul_overflow(a, b, &r);
    return r;
  }
};

bool estimate_tail(const Document& doc, Acc& a, std::uint64_t fixed, std::uint64_t pix, std::uint64_t rows) {
  if (doc.icc_profile) fixed = a.add(fixed, doc.icc_profile->size());
  if (doc.metadata.xmp) fixed = a.add(fixed, doc.metadata.xmp->size());
  if (doc.metadata.exif) fixed = a.add(fixed, doc.metadata.exif->size());
  for (const PsdResource& r : doc.metadata.psd_resources)
    fixed = a.add(fixed, a.add(r.name.size(), r.data ? r.data->size() : 0));
  for (const PsdGlobalBlock& b : doc.metadata.psd_global_blocks) fixed = a.add(fixed, b.data ? b.data->size() : 0);
  const std::uint64_t slack = a.add(pix, 63) / 64;
  if (rows >= (std::uint64_t{1} << 61)) return true;
  const std::uint64_t total = a.add(a.add(a.add(fixed, pix), slack), 8 * rows);
  return a.over || total > 2147483648ull;
}

// The PSB decision: forced, a side over 30000 px, or the estimate; at most one warning.
bool decide_psb(const Document& doc, bool force, std::vector<std::string>& warnings) {
  if (force) return true;
  if (doc.width > kMaxPsdSide || doc.height > kMaxPsdSide) {
    warnings.push_back("document exceeds 30000 px; written as PSB");
    return true;
  }
  if (psd_size_exceeds_limit(doc)) {
    warnings.push_back("estimated encoded size exceeds 2 GB; written as PSB");
    return true;
  }
  return false;
}

std::uint64_t fixed_16_16(double v) {
  const double r = std::round(v * 65536.0);
  return r <= 0 ? 0 : r >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(r);
}

psd::ImageResource resource(std::uint16_t id, Bytes data) { return {code("8BIM"), id, {}, std::move(data)}; }

Bytes resolution_data(float ppi) {
  Bytes d;
  for (int i = 0; i < 2; ++i) {
    psd::put_u32(d, static_cast<std::uint32_t>(fixed_16_16(ppi)));
    psd::put_u16(d, 1);
    psd::put_u16(d, 1);
  }
  return d;
}

// 1006 and 1045: the names as Pascal strings, and as terminated Unicode strings.
void channel_names(std::vector<psd::ImageResource>& out, const std::vector<const AlphaChannel*>& kept) {
  Bytes pascal, unicode;
  for (const AlphaChannel* c : kept) {
    psd::write_pascal(pascal, std::span(reinterpret_cast<const std::uint8_t*>(c->name.data()), c->name.size()), 1);
    psd::put_unicode(unicode, c->name, true);
  }
  out.push_back(resource(1006, std::move(pascal)));
  out.push_back(resource(1045, std::move(unicode)));
  out.push_back(resource(1077, channel_map::display_info(kept)));
}

// The layer link ids, one u16 per layer record, in record order.
void link_ids(const LayerList& layers, Bytes& out, bool& any) {
  for (const Layer& l : layers) {
    const auto* g = l.content.get_if<LayerContent::Group>();
    const std::uint16_t id = l.link_group ? static_cast<std::uint16_t>(std::min<std::uint64_t>(*l.link_group, 65535)) : 0;
    any |= id != 0;
    if (g) {
      psd::put_u16(out, 0);  // the group's end marker
      link_ids(g->children, out, any);
    }
    psd::put_u16(out, id);
  }
}

// 1060 and 1058: the XMP made upright and given the resolution, the EXIF exported with it.
void append_metadata(const Document& doc, std::vector<psd::ImageResource>& res) {
  std::optional<codecs::Resolution> ppi;
  if (doc.resolution > 0) ppi = codecs::Resolution{doc.resolution, doc.resolution};
  if (doc.metadata.xmp) {
    std::string xmp = codecs::upright_xmp(*doc.metadata.xmp).value_or(*doc.metadata.xmp);
    if (ppi)
      if (auto r = codecs::xmp_with_resolution(xmp, *ppi)) xmp = std::move(*r);
    res.push_back(resource(1060, Bytes(xmp.begin(), xmp.end())));
  }
  if (doc.metadata.exif) res.push_back(resource(1058, codecs::export_exif(*doc.metadata.exif, ppi).value_or(*doc.metadata.exif)));
}

// The retained resources that pass: all but a changed 1065 or 1050, a 1074 that no
// longer holds the document's scale, and the count information 1080 once any count group
// holds a mark. Whether a retained 1074 was written.
bool append_retained(const Document& doc, std::vector<psd::ImageResource>& res, bool comps_changed, bool keep_slices,
                     const std::function<bool(const PsdResource&)>& skip) {
  const bool keep_scale = io::annotations_map::keep_raw_scale(doc);
  const bool marks = std::any_of(doc.measurement.count_groups.begin(), doc.measurement.count_groups.end(),
                                 [](const CountGroup& g) { return !g.points.empty(); });
  bool scale_written = false;
  for (const PsdResource& r : doc.metadata.psd_resources) {
    if ((r.id == 1065 && comps_changed) || (r.id == 1050 && !keep_slices) || (r.id == 1074 && !keep_scale) ||
        (r.id == 1080 && marks) || skip(r))
      continue;
    scale_written |= r.id == 1074;
    const std::size_t cut = std::min<std::size_t>(r.name.size(), 255);
    res.push_back({code("8BIM"), r.id, Bytes(r.name.begin(), r.name.begin() + static_cast<std::ptrdiff_t>(cut)),
                   r.data ? *r.data : Bytes{}});
  }
  return scale_written;
}

// The Pascal name of a retained 2999: empty when the data is empty or the length byte
// is not smaller than the data.
std::string clipping_name(std::span<const std::uint8_t> d) {
  if (d.empty() || d[0] >= d.size()) return {};
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(d.data()) + 1, d[0]));
}

// Saved paths (2000 onward, at most 998), the work path (1025) and a rebuilt clipping
// path (2999). Whether the retained 2999 may pass unchanged.
bool path_resources(const Document& doc, std::vector<psd::ImageResource>& res, std::vector<std::string>& warnings) {
  const std::uint32_t w = doc.width, h = doc.height;
  if (doc.paths.size() >= 999) warnings.push_back("only 998 saved paths fit in PSD; the rest were dropped");
  for (std::size_t i = 0; i < std::min<std::size_t>(doc.paths.size(), 998); ++i) {
    const NamedPath& p = doc.paths[i];
    Bytes data;
    if (p.psd_raw)
      if (const auto read = vector_map::path_from_resource(*p.psd_raw, w, h); read && *read == p.path) data = *p.psd_raw;
    if (data.empty()) data = vector_map::path_resource_bytes(p.path, w, h);
    res.push_back({code("8BIM"), static_cast<std::uint16_t>(2000 + i), legacy_name(p.name), std::move(data)});
  }
  if (doc.work_path) res.push_back(resource(1025, vector_map::path_resource_bytes(*doc.work_path, w, h)));
  const auto kept = std::find_if(doc.metadata.psd_resources.begin(), doc.metadata.psd_resources.end(),
                                 [](const PsdResource& r) { return r.id == 2999; });
  if (!doc.clipping_path) return false;
  if (kept != doc.metadata.psd_resources.end() &&
      clipping_name(kept->data ? std::span<const std::uint8_t>(*kept->data) : std::span<const std::uint8_t>{}) ==
          doc.clipping_path->name)
    return true;
  const Bytes name = legacy_name(doc.clipping_path->name);
  Bytes d{static_cast<std::uint8_t>(name.size())};
  psd::put(d, name);
  const double flat = std::max(static_cast<double>(doc.clipping_path->flatness), 0.0) * 65536.0;
  psd::put_u32(d, sat_u32(flat));
  res.push_back(resource(2999, std::move(d)));
  return false;
}

// The road of Multichannel documents: no layers, the alpha channels as the file's
// channels, stored inverted.
std::expected<std::pair<psd::PsdFile, std::vector<std::string>>, IoError> multichannel(const Document& doc,
                                                                                        const PsdExportOptions& options) {
  std::vector<std::string> warnings;
  SampleType sample = doc.depth;
  if (sample == SampleType::F32) {
    warnings.push_back("32-bit Multichannel written as 16 bits/channel (32-bit Multichannel isn't supported)");
    sample = SampleType::U16;
  }
  if (!doc.layers.empty()) warnings.push_back("Multichannel documents have no layers: the layers were not written");
  const std::size_t kept = std::min(doc.channels.size(), kMaxChannels);
  if (doc.channels.size() > kMaxChannels) warnings.push_back("only 56 channels fit in PSD; the rest were dropped");
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  const PixelFormat f{ColorMode::Grayscale, sample, false};
  auto reserved = try_buffer(static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height()),
                             std::max<std::size_t>(kept, 1), bytes(sample));
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  Bytes planes = std::move(*reserved);
  std::vector<const AlphaChannel*> names;
  for (std::size_t i = 0; i < kept; ++i) {
    psd::put(planes, canvas_plane(doc.channels[i].surface, f, canvas, true));
    names.push_back(&doc.channels[i]);
  }
  if (kept == 0 && !canvas.is_empty()) {
    planes.resize(static_cast<std::size_t>(canvas.width() * canvas.height()) * bytes(sample));
    std::fill(planes.begin(), planes.end(), 0xFF);
  }
  psd::PsdFile file;
  file.header.psb = decide_psb(doc, options.force_psb, warnings);
  file.header.channels = static_cast<std::uint16_t>(std::max<std::size_t>(kept, 1));
  file.header.width = doc.width;
  file.header.height = doc.height;
  file.header.depth = static_cast<std::uint16_t>(bit_depth(sample));
  file.header.color_mode = psd::ColorMode::Multichannel;
  file.header.mode_number = 7;
  const psd::PlaneLayout layout{file.header.channels, doc.width, doc.height, file.header.depth, file.header.psb};
  if (auto e = psd::encode_planes(psd::Compression::Rle, planes, layout))
    file.image_data = {psd::Compression::Rle, std::move(*e)};
  else
    file.image_data = {psd::Compression::Raw, std::move(planes)};
  file.resources.push_back(resource(1005, resolution_data(doc.resolution)));
  if (kept > 0) channel_names(file.resources, names);
  if (doc.metadata.xmp) file.resources.push_back(resource(1060, Bytes(doc.metadata.xmp->begin(), doc.metadata.xmp->end())));
  file.resources.push_back(psd::version_info_resource(true));
  return std::pair{std::move(file), std::move(warnings)};
}

}  // namespace

psd::Bytes legacy_name(std::string_view name) {
  const std::string text = utf8::decode_lossy(name);
  Bytes out;
  for (std::size_t i = 0; i < text.size() && out.size() < 255;) {
    const auto [c, len] = utf8::code_point_at(text, i);
    out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<std::uint8_t>(c) : std::uint8_t{'?'});
    i += len;
  }
  return out;
}

namespace {

// The estimate over each layer's pixels within `bounds` of its surfaces.
template <class Bounds>
bool size_estimate_exceeds(const Document& doc, Bounds bounds) {
  Acc a;
  const std::uint64_t W = doc.width, H = doc.height;
  if (doc.mode == ColorMode::Multichannel) {
    const std::uint64_t c = doc.channels.empty() ? 1 : std::min(doc.channels.size(), kMaxChannels);
    const std::uint64_t b = doc.depth == SampleType::U8 ? 1 : 2;
    return estimate_tail(doc, a, 1048576, a.mul(a.mul(a.mul(W, H), c), b), a.mul(c, H));
  }
  const ColorMode w = written_mode(doc.mode);
  const std::uint64_t m = channels(w) + 1, b = bytes(doc.depth);
  std::uint64_t fixed = 1048576, pix = 0, rows = 0;
  const auto area = [&](const Rect& r, std::uint64_t k) {
    pix = a.add(pix, a.mul(a.mul(a.mul(r.width(), r.height()), k), b));
    rows = a.add(rows, a.mul(r.height(), k));
  };
  for (const Document::WalkEntry& e : doc.walk()) {
    const Layer& l = *e.layer;
    fixed = a.add(fixed, 65536 + l.name.size());
    for (const PsdBlock& blk : l.psd_blocks) fixed = a.add(fixed, blk.data ? blk.data->size() : 0);
    if (l.content.kind() == LayerContent::Kind::Fill) {
      const auto* f = l.content.get_if<LayerContent::Fill>();
      Rect r{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
      if (l.fill_cache && l.fill_cache->fill == *f) {
        const Rect c = bounds(l.fill_cache->surface);
        if (!c.is_empty()) r = Rect{0, 0, static_cast<std::int32_t>(std::max<std::int64_t>(c.width(), W)),
                                    static_cast<std::int32_t>(std::max<std::int64_t>(c.height(), H))};
      }
      area(r, m);
    } else if (const Surface* s = l.surface()) {
      area(bounds(*s), m);
    }
    if (l.mask) area(bounds(l.mask->surface), 1);
  }
  const std::uint64_t A = doc.channels.size(), L = kMaxChannels - m;
  const std::uint64_t e = std::min(A, L) + (A < L && doc.quick_mask ? 1 : 0);
  pix = a.add(pix, a.mul(a.mul(a.mul(W, H), m + e), b));
  rows = a.add(rows, a.mul(m + e, H));
  for (std::uint64_t i = 0; i < std::min(A, L); ++i) fixed = a.add(fixed, doc.channels[i].name.size());
  return estimate_tail(doc, a, fixed, pix, rows);
}

}  // namespace

bool psd_size_exceeds_limit(const Document& doc) {
  // The estimate grows with every rectangle it is given, and a surface's content lies within
  // its stored tiles; so an estimate over the stored tiles' rectangles (known without reading
  // a pixel) that stays within the limit settles the answer, and only one that does not
  // needs the content bounds, which scan every stored tile.
  if (!size_estimate_exceeds(doc, [](const Surface& s) { return s.tile_bounds(); })) return false;
  return size_estimate_exceeds(doc, [](const Surface& s) { return s.content_bounds(); });
}

// The document's "Txt2" block: the kerning modes of its text layers by text index, over the
// block kept from the file; the entries of layers that are no longer text leave it. None
// when the document has no text layer and lost none.
std::optional<Bytes> text_data(const Document& doc, const std::vector<Document::WalkEntry>& walk,
                               const std::unordered_map<const Layer*, std::int32_t>& indices) {
  std::vector<std::pair<std::uint32_t, const TextLayer*>> layers;
  std::set<std::uint32_t> named;
  for (const auto& e : walk)
    if (const auto* t = e.layer->content.get_if<LayerContent::Text>()) {
      const auto found = indices.find(e.layer);
      const auto index = static_cast<std::uint32_t>(found != indices.end() ? found->second : 0);
      layers.emplace_back(index, t);
      named.insert(index);
    }
  std::vector<std::uint32_t> dropped;
  for (const auto& e : walk)
    if (e.layer->content.kind() != LayerContent::Kind::Text)
      for (const PsdBlock& b : e.layer->psd_blocks)
        if (b.key == code("TySh") && b.data)
          if (const auto i = text::psd::text_index(*b.data); i && !named.contains(*i)) dropped.push_back(*i);
  if (layers.empty() && dropped.empty()) return std::nullopt;
  std::optional<std::span<const std::uint8_t>> kept;
  for (const PsdGlobalBlock& b : doc.metadata.psd_global_blocks)
    if (b.key == code("Txt2") && b.data) {
      kept = std::span<const std::uint8_t>(*b.data);
      break;
    }
  if (layers.empty() && !kept) return std::nullopt;
  return text::psd::build_txt2(layers, kept, dropped);
}

std::expected<std::pair<psd::PsdFile, std::vector<std::string>>, IoError> document_to_psd_nested(
    const Document& doc, const PsdExportOptions& options, unsigned depth) {
  if (doc.mode == ColorMode::Multichannel) return multichannel(doc, options);
  const ColorMode mode = written_mode(doc.mode);
  const SampleType sample = doc.depth;
  Ex ex{doc, {}, {}, {}, 0, channels(mode), PixelFormat{mode, sample, true}, PixelFormat{ColorMode::Grayscale, sample, false},
        mode == ColorMode::Cmyk, false};
  ex.psb = decide_psb(doc, options.force_psb, ex.warnings);
  ex.smart.emplace(doc, ex.format, ex.mask_format.sample, ex.warnings, depth, options.read_linked, ex.psb);
  ex.comps_changed = !io::comps_map::comps_unchanged(doc);
  if (mode != doc.mode)
    ex.warnings.push_back(std::string(mode_name(doc.mode)) + " document written as " + mode_name(mode));

  // PSD layer ids: kept ids where free (first come), fresh ones counted up from 1.
  const auto walk = doc.walk();
  std::set<std::uint32_t> used;
  for (const auto& e : walk)
    if (e.layer->psd_id && used.insert(*e.layer->psd_id).second) ex.ids[e.layer] = *e.layer->psd_id;
  std::uint32_t candidate = 1;
  for (const auto& e : walk) {
    if (ex.ids.contains(e.layer)) continue;
    while (used.contains(candidate)) ++candidate;
    ex.ids[e.layer] = candidate;
    used.insert(candidate);
  }
  ex.counter = used.empty() ? 0 : *used.rbegin();

  // Text indices: a kept block's index where free (first come), else counted up from 0.
  std::set<std::int32_t> used_text;
  std::int32_t text_candidate = 0;
  for (const auto& e : walk) {
    const auto* t = e.layer->content.get_if<LayerContent::Text>();
    if (t == nullptr) continue;
    std::optional<std::int32_t> index;
    if (t->psd_raw)
      if (const auto i = text::psd::text_index(*t->psd_raw); i && !used_text.contains(*i)) index = *i;
    if (!index) {
      while (used_text.contains(text_candidate)) ++text_candidate;
      index = text_candidate;
    }
    used_text.insert(*index);
    ex.text_indices[e.layer] = *index;
  }

  ex.emit(doc.layers);
  const bool has_records = !ex.records.empty();

  // The merged image: the composite in the written format, colour matted over white.
  const std::size_t n = ex.n, W = doc.width, H = doc.height, px = W * H, s = bytes(sample);
  const Rect canvas{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
  // The planes' pages faulted in on the pool before the zero fill, which then runs over
  // present pages rather than taking every fresh page's fault on this thread.
  auto reserved = try_buffer(px, n + 1, s);
  if (!reserved) return std::unexpected(std::move(reserved.error()));
  Bytes planes = std::move(*reserved);
  advise_huge_pages(planes.data(), planes.capacity());
  populate_pages(planes.data(), planes.capacity());
  planes.resize((n + 1) * px * s);
  bool below_full = false, below_one = false;
  auto flat = px == 0 ? std::expected<Surface, RenderError>(Surface(ex.format))
                      : flatten_to_surface(std::make_shared<const Document>(doc), ex.format, std::nullopt);
  if (!flat) ex.warnings.push_back("the merged image could not be rendered (" + flat.error().message() + "); it was written empty");
  const std::vector<float> white = from_rgba(ex.format, {1.0f, 1.0f, 1.0f, 1.0f});
  const bool lab16 = mode == ColorMode::Lab && sample == SampleType::U16;
  const auto convert = [&](bool matte) {
    if (!flat || px == 0) return;
    // Bands of a tile row on the pool, each writing its own rows of the planes; what each
    // saw of alpha is gathered after.
    const std::int64_t rows = kTileSize;
    const auto bands = static_cast<std::size_t>((static_cast<std::int64_t>(H) + rows - 1) / rows);
    std::vector<std::uint8_t> band_below_one(bands, 0), band_below_full(bands, 0);
    // A band is read a few rows at a time into one buffer that the task keeps: a whole
    // band of floats would be many megabytes of fresh memory for every band.
    constexpr std::int64_t kChunkRows = 8;
    parallel::for_each_index(bands, 1, [&](std::size_t k) {
      const std::int64_t y0 = static_cast<std::int64_t>(k) * rows;
      const std::int64_t y1 = std::min<std::int64_t>(H, y0 + rows);
      std::vector<float> v;
      bool one = false, full = false;
      for (std::int64_t c0 = y0; c0 < y1; c0 += kChunkRows) {
        const Rect chunk{0, static_cast<std::int32_t>(c0), canvas.x1, static_cast<std::int32_t>(std::min(y1, c0 + kChunkRows))};
        flat->read_region_into(chunk, v);
        const std::size_t first = static_cast<std::size_t>(c0) * W;
        // The sample type fixed at compile time, so that the sample stores are inlined.
        const auto pixels = [&]<SampleType S>() {
          constexpr std::size_t sz = S == SampleType::U8 ? 1 : S == SampleType::U16 ? 2 : 4;
          for (std::size_t i = 0; i * (n + 1) < v.size(); ++i) {
            const float alpha = v[i * (n + 1) + n];
            one |= alpha < 1.0f;
            std::uint8_t a8[4];
            put_sample(a8, alpha, S);
            full |= S == SampleType::F32 ? alpha != 1.0f : a8[0] != 0xFF || (sz == 2 && a8[1] != 0xFF);
            for (std::size_t c = 0; c <= n; ++c) {
              float x = v[i * (n + 1) + c];
              if (c < n) {
                if (matte) x = x * alpha + white[c] * (1.0f - alpha);
                if (ex.cmyk) x = 1.0f - x;
                if (lab16 && (c == 1 || c == 2)) x *= 0.99610895f;
              }
              put_sample(planes.data() + (c * px + first + i) * sz, x, S);
            }
          }
        };
        if (sample == SampleType::U8)
          pixels.template operator()<SampleType::U8>();
        else if (sample == SampleType::U16)
          pixels.template operator()<SampleType::U16>();
        else
          pixels.template operator()<SampleType::F32>();
      }
      band_below_one[k] = one ? 1 : 0;
      band_below_full[k] = full ? 1 : 0;
    });
    for (std::size_t k = 0; k < bands; ++k) {
      below_one |= band_below_one[k] != 0;
      below_full |= band_below_full[k] != 0;
    }
  };
  convert(options.matte_merged);
  const bool t = below_full;
  if (!t) {
    if (below_one && options.matte_merged) convert(false);
    planes.resize(n * px * s);
  }

  // Saved channels within the 56-channel budget, then the Quick Mask.
  const std::size_t budget = kMaxChannels - n - (t ? 1 : 0);
  std::vector<const AlphaChannel*> kept;
  for (const AlphaChannel& c : doc.channels)
    if (kept.size() < budget) kept.push_back(&c);
  if (doc.channels.size() > budget)
    ex.warnings.push_back("only " + std::to_string(budget) + " alpha channels fit in PSD; the rest were dropped");
  const std::size_t alphas = kept.size();
  std::optional<std::size_t> quick_index;
  if (doc.quick_mask) {
    if (alphas < budget) {
      quick_index = n + (t ? 1 : 0) + alphas;
      kept.push_back(&*doc.quick_mask);
    } else {
      ex.warnings.push_back("Quick Mask was dropped because the PSD channel limit was reached");
    }
  }
  for (const AlphaChannel* c : kept) psd::put(planes, canvas_plane(c->surface, ex.mask_format, canvas, false));

  psd::PsdFile file;
  psd::Header& h = file.header;
  h.psb = ex.psb;
  h.channels = static_cast<std::uint16_t>(n + (t ? 1 : 0) + kept.size());
  h.width = doc.width;
  h.height = doc.height;
  h.depth = static_cast<std::uint16_t>(bit_depth(sample));
  h.color_mode = header_mode(mode);
  h.mode_number = mode == ColorMode::Grayscale ? 1 : mode == ColorMode::Cmyk ? 4 : mode == ColorMode::Lab ? 9 : 3;
  const psd::Compression method = sample == SampleType::F32 ? psd::Compression::Raw : options.compression;
  const psd::PlaneLayout layout{h.channels, doc.width, doc.height, h.depth, h.psb};
  if (auto e = psd::encode_planes(method, planes, layout))
    file.image_data = {method, std::move(*e)};
  else if (auto r = psd::encode_planes(psd::Compression::Raw, planes, layout))
    file.image_data = {psd::Compression::Raw, std::move(*r)};
  else
    file.image_data = {psd::Compression::Raw, std::move(planes)};

  // Image resources, in their fixed order.
  auto& res = file.resources;
  res.push_back(resource(1005, resolution_data(doc.resolution)));
  for (const auto& [id, v] : {std::pair{std::uint16_t{1037}, doc.global_light.angle}, std::pair{std::uint16_t{1049}, doc.global_light.altitude}}) {
    Bytes d;
    psd::put_u32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(v))));
    res.push_back(resource(id, std::move(d)));
  }
  if (doc.icc_profile) res.push_back(resource(1039, *doc.icc_profile));
  if (!doc.guides.horizontal.empty() || !doc.guides.vertical.empty()) {
    Bytes d;
    for (const std::uint32_t v : {1u, 576u, 576u}) psd::put_u32(d, v);
    psd::put_u32(d, static_cast<std::uint32_t>(doc.guides.horizontal.size() + doc.guides.vertical.size()));
    for (const auto* list : {&doc.guides.vertical, &doc.guides.horizontal})
      for (const double at : *list) {
        psd::put_u32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(at * 32.0))));
        d.push_back(list == &doc.guides.horizontal ? 1 : 0);
      }
    res.push_back(resource(1032, std::move(d)));
  }
  if (!kept.empty()) channel_names(res, kept);
  if (quick_index) res.push_back(resource(1022, {static_cast<std::uint8_t>(*quick_index >> 8), static_cast<std::uint8_t>(*quick_index), 0}));
  const bool pass_clipping = path_resources(doc, res, ex.warnings);
  Bytes links;
  bool any_link = false;
  link_ids(doc.layers, links, any_link);
  if (any_link) res.push_back(resource(1026, std::move(links)));
  append_metadata(doc, res);
  std::unordered_map<std::uint64_t, std::uint32_t> psd_ids;
  for (const auto& [layer, id] : ex.ids) psd_ids[layer->id.value] = id;
  io::slices_map::Exported slices = io::slices_map::export_resource(doc, psd_ids);
  if (slices.warning) ex.warnings.push_back(std::move(*slices.warning));
  // Retained path resources: the clipping path's only when it still names the document's;
  // a kept unreadable saved path moves to a free id when a written path took its own.
  std::set<std::uint16_t> path_ids;
  for (const psd::ImageResource& r : res)
    if (r.id >= 2000 && r.id <= 2997) path_ids.insert(r.id);
  std::vector<psd::ImageResource> moved_paths;
  const auto skip = [&](const PsdResource& r) {
    if (r.id == 2999) return !pass_clipping;
    if (r.id == 1025) return doc.work_path.has_value();
    if (r.id < 2000 || r.id > 2997 || path_ids.insert(r.id).second) return false;
    std::uint16_t free = 2000;
    while (free <= 2997 && path_ids.contains(free)) ++free;
    if (free > 2997) {
      ex.warnings.push_back("only 998 saved paths fit in PSD; the rest were dropped");
      return true;
    }
    path_ids.insert(free);
    moved_paths.push_back({code("8BIM"), free, legacy_name(r.name), r.data ? *r.data : Bytes{}});
    return true;
  };
  const bool scale_kept =
      append_retained(doc, res, ex.comps_changed, std::holds_alternative<io::slices_map::Keep>(slices.outcome), skip);
  for (psd::ImageResource& r : moved_paths) res.push_back(std::move(r));
  if (!scale_kept && !doc.measurement.scale.is_default())
    res.push_back(resource(1074, io::annotations_map::write_scale_resource(doc.measurement.scale)));
  if (ex.comps_changed)
    if (auto comps = io::comps_map::write_comps_resource(doc)) res.push_back(resource(1065, std::move(*comps)));
  if (auto* bytes = std::get_if<Bytes>(&slices.outcome)) res.push_back(resource(1050, std::move(*bytes)));
  res.push_back(psd::version_info_resource(true));

  // Global blocks kept from the file; its layer data is replaced by the records, and the
  // text data by the text layers' own. A layer block kept from the file is one that could
  // not be read (a readable one became the layers): it is never written back as data.
  const std::optional<Bytes> txt2 = text_data(doc, walk, ex.text_indices);
  for (const PsdGlobalBlock& b : ex.smart->global_blocks(io::annotations_map::export_blocks(doc, io::pattern_map::export_global_blocks(doc))))
    if (!psd::is_layer_info_key(b.key) && !(txt2 && b.key == code("Txt2")))
      file.global_blocks.push_back(TaggedBlock{b.signature, b.key, b.data ? *b.data : Bytes{}, std::nullopt});
  if (txt2) file.global_blocks.push_back(TaggedBlock{code("8BIM"), code("Txt2"), std::move(*txt2), std::nullopt});

  if (has_records) {
    psd::LayerInfo info;
    info.records = std::move(ex.records);
    info.merged_alpha = t;
    (void)info.pad_to(h.psb, 4);
    file.layer_info = std::move(info);
    if (sample != SampleType::U8)
      file.layer_info_source = psd::LayerInfoSource{std::nullopt, 0, code("8BIM"), sample == SampleType::U16 ? code("Lr16") : code("Lr32")};
  }
  if (has_records || !file.global_blocks.empty()) file.global_mask = Bytes{};
  if (sample == SampleType::F32) {
    const auto toning = psd::default_toning_data();
    file.color_mode_data.assign(toning.begin(), toning.end());
  }
  return std::pair{std::move(file), std::move(ex.warnings)};
}

}  // namespace brevanto::io::psd_export
