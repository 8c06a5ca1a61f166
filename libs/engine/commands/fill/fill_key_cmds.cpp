// The four fill keys: each rewrites its parameters into a call of the "edit.fill" handler
// it finds in the registry, so the fill's targets, selection, undo step and refusals
// apply unchanged.
#include <array>
#include <cmath>

#include "engine/commands/fill/fill_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::fill_key_cmds {

namespace {

// The keys' record: the handler hands the parameters on to the Fill as they came.
struct FillKeyKeys {
  // Serves only as the schema type for the rows below. No code here reads these two fields, so a
  // wrong layer or target is refused by the "edit.fill" handler and not by the key.
  commands::SettingKey layer;
  commands::TargetSetting<commands::TargetKind::Plane> target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer",
                          .shown = "id?",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.layer);
    v.opt(commands::Param{.key = "target", .shown = R"("pixels"|"mask"|"quickMask"|{"channel":i}?)"}, self.target);
  }
};

CommandSpec fill_key_row(CommandSpec spec) { return commands::with_schema<FillKeyKeys>(spec); }
constexpr std::string_view kFillUnavailable = "Fill is unavailable";

// The two choices are template arguments so that each combination is a plain function with the
// signature a CommandSpec row takes. The order is Background, then Preserve: fill_key<true, false>
// is the background key without the preserve flag.
template <bool Background, bool Preserve>
std::expected<json::Value, EngineError> fill_key(Session& s, const json::Value& params) {
  // This name reaches the user only in the "expected an object" refusal, and it has to match the
  // name in the row of specs() that uses the same pair of arguments.
  constexpr std::string_view id = Background ? (Preserve ? "edit.fillBackgroundPreserve" : "edit.fillBackground")
                                             : (Preserve ? "edit.fillForegroundPreserve" : "edit.fillForeground");
  return fill(s, params, id, Background, Preserve);
}

}  // namespace

// The lookup happens at each call, so the answer follows the registered "edit.fill" row. An empty
// optional means enabled, which is also the answer when that row has no test of its own.
std::optional<std::string> enabled(const Session& s) {
  const CommandSpec* spec = brevanto::find("edit.fill");
  if (spec == nullptr) return std::string(kFillUnavailable);
  return spec->enabled != nullptr ? spec->enabled(s) : std::nullopt;
}

std::expected<json::Value, EngineError> fill(Session& s, const json::Value& params, std::string_view id,
                                             bool background, bool preserve) {
  if (!params.is_null() && !params.is_object()) return std::unexpected(EngineError::invalid_params(id, "expected an object"));
  // A null params counts as an empty object, so a bare key press works. The keys are copied
  // because params is const and the rewrite below erases and adds entries.
  json::Object keys = params.is_object() ? *params.if_object() : json::Object{};
  // Without this a caller could turn the key into another kind of fill by sending contents,
  // pattern or opacity. A key such as mode is not listed and passes through.
  for (std::string_view key : {"color", "contents", "pattern", "preserveTransparency", "opacity"}) {
    if (auto it = keys.find(key); it != keys.end()) keys.erase(it);
  }
  const fill_cmds::Rgba& c = background ? s.tool.background : s.tool.foreground;
  json::Array color;
  // Only three components are read, so the tool colour's own fourth component has no effect and
  // alpha is the fixed 1.0 added after the loop. A component that is NaN or infinite goes in as an
  // empty value, since JSON has no number for it.
  for (int k = 0; k < 3; ++k)
    color.push_back(std::isfinite(c[k]) ? json::Value(static_cast<double>(c[k])) : json::Value());
  color.push_back(json::Value(1.0));
  keys.insert_or_assign("color", json::Value(std::move(color)));
  keys.insert_or_assign("preserveTransparency", json::Value(preserve));
  const CommandSpec* spec = brevanto::find("edit.fill");
  // enabled() does not look at run, so a row without a handler is caught here before the call
  // through the pointer.
  if (spec == nullptr || spec->run == nullptr) return std::unexpected(EngineError::failed(std::string(kFillUnavailable)));
  return spec->run(s, json::Value(std::move(keys)));
}

std::vector<CommandSpec> specs() {
  constexpr Traits kKeyTraits = kFill | kAimsAtMask | kFollowsChannelTarget;
  return {
      fill_key_row(CommandSpec{"edit.fillForeground", "Fill with Foreground Color", {}, {}, enabled,
                  fill_key<false, false>, "Alt+Backspace", true, nullptr, kKeyTraits}),
      fill_key_row(CommandSpec{"edit.fillBackground", "Fill with Background Color", {}, {}, enabled,
                  fill_key<true, false>, "Cmd+Backspace", true, nullptr, kKeyTraits}),
      fill_key_row(CommandSpec{"edit.fillForegroundPreserve", "Fill with Foreground Color, Preserve Transparency", {},
                  {}, enabled, fill_key<false, true>, "Alt+Shift+Backspace", true, nullptr, kKeyTraits}),
      fill_key_row(CommandSpec{"edit.fillBackgroundPreserve", "Fill with Background Color, Preserve Transparency", {},
                  {}, enabled, fill_key<true, true>, "Cmd+Shift+Backspace", true, nullptr, kKeyTraits}),
  };
}

}  // namespace brevanto::fill_key_cmds
