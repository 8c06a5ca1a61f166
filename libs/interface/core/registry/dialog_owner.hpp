// The owners of Command dialogs: a folder whose dialog is a Command dialog of the stack
// (the dialog host's `dialogs`) gives one owner, the test that recognises its records and the
// body that draws one; the dialog host (dialogs/host/dialog_body.hpp) asks them in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialogs {

enum class Outcome : std::uint8_t { None, Confirm, Cancel };

// The owners of Command dialogs, in the order their records are tested: the private key
// each is recognised by (or a test of its own) and its body. Bodies of owners that are
// not installed are left out; a record no owner takes has no body.
struct Owner {
  std::string name;
  std::function<bool(const json::Object& record)> owns;
  // Draws the body; an answer sets the outcome (the owners that decide themselves).
  std::function<std::optional<Outcome>(BrevantoApp&, ui::Ui&, json::Object& record, bool is_top)> body;
  bool own_buttons = false;  // the body draws its own buttons: no standard row
};

}  // namespace brevanto::interface::dialogs
