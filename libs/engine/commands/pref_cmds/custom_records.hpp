// The parameter records of the customisation commands (Keyboard Shortcuts, Menus,
// Toolbar). Every field is read leniently: a value of another type counts as left out,
// except "importKys", which the handler refuses when it is given and not a text.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::prefs {

// "edit.keyboardShortcuts". Any key given, even one it does not know, makes the call an
// edit (the preferences are copied, changed and put back); without keys it only reports.
struct ShortcutsParams {
  std::optional<json::Value> set;    // {"<id>": shortcut | "" | null}
  std::optional<json::Value> reset;  // true, or a list of ids
  bool remove_conflicts = true;
  std::optional<std::string> filter;
  bool list = false;
  std::optional<json::Value> import_kys;  // the text of a .kys file
  bool allow_unknown = false;
  commands::ParamKeys keys;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "set", .takes = record::json_type::map}, self.set)
        .opt(commands::Param{.key = "reset",
                             .takes = record::json_type::boolean | record::json_type::sequence},
             self.reset)
        .opt("removeConflicts", self.remove_conflicts);
    v.opt("filter", self.filter)
        .opt("list", self.list)
        .opt(
            commands::Param{
                .key = "importKys", .own_type_rule = true, .takes = record::json_type::string},
            self.import_kys);
    v.opt("allowUnknown", self.allow_unknown).keys(self.keys);
  }
};

// "edit.menus": ids to hide and show, menu colours by id, and a reset first.
struct MenusParams {
  std::optional<json::Value> hide, show, color;
  bool reset = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "hide",
                          .shown = R"~(["<id>",…]?)~",
                          .bare = true,
                          .takes = record::json_type::sequence},
          self.hide)
        .opt(commands::Param{.key = "show",
                             .shown = R"~(["<id>",…]?)~",
                             .bare = true,
                             .takes = record::json_type::sequence},
             self.show)
        .opt(commands::Param{.key = "color",
                             .shown =
                                 R"~({"<id>":"red|orange|yellow|green|blue|violet|gray|none"}?)~",
                             .bare = true,
                             .takes = record::json_type::map},
             self.color)
        .opt("reset", self.reset);
  }
};

// "edit.toolbar": the hidden tools and their order, and a reset first.
struct ToolbarParams {
  std::optional<json::Value> hidden, order;
  bool reset = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "hidden",
                          .shown = R"~(["<tool>",…]?)~",
                          .bare = true,
                          .takes = record::json_type::sequence},
          self.hidden)
        .opt(commands::Param{.key = "order",
                             .shown = R"~(["<tool>",…]?)~",
                             .bare = true,
                             .takes = record::json_type::sequence},
             self.order)
        .opt("reset", self.reset);
  }
};

}  // namespace brevanto::prefs
