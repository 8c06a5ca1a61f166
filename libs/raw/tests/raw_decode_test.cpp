// The DNG decoder over DNGs written at test time (uncompressed 8- to 16-bit, packed and
// unpacked, strips and tiles, both byte orders, linear raw, deflate and lossless JPEG
// tiles), its edge cases, and dcraw and LibRaw reading the same files as oracles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "raw/decode.hpp"
#include "raw/dng.hpp"
#include "raw/opcodes.hpp"
#include "raw/tests/dng_writer.hpp"

namespace brevanto::raw_test {
namespace {

using raw::RawError;
namespace fs = std::filesystem;

// The reference for a case is dng_samples called with the same DngSpec that make_dng wrote, so a
// case needs no stored pixels. The decoder has to undo the packing, byte order, tiling and
// compression and hand back those samples in row order.
TEST(RawDng, UnpackedPlanesEqualTheWrittenSamples) {
  struct Case {
    const char* name;
    DngSpec spec;
  };
  std::vector<Case> cases;
  for (unsigned bits : {8u, 10u, 12u, 14u, 16u})
    for (bool packed : {false, true}) {
      // Samples of 8 and 16 bits fill whole bytes, so packing would change nothing for them. The
      // two loops therefore give eight cases: two for 8 and 16 bits and six for 10, 12 and 14.
      if (packed && (bits == 8 || bits == 16)) continue;
      DngSpec s;
      s.bits = bits, s.packed = packed, s.black = bits == 8 ? 8 : 64;
      cases.push_back({"uncompressed", s});
    }
  DngSpec be;
  be.little_endian = false;
  cases.push_back({"big-endian 16", be});
  // push_back copied the spec, so changing be here leaves the 16-bit big-endian case above as it
  // was.
  be.bits = 12, be.packed = true;
  cases.push_back({"big-endian packed 12", be});
  DngSpec tiles;
  // Neither side is a multiple of 16: 40 x 28 takes 3 x 2 tiles, of which the right column holds 8
  // picture columns and the bottom row 12 picture rows. The rest of those tiles is padding that
  // must not reach the frame.
  tiles.width = 40, tiles.height = 28, tiles.tile = 16;
  cases.push_back({"tiles", tiles});
  DngSpec strips;
  // The default picture is 24 rows high, so 5 rows a strip give four full strips and a last one of
  // 4 rows.
  strips.rows_per_strip = 5;
  cases.push_back({"strips", strips});
  DngSpec linear;
  linear.linear_raw = true;
  cases.push_back({"linear raw", linear});
  DngSpec deflate = tiles;
  deflate.compression = 8;
  cases.push_back({"deflate tiles (the bottom row compressed at full tile height)", deflate});
  // In lossless JPEG, predictor 1 uses the left neighbour alone, while 4 and 6 also read the row
  // above and the sample diagonally before it. The three values thus cover different neighbour
  // reads, and an error in one would spread through the rest of the tile.
  for (unsigned p : {1u, 4u, 6u}) {
    DngSpec lj = tiles;
    lj.compression = 7, lj.ljpeg_predictor = p, lj.bits = 14;
    cases.push_back({"lossless JPEG tiles", lj});
  }
  for (const Case& c : cases) {
    const Bytes file = make_dng(c.spec);
    const auto frame = raw::decode(file, {});
    // The frame is dereferenced below, so a failed decode has to end the test here. The later
    // checks use EXPECT and let the remaining cases run.
    ASSERT_TRUE(frame.has_value()) << c.name << " " << c.spec.bits << ": " << frame.error().message();
    // Comparing whole vectors checks the length too, so a padding row or column that slipped
    // through would show. The samples are equal as written, which means decoding neither subtracts
    // black nor scales; the level travels beside them in frame->black.
    EXPECT_EQ(frame->data, dng_samples(c.spec)) << c.name << " " << c.spec.bits;
    EXPECT_EQ(frame->width, c.spec.width);
    EXPECT_EQ(frame->samples_per_pixel, c.spec.linear_raw ? 3u : 1u);
    EXPECT_EQ(frame->cfa.has_value(), !c.spec.linear_raw);
    EXPECT_EQ(frame->model, "Testmaker Model 1");
    EXPECT_EQ(frame->black.values, std::vector<float>{float(c.spec.black)});
  }
}

TEST(RawDng, TagsAndEdgeCases) {
  // Builds a DNG with additional tags in the raw IFD or in IFD0 and decodes it with default
  // options. The spec is taken by value, so one s can serve several calls. Checks compare the full
  // warning list or the exact error, so an extra warning fails as well.
  const auto decode_with = [](std::vector<Field> raw_extra, std::vector<Field> ifd0_extra = {}, DngSpec s = {}) {
    s.raw_extra = std::move(raw_extra);
    s.ifd0_extra = std::move(ifd0_extra);
    return raw::decode(make_dng(s), {});
  };
  {  // active area, default crop inside it
    DngSpec s;
    s.width = 40, s.height = 30;
    // ActiveArea is stored as top, left, bottom, right: {2, 4, 28, 38} becomes x 4, y 2, width 38
    // - 4 = 34 and height 28 - 2 = 26. The crop origin (2, 2) counts from that area, so in sensor
    // coordinates it is (4 + 2, 2 + 2) = (6, 4).
    const auto f = decode_with({u32(50829, {2, 4, 28, 38}), rat(50719, {2, 2}), rat(50720, {30, 20})}, {}, s);
    ASSERT_TRUE(f.has_value()) << f.error().message();
    EXPECT_EQ(f->active_area, (raw::sensor::Rect{4, 2, 34, 26}));
    EXPECT_EQ(f->crop, (raw::sensor::Rect{6, 4, 30, 20}));
    // The CFA pattern is anchored at the corner of the active area and not at sensor column 0.
    // Colour lookups therefore have to subtract x0 and y0.
    EXPECT_EQ(f->cfa->x0, 4u);
    EXPECT_TRUE(f->warnings.empty()) << f->warnings[0];
  }
  {  // active area right beyond the plane is clamped; left beyond it is empty
    const auto f = decode_with({u32(50829, {0, 0, 24, 40})});
    EXPECT_EQ(f->active_area, (raw::sensor::Rect{0, 0, 32, 24}));
    // A left edge of 32 on a plane 32 wide leaves no columns once the right edge is clamped. That
    // is an error and not a fallback, unlike an unusable crop.
    EXPECT_EQ(decode_with({u32(50829, {0, 32, 24, 40})}).error(), RawError::malformed("empty active area"));
  }
  // Crop problems are mostly warnings: an origin without a size is reported as out of range or
  // empty, a size with three values as incomplete, and in both cases the active area takes the
  // crop's place. A negative origin is different and refuses the file.
  EXPECT_EQ(decode_with({rat(50719, {2, 2})})->warnings,
            std::vector<std::string>{"out-of-range or empty DNG default crop; active area used"});
  EXPECT_EQ(decode_with({rat(50719, {0, 0}), rat(50720, {3, 3, 3})})->warnings,
            std::vector<std::string>{"incomplete DNG default crop; active area used"});
  EXPECT_EQ(decode_with({srat(50719, {-1, 0}), rat(50720, {3, 3})}).error(), RawError::malformed("invalid DNG DefaultCropOrigin"));
  // A fractional origin is rounded with halves going up: 2.5 gives 3, where rounding to even would
  // give 2.
  EXPECT_EQ(decode_with({rat(50719, {2.5, 0}), rat(50720, {3, 3})})->crop.x, 3u);
  EXPECT_EQ(decode_with({rat(50718, {1, 2})})->warnings,
            std::vector<std::string>{"non-square pixels (DefaultScale) are not resampled"});
  EXPECT_EQ(decode_with({u16(50710, {0, 1, 2, 3})}).error(),
            RawError::unsupported("CFA plane colours [0, 1, 2, 3] (only red, green, blue)"));
  EXPECT_EQ(decode_with({u16(50711, {2})}).error(), RawError::unsupported("non-rectangular CFA layout"));
  {
    // One 6 x 6 period as 36 colour indices, 0 red, 1 green and 2 blue, matching the repeat size
    // of 6, 6 in the tags below.
    Bytes xt = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    TiffWriter w;
    IfdSpec r;
    // No sample block is added to the writer. The strip tags claim 12 * 12 = 144 bytes at offset
    // 8, but the expected refusal comes from the CFA tags, so what lies there does not matter.
    r.fields = {u32(256, {12}), u32(257, {12}), u16(258, {8}), u16(262, {32803}), u16(33421, {6, 6}),
                bytes_field(33422, 1, xt), u32(273, {8}), u32(279, {144})};
    IfdSpec i0;
    i0.fields = {bytes_field(50706, 1, {1, 4, 0, 0})};
    i0.subifds.push_back(r);
    EXPECT_EQ(raw::decode(w.finish(i0), {}).error(), RawError::unsupported("6x6 non-Bayer CFA (e.g. X-Trans)"));
  }
  {  // white level, linearisation
    DngSpec s;
    s.bits = 12;
    s.white = 0;
    auto f = decode_with({u32(50717, {4000})}, {}, s);
    // A single WhiteLevel value is spread over the three channels.
    EXPECT_EQ(f->white_level, (std::array<float, 3>{4000, 4000, 4000}));
    // A linearisation tag without entries counts as no table. Entries beyond 16 bits are limited
    // to the top of the range, so 70000 becomes 65535 in the next check.
    EXPECT_FALSE(decode_with({u16(50712, {})}, {}, s)->linearization.has_value());
    auto g = decode_with({u32(50712, {0, 70000, 5})}, {}, s);
    EXPECT_EQ(*g->linearization, (std::vector<std::uint16_t>{0, 65535, 5}));
  }
  {  // black pattern 2 x 2; 3 values: uniform at the first
    auto f = decode_with({u16(50713, {2, 2}), rat(50714, {10, 20, 30, 40})});
    EXPECT_EQ(f->black.values, (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(f->black.rows, 2u);
    // Three values cannot fill a 2 x 2 pattern. The first one, 10, then stands for the whole plane
    // and the others are dropped.
    auto g = decode_with({u16(50713, {2, 2}), rat(50714, {10, 20, 30})});
    EXPECT_EQ(g->black.values, std::vector<float>{10});
  }
  {  // calibrations ordered by temperature; baseline exposure; orientation
    const std::vector<double> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    DngSpec s;
    s.color_matrix = false;
    s.orientation = 9;
    // The tags name illuminant 21 (D65, 6504 K) first and 17 (standard light A, 2856 K) second,
    // the reverse of the expected order, so the result shows that calibrations are sorted by
    // rising temperature. Interpolation between two of them depends on that order.
    auto f = decode_with({}, {srat(50721, m), u16(50778, {21}), srat(50722, m), u16(50779, {17}), srat(50730, {12})}, s);
    ASSERT_EQ(f->calibrations.size(), 2u);
    EXPECT_EQ(f->calibrations[0].temperature, 2856);
    EXPECT_EQ(f->calibrations[1].temperature, 6504);
    // A baseline exposure of 12 stops is limited to 10, and orientation 9, which lies outside 1 to
    // 8, falls back to 1.
    EXPECT_EQ(f->baseline_exposure, 10);
    EXPECT_EQ(f->orientation, 1);
    // A second matrix without an illuminant tag takes 6504 K as its temperature. The exposure
    // offset is added to the baseline, 0.5 - 0.25 = 0.25. A neutral with a zero component is
    // dropped without a warning, since dividing by it could give no white balance.
    auto g = decode_with({}, {srat(50722, m), srat(50730, {0.5}), srat(51109, {-0.25}), rat(50728, {1, 0, 1})}, s);
    ASSERT_EQ(g->calibrations.size(), 1u);
    EXPECT_EQ(g->calibrations[0].temperature, 6504);
    EXPECT_EQ(g->baseline_exposure, 0.25);
    EXPECT_FALSE(g->as_shot_neutral.has_value());
    EXPECT_TRUE(g->warnings.empty());
    auto h = decode_with({}, {}, s);
    EXPECT_EQ(h->warnings, std::vector<std::string>{"the DNG has no colour matrix; colours are approximate"});
  }
  // The second argument is the temperature to use when the illuminant code has none of its own: 21
  // ignores it, 7 returns it.
  EXPECT_EQ(raw::dng::illuminant_kelvin(21, 2856), 6504);
  EXPECT_EQ(raw::dng::illuminant_kelvin(7, 2856), 2856);
  // The header is a valid little-endian TIFF start, but its first IFD offset, 255, lies past the 8
  // bytes. Such input is reported as not raw and not as malformed.
  EXPECT_EQ(raw::decode(Bytes{'I', 'I', 42, 0, 0xFF, 0, 0, 0}, {}).error(), RawError::not_raw());
}

// Opcode list bytes: big-endian count, then id, version, flags, size and parameters.
Bytes opcode(std::uint32_t id, const Bytes& params) {
  Bytes b;
  // DNG opcode lists are big-endian even in a little-endian file, so the bytes are shifted out by
  // hand, highest first: id 9 becomes 0, 0, 0, 9.
  for (std::uint32_t v : {id, 0x01030000u, 0u, std::uint32_t(params.size())})
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
  b.insert(b.end(), params.begin(), params.end());
  return b;
}

// Parameters of a GainMap over rows 0 to 24 and columns 0 to 32 of one plane, with a grid of 2 x 2
// points. The grid needs four gains, so passing 3 gives a block that is too short, and a spacing_v
// of 0 gives a grid without extent.
Bytes gain_params(double spacing_v, std::uint32_t gains) {
  Bytes b;
  const auto be32 = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  const auto be64 = [&](double d) {
    const auto v = std::bit_cast<std::uint64_t>(d);
    for (int i = 7; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  for (std::uint32_t v : {0u, 0u, 24u, 32u, 0u, 1u, 1u, 1u, 2u, 2u}) be32(v);
  be64(spacing_v), be64(1), be64(0), be64(0);
  be32(1);
  // Gains rise by 0.5 in row order: 1.0 and 1.5 in the first grid row, 2.0 and 2.5 in the second.
  // The checks on g.row rest on these numbers.
  for (std::uint32_t i = 0; i < gains; ++i) be32(std::bit_cast<std::uint32_t>(1.0f + 0.5f * float(i)));
  return b;
}

// A count of 0 means the real number of opcodes. Another value is written as given, which lets a
// test claim more opcodes than the bytes hold.
Bytes list(std::vector<Bytes> ops, std::uint32_t count = 0) {
  Bytes b;
  count = count ? count : std::uint32_t(ops.size());
  for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(count >> (8 * i)));
  for (const Bytes& o : ops) b.insert(b.end(), o.begin(), o.end());
  return b;
}

TEST(RawOpcodes, ListsWarnAndKeepGainMaps) {
  std::vector<std::string> w;
  EXPECT_EQ(raw::opcodes::read_list(list({opcode(9, gain_params(1, 4)), opcode(9, gain_params(1, 4))}), 2, w).size(), 2u);
  EXPECT_TRUE(w.empty());
  // Gain maps are kept from list 2 alone. In list 3 the same opcode returns no map and gets its
  // own wording, ahead of the message that names the other skipped opcodes.
  EXPECT_TRUE(raw::opcodes::read_list(list({opcode(9, gain_params(1, 4)), opcode(1, {})}), 3, w).empty());
  EXPECT_EQ(w, (std::vector<std::string>{"DNG OpcodeList3: GainMap is not applied", "DNG OpcodeList3: WarpRectilinear not applied"}));
  w.clear();
  // A name is listed once however often its opcode occurs, in order of first appearance, and an id
  // without a known name is given by number.
  raw::opcodes::read_list(list({opcode(4, {}), opcode(4, {}), opcode(42, {}), opcode(4, {})}), 1, w);
  EXPECT_EQ(w, std::vector<std::string>{"DNG OpcodeList1: FixBadPixelsConstant, opcode 42 not applied"});
  w.clear();
  raw::opcodes::read_list(list({opcode(9, gain_params(0, 4)), opcode(9, gain_params(1, 3))}), 2, w);
  EXPECT_EQ(w, std::vector<std::string>{"DNG OpcodeList2: GainMap not applied"});
  w.clear();
  // The claimed count of 100000 is not trusted: reading ends with the bytes and keeps the three
  // maps that were complete.
  EXPECT_EQ(raw::opcodes::read_list(list({opcode(9, gain_params(1, 4)), opcode(9, gain_params(1, 4)), opcode(9, gain_params(1, 4))}, 100000), 2, w).size(), 3u);
  const auto g = *raw::opcodes::gain_map(gain_params(1, 4));
  EXPECT_EQ(g.row(3, 5.0), (std::vector<float>{2.0f, 2.5f}));  // beyond the last row: the last row, plane 0
  // Halfway between the grid rows, the two are averaged point by point: (1.0 + 2.0) / 2 = 1.5 and
  // (1.5 + 2.5) / 2 = 2.0.
  EXPECT_EQ(g.row(0, 0.5), (std::vector<float>{1.5f, 2.0f}));
  {  // the decoder takes OpcodeList2's maps from the raw IFD
    DngSpec s;
    s.raw_extra = {bytes_field(51009, 7, list({opcode(9, gain_params(1, 4))})), bytes_field(51022, 7, list({opcode(3, {})}))};
    const auto f = raw::decode(make_dng(s), {});
    EXPECT_EQ(f->gain_maps.size(), 1u);
    EXPECT_EQ(f->warnings, std::vector<std::string>{"DNG OpcodeList3: FixVignetteRadial not applied"});
  }
}

TEST(RawDng, CompressedSegmentErrors) {
  DngSpec s;
  s.compression = 8;
  // Tag 317 is the TIFF predictor. Value 3 is a known scheme the decoder lacks and so is
  // unsupported, while 4 has no meaning and is malformed.
  s.raw_extra = {u16(317, {3})};
  EXPECT_EQ(raw::decode(make_dng(s), {}).error(),
            RawError::unsupported("floating-point predictor (compression 8, predictor 3)"));
  s.raw_extra = {u16(317, {4})};
  EXPECT_EQ(raw::decode(make_dng(s), {}).error(), RawError::malformed("unknown predictor 4"));
  s.compression = 9;
  s.raw_extra = {};
  EXPECT_EQ(raw::decode(make_dng(s), {}).error(), RawError::unsupported("raw compression scheme 9"));
  {  // a deflate stream that is cut short
    DngSpec d;
    d.compression = 8;
    Bytes f = make_dng(d);
    const auto frame = raw::decode(f, {});
    // The intact file has to decode first. Otherwise the error after the bytes are flipped could
    // have another cause.
    ASSERT_TRUE(frame.has_value());
    // The strip starts at byte 8 (the first data block); break its stream.
    f[8 + 5] ^= 0xFF, f[8 + 6] ^= 0xFF, f[8 + 7] ^= 0xFF;
    EXPECT_EQ(raw::decode(f, {}).error(), RawError::malformed("deflate tile does not decompress"));
  }
  {  // a lossless JPEG tile smaller than its tile
    DngSpec d;
    d.compression = 7;
    d.width = 16, d.height = 16, d.tile = 16;
    Bytes f = make_dng(d);
    // Looks for the lossless frame header, marker FF C3. After the marker come a two-byte length
    // and one precision byte, so the line count sits at i + 5 and i + 6. The loop bound keeps
    // these writes inside the file.
    for (std::size_t i = 8; i + 8 < f.size(); ++i)
      if (f[i] == 0xFF && f[i + 1] == 0xC3) {
        f[i + 5] = 0, f[i + 6] = 8;  // 8 lines
        break;
      }
    EXPECT_EQ(raw::decode(f, {}).error().message(), RawError::malformed("lossless JPEG tile is smaller than its tile").message());
  }
  {  // a strip that lies outside the file; limits before allocation
    DngSpec d;
    Bytes f = make_dng(d);
    // A 16-bit plane of 32 x 24 takes 1536 bytes, far more than the 200 left. The check asks for a
    // failure without fixing which error it is.
    f.resize(200);
    EXPECT_FALSE(raw::decode(f, {}).has_value());
    raw::Limits small;
    small.max_pixels = 100;
    EXPECT_EQ(raw::decode(make_dng(d), small).error(), RawError::limits("768 pixels exceed 100"));
  }
}

// The "Image size:" line of raw-identify -v and dcraw -i -v, trimmed.
std::string image_size(const std::string& out) {
  const std::size_t at = out.find("Image size:");
  // Without the line the result is empty, which differs from the sizes it is compared with.
  if (at == std::string::npos) return {};
  // The label is 11 characters long. If the line ends the text without a newline, e is npos and
  // the length becomes very large, which substr cuts at the end of the string.
  const std::size_t b = out.find_first_not_of(' ', at + 11), e = out.find('\n', at);
  return out.substr(b, e - b);
}

TEST(RawDng, DcrawAndLibRawReadTheSameSensorData) {
  if (!fs::exists("/usr/bin/dcraw") || !fs::exists("/usr/bin/raw-identify")) BREVANTO_TOOL_MISSING() << "dcraw and libraw-bin are needed";
  testing::TempDir dir;
  std::vector<DngSpec> specs(4);
  specs[1].bits = 12, specs[1].packed = true;
  // Both sides are multiples of the tile size, so these 3 x 2 tiles carry no padding.
  specs[2].compression = 7, specs[2].bits = 14, specs[2].tile = 16, specs[2].width = 48, specs[2].height = 32;
  specs[3].little_endian = false, specs[3].width = 64, specs[3].height = 48;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const fs::path path = dir.path / ("f" + std::to_string(k) + ".dng");
    const Bytes file = make_dng(specs[k]);
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the tools open it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const auto frame = raw::decode(file, {});
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    const auto id = testing::run_tool({"/usr/bin/raw-identify", "-v", path.string()}, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_NE(id.out.find("Testmaker"), std::string::npos) << id.out;
    const std::string size = std::to_string(specs[k].width) + " x " + std::to_string(specs[k].height);
    EXPECT_EQ(image_size(id.out), size) << id.out;
    const auto dc = testing::run_tool({"/usr/bin/dcraw", "-i", "-v", path.string()}, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(image_size(dc.out), size) << dc.out;
    EXPECT_NE(dc.out.find("Camera: Testmaker"), std::string::npos) << dc.out;
    // Option -D writes the sensor values without scaling or demosaicing, -4 keeps 16 bits without
    // a gamma curve and -T writes a TIFF, so the file holds numbers directly comparable with
    // frame->data. It lands beside the input with .tiff in place of .dng.
    ASSERT_EQ(testing::run_tool({"/usr/bin/dcraw", "-D", "-4", "-T", path.string()}).status, 0);
    std::ifstream in(dir.path / ("f" + std::to_string(k) + ".tiff"), std::ios::binary);
    const Bytes tiff((std::istreambuf_iterator<char>(in)), {});
    const auto img = codecs::decode(tiff);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    // img->data counts bytes and frame->data counts 16-bit samples. This has to hold before the
    // memcpy, whose length comes from one and whose target is sized by the other.
    ASSERT_EQ(img->data.size(), frame->data.size() * 2);
    std::vector<std::uint16_t> theirs(frame->data.size());
    std::memcpy(theirs.data(), img->data.data(), img->data.size());
    EXPECT_EQ(theirs, frame->data) << k;
  }
}

// Lossy DNG tiles (compression 34892): a flat grey JPEG of 255 reads 65535; the size must
// match the tile; two samples a pixel are refused before decoding.
TEST(RawDng, LossyJpegTiles) {
  // The tags describe a strip of 32 x 16, whatever jw and jh are, and spp goes into the tag alone
  // while the JPEG stays grey. The image and its description can thus disagree in one respect at a
  // time.
  const auto lossy = [](std::uint32_t jw, std::uint32_t jh, std::uint32_t spp, std::uint8_t value) {
    auto img = *codecs::Image::from_raw(jw, jh, codecs::ChannelLayout::Gray, codecs::SampleType::U8,
                                        Bytes(std::size_t(jw) * jh, value));
    const Bytes code = *codecs::encode(img, codecs::Format::Jpeg, {});
    TiffWriter w;
    // The blob has to be written before the fields are built, because its offset goes into
    // StripOffsets.
    const std::uint32_t at = w.blob(code);
    IfdSpec r;
    r.fields = {u32(256, {32}), u32(257, {16}), u16(258, {8}), u16(259, {34892}), u16(262, {32803}),
                u16(277, {double(spp)}), u16(33421, {2, 2}), bytes_field(33422, 1, {0, 1, 1, 2}),
                u32(273, {double(at)}), u32(278, {16}), u32(279, {double(code.size())})};
    IfdSpec i0;
    i0.fields = {bytes_field(50706, 1, {1, 4, 0, 0})};
    i0.subifds.push_back(r);
    return raw::decode(w.finish(i0), {});
  };
  const auto f = lossy(32, 16, 1, 255);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  EXPECT_EQ(f->data, std::vector<std::uint16_t>(32 * 16, 65535));
  EXPECT_EQ(lossy(32, 8, 1, 255).error(), RawError::malformed("lossy JPEG tile is 32x8, expected 32x16"));
  EXPECT_EQ(lossy(32, 16, 2, 255).error(),
            RawError::unsupported("lossy DNG with 2 samples per pixel (1 or 3 are supported)"));
}

// JPEG XL tiles written by cjxl (lossless) from 16-bit PGMs: a 32 x 32 tile over a 32 x 24
// image (the tile's bottom rows lie outside it), 16-bit and 12-bit samples.
TEST(RawDng, JpegXlTilesFromCjxl) {
  if (!fs::exists("/usr/bin/cjxl")) BREVANTO_TOOL_MISSING() << "libjxl-tools is needed";
  testing::TempDir dir;
  for (unsigned bits : {16u, 12u}) {
    DngSpec spec;
    spec.bits = bits, spec.black = 0;
    const auto samples = dng_samples(spec);  // 32 x 24
    const fs::path pgm = dir.path / "t.pgm", jxl = dir.path / "t.jxl";
    {
      // The inner block closes the stream, so the PGM is complete on disk when cjxl starts.
      std::ofstream f(pgm, std::ios::binary);
      f << "P5\n32 32\n65535\n";
      for (std::size_t i = 0; i < 32 * 32; ++i) {
        // Picture and tile are both 32 wide, so one index serves both: the first 768 values are
        // the 24 picture rows and the remaining 256 fill eight rows with zero.
        const std::uint32_t v = i < samples.size() ? samples[i] : 0;
        // The PGM has a 16-bit range, so 12-bit samples are stretched to it: 4095 becomes 65535
        // and 1 becomes 16. The decoder has to scale back by the bit depth in the tags to return
        // 4095 and 1.
        const std::uint32_t full = bits == 16 ? v : std::uint32_t(std::lround(v * 65535.0 / 4095.0));
        f.put(char(full >> 8)), f.put(char(full & 0xFF));
      }
    }
    // Distance 0 is cjxl's lossless mode, which the exact comparison below depends on.
    ASSERT_EQ(testing::run_tool({"/usr/bin/cjxl", pgm.string(), jxl.string(), "-d", "0"}, {.errors = testing::ToolErrors::Discarded, .collect = false}).status, 0);
    std::ifstream in(jxl, std::ios::binary);
    const Bytes code((std::istreambuf_iterator<char>(in)), {});
    TiffWriter w;
    const std::uint32_t at = w.blob(code);
    IfdSpec r;
    r.fields = {u32(256, {32}), u32(257, {24}), u16(258, {double(bits)}), u16(259, {52546}), u16(262, {32803}),
                u16(33421, {2, 2}), bytes_field(33422, 1, {0, 1, 1, 2}), u32(322, {32}), u32(323, {32}),
                u32(324, {double(at)}), u32(325, {double(code.size())})};
    IfdSpec i0;
    i0.fields = {bytes_field(50706, 1, {1, 7, 0, 0})};
    i0.subifds.push_back(r);
    const Bytes file = w.finish(i0);
    const auto f = raw::decode(file, {});
    ASSERT_TRUE(f.has_value()) << f.error().message();
    EXPECT_EQ(f->data, samples) << bits;
    // The same tile claimed as 32 x 16 is refused with both sizes.
    IfdSpec r2 = r;
    // The indices follow the order of r.fields: 1 is the picture height, 8 the tile height, 9 the
    // tile offset and 10 its byte count. Reordering that list would silently change other tags
    // here.
    r2.fields[8] = u32(323, {16});
    TiffWriter w2;
    const std::uint32_t at2 = w2.blob(code);
    r2.fields[9] = u32(324, {double(at2)});
    // The picture is made 16 rows high as well, so one tile still covers it. At 24 rows, tiles of
    // 16 rows would need a second offset.
    r2.fields[1] = u32(257, {16});
    IfdSpec j0 = i0;
    j0.subifds = {r2};
    EXPECT_EQ(raw::decode(w2.finish(j0), {}).error(), RawError::malformed("JPEG XL raw tile is 32x32, expected 32x16"));
    // Cut short before its header ends.
    TiffWriter w3;
    const Bytes head(code.begin(), code.begin() + 6);
    const std::uint32_t at3 = w3.blob(head);
    IfdSpec r3 = r;
    r3.fields[9] = u32(324, {double(at3)});
    // The byte count is cut to match the six bytes written, so the segment itself lies within the
    // file and the failure arises in the JPEG XL reader.
    r3.fields[10] = u32(325, {6});
    IfdSpec k0 = i0;
    k0.subifds = {r3};
    EXPECT_EQ(raw::decode(w3.finish(k0), {}).error(),
              RawError::malformed("JPEG XL raw data: reader ended before parsing image header"));
  }
}

}  // namespace
}  // namespace brevanto::raw_test
