/*
 * Draws the font family picker and supplies its data. families() keeps a merged, sorted list for
 * the whole process until a font generation changes, and sync_font_names() puts the localized
 * names into the UI memory, from which the widgets read them; without that call the plain family
 * names are shown. family_picker_in() draws the closed box and opens the popup, whose body filters
 * and orders the rows, handles the keys and reports a choice through current, changed and close. A
 * newly chosen family is also requested from text::served.
 */
#include "interface/tools/type/font_picker.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <tuple>
#include <utility>

#include "base/unicode_case.hpp"
#include "interface/kit/font_preview/font_preview.hpp"
#include "interface/display/font_hover/hover.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/press_menu.hpp"
#include "text/engine.hpp"
#include "text/fonts/font_db.hpp"
#include "text/served/served.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_tool {

namespace {

constexpr float kPickerPopupMaxHeight = 460.0f;
constexpr float kPickerRowWidth = 330.0f;
constexpr float kPickerSearchWidth = 200.0f;

// The process-wide family list and localized-name map, each with the generations it was
// made at, behind locks of their own.
struct FamilyCache {
  std::mutex mutex;
  // The font database's generation first, then that of the served fonts. Empty until the first
  // build.
  std::optional<std::array<std::uint64_t, 2>> generations;
  FamilyList list;
  std::uint64_t rebuilds = 0;
};
// A function-local static is built on first use, and the language guarantees that this happens
// once even when threads race for it.
FamilyCache& family_cache() {
  static FamilyCache c;
  return c;
}
struct LocalizedCache {
  std::mutex mutex;
  std::optional<std::uint64_t> generation;
  LocalizedNames map;
};
LocalizedCache& localized_cache() {
  static LocalizedCache c;
  return c;
}

ui::Id localized_key() { return ui::Id::from_salt("brevanto-font-localized-names"); }
// The picker's id is part of the key, so each picker keeps its own search text, focus state and
// height. The localized names above are shared by all of them.
ui::Id search_key(std::string_view id) { return ui::Id::from_salt("font-search").with(id); }

// The result is for display and searching only; choices are stored under the family's own name.
std::string picker_display_of(const std::string& family, const LocalizedNames& localized) {
  if (localized) {
    if (const auto it = localized->find(family); it != localized->end()) return it->second;
  }
  return family;
}

}  // namespace

// ---- Pure rules ------------------------------------------------------------------------

std::vector<std::string> merge_families(std::vector<std::string> database, const std::vector<std::string>& served) {
  // The comparison is exact, so names that differ only in case both stay. The sort below treats
  // them as equal and, being stable, keeps the database's entry ahead of the served one.
  for (const std::string& f : served)
    if (std::find(database.begin(), database.end(), f) == database.end()) database.push_back(f);
  // Byte-wise comparison of the lower-cased UTF-8 texts: std::string's own order (a prefix
  // sorts first).
  std::stable_sort(database.begin(), database.end(),
                   [](const std::string& a, const std::string& b) { return unicode::to_lower(a) < unicode::to_lower(b); });
  return database;
}

std::string weight_style_name(int w, bool italic) {
  // Each name covers the weights around its hundred: 351 to 450 are "Regular", and 451 is already
  // "Medium". The ends are open, so 1 is "Thin" and 1000 is "Black".
  const char* base = w < 151   ? "Thin"
                     : w < 251 ? "ExtraLight"
                     : w < 351 ? "Light"
                     : w < 451 ? "Regular"
                     : w < 551 ? "Medium"
                     : w < 651 ? "SemiBold"
                     : w < 751 ? "Bold"
                     : w < 851 ? "ExtraBold"
                               : "Black";
  if (!italic) return base;
  if (std::string_view(base) == "Regular") return "Italic";
  return std::string(base) + " Italic";
}

std::vector<std::string> style_names(const std::vector<text::fonts::FaceInfo>& faces) {
  struct Entry {
    long weight;
    bool italic;
    std::string name;
  };
  std::vector<Entry> entries;
  for (const text::fonts::FaceInfo& f : faces) {
    // The clamp keeps lround() within the range of long; a weight that is not finite counts as
    // 400.
    const long w = std::isfinite(f.weight) ? std::lround(std::clamp(f.weight, -1.0e6f, 1.0e6f)) : 400;
    entries.push_back({w, f.italic, f.style});
  }
  for (const text::fonts::FaceInfo& f : faces)
    for (const text::fonts::FaceAxis& a : f.axes) {
      if (a.tag != "wght") continue;
      // A variable font adds a named style for each full hundred its weight axis reaches: 300 to
      // 700 adds Light, Regular, Medium, SemiBold and Bold.
      for (int w = 100; w <= 900; w += 100)
        if (a.min <= static_cast<float>(w) && static_cast<float>(w) <= a.max)
          entries.push_back({w, f.italic, weight_style_name(w, f.italic)});
    }
  // Sorted by weight, then upright before italic, then by name, so "Bold" comes directly before
  // "Bold Italic" when both have weight 700.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.weight, a.italic, a.name) < std::tie(b.weight, b.italic, b.name);
  });
  std::vector<std::string> out;
  // The first entry of a name stays, which merges a face's own "Bold" with the one made from the
  // axis and keeps the weight order.
  for (Entry& e : entries)
    if (std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(std::move(e.name));
  // No faces, as when styles() finds no shared engine, still gives one style to show.
  if (out.empty()) out.emplace_back("Regular");
  return out;
}

std::vector<MenuRow> font_menu_rows(const std::vector<std::string>& families, const LocalizedNames& localized,
                                    std::string_view q) {
  std::vector<MenuRow> rows;
  for (const std::string& f : families) {
    std::string display = picker_display_of(f, localized);
    // Only the names are lower-cased here, so q must arrive in lower case, as popup_body() passes
    // it. A row matches by its family name or its localized name.
    if (q.empty() || unicode::to_lower(f).find(q) != std::string::npos || unicode::to_lower(display).find(q) != std::string::npos)
      rows.push_back({f, std::move(display)});
  }
  return rows;
}

void order_rows(std::vector<MenuRow>& rows, const LocalizedNames& localized) {
  // Without localized names the display text is the family name, and the list from families() is
  // already in that order.
  if (!localized || localized->empty() || rows.size() < 2) return;
  // Each name is lower-cased once here rather than in each comparison. The index leads back to the
  // row, and as it occurs once, no row is moved out twice.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(unicode::to_lower(rows[i].display), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MenuRow> sorted;
  sorted.reserve(rows.size());
  for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
  rows = std::move(sorted);
}

std::optional<std::size_t> arrow_row(const std::vector<MenuRow>& rows, std::string_view current, bool down, bool up) {
  if (rows.empty() || (!down && !up)) return std::nullopt;
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const MenuRow& r) { return r.family == current; });
  // When the search has filtered out the current family, Down enters the list at the top and Up at
  // the bottom.
  if (it == rows.end()) return down ? 0 : rows.size() - 1;
  const std::size_t i = static_cast<std::size_t>(it - rows.begin());
  // The selection stops at the ends and does not wrap: with three rows, Down on index 2 stays at
  // 2. Down wins when both keys arrive in one frame.
  if (down) return std::min(i + 1, rows.size() - 1);
  return i == 0 ? 0 : i - 1;
}

// The gap of 6 must match the one popup_body() leaves between the two samples, or the label would
// run into them.
float sample_reserve(const font_preview::Entry& entry, const PreviewSizes& sizes) {
  return entry.textures.size() > 1 ? sizes.main_width + 6.0f + sizes.second_width : sizes.main_width;
}

PreviewSizes preview_sizes(prefs::FontPreview preview) {
  static constexpr float kSizes[] = {0.0f, 14.0f, 18.0f, 24.0f, 32.0f, 40.0f};
  // The setting's value is the index into the table. Zero and values past its end give default
  // sizes, and popup_body() draws no samples unless the size is above zero.
  const auto i = static_cast<std::size_t>(preview);
  if (i == 0 || i >= std::size(kSizes)) return {};
  const float s = kSizes[i];
  PreviewSizes out;
  out.size = s;
  out.height = font_preview::box_height(s);
  // Two units of space above and below the sample, but never less than 28: a height of 20 gives
  // 28, one of 30 gives 34.
  out.row = std::max(out.height + 4.0f, 28.0f);
  out.main_width = font_preview::box_width(s, false);
  out.second_width = font_preview::box_width(s, true);
  return out;
}

// ---- Lists over the shared text engine ---------------------------------------------------

FamilyList families() {
  // The generations are read before the names. If fonts change during the rebuild, the older pair
  // is stored with the list and the next call rebuilds it.
  const std::array<std::uint64_t, 2> gens{text::fonts::GENERATION.load(), text::served::generation()};
  FamilyCache& c = family_cache();
  const std::lock_guard lock(c.mutex);
  // The list is shared and constant, so a caller may go on using an older one after a rebuild
  // replaces it.
  if (c.list && c.generations == gens) return c.list;
  std::vector<std::string> database;
  if (text::SharedEngine* e = text::try_shared()) {
    // The engine's lock is taken while the cache's lock is held, in sync_font_names() too. Code
    // that holds the engine's lock must not call either function, or the two could deadlock.
    const std::lock_guard engine_lock(e->mutex);
    database = e->engine.fonts.families();
  }
  c.list = std::make_shared<const std::vector<std::string>>(merge_families(std::move(database), text::served::families()));
  c.generations = gens;
  ++c.rebuilds;
  return c.list;
}

std::uint64_t family_rebuilds() {
  FamilyCache& c = family_cache();
  const std::lock_guard lock(c.mutex);
  return c.rebuilds;
}

std::vector<std::string> styles(std::string_view family) {
  std::vector<text::fonts::FaceInfo> faces;
  if (text::SharedEngine* e = text::try_shared()) {
    const std::lock_guard lock(e->mutex);
    faces = e->engine.fonts.faces(family);
  }
  return style_names(faces);
}

std::string style_label(std::string_view style) {
  std::string out;
  std::size_t start = 0;
  // Each word is translated on its own and joined again with spaces: "Bold Italic" looks up "Bold"
  // and then "Italic".
  while (true) {
    const std::size_t end = style.find(' ', start);
    const std::string_view piece = style.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (start > 0) out += ' ';
    out += i18n::tr_ctx(i18n::CURRENT, "fontWeight", piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

void sync_font_names(ui::Context& ctx, bool english) {
  ui::Memory& mem = ctx.memory();
  // Removing the entry makes localized_names() return null, so the pickers fall back to the family
  // names.
  if (english) {
    mem.remove_temp<LocalizedNames>(localized_key());
    return;
  }
  const std::uint64_t gen = text::fonts::GENERATION.load();
  LocalizedNames map;
  {
    // The inner block releases the cache's lock before the UI memory is written; only the shared
    // pointer is copied out.
    LocalizedCache& c = localized_cache();
    const std::lock_guard lock(c.mutex);
    if (!c.map || c.generation != gen) {
      std::map<std::string, std::string> names;
      if (text::SharedEngine* e = text::try_shared()) {
        const std::lock_guard engine_lock(e->mutex);
        names = e->engine.fonts.localized_family_names();
      }
      c.map = std::make_shared<const std::map<std::string, std::string>>(std::move(names));
      c.generation = gen;
    }
    map = c.map;
  }
  mem.insert_temp<LocalizedNames>(localized_key(), std::move(map));
}

LocalizedNames localized_names(ui::Context& ctx) {
  const LocalizedNames* held = ctx.memory().get_temp<LocalizedNames>(localized_key());
  return held != nullptr ? *held : nullptr;
}

// ---- Widgets -----------------------------------------------------------------------------

bool fonts_ready(ui::Ui& ui, float width) {
  // Until the shared engine exists, a disabled dropdown stands in for the picker and the caller
  // gets false.
  if (text::try_shared() != nullptr) return true;
  ImGui::PushID("fonts-loading-scope");
  ImGui::BeginDisabled(true);
  std::string loading = "loading";
  static const std::vector<std::pair<std::string, std::string_view>> kItem{{"loading", "Loading fonts…"}};
  (void)widgets::dropdown(ui, "fonts-loading", loading, kItem, width);
  ImGui::EndDisabled();
  ImGui::PopID();
  // Asks for another frame soon, so the picker appears once the engine is ready even without any
  // input.
  ui.ctx().request_repaint_after(0.1);
  return false;
}

namespace {

// The list inside the open popup: the search field, the rows and the keys. Returns the
// family under the pointer; `changed` and `close` report a choice and a closing.
std::optional<std::string> popup_body(ui::Ui& body, const press_menu::PressCombo& gesture, std::string_view id,
                                      std::string& current, const std::vector<std::string>& list,
                                      prefs::FontPreview preview, const font_preview::TextEngine* engine,
                                      bool& changed, bool& close) {
  ui::Context& ctx = body.ctx();
  ui::Memory& mem = ctx.memory();
  const ui::Id key = search_key(id);
  const ui::Id last_key = key.with("last-frame"), focus_key = key.with("focus-pending"),
               height_key = key.with("natural-height");
  // 1. Opening: focus the search field when freshly opened or still pending.
  const auto frame = static_cast<std::uint64_t>(ImGui::GetFrameCount());
  const std::uint64_t* last = mem.get_temp<std::uint64_t>(last_key);
  // The popup counts as freshly opened when it was not drawn in the frame before: last drawn in 10
  // and now 11 is a continuation, now 13 is a new opening.
  const bool fresh = last == nullptr || *last + 1 != frame;
  const bool* pending = mem.get_temp<bool>(focus_key);
  // Must be computed in the same ImGui id scope as the search field below, or it would never equal
  // the active id.
  const ImGuiID field_id = ImGui::GetID("##font-search");
  const bool focused = ImGui::GetActiveID() == field_id;
  // The request is repeated each frame until the field is active, then stops, so the focus is not
  // forced back later.
  const bool request = (fresh || (pending != nullptr && *pending)) && !focused;
  mem.insert_temp<std::uint64_t>(last_key, frame);
  mem.insert_temp<bool>(focus_key, request);
  // 2. Keys, consumed so no other widget sees them.
  ui::InputState& input = ctx.input();
  const bool down = input.count_and_consume_key(ui::Modifiers::none(), ui::Key::ArrowDown) > 0;
  const bool up = input.count_and_consume_key(ui::Modifiers::none(), ui::Key::ArrowUp) > 0;
  const bool enter = input.count_and_consume_key(ui::Modifiers::none(), ui::Key::Enter) > 0;
  // 3. The search field.
  std::string& search = mem.temp_or_default<std::string>(key);
  if (request) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(kPickerSearchWidth);
  const std::string hint(i18n::t("Search fonts"));
  (void)ImGui::InputTextWithHint("##font-search", hint.c_str(), &search);
  ctx.fonts().note_text(search);
  // 4, 5. The rows.
  const LocalizedNames localized = localized_names(ctx);
  std::vector<MenuRow> rows = font_menu_rows(list, localized, unicode::to_lower(search));
  order_rows(rows, localized);
  // 6. Arrow keys.
  bool arrowed = false;
  // An arrow key changes the current family at once and leaves the list open, so the caller can
  // see several changes before it closes.
  if (const auto to = arrow_row(rows, current, down, up)) {
    arrowed = true;
    const std::string before = current;
    current = rows[*to].family;
    text::served::request(current);
    changed = changed || current != before;
  }
  // 7. Return closes when the current family is listed.
  const bool listed = std::any_of(rows.begin(), rows.end(), [&](const MenuRow& r) { return r.family == current; });
  if (enter && !rows.empty() && listed) {
    search.clear();
    close = true;
    return std::nullopt;
  }
  // 8. Each row.
  const PreviewSizes sizes = preview_sizes(preview);
  const bool samples = sizes.size > 0.0f && engine != nullptr;
  const Tokens tk = Tokens::get(ctx);
  std::optional<std::string> hovered;
  const float start_y = ImGui::GetCursorPosY();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Rows touch: each is exactly one row height high.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuRow& row = rows[i];
    // All rows share the label "##family", so the index is needed to give each its own ImGui id.
    ImGui::PushID(static_cast<int>(i));
    const bool selected = row.family == current;
    const bool clicked = ImGui::Selectable("##family", selected, ImGuiSelectableFlags_None, ImVec2(kPickerRowWidth, sizes.row));
    ui::Response item = body.last_item(ui::Sense::click_only(), false);
    item.clicked = clicked;
    body.report(item, ui::Role::Button, row.display, row.display);
    // Scrolls only after an arrow key; doing it in each frame would undo the user's own scrolling.
    if (arrowed && selected) ImGui::SetScrollHereY(0.5f);
    if (item.hovered) hovered = row.family;
    // The samples of visible rows only (rows out of view make none), at the row's right end;
    // the label keeps to the room left of them.
    const bool visible = ImGui::IsItemVisible();
    float reserve = 0.0f;
    const font_preview::Entry* entry = nullptr;
    if (samples && visible) {
      entry = &font_preview::Cache::of(ctx).get(ctx, *engine, row.family, sizes.size);
      reserve = sample_reserve(*entry, sizes);
    }
    if (visible) {
      ui::Painter p = body.paint();
      const float size = ImGui::GetFontSize();
      const ui::Vec2 ts = ui::Painter::text_size(row.display, size);
      // The maximum keeps the label's area from turning inside out when the samples need more than
      // the row's width.
      const ui::Rect room{item.rect.min, {std::max(item.rect.min.x, item.rect.max.x - 8.0f - reserve), item.rect.max.y}};
      ctx.fonts().note_text(row.display);
      p.push_clip(room);
      p.text({room.min.x + ImGui::GetStyle().FramePadding.x, item.rect.center().y - ts.y / 2.0f}, row.display, size, tk.text);
      p.pop_clip();
      if (entry != nullptr) {
        const float right = item.rect.max.x - 8.0f, cy = item.rect.center().y;
        const float top = cy - sizes.height / 2.0f;
        // The samples are placed from the right: the main one ends 8 units before the row's edge,
        // and the second ends 6 units left of the main one.
        const float x1 = right - sizes.main_width;
        if (!entry->textures.empty())
          p.image_rounded(entry->textures[0], {{x1, top}, {right, top + sizes.height}}, {0.0f, 0.0f}, {1.0f, 1.0f},
                          tk.text, 0.0f);
        if (entry->textures.size() > 1)
          p.image_rounded(entry->textures[1], {{x1 - 6.0f - sizes.second_width, top}, {x1 - 6.0f, top + sizes.height}},
                          {0.0f, 0.0f}, {1.0f, 1.0f}, tk.text, 0.0f);
      }
    }
    // 9. Choosing a row.
    if (gesture.chosen(body, item)) {
      current = row.family;
      text::served::request(current);
      changed = true;
      search.clear();
      close = true;
      // This return skips the two pops after the loop body, so the id and the style variable must
      // be popped here to keep ImGui's stacks balanced.
      ImGui::PopID();
      ImGui::PopStyleVar();
      return std::nullopt;
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  // 10. The natural height holds the list's size while a search narrows it.
  const float used = ImGui::GetCursorPosY() - start_y;
  // The full height is recorded only while the search is empty. With a natural height of 600 and
  // 120 used by the matches, the goal is the popup's limit of 460, and a blank item of 340 fills
  // the rest.
  if (search.empty()) {
    mem.insert_temp<float>(height_key, used);
  } else if (const float* natural = mem.get_temp<float>(height_key)) {
    const float want = std::min(*natural, kPickerPopupMaxHeight);
    if (used < want) ImGui::Dummy(ImVec2(1.0f, want - used));
  }
  (void)window;
  return hovered;
}

}  // namespace

bool family_picker_in(ui::Ui& ui, std::string_view id, std::string& current, const std::vector<std::string>& list,
                      prefs::FontPreview preview, float width, const font_preview::TextEngine* engine) {
  ui::Context& ctx = ui.ctx();
  // 2. The press-and-hold gesture around the combo box.
  const press_menu::PressCombo gesture = press_menu::PressCombo::before(ui, id);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  // A width that is not finite or not positive falls back to ImGui's item width, and a very large
  // one is capped.
  const float w = std::isfinite(width) && width > 0.0f ? std::min(width, 1.0e5f) : ImGui::CalcItemWidth();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + ImGui::GetFrameHeight()));
  ImGui::ItemSize(bb, style.FramePadding.y);
  const ui::Id base = ui.make_id(id);
  ui::Response button = ui.interact({{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}}, base, ui::Sense::click_only());
  const ui::Id popup = press_menu::combo_popup_id(ui, id);
  if (button.clicked && !ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None)) {
    ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
    ctx.request_repaint();
  }
  // Asked after the click is handled, so a popup opened in this frame is also drawn in it.
  const bool open = ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None);
  // 3. The closed box: the display text of the current family.
  const LocalizedNames localized = localized_names(ctx);
  const std::string shown = picker_display_of(current, localized);
  {
    const Tokens tk = Tokens::get(ctx);
    ui::Painter paint = ui.paint();
    const ui::Rect r = button.rect;
    paint.rect_filled(r, style.FrameRounding, button.hovered || open ? tk.control_hover : tk.control);
    ctx.fonts().note_text(shown);
    const float size = ImGui::GetFontSize();
    const ui::Vec2 ts = ui::Painter::text_size(shown, size);
    const float arrow = ImGui::GetFrameHeight();
    const ui::Rect room{r.min, {std::max(r.min.x, r.max.x - arrow), r.max.y}};
    paint.push_clip(room);
    paint.text({r.min.x + style.FramePadding.x, r.center().y - ts.y / 2.0f}, shown, size, tk.text);
    paint.pop_clip();
    widgets::chevron_icon(ui, {{std::max(r.min.x, r.max.x - arrow), r.min.y}, r.max}, tk.text, open);
    ui.report(button, ui::Role::Button, shown, shown);
  }
  bool changed = false, close = false;
  std::optional<std::string> hovered;
  if (open) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kPickerPopupMaxHeight));
    // The list stays within the work area of the window's monitor.
    const bool listed = [&] {
      // The guard covers the call that opens the popup window and is gone before the body is
      // drawn.
      const work_area::PopupsInWorkArea area(ctx);
      return ImGui::BeginComboPopup(popup.value, bb, ImGuiComboFlags_None);
    }();
    if (listed) {
      ui::Ui body(ctx, ImGui::GetCurrentWindow());
      hovered = popup_body(body, gesture, id, current, list, preview, engine, changed, close);
      // popup_body() only reports the wish to close; the popup is closed here, while it is still
      // the current one. EndCombo() belongs to a successful begin, so it stays inside this branch.
      if (close) ImGui::CloseCurrentPopup();
      ImGui::EndCombo();
    }
  }
  // 4. The gesture's end, or the press that opens the list.
  gesture.after(ui, button);
  // 5. Only the type tool's picker feeds the canvas's hover preview.
  if (id == "type-font") {
    // Sent in each frame, so a closed list, a choice or a pointer off the rows clears the
    // previewed family.
    font_preview::set_hovered_family(ctx, open && !close ? hovered : std::nullopt);
  }
  return changed;
}

}  // namespace brevanto::interface::type_tool
