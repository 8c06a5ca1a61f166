// The proof simulations of View › Proof Setup (a working CMYK plate, the CMY plates, a
// legacy Macintosh display, two red-green colour-vision deficiencies) and the 32-bit
// preview's exposure and gamma. The commands store the kind in the document's proof
// record of the session's colour state and turn Proof Colors on; display_lut_with builds
// the canvas lookup table that shows them. Nothing here changes document pixels or
// records an undo step.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/model/color_state.hpp"
#include "engine/model/proof_view.hpp"

namespace brevanto {
class Session;
struct Document;
namespace commands {
struct FamilyServices;
}
}  // namespace brevanto

namespace brevanto::proof_sim {

using color_cmds::ProofKind;

// The nine rows: the eight Proof Setup presets, then 32-bit Preview Options.
std::vector<CommandSpec> specs();

// The kind the text after "view.proofSetup." names ("profile", "workingCyanPlate", …), or
// none.
std::optional<ProofKind> kind_from_id(std::string_view id);
// The reported name of a kind ("workingBlackPlate" for any plate index above 2).
std::string_view kind_id(const ProofKind& kind);

// Stores the kind (and, for the plate kinds, the working CMYK space as the proof profile)
// in the active document's proof record and turns Proof Colors on:
// {"proof", "profile": the proof profile's description, "proofColors": true}.
std::expected<json::Value, EngineError> set_kind(Session& s, ProofKind kind);

// "no document open", or "32-bit Preview Options apply to 32-bit documents".
std::optional<std::string> is_32(const Session& s);

// The canvas lookup table of the document's simulation and 32-bit preview: grid³ RGBA
// cells (grid at least 2), red fastest, alpha 1; none when there is nothing to simulate.
// Colour-management failures are "colour management: {}"; a plate kind over a proof
// profile that is not four-colour fails with "plate previews need a CMYK proof profile".
std::expected<std::optional<std::vector<std::array<float, 4>>>, EngineError> display_lut_with(
    const color_cmds::ColorState& color, const Document& doc, std::size_t grid, bool include_hdr,
    std::optional<std::uint32_t> monitor);

// The family's services: the canvas's proof simulations.
void provide(commands::FamilyServices& services);

// The colour mappings in 32-bit floats, for tests: the sRGB transfer functions, the
// dichromacy simulation (linear-free sRGB in and out, before the monitor conversion) and
// the legacy gamma-1.8 display.
float srgb_decode(float v);
float srgb_encode(float y);
std::array<float, 3> dichromat(const std::array<float, 3>& srgb, bool protanopia);
std::array<float, 3> legacy_mac(const std::array<float, 3>& rgb);
// The 32-bit preview's adjustment of one input channel.
float exposure_gamma(float v, float exposure, float gamma);

}  // namespace brevanto::proof_sim
