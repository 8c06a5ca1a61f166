// Collapsible section headers: a chevron and a title whose open state lives in the
// toolkit's temporary memory under (salt, key) alone, open when absent, so every panel that
// shows a section of that key shares it. Reported to accessibility as a button valued
// "open" or "closed".
#pragma once

#include <string_view>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::widgets {

// The header `height` points high; answers the open state after this frame's click.
bool fold(ui::Ui& ui, std::string_view salt, std::string_view key, std::string_view title, float height);
// The Properties panel's section: 4 points of space, a hairline, a 24-point header under
// the salt "props-section", and 2 points of space when open.
bool section(ui::Ui& ui, std::string_view key, std::string_view title);

}  // namespace brevanto::interface::widgets
