// Room for artboards: growing the canvas to hold every board, and moving a duplicated
// board beside the existing ones.
//
// Refusal texts:
//   place_copy  NoSuchLayer; Failed "no room for a copy of artboard "{name}" right of it;
//               duplicate it in place ("inPlace": true) and move it"
#pragma once

#include <cstdint>
#include <expected>

#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;

namespace artboard_cmds {

// The gap between a board and a copy placed right of it, and the canvas side limits.
inline constexpr std::int64_t kBoardGap = 100;
inline constexpr std::uint32_t kMaxCanvasSide = 300000;

// Grows the canvas so that every board's right and bottom edges lie inside it (each side
// 1..300000; the canvas never shrinks and its origin stays), then renders derived layer
// pixels again when the size changed.
void fit_canvas(Document& doc);

// When `copy` (a freshly inserted duplicate still lying on its source) is a group with
// artboard settings, moves it and its contents right of its source, 100 pixels past the
// right edge of every board it would overlap there, and widens the canvas to hold it; its
// vertical place never changes. Any other layer is left alone.
std::expected<void, EngineError> place_copy(Document& doc, LayerId copy);

}  // namespace artboard_cmds
}  // namespace brevanto
