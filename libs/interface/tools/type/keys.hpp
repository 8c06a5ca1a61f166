// The keyboard, typed text, clipboard and input method while a type edit session is open:
// the frame's events turn into caret moves and into "type.edit" commands (a replacement
// merged into the session's undo step, or a kerning pair of its own), and the events used
// leave the frame's input so that no shortcut or widget sees them. Command is Ctrl here;
// Ctrl+C, X and V and Ctrl+Insert and Shift+Insert copy, cut and paste. Pasted text is
// capped at kPasteCap bytes; the rest is refused with a status message.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "doc/model/ids.hpp"

namespace brevanto::ui {
class Context;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_tool {

// The most text one paste puts into a layer: 1 MiB of UTF-8.
inline constexpr std::size_t kPasteCap = std::size_t{1} << 20;

// Runs a menu command by id (the menu runner), for Command+T.
using MenuRun = std::function<void(BrevantoApp&, ui::Context&, std::string_view)>;

// Handles the frame's events for the open session; whether a session is open after them.
bool handle_keys(BrevantoApp& app, ui::Context& ctx, const MenuRun& menu = {});
// Replaces the selection with `text` (line breaks as "\n").
void insert(BrevantoApp& app, std::string text);
// An input-method preedit (commit false) or commit.
void ime_update(BrevantoApp& app, std::string text, bool commit);
// Puts the selected text on the clipboard; the range copied.
std::optional<std::pair<std::size_t, std::size_t>> copy_selection(BrevantoApp& app, ui::Context& ctx);
void cut_selection(BrevantoApp& app, ui::Context& ctx);
// Pastes clipboard text: at most kPasteCap bytes (cut at a character boundary), the rest
// refused with a status message.
void paste(BrevantoApp& app, std::string_view text);
void select_all(BrevantoApp& app);
// Kerning between the characters before and at `at`, by `by` thousandths of an em: its own
// undo step.
void kern_pair(BrevantoApp& app, LayerId layer, std::size_t at, double by);
// Whether a quote typed after `prev` (none: at the start) opens.
bool opens_quote(std::optional<char32_t> prev);
// Straight quotes turned typographic, given the character before the text.
std::string smart_quotes(std::string_view text, std::optional<char32_t> prev);
// "\r\n" and lone "\r" as "\n".
std::string normalize_breaks(std::string_view text);

}  // namespace brevanto::interface::type_tool
