/*
 * Converts the colour settings to JSON and back, checks them, and passes the text gamma to the
 * compositor. Writing and reading share one field list, so both directions use the same keys.
 * Reading leaves profile and intent texts unresolved; validate_settings looks them up and reports
 * the first failure.
 */
#include "engine/model/color_settings.hpp"

#include <array>

#include "base/enum_table.hpp"
#include "base/fields.hpp"
#include "base/sink.hpp"
#include "cms/icc/profile.hpp"
#include "compose/core/psblend.hpp"

namespace brevanto {

// The names stand in the order of Policy's enumerators and no entry holds its enumerator, so keep
// both lists in step.
template <>
struct record::EnumInfo<color_cmds::Policy> {
  static constexpr std::string_view type_name = "Policy";
  static constexpr std::array<EnumEntry, 3> entries{{{"preserve", ""}, {"convert", ""}, {"off", ""}}};
};

namespace color_cmds {

// Self lets one list serve const settings being written and mutable ones being read. Rename a key
// and a value stored under the old one is ignored, leaving the field at its default.
template <class Self, class V>
void ColorSettings::fields(Self& self, V& v) {
  v.opt("workingRgb", self.working_rgb);
  v.opt("workingCmyk", self.working_cmyk);
  v.opt("workingGray", self.working_gray);
  v.opt("policyRgb", self.policy_rgb);
  v.opt("policyCmyk", self.policy_cmyk);
  v.opt("policyGray", self.policy_gray);
  v.opt("askOnMismatch", self.ask_on_mismatch);
  v.opt("askOnPaste", self.ask_on_paste);
  v.opt("askOnMissing", self.ask_on_missing);
  v.opt("intent", self.intent);
  v.opt("bpc", self.bpc);
  v.opt("dither", self.dither);
  v.opt("blendTextGamma", self.blend_text_gamma);
  v.opt("monitorProfile", self.monitor_profile);
}

json::Value settings_json(const ColorSettings& s) {
  ValueSink sink;
  record::write_fields(sink, s);
  return sink.take();
}

std::expected<ColorSettings, std::string> settings_from_json(const json::Value& v) {
  auto r = record::read_fields<ColorSettings>(v, "ColorSettings", record::ReadOptions{});
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

namespace color_settings_impl {

// A working space: the resolver's text, or the family message.
std::optional<std::string> check_space(const std::string& text, ColorMode mode, const ReadRoots* roots) {
  auto p = resolve_profile(text, nullptr, mode, roots);
  if (!p) return p.error().message();
  const profile::ColorSpace want = family_of(mode);
  // A text can resolve and still be unusable: if working_cmyk is "srgb" and yields an RGB profile,
  // want is the CMYK family and the kinds differ.
  if ((*p)->color_space.kind != want.kind)
    return "working space `" + text + "` is " + family_name((*p)->color_space) + ", not " + family_name(want);
  return std::nullopt;
}

}  // namespace color_settings_impl

std::optional<std::string> validate_settings(const ColorSettings& s, const ReadRoots* roots) {
  using color_settings_impl::check_space;
  // check_space returns a message on failure, so a filled optional ends the checks here.
  if (auto m = check_space(s.working_rgb, ColorMode::Rgb, roots)) return m;
  if (auto m = check_space(s.working_cmyk, ColorMode::Cmyk, roots)) return m;
  if (auto m = check_space(s.working_gray, ColorMode::Grayscale, roots)) return m;
  if (!s.monitor_profile.empty() && s.monitor_profile != "auto") {
    auto p = resolve_profile(s.monitor_profile, nullptr, ColorMode::Rgb, roots);
    if (!p) return p.error().message();
    if ((*p)->color_space.kind != profile::ColorSpace::Kind::Rgb)
      return "monitor profile `" + s.monitor_profile + "` is " + family_name((*p)->color_space) + ", not RGB";
  }
  if (!::brevanto::parse_intent(s.intent)) return "unknown intent `" + s.intent + "` (perceptual|relative|saturation|absolute)";
  return std::nullopt;
}

// Editing blend_text_gamma alone leaves the compositor's value as it was; this call hands it over.
void apply_text_gamma(const ColorSettings& s) { psblend::set_text_gamma(s.blend_text_gamma); }

}  // namespace color_cmds
}  // namespace brevanto
