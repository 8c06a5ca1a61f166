/*
 * Answers the menu commands for view flags, zoom and fitting, panel tabs, font and language
 * options, and window arrangement, and reports whether their menu entries are enabled or checked.
 * The table kEntries drives it: view_rows turns it into command rows for the registry, and
 * view_row finds the chosen id there again and switches on its action. Commands of one family
 * share an action, and the part of the id after the family prefix picks the item. Results land in
 * shared state: the menu facts, the canvas options, the dock tabs, and the views and windows of
 * the session's documents. The name lists decide which ids handles accepts, and is_enabled and
 * checked rely on that test before they look anything up.
 */
#include "interface/window/menus/view_menu.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/artboard/artboard_cmds.hpp"
#include "interface/display/rotate_view/rotate_view.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/tools/artboard/artboard_geom.hpp"
#include "interface/core/registry/panels.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::view_cmds {

namespace {

using ui_commands::Answer;
using ui_commands::CommandRow;

CommandResult refuse(std::string text) { return std::unexpected(std::move(text)); }

// An empty result means the id is not of this family. An id that is only the prefix gives the same
// empty result, so callers treat "view.show." as no item at all.
std::string_view after_prefix(std::string_view id, std::string_view prefix) {
  return id.starts_with(prefix) ? id.substr(prefix.size()) : std::string_view();
}

// The closing dot belongs to each prefix. It keeps "view.pixelAspectRatioCorrection", a plain
// command, out of the "view.pixelAspectRatio." family.
constexpr std::string_view kShow = "view.show.";
constexpr std::string_view kAspect = "view.pixelAspectRatio.";
constexpr std::string_view kFontSize = "type.fontPreviewSize.";
constexpr std::string_view kLanguage = "type.languageOptions.";
constexpr std::string_view kArrange = "window.arrange.";
constexpr std::string_view kSnap = "view.snapTo.";
constexpr std::string_view kScreen = "view.screenMode.";

// These names must agree with the slots in show_slot: Show All and checked dereference its result
// for a listed name without testing for null.
constexpr std::array<std::string_view, 13> kShowItems{
    "layerEdges", "selectionEdges", "targetPath", "pixelGrid", "smartGuides",  "brushPreview",  "slices",
    "notes",      "mesh",           "editPins",   "count",     "canvasGuides", "artboardGuides"};
constexpr std::array<std::string_view, 5> kSnapItems{"guides", "grid", "layers", "slices", "documentBounds"};
// The ratio that goes with each preset name. aspect_listed reads the names alone, while
// pixel_aspect_ratio searches the pairs, so a preset added here is known to both.
constexpr std::array<std::pair<std::string_view, float>, 8> kAspects{{{"square", 1.0f},
                                                                       {"d1DvNtsc", 0.91f},
                                                                       {"d1DvPal", 1.09f},
                                                                       {"d1DvNtscWidescreen", 1.21f},
                                                                       {"hdv1080", 1.33f},
                                                                       {"d1DvPalWidescreen", 1.46f},
                                                                       {"dvcproHd1080", 1.5f},
                                                                       {"anamorphic2To1", 2.0f}}};
constexpr std::array<std::string_view, 5> kFontSizes{"small", "medium", "large", "extraLarge", "huge"};
constexpr std::array<std::string_view, 3> kLanguages{"defaultFeatures", "eastAsianFeatures", "middleEasternFeatures"};
constexpr std::string_view kComposer = "middleEasternAndSouthAsianComposer";
// The names that become the canvas arrangement. Being string literals, they end in a NUL and last
// as long as the program, which arrange relies on when it stores only the character pointer.
constexpr std::array<std::string_view, 10> kGrids{"tile",           "tileAllVertically", "tileAllHorizontally",
                                                  "twoUpVertical",  "twoUpHorizontal",   "threeUpVertical",
                                                  "threeUpHorizontal", "threeUpStacked", "fourUp",
                                                  "sixUp"};
constexpr std::array<std::string_view, 9> kOtherArrangements{
    "consolidateAllToTabs", "cascade",       "floatAllInWindows", "floatInWindow", "newWindowForDocument",
    "matchZoom",            "matchLocation", "matchRotation",     "matchAll"};
constexpr std::array<std::string_view, 3> kScreenModes{"standard", "fullScreenWithMenuBar", "fullScreen"};
// The commands of the module that are plain names (not a family with a prefix).
constexpr std::array<std::string_view, 11> kPlain{
    "view.printSize",        "view.resetView",         "view.extras",          "view.rotateView",
    "view.flipHorizontal",   "view.patternPreview",    "view.pixelArtPreview", "view.twoHundredPercent",
    "view.fitLayersOnScreen", "view.fitArtboardOnScreen", "view.pixelAspectRatioCorrection"};
constexpr std::array<std::string_view, 17> kPanels{
    "window.panel.layers",     "window.panel.channels",    "window.panel.paths",      "window.panel.history",
    "window.panel.actions",    "window.panel.layerComps",  "window.panel.properties", "window.panel.adjustments",
    "window.panel.color",      "window.panel.swatches",    "window.panel.navigator",  "window.panel.histogram",
    "window.panel.info",       "window.panel.character",   "type.panels.character",   "window.panel.paragraph",
    "type.panels.paragraph"};

template <class List>
bool listed(const List& list, std::string_view v) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

bool aspect_listed(std::string_view v) {
  return std::any_of(kAspects.begin(), kAspects.end(), [&](const auto& a) { return a.first == v; });
}

// The flag rule: {"on": a Boolean} sets, anything else inverts.
json::Value apply_flag(bool& flag, const json::Value& params) {
  // Only a real Boolean under "on" sets the flag. With the flag true, {"on": true} leaves it true,
  // while empty parameters make it false; the new value is the command's answer.
  const json::Value* on = params.find("on");
  const bool* given = on != nullptr ? on->if_bool() : nullptr;
  flag = given != nullptr ? *given : !flag;
  return json::Value(flag);
}

// The view at the active document's index, since views and documents run in parallel. Null when no
// document is active, when its view does not exist yet, or when the session has no state for it,
// so callers must test it. The pointer aims into app.ui.views and is meant for use at once.
View* active_view(BrevantoApp& app) {
  const std::optional<std::size_t> at = app.session->active;
  if (!at || *at >= app.ui.views.size() || app.session->active_state() == nullptr) return nullptr;
  return &app.ui.views[*at];
}

// The view a new document window starts from: the document's, else centred at the origin,
// at 100 % and fitted on its first frame.
View view_of(const BrevantoApp& app, std::size_t doc) {
  if (doc < app.ui.views.size()) return app.ui.views[doc];
  View v;
  v.fit_pending = true;
  return v;
}

// `doc` is an index into the session's documents and must be in range; nothing here checks it. The
// window keeps the document's id instead of that index, and gets its own copy of the view, so
// zooming the window leaves the document's view alone.
DocWindow add_window(BrevantoApp& app, std::size_t doc, View view) {
  DocWindow w;
  // One counter hands out dialog and window numbers alike (as New Window for Document does).
  w.id = app.ui.next_dialog_id++;
  w.document = app.session->docs[doc].doc->id.value;
  w.view = view;
  w.open = true;
  app.ui.windows.push_back(w);
  return w;
}

// JSON has no infinity or NaN, so such a number is reported as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Shared end of Print Size and 200 %. The reply carries the zoom after clamping, which may differ
// from the one asked for.
CommandResult zoom_to(BrevantoApp& app, double target) {
  const DocState* st = app.session->active_state();
  View* v = active_view(app);
  if (st == nullptr || v == nullptr) return refuse("no document");
  // The test for a finite number comes first because std::clamp would hand a NaN straight through.
  const double zoom = clamp_zoom(std::isfinite(target) ? target : 1.0, st->doc->width, st->doc->height);
  v->zoom = static_cast<float>(zoom);
  // A fit still waiting for its frame would replace the zoom just chosen.
  v->fit_pending = false;
  return json::Value(json::Object{{"zoom", zoom}});
}

// What each of the module's own rows does.
enum class Does : std::uint8_t {
  // A new action needs a case in view_row, and a place in the toggle test of view_rows if its menu
  // entry can show a check mark.
  Extras, ShowAll, ShowItem, PrintSize, TwoHundred, FitLayers, FitArtboard, Aspect, AspectCorrection, Flip,
  FontSize, Language, Composer, Panel, Arrange, RotateView, ResetView, PatternPreview, PixelArtPreview
};
struct Entry {
  std::string_view id;
  Does does;
};
// The commands that get a registry row from here. The name lists above reach further:
// "view.snapTo.grid" or "window.arrange.tile" pass handles and have an enabled state, but have no
// row in this table. An id added here must also pass handles, or is_enabled and checked give no
// answer for it.
constexpr Entry kEntries[] = {
    {"view.extras", Does::Extras},
    {"view.show.all", Does::ShowAll},
    {"view.show.layerEdges", Does::ShowItem},
    {"view.show.selectionEdges", Does::ShowItem},
    {"view.show.targetPath", Does::ShowItem},
    {"view.show.smartGuides", Does::ShowItem},
    {"view.show.brushPreview", Does::ShowItem},
    {"view.show.slices", Does::ShowItem},
    {"view.show.notes", Does::ShowItem},
    {"view.show.mesh", Does::ShowItem},
    {"view.show.editPins", Does::ShowItem},
    {"view.show.count", Does::ShowItem},
    {"view.show.canvasGuides", Does::ShowItem},
    {"view.show.artboardGuides", Does::ShowItem},
    {"view.printSize", Does::PrintSize},
    {"view.twoHundredPercent", Does::TwoHundred},
    {"view.fitLayersOnScreen", Does::FitLayers},
    {"view.pixelAspectRatio.square", Does::Aspect},
    {"view.pixelAspectRatio.d1DvNtsc", Does::Aspect},
    {"view.pixelAspectRatio.d1DvPal", Does::Aspect},
    {"view.pixelAspectRatio.d1DvNtscWidescreen", Does::Aspect},
    {"view.pixelAspectRatio.hdv1080", Does::Aspect},
    {"view.pixelAspectRatio.d1DvPalWidescreen", Does::Aspect},
    {"view.pixelAspectRatio.dvcproHd1080", Does::Aspect},
    {"view.pixelAspectRatio.anamorphic2To1", Does::Aspect},
    {"view.pixelAspectRatioCorrection", Does::AspectCorrection},
    {"view.flipHorizontal", Does::Flip},
    {"view.rotateView", Does::RotateView},
    {"view.resetView", Does::ResetView},
    {"view.patternPreview", Does::PatternPreview},
    {"view.pixelArtPreview", Does::PixelArtPreview},
    {"view.fitArtboardOnScreen", Does::FitArtboard},
    {"type.fontPreviewSize.small", Does::FontSize},
    {"type.fontPreviewSize.medium", Does::FontSize},
    {"type.fontPreviewSize.large", Does::FontSize},
    {"type.fontPreviewSize.extraLarge", Does::FontSize},
    {"type.fontPreviewSize.huge", Does::FontSize},
    {"type.languageOptions.defaultFeatures", Does::Language},
    {"type.languageOptions.eastAsianFeatures", Does::Language},
    {"type.languageOptions.middleEasternFeatures", Does::Language},
    {"type.languageOptions.middleEasternAndSouthAsianComposer", Does::Composer},
    {"type.panels.character", Does::Panel},
    {"type.panels.paragraph", Does::Panel},
    {"window.panel.channels", Does::Panel},
    {"window.panel.paths", Does::Panel},
    {"window.panel.actions", Does::Panel},
    {"window.panel.layerComps", Does::Panel},
    {"window.panel.character", Does::Panel},
    {"window.panel.paragraph", Does::Panel},
    {"window.arrange.cascade", Does::Arrange},
    {"window.arrange.floatAllInWindows", Does::Arrange},
    {"window.arrange.matchZoom", Does::Arrange},
    {"window.arrange.matchLocation", Does::Arrange},
    {"window.arrange.matchRotation", Does::Arrange},
    {"window.arrange.matchAll", Does::Arrange},
};
// The rows that need an active document.
constexpr std::array<std::string_view, 7> kNeedDocument{"view.printSize",         "view.resetView",
                                                        "view.rotateView",        "view.twoHundredPercent",
                                                        "view.fitLayersOnScreen", "view.fitArtboardOnScreen",
                                                        "view.flipHorizontal"};
// The panels that are tabs of a dock group without a Window-menu toggle of their own: the
// group's tab member and the panel's tab. The Type > Panels rows only ever show theirs.
struct PanelTab {
  std::string_view id;
  std::string_view group;
  // A pointer to the DockTabs member that holds the group's current tab. It also serves as the key
  // by which group_flag finds the matching panel flag.
  std::uint32_t DockTabs::*tab;
  std::uint32_t index;
  // True for the rows that can bring their tab forward but do not hide it when chosen again. Such
  // rows report no checked state either.
  bool shows_only = false;
};
// The index is the tab's place within its group, counted from 0: Channels is tab 1 and Paths tab 2
// of "layers". Two ids may name the same tab, as the two character rows do.
constexpr PanelTab kPanelTabs[] = {
    {"window.panel.channels", "layers", &DockTabs::layers, 1},
    {"window.panel.paths", "layers", &DockTabs::layers, 2},
    {"window.panel.actions", "history", &DockTabs::history, 1},
    {"window.panel.layerComps", "history", &DockTabs::history, 2},
    {"window.panel.character", "character", &DockTabs::character, 0},
    {"window.panel.paragraph", "character", &DockTabs::character, 1},
    {"type.panels.character", "character", &DockTabs::character, 0, true},
    {"type.panels.paragraph", "character", &DockTabs::character, 1, true},
};

const PanelTab* panel_tab_of(std::string_view id) {
  for (const PanelTab& p : kPanelTabs)
    if (p.id == id) return &p;
  return nullptr;
}

// Several flags may refer to tabs, so the one wanted must share the tab member and also carry a
// group. The test of f.group lets panel_tab dereference it without a further check.
const ui_panels::PanelFlag* group_flag(const PanelTab& p) {
  for (const ui_panels::PanelFlag& f : ui_panels::panel_flags())
    if (f.tab == p.tab && f.group) return &f;
  return nullptr;
}

// {"show" (else "on"): a Boolean} shows or hides the group; without either the row toggles:
// it hides the group while it shows expanded on this tab (the Type > Panels rows never
// hide), and otherwise shows it on this tab. {"panel", "tab", "visible"}.
CommandResult panel_tab(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const PanelTab* p = panel_tab_of(id);
  const ui_panels::PanelFlag* flag = p != nullptr ? group_flag(*p) : nullptr;
  // Covers both an id without a tab entry and a tab without a group flag. Past this line p is
  // known to be set as well.
  if (flag == nullptr) return refuse("unhandled " + std::string(id));
  Panels& panels = app.ui.panels;
  // "show" wins when both keys are given; "on" is read only if "show" is absent.
  const json::Value* given = params.find("show");
  if (given == nullptr) given = params.find("on");
  bool show = true;
  if (given != nullptr) {
    // Stricter than apply_flag: a value that is not a Boolean is refused here and does not count
    // as a toggle.
    if (given->if_bool() == nullptr) return refuse("show must be a boolean");
    show = *given->if_bool();
  } else if (!p->shows_only && panels.*flag->shown && app.ui.dock_tabs.*p->tab == p->index &&
             !app.ui.dock_layout.is_collapsed(*flag->group)) {
    // Example: "window.panel.paths" without parameters hides the layers group only if the group is
    // shown, its current tab is 2 and it is expanded. If Channels is in front, or the group is
    // collapsed, the same command brings Paths into view.
    show = false;
  }
  if (show) {
    // Shown on this tab, expanded, the tab unhidden (the first four themes are the pro ones).
    app.ui.dock_tabs.*p->tab = p->index;
    panels.*flag->shown = true;
    app.ui.dock_layout.show_tab(*flag->group, p->index, app.ui.theme < 4);
    app.ui.dock_layout.set_collapsed(*flag->group, false);
  } else {
    // Hides the whole group with all its tabs. The current tab and the collapsed state stay as
    // they were.
    panels.*flag->shown = false;
  }
  // Runs after the flags are final, for showing and hiding alike, so the hook sees the new state.
  // The hook is optional and is skipped when unset.
  if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
  return json::Value(json::Object{{"panel", std::string(p->group)}, {"tab", p->index}, {"visible", panels.*flag->shown}});
}

const Entry* entry_of(std::string_view id) {
  for (const Entry& e : kEntries)
    if (e.id == id) return &e;
  return nullptr;
}

// Runs one chosen command. An empty answer means the id is not in the table and leaves it to the
// router; a refusal is an answer and carries the failure text.
Answer view_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  const Entry* e = entry_of(id);
  if (e == nullptr) return std::nullopt;
  UiState& ui = app.ui;
  ViewSettings& vs = ui.menu_facts.view;
  switch (e->does) {
    case Does::Extras:
      return apply_flag(vs.extras, params);
    case Does::ShowAll:
      // Show All only switches on and ignores the parameters. It raises the master flag, every
      // listed item, and the grid and guides, which are kept outside the item list.
      vs.extras = true;
      for (std::string_view item : kShowItems) *show_slot(ui, item) = true;
      ui.menu_facts.grid = true;
      ui.menu_facts.guides = true;
      return json::Value(true);
    case Does::ShowItem: {
      bool* flag = show_slot(ui, after_prefix(id, kShow));
      if (flag == nullptr) return refuse("unknown Show item");
      json::Value now = apply_flag(*flag, params);
      // Switching an item on also switches the master flag on, so the item is not left hidden
      // behind it. Switching an item off leaves the master flag alone.
      if (*flag) vs.extras = true;
      return now;
    }
    // Scales by screen resolution over document resolution: 96 on screen and 300 in the document
    // give a zoom of 0.32. Both are held to at least 1, which rules out division by zero; a NaN
    // passes through std::max, hence the test on the quotient.
    case Does::PrintSize: {
      const DocState* st = app.session->active_state();
      if (st == nullptr) return refuse("no document");
      const double screen = std::max(app.session->prefs->units_and_rulers.screen_resolution, 1.0);
      const double q = screen / std::max(static_cast<double>(st->doc->resolution), 1.0);
      return zoom_to(app, std::isfinite(q) ? q : 1.0);
    }
    case Does::TwoHundred:
      return zoom_to(app, 2.0);
    case Does::FitLayers:
      return fit_layers(app);
    case Does::FitArtboard:
      return fit_artboard(app);
    case Does::Aspect: {
      const std::string_view a = after_prefix(id, kAspect);
      // Stored without the prefix, the form that checked compares and pixel_aspect_ratio reads.
      // The name and the canvas ratio are two copies of one choice and must be set together.
      ui.menu_facts.pixel_aspect = std::string(a);
      const float ratio = pixel_aspect_ratio(a);
      app.canvas.options.pixel_aspect = ratio;
      return json::Value(json::Object{{"pixelAspectRatio", finite_or_null(ratio)}});
    }
    case Does::AspectCorrection:
      return apply_flag(app.canvas.options.pixel_aspect_correction, params);
    case Does::Flip:
      return apply_flag(app.canvas.options.flip_horizontal, params);
    case Does::PatternPreview:
      return apply_flag(app.canvas.options.pattern_preview, params);
    case Does::PixelArtPreview: {
      // The flag is kept (the menu shows it checked, automation reads it), but this build's
      // canvas draws nothing differently for it: the status line says so, so that the
      // command does not seem to have failed unseen.
      json::Value on = apply_flag(vs.pixel_art_preview, params);
      // Read after apply_flag, so the message describes the new state.
      ui.status = vs.pixel_art_preview
                      ? "Pixel Art Preview is on; the canvas draws no pixel art preview in this build"
                      : "Pixel Art Preview is off";
      ui.status_is_error = false;
      return on;
    }
    case Does::RotateView:
      return rotate_view::command(app, params);
    case Does::ResetView:
      return rotate_view::reset(app);
    case Does::FontSize:
      // One choice out of several: the name replaces the former one and parameters are ignored, so
      // choosing the current size again changes nothing. The language options work the same way.
      vs.font_preview_size = std::string(after_prefix(id, kFontSize));
      return json::Value(vs.font_preview_size);
    case Does::Language:
      vs.language_features = std::string(after_prefix(id, kLanguage));
      return json::Value(vs.language_features);
    // Shares the language prefix but is a switch of its own, independent of the chosen language
    // features.
    case Does::Composer:
      return apply_flag(vs.middle_eastern_composer, params);
    case Does::Panel:
      return panel_tab(app, id, params);
    case Does::Arrange:
      return arrange(app, after_prefix(id, kArrange));
  }
  // Each action returns from its case, so this line is reached only by a value outside the enum.
  return refuse("unhandled " + std::string(id));
}

// These two give the public functions a place in the command rows, so the menu and direct callers
// get the same answers.
std::optional<bool> view_enabled(const BrevantoApp& app, std::string_view id) { return is_enabled(app, id); }
std::optional<bool> view_checked(const BrevantoApp& app, std::string_view id) { return checked(app, id); }

}  // namespace

// The first family whose prefix fits decides alone: "view.show.unknown" is false at once and is
// not tried against the later lists. Ids outside the families are looked up in full among the
// plain commands and the panels.
bool handles(std::string_view id) {
  if (const std::string_view item = after_prefix(id, kShow); !item.empty())
    return item == "all" || listed(kShowItems, item);
  if (const std::string_view item = after_prefix(id, kSnap); !item.empty())
    return item == "all" || item == "none" || listed(kSnapItems, item);
  if (const std::string_view mode = after_prefix(id, kScreen); !mode.empty())
    return mode == "cycle" || listed(kScreenModes, mode);
  if (const std::string_view a = after_prefix(id, kAspect); !a.empty()) return aspect_listed(a);
  if (const std::string_view size = after_prefix(id, kFontSize); !size.empty()) return listed(kFontSizes, size);
  if (const std::string_view option = after_prefix(id, kLanguage); !option.empty())
    return option == kComposer || listed(kLanguages, option);
  if (const std::string_view name = after_prefix(id, kArrange); !name.empty())
    return listed(kGrids, name) || listed(kOtherArrangements, name);
  return listed(kPlain, id) || listed(kPanels, id);
}

// Empty for an id that is not of this module, so the caller can ask elsewhere; false means the
// command is known but cannot run now.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id) {
  if (!handles(id)) return std::nullopt;
  const bool doc = app.session->active_state() != nullptr;
  const std::size_t docs = app.session->docs.size();
  if (listed(kNeedDocument, id)) return doc;
  // Only cycling through the screen modes is held back while text is being edited; choosing a mode
  // by name stays enabled.
  if (after_prefix(id, kScreen) == "cycle") return !app.ui.menu_facts.editing_text;
  if (const std::string_view name = after_prefix(id, kArrange); !name.empty()) {
    if (name == "consolidateAllToTabs") return true;
    if (name == "floatInWindow" || name == "newWindowForDocument") return doc;
    // Matching needs something to match: a second document, or at least one separate window.
    if (name.starts_with("match")) return docs >= 2 || !app.ui.windows.empty();
    if (docs >= 2) return true;
    // With a single document, "tile" and "cascade" are enabled but "twoUpVertical" is not; from
    // two documents on, all the remaining arrangements are. Without a document they are all
    // disabled.
    return docs == 1 && (name == "tile" || name == "cascade" || name == "floatAllInWindows" ||
                         name == "tileAllVertically" || name == "tileAllHorizontally");
  }
  // What is left works on settings or panels and needs no document.
  return true;
}

// Empty means the entry has no checked state, which differs from false, a check mark that is off.
std::optional<bool> checked(const BrevantoApp& app, std::string_view id) {
  if (!handles(id)) return std::nullopt;
  const UiState& ui = app.ui;
  const ViewSettings& vs = ui.menu_facts.view;
  if (const std::string_view item = after_prefix(id, kShow); !item.empty()) {
    // Show All is an action without a state of its own.
    if (item == "all") return std::nullopt;
    // show_slot wants a mutable state because view_row writes through its result; the cast only
    // serves a read here. The pointer is not null, since handles has accepted the name.
    return *show_slot(const_cast<UiState&>(ui), item);
  }
  if (const std::string_view a = after_prefix(id, kAspect); !a.empty()) return ui.menu_facts.pixel_aspect == a;
  if (const std::string_view size = after_prefix(id, kFontSize); !size.empty()) return vs.font_preview_size == size;
  if (const std::string_view option = after_prefix(id, kLanguage); !option.empty())
    return option == kComposer ? vs.middle_eastern_composer : vs.language_features == option;
  if (const std::string_view name = after_prefix(id, kArrange); !name.empty()) {
    // Only the grid layouts are lasting states. Cascading, floating and matching act once and have
    // nothing to check.
    if (!listed(kGrids, name)) return std::nullopt;
    return std::string_view(app.canvas.options.arrangement) == name;
  }
  if (const PanelTab* p = panel_tab_of(id); p != nullptr && !p->shows_only) {
    const ui_panels::PanelFlag* flag = group_flag(*p);
    // A collapsed group still counts as checked here, whereas the toggle in panel_tab also asks
    // whether it is expanded; choosing a checked but collapsed panel therefore expands it.
    return flag != nullptr && app.ui.panels.*flag->shown && app.ui.dock_tabs.*p->tab == p->index;
  }
  if (const Entry* e = entry_of(id)) switch (e->does) {
      case Does::Extras:
        return vs.extras;
      case Does::Flip:
        return app.canvas.options.flip_horizontal;
      case Does::PatternPreview:
        return app.canvas.options.pattern_preview;
      case Does::PixelArtPreview:
        return vs.pixel_art_preview;
      case Does::AspectCorrection:
        return app.canvas.options.pixel_aspect_correction;
      default:
        break;
    }
  return std::nullopt;
}

// Maps an item's name to the flag that stores it, or null for an unknown name. The pointer leads
// into `ui` and must not outlive it.
bool* show_slot(UiState& ui, std::string_view item) {
  ViewSettings& v = ui.menu_facts.view;
  // Pixel grid and smart guides live directly in the menu facts, the others in the view settings.
  // The table is built anew on each call because its addresses belong to the `ui` passed in.
  const std::pair<std::string_view, bool*> slots[] = {
      {"layerEdges", &v.layer_edges},       {"selectionEdges", &v.selection_edges},
      {"targetPath", &v.target_path},       {"pixelGrid", &ui.menu_facts.pixel_grid},
      {"smartGuides", &ui.menu_facts.smart_guides}, {"brushPreview", &v.brush_preview},
      {"slices", &v.slices},                {"notes", &v.notes},
      {"mesh", &v.mesh},                    {"editPins", &v.edit_pins},
      {"count", &v.count},                  {"canvasGuides", &v.canvas_guides},
      {"artboardGuides", &v.artboard_guides}};
  for (const auto& [name, flag] : slots)
    if (name == item) return flag;
  return nullptr;
}

// Turns a stored name into a ratio: a preset from kAspects, or a number after "custom:". Anything
// else counts as square, 1.0.
float pixel_aspect_ratio(std::string_view stored) {
  for (const auto& [id, ratio] : kAspects)
    if (id == stored) return ratio;
  if (stored.starts_with("custom:")) {
    std::string_view text = stored.substr(7);
    // Cuts at the next colon, so "custom:1.5:film" yields "1.5". Without a second colon find
    // returns npos, and substr keeps the whole text.
    text = text.substr(0, text.find(':'));
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text: "custom:1.5x" and "custom:" both fall through to 1.0.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return v;
  }
  return 1.0f;
}

// The lower limit leaves the shorter side two pixels long: 100 pixels give 0.02, 4000 give 0.0005.
// A side of zero gets a fixed limit in place of a division by zero. The limit stays below 128, as
// std::clamp needs its bounds in order. A NaN is not caught here; callers test for it first.
double clamp_zoom(double zoom, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t shorter = std::min(width, height);
  const double least = shorter == 0 ? 0.001 : std::min(2.0 / static_cast<double>(shorter), 128.0);
  return std::clamp(zoom, least, 128.0);
}

// Zooms and centres the active view on the pixels of the selected layers, or on the whole document
// if the selection has none.
CommandResult fit_layers(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  View* v = active_view(app);
  if (st == nullptr || v == nullptr) return refuse("no document");
  const Document& doc = *st->doc;
  Rect bounds;
  bool any = false;
  for (LayerId id : st->selected_layers()) {
    const Layer* layer = doc.layer(id);
    const Surface* pixels = layer != nullptr ? layer->surface() : nullptr;
    // Layers without a pixel surface, and ids that no longer find a layer, add nothing to the
    // bounds.
    if (pixels == nullptr) continue;
    const Rect b = pixels->content_bounds();
    if (b.is_empty()) continue;
    // The first bounds are taken as they are, so the default Rect does not join the union and
    // stretch it.
    bounds = any ? Rect::union_(bounds, b) : b;
    any = true;
  }
  if (!any) bounds = Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  // Stand in for the canvas size while there is no primary canvas or it is 50 wide or less.
  // Otherwise 40 is taken off each dimension as a margin around the content.
  float aw = 1160.0f, ah = 760.0f;
  if (app.canvas.primary && app.canvas.primary->rect.width() > 50.0f) {
    aw = app.canvas.primary->rect.width() - 40.0f;
    ah = app.canvas.primary->rect.height() - 40.0f;
  }
  // Widened to double before subtracting, so far-apart coordinates cannot overflow the integer
  // type. The minimum of 1 keeps the divisions below defined.
  const double bw = std::max(1.0, static_cast<double>(bounds.x1) - bounds.x0);
  const double bh = std::max(1.0, static_cast<double>(bounds.y1) - bounds.y0);
  const double ppp = std::isfinite(app.canvas.ppp) && app.canvas.ppp > 0.0f ? app.canvas.ppp : 1.0;
  // The tighter direction decides. An area of 1160 by 760 and bounds of 580 by 190 give min(2, 4)
  // = 2, and a ppp of 2 makes that a zoom of 4.
  double zoom = std::min(aw / bw, ah / bh) * ppp;
  zoom = std::isfinite(zoom) ? clamp_zoom(zoom, doc.width, doc.height) : 1.0;
  v->zoom = static_cast<float>(zoom);
  v->center = {static_cast<float>((static_cast<double>(bounds.x0) + bounds.x1) / 2.0),
               static_cast<float>((static_cast<double>(bounds.y0) + bounds.y1) / 2.0)};
  v->fit_pending = false;
  return json::Value(json::Object{
      {"zoom", zoom}, {"bounds", json::Value(json::Array{bounds.x0, bounds.y0, bounds.x1, bounds.y1})}});
}

// Zooms and centres the active view on the board that holds the active layer, else the
// topmost board.
CommandResult fit_artboard(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  View* v = active_view(app);
  if (st == nullptr || v == nullptr) return refuse("no document");
  const Document& doc = *st->doc;
  const auto boards = doc.artboards();
  if (boards.empty()) return refuse("the document has no artboards");
  // Without an active layer, or with one outside any board, the target stays empty and the last
  // board in the list is used.
  std::optional<LayerId> target = st->active_layer ? artboard_cmds::artboard_of(doc, *st->active_layer) : std::nullopt;
  if (!target) target = boards.back().id;
  const Layer* layer = doc.layer(*target);
  const auto* group = layer != nullptr ? layer->content.get_if<LayerContent::Group>() : nullptr;
  // The id must still lead to a group layer that carries an artboard, because the rectangle is
  // read from there.
  if (group == nullptr || !group->artboard) return refuse("no artboard");
  const Rect r = group->artboard->rect;
  // Stays 0 by 0 without a primary canvas and goes to fit_zoom like that; a result that is not
  // finite becomes 1.0 below.
  float vw = 0.0f, vh = 0.0f;
  if (app.canvas.primary) {
    vw = app.canvas.primary->rect.width();
    vh = app.canvas.primary->rect.height();
  }
  double zoom = artboard_ui::fit_zoom(static_cast<double>(r.x1) - r.x0, static_cast<double>(r.y1) - r.y0, vw, vh,
                                      app.canvas.ppp);
  zoom = std::isfinite(zoom) ? clamp_zoom(zoom, doc.width, doc.height) : 1.0;
  v->zoom = static_cast<float>(zoom);
  v->center = {static_cast<float>((static_cast<double>(r.x0) + r.x1) / 2.0),
               static_cast<float>((static_cast<double>(r.y0) + r.y1) / 2.0)};
  v->fit_pending = false;
  return json::Value(json::Object{{"zoom", zoom},
                                  {"artboard", json::Value(target->value)},
                                  {"bounds", json::Value(json::Array{r.x0, r.y0, r.x1, r.y1})}});
}

// Carries out an arrangement by its name without the prefix. Grids and tabs change the canvas
// arrangement, the floating commands add windows, and the match commands copy parts of the active
// view.
CommandResult arrange(BrevantoApp& app, std::string_view name) {
  Session& s = *app.session;
  if (const auto* grid = std::find(kGrids.begin(), kGrids.end(), name); grid != kGrids.end()) {
    app.canvas.options.arrangement = grid->data();  // the table's texts end in a NUL
    // The space for each document changes with the grid, so all views are fitted again.
    for (View& v : app.ui.views) v.fit_pending = true;
    return json::Value(json::Object{{"arrange", std::string(name)}});
  }
  if (name == "consolidateAllToTabs") {
    // Drops the separate windows only; the documents stay open. "tabs" is not among the grids, so
    // no grid entry shows as checked afterwards.
    app.ui.windows.clear();
    app.canvas.options.arrangement = "tabs";
    return json::Value(json::Object{{"arrange", "tabs"}});
  }
  if (name == "cascade" || name == "floatAllInWindows") {
    json::Array ids;
    for (std::size_t i = 0; i < s.docs.size(); ++i) {
      View view = view_of(app, i);
      // The first document's window keeps the view as it stands, while the later ones are fitted.
      // `view` is a copy, so the documents' own views are untouched.
      if (i > 0) view.fit_pending = true;
      ids.emplace_back(add_window(app, i, view).id);
    }
    return json::Value(json::Object{{"windows", json::Value(std::move(ids))}});
  }
  if (name == "floatInWindow" || name == "newWindowForDocument") {
    // Both tests guard the dereference of s.active below and give add_window a valid index.
    if (s.active_state() == nullptr || !s.active) return refuse("no document");
    return json::Value(json::Object{{"window", add_window(app, *s.active, view_of(app, *s.active)).id}});
  }
  if (name == "matchZoom" || name == "matchLocation" || name == "matchRotation" || name == "matchAll") {
    const View* active = active_view(app);
    if (active == nullptr) return refuse("no document");
    // Copied because the loops below write to the active view too.
    const View from = *active;
    const bool zoom = name == "matchZoom" || name == "matchAll";
    const bool place = name == "matchLocation" || name == "matchAll";
    const bool turn = name == "matchRotation" || name == "matchAll";
    const auto match = [&](View& v) {
      if (zoom) v.zoom = from.zoom;
      if (place) v.center = from.center;
      if (turn) v.rotation = from.rotation;
      // Cleared even if only the rotation is matched, since a pending fit would undo a matched
      // zoom or centre.
      v.fit_pending = false;
    };
    for (View& v : app.ui.views) match(v);
    for (DocWindow& w : app.ui.windows) match(w.view);
    // Reports zoom, centre and rotation of the source view, whichever of them were copied.
    return json::Value(json::Object{
        {"zoom", finite_or_null(from.zoom)},
        {"center", json::Value(json::Array{finite_or_null(from.center[0]), finite_or_null(from.center[1])})},
        {"rotation", finite_or_null(from.rotation)}});
  }
  return refuse("unknown arrangement " + std::string(name));
}

// Builds the rows from kEntries at compile time. The array is static, so the returned span stays
// valid for the whole run.
std::span<const CommandRow> view_rows() {
  static constexpr auto kRows = [] {
    std::array<CommandRow, std::size(kEntries)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Does d = kEntries[i].does;
      // Only these actions get a check function. Show All, the zoom and fit commands, the rotation
      // commands and the arrangements get null, so their rows have no checked state to ask for.
      const bool toggle = d == Does::Extras || d == Does::ShowItem || d == Does::Aspect || d == Does::AspectCorrection ||
                          d == Does::Flip || d == Does::PatternPreview || d == Does::PixelArtPreview || d == Does::FontSize || d == Does::Language ||
                          d == Does::Composer || d == Does::Panel;
      // The panels' rows are panel ids: on the docking layout its checked state answers first.
      rows[i] = CommandRow{kEntries[i].id, view_row, view_enabled, toggle ? view_checked : nullptr,
                           ui_commands::Match::Exact, d == Does::Panel ? ui_commands::kPanel : ui_commands::kNoRowTrait};
    }
    return rows;
  }();
  return kRows;
}

}  // namespace brevanto::interface::view_cmds
