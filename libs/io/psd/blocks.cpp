/*
 * Translates between PSD descriptors and the document's colors, gradients and pattern fills, and
 * reads the transform and text of a type block. Reading runs from parse_fill through
 * fill_from_desc to the color, gradient and pattern readers; fill_to_desc runs the other way and
 * builds a descriptor from a fill. The functions share no mutable state and hand everything on by
 * argument and return value. Unreadable numbers in gradients and patterns fall back to defaults,
 * whereas a color lacking one component is rejected whole. Values defaulted on reading are in
 * several places left out on writing, so the defaults on both sides must stay in step.
 */
#include "io/psd/blocks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/numeric.hpp"
#include "io/psd/descriptors/gradient_bake.hpp"

namespace brevanto::io::blocks {

using psd::Value;

// Accepts any of the three numeric kinds. The unit of a UnitFloat is dropped, so 50 percent and a
// plain 50 both give 50.0, and scaling is left to the caller.
std::optional<double> num(const Value* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* d = value->as<Value::Double>()) return d->v;
  if (const auto* u = value->as<Value::UnitFloat>()) return u->v;
  if (const auto* i = value->as<Value::Integer>()) return static_cast<double>(i->v);
  return std::nullopt;
}

// The range is tested before the cast because converting a double beyond the float range is
// undefined behavior. NaN and infinity count as no number, so callers use their fallback for them.
std::optional<float> num_float(const Value* value) {
  const std::optional<double> v = num(value);
  if (!v || !std::isfinite(*v) || std::fabs(*v) > static_cast<double>(std::numeric_limits<float>::max()))
    return std::nullopt;
  return static_cast<float>(*v);
}

// The first item with the key decides: when it is not an enumeration, later items of the same key
// are not tried. The span points into the item's own bytes, so it must not outlive the items.
std::optional<std::span<const std::uint8_t>> enum_id(std::span<const psd::Item> items, std::string_view key) {
  for (const psd::Item& item : items) {
    if (!item.key.is(key)) continue;
    if (const auto* e = item.value.as<Value::Enumerated>()) return std::span(e->value.bytes.data(), e->value.bytes.size());
    return std::nullopt;
  }
  return std::nullopt;
}

// Copies the bytes that enum_id only views, so the result may outlive the items.
std::optional<psd::Bytes> enum_of(std::span<const psd::Item> items, std::string_view key) {
  if (const auto id = enum_id(items, key)) return psd::Bytes(id->begin(), id->end());
  return std::nullopt;
}

namespace {

// The numbers under `keys`, each narrowed to single precision; none when any is missing.
template <std::size_t N>
std::optional<std::array<float, N>> numbers(const psd::Descriptor& d, const std::array<std::string_view, N>& keys) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto v = num_float(d.get(keys[i]));
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

Value f(float v) { return Value::dbl(static_cast<double>(v)); }

}  // namespace

// The class id selects the component keys and their scales; alpha is set to 1 in each case. One
// missing or non-finite component gives no color at all rather than a partly defaulted one.
std::optional<Color> color_from_desc(const psd::Descriptor& d) {
  const psd::Id& k = d.class_id;
  if (k.is("Grsc")) {
    const auto g = numbers<1>(d, {"Gry "});
    if (!g) return std::nullopt;
    // Gray is held inverted: a stored 20 becomes 1 - 0.2 = 0.8. color_to_desc applies the same
    // inversion, so the two must change together.
    return Color{ColorMode::Grayscale, {1.0f - (*g)[0] / 100.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  }
  if (k.is("CMYC")) {
    const auto c = numbers<4>(d, {"Cyn ", "Mgnt", "Ylw ", "Blck"});
    if (!c) return std::nullopt;
    return Color{ColorMode::Cmyk, {(*c)[0] / 100.0f, (*c)[1] / 100.0f, (*c)[2] / 100.0f, (*c)[3] / 100.0f}, 1.0f};
  }
  if (k.is("LbCl")) {
    const auto c = numbers<3>(d, {"Lmnc", "A   ", "B   "});
    if (!c) return std::nullopt;
    // The A and B axes are shifted so that -128 maps to 0 and 127 to 1; a neutral 0 becomes 128 /
    // 255, about 0.502.
    return Color{ColorMode::Lab, {(*c)[0] / 100.0f, ((*c)[1] + 128.0f) / 255.0f, ((*c)[2] + 128.0f) / 255.0f, 0.0f},
                 1.0f};
  }
  // Every class not handled above is read as RGB, whatever its id. The presence of "redFloat"
  // commits to the float keys, which are taken unscaled; if one of the other two is missing, the 0
  // to 255 keys are not tried.
  if (d.get("redFloat") != nullptr) {
    const auto c = numbers<3>(d, {"redFloat", "greenFloat", "blueFloat"});
    if (!c) return std::nullopt;
    return Color{ColorMode::Rgb, {(*c)[0], (*c)[1], (*c)[2], 0.0f}, 1.0f};
  }
  const auto c = numbers<3>(d, {"Rd  ", "Grn ", "Bl  "});
  if (!c) return std::nullopt;
  return Color{ColorMode::Rgb, {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f, 0.0f}, 1.0f};
}

// Inverse of color_from_desc, with the same scales. Alpha is not written here; gradient_desc_with
// stores it in the transparency stops instead.
psd::Descriptor color_to_desc(const Color& c) {
  switch (c.mode) {
    case ColorMode::Grayscale: return psd::Descriptor::create("Grsc").with("Gry ", f((1.0f - c.c[0]) * 100.0f));
    case ColorMode::Cmyk:
      return psd::Descriptor::create("CMYC")
          .with("Cyn ", f(c.c[0] * 100.0f))
          .with("Mgnt", f(c.c[1] * 100.0f))
          .with("Ylw ", f(c.c[2] * 100.0f))
          .with("Blck", f(c.c[3] * 100.0f));
    case ColorMode::Lab:
      return psd::Descriptor::create("LbCl")
          .with("Lmnc", f(c.c[0] * 100.0f))
          .with("A   ", f(c.c[1] * 255.0f - 128.0f))
          .with("B   ", f(c.c[2] * 255.0f - 128.0f));
    // RGB and any mode without a case of its own are written as 0 to 255 components, so a color
    // read from the float keys does not get them back.
    default: {
      const auto rgb = c.to_rgb();
      return psd::Descriptor::create("RGBC")
          .with("Rd  ", f(rgb[0] * 255.0f))
          .with("Grn ", f(rgb[1] * 255.0f))
          .with("Bl  ", f(rgb[2] * 255.0f));
    }
  }
}

// ---- Gradient descriptors ----

namespace {

// The first item with `key`.
const Value* first(std::span<const psd::Item> items, std::string_view key) {
  for (const psd::Item& item : items)
    if (item.key.is(key)) return &item.value;
  return nullptr;
}

// The descriptor of an "Objc" or "GlbO" value.
const psd::Descriptor* object_of(const Value* v) { return v == nullptr ? nullptr : v->object(true); }

// The number under `key`, narrowed; `fallback` when there is none.
float number_or(std::span<const psd::Item> items, std::string_view key, float fallback) {
  return num_float(first(items, key)).value_or(fallback);
}

// A "bool" under `key`; `fallback` when missing or of another kind.
bool flag_or(std::span<const psd::Item> items, std::string_view key, bool fallback) {
  const Value* v = first(items, key);
  if (v == nullptr) return fallback;
  const auto* b = v->as<Value::Boolean>();
  return b != nullptr ? b->v : fallback;
}

// Locations are stored in units of 1/4096: 2048 becomes 0.5. A missing location puts the stop at
// 0.
float location_of(std::span<const psd::Item> items) {
  const auto v = num_float(first(items, "Lctn"));
  return v ? *v * (1.0f / 4096.0f) : 0.0f;
}

float smoothness_of(std::span<const psd::Item> items) {
  const auto v = num_float(first(items, "Intr"));
  return v ? *v * (1.0f / 4096.0f) : 0.0f;
}

// The elements of the first `key` item when it is a "VlLs"; none otherwise.
const std::vector<Value>* list_of(std::span<const psd::Item> items, std::string_view key) {
  const Value* v = first(items, key);
  if (v == nullptr) return nullptr;
  const auto* l = v->as<Value::List>();
  return l != nullptr ? &l->values : nullptr;
}

// Stop indices ordered by location (stable, total order).
template <class Loc>
std::vector<std::size_t> sorted_order(std::size_t n, Loc loc) {
  // Sorting indices rather than the stops lets callers put the colors and their separate midpoint
  // list into the same order. Stops at one location keep their file order, which matters for hard
  // color edges.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return gradient_bake::total_order_key(loc(a)) < gradient_bake::total_order_key(loc(b));
  });
  return order;
}

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t round_long(float v) { return sat_i32(std::round(static_cast<double>(v))); }

}  // namespace

// Collects the stops as stored, with midpoints and smoothness beside them but not yet applied;
// gradient_from_desc decides whether to bake them in. Color stops come out sorted by location,
// opacity stops in file order.
RawStops gradient_stops_raw(std::span<const psd::Item> items) {
  RawStops raw;
  ColorStops stops;
  std::vector<float> mids;
  if (const auto* clrs = list_of(items, "Clrs")) {
    for (const Value& e : *clrs) {
      const auto* o = e.as<Value::Object>();
      if (o == nullptr || o->d.items.empty()) continue;
      const auto& it = o->d.items;
      const psd::Descriptor* cd = object_of(first(it, "Clr "));
      const auto color = cd != nullptr ? color_from_desc(*cd) : std::nullopt;
      // Nothing is appended until the color is known to be good, so stops and mids stay the same
      // length and share their indices.
      if (!color) continue;
      const auto m = num_float(first(it, "Mdpn"));
      stops.emplace_back(location_of(it), *color);
      mids.push_back(m ? *m / 100.0f : 0.5f);
    }
  }
  const auto order = sorted_order(stops.size(), [&](std::size_t k) { return stops[k].first; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    raw.stops.push_back(stops[order[k]]);
    // A stop's midpoint describes the segment that ends at it, so the first sorted stop's is
    // dropped and n stops yield n - 1 midpoints. Stops at 0, 2048 and 4096 with midpoints 50, 30
    // and 70 give 0.3 and 0.7.
    if (k > 0) raw.midpoints.push_back(mids[order[k]]);
  }
  raw.smoothness = smoothness_of(items);
  if (const auto* trns = list_of(items, "Trns")) {
    for (const Value& e : *trns) {
      const auto* o = e.as<Value::Object>();
      if (o == nullptr) continue;
      // An empty object still counts here, as full opacity at location 0, while an empty color
      // stop is skipped.
      if (o->d.items.empty()) {
        raw.opacity_stops.emplace_back(0.0f, 1.0f);
        continue;
      }
      const auto op = num_float(first(o->d.items, "Opct"));
      raw.opacity_stops.emplace_back(location_of(o->d.items), op ? *op / 100.0f : 1.0f);
    }
  }
  return raw;
}

// Reuses the color baking for opacity: each opacity is wrapped as a gray RGB color, baked, and
// read back from the red channel. The classic space is used whatever method the gradient names for
// its colors.
std::vector<std::pair<float, float>> smoothed_opacity_stops(std::span<const psd::Item> items) {
  const auto* trns = list_of(items, "Trns");
  if (trns == nullptr || trns->empty()) return {};
  ColorStops stops;
  std::vector<float> mids;
  for (const Value& e : *trns) {
    const auto* o = e.as<Value::Object>();
    if (o == nullptr) continue;
    const auto& it = o->d.items;
    const auto op = num_float(first(it, "Opct"));
    const auto m = num_float(first(it, "Mdpn"));
    const float a = op ? *op / 100.0f : 1.0f;
    stops.emplace_back(location_of(it), Color{ColorMode::Rgb, {a, a, a, 0.0f}, 1.0f});
    mids.push_back(m ? *m / 100.0f : 0.5f);
  }
  const auto order = sorted_order(stops.size(), [&](std::size_t k) { return stops[k].first; });
  std::vector<float> midpoints;
  for (std::size_t k = 1; k < order.size(); ++k) midpoints.push_back(mids[order[k]]);
  // A single stop has no segment to smooth and passes through unchanged.
  if (stops.size() >= 2)
    stops = gradient_bake::bake(std::move(stops), midpoints, gradient_bake::kClassic, smoothness_of(items));
  std::vector<std::pair<float, float>> out;
  out.reserve(stops.size());
  for (const auto& [loc, c] : stops) out.emplace_back(loc, c.to_rgb()[0]);
  return out;
}

// Builds the "Grdn" object that gradient_stops_raw reads. midpoints[i] belongs to the segment
// between sorted stops i and i + 1, the same layout the reader produces.
psd::Descriptor gradient_desc_with(const ColorStops& stops, std::span<const std::pair<float, float>> opacity_stops,
                                   std::span<const float> midpoints) {
  ColorStops sorted = stops;
  // Midpoints refer to segments in location order, so the stops must be sorted to match them.
  // Without midpoints there is nothing to line up, and the given order is kept.
  if (!midpoints.empty() && sorted.size() > 1)
    std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) {
      return gradient_bake::total_order_key(a.first) < gradient_bake::total_order_key(b.first);
    });
  const auto lctn = [](float loc) { return Value::integer(round_long(loc * 4096.0f)); };
  std::vector<Value> clrs;
  clrs.reserve(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // The first stop ends no segment, so it gets a neutral 50, which the reader discards.
    std::int32_t mid = 50;
    if (i > 0) {
      // A list that is too short is filled up with 0.5. The clamp limits the stored value to 5
      // through 95: 0.3 is written as 30, 0.01 as 5.
      const float m = i - 1 < midpoints.size() ? midpoints[i - 1] : 0.5f;
      mid = round_long(std::clamp(m, 0.05f, 0.95f) * 100.0f);
    }
    clrs.push_back(Value::obj(psd::Descriptor::create("Clrt")
                                  .with("Clr ", Value::obj(color_to_desc(sorted[i].second)))
                                  .with("Type", Value::enumerated("Clry", "UsrS"))
                                  .with("Lctn", lctn(sorted[i].first))
                                  .with("Mdpn", Value::integer(mid))));
  }
  const auto trns_stop = [&](float loc, float opacity) {
    return Value::obj(psd::Descriptor::create("TrnS")
                          .with("Opct", Value::unit_float("#Prc", static_cast<double>(opacity * 100.0f)))
                          .with("Lctn", lctn(loc))
                          .with("Mdpn", Value::integer(50)));
  };
  // Without separate opacity stops, each color stop's alpha is written as a transparency stop at
  // the same location, so the list has as many entries as there are colors.
  std::vector<Value> trns;
  if (opacity_stops.empty())
    for (const auto& [loc, c] : sorted) trns.push_back(trns_stop(loc, c.alpha));
  else
    for (const auto& [loc, op] : opacity_stops) trns.push_back(trns_stop(loc, op));
  // Smoothness is written as 0: whatever smoothing was applied on reading is already part of the
  // baked stops, and a stored value would smooth them a second time when read back.
  return psd::Descriptor::create("Grdn")
      .with("Nm  ", Value::text_nul("Custom"))
      .with("GrdF", Value::enumerated("GrdF", "CstS"))
      .with("Intr", Value::dbl(0.0))
      .with("Clrs", Value::list(std::move(clrs)))
      .with("Trns", Value::list(std::move(trns)));
}

// ---- Fill descriptors ----

namespace {

// Serves both gradient_style and gradient_style_id. The trailing space in ids such as "Lnr " is
// part of the id, since the comparison covers the full length.
constexpr std::pair<effects::GradientStyle, std::string_view> kStyles[] = {
    {effects::GradientStyle::Linear, "Lnr "},    {effects::GradientStyle::Radial, "Rdl "},
    {effects::GradientStyle::Angle, "Angl"},     {effects::GradientStyle::Reflected, "Rflc"},
    {effects::GradientStyle::Diamond, "Dmnd"},
};

std::string text_of(std::span<const psd::Item> items, std::string_view key) {
  const Value* v = first(items, key);
  const auto* t = v != nullptr ? v->as<Value::Text>() : nullptr;
  return t != nullptr ? t->s.to_string_lossy() : std::string{};
}

// The two numbers of a "Pnt " object under `key`; (0, 0) when it is not an object.
std::pair<float, float> point_of(std::span<const psd::Item> items, std::string_view key, float divisor) {
  const psd::Descriptor* p = object_of(first(items, key));
  if (p == nullptr) return {0.0f, 0.0f};
  return {number_or(p->items, "Hrzn", 0.0f) / divisor, number_or(p->items, "Vrtc", 0.0f) / divisor};
}

Value angle_value(float degrees) { return Value::unit_float("#Ang", static_cast<double>(degrees)); }
Value percent_value(float v) { return Value::unit_float("#Prc", static_cast<double>(v * 100.0f)); }

// Always yields a fill: each missing property takes a default, and a gradient without usable color
// stops becomes black to white.
Fill gradient_from_desc(const psd::Descriptor& d) {
  Fill::Gradient g;
  g.angle = 90.0f;
  const auto& it = d.items;
  if (!it.empty()) {
    g.angle = number_or(it, "Angl", 90.0f);
    g.scale = number_or(it, "Scl ", 100.0f) / 100.0f;
    if (const psd::Descriptor* grad = object_of(first(it, "Grad"))) {
      const auto method = enum_of(it, "gs99");
      const std::uint8_t space = gradient_bake::space_of_method(
          method ? std::string_view(reinterpret_cast<const char*>(method->data()), method->size()) : std::string_view{});
      RawStops raw = gradient_stops_raw(grad->items);
      g.stops = std::move(raw.stops);
      g.midpoints = std::move(raw.midpoints);
      const bool all_lab =
          std::ranges::all_of(g.stops, [](const auto& s) { return s.second.mode == ColorMode::Lab; });
      // Baking replaces the stops with ones that carry the interpolation themselves. It is done
      // when all colors are Lab, when there is smoothing, or when the method is not the classic
      // one. The midpoints are cleared afterwards because they describe the segments of the old
      // stops and would be applied twice.
      if (g.stops.size() >= 2 && (all_lab || raw.smoothness > 0.0f || space != gradient_bake::kClassic)) {
        g.stops = gradient_bake::bake(std::move(g.stops), g.midpoints, space, raw.smoothness);
        g.midpoints.clear();
      }
      // Midpoints that all sit at the center say nothing beyond the default, and the writer turns
      // an empty list back into 50 for every stop.
      if (std::ranges::all_of(g.midpoints, [](float m) { return std::fabs(m - 0.5f) < 0.001f; })) g.midpoints.clear();
      g.opacity_stops = smoothed_opacity_stops(grad->items);
      // Fully opaque stops are dropped as well; an empty list makes gradient_desc_with take the
      // opacity from the color stops' alpha.
      if (std::ranges::all_of(g.opacity_stops, [](const auto& o) { return o.second >= 0.9999f; }))
        g.opacity_stops.clear();
    }
    // Offsets are stored as percentages: 25 becomes 0.25.
    g.offset = point_of(it, "Ofst", 100.0f);
    g.style = gradient_style(it);
    g.reverse = flag_or(it, "Rvrs", false);
    g.dither = flag_or(it, "Dthr", false);
    g.align = flag_or(it, "Algn", true);
  }
  // Covers an empty descriptor, a missing "Grad" object and color stops that were all unreadable,
  // so the result has at least two stops.
  if (g.stops.empty())
    g.stops = {{0.0f, Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}}, {1.0f, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}}};
  return Fill{std::move(g)};
}

}  // namespace

// A missing, unknown or non-enumerated "Type" reads as linear.
effects::GradientStyle gradient_style(std::span<const psd::Item> items) {
  const auto id = enum_of(items, "Type");
  if (!id) return effects::GradientStyle::Linear;
  const std::string_view v(reinterpret_cast<const char*>(id->data()), id->size());
  for (const auto& [style, name] : kStyles)
    if (v == name) return style;
  return effects::GradientStyle::Linear;
}

std::string_view gradient_style_id(effects::GradientStyle style) {
  for (const auto& [s, name] : kStyles)
    if (s == style) return name;
  return "Lnr ";
}

// A missing or non-object "Ptrn" gives two empty strings, the same as an object with neither text.
std::pair<std::string, std::string> pattern_ref(std::span<const psd::Item> items) {
  const psd::Descriptor* p = object_of(first(items, "Ptrn"));
  if (p == nullptr) return {};
  return {text_of(p->items, "Nm  "), text_of(p->items, "Idnt")};
}

// An empty id is left out; pattern_ref reads the missing key back as an empty string.
psd::Descriptor pattern_ref_desc(std::string_view name, std::string_view id) {
  psd::Descriptor d = psd::Descriptor::create("Ptrn").with("Nm  ", Value::text_nul(name));
  if (!id.empty()) d = std::move(d).with("Idnt", Value::text_nul(id));
  return d;
}

// The phase is taken as stored, with divisor 1, unlike a gradient's offset, which is divided by
// 100.
PatternPlacement pattern_placement(std::span<const psd::Item> items) {
  return PatternPlacement{number_or(items, "Angl", 0.0f), flag_or(items, "Algn", true), point_of(items, "phase", 1.0f)};
}

psd::Descriptor with_pattern_placement(psd::Descriptor d, bool link, float angle, float phase_x, float phase_y) {
  // Angle 0 is omitted because pattern_placement assumes 0 when the key is missing. The link flag
  // and phase are written even at their defaults.
  if (angle != 0.0f) d = std::move(d).with("Angl", angle_value(angle));
  return std::move(d)
      .with("Algn", Value::boolean(link))
      .with("phase", Value::obj(psd::Descriptor::create("Pnt ")
                                    .with("Hrzn", Value::dbl(static_cast<double>(phase_x)))
                                    .with("Vrtc", Value::dbl(static_cast<double>(phase_y)))));
}

// Only a solid fill can fail for its content, when its color is unreadable. Pattern and gradient
// fills use defaults instead, so for them a result does not prove that the descriptor was
// complete.
std::optional<Fill> fill_from_desc(std::string_view key, const psd::Descriptor& d) {
  if (key == "SoCo") {
    const psd::Descriptor* c = object_of(d.get("Clr "));
    const auto color = c != nullptr ? color_from_desc(*c) : std::nullopt;
    if (!color) return std::nullopt;
    return Fill{Fill::Solid{*color}};
  }
  if (key == "PtFl") {
    Fill::Pattern p;
    std::tie(p.name, p.id) = pattern_ref(d.items);
    p.scale = number_or(d.items, "Scl ", 100.0f) / 100.0f;
    const PatternPlacement pl = pattern_placement(d.items);
    p.angle = pl.angle;
    p.link = pl.link;
    p.phase = pl.phase;
    return Fill{std::move(p)};
  }
  if (key == "GdFl") return gradient_from_desc(d);
  return std::nullopt;
}

// The descriptor must start at the first byte of data. No result can mean a failed parse, an
// unsupported key or an unreadable solid color.
std::optional<Fill> parse_fill(std::string_view key, std::span<const std::uint8_t> data) {
  auto parsed = psd::VersionedDescriptor::parse_prefix(data);
  if (!parsed) return std::nullopt;
  return fill_from_desc(key, parsed->first.descriptor);
}

std::pair<std::string, psd::Descriptor> fill_to_desc(const Fill& fill) {
  if (const auto* s = std::get_if<Fill::Solid>(&fill.value))
    return {"SoCo", psd::Descriptor::create("null").with("Clr ", Value::obj(color_to_desc(s->color)))};
  if (const auto* p = std::get_if<Fill::Pattern>(&fill.value)) {
    psd::Descriptor d = psd::Descriptor::create("null")
                            .with("Scl ", percent_value(p->scale))
                            .with("Ptrn", Value::obj(pattern_ref_desc(p->name, p->id)));
    return {"PtFl", with_pattern_placement(std::move(d), p->link, p->angle, p->phase.first, p->phase.second)};
  }
  // Whatever is neither solid nor pattern must be a gradient here; std::get throws for any other
  // alternative, so a new kind of fill needs its own branch above.
  const auto& g = std::get<Fill::Gradient>(fill.value);
  psd::Descriptor d = psd::Descriptor::create("null")
                          .with("Angl", angle_value(g.angle))
                          .with("Type", Value::enumerated("GrdT", gradient_style_id(g.style)))
                          .with("Scl ", percent_value(g.scale))
                          .with("Grad", Value::obj(gradient_desc_with(g.stops, g.opacity_stops, g.midpoints)));
  // These four are written only when they differ from what gradient_from_desc assumes for a
  // missing key: not reversed, not dithered, aligned, offset (0, 0). Changing a default there
  // alters how the written files read back.
  if (g.reverse) d = std::move(d).with("Rvrs", Value::boolean(true));
  if (g.dither) d = std::move(d).with("Dthr", Value::boolean(true));
  if (!g.align) d = std::move(d).with("Algn", Value::boolean(false));
  if (g.offset.first != 0.0f || g.offset.second != 0.0f)
    d = std::move(d).with("Ofst", Value::obj(psd::Descriptor::create("Pnt ")
                                                 .with("Hrzn", percent_value(g.offset.first))
                                                 .with("Vrtc", percent_value(g.offset.second))));
  return {"GdFl", std::move(d)};
}

// The six doubles occupy bytes 2 to 49 and the text descriptor starts at byte 52, so the size
// check covers both the loops and subspan(52). Shorter data gives no record.
std::optional<TypeRecord> parse_tysh(std::span<const std::uint8_t> data) {
  if (data.size() < 52) return std::nullopt;
  TypeRecord out;
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint64_t bits = 0;
    // Builds each big-endian double byte by byte, independent of the machine's byte order: 3F F0
    // followed by six zero bytes becomes 1.0.
    for (std::size_t b = 0; b < 8; ++b) bits = bits << 8 | data[2 + 8 * i + b];
    out.transform[i] = std::bit_cast<double>(bits);
  }
  // The text is optional: if the descriptor cannot be parsed or has no "Txt " string, the record
  // is still returned with its transform.
  if (const auto text = psd::VersionedDescriptor::parse_prefix(data.subspan(52)))
    if (const psd::Value* v = text->first.descriptor.get("Txt "))
      if (const auto* t = v->as<psd::Value::Text>()) out.text = t->s.to_string_lossy();
  return out;
}

}  // namespace brevanto::io::blocks
