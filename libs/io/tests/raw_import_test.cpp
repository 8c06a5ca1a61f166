// Camera raw files through the import door: a DNG, CR2 or RAF developed into one 16-bit
// ProPhoto RGB layer with its notes, the variants that are not decoded opening as their
// embedded JPEG preview, and the tuned open of the Riveza Voz dialog.
#include <gtest/gtest.h>

#include <cmath>

#include "cms/builtin/builtin.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"
#include "io/raw/raw_import.hpp"
#include "raw/color.hpp"
#include "raw/decode.hpp"
#include "raw/tests/dng_writer.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::raw_import_test {
namespace {

using namespace brevanto::raw_test;

// Used by the io::import calls of these tests, so that results differ only through the file's name
// and bytes.
io::ImportOptions options() { return io::ImportOptions{100, io::interrupt::never()}; }

// A decodable JPEG of a chosen size. The tests recognise which preview was opened by its
// dimensions, so the picture itself does not matter. The results are dereferenced without a check
// because a failure here would be a broken test setup.
Bytes jpeg(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t(w) * h * 3);
  // The pattern keeps values within 0 to 250: byte 35 is 245, and byte 36 is 252 % 251 = 1.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7 % 251);
  auto img = *codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  return *codecs::encode(img, codecs::Format::Jpeg, {});
}

// An ISO BMFF file of the CR3 kind: ftyp, then a movie box whose uuid box holds a PRVW box
// with the JPEG after its small header.
Bytes cr3_with(const Bytes& preview) {
  // Wraps a payload as one box: a 32-bit size, a four-character type, then the payload. Nesting
  // works from the inside out, since an outer size can be written only when the inner bytes are
  // complete.
  const auto box = [](std::string_view type, const Bytes& payload) {
    Bytes b;
    // The size counts its own four bytes and the four of the type. The 16-byte ftyp payload below
    // therefore gives 24.
    const std::uint32_t n = std::uint32_t(payload.size() + 8);
    // The size is big-endian, as ISO BMFF requires, so the top byte goes first: 24 becomes 0, 0,
    // 0, 24.
    for (int i = 3; i >= 0; --i) b.push_back(std::uint8_t(n >> (8 * i)));
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  // With an empty preview these 16 bytes are the whole payload, which gives a PRVW box that is
  // present but holds no JPEG.
  Bytes prvw(16, 0);
  prvw.insert(prvw.end(), preview.begin(), preview.end());
  // A uuid box begins its payload with a 16-byte identifier, so the inner box must come after
  // these bytes.
  Bytes uuid(16, 0x85);
  const Bytes inner = box("PRVW", prvw);
  uuid.insert(uuid.end(), inner.begin(), inner.end());
  // The payload is the major brand, a 32-bit minor version and two compatible brands.
  Bytes file = box("ftyp", Bytes{'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'});
  const Bytes moov = box("moov", box("uuid", uuid));
  file.insert(file.end(), moov.begin(), moov.end());
  return file;
}

TEST(RawImport, ADngOpensAsOneSixteenBitProPhotoLayer) {
  DngSpec s;
  s.width = 40, s.height = 30;
  // The crop starts at 2, 2 and spans 36 x 26, which leaves a two-pixel border around the 40 x 30
  // sensor area. The sizes expected below are those of the crop.
  s.raw_extra = {rat(50719, {2, 2}), rat(50720, {36, 26})};
  const Bytes file = make_dng(s);
  const auto r = io::import("shot.dng", file, options());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const Document& doc = r->document;
  EXPECT_EQ(doc.width, 36u);
  EXPECT_EQ(doc.height, 26u);
  EXPECT_EQ(doc.depth, SampleType::U16);
  ASSERT_EQ(doc.layers.size(), 1u);
  ASSERT_TRUE(doc.icc_profile);
  // Compared byte for byte, so a profile that is merely equivalent in colour would fail.
  EXPECT_EQ(*doc.icc_profile, *builtin::profile(builtin::Builtin::ProPhotoCompat).to_bytes());
  // The profile is the development's own, not one the file carried.
  EXPECT_TRUE(r->own_profile);
  ASSERT_FALSE(r->warnings.empty());
  EXPECT_EQ(r->warnings[0], "DNG from Testmaker Model 1 developed with default settings (ahd demosaic, as-shot white balance) "
                            "into 16-bit ProPhoto RGB (ROMM primaries, D50, gamma 1.8)");
  // A file with a colour matrix and a white balance gets the development line and no further note.
  EXPECT_EQ(r->warnings.size(), 1u) << r->warnings.back();
  // Orientation 6 turns the picture: 26 wide, 36 high.
  s.orientation = 6;
  EXPECT_EQ(io::import("shot.dng", make_dng(s), options())->document.width, 26u);
  // A DNG without colour matrix says so after the development line.
  s.color_matrix = false;
  const auto n = io::import("shot.dng", make_dng(s), options());
  // The first note is compared with itself, which leaves its text free. What is pinned is that
  // there are exactly three notes, and the wording and order of the last two.
  EXPECT_EQ(n->warnings, (std::vector<std::string>{
                             n->warnings[0], "the DNG has no colour matrix; colours are approximate",
                             "no as-shot white balance in the file; estimated automatically (grey world)"}));
}

// A camera file of `json` written by the raw writer of the decoder tests.
Bytes written_raw(const std::string& name, const std::string& json) {
  // The name is used for the file in the temporary directory, and the writer puts its output at
  // that path. The tests pass the same name to the import, so the extension matches the family.
  const auto path = testing::process_temp_dir() / name;
  const auto run = testing::run_tool({"/usr/bin/python3", BREVANTO_RAW_WRITER, path.string(), json});
  // A non-fatal check, because a fatal gtest assertion cannot be used in a function that returns a
  // value. The JSON in the message tells which file could not be written.
  EXPECT_EQ(run.status, 0) << json;
  return testing::read_file_bytes<Bytes>(path);
}

TEST(RawImport, Cr2AndRafOpenDevelopedNotAsTheirPreview) {
  // The size is that of the developed picture, and first_note is only the beginning of the
  // development line.
  struct Case {
    const char* name;
    const char* json;
    std::uint32_t width, height;
    const char* first_note;
  };
  // The first two prefixes also pin the ahd demosaic. The others end at the opening parenthesis
  // and accept whichever method is reported. In the RAF crop the last two numbers are height and
  // width, so 20, 30 opens as 30 wide and 20 high. The xtrans list is a 6 x 6 colour pattern of 36
  // entries.
  const Case cases[] = {
      {"IMG_0001.CR2", R"({"family":"cr2"})", 72, 64,
       "CR2 from Canon EOS 5D Mark II developed with default settings (ahd demosaic, "},
      {"DSCF0001.RAF", R"({"family":"raf","crop":[2,4,20,30]})", 30, 20,
       "RAF from FUJIFILM X-T3 developed with default settings (ahd demosaic, "},
      {"DSCF0002.RAF",
       R"({"family":"raf","xtrans":[1,1,0,1,1,2,1,1,2,1,1,0,2,0,1,0,2,1,1,1,2,1,1,0,1,1,0,1,1,2,0,2,1,2,0,1]})", 36, 24,
       "RAF from FUJIFILM X-T3 developed with default settings ("},
      {"DSC_0001.NEF", R"({"family":"nef"})", 64, 24, "NEF from NIKON D810 developed with default settings ("},
      {"DSC_0002.ARW", R"({"family":"arw"})", 64, 16, "ARW from SONY ILCE-7M2 developed with default settings ("},
      {"IMGP0001.PEF", R"({"family":"tiffep"})", 48, 32, "PEF from PENTAX K-3 developed with default settings ("},
      {"P0001.ORF", R"({"family":"orf"})", 40, 30, "ORF from OLYMPUS IMAGING CORP. E-M5 developed with default settings ("},
      {"P0001.RW2", R"({"family":"rw2"})", 36, 8, "RW2 from Panasonic DC-G9 developed with default settings ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = io::import(c.name, written_raw(c.name, c.json), options());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->document.width, c.width);
    EXPECT_EQ(r->document.height, c.height);
    // The depth tells a development from a preview, which would be 8-bit.
    EXPECT_EQ(r->document.depth, SampleType::U16);
    ASSERT_FALSE(r->warnings.empty());
    EXPECT_TRUE(r->warnings[0].starts_with(c.first_note)) << r->warnings[0];
    // All notes are searched, so that a fallback to the preview shows up even if its notice is not
    // the first one.
    for (const std::string& w : r->warnings) EXPECT_EQ(w.find("JPEG preview instead"), std::string::npos) << w;
  }
}

TEST(RawImport, FamiliesNotDecodedOpenTheirEmbeddedPreview) {
  {  // a CR3 with a 6000 x 4000 preview
    // The pixel buffer behind this preview is 6000 * 4000 * 3 = 72,000,000 bytes before encoding,
    // which makes this the heaviest step of the test.
    const Bytes file = cr3_with(jpeg(6000, 4000));
    const auto r = io::import("IMG_0001.CR3", file, options());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(r->import_only);
    EXPECT_FALSE(r->own_profile) << "a preview's profile is the file's";
    EXPECT_EQ(r->document.width, 6000u);
    ASSERT_FALSE(r->warnings.empty());
    EXPECT_EQ(r->warnings[0],
              "CR3: Canon CR3 (ISO BMFF / CRX) is not decoded yet; opened the camera's "
              "embedded 6000x4000 JPEG preview instead (8-bit, not the raw sensor data)");
    // The tuned open has no preview to fall back on: there is no sensor data to tune, so the same
    // file returns the plain refusal.
    const auto tuned = io::raw::import_raw_tuned("IMG_0001.CR3", file, {});
    EXPECT_EQ(tuned.error().message(), "unsupported riveza voz: Canon CR3 (ISO BMFF / CRX) is not decoded yet");
  }
  {  // a NEF-like TIFF/EP file: its thumbnail and its larger JPEG strip; the larger opens
    TiffWriter w;
    const Bytes small = jpeg(16, 12), big = jpeg(48, 32);
    // The JPEGs are written before the directories, because the directories need their offsets.
    const std::uint32_t a = w.blob(small), b = w.blob(big);
    IfdSpec cfa;
    // This directory describes an 8 x 8 CFA image with a compression the reader refuses. No sensor
    // data is written for it; the file needs only enough description to reach that refusal.
    cfa.fields = {u32(256, {8}), u32(257, {8}), u16(259, {34713}), u16(262, {32803}), u32(273, {8}), u32(279, {64})};
    IfdSpec jp;
    // The casts to double are needed because converting a run-time integer to floating point
    // inside braces is a narrowing conversion, which does not compile.
    jp.fields = {u16(259, {6}), u32(273, {double(b)}), u32(279, {double(big.size())})};
    IfdSpec i0;
    // The two previews are recorded in different ways: the small one by the offset and length tags
    // 513 and 514 of the first directory, the large one as a JPEG-compressed strip of a
    // sub-directory. Taking the first one found would open 16 x 12 instead of 48 x 32.
    i0.fields = {ascii(271, "NIKON CORPORATION"), ascii(272, "NIKON D800E"), u32(513, {double(a)}),
                 u32(514, {double(small.size())})};
    i0.subifds = {jp, cfa};
    const auto r = io::import("DSC_1.NEF", w.finish(i0), options());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->document.width, 48u);
    EXPECT_EQ(r->warnings[0], "NEF: Nikon compressed NEF without a linearization table (maker note 0x96) is not supported "
                              "yet; opened the camera's embedded 48x32 JPEG preview instead (8-bit, not the raw sensor data)");
  }
  {  // without a preview the refusal itself is the answer; never "cannot be opened"
    const Bytes file = cr3_with({});
    const auto r = io::import("IMG_0002.CR3", file, options());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unsupported riveza voz: Canon CR3 (ISO BMFF / CRX) is not decoded yet");
  }
  {
    DngSpec s;
    // The strip offset points beyond the end of the file. This is a damaged file, not an
    // unsupported variant, so the error begins with "malformed" instead of "unsupported".
    s.raw_extra = {u32(273, {999999})};
    const auto r = io::import("cut.dng", make_dng(s), options());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "malformed riveza voz: raw data lies outside the file");
  }
}

// The preview's notice is one sentence whatever form the refusal's detail takes.
TEST(RawImport, ThePreviewNoticeIsOneSentence) {
  const std::string tail =
      "; opened the camera's embedded 160x120 JPEG preview instead (8-bit, not the raw sensor "
      "data)";
  // The cases cover what the notice must add. "Nikon compressed NEF" gets both the format in front
  // and "is not supported yet" behind. A detail that already says "is not decoded" gets only the
  // format. One that already starts with "PEF:" or "ORF:" does not get it twice, and "no CFA image
  // found" or "not recorded" stands as its own statement, while "non-Bayer CFA" still needs the
  // ending.
  const struct {
    const char* format;
    const char* detail;
    std::string notice;
  } cases[] = {
      {"NEF", "Nikon compressed NEF", "NEF: Nikon compressed NEF is not supported yet" + tail},
      {"CR3", "Canon CR3 (ISO BMFF / CRX) is not decoded yet",
       "CR3: Canon CR3 (ISO BMFF / CRX) is not decoded yet" + tail},
      {"ORF", "Olympus compressed (or packed) ORF is not decoded",
       "ORF: Olympus compressed (or packed) ORF is not decoded" + tail},
      {"PEF", "PEF: no CFA image found", "PEF: no CFA image found" + tail},
      {"ORF", "ORF: CFA pattern not recorded", "ORF: CFA pattern not recorded" + tail},
      {"ORF", "ORF: non-Bayer CFA", "ORF: non-Bayer CFA is not supported yet" + tail},
      {"ARW", "2x3 non-Bayer CFA", "ARW: 2x3 non-Bayer CFA is not supported yet" + tail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(io::raw::preview_notice(c.format, c.detail, 160, 120), c.notice) << c.detail;
}

// A DNG cut inside its first image directory is refused by the raw reader, in its terms,
// as a DNG cut later is; a whole flat TIFF that only carries a raw file's extension still
// opens as the TIFF it is.
TEST(RawImport, ACutDngIsRefusedByTheRawReader) {
  const auto bytes =
      testing::read_file_bytes<Bytes>(std::string(BREVANTO_IO_TEST_DATA) + "/dng_small.dng");
  // Keeps the 20-byte cut inside the data, so the iterator ranges below are valid, and stops early
  // if the file was not read.
  ASSERT_GT(bytes.size(), 100u);
  // Twenty bytes cannot hold even a directory of one entry: the TIFF header takes 8, the entry
  // count 2 and an entry 12, together 22. At half the file the directory can be read, but the raw
  // data it points to runs past the end.
  const struct {
    std::size_t size;
    const char* message;
  } cases[] = {
      {20, "malformed riveza voz: the first image directory is cut off or damaged"},
      {bytes.size() / 2, "malformed riveza voz: raw data lies outside the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto r = io::import(
        "cut.dng", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.size)),
        options());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
  auto flat = *codecs::Image::from_raw(2, 1, codecs::ChannelLayout::Rgb, codecs::SampleType::U8,
                                       Bytes{1, 2, 3, 4, 5, 6});
  const auto tiff = codecs::encode(flat, codecs::Format::Tiff, {});
  ASSERT_TRUE(tiff.has_value());
  // The content, not the extension, has to decide here: refusing whatever the raw reader cannot
  // use under a .dng name would lose this valid 2 x 1 picture.
  const auto r = io::import("flat.dng", *tiff, options());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->document.width, 2u);
}

TEST(RawImport, TunedOpenChecksExposureAndPrintsItsSettings) {
  const Bytes file = make_dng({});
  // The three settings are temperature, tint and exposure, in that order. An exposure of exactly
  // 10 is still accepted, so the upper limit is inclusive or higher, and the 10.5 below shows that
  // it lies under that.
  const auto ok = io::raw::import_raw_tuned("a.dng", file, {0, 0, 10});
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_FALSE(ok->applied);
  EXPECT_EQ(ok->result.warnings[0], "DNG from Testmaker Model 1 developed in Riveza Voz (exposure +10.00 EV, estimated white "
                                    "balance) into 16-bit ProPhoto RGB (ROMM primaries, D50, gamma 1.8)");
  EXPECT_EQ(io::raw::import_raw_tuned("a.dng", file, {0, 0, 10.5f}).error().message(),
            "malformed riveza voz: exposure 10.5 EV is out of range");
  // NaN compares false with both ends of a range, so a check that only asks whether the value is
  // too low or too high would let it through.
  EXPECT_FALSE(io::raw::import_raw_tuned("a.dng", file, {0, 0, NAN}).has_value());
  // Temperature +250 with no tint raises red and lowers blue by the same share, 0.35: red goes
  // from 2.0 to 2.7 and blue from 1.5 to 0.975.
  const auto m = io::raw::tuned_multipliers({2.0, 1.0, 1.5}, 250, 0);
  EXPECT_NEAR(m[0], 2.0 * 1.35, 1e-6);
  EXPECT_NEAR(m[2], 1.5 * 0.65, 1e-6);
  // Temperature and tint carry a sign even when they are zero, as the second description shows,
  // and the exposure has two decimals.
  EXPECT_EQ(io::raw::tuned_description({250, -5, 0.5f}, true),
            "developed in Riveza Voz (exposure +0.50 EV, as-shot white balance, temperature +250, tint -5)");
  EXPECT_EQ(io::raw::tuned_description({0, 0, 0}, true),
            "developed in Riveza Voz (exposure +0.00 EV, as-shot white balance, temperature +0, tint +0)");
}

// A DNG without colour matrices whose camera JPEG shows the scene in sRGB: the look fitted
// to the JPEG develops it, and the notes say so.
TEST(RawImport, ALookIsFittedToTheCameraJpegWhenTheFileHasNoCalibration) {
  const std::uint32_t W = 128, H = 96;
  // D takes camera values to the scene's linear sRGB, and its inverse makes the camera values from
  // the scene. Each row sums to 1, so equal camera values stay a neutral grey, which agrees with
  // the neutral white balance 1, 1, 1 written to the file.
  const raw::color::Mat3 D{1.2, -0.15, -0.05, -0.1, 1.25, -0.15, 0.02, -0.22, 1.2};
  const raw::color::Mat3 Dinv = *raw::color::invert(D);
  std::vector<std::uint16_t> mosaic(W * H);
  Bytes srgb(W * H * 3);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      // Red rises with x from 0.08 to about 0.68, green does so with y, and blue waves between
      // about 0.10 and 0.60. The channels vary differently so that the fit sees many distinct
      // colours. The multiplication by 0.6 comes first, which keeps the divisions by W and H in
      // floating point.
      const raw::color::Vec3 scene{0.08 + 0.6 * x / W, 0.08 + 0.6 * y / H, 0.35 + 0.25 * std::sin(0.05 * (x + y))};
      const raw::color::Vec3 cam = raw::color::mul(Dinv, scene);
      // The position within the 2 x 2 cell: 0 is red, 1 and 2 are green, 3 is blue. This must
      // match the pattern 0, 1, 1, 2 in the raw directory below, or the colours would be swapped.
      const int k = (y % 2) * 2 + (x % 2);
      const double v = k == 0 ? cam[0] : k == 3 ? cam[2] : cam[1];
      // The inverse matrix can push a value outside 0 to 1, and without the clamp it would not fit
      // 16 bits. Full scale is 65535, the same as the white level in the file.
      mosaic[y * W + x] = std::uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
      for (int c = 0; c < 3; ++c) {
        const double l = std::clamp(scene[std::size_t(c)], 0.0, 1.0);
        // The sRGB transfer curve, linear near black and a power curve above. A linear 0.5 becomes
        // about 0.735 and is stored as 188.
        const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        srgb[3 * (y * W + x) + std::size_t(c)] = std::uint8_t(std::lround(e * 255));
      }
    }
  // The pixels are passed without a move because the enlarged preview further down is built from
  // them again.
  auto img = *codecs::Image::from_raw(W, H, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, srgb);
  codecs::EncodeOptions eo;
  const Bytes preview = *codecs::encode(img, codecs::Format::Jpeg, eo);
  TiffWriter w;
  const std::uint32_t at = w.blob(words(mosaic, true)), pv = w.blob(preview);
  IfdSpec r;
  // The order of the fields matters later: the second file replaces the strip offset by its index,
  // 8. The strip length is 128 * 96 * 2 = 24576 bytes.
  r.fields = {u32(254, {0}), u32(256, {double(W)}), u32(257, {double(H)}), u16(258, {16}), u16(259, {1}), u16(262, {32803}),
              u16(33421, {2, 2}), bytes_field(33422, 1, {0, 1, 1, 2}), u32(273, {double(at)}), u32(278, {double(H)}),
              u32(279, {double(W * H * 2)}), u32(50717, {65535})};
  IfdSpec i0;
  // There is no colour matrix here or in the raw directory, which is what makes the fit necessary.
  // Indices 3 and 4, the preview's offset and length, are replaced for the second file.
  i0.fields = {bytes_field(50706, 1, {1, 4, 0, 0}), ascii(271, "Testmaker"), rat(50728, {1, 1, 1}), u32(513, {double(pv)}),
               u32(514, {double(preview.size())})};
  i0.subifds.push_back(r);
  const Bytes file = w.finish(i0);
  const auto frame = raw::decode(file, {});
  ASSERT_TRUE(frame.has_value());
  const auto look = io::raw::fit_preview_look(file, *frame, io::raw::default_options());
  ASSERT_TRUE(look.has_value()) << look.error();
  const auto opened = io::import("nomatrix.dng", file, options());
  ASSERT_TRUE(opened.has_value());
  // Guards the index 2 used on the next line.
  ASSERT_GE(opened->warnings.size(), 3u);
  EXPECT_TRUE(opened->warnings[2].starts_with("colour fitted to the camera's embedded JPEG (mean ΔE ")) << opened->warnings[2];
  // The fitted look must come closer to the camera's JPEG than the fallback would; having produced
  // a look is not enough.
  EXPECT_LT(look->delta_e, look->fallback_delta_e);
  // The same file whose preview claims 65500 x 16000 (a forged header) skips the fit
  // without decoding it: 1/8 of it is still more than four times the sensor's pixels.
  Bytes forged = file;
  // Looks for the frame header, marker FF C0 or FF C2, starting at the preview so that sensor data
  // with the same bytes is left alone. The bound keeps the last byte written, i + 8, inside the
  // JPEG.
  for (std::size_t i = pv; i + 8 < pv + preview.size(); ++i)
    if (forged[i] == 0xFF && (forged[i + 1] == 0xC0 || forged[i + 1] == 0xC2)) {
      // After the marker come two length bytes and one precision byte, then the height and the
      // width, both big-endian. 3E 80 is 16000 and FF DC is 65500.
      forged[i + 5] = 0x3E, forged[i + 6] = 0x80, forged[i + 7] = 0xFF, forged[i + 8] = 0xDC;
      break;
    }
  // The frame decoded from the intact file still fits, as only the JPEG header differs. At 1/8 the
  // claimed size is about 8187 x 2000, over 16 million pixels, against four times 12288, which is
  // 49152.
  EXPECT_EQ(io::raw::fit_preview_look(forged, *frame, io::raw::default_options()).error(),
            "the embedded preview (65500x16000) is larger than the raw frame needs");
  // A preview of 4 x 4 times the sensor's size is fitted at 1/4 of its size.
  TiffWriter w2;
  auto big = *codecs::Image::from_raw(W, H, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, srgb);
  Bytes bigpx;
  // The integer divisions repeat each source pixel as a 4 x 4 block, so x = 4 to 7 all read column
  // 1. The result is 512 x 384, and reducing it to 1/4 gives the sensor's 128 x 96 again.
  for (std::uint32_t y = 0; y < 4 * H; ++y)
    for (std::uint32_t x = 0; x < 4 * W; ++x)
      for (int c = 0; c < 3; ++c) bigpx.push_back(big.data[3 * ((y / 4) * W + x / 4) + std::size_t(c)]);
  auto bigimg = *codecs::Image::from_raw(4 * W, 4 * H, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, bigpx);
  const Bytes bigjpeg = *codecs::encode(bigimg, codecs::Format::Jpeg, eo);
  const std::uint32_t at2 = w2.blob(words(mosaic, true)), pv2 = w2.blob(bigjpeg);
  r.fields[8] = u32(273, {double(at2)});
  i0.fields[3] = u32(513, {double(pv2)});
  i0.fields[4] = u32(514, {double(bigjpeg.size())});
  // The first file's directory holds its own copy of r, so the new strip offset takes effect only
  // when the sub-directory is assigned again.
  i0.subifds = {r};
  const Bytes file2 = w2.finish(i0);
  const auto look2 = io::raw::fit_preview_look(file2, *raw::decode(file2, {}), io::raw::default_options());
  EXPECT_TRUE(look2.has_value()) << look2.error();
}

// DNGs written by tifffile: the control opens; levels that leave no range between black and
// white are refused naming both; a first directory the raw reader refuses keeps the raw
// reader's reason, never the flat TIFF reader's pointer to a program that does not exist.
TEST(RawImport, DamagedDngsAreRefusedWithTheRawReadersReason) {
  struct Case {
    const char* file;
    const char* refusal;  // nullptr: opens
  };
  // The level cases look for a fragment because the full message also contains the levels
  // themselves. 65535 is the largest count a 16-bit entry field can hold, and the message names
  // both it and the limit of 4096.
  const Case cases[] = {
      {"dng_small.dng", nullptr},
      {"dng_black_above_white.dng", "is at or above the white level"},
      {"dng_white_below_black.dng", "is at or above the white level"},
      {"dng_ifd_count_65535.dng", "malformed riveza voz: DNG IFD0 claims 65535 entries (at most 4096 are read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = testing::read_file_bytes<Bytes>(std::string(BREVANTO_IO_TEST_DATA) + "/" + c.file);
    // An empty read would otherwise be refused too and be mistaken for the refusal under test.
    ASSERT_FALSE(bytes.empty());
    const auto r = io::import(c.file, bytes, options());
    if (!c.refusal) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->document.layers.size(), 1u);
      continue;
    }
    ASSERT_FALSE(r.has_value());
    const std::string m = r.error().message();
    EXPECT_NE(m.find(c.refusal), std::string::npos) << m;
    EXPECT_EQ(m.find("brevanto-raw"), std::string::npos) << m;
  }
  // The levels themselves are named.
  const auto above = io::import(
      "a.dng", testing::read_file_bytes<Bytes>(std::string(BREVANTO_IO_TEST_DATA) + "/dng_black_above_white.dng"), options());
  ASSERT_FALSE(above.has_value());
  // The loop above already looks for the white level's part of the message; this adds the part
  // that introduces the black level.
  EXPECT_NE(above.error().message().find("DNG black level "), std::string::npos) << above.error().message();
}

TEST(RawImport, CameraNames) {
  // The make is dropped when the model already starts with its first word, so NIKON is not printed
  // twice. The Canon case shows that the comparison ignores case and keeps the model's spelling.
  // Otherwise the make goes in front, and with neither value the name is empty.
  EXPECT_EQ(io::raw::camera_name("NIKON CORPORATION", "NIKON D800E"), "NIKON D800E");
  EXPECT_EQ(io::raw::camera_name("Canon", "canon EOS R5"), "canon EOS R5");
  EXPECT_EQ(io::raw::camera_name("FUJIFILM", "X-T5"), "FUJIFILM X-T5");
  EXPECT_EQ(io::raw::camera_name(std::nullopt, "X-T5"), "X-T5");
  EXPECT_EQ(io::raw::camera_name(std::nullopt, std::nullopt), "");
}

}  // namespace
}  // namespace brevanto::raw_import_test
