// Copy Layers between documents of one mode and different profiles through the managed
// conversion: pixels and layer colours end up as lcms2 converts them between the
// same profile bytes; depth and link groups as for any copy.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"
#include "engine/commands/color/managed_conversion.hpp"

namespace brevanto {
namespace managed_conversion_test {

using B = builtin::Builtin;
using edit_checks::arr;
using edit_checks::obj;

// lcms2's unoptimised float conversion (relative colorimetric, black-point compensation:
// the session's defaults) of `channels`-sample colours.
std::vector<float> lcms(B from, B to, std::size_t channels, const std::vector<float>& in) {
  // Opens the same built-in profile bytes that the documents in these tests embed, so a mismatch
  // points at the conversion and not at the profiles.
  const auto a = builtin::profile(from).to_bytes(), b = builtin::profile(to).to_bytes();
  cmsHPROFILE pa = cmsOpenProfileFromMem(a->data(), static_cast<cmsUInt32Number>(a->size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b->data(), static_cast<cmsUInt32Number>(b->size()));
  // Describes one colour as interleaved 4-byte floats, one for gray or three for RGB, with no
  // alpha. A single format serves both ends because the two profiles belong to the same colour
  // family, so callers must strip alpha first.
  const cmsUInt32Number fmt = FLOAT_SH(1) | COLORSPACE_SH(channels == 1 ? PT_GRAY : PT_RGB) |
                              CHANNELS_SH(channels) | BYTES_SH(4);
  cmsHTRANSFORM t = cmsCreateTransform(pa, fmt, pb, fmt, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::vector<float> out(in.size());
  // lcms2 counts colours and not samples, hence the division: 24 floats of RGB are 8 colours. If
  // no transform could be made, `out` stays all zero.
  if (t) cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / channels));
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  return out;
}

// Copies three layers, A with pixels, B linked to it and a solid fill F, into a document with
// another profile, then compares the result with `lcms` on the same colours. The rows vary profile
// pair, depth and colour mode.
TEST(ManagedConversion, CopyLayersConvertsBetweenProfiles) {
  struct Row {
    const char* name;
    ColorMode mode;
    B from, to;
    SampleType source_depth, dest_depth;
  };
  const Row rows[] = {
      {"p3 to srgb", ColorMode::Rgb, B::DisplayP3, B::Srgb, SampleType::U8, SampleType::U8},
      {"p3 16-bit to srgb 8-bit", ColorMode::Rgb, B::DisplayP3, B::Srgb, SampleType::U16, SampleType::U8},
      {"srgb float to p3 16-bit", ColorMode::Rgb, B::Srgb, B::DisplayP3, SampleType::F32, SampleType::U16},
      {"gray 2.2 to sgray", ColorMode::Grayscale, B::GrayGamma22, B::SGray, SampleType::U16, SampleType::U16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    Document src = Document::create("src", 8, 2, r.mode, r.source_depth);
    src.icc_profile = builtin::profile(r.from).to_bytes();
    const PixelFormat f = layer_pixel_format(src);
    // The layer format counts alpha, so `ch` is the number of colour samples: 3 for RGB and 1 for
    // gray. A pixel therefore takes ch + 1 samples in every buffer read below.
    const std::size_t ch = f.channels() - 1;
    // Eight colours from dark to saturated, alternately half and fully opaque.
    std::vector<float> px;
    for (int p = 0; p < 8; ++p) {
      // `fmod` wraps the values back into 0..1 while keeping the channels apart. Pixel 0 gets
      // 0.05, 0.36 and 0.67; the last channel of pixel 7 reaches 1.58 and becomes 0.58.
      for (std::size_t c = 0; c < ch; ++c) px.push_back(std::fmod(0.05f + p * 0.13f + c * 0.31f, 1.0f));
      px.push_back(p % 2 ? 1.0f : 0.5f);
    }
    Layer a = Layer::raster("A", f);
    layer_builders::pixels_of(a).write_region(Rect{0, 0, 8, 1}, px);
    // A and B share link group 7, and the destination's Base layer gets 7 as well. Without that
    // clash, a copy that kept the old numbers would pass unnoticed.
    a.link_group = 7;
    Layer b = layer_builders::pixels("B", {0, 0, 2, 2}, {0, 0, 0, 1}, f);
    b.link_group = 7;
    // All four component slots are filled, but only the first `ch` count: a gray document uses
    // just 0.8.
    Color solid{r.mode, {0.8f, 0.3f, 0.1f, 0.0f}, 0.6f};
    Layer fill = Layer::create("F", LayerContent(Fill{Fill::Solid{solid}}));
    src.layers = {a, b, fill};
    // The expected colours start from what the source really holds, after rounding to its depth:
    // in 8 bits 0.05 becomes about 0.051. This has to be read before the document is moved into
    // the session on the next line.
    const std::vector<float> stored = src.layers[0].surface()->read_region(Rect{0, 0, 8, 1});
    s.add_document(std::move(src));
    Document dst = Document::create("dst", 8, 2, r.mode, r.dest_depth);
    dst.icc_profile = builtin::profile(r.to).to_bytes();
    dst.layers.push_back(layer_builders::pixels("Base", {0, 0, 8, 2}, {1, 1, 1, 1}, layer_pixel_format(dst)));
    dst.layers.back().link_group = 7;
    s.add_document(std::move(dst));
    // The copy starts from the active document, so the source at index 0 is made active again; the
    // `document` parameter below names the destination by its index, 1.
    s.set_active(0);

    json::Array ids;
    for (const char* n : {"A", "B", "F"}) ids.push_back(json::Value(edit_checks::id_of(*s.docs[0].doc, n).value));
    auto got = edit_checks::run(s, "layer.copyToDocument", obj({{"document", json::Value(1)}, {"layers", json::Value(ids)}}));
    ASSERT_TRUE(got) << got.error();
    const Document& d = *s.docs[1].doc;
    // Base stays at index 0 and the copies follow in their source order, A, B and F at 1, 2 and 3.
    // The checks below index them that way.
    ASSERT_EQ(d.layers.size(), 4u);
    EXPECT_EQ(d.mode, r.mode);
    EXPECT_TRUE(shared_bytes_equal(d.icc_profile, builtin::profile(r.to).to_bytes()));
    // Link groups renumbered together, away from the destination's own.
    EXPECT_EQ(d.layers[1].link_group, d.layers[2].link_group);
    EXPECT_NE(d.layers[1].link_group, std::optional<std::uint64_t>(7));
    const Surface* out = d.layers[1].surface();
    ASSERT_NE(out, nullptr);
    // The copied layer takes the depth of its new document, as when 16-bit P3 pixels arrive in an
    // 8-bit sRGB one.
    EXPECT_EQ(out->format, layer_pixel_format(d));

    std::vector<float> colours;
    // Drops the alpha of each pixel, since `lcms` takes colour samples only. With three channels,
    // pixel 2 starts at sample 8, contributes 8 to 10 and leaves out its alpha at 11.
    for (int p = 0; p < 8; ++p) colours.insert(colours.end(), stored.begin() + p * (ch + 1), stored.begin() + p * (ch + 1) + ch);
    const std::vector<float> want = lcms(r.from, r.to, ch, colours);
    const std::vector<float> have = out->read_region(Rect{0, 0, 8, 1});
    // An 8-bit destination may be off by one step, with a little slack for float error. At 16 bits
    // 2e-4 is about 13 steps of 1/65535.
    const float tol = r.dest_depth == SampleType::U8 ? 1.01f / 255 : 2e-4f;
    // The reference is clamped because a float conversion can leave 0..1, as a saturated P3 colour
    // does in sRGB, while the integer destinations cannot store that.
    for (int p = 0; p < 8; ++p) {
      for (std::size_t c = 0; c < ch; ++c)
        EXPECT_NEAR(have[p * (ch + 1) + c], std::clamp(want[p * ch + c], 0.0f, 1.0f), tol) << p << " " << c;
      EXPECT_NEAR(have[p * (ch + 1) + ch], p % 2 ? 1.0f : 0.5f, tol);  // alpha unchanged
    }
    // Beyond the stored pixels the transparent default stays transparent.
    EXPECT_EQ(out->read_region(Rect{20, 20, 21, 21}).back(), 0.0f);

    // The fill's colour: same mode, converted values, alpha kept.
    const Fill* copied = d.layers[3].content.get_if<LayerContent::Fill>();
    ASSERT_NE(copied, nullptr);
    const Color& c = std::get<Fill::Solid>(copied->value).color;
    EXPECT_EQ(c.mode, r.mode);
    EXPECT_EQ(c.alpha, 0.6f);
    const auto want_fill = lcms(r.from, r.to, ch, std::vector<float>(solid.c.begin(), solid.c.begin() + static_cast<std::ptrdiff_t>(ch)));
    // The tolerance is the same for every row and far below an 8-bit step of 0.0039, so a fill
    // colour must not be rounded to the depth of the document.
    for (std::size_t k = 0; k < ch; ++k) EXPECT_NEAR(c.c[k], std::clamp(want_fill[k], 0.0f, 1.0f), 1e-4f) << k;

    // The copy, conversion included, is one step of the destination's history.
    s.set_active(1);
    ASSERT_TRUE(s.undo());
    // A single undo has to take away all three copies at once and leave Base, with the
    // destination's own profile still in place.
    EXPECT_EQ(s.docs[1].doc->layers.size(), 1u);
    EXPECT_TRUE(shared_bytes_equal(s.docs[1].doc->icc_profile, builtin::profile(r.to).to_bytes()));
  }
}

// Calls `convert` directly on a document, without a session or history. The first half goes from
// duotone to RGB, the second from an unreadable profile to sRGB.
TEST(ManagedConversion, DuotoneInksAndProfileFallback) {
  // A duotone document going to RGB is printed through its inks first; a damaged
  // embedded profile counts as the family's built-in one.
  Document doc = Document::create("duo", 2, 1, ColorMode::Duotone, SampleType::U8);
  doc.duotone = mode::Duotone{{mode::DuotoneInk::create("Black", {0, 0, 0}), mode::DuotoneInk::create("Red", {1, 0, 0})}, {}};
  Layer l = Layer::raster("L", layer_pixel_format(doc));
  // A duotone layer stores one grey and one alpha per pixel, so these four samples are two opaque
  // pixels of grey 0.25 and 0.75.
  layer_builders::pixels_of(l).write_region(Rect{0, 0, 2, 1}, std::vector<float>{0.25f, 1.0f, 0.75f, 1.0f});
  doc.layers.push_back(l);
  // The inks are copied beforehand because the conversion clears `doc.duotone`, and the expected
  // colours are worked out from them afterwards.
  const mode::Duotone inks = *doc.duotone;
  auto done = managed_conversion::convert(doc, color_cmds::ConversionTarget{ColorMode::Rgb, nullptr},
                                          color_cmds::Intent::RelativeColorimetric, true);
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(doc.duotone.has_value());
  const std::vector<float> px = doc.layers[0].surface()->read_region(Rect{0, 0, 2, 1});
  // Two pixels now take four samples each. The size is asserted first because the loop below
  // indexes by that stride.
  ASSERT_EQ(px.size(), 8u);
  // In 8 bits 0.25 is 63.75 steps and is held as 64, and 0.75 is 191.25 and is held as 191.
  // Rendering the inks from the exact quarters would add that rounding to the difference.
  const float grey[] = {64.0f / 255, 191.0f / 255};  // as stored in 8 bits
  for (int p = 0; p < 2; ++p) {
    const auto want = inks.render(grey[p]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[p * 4 + c], want[c], 1.5f / 255) << p << " " << c;
  }

  Document rgb = Document::create("rgb", 1, 1, ColorMode::Rgb, SampleType::F32);
  // Three bytes cannot even hold the 128-byte header of an ICC profile. With the built-in sRGB in
  // its place and sRGB as the target, the colours must come back almost unchanged, and the float
  // depth keeps 8-bit rounding out of the check.
  rgb.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  Layer one = Layer::raster("L", layer_pixel_format(rgb));
  layer_builders::pixels_of(one).write_region(Rect{0, 0, 1, 1}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  rgb.layers.push_back(one);
  ASSERT_TRUE(managed_conversion::convert(rgb, color_cmds::ConversionTarget{ColorMode::Rgb, builtin::profile(B::Srgb).to_bytes()},
                                          color_cmds::Intent::Perceptual, false));
  const std::vector<float> kept = rgb.layers[0].surface()->read_region(Rect{0, 0, 1, 1});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(kept[c], 0.2f * (c + 1), 1e-4f);
}

TEST(ManagedConversion, DamagedProfilesAndNonFinitePixels) {
  // An embedded profile that does not parse or belongs to another colour family counts as
  // the built-in sRGB: the result equals the one for a document without a profile. Pixels
  // that are NaN or infinite go through without taking the process down.
  const auto srgb = builtin::profile(B::Srgb).to_bytes();
  // Half of the bytes: the header is whole but states a larger size than the data has. The next
  // one keeps just the 128 bytes of the fixed ICC header, with no tag table after it.
  const auto truncated = std::make_shared<const std::vector<std::uint8_t>>(srgb->begin(), srgb->begin() + srgb->size() / 2);
  const auto header_only = std::make_shared<const std::vector<std::uint8_t>>(srgb->begin(), srgb->begin() + 128);
  // The first three profiles are intact but describe gray, CMYK or Lab colours and do not fit an
  // RGB document. The other three are damaged or empty. Both kinds must end in the same fallback.
  const struct {
    const char* what;
    SharedBytes icc;
  } rows[] = {
      {"gray profile on an RGB document", builtin::profile(B::SGray).to_bytes()},
      {"CMYK profile on an RGB document", builtin::profile(B::CoatedCmyk).to_bytes()},
      {"Lab profile on an RGB document", builtin::profile(B::LabD50).to_bytes()},
      {"truncated profile", truncated},
      {"header without tags", header_only},
      {"empty profile", std::make_shared<const std::vector<std::uint8_t>>()},
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // An ordinary pixel, one whose colour is NaN and both infinities, and one whose alpha is NaN.
  // The document is in 32-bit float because integer samples could not hold these values.
  const std::vector<float> pixels{0.2f, 0.4f, 0.6f, 1.0f, nan, inf, -inf, 1.0f, 0.9f, 0.1f, 0.5f, nan};
  // Builds a fresh document for each profile, so that no row sees the result of another, and
  // returns its converted pixels.
  const auto converted = [&](SharedBytes icc) {
    Document doc = Document::create("rgb", 3, 1, ColorMode::Rgb, SampleType::F32);
    doc.icc_profile = std::move(icc);
    Layer l = Layer::raster("L", layer_pixel_format(doc));
    layer_builders::pixels_of(l).write_region(Rect{0, 0, 3, 1}, pixels);
    doc.layers.push_back(l);
    auto done = managed_conversion::convert(doc, color_cmds::ConversionTarget{ColorMode::Rgb, builtin::profile(B::DisplayP3).to_bytes()},
                                            color_cmds::Intent::RelativeColorimetric, true);
    EXPECT_TRUE(done.has_value()) << (done ? std::string() : done.error().message());
    return doc.layers[0].surface()->read_region(Rect{0, 0, 3, 1});
  };
  const std::vector<float> want = converted(nullptr);
  // Ties the baseline itself to lcms2 on the one fully finite pixel. Otherwise the rows below
  // could all agree with a result that is equally wrong.
  const std::vector<float> p3 = lcms(B::Srgb, B::DisplayP3, 3, {0.2f, 0.4f, 0.6f});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(want[c], std::clamp(p3[c], 0.0f, 1.0f), 2e-3f) << c;
  for (const auto& r : rows) {
    const std::vector<float> got = converted(r.icc);
    ASSERT_EQ(got.size(), want.size()) << r.what;
    // The results are compared exactly, as both should take the same path once the profile is
    // replaced. NaN is unequal to itself, so two NaNs in the same place are matched separately.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(got[k] == want[k] || (std::isnan(got[k]) && std::isnan(want[k]))) << r.what << " " << k;
  }
}

}  // namespace managed_conversion_test
}  // namespace brevanto
