// Adjustment settings written back as the parameters of their adjustment command, in the
// key vocabulary from_params reads. Stored floats are widened exactly unless a key is
// written "to d decimals" (multiply by 10^d, round halves away from zero, divide, all in
// single precision); a value that is not finite becomes null (json::Value does that).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/curve_params.hpp"

namespace brevanto::adjust_params {

namespace {

// `scale` is 10 to the number of decimals kept, so 0.126 at scale 100 goes 12.6, 13, 0.13. The
// product is taken in float: a value so large that it overflows becomes infinite and ends up as
// null.
float to_decimals(float v, float scale) { return std::round(v * scale) / scale; }
// The braces allow only a widening that loses nothing, so 0.1f is written as the double nearest to
// that float's real value, about 0.100000001, and not as 0.1.
json::Value num(float v) { return json::Value(double{v}); }
json::Value dec2(float v) { return num(to_decimals(v, 100.0f)); }
json::Value dec1(float v) { return num(to_decimals(v, 10.0f)); }
json::Value dec3(float v) { return num(to_decimals(v, 1000.0f)); }

// "#rrggbb", lowercase: each component clamped to 0..1, times 255, rounded halves away.
json::Value colour_text(const std::array<float, 3>& c) {
  // 0.882, 0.827, 0.702 become 225, 211, 179 and so "#e1d3b3".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float v : c) {
    // A NaN counts as 0 and infinities land on 0 or 1, so the cast to unsigned below sees a number
    // in 0..255 and both table lookups stay inside the sixteen digits.
    const float clamped = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
    const auto byte = static_cast<unsigned>(std::fmin(std::round(clamped * 255.0f), 255.0f));
    // The high half comes first: 225 is 14 * 16 + 1 and gives "e1".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return json::Value(std::move(out));
}

// Keeps the order and the full stored precision. The length comes from the argument's type, so one
// body serves arrays of different lengths.
template <std::size_t N>
json::Value numbers(const std::array<float, N>& values) {
  json::Array out;
  for (float v : values) out.push_back(num(v));
  return json::Value(std::move(out));
}

// The position of a name is the index of its slot in `per_channel`, and for these three also the
// row of the mixer matrix. Reordering a table would write values under another channel's key.
constexpr std::string_view kRgbChannels[] = {"red", "green", "blue"};
// Three names only: black is held in a field of its own, and the Levels and Curves writers add it
// after the loop.
constexpr std::string_view kCmykChannels[] = {"cyan", "magenta", "yellow"};
constexpr std::string_view kLabChannels[] = {"lightness", "a", "b"};
// Shared by the `ranges` of Hue/Saturation and the `weights` of Black & White, which are both
// indexed 0..5 in this order.
constexpr std::string_view kSixRanges[] = {"reds", "yellows", "greens", "cyans", "blues", "magentas"};
// Indexes the nine `adjustments` of Selective Color in this order, which differs in length from
// the six above.
constexpr std::string_view kNineRanges[] = {"reds",     "yellows", "greens", "cyans",   "blues",
                                            "magentas", "whites",  "neutrals", "blacks"};

// The returned span points at the constant tables, so it stays valid after the call. Rgb leaves
// the switch and shares the final return, which keeps every path returning a table.
std::span<const std::string_view> channels_of(adjust::ToneSpace space) {
  switch (space) {
    case adjust::ToneSpace::Cmyk:
      return kCmykChannels;
    case adjust::ToneSpace::Lab:
      return kLabChannels;
    case adjust::ToneSpace::Rgb:
      break;
  }
  return kRgbChannels;
}

// Writes the five level values at the top level of `o` and then one nested object with the same
// five keys for each channel.
void write_levels(const adjust::Levels& l, json::Object& o) {
  // In Lab the top-level keys are the lightness slot's, not the master's.
  const adjust::LevelsChannel& top = l.space == adjust::ToneSpace::Lab ? l.per_channel[0] : l.master;
  // The value needs a name here: the loop walks the object inside it, which must outlive the whole
  // loop. The pointer is used unchecked because levels_obj returns an object in every case.
  const json::Value five = levels_obj(top);
  for (const auto& [k, v] : *five.if_object()) o.emplace(k, v);
  const auto keys = channels_of(l.space);
  // In Lab slot 0 is therefore written twice, at the top level and again under "lightness", and
  // the master is not written at all.
  for (std::size_t i = 0; i < keys.size(); ++i) o.emplace(std::string(keys[i]), levels_obj(l.per_channel[i]));
  if (l.space == adjust::ToneSpace::Cmyk) o.emplace("black", levels_obj(l.black));
}

// Follows the same layout as write_levels, with the top-level curve under the single key "points".
// In Lab that is the lightness curve, which also appears under its own name.
void write_curves(const adjust::Curves& c, json::Object& o) {
  o.emplace("points", curve_arr(c.space == adjust::ToneSpace::Lab ? c.per_channel[0] : c.master));
  const auto keys = channels_of(c.space);
  for (std::size_t i = 0; i < keys.size(); ++i) o.emplace(std::string(keys[i]), curve_arr(c.per_channel[i]));
  // An empty black curve is written as the identity (curve_arr of fewer than two points).
  if (c.space == adjust::ToneSpace::Cmyk) o.emplace("black", curve_arr(c.black));
}

// The top-level values come from the adjustment itself. Each of the six colour ranges gets a
// nested object with its own three values and its bounds, all unscaled and unrounded.
void write_hue_saturation(const adjust::HueSaturation& h, json::Object& o) {
  o.emplace("hue", num(h.hue));
  o.emplace("saturation", num(h.saturation));
  o.emplace("lightness", num(h.lightness));
  o.emplace("colorize", json::Value(h.colorize));
  for (std::size_t i = 0; i < 6; ++i) {
    const adjust::HueRange& r = h.ranges[i];
    o.emplace(std::string(kSixRanges[i]),
              json::Value(json::Object{{"hue", num(r.hue)},
                                       {"saturation", num(r.saturation)},
                                       {"lightness", num(r.lightness)},
                                       {"range", numbers(r.bounds)}}));
  }
}

void write_mixer(const adjust::ChannelMixer& m, json::Object& o) {
  auto row = [](const std::array<float, 4>& r) {
    json::Array out;
    for (float v : r) out.push_back(dec1(v * 100.0f));
    return json::Value(std::move(out));
  };
  for (std::size_t i = 0; i < 3; ++i) o.emplace(std::string(kRgbChannels[i]), row(m.matrix[i]));
  o.emplace("monochrome", json::Value(m.monochrome));
  // In monochrome the first matrix row is written twice, as "red" and as "gray"; the other two
  // rows are still written as they are stored.
  if (m.monochrome) o.emplace("gray", row(m.matrix[0]));
}

}  // namespace

// The four end points are stored on a 0..1 scale and written in levels: 0.1 becomes 25.5. Rounding
// to two decimals also hides the float error of the division by 255. Gamma is no level, so it is
// not scaled, and keeps three decimals.
json::Value levels_obj(const adjust::LevelsChannel& c) {
  return json::Value(json::Object{{"inBlack", dec2(c.in_black * 255.0f)},
                                  {"inWhite", dec2(c.in_white * 255.0f)},
                                  {"gamma", dec3(c.gamma)},
                                  {"outBlack", dec2(c.out_black * 255.0f)},
                                  {"outWhite", dec2(c.out_white * 255.0f)}});
}

// The visitor picks its branch at compile time by the type of the held setting. The chain has no
// final else, so a new kind without a branch of its own would still compile and give an empty
// object.
json::Value to_params(const adjust::Adjustment& a) {
  json::Object o;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, adjust::BrightnessContrast>) {
          o.emplace("brightness", num(k.brightness));
          o.emplace("contrast", num(k.contrast));
          o.emplace("legacy", json::Value(k.legacy));
        } else if constexpr (std::is_same_v<K, adjust::Levels>) {
          write_levels(k, o);
        } else if constexpr (std::is_same_v<K, adjust::Curves>) {
          write_curves(k, o);
        } else if constexpr (std::is_same_v<K, adjust::Exposure>) {
          o.emplace("exposure", num(k.exposure));
          o.emplace("offset", num(k.offset));
          o.emplace("gamma", num(k.gamma));
        } else if constexpr (std::is_same_v<K, adjust::Vibrance>) {
          o.emplace("vibrance", num(k.vibrance));
          o.emplace("saturation", num(k.saturation));
        } else if constexpr (std::is_same_v<K, adjust::HueSaturation>) {
          write_hue_saturation(k, o);
        } else if constexpr (std::is_same_v<K, adjust::ColorBalance>) {
          o.emplace("shadows", numbers(k.shadows));
          o.emplace("midtones", numbers(k.midtones));
          o.emplace("highlights", numbers(k.highlights));
          o.emplace("preserveLuminosity", json::Value(k.preserve_luminosity));
        } else if constexpr (std::is_same_v<K, adjust::BlackWhite>) {
          for (std::size_t i = 0; i < 6; ++i) o.emplace(std::string(kSixRanges[i]), num(k.weights[i]));
          // "tint" tells whether a tint is set, while "tintColor" is written in both cases;
          // without a tint it is the default colour "#e1d3b3".
          o.emplace("tint", json::Value(k.tint.has_value()));
          o.emplace("tintColor",
                    colour_text(k.tint.value_or(std::array<float, 3>{0.882f, 0.827f, 0.702f})));
        } else if constexpr (std::is_same_v<K, adjust::PhotoFilter>) {
          o.emplace("color", colour_text(k.color));
          // Density is a stored fraction written as a percentage, so 0.25 becomes 25.
          o.emplace("density", dec1(k.density * 100.0f));
          o.emplace("preserveLuminosity", json::Value(k.preserve_luminosity));
        } else if constexpr (std::is_same_v<K, adjust::ChannelMixer>) {
          write_mixer(k, o);
        } else if constexpr (std::is_same_v<K, adjust::ColorLookup>) {
          // The stored flag is written as a word; lookup_from_params accepts the same two words
          // under `interpolation`.
          o.emplace("interpolation", json::Value(k.tetrahedral ? "tetrahedral" : "trilinear"));
          o.emplace("dither", json::Value(k.dither));
        } else if constexpr (std::is_same_v<K, adjust::Posterize>) {
          // The count goes out as an integer and not as a floating-point number.
          o.emplace("levels", json::Value(std::uint64_t{k.levels}));
        } else if constexpr (std::is_same_v<K, adjust::Threshold>) {
          // Whole levels only: a stored 0.5 is 127.5 levels and is written as 128.
          o.emplace("level", num(std::round(k.level * 255.0f)));
        } else if constexpr (std::is_same_v<K, adjust::GradientMap>) {
          json::Array stops;
          // Each stop becomes a pair of its location, unscaled, and its colour as "#rrggbb" text,
          // in stored order.
          for (const auto& [location, colour] : k.stops) {
            // Element by element: from a two-value initializer list GCC 12 reports a read
            // past the list's array (-Warray-bounds) in some unity batches.
            json::Array stop;
            stop.push_back(num(location));
            stop.push_back(colour_text(colour));
            stops.push_back(json::Value(std::move(stop)));
          }
          o.emplace("stops", json::Value(std::move(stops)));
          o.emplace("reverse", json::Value(k.reverse));
          o.emplace("dither", json::Value(k.dither));
        } else if constexpr (std::is_same_v<K, adjust::SelectiveColor>) {
          // The flag becomes one of the two words selective_from_params accepts for its method.
          o.emplace("method", json::Value(k.relative ? "relative" : "absolute"));
          for (std::size_t i = 0; i < 9; ++i) o.emplace(std::string(kNineRanges[i]), numbers(k.adjustments[i]));
        }
        // Invert and Unsupported write no keys.
      },
      a.value);
  return json::Value(std::move(o));
}

}  // namespace brevanto::adjust_params
