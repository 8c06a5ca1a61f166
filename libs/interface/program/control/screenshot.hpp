// Window screenshots for automation ("ui.screenshot" {path?, focus?}). The dispatcher
// accepts the request and numbers it; the logic pass asks the window shell for the picture
// no earlier than the third logic pass and once the interface has settled (frame_logic.cpp);
// save_screenshot turns the delivered picture into the reply: the PNG as Base64, or written
// under the automation write root.
//
// Replies: {"base64", "height", "mime": "image/png", "width"}; with a path {"height",
// "path" (as the client sent it), "width"}. Messages: "unknown field `{}` (fields: path,
// focus)", "path must be a string", "focus must be a boolean", "no PNG encoder configured"
// (checked first, a path or not), "automation write authority is not configured", "the
// window shell delivered no picture", and the encoder's and the workspace's own texts.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "interface/core/seams.hpp"
#include "ui/events.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::control {

Disposition ui_screenshot(BrevantoApp& app, ui::Context& ctx, const json::Value& params);

// The whole reply ({"ok", "result"} or {"error", "ok"}) to one delivered picture.
json::Value save_screenshot(BrevantoApp& app, const ui::event::Screenshot& shot, const std::optional<std::string>& path);

}  // namespace brevanto::interface::control
