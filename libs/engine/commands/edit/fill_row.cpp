// "edit.fill", the Edit family's row at position 4 of the registry's own table. The fill
// itself is not built yet: the row runs the handler the family services hold for it
// (FamilyServices::fill), and without one refuses plainly with kNoFill.
#include <array>

#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::edit_cmds {

namespace {

using commands::Param;
using commands::Setting;
using commands::SettingKey;

constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

std::expected<json::Value, EngineError> run_fill(Session& s, const json::Value& params) {
  if (auto* fill = commands::family_services().fill) return fill(s, params);
  return std::unexpected(EngineError::failed(std::string(commands::kNoFill)));
}

// The keys of Fill: the handler takes the parameters as JSON and reads these keys by its
// own rules and messages.
struct FillKeys {
  Setting<std::string> contents{"color"};
  SettingKey color, pattern;
  Setting<double> scale{100};
  SettingKey angle, state;
  Setting<bool> color_adaptation{true};
  Setting<std::string> mode{"normal"};
  Setting<double> opacity{100};
  Setting<bool> preserve_transparency{false};
  SettingKey target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "contents", .words = "foreground|background|color|contentAware|pattern|history|black|gray|white"},
          self.contents);
    v.opt(Param{.key = "color", .shown = R"("#rrggbb|[r,g,b,a]"=foreground)", .note = "contents=color"}, self.color);
    v.opt(Param{.key = "pattern", .shown = "id|name", .note = "contents=pattern"}, self.pattern);
    v.opt(Param{.key = "scale", .shown = "%"}, self.scale);
    v.opt(Param{.key = "angle", .shown = "deg"}, self.angle);
    v.opt(Param{.key = "state", .shown = "index?", .note = "contents=history; default the oldest state"}, self.state);
    v.opt(Param{.key = "colorAdaptation", .note = "contents=contentAware"}, self.color_adaptation);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{"opacity", 0, 100}, self.opacity);
    v.opt("preserveTransparency", self.preserve_transparency);
    v.opt(Param{.key = "target", .shown = R"("pixels"|"mask"|"quickMask"|{"channel":i}?)"}, self.target);
  }
};

}  // namespace

std::vector<commands::CoreEntry> core_rows() {
  return {
      {4, commands::with_schema<FillKeys>(CommandSpec{"edit.fill", "Fill…", kEditMenu, {}, commands::has_pixel_or_channel,
                                                      run_fill, "Shift+F5", true, nullptr,
                                                      kFill | kFadeable | kAimsAtMask | kFollowsChannelTarget})},
  };
}

}  // namespace brevanto::edit_cmds
