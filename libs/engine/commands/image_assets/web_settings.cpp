/*
 * Translates between the JSON parameters of a web export and WebSettings. Reading starts from the
 * defaults, lays a named preset over them and then applies the single keys, so an explicit key
 * beats the preset. Unknown words are refused with an invalid-parameter error, while values of the
 * wrong type are passed over and out-of-range numbers are clamped or ignored. Writing gives
 * canonical names and whole percentages that the reader accepts again. Several name tables are
 * indexed by enum value, so their order is tied to the enums.
 */
#include "engine/commands/image_assets/web_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/commands/params/param_record.hpp"
#include "engine/commands/image_assets/web_records.hpp"

namespace brevanto::web_cmds {

namespace {

// One row of the preset table. It holds just the settings in which presets differ; the others keep
// the defaults of WebSettings.
struct WebPresetRow {
  std::string_view name;
  WebFormat format;
  std::uint32_t colors;
  WebDither dither;
  quantize::PaletteKind palette;
  std::uint8_t quality;
};

using quantize::PaletteKind;
// Every row fills every column, even those its format does not use, such as the colours of a JPEG.
// These values still matter: they stay in the settings when a caller picks a preset and then
// overrides its format, and to_params reports them.
constexpr WebPresetRow kWebPresets[] = {
    {"GIF 32 Dithered", WebFormat::Gif, 32, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"GIF 64 Dithered", WebFormat::Gif, 64, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"GIF 128 Dithered", WebFormat::Gif, 128, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"GIF 32 No Dither", WebFormat::Gif, 32, WebDither::None, PaletteKind::Selective, 60},
    {"GIF 64 No Dither", WebFormat::Gif, 64, WebDither::None, PaletteKind::Selective, 60},
    {"GIF 128 No Dither", WebFormat::Gif, 128, WebDither::None, PaletteKind::Selective, 60},
    {"GIF Restrictive", WebFormat::Gif, 256, WebDither::Diffusion, PaletteKind::Web, 60},
    {"PNG-8 128 Dithered", WebFormat::Png8, 128, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"PNG-24", WebFormat::Png24, 256, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"JPEG Low", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 10},
    {"JPEG Medium", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 30},
    {"JPEG High", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"JPEG Very High", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 80},
    {"JPEG Maximum", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 100},
};

// Indexed by the numeric value of PaletteKind, so an entry added or moved in that enum needs the
// same change here. PaletteKind::Web is written as "restrictive", the word from_params handles
// itself.
constexpr std::string_view kPaletteIds[] = {"exact",   "systemMac",  "systemWindows", "restrictive",
                                            "uniform", "perceptual", "selective",     "adaptive"};
// Indexed by WebDither. The order of that enum also matters in map_to_palette, which casts it to a
// number for the mapping.
constexpr std::string_view kDitherIds[] = {"none", "diffusion", "pattern", "noise"};
constexpr std::string_view kMetadataIds[] = {"none", "copyright", "copyrightAndContact", "all"};

EngineError web_bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(command, message);
}

// Returns -1 for anything that is not a hexadecimal digit, which the matte parser uses as its
// error sign.
int web_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percentages become fractions from 0 to 1: 88 gives 0.88, 250 gives 1, and a negative number or
// NaN gives 0.
float web_percent(const json::Number& n) {
  const float f = static_cast<float>(n.as_f64() / 100.0);
  return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

}  // namespace

// Folds ASCII capitals first, so "PNG-24" and "png-24" are the same, and accepts common aliases. A
// bare "png" means the 24-bit kind, and "png32" joins it because that format writes alpha when it
// is needed.
std::optional<WebFormat> web_format_from_id(std::string_view id) {
  std::string s(id);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s == "gif") return WebFormat::Gif;
  if (s == "png8" || s == "png-8") return WebFormat::Png8;
  if (s == "png" || s == "png24" || s == "png-24" || s == "png32") return WebFormat::Png24;
  if (s == "jpg" || s == "jpeg") return WebFormat::Jpeg;
  if (s == "wbmp") return WebFormat::Wbmp;
  return std::nullopt;
}

// The table follows the order of WebFormat. These are the canonical names, and web_format_from_id
// reads each of them back.
std::string_view web_format_id(WebFormat f) {
  static constexpr std::string_view kIds[] = {"gif", "png8", "png24", "jpeg", "wbmp"};
  return kIds[static_cast<std::size_t>(f)];
}

// Also in the order of WebFormat; both PNG kinds share one extension, so the format cannot be
// recovered from it.
std::string_view web_format_extension(WebFormat f) {
  static constexpr std::string_view kExt[] = {"gif", "png", "png", "jpg", "wbmp"};
  return kExt[static_cast<std::size_t>(f)];
}

// The name must match exactly, capitals and spaces included.
std::optional<WebSettings> preset_settings(std::string_view name) {
  for (const WebPresetRow& r : kWebPresets)
    if (r.name == name) {
      WebSettings s;
      s.format = r.format;
      s.colors = r.colors;
      s.dither = r.dither;
      s.palette = r.palette;
      s.quality = r.quality;
      return s;
    }
  return std::nullopt;
}

std::vector<std::string_view> preset_names() {
  std::vector<std::string_view> out;
  for (const WebPresetRow& r : kWebPresets) out.push_back(r.name);
  return out;
}

std::expected<WebSettings, EngineError> WebSettings::from_params(const json::Value& params, std::string_view command) {
  WebSettings s;
  const auto k = commands::read_keys<WebSettingsKeys>(params);
  // Gives null for a missing key as well as for one of another type, so both leave the setting as
  // it was.
  const auto text = [](const commands::SettingKey& key) -> const std::string* {
    return key ? key->if_string() : nullptr;
  };
  const auto number = [](const commands::SettingKey& key) -> const json::Number* {
    return key ? key->if_number() : nullptr;
  };
  // Must come before the other keys, because it replaces the whole of s: "GIF 32 Dithered" with
  // colors 64 ends at 64 colours only in this order.
  if (const std::string* p = text(k.preset)) {
    auto preset = preset_settings(*p);
    if (!preset) return std::unexpected(web_bad(command, "unknown preset `" + *p + "`"));
    s = *preset;
  }
  if (const std::string* f = text(k.format)) {
    const auto format = web_format_from_id(*f);
    if (!format) return std::unexpected(web_bad(command, "unknown format `" + *f + "` (gif|png8|png24|jpeg|wbmp)"));
    s.format = *format;
  }
  if (const std::string* p = text(k.palette)) {
    auto kind = *p == "restrictive" ? std::optional(PaletteKind::Web) : quantize::palette_kind_from_id(*p);
    if (!kind)
      return std::unexpected(web_bad(
          command, "unknown palette `" + *p + "` (perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)"));
    s.palette = *kind;
  }
  // v stays empty for a number that cannot be used, such as an infinity, and the colour count is
  // then left alone.
  if (const json::Number* n = number(k.colors)) {
    std::optional<double> v;
    if (n->is_integer()) {
      if (const auto i = n->as_i64()) v = static_cast<double>(*i);
      else v = 1e30;  // beyond 64 bits: well above 256
    } else if (std::isfinite(n->as_f64())) {
      v = std::round(n->as_f64());
    }
    // Values below 1 after rounding are ignored, the rest are brought into 2 to 256: 0.4 changes
    // nothing, 1 gives 2 and 1000 gives 256. The clamp comes before the cast, so the cast cannot
    // overflow.
    if (v && *v >= 1.0) s.colors = static_cast<std::uint32_t>(std::clamp(*v, 2.0, 256.0));
  }
  if (const std::string* d = text(k.dither)) {
    if (*d == "none" || *d == "noDither") s.dither = WebDither::None;
    else if (*d == "diffusion") s.dither = WebDither::Diffusion;
    else if (*d == "pattern") s.dither = WebDither::Pattern;
    else if (*d == "noise") s.dither = WebDither::Noise;
    else return std::unexpected(web_bad(command, "unknown dither `" + *d + "` (none|diffusion|pattern|noise)"));
  }
  if (const json::Number* n = number(k.dither_amount)) s.dither_amount = web_percent(*n);
  const auto flag = [](const commands::SettingKey& key, bool& field) {
    if (const bool* b = key ? key->if_bool() : nullptr) field = *b;
  };
  flag(k.transparency, s.transparency);
  if (const std::string* m = text(k.matte)) {
    // No matte is different from a white one: with transparency on, GIF and PNG-8 then keep the
    // colour of partly clear pixels. Where flattening is needed, the optimiser falls back to
    // white.
    if (*m == "none") {
      s.matte.reset();
    } else {
      // Leading number signs are optional and any number of them is dropped, so "ff8000" and
      // "#ff8000" read the same.
      std::string_view rest(*m);
      while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
      std::array<float, 3> c{};
      bool ok = rest.size() == 6;
      for (std::size_t i = 0; ok && i < 3; ++i) {
        const int hi = web_hex_digit(rest[i * 2]), lo = web_hex_digit(rest[i * 2 + 1]);
        ok = hi >= 0 && lo >= 0;
        // "#ff8000" gives 1.0, 128 / 255 or about 0.502, and 0. A bad digit leaves a meaningless
        // value here, but ok is then false and the array is discarded.
        c[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      if (!ok) return std::unexpected(web_bad(command, "matte is \"none\" or \"#rrggbb\""));
      s.matte = c;
    }
  }
  flag(k.interlaced, s.interlaced);
  flag(k.progressive, s.progressive);
  flag(k.optimized, s.optimized);
  flag(k.embed_icc, s.embed_icc);
  flag(k.convert_to_srgb, s.convert_to_srgb);
  if (const json::Number* n = number(k.web_snap)) s.web_snap = web_percent(*n);
  if (const json::Number* n = number(k.quality)) {
    const double q = n->as_f64();
    // Clamped before the cast, since converting a double outside the range of the target type is
    // undefined; infinities end at 0 or 100, and NaN gives 0.
    s.quality = static_cast<std::uint8_t>(std::isnan(q) ? 0.0 : std::round(std::clamp(q, 0.0, 100.0)));
  }
  if (const std::string* m = text(k.metadata)) {
    if (*m == "none") s.metadata = WebMetadata::None;
    else if (*m == "copyright") s.metadata = WebMetadata::Copyright;
    else if (*m == "copyrightAndContact" || *m == "contact") s.metadata = WebMetadata::CopyrightAndContact;
    else if (*m == "all" || *m == "allExceptCameraInfo") s.metadata = WebMetadata::All;
    else return std::unexpected(web_bad(command, "unknown metadata `" + *m + "` (none|copyright|copyrightAndContact|all)"));
  }
  return s;
}

// Writes out each setting in full and no preset name, so the result does not depend on the preset
// table when it is read again.
json::Value WebSettings::to_params() const {
  json::Object o;
  o["format"] = json::Value(web_format_id(format));
  o["palette"] = json::Value(kPaletteIds[static_cast<std::size_t>(palette)]);
  o["colors"] = json::Value(static_cast<std::uint64_t>(colors));
  o["dither"] = json::Value(kDitherIds[static_cast<std::size_t>(dither)]);
  // Rounding hides the float error: 0.88 is stored as slightly less, and times 100 it would
  // otherwise be written as 87.9999995.
  o["ditherAmount"] = json::Value(std::round(static_cast<double>(dither_amount) * 100.0));
  o["transparency"] = json::Value(transparency);
  if (matte) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string m = "#";
    for (float c : *matte) {
      // Rounding to the nearest byte undoes the division by 255 in from_params: 0.502 becomes 128,
      // whose high half is 8 and low half 0, written as "80".
      const auto b = static_cast<unsigned>(std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f));
      m += kHex[b >> 4];
      m += kHex[b & 15];
    }
    o["matte"] = json::Value(m);
  } else {
    o["matte"] = json::Value("none");
  }
  o["interlaced"] = json::Value(interlaced);
  o["webSnap"] = json::Value(std::round(static_cast<double>(web_snap) * 100.0));
  o["quality"] = json::Value(static_cast<std::uint64_t>(quality));
  o["progressive"] = json::Value(progressive);
  o["optimized"] = json::Value(optimized);
  o["embedIcc"] = json::Value(embed_icc);
  o["metadata"] = json::Value(kMetadataIds[static_cast<std::size_t>(metadata)]);
  o["convertToSrgb"] = json::Value(convert_to_srgb);
  return json::Value(std::move(o));
}

}  // namespace brevanto::web_cmds
