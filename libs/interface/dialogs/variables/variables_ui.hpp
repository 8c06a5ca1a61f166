// The Variables dialog (Image › Variables › Define…, Data Sets…, Image › Apply Data Set…):
// its Define page binds layers to named variables (visibility, text or pixels), its Data
// Sets page keeps named sets of values. The dialog edits a JSON copy of the document's
// variables ("__variables"); OK writes both lists through "image.variables.define" and
// "image.variables.dataSets" and, when Apply marked one ("__apply"), applies that data set.
// Nothing reaches the document before OK.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
struct Document;
namespace ui {
class Ui;
}
}  // namespace brevanto

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::variables_ui {

// A menu command of the dialog without parameters (or with an empty object) opens it on
// `page` ("define" for Define…, "dataSets" for Data Sets… and Apply Data Set…) and answers
// {"dialog": its number}; with parameters the command runs instead (nothing answered).
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view page, const json::Value& params);
bool owns(const json::Object& fields);
// {"defs": [...], "dataSets": [...]} of the document's variables.
json::Value to_state(const Document& doc);
// The array's object elements, in order; anything else gives an empty list.
json::Array normalize(const json::Value* value);
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::variables_ui
