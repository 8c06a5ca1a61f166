// The unsaved-changes prompt and closing: the five commands that can discard work
// ("file.close", "file.revert", "file.closeOthers", "file.closeAll", "file.exit") and the
// window's close request are taken over while an affected document has unsaved changes;
// the documents are asked about one at a time in a modal prompt (Save, Don't Save,
// Cancel; for revert Revert, Cancel), each answer is carried out (a save like the File
// menu's, possibly through the Save As dialog and a background save job), and once all
// are answered the command runs once more without the guard, or the window closes.
//
// Documents are named by DocId throughout, never by position: documents closed while the
// prompt waits are skipped. Everything runs on the interface thread; a save job reaches
// the flow only through jobs_ui's per-frame polling (continue_after_save).
//
// Texts: "Unsaved changes", "Revert", "Answer the unsaved-changes prompt first",
// "Couldn't save: {}", and the three questions below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/state/discard_prompt.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/keys.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto {
class Session;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::discard_ui {

// Which documents a guarded command affects.
// Listed: the documents the command itself names or takes by default (Merge Channels'
// sources), asked about in their order and left open for the command, which closes them.
enum class Reach : std::uint8_t { Active, Others, All, Listed };
enum class Answer : std::uint8_t { Save, Discard, Cancel };

// One button of a prompt.
struct ButtonSpec {
  widgets::ButtonRole role;
  std::string_view label;  // English
  std::optional<ui::Key> key;
  float width;
  Answer answer;
};

// The reach of a guarded command; none for every other id.
std::optional<Reach> reach(std::string_view id);
// The button set of the prompt for a command, in order: revert, or close/quit by platform.
std::span<const ButtonSpec> buttons(std::string_view command, bool mac);
// The label a button shows: on the desktop platforms whose menu bar is the system's the translated label; elsewhere with its key, as
// "(Y)es" when the label begins with the key's letter, else "Ja (Y)"; a button without a key
// shows its translated label.
std::string button_label(const ButtonSpec& b, bool mac);
// The prompt's title and question for a command and a document name, translated.
std::string title(std::string_view command);
std::string message(std::string_view command, std::string_view name);

// Takes the command over when it would discard unsaved work (the caller then does not
// run it); false lets it run. Called by menus::invoke and guard_window_close.
bool intercept(BrevantoApp& app, std::string_view id, const json::Value& params);
// Makes the prompt the pending one (for Others and All its first document active).
void ask(BrevantoApp& app, Prompt prompt);
// Draws the pending prompt and acts on the answer; once per frame by the drawing pass.
void show(BrevantoApp& app, ui::Ui& ui);
// Saves a document as File > Save does; whether the save already finished.
bool save(BrevantoApp& app, ui::Context& ctx, DocId doc);
// Moves the flow past the first queued document.
void advance(BrevantoApp& app, ui::Context& ctx);
// After a save of `doc` ended without failure: when it is the first queued document and is
// clean now (and no options prompt holds a save), the flow moves on in the next frame.
void continue_after_save(BrevantoApp& app, DocId doc);
// Once per frame by the logic pass: a close request of the window (the user's, a quit
// signal's, or the program's own through request_close) passes the guard here.
void guard_window_close(BrevantoApp& app, ui::Context& ctx);
// Asks the window to close through the guard at once (the quit command, the desktop's
// quit, the end of the quitting flow), as the window's own close request would.
void request_close(BrevantoApp& app, ui::Context& ctx);

// Adds the prompt to the drawing pass's windows (after the modal dialogs).
void install(Seams& seams);

// Shared by the guard (discard_ui.cpp) and the prompt's answers (discard_prompt.cpp).
// The pattern's "{}" filled with the value.
std::string discard_fill(std::string_view pattern, std::string_view value);
// The text on the status line as an error.
void discard_error(BrevantoApp& app, std::string text);
// Whether the TIFF or Targa Options prompt holds a save that waits for its answer.
bool discard_options_hold_save(BrevantoApp& app);

}  // namespace brevanto::interface::discard_ui
