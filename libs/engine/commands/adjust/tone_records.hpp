// The parameter records of the tone commands of Image › Adjustments (Shadows/Highlights,
// Replace Color, Match Color, HDR Toning): one field list each, which gives the summaries,
// the reading (a missing key or one of another JSON type keeps its default) and, through
// clamp_to_ranges, the clamping of every number into its key's range.
#pragma once

#include <algorithm>
#include <string_view>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/model/edit_target.hpp"

namespace brevanto::adjust_cmds::tone_records {

using commands::Param;

// Both callers bind this to a json::Value field, so clamp_to_ranges passes the value through as it
// was read. Whatever form it must have is checked by the command's handler: index_of for "source",
// curve_points for "curve".
inline constexpr Param tone_shown(std::string_view key, std::string_view shown,
                                  std::uint8_t takes = 0, bool own_type_rule = false) {
  return Param{
      .key = key, .shown = shown, .bare = true, .own_type_rule = own_type_rule, .takes = takes};
}

// The member initialisers are the defaults. A new setting needs both a member and a line in
// fields(): without the line the visitors never see it, so it would be neither read nor clamped.
// It must also be passed on in shadows_highlights_params, which fills the routine's settings by
// position.
struct ShadowsHighlightsParams {
  double shadowAmount = 35, shadowTone = 50, shadowRadius = 30, highlightAmount = 0, highlightTone = 50,
         highlightRadius = 30, color = 20, midtone = 0, blackClip = 0.01, whiteClip = 0.01;
  channel_cmds::TargetParam target;
  // The visitor's opt and hidden return something that can be chained, so one expression walks the
  // whole record. Self is a template parameter so that the caller decides whether the record is
  // const; ClampToRanges needs a mutable one.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // These limits are what ClampToRanges applies: a shadowRadius of 3000 becomes 2500 and a color
    // of -150 becomes -100.
    v.opt(Param{.key = "shadowAmount", .min = 0, .max = 100}, self.shadowAmount)
        .opt(Param{.key = "shadowTone", .min = 0, .max = 100}, self.shadowTone)
        .opt(Param{.key = "shadowRadius", .min = 0, .max = 2500}, self.shadowRadius)
        .opt(Param{.key = "highlightAmount", .min = 0, .max = 100}, self.highlightAmount)
        .opt(Param{.key = "highlightTone", .min = 0, .max = 100}, self.highlightTone)
        .opt(Param{.key = "highlightRadius", .min = 0, .max = 2500}, self.highlightRadius)
        .opt(Param{.key = "color", .min = -100, .max = 100}, self.color)
        .opt(Param{.key = "midtone", .min = -100, .max = 100}, self.midtone)
        .opt(Param{.key = "blackClip", .min = 0, .max = 50}, self.blackClip)
        .opt(Param{.key = "whiteClip", .min = 0, .max = 50}, self.whiteClip)
        .hidden("target", self.target);
  }
};

struct ReplaceColorParams {
  // Kept as raw JSON because a colour can come as a string or a sequence. It stays null when the
  // key is missing, and replace_color resolves it together with the foreground colour.
  json::Value color;
  double fuzziness = 40, hue = 0, saturation = 0, lightness = 0;
  channel_cmds::TargetParam target;
  static constexpr std::string_view kNote = "(color: \"#rrggbb\", default the foreground colour)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "color", .takes = record::json_type::string | record::json_type::sequence},
          self.color)
        .opt(Param{.key = "fuzziness", .min = 0, .max = 200}, self.fuzziness)
        .opt(Param{.key = "hue", .min = -180, .max = 180}, self.hue)
        .opt(Param{.key = "saturation", .min = -100, .max = 100}, self.saturation)
        .opt(Param{.key = "lightness", .min = -100, .max = 100}, self.lightness)
        .hidden("target", self.target);
  }
};

struct MatchColorParams {
  // Raw JSON, so that match_color can tell an absent value (null) from one in the wrong form. The
  // first means no source or the merged image, the second is refused.
  json::Value source, sourceLayer;
  double luminance = 100, intensity = 100, fade = 0;
  bool neutralize = false, useSelectionInSource = false, useSelectionInTarget = false;
  channel_cmds::TargetParam target;
  static constexpr std::string_view kNote = "(source: document index; sourceLayer: layer id, default the merged image)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(tone_shown("source", "doc", record::json_type::number, true), self.source)
        .opt("sourceLayer", self.sourceLayer)
        .opt(Param{.key = "luminance", .min = 1, .max = 200}, self.luminance)
        .opt(Param{.key = "intensity", .min = 1, .max = 200}, self.intensity)
        .opt(Param{.key = "fade", .min = 0, .max = 100}, self.fade)
        .opt("neutralize", self.neutralize)
        .opt("useSelectionInSource", self.useSelectionInSource)
        .opt("useSelectionInTarget", self.useSelectionInTarget)
        .hidden("target", self.target);
  }
};

// There is no target here, unlike in the other records: hdr_toning replaces the whole layer stack
// instead of editing one plane.
struct HdrToningParams {
  double radius = 30, strength = 0.5, gamma = 1, exposure = 0, detail = 30, shadow = 0, highlight = 0, vibrance = 0,
         saturation = 20;
  json::Value curve;
  static constexpr std::string_view kNote = "(flattens the image)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Strength and gamma have a lower bound above zero, so a gamma of 0 reaches the routine as
    // 0.1, while exposure and the percentages may be zero or negative.
    v.opt(Param{.key = "radius", .min = 1, .max = 500}, self.radius)
        .opt(Param{.key = "strength", .min = 0.1, .max = 4}, self.strength)
        .opt(Param{.key = "gamma", .min = 0.1, .max = 2}, self.gamma)
        .opt(Param{.key = "exposure", .min = -5, .max = 5}, self.exposure)
        .opt(Param{.key = "detail", .min = -100, .max = 300}, self.detail)
        .opt(Param{.key = "shadow", .min = -100, .max = 100}, self.shadow)
        .opt(Param{.key = "highlight", .min = -100, .max = 100}, self.highlight)
        .opt(Param{.key = "vibrance", .min = -100, .max = 100}, self.vibrance)
        .opt(Param{.key = "saturation", .min = -100, .max = 100}, self.saturation)
        .opt(tone_shown("curve", "[[in,out],\u2026] 0..255", record::json_type::sequence),
             self.curve);
  }
};

// Clamps every ranged number of a record into its key's range (a visitor over its fields;
// fields without a range are left as read).
struct ClampToRanges {
  // Chosen only for a double listed with a full Param. A double listed under a plain string key
  // would match the template below and stay unclamped, so a ranged number has to be written with
  // Param{...}.
  ClampToRanges& opt(const Param& key, double& v) {
    // The test also guards std::clamp, whose behaviour is undefined when the lower bound is above
    // the upper one. A key with equal bounds counts as having no range.
    if (key.min < key.max) v = std::clamp(v, key.min, key.max);
    return *this;
  }
  // Takes the bools, the JSON values and every key that is not a Param, and leaves them alone. It
  // must still return the visitor, or the chain in fields() would not compile.
  template <class K, class T>
  ClampToRanges& opt(const K&, T&) {
    return *this;
  }
  template <class K, class T>
  ClampToRanges& hidden(const K&, T&) {
    return *this;
  }
};

// Works on its own copy, so handlers can pass the const record they were given and keep the
// clamped result beside it.
template <class P>
P clamp_to_ranges(P p) {
  ClampToRanges c;
  P::fields(p, c);
  return p;
}

}  // namespace brevanto::adjust_cmds::tone_records
