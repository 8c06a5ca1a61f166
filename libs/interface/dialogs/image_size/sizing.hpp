// The Image Size and Canvas Size dialogs: both are Command dialogs of the dialog host whose
// whole state is one field map ("__sizing" true marks it as this module's). Opening builds
// the map from the active document and the preferences; the body keeps the fields
// consistent with each other every frame; OK runs "__command" ("image.imageSize" or
// "image.canvasSize") through BrevantoApp::run with the keys that do not begin with "__".
//
// The map holds the document's size when the dialog opened ("__origW", "__origH",
// "__origRes"), the one unit of both size fields ("__unit"), the bytes per pixel of the
// size readouts, and the document it was opened on ("__params" "document": its DocId). OK
// on another document than that one is refused with "the target document is no longer
// active", so numbers meant for one document never resize another.
//
// Size fields show pixels in "__unit": "px", "percent" (of the size at opening), "in",
// "cm", "mm", "pt" (72 per inch), "pica" (6 per inch), converted at the dialog's
// resolution ("resolution", else "__origRes", at least 1). Only pixel entries are rounded.
//
// Messages: "no document", "the target document is no longer active".
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialogs {
struct Owner;
}

namespace brevanto::interface::sizing {

inline constexpr std::string_view kStaleDocument = kStaleDocumentText;

// True exactly for "image.imageSize" and "image.canvasSize".
bool is_sizing(std::string_view id);
// Pushes the dialog of `id` for the active document; none (nothing pushed) without one.
std::optional<std::uint64_t> open(BrevantoApp& app, std::string_view id);
// The field map open() pushes, for a document (no stack involved).
json::Object fields(BrevantoApp& app, std::string_view id, const Document& doc);
bool owns(const json::Object& map);

// Bytes per pixel of the size readouts: the bottom layer's own pixels' channels (with
// alpha) times bytes per sample; 4 without such pixels.
std::uint32_t bytes_per_pixel(const Document& doc);
// "2.25G", "12.0M", "512K" (at least 1K).
std::string byte_size_text(double bytes);

// A size unit of the fields.
struct SizeUnit {
  std::string_view id;
  std::string_view label;
};
std::span<const SizeUnit> size_units();
// The value a field shows for `pixels` (r the conversion resolution, o the initial size).
double shown_value(std::string_view unit, double pixels, double r, double o);
// The pixels stored for an entered value.
double entered_pixels(std::string_view unit, double value, double r, double o);
// The conversion resolution of a map: "resolution" when a number, else "__origRes" when a
// number, else 0; then at least 1 (NaN gives 1).
double conversion_resolution(const json::Object& map);

// ---- The rules the bodies apply (each one frame's edits) ---------------------------------

// Image Size after the Width and/or Height field changed to the values now in the map:
// without resampling the typed size becomes the print size (a new resolution, the pixels
// kept); a side below 1 becomes 1; with constrain on, the other side follows.
void image_size_edited(json::Object& map, bool width_changed, bool height_changed);
// Image Size's Resolution field changed to `value`.
void image_size_resolution(json::Object& map, double value);
// The Resample checkbox switched on or off.
void image_size_resample(json::Object& map, bool on);
// Canvas Size's Relative checkbox switched on or off.
void canvas_size_relative(json::Object& map, bool on);
// Canvas Size's new size (nw, nh): the fields, plus the current size while relative.
std::array<double, 2> canvas_new_size(const json::Object& map);

// The anchor cell of a name (0 to 8 row by row from the top left); 4 for unknown names.
int anchor_cell(std::string_view anchor);
// The arrow each cell of the anchor grid shows: none for the anchor cell and the cells two
// steps away; else the unit direction away from the anchor, turned inward on an axis where
// the new size is smaller than the current one.
std::array<std::optional<std::array<double, 2>>, 9> anchor_arrows(int anchor, double nw, double nh, double ow,
                                                                  double oh);

// OK: refuses a dialog of another document, else runs "__command" with the visible keys.
CommandResult confirm(BrevantoApp& app, const json::Object& map);

// The body of both dialogs (Canvas Size when "__command" is "image.canvasSize").
void body(ui::Ui& ui, json::Object& map);
// The dialog host's owner of the "__sizing" records.
dialogs::Owner owner();

}  // namespace brevanto::interface::sizing
