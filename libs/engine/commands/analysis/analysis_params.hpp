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
  std::optional<json::Value> preset, pixel_length, logical_length, units, logical_units;
  commands::ParamKeys keys;  // every key given, unknown ones included
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("preset", self.preset);
    v.opt("pixelLength", self.pixel_length);
    v.opt("logicalLength", self.logical_length);
    v.opt("units", self.units);
    v.hidden("logicalUnits", self.logical_units);
    v.keys(self.keys);
  }
};

// Place Scale Marker.
struct MarkerParams {
  std::optional<json::Value> length, font, font_size, display_text, text_position, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("length", self.length);
    v.opt("font", self.font);
    v.opt("fontSize", self.font_size);
    v.opt("displayText", self.display_text);
    v.opt("textPosition", self.text_position);
    v.opt("color", self.color);
  }
};

// The Ruler Tool.
struct RulerParams {
  std::optional<json::Value> start, end, protractor, clear;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("start", self.start);
    v.opt("end", self.end);
    v.opt("protractor", self.protractor);
    v.opt("clear", self.clear);
  }
};

// Straighten Layer.
struct StraightenParams {
  std::optional<json::Value> crop;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("crop", self.crop);
  }
};

// Add Count ("point" the older form of "x" and "y").
struct CountAddParams {
  std::optional<json::Value> x, y, group, point;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("x", self.x);
    v.opt("y", self.y);
    v.opt("group", self.group);
    v.hidden("point", self.point);
  }
};

// Remove Count: by index, or the nearest marker within the radius.
struct CountRemoveParams {
  std::optional<json::Value> index, group, x, y, radius;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("index", self.index);
    v.opt("group", self.group);
    v.opt("x", self.x);
    v.opt("y", self.y);
    v.opt("radius", self.radius);
  }
};

// Move Count: found as Remove Count finds it ("radius" read the same way).
struct CountMoveParams {
  std::optional<json::Value> index, group, to, x, y, radius;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("index", self.index);
    v.opt("group", self.group);
    v.opt("to", self.to);
    v.opt("x", self.x);
    v.opt("y", self.y);
    v.hidden("radius", self.radius);
  }
};

// Clear Count and Delete Count Group.
struct GroupParams {
  std::optional<json::Value> group;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("group", self.group);
  }
};

// New Count Group.
struct NewGroupParams {
  std::optional<json::Value> name, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
    v.opt("color", self.color);
  }
};

// Count Group Options: "group" alone makes the group the active one.
struct SetGroupParams {
  std::optional<json::Value> group, name, color, marker_size, label_size, visible, active;
  commands::ParamKeys keys;  // every key given, unknown ones included
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("group", self.group);
    v.opt("name", self.name);
    v.opt("color", self.color);
    v.opt("markerSize", self.marker_size);
    v.opt("labelSize", self.label_size);
    v.opt("visible", self.visible);
    v.opt("active", self.active);
    v.keys(self.keys);
  }
};

// Select Data Points.
struct DataPointParams {
  std::optional<json::Value> selection, ruler, count, reset;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("selection", self.selection);
    v.opt("ruler", self.ruler);
    v.opt("count", self.count);
    v.opt("reset", self.reset);
  }
};

// Record Measurements ("dateTime" fixes the rows' time).
struct RecordParams {
  std::optional<json::Value> source, date_time;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("source", self.source);
    v.hidden("dateTime", self.date_time);
  }
};

// Delete Measurements.
struct LogDeleteParams {
  std::optional<json::Value> rows, all;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("rows", self.rows);
    v.opt("all", self.all);
  }
};

// Export Measurements.
struct LogExportParams {
  std::optional<json::Value> path, rows;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("path", self.path);
    v.opt("rows", self.rows);
  }
};

}  // namespace brevanto::analysis_cmds
