/*
 * Draws the card shown when no document is on display and acts on what is clicked in it. The
 * caller gets the card's rectangle from start_screen_rect, which depends on the number of recent
 * files, and passes it to start_screen; that opens a child window over it and has start_column lay
 * out the sections from top to bottom. Positions are computed by hand in screen points from a
 * running y, and the toolkit's cursor is set just before a widget that reads it. home_recent draws
 * the recent files as rows, notes what was asked for while drawing, and changes the list or opens
 * a file only after the last row.
 */
#include "interface/display/document_area/start_screen.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "interface/core/app.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::document_area {

namespace {

ImU32 home_colour(ui::Color32 c) { return ui::to_toolkit_color(c); }

// Measures with the same font and size home_text draws with, on one unwrapped line, so centring
// and right alignment computed from it fit the drawn text.
float home_text_width(std::string_view s, float size) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

// Rounded to the nearest 1/32 point.
float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// The end pointer is passed along because a string_view need not end in a null character. Empty
// text returns before it is noted or drawn.
void home_text(ui::Ui& ui, ui::Vec2 p, float size, ui::Color32 c, std::string_view s) {
  if (s.empty()) return;
  ui.ctx().fonts().note_text(s);
  ui.painter()->AddText(ImGui::GetFont(), size, ImVec2(p.x, p.y), home_colour(c), s.data(), s.data() + s.size());
}

// A line of text centred in [x0, x1] at y; answers its bottom.
float centred(ui::Ui& ui, float x0, float x1, float y, float size, ui::Color32 c, std::string_view s) {
  // Text wider than the span starts at x0 and runs over the right edge, since the offset is held
  // at 0 or more. In a span of 460, a text 300 wide starts 80 in.
  const float w = home_text_width(s, size);
  home_text(ui, {to_32nd(x0 + std::max((x1 - x0 - w) / 2.0f, 0.0f)), y}, size, c, s);
  return y + size * 1.25f;
}

// Activated: a primary release over the control in this frame's events. The toolkit takes
// a press and release that arrive in one frame (synthetic clicks of automation, and often
// the window system's) over two frames, so its click comes a frame after that release:
// counting it as well would act twice on one click.
bool activated(ui::Ui& ui, const ui::Response& r) {
  return (r.clicked || r.hovered) && ui.ctx().input().pointer_released(ui::PointerButton::Primary);
}

}  // namespace

// These constants stand apart from the drawing code, so a change to the 30-point rows or to the
// cap of six, which start_column repeats, has to be made here too. Three recent files give 364 +
// 90 = 454; ten count as six and give 544.
float start_screen_height(std::size_t recent) {
  const std::size_t n = std::min<std::size_t>(recent, 6);
  return n == 0 ? 330.0f : 364.0f + 30.0f * float(n);
}

// The card is 460 wide and centred, and is not clamped to the area, so in a smaller area it
// reaches past the edges. With the centre at (500, 400) and three recent files it spans x 270 to
// 730 and y 173 to 627.
ui::Rect start_screen_rect(ui::Rect area, std::size_t recent) {
  const float h = start_screen_height(recent);
  const ui::Vec2 c = area.center();
  return {{c.x - 230.0f, c.y - h / 2.0f}, {c.x + 230.0f, c.y + h / 2.0f}};
}

// "/a/b.png" gives "/a", "/b.png" gives "/", and both a bare "b.png" and "/" alone give an empty
// string, for which home_recent draws no folder.
std::string folder_text(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return path.size() > 1 ? "/" : std::string();
  return path.substr(0, slash);
}

namespace {
// Declared ahead because start_screen calls it before its definition below.
void start_column(BrevantoApp& app, ui::Ui& ui, ui::Rect region);
}  // namespace

void start_screen(BrevantoApp& app, ui::Ui& outer, ui::Rect region) {
  // The card is a column of its own, so that the rows centred in the available width
  // (the recent list, the link row) centre in it.
  ImGui::SetCursorScreenPos(ImVec2(region.min.x, region.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("start-screen", ImVec2(region.width(), region.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    start_column(app, ui, region);
  }
  // The toolkit wants EndChild after BeginChild whatever that returned, so this stays outside the
  // if.
  ImGui::EndChild();
}

namespace {

// y is the top of the next section and is advanced by hand after each one; a changed size or gap
// must also go into the matching step of y, or the sections below overlap or drift.
void start_column(BrevantoApp& app, ui::Ui& ui, ui::Rect region) {
  const Tokens tk = Tokens::get(ui.ctx());
  const float x0 = region.min.x, x1 = region.max.x, width = region.width();
  float y = region.min.y;
  // 1. The title and the tagline beside it.
  const std::string_view tagline = i18n::t("open source");
  const float tw = home_text_width("Brevanto", 38.0f), gw = home_text_width(tagline, 13.0f);
  // Title, 10-point gap and tagline are centred as one unit. If the texts measure 160 and 70, the
  // unit is 240 wide and starts 110 into a card of 460.
  const float indent = to_32nd(std::max((width - (tw + gw + 10.0f)) / 2.0f, 0.0f));
  home_text(ui, {x0 + indent, y}, 38.0f, tk.text, "Brevanto");
  const float title_h = 38.0f * 1.2f;
  home_text(ui, {x0 + indent + tw + 10.0f, y + title_h - 8.0f - 13.0f * 1.2f}, 13.0f, tk.text_faint, tagline);
  y += title_h + 6.0f;
  // 3.
  y = centred(ui, x0, x1, y, 14.0f, tk.text_secondary, i18n::t("Create a new document or open an existing file."));
  y += 22.0f;
  // 5. New document… and Open….
  ImGui::SetCursorScreenPos(ImVec2(x0 + to_32nd(std::max((width - 380.0f - 12.0f) / 2.0f, 0.0f)), y));
  const std::string new_label = shortcuts::command_label(app, "New document…", "file.new");
  const std::string open_label = shortcuts::command_label(app, "Open…", "file.open");
  // Two buttons of 190 and the gap of 12 make 392, so on a card of 460 the first starts 34 in. The
  // widths here, the SameLine gap and the centring above must agree.
  const ui::Response made = widgets::button_impl_h(ui, new_label, 30.0f, tk.primary, tk.on_primary, true, 190.0f);
  ImGui::SameLine(0.0f, 12.0f);
  const ui::Response open = widgets::button_impl_h(ui, open_label, 30.0f, tk.control, tk.text, false, 190.0f);
  // The same initial fields as File › New: the remembered values and the clipboard size.
  if (activated(ui, made)) (void)app.ui.open_dialog(DialogKind::NewDocument, dialog_doors::new_document_fields(app));
  if (activated(ui, open)) (void)file_dialog::open_dialog_file(app);  // a refusal is dropped
  y += 30.0f + 22.0f;
  // 7. How else a document arrives.
  std::string hint;
  if (app.ui.file_drop_unavailable) {
    const auto paste = shortcuts::shortcut_label(app, "edit.paste");
    // Without a shortcut bound to the paste command the hint falls back to Ctrl+V.
    hint = i18n::fmt(i18n::t("Use File › Open, or paste a copied image with {paste}."),
                     {{"paste", paste ? std::string_view(*paste) : std::string_view("Ctrl+V")}});
  } else {
    hint = std::string(i18n::t("Drop an image or PSD anywhere to open it."));
  }
  // The 24 points are the icon's 18 and a gap of 6, so icon and hint are centred together.
  const float hw = home_text_width(hint, 12.5f);
  const float hx = x0 + to_32nd(std::max((width - hw - 24.0f) / 2.0f, 0.0f));
  {
    ui::Painter painter = ui.paint();
    icons::paint(painter, ui::Rect::from_min_size({hx, y}, {18.0f, 18.0f}), "image", tk.text_faint, 15.0f);
  }
  home_text(ui, {hx + 24.0f, y + 2.0f}, 12.5f, tk.text_faint, hint);
  y += 18.0f;
  // 8. The recent files.
  std::vector<std::string> recent(app.ui.recent_files.begin(),
                                  app.ui.recent_files.begin() + std::ptrdiff_t(std::min<std::size_t>(app.ui.recent_files.size(), 6)));
  // The paths were copied out of the app's list, at most six of them, so the rows do not depend on
  // that list while a request changes it.
  if (!recent.empty()) {
    y += 22.0f;
    ImGui::SetCursorScreenPos(ImVec2(x0, y));
    home_recent(app, ui, recent);
    // Repeats the height home_recent uses, 19.625 for the heading and its gap plus 30 a row, as
    // that function returns nothing.
    y += 12.5f * 1.25f + 4.0f + 30.0f * float(recent.size());
  }
  // 9. The contact button and the links.
  y += 26.0f;
  ImGui::SetCursorScreenPos(ImVec2(x0 + (width - 190.0f) / 2.0f, y));
  (void)links::discord_button(app, ui, 190.0f);
  // Here the toolkit's cursor is read back rather than y, so the link row follows the contact
  // button at whatever height it took.
  ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y + 10.0f));
  links::link_row(app, ui);
}

}  // namespace

// Each row can leave a request to open, remove or clear, and a later row's request replaces an
// earlier one of the same kind. Nothing is carried out inside the loop, so the rows of one frame
// come from one unchanged list.
void home_recent(BrevantoApp& app, ui::Ui& ui, const std::vector<std::string>& paths) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  ImDrawList* dl = ui.painter();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ui::Rect avail = ui.available_rect();
  // The rows are 380 wide; an available width of 460 puts them 40 in, and a width below 380 starts
  // them at the left edge.
  const float left = start.x + to_32nd(std::max((avail.width() - 380.0f) / 2.0f, 0.0f));
  float y = start.y;
  home_text(ui, {left + 8.0f, y}, 12.5f, tk.text_secondary, i18n::t("Recent"));
  y += 12.5f * 1.25f + 4.0f;
  std::optional<std::string> open_request, remove_request;
  bool clear_request = false;
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  // Identities below come from the row's index, not its path, so two rows with the same path would
  // still be distinct controls.
  const ui::Id base = ui.make_id("home-recent");
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string& path = paths[k];
    const std::string name = file_open::display_name(path);
    const std::string folder = folder_text(path);
    const ui::Rect row{{left, y}, {left + 380.0f, y + 30.0f}};
    const float yc = y + 15.0f, rx0 = row.min.x, rx1 = row.max.x;
    y += 30.0f;
    // The row counts as hovered while the pointer is over it (its remove button too); the
    // remove button senses first, as the row lies under it.
    const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
    // The window test rejects a pointer over something that covers the card. The flag keeps the
    // row hovered while a control is held down; without it the remove button, which exists only in
    // a hovered row, would vanish between press and release.
    const bool hovered = pointer.has_value() && row.contains(*pointer) &&
                         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovered) {
      dl->AddRectFilled(ImVec2(rx0, row.min.y), ImVec2(rx1, row.max.y), home_colour(tk.control_hover), radius);
      // The path goes in as an argument, not as the format, so a percent sign in a file name is
      // shown as it is.
      ImGui::SetTooltip("%s", path.c_str());
    }
    // Keeps its default value when the row is not hovered; the row's own click test further down
    // reads it in either case.
    ui::Response remove;
    {
      // A square of 22 points, 5 in from the row's right edge and centred on its height.
      const ui::Rect B{{rx1 - 27.0f, yc - 11.0f}, {rx1 - 5.0f, yc + 11.0f}};
      if (hovered) {
        remove = ui.interact(B, base.with("remove").with(std::uint64_t(k)), ui::Sense::click_only());
        if (remove.hovered) dl->AddRectFilled(ImVec2(B.min.x, B.min.y), ImVec2(B.max.x, B.max.y),
                                              home_colour(tk.control_hover), radius);
        ui::Painter painter = ui.paint();
        icons::paint(painter, B, "x", remove.hovered ? tk.text : tk.icon, 12.0f);
        ui.report(remove, ui::Role::Button, i18n::fmt(i18n::t("Remove {name} from Recent"), {{"name", name}}));
        if (remove.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Remove from Recent")).c_str());
        if (activated(ui, remove)) remove_request = path;
      }
    }
    const ui::Response r = ui.interact(row, base.with(std::uint64_t(k)), ui::Sense::click_only());
    {
      ui::Painter painter = ui.paint();
      icons::paint(painter, {{rx0 + 8.0f, yc - 8.0f}, {rx0 + 24.0f, yc + 8.0f}}, "file", tk.text_secondary, 14.0f);
    }
    // A hovered row gives up 31 points on the right, the remove button's 27 and 4 of space, so the
    // folder moves left to make way.
    const float limit = hovered ? rx1 - 31.0f : rx1 - 10.0f;
    const std::string shown = elided(name, 12.5f, 170.0f);
    const float name_w = home_text_width(shown, 12.5f);
    home_text(ui, {rx0 + 32.0f, yc - 8.0f}, 12.5f, tk.text, shown);
    // What is left for the folder after the name and a gap of 14. With a name 100 wide in a row
    // not hovered it is 370 - 146 = 224; hovered, 349 - 146 = 203. At 20 or less the folder is
    // left out.
    const float room = std::max(limit - (rx0 + 32.0f + name_w + 14.0f), 0.0f);
    if (room > 20.0f && !folder.empty()) {
      const std::string f = elided(folder, 11.5f, room);
      home_text(ui, {limit - home_text_width(f, 11.5f), yc - 7.0f}, 11.5f, tk.text_faint, f);
    }
    ui.report(r, ui::Role::Button, name);
    // The remove button lies inside the row, so a release over it must not open the file as well.
    if (!remove.hovered && activated(ui, r) && !remove_request) open_request = path;
    const std::string popup = "home-recent-menu-" + std::to_string(k);
    if (r.secondary_clicked) ImGui::OpenPopup(popup.c_str());
    if (ImGui::BeginPopup(popup.c_str())) {
      const std::string remove_label(i18n::t("Remove from Recent")), clear_label(i18n::t("Clear Recent Files"));
      ctx.fonts().note_text(remove_label);
      ctx.fonts().note_text(clear_label);
      ui::Ui inner(ctx, ImGui::GetCurrentWindow());
      if (ImGui::Selectable(remove_label.c_str())) remove_request = path;
      // Reports the item drawn last, so it has to follow its Selectable directly.
      inner.report(inner.last_item(ui::Sense::click_only(), false), ui::Role::Button, remove_label);
      if (ImGui::Selectable(clear_label.c_str())) clear_request = true;
      inner.report(inner.last_item(ui::Sense::click_only(), false), ui::Role::Button, clear_label);
      ImGui::EndPopup();
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, y));
  // An empty item after moving the cursor makes the toolkit count the hand-drawn rows in the
  // window's content size.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  // Clearing wins when both were asked for in one frame, as it covers the single removal.
  if (clear_request)
    recent_files::clear_recent(app);
  else if (remove_request)
    recent_files::remove_recent(app, *remove_request);
  // open_request holds its own copy of the path. open_path answers with a text only on failure,
  // which is then shown with the file's display name.
  if (open_request)
    if (std::optional<std::string> failure = file_open::open_path(app, *open_request))
      file_open::failed(app, file_open::could_not_open(file_open::display_name(*open_request), *failure));
}

}  // namespace brevanto::interface::document_area
