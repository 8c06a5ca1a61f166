/*
 * Draws the appearance choices of the preferences dialog straight from a JSON section and writes
 * the user's changes back to it in the same frame. appearance_rows reads the mode, the two theme
 * ids and the favourites into local copies, passes them through two theme_card calls, and stores a
 * value only if it differs from its snapshot. Both cards edit the same favourites array, so their
 * changes end up in one write. Nothing is kept between frames: the section is the only state, and
 * missing or wrongly typed entries fall back to defaults while drawing.
 */
#include "interface/dialogs/prefs/appearance.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/record.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/prefs/sections.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::prefs_ui {

namespace appearance_rows_impl {

// The order is the order of the radio rows, and the first id is also what the card previews when
// the stored theme is not in the group.
constexpr std::array<std::string_view, 6> kLightGroup{"studioLight", "proLightGray", "proLight",
                                                      "classic",     "adwaita",      "breezeLight"};
constexpr std::array<std::string_view, 6> kDarkGroup{"proMedium",     "pro",         "studio",
                                                     "solarizedDark", "adwaitaDark", "breezeDark"};

// A missing key and a value that is not a string both give the fallback; an empty string is
// returned as it is. The section itself is not changed.
std::string text_of(const json::Object& o, std::string_view key, std::string_view fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->second.if_string() != nullptr ? *it->second.if_string()
                                                            : std::string(fallback);
}

// All four numbers are edge offsets from `o`, not a position and a size: l 8 and r 26 make a bar
// 18 wide.
ui::Rect at(ui::Vec2 o, float l, float t, float r, float b) {
  return {{o.x + l, o.y + t}, {o.x + r, o.y + b}};
}

// The miniature window in the theme's tokens, W wide and 108 high at `o`.
void preview(ui::Painter& p, ui::Vec2 o, float W, const Tokens& k) {
  // Painted back to front, so each later rectangle covers what lies under it. The left strip ends
  // at 23 and the right one starts at W - 75; the canvas painted further down fills exactly the
  // gap between them.
  p.rect_filled(at(o, 0, 0, W, 108), 3.0f, k.inset);
  p.rect_filled(at(o, 0, 0, W, 16), 0.0f, k.panel);
  for (const auto& [x0, x1] :
       {std::pair{8.0f, 26.0f}, {31.0f, 44.0f}, {49.0f, 65.0f}, {70.0f, 82.0f}})
    p.rect_filled(at(o, x0, 6, x1, 9), 1.0f, k.text_secondary);
  p.rect_filled(at(o, 0, 16, 23, 108), 0.0f, k.panel);
  for (int i = 0; i < 5; ++i) {
    const float y = 24.0f + 15.0f * static_cast<float>(i);
    p.rect_filled(at(o, 7, y, 16, y + 9), 2.0f, i == 0 ? k.accent : k.icon);
  }
  p.rect_filled(at(o, W - 75, 16, W, 108), 0.0f, k.inset);
  p.rect_filled(at(o, W - 75, 16, W, 28), 0.0f, k.tab);
  p.rect_filled(at(o, W - 69, 20, W - 38, 23), 1.0f, k.text_secondary);
  for (int i = 0; i < 3; ++i) {
    const float y = 36.0f + 19.0f * static_cast<float>(i);
    // Rows start at 36, 55 and 74, so the last one ends at 90, inside the height of 108. The two
    // marks inside a row are placed from the row's own corner.
    const ui::Rect row = at(o, W - 71, y, W - 4, y + 16);
    p.rect_filled(row, 1.0f, i == 1 ? k.accent : k.window);
    p.rect_filled(at(row.min, 4, 3, 17, 13), 1.0f, k.backdrop);
    p.rect_filled(at(row.min, 22, 6, 57, 9), 1.0f,
                  i == 1 ? ui::Color32{210, 210, 210, 210} : k.text_secondary);
  }
  p.rect_filled(at(o, 23, 16, W - 75, 108), 0.0f, k.backdrop);
  const ui::Rect doc = at(o, 23 + 15, 16 + 13, W - 75 - 15, 108 - 13);
  // The page runs from 38 to W - 90, so it has a positive width only when W is above 128. At the
  // narrowest card, 190 wide, W is 170 and the page is 42 wide.
  if (doc.max.x > doc.min.x) {
    p.rect_filled(doc, 0.0f, k.window);
    p.rect_stroke(doc, 0.0f, 1.0f, k.window_border);
  }
}

// The favourite star: a five-pointed star, filled for a favourite.
void star(ui::Painter& p, ui::Vec2 c, float r, bool filled, ui::Color32 colour) {
  std::array<ui::Vec2, 10> pts;
  for (int i = 0; i < 10; ++i) {
    // Starts at minus a quarter turn, which is straight up because y grows downwards, and advances
    // 36 degrees per point. Even points lie on the outer radius and odd ones at 0.45 of it.
    const float a = -1.5707963f + 0.6283185f * static_cast<float>(i);
    const float rr = i % 2 == 0 ? r : r * 0.45f;
    pts[std::size_t(i)] = {c.x + rr * std::cos(a), c.y + rr * std::sin(a)};
  }
  for (std::size_t i = 0; i < 10; ++i) {
    const ui::Vec2 a = pts[i], b = pts[(i + 1) % 10];
    // The filled star is a fan of ten triangles around the centre, which copes with the notches of
    // this concave outline.
    if (filled)
      p.triangle(c, a, b, colour);
    else
      p.line(a, b, 1.2f, colour);
  }
}

// An id that parse_theme does not accept is never a favourite, even if the array holds it.
bool is_favourite(const json::Array& favs, std::string_view id) {
  return prefs::parse_theme(id) && std::any_of(favs.begin(), favs.end(), [&](const json::Value& v) {
           return v == json::Value(id);
         });
}

// One card; `edited` and `favs` change in place.
template <std::size_t N>
void theme_card(ui::Ui& ui, std::string_view title, bool active, std::string& edited,
                json::Array& favs, const std::array<std::string_view, N>& group, float w,
                std::string& rows, std::string_view key) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ui::Painter p = ui.paint();
  // The card's frame goes beneath its rows, drawn once their height is known: a group of
  // six themes needs more than the card's usual 300 points.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 10.0f, start.y + 10.0f));
  ImGui::BeginGroup();
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text));
  ImGui::TextUnformatted(std::string(i18n::t(title)).c_str());
  ImGui::PopStyleColor();
  if (active) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.on_accent));
    ImGui::TextUnformatted(std::string(i18n::t("Active")).c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0.0f, 5.0f));
  const float content = w - 20.0f;
  // May view the text of `edited`, so it must not be used after the radio loop, which can assign a
  // new string. The preview therefore shows a newly clicked theme from the next frame on.
  const std::string_view shown = std::find(group.begin(), group.end(), edited) != group.end()
                                     ? std::string_view(edited)
                                     : group[0];
  const ImVec2 po = ImGui::GetCursorScreenPos();
  preview(p, {po.x, po.y}, content, Tokens::of(static_cast<ThemeKind>(theme_index(shown, 1))));
  rows += drawn_row(std::string("card.") + std::string(key),
                    ui::Rect::from_min_size({po.x, po.y}, {content, 108.0f}));
  ImGui::Dummy(ImVec2(content, 108.0f));
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  for (std::string_view id : group) {
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImVec2 row_at = ImGui::GetCursorScreenPos();
    const std::optional<ui::Vec2> ptr = ui.ctx().input().pointer_pos();
    // Tested against the pointer by hand because the star needs the answer before it is allocated:
    // it decides whether the star takes clicks at all.
    const bool hovered = ptr && ptr->x >= row_at.x && ptr->x <= row_at.x + content &&
                         ptr->y >= row_at.y && ptr->y <= row_at.y + 24.0f;
    const std::string name(i18n::t(choice_label(id)));
    // Compares with the stored id rather than the previewed one, so a theme outside the group
    // leaves every radio button off.
    const ui::Response radio = widgets::radio_button(ui, name, edited == id);
    rows += drawn_row("theme." + std::string(id), radio.rect);
    if (radio.clicked) edited = std::string(id);
    ImGui::SameLine();
    const bool fav = is_favourite(favs, id);
    const std::string tip(i18n::t(fav ? "Remove from favorites" : "Add to favorites"));
    const ImVec2 s = ImGui::GetCursorScreenPos();
    // The star sits against the right edge of the content, but a long theme name pushes it further
    // right instead of being overlapped.
    ImGui::SetCursorScreenPos(ImVec2(std::max(s.x, row_at.x + content - 15.0f), s.y));
    ui::Response b = ui.allocate({15.0f, 15.0f},
                                 (fav || hovered) ? ui::Sense::click_only() : ui::Sense::hover());
    b.enabled = fav || hovered;
    ui::Color32 colour = fav ? tk.accent : tk.text_secondary;
    if (!b.enabled) colour = widgets::scale_color(colour, 0.5f);
    star(p, b.rect.center(), 6.5f, fav, colour);
    // The tip goes through "%s" so that a percent sign in a translation is not read as a format.
    if (b.hovered && b.enabled) ImGui::SetTooltip("%s", tip.c_str());
    ui.report(b, ui::Role::Button, tip + ": " + name);
    if (b.clicked && b.enabled) {
      // Removes every equal entry, so duplicates in the stored array disappear with one click.
      if (fav)
        std::erase(favs, json::Value(id));
      else if (prefs::parse_theme(id))
        favs.emplace_back(id);
    }
    ImGui::PopID();
  }
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its bottom edge plus 10 of padding gives
  // the height needed. With start.y 100 and a group ending at 440 the card is 350 high.
  const float height = std::max(300.0f, ImGui::GetItemRectMax().y + 10.0f - start.y);
  dl->ChannelsSetCurrent(0);
  const ui::Rect frame = ui::Rect::from_min_size({start.x, start.y}, {w, height});
  p.rect_filled(frame, std::min(std::round(tk.radius_menu), 255.0f), tk.window);
  p.rect_stroke(frame, std::min(std::round(tk.radius_menu), 255.0f), 1.0f,
                active ? tk.accent : tk.window_border);
  dl->ChannelsMerge();
  rows += drawn_row(std::string("frame.") + std::string(key), frame);
  // Goes back to the corner and claims the full card as one item, so that the SameLine in the
  // caller places the second card beside it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(w, height));
}

}  // namespace appearance_rows_impl

using namespace appearance_rows_impl;

void appearance_rows(ui::Ui& ui, json::Object& section, SystemAppearance system,
                     std::string& rows) {
  const Tokens tk = Tokens::get(ui.ctx());
  std::string mode = text_of(section, "appearanceMode", "dark");
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t("Appearance Mode")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  const std::vector<std::pair<std::string, std::string>> modes{
      {"auto", std::string(i18n::t("Sync with system"))},
      {"dark", std::string(i18n::t("Dark"))},
      {"light", std::string(i18n::t("Light"))}};
  if (widgets::dropdown(ui, "appearance-mode", mode, modes, 220.0f))
    section.insert_or_assign("appearanceMode", json::Value(mode));
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // Two equal cards with a gap of 10: 610 available gives 300 each. Below 390 the width stays at
  // 190 and the pair is wider than the space.
  const float w = std::max((ui.available_rect().width() - 10.0f) / 2.0f, 190.0f);
  // Exactly one card is marked active; in "auto", any system state other than Light marks the dark
  // one.
  const bool light_active =
      mode == "light" || (mode == "auto" && system == SystemAppearance::Light);
  std::string light = text_of(section, "lightTheme", "studioLight"),
              dark = text_of(section, "darkTheme", "proMedium");
  json::Array favs;
  if (const auto it = section.find("favoriteThemes");
      it != section.end() && it->second.if_array() != nullptr)
    favs = *it->second.if_array();
  // Snapshots are taken after the defaults are filled in, so a default that was merely shown is
  // not written to the section.
  const json::Array favs_before = favs;
  const std::string light_before = light, dark_before = dark;
  theme_card(ui, "Light Theme", light_active, light, favs, kLightGroup, w, rows, "light");
  ImGui::SameLine(0.0f, 10.0f);
  theme_card(ui, "Dark Theme", !light_active, dark, favs, kDarkGroup, w, rows, "dark");
  // Only what the user changed goes back, so OK sends only those paths.
  if (light != light_before) section.insert_or_assign("lightTheme", json::Value(light));
  if (dark != dark_before) section.insert_or_assign("darkTheme", json::Value(dark));
  if (favs != favs_before) section.insert_or_assign("favoriteThemes", json::Value(std::move(favs)));
}

}  // namespace brevanto::interface::prefs_ui
