#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "psd/compression.hpp"
#include "psd/file.hpp"
#include "psd/tiff.hpp"
#include "psd/swatch_files.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto::psd {
namespace {

namespace fx = psd_fixture;
using fx::Bytes;

Bytes gradient(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i / 5) * 3);
  return b;
}

// A 4x3 RGB file: a pixel layer with RLE channels, a group (divider, child, folder) and a
// masked, hidden layer with raw channels; merged image raw.
fx::File layered_rgb() {
  fx::File f;
  f.width = 4;
  f.height = 3;
  fx::Layer a = fx::layer("Base", 0, 0, 3, 4);
  for (std::int16_t id : {0, 1, 2, -1}) a.channels.push_back({id, gradient(12, std::uint8_t(id * 40 + 1)), 1});
  fx::Layer open = fx::layer("</Layer group>");
  open.blocks = {{"lsct", fx::divider(3)}};
  fx::Layer child = fx::layer("Child é", 1, 1, 3, 3);
  child.blend = "mul ";
  child.opacity = 128;
  for (std::int16_t id : {0, 1, 2}) child.channels.push_back({id, Bytes(4, std::uint8_t(50 + id)), 0});
  child.mask = fx::Mask{1, 1, 2, 2, 255, 2};
  child.channels.push_back({-2, Bytes{0x40}, 0});
  fx::Layer folder = fx::layer("Group");
  folder.flags = 2;
  folder.blocks = {{"lsct", fx::divider(2, "pass")}};
  f.layers = {a, open, child, folder};
  f.merged = gradient(36, 9);
  return f;
}

TEST(PsdReader, HeaderErrorsHaveTheirMessages) {
  struct Case {
    Bytes bytes;
    std::string message;
  };
  fx::File ok;
  Bytes v3 = fx::write(ok);
  v3[5] = 3;
  Bytes ch57 = fx::write(ok);
  ch57[13] = 57;
  fx::File wide;
  wide.width = 300001;
  const Bytes wide_bytes = fx::write(wide);
  const Case cases[] = {
      {{}, "unexpected end of data at offset 0 (needed 4 more bytes)"},
      {{0x50, 0x4B, 3, 4, 0, 0}, "invalid signature [80, 75, 3, 4], expected 8BPS"},
      {v3, "unsupported file version 3"},
      {{'8', 'B', 'P', 'S', 0, 1, 0}, "unexpected end of data at offset 6 (needed 5 more bytes)"},
      {ch57, "invalid data: channel count 57 out of range 1..=56"},
      {Bytes(wide_bytes.begin(), wide_bytes.begin() + 26), "limit exceeded: image dimensions exceed 300000"},
  };
  for (const Case& c : cases) {
    const auto f = PsdFile::from_bytes(c.bytes);
    ASSERT_FALSE(f.has_value()) << c.message;
    EXPECT_EQ(f.error().message(), c.message);
  }
  EXPECT_EQ(color_mode_name(ColorMode::Unknown, 5), "Unknown(5)");
}

TEST(PsdReader, LayerRecordsNamesBlendsMasksAndTree) {
  const Bytes bytes = fx::write(layered_rgb());
  auto f = PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  ASSERT_TRUE(f->layer_info);
  const auto& recs = f->layer_info->records;
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].name(), "Base");
  EXPECT_EQ(recs[2].name(), "Child é");
  EXPECT_EQ(recs[2].blend.kind, BlendKind::Multiply);
  EXPECT_EQ(recs[2].opacity, 128);
  EXPECT_EQ(recs[3].section_divider()->kind, SectionKind::ClosedFolder);
  EXPECT_EQ(recs[3].section_divider()->blend->kind, BlendKind::PassThrough);
  const auto* mask = std::get_if<LayerMask>(&recs[2].mask);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->rect, (Rect{1, 1, 2, 2}));
  EXPECT_EQ(mask->trailing.size(), 2u);
  EXPECT_EQ(*recs[2].decode_channel(-2, 8, false), Bytes{0x40});
  // RLE and raw channels decode to the planes written.
  EXPECT_EQ(*recs[0].decode_channel(1, 8, false), gradient(12, 41));
  EXPECT_EQ(*recs[2].decode_channel(2, 8, false), Bytes(4, 52));
  EXPECT_EQ(recs[0].decode_channel(5, 8, false).error().message(), "invalid data: layer has no channel 5");
  const auto tree = f->layer_tree_max_depth(100);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0], (LayerNode{false, std::nullopt, {}, 0}));
  EXPECT_EQ(tree[1], (LayerNode{true, 1, {LayerNode{false, std::nullopt, {}, 2}}, 3}));
  // Depth 0 keeps the group but drops what is inside it.
  EXPECT_TRUE(f->layer_tree_max_depth(0)[1].children.empty());
  EXPECT_FALSE(f->unreadable_layer_block());
}

TEST(PsdReader, LayersFromAGlobalBlockAndADamagedOne) {
  fx::File f = layered_rgb();
  f.layer_block = "Lr16";
  f.psb = true;
  Bytes bytes = fx::write(f);
  auto p = PsdFile::from_bytes(bytes);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  ASSERT_TRUE(p->layer_info);
  EXPECT_EQ(p->layer_info->records.size(), 4u);
  EXPECT_TRUE(p->global_blocks.empty());
  ASSERT_TRUE(p->layer_info_source);
  EXPECT_EQ(p->layer_info_source->key, code("Lr16"));
  // The count 4 becomes 5000: the block no longer parses, and the file still opens.
  const std::size_t block = 26 + 4 + 4 + 8 + 8 + 4;
  ASSERT_EQ(Bytes(bytes.begin() + block, bytes.begin() + block + 8), (Bytes{'8', 'B', 'I', 'M', 'L', 'r', '1', '6'}));
  bytes[block + 16] = 0x13, bytes[block + 17] = 0x88;
  p = PsdFile::from_bytes(bytes);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_FALSE(p->layer_info);
  ASSERT_EQ(p->global_blocks.size(), 1u);
  const auto bad = p->unreadable_layer_block();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->first, &p->global_blocks[0]);
  EXPECT_EQ(bad->second.kind, PsdError::Kind::UnexpectedEof);
}

// The bytes a file's channels take decoded, recounted from what the fixture was told to
// write: the merged image, and every layer channel over its rectangle (a mask's over the
// mask's), at the file's depth.
std::uint64_t described_bytes(const fx::File& f, bool with_layers = true) {
  const std::uint64_t sample = f.depth <= 8 ? 1 : f.depth / 8;
  std::uint64_t n = std::uint64_t{f.width} * f.height * f.channels * sample;
  if (!with_layers) return n;
  for (const fx::Layer& l : f.layers)
    for (const fx::Channel& c : l.channels) {
      const bool masked = c.id <= -2 && l.mask;
      const std::int64_t w = masked ? l.mask->right - l.mask->left : l.right - l.left;
      const std::int64_t h = masked ? l.mask->bottom - l.mask->top : l.bottom - l.top;
      n += static_cast<std::uint64_t>(w * h) * sample;
    }
  return n;
}

// The decoded size comes from the header and the records alone, wherever the layer info
// lies: the section's own, a PSB's "Lr16" block at 16 bits; a layer info that does not read
// leaves the merged image; claims no file could back saturate without allocating.
TEST(PsdReader, DecodedBytesAreThoseTheHeaderAndTheRecordsDescribe) {
  fx::File sixteen = layered_rgb();
  sixteen.layer_block = "Lr16";
  sixteen.psb = true;
  sixteen.depth = 16;
  fx::File flat = layered_rgb();
  flat.layers.clear();
  flat.layer_section = false;
  fx::File gray = layered_rgb();
  gray.mode = 1;
  gray.channels = 2;
  gray.merged = gradient(24, 3);
  const struct {
    const char* name;
    fx::File file;
  } cases[] = {{"8-bit RGB, the section's layer info", layered_rgb()},
               {"16-bit PSB, an Lr16 block", sixteen},
               {"no layer section", flat},
               {"grayscale with a transparency plane", gray}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = fx::write(c.file);
    auto n = PsdFile::decoded_bytes(bytes);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    EXPECT_EQ(*n, described_bytes(c.file));
  }
  EXPECT_EQ(described_bytes(layered_rgb()), 36u + 48 + 12 + 1);

  // The Lr16 block's count made 5000: its records do not read, the merged image opens alone.
  Bytes damaged = fx::write(sixteen);
  const std::size_t block = 26 + 4 + 4 + 8 + 8 + 4;
  ASSERT_EQ(Bytes(damaged.begin() + block, damaged.begin() + block + 8), (Bytes{'8', 'B', 'I', 'M', 'L', 'r', '1', '6'}));
  damaged[block + 16] = 0x13, damaged[block + 17] = 0x88;
  EXPECT_EQ(PsdFile::decoded_bytes(damaged), described_bytes(sixteen, false));

  // A header claiming the largest canvas, 56 channels of 32 bits, and 1000 records each
  // claiming 300000 x 300000 pixels in 56 channels, in a file of some hundred kilobytes: each
  // claim is counted (some 18 PiB), none allocated.
  fx::File hostile;
  hostile.width = hostile.height = 300000;
  hostile.channels = 56;
  hostile.depth = 32;
  fx::Layer huge = fx::layer("huge", 0, 0, 300000, 300000);
  for (std::int16_t id = 0; id < 56; ++id) huge.channels.push_back({id, Bytes{}, 0});
  hostile.layers.assign(1000, huge);
  const Bytes claims = fx::write(hostile);
  ASSERT_LT(claims.size(), std::size_t{1} << 20);
  EXPECT_EQ(PsdFile::decoded_bytes(claims), 1001 * (300000ull * 300000 * 56 * 4));
  // The header alone: its canvas, 300000 x 300000 x 56 x 4 bytes, whatever follows.
  const Bytes header(claims.begin(), claims.begin() + 26);
  EXPECT_EQ(PsdFile::decoded_bytes(header), 300000ull * 300000 * 56 * 4);
  // A count of 32767 records in a body of a few bytes is refused before anything is walked.
  fx::File counted = layered_rgb();
  Bytes short_body = fx::write(counted);
  const std::size_t count_at = 26 + 4 + 4 + 4 + 4;
  short_body[count_at] = 0x7F, short_body[count_at + 1] = 0xFF;
  EXPECT_EQ(PsdFile::decoded_bytes(short_body), described_bytes(counted, false));

  // The header's own refusals.
  Bytes empty = fx::write(flat);
  empty[18] = empty[19] = empty[20] = empty[21] = 0;  // width 0
  EXPECT_EQ(PsdFile::decoded_bytes(empty).error().message(), "invalid data: image dimensions 0x3 must be at least 1x1");
  EXPECT_FALSE(PsdFile::decoded_bytes(Bytes{'8', 'B', 'P', 'S'}));
}

TEST(PsdReader, TreeToleratesUnbalancedMarkers) {
  const auto tree_of = [](std::vector<std::uint32_t> kinds) {
    fx::File f;
    for (std::uint32_t k : kinds) {
      fx::Layer l = fx::layer("x");
      if (k) l.blocks = {{"lsct", fx::divider(k)}};
      f.layers.push_back(l);
    }
    f.merged = Bytes(3);
    return PsdFile::from_bytes(fx::write(f))->layer_tree_max_depth(100);
  };
  // [A, folder]: a leaf and an empty group without divider; [divider, A]: A moves up.
  EXPECT_EQ(tree_of({0, 1}), (std::vector<LayerNode>{{false, {}, {}, 0}, {true, {}, {}, 1}}));
  EXPECT_EQ(tree_of({3, 0}), (std::vector<LayerNode>{{false, {}, {}, 1}}));
  const auto nested = tree_of({3, 3, 0, 1, 1});
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].record, 4u);
  EXPECT_EQ(nested[0].children[0], (LayerNode{true, 1, {LayerNode{false, {}, {}, 2}}, 3}));
}

// A 3x2 16-bit grayscale PSB: one layer with an RLE grey and a ZIP transparency channel,
// the merged image in RLE with its transparency flagged by a negative layer count.
fx::File gray16_psb() {
  fx::File f;
  f.mode = 1;
  f.depth = 16;
  f.channels = 2;
  f.psb = true;
  f.width = 3;
  f.height = 2;
  fx::Layer l = fx::layer("g", 0, 0, 2, 3);
  l.channels = {{0, gradient(12, 3), 1}, {-1, gradient(12, 200), 2}};
  f.layers = {l};
  f.merged_alpha = true;
  f.merged_method = 1;
  f.merged = gradient(24, 5);
  return f;
}

TEST(PsdReader, SixteenBitGrayscalePsbAndZip) {
  auto p = PsdFile::from_bytes(fx::write(gray16_psb()));
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_TRUE(p->header.psb);
  EXPECT_TRUE(p->layer_info->merged_alpha);
  const auto& r = p->layer_info->records[0];
  EXPECT_EQ(*r.decode_channel(0, 16, true), gradient(12, 3));
  EXPECT_EQ(*r.decode_channel(-1, 16, true), gradient(12, 200));
  EXPECT_EQ(*decode_planes(p->image_data.compression, p->image_data.data, {2, 3, 2, 16, true}), gradient(24, 5));
}

// A parse told not to check a ZIP merged image inflates nothing of it, and the check it
// leaves to the caller finds what the parse's own check finds: nothing in a sound stream,
// the same error in a stream cut short or with its checksum spoiled.
TEST(PsdReader, ZipMergedImageCheckLeftToTheCaller) {
  fx::File f;
  f.width = 5, f.height = 4, f.channels = 3;
  f.layer_section = false;
  f.merged_method = 2;
  f.merged = gradient(60, 11);
  const Bytes sound = fx::write(f);
  const std::size_t start = sound.size() - fx::zip(f.merged).size();
  Bytes cut = sound, corrupt = sound;
  cut.resize(start + 4);
  corrupt.back() = static_cast<std::uint8_t>(corrupt.back() ^ 0x5A);
  const Bytes* const files[] = {&sound, &cut, &corrupt};
  for (const Bytes* bytes : files) {
    SCOPED_TRACE(bytes == &sound ? "sound" : bytes == &cut ? "cut" : "corrupt");
    const auto checked = PsdFile::from_bytes(*bytes);
    decoded_buffers::reset();
    const auto left = PsdFile::from_bytes_borrowed(*bytes, false);
    ASSERT_TRUE(left.has_value()) << left.error().message();
    EXPECT_EQ(decoded_buffers::inflates(), 0u);
    const auto check = left->image_data.check_zip_stream(left->header);
    EXPECT_EQ(decoded_buffers::inflates(), 1u);
    ASSERT_EQ(check.has_value(), checked.has_value());
    EXPECT_EQ(checked.has_value(), bytes == &sound);
    if (!check) { EXPECT_EQ(check.error().message(), checked.error().message()); }
  }
}

TEST(PsdReader, MergedImageToRgba8) {
  // 8-bit RGB with alpha: (255,255,255) at 128 stays, (128,128,128) at 128 becomes 2.
  fx::File f;
  f.width = 2;
  f.channels = 4;
  f.layer_section = false;
  f.merged = {255, 128, 255, 128, 255, 128, 128, 128};
  auto rgba = PsdFile::from_bytes(fx::write(f))->composite_rgba8();
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(rgba->pixels, (Bytes{255, 255, 255, 128, 2, 2, 2, 128}));
  // 16-bit RGB: (65535, 0, 0) at alpha 32768 keeps red, loses green and blue.
  f.depth = 16;
  f.width = 1;
  f.merged = {0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0};
  EXPECT_EQ(PsdFile::from_bytes(fx::write(f))->composite_rgba8()->pixels, (Bytes{255, 0, 0, 128}));
  // Grey with two channels: alpha without layer info, opaque with a positive count.
  fx::File g;
  g.mode = 1;
  g.channels = 2;
  g.layer_section = false;
  g.merged = {90, 30};
  EXPECT_EQ(PsdFile::from_bytes(fx::write(g))->composite_rgba8()->pixels, (Bytes{90, 90, 90, 30}));
  g.layer_section = true;
  g.layers = {fx::layer("a")};
  EXPECT_EQ(PsdFile::from_bytes(fx::write(g))->composite_rgba8()->pixels, (Bytes{90, 90, 90, 255}));
  // CMYK as stored: 255 everywhere is white; indexed with a short palette reads 0.
  const std::span<const std::uint8_t> none;
  const Bytes c{0}, m{255}, y{255}, k{255};
  const std::span<const std::uint8_t> cmyk[] = {c, m, y, k};
  EXPECT_EQ(*interleave(ColorMode::Cmyk, cmyk, std::nullopt, none, 1), (Bytes{0, 255, 255, 255}));
  const Bytes idx{1}, pal{10, 20};
  const std::span<const std::uint8_t> one[] = {idx};
  EXPECT_EQ(*interleave(ColorMode::Indexed, one, std::nullopt, pal, 1), (Bytes{20, 0, 0, 255}));
  // 1-bit: 0x80 gives black then white; 32-bit floats clamp and round.
  EXPECT_EQ(*plane_to_u8(Bytes{0x80}, 1, 2, 1), (Bytes{0, 255}));
  Bytes floats;
  for (float v : {std::nanf(""), -1.0f, 0.5f, 2.0f}) fx::put(floats, std::bit_cast<std::uint32_t>(v), 4);
  EXPECT_EQ(*plane_to_u8(floats, 32, 4, 1), (Bytes{0, 0, 128, 255}));
  fx::File lab;
  lab.mode = 9;
  lab.layer_section = false;
  lab.merged = Bytes(3);
  EXPECT_EQ(PsdFile::from_bytes(fx::write(lab))->composite_rgba8().error().message(),
            "unsupported: rgba8 for color mode Lab");
}

// The PackBits rule as plainly written: a run of two or more equal bytes (at most 128) is
// a repeat; otherwise a literal of at most 128 bytes that stops where three equal bytes
// begin.
Bytes packbits_reference(const Bytes& b) {
  Bytes out;
  std::size_t i = 0;
  while (i < b.size()) {
    if (i + 1 < b.size() && b[i] == b[i + 1]) {
      std::size_t n = 2;
      while (i + n < b.size() && n < 128 && b[i + n] == b[i]) ++n;
      out.push_back(static_cast<std::uint8_t>(257 - n));
      out.push_back(b[i]);
      i += n;
      continue;
    }
    std::size_t n = 1;
    while (i + n < b.size() && n < 128 && !(i + n + 2 < b.size() && b[i + n] == b[i + n + 1] && b[i + n] == b[i + n + 2]))
      ++n;
    out.push_back(static_cast<std::uint8_t>(n - 1));
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return out;
}

// The encoder writes the reference's bytes after what the output held, for rows of every
// kind (noise, runs, pairs, literals of 127 to 129 bytes, runs of 127 to 130) and length,
// never more than a count byte per 128 bytes beyond the row, and its rows decode back.
TEST(PsdCodec, PackBitsEncodesAsTheRuleSays) {
  std::mt19937 rng(9);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = round < 600 ? static_cast<std::size_t>(round) : rng() % 5000;
    Bytes row(n);
    const int kind = round % 6;
    for (std::size_t k = 0; k < n; ++k) {
      switch (kind) {
        case 0: row[k] = static_cast<std::uint8_t>(rng()); break;                      // noise
        case 1: row[k] = static_cast<std::uint8_t>(rng() % 3); break;                  // short runs
        case 2: row[k] = static_cast<std::uint8_t>((k / 2) % 7); break;                // pairs
        case 3: row[k] = static_cast<std::uint8_t>(k % 129 < 127 ? k : 0); break;      // long literals, then a run
        case 4: row[k] = static_cast<std::uint8_t>((k / (127 + round % 4)) % 2); break;  // runs near 128
        default: row[k] = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 7); break;
      }
    }
    Bytes got{0xAB};
    packbits::encode(row, got);
    const Bytes want = packbits_reference(row);
    ASSERT_EQ(Bytes(got.begin() + 1, got.end()), want) << "round " << round << " length " << n;
    ASSERT_EQ(got[0], 0xAB);
    EXPECT_LE(want.size(), n + (n + 127) / 128) << "round " << round;
    Bytes back(n);
    ASSERT_TRUE(packbits::decode_into(want, back)) << "round " << round;
    EXPECT_EQ(back, row) << "round " << round;
  }
}

// Planes coded from rows made on request give the bytes of coding the same planes held
// whole, for every method, one and several planes, PSB row counts, rows wider than a
// coding block and heights that leave a short last block; every row is asked for once.
TEST(PsdCodec, PlaneRowsCodeAsTheHeldPlanes) {
  struct Case {
    std::uint64_t planes, width, height;
    std::uint16_t depth;
    bool psb;
  };
  const Case cases[] = {{1, 67, 45, 8, false}, {3, 1, 1, 8, false},   {4, 4000, 300, 8, false},
                        {2, 33, 700, 16, true}, {1, 300000, 3, 8, true}, {5, 17, 0, 8, false},
                        {2, 29, 31, 32, false}, {1, 9000, 121, 16, false}};
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    const PlaneLayout layout{c.planes, c.width, c.height, c.depth, c.psb};
    const std::uint64_t rb = *layout.row_bytes();
    Bytes planes(static_cast<std::size_t>(c.planes * c.height * rb));
    // Runs and noise mixed, so both kinds of PackBits packet occur.
    for (std::size_t i = 0; i < planes.size(); ++i)
      planes[i] = static_cast<std::uint8_t>((i / 37) % 3 == 0 ? (i / 5) % 4 : rng());
    for (const Compression m : {Compression::Raw, Compression::Rle, Compression::Zip, Compression::ZipPrediction}) {
      std::vector<int> asked(static_cast<std::size_t>(c.planes * c.height), 0);
      std::mutex guard;
      auto got = encode_plane_rows(m, layout, [&](std::uint64_t first, std::uint64_t count, std::span<std::uint8_t> out) {
        ASSERT_EQ(out.size(), count * rb);
        std::memcpy(out.data(), planes.data() + first * rb, static_cast<std::size_t>(count * rb));
        const std::lock_guard lock(guard);
        for (std::uint64_t r = first; r < first + count; ++r) ++asked[static_cast<std::size_t>(r)];
      });
      auto want = encode_planes(m, planes, layout);
      const std::string what = std::to_string(c.planes) + " x " + std::to_string(c.width) + " x " +
                               std::to_string(c.height) + " method " + std::to_string(static_cast<int>(m));
      ASSERT_EQ(got.has_value(), want.has_value()) << what;
      if (want) {
        EXPECT_EQ(*got, *want) << what;
      }
      for (const int n : asked) ASSERT_EQ(n, 1) << what;
    }
  }
}

// A planar image read by one reader per plane, each moved to its plane's first row and
// read a block at a time beside the others, gives the whole decode's planes; a cut or
// damaged image fails somewhere whenever the whole decode fails; a ZIP stream refuses the
// move and a row past the end is refused.
TEST(PsdCodec, PlaneRowsReadEachPlaneFromItsOwnFirstRow) {
  const PlaneLayout layout{3, 41, 37, 8, false};
  const PlaneLayout psb16{2, 13, 19, 16, true};
  std::mt19937 rng(9);
  for (const PlaneLayout& l : {layout, psb16}) {
    const std::uint64_t rb = *l.row_bytes();
    Bytes planes(static_cast<std::size_t>(l.planes * l.height * rb));
    for (std::size_t i = 0; i < planes.size(); ++i)
      planes[i] = static_cast<std::uint8_t>((i / 17) % 2 == 0 ? i / 40 : rng());
    for (const Compression m : {Compression::Raw, Compression::Rle}) {
      const Bytes stored = *encode_planes(m, planes, l);
      Bytes bad = stored;
      if (m == Compression::Rle) bad[l.psb ? 3 : 1] = 0xFF;  // the first row's coded length
      for (const Bytes& v : {stored, Bytes(stored.begin(), stored.end() - 1), bad}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(m)) + " " + std::to_string(v.size()));
        const auto whole = decode_planes(m, v, l);
        std::vector<PlaneRows> readers;
        bool ok = true;
        for (std::uint64_t k = 0; k < l.planes && ok; ++k) {
          auto r = PlaneRows::open(m, v, l);
          ok = r && r->seek(k * l.height);
          if (ok) readers.push_back(std::move(*r));
        }
        Bytes got(planes.size());
        for (std::uint64_t y = 0; ok && y < l.height; y += 5) {
          const std::uint64_t n = std::min<std::uint64_t>(5, l.height - y);
          for (std::uint64_t k = 0; k < l.planes && ok; ++k)
            ok = readers[k].next(n, std::span(got).subspan(static_cast<std::size_t>((k * l.height + y) * rb),
                                                           static_cast<std::size_t>(n * rb))).has_value();
        }
        if (whole) {
          ASSERT_TRUE(ok);
          EXPECT_EQ(got, *whole);
        } else {
          EXPECT_FALSE(ok);
        }
      }
      auto past = PlaneRows::open(m, stored, l);
      ASSERT_TRUE(past);
      EXPECT_FALSE(past->seek(l.planes * l.height + 1));
      ASSERT_TRUE(past->seek(l.planes * l.height));
      Bytes row(static_cast<std::size_t>(rb));
      EXPECT_FALSE(past->next(1, row));
    }
    auto zip = PlaneRows::open(Compression::Zip, *encode_planes(Compression::Zip, planes, l), l);
    ASSERT_TRUE(zip);
    EXPECT_FALSE(zip->seek(l.height));
  }
}

// A flattened file of `mode`, `depth` and `channels`, width x height, `palette` for an
// Indexed one, and random merged planes (32-bit: floats in [0, 1], with some past either
// end).
fx::File random_flat(std::uint16_t mode, std::uint16_t depth, std::uint16_t channels, std::uint32_t width,
                     std::uint32_t height, const Bytes& palette, std::mt19937& rng) {
  fx::File f;
  f.mode = mode, f.depth = depth, f.channels = channels;
  f.width = width, f.height = height;
  if (mode == 2) f.color_mode_data = palette;
  const std::uint64_t rb = fx::row_bytes(width, depth);
  f.merged.resize(static_cast<std::size_t>(rb * height * channels));
  for (std::size_t i = 0; i < f.merged.size(); ++i) f.merged[i] = static_cast<std::uint8_t>((i / 9) % 2 ? rng() : i / 50);
  if (depth == 32)
    for (std::size_t i = 0; i + 3 < f.merged.size(); i += 4) {
      const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(rng() % 1200) / 1000.0f - 0.1f);
      for (int b = 0; b < 4; ++b) f.merged[i + b] = static_cast<std::uint8_t>(bits >> (24 - 8 * b));
    }
  return f;
}

// The bytes of `f` with `coded`, its merged planes coded by method `m`, in place of the
// merged image it was written with.
Bytes with_merged_image(const fx::File& f, Compression m, const Bytes& coded) {
  Bytes bytes = fx::write(f);
  bytes.resize(bytes.size() - f.merged.size() - 2);
  bytes.push_back(0), bytes.push_back(static_cast<std::uint8_t>(m));
  bytes.insert(bytes.end(), coded.begin(), coded.end());
  return bytes;
}

// A flattened composite's case: its colour mode, depth and channels, and whether a layer
// section says its merged image has transparency.
struct FlatCase {
  std::uint16_t mode, depth, channels;
  bool merged_alpha;
};

// A flattened case's name in a failure's trace, with the method and the damage done.
std::string flat_trace(const FlatCase& c, Compression m, int damage) {
  return std::to_string(c.mode) + "/" + std::to_string(c.depth) + " of " + std::to_string(c.channels) +
         (c.merged_alpha ? "" : " without transparency") + " method " + std::to_string(static_cast<int>(m)) +
         " damage " + std::to_string(damage);
}

// RLE-coded planes with the last row of the last plane coded one byte short.
void shorten_last_rle_row(Bytes& coded, std::uint16_t channels, std::uint32_t height) {
  const std::size_t at = 2 * (std::size_t{channels} * height - 1);
  const unsigned len = (coded[at] << 8 | coded[at + 1]) - 1;
  coded[at] = static_cast<std::uint8_t>(len >> 8), coded[at + 1] = static_cast<std::uint8_t>(len);
}

// The composite read a band of rows at a time is composite_rgba8's, over every colour mode
// it reads, each method and the planes a composite skips (transparency, extra channels);
// data that fails the whole decode, in a plane the composite does not use too, fails at
// `finish`; an RGB composite with transparency is left to the whole read.
TEST(PsdCodec, CompositeRowsGiveTheWholeComposite) {
  constexpr std::uint32_t kWidth = 21, kHeight = 30;
  struct Case {
    std::uint16_t mode, depth, channels;
  };
  const Case cases[] = {{0, 1, 1}, {1, 8, 3}, {2, 8, 2}, {8, 16, 2}, {4, 8, 5}, {3, 8, 3}, {1, 32, 1}};
  std::mt19937 rng(4);
  Bytes palette(768);
  for (auto& b : palette) b = static_cast<std::uint8_t>(rng());
  for (const Case& c : cases)
    for (const Compression m : {Compression::Raw, Compression::Rle, Compression::Zip, Compression::ZipPrediction})
      for (const bool damaged : {false, true}) {
        if (damaged && m != Compression::Rle) continue;
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.depth) + " method " +
                     std::to_string(static_cast<int>(m)) + (damaged ? " damaged" : ""));
        fx::File f = random_flat(c.mode, c.depth, c.channels, kWidth, kHeight, palette, rng);
        f.layer_section = false;
        const PlaneLayout layout{c.channels, kWidth, kHeight, c.depth, false};
        auto coded = encode_planes(m, f.merged, layout);
        ASSERT_TRUE(coded.has_value());
        if (damaged) shorten_last_rle_row(*coded, c.channels, kHeight);
        const Bytes bytes = with_merged_image(f, m, *coded);
        auto file = PsdFile::from_bytes(bytes);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        const auto whole = file->composite_rgba8();
        EXPECT_EQ(whole.has_value(), !damaged);
        auto rows = CompositeRows::open(*file);
        ASSERT_TRUE(rows.has_value()) << rows.error().message();
        Bytes got;
        bool ok = true;
        for (std::uint32_t y = 0; ok && y < kHeight; y += 7) {
          auto band = rows->next(std::min<std::uint32_t>(7, kHeight - y));
          ok = band.has_value();
          if (ok) got.insert(got.end(), band->begin(), band->end());
        }
        EXPECT_FALSE(rows->next(1));
        ok = ok && rows->finish().has_value();
        ASSERT_EQ(ok, whole.has_value());
        if (whole) { EXPECT_EQ(got, whole->pixels); }
      }
  fx::File rgba;
  rgba.channels = 4;
  rgba.layer_section = false;
  rgba.merged = Bytes(4, 7);
  auto file = PsdFile::from_bytes(fx::write(rgba));
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(CompositeRows::open(*file));
  EXPECT_TRUE(file->composite_rgba8());
}

// The composite of one colour plane read plane after plane is composite_rgba8's: its
// colour (alpha 255) and then its transparency, over each method, with the planes it
// skips; one reader reads the data, so a ZIP stream is inflated once. Data that fails the
// whole decode, in the transparency or a plane the composite does not use, fails by
// `finish`; the colour of several planes is refused, and so are the transparency before
// the colour and rows past the last.
TEST(PsdCodec, CompositeRowsPlaneByPlaneGiveTheWholeComposite) {
  constexpr std::uint32_t kWidth = 21, kHeight = 30;
  const FlatCase cases[] = {{0, 1, 1, true},  {1, 8, 3, true},  {2, 8, 2, true}, {8, 16, 2, true},
                        {2, 8, 2, false}, {1, 32, 1, true}, {8, 8, 4, true}};
  std::mt19937 rng(5);
  Bytes palette(768);
  for (auto& b : palette) b = static_cast<std::uint8_t>(rng());
  for (const FlatCase& c : cases)
    for (const Compression m : {Compression::Raw, Compression::Rle, Compression::Zip, Compression::ZipPrediction})
      for (const int damage : {0, 1, 2}) {  // 1: the last plane's last row one byte short; 2: a ZIP stream cut
        if ((damage == 1 && m != Compression::Rle) || (damage == 2 && m != Compression::Zip &&
                                                       m != Compression::ZipPrediction))
          continue;
        SCOPED_TRACE(flat_trace(c, m, damage));
        fx::File f = random_flat(c.mode, c.depth, c.channels, kWidth, kHeight, palette, rng);
        f.layer_section = !c.merged_alpha;
        f.merged_alpha = c.merged_alpha;
        const PlaneLayout layout{c.channels, kWidth, kHeight, c.depth, false};
        auto coded = encode_planes(m, f.merged, layout);
        ASSERT_TRUE(coded.has_value());
        if (damage == 1) shorten_last_rle_row(*coded, c.channels, kHeight);
        if (damage == 2) coded->resize(coded->size() - 9);
        const Bytes bytes = with_merged_image(f, m, *coded);
        // The parse's own check of a ZIP stream left out, so that the cut stream parses.
        auto file = PsdFile::from_bytes_borrowed(bytes, false);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        const auto whole = file->composite_rgba8();
        EXPECT_EQ(whole.has_value(), damage == 0);
        decoded_buffers::reset();
        auto rows = CompositeRows::open_plane_by_plane(*file);
        ASSERT_TRUE(rows.has_value()) << rows.error().message();
        EXPECT_EQ(rows->has_alpha(), c.channels > 1 && c.merged_alpha);
        if (rows->has_alpha()) { EXPECT_FALSE(rows->next_alpha(1)) << "before the colour"; }
        Bytes colour, alpha;
        bool ok = true;
        for (std::uint32_t y = 0; ok && y < kHeight; y += 7) {
          auto band = rows->next(std::min<std::uint32_t>(7, kHeight - y));
          ok = band.has_value();
          if (ok) colour.insert(colour.end(), band->begin(), band->end());
        }
        EXPECT_FALSE(rows->next(1));
        for (std::uint32_t y = 0; ok && rows->has_alpha() && y < kHeight; y += 7) {
          auto band = rows->next_alpha(std::min<std::uint32_t>(7, kHeight - y));
          ok = band.has_value();
          if (ok) alpha.insert(alpha.end(), band->begin(), band->end());
        }
        if (ok) { EXPECT_FALSE(rows->next_alpha(1)); }
        ok = ok && rows->finish().has_value();
        ASSERT_EQ(ok, whole.has_value());
        if (m == Compression::Zip || m == Compression::ZipPrediction) {
          EXPECT_EQ(decoded_buffers::inflates(), 1u);
        }
        if (!whole) continue;
        const std::size_t n = std::size_t{kWidth} * kHeight;
        ASSERT_EQ(colour.size(), n * 4);
        ASSERT_EQ(alpha.size(), rows->has_alpha() ? n : 0);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
          for (int k = 0; k < 3; ++k) wrong += colour[i * 4 + k] != whole->pixels[i * 4 + k];
          wrong += colour[i * 4 + 3] != 255;
          wrong += whole->pixels[i * 4 + 3] != (alpha.empty() ? 255 : alpha[i]);
        }
        EXPECT_EQ(wrong, 0u);
      }
  for (const std::uint16_t mode : {3, 4}) {
    fx::File several;
    several.mode = mode;
    several.channels = mode == 3 ? 3 : 4;
    several.layer_section = false;
    several.merged = Bytes(several.channels, 7);
    auto file = PsdFile::from_bytes(fx::write(several));
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(CompositeRows::open_plane_by_plane(*file));
    EXPECT_TRUE(CompositeRows::open(*file));
  }
}

// The composite read row by row over one ZIP stream holding several planes it uses (a
// transparency after the colour, or the colour planes of RGB and CMYK at 1 bit) inflates
// the stream once and gives composite_rgba8's bytes, the stream's planes checked against
// zlib's own inflate of it, and composite_rgba8_of the planes decoded whole gives them too;
// a stream cut short or with its checksum spoiled fails, with the whole decode's error, and
// is still inflated once.
TEST(PsdCodec, CompositeRowsInflateAZipStreamOnce) {
  constexpr std::uint32_t kWidth = 21, kHeight = 30;
  const FlatCase cases[] = {{1, 8, 2, true},  {2, 8, 2, true},  {4, 8, 5, true},  {8, 16, 3, true}, {3, 1, 3, true},
                        {4, 1, 4, true},  {4, 1, 5, true},  {3, 1, 4, false}, {1, 8, 3, false}, {1, 32, 2, true}};
  std::mt19937 rng(6);
  Bytes palette(768);
  for (auto& b : palette) b = static_cast<std::uint8_t>(rng());
  for (const FlatCase& c : cases)
    for (const Compression m : {Compression::Zip, Compression::ZipPrediction})
      for (const int damage : {0, 1, 2}) {  // 1: the stream cut short; 2: its checksum spoiled
        SCOPED_TRACE(flat_trace(c, m, damage));
        fx::File f = random_flat(c.mode, c.depth, c.channels, kWidth, kHeight, palette, rng);
        f.layer_section = !c.merged_alpha;
        f.merged_alpha = c.merged_alpha;
        const PlaneLayout layout{c.channels, kWidth, kHeight, c.depth, false};
        auto coded = encode_planes(m, f.merged, layout);
        ASSERT_TRUE(coded.has_value());
        if (m == Compression::Zip && damage == 0) {
          Bytes inflated(f.merged.size() + 1);
          uLongf len = static_cast<uLongf>(inflated.size());
          ASSERT_EQ(uncompress(inflated.data(), &len, coded->data(), static_cast<uLong>(coded->size())), Z_OK);
          inflated.resize(len);
          ASSERT_EQ(inflated, f.merged) << "zlib's inflate of the stream";
        }
        if (damage == 1) coded->resize(coded->size() - 9);
        if (damage == 2) coded->back() ^= 0x5A;
        const Bytes bytes = with_merged_image(f, m, *coded);
        // The parse's own check of a ZIP stream left out, so that the damaged stream parses.
        auto file = PsdFile::from_bytes_borrowed(bytes, false);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        const auto whole = file->composite_rgba8();
        ASSERT_EQ(whole.has_value(), damage == 0);
        decoded_buffers::reset();
        auto rows = CompositeRows::open(*file);
        ASSERT_TRUE(rows.has_value()) << rows.error().message();
        Bytes got;
        std::optional<PsdError> failed;
        for (std::uint32_t y = 0; !failed && y < kHeight; y += 7) {
          auto band = rows->next(std::min<std::uint32_t>(7, kHeight - y));
          if (band) got.insert(got.end(), band->begin(), band->end());
          else failed = band.error();
        }
        if (!failed) {
          EXPECT_FALSE(rows->next(1));
          if (auto fin = rows->finish(); !fin) failed = fin.error();
        }
        EXPECT_EQ(decoded_buffers::inflates(), 1u);
        ASSERT_EQ(!failed, whole.has_value());
        if (failed) {
          EXPECT_EQ(failed->message(), whole.error().message());
          continue;
        }
        EXPECT_EQ(got, whole->pixels);
        // The same composite of the planes decoded whole already, the same bytes.
        const auto planes = decode_planes(m, file->image_data.stored(), layout);
        ASSERT_TRUE(planes.has_value());
        const auto of = file->composite_rgba8_of(*planes);
        ASSERT_TRUE(of.has_value()) << of.error().message();
        EXPECT_EQ(of->pixels, whole->pixels);
      }
}

// The planes a ZIP composite read row by row keeps are inflated a block of rows at a time:
// planes over several blocks give composite_rgba8's bytes, and a short stream under a large
// declared image fails with the whole decode's error without taking room for the declared
// planes (no buffer larger than the stream can make).
TEST(PsdCodec, CompositeRowsTakeRoomForAZipStreamAsItInflates) {
  std::mt19937 rng(7);
  const Bytes palette(768);
  for (const Compression m : {Compression::Zip, Compression::ZipPrediction}) {
    SCOPED_TRACE("method " + std::to_string(static_cast<int>(m)));
    {
      // Two planes kept of 1024 x 600: 1.2 MiB, more than one block.
      fx::File f = random_flat(3, 8, 3, 1024, 600, palette, rng);
      f.layer_section = false;
      auto coded = encode_planes(m, f.merged, PlaneLayout{3, 1024, 600, 8, false});
      ASSERT_TRUE(coded.has_value());
      const Bytes bytes = with_merged_image(f, m, *coded);
      auto file = PsdFile::from_bytes_borrowed(bytes, false);
      ASSERT_TRUE(file.has_value()) << file.error().message();
      const auto whole = file->composite_rgba8();
      ASSERT_TRUE(whole.has_value()) << whole.error().message();
      auto rows = CompositeRows::open(*file);
      ASSERT_TRUE(rows.has_value()) << rows.error().message();
      Bytes got;
      for (std::uint32_t y = 0; y < 600; y += 64) {
        auto band = rows->next(std::min<std::uint32_t>(64, 600 - y));
        ASSERT_TRUE(band.has_value()) << band.error().message();
        got.insert(got.end(), band->begin(), band->end());
      }
      EXPECT_TRUE(rows->finish());
      EXPECT_EQ(got, whole->pixels);
    }
    {
      // The stream of a 64 x 64 image under a declared 4000 x 4000 one.
      fx::File f = random_flat(3, 8, 3, 64, 64, palette, rng);
      f.layer_section = false;
      auto coded = encode_planes(m, f.merged, PlaneLayout{3, 64, 64, 8, false});
      ASSERT_TRUE(coded.has_value());
      f.width = 4000, f.height = 4000;
      const Bytes bytes = with_merged_image(f, m, *coded);
      auto file = PsdFile::from_bytes_borrowed(bytes, false);
      ASSERT_TRUE(file.has_value()) << file.error().message();
      const auto whole = file->composite_rgba8();
      ASSERT_FALSE(whole.has_value());
      decoded_buffers::reset();
      auto rows = CompositeRows::open(*file);
      ASSERT_TRUE(rows.has_value()) << rows.error().message();
      const auto band = rows->next(1);
      ASSERT_FALSE(band.has_value());
      EXPECT_EQ(band.error().message(), whole.error().message());
      EXPECT_LE(decoded_buffers::largest(), coded->size() * 1032);
    }
  }
}

// Rows decoded a block at a time give the whole-plane decode's bytes, and a damaged plane
// fails with the whole-plane decode's own error; nothing else is accepted.
TEST(PsdCodec, PlaneRowsDecodeAsTheWholePlane) {
  struct Case {
    std::uint64_t width, height;
    std::uint16_t depth;
    bool psb;
    std::uint64_t step;  // rows per block
  };
  const Case cases[] = {{67, 45, 8, false, 7}, {1, 1, 8, false, 1},     {4000, 300, 8, false, 256},
                        {33, 700, 16, true, 64}, {29, 31, 32, false, 31}, {9, 20, 1, false, 3}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const PlaneLayout layout{1, c.width, c.height, c.depth, c.psb};
    const std::uint64_t rb = *layout.row_bytes();
    Bytes plane(static_cast<std::size_t>(c.height * rb));
    for (std::size_t i = 0; i < plane.size(); ++i)
      plane[i] = static_cast<std::uint8_t>((i / 23) % 3 == 0 ? (i / 9) % 4 : rng());
    for (const Compression m : {Compression::Raw, Compression::Rle, Compression::Zip, Compression::ZipPrediction}) {
      const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " depth " +
                               std::to_string(c.depth) + " method " + std::to_string(static_cast<int>(m));
      const Bytes stored = *encode_planes(m, plane, layout);
      // The whole stored plane, and cuts of it and damage to it.
      std::vector<Bytes> variants{stored, Bytes(stored.begin(), stored.begin() + stored.size() / 2),
                                  Bytes(stored.begin(), stored.end() - 1)};
      Bytes bad = stored;
      if (m == Compression::Rle && bad.size() > 2) bad[1] = 0xFF;  // the first row's coded length
      if ((m == Compression::Zip || m == Compression::ZipPrediction) && bad.size() > 8)
        bad[bad.size() / 2] ^= 0x5A;  // damage inside the deflate stream
      variants.push_back(bad);
      if (m == Compression::Zip) {
        // More output than the plane: within the allowance it is taken, past it refused.
        for (const std::size_t extra : {std::size_t{100}, std::size_t{1} << 21}) {
          Bytes longer = plane;
          longer.resize(plane.size() + extra, 3);
          variants.push_back(*encode_planes(m, longer, PlaneLayout{1, longer.size(), 1, 8, false}));
        }
      }
      for (std::size_t v = 0; v < variants.size(); ++v) {
        const auto whole = decode_planes(m, variants[v], layout);
        auto rows = PlaneRows::open(m, variants[v], layout);
        Result<Bytes> banded = Bytes{};
        if (!rows) banded = std::unexpected(rows.error());
        for (std::uint64_t y = 0; rows && banded && y < c.height; y += c.step) {
          const std::uint64_t n = std::min(c.step, c.height - y);
          Bytes block(static_cast<std::size_t>(n * rb));
          if (auto r = rows->next(n, block); !r)
            banded = std::unexpected(r.error());
          else
            banded->insert(banded->end(), block.begin(), block.end());
          EXPECT_LE(rows->consumed(), variants[v].size()) << what;
        }
        if (rows && banded)
          if (auto end = rows->finish(); !end) banded = std::unexpected(end.error());
        ASSERT_EQ(banded.has_value(), whole.has_value()) << what << " variant " << v;
        if (whole)
          EXPECT_EQ(*banded, *whole) << what << " variant " << v;
        else
          EXPECT_EQ(banded.error().message(), whole.error().message()) << what << " variant " << v;
        if (whole && v == 0 && rows) { EXPECT_EQ(rows->consumed(), variants[v].size()) << what; }
      }
    }
  }
  // Past the last row, and the methods it does not read.
  const PlaneLayout two{1, 4, 2, 8, false};
  const Bytes raw(8, 1);
  auto rows = PlaneRows::open(Compression::Raw, raw, two);
  ASSERT_TRUE(rows);
  Bytes out(12);
  EXPECT_FALSE(rows->next(3, out));
  EXPECT_FALSE(PlaneRows::open(static_cast<Compression>(7), raw, two));
  EXPECT_FALSE(PlaneRows::supports(static_cast<Compression>(4)));
}

// A file read without copying its pixel data is the same model as one read with copies,
// its channel and merged image data lying inside the bytes it was read from, and it writes
// the same file back.
TEST(PsdReader, BorrowedReadsHoldNoCopyOfThePixelData) {
  // The layer info in its own section, and (16-bit) in an "Lr16" global block.
  fx::File deep = layered_rgb();
  deep.depth = 16;
  deep.layer_block = "Lr16";
  for (auto& l : deep.layers)
    for (auto& c : l.channels) c.plane.resize(c.plane.size() * 2, 7);
  deep.merged.resize(72, 1);
  for (const fx::File& file : {layered_rgb(), deep}) {
    SCOPED_TRACE(file.depth);
    const Bytes bytes = fx::write(file);
    auto copied = PsdFile::from_bytes(bytes);
    auto borrowed = PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(copied && borrowed);
    ASSERT_TRUE(borrowed->layer_info.has_value());
    EXPECT_EQ(borrowed->layer_info_source.has_value(), file.depth == 16);
    EXPECT_TRUE(*copied->layer_info == *borrowed->layer_info);
    EXPECT_TRUE(copied->image_data == borrowed->image_data);
    const auto inside = [&](std::span<const std::uint8_t> s) {
      return s.data() >= bytes.data() && s.data() + s.size() <= bytes.data() + bytes.size();
    };
    std::size_t channels = 0;
    for (const LayerRecord& r : borrowed->layer_info->records)
      for (const ChannelData& c : r.channels) {
        if (!c.compression) continue;
        ++channels;
        EXPECT_TRUE(c.data.empty());
        EXPECT_TRUE(inside(c.view));
      }
    EXPECT_GT(channels, 0u);
    EXPECT_TRUE(borrowed->image_data.data.empty());
    EXPECT_TRUE(inside(borrowed->image_data.view));
    EXPECT_FALSE(borrowed->image_data.view.empty());
    EXPECT_EQ(*borrowed->to_bytes(), *copied->to_bytes());
    EXPECT_EQ(*borrowed->to_bytes(), bytes);
    for (std::size_t i = 0; i < borrowed->layer_info->records.size(); ++i) {
      const LayerRecord& b = borrowed->layer_info->records[i];
      const LayerRecord& c = copied->layer_info->records[i];
      for (const ChannelData& ch : b.channels) {
        const auto x = b.decode_channel(ch.id, file.depth, false), y = c.decode_channel(ch.id, file.depth, false);
        ASSERT_EQ(x.has_value(), y.has_value());
        if (x) { EXPECT_EQ(*x, *y); }
      }
    }
  }
}

TEST(PsdCodec, PackBitsZlibAndPrediction) {
  Bytes row(2);
  EXPECT_TRUE(packbits::decode_into(Bytes{0x80, 0xFF, 0x41}, row));
  EXPECT_EQ(row, (Bytes{0x41, 0x41}));
  EXPECT_EQ(packbits::decode_into(Bytes{0xFD, 1}, row).error().message(),
            "decompression failed: PackBits run overflows row");
  EXPECT_EQ(packbits::decode_into(Bytes{0x00}, row).error().message(), "decompression failed: PackBits literal truncated");
  for (const auto& [in, out] : {std::pair<Bytes, Bytes>{{1, 1, 2, 3}, {255, 1, 1, 2, 3}},
                                {{1, 2, 2, 3}, {3, 1, 2, 2, 3}},
                                {{1, 2, 2, 2}, {0, 1, 254, 2}}}) {
    Bytes enc;
    packbits::encode(in, enc);
    EXPECT_EQ(enc, out);
  }
  EXPECT_EQ(decode_planes(static_cast<Compression>(7), Bytes{1}, {1, 1, 1, 8, false}).error().message(),
            "unsupported: compression method 7");
  EXPECT_EQ(*decode_planes(Compression::Raw, Bytes{9}, {1, 1, 1, 8, false}), Bytes{9});
  EXPECT_TRUE((PlaneLayout{1, 8589934592ull, 1, 8, false}.decoded_len()));
  EXPECT_EQ(PlaneLayout({1, 8589934593ull, 1, 8, false}).decoded_len().error().message(),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
  // zlib: short streams fail, long ones are cut to the expected size.
  const Bytes twelve(12, 5), more(112, 5);
  EXPECT_EQ(inflate_checked(fx::zip(Bytes(10, 5)), 12, true).error().message(),
            "decompression failed: zlib stream produced 10 of 12 bytes");
  EXPECT_EQ(*inflate_checked(fx::zip(more), 12, true), twelve);
  Bytes cut = fx::zip(more);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(inflate_checked(cut, 112, true));
  // 16-bit prediction, and every depth round trip through encode and decode.
  Bytes s16{0, 1, 0, 3, 0, 2};
  ASSERT_TRUE(predict(s16, {1, 3, 1, 16, false}));
  EXPECT_EQ(s16, (Bytes{0, 1, 0, 2, 0xFF, 0xFF}));
  for (std::uint16_t depth : {1, 8, 16, 32})
    for (auto method : {Compression::Raw, Compression::Rle, Compression::Zip, Compression::ZipPrediction}) {
      const PlaneLayout layout{2, 5, 3, depth, depth == 32};
      const Bytes planes = gradient(*layout.decoded_len(), 17);
      const auto enc = encode_planes(method, planes, layout);
      ASSERT_TRUE(enc);
      EXPECT_EQ(*decode_planes(method, *enc, layout), planes) << depth;
    }
  // RLE that cannot expand to the declared size is refused before allocating.
  EXPECT_EQ(decode_planes(Compression::Rle, Bytes{0, 1, 0}, {1, 1000, 1, 8, false}).error().message(),
            "decompression failed: RLE data too short for declared size");
}

// A stream ended by a sync flush, as some writers end each channel, has no final block:
// it is whole when it gives the plane's size, and still short when it gives less.
TEST(PsdCodec, SyncFlushedZlibStreamsThatGiveThePlaneAreWhole) {
  const auto sync_flushed = [](const Bytes& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const Bytes plane = gradient(300, 7);
  struct Case {
    std::size_t given, expected;
    bool whole;
  };
  for (const Case c : {Case{300, 300, true}, Case{300, 200, true}, Case{200, 300, false}, Case{0, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.given) + " of " + std::to_string(c.expected));
    const Bytes stream = sync_flushed(Bytes(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(c.given)));
    const auto got = inflate_checked(stream, c.expected, true);
    ASSERT_EQ(got.has_value(), c.whole) << (got ? std::string() : got.error().message());
    if (c.whole) EXPECT_EQ(*got, Bytes(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(c.expected)));
    else EXPECT_EQ(got.error().message(), "decompression failed: incomplete zlib stream");
    // Through the channel decoder as well.
    const auto planes = decode_planes(Compression::Zip, stream, {1, 1, static_cast<std::uint32_t>(c.expected), 8, false});
    EXPECT_EQ(planes.has_value(), c.whole);
  }
}

TEST(PsdBlocks, PaddingSectionsAndParsedValues) {
  const auto blocks = [](Bytes b, bool psb, unsigned align) {
    Reader r(b);
    return align == 2 ? read_blocks(r, psb) : read_blocks_with(r, psb, [](TaggedBlock&, std::size_t, std::span<const std::uint8_t>) { return false; });
  };
  Bytes one;
  fx::put(one, "8BIMabcd");
  fx::put(one, 5, 4);
  fx::put(one, Bytes{1, 2, 3, 4, 5, 0, 0, 0});
  Bytes two = one;
  fx::put(two, "8BIMwxyz");
  fx::put(two, 0, 4);
  auto l = blocks(two, false, 4);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->blocks.size(), 2u);
  EXPECT_FALSE(l->blocks[0].padding);  // three zero bytes are the standard padding
  Bytes direct(one.begin(), one.begin() + 17);
  fx::put(direct, "8BIMwxyz");
  fx::put(direct, 0, 4);
  EXPECT_EQ(blocks(direct, false, 4)->blocks[0].padding, Bytes{});
  // At the end of a record's extra data, three zero bytes are the last block's padding.
  EXPECT_EQ(blocks(one, false, 2)->blocks[0].padding, (Bytes{0, 0, 0}));
  EXPECT_TRUE(uses_long_length(true, code("Lr16")));
  EXPECT_FALSE(uses_long_length(true, code("luni")));
  EXPECT_FALSE(uses_long_length(false, code("Lr16")));
  EXPECT_EQ(parse_section(fx::divider(3))->kind, SectionKind::BoundingDivider);
  Bytes bad = fx::divider(1, "pass");
  bad[5] = '8', bad[6] = '6', bad[7] = '4';
  EXPECT_FALSE(parse_section(bad));
  TaggedBlock name{code("8BIM"), code("luni"), fx::unicode("Ab"), {}};
  name.data[3] = 3;  // "Ab" and a zero unit
  name.data.insert(name.data.begin() + 8, {0, 0});
  EXPECT_EQ((*name.parsed())->text, "Ab");
  const TaggedBlock empty_opacity{code("8BIM"), code("iOpa"), {}, {}};
  EXPECT_FALSE(empty_opacity.parsed()->has_value());
  const TaggedBlock unknown{code("8BIM"), code("zzzz"), {}, {}};
  EXPECT_FALSE(unknown.parsed().has_value());
}

TEST(PsdResources, ParsedForms) {
  const auto res = [](std::uint16_t id, Bytes d) { return ImageResource{code("8BIM"), id, {}, std::move(d)}; };
  EXPECT_EQ((*res(1026, Bytes(6, 1)).parsed())->groups.size(), 3u);
  EXPECT_EQ((*res(1026, Bytes(5, 1)).parsed()).error().message(), "invalid data: layer group info has odd length");
  EXPECT_EQ((*res(1005, Bytes(15, 0)).parsed()).error(), PsdError::eof(14, 1));
  EXPECT_EQ(default_toning_data().size(), 110u);
  EXPECT_EQ(default_toning_data()[72], 'h');
  // A resource with a 4-byte name takes one pad byte, 5 data bytes one more.
  Bytes b;
  fx::put(b, "8BIM");
  fx::put(b, 7, 2);
  fx::put(b, Bytes{4, 'a', 'b', 'c', 'd', 0});
  fx::put(b, 5, 4);
  fx::put(b, Bytes{1, 2, 3, 4, 5, 0});
  Reader r(b);
  const auto got = ImageResource::read(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(PsdTiffPayload, ImageSourceDataAndResourceTag) {
  Bytes header;
  fx::put(header, "Adobe Photoshop Document Data Block");
  header.push_back(0);
  auto only = ImageSourceData::from_bytes(header);
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->data.blocks.empty());
  EXPECT_FALSE(only->data.layer_info);
  EXPECT_EQ(only->data.layer_key, code("Layr"));
  Bytes no_zero(header.begin(), header.end() - 1);
  fx::block(no_zero, "Patt", Bytes{1}, false, 4);
  EXPECT_EQ(ImageSourceData::from_bytes(no_zero).error().message(),
            "invalid data: not PSD image source data (missing \"Adobe Photoshop Document Data Block\")");
  Bytes two = header;
  const Bytes body = fx::layer_info_body(layered_rgb());
  fx::block(two, "Lr16", body, false, 4);
  fx::block(two, "Lr16", body, false, 4);
  auto read = ImageSourceData::from_bytes(two);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->data.layer_info->records.size(), 4u);
  EXPECT_EQ(read->data.layer_key, code("Lr16"));
  ASSERT_EQ(read->data.blocks.size(), 1u);
  EXPECT_FALSE(read->data.blocks[0].padding);
  Bytes res;
  fx::put(res, "8BIM");
  fx::put(res, 1005, 2);
  fx::put(res, 0, 2);
  fx::put(res, 0, 4);
  res.resize(res.size() + 8, 0);
  EXPECT_EQ(resources_from_bytes(res)->resources.size(), 1u);
  res.back() = 1;
  EXPECT_FALSE(resources_from_bytes(res));
}

// The payload of a file for a layered TIFF: the layer information's key by where it came
// from or by depth, the blocks in the written order, and what is written reads back to the
// same record and writes again to the same bytes.
TEST(PsdTiffPayload, FromPsdAndToBytesRoundTrip) {
  auto file = PsdFile::from_bytes(fx::write(layered_rgb()));
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->layer_info);
  // A block with padding of its own, then one with the standard zeros, then trailing bytes
  // (a tail of fewer than 4 bytes, or one after odd padding, would read as padding).
  file->global_blocks.push_back(TaggedBlock{code("8BIM"), code("FMsk"), Bytes{9, 9, 9, 9, 9}, Bytes{7}});
  file->global_blocks.push_back(TaggedBlock{code("8BIM"), code("Patt"), Bytes{1, 2, 3}, std::nullopt});
  file->global_mask = Bytes{0, 0};
  file->global_trailing = Bytes{0xAB, 0xCD, 0xEF, 0x01};
  struct Case {
    std::uint16_t depth;
    std::optional<Code> source;
    Code want;
  };
  const Case cases[] = {
      {8, std::nullopt, code("Layr")},
      {16, std::nullopt, code("Lr16")},
      {32, std::nullopt, code("Lr32")},
      {8, code("Lr16"), code("Lr16")},
  };
  for (const Case& c : cases) {
    PsdFile f = *file;
    f.header.depth = c.depth;
    if (c.source) f.layer_info_source = LayerInfoSource{std::nullopt, 0, code("8BIM"), *c.source};
    const ImageSourceData d = ImageSourceData::from_psd(f);
    EXPECT_EQ(d.layer_key, c.want);
    EXPECT_FALSE(d.psb);
    EXPECT_FALSE(d.little_endian);
    const auto written = d.to_bytes(false);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_TRUE(written->notes.empty());
    const Bytes& b = written->bytes;
    ASSERT_GT(b.size(), 48u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 36), std::string("Adobe Photoshop Document Data Block\0", 36));
    EXPECT_EQ((Code{b[36], b[37], b[38], b[39]}), code("8BIM"));
    EXPECT_EQ((Code{b[40], b[41], b[42], b[43]}), c.want);
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), f.global_trailing);
    const auto back = ImageSourceData::from_bytes(b);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->data.layer_key, c.want);
    EXPECT_EQ(back->data.layer_info->records, file->layer_info->records);
    EXPECT_EQ(back->data.global_mask, file->global_mask);
    EXPECT_EQ(back->data.blocks, f.global_blocks);
    EXPECT_EQ(back->data.tail, f.global_trailing);
    const auto again = back->data.to_bytes(false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, b);
  }
  PsdFile psb = *file;
  psb.header.psb = true;
  const auto v2 = ImageSourceData::from_psd(psb).to_bytes(false);
  ASSERT_TRUE(v2) << v2.error().message();
  EXPECT_EQ(std::string(v2->bytes.begin(), v2->bytes.begin() + 35), "Adobe Photoshop Document Data V0002");
  const auto back = ImageSourceData::from_bytes(v2->bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(back->data.psb);
  EXPECT_EQ(back->data.layer_info->records, file->layer_info->records);
  // The little-endian form reads back to the same record, and writes again to the same bytes.
  const auto le = ImageSourceData::from_psd(*file).to_bytes(true);
  ASSERT_TRUE(le) << le.error().message();
  EXPECT_TRUE(le->notes.empty());
  EXPECT_EQ((Code{le->bytes[36], le->bytes[37], le->bytes[38], le->bytes[39]}), code("MIB8"));
  const auto le_back = ImageSourceData::from_bytes(le->bytes);
  ASSERT_TRUE(le_back) << le_back.error().message();
  EXPECT_TRUE(le_back->data.little_endian);
  EXPECT_EQ(le_back->data.layer_info->records, file->layer_info->records);
  EXPECT_EQ(le_back->data.blocks, file->global_blocks);
  EXPECT_EQ(le_back->data.tail, file->global_trailing);
  const auto le_again = le_back->data.to_bytes(true);
  ASSERT_TRUE(le_again);
  EXPECT_EQ(le_again->bytes, le->bytes);
}

// Every prefix of the fixtures and random damage: an error or a file, never a crash;
// the files that parse decode their layers and merged image without crashing either.
TEST(PsdReader, TruncatedAndMutatedFilesGiveErrorsOrFiles) {
  const double scale = std::getenv("BREVANTO_TEST_SCALE") ? std::atof(std::getenv("BREVANTO_TEST_SCALE")) : 1.0;
  std::vector<Bytes> seeds{fx::write(layered_rgb())};
  fx::File g = layered_rgb();
  g.psb = true;
  g.depth = 16;
  for (auto& l : g.layers)
    for (auto& c : l.channels) c.plane.resize(c.plane.size() * 2, 7);
  g.merged.resize(72, 1);
  g.merged_method = 1;
  seeds.push_back(fx::write(g));
  seeds.push_back(fx::write(gray16_psb()));
  const auto exercise = [](const Bytes& b) {
    auto f = PsdFile::from_bytes(b);
    if (!f) return;
    (void)f->composite_rgba8();
    (void)f->layer_tree_max_depth(100);
    if (f->layer_info)
      for (const auto& r : f->layer_info->records)
        for (const auto& c : r.channels) (void)r.decode_channel(c.id, f->header.depth, f->header.psb);
  };
  for (const Bytes& seed : seeds) {
    for (std::size_t n = 0; n < seed.size(); ++n) exercise(Bytes(seed.begin(), seed.begin() + n));
    std::mt19937_64 rng(seed.size());
    for (int i = 0; i < int(20000 * scale); ++i) {
      Bytes b = seed;
      for (int k = 1 + int(rng() % 4); k > 0; --k) {
        // Half the damage in the header and the record tables, where counts and lengths live.
        const std::size_t at = (rng() & 1) ? rng() % std::min<std::size_t>(b.size(), 120) : rng() % b.size();
        b[at] = (rng() & 1) ? static_cast<std::uint8_t>(rng()) : std::uint8_t{0xFF};
      }
      exercise(b);
    }
  }
}


// ---- Swatch files ---------------------------------------------------------------------------

// Big-endian 16-bit words as bytes, for files written out by hand from the format.
Bytes be16(std::initializer_list<std::uint16_t> words) {
  Bytes out;
  for (std::uint16_t w : words) out.insert(out.end(), {std::uint8_t(w >> 8), std::uint8_t(w)});
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A two-swatch .aco written from the format's description: RGB "Red" and CMYK "K" (the
// file holds the ink complements), a version 1 then a version 2 section with names.
TEST(SwatchFiles, AcoByteLayoutOfATinyFileBothWays) {
  const std::vector<aco::AcoSwatch> swatches{{"Red", aco::kRgb, {65535, 32768, 0, 0}}, {"K", aco::kCmyk, {0, 0, 0, 65535}}};
  const Bytes want = be16({1, 2, 0, 0xFFFF, 0x8000, 0, 0, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0,  //
                           2, 2, 0, 0xFFFF, 0x8000, 0, 0, 0, 4, 'R', 'e', 'd', 0,        //
                           2, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 2, 'K', 0});
  const auto written = aco::write(swatches);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, want);
  const auto read = aco::parse(want);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->swatches, swatches);
  EXPECT_TRUE(read->named);
  EXPECT_EQ(*aco::write({}), be16({1, 0, 2, 0}));
  // The version 1 section alone, or followed by fewer than 4 bytes or by another word:
  // unnamed swatches, the flag clear. Stored CMYK 0,0,0,0 is full ink and writes back so.
  const Bytes v1 = be16({1, 1, 2, 0, 0, 0, 0});
  for (const Bytes& b : {v1, cat({v1, Bytes{0, 2, 0}}), cat({v1, be16({3, 0})})}) {
    const auto got = aco::parse(b);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->named);
    EXPECT_EQ(got->swatches, (std::vector<aco::AcoSwatch>{{"", aco::kCmyk, {65535, 65535, 65535, 65535}}}));
    const Bytes out = *aco::write(got->swatches);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), v1);
  }
  // Another space keeps its code and four words; unused words of known spaces read as 0;
  // names are cut to 1024 units, a surrogate pair counting two.
  std::string long_name;
  for (int i = 0; i < 1000; ++i) long_name += "a\xF0\x9F\x8E\xA8";  // 2000 units
  const std::vector<aco::AcoSwatch> odd{{long_name, 9, {1, 2, 3, 4}}, {"g", aco::kGray, {10000, 0, 0, 0}}};
  const auto back = aco::parse(*aco::write(odd));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->swatches[0].space, 9);
  EXPECT_EQ(back->swatches[0].words, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(back->swatches[0].name, long_name.substr(0, 5 * 341 + 1));
  // A pair that would pass the bound is left out whole, not cut to a lone surrogate; each
  // ill-formed byte is written as U+FFFD, as the PSD writer's names are.
  const std::string a1023(1023, 'a'), ill = "x\xFF\xFF\xFF\xFFy\xED\xA0\x80";
  const std::vector<aco::AcoSwatch> edge{{a1023 + "\xF0\x9F\x8E\xA8", 9, {}}, {ill, 9, {}}};
  const auto cut = aco::parse(*aco::write(edge));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->swatches[0].name, a1023);
  EXPECT_EQ(cut->swatches[1].name, "x\uFFFD\uFFFD\uFFFD\uFFFDy\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(aco::parse(be16({2, 1, 0, 1, 2, 3, 9, 0, 0}))->swatches[0].words, (std::array<std::uint16_t, 4>{1, 2, 3, 0}));
  // 65535 swatches are written, 65536 are refused.
  std::vector<aco::AcoSwatch> many(65535);
  EXPECT_TRUE(aco::write(many));
  many.emplace_back();
  EXPECT_EQ(aco::write(many).error().message(), "limit exceeded: an .aco file holds at most 65535 swatches");
}

// An .ase of a group "G" holding a global RGB swatch "A", then a loose unnamed Gray one.
TEST(SwatchFiles, AseByteLayoutOfATinyFileBothWays) {
  const ase::AseFile file{{{true, "G", {{"A", code("RGB "), {1.0f, 0.5f, 0.0f}, {}, ase::Kind::Global}}},
                           {false, "", {{"", code("Gray"), {0.25f}, {}, ase::Kind::Normal}}}}};
  const Bytes want = cat({Bytes{'A', 'S', 'E', 'F'}, be16({1, 0, 0, 4}),                        //
                          be16({0xC001, 0, 6, 2, 'G', 0}),                                   //
                          be16({1, 0, 24, 2, 'A', 0}), Bytes{'R', 'G', 'B', ' '},               //
                          be16({0x3F80, 0, 0x3F00, 0, 0, 0, 0}),                             //
                          be16({0xC002, 0, 0}),                                              //
                          be16({1, 0, 14, 1, 0}), Bytes{'G', 'r', 'a', 'y'}, be16({0x3E80, 0, 2})});
  const auto written = ase::write(file);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, want);
  const auto read = ase::parse(want);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, file);
  // Grouping: a loose swatch first, a group start closing an open group, a group left
  // open closed at the end; another block type skipped; NaN read as 0; a body ending after
  // the values is Normal; another model keeps its code and raw bytes both ways.
  const Bytes color = cat({be16({2, 'x', 0}), Bytes{'R', 'G', 'B', ' '}, be16({0x7FC0, 0, 0x3F80, 0, 0, 0})});
  const Bytes other = cat({be16({2, 'o', 0}), Bytes{'H', 'K', 'S', ' '}, Bytes{9, 8, 7}, be16({1})});
  const auto blk = [](std::uint16_t type, const Bytes& body) {
    return cat({be16({type, 0, std::uint16_t(body.size())}), body});
  };
  const Bytes mixed = cat({Bytes{'A', 'S', 'E', 'F'}, be16({1, 7, 0, 7}), blk(1, color), blk(0xC001, be16({2, 'P', 0})),
                           blk(0x1234, Bytes{1, 2, 3}), blk(0xC001, be16({2, 'Q', 0})), blk(1, other), blk(0xC001, {}),
                           blk(1, color)});
  const auto got = ase::parse(mixed);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->entries.size(), 4u);
  EXPECT_FALSE(got->entries[0].group);
  EXPECT_EQ(got->entries[0].swatches[0].values, (std::vector<float>{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(got->entries[0].swatches[0].kind, ase::Kind::Normal);
  EXPECT_EQ(got->entries[1].name, "P");
  EXPECT_TRUE(got->entries[1].swatches.empty());
  EXPECT_EQ(got->entries[2].swatches[0].raw, (Bytes{9, 8, 7}));
  EXPECT_EQ(got->entries[2].swatches[0].kind, ase::Kind::Spot);
  EXPECT_EQ(got->entries[3].name, "");
  EXPECT_EQ(got->entries[3].swatches.size(), 1u);
  Bytes again;
  ase::put_color(again, got->entries[2].swatches[0]);
  EXPECT_EQ(again, other);
  // 100000 colour entries read, 100001 are refused.
  const Bytes one = blk(1, cat({be16({1, 0}), Bytes{'G', 'r', 'a', 'y'}, be16({0, 0})}));
  for (std::uint32_t n : {100000u, 100001u}) {
    Bytes big = cat({Bytes{'A', 'S', 'E', 'F'}, be16({1, 0, std::uint16_t(n >> 16), std::uint16_t(n)})});
    for (std::uint32_t i = 0; i < n; ++i) big.insert(big.end(), one.begin(), one.end());
    const auto r = ase::parse(big);
    EXPECT_EQ(r.has_value(), n == 100000u);
    if (!r) {
      EXPECT_EQ(r.error().message(), "limit exceeded: too many swatches in an .ase file");
    }
  }
}

// Damaged files: each fails with its error, and every cut of a good file fails or reads
// without reading past its end (the sanitizer build checks).
TEST(SwatchFiles, DamagedFilesGiveTheirErrors) {
  const auto aco_error = [](const Bytes& b) { return aco::parse(b).error().message(); };
  const auto ase_error = [](const Bytes& b) { return ase::parse(b).error().message(); };
  const Bytes ase_head = cat({Bytes{'A', 'S', 'E', 'F'}, be16({1, 0})});
  struct Row {
    bool ase;
    Bytes bytes;
    std::string want;
  };
  const Row rows[] = {
      {false, {}, "unexpected end of data at offset 0 (needed 2 more bytes)"},
      {false, be16({3}), "unsupported file version 3"},
      {false, cat({be16({1, 5}), Bytes(10, 0)}), "unexpected end of data at offset 4 (needed 40 more bytes)"},
      {false, cat({be16({2, 1}), Bytes(10, 0), be16({0xFFFF, 0xFFFF})}),
       "unexpected end of data at offset 18 (needed 8589934590 more bytes)"},
      {false, cat({be16({1, 0, 2, 0xFFFF})}), "unexpected end of data at offset 8 (needed 917490 more bytes)"},
      {true, Bytes{'A', 'S'}, "unexpected end of data at offset 0 (needed 2 more bytes)"},
      {true, Bytes{'8', 'B', 'P', 'S', 0, 1}, "invalid signature [56, 66, 80, 83], expected ASEF"},
      {true, cat({Bytes{'A', 'S', 'E', 'F'}, be16({2, 0})}), "unsupported file version 2"},
      {true, cat({ase_head, be16({0})}), "unexpected end of data at offset 8 (needed 2 more bytes)"},
      {true, cat({ase_head, be16({0xFFFF, 0xFFFF})}), "unexpected end of data at offset 12 (needed 25769803770 more bytes)"},
      {true, cat({ase_head, be16({0, 1, 1, 0, 255, 0})}), "unexpected end of data at offset 18 (needed 253 more bytes)"},
      {true, cat({ase_head, be16({0, 1, 1, 0, 4, 5, 'A'})}), "unexpected end of data at offset 2 (needed 8 more bytes)"},
      {true, cat({ase_head, be16({0, 1, 1, 0, 2, 0})}), "unexpected end of data at offset 2 (needed 4 more bytes)"},
      {true, cat({ase_head, be16({0, 1, 1, 0, 10, 0, 0x5247, 0x4220, 0, 0})}), "unexpected end of data at offset 10 (needed 4 more bytes)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(r.ase ? ase_error(r.bytes) : aco_error(r.bytes), r.want);
  }
  const Bytes good_aco = *aco::write({{{"Name", aco::kLab, {5000, 12700, 0xCE00, 0}}}});
  const Bytes good_ase = *ase::write({{{true, "G", {{"A", code("CMYK"), {0, 1, 0, 1}, {}, ase::Kind::Spot}}}}});
  for (std::size_t n = 0; n < good_ase.size(); ++n) EXPECT_FALSE(ase::parse(std::span(good_ase).first(n)));
  for (std::size_t n = 0; n < good_aco.size(); ++n) {
    const auto got = aco::parse(std::span(good_aco).first(n));
    if (got) {
      EXPECT_FALSE(got->named) << n;  // only the first section can stand alone
    }
  }
}

}  // namespace
}  // namespace brevanto::psd

namespace brevanto::psd {
namespace {

// Files read and written again come out byte for byte: every length, padding and kept
// byte of the layered, block-form PSB, 16-bit ZIP and resource-carrying fixtures.
TEST(PsdWriter, ReadFilesWriteBackByteForByte) {
  fx::File block = layered_rgb();
  block.layer_block = "Lr16";
  block.psb = true;
  fx::File res = layered_rgb();
  res.resources = {{1005, Bytes(16, 1)}, {1039, Bytes{1, 2, 3}}};
  res.color_mode_data = Bytes(5, 7);
  fx::File flat;
  flat.layer_section = false;
  flat.merged = Bytes(3, 9);
  for (const fx::File& f : {layered_rgb(), block, gray16_psb(), res, flat}) {
    const Bytes bytes = fx::write(f);
    auto p = PsdFile::from_bytes(bytes);
    ASSERT_TRUE(p.has_value()) << p.error().message();
    const auto out = p->to_bytes();
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, bytes);
  }
}

TEST(PsdWriter, SectionFramesAndSmallWriters) {
  PsdFile f;
  f.header.channels = 1;
  f.header.width = f.header.height = 1;
  f.image_data.data = {0x80};
  Bytes want;
  fx::put(want, "8BPS");
  fx::put(want, 1, 2);
  fx::put(want, 0, 6);
  fx::put(want, 1, 2);
  fx::put(want, 1, 4);
  fx::put(want, 1, 4);
  fx::put(want, 8, 2);
  fx::put(want, 3, 2);
  fx::put(want, 0, 12);  // colour mode data, resources, an empty layer and mask section
  fx::put(want, 0, 2);
  want.push_back(0x80);
  EXPECT_EQ(*f.to_bytes(), want);
  f.header.psb = true;
  EXPECT_EQ(f.to_bytes()->size(), 44u + 1);
  f.header.psb = false;
  // An unknown mode keeps its number; Multichannel is 7.
  f.header.color_mode = ColorMode::Unknown;
  f.header.mode_number = 5;
  EXPECT_EQ((*f.to_bytes())[25], 5);
  f.header.color_mode = ColorMode::Multichannel;
  EXPECT_EQ((*f.to_bytes())[25], 7);
  // Only a tail: a zero layer-info length and the tail, no global mask length.
  f.global_trailing = {0xAB};
  Bytes got = *f.to_bytes();
  EXPECT_EQ(Bytes(got.begin() + 34, got.end() - 3), (Bytes{0, 0, 0, 5, 0, 0, 0, 0, 0xAB}));
  f.global_trailing.clear();
  // Zero layers without padding: the 2-byte count, and no global mask length without
  // global blocks.
  f.layer_info = LayerInfo{};
  got = *f.to_bytes();
  EXPECT_EQ(Bytes(got.begin() + 34, got.end() - 3), (Bytes{0, 0, 0, 6, 0, 0, 0, 2, 0, 0}));
  // The block form after every global block when its index is past them, padded to 4.
  f.layer_info_source = LayerInfoSource{std::nullopt, 9, code("8BIM"), code("Lr16")};
  f.global_blocks = {TaggedBlock{code("8BIM"), code("abcd"), {1, 2, 3, 4, 5}, Bytes{9, 9, 9}}};
  got = *f.to_bytes();
  const Bytes tail(got.begin() + 34, got.end() - 3);
  EXPECT_EQ(Bytes(tail.begin() + 4, tail.begin() + 20), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, '8', 'B', 'I', 'M', 'a', 'b', 'c', 'd'}));
  EXPECT_EQ(Bytes(tail.begin() + 24, tail.begin() + 32), (Bytes{1, 2, 3, 4, 5, 9, 9, 9}));
  EXPECT_EQ(Bytes(tail.begin() + 36, tail.end()), (Bytes{'L', 'r', '1', '6', 0, 0, 0, 2, 0, 0, 0, 0}));

  // pad_to: 0..3 zeros to a multiple of 4; multiple 1 stores an empty padding.
  LayerInfo info;
  info.records.resize(1);
  info.records[0].pascal_name = {'a'};
  const std::uint64_t len = *info.unpadded_len(false);
  ASSERT_TRUE(info.pad_to(false, 4));
  EXPECT_EQ((len + info.padding->size()) % 4, 0u);
  EXPECT_LT(info.padding->size(), 4u);
  ASSERT_TRUE(info.pad_to(false, 1));
  EXPECT_EQ(info.padding, Bytes{});
  Bytes body;
  ASSERT_TRUE(info.write_body(body, false));
  EXPECT_EQ(body.size(), len);

  Bytes r;
  ASSERT_TRUE((ImageResource{code("8BIM"), 7, {}, {1, 2, 3}}.write(r)));
  EXPECT_EQ(r, (Bytes{'8', 'B', 'I', 'M', 0, 7, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0}));
  EXPECT_EQ(TaggedBlock::sheet_color(3).data, (Bytes{0, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TaggedBlock::unicode_name("é").data, (Bytes{0, 0, 0, 1, 0, 0xE9}));
  EXPECT_EQ(TaggedBlock::section_divider(1, code("pass"), std::nullopt).data,
            (Bytes{0, 0, 0, 1, '8', 'B', 'I', 'M', 'p', 'a', 's', 's'}));
  const ImageResource v = version_info_resource(true);
  auto info2 = VersionInfo::from_bytes(v.data);
  ASSERT_TRUE(info2);
  EXPECT_EQ(info2->to_bytes(), v.data);
  EXPECT_EQ(utf16_to_utf8(info2->writer), std::string("Brevanto") + '\0');
  EXPECT_EQ(v.data.size(), 4u + 1 + 4 + 18 + 4 + 18 + 4);
  // In PSB "Lr16" takes 8 bytes of length, "luni" stays at 4.
  Bytes blocks;
  const TaggedBlock both[] = {TaggedBlock{code("8BIM"), code("Lr16"), {1}, std::nullopt}, TaggedBlock::unicode_name("")};
  ASSERT_TRUE(write_blocks(blocks, both, true, 4));
  EXPECT_EQ(blocks.size(), 8u + 8 + 4 + 8 + 4 + 4);
}

}  // namespace
}  // namespace brevanto::psd
