// The confirmation before layers are deleted from the Layers panel's trash control: the
// command road offers every command to `intercept` first; a delete with "__trash" opens a
// prompt record on the dialog stack and answers at once with a pending confirmation; the
// dialog host draws the prompt's `body` and on OK calls `confirm`, which checks that the
// document and its layer selection are still those the prompt named before it deletes.
// Ticking "Don't show again" is remembered (preferences "dialogs" entry
// "layer.delete.confirmation" with "skip": true) only when the delete is confirmed.
//
// Texts: "Delete layer ‘{name}’?", "Delete {count} layers? {names}", "Delete layer?",
// "Don't show again", "The document is closed", "The document or selected layers changed.
// Please request deletion again.", "Missing delete command", "Invalid delete command",
// "Layer deleted, but confirmation preference could not be saved: {error}".
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::delete_layer_prompt {

// The preferences "dialogs" key of the remembered answer.
inline constexpr std::string_view kRememberKey = "layer.delete.confirmation";

// Nothing when the command is not a trash-control delete to confirm; otherwise the pending
// answer ({"dialog": n, "confirmationPending": true}, or only the flag while one prompt is
// open already).
Intercepted intercept(BrevantoApp& app, std::string_view id, const json::Value& params);
bool owns(const json::Object& record);
// The question and the "Don't show again" box bound to the record's "skip".
void body(ui::Ui& ui, json::Object& record);
CommandResult confirm(BrevantoApp& app, const json::Object& record);

// Fills the command road's delete-layer slot.
void install(Seams& seams);

}  // namespace brevanto::interface::delete_layer_prompt
