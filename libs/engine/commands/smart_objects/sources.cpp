/*
 * Turns a smart object's source into bytes, and bytes into a surface that can be drawn. Bytes come
 * from the embedded copy, from the linked files kept in the document's metadata, or from disk, in
 * that order. The image functions then look in the source cache under a hash of the bytes and the
 * pixel format, and decode or rasterise only on a miss. Both hand their pixels to
 * buffer_to_surface, which cuts them into tiles in parallel. Failures are not cached, so a later
 * call tries again.
 */
#include "engine/commands/smart_objects/sources.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "format/store/input_file.hpp"
#include "engine/jobs/linked_reads.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/writer.hpp"
#include "io/psd/linked.hpp"
#include "io/svg/svg.hpp"

namespace brevanto::smart_cmds {

// Both separators count on every platform: "a/b\c.png" gives "c.png", and "dir/" gives an empty
// name. The result is a view into `path` and lives no longer than its text.
std::string_view file_name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::optional<SourceBytes> embedded_source_bytes(const Document& doc, const SmartSource& source) {
  if (const auto* e = std::get_if<SmartEmbedded>(&source.value)) return SourceBytes{e->file_name, e->blob};
  // A smart object opened from a PSD file names its contents by the id of a record of the
  // file's linked-file blocks, which the document keeps.
  if (const auto* l = std::get_if<SmartLinked>(&source.value))
    if (auto kept = io::linked::find_linked_file(doc.metadata, l->path))
      return SourceBytes{std::move(kept->name), make_shared_bytes(std::move(kept->data))};
  return std::nullopt;
}

// An error means the read was refused, an empty optional means there are no bytes to be had, and a
// value holds them. Callers that need not tell the first two apart use source_bytes.
std::expected<std::optional<SourceBytes>, EngineError> authorized_source_bytes(const Document& doc,
                                                                               const SmartSource& source) {
  // A linked path that matches a record kept in the document is answered from there, so neither
  // the hook nor the disk is involved.
  if (auto e = embedded_source_bytes(doc, source)) return e;
  const auto* linked = std::get_if<SmartLinked>(&source.value);
  if (linked == nullptr || linked->path.empty()) return std::nullopt;
  // Under automation the command's authorization is asked first, and the read roots hold.
  const linked_reads::Authority* authority = linked_reads::current();
  // Without an installed authority no hook is asked and the read below is not limited to any
  // roots.
  if (authority != nullptr && authority->hook != nullptr)
    if (auto refused = authority->hook(authority->command, json::Value(json::Object{{"path", json::Value(linked->path)}})))
      return std::unexpected(std::move(*refused));
  auto read = file_cmds::read_input_file(authority != nullptr ? authority->roots : file_cmds::kReadAnywhere, linked->path);
  // A failed read counts as missing contents, not as an error; its reason is dropped.
  if (!read) return std::nullopt;
  return SourceBytes{std::string(file_name_of(linked->path)), make_shared_bytes(std::move(*read))};
}

std::optional<SourceBytes> source_bytes(const Document& doc, const SmartSource& source) {
  auto bytes = authorized_source_bytes(doc, source);
  // A refusal is flattened into "nothing" here, which is why contents_of reports a refused file as
  // unavailable.
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<SourceBytes, EngineError> contents_of(const Document& doc, LayerId layer) {
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  auto bytes = source_bytes(doc, smart->source);
  if (!bytes) return std::unexpected(EngineError::failed("the smart object's contents are unavailable"));
  return std::move(*bytes);
}

std::expected<Document, EngineError> decode_source(std::string_view name, const SharedBytes& bytes) {
  auto doc = file_cmds::import(name, *bytes);
  if (!doc) {
    // The front end's text starts with the name it was given; the reason follows ": ".
    std::string reason = doc.error().message();
    const std::string prefix = std::string(name) + ": ";
    // Avoids giving the name twice: "a.png: bad header" is cut to "bad header" before the new
    // text, which names a.png itself, is put in front. A message without the prefix is kept whole.
    if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
    return std::unexpected(
        EngineError::failed("can't read smart object contents \"" + std::string(name) + "\": " + reason));
  }
  return std::move(*doc);
}

std::expected<SharedBytes, EngineError> encode_source(const Document& doc) {
  auto bytes = save_to_bytes(doc, SaveOptions{});
  if (!bytes) return std::unexpected(EngineError::failed("can't encode smart object contents: " + bytes.error().message()));
  return make_shared_bytes(std::move(*bytes));
}

Hash contents_hash(const SharedBytes& bytes) { return blake3::hash(*bytes); }

// The scale is part of the key because the same SVG gives different pixels at each size. Its bits
// are appended lowest byte first whatever the machine's byte order: 1.0 is 0x3FF0000000000000 and
// adds six zero bytes, then F0 and 3F.
Hash svg_hash(const SharedBytes& bytes, double scale) {
  std::vector<std::uint8_t> keyed(bytes->begin(), bytes->end());
  const auto bits = std::bit_cast<std::uint64_t>(scale);
  for (int i = 0; i < 8; ++i) keyed.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return blake3::hash(keyed);
}

Surface buffer_to_surface(const Buffer& buffer, PixelFormat format) {
  Surface out(format);
  if (buffer.rect.is_empty()) return out;
  const std::size_t ch = format.channels();
  const std::size_t width = buffer.width();
  // RGB, Indexed and Multichannel surfaces with alpha hold a pixel as the buffer's own four
  // floats (from_rgba_into copies them as they are): their samples are read in place.
  const bool in_place = format.alpha && ch == 4 &&
                        (format.mode == ColorMode::Rgb || format.mode == ColorMode::Indexed ||
                         format.mode == ColorMode::Multichannel);
  // Band by band of one tile row, so that the converted samples of a large buffer are never
  // held at once; each pixel converts on its own, so a band's rows go to the pool in any cut.
  // Each tile of a band is then written by one pool task into a surface of its own and
  // pruned (left out when all of it is the default pixel); only this thread touches `out`.
  constexpr std::int32_t kBand = 256;
  std::vector<float> samples;
  std::vector<TileCoord> coords;
  std::vector<std::optional<TileRef>> written;
  std::atomic<bool> failed{false};
  for (std::int32_t y0 = buffer.rect.y0; y0 < buffer.rect.y1;) {
    // A band ends at the next multiple of 256 or at the buffer's end. For rows -10 to 300 the
    // bands are [-10,0), [0,256) and [256,300): masking takes -10 down to -256, and adding 256
    // gives 0. The sum is made in 64 bits so that it can't overflow near the top of the 32-bit
    // range.
    const std::int32_t y1 =
        static_cast<std::int32_t>(std::min<std::int64_t>(buffer.rect.y1, (std::int64_t{y0} & ~std::int64_t{kBand - 1}) + kBand));
    // Index of the band's first pixel in the whole buffer; the sample indices below start from
    // zero in each band.
    const std::size_t first = static_cast<std::size_t>(y0 - buffer.rect.y0) * width;
    const std::size_t rows = static_cast<std::size_t>(y1 - y0);
    std::span<const float> data;
    if (in_place) {
      // This view relies on a buffer pixel being exactly four consecutive floats, with no padding.
      data = std::span<const float>(reinterpret_cast<const float*>(buffer.pixels.data() + first), rows * width * 4);
    } else {
      samples.resize(rows * width * ch);
      // Each range writes only the samples of its own rows, so the tasks share the vector without
      // locking.
      parallel::for_ranges(rows, 16, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin * width; i < end * width; ++i)
          from_rgba_into(format, buffer.pixels[first + i], std::span<float>(samples.data() + i * ch, ch));
      });
      data = samples;
    }
    const Rect band{buffer.rect.x0, y0, buffer.rect.x1, y1};
    coords.clear();
    for (const TileCoord t : band.tiles()) coords.push_back(t);
    // One slot per tile, reset for each band. Task k writes slot k alone, so the results need no
    // lock and keep the order of `coords`.
    written.assign(coords.size(), std::nullopt);
    parallel::for_each_index(coords.size(), 1, [&](std::size_t k) {
      Surface one(format);
      if (!one.try_write_region_part(band, data, coords[k].rect())) {
        // The task only raises a flag; the exception is thrown on the calling thread once the loop
        // has ended.
        failed.store(true, std::memory_order_relaxed);
        return;
      }
      one.prune();
      // A tile that pruning removed is not found, its slot stays empty, and `out` shows the
      // default pixel there.
      if (const TileRef* kept = one.tiles.find(coords[k])) written[k] = *kept;
    });
    // The failure write_region reports for a tile that can't be allocated.
    if (failed.load(std::memory_order_relaxed)) throw std::bad_alloc();
    for (std::size_t k = 0; k < coords.size(); ++k)
      if (written[k]) out.put_tile(coords[k], std::move(*written[k]));
    y0 = y1;
  }
  return out;
}

// The name serves only for decoding and error texts. It is not in the key, so equal bytes under
// two names share one cached image.
std::expected<SourceImage, EngineError> source_image(std::string_view name, const SharedBytes& bytes,
                                                     PixelFormat format) {
  const SourceKey key{contents_hash(bytes), format};
  if (auto hit = cache_get(key)) return std::move(*hit);
  auto doc = decode_source(name, bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The size is taken before the document is moved into the shared pointer that the renderer
  // needs.
  const Rect rect{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
  auto shared = std::make_shared<const Document>(std::move(*doc));
  Surface surface(format);
  // An empty canvas skips the renderer and is cached as an empty surface.
  if (!rect.is_empty()) {
    auto buf = render_tiled(shared, rect, 256);
    if (!buf) return std::unexpected(EngineError::failed("can't read smart object contents \"" + std::string(name) +
                                                         "\": " + buf.error().message()));
    surface = buffer_to_surface(*buf, format);
  }
  SourceImage value{std::make_shared<const Surface>(std::move(surface)), rect};
  cache_put(key, value);
  return value;
}

std::expected<SourceImage, EngineError> svg_source_image(const SharedBytes& bytes, PixelFormat format, double scale) {
  const SourceKey key{svg_hash(bytes, scale), format};
  if (auto hit = cache_get(key)) return std::move(*hit);
  auto raster = io::svg::rasterize(*bytes, static_cast<float>(scale));
  if (!raster) return std::unexpected(EngineError::failed("can't render the SVG smart object: " + raster.error().message()));
  Buffer buf;
  buf.rect = raster->rect;
  // The raster is interleaved RGBA, four values to a pixel: 400 values make 100 pixels. Their
  // number has to match the raster's rectangle, which buffer_to_surface uses to index them.
  buf.pixels.resize(raster->rgba.size() / 4);
  for (std::size_t i = 0; i < buf.pixels.size(); ++i)
    buf.pixels[i] = Px{raster->rgba[4 * i], raster->rgba[4 * i + 1], raster->rgba[4 * i + 2], raster->rgba[4 * i + 3]};
  SourceImage value{std::make_shared<const Surface>(buffer_to_surface(buf, format)), raster->rect};
  cache_put(key, value);
  return value;
}

// The kind is read through a const view, and the content is opened for change only when it is a
// smart object. The blocks are filtered for a layer of any kind.
void detach_psd(Layer& layer) {
  if (std::as_const(layer).content.kind() == LayerContent::Kind::Smart)
    layer.content.get<SmartObject>().psd_raw = nullptr;
  std::erase_if(layer.psd_blocks, [](const PsdBlock& b) {
    // The key is four bytes without a terminator, so the length is given explicitly.
    const std::string_view k(reinterpret_cast<const char*>(b.key.data()), 4);
    return k == "SoLd" || k == "SoLE" || k == "PlLd";
  });
}

}  // namespace brevanto::smart_cmds
