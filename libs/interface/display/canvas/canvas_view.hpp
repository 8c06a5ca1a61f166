// One canvas view of one document for one frame (canvas_view), and its display step
// (prepare_display): the document through the GPU canvas's tile textures when the
// application has one and the view allows it, else (and within the same frame when the
// GPU refresh reports "over-budget" or "lost") through the CPU canvas texture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct Prepared {
  std::array<float, 4> canvas{};  // the document's screen box
  bool gpu = false;               // the GPU canvas painted the document
};

// Paints the document of `slot` through the view transform inside `clip`.
Prepared prepare_display(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x,
                         std::size_t slot, const ui::Rect& clip, std::optional<std::uint32_t> display);

// Draws and drives the view of document `slot` in `rect` with a copy of its View; answers
// the updated View, which a primary view has already written back into the app.
View canvas_view(BrevantoApp& app, ui::Ui& ui, std::size_t slot, ui::Rect rect, View view, bool primary);

// The texture budget: the memory setting less the history's pixel bytes (0 when negative),
// capped by a quarter of the physical memory (4 GiB when unknown), at least 512 MiB.
std::uint64_t texture_budget(std::uint64_t setting, std::uint64_t history_bytes,
                             std::optional<std::uint64_t> physical);

}  // namespace brevanto::interface::canvas
