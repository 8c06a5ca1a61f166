// The one table of the adjustment kinds, in registry order: each row gives one
// "layer.newAdjustmentLayer." and one "image.adjustments." entry of the registry, the kind
// of settings record it makes, the name its layers and undo steps take, its label and the
// shortcut of its "image.adjustments." entry. Every other list
// of the kinds (the ids in table order, the ids and display names in adjust::Kind order)
// is derived from it below. The kind's settings record (adjust/adjust_records.hpp,
// adjust_records::settings_schema) gives both entries' parameter schema and summary.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "doc/adjust/adjustment.hpp"

namespace brevanto::commands {

struct AdjustmentKindRow {
  std::string_view id;  // the rest of both command ids
  adjust::Kind kind;    // the settings record it makes
  std::string_view display_name;
  std::string_view label;
  std::optional<std::string_view> shortcut;  // of the "image.adjustments." entry
};

inline constexpr std::array<AdjustmentKindRow, 16> kAdjustmentTable{{
    {"brightnessContrast", adjust::Kind::BrightnessContrast, "Brightness/Contrast", "Brightness/Contrast…",
     std::nullopt},
    {"levels", adjust::Kind::Levels, "Levels", "Levels…",
     "Cmd+L"},
    {"curves", adjust::Kind::Curves, "Curves", "Curves…",
     "Cmd+M"},
    {"exposure", adjust::Kind::Exposure, "Exposure", "Exposure…",
     std::nullopt},
    {"vibrance", adjust::Kind::Vibrance, "Vibrance", "Vibrance…",
     std::nullopt},
    {"hueSaturation", adjust::Kind::HueSaturation, "Hue/Saturation", "Hue/Saturation…",
     "Cmd+U"},
    {"colorBalance", adjust::Kind::ColorBalance, "Color Balance", "Color Balance…",
     "Cmd+B"},
    {"blackWhite", adjust::Kind::BlackWhite, "Black & White", "Black & White…",
     "Cmd+Alt+Shift+B"},
    {"photoFilter", adjust::Kind::PhotoFilter, "Photo Filter", "Photo Filter…",
     std::nullopt},
    {"channelMixer", adjust::Kind::ChannelMixer, "Channel Mixer", "Channel Mixer…",
     std::nullopt},
    {"invert", adjust::Kind::Invert, "Invert", "Invert",
     "Cmd+I"},
    {"posterize", adjust::Kind::Posterize, "Posterize", "Posterize…",
     std::nullopt},
    {"threshold", adjust::Kind::Threshold, "Threshold", "Threshold…",
     std::nullopt},
    {"gradientMap", adjust::Kind::GradientMap, "Gradient Map", "Gradient Map…",
     std::nullopt},
    {"selectiveColor", adjust::Kind::SelectiveColor, "Selective Color", "Selective Color…",
     std::nullopt},
    {"colorLookup", adjust::Kind::ColorLookup, "Color Lookup", "Color Lookup…",
     std::nullopt},
}};

// The kind ids in table order.
inline constexpr std::array<std::string_view, kAdjustmentTable.size()> kAdjustmentKinds = [] {
  std::array<std::string_view, kAdjustmentTable.size()> out{};
  for (std::size_t i = 0; i < kAdjustmentTable.size(); ++i) out[i] = kAdjustmentTable[i].id;
  return out;
}();

// The kind ids in adjust::Kind order (every kind but Unsupported has one).
inline constexpr std::array<std::string_view, kAdjustmentTable.size()> kKindIdsByKind = [] {
  std::array<std::string_view, kAdjustmentTable.size()> out{};
  for (const AdjustmentKindRow& row : kAdjustmentTable) out[static_cast<std::size_t>(row.kind)] = row.id;
  return out;
}();

// The display names in adjust::Kind order; Unsupported, outside the table, is "Adjustment".
inline constexpr std::array<std::string_view, adjust::kKindCount> kDisplayNamesByKind = [] {
  std::array<std::string_view, adjust::kKindCount> out{};
  for (const AdjustmentKindRow& row : kAdjustmentTable)
    out[static_cast<std::size_t>(row.kind)] = row.display_name;
  out[static_cast<std::size_t>(adjust::Kind::Unsupported)] = "Adjustment";
  return out;
}();

// Every kind but Unsupported has exactly one row.
constexpr bool table_covers_every_kind() {
  for (std::size_t k = 0; k < adjust::kKindCount; ++k) {
    const auto n = std::count_if(kAdjustmentTable.begin(), kAdjustmentTable.end(),
                                 [&](const AdjustmentKindRow& r) {
                                   return static_cast<std::size_t>(r.kind) == k;
                                 });
    if (n != (k == static_cast<std::size_t>(adjust::Kind::Unsupported) ? 0 : 1)) return false;
  }
  return true;
}
static_assert(table_covers_every_kind(), "one row per adjustment kind");

// Whether `kind` names a kind of the table (exact, case-sensitive).
constexpr bool adjustment_kind_known(std::string_view kind) {
  return std::find(kAdjustmentKinds.begin(), kAdjustmentKinds.end(), kind) != kAdjustmentKinds.end();
}

}  // namespace brevanto::commands
