#include "engine/commands/filter/filters_ext.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "algo/filter/core/image.hpp"
#include "base/record.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/channel_target.hpp"
#include "engine/commands/filter/ext_records.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::filters_ext {

namespace {

namespace fk = filter_kinds;
using Colour = std::array<float, 4>;
constexpr Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

const json::Value* ext_member(const json::Value& params, std::string_view key) {
  return params.is_object() ? params.find(key) : nullptr;
}

// A JSON number as a signed 64-bit integer: fractions rounded halves away from zero,
// everything saturated.
std::optional<std::int64_t> ext_integer(const json::Value& params, std::string_view key) {
  const json::Value* v = ext_member(params, key);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  switch (n->kind()) {
    case json::Number::Kind::PosInt:
      return static_cast<std::int64_t>(std::min<std::uint64_t>(*n->as_u64(), static_cast<std::uint64_t>(kMax)));
    case json::Number::Kind::NegInt:
      return *n->as_i64();
    case json::Number::Kind::Float:
      break;
  }
  const double r = std::round(n->as_f64());
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return kMax;
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

float clamped(const json::Value& p, std::string_view key, float fallback, float lo, float hi) {
  return std::clamp(f(p, key, fallback), lo, hi);
}
float at_least(const json::Value& p, std::string_view key, float fallback, float lo) {
  return std::fmax(f(p, key, fallback), lo);
}

bool flag(const json::Value& p, std::string_view key, bool fallback) {
  const json::Value* v = ext_member(p, key);
  const bool* b = v != nullptr ? v->if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}

// The word rule over an enumeration's stored names: the equal word's variant, another
// string the fallback, anything else the default.
template <class E>
E word(const json::Value& p, std::string_view key, E fallback, std::optional<E> absent) {
  const json::Value* v = ext_member(p, key);
  const std::string* s = v != nullptr ? v->if_string() : nullptr;
  if (s == nullptr) return absent.value_or(fallback);
  const auto& entries = record::EnumInfo<E>::entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == *s) return static_cast<E>(i);
  return fallback;
}
template <class E>
E word(const json::Value& p, std::string_view key, E fallback) {
  return word(p, key, fallback, std::optional<E>());
}

// A string key equal to `yes`; anything else (absent included) is false.
bool is_word(const json::Value& p, std::string_view key, std::string_view yes) {
  const json::Value* v = ext_member(p, key);
  const std::string* s = v != nullptr ? v->if_string() : nullptr;
  return s != nullptr && *s == yes;
}

std::uint32_t seed32(const json::Value& p) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seed(p))); }

int colour_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One byte pair of a "#rrggbb" text: two hex digits, or "+" and one; else 0.
float colour_pair(char a, char b) {
  const int lo = colour_hex_digit(b);
  if (lo < 0) return 0.0f;
  if (a == '+') return static_cast<float>(lo) / 255.0f;
  const int hi = colour_hex_digit(a);
  return hi < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
}

// ---- the readers of the families ------------------------------------------------------

FilterParams pixelate(std::string_view id, const json::Value& p) {
  if (id == "filter.pixelate.colorHalftone")
    return fk::ColorHalftone{clamped(p, "maxRadius", 8, 4, 127),
                             {f(p, "channel1", 108), f(p, "channel2", 162), f(p, "channel3", 90), f(p, "channel4", 45)}};
  if (id == "filter.pixelate.crystallize") return fk::Crystallize{clamped(p, "cellSize", 10, 3, 300), seed32(p)};
  if (id == "filter.pixelate.facet") return fk::Facet{};
  if (id == "filter.pixelate.fragment") return fk::Fragment{};
  if (id == "filter.pixelate.mezzotint") return fk::Mezzotint{word(p, "type", MezzotintType::FineDots), seed32(p)};
  return fk::Pointillize{clamped(p, "cellSize", 5, 3, 300), seed32(p), colour(p, "background", kWhite)};
}

FilterParams stylize(std::string_view id, const json::Value& p) {
  if (id == "filter.stylize.diffuse") return fk::Diffuse{word(p, "mode", DiffuseMode::Normal), seed32(p)};
  if (id == "filter.stylize.extrude")
    return fk::Extrude{is_word(p, "type", "pyramids") ? ExtrudeType::Pyramids : ExtrudeType::Blocks,
                       clamped(p, "size", 30, 2, 255),
                       clamped(p, "depth", 30, 1, 255),
                       is_word(p, "depthMode", "levelBased"),
                       flag(p, "solidFrontFaces", false),
                       flag(p, "maskIncompleteBlocks", false),
                       seed32(p)};
  if (id == "filter.stylize.oilPaint")
    return fk::OilPaint{clamped(p, "stylization", 4, 0.1f, 10), clamped(p, "cleanliness", 5, 0, 10),
                        clamped(p, "scale", 1, 0.1f, 10),       clamped(p, "bristleDetail", 5, 0, 10),
                        flag(p, "lighting", true),              f(p, "angle", -60),
                        clamped(p, "shine", 1, 0, 10)};
  if (id == "filter.stylize.tiles") {
    const std::int64_t count = std::clamp<std::int64_t>(ext_integer(p, "count").value_or(10), 1, 99);
    return fk::Tiles{static_cast<std::uint32_t>(count), clamped(p, "maxOffset", 10, 1, 99),
                     word(p, "fill", TileFill::Background), colour(p, "foreground", kBlack),
                     colour(p, "background", kWhite), seed32(p)};
  }
  if (id == "filter.stylize.traceContour") return fk::TraceContour{clamped(p, "level", 128, 0, 255), is_word(p, "edge", "upper")};
  return fk::Wind{word(p, "method", WindMethod::Wind), !is_word(p, "direction", "fromLeft"), seed32(p)};
}

FilterParams distort(std::string_view id, const json::Value& p) {
  if (id == "filter.distort.displace")
    return fk::Displace{clamped(p, "horizontal", 10, -999, 999), clamped(p, "vertical", 10, -999, 999),
                        !is_word(p, "fit", "tile"), undefined(p, "repeat"), nullptr};
  if (id == "filter.distort.shear") {
    fk::Shear s;
    if (const json::Value* v = ext_member(p, "points"); v != nullptr && v->is_array()) {
      for (const json::Value& e : *v->if_array()) {
        const json::Array* pair = e.if_array();
        if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) continue;
        s.points.push_back({static_cast<float>((*pair)[0].if_number()->as_f64()),
                            static_cast<float>((*pair)[1].if_number()->as_f64())});
      }
    }
    if (s.points.empty()) {
      const float a = clamped(p, "amount", 0, -100, 100) / 100.0f;
      s.points = {{0.0f, 0.0f}, {0.5f, a}, {1.0f, 0.0f}};
    }
    s.undefined = undefined(p, "wrap");
    return s;
  }
  const ZigZagStyle style = is_word(p, "style", "aroundCenter")    ? ZigZagStyle::AroundCenter
                            : is_word(p, "style", "outFromCenter") ? ZigZagStyle::OutFromCenter
                                                                   : ZigZagStyle::PondRipples;
  return fk::ZigZag{clamped(p, "amount", 10, -100, 100), clamped(p, "ridges", 5, 0, 20), style};
}

FilterParams lighting(const json::Value& p) {
  fk::LightingEffects l;
  if (auto lights = list<Light>(p)) {
    l.lights = std::move(*lights);
  } else {
    Light one;
    one.kind = word(p, "lightType", LightKind::Spot);
    one.x = f(p, "lightX", 0.25f);
    one.y = f(p, "lightY", 0.2f);
    one.z = clamped(p, "lightZ", 0.6f, 0, 10);
    one.targetX = f(p, "targetX", 0.5f);
    one.targetY = f(p, "targetY", 0.55f);
    one.angle = f(p, "angle", 135);
    one.elevation = clamped(p, "elevation", 45, 0, 90);
    const Colour c = colour(p, "color", kWhite);
    one.color = {c[0], c[1], c[2]};
    one.intensity = clamped(p, "intensity", 75, -100, 100);
    one.cone = clamped(p, "cone", 45, 1, 89);
    one.hotspot = clamped(p, "hotspot", 50, 0, 100);
    one.radius = clamped(p, "radius", 0.8f, 0.01f, 10);
    l.lights = {one};
  }
  l.gloss = clamped(p, "gloss", 0, -100, 100);
  l.metallic = clamped(p, "metallic", 0, -100, 100);
  l.exposure = clamped(p, "exposure", 0, -100, 100);
  l.ambience = clamped(p, "ambience", 8, -100, 100);
  l.texture = word(p, "texture", TextureChannel::None);
  l.height = clamped(p, "height", 50, 0, 100);
  l.whiteIsHigh = flag(p, "whiteIsHigh", true);
  return l;
}

// A 0..1 component of Color to Alpha's colour: above 1 or not finite gives 1.
float unit_component(float v) {
  if (!std::isfinite(v) || v > 1.0f) return 1.0f;
  return std::fmax(v, 0.0f);
}
// A threshold 0..1: a number too large for a float gives the default.
float unit_threshold(const json::Value& p, std::string_view key, float fallback) {
  const float v = f(p, key, fallback);
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback;
}

FilterParams render_and_more(std::string_view id, const json::Value& p) {
  if (id == "filter.render.fibers")
    return fk::Fibers{clamped(p, "variance", 16, 1, 64), clamped(p, "strength", 4, 1, 64), seed32(p),
                      colour(p, "foreground", kBlack), colour(p, "background", kWhite)};
  if (id == "filter.render.lensFlare")
    return fk::LensFlare{clamped(p, "brightness", 100, 10, 300), clamped(p, "centerX", 0.5f, -0.5f, 1.5f),
                         clamped(p, "centerY", 0.5f, -0.5f, 1.5f), word(p, "lens", LensType::Zoom)};
  if (id == "filter.render.lightingEffects") return lighting(p);
  if (id == "filter.render.relight")
    return fk::Relight{clamped(p, "angle", 45, -180, 180),  clamped(p, "elevation", 40, 0, 90),
                       clamped(p, "intensity", 40, 0, 100), clamped(p, "ambient", 55, 0, 100),
                       clamped(p, "warmth", 0, -100, 100),  clamped(p, "softness", 25, 1, 100)};
  if (id == "filter.noise.reduceNoise")
    return fk::ReduceNoise{clamped(p, "strength", 6, 0, 10), clamped(p, "preserveDetails", 60, 0, 100),
                           clamped(p, "reduceColorNoise", 45, 0, 100), clamped(p, "sharpenDetails", 25, 0, 100),
                           flag(p, "removeJpegArtifact", false)};
  if (id == "filter.blur.smartBlur")
    return fk::SmartBlur{clamped(p, "radius", 3, 0.1f, 100), clamped(p, "threshold", 25, 0.1f, 100),
                         word(p, "quality", BlurQuality::High), word(p, "mode", SmartBlurMode::Normal)};
  if (id == "filter.blur.lensBlur") {
    static constexpr std::pair<std::string_view, std::uint32_t> kIris[] = {
        {"triangle", 3}, {"square", 4}, {"pentagon", 5}, {"hexagon", 6}, {"heptagon", 7}, {"octagon", 8}};
    std::uint32_t blades = 6;
    for (const auto& [name, n] : kIris)
      if (is_word(p, "shape", name)) blades = n;
    return fk::LensBlur{clamped(p, "radius", 15, 0, 100),
                        blades,
                        clamped(p, "bladeCurvature", 0, 0, 100),
                        f(p, "rotation", 0),
                        word(p, "depthMap", DepthSource::None),
                        clamped(p, "focalDistance", 0, 0, 255),
                        flag(p, "invert", false),
                        clamped(p, "brightness", 0, 0, 100),
                        clamped(p, "threshold", 255, 0, 255),
                        clamped(p, "noise", 0, 0, 100),
                        word(p, "distribution", Distribution::Uniform),
                        flag(p, "monochromatic", false),
                        seed32(p),
                        nullptr};
  }
  if (id == "filter.blur.shapeBlur") return fk::ShapeBlur{clamped(p, "radius", 10, 5, 1000), word(p, "shape", BlurShape::Circle)};
  if (id == "filter.other.custom") {
    fk::Custom c;
    if (const json::Value* v = ext_member(p, "kernel"); v != nullptr && v->is_array()) {
      for (const json::Value& e : *v->if_array()) {
        if (c.kernel.size() == 25) break;
        const json::Number* n = e.if_number();
        c.kernel.push_back(n != nullptr ? static_cast<float>(std::clamp(n->as_f64(), -999.0, 999.0)) : 0.0f);
      }
    } else {
      c.kernel.assign(25, 0.0f);
      c.kernel[12] = 1.0f;
    }
    c.scale = clamped(p, "scale", 1, 1, 9999);
    c.offset = clamped(p, "offset", 0, -9999, 9999);
    return c;
  }
  if (id == "filter.other.hsbHsl")
    return fk::HsbHsl{word(p, "inputMode", HsbModel::Rgb), word(p, "rowOrder", HsbModel::Rgb, std::optional(HsbModel::Hsb))};
  if (id == "filter.other.colorToAlpha") {
    // The framework's record holds RGBA: a three-number colour reads as opaque, so what
    // either side writes the other reads.
    const Colour c = commands::color_param(p, "color", kWhite);
    return fk::ColorToAlpha{{unit_component(c[0]), unit_component(c[1]), unit_component(c[2]), unit_component(c[3])},
                            unit_threshold(p, "transparencyThreshold", 0.0f),
                            unit_threshold(p, "opacityThreshold", 1.0f)};
  }
  if (id == "filter.video.deInterlace")
    return fk::DeInterlace{is_word(p, "eliminate", "evenFields"), !is_word(p, "createBy", "duplication")};
  return fk::NtscColors{};
}

FilterParams gallery(std::string_view id, const json::Value& p) {
  if (id == "filter.blurGallery.tiltShift")
    return fk::TiltShift{clamped(p, "blur", 15, 0, 500), f(p, "centerX", 0.5f), f(p, "centerY", 0.5f),
                         f(p, "angle", 0), clamped(p, "focus", 0.1f, 0, 2), clamped(p, "transition", 0.15f, 0.001f, 2)};
  if (id == "filter.blurGallery.irisBlur") {
    if (auto pins = list<IrisPin>(p)) return fk::IrisBlur{std::move(*pins)};
    return fk::IrisBlur{{IrisPin{f(p, "centerX", 0.5f), f(p, "centerY", 0.5f), at_least(p, "radiusX", 0.35f, 0.001f),
                                 at_least(p, "radiusY", 0.25f, 0.001f), f(p, "angle", 0),
                                 clamped(p, "roundness", 0, 0, 100), clamped(p, "feather", 0.5f, 0, 0.99f),
                                 clamped(p, "blur", 15, 0, 500)}}};
  }
  if (id == "filter.blurGallery.fieldBlur") {
    if (auto pins = list<FieldPin>(p)) return fk::FieldBlur{std::move(*pins)};
    return fk::FieldBlur{{FieldPin{f(p, "centerX", 0.5f), f(p, "centerY", 0.5f), clamped(p, "blur", 15, 0, 500)}}};
  }
  // Spin angles: clamped, a value too large for a float gives 0.
  auto bounded = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; };
  if (id == "filter.blurGallery.spinBlur") {
    if (auto pins = list<SpinPin>(p)) {
      for (SpinPin& pin : *pins) {
        pin.angle = bounded(pin.angle, -360, 360);
        pin.blurAngle = bounded(pin.blurAngle, 0, 360);
      }
      return fk::SpinBlur{std::move(*pins)};
    }
    return fk::SpinBlur{{SpinPin{f(p, "centerX", 0.5f), f(p, "centerY", 0.5f), at_least(p, "radiusX", 0.3f, 0.001f),
                                 at_least(p, "radiusY", 0.3f, 0.001f), bounded(f(p, "angle", 0), -360, 360),
                                 clamped(p, "blurAngle", 15, 0, 360)}}};
  }
  if (auto paths = list<BlurPath>(p)) {
    for (BlurPath& path : *paths) path.speed = std::clamp(path.speed, 0.0f, 500.0f);
    return fk::PathBlur{std::move(*paths)};
  }
  BlurPath one;
  one.points = {{f(p, "startX", 0.2f), f(p, "startY", 0.5f)}, {f(p, "endX", 0.8f), f(p, "endY", 0.5f)}};
  one.speed = clamped(p, "speed", 50, 0, 500);
  one.taper = clamped(p, "taper", 0, 0, 100);
  return fk::PathBlur{{std::move(one)}};
}

template <class T>
constexpr std::string_view kListKey = "pins";
template <>
constexpr std::string_view kListKey<Light> = "lights";
template <>
constexpr std::string_view kListKey<BlurPath> = "paths";

// ---- the table ------------------------------------------------------------------------

template <class P>
CommandResult run_ext(Session& s, const json::Value& params) {
  return filters::run_filter(s, P::kId, params);
}

constexpr Traits kExtTraits = kChoiceParams | kFadeable | kAimsAtMask | kFollowsChannelTarget;

template <class P>
CommandSpec ext_row() {
  const commands::ParamSchema* schema = commands::schema_of<P>();
  const bool relight = P::kId == filters::ext_records::RelightCmd::kId;
  return CommandSpec{P::kId,
                     P::kLabel,
                     P::kMenu,
                     schema->summary,
                     relight ? relight_enabled : filters::has_filterable_layer,
                     relight ? run_relight : &run_ext<P>,
                     std::nullopt,
                     true,
                     schema,
                     kExtTraits};
}

template <class... P>
void ext_rows_of(std::tuple<P...>*, std::vector<CommandSpec>& out) {
  (out.push_back(ext_row<P>()), ...);
}

constexpr filters::ext_records::Extended* kExtended = nullptr;

std::string relight_bound(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

float f(const json::Value& params, std::string_view key, float fallback) {
  const json::Value* v = ext_member(params, key);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  return n != nullptr ? static_cast<float>(n->as_f64()) : fallback;
}

std::int64_t seed(const json::Value& params) { return ext_integer(params, "seed").value_or(0); }

std::array<float, 4> colour(const json::Value& params, std::string_view key, const std::array<float, 4>& fallback) {
  const json::Value* v = ext_member(params, key);
  if (v == nullptr) return fallback;
  if (const std::string* s = v->if_string()) {
    if (s->size() != 7 || s->front() != '#') return fallback;
    return {colour_pair((*s)[1], (*s)[2]), colour_pair((*s)[3], (*s)[4]), colour_pair((*s)[5], (*s)[6]), 1.0f};
  }
  const json::Array* a = v->if_array();
  if (a == nullptr || a->size() < 3) return fallback;
  auto component = [&](std::size_t i, float otherwise) {
    const json::Number* n = (*a)[i].if_number();
    return n != nullptr ? static_cast<float>(n->as_f64()) : otherwise;
  };
  return {component(0, 0.0f), component(1, 0.0f), component(2, 0.0f), a->size() == 3 ? 1.0f : component(3, 1.0f)};
}

UndefinedAreas undefined(const json::Value& params, std::string_view fallback) {
  const json::Value* v = ext_member(params, "undefinedAreas");
  const std::string* s = v != nullptr ? v->if_string() : nullptr;
  const std::string_view w = s != nullptr ? std::string_view(*s) : fallback;
  if (w == "transparent") return UndefinedAreas::Transparent;
  if (w == "repeat") return UndefinedAreas::Repeat;
  return UndefinedAreas::Wrap;
}

template <class T>
std::optional<std::vector<T>> list(const json::Value& params) {
  const json::Value* v = ext_member(params, kListKey<T>);
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr) return std::nullopt;
  std::vector<T> out;
  for (const json::Value& e : *a) {
    if (!e.is_object() && !e.is_array()) continue;
    if (auto item = T::deserialize(e)) out.push_back(std::move(*item));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

template std::optional<std::vector<Light>> list<Light>(const json::Value&);
template std::optional<std::vector<IrisPin>> list<IrisPin>(const json::Value&);
template std::optional<std::vector<FieldPin>> list<FieldPin>(const json::Value&);
template std::optional<std::vector<SpinPin>> list<SpinPin>(const json::Value&);
template std::optional<std::vector<BlurPath>> list<BlurPath>(const json::Value&);

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  static constexpr std::string_view kPixelateIds[] = {"filter.pixelate.colorHalftone", "filter.pixelate.crystallize",
                                                      "filter.pixelate.facet",         "filter.pixelate.fragment",
                                                      "filter.pixelate.mezzotint",     "filter.pixelate.pointillize"};
  static constexpr std::string_view kStylizeIds[] = {"filter.stylize.diffuse", "filter.stylize.extrude",
                                                     "filter.stylize.oilPaint", "filter.stylize.tiles",
                                                     "filter.stylize.traceContour", "filter.stylize.wind"};
  static constexpr std::string_view kDistortIds[] = {"filter.distort.displace", "filter.distort.shear",
                                                     "filter.distort.zigZag"};
  static constexpr std::string_view kOtherIds[] = {
      "filter.render.fibers",   "filter.render.lensFlare", "filter.render.lightingEffects", "filter.render.relight",
      "filter.noise.reduceNoise", "filter.blur.smartBlur", "filter.blur.lensBlur",          "filter.blur.shapeBlur",
      "filter.other.custom",    "filter.other.hsbHsl",     "filter.other.colorToAlpha",     "filter.video.deInterlace",
      "filter.video.ntscColors"};
  static constexpr std::string_view kGalleryIds[] = {"filter.blurGallery.tiltShift", "filter.blurGallery.irisBlur",
                                                     "filter.blurGallery.fieldBlur", "filter.blurGallery.spinBlur",
                                                     "filter.blurGallery.pathBlur"};
  auto among = [&](std::span<const std::string_view> ids) { return std::ranges::find(ids, id) != ids.end(); };
  if (among(kPixelateIds)) return pixelate(id, params);
  if (among(kStylizeIds)) return stylize(id, params);
  if (among(kDistortIds)) return distort(id, params);
  if (among(kOtherIds)) return render_and_more(id, params);
  if (among(kGalleryIds)) return gallery(id, params);
  // The Filter Gallery's reader takes the remaining ids when it lands.
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out;
  ext_rows_of(kExtended, out);
  return out;
}

std::optional<std::string> relight_enabled(const Session& s) {
  if (auto reason = filters::has_filterable_layer(s)) return reason;
  if (channel_cmds::targeted_channel(s)) return std::nullopt;
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const Locks locks = s.active_state()->doc->effective_locks((*l)->id);
  if (locks.pixels || locks.all) return "the layer \"" + (*l)->name + "\" is locked";
  return std::nullopt;
}

std::expected<float, EngineError> relight_num(const json::Value& params, std::string_view key, float fallback,
                                              float min, float max) {
  constexpr std::string_view kId = "filter.render.relight";
  const json::Value* v = ext_member(params, key);
  if (v == nullptr) return fallback;
  const std::string quoted = "\"" + std::string(key) + "\"";
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::unexpected(EngineError::invalid_params(kId, quoted + " must be a number"));
  const float x = static_cast<float>(n->as_f64());
  if (!std::isfinite(x)) return std::unexpected(EngineError::invalid_params(kId, quoted + " must be finite"));
  if (x < min || x > max)
    return std::unexpected(EngineError::invalid_params(
        kId, quoted + " must be in " + relight_bound(min) + ".." + relight_bound(max)));
  return x;
}

CommandResult run_relight(Session& s, const json::Value& params) {
  constexpr std::string_view kId = "filter.render.relight";
  if (!params.is_object()) return std::unexpected(EngineError::invalid_params(kId, "params must be a JSON object"));
  struct Bound {
    std::string_view key;
    float fallback, min, max;
  };
  static constexpr Bound kBounds[] = {{"angle", 45, -180, 180},   {"elevation", 40, 0, 90}, {"intensity", 40, 0, 100},
                                      {"ambient", 55, 0, 100},    {"warmth", 0, -100, 100}, {"softness", 25, 1, 100}};
  for (const Bound& b : kBounds)
    if (auto r = relight_num(params, b.key, b.fallback, b.min, b.max); !r) return std::unexpected(std::move(r.error()));
  return filters::run_filter(s, kId, params);
}

std::optional<image::Image> map_from_document(const Document& doc, std::optional<LayerId> layer) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(doc.width, 0x7FFFFFFF)),
                    static_cast<std::int32_t>(std::min<std::uint32_t>(doc.height, 0x7FFFFFFF))};
  const Layer* l = layer ? doc.layer(*layer) : nullptr;
  Rect region = canvas;
  if (l != nullptr) {
    const Surface* px = l->content.get_if<LayerContent::Raster>();
    if (const SmartObject* smart = l->content.get_if<LayerContent::Smart>(); smart && smart->cache) px = &*smart->cache;
    if (px != nullptr && !px->content_bounds().is_empty()) region = px->content_bounds();
  }
  if (region.is_empty()) return std::nullopt;
  RenderResult rendered = l != nullptr ? render_layer(*l, region)
                                       : render_tiled(std::make_shared<const Document>(doc), canvas, 256);
  if (!rendered) return std::nullopt;
  image::Image map;
  map.rect = rendered->rect;
  map.channels = 4;
  if (map.rect.is_empty()) return std::nullopt;
  map.samples.reserve(static_cast<std::size_t>(map.rect.width()) * static_cast<std::size_t>(map.rect.height()) * 4);
  for (std::int32_t y = map.rect.y0; y < map.rect.y1; ++y)
    for (std::int32_t x = map.rect.x0; x < map.rect.x1; ++x) {
      const auto px = rendered->at(x, y);
      map.samples.insert(map.samples.end(), px.begin(), px.begin() + 4);
    }
  return map;
}

}  // namespace brevanto::filters_ext
