// Image › Mode conversions between Grayscale, RGB, CMYK and Lab ("image.mode.rgb",
// "image.mode.grayscale", "image.mode.cmyk", "image.mode.lab"): the document goes from
// its own profile into a profile of the target's family through the whole-document
// conversion (color_cmds::convert_document), one undo step "Mode Change". A Multichannel
// document is rebuilt from its inks instead (mode/multichannel.hpp).
//
// Replies: null when the document already is in the target mode and no "profile" is
// given (no undo step); {"profile", "intent", "bpc"} after a profile conversion; the
// reply of from_multichannel from a Multichannel document.
//
// Refusals (EngineError::Failed unless named; the document and history stay as they were):
//   NoActiveDocument
//   "a Multichannel document can't be converted to {Mode}"
//   the error of ColorState::resolve for a "profile" text
//   "profile `{description}` is {space}; the document is {Mode}"
//   "unknown intent `{text}` (perceptual|relative|saturation|absolute)"
//   the error of convert_document
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "color/color.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace mode_cmds {

// The mode rows' settings as read from their parameters: "profile" of any JSON type,
// "intent" when it is text, "bpc" when it is a boolean.
struct ModeRequest {
  std::optional<json::Value> profile;
  std::optional<std::string> intent;
  std::optional<bool> bpc;
};

std::expected<json::Value, EngineError> convert_mode(Session& s, ColorMode target, const ModeRequest& request);

}  // namespace mode_cmds
}  // namespace brevanto
