/*
 * Computes the next size or hardness of the current brush and passes it on as a patch. The
 * stepping functions are pure arithmetic; the handlers read the brush, step the value and return
 * the answer or refusal of set_brush unchanged, so nothing here writes the brush itself.
 */
#include "engine/commands/paint/brush_key_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <expected>

#include "base/json.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::brush_key_cmds {

namespace {

// JSON has no NaN or infinity, so a non-finite value is written as null.
json::Value number(float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(nullptr); }

std::expected<json::Value, EngineError> set_member(Session& s, std::string_view key, float value) {
  return brush_cmds::set_brush(
      s, json::Value(json::Object{{"brush", json::Value(json::Object{{std::string(key), number(value)}})}}));
}

template <bool Up>
std::expected<json::Value, EngineError> size_key(Session& s, const commands::NoParams&) {
  return set_member(s, "size", stepped_size(brush_state(s).brush.size, Up));
}

template <bool Up>
std::expected<json::Value, EngineError> hardness_key(Session& s, const commands::NoParams&) {
  return set_member(s, "hardness", stepped_hardness(brush_state(s).brush.hardness, Up));
}

}  // namespace

float stepped_size(float s, bool up) {
  float next;
  if (up) {
    // The s + 1 keeps small sizes growing: 1 × 1.25 rounds back to 1, so the step gives 2, while
    // 10 gives 13.
    next = std::max(std::round(s * 1.25f), s + 1.0f);
  } else {
    next = std::round(s / 1.25f);
    // Between 1.875 and 2.5 the rounding gives the size back; the key still steps down.
    if (next >= s) next = std::ceil(s) - 1.0f;
  }
  // A NaN size is returned as it is, and number then sends it as null; positive infinity is
  // clamped to 5000.
  if (std::isnan(next)) return next;
  return std::clamp(next, 1.0f, 5000.0f);
}

float stepped_hardness(float h, bool up) {
  // A hardness of 0.6 is 2.4 quarters and snaps to 2, so up gives 0.75 and down 0.25.
  const float q = std::clamp(std::round(h * 4.0f) + (up ? 1.0f : -1.0f), 0.0f, 4.0f);
  return q * 0.25f;
}

std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::NoParams;
  const auto always = brush_cmds::always;
  return {
      command<NoParams, size_key<false>>("tools.decreaseBrushSize", "Decrease Brush Size", {}, always, "[", true,
                                         kNoJobConflict),
      command<NoParams, size_key<true>>("tools.increaseBrushSize", "Increase Brush Size", {}, always, "]", true,
                                        kNoJobConflict),
      command<NoParams, hardness_key<false>>("tools.decreaseBrushHardness", "Decrease Brush Hardness", {}, always,
                                             "Shift+[", true, kNoJobConflict),
      command<NoParams, hardness_key<true>>("tools.increaseBrushHardness", "Increase Brush Hardness", {}, always,
                                            "Shift+]", true, kNoJobConflict),
  };
}

}  // namespace brevanto::brush_key_cmds
