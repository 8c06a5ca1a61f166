#include "algo/filter/core/ext_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/enum_table.hpp"

namespace brevanto::filters::ext_records {

// The conversions' own helpers (a named namespace: the unity build joins this file with
// others that have helpers of the same names).
namespace ext_records_detail {

namespace fk = filter_kinds;
using Colour = std::array<float, 4>;
constexpr Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

float num(double v) { return static_cast<float>(v); }
float clamped(double v, float lo, float hi) { return std::clamp(num(v), lo, hi); }
float at_least(double v, float lo) { return std::fmax(num(v), lo); }

// The word rule over an enumeration's stored names: the equal word's variant, any other
// text (none given included) the fallback.
template <class E>
E word(const std::string& text, E fallback) {
  const auto& entries = record::EnumInfo<E>::entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == text) return static_cast<E>(i);
  return fallback;
}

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

// Spin angles: clamped, a value too large for a float gives 0.
float bounded(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }

}  // namespace ext_records_detail

using namespace ext_records_detail;

// The colour rule over a value (null: the fallback).
Colour colour_of(const json::Value& v, const Colour& fallback) {
  if (const std::string* s = v.if_string()) {
    if (s->size() != 7 || s->front() != '#') return fallback;
    return {colour_pair((*s)[1], (*s)[2]), colour_pair((*s)[3], (*s)[4]), colour_pair((*s)[5], (*s)[6]), 1.0f};
  }
  const json::Array* a = v.if_array();
  if (a == nullptr || a->size() < 3) return fallback;
  auto component = [&](std::size_t i, float otherwise) {
    const json::Number* n = (*a)[i].if_number();
    return n != nullptr ? static_cast<float>(n->as_f64()) : otherwise;
  };
  return {component(0, 0.0f), component(1, 0.0f), component(2, 0.0f), a->size() == 3 ? 1.0f : component(3, 1.0f)};
}

// "undefinedAreas" read as text (else `fallback`): "transparent", "repeat", else wrap.
UndefinedAreas undefined_of(const Given<std::string>& areas, std::string_view fallback) {
  const std::string_view w = areas.taken ? std::string_view(areas.value) : fallback;
  if (w == "transparent") return UndefinedAreas::Transparent;
  if (w == "repeat") return UndefinedAreas::Repeat;
  return UndefinedAreas::Wrap;
}

// The list rule over a value (header: list).
template <class T>
std::optional<std::vector<T>> list_of(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::nullopt;
  std::vector<T> out;
  for (const json::Value& e : *a) {
    if (!e.is_object() && !e.is_array()) continue;
    if (auto item = T::deserialize(e)) out.push_back(std::move(*item));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

template std::optional<std::vector<Light>> list_of<Light>(const json::Value&);
template std::optional<std::vector<IrisPin>> list_of<IrisPin>(const json::Value&);
template std::optional<std::vector<FieldPin>> list_of<FieldPin>(const json::Value&);
template std::optional<std::vector<SpinPin>> list_of<SpinPin>(const json::Value&);
template std::optional<std::vector<BlurPath>> list_of<BlurPath>(const json::Value&);

// ---- the settings of each record ------------------------------------------------------

using namespace ext_records_detail;


FilterParams ColorHalftoneCmd::settings() const {
  const ColorHalftoneCmd& p = *this;
  return fk::ColorHalftone{clamped(p.maxRadius, 4, 127), {num(p.channel1), num(p.channel2), num(p.channel3), num(p.channel4)}};
}
FilterParams CrystallizeCmd::settings() const {
  const CrystallizeCmd& p = *this;
  return fk::Crystallize{clamped(p.cellSize, 3, 300), p.seed};
}
FilterParams FacetCmd::settings() const { return fk::Facet{}; }
FilterParams FragmentCmd::settings() const { return fk::Fragment{}; }
FilterParams MezzotintCmd::settings() const {
  const MezzotintCmd& p = *this;
  return fk::Mezzotint{word(p.type, MezzotintType::FineDots), p.seed};
}
FilterParams PointillizeCmd::settings() const {
  const PointillizeCmd& p = *this;
  return fk::Pointillize{clamped(p.cellSize, 3, 300), p.seed, colour_of(p.background, kWhite)};
}
FilterParams DiffuseCmd::settings() const {
  const DiffuseCmd& p = *this;
  return fk::Diffuse{word(p.mode, DiffuseMode::Normal), p.seed};
}
FilterParams ExtrudeCmd::settings() const {
  const ExtrudeCmd& p = *this;
  return fk::Extrude{p.type == "pyramids" ? ExtrudeType::Pyramids : ExtrudeType::Blocks,
                     clamped(p.size, 2, 255),
                     clamped(p.depth, 1, 255),
                     p.depthMode == "levelBased",
                     p.solidFrontFaces.value_or(false),
                     p.maskIncompleteBlocks.value_or(false),
                     p.seed};
}
FilterParams OilPaintCmd::settings() const {
  const OilPaintCmd& p = *this;
  return fk::OilPaint{clamped(p.stylization, 0.1f, 10), clamped(p.cleanliness, 0, 10), clamped(p.scale, 0.1f, 10),
                      clamped(p.bristleDetail, 0, 10),  p.lighting,                   num(p.angle),
                      clamped(p.shine, 0, 10)};
}
FilterParams TilesCmd::settings() const {
  const TilesCmd& p = *this;
  // The count by the integer rule: rounded halves away from zero, then clamped.
  const auto count = static_cast<std::uint32_t>(std::clamp(std::round(p.count), 1.0, 99.0));
  return fk::Tiles{count, clamped(p.maxOffset, 1, 99), word(p.fill, TileFill::Background),
                   colour_of(p.foreground, kBlack), colour_of(p.background, kWhite), p.seed};
}
FilterParams TraceContourCmd::settings() const {
  const TraceContourCmd& p = *this;
  return fk::TraceContour{clamped(p.level, 0, 255), p.edge == "upper"};
}
FilterParams WindCmd::settings() const {
  const WindCmd& p = *this;
  return fk::Wind{word(p.method, WindMethod::Wind), p.direction != "fromLeft", p.seed};
}
FilterParams DisplaceCmd::settings() const {
  const DisplaceCmd& p = *this;
  return fk::Displace{clamped(p.horizontal, -999, 999), clamped(p.vertical, -999, 999), p.fit != "tile",
                      undefined_of(p.undefinedAreas, "repeat"), nullptr};
}
FilterParams ShearCmd::settings() const {
  const ShearCmd& p = *this;
  fk::Shear s;
  if (const json::Array* points = p.points.if_array()) {
    for (const json::Value& e : *points) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) continue;
      s.points.push_back({static_cast<float>((*pair)[0].if_number()->as_f64()),
                          static_cast<float>((*pair)[1].if_number()->as_f64())});
    }
  }
  if (s.points.empty()) {
    const float a = clamped(p.amount, -100, 100) / 100.0f;
    s.points = {{0.0f, 0.0f}, {0.5f, a}, {1.0f, 0.0f}};
  }
  s.undefined = undefined_of(p.undefinedAreas, "wrap");
  return s;
}
FilterParams ZigZagCmd::settings() const {
  const ZigZagCmd& p = *this;
  const ZigZagStyle style = p.style == "aroundCenter"    ? ZigZagStyle::AroundCenter
                            : p.style == "outFromCenter" ? ZigZagStyle::OutFromCenter
                                                         : ZigZagStyle::PondRipples;
  return fk::ZigZag{clamped(p.amount, -100, 100), clamped(p.ridges, 0, 20), style};
}
FilterParams FibersCmd::settings() const {
  const FibersCmd& p = *this;
  return fk::Fibers{clamped(p.variance, 1, 64), clamped(p.strength, 1, 64), p.seed, colour_of(p.foreground, kBlack),
                    colour_of(p.background, kWhite)};
}
FilterParams LensFlareCmd::settings() const {
  const LensFlareCmd& p = *this;
  return fk::LensFlare{clamped(p.brightness, 10, 300), clamped(p.centerX, -0.5f, 1.5f), clamped(p.centerY, -0.5f, 1.5f),
                       word(p.lens, LensType::Zoom)};
}
FilterParams LightingEffectsCmd::settings() const {
  const LightingEffectsCmd& p = *this;
  fk::LightingEffects l;
  if (auto lights = list_of<Light>(p.lights)) {
    l.lights = std::move(*lights);
  } else {
    Light one;
    one.kind = word(p.lightType, LightKind::Spot);
    one.x = num(p.lightX);
    one.y = num(p.lightY);
    one.z = clamped(p.lightZ, 0, 10);
    one.targetX = num(p.targetX);
    one.targetY = num(p.targetY);
    one.angle = num(p.angle);
    one.elevation = clamped(p.elevation, 0, 90);
    const Colour c = colour_of(p.color, kWhite);
    one.color = {c[0], c[1], c[2]};
    one.intensity = clamped(p.intensity, -100, 100);
    one.cone = clamped(p.cone, 1, 89);
    one.hotspot = clamped(p.hotspot, 0, 100);
    one.radius = clamped(p.radius, 0.01f, 10);
    l.lights = {one};
  }
  l.gloss = clamped(p.gloss, -100, 100);
  l.metallic = clamped(p.metallic, -100, 100);
  l.exposure = clamped(p.exposure, -100, 100);
  l.ambience = clamped(p.ambience, -100, 100);
  l.texture = word(p.texture, TextureChannel::None);
  l.height = clamped(p.height, 0, 100);
  l.whiteIsHigh = p.whiteIsHigh;
  return l;
}
FilterParams RelightCmd::settings() const {
  const RelightCmd& p = *this;
  return fk::Relight{clamped(p.angle, -180, 180),  clamped(p.elevation, 0, 90), clamped(p.intensity, 0, 100),
                     clamped(p.ambient, 0, 100),   clamped(p.warmth, -100, 100), clamped(p.softness, 1, 100)};
}
FilterParams ReduceNoiseCmd::settings() const {
  const ReduceNoiseCmd& p = *this;
  return fk::ReduceNoise{clamped(p.strength, 0, 10), clamped(p.preserveDetails, 0, 100),
                         clamped(p.reduceColorNoise, 0, 100), clamped(p.sharpenDetails, 0, 100),
                         p.removeJpegArtifact.value_or(false)};
}
FilterParams SmartBlurCmd::settings() const {
  const SmartBlurCmd& p = *this;
  return fk::SmartBlur{clamped(p.radius, 0.1f, 100), clamped(p.threshold, 0.1f, 100), word(p.quality, BlurQuality::High),
                       word(p.mode, SmartBlurMode::Normal)};
}
FilterParams LensBlurCmd::settings() const {
  const LensBlurCmd& p = *this;
  static constexpr std::pair<std::string_view, std::uint32_t> kIris[] = {
      {"triangle", 3}, {"square", 4}, {"pentagon", 5}, {"hexagon", 6}, {"heptagon", 7}, {"octagon", 8}};
  std::uint32_t blades = 6;
  for (const auto& [name, n] : kIris)
    if (p.shape == name) blades = n;
  return fk::LensBlur{clamped(p.radius, 0, 100),
                      blades,
                      clamped(p.bladeCurvature, 0, 100),
                      num(p.rotation),
                      word(p.depthMap, DepthSource::None),
                      clamped(p.focalDistance, 0, 255),
                      p.invert.value_or(false),
                      clamped(p.brightness, 0, 100),
                      clamped(p.threshold, 0, 255),
                      clamped(p.noise, 0, 100),
                      word(p.distribution, Distribution::Uniform),
                      p.monochromatic.value_or(false),
                      p.seed,
                      nullptr};
}
FilterParams ShapeBlurCmd::settings() const {
  const ShapeBlurCmd& p = *this;
  return fk::ShapeBlur{clamped(p.radius, 5, 1000), word(p.shape, BlurShape::Circle)};
}
FilterParams CustomCmd::settings() const {
  const CustomCmd& p = *this;
  fk::Custom c;
  if (const json::Array* kernel = p.kernel.if_array()) {
    for (const json::Value& e : *kernel) {
      if (c.kernel.size() == 25) break;
      const json::Number* n = e.if_number();
      c.kernel.push_back(n != nullptr ? static_cast<float>(std::clamp(n->as_f64(), -999.0, 999.0)) : 0.0f);
    }
  } else {
    c.kernel.assign(25, 0.0f);
    c.kernel[12] = 1.0f;
  }
  c.scale = clamped(p.scale, 1, 9999);
  c.offset = clamped(p.offset, -9999, 9999);
  return c;
}
FilterParams HsbHslCmd::settings() const {
  const HsbHslCmd& p = *this;
  // The row order left out (or not a text) is HSB; a text of no known word is RGB.
  return fk::HsbHsl{word(p.inputMode, HsbModel::Rgb), p.rowOrder.taken ? word(p.rowOrder.value, HsbModel::Rgb) : HsbModel::Hsb};
}
FilterParams DeInterlaceCmd::settings() const {
  const DeInterlaceCmd& p = *this;
  return fk::DeInterlace{p.eliminate == "evenFields", p.createBy != "duplication"};
}
FilterParams NtscColorsCmd::settings() const { return fk::NtscColors{}; }
FilterParams TiltShiftCmd::settings() const {
  const TiltShiftCmd& p = *this;
  return fk::TiltShift{clamped(p.blur, 0, 500), num(p.centerX), num(p.centerY),
                       num(p.angle),            clamped(p.focus, 0, 2), clamped(p.transition, 0.001f, 2)};
}
FilterParams IrisBlurCmd::settings() const {
  const IrisBlurCmd& p = *this;
  if (auto pins = list_of<IrisPin>(p.pins)) return fk::IrisBlur{std::move(*pins)};
  return fk::IrisBlur{{IrisPin{num(p.centerX), num(p.centerY), at_least(p.radiusX, 0.001f), at_least(p.radiusY, 0.001f),
                               num(p.angle), clamped(p.roundness, 0, 100), clamped(p.feather, 0, 0.99f),
                               clamped(p.blur, 0, 500)}}};
}
FilterParams FieldBlurCmd::settings() const {
  const FieldBlurCmd& p = *this;
  if (auto pins = list_of<FieldPin>(p.pins)) return fk::FieldBlur{std::move(*pins)};
  return fk::FieldBlur{{FieldPin{num(p.centerX), num(p.centerY), clamped(p.blur, 0, 500)}}};
}
FilterParams SpinBlurCmd::settings() const {
  const SpinBlurCmd& p = *this;
  if (auto pins = list_of<SpinPin>(p.pins)) {
    for (SpinPin& pin : *pins) {
      pin.angle = bounded(pin.angle, -360, 360);
      pin.blurAngle = bounded(pin.blurAngle, 0, 360);
    }
    return fk::SpinBlur{std::move(*pins)};
  }
  return fk::SpinBlur{{SpinPin{num(p.centerX), num(p.centerY), at_least(p.radiusX, 0.001f), at_least(p.radiusY, 0.001f),
                               bounded(num(p.angle), -360, 360), clamped(p.blurAngle, 0, 360)}}};
}
FilterParams PathBlurCmd::settings() const {
  const PathBlurCmd& p = *this;
  if (auto paths = list_of<BlurPath>(p.paths)) {
    for (BlurPath& path : *paths) path.speed = std::clamp(path.speed, 0.0f, 500.0f);
    return fk::PathBlur{std::move(*paths)};
  }
  BlurPath one;
  one.points = {{num(p.startX), num(p.startY)}, {num(p.endX), num(p.endY)}};
  one.speed = clamped(p.speed, 0, 500);
  one.taper = clamped(p.taper, 0, 100);
  return fk::PathBlur{{std::move(one)}};
}

}  // namespace brevanto::filters::ext_records
