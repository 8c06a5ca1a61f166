// One entry of the run-time menu item list (menus::menu_items): a command with its English
// label, menu path, effective shortcut, menu colour, enabled flag and check state. A
// separator is an item whose id and label are both "---"; its path says which menu it
// stands in. The item owns its strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"

namespace brevanto::i18n {
class Lang;
}

namespace brevanto::interface::menus {

struct MenuItem {
  std::string id;
  std::string label;
  std::vector<std::string> path;  // top menu first; empty: shown in no menu
  std::optional<std::string> shortcut;  // portable form
  std::optional<std::string> color;     // the user's menu colour of the id
  bool enabled = false;
  std::optional<bool> checked;  // none: no check mark
  // Why a row that is not enabled is greyed (shown as its hint); empty when enabled. Not
  // part of the automation form.
  std::string reason;

  bool is_separator() const { return id == "---" && label == "---"; }
  bool operator==(const MenuItem&) const = default;

  // The automation form: "id", "label", "path", "shortcut", "enabled", "checked" (null
  // when none) and, only when set, "color".
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
};

// The text an item shows in `lang`: a document's name as it is; the Quick Export item with
// its format in place of "PNG" in the translation of "Quick Export as PNG"; otherwise the
// translation stored for the id, else that of the English label, else the label.
std::string translated_menu_label(i18n::Lang lang, const MenuItem& item);

}  // namespace brevanto::interface::menus
