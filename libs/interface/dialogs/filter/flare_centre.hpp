// The Lens Flare form: above the command's fields (the brightness, the flare centre as two
// fractions and the lens), a preview of the document in which a click or a drag places the
// flare's centre. The centre is a fraction of the area the filter works on (the selection's
// bounds, else the canvas), as the command reads "centerX" and "centerY"; the preview shows
// the whole document with a cross at the centre, and a click outside the area puts the
// centre on the area's nearest edge (the command's range is 0..1).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "geom/geom.hpp"
#include "ui/geometry.hpp"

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

namespace brevanto::interface::flare_centre {

inline constexpr std::string_view kCommand = "filter.render.lensFlare";
// The largest preview, in points; the document's shape decides the side that is shorter.
inline constexpr float kPadWidth = 240.0f;
inline constexpr float kPadHeight = 160.0f;

// Whether the record is the Lens Flare command's form.
bool owns(const json::Object& record);

// The area whose fractions the centre is given in: the selection's bounds when a selection
// with pixels exists, else the canvas (the filter's own rule).
Rect flare_area(const Document& doc);

// The preview's rectangle at `origin` for a document of `width` x `height` pixels: as large
// as fits kPadWidth x kPadHeight with the document's shape (at least 1 point each way).
ui::Rect pad_rect(ui::Vec2 origin, std::uint32_t width, std::uint32_t height);

// The centre a click at `point` gives: the document point under it as fractions of `area`,
// limited to 0..1 and rounded as the form's fields round them (two decimals).
std::array<double, 2> centre_at(ui::Rect pad, std::uint32_t width, std::uint32_t height, Rect area, ui::Vec2 point);

// Where the centre (fractions of `area`) lies in the preview.
ui::Vec2 mark_at(ui::Rect pad, std::uint32_t width, std::uint32_t height, Rect area, double cx, double cy);

// Draws the preview and then the command's fields; a click or drag in the preview writes
// "centerX" and "centerY" into the record and logs the centre it set ("flare centre X,Y" at
// debug under brevanto_ui::dialogs); the preview's place is logged as the form's field
// "flareCenter".
void body(BrevantoApp& app, ui::Ui& ui, json::Object& record);

// The dialog host's owner of the form.
dialogs::Owner owner();

}  // namespace brevanto::interface::flare_centre
