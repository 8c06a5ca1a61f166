// Transient notices: a title and body lines, drawn as cards stacked upward from the
// bottom right corner of the window, each with a dismiss button. At most three are kept:
// a fourth drops the oldest without a dismiss key (the oldest of all when every one has
// one). With "interface.notificationAutoHide" on, a card goes after
// "interface.notificationDurationSeconds" seconds (at least one) from its first frame;
// while the pointer is over the stack no card expires, and every card gets its full time
// again from the moment the pointer leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {

class BrevantoApp;
struct Notice;
struct Seams;

namespace notices {

inline constexpr std::size_t kMaxQueued = 3;
// Body lines shown; more are summed up in one line.
inline constexpr std::size_t kMaxLines = 8;

// Queues a notice and answers its id: level 1 marks a failure, level 0 an ordinary
// notice. The body's lines are separated by line breaks. A notice with a dismiss key
// records the key in the preferences' "dialogs" map when the user dismisses it.
std::uint64_t post(BrevantoApp& app, std::string_view title, std::string_view body, int level,
                   std::optional<std::string> dismiss_key = std::nullopt);

// A failure: the status line (marked as an error) shows the message, and an error notice
// with the message as its title and no lines is queued.
void error(BrevantoApp& app, std::string_view message);

// How to paste: the effective shortcut of "edit.paste" in this platform's menu form, or
// "Edit › Paste" when it has none.
std::string paste_hint(const BrevantoApp& app);

// Once at start-up, only when files cannot be dropped on the window in this session: the
// notice that explains how to open files without dropping them (and, when the program
// knows one, the command that starts it under XWayland). Not posted again once the user
// dismissed it ("dialogs"["ui.waylandFileDropGuidanceDismissed"]) nor while it is queued.
void wayland_file_drop_guidance(BrevantoApp& app, const std::optional<std::string>& xwayland_command = std::nullopt);
inline constexpr std::string_view kFileDropDismissKey = "ui.waylandFileDropGuidanceDismissed";

// The translated template with the notice's placeholders filled in.
std::string text(const Notice& notice, std::string_view templ);

// The body lines as a card shows them: each after a bullet, at most kMaxLines, then
// "…and {n} more" for the rest.
std::vector<std::string> shown_lines(const Notice& notice);

// The expiry step of a frame drawn at `now` (the toolkit's input time, seconds) with the
// pointer over the stack or not: start times set or restarted, expired notices removed.
// Answers the time until the next notice is due to go (none when none is), and whether
// any went. Nothing happens with auto-hide off.
struct Expiry {
  std::optional<double> next_due;
  bool removed = false;
};
Expiry expire(BrevantoApp& app, double now, bool hovered);

// Removes the notice with the id as its dismiss button does; a dismiss key it carries is
// recorded in the preferences.
void dismiss(BrevantoApp& app, std::uint64_t id);

// Removes every notice `drop` answers true for. One that a frame has drawn logs "notice
// gone: {title}" at debug level, as one whose time is up does, so that a reader of the log
// pairs each "notice shown:" line with its end however the card went (its time, its
// dismiss button, the queue's bound, or the code that posted it taking it back).
void remove_if(BrevantoApp& app, const std::function<bool(const Notice&)>& drop);

// The warnings of a file read or write, `what` naming it ("Opened photo.png"): nothing
// without warnings; otherwise the status line (marked as an error) says "{what}:
// {warning}" for one and "{what} with {n} warnings: {first} …" for more, and a notice
// titled "{what} with {n} warning(s)" lists them.
void io_warnings(BrevantoApp& app, std::string_view what, const std::vector<std::string>& warnings);

// The notice that a canvas redraw of document `doc` ran on the CPU and took `ms`
// milliseconds: nothing below 1000 ms (or for a duration that is not a number), and at
// most once per document for the rest of the run; the reason decides the third line.
void slow_cpu_refresh(BrevantoApp& app, std::uint64_t doc, const std::optional<std::string>& reason, double ms);
inline constexpr std::string_view kBudgetReason = "layers exceed the GPU memory budget; full refresh on the CPU";

// Draws the queued notices and drops those whose time is up. Each card's place is logged at
// debug level in the first frame that draws it ("brevanto_ui::status: notice shown: <title>
// at X,Y WxH").
void show(BrevantoApp& app, ui::Ui& ui);

// Fills the application's notice slot with post and adds show to its windows.
void install(Seams& seams);

}  // namespace notices

}  // namespace brevanto::interface
