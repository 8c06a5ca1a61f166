// The central area of the main window, once per frame: the canvas of the active document
// in one view, or the open documents in tiled views by the window arrangement, each with a
// copy of its View; a press in an inactive cell makes its document active. And the
// per-document housekeeping of the views (one View per open document, records of
// documents that stay open surviving, caches of closed documents dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::document_area {

using Cell = std::pair<std::size_t, ui::Rect>;  // document index, screen rectangle

// The cell rectangles of a window arrangement for n documents; none when n < 2 or the
// arrangement has no cells ("tabs" and unknown ids).
std::optional<std::vector<ui::Rect>> cells(std::string_view arrangement, const ui::Rect& area,
                                           std::size_t n);
// The stored id of a tiling arrangement ("tile", "twoUpVertical", "fourUp", ...: the ids
// `cells` lays out), as the Window > Arrange commands name it; null for any other id.
const char* tiling(std::string_view id);
// The cells in use, sorted by document index; none for a single view.
std::optional<std::vector<Cell>> arranged_cells(const BrevantoApp& app, const ui::Rect& area);

void document_area(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// The per-document records brought in line with the session, by document identity: a lasso
// or crop bound to a document that is no longer active ends, views and floating windows
// follow their documents (new ones get windows unless documents open as tabs), the canvas,
// Navigator, channel-view and crop-preview records of closed documents go, and thumbnails
// of layers and masks no open document has are pruned. A second call changes nothing.
void sync_views(BrevantoApp& app);

// The extra document windows, once per frame after the document area: each open record
// whose document is still open shows that document through a canvas view of its own View
// in a floating window titled by extra_window_title (the toolkit has no second native
// window), 800 x 600 points at first; the returned View is written back by window
// number. A record whose document closed, or whose window was closed, is removed at the
// end of the frame.
void extra_windows(BrevantoApp& app, ui::Ui& root);
// "<document name> — window <number>".
std::string extra_window_title(std::string_view name, std::uint64_t id);

// Fills the document area, per-document views and extra-window slots.
void install(Seams& seams);

}  // namespace brevanto::interface::document_area
