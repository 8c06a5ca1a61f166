// The gradient tool's interface state on the application object: the last click on the
// canvas editor (for double clicks), the canvas gesture in progress, the pending stop edits
// of the stop strips and the cached preview document. Main thread only; never saved.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "doc/model/ids.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::gradient_ui {

// What a press on the canvas editor hit.
enum class GradientHit : std::uint8_t { Start = 0, End = 1, Stop = 2, Midpoint = 3, Line = 4 };

struct LastClick {
  GradientHit hit = GradientHit::Line;
  float location = 0.0f;  // Line
  std::size_t index = 0;  // Stop, Midpoint
  double time = 0.0;      // seconds of the input clock
};

// A new gradient line being dragged; `retarget`: it re-defines the active gradient fill
// layer `layer` instead of creating one.
struct CreateDrag {
  bool retarget = false;
  LayerId layer;
  std::array<float, 2> from{}, to{};
};
// A press on a part of the active layer's editor and its pending command.
struct EditDrag {
  GradientHit hit = GradientHit::Line;
  float location = 0.0f;
  std::size_t index = 0;
  std::string command;
  std::optional<json::Value> params;
  LayerId layer;
  std::array<float, 2> press{};
  bool moved = false;  // latched once the pointer travelled 2 points
};
using GradientDrag = std::variant<std::monostate, CreateDrag, EditDrag>;

// A stop-strip drag's pending edit of a layer's gradient.
struct LayerEdit {
  std::string command = "gradient.fill.stop";
  LayerId layer;
  std::optional<json::Value> params;
};

struct LiveGradient {
  std::optional<LastClick> last_click;
  GradientDrag drag;
  std::optional<json::Value> preset_edit;
  std::optional<LayerEdit> layer_edit;
  std::uint64_t preview_key = 0;
  std::shared_ptr<const Document> preview;
  // The input clock in seconds; empty: the application's last input time. Tests set it.
  std::function<double()> clock;
  // The name the stop strip being drawn logs its place under ("<name> at X,Y WxH"): the
  // Gradient Editor names its own, so that two strips on the screen log apart.
  std::string_view strip_place = "gradient stops";
  // How often the preview document was built (tests).
  std::uint64_t preview_builds = 0;
};

// The application's gradient state, made on first use.
LiveGradient& live(BrevantoApp& app);

// Runs one gradient command through BrevantoApp::run, logged first ("tool runs <id>
// <params>" under brevanto_ui::tools) so that a run can be replayed from the log; true when
// it succeeded.
bool run_logged(BrevantoApp& app, std::string_view id, json::Value params);

}  // namespace brevanto::interface::gradient_ui
