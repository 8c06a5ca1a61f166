// Assign Profile and Convert to Profile through dispatch; conversions against lcms2 on the
// same profile bytes.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform_cache.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "lcms_tables.hpp"
#include "raster/surface.hpp"

namespace brevanto::color_cmds {
namespace profile_cmds_test {

// Runs the assign and convert commands by id on a `Session` and checks the JSON reply, the exact
// error texts, and the document's tiles, profile, mode, depth and history. Source pixels are
// mostly seeded noise in a raster layer at index 0, where `pixels` reads the result back. Expected
// colours come from lcms2 opened on the same profile bytes, from an evaluation of the CMYK tables,
// or from the engine's own buffer conversion. Every test makes its own session and must add a
// document before a command can succeed. Failed commands are checked for leaving the document as
// it was.
std::expected<json::Value, EngineError> run(Session& s, std::string_view id, std::string_view params) {
  auto p = json::parse(params);
  // EXPECT is used because gtest's ASSERT macros return without a value and so don't compile in a
  // function that returns one. Malformed parameters are therefore reported as a failure, and the
  // command still runs with a default `json::Value`.
  EXPECT_TRUE(p) << params;
  return s.execute(id, p ? *p : json::Value());
}

// An RGBA document of random 8-bit (or 16-bit) pixels with random alpha.
Document noise(SampleType depth, std::uint32_t seed) {
  Document d = Document::create("n", 300, 260, ColorMode::Rgb, depth);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, depth, true});
  // The standard fixes the sequence of `mt19937` but not how a distribution maps it, so the pixels
  // can differ between standard libraries. Tests compute what they expect from the pixels and
  // don't hard-code colours.
  std::mt19937 rng(seed);
  // Samples are whole 255ths at every depth, so an 8-bit document can hold them exactly: 51
  // becomes 0.2, and 0.2 * 255 rounds back to 51.
  std::uniform_int_distribution<int> u(0, 255);
  std::vector<float> px(300 * 260 * 4);
  for (float& v : px) v = static_cast<float>(u(rng)) / 255.0f;
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, 300, 260}, px);
  d.layers.push_back(std::move(l));
  return d;
}

// The reference points into the document that is current at the call. A test that compares across
// a command takes a copy of the surface or of its samples first.
const Surface& pixels(const Session& s) { return s.active_state()->doc->layers[0].content.get<LayerContent::Raster>(); }

TEST(AssignProfile, ReplacesOnlyTheEmbeddedProfile) {
  Session s;
  // Empty parameters would also be an error, so this message shows that the check for an open
  // document comes before the check of the parameters.
  EXPECT_EQ(run(s, "edit.assignProfile", "{}").error().message(),
            "command `edit.assignProfile` is not available right now: no document open");
  s.add_document(noise(SampleType::U8, 1));
  // A value of the wrong type is reported like an absent one here, unlike `intent` and `bpc` of
  // the convert command, whose messages name the type found.
  EXPECT_EQ(run(s, "edit.assignProfile", R"({"profile": 5})").error().message(),
            "invalid parameters for `edit.assignProfile`: missing `profile`");
  const Surface before = pixels(s);
  auto r = run(s, "edit.assignProfile", R"({"profile": "display-p3"})");
  ASSERT_TRUE(r) << r.error().message();
  // The reply carries the profile's description, not the id that was passed in.
  EXPECT_EQ(*r, *json::parse(R"({"profile": "Display P3"})"));
  EXPECT_EQ(pixels(s).tiles, before.tiles);  // the very tiles
  EXPECT_EQ(*s.active_state()->doc->icc_profile, *builtin::profile(builtin::Builtin::DisplayP3).to_bytes());
  EXPECT_EQ(s.active_state()->history.current_label, "Assign Profile");
  // Assigning leaves the samples alone, so the profile must describe the document's own channels:
  // a CMYK profile can't be put on RGB pixels.
  EXPECT_EQ(run(s, "edit.assignProfile", R"({"profile": "coated-cmyk"})").error().message(),
            "profile `Brevanto Coated CMYK (synthetic, 300% TAC, medium GCR)` is Cmyk; the document is Rgb");
  r = run(s, "edit.assignProfile", R"({"profile": "none"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, *json::parse(R"({"profile": "none"})"));
  // "none" leaves the document untagged instead of embedding some default profile.
  EXPECT_FALSE(s.active_state()->doc->icc_profile);
  EXPECT_EQ(pixels(s).tiles, before.tiles);
  // The user's working space for "working".
  s.color->settings.working_rgb = "rec2020";
  // "working" is looked up in the session's colour settings when the command runs, so the Rec.
  // 2020 choice made just before decides the answer.
  EXPECT_EQ(*run(s, "edit.assignProfile", R"({"profile": "working"})")->find("profile"),
            json::Value("Rec. ITU-R BT.2020 (Brevanto)"));
}

TEST(ConvertToProfile, MatchesLcmsAndKeepsAlphaAndDepth) {
  Session s;
  s.add_document(noise(SampleType::U8, 2));
  const std::vector<float> before = pixels(s).read_region(Rect{0, 0, 300, 260});
  // The intent is valid here, so `bpc` alone causes the refusal: a number isn't taken as a
  // boolean.
  const auto wrong = run(s, "edit.convertToProfile", R"({"profile": "display-p3", "intent": "Relative Colorimetric", "bpc": 5})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "invalid parameters for `edit.convertToProfile`: `bpc`: invalid type: integer `5`, expected a boolean");
  auto r = run(s, "edit.convertToProfile", R"({"profile": "display-p3", "intent": "Relative Colorimetric"})");
  ASSERT_TRUE(r) << r.error().message();
  // The long intent name is accepted and reported in its short form. `bpc` wasn't passed, so the
  // `true` in the reply comes from the settings' default.
  EXPECT_EQ(*r, *json::parse(R"({"profile": "Display P3", "mode": "Rgb", "intent": "relative", "bpc": true})"));
  EXPECT_EQ(s.active_state()->history.current_label, "Convert to Profile");
  const Surface& after = pixels(s);
  EXPECT_EQ(after.format.sample, SampleType::U8);
  const std::vector<float> got = after.read_region(Rect{0, 0, 300, 260});
  // lcms2's 8-bit transform of the same bytes, sRGB (the untagged document's) to Display P3.
  const auto a = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  const auto b = *builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
  // Intent and black point compensation must match what the command reported above, or the
  // comparison would be between two different conversions.
  cmsHTRANSFORM t = cmsCreateTransform(pa, TYPE_RGBA_8, pb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
  std::vector<std::uint8_t> in(before.size()), want(before.size());
  // Rounding undoes the division by 255; a bare cast would drop to the level below whenever the
  // product lands just under a whole number.
  for (std::size_t i = 0; i < before.size(); ++i) in[i] = static_cast<std::uint8_t>(std::lround(before[i] * 255.0f));
  cmsDoTransform(t, in.data(), want.data(), static_cast<cmsUInt32Number>(in.size() / 4));
  cmsDeleteTransform(t);
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  int worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int ours = static_cast<int>(std::lround(got[i] * 255.0f));
    if (i % 4 == 3) {
      ASSERT_EQ(ours, in[i]) << "alpha at " << i;  // bit for bit
    } else {
      worst = std::max(worst, std::abs(ours - int(want[i])));
    }
  }
  // Two engines round differently, so a colour sample may be off by up to 2 of 255 levels. Alpha
  // isn't converted and gets no such allowance.
  EXPECT_LE(worst, 2);

  // Bad intents, a bad destination, and the settings' defaults.
  EXPECT_EQ(run(s, "edit.convertToProfile", R"({"profile": "srgb", "intent": "vivid"})").error().message(),
            "unknown intent `vivid` (perceptual|relative|saturation|absolute)");
  // Both settings are moved away from the values seen in the first reply, so the later reply can
  // only match if the command reads them from the session.
  s.color->settings.intent = "perceptual";
  s.color->settings.bpc = false;
  EXPECT_EQ(run(s, "edit.convertToProfile", R"({"profile": "coated-cmyk", "intent": 3})").error().message(),
            "invalid parameters for `edit.convertToProfile`: `intent`: invalid type: integer `3`, expected a string");
  r = run(s, "edit.convertToProfile", R"({"profile": "coated-cmyk"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->find("intent"), json::Value("perceptual"));
  EXPECT_EQ(*r->find("bpc"), json::Value(false));
  EXPECT_EQ(*r->find("mode"), json::Value("Cmyk"));
  // Converting to a profile of another colour space changes the document's mode as well as its
  // pixels.
  EXPECT_EQ(s.active_state()->doc->mode, ColorMode::Cmyk);
}

// The converted tiles hold, byte for byte, the colour engine's buffer conversion of the
// source tiles with the same transform, at every depth and for RGB and CMYK destinations:
// the new blocks are made unfilled, so every byte of them must be written.
TEST(ConvertToProfile, TilesEqualTheBufferConversionByteForByte) {
  // Three depths and two destinations make six runs, each with its own session, so each conversion
  // starts from untagged noise.
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (const builtin::Builtin to : {builtin::Builtin::DisplayP3, builtin::Builtin::CoatedCmyk}) {
      SCOPED_TRACE(std::string(builtin::description(to)) + " depth " + std::to_string(int(depth)));
      Session s;
      s.add_document(noise(depth, 4));
      const Surface source = pixels(s);
      const std::string id = to == builtin::Builtin::CoatedCmyk ? "coated-cmyk" : "display-p3";
      // No intent or `bpc` is passed, so the settings' defaults must agree with the relative
      // intent and compensation given to `transform::cached` below.
      ASSERT_TRUE(run(s, "edit.convertToProfile", R"({"profile": ")" + id + R"("})"));
      const Surface& out = pixels(s);
      auto t = transform::cached(builtin::profile(builtin::Builtin::Srgb), builtin::profile(to),
                                 {Intent::RelativeColorimetric, true, true});
      ASSERT_TRUE(t);
      // Equal counts, together with the lookup of every source coordinate below, prove that both
      // surfaces hold tiles at the same places, with none added or lost.
      ASSERT_EQ(out.tiles.size(), source.tiles.size());
      // The code of the sample type for `convert_bytes_many`: 0 for U8, 1 for U16, 2 for F32.
      const std::uint32_t sample = depth == SampleType::U8 ? 0 : depth == SampleType::U16 ? 1 : 2;
      for (const auto& [c, tile] : source.tiles) {
        // Sized from the output tile, because a CMYK pixel has five samples with alpha where the
        // RGB source has four. The fill is a visible pattern, so the expected buffer doesn't start
        // out as zeros that could match a blank tile.
        std::vector<std::uint8_t> want(out.tiles.tile_bytes(), 0xA5);
        (*t)->convert_bytes_many(sample, {{tile.data(), want}}, 4, (*t)->outputs + 1, true);
        const TileRef* got = out.tiles.find(c);
        ASSERT_NE(got, nullptr);
        // With both end iterators given, `std::equal` also fails when the lengths differ.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got->data().begin(), got->data().end()))
            << "tile " << c.x << "," << c.y;
      }
    }
  }
}

TEST(ConvertToProfile, SixteenBitStaysAndAnXyzDestinationIsRefused) {
  Session s;
  s.add_document(noise(SampleType::U16, 3));
  ASSERT_TRUE(run(s, "edit.convertToProfile", R"({"profile": "rec2020"})"));
  // The depth is kept in two places, the layer's pixel format and the document, and both must
  // still say 16 bits.
  EXPECT_EQ(pixels(s).format.sample, SampleType::U16);
  EXPECT_EQ(s.active_state()->doc->depth, SampleType::U16);
  // An XYZ profile from lcms2, read from a file.
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsUInt32Number n = 0;
  // With a null buffer lcms2 only reports the size needed; the second call fills a buffer of that
  // size.
  cmsSaveProfileToMem(xyz, nullptr, &n);
  std::vector<char> bytes(n);
  cmsSaveProfileToMem(xyz, bytes.data(), &n);
  cmsCloseProfile(xyz);
  const std::string path = (brevanto::testing::process_temp_dir() / "profile_cmds_xyz.icc").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the command opens the file.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(n));
  const Document kept = *s.active_state()->doc;
  auto r = run(s, "edit.convertToProfile", R"({"profile": ")" + path + R"("})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot convert to a Xyz profile");
  EXPECT_EQ(s.active_state()->doc->icc_profile, kept.icc_profile);
  // Outside the read roots the file is not read.
  s.read_roots = std::vector<std::string>{"/nonexistent"};
  // The same path was read a moment ago and refused only for its colour space, so the new message
  // comes from the narrowed read roots.
  EXPECT_EQ(run(s, "edit.convertToProfile", R"({"profile": ")" + path + R"("})").error().message(),
            "cannot read profile `" + path + "`: it lies outside the folders files may be read from");
}

// A profile of the document's colour space that the colour engine cannot take as a source
// (a device link, from lcms2) is refused by Assign Profile, with the engine's reason, before
// anything changes: embedded, it would make every later conversion of the document fail.
TEST(AssignProfile, AProfileNoConversionCanStartFromIsRefused) {
  Session s;
  s.add_document(noise(SampleType::U8, 4));
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  // The link is made for RGB data, so it passes the check of colour space against the document and
  // is refused for its class alone.
  cmsHPROFILE link = cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves);
  // One curve fills all three slots, so it is freed once; freeing it per slot would release the
  // same memory three times.
  cmsFreeToneCurve(gamma);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(link, nullptr, &n);
  std::vector<char> bytes(n);
  cmsSaveProfileToMem(link, bytes.data(), &n);
  cmsCloseProfile(link);
  const std::string path = (brevanto::testing::process_temp_dir() / "profile_cmds_link.icc").string();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(n));
  const auto kept = s.active_state()->doc;
  auto r = run(s, "edit.assignProfile", R"({"profile": ")" + path + R"("})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "colour management: unsupported ICC feature: DeviceLink profiles cannot be used as a source or destination");
  EXPECT_EQ(s.active_state()->doc, kept);
  // The conversion starts from the document's current profile, so its success also shows that the
  // link was not embedded.
  EXPECT_TRUE(run(s, "edit.convertToProfile", R"({"profile": "display-p3"})"));
}

}  // namespace profile_cmds_test
}  // namespace brevanto::color_cmds

namespace brevanto::color_cmds {
namespace profile_cmds_test {

// Float documents against lcms2's float transform (ΔE76 in the destination's Lab, for a
// matrix/TRC pair and a gray pair), and masks keeping their very tiles. sRGB to the coated
// CMYK profile's tables against lcms2's evaluation of those tables, linked by the engine's
// rules (lcms_tables.hpp says where lcms2's own transform links otherwise), per ink.
TEST(ConvertToProfile, FloatAndGrayAgainstLcmsAndMasksKeepTheirTiles) {
  const struct {
    ColorMode mode;
    builtin::Builtin from, to;
    const char* to_id;
    double bound;  // ΔE76 for RGB and gray, per channel (0..1) for CMYK
  } rows[] = {
      {ColorMode::Rgb, builtin::Builtin::Srgb, builtin::Builtin::Rec2020, "rec2020", 0.05},
      {ColorMode::Grayscale, builtin::Builtin::SGray, builtin::Builtin::GrayGamma22, "gray-gamma-2.2", 0.05},
      {ColorMode::Rgb, builtin::Builtin::Srgb, builtin::Builtin::CoatedCmyk, "coated-cmyk", 1e-3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.to_id);
    const bool gray = row.mode == ColorMode::Grayscale;
    const bool cmyk = row.to == builtin::Builtin::CoatedCmyk;
    // Channel counts without alpha. Pixels are interleaved with alpha last, so the strides are `ch
    // + 1` and `out_ch + 1`: for RGB to CMYK, pixel 2 has its alpha at 2 * 4 + 3 = 11 in the
    // source and 2 * 5 + 4 = 14 in the result.
    const std::size_t ch = gray ? 1 : 3, out_ch = cmyk ? 4 : ch;
    Document d = Document::create("f", 64, 48, row.mode, SampleType::F32);
    // The source profile is embedded explicitly, so the conversion doesn't depend on what an
    // untagged document is taken to be.
    d.icc_profile = builtin::profile(row.from).to_bytes();
    Layer l = Layer::raster("Background", PixelFormat{row.mode, SampleType::F32, true});
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> px(64 * 48 * (ch + 1));
    for (float& v : px) v = u(rng);
    l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, 64, 48}, px);
    l.mask = LayerMask::reveal_all();
    l.mask->surface.fill_rect(Rect{0, 0, 40, 40}, std::vector<float>{0.25f});
    // Taken before the layer is moved into the document, since `l` can't be read afterwards.
    const auto mask_tiles = l.mask->surface.tiles;
    d.layers.push_back(std::move(l));
    Session s;
    s.add_document(std::move(d));
    auto r = run(s, "edit.convertToProfile", std::string(R"({"profile": ")") + row.to_id + R"("})");
    ASSERT_TRUE(r) << r.error().message();
    const Layer& after = s.active_state()->doc->layers[0];
    EXPECT_EQ(after.mask->surface.tiles, mask_tiles);
    const std::vector<float> got = after.content.get<LayerContent::Raster>().read_region(Rect{0, 0, 64, 48});
    const auto a = *builtin::profile(row.from).to_bytes();
    const auto b = *builtin::profile(row.to).to_bytes();
    cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
    cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // These formats have no alpha channel, so only the colour samples are gathered for lcms2 and
    // alpha is compared on its own.
    const cmsUInt32Number in_type = gray ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
    const cmsUInt32Number out_type = cmyk ? TYPE_CMYK_FLT : in_type;
    // Without optimisation lcms2 evaluates the profiles' full pipeline for each pixel, which keeps
    // shortcuts of its own out of the reference values.
    cmsHTRANSFORM t = cmsCreateTransform(pa, in_type, pb, out_type, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM to_lab = cmsCreateTransform(pb, out_type, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    const lcms_tables::Link tables(a, b, true);
    double worst = 0;
    for (std::size_t i = 0; i < 64 * 48; ++i) {
      float in[3], want[4], ours[4];
      for (std::size_t c = 0; c < ch; ++c) in[c] = px[i * (ch + 1) + c];
      cmsDoTransform(t, in, want, 1);
      for (std::size_t c = 0; c < out_ch; ++c) ours[c] = got[i * (out_ch + 1) + c];
      ASSERT_EQ(got[i * (out_ch + 1) + out_ch], px[i * (ch + 1) + ch]) << "alpha, pixel " << i;
      if (cmyk) {
        // Overwrites what `cmsDoTransform` put into `want`, so for CMYK the reference is the table
        // evaluation alone and the difference is taken per ink.
        tables.convert(in, want);
        for (std::size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(double(ours[c]) - want[c]));
      } else {
        float la[3], lb[3];
        cmsDoTransform(to_lab, ours, la, 1);
        cmsDoTransform(to_lab, want, lb, 1);
        // The distance between two Lab colours: differences of 0.03, 0.04 and 0 give 0.05, which
        // is just the bound for the RGB and gray rows.
        worst = std::max(worst, std::hypot(double(la[0] - lb[0]), double(la[1] - lb[1]), double(la[2] - lb[2])));
      }
    }
    cmsDeleteTransform(t);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(pa);
    cmsCloseProfile(pb);
    cmsCloseProfile(lab);
    EXPECT_LE(worst, row.bound);
    EXPECT_EQ(s.active_state()->doc->depth, SampleType::F32);
  }
}

}  // namespace profile_cmds_test
}  // namespace brevanto::color_cmds

#include "raster/tile.hpp"

namespace brevanto::color_cmds {
namespace profile_cmds_test {

// A 4000 × 3000 conversion converts, and when the new tiles can't be had the command fails
// with the out-of-memory error and leaves the document and its history as they were.
TEST(ConvertToProfile, ALargeDocumentConvertsAndAnAllocationFailureChangesNothing) {
  Session s;
  Document d = Document::create("big", 4000, 3000, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 4000, 3000}, std::vector<float>{0.2f, 0.6f, 0.9f, 1.0f});
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  // Kept for two uses: to compare with the state after the failure, and to count the source tiles
  // once the conversion has succeeded.
  const auto before = s.active_state()->doc;
  const std::size_t states = s.active_state()->history.entries().size();
  {
    // The guard lives until the end of this block, so the second conversion below runs after it
    // has been destroyed.
    const detail::FailPixelAllocations fail(20);
    auto r = run(s, "edit.convertToProfile", R"({"profile": "coated-cmyk"})");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("not enough memory"), std::string::npos) << r.error().message();
  }
  EXPECT_EQ(s.active_state()->doc, before);
  // A failed command must not add a history entry, or undo would offer a step that changed
  // nothing.
  EXPECT_EQ(s.active_state()->history.entries().size(), states);
  // The same command on the same session now succeeds, so the failed attempt left nothing behind
  // that blocks a retry.
  auto r = run(s, "edit.convertToProfile", R"({"profile": "coated-cmyk"})");
  ASSERT_TRUE(r) << r.error().message();
  const Surface& out = s.active_state()->doc->layers[0].content.get<LayerContent::Raster>();
  EXPECT_EQ(out.format.mode, ColorMode::Cmyk);
  // Each source tile has one converted tile, even though a CMYK tile holds more samples per pixel.
  EXPECT_EQ(out.tiles.size(), before->layers[0].content.get<LayerContent::Raster>().tiles.size());
}

}  // namespace profile_cmds_test
}  // namespace brevanto::color_cmds
