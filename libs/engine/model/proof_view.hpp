// The per-document soft-proof state the session's colour state keeps (not saved, not
// undone): the proof profile and simulation, the rendering options, and whether Proof
// Colors and the gamut warning are on. The commands that set it are the colour family's
// (commands/color/soft_proof.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "cms/icc/profile.hpp"
#include "engine/model/profile_names.hpp"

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

}  // namespace brevanto::color_cmds
