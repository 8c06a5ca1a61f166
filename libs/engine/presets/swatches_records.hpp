// The parameter records of the Swatches commands. Each field holds its value as given (any
// JSON value, copied): the handlers read them by the commands' own rules and messages (a
// blank name is refused, a blank "swatch" falls back to "index", and so on).
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::swatch_cmds {

using commands::Param;

// The one swatch a command addresses (locate): "swatch" by name, else "index" across all
// groups; "group" narrows the name look-up. "swatch" names a preset of the swatch library
// (Delete Swatch's also a list of them): read as given, looked up by the handlers, which
// refuse a name the library lacks in their own words.
struct Locator {
  // Typed as a preset target, while index and group stay plain optional JSON. An empty optional
  // means the key gave no value, which keeps an absent index apart from a given 0.
  commands::TargetValue<commands::TargetKind::Preset> swatch;
  std::optional<json::Value> index, group;
  // Kept apart from fields so that a derived record can declare these shared keys ahead of its
  // own. Self is deduced, so the same code serves a derived record as well as this one, const or
  // not.
  template <class Self, class V>
  static void locator_fields(Self& self, V& v) {
    // The stated type is a string, although Delete Swatch also reads a list of names from this
    // key; own_type_rule is set because the command has its own rule for the type.
    v.opt(Param{.key = "swatch",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.swatch);
    // Stated as a number and no more: neither a whole value nor a range is expressed here, so
    // values such as -1 or 2.5 are the handler's to judge.
    v.opt(Param{.key = "index",
                .shown = "n",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
  }
  // Serves a command that needs nothing beyond the swatch itself. A derived record's own fields
  // hides this one, so it must call locator_fields itself or its three inherited keys go
  // undeclared.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
  }
};

// Two names meet here: the inherited "swatch" finds the swatch by its present name, and "name" is
// the new one.
struct RenameParams : Locator {
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Passing the derived self on lets the inherited members be reached through it; the locator
    // keys are declared before "name".
    locator_fields(self, v);
    v.opt(Param{.key = "name",
                .shown = "str",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.name);
  }
};

// The inherited "group" narrows the search for the swatch, while "to" names the destination. For
// example {"swatch": "Red", "group": "Pure", "to": "Dark"} looks for Red in Pure and aims at Dark.
// Likewise "index" finds the swatch and "position" belongs to the move.
struct MoveParams : Locator {
  std::optional<json::Value> to, position;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
    v.opt(Param{.key = "to",
                .shown = "group",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.to);
    v.opt(Param{.key = "position",
                .shown = "n",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.position);
  }
};

struct UseParams : Locator {
  std::optional<json::Value> target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
    // The shown text is a closed list of words, not free text, and own_type_rule is not set here,
    // unlike on the locator keys.
    v.opt(
        Param{
            .key = "target", .shown = "foreground|background", .takes = record::json_type::string},
        self.target);
  }
};

// Not derived from Locator, because there is no existing swatch to find: "group" and "index" are
// declared afresh and there is no "swatch" key.
struct AddParams {
  std::optional<json::Value> color, name, group, index, kind;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Both forms read by swatches::from_param are allowed, hence the union of string and map.
    // "#ff0000" and {"model": "hsb", "values": [0, 100, 100]} describe the same red, the second as
    // hue 0 with saturation and brightness stored as 1.
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"|{"model","values"})",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::map},
          self.color);
    v.opt(Param{.key = "name",
                .shown = "str",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.name);
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    v.opt(Param{.key = "index",
                .shown = "n",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    // Declares the word form alone. The stored form read by read_kind may also be an object such
    // as {"spot": null}, which does not fit the string type stated here.
    v.opt(Param{.key = "kind", .shown = "process|global|spot", .takes = record::json_type::string},
          self.kind);
  }
};

struct NewGroupParams {
  std::optional<json::Value> name, swatches;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name",
                .shown = "str",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.name);
    // The stated type covers the outer sequence; that its elements are names is told by the shown
    // text alone, so the element types remain for the handler to check.
    v.opt(Param{.key = "swatches",
                .shown = "[names]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.swatches);
  }
};

// A group is addressed by its present name in "group", with no index as an alternative; "name"
// holds the new one.
struct RenameGroupParams {
  std::optional<json::Value> group, name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    v.opt(Param{.key = "name",
                .shown = "str",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.name);
  }
};

struct DeleteGroupParams {
  std::optional<json::Value> group, keep_swatches;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    // The default of false is part of the shown text. The record does not fill it in: an absent
    // key leaves the member empty, and the handler must treat that as false.
    v.opt(Param{.key = "keepSwatches",
                .shown = "bool=false",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.keep_swatches);
  }
};

}  // namespace brevanto::swatch_cmds

namespace brevanto::swatch_cmds {

// "swatches.import": the file by "path" or as base64 "data".
struct ImportParams {
  // Every member is optional, so the record accepts both "path" and "data", or neither; choosing
  // between them is left to the handler.
  std::optional<json::Value> path, data, format, mode, group;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "path",
                .shown = ".aco or .ase file",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.path);
    v.opt(Param{.key = "data",
                .shown = "base64 bytes",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.data);
    v.opt(Param{.key = "format", .shown = "aco|ase", .takes = record::json_type::string},
          self.format);
    v.opt(Param{.key = "mode", .shown = "append|replace", .takes = record::json_type::string},
          self.mode);
    v.opt(Param{.key = "group",
                .shown = "str",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
  }
};

// "swatches.export".
struct ExportParams {
  // "group" and "swatches" can both be present, as nothing in the record makes them exclude each
  // other.
  std::optional<json::Value> format, path, group, swatches;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "format", .shown = "aco|ase", .takes = record::json_type::string},
          self.format);
    v.opt(Param{.key = "path", .shown = "file", .takes = record::json_type::string}, self.path);
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    // As in NewGroupParams, a sequence whose element types are not stated here.
    v.opt(Param{.key = "swatches",
                .shown = "[names]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.swatches);
  }
};

}  // namespace brevanto::swatch_cmds
