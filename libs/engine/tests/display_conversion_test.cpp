// The canvas display conversion: identities, linear composites, the lookup cube against
// lcms2, the gamut warning's alpha bytes, signatures and the caches' bounds.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <span>
#include <cmath>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "cms/curve/curve.hpp"
#include "cms/gamut/gamut.hpp"
#include "cms/icc/profile.hpp"
#include "cms/lut3d/lut3d.hpp"
#include "cms/transform/transform.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "lcms_tables.hpp"

namespace brevanto::color_cmds {
namespace display_conversion_test {

using display_color::Display;

// Embeds the profile as bytes, the form in which a document carries it, so the conversion has to
// parse it again.
Document tagged(ColorMode mode, SampleType depth, builtin::Builtin b) {
  Document d = Document::create("d", 8, 8, mode, depth);
  d.icc_profile = builtin::profile(b).to_bytes();
  return d;
}

// Replaces the display list with one monitor whose id is 1, which is why the tests ask for display
// 1u. A second call on the same state changes the monitor's profile.
void set_monitor(ColorState& cs, builtin::Builtin b) {
  cs.set_displays(std::vector<Display>{Display{1, "M", std::nullopt, {0, 0, 100, 100}, builtin::profile(b).to_bytes()}});
}

// The lcms2 side of a comparison: t converts source to monitor RGB, and to_lab takes monitor RGB
// to Lab so that two results can be measured as a colour difference. The struct owns its handles,
// so it must not be copied.
struct Lcms {
  cmsHPROFILE a = nullptr, b = nullptr, lab = nullptr;
  cmsHTRANSFORM t = nullptr, to_lab = nullptr;
  // lcms2 copies a block that it opens for reading, so the byte vectors may be temporaries that
  // end with the constructor call.
  Lcms(const std::vector<std::uint8_t>& src, const std::vector<std::uint8_t>& dst) {
    a = cmsOpenProfileFromMem(src.data(), static_cast<cmsUInt32Number>(src.size()));
    b = cmsOpenProfileFromMem(dst.data(), static_cast<cmsUInt32Number>(dst.size()));
    lab = cmsCreateLab4Profile(nullptr);
    // The cache and optimization are turned off so that each pixel is evaluated through the full
    // float pipeline, not through a precomputed shortcut.
    t = cmsCreateTransform(a, TYPE_RGB_FLT, b, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    // Starts from the destination profile, because both colours to be compared are already in the
    // monitor's RGB.
    to_lab = cmsCreateTransform(b, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  }
  ~Lcms() {
    cmsDeleteTransform(t);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    cmsCloseProfile(lab);
  }
  std::array<float, 3> lab_of(const float rgb[3]) const {
    std::array<float, 3> out{};
    cmsDoTransform(to_lab, rgb, out.data(), 1);
    return out;
  }
};

TEST(DisplayConversion, IdenticalProfilesBuildNoTable) {
  ColorState cs;
  set_monitor(cs, builtin::Builtin::Srgb);
  const Document d = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::Srgb);
  auto display = cs.canvas_display_for(d, 1u);
  ASSERT_TRUE(display) << display.error().message();
  // An empty transform is a success that means the pixels need no conversion; a failure would have
  // shown in the check above.
  EXPECT_FALSE((*display)->transform);
  auto lut = cs.canvas_lut_with(d, 33, false, 1u);
  ASSERT_TRUE(lut);
  // The result has two levels: the outer one reports an error, and the inner one is empty when
  // there is no table to apply.
  EXPECT_FALSE(lut->has_value());
  // Untagged, with no monitor read yet: the built-in sRGB both ways.
  ColorState none;
  EXPECT_FALSE((*none.canvas_display_for(Document::create("u", 2, 2, ColorMode::Rgb, SampleType::U8), std::nullopt))->transform);
  // A gray document whose neutrals land on the monitor's within half a step: no transform.
  const Document gray = tagged(ColorMode::Grayscale, SampleType::U8, builtin::Builtin::SGray);
  EXPECT_FALSE((*cs.canvas_display_for(gray, 1u))->transform);
  // Grid size 1 is raised to 2; with a transform the cube has 2³ cells.
  set_monitor(cs, builtin::Builtin::DisplayP3);
  lut = cs.canvas_lut_with(d, 1, false, 1u);
  ASSERT_TRUE(lut && lut->has_value());
  // 2 × 2 × 2 cells of four bytes each make 32.
  EXPECT_EQ((*lut)->size(), 32u);
}

TEST(DisplayConversion, ALinearDocumentGoesThroughItsSrgbEncodedCopy) {
  ColorState cs;
  set_monitor(cs, builtin::Builtin::Srgb);
  // The sRGB profile's linear counterpart in 32-bit float: the case where pixel values can lie far
  // outside 0 to 1.
  const Document d = tagged(ColorMode::Rgb, SampleType::F32, builtin::Builtin::LinearSrgb);
  auto display = cs.canvas_display_for(d, 1u);
  ASSERT_TRUE(display);
  EXPECT_TRUE((*display)->srgb_encoded);
  EXPECT_EQ((*display)->source->description, "Linear sRGB (Brevanto) (sRGB-encoded)");
  // Linear sRGB encoded with the sRGB curve is sRGB again: nothing to convert.
  EXPECT_FALSE((*display)->transform);
  Buffer b(Rect{0, 0, 3, 1});
  // 0.002 lies below the sRGB curve's break at 0.0031308, so it takes the straight part and
  // becomes 12.92 × 0.002, about 0.0258.
  b.pixels[0] = {0.002f, 0.5f, 1.0f, 1.0f};
  // One value above the largest finite half float, one negative, and one right at the break of the
  // curve.
  b.pixels[1] = {70000.0f, -1.0f, 0.0031308f, 0.5f};
  b.pixels[2] = {0.214f, 0.214f, 0.214f, 0.0f};
  const auto tex = (*display)->texture_buffer(b);
  ASSERT_TRUE(tex);
  EXPECT_NEAR(tex->pixels[0][0], 12.92f * 0.002f, 1e-7);
  // 70000 is limited to 65504, the largest finite half float, before encoding, which gives about
  // 107. The texture keeps values above 1.
  EXPECT_NEAR(tex->pixels[1][0], 1.055 * std::pow(65504.0, 1 / 2.4) - 0.055, 1e-2);
  EXPECT_EQ(tex->pixels[1][1], 0.0f);
  const std::vector<std::uint8_t> px = (*display)->to_rgba8(b);
  ASSERT_EQ(px.size(), 12u);
  // The byte comes from a table indexed by the linear value in 16-bit steps: 0.002 × 65535 + 0.5
  // is about 131.57, so entry 131.
  EXPECT_EQ(px[0], display_color::encode_table()[static_cast<std::size_t>(0.002f * 65535.0f + 0.5f)]);
  EXPECT_EQ(px[2], 255);
  // In the byte form 70000 ends at 255, whereas the texture kept it above 1.
  EXPECT_EQ(px[4], 255);
  EXPECT_EQ(px[5], 0);
  // Alpha is scaled without the sRGB curve: 0.5 × 255 rounds to 128.
  EXPECT_EQ(px[7], 128);
  // This pixel's alpha is 0, yet its colour is still encoded like the others.
  EXPECT_EQ(px[8], display_color::encode_table()[static_cast<std::size_t>(0.214f * 65535.0f + 0.5f)]);
  EXPECT_NEAR(px[8], 127.5, 1.0);  // 0.214 linear is about half encoded
  // The left and right edges are both 5, so the rectangle has no area and no bytes come back.
  EXPECT_TRUE((*display)->to_rgba8(Buffer(Rect{5, 5, 5, 9})).empty());
}

// Every cell of the 33-cube against lcms2's float transform of the same profile bytes
// (relative colorimetric with black-point compensation), in CIE76 on the monitor's Lab.
TEST(DisplayConversion, CubeCellsMatchLcms) {
  // The pairs have differing primaries, so none of them falls into the case where no table is
  // built.
  const struct {
    builtin::Builtin doc, monitor;
  } rows[] = {{builtin::Builtin::Rec2020, builtin::Builtin::DisplayP3},
              {builtin::Builtin::AdobeRgbCompat, builtin::Builtin::Srgb},
              {builtin::Builtin::Srgb, builtin::Builtin::Rec2020}};
  for (const auto& row : rows) {
    SCOPED_TRACE(builtin::description(row.doc));
    ColorState cs;
    set_monitor(cs, row.monitor);
    const Document d = tagged(ColorMode::Rgb, SampleType::U8, row.doc);
    auto lut = cs.canvas_lut_with(d, 33, false, 1u);
    ASSERT_TRUE(lut && lut->has_value());
    auto t = cs.display_transform_for(d, 1u);
    ASSERT_TRUE(t);
    // Rebuilt from the same transform and grid size, this cube holds floats, so the comparison
    // with lcms2 is free of 8-bit rounding.
    const lut3d::Lut3d cube = lut3d::Lut3d::from_transform(**t, 33);
    // Ties the bytes the canvas gets to the float cube; the colour check below thus covers them
    // too.
    EXPECT_EQ(**lut, cube.to_rgba8());
    const Lcms lcms(*builtin::profile(row.doc).to_bytes(), *builtin::profile(row.monitor).to_bytes());
    double worst = 0;
    for (std::size_t n = 0; n < cube.entries.size(); ++n) {
      // Red runs fastest, then green, then blue, and the nodes are 1/32 apart. For n = 34 that
      // gives red 1/32, green 1/32, blue 0.
      const float in[3] = {static_cast<float>(n % 33) / 32.0f, static_cast<float>((n / 33) % 33) / 32.0f,
                           static_cast<float>(n / (33 * 33)) / 32.0f};
      float want[3];
      cmsDoTransform(lcms.t, in, want, 1);
      const float ours[3] = {cube.entries[n][0], cube.entries[n][1], cube.entries[n][2]};
      const auto a = lcms.lab_of(ours), b = lcms.lab_of(want);
      // The length of the difference in L, a and b is the CIE76 distance; the worst cell decides.
      worst = std::max(worst, std::hypot(double(a[0] - b[0]), double(a[1] - b[1]), double(a[2] - b[2])));
    }
    EXPECT_LE(worst, 0.1);
  }
}

// The alpha bytes with the gamut warning on: each cell's colour against lcms2's round trip
// source → proof → clamp → Lab (relative colorimetric, no black-point compensation).
TEST(DisplayConversion, GamutWarningAlphaBytesMatchLcms) {
  ColorState cs;
  set_monitor(cs, builtin::Builtin::Srgb);
  const Document d = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::Rec2020);
  // The reference stays in use further down, where the same view is switched from the warning to
  // proof colours.
  ProofView& v = cs.proof_mut(d.id);
  v.profile = builtin_profile("srgb");
  // Rec. 2020 reaches well beyond sRGB, so the proof profile cannot hold the outer cells of the
  // cube.
  v.gamut_warning_on = true;
  auto lut = cs.canvas_lut_with(d, 17, false, 1u);
  ASSERT_TRUE(lut && lut->has_value());
  const auto src = *builtin::profile(builtin::Builtin::Rec2020).to_bytes();
  const auto prf = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  cmsHPROFILE a = cmsOpenProfileFromMem(src.data(), static_cast<cmsUInt32Number>(src.size()));
  cmsHPROFILE p = cmsOpenProfileFromMem(prf.data(), static_cast<cmsUInt32Number>(prf.size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab = cmsCreateTransform(a, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHTRANSFORM to_proof = cmsCreateTransform(a, TYPE_RGB_FLT, p, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHTRANSFORM back = cmsCreateTransform(p, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::size_t out = 0, compared = 0;
  for (std::size_t n = 0; n < 17 * 17 * 17; ++n) {
    // 289 is 17 × 17, so the index unpacks as in the 33-cube, with red fastest and nodes 1/16
    // apart.
    const float in[3] = {static_cast<float>(n % 17) / 16.0f, static_cast<float>((n / 17) % 17) / 16.0f,
                         static_cast<float>(n / 289) / 16.0f};
    float l1[3], dev[3], l2[3];
    cmsDoTransform(to_lab, in, l1, 1);
    cmsDoTransform(to_proof, in, dev, 1);
    // The clamp is where an unreachable colour is lost; in float, values outside 0 to 1 could
    // survive the round trip and hide the difference.
    for (float& c : dev) c = std::clamp(c, 0.0f, 1.0f);
    cmsDoTransform(back, dev, l2, 1);
    const double de = std::hypot(double(l1[0] - l2[0]), double(l1[1] - l2[1]), double(l1[2] - l2[2]));
    // Cells within 0.1 of the threshold of 4 are left out, since a tiny numeric difference could
    // put them on either side.
    if (std::abs(de - 4.0) <= 0.1) continue;
    ++compared;
    out += de > 4.0;
    // The alpha byte is the fourth of each cell and acts as a flag: 255 for out of gamut, 0
    // otherwise.
    EXPECT_EQ((**lut)[n * 4 + 3], de > 4.0 ? 255 : 0) << n << " ΔE " << de;
  }
  cmsDeleteTransform(to_lab);
  cmsDeleteTransform(to_proof);
  cmsDeleteTransform(back);
  cmsCloseProfile(a);
  cmsCloseProfile(p);
  cmsCloseProfile(lab);
  EXPECT_GT(out, 0u);
  // Together with the check above this requires both flagged and unflagged cells, so a cube with
  // one constant alpha cannot pass.
  EXPECT_LT(out, compared);
  // With the warning off and proof colours on, every alpha byte is 0.
  v.gamut_warning_on = false;
  v.proof_colors_on = true;
  lut = cs.canvas_lut_with(d, 5, false, 1u);
  ASSERT_TRUE(lut && lut->has_value());
  for (std::size_t i = 3; i < (*lut)->size(); i += 4) EXPECT_EQ((**lut)[i], 0);
}

// Proof colours through the coated CMYK profile: every cell of the 33-cube against lcms2's
// evaluation of the profiles' tables linked by the engine's rules (lcms_tables.hpp): source
// → proof (relative colorimetric, compensation) → clamp → monitor (the same), per channel.
TEST(DisplayConversion, ProofCubeThroughCmykTablesMatchesLcms) {
  ColorState cs;
  set_monitor(cs, builtin::Builtin::DisplayP3);
  const Document d = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::Srgb);
  ProofView& v = cs.proof_mut(d.id);
  v.profile = builtin_profile("coated-cmyk");
  v.proof_colors_on = true;
  auto t = cs.display_transform_for(d, 1u);
  // The first test is for an error, the second for an empty transform; the cube below needs a real
  // one.
  ASSERT_TRUE(t && *t);
  const lut3d::Lut3d cube = lut3d::Lut3d::from_transform(**t, 33);
  auto lut = cs.canvas_lut_with(d, 33, false, 1u);
  ASSERT_TRUE(lut && lut->has_value());
  const std::vector<std::uint8_t> bytes = cube.to_rgba8();
  ASSERT_EQ((*lut)->size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (i % 4 != 3) {
      ASSERT_EQ((**lut)[i], bytes[i]) << i;  // the alpha bytes carry the gamut warning
    }
  const auto src = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  const auto proof = *builtin::profile(builtin::Builtin::CoatedCmyk).to_bytes();
  const auto monitor = *builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  // Two links are used instead of one so that the device values can be clamped between them.
  const lcms_tables::Link to_proof(src, proof, true), to_monitor(proof, monitor, true);
  double worst = 0;
  for (std::size_t n = 0; n < cube.entries.size(); ++n) {
    const float in[3] = {static_cast<float>(n % 33) / 32.0f, static_cast<float>((n / 33) % 33) / 32.0f,
                         static_cast<float>(n / (33 * 33)) / 32.0f};
    // The proof device has four ink values, while the input and the monitor have three.
    float device[4], want[3];
    to_proof.convert(in, device);
    for (float& c : device) c = std::clamp(c, 0.0f, 1.0f);
    to_monitor.convert(device, want);
    // Both sides are limited to 0 to 1, so a difference beyond what the monitor can show does not
    // count.
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(double(std::clamp(cube.entries[n][c], 0.0f, 1.0f)) - std::clamp(want[c], 0.0f, 1.0f)));
  }
  // 1e-3 is about a quarter of one 8-bit step, which is 1/255 or roughly 0.0039.
  EXPECT_LE(worst, 1e-3);
}

TEST(DisplayConversion, SignaturesFollowTheProofAndAFailureStillSigns) {
  ColorState cs;
  set_monitor(cs, builtin::Builtin::DisplayP3);
  const Document d = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::Srgb);
  const std::uint64_t plain = cs.display_signature_for(d, 1u);
  // Asking twice without a change must give the same value; otherwise a caller comparing
  // signatures would see a change that did not happen.
  EXPECT_EQ(cs.display_signature_for(d, 1u), plain);
  cs.proof_mut(d.id).proof_colors_on = true;
  const std::uint64_t proofed = cs.display_signature_for(d, 1u);
  EXPECT_NE(proofed, plain);
  // The threshold alone changes the signature here, with proof colours on and the gamut warning
  // not turned on in this test.
  cs.proof_mut(d.id).gamut_threshold = 5.0f;
  EXPECT_NE(cs.display_signature_for(d, 1u), proofed);
  cs.proof_mut(d.id).proof_colors_on = false;
  cs.proof_mut(d.id).gamut_threshold = 4.0f;
  // Back at the first settings the first signature returns, so it depends on the current values
  // and not on how many changes were made.
  EXPECT_EQ(cs.display_signature_for(d, 1u), plain);
  // 32-bit preview settings count only for 32-bit documents and only when they change
  // something.
  Document f = tagged(ColorMode::Rgb, SampleType::F32, builtin::Builtin::Srgb);
  // Exposure 0 and gamma 1 multiply by 1 and raise to the power 1, so this preview counts as none.
  cs.hdr_previews[f.id] = HdrPreview{0.0f, 1.0f, "exposureGamma"};
  EXPECT_FALSE(cs.hdr_preview(f));
  cs.hdr_previews[f.id] = HdrPreview{1.5f, 1.0f, "exposureGamma"};
  EXPECT_TRUE(cs.hdr_preview(f));
  // The same settings that counted for the float document are ignored for this 8-bit one.
  cs.hdr_previews[d.id] = HdrPreview{1.5f, 1.0f, "exposureGamma"};
  EXPECT_FALSE(cs.hdr_preview(d));
  const std::uint64_t before = cs.display_signature_for(f, 1u);
  // Changed in place in the stored settings; the signature has to pick it up on the next call.
  cs.hdr_previews[f.id].gamma = 2.0f;
  EXPECT_NE(cs.display_signature_for(f, 1u), before);
  // A cube asked with the 32-bit preview carries it: each node's input decoded, times
  // 2^exposure, to the power 1 / gamma, encoded again, then through the display transform.
  auto with_hdr = cs.canvas_lut_with(f, 5, true, 1u);
  ASSERT_TRUE(with_hdr && with_hdr->has_value());
  // This transform is the one without the preview, so the reference cube has to apply the preview
  // to its inputs itself. The sRGB document on a Display P3 monitor makes sure that it is not
  // empty.
  const auto shown = cs.display_transform_for(f, 1u);
  ASSERT_TRUE(shown);
  lut3d::Lut3d want;
  want.size = 5;
  // For 0.5: decoding gives about 0.214, exposure 1.5 makes it 0.605, the square root for gamma 2
  // gives 0.778, and encoding ends near 0.895. The clamp to 1 catches bright inputs, such as 1.0,
  // which reaches 1.68.
  const auto preview = [](float v) {
    const double lin = (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * std::pow(2.0, 1.5);
    const double y = std::clamp(std::pow(std::max(lin, 0.0), 1.0 / 2.0), 0.0, 1.0);
    return float(y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055);
  };
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r) {
        const std::array<float, 3> in{preview(r / 4.0f), preview(g / 4.0f), preview(b / 4.0f)};
        // The buffer is larger than needed; the span passed on is cut to the transform's own
        // output count, and the first three values are used.
        std::array<float, 16> out{};
        (*shown)->eval_fast(in, std::span<float>(out.data(), (*shown)->outputs));
        // Red is the innermost loop, so the entries are appended in the order the cube stores
        // them.
        want.entries.push_back({out[0], out[1], out[2], 1.0f});
      }
  std::vector<std::uint8_t> cells = want.to_rgba8();
  for (std::size_t i = 3; i < cells.size(); i += 4) cells[i] = 0;  // no gamut warning
  ASSERT_EQ((**with_hdr).size(), cells.size());
  int worst = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) worst = std::max(worst, std::abs(int((**with_hdr)[i]) - int(cells[i])));
  // One step of tolerance allows for rounding differences between the two float calculations.
  EXPECT_LE(worst, 1);
}

TEST(DisplayConversion, TheCanvasAndTransformCachesAreEmptiedPastThirtyThreeEntries) {
  ColorState cs;
  set_monitor(cs, builtin::Builtin::Srgb);
  std::vector<Document> docs;
  for (int i = 0; i < 34; ++i) {
    Document d = Document::create("g", 2, 2, ColorMode::Rgb, SampleType::U8);
    // The gammas run from 1.60 to 2.26 in steps of 0.02, so each of the 34 documents has a profile
    // of its own and cannot share a cached transform.
    d.icc_profile = builtin::rgb("gamma " + std::to_string(i), {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06},
                                 builtin::profile(builtin::Builtin::Srgb).white_point,
                                 curve::Curve{curve::Gamma{1.6 + 0.02 * i}})
                        .to_bytes();
    docs.push_back(std::move(d));
  }
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(cs.display_transform_for(docs[static_cast<std::size_t>(i)], 1u));
  // 33 entries are still within the bound, so nothing has been dropped so far.
  EXPECT_EQ(cs.display_caches.canvas_entries(), 33u);
  EXPECT_EQ(cs.display_caches.transform_entries(), 33u);
  // The 34th document finds both caches full: they are emptied as a whole, not one entry at a
  // time, and then hold just its own conversion.
  ASSERT_TRUE(cs.display_transform_for(docs[33], 1u));
  EXPECT_EQ(cs.display_caches.canvas_entries(), 1u);
  EXPECT_EQ(cs.display_caches.transform_entries(), 1u);
  // The same key again is a hit: the same shared conversion.
  EXPECT_EQ(cs.canvas_display_for(docs[33], 1u)->get(), cs.canvas_display_for(docs[33], 1u)->get());
}

}  // namespace display_conversion_test
}  // namespace brevanto::color_cmds
