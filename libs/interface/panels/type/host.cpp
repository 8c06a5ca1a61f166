/*
 * Maps command ids to changes of the type panels' per-app state and draws the dock tab bodies. An
 * id is looked up in `kIds`; `menu` then changes the Type Styles or Glyphs flags in
 * `TypePanelsUi`, hands over to `open_spelling`, or returns nothing so that the command passes on.
 * After a flag change `sync_facts` copies the state into the menu facts, which would otherwise
 * show the old one. The spelling command row arrives through `invoke_row`, and `install` registers
 * the callback that draws the windows.
 */
#include "interface/panels/type/host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/not_built.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/type/sections.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/windows.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "text/engine.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

// What each id of the type panels opens.
enum class Opens : std::uint8_t { CharacterStyles, ParagraphStyles, Glyphs, Spelling };
struct IdRow {
  std::string_view id;
  Opens opens;
};
// Each window has two ids that act alike; a new id needs a row here before `menu` or `handles`
// will know it.
constexpr IdRow kIds[] = {
    {"type.panels.characterStyles", Opens::CharacterStyles}, {"window.panel.characterStyles", Opens::CharacterStyles},
    {"type.panels.paragraphStyles", Opens::ParagraphStyles}, {"window.panel.paragraphStyles", Opens::ParagraphStyles},
    {"type.panels.glyphs", Opens::Glyphs},                   {"window.panel.glyphs", Opens::Glyphs},
    {"edit.checkSpelling", Opens::Spelling},
};

std::optional<Opens> opens(std::string_view id) {
  const auto at = std::ranges::find(kIds, id, &IdRow::id);
  return at != std::end(kIds) ? std::optional(at->opens) : std::nullopt;
}

CommandResult visible(bool b) { return json::Value(json::Object{{"visible", b}}); }

// The Type Styles ids: open, switch or close the window on the requested kind.
CommandResult styles_menu(TypePanelsUi& s, Kind kind, const json::Value& params) {
  // Three states: unset switches the window, true opens it, false closes it. A "show" that is not
  // a boolean counts as unset.
  std::optional<bool> show;
  if (const json::Value* v = params.find("show"); v != nullptr && v->if_bool() != nullptr) show = *v->if_bool();
  if (const json::Value* o = params.find("options"); o != nullptr && o->if_number() != nullptr) {
    const std::optional<std::uint64_t> style = o->if_number()->as_u64();
    // `style_options` holds a 32-bit id, so a larger number is ignored and the call falls through
    // to the plain show or switch handling.
    if (style && *style <= 0xFFFFFFFFu) {
      s.style_options = std::pair{kind, static_cast<std::uint32_t>(*style)};
      s.styles_tab = kind;
      s.styles_open = true;
      return visible(true);
    }
  }
  // The window has one tab per kind, so it counts as shown for this id only when it is open on
  // that kind.
  const bool on_kind = s.styles_open && s.styles_tab == kind;
  if (!show) {
    if (on_kind) {
      s.styles_open = false;
      return visible(false);
    }
  } else if (!*show) {
    // Hiding a kind leaves the window alone while it shows the other one: with Paragraph open,
    // hiding Character changes nothing and still answers false.
    if (on_kind) s.styles_open = false;
    return visible(false);
  }
  s.styles_open = true;
  s.styles_tab = kind;
  return visible(true);
}

// The body of a dock tab: a child area over `area`.
void body(BrevantoApp& app, ui::Ui& outer, ui::Rect area, const char* name, bool paragraph) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild(name, ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    character_panel(app, ui, paragraph);
  }
  // Dear ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition.
  ImGui::EndChild();
}

}  // namespace

TypePanelsUi& state(BrevantoApp& app) {
  // Created on first use, so callers never meet a missing state.
  if (!app.type_panels) app.type_panels = std::make_shared<TypePanelsUi>();
  return *app.type_panels;
}

text::SharedEngine* text_engine(BrevantoApp& app) {
  // A font source set in the state takes precedence over the shared engine.
  const TypePanelsUi& s = state(app);
  return s.font_source != nullptr ? s.font_source() : text::try_shared();
}

void sync_facts(BrevantoApp& app) {
  const TypePanelsUi& s = state(app);
  app.ui.menu_facts.glyphs_panel = s.glyphs_open;
  if (s.styles_open)
    app.ui.menu_facts.type_styles_tab = s.styles_tab == Kind::Paragraph ? "paragraph" : "character";
  else
    app.ui.menu_facts.type_styles_tab.reset();
}

bool handles(std::string_view id) {
  const std::optional<Opens> o = opens(id);
  return o && *o != Opens::Spelling;
}

std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const std::optional<Opens> o = opens(id);
  if (!o) return std::nullopt;
  if (*o == Opens::Spelling) {
    // With an "action", or with "ui" set to false, no window opens and the command is left
    // unanswered here.
    if (params.find("action") != nullptr) return std::nullopt;
    if (const json::Value* ui = params.find("ui"); ui != nullptr && ui->if_bool() != nullptr && !*ui->if_bool())
      return std::nullopt;
    bool all = true;
    if (const json::Value* a = params.find("allLayers"); a != nullptr && a->if_bool() != nullptr) all = *a->if_bool();
    return open_spelling(app, all);
  }
  TypePanelsUi& s = state(app);
  CommandResult r = json::Value();
  if (*o == Opens::Glyphs) {
    const json::Value* v = params.find("show");
    // Without a boolean "show" the command flips the window.
    s.glyphs_open = v != nullptr && v->if_bool() != nullptr ? *v->if_bool() : !s.glyphs_open;
    r = visible(s.glyphs_open);
  } else {
    r = styles_menu(s, *o == Opens::ParagraphStyles ? Kind::Paragraph : Kind::Character, params);
  }
  sync_facts(app);
  return r;
}

ui_commands::Answer invoke_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return menu(app, id, params);
}

void character_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area) { body(app, ui, area, "character-panel", false); }
void paragraph_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area) { body(app, ui, area, "paragraph-panel", true); }

std::span<const ui_panels::PanelDescriptor> panel_descriptors() {
  // Static storage keeps the returned span valid after the call.
  static constexpr ui_panels::PanelDescriptor kPanels[] = {
      {"character", "Character", {}, character_body},
      {"paragraph", "Paragraph", {}, paragraph_body},
  };
  return kPanels;
}

std::span<const ui_commands::CommandRow> command_rows() {
  static constexpr ui_commands::CommandRow kRows[] = {
      {"edit.checkSpelling", invoke_row},
  };
  return kRows;
}

void install(Seams& seams) {
  seams.floating_panels.push_back([](BrevantoApp& app, ui::Ui& root) { windows(app, root); });
}

}  // namespace brevanto::interface::type_panels
