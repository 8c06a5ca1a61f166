/*
 * Decides for a menu id whether something answers it, whether it can be used now, whether it is
 * ticked, and whether it may run while a dialog is open. Enabling and ticking are ordered chains:
 * the first rule with an answer ends the search and std::nullopt passes the id on, so moving a
 * rule can change the result. Feature modules join in through optional function pointers in a
 * table; the overloads without a table use MODULES. The application is only read here, and its
 * session has to be set, as it is used without a null test.
 */
#include "interface/menus/item_state.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/color/color_state.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/document_area/document_area.hpp"
#include "interface/enable_rules.hpp"
#include "interface/file_ui/file_ui.hpp"
#include "interface/menus/links.hpp"
#include "interface/menus/menu_tables.hpp"
#include "interface/menus/plugin_ui.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/menus/commands.hpp"
#include "interface/registry/commands.hpp"
#include "interface/theme/theme.hpp"
#include "interface/transform_tool/transform_tool.hpp"

namespace brevanto::interface::menus {

// The rows in the order of Module. A module fills its entries here when it arrives.
const ModuleTable MODULES{{
    {.name = "enable_rules", .vetoes = enable_rules::disabled},
    {.name = "crop_ui"},
    {.name = "symmetry_ui"},
    {.name = "panel_docking"},
    {.name = "view_cmds"},
    {.name = "analysis_ui"},
    {.name = "workspace_ui"},
    {.name = "preset_panels", .handles = preset_panels::handles, .checked = preset_panels::checked},
    {.name = "type_panels_ui"},
    {.name = "plugin_ui", .is_enabled = plugin_ui::is_enabled},
    {.name = "transform_tool", .is_enabled = transform_tool::is_enabled},
}};

// The enum value is the index and the row's name plays no part, so a module added to the enum
// needs its row at the same position.
const ModuleRules& module(Module m) { return MODULES[static_cast<std::size_t>(m)]; }

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Several panels can share one toggle: info, navigator and histogram all lead to the navigator's.
// No target is itself a key here, so following an alias ends after one step.
constexpr std::array<Pair, 13> kPanelAliases{{
    {"window.panel.info", "window.toggle.navigator"},
    {"window.panel.navigator", "window.toggle.navigator"},
    {"window.panel.histogram", "window.toggle.navigator"},
    {"window.panel.color", "window.toggle.color"},
    {"window.panel.swatches", "window.toggle.color"},
    {"window.panel.tools", "window.toggle.toolbar"},
    {"window.panel.layers", "window.toggle.layers"},
    {"window.panel.history", "window.toggle.history"},
    {"window.panel.options", "window.toggle.options"},
    {"window.panel.properties", "window.toggle.properties"},
    {"window.panel.adjustments", "window.toggle.properties"},
    {"window.panel.brushes", "window.toggle.brushSettings"},
    {"window.panel.brushSettings", "window.toggle.brushSettings"},
}};

// Being listed here is enough to make an id live. The reset entry is listed for that reason, but
// checked leaves it out.
constexpr std::array<Pair, 7> kWorkspaces{{
    {"window.workspace.essentials", ""},
    {"window.workspace.photography", "Photography"},
    {"window.workspace.painting", "Painting"},
    {"window.workspace.pixelArt", "Pixel Art"},
    {"window.workspace.graphicAndWeb", "Graphic and Web"},
    {"window.workspace.motion", "Motion"},
    {"window.workspace.resetWorkspace", ""},
}};

// The tools for which the two brush hardness commands are enabled.
constexpr std::array<Tool, 18> kBrushTipTools{
    Tool::Brush,   Tool::Pencil,      Tool::MixerBrush, Tool::ColorReplacement, Tool::Eraser,
    Tool::BackgroundEraser, Tool::Remove, Tool::SpotHealing, Tool::Healing, Tool::CloneStamp,
    Tool::PatternStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen, Tool::Smudge, Tool::Dodge,
    Tool::Burn, Tool::Sponge};

// The transform session on the canvas as the menus tell them apart.
enum class Transforming : std::uint8_t { None, Plain, Warp };
// Any session without a warp counts as Plain. The enabling rules need the three-way split because
// some transform commands stay on in a plain session and others do not.
Transforming transforming(const UiState& ui) {
  if (!ui.transform) return Transforming::None;
  return ui.transform->warp ? Transforming::Warp : Transforming::Plain;
}

// A found entry with an empty value differs from std::nullopt, which means the id is not in the
// table.
std::optional<std::string_view> lookup(std::span<const Pair> table, std::string_view id) {
  for (const auto& [key, value] : table)
    if (key == id) return value;
  return std::nullopt;
}

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::ranges::find(ids, id) != ids.end();
}

const ModuleRules& row(const ModuleTable& modules, Module m) {
  return modules[static_cast<std::size_t>(m)];
}
// This and the three functions below treat a null pointer as no opinion: false for handles and
// vetoes, std::nullopt for enabled and checked. A row with only a name therefore changes no
// result.
bool handles(const ModuleTable& modules, Module m, std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.handles != nullptr && r.handles(id);
}
std::optional<bool> enabled_by(const ModuleTable& modules, Module m, const BrevantoApp& app,
                               std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.is_enabled != nullptr ? r.is_enabled(app, id) : std::nullopt;
}
std::optional<bool> checked_by(const ModuleTable& modules, Module m, const BrevantoApp& app,
                               std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.checked != nullptr ? r.checked(app, id) : std::nullopt;
}
bool vetoed_by(const ModuleTable& modules, Module m, const BrevantoApp& app, std::string_view id) {
  const ModuleRules& r = row(modules, m);
  return r.vetoes != nullptr && r.vetoes(app, id);
}

// Built once, on the first call. The set holds views into UI_ITEMS rather than copies, so that
// table's strings have to live as long as the program uses the set.
const std::set<std::string_view, std::less<>>& ui_ids() {
  static const std::set<std::string_view, std::less<>> ids = [] {
    std::set<std::string_view, std::less<>> out;
    for (const UiItemRow& row : UI_ITEMS) out.insert(row.id);
    return out;
  }();
  return ids;
}

// Null when no document is active; callers test for that before reading the document.
const DocState* active_doc(const BrevantoApp& app) { return app.session->active_state(); }

// A screen mode's own id ("view.screenMode." and a mode), not the cycle.
bool is_screen_mode_id(std::string_view id) {
  // The prefix is 16 characters long, so what follows it is compared with the known modes; an id
  // with an unknown mode is refused.
  return id.starts_with("view.screenMode.") && std::ranges::find(kScreenModes, id.substr(16)) != kScreenModes.end();
}

// Null without a document and also when the document has no active layer.
const Layer* active_layer(const BrevantoApp& app) {
  const DocState* d = active_doc(app);
  if (d == nullptr || !d->active_layer) return nullptr;
  return d->doc->layer(*d->active_layer);
}

// Rule 7 of is_enabled: the ids the interface answers itself; none sends the id on to the
// engine's enable test.
std::optional<bool> interface_enabled(const BrevantoApp& app, std::string_view id) {
  // The interface's own rows answer for their ids.
  if (const ui_commands::CommandRow* row = find_row(id); row != nullptr && row->enabled != nullptr)
    if (std::optional<bool> answer = row->enabled(app, id)) return answer;
  const Session& s = *app.session;
  const MenuFacts& f = app.ui.menu_facts;
  const bool doc = active_doc(app) != nullptr;
  // Needs both an open document and a configured writer; having only one of them disables the
  // command.
  if (one_of(id, {"file.save", "file.saveAs", "file.export.exportAs", "file.export.quickExportAsPng"}))
    return doc && bool(app.services.write_file);
  // During text editing the text selection decides. Otherwise std::nullopt leaves the answer to
  // the engine.
  if (one_of(id, {"edit.cut", "edit.copy"}))
    return f.editing_text ? std::optional<bool>(f.text_selected) : std::nullopt;
  if (id == "select.all") return f.editing_text ? std::optional<bool>(true) : std::nullopt;
  if (id == "type.editText") {
    const Layer* l = active_layer(app);
    return l != nullptr && l->content.kind() == LayerContent::Kind::Text;
  }
  // Borrows the engine's answer for another id, so the two are enabled together.
  if (id == "select.selectAndMask") return s.is_enabled("select.refineEdge");
  // A clipboard reader is enough even when the engine says no. Paste in place, below, accepts the
  // reader only together with an open document.
  if (id == "file.newFromClipboard") return s.is_enabled(id) || bool(app.services.clipboard_reader);
  if (id == "select.transformSelection")
    return transforming(app.ui) == Transforming::None && s.is_enabled(id);
  if (one_of(id, {"tools.increaseBrushHardness", "tools.decreaseBrushHardness"}))
    return std::ranges::find(kBrushTipTools, app.ui.tool) != kBrushTipTools.end();
  if (id == "edit.pasteSpecial.pasteInPlace")
    return s.is_enabled(id) || (bool(app.services.clipboard_reader) && doc);
  // Covers every id with this beginning, such as view.zoomIn and view.zoomOut, which need nothing
  // but a document.
  if (id.size() >= 9 && id.starts_with("view.zoom")) return doc;
  if (one_of(id, {"edit.freeTransform", "edit.transform.scale", "edit.transform.rotate",
                  "edit.transform.skew", "edit.transform.distort", "edit.transform.perspective"})) {
    // While a session runs, its kind alone decides: on for a plain transform, off for a warp. The
    // active layer matters only when there is no session.
    if (transforming(app.ui) != Transforming::None)
      return transforming(app.ui) != Transforming::Warp;
    return active_layer(app) != nullptr;
  }
  // Unlike the commands above, this one is off during any session, plain or warp.
  if (id == "edit.freeTransformCopy")
    return transforming(app.ui) == Transforming::None && active_layer(app) != nullptr;
  return std::nullopt;
}

// Rule 9 of checked: the active document's colour mode and depth.
std::optional<bool> mode_checked(const BrevantoApp& app, std::string_view id) {
  // Each row sets exactly one of mode and depth. The comparison below reads the depth whenever the
  // mode is empty, so a row with neither would read an empty optional.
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
    // Without a document the id is still recognised and simply not ticked, so no later rule is
    // asked.
    if (d == nullptr) return false;
    return m.mode ? d->doc->mode == *m.mode : d->doc->depth == *m.depth;
  }
  return std::nullopt;
}

// Rule 2 of checked: the themes against the appearance preference and the current theme.
std::optional<bool> theme_checked(const BrevantoApp& app, std::string_view id) {
  constexpr std::string_view kPrefix = "window.theme.";
  // The toggle shares the prefix but names no theme, so it is passed on to the later rules.
  if (!id.starts_with(kPrefix) || id == "window.theme.toggle") return std::nullopt;
  const bool automatic = app.session->prefs->interface.appearance_mode == prefs::AppearanceMode::Auto;
  const std::string_view name = id.substr(kPrefix.size());
  if (name == "system") return automatic;
  // With automatic appearance only "system" is ticked, even if a named theme matches the current
  // one.
  if (automatic) return false;
  // The theme value is the kind's index; a name no kind answers to is off.
  const std::optional<ThemeKind> kind = theme_kind_from_name(name);
  return kind.has_value() && static_cast<std::size_t>(*kind) == app.ui.theme;
}

// The toggles of the interface's own rows: the view flags, Snap To, the panels, the screen
// modes.
std::optional<bool> toggle_checked(const BrevantoApp& app, std::string_view id) {
  const ui_commands::CommandRow* row = find_row(id);
  // A missing row and a row without a checked function both mean no answer here.
  if (row == nullptr || row->checked == nullptr) return std::nullopt;
  return row->checked(app, id);
}

}  // namespace

std::optional<std::string_view> panel_alias(std::string_view id) { return lookup(kPanelAliases, id); }

std::optional<std::string_view> workspace_name(std::string_view id) { return lookup(kWorkspaces, id); }

// Turns a proof menu id into a preset name. Two ids share "srgb"; other ids, including
// view.proofSetup.custom, give std::nullopt although is_live accepts that one.
std::optional<std::string_view> proof_preset(std::string_view id) {
  constexpr std::string_view kPrefix = "view.proofSetup.";
  if (id.size() <= kPrefix.size() || !id.starts_with(kPrefix)) return std::nullopt;
  if (id == "view.proofSetup.monitorRgb" || id == "view.proofSetup.internetStandardRgb") return "srgb";
  if (id == "view.proofSetup.workingCmyk") return "working-cmyk";
  return std::nullopt;
}

bool is_live(std::string_view id) { return is_live(id, MODULES); }
bool is_enabled(const BrevantoApp& app, std::string_view id) { return is_enabled(app, id, MODULES); }
std::optional<bool> checked(const BrevantoApp& app, std::string_view id) { return checked(app, id, MODULES); }
bool modal_allows(const BrevantoApp& app, std::string_view id) { return modal_allows(app, id, MODULES); }

// Any single match is enough and none can refuse, so unlike in is_enabled and checked the order of
// these tests does not affect the result. No application state is read: an id can be live and
// still be disabled.
bool is_live(std::string_view id, const ModuleTable& modules) {
  if (find(id) != nullptr) return true;
  if (ui_ids().contains(id)) return true;
  if (panel_alias(id) || workspace_name(id) || file_ui::handles(id)) return true;
  // The extra document windows' Window-menu commands, which the router answers.
  if (one_of(id, {"window.arrange.newWindowForDocument", "window.arrange.floatInWindow",
                  "window.arrange.consolidateAllToTabs"}))
    return true;
  // "window.arrange." has 15 characters, and the rest has to be a tiling that the document area
  // knows.
  if (id.starts_with("window.arrange.") && document_area::tiling(id.substr(15))) return true;
  if (id == "view.show.pixelGrid" || is_screen_mode_id(id)) return true;  // view settings the router sets
  if (one_of(id, {"view.proofSetup.custom", "view.proofSetup.monitorRgb", "view.proofSetup.workingCmyk",
                  "view.proofSetup.internetStandardRgb"}))
    return true;
  // Only these five modules are asked. In MODULES just the preset panels supply a handles
  // function, so the other four add nothing with that table.
  for (Module m : {Module::ViewCmds, Module::AnalysisUi, Module::WorkspaceUi, Module::PresetPanels,
                   Module::TypePanelsUi})
    if (handles(modules, m, id)) return true;
  return id == "window.panel.timeline";
}

bool is_enabled(const BrevantoApp& app, std::string_view id, const ModuleTable& modules) {
  // Comes before the vetoes, so pen points in progress keep undo available even where a veto would
  // turn it off.
  if (id == "edit.undo" && app.ui.menu_facts.pen_points > 0) return true;
  // The symmetry module has the only say here, and no answer from it means disabled.
  if (id == "ui.symmetryTransform") return enabled_by(modules, Module::SymmetryUi, app, id).value_or(false);
  // Vetoes come before every rule below, so none of those can switch a vetoed id back on.
  if (vetoed_by(modules, Module::EnableRules, app, id) || vetoed_by(modules, Module::CropUi, app, id)) return false;
  // Enabled exactly when the session gives no reason against it.
  if (id == "view.thirtyTwoBitPreviewOptions")
    return !app.session->disabled_reason_with(id, json::Value()).has_value();
  // Off while the preferences hold no workspaces, as there is nothing to delete.
  if (id == "window.workspace.deleteWorkspace") return !app.session->prefs->workspaces.empty();
  // Ids that pass here are on without a look at the document or the session.
  if (handles(modules, Module::WorkspaceUi, id) || one_of(id, {"window.panel.notes", "window.panel.measurementLog"}) ||
      handles(modules, Module::PresetPanels, id) || handles(modules, Module::TypePanelsUi, id) || id == "window.panel.timeline")
    return true;
  // A definite false ends the search just as true does; only std::nullopt moves on to the next
  // module.
  for (Module m : {Module::ViewCmds, Module::PluginUi, Module::TransformTool})
    if (std::optional<bool> answer = enabled_by(modules, m, app, id)) return *answer;
  if (std::optional<bool> answer = interface_enabled(app, id)) return *answer;
  // The engine decides what is left, with the parameters that with_mask_target returns for an
  // empty value, so the test takes the mask target into account.
  return app.session->is_enabled_with(id, app.with_mask_target(id, json::Value()));
}

// std::nullopt at the end means the id has no tick state at all, which differs from false, an item
// that is currently off.
std::optional<bool> checked(const BrevantoApp& app, std::string_view id, const ModuleTable& modules) {
  const MenuFacts& f = app.ui.menu_facts;
  // The lengths 13 and 14 are those of the two prefixes, so a bare prefix is not sent on. For
  // panel ids the docking module's answer, when it gives one, overrides everything below.
  if ((id.starts_with("window.panel.") && id.size() > 13) || (id.starts_with("window.toggle.") && id.size() > 14))
    if (std::optional<bool> answer = checked_by(modules, Module::PanelDocking, app, id)) return answer;
  if (std::optional<bool> answer = theme_checked(app, id)) return answer;
  for (Module m : {Module::ViewCmds, Module::AnalysisUi})
    if (std::optional<bool> answer = checked_by(modules, m, app, id)) return answer;
  if (id == "view.lockSlices") return f.lock_slices;
  if (id == "window.panel.modifierKeys") return f.modifier_keys_panel;
  if (id == "file.generate.imageAssets") {
    const DocState* d = active_doc(app);
    // Ticked per document: the list holds document ids, so switching documents can change the
    // tick.
    return d != nullptr && std::ranges::find(f.image_assets, d->doc->id) != f.image_assets.end();
  }
  if (id == "view.pixelAspectRatio.custom") return f.pixel_aspect.starts_with("custom:");
  if (id == "window.workspace.lockWorkspace") return app.session->prefs->workspace_locked;
  if (std::optional<bool> answer = checked_by(modules, Module::PresetPanels, app, id)) return answer;
  // The same panel is reachable under a type id and a window id, and both have to show the same
  // tick. The two style panels below follow the same pattern, but share one tab value, so at most
  // one of them is ticked.
  if (one_of(id, {"type.panels.glyphs", "window.panel.glyphs"})) return f.glyphs_panel;
  if (id == "window.panel.timeline") return app.ui.timeline_open;
  if (id == "window.panel.swatches") return checked(app, "window.toggle.color", modules);
  if (one_of(id, {"type.panels.characterStyles", "window.panel.characterStyles"}))
    return f.type_styles_tab == "character";
  if (one_of(id, {"type.panels.paragraphStyles", "window.panel.paragraphStyles"}))
    return f.type_styles_tab == "paragraph";
  // Asks again under the toggle's id with the same table, so a panel and its toggle agree. The
  // panels with a rule of their own above never get this far.
  if (std::optional<std::string_view> alias = panel_alias(id)) return checked(app, *alias, modules);
  if (id == "select.isolateLayers") {
    const DocState* d = active_doc(app);
    // Ticked as long as the active document has any isolated layers.
    return d != nullptr && !d->isolated.empty();
  }
  // The active document's proof view (off without a document).
  if (one_of(id, {"view.proofColors", "view.gamutWarning"})) {
    const DocState* d = active_doc(app);
    if (d == nullptr) return false;
    // The proof view is kept per document id, so each document has its own two flags.
    const color_cmds::ProofView v = app.session->color->proof(d->doc->id);
    return id == "view.proofColors" ? v.proof_colors_on : v.gamut_warning_on;
  }
  if (std::optional<bool> answer = mode_checked(app, id)) return answer;
  if (std::optional<bool> answer = toggle_checked(app, id)) return answer;
  // Resetting is an action with no state to show, so it gets no tick. For the rest the current
  // workspace's name is compared: window.workspace.painting is ticked when it is "Painting", and
  // an entry with an empty name is compared as "Essentials".
  if (id != "window.workspace.resetWorkspace")
    if (std::optional<std::string_view> name = workspace_name(id))
      return f.workspace == (name->empty() ? std::string_view("Essentials") : *name);
  return std::nullopt;
}

// The crop veto holds even when no dialog is open. With one open, only the four view commands
// listed remain allowed, and the other rules of is_enabled are not consulted here.
bool modal_allows(const BrevantoApp& app, std::string_view id, const ModuleTable& modules) {
  if (vetoed_by(modules, Module::CropUi, app, id)) return false;
  if (app.ui.dialogs.empty()) return true;
  return one_of(id, {"view.zoomIn", "view.zoomOut", "view.fitOnScreen", "view.actualPixels"});
}

}  // namespace brevanto::interface::menus
