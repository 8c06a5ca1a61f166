// The parameter records of the preset commands. Each field holds its value as given (any
// JSON value, copied): the handlers read them by the preset library's rules and messages
// (a blank text counts as missing, a "preset" of another type than a text names no preset,
// and so on), which the record readers' type rules would blur.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::presets {

using commands::Param;

// The group edit actions (edit_groups).
struct EditParams {
  // The one record serves all six actions, so each field is optional and an absent key stays
  // nullopt. Nothing here ties an action to the keys it needs; the code that reads the record
  // settles that.
  std::optional<json::Value> action;
  commands::TargetValue<commands::TargetKind::Preset> preset;  // a gradient by name, or a list of names
  std::optional<json::Value> group, name, to, index;
  // Self is deduced, so this one list of keys binds to a const record as well as to a writable
  // one, and the visitor decides what is done with each key. A field that is declared above but
  // not listed here would not be visited.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "action",
                .shown = "rename|delete|move|newGroup|renameGroup|deleteGroup",
                .bare = true,
                .takes = record::json_type::string},
          self.action);
    // Both types are admitted because groups_detail::delete_names reads either: "Warm" gives one
    // name, ["Warm","Cool"] gives two.
    v.opt(Param{.key = "preset",
                .shown = "name|[names]",
                .takes = record::json_type::string | record::json_type::sequence},
          self.preset);
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    v.opt(Param{.key = "name", .shown = "str", .takes = record::json_type::string}, self.name);
    v.opt(Param{.key = "to", .shown = "group", .takes = record::json_type::string}, self.to);
    // A number is what the key takes, yet groups_detail::index_of gives a result just for the
    // positive integer kind: 2 gives 2, while -1 and 1.5 give nothing. index_refusal is the
    // separate check that turns a wrong value into an error.
    v.opt(Param{.key = "index",
                .shown = "n",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
  }
};

// A gradient made of stops, named, in a group ("gradient.presets.new", which copies the
// current gradient when no stops are given).
struct MadeGradient {
  std::optional<json::Value> group, name, stops, transparency;
  // Has a name of its own because a derived record's fields hides the one below. GradientSource
  // calls it with the derived object as Self, and self.group and the others still resolve through
  // inheritance.
  template <class Self, class V>
  static void made_fields(Self& self, V& v) {
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    v.opt(Param{.key = "name", .shown = "str", .takes = record::json_type::string}, self.name);
    // Each stop pairs a position with a colour, so [[0,"#ff0000"],[1,"background"]] runs from red
    // to the current background colour.
    v.opt(Param{.key = "stops",
                .shown = R"([[t 0..1,"#rrggbb"|"foreground"|"background"],…])",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.stops);
    // The second number is a percentage, unlike the position before it: [[0,100],[1,0]] goes from
    // opaque to clear.
    v.opt(Param{.key = "transparency",
                .shown = "[[t,opacity 0..100],…]",
                .takes = record::json_type::sequence},
          self.transparency);
  }
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    made_fields(self, v);
  }
};

// A gradient given by a preset name or by stops (gradients::preset_param).
struct GradientSource : MadeGradient {
  commands::TargetValue<commands::TargetKind::Preset> preset;  // a gradient by name
  // Visits preset first, then the four keys of MadeGradient, so a derived record that calls this
  // before its own keys keeps the order preset, group, name, stops, transparency. When both preset
  // and stops are given, both are stored; no preference is settled here.
  template <class Self, class V>
  static void source_fields(Self& self, V& v) {
    // No takes is set, unlike the same key in EditParams, so Param's default stands. The shown
    // form offers a single name, not a list.
    v.opt(Param{.key = "preset", .shown = "name"}, self.preset);
    made_fields(self, v);
  }
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    source_fields(self, v);
  }
};

// A gradient source plus one flag. This fields hides the inherited one, so it has to call
// source_fields itself, or preset and the stop keys would drop out of the record.
// patterns::SelectParams is a separate type with the same short name.
struct SelectParams : GradientSource {
  std::optional<json::Value> apply_to_layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    source_fields(self, v);
    // The "=true" is part of the shown text. The member has no such initial value: it stays
    // nullopt when the key is absent, so a reader has to supply the default.
    v.opt(Param{.key = "applyToLayer", .shown = "bool=true", .takes = record::json_type::boolean},
          self.apply_to_layer);
  }
};

// Adds four optional settings to the gradient source, again by way of source_fields. An absent
// angle is nullopt here, not 90.
struct ApplyParams : GradientSource {
  std::optional<json::Value> angle, style, scale, reverse;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    source_fields(self, v);
    v.opt(Param{.key = "angle", .shown = "deg=90", .takes = record::json_type::number}, self.angle);
    v.opt(Param{.key = "style",
                .shown = "linear|radial|angle|reflected|diamond",
                .takes = record::json_type::string},
          self.style);
    // Limits and defaults differ from those of patterns::ApplyParams, which shows 1..1000 for
    // scale and 0 for angle, so these lines can't be shared between the two records.
    v.opt(Param{.key = "scale", .shown = "10..150=100", .takes = record::json_type::number},
          self.scale);
    v.opt(Param{.key = "reverse", .shown = "bool", .takes = record::json_type::boolean},
          self.reverse);
  }
};

// One stop edit of a preset (gradients::apply_preset_stop).
struct StopParams {
  // The words color and opacity occur in three roles: as an action, as a kind of stop and as a key
  // that carries a value. A reader has to go by the field, not by the word.
  std::optional<json::Value> action, kind, index, location, color, opacity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "action",
                .shown = "add|move|delete|color|opacity",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.action);
    v.opt(Param{.key = "kind", .shown = "color|opacity", .takes = record::json_type::string},
          self.kind);
    v.opt(Param{.key = "index",
                .shown = "stop number",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    // A fraction of the gradient's length, whereas opacity below is a percentage: 0.5 is halfway
    // along, 50 is half opaque.
    v.opt(Param{.key = "location",
                .shown = "0..1",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.location);
    // A sequence is admitted beside a text, although the shown form lists the text forms alone;
    // narrowing takes to string would change which values the key declares.
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"|"foreground"|"background")",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(Param{.key = "opacity", .shown = "0..100", .takes = record::json_type::number},
          self.opacity);
  }
};

// Because the value is kept as given, an absent append (nullopt) and an explicit false can still
// be told apart, even though the shown default is false.
struct ResetParams {
  std::optional<json::Value> append;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "append",
                .shown = "bool=false",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.append);
  }
};

// What the Gradient tool's stroke says about its gradient (gradients::tool_stops).
struct ToolGradient {
  // The keys differ from GradientSource: a preset is named by gradient rather than preset, and
  // colors is a further way to give the colours. No order of preference among colors, gradient and
  // stops is set in the record.
  std::optional<json::Value> colors, gradient, stops, transparency;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "colors", .shown = "[colour]"}, self.colors);
    v.opt(Param{.key = "gradient", .shown = "preset name"}, self.gradient);
    v.opt(Param{.key = "stops",
                .shown = "[[t,colour]]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.stops);
    v.opt(
        Param{.key = "transparency", .shown = "[[t,0..100]]", .takes = record::json_type::sequence},
        self.transparency);
  }
};

}  // namespace brevanto::presets

namespace brevanto::presets::patterns {

// "pattern.presets.select".
struct SelectParams {
  std::optional<json::Value> pattern, apply_to_layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // A pattern can be given by number or by text. The record converts neither, so 3 and "3" reach
    // the reader as different JSON values.
    v.opt(Param{.key = "pattern",
                .shown = "id|name",
                .own_type_rule = true,
                .takes = record::json_type::number | record::json_type::string},
          self.pattern);
    v.opt(Param{.key = "applyToLayer", .shown = "bool=true", .takes = record::json_type::boolean},
          self.apply_to_layer);
  }
};

// "pattern.presets.apply": passed on to "layer.newFillLayer.pattern".
struct ApplyParams {
  std::optional<json::Value> pattern, scale, angle;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "pattern",
                .shown = "id|name",
                .own_type_rule = true,
                .takes = record::json_type::number | record::json_type::string},
          self.pattern);
    v.opt(Param{.key = "scale", .shown = "1..1000=100", .takes = record::json_type::number},
          self.scale);
    v.opt(Param{.key = "angle", .shown = "deg=0", .takes = record::json_type::number}, self.angle);
  }
};

// "pattern.presets.new": "name" and "rect" passed on to "edit.definePattern".
struct NewParams {
  std::optional<json::Value> name, group, rect;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "str", .takes = record::json_type::string}, self.name);
    v.opt(Param{.key = "group", .shown = "name", .takes = record::json_type::string}, self.group);
    // The type covers the outer sequence; that it should hold four numbers, as in [0,0,64,32], is
    // stated in the shown text and not by takes.
    v.opt(Param{.key = "rect", .shown = "[x0,y0,x1,y1]", .takes = record::json_type::sequence},
          self.rect);
  }
};

}  // namespace brevanto::presets::patterns

namespace brevanto::migrate_cmds {

// "edit.presets.migratePresets".
struct MigrateParams {
  std::optional<json::Value> path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = "presets or preferences file",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.path);
  }
};

}  // namespace brevanto::migrate_cmds

namespace brevanto::edit_menu_cmds {

// "edit.presets.presetManager". Each field as given: the handler applies the command's
// own fallbacks ("index" before "name", a non-text action reads as "list").
struct PresetManagerParams {
  // Here to is a position, a number, while in EditParams the same key is a group's name. Note also
  // that new_name is filled from the key newName.
  std::optional<json::Value> action, kind, index, name, new_name, to;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action",
                          .shown = "list|rename|delete|move",
                          .takes = record::json_type::string},
          self.action);
    v.opt(commands::Param{.key = "kind",
                          .shown = "brushes|customShapes|patterns",
                          .takes = record::json_type::string},
          self.kind);
    // A position is read as an unsigned integer, whose reader refuses another type.
    v.opt(commands::Param{.key = "index",
                          .shown = "n",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.index);
    v.opt(commands::Param{.key = "name", .shown = "str", .takes = record::json_type::string},
          self.name);
    v.opt(commands::Param{.key = "newName", .shown = "str", .takes = record::json_type::string},
          self.new_name);
    v.opt(
        commands::Param{
            .key = "to", .shown = "n", .own_type_rule = true, .takes = record::json_type::number},
        self.to);
  }
};

// "edit.presets.exportImportPresets".
struct ExchangeParams {
  // Values are copied, so on an import data holds the whole preset file in this record, either as
  // text or as an already parsed map.
  std::optional<json::Value> action, kinds, include_builtins, data;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "action", .shown = "export|import", .takes = record::json_type::string},
        self.action);
    // Two kinds are offered here, against three in PresetManagerParams: patterns is not among
    // them.
    v.opt(commands::Param{.key = "kinds",
                          .shown = "[brushes|customShapes]",
                          .takes = record::json_type::sequence},
          self.kinds);
    v.opt(
        commands::Param{
            .key = "includeBuiltins", .shown = "bool=false", .takes = record::json_type::boolean},
        self.include_builtins);
    // Another type is no preset file, which the importer says in its own words.
    v.opt(commands::Param{.key = "data",
                          .shown = "preset file (import)",
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::map},
          self.data);
  }
};

}  // namespace brevanto::edit_menu_cmds
