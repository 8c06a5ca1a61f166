// The raw development dialog's command handler: "filter.cameraRaw" with {} opens the dialog
// on the active layer, {"smartFilter": {"layer", "index"}} on a smart filter, and {"ui": ...}
// drives it (opening it first): "set" settings by their JSON names, "view" (center, hand,
// zoom), "scope" (the scope state's members and the sampler list), "before", then "commit"
// or "cancel". A request is checked whole before anything changes and answered with the
// dialog's state report. Other parameter objects go on to the engine's filter command.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Context;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::camera_raw_ui {

struct CameraRawDialog;
struct CameraRawUi;

// Nothing when declined, else the reply or the error message.
std::optional<CommandResult> menu(BrevantoApp& app, ui::Context* ctx, std::string_view id, const json::Value& params);

// The state report of the open dialog (members sorted by name).
json::Value describe(const CameraRawDialog& d, const CameraRawUi& state);

}  // namespace brevanto::interface::camera_raw_ui
