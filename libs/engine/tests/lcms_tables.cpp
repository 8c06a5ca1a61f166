/*
 * Converts colours between two ICC profiles for comparison with the engine, using lcms2 to
 * evaluate each profile side while the steps between the sides are computed here. A Link opens one
 * Side per profile and, with compensation on, measures both black points once. Each conversion
 * then goes from device values to the source's connection space, through the black-point scaling
 * and any change between L*a*b* and XYZ, and on to the destination's device values. The soft proof
 * chains two such links, through the press and then to the display.
 */
#include "lcms_tables.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace brevanto::lcms_tables {

// The pipeline belongs to the profile it was read from and is valid until that profile is closed.
// A null pointer means that the profile has no such table.
struct Table {
  const cmsPipeline* lut = nullptr;
  bool v2 = false;  // lut16 tables hold the legacy 16-bit L*a*b* encoding
};

using V3 = std::array<double, 3>;

namespace {

// Indexed by ICC intent: 0 perceptual, 1 relative colorimetric, 2 saturation. Other intents have
// no slot, so callers must stay within 0..2.
constexpr cmsTagSignature kAToB[3] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
constexpr cmsTagSignature kBToA[3] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};

// The table of the intent's slot, else slot 0, as lcms2 reads it (its tag pipeline keeps
// the tetrahedral interpolation of every 3-input table).
Table table_of(cmsHPROFILE h, const cmsTagSignature (&slots)[3], int intent) {
  for (const cmsTagSignature sig : {slots[intent], slots[0]}) {
    if (!cmsIsTag(h, sig)) continue;
    char type[4] = {};
    // The first four bytes of a tag hold its type signature as text. It has to be read raw,
    // because the pipeline returned by cmsReadTag no longer tells which L*a*b* encoding the table
    // used.
    cmsReadRawTag(h, sig, type, 4);
    Table t;
    t.v2 = std::memcmp(type, "mft2", 4) == 0;
    t.lut = static_cast<const cmsPipeline*>(cmsReadTag(h, sig));
    return t;
  }
  return {};
}

V3 lab_to_xyz(const V3& lab) {
  const cmsCIELab l{lab[0], lab[1], lab[2]};
  cmsCIEXYZ x;
  cmsLab2XYZ(nullptr, &x, &l);
  return {x.X, x.Y, x.Z};
}

// XYZ below 0 (or NaN) counts as 0 before it becomes L*a*b*.
V3 xyz_to_lab(const V3& xyz) {
  // Written as v > 0.0 because that is false for NaN, which therefore becomes 0 as well.
  auto pos = [](double v) { return v > 0.0 ? v : 0.0; };
  const cmsCIEXYZ x{pos(xyz[0]), pos(xyz[1]), pos(xyz[2])};
  cmsCIELab l;
  cmsXYZ2Lab(nullptr, &l, &x);
  return {l.L, l.a, l.b};
}

float unit(double v) { return static_cast<float>(v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v); }

}  // namespace

// One profile, opened in one of three forms: a Lab profile needs plain arithmetic, a table profile
// uses pipelines, and the others use a pair of transforms. The side owns its profile handles and
// transforms.
struct Link::Side {
  cmsHPROFILE h = nullptr, pcs_profile = nullptr;
  cmsColorSpaceSignature space{};
  std::size_t channels = 0;
  bool lab_pcs = true;
  Table to_pcs, from_pcs, from_pcs_colorimetric;  // table profiles
  cmsHTRANSFORM to_pcs_xf = nullptr, from_pcs_xf = nullptr;  // matrix/TRC profiles

  Side(std::span<const std::uint8_t> bytes, int intent) {
    h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    EXPECT_NE(h, nullptr);
    space = cmsGetColorSpace(h);
    channels = static_cast<std::size_t>(cmsChannelsOf(space));
    if (space == cmsSigLabData) return;
    to_pcs = table_of(h, kAToB, intent);
    from_pcs = table_of(h, kBToA, intent);
    from_pcs_colorimetric = table_of(h, kBToA, 1);
    if (to_pcs.lut || from_pcs.lut) {
      EXPECT_EQ(cmsGetPCS(h), cmsSigLabData) << "table profiles with a Lab connection only";
      return;
    }
    lab_pcs = space == cmsSigGrayData && cmsGetPCS(h) == cmsSigLabData;
    pcs_profile = lab_pcs ? cmsCreateLab4Profile(nullptr) : cmsCreateXYZProfile();
    const cmsUInt32Number device = space == cmsSigGrayData ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
    const cmsUInt32Number pcs = lab_pcs ? TYPE_Lab_DBL : TYPE_XYZ_DBL;
    // These flags keep lcms2 from replacing the float calculation with a precomputed approximation
    // or reusing a cached result.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    to_pcs_xf = cmsCreateTransform(h, device, pcs_profile, pcs, INTENT_RELATIVE_COLORIMETRIC, flags);
    from_pcs_xf = cmsCreateTransform(pcs_profile, pcs, h, device, INTENT_RELATIVE_COLORIMETRIC, flags);
    EXPECT_NE(to_pcs_xf, nullptr);
    EXPECT_NE(from_pcs_xf, nullptr);
  }
  ~Side() {
    // Transforms are deleted before the profiles they were made from. Closing the profile also
    // frees the table pipelines.
    if (to_pcs_xf) cmsDeleteTransform(to_pcs_xf);
    if (from_pcs_xf) cmsDeleteTransform(from_pcs_xf);
    if (pcs_profile) cmsCloseProfile(pcs_profile);
    if (h) cmsCloseProfile(h);
  }

  // Device values to the connection space (real L*a*b* or XYZ with white Y = 1).
  V3 device_to_pcs(const float* in) const {
    if (space == cmsSigLabData) return {in[0] * 100.0, in[1] * 255.0 - 128.0, in[2] * 255.0 - 128.0};
    if (to_pcs.lut) {
      float e[3];
      cmsPipelineEvalFloat(in, e, to_pcs.lut);
      // In the legacy encoding 0xFF00 stands for L* 100, so full scale is 100 * 65535 / 65280 =
      // 100.390625. For a* and b* it is 65535 / 256 = 255.99609375, which puts zero at 0x8000.
      if (to_pcs.v2) return {e[0] * 100.390625, e[1] * 255.99609375 - 128.0, e[2] * 255.99609375 - 128.0};
      return {e[0] * 100.0, e[1] * 255.0 - 128.0, e[2] * 255.0 - 128.0};
    }
    V3 out{};
    cmsDoTransform(to_pcs_xf, in, out.data(), 1);
    return out;
  }
  // The table is a parameter because black() may need the colorimetric one where convert() uses
  // that of the intent. It is ignored for Lab and matrix profiles.
  void pcs_to_device(const V3& pcs, float* out, const Table& table) const {
    if (space == cmsSigLabData) {
      out[0] = unit(pcs[0] / 100.0), out[1] = unit((pcs[1] + 128.0) / 255.0), out[2] = unit((pcs[2] + 128.0) / 255.0);
      return;
    }
    if (table.lut) {
      const float e[3] = {table.v2 ? unit(pcs[0] / 100.390625) : unit(pcs[0] / 100.0),
                          table.v2 ? unit((pcs[1] + 128.0) / 255.99609375) : unit((pcs[1] + 128.0) / 255.0),
                          table.v2 ? unit((pcs[2] + 128.0) / 255.99609375) : unit((pcs[2] + 128.0) / 255.0)};
      cmsPipelineEvalFloat(e, out, table.lut);
      return;
    }
    cmsDoTransform(from_pcs_xf, pcs.data(), out, 1);
  }

  // The luminance of the darkest colour, by the engine's rule.
  double black(int intent) const {
    if (space == cmsSigLabData || space == cmsSigXYZData) return 0.0;
    if (to_pcs.lut && cmsGetEncodedICCversion(h) >= 0x4000000 && (intent == 0 || intent == 2)) return 0.0034731;
    float device[16] = {};
    // Zero device values are black for RGB and gray, but bare paper for inks. Ink profiles
    // therefore look up L*a*b* black in a BToA table, or take every channel at full if there is
    // none.
    if (to_pcs.lut && space != cmsSigRgbData && space != cmsSigGrayData) {
      const Table& back = intent == 2 ? from_pcs : from_pcs_colorimetric;
      if (back.lut)
        pcs_to_device({0.0, 0.0, 0.0}, device, back);
      else
        for (float& d : device) d = 1.0f;
    }
    const V3 pcs = device_to_pcs(device);
    const double y = lab_pcs ? lab_to_xyz(pcs)[1] : pcs[1];
    // The upper bound of 0.5 also keeps the divisor in the scaling of convert() well away from
    // zero.
    return y < 0.0 ? 0.0 : y > 0.5 ? 0.5 : y;
  }
};

Link::Link(std::span<const std::uint8_t> source, std::span<const std::uint8_t> destination, bool bpc, int intent)
    : side_{new Side(source, intent), new Side(destination, intent)}, bpc_(bpc) {
  if (bpc_) black_[0] = side_[0]->black(intent), black_[1] = side_[1]->black(intent);
}

Link::~Link() {
  delete side_[0];
  delete side_[1];
}

void Link::convert(const float* in, float* out) const {
  const Side& s = *side_[0];
  const Side& d = *side_[1];
  V3 v = s.device_to_pcs(in);
  const double bs = black_[0], bd = black_[1];
  // With equal black points the scaling would change nothing, so the detour through XYZ is skipped
  // and the colour stays in its connection space where both sides share it.
  if (bpc_ && std::abs(bs - bd) >= 1e-6) {
    if (s.lab_pcs) v = lab_to_xyz(v);
    constexpr V3 w{0.9642, 1.0, 0.8249};
    for (std::size_t c = 0; c < 3; ++c) {
      // The white cancels out, leaving k = (1 - bd) / (1 - bs). This line maps source black to
      // destination black and keeps white fixed: with bs = 0 and bd = 0.01, k is 0.99, Y = 0
      // becomes 0.01 and Y = 1 stays 1.
      const double k = (w[c] - w[c] * bd) / (w[c] - w[c] * bs);
      v[c] = k * v[c] + (1.0 - k) * w[c];
    }
    if (d.lab_pcs) v = xyz_to_lab(v);
  } else if (s.lab_pcs && !d.lab_pcs) {
    v = lab_to_xyz(v);
  } else if (!s.lab_pcs && d.lab_pcs) {
    v = xyz_to_lab(v);
  }
  d.pcs_to_device(v, out, d.from_pcs);
}

std::vector<float> soft_proof(std::span<const std::uint8_t> source, std::span<const std::uint8_t> proof,
                              std::span<const std::uint8_t> display, std::span<const float> rgb) {
  const Link to_press(source, proof, true), to_display(proof, display, true);
  std::vector<float> out(rgb.size());
  // One or two values left over at the end are not converted and stay 0 in the result.
  for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) {
    float device[16] = {};  // at most 15 channels
    to_press.convert(&rgb[i], device);
    for (float& v : device) v = std::clamp(v, 0.0f, 1.0f);
    // Writes as many values as the display profile has channels, so that profile must have three.
    to_display.convert(device, &out[i]);
  }
  return out;
}

}  // namespace brevanto::lcms_tables
