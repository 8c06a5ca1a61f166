// Synthetic input for automation clients: keys, text, pointer moves and clicks become
// window-shell events on the application's synthetic queue, which the raw-input callback
// hands to the frames one step at a time (a step ends with a key or button release), so a
// press and its release never fall into one frame; these methods answer after the frame
// that consumed their events (NextFrame). Canvas pointer gestures (ui.pointer) go straight
// to the canvas tools in document pixels and answer at once with the status line. Focus
// and size go to the window shell as viewport commands.
//
// Methods and their own messages (the readers' messages are in readers.hpp):
//   ui.key     {key, modifiers?, shift?, alt?, command?, ctrl?}: "missing `key`", "key must
//              be a string", "unknown key `{}`"
//   ui.type    {text}: "missing `text`"
//   ui.move    {x?, y?}
//   ui.click   {x?, y?, button?, count?}: "`count` must be at most 256 (got {})"
//   ui.pointer {events, tool?, button?, modifiers?, shift?, alt?, command?, ctrl?, space?}:
//              "tool must be a string", "unknown tool `{}`", "missing `events`", "events must
//              be an array", every event checked before the first runs
//   ui.focus   asks for keyboard focus; null at once
//   ui.resize  {width?, height?}: numbers (else 1280 and 800), each side clamped to 1 … the
//              largest texture side the canvas can show (in points); null at once
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::control {

// The key a ui.key spelling names (case-sensitive; 236 spellings of 117 keys).
std::optional<shortcuts::Key> key_of_spelling(std::string_view spelling);

Disposition ui_key(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
Disposition ui_type(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
Disposition ui_move(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
Disposition ui_click(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
Disposition ui_pointer(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
Disposition ui_focus(BrevantoApp& app, ui::Context& ctx);
Disposition ui_resize(BrevantoApp& app, ui::Context& ctx, const json::Value& params);

}  // namespace brevanto::interface::control
