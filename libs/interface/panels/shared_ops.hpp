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
