// The Adaptive Wide Angle workspace in the application: Filter › Adaptive Wide Angle… (or
// "filter.adaptiveWideAngle" without parameters) opens it on the active layer, {"ui": ...}
// drives it from automation, the full-window workspace is drawn each frame, and OK runs one
// "filter.adaptiveWideAngle" with the drawn constraints in document pixels. Parameters
// without "ui" go to the engine's command directly.
//
// The commit runs the command before the workspace closes: a refusal becomes the status
// message with the error mark and the workspace stays open with its constraints and
// settings, so nothing drawn is lost; only a successful run closes it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/workspaces/wide_angle/wide_angle_model.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::wide_angle_ui {

inline constexpr std::string_view kWideAngleId = "filter.adaptiveWideAngle";

// Opens a workspace on the active layer, replacing an open one; the refusal text otherwise
// (an open workspace then stays).
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx);
// Runs the command with the workspace's settings and closes it on success, as described
// above. Nothing open: "Adaptive Wide Angle isn't open".
CommandResult commit(BrevantoApp& app, ui::Context* ctx);
// Closes without applying anything.
void cancel(BrevantoApp& app, ui::Context* ctx);
// The command hook: nothing when the parameters are for the engine, else the answer.
std::optional<CommandResult> menu(BrevantoApp& app, ui::Context* ctx, const json::Value& params);
// Writes the proxies into their textures when they changed.
void upload(WideAngleDialog& d, ui::Context& ctx);
// The workspace window, once per frame while one is open.
void show(BrevantoApp& app, ui::Ui& root);
// Escape closes the workspace; the other keys stay with it. True while one is open.
bool keys(BrevantoApp& app, ui::Context& ctx);

std::span<const ui_commands::CommandRow> command_rows();
// Adds the workspace's window to the windows the drawing pass draws.
void install(Seams& seams);

}  // namespace brevanto::interface::wide_angle_ui
