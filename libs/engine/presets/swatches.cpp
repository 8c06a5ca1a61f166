/*
 * Reads, writes, limits and converts the colour swatches of the preset library. Colours enter by
 * two paths: read_swatch and read_color take the stored form, whose numbers are already in the
 * internal scale, while from_param takes command values in display units and has from_values scale
 * them. Two writers mirror this: stored gives the first form back, to_json the second. For
 * painting, SwatchConv::with gathers transforms into the working RGB profile, and SwatchConv::rgb
 * then turns a swatch colour into three numbers in 0..1, which hex can format. cap_library bounds
 * a whole library, and builtin supplies a starting one.
 */
#include "engine/presets/swatches.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform_cache.hpp"
#include "color/convert.hpp"
#include "engine/model/color_state.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets::swatches {

namespace {

// Indexed by SwatchKind in both directions: read_kind casts the position to the enum and
// stored(Swatch) looks the name up by it, so the order must stay that of the enumerators.
constexpr std::string_view kKinds[] = {"process", "global", "spot"};
// Same tie to the order of SwatchModel. "book" must also stay last, because from_param leaves it
// out by searching up to one before the end.
constexpr std::string_view kModels[] = {"rgb", "hsb", "cmyk", "lab", "gray", "book"};

// For the kinds the text ends in: expected one of `process`, `global`, `spot`. The first name gets
// no comma before it.
std::string unknown(std::string_view what, std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown " + std::string(what) + " `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return out;
}

// An object's two named members or a two-element array's elements.
std::expected<std::pair<const json::Value*, const json::Value*>, std::string> pair_of(const json::Value& v,
                                                                                   std::string_view a,
                                                                                   std::string_view b) {
  // Other members of the object are ignored, and when both are missing the first name is the one
  // reported. The pointers handed back point into `v`, so it must outlive them.
  if (v.is_object()) {
    const json::Value* x = v.find(a);
    const json::Value* y = v.find(b);
    if (x == nullptr) return std::unexpected("missing field `" + std::string(a) + "`");
    if (y == nullptr) return std::unexpected("missing field `" + std::string(b) + "`");
    return std::pair{x, y};
  }
  // if_array gives null for anything that is no array, so a scalar and an array of the wrong
  // length share one message.
  const json::Array* arr = v.if_array();
  if (arr == nullptr || arr->size() != 2)
    return std::unexpected("expected {\"" + std::string(a) + "\", \"" + std::string(b) + "\"} or [" + std::string(a) +
                           ", " + std::string(b) + "]");
  return std::pair{&(*arr)[0], &(*arr)[1]};
}

// Only a number held as a non-negative integer passes: -1, 2.5 and 65536 all give nullopt, so the
// narrowing cast cannot lose bits.
std::optional<std::uint16_t> word(const json::Value& v) {
  const json::Number* n = v.if_number();
  const std::optional<std::uint64_t> u = n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
  if (!u || *u > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*u);
}

// Does not screen NaN, which no comparison would catch. Callers either check for finite values
// first, as unit() does, or rely on input already checked.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Non-finite counts as 0, then clamped to 0..1.
float unit(float v) { return std::isfinite(v) ? clamp01(v) : 0.0f; }

// The float as the double its shortest text reads as, so that a stored value is written
// at 32-bit precision; non-finite as null.
json::Value f32(float f) {
  // to_chars would write "inf" or "nan" here, which JSON numbers cannot express.
  if (!std::isfinite(f)) return json::Value();
  char buf[32];
  // For 0.1f the shortest text is "0.1", which reads back as the double 0.1. Widening the float
  // directly would give 0.10000000149011612 and put those digits in the file.
  const auto end = std::to_chars(buf, buf + sizeof buf, f).ptr;
  double d = 0.0;
  std::from_chars(buf, end, d);
  return json::Value(d);
}

// Numbers per colour as display_values lists them; the 5 for a book colour is its space plus four
// words. from_param uses the same counts to check the length of its input.
std::size_t count_of(SwatchModel m) {
  switch (m) {
    case SwatchModel::Cmyk: return 4;
    case SwatchModel::Gray: return 1;
    case SwatchModel::Book: return 5;
    default: return 3;
  }
}

}  // namespace

// Takes the plain name, or an object whose one member has that name and the value null, so "spot"
// and {"spot": null} read alike. Matching is case-sensitive.
std::expected<SwatchKind, std::string> read_kind(const json::Value& v) {
  const std::string* name = v.if_string();
  if (const json::Object* o = v.if_object(); o != nullptr && o->size() == 1 && o->begin()->second.is_null())
    name = &o->begin()->first;
  if (name == nullptr) return std::unexpected(std::string("a swatch kind is \"process\", \"global\" or \"spot\""));
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (*name == kKinds[i]) return static_cast<SwatchKind>(i);
  return std::unexpected(unknown("variant", *name, kKinds));
}

// Reads the stored form, with its numbers in the internal scale. Types and lengths are checked but
// ranges are not: an RGB value of 1.5 is kept as it is, and SwatchConv::rgb limits it on
// conversion.
std::expected<SwatchColor, std::string> read_color(const json::Value& v) {
  auto parts = pair_of(v, "model", "values");
  if (!parts) return std::unexpected(parts.error());
  const std::string* model = parts->first->if_string();
  if (model == nullptr) return std::unexpected(std::string("invalid type: `model` is not a string"));
  const auto* at = std::find(std::begin(kModels), std::end(kModels), *model);
  if (at == std::end(kModels)) return std::unexpected(unknown("variant", *model, kModels));
  SwatchColor c{static_cast<SwatchModel>(at - std::begin(kModels)), {}, 0, {}};
  const json::Value& values = *parts->second;
  // A book colour nests a second pair inside `values`: a space number and exactly four words. They
  // go to `space` and `words`, and the float values stay zero.
  if (c.model == SwatchModel::Book) {
    auto book = pair_of(values, "space", "values");
    if (!book) return std::unexpected("book colour: " + book.error());
    const std::optional<std::uint16_t> space = word(*book->first);
    const json::Array* words = book->second->if_array();
    if (!space) return std::unexpected(std::string("book colour: `space` is not an integer 0..65535"));
    if (words == nullptr || words->size() != 4)
      return std::unexpected(std::string("book colour: `values` is not an array of 4 integers"));
    c.space = *space;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::optional<std::uint16_t> w = word((*words)[i]);
      if (!w) return std::unexpected(std::string("book colour: a value is not an integer 0..65535"));
      c.words[i] = *w;
    }
    return c;
  }
  // Gray is stored as one bare number, not as an array of one; stored() writes it the same way.
  if (c.model == SwatchModel::Gray) {
    const json::Number* n = values.if_number();
    if (n == nullptr) return std::unexpected(std::string("invalid type: a gray colour's `values` is one number"));
    c.values[0] = static_cast<float>(n->as_f64());
    return c;
  }
  const std::size_t count = c.model == SwatchModel::Cmyk ? 4 : 3;
  const json::Array* a = values.if_array();
  if (a == nullptr || a->size() != count)
    return std::unexpected("invalid length, expected " + std::to_string(count) + " numbers for " + *model);
  for (std::size_t i = 0; i < count; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::unexpected(std::string("invalid type: a colour value is not a number"));
    c.values[i] = static_cast<float>(n->as_f64());
  }
  return c;
}

// The inverse of read_color. Each model must be written in the shape that function expects: a
// nested object for book, a bare number for gray, an array of four for CMYK and of three for the
// others.
json::Value stored(const SwatchColor& c) {
  auto num = f32;
  json::Value values;
  if (c.model == SwatchModel::Book) {
    json::Array w;
    for (std::uint16_t x : c.words) w.push_back(json::Value(static_cast<std::uint64_t>(x)));
    values = json::Value(json::Object{{"space", json::Value(static_cast<std::uint64_t>(c.space))}, {"values", json::Value(std::move(w))}});
  } else if (c.model == SwatchModel::Gray) {
    values = num(c.values[0]);
  } else {
    json::Array a;
    for (std::size_t i = 0; i < (c.model == SwatchModel::Cmyk ? 4u : 3u); ++i) a.push_back(num(c.values[i]));
    values = json::Value(std::move(a));
  }
  return json::Value(json::Object{{"model", json::Value(std::string(kModels[static_cast<std::size_t>(c.model)]))},
                                  {"values", std::move(values)}});
}

// Turns display units into the internal scale and clamps. RGB 128 becomes 128/255, about 0.502,
// and CMYK 40 becomes 0.4, while hue stays in degrees and Lab keeps its own ranges. Missing
// trailing values count as 0 and surplus ones are ignored. The values must be finite, which
// from_param checks beforehand.
SwatchColor from_values(SwatchModel model, std::span<const float> v) {
  SwatchColor c{model, {}, 0, {}};
  auto at = [&](std::size_t i) { return i < v.size() ? v[i] : 0.0f; };
  switch (model) {
    case SwatchModel::Rgb:
      for (std::size_t i = 0; i < 3; ++i) c.values[i] = clamp01(at(i) / 255.0f);
      break;
    case SwatchModel::Hsb: {
      // Hue wraps instead of clamping. fmod keeps the sign of its argument, so -30 stays -30 and
      // needs the added 360 to become 330.
      float h = std::fmod(at(0), 360.0f);
      if (h < 0.0f) h += 360.0f;
      c.values = {h, clamp01(at(1) / 100.0f), clamp01(at(2) / 100.0f), 0.0f};
      break;
    }
    case SwatchModel::Cmyk:
      for (std::size_t i = 0; i < 4; ++i) c.values[i] = clamp01(at(i) / 100.0f);
      break;
    case SwatchModel::Lab:
      c.values = {std::clamp(at(0), 0.0f, 100.0f), std::clamp(at(1), -128.0f, 127.0f), std::clamp(at(2), -128.0f, 127.0f), 0.0f};
      break;
    case SwatchModel::Gray: c.values[0] = clamp01(at(0) / 100.0f); break;
    // Book colours have no display values to scale, so only the model is set.
    case SwatchModel::Book: break;
  }
  return c;
}

// Reads a colour given to a command: hex text, or an object whose `values` is an array in display
// units, even for gray. Book colours are refused here.
std::expected<SwatchColor, std::string> from_param(const json::Value& v) {
  using Err = std::unexpected<std::string>;
  if (const std::string* t = v.if_string()) {
    // The "#" is optional, and several are accepted, since all leading ones are removed before the
    // digits are counted.
    std::string_view rest = utf8::trim_white_space(*t);
    while (rest.starts_with('#')) rest.remove_prefix(1);
    const bool six = rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char ch) {
      return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    });
    if (!six) return Err("bad colour `" + *t + "` (\"#rrggbb\" or {\"model\",\"values\"})");
    SwatchColor c{SwatchModel::Rgb, {}, 0, {}};
    for (std::size_t i = 0; i < 3; ++i) {
      unsigned byte = 0;
      // The result needs no check, as all six characters are known to be hex digits. "#ff8000"
      // gives the bytes 255, 128 and 0, stored as 1, about 0.502 and 0.
      std::from_chars(rest.data() + 2 * i, rest.data() + 2 * i + 2, byte, 16);
      c.values[i] = static_cast<float>(byte) / 255.0f;
    }
    return c;
  }
  const json::Value* model = v.is_object() ? v.find("model") : nullptr;
  if (model == nullptr || !model->is_string())
    return Err(std::string("a colour needs `model` (rgb|hsb|cmyk|lab|gray) and `values`"));
  const json::Value* values = v.find("values");
  const json::Array* list = values != nullptr ? values->if_array() : nullptr;
  if (list == nullptr) return Err(std::string("a colour needs `values`"));
  std::vector<float> got;
  for (const json::Value& e : *list) {
    const json::Number* n = e.if_number();
    // Finiteness is tested after the narrowing, so a number that turns infinite as a float is
    // refused too.
    const float f = n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
    if (n == nullptr || !std::isfinite(f)) return Err(std::string("colour values must be finite numbers"));
    got.push_back(f);
  }
  const std::string& name = *model->if_string();
  // The search stops before the last entry, "book", so that name ends in the unknown-model error.
  const auto* at = std::find(std::begin(kModels), std::end(kModels) - 1, name);
  if (at == std::end(kModels) - 1) return Err("unknown colour model `" + name + "` (rgb|hsb|cmyk|lab|gray)");
  const auto m = static_cast<SwatchModel>(at - std::begin(kModels));
  if (got.size() != count_of(m))
    return Err("a " + name + " colour has " + std::to_string(count_of(m)) + " values, got " + std::to_string(got.size()));
  return from_values(m, got);
}

// The way back from from_values: the internal scale to display units, with non-finite values as 0.
// A book colour gives five numbers, its space first.
std::vector<double> display_values(const SwatchColor& c) {
  if (c.model == SwatchModel::Book) {
    std::vector<double> out{static_cast<double>(c.space)};
    for (std::uint16_t w : c.words) out.push_back(static_cast<double>(w));
    return out;
  }
  // Lab is not listed in the switch and keeps the factor 1, as its values are held in display
  // units. The zeros stand at positions that count_of never reaches.
  std::array<double, 4> scale{1, 1, 1, 1};
  switch (c.model) {
    case SwatchModel::Rgb: scale = {255, 255, 255, 0}; break;
    case SwatchModel::Hsb: scale = {1, 100, 100, 0}; break;
    case SwatchModel::Cmyk: scale = {100, 100, 100, 100}; break;
    case SwatchModel::Gray: scale = {100, 0, 0, 0}; break;
    default: break;
  }
  std::vector<double> out;
  for (std::size_t i = 0; i < count_of(c.model); ++i) {
    const double v = std::isfinite(c.values[i]) ? static_cast<double>(c.values[i]) * scale[i] : 0.0;
    // Three decimals hide the error of 32-bit storage: 0.1f times 100 is about 10.00000015 and
    // comes out as 10.
    out.push_back(std::round(v * 1000.0) / 1000.0);
  }
  return out;
}

// Unlike stored(), this gives display units and always an array, so the result for any model but
// book has the shape from_param reads.
json::Value to_json(const SwatchColor& c) {
  json::Array values;
  for (double d : display_values(c)) values.push_back(json::Value(d));
  return json::Value(json::Object{{"model", json::Value(std::string(kModels[static_cast<std::size_t>(c.model)]))},
                                  {"values", json::Value(std::move(values))}});
}

std::string hex(const std::array<float, 3>& rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float v : rgb) {
    // Rounds to the nearest byte, so 0.5 gives 127.5, then 128, written "80". unit() keeps the
    // value in 0..1, so the digit look-ups stay within the table.
    const auto byte = static_cast<unsigned>(std::min(std::round(static_cast<double>(unit(v)) * 255.0), 255.0));
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Splits the hue circle into six sectors of 60 degrees. For hue 210, saturation 0.5 and brightness
// 0.8: h is 3.5, chroma 0.4, x 0.2 and m 0.4, so sector 3 gives {0, 0.2, 0.4} and adding m yields
// {0.4, 0.6, 0.8}.
std::array<float, 3> hsb_to_rgb(float hue, float saturation, float brightness) {
  float h = std::isfinite(hue) ? std::fmod(hue, 360.0f) : 0.0f;
  if (h < 0.0f) h += 360.0f;
  h /= 60.0f;
  const float sat = unit(saturation), v = unit(brightness);
  const float chroma = sat * v;
  const float hmod2 = h - 2.0f * std::trunc(h / 2.0f);
  const float x = chroma * (1.0f - std::fabs(hmod2 - 1.0f));
  const float m = v - chroma;
  std::array<float, 3> rgb;
  switch (static_cast<int>(h)) {
    case 0: rgb = {chroma, x, 0}; break;
    case 1: rgb = {x, chroma, 0}; break;
    case 2: rgb = {0, chroma, x}; break;
    case 3: rgb = {0, x, chroma}; break;
    case 4: rgb = {x, 0, chroma}; break;
    // Covers sector 5 and also h equal to 6, which arises when a tiny negative hue plus 360 rounds
    // to 360. There x is 0, so the result is the same as for hue 0.
    default: rgb = {chroma, 0, x}; break;
  }
  for (float& c : rgb) c = unit(c + m);
  return rgb;
}

// Without a session the profile comes from color_cmds::working_profile, so swatches can be
// converted before or outside one.
std::shared_ptr<const profile::Profile> working(const Session* s, ColorMode mode) {
  if (s != nullptr) return s->color->working(mode);
  return color_cmds::working_profile(mode);
}

// Collects the transforms once for use on many colours. They belong to the working profiles at the
// time of the call, so a later change of profile needs a new SwatchConv.
SwatchConv SwatchConv::with(const Session* s) {
  const auto rgb = working(s, ColorMode::Rgb);
  const transform::TransformOptions options{Intent::RelativeColorimetric, true, true};
  auto to_rgb = [&](const profile::Profile& from) -> std::shared_ptr<const transform::Transform> {
    auto t = transform::cached(from, *rgb, options);
    // A transform that cannot be made is left null rather than reported; rgb() tests for that and
    // uses a plain formula instead.
    return t ? *t : nullptr;
  };
  SwatchConv out;
  out.cmyk = to_rgb(*working(s, ColorMode::Cmyk));
  out.lab = to_rgb(builtin::profile(builtin::Builtin::LabD50));
  out.gray = to_rgb(*working(s, ColorMode::Grayscale));
  return out;
}

// Gives RGB in 0..1 for every model. RGB and HSB values are taken as already in the target space
// and pass through no profile; the other models use their transform if there is one.
std::array<float, 3> SwatchConv::rgb(const SwatchColor& c) const {
  auto through = [](const transform::Transform& t, std::span<const float> in) {
    std::array<float, 4> out{};
    t.convert_f32(in, in.size(), std::span<float>(out.data(), 3), 3, false);
    return std::array<float, 3>{unit(out[0]), unit(out[1]), unit(out[2])};
  };
  const std::array<float, 4>& v = c.values;
  switch (c.model) {
    case SwatchModel::Rgb: return {unit(v[0]), unit(v[1]), unit(v[2])};
    case SwatchModel::Hsb: return hsb_to_rgb(v[0], v[1], v[2]);
    case SwatchModel::Cmyk: {
      const std::array<float, 4> ink{unit(v[0]), unit(v[1]), unit(v[2]), unit(v[3])};
      // The input count is compared because `through` hands over exactly four numbers; the Lab and
      // gray branches make the same test for three and one.
      if (cmyk && cmyk->inputs == 4) return through(*cmyk, ink);
      return brevanto::cmyk_to_rgb(ink[0], ink[1], ink[2], ink[3]);
    }
    case SwatchModel::Lab: {
      if (lab && lab->inputs == 3) {
        // Maps Lab to the 0..1 inputs of the transform: L 50 becomes 0.5, and a or b of -128, 0
        // and 127 become 0, 128/255 and 1. A non-finite a or b falls back to 128/255, the neutral
        // point, since 0 would be a strong tint.
        auto enc = [](float x, float off, float range, float fallback) {
          return std::isfinite(x) ? clamp01((x + off) / range) : fallback;
        };
        const std::array<float, 3> in{enc(v[0], 0, 100, 0), enc(v[1], 128, 255, 128.0f / 255.0f),
                                      enc(v[2], 128, 255, 128.0f / 255.0f)};
        return through(*lab, in);
      }
      auto fin = [](float x) { return std::isfinite(x) ? x : 0.0f; };
      return brevanto::lab_to_srgb(fin(v[0]), fin(v[1]), fin(v[2]));
    }
    case SwatchModel::Gray: {
      // Gray values count ink, not light: 0 is white and 1 is black. A value of 0.75 therefore
      // gives the lightness 0.25.
      const float g = 1.0f - unit(v[0]);
      if (gray && gray->inputs == 1) return through(*gray, std::array<float, 1>{g});
      return {g, g, g};
    }
    case SwatchModel::Book: break;
  }
  // Book colours hold no values this code converts, so they show as mid gray.
  return {0.5f, 0.5f, 0.5f};
}

// Accepts an object or a positional array. The name is checked before the colour and kind so that
// their errors can quote it. Its length is not limited here; cap_library does that.
std::expected<Swatch, std::string> read_swatch(const json::Value& v) {
  const json::Value *name = nullptr, *color = nullptr, *kind = nullptr;
  if (v.is_object()) {
    name = v.find("name");
    color = v.find("color");
    kind = v.find("kind");
    if (name == nullptr) return std::unexpected(std::string("swatch: missing field `name`"));
    if (color == nullptr) return std::unexpected(std::string("swatch: missing field `color`"));
  } else if (const json::Array* a = v.if_array(); a != nullptr && (a->size() == 2 || a->size() == 3)) {
    name = &(*a)[0];
    color = &(*a)[1];
    kind = a->size() == 3 ? &(*a)[2] : nullptr;
  } else {
    return std::unexpected(std::string("a swatch is {\"name\", \"color\", \"kind\"?} or [name, color, kind?]"));
  }
  if (!name->is_string()) return std::unexpected(std::string("swatch: invalid type: `name` is not a string"));
  Swatch out{*name->if_string(), {}, SwatchKind::Process};
  auto c = read_color(*color);
  if (!c) return std::unexpected("swatch \"" + out.name + "\": " + c.error());
  out.color = *c;
  // An absent or null kind leaves Process, which matches stored(Swatch) omitting that kind.
  if (kind != nullptr && !kind->is_null()) {
    auto k = read_kind(*kind);
    if (!k) return std::unexpected("swatch \"" + out.name + "\": " + k.error());
    out.kind = *k;
  }
  return out;
}

json::Value stored(const Swatch& s) {
  json::Object o{{"color", stored(s.color)}, {"name", json::Value(s.name)}};
  if (s.kind != SwatchKind::Process) o.emplace("kind", json::Value(std::string(kKinds[static_cast<std::size_t>(s.kind)])));
  return json::Value(std::move(o));
}

// Counts UTF-8 characters, not bytes, so a cut never splits one. Each round takes one byte and
// then its continuation bytes, those of the form 10xxxxxx: "é", the bytes C3 A9, counts once.
std::string cut_name(std::string_view text) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < kMaxName; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// Trims in place and reports nothing. Surplus groups go first, so their swatches use up none of
// the shared budget.
void cap_library(Groups<Swatch>& groups) {
  if (groups.size() > MAX_SWATCH_GROUPS) groups.resize(MAX_SWATCH_GROUPS);
  std::size_t budget = MAX_SWATCHES;
  for (Group<Swatch>& g : groups) {
    // The budget runs through the groups in order. With 10 left and groups of 6, 6 and 3, they
    // keep 6, 4 and 0; an emptied group stays in the list. Cutting before subtracting keeps the
    // unsigned budget from wrapping.
    if (g.items.size() > budget) g.items.resize(budget);
    budget -= g.items.size();
    g.name = cut_name(g.name);
    for (Swatch& s : g.items) s.name = cut_name(s.name);
  }
}

Groups<Swatch> builtin() {
  struct Base {
    const char* name;
    std::array<std::uint8_t, 3> pastel, pure, dark;
  };
  static constexpr Base kBases[] = {
      {"Red", {236, 128, 128}, {230, 40, 40}, {120, 20, 20}},
      {"Orange", {244, 176, 132}, {245, 120, 30}, {130, 60, 10}},
      {"Yellow", {250, 224, 128}, {250, 210, 30}, {130, 110, 10}},
      {"Yellow Green", {214, 240, 128}, {160, 220, 40}, {80, 120, 20}},
      {"Green", {150, 232, 150}, {40, 200, 80}, {20, 100, 40}},
      {"Cyan Green", {128, 232, 200}, {30, 200, 170}, {10, 100, 90}},
      {"Cyan", {128, 220, 240}, {30, 170, 230}, {10, 80, 120}},
      {"Blue", {128, 176, 244}, {40, 100, 230}, {20, 50, 120}},
      {"Violet", {168, 144, 244}, {120, 70, 220}, {60, 30, 110}},
      {"Magenta", {232, 144, 232}, {210, 50, 180}, {110, 20, 90}},
  };
  // The percentage is ink and the byte is light: "90% Gray" is 10% of 255, or 25.5, rounded to 26.
  static constexpr std::pair<const char*, std::uint8_t> kGrays[] = {
      {"Black", 0},       {"90% Gray", 26},  {"80% Gray", 51},  {"70% Gray", 77},  {"60% Gray", 102},
      {"50% Gray", 128},  {"40% Gray", 153}, {"30% Gray", 179}, {"20% Gray", 204}, {"White", 255}};
  auto swatch = [](std::string name, const std::array<std::uint8_t, 3>& b) {
    SwatchColor c{SwatchModel::Rgb, {}, 0, {}};
    for (std::size_t i = 0; i < 3; ++i) c.values[i] = static_cast<float>(b[i]) / 255.0f;
    return Swatch{std::move(name), c, SwatchKind::Process};
  };
  // The loops below fill these groups by index, so this order must match theirs. Each group
  // receives ten swatches.
  Groups<Swatch> out{{"Grays", {}}, {"Pastel", {}}, {"Pure", {}}, {"Dark", {}}};
  for (const auto& [name, v] : kGrays) out[0].items.push_back(swatch(name, {v, v, v}));
  for (const Base& b : kBases) {
    out[1].items.push_back(swatch(std::string("Pastel ") + b.name, b.pastel));
    out[2].items.push_back(swatch(b.name, b.pure));
    out[3].items.push_back(swatch(std::string("Dark ") + b.name, b.dark));
  }
  return out;
}

}  // namespace brevanto::presets::swatches
