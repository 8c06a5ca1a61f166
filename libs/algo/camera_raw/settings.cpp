/*
 * Ties the develop settings to JSON and answers questions about their values: whether they are
 * finite, neutral or acceptable. The two fields templates list the members with their keys and
 * ranges; the JSON functions pass the records to the record library, and walk_floats runs the
 * FloatWalk visitor over the same lists. first_non_finite and sanitized are both such walks, one
 * reporting a key, the other returning an adjusted copy. The neutrality tests read the members
 * directly, and the validate functions look at the point curves alone. No state is kept between
 * calls.
 */
#include "algo/camera_raw/settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "base/fields.hpp"
#include "base/record.hpp"

namespace brevanto::camera_raw {

// ---- The field lists ----------------------------------------------------------------------

template <class Self, class V>
void Wheel::fields(Self& self, V& v) {
  // Without a Ranged key the walks below see no bounds, so sanitized leaves any finite hue as it
  // is.
  v.opt("hue", self.hue);
  v.opt(record::Ranged{"sat", 0, 100}, self.sat);
  v.opt(record::Ranged{"lum", -100, 100}, self.lum);
}

// Self may be const or not, so one list serves reading and writing. The template is defined in
// this source file, so code that walks the fields has to be instantiated here. A float setting
// left out of the list is not seen by first_non_finite or sanitized.
template <class Self, class V>
void CameraRaw::fields(Self& self, V& v) {
  using record::Ranged;
  v.opt(Ranged{"temperature", -100, 100}, self.temperature);
  v.opt(Ranged{"tint", -100, 100}, self.tint);
  v.opt(Ranged{"exposure", -5, 5}, self.exposure);
  v.opt(Ranged{"contrast", -100, 100}, self.contrast);
  v.opt(Ranged{"highlights", -100, 100}, self.highlights);
  v.opt(Ranged{"shadows", -100, 100}, self.shadows);
  v.opt(Ranged{"whites", -100, 100}, self.whites);
  v.opt(Ranged{"blacks", -100, 100}, self.blacks);
  v.opt(Ranged{"texture", -100, 100}, self.texture);
  v.opt(Ranged{"clarity", -100, 100}, self.clarity);
  v.opt(Ranged{"dehaze", -100, 100}, self.dehaze);
  v.opt(Ranged{"vibrance", -100, 100}, self.vibrance);
  v.opt(Ranged{"saturation", -100, 100}, self.saturation);
  v.opt(Ranged{"curveHighlights", -100, 100}, self.curve_highlights);
  v.opt(Ranged{"curveLights", -100, 100}, self.curve_lights);
  v.opt(Ranged{"curveDarks", -100, 100}, self.curve_darks);
  v.opt(Ranged{"curveShadows", -100, 100}, self.curve_shadows);
  // The colour stage clamps the splits to 5..95 itself; the documented range is the same.
  v.opt(Ranged{"curveSplits", 5, 95}, self.curve_splits);
  // The point curves carry no range here; FloatWalk supplies 0 to 255 for their coordinates, and
  // validate_curve checks the same limits.
  v.opt("pointCurve", self.point_curve);
  v.opt("pointCurveRed", self.point_curve_red);
  v.opt("pointCurveGreen", self.point_curve_green);
  v.opt("pointCurveBlue", self.point_curve_blue);
  v.opt(Ranged{"hslHue", -100, 100}, self.hsl_hue);
  v.opt(Ranged{"hslSat", -100, 100}, self.hsl_sat);
  v.opt(Ranged{"hslLum", -100, 100}, self.hsl_lum);
  v.opt("gradeShadows", self.grade_shadows);
  v.opt("gradeMidtones", self.grade_midtones);
  v.opt("gradeHighlights", self.grade_highlights);
  v.opt("gradeGlobal", self.grade_global);
  v.opt(Ranged{"gradeBlending", 0, 100}, self.grade_blending);
  v.opt(Ranged{"gradeBalance", -100, 100}, self.grade_balance);
  v.opt(Ranged{"sharpenAmount", 0, 150}, self.sharpen_amount);
  v.opt(Ranged{"sharpenRadius", 0.5, 3}, self.sharpen_radius);
  v.opt(Ranged{"sharpenDetail", 0, 100}, self.sharpen_detail);
  v.opt(Ranged{"sharpenMasking", 0, 100}, self.sharpen_masking);
  v.opt(Ranged{"noiseLuminance", 0, 100}, self.noise_luminance);
  v.opt(Ranged{"noiseLuminanceDetail", 0, 100}, self.noise_luminance_detail);
  v.opt(Ranged{"noiseColor", 0, 100}, self.noise_color);
  v.opt(Ranged{"noiseColorDetail", 0, 100}, self.noise_color_detail);
  v.opt(Ranged{"grainAmount", 0, 100}, self.grain_amount);
  v.opt(Ranged{"grainSize", 0, 100}, self.grain_size);
  v.opt(Ranged{"grainRoughness", 0, 100}, self.grain_roughness);
  v.opt(Ranged{"vignetteAmount", -100, 100}, self.vignette_amount);
  v.opt(Ranged{"vignetteMidpoint", 0, 100}, self.vignette_midpoint);
  v.opt(Ranged{"vignetteRoundness", -100, 100}, self.vignette_roundness);
  v.opt(Ranged{"vignetteFeather", 0, 100}, self.vignette_feather);
  v.opt(Ranged{"vignetteHighlights", 0, 100}, self.vignette_highlights);
  v.opt("vignetteStyle", self.vignette_style);
  v.opt("seed", self.seed);
  v.opt(Ranged{"pixelScale", 0.01, 1}, self.pixel_scale);
}

// ---- JSON -----------------------------------------------------------------------------------

namespace {

// Numbers beyond the float range read as infinities (the callers that take settings from
// outside refuse them by first_non_finite, develop clamps them); the first failing member
// is the one whose key sorts first.
record::ReadOptions reading(const record::ReadOptions& o) {
  // A copy, so the caller's options stay as they were.
  record::ReadOptions r = o;
  r.f32_overflow_to_infinity = true;
  return r;
}

}  // namespace

void Wheel::serialize(Sink& s) const {
  record::write_fields(s, *this);
}
record::Result<Wheel> Wheel::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Wheel>(v, "Wheel", reading(o),
                                    record::StructReader::Order::InKeyOrder);
}

void CameraRaw::serialize(Sink& s) const {
  record::write_fields(s, *this);
}
record::Result<CameraRaw> CameraRaw::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  return record::read_fields<CameraRaw>(v, "CameraRaw", reading(o),
                                        record::StructReader::Order::InKeyOrder);
}

json::Value to_json(const CameraRaw& r) {
  return record::to_value(r);
}

// ---- Field walks ------------------------------------------------------------------------------

namespace {

// The two overloads let opt take its key either as a plain string or as a Ranged.
std::string_view key_of(std::string_view k) {
  return k;
}
std::string_view key_of(const record::Ranged& k) {
  return k.key;
}

// Visits every float of a record with its key and range (NaN bounds for none), in field
// order, descending into the wheels: f(key, value, lo, hi).
template <class F>
struct FloatWalk {
  // A reference, so the walkers made for the wheels call the same function object and whatever it
  // has gathered carries on.
  F& f;
  std::string prefix;
  template <class K, class T>
  FloatWalk& opt(const K& key, T& member) {
    double lo = std::nan(""), hi = std::nan("");
    if constexpr (std::is_same_v<K, record::Ranged>) lo = key.min, hi = key.max;
    const std::string name = prefix + std::string(key_of(key));
    using U = std::remove_const_t<T>;
    // The member type picks the branch at compile time. A type without a branch, such as that of
    // vignetteStyle, is passed over silently, so a new kind of member holding floats needs its own
    // branch here.
    if constexpr (std::is_same_v<U, float>) {
      f(name, member, lo, hi);
    } else if constexpr (std::is_same_v<U, std::array<float, 3>> ||
                         std::is_same_v<U, std::array<float, 8>>) {
      for (auto& e : member) f(name, e, lo, hi);
    } else if constexpr (std::is_same_v<U, Wheel>) {
      // The prefix makes nested keys readable: the hue of gradeShadows is reported as
      // "gradeShadows.hue".
      FloatWalk inner{f, name + "."};
      Wheel::fields(member, inner);
    } else if constexpr (std::is_same_v<U, Curve>) {
      // All coordinates of a curve are reported under the curve's own key, without a point index.
      for (auto& p : member)
        for (auto& c : p) f(name, c, 0.0, 255.0);
    }
    return *this;
  }
  template <class K, class T>
  FloatWalk& operator()(const K& key, T& member) {
    return opt(key, member);
  }
};

// For a const record R is deduced as const, and the callback then receives const floats; a mutable
// record lets it write through the reference.
template <class R, class F>
void walk_floats(R& r, F&& f) {
  FloatWalk<F> w{f, {}};
  std::remove_const_t<R>::fields(r, w);
}

}  // namespace

// Returns an empty string when all visited floats are finite.
std::string first_non_finite(const CameraRaw& r) {
  // Key order: the order of the JSON object a reader sees.
  std::string first;
  // The walk runs in field order, not key order, so it cannot stop at the first hit: temperature
  // is visited before blacks, but "blacks" sorts first and wins.
  walk_floats(r, [&](const std::string& key, float v, double, double) {
    if (!std::isfinite(v) && (first.empty() || key < first)) first = key;
  });
  return first;
}

// Works on a copy and leaves r alone. The spacing of curve points is not examined here; that is
// left to validate_curve.
CameraRaw sanitized(const CameraRaw& r) {
  std::vector<float> defaults;
  const CameraRaw base{};
  walk_floats(base, [&](const std::string&, float v, double, double) { defaults.push_back(v); });
  CameraRaw out = r;
  // A curve with too many points is emptied rather than cut short, and an empty curve counts as
  // neutral.
  for (Curve* c :
       {&out.point_curve, &out.point_curve_red, &out.point_curve_green, &out.point_curve_blue})
    if (c->size() > kMaxCurvePoints) c->clear();
  std::size_t i = 0;
  walk_floats(out, [&](const std::string&, float& v, double lo, double hi) {
    // Curve points have no default of their own: a NaN coordinate becomes 0.
    const float fallback = i < defaults.size() ? defaults[i] : 0.0f;
    ++i;
    // A NaN lower bound marks a field without a range: finite values pass unchanged and infinities
    // are replaced as well.
    if (std::isnan(lo)) {
      if (!std::isfinite(v)) v = fallback;
      return;
    }
    // NaN has to go before the clamp, because std::clamp compares and would hand a NaN straight
    // back. Infinities need no such step: an exposure of +infinity is clamped to 5.
    if (std::isnan(v)) v = lo == 0.0 && hi == 255.0 ? 0.0f : fallback;
    v = std::clamp(v, static_cast<float>(lo), static_cast<float>(hi));
  });
  return out;
}

// ---- Neutrality -------------------------------------------------------------------------------

namespace {

// Neutral means that each point lies on the diagonal to within 0.001: (0, 0), (255, 255) is
// neutral, and adding (128, 140) makes it not so. Fewer than two points count as no curve. A NaN
// coordinate fails the negated comparison, so such a curve is not neutral.
bool curve_neutral(const Curve& c) {
  if (c.size() < 2) return true;
  for (const CurvePoint& p : c)
    if (!(std::fabs(p[0] - p[1]) < 0.001f)) return false;
  return true;
}

// The hue is left out: a wheel with only its hue turned still counts as neutral.
bool wheel_neutral(const Wheel& w) {
  return w.sat == 0 && w.lum == 0;
}

}  // namespace

// A NaN in any band fails the test v == 0 and makes the result false.
bool CameraRaw::hsl_neutral() const {
  for (const auto* band : {&hsl_hue, &hsl_sat, &hsl_lum})
    for (float v : *band)
      if (!(v == 0)) return false;
  return true;
}

// The splits are not consulted, so moving them alone leaves the curves neutral.
bool CameraRaw::curves_neutral() const {
  if (!(curve_highlights == 0 && curve_lights == 0 && curve_darks == 0 && curve_shadows == 0))
    return false;
  return curve_neutral(point_curve) && curve_neutral(point_curve_red) &&
         curve_neutral(point_curve_green) && curve_neutral(point_curve_blue);
}

// Looks only at the settings that switch an effect on. Secondary ones, such as the sharpening
// radius or the vignette midpoint, do not count; detail and vignette likewise return early when
// their amounts are 0. A new setting that changes pixels by itself must be added here, or a record
// using it would pass for an identity.
bool CameraRaw::is_identity() const {
  for (float v : {temperature, tint, exposure, contrast, highlights, shadows, whites, blacks,
                  texture, clarity, dehaze, vibrance, saturation})
    if (!(v == 0)) return false;
  if (!curves_neutral() || !hsl_neutral()) return false;
  for (const Wheel* w : {&grade_shadows, &grade_midtones, &grade_highlights, &grade_global})
    if (!wheel_neutral(*w)) return false;
  for (float v : {sharpen_amount, noise_luminance, noise_color, grain_amount, vignette_amount})
    if (!(v == 0)) return false;
  return true;
}

// ---- Validation -------------------------------------------------------------------------------

std::expected<void, std::string> validate_curve(std::span<const CurvePoint> points) {
  // The checks run from count to coordinates to spacing, and the first failure is returned. An
  // empty curve is valid, a single point is not.
  const std::size_t n = points.size();
  if (n == 1) return std::unexpected(std::string("a nonempty curve needs at least two points"));
  if (n > kMaxCurvePoints)
    return std::unexpected("at most " + std::to_string(kMaxCurvePoints) + " curve points");
  if (n == 0) return {};
  for (const CurvePoint& p : points)
    for (float c : p)
      if (!std::isfinite(c) || c < 0.0f || c > 255.0f)
        return std::unexpected(std::string("curve coordinates must be finite and in 0..=255"));
  // Duplicate and falling inputs are refused along with close ones: 10 followed by 10.5 fails, 10
  // followed by 11 passes. This relies on the finiteness check above, since a NaN difference would
  // not compare as less than 1.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (points[i + 1][0] - points[i][0] < 1.0f)
      return std::unexpected(std::string("curve inputs must increase by at least one level"));
  return {};
}

namespace {

// Pairs a curve's key with a pointer to its member, so that one loop can check the curves and name
// the one that failed. The keys repeat those of the field list and must be kept in step with them.
struct NamedCurve {
  std::string_view key;
  const Curve CameraRaw::*member;
};
constexpr NamedCurve kCurves[] = {{"pointCurve", &CameraRaw::point_curve},
                                  {"pointCurveRed", &CameraRaw::point_curve_red},
                                  {"pointCurveGreen", &CameraRaw::point_curve_green},
                                  {"pointCurveBlue", &CameraRaw::point_curve_blue}};

// Compares exactly, without a tolerance. A NaN equals nothing, so a curve holding one never counts
// as unchanged.
bool same_curve(const Curve& a, const Curve& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i][0] == b[i][0] && a[i][1] == b[i][1])) return false;
  return true;
}

// With a null previous all four curves are checked. The first bad one ends the loop, and its key
// goes in front of the message, as in "pointCurveRed: a nonempty curve needs at least two points".
std::expected<void, std::string> validate_curves(const CameraRaw& r, const CameraRaw* previous) {
  for (const NamedCurve& c : kCurves) {
    const Curve& curve = r.*c.member;
    // An unchanged curve is skipped even if it is invalid, so a record that already holds a bad
    // curve can still have its other settings changed.
    if (previous != nullptr && same_curve(curve, previous->*c.member)) continue;
    if (auto ok = validate_curve(curve); !ok)
      return std::unexpected(std::string(c.key) + ": " + ok.error());
  }
  return {};
}

}  // namespace

// Covers only the point curves; a slider outside its range is not reported here.
std::expected<void, std::string> CameraRaw::validate() const {
  return validate_curves(*this, nullptr);
}
std::expected<void, std::string> CameraRaw::validate_changes(const CameraRaw& previous) const {
  return validate_curves(*this, &previous);
}

}  // namespace brevanto::camera_raw
