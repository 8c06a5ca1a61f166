// Writes .NET Remoting Binary Format streams and .pdn documents byte by byte, for the
// object-graph reader's and the .pdn import's tests: streams the format allows but a
// .NET writer would not produce (limits, damaged records), and documents whose every size
// and member a test can set.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::nrbf_writer {

using Bytes = std::vector<std::uint8_t>;

// Binary types of class members and array elements.
enum : std::uint8_t { kPrim = 0, kString = 1, kObject = 2, kSystemClass = 3, kClass = 4, kObjectArray = 5 };
// Primitive type codes.
enum : std::uint8_t { kBool = 1, kByte = 2, kInt32 = 8, kInt64 = 9, kNull = 17 };

struct Member {
  std::string name;
  std::uint8_t binary_type = kPrim;
  std::uint8_t primitive = kInt32;  // for kPrim
};

struct Stream {
  Bytes b;

  Stream& u8(std::uint8_t v) { b.push_back(v); return *this; }
  Stream& i32(std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    return *this;
  }
  Stream& i64(std::int64_t v) {
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k)));
    return *this;
  }
  Stream& be32(std::uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Stream& raw(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  Stream& raw(const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  // A length-prefixed string (7 bits per length byte, least significant first).
  Stream& str(std::string_view s) {
    std::uint32_t n = static_cast<std::uint32_t>(s.size());
    do {
      b.push_back(static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
      n >>= 7;
    } while (n != 0);
    return raw(s);
  }
  Stream& header(std::int32_t root, std::int32_t major = 1, std::int32_t minor = 0) {
    return u8(0).i32(root).i32(-1).i32(major).i32(minor);
  }
  Stream& end() { return u8(11); }
  Stream& library(std::int32_t id, std::string_view name = "Lib") { return u8(12).i32(id).str(name); }
  Stream& string_record(std::int32_t id, std::string_view text) { return u8(6).i32(id).str(text); }
  Stream& ref(std::int32_t id) { return u8(9).i32(id); }
  Stream& null() { return u8(10); }
  // The head of a ClassWithMembersAndTypes record (library 2); the member values follow.
  Stream& cls(std::int32_t id, std::string_view name, const std::vector<Member>& members) {
    u8(5).i32(id).str(name).i32(static_cast<std::int32_t>(members.size()));
    for (const Member& m : members) str(m.name);
    for (const Member& m : members) u8(m.binary_type);
    for (const Member& m : members) {
      if (m.binary_type == kPrim) u8(m.primitive);
      if (m.binary_type == kSystemClass) str("System.Object");
      if (m.binary_type == kClass) str("Some.Class").i32(2);
    }
    return i32(2);
  }
  // A ClassWithId record reusing the class of `metadata`; the member values follow.
  Stream& again(std::int32_t id, std::int32_t metadata) { return u8(1).i32(id).i32(metadata); }
};

// One gzip member of the bytes (zlib's writer).
inline Bytes gzip(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A .pdn document: the graph of the document written as the format's own writer lays it
// out (root, then the objects it refers to as top-level records), then the pixel sections.
// Ids: the layer list 10 and 11, metadata from 20, memory blocks from 700, layer k at
// 1000 + k, its bitmap properties 3000 + k, blend operation 5000 + k, surface 7000 + k,
// layer properties 9000 + k, name 11000 + k, boxed blend mode 13000 + k.
struct PdnLayer {
  std::string name = "Layer";
  bool visible = true;
  std::int32_t opacity = 255;
  std::string blend_op = "PaintDotNet.UserBlendOps+NormalBlendOp";
  std::optional<std::int32_t> blend_mode{};  // a numeric blendMode in the layer properties
  bool boxed = false;                      // the number held in an object's "value__"
  std::int32_t block = 0;                  // index of its memory block
  std::int64_t stride = 0;                 // 0: 4 x width
  std::optional<std::int32_t> scan0{};     // the id "scan0" refers to, when not its block's (-1: a null)
  std::string cls = "PaintDotNet.BitmapLayer";
  std::optional<std::int32_t> width{}, height{};  // "Layer+width", "Layer+height" when not the canvas's
};
struct PdnBlock {
  Bytes pixels{};                       // the block's bytes: rows of the stride, BGRA
  std::optional<std::int64_t> length{}; // "length64" when not the pixels' size
  bool has_parent = false, deferred = true;
  std::uint8_t format = 0;              // 0 gzip, 1 plain
  std::uint32_t chunk = 1u << 16;
  bool reversed = false;                // chunks written last first
  std::optional<Bytes> section{};       // the section's bytes, when not written from the above
};
struct PdnDoc {
  std::int64_t width = 2, height = 2;
  std::vector<PdnLayer> layers{PdnLayer{}};
  std::vector<PdnBlock> blocks;
  std::optional<std::int32_t> size;  // "ArrayList+_size" when not the layer count
  std::int32_t spare = 2;            // null items after the layers in "ArrayList+_items"
  std::optional<std::int32_t> metadata_items;  // none: a null "userMetadataItems"
  std::string header_text = "<pdnImage />";
};

// The pixel section of one block.
inline Bytes pdn_section(const PdnBlock& blk) {
  if (blk.section) return *blk.section;
  Stream s;
  s.u8(blk.format).be32(blk.chunk);
  const std::size_t n = (blk.pixels.size() + blk.chunk - 1) / blk.chunk;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = blk.reversed ? n - 1 - k : k;
    const auto first = blk.pixels.begin() + static_cast<std::ptrdiff_t>(i * blk.chunk);
    const Bytes part(first, first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(blk.chunk, blk.pixels.size() - i * blk.chunk)));
    const Bytes data = blk.format == 0 ? gzip(part) : part;
    s.be32(static_cast<std::uint32_t>(i)).be32(static_cast<std::uint32_t>(data.size())).raw(data);
  }
  return s.b;
}

inline Bytes pdn_file(const PdnDoc& d) {
  Stream s;
  s.raw("PDN3");
  const auto t = static_cast<std::uint32_t>(d.header_text.size());
  s.u8(t & 0xFF).u8((t >> 8) & 0xFF).u8((t >> 16) & 0xFF).raw(d.header_text).u8(0).u8(1);
  s.header(1).library(2, "PaintDotNet");
  s.cls(1, "PaintDotNet.Document",
        {{"width", kPrim, kInt64}, {"height", kPrim, kInt64}, {"layers", kClass}, {"userMetadataItems", kObject}});
  s.i64(d.width).i64(d.height).ref(10);
  if (d.metadata_items) s.ref(20); else s.null();
  const auto n = static_cast<std::int32_t>(d.layers.size());
  s.cls(10, "PaintDotNet.LayerList",
        {{"ArrayList+_items", kObjectArray}, {"ArrayList+_size"}, {"ArrayList+_version"}});
  s.ref(11).i32(d.size.value_or(n)).i32(7);
  s.u8(16).i32(11).i32(n + d.spare);
  for (std::int32_t k = 0; k < n; ++k) s.ref(1000 + k);
  if (d.spare > 0) s.u8(13).u8(static_cast<std::uint8_t>(d.spare));
  if (d.metadata_items) {
    s.u8(16).i32(20).i32(*d.metadata_items);
    for (std::int32_t k = 0; k < *d.metadata_items; ++k) s.string_record(21 + k, "meta");
  }
  std::int32_t first_layer_class = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    const PdnLayer& l = d.layers[static_cast<std::size_t>(k)];
    if (l.cls == "PaintDotNet.BitmapLayer" && first_layer_class != 0) {
      s.again(1000 + k, first_layer_class);
    } else {
      s.cls(1000 + k, l.cls,
            {{"properties", kClass}, {"surface", kClass}, {"Layer+width"}, {"Layer+height"}, {"Layer+properties", kClass}});
      if (l.cls == "PaintDotNet.BitmapLayer") first_layer_class = 1000 + k;
    }
    s.ref(3000 + k).ref(7000 + k).i32(l.width.value_or(static_cast<std::int32_t>(d.width)));
    s.i32(l.height.value_or(static_cast<std::int32_t>(d.height))).ref(9000 + k);
  }
  for (std::int32_t k = 0; k < n; ++k) {
    const PdnLayer& l = d.layers[static_cast<std::size_t>(k)];
    s.cls(3000 + k, "PaintDotNet.BitmapLayer+BitmapLayerProperties", {{"blendOp", kClass}}).ref(5000 + k);
    s.cls(5000 + k, l.blend_op, {});
    s.cls(7000 + k, "PaintDotNet.Surface", {{"width", kPrim, kInt64}, {"height", kPrim, kInt64}, {"stride", kPrim, kInt64}, {"scan0", kClass}});
    s.i64(d.width).i64(d.height).i64(l.stride != 0 ? l.stride : 4 * d.width);
    if (l.scan0 == -1) s.null(); else s.ref(l.scan0.value_or(700 + l.block));
    std::vector<Member> props = {{"name", kString}, {"userMetaData", kObject}, {"visible", kPrim, kBool},
                                 {"isBackground", kPrim, kBool}, {"opacity"}};
    if (l.blend_mode) props.push_back(l.boxed ? Member{"blendMode", kClass} : Member{"blendMode"});
    s.cls(9000 + k, "PaintDotNet.Layer+LayerProperties", props);
    s.string_record(11000 + k, l.name).null().u8(l.visible).u8(k == 0).i32(l.opacity);
    if (l.blend_mode) {
      if (l.boxed)
        s.cls(13000 + k, "PaintDotNet.LayerBlendMode", {{"value__"}}).i32(*l.blend_mode);
      else
        s.i32(*l.blend_mode);
    }
  }
  for (std::size_t j = 0; j < d.blocks.size(); ++j) {
    const PdnBlock& blk = d.blocks[j];
    s.cls(700 + static_cast<std::int32_t>(j), "PaintDotNet.MemoryBlock",
          {{"length64", kPrim, kInt64}, {"hasParent", kPrim, kBool}, {"deferred", kPrim, kBool}});
    s.i64(blk.length.value_or(static_cast<std::int64_t>(blk.pixels.size()))).u8(blk.has_parent).u8(blk.deferred);
  }
  s.end();
  for (const PdnBlock& blk : d.blocks) s.raw(pdn_section(blk));
  return s.b;
}

}  // namespace brevanto::nrbf_writer
