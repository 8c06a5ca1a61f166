// The registry's own entries, the first line of the built-in table: the entries of every
// core provider, put in table order by their positions.
#include <algorithm>
#include <array>

#include "engine/commands/family_services.hpp"
#include "engine/commands/core/history_cmds.hpp"
#include "engine/commands/layer/targets.hpp"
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

constexpr std::string_view kFillParams =
    R"({"contents":"foreground|background|color|contentAware|pattern|history|black|gray|white"="color","color":"#rrggbb|[r,g,b,a]"=foreground (contents=color),"pattern":id|name (contents=pattern),"scale":%=100,"angle":deg,"state":index? (contents=history; default the oldest state),"colorAdaptation":bool=true (contents=contentAware),"mode":"normal|multiply|…"="normal","opacity":0..100=100,"preserveTransparency":bool=false,"target":"pixels"|"mask"|"quickMask"|{"channel":i}?})";
constexpr std::string_view kStrokeParams =
    R"({"points":[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…],"brush":{…BrushSettings}?,"preset":name?,"size":0.5..5000 px?,"hardness":0..1?,"opacity":0..1?,"flow":0..1?,"spacing":0..10?,"color":"#rrggbb"?=foreground,"mode":"normal|multiply|screen|…"="normal","erase":bool?,"smoothing":0..1?,"zoom":number=1,"seed":u64?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})";

}  // namespace

// Undo and redo, and the two core entries whose handlers belong to other families.
std::vector<CoreEntry> history_core_entries() {
  return {
      {2, commands::command<commands::NoParams, run_undo>("edit.undo", "Undo", kEditMenu, can_undo, "Cmd+Z", true,
                                                          kReturnsFloating)},
      {3, commands::command<commands::NoParams, run_redo>("edit.redo", "Redo", kEditMenu, can_redo, "Cmd+Shift+Z", true)},
      {4, CommandSpec{"edit.fill", "Fill…", kEditMenu, kFillParams, has_pixel_or_channel,
                      run_fill, "Shift+F5", true, nullptr,
                      kFill | kFadeable | kAimsAtMask | kFollowsChannelTarget}},
      {40, CommandSpec{"paint.stroke", "Brush Stroke", {}, kStrokeParams, has_paintable,
                       run_paint_stroke, std::nullopt, true, nullptr,
                       kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget}},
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
