// The three questions asked of every command id the interface offers: whether anything
// handles it (is_live), whether it can run now (is_enabled) and whether it is a toggle that
// is on (checked); beside them which ids may run over a modal dialog (modal_allows) and the
// small id tables the router shares (panel_alias, workspace_name, proof_preset).
//
// The interface's own ids answer through their command rows (window/menus/commands.hpp: the
// registry of the feature folders' rows), whose traits place each answer at its rule. The
// interface modules not built yet answer in a fixed order through one table, MODULES, whose
// empty entries answer "not handled", so that each module fills its own row when it arrives
// and the order stays in one place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::menus {

// One interface module's answers about command ids. An empty entry answers "not
// handled" (handles: false; is_enabled, checked: none; vetoes: false).
struct ModuleRules {
  std::string_view name;
  bool (*handles)(std::string_view id) = nullptr;
  std::optional<bool> (*is_enabled)(const BrevantoApp&, std::string_view id) = nullptr;
  std::optional<bool> (*checked)(const BrevantoApp&, std::string_view id) = nullptr;
  // A veto of the id in the current state, before any enabling rule.
  bool (*vetoes)(const BrevantoApp&, std::string_view id) = nullptr;
};

// The rows of MODULES, by the module that fills each.
enum class Module : std::uint8_t {
  EnableRules,   // the interface's own vetoes in the current interface state
  CropUi,        // a pending crop blocks commands
  SymmetryUi,    // "ui.symmetryTransform"
  PanelDocking,  // check state of panels in a saved docking layout
  ViewCmds,
  AnalysisUi,
  WorkspaceUi,
  PresetPanels,
  TypePanelsUi,
  PluginUi,
  TransformTool,
};
inline constexpr std::size_t kModuleCount = static_cast<std::size_t>(Module::TransformTool) + 1;

using ModuleTable = std::array<ModuleRules, kModuleCount>;
extern const ModuleTable MODULES;
const ModuleRules& module(Module m);

// The toggle id answering for a panel that lives in a dock group or a bar.
std::optional<std::string_view> panel_alias(std::string_view id);
// The name of a built-in workspace row id.
std::optional<std::string_view> workspace_name(std::string_view id);
// The proof profile of the proof-setup presets that name one ("srgb", "working-cmyk").
std::optional<std::string_view> proof_preset(std::string_view id);

// Whether any registry, table or module handles the id. Reads no state.
bool is_live(std::string_view id);
bool is_enabled(const BrevantoApp& app, std::string_view id);
// Why a row that is not enabled is greyed, as its menu shows it: a command a pending crop
// holds back gives kCropPendingReason; an id nothing handles is "<label> is not available
// in this build"; otherwise the reason of the rule that refuses it (the interface's own
// rules, then the command's precondition in the session). Empty when none of them gives one.
inline constexpr std::string_view kCropPendingReason = "held back while a crop is pending: commit or cancel it first";
std::string disabled_reason(const BrevantoApp& app, std::string_view id, std::string_view label);
// None for an id that is not a toggle.
std::optional<bool> checked(const BrevantoApp& app, std::string_view id);
// Whether the id may run now with respect to modal dialogs, prompts and tool states.
bool modal_allows(const BrevantoApp& app, std::string_view id);

// The same answers asked of another module table than MODULES, in the same order; the
// tests put fake modules in it to see which one is asked first.
bool is_live(std::string_view id, const ModuleTable& modules);
bool is_enabled(const BrevantoApp& app, std::string_view id, const ModuleTable& modules);
std::optional<bool> checked(const BrevantoApp& app, std::string_view id, const ModuleTable& modules);
bool modal_allows(const BrevantoApp& app, std::string_view id, const ModuleTable& modules);

}  // namespace brevanto::interface::menus
