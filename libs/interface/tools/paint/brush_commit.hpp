// The one brush write-back of every brush control: the Brush Settings window, the Brushes
// tab, the canvas brush picker and the painting tools' rows of the options bar.
//
// A gesture counter (n, frame of the last advance) lives in the GUI context's memory and is
// shared by every caller. A frame whose pointer events hold a button press advances n, once
// per frame; a changed brush is sent as {"brush": only what changed, "coalesce":
// "brush-ui:<n>"}, so that a slider drag over many frames is one history step; after a send
// with no pointer button held (a click completed on release, typing, the wheel) n moves on,
// so the next change is a step of its own. A failed command's error goes to the status line.
#pragma once

namespace brevanto::brush {
struct BrushSettings;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::paint_tool {

// Sends the difference of the two brushes as described above; nothing when they are equal.
void commit_brush(BrevantoApp& app, ui::Context& ctx, const brush::BrushSettings& snapshot,
                  const brush::BrushSettings& working);

}  // namespace brevanto::interface::paint_tool
