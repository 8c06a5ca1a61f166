// The parameter forms of the commands that ask for their values when chosen without any:
// a Command dialog drawn by the generic choice form ("__form", with the words of a word
// field under "__choices"), titled by the command's label and seeded with the defaults of
// its registry row's parameter schema (numbers as floating-point values, so that they drag
// as decimals; booleans as check boxes). OK runs the command with the fields as they
// stand through the dialog host; a refusal stays in the dialog.
//
// Two kinds of rows take such a form: the rows with the kAsksInForm trait (the Select ›
// Modify commands), and the rows of the
// Filter menu's families (Filter › Blur, …; not the workspaces at the menu's top) whose
// label ends with "…" (the menu's mark of a dialog that follows). A filter's form also
// previews live on the canvas ("__filter", "__preview"). A word field whose summary shows
// no default starts at the word its command reads when the key is left out, where its
// record names that word (Polar Coordinates' mode, De-Interlace's two fields). Other fields
// without a default (an optional flag, a word list shown empty, a depth map) and required
// fields get no row and are left to the command's own defaults; a row with no field left
// takes no form.
// A filter's form draws its fields by kind (dialogs/filter/fields.hpp): a kernel opens as the
// identity, a map document at "None" with the open documents offered, Arbitrary rotation
// at the ruler's deviation from the nearest right angle. Any form's document parameter
// (Match Color's source) opens at "None" with the open documents offered, drawn by the
// same document field; "None" is not sent.
// Commands whose own dialogs are built later take precedence on the road ahead of this one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::command_forms {

// The dialog record of `id`'s form; none when the row takes no generic form. With
// `as_filter` any row with a schema gets a filter's form (a workspace that hosts itself in
// the filter dialog, such as Select and Mask).
std::optional<json::Object> form_record(std::string_view id, bool as_filter = false);

// A form record seeded from a parameter summary in the compact notation
// ({"key":lo..hi=default,"key":bool=default,"key":"a|b"="a","key":text}): each key's
// default (a range without one starts at its low end, text at ""), the words of a word
// field under "__choices", then `fields` over them. "__form" marks the record as the
// generic form; the keys of `fields` that begin with "__" are kept as they are.
json::Object summary_record(std::string_view summary, json::Object fields);

// The generic filter dialog of `command` built from a parameter summary rather than the
// registry row (a plug-in filter's manifest): titled `label`, previewed on the canvas, not
// remembered ("__spec"), seeded with the summary's defaults. The members of `initial` that
// are not "__" keys (the plug-in's "id") travel to the command on OK but have no row. Its
// dialog id.
std::uint64_t open_with_spec(BrevantoApp& app, std::string_view command, std::string_view label,
                             std::string_view summary, json::Object initial);

// The parameter dialog of a command that the interface opens on its own behalf: the generic
// form seeded from the registry row's parameter summary, titled by its label and running
// the command on OK; `adjust` changes the record before it opens. Its id; none when the
// registry has no such row or the summary gives no field.
std::optional<std::uint64_t> open_parameters(BrevantoApp& app, std::string_view id,
                                            const std::function<void(json::Object&)>& adjust = {});

// Proof Setup's form starts from the active document's proof set-up ("profile",
// "intent", "bpc", "simulatePaper"); nothing without a document.
void seed_proof_setup(BrevantoApp& app, json::Object& record);

// A colour form's record (Color Settings, Assign and Convert to Profile, Proof Setup): keys
// and choices shown by name (a built-in profile by its description, the intents and
// policies in words), and a stored word the choices lack (a profile file's path) added as
// one more choice, labelled by its file name without the extension.
void colour_labels(json::Object& record);

// The form of `id` opened ({"dialog": id}) when it has one and `params` is empty; nothing
// otherwise (the command goes on to the engine).
Intercepted open(BrevantoApp& app, std::string_view id, const json::Value& params);

}  // namespace brevanto::interface::command_forms
