// Converting a whole document to another colour mode and profile, as the layer copy
// between documents needs it: every pixel surface and every layer colour goes from the
// document's profile to the target profile through the colour-management engine
// (commands/color/managed_conversion.hpp), with the rendering intent and black-point
// compensation, and the document takes the target's mode and profile.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "cms/icc/profile.hpp"
#include "color/color.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
class Surface;
struct Layer;

namespace color_cmds {

// The colour engine's rendering intents (cms/icc/profile.hpp), parsed by
// brevanto::parse_intent.
using Intent = ::brevanto::Intent;

// The session's rendering intent ("intent" of the colour settings, relative colorimetric
// when unknown) and black-point compensation ("bpc" of the colour settings).
Intent session_intent(const Session& s);
bool session_black_point(const Session& s);

// A colour mode with its profile bytes (null: no embedded profile).
struct ConversionTarget {
  ColorMode mode = ColorMode::Rgb;
  SharedBytes icc;
};

// The document's own mode and embedded profile as a conversion target. The profile both
// sides of a conversion mean is profile_for (engine/model/profile_names.hpp):
// bytes that parse and fit the mode's family, else the built-in default of the family.
ConversionTarget conversion_target(const Document& doc);

// Converts `doc` to `to` through the colour-management engine; fails with the engine's
// error when no transform can be built, leaving `doc` part-converted (callers convert a
// copy). Afterwards doc.mode and doc.icc_profile are `to`'s.
std::expected<void, EngineError> convert_document(Document& doc, const ConversionTarget& to, Intent intent,
                                                  bool black_point);

}  // namespace color_cmds
}  // namespace brevanto
