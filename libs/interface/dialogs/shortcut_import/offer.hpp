// The start-up offer to import another editor's current keyboard shortcut set. When the
// application object is made, after the preferences are loaded, the host's finder is asked
// for that editor's set; when the user has not been asked before, has no shortcut overrides
// of their own and the set really differs from this editor's defaults, a window offers to
// import it. The answer is kept in the preferences ("dialogs" member
// "otherEditorShortcuts": {imported, source}), so the question comes at most once; the
// record is also kept, without a window, when the user has overrides, when the set cannot
// be read and when it equals the defaults. A found nothing stores nothing, so the next
// start looks again.
//
// Texts: the window "Import keyboard shortcuts?" with the offer, the hint and the buttons
// "Import" and "Don't Import"; after an import the notice "Keyboard shortcuts imported";
// a failure puts "The keyboard shortcut set was not imported: {error}" on the status line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::kys_import {

// The pending offer (memory only; at most one).
struct Offer {
  std::string path;
  std::string set_name;  // the set's own name, else the file's name
  std::string text;
  std::uint64_t count = 0;  // matched shortcuts that differ from the defaults
};

// Run once when the application object is made.
void offer_import(BrevantoApp& app);
// Draws the window while an offer is pending.
void show_offer(BrevantoApp& app, ui::Ui& ui);
// Settles the pending offer; without one nothing happens.
void answer_offer(BrevantoApp& app, bool import);
// Stores the preference record (and counts a change of the preferences).
void remember(BrevantoApp& app, std::string_view path, bool imported);

// This desktop's finder: under `home`, in "Library/Preferences", the first folder (sorted
// by path) holding a "Keyboard Shortcuts.psp" of at most 4 MiB that is UTF-8 text and
// holds "<photoshop-keyboard-shortcuts": its path and text. Nothing without a home, when
// the folder cannot be read, or when no file qualifies.
std::optional<std::pair<std::string, std::string>> find_in_home(const char* home);

// Fills the offer's seam and its window.
void install(Seams& seams);

}  // namespace brevanto::interface::kys_import
