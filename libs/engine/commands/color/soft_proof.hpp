// Soft proofing and the gamut warning: the per-document proof state the session keeps
// (not saved, not undone), the commands that set it ("view.proofSetup",
// "view.proofColors", "view.gamutWarning") and the out-of-gamut mask of a document.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "cms/icc/profile.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/model/proof_view.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::color_cmds {

// ProofKind, ProofSetup, ProofView and default_proof_profile: engine/model/proof_view.hpp.

// One byte per canvas pixel, row by row: 255 where the composite's colour lies more than
// `threshold` (CIE76) from its round trip through the setup's profile, 0 elsewhere and
// where alpha is 0 or less; and the count of 255 bytes.
std::expected<std::pair<std::vector<std::uint8_t>, std::uint64_t>, EngineError> gamut_mask(
    const std::shared_ptr<const Document>& doc, const ProofSetup& setup, float threshold);

// The intent's name in replies: "perceptual", "relative", "saturation", "absolute".
std::string_view intent_word(Intent i);

std::vector<CommandSpec> proof_specs();

}  // namespace brevanto::color_cmds
