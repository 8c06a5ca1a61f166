// Shortcut bindings and command dispatch: the complete list of keyboard bindings from
// every source a shortcut comes from, the keyboard-focus class that keeps the keys a
// focused widget needs from being stolen, the match of the frame's presses against the
// bindings, and running a bound command or saying on the status line why it cannot run.
//
// Precedence of the list: a shortcut with more modifiers (Alt, Shift, command; Control is
// not counted) is tried first; of the bindings of one shortcut only one survives, a
// user-assigned one before any default, and among defaults the first of the sources in
// this order: actions, the interface's own commands, the command registry, the menu
// table, the remaining user overrides, the extra defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::shortcut_dispatch {

// The keyboard-focus class of a frame.
enum class Focus : std::uint8_t {
  None,      // nothing has keyboard focus
  Widget,    // some widget has it
  KeyOwner,  // the focused widget handles Backspace, Delete and the arrows itself
  Text,      // a text edit has it (or a layer name is being edited)
};
Focus focus_of(ui::Context& ctx);

// Where a widget that handles Backspace, Delete and the arrow keys itself records its id
// (as a ui::Id in the toolkit's temporary memory) while it has keyboard focus.
ui::Id key_owner_id();
// The frame's flag (a bool in temporary memory) that keeps bound commands from running.
ui::Id suppressed_id();

// The default bindings no table names.
struct ExtraBinding {
  std::string_view id;
  std::string_view shortcut;
};
inline constexpr ExtraBinding EXTRA_BINDINGS[] = {{"edit.fill", "Shift+Backspace"}};

struct Binding {
  std::string id;
  shortcuts::ParsedShortcut shortcut;
  bool operator==(const Binding&) const = default;
};
// The binding list, in the order presses are tried.
std::vector<Binding> bindings(const BrevantoApp& app);

// Whether a binding survives the focus filter (step 2 of dispatch_pressed).
bool kept_for_focus(const shortcuts::ParsedShortcut& s, Focus focus);
// Whether a key press triggers a binding, with the physical-key rule for Period and Comma.
bool press_matches(const shortcuts::ParsedShortcut& s, const ui::event::KeyEv& press);

// Matches the frame's key presses against the bindings and dispatches each hit (see the
// .cpp); true when a command was dispatched or a dispatch changed the modal state.
bool dispatch_pressed(BrevantoApp& app, ui::Context& ctx, Focus focus, bool typing);

// The command a bound "edit.clear" runs in the current state (the Delete key's meaning on
// a layer mask, on a selection and on a layer); any other id unchanged.
std::string delete_rewrite(const BrevantoApp& app, std::string_view id);

// Runs a bound command, or sets the status line to "<label> is not available: <reason>".
void dispatch(BrevantoApp& app, ui::Context& ctx, std::string_view id);
// Why the command cannot run now.
std::string disabled_reason(const BrevantoApp& app, std::string_view id);

}  // namespace brevanto::interface::shortcut_dispatch
