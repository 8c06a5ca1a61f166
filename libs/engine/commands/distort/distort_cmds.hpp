// The distortion commands: warps that reshape a layer's pixels geometrically, run as edit
// jobs off the session's thread. This family holds the shared runner and enable tests and, so
// far, Liquify ("filter.liquify") and Puppet Warp; Perspective Warp reuses run_on_layer.
//
// run_on_layer applies a command's warp to one target layer in one edit transaction: a
// smart object gets a smart filter (the command id, its parameters without "layer",
// Normal, opacity 1, visible) instead of a pixel change; other layers are refused when the
// pixels or all lock holds on them or an enclosing group (and, for the warps that move
// content, the position lock, after a Background layer became "Layer 0"), and when they are
// not pixel layers ("{label} needs a pixel layer (rasterize it first)"). A call commits
// exactly one undo step labelled `label`, or changes nothing.
//
// Liquify replays its "strokes" on a fresh field over the canvas at "meshSize" pixels per
// node (default 2, 4 above 4,200,000 canvas pixels), renders the layer through it and fades
// between the old and the new pixels by the selection's coverage. A field the canvas and
// mesh size would make larger than the field's bound is refused (Failed) before anything
// is allocated or changed.
//
// Perspective Warp pulls the layer through its planes' seamless mapping (the pixels with the
// requested interpolation, a linked mask bilinearly); under a selection only the selected
// pixels move, composited over the rest. Planes that all stay put change nothing (except on
// a smart object, which gets its filter all the same).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/liquify/field.hpp"
#include "algo/puppet/puppet.hpp"
#include "algo/perspective/perspective.hpp"
#include "algo/transform/warp.hpp"
#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;

namespace distort_cmds {

// A command's warp of the target's pixel surface, given the document's selection and the
// job's interrupt: the warp reports the fraction of its rendering done through it and, once
// its check asks to stop, gives up within a band with EngineError::cancelled().
using SurfaceWarp = std::function<std::expected<Surface, EngineError>(const Surface& pixels, const Surface* selection,
                                                                      const Interrupt& interrupt)>;
// The warp of a linked layer mask's surface, given the job's cancel check (no progress):
// once the check asks to stop it gives up within a band with EngineError::cancelled(); a
// failed allocation refuses the edit, so the mask never stays behind the pixels it masks.
using MaskWarp = std::function<std::expected<Surface, EngineError>(const Surface& mask, const Interrupt& interrupt)>;

// Adds a command's own members to the runner's answer, on the session's thread.
using Finish = std::function<void(json::Object& answer)>;

// The runner: {"layer": id, "changed": true}, or the first refusal. The warp runs as an edit
// job (the window goes on drawing, the job can be cancelled), so `surface_warp` and
// `mask_warp` must own what they use; with background jobs off it runs at once and this is
// the final answer. `finish` adds members to every successful answer. The job's progress
// follows the surface warp's bands (up to 0.95, then 1 when the job ends); a cancel stops the
// warp within a band and the job then changes nothing and records no step.
std::expected<json::Value, EngineError> run_on_layer(Session& s, std::string_view id, std::string_view label,
                                                     const json::Value& params, bool convert_background,
                                                     SurfaceWarp surface_warp, MaskWarp mask_warp = {},
                                                     Finish finish = {});

// The enable tests of the Edit-menu and the Smart Objects-menu variants.
std::optional<std::string> pixel_layer(const Session& s);
std::optional<std::string> smart_layer(const Session& s);

// The Liquify parameters: the strokes in order and the mesh size.
struct LiquifyParams {
  std::vector<liquify::LiquifyStroke> strokes;
  double mesh_size = 2;
};

// The reader, naming `id` in its errors; `canvas` decides only the default mesh size.
std::expected<LiquifyParams, EngineError> liquify_params(std::string_view id, const json::Value& params,
                                                         const Rect& canvas);
// The default mesh size of a canvas: 2 up to 4,200,000 pixels, 4 above.
double default_mesh_size(const Rect& canvas);

// The handler of "filter.liquify".
std::expected<json::Value, EngineError> liquify(Session& s, const json::Value& params);

// `pixels` faded from `before` by the selection's coverage, over the union of both
// surfaces' content bounds; `pixels` is pruned afterwards.
void blend_by_selection(const Surface& before, Surface& pixels, const Surface& selection);

// ---- Puppet Warp ("edit.puppetWarp", "layer.smartObjects.puppetWarp") ----
//
// The pins, mode, density and expansion read and checked; an unchanged pin list (every dst
// equal to its src, rotations whole turns or absent) on a pixel layer answers "changed":
// false without a step. The warp gives the layer an alpha channel, moves only the selected
// pixels under a selection, refuses a deformed box of more than 2^30 pixels (invalid
// parameters) and an allocation the machine cannot hold ("not enough memory for this
// operation (...); the document was not changed").
using puppet::PuppetParams;

// The reader, naming `id` in its errors.
std::expected<PuppetParams, EngineError> puppet_params(std::string_view id, const json::Value& params);
// "interpolation": "nearest"/"nearestNeighbor", "bilinear", anything else bicubic.
transform::Interp puppet_interp(const json::Value& params);
// Whether no pin moves or turns.
bool pins_unchanged(std::span<const puppet::PuppetPin> pins);
// The surface warped over its content bounds; none beyond 2^30 pixels; a copy when the pins
// change nothing or the surface is empty.
std::expected<std::optional<Surface>, AllocationError> puppet_surface(const Surface& surface, const PuppetParams& p,
                                                                      transform::Interp interp);
// The same, interruptible (puppet::puppet_warp's interruptible form): a cancel gives
// EngineError::cancelled(), a failed allocation the "not enough memory" refusal.
std::expected<std::optional<Surface>, EngineError> puppet_surface(const Surface& surface, const PuppetParams& p,
                                                                  transform::Interp interp, const Interrupt& interrupt);
// The handler of both ids.
std::expected<json::Value, EngineError> puppet(Session& s, const json::Value& params, std::string_view id);
// The smart-filter step of both ids: none when the params no longer read; an over-stretched
// warp passes the surface through.
std::optional<Surface> puppet_filter_step(std::string_view id, const json::Value& params, const Surface& surface);
// The two rows.
std::vector<CommandSpec> puppet_specs();

// The Perspective Warp planes of `params`, straightened as "straighten" says, or the
// refusal naming `id`.
std::expected<std::vector<perspective::Plane>, EngineError> perspective_params(std::string_view id,
                                                                               const json::Value& params);
// The "interpolation" of Perspective Warp: "nearest" or "nearestNeighbor", "bilinear", else
// bicubic (absent, not a text, any other text).
transform::Interp perspective_interpolation(const json::Value& params);
// `surface` warped through the planes' mapping over its content bounds; an unchanged copy
// when every plane is an identity, the surface is empty or the mapping cannot be built; the
// "too large" AllocationError, before anything is drawn, when the warped box would cover
// more than 2^30 pixels.
std::expected<Surface, AllocationError> perspective_surface(const Surface& surface,
                                                            const std::vector<perspective::Plane>& planes,
                                                            transform::Interp interp);
// The same, interruptible (warp::warp_mesh_surface's interruptible form): a cancel gives
// EngineError::cancelled(), a box too large or a failed allocation the command's "not enough
// memory" refusal.
std::expected<Surface, EngineError> perspective_surface(const Surface& surface,
                                                        const std::vector<perspective::Plane>& planes,
                                                        transform::Interp interp, const Interrupt& interrupt);
// The handler of both Perspective Warp ids; `id` names the smart filter and the errors.
std::expected<json::Value, EngineError> perspective(Session& s, const json::Value& params, std::string_view id);
// The two Perspective Warp rows.
std::vector<CommandSpec> perspective_specs();

// The smart-filter step of the distortion ids: the filtered surface, or nothing when the id
// is not one of them or its parameters no longer read.
std::optional<Surface> apply_to_surface(std::string_view id, const json::Value& params, const Surface& surface,
                                        const Rect& bounds);
// The family's apply_step hook (commands/registry.hpp): apply_to_surface over `image`.
bool apply_step(std::string_view id, const json::Value& params, const Surface& surface, const Surface* mask,
                const Rect& image, Surface& out);

// The family's rows.
std::vector<CommandSpec> specs();

}  // namespace distort_cmds
}  // namespace brevanto
