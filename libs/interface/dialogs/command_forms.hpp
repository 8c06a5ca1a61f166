// The parameter forms of the commands that ask for their values when chosen without any
// (the Select > Modify commands): a Command dialog drawn by the generic choice form
// ("__form"), titled by the command's label and seeded with the defaults of its parameter
// record (numbers as floating-point values, booleans as check boxes). OK runs the command
// with the edited values through the dialog host; a refusal stays in the dialog.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::command_forms {

// Whether choosing `id` without parameters opens its form.
bool has_form(std::string_view id);

// The form of `id` opened ({"dialog": id}) when it has one and `params` is empty; nothing
// otherwise (the command goes on to the engine).
std::optional<CommandResult> open(BrevantoApp& app, std::string_view id, const json::Value& params);

}  // namespace brevanto::interface::command_forms
