// The Liquify workspace in the application: opening it on the active layer (Filter ›
// Liquify…, or "filter.liquify" without parameters), its full-window drawing each frame,
// its keys, its automation through {"ui": ...}, and its end by OK (commit) or Cancel.
//
// The commit runs "filter.liquify" with the recorded strokes before the workspace closes:
// a refusal is shown as the status message with the error mark, the session stays open
// with its strokes, and automation receives the refusal; only a successful run closes it.
// Cancel and a successful commit both remember the options under "filter.liquify".
#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/workspaces/liquify/liquify_model.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::liquify_ui {

// The workspace's command.
inline constexpr std::string_view kLiquifyId = "filter.liquify";

// The maximum texture side of the toolkit (ui::TextureManager::max_side).
inline constexpr std::uint32_t kMaxTextureSide = 16384;

// Opens the workspace on the active layer; the refusal text otherwise (no session is made
// and an open one stays).
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx);
// Runs the strokes and closes on success, as described above; {"committed": true} with the
// command's answer under "result", or the refusal. Nothing open: {"committed": true}.
CommandResult commit(BrevantoApp& app, ui::Context* ctx);
// Closes without sending anything; the options are remembered.
void cancel(BrevantoApp& app, ui::Context* ctx);
// Stores the options in the preferences' dialogs table under "filter.liquify".
void remember(BrevantoApp& app, const LiquifyOpts& opts);
// An automation request ({"commit": true}, {"cancel": true}, options and verbs).
CommandResult control(BrevantoApp& app, ui::Context* ctx, const json::Value& params);
// This frame's key presses while the workspace is open.
void keys(BrevantoApp& app, ui::Context& ctx);
// One pointer event from the canvas view's tool input; false when no session is open.
bool pointer(BrevantoApp& app, const PointerEvent& e, bool alt);
// Brings the proxy and mask textures up to date.
void upload(LiquifyDialog& d, ui::Context& ctx);
// The workspace window, once per frame while a session is open.
void show(BrevantoApp& app, ui::Ui& root);
// The backdrop under the layer: the document without it, rendered reduced to at most
// `longest` on a side one sampled row at a time (never the full-size composite), as
// premultiplied RGBA8; its size in `width` and `height`. Empty without a document.
std::vector<std::uint8_t> backdrop_image(const BrevantoApp& app, LayerId layer, std::uint32_t longest,
                                         std::uint32_t& width, std::uint32_t& height);

std::span<const ui_commands::CommandRow> command_rows();
// Adds the workspace's window to the windows the drawing pass draws.
void install(Seams& seams);

}  // namespace brevanto::interface::liquify_ui
