// The Set Black, Neutral Gray and White Point pickers of Curves: one colour, sampled from
// the document's composite or given, changes the curves so that it becomes black, white
// or a neutral grey of its own luminance. All refusals are InvalidParams with the id
// "curves eyedropper" (besides NoActiveDocument and the errors of the Curves reader):
//   "`eyedropper.point` must be "black", "gray" or "white""
//   "`eyedropper.color` must be [r, g, b] in 0..1"
//   "`eyedropper.at` must be [x, y] in document pixels"
//   "`eyedropper.at` is outside the image"
//   "the sampled pixel is transparent"
//   "`eyedropper` needs `at` [x, y] or `color` [r, g, b]"
//   "sample components must be finite"
//   "Neutral Gray is unavailable for Grayscale documents"
//   "only RGB and Grayscale documents are supported"
//   "expected a Curves adjustment"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace adjust_params {

enum class EyedropperPoint : std::uint8_t { Black, Gray, White };

// Nothing when the parameters have no "eyedropper"; otherwise the Curves settings of the
// other parameters with the picker applied, the colour taken from "color" [r, g, b] or
// sampled from the active document's composite at "at" [x, y] ("color" wins).
std::expected<std::optional<adjust::Adjustment>, EngineError> curves_eyedropper_from_params(
    const Session& s, const json::Value& params);

// The Curves settings read from `params` for a document of `mode`, with the picker of
// `point` applied for the colour (each component clamped to 0..1): black and white
// points move the end points of each colour channel's curve (the master's in Grayscale)
// to the colour; the gray point anchors each channel at the master's input for the
// colour's luminance.
std::expected<adjust::Adjustment, EngineError> curves_eyedropper(const json::Value& params,
                                                                EyedropperPoint point,
                                                                const std::array<float, 3>& rgb,
                                                                ColorMode mode);

// The black point squeezes the inputs into x..1 and makes the first point (x, 0); the
// white point squeezes them into 0..x and makes the last point (x, 1). When the stored
// form would not keep that (points closer than half a level), the curve keeps its points
// and its last two outputs become 0 (black) or its first two outputs 1 (white).
void move_curve_endpoint(adjust::Curve& points, bool black, float x);

// Puts the point (o, m) into one channel's curve: it replaces a point within half a level
// of o, else joins the curve while it has fewer than 19 points, else replaces the inner
// point nearest o; the points stay sorted by input. When the stored form would not keep
// that, the curve keeps its points and the two enclosing o (the first or last two at the
// ends; the only one of a one-point curve) take the output m.
void anchor_curve_point(adjust::Curve& curve, float o, float m);

// The input of the master curve whose output is nearest `luminance` (lowest of equals),
// on the 4096-entry table; `luminance` itself for an identity or unset curve.
float inverse_master_target(const adjust::Curve& master, float luminance);

// Whether the points, written in their stored form and read back, keep their number and
// still hold the anchor (to two decimals of a level).
bool curve_round_trip_keeps_anchor(const adjust::Curve& points, adjust::CurvePoint anchor);

}  // namespace adjust_params
}  // namespace brevanto
