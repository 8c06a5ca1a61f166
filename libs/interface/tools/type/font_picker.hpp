// The font controls every type editor shares: the list of font families (the font
// database's and the served families, sorted without regard to case), the style names of a
// family (variable "wght" axes add their named weights), the translated label of a style
// name, the gate that shows "Loading fonts…" while the font scan runs, the per-frame sync
// of the localized family names, and the family picker: a combo box whose list holds a
// search field and one row per family, steered by pointer and keys, each row with the
// family's sample images when previews are on.
//
// Locks: the family list and the localized-name map are process-wide caches, each behind
// its own mutex, taken before the text engine's lock when both are needed; the engine's
// lock is held only around one database call and released before drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prefs/display_units.hpp"

namespace brevanto::text::fonts {
struct FaceInfo;
}

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface::font_preview {
class TextEngine;
struct Entry;
}  // namespace brevanto::interface::font_preview

namespace brevanto::interface::type_tool {

using FamilyList = std::shared_ptr<const std::vector<std::string>>;
using LocalizedNames = std::shared_ptr<const std::map<std::string, std::string>>;

// ---- Pure rules ------------------------------------------------------------------------

// The database's families followed by the served families not already among them (exact
// comparison), sorted stably by their Unicode lower-case forms.
std::vector<std::string> merge_families(std::vector<std::string> database, const std::vector<std::string>& served);
// The name of a weight of a variable axis: "Thin" … "Black"; italic adds " Italic", and the
// Regular weight of an italic face is "Italic".
std::string weight_style_name(int weight, bool italic);
// The style names of a family's faces, ordered by (weight, upright first, name), each once;
// "Regular" alone when there are none.
std::vector<std::string> style_names(const std::vector<text::fonts::FaceInfo>& faces);

// A row of the picker's list: the family and the text it shows.
struct MenuRow {
  std::string family;
  std::string display;
  bool operator==(const MenuRow&) const = default;
};
// The rows for a lower-cased query, in list order: a row is kept when the query is empty or
// occurs in the lower-cased family name or display text.
std::vector<MenuRow> font_menu_rows(const std::vector<std::string>& families, const LocalizedNames& localized,
                                    std::string_view lower_query);
// The rows ordered by their lower-cased display texts (stable) when the localized map is
// not empty and there are at least two rows; else unchanged.
void order_rows(std::vector<MenuRow>& rows, const LocalizedNames& localized);
// The row an arrow key moves to (Down wins over Up): the next or previous row of the
// current family, stopping at the ends; the first (Down) or last (Up) row when the family
// is not among the rows; none without rows or keys.
std::optional<std::size_t> arrow_row(const std::vector<MenuRow>& rows, std::string_view current, bool down, bool up);

// Sample sizes of a preview setting: the size s in points (0 when off), the sample height,
// the row height and the two sample widths (halves rounded away from zero).
struct PreviewSizes {
  float size = 0.0f;
  float height = 0.0f;
  float row = 28.0f;
  float main_width = 0.0f;
  float second_width = 0.0f;
  bool operator==(const PreviewSizes&) const = default;
};
PreviewSizes preview_sizes(prefs::FontPreview preview);
// The width a row keeps for its samples: W1, or W1 + 6 + W2 once both images are cached.
float sample_reserve(const font_preview::Entry& entry, const PreviewSizes& sizes);

// ---- Lists over the shared text engine ---------------------------------------------------

// The family list, rebuilt only when the font database's or the served fonts' generation
// changed (an engine not ready yet counts as an empty database).
FamilyList families();
// How many times `families` rebuilt its list in this process.
std::uint64_t family_rebuilds();
// The style names of a family, never empty.
std::vector<std::string> styles(std::string_view family);
// The translated label of a style name: each space-separated word under "fontWeight".
std::string style_label(std::string_view style);
// Keeps the context's localized-name entry current (removed when `english` is set).
void sync_font_names(ui::Context& ctx, bool english);
// The localized names the pickers use this frame, or null.
LocalizedNames localized_names(ui::Context& ctx);

// ---- Widgets -----------------------------------------------------------------------------

// True when the text engine is ready; otherwise draws the disabled "Loading fonts…"
// drop-down `width` wide, asks for a frame 100 ms later and returns false.
bool fonts_ready(ui::Ui& ui, float width);
// The family picker: true in a frame in which the user changed the family (written into
// `current`). `engine` renders the rows' samples (none: no samples). A picker with the id
// "type-font" leaves the family under the pointer for the canvas's hover preview.
bool family_picker_in(ui::Ui& ui, std::string_view id, std::string& current, const std::vector<std::string>& list,
                      prefs::FontPreview preview, float width, const font_preview::TextEngine* engine);

}  // namespace brevanto::interface::type_tool
