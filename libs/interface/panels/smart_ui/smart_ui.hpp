// The Smart Filters rows of the Layers panel, under a smart object's own row: a header row
// ("Smart Filters", the eye of the whole stack, the filter mask's swatch) and one row per
// smart filter, the top filter first. An eye click queues "layer.smartFilter.setVisible"
// ({"layer", "index"}) or, on the header, "layer.smartFilter.disableSmartFilters"
// ({"layer"}), without the flag, so that the engine toggles it; a double-click opens the
// filter's parameter form on the stored values, whose OK becomes
// "layer.smartFilter.setParams" (dialogs/host/smart_filter_form.hpp). The badge marks
// smart-object thumbnails. Nothing is kept between frames; nothing here edits the document.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"

namespace brevanto {
struct Layer;
namespace ui {
class Ui;
class Painter;
struct Rect;
}  // namespace ui
}  // namespace brevanto

namespace brevanto::interface {
class BrevantoApp;
struct Tokens;
}  // namespace brevanto::interface

namespace brevanto::interface::smart_ui {

using PendingCommand = std::pair<std::string, json::Value>;

// The label of a smart filter's row: a PSD filter kept without an implementation by its
// "name" (else "Smart filter"), a registered command by its label, any other id by the part
// after its last "."; trailing "…" or "..." removed.
std::string filter_label(std::string_view command, const json::Value& params);

// Draws the rows of `layer` (nothing unless it is a smart object with smart filters) and
// appends the commands of this frame's clicks to `pending`.
void filter_rows(BrevantoApp& app, ui::Ui& ui, const Layer& layer, std::size_t depth, const Tokens& tk,
                 std::vector<PendingCommand>& pending);

// Opens the parameter form of smart filter `index` of `layer` (id `id`) seeded with the
// stored values of the keys the form holds; nothing past the end of the list or for a
// filter without a form.
void open_editor(BrevantoApp& app, LayerId id, const Layer& layer, std::size_t index);

// The smart-object badge at the thumbnail's bottom-right corner.
void thumb_badge(ui::Painter& p, const Layer& layer, const ui::Rect& thumb, const Tokens& tk);

}  // namespace brevanto::interface::smart_ui
