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
#include "engine/model/channel_target.hpp"
#include "engine/commands/filter/ext_records.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::filters_ext {

namespace {

namespace fk = filter_kinds;
using Colour = std::array<float, 4>;
constexpr Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

namespace fr = filters::records;

template <class T>
T read_one(const json::Value& params, std::string_view key, T fallback) {
  return fr::read_one<T>(params, key, std::move(fallback));
}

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
UndefinedAreas undefined_of(const commands::Given<std::string>& areas, std::string_view fallback) {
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

// ---- the settings of each record ------------------------------------------------------

namespace er = filters::ext_records;

FilterParams settings(const er::ColorHalftoneCmd& p) {
  return fk::ColorHalftone{clamped(p.maxRadius, 4, 127), {num(p.channel1), num(p.channel2), num(p.channel3), num(p.channel4)}};
}
FilterParams settings(const er::CrystallizeCmd& p) { return fk::Crystallize{clamped(p.cellSize, 3, 300), p.seed}; }
FilterParams settings(const er::FacetCmd&) { return fk::Facet{}; }
FilterParams settings(const er::FragmentCmd&) { return fk::Fragment{}; }
FilterParams settings(const er::MezzotintCmd& p) { return fk::Mezzotint{word(p.type, MezzotintType::FineDots), p.seed}; }
FilterParams settings(const er::PointillizeCmd& p) {
  return fk::Pointillize{clamped(p.cellSize, 3, 300), p.seed, colour_of(p.background, kWhite)};
}
FilterParams settings(const er::DiffuseCmd& p) { return fk::Diffuse{word(p.mode, DiffuseMode::Normal), p.seed}; }
FilterParams settings(const er::ExtrudeCmd& p) {
  return fk::Extrude{p.type == "pyramids" ? ExtrudeType::Pyramids : ExtrudeType::Blocks,
                     clamped(p.size, 2, 255),
                     clamped(p.depth, 1, 255),
                     p.depthMode == "levelBased",
                     p.solidFrontFaces.value_or(false),
                     p.maskIncompleteBlocks.value_or(false),
                     p.seed};
}
FilterParams settings(const er::OilPaintCmd& p) {
  return fk::OilPaint{clamped(p.stylization, 0.1f, 10), clamped(p.cleanliness, 0, 10), clamped(p.scale, 0.1f, 10),
                      clamped(p.bristleDetail, 0, 10),  p.lighting,                   num(p.angle),
                      clamped(p.shine, 0, 10)};
}
FilterParams settings(const er::TilesCmd& p) {
  // The count by the integer rule: rounded halves away from zero, then clamped.
  const auto count = static_cast<std::uint32_t>(std::clamp(std::round(p.count), 1.0, 99.0));
  return fk::Tiles{count, clamped(p.maxOffset, 1, 99), word(p.fill, TileFill::Background),
                   colour_of(p.foreground, kBlack), colour_of(p.background, kWhite), p.seed};
}
FilterParams settings(const er::TraceContourCmd& p) { return fk::TraceContour{clamped(p.level, 0, 255), p.edge == "upper"}; }
FilterParams settings(const er::WindCmd& p) {
  return fk::Wind{word(p.method, WindMethod::Wind), p.direction != "fromLeft", p.seed};
}
FilterParams settings(const er::DisplaceCmd& p) {
  return fk::Displace{clamped(p.horizontal, -999, 999), clamped(p.vertical, -999, 999), p.fit != "tile",
                      undefined_of(p.undefinedAreas, "repeat"), nullptr};
}
FilterParams settings(const er::ShearCmd& p) {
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
FilterParams settings(const er::ZigZagCmd& p) {
  const ZigZagStyle style = p.style == "aroundCenter"    ? ZigZagStyle::AroundCenter
                            : p.style == "outFromCenter" ? ZigZagStyle::OutFromCenter
                                                         : ZigZagStyle::PondRipples;
  return fk::ZigZag{clamped(p.amount, -100, 100), clamped(p.ridges, 0, 20), style};
}
FilterParams settings(const er::FibersCmd& p) {
  return fk::Fibers{clamped(p.variance, 1, 64), clamped(p.strength, 1, 64), p.seed, colour_of(p.foreground, kBlack),
                    colour_of(p.background, kWhite)};
}
FilterParams settings(const er::LensFlareCmd& p) {
  return fk::LensFlare{clamped(p.brightness, 10, 300), clamped(p.centerX, -0.5f, 1.5f), clamped(p.centerY, -0.5f, 1.5f),
                       word(p.lens, LensType::Zoom)};
}
FilterParams settings(const er::LightingEffectsCmd& p) {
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
FilterParams settings(const er::RelightCmd& p) {
  return fk::Relight{clamped(p.angle, -180, 180),  clamped(p.elevation, 0, 90), clamped(p.intensity, 0, 100),
                     clamped(p.ambient, 0, 100),   clamped(p.warmth, -100, 100), clamped(p.softness, 1, 100)};
}
FilterParams settings(const er::ReduceNoiseCmd& p) {
  return fk::ReduceNoise{clamped(p.strength, 0, 10), clamped(p.preserveDetails, 0, 100),
                         clamped(p.reduceColorNoise, 0, 100), clamped(p.sharpenDetails, 0, 100),
                         p.removeJpegArtifact.value_or(false)};
}
FilterParams settings(const er::SmartBlurCmd& p) {
  return fk::SmartBlur{clamped(p.radius, 0.1f, 100), clamped(p.threshold, 0.1f, 100), word(p.quality, BlurQuality::High),
                       word(p.mode, SmartBlurMode::Normal)};
}
FilterParams settings(const er::LensBlurCmd& p) {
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
FilterParams settings(const er::ShapeBlurCmd& p) { return fk::ShapeBlur{clamped(p.radius, 5, 1000), word(p.shape, BlurShape::Circle)}; }
FilterParams settings(const er::CustomCmd& p) {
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
FilterParams settings(const er::HsbHslCmd& p) {
  // The row order left out (or not a text) is HSB; a text of no known word is RGB.
  return fk::HsbHsl{word(p.inputMode, HsbModel::Rgb), p.rowOrder.taken ? word(p.rowOrder.value, HsbModel::Rgb) : HsbModel::Hsb};
}
// A 0..1 component of Color to Alpha's colour: above 1 or not finite gives 1.
float unit_component(float v) {
  if (!std::isfinite(v) || v > 1.0f) return 1.0f;
  return std::fmax(v, 0.0f);
}
// A threshold 0..1 (`fallback` when left out): a number too large for a float gives the
// default.
float unit_threshold(const commands::Given<double>& t, float fallback) {
  const float v = num(t.value);
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback;
}
FilterParams settings(const er::ColorToAlphaCmd& p) {
  // The framework's record holds RGBA: a three-number colour reads as opaque, so what
  // either side writes the other reads.
  const Colour c = commands::color_value(p.color.value, kWhite);
  return fk::ColorToAlpha{{unit_component(c[0]), unit_component(c[1]), unit_component(c[2]), unit_component(c[3])},
                          unit_threshold(p.transparencyThreshold, 0.0f),
                          unit_threshold(p.opacityThreshold, 1.0f)};
}
FilterParams settings(const er::DeInterlaceCmd& p) {
  return fk::DeInterlace{p.eliminate == "evenFields", p.createBy != "duplication"};
}
FilterParams settings(const er::NtscColorsCmd&) { return fk::NtscColors{}; }
FilterParams settings(const er::TiltShiftCmd& p) {
  return fk::TiltShift{clamped(p.blur, 0, 500), num(p.centerX), num(p.centerY),
                       num(p.angle),            clamped(p.focus, 0, 2), clamped(p.transition, 0.001f, 2)};
}
FilterParams settings(const er::IrisBlurCmd& p) {
  if (auto pins = list_of<IrisPin>(p.pins)) return fk::IrisBlur{std::move(*pins)};
  return fk::IrisBlur{{IrisPin{num(p.centerX), num(p.centerY), at_least(p.radiusX, 0.001f), at_least(p.radiusY, 0.001f),
                               num(p.angle), clamped(p.roundness, 0, 100), clamped(p.feather, 0, 0.99f),
                               clamped(p.blur, 0, 500)}}};
}
FilterParams settings(const er::FieldBlurCmd& p) {
  if (auto pins = list_of<FieldPin>(p.pins)) return fk::FieldBlur{std::move(*pins)};
  return fk::FieldBlur{{FieldPin{num(p.centerX), num(p.centerY), clamped(p.blur, 0, 500)}}};
}
// Spin angles: clamped, a value too large for a float gives 0.
float bounded(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }
FilterParams settings(const er::SpinBlurCmd& p) {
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
FilterParams settings(const er::PathBlurCmd& p) {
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

// The settings of extended record P read from the parameters.
template <class P>
FilterParams read_settings(const json::Value& params) {
  return settings(fr::read_record<P>(params));
}

// The extended table, one row per record in registry order, then Color to Alpha.
template <class... P>
constexpr auto settings_rows(std::tuple<P...>*) {
  return std::to_array<fr::SettingsRow>({fr::settings_row<P>(&read_settings<P>)...,
                                         fr::settings_row<er::ColorToAlphaCmd>(&read_settings<er::ColorToAlphaCmd>)});
}
constexpr auto kExtRows = settings_rows(static_cast<er::Extended*>(nullptr));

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
  EnableFn enabled = filters::has_filterable_layer;
  RunFn run = &run_ext<P>;
  if constexpr (requires { P::kChecksItsNumbers; }) enabled = relight_enabled, run = run_relight;
  return CommandSpec{P::kId, P::kLabel, P::kMenu, schema->summary, enabled, run, std::nullopt, true, schema,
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
  return num(read_one<double>(params, key, fallback));
}

std::int64_t seed(const json::Value& params) { return read_one<fr::ExtInteger>(params, "seed", {}); }

std::array<float, 4> colour(const json::Value& params, std::string_view key, const std::array<float, 4>& fallback) {
  return colour_of(read_one<json::Value>(params, key, json::Value()), fallback);
}

UndefinedAreas undefined(const json::Value& params, std::string_view fallback) {
  return undefined_of(read_one<commands::Given<std::string>>(params, "undefinedAreas", {}), fallback);
}

template <class T>
std::optional<std::vector<T>> list(const json::Value& params) {
  return list_of<T>(read_one<json::Value>(params, kListKey<T>, json::Value()));
}

template std::optional<std::vector<Light>> list<Light>(const json::Value&);
template std::optional<std::vector<IrisPin>> list<IrisPin>(const json::Value&);
template std::optional<std::vector<FieldPin>> list<FieldPin>(const json::Value&);
template std::optional<std::vector<SpinPin>> list<SpinPin>(const json::Value&);
template std::optional<std::vector<BlurPath>> list<BlurPath>(const json::Value&);

bool paints_with_tool_colours(std::string_view id) {
  const fr::SettingsRow* row = fr::find_row(kExtRows, id);
  return row != nullptr && row->tool_colours;
}

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  // The Filter Gallery's reader takes the remaining ids when it lands.
  if (const fr::SettingsRow* row = fr::find_row(kExtRows, id)) return row->read(params);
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
  const auto v = read_one<commands::Given<json::Value>>(params, key, {});
  if (!v.given) return fallback;
  const std::string quoted = "\"" + std::string(key) + "\"";
  const json::Number* n = v.value.if_number();
  if (n == nullptr) return std::unexpected(EngineError::invalid_params(kId, quoted + " must be a number"));
  const float x = static_cast<float>(n->as_f64());
  if (!std::isfinite(x)) return std::unexpected(EngineError::invalid_params(kId, quoted + " must be finite"));
  if (x < min || x > max)
    return std::unexpected(EngineError::invalid_params(
        kId, quoted + " must be in " + relight_bound(min) + ".." + relight_bound(max)));
  return x;
}

CommandResult run_relight(Session& s, const json::Value& params) {
  constexpr std::string_view kId = er::RelightCmd::kId;
  if (!params.is_object()) return std::unexpected(EngineError::invalid_params(kId, "params must be a JSON object"));
  // Each number of the record, in its order, within the range its field gives.
  for (const commands::ParamField& field : commands::schema_of<er::RelightCmd>()->fields)
    if (auto r = relight_num(params, field.name, 0, static_cast<float>(*field.min), static_cast<float>(*field.max)); !r)
      return std::unexpected(std::move(r.error()));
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
