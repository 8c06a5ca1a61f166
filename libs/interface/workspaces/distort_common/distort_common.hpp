// What the full-window workspaces that edit one layer share (the Filter Gallery, Liquify,
// the Puppet Warp, the Perspective Warp and the Adaptive Wide Angle): the edited layer's
// pixels, a small GUI image of them, the backdrop under a live preview, the command row of
// their menu ids, and each workspace's place in the Distort record the application keeps
// them in. A workspace includes this header, never another workspace's folder; the Distort
// record and the routing that names every workspace (workspaces/gallery/distort_ui.hpp)
// define these functions.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/core/command_result.hpp"
#include "raster/surface.hpp"

namespace brevanto {
struct Document;
}
namespace brevanto::ui {
class Context;
}
namespace brevanto::interface {
class BrevantoApp;
}
namespace brevanto::interface::liquify_ui {
struct LiquifyDialog;
}
namespace brevanto::interface::perspective_ui {
struct PerspSession;
}
namespace brevanto::interface::puppet_ui {
struct PuppetSession;
}
namespace brevanto::interface::wide_angle_ui {
struct WideAngleDialog;
}

namespace brevanto::interface::distort_ui {

// A GUI image: width x height premultiplied RGBA bytes, row by row.
struct PreviewImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const PreviewImage&) const = default;
};

struct ActivePixels {
  Surface surface;
  LayerId layer{};
  bool smart = false;
};

// The active layer's pixels (a smart object's rendered pixels), or the refusal.
std::expected<ActivePixels, std::string> active_pixels(const BrevantoApp& app);

// The command row of a workspace's menu ids: the workspaces' routing with the context, the
// next frame asked for when it answered (the workspace opens, changes or closes with it).
std::optional<CommandResult> workspace_row(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                                           const json::Value& params);

// A small GUI image of `r` of `surface`: point-sampled by the step that brings the longer
// side to at most `longest` (0: full size), premultiplied as gallery_ui::image_of makes it.
// Sides below 2 count as 1, so an empty rectangle gives one pixel.
PreviewImage surface_image(const Surface& surface, const Rect& r, std::uint32_t longest);

// The backdrop under a workspace's live preview: a copy of `doc` (sharing tiles) in which
// the layer `id` is hidden; an unchanged copy when no layer has that id.
std::shared_ptr<const Document> without_layer(const Document& doc, LayerId id);

// Each workspace's slot of the application's Distort record (empty while it is closed),
// and the running number in the warp workspaces' texture names.
std::optional<liquify_ui::LiquifyDialog>& liquify_slot(const BrevantoApp& app);
std::optional<perspective_ui::PerspSession>& perspective_slot(const BrevantoApp& app);
std::optional<puppet_ui::PuppetSession>& puppet_slot(const BrevantoApp& app);
std::optional<wide_angle_ui::WideAngleDialog>& wide_angle_slot(const BrevantoApp& app);
std::uint64_t& texture_counter(const BrevantoApp& app);

}  // namespace brevanto::interface::distort_ui
