// The one table of the adjustment kinds, in registry order: each row gives one
// "layer.newAdjustmentLayer." and one "image.adjustments." entry of the registry, the kind
// of settings record it makes, the name its layers and undo steps take, its label, its
// parameter summary and the shortcut of its "image.adjustments." entry. Every other list
// of the kinds (the ids in table order, the ids and display names in adjust::Kind order)
// is derived from it below.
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
  std::string_view summary;
  std::optional<std::string_view> shortcut;  // of the "image.adjustments." entry
};

inline constexpr std::array<AdjustmentKindRow, 16> kAdjustmentTable{{
    {"brightnessContrast", adjust::Kind::BrightnessContrast, "Brightness/Contrast", "Brightness/Contrast…",
     R"~({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})~",
     std::nullopt},
    {"levels", adjust::Kind::Levels, "Levels", "Levels…",
     R"~({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))~",
     "Cmd+L"},
    {"curves", adjust::Kind::Curves, "Curves", "Curves…",
     R"~({"points":json,"red":json,"green":json,"blue":json,"eyedropper":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel; eyedropper = the dialog's Set Black/Neutral Gray/White Point picker {"point":"black|gray|white","at":[x,y]} or {"point",…,"color":[r,g,b] 0..1}, RGB and Grayscale (no gray) only, applied over the given curves))~",
     "Cmd+M"},
    {"exposure", adjust::Kind::Exposure, "Exposure", "Exposure…",
     R"~({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})~",
     std::nullopt},
    {"vibrance", adjust::Kind::Vibrance, "Vibrance", "Vibrance…",
     R"~({"vibrance":-100..100=0,"saturation":-100..100=0})~",
     std::nullopt},
    {"hueSaturation", adjust::Kind::HueSaturation, "Hue/Saturation", "Hue/Saturation…",
     R"~({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))~",
     "Cmd+U"},
    {"colorBalance", adjust::Kind::ColorBalance, "Color Balance", "Color Balance…",
     R"~({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))~",
     "Cmd+B"},
    {"blackWhite", adjust::Kind::BlackWhite, "Black & White", "Black & White…",
     R"~({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})~",
     "Cmd+Alt+Shift+B"},
    {"photoFilter", adjust::Kind::PhotoFilter, "Photo Filter", "Photo Filter…",
     R"~({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})~",
     std::nullopt},
    {"channelMixer", adjust::Kind::ChannelMixer, "Channel Mixer", "Channel Mixer…",
     R"~({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))~",
     std::nullopt},
    {"invert", adjust::Kind::Invert, "Invert", "Invert",
     "{}",
     "Cmd+I"},
    {"posterize", adjust::Kind::Posterize, "Posterize", "Posterize…",
     R"~({"levels":2..255=4})~",
     std::nullopt},
    {"threshold", adjust::Kind::Threshold, "Threshold", "Threshold…",
     R"~({"level":1..255=128})~",
     std::nullopt},
    {"gradientMap", adjust::Kind::GradientMap, "Gradient Map", "Gradient Map…",
     R"~({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))~",
     std::nullopt},
    {"selectiveColor", adjust::Kind::SelectiveColor, "Selective Color", "Selective Color…",
     R"~({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))~",
     std::nullopt},
    {"colorLookup", adjust::Kind::ColorLookup, "Color Lookup", "Color Lookup…",
     R"~({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))~",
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
