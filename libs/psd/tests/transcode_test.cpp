// The byte-order transcoder of layered-TIFF PSD data, on hand-laid bytes: the walk over
// blocks and resources, what is kept, converted or dropped with which note, nesting, the
// structures with layouts of their own, and a round trip of every case to the other
// order and back. A little-endian case is its big-endian bytes reversed field by field,
// written here independently of the transcoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "psd/file.hpp"
#include "psd/tiff.hpp"
#include "psd/tiff/transcode.hpp"

namespace brevanto {
namespace transcode_test {

using Bytes = std::vector<std::uint8_t>;
namespace tx = psd::tiff::transcode;

// Field writers in either order.
struct Out {
  bool le = false;
  Bytes b;
  Out& n(std::uint64_t v, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
      b.push_back(static_cast<std::uint8_t>(le ? v >> (8 * i) : v >> (8 * (width - 1 - i))));
    return *this;
  }
  Out& code(std::string_view c) {
    if (le)
      b.insert(b.end(), c.rbegin(), c.rend());
    else
      b.insert(b.end(), c.begin(), c.end());
    return *this;
  }
  Out& raw(const Bytes& r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
  // A tagged block: signature, key, 4-byte length, body (already in this order), padding.
  Out& block(std::string_view sig, std::string_view key, const Bytes& body, std::size_t pad = 0) {
    code(sig).code(key).n(body.size(), 4).raw(body);
    b.insert(b.end(), pad, 0);
    return *this;
  }
};

Out be() { return Out{false, {}}; }
Out le() { return Out{true, {}}; }

tx::Converted convert(const Bytes& in, bool from_le, bool psb = false) {
  auto r = tx::transcode_blocks(in, psb, from_le, !from_le);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : tx::Converted{};
}

// A version-16 descriptor of class "null" with one "long" item "Wdth" = v, in an order.
Bytes descriptor(bool little, std::uint32_t v, std::string_view type = "long") {
  Out o{little, {}};
  o.n(16, 4).n(0, 4).n(0, 4).code("null").n(1, 4).n(0, 4).code("Wdth").code(type).n(v, 4);
  return o.b;
}

TEST(Transcode, BlockWalkCases) {
  struct Case {
    const char* what;
    Bytes little, big;  // the same data in each order
    std::vector<std::string> notes_to_big;
  };
  const Case cases[] = {
      {"lyid: the value reversed", le().block("8BIM", "lyid", le().n(0x01020304, 4).b).b,
       be().block("8BIM", "lyid", be().n(0x01020304, 4).b).b, {}},
      {"a descriptor block", le().block("8BIM", "SoCo", descriptor(true, 7)).b,
       be().block("8BIM", "SoCo", descriptor(false, 7)).b, {}},
      {"an unknown block shaped as a descriptor after a 32-bit field",
       le().block("8BIM", "abcd", le().n(5, 4).raw(descriptor(true, 9)).b).b,
       be().block("8BIM", "abcd", be().n(5, 4).raw(descriptor(false, 9)).b).b, {}},
      {"lsct with a blend key", le().block("8BIM", "lsct", le().n(1, 4).code("8BIM").code("norm").b).b,
       be().block("8BIM", "lsct", be().n(1, 4).code("8BIM").code("norm").b).b, {}},
      {"luni", le().block("8BIM", "luni", le().n(2, 4).n('A', 2).n('b', 2).b).b,
       be().block("8BIM", "luni", be().n(2, 4).n('A', 2).n('b', 2).b).b, {}},
      {"one to three bytes of padding before the next block",
       le().block("8BIM", "lyid", le().n(1, 4).b, 2).block("8BIM", "lspf", le().n(3, 4).b, 3).b,
       be().block("8BIM", "lyid", be().n(1, 4).b, 2).block("8BIM", "lspf", be().n(3, 4).b, 3).b, {}},
      {"FMsk words and a tail", le().block("8BIM", "FMsk", le().n(1, 2).n(2, 2).b).raw({9, 9}).b,
       be().block("8BIM", "FMsk", be().n(1, 2).n(2, 2).b).raw({9, 9}).b, {}},
      {"the descriptor's unknown OSType keeps the block as stored",
       le().block("8BIM", "SoCo", descriptor(true, 7, "abcd")).b,
       be().code("MIB8").code("SoCo").n(descriptor(true, 7, "abcd").size(), 4).raw(descriptor(true, 7, "abcd")).b,
       {"SoCo block (36 bytes) kept as stored, in little-endian layout: unsupported: descriptor OSType \"abcd\""}},
      {"photo filter version 4 is kept as stored", le().block("8BIM", "phfl", le().n(4, 2).n(0, 2).b).b,
       be().code("MIB8").code("phfl").n(4, 4).raw(le().n(4, 2).n(0, 2).b).b,
       {"phfl block (4 bytes) kept as stored, in little-endian layout: unsupported: photo filter version 4"}},
      {"an unknown layout is kept without a note", le().block("8BIM", "zzzz", {1, 2, 3, 4, 5}).b,
       be().code("MIB8").code("zzzz").n(5, 4).raw({1, 2, 3, 4, 5}).b, {}},
  };
  for (const Case& c : cases) {
    const auto big = convert(c.little, true);
    EXPECT_EQ(big.bytes, c.big) << c.what;
    EXPECT_EQ(big.notes, c.notes_to_big) << c.what;
    // And back: the little-endian input again, byte for byte.
    const auto little = convert(big.bytes, false);
    EXPECT_EQ(little.bytes, c.little) << c.what;
    EXPECT_TRUE(little.notes.empty()) << c.what;
  }
}

TEST(Transcode, WhatIsCopiedOrDropped) {
  // Fewer than 12 bytes, or no signature of the input order: unchanged.
  for (const Bytes& in : {Bytes{1, 2, 3}, be().block("8BIM", "lyid", be().n(1, 4).b).b, Bytes(20, 0)}) {
    const auto r = convert(in, true);
    EXPECT_EQ(r.bytes, in);
    EXPECT_TRUE(r.notes.empty());
  }
  // An "8BIM" block inside little-endian data ends the walk there.
  Bytes mixed = le().block("8BIM", "lyid", le().n(1, 4).b).b;
  const Bytes stray = be().block("8BIM", "lyid", be().n(2, 4).b).b;
  mixed.insert(mixed.end(), stray.begin(), stray.end());
  const auto m = convert(mixed, true);
  EXPECT_EQ(m.bytes, be().block("8BIM", "lyid", be().n(1, 4).b).block("8BIM", "lyid", be().n(2, 4).b).b);
  // To little-endian an unknown big-endian layout is dropped, with its note.
  const auto dropped = convert(be().block("8BIM", "zzzz", {1, 2, 3, 4, 5}, 3).block("8BIM", "lyid", be().n(1, 4).b).b, false);
  EXPECT_EQ(dropped.bytes, le().block("8BIM", "lyid", le().n(1, 4).b).b);
  EXPECT_EQ(dropped.notes, (std::vector<std::string>{
                               "zzzz block (5 bytes) dropped: its layout is unknown and cannot be converted to the file's byte order"}));
  // 46B8 converts to 8B64; with the PSB rules a long key has an 8-byte length.
  const Bytes long_le = le().code("8B64").code("FMsk").n(2, 8).n(7, 2).b;
  const auto long_be = convert(long_le, true, true);
  EXPECT_EQ(long_be.bytes, be().code("8B64").code("FMsk").n(2, 8).n(7, 2).b);
  EXPECT_EQ(convert(long_be.bytes, false, true).bytes, long_le);
  // Equal orders leave an unknown layout alone and fail on a broken known one.
  const Bytes broken = be().block("8BIM", "phfl", be().n(4, 2).b).b;
  const auto same = tx::transcode_blocks(broken, false, false, false);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message(), "invalid data: phfl block: unsupported: photo filter version 4");
  // A body longer than the data is fatal.
  const auto short_body = tx::transcode_blocks(be().code("8BIM").code("lyid").n(40, 4).n(0, 4).b, false, false, true);
  ASSERT_FALSE(short_body);
  EXPECT_EQ(short_body.error().kind, psd::PsdError::Kind::UnexpectedEof);
}

// A layer-info body of one layer (no channels) whose tagged blocks hold `inner`.
Bytes layer_info(bool little, const Bytes& inner) {
  Out extra{little, {}};
  extra.n(0, 4).n(0, 4).n(0, 1).raw({0, 0, 0}).raw(inner);
  Out o{little, {}};
  o.n(1, 2).n(0, 4).n(0, 4).n(2, 4).n(3, 4).n(0, 2).code("8BIM").code("norm").raw({255, 0, 8, 0});
  o.n(extra.b.size(), 4).raw(extra.b);
  return o.b;
}

// `levels` "Layr" blocks each inside the previous one's layer.
Bytes nested(bool little, int levels) {
  Bytes inner = Out{little, {}}.block("8BIM", "lyid", Out{little, {}}.n(42, 4).b).b;
  for (int i = 0; i < levels; ++i) inner = Out{little, {}}.block("8BIM", "Layr", layer_info(little, inner)).b;
  return inner;
}

TEST(Transcode, SixtyFourLevelsOfBlocksConvertAndSixtyFiveDoNot) {
  const auto ok = convert(nested(false, 63), false);
  EXPECT_TRUE(ok.notes.empty()) << ok.notes.front();
  EXPECT_EQ(ok.bytes, nested(true, 63));
  EXPECT_EQ(convert(ok.bytes, true).bytes, nested(false, 63));
  // 63 layer blocks and the lyid inside the last: 64 levels. One more fails the innermost.
  const auto deep = convert(nested(false, 64), false);
  ASSERT_EQ(deep.notes.size(), 1u);
  EXPECT_EQ(deep.notes[0], "lyid block (4 bytes) dropped: limit exceeded: tagged block nesting too deep");
  const auto kept = convert(nested(true, 64), true);
  ASSERT_EQ(kept.notes.size(), 1u);
  EXPECT_EQ(kept.notes[0], "lyid block (4 bytes) kept as stored, in little-endian layout: limit exceeded: tagged block nesting too deep");
}

TEST(Transcode, LayerRecordsAndChannels) {
  // One layer of 2 rows with an RLE channel (two 2-byte counts) and a raw 16-bit one.
  const auto body = [](bool little) {
    Out extra{little, {}};
    extra.n(0, 4).n(0, 4).n(3, 1).raw({'n', 'a', 'm'});
    Out rle{little, {}};
    rle.n(1, 2).n(3, 2).n(3, 2).raw({0xFE, 7, 0, 0xFE, 8, 0});
    Out raw16{little, {}};
    raw16.n(0, 2).raw({1, 2, 3, 4});  // samples are never swapped
    Out o{little, {}};
    o.n(0xFFFF, 2).n(0, 4).n(0, 4).n(2, 4).n(2, 4).n(2, 2);
    o.n(0, 2).n(rle.b.size(), 4).n(0xFFFE, 2).n(raw16.b.size(), 4);
    o.code("8BIM").code("norm").raw({255, 0, 8, 0}).n(extra.b.size(), 4).raw(extra.b).raw(rle.b).raw(raw16.b);
    return o.b;
  };
  const Bytes little = Out{true, {}}.block("8BIM", "Layr", body(true)).b;
  const Bytes big = Out{false, {}}.block("8BIM", "Layr", body(false)).b;
  const auto b = convert(little, true);
  EXPECT_EQ(b.bytes, big);
  EXPECT_TRUE(b.notes.empty());
  EXPECT_EQ(convert(big, false).bytes, little);
  // 65 channels fail the block; a channel stored as 1 byte too.
  Out many{false, {}};
  many.n(1, 2).n(0, 4).n(0, 4).n(1, 4).n(1, 4).n(65, 2);
  for (int i = 0; i < 65; ++i) many.n(0, 2).n(0, 4);
  many.code("8BIM").code("norm").raw({255, 0, 0, 0}).n(12, 4).n(0, 4).n(0, 4).raw({0, 0, 0, 0});
  const auto refused = convert(be().block("8BIM", "Layr", many.b).b, false);
  ASSERT_EQ(refused.notes.size(), 1u);
  EXPECT_EQ(refused.notes[0], "Layr block (" + std::to_string(many.b.size()) + " bytes) dropped: limit exceeded: too many channels in layer");
}

// A fuzzed layer section whose second layer record has a filler byte of 0x46 (control:
// the same with 0): big-endian to little-endian and back gives the bytes read, or the
// first conversion says what it changed, and a further round trip changes nothing.
TEST(Transcode, LayerRecordFillerRoundTrips) {
  for (const char* name : {"transcode_layer_record_filler_0.bin", "transcode_layer_record_filler_0x46.bin"}) {
    SCOPED_TRACE(name);
    const Bytes in = testing::read_file_bytes<Bytes>(std::string(BREVANTO_PSD_TEST_DATA) + "/" + name);
    ASSERT_FALSE(in.empty());
    const auto little = tx::transcode_blocks(in, false, false, true);
    ASSERT_TRUE(little) << little.error().message();
    const auto big = tx::transcode_blocks(little->bytes, false, true, false);
    ASSERT_TRUE(big) << big.error().message();
    if (little->notes.empty() && big->notes.empty()) { EXPECT_EQ(big->bytes, in); }
    const auto little2 = tx::transcode_blocks(big->bytes, false, false, true);
    ASSERT_TRUE(little2) << little2.error().message();
    EXPECT_EQ(little2->bytes, little->bytes);
    const auto big2 = tx::transcode_blocks(little2->bytes, false, true, false);
    ASSERT_TRUE(big2) << big2.error().message();
    EXPECT_EQ(big2->bytes, big->bytes);
    EXPECT_EQ(big->bytes, in) << ::testing::PrintToString(little->notes) << ::testing::PrintToString(big->notes);
  }
}

TEST(Transcode, Resources) {
  const auto res = [](bool little, std::uint16_t id, const Bytes& data) {
    Out o{little, {}};
    o.code("8BIM").n(id, 2).raw({0, 0}).n(data.size(), 4).raw(data);
    if (data.size() % 2) o.b.push_back(0);
    return o.b;
  };
  const Bytes resolution_le = le().n(72 << 16, 4).n(1, 2).n(2, 2).n(72 << 16, 4).n(1, 2).n(2, 2).b;
  const Bytes resolution_be = be().n(72 << 16, 4).n(1, 2).n(2, 2).n(72 << 16, 4).n(1, 2).n(2, 2).b;
  Bytes knot_le = le().n(1, 2).b, knot_be = be().n(1, 2).b;
  for (int i = 0; i < 6; ++i) {
    Out a{true, std::move(knot_le)};
    a.n(0x01000000u + static_cast<std::uint32_t>(i), 4);
    knot_le = std::move(a.b);
    Out c{false, std::move(knot_be)};
    c.n(0x01000000u + static_cast<std::uint32_t>(i), 4);
    knot_be = std::move(c.b);
  }
  Bytes little, big;
  for (const Bytes& r : {res(true, 1005, resolution_le), res(true, 2997, knot_le), res(true, 2998, knot_le),
                         res(true, 1000, {1, 2, 3})})
    little.insert(little.end(), r.begin(), r.end());
  for (const Bytes& r : {res(false, 1005, resolution_be), res(false, 2997, knot_be), res(false, 2998, knot_le),
                         res(false, 1000, {1, 2, 3})})
    big.insert(big.end(), r.begin(), r.end());
  const auto r = tx::transcode_resources(little, true, false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->bytes, big);
}

// A descriptor holding `levels` descriptors one inside the other ("Objc" values).
Bytes nested_descriptor(bool little, int levels) {
  Out inner{little, {}};
  inner.n(0, 4).n(0, 4).code("null").n(0, 4);
  for (int i = 0; i < levels; ++i) {
    Out o{little, {}};
    o.n(0, 4).n(0, 4).code("null").n(1, 4).n(0, 4).code("Chld").code("Objc").raw(inner.b);
    inner = o;
  }
  return Out{little, {}}.n(16, 4).raw(inner.b).b;
}

TEST(Transcode, StructuresOfTheirOwn) {
  struct Case {
    const char* what;
    std::function<Bytes(bool)> body;  // the block body in an order
    const char* key;
    std::string note;  // of the little-endian to big-endian conversion ("#": the body's length); empty: converted
  };
  const Case cases[] = {
      {"an empty list value", [](bool l) { return Out{l, {}}.n(16, 4).n(0, 4).n(0, 4).code("null").n(1, 4).n(0, 4).code("List").code("VlLs").n(0, 4).b; },
       "SoCo", ""},
      {"descriptors 63 deep", [](bool l) { return nested_descriptor(l, 63); }, "SoCo", ""},
      {"descriptors 64 deep", [](bool l) { return nested_descriptor(l, 64); }, "SoCo",
       "SoCo block (# bytes) kept as stored, in little-endian layout: limit exceeded: descriptor nesting too deep"},
      {"more items announced than bytes", [](bool l) { return Out{l, {}}.n(16, 4).n(0, 4).n(0, 4).code("null").n(3, 4).n(0, 4).b; },
       "SoCo", "SoCo block (# bytes) kept as stored, in little-endian layout: unexpected end of data at offset 20 (needed 26 more bytes)"},
      {"a version-0 drop shadow",
       [](bool l) {
         Out r{l, {}};
         r.n(0, 4).n(5, 4).n(75, 4).n(120, 4).n(3, 4).n(0, 2).n(1, 2).n(2, 2).n(3, 2).n(0, 2).code("8BIM").code("mul ").raw({1, 1, 191});
         Out o{l, {}};
         o.n(0, 2).n(1, 2).code("8BIM").code("dsdw").n(r.b.size(), 4).raw(r.b);
         return o.b;
       },
       "lrFX", ""},
      {"filter effects with 65 channels",
       [](bool l) {
         Out fx{l, {}};
         fx.n(0, 4).n(0, 4).n(1, 4).n(1, 4).n(8, 4).n(65, 4);
         Out all{l, {}};
         all.raw({0}).n(1, 4).n(fx.b.size(), 8).raw(fx.b);
         return Out{l, {}}.n(1, 4).n(all.b.size(), 8).raw(all.b).b;
       },
       "FXid", "FXid block (# bytes) kept as stored, in little-endian layout: limit exceeded: filter effects: too many channels"},
      {"an annotation of length 3", [](bool l) { return Out{l, {}}.n(2, 2).n(1, 2).n(1, 4).n(3, 4).b; }, "Anno",
       "Anno block (# bytes) kept as stored, in little-endian layout: invalid data: length shorter than its own field"},
      {"a pattern list of a zero length and a short tail", [](bool l) { return Out{l, {}}.n(0, 4).raw({7, 7}).b; }, "Patt", ""},
      {"curves of two channels", [](bool l) { return Out{l, {}}.raw({0}).n(1, 2).n(3, 4).n(1, 2).n(0, 2).n(0, 2).n(1, 2).n(255, 2).n(255, 2).b; },
       "curv", ""},
  };
  for (const Case& c : cases) {
    const Bytes little = le().block("8BIM", c.key, c.body(true)).b;
    const auto big = convert(little, true);
    if (c.note.empty()) {
      EXPECT_EQ(big.bytes, be().block("8BIM", c.key, c.body(false)).b) << c.what;
      EXPECT_TRUE(big.notes.empty()) << c.what << ": " << big.notes.front();
    } else {
      std::string note = c.note;
      note.replace(note.find('#'), 1, std::to_string(c.body(true).size()));
      EXPECT_EQ(big.notes, std::vector<std::string>{note}) << c.what;
    }
    EXPECT_EQ(convert(big.bytes, false).bytes, little) << c.what;
  }
}

// Metadata settings drop single items: to little-endian an unknown item that is no
// descriptor goes with its note and the count shrinks.
TEST(Transcode, MetadataSettingsDropItems) {
  const auto shmd = [](bool l, bool with_unknown) {
    Out o{l, {}};
    o.n(with_unknown ? 2 : 1, 4);
    if (with_unknown) o.code("8BIM").code("abcd").raw({1, 0, 0, 0}).n(5, 4).raw({9, 9, 9, 9, 9});
    const Bytes d = descriptor(l, 4);
    o.code("8BIM").code("cust").raw({1, 0, 0, 0}).n(d.size(), 4).raw(d);
    return o.b;
  };
  const auto r = convert(be().block("8BIM", "shmd", shmd(false, true)).b, false);
  EXPECT_EQ(r.bytes, le().block("8BIM", "shmd", shmd(true, false)).b);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"shmd item abcd dropped: unsupported: metadata item \"abcd\""}));
}

// Mutations of a valid payload in both orders: the transcoder answers each, and never reads
// past its input (the sanitizer pass checks).
TEST(Transcode, MutatedInputNeverCrashes) {
  const Bytes seeds[] = {nested(false, 3), nested(true, 3), le().block("8BIM", "SoCo", descriptor(true, 7)).b};
  std::mt19937 rng(0x7eb1);
  for (const Bytes& seed : seeds) {
    for (std::size_t cut = 0; cut < seed.size(); cut += 3) (void)tx::fuzz(std::span(seed).first(cut));
    for (int i = 0; i < 2000; ++i) {
      Bytes m = seed;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
      (void)tx::fuzz(m);
    }
  }
}

// A layered PSD written by GIMP (two layers, one with a mask and Multiply at half opacity):
// its layer data goes to little-endian without a note and back to the very same bytes.
TEST(Transcode, GimpLayerDataRoundTripsByteForByte) {
  if (!std::filesystem::exists("/usr/bin/gimp")) BREVANTO_TOOL_MISSING() << "GIMP is missing";
  testing::TempDir dir;
  const std::string path = (dir.path / "g.psd").string();
  const std::string script =
      "(let* ((img (car (gimp-image-new 20 10 RGB)))"
      " (a (car (gimp-layer-new img 20 10 RGBA-IMAGE \"a\" 100 LAYER-MODE-NORMAL)))"
      " (b (car (gimp-layer-new img 12 6 RGBA-IMAGE \"b\" 50 LAYER-MODE-MULTIPLY))))"
      " (gimp-image-insert-layer img a 0 0) (gimp-image-insert-layer img b 0 0)"
      " (gimp-drawable-fill a FILL-FOREGROUND) (gimp-layer-set-offsets b 3 2)"
      " (gimp-layer-add-mask b (car (gimp-layer-create-mask b ADD-MASK-WHITE)))"
      " (file-psd-save RUN-NONINTERACTIVE img b \"" + path + "\" \"g.psd\" 1 0) (gimp-quit 0))";
  const auto run = testing::run_tool({"/usr/bin/gimp", "-i", "-n", "-d", "-f", "-b", script},
                                     {.errors = testing::ToolErrors::Discarded});
  ASSERT_TRUE(std::filesystem::exists(path)) << run.status;
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes(std::istreambuf_iterator<char>(in), {});
  const auto file = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->layer_info);
  ASSERT_EQ(file->layer_info->records.size(), 2u);
  const auto payload = psd::ImageSourceData::from_psd(*file).to_bytes(false);
  ASSERT_TRUE(payload) << payload.error().message();
  const auto blocks = std::span(payload->bytes).subspan(36);
  const auto little = tx::transcode_blocks(blocks, false, false, true);
  ASSERT_TRUE(little) << little.error().message();
  EXPECT_TRUE(little->notes.empty()) << little->notes.front();
  EXPECT_NE(little->bytes, Bytes(blocks.begin(), blocks.end()));
  const auto big = tx::transcode_blocks(little->bytes, false, true, false);
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_TRUE(big->notes.empty());
  EXPECT_EQ(big->bytes, Bytes(blocks.begin(), blocks.end()));
  // Read from the little-endian payload, the layers are GIMP's.
  Bytes le_payload(payload->bytes.begin(), payload->bytes.begin() + 36);
  le_payload.insert(le_payload.end(), little->bytes.begin(), little->bytes.end());
  const auto back = psd::ImageSourceData::from_bytes(le_payload);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->data.layer_info->records, file->layer_info->records);
}

}  // namespace transcode_test
}  // namespace brevanto
