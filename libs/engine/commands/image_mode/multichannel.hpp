// Multichannel conversion: "image.mode.multichannel" (to_multichannel) flattens a
// Grayscale, RGB, CMYK, Lab or Duotone document into ink channels (spot channels of
// coverage, 1 = full ink) and removes its layers, one undo step "Multichannel";
// from_multichannel rebuilds a one-layer Grayscale, RGB, CMYK or Lab document from the
// inks for the mode rows (mode/mode_convert.hpp). Channel arithmetic only: the embedded
// profile takes no part.
//
// Inks by source mode: RGB Cyan/Magenta/Yellow = 1 − R, G, B; CMYK Cyan/Magenta/Yellow/
// Black = the samples; Lab "Alpha 1".."Alpha 3" = 1 − the encoded L, a, b; Grayscale (and
// a Duotone without inks) Black = 1 − grey; Duotone one channel per ink, its transfer
// curve of 1 − grey.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "color/color.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
struct CommandSpec;

namespace multichannel_cmds {

// Nothing when the command can run; "no document open", or "Multichannel needs an RGB,
// CMYK, Lab, Grayscale or Duotone image (the document is {Mode})".
std::optional<std::string> enabled(const Session& s);

// {"mode":"multichannel","channels":[names of the new inks]}; the parameters are not read.
std::expected<json::Value, EngineError> to_multichannel(Session& s, const json::Value& params);

// Rebuilds `doc` (a Multichannel document, the edit's copy) in `target` (Grayscale, Rgb,
// Cmyk or Lab): {"mode", "from":"multichannel", "converted":"channels"|"appearance"}.
// The interrupt is read between the inks read (or after the composite) and the new layer,
// and told the share done; once it asks to stop the answer is Cancelled and `doc` is left
// half-made for the caller, whose copy it is, to drop.
std::expected<json::Value, EngineError> from_multichannel(Document& doc, ColorMode target,
                                                          const Interrupt& interrupt = interrupt::never());

// The family's one row, "image.mode.multichannel".
std::vector<CommandSpec> specs();

}  // namespace multichannel_cmds

namespace mode_cmds {
using multichannel_cmds::from_multichannel;
}

}  // namespace brevanto
