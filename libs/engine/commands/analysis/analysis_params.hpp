// The parameter records of the analysis commands: each key as given, any JSON value, read
// by the family's lenient rules (analysis_cmds.hpp: a key counts only with the JSON type it
// expects). Hidden keys are read the same way but left out of the summary.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::analysis_cmds {

// The value given for a key, or none.
inline const json::Value* given(const std::optional<json::Value>& v) { return v ? &*v : nullptr; }

// Set Measurement Scale: no key at all reads the scale.
struct ScaleParams {
  // Held by kind and name in a TargetValue, unlike the raw JSON values below.
  commands::TargetValue<commands::TargetKind::Preset> preset;  // a measurement scale preset by name
  // An optional around a JSON value keeps three cases apart: key left out, key given as null, key
  // given as something else. Code reading the record relies on that difference, so don't fold null
  // into empty here.
  std::optional<json::Value> pixel_length, logical_length, units, logical_units;
  commands::ParamKeys keys;  // every key given, unknown ones included
  // Self is deduced, so this one list binds to a const record as well as a mutable one, and the
  // visitor V decides what happens to each entry. A key is tied to its member only here: a member
  // added without an entry is never visited.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "preset", .takes = record::json_type::string}, self.preset);
    v.opt(commands::Param{.key = "pixelLength", .takes = record::json_type::number},
          self.pixel_length);
    v.opt(commands::Param{.key = "logicalLength", .takes = record::json_type::number},
          self.logical_length);
    v.opt(commands::Param{.key = "units", .takes = record::json_type::string}, self.units);
    v.hidden("logicalUnits", self.logical_units);
    // Hands over the record of given keys rather than naming another key.
    v.keys(self.keys);
  }
};

// Place Scale Marker.
struct MarkerParams {
  // Members carry no defaults, so an absent key stays empty and the choice of a fallback is left
  // to the code that reads the record.
  std::optional<json::Value> length, font, font_size, display_text, text_position, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "length", .takes = record::json_type::number}, self.length);
    v.opt(commands::Param{.key = "font", .takes = record::json_type::string}, self.font);
    v.opt(commands::Param{.key = "fontSize", .takes = record::json_type::number}, self.font_size);
    v.opt(commands::Param{.key = "displayText", .takes = record::json_type::boolean},
          self.display_text);
    v.opt(commands::Param{.key = "textPosition", .takes = record::json_type::string},
          self.text_position);
    v.opt(commands::Param{.key = "color", .takes = record::json_type::string}, self.color);
  }
};

// The Ruler Tool.
struct RulerParams {
  // The entries below declare the first three as sequences only; how many elements they need, and
  // of what type, is not stated here.
  std::optional<json::Value> start, end, protractor, clear;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "start", .takes = record::json_type::sequence}, self.start);
    v.opt(commands::Param{.key = "end", .takes = record::json_type::sequence}, self.end);
    v.opt(commands::Param{.key = "protractor", .takes = record::json_type::sequence},
          self.protractor);
    v.opt(commands::Param{.key = "clear", .takes = record::json_type::boolean}, self.clear);
  }
};

// Straighten Layer.
struct StraightenParams {
  // Empty when the key is missing, so absent and false remain different answers.
  std::optional<json::Value> crop;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "crop", .takes = record::json_type::boolean}, self.crop);
  }
};

// Add Count ("point" the older form of "x" and "y").
struct CountAddParams {
  // count_add takes x and y only when both are numbers, and otherwise turns to point. With x = 5,
  // no y and point = [3, 4], the marker lands at (3, 4).
  std::optional<json::Value> x, y, group, point;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "x", .own_type_rule = true, .takes = record::json_type::number},
          self.x);
    v.opt(commands::Param{.key = "y", .own_type_rule = true, .takes = record::json_type::number},
          self.y);
    // The declared number is wider than what count_add accepts: -1 or 1.5 is refused, null or no
    // key means the active group, and an index past the end is brought down to the last group.
    v.opt(
        commands::Param{.key = "group", .own_type_rule = true, .takes = record::json_type::number},
        self.group);
    // Hidden entries state no type, so count_point does the checking: an array whose first two
    // elements are numbers.
    v.hidden("point", self.point);
  }
};

// Remove Count: by index, or the nearest marker within the radius.
struct CountRemoveParams {
  // A usable index wins, and x, y and radius are then not looked at. An index such as -1 counts as
  // absent in locate, which then searches by position.
  std::optional<json::Value> index, group, x, y, radius;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "index", .own_type_rule = true, .takes = record::json_type::number},
        self.index);
    // With an index this picks the group that the index counts in; with a position it limits the
    // search to that one group.
    v.opt(
        commands::Param{.key = "group", .own_type_rule = true, .takes = record::json_type::number},
        self.group);
    v.opt(commands::Param{.key = "x", .takes = record::json_type::number}, self.x);
    v.opt(commands::Param{.key = "y", .takes = record::json_type::number}, self.y);
    // locate uses 6.0 when this is missing or not a number. A negative radius matches nothing,
    // since no distance is below zero.
    v.opt(commands::Param{.key = "radius", .takes = record::json_type::number}, self.radius);
  }
};

// Move Count: found as Remove Count finds it ("radius" read the same way).
struct CountMoveParams {
  // Here x and y find the marker to be moved, while its destination is given by to.
  std::optional<json::Value> index, group, to, x, y, radius;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "index", .own_type_rule = true, .takes = record::json_type::number},
        self.index);
    v.opt(
        commands::Param{.key = "group", .own_type_rule = true, .takes = record::json_type::number},
        self.group);
    // count_move checks this before it looks for the marker, so an unreadable destination is the
    // error reported even when no marker matches either.
    v.opt(commands::Param{.key = "to", .own_type_rule = true, .takes = record::json_type::sequence},
          self.to);
    v.opt(commands::Param{.key = "x", .takes = record::json_type::number}, self.x);
    v.opt(commands::Param{.key = "y", .takes = record::json_type::number}, self.y);
    v.hidden("radius", self.radius);
  }
};

// Clear Count and Delete Count Group.
struct GroupParams {
  // Shared by two commands that read it differently: count_clear takes the string "all" to mean
  // every group, while count_delete_group refuses any string.
  std::optional<json::Value> group;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "group",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.group);
  }
};

// New Count Group.
struct NewGroupParams {
  // A name that is not a string is ignored, and new_group then makes up a numbered one.
  std::optional<json::Value> name, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name);
    // Leaving the key out and giving an unreadable colour differ: the first takes the next palette
    // colour in new_group, the second gives pure red.
    v.opt(commands::Param{.key = "color",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
  }
};

// Count Group Options: "group" alone makes the group the active one.
struct SetGroupParams {
  // The group member picks which group to change; members left empty keep that group's present
  // settings.
  std::optional<json::Value> group, name, color, marker_size, label_size, visible, active;
  // count_set_group needs the full list to tell whether group came alone: {"group": 2} activates
  // group 2, while {"group": 2, "markerSize": 3} does not. An unknown key beside group also stops
  // the activation.
  commands::ParamKeys keys;  // every key given, unknown ones included
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "group", .own_type_rule = true, .takes = record::json_type::number},
        self.group);
    v.opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name);
    v.opt(commands::Param{.key = "color",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(commands::Param{.key = "markerSize", .takes = record::json_type::number},
          self.marker_size);
    v.opt(commands::Param{.key = "labelSize", .takes = record::json_type::number}, self.label_size);
    v.opt(commands::Param{.key = "visible", .takes = record::json_type::boolean}, self.visible);
    // Only true has an effect in count_set_group; false does not take the active state away from a
    // group.
    v.opt(commands::Param{.key = "active", .takes = record::json_type::boolean}, self.active);
    v.keys(self.keys);
  }
};

// Select Data Points.
struct DataPointParams {
  std::optional<json::Value> selection, ruler, count, reset;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // This entry and the next two allow two shapes, so the code reading them has to tell a
    // sequence from a map itself.
    v.opt(commands::Param{.key = "selection",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence | record::json_type::map},
          self.selection);
    v.opt(commands::Param{.key = "ruler",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence | record::json_type::map},
          self.ruler);
    v.opt(commands::Param{.key = "count",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence | record::json_type::map},
          self.count);
    v.opt(commands::Param{.key = "reset", .takes = record::json_type::boolean}, self.reset);
  }
};

// Record Measurements ("dateTime" fixes the rows' time).
struct RecordParams {
  std::optional<json::Value> source, date_time;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "source", .own_type_rule = true, .takes = record::json_type::string},
        self.source);
    v.hidden("dateTime", self.date_time);
  }
};

// Delete Measurements.
struct LogDeleteParams {
  // Nothing in the record keeps rows and all from being given together, so which one prevails is
  // for the command to settle.
  std::optional<json::Value> rows, all;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "rows", .takes = record::json_type::sequence}, self.rows);
    v.opt(commands::Param{.key = "all", .own_type_rule = true, .takes = record::json_type::boolean},
          self.all);
  }
};

// Export Measurements.
struct LogExportParams {
  // Both are optional as far as the record goes; a missing path shows up as an empty member, not
  // as an error here.
  std::optional<json::Value> path, rows;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .takes = record::json_type::string}, self.path);
    v.opt(commands::Param{.key = "rows", .takes = record::json_type::sequence}, self.rows);
  }
};

}  // namespace brevanto::analysis_cmds
