// The lens filters: Lens Correction ("filter.lensCorrection", Filter > Lens Correction…)
// and batch lens correction ("file.automate.lensCorrection", File > Automate > Lens
// Correction…). Lens Correction runs as an edit job (run_filter_job) so that the window goes
// on drawing while it works; the batch and the other users of run_filter run at once on the
// session's thread.
//
// run_filter is the family's runner: the target ("layer", else the active layer) gets the
// surface step's result in one edit labelled `label`, blended through the selection when
// there is one; a smart object gets a smart filter (the command id, its parameters without
// "layer") instead. A locked pixel or all lock (the layer's or an enclosing group's) is
// refused with `layer "{name}" is locked`; with `unlock` a position-locked "Background"
// first becomes an unlocked "Layer 0". Anything but a pixel layer or a smart object is
// refused with "{label} needs a pixel layer".
//
// Lens Correction reads its sliders leniently (a wrong type is the default, a number out of
// range is clamped), refuses an unknown "edge" or "profile" word and a malformed
// "straighten" line, and stores the effective settings for its smart filter: "profile"
// "generic" with the resolved "focalLength" (or "none"), the final "angle" and "scale", no
// "straighten" or "autoScale", so a re-render without camera data gives the same pixels.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/camera_raw/settings.hpp"
#include "algo/lens/lens.hpp"
#include "algo/wideangle/wideangle.hpp"
#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "codecs/exif_camera.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;

namespace lens_cmds {

// The target's pixel surface and the canvas rectangle to its corrected surface.
using SurfaceStep = std::function<Surface(const Surface& pixels, const Rect& canvas)>;

// The enable test of the geometric lens filters: a pixel layer, or a smart object with
// rendered pixels; else "filters need a pixel layer (active layer is {article} {kind} layer)".
std::optional<std::string> filterable(const Session& s);

// The runner; the changed layer's id, or the first refusal.
std::expected<LayerId, EngineError> run_filter(Session& s, std::string_view id,
                                               std::string_view label, const json::Value& params,
                                               bool unlock, const SurfaceStep& step);

// The command's answer from the changed layer and the milliseconds the step took.
using FilterAnswer = std::function<json::Value(LayerId layer, double ms)>;
// A step that reads an interrupt as it goes: the job's cancel check and progress sink.
using InterruptibleStep = std::function<Surface(const Surface& pixels, const Rect& canvas, const Interrupt& interrupt)>;
// The runner as an edit job (Lens Correction's): the same step on a copy of the document,
// committed as one step when the job ends, the step handed the job's cancel check and
// progress, and the cancel looked at again after the step (a cancelled step's partial
// result is dropped); the refusals above answer before the job starts. `step` and
// `answer` must own what they use.
std::expected<json::Value, EngineError> run_filter_job(Session& s, std::string_view id, std::string_view label,
                                                       const json::Value& params, bool unlock, InterruptibleStep step,
                                                       FilterAnswer answer);

// The Lens Correction settings of `params` over `canvas` (the rectangle auto scale fits),
// with the camera data of the document when it has any; refusals name `id`.
std::expected<lens::LensSettings, EngineError> lens_params(
    std::string_view id, const json::Value& params, const Rect& canvas,
    const std::optional<exif::Camera>& camera);

// The parameters a Lens Correction stores: `params` less "straighten", "autoScale" and
// "layer", with the effective angle, scale, profile and focal length.
json::Value stored_lens_params(const json::Value& params, const lens::LensSettings& settings);

// The handler of "filter.lensCorrection".
std::expected<json::Value, EngineError> lens_correction(Session& s, const json::Value& params);

// The smart-filter step of the lens filters: the surface filtered within `rect`, or none
// when `id` is not one of them or its parameters no longer read.
std::optional<Surface> apply_to_surface(std::string_view id, const json::Value& params,
                                        const Surface& surface, const Rect& rect);
// The family's apply_step hook (commands/registry.hpp).
bool apply_step(std::string_view id, const json::Value& params, const Surface& surface,
                const Surface* mask, const Rect& image, Surface& out);

// The Adaptive Wide Angle settings of `params` (the settings' JSON form, the scale clamped
// to 50..150 and the crop factor to 0.1..10, the focal length filled from the camera data
// when it is 0 or less); refusals "bad params: …", "at most 256 constraints (got N)" and
// "constraint points must be finite".
inline constexpr std::size_t kMaxWideConstraints = 256;
std::expected<wideangle::WideAngle, EngineError> wide_params(
    std::string_view id, const json::Value& params, const std::optional<exif::Camera>& camera);
// The handler of "filter.adaptiveWideAngle".
std::expected<json::Value, EngineError> adaptive_wide_angle(Session& s, const json::Value& params);
// Its smart-filter step: always bicubic.
std::optional<Surface> wide_step(const json::Value& params, const Surface& surface,
                                 const Rect& rect);
CommandSpec adaptive_wide_angle_row();

// The Riveza Voz Filter ("filter.cameraRaw", lens_raw.cpp). Its enable test: filterable,
// then "Riveza Voz Filter needs an RGB or Grayscale document (this one is {mode})".
std::optional<std::string> raw_enabled(const Session& s);
// The settings of `params` (less "layer") through the record's JSON form, the four noise
// values clamped to 0..100; "bad params: {error}" (also for a number beyond the float range)
// as the invalid-parameters error of `id`.
std::expected<camera_raw::CameraRaw, EngineError> raw_params(std::string_view id,
                                                             const json::Value& params);
// The invalid-parameters error of "filter.cameraRaw" with `message`.
EngineError bad(std::string_view message);
// `surface` with `rect` developed by `settings`; an unchanged copy for an empty rectangle,
// identity settings, more than 400 megapixels or a failed allocation.
Surface camera_raw_surface(const Surface& surface, const Rect& rect,
                           const camera_raw::CameraRaw& settings);
// The handler: {"layer", "identity", "ms"}.
std::expected<json::Value, EngineError> camera_raw_cmd(Session& s, const json::Value& params);
// Its smart-filter step.
std::optional<Surface> raw_step(const json::Value& params, const Surface& surface,
                                const Rect& rect);
CommandSpec camera_raw_row();

// The handler of "file.automate.lensCorrection": {"files": [...], "errors": [...]} of the
// per-file service; refusals "missing "input" (folder or array of files)", "missing
// "output"" and the save options' own.
std::expected<json::Value, EngineError> lens_batch(Session& s, const json::Value& params);
CommandSpec lens_batch_row();

// The family's rows.
std::vector<CommandSpec> specs();

}  // namespace lens_cmds
}  // namespace brevanto
