// The sections of the Brush Settings window: the body of each of the thirteen sections,
// drawn on a working copy of the brush, and the row kinds they are made of.
//
// Every row writes its field only in the frame in which its control reports a change, so a
// section that is merely drawn leaves the brush byte for byte as it was, also where a value
// has more precision than the row shows (a jitter of 0.333 shown as 33 stays 0.333).
// Percent rows show round(v × 100) over their range and store round(t) / 100 clamped to the
// stored range; integer rows store clamp(round(value), min, max); tilt rows show degrees as
// a percent of 90. Rounding is to the nearest integer with halves away from zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paint/brush/preset.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::brush_sections {

// The thirteen sections, in the window's order.
inline constexpr std::size_t kSectionCount = 13;
std::string_view section_name(std::size_t index);

// Draws the controls of section `section` (12 and above: "Protect Texture") on `b`. The
// result is the name of the preset whose tip was picked in the Brush Tip Shape grid this
// frame, if any.
std::optional<std::string> section_body(ui::Ui& ui, brush::BrushSettings& b, std::size_t section,
                                        std::span<const brush::BrushPreset> presets,
                                        const std::optional<std::string>& current_preset);

// ---- Shared rows ---------------------------------------------------------------------------

// The conversions of the row kinds: what a percent row shows for v and stores for a shown t
// within [lo / 100, hi / 100]; an integer row's stored value; a tilt row's shown percent and
// stored degrees; the fade-steps field's stored count.
float percent_shown(float v);
float percent_stored(float t, float lo, float hi);
float integer_stored(float t, float lo, float hi);
float tilt_shown(float degrees);
float tilt_stored(float t);
std::uint32_t fade_steps_stored(float t);

// The control sources a dynamic's dropdown lists: the first six, with "Initial Direction"
// and "Direction" as well when `direction` is set or the current value is one of them.
std::vector<std::pair<brush::Control, std::string_view>> control_options(bool direction, brush::Control current);

// The tip grid: one cell per preset; (clicked, index).
std::pair<bool, std::size_t> tip_grid(ui::Ui& ui, std::string_view id, std::span<const brush::BrushPreset> presets,
                                      std::optional<std::size_t> selected);
// The size row of a size field with the given maximum and the tip's native size, if any.
void size_row(ui::Ui& ui, std::string_view label, float& size, std::optional<float> native, float max);

// The native size of a tip: the larger side of its tile; none for a round tip.
std::optional<float> native_size(const brush::TipShape& tip);

// The angle and roundness dial's gesture: the values a press or drag at `d` (pointer minus
// centre, screen points, y down) gives for the mode noted at the press.
struct DialChange {
  bool changed = false;
  float angle = 0.0f;
  float roundness = 0.0f;
};
// Whether a press at `d` lands within 7 points of either roundness dot.
bool dial_on_dot(float angle, float roundness, float dx, float dy);
DialChange dial_drag(bool dots, float angle, float roundness, float dx, float dy);

// The pattern swatch: 56 x 56 opaque grey RGBA bytes of the texture's pattern.
std::vector<std::uint8_t> swatch_pixels(const brush::Texture& t);
// The swatch's signature over the values that show in it.
std::uint64_t swatch_sig(const brush::Texture& t);

// The Texture section's pattern choice: a procedural style with seed 1, keeping the size of a
// procedural pattern (128 after a tile or stored pattern).
void choose_pattern_style(brush::Texture& t, brush::PatternStyle style);

}  // namespace brevanto::interface::brush_sections
