/*
 * Turns a JSON object of adjustment settings into a typed adjust::Adjustment by laying the given
 * keys over starting settings. from_params builds the kind's defaults, swaps in the caller's base
 * when it is of the same kind, and passes the result to that kind's reader; Levels and Curves
 * settle a tone space first, while Color Lookup and Selective Color go to the adjust_cmds readers.
 * The readers in this file decode keys through adjust_records and check them with small rules such
 * as number, flag and colour_of, whose fallback is the current setting, so an absent key changes
 * nothing beyond clamping. The first bad value ends the read with an error, and as the work is
 * done on a copy, the caller's base is untouched.
 */
#include "engine/commands/adjust/adjust_params.hpp"

#include "base/assert.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_records.hpp"
#include "engine/commands/adjust/curve_params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstddef>
#include <vector>
#include <string>
#include <utility>
#include <variant>

namespace brevanto::adjust_params {

namespace {

using commands::read_keys;
using commands::SettingKey;

// Who a refusal names. A rule's own text (a number out of its kind, a curve of too few
// points) names the kind's reader, "adjustment `levels`"; a value whose JSON type is not the
// key's gets the record reader's "invalid type" text under the running command's id (the
// kind's id when no command runs), after the key of the nested object it was read from.
struct Context {
  std::string rule;
  std::string typed;
  std::string within;  // "red: " inside a channel's object; empty at the top level
  // Returns a copy, so the outer context stays usable for the next sibling key. Calls add up:
  // inside("red") at the top level gives "red: ", and a further inside("x") would give "red: x: ".
  Context inside(std::string_view key) const { return {rule, typed, within + std::string(key) + ": "}; }
};

// Reports under `typed`, whereas bad() reports under `rule`. The nested-object prefix goes into
// this text only, so rule errors inside a channel name just the key.
EngineError wrong_type(const Context& context, std::string_view key, const json::Value& value,
                       std::string_view expected) {
  return EngineError::invalid_params(context.typed,
                                     context.within + commands::invalid_type_text(key, value, expected));
}

template <std::size_t... I>
std::optional<adjust::Adjustment> default_by_index(std::size_t i, std::index_sequence<I...>) {
  std::optional<adjust::Adjustment> out;
  // Kind order is the variant's order, so index i is the kind's default settings.
  ((i == I ? (out = adjust::Adjustment(
                  std::variant_alternative_t<I, adjust::Adjustment::Value>{}),
              0)
           : 0),
   ...);
  return out;
}

// The straight line through (0, 0) and (1, 1), which maps each input to itself. read_curves also
// compares against it to recognise a black curve that does nothing.
adjust::Curve identity_curve() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }

// The channel keys of each tone space, in per-channel slot order.
std::array<const SettingKey*, 3> channel_keys(const adjust_records::ToneKeys& k, adjust::ToneSpace space) {
  // The pointers refer to members of `k`, so `k` must outlive the returned array. Position i here
  // is slot i of per_channel, and both Levels and Curves rely on that pairing.
  switch (space) {
    // The Cmyk black key is left out because black has a field of its own next to the three slots;
    // the callers read it separately.
    case adjust::ToneSpace::Cmyk:
      return {&k.cyan, &k.magenta, &k.yellow};
    case adjust::ToneSpace::Lab:
      return {&k.lightness, &k.a, &k.b};
    case adjust::ToneSpace::Rgb:
      break;
  }
  return {&k.red, &k.green, &k.blue};
}

// The tone space of the keys given (space_of's rule).
adjust::ToneSpace tone_space(const adjust_records::ToneKeys& k, std::optional<adjust::ToneSpace> start,
                             ColorMode mode) {
  // A single Cmyk key settles the space even when keys of other spaces are present. Those others
  // are then not read, because channel_keys returns only the chosen space's keys.
  if (k.cyan || k.magenta || k.yellow || k.black) return adjust::ToneSpace::Cmyk;
  if (k.a || k.b) return adjust::ToneSpace::Lab;
  const bool rgb = k.red || k.green || k.blue;
  // "lightness" points to Lab only when no RGB key stands beside it: lightness alone gives Lab,
  // lightness with red gives Rgb.
  if (k.lightness && !rgb) return adjust::ToneSpace::Lab;
  if (rgb) return adjust::ToneSpace::Rgb;
  // Without any deciding channel key, the space of the settings being edited wins over the
  // document's mode, so changing only the composite curve does not reset the channels.
  if (start) return *start;
  if (mode == ColorMode::Cmyk) return adjust::ToneSpace::Cmyk;
  if (mode == ColorMode::Lab) return adjust::ToneSpace::Lab;
  return adjust::ToneSpace::Rgb;
}

// Curves read from the parameters over the starting curves (identity without them).
std::expected<adjust::Curves, EngineError> read_curves(const Context& context,
                                                       const json::Value& params,
                                                       const adjust::Curves* current,
                                                       ColorMode mode) {
  adjust::Curves c;
  if (current != nullptr) {
    c = *current;
  } else {
    // A fresh start needs real curves in each slot, since a key that is absent leaves its slot
    // exactly as filled here.
    c.master = identity_curve();
    c.per_channel.fill(identity_curve());
    c.black = identity_curve();
  }
  // An identity black curve is stored as an empty one (see the end of this function), so it is
  // expanded here before being edited or compared.
  if (c.black.empty()) c.black = identity_curve();
  const auto k = read_keys<adjust_records::CurvesKeys>(params).tones;
  const adjust::ToneSpace space =
      tone_space(k, current ? std::optional(current->space) : std::nullopt, mode);
  // The slots stand for different channels in another space: slot 0 is red in Rgb but cyan in
  // Cmyk. Old channel curves would land on the wrong channel, so they are reset, while the master
  // curve is kept.
  if (current != nullptr && current->space != space) {
    c.per_channel.fill(identity_curve());
    c.black = identity_curve();
  }
  c.space = space;
  // Replaces a whole curve or leaves it alone: `slot` is assigned only after parse_curve has
  // accepted the list. `named` is the name parse_curve is given, which can differ from the key's
  // own.
  auto read_into = [&](const SettingKey& key, std::string_view named, adjust::Curve& slot)
      -> std::optional<EngineError> {
    if (!key->is_array()) return wrong_type(context, key.name, *key, "a sequence");
    auto curve = parse_curve(context.rule, named, *key);
    if (!curve) return std::move(curve.error());
    slot = std::move(*curve);
    return std::nullopt;
  };
  // Lab has its composite in the lightness slot, not in master. As the channel loop runs later, a
  // "lightness" curve replaces one given as "points".
  adjust::Curve& composite = space == adjust::ToneSpace::Lab ? c.per_channel[0] : c.master;
  // "points" wins over "gray", and a "gray" curve is then not even checked. When "gray" is used,
  // parse errors still speak of "points".
  if (k.points) {
    if (auto e = read_into(k.points, "points", composite)) return std::unexpected(std::move(*e));
  } else if (k.gray) {
    if (auto e = read_into(k.gray, "points", composite)) return std::unexpected(std::move(*e));
  }
  // Only the keys of the chosen space are read, each into the slot of the same position.
  const auto keys = channel_keys(k, space);
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (*keys[i])
      if (auto e = read_into(*keys[i], keys[i]->name, c.per_channel[i])) return std::unexpected(std::move(*e));
  if (space == adjust::ToneSpace::Cmyk && k.black)
    if (auto e = read_into(k.black, "black", c.black)) return std::unexpected(std::move(*e));
  // Gives the black curve one stored form: it is kept only in Cmyk and only when it differs from
  // identity. Otherwise it is empty, which the expansion near the top of this function turns back
  // into identity.
  if (space != adjust::ToneSpace::Cmyk || c.black == identity_curve()) c.black.clear();
  return c;
}

// Puts the key's quoted name directly before `rule`, so the text passed in must bring its own
// leading space, as in " must be a number".
EngineError bad(const Context& context, std::string_view key, std::string_view rule) {
  std::string msg;
  json::append_quoted_name(msg, key);
  msg += rule;
  return EngineError::invalid_params(context.rule, msg);
}

// The number rule: a present value must be a finite JSON number, taken to single precision
// and clamped; an absent one gives the default, clamped too.
std::expected<float, EngineError> number(const Context& context, const SettingKey& key, float fallback,
                                         float lo, float hi) {
  // The fallback is clamped as well, so a stored setting outside the range is pulled into it even
  // when its key is absent. This matters where the bounds depend on another setting, as for
  // contrast.
  if (!key) return std::clamp(fallback, lo, hi);
  const json::Number* n = key->if_number();
  // A wrong JSON type and a number that is not finite are separate refusals: the first goes out
  // under `typed`, the second under `rule`.
  if (n == nullptr) return std::unexpected(wrong_type(context, key.name, *key, "f64"));
  if (!std::isfinite(n->as_f64())) return std::unexpected(bad(context, key.name, " must be a number"));
  return std::clamp(static_cast<float>(n->as_f64()), lo, hi);
}

// The number rule within the range the key's record gives (adjust_records.hpp).
std::expected<float, EngineError> number(const Context& context, const SettingKey& key, float fallback) {
  // A key without a range holds NaN bounds, and clamping to those would be meaningless. Such keys
  // must use the overload that takes explicit bounds, as the per-range hue shifts do.
  BREVANTO_ASSERT(!std::isnan(key.min) && !std::isnan(key.max), "settings key without a range");
  return number(context, key, fallback, static_cast<float>(key.min), static_cast<float>(key.max));
}
// The records' ranges as floats are the bounds the kinds have always clamped to.
static_assert(static_cast<float>(0.01) == 0.01f && static_cast<float>(9.99) == 9.99f &&
              static_cast<float>(-0.5) == -0.5f && static_cast<float>(0.5) == 0.5f);

// The boolean rule: a present value must be true or false; absent gives the default.
std::expected<bool, EngineError> flag(const Context& context, const SettingKey& key, bool fallback) {
  if (!key) return fallback;
  // Nothing is converted: 0, 1 or the text "true" is refused like any other value that is not a
  // boolean.
  const bool* b = key->if_bool();
  if (b == nullptr) return std::unexpected(wrong_type(context, key.name, *key, "a boolean"));
  return *b;
}

// A Color Balance triple: the number-list rule (absent leaves it), each element then
// clamped to -100..100.
std::optional<EngineError> balance(const Context& context, const SettingKey& key, std::array<float, 3>& out) {
  if (!key) return std::nullopt;
  const json::Array* list = key->if_array();
  if (list == nullptr) return wrong_type(context, key.name, *key, "a sequence");
  // A list of the wrong length has the right JSON type, so it is a rule error rather than a type
  // error.
  if (list->size() != 3) return bad(context, key.name, " must be an array of 3 numbers");
  // Collected apart from `out`, so a bad third element cannot leave the triple half changed.
  std::array<float, 3> got{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Number* n = (*list)[i].if_number();
    if (n == nullptr) return wrong_type(context, key.name, (*list)[i], "f64");
    if (!std::isfinite(n->as_f64())) return bad(context, key.name, " must be a number");
    // The outer clamp decides the result, since its range lies inside the inner one: 250 becomes
    // 100 and -3000000 becomes -100.
    got[i] = std::clamp(std::clamp(static_cast<float>(n->as_f64()), -1e6f, 1e6f), -100.0f, 100.0f);
  }
  out = got;
  return std::nullopt;
}

// The Photo Filter presets: id and 8-bit colour.
struct PhotoPreset {
  std::string_view id;
  std::uint8_t r, g, b;
};
// The first row doubles as the starting colour of a new Photo Filter in defaults_of, so moving
// another row to the top changes that default.
constexpr PhotoPreset kPhotoPresets[] = {
    {"warming85", 236, 138, 0},   {"warmingLBA", 250, 150, 0}, {"warming81", 235, 177, 19},
    {"cooling80", 0, 109, 255},   {"coolingLBB", 0, 93, 255},  {"cooling82", 0, 181, 255},
    {"red", 234, 26, 26},         {"orange", 243, 132, 23},    {"yellow", 249, 227, 28},
    {"green", 25, 201, 25},       {"cyan", 29, 203, 234},      {"blue", 29, 53, 234},
    {"violet", 155, 29, 234},     {"magenta", 227, 24, 227},   {"sepia", 172, 122, 51},
    {"deepRed", 255, 0, 0},       {"deepBlue", 0, 34, 205},    {"deepEmerald", 0, 140, 0},
    {"deepYellow", 255, 213, 0},  {"underwater", 0, 194, 177},
};

// Scales 8-bit components to the 0..1 floats that settings store: 236, 138, 0 becomes about 0.925,
// 0.541, 0.
std::array<float, 3> preset_colour(const PhotoPreset& p) {
  return {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f};
}

// Gives 0..15 for a hex digit of either case and -1 for anything else; colour_of depends on the
// negative result to reject the text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colour rule: "#rrggbb" (any number of leading "#", 6 or 8 characters, the last pair
// of 8 ignored) or an array whose first three elements are finite numbers, clamped to 0..1.
std::expected<std::array<float, 3>, EngineError> colour_of(const Context& context,
                                                           std::string_view key,
                                                           const json::Value& v) {
  if (const std::string* text = v.if_string()) {
    std::string_view t = *text;
    while (t.starts_with('#')) t.remove_prefix(1);
    // Other lengths, including the three-digit short form, drop through to the error at the end.
    // Of eight characters only the first six are looked at.
    if (t.size() == 6 || t.size() == 8) {
      std::array<float, 3> out{};
      bool ok = true;
      for (std::size_t i = 0; i < 3 && ok; ++i) {
        const int hi = hex_digit(t[2 * i]), lo = hex_digit(t[2 * i + 1]);
        // A bad digit still yields a number on the next line, but clearing `ok` stops the loop and
        // keeps `out` from being returned. For "#ff8000" the pairs give 255, 128 and 0, hence 1,
        // about 0.502 and 0.
        ok = hi >= 0 && lo >= 0;
        out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      if (ok) return out;
    }
  } else if (const json::Array* a = v.if_array(); a != nullptr && a->size() >= 3) {
    // Elements after the third are ignored. Out-of-range components are clamped, not refused, so
    // [2, 0.5, -1] becomes [1, 0.5, 0].
    std::array<float, 3> out{};
    bool ok = true;
    for (std::size_t i = 0; i < 3 && ok; ++i) {
      const json::Number* n = (*a)[i].if_number();
      ok = n != nullptr && std::isfinite(n->as_f64());
      if (ok) out[i] = std::clamp(static_cast<float>(n->as_f64()), 0.0f, 1.0f);
    }
    if (ok) return out;
  }
  // Every failure ends in this one text, a wrong JSON type included, because the key accepts two
  // types and no single expected type could be named.
  return std::unexpected(bad(context, key, " must be \"#rrggbb\" or [r, g, b] in 0..1"));
}

// Photo Filter: "filter" (a preset id), "color" (wins over the preset), "density" in
// percent, "preserveLuminosity".
std::optional<EngineError> read_photo_filter(const Context& context, const json::Value& params,
                                             adjust::PhotoFilter& f) {
  const auto p = read_keys<adjust_records::PhotoFilterKeys>(params);
  // The preset is applied before "color" so that an explicit colour overwrites it. An unknown
  // preset is still refused when a valid colour comes with it.
  if (p.filter) {
    const std::string* id = p.filter->if_string();
    if (id == nullptr) return wrong_type(context, "filter", *p.filter, "a string");
    const PhotoPreset* row = nullptr;
    for (const PhotoPreset& preset : kPhotoPresets)
      if (preset.id == *id) row = &preset;
    if (row == nullptr) {
      std::string msg = "unknown filter ";
      json::append_quoted_name(msg, *id);
      return EngineError::invalid_params(context.rule, msg);
    }
    f.color = preset_colour(*row);
  }
  if (p.color) {
    auto c = colour_of(context, "color", *p.color);
    if (!c) return std::move(c.error());
    f.color = *c;
  }
  // Density is stored as 0..1 but given in percent, so the fallback is scaled up first and the
  // result scaled back: a stored 0.25 is checked as 25 and returns to 0.25.
  auto density = number(context, p.density, f.density * 100.0f);
  if (!density) return std::move(density.error());
  f.density = *density / 100.0f;
  auto keep = flag(context, p.preserve_luminosity, f.preserve_luminosity);
  if (!keep) return std::move(keep.error());
  f.preserve_luminosity = *keep;
  return std::nullopt;
}

// Black & White: the six weights, "tintColor" (read and checked even when the tint ends
// up off), "tint".
std::optional<EngineError> read_black_white(const Context& context, const json::Value& params,
                                            adjust::BlackWhite& bw) {
  const auto p = read_keys<adjust_records::BlackWhiteKeys>(params);
  // weights[i] of the key record and of the settings are paired by position, so both must list the
  // six colours in the same order.
  for (std::size_t i = 0; i < 6; ++i) {
    auto w = number(context, p.weights[i], bw.weights[i]);
    if (!w) return std::move(w.error());
    bw.weights[i] = *w;
  }
  // Starts from the current tint colour, or from a fixed default when the tint is off, so that
  // "tint": true alone has a colour to use.
  std::array<float, 3> colour = bw.tint.value_or(std::array<float, 3>{0.882f, 0.827f, 0.702f});
  if (p.tint_color) {
    auto c = colour_of(context, "tintColor", *p.tint_color);
    if (!c) return std::move(c.error());
    colour = *c;
  }
  // A colour alone does not switch the tint on: with the tint off, {"tintColor": "#ff0000"} is
  // checked and then dropped.
  auto on = flag(context, p.tint, bw.tint.has_value());
  if (!on) return std::move(on.error());
  // The optional is both the switch and the colour. Switching the tint off therefore forgets the
  // colour, and a later switch-on without "tintColor" starts from the default one.
  bw.tint = *on ? std::optional(colour) : std::nullopt;
  return std::nullopt;
}

// A list of four numbers in percent (the number-list rule), each clamped to -200..200 and
// divided by 100; nothing when the key is absent.
std::expected<std::optional<std::array<float, 4>>, EngineError> mixer_list(
    const Context& context, const SettingKey& key) {
  // An empty optional means "leave the row as it is", which callers must keep apart from the error
  // case and from a row of zeros.
  if (!key) return std::nullopt;
  const json::Array* list = key->if_array();
  if (list == nullptr) return std::unexpected(wrong_type(context, key.name, *key, "a sequence"));
  if (list->size() != 4) return std::unexpected(bad(context, key.name, " must be an array of 4 numbers"));
  std::array<float, 4> row{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Number* n = (*list)[i].if_number();
    if (n == nullptr) return std::unexpected(wrong_type(context, key.name, (*list)[i], "f64"));
    if (!std::isfinite(n->as_f64())) return std::unexpected(bad(context, key.name, " must be a number"));
    // Converts percent to a factor after clamping: 40 becomes 0.4, and 250 is held at 200 and
    // becomes 2.
    row[i] = std::clamp(static_cast<float>(n->as_f64()), -200.0f, 200.0f) / 100.0f;
  }
  return row;
}

// Channel Mixer: "monochrome" (switching it on from a colour mix takes the default gray
// mix unless "gray" is given, even as null), the output rows, then "gray" as the gray mix.
std::optional<EngineError> read_mixer(const Context& context, const json::Value& params,
                                      adjust::ChannelMixer& m, bool started) {
  const auto p = read_keys<adjust_records::ChannelMixerKeys>(params);
  // Only settings carried over from a base count as previously monochrome; a fresh start is
  // treated as coming from a colour mix.
  const bool was_mono = started && m.monochrome;
  auto mono = flag(context, p.monochrome, m.monochrome);
  if (!mono) return std::move(mono.error());
  m.monochrome = *mono;
  // The gray mix lives in matrix[0], the same place as the first output row, so on a switch to
  // monochrome the old colour row must be replaced. Testing `given` instead of the key's value
  // lets an explicit null keep that row. This has to run before the rows are read, or it would
  // overwrite them.
  if (m.monochrome && !was_mono && !p.gray.given) m.matrix[0] = {0.4f, 0.4f, 0.2f, 0.0f};
  for (std::size_t i = 0; i < 3; ++i) {
    auto row = mixer_list(context, p.rows[i]);
    if (!row) return std::move(row.error());
    if (*row) m.matrix[i] = **row;
  }
  // Read last because it shares matrix[0] with the first output row: when both are given, "gray"
  // wins. It is stored whether or not monochrome is on.
  auto gray = mixer_list(context, p.gray);
  if (!gray) return std::move(gray.error());
  if (*gray) m.matrix[0] = **gray;
  return std::nullopt;
}

// Gradient Map stops: 2..64 elements, each [location, colour] or {"location", "color"};
// locations clamped to 0..1, sorted stably.
std::expected<std::vector<adjust::GradientStop>, EngineError> gradient_stops(
    const Context& context, const json::Value& v) {
  // One shared text for a wrong count, a malformed stop and a bad location; only a value that is
  // no list at all gets the type error.
  auto refuse = [&] {
    return std::unexpected(EngineError::invalid_params(
        context.rule, "`stops` must be an array of 2..=64 [location 0..1, colour] pairs"));
  };
  const json::Array* list = v.if_array();
  if (list == nullptr) return std::unexpected(wrong_type(context, "stops", v, "a sequence"));
  if (list->size() < 2 || list->size() > 64) return refuse();
  std::vector<adjust::GradientStop> stops;
  for (const json::Value& item : *list) {
    const json::Value* location = nullptr;
    const json::Value* colour = nullptr;
    // Accepts the array form only with exactly two elements. Anything else must be an object
    // holding both a location and a colour, or the whole list is refused.
    if (const json::Array* pair = item.if_array(); pair != nullptr && pair->size() == 2) {
      location = &(*pair)[0];
      colour = &(*pair)[1];
    } else if (const auto stop = read_keys<adjust_records::GradientStopKeys>(item);
               item.is_object() && stop.location && stop.color) {
      location = stop.location.value;
      colour = stop.color.value;
    } else {
      return refuse();
    }
    const json::Number* n = location->if_number();
    if (n == nullptr || !std::isfinite(n->as_f64())) return refuse();
    // A bad colour is reported under "stops", the key the caller wrote, even when it came from a
    // stop's own "color" member.
    auto c = colour_of(context, "stops", *colour);
    if (!c) return std::unexpected(std::move(c.error()));
    stops.emplace_back(std::clamp(static_cast<float>(n->as_f64()), 0.0f, 1.0f), *c);
  }
  // Stops may come in any order. The stable sort keeps stops at equal locations in the order
  // given, so two stops at 0.5 that form a hard edge do not swap sides.
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  return stops;
}

// A given "stops" list replaces the old gradient as a whole, with no merging of single stops,
// while the two flags are changed independently of it.
std::optional<EngineError> read_gradient_map(const Context& context, const json::Value& params,
                                             adjust::GradientMap& g) {
  const auto p = read_keys<adjust_records::GradientMapKeys>(params);
  if (p.stops) {
    auto stops = gradient_stops(context, *p.stops);
    if (!stops) return std::move(stops.error());
    g.stops = std::move(*stops);
  }
  auto reverse = flag(context, p.reverse, g.reverse);
  if (!reverse) return std::move(reverse.error());
  g.reverse = *reverse;
  auto dither = flag(context, p.dither, g.dither);
  if (!dither) return std::move(dither.error());
  g.dither = *dither;
  return std::nullopt;
}

// Hue/Saturation: "colorize" (switching it on takes a saturation of at least 25 and a hue
// brought into 0..360), the master shifts, then each range's object.
std::optional<EngineError> read_hue_saturation(const Context& context, const json::Value& params,
                                               adjust::HueSaturation& h, bool started) {
  const auto p = read_keys<adjust_records::HueSaturationKeys>(params);
  // Needed because h.colorize is overwritten just below, while the saturation rule must still tell
  // switching on from staying on.
  const bool was_colorize = started && h.colorize;
  auto colorize = flag(context, p.colorize, h.colorize);
  if (!colorize) return std::move(colorize.error());
  h.colorize = *colorize;
  if (h.colorize) {
    // Brings a stored hue onto the 0..360 circle: -30 gives -30 - 360 * (-1) = 330. Only the
    // fallback is wrapped; a hue given as -30 is clamped to 0.
    const float wrapped = h.hue - 360.0f * std::floor(h.hue / 360.0f);
    auto hue = number(context, p.hue, wrapped, 0.0f, 360.0f);
    if (!hue) return std::move(hue.error());
    // The minimum of 25 applies only to a carried-over saturation at the moment of switching on:
    // 10 becomes 25 then, but stays 10 if colorize was already on. An explicit 10 is kept as well.
    auto sat = number(context, p.saturation, was_colorize ? h.saturation : std::max(h.saturation, 25.0f),
                      0.0f, 100.0f);
    if (!sat) return std::move(sat.error());
    h.hue = *hue;
    h.saturation = *sat;
  } else {
    // Without colorize the record's own ranges apply. A hue left from colorize is clamped into
    // that range, not wrapped back.
    auto hue = number(context, p.hue, h.hue);
    if (!hue) return std::move(hue.error());
    auto sat = number(context, p.saturation, h.saturation);
    if (!sat) return std::move(sat.error());
    h.hue = *hue;
    h.saturation = *sat;
  }
  auto light = number(context, p.lightness, h.lightness);
  if (!light) return std::move(light.error());
  h.lightness = *light;
  for (std::size_t i = 0; i < 6; ++i) {
    // A range whose key is absent keeps its settings, and within a given range each absent member
    // keeps its own.
    if (!p.ranges[i]) continue;
    if (!p.ranges[i]->is_object()) return wrong_type(context, p.ranges[i].name, *p.ranges[i], "a map");
    const auto r = read_keys<adjust_records::HueRangeKeys>(*p.ranges[i]);
    // Type errors from the members below name the range first, so a caller can tell which of the
    // six objects holds the bad value.
    const Context in_range = context.inside(p.ranges[i].name);
    adjust::HueRange& range = h.ranges[i];
    auto hue = number(in_range, r.hue, range.hue, -180.0f, 180.0f);
    if (!hue) return std::move(hue.error());
    auto sat = number(in_range, r.saturation, range.saturation, -100.0f, 100.0f);
    if (!sat) return std::move(sat.error());
    auto li = number(in_range, r.lightness, range.lightness, -100.0f, 100.0f);
    if (!li) return std::move(li.error());
    // The three shifts are stored together, after all of them have passed.
    range.hue = *hue;
    range.saturation = *sat;
    range.lightness = *li;
    if (r.range) {
      const json::Array* list = r.range->if_array();
      if (list == nullptr) return wrong_type(in_range, "range", *r.range, "a sequence");
      if (list->size() != 4) return bad(context, "range", " must be an array of 4 numbers");
      std::array<float, 4> bounds{};
      for (std::size_t k = 0; k < 4; ++k) {
        const json::Number* n = (*list)[k].if_number();
        if (n == nullptr) return wrong_type(in_range, "range", (*list)[k], "f64");
        if (!std::isfinite(n->as_f64())) return bad(context, "range", " must be a number");
        bounds[k] = std::clamp(static_cast<float>(n->as_f64()), -1e6f, 1e6f);
      }
      // canonical_bounds takes no arguments and works on the range itself, so the raw bounds must
      // be stored before it is called.
      range.bounds = bounds;
      range.bounds = range.canonical_bounds();
    }
  }
  return std::nullopt;
}

// The keys of the kinds read by one table: Brightness/Contrast, Exposure, Vibrance, Color
// Balance, Posterize, Threshold. Other kinds are left as they are.
std::optional<EngineError> read_simple(const Context& context, const json::Value& p,
                                       adjust::Adjustment& a, bool started) {
// Stores the value of a reader's result or returns its error from the enclosing function. `expr`
// is evaluated once, and the do/while makes the macro a single statement; it fits only functions
// that return an optional EngineError.
#define BREVANTO_TAKE(out, expr)                          \
  do {                                                    \
    auto got_ = (expr);                                   \
    if (!got_) return std::move(got_.error());            \
    out = *got_;                                          \
  } while (false)
  using namespace adjust_records;
  if (auto* b = std::get_if<adjust::BrightnessContrast>(&a.value)) {
    const auto k = read_keys<BrightnessContrastKeys>(p);
    // "legacy" must be read before contrast, because it selects contrast's lower bound.
    BREVANTO_TAKE(b->legacy, flag(context, k.legacy, b->legacy));
    BREVANTO_TAKE(b->brightness, number(context, k.brightness, b->brightness));
    // With legacy on, a contrast of -80 stays; with it off, it becomes -50. The same clamp catches
    // a stored -80 when a call only switches legacy off.
    BREVANTO_TAKE(b->contrast, number(context, k.contrast, b->contrast, b->legacy ? -100.0f : -50.0f, 100.0f));
  } else if (auto* e = std::get_if<adjust::Exposure>(&a.value)) {
    const auto k = read_keys<ExposureKeys>(p);
    BREVANTO_TAKE(e->exposure, number(context, k.exposure, e->exposure));
    BREVANTO_TAKE(e->offset, number(context, k.offset, e->offset));
    BREVANTO_TAKE(e->gamma, number(context, k.gamma, e->gamma));
  } else if (auto* v = std::get_if<adjust::Vibrance>(&a.value)) {
    const auto k = read_keys<VibranceKeys>(p);
    BREVANTO_TAKE(v->vibrance, number(context, k.vibrance, v->vibrance));
    BREVANTO_TAKE(v->saturation, number(context, k.saturation, v->saturation));
  } else if (auto* c = std::get_if<adjust::ColorBalance>(&a.value)) {
    const auto k = read_keys<ColorBalanceKeys>(p);
    if (auto err = balance(context, k.shadows, c->shadows)) return err;
    if (auto err = balance(context, k.midtones, c->midtones)) return err;
    if (auto err = balance(context, k.highlights, c->highlights)) return err;
    BREVANTO_TAKE(c->preserve_luminosity, flag(context, k.preserve_luminosity, c->preserve_luminosity));
  } else if (auto* q = std::get_if<adjust::Posterize>(&a.value)) {
    const auto k = read_keys<PosterizeKeys>(p);
    // The number rule works in floats while the setting is a whole count, so the value passes
    // through this local and is rounded: 4.5 becomes 5.
    float levels = 0.0f;
    BREVANTO_TAKE(levels, number(context, k.levels, static_cast<float>(q->levels)));
    q->levels = static_cast<std::uint32_t>(std::round(levels));  // halves away from zero
  } else if (auto* t = std::get_if<adjust::Threshold>(&a.value)) {
    const auto k = read_keys<ThresholdKeys>(p);
    float level = 0.0f;
    // The level is given on a 0..255 scale and stored as 0..1. Rounding in between puts it on a
    // whole step: 127.6 becomes 128 and is stored as 128/255, about 0.502. A stored level between
    // steps is snapped too.
    BREVANTO_TAKE(level, number(context, k.level, t->level * 255.0f));
    t->level = std::round(level) / 255.0f;
  } else if (auto* f = std::get_if<adjust::PhotoFilter>(&a.value)) {
    // The kinds from here on have rules that link several keys, so each has a reader of its own,
    // whose error or empty result is passed straight on.
    return read_photo_filter(context, p, *f);
  } else if (auto* bw = std::get_if<adjust::BlackWhite>(&a.value)) {
    return read_black_white(context, p, *bw);
  } else if (auto* h = std::get_if<adjust::HueSaturation>(&a.value)) {
    return read_hue_saturation(context, p, *h, started);
  } else if (auto* m = std::get_if<adjust::ChannelMixer>(&a.value)) {
    return read_mixer(context, p, *m, started);
  } else if (auto* g = std::get_if<adjust::GradientMap>(&a.value)) {
    return read_gradient_map(context, p, *g);
  }
#undef BREVANTO_TAKE
  // Invert has no branch above and ends here with its keys unread. Levels, Curves, Color Lookup
  // and Selective Color do not reach this function, since from_params returns before calling it.
  return std::nullopt;
}

// One Levels channel read from `params` over `slot` (points 0..255, gamma as stored).
std::optional<EngineError> read_levels_channel(const Context& context, const json::Value& params,
                                               adjust::LevelsChannel& slot) {
  const auto k = read_keys<adjust_records::LevelsChannelKeys>(params);
  // The stored 0..1 points are scaled to 0..255 so that the fallback is in the same units as the
  // key and its range.
  auto in_black = number(context, k.in_black, slot.in_black * 255.0f);
  if (!in_black) return std::move(in_black.error());
  auto in_white = number(context, k.in_white, slot.in_white * 255.0f);
  if (!in_white) return std::move(in_white.error());
  auto gamma = number(context, k.gamma, slot.gamma);
  if (!gamma) return std::move(gamma.error());
  auto out_black = number(context, k.out_black, slot.out_black * 255.0f);
  if (!out_black) return std::move(out_black.error());
  auto out_white = number(context, k.out_white, slot.out_white * 255.0f);
  if (!out_white) return std::move(out_white.error());
  // Nothing is written until all five values have passed, so an error leaves the slot unchanged.
  slot.in_black = *in_black / 255.0f;
  // Keeps input white at least two steps above input black, so the input span can neither vanish
  // nor turn round: black 200 with white 150 gives white 202. White gives way, never black.
  slot.in_white = std::max(*in_white, *in_black + 2.0f) / 255.0f;
  slot.gamma = *gamma;
  slot.out_black = *out_black / 255.0f;
  slot.out_white = *out_white / 255.0f;
  return std::nullopt;
}

// The object rule, then the channel read from the nested object.
std::optional<EngineError> read_levels_object(const Context& context, const SettingKey& key,
                                              adjust::LevelsChannel& slot) {
  // An absent or null channel leaves its slot alone. A present one is merged key by key, unlike a
  // curve, which is replaced whole.
  if (!key) return std::nullopt;
  if (!key->is_object()) return wrong_type(context, key.name, *key, "a map");
  return read_levels_channel(context.inside(key.name), *key, slot);
}

// Levels read from the parameters over the starting settings (identity without them).
std::expected<adjust::Levels, EngineError> read_levels(const Context& context,
                                                       const json::Value& params,
                                                       const adjust::Levels* current,
                                                       ColorMode mode) {
  adjust::Levels l = current != nullptr ? *current : adjust::Levels{};
  const auto k = read_keys<adjust_records::LevelsKeys>(params).tones;
  const adjust::ToneSpace space =
      tone_space(k, current ? std::optional(current->space) : std::nullopt, mode);
  // As with curves, a slot means another channel in another space, so the channels go back to
  // defaults while master is kept.
  if (current != nullptr && current->space != space) {
    l.per_channel.fill(adjust::LevelsChannel{});
    l.black = adjust::LevelsChannel{};
  }
  l.space = space;
  // The keys at the top level edit the composite: the lightness slot in Lab, master in the other
  // spaces. In Lab "gray" is not read.
  if (space == adjust::ToneSpace::Lab) {
    if (auto e = read_levels_channel(context, params, l.per_channel[0])) return std::unexpected(std::move(*e));
  } else {
    if (auto e = read_levels_channel(context, params, l.master)) return std::unexpected(std::move(*e));
    // Read over the same slot as the top-level keys, so "gray" wins member by member: input black
    // 10 at the top and 20 in "gray" gives 20.
    if (auto e = read_levels_object(context, k.gray, l.master)) return std::unexpected(std::move(*e));
  }
  const auto keys = channel_keys(k, space);
  // In Lab the "lightness" object is laid over slot 0, which the top-level keys may just have
  // changed, so it wins in the same way.
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (auto e = read_levels_object(context, *keys[i], l.per_channel[i]))
      return std::unexpected(std::move(*e));
  if (space == adjust::ToneSpace::Cmyk) {
    if (auto e = read_levels_object(context, k.black, l.black)) return std::unexpected(std::move(*e));
  } else {
    // Clears a black channel that a base may have carried, so settings outside Cmyk hold only its
    // defaults.
    l.black = adjust::LevelsChannel{};
  }
  return l;
}

}  // namespace

// Uses the same test as the Levels and Curves readers, so the answer matches the space they store
// when given the same parameters, starting space and mode. No channel value is checked.
adjust::ToneSpace space_of(const json::Value& params, std::optional<adjust::ToneSpace> start,
                           ColorMode mode) {
  return tone_space(read_keys<adjust_records::ToneKeys>(params), start, mode);
}

// Finds the kind's position by its id and builds that variant alternative, then fills in the
// starts that are not plain default construction. An unknown id gives an empty result, which
// from_params turns into an error.
std::optional<adjust::Adjustment> defaults_of(std::string_view kind_id) {
  for (std::size_t i = 0; i < std::size(kKindIds); ++i) {
    if (kKindIds[i] != kind_id) continue;
    // The index found in kKindIds selects the variant alternative, so both must be in the same
    // order. The 16 must cover every id in the list, because `out` is dereferenced below without a
    // test.
    std::optional<adjust::Adjustment> out = default_by_index(i, std::make_index_sequence<16>{});
    // Curves start as identity curves: the two points (0, 0) and (1, 1) per curve, no
    // black curve.
    if (auto* c = std::get_if<adjust::Curves>(&out->value)) {
      c->master = identity_curve();
      c->per_channel.fill(identity_curve());
    }
    // Photo Filter starts with the colour of Warming Filter (85).
    if (auto* f = std::get_if<adjust::PhotoFilter>(&out->value)) f->color = preset_colour(kPhotoPresets[0]);
    // Gradient Map starts with the black-to-white gradient.
    if (auto* g = std::get_if<adjust::GradientMap>(&out->value))
      g->stops = {{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
    return out;
  }
  return std::nullopt;
}

// `base` supplies starting settings only when it is of the requested kind; otherwise the kind's
// defaults apply. `mode` matters just to Levels and Curves, `roots` just to Color Lookup, and
// `command` just to the name in type errors.
std::expected<adjust::Adjustment, EngineError> from_params(
    std::string_view kind_id, const json::Value& params,
    const std::optional<adjust::Adjustment>& base, ColorMode mode,
    const file_cmds::ReadRoots& roots, std::string_view command) {
  // Null reads as an object without keys.
  if (!params.is_object() && !params.is_null())
    return std::unexpected(EngineError::invalid_params(
        "adjustment `" + std::string(kind_id) + "`", "params must be an object"));
  std::optional<adjust::Adjustment> a = defaults_of(kind_id);
  if (!a)
    return std::unexpected(EngineError::invalid_params(
        "adjustment", "unknown adjustment kind `" + std::string(kind_id) + "`"));
  // Comparing kinds keeps a base of another kind from replacing the defaults. The readers also use
  // this flag to tell a real switch of colorize or monochrome from a fresh start.
  const bool started = base && base->kind() == a->kind();
  if (started) a = *base;
  const std::string typed(command.empty() ? kind_id : command);
  if (std::holds_alternative<adjust::Levels>(a->value)) {
    const Context context{"adjustment `" + std::string(kind_id) + "`", typed, {}};
    // Passes the base itself, or null, and not the defaults in `a`: with null the document's mode
    // can choose the tone space, whereas default settings would bring a space of their own that
    // wins over it.
    const adjust::Levels* current = base ? std::get_if<adjust::Levels>(&base->value) : nullptr;
    auto levels = read_levels(context, params, current, mode);
    if (!levels) return std::unexpected(std::move(levels.error()));
    return adjust::Adjustment(std::move(*levels));
  }
  if (std::holds_alternative<adjust::Curves>(a->value)) {
    const Context context{"adjustment `" + std::string(kind_id) + "`", typed, {}};
    // Null for a missing base or one of another kind, with the same effect on the tone space as
    // for Levels.
    const adjust::Curves* current = base ? std::get_if<adjust::Curves>(&base->value) : nullptr;
    auto curves = read_curves(context, params, current, mode);
    if (!curves) return std::unexpected(std::move(curves.error()));
    return adjust::Adjustment(std::move(*curves));
  }
  if (auto* look = std::get_if<adjust::ColorLookup>(&a->value)) {
    // `look` points into `a`, which holds the base's settings when `started` is true. Otherwise
    // null is passed, and the reader supplies its own starting values.
    auto read = adjust_cmds::lookup_from_params(params, started ? look : nullptr, roots);
    if (!read) return std::unexpected(std::move(read.error()));
    return adjust::Adjustment(std::move(*read));
  }
  if (auto* sel = std::get_if<adjust::SelectiveColor>(&a->value)) {
    auto read = adjust_cmds::selective_from_params(params, started ? sel : nullptr);
    if (!read) return std::unexpected(std::move(read.error()));
    return adjust::Adjustment(std::move(*read));
  }
  const Context context{"adjustment `" + std::string(kind_id) + "`", typed, {}};
  // Edits `a` in place. A refusal partway can leave it half updated, but it is then discarded and
  // only the error is returned.
  if (auto e = read_simple(context, params, *a, started)) return std::unexpected(std::move(*e));
  return std::move(*a);
}

// Keeps the adjustment's own settings and drops the four named keys along with private "__" ones,
// the prefix adjust_as_smart_filter also removes. The input is not changed, and anything but an
// object gives an empty object.
json::Value user_keys(const json::Value& params) {
  json::Object out;
  if (const json::Object* o = params.if_object()) {
    for (const auto& [key, value] : *o) {
      // The comparison is exact, so a key that differs only in case is kept. Only top-level
      // members are tested; nested objects are copied as they are.
      if (key == "layer" || key == "channel" || key == "coalesce" || key == "targetChannel" ||
          key.starts_with("__"))
        continue;
      out.emplace(key, value);
    }
  }
  return json::Value(std::move(out));
}

}  // namespace brevanto::adjust_params

namespace brevanto::adjust_records {

// The schemas come from the key records, the same ones this file's readers decode with, so a key
// added to such a record shows up in both places.
const commands::ParamSchema* settings_schema(adjust::Kind kind) {
  using commands::schema_of;
  switch (kind) {
    case adjust::Kind::BrightnessContrast: return schema_of<BrightnessContrastKeys>();
    case adjust::Kind::Levels: return schema_of<LevelsKeys>();
    case adjust::Kind::Curves: return schema_of<CurvesKeys>();
    case adjust::Kind::Exposure: return schema_of<ExposureKeys>();
    case adjust::Kind::Vibrance: return schema_of<VibranceKeys>();
    case adjust::Kind::HueSaturation: return schema_of<HueSaturationKeys>();
    case adjust::Kind::ColorBalance: return schema_of<ColorBalanceKeys>();
    case adjust::Kind::BlackWhite: return schema_of<BlackWhiteKeys>();
    case adjust::Kind::PhotoFilter: return schema_of<PhotoFilterKeys>();
    case adjust::Kind::ChannelMixer: return schema_of<ChannelMixerKeys>();
    case adjust::Kind::ColorLookup: return schema_of<ColorLookupKeys>();
    // Invert is a valid kind without settings, so it has a schema that lists none. That differs
    // from the null returned for Unsupported, which callers must test for.
    case adjust::Kind::Invert: return commands::no_params_schema();
    case adjust::Kind::Posterize: return schema_of<PosterizeKeys>();
    case adjust::Kind::Threshold: return schema_of<ThresholdKeys>();
    case adjust::Kind::GradientMap: return schema_of<GradientMapKeys>();
    case adjust::Kind::SelectiveColor: return schema_of<SelectiveColorKeys>();
    case adjust::Kind::Unsupported: break;
  }
  return nullptr;
}

}  // namespace brevanto::adjust_records

namespace brevanto::commands {

// Always yields an adjustment, for callers with no way to report an error. It tries the given
// parameters, then the kind's defaults, and finally Invert; errors are dropped, and there is
// neither a base nor a document mode other than Rgb.
adjust::Adjustment adjustment_from_params(std::string_view kind_id, const json::Value& params) {
  if (auto a = adjust_params::from_params(kind_id, params, std::nullopt, ColorMode::Rgb))
    return std::move(*a);
  // One bad value discards all the given settings, not just its own key, because from_params
  // returns no partial result.
  if (auto a = adjust_params::from_params(kind_id, json::Value(json::Object{}), std::nullopt,
                                          ColorMode::Rgb))
    return std::move(*a);
  // Reached when even an empty object is refused, as happens for an unknown kind id.
  return adjust::Adjustment(adjust::Invert{});
}

}  // namespace brevanto::commands
