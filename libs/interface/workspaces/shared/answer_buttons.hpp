// The buttons that end a workspace: the OK and Cancel pair of the workspaces that fill the
// window, and the commit (✓) and cancel (⊘) pair of those that edit on the canvas from the
// options bar. Each reports the answer of this frame; the caller commits or cancels.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::workspace_buttons {

enum class Answer : std::uint8_t { None, Ok, Cancel };

// The pair's answer and where its buttons stand (the end-to-end tests read the places from
// the workspaces' logs).
struct AnswerRow {
  Answer answer = Answer::None;
  ui::Rect ok{};
  ui::Rect cancel{};
};

// OK (the primary button) then Cancel on one line at the cursor, each at least `min_width`
// wide, the toolkit's item spacing apart.
AnswerRow ok_cancel(ui::Ui& ui, float min_width);

// The ✓ and ⊘ buttons, 32 points square and 4 apart at the cursor: ✓ light on dark with
// `commit_tip` as its tooltip (translated by the caller), ⊘ in the control colours with
// "Cancel (Esc)".
Answer commit_cancel_marks(ui::Ui& ui, std::string_view commit_tip);

}  // namespace brevanto::interface::workspace_buttons
