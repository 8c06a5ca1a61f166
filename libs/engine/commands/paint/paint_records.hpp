// The parameter records of the brush stroke commands: the keys every stroke reads for its
// points, its brush and its plane (StrokeKeys), "paint.stroke"'s record and the Pencil's,
// which a live stroke reads as its command does, and the named keys of "tools.setBrush".
//
// Each command's record lists the StrokeKeys in its own order and notation; the keys its
// summary does not show (the brush overrides a Pencil or Mixer Brush takes as any stroke
// does, the layer) are listed hidden. The value forms (the points, the colour, the brush
// object) are kept as given and read by the painting family's readers (brush_cmds.hpp)
// with their own messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::brush_cmds {

inline constexpr std::string_view kStrokeTargetShown =
    R"("pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target)";
inline constexpr std::string_view kStrokePointsShown = "[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…]";

struct StrokeKeys {
  commands::Given<json::Value> points;  // read by parse_points; its text seeds a stroke without "seed"
  json::Value brush;                    // a partial brush when an object
  // A brush preset by its name, which the brush library looks up (another value names none).
  commands::TargetValue<commands::TargetKind::Preset, json::Value> preset;
  std::optional<double> size, hardness, opacity, flow, spacing, smoothing;
  commands::Given<json::Value> color;   // read by color
  std::optional<bool> erase;
  std::optional<std::uint64_t> seed;
  channel_cmds::TargetParam target;
  std::optional<LayerId> layer;
};

// The value of a Given field, none when its key was left out.
inline const json::Value* given_value(const commands::Given<json::Value>& v) { return v.given ? &v.value : nullptr; }

// "paint.stroke". Its row reads the record by hand (kTypedParams): dispatch refuses a member
// of another type first; read by hand outside dispatch, a "mode" that is no text leaves the
// brush's own mode.
struct StrokeParams {
  StrokeKeys keys;
  commands::Given<std::string> mode{.value = "normal"};
  double zoom = 1;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    auto& k = self.keys;
    v.opt(Param{.key = "points",
                .shown = kStrokePointsShown,
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          k.points);
    v.opt(Param{.key = "brush", .shown = "{…BrushSettings}?", .takes = record::json_type::map},
          k.brush);
    v.opt(Param{.key = "preset", .shown = "name?", .takes = record::json_type::string}, k.preset);
    v.opt(Param{.key = "size", .min = 0.5, .max = 5000, .shown = "0.5..5000 px"}, k.size);
    v.opt(Param{"hardness", 0, 1}, k.hardness).opt(Param{"opacity", 0, 1}, k.opacity);
    v.opt(Param{"flow", 0, 1}, k.flow).opt(Param{"spacing", 0, 10}, k.spacing);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"?=foreground)",
                .takes = record::json_type::string | record::json_type::sequence},
          k.color);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|screen|…")"}, self.mode);
    v.opt("erase", k.erase).opt(Param{"smoothing", 0, 1}, k.smoothing);
    v.opt("zoom", self.zoom).opt("seed", k.seed);
    v.opt(Param{.key = "target", .shown = kStrokeTargetShown}, k.target);
    v.hidden("layer", k.layer);
  }
};

// "paint.pencil": the stroke's keys and the Block brush's, "zoom" given as anything but a
// number is refused with the Block brush.
struct PencilParams {
  StrokeKeys keys;
  commands::Given<std::string> mode{.value = "normal"};
  bool block = false;
  commands::Given<double> zoom{.value = 1};
  bool auto_erase = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    auto& k = self.keys;
    v.opt(Param{.key = "points",
                .shown = kStrokePointsShown,
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          k.points);
    v.opt(Param{.key = "brush", .shown = "{…}?", .takes = record::json_type::map}, k.brush);
    v.opt(Param{.key = "preset", .shown = "name?", .takes = record::json_type::string}, k.preset);
    v.opt(Param{.key = "size", .min = 0.5, .max = 5000, .shown = "0.5..5000 px"}, k.size);
    v.opt(Param{"opacity", 0, 1}, k.opacity);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"?=foreground)",
                .takes = record::json_type::string | record::json_type::sequence},
          k.color);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|screen|…")"}, self.mode);
    v.opt("erase", k.erase);
    v.opt(Param{.key = "block",
                .note = "a hard 16×16 screen-px square, 16/zoom doc px; size, opacity, flow, hardness and dynamics "
                        "ignored: the Eraser's Block mode"},
          self.block);
    v.opt(Param{.key = "zoom", .shown = "view zoom"}, self.zoom);
    v.opt("autoErase", self.auto_erase).opt("seed", k.seed);
    v.opt(Param{.key = "target", .shown = kStrokeTargetShown}, k.target);
    v.hidden("hardness", k.hardness).hidden("flow", k.flow).hidden("spacing", k.spacing);
    v.hidden("smoothing", k.smoothing).hidden("layer", k.layer);
  }
};

// The named keys of "tools.setBrush"; every other member of its parameters is a brush
// field, deep-merged into the brush. "preset" and "reset" count as given whatever their
// value (a drag's "coalesce" is dropped when either is there).
struct SetBrushParams {
  commands::Given<json::Value> preset;
  commands::Given<std::optional<bool>> reset;
  commands::Given<json::Value> brush;  // a nested brush patch, merged first
  json::Value coalesce;                // the brush-panel drag's key, when a text
  static constexpr std::string_view kMore = "…BrushSettings fields (camelCase, deep-merged)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "preset",
                          .shown = "name?",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.preset);
    v.opt("reset", self.reset);
    v.hidden("brush", self.brush).hidden("coalesce", self.coalesce);
  }
};

}  // namespace brevanto::brush_cmds
