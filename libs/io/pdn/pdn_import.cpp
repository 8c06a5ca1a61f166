/*
 * Turns the bytes of a .pdn file into a Document, with sizes checked before the memory for them is
 * taken. import_capped parses the object graph with nrbf, checks canvas and layers, sizes the
 * memory blocks, and then calls pixels to decode the sections that follow the graph. One Reader
 * runs through all of this, so the graph must be parsed first and the blocks decoded in graph
 * order. Layers and pixels meet through the memory block's object id, which strides and surfaces
 * use as their key. import and fuzz_import differ in the cap they pass.
 */
#include "io/pdn/pdn_import.hpp"

#include <zlib.h>

#include <cmath>
#include <map>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_export.hpp"
#include "raster/surface.hpp"

namespace brevanto::io::pdn {

namespace {

constexpr std::uint64_t kPdnPixelLimit = 1ull << 30;  // the canvas and the decoded pixels
// Bounds both the chunk loop and the seen table in pixels; a 1 GiB block needs chunks of at least
// 1074 bytes to stay within it.
constexpr std::uint64_t kPdnMaxChunks = 1'000'000;
constexpr std::size_t kInflatePiece = 1u << 20;
constexpr std::uint64_t kDeflateMaxRatio = 1032;

std::unexpected<IoError> pdn_fail(std::string message) { return std::unexpected(invalid(std::move(message))); }

// A row's place in the table is the number a file stores, so rows must not be reordered or
// inserted in the middle: blendMode 2 is the third row and gives LinearDodge, while 14 is past the
// end and refused. The name column is matched against a class name in blend.
struct BlendName {
  std::string_view name;
  BlendMode mode;
};
// The .pdn format's blend modes by number (the index) and by blend-operation name.
constexpr BlendName kPdnBlends[] = {
    {"Normal", BlendMode::Normal},
    {"Multiply", BlendMode::Multiply},
    {"Additive", BlendMode::LinearDodge},
    {"ColorBurn", BlendMode::PaintNetColorBurn},
    {"ColorDodge", BlendMode::PaintNetColorDodge},
    {"Reflect", BlendMode::Reflect},
    {"Glow", BlendMode::Glow},
    {"Overlay", BlendMode::Overlay},
    {"Difference", BlendMode::Difference},
    {"Negation", BlendMode::Negation},
    {"Lighten", BlendMode::Lighten},
    {"Darken", BlendMode::Darken},
    {"Screen", BlendMode::Screen},
    {"Xor", BlendMode::Xor},
};

// One gzip member inflated into exactly `place`, in pieces of at most 1 MiB with a cancel
// check before each; then the stream must end there, its trailer intact and no input left.
std::expected<void, IoError> inflate_chunk(std::span<const std::uint8_t> data, std::span<std::uint8_t> place,
                                           const std::function<bool()>& cancelled) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so it checks the CRC
  // and length itself before reporting Z_STREAM_END.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return pdn_fail("invalid gzip pixel chunk: decompressor unavailable");
  // Declared after a successful init, so inflateEnd runs on whichever return is taken below and
  // not on a stream that failed to open.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  // zlib takes 32-bit counts; chunk data is below 4 GiB (its length is 32-bit) but is fed
  // in slices all the same.
  std::size_t fed = 0;
  // Refills once zlib has consumed its slice and not before, since resetting next_in earlier would
  // drop unread bytes. When all data is fed it does nothing, and an inflate call that can make no
  // progress then reports Z_BUF_ERROR.
  const auto feed = [&] {
    if (z.avail_in == 0 && fed < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - fed, 1u << 30);
      z.next_in = const_cast<Bytef*>(data.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
  };
  const auto text = [&](int rc) {
    if (z.msg != nullptr) return std::string(z.msg);
    return std::string(rc == Z_MEM_ERROR ? "out of memory" : "corrupt deflate stream");
  };
  bool ended = false;
  std::size_t done = 0;
  while (done < place.size() && !ended) {
    if (cancelled && cancelled()) return std::unexpected(IoError::cancelled());
    const std::size_t piece = std::min(place.size() - done, kInflatePiece);
    z.next_out = place.data() + done;
    z.avail_out = static_cast<uInt>(piece);
    while (z.avail_out > 0) {
      feed();
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_OK) continue;
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      // No progress with output room left: the input is used up.
      if (rc == Z_BUF_ERROR) return pdn_fail("invalid gzip pixel chunk: failed to fill whole buffer");
      // A failure once every byte of the place is out concerns what follows the data.
      const bool filled = done + (piece - z.avail_out) == place.size();
      return pdn_fail((filled ? "invalid gzip pixel checksum: " : "invalid gzip pixel chunk: ") + text(rc));
    }
    done += piece - z.avail_out;
  }
  if (done < place.size()) return pdn_fail("invalid gzip pixel chunk: failed to fill whole buffer");
  // One more byte: the stream must end here (its trailer checked) without more output.
  if (!ended) {
    std::uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    for (;;) {
      feed();
      const int rc = inflate(&z, Z_NO_FLUSH);
      // Tested before the return code, because the call that yields a surplus byte may itself
      // return Z_OK or Z_STREAM_END.
      if (z.avail_out == 0) return pdn_fail("pixel chunk has excess data");
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK) continue;
      if (rc == Z_BUF_ERROR) return pdn_fail("invalid gzip pixel checksum: the stream ends before its trailer");
      return pdn_fail("invalid gzip pixel checksum: " + text(rc));
    }
  }
  // Input left after the gzip trailer is refused, a second gzip member included. avail_in covers
  // the current slice, fed the slices not yet handed over.
  if (z.avail_in > 0 || fed < data.size()) return pdn_fail("pixel chunk has excess data");
  return {};
}

// cap bounds the canvas bytes and the sum of all memory blocks; twice cap bounds the tiles. A
// failure at any step returns the error and no partly filled document.
std::expected<ImportResult, IoError> import_capped(std::string_view name, std::span<const std::uint8_t> bytes,
                                                   const Interrupt& interrupt, std::uint64_t cap) {
  const auto stop = [&] { return interrupt.stop_requested(); };
  // Header.
  if (bytes.size() < 4) return pdn_fail("truncated document");
  if (bytes[0] != 'P' || bytes[1] != 'D' || bytes[2] != 'N' || bytes[3] != '3')
    return pdn_fail("unsupported document signature (expected PDN3)");
  if (bytes.size() < 7) return pdn_fail("truncated document");
  // Three bytes, low one first: 10 02 00 gives 0x0210 = 528, so the version bytes sit at 535 and
  // 536 and the graph starts at 537.
  const std::size_t text_length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16);
  if (bytes.size() < 9 + text_length) return pdn_fail("truncated document");
  if (bytes[7 + text_length] != 0x00 || bytes[8 + text_length] != 0x01)
    return pdn_fail("unsupported PDN3 serialization version");

  // The same reader is passed to pixels further down: parse leaves it just after the graph, which
  // is where the first pixel section begins.
  nrbf::Reader reader{bytes, 9 + text_length};
  auto parsed = nrbf::parse(reader, interrupt.cancelled);
  if (!parsed) return std::unexpected(parsed.error());
  const nrbf::Graph& g = *parsed;
  const auto root_class = g.class_name(g.root);
  if (!root_class) return std::unexpected(root_class.error());
  if (*root_class != "PaintDotNet.Document") return pdn_fail("root object is not a Paint.NET document");

  // Canvas.
  const auto width = count(g, g.root, "width");
  if (!width) return std::unexpected(width.error());
  const auto height = count(g, g.root, "height");
  if (!height) return std::unexpected(height.error());
  const auto w = static_cast<std::uint64_t>(*width), h = static_cast<std::uint64_t>(*height);
  std::uint64_t canvas_bytes = 0;
  // The limit on w comes first because 4 * w is computed before the builtin can watch it: from
  // 2^62 on it would wrap to a small number and could pass.
  if (w >= (1ull << 62) || __builtin_mul_overflow(4 * w, h, &canvas_bytes)) return pdn_fail("canvas size overflow");
  // Width and height must also fit in signed 32 bits, as the row rectangles are built from
  // std::int32_t. A 16384 x 16384 canvas is exactly 1 GiB and passes this test under the full cap.
  if (w < 1 || h < 1 || w > 2147483647 || h > 2147483647 || canvas_bytes > cap)
    return pdn_fail("canvas is empty or exceeds the 1 GiB pixel limit");

  // Layer list.
  const auto list = g.field(g.root, "layers");
  if (!list) return std::unexpected(list.error());
  const auto items_value = g.field(**list, "ArrayList+_items");
  if (!items_value) return std::unexpected(items_value.error());
  const auto items = g.array(**items_value);
  if (!items) return std::unexpected(items.error());
  // An ArrayList's backing array can have spare slots, so the list's own size decides how many
  // items are read: with 3 layers in a 4-slot array the last slot is not looked at.
  const auto size = count(g, **list, "ArrayList+_size");
  if (!size) return std::unexpected(size.error());
  if (*size < 1 || *size > 1024) return pdn_fail("document must have 1..1024 bitmap layers");
  if (static_cast<std::uint64_t>(*size) > (*items)->size()) return pdn_fail("layer list count exceeds its array");

  std::map<std::int32_t, std::uint64_t> strides;
  std::vector<std::pair<std::int32_t, Layer>> layers;
  for (std::int64_t k = 0; k < *size; ++k) {
    if (stop()) return std::unexpected(IoError::cancelled());
    const nrbf::Value& item = (**items)[static_cast<std::size_t>(k)];
    const auto cls = g.class_name(item);
    if (!cls) return std::unexpected(cls.error());
    if (*cls != "PaintDotNet.BitmapLayer") return pdn_fail("only PDN3 bitmap layers are supported");
    for (const auto& [member, want] : {std::pair{"Layer+width", w}, std::pair{"Layer+height", h}}) {
      const auto v = count(g, item, member);
      if (!v) return std::unexpected(v.error());
      if (static_cast<std::uint64_t>(*v) != want) return pdn_fail("layer dimensions do not match the canvas");
    }
    const auto surface = g.field(item, "surface");
    if (!surface) return std::unexpected(surface.error());
    const auto surface_class = g.class_name(**surface);
    if (!surface_class) return std::unexpected(surface_class.error());
    if (*surface_class != "PaintDotNet.Surface") return pdn_fail("invalid bitmap surface");
    for (const auto& [member, want] : {std::pair{"width", w}, std::pair{"height", h}}) {
      const auto v = count(g, **surface, member);
      if (!v) return std::unexpected(v.error());
      if (static_cast<std::uint64_t>(*v) != want) return pdn_fail("invalid bitmap surface");
    }
    const auto stride = count(g, **surface, "stride");
    if (!stride) return std::unexpected(stride.error());
    // The row loop touches 4 * w bytes at r * stride, so a shorter stride would make rows overlap
    // and swap some bytes twice. A longer one is accepted and its padding skipped.
    if (static_cast<std::uint64_t>(*stride) < 4 * w) return pdn_fail("surface stride is too short for BGRA32 pixels");
    const auto scan0 = g.field(**surface, "scan0");
    if (!scan0) return std::unexpected(scan0.error());
    const nrbf::Reference* block = (*scan0)->reference();
    if (block == nullptr) return pdn_fail("missing pixel memory reference");
    // emplace keeps the first stride when the id is already known. Two layers may share one block,
    // but it is decoded once, with one stride, so both must state the same.
    if (const auto [it, fresh] = strides.emplace(block->id, static_cast<std::uint64_t>(*stride));
        !fresh && it->second != static_cast<std::uint64_t>(*stride))
      return pdn_fail("shared pixel memory has inconsistent strides");
    const auto props = g.field(item, "Layer+properties");
    if (!props) return std::unexpected(props.error());
    const auto opacity = count(g, **props, "opacity");
    if (!opacity) return std::unexpected(opacity.error());
    if (*opacity > 255) return pdn_fail("opacity exceeds 255");
    const auto name_value = g.field(**props, "name");
    if (!name_value) return std::unexpected(name_value.error());
    const auto layer_name = g.string(**name_value);
    if (!layer_name) return std::unexpected(layer_name.error());
    Layer layer = Layer::raster(*layer_name, PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const auto visible_value = g.field(**props, "visible");
    if (!visible_value) return std::unexpected(visible_value.error());
    const auto visible = g.boolean(**visible_value);
    if (!visible) return std::unexpected(visible.error());
    const auto mode = blend(g, item, **props);
    if (!mode) return std::unexpected(mode.error());
    layer.opacity = static_cast<float>(*opacity) / 255.0f;
    layer.visible = *visible;
    layer.blend = *mode;
    layers.emplace_back(block->id, std::move(layer));
  }

  // Memory blocks: every size checked before any pixel is read.
  const auto blocks = g.objects_of_class("PaintDotNet.MemoryBlock");
  std::uint64_t total = 0;
  for (const auto& [id, value] : blocks) {
    const auto length = count(g, *value, "length64");
    if (!length) return std::unexpected(length.error());
    const auto stride = strides.find(id);
    if (stride == strides.end()) return pdn_fail("unreferenced pixel memory block");
    std::uint64_t expected = 0;
    // Row padding counts: 100 rows with a stride of 512 need a length of exactly 51200, even where
    // the pixels fill 400 bytes of a row.
    if (__builtin_mul_overflow(stride->second, h, &expected)) return pdn_fail("pixel length overflow");
    if (static_cast<std::uint64_t>(*length) != expected) return pdn_fail("pixel memory length does not match the surface");
    const auto has_parent = g.field(*value, "hasParent");
    if (!has_parent) return std::unexpected(has_parent.error());
    const auto parented = g.boolean(**has_parent);
    if (!parented) return std::unexpected(parented.error());
    const auto deferred_value = g.field(*value, "deferred");
    if (!deferred_value) return std::unexpected(deferred_value.error());
    const auto deferred = g.boolean(**deferred_value);
    if (!deferred) return std::unexpected(deferred.error());
    if (*parented || !*deferred) return pdn_fail("unsupported non-deferred or parented pixel memory");
    if (__builtin_add_overflow(total, expected, &total)) return pdn_fail("pixel length overflow");
    if (total > cap) return pdn_fail("decoded pixels exceed the 1 GiB limit");
  }

  // Each block becomes a surface of 256 x 256 tiles covering the canvas. A thin canvas
  // (a few rows of a huge width) needs up to 256 times its pixel bytes in tiles, so the
  // tiles of all blocks are bounded as well: at most twice the pixel cap.
  const std::uint64_t tiles = ((w + 255) / 256) * ((h + 255) / 256);
  // The limit is divided by the block count instead of multiplying tiles by it. A 1920 x 1080
  // canvas takes 8 x 5 = 40 tiles; with 3 blocks under the full cap, 8192 / 3 = 2730 are allowed
  // per block. max keeps the divisor above zero when there are no blocks.
  if (tiles > 2 * cap / (256 * 256 * 4) / std::max<std::uint64_t>(blocks.size(), 1))
    return pdn_fail("layer tiles would exceed 2 GiB of memory");

  // Pixels, block by block, rows swapped from BGRA to RGBA in place and written row by row.
  std::map<std::int32_t, Surface> surfaces;
  const std::size_t row_bytes = static_cast<std::size_t>(4 * w);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const auto& [id, value] = blocks[k];
    const auto length = count(g, *value, "length64");
    if (!length) return std::unexpected(length.error());
    // Moves the reader past this block's section, so the blocks have to be taken in order. The
    // buffer is freed at the end of the pass, so one raw block is held at a time.
    auto data = pixels(reader, static_cast<std::uint64_t>(*length), interrupt.cancelled);
    if (!data) return std::unexpected(data.error());
    const auto stride = strides.find(id);
    if (stride == strides.end()) return pdn_fail("missing surface layout");
    Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    for (std::uint64_t r = 0; r < h; ++r) {
      if (stop()) return std::unexpected(IoError::cancelled());
      const std::uint64_t at = r * stride->second;
      if (at > data->size() || data->size() - at < row_bytes) return pdn_fail("invalid pixel row");
      std::uint8_t* row = data->data() + at;
      for (std::size_t x = 0; x < row_bytes; x += 4) std::swap(row[x], row[x + 2]);
      const auto y = static_cast<std::int32_t>(r);
      surface.write_interleaved(Rect{0, y, static_cast<std::int32_t>(w), y + 1}, {row, row_bytes});
    }
    surfaces.insert_or_assign(id, std::move(surface));
    if (interrupt.progress) {
      // Decoding fills the range from 0.05 to 1: with 2 blocks the calls report 0.525 and 1.0.
      const float p = std::min(1.0f, 0.05f + 0.95f * static_cast<float>(k + 1) / static_cast<float>(blocks.size()));
      if (std::isfinite(p)) interrupt.progress(p);
    }
  }
  if (reader.pos != bytes.size()) return pdn_fail("unexpected trailing data");

  ImportResult result{Document::create(name, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), ColorMode::Rgb,
                                       SampleType::U8),
                      {}, true, false};
  for (auto& [id, layer] : layers) {
    const auto it = surfaces.find(id);
    if (it == surfaces.end()) return pdn_fail("missing pixel memory block");
    // Copied, not moved, because a later layer may name the same block id.
    layer.content = LayerContent(Surface(it->second));
    result.document.layers.push_back(std::move(layer));
  }

  // The member may be absent, null or empty without a warning; one is added when there are entries
  // that get lost.
  const auto metadata = g.optional_field(g.root, "userMetadataItems");
  if (!metadata) return std::unexpected(metadata.error());
  if (*metadata != nullptr) {
    const auto resolved = g.resolve(**metadata);
    if (!resolved) return std::unexpected(resolved.error());
    if (!(*resolved)->is_null()) {
      const auto entries = g.array(**metadata);
      if (!entries) return std::unexpected(entries.error());
      if (!(*entries)->empty()) result.warnings.push_back("Paint.NET document metadata was not imported");
    }
  }
  return result;
}

}  // namespace

// Callers cast the result to std::uint64_t without a further test, which relies on the negative
// check here. Errors from field and integer are passed on unchanged.
std::expected<std::int64_t, IoError> count(const nrbf::Graph& graph, const nrbf::Value& object, std::string_view name) {
  const auto f = graph.field(object, name);
  if (!f) return std::unexpected(f.error());
  const auto v = graph.integer(**f);
  if (!v) return v;
  if (*v < 0) return pdn_fail("invalid " + std::string(name));
  return v;
}

// A failed query and an absent member are told apart: optional_field gives an error for the first
// and a null pointer for the second, and just the null pointer leads on to the class name. A bad
// number is an error and does not fall back to it.
std::expected<BlendMode, IoError> blend(const nrbf::Graph& g, const nrbf::Value& layer, const nrbf::Value& properties) {
  const auto numbered = g.optional_field(properties, "blendMode");
  if (!numbered) return std::unexpected(numbered.error());
  if (*numbered != nullptr) {
    const auto resolved = g.resolve(**numbered);
    if (!resolved) return std::unexpected(resolved.error());
    std::expected<std::int64_t, IoError> number = g.integer(**resolved);
    if (!number) {
      // A boxed enumeration: an object whose "value__" holds the number.
      const auto boxed = g.field(**resolved, "value__");
      if (!boxed) return std::unexpected(boxed.error());
      number = g.integer(**boxed);
      if (!number) return std::unexpected(number.error());
    }
    if (*number < 0) return pdn_fail("invalid blend mode");
    if (*number >= static_cast<std::int64_t>(std::size(kPdnBlends)))
      return pdn_fail("unsupported blend mode " + std::to_string(*number));
    return kPdnBlends[*number].mode;
  }
  const auto bitmap_props = g.field(layer, "properties");
  if (!bitmap_props) return std::unexpected(bitmap_props.error());
  const auto op = g.field(**bitmap_props, "blendOp");
  if (!op) return std::unexpected(op.error());
  const auto cls = g.class_name(**op);
  if (!cls) return std::unexpected(cls.error());
  constexpr std::string_view kPrefix = "PaintDotNet.UserBlendOps+", kSuffix = "BlendOp";
  // The length test keeps the subtraction below from wrapping on a short name.
  // PaintDotNet.UserBlendOps+MultiplyBlendOp leaves Multiply.
  if (cls->size() < kPrefix.size() + kSuffix.size() || !cls->starts_with(kPrefix) || !cls->ends_with(kSuffix))
    return pdn_fail("unsupported blend operation " + std::string(*cls));
  const std::string_view x = cls->substr(kPrefix.size(), cls->size() - kPrefix.size() - kSuffix.size());
  for (const BlendName& b : kPdnBlends)
    if (b.name == x) return b.mode;
  return pdn_fail("unsupported blend operation " + std::string(x));
}

// Tests the format, chunk size and bytes left before reserving the buffer, then puts each chunk at
// index times chunk size, so arrival order does not matter.
std::expected<std::vector<std::uint8_t>, IoError> pixels(nrbf::Reader& reader, std::uint64_t length,
                                                         const std::function<bool()>& cancelled) {
  const auto format = reader.byte();
  if (!format) return std::unexpected(format.error());
  if (*format > 1) return pdn_fail("unsupported pixel compression " + std::to_string(*format));
  const auto chunk_size = reader.be_u32();
  if (!chunk_size) return std::unexpected(chunk_size.error());
  if (*chunk_size == 0) return pdn_fail("zero pixel chunk size");
  const std::uint64_t s = *chunk_size;
  // Rounds up without the sum length + s - 1, which could overflow: a length of 10 with chunks of
  // 4 gives 2 + 1 = 3.
  const std::uint64_t n = length / s + (length % s != 0);
  if (n > kPdnMaxChunks) return pdn_fail("too many pixel chunks");
  if (*format == 1 && reader.remaining() < length) return pdn_fail("uncompressed pixel data is truncated");
  // Deflate expands its input at most 1032 times, so compressed chunks that could fill the
  // block need at least length / 1032 bytes: a short file cannot make us reserve the block.
  if (*format == 0 && reader.remaining() < length / kDeflateMaxRatio)
    return pdn_fail("compressed pixel data is truncated");
  auto out = try_buffer(length, 1, 1);
  if (!out) return std::unexpected(out.error());
  out->resize(static_cast<std::size_t>(length));
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  for (std::uint64_t c = 0; c < n; ++c) {
    if (cancelled && cancelled()) return std::unexpected(IoError::cancelled());
    const auto index = reader.be_u32();
    if (!index) return std::unexpected(index.error());
    if (*index >= n) return pdn_fail("pixel chunk index out of bounds");
    // With n chunks read, none repeated and all indexes below n, reaching the loop's end proves
    // that the entire buffer was written; no final pass over seen is needed.
    if (seen[*index]) return pdn_fail("duplicate pixel chunk");
    seen[*index] = true;
    const auto data_length = reader.be_u32();
    if (!data_length) return std::unexpected(data_length.error());
    // take checks the length against the bytes left and returns a view, so a false data_length
    // costs no memory.
    const auto data = reader.take(*data_length);
    if (!data) return std::unexpected(data.error());
    std::uint64_t offset = 0;
    if (__builtin_mul_overflow(std::uint64_t{*index}, s, &offset)) return pdn_fail("pixel offset overflow");
    if (offset > length) return pdn_fail("invalid pixel chunk range");
    // Shortens the last chunk: for length 10 and s 4, index 2 starts at 8 and has extent 2.
    const std::uint64_t extent = std::min(s, length - offset);
    const std::span<std::uint8_t> place(out->data() + offset, static_cast<std::size_t>(extent));
    if (*format == 1) {
      if (*data_length != extent) return pdn_fail("incorrect uncompressed pixel chunk size");
      std::copy(data->begin(), data->end(), place.begin());
    } else if (auto ok = inflate_chunk(*data, place, cancelled); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return out;
}

std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const Interrupt& interrupt) {
  return import_capped(name, bytes, interrupt, kPdnPixelLimit);
}

// The lower cap also brings the tile bound down to 128 for a document of one block, so a run stays
// small.
bool fuzz_import(std::span<const std::uint8_t> bytes) {
  return import_capped("fuzz.pdn", bytes, interrupt::never(), 16u << 20).has_value();
}

}  // namespace brevanto::io::pdn
