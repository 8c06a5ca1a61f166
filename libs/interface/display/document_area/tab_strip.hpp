// The document tab strip above the canvas, in its two styles over one model: the
// professional strip (one line per tab: name, zoom, layer, mode, depth, unsaved mark) when
// the theme asks for it, the simple framed strip (title and detail) otherwise. One tab per
// open document in session order, then one per document a background job still opens.
// A tab is selected by a click, closed by its close button or a middle click, dragged to
// reorder, reached through the overflow menu when the strip is narrow, and has a context
// menu (Close, Close Others, Close All, Reveal in Finder). The strip keeps no state between
// frames; what it reports is applied after the whole strip is drawn, and every closing or
// moving command goes through menus::invoke, so that the unsaved-changes guard sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct TabStripLayout;
}  // namespace brevanto::interface

namespace brevanto::interface::document_area {

// A zoom factor as the tabs show it in percent: a whole number within 0.05 of one
// (rounded half away from zero), else one decimal. 1.0 -> "100", 0.3333 -> "33.3".
std::string zoom_text(float zoom);
// "Bitmap", "Gray", "Indexed", "RGB", "CMYK", "Lab", "Multichannel", "Duotone".
std::string_view mode_word(ColorMode mode);
int depth_number(SampleType depth);

// The professional title of document tab i: "{name} @ {zoom}% ({layer, }{target}/{depth}){*}".
std::string pro_title(const BrevantoApp& app, std::size_t i);
// The professional title of an opening tab: "{label} (Opening… {progress}%)".
std::string pro_opening_title(std::string_view label, float progress);
// The simple strip's title ("{name}" and " *" when changed) and detail ("{mode}/{depth}").
std::pair<std::string, std::string> simple_title(const BrevantoApp& app, std::size_t i);

// One frame's results of the strip, applied in this order after drawing (the last tab
// processed wins where several set the same report).
using JobId = std::uint64_t;
struct TabReports {
  std::optional<std::size_t> clicked;         // a tab index (document or opening tab)
  std::optional<JobId> select_opening;
  std::optional<JobId> cancel_opening;
  std::optional<std::size_t> close;           // a document index
  std::optional<std::pair<std::size_t, std::size_t>> move;  // (from, to) document indices
  std::optional<std::pair<std::string, json::Value>> command;  // from the context menu
};
// Applies the reports: the click makes the document active (any click clears the
// opening-tab selection), the opening-tab selection, the cancel, then "file.close" (a
// failure dropped), "document.move" and the context command through menus::invoke (a
// failure goes to the status line as an error).
void apply_reports(BrevantoApp& app, ui::Context& ctx, TabReports reports);

// Whether this frame's input closes a tab: its close button clicked (primary or keyboard)
// or middle-clicked, or the tab itself middle-clicked. A primary click on the tab selects.
bool tab_close_clicked(const ui::Response& tab, const ui::Response& close);

// The entries of a document tab's context menu, in order.
struct TabMenuEntry {
  std::string_view label;  // English; translated when drawn
  std::string_view command;
  json::Value params;
  bool enabled = true;
};
std::vector<TabMenuEntry> tab_menu_entries(std::size_t i, std::size_t documents, bool has_file);
// Draws the menu's entries inside the open context-menu popup; the chosen entry's command
// and parameters (the popup is closed then), else nothing.
std::optional<std::pair<std::string, json::Value>> tab_context_menu(ui::Ui& ui, std::size_t i,
                                                                    std::size_t documents,
                                                                    bool has_file);

// Where a tab dragged from index `from` lands when released at x: `centres` are the
// visible tabs' (index, horizontal centre) in strip order. None when it stays in place.
std::optional<std::pair<std::size_t, std::size_t>> drop_move(
    std::span<const std::pair<std::size_t, float>> centres, std::size_t from, float x);

// The text shortened with "…" to fit `width` at the font size (whole text when it fits).
std::string elided(std::string_view text, float font_size, float width);

// The height the strip of a style takes (the professional 34 or 26 points with or without
// large tabs; the simple strip its tabs and the frame's margins, 44 or 36).
float tab_strip_height(const BrevantoApp& app, bool pro);

// Draws the strip of the given style across the top of `region`, applies its reports and
// answers the layout drawn; the height it took is the layout rectangle's.
TabStripLayout tab_strip(BrevantoApp& app, ui::Ui& ui, ui::Rect region, bool pro);

}  // namespace brevanto::interface::document_area
