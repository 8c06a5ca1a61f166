// The ICC profiles that Debian's profile packages install, read and evaluated by our
// engine and by lcms2 as an independent reference; and a mutation loop over them.
#include <lcms2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/utf8.hpp"
#include "cms/icc/profile.hpp"
#include "cms/icc/write.hpp"

namespace brevanto {
namespace icc_oracle_test {

using profile::Profile;
namespace fs = std::filesystem;

struct File {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Every profile under the folders the profile packages install into (icc-profiles-free,
// colord-data, libgs-common), each file once.
const std::vector<File>& installed() {
  static const std::vector<File> files = [] {
    std::vector<File> out;
    std::set<fs::path> seen;
    for (const char* root : {"/usr/share/color/icc", "/usr/share/ghostscript"}) {
      std::error_code ec;
      if (!fs::is_directory(root, ec)) continue;
      for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (ext != ".icc" && ext != ".icm" && ext != ".ICC" && ext != ".ICM") continue;
        const fs::path real = fs::canonical(it->path(), ec);
        if (ec || !seen.insert(real).second) continue;
        std::ifstream in(real, std::ios::binary);
        out.push_back({it->path().string(),
                       std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
      }
    }
    std::sort(out.begin(), out.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return out;
  }();
  return files;
}

#define SKIP_WITHOUT_PROFILES()                                                          \
  if (installed().empty())                                                               \
  BREVANTO_TOOL_MISSING() << "no ICC profiles installed (packages icc-profiles-free, colord-data, " \
                  "libgs-common)"

struct Lcms {
  cmsHPROFILE h;
  explicit Lcms(const std::vector<std::uint8_t>& b)
      : h(cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()))) {}
  explicit Lcms(cmsHPROFILE p) : h(p) {}
  ~Lcms() {
    if (h) cmsCloseProfile(h);
  }
  Lcms(const Lcms&) = delete;
  Lcms& operator=(const Lcms&) = delete;
};

std::string utf8_of(const std::wstring& w) {
  std::string out;
  for (const wchar_t wc : w) utf8::append(out, static_cast<char32_t>(wc));
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!out.empty() && space(out.back())) out.pop_back();
  std::size_t b = 0;
  while (b < out.size() && space(out[b])) ++b;
  return out.substr(b);
}

std::string lcms_description(cmsHPROFILE h) {
  const cmsUInt32Number n = cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", nullptr, 0);
  if (n == 0) return {};
  std::wstring w(n / sizeof(wchar_t), L'\0');
  cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", w.data(), n);
  w.resize(std::wcslen(w.c_str()));
  return utf8_of(w);
}

class Quiet : public ::testing::Environment {
  void SetUp() override { cmsSetLogErrorHandler(nullptr); }
};
const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new Quiet);

TEST(InstalledProfiles, ParseLikeLcms) {
  SKIP_WITHOUT_PROFILES();
  for (const File& f : installed()) {
    SCOPED_TRACE(f.path);
    const auto p = Profile::parse(f.bytes);
    ASSERT_TRUE(p) << p.error().message();
    Lcms l(f.bytes);
    ASSERT_NE(l.h, nullptr);
    EXPECT_EQ(p->class_.signature(), static_cast<std::uint32_t>(cmsGetDeviceClass(l.h)));
    EXPECT_EQ(p->color_space.signature(), static_cast<std::uint32_t>(cmsGetColorSpace(l.h)));
    EXPECT_EQ(p->pcs == profile::Pcs::Lab, cmsGetPCS(l.h) == cmsSigLabData);
    const cmsUInt32Number v = cmsGetEncodedICCversion(l.h);
    EXPECT_EQ(p->version[0], v >> 24 & 0xFF);
    EXPECT_EQ(p->version[1], v >> 16 & 0xFF);
    const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(l.h);
    EXPECT_EQ(static_cast<unsigned>(p->intent), intent <= 3 ? intent : 0);
    const auto* wp = static_cast<const cmsCIEXYZ*>(cmsReadTag(l.h, cmsSigMediaWhitePointTag));
    const profile::Xyz3 want = wp ? profile::Xyz3{wp->X, wp->Y, wp->Z} : profile::kD50;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->white_point[k], want[k], 1e-9);
    EXPECT_EQ(p->description, lcms_description(l.h));
  }
}

TEST(InstalledProfiles, EncodeRoundTrips) {
  SKIP_WITHOUT_PROFILES();
  for (const File& f : installed()) {
    SCOPED_TRACE(f.path);
    const auto p = Profile::parse(f.bytes);
    ASSERT_TRUE(p);
    const std::vector<std::uint8_t> bytes = write::encode(*p);
    auto q = Profile::parse(bytes);
    ASSERT_TRUE(q) << q.error().message();
    EXPECT_EQ(q->version, (std::array<std::uint8_t, 2>{4, 0x30}));
    q->version = p->version;
    EXPECT_TRUE(*q == *p);
    EXPECT_EQ(write::encode(*q), bytes);
    Lcms l(bytes);
    EXPECT_NE(l.h, nullptr) << "lcms2 refuses the written profile";
  }
}

// ---- evaluation against lcms2 ------------------------------------------------------------

// lcms2 holds every sampled curve ('curv' with entries, lut8 and lut16 input and output
// tables) as 16-bit words and evaluates it, even in its float pipeline, at the input
// rounded to 16 bits, returning a 16-bit result. We interpolate sampled curves in 32-bit
// float throughout, as the curve evaluation rule asks. Where a steep curve feeds a table
// (the B2A tables of krita/cmyk.icm) or a steep curve ends the table (the PQ curves of
// krita/ITUR_2100_PQ_FULL.ICC) that rounding alone moves lcms2's answer by more than the
// bound. This evaluates our own stages one at a time with the value rounded to 16 bits
// before and after each sampled curve, so that both sides round at the same places;
// matrices, parametric curves and tables are evaluated as they are.
bool has_sampled_curve(const std::vector<pipeline::Stage>& stages) {
  for (const auto& s : stages)
    if (const auto* c = std::get_if<pipeline::Curves>(&s.v))
      for (const auto& cv : c->curves)
        if (std::holds_alternative<curve::Table>(cv.v)) return true;
  return false;
}

std::vector<float> eval_sampled_curves_at_16_bits(const std::vector<pipeline::Stage>& stages,
                                                  std::size_t inputs, std::size_t outputs,
                                                  std::span<const float> in) {
  const auto word = [](float x) {
    return static_cast<float>(std::round(std::clamp(static_cast<double>(x), 0.0, 1.0) * 65535.0) / 65535.0);
  };
  std::vector<float> slots(16, 0.0f), next(16, 0.0f);
  std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(inputs), slots.begin());
  std::size_t n = inputs;
  for (const auto& s : stages) {
    std::vector<bool> sampled(16, false);
    if (const auto* c = std::get_if<pipeline::Curves>(&s.v))
      for (std::size_t i = 0; i < c->curves.size() && i < 16; ++i)
        sampled[i] = std::holds_alternative<curve::Table>(c->curves[i].v);
    for (std::size_t i = 0; i < 16; ++i)
      if (sampled[i]) slots[i] = word(slots[i]);
    std::fill(next.begin(), next.end(), 0.0f);
    pipeline::Pipeline{{s}, n, 16}.eval(std::span<const float>(slots.data(), n), next);
    for (std::size_t i = 0; i < 16; ++i)
      if (sampled[i]) next[i] = word(next[i]);
    // Channels a stage does not produce keep their earlier values, as in the full pipeline.
    std::size_t produced = n;
    if (const auto* t = std::get_if<clut::Clut>(&s.v)) produced = t->outputs;
    else if (const auto* m = std::get_if<pipeline::Matrix>(&s.v)) produced = m->rows;
    else if (!std::holds_alternative<pipeline::Curves>(s.v) && !std::holds_alternative<pipeline::InverseCurves>(s.v) &&
             !std::holds_alternative<pipeline::Clamp>(s.v))
      produced = 3;
    std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(produced), slots.begin());
    n = produced;
  }
  return {slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(outputs)};
}

cmsUInt32Number device_format(std::size_t channels) {
  return FLOAT_SH(1) | COLORSPACE_SH(PT_ANY) | CHANNELS_SH(channels) | BYTES_SH(0);
}

bool has_table_curve(const Profile& p) {
  const auto table = [](const curve::Curve& c) { return std::holds_alternative<curve::Table>(c.v); };
  if (p.gray_trc && table(*p.gray_trc)) return true;
  return p.trc && std::any_of(p.trc->begin(), p.trc->end(), table);
}

// PCS values in normalised units, so that one tolerance fits XYZ and Lab: L / 100 and
// a, b / 255 for Lab, XYZ as it is.
std::array<double, 3> normalised(profile::Pcs pcs, const double* v) {
  if (pcs == profile::Pcs::Lab) return {v[0] / 100, v[1] / 255, v[2] / 255};
  return {v[0], v[1], v[2]};
}

// Device sample points: a grid with `steps` per channel.
std::vector<std::vector<float>> device_grid(std::size_t channels) {
  const int steps = channels == 1 ? 33 : channels == 3 ? 9 : 5;
  std::vector<std::vector<float>> out;
  std::size_t total = 1;
  for (std::size_t c = 0; c < channels; ++c) total *= static_cast<std::size_t>(steps);
  for (std::size_t i = 0; i < total; ++i) {
    std::vector<float> v;
    std::size_t r = i;
    for (std::size_t c = 0; c < channels; ++c, r /= static_cast<std::size_t>(steps))
      v.push_back(static_cast<float>(r % static_cast<std::size_t>(steps)) / static_cast<float>(steps - 1));
    out.push_back(v);
  }
  return out;
}

bool evaluable(const Profile& p) {
  using K = profile::ColorSpace::Kind;
  using C = profile::ProfileClass::Kind;
  const K k = p.color_space.kind;
  const C c = p.class_.kind;
  return (k == K::Rgb || k == K::Gray || k == K::Cmyk || k == K::Cmy || k == K::Color) &&
         (c == C::Input || c == C::Display || c == C::Output || c == C::ColorSpace);
}

cmsHPROFILE pcs_profile(profile::Pcs pcs) {
  // Version 2, so that lcms2 adds no black-point compensation of its own for the
  // perceptual and saturation intents.
  cmsHPROFILE h = pcs == profile::Pcs::Lab ? cmsCreateLab2Profile(nullptr) : cmsCreateXYZProfile();
  cmsSetProfileVersion(h, 2.1);
  return h;
}

TEST(InstalledProfiles, EvaluateLikeLcms) {
  SKIP_WITHOUT_PROFILES();
  std::size_t compared = 0;
  const Intent intents[] = {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation,
                            Intent::AbsoluteColorimetric};
  for (const File& f : installed()) {
    const auto p = Profile::parse(f.bytes);
    ASSERT_TRUE(p);
    if (!evaluable(*p)) continue;
    const std::size_t channels = p->color_space.channels();
    Lcms dev(f.bytes);
    for (const Intent intent : intents) {
      SCOPED_TRACE(f.path + " intent " + std::to_string(static_cast<int>(intent)));
      // lcms2's absolute intent adds the media white scaling of transform construction;
      // the stage lists take the same table as relative colorimetric.
      const auto lintent = static_cast<cmsUInt32Number>(
          intent == Intent::AbsoluteColorimetric ? Intent::RelativeColorimetric : intent);
      const bool uses_table = p->a2b[0].has_value();
      // lcms2 reads a sampled curve at 16-bit input resolution, which moves its values by
      // up to a few 1e-5; parametric curves agree to 2e-5.
      const double tol_fwd = uses_table ? 1e-4 : has_table_curve(*p) ? 5e-5 : 2e-5;
      const auto fwd = p->device_to_pcs(intent);
      std::vector<std::vector<float>> pcs_points;
      // Every device profile of these classes converts into the PCS: none is skipped.
      ASSERT_TRUE(fwd) << fwd.error().message();
      if (fwd) {
        Lcms pcs(pcs_profile(fwd->pcs));
        const cmsUInt32Number out_fmt = fwd->pcs == profile::Pcs::Lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL;
        cmsHTRANSFORM t = cmsCreateTransform(dev.h, device_format(channels), pcs.h, out_fmt, lintent,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        ASSERT_NE(t, nullptr);
        const pipeline::Pipeline pipe{fwd->stages, channels, 3};
        const bool sampled = has_sampled_curve(fwd->stages);
        for (const auto& v : device_grid(channels)) {
          float ours[3];
          pipe.eval(v, ours);
          std::vector<double> in(v.begin(), v.end());
          double ref[3];
          cmsDoTransform(t, in.data(), ref, 1);
          const double o[3] = {ours[0], ours[1], ours[2]};
          const auto a = normalised(fwd->pcs, o), r = normalised(fwd->pcs, ref);
          for (int k = 0; k < 3; ++k) {
            if (std::abs(a[k] - r[k]) <= tol_fwd) continue;
            // lcms2 rounds at every sampled curve (see eval_sampled_curves_at_16_bits):
            // the steep PQ curves of krita/ITUR_2100_PQ_FULL.ICC turn that rounding into
            // differences of several 1e-4 on values of 2 to 20. Rounded the same way, our
            // stages must meet the bound.
            ASSERT_TRUE(sampled) << "channel " << k << " at " << v[0] << ": ours " << a[k] << " vs lcms2 " << r[k];
            ASSERT_NEAR(a[k], r[k], 1e-3) << "channel " << k << " at " << v[0];
            const auto rounded = eval_sampled_curves_at_16_bits(fwd->stages, channels, 3, v);
            const double rd[3] = {rounded[0], rounded[1], rounded[2]};
            ASSERT_NEAR(normalised(fwd->pcs, rd)[k], r[k], tol_fwd)
                << "channel " << k << " at " << v[0] << " with sampled curves at 16 bits";
          }
          pcs_points.push_back({ours[0], ours[1], ours[2]});
          ++compared;
        }
        cmsDeleteTransform(t);
      }
      const auto back = p->pcs_to_device(intent);
      // Every profile lcms2 can convert into also gives a stage list out of the PCS.
      if (cmsIsIntentSupported(dev.h, lintent, LCMS_USED_AS_OUTPUT)) {
        ASSERT_TRUE(back) << back.error().message();
      }
      if (!back || pcs_points.empty()) continue;
      // lcms2 switches BToA tables indexed by Lab to trilinear interpolation; tables are
      // compared tag by tag below instead.
      if (p->b2a[0]) continue;
      // lcms2 forces black-point compensation on version-4 destinations for these intents.
      if (p->version[0] >= 4 && (intent == Intent::Perceptual || intent == Intent::Saturation)) continue;
      const double tol_back = has_table_curve(*p) ? 2e-4 : 2e-5;
      Lcms pcs(pcs_profile(back->pcs));
      const cmsUInt32Number in_fmt = back->pcs == profile::Pcs::Lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL;
      cmsHTRANSFORM t = cmsCreateTransform(pcs.h, in_fmt, dev.h, device_format(channels), lintent,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
      ASSERT_NE(t, nullptr);
      const pipeline::Pipeline pipe{back->stages, 3, channels};
      const pipeline::Pipeline forward{fwd->stages, channels, 3};
      for (const auto& v : pcs_points) {
        std::vector<float> ours(channels);
        pipe.eval(v, ours);
        const double in[3] = {v[0], v[1], v[2]};
        std::vector<double> ref(channels);
        cmsDoTransform(t, in, ref.data(), 1);
        double worst = 0;
        for (std::size_t k = 0; k < channels; ++k) worst = std::max(worst, std::fabs(ours[k] - ref[k]));
        if (worst > tol_back) {
          // On a flat stretch of a curve every point of it inverts the value; the two
          // answers must then at least map to the same colour.
          const std::vector<float> reff(ref.begin(), ref.end());
          float a[3], r[3];
          forward.eval(ours, a);
          forward.eval(reff, r);
          const double da[3] = {a[0], a[1], a[2]}, dr[3] = {r[0], r[1], r[2]};
          const auto na = normalised(back->pcs, da), nr = normalised(back->pcs, dr);
          for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(na[k], nr[k], tol_back) << "device values differ by " << worst;
        }
        ++compared;
      }
      cmsDeleteTransform(t);
    }
  }
  EXPECT_GT(compared, 0u);
}

// Every table tag on its own, in the encodings of the tag, against lcms2's reading of
// the same tag.
TEST(InstalledProfiles, TablesEvaluateLikeLcms) {
  SKIP_WITHOUT_PROFILES();
  static const cmsTagSignature kTags[6] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag,
                                           cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
  std::size_t compared = 0;
  for (const File& f : installed()) {
    const auto p = Profile::parse(f.bytes);
    ASSERT_TRUE(p);
    // The installed bytes, then our encoding of them: the tables we write must read back
    // in lcms2 as the tables we read.
    for (const bool written : {false, true}) {
    const std::vector<std::uint8_t> bytes = written ? write::encode(*p) : f.bytes;
    Lcms l(bytes);
    for (int k = 0; k < 6; ++k) {
      const auto& lut = k < 3 ? p->a2b[k] : p->b2a[k - 3];
      if (!lut) continue;
      SCOPED_TRACE(f.path + (written ? " written" : "") + " table " + std::to_string(k));
      const auto* ref = static_cast<const cmsPipeline*>(cmsReadTag(l.h, kTags[k]));
      ASSERT_NE(ref, nullptr);
      ASSERT_EQ(cmsPipelineInputChannels(ref), lut->inputs);
      ASSERT_EQ(cmsPipelineOutputChannels(ref), lut->outputs);
      const pipeline::Pipeline pipe{lut->stages, lut->inputs, lut->outputs};
      const bool sampled = has_sampled_curve(lut->stages);
      for (const auto& v : device_grid(std::min<std::size_t>(lut->inputs, 4))) {
        std::vector<float> in(lut->inputs, 0.5f);
        std::copy(v.begin(), v.end(), in.begin());
        std::vector<float> ours(lut->outputs), want(lut->outputs);
        pipe.eval(in, ours);
        cmsPipelineEvalFloat(in.data(), want.data(), ref);
        for (std::size_t c = 0; c < lut->outputs; ++c) {
          if (std::abs(ours[c] - want[c]) <= 1e-4) continue;
          // The one accepted difference: lcms2's 16-bit evaluation of sampled curves
          // (see eval_sampled_curves_at_16_bits). Rounded where lcms2 rounds, our stages
          // must meet the bound; and the rounding may not move the result far.
          ASSERT_TRUE(sampled) << "output " << c << ": ours " << ours[c] << " vs lcms2 " << want[c];
          ASSERT_NEAR(ours[c], want[c], 1e-3) << "output " << c;
          const auto rounded = eval_sampled_curves_at_16_bits(lut->stages, lut->inputs, lut->outputs, in);
          ASSERT_NEAR(rounded[c], want[c], 1e-4) << "output " << c << " with sampled curves at 16 bits";
        }
        ++compared;
      }
    }
    }
  }
  EXPECT_GT(compared, 0u);
}

// ---- mutation ---------------------------------------------------------------------------

// Floats a parsed profile holds in its curves and tables.
std::size_t expanded(const Profile& p) {
  std::size_t n = 0;
  const auto curve_n = [](const curve::Curve& c) {
    const auto* t = std::get_if<curve::Table>(&c.v);
    return t ? t->samples.size() : 0;
  };
  if (p.trc)
    for (const auto& c : *p.trc) n += curve_n(c);
  if (p.gray_trc) n += curve_n(*p.gray_trc);
  for (const auto* slots : {&p.a2b, &p.b2a})
    for (const auto& lut : *slots) {
      if (!lut) continue;
      for (const auto& s : lut->stages) {
        if (const auto* c = std::get_if<pipeline::Curves>(&s.v))
          for (const auto& cv : c->curves) n += curve_n(cv);
        if (const auto* t = std::get_if<clut::Clut>(&s.v)) n += t->data.size();
      }
    }
  return n;
}

TEST(InstalledProfiles, MutationsGiveErrorsNotCrashes) {
  SKIP_WITHOUT_PROFILES();
  std::vector<const File*> small;
  for (const File& f : installed())
    if (f.bytes.size() <= 64 * 1024) small.push_back(&f);
  ASSERT_FALSE(small.empty());
  std::mt19937_64 rng(20261217);
  const std::size_t rounds = testing::scaled(10000, 200);
  std::size_t parsed = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    std::vector<std::uint8_t> b = small[rng() % small.size()]->bytes;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 5) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: {  // a large or small 32-bit value, where sizes, offsets and counts live
          static const std::uint32_t kValues[] = {0, 1, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000, 132};
          const std::uint32_t v = kValues[rng() % std::size(kValues)];
          for (int k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
          break;
        }
        case 3: b.resize(std::max<std::size_t>(at, 1)); break;  // truncate
        default: {  // a directory entry field
          const std::size_t count = b.size() >= 132 ? (std::size_t{b[128]} << 24 | std::size_t{b[129]} << 16 | std::size_t{b[130]} << 8 | b[131]) : 0;
          const std::size_t entry = 132 + 12 * (count ? rng() % std::min<std::size_t>(count, 1024) : 0) + 4 * (rng() % 3);
          if (entry + 4 <= b.size()) b[entry + 1 + rng() % 3] = static_cast<std::uint8_t>(rng());
        }
      }
    }
    const auto p = Profile::parse(b);
    if (!p) {
      EXPECT_FALSE(p.error().message().empty());
      continue;
    }
    ++parsed;
    ASSERT_LE(p->raw_bytes->size(), b.size());
    ASSERT_LE(expanded(*p), profile::kProfileSampleBudget);
    // What a parsed profile offers must work too.
    // Its encoding reads back (a device link's header keeps no output space to check
    // its tables against, so links are left out).
    if (p->class_.kind != profile::ProfileClass::Kind::DeviceLink) {
      const auto again = Profile::parse(write::encode(*p));
      ASSERT_TRUE(again) << again.error().message();
    }
    const std::size_t ch = p->color_space.channels();
    for (const Intent intent : {Intent::Perceptual, Intent::Saturation}) {
      if (const auto s = p->device_to_pcs(intent); s && ch >= 1 && ch <= 15) {
        std::vector<float> in(ch, 0.5f), out(3);
        pipeline::Pipeline{s->stages, ch, 3}.eval(in, out);
      }
      if (const auto s = p->pcs_to_device(intent); s && ch >= 1 && ch <= 15) {
        std::vector<float> in{0.5f, 0.5f, 0.5f}, out(ch);
        pipeline::Pipeline{s->stages, 3, ch}.eval(in, out);
      }
    }
  }
  EXPECT_GT(parsed, 0u);
}

}  // namespace icc_oracle_test
}  // namespace brevanto
