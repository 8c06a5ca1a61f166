// The parameter records of the clone-source commands and of the clone source a stroke
// names, each value held as given (the readers take only the kinds the rules name).
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::presets::clone_source {

using commands::Param;

// "cloneSource.select" and "cloneSource.resetTransform".
struct IndexParams {
  // The raw json::Value holds whatever JSON type was given, so the range 0..4 is not enforced by
  // the record itself; code that turns it into a slot number has to check type and range first.
  std::optional<json::Value> index;
  // Self is a template parameter, so one function serves const and mutable records alike. A member
  // without a v.opt call here is not seen by a visitor that relies on fields.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "index",
                .shown = "0..4",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
  }
};

// "cloneSource.set".
struct SetParams {
  // A default-constructed record has every member empty, so a key left out can be told from one
  // given as false or 0.
  std::optional<json::Value> index, source, offset, width, height, scale, rotation, flip_h, flip_v, layer, clear, select;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // index, source, offset and layer set own_type_rule; the other eight keys name only the JSON
    // type they take.
    v.opt(Param{.key = "index",
                .shown = "0..4",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.index);
    v.opt(Param{.key = "source",
                .shown = "[x,y]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.source);
    v.opt(Param{.key = "offset",
                .shown = "[dx,dy]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.offset);
    // Width and height are single numbers while scale is a pair holding both; the record keeps all
    // three side by side and does not settle which one wins.
    v.opt(Param{.key = "width", .shown = "%", .takes = record::json_type::number}, self.width);
    v.opt(Param{.key = "height", .shown = "%", .takes = record::json_type::number}, self.height);
    v.opt(Param{.key = "scale", .shown = "[w%,h%]", .takes = record::json_type::sequence},
          self.scale);
    v.opt(Param{.key = "rotation", .shown = "deg", .takes = record::json_type::number},
          self.rotation);
    v.opt(Param{.key = "flipH", .shown = "bool", .takes = record::json_type::boolean}, self.flip_h);
    v.opt(Param{.key = "flipV", .shown = "bool", .takes = record::json_type::boolean}, self.flip_v);
    v.opt(Param{.key = "layer",
                .shown = "id",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.layer);
    v.opt(Param{.key = "clear", .shown = "bool", .takes = record::json_type::boolean}, self.clear);
    // The shown text writes "=true", yet the member starts empty and nothing here fills it in, so
    // the code that uses the record supplies the value for an absent key.
    v.opt(Param{.key = "select", .shown = "bool=true", .takes = record::json_type::boolean},
          self.select);
  }
};

// "cloneSource.overlay".
struct OverlayParams {
  std::optional<json::Value> show, opacity, clipped, auto_hide, invert, blend;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "show", .shown = "bool", .takes = record::json_type::boolean}, self.show);
    // The range is text only: 150 is still a number and fits the member unchanged.
    v.opt(Param{.key = "opacity", .shown = "0..100", .takes = record::json_type::number},
          self.opacity);
    v.opt(Param{.key = "clipped", .shown = "bool", .takes = record::json_type::boolean},
          self.clipped);
    v.opt(Param{.key = "autoHide", .shown = "bool", .takes = record::json_type::boolean},
          self.auto_hide);
    v.opt(Param{.key = "invert", .shown = "bool", .takes = record::json_type::boolean},
          self.invert);
    // The type named is just string; the four words appear only in the shown text, so a word
    // outside the list has to be dealt with where the value is used.
    v.opt(Param{.key = "blend",
                .shown = "normal|darken|lighten|difference",
                .takes = record::json_type::string},
          self.blend);
  }
};

// The clone source keys of a retouching stroke (clone_source::resolve).
struct StrokeSourceParams {
  // Six of these keys are described exactly as in SetParams, so a change to one description
  // usually belongs in both records; aligned and anchor exist only here.
  std::optional<json::Value> aligned, anchor, offset, source, scale, rotation, flip_h, flip_v;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Unlike the six keys below, aligned and anchor name no JSON type and set no own_type_rule.
    v.opt(Param{.key = "aligned", .shown = "bool=true"}, self.aligned);
    v.opt(Param{.key = "anchor", .shown = "[x,y]"}, self.anchor);
    v.opt(Param{.key = "offset",
                .shown = "[dx,dy]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.offset);
    v.opt(Param{.key = "source",
                .shown = "[x,y]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.source);
    v.opt(Param{.key = "scale", .shown = "[w%,h%]", .takes = record::json_type::sequence},
          self.scale);
    v.opt(Param{.key = "rotation", .shown = "deg", .takes = record::json_type::number},
          self.rotation);
    v.opt(Param{.key = "flipH", .shown = "bool", .takes = record::json_type::boolean}, self.flip_h);
    v.opt(Param{.key = "flipV", .shown = "bool", .takes = record::json_type::boolean}, self.flip_v);
  }
};

}  // namespace brevanto::presets::clone_source
