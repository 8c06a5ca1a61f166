#include "doc/adjust/adjustment.hpp"

#include <cmath>
#include <string>
#include <type_traits>

#include "base/fields.hpp"
#include "doc/adjust/adjust_curve_records.hpp"
#include "doc/adjust/adjustment_records.hpp"

namespace brevanto::adjust {

// ---- Shared records ----------------------------------------------------------------------

template <class Self, class V>
void LevelsChannel::fields(Self& self, V& v) {
  v("in_black", self.in_black);
  v("in_white", self.in_white);
  v("gamma", self.gamma);
  v("out_black", self.out_black);
  v("out_white", self.out_white);
}

void LevelsChannel::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<LevelsChannel> LevelsChannel::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  return record::read_fields<LevelsChannel>(v, "LevelsChannel", o);
}

template <class Self, class V>
void HueRange::fields(Self& self, V& v) {
  v("hue", self.hue);
  v("saturation", self.saturation);
  v("lightness", self.lightness);
  v("bounds", self.bounds);
}

void HueRange::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<HueRange> HueRange::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<HueRange>(v, "HueRange", o);
}

namespace {

// The floating-point remainder of x by 360 (sign of x), moved into [0, 360].
float wrap360(float x) {
  float r = std::fmod(x, 360.0f);
  if (r < 0.0f) r += 360.0f;
  return r;
}

constexpr std::array<float, 4> kRedsBounds{-45.0f, -15.0f, 15.0f, 45.0f};

}  // namespace

std::array<float, 4> HueRange::canonical_bounds() const {
  for (float b : bounds)
    if (!std::isfinite(b)) return kRedsBounds;
  // Each later angle follows the one before, at most 359 degrees past the first.
  const float a = bounds[0];
  const float cap = a + 359.0f;
  const float f = std::fmin(a + wrap360(bounds[1] - a), cap);
  const float g = std::fmin(f + wrap360(bounds[2] - f), cap);
  const float h = std::fmin(g + wrap360(bounds[3] - g), cap);
  // Whole turns that bring the centre of the full-effect band into [-30, 330).
  const float c = (f + g) * 0.5f;
  const float m = wrap360(c + 30.0f) - 30.0f - c;
  const std::array<float, 4> out{a + m, f + m, g + m, h + m};
  // Angles near the float limit can overflow the differences above; such a range has no
  // meaningful order, so it falls back as a non-finite one does rather than yield NaN.
  for (float o : out)
    if (!std::isfinite(o)) return kRedsBounds;
  return out;
}

bool ColorLookup::operator==(const ColorLookup& o) const {
  if (name != o.name || size != o.size || tetrahedral != o.tetrahedral || dither != o.dither)
    return false;
  if (!lut || !o.lut) return !lut && !o.lut;
  return *lut == *o.lut;  // by value: separately loaded equal tables are equal
}

void append_debug(std::string& out, const LevelsChannel& c) {
  record::append_debug_fields(out, "LevelsChannel", c);
}

void append_debug(std::string& out, const HueRange& h) {
  record::append_debug_fields(out, "HueRange", h);
}

// ---- The kinds' fields ---------------------------------------------------------------------
// Every field is written; a field read with opt takes its member default when missing.

namespace {

// The lookup table: null when absent, else its values as a list of floats; "None" or
// "Some([...])" in the text form.
struct LutField {
  static record::Status read(const json::Value& v, LutTable& out, const record::ReadOptions& o) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    std::vector<float> values;
    if (auto st = record::read(v, values, o); !st) return st;
    out = std::make_shared<const std::vector<float>>(std::move(values));
    return {};
  }
  static void write(Sink& s, const LutTable& lut) {
    if (!lut) {
      s.null();
      return;
    }
    record::write(s, *lut);
  }
  static void debug(std::string& out, const LutTable& lut) {
    if (!lut) {
      out += "None";
      return;
    }
    out += "Some(";
    record::append_debug_seq(out, *lut);
    out += ')';
  }
};

}  // namespace

template <class Self, class V>
void BrightnessContrast::fields(Self& self, V& v) {
  v("brightness", self.brightness);
  v("contrast", self.contrast);
  v("legacy", self.legacy);
}

template <class Self, class V>
void Levels::fields(Self& self, V& v) {
  v("master", self.master);
  v("per_channel", self.per_channel);
  v.opt("space", self.space);
  v.opt("black", self.black);
}

template <class Self, class V>
void Curves::fields(Self& self, V& v) {
  v("master", self.master);
  v("per_channel", self.per_channel);
  v.opt("space", self.space);
  v.opt("black", self.black);
}

template <class Self, class V>
void Exposure::fields(Self& self, V& v) {
  v("exposure", self.exposure);
  v("offset", self.offset);
  v("gamma", self.gamma);
}

template <class Self, class V>
void Vibrance::fields(Self& self, V& v) {
  v("vibrance", self.vibrance);
  v("saturation", self.saturation);
}

template <class Self, class V>
void HueSaturation::fields(Self& self, V& v) {
  v("hue", self.hue);
  v("saturation", self.saturation);
  v("lightness", self.lightness);
  v("colorize", self.colorize);
  v.opt("ranges", self.ranges);
}

template <class Self, class V>
void ColorBalance::fields(Self& self, V& v) {
  v("shadows", self.shadows);
  v("midtones", self.midtones);
  v("highlights", self.highlights);
  v("preserve_luminosity", self.preserve_luminosity);
}

template <class Self, class V>
void BlackWhite::fields(Self& self, V& v) {
  v("weights", self.weights);
  v.opt("tint", self.tint);
}

template <class Self, class V>
void PhotoFilter::fields(Self& self, V& v) {
  v("color", self.color);
  v("density", self.density);
  v("preserve_luminosity", self.preserve_luminosity);
}

template <class Self, class V>
void ChannelMixer::fields(Self& self, V& v) {
  v("matrix", self.matrix);
  v("monochrome", self.monochrome);
}

template <class Self, class V>
void ColorLookup::fields(Self& self, V& v) {
  v("name", self.name);
  v.opt_with("lut", self.lut, LutField{});
  v("size", self.size);
  v.opt("tetrahedral", self.tetrahedral);
  v.opt("dither", self.dither);
}

template <class Self, class V>
void Posterize::fields(Self& self, V& v) {
  v("levels", self.levels);
}

template <class Self, class V>
void Threshold::fields(Self& self, V& v) {
  v("level", self.level);
}

template <class Self, class V>
void GradientMap::fields(Self& self, V& v) {
  v("stops", self.stops);
  v("reverse", self.reverse);
  v.opt("dither", self.dither);
}

template <class Self, class V>
void SelectiveColor::fields(Self& self, V& v) {
  v("relative", self.relative);
  v("adjustments", self.adjustments);
}

template <class Self, class V>
void Unsupported::fields(Self& self, V& v) {
  v("psd_key", self.psd_key);
  v("raw", self.raw);
}

// ---- Adjustment ----------------------------------------------------------------------------

// Invert carries nothing: its bare name, or its name with null or {}.
template <class V>
void Adjustment::alternatives(V& v) {
  v.template struct_<BrightnessContrast>(kKindNames[0]);
  v.template struct_<Levels>(kKindNames[1]);
  v.template struct_<Curves>(kKindNames[2]);
  v.template struct_<Exposure>(kKindNames[3]);
  v.template struct_<Vibrance>(kKindNames[4]);
  v.template struct_<HueSaturation>(kKindNames[5]);
  v.template struct_<ColorBalance>(kKindNames[6]);
  v.template struct_<BlackWhite>(kKindNames[7]);
  v.template struct_<PhotoFilter>(kKindNames[8]);
  v.template struct_<ChannelMixer>(kKindNames[9]);
  v.template struct_<ColorLookup>(kKindNames[10]);
  v.template unit<Invert>(kKindNames[11], record::kEmptyRecord);
  v.template struct_<Posterize>(kKindNames[12]);
  v.template struct_<Threshold>(kKindNames[13]);
  v.template struct_<GradientMap>(kKindNames[14]);
  v.template struct_<SelectiveColor>(kKindNames[15]);
  v.template struct_<Unsupported>(kKindNames[16]);
}

void Adjustment::serialize(Sink& s) const { record::write_alternative<Adjustment>(s, value); }

// A body is an object or an array of its fields.
record::Result<Adjustment> Adjustment::deserialize(const json::Value& v) {
  auto r = record::read_alternative<Adjustment>(v, "Adjustment", {},
                                                record::StructBodies::ObjectsOrArrays);
  if (!r) return std::unexpected(std::move(r.error()));
  Adjustment a;
  a.value = std::move(*r);
  return a;
}

// Floats in their shortest exact form, NaN as one word, -0 apart from 0, the lookup table
// in full.
std::string text_form(const Adjustment& a) {
  std::string out;
  record::append_debug_alternative<Adjustment>(out, a.value);
  return out;
}

}  // namespace brevanto::adjust
