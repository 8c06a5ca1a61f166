/*
 * Draws the floating Type Styles, Glyphs and Check Spelling windows each frame and carries out the
 * spelling dialog's actions. `windows` is the frame's entry point, and the open flags, the chosen
 * tab and the spelling dialog live in the shared panel state. The first two windows host panels
 * drawn elsewhere. The spelling window edits a copy, writes its fields back, and only then passes
 * the clicked action to `spell_action`, which runs the engine command and mostly ends in
 * `refresh_spelling` to list the words again. `open_spelling` must have created the dialog before
 * any of that does something.
 */
#include "interface/panels/type/windows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/not_built.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/type/color_picker.hpp"
#include "interface/panels/type/glyphs.hpp"
#include "interface/panels/type/placed_log.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/styles_panel.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

void vgap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// The close button at the right end of a header row; true when clicked.
bool close_button(ui::Ui& ui, float body_width, float row_start) {
  ImGui::SameLine(row_start + body_width - 20.0f, 0.0f);
  return icons::button_with_icon_size(ui, "x", false, "Close", 20.0f, 10.0f).clicked;
}

// One floating window: no title bar, the theme's frame, placed at `place` when it first
// appears and movable after.
template <class Body>
void window(ui::Ui& root, std::string_view name, ui::Vec2 place, bool first, float margin, Body&& body) {
  ui::AreaOptions o;
  // The place is passed on the first frame only; passing it on every frame would pull a dragged
  // window back.
  if (first) o.fixed_pos = place;
  o.movable = true;
  o.frame = true;
  o.focus_on_appearing = false;
  const Tokens tk = Tokens::get(root.ctx());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, tk.radius_window);
  (void)root.area(ui::Id::from_salt("type-panels-window").with(name), o, body);
  // The count must match the two style pushes above, or the style stack is left unbalanced for
  // whatever is drawn next.
  ImGui::PopStyleVar(2);
}

// Whether a window appears this frame (and not the one before): it then takes its default
// place.
bool appears(ui::Context& ctx, std::string_view name, bool open) {
  // The reference points into the context's temporary memory, so the assignment below is what the
  // next frame reads. Callers must call this before they return early for a closed window;
  // otherwise the closing is never recorded and a reopened window would not count as new.
  bool& was = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("type-panels-shown").with(name));
  const bool first = open && !was;
  was = open;
  return first;
}

void styles_window(BrevantoApp& app, ui::Ui& root, const ui::Rect& area) {
  TypePanelsUi& s = state(app);
  const bool first = appears(root.ctx(), "styles", s.styles_open);
  if (!s.styles_open) return;
  // The body of 290 with a margin of 8 on both sides is 306 wide, so 314 leaves a gap of 8 at the
  // right. An area from 0 to 1000 gives x = 686; one only 300 wide would give -14, and the lower
  // bound holds it at 8.
  const ui::Vec2 place{std::max(area.max.x - 314.0f, area.min.x + 8.0f), area.min.y + 40.0f};
  window(root, "Type Styles", place, first, 8.0f, [&](ui::Ui& ui) {
    const float start = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    if (widgets::pill_tab(ui, "Character Styles", s.styles_tab == Kind::Character).clicked &&
        s.styles_tab != Kind::Character) {
      s.styles_tab = Kind::Character;
      // The open options editor belongs to a style of the tab being left, so it is closed with the
      // switch. Clicking the tab already shown keeps it open.
      s.style_options.reset();
    }
    ImGui::SameLine(0.0f, 4.0f);
    if (widgets::pill_tab(ui, "Paragraph Styles", s.styles_tab == Kind::Paragraph).clicked &&
        s.styles_tab != Kind::Paragraph) {
      s.styles_tab = Kind::Paragraph;
      s.style_options.reset();
    }
    // Only the flag changes here; the rest of the body is still drawn in this frame, and the
    // window is gone in the next.
    if (close_button(ui, 290.0f, start)) s.styles_open = false;
    ImGui::EndGroup();
    widgets::hairline(ui);
    vgap(4.0f);
    ImGui::BeginGroup();
    // An item without height that holds the group at least 290 wide, however narrow the panel's
    // own content is.
    ImGui::Dummy(ImVec2(290.0f, 0.0f));
    styles_panel(app, ui, s.styles_tab == Kind::Paragraph);
    ImGui::EndGroup();
  });
}

void glyphs_window(BrevantoApp& app, ui::Ui& root, const ui::Rect& area) {
  TypePanelsUi& s = state(app);
  const bool first = appears(root.ctx(), "glyphs", s.glyphs_open);
  if (!s.glyphs_open) return;
  // Places the window left of Type Styles: in an area from 0 to 1200 it starts at 514, is 340 + 16
  // = 356 wide and ends at 870, which is 16 before the styles window at 886. In a narrow area both
  // are held at the left edge and overlap.
  const ui::Vec2 place{std::max(area.max.x - 314.0f - 372.0f, area.min.x + 8.0f), area.min.y + 40.0f};
  window(root, "Glyphs", place, first, 8.0f, [&](ui::Ui& ui) {
    const float start = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    widgets::text_item(ui, i18n::t("Glyphs"), 12.0f, Tokens::get(ui.ctx()).text);
    if (close_button(ui, 340.0f, start)) s.glyphs_open = false;
    ImGui::EndGroup();
    widgets::hairline(ui);
    vgap(4.0f);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(340.0f, 0.0f));
    glyphs_panel(app, ui);
    ImGui::EndGroup();
  });
}

}  // namespace


namespace {

// An index at or past the end is a normal state, meaning the walk is finished or the list is
// empty. The null it yields disables the change field and the action buttons.
const json::Value* current_item(const SpellDialog& d) {
  return d.index < d.misspellings.size() ? &d.misspellings[d.index] : nullptr;
}

// A null item, a missing key and a value that is not a string all come out as the empty string.
std::string text_member(const json::Value* item, std::string_view key) {
  const json::Value* v = item != nullptr ? item->find(key) : nullptr;
  return v != nullptr && v->if_string() != nullptr ? *v->if_string() : std::string();
}

// The first suggestion of the current item, else empty.
std::string first_suggestion(const SpellDialog& d) {
  const json::Value* item = current_item(d);
  const json::Value* s = item != nullptr ? item->find("suggestions") : nullptr;
  if (s == nullptr || s->if_array() == nullptr || s->if_array()->empty()) return {};
  const std::string* t = s->if_array()->front().if_string();
  return t != nullptr ? *t : std::string();
}

void report_error(BrevantoApp& app, const CommandResult& r) {
  // Success leaves the status line as it is, so an earlier message stays.
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

void spelling_window(BrevantoApp& app, ui::Ui& root) {
  TypePanelsUi& s = state(app);
  if (!s.spelling) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ui::AreaOptions o;
  // The place is given on every frame, unlike in `window`, so this dialog stays put relative to
  // the display and follows its size.
  o.fixed_pos = ui::Vec2{display.x / 2.0f - 204.0f, display.y / 2.0f - 40.0f - 120.0f};
  o.frame = true;
  o.focus_on_appearing = false;
  // The window draws from a copy; the edited fields go back after it.
  SpellDialog copy = *s.spelling;
  // Clicks are only noted while drawing and are carried out after the area has ended, because an
  // action can close the dialog or replace its list. If several are noted in one frame, the last
  // one wins.
  std::optional<SpellAction> action;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 14.0f));
  (void)root.area(ui::Id::from_salt("type-panels-window").with("Check Spelling"), o, [&](ui::Ui& ui) {
    const Tokens tk = Tokens::get(ui.ctx());
    widgets::text_item(ui, i18n::t("Check Spelling"), 13.0f, tk.text);
    vgap(6.0f);
    const json::Value* item = current_item(copy);
    ImGui::BeginGroup();
    widgets::text_item(ui, i18n::t("Not in Dictionary:"), 11.5f, tk.text_secondary);
    // The field needs a string it can write to, but it is disabled and this local copy is thrown
    // away after the frame.
    std::string word = text_member(item, "word");
    ImGui::BeginDisabled(true);
    ImGui::SetNextItemWidth(240.0f);
    (void)ui.text_edit("##spell-word", word);
    ImGui::EndDisabled();
    widgets::text_item(ui, i18n::t("Change To:"), 11.5f, tk.text_secondary);
    ImGui::BeginDisabled(item == nullptr);
    ImGui::SetNextItemWidth(240.0f);
    (void)ui.text_edit("##spell-change", copy.replacement);
    ImGui::EndDisabled();
    widgets::text_item(ui, i18n::t("Suggestions:"), 11.5f, tk.text_secondary);
    ImGui::BeginChild("spell-suggestions", ImVec2(248.0f, 110.0f), true, ImGuiWindowFlags_NoSavedSettings);
    {
      ui::Ui list(ui.ctx(), ImGui::GetCurrentWindow());
      const json::Value* sug = item != nullptr ? item->find("suggestions") : nullptr;
      if (sug != nullptr && sug->if_array() != nullptr)
        for (std::size_t i = 0; i < sug->if_array()->size(); ++i) {
          const std::string* t = (*sug->if_array())[i].if_string();
          const std::string text = t != nullptr ? *t : std::string();
          // The row number goes into the ID, so two suggestions with the same text remain separate
          // items.
          ImGui::PushID(int(i));
          const bool chosen = text == copy.replacement;
          // ImGui does not draw what follows "##", but it counts towards the ID, so a row with
          // empty text still has a label of its own.
          if (ImGui::Selectable((text + "##s").c_str(), chosen, ImGuiSelectableFlags_AllowDoubleClick)) {
            // Set before the double click is tested, so that Change replaces the word with the row
            // just clicked and not with the earlier text.
            copy.replacement = text;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) action = SpellAction::Change;
          }
          list.report(list.last_item(ui::Sense::click_only(), false), ui::Role::Button, text, chosen ? "selected" : "");
          ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (widgets::checkbox(ui, copy.all_layers, "Check All Layers").changed) action = SpellAction::Relist;
    if (item == nullptr) widgets::text_item(ui, i18n::t("Spell check complete."), 11.5f, tk.text);
    ImGui::EndGroup();
    if (placing())
      log_line(ui.ctx(), "check spelling: shows",
               item == nullptr ? std::string("check spelling: complete")
                               : "check spelling: word \"" + word + "\" change to \"" + copy.replacement + "\"");
    ImGui::SameLine(0.0f, 14.0f);
    ImGui::BeginGroup();
    const auto placed = [&](std::string_view label) {
      if (placing())
        log_place(ui.ctx(), "check spelling: " + std::string(label),
                  ui::Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                           {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
    };
    if (widgets::primary_button(ui, "Done", 100.0f).clicked) action = SpellAction::Done;
    placed("Done");
    vgap(6.0f);
    // Done stays outside the disabled block, so the dialog can still be closed once the list has
    // run out.
    ImGui::BeginDisabled(item == nullptr);
    constexpr std::pair<std::string_view, SpellAction> kButtons[] = {
        {"Ignore", SpellAction::Ignore},       {"Ignore All", SpellAction::IgnoreAll},
        {"Change", SpellAction::Change},       {"Change All", SpellAction::ChangeAll},
        {"Add", SpellAction::Add}};
    for (const auto& [label, act] : kButtons) {
      if (widgets::secondary_button(ui, label, 100.0f).clicked) action = act;
      placed(label);
    }
    ImGui::EndDisabled();
    ImGui::EndGroup();
  });
  ImGui::PopStyleVar();
  if (!s.spelling) return;
  // The fields must go back before the action runs: Change and Change All read `replacement` from
  // the state, and Relist reads `all_layers` through `refresh_spelling`.
  s.spelling->replacement = copy.replacement;
  s.spelling->all_layers = copy.all_layers;
  if (action) spell_action(app, *action);
}

}  // namespace

// Lists the misspellings again with the dialog's current scope and ignored words, and proposes the
// first suggestion of the item at the index. The index itself is left alone, so a caller that
// wants to start over sets it to 0 first, as Relist does.
void refresh_spelling(BrevantoApp& app) {
  TypePanelsUi& s = state(app);
  if (!s.spelling) return;
  json::Array ignore;
  for (const std::string& w : s.spelling->ignored) ignore.emplace_back(w);
  const CommandResult r = app.run("edit.checkSpelling", json::Value(json::Object{{"action", "list"},
                                                                                 {"allLayers", s.spelling->all_layers},
                                                                                 {"ignore", std::move(ignore)},
                                                                                 {"suggestions", 8}}));
  // The dialog is looked up again after the command has run, before anything is written to it.
  if (!s.spelling) return;
  std::vector<json::Value> list;
  if (!r) {
    report_error(app, r);
  } else if (const json::Value* m = r->find("misspellings"); m != nullptr && m->if_array() != nullptr) {
    list = *m->if_array();
  }
  // Replaced even after a refusal or an answer without the array: an old list would keep positions
  // that may no longer fit the text.
  s.spelling->misspellings = std::move(list);
  s.spelling->replacement = first_suggestion(*s.spelling);
}

void spell_action(BrevantoApp& app, SpellAction action) {
  TypePanelsUi& s = state(app);
  if (!s.spelling) return;
  SpellDialog& d = *s.spelling;
  const json::Value* item = current_item(d);
  // A copy, because `item` points into the list that `refresh_spelling` replaces.
  const std::string word = text_member(item, "word");
  switch (action) {
    // The reset destroys what `d` and `item` refer to, so nothing may use them afterwards.
    case SpellAction::Done: s.spelling.reset(); return;
    case SpellAction::Relist:
      d.index = 0;
      return refresh_spelling(app);
    case SpellAction::Ignore:
      if (item == nullptr) return;
      // Ignore runs no command and only steps on: at index 1 of 3 it goes to 2, and once more to
      // 3, where no item is left and the replacement becomes empty.
      ++d.index;
      d.replacement = first_suggestion(d);
      return;
    case SpellAction::IgnoreAll:
      if (item == nullptr) return;
      // The word is kept in the dialog and sent along with each later listing, so it is forgotten
      // when the dialog closes.
      d.ignored.push_back(word);
      return refresh_spelling(app);
    case SpellAction::Change: {
      if (item == nullptr) return;
      json::Object p{{"action", "change"}, {"word", word}, {"replace", d.replacement}};
      // The item's own position is handed back unchanged so that only this occurrence is replaced;
      // a key the item lacks is left out.
      for (const char* key : {"layer", "start", "end"})
        if (const json::Value* v = item->find(key)) p.emplace(key, *v);
      report_error(app, app.run("edit.checkSpelling", json::Value(std::move(p))));
      // A replacement of another length shifts the words after it: changing 3 characters to 5
      // moves later positions in that text by 2, so the old list cannot be used again.
      return refresh_spelling(app);
    }
    case SpellAction::ChangeAll:
      if (item == nullptr) return;
      report_error(app, app.run("edit.checkSpelling",
                                json::Value(json::Object{{"action", "changeAll"}, {"word", word},
                                                         {"replace", d.replacement}, {"allLayers", d.all_layers}})));
      return refresh_spelling(app);
    case SpellAction::Add:
      if (item == nullptr) return;
      report_error(app, app.run("edit.checkSpelling",
                                json::Value(json::Object{{"action", "addToDictionary"}, {"word", word}})));
      return refresh_spelling(app);
  }
}

CommandResult open_spelling(BrevantoApp& app, bool all_layers) {
  // This first listing only tests whether the command works, and its result is not used. It goes
  // through the session directly because the kind of the error is needed below; the list on show
  // comes from `refresh_spelling`, which adds the ignored words and asks for suggestions.
  const auto r =
      app.session->execute("edit.checkSpelling", json::Object{{"action", "list"}, {"allLayers", all_layers}});
  if (!r) {
    // Spell checking is the engine's command; without it the window has nothing to walk.
    if (r.error().kind == EngineError::Kind::UnknownCommand) return std::unexpected(not_built("Check Spelling"));
    return std::unexpected(r.error().message());
  }
  SpellDialog d;
  d.all_layers = all_layers;
  // Opening again replaces a dialog that is already open, so the walk starts at index 0 with no
  // ignored words carried over.
  state(app).spelling = std::move(d);
  refresh_spelling(app);
  json::Array list;
  if (state(app).spelling) list = json::Array(state(app).spelling->misspellings.begin(), state(app).spelling->misspellings.end());
  return json::Value(json::Object{{"dialog", "checkSpelling"}, {"misspellings", std::move(list)}});
}

void windows(BrevantoApp& app, ui::Ui& root) {
  // The two panel windows take their default places from the canvas area, or from the canvas
  // rectangle while no area is set.
  const ui::Rect area = app.canvas_area.value_or(app.canvas_rect);
  // Pickers whose text style went away close first; the canvas asks the picker that stays
  // for its live preview.
  (void)color_picker::prune(app);
  color_picker::install_preview(app);
  styles_window(app, root, area);
  glyphs_window(app, root, area);
  spelling_window(app, root);
  // Comes last, after this frame's clicks have changed the panel state.
  sync_facts(app);
}

}  // namespace brevanto::interface::type_panels
