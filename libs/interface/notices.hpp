// Transient notices: a title and body lines, drawn as toasts in the bottom right corner
// of the window above the status bar, each for a few seconds from its first frame on. At
// most four are kept, the oldest dropped first.
#pragma once

#include <string_view>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {

class BrevantoApp;

namespace notices {

inline constexpr std::size_t kMaxQueued = 4;
// How long a toast stays, in seconds from the frame that first drew it.
inline constexpr double kShownSeconds = 8.0;

// Queues a notice: level 1 marks a failure, level 0 an ordinary notice.
void post(BrevantoApp& app, std::string_view title, std::string_view body, int level);

// Draws the queued notices and drops those whose time is up.
void show(BrevantoApp& app, ui::Ui& ui);

// Fills the application's notice slot with post and adds show to its windows.
void install(BrevantoApp& app);

}  // namespace notices

}  // namespace brevanto::interface
