// The .pdn documents: layers with their names, visibility, opacities, blend modes and
// pixels (from documents written by mono's BinaryFormatter and by hand), every refusal of a
// damaged document with its message, cancellation, and mutated documents and object
// graphs, which must give documents or errors, never crashes or huge allocations.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/sanitizers.hpp"
#include "base/testing/address_space.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"
#include "io/pdn/pdn_import.hpp"
#include "nrbf_writer.hpp"

// The sanitizer runtime's allocation hooks (declared here: g++ ships no header for them).
// Weak: the test objects are linked into the plain test executable too, which has no
// sanitizer runtime.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace brevanto {
namespace pdn_import_test {

using namespace nrbf_writer;

// Pixel memory of `rows` rows of `stride` bytes: byte j holds (seed + j) mod 256.
Bytes block_bytes(std::size_t stride, std::size_t rows, int seed) {
  Bytes b(stride * rows);
  // The count runs on through the whole block, padding included, and does not restart on each row:
  // with stride 16 and seed 0, row 1 starts at byte 16. A reader that steps by 4 x width instead
  // of the stride therefore gets different pixels from row 1 on.
  for (std::size_t j = 0; j < b.size(); ++j) b[j] = static_cast<std::uint8_t>(seed + j);
  return b;
}

// The RGBA bytes a layer must show: the first 4 x w bytes of each row, BGRA turned RGBA.
Bytes expected_rgba(const Bytes& block, std::size_t stride, std::size_t w, std::size_t h) {
  Bytes out;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Only the first 4 x w bytes of a row are visited, so with stride 16 and w = 3 bytes 12 to
      // 15 are padding and must not show up in the layer.
      const std::uint8_t* p = &block[y * stride + 4 * x];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  return out;
}

// Pixels of the w x h rectangle at the origin as interleaved bytes. A layer without a surface
// gives an empty result, so a comparison with expected_rgba fails in the normal way instead of
// following a null pointer.
Bytes layer_rgba(const Layer& l, std::int32_t w, std::int32_t h) {
  const Surface* s = l.surface();
  return s ? s->to_interleaved(Rect{0, 0, w, h}) : Bytes{};
}

// Reduces an import to one string so that tables of cases can compare it: "ok", or the error's
// full message. It calls the .pdn importer directly, and the name "x.pdn" is just a placeholder.
std::string outcome(const Bytes& b) {
  const auto r = io::pdn::import("x.pdn", b, io::interrupt::never());
  return r ? "ok" : r.error().message();
}

// A two-layer document: gzip chunks in reverse order and a wide stride below, plain chunks
// and a numeric blend mode above.
PdnDoc two_layers() {
  PdnDoc d;
  d.width = 3, d.height = 5;
  // Three pixels need 12 bytes a row, so stride 16 leaves 4 bytes of padding. The 80 bytes of
  // block 0 are cut into chunks of 7, which makes twelve chunks with a last one of 3 bytes (80 -
  // 77).
  PdnLayer bottom{.name = "Bottom", .block = 0, .stride = 16};
  // The top layer uses a different value from the bottom one for each setting given here. Its
  // block 1 has no padding (12 x 5 = 60 bytes), and chunks of 25 split it into 25, 25 and 10, so
  // rows cross chunk borders.
  PdnLayer top{.name = "Top \xC3\xA9", .visible = false, .opacity = 128, .blend_mode = 12, .block = 1};
  d.layers = {bottom, top};
  d.blocks = {PdnBlock{.pixels = block_bytes(16, 5, 0), .chunk = 7, .reversed = true},
              PdnBlock{.pixels = block_bytes(12, 5, 100), .format = 1, .chunk = 25}};
  return d;
}

TEST(PdnImport, OpensLayersWithTheirSettingsAndPixels) {
  PdnDoc d = two_layers();
  // One metadata item is what brings the single warning expected below; SharedMemoryAndLayerCounts
  // has the empty list, which brings none.
  d.metadata_items = 1;
  const Bytes file = pdn_file(d);
  std::vector<float> progress;
  // The first function is the cancel check, the second receives the progress. It captures
  // `progress` by reference, so the vector has to outlive the import.
  io::Interrupt watch{[] { return false; }, [&](float p) { progress.push_back(p); }};
  // This goes through the general io::import rather than io::pdn::import, with the extension in
  // capitals, so it also covers how the general entry reaches the .pdn importer.
  const auto r = io::import("Scene.PDN", file, io::ImportOptions{0, watch});
  ASSERT_TRUE(r) << r.error().message();
  const Document& doc = r->document;
  EXPECT_EQ(doc.name, "Scene.PDN");
  EXPECT_EQ(doc.width, 3u);
  EXPECT_EQ(doc.height, 5u);
  EXPECT_EQ(doc.mode, ColorMode::Rgb);
  EXPECT_TRUE(r->import_only);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"Paint.NET document metadata was not imported"});
  ASSERT_EQ(doc.layers.size(), 2u);
  // The document keeps the order of the file's layer list, so index 0 is the bottom layer.
  const Layer& bottom = doc.layers[0];
  const Layer& top = doc.layers[1];
  EXPECT_EQ(bottom.name, "Bottom");
  EXPECT_TRUE(bottom.visible);
  EXPECT_EQ(bottom.opacity, 1.0f);
  EXPECT_EQ(bottom.blend, BlendMode::Normal);
  EXPECT_EQ(top.name, "Top \xC3\xA9");
  EXPECT_FALSE(top.visible);
  EXPECT_EQ(top.opacity, 128.0f / 255.0f);
  EXPECT_EQ(top.blend, BlendMode::Screen);
  EXPECT_EQ(layer_rgba(bottom, 3, 5), expected_rgba(d.blocks[0].pixels, 16, 3, 5));
  EXPECT_EQ(layer_rgba(top, 3, 5), expected_rgba(d.blocks[1].pixels, 12, 3, 5));
  // Nothing outside the canvas, and a transparent default.
  EXPECT_EQ(bottom.surface()->content_bounds(), (Rect{0, 0, 3, 5}));
  // The list must match exactly, so one report more or less fails too. The values are 0.525, 1 and
  // a closing 1. They are spelled as sums because floats are compared for equality and 0.05f +
  // 0.95f * 0.5f need not round to the literal 0.525f; the min guards against a sum just above 1.
  EXPECT_EQ(progress, (std::vector<float>{0.05f + 0.95f * 1.0f / 2.0f, std::min(1.0f, 0.05f + 0.95f * 2.0f / 2.0f), 1.0f}));
}

TEST(PdnImport, PixelBytesAndBlendModes) {
  // One pixel 10 20 30 40 (blue, green, red, alpha) reads as red 30, green 20, blue 10.
  PdnDoc one;
  one.width = 1, one.height = 1;
  // Four different bytes, so any swap of two channels changes the result. This document is also
  // the base that each blend case below copies.
  one.blocks = {PdnBlock{.pixels = {0x10, 0x20, 0x30, 0x40}}};
  const auto r = io::pdn::import("p", pdn_file(one), io::interrupt::never());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(layer_rgba(r->document.layers[0], 1, 1), (Bytes{0x30, 0x20, 0x10, 0x40}));

  // An empty `op` stands for NormalBlendOp. A missing `number` leaves the blend mode to the
  // operation's class name, and `boxed` selects the other way the writer can store the number.
  struct Case {
    std::string op;
    std::optional<std::int32_t> number;
    bool boxed;
    BlendMode want;
  };
  const std::string ops = "PaintDotNet.UserBlendOps+";
  const Case cases[] = {
      {ops + "AdditiveBlendOp", {}, false, BlendMode::LinearDodge},
      {ops + "ColorDodgeBlendOp", {}, false, BlendMode::PaintNetColorDodge},
      {ops + "XorBlendOp", {}, false, BlendMode::Xor},
      {ops + "XorBlendOp", 3, false, BlendMode::PaintNetColorBurn},  // the number wins
      {"", 0, true, BlendMode::Normal},
      {"", 5, true, BlendMode::Reflect},
      {"", 9, false, BlendMode::Negation},
      {"", 13, true, BlendMode::Xor},
  };
  for (const Case& c : cases) {
    PdnDoc d = one;
    // Cases that test a number keep a class name that says Normal, so for 5, 9 and 13 an importer
    // that looked at the name alone would give the wrong mode.
    d.layers[0].blend_op = c.op.empty() ? ops + "NormalBlendOp" : c.op;
    d.layers[0].blend_mode = c.number;
    d.layers[0].boxed = c.boxed;
    const auto got = io::pdn::import("p", pdn_file(d), io::interrupt::never());
    ASSERT_TRUE(got) << c.op << ": " << got.error().message();
    // The -1 appears only in the failure text and marks a case without a number.
    EXPECT_EQ(got->document.layers[0].blend, c.want) << c.op << " " << c.number.value_or(-1);
  }
}

TEST(PdnImport, SharedMemoryAndLayerCounts) {
  // Two layers over one block share its tiles; 1024 layers open; items past the size are
  // not layers.
  PdnDoc d;
  d.width = 2, d.height = 1;
  d.blocks = {PdnBlock{.pixels = block_bytes(8, 1, 1)}};
  d.layers = {PdnLayer{.name = "a"}, PdnLayer{.name = "b"}};
  auto r = io::pdn::import("s", pdn_file(d), io::interrupt::never());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.layers.size(), 2u);
  // A 2 x 1 canvas lies wholly in the tile at 0, 0, so comparing this one tile is enough to show
  // whether the memory is shared.
  const TileRef* t0 = r->document.layers[0].surface()->tiles.find(TileCoord{0, 0});
  const TileRef* t1 = r->document.layers[1].surface()->tiles.find(TileCoord{0, 0});
  ASSERT_TRUE(t0 && t1);
  EXPECT_EQ(t0->get(), t1->get());  // one block, not two copies
  EXPECT_EQ(layer_rgba(r->document.layers[1], 2, 1), expected_rgba(d.blocks[0].pixels, 8, 2, 1));

  // 1024 is the largest count accepted; DamagedDocumentsGiveTheirMessages has 1025 refused. All
  // these layers again read the same 8-byte block.
  d.layers.assign(1024, PdnLayer{});
  r = io::pdn::import("s", pdn_file(d), io::interrupt::never());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->document.layers.size(), 1024u);

  d.layers.assign(3, PdnLayer{});
  // Three items but a size of 2: the list's size decides, not the length of its array. The
  // opposite case, a size larger than the array, is an error and is in the table of damaged
  // documents.
  d.size = 2;
  r = io::pdn::import("s", pdn_file(d), io::interrupt::never());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->document.layers.size(), 2u);

  // Zero is a real opacity and must come through as 0, not be taken for a missing value. The size
  // is still 2 here, so index 1 is the last layer.
  d.layers[1].opacity = 0;
  r = io::pdn::import("s", pdn_file(d), io::interrupt::never());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->document.layers[1].opacity, 0.0f);

  d.size.reset();
  d.metadata_items = 0;  // an empty metadata list: no warning
  r = io::pdn::import("s", pdn_file(d), io::interrupt::never());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->warnings.empty());
}

// The gzip member of `data` with its stored CRC-32 changed.
Bytes bad_crc(const Bytes& data) {
  Bytes g = gzip(data);
  // A gzip member ends in 8 bytes, the CRC-32 and then the uncompressed length, so size - 8 is the
  // first byte of the CRC. The compressed data stays whole: decoding gives all the bytes and only
  // the checksum comparison can fail.
  g[g.size() - 8] ^= 0x55;
  return g;
}

// Builds the pixel data of one block by hand: the format byte, the uncompressed chunk size, then
// for each chunk its index, the length of its stored data and the data. Nothing is checked, so
// callers can repeat an index, go out of range or give data of the wrong size. For example
// section(1, 4, {{1, {1, 2, 3, 4}}}) is 5 + 8 + 4 = 17 bytes.
Bytes section(std::uint8_t format, std::uint32_t chunk, const std::vector<std::pair<std::uint32_t, Bytes>>& chunks) {
  Stream s;
  s.u8(format).be32(chunk);
  for (const auto& [i, data] : chunks) s.be32(i).be32(static_cast<std::uint32_t>(data.size())).raw(data);
  return s.b;
}

TEST(PdnImport, DamagedDocumentsGiveTheirMessages) {
  const Bytes good = pdn_file(two_layers());
  // The undamaged document must open first; otherwise the refusals of the copies made from it
  // would prove nothing.
  ASSERT_EQ(outcome(good), "ok");
  // One-layer 1 x 1 documents with a block of 4 bytes, changed by `edit`.
  const auto doc = [](auto edit) {
    PdnDoc d;
    d.width = 1, d.height = 1;
    d.blocks = {PdnBlock{.pixels = {1, 2, 3, 4}}};
    edit(d);
    return pdn_file(d);
  };
  // Replaces the block's written pixel data by `sec` and leaves the object graph as it is, so the
  // importer gets past the graph and fails in the pixels.
  const auto with_section = [&](Bytes sec) { return doc([&](PdnDoc& d) { d.blocks[0].section = sec; }); };
  // A side x side canvas whose block is the pixel section `sec`.
  const auto sized = [&](std::int64_t side, Bytes sec) {
    // The length has to agree with the canvas, or the import would stop at the length check before
    // reading the section: side 1024 gives 4 MiB, and side 16384 gives exactly the 1 GiB limit.
    return doc([&](PdnDoc& d) { d.width = d.height = side, d.blocks[0].length = 4 * side * side, d.blocks[0].section = sec; });
  };
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes version = good;
  // The marker follows 4 signature bytes, 3 length bytes and the header text, so this line relies
  // on pdn_file writing 12 characters of text: the marker is then at 19 and 20. If that text
  // changes length, these offsets must change with it.
  version[7 + 12] = 1, version[8 + 12] = 0;
  // A well-formed file with an empty header text and a graph whose root is a memberless class
  // called Other, so that only the root's class name can be refused.
  Bytes wrapped_other = Stream{}.raw("PDN3").u8(0).u8(0).u8(0).u8(0).u8(1).header(1).cls(1, "Other", {}).end().b;
  Bytes plain_cut = doc([](PdnDoc& d) { d.blocks[0].format = 1; });
  // The only chunk takes 4 bytes of index, 4 of length and 4 of pixels, 12 in all. Cutting 9
  // leaves 3 bytes, fewer than the 4 the block must yield, so the data is too short whatever they
  // hold.
  plain_cut.resize(plain_cut.size() - 9);  // 3 of the 4 pixel bytes are left after the chunk size
  // `what` only labels a failure. `want` is the start of the message without its "PDN: " prefix.
  struct Case {
    const char* what;
    Bytes bytes;
    std::string want;
  };
  // A supported name is this prefix, a mode and the suffix BlendOp. The prefix has 25 characters
  // and the suffix 7, so the 32-character case has nothing between them and its message ends after
  // the space.
  const std::string ops = "PaintDotNet.UserBlendOps+";
  // Most rows change one thing and sit right at a limit. A canvas of 16384 x 16384 x 4 bytes is
  // exactly 1 GiB and passes, one more row does not; a width of 2^62 times 4 is 2^64 and no longer
  // fits 64 bits. With 4 pixel bytes in chunks of 3, the second chunk must hold 1 byte, so 3 are
  // refused. Where a document breaks several rules, the expected message also fixes the order in
  // which the importer checks them.
  const Case cases[] = {
      {"3 bytes", Bytes{'P', 'D', 'N'}, "truncated document"},
      {"signature", Bytes{'P', 'D', 'N', '2', 0, 0, 0, 0, 1}, "unsupported document signature (expected PDN3)"},
      {"6 bytes", Bytes{'P', 'D', 'N', '3', 0, 0}, "truncated document"},
      {"header text past the end", Bytes{'P', 'D', 'N', '3', 5, 0, 0, 'a', 0, 1}, "truncated document"},
      {"marker 01 00", version, "unsupported PDN3 serialization version"},
      {"root class", wrapped_other, "root object is not a Paint.NET document"},
      {"width 0", doc([](PdnDoc& d) { d.width = 0; }), "canvas is empty or exceeds the 1 GiB pixel limit"},
      {"16384 x 16385", doc([](PdnDoc& d) { d.width = 16384, d.height = 16385; }),
       "canvas is empty or exceeds the 1 GiB pixel limit"},
      // 16384 x 16384 passes the canvas check and stops at the layer's size.
      {"16384 x 16384", doc([](PdnDoc& d) { d.width = 16384, d.height = 16384, d.layers[0].width = 1, d.layers[0].height = 1; }),
       "layer dimensions do not match the canvas"},
      {"width 2^31", doc([](PdnDoc& d) { d.width = 1ll << 31; }), "canvas is empty or exceeds the 1 GiB pixel limit"},
      {"width 2^62", doc([](PdnDoc& d) { d.width = 1ll << 62; }), "canvas size overflow"},
      {"4 W H past 64 bits", doc([](PdnDoc& d) { d.width = 1ll << 40, d.height = 1ll << 23; }), "canvas size overflow"},
      {"negative height", doc([](PdnDoc& d) { d.height = -1; }), "invalid height"},
      {"no layers", doc([](PdnDoc& d) { d.size = 0; }), "document must have 1..1024 bitmap layers"},
      {"1025 layers", doc([](PdnDoc& d) { d.layers.assign(1025, PdnLayer{}); }), "document must have 1..1024 bitmap layers"},
      {"size past the items", doc([](PdnDoc& d) { d.size = 4; }), "layer list count exceeds its array"},
      {"layer class", doc([](PdnDoc& d) { d.layers[0].cls = "PaintDotNet.Layer"; }), "only PDN3 bitmap layers are supported"},
      {"layer width", doc([](PdnDoc& d) { d.layers[0].width = 2; }), "layer dimensions do not match the canvas"},
      {"stride 4W - 1", doc([](PdnDoc& d) { d.layers[0].stride = 3; }), "surface stride is too short for BGRA32 pixels"},
      {"scan0 a null", doc([](PdnDoc& d) { d.layers[0].scan0 = -1; }), "missing pixel memory reference"},
      {"two strides", doc([](PdnDoc& d) { d.layers = {PdnLayer{}, PdnLayer{.stride = 8}}; }),
       "shared pixel memory has inconsistent strides"},
      {"opacity 256", doc([](PdnDoc& d) { d.layers[0].opacity = 256; }), "opacity exceeds 255"},
      {"opacity -1", doc([](PdnDoc& d) { d.layers[0].opacity = -1; }), "invalid opacity"},
      {"blend mode 14", doc([](PdnDoc& d) { d.layers[0].blend_mode = 14; }), "unsupported blend mode 14"},
      {"blend mode -1", doc([](PdnDoc& d) { d.layers[0].blend_mode = -1, d.layers[0].boxed = true; }), "invalid blend mode"},
      {"blend op name", doc([&](PdnDoc& d) { d.layers[0].blend_op = ops + "SoftLightBlendOp"; }),
       "unsupported blend operation SoftLight"},
      {"blend op shape", doc([&](PdnDoc& d) { d.layers[0].blend_op = ops + "Normal"; }),
       "unsupported blend operation PaintDotNet.UserBlendOps+Normal"},
      {"blend op of 32 characters", doc([&](PdnDoc& d) { d.layers[0].blend_op = ops + "BlendOp"; }),
       "unsupported blend operation "},
      {"unreferenced block", doc([](PdnDoc& d) { d.blocks.push_back(d.blocks[0]); }), "unreferenced pixel memory block"},
      {"length64", doc([](PdnDoc& d) { d.blocks[0].length = 5; }), "pixel memory length does not match the surface"},
      {"stride x H past 64 bits", doc([](PdnDoc& d) { d.height = 4, d.layers[0].stride = 1ll << 62; }), "pixel length overflow"},
      {"decoded past 1 GiB", doc([](PdnDoc& d) { d.layers[0].stride = (1ll << 30) + 4, d.blocks[0].length = (1ll << 30) + 4; }),
       "decoded pixels exceed the 1 GiB limit"},
      // 2^28 x 1 pixels are 1 GiB, but a million tiles of 256 rows.
      {"thin canvas", doc([](PdnDoc& d) { d.width = 1ll << 28, d.height = 1, d.blocks[0].length = 1ll << 30; }),
       "layer tiles would exceed 2 GiB of memory"},
      {"parented", doc([](PdnDoc& d) { d.blocks[0].has_parent = true; }), "unsupported non-deferred or parented pixel memory"},
      {"not deferred", doc([](PdnDoc& d) { d.blocks[0].deferred = false; }), "unsupported non-deferred or parented pixel memory"},
      {"scan0 not a block", doc([](PdnDoc& d) { d.layers[0].scan0 = 9000; d.blocks.clear(); }), "missing pixel memory block"},
      {"compression 2", with_section(section(2, 4, {})), "unsupported pixel compression 2"},
      {"chunk size 0", with_section(section(1, 0, {})), "zero pixel chunk size"},
      {"plain data cut", plain_cut, "uncompressed pixel data is truncated"},
      {"chunk index 1 of 1", with_section(section(1, 4, {{1, {1, 2, 3, 4}}})), "pixel chunk index out of bounds"},
      {"chunk twice", with_section(section(1, 2, {{0, {1, 2}}, {0, {1, 2}}})), "duplicate pixel chunk"},
      {"short last chunk given in full", with_section(section(1, 3, {{0, {1, 2, 3}}, {1, {4, 5, 6}}})),
       "incorrect uncompressed pixel chunk size"},
      {"gzip one byte more", with_section(section(0, 4, {{0, gzip({1, 2, 3, 4, 5})}})), "pixel chunk has excess data"},
      {"gzip one byte short", with_section(section(0, 4, {{0, gzip({1, 2, 3})}})),
       "invalid gzip pixel chunk: failed to fill whole buffer"},
      {"gzip trailer", with_section(section(0, 4, {{0, bad_crc({1, 2, 3, 4})}})), "invalid gzip pixel checksum: "},
      {"gzip without its length field",
       with_section(section(0, 4, {{0, [] { Bytes g = gzip({1, 2, 3, 4}); g.resize(g.size() - 4); return g; }()}})),
       "invalid gzip pixel checksum: "},
      {"gzip then more bytes",
       with_section(section(0, 4, {{0, [] { Bytes g = gzip({1, 2, 3, 4}); g.push_back(0); return g; }()}})),
       "pixel chunk has excess data"},
      {"not gzip", with_section(section(0, 4, {{0, {1, 2, 3, 4, 5, 6, 7, 8}}})), "invalid gzip pixel chunk: "},
      {"chunk data past the end", with_section(Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 1, 0}), "truncated document"},
      {"a byte after the pixels", trailing, "unexpected trailing data"},
      // A 4 MiB block needs at least 4 MiB / 1032 = 4064 bytes of compressed chunks after
      // the chunk size (8 of them the chunk's index and length); one byte less is refused
      // before the block is reserved.
      {"4 MiB block from 4063 bytes", sized(1024, section(0, 1u << 22, {{0, Bytes(4055, 0)}})),
       "compressed pixel data is truncated"},
      {"4 MiB block from 4064 bytes", sized(1024, section(0, 1u << 22, {{0, Bytes(4056, 0)}})),
       "invalid gzip pixel chunk: "},
      {"1 GiB block from a chunk header", sized(16384, section(0, 1u << 20, {{0, Bytes{}}})),
       "compressed pixel data is truncated"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(c.bytes);
    // Comparing only the start leaves room for the decoder's own words after "invalid gzip pixel
    // chunk: ". An import that succeeds gives "ok", which lacks the prefix and so fails the case
    // as well.
    EXPECT_TRUE(got.starts_with("PDN: " + c.want)) << c.what << ": " << got;
  }
}

// A block that fits the 1 GiB cap but not the memory left gives an error, not an
// exception: the import runs in a child process whose address space leaves less than
// 1 GiB free. The address sanitizer reserves terabytes of shadow, so no such limit can be
// set under it: there the test runs in a child whose allocator refuses any one allocation
// above 512 MiB.
TEST(PdnImport, OutOfMemoryForThePixelsIsAnError) {
  // The parent run only starts the child and returns. In the child the second condition is false,
  // so the same test goes on to the body below under the allocator limit.
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("allocator_may_return_null=1:max_allocation_size_mb=512");
    return;
  }
  PdnDoc d;
  d.width = d.height = 16384;
  // The 1 MiB of chunk data is there to get past the check on compressed size: 1 GiB / 1032 is
  // about 1,040,448 bytes and 1 MiB is 1,048,576. The zeros are not gzip, so if the pixel memory
  // were granted the message would be about an invalid chunk and the test would fail.
  d.blocks = {PdnBlock{.length = std::int64_t{1} << 30, .section = section(0, 1u << 20, {{0, Bytes(1u << 20, 0)}})}};
  const Bytes file = pdn_file(d);
  // In this style the child starts the test program afresh and runs this test up to the
  // EXPECT_EXIT, instead of going on from a bare fork. The code above it therefore runs again in
  // the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child: its address space capped at what it maps now plus 512 MiB.
  const auto import_short_of_memory = [&] {
    // If the limit cannot be set the child leaves with 2, which does not match the expected 0, so
    // the test cannot pass without the memory shortage. Under the address sanitizer the
    // allocator's limit takes its place.
    if (!address_sanitizer_linked() && !testing::cap_address_space(std::uint64_t{512} << 20)) std::_Exit(2);
    // EXPECT_EXIT searches the child's stderr for the expected text, so the message has to be
    // printed there.
    std::fprintf(stderr, "%s\n", outcome(file).c_str());
    // _Exit skips destructors and exit handlers, which might need memory the child no longer has.
    // The message is not lost, since stderr is unbuffered.
    std::_Exit(0);
  };
  EXPECT_EXIT(import_short_of_memory(), ::testing::ExitedWithCode(0),
              "unsupported: not enough memory for a 1024 MB image");
}

TEST(PdnImport, CancelStopsTheImport) {
  const Bytes file = pdn_file(two_layers());
  // Cancelled at each of the checks the import makes, from the first to the last.
  int checks = 0;
  // A counting run: the condition is never true, so the import completes and `checks` ends as the
  // number of times it asked. The null second member means that no progress is wanted.
  ASSERT_TRUE(io::pdn::import("c", file, {[&] { return ++checks < 0; }, nullptr}));
  // With more than ten checks, the first, the middle and the last below are three different places
  // in the import.
  ASSERT_GT(checks, 10);
  // This relies on the import making the same checks each time for the same file. Stopping at the
  // last one shows that even a cancel at the very end gives an error and not a finished document.
  for (int stop_at : {1, checks / 2, checks}) {
    int n = 0;
    // Using >= keeps the answer at "cancelled" once it has been given, should the importer ask
    // again while it unwinds.
    const auto r = io::pdn::import("c", file, {[&] { return ++n >= stop_at; }, nullptr});
    ASSERT_FALSE(r) << stop_at;
    EXPECT_EQ(r.error().kind, io::IoError::Kind::Cancelled) << stop_at;
  }
}

// A .pdn document written by mono: the document's classes in their own shapes (the
// layer list an ArrayList, the bitmap layer's inherited members), its object graph written
// by BinaryFormatter, then plain pixel chunks in reverse order.
constexpr const char* kDocumentProgram = R"cs(
using System; using System.IO; using System.Collections;
using System.Runtime.Serialization.Formatters.Binary;
namespace PaintDotNet {
  [Serializable] public class LayerList : ArrayList {}
  [Serializable] public class MemoryBlock { public long length64; public bool hasParent; public bool deferred = true; }
  [Serializable] public class Surface { public int width, height, stride; public MemoryBlock scan0; }
  [Serializable] public abstract class UserBlendOp {}
  [Serializable] public class UserBlendOps {
    [Serializable] public class NormalBlendOp : UserBlendOp {}
    [Serializable] public class MultiplyBlendOp : UserBlendOp {}
  }
  [Serializable] public abstract class Layer {
    [Serializable] public class LayerProperties { public string name; public bool visible; public bool isBackground; public byte opacity; }
    private int width, height; private LayerProperties properties;
    protected Layer(int w, int h, LayerProperties p) { width = w; height = h; properties = p; }
  }
  [Serializable] public class BitmapLayer : Layer {
    [Serializable] public class BitmapLayerProperties { public UserBlendOp blendOp; }
    private BitmapLayerProperties properties; private Surface surface;
    public BitmapLayer(int w, int h, Layer.LayerProperties p, UserBlendOp op, Surface s) : base(w, h, p) {
      properties = new BitmapLayerProperties { blendOp = op }; surface = s;
    }
  }
  [Serializable] public class Document { public int width, height; public LayerList layers = new LayerList(); public object userMetadataItems; }
  public static class Program {
    static void Be(Stream f, int v) { f.WriteByte((byte)(v >> 24)); f.WriteByte((byte)(v >> 16)); f.WriteByte((byte)(v >> 8)); f.WriteByte((byte)v); }
    public static void Main(string[] args) {
      const int W = 3, H = 2, Stride = 16, L = Stride * H, S = 5;
      var doc = new Document { width = W, height = H, userMetadataItems = new string[] { "exif" } };
      var data = new byte[2][];
      var blocks = new MemoryBlock[2];
      for (int k = 0; k < 2; ++k) {
        data[k] = new byte[L];
        for (int j = 0; j < L; ++j) data[k][j] = (byte)(k * 100 + j);
        blocks[k] = new MemoryBlock { length64 = L };
      }
      doc.layers.Add(new BitmapLayer(W, H, new Layer.LayerProperties { name = "Background", visible = true, isBackground = true, opacity = 255 },
                                     new UserBlendOps.NormalBlendOp(), new Surface { width = W, height = H, stride = Stride, scan0 = blocks[0] }));
      doc.layers.Add(new BitmapLayer(W, H, new Layer.LayerProperties { name = "Top", visible = false, opacity = 128 },
                                     new UserBlendOps.MultiplyBlendOp(), new Surface { width = W, height = H, stride = Stride, scan0 = blocks[1] }));
      using (var f = File.Create(args[0])) {
        var header = System.Text.Encoding.UTF8.GetBytes("<pdnImage width=\"3\" height=\"2\" />");
        f.Write(new byte[] { (byte)'P', (byte)'D', (byte)'N', (byte)'3', (byte)header.Length, 0, 0 }, 0, 7);
        f.Write(header, 0, header.Length);
        f.WriteByte(0); f.WriteByte(1);
        new BinaryFormatter().Serialize(f, doc);
        for (int k = 0; k < 2; ++k) {
          f.WriteByte(1); Be(f, S);
          int n = (L + S - 1) / S;
          for (int i = n - 1; i >= 0; --i) {
            int size = Math.Min(S, L - i * S);
            Be(f, i); Be(f, size); f.Write(data[k], i * S, size);
          }
        }
      }
    }
  }
}
)cs";

// The file mono writes, once per process; empty when mono is missing or fails.
const Bytes& mono_document() {
  // The lambda runs on the first call and its result is kept, so both tests that need the file
  // share one compile and one run, and an empty result is not tried again.
  static const Bytes file = [] {
    if (!std::filesystem::exists("/usr/bin/mcs") || !std::filesystem::exists("/usr/bin/mono")) return Bytes{};
    testing::TempDir dir;
    const auto src = dir.path / "doc.cs", exe = dir.path / "doc.exe", out = dir.path / "doc.pdn";
    // The stream is a temporary that closes at the end of this statement, so the source is
    // complete on disk before the compiler reads it.
    std::ofstream(src) << kDocumentProgram;
    // The || runs the program only after a successful compile. Warning 414 is about private fields
    // that are assigned but never read, as in these classes, whose fields exist only to be
    // serialized.
    if (testing::run_tool({"/usr/bin/mcs", "-nologo", "-nowarn:414", "-out:" + exe.string(), src.string()}).status != 0 ||
        testing::run_tool({"/usr/bin/mono", exe.string(), out.string()}).status != 0)
      return Bytes{};
    std::ifstream in(out, std::ios::binary);
    // The file is read into memory here, while `dir` still exists. The extra parentheses keep the
    // compiler from reading the line as a function declaration.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return file;
}

TEST(PdnImport, OpensADocumentWrittenByMono) {
  const Bytes& file = mono_document();
  if (file.empty()) BREVANTO_TOOL_MISSING() << "mono's C# compiler and runtime (mono-mcs) are not installed";
  const auto r = io::import("mono.pdn", file, io::ImportOptions{0, io::interrupt::never()});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.layers.size(), 2u);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"Paint.NET document metadata was not imported"});
  // These values repeat the ones set in kDocumentProgram and must be changed together with them;
  // 128.0f / 255.0f is the byte opacity 128.
  const struct {
    const char* name;
    bool visible;
    float opacity;
    BlendMode blend;
  } want[] = {{"Background", true, 1.0f, BlendMode::Normal}, {"Top", false, 128.0f / 255.0f, BlendMode::Multiply}};
  for (int k = 0; k < 2; ++k) {
    const Layer& l = r->document.layers[static_cast<std::size_t>(k)];
    EXPECT_EQ(l.name, want[k].name);
    EXPECT_EQ(l.visible, want[k].visible) << k;
    EXPECT_EQ(l.opacity, want[k].opacity) << k;
    EXPECT_EQ(l.blend, want[k].blend) << k;
    // The C# program fills block k with k * 100 + j, the same bytes as block_bytes with that seed.
    // Each block has 32 bytes in chunks of 5, so there are seven chunks, the last one of 2 bytes
    // and written first.
    EXPECT_EQ(layer_rgba(l, 3, 2), expected_rgba(block_bytes(16, 2, k * 100), 16, 3, 2)) << k;
  }
}

// The largest single allocation while armed (sanitizer pass only).
std::atomic<bool> armed{false};
// Atomic because the hook runs on whichever thread allocates.
std::atomic<std::size_t> largest{0};
// Called from inside the allocator, so it must not allocate itself; it touches nothing but the two
// atomics.
void on_malloc(const volatile void*, std::size_t size) {
  if (!armed.load(std::memory_order_relaxed)) return;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // Raises the maximum without a lock. A failed exchange loads the current value into `seen`: with
  // size 300 and seen 100, if another thread has just stored 500, the exchange fails, seen becomes
  // 500 and the loop ends with the larger value kept.
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
// The install function takes a pair of hooks; frees are of no interest here.
void on_free(const volatile void*) {}

// One to four mutations, favouring the graph's head and the extreme values of counts.
Bytes mutate(Bytes b, std::mt19937_64& rng) {
  const int n = 1 + static_cast<int>(rng() % 4);
  // Truncating or erasing can leave nothing, and the next `% b.size()` would then divide by zero,
  // so the loop stops at an empty document.
  for (int k = 0; k < n && !b.empty(); ++k) {
    const std::size_t pos = rng() % b.size();
    switch (rng() % 6) {
      case 0: b[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: {
        static constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x0F, 0x40};
        b[pos] = kValues[rng() % std::size(kValues)];
        break;
      }
      case 2:
        // Each byte is chosen separately, so one outcome in sixteen is FF FF FF 7F, the largest
        // signed 32-bit number in little-endian order. Near the end of the data fewer than four
        // bytes are changed.
        for (std::size_t i = 0; i < 4 && pos + i < b.size(); ++i) b[pos + i] = (rng() & 1) ? 0xFF : 0x7F;
        break;
      // The new size is between 0 and size - 1, so at least one byte is always cut off.
      case 3: b.resize(rng() % b.size()); break;
      case 4: {
        // Since pos is below the size, the length is at least 1, and the min keeps the erased
        // range inside the data.
        const std::size_t len = std::min<std::size_t>(1 + rng() % 16, b.size() - pos);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        break;
      }
      default: {
        const std::size_t len = std::min<std::size_t>(1 + rng() % 24, b.size() - pos);
        // The run is copied out first because a vector's insert must not be given a range of the
        // vector itself. The copy goes in front of the original, so the bytes appear twice in a
        // row.
        const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), run.begin(), run.end());
      }
    }
  }
  return b;
}

TEST(PdnImport, MutatedDocumentsAndGraphsGiveResultsOrErrors) {
  if (address_sanitizer_linked()) {
    // The hook function is a weak symbol, which is null when no runtime provides it; calling it
    // then would crash, so the test fails here instead.
    ASSERT_NE(__sanitizer_install_malloc_and_free_hooks, nullptr);
    // Static so that repeating the test in one process does not install the hooks a second time. A
    // result of 0 means they were not installed.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    ASSERT_TRUE(hooked);
  }
  // A second seed with a boxed blend number and metadata, so that mutations also reach those
  // records of the graph.
  PdnDoc numbered = two_layers();
  numbered.metadata_items = 2;
  numbered.layers[0].boxed = true, numbered.layers[0].blend_mode = 4;
  std::vector<Bytes> seeds = {pdn_file(two_layers()), pdn_file(numbered)};
  if (!mono_document().empty()) seeds.push_back(mono_document());
  std::vector<Bytes> graphs;  // the object graphs alone: from after the 00 01 marker
  for (const Bytes& s : seeds) {
    // Each seed must open, and its graph must parse, before it is damaged; a seed that is already
    // refused would make the rounds below test little.
    ASSERT_TRUE(io::pdn::fuzz_import(s));
    // The header length is a 24-bit little-endian number in bytes 4 to 6. The text starts at 7 and
    // the marker takes 2 bytes, hence 9 + t. The slice runs to the end of the file, so the pixel
    // data still follows the graph, and fuzz_parse has to accept that.
    const std::size_t t = s[4] | (s[5] << 8) | (s[6] << 16);
    graphs.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(9 + t), s.end());
    ASSERT_TRUE(io::pdn::nrbf::fuzz_parse(graphs.back()));
  }
  // A fixed seed makes the mutations repeatable, but only with the same list of seeds: without
  // mono's document, i % seeds.size() picks other files and the random numbers are used
  // differently.
  std::mt19937_64 rng(0x9D1Bu);
  const std::size_t rounds = testing::scaled(4000, 200);
  std::size_t opened = 0, parsed = 0;
  largest = 0;
  // Armed only around the rounds, so building the seeds and running mono do not count towards the
  // maximum.
  armed = true;
  for (std::size_t i = 0; i < rounds; ++i) {
    // The results are counted but not judged, since a mutated document may still be valid. What
    // fails here is a crash, a sanitizer report or an allocation above the limit checked at the
    // end.
    opened += io::pdn::fuzz_import(mutate(seeds[i % seeds.size()], rng));
    parsed += io::pdn::nrbf::fuzz_parse(mutate(graphs[i % graphs.size()], rng));
  }
  armed = false;
  // The counts go into the test report, where a fall towards zero would show that the mutations
  // have become too destructive to get far into the importer.
  RecordProperty("opened", static_cast<int>(opened));
  RecordProperty("parsed", static_cast<int>(parsed));
  RecordProperty("largest_allocation", static_cast<int>(largest.load()));
  EXPECT_LT(largest.load(), std::size_t{64} << 20);  // stays 0 without the address sanitizer
}

}  // namespace pdn_import_test
}  // namespace brevanto
