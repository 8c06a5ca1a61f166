#include "io/psd/psd_import.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/parallel.hpp"
#include "base/utf8.hpp"
#include "color/pixel.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mode.hpp"
#include "base/numeric.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/fill_cache.hpp"
#include "io/layered/psd_services.hpp"
#include "io/pattern_map.hpp"
#include "io/psd/annotations_map.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/vector_map.hpp"
#include "io/psd/channel_map.hpp"
#include "io/psd/comps_map.hpp"
#include "io/psd/descriptors/adjust_map.hpp"
#include "io/psd/descriptors/effects_map.hpp"
#include "io/psd/descriptors/smart_map.hpp"
#include "io/psd/linked.hpp"
#include "io/psd/blending_blocks.hpp"
#include "io/psd/pixels.hpp"
#include "io/psd/slices_map.hpp"
#include "io/psd/text_styles_map.hpp"
#include "io/tiff/tiff_page.hpp"
#include "psd/file.hpp"
#include "psd/filter_effects.hpp"
#include "raster/samples.hpp"
#include "raster/surface.hpp"
#include "text/psd/psd.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::io::psd_import {

namespace {

using psd::Code;
using psd::code;
using psd::LayerRecord;

constexpr std::int64_t kMaxSide = 300000;
constexpr std::size_t kMaxGroupDepth = 100;
// The most bytes of one channel's rows decoded at a time on the banded road.
constexpr std::uint64_t kBandBytes = std::uint64_t{4} << 20;

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }
std::string key_text(Code c) { return std::string(c.begin(), c.end()); }
std::string utf8_lossy(std::span<const std::uint8_t> b) {
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
SharedBytes share(std::span<const std::uint8_t> b) { return make_shared_bytes(std::vector<std::uint8_t>(b.begin(), b.end())); }

// The first key of the group present among the blocks (the group's order decides).
std::optional<Code> first_key(const LayerRecord& r, std::initializer_list<Code> keys) {
  for (const Code k : keys)
    if (r.block(k)) return k;
  return std::nullopt;
}

constexpr BlendMode kBlendModes[] = {
    BlendMode::PassThrough, BlendMode::Normal,       BlendMode::Dissolve,    BlendMode::Darken,
    BlendMode::Multiply,    BlendMode::ColorBurn,    BlendMode::LinearBurn,  BlendMode::DarkerColor,
    BlendMode::Lighten,     BlendMode::Screen,       BlendMode::ColorDodge,  BlendMode::LinearDodge,
    BlendMode::LighterColor, BlendMode::Overlay,     BlendMode::SoftLight,   BlendMode::HardLight,
    BlendMode::VividLight,  BlendMode::LinearLight,  BlendMode::PinLight,    BlendMode::HardMix,
    BlendMode::Difference,  BlendMode::Exclusion,    BlendMode::Subtract,    BlendMode::Divide,
    BlendMode::Hue,         BlendMode::Saturation,   BlendMode::Color,       BlendMode::Luminosity};

struct AdjustmentName {
  Code key;
  const char* name;
};
constexpr AdjustmentName kAdjustments[] = {
    {code("levl"), "Levels"},          {code("curv"), "Curves"},        {code("hue2"), "Hue/Saturation"},
    {code("brit"), "Brightness/Contrast"}, {code("nvrt"), "Invert"},    {code("thrs"), "Threshold"},
    {code("post"), "Posterize"},       {code("expA"), "Exposure"},      {code("vibA"), "Vibrance"},
    {code("blnc"), "Color Balance"},   {code("mixr"), "Channel Mixer"}, {code("grdm"), "Gradient Map"},
    {code("phfl"), "Photo Filter"},    {code("selc"), "Selective Color"}, {code("blwh"), "Black & White"},
    {code("clrL"), "Color Lookup"}};

// The blocks a layer keeps for a PSD save: all but those turned into layer fields.
std::vector<PsdBlock> preserved_blocks(const LayerRecord& r) {
  static constexpr Code kTaken[] = {code("luni"), code("lsdk"), code("lsct"), code("lclr"), code("lfx2"),
                                    code("lfxs"), code("lyid"), code("lspf"), code("iOpa")};
  std::vector<PsdBlock> out;
  for (const psd::TaggedBlock& b : r.blocks)
    if (std::find(std::begin(kTaken), std::end(kTaken), b.key) == std::end(kTaken)) out.push_back({b.key, share(b.data)});
  return out;
}

// One sample of a big-endian plane at `depth` as 0..1.
float sample_at(std::span<const std::uint8_t> p, std::size_t i, std::uint16_t depth) {
  if (depth == 16) return static_cast<float>((p[2 * i] << 8) | p[2 * i + 1]) / 65535.0f;
  if (depth == 32) {
    const std::uint32_t bits = (std::uint32_t{p[4 * i]} << 24) | (p[4 * i + 1] << 16) | (p[4 * i + 2] << 8) | p[4 * i + 3];
    return std::bit_cast<float>(bits);
  }
  return p[i] / 255.0f;
}

void lab16_chroma(std::span<std::uint8_t> b, std::size_t channels) { psd_pixels::lab16_chroma(b, channels, true); }

// The most pixel bytes a shape is rendered into at import when the file stored no usable
// pixels for it; a larger shape is drawn on demand instead.
constexpr std::uint64_t kShapeRenderBudget = std::uint64_t{1} << 30;

// `shape` over the canvas, tiled; none when its visible part needs more than the budget.
std::optional<Surface> render_shape_at_import(const ShapeLayer& shape, const PixelFormat& format, const Rect& canvas) {
  const CompiledShape compiled = CompiledShape::create(shape, canvas, 0.01);
  if (!compiled.bounds) return Surface(format);
  const Rect r = Rect::intersect(*compiled.bounds, canvas);
  if (r.is_empty()) return Surface(format);
  const auto bytes = checked_mul3(static_cast<std::size_t>(r.width()), static_cast<std::size_t>(r.height()),
                                  format.bytes_per_pixel());
  if (!bytes || *bytes > kShapeRenderBudget) return std::nullopt;
  return compiled.render(format, canvas);
}

// Whether the record's user mask was rendered from other data (mask flags bit 3) and the
// record has no separate real user mask.
bool mask_rendered_from_vector(const LayerRecord& r) {
  const auto* m = std::get_if<psd::LayerMask>(&r.mask);
  if (m == nullptr || !(m->flags & 8)) return false;
  const bool real = m->real && std::any_of(r.channels.begin(), r.channels.end(), [](const auto& c) { return c.id == -3; });
  return !real;
}

struct Ctx {
  Ctx(const psd::PsdFile& f, const Interrupt& i, std::vector<std::string> w)
      : file(f), interrupt(i), warnings(std::move(w)) {}

  const psd::PsdFile& file;
  const Interrupt& interrupt;
  std::vector<std::string> warnings;
  std::size_t n = 3;  // colour channels of the layer pixel format
  float resolution = 72.0f;
  PixelFormat layer_format;
  PixelFormat mask_format{ColorMode::Grayscale, SampleType::U8, false};
  bool cmyk = false;
  std::size_t done = 0;
  std::size_t total = 0;
  bool cancelled = false;
  std::optional<text::psd::Value> txt2;  // the parsed "Txt2" block, when the file has one
  // The items of every "FXid"/"FEid" block, in block order: the smart-filter masks.
  std::vector<psd::FilterEffectsItem> filter_effects;
  // The contents id of each placed id met: smart objects naming one id share one contents.
  std::unordered_map<std::string, SmartContentsId> smart_contents;
  // Told of stretches of the file's channel data once decoded (ImportOptions::done_with).
  ByteRelease done_with;

  // The object-based layer style of every record ("lmfx", else "lfx2", else "lfxs"), read
  // on the pool before the tree is built: each is a descriptor read and converted apart
  // from everything else, and a file of many styled layers spends most of its open there.
  // Indexed by record; the outer none once taken (or for a record without such a block),
  // the inner none where the block does not read.
  std::vector<std::optional<std::optional<effects_map::Parsed>>> styles;

  void read_styles() {
    if (!file.layer_info) return;
    const std::vector<LayerRecord>& records = file.layer_info->records;
    styles.assign(records.size(), std::nullopt);
    parallel::for_each_index(records.size(), 16, [&](std::size_t i) {
      if (const auto fx = first_key(records[i], {code("lmfx"), code("lfx2"), code("lfxs")}))
        styles[i].emplace(effects_map::parse_lfx2(records[i].block(*fx)->data));
    });
  }

  // The style read for `r` by read_styles, else read now from `data`.
  std::optional<effects_map::Parsed> style_of(const LayerRecord& r, std::span<const std::uint8_t> data) {
    if (file.layer_info) {
      const std::vector<LayerRecord>& records = file.layer_info->records;
      if (!records.empty() && &r >= records.data() && &r < records.data() + records.size()) {
        const auto i = static_cast<std::size_t>(&r - records.data());
        if (i < styles.size() && styles[i]) {
          std::optional<effects_map::Parsed> read = std::move(*styles[i]);
          styles[i].reset();
          return read;
        }
      }
    }
    return effects_map::parse_lfx2(data);
  }

  void warn(std::string text) { warnings.push_back(std::move(text)); }
  bool cancel_check() {
    if (!cancelled && interrupt.stop_requested()) cancelled = true;
    return cancelled;
  }

  std::uint16_t depth() const { return file.header.depth; }
  // The colour model of the layer pixels as the adjustment blocks name it.
  std::uint8_t mode_class() const {
    switch (layer_format.mode) {
      case ColorMode::Grayscale: return 1;
      case ColorMode::Cmyk: return 2;
      case ColorMode::Lab: return 3;
      default: return 0;
    }
  }

  std::optional<psd::Bytes> channel_plane(const LayerRecord& r, std::int16_t id, std::string_view name) {
    if (std::none_of(r.channels.begin(), r.channels.end(), [&](const psd::ChannelData& c) { return c.id == id; }))
      return std::nullopt;
    auto plane = r.decode_channel(id, depth(), file.header.psb);
    if (!plane) {
      warn("layer " + in_quotes(name) + ": channel " + std::to_string(id) + " could not be decoded (" +
           plane.error().message() + "); treated as empty");
      return std::nullopt;
    }
    return std::move(*plane);
  }

  // Planes of `pixels` samples as the tile bytes of `format` (colour planes, then alpha
  // when the format has one): missing colour planes read 0 and a missing alpha opaque;
  // CMYK colour planes are inverted.
  // With `only`, samples stored at the surface's own width are made for that channel alone
  // (the others' bytes are left zero).
  std::vector<std::uint8_t> interleave(const std::vector<std::optional<psd::Bytes>>& planes, std::size_t pixels,
                                       PixelFormat format, bool invert,
                                       std::optional<std::size_t> only = std::nullopt) const {
    const std::size_t ch = format.channels();
    const std::size_t bytes = format.bytes_per_pixel() / ch;
    std::vector<std::uint8_t> out(pixels * ch * bytes);
    psd::decoded_buffers::note(out.size());
    if (bytes * 8 == depth()) {
      // The samples are stored at the surface's own width: byte order and inversion only.
      for (std::size_t c = 0; c < ch; ++c) {
        if (only && c != *only) continue;
        const bool alpha = format.alpha && c + 1 == ch;
        const psd::Bytes* plane = c < planes.size() && planes[c] ? &*planes[c] : nullptr;
        const bool inv = invert && !alpha;
        if (bytes == 1) {
          // 8-bit samples: one byte a pixel into every ch-th byte.
          std::uint8_t* o = out.data() + c;
          if (plane == nullptr) {
            const std::uint8_t v = alpha ? 0xFF : 0;
            const std::uint8_t stored = inv ? static_cast<std::uint8_t>(0xFF - v) : v;
            for (std::size_t i = 0; i < pixels; ++i) o[i * ch] = stored;
          } else if (inv) {
            const std::uint8_t* p = plane->data();
            for (std::size_t i = 0; i < pixels; ++i) o[i * ch] = static_cast<std::uint8_t>(0xFF - p[i]);
          } else {
            const std::uint8_t* p = plane->data();
            for (std::size_t i = 0; i < pixels; ++i) o[i * ch] = p[i];
          }
          continue;
        }
        for (std::size_t i = 0; i < pixels; ++i) {
          std::uint8_t* o = out.data() + (i * ch + c) * bytes;
          if (bytes == 4) {
            float v = alpha ? 1.0f : 0.0f;
            if (plane) v = sample_at(*plane, i, 32);
            if (inv) v = 1.0f - v;
            std::memcpy(o, &v, 4);
            continue;
          }
          for (std::size_t b = 0; b < bytes; ++b) {
            std::uint8_t v = plane ? (*plane)[i * bytes + (bytes - 1 - b)] : alpha ? 0xFF : 0;
            o[b] = inv ? static_cast<std::uint8_t>(0xFF - v) : v;
          }
        }
      }
      if (format.mode == ColorMode::Lab && format.sample == SampleType::U16) lab16_chroma(out, ch);
      return out;
    }
    std::vector<float> px(ch);
    for (std::size_t i = 0; i < pixels; ++i) {
      for (std::size_t c = 0; c < ch; ++c) {
        const bool alpha = format.alpha && c + 1 == ch;
        float v = alpha ? 1.0f : 0.0f;
        if (c < planes.size() && planes[c]) v = sample_at(*planes[c], i, depth());
        if (invert && !alpha) v = 1.0f - v;
        px[c] = v;
      }
      encode_pixel(format, px, std::span(out).subspan(i * ch * bytes, ch * bytes));
    }
    if (format.mode == ColorMode::Lab && format.sample == SampleType::U16) lab16_chroma(out, ch);
    return out;
  }

  // Where one plane of a band-by-band decode lies: its stored data, the layout of the
  // data it is part of, and the row there at which the plane starts (a planar merged image
  // holds its planes one after another in one stored block).
  struct BandSource {
    std::size_t slot;  // the plane's place among `format`'s channels
    psd::Compression method;
    std::span<const std::uint8_t> stored;
    psd::PlaneLayout layout;
    std::uint64_t first_row = 0;
    // Whether the stored bytes read are handed to `done_with`: not for the planes of one
    // ZIP stream, which a reader per plane reads from the stream's start.
    bool release = true;
  };

  // Planes decoded a band of rows at a time straight into the tiles of `s` over `rect`, so
  // that neither a whole plane nor a second, interleaved copy of it is ever held, and each
  // band's stored bytes are handed to `done_with` once read. A plane inside a ZIP stream of
  // several is reached by inflating the planes before it, and the stream is read to its
  // end, so that it is checked as the whole-plane decode checks it. None when a plane is stored
  // in a way the banded reader does not know or fails to decode: the whole-plane road
  // then decodes it and words its warnings. Layer channels, layer masks and the merged
  // image's planes all come this way.
  std::optional<Surface> banded(const std::vector<BandSource>& sources, Surface s, PixelFormat format, bool invert,
                                const psd::Rect& rect) {
    struct Channel {
      std::size_t slot;
      psd::PlaneRows rows;
      std::span<const std::uint8_t> stored;
      std::uint64_t told;  // bytes of `stored` handed to done_with (the RLE row table is kept)
      bool release;
      std::uint64_t first;  // the plane's first row in the stored data
      std::uint64_t after;  // rows of the stored data past the plane's last
      bool checks_end = true;
    };
    const std::int64_t h = std::int64_t{rect.bottom} - rect.top;
    const std::int64_t w = std::int64_t{rect.right} - rect.left;
    std::vector<Channel> channels;
    for (const BandSource& src : sources) {
      if (!psd::PlaneRows::supports(src.method)) return std::nullopt;
      auto rows = psd::PlaneRows::open(src.method, src.stored, src.layout);
      if (!rows) return std::nullopt;
      const bool zip = src.method == psd::Compression::Zip || src.method == psd::Compression::ZipPrediction;
      if (src.first_row != 0 && !(zip ? psd::skip_rows(*rows, src.first_row) : rows->seek(src.first_row)))
        return std::nullopt;
      const std::uint64_t start = rows->consumed();
      const std::uint64_t total = src.layout.planes * src.layout.height;
      const std::uint64_t end = src.first_row + static_cast<std::uint64_t>(std::max<std::int64_t>(h, 0));
      channels.push_back(Channel{src.slot, std::move(*rows), src.stored, start, src.release, src.first_row,
                                 zip && total > end ? total - end : 0});
    }
    if (channels.empty() || w <= 0 || h <= 0) return std::nullopt;
    // Of the readers over one ZIP stream, the one of its last plane alone reads on to the
    // stream's end and checks it: the others have inflated all they need once their own
    // plane is read.
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const psd::Compression m = sources[i].method;
      if (m != psd::Compression::Zip && m != psd::Compression::ZipPrediction) continue;
      for (std::size_t j = 0; j < channels.size(); ++j)
        if (j != i && channels[j].stored.data() == channels[i].stored.data() && channels[j].first > channels[i].first)
          channels[i].checks_end = false;
    }
    const std::uint64_t row_bytes = std::max<std::uint64_t>(1, channels.front().rows.row_bytes());
    const auto band = static_cast<std::int64_t>(std::clamp<std::uint64_t>(kBandBytes / row_bytes, 1, std::uint64_t{kTileSize}));
    std::vector<std::optional<psd::Bytes>> planes(format.channels());
    for (std::int64_t y0 = 0; y0 < h; y0 += band) {
      const std::int64_t rows = std::min(band, h - y0);
      for (Channel& ch : channels) {
        std::optional<psd::Bytes>& plane = planes[ch.slot];
        if (!plane) plane.emplace();
        plane->resize(static_cast<std::size_t>(rows) * row_bytes);
        psd::decoded_buffers::note(plane->size());
        if (!ch.rows.next(static_cast<std::uint64_t>(rows), *plane)) return std::nullopt;
        if (ch.release && done_with && ch.rows.consumed() > ch.told)
          done_with(ch.stored.subspan(ch.told, ch.rows.consumed() - ch.told));
        ch.told = ch.rows.consumed();
      }
      const auto bytes = interleave(planes, static_cast<std::size_t>(w * rows), format, invert);
      const auto top = static_cast<std::int32_t>(rect.top + y0);
      s.write_interleaved(Rect{rect.left, top, rect.right, static_cast<std::int32_t>(top + rows)}, bytes);
    }
    // A ZIP channel is whole once the rest of its stream checks out as the whole-plane
    // decode checks it.
    for (Channel& ch : channels) {
      if (!ch.checks_end) continue;
      if ((ch.after != 0 && !psd::skip_rows(ch.rows, ch.after)) || !ch.rows.finish()) return std::nullopt;
      if (ch.release && done_with && ch.rows.consumed() > ch.told)
        done_with(ch.stored.subspan(ch.told, ch.rows.consumed() - ch.told));
    }
    return s;
  }

  // Channel `c` of `bytes` (the tile encoding of `r`, pixels row by row) into the tiles of
  // `s`, which hold the other channels' samples already.
  static void write_channel(Surface& s, const Rect& r, std::span<const std::uint8_t> bytes, std::size_t c) {
    const std::size_t bpp = s.bytes_per_pixel();
    const std::size_t sample = bpp / s.channels();
    const auto w = static_cast<std::size_t>(r.width());
    for (const TileCoord t : r.tiles()) {
      const Rect part = Rect::intersect(t.rect(), r);
      const std::span<std::uint8_t> tile = s.tile_mut(t.x, t.y);
      for (std::int32_t y = part.y0; y < part.y1; ++y) {
        const std::uint8_t* from = bytes.data() +
                                   (static_cast<std::size_t>(y - r.y0) * w + static_cast<std::size_t>(part.x0 - r.x0)) * bpp +
                                   c * sample;
        std::uint8_t* to = tile.data() + raster_detail::pixel_offset(part.x0, y, bpp) + c * sample;
        for (std::int32_t x = part.x0; x < part.x1; ++x, from += bpp, to += bpp) std::memcpy(to, from, sample);
      }
    }
  }

  // Surfaces filled from planar data that holds its planes one after another in one ZIP
  // stream (the merged image): `planes[c]` is the plane that goes to channel c of the
  // target's `format`, none for a channel no plane fills (it reads as `interleave` makes a
  // missing plane).
  struct PlaneTarget {
    std::vector<std::optional<std::size_t>> planes;
    PixelFormat format;
    bool invert = false;
  };

  // The targets filled in one pass of the stream: it is inflated once, from its start to its
  // end, and each plane's rows go a band at a time into the tiles of the targets that take
  // it (a target's first plane writes its band whole, the later ones only their channel),
  // so that no more than a band of decoded rows is held. Planes no target takes are
  // inflated and dropped, and the stream's end is checked as the whole-plane decode checks
  // it. None when the stream does not decode: the caller then takes the whole-plane road,
  // which words the warning.
  std::optional<std::vector<Surface>> streamed(psd::Compression method, std::span<const std::uint8_t> stored,
                                               const psd::PlaneLayout& layout, const std::vector<PlaneTarget>& targets,
                                               const psd::Rect& rect) {
    const std::int64_t h = std::int64_t{rect.bottom} - rect.top;
    const std::int64_t w = std::int64_t{rect.right} - rect.left;
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(h) != layout.height ||
        static_cast<std::uint64_t>(w) != layout.width)
      return std::nullopt;
    auto rows = psd::PlaneRows::open(method, stored, layout);
    if (!rows) return std::nullopt;
    std::vector<Surface> out;
    std::vector<bool> started(targets.size(), false);
    for (const PlaneTarget& t : targets) out.emplace_back(t.format);
    const std::uint64_t row_bytes = std::max<std::uint64_t>(1, rows->row_bytes());
    const auto band = static_cast<std::int64_t>(std::clamp<std::uint64_t>(kBandBytes / row_bytes, 1, std::uint64_t{kTileSize}));
    const auto pixels = static_cast<std::size_t>(w);
    for (std::uint64_t k = 0; k < layout.planes; ++k) {
      // The (target, channel) pairs this plane fills.
      std::vector<std::pair<std::size_t, std::size_t>> takers;
      for (std::size_t t = 0; t < targets.size(); ++t)
        for (std::size_t c = 0; c < targets[t].planes.size(); ++c)
          if (targets[t].planes[c] == k) takers.emplace_back(t, c);
      if (takers.empty()) {
        if (!psd::skip_rows(*rows, layout.height)) return std::nullopt;
        continue;
      }
      std::vector<std::optional<psd::Bytes>> planes;
      for (std::int64_t y0 = 0; y0 < h; y0 += band) {
        const std::int64_t n = std::min(band, h - y0);
        psd::Bytes plane(static_cast<std::size_t>(n) * row_bytes);
        psd::decoded_buffers::note(plane.size());
        if (!rows->next(static_cast<std::uint64_t>(n), plane)) return std::nullopt;
        const auto top = static_cast<std::int32_t>(rect.top + y0);
        const Rect r{rect.left, top, rect.right, static_cast<std::int32_t>(top + n)};
        for (const auto& [t, c] : takers) {
          const PixelFormat& format = targets[t].format;
          planes.assign(format.channels(), std::nullopt);
          planes[c] = plane;
          // A target's first plane writes its band whole (the channels no plane fills read
          // as interleave makes them); a later one only its own channel's samples, into the
          // tiles the first made.
          const std::vector<std::uint8_t> bytes =
              interleave(planes, pixels * static_cast<std::size_t>(n), format, targets[t].invert,
                         started[t] ? std::optional<std::size_t>(c) : std::nullopt);
          planes[c].reset();
          if (started[t])
            write_channel(out[t], r, bytes, c);
          else
            out[t].write_interleaved(r, bytes);
        }
      }
      for (const auto& [t, c] : takers) started[t] = true;
    }
    if (!rows->finish()) return std::nullopt;
    return out;
  }

  // The planes of `ids` (the record's channel ids, in `format`'s channel order) as band
  // sources; none when one of them has no known compression.
  std::optional<std::vector<BandSource>> record_sources(const LayerRecord& r, std::span<const std::int16_t> ids,
                                                        std::int64_t w, std::int64_t h) const {
    const psd::PlaneLayout layout{1, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), depth(),
                                  file.header.psb};
    std::vector<BandSource> sources;
    for (std::size_t c = 0; c < ids.size(); ++c) {
      const auto it = std::find_if(r.channels.begin(), r.channels.end(), [&](const auto& ch) { return ch.id == ids[c]; });
      if (it == r.channels.end()) continue;
      if (!it->compression) return std::nullopt;
      sources.push_back(BandSource{c, *it->compression, it->stored(), layout});
    }
    return sources;
  }

  // The layer's pixels decoded band by band (`banded`).
  std::optional<Surface> banded_surface(const LayerRecord& r, std::int64_t w, std::int64_t h) {
    std::vector<std::int16_t> ids;
    for (std::size_t c = 0; c <= n; ++c) ids.push_back(static_cast<std::int16_t>(c == n ? -1 : c));
    const auto sources = record_sources(r, ids, w, h);
    if (!sources) return std::nullopt;
    return banded(*sources, Surface(layer_format), layer_format, cmyk, r.rect);
  }

  Surface record_surface(const LayerRecord& r, std::string_view name) {
    const std::int64_t w = std::int64_t{r.rect.right} - r.rect.left, h = std::int64_t{r.rect.bottom} - r.rect.top;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Surface(layer_format);
    // The surface is written inside the record's rectangle alone: only that part of its
    // tiles is looked at, and the extents found are kept for the bounds asked later.
    const Rect written{r.rect.left, r.rect.top, r.rect.right, r.rect.bottom};
    if (auto banded = banded_surface(r, w, h)) {
      banded->prune_within(written);
      return std::move(*banded);
    }
    std::vector<std::optional<psd::Bytes>> planes(n + 1);
    bool listed = false, failed = false;
    for (std::size_t c = 0; c <= n; ++c) {
      const auto id = static_cast<std::int16_t>(c == n ? -1 : c);
      const bool has = std::any_of(r.channels.begin(), r.channels.end(), [&](const auto& ch) { return ch.id == id; });
      listed |= has;
      if (!has) continue;
      planes[c] = channel_plane(r, id, name);
      failed |= !planes[c];
    }
    if (failed) return Surface(layer_format);
    if (!listed) {
      warn("layer " + in_quotes(name) + ": no channel data for its " + std::to_string(w) + "x" + std::to_string(h) +
           " bounds; treated as empty");
      return Surface(layer_format);
    }
    const auto bytes = interleave(planes, static_cast<std::size_t>(w * h), layer_format, cmyk);
    Surface s = Surface::from_interleaved(layer_format, written, bytes);
    s.prune_within(written);
    return s;
  }

  Shared<LayerMask> pixel_mask(const LayerRecord& r, std::string_view name) {
    const auto* m = std::get_if<psd::LayerMask>(&r.mask);
    if (!m) return {};
    const auto has = [&](std::int16_t id) {
      return std::any_of(r.channels.begin(), r.channels.end(), [&](const auto& c) { return c.id == id; });
    };
    psd::Rect rect = m->rect;
    std::uint8_t flags = m->flags, def = m->default_color;
    std::int16_t id = -2;
    if (has(-3) && m->real) {
      rect = m->real->rect, flags = m->real->flags, def = m->real->default_color, id = -3;
    } else if (!has(-2)) {
      return {};
    }
    LayerMask mask;
    const float d = def / 255.0f;
    mask.surface = Surface::with_default(mask_format, std::span(&d, 1));
    const std::int64_t w = std::int64_t{rect.right} - rect.left, h = std::int64_t{rect.bottom} - rect.top;
    if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) {
      const std::int16_t ids[] = {id};
      const auto sources = record_sources(r, ids, w, h);
      // The mask's surface is written inside the mask's rectangle alone.
      const Rect written{rect.left, rect.top, rect.right, rect.bottom};
      if (auto decoded = sources ? banded(*sources, mask.surface, mask_format, false, rect) : std::nullopt) {
        mask.surface = std::move(*decoded);
        mask.surface.prune_within(written);
      } else if (auto plane = channel_plane(r, id, name)) {
        const auto bytes = interleave({std::move(plane)}, static_cast<std::size_t>(w * h), mask_format, false);
        mask.surface.write_interleaved(written, bytes);
        mask.surface.prune_within(written);
      }
    }
    if (m->parameters) {
      mask.density = m->parameters->user_density ? *m->parameters->user_density / 255.0f : 1.0f;
      mask.feather = m->parameters->user_feather ? static_cast<float>(*m->parameters->user_feather) : 0.0f;
    }
    mask.enabled = !(flags & 2);
    mask.linked = !(flags & 1);
    return Shared<LayerMask>(std::move(mask));
  }

  void apply_common(Layer& layer, const LayerRecord& r, std::optional<psd::BlendKey> blend, bool group) {
    layer.visible = !(r.flags & 2);
    layer.opacity = r.opacity / 255.0f;
    const auto parsed_value = [&](Code key) -> std::optional<std::uint32_t> {
      const psd::TaggedBlock* b = r.block(key);
      if (!b) return std::nullopt;
      auto p = b->parsed();
      if (!p || !*p) return std::nullopt;
      return (*p)->value;
    };
    layer.fill_opacity = parsed_value(code("iOpa")).value_or(255) / 255.0f;
    layer.clipped = r.clipping != 0;
    const psd::BlendKey key = blend.value_or(r.blend);
    if (key.kind == psd::BlendKind::Other) {
      layer.blend = BlendMode::Normal;
      warn("layer " + in_quotes(layer.name) + ": unknown blend mode " + in_quotes(key_text(key.code)) + "; using Normal");
    } else {
      layer.blend = kBlendModes[static_cast<std::size_t>(key.kind)];
    }
    if (const auto p = parsed_value(code("lspf"))) {
      layer.locks.transparency = *p & 1;
      layer.locks.pixels = *p & 2;
      layer.locks.position = *p & 4;
      layer.locks.artboard = *p & 24;
      layer.locks.all = *p & 0x80000000u;
    }
    if (r.flags & 1) layer.locks.transparency = true;
    if (const auto v = parsed_value(code("lclr")); v && *v >= 1 && *v <= 11) layer.label = static_cast<LabelColor>(*v);
    // The layer style: the object-based block, else (not for a group's own record) the
    // legacy one. The "lfx2"/"lfxs" bytes stay with the effects for a save that leaves
    // them unchanged.
    if (const auto fx = first_key(r, {code("lmfx"), code("lfx2"), code("lfxs")})) {
      const psd::Bytes& data = r.block(*fx)->data;
      if (auto read = style_of(r, data)) {
        layer.effects->enabled = read->first;
        layer.effects->items = std::move(read->second);
      } else {
        layer.effects->enabled = blocks::effects_enabled(data);
      }
      if (const auto raw = first_key(r, {code("lfx2"), code("lfxs")})) layer.effects->psd_raw = share(r.block(*raw)->data);
    } else if (const psd::TaggedBlock* legacy = group ? nullptr : r.block(code("lrFX"))) {
      if (auto read = effects_map::parse_lrfx(legacy->data)) {
        layer.effects->enabled = read->first;
        layer.effects->items = std::move(read->second);
      }
    }
    if (const psd::TaggedBlock* b = r.block(code("fxrp")); b && b->data.size() >= 16) {
      psd::Reader rd(b->data);
      const double x = *rd.f64(), y = *rd.f64();
      layer.effects->reference = std::pair{x, y};
    }
    if (const psd::TaggedBlock* b = r.block(code("brst")); b && b->data.size() >= 4) {
      psd::Reader rd(b->data);
      while (rd.remaining() >= 4)
        if (const std::uint32_t c = *rd.u32(); c < 32) layer.excluded_channels |= 1u << c;
    }
    const auto first_byte = [&](Code k) -> std::optional<std::uint8_t> {
      const psd::TaggedBlock* b = r.block(k);
      if (!b || b->data.empty()) return std::nullopt;
      return b->data[0];
    };
    if (const auto k = first_byte(code("knko")))
      layer.advanced.knockout = *k == 0 ? advanced::Knockout::none : *k == 1 ? advanced::Knockout::shallow : advanced::Knockout::deep;
    layer.advanced.blendInterior = first_byte(code("infx")).value_or(0) != 0;
    layer.advanced.blendClipped = first_byte(code("clbl")).value_or(1) != 0;
    layer.advanced.transparencyShapes = first_byte(code("tsly")).value_or(1) != 0;
    layer.advanced.layerMaskHidesEffects = first_byte(code("lmgm")).value_or(0) != 0;
    layer.advanced.vectorMaskHidesEffects = first_byte(code("vmgm")).value_or(0) != 0;
    layer.blend_if = blend_if_from_ranges(r.blending_ranges);
    if (const auto id = parsed_value(code("lyid"))) layer.psd_id = *id;
    layer.mask = pixel_mask(r, layer.name);
  }

  std::uint32_t width() const { return file.header.width; }
  std::uint32_t height() const { return file.header.height; }

  // The layer's vector mask from the first "vsms" or "vmsk" block; an unreadable block
  // leaves none. A pixel mask rendered from it is removed.
  void apply_vector_mask(Layer& layer, const LayerRecord& r) {
    const auto key = first_key(r, {code("vsms"), code("vmsk")});
    if (!key) return;
    auto read = vector_map::path_from_vmsk(r.block(*key)->data, width(), height());
    if (!read) return;
    VectorMask v;
    v.path = std::move(read->first);
    if (v.path.subpaths.empty()) v.path.inverted = !v.path.inverted;
    v.enabled = !(read->second & 4);
    v.linked = !(read->second & 2);
    if (const auto* m = std::get_if<psd::LayerMask>(&r.mask); m && m->parameters) {
      if (m->parameters->vector_density) v.density = *m->parameters->vector_density / 255.0f;
      if (m->parameters->vector_feather) v.feather = static_cast<float>(*m->parameters->vector_feather);
    }
    layer.vector_mask = Shared<VectorMask>(std::move(v));
    if (mask_rendered_from_vector(r)) layer.mask = {};
  }

  // A vector mask whose density or feather the record sets: such a fill stays a fill layer.
  static bool vector_mask_softened(const LayerRecord& r) {
    const auto* m = std::get_if<psd::LayerMask>(&r.mask);
    if (m == nullptr || !m->parameters) return false;
    const auto& p = *m->parameters;
    return (p.vector_density && *p.vector_density != 255) || (p.vector_feather && *p.vector_feather > 0);
  }

  // A shape layer: outline, stroke and live shape from the blocks, the stored pixels as
  // its render when they are usable, else drawn now (within a budget) or on demand.
  LayerContent shape_content(const LayerRecord& r, const std::string& name, std::optional<Fill> fill,
                             std::optional<Code> vector_key) {
    ShapeLayer shape;
    shape.fill = std::move(fill);
    if (vector_key) shape.psd_raw = share(r.block(*vector_key)->data);
    vector_map::shape_from_blocks(
        shape,
        [&](std::string_view key) -> std::optional<std::span<const std::uint8_t>> {
          for (const psd::TaggedBlock& b : r.blocks)
            if (std::string_view(reinterpret_cast<const char*>(b.key.data()), 4) == key) return std::span(b.data);
          return std::nullopt;
        },
        width(), height(), resolution);
    const std::int64_t w = std::int64_t{r.rect.right} - r.rect.left, h = std::int64_t{r.rect.bottom} - r.rect.top;
    if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) {
      shape.cache = record_surface(r, name);
    } else if (!shape.path.subpaths.empty() || shape.path.inverted) {
      const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width(), INT32_MAX)),
                        static_cast<std::int32_t>(std::min<std::uint32_t>(height(), INT32_MAX))};
      shape.cache = render_shape_at_import(shape, layer_format, canvas);
      if (!shape.cache)
        warn("layer " + in_quotes(name) + ": its shape could not be rendered at import (requested size overflowed)");
    }
    return LayerContent(std::move(shape));
  }

  LayerList build(const std::vector<psd::LayerNode>& nodes, std::size_t depth) {
    LayerList out;
    for (const psd::LayerNode& node : nodes) {
      if (cancel_check()) return out;
      const LayerRecord& r = file.layer_info->records[node.record];
      const std::string name = r.name();
      if (node.group) {
        LayerContent::Group g;
        if (depth >= kMaxGroupDepth)
          warn("group `" + name + "` nests deeper than " + std::to_string(kMaxGroupDepth) +
               " groups; its contents were not imported");
        else
          g.children = build(node.children, depth + 1);
        const auto divider = r.section_divider();
        g.expanded = !divider || divider->kind != psd::SectionKind::ClosedFolder;
        for (const psd::Code key : {psd::code("artb"), psd::code("artd"), psd::code("abdd")})
          if (const psd::TaggedBlock* b = r.block(key)) {
            if (auto a = comps_map::parse_artboard(b->data)) g.artboard = Shared<comps::Artboard>(std::move(*a));
            break;
          }
        Layer layer = Layer::create(name, LayerContent(std::move(g)));
        layer.psd_blocks = preserved_blocks(r);
        apply_common(layer, r, divider ? divider->blend : std::nullopt, true);
        apply_vector_mask(layer, r);
        out.push_back(std::move(layer));
        continue;
      }
      out.push_back(leaf(r, name));
      ++done;
      const double progress = 0.1 + 0.85 * double(done) / double(std::max<std::size_t>(total, 1));
      if (interrupt.progress && std::isfinite(progress)) interrupt.progress(static_cast<float>(std::min(progress, 1.0)));
    }
    return out;
  }

  // A text layer from its type-tool block: its text, runs and geometry, the kerning modes
  // of the Txt2 block, and the pixels the file stored when they show something (or the
  // text shows nothing); otherwise it is drawn anew after the import.
  TextLayer text_content(const LayerRecord& r, const psd::Bytes& data, const std::string& name) {
    TextLayer t;
    if (auto read = text::psd::text_layer_from_tysh(data, resolution)) {
      t = std::move(*read);
    } else if (auto record = blocks::parse_tysh(data)) {
      // The full reading failed: the text and transform at the block's start, in the
      // default style (the identity and no text when even those can't be read). Lines
      // are separated by line feeds in the model, by carriage returns in the block.
      t.text = std::move(record->text);
      std::ranges::replace(t.text, '\r', '\n');
      t.transform.m = record->transform;
    }
    // A transform entry that is not a finite number would draw nothing and be saved again:
    // each such entry is replaced by the identity's, with a warning.
    if (std::ranges::any_of(t.transform.m, [](double v) { return !std::isfinite(v); })) {
      const Affine identity;
      for (std::size_t i = 0; i < t.transform.m.size(); ++i)
        if (!std::isfinite(t.transform.m[i])) t.transform.m[i] = identity.m[i];
      warn("layer " + in_quotes(name) +
           ": the text's transform holds a value that is not a finite number; the identity's value is used");
    }
    // So would a finite entry far beyond any text's size or place (a scale of 1e30 in a
    // damaged file): a scale or skew above 10,000 or an offset above 10,000,000 pixels is
    // replaced the same way.
    constexpr double kMaxTextScale = 1e4, kMaxTextOffset = 1e7;
    const auto too_large = [&](std::size_t i) {
      return std::fabs(t.transform.m[i]) > (i < 4 ? kMaxTextScale : kMaxTextOffset);
    };
    bool replaced = false;
    for (std::size_t i = 0; i < t.transform.m.size(); ++i)
      if (too_large(i)) t.transform.m[i] = Affine{}.m[i], replaced = true;
    if (replaced)
      warn("layer " + in_quotes(name) + ": the text's transform holds a value too large to draw; the identity's value is used");
    // So is a run colour value that is not a finite number (drawn as the renderer makes of
    // it, and saved again): a colour component reads 0 and an alpha 1 (opaque), with a
    // warning.
    bool colour_replaced = false;
    const auto finite_colour = [&](Color& c) {
      for (float& v : c.c)
        if (!std::isfinite(v)) v = 0.0f, colour_replaced = true;
      if (!std::isfinite(c.alpha)) c.alpha = 1.0f, colour_replaced = true;
    };
    for (text::TextRun& run : t.runs) finite_colour(run.style.color);
    finite_colour(t.color);
    if (colour_replaced)
      warn("layer " + in_quotes(name) +
           ": a text run's colour holds a value that is not a finite number; 0 is used (1 for its alpha)");
    if (txt2) text::psd::apply_txt2(t, data, *txt2);
    Surface pixels = record_surface(r, name);
    const Rect b = pixels.content_bounds();
    if ((b.x1 > b.x0 && b.y1 > b.y0) || text::psd::engine_text_is_blank(data)) t.cache = std::move(pixels);
    t.psd_raw = share(data);
    return t;
  }

  // A smart object: its contents named by the placed id (found in the document's linked-file
  // blocks, or an outside file of that name), its placement, warp and perspective, its smart
  // filters with their mask, and the pixels the file stored as its render.
  SmartObject smart_content(const LayerRecord& r, Code key, const std::string& name) {
    const psd::Bytes& data = r.block(key)->data;
    const std::string k = key_text(key);
    SmartObject smart;
    const blocks::SmartPlacementRead placement = blocks::parse_smart(k, data);
    smart.source = SmartSource(SmartLinked{placement.id});
    smart.transform = placement.transform;
    if (placement.id.empty()) {
      smart.contents_id = SmartContentsId{take_next_id()};
    } else {
      const auto [at, fresh] = smart_contents.try_emplace(placement.id, SmartContentsId{0});
      if (fresh) at->second = SmartContentsId{take_next_id()};
      smart.contents_id = at->second;
    }
    if (const auto sold = first_key(r, {code("SoLd"), code("SoLE")}))
      if (auto placed = smart_map::parse_sold(r.block(*sold)->data); placed && placed->filters) {
        smart.smart_filters = placed->filters->filters;
        smart.filters_enabled = placed->filters->filters_enabled;
        if (!smart.smart_filters.empty()) {
          const auto item = std::find_if(filter_effects.begin(), filter_effects.end(),
                                         [&](const psd::FilterEffectsItem& i) { return i.id == placed->placed_id; });
          if (item != filter_effects.end()) {
            auto mask = smart_map::mask_from_item(*item, layer_format.sample, *placed->filters);
            if (!mask)
              warn("layer " + in_quotes(name) + ": " + mask.error() + "; the filter mask was ignored");
            else if (*mask)
              smart.filter_mask = std::move(**mask);
          }
        }
      }
    smart.cache = record_surface(r, name);
    smart.psd_raw = share(data);
    smart.warp = blocks::parse_placed_warp(k, data);
    smart.perspective = blocks::parse_smart_perspective(k, data);
    return smart;
  }

  Layer leaf(const LayerRecord& r, const std::string& name) {
    static constexpr Code kFill[] = {code("SoCo"), code("GdFl"), code("PtFl")};
    const auto adjustment = std::find_if(std::begin(kAdjustments), std::end(kAdjustments),
                                         [&](const AdjustmentName& a) { return r.block(a.key) != nullptr; });
    const auto fill_key = first_key(r, {kFill[0], kFill[1], kFill[2]});
    const auto vector_key = first_key(r, {code("vsms"), code("vmsk")});
    const bool vscg = r.block(code("vscg")) != nullptr;
    const std::string who = "layer " + in_quotes(name) + ": ";
    const auto read_fill = [&]() -> std::optional<Fill> {
      if (!fill_key) return std::nullopt;
      return blocks::parse_fill(key_text(*fill_key), r.block(*fill_key)->data);
    };
    // A fill layer; with its cache, the pixels the file stored for exactly this fill.
    const auto fill_layer = [&](Fill fill, bool cache) {
      Layer l = Layer::create(name, LayerContent(fill));
      if (cache && r.rect.right > r.rect.left && r.rect.bottom > r.rect.top)
        l.fill_cache = Shared<FillCache>(FillCache{std::move(fill), record_surface(r, name)});
      return l;
    };
    Layer layer;
    bool shape = false;
    bool rendered_content = false;  // text: a mask rendered from the content goes
    if (adjustment != std::end(kAdjustments)) {
      const psd::Bytes& data = r.block(adjustment->key)->data;
      std::optional<std::span<const std::uint8_t>> cged;
      if (const psd::TaggedBlock* c = r.block(code("CgEd"))) cged = std::span<const std::uint8_t>(c->data);
      Adjustment read = adjust_map::parse(adjustment->key, data, cged, mode_class());
      if (read.kind() == adjust::Kind::Unsupported) {
        // The layer keeps its block as saved and has no effect; a Color Lookup says why.
        std::string detail;
        if (adjustment->key == code("clrL"))
          if (const auto why = adjust_map::read_lookup(data); !why) detail = " (" + why.error() + ")";
        warn(who + "its " + adjustment->name + " settings could not be read" + detail +
             "; the layer is kept as saved but has no effect");
      }
      layer = Layer::create(name, LayerContent(std::move(read)));
    } else if (const psd::TaggedBlock* tysh = r.block(code("TySh"))) {
      layer = Layer::create(name, LayerContent(text_content(r, tysh->data, name)));
      rendered_content = true;
    } else if (const auto smart_key = first_key(r, {code("SoLd"), code("PlLd"), code("SoLE")})) {
      layer = Layer::create(name, LayerContent(smart_content(r, *smart_key, name)));
      rendered_content = true;
    } else if (vector_key && (r.block(code("vstk")) || vscg)) {
      layer = Layer::create(name, shape_content(r, name, read_fill(), vector_key));
      shape = true;
    } else if (vector_key && fill_key) {
      auto fill = read_fill();
      if (fill && vector_mask_softened(r)) {
        layer = fill_layer(std::move(*fill), false);
      } else if (fill && std::holds_alternative<Fill::Pattern>(fill->value)) {
        layer = fill_layer(std::move(*fill), true);
      } else {
        layer = Layer::create(name, shape_content(r, name, std::move(fill), vector_key));
        shape = true;
      }
    } else if (vector_key) {
      layer = Layer::create(name, LayerContent(record_surface(r, name)));
    } else if (vscg) {
      layer = Layer::create(name, shape_content(r, name, read_fill(), std::nullopt));
      shape = true;
    } else if (fill_key) {
      if (auto fill = read_fill()) {
        layer = fill_layer(std::move(*fill), true);
      } else {
        warn(who + "unreadable " + key_text(*fill_key) + " fill; imported as pixels");
        layer = Layer::create(name, LayerContent(record_surface(r, name)));
      }
    } else {
      layer = Layer::create(name, LayerContent(record_surface(r, name)));
    }
    layer.psd_blocks = preserved_blocks(r);
    apply_common(layer, r, std::nullopt, false);
    if (rendered_content && mask_rendered_from_vector(r)) layer.mask = {};
    if (shape) {
      if (mask_rendered_from_vector(r)) layer.mask = {};
    } else {
      apply_vector_mask(layer, r);
    }
    return layer;
  }
};

ColorMode doc_mode(psd::ColorMode m) {
  switch (m) {
    case psd::ColorMode::Bitmap: return ColorMode::Bitmap;
    case psd::ColorMode::Grayscale: return ColorMode::Grayscale;
    case psd::ColorMode::Indexed: return ColorMode::Indexed;
    case psd::ColorMode::Cmyk: return ColorMode::Cmyk;
    case psd::ColorMode::Multichannel: return ColorMode::Multichannel;
    case psd::ColorMode::Duotone: return ColorMode::Duotone;
    case psd::ColorMode::Lab: return ColorMode::Lab;
    default: return ColorMode::Rgb;
  }
}

// The working mode of layer surfaces.
ColorMode working_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Cmyk: return ColorMode::Cmyk;
    case ColorMode::Lab: return ColorMode::Lab;
    default: return ColorMode::Rgb;
  }
}

const char* working_name(ColorMode m) {
  return m == ColorMode::Grayscale ? "Grayscale" : m == ColorMode::Cmyk ? "Cmyk" : m == ColorMode::Lab ? "Lab" : "Rgb";
}

AlphaChannel alpha_channel(std::string name, Surface surface) {
  AlphaChannel a;
  a.name = std::move(name);
  a.surface = std::move(surface);
  a.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  a.opacity = 0.5f;
  a.indicates = ColorIndicates::MaskedAreas;
  return a;
}

const psd::ImageResource* resource(const psd::PsdFile& f, std::uint16_t id) {
  const auto it = std::find_if(f.resources.begin(), f.resources.end(), [&](const auto& r) { return r.id == id; });
  return it == f.resources.end() ? nullptr : &*it;
}

// The display settings of the alpha channels (file order, the Quick Mask still among
// them): resource 1077, else the older 1007.
void apply_channel_display(const psd::PsdFile& f, std::vector<AlphaChannel>& channels) {
  if (const psd::ImageResource* r = resource(f, 1077))
    channel_map::apply_display_info(r->data, true, channels);
  else if (const psd::ImageResource* old = resource(f, 1007))
    channel_map::apply_display_info(old->data, false, channels);
}

// The notes of the first "Anno" block and the scale of the first resource 1074; both
// stay retained for saving.
void read_notes_and_scale(const psd::PsdFile& f, Document& doc, std::vector<std::string>& warnings) {
  const auto anno = std::find_if(f.global_blocks.begin(), f.global_blocks.end(),
                                 [](const psd::TaggedBlock& b) { return b.key == psd::code("Anno"); });
  if (anno != f.global_blocks.end()) {
    if (auto entries = annotations_map::parse_entries(anno->data)) {
      for (auto& e : *entries)
        if (auto* note = std::get_if<Note>(&e)) doc.notes.push_back(std::move(*note));
    } else {
      warnings.push_back("the notes (Anno block) could not be read; they are kept unchanged on PSD save unless a note is added");
    }
  }
  // Smart-filter masks: parsed so that a damaged block is reported; the blocks stay
  // retained and are written back unchanged.
  for (const psd::TaggedBlock& b : f.global_blocks)
    if (b.key == psd::code("FXid") || b.key == psd::code("FEid"))
      if (auto fx = psd::FilterEffects::parse(b.data); !fx)
        warnings.push_back("smart filter masks (" + key_text(b.key) + ") could not be read: " + fx.error().message());
  if (const psd::ImageResource* scale = resource(f, 1074))
    if (auto s = annotations_map::scale_from_resource(scale->data)) doc.measurement.scale = std::move(*s);
}

void read_resources(const psd::PsdFile& f, Document& doc, std::vector<std::string>& warnings) {
  for (const psd::ImageResource& res : f.resources) {
    const auto& d = res.data;
    bool retain = true;
    switch (res.id) {
      case 1005:
        retain = false;
        if (auto info = psd::ResolutionInfo::from_bytes(d)) {
          const double h = info->h_res / 65536.0 * (info->h_res_unit == 2 ? 2.54 : 1.0);
          const double v = info->v_res / 65536.0 * (info->v_res_unit == 2 ? 2.54 : 1.0);
          doc.resolution = static_cast<float>(h);
          if (auto w = unequal_resolution_warning(h, v)) warnings.push_back(std::move(*w));
        }
        break;
      case 1032:
        retain = false;
        if (d.size() >= 16) {
          psd::Reader r(d);
          (void)r.skip(12);
          const std::uint64_t count = std::min<std::uint64_t>(*r.u32(), (d.size() - 16) / 5);
          for (std::uint64_t i = 0; i < count; ++i) {
            const double at = *r.i32() / 32.0;
            (*r.u8() == 1 ? doc.guides.horizontal : doc.guides.vertical).push_back(at);
          }
        }
        break;
      case 1037:
      case 1049:
        retain = false;
        if (d.size() >= 4) {
          const float v = static_cast<float>(*psd::Reader(d).i32());
          (res.id == 1037 ? doc.global_light.angle : doc.global_light.altitude) = v;
        }
        break;
      case 1039: retain = false; doc.icc_profile = share(d); break;
      case 1058: retain = false; doc.metadata.exif = share(d); break;
      case 1060: retain = false; doc.metadata.xmp = utf8_lossy(d); break;
      case 1006: case 1007: case 1022: case 1024: case 1026: case 1033: case 1036: case 1045: case 1057:
      case 1069: case 1072: case 1077:
        retain = false;
        break;
      case 1025:
        retain = false;
        doc.work_path = vector_map::path_from_resource(d, f.header.width, f.header.height);
        break;
      case 2999: {
        // The clipping path's name: a Pascal string shorter than the resource.
        ClippingPath clip;
        if (!d.empty() && d[0] < d.size()) clip.name = utf8_lossy(std::span(d).subspan(1, d[0]));
        doc.clipping_path = std::move(clip);
        break;
      }
      default:
        if (res.id >= 2000 && res.id <= 2997)
          if (auto path = vector_map::path_from_resource(d, f.header.width, f.header.height)) {
            retain = false;
            doc.paths.push_back(NamedPath{utf8_lossy(res.name), std::move(*path), share(d)});
          }
    }
    if (retain) doc.metadata.psd_resources.push_back({res.id, utf8_lossy(res.name), share(d)});
  }
}

}  // namespace

blend_if::BlendIf blend_if_from_ranges(std::span<const std::uint8_t> bytes) {
  blend_if::BlendIf out;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const std::uint8_t* b = bytes.data() + at;
    out.ranges.push_back({blend_if::BlendRange{{b[0], b[1]}, {b[2], b[3]}}, blend_if::BlendRange{{b[4], b[5]}, {b[6], b[7]}}});
  }
  while (!out.ranges.empty() && out.ranges.back()[0].is_default() && out.ranges.back()[1].is_default())
    out.ranges.pop_back();
  return out;
}

std::vector<std::string> unicode_names(std::span<const std::uint8_t> data) {
  std::vector<std::string> out;
  psd::Reader r(data);
  while (r.remaining() >= 4) {
    auto units = psd::read_unicode_units(r);
    if (!units) break;
    std::string name = psd::utf16_to_utf8(*units);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    out.push_back(std::move(name));
  }
  return out;
}

void apply_link_groups(const std::vector<psd::LayerNode>& nodes, LayerList& layers,
                       std::span<const std::uint16_t> ids, std::size_t depth) {
  for (std::size_t i = 0; i < std::min(nodes.size(), layers.size()); ++i) {
    Layer& layer = layers[i];
    auto* group = layer.content.get_if<LayerContent::Group>();
    if (depth < kMaxGroupDepth && nodes[i].group && group)
      apply_link_groups(nodes[i].children, group->children, ids, depth + 1);
    const std::size_t record = nodes[i].record;
    if (record < ids.size() && ids[record] != 0)
      layer.link_group = ids[record];
    else
      layer.link_group.reset();
  }
}

namespace {

// psd_to_document_with, also telling in `stream_read` whether a read of the merged image
// went through its whole stored data and found it sound (for a ZIP stream, the check the
// parse makes of it).
std::expected<ImportResult, IoError> to_document(psd::PsdFile f, const Interrupt& interrupt,
                                                 const ByteRelease& done_with, bool& stream_read) {
  stream_read = false;
  const psd::Header& h = f.header;
  std::vector<std::string> warnings;
  const ColorMode mode = doc_mode(h.color_mode);
  if (h.color_mode == psd::ColorMode::Unknown)
    warnings.push_back("unknown color mode " + std::to_string(h.mode_number) + "; importing as RGB");
  enum class Route { Layered, Flattened, Multichannel } route = Route::Layered;
  if (h.depth == 1 || mode == ColorMode::Bitmap || mode == ColorMode::Indexed || mode == ColorMode::Duotone)
    route = Route::Flattened;
  else if (mode == ColorMode::Multichannel)
    route = Route::Multichannel;
  const SampleType sample = route == Route::Flattened ? SampleType::U8
                            : h.depth == 16           ? SampleType::U16
                            : h.depth == 32           ? SampleType::F32
                                                      : SampleType::U8;
  ImportResult result{Document::create("Untitled", h.width, h.height, mode, sample), {}, false, false};
  Document& doc = result.document;
  read_resources(f, doc, warnings);
  // The linked-file blocks (which hold the smart objects' contents, often the bulk of the
  // file) are moved into the document rather than copied; nothing below reads them from the
  // parsed file.
  for (psd::TaggedBlock& b : f.global_blocks)
    doc.metadata.psd_global_blocks.push_back(
        {b.signature, b.key, linked::is_linked_key(b.key) ? make_shared_bytes(std::move(b.data)) : share(b.data)});
  doc.patterns = io::pattern_map::from_global_blocks(doc);
  read_notes_and_scale(f, doc, warnings);
  if (const auto bad = f.unreadable_layer_block())
    warnings.push_back("the layers (" + key_text(bad->first->key) + " block) could not be read (" +
                       bad->second.message() + "); only the merged image was opened. Saving as PSD replaces the "
                       "unreadable layer data");

  Ctx ctx{f, interrupt, std::move(warnings)};
  ctx.done_with = done_with;
  ctx.resolution = doc.resolution;
  for (const psd::TaggedBlock& b : f.global_blocks)
    if (b.key == code("FXid") || b.key == code("FEid"))
      if (auto fx = psd::FilterEffects::parse(b.data))
        for (psd::FilterEffectsItem& item : fx->items) ctx.filter_effects.push_back(std::move(item));
  if (const auto txt2 = std::find_if(f.global_blocks.begin(), f.global_blocks.end(),
                                     [](const psd::TaggedBlock& b) { return b.key == code("Txt2"); });
      txt2 != f.global_blocks.end())
    ctx.txt2 = text::psd::parse_txt2(txt2->data);
  const ColorMode work = working_mode(mode);
  ctx.n = channels(work);
  ctx.layer_format = PixelFormat{work, sample, true};
  ctx.cmyk = work == ColorMode::Cmyk;
  const std::size_t records = f.layer_info ? f.layer_info->records.size() : 0;
  ctx.total = records;
  if (ctx.cancel_check()) return std::unexpected(IoError::cancelled());

  // Channel accounting: c colour channels of the file's mode, t a transparency plane.
  const std::size_t c = h.color_mode == psd::ColorMode::Multichannel || h.color_mode == psd::ColorMode::Unknown ? 0
                        : h.color_mode == psd::ColorMode::Cmyk                                                   ? 4
                        : h.color_mode == psd::ColorMode::Rgb || h.color_mode == psd::ColorMode::Lab             ? 3
                                                                                                                 : 1;
  const bool t = c != 0 && h.channels > c && (f.layer_info ? f.layer_info->merged_alpha : true);
  // The merged image: read band by band, one reader per plane (a ZIP stream, which holds its
  // planes one after another, is read once for all the planes a road needs); decoded whole
  // when a banded read fails, once, with the whole decode's warning.
  std::optional<psd::Bytes> merged;
  bool merged_tried = false;
  const psd::PlaneLayout merged_layout{h.channels, h.width, h.height, h.depth, h.psb};
  const bool need_merged = !(route == Route::Layered && records > 0 && ctx.n + t >= h.channels);
  const bool merged_zip =
      f.image_data.compression == psd::Compression::Zip || f.image_data.compression == psd::Compression::ZipPrediction;
  const bool merged_bands =
      need_merged && route != Route::Flattened &&
      psd::PlaneRows::open(f.image_data.compression, f.image_data.stored(), merged_layout).has_value();
  // A flattened document's composite, read band by band into its Background's pixels. A
  // composite of one colour plane is read plane after plane (the colour, then the
  // transparency into the alpha samples the colour's bands made opaque), so that a ZIP
  // stream is inflated once; the others row by row (over a ZIP stream, by one reader too).
  std::optional<Surface> flat;
  if (need_merged && route == Route::Flattened) {
    auto rows = psd::CompositeRows::open_plane_by_plane(f);
    if (!rows) rows = psd::CompositeRows::open(f);
    if (rows) {
      Surface s(ctx.layer_format);
      const std::size_t ch = ctx.layer_format.channels();
      const auto band_rows = static_cast<std::int32_t>(
          std::clamp<std::uint64_t>(kBandBytes / std::max<std::uint64_t>(1, std::uint64_t{h.width} * 4 * ch), 1, 256));
      const auto band_at = [&](std::int32_t y0) {
        return Rect{0, y0, static_cast<std::int32_t>(h.width), std::min(static_cast<std::int32_t>(h.height), y0 + band_rows)};
      };
      bool read = true;
      std::vector<float> v;
      for (std::int32_t y0 = 0; read && y0 < static_cast<std::int32_t>(h.height); y0 += band_rows) {
        const Rect band = band_at(y0);
        auto rgba = rows->next(static_cast<std::uint64_t>(band.height()));
        if (!rgba) {
          read = false;
          break;
        }
        v.resize(std::size_t(band.width()) * band.height() * ch);
        psd::decoded_buffers::note(v.size() * sizeof(float));
        for (std::size_t i = 0; i < std::size_t(band.width()) * band.height(); ++i) {
          const std::uint8_t* p = rgba->data() + i * 4;
          from_rgba_into(ctx.layer_format, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f},
                         std::span(v).subspan(i * ch, ch));
        }
        s.write_region(band, v);
      }
      // Read plane by plane, the transparency goes into the last sample of each pixel (one
      // byte: a flattened document's layers are 8-bit).
      std::vector<std::uint8_t> samples;
      for (std::int32_t y0 = 0; read && rows->has_alpha() && y0 < static_cast<std::int32_t>(h.height); y0 += band_rows) {
        const Rect band = band_at(y0);
        auto alpha = rows->next_alpha(static_cast<std::uint64_t>(band.height()));
        if (!alpha || ctx.layer_format.bytes_per_pixel() != ch) {
          read = false;
          break;
        }
        samples.assign(alpha->size() * ch, 0);
        psd::decoded_buffers::note(samples.size());
        for (std::size_t i = 0; i < alpha->size(); ++i) samples[i * ch + ch - 1] = (*alpha)[i];
        Ctx::write_channel(s, band, samples, ch - 1);
      }
      if (read && rows->finish()) {
        flat = std::move(s);
        stream_read = true;
      }
    }
  }
  const auto decode_merged = [&] {
    if (merged_tried) return;
    merged_tried = true;
    auto d = psd::decode_planes(f.image_data.compression, f.image_data.stored(), merged_layout);
    if (d) {
      merged = std::move(*d);
      stream_read = true;
    } else
      ctx.warn("merged image could not be decoded: " + d.error().message());
  };
  if (need_merged) {
    if (!merged_bands && !flat) decode_merged();
    if (ctx.cancel_check()) return std::unexpected(IoError::cancelled());
    if (interrupt.progress) interrupt.progress(0.1f);
  }
  const bool has_merged = merged_bands || flat || merged.has_value();
  const std::uint64_t plane_size = psd::PlaneLayout{1, h.width, h.height, h.depth, h.psb}.decoded_len().value_or(0);
  const auto merged_plane = [&](std::size_t k) -> std::optional<psd::Bytes> {
    decode_merged();
    if (!merged || (k + 1) * plane_size > merged->size()) return std::nullopt;
    return psd::Bytes(merged->begin() + k * plane_size, merged->begin() + (k + 1) * plane_size);
  };
  const psd::Rect merged_rect{0, 0, static_cast<std::int32_t>(h.height), static_cast<std::int32_t>(h.width)};
  // The merged image's planes `from` (plane numbers, in `format`'s channel order) decoded
  // band by band into a canvas-sized surface; none when the image is not read that way or
  // the read fails (the caller then takes the whole decode's planes).
  // Over a ZIP stream, which a reader can only read in order from its start, the planes a
  // road needs are read together in one pass (`Ctx::streamed`) before the road takes them.
  struct Streamed {
    std::vector<std::size_t> from;
    PixelFormat format;
    bool invert = false;
    std::optional<Surface> surface;
  };
  std::vector<Streamed> streamed_planes;
  bool stream_failed = false;
  const auto stream_merged = [&](std::vector<Streamed> wanted) {
    if (!merged_zip || !merged_bands || merged_tried || wanted.empty()) return;
    std::vector<Ctx::PlaneTarget> targets;
    for (const Streamed& w : wanted) {
      Ctx::PlaneTarget target{std::vector<std::optional<std::size_t>>(w.format.channels()), w.format, w.invert};
      for (std::size_t c = 0; c < w.from.size() && c < target.planes.size(); ++c) target.planes[c] = w.from[c];
      targets.push_back(std::move(target));
    }
    auto surfaces = ctx.streamed(f.image_data.compression, f.image_data.stored(), merged_layout, targets, merged_rect);
    if (!surfaces) {
      stream_failed = true;
      return;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i].surface = std::move((*surfaces)[i]);
    streamed_planes = std::move(wanted);
    stream_read = true;
  };
  const auto find_streamed = [&](const std::vector<std::size_t>& from, PixelFormat format, bool invert) -> Streamed* {
    for (Streamed& s : streamed_planes)
      if (s.surface && s.from == from && s.format == format && s.invert == invert) return &s;
    return nullptr;
  };
  const auto merged_surface = [&](const std::vector<std::size_t>& from, PixelFormat format,
                                  bool invert) -> std::optional<Surface> {
    if (!merged_bands || merged_tried) return std::nullopt;
    if (Streamed* s = find_streamed(from, format, invert)) {
      std::optional<Surface> out = std::move(s->surface);
      s->surface.reset();
      return out;
    }
    // A stream that failed its pass is decoded whole, which words the warning.
    if (stream_failed) return std::nullopt;
    std::vector<Ctx::BandSource> sources;
    std::size_t slot = 0;
    for (const std::size_t k : from)
      sources.push_back(Ctx::BandSource{slot++, f.image_data.compression, f.image_data.stored(), merged_layout,
                                        std::uint64_t{k} * h.height, !merged_zip});
    std::optional<Surface> read = ctx.banded(sources, Surface(format), format, invert, merged_rect);
    // Over a ZIP stream the reader of the last plane read on to the stream's end.
    if (read && merged_zip) stream_read = true;
    return read;
  };
  // Whether plane `k` of the merged image is zero everywhere, read a band at a time.
  const auto merged_plane_zero = [&](std::size_t k) -> std::optional<bool> {
    if (!merged_bands || merged_tried || stream_failed) return std::nullopt;
    // A plane read in the stream's pass is looked at in the surface it went to: its samples
    // are zero exactly where its stored bytes are.
    for (const Streamed& st : streamed_planes) {
      const auto slot = std::find(st.from.begin(), st.from.end(), k);
      if (!st.surface || slot == st.from.end()) continue;
      const auto c = static_cast<std::size_t>(slot - st.from.begin());
      const std::size_t sample = st.format.bytes_per_pixel() / st.format.channels();
      const std::size_t stride = st.format.bytes_per_pixel();
      for (std::int32_t y0 = 0; y0 < static_cast<std::int32_t>(h.height); y0 += static_cast<std::int32_t>(kTileSize)) {
        const Rect band{0, y0, static_cast<std::int32_t>(h.width),
                        std::min(static_cast<std::int32_t>(h.height), y0 + static_cast<std::int32_t>(kTileSize))};
        const std::vector<std::uint8_t> bytes = st.surface->to_interleaved(band);
        psd::decoded_buffers::note(bytes.size());
        for (std::size_t i = c * sample; i < bytes.size(); i += stride)
          for (std::size_t b = 0; b < sample; ++b)
            if (bytes[i + b] != 0) return false;
      }
      return true;
    }
    auto rows = psd::PlaneRows::open(f.image_data.compression, f.image_data.stored(), merged_layout);
    const std::uint64_t first = std::uint64_t{k} * h.height;
    if (!rows || !(merged_zip ? psd::skip_rows(*rows, first) : rows->seek(first))) return std::nullopt;
    const std::uint64_t row_bytes = std::max<std::uint64_t>(1, rows->row_bytes());
    const std::uint64_t band = std::clamp<std::uint64_t>(kBandBytes / row_bytes, 1, std::uint64_t{kTileSize});
    psd::Bytes buf;
    for (std::uint64_t y = 0; y < h.height; y += band) {
      const std::uint64_t n = std::min<std::uint64_t>(band, h.height - y);
      buf.resize(static_cast<std::size_t>(n * rows->row_bytes()));
      psd::decoded_buffers::note(buf.size());
      if (!rows->next(n, buf)) return std::nullopt;
      if (std::any_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b != 0; })) return false;
    }
    // A ZIP stream is read to its end, so that damage past the plane is found as the
    // whole decode finds it (and the whole decode then words the warning).
    if (merged_zip && (!psd::skip_rows(*rows, (h.channels - k - 1) * std::uint64_t{h.height}) || !rows->finish()))
      return std::nullopt;
    if (merged_zip) stream_read = true;
    return true;
  };
  const Rect canvas{0, 0, static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(h.height)};
  const std::size_t pixels = std::size_t{h.width} * h.height;
  const auto alpha_surface = [&](const psd::Bytes& plane, bool inverted) {
    std::vector<std::optional<psd::Bytes>> one{plane};
    return Surface::from_interleaved(ctx.mask_format, canvas, ctx.interleave(one, pixels, ctx.mask_format, inverted));
  };

  const psd::ImageResource* names_resource = resource(f, 1045);
  const std::vector<std::string> names = names_resource ? unicode_names(names_resource->data) : std::vector<std::string>{};
  if (route == Route::Layered) {
    const std::vector<psd::LayerNode> tree = f.layer_tree_max_depth(kMaxGroupDepth);
    ctx.read_styles();
    doc.layers = ctx.build(tree, 0);
    if (ctx.cancelled) return std::unexpected(IoError::cancelled());
    {
      // The Background's planes (when no layer was read) and the extra channels, in one pass
      // of a ZIP stream.
      std::vector<Streamed> wanted;
      if (doc.layers.empty() && has_merged) {
        Streamed bg{{}, ctx.layer_format, ctx.cmyk, std::nullopt};
        for (std::size_t k = 0; k < ctx.n + (t ? 1 : 0); ++k) bg.from.push_back(k);
        wanted.push_back(std::move(bg));
      }
      if (has_merged)
        for (std::size_t k = ctx.n + t; k < h.channels; ++k) wanted.push_back({{k}, ctx.mask_format, false, std::nullopt});
      stream_merged(std::move(wanted));
    }
    if (const psd::ImageResource* groups = resource(f, 1026))
      if (auto parsed = groups->parsed(); parsed && *parsed) apply_link_groups(tree, doc.layers, (*parsed)->groups, 0);
    // A merged image whose transparency is zero everywhere shows nothing: it is the
    // picture of a document without layers (as this program saves one), and no
    // Background is made of it, so that such a document reopens as it was saved.
    const auto transparent_everywhere = [&] {
      if (!t) return false;
      if (const auto zero = merged_plane_zero(ctx.n)) return *zero;
      const auto alpha = merged_plane(ctx.n);
      return alpha && std::all_of(alpha->begin(), alpha->end(), [](std::uint8_t b) { return b == 0; });
    };
    const auto background = [&]() -> std::optional<Surface> {
      std::vector<std::size_t> from;
      for (std::size_t k = 0; k < ctx.n + (t ? 1 : 0); ++k) from.push_back(k);
      std::optional<Surface> s = merged_surface(from, ctx.layer_format, ctx.cmyk);
      if (s) return s;
      std::vector<std::optional<psd::Bytes>> planes(ctx.n + 1);
      for (std::size_t k = 0; k < ctx.n; ++k) planes[k] = merged_plane(k);
      if (t) planes[ctx.n] = merged_plane(ctx.n);
      if (!merged) return std::nullopt;
      return Surface::from_interleaved(ctx.layer_format, canvas, ctx.interleave(planes, pixels, ctx.layer_format, ctx.cmyk));
    };
    std::optional<Surface> made;
    if (doc.layers.empty() && has_merged && !transparent_everywhere()) made = background();
    if (made) {
      Surface& s = *made;
      if (t) {
        // The composite is matted over white: un-matte it, band by band.
        const std::vector<float> white = from_rgba(ctx.layer_format, {1.0f, 1.0f, 1.0f, 1.0f});
        const bool lab16 = ctx.layer_format.mode == ColorMode::Lab && ctx.layer_format.sample == SampleType::U16;
        for (std::int32_t y0 = 0; y0 < canvas.y1; y0 += 256) {
          const Rect band{0, y0, canvas.x1, std::min(canvas.y1, y0 + 256)};
          std::vector<float> v = s.read_region(band);
          for (std::size_t p = 0; p < v.size(); p += ctx.n + 1) {
            const float a = v[p + ctx.n];
            for (std::size_t k = 0; k < ctx.n; ++k) v[p + k] = a <= 0 ? 0.0f : (v[p + k] - (1 - a) * white[k]) / a;
            // 16-bit Lab chroma holds only the levels the file's own reach (PSD's levels
            // scaled by 257/256): an un-matted level between them is moved to the nearest
            // one, so that a save and reopen give the same samples.
            if (lab16)
              for (std::size_t k = 1; k <= 2 && k < ctx.n; ++k) {
                const double level = std::round(std::clamp(static_cast<double>(v[p + k]), 0.0, 1.0) * 65535.0);
                const std::uint16_t stored = psd_pixels::lab16_chroma_sample(static_cast<std::uint16_t>(level), false);
                v[p + k] = static_cast<float>(psd_pixels::lab16_chroma_sample(stored, true) / 65535.0);
              }
          }
          s.write_region(band, v);
        }
      }
      s.prune();
      Layer bg = Layer::create("Background", LayerContent(std::move(s)));
      if (!t) bg.locks.transparency = bg.locks.position = true;
      doc.layers.push_back(std::move(bg));
    }
    // Extra channels become alpha channels, one of them perhaps the quick mask.
    const std::size_t first = ctx.n + t;
    if (has_merged)
      for (std::size_t k = 0; first + k < h.channels; ++k) {
        std::optional<Surface> s = merged_surface({first + k}, ctx.mask_format, false);
        if (!s)
          if (const auto plane = merged_plane(first + k)) s = alpha_surface(*plane, false);
        if (!s) break;
        doc.channels.push_back(alpha_channel(k < names.size() ? names[k] : "Alpha " + std::to_string(k + 1),
                                             std::move(*s)));
      }
    apply_channel_display(f, doc.channels);
    if (const psd::ImageResource* q = resource(f, 1022); q && q->data.size() >= 2) {
      const std::size_t channel = (q->data[0] << 8) | q->data[1];
      if (channel >= first && channel - first < doc.channels.size()) {
        doc.quick_mask = std::move(doc.channels[channel - first]);
        doc.channels.erase(doc.channels.begin() + static_cast<std::ptrdiff_t>(channel - first));
      }
    }
  } else if (route == Route::Multichannel) {
    if (has_merged) {
      std::vector<Streamed> wanted;
      for (std::size_t k = 0; k < h.channels; ++k) wanted.push_back({{k}, ctx.mask_format, true, std::nullopt});
      stream_merged(std::move(wanted));
      for (std::size_t k = 0; k < h.channels; ++k) {
        std::optional<Surface> s = merged_surface({k}, ctx.mask_format, true);
        if (!s)
          if (const auto plane = merged_plane(k)) s = alpha_surface(*plane, true);
        if (!s) {
          ctx.warn("multichannel: channel " + std::to_string(k + 1) + " is missing");
          break;
        }
        AlphaChannel a = alpha_channel(k < names.size() && !names[k].empty() ? names[k] : "Channel " + std::to_string(k + 1),
                                       std::move(*s));
        a.spot = std::pair{Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}, 0.0f};
        doc.channels.push_back(std::move(a));
      }
    }
    apply_channel_display(f, doc.channels);
    if (records > 0)
      ctx.warn("Multichannel documents have no layers: " + std::to_string(records) + " layer records were not imported");
  } else {
    const std::string mode_name = psd::color_mode_name(h.color_mode, h.mode_number);
    if (records > 0)
      ctx.warn(mode_name + " documents are imported flattened: " + std::to_string(records) +
               " layer records were not imported");
    else
      ctx.warn(mode_name + " " + std::to_string(h.depth) + "-bit document converted to " + working_name(work) +
               " 8-bit for editing");
    const auto& cm = f.color_mode_data;
    if (mode == ColorMode::Indexed && cm.size() >= 768) {
      mode::ColorTable table;
      for (std::size_t i = 0; i < 256; ++i) table.colors.push_back({cm[i], cm[256 + i], cm[512 + i]});
      doc.color_table = std::move(table);
    } else if (mode == ColorMode::Duotone && !cm.empty()) {
      doc.duotone = mode::Duotone{{mode::DuotoneInk::create("Black", {0.0f, 0.0f, 0.0f})}, cm};
      ctx.warn("duotone inks are not interpreted (shown as grayscale)");
    } else if (!cm.empty()) {
      ctx.warn("color mode data is not preserved");
    }
    std::optional<psd::Result<psd::RgbaImage>> rgba;
    // The planes decoded whole already are not decoded again (an inflate pass of a ZIP stream).
    if (!flat) rgba = merged ? f.composite_rgba8_of(*merged) : f.composite_rgba8();
    if (rgba && *rgba) stream_read = true;
    std::optional<psd::Bytes> pixels8;
    if (flat) {
      flat->prune();
      doc.layers.push_back(Layer::create("Background", LayerContent(std::move(*flat))));
    } else if (*rgba) {
      pixels8 = std::move((*rgba)->pixels);
    } else if (merged) {
      psd::Bytes out(pixels * 4, 255);
      for (std::size_t k = 0; k < std::min<std::size_t>(h.channels, 3); ++k) {
        const auto plane = merged_plane(k);
        auto p8 = plane ? psd::plane_to_u8(*plane, h.depth, h.width, h.height) : std::unexpected(psd::PsdError{});
        if (!p8 || p8->size() < pixels) continue;
        for (std::size_t i = 0; i < pixels; ++i) out[4 * i + k] = (*p8)[i];
      }
      pixels8 = std::move(out);
    }
    if (pixels8) {
      Surface s(ctx.layer_format);
      const std::size_t ch = ctx.layer_format.channels();
      for (std::int32_t y0 = 0; y0 < canvas.y1; y0 += 256) {
        const Rect band{0, y0, canvas.x1, std::min(canvas.y1, y0 + 256)};
        std::vector<float> v(std::size_t(band.width()) * band.height() * ch);
        for (std::size_t i = 0; i < std::size_t(band.width()) * band.height(); ++i) {
          const std::uint8_t* p = pixels8->data() + (std::size_t(y0) * h.width + i) * 4;
          from_rgba_into(ctx.layer_format, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f},
                         std::span(v).subspan(i * ch, ch));
        }
        s.write_region(band, v);
      }
      s.prune();
      doc.layers.push_back(Layer::create("Background", LayerContent(std::move(s))));
    }
  }
  // Layer comps and slices over the finished layer tree, whatever road built it (so that
  // a flattened file's comps and slices are not dropped on saving).
  {
    const psd::ImageResource* list = resource(f, 1065);
    comps_map::DecodedComps decoded =
        comps_map::decode_comps(list ? std::optional(std::span<const std::uint8_t>(list->data)) : std::nullopt, doc);
    doc.layer_comps = std::move(decoded.comps);
    doc.last_document_state = std::move(decoded.last_document_state);
    doc.last_applied_comp = decoded.last_applied_comp;
    for (std::string& w : decoded.warnings) ctx.warn(std::move(w));
  }
  slices_map::import(doc);
  for (std::string& w : text_styles_map::import(doc)) ctx.warn(std::move(w));
  if (ctx.cancel_check()) return std::unexpected(IoError::cancelled());
  if (interrupt.progress) interrupt.progress(1.0f);
  result.warnings = std::move(ctx.warnings);
  return result;
}

}  // namespace

std::expected<ImportResult, IoError> psd_to_document_with(psd::PsdFile f, const Interrupt& interrupt,
                                                          const ByteRelease& done_with) {
  bool stream_read = false;
  return to_document(std::move(f), interrupt, done_with, stream_read);
}

std::expected<void, IoError> check_group_nesting(const psd::PsdFile& file) {
  std::vector<std::uint8_t> kinds;
  if (file.layer_info)
    for (const LayerRecord& r : file.layer_info->records) {
      const auto s = r.section_divider();
      kinds.push_back(s ? static_cast<std::uint8_t>(s->kind) : 0);
    }
  return tiff_layers::check_group_nesting(kinds);
}

std::expected<ImportResult, IoError> import_psd(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const Interrupt& interrupt, const ByteRelease& done_with) {
  // The channel and merged image data stay where they lie in `bytes` (which outlives the
  // import): the pixels are decoded from there once, into the document's tiles. A ZIP
  // merged image is not inflated by the parse: the import's read of it is the parse's check
  // too, and when the import does not read it through (a layered document), it is checked
  // on its own afterwards. A stream that fails that check fails the open with the parse's
  // error, whatever the import made of it, as when the parse checks it.
  auto file = psd::PsdFile::from_bytes_borrowed(bytes, false);
  if (!file) return std::unexpected(IoError::text(IoError::Kind::Psd, file.error().message()));
  const psd::Header header = file->header;
  const psd::ImageData merged{file->image_data.compression, {}, file->image_data.stored()};
  const auto merged_error = [&]() -> std::optional<IoError> {
    if (auto checked = merged.check_zip_stream(header); !checked)
      return IoError::text(IoError::Kind::Psd, checked.error().message());
    return std::nullopt;
  };
  if (auto nesting = check_group_nesting(*file); !nesting) {
    if (auto bad = merged_error()) return std::unexpected(std::move(*bad));
    return std::unexpected(nesting.error());
  }
  if (interrupt.stop_requested()) return std::unexpected(IoError::cancelled());
  if (interrupt.progress) interrupt.progress(0.05f);
  bool stream_read = false;
  auto result = to_document(std::move(*file), interrupt, done_with, stream_read);
  const bool cancelled = !result && result.error().kind == IoError::Kind::Cancelled;
  if (!stream_read && !cancelled)
    if (auto bad = merged_error()) return std::unexpected(std::move(*bad));
  // The merged image is read no more (and when it is, the pages are read from the file
  // anew).
  if (done_with) done_with(merged.stored());
  if (!result) return result;
  result->document.name = std::string(name);
  if (psd_services::services().prepare_text) psd_services::services().prepare_text(*result);
  return result;
}

}  // namespace brevanto::io::psd_import
