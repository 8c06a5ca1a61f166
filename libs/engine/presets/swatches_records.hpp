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
// groups; "group" narrows the name look-up.
struct Locator {
  std::optional<json::Value> swatch, index, group;
  template <class Self, class V>
  static void locator_fields(Self& self, V& v) {
    v.opt(Param{.key = "swatch", .shown = "name"}, self.swatch);
    v.opt(Param{.key = "index", .shown = "n"}, self.index);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
  }
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
  }
};

struct RenameParams : Locator {
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
    v.opt(Param{.key = "name", .shown = "str"}, self.name);
  }
};

struct MoveParams : Locator {
  std::optional<json::Value> to, position;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
    v.opt(Param{.key = "to", .shown = "group"}, self.to);
    v.opt(Param{.key = "position", .shown = "n"}, self.position);
  }
};

struct UseParams : Locator {
  std::optional<json::Value> target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    locator_fields(self, v);
    v.opt(Param{.key = "target", .shown = "foreground|background"}, self.target);
  }
};

struct AddParams {
  std::optional<json::Value> color, name, group, index, kind;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "color", .shown = R"("#rrggbb"|{"model","values"})"}, self.color);
    v.opt(Param{.key = "name", .shown = "str"}, self.name);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "index", .shown = "n"}, self.index);
    v.opt(Param{.key = "kind", .shown = "process|global|spot"}, self.kind);
  }
};

struct NewGroupParams {
  std::optional<json::Value> name, swatches;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "str"}, self.name);
    v.opt(Param{.key = "swatches", .shown = "[names]"}, self.swatches);
  }
};

struct RenameGroupParams {
  std::optional<json::Value> group, name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "name", .shown = "str"}, self.name);
  }
};

struct DeleteGroupParams {
  std::optional<json::Value> group, keep_swatches;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "keepSwatches", .shown = "bool=false"}, self.keep_swatches);
  }
};

}  // namespace brevanto::swatch_cmds

namespace brevanto::swatch_cmds {

// "swatches.import": the file by "path" or as base64 "data".
struct ImportParams {
  std::optional<json::Value> path, data, format, mode, group;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "path", .shown = ".aco or .ase file"}, self.path);
    v.opt(Param{.key = "data", .shown = "base64 bytes"}, self.data);
    v.opt(Param{.key = "format", .shown = "aco|ase"}, self.format);
    v.opt(Param{.key = "mode", .shown = "append|replace"}, self.mode);
    v.opt(Param{.key = "group", .shown = "str"}, self.group);
  }
};

// "swatches.export".
struct ExportParams {
  std::optional<json::Value> format, path, group, swatches;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "format", .shown = "aco|ase"}, self.format);
    v.opt(Param{.key = "path", .shown = "file"}, self.path);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "swatches", .shown = "[names]"}, self.swatches);
  }
};

}  // namespace brevanto::swatch_cmds
