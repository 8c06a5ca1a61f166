// Soft proofing: the proof commands' state and replies, and the gamut mask against lcms2
// (source → Lab, and source → proof → clamp → Lab, relative colorimetric, no black-point
// compensation).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "cms/gamut/gamut.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/session/session.hpp"
#include "lcms_tables.hpp"
#include "raster/surface.hpp"

namespace brevanto::color_cmds {
namespace soft_proof_test {

json::Value call(Session& s, std::string_view id, std::string_view params) {
  auto p = json::parse(params);
  EXPECT_TRUE(p) << params;
  auto r = s.execute(id, p ? *p : json::Value());
  EXPECT_TRUE(r) << id << " " << params << ": " << (r ? "" : r.error().message());
  return r ? *r : json::Value();
}

std::string refusal(Session& s, std::string_view id, std::string_view params) {
  auto r = s.execute(id, *json::parse(params));
  return r ? "accepted" : r.error().message();
}

// A float RGB document of random colours on the gamut check's 33-step grid (k / 32), where
// its table holds exact round trips (between the nodes it interpolates the difference),
// with a few transparent pixels among them.
Document random_document(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Document d = Document::create("proof", w, h, ColorMode::Rgb, SampleType::F32);
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Layer l = Layer::raster("Background", f);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> k(0, 32);
  const auto u = [&](std::mt19937& r) { return static_cast<float>(k(r)) / 32.0f; };
  std::vector<float> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = u(rng);
    px[i + 1] = u(rng);
    px[i + 2] = u(rng);
    px[i + 3] = i % 97 == 0 ? 0.0f : 1.0f;
  }
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, px);
  d.layers.push_back(std::move(l));
  return d;
}

TEST(SoftProof, CommandsSetAndToggleTheDocumentsProofState) {
  Session s;
  EXPECT_EQ(refusal(s, "view.proofColors", "{}"), "command `view.proofColors` is not available right now: no document open");
  s.add_document(Document::create("a", 4, 4, ColorMode::Rgb, SampleType::U8));
  s.color->settings.working_cmyk = "coated-cmyk";
  EXPECT_EQ(call(s, "view.proofColors", "{}"),
            *json::parse(R"~({"on": true, "profile": "Brevanto Coated CMYK (synthetic, 300% TAC, medium GCR)"})~"));
  EXPECT_EQ(*call(s, "view.proofColors", "null").find("on"), json::Value(false));
  EXPECT_EQ(*call(s, "view.proofColors", R"({"on": true})").find("on"), json::Value(true));
  EXPECT_EQ(*call(s, "view.proofColors", R"({"on": true})").find("on"), json::Value(true));
  EXPECT_EQ(call(s, "view.proofSetup", R"({"profile": "srgb", "intent": "perceptual", "bpc": false})"),
            *json::parse(R"({"profile": "sRGB IEC61966-2.1", "intent": "perceptual", "bpc": false,
                             "simulatePaper": false, "proofColors": true})"));
  EXPECT_EQ(refusal(s, "view.proofSetup", R"({"intent": "sideways"})"),
            "unknown intent `sideways` (perceptual|relative|saturation|absolute)");
  EXPECT_EQ(s.color->proof(s.active_state()->doc->id).profile->description, "sRGB IEC61966-2.1");
  EXPECT_EQ(refusal(s, "view.proofSetup", R"({"profile": "nope"})").substr(0, 22), "unknown profile `nope`");
  // A profile of another type is refused; {} is the user's CMYK working space.
  EXPECT_EQ(refusal(s, "view.proofSetup", R"({"profile": 5})"),
            "invalid parameters for `view.proofSetup`: `profile`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(*call(s, "view.proofSetup", R"({})").find("profile"),
            json::Value(builtin::kCoatedCmykName));
  const ProofView v = s.color->proof(s.active_state()->doc->id);
  EXPECT_EQ(v.intent, Intent::RelativeColorimetric);
  EXPECT_TRUE(v.bpc);
  EXPECT_TRUE(v.proof_colors_on);

  // The gamut warning toggles, keeps a threshold of at least 0, and counts against an
  // override without storing it.
  json::Value g = call(s, "view.gamutWarning", R"({"threshold": -3})");
  EXPECT_EQ(*g.find("on"), json::Value(true));
  EXPECT_EQ(*g.find("threshold"), json::Value(0.0));
  EXPECT_EQ(refusal(s, "view.gamutWarning", R"({"threshold": "7", "profile": "display-p3"})"),
            "invalid parameters for `view.gamutWarning`: `threshold`: invalid type: string \"7\", expected f64");
  g = call(s, "view.gamutWarning", R"({"profile": "display-p3"})");
  EXPECT_EQ(*g.find("on"), json::Value(false));
  EXPECT_EQ(*g.find("threshold"), json::Value(0.0));
  EXPECT_EQ(*g.find("profile"), json::Value("Display P3"));
  EXPECT_EQ(s.color->proof(s.active_state()->doc->id).profile->description, builtin::kCoatedCmykName);
  // A transparent document has nothing out of gamut.
  EXPECT_EQ(*g.find("outOfGamut"), json::Value(0));
  EXPECT_EQ(*g.find("fraction"), json::Value(0.0));
  // Another document keeps its own defaults.
  s.add_document(Document::create("b", 0, 0, ColorMode::Rgb, SampleType::U8));
  const ProofView other = s.color->proof(s.active_state()->doc->id);
  EXPECT_FALSE(other.proof_colors_on);
  g = call(s, "view.gamutWarning", "{}");
  EXPECT_EQ(*g.find("fraction"), json::Value(0.0));  // 0 × 0 canvas: no division by zero
}

// How lcms2 answers the gamut check's question for a colour. `Lcms`: its own float
// transforms to L*a*b*. `Rules`: lcms2 evaluates each profile to XYZ, and L*a*b* follows
// the colour engine's rule that negative XYZ counts as 0 (lcms2 extends the formula below 0,
// which moves reds of Display P3 and Rec. 2020, whose adapted red primary has a negative Z,
// by up to about 1.5 ΔE). `Tables`: the two legs through the proof profile are lcms2's
// evaluation of its tables linked by the engine's rules (lcms_tables.hpp).
enum class Oracle { Lcms, Rules, Tables };

struct LcmsGamut {
  cmsHPROFILE src, proof, lab, xyz;
  cmsHTRANSFORM to_lab, to_proof, proof_to_lab, to_xyz, proof_to_xyz;
  bool cmyk;
  Oracle oracle;
  std::unique_ptr<lcms_tables::Link> to_proof_tables, proof_to_lab_tables;
  LcmsGamut(const std::vector<std::uint8_t>& src_bytes, const std::vector<std::uint8_t>& proof_bytes, bool cmyk_proof,
            Oracle how)
      : cmyk(cmyk_proof), oracle(how) {
    if (how == Oracle::Tables) {
      const auto lab_bytes = *builtin::profile(builtin::Builtin::LabD50).to_bytes();
      to_proof_tables = std::make_unique<lcms_tables::Link>(src_bytes, proof_bytes, false);
      proof_to_lab_tables = std::make_unique<lcms_tables::Link>(proof_bytes, lab_bytes, false);
    }
    src = cmsOpenProfileFromMem(src_bytes.data(), static_cast<cmsUInt32Number>(src_bytes.size()));
    proof = cmsOpenProfileFromMem(proof_bytes.data(), static_cast<cmsUInt32Number>(proof_bytes.size()));
    lab = cmsCreateLab4Profile(nullptr);
    xyz = cmsCreateXYZProfile();
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    const cmsUInt32Number proof_type = cmyk ? TYPE_CMYK_FLT : TYPE_RGB_FLT;
    const int rel = INTENT_RELATIVE_COLORIMETRIC;
    to_lab = cmsCreateTransform(src, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, rel, flags);
    to_proof = cmsCreateTransform(src, TYPE_RGB_FLT, proof, proof_type, rel, flags);
    proof_to_lab = cmsCreateTransform(proof, proof_type, lab, TYPE_Lab_FLT, rel, flags);
    to_xyz = cmsCreateTransform(src, TYPE_RGB_FLT, xyz, TYPE_XYZ_DBL, rel, flags);
    proof_to_xyz = cmsCreateTransform(proof, proof_type, xyz, TYPE_XYZ_DBL, rel, flags);
  }
  ~LcmsGamut() {
    for (cmsHTRANSFORM t : {to_lab, to_proof, proof_to_lab, to_xyz, proof_to_xyz}) cmsDeleteTransform(t);
    for (cmsHPROFILE p : {src, proof, lab, xyz}) cmsCloseProfile(p);
  }
  // L*a*b* of a colour through `t` to XYZ, negative XYZ counting as 0.
  static std::array<double, 3> lab_by_rule(cmsHTRANSFORM t, const float* colour) {
    cmsCIEXYZ x;
    cmsDoTransform(t, colour, &x, 1);
    x.X = std::max(x.X, 0.0), x.Y = std::max(x.Y, 0.0), x.Z = std::max(x.Z, 0.0);
    cmsCIELab l;
    cmsXYZ2Lab(nullptr, &l, &x);
    return {l.L, l.a, l.b};
  }
  double delta_e(const float rgb[3]) const {
    std::array<double, 3> a{}, b{};
    float device[4], lab3[3];
    if (oracle == Oracle::Lcms) {
      cmsDoTransform(to_lab, rgb, lab3, 1);
      a = {lab3[0], lab3[1], lab3[2]};
    } else {
      a = lab_by_rule(to_xyz, rgb);
    }
    if (oracle == Oracle::Tables) {
      to_proof_tables->convert(rgb, device);
      for (float& c : device) c = std::clamp(c, 0.0f, 1.0f);
      proof_to_lab_tables->convert(device, lab3);
      b = {lab3[0] * 100.0, lab3[1] * 255.0 - 128.0, lab3[2] * 255.0 - 128.0};
    } else {
      cmsDoTransform(to_proof, rgb, device, 1);
      const float top = cmyk ? 100.0f : 1.0f;  // lcms2's float CMYK is 0..100
      for (float& c : device) c = std::clamp(c, 0.0f, top);
      if (oracle == Oracle::Rules) {
        b = lab_by_rule(proof_to_xyz, device);
      } else {
        cmsDoTransform(proof_to_lab, device, lab3, 1);
        b = {lab3[0], lab3[1], lab3[2]};
      }
    }
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  }
};

// The mask against lcms2's answer wherever that lies more than `band` from the threshold,
// and the check's differences within `delta_e_bound` of it at the check's grid nodes (for
// colours within twice the threshold, the ones that decide the warning).
// - Matrix/TRC pairs by the engine's rules (`Rules`): within 0.05 ΔE. Far-out colours of
//   Rec. 2020 (greens beyond a* = -128) test the L*a*b* of the check, which is not clipped
//   to the 8-bit encoding's range.
// - Against lcms2's own transforms the reds of Display P3 differ by the negative-XYZ rule
//   (0.15 ΔE below twice the threshold; Rec. 2020's reds that differ lie beyond it).
// - The CMYK proof goes through the coated profile's tables, which lcms2's own transforms
//   interpolate trilinearly on the BToA side: on this round trip that differs from the
//   colour engine by up to about 1 ΔE, so against those transforms the mask is compared
//   outside a band of 1.5 only. Against lcms2's evaluation of the same tables linked by the
//   engine's rules (`Tables`) the matrix/TRC bounds hold.
TEST(SoftProof, GamutMaskAgreesWithLcms) {
  const struct {
    builtin::Builtin source;
    builtin::Builtin proof;
    bool cmyk;
    double delta_e_bound;  // 0: not compared
    double band;
    Oracle oracle;
  } rows[] = {
      {builtin::Builtin::Rec2020, builtin::Builtin::Srgb, false, 0.05, 0.1, Oracle::Lcms},
      {builtin::Builtin::Rec2020, builtin::Builtin::Srgb, false, 0.05, 0.1, Oracle::Rules},
      {builtin::Builtin::DisplayP3, builtin::Builtin::Srgb, false, 0.2, 0.2, Oracle::Lcms},
      {builtin::Builtin::DisplayP3, builtin::Builtin::Srgb, false, 0.05, 0.1, Oracle::Rules},
      {builtin::Builtin::Rec2020, builtin::Builtin::AdobeRgbCompat, false, 0.05, 0.1, Oracle::Lcms},
      {builtin::Builtin::Rec2020, builtin::Builtin::AdobeRgbCompat, false, 0.05, 0.1, Oracle::Rules},
      {builtin::Builtin::Srgb, builtin::Builtin::CoatedCmyk, true, 0.0, 1.5, Oracle::Lcms},
      {builtin::Builtin::Srgb, builtin::Builtin::CoatedCmyk, true, 0.05, 0.1, Oracle::Tables},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(builtin::description(row.source)) + " to " + std::string(builtin::description(row.proof)) +
                 " oracle " + std::to_string(static_cast<int>(row.oracle)));
    Document d = random_document(64, 48, 7);
    d.icc_profile = builtin::profile(row.source).to_bytes();
    const auto doc = std::make_shared<const Document>(std::move(d));
    ProofSetup setup;
    setup.profile = builtin_profile(kBuiltinIds[static_cast<std::size_t>(row.proof)]);
    const float threshold = 4.0f;
    auto mask = gamut_mask(doc, setup, threshold);
    ASSERT_TRUE(mask) << mask.error().message();
    auto check = gamut::GamutCheck::create(*composite_profile(*doc), *setup.profile, threshold);
    ASSERT_TRUE(check);
    const LcmsGamut lcms(*composite_profile(*doc)->to_bytes(), *setup.profile->to_bytes(), row.cmyk, row.oracle);
    const std::vector<float> px = doc->layers[0].content.get<LayerContent::Raster>().read_region(Rect{0, 0, 64, 48});
    std::uint64_t compared = 0, out = 0, skipped = 0;
    for (std::size_t i = 0; i < mask->first.size(); ++i) {
      const float rgb[3] = {px[i * 4], px[i * 4 + 1], px[i * 4 + 2]};
      if (!(px[i * 4 + 3] > 0.0f)) {
        EXPECT_EQ(mask->first[i], 0) << i;
        continue;
      }
      const double de = lcms.delta_e(rgb);
      if (row.delta_e_bound > 0 && de < 2 * threshold) {
        EXPECT_NEAR(check->delta_e(rgb), de, row.delta_e_bound) << "pixel " << i;
      }
      if (std::abs(de - threshold) <= row.band) {
        ++skipped;
        continue;
      }
      ++compared;
      const bool lcms_out = de > threshold;
      out += lcms_out ? 1 : 0;
      EXPECT_EQ(mask->first[i], lcms_out ? 255 : 0) << "pixel " << i << " lcms ΔE " << de;
    }
    EXPECT_GT(out, compared / 20);  // the case has both kinds of pixel
    EXPECT_LT(out, compared);
    std::uint64_t ours = 0;
    for (std::uint8_t b : mask->first) ours += b == 255 ? 1 : 0;
    EXPECT_EQ(ours, mask->second);
    EXPECT_LE(ours >= out ? ours - out : out - ours, skipped);
  }
}

}  // namespace soft_proof_test
}  // namespace brevanto::color_cmds
