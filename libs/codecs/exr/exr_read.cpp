// OpenEXR pixels: one flat part read channel by channel in its own sample types, the
// first deep part read as float samples, and the Images made of them.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineInputPart.h>
#include <OpenEXR/ImfDeepTiledInputPart.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTileDescription.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codecs/decode.hpp"
#include "codecs/exr/exr_internal.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {

namespace exr {

namespace {

CodecError exr_bad(std::string_view text) { return CodecError::malformed(Format::OpenExr, text); }

unsigned pixel_bytes(std::int32_t type) { return type == 1 ? 2u : 4u; }

// Pointer arithmetic for OpenEXR's slice bases (origin-relative), done on integers.
char* shifted(void* base, const Imath::Box2i& dw, std::int64_t x_stride, std::int64_t y_stride) {
  const auto p = reinterpret_cast<std::intptr_t>(base) - dw.min.x * x_stride - dw.min.y * y_stride;
  return reinterpret_cast<char*>(p);
}

// The samples of a sampled channel whose positions run from a to b: the multiples of s in
// [a, b].
std::int64_t samples_between(std::int64_t a, std::int64_t b, std::int64_t s) {
  const auto floor_div = [](std::int64_t v, std::int64_t d) { return v / d - (v % d != 0 && v < 0 ? 1 : 0); };
  return floor_div(b, s) - floor_div(a - 1, s);
}

// The bytes of line y of a scan-line part, as stored without compression.
std::uint64_t line_bytes(const Imf::ChannelList& list, const Imath::Box2i& dw, std::int32_t y) {
  std::uint64_t bytes = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const Imf::Channel& ch = it.channel();
    if (samples_between(y, y, ch.ySampling) == 0) continue;
    bytes += static_cast<std::uint64_t>(samples_between(dw.min.x, dw.max.x, ch.xSampling)) *
             pixel_bytes(static_cast<std::int32_t>(ch.type));
  }
  return bytes;
}

// The pixels along one axis of tile t of level l: the level's extent (halved l times,
// rounded as the file says, at least 1) cut into tiles of `tile` pixels.
std::int64_t tile_extent(std::int64_t extent, std::int64_t tile, std::int32_t t, std::int32_t l,
                         Imf::LevelRoundingMode rounding) {
  if (tile <= 0 || t < 0 || l < 0 || l > 31) return 0;
  const std::int64_t b = std::int64_t{1} << l;
  std::int64_t level = extent / b;
  if (rounding == Imf::ROUND_UP && level * b < extent) ++level;
  level = std::max<std::int64_t>(level, 1);
  return std::clamp<std::int64_t>(level - t * tile, 0, tile);
}

std::int32_t le_i32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(v);
}

// The pixels one chunk holds, from the fields before its data: the rectangle (inclusive,
// in data-window coordinates) and the bytes its samples take stored without compression.
// Nothing when the fields lie outside the file. A scan-line chunk's data follows its line
// and size, a tile's its tile and level coordinates and size.
struct ChunkExtent {
  std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  std::uint64_t need = 0;
  std::string what;
};

std::optional<ChunkExtent> chunk_extent(const Imf::Header& header, std::span<const std::uint8_t> bytes,
                                        std::uint64_t at, int size) {
  const Imf::ChannelList& list = header.channels();
  const Imath::Box2i dw = header.dataWindow();
  ChunkExtent out;
  if (!header.hasTileDescription()) {
    if (at < 8 || at - 8 + 4 > bytes.size()) return std::nullopt;
    const std::int32_t y = le_i32(bytes, at - 8);
    const auto lines = static_cast<std::int64_t>(lines_per_chunk(static_cast<std::uint8_t>(header.compression())));
    // The chunk's first line and those after it up to the data window's last.
    const std::int64_t last = std::max<std::int64_t>(y, std::min<std::int64_t>(std::int64_t{y} + lines - 1, dw.max.y));
    for (std::int64_t line = y; line <= last; ++line) out.need += line_bytes(list, dw, static_cast<std::int32_t>(line));
    out.x0 = dw.min.x;
    out.x1 = dw.max.x;
    out.y0 = std::max<std::int64_t>(y, dw.min.y);
    out.y1 = std::min<std::int64_t>(last, dw.max.y);
    out.what = "chunk of line " + std::to_string(y) + " holds " + std::to_string(size) + " bytes of the " +
               std::to_string(out.need) + " its " + (lines == 1 ? "line needs" : "lines need");
  } else {
    if (at < 20 || at - 20 + 16 > bytes.size()) return std::nullopt;
    const Imf::TileDescription& td = header.tileDescription();
    const std::int32_t tx = le_i32(bytes, at - 20), ty = le_i32(bytes, at - 16);
    const std::int32_t lx = le_i32(bytes, at - 12), ly = le_i32(bytes, at - 8);
    const std::int64_t w = tile_extent(std::int64_t{dw.max.x} - dw.min.x + 1, td.xSize, tx, lx, td.roundingMode);
    const std::int64_t h = tile_extent(std::int64_t{dw.max.y} - dw.min.y + 1, td.ySize, ty, ly, td.roundingMode);
    std::uint64_t pixel = 0;
    for (auto it = list.begin(); it != list.end(); ++it) pixel += pixel_bytes(static_cast<std::int32_t>(it.channel().type));
    out.need = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * pixel;
    // Only the full-resolution level is read into pixels.
    if (lx == 0 && ly == 0 && w > 0 && h > 0) {
      out.x0 = dw.min.x + std::int64_t{tx} * td.xSize;
      out.y0 = dw.min.y + std::int64_t{ty} * td.ySize;
      out.x1 = out.x0 + w - 1;
      out.y1 = out.y0 + h - 1;
    }
    out.what = "tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ") of level (" + std::to_string(lx) + ", " +
               std::to_string(ly) + ") holds " + std::to_string(size) + " bytes of the " + std::to_string(out.need) +
               " its pixels need";
  }
  return out;
}

// Refuses a chunk of an uncompressed part whose data holds fewer bytes than its pixels'
// samples: OpenEXR copies all of them out of the data whatever its size says, reading past
// the chunk's end (past the file's, for the last chunk).
void check_uncompressed_chunk(const Imf::Header& header, std::span<const std::uint8_t> bytes, std::uint64_t at,
                              int size) {
  const auto extent = chunk_extent(header, bytes, at, size);
  if (!extent) return;
  if (size < 0 || static_cast<std::uint64_t>(size) < extent->need)
    throw std::runtime_error("the uncompressed " + extent->what);
}

// The bytes a zlib stream inflates to, counted in a small buffer and no further than
// `limit` + 1; nothing when the stream is damaged or does not end (OpenEXR refuses those).
std::optional<std::uint64_t> inflated_size(std::span<const std::uint8_t> data, std::uint64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::array<Bytef, 16384> out;
  z.next_in = const_cast<Bytef*>(data.data());  // zlib only reads through it
  z.avail_in = static_cast<uInt>(data.size());
  std::uint64_t total = 0;
  int r = Z_OK;
  while (r == Z_OK && total <= limit) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
    total += out.size() - z.avail_out;
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END) return std::nullopt;
  return total;
}

// The chunks of a part read so far whose pixels OpenEXR did not decode: a ZIP chunk whose
// zlib stream is whole but ends before it has given the bytes its pixels need. OpenEXR
// takes the rest of those pixels from its own buffer, what an earlier chunk left there or
// memory never written, so the reader sets them to zero once the part is read, and the
// number of rows they span is given as a warning.
struct ChunkAudit {
  std::vector<ChunkExtent> short_chunks;

  void check(const Imf::Header& header, std::span<const std::uint8_t> bytes, std::uint64_t at, int size) {
    const Imf::Compression c = header.compression();
    if (c == Imf::NO_COMPRESSION) return check_uncompressed_chunk(header, bytes, at, size);
    if (c != Imf::ZIP_COMPRESSION && c != Imf::ZIPS_COMPRESSION) return;
    auto extent = chunk_extent(header, bytes, at, size);
    // Data at least as long as the pixels' bytes is stored as it is.
    if (!extent || size < 0 || static_cast<std::uint64_t>(size) >= extent->need || at > bytes.size() ||
        static_cast<std::uint64_t>(size) > bytes.size() - at)
      return;
    const auto got = inflated_size(bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size)), extent->need);
    if (got && *got < extent->need && extent->y1 >= extent->y0) short_chunks.push_back(std::move(*extent));
  }

  // The rows of the data window that hold pixels of a short chunk.
  std::uint32_t rows() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const ChunkExtent& e : short_chunks) spans.emplace_back(e.y0, e.y1);
    std::sort(spans.begin(), spans.end());
    std::uint64_t n = 0;
    std::int64_t next = INT64_MIN;
    for (const auto& [a, b] : spans) {
      const std::int64_t from = std::max(a, next);
      if (b >= from) n += static_cast<std::uint64_t>(b - from + 1);
      next = std::max(next, b + 1);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
  }
};

}  // namespace

std::expected<Layer, CodecError> read_layer(std::span<const std::uint8_t> bytes, std::size_t index) {
  try {
    MemoryStream stream(bytes);
    Imf::MultiPartInputFile file(stream, 0);
    if (index >= static_cast<std::size_t>(file.parts())) return std::unexpected(exr_bad("part index out of range"));
    Imf::InputPart part(file, static_cast<int>(index));
    const Imath::Box2i dw = part.header().dataWindow();
    Layer layer;
    const std::int64_t w = std::int64_t{dw.max.x} - dw.min.x + 1, h = std::int64_t{dw.max.y} - dw.min.y + 1;
    if (w <= 0 || h <= 0) return std::unexpected(exr_bad("the data window is empty"));
    layer.width = static_cast<std::uint32_t>(w);
    layer.height = static_cast<std::uint32_t>(h);
    Imf::FrameBuffer fb;
    const Imf::ChannelList& list = part.header().channels();
    // The planes' bytes, refused before any is allocated when the file's chunks could
    // fill only part of them (a header that declares a large image over little data).
    std::uint64_t declared = 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
      const Imf::Channel& ch = it.channel();
      if (ch.xSampling < 1 || ch.ySampling < 1) return std::unexpected(exr_bad("invalid channel sampling"));
      const std::uint64_t count = static_cast<std::uint64_t>(w / ch.xSampling) * static_cast<std::uint64_t>(h / ch.ySampling);
      std::uint64_t plane = 0;
      if (__builtin_mul_overflow(count, std::uint64_t{pixel_bytes(static_cast<std::int32_t>(ch.type))}, &plane) ||
          __builtin_add_overflow(declared, plane, &declared))
        declared = UINT64_MAX;
    }
    auto meta = scan_headers(bytes);
    if (!meta) return std::unexpected(meta.error());
    const ChunkBacking backing = chunk_backing(*meta, bytes, index);
    if (auto ok = check_fill(declared, backing.needed, backing.held); !ok) return std::unexpected(ok.error());
    for (auto it = list.begin(); it != list.end(); ++it) {
      const Imf::Channel& ch = it.channel();
      LayerChannel out;
      out.name = it.name();
      out.pixel_type = static_cast<std::int32_t>(ch.type);
      out.count = static_cast<std::uint64_t>(w / ch.xSampling) * static_cast<std::uint64_t>(h / ch.ySampling);
      out.samples.assign(out.count * pixel_bytes(out.pixel_type), 0);
      layer.channels.push_back(std::move(out));
    }
    // Names stay as OpenEXR holds them (raw bytes); callers compare converted names.
    std::size_t k = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++k) {
      const Imf::Channel& ch = it.channel();
      LayerChannel& out = layer.channels[k];
      const std::int64_t xs = pixel_bytes(out.pixel_type), ys = xs * (w / ch.xSampling);
      fb.insert(it.name(), Imf::Slice::Make(ch.type, out.samples.data(), dw, static_cast<std::size_t>(xs),
                                            static_cast<std::size_t>(ys), ch.xSampling, ch.ySampling));
    }
    part.setFrameBuffer(fb);
    ChunkAudit audit;
    stream.check_chunk = [&](std::uint64_t at, int size) { audit.check(part.header(), bytes, at, size); };
    part.readPixels(dw.min.y, dw.max.y);
    layer.complete = part.isComplete();
    // The pixels of chunks that did not decode are zero, in every channel.
    k = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++k) {
      const Imf::Channel& ch = it.channel();
      LayerChannel& out = layer.channels[k];
      const std::int64_t sx = ch.xSampling, sy = ch.ySampling;
      const std::int64_t row_samples = w / sx, rows = h / sy, bytes_per = pixel_bytes(out.pixel_type);
      for (const ChunkExtent& e : audit.short_chunks)
        for (std::int64_t r = 0; r < rows; ++r) {
          const std::int64_t y = dw.min.y + r * sy;
          if (y < e.y0 || y > e.y1) continue;
          const std::int64_t c0 = std::max<std::int64_t>(0, (e.x0 - dw.min.x + sx - 1) / sx);
          const std::int64_t c1 = std::min<std::int64_t>(row_samples - 1, (e.x1 - dw.min.x) / sx);
          if (c1 < c0) continue;
          std::memset(out.samples.data() + (r * row_samples + c0) * bytes_per, 0,
                      static_cast<std::size_t>((c1 - c0 + 1) * bytes_per));
        }
    }
    layer.undecoded_rows = audit.rows();
    return layer;
  } catch (const std::exception& e) {
    return std::unexpected(exr_bad(e.what()));
  }
}

bool luminance_chroma(const ExrPartInfo& part) {
  const auto has = [&](std::string_view name) {
    return std::any_of(part.channels.begin(), part.channels.end(), [&](const auto& c) { return c.first == name; });
  };
  return has("Y") && has("RY") && has("BY") && !has("R") && !has("G") && !has("B");
}

std::expected<Image, CodecError> read_luminance_chroma(std::span<const std::uint8_t> bytes, std::size_t index) {
  auto meta = scan_headers(bytes);
  if (!meta) return std::unexpected(meta.error());
  if (index >= meta->parts.size()) return std::unexpected(exr_bad("part index out of range"));
  // OpenEXR's RGBA reader rebuilds the colour of the first part only.
  if (index != 0)
    return std::unexpected(CodecError::unsupported(
        Format::OpenExr, "luminance/chroma channels (Y, RY, BY) in a part other than the first"));
  const ExrPartInfo& info = meta->parts[index].info;
  const bool alpha = std::any_of(info.channels.begin(), info.channels.end(), [](const auto& c) { return c.first == "A"; });
  // The RGBA half pixels the reader fills, refused before they are allocated when the
  // file's chunks could fill only part of them.
  std::uint64_t declared = 0;
  if (__builtin_mul_overflow(std::uint64_t{info.width} * info.height, std::uint64_t{sizeof(Imf::Rgba)}, &declared))
    declared = UINT64_MAX;
  const ChunkBacking backing = chunk_backing(*meta, bytes, index);
  if (auto ok = check_fill(declared, backing.needed, backing.held); !ok) return std::unexpected(ok.error());
  try {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream, 1);
    // The RGBA reader rebuilds colour only from chroma stored at half resolution across and
    // down, as its writer stores it; other samplings it refuses with its own text.
    const auto sampled = [&](const char* name, int by) {
      const Imf::Channel* ch = file.header().channels().findChannel(name);
      return ch == nullptr || (ch->xSampling == by && ch->ySampling == by);
    };
    if (!sampled("Y", 1) || !sampled("RY", 2) || !sampled("BY", 2))
      return std::unexpected(CodecError::unsupported(
          Format::OpenExr,
          "luminance/chroma images (channels Y, RY, BY) are supported only with the chroma "
          "channels at half resolution; this file stores them at another resolution"));
    const Imath::Box2i dw = file.dataWindow();
    const std::int64_t w = std::int64_t{dw.max.x} - dw.min.x + 1, h = std::int64_t{dw.max.y} - dw.min.y + 1;
    if (w <= 0 || h <= 0) return std::unexpected(exr_bad("the data window is empty"));
    if (static_cast<std::uint64_t>(w) != info.width || static_cast<std::uint64_t>(h) != info.height)
      return std::unexpected(exr_bad("the data window is too large"));
    std::vector<Imf::Rgba> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f));
    file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(shifted(px.data(), dw, sizeof(Imf::Rgba), sizeof(Imf::Rgba) * w)), 1,
                        static_cast<std::size_t>(w));
    ChunkAudit audit;
    stream.check_chunk = [&](std::uint64_t at, int size) { audit.check(file.header(), bytes, at, size); };
    file.readPixels(dw.min.y, dw.max.y);
    const bool complete = file.isComplete();
    for (const ChunkExtent& e : audit.short_chunks)
      for (std::int64_t y = std::max<std::int64_t>(e.y0, dw.min.y); y <= std::min<std::int64_t>(e.y1, dw.max.y); ++y)
        for (std::int64_t x = std::max<std::int64_t>(e.x0, dw.min.x); x <= std::min<std::int64_t>(e.x1, dw.max.x); ++x)
          px[static_cast<std::size_t>((y - dw.min.y) * w + (x - dw.min.x))] = Imf::Rgba(0.0f, 0.0f, 0.0f, 0.0f);
    const std::size_t n = alpha ? 4 : 3;
    std::vector<std::uint8_t> data(px.size() * n * 2);
    for (std::size_t i = 0; i < px.size(); ++i) {
      const std::uint16_t v[4] = {px[i].r.bits(), px[i].g.bits(), px[i].b.bits(), px[i].a.bits()};
      std::memcpy(&data[i * n * 2], v, n * 2);
    }
    auto image = Image::from_raw(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                 alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb, SampleType::F16, std::move(data));
    if (image && !complete) image->warnings.push_back(DecodeWarning::truncated(Format::OpenExr));
    if (image && !audit.short_chunks.empty())
      image->warnings.push_back(DecodeWarning::rows_undecoded(Format::OpenExr, audit.rows()));
    return image;
  } catch (const std::exception& e) {
    return std::unexpected(exr_bad(e.what()));
  }
}

namespace {

struct Selection {
  ChannelLayout layout = ChannelLayout::Gray;
  std::vector<const LayerChannel*> channels;
};

// The image made of a layer, with the truncation warning when the file lacked some of the
// layer's chunks.
std::expected<Image, CodecError> with_completeness(const Layer& layer, std::expected<Image, CodecError> image) {
  if (image && !layer.complete) image->warnings.push_back(DecodeWarning::truncated(Format::OpenExr));
  if (image && layer.undecoded_rows > 0)
    image->warnings.push_back(DecodeWarning::rows_undecoded(Format::OpenExr, layer.undecoded_rows));
  return image;
}

// Builds the Image of the selected channels: F16 when every one is half, else F32 with
// halves widened and unsigned integers turned into floats of the same value.
std::expected<Image, CodecError> image_of(const Layer& layer, const Selection& sel) {
  const std::uint64_t pixels = std::uint64_t{layer.width} * layer.height;
  for (const LayerChannel* c : sel.channels)
    if (c->count != pixels)
      return std::unexpected(exr_bad("channel sample count mismatch (subsampled channels are unsupported)"));
  const bool half = std::all_of(sel.channels.begin(), sel.channels.end(), [](const LayerChannel* c) { return c->pixel_type == 1; });
  const std::size_t n = sel.channels.size();
  if (half) {
    std::vector<std::uint8_t> data(pixels * n * 2);
    for (std::size_t c = 0; c < n; ++c) {
      const std::uint8_t* src = sel.channels[c]->samples.data();
      for (std::uint64_t i = 0; i < pixels; ++i) std::memcpy(&data[(i * n + c) * 2], src + i * 2, 2);
    }
    return with_completeness(layer, Image::from_raw(layer.width, layer.height, sel.layout, SampleType::F16, std::move(data)));
  }
  std::vector<std::uint8_t> data(pixels * n * 4);
  for (std::size_t c = 0; c < n; ++c) {
    const LayerChannel& ch = *sel.channels[c];
    for (std::uint64_t i = 0; i < pixels; ++i) {
      float v = 0;
      if (ch.pixel_type == 1) {
        std::uint16_t bits;
        std::memcpy(&bits, &ch.samples[i * 2], 2);
        v = f16_to_f32(bits);
      } else if (ch.pixel_type == 2) {
        std::memcpy(&v, &ch.samples[i * 4], 4);
      } else {
        std::uint32_t u;
        std::memcpy(&u, &ch.samples[i * 4], 4);
        v = static_cast<float>(u);
      }
      std::memcpy(&data[(i * n + c) * 4], &v, 4);
    }
  }
  return with_completeness(layer, Image::from_raw(layer.width, layer.height, sel.layout, SampleType::F32, std::move(data)));
}

// The first channel of each role among `chosen`, as the layout the roles allow.
std::optional<Selection> select_by_role(std::span<const LayerChannel* const> chosen) {
  auto first = [&](std::string_view role) -> const LayerChannel* {
    for (const LayerChannel* c : chosen)
      if (channel_role(c->name) == role) return c;
    return nullptr;
  };
  const LayerChannel *r = first("R"), *g = first("G"), *b = first("B"), *a = first("A"), *y = first("Y");
  if (r && g && b) {
    if (a) return Selection{ChannelLayout::Rgba, {r, g, b, a}};
    return Selection{ChannelLayout::Rgb, {r, g, b}};
  }
  if (y) {
    if (a) return Selection{ChannelLayout::GrayA, {y, a}};
    return Selection{ChannelLayout::Gray, {y}};
  }
  return std::nullopt;
}


}  // namespace

std::expected<Image, CodecError> layer_to_image(const Layer& layer) {
  std::vector<const LayerChannel*> all;
  for (const LayerChannel& c : layer.channels) all.push_back(&c);
  auto sel = select_by_role(all);
  if (!sel) {
    if (all.size() != 1) return std::unexpected(CodecError::unsupported(Format::OpenExr, "no R/G/B or Y channels"));
    sel = Selection{ChannelLayout::Gray, {all[0]}};
  }
  return image_of(layer, *sel);
}

std::string_view channel_role(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// ---- Deep parts -------------------------------------------------------------------------

namespace {

// The bytes a deep part's data window has the reader hold before any sample is read: the
// sample counts, the offsets and one sample pointer per pixel and channel.
std::uint64_t deep_table_bytes(std::uint64_t pixels, std::uint64_t channels) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(pixels, 16 + 8 * std::max<std::uint64_t>(channels, 1), &bytes)) return UINT64_MAX;
  return bytes;
}

// The most bytes of count tables and samples a deep part's chunks can give once expanded:
// the bytes after the offset tables, times the most its compression expands (RLE gives 128
// bytes for 2, zlib 1032 for 1).
std::uint64_t deep_chunk_room(const Meta& meta, std::size_t file_size, std::uint8_t compression) {
  const std::uint64_t stored = file_size - std::min<std::uint64_t>(meta.table_start, file_size);
  const std::uint64_t expansion = compression == 0 ? 1 : compression == 1 ? 64 : 1032;
  return stored * expansion;
}

// `room` is deep_chunk_room's: sample counts that call for more are refused before the
// samples are allocated, as OpenEXR checks each chunk's counts only against the unpacked
// size its chunk states.
template <class Part>
std::expected<deep_exr::DeepImage, CodecError> read_deep_part(Part& part, const Limits& limits, std::uint64_t room,
                                                              std::uint32_t& most, auto read_counts,
                                                              auto read_samples) {
  const Imath::Box2i dw = part.header().dataWindow();
  const std::int64_t w = std::int64_t{dw.max.x} - dw.min.x + 1, h = std::int64_t{dw.max.y} - dw.min.y + 1;
  if (w <= 0 || h <= 0) return std::unexpected(exr_bad("the data window is empty"));
  if (w > UINT32_MAX || h > UINT32_MAX) return std::unexpected(exr_bad("the data window is too large"));
  deep_exr::DeepImage deep;
  deep.width = static_cast<std::uint32_t>(w);
  deep.height = static_cast<std::uint32_t>(h);
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  const Imf::ChannelList& list = part.header().channels();
  std::uint64_t nch = 0, stored_sample = 0;
  for (auto it = list.begin(); it != list.end(); ++it) {
    ++nch;
    stored_sample += pixel_bytes(static_cast<std::int32_t>(it.channel().type));
  }
  // OpenEXR wants the whole frame buffer before the counts are read: the per-pixel sample
  // pointers are filled in once the counts tell where each pixel's samples go.
  std::vector<std::uint32_t> counts(pixels);
  Imf::DeepFrameBuffer fb;
  fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, shifted(counts.data(), dw, 4, 4 * w), 4, static_cast<std::size_t>(4 * w)));
  std::vector<std::vector<char*>> pointers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    deep.channels.emplace_back(latin1_text(it.name()), std::vector<float>{});
    pointers.emplace_back(pixels, nullptr);
    fb.insert(it.name(), Imf::DeepSlice(Imf::FLOAT, shifted(pointers.back().data(), dw, sizeof(char*), sizeof(char*) * w),
                                        sizeof(char*), sizeof(char*) * static_cast<std::size_t>(w), sizeof(float)));
  }
  part.setFrameBuffer(fb);
  read_counts();
  deep.offsets.resize(pixels + 1);
  std::uint64_t total = 0;
  most = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    deep.offsets[i] = total;
    total += counts[i];
    most = std::max(most, counts[i]);
  }
  deep.offsets[pixels] = total;
  std::uint64_t stored = 0;
  if (__builtin_mul_overflow(total, stored_sample, &stored) || stored > room)
    return std::unexpected(exr_bad("the sample data is short: the sample counts call for " + std::to_string(total) + " samples of " +
                                   std::to_string(stored_sample) + " bytes, more than the file's chunks can hold (" +
                                   std::to_string(room) + " bytes)"));
  std::uint64_t sample_bytes = 0;
  if (__builtin_mul_overflow(total, 4 * std::max<std::uint64_t>(nch, 1), &sample_bytes) || sample_bytes > limits.max_alloc)
    return std::unexpected(CodecError::limit(std::to_string(total) + " deep samples exceed max_alloc " +
                                             std::to_string(limits.max_alloc)));
  for (std::size_t c = 0; c < deep.channels.size(); ++c) {
    std::vector<float>& data = deep.channels[c].second;
    data.assign(total, 0.0f);
    for (std::uint64_t i = 0; i < pixels; ++i) pointers[c][i] = reinterpret_cast<char*>(data.data() + deep.offsets[i]);
  }
  read_samples();
  return deep;
}

}  // namespace

std::expected<deep_exr::DeepImage, CodecError> decode_deep(const Meta& meta, std::span<const std::uint8_t> bytes,
                                                           const Limits& limits, std::uint32_t& most) {
  std::size_t index = 0;
  while (index < meta.parts.size() && !meta.parts[index].info.deep) ++index;
  if (index == meta.parts.size()) return std::unexpected(exr_bad("the file has no deep part"));
  // OpenEXR allocates a count per pixel (per pixel of a tile, for the tile being read) when
  // it opens the part, and the reader its tables before the first chunk is read: a window
  // whose chunks the file lacks, or whose count tables (4 bytes a pixel before compression)
  // the file's chunks are too small to hold, is refused first.
  const ScannedPart& scanned = meta.parts[index];
  const std::uint64_t pixels = std::uint64_t{scanned.info.width} * scanned.info.height;
  const std::uint64_t declared = deep_table_bytes(pixels, scanned.channels.size());
  if (declared > limits.max_alloc) return std::unexpected(exr_bad("the data window is too large"));
  const ChunkBacking backing = chunk_backing(meta, bytes, index);
  if (auto ok = check_fill(declared, backing.needed, backing.held); !ok) return std::unexpected(ok.error());
  const std::uint64_t room = deep_chunk_room(meta, bytes.size(), scanned.compression);
  if (auto ok = check_fill(declared, 4 * pixels, room); !ok) return std::unexpected(ok.error());
  try {
    MemoryStream stream(bytes);
    Imf::MultiPartInputFile file(stream, 0);
    const int i = static_cast<int>(index);
    if (file.header(i).type() == Imf::DEEPTILE) {
      Imf::DeepTiledInputPart part(file, i);
      const int nx = part.numXTiles(0), ny = part.numYTiles(0);
      return read_deep_part(
          part, limits, room, most, [&] { part.readPixelSampleCounts(0, nx - 1, 0, ny - 1, 0, 0); },
          [&] { part.readTiles(0, nx - 1, 0, ny - 1, 0, 0); });
    }
    Imf::DeepScanLineInputPart part(file, i);
    const Imath::Box2i dw = part.header().dataWindow();
    return read_deep_part(
        part, limits, room, most, [&] { part.readPixelSampleCounts(dw.min.y, dw.max.y); },
        [&] { part.readPixels(dw.min.y, dw.max.y); });
  } catch (const std::exception& e) {
    return std::unexpected(exr_bad(e.what()));
  }
}

// ---- The OpenEXR branch of decoding ----------------------------------------------------

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto meta = read_meta(bytes, limits);
  if (!meta) return std::unexpected(meta.error());
  if (meta->deep) {
    std::uint32_t most = 0;
    auto deep = decode_deep(*meta, bytes, limits, most);
    if (!deep) return std::unexpected(deep.error());
    auto image = deep_exr::flatten(*deep);
    if (image) image->warnings.push_back(DecodeWarning::deep(Format::OpenExr, most));
    return image;
  }
  std::size_t best = 0;
  unsigned best_rank = 0;
  for (std::size_t i = 0; i < meta->parts.size(); ++i) {
    const unsigned rank = meta->parts[i].info.color_rank();
    if (i == 0 || rank > best_rank) {
      best = i;
      best_rank = rank;
    }
  }
  std::expected<Image, CodecError> image;
  if (luminance_chroma(meta->parts[best].info)) {
    image = read_luminance_chroma(bytes, best);
  } else {
    auto layer = read_layer(bytes, best);
    if (!layer) return std::unexpected(layer.error());
    image = layer_to_image(*layer);
  }
  if (image && meta->parts.size() >= 2)
    image->warnings.push_back(DecodeWarning::exr_parts(static_cast<std::uint32_t>(meta->parts.size())));
  return image;
}

bool fuzz_parts(std::span<const std::uint8_t> bytes) {
  Limits limits;
  limits.max_width = 2048;
  limits.max_height = 2048;
  limits.max_pixels = 1u << 20;
  limits.max_alloc = 16u << 20;
  auto parts = exr_info(bytes, limits);
  if (!parts) return false;
  bool any = false;
  for (std::size_t i = 0; i < parts->size() && i < 4; ++i) {
    any |= decode_exr_part(bytes, i, limits).has_value();
    if (!(*parts)[i].channels.empty()) {
      const std::string names[] = {(*parts)[i].channels[0].first};
      any |= decode_exr_channels(bytes, i, names, limits).has_value();
    }
  }
  return any;
}

}  // namespace exr

// ---- Part access ------------------------------------------------------------------------

unsigned ExrPartInfo::color_rank() const {
  auto has = [&](std::string_view role) {
    return std::any_of(channels.begin(), channels.end(), [&](const auto& c) { return exr::channel_role(c.first) == role; });
  };
  if (has("R") && has("G") && has("B")) return has("A") ? 4 : 3;
  if (exr::luminance_chroma(*this)) return has("A") ? 4 : 3;
  if (has("Y")) return has("A") ? 2 : 1;
  return channels.size() == 1 ? 1 : 0;
}

std::expected<std::vector<ExrPartInfo>, CodecError> exr_info(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto meta = exr::read_meta(bytes, limits);
  if (!meta) return std::unexpected(meta.error());
  std::vector<ExrPartInfo> out;
  for (exr::ScannedPart& p : meta->parts) out.push_back(std::move(p.info));
  return out;
}

namespace {

// Steps shared by the part and channel decoders: headers, the deep refusal, the index.
std::expected<exr::Layer, CodecError> flat_part_layer(std::span<const std::uint8_t> bytes, std::size_t index,
                                                      const Limits& limits) {
  auto meta = exr::read_meta(bytes, limits);
  if (!meta) return std::unexpected(meta.error());
  if (meta->deep)
    return std::unexpected(CodecError::unsupported(
        Format::OpenExr,
        "this file has deep parts; the deep decoder composites those (mixing flat and deep parts is not supported)"));
  if (index >= meta->parts.size())
    return std::unexpected(exr::exr_bad("part index " + std::to_string(index) + " is out of range (" +
                                        std::to_string(meta->parts.size()) + " parts)"));
  return exr::read_layer(bytes, index);
}

}  // namespace

std::expected<Image, CodecError> decode_exr_part(std::span<const std::uint8_t> bytes, std::size_t index,
                                                 const Limits& limits) {
  if (auto meta = exr::read_meta(bytes, limits);
      meta && !meta->deep && index < meta->parts.size() && exr::luminance_chroma(meta->parts[index].info)) {
    auto image = exr::read_luminance_chroma(bytes, index);
    if (!image) return image;
    return finish_decode(std::move(*image), 1, limits);
  }
  auto layer = flat_part_layer(bytes, index, limits);
  if (!layer) return std::unexpected(layer.error());
  auto image = exr::layer_to_image(*layer);
  if (!image) return image;
  return finish_decode(std::move(*image), 1, limits);
}

std::expected<Image, CodecError> decode_exr_channels(std::span<const std::uint8_t> bytes, std::size_t index,
                                                     std::span<const std::string> names, const Limits& limits) {
  // Luminance and chroma channels are rebuilt into RGB whole, as OpenEXR's RGBA reader does.
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n == "RY" || n == "BY"; })) {
    auto meta = exr::read_meta(bytes, limits);
    if (!meta) return std::unexpected(meta.error());
    if (meta->deep || index >= meta->parts.size() || !exr::luminance_chroma(meta->parts[index].info))
      return std::unexpected(CodecError::unsupported(Format::OpenExr, "the named channels are no R/G/B or Y set"));
    auto image = exr::read_luminance_chroma(bytes, index);
    if (!image) return image;
    return finish_decode(std::move(*image), 1, limits);
  }
  auto layer = flat_part_layer(bytes, index, limits);
  if (!layer) return std::unexpected(layer.error());
  std::vector<const exr::LayerChannel*> chosen;
  for (const std::string& name : names) {
    const exr::LayerChannel* found = nullptr;
    for (const exr::LayerChannel& c : layer->channels)
      if (exr::latin1_text(c.name) == name) {
        found = &c;
        break;
      }
    if (!found) return std::unexpected(exr::exr_bad("the part has no channel " + name));
    if (found->count != std::uint64_t{layer->width} * layer->height)
      return std::unexpected(exr::exr_bad("channel sample count mismatch (subsampled channels are unsupported)"));
    chosen.push_back(found);
  }
  auto sel = exr::select_by_role(chosen);
  if (!sel) {
    if (names.size() != 1)
      return std::unexpected(CodecError::unsupported(Format::OpenExr, "the named channels are no R/G/B or Y set"));
    sel = exr::Selection{ChannelLayout::Gray, {chosen[0]}};
  }
  auto image = exr::image_of(*layer, *sel);
  if (!image) return image;
  return finish_decode(std::move(*image), 1, limits);
}

}  // namespace brevanto::codecs
