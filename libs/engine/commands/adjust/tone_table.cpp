// The tone commands of Image › Adjustments that change pixels directly (Shadows/Highlights,
// Replace Color, Match Color, HDR Toning) and the listing of the built-in colour-lookup
// looks: their parameter records and registry rows. The four tone routines they run are not
// in this build, so each of those handlers refuses, naming what it needs; the rows, their
// summaries and enable tests are final, so menus, automation and recorded actions see the
// commands as they will be.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::adjust_cmds {

namespace {

using commands::Param;

constexpr std::array<std::string_view, 2> kToneMenu{"Image", "Adjustments"};

constexpr Param tone_shown(std::string_view key, std::string_view shown) {
  return Param{.key = key, .shown = shown, .bare = true};
}

struct ShadowsHighlightsParams {
  double shadowAmount = 35, shadowTone = 50, shadowRadius = 30, highlightAmount = 0, highlightTone = 50,
         highlightRadius = 30, color = 20, midtone = 0, blackClip = 0.01, whiteClip = 0.01;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "shadowAmount", .min = 0, .max = 100}, self.shadowAmount)
        .opt(Param{.key = "shadowTone", .min = 0, .max = 100}, self.shadowTone)
        .opt(Param{.key = "shadowRadius", .min = 0, .max = 2500}, self.shadowRadius)
        .opt(Param{.key = "highlightAmount", .min = 0, .max = 100}, self.highlightAmount)
        .opt(Param{.key = "highlightTone", .min = 0, .max = 100}, self.highlightTone)
        .opt(Param{.key = "highlightRadius", .min = 0, .max = 2500}, self.highlightRadius)
        .opt(Param{.key = "color", .min = -100, .max = 100}, self.color)
        .opt(Param{.key = "midtone", .min = -100, .max = 100}, self.midtone)
        .opt(Param{.key = "blackClip", .min = 0, .max = 50}, self.blackClip)
        .opt(Param{.key = "whiteClip", .min = 0, .max = 50}, self.whiteClip);
  }
};

struct ReplaceColorParams {
  json::Value color;
  double fuzziness = 40, hue = 0, saturation = 0, lightness = 0;
  static constexpr std::string_view kNote = "(color: \"#rrggbb\", default the foreground colour)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("color", self.color)
        .opt(Param{.key = "fuzziness", .min = 0, .max = 200}, self.fuzziness)
        .opt(Param{.key = "hue", .min = -180, .max = 180}, self.hue)
        .opt(Param{.key = "saturation", .min = -100, .max = 100}, self.saturation)
        .opt(Param{.key = "lightness", .min = -100, .max = 100}, self.lightness);
  }
};

struct MatchColorParams {
  json::Value source, sourceLayer;
  double luminance = 100, intensity = 100, fade = 0;
  bool neutralize = false, useSelectionInSource = false, useSelectionInTarget = false;
  static constexpr std::string_view kNote = "(source: document index; sourceLayer: layer id, default the merged image)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(tone_shown("source", "doc"), self.source)
        .opt("sourceLayer", self.sourceLayer)
        .opt(Param{.key = "luminance", .min = 1, .max = 200}, self.luminance)
        .opt(Param{.key = "intensity", .min = 1, .max = 200}, self.intensity)
        .opt(Param{.key = "fade", .min = 0, .max = 100}, self.fade)
        .opt("neutralize", self.neutralize)
        .opt("useSelectionInSource", self.useSelectionInSource)
        .opt("useSelectionInTarget", self.useSelectionInTarget);
  }
};

struct HdrToningParams {
  double radius = 30, strength = 0.5, gamma = 1, exposure = 0, detail = 30, shadow = 0, highlight = 0, vibrance = 0,
         saturation = 20;
  json::Value curve;
  static constexpr std::string_view kNote = "(flattens the image)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 1, .max = 500}, self.radius)
        .opt(Param{.key = "strength", .min = 0.1, .max = 4}, self.strength)
        .opt(Param{.key = "gamma", .min = 0.1, .max = 2}, self.gamma)
        .opt(Param{.key = "exposure", .min = -5, .max = 5}, self.exposure)
        .opt(Param{.key = "detail", .min = -100, .max = 300}, self.detail)
        .opt(Param{.key = "shadow", .min = -100, .max = 100}, self.shadow)
        .opt(Param{.key = "highlight", .min = -100, .max = 100}, self.highlight)
        .opt(Param{.key = "vibrance", .min = -100, .max = 100}, self.vibrance)
        .opt(Param{.key = "saturation", .min = -100, .max = 100}, self.saturation)
        .opt(tone_shown("curve", "[[in,out],\u2026] 0..255"), self.curve);
  }
};

// The refusal of a tone command whose routine is missing.
EngineError tone_missing(std::string_view label) {
  return EngineError::failed(std::string(label) +
                             " is not available in this build: it needs the tone routines, which are not built yet");
}

std::expected<json::Value, EngineError> shadows_highlights(Session&, const ShadowsHighlightsParams&) {
  return std::unexpected(tone_missing("Shadows/Highlights"));
}
std::expected<json::Value, EngineError> replace_color(Session&, const ReplaceColorParams&) {
  return std::unexpected(tone_missing("Replace Color"));
}
std::expected<json::Value, EngineError> match_color(Session&, const MatchColorParams&) {
  return std::unexpected(tone_missing("Match Color"));
}
std::expected<json::Value, EngineError> hdr_toning(Session&, const HdrToningParams&) {
  return std::unexpected(tone_missing("HDR Toning"));
}
std::expected<json::Value, EngineError> list_looks_cmd(Session&, const commands::NoParams&) { return list_looks(); }

}  // namespace

std::vector<CommandSpec> specs() {
  using commands::command;
  // Every row of Image › Adjustments can be faded (Edit › Fade), the listing included: the
  // trait belongs to the menu's rows, and Fade finds nothing to fade after a listing.
  return {
      command<ShadowsHighlightsParams, shadows_highlights>("image.adjustments.shadowsHighlights",
                                                           "Shadows/Highlights\u2026", kToneMenu, has_adjustable,
                                                           std::nullopt, true, kFadeable | kFollowsChannelTarget),
      command<ReplaceColorParams, replace_color>("image.adjustments.replaceColor", "Replace Color\u2026", kToneMenu,
                                                 commands::has_pixel_or_channel, std::nullopt, true, kFadeable | kFollowsChannelTarget),
      command<MatchColorParams, match_color>("image.adjustments.matchColor", "Match Color\u2026", kToneMenu,
                                             commands::has_pixel_or_channel, std::nullopt, true, kFadeable | kFollowsChannelTarget),
      command<HdrToningParams, hdr_toning>("image.adjustments.hdrToning", "HDR Toning\u2026", kToneMenu,
                                           color_cmds::has_doc, std::nullopt, true, kFadeable | kFollowsChannelTarget),
      command<commands::NoParams, list_looks_cmd>("image.adjustments.colorLookup.list", "List Color Lookup Looks", {},
                                                  brush_cmds::always, std::nullopt, false, kFadeable | kFollowsChannelTarget),
  };
}

}  // namespace brevanto::adjust_cmds
