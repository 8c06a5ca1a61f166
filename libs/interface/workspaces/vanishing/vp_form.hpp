// Filter › Dudivavoz Ezada… chosen without parameters: the command's form. The engine command
// ("filter.vanishingPoint") takes its scene as nested arrays that the generic parameter
// form cannot edit, so this form holds one plane and one paste as plain fields and turns
// them into the command's parameters on OK:
//
//   "corner1X" … "corner4Y"  the plane's four corners in document pixels, top-left,
//                            top-right, bottom-right, bottom-left; they open at the canvas's
//                            four corners
//   "focalLength"            px; 0 (or anything up to 1) lets the command estimate it
//   "paste"                  whether the clipboard's pixels are pasted onto the plane; on
//                            when the clipboard holds pixels as the form opens
//   "pasteU", "pasteV", "pasteWidth"
//                            where the pasted picture's top-left corner lands in the plane's
//                            unit coordinates and its width as a fraction of the plane's
//                            (0.25, 0.25, 0.5)
//   "newLayer"               paint into a new layer above the active one
//
// OK runs the command as one undo step; a refusal (a corner that is no finite number, the
// command's own texts) stays in the form with the user's entries. More planes and clone
// strokes are given by automation requests, which pass the parameters themselves and never
// see the form.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::vp_ui {

inline constexpr std::string_view kCommandId = "filter.vanishingPoint";
// The private key that marks the form's record for its confirmation owner.
inline constexpr std::string_view kFormKey = "__vanishingPoint";

// The form's record over a width × height canvas; `clipboard`: the clipboard holds pixels.
json::Object form_record(std::uint32_t width, std::uint32_t height, bool clipboard);

// The plane's corners of the form's fields as [[x, y] × 4]; the error names what to give.
std::expected<json::Array, std::string> corners_of(const json::Object& fields);

// The command's parameters from the form's fields (the private keys left out).
std::expected<json::Object, std::string> parameters(const json::Object& fields);

// Whether a dialog's fields are this form's; OK of such a dialog: runs the command on the
// document the form was opened on.
bool owns(const json::Object& fields);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);

// The row of "filter.vanishingPoint": without parameters it opens the form ({"dialog": id});
// with parameters the command runs as given.
std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::vp_ui
