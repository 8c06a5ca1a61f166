// Contours as layer-style command parameters: the built-in contours by name, reading a
// contour parameter (a built-in name or a curve of points) and writing a contour back, and
// the exchange with contour preset files (.shc).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/effects/fx_contour.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::layer_style {

// One point of a contour given as rows: input, output and whether it is a corner.
struct ContourRow {
  float input = 0.0f;
  float output = 0.0f;
  bool corner = false;
};

// The built-in contour of that name: "linear" in any ASCII letter case gives Linear; the
// other names ("Cone", "Cove - Deep", "Sawtooth 1", "Domed (Inverted)", ...) must match
// exactly and give a Custom contour named after them. Any other name gives nothing.
std::optional<effects::Contour> builtin_contour(std::string_view name);

// A Custom contour of the given name through the rows' points in row order; its corner
// list is empty when no row is a corner, otherwise one flag per row.
effects::Contour preset_contour(std::string_view name, std::span<const ContourRow> rows);

// Reads a contour parameter: a text is a built-in name; an object has "points" (2 to 64
// entries, each an array whose first two elements are numbers: input, output), optional
// "corners" (bools matched to points by index) and optional "name" (default "Custom").
// Points are clamped to 0..1, sorted by input (stably) and a point within 1e-6 of the
// previous kept input is dropped; at least two must remain. Nothing means the value is
// unusable and the caller keeps its contour.
std::optional<effects::Contour> contour_from_param(const json::Value& value);

// The parameter of a contour: "Linear" for Linear; the name of a built-in contour when
// the contour is exactly that built-in (name, points and corner list); otherwise
// {"name", "points": [[input, output], ...], "corners": [one bool per point]}, numbers in
// the shortest decimal form of their single-precision value.
json::Value contour_param(const effects::Contour& contour);

// The bytes of a contour preset file holding this one contour: Linear as "Linear" through
// (0, 0) and (255, 255); a curve with its name, each point scaled by 255 and smooth unless
// it is a corner. Failed "can't write the contour: {reason}" when the file writer refuses.
std::expected<std::vector<std::uint8_t>, EngineError> contour_to_shc(const effects::Contour& contour);

// The contour parameters of a contour preset file, in file order: each file contour read
// as a curve parameter (points divided by 255, corners the negated smooth flags) through
// contour_from_param and written back with contour_param, so one equal to a built-in comes
// back as its name. Contours that give nothing (fewer than 2 or more than 64 points) are
// left out. Failed "not a contour file: {reason}" for a file the reader refuses.
std::expected<std::vector<json::Value>, EngineError> contours_from_shc(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::layer_style
