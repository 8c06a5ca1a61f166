// The tool modules: a folder whose tools work on the canvas through the canvas's handler
// table, draw over the active document's view, fill the options bar for their tools and
// keep floating windows of their own gives one module, and the canvas, the options bar and
// the frame's drawing pass call the modules (joined in interface/program/tool_rows.cpp) without
// naming the folder. An empty hook answers nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
enum class CursorIcon : std::uint8_t;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct CanvasState;
struct ViewXform;
}  // namespace canvas
namespace panels {
struct BarRow;
}
}  // namespace brevanto::interface

namespace brevanto::interface::ui_tools {

struct ToolModule {
  std::string_view name;
  // Puts its pointer handlers into the canvas's handler table when the canvas is made.
  void (*install)(canvas::CanvasState&) = nullptr;
  // Draws over the active document's view, after the other tools' overlays.
  void (*overlay)(BrevantoApp&, ui::Painter&, const canvas::ViewXform&) = nullptr;
  // Draws the options bar's row of the current tool; true when the tool is one of its own.
  bool (*options_bar)(BrevantoApp&, ui::Ui&, const panels::BarRow&, Tool) = nullptr;
  // Its floating windows and dialogs, once a frame.
  void (*windows)(BrevantoApp&, ui::Ui& root) = nullptr;
  // The mouse cursor over a document point of the active view while `tool` is current;
  // none leaves the choice to the canvas.
  std::optional<ui::CursorIcon> (*cursor)(const BrevantoApp&, Tool, std::array<double, 2> doc_point) = nullptr;
};

// Every folder's tool modules (interface/program/tool_rows.cpp lists the folders).
std::span<const ToolModule> tool_modules();

}  // namespace brevanto::interface::ui_tools
