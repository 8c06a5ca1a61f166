// The generic parameter dialog of the filters chosen from a menu without parameters: a
// Command dialog whose record holds the command's fields at their defaults, read from the
// registry row's parameter schema, drawn by the generic choice form ("__form", with the
// words of a word field under "__choices") and previewed live on the canvas ("__filter",
// "__preview"). Its OK runs the command with the fields as they stand.
//
// A row takes this dialog when it sits in a family of the Filter menu (Filter › Blur, …;
// not the workspaces at the menu's top), its label ends with "…" (the menu's mark of a
// dialog that follows) and its schema gives at least one field a default; fields without
// a default (an optional flag, a word list shown empty, a depth map) get no row and are
// left to the command's own defaults. Filters whose own dialogs are built later take
// precedence on the road ahead of this one.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::filter_dialog {

// The dialog record of `id`'s form; none when the row takes no generic form.
std::optional<json::Object> form_record(std::string_view id);

// Opens the form for a filter chosen without parameters and answers {"dialog": id}; none
// (the command goes on) for given parameters or a row without a form.
Intercepted open_form(BrevantoApp& app, std::string_view id, const json::Value& params);

}  // namespace brevanto::interface::filter_dialog
