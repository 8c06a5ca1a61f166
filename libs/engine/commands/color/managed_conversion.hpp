// The engine's whole-document colour conversion through the colour-management engine:
// every pixel surface and every layer colour goes from the document's profile to the
// target profile with the rendering intent and black-point compensation; the work of
// color_cmds::convert_document.
#pragma once

#include <expected>

#include "engine/commands/color/convert_document.hpp"

namespace brevanto::managed_conversion {

// Profiles are the embedded bytes when they parse and belong to the mode's colour family
// (gray for Bitmap, Grayscale and Duotone; RGB for Indexed, RGB and Multichannel; CMYK;
// Lab), else the built-in default of the family. A Duotone document going to a non-gray
// target is first printed through its inks into sRGB. Layer masks are not converted (they
// hold coverage, not colour); adjustment settings and smart-object contents keep their
// numbers. The caller sets the mode and profile afterwards (color_cmds::convert_document).
std::expected<void, EngineError> convert(Document& doc, const color_cmds::ConversionTarget& to, color_cmds::Intent intent,
                                         bool black_point);

}  // namespace brevanto::managed_conversion
