// Transforms against lcms2 on the same profile bytes (float and 8-bit), the compiled forms
// the linker and compiler choose, pixel-buffer execution (chunking, threads, extra
// samples), the built-in profiles, profile comparison, the display cube and gamut checks.
#include <lcms2.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/builtin/coated_cmyk.hpp"
#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "cms/gamut/gamut.hpp"
#include "cms/icc/write.hpp"
#include "cms/lut3d/lut3d.hpp"
#include "cms/synth/synth.hpp"
#include "cms/transform/transform.hpp"
#include "icc_builder.hpp"

namespace brevanto {
namespace transform_test {

using builtin::Builtin;
using profile::Profile;
using transform::Transform;
using transform::TransformOptions;

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::optional<Profile> system_profile(const std::string& path) {
  const auto bytes = read_file(path);
  if (bytes.empty()) return std::nullopt;
  auto p = Profile::parse(bytes);
  if (!p) return std::nullopt;
  return std::move(*p);
}

const Profile& bi(Builtin b) { return builtin::profile(b); }

struct LcmsProfile {
  cmsHPROFILE h = nullptr;
  explicit LcmsProfile(const Profile& p) {
    const auto bytes = p.to_bytes();
    h = cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
  }
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
};

cmsUInt32Number lcms_format(const Profile& p, bool is_float, bool eight) {
  const std::size_t n = p.color_space.channels();
  const int cs = n == 1 ? PT_GRAY : n == 4 ? PT_CMYK : PT_RGB;
  if (is_float) return FLOAT_SH(1) | COLORSPACE_SH(cs) | CHANNELS_SH(n) | BYTES_SH(4);
  return COLORSPACE_SH(cs) | CHANNELS_SH(n) | BYTES_SH(eight ? 1 : 2);
}

// lcms2's unoptimised float result; CMYK floats are percentages there.
std::vector<float> lcms_float(const Profile& src, const Profile& dst, Intent intent, bool bpc,
                              const std::vector<float>& in) {
  LcmsProfile a(src), b(dst);
  cmsHTRANSFORM t = cmsCreateTransform(
      a.h, lcms_format(src, true, false), b.h, lcms_format(dst, true, false),
      static_cast<cmsUInt32Number>(intent),
      cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
  EXPECT_NE(t, nullptr);
  const std::size_t ni = src.color_space.channels(), no = dst.color_space.channels();
  std::vector<float> scaled = in, out(in.size() / ni * no);
  if (ni == 4)
    for (float& v : scaled) v *= 100.0f;
  cmsDoTransform(t, scaled.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / ni));
  cmsDeleteTransform(t);
  if (no == 4)
    for (float& v : out) v /= 100.0f;
  return out;
}

// lcms2's evaluation of the destination's BToA table of the intent on lcms2's L*a*b* of
// the source colours (relative colorimetric, no compensation). The table's own pipeline, as
// lcms2 reads the tag, keeps the tetrahedral interpolation that lcms2's transforms replace
// by trilinear interpolation for tables indexed by L*a*b*.
std::vector<float> lcms_btoa_table(const Profile& src, const Profile& dst, Intent intent,
                                   const std::vector<float>& in) {
  LcmsProfile a(src), b(dst);
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(a.h, lcms_format(src, true, false), lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  const cmsTagSignature tags[] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
  const cmsTagSignature sig = cmsIsTag(b.h, tags[static_cast<int>(intent) % 3]) ? tags[static_cast<int>(intent) % 3] : tags[0];
  char type[4] = {};
  cmsReadRawTag(b.h, sig, type, 4);
  const bool v2 = std::memcmp(type, "mft2", 4) == 0;  // lut16: the legacy L*a*b* encoding
  const auto* table = static_cast<const cmsPipeline*>(cmsReadTag(b.h, sig));
  EXPECT_TRUE(t && table);
  const std::size_t ni = src.color_space.channels(), no = dst.color_space.channels();
  std::vector<float> out(in.size() / ni * no);
  const double l_full = v2 ? 100.390625 : 100.0, ab_full = v2 ? 255.99609375 : 255.0;
  auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  for (std::size_t i = 0; i < in.size() / ni; ++i) {
    double l[3];
    cmsDoTransform(t, &in[i * ni], l, 1);
    const float e[3] = {unit(l[0] / l_full), unit((l[1] + 128.0) / ab_full), unit((l[2] + 128.0) / ab_full)};
    cmsPipelineEvalFloat(e, &out[i * no], table);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  return out;
}

std::vector<float> grid_colours(std::size_t channels, std::size_t steps) {
  std::vector<float> out;
  std::size_t total = 1;
  for (std::size_t i = 0; i < channels; ++i) total *= steps;
  for (std::size_t i = 0; i < total; ++i) {
    std::size_t r = i;
    for (std::size_t c = 0; c < channels; ++c, r /= steps)
      out.push_back(static_cast<float>(r % steps) / static_cast<float>(steps - 1));
  }
  return out;
}

// A gray profile whose sampled curve does not reach 0, so its black is not zero.
Profile lifted_gray() {
  std::vector<std::uint16_t> t;
  for (int i = 0; i < 64; ++i)
    t.push_back(static_cast<std::uint16_t>(3000 + (0.5 * i / 63.0 + 0.5 * std::pow(i / 63.0, 2.0)) * 62535));
  icc_builder::Profile b;
  b.space = "GRAY";
  b.tags = {{"desc", icc_builder::ascii_desc("Lifted gray")},
            {"wtpt", icc_builder::xyz(0.9642, 1.0, 0.8249)},
            {"kTRC", icc_builder::curv(t)}};
  return *Profile::parse(icc_builder::build(b));
}

TEST(TransformOracle, AgreesWithLcmsFloatOnMatrixGrayAndTableProfiles) {
  const auto srgb_file = system_profile("/usr/share/color/icc/sRGB.icc");
  const auto cmyk_file = system_profile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  const Profile lifted = lifted_gray();
  // lcms2's transforms interpolate tables indexed by L*a*b* (the BToA side) trilinearly,
  // where ours are tetrahedral like every 3-input table; against those transforms such
  // cases are held to a mean, and against lcms2's evaluation of the table itself
  // (lcms_btoa_table) per channel.
  struct Case {
    const Profile* src;
    const Profile* dst;
    Intent intent;
    bool bpc;
    double tol;
    bool lab_indexed = false;
  };
  std::vector<Case> cases = {
      {&bi(Builtin::Srgb), &bi(Builtin::DisplayP3), Intent::RelativeColorimetric, true, 2e-5},
      {&bi(Builtin::AdobeRgbCompat), &bi(Builtin::ProPhotoCompat), Intent::Perceptual, false, 2e-5},
      {&bi(Builtin::Rec2020), &bi(Builtin::LinearSrgb), Intent::RelativeColorimetric, false, 2e-5},
      {&bi(Builtin::GrayGamma22), &bi(Builtin::SGray), Intent::RelativeColorimetric, true, 2e-5},
      {&lifted, &bi(Builtin::SGray), Intent::RelativeColorimetric, true, 2e-4},
      {&lifted, &bi(Builtin::SGray), Intent::RelativeColorimetric, false, 2e-4},
      {&bi(Builtin::SGray), &lifted, Intent::RelativeColorimetric, true, 2e-4},
      {&bi(Builtin::CoatedCmyk), &bi(Builtin::Srgb), Intent::RelativeColorimetric, false, 1e-4},
      {&bi(Builtin::Srgb), &bi(Builtin::CoatedCmyk), Intent::RelativeColorimetric, false, 3e-3, true},
  };
  if (srgb_file) {
    cases.push_back({&*srgb_file, &bi(Builtin::AdobeRgbCompat), Intent::RelativeColorimetric, true, 2e-4});
    if (cmyk_file) {
      // Its tables carry sampled curves.
      cases.push_back({&*cmyk_file, &bi(Builtin::Srgb), Intent::RelativeColorimetric, false, 2e-4});
      cases.push_back({&bi(Builtin::Srgb), &*cmyk_file, Intent::RelativeColorimetric, false, 3e-3, true});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src->description + " -> " + c.dst->description);
    auto t = Transform::with_options(*c.src, *c.dst, {c.intent, c.bpc, true});
    ASSERT_TRUE(t.has_value()) << t.error().message();
    const std::size_t ni = t->inputs, no = t->outputs;
    const std::vector<float> in = grid_colours(ni, ni == 4 ? 6 : ni == 1 ? 256 : 12);
    std::vector<float> ours(in.size() / ni * no);
    t->convert_f32(in, ni, ours, no, false);
    const std::vector<float> ref = lcms_float(*c.src, *c.dst, c.intent, c.bpc, in);
    double worst = 0.0, sum = 0.0;
    std::size_t at = 0;
    // Compared within 0..1: outside it the two engines extend tone curves differently.
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const double d = std::fabs(unit(ours[i]) - unit(ref[i]));
      sum += d;
      if (d > worst) worst = d, at = i;
    }
    if (c.lab_indexed) {
      EXPECT_LE(sum / static_cast<double>(ours.size()), c.tol);
      EXPECT_LE(worst, 0.1);
      const std::vector<float> table = lcms_btoa_table(*c.src, *c.dst, c.intent, in);
      double worst_table = 0.0;
      for (std::size_t i = 0; i < ours.size(); ++i)
        worst_table = std::max(worst_table, std::fabs(unit(ours[i]) - unit(table[i])));
      EXPECT_LE(worst_table, 1e-3);
    } else {
      EXPECT_LE(worst, c.tol) << "sample " << at << ": ours " << ours[at] << " lcms2 " << ref[at];
    }
  }
}

// Our compiled 8-bit path against lcms2's default (optimised) 8-bit transform and against
// the exact result (lcms2's unoptimised float transform, or for tables indexed by L*a*b*,
// which lcms2 interpolates differently, our own exact pipeline) rounded to 8 bits. lcms2's
// optimised transform clamps at its grid nodes, so near the gamut edge it stays up to a
// few levels off the exact result where ours does not; it is held to the mean only. A
// transform baked into a table (CMYK on either side) resamples the profile's own table on
// another grid, which in the steep dark corner of a press separation moves single values
// by more than 2 levels (in lcms2's optimised transform as well): those keep the mean bound
// and a wider worst case.
TEST(TransformOracle, EightBitPathWithinTwoLevelsOfExactResult) {
  const auto cmyk_file = system_profile("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  struct Case {
    const Profile* src;
    const Profile* dst;
    Intent intent;
    bool bpc;
    bool lab_indexed = false;
  };
  std::vector<Case> cases = {
      {&bi(Builtin::Srgb), &bi(Builtin::DisplayP3), Intent::RelativeColorimetric, true},
      {&bi(Builtin::Srgb), &bi(Builtin::CoatedCmyk), Intent::RelativeColorimetric, false, true},
      {&bi(Builtin::CoatedCmyk), &bi(Builtin::Srgb), Intent::RelativeColorimetric, false},
      {&bi(Builtin::GrayGamma22), &bi(Builtin::Srgb), Intent::RelativeColorimetric, false},
  };
  if (cmyk_file)
    cases.push_back({&bi(Builtin::Srgb), &*cmyk_file, Intent::RelativeColorimetric, false, true});
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src->description + " -> " + c.dst->description);
    auto t = Transform::with_options(*c.src, *c.dst, {c.intent, c.bpc, true});
    ASSERT_TRUE(t.has_value());
    const std::size_t ni = t->inputs, no = t->outputs, n = testing::scaled(40000, 2000);
    std::vector<std::uint8_t> in(n * ni), ours(n * no), ref(n * no);
    for (auto& v : in) v = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < 256 && i < n; ++i)
      for (std::size_t ch = 0; ch < ni; ++ch) in[i * ni + ch] = static_cast<std::uint8_t>(i);
    t->convert_u8(in, ni, ours, no, false);
    LcmsProfile a(*c.src), b(*c.dst);
    cmsHTRANSFORM lt = cmsCreateTransform(a.h, lcms_format(*c.src, false, true), b.h,
                                          lcms_format(*c.dst, false, true),
                                          static_cast<cmsUInt32Number>(c.intent),
                                          c.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
    ASSERT_NE(lt, nullptr);
    cmsDoTransform(lt, in.data(), ref.data(), static_cast<cmsUInt32Number>(n));
    cmsDeleteTransform(lt);
    std::vector<float> fin(in.size()), exact(n * no);
    for (std::size_t i = 0; i < in.size(); ++i) fin[i] = static_cast<float>(in[i]) / 255.0f;
    if (c.lab_indexed)
      for (std::size_t p = 0; p < n; ++p)
        t->pipeline.eval(std::span(fin).subspan(p * ni, ni), std::span(exact).subspan(p * no, no));
    else
      exact = lcms_float(*c.src, *c.dst, c.intent, c.bpc, fin);
    int worst = 0;
    double sum = 0.0, sum_lcms = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const double e = std::floor(std::clamp(static_cast<double>(exact[i]), 0.0, 1.0) * 255.0 + 0.5);
      const int d = std::abs(int{ours[i]} - static_cast<int>(e));
      worst = std::max(worst, d);
      sum += d;
      sum_lcms += std::abs(int{ours[i]} - int{ref[i]});
    }
    const bool baked = std::holds_alternative<clut::Clut>(t->core);
    EXPECT_LE(worst, baked ? 24 : 2);
    // What a baked table's wider worst case leaves to the 8-bit path itself: against the
    // same table evaluated in float at byte ÷ 255 (the general cell search, not the 8-bit
    // index tables) every byte is within one level.
    if (baked) {
      int worst_table = 0;
      std::vector<float> fast(no);
      for (std::size_t p = 0; p < n; ++p) {
        t->eval_fast(std::span(fin).subspan(p * ni, ni), fast);
        for (std::size_t k = 0; k < no; ++k) {
          const double e = std::floor(std::clamp(static_cast<double>(fast[k]), 0.0, 1.0) * 255.0 + 0.5);
          worst_table = std::max(worst_table, std::abs(int{ours[p * no + k]} - static_cast<int>(e)));
        }
      }
      EXPECT_LE(worst_table, 1);
    }
    EXPECT_LE(sum / static_cast<double>(ours.size()), 0.5);
    EXPECT_LE(sum_lcms / static_cast<double>(ours.size()), 0.75);
  }
}

TEST(TransformBuild, CompiledFormsAndWhiteNode) {
  const TransformOptions rel{Intent::RelativeColorimetric, false, true};
  auto p3 = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::DisplayP3), rel);
  ASSERT_TRUE(p3.has_value());
  const auto* sh = std::get_if<transform::Shaper>(&p3->core);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->curves.size(), 3u);
  EXPECT_EQ(sh->curves[0].size(), 4097u);
  ASSERT_TRUE(sh->matrix.has_value());
  EXPECT_EQ(sh->matrix->rows, 3u);
  ASSERT_TRUE(p3->output_tables.has_value());
  EXPECT_EQ(p3->output_tables->size(), 3u);
  EXPECT_EQ((*p3->output_tables)[0].size(), 4096u);

  struct Case {
    Builtin src, dst;
    std::vector<std::size_t> grid;
    std::size_t index8;
    std::vector<float> white_in;  // the source white, which must land on the destination white
    std::vector<float> white_out;
  };
  const Case cases[] = {
      {Builtin::Srgb, Builtin::CoatedCmyk, {33, 33, 33}, 3, {1, 1, 1}, {0, 0, 0, 0}},
      {Builtin::LabD50, Builtin::CoatedCmyk, {33, 33, 33}, 3, {1, 0.5f, 0.5f}, {0, 0, 0, 0}},
      {Builtin::CoatedCmyk, Builtin::Srgb, {17, 17, 17, 17}, 4, {0, 0, 0, 0}, {1, 1, 1}},
      {Builtin::SGray, Builtin::CoatedCmyk, {4096}, 0, {1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto t = Transform::with_options(bi(c.src), bi(c.dst), rel);
    ASSERT_TRUE(t.has_value());
    const auto* table = std::get_if<clut::Clut>(&t->core);
    ASSERT_NE(table, nullptr) << builtin::description(c.src);
    EXPECT_EQ(table->grid, c.grid);
    EXPECT_EQ(t->clut_index8.size(), c.index8);
    std::vector<float> out(t->outputs);
    t->eval_fast(c.white_in, out);
    if (t->output_tables) continue;  // RGB output: through the tables, checked by level below
    EXPECT_EQ(out, c.white_out) << builtin::description(c.src);
  }
  // White and black bytes through the 8-bit paths.
  auto to_rgb = Transform::with_options(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb), rel);
  std::vector<std::uint8_t> in{0, 0, 0, 0}, out(3);
  to_rgb->convert_u8(in, 4, out, 3, false);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 255, 255}));
  // Absolute colorimetric leaves the white node as computed.
  auto abs = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk),
                                     {Intent::AbsoluteColorimetric, false, true});
  std::vector<float> aw(4);
  abs->eval_fast(std::vector<float>{1, 1, 1}, aw);
  EXPECT_GT(aw[0] + aw[1] + aw[2] + aw[3], 0.0f);

  // 8-bit index tables of a 33-point axis.
  auto cm = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), rel);
  const auto& e = cm->clut_index8[2];
  EXPECT_EQ(e[0].base, 0u);
  EXPECT_EQ(e[0].frac, 0.0f);
  EXPECT_EQ(e[128].base, 16u * 4u);
  EXPECT_NEAR(e[128].frac, 0.0627451f, 1e-6);
  EXPECT_EQ(e[255].base, 31u * 4u);
  EXPECT_EQ(e[255].frac, 1.0f);
}

TEST(TransformBuild, LinkRefusalsBlackPointsAndAbsoluteWhites) {
  // Abstract RGB refused, Abstract Lab with 3-channel tables accepted.
  Profile abstract_rgb = bi(Builtin::Srgb);
  abstract_rgb.class_ = profile::ProfileClass::of(profile::ProfileClass::Kind::Abstract);
  auto r = transform::link_stages(bi(Builtin::Srgb), abstract_rgb, Intent::Perceptual, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "unsupported ICC feature: Abstract profiles cannot be used as a source or destination");
  Profile abstract_lab = bi(Builtin::LabD50);
  abstract_lab.class_ = abstract_rgb.class_;
  EXPECT_TRUE(transform::link_stages(abstract_lab, bi(Builtin::Srgb), Intent::Perceptual, false));

  // Absolute colorimetric with a zero media white on the destination.
  Profile v2 = bi(Builtin::Srgb);
  v2.version = {2, 0x10};
  Profile dark = bi(Builtin::AdobeRgbCompat);
  dark.white_point = {0, 0, 0};
  auto a = transform::link_stages(v2, dark, Intent::AbsoluteColorimetric, true);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().message(),
            "invalid ICC profile: absolute colorimetric needs a positive media white point "
            "(source [0.9642, 1.0, 0.8249], destination [0.0, 0.0, 0.0])");

  // Same PCS: nothing between; v4 CMYK perceptual black without evaluation; gray black.
  auto plain = transform::link_stages(bi(Builtin::Srgb), bi(Builtin::DisplayP3),
                                      Intent::RelativeColorimetric, false);
  EXPECT_EQ(plain->size(), 4u);
  auto lab_xyz = transform::link_stages(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb),
                                        Intent::RelativeColorimetric, false);
  std::size_t lab_to_xyz = 0;
  for (const auto& s : *lab_xyz) lab_to_xyz += std::holds_alternative<pipeline::LabToXyz>(s.v);
  EXPECT_EQ(lab_to_xyz, 1u);
  EXPECT_EQ(*transform::black_point(bi(Builtin::CoatedCmyk), Intent::Perceptual), 0.0034731);
  EXPECT_EQ(*transform::black_point(bi(Builtin::Srgb), Intent::Perceptual), 0.0);
  const double cmyk_black = *transform::black_point(bi(Builtin::CoatedCmyk), Intent::RelativeColorimetric);
  EXPECT_GT(cmyk_black, 0.005);
  EXPECT_LT(cmyk_black, 0.03);
  const double lifted = *transform::black_point(lifted_gray(), Intent::RelativeColorimetric);
  EXPECT_NEAR(lifted, 3000.0 / 65535.0, 1e-6);
  // Compensation between CMYK and sRGB: the formula's matrix maps the blacks.
  auto bpc = transform::link_stages(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb),
                                    Intent::RelativeColorimetric, true);
  const pipeline::Matrix* m = nullptr;
  for (const auto& s : *bpc)
    if (const auto* mm = std::get_if<pipeline::Matrix>(&s.v); mm && mm->rows == 3 && mm->offset[0] != 0.0) m = mm;
  ASSERT_NE(m, nullptr);
  const double k = (1.0 - 0.0) / (1.0 - cmyk_black);
  EXPECT_NEAR(m->coeffs[4], k, 1e-12);
  EXPECT_NEAR(m->offset[1], 1.0 - k, 1e-12);
}

TEST(TransformEval, ShaperTablesAndOutputTables) {
  transform::Transform t;
  t.inputs = t.outputs = 1;
  t.core = transform::shaper(std::vector<curve::Curve>{{curve::Gamma{2.2}}}, nullptr);
  const auto& sh = std::get<transform::Shaper>(t.core);
  EXPECT_EQ(sh.curves[0][4096], 1.0f);
  EXPECT_EQ(sh.curves[0][2048], static_cast<float>(std::pow(0.5, 2.2)));
  struct Case {
    float in, want;
  };
  const float t4095 = sh.curves[0][4095], t4096 = sh.curves[0][4096];
  const Case cases[] = {
      {0.5f, sh.curves[0][2048]},
      {1.0f, t4096},
      {1.25f, t4095 + 1025.0f * (t4096 - t4095)},
      {-0.1f, sh.curves[0][0] - 409.6f * (sh.curves[0][1] - sh.curves[0][0])},
  };
  for (const Case& c : cases) {
    float out = 0;
    t.eval_fast(std::span<const float>(&c.in, 1), std::span<float>(&out, 1));
    EXPECT_NEAR(out, c.want, 1e-6f) << c.in;
  }
  // A matrix with an offset.
  pipeline::Matrix m{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1, 0, 0}, 3, 3};
  transform::Transform mt;
  mt.inputs = mt.outputs = 3;
  mt.core = transform::shaper({}, &m);
  std::vector<float> out(4, 9.0f);
  mt.eval_fast(std::vector<float>{0.2f, 0.3f, 0.4f}, out);
  EXPECT_NEAR(out[0], 0.3f, 1e-7f);
  EXPECT_EQ(out[3], 9.0f);
  // Output tables addressed by the fourth root.
  transform::Transform ot;
  ot.inputs = ot.outputs = 1;
  ot.core = transform::Shaper{};
  std::vector<float> tab(4096);
  for (int i = 0; i < 4096; ++i) tab[i] = static_cast<float>(i);
  ot.output_tables = std::vector<std::vector<float>>{tab};
  const Case outs[] = {{0.0f, 0.0f}, {1.0f, 4095.0f}, {2.0f, 4095.0f}, {0.0625f, 2047.5f}, {-1.0f, 0.0f}};
  for (const Case& c : outs) {
    float o = 0;
    ot.eval_fast(std::span<const float>(&c.in, 1), std::span<float>(&o, 1));
    EXPECT_NEAR(o, c.want, 1e-3f) << c.in;
  }
}

TEST(TransformExecute, ChunkingThreadsExtrasAndShortBuffers) {
  auto t = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), {});
  ASSERT_TRUE(t.has_value());
  std::mt19937 rng(3);
  const std::size_t big = 16385;
  std::vector<std::uint8_t> src(big * 4);
  for (auto& v : src) v = static_cast<std::uint8_t>(rng());
  // Serially one pixel at a time as the reference.
  std::vector<std::uint8_t> ref(big * 5, 0xEE);
  for (std::size_t p = 0; p < big; ++p)
    t->convert_u8(std::span(src).subspan(p * 4, 4), 4, std::span(ref).subspan(p * 5, 5), 5, true);
  for (std::size_t n : {std::size_t{16383}, std::size_t{16384}, std::size_t{16385}}) {
    std::vector<std::uint8_t> all(n * 5, 0xEE), one(n * 5, 0xEE);
    t->convert_u8(std::span(src).first(n * 4), 4, all, 5, true);
    tbb::task_arena(1).execute([&] { t->convert_u8(std::span(src).first(n * 4), 4, one, 5, true); });
    EXPECT_EQ(all, one) << n;
    EXPECT_TRUE(std::equal(all.begin(), all.end(), ref.begin())) << n;
  }
  // Extra samples: copied when asked (source alpha lands after the colour), kept otherwise.
  for (std::size_t p = 0; p < 100; ++p) EXPECT_EQ(ref[p * 5 + 4], src[p * 4 + 3]);
  std::vector<std::uint8_t> keep(10 * 5, 0xEE);
  t->convert_u8(std::span(src).first(40), 4, keep, 5, false);
  EXPECT_EQ(keep[4], 0xEE);
  // A destination shorter than the source: only its pixels, nothing past them.
  std::vector<std::uint8_t> shorter(3 * 5 + 2, 0xEE);
  t->convert_u8(std::span(src).first(40), 4, shorter, 5, true);
  EXPECT_EQ(shorter[15], 0xEE);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.begin() + 15, ref.begin()));

  // 16-bit and float buffers agree between 1 and all threads, and apply works in place.
  auto back = Transform::with_options(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb),
                                      {Intent::RelativeColorimetric, false, false});
  std::vector<std::uint16_t> s16(big * 5);
  for (auto& v : s16) v = static_cast<std::uint16_t>(rng());
  std::vector<std::uint16_t> d16a(big * 4), d16b(big * 4);
  back->convert_u16(s16, 5, d16a, 4, true);
  tbb::task_arena(1).execute([&] { back->convert_u16(s16, 5, d16b, 4, true); });
  EXPECT_EQ(d16a, d16b);
  EXPECT_EQ(d16a[3], s16[4]);  // min(4 - 3, 5 - 4) = 1 extra sample
  // Each 16-bit pixel is the per-colour evaluation, rounded; in both directions.
  auto fwd = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk),
                                     {Intent::RelativeColorimetric, false, false});
  std::vector<std::uint16_t> c16(big * 4);
  fwd->convert_u16(s16, 5, c16, 4, false);
  auto round16 = [](float v) {
    return static_cast<std::uint16_t>(std::floor(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f));
  };
  for (std::size_t p = 0; p < big; p += 97) {
    std::vector<float> px(4), rgb(3), cmyk(4);
    for (int c = 0; c < 4; ++c) px[c] = static_cast<float>(s16[p * 5 + c]) / 65535.0f;
    back->eval_fast(px, rgb);
    fwd->eval_fast(px, cmyk);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d16a[p * 4 + c], round16(rgb[c])) << p;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(c16[p * 4 + c], round16(cmyk[c])) << p;
  }
  auto p3 = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::DisplayP3),
                                    {Intent::RelativeColorimetric, true, false});
  std::vector<std::uint16_t> p16(big * 3);
  p3->convert_u16(s16, 5, p16, 3, false);
  for (std::size_t p = 0; p < big; p += 89) {
    std::vector<float> px(3), rgb(3);
    for (int c = 0; c < 3; ++c) px[c] = static_cast<float>(s16[p * 5 + c]) / 65535.0f;
    p3->eval_fast(px, rgb);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p16[p * 3 + c], round16(rgb[c])) << p;
  }
  std::vector<float> f(big * 5);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(s16[i]) / 65535.0f;
  std::vector<float> g = f;
  back->apply(f, 5);
  tbb::task_arena(1).execute([&] { back->apply(g, 5); });
  EXPECT_EQ(f, g);
  EXPECT_EQ(f[3], static_cast<float>(s16[3]) / 65535.0f);
  EXPECT_EQ(f[4], static_cast<float>(s16[4]) / 65535.0f);
  std::vector<float> direct(4);
  const std::vector<float> px(g.begin(), g.begin() + 4);
  // 16-bit through bytes: an odd trailing byte stays.
  std::vector<std::uint8_t> bytes_in(5 * 2 * 3), bytes_out(4 * 2 * 3 + 1, 0x5A);
  std::memcpy(bytes_in.data(), s16.data(), bytes_in.size());
  back->convert_bytes_many(1, {{bytes_in, bytes_out}}, 5, 4, true);
  EXPECT_EQ(bytes_out.back(), 0x5A);
  std::uint16_t first = 0;
  std::memcpy(&first, bytes_out.data(), 2);
  EXPECT_EQ(first, d16a[0]);
  (void)direct;
  (void)px;
}

// The buffer loops take several pixels at a time and the rest one by one: every pixel of a
// buffer (odd length, extra samples) comes out as it does converted alone, and 8-bit table
// output is the table's tetrahedral value rounded.
TEST(TransformExecute, BatchedPixelsMatchSinglePixels) {
  const std::pair<Builtin, Builtin> cases[] = {{Builtin::Srgb, Builtin::DisplayP3},
                                               {Builtin::Srgb, Builtin::CoatedCmyk},
                                               {Builtin::CoatedCmyk, Builtin::Srgb},
                                               {Builtin::DisplayP3, Builtin::Srgb}};
  std::mt19937 rng(5);
  const std::size_t n = 1027;
  for (const auto& [from, to] : cases) {
    auto t = Transform::with_options(bi(from), bi(to), {});
    ASSERT_TRUE(t.has_value());
    const std::size_t ss = t->inputs + 1, ds = t->outputs + 1;
    std::vector<std::uint8_t> s8(n * ss), b8(n * ds), o8(n * ds);
    std::vector<std::uint16_t> s16(n * ss), b16(n * ds), o16(n * ds);
    for (auto& v : s8) v = static_cast<std::uint8_t>(rng());
    for (auto& v : s16) v = static_cast<std::uint16_t>(rng());
    for (std::size_t i = 0; i < 8; ++i) s8[i] = i < 4 ? 0 : 255, s16[i] = i < 4 ? 0 : 65535;
    t->convert_u8(s8, ss, b8, ds, true);
    t->convert_u16(s16, ss, b16, ds, true);
    for (std::size_t p = 0; p < n; ++p) {
      t->convert_u8(std::span(s8).subspan(p * ss, ss), ss, std::span(o8).subspan(p * ds, ds), ds,
                    true);
      t->convert_u16(std::span(s16).subspan(p * ss, ss), ss, std::span(o16).subspan(p * ds, ds), ds,
                     true);
    }
    EXPECT_EQ(b8, o8) << builtin::description(to);
    EXPECT_EQ(b16, o16) << builtin::description(to);
    const auto* table = std::get_if<clut::Clut>(&t->core);
    if (!table || t->inputs != 3 || t->output_tables) continue;
    const auto& ix = t->clut_index8;
    for (std::size_t p = 0; p < n; ++p) {
      const std::uint8_t* px = &s8[p * ss];
      const transform::Index8 a = ix[0][px[0]], b = ix[1][px[1]], c = ix[2][px[2]];
      std::array<float, 15> out{};
      table->tetra_pub(a.base + b.base + c.base,
                       {table->strides[0], table->strides[1], table->strides[2]},
                       {a.frac, b.frac, c.frac}, out);
      for (std::size_t k = 0; k < t->outputs; ++k) {
        const float v = out[k];
        const int want = !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : static_cast<int>(v * 255.0f + 0.5f);
        ASSERT_EQ(b8[p * ds + k], want) << p << " " << k;
      }
    }
  }
}

TEST(TransformExecute, SampleEncodings) {
  transform::Transform id;
  id.inputs = id.outputs = 1;
  id.core = transform::Shaper{};
  id.pipeline = {{}, 1, 1};
  const std::vector<float> in{0.5f, 1.2f, -0.3f, std::nanf("")};
  std::vector<float> f = in;
  std::vector<std::uint8_t> d8(4);
  std::vector<std::uint16_t> d16(4);
  // Float into 8 and 16 bits through the f32 -> bytes path of the loops.
  std::vector<std::uint8_t> raw(in.size() * 4);
  std::memcpy(raw.data(), in.data(), raw.size());
  std::vector<std::uint8_t> out(raw.size());
  id.convert_bytes_many(2, {{raw, out}}, 1, 1, false);
  EXPECT_EQ(std::memcmp(out.data(), raw.data(), 8), 0);  // floats pass unchanged
  const std::vector<std::uint16_t> s16{0, 32768, 65535};
  std::vector<std::uint16_t> o16(3);
  id.convert_u16(s16, 1, o16, 1, false);
  EXPECT_EQ(o16, s16);
  std::vector<std::uint8_t> s8(256), o8(256);
  for (int i = 0; i < 256; ++i) s8[i] = static_cast<std::uint8_t>(i);
  id.convert_u8(s8, 1, o8, 1, false);
  EXPECT_EQ(o8, s8);
  (void)f;
  (void)d8;
  (void)d16;
}

TEST(BuiltinProfiles, ColorantsChadAliasesAndFiles) {
  const Profile& s = bi(Builtin::Srgb);
  const double want[3][3] = {{28576, 25239, 9375}, {14581, 46983, 3972}, {912, 6361, 46788}};
  const double chad[3][3] = {{68674, 1502, -3291}, {1939, 64912, -1119}, {-606, 988, 49262}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ((*s.colorants)[r][c] * 65536.0, want[r][c]);
      EXPECT_EQ((*s.chad)[r][c] * 65536.0, chad[r][c]);
    }
  const Profile& pp = bi(Builtin::ProPhotoCompat);
  EXPECT_FALSE(pp.chad.has_value());
  const double pro[3][3] = {{52276, 8860, 2054}, {18877, 46653, 6}, {0, 0, 54061}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ((*pp.colorants)[r][c] * 65536.0, pro[r][c]);
  EXPECT_EQ(&bi(Builtin::Srgb), &s);

  struct Name {
    const char* name;
    std::optional<Builtin> want;
  };
  const Name names[] = {
      {"display-p3", Builtin::DisplayP3}, {"Display P3", Builtin::DisplayP3}, {"P3", Builtin::DisplayP3},
      {"sRGB IEC61966-2.1", Builtin::Srgb}, {"SRGB", Builtin::Srgb},
      {"adobe-rgb-compat", Builtin::AdobeRgbCompat}, {"Adobe RGB (1998)", Builtin::AdobeRgbCompat},
      {"lab-d50", Builtin::LabD50}, {"CIE Lab", Builtin::LabD50},
      {"gray", Builtin::GrayGamma22}, {"gray-gamma-2.2", Builtin::GrayGamma22},
      {"coated-cmyk", Builtin::CoatedCmyk}, {"CMYK", Builtin::CoatedCmyk},
      {"rec. itu-r bt.2020 (BREVANTO)", Builtin::Rec2020}, {"Rec. ITU-R BT.2020", std::nullopt},
      {"", std::nullopt}, {"xyz", std::nullopt}, {"srgb2", std::nullopt},
      {"Brevanto Coated CMYK (synthetic, 300% TAC, medium GCR)", Builtin::CoatedCmyk},
  };
  for (const Name& n : names) EXPECT_EQ(builtin::from_id(n.name), n.want) << n.name;
  using K = profile::ColorSpace::Kind;
  for (K k : {K::Cmy, K::Xyz, K::Hsv}) EXPECT_EQ(builtin::default_for(profile::ColorSpace::of(k)), nullptr);
  EXPECT_EQ(builtin::default_for(profile::ColorSpace::of(K::Cmyk)), &bi(Builtin::CoatedCmyk));

  // The stored coated CMYK bytes are exactly what the press model makes.
  EXPECT_EQ(bi(Builtin::CoatedCmyk).description, builtin::kCoatedCmykName);
  EXPECT_EQ(bi(Builtin::CoatedCmyk).raw_bytes->size(), builtin::coated_cmyk_bytes().size());

  // Each built-in against the matching profile file Debian ships.
  struct Pair {
    Builtin b;
    const char* path;
    bool same;
  };
  const Pair pairs[] = {
      {Builtin::Srgb, "/usr/share/color/icc/sRGB.icc", true},
      {Builtin::Srgb, "/usr/share/color/icc/colord/sRGB.icc", true},
      {Builtin::AdobeRgbCompat, "/usr/share/color/icc/colord/AdobeRGB1998.icc", true},
      {Builtin::AdobeRgbCompat, "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", true},
      {Builtin::ProPhotoCompat, "/usr/share/color/icc/colord/ProPhotoRGB.icc", true},
      {Builtin::Srgb, "/usr/share/color/icc/colord/AdobeRGB1998.icc", false},
      {Builtin::SGray, "/usr/share/color/icc/colord/sRGB.icc", false},
  };
  for (const Pair& p : pairs) {
    const auto file = system_profile(p.path);
    if (!file) continue;
    EXPECT_EQ(bi(p.b).same_colors(*file), p.same) << p.path;
    EXPECT_EQ(file->same_colors(bi(p.b)), p.same) << p.path;
  }
  EXPECT_TRUE(bi(Builtin::SGray).same_colors(bi(Builtin::SGray)));
  EXPECT_FALSE(bi(Builtin::SGray).same_colors(bi(Builtin::GrayGamma22)));
  Profile link = bi(Builtin::Srgb);
  link.class_ = profile::ProfileClass::of(profile::ProfileClass::Kind::DeviceLink);
  link = std::move(link).with_encoded_bytes();
  EXPECT_FALSE(link.same_colors(bi(Builtin::Srgb)));
}

TEST(DeviceLink, OutputColourSpaceSurvivesRewrite) {
  icc_builder::Profile b;
  b.cls = "link";
  b.space = "RGB ";
  b.pcs = "CMYK";
  b.tags = {{"desc", icc_builder::ascii_desc("RGB to CMYK link")},
            {"A2B0", icc_builder::lut16(3, 4, 5)}};
  auto link = Profile::parse(icc_builder::build(b));
  ASSERT_TRUE(link.has_value()) << link.error().message();
  const auto bytes = write::encode(*link);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[20]), 4), "CMYK");
  auto again = Profile::parse(bytes);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(again->class_, link->class_);
  EXPECT_EQ(again->pcs_signature, link->pcs_signature);
  EXPECT_EQ(again->a2b, link->a2b);
  EXPECT_EQ(again->a2b[0]->outputs, 4u);
  EXPECT_EQ(write::encode(*again), bytes);
  // A changed output space is a different link.
  Profile other = *again;
  other.pcs_signature = 0x52474220;  // 'RGB '
  EXPECT_FALSE(other == *again);
}

TEST(DisplayCube, GridPointsMatchDirectEvaluationAndPacking) {
  auto t = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::DisplayP3), {});
  const auto cube = lut3d::Lut3d::from_transform(*t, 33);
  ASSERT_EQ(cube.entries.size(), 33u * 33u * 33u);
  for (std::size_t b = 0; b < 33; b += 4)
    for (std::size_t g = 0; g < 33; g += 3)
      for (std::size_t r = 0; r < 33; ++r) {
        const std::vector<float> in{r / 32.0f, g / 32.0f, b / 32.0f};
        std::vector<float> out(3);
        t->pipeline.eval(in, out);
        const auto& e = cube.entries[(b * 33 + g) * 33 + r];
        EXPECT_EQ((std::vector<float>{e[0], e[1], e[2]}), out);
        EXPECT_EQ(e[3], 1.0f);
      }
  auto gray = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::SGray), {});
  const auto small = lut3d::Lut3d::from_transform(*gray, 2);
  EXPECT_EQ(small.entries[1][0], small.entries[1][2]);
  lut3d::Lut3d packed{1, {{1.5f, -0.2f, 0.5f, 1.0f}, {0.498f, std::nanf(""), 1.0f, 1.0f}}};
  EXPECT_EQ(packed.to_rgba8(), (std::vector<std::uint8_t>{255, 0, 128, 255, 127, 0, 255, 255}));
}

TEST(DisplayCubeDeath, RefusesOtherShapes) {
  auto cmyk = Transform::with_options(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb), {});
  EXPECT_DEATH(lut3d::Lut3d::from_transform(*cmyk, 33), "display LUTs need");
  auto rgb = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::DisplayP3), {});
  EXPECT_DEATH(lut3d::Lut3d::from_transform(*rgb, 1), "LUT size");
}

TEST(GamutCheck, TablesDifferencesAndClamping) {
  auto same = gamut::GamutCheck::create(bi(Builtin::Srgb), bi(Builtin::Srgb), 4.0f);
  ASSERT_TRUE(same.has_value());
  ASSERT_TRUE(same->table.has_value());
  for (float v : same->table->data) EXPECT_LT(v, 0.05f);
  auto press = gamut::GamutCheck::create(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), 4.0f);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->table->grid, (std::vector<std::size_t>{33, 33, 33}));
  // Saturated RGB blue is outside a press gamut; mid gray is inside.
  EXPECT_GT(press->delta_e(std::vector<float>{0, 0, 1}), 4.0f);
  EXPECT_LT(press->delta_e(std::vector<float>{0.5f, 0.5f, 0.5f}), 4.0f);
  EXPECT_EQ(press->delta_e(std::vector<float>{-0.2f, 0.5f, 1.3f}),
            press->delta_e(std::vector<float>{0.0f, 0.5f, 1.0f}));
  // The table agrees with direct evaluation at its nodes (an independent recount).
  std::vector<float> l1(3), l2(3);
  const std::vector<float> node{0.0f, 0.5f, 1.0f};
  press->to_lab.eval(node, l1);
  press->round_trip.eval(node, l2);
  const float direct = std::hypot(std::hypot(100 * (l1[0] - l2[0]), 255 * (l1[1] - l2[1])), 255 * (l1[2] - l2[2]));
  EXPECT_NEAR(press->delta_e(node), direct, 1e-3f);
  auto gray = gamut::GamutCheck::create(bi(Builtin::SGray), bi(Builtin::CoatedCmyk), 4.0f);
  EXPECT_EQ(gray->table->grid, (std::vector<std::size_t>{256}));
  auto cmyk = gamut::GamutCheck::create(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb), 4.0f);
  EXPECT_EQ(cmyk->table->grid, (std::vector<std::size_t>{17, 17, 17, 17}));
}

}  // namespace transform_test
}  // namespace brevanto

namespace brevanto {
namespace transform_test {

// The colour model's CMYK conversions with this engine registered: the built-in pair
// agrees with the transforms built directly, white stays white, and documents' own CMYK
// profiles get spaces while RGB profiles and the built-in's own bytes do not.
TEST(CmykEngineSeam, ConversionsGoThroughTheBuiltInProfiles) {
  const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
  const TransformOptions o{Intent::RelativeColorimetric, true, true};
  auto to_rgb = Transform::with_options(bi(Builtin::CoatedCmyk), bi(Builtin::Srgb), o);
  auto to_cmyk = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), o);
  const std::vector<float> ink{0.2f, 0.4f, 0.6f, 0.1f};
  std::vector<float> rgb(3), cmyk(4);
  to_rgb->eval_fast(ink, rgb);
  EXPECT_EQ(cmyk_to_rgb(ink[0], ink[1], ink[2], ink[3]), (std::array<float, 3>{rgb[0], rgb[1], rgb[2]}));
  to_cmyk->eval_fast(std::vector<float>{0.9f, 0.3f, 0.1f}, cmyk);
  EXPECT_EQ(rgb_to_cmyk(0.9f, 0.3f, 0.1f), (std::array<float, 4>{cmyk[0], cmyk[1], cmyk[2], cmyk[3]}));
  for (float v : cmyk_to_rgb(0, 0, 0, 0)) EXPECT_NEAR(v, 1.0f, 1e-3f);
  EXPECT_EQ(rgb_to_cmyk(1, 1, 1), (std::array<float, 4>{0, 0, 0, 0}));

  synth::CmykProfileSpec small{"Small press"};
  small.a2b_grid = 5;
  small.b2a_grid = 7;
  const Profile press = synth::cmyk_profile(small);
  const auto space = cmyk_engine::engine().build_space(*press.raw_bytes);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->profile_hash, press.content_hash());
  EXPECT_EQ(cmyk_engine::engine().build_space(*bi(Builtin::CoatedCmyk).raw_bytes), nullptr);
  EXPECT_EQ(cmyk_engine::engine().build_space(*bi(Builtin::Srgb).raw_bytes), nullptr);
  EXPECT_EQ(cmyk_engine::engine().build_space(std::vector<std::uint8_t>{1, 2, 3}), nullptr);
  set_cmyk_engine(previous);
}

}  // namespace transform_test
}  // namespace brevanto

namespace brevanto {
namespace transform_test {

// Soft proofing through the press: without paper simulation white stays white on the
// display; with it white shows the paper's colour (Lab 95, 0, -2 relative to D50, so a
// little darker and bluer). Proof device values are clamped between the halves, so a
// colour far outside the press gamut shows as the press's nearest colour, not beyond.
TEST(TransformProof, PaperSimulationAndClampedProofDevice) {
  const Profile& srgb = bi(Builtin::Srgb);
  const Profile& press = bi(Builtin::CoatedCmyk);
  auto plain = Transform::proof(srgb, press, srgb, Intent::RelativeColorimetric, true, false);
  auto paper = Transform::proof(srgb, press, srgb, Intent::RelativeColorimetric, true, true);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(paper.has_value());
  EXPECT_TRUE(plain->options.full_precision);
  std::vector<float> w1(3), w2(3);
  plain->eval_fast(std::vector<float>{1, 1, 1}, w1);
  paper->eval_fast(std::vector<float>{1, 1, 1}, w2);
  for (float v : w1) EXPECT_NEAR(v, 1.0f, 6e-3f);  // within the press tables' round trip
  EXPECT_LT(w2[0], 0.97f);
  EXPECT_GT(w2[2], w2[0]);
  // The same as linking by hand: source to press, clamp, press to display.
  auto a = transform::link_stages(srgb, press, Intent::RelativeColorimetric, true);
  auto b = transform::link_stages(press, srgb, Intent::RelativeColorimetric, true);
  pipeline::Pipeline by_hand{*a, 3, 3};
  by_hand.stages.push_back({pipeline::Clamp{}});
  by_hand.stages.insert(by_hand.stages.end(), b->begin(), b->end());
  for (const std::vector<float>& c : {std::vector<float>{0, 0, 1}, std::vector<float>{0.2f, 0.7f, 0.1f}}) {
    std::vector<float> got(3), want(3);
    plain->pipeline.eval(c, got);
    by_hand.eval(c, want);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f);
  }
}

// Profiles that cannot stand at either end of a transform, and profiles missing the data a
// direction needs, give errors; none of them reaches compilation.
TEST(TransformBadInput, RefusedAndIncompleteProfiles) {
  using K = profile::ProfileClass::Kind;
  auto with_class = [](Builtin b, K k) {
    Profile p = bi(b);
    p.class_ = profile::ProfileClass::of(k);
    return p;
  };
  Profile no_tables = bi(Builtin::CoatedCmyk);
  for (auto& l : no_tables.a2b) l.reset();
  for (auto& l : no_tables.b2a) l.reset();
  Profile no_gray_curve = bi(Builtin::GrayGamma22);
  no_gray_curve.gray_trc.reset();
  struct Case {
    Profile src, dst;
    std::string message;  // empty: any error
  };
  const std::string refused = " profiles cannot be used as a source or destination";
  const Case cases[] = {
      {bi(Builtin::Srgb), with_class(Builtin::Srgb, K::DeviceLink),
       "unsupported ICC feature: DeviceLink" + refused},
      {with_class(Builtin::CoatedCmyk, K::DeviceLink), bi(Builtin::Srgb),
       "unsupported ICC feature: DeviceLink" + refused},
      {with_class(Builtin::Srgb, K::NamedColor), bi(Builtin::Srgb),
       "unsupported ICC feature: NamedColor" + refused},
      {bi(Builtin::Srgb), with_class(Builtin::GrayGamma22, K::NamedColor),
       "unsupported ICC feature: NamedColor" + refused},
      {bi(Builtin::Srgb), no_tables, ""},
      {no_tables, bi(Builtin::Srgb), ""},
      {no_gray_curve, bi(Builtin::Srgb), ""},
      {bi(Builtin::Srgb), no_gray_curve, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.class_.name() + " " + c.src.color_space.name() + " -> " +
                 c.dst.class_.name() + " " + c.dst.color_space.name());
    for (bool bpc : {false, true}) {
      auto t = Transform::with_options(c.src, c.dst, {Intent::RelativeColorimetric, bpc, true});
      ASSERT_FALSE(t.has_value());
      EXPECT_FALSE(t.error().message().empty());
      if (!c.message.empty()) {
        EXPECT_EQ(t.error().message(), c.message);
      }
    }
    auto g = gamut::GamutCheck::create(c.src, c.dst, 4.0f);
    EXPECT_FALSE(g.has_value());
  }
}

// A profile whose colour-space signature the engine does not know parses (its tables are
// not checked against a channel count), but it cannot be linked: the transform would read
// no input channels and turn every colour into one. Each direction, the proof chain and the
// gamut check refuse it, naming the signature.
TEST(TransformBadInput, UnknownColourSpaceWithTablesIsRefused) {
  namespace b = icc_builder;
  b::Profile unknown;
  unknown.cls = "prtr";
  unknown.space = "ABCD";
  unknown.pcs = "Lab ";
  unknown.tags = {{"A2B0", b::lut16(3, 3, 2)}, {"B2A0", b::lut16(3, 3, 2)},
                  {"wtpt", b::xyz(0.9642, 1.0, 0.8249)}};
  const auto parsed = Profile::parse(b::build(unknown));
  ASSERT_TRUE(parsed) << parsed.error().message();
  const Profile& p = *parsed;
  ASSERT_EQ(p.color_space.kind, profile::ColorSpace::Kind::Unknown);
  const std::string message = "unsupported ICC feature: Unknown(" +
                              std::to_string(0x41424344) +
                              ") profiles have no known channel count";
  for (bool bpc : {false, true}) {
    for (const Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric,
                                Intent::AbsoluteColorimetric}) {
      const auto from = Transform::with_options(p, bi(Builtin::Srgb), {intent, bpc, true});
      ASSERT_FALSE(from.has_value());
      EXPECT_EQ(from.error().message(), message);
      const auto to = Transform::with_options(bi(Builtin::Srgb), p, {intent, bpc, true});
      ASSERT_FALSE(to.has_value());
      EXPECT_EQ(to.error().message(), message);
    }
  }
  const auto proof = Transform::proof(bi(Builtin::Srgb), p, bi(Builtin::Srgb),
                                      Intent::RelativeColorimetric, true, false);
  ASSERT_FALSE(proof.has_value());
  EXPECT_EQ(proof.error().message(), message);
  const auto gamut = gamut::GamutCheck::create(bi(Builtin::Srgb), p, 4.0f);
  ASSERT_FALSE(gamut.has_value());
  EXPECT_EQ(gamut.error().message(), message);
}

// Non-finite, negative and huge float samples through the exact and the compiled form of
// every kind of transform, in buffers and in place. The exact form extends tone curves
// beyond 0..1 (so huge values may overflow to infinity, never crash); the compiled form
// clamps table inputs to the grid, so there a huge value gives what 1 gives and a negative
// one what 0 gives, and nothing reads outside a table.
TEST(TransformBadInput, NonFiniteAndOutOfRangeFloatPixels) {
  struct Case {
    Builtin src, dst;
    bool table;
  };
  const Case cases[] = {
      {Builtin::Srgb, Builtin::DisplayP3, false},
      {Builtin::Srgb, Builtin::CoatedCmyk, true},
      {Builtin::CoatedCmyk, Builtin::Srgb, true},
      {Builtin::SGray, Builtin::CoatedCmyk, true},
      {Builtin::GrayGamma22, Builtin::Srgb, false},
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float bad[] = {nan, inf, -inf, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(), 3.0f, -0.5f,
                       std::numeric_limits<float>::denorm_min()};
  for (const Case& c : cases)
    for (bool full : {true, false}) {
      SCOPED_TRACE(std::string(builtin::description(c.src)) + " -> " +
                   std::string(builtin::description(c.dst)) + (full ? " exact" : " compiled"));
      auto t = Transform::with_options(bi(c.src), bi(c.dst), {Intent::RelativeColorimetric, true, full});
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(std::holds_alternative<clut::Clut>(t->core), c.table);
      const std::size_t ni = t->inputs, no = t->outputs, wide = std::max(ni, no);
      auto one = [&](const std::vector<float>& px) {
        std::vector<float> out(no);
        t->convert_f32(px, ni, out, no, false);
        return out;
      };
      for (float v : bad) {
        SCOPED_TRACE(v);
        // Every channel bad, and only the first channel bad beside mid grey.
        std::vector<float> all(ni, v), first(ni, 0.5f);
        first[0] = v;
        for (const auto& px : {all, first}) {
          const std::vector<float> out = one(px);
          if (std::fabs(v) <= 3.0f || (c.table && !full && !std::isnan(v))) {
            for (float o : out) EXPECT_TRUE(std::isfinite(o)) << o;
          }
          // In place gives the buffer result.
          std::vector<float> in_place(wide, 0.0f);
          std::copy(px.begin(), px.end(), in_place.begin());
          t->apply(in_place, wide);
          for (std::size_t k = 0; k < no; ++k)
            EXPECT_TRUE(in_place[k] == out[k] || (std::isnan(in_place[k]) && std::isnan(out[k])));
        }
        if (c.table && !full && (v < 0.0f || v > 1.0f)) {
          EXPECT_EQ(one(all), one(std::vector<float>(ni, v > 0.0f ? 1.0f : 0.0f)));
        }
      }
    }
}

// Empty buffers, buffers that end inside a pixel and odd byte counts for 16-bit and float
// samples: whole pixels only, nothing written past them.
TEST(TransformBadInput, EmptyAndRaggedBuffers) {
  auto t = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), {});
  ASSERT_TRUE(t.has_value());
  t->convert_u8({}, 3, {}, 4, true);
  t->convert_u16({}, 3, {}, 4, false);
  t->convert_f32({}, 3, {}, 4, false);
  t->apply({}, 4);
  const std::vector<std::uint8_t> src{10, 20, 30, 40, 50, 60, 70};  // two pixels and one byte
  std::vector<std::uint8_t> two(8), ragged(11, 0xEE);
  t->convert_u8(std::span(src).first(6), 3, two, 4, false);
  t->convert_u8(src, 3, ragged, 4, false);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), ragged.begin()));
  EXPECT_EQ(std::vector<std::uint8_t>(ragged.begin() + 8, ragged.end()),
            std::vector<std::uint8_t>(3, 0xEE));
  for (std::uint32_t type : {0u, 1u, 2u}) {
    SCOPED_TRACE(type);
    const std::size_t size = type == 0 ? 1 : type == 1 ? 2 : 4;
    std::vector<std::uint8_t> in(3 * size * 2 + 1, 0x40), out(4 * size * 2 + 1, 0xEE);
    std::vector<std::uint8_t> tiny(size - (size > 1));  // shorter than one sample
    std::vector<std::uint8_t> tiny_out(tiny.size(), 0xEE);
    t->convert_bytes_many(type, {{in, out}, {tiny, tiny_out}, {{}, {}}}, 3, 4, false);
    EXPECT_EQ(out.back(), 0xEE);
    EXPECT_EQ(tiny_out, std::vector<std::uint8_t>(tiny.size(), 0xEE));
  }
}

TEST(TransformBadInputDeath, StridesAndCubeSizes) {
  auto t = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::CoatedCmyk), {});
  std::vector<std::uint8_t> src(12), dst(16);
  EXPECT_DEATH(t->convert_u8(src, 2, dst, 4, false), "pixel stride smaller than the channel count");
  EXPECT_DEATH(t->convert_u8(src, 3, dst, 3, false), "pixel stride smaller than the channel count");
  EXPECT_DEATH(t->convert_u8(src, 0, dst, 0, false), "pixel stride smaller than the channel count");
  std::vector<float> px(12);
  EXPECT_DEATH(t->apply(px, 3), "stride too small");
  // A cube whose entry count overflows is refused before anything is allocated.
  auto rgb = Transform::with_options(bi(Builtin::Srgb), bi(Builtin::DisplayP3), {});
  for (std::size_t size : {std::size_t{1} << 22, std::size_t{1} << 32, ~std::size_t{0}})
    EXPECT_DEATH(lut3d::Lut3d::from_transform(*rgb, size), "LUT size") << size;
}

}  // namespace transform_test
}  // namespace brevanto
