// What the generic filter dialog remembers: after a successful OK, the values of the
// parameters that can be remembered, stored in the preferences' "dialogs" map under the
// command id; the next opening of the command's dialog starts from them where they still
// fit the command's parameters (a value out of range, an unknown word or a value of
// another type shows the default instead). Cancel remembers nothing.
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace brevanto::commands {
struct ParamField;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::filter_dialog {

// Whether a stored value fits the parameter: a boolean for a switch; an integer within
// the signed 64-bit range (and the field's range) for an integer field; a finite number
// within the range for a number; one of the words for a word field. Texts, layers and JSON
// values are never remembered.
bool rememberable(const commands::ParamField& field, const json::Value& value);

// After a successful OK of a filter dialog (its record holds "__filter" and no "__spec"):
// the rememberable parameters of the record, stored whole under the command id with one
// change of the preferences. Nothing is stored (and an earlier entry stays) when none is.
void remember(BrevantoApp& app, std::string_view id, const json::Object& record);

// The remembered values of the command put into a dialog record that holds the key.
void seed_remembered(const BrevantoApp& app, std::string_view id, json::Object& record);

}  // namespace brevanto::interface::filter_dialog
