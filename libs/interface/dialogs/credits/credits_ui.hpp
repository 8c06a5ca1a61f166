// The About box's Contributors and Models tabs: the controls row (name mode, sort key and
// direction, grab bag or table), the summary line, the contributor table of ten sortable
// columns or the grab bag of name links, and the six-column models table. The view lives
// in the toolkit's temporary memory under one id for the run.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "interface/dialogs/credits/credits.hpp"
#include "ui/geometry.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
class BrevantoApp;
struct Tokens;
}  // namespace brevanto::interface

namespace brevanto::interface::credits {

// The contributor profile pages' address prefix.
inline constexpr std::string_view kProfilePrefix = "https://github.com/";

void contributors_ui(BrevantoApp& app, ui::Ui& ui);
void models_ui(ui::Ui& ui);
// The same over given tables (tests draw an empty build and fixed rows).
void contributors_ui_with(BrevantoApp& app, ui::Ui& ui, std::span<const Contributor> rows, std::uint64_t total);
void models_ui_with(ui::Ui& ui, std::span<const ModelCredit> rows, std::uint64_t total);

// "<1%" below 0.5 %, else the share rounded, at most "100%".
std::string share_text(std::uint64_t commits, std::uint64_t total);
// The summary line: "Contributors: {n} · Commits: {total}", grouped.
std::string summary_line(std::size_t contributors, std::uint64_t total);
// A fixed column's width: ceil(max(widest cell, header + 12) + 12).
float column_width(float widest_cell, float header);

// A header cell: sort mark 0 descending, 1 ascending, 2 sortable, 255 not sortable.
ui::Response header_cell(ui::Ui& ui, ui::Rect rect, const Tokens& tk, std::string_view text, bool right,
                         std::uint8_t mark);

}  // namespace brevanto::interface::credits
