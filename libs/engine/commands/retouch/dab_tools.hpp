// The six dab tools: Blur, Sharpen, Smudge, Dodge, Burn and Sponge change pixels dab by
// dab along a brush stroke instead of copying from a source. A DabTool is one stroke's
// parsed settings; its effect (a stateful per-dab callable) runs on a working copy of the
// target's pixels for every dab, and the working copy is finally mixed back over the
// untouched pixels through the stroke's opacity and the selection. The same DabTool and
// effect serve the live canvas stroke.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string_view>

#include "algo/retouch/dab_kernels.hpp"
#include "base/json.hpp"
#include "color/color.hpp"
#include "engine/session/engine_error.hpp"
#include "paint/retouch/retouch.hpp"

namespace brevanto {

class Session;

namespace retouch_cmds {

struct DabRecord;

struct DabTool {
  enum class Kind : std::uint8_t { Focus, Tone, Sponge, Smudge };
  Kind kind = Kind::Focus;
  // Focus (Blur, Sharpen)
  float strength = 0.5f;  // 0.01..1 (Focus and Smudge)
  float radius = 1.0f;    // px, 1..4: 0.03 x size
  bool sharpen = false;
  bool protect_detail = true;
  // Tone (Dodge, Burn)
  float exposure = 0.5f;  // 0.01..1
  retouch::ToneRange range = retouch::ToneRange::Midtones;
  bool burn = false;
  bool protect_tones = true;
  // Sponge
  bool saturate = false;
  bool vibrance = true;
  // Smudge
  std::optional<std::array<float, 4>> finger_color;
  float size = 1.0f;              // the stroke brush's size the tool was parsed for
  std::string_view label;         // the undo label: "Blur Tool" … "Sponge Tool"
  bool sample_all_layers = false;  // "sampleAllLayers" as given (Blur, Sharpen, Smudge)

  // The tool of command `id` (one of the six) from its parameters. InvalidParams "not a
  // sequential-dab tool", "unknown range `{value}` (shadows|midtones|highlights)",
  // "unknown mode `{value}` (desaturate|saturate)". The session gives only the foreground
  // colour of "fingerPainting".
  static std::expected<DabTool, EngineError> parse(const Session& s, std::string_view id, const json::Value& params,
                                                   float brush_size);
  static std::expected<DabTool, EngineError> parse(const Session& s, std::string_view id, const DabRecord& params,
                                                   float brush_size);

  // A fresh per-dab effect for a target of `format`; `spacing_fraction` is the brush's
  // spacing as a fraction of its size.
  paint::retouch::DabEffect effect(PixelFormat format, float spacing_fraction) const;

  // The margin read around the stroke: ceil(3 radius) + 1 for the Focus kinds, the
  // smudge's reach for the Smudge, 0 otherwise.
  std::int32_t pad() const;
  // The Smudge's reach: ceil(0.5 size) + 2 px.
  std::int32_t smudge_reach() const;
};

}  // namespace retouch_cmds
}  // namespace brevanto
