// What goes inside the window of one modal dialog of the dialog stack, as the dialog host
// draws it every frame: the width rules, the title row that is also the drag handle, the
// body picked from the dialog's kind and private keys and handed to its owner, the About
// box (About, Contributors and Models tabs) with System Info and its Copy button, the Error
// message, and the standard button row with its Enter rule. The body never runs a
// command: it edits the working record and reports none, confirm or cancel and an Apply
// request; the host acts on them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/registry/dialog_owner.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialogs {

// The fixed order of the owners' tests: "__guideLayout", "__fill", "__patternFill",
// "__stroke", "__createShape", "__deleteLayer", the rasterize prompt, tool reset, crop
// presets, variables, file dialogs, the colour picker, Color Range, Preferences,
// "__export", "__sizing", adjustments, "__filter", "__form", the TIFF and Targa Options ("__saveOptions"),
// then the GPU fallback window.
const std::vector<std::string_view>& owner_order();
// The owner of a record among `owners` by that order, or none.
const Owner* owner_of(const std::vector<Owner>& owners, const json::Object& record);

// The width rules: minimum and maximum in points. `prefs_width` and `file_width` are the
// Preferences and file dialogs' own widths, when they give one.
struct Widths {
  float min = 380.0f;
  float max = 440.0f;
  bool operator==(const Widths&) const = default;
};
Widths widths(DialogKind kind, const json::Object& record, std::optional<float> prefs_width,
              std::optional<float> file_width);

// The labels and state of the standard button row.
struct ButtonRow {
  std::string primary;            // "OK", "Create", "Delete", "Export" or the file dialog's
  std::optional<std::string> secondary;  // "Cancel", "Close" or "Reset"; none for About and Error
  bool apply = false;             // a third button "Apply"
  bool primary_enabled = true;
  bool operator==(const ButtonRow&) const = default;
};
ButtonRow button_row_for(DialogKind kind, const json::Object& record, bool alt_held,
                         std::optional<std::string> file_ok_label = std::nullopt, bool can_confirm = true);

// One frame of one dialog, as the host hands it over.
struct Frame {
  bool is_top = true;
  DialogKind kind = DialogKind::Command;
  json::Object record;   // as it was at the start of the frame
  json::Object working;  // the copy the bodies edit
  std::string title;
  std::uint64_t dialog_id = 0;
  std::vector<Owner> owners;
  // System Info's lines.
  std::function<std::vector<std::string>(BrevantoApp&)> system_info;
  bool prefs_changed = false;  // enables Apply
  // The host's Tab step for this frame (0 for a dialog that is not on top or while a
  // popup is open), handed to the field order's end.
  std::int32_t tab_step = 0;
  // The toolkit lays the window out without showing it (its first frame).
  bool sizing = false;
  // The height the window may take (0: no bound). A dialog that would be taller keeps its
  // title and its button row in view and scrolls its body between them.
  float max_height = 0.0f;
  // Out:
  Outcome outcome = Outcome::None;
  bool apply = false;
  ui::Vec2 drag_delta;
};

// Draws the content of one dialog; answers the rectangle it covers.
ui::Rect content(BrevantoApp& app, ui::Ui& ui, Frame& frame);

// The About tab: the product line, the version, the contact button and links, the
// toolkit line.
void about_tab_body(BrevantoApp& app, ui::Ui& ui);

// The lines System Info shows when no richer source is installed.
std::vector<std::string> basic_system_info(BrevantoApp& app);

}  // namespace brevanto::interface::dialogs
