// The application's colour settings: working spaces, open policies, prompt flags, the
// rendering intent of automatic conversions, black-point compensation, dithering, the
// text blending gamma and the monitor profile. Stored in the preferences file under
// "colorSettings" (engine/prefs/session_prefs.cpp) and held by the session's colour state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "engine/model/profile_names.hpp"

namespace brevanto::color_cmds {

// What the open policy does with an opened document's embedded profile: keep it, convert
// the document into the working space, or drop it. Stored as "preserve", "convert", "off".
enum class Policy : std::uint8_t { Preserve, Convert, Off };

struct ColorSettings {
  std::string working_rgb = "srgb";
  std::string working_cmyk = "coated-cmyk";
  std::string working_gray = "sgray";
  Policy policy_rgb = Policy::Preserve;   // Indexed, Rgb and Multichannel documents
  Policy policy_cmyk = Policy::Preserve;  // Cmyk documents
  Policy policy_gray = Policy::Preserve;  // Bitmap, Grayscale and Duotone documents
  bool ask_on_mismatch = true;
  bool ask_on_paste = true;  // stored and reported only
  bool ask_on_missing = false;
  std::string intent = "relative";
  bool bpc = true;
  bool dither = true;  // stored and reported only
  float blend_text_gamma = 1.45f;
  std::string monitor_profile = "auto";

  bool operator==(const ColorSettings&) const = default;

  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The JSON form: an object with the fourteen keys, policies by name.
json::Value settings_json(const ColorSettings& s);
// From a JSON value: the defaults, each key present replacing its field, other keys
// ignored; a value of the wrong type (or a policy outside the three names) fails the whole
// read with the reader's text.
std::expected<ColorSettings, std::string> settings_from_json(const json::Value& v);

// Nothing when the settings are usable, else the first failure: a working space that does
// not resolve (the resolver's text) or is of another family ("working space `{}` is {},
// not {}"), a monitor profile likewise ("monitor profile `{}` is {}, not RGB"; "auto" and
// empty pass), an intent Intent parsing does not know ("unknown intent `{}`
// (perceptual|relative|saturation|absolute)"). Files are read under `roots`.
std::optional<std::string> validate_settings(const ColorSettings& s, const ReadRoots* roots = nullptr);

// The compositor's text gamma from the settings (not finite: 1.45; limited to 1.0..2.2).
void apply_text_gamma(const ColorSettings& s);

}  // namespace brevanto::color_cmds
