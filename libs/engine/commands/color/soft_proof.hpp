// Soft proofing and the gamut warning: the per-document proof state the session keeps
// (not saved, not undone), the commands that set it ("view.proofSetup",
// "view.proofColors", "view.gamutWarning") and the out-of-gamut mask of a document.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "cms/icc/profile.hpp"
#include "engine/commands/color/profile_names.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::color_cmds {

// What the display shows while proofing: the proof profile itself, or one of the proof
// simulations of the print and web-export commands (a working plate with its index cyan 0
// to black 3, the working CMY plate, legacy Macintosh RGB, two colour-blindness types).
struct ProofKind {
  enum class Kind : std::uint8_t { Profile, Plate, CmyPlate, LegacyMacRgb, Protanopia, Deuteranopia };
  Kind kind = Kind::Profile;
  std::uint8_t index = 0;  // for Plate
  bool operator==(const ProofKind&) const = default;
};

// The default proof profile, the built-in coated CMYK: one shared copy for the process,
// so that the defaults of a document without a proof entry cost no profile copy.
const SharedProfile& default_proof_profile();

struct ProofSetup {
  std::string profile_name = "working-cmyk";
  SharedProfile profile = default_proof_profile();
  ProofKind kind;
  bool bpc = true;
  bool simulate_paper = false;
  Intent intent = Intent::RelativeColorimetric;
};

struct ProofView : ProofSetup {
  float gamut_threshold = 4.0f;
  bool proof_colors_on = false;
  bool gamut_warning_on = false;
};

// One byte per canvas pixel, row by row: 255 where the composite's colour lies more than
// `threshold` (CIE76) from its round trip through the setup's profile, 0 elsewhere and
// where alpha is 0 or less; and the count of 255 bytes.
std::expected<std::pair<std::vector<std::uint8_t>, std::uint64_t>, EngineError> gamut_mask(
    const std::shared_ptr<const Document>& doc, const ProofSetup& setup, float threshold);

// The intent's name in replies: "perceptual", "relative", "saturation", "absolute".
std::string_view intent_word(Intent i);

std::vector<CommandSpec> proof_specs();

}  // namespace brevanto::color_cmds
