// The parameter records of the retouch rows: each row's schema (what the registry fuzz test
// and the parameter forms draw from) and what its handler reads. Retouch parameters are
// lenient, so every field takes any JSON value: the handlers give a value of the wrong type
// its default and hold numbers in their ranges (retouch_cmds.cpp). The rows keep their own
// summary texts.
#pragma once

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/model/edit_target.hpp"

namespace brevanto::retouch_cmds {

// The keys of every brush-driven stroke.
struct StrokeFields {
  // Kept as raw JSON and checked element by element in parse_points.
  json::Value points;
  // Raw values, so that parse_brush can tell a number from a wrong type and from a key left out.
  // The first five go over the session's brush; the layer names what is edited and falls back to
  // the active layer.
  json::Value size, hardness, opacity, flow, spacing, layer;
  // Handed to plane_refusal and then target_of, which decide whether the stroke edits a layer or a
  // plane such as the Quick Mask.
  channel_cmds::TargetParam target;
  // Self is deduced, so a derived record passes itself whole and this list reaches the members it
  // inherits. The name differs from fields so that a derived record can define its own fields and
  // still call this one.
  template <class Self, class V>
  static void stroke_fields(Self& self, V& v) {
    using commands::Param;
    // Declared optional although a stroke can't do without it: a missing list reaches
    // parse_points, which answers with its own text, as it does for a value that is no array.
    v.opt(commands::Param{.key = "points",
                          .shown = "[[x,y,pressure?],…]",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.points);
    // The limits declared here and the ones stroke_brush applies are written separately and have
    // to be kept in step. Hardness is held to the same 0 to 100 there; for size only the lower
    // limit of 1 is applied there.
    v.opt(commands::Param{.key = "size", .min = 1, .max = 5000, .takes = record::json_type::number},
          self.size)
        .opt(
            commands::Param{
                .key = "hardness", .min = 0, .max = 100, .takes = record::json_type::number},
            self.hardness);
    // Both start at 1, not 0, and stroke_brush holds them the same way, so a given 0 becomes 1
    // percent.
    v.opt(
         commands::Param{
             .key = "opacity", .min = 1, .max = 100, .takes = record::json_type::number},
         self.opacity)
        .opt(
            commands::Param{
                .key = "flow", .min = 1, .max = 100, .takes = record::json_type::number},
            self.flow);
    // A percentage that may go past 100: the top value, 1000, becomes 10.0 in the brush.
    v.opt(
        commands::Param{
            .key = "spacing", .min = 1, .max = 1000, .takes = record::json_type::number},
        self.spacing);
    // Read like the other keys but left out of the summary. parse_brush depends on both, so hiding
    // them must not turn into dropping them.
    v.hidden("layer", self.layer).hidden("target", self.target);
  }
};

// A stroke's own keys alone (what parse_brush reads).
struct StrokeRecord : StrokeFields {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Adds no key of its own; this wrapper gives the shared list the fields entry point that
    // read_record is used with.
    stroke_fields(self, v);
  }
};

// Clone Stamp and Healing Brush.
struct CloneRecord : StrokeFields {
  // The stroke keys are inherited, so a record of this type can be passed to parse_brush as it is,
  // without reading the parameters twice.
  json::Value source, offset, anchor, aligned, sample_layer, mode, scale, rotation, flip_h, flip_v;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    // Comes first so that the shared stroke keys are listed ahead of the tool's own.
    stroke_fields(self, v);
    // The question mark in the shown text marks a pair that may be left out, in contrast to the
    // points above.
    v.opt(commands::Param{.key = "source",
                          .shown = "[sx,sy]?",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.source);
    v.opt(
        commands::Param{.key = "offset", .shown = "[dx,dy]?", .takes = record::json_type::sequence},
        self.offset);
    v.opt(commands::Param{.key = "anchor", .shown = "[x,y]?", .takes = record::json_type::sequence},
          self.anchor);
    v.opt(commands::Param{.key = "aligned", .takes = record::json_type::boolean}, self.aligned);
    // The same three words that sample_layer_of accepts; a word added in one place has to be added
    // in the other.
    v.opt(commands::Param{.key = "sampleLayer",
                          .words = "current|currentAndBelow|all",
                          .takes = record::json_type::string},
          self.sample_layer);
    // The shown text is a sample ending in an ellipsis, not a closed list, so the names are not
    // given as words. blend_of is the shared reader for such a value.
    v.opt(
        commands::Param{
            .key = "mode", .shown = R"("normal|multiply|…")", .takes = record::json_type::string},
        self.mode);
    // A pair here, one factor for each axis, while the key of the same name in PatternStampRecord
    // takes a single number.
    v.opt(
         commands::Param{.key = "scale", .shown = "[sx,sy]?", .takes = record::json_type::sequence},
         self.scale)
        .opt(commands::Param{.key = "rotation", .takes = record::json_type::number}, self.rotation);
    v.opt(commands::Param{.key = "flipH", .takes = record::json_type::boolean}, self.flip_h)
        .opt(commands::Param{.key = "flipV", .takes = record::json_type::boolean}, self.flip_v);
  }
};

// Shares the stroke keys with the other brush tools; the keys added here describe the pattern and
// how it is laid down.
struct PatternStampRecord : StrokeFields {
  // The wrapper tags the JSON value as naming a preset, while the value itself stays untyped.
  commands::TargetValue<commands::TargetKind::Preset, json::Value> pattern;  // a pattern by id or name
  json::Value phase, scale, angle, aligned, impressionist, mode, seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    // Takes two JSON types because a number is an id and a string is a name.
    v.opt(commands::Param{.key = "pattern",
                          .shown = "id|name?",
                          .takes = record::json_type::number | record::json_type::string},
          self.pattern);
    // One number from 1 to 1000 for both axes. The angle next to it declares no limits.
    v.opt(commands::Param{.key = "scale",
                          .min = 1,
                          .max = 1000,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.scale)
        .opt(
            commands::Param{
                .key = "angle", .own_type_rule = true, .takes = record::json_type::number},
            self.angle);
    v.opt(commands::Param{.key = "aligned", .takes = record::json_type::boolean}, self.aligned)
        .opt(commands::Param{.key = "impressionist", .takes = record::json_type::boolean},
             self.impressionist);
    v.opt(
        commands::Param{
            .key = "mode", .shown = R"("normal|multiply|…")", .takes = record::json_type::string},
        self.mode);
    // A pair of numbers in one array, shown as optional.
    v.opt(commands::Param{.key = "phase",
                          .shown = "[px,py]?",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.phase);
    v.opt(commands::Param{.key = "seed", .takes = record::json_type::number}, self.seed);
  }
};

// Adds a choice of method and a sampling switch to the stroke keys.
struct SpotHealingRecord : StrokeFields {
  json::Value type, sample_all_layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    // A closed list of words, spelled in the camel case a caller has to send.
    v.opt(commands::Param{.key = "type",
                          .words = "contentAware|createTexture|proximityMatch",
                          .takes = record::json_type::string},
          self.type);
    v.opt(commands::Param{.key = "sampleAllLayers", .takes = record::json_type::boolean},
          self.sample_all_layers);
  }
};

// Adds two switches to the stroke keys. Both are kept as raw JSON, so a key left out can still be
// told from an explicit false.
struct RemoveRecord : StrokeFields {
  json::Value close_loops, sample_all_layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    stroke_fields(self, v);
    v.opt(commands::Param{.key = "closeLoops", .takes = record::json_type::boolean},
          self.close_loops)
        .opt(commands::Param{.key = "sampleAllLayers", .takes = record::json_type::boolean},
             self.sample_all_layers);
  }
};

// Patch and Content-Aware Move: a drag of the selection.
struct DragRecord {
  // Not built on StrokeFields, since a drag has no points and no brush. That is why layer and
  // target are declared again here, and why parse_brush can't take this record.
  json::Value offset, mode, content_aware, sample_all_layers, structure, color, layer;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    // Shown without a question mark: the drag distance is what these commands work from, though
    // the record itself lets it be absent.
    v.opt(commands::Param{.key = "offset",
                          .shown = "[dx,dy]",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.offset);
    // One list serves both commands, so the schema alone doesn't tell which words belong to which;
    // that is left to the code reading the value.
    v.opt(commands::Param{.key = "mode",
                          .words = "source|destination|move|extend",
                          .takes = record::json_type::string},
          self.mode);
    v.opt(commands::Param{.key = "contentAware", .takes = record::json_type::boolean},
          self.content_aware);
    // The structure and colour levels refuse another type with their own range texts.
    v.opt(commands::Param{.key = "structure",
                          .min = 1,
                          .max = 7,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.structure)
        .opt(commands::Param{.key = "color",
                             .min = 0,
                             .max = 10,
                             .own_type_rule = true,
                             .takes = record::json_type::number},
             self.color);
    v.opt(commands::Param{.key = "sampleAllLayers", .takes = record::json_type::boolean},
          self.sample_all_layers);
    // Hidden from the summary just as in stroke_fields. The two declarations are separate, so a
    // change to one has to be carried to the other by hand.
    v.hidden("layer", self.layer).hidden("target", self.target);
  }
};

// The six dab tools share one record: each reads its own keys.
struct DabRecord : StrokeFields {
  // A key added here appears in the schema of each tool that uses the record, including those that
  // never read it.
  json::Value strength, exposure, protect_detail, sample_all_layers, finger_painting, protect_tones, vibrance,
      range, mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    // Starts at 1 like opacity and flow, so 0 lies outside the declared range.
    v.opt(
         commands::Param{
             .key = "strength", .min = 1, .max = 100, .takes = record::json_type::number},
         self.strength)
        .opt(commands::Param{.key = "protectDetail", .takes = record::json_type::boolean},
             self.protect_detail);
    v.opt(commands::Param{.key = "sampleAllLayers", .takes = record::json_type::boolean},
          self.sample_all_layers)
        .opt(commands::Param{.key = "fingerPainting", .takes = record::json_type::boolean},
             self.finger_painting);
    // Names a tonal band by word; it is not a pair of limits.
    v.opt(commands::Param{.key = "range",
                          .words = "shadows|midtones|highlights",
                          .takes = record::json_type::string},
          self.range);
    // A separate key from strength although its limits are the same, so a value sent under one
    // name doesn't reach the other.
    v.opt(
         commands::Param{
             .key = "exposure", .min = 1, .max = 100, .takes = record::json_type::number},
         self.exposure)
        .opt(commands::Param{.key = "protectTones", .takes = record::json_type::boolean},
             self.protect_tones);
    // Not a blend mode, unlike the key of the same name in CloneRecord: it takes two words of its
    // own and isn't meant for blend_of.
    v.opt(
        commands::Param{
            .key = "mode", .words = "desaturate|saturate", .takes = record::json_type::string},
        self.mode);
    v.opt(commands::Param{.key = "vibrance", .takes = record::json_type::boolean}, self.vibrance);
  }
};

struct HistoryBrushRecord : StrokeFields {
  // Declared as a number with no limits, so the schema itself can't tell whether a state with that
  // number exists.
  json::Value state;
  json::Value mode;  // read as every retouching stroke reads it, not shown in the summary
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    stroke_fields(self, v);
    v.opt(
        commands::Param{.key = "state", .own_type_rule = true, .takes = record::json_type::number},
        self.state);
    // Registering the key, even hidden, is what gets its value into the field; without this line a
    // mode sent by a caller would not reach it.
    v.hidden("mode", self.mode);
  }
};

}  // namespace brevanto::retouch_cmds
