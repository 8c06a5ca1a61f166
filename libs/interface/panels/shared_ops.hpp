// Small pieces the dock panel bodies share.
#pragma once

#include <string_view>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::panels {

// The placeholder of an empty panel body: 6 points of space, the text (English, translated
// here) in `text_faint`, 6 points of space.
void empty(ui::Ui& ui, std::string_view text);

}  // namespace brevanto::interface::panels

namespace brevanto::interface::panels {

// An option's label before its control: the text (English, translated here) in
// `text_secondary`, with a trailing colon in the standard look (`pro` false).
void opt_label(ui::Ui& ui, std::string_view text, bool pro);
// A one-line usage hint (already translated) in `text_faint`.
void hint(ui::Ui& ui, std::string_view text);

}  // namespace brevanto::interface::panels

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::panels {

// Before an in-place rename field is shown: the toolkit keeps the editing state (caret,
// selection) of the text field edited last; while no field is being edited that state is
// stale, and forgetting it makes the new field start afresh, its whole text selected, even
// when it has the last field's id (the same row renamed again).
void forget_idle_text_edit(ui::Context& ctx);

}  // namespace brevanto::interface::panels
