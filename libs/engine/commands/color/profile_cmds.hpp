// "edit.assignProfile" (replace or remove the embedded profile; no pixel changes) and
// "edit.convertToProfile" (convert every pixel and colour to a destination profile).
#pragma once

#include <expected>

#include "engine/commands/color/convert_document.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::color_cmds {

// The colour mode a destination profile converts into (Gray: Grayscale, Rgb, Cmyk, Lab);
// none for every other colour space.
std::optional<ColorMode> mode_of(const profile::ColorSpace& space);

// The document converted to the destination profile in place: its mode becomes the
// profile's, it embeds the profile, its depth stays. "cannot convert to a {} profile" for
// a destination of another colour space, "colour management: {}" when the profiles can't
// be linked; callers convert a copy and drop it on failure.
std::expected<void, EngineError> convert_document(Document& doc, const SharedProfile& destination, Intent intent,
                                                  bool bpc);

// Rows 1 and 2 of the colour command table.
CommandSpec assign_profile_spec();
CommandSpec convert_to_profile_spec();

}  // namespace brevanto::color_cmds
