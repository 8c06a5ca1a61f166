#include "engine/commands/core/adjustment_cmds.hpp"

#include <array>
#include <optional>
#include <string>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/curves_eyedropper.hpp"
#include "engine/commands/core/adjustment_table.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

namespace {

constexpr std::array<std::string_view, 2> kNewAdjustmentLayerMenu{"Layer", "New Adjustment Layer"};
constexpr std::array<std::string_view, 2> kAdjustmentsMenu{"Image", "Adjustments"};

constexpr std::string_view kLayerIdPrefix = "layer.newAdjustmentLayer.";
constexpr std::string_view kAdjustIdPrefix = "image.adjustments.";
// What the adjustment-layer entries add to the kind's summary.
constexpr std::string_view kPathSummary =
    R"~( + {"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask, or white with no selection)})~";

struct AdjustmentRow {
  std::string_view kind;
  std::string_view label;
  std::string_view summary;
  std::optional<std::string_view> shortcut;  // of the "image.adjustments." entry
};

constexpr std::array<AdjustmentRow, 16> kRows{{
    {"brightnessContrast", "Brightness/Contrast…",
     R"~({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})~",
     std::nullopt},
    {"levels", "Levels…",
     R"~({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))~",
     "Cmd+L"},
    {"curves", "Curves…",
     R"~({"points":json,"red":json,"green":json,"blue":json,"eyedropper":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel; eyedropper = the dialog's Set Black/Neutral Gray/White Point picker {"point":"black|gray|white","at":[x,y]} or {"point",…,"color":[r,g,b] 0..1}, RGB and Grayscale (no gray) only, applied over the given curves))~",
     "Cmd+M"},
    {"exposure", "Exposure…",
     R"~({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})~",
     std::nullopt},
    {"vibrance", "Vibrance…",
     R"~({"vibrance":-100..100=0,"saturation":-100..100=0})~",
     std::nullopt},
    {"hueSaturation", "Hue/Saturation…",
     R"~({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))~",
     "Cmd+U"},
    {"colorBalance", "Color Balance…",
     R"~({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))~",
     "Cmd+B"},
    {"blackWhite", "Black & White…",
     R"~({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})~",
     "Cmd+Alt+Shift+B"},
    {"photoFilter", "Photo Filter…",
     R"~({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})~",
     std::nullopt},
    {"channelMixer", "Channel Mixer…",
     R"~({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))~",
     std::nullopt},
    {"invert", "Invert", "{}", "Cmd+I"},
    {"posterize", "Posterize…", R"~({"levels":2..255=4})~", std::nullopt},
    {"threshold", "Threshold…", R"~({"level":1..255=128})~", std::nullopt},
    {"gradientMap", "Gradient Map…",
     R"~({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))~",
     std::nullopt},
    {"selectiveColor", "Selective Color…",
     R"~({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))~",
     std::nullopt},
    {"colorLookup", "Color Lookup…",
     R"~({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))~",
     std::nullopt},
}};

constexpr bool rows_follow_table() {
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (kRows[i].kind != kAdjustmentKinds[i]) return false;
  return true;
}
static_assert(rows_follow_table(), "the rows must be in the adjustment table's order");

// Display names in adjust::Kind order; the last one serves every kind outside the table.
constexpr std::array<std::string_view, adjust::kKindCount> kDisplayNames{
    "Brightness/Contrast", "Levels",       "Curves",        "Exposure",      "Vibrance",
    "Hue/Saturation",      "Color Balance", "Black & White", "Photo Filter", "Channel Mixer",
    "Color Lookup",        "Invert",       "Posterize",     "Threshold",     "Gradient Map",
    "Selective Color",     "Adjustment"};

struct KindSettings {
  std::string kind;
  adjust::Adjustment settings;
};

// The kind (the call context's, else "invert") and its settings: the Curves eyedropper's when one
// is given, otherwise read from the parameters for the active document's mode.
std::expected<KindSettings, EngineError> kind_and_settings(const Session& s,
                                                           const json::Value& p) {
  KindSettings out{"invert", {}};
  if (!s.call.adjustment_kind.empty()) out.kind = s.call.adjustment_kind;
  if (out.kind == "curves") {
    auto picked = adjust_params::curves_eyedropper_from_params(s, p);
    if (!picked) return std::unexpected(std::move(picked.error()));
    if (*picked) {
      out.settings = std::move(**picked);
      return out;
    }
  }
  const DocState* st = s.active_state();
  const ColorMode mode = st != nullptr ? st->doc->mode : ColorMode::Rgb;
  auto read = adjust_params::from_params(out.kind, p, std::nullopt, mode);
  if (!read) return std::unexpected(std::move(read.error()));
  out.settings = std::move(*read);
  return out;
}

CommandResult run_new_adjustment_layer(Session& s, const json::Value& p) {
  auto ks = kind_and_settings(s, p);
  if (!ks) return std::unexpected(std::move(ks.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::string name(adjustment_display_name(ks->settings));
  const std::string id = std::string(kLayerIdPrefix) + ks->kind;
  return s.edit("New " + name + " Layer",
                [&](Document& d, std::optional<LayerId>& active) -> CommandResult {
                  Layer layer = Layer::create(d.next_layer_name(name), LayerContent(ks->settings));
                  if (auto masked = mask_new_layer(d, layer, p, id); !masked)
                    return std::unexpected(std::move(masked.error()));
                  active = d.insert_above(active, std::move(layer));
                  return json::Value(json::Object{{"layer", json::Value(active->value)}});
                });
}

CommandResult run_adjustment(Session& s, const json::Value& p) {
  auto ks = kind_and_settings(s, p);
  if (!ks) return std::unexpected(std::move(ks.error()));
  const std::string_view name = adjustment_display_name(ks->settings);
  auto smart = adjust_cmds::adjust_as_smart_filter(s, ks->kind, name, p);
  if (!smart) return std::unexpected(std::move(smart.error()));
  if (*smart) return json::Value();
  return destructive_adjust(s, name, std::move(ks->settings), p);
}

// The generated ids and summaries, made once and kept for the life of the process.
struct GeneratedTexts {
  std::array<std::string, 16> layer_ids, adjust_ids, layer_summaries;
};

const GeneratedTexts& generated_texts() {
  static const GeneratedTexts texts = [] {
    GeneratedTexts t;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
      t.layer_ids[i] = std::string(kLayerIdPrefix) + std::string(kRows[i].kind);
      t.adjust_ids[i] = std::string(kAdjustIdPrefix) + std::string(kRows[i].kind);
      t.layer_summaries[i] = std::string(kRows[i].summary) + std::string(kPathSummary);
    }
    return t;
  }();
  return texts;
}

}  // namespace

std::string_view adjustment_display_name(const adjust::Adjustment& a) {
  return kDisplayNames[static_cast<std::size_t>(a.kind())];
}

std::vector<CoreEntry> adjustment_core_entries() {
  const GeneratedTexts& t = generated_texts();
  std::vector<CoreEntry> out;
  out.reserve(2 * kRows.size());
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const auto position = static_cast<std::uint32_t>(50 + 2 * i);
    out.push_back({position, CommandSpec{t.layer_ids[i], kRows[i].label, kNewAdjustmentLayerMenu,
                                         t.layer_summaries[i], color_cmds::has_doc,
                                         run_new_adjustment_layer, std::nullopt, true, nullptr,
                                         kNewMaskedLayer, kRows[i].kind}});
    out.push_back({position + 1, CommandSpec{t.adjust_ids[i], kRows[i].label, kAdjustmentsMenu,
                                             kRows[i].summary, adjust_cmds::has_adjustable,
                                             run_adjustment, kRows[i].shortcut, true, nullptr,
                                             kFadeable | kAdjustsPixels | kAimsAtMask,
                                             kRows[i].kind}});
  }
  return out;
}

}  // namespace brevanto::commands
