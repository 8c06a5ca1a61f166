// The interface side of the automation protocol: one authenticated control request served
// on the main thread. The dispatcher recognises the method (by its exact name), reads and
// checks the parameters, does the work where the session and the interface state live, and
// answers at once or tells the logic pass how the answer comes later (when a background job
// ends). Every command an automation request runs goes through the automation gate: the
// workspace's command authorizer before it is run, the host's command check around
// BrevantoApp::run (so a dialog or an interface command that runs another command cannot
// bypass it) and the session's pre-dispatch hook; script events stay off meanwhile, through
// a hold counted in the session (the preference is never touched).
//
// Methods served here: "engine.execute", "ui.menu.invoke", "engine.commands", "jobs.list",
// "jobs.cancel", "app.open", "app.save", "app.quit", "ui.window.close"; the interface's
// own: "ui.set", "ui.menu.list", "ui.dialog.open", "ui.dialog.set", "ui.dialog.confirm",
// "ui.dialog.apply", "ui.dialog.cancel", "ui.window.open", "ui.context.choose" and
// "ui.gpu.simulateLoss" (ui_state.hpp), "ui.key", "ui.type", "ui.move", "ui.click",
// "ui.pointer", "ui.focus" and "ui.resize" (input.hpp), "ui.screenshot" (screenshot.hpp);
// in a program started with the tests' job hold only, "test.jobHold.arm",
// "test.jobHold.state" and "test.jobHold.release" (job_hold.hpp); every other method
// answers "unknown method `{}`".
//
// Messages: "unknown method `{}`", "missing `command`", "menu command is unavailable while
// a modal dialog is open", "`job` must be a job id", "no running job {}", "missing `path`",
// "automation read authority is not configured", "automation write authority is not
// configured", "no document", "no exporter configured", "pass `path`: a save without one
// writes back only to the document's own PSD, PSB or .qvelt file", "missing `dialog`",
// "missing `window`", "no window {}", "cancelled", and the gate's, the workspace's, the
// engine's and the dialogs' own texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/seams.hpp"

namespace brevanto {
struct OpenSource;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::control {

// The reply builders: {"ok": true, "result": v}; {"ok": false, "error": text}; either, by
// the result.
Disposition ok(json::Value value);
Disposition err(std::string text);
Disposition wrap(CommandResult result);

// The request readers. The wait flag: params.wait when a boolean, else true. A text
// member: the member when params is an object and it is a string. An unsigned member: a
// JSON number written as a non-negative integer (3.0 and 3e0 are not).
bool wait_flag(const json::Value& params);
std::optional<std::string> text_member(const json::Value& params, std::string_view name);
std::optional<std::uint64_t> unsigned_member(const json::Value& params, std::string_view name);
// The workspace's command authorizer, when the host carries the workspace: its refusal
// of running `id` with the parameters, or none.
std::optional<std::string> authorize(const BrevantoApp& app, std::string_view id, const json::Value& params);
// Whether an extension is the native document's, "qvelt" in any letter case.
bool native_extension(std::string_view extension);

// Runs an operation that may start a background job: script events held off meanwhile,
// the started-job slot emptied before and taken after. A started job with `wait` is
// answered when it ends; otherwise the operation's own answer.
Disposition run_waiting(BrevantoApp& app, bool wait, const std::function<CommandResult()>& action);

// Opens a file for automation under a name through the open road, waiting for the open
// job: the import warnings, or a failure text. `contents` are the bytes it was read into,
// when it was (a raw file's development dialog develops them again).
std::expected<std::vector<std::string>, std::string> open_automation_source(
    BrevantoApp& app, const std::string& name, OpenSource source,
    const std::shared_ptr<const std::vector<std::uint8_t>>& contents);
// The same for bytes in memory.
std::expected<std::vector<std::string>, std::string> open_automation_bytes(BrevantoApp& app, const std::string& name,
                                                                           std::vector<std::uint8_t> bytes);
// Saves the active document beneath the write root as a save job: {"path", "job",
// "pending"}, or a failure text. The document keeps its own file and changed state.
CommandResult save_automation_with(BrevantoApp& app, const std::optional<std::string>& path,
                                   std::optional<std::uint32_t> tga_bits);

// Removes every extra document window with the id; whether one was removed.
bool close_window(BrevantoApp& app, std::uint64_t id);

// Serves one request.
Disposition dispatch(BrevantoApp& app, ui::Context& ctx, ControlRequest& request);

// Fills the control-dispatch slot.
void install(Seams& seams);

}  // namespace brevanto::interface::control
