// The Move Tool's records between frames, kept in the canvas's ToolStates: the drag
// modifiers of the gesture in progress, the preview of a layer move, the rubber band that
// selects layers and the hover highlight of the last frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::canvas {

// The Move Tool's rubber band that selects layers.
struct MoveBox {
  std::array<double, 2> start{0.0, 0.0}, current{0.0, 0.0};
  std::uint8_t state = 2;  // 0 active (replace), 1 active (add), 2 idle
};

// The Move Tool's drag modifiers of the gesture in progress (reset by every press).
struct MoveDragState {
  std::optional<std::array<double, 2>> start;       // the press position
  std::optional<std::array<double, 2>> last_delta;  // handed out at the previous event
  bool alt_at_press = false;  // cleared once the Alt duplicate was attempted
  bool duplicated = false;    // an Alt duplicate ran and succeeded
  std::uint64_t undo_before = 0;  // undo states of the document just before it
  std::uint64_t revision_after = 0;  // the document's revision right after it
  std::vector<LayerId> copies;       // the layers it made
};

// The Move Tool's preview of a layer move in progress: a preview document for every new
// whole-pixel offset of the drag, and what the canvas needs to refresh only what moved.
struct MovePreview {
  std::vector<LayerId> layers;   // the moved layers (top level, links included)
  std::vector<LayerId> members;  // every layer inside the moved subtrees, walk order
  std::vector<std::array<std::int32_t, 2>> offsets;  // oldest first; the last is `document`'s
  std::uint64_t doc_id = 0;
  std::uint64_t revision = 0;
  Rect canvas;
  std::shared_ptr<const Document> document;
  bool bounded = true;  // `bounds` holds everything the move can change
  Rect bounds;
  bool floating = false;
};

// The Move Tool's hover highlight of the last frame (move_hover): what it was computed for
// and the outline it gave.
struct MoveHoverRecord {
  std::uint64_t doc = 0, revision = 0;
  std::int32_t x = 0, y = 0;
  bool group = false;
  std::optional<Rect> outline;
};

// The Move Tool's records together.
struct MoveToolState {
  MoveDragState drag;
  std::optional<MovePreview> preview;
  MoveBox box;
  std::optional<MoveHoverRecord> hover;
};

namespace move_ui {

// The Move Tool's records in the canvas's tool input (kept in its ToolStates).
inline MoveToolState& state_of(ToolInput& tools) { return tools.states.get<MoveToolState>(); }
inline const MoveToolState& state_of(const ToolInput& tools) { return tools.states.get<MoveToolState>(); }

}  // namespace move_ui

}  // namespace brevanto::interface::canvas
