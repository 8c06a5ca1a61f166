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
  json::Value points;
  json::Value size, hardness, opacity, flow, spacing, layer;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void stroke_fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "points", .shown = "[[x,y,pressure?],…]"}, self.points);
    v.opt(Param{"size", 1, 5000}, self.size).opt(Param{"hardness", 0, 100}, self.hardness);
    v.opt(Param{"opacity", 1, 100}, self.opacity).opt(Param{"flow", 1, 100}, self.flow);
    v.opt(Param{"spacing", 1, 1000}, self.spacing);
    v.hidden("layer", self.layer).hidden("target", self.target);
  }
};

// A stroke's own keys alone (what parse_brush reads).
struct StrokeRecord : StrokeFields {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    stroke_fields(self, v);
  }
};

// Clone Stamp and Healing Brush.
struct CloneRecord : StrokeFields {
  json::Value source, offset, anchor, aligned, sample_layer, mode, scale, rotation, flip_h, flip_v;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    v.opt(Param{.key = "source", .shown = "[sx,sy]?"}, self.source);
    v.opt(Param{.key = "offset", .shown = "[dx,dy]?"}, self.offset);
    v.opt(Param{.key = "anchor", .shown = "[x,y]?"}, self.anchor);
    v.opt("aligned", self.aligned);
    v.opt(Param{.key = "sampleLayer", .words = "current|currentAndBelow|all"}, self.sample_layer);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{.key = "scale", .shown = "[sx,sy]?"}, self.scale).opt("rotation", self.rotation);
    v.opt("flipH", self.flip_h).opt("flipV", self.flip_v);
  }
};

struct PatternStampRecord : StrokeFields {
  json::Value pattern, phase, scale, angle, aligned, impressionist, mode, seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    v.opt(Param{.key = "pattern", .shown = "id|name?"}, self.pattern);
    v.opt(Param{"scale", 1, 1000}, self.scale).opt("angle", self.angle);
    v.opt("aligned", self.aligned).opt("impressionist", self.impressionist);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{.key = "phase", .shown = "[px,py]?"}, self.phase);
    v.opt("seed", self.seed);
  }
};

struct SpotHealingRecord : StrokeFields {
  json::Value type, sample_all_layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    v.opt(Param{.key = "type", .words = "contentAware|createTexture|proximityMatch"}, self.type);
    v.opt("sampleAllLayers", self.sample_all_layers);
  }
};

struct RemoveRecord : StrokeFields {
  json::Value close_loops, sample_all_layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    stroke_fields(self, v);
    v.opt("closeLoops", self.close_loops).opt("sampleAllLayers", self.sample_all_layers);
  }
};

// Patch and Content-Aware Move: a drag of the selection.
struct DragRecord {
  json::Value offset, mode, content_aware, sample_all_layers, structure, color, layer;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "offset", .shown = "[dx,dy]"}, self.offset);
    v.opt(Param{.key = "mode", .words = "source|destination|move|extend"}, self.mode);
    v.opt("contentAware", self.content_aware);
    v.opt(Param{"structure", 1, 7}, self.structure).opt(Param{"color", 0, 10}, self.color);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.hidden("layer", self.layer).hidden("target", self.target);
  }
};

// The six dab tools share one record: each reads its own keys.
struct DabRecord : StrokeFields {
  json::Value strength, exposure, protect_detail, sample_all_layers, finger_painting, protect_tones, vibrance,
      range, mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    stroke_fields(self, v);
    v.opt(Param{"strength", 1, 100}, self.strength).opt("protectDetail", self.protect_detail);
    v.opt("sampleAllLayers", self.sample_all_layers).opt("fingerPainting", self.finger_painting);
    v.opt(Param{.key = "range", .words = "shadows|midtones|highlights"}, self.range);
    v.opt(Param{"exposure", 1, 100}, self.exposure).opt("protectTones", self.protect_tones);
    v.opt(Param{.key = "mode", .words = "desaturate|saturate"}, self.mode);
    v.opt("vibrance", self.vibrance);
  }
};

struct HistoryBrushRecord : StrokeFields {
  json::Value state;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    stroke_fields(self, v);
    v.opt("state", self.state);
  }
};

}  // namespace brevanto::retouch_cmds
