// The module's command table, in its fixed order: the Layer Mask rows, Mask All Objects,
// Matting, the stack modes and Reveal, the Layer Style rows, then content options and the
// two layer exports.
#include <array>

#include "doc/model/mode.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::layer_menu_cmds {

namespace layer_menu_table {

// A path of one name puts the row directly in the Layer menu; the longer arrays below nest it one
// or two submenus deeper.
constexpr std::array<std::string_view, 1> kLayerMenu{"Layer"};
constexpr std::array<std::string_view, 2> kMaskMenu{"Layer", "Layer Mask"};
constexpr std::array<std::string_view, 2> kStyleMenu{"Layer", "Layer Style"};
constexpr std::array<std::string_view, 2> kMattingMenu{"Layer", "Matting"};
constexpr std::array<std::string_view, 2> kSmartMenu{"Layer", "Smart Objects"};
// The first two names repeat kSmartMenu, so the stack modes sit in a submenu beside the Reveal
// row; renaming the parent means changing both arrays.
constexpr std::array<std::string_view, 3> kStackMenu{"Layer", "Smart Objects", "Stack Mode"};

// The active layer exists: "no document open", "no active layer".
std::optional<std::string> active_layer_exists(const Session& s) {
  // The same test that the Mask All Objects and export rows name directly; only the Blending
  // Options row goes through this wrapper.
  return layer_style::has_layer(s);
}

// The handler is a template argument of command and receives just the session and the record, so
// the fixed label and matte colour are bound here. False is edit_rgba's `white` and selects the
// black matte.
Result remove_black(Session& s, const commands::NoParams&) {
  return edit_rgba(s, "Remove Black Matte", false);
}
// The white twin of remove_black: true selects the white matte, and the label differs to match.
Result remove_white(Session& s, const commands::NoParams&) {
  return edit_rgba(s, "Remove White Matte", true);
}

// Mode number 0..10 in StackMode order; 11 for none.
template <int M>
Result stack_row(Session& s, const commands::LayerParams& params) {
  // Decided at compile time, so 11 is never cast to a StackMode. For example stack_row<2> passes
  // StackMode 2, while stack_row<11> passes nullopt, which clears the mode.
  if constexpr (M == 11)
    return stack_mode(s, params, std::nullopt);
  else
    return stack_mode(s, params, static_cast<mode::StackMode>(M));
}

// The position is the mode number that stack_row receives, so the names must stay in StackMode
// order with none last, at 11. Swapping two entries would make each id run the other's mode.
constexpr std::array<std::string_view, 12> kStackIds{
    "layer.smartObjects.stackMode.entropy",  "layer.smartObjects.stackMode.kurtosis",
    "layer.smartObjects.stackMode.maximum",  "layer.smartObjects.stackMode.mean",
    "layer.smartObjects.stackMode.median",   "layer.smartObjects.stackMode.minimum",
    "layer.smartObjects.stackMode.range",    "layer.smartObjects.stackMode.skewness",
    "layer.smartObjects.stackMode.standardDeviation", "layer.smartObjects.stackMode.summation",
    "layer.smartObjects.stackMode.variance", "layer.smartObjects.stackMode.none"};

// M has to be a compile-time pack because it selects the handler's instantiation. The fold over
// the comma operator runs left to right, so rows are appended in index order. For M = 3 the row
// gets the id ending in "mean", the label of StackMode 3 and the handler stack_row<3>.
template <std::size_t... M>
void add_stack_rows(std::vector<CommandSpec>& out, std::index_sequence<M...>) {
  (out.push_back(commands::command<commands::LayerParams, stack_row<static_cast<int>(M)>>(
       kStackIds[M],
       stack_mode_name(M == 11 ? std::nullopt : std::optional(static_cast<mode::StackMode>(M)))
           .label,
       kStackMenu, has_smart)),
   ...);
}

// Used as a template argument of the record type below, so it has to stay a constant at namespace
// scope. The wording follows hide_selection, which lets mask_targets choose the layers when none
// is given.
constexpr std::string_view kMaskTargetsNote =
    "(no layer: every selected layer that can take a mask)";
using MaskTargetsParams = commands::LayerParamsNoted<kMaskTargetsNote>;
// Exists so that the row can have a record type with its own note; the record is passed on as the
// plain LayerParams that hide_selection takes.
Result hide_selection_row(Session& s, const MaskTargetsParams& params) {
  return hide_selection(s, params);
}

// The id is repeated by hand and must equal the one in this command's row, since export_layer
// receives it as the command's name. True is `png_only`.
Result quick_export(Session& s, const ExportParams& params) {
  return export_layer(s, params, "layer.quickExportAsPng", true);
}
// Shares record and handler with quick_export; false for `png_only` leaves the format to the
// path's extension.
Result export_as(Session& s, const ExportParams& params) {
  return export_layer(s, params, "layer.exportAs", false);
}

}  // namespace layer_menu_table

// Joins three runs of rows: the mask and matting rows, the twelve stack modes generated from
// templates, then everything from Reveal to the exports. The order of these steps is the order of
// the table.
std::vector<CommandSpec> specs() {
  using namespace layer_menu_table;
  using commands::command, commands::LayerParams, commands::NoParams,
      commands::with_summary;
  // Record type and handler are template arguments, so a handler must accept exactly that record.
  // The trailing arguments are positional with defaults: a row that needs kTargetsMask or
  // kAsksInForm has to spell out the nullopt and true before it.
  std::vector<CommandSpec> out{
      command<LayerParams, apply_mask>("layer.layerMask.apply", "Apply", kMaskMenu,
                                       has_raster_with_mask),
      command<LayerParams, mask_from_transparency>("layer.layerMask.fromTransparency",
                                                   "From Transparency", kMaskMenu,
                                                   extra_cmds::has_pixels, std::nullopt, true,
                                                   kTargetsMask),
      command<MaskTargetsParams, hide_selection_row>("layer.layerMask.hideSelection",
                                                     "Hide Selection", kMaskMenu,
                                                     has_selection_layer, std::nullopt, true,
                                                     kTargetsMask),
      command<LayerParams, mask_all_objects_cmd>("layer.maskAllObjects", "Mask All Objects",
                                                 kLayerMenu, layer_style::has_layer),
      command<DefringeParams, matting_defringe>("layer.matting.defringe", "Defringe…",
                                                kMattingMenu, extra_cmds::has_pixels, std::nullopt, true,
                                                kAsksInForm),
      command<NoParams, remove_black>("layer.matting.removeBlackMatte", "Remove Black Matte",
                                      kMattingMenu, extra_cmds::has_pixels),
      command<NoParams, remove_white>("layer.matting.removeWhiteMatte", "Remove White Matte",
                                      kMattingMenu, extra_cmds::has_pixels),
      command<DecontaminateParams, color_decontaminate>("layer.matting.colorDecontaminate",
                                                        "Color Decontaminate…", kMattingMenu,
                                                        extra_cmds::has_pixels, std::nullopt, true, kAsksInForm),
  };
  // Twelve must agree with the size of kStackIds and with 11 standing for none; a smaller count
  // would silently drop rows from the end, none first. The call stands here so that the modes
  // follow Matting and precede Reveal.
  add_stack_rows(out, std::make_index_sequence<12>());
  // A separate list because these rows come after the generated ones. Move Layer Effects has an
  // empty menu path, and Layer Content Options passes false where the rows that spell out this
  // argument pass true.
  const std::vector<CommandSpec> rest{
      command<RevealParams, reveal_in_finder>("layer.smartObjects.revealInFinder",
                                              "Reveal in Finder", kSmartMenu, has_linked_smart),
      command<BlendingParams, blending_options>("layer.layerStyle.blendingOptions",
                                                "Blending Options…", kStyleMenu,
                                                active_layer_exists),
      command<GlobalLightParams, global_light>("layer.layerStyle.globalLight", "Global Light…",
                                               kStyleMenu, color_cmds::has_doc),
      command<LayerParams, create_layer>("layer.layerStyle.createLayer", "Create Layer",
                                         kStyleMenu, has_effects),
      // The record reads "layer" as well; the row's summary has only ever named the scale.
      with_summary(command<ScaleEffectsParams, scale_effects>(
                       "layer.layerStyle.scaleEffects", "Scale Effects…", kStyleMenu, has_effects,
                       std::nullopt, true, kAsksInForm),
                   R"({"scale":1..1000=100})"),
      command<TransferParams, transfer_effects>("layer.layerStyle.transferEffects",
                                                "Move Layer Effects", {}, color_cmds::has_doc),
      command<NoParams, content_options>("layer.layerContentOptions", "Layer Content Options…", kLayerMenu,
                                         has_content_options, std::nullopt, false),
      // Export As' record, "scale" included; the row's summary has only ever named the layer
      // and the path.
      with_summary(command<ExportParams, quick_export>("layer.quickExportAsPng",
                                                       "Quick Export as PNG", kLayerMenu,
                                                       layer_style::has_layer),
                   R"({"layer":id?,"path":text})"),
      command<ExportParams, export_as>("layer.exportAs", "Export As…", kLayerMenu,
                                       layer_style::has_layer),
  };
  // The rows are copied, as `rest` is const, and go at the end so that the stack modes keep their
  // place before Reveal.
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace brevanto::layer_menu_cmds
