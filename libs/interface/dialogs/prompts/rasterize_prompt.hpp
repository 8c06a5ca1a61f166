// The rasterize prompt: a press with a pixel tool (brushes, erasers, the paint bucket, the
// retouching and toning tools, the Gradient while it paints classic pixels) on a text,
// shape, smart-object or fill layer is stopped before the tool sees it, and a prompt on the
// dialog stack asks whether the layer should be rasterized. OK runs the rasterize command
// of that kind of layer and replays the stopped click on the rasterized layer, so that one
// click with the bucket or the brush takes effect after the answer. Cancel drops both.
//
// The prompt's record: "__rasterize" (the kind: "type", "shape", "smartObject", "fill"),
// "__command" (the kind's rasterize command), "__label" "Brevanto", "message", "layer" (the
// LayerId), "tool" (the tool's name) and "at" ([x, y, pressure] in document pixels).
//
// Whether the replay painted is read from the document's revision counter, which every
// recorded change moves, so it holds also when the undo history is at its state limit.
//
// Messages: "not a rasterize prompt", "the prompt has no layer", and the rasterize
// command's own error text.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::dialogs {
struct Owner;
}

namespace brevanto::interface::rasterize_prompt {

// Whether the tool works on pixels only (the Gradient only while `gradient_classic`).
bool pixel_tool(Tool tool, bool gradient_classic);
// The kind name and layer when the active layer must be rasterized before a pixel tool
// works on it: painting pixels (not a mask or channel), the layer not locked (pixels or
// all, inherited included), and a text, shape, smart-object or fill layer.
std::optional<std::pair<std::string_view, LayerId>> needed(const BrevantoApp& app);
// The canvas asks before a press reaches the tool; true when the press is taken (a prompt
// opened, or one is open already).
bool intercept(BrevantoApp& app, Tool tool, double x, double y, float pressure);
// Opens the prompt; its dialog id.
std::uint64_t open(BrevantoApp& app, std::string_view kind, LayerId layer, Tool tool, double x, double y,
                   double pressure);
bool owns(const json::Object& record);
void body(ui::Ui& ui, const json::Object& record);
// How the stopped click is replayed: the canvas's event entry (canvas::tool_event), handed
// in by the caller so that this module stays below the canvas.
using Replay = void (*)(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& mods);
// OK: {"rasterized": the command's result, "painted": whether the replayed click changed
// the document}. The press and the release go through `replay`.
CommandResult confirm(BrevantoApp& app, const json::Object& record, Replay replay);
// The dialog host's owner of the prompt's records.
dialogs::Owner owner();

}  // namespace brevanto::interface::rasterize_prompt
