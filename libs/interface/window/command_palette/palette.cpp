/*
 * Draws a search box over the dimmed window and runs the command, or switches to the tool, chosen
 * from its list. On each call show() reads the stored query and selection, has entries() build and
 * rank the rows, draws them, then applies keys and clicks and stores both values again. The open
 * flag lives in app.ui, the query and selection in the context's memory. show() has to be called
 * while the palette is closed too, because it also watches for the shortcut.
 */
#include "interface/window/command_palette/palette.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/kit/labels/ellipsis.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::palette {

namespace {

constexpr std::string_view kPathJoin = " \u203a ";
constexpr float kWidth = 560.0f;
// Rows are drawn and hit-tested at this height, and kWidth is the content width; the frame adds 10
// on each side, so the panel is 580 wide.
constexpr float kRowHeight = 32.0f;

ui::Id query_id() { return ui::Id::from_salt("palette.query"); }
ui::Id selection_id() { return ui::Id::from_salt("palette.selection"); }

// Strips Unicode white space from both ends, one code point at a time. The result is a view into
// the argument, so it must not outlive that text.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = utf8::code_point_at(s, 0);
    if (!utf8::is_white_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character. The
    // ideographic space E3 80 80 is thus tested and cut as a whole, not by its last byte.
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    auto [c, n] = utf8::code_point_at(s, i);
    if (!utf8::is_white_space(c)) break;
    s = s.substr(0, i);
  }
  return s;
}

// Decodes to code points so that fuzzy_score compares and counts whole characters rather than
// bytes.
std::vector<char32_t> chars(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, n] = utf8::code_point_at(s, i);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Each part is translated on its own before joining, so a path needs no catalog entry as a whole.
// An empty path gives an empty string.
std::string joined(const std::vector<std::string>& path, bool translate) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += kPathJoin;
    out += translate ? std::string(i18n::t(path[i])) : path[i];
  }
  return out;
}

std::string item_label(const menus::MenuItem& item) {
  return std::string(labels::without_ellipsis(i18n::tr_id(i18n::CURRENT, item.id, item.label)));
}

}  // namespace

// Looks for the query's characters in order, not necessarily side by side, ignoring case. Each one
// takes the earliest match after the previous, with no backtracking, and a character that is not
// found rejects the haystack. An empty query matches everything with 0.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view haystack) {
  if (query.empty()) return 0;
  const std::vector<char32_t> q = chars(unicode::to_lower(query));
  const std::vector<char32_t> h = chars(unicode::to_lower(haystack));
  std::int32_t score = 0;
  std::size_t from = 0;
  std::optional<std::size_t> previous;
  for (char32_t c : q) {
    std::size_t i = from;
    while (i < h.size() && h[i] != c) ++i;
    if (i == h.size()) return std::nullopt;
    // A character right after the previous match earns 8, otherwise 1, and the start of a word
    // adds 5. "op" in "open" gives 1 + 5 for the o and 8 for the p, 14 in all; "oe" gives 6 + 1 =
    // 7.
    score += (previous && *previous + 1 == i) ? 8 : 1;
    if (i == 0 || h[i - 1] == U' ') score += 5;
    previous = i;
    from = i + 1;
  }
  // Longer haystacks lose one point per eight full characters, so a short label beats a long one
  // with the same matches. A match can therefore score below zero, which is why a miss is nullopt
  // and not a low number.
  return score - static_cast<std::int32_t>(h.size() / 8);
}

// Lifts a label typed in full above ordinary fuzzy matches, in either the current language or
// English. Case, outer white space and the label's ellipsis do not count, so "save as" earns the
// 1000 for "Save As…".
std::int32_t exact_bonus(std::string_view query, std::string_view translated, std::string_view english) {
  const std::string_view q = trim(query);
  if (q.empty()) return 0;
  const std::string lq = unicode::to_lower(q);
  for (std::string_view label : {translated, english})
    if (unicode::to_lower(trim(labels::without_ellipsis(label))) == lq) return 1000;
  return 0;
}

Entry item_entry(const menus::MenuItem& item, std::int32_t score) {
  Entry e;
  e.score = score;
  e.id = item.id;
  e.label = item_label(item);
  e.detail = joined(item.path, true);
  if (item.shortcut) e.detail += "   " + shortcuts::platform_text(*item.shortcut);
  e.enabled = item.enabled;
  return e;
}

// Keeps the order of the recent list and drops ids that no longer match a menu item. The score
// falls with the position in that list, gaps included: if the second of three ids is gone, the
// others get 1000 and 998.
std::vector<Entry> recent_hits(std::span<const std::string> recent, std::span<const menus::MenuItem> items) {
  std::vector<Entry> out;
  for (std::size_t k = 0; k < recent.size(); ++k) {
    const auto it = std::ranges::find_if(items, [&](const menus::MenuItem& m) { return m.id == recent[k]; });
    if (it == items.end()) continue;
    out.push_back(item_entry(*it, 1000 - static_cast<std::int32_t>(k)));
  }
  return out;
}

std::vector<Entry> entries(std::span<const menus::MenuItem> items, std::string_view query,
                           std::span<const std::string> recent) {
  // A blank query shows the recent commands alone. When none of them resolves, the code falls
  // through to the full list, where an empty query gives menu items 0 and tools 2, so tools come
  // first.
  if (trim(query).empty()) {
    std::vector<Entry> hits = recent_hits(recent, items);
    if (!hits.empty()) {
      if (hits.size() > kMaxEntries) hits.resize(kMaxEntries);
      return hits;
    }
  }
  std::vector<Entry> out;
  for (const menus::MenuItem& item : items) {
    if (item.label == "---") continue;
    const std::string label(i18n::tr_id(i18n::CURRENT, item.id, item.label));
    // Holds label and menu path in both the current language and English, so either finds the
    // item. The translated label stands first, where its opening character earns the word-start
    // bonus.
    const std::string haystack =
        label + " " + joined(item.path, true) + " " + item.label + " " + joined(item.path, false);
    const std::optional<std::int32_t> s = fuzzy_score(query, haystack);
    if (!s) continue;
    out.push_back(item_entry(item, *s + exact_bonus(query, label, item.label)));
  }
  for (Tool t : all_tools()) {
    const std::string english(label(t));
    const std::string translated(i18n::t(english));
    const std::optional<std::int32_t> s = fuzzy_score(query, translated + " " + english);
    if (!s) continue;
    Entry e;
    // The extra 2 puts a tool ahead of a menu item that scores the same.
    e.score = *s + exact_bonus(query, translated, english) + 2;
    // The prefix tells show() to set the current tool instead of running a command; it has to
    // match the test there.
    e.id = "tool:" + std::string(name_of(t));
    e.label = translated;
    e.detail = std::string(i18n::t("Tool")) + "   ";
    if (key(t) != 0) e.detail += key(t);
    out.push_back(std::move(e));
  }
  // Equal scores fall back to the label's byte order. Entries equal in both keep the order they
  // were added, menu items before tools.
  std::ranges::stable_sort(out, [](const Entry& a, const Entry& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.label < b.label;
  });
  // Cut only after sorting, so the entries dropped are the lowest ranked.
  if (out.size() > kMaxEntries) out.resize(kMaxEntries);
  return out;
}

// The recent commands are the router's list (menus::invoke records every command run).
static_assert(kMaxRecent == menus::kRecentCommandLimit);
std::vector<std::string> recent(ui::Context& ctx) { return menus::recent_commands(ctx); }

// An id without a command row is recorded too; only a row flagged kNotRecent keeps its command out
// of the list.
void remember(ui::Context& ctx, std::string_view id) {
  const ui_commands::CommandRow* row = ui_commands::find_row(id);
  if (row == nullptr || !row->has(ui_commands::kNotRecent)) menus::record_recent(ctx, id);
}

void show(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  ui::InputState& input = ctx.input();
  // The palette's shortcut, for as long as no shortcut handler took the press before; an
  // open modal dialog holds the keyboard.
  if (app.ui.dialogs.empty() && (!input.text_field_focused() || app.ui.palette_open)) {
    if (const std::optional<std::string> text = shortcuts::effective_shortcut(app, "edit.search", shortcuts::default_shortcut("edit.search")))
      if (const std::optional<shortcuts::ParsedShortcut> sc = shortcuts::parse(*text)) {
        auto matches = [&](const ui::Event& ev) {
          const auto* k = std::get_if<ui::event::KeyEv>(&ev);
          return k != nullptr && k->pressed &&
                 shortcuts::key_matches(*sc, shortcuts::from_toolkit(k->key, k->modifiers),
                                        shortcuts::from_toolkit(k->modifiers));
        };
        const bool hit = std::ranges::any_of(input.events, matches);
        if (hit) {
          // Matching presses are removed before the command runs, so the key loop further down
          // does not see them in the same frame.
          std::erase_if(input.events, matches);
          (void)menus::choose(app, ctx, "edit.search", json::Object{});
        }
      }
  }
  // At debug level, once it stands: whether the palette is open, its field has the
  // keyboard, what was typed and the row Enter would choose (the end-to-end tests type
  // and choose by it).
  constexpr std::string_view kLogTarget = "brevanto_ui::menus";
  if (!app.ui.palette_open) {
    log_settled_line(ctx, "palette", kLogTarget, "palette closed");
    return;
  }
  const Tokens tk = Tokens::get(ctx);
  ui::Memory& mem = ctx.memory();
  std::string query;
  if (const std::string* q = mem.get_temp<std::string>(query_id())) query = *q;
  std::uint64_t selection = 0;
  if (const std::uint64_t* s = mem.get_temp<std::uint64_t>(selection_id())) selection = *s;
  const std::vector<menus::MenuItem> items = menus::menu_items(app);
  const std::vector<std::string> recents = recent(ctx);
  // Built from the query as it stood last frame; the text field below rebuilds it when the text
  // changes, so the rows drawn match what was just typed.
  std::vector<Entry> list = entries(items, query, recents);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The backdrop: the whole window dimmed; a click on it closes the palette.
  bool close = false;
  ui::AreaOptions back;
  back.order = ui::Order::Foreground;
  back.fixed_pos = ui::Vec2{0.0f, 0.0f};
  back.min_size = ui::Vec2{screen.x, screen.y};
  back.constrain = false;
  ui::Rect panel_rect;
  const ui::Response backdrop = ui.area(ui::Id::from_salt("palette.backdrop"), back, [&](ui::Ui& a) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, 110));
    // Drawing takes up no layout space, so this gives the area its full-window size.
    ImGui::Dummy(ImVec2(screen.x, screen.y));
    (void)a;
  });
  std::optional<std::size_t> clicked;
  bool field_focused = false;
  ui::AreaOptions front;
  front.order = ui::Order::Tooltip;
  // Centred in the work area of the window's monitor, 110 points below its top.
  const ui::Rect area = work_area::visible_rect(ctx);
  // For a work area from 0 to 1920 the x is 960 - 280 - 10 = 670.
  front.fixed_pos = ui::Vec2{area.center().x - kWidth * 0.5f - 10.0f, area.min.y + 110.0f};
  const ui::Response panel = ui.area(ui::Id::from_salt("palette.panel"), front, [&](ui::Ui& p) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The frame goes under the content once the content's height is known.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    {
      const ui::Response cell = p.allocate({22.0f, 22.0f}, ui::Sense::hover());
      ui::Painter painter = p.paint();
      icons::paint(painter, cell.rect, "search", tk.text_secondary, 16.0f);
    }
    ImGui::SameLine();
    const std::string hint(i18n::t("Search commands, tools and panels\u2026"));
    ctx.fonts().note_text(hint);
    ctx.fonts().note_text(query);
    // Asks for focus for the next widget, so it must come before the text field. It is skipped
    // while an item is active, so it does not interrupt one in use.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere(0);
    ImGui::SetNextItemWidth(kWidth - 40.0f);
    if (ImGui::InputTextWithHint("##palette.query", hint.c_str(), &query)) list = entries(items, query, recents);
    // Refers to the last item submitted, so it must be read before another widget follows the
    // field.
    field_focused = ImGui::IsItemActive();
    ui::Response field = p.last_item(ui::Sense::click_only(), true);
    p.report(field, ui::Role::TextInput, hint, query);
    ImGui::Dummy(ImVec2(kWidth, 6.0f));
    const ImVec2 line = ImGui::GetCursorScreenPos();
    dl->AddLine(line, ImVec2(line.x + kWidth, line.y), ui::to_toolkit_color(tk.separator));
    ImGui::Dummy(ImVec2(kWidth, 6.0f));
    if (list.empty()) {
      const std::string none(i18n::t("No matching commands"));
      ctx.fonts().note_text(none);
      ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
      p.label(none);
      ImGui::PopStyleColor();
    }
    // Without vertical spacing the rows touch, and there are no gaps between them that ignore the
    // pointer.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Entry& e = list[i];
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect r{{at.x, at.y}, {at.x + kWidth, at.y + kRowHeight}};
      // The id comes from the row's position, not its command, so entries sharing an id cannot
      // clash. The hit test takes an explicit rectangle; the Dummy after it moves the cursor down
      // to the next row.
      const ui::Response row = p.interact(r, p.make_id("palette.row").with(static_cast<std::uint64_t>(i)), ui::Sense::click_only());
      ImGui::Dummy(ImVec2(kWidth, kRowHeight));
      // The selection wins over hover. Arrow keys are applied after drawing, so this highlight
      // follows a press one frame later.
      if (i == selection)
        dl->AddRectFilled(at, ImVec2(r.max.x, r.max.y), ui::to_toolkit_color(tk.row_selected), tk.radius_control);
      else if (row.hovered)
        dl->AddRectFilled(at, ImVec2(r.max.x, r.max.y), ui::to_toolkit_color(tk.control_hover), tk.radius_control);
      ctx.fonts().note_text(e.label);
      ctx.fonts().note_text(e.detail);
      const float fy = at.y + (kRowHeight - ImGui::GetFontSize()) * 0.5f;
      dl->AddText(ImVec2(at.x + 12.0f, fy), ui::to_toolkit_color(e.enabled ? tk.text : tk.text_faint), e.label.c_str());
      const float dw = ImGui::CalcTextSize(e.detail.c_str()).x;
      dl->AddText(ImVec2(r.max.x - 12.0f - dw, fy), ui::to_toolkit_color(tk.text_faint), e.detail.c_str());
      // The copy carries the entry's enabled state into the report and leaves the row's own
      // response as it was for the click test.
      ui::Response reported = row;
      reported.enabled = e.enabled;
      p.report(reported, ui::Role::Button, e.label);
      if (row.clicked && e.enabled) clicked = i;
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(kWidth, 4.0f));
    const std::string footer = i18n::fmt(i18n::t("\u2191\u2193 navigate   {key} run   esc close"),
                                         {{"key", shortcuts::pretty("Enter")}});
    ctx.fonts().note_text(footer);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
    ImGui::TextUnformatted(footer.c_str());
    ImGui::PopStyleColor();
    const float bottom = ImGui::GetItemRectMax().y;
    // Channel 0 lies beneath channel 1 once merged, so the shadow, fill and border drawn now end
    // up behind the rows. The split has to be merged before the area ends.
    dl->ChannelsSetCurrent(0);
    const ImVec2 a(origin.x - 10.0f, origin.y - 10.0f), b(origin.x + kWidth + 10.0f, bottom + 10.0f);
    dl->AddRectFilled(ImVec2(a.x, a.y + 18.0f), ImVec2(b.x, b.y + 18.0f), ui::to_toolkit_color(tk.drop_shadow),
                      tk.radius_window);
    dl->AddRectFilled(a, b, ui::to_toolkit_color(tk.raised_fill), tk.radius_window);
    dl->AddRect(a, b, ui::to_toolkit_color(tk.panel_border), tk.radius_window);
    dl->ChannelsMerge();
  });
  panel_rect = panel.rect;
  // The backdrop covers the panel's place as well, so a click there counts as outside only if the
  // panel is not hovered.
  if (backdrop.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !panel.hovered) close = true;
  // Keys, read without consuming them, except the Enter that chooses.
  bool down = false, up = false, enter = false, escape = false;
  for (const ui::Event& ev : input.events)
    if (const auto* k = std::get_if<ui::event::KeyEv>(&ev); k != nullptr && k->pressed) {
      down = down || k->key == ui::Key::ArrowDown;
      up = up || k->key == ui::Key::ArrowUp;
      enter = enter || k->key == ui::Key::Enter;
      escape = escape || k->key == ui::Key::Escape;
    }
  // The empty check matters because size() - 1 would wrap to a huge number on an empty list. The
  // selection stops at either end instead of going round.
  if (down && !list.empty()) selection = std::min<std::uint64_t>(selection + 1, list.size() - 1);
  if (up && selection > 0) --selection;
  // Typing may have shortened the list: selection 9 with 3 rows left becomes 2, and an empty list
  // gives 0.
  selection = std::min<std::uint64_t>(selection, list.empty() ? 0 : list.size() - 1);
  std::optional<std::size_t> pick = clicked;
  // Enter takes precedence over a click in the same frame. On a disabled entry it chooses nothing
  // and the key stays unconsumed.
  if (enter && selection < list.size() && list[selection].enabled) {
    pick = static_cast<std::size_t>(selection);
    (void)input.count_and_consume_key(ui::Modifiers::none(), ui::Key::Enter);
  }
  log_settled_line(ctx, "palette", kLogTarget,
                   std::string("palette field ") + (field_focused ? "focused" : "unfocused") + " query \"" + query +
                       "\" chosen \"" + (selection < list.size() ? list[selection].label : std::string()) + "\"");
  // Closing does not cancel a pick made in the same frame; that still runs below.
  if (escape || close) app.ui.palette_open = false;
  mem.insert_temp(selection_id(), selection);
  mem.insert_temp(query_id(), query);
  if (!pick) return;
  const Entry chosen = list[*pick];
  // Closed and emptied before the command runs, so the command finds the palette already shut and
  // the typed text is not kept.
  app.ui.palette_open = false;
  mem.insert_temp(query_id(), std::string());
  if (chosen.id.size() > 4 && chosen.id.starts_with("tool:")) {
    // Five is the length of "tool:". A name that matches no tool leaves the current one in place.
    if (const std::optional<Tool> t = tool_from_name(std::string_view(chosen.id).substr(5))) app.ui.tool = *t;
    return;
  }
  (void)menus::choose(app, ctx, chosen.id, json::Object{});
}

// Appends on each call, so calling it twice would draw and handle the palette twice a frame.
void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::palette
