// Transient notices: a title and body lines, drawn as cards stacked upward from the
// bottom right corner of the window, each for six seconds from its first frame on. At
// most three are kept, the oldest dropped first. (Dismissing a card, the pause while the
// pointer is over the stack and the display-time preferences come with the panels.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {

class BrevantoApp;
struct Seams;

namespace notices {

inline constexpr std::size_t kMaxQueued = 3;
// How long a card stays, in seconds from the frame that first drew it.
inline constexpr double kShownSeconds = 6.0;
// Body lines shown; more are summed up in one line.
inline constexpr std::size_t kMaxLines = 8;

// Queues a notice: level 1 marks a failure, level 0 an ordinary notice. The body's lines
// are separated by line breaks.
void post(BrevantoApp& app, std::string_view title, std::string_view body, int level);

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

// Draws the queued notices and drops those whose time is up.
void show(BrevantoApp& app, ui::Ui& ui);

// Fills the application's notice slot with post and adds show to its windows.
void install(Seams& seams);

}  // namespace notices

}  // namespace brevanto::interface
