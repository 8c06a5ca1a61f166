// Apply Image and Calculations: a channel source blended pixel by pixel into the active
// layer or the targeted alpha, spot or Quick Mask channel ("image.applyImage"), or two
// one-plane sources blended into a new alpha channel, a new grayscale document or the
// selection ("image.calculations"). Both read every source before their edit starts, so a
// refusal changes nothing; both are one undo step ("Apply Image", "Calculations"), except
// a new document, which opens with a history of its own.
//
// Refusals besides those of the channel sources (channel_sources.hpp):
//   InvalidParams (id) "unsupported blending `{name}`"     a mode without a per-channel
//                                                          formula, or no mode at all
//   NoActiveDocument
//   Failed "no alpha channel {i} (document has {count})", "not in Quick Mask mode"
//   Failed "no active layer", the paint-surface refusals (locks, kind),
//   Failed "the target layer's format doesn't match the document"
//   InvalidParams "image.calculations" "unknown result `{r}` (newChannel|newDocument|selection)"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace channel_cmds {

// How a source value s combines with a destination value d: a blend mode with a
// per-channel formula, or the arithmetic Add and Subtract with a scale and an offset.
struct Blending {
  enum class Kind : std::uint8_t { Mode, Add, Subtract };
  Kind kind = Kind::Mode;
  BlendMode mode = BlendMode::Multiply;
  float scale = 1.0f;   // Add and Subtract only: 1..2
  float offset = 0.0f;  // Add and Subtract only: a fraction, -1..1

  // From the parameters' "blending" (a name, case ignored; "multiply" when it is not a
  // text), "scale" (clamped to 1..2) and "offset" (clamped to -255..255, then / 255).
  // "add" and "subtract" are the arithmetic kinds; other names go through the shared
  // blend-mode name reader. Refused: "unsupported blending `{name}`", lower-cased.
  static std::expected<Blending, std::string> parse(const json::Value& params);

  // The combined value, within 0..1 (a NaN gives 0).
  float apply(float d, float s) const;
};

// The handlers.
std::expected<json::Value, EngineError> apply_image(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> calculations(Session& s, const json::Value& params);

// Enable test of Apply Image: the Quick Mask with the composite targeted, an existing
// alpha or spot channel targeted, or a pixel layer active.
std::optional<std::string> has_apply_target(const Session& s);

// The rows of "image.applyImage" and "image.calculations", in table order.
std::vector<CommandSpec> apply_specs();

}  // namespace channel_cmds
}  // namespace brevanto
