// The full-window workspaces that edit one layer outside the ordinary dialogs, held
// together: the Distort record the application keeps them in, the routing of their
// commands from menus and automation, their Enter and Esc keys, their joint description
// and the edited layer's pixels. The Filter Gallery's, the Liquify, the Puppet Warp and the
// Perspective Warp, the Adaptive Wide Angle and the Dudivavoz Ezada slots are built.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "interface/workspaces/gallery/gallery_model.hpp"
#include "interface/workspaces/liquify/liquify_model.hpp"
#include "interface/workspaces/perspective/perspective_model.hpp"
#include "interface/workspaces/puppet/puppet_model.hpp"
#include "interface/workspaces/wide_angle/wide_angle_model.hpp"

namespace brevanto {
struct Document;
}
namespace brevanto::ui {
class Context;
}
namespace brevanto::interface {
class BrevantoApp;
}
namespace brevanto::interface::vp_ui {
struct VpWorkspace;
}

namespace brevanto::interface::distort_ui {

struct Distort {
  std::optional<gallery_ui::GalleryDialog> gallery;
  std::optional<liquify_ui::LiquifyDialog> liquify;
  std::optional<puppet_ui::PuppetSession> puppet;
  std::optional<perspective_ui::PerspSession> perspective;
  std::optional<wide_angle_ui::WideAngleDialog> wide_angle;
  // Held by a shared pointer: its module includes this one, not the other way round.
  std::shared_ptr<vp_ui::VpWorkspace> vanishing;
  // The running number in the warp workspaces' texture names.
  std::uint64_t texture_counter = 0;
  // {"gallery", "liquify", "perspective", "puppet"}: each workspace's description, null
  // when its slot is empty.
  json::Value describe() const;
};

// The commands of the workspaces: nothing when the command is not their business, else the
// reply or the error.
// `ctx` frees and uploads the workspaces' textures when given.
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params,
                                  ui::Context* ctx = nullptr);
// Enter and Esc of the first open workspace (the Filter Gallery first, then Liquify, whose
// other keys follow); true when one is open, whether or not a key was pressed.
bool keys(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::distort_ui

namespace brevanto::interface::gallery_ui {

// Opens the gallery on the active layer; the refusal text otherwise.
std::optional<std::string> open(BrevantoApp& app);
// Closes the gallery and runs its stack (gallery_model's commit through the application).
std::expected<json::Value, std::string> commit(BrevantoApp& app);

}  // namespace brevanto::interface::gallery_ui
