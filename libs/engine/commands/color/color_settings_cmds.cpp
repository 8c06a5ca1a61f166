/*
 * Answers two requests: reading or changing the session's colour settings, and describing colour
 * profiles. color_settings edits a copy, first applying the reset and then the given parameters,
 * has the result validated as a whole and stores it only when it differs, so a call without
 * parameters is a plain read. Its answer comes from settings_reply, which reads the session after
 * the store and so shows what is in force. profile_info changes nothing: it lists the built-in
 * profiles and has profile_json describe the one asked for or, failing that, the active
 * document's.
 */
#include "engine/commands/color/color_settings_cmds.hpp"

#include <cmath>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

namespace color_settings_cmds_impl {

constexpr std::string_view kSettingsId = "edit.colorSettings";
constexpr std::string_view kEditMenu[] = {"Edit"};

// The fields are optional so that a missing parameter leaves the current setting alone, which a
// plain bool or string couldn't express.
struct SettingsParams {
  static constexpr std::string_view kNote = "(working spaces and the monitor profile also accept .icc paths; monitor `auto` = the main display's profile when the platform provides it, else sRGB; the reply's `monitorStatus` says which profile is in use and why: source auto|manual|fallback, reason)";
  std::optional<bool> reset;
  std::optional<std::string> working_rgb, working_cmyk, working_gray, monitor_profile;
  std::optional<std::string> policy_rgb, policy_cmyk, policy_gray;
  std::optional<bool> ask_on_mismatch, ask_on_paste, ask_on_missing, bpc, dither;
  std::optional<std::string> intent;
  // Held as raw JSON with a separate flag for being given, because color_settings accepts two
  // types here and judges the value itself.
  commands::Given<json::Value> blend_text_gamma;
  static constexpr bool kNullIsEmpty = true;
  static constexpr std::string_view kNotAnObject = "parameters must be an object";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // In the summary's order; no field refuses, so the order decides nothing else.
    v.opt(commands::Param{.key = "workingRgb",
                          .shown = R"~("srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020")~",
                          .bare = true},
          self.working_rgb);
    v.opt(commands::Param{.key = "workingCmyk",
                          .shown = R"~("coated-cmyk")~",
                          .bare = true},
          self.working_cmyk);
    v.opt(commands::Param{.key = "workingGray",
                          .shown = R"~("sgray|gray-gamma-2.2")~",
                          .bare = true},
          self.working_gray);
    v.opt(commands::Param{.key = "policyRgb",
                          .shown = R"~("preserve|convert|off")~",
                          .bare = true},
          self.policy_rgb);
    v.opt(commands::Param{.key = "policyCmyk",
                          .shown = R"~("preserve|convert|off")~",
                          .bare = true},
          self.policy_cmyk);
    v.opt(commands::Param{.key = "policyGray",
                          .shown = R"~("preserve|convert|off")~",
                          .bare = true},
          self.policy_gray);
    // The "=true" is only text for the summary: leaving the key out keeps the stored setting and
    // doesn't turn it on.
    v.opt(commands::Param{.key = "askOnMismatch",
                          .shown = "bool=true",
                          .bare = true},
          self.ask_on_mismatch);
    v.opt(commands::Param{.key = "askOnPaste",
                          .shown = "bool=true",
                          .bare = true},
          self.ask_on_paste);
    v.opt(commands::Param{.key = "askOnMissing",
                          .shown = "bool=false",
                          .bare = true},
          self.ask_on_missing);
    v.opt(commands::Param{.key = "intent",
                          .shown = R"~("relative|perceptual|saturation|absolute")~",
                          .bare = true},
          self.intent);
    v.opt(commands::Param{.key = "blendTextGamma",
                          .shown = "1.0..2.2|bool=1.45",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::boolean | record::json_type::number},
          self.blend_text_gamma);
    v.opt(commands::Param{.key = "bpc", .shown = "bool=true", .bare = true}, self.bpc);
    v.opt(commands::Param{.key = "dither", .shown = "bool=true", .bare = true}, self.dither);
    v.opt(commands::Param{.key = "monitorProfile",
                          .shown = R"~("auto|srgb|display-p3|adobe-rgb-compat|prophoto-compat|rec2020")~",
                          .bare = true},
          self.monitor_profile);
    v.opt(commands::Param{.key = "reset", .shown = "bool=false", .bare = true}, self.reset);
  }
};

std::expected<void, EngineError> policy_from(const std::optional<std::string>& text, std::string_view key,
                                             Policy& out) {
  // No text means no change, so `out` keeps the policy it came with, either the session's or the
  // default after a reset.
  if (!text) return {};
  // Two policies also accept a longer word. Matching is exact, so "Preserve" is refused, and a
  // refusal leaves `out` unwritten; `key` serves only to name the parameter in the message.
  if (*text == "preserve" || *text == "preserveEmbedded")
    out = Policy::Preserve;
  else if (*text == "convert" || *text == "convertToWorking")
    out = Policy::Convert;
  else if (*text == "off")
    out = Policy::Off;
  else
    return std::unexpected(
        EngineError::invalid_params(kSettingsId, "`" + std::string(key) + "` must be preserve|convert|off"));
  return {};
}

json::Value settings_reply(const Session& s) {
  const ColorState& c = *s.color;
  // The profile and the explanation of its choice come from one call, so "monitor" and
  // "monitorStatus" can't disagree.
  const auto [monitor, status] = c.resolved_monitor(c.window_display);
  return json::Value(json::Object{
      {"settings", settings_json(c.settings)},
      {"working", json::Value(json::Object{{"rgb", json::Value(c.working(ColorMode::Rgb, &s.read_roots)->description)},
                                           {"cmyk", json::Value(c.working(ColorMode::Cmyk, &s.read_roots)->description)},
                                           {"gray", json::Value(c.working(ColorMode::Grayscale, &s.read_roots)->description)}})},
      {"monitor", json::Value(monitor->description)},
      {"monitorDetected", json::Value(!c.displays.empty())},
      {"monitorStatus", status.to_json()},
      {"displays", c.display_statuses()},
  });
}

std::expected<json::Value, EngineError> color_settings(Session& s, const SettingsParams& p) {
  // All edits go to this copy, so a refusal at any later step leaves the session's settings as
  // they were.
  ColorSettings next = s.color->settings;
  // The reset comes before the other parameters, which then change the defaults: {"reset": true,
  // "bpc": false} gives default settings with bpc off. A missing or false reset keeps the current
  // settings as the starting point.
  if (p.reset == true) next = ColorSettings{};
  // Each pair joins a parameter to the field it sets. The words are copied as given, and
  // validate_settings below judges the outcome.
  for (auto [given, field] : {std::pair{&p.working_rgb, &next.working_rgb}, {&p.working_cmyk, &next.working_cmyk},
                              {&p.working_gray, &next.working_gray}, {&p.monitor_profile, &next.monitor_profile}})
    if (*given) *field = **given;
  // The first bad policy ends the call; policies accepted before it were written only to the copy.
  if (auto st = policy_from(p.policy_rgb, "policyRgb", next.policy_rgb); !st) return std::unexpected(st.error());
  if (auto st = policy_from(p.policy_cmyk, "policyCmyk", next.policy_cmyk); !st) return std::unexpected(st.error());
  if (auto st = policy_from(p.policy_gray, "policyGray", next.policy_gray); !st) return std::unexpected(st.error());
  // The test asks whether a flag was given, not whether it is true, so a given false is applied as
  // well.
  for (auto [given, field] : {std::pair{&p.ask_on_mismatch, &next.ask_on_mismatch}, {&p.ask_on_paste, &next.ask_on_paste},
                              {&p.ask_on_missing, &next.ask_on_missing}, {&p.bpc, &next.bpc}, {&p.dither, &next.dither}})
    if (*given) *field = **given;
  if (p.intent) {
    // A known intent is stored as the word intent_word gives for it, so different spellings of one
    // intent compare equal below. An unknown word is kept as it came, for validate_settings to
    // see.
    const auto i = ::brevanto::parse_intent(*p.intent);
    next.intent = i ? std::string(intent_word(*i)) : *p.intent;
  }
  if (p.blend_text_gamma.given) {
    const json::Value& g = p.blend_text_gamma.value;
    const json::Number* n = g.if_number();
    // A boolean picks a fixed value, true 1.45 and false 1.0, where a number is taken as it is,
    // both limits included. So 1.8 is stored as 1.8, while 2.3 or a string ends in the refusal.
    if (const bool* b = g.if_bool()) {
      next.blend_text_gamma = *b ? 1.45f : 1.0f;
    } else if (n != nullptr && n->as_f64() >= 1.0 && n->as_f64() <= 2.2) {
      next.blend_text_gamma = static_cast<float>(n->as_f64());
    } else {
      return std::unexpected(EngineError::invalid_params(kSettingsId, "`blendTextGamma` must be 1.0..2.2 or a bool"));
    }
  }
  // Runs once every field is in place and before anything in the session is written, so it sees
  // the combination that would be stored.
  if (auto refused = validate_settings(next, &s.read_roots))
    return std::unexpected(EngineError::invalid_params(kSettingsId, *refused));
  // An unchanged result skips the whole block, so reading the settings or repeating a call doesn't
  // raise prefs_revision.
  if (!(next == s.color->settings)) {
    // Has to come before the next line, which moves the contents out of `next`.
    apply_text_gamma(next);
    s.color->settings = std::move(next);
    s.unread_color_settings.reset();
    ++s.prefs_revision;
  }
  return settings_reply(s);
}

struct InfoParams {
  std::optional<std::string> profile;
  static constexpr bool kNullIsEmpty = true;
  static constexpr std::string_view kNotAnObject = "parameters must be an object";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "profile",
                          .shown = R"~("<builtin id>|document|/path/to/profile.icc"=document)~",
                          .bare = true},
          self.profile);
  }
};

std::expected<json::Value, EngineError> profile_info(Session& s, const InfoParams& p) {
  json::Array builtins;
  // The index serves both as the Builtin value and as the position in kBuiltinIds, so the two must
  // keep the same order and length, or ids would be paired with the wrong descriptions.
  for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i) {
    const auto b = static_cast<builtin::Builtin>(i);
    builtins.push_back(json::Value(json::Object{{"id", json::Value(kBuiltinIds[i])},
                                                {"description", json::Value(builtin::description(b))},
                                                {"colorSpace", json::Value(family_name(builtin::profile(b).color_space))}}));
  }
  const DocState* st = s.active_state();
  // Stays null when no document is open, and is passed on like that to resolve_profile.
  const Document* doc = st != nullptr ? st->doc.get() : nullptr;
  json::Value described;
  // A named profile that can't be resolved fails the whole call, built-in list included. With
  // neither a name nor a document, `described` keeps its initial value and the reply still carries
  // the list.
  if (p.profile) {
    auto r = resolve_profile(*p.profile, doc, std::nullopt, &s.read_roots);
    if (!r) return std::unexpected(std::move(r.error()));
    described = profile_json(**r);
  } else if (doc != nullptr) {
    // Only this branch adds "embedded", which tells the document's own profile from one assumed
    // for it. Asking for "document" by name takes the branch above and gets no such key.
    described = profile_json(*document_profile(*doc));
    (*described.if_object())["embedded"] = json::Value(doc->icc_profile != nullptr);
  }
  return json::Value(json::Object{{"profile", std::move(described)}, {"builtins", json::Value(std::move(builtins))}});
}

}  // namespace color_settings_cmds_impl

using namespace color_settings_cmds_impl;

json::Value profile_json(const profile::Profile& p) {
  const bool any_b2a = p.b2a[0] || p.b2a[1] || p.b2a[2];
  // Perceptual needs BToA0, relative BToA1, saturation BToA2, absolute BToA1; a profile
  // without any BToA table serves all four. The list starts at the first present table.
  const bool has[4] = {p.b2a[0].has_value(), p.b2a[1].has_value(), p.b2a[2].has_value(), p.b2a[1].has_value()};
  constexpr std::string_view kNames[4] = {"perceptual", "relative", "saturation", "absolute"};
  json::Array intents;
  std::size_t first = 0;
  if (any_b2a)
    while (first < 3 && !has[first]) ++first;
  // With only BToA1 present, `has` is false, true, false, true: the list starts at 1, skips
  // saturation and gives "relative" and "absolute". Without any table the test lets all four names
  // through.
  for (std::size_t i = first; i < 4; ++i)
    if (!any_b2a || has[i]) intents.push_back(json::Value(kNames[i]));
  // The size comes from the stored bytes where the profile has them; otherwise it is encoded here
  // just to be measured.
  const std::size_t bytes = p.raw_bytes ? p.raw_bytes->size() : p.to_bytes()->size();
  // The minor version sits in the upper four bits of version[1], so the values 2 and 0x40 read as
  // "2.4", 0x40 >> 4 being 4. One AToB table of the three is enough to make "lut" true.
  return json::Value(json::Object{
      {"description", json::Value(p.description)},
      {"colorSpace", json::Value(family_name(p.color_space))},
      {"class", json::Value(p.class_.name())},
      {"version", json::Value(std::to_string(p.version[0]) + "." + std::to_string(p.version[1] >> 4))},
      {"bytes", json::Value(static_cast<std::uint64_t>(bytes))},
      {"lut", json::Value(p.a2b[0] || p.a2b[1] || p.a2b[2])},
      {"intents", json::Value(std::move(intents))},
  });
}

CommandSpec color_settings_spec() {
  // The handler works on session state alone, so the command needs no open document.
  return commands::command<SettingsParams, color_settings>(kSettingsId, "Color Settings…", kEditMenu,
                                                        brush_cmds::always, "Cmd+Shift+K", true, kNoJobConflict);
}

CommandSpec profile_info_spec() {
  // profile_info copes with a missing document itself, so this row needs no document test either.
  return commands::command<InfoParams, profile_info>("edit.profileInfo", "Profile Info", {}, brush_cmds::always,
                                                     std::nullopt, false);
}

}  // namespace brevanto::color_cmds
