/*
 * Answers what the menus ask about a command id: does anything handle it, can it run, is it
 * checked, why is it greyed, and may it run over a dialog. Each question walks a fixed sequence of
 * sources (the id's command row, the module table, the session), and the first one with an answer
 * decides, so the order of the tests is itself behaviour. In the enable and check walks an
 * optional without a value means "ask the next source", while false is an answer that ends the
 * walk. The short overloads pass MODULES to the ones that take a table.
 */
#include "interface/window/menus/item_state.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/enable_rules.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/plugin_ui.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/core/not_built.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/registry/panels.hpp"
#include "interface/tools/crop/crop_ui.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/window/menus/view_menu.hpp"

namespace brevanto::interface::menus {

// The rows in the order of Module. A module fills its entries here when it arrives.
const ModuleTable MODULES{{
    {.name = "enable_rules", .vetoes = enable_rules::disabled},
    {.name = "crop_ui", .vetoes = crop_ui::blocks},
    {.name = "symmetry_ui", .is_enabled = symmetry_ui::is_enabled},
    {.name = "panel_docking", .checked = panel_docking::checked},
    {.name = "view_cmds", .handles = view_cmds::handles},
    {.name = "analysis_ui"},
    {.name = "workspace_ui", .handles = workspace_ui::handles},
    {.name = "preset_panels", .handles = preset_panels::handles, .checked = preset_panels::checked},
    {.name = "type_panels_ui", .handles = type_panels::handles},
    {.name = "plugin_ui", .is_enabled = plugin_ui::is_enabled},
    {.name = "transform_tool", .is_enabled = transform_tool::is_enabled},
}};

// The enum's number is the index, so MODULES must keep the order of Module: EnableRules is 0 and
// reads the first row, TransformTool is 10 and reads the last. The row's name plays no part in the
// lookup.
const ModuleRules& module(Module m) { return MODULES[static_cast<std::size_t>(m)]; }

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Scans in table order and returns the first match. The result views the table's own text, so that
// text must outlive it.
std::optional<std::string_view> lookup(std::span<const Pair> table, std::string_view id) {
  for (const auto& [key, value] : table)
    if (key == id) return value;
  return std::nullopt;
}

// Unlike module(), reads the table it is handed, so the caller's modules are asked instead of
// those in MODULES.
const ModuleRules& row(const ModuleTable& modules, Module m) {
  return modules[static_cast<std::size_t>(m)];
}
bool handles(const ModuleTable& modules, Module m, std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.handles != nullptr && r.handles(id);
}
// An empty entry gives none rather than false: false would grey the row at once, none lets
// is_enabled go on to its next rule.
std::optional<bool> enabled_by(const ModuleTable& modules, Module m, const BrevantoApp& app,
                               std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.is_enabled != nullptr ? r.is_enabled(app, id) : std::nullopt;
}
// In MODULES only the PanelDocking and PresetPanels rows have a check function, so the other
// modules that checked asks pass the id on.
std::optional<bool> checked_by(const ModuleTable& modules, Module m, const BrevantoApp& app,
                               std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.checked != nullptr ? r.checked(app, id) : std::nullopt;
}
bool vetoed_by(const ModuleTable& modules, Module m, const BrevantoApp& app, std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.vetoes != nullptr && r.vetoes(app, id);
}

// Built once, on the first call, and kept for the life of the program. The set holds views of the
// ids in UI_ITEMS, not copies.
const std::set<std::string_view, std::less<>>& ui_ids() {
  static const std::set<std::string_view, std::less<>> ids = [] {
    std::set<std::string_view, std::less<>> out;
    for (const UiItemRow& row : UI_ITEMS) out.insert(row.id);
    return out;
  }();
  return ids;
}

const DocState* active_doc(const BrevantoApp& app) { return app.session->active_state(); }


// The traits that place a row's answers at an earlier rule than its default one.
constexpr std::uint16_t kEarlyEnable = ui_commands::kEnabledFirst | ui_commands::kEnabledBeforeModules;
// A row with either of these traits is asked at rule 2 or 4 of checked and skipped at rule 6.
constexpr std::uint16_t kEarlyChecked = ui_commands::kCheckedFirst | ui_commands::kCheckedBeforePresets;

// The enable rule of the id's row when the row's traits place it at the rule `phase` (no
// trait: rule 7, the ids the interface answers itself).
std::optional<bool> row_enabled(const ui_commands::CommandRow* own, std::uint16_t phase, const BrevantoApp& app,
                                std::string_view id) {
  if (own == nullptr || own->enabled == nullptr) return std::nullopt;
  // Phase 0 is the default place and skips rows with an early trait; any other phase admits only
  // rows that carry it. A row with just kEnabledBeforeModules gives none at kEnabledFirst, answers
  // after the vetoes, and gives none again at phase 0.
  if (phase == 0 ? (own->traits & kEarlyEnable) != 0 : (own->traits & phase) == 0) return std::nullopt;
  return own->enabled(app, id);
}

// The same gate as row_enabled, on the check traits. None may mean no row, no check rule, the
// wrong phase, or a rule that gave no answer itself.
std::optional<bool> row_checked(const ui_commands::CommandRow* own, std::uint16_t phase, const BrevantoApp& app,
                                std::string_view id) {
  if (own == nullptr || own->checked == nullptr) return std::nullopt;
  if (phase == 0 ? (own->traits & kEarlyChecked) != 0 : (own->traits & phase) == 0) return std::nullopt;
  return own->checked(app, id);
}

// Rule 9 of checked: the active document's colour mode and depth.
std::optional<bool> mode_checked(const BrevantoApp& app, std::string_view id) {
  // Each row must set exactly one of mode and depth: the comparison below reads depth without a
  // test whenever mode is empty.
  struct ModeId {
    std::string_view id;
    std::optional<ColorMode> mode;
    std::optional<SampleType> depth;
  };
  static constexpr std::array<ModeId, 11> kModes{{
      {"image.mode.bitmap", ColorMode::Bitmap, {}},
      {"image.mode.grayscale", ColorMode::Grayscale, {}},
      {"image.mode.indexedColor", ColorMode::Indexed, {}},
      {"image.mode.rgb", ColorMode::Rgb, {}},
      {"image.mode.cmyk", ColorMode::Cmyk, {}},
      {"image.mode.lab", ColorMode::Lab, {}},
      {"image.mode.multichannel", ColorMode::Multichannel, {}},
      {"image.mode.duotone", ColorMode::Duotone, {}},
      {"image.mode.bits8", {}, SampleType::U8},
      {"image.mode.bits16", {}, SampleType::U16},
      {"image.mode.bits32", {}, SampleType::F32},
  }};
  for (const ModeId& m : kModes) {
    if (m.id != id) continue;
    const DocState* d = active_doc(app);
    // The id is still a toggle without a document, so it answers off, not none.
    if (d == nullptr) return false;
    // In an RGB document with 16-bit samples, image.mode.rgb and image.mode.bits16 are both on and
    // image.mode.bits8 is off: one mode row and one depth row can be checked together.
    return m.mode ? d->doc->mode == *m.mode : d->doc->depth == *m.depth;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> panel_alias(std::string_view id) {
  return ui_panels::entry_toggle(ui_panels::panel_registry(), id);
}

std::optional<std::string_view> workspace_name(std::string_view id) {
  if (const workspace_ui::BuiltInWorkspace* w = workspace_ui::built_in_row(id)) return w->name;
  return std::nullopt;
}

// Two presets share "srgb", so a profile cannot be turned back into a single preset id.
std::optional<std::string_view> proof_preset(std::string_view id) {
  // The proof presets that name a profile.
  static constexpr std::array<Pair, 3> kProofPresets{{
      {"view.proofSetup.monitorRgb", "srgb"},
      {"view.proofSetup.internetStandardRgb", "srgb"},
      {"view.proofSetup.workingCmyk", "working-cmyk"},
  }};
  return lookup(kProofPresets, id);
}

bool is_live(std::string_view id) { return is_live(id, MODULES); }
bool is_enabled(const BrevantoApp& app, std::string_view id) { return is_enabled(app, id, MODULES); }
std::optional<bool> checked(const BrevantoApp& app, std::string_view id) { return checked(app, id, MODULES); }
bool modal_allows(const BrevantoApp& app, std::string_view id) { return modal_allows(app, id, MODULES); }

// One yes is enough, so the order here does not affect the result. A live id may still be
// disabled.
bool is_live(std::string_view id, const ModuleTable& modules) {
  if (find(id) != nullptr) return true;
  if (ui_ids().contains(id)) return true;
  // The interface's own rows that the router answers beyond the menu tables.
  if (const ui_commands::CommandRow* own = find_row(id); own != nullptr && own->has(ui_commands::kLive)) return true;
  for (Module m : {Module::ViewCmds, Module::AnalysisUi, Module::WorkspaceUi, Module::PresetPanels,
                   Module::TypePanelsUi})
    if (handles(modules, m, id)) return true;
  return false;
}

bool is_enabled(const BrevantoApp& app, std::string_view id, const ModuleTable& modules) {
  const ui_commands::CommandRow* own = find_row(id);
  // 1, 2. Before the vetoes: a pen path's Undo, the symmetry tool's transform.
  if (std::optional<bool> answer = row_enabled(own, ui_commands::kEnabledFirst, app, id)) return *answer;
  // This trait ends the walk here: no answer from the module counts as disabled, and neither the
  // vetoes nor the session are asked.
  if (own != nullptr && own->has(ui_commands::kSymmetryTool))
    return enabled_by(modules, Module::SymmetryUi, app, id).value_or(false);
  // 3.
  if (vetoed_by(modules, Module::EnableRules, app, id) || vetoed_by(modules, Module::CropUi, app, id)) return false;
  // 4, 5. The rows answered before the modules, then the panels of the modules.
  if (std::optional<bool> answer = row_enabled(own, ui_commands::kEnabledBeforeModules, app, id)) return *answer;
  // Ids these modules handle are enabled with or without a document, unless a veto or an earlier
  // row rule has already answered. A default-phase enable rule on such an id is never reached.
  if (handles(modules, Module::WorkspaceUi, id) || handles(modules, Module::PresetPanels, id) ||
      handles(modules, Module::TypePanelsUi, id))
    return true;
  // 6.
  for (Module m : {Module::ViewCmds, Module::PluginUi, Module::TransformTool})
    if (std::optional<bool> answer = enabled_by(modules, m, app, id)) return *answer;
  // 7. The ids the interface answers itself.
  if (std::optional<bool> answer = row_enabled(own, 0, app, id)) return *answer;
  // Whatever is left is the session's to decide. disabled_reason builds its parameters the same
  // way, so the reason concerns the same call that was refused.
  return app.session->is_enabled_with(id, app.with_mask_target(id, json::Value()));
}

// The tests run from the most specific reason to the most general, and the first one found is
// shown. The label only serves to word the message.
std::string disabled_reason(const BrevantoApp& app, std::string_view id, std::string_view label) {
  // Drops a trailing ellipsis, so "Open…" is named "Open" in the message. The suffix is measured
  // in bytes, as remove_suffix needs, since the character takes more than one in UTF-8.
  if (label.ends_with("\u2026")) label.remove_suffix(std::string_view("\u2026").size());
  // Held back by the pending crop (one of is_enabled's vetoes): that is the reason, not what
  // the command would say about the document.
  if (crop_ui::blocks(app, id)) return std::string(kCropPendingReason);
  if (!is_live(id)) return not_built(label);
  if (const std::optional<std::string_view> why = enable_rules::why_disabled(app, id)) return std::string(*why);
  if (std::optional<std::string> why = row_reason(app, id)) return std::move(*why);
  if (find(id) == nullptr) {
    // An id the interface answers itself: without a document, that is the reason; with
    // one, nothing in this build runs it.
    if (active_doc(app) == nullptr) return "no document open";
    return not_built(label);
  }
  // Relies on the wording of the session's message: one that begins with "unknown command" is
  // replaced by the not-built text, any other is shown as it is.
  if (std::optional<std::string> why = app.session->disabled_reason_with(id, app.with_mask_target(id, json::Value())))
    return why->starts_with("unknown command") ? not_built(label) : std::move(*why);
  return {};
}

// A toggle that is off answers false and stops the walk; only none moves on to the next rule.
std::optional<bool> checked(const BrevantoApp& app, std::string_view id, const ModuleTable& modules) {
  const ui_commands::CommandRow* own = find_row(id);
  // 1. A panel's state in the docking layout.
  if (own != nullptr && own->has(ui_commands::kPanel))
    if (std::optional<bool> answer = checked_by(modules, Module::PanelDocking, app, id)) return answer;
  // 2. The themes.
  if (std::optional<bool> answer = row_checked(own, ui_commands::kCheckedFirst, app, id)) return answer;
  // 3.
  for (Module m : {Module::ViewCmds, Module::AnalysisUi})
    if (std::optional<bool> answer = checked_by(modules, m, app, id)) return answer;
  // 4.
  if (std::optional<bool> answer = row_checked(own, ui_commands::kCheckedBeforePresets, app, id)) return answer;
  // 5.
  if (std::optional<bool> answer = checked_by(modules, Module::PresetPanels, app, id)) return answer;
  // 6. The interface's own toggles, the panels through their toggles, the colour modes.
  if (std::optional<bool> answer = row_checked(own, 0, app, id)) return answer;
  // Asks the toggle from rule 1 with the same table, and its answer is final even when none.
  // Aliases must therefore not form a loop, or this would recurse without end.
  if (std::optional<std::string_view> alias = panel_alias(id)) return checked(app, *alias, modules);
  return mode_checked(app, id);
}

bool modal_allows(const BrevantoApp& app, std::string_view id, const ModuleTable& modules) {
  // Tested before the dialogs, so a pending crop holds its commands back even when no dialog is
  // open.
  if (vetoed_by(modules, Module::CropUi, app, id)) return false;
  if (app.ui.dialogs.empty()) return true;
  const ui_commands::CommandRow* own = find_row(id);
  // Over a dialog an id needs a row with kOverDialogs; one without a row is refused. Whether the
  // command is enabled is a separate question for is_enabled.
  return own != nullptr && own->has(ui_commands::kOverDialogs);
}

}  // namespace brevanto::interface::menus
