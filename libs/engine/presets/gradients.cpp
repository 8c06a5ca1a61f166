/*
 * Turns gradient presets between their JSON forms and the concrete colour stops that get painted.
 * Input comes in through from_params (commands, with range fixing) or read_stored (saved data,
 * kept as written), and goes out through to_json or stored. For painting, colour_stops replaces
 * the foreground and background markers by real colours, clamps and sorts; fill_stops then hands
 * opacity out as a separate list, while resolve and doc_stops fold it into alpha through
 * apply_opacity. The interpolating code relies on sorted lists, so clamping and sorting come
 * before it. The built-in groups are assembled from hex texts at the end.
 */
#include "engine/presets/gradients.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace brevanto::presets::gradients {

namespace {

// Serves two purposes: how far an opacity may lie from 1 and still count as opaque, and how close
// two stop positions may lie in apply_opacity before they merge into one.
constexpr float kOpaque = 1e-6f;

// JSON has no notation for NaN or infinity, so such a float becomes a default json::Value instead
// of a number. Finite floats widen to double exactly.
json::Value f64(float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(); }
// A NaN fails both comparisons in std::clamp and comes back as NaN; sort_stops still gives it a
// fixed place because it orders by bits.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Plain ASCII ranges, independent of the locale and well defined for negative char values.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rgb member counts only for Kind::Rgb; for the two markers it is ignored in favour of the
// caller's colours.
Rgb color_of(const StopColor& c, const Rgb& fg, const Rgb& bg) {
  return c.kind == StopColor::Kind::Foreground ? fg : c.kind == StopColor::Kind::Background ? bg : c.rgb;
}

// Alpha is 1 throughout; opacity is the callers' concern. A preset without colour stops still
// yields two stops, so the result is never empty.
Resolved colour_stops(const GradientPreset& p, const Rgb& fg, const Rgb& bg) {
  Resolved out;
  if (p.stops.empty()) {
    out = {{0.0f, {fg[0], fg[1], fg[2], 1.0f}}, {1.0f, {bg[0], bg[1], bg[2], 1.0f}}};
  } else {
    for (const auto& [t, c] : p.stops) {
      const Rgb v = color_of(c, fg, bg);
      out.emplace_back(clamp01(t), Rgba4{v[0], v[1], v[2], 1.0f});
    }
  }
  // Sorting follows clamping so that stops pushed onto the same edge keep their list order:
  // locations -0.2 and 0 both become 0 and stay in the order given.
  sort_stops(out);
  return out;
}

// True for an empty list. A NaN opacity fails the comparison and makes the list count as not
// opaque.
bool all_opaque(const OpacityStops& o) {
  return std::all_of(o.begin(), o.end(), [](const auto& e) { return std::fabs(e.second - 1.0f) <= kOpaque; });
}

OpacityStops clamped_sorted(const OpacityStops& o) {
  OpacityStops out;
  for (const auto& [t, v] : o) out.emplace_back(clamp01(t), clamp01(v));
  sort_stops(out);
  return out;
}

// Rgb uses three channels, so the fourth is filled with 0 and alpha travels in its own member.
Color rgb_color(const Rgba4& v) { return Color{ColorMode::Rgb, {v[0], v[1], v[2], 0.0f}, v[3]}; }

// Rounds to the nearest of 256 levels, halves upward: 0.5 gives 127.5, then 128, written "80".
std::string hex_byte(float v) {
  const double scaled = std::round(static_cast<double>(clamp01(v)) * 255.0);
  const int b = std::min(255, static_cast<int>(scaled));
  constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// The value at x by the apply_opacity rule (linear, factor 1 for equal locations).
template <class T, class Lerp>
T at(const std::vector<std::pair<float, T>>& stops, float x, Lerp lerp) {
  // The list must be sorted and not empty, since front() is read unchecked; apply_opacity ensures
  // both before calling.
  if (x <= stops.front().first) return stops.front().second;
  for (std::size_t i = 1; i < stops.size(); ++i)
    if (stops[i].first >= x) {
      const auto& [l0, v0] = stops[i - 1];
      const auto& [l1, v1] = stops[i];
      // The first stop at or after x ends the span, so at a shared location the earlier stop's
      // value applies exactly there and the later one's just beyond. With 1 and then 0 both at
      // 0.5, x = 0.5 gives 1 and x = 0.6 starts from 0.
      return lerp(v0, v1, l1 > l0 ? (x - l0) / (l1 - l0) : 1.0f);
    }
  return stops.back().second;
}

// Returns null for a fixed RGB colour, which tells to_json and stored to write the components;
// test for null before making a string of it.
const char* colour_name(const StopColor& c) {
  return c.kind == StopColor::Kind::Foreground ? "foreground" : c.kind == StopColor::Kind::Background ? "background" : nullptr;
}

// Narrows to float without any range check, so stored locations and opacities outside 0..1 pass
// through.
std::expected<float, std::string> stored_number(const json::Value& v, std::string_view what) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return std::unexpected("invalid type: " + std::string(what) + " is not a number");
  return static_cast<float>(n->as_f64());
}

// Accepts a bare word or an object with a single key; {"foreground": null} reads the same as
// "foreground".
std::expected<StopColor, std::string> stored_colour(const json::Value& v) {
  if (const std::string* s = v.if_string()) {
    if (*s == "foreground") return StopColor::foreground();
    if (*s == "background") return StopColor::background();
    return std::unexpected("unknown variant `" + *s + "`, expected one of `foreground`, `background`, `rgb`");
  }
  const json::Object* o = v.if_object();
  // Exactly one entry is required before begin() is dereferenced below.
  if (o == nullptr || o->size() != 1)
    return std::unexpected(std::string("a stop colour is \"foreground\", \"background\" or {\"rgb\": [r, g, b]}"));
  const auto& [key, value] = *o->begin();
  if (key == "foreground" || key == "background") {
    if (!value.is_null()) return std::unexpected("invalid type: `" + key + "` takes no value");
    return key == "foreground" ? StopColor::foreground() : StopColor::background();
  }
  if (key != "rgb") return std::unexpected("unknown variant `" + key + "`, expected one of `foreground`, `background`, `rgb`");
  const json::Array* a = value.if_array();
  if (a == nullptr) return std::unexpected(std::string("invalid type: `rgb` is not an array"));
  if (a->size() != 3) return std::unexpected("invalid length " + std::to_string(a->size()) + ", expected 3 numbers");
  // A default StopColor already has Kind::Rgb, so filling the three components is enough.
  StopColor c;
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = stored_number((*a)[i], "an rgb component");
    if (!n) return std::unexpected(n.error());
    c.rgb[i] = *n;
  }
  return c;
}

// A list of two-element stops, each read by `second`.
template <class T, class Second>
std::expected<std::vector<std::pair<float, T>>, std::string> stored_list(const json::Value& v, std::string_view what,
                                                                         Second second) {
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::unexpected("invalid type: `" + std::string(what) + "` is not an array");
  // The count is checked before any element is read, so an oversized list costs no parsing.
  if (a->size() > kMaxStops)
    return std::unexpected(std::string(what == "stops" ? "too many colour stops" : "too many opacity stops") +
                           " (max 1024)");
  std::vector<std::pair<float, T>> out;
  for (const json::Value& e : *a) {
    const json::Array* pair = e.if_array();
    if (pair == nullptr || pair->size() != 2)
      return std::unexpected("an element of `" + std::string(what) + "` is not a [location, value] pair");
    auto t = stored_number((*pair)[0], "a location");
    if (!t) return std::unexpected(t.error());
    // `second` returns an expected with a text error; the first failure ends the read and drops
    // the stops gathered so far.
    auto value = second((*pair)[1]);
    if (!value) return std::unexpected(value.error());
    out.emplace_back(*t, std::move(*value));
  }
  return out;
}

// Stop i of n at i / (max(n, 2) - 1), each an Rgb colour.
GradientPreset spaced(std::string name, std::span<const std::string_view> hex_texts) {
  GradientPreset p{std::move(name), {}, {}};
  // Taking at least 2 keeps the divisor at 1 or more: one text lands at 0 instead of 0/0, and an
  // empty list does not wrap the unsigned subtraction. Three texts give a divisor of 2 and
  // locations 0, 0.5 and 1.
  const float last = static_cast<float>(std::max<std::size_t>(hex_texts.size(), 2) - 1);
  for (std::size_t i = 0; i < hex_texts.size(); ++i)
    p.stops.emplace_back(static_cast<float>(i) / last, StopColor{StopColor::Kind::Rgb, hex(hex_texts[i])});
  return p;
}

}  // namespace

GradientPreset GradientPreset::create(std::string name, std::initializer_list<std::string_view> hex_texts) {
  // The list becomes a span over the caller's array, which lives until the call ends; spaced keeps
  // no reference to it.
  return spaced(std::move(name), hex_texts);
}

// colour_stops supplies the sorted list that apply_opacity needs.
Resolved GradientPreset::resolve(const Rgb& foreground, const Rgb& background) const {
  return apply_opacity(colour_stops(*this, foreground, background), opacity);
}

// Keeps the two lists apart, so colour stops stay at their own positions; doc_stops instead may
// return the resampled positions of apply_opacity.
std::pair<ColorStops, OpacityStops> GradientPreset::fill_stops(const Rgb& foreground, const Rgb& background) const {
  ColorStops colours;
  for (const auto& [t, v] : colour_stops(*this, foreground, background)) colours.emplace_back(t, rgb_color(v));
  OpacityStops o = clamped_sorted(opacity);
  // An opacity list that changes nothing is returned empty, matching the early return in
  // apply_opacity.
  if (all_opaque(o)) o.clear();
  return {std::move(colours), std::move(o)};
}

ColorStops GradientPreset::doc_stops(const Rgb& foreground, const Rgb& background) const {
  ColorStops out;
  for (const auto& [t, v] : resolve(foreground, background)) out.emplace_back(t, rgb_color(v));
  return out;
}

// This form loses precision: colours shrink to 8 bits per channel and opacities to whole percent.
// Use stored where the preset must be read back unchanged.
json::Value GradientPreset::to_json() const {
  json::Array s, tr;
  for (const auto& [t, c] : stops) {
    const char* word = colour_name(c);
    s.push_back(json::Value(json::Array{
        f64(t), json::Value(word != nullptr ? std::string(word) : "#" + hex_byte(c.rgb[0]) + hex_byte(c.rgb[1]) + hex_byte(c.rgb[2]))}));
  }
  for (const auto& [t, o] : opacity) {
    // Halves round away from zero: an opacity of 0.125 gives 12.5 and is written as 13. The finite
    // check below comes before the cast because converting NaN or infinity to an integer is
    // undefined.
    const double pct = std::round(static_cast<double>(o) * 100.0);
    tr.push_back(json::Value(json::Array{f64(t), std::isfinite(pct) ? json::Value(static_cast<std::int64_t>(pct)) : json::Value()}));
  }
  return json::Value(json::Object{{"name", json::Value(name)}, {"stops", json::Value(std::move(s))},
                                  {"transparency", json::Value(std::move(tr))}});
}

// Alpha is blended like the colour channels, without premultiplying, and f is not clamped.
Rgba4 lerp4(const Rgba4& a, const Rgba4& b, float f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, a[3] + (b[3] - a[3]) * f};
}

// Scans from the front on each call, so the list must be sorted and the cost grows with the stop
// count.
std::optional<Rgba4> sample(const Resolved& stops, float t) {
  if (stops.empty()) return std::nullopt;
  if (t <= stops.front().first || stops.size() == 1) return stops.front().second;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const float p1 = stops[i].first;
    if (t <= p1) {
      const float p0 = stops[i - 1].first;
      // With stops at 0.2 and 0.6, t = 0.3 gives a factor of 0.1 / 0.4 = 0.25.
      return lerp4(stops[i - 1].second, stops[i].second, p1 > p0 ? (t - p0) / (p1 - p0) : 1.0f);
    }
  }
  return stops.back().second;
}

Rgb hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Channels start at 0 and keep that value when their pair is skipped: "#ff80" gives 1, 128/255
  // and 0.
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The digit check must precede std::stoi, which throws on text it cannot convert. A bad pair
    // is skipped on its own, so the pairs after it are still read.
    if (text.size() < 2 * i + 2 || !is_hex_digit(text[2 * i]) || !is_hex_digit(text[2 * i + 1])) continue;
    out[i] = static_cast<float>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16)) / 255.0f;
  }
  return out;
}

std::expected<StopColor, EngineError> stop_color_text(std::string_view text, std::string_view id) {
  if (text == "foreground") return StopColor::foreground();
  if (text == "background") return StopColor::background();
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  // Stricter than hex: exactly six digits must remain, so the short form "#fff" is refused instead
  // of being read with missing channels.
  if (rest.size() != 6 || !std::all_of(rest.begin(), rest.end(), is_hex_digit))
    return std::unexpected(bad(id, "bad stop colour `" + std::string(text) + "`"));
  return StopColor{StopColor::Kind::Rgb, hex(rest)};
}

std::expected<GradientPreset, EngineError> from_params(std::string name, const std::optional<json::Value>& stops,
                                                       const std::optional<json::Value>& transparency,
                                                       std::string_view id) {
  // An absent value and one that is no array both end in the same "missing" error.
  const json::Array* list = stops ? stops->if_array() : nullptr;
  if (list == nullptr) return std::unexpected(bad(id, "missing `stops`"));
  // Sampling is quadratic in the stop count, so the bound comes before any work.
  if (list->size() > kMaxStops) return std::unexpected(bad(id, "too many colour stops (max 1024)"));
  GradientPreset p{std::move(name), {}, {}};
  const std::size_t n = list->size();
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& e = (*list)[i];
    // The default location comes from the position in the whole list, even if other entries carry
    // their own: a bare text in the middle of three entries gets 1/2. The test for n < 2 avoids
    // dividing by zero.
    float location = n < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1);
    const std::string* text = e.if_string();
    // A pair counts only when its first element is a number, which is what lets the location be
    // read through if_number without a null check.
    if (const json::Array* pair = e.if_array(); pair != nullptr && pair->size() == 2 && (*pair)[0].is_number()) {
      text = (*pair)[1].if_string();
      location = static_cast<float>((*pair)[0].if_number()->as_f64());
    } else if (text == nullptr || e.is_array()) {
      text = nullptr;
    }
    // Collects every wrong shape: an array of another length, a location that is no number, a
    // colour that is no string, or an entry of another type.
    if (text == nullptr) return std::unexpected(bad(id, R"(stops are [location, "#rrggbb"|"foreground"|"background"])"));
    auto c = stop_color_text(*text, id);
    if (!c) return std::unexpected(std::move(c.error()));
    p.stops.emplace_back(clamp01(location), *c);
  }
  // Checked after the entries are read, so a single stop with a bad colour reports the colour, not
  // the count.
  if (p.stops.size() < 2) return std::unexpected(bad(id, "a gradient needs at least 2 colour stops"));
  sort_stops(p.stops);
  return with_transparency(std::move(p), transparency, id);
}

std::expected<std::optional<OpacityStops>, EngineError> transparency_param(const std::optional<json::Value>& value,
                                                                          std::string_view id) {
  // An empty optional means "not given", which differs from a given empty array: that returns an
  // engaged, empty list and lets with_transparency remove the existing opacity stops.
  if (!value) return std::optional<OpacityStops>{};
  const json::Array* list = value->if_array();
  if (list == nullptr) return std::unexpected(bad(id, "`transparency` is [[location, opacity %], …]"));
  if (list->size() > kMaxStops) return std::unexpected(bad(id, "too many opacity stops (max 1024)"));
  OpacityStops out;
  for (const json::Value& e : *list) {
    const json::Array* pair = e.if_array();
    if (pair == nullptr || pair->size() != 2) return std::unexpected(bad(id, "an opacity stop is [location 0..1, opacity 0..100]"));
    const json::Number* l = (*pair)[0].if_number();
    const json::Number* o = (*pair)[1].if_number();
    // Finiteness is tested after narrowing to float, because a number such as 1e300 is finite as a
    // double but not as a float.
    if (l == nullptr || o == nullptr || !std::isfinite(static_cast<float>(l->as_f64())) ||
        !std::isfinite(static_cast<float>(o->as_f64())))
      return std::unexpected(bad(id, "opacity stops are numbers"));
    // Opacity arrives in percent and is held as a fraction: 50 becomes 0.5, and 150 becomes 1.5
    // and is clamped to 1.
    out.emplace_back(clamp01(static_cast<float>(l->as_f64())), clamp01(static_cast<float>(o->as_f64()) / 100.0f));
  }
  sort_stops(out);
  return std::optional<OpacityStops>(std::move(out));
}

std::expected<GradientPreset, EngineError> with_transparency(GradientPreset preset,
                                                             const std::optional<json::Value>& transparency,
                                                             std::string_view id) {
  auto o = transparency_param(transparency, id);
  if (!o) return std::unexpected(std::move(o.error()));
  // The outer check was for an error; this one asks whether a list was given. Without one the
  // preset keeps its own opacity stops.
  if (*o) preset.opacity = std::move(**o);
  return preset;
}

// The colour stops must already be sorted. When opacity is absent or practically 1 throughout,
// they come back untouched, with no resampling.
Resolved apply_opacity(Resolved stops, const OpacityStops& opacity) {
  if (opacity.empty()) return stops;
  const OpacityStops o = clamped_sorted(opacity);
  if (all_opaque(o)) return stops;
  // Seeding with 0 and 1 makes the samples cover the whole range even when the stops lie inside
  // it.
  std::vector<float> positions{0.0f, 1.0f};
  for (const auto& s : stops) positions.push_back(s.first);
  for (const auto& s : o) positions.push_back(s.first);
  std::stable_sort(positions.begin(), positions.end(), [](float a, float b) { return order_key(a) < order_key(b); });
  std::vector<float> kept;
  // Each position is compared with the last one kept, so near duplicates collapse and produce no
  // spans of almost no width.
  for (float p : positions)
    if (kept.empty() || !(std::fabs(p - kept.back()) <= kOpaque)) kept.push_back(p);
  std::vector<float> xs;
  // Each span adds its start and three inner points but not its end, which is the next span's
  // start. Positions 0, 0.5 and 1 give 0, 0.125, 0.25 and so on up to 0.875.
  for (std::size_t i = 0; i + 1 < kept.size(); ++i)
    for (int k = 0; k < 4; ++k) xs.push_back(kept[i] + (kept[i + 1] - kept[i]) * static_cast<float>(k) / 4.0f);
  // The last span's end has no successor to add it, so it is appended here.
  xs.push_back(1.0f);
  Resolved out;
  for (float x : xs) {
    // Without colour stops the samples are transparent black, since `at` cannot take an empty
    // list.
    Rgba4 c = stops.empty() ? Rgba4{0, 0, 0, 0} : at(stops, x, lerp4);
    // Opacity scales the alpha already present: opacity stops of 1 at 0 and 0 at 1 turn an alpha
    // of 1 into 0.75 at x = 0.25.
    c[3] *= at(o, x, [](float a, float b, float f) { return a + (b - a) * f; });
    out.emplace_back(x, c);
  }
  return out;
}

// Writes components and opacities as full numbers, without clamping or sorting, so read_stored
// gets back the finite values the preset held.
json::Value stored(const GradientPreset& p) {
  json::Array s, o;
  for (const auto& [t, c] : p.stops) {
    const char* word = colour_name(c);
    json::Value colour = word != nullptr ? json::Value(word)
                                         : json::Value(json::Object{{"rgb", json::Value(json::Array{f64(c.rgb[0]), f64(c.rgb[1]), f64(c.rgb[2])})}});
    s.push_back(json::Value(json::Array{f64(t), std::move(colour)}));
  }
  for (const auto& [t, v] : p.opacity) o.push_back(json::Value(json::Array{f64(t), f64(v)}));
  return json::Value(json::Object{{"name", json::Value(p.name)}, {"opacity", json::Value(std::move(o))},
                                  {"stops", json::Value(std::move(s))}});
}

std::expected<GradientPreset, std::string> read_stored(const json::Value& v) {
  // These point into v, so they are valid only while v is; everything kept is copied into the
  // preset.
  const json::Value *name = nullptr, *stops = nullptr, *opacity = nullptr;
  if (v.is_object()) {
    name = v.find("name");
    stops = v.find("stops");
    opacity = v.find("opacity");
    if (name == nullptr) return std::unexpected(std::string("missing field `name`"));
    if (stops == nullptr) return std::unexpected(std::string("missing field `stops`"));
  } else if (const json::Array* a = v.if_array()) {
    if (a->size() < 2 || a->size() > 3)
      return std::unexpected("invalid length " + std::to_string(a->size()) + ", expected 2 or 3 elements");
    name = &(*a)[0];
    stops = &(*a)[1];
    // A two-element array simply has no opacity, just as an object may leave that key out.
    opacity = a->size() == 3 ? &(*a)[2] : nullptr;
  } else {
    return std::unexpected(std::string("invalid type: a gradient preset is an object or an array"));
  }
  const std::string* n = name->if_string();
  if (n == nullptr) return std::unexpected(std::string("invalid type: `name` is not a string"));
  GradientPreset p{*n, {}, {}};
  auto colours = stored_list<StopColor>(*stops, "stops", stored_colour);
  // The name is read first so that errors in the lists can say which preset they belong to.
  if (!colours) return std::unexpected("preset \"" + *n + "\": " + colours.error());
  p.stops = std::move(*colours);
  if (opacity != nullptr) {
    auto o = stored_list<float>(*opacity, "opacity", [](const json::Value& e) { return stored_number(e, "an opacity"); });
    if (!o) return std::unexpected("preset \"" + *n + "\": " + o.error());
    p.opacity = std::move(*o);
  }
  // There is no minimum stop count here, unlike from_params; colour_stops copes with an empty
  // list.
  return p;
}

GradientPreset foreground_to_background() {
  return GradientPreset{"Foreground to Background", {{0.0f, StopColor::foreground()}, {1.0f, StopColor::background()}}, {}};
}

// Builds a fresh list on each call, which the caller owns and may edit.
Groups<GradientPreset> builtin() {
  using G = GradientPreset;
  Groups<GradientPreset> out;
  out.push_back({"Basics",
                 {foreground_to_background(),
                  G{"Foreground to Transparent",
                    {{0.0f, StopColor::foreground()}, {1.0f, StopColor::foreground()}},
                    {{0.0f, 1.0f}, {1.0f, 0.0f}}},
                  G::create("Black, White", {"#000000", "#ffffff"})}});
  // Each preset's colours, spaced evenly: "#rrggbb" texts separated by blanks.
  struct Family {
    const char* group;
    const char* word;
    // Each row needs all six texts: the loop below reads six, and a missing one would be a null
    // pointer turned into a string_view.
    const char* presets[6];
  };
  static constexpr Family kFamilies[] = {
      {"Blues", "Blue", {"#0b3d91 #4fa3e0", "#1c2a5a #3f6fd8 #a8d4ff", "#00b4d8 #03045e", "#5ec8f2 #e6f6ff", "#253b80 #20b2aa", "#89c2ff #1d4ed8 #0a1a40"}},
      {"Purples", "Purple", {"#3c096c #c77dff", "#5a189a #e0aaff", "#240046 #7b2cbf #f3d9ff", "#9d4edd #4361ee", "#6a0572 #ab83a1", "#2d0b59 #ff6fd8"}},
      {"Pinks", "Pink", {"#ff4d8d #ffd1e1", "#c9184a #ff8fab", "#ff70a6 #ffd670", "#8e2c5a #f7a1c4 #fff0f5", "#ff5fa2 #a855f7", "#ffc2d6 #ff2e63"}},
      {"Reds", "Red", {"#7f0000 #ff3b30", "#d00000 #ffba08", "#370617 #9d0208 #f48c06", "#e5383b #f5f3f4", "#a4161a #0b090a", "#ff595e #ffca3a"}},
      {"Oranges", "Orange", {"#ff6d00 #ffd60a", "#e85d04 #ffba08", "#9c3d0b #ff9e40 #fff1d6", "#ff7b00 #ff0054", "#fb8500 #023047", "#ffb703 #fb5607"}},
      {"Greens", "Green", {"#004b23 #70e000", "#2d6a4f #b7e4c7", "#1b4332 #40916c #d8f3dc", "#38b000 #ccff33", "#0b6e4f #08a0a8", "#606c38 #dda15e"}},
      {"Browns", "Brown", {"#3e2412 #a47148", "#6f4518 #e6ccb2", "#2b1708 #7f5539 #ddb892", "#8b5e34 #ffd8a8", "#582f0e #b6ad90", "#4a3728 #c08552 #f3e9dc"}},
      {"Grays", "Gray", {"#212529 #f8f9fa", "#495057 #dee2e6", "#000000 #6c757d #ffffff", "#343a40 #adb5bd #343a40", "#8d99ae #2b2d42", "#e9ecef #ced4da #868e96"}},
  };
  for (const Family& f : kFamilies) {
    Group<GradientPreset> g{f.group, {}};
    for (int i = 0; i < 6; ++i) {
      std::vector<std::string_view> texts;
      for (std::string_view rest = f.presets[i]; !rest.empty();) {
        // find gives npos for the last colour, so the minimum takes the rest of the text. For two
        // colours the first cut is 7 and 8 characters go, blank included; the second cut is again
        // 7 and the text is used up.
        const std::size_t cut = std::min(rest.find(' '), rest.size());
        texts.push_back(rest.substr(0, cut));
        rest.remove_prefix(std::min(cut + 1, rest.size()));
      }
      // Numbers start at 1 behind a fixed "0", as in "Blue 01", which keeps two digits up to nine
      // presets.
      g.items.push_back(spaced(std::string(f.word) + " 0" + std::to_string(i + 1), texts));
    }
    out.push_back(std::move(g));
  }
  G rainbow = G::create("Rainbow", {"#ec1313", "#ec6d13", "#ecc813", "#b6ec13", "#5bec13", "#13ec25", "#13ec80",
                                    "#13ecda", "#13a4ec", "#1349ec", "#3713ec", "#9213ec", "#ec13ec"});
  // Copied before the name and opacity change, so the plain Rainbow stays fully opaque.
  G fade = rainbow;
  fade.name = "Rainbow Fade";
  // Fades in over the first eighth and out over the last, with full opacity between 0.125 and
  // 0.875.
  fade.opacity = {{0.0f, 0.0f}, {0.125f, 1.0f}, {0.875f, 1.0f}, {1.0f, 0.0f}};
  out.push_back({"Rainbows",
                 {rainbow,
                  G::create("Pastel Rainbow", {"#f4afaf", "#f4cbaf", "#f4e8af", "#e2f4af", "#c6f4af", "#aff4b4", "#aff4d1",
                                               "#aff4ee", "#afddf4", "#afc0f4", "#baaff4", "#d7aff4", "#f4aff4"}),
                  G::create("Neon Rainbow", {"#ff0000", "#ff6a00", "#ffd400", "#bfff00", "#55ff00", "#00ff15", "#00ff80",
                                             "#00ffea", "#00aaff", "#0040ff", "#2a00ff", "#9500ff", "#ff00ff"}),
                  G::create("Oil Slick", {"#0b0f1a", "#1b2a4a", "#0f6f6f", "#1fae8a", "#5ac8a8", "#7a5cff", "#b13bd6",
                                          "#e04a8f", "#f2a65a", "#3a2a6b", "#0b0f1a"}),
                  std::move(fade)}});
  return out;
}

}  // namespace brevanto::presets::gradients
