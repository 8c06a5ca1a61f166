/*
 * Draws the contributor and model tables each frame from records and a commit total. For
 * contributors the stored View is read, changed by the controls, used to sort the records,
 * possibly changed by a header click and stored again, so the order of these steps decides which
 * frame shows a change. Texts are measured first, and the widths go to credits_table_of, which
 * lays out both tables and calls back for headers and visible cells. The model table has no view
 * and shows its rows in the order given.
 */
#include "interface/dialogs/credits/credits_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::credits {

namespace {

// One key for the whole context, so contributor tables drawn in it share a view; with no entry
// stored, View's defaults apply.
ui::Id credits_view_key() { return ui::Id::from_salt("credits.view"); }

float credits_text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// A selectable button: drawn selected when `on`; answers a click.
bool credits_choice(ui::Ui& ui, std::string_view label, bool on) { return widgets::pill_tab(ui, label, on).clicked; }

// The shown name as a link: the summary as its hover text, a click opens the profile.
void credits_link(BrevantoApp& app, ui::Ui& ui, const Contributor& c, NameMode mode) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string text = shown_name(c, mode);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.accent));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  // These return the rect of the last item, so they have to be read before anything else is drawn.
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  // Keyed by the login, not the shown name: two records may share a display name, and the id stays
  // the same when the name mode changes.
  const ui::Response r = ui.interact({{lo.x, lo.y}, {hi.x, hi.y}}, ui::Id::from_salt("credits.link").with(c.login),
                                     ui::Sense{true, false, false});
  ui.report(r, ui::Role::Button, text);
  if (r.hovered) ImGui::SetTooltip("%s", c.summary().c_str());
  if (r.clicked) (void)links::open(app, std::string(kProfilePrefix) + std::string(c.login));
}

// Edits the view in place ahead of the sort, so a choice made here already orders the rows of this
// frame.
void credits_controls(ui::Ui& ui, View& v) {
  ui.label(i18n::t("Show"));
  constexpr std::array<std::pair<NameMode, const char*>, 3> kModes{
      {{NameMode::Username, "Username"}, {NameMode::DisplayName, "Display name"}, {NameMode::RealName, "Real name"}}};
  for (const auto& [mode, label] : kModes) {
    ImGui::SameLine();
    if (credits_choice(ui, i18n::t(label), v.names == mode)) v.names = mode;
  }
  ImGui::SameLine();
  ui.label("|");
  ImGui::SameLine();
  ui.label(i18n::t("Sort"));
  ImGui::SameLine();
  std::vector<std::pair<SortKey, std::string>> keys;
  for (SortKey k : kSortKeys) keys.emplace_back(k, label(k).first);
  SortKey key = v.key;
  const widgets::DropdownResult<SortKey> r = widgets::dropdown_with(ui, "credits_sort", key, keys, false, 190.0f);
  if (!r.changes.empty()) {
    // A newly chosen key drops an earlier reversal: Commits starts with the largest, First with
    // the earliest.
    v.key = r.changes.back();
    v.ascending = natural_ascending(v.key);
  }
  ImGui::SameLine();
  if (widgets::button_impl_h(ui, v.ascending ? "\u25b2" : "\u25bc", std::nullopt, Tokens::get(ui.ctx()).control,
                             Tokens::get(ui.ctx()).text, false, 0.0f)
          .clicked)
    v.ascending = !v.ascending;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Reverse the order")).c_str());
  ImGui::SameLine();
  ui.label("|");
  ImGui::SameLine();
  if (credits_choice(ui, i18n::t("Grab bag"), !v.as_table)) v.as_table = false;
  ImGui::SameLine();
  if (credits_choice(ui, i18n::t("Table"), v.as_table)) v.as_table = true;
}

// The shared table: fixed widths and one fill column, a 24-point header row, 22-point body
// rows striped, the body scrolling at `body_height`.
template <class Header, class Body>
void credits_table_of(ui::Ui&, const char* id, const std::vector<float>& widths, std::size_t fill,
                      std::size_t rows, float body_height, Header header, Body body) {
  // The scroll bar's width is set aside whether or not the rows overflow, so the fill column has
  // the same width in both cases.
  float fixed = ImGui::GetStyle().ScrollbarSize;
  for (std::size_t i = 0; i < widths.size(); ++i)
    if (i != fill) fixed += widths[i];
  // The fill column ignores its own entry in widths and takes what is left, but at least 110, so
  // in a narrow space the table is wider than the room it has.
  const float fill_width = std::max(ImGui::GetContentRegionAvail().x - fixed, 110.0f);
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_NoHostExtendX;
  const float header_h = 24.0f, row_h = 22.0f;
  // Short tables shrink to their rows and long ones scroll: with body_height 300, 5 rows give 24 +
  // 110 + 2 = 136, while 20 rows stop at 324 instead of 466.
  const float height = std::min(header_h + row_h * static_cast<float>(rows) + 2.0f, header_h + body_height);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
  if (ImGui::BeginTable(id, static_cast<int>(widths.size()), flags, ImVec2(fixed + fill_width, height))) {
    for (std::size_t i = 0; i < widths.size(); ++i)
      ImGui::TableSetupColumn(("##" + std::to_string(i)).c_str(), ImGuiTableColumnFlags_WidthFixed,
                              i == fill ? fill_width : widths[i]);
    // Keeps the header in place while the body scrolls; ImGui needs this before the first row.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, header_h);
    for (std::size_t i = 0; i < widths.size(); ++i) {
      ImGui::TableSetColumnIndex(static_cast<int>(i));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      header(i, ui::Rect{{at.x, at.y}, {at.x + (i == fill ? fill_width : widths[i]), at.y + header_h}});
    }
    ImGuiListClipper clip;
    // The clipper works out the visible range from row_h, so body rows have to keep that height.
    // body runs for the rows in that range and must not count on seeing the others.
    clip.Begin(static_cast<int>(rows), row_h);
    while (clip.Step())
      for (int r = clip.DisplayStart; r < clip.DisplayEnd; ++r) {
        ImGui::TableNextRow(0, row_h);
        for (std::size_t i = 0; i < widths.size(); ++i) {
          ImGui::TableSetColumnIndex(static_cast<int>(i));
          body(static_cast<std::size_t>(r), i);
        }
      }
    ImGui::EndTable();
  }
  // Pushed before BeginTable, so popped even when that returns false; EndTable belongs to a true
  // result alone.
  ImGui::PopStyleVar();
}

void credits_cell(std::string_view text, bool right, float width) {
  const float w = credits_text_width(text);
  // Right alignment keeps the same 6-point margin as header_cell: width 80 and text 30 start at
  // 44. A text too wide for its column starts at 6 and runs past the right side.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (right ? std::max(width - 6.0f - w, 6.0f) : 6.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace

// Rounds to a whole percent, halves upward: 1 of 40 is 2.5 and gives "3%", 1 of 200 is 0.5 and
// gives "1%". Anything smaller gives "<1%", as does a zero total, and the cap holds commits above
// the total at "100%".
std::string share_text(std::uint64_t commits, std::uint64_t total) {
  const double p = total == 0 ? 0.0 : 100.0 * static_cast<double>(commits) / static_cast<double>(total);
  if (!(p >= 0.5)) return "<1%";
  return std::to_string(static_cast<long long>(std::lround(std::min(p, 100.0)))) + "%";
}

std::string summary_line(std::size_t contributors, std::uint64_t total) {
  return i18n::fmt(i18n::t("Contributors: {contributors} \u00b7 Commits: {commits}"),
                   {{"contributors", group(contributors)}, {"commits", group(total)}});
}

// The header's own 12 leaves room for the sort arrow, which reaches 9 points past the text; the
// outer 12 is a 6-point margin on both sides. Cells of 50 and a header of 45 give max(50, 57) + 12
// = 69.
float column_width(float widest_cell, float header) { return std::ceil(std::max(widest_cell, header + 12.0f) + 12.0f); }

// mark is 1 for the key sorted ascending, 0 for descending, 2 for a sortable header that is not
// the current key and 255 for one that cannot be sorted. The id is made from the text, so headers
// shown together need different texts.
ui::Response header_cell(ui::Ui& ui, ui::Rect rect, const Tokens& tk, std::string_view text, bool right,
                         std::uint8_t mark) {
  const bool sortable = mark != 255;
  const ui::Response r =
      ui.interact(rect, ui::Id::from_salt("credits.header").with(text), sortable ? ui::Sense{true, false, false} : ui::Sense::hover());
  ui.report(r, sortable ? ui::Role::Button : ui::Role::Label, text);
  if (sortable && r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ui::Color32 color = !sortable || mark <= 1 || r.hovered ? tk.text : tk.text_muted;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float w = credits_text_width(text);
  const float h = ImGui::GetTextLineHeight();
  const float cy = (rect.min.y + rect.max.y) / 2.0f;
  const float x = right ? rect.max.x - 6.0f - w : rect.min.x + 6.0f;
  dl->AddText(ImVec2(x, cy - h / 2.0f), ui::to_toolkit_color(color), text.data(), text.data() + text.size());
  if (mark <= 1) {
    // The arrow goes on the inner side of the text, so a right-aligned caption stays in line with
    // its numbers.
    const float mx = right ? x - 6.0f : x + w + 6.0f;
    const ImU32 accent = ui::to_toolkit_color(tk.accent);
    // Screen y grows downward, so the apex at cy - 2.7 makes the ascending arrow point up.
    if (mark == 1)
      dl->AddTriangleFilled(ImVec2(mx - 3.0f, cy + 1.8f), ImVec2(mx + 3.0f, cy + 1.8f), ImVec2(mx, cy - 2.7f), accent);
    else
      dl->AddTriangleFilled(ImVec2(mx - 3.0f, cy - 1.8f), ImVec2(mx, cy + 2.7f), ImVec2(mx + 3.0f, cy - 1.8f), accent);
  }
  dl->AddRectFilled(ImVec2(rect.min.x, rect.max.y - 1.0f), ImVec2(rect.max.x, rect.max.y), ui::to_toolkit_color(tk.separator));
  return r;
}

void contributors_ui(BrevantoApp& app, ui::Ui& ui) { contributors_ui_with(app, ui, contributors(), project_commits()); }
void models_ui(ui::Ui& ui) { models_ui_with(ui, model_credits(), project_commits()); }

void contributors_ui_with(BrevantoApp& app, ui::Ui& ui, std::span<const Contributor> all, std::uint64_t total) {
  // 1.
  View v = ui.ctx().memory().temp_or_default<View>(credits_view_key());
  // 2.
  credits_controls(ui, v);
  // 3.
  const std::vector<const Contributor*> rows = sorted(all, v);
  // 4.
  ImGui::TextDisabled("%s", summary_line(rows.size(), total).c_str());
  widgets::hairline(ui);
  if (rows.empty()) {
    // 5.
    ui.label(i18n::t("No contributor data was built into this copy."));
  } else if (v.as_table) {
    // 6.
    const Tokens tk = Tokens::get(ui.ctx());
    std::vector<float> widths;
    for (SortKey k : kSortKeys) {
      float widest = 0.0f;
      // Measures all rows, not just the visible ones, so the columns keep their widths while
      // scrolling.
      for (const Contributor* c : rows) widest = std::max(widest, credits_text_width(cell(k, *c)));
      widths.push_back(column_width(widest, credits_text_width(label(k).second)));
    }
    const float body = std::max(316.0f - ImGui::GetStyle().ItemSpacing.y, 22.0f);
    // Header clicks change a copy, so v stays fixed while the table is drawn and the marks of one
    // frame agree. The rows are sorted already, so the new order shows in the next frame.
    View next = v;
    credits_table_of(
        ui, "credits_table", widths, 0, rows.size(), body,
        [&](std::size_t col, ui::Rect rect) {
          const SortKey k = kSortKeys[col];
          const auto [long_label, short_label] = label(k);
          const std::uint8_t mark = k == v.key ? static_cast<std::uint8_t>(v.ascending) : 2;
          const ui::Response r = header_cell(ui, rect, tk, short_label, numeric(k), mark);
          if (r.hovered) ImGui::SetTooltip("%s", long_label.c_str());
          if (r.clicked) {
            // From Commits descending, a click on Commits turns it ascending, while a click on
            // Added starts that key descending.
            if (k == v.key) {
              next.ascending = !v.ascending;
            } else {
              next.key = k;
              next.ascending = natural_ascending(k);
            }
          }
        },
        [&](std::size_t row, std::size_t col) {
          const SortKey k = kSortKeys[col];
          if (k == SortKey::Name) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6.0f);
            credits_link(app, ui, *rows[row], v.names);
          } else {
            // widths[col] is the drawn width here, because the one stretched column is 0, the
            // name.
            credits_cell(cell(k, *rows[row]), numeric(k), widths[col]);
          }
        });
    v = next;
  } else {
    // 7. The grab bag: every name as a link in one flowing paragraph.
    ImGui::BeginChild("credits_grab_bag", ImVec2(0.0f, 340.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14.0f, 8.0f));
    const float right = ImGui::GetContentRegionAvail().x;
    float x = 0.0f;
    // x is the right end of the current line, and the 14 has to match the spacing pushed above.
    // With 300 points and names of 120, 100 and 90, the second ends at 234 and stays; the third
    // would end at 338, so it starts a new line. A name wider than the space gets a line of its
    // own.
    for (const Contributor* c : rows) {
      const float w = credits_text_width(shown_name(*c, v.names));
      if (x > 0.0f && x + 14.0f + w <= right)
        ImGui::SameLine();
      else
        x = 0.0f;
      credits_link(app, ui, *c, v.names);
      x += (x > 0.0f ? 14.0f : 0.0f) + w;
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
  }
  // 8.
  ui.ctx().memory().insert_temp(credits_view_key(), v);
}

void models_ui_with(ui::Ui& ui, std::span<const ModelCredit> rows, std::uint64_t total) {
  const std::array<std::string, 6> headers{std::string(i18n::t("Company")), std::string(i18n::t("Model")),
                                           std::string(i18n::t("Version")), std::string(i18n::t("Commits")),
                                           std::string(i18n::t("% of all commits")),
                                           std::string(i18n::t("Lines +/\u2212"))};
  // Built before the table because the widths depend on the texts; the cell callback then reads
  // the same strings.
  std::vector<std::array<std::string, 6>> texts;
  for (const ModelCredit& m : rows)
    texts.push_back({std::string(m.company), std::string(m.model), std::string(m.version), group(m.commits),
                     share_text(m.commits, total), "+" + group(m.added) + " / \u2212" + group(m.deleted)});
  std::vector<float> widths;
  for (std::size_t c = 0; c < 6; ++c) {
    float widest = 0.0f;
    for (const auto& t : texts) widest = std::max(widest, credits_text_width(t[c]));
    widths.push_back(column_width(widest, credits_text_width(headers[c])));
  }
  const float s = ImGui::GetStyle().ItemSpacing.y;
  // The cap includes header and spacing, which are taken off again for the body height: with s =
  // 4, 3 rows give 106 and a body of 78, while 20 rows ask for 548, are held to 340 and leave 312.
  const float h = std::min(s + static_cast<float>(texts.size()) * (s + 22.0f) + 24.0f, 340.0f);
  const Tokens tk = Tokens::get(ui.ctx());
  credits_table_of(
      ui, "credits_models", widths, 1, texts.size(), std::max(h - 24.0f - s, 22.0f),
      [&](std::size_t col, ui::Rect rect) { (void)header_cell(ui, rect, tk, headers[col], col >= 3, 255); },
      [&](std::size_t row, std::size_t col) { credits_cell(texts[row][col], col >= 3, widths[col]); });
}

}  // namespace brevanto::interface::credits
