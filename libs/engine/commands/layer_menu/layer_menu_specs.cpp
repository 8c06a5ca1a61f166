// The module's command table, in its fixed order: the Layer Mask rows, then the Layer
// Style rows.
#include <array>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/commands/layer_menu/layer_menu.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::layer_menu_cmds {

namespace layer_menu_table {

// Menu names run from the outermost menu inwards. The array size is part of the type, so a longer
// path needs a larger number: too many names will not compile, too few leave an empty name at the
// end.
constexpr std::array<std::string_view, 2> kMaskMenu{"Layer", "Layer Mask"};
constexpr std::array<std::string_view, 2> kStyleMenu{"Layer", "Layer Style"};

// The active layer exists: "no document open", "no active layer".
std::optional<std::string> active_layer_exists(const Session& s) {
  // Adds no test of its own, so both refusal texts come from layer_style::has_layer.
  return layer_style::has_layer(s);
}

}  // namespace layer_menu_table

// Builds the rows positionally, so the values must keep the order of CommandSpec's fields: id,
// label, menu, parameter text, enable test, handler, then the two trailing values. The order in
// the braces is the order of the result.
std::vector<CommandSpec> specs() {
  using namespace layer_menu_table;
  // The parameter texts are written by hand, so a change to what a handler reads needs its text
  // changed here too. The enable tests see only the session and judge the active layer; apply_mask
  // can be given another layer through "layer", which is why it tests mask and pixels again
  // itself.
  return {
      {"layer.layerMask.apply", "Apply", kMaskMenu, R"({"layer":id?})", has_raster_with_mask,
       apply_mask, std::nullopt, true},
      {"layer.layerMask.fromTransparency", "From Transparency", kMaskMenu, R"({"layer":id?})",
       extra_cmds::has_pixels, mask_from_transparency, std::nullopt, true},
      {"layer.layerMask.hideSelection", "Hide Selection", kMaskMenu,
       R"({"layer":id?} (no layer: every selected layer that can take a mask))",
       has_selection_layer, hide_selection, std::nullopt, true},
      {"layer.layerStyle.blendingOptions", "Blending Options…", kStyleMenu,
       R"({"layer":id?,"blend":"normal|multiply|…"?,"opacity":0..100?,"fillOpacity":0..100?,"blendIf":{"channel":"gray|red|green|blue|cyan|…"|index="gray","thisLayer":[black,white]|[blackLo,blackHi,whiteLo,whiteHi]?,"underlying":[…]?}|[{…},…]|null?,"channels":[bool,…]?,"knockout":"none|shallow|deep"?,"blendInteriorEffectsAsGroup":bool?,"blendClippedLayersAsGroup":bool?,"transparencyShapesLayer":bool?,"layerMaskHidesEffects":bool?,"vectorMaskHidesEffects":bool?} (Blend If values 0..255; split points fade; null resets. Advanced Blending: channels = which colour channels blend (R G B / C M Y K / L a b); Brevanto's defaults are knockout none, interior effects off, clipped layers as group on, transparency shapes on, masks hide effects off))",
       active_layer_exists, blending_options, std::nullopt, true},
      {"layer.layerStyle.globalLight", "Global Light…", kStyleMenu,
       R"({"angle":-180..180=120,"altitude":0..90=30})", color_cmds::has_doc, global_light,
       std::nullopt, true},
      {"layer.layerStyle.scaleEffects", "Scale Effects…", kStyleMenu, R"({"scale":1..1000=100})",
       has_effects, scale_effects, std::nullopt, true},
      {"layer.layerStyle.transferEffects", "Move Layer Effects", {},
       R"({"from":id,"to":id,"effect":index? (default: all effects),"copy":bool=false})",
       color_cmds::has_doc, transfer_effects, std::nullopt, true},
  };
}

}  // namespace brevanto::layer_menu_cmds
