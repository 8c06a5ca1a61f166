#include "doc/adjust/adjustment.hpp"

#include <cmath>
#include <string>
#include <type_traits>

#include "base/fields.hpp"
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

// ---- Writing -------------------------------------------------------------------------------

namespace {

void write_lut(Sink& s, const LutTable& lut) {
  if (!lut) {
    s.null();
    return;
  }
  s.begin_array();
  for (float v : *lut) s.f32(v);
  s.end_array();
}

void write_body(Sink& s, const BrightnessContrast& a) {
  record::field(s, "brightness", a.brightness);
  record::field(s, "contrast", a.contrast);
  record::field(s, "legacy", a.legacy);
}
void write_body(Sink& s, const Levels& a) {
  record::field(s, "master", a.master);
  record::field(s, "per_channel", a.per_channel);
  record::field(s, "space", a.space);
  record::field(s, "black", a.black);
}
void write_body(Sink& s, const Curves& a) {
  record::field(s, "master", a.master);
  record::field(s, "per_channel", a.per_channel);
  record::field(s, "space", a.space);
  record::field(s, "black", a.black);
}
void write_body(Sink& s, const Exposure& a) {
  record::field(s, "exposure", a.exposure);
  record::field(s, "offset", a.offset);
  record::field(s, "gamma", a.gamma);
}
void write_body(Sink& s, const Vibrance& a) {
  record::field(s, "vibrance", a.vibrance);
  record::field(s, "saturation", a.saturation);
}
void write_body(Sink& s, const HueSaturation& a) {
  record::field(s, "hue", a.hue);
  record::field(s, "saturation", a.saturation);
  record::field(s, "lightness", a.lightness);
  record::field(s, "colorize", a.colorize);
  record::field(s, "ranges", a.ranges);
}
void write_body(Sink& s, const ColorBalance& a) {
  record::field(s, "shadows", a.shadows);
  record::field(s, "midtones", a.midtones);
  record::field(s, "highlights", a.highlights);
  record::field(s, "preserve_luminosity", a.preserve_luminosity);
}
void write_body(Sink& s, const BlackWhite& a) {
  record::field(s, "weights", a.weights);
  record::field(s, "tint", a.tint);
}
void write_body(Sink& s, const PhotoFilter& a) {
  record::field(s, "color", a.color);
  record::field(s, "density", a.density);
  record::field(s, "preserve_luminosity", a.preserve_luminosity);
}
void write_body(Sink& s, const ChannelMixer& a) {
  record::field(s, "matrix", a.matrix);
  record::field(s, "monochrome", a.monochrome);
}
void write_body(Sink& s, const ColorLookup& a) {
  record::field(s, "name", a.name);
  s.key("lut");
  write_lut(s, a.lut);
  record::field(s, "size", a.size);
  record::field(s, "tetrahedral", a.tetrahedral);
  record::field(s, "dither", a.dither);
}
void write_body(Sink& s, const Posterize& a) { record::field(s, "levels", a.levels); }
void write_body(Sink& s, const Threshold& a) { record::field(s, "level", a.level); }
void write_body(Sink& s, const GradientMap& a) {
  record::field(s, "stops", a.stops);
  record::field(s, "reverse", a.reverse);
  record::field(s, "dither", a.dither);
}
void write_body(Sink& s, const SelectiveColor& a) {
  record::field(s, "relative", a.relative);
  record::field(s, "adjustments", a.adjustments);
}
void write_body(Sink& s, const Unsupported& a) {
  record::field(s, "psd_key", a.psd_key);
  record::field(s, "raw", a.raw);
}

}  // namespace

void Adjustment::serialize(Sink& s) const {
  if (std::holds_alternative<Invert>(value)) {
    s.string(kind_name(Kind::Invert));
    return;
  }
  s.begin_object();
  s.key(kind_name(kind()));
  s.begin_object();
  std::visit(
      [&s](const auto& k) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(k)>, Invert>) write_body(s, k);
      },
      value);
  s.end_object();
  s.end_object();
}

// ---- Reading -------------------------------------------------------------------------------

namespace {

using record::Status;

Status read_lut(const json::Value& v, LutTable& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::vector<float> values;
  if (auto st = record::read(v, values); !st) return st;
  out = std::make_shared<const std::vector<float>>(std::move(values));
  return {};
}

// Field counts by kind, for the array form's length message.
constexpr std::array<std::size_t, kKindCount> kFieldCounts{3, 4, 4, 3, 2, 5, 4, 2, 3,
                                                           2, 5, 0, 1, 1, 3, 2, 2};

void read_fields(record::StructReader& r, BrightnessContrast& a) {
  r.req("brightness", a.brightness).req("contrast", a.contrast).req("legacy", a.legacy);
}
void read_fields(record::StructReader& r, Levels& a) {
  a.space = ToneSpace::Rgb;
  a.black = LevelsChannel{};
  r.req("master", a.master).req("per_channel", a.per_channel).opt("space", a.space).opt("black", a.black);
}
void read_fields(record::StructReader& r, Curves& a) {
  a.space = ToneSpace::Rgb;
  a.black.clear();
  r.req("master", a.master).req("per_channel", a.per_channel).opt("space", a.space).opt("black", a.black);
}
void read_fields(record::StructReader& r, Exposure& a) {
  r.req("exposure", a.exposure).req("offset", a.offset).req("gamma", a.gamma);
}
void read_fields(record::StructReader& r, Vibrance& a) {
  r.req("vibrance", a.vibrance).req("saturation", a.saturation);
}
void read_fields(record::StructReader& r, HueSaturation& a) {
  a.ranges = kDefaultHueRanges;
  r.req("hue", a.hue)
      .req("saturation", a.saturation)
      .req("lightness", a.lightness)
      .req("colorize", a.colorize)
      .opt("ranges", a.ranges);
}
void read_fields(record::StructReader& r, ColorBalance& a) {
  r.req("shadows", a.shadows)
      .req("midtones", a.midtones)
      .req("highlights", a.highlights)
      .req("preserve_luminosity", a.preserve_luminosity);
}
void read_fields(record::StructReader& r, BlackWhite& a) {
  a.tint.reset();
  r.req("weights", a.weights).opt("tint", a.tint);
}
void read_fields(record::StructReader& r, PhotoFilter& a) {
  r.req("color", a.color).req("density", a.density).req("preserve_luminosity", a.preserve_luminosity);
}
void read_fields(record::StructReader& r, ChannelMixer& a) {
  r.req("matrix", a.matrix).req("monochrome", a.monochrome);
}
void read_fields(record::StructReader& r, ColorLookup& a) {
  a.lut.reset();
  a.tetrahedral = false;
  a.dither = false;
  r.req("name", a.name)
      .opt_with("lut", a.lut, read_lut)
      .req("size", a.size)
      .opt("tetrahedral", a.tetrahedral)
      .opt("dither", a.dither);
}
void read_fields(record::StructReader& r, Posterize& a) { r.req("levels", a.levels); }
void read_fields(record::StructReader& r, Threshold& a) { r.req("level", a.level); }
void read_fields(record::StructReader& r, GradientMap& a) {
  a.dither = false;
  r.req("stops", a.stops).req("reverse", a.reverse).opt("dither", a.dither);
}
void read_fields(record::StructReader& r, SelectiveColor& a) {
  r.req("relative", a.relative).req("adjustments", a.adjustments);
}
void read_fields(record::StructReader& r, Unsupported& a) {
  r.req("psd_key", a.psd_key).req("raw", a.raw);
}

// Reads the body of kind K: an object or an array of its fields.
template <class K>
record::Result<Adjustment> read_body(const json::Value* body, Kind kind) {
  if constexpr (std::is_same_v<K, Invert>) {
    // Invert carries nothing: absent (the bare name), null or an empty object.
    if (body && !body->is_null()) {
      const json::Object* o = body->if_object();
      if (!o || !o->empty()) return std::unexpected(record::invalid_type(*body, "unit"));
    }
    return Adjustment(Invert{});
  }
  if (!body)
    return std::unexpected(record::custom("invalid type: unit variant, expected struct variant"));
  if (!body->is_object() && !body->is_array())
    return std::unexpected(record::invalid_type(*body, "struct variant"));
  // The reader names the record "struct " + name, so the array form's length message reads
  // "struct variant Adjustment::Levels with 4 elements".
  const std::string name = "variant Adjustment::" + std::string(kind_name(kind));
  record::StructReader r(*body, name, kFieldCounts[static_cast<std::size_t>(kind)]);
  K k{};
  if constexpr (!std::is_same_v<K, Invert>) read_fields(r, k);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return Adjustment(std::move(k));
}

template <std::size_t... I>
record::Result<Adjustment> read_adjustment_kind(std::size_t index, const json::Value* body,
                                     std::index_sequence<I...>) {
  using Reader = record::Result<Adjustment> (*)(const json::Value*, Kind);
  static constexpr std::array<Reader, kKindCount> kReaders{
      &read_body<std::variant_alternative_t<I, Adjustment::Value>>...};
  return kReaders[index](body, static_cast<Kind>(index));
}

}  // namespace

record::Result<Adjustment> Adjustment::deserialize(const json::Value& v) {
  auto var = record::open_variant(v, "Adjustment");
  if (!var) return std::unexpected(std::move(var.error()));
  for (std::size_t i = 0; i < kKindCount; ++i)
    if (kKindNames[i] == var->name)
      return read_adjustment_kind(i, var->value, std::make_index_sequence<kKindCount>{});
  return std::unexpected(record::unknown_variant(var->name, kKindNames));
}

// ---- Text form -----------------------------------------------------------------------------

namespace {

// Renders values in a debug-like notation: Name { field: value, ... }, [a, b], Some(x).
class TextForm {
 public:
  std::string take() { return std::move(out_); }

  void value(float v) {
    if (std::isnan(v))
      out_ += "NaN";  // one word whatever the NaN's bits
    else if (std::isinf(v))
      out_ += v < 0.0f ? "-inf" : "inf";
    else
      json::append_f32(out_, v);  // shortest exact form; -0 keeps its sign
  }
  void value(bool v) { out_ += v ? "true" : "false"; }
  void value(std::uint32_t v) { out_ += std::to_string(v); }
  void value(std::uint8_t v) { out_ += std::to_string(v); }
  void value(const std::string& v) { json::append_string(out_, v); }
  void value(ToneSpace v) { out_ += record::name_of(v); }
  void value(const LevelsChannel& c) {
    open("LevelsChannel");
    field("in_black", c.in_black);
    field("in_white", c.in_white);
    field("gamma", c.gamma);
    field("out_black", c.out_black);
    field("out_white", c.out_white);
    close();
  }
  void value(const CurvePoint& p) {
    open("CurvePoint");
    field("input", p.input);
    field("output", p.output);
    close();
  }
  void value(const HueRange& h) {
    open("HueRange");
    field("hue", h.hue);
    field("saturation", h.saturation);
    field("lightness", h.lightness);
    field("bounds", h.bounds);
    close();
  }
  void value(const LutTable& t) {
    if (!t) {
      out_ += "None";
      return;
    }
    out_ += "Some(";
    value(*t);
    out_ += ')';
  }
  template <class T>
  void value(const std::optional<T>& o) {
    if (!o) {
      out_ += "None";
      return;
    }
    out_ += "Some(";
    value(*o);
    out_ += ')';
  }
  template <class A, class B>
  void value(const std::pair<A, B>& p) {
    out_ += '(';
    value(p.first);
    out_ += ", ";
    value(p.second);
    out_ += ')';
  }
  template <class T>
  void value(const std::vector<T>& v) {
    list_text(v);
  }
  template <class T, std::size_t N>
  void value(const std::array<T, N>& v) {
    list_text(v);
  }

  void open(std::string_view name) {
    out_ += name;
    out_ += " {";
    first_.push_back(true);
  }
  template <class T>
  void field(std::string_view name, const T& v) {
    out_ += first_.back() ? " " : ", ";
    first_.back() = false;
    out_ += name;
    out_ += ": ";
    value(v);
  }
  void close() {
    out_ += first_.back() ? "}" : " }";
    first_.pop_back();
  }

 private:
  template <class L>
  void list_text(const L& l) {
    out_ += '[';
    bool first = true;
    for (const auto& e : l) {
      if (!first) out_ += ", ";
      first = false;
      value(e);
    }
    out_ += ']';
  }

  std::string out_;
  std::vector<bool> first_;
};

void fields(TextForm& t, const BrightnessContrast& a) {
  t.field("brightness", a.brightness);
  t.field("contrast", a.contrast);
  t.field("legacy", a.legacy);
}
void fields(TextForm& t, const Levels& a) {
  t.field("master", a.master);
  t.field("per_channel", a.per_channel);
  t.field("space", a.space);
  t.field("black", a.black);
}
void fields(TextForm& t, const Curves& a) {
  t.field("master", a.master);
  t.field("per_channel", a.per_channel);
  t.field("space", a.space);
  t.field("black", a.black);
}
void fields(TextForm& t, const Exposure& a) {
  t.field("exposure", a.exposure);
  t.field("offset", a.offset);
  t.field("gamma", a.gamma);
}
void fields(TextForm& t, const Vibrance& a) {
  t.field("vibrance", a.vibrance);
  t.field("saturation", a.saturation);
}
void fields(TextForm& t, const HueSaturation& a) {
  t.field("hue", a.hue);
  t.field("saturation", a.saturation);
  t.field("lightness", a.lightness);
  t.field("colorize", a.colorize);
  t.field("ranges", a.ranges);
}
void fields(TextForm& t, const ColorBalance& a) {
  t.field("shadows", a.shadows);
  t.field("midtones", a.midtones);
  t.field("highlights", a.highlights);
  t.field("preserve_luminosity", a.preserve_luminosity);
}
void fields(TextForm& t, const BlackWhite& a) {
  t.field("weights", a.weights);
  t.field("tint", a.tint);
}
void fields(TextForm& t, const PhotoFilter& a) {
  t.field("color", a.color);
  t.field("density", a.density);
  t.field("preserve_luminosity", a.preserve_luminosity);
}
void fields(TextForm& t, const ChannelMixer& a) {
  t.field("matrix", a.matrix);
  t.field("monochrome", a.monochrome);
}
void fields(TextForm& t, const ColorLookup& a) {
  t.field("name", a.name);
  t.field("lut", a.lut);
  t.field("size", a.size);
  t.field("tetrahedral", a.tetrahedral);
  t.field("dither", a.dither);
}
void fields(TextForm&, const Invert&) {}
void fields(TextForm& t, const Posterize& a) { t.field("levels", a.levels); }
void fields(TextForm& t, const Threshold& a) { t.field("level", a.level); }
void fields(TextForm& t, const GradientMap& a) {
  t.field("stops", a.stops);
  t.field("reverse", a.reverse);
  t.field("dither", a.dither);
}
void fields(TextForm& t, const SelectiveColor& a) {
  t.field("relative", a.relative);
  t.field("adjustments", a.adjustments);
}
void fields(TextForm& t, const Unsupported& a) {
  t.field("psd_key", a.psd_key);
  t.field("raw", a.raw);
}

}  // namespace

std::string text_form(const Adjustment& a) {
  TextForm t;
  t.open(kind_name(a.kind()));
  std::visit([&t](const auto& k) { fields(t, k); }, a.value);
  t.close();
  return t.take();
}

}  // namespace brevanto::adjust
