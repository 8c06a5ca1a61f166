// The registry's own entries, the first line of the built-in table: the entries of every
// core provider, put in table order by their positions.
#include <algorithm>
#include <array>

#include "engine/commands/family_services.hpp"
#include "engine/commands/core/history_cmds.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

std::optional<std::string> can_undo(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.undo_.empty()) return std::string("nothing to undo");
  return std::nullopt;
}

std::optional<std::string> can_redo(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.redo_.empty()) return std::string("nothing to redo");
  return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

std::expected<json::Value, EngineError> run_undo(Session& s, const commands::NoParams&) {
  // Made in place: GCC 12 takes a moved temporary for uninitialized at -O1.
  return std::expected<json::Value, EngineError>(std::in_place, s.undo());
}
std::expected<json::Value, EngineError> run_redo(Session& s, const commands::NoParams&) {
  return std::expected<json::Value, EngineError>(std::in_place, s.redo());
}

// "edit.fill" and "paint.stroke" run the handler their family puts into the family services.
std::expected<json::Value, EngineError> run_fill(Session& s, const json::Value& params) {
  if (auto* fill = family_services().fill) return fill(s, params);
  return std::unexpected(EngineError::failed(std::string(kNoFill)));
}
std::expected<json::Value, EngineError> run_paint_stroke(Session& s, const json::Value& params) {
  if (auto* stroke = family_services().paint_stroke) return stroke(s, params);
  return std::unexpected(EngineError::failed(std::string(kNoPaintStroke)));
}

// The keys of Fill: the handler its family provides takes the parameters as JSON and reads
// these keys by its own rules. (A brush stroke's record is the painting family's,
// brush_cmds::StrokeParams, which its handler reads.)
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

// Undo and redo, and the two core entries whose handlers belong to other families.
std::vector<CoreEntry> history_core_entries() {
  return {
      {2, commands::command<commands::NoParams, run_undo>("edit.undo", "Undo", kEditMenu, can_undo, "Cmd+Z", true,
                                                          kReturnsFloating)},
      {3, commands::command<commands::NoParams, run_redo>("edit.redo", "Redo", kEditMenu, can_redo, "Cmd+Shift+Z", true)},
      // Fill and Brush Stroke take their JSON, which the family services' handlers read: Fill's
      // fields are settings keys, checked by the fill family's rules and messages; the
      // brush stroke reads its record.
      {4, with_schema<FillKeys>(CommandSpec{"edit.fill", "Fill…", kEditMenu, {}, has_pixel_or_channel, run_fill,
                                            "Shift+F5", true, nullptr,
                                            kFill | kFadeable | kAimsAtMask | kFollowsChannelTarget})},
      {40, with_schema<brush_cmds::StrokeParams>(CommandSpec{"paint.stroke", "Brush Stroke", {}, {}, has_paintable,
                                               run_paint_stroke, std::nullopt, true, nullptr,
                                               kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget})},
  };
}

std::vector<CommandSpec> core_specs() {
  static constexpr std::vector<CoreEntry> (*kProviders[])() = {
      history_core_entries,  document_core_entries, selection_core_entries,
      layer_core_entries,    merge_core_entries,    layer_multi_core_entries,
  };
  std::vector<CoreEntry> entries;
  for (auto* provider : kProviders) {
    std::vector<CoreEntry> part = provider();
    entries.insert(entries.end(), part.begin(), part.end());
  }
  std::stable_sort(entries.begin(), entries.end(), [](const CoreEntry& a, const CoreEntry& b) {
    return a.position < b.position;
  });
  std::vector<CommandSpec> specs;
  specs.reserve(entries.size());
  for (const CoreEntry& e : entries) specs.push_back(e.spec);
  return specs;
}

}  // namespace brevanto::commands
