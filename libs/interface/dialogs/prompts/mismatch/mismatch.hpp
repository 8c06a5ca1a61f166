// The Embedded Profile Mismatch prompt ("__prefsui" "mismatch"): opened after a document
// was opened when the open policy's report asks the user, it says what was found and offers
// to keep, convert or discard the embedded profile (or, for a document without one, to leave
// it or assign the working space). OK runs "color.profileMismatch" only when the choice
// differs from what the policy already did ("applied").
//
// The prompt records the document it was opened for ("__doc", the document's id) and
// names it in its message: OK acts on that document, whichever is active by then (a
// background open finishing meanwhile becomes active), and when that document has been
// closed the prompt closes without running anything.
//
// Two answers would otherwise say one thing and do another: "Leave as is" after the
// policy assigned the working space (the initial choice is then "Assign working space")
// discards that profile again; "Use the embedded profile" after the policy converted the
// colours or discarded the profile is refused with a message, as the file's profile is
// gone from the document.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// Whether an open result's "color" report asks for the prompt: "ask" true and "mismatch"
// true or a "missing" member.
bool mismatch_asks(const json::Value& color);
// Opens the prompt for `description` (the report) about document `doc` (its id); answers
// the dialog's id.
std::uint64_t open_mismatch(BrevantoApp& app, const json::Value& description,
                            std::optional<std::uint64_t> doc);
// The rows, every frame: the message and the choices. Answers false when the document the
// prompt was opened for is gone (the host then closes the prompt).
bool mismatch_rows(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
// OK: {"action": chosen} when nothing needs to run (also when the document is gone), else
// the result of "color.profileMismatch" on the recorded document.
CommandResult confirm_mismatch(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::prefs_ui
