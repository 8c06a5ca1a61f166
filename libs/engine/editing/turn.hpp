// Canvas turns: flipping or rotating the whole canvas by a multiple of 90 degrees. Every
// pixel plane moves exactly (no resampling): each layer's pixels, its mask and its cached
// renders, the alpha channels, the Quick Mask and the selection; the canvas size swaps for
// quarter turns; layer geometry (vector masks, shapes, text placements, smart-object
// placements, artboards, gradients), paths, guides and colour samplers follow through the
// point transform.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Document;

namespace commands {

// 0 flip horizontal, 1 flip vertical, 2 rotate 180, 3 rotate 90 clockwise,
// 4 rotate 90 counter-clockwise.
enum class TurnKind : std::uint8_t { FlipHorizontal, FlipVertical, Rotate180, Rotate90Cw, Rotate90Ccw };

// The continuous point transform of the turn for a W x H canvas.
Affine turn_transform(TurnKind kind, double width, double height);
// Where the turn sends pixel (x, y) of a W x H canvas, computed in 64 bits; nullopt when
// that lies outside the 32-bit plane (the pixel is dropped).
std::optional<std::array<std::int32_t, 2>> turn_pixel(TurnKind kind, std::uint32_t width,
                                                      std::uint32_t height, std::int32_t x,
                                                      std::int32_t y);

// Turns every pixel plane and mark of the document in place (the edit's copy), reading the
// cancel and reporting progress between layer surfaces; false when cancelled, with the
// copy left half turned for the caller to drop.
bool turn_document(Document& doc, TurnKind kind, const Interrupt& interrupt = interrupt::never());

// The command: one edit labelled `label`, run as an edit job with progress and cancel
// (a cancel leaves the document as it was and records no step); colour samplers follow
// and those that leave the canvas are dropped. NoActiveDocument without a document.
std::expected<json::Value, EngineError> turn(Session& s, std::string_view label, TurnKind kind);

}  // namespace commands
}  // namespace brevanto
