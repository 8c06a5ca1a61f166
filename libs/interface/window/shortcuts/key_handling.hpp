// Keyboard handling of a frame: every key that no focused widget consumed reaches the
// application through `handle`, once per frame in the logic pass, before anything is
// drawn. In a fixed order of precedence it decides who gets the frame's keys: modal states
// (an open menu, a dialog) that keep them, the command shortcuts (shortcut_dispatch),
// Escape to deselect, the single-letter tool keys with group cycling. While a dialog holds
// the keyboard only the four zoom commands stay reachable (`nav_keys`). The tools that
// take Enter, Escape, Backspace and Delete at work (transform, pen, lassos, crop) and the
// opacity digits join the order when they are built.
//
// `clipboard_keys` runs earlier, in the raw-input hook: the window shell turns Ctrl+C,
// Ctrl+X and Ctrl+V into copy, cut and paste events, which text fields want; outside text
// entry the shortcuts want the key presses, so the events become presses again.
//
// Consuming a press removes its event: nothing later in the frame sees it.
#pragma once

#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
struct RawInput;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::shortcuts {

void handle(BrevantoApp& app, ui::Context& ctx);
// Runs at most one of "view.zoomIn", "view.zoomOut", "view.fitOnScreen",
// "view.actualPixels" whose shortcut was pressed.
void nav_keys(BrevantoApp& app, ui::Context& ctx);
// The clipboard events and key presses reconciled (see above); `text_mode` when a text
// edit owns the keyboard.
void clipboard_keys(ui::Context& ctx, bool text_mode, ui::RawInput& raw);

// The frame's flag (a bool in temporary memory) that a widget sets to keep Escape for
// itself: Escape then does not deselect.
ui::Id escape_claimed_id();
// The frame's flag set when the system asked for a paste (a paste event or Ctrl+V).
ui::Id paste_requested_id();

// Fills the keyboard-shortcut and menu raw-input slots.
void install(Seams& seams);

}  // namespace brevanto::interface::shortcuts
