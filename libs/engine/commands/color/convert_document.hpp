// Converting a whole document to another colour mode and profile, as the layer copy
// between documents needs it.
//
// What the colour model offers today does the work: pixels change mode through the
// colour model's conversions (CMYK through the CMYK space of the profile on each side),
// effect and fill colours through their in_mode, and the document takes the target's mode
// and profile. A conversion between two different profiles of one RGB, Grayscale or Lab
// mode needs a colour-managed transform the colour model does not have: that is the
// managed-conversion slot below, which the colour-management engine fills at start-up;
// while it is empty such pixels keep their values and only the profile changes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "color/color.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
class Surface;
struct Layer;

namespace color_cmds {

enum class Intent : std::uint8_t { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };

// "perceptual", "relative colorimetric", "saturation", "absolute colorimetric", ASCII case
// and blanks, '-' and '_' ignored; nothing otherwise.
std::optional<Intent> parse_intent(std::string_view text);

// The session's rendering intent ("intent" of the colour settings, relative colorimetric
// when absent or unknown) and black-point compensation ("blackPointCompensation", on by
// default).
Intent session_intent(const Session& s);
bool session_black_point(const Session& s);

// A colour mode with its profile bytes (null: no embedded profile).
struct Profile {
  ColorMode mode = ColorMode::Rgb;
  SharedBytes icc;
};

// The document's own mode and embedded profile. Without an embedded profile the working
// profile of its mode applies; until the colour settings carry working profiles, that is
// the built-in one, represented by null bytes.
Profile document_profile(const Document& doc);

// The slot of the colour-management engine: converts every pixel and layer colour of
// `doc` from its own profile to `to`, and leaves `doc` in `to`'s mode with `to`'s profile.
using ManagedConversion = std::expected<void, EngineError> (*)(Document& doc, const Profile& to,
                                                               Intent intent, bool black_point);
// Installs the slot (null: none); returns the previous one.
ManagedConversion set_managed_conversion(ManagedConversion convert);

// Converts `doc` to `to`: through the managed conversion when one is installed, else with
// the colour model as described above. Afterwards doc.mode and doc.icc_profile are `to`'s.
std::expected<void, EngineError> convert_document(Document& doc, const Profile& to, Intent intent,
                                                  bool black_point);

}  // namespace color_cmds
}  // namespace brevanto
