// The built-in command lists in registry order: the registry's own table, then the family
// order, one line per command family with the position of its first entry in the complete
// registry, its module and its number of entries, and what else the family brings: its
// hooks around every command (FamilyHooks), the type of its session state, the services it
// provides (FamilySlot). A family not in the program yet has a null list and contributes
// no rows; when its commands land, its line gets their `specs` and it takes its place
// among the others. The registry's build reads this table, so every
// family listed here is linked into any program that uses the registry (an object file
// that nothing references would be dropped from a static library), and the order is this
// file's, never the link order.
#include <algorithm>
#include <vector>

#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/align/align_cmds.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/commands/artboard/artboard_cmds.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/channel/channel_report.hpp"
#include "engine/commands/channel/channel_view_cmds.hpp"
#include "engine/commands/color/color_table.hpp"
#include "engine/commands/comps/comps_cmds.hpp"
#include "engine/commands/color/installed_profiles.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/fade/edit_state.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/file/document_presets.hpp"
#include "engine/commands/fill/fill_cmds.hpp"
#include "engine/commands/fill/pattern_fill_cmds.hpp"
#include "engine/commands/fill/solid_fill_cmds.hpp"
#include "engine/commands/file/exr_cmds.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/new_document.hpp"
#include "engine/commands/filter/color_to_alpha_cmds.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/filter/filters_ext.hpp"
#include "engine/commands/gallery/gallery_cmds.hpp"
#include "engine/commands/frame_layers/frame.hpp"
#include "engine/commands/history/history_cmds.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/job_cmds/job_cmds.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/layer_copy/layer_copy.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/layer_nav/layer_nav.hpp"
#include "engine/commands/layer_view/layer_view.hpp"
#include "engine/commands/magnetic_lasso/magnetic_cmds.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/multichannel.hpp"
#include "engine/commands/document_notes/notes_cmds.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_journal.hpp"
#include "engine/commands/paint/brush_key_cmds.hpp"
#include "engine/commands/paint/brush_preset_cmds.hpp"
#include "engine/commands/paint/gradient_fill_cmds.hpp"
#include "engine/commands/paint/paint_tools.hpp"
#include "engine/commands/photo_merge/panorama.hpp"
#include "engine/commands/plugin/plugin_cmds.hpp"
#include "engine/commands/preset_import/preset_import_cmds.hpp"
#include "engine/commands/preset_cmds/migrate_cmds.hpp"
#include "engine/commands/path_edit/path_edit_cmds.hpp"
#include "engine/commands/perspective_crop/perspective_crop_cmds.hpp"
#include "engine/commands/layer_pick/pick_cmds.hpp"
#include "engine/commands/pref_cmds/prefs_cmds.hpp"
#include "engine/commands/print/print_cmds.hpp"
#include "engine/commands/render/render_cmds.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/redeye/redeye_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/select/sample_cmds.hpp"
#include "engine/commands/select/select_extra.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/commands/vector/vector_cmds.hpp"
#include "engine/commands/slice/layer_slices.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/commands/proof/proof_sim.hpp"
#include "engine/commands/file/wia_cmds.hpp"
#include "engine/commands/timeline/timeline_cmds.hpp"
#include "engine/commands/variables/variables_cmds.hpp"
#include "engine/commands/video/video_cmds.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/commands/content_select/smartselect_cmds.hpp"
#include "engine/commands/remove_background/cutout_cmds.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/commands/stamp/stamp_cmds.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/table.hpp"
#include "engine/commands/layer_style/layer_style_cmds.hpp"
#include "engine/commands/perspective_planes/vp_cmds.hpp"
#include "engine/commands/image_assets/web_cmds.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/commands/paint/eraser_cmds.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/commands/trap/trap_cmds.hpp"
#include "engine/commands/type/type_cmds.hpp"
#include "engine/commands/type/type_caret.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_extra.hpp"
#include "engine/commands/type/type_mask.hpp"
#include "engine/commands/type/type_spell.hpp"
#include "engine/commands/type_styles/type_styles_cmds.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/edit/stroke_paste_cmds.hpp"
#include "engine/commands/filter/region_filter_cmds.hpp"
#include "engine/commands/image/reveal_all.hpp"
#include "engine/commands/layer/layer_tree_cmds.hpp"
#include "engine/commands/layer/rasterize.hpp"
#include "engine/commands/transform/transform_presets.hpp"
#include "engine/commands/layer_style/rasterize_style.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/swatches_cmds.hpp"
#include "engine/commands/select/sampler_cmds.hpp"
#include "engine/commands/content_aware/content_aware_fill.hpp"
#include "engine/commands/content_aware/content_aware_scale.hpp"
#include "engine/commands/fade/fade.hpp"
#include "engine/commands/preset_cmds/define_presets.hpp"
#include "engine/commands/preset_cmds/exchange_cmds.hpp"
#include "engine/commands/purge/purge.hpp"
#include "engine/commands/type/type_find.hpp"
#include "engine/presets/preset_state.hpp"

namespace brevanto {

namespace extra_cmds {

// The edit-menu table: thirty-two commands of the Edit, Select, Image, Layer, File and
// Filter menus that share no larger family, each built in the family folder it belongs to
// (transform/, edit/, image/, layer/, filter/), joined here in the table's order.
std::vector<CommandSpec> specs() {
  // Rows are gathered first and put in order only at the end, so a row helper may return its
  // commands in whatever sequence suits it. The position of a listed command comes from kOrder,
  // not from the helper that built it.
  std::vector<CommandSpec> out;
  // The braced list deduces one pointer type for the loop variable, so a helper joins it only if
  // its signature is the same as the others'. Each helper is called once, and its specs are moved
  // out of the returned rows, which are not used again after the inner loop.
  for (auto* rows : {transform_preset_rows, rasterize_rows, layer_tree_rows, stroke_paste_rows, region_filter_rows})
    for (CommandSpec& spec : rows()) out.push_back(std::move(spec));
  // This helper yields a single spec rather than a list, so it is appended outside the loop.
  // Coming last here has no effect on its final place: "image.revealAll" is at index 10 of kOrder
  // and is sorted there.
  out.push_back(reveal_all_row());
  // The index in this list is the sort key, so moving an id moves its command. It has 32 ids, the
  // same number as the entry count of the extra_cmds slot in family_order(). With exactly one row
  // for each id, "edit.stroke" takes registry position 384 and "filter.render.differenceClouds"
  // takes 415, just before the next slot at 416. Being static constexpr also lets the lambda below
  // use the array without capturing it.
  static constexpr std::string_view kOrder[] = {
      "edit.stroke", "edit.transform.rotate180", "edit.transform.rotate90Cw", "edit.transform.rotate90Ccw",
      "edit.transform.flipHorizontal", "edit.transform.flipVertical", "edit.pasteSpecial.pasteInto",
      "edit.pasteSpecial.pasteOutside", "select.reselect", "image.adjustments.equalize", "image.revealAll",
      "layer.new.layerFromBackground", "layer.layerStyle.copyLayerStyle", "layer.layerStyle.pasteLayerStyle",
      "layer.layerStyle.hideAllEffects", "layer.layerStyle.showAllEffects", "layer.layerMask.enabled",
      "layer.layerMask.linked", "layer.rasterize.layer", "layer.rasterize.allLayers", "layer.rasterize.type",
      "layer.rasterize.fillContent", "layer.rasterize.smartObject", "layer.delete.hiddenLayers",
      "file.scripts.deleteAllEmptyLayers", "layer.ungroupLayers", "layer.hideLayers", "layer.showLayers",
      "layer.showOnly", "filter.blur.average", "filter.render.clouds", "filter.render.differenceClouds"};
  // Turns an id into its index: "edit.stroke" gives 0 and "layer.hideLayers" gives 26. An id that
  // is not listed makes find return the end, so its rank is 32, one past the last real index. Such
  // a row is neither dropped nor reported; it sorts behind the listed ones. The match is on the
  // exact text, so renaming a command's id means renaming it in kOrder too.
  const auto rank = [](const CommandSpec& c) { return std::ranges::find(kOrder, c.id) - std::begin(kOrder); };
  // The empty braces select the default less-than, and rank is the projection applied to both
  // sides of each comparison. Stability matters for equal ranks: several unlisted rows all rank 32
  // and then keep the order in which they were gathered above, so the result stays the same from
  // run to run.
  std::ranges::stable_sort(out, {}, rank);
  return out;
}

}  // namespace extra_cmds

namespace edit_menu_cmds {

// The other edit-menu table, in its order: Fade (fade/), the five purges (purge/),
// Content-Aware Fill, Delete and Fill Selection and Content-Aware Scale (content_aware/),
// Define Brush Preset and Define Custom Shape (preset_cmds/), Find and Replace Text
// (type/), and the Preset Manager with Export/Import Presets (preset_cmds/).
std::vector<CommandSpec> specs() {
  // Fade opens the list, so it takes the first position of this family's slot, 567. Nothing sorts
  // this table afterwards, unlike extra_cmds::specs(): the sequence of the calls here and in the
  // loop below is the final order of the rows.
  std::vector<CommandSpec> out{fade_row()};
  // The parts are appended in the order written, and each part keeps its own inner order, so
  // swapping two calls renumbers their commands. scale_row() gives one spec and is wrapped in a
  // one-element vector to fit the list's element type. The elements of a braced list are const, so
  // each vector is copied into the loop variable, which costs little for a table this small. A
  // part that came back empty would simply add nothing.
  for (std::vector<CommandSpec> part : {purge_rows(), content_aware_fill_rows(), std::vector<CommandSpec>{scale_row()},
                                        define_rows(), type_find::find_rows(), preset_rows()})
    out.insert(out.end(), part.begin(), part.end());
  // The total has to agree with the count of 14 in the edit_menu_cmds slot, which covers positions
  // 567 to 580. A further purge command, for example, would make the count 15 and move the start
  // of each later slot up by one, beginning with fill_key_cmds from 581 to 582.
  return out;
}

}  // namespace edit_menu_cmds

namespace commands {

namespace {

// The filters' validation by their records' rules (filters::validation).
std::optional<EngineError> validate_filter_params(const Session&, const CommandSpec& spec,
                                                  const json::Value& params) {
  // Adapts the filters' rule check to the form of the validate hook. The rules are looked up by
  // command id alone, so the session is left unnamed and the outcome can't depend on the open
  // document or other session state. The optional error is handed back unchanged.
  return filters::validation::validate_params(spec.id, params);
}

}  // namespace

// The one place where a family is tied to the registry. The order of the slots decides the order
// of the lists in builtin_families(), so a slot can't be moved for tidiness without changing the
// positions of the commands behind it.
std::span<const FamilySlot> family_order() {
  // Each slot starts where the one before it ends: 82 + 14 = 96, then 96 + 31 = 127, and so on to
  // 868 + 9 = 877. Positions below 82 belong to the registry's own table. A change to one count
  // therefore has to be carried through the start of every later slot. The members are positional
  // after the specs: hooks, state type, provide function, core rows. An empty {} or a nullptr
  // holds the place of one that is not needed, as in the fill_key_cmds slot. Named hooks must
  // follow their declaration order, which C++ requires of designated initializers.
  static constexpr FamilySlot kOrder[] = {
      {82, "layer_style", 14, layer_style::specs},
      {96, "filters", 31, filters::specs, {.validate = validate_filter_params}},
      {127, "filters_ext", 32, filters_ext::specs},
      {159, "color_to_alpha_cmds", 1, color_to_alpha_cmds::specs},
      {160, "gallery_cmds", 48, gallery_cmds::specs, {.validate = gallery_cmds::validate}},
      {208, "gradient_fill_cmds", 4, gradient_fill_cmds::specs},
      {212, "solid_fill_cmds", 1, solid_fill_cmds::specs},
      {213, "pattern_fill_cmds", 1, pattern_fill_cmds::specs},
      {214, "type_cmds", 10, type_cmds::specs, {}, nullptr, type_cmds::provide},
      {224, "type_mask_cmds", 1, type_mask_cmds::specs},
      {225, "transform_cmds", 1, transform_cmds::specs, {}, nullptr, transform_cmds::provide},
      {226, "float_cmds", 2, float_cmds::specs, {.before_command = float_cmds::before_command}},
      {228, "vector_cmds", 38, vector_cmds::specs, {}, &vector_cmds::kShapeClipboardType},
      {266, "path_edit_cmds", 6, path_edit_cmds::specs},
      {272, "smartselect_cmds", 5, smartselect_cmds::specs, {.validate = smartselect_cmds::validate}, nullptr,
       smartselect_cmds::provide},
      {277, "cutout_cmds", 1, cutout_cmds::specs},
      {278, "symmetry_cmds", 3, symmetry_cmds::specs,
       {.describe_document = symmetry_cmds::describe_document}},
      {281, "edit_cmds", 19, edit_cmds::specs},
      {300, "color_cmds", 8, color_cmds::specs},
      {308, "brush_cmds", 11, brush_cmds::specs, {.coalesce_journal = brush_cmds::coalesce_journal}, nullptr, nullptr,
       brush_cmds::core_rows},
      {319, "brush_preset_cmds", 5, brush_preset_cmds::specs},
      {324, "eraser_cmds", 2, eraser_cmds::specs},
      {326, "preset_import_cmds", 2, preset_import_cmds::specs},
      {328, "swatch_cmds", 12, swatch_cmds::specs},
      {340, "retouch_cmds", 14, retouch_cmds::specs},
      {354, "redeye_cmds", 1, redeye_cmds::specs},
      {355, "image_cmds", 12, image_cmds::specs},
      {367, "perspective_crop_cmds", 1, perspective_crop_cmds::specs},
      {368, "selection_cmds", 10, selection_cmds::specs},
      {378, "magnetic_cmds", 1, magnetic_cmds::specs, {}, &magnetic_cmds::kMagneticStateType},
      {379, "select_extra_cmds", 3, select_extra_cmds::specs},
      {382, "paint_cmds", 2, paint_cmds::specs},
      {384, "extra_cmds", 32, extra_cmds::specs, {}, &extra_cmds::kCopiedStyleType},
      {416, "background_cmds", 1, background_cmds::specs},
      {417, "file_cmds", 21, file_cmds::specs},
      {438, "exr_cmds", 2, exr_cmds::specs},
      {440, "type_extra_cmds", 31, type_extra_cmds::specs},
      {471, "type_styles_cmds", 18, type_styles_cmds::specs, {}, &type_cmds::kDefaultTypeStylesType},
      {489, "type_spell_cmds", 2, type_spell_cmds::specs, {.enable_override = type_spell_cmds::enable_override}},
      {491, "type_caret_cmds", 3, type_caret_cmds::specs},
      {494, "smart_cmds", 24, smart_cmds::specs,
       {.validate = smart_cmds::validate, .enable_override = smart_cmds::target_enabled, .before_close = smart_cmds::before_close},
       &smart_cmds::kSmartLinksType, smart_cmds::provide},
      {518, "layer_multi_cmds", 24, layer_multi_cmds::specs},
      {542, "layer_copy_cmds", 1, layer_copy_cmds::specs},
      {543, "prefs", 24, prefs::specs},
      {567, "edit_menu_cmds", 14, edit_menu_cmds::specs, {.after_command = edit_menu_cmds::remember_fadeable},
       &edit_menu_cmds::kEditStateType},
      // The fill family: the fill keys, and "edit.fill" in the registry's own table.
      {581, "fill_key_cmds", 4, fill_key_cmds::specs, {}, nullptr, nullptr, fill_cmds::core_rows},
      {585, "sample_cmds", 1, sample_cmds::specs},
      {586, "sampler_cmds", 5, sampler_cmds::specs},
      {591, "brush_key_cmds", 4, brush_key_cmds::specs},
      {595, "stamp_cmds", 2, stamp_cmds::specs},
      {597, "align_cmds", 2, align_cmds::specs},
      {599, "photo_cmds", 3, photo_cmds::specs},
      {602, "lens_cmds", 4, lens_cmds::specs, {.apply_step = lens_cmds::apply_step}},
      {606, "vp_cmds", 1, vp_cmds::specs},
      {607, "channel_cmds", 26, channel_cmds::specs, {.describe_document = channel_cmds::describe_channels}},
      {633, "adjust_cmds", 5, adjust_cmds::specs},
      {638, "layer_menu_cmds", 29, layer_menu_cmds::specs},
      {667, "layer_label_cmds", 1, layer_label_cmds::specs},
      {668, "mode_cmds", 5, mode_cmds::specs, {}, nullptr, mode_cmds::provide},
      {673, "multichannel_cmds", 1, multichannel_cmds::specs},
      {674, "pattern_cmds", 8, pattern_cmds::specs},
      {682, "warp_cmds", 7, warp_cmds::specs},
      {689, "comps_cmds", 14, comps_cmds::specs},
      {703, "artboard_cmds", 7, artboard_cmds::specs},
      {710, "distort_cmds", 5, distort_cmds::specs, {.apply_step = distort_cmds::apply_step}},
      {715, "analysis_cmds", 18, analysis_cmds::specs, {}, &analysis_cmds::kAnalysisStateType},
      {733, "notes_cmds", 5, notes_cmds::specs},
      {738, "history_cmds", 2, history_cmds::specs},
      {740, "proof_sim", 9, proof_sim::specs, {}, nullptr, proof_sim::provide},
      {749, "presets", 32, presets::specs,
       {.preferences_key = "presets",
        .preferences_to_json = presets::to_json,
        .load_preferences = presets::load_presets_json}},
      {781, "document_preset_cmds", 4, document_preset_cmds::specs,
       {.validate = document_preset_cmds::validate_new_document}},
      {785, "render_cmds", 3, render_cmds::specs},
      {788, "slice_cmds", 10, slice_cmds::specs, {.after_command = slice_cmds::follow_after}, &slice_cmds::kSliceStateType},
      {798, "web_cmds", 4, web_cmds::specs, {}, &web_cmds::kWebStateType},
      {802, "automate_cmds", 6, automate_cmds::specs, {.after_command = automate_cmds::fire_after},
       &automate_cmds::kRunStateType},
      {808, "print_cmds", 4, print_cmds::specs, {}, &print_cmds::kPrintStateType},
      {812, "installed_profiles", 1, installed_profiles::specs},
      {813, "pick_cmds", 2, pick_cmds::specs},
      {815, "layer_nav_cmds", 6, layer_nav_cmds::specs},
      {821, "frame_cmds", 2, frame_cmds::specs},
      {823, "migrate_cmds", 1, migrate_cmds::specs},
      {824, "trap_cmds", 1, trap_cmds::specs},
      {825, "timeline_cmds", 7, timeline_cmds::specs},
      {832, "video_cmds", 15, video_cmds::specs},
      {847, "jobs", 2, jobs::specs},
      {849, "wia_cmds", 1, wia_cmds::specs},
      {850, "rasterize_style_cmds", 1, rasterize_style_cmds::specs},
      {851, "variables_cmds", 6, variables_cmds::specs},
      {857, "plugin_cmds", 5, plugin_cmds::specs, {.apply_step = plugin_cmds::family_apply_step}, nullptr,
       plugin_cmds::provide},
      {862, "group_view_cmds", 1, group_view_cmds::specs},
      {863, "fx_view_cmds", 1, fx_view_cmds::specs},
      {864, "fx_visibility_cmds", 1, fx_visibility_cmds::specs},
      {865, "mask_view_cmds", 2, mask_view_cmds::specs, {.describe_document = mask_view_cmds::describe_view}},
      {867, "layer_mask_props_cmds", 1, layer_mask_props_cmds::specs},
      {868, "actions_cmds", 9, actions_cmds::specs, {.after_command = actions_cmds::after_command},
       &actions_cmds::kActionStateType, actions_cmds::provide},
  };
  // The span only points at the array, which is why the array is static: a plain local would be
  // gone once the function returned. As a constexpr table it is also ready before any code runs,
  // so calling this during the start-up of other static objects is fine.
  return kOrder;
}

// Reduces the slots to bare row functions. The result holds no positions, counts or hooks; code
// that needs those has to read family_order(). An index here is not a slot index either, since the
// registry's own list comes first and slots with a null list are left out.
std::span<const SpecsFn> builtin_families() {
  // Built on the first call and kept for the rest of the program. The language guarantees that a
  // function-local static is initialised once even when several threads arrive together. Calling
  // the lambda on the spot lets the vector be filled in a loop and still be const afterwards.
  static const std::vector<SpecsFn> lists = [] {
    // The registry's own table has to be the first list, because the first slot's position of 82
    // counts the entries ahead of it. With it at index 0, layer_style follows at index 1.
    std::vector<SpecsFn> out{core_specs};
    // Only the function pointers are copied, so no command is built at this point; that happens
    // when a list is called. Skipping null here means that callers can invoke each family entry
    // without testing it first. A skipped slot leaves no gap: the next family moves up into its
    // index.
    for (const FamilySlot& slot : family_order())
      if (slot.specs != nullptr) out.push_back(slot.specs);
    return out;
  }();
  // The span refers to the static vector's storage. That vector is const and never grows, so its
  // elements don't move, and a caller may keep the span for as long as the program's static
  // objects live.
  return lists;
}

}  // namespace commands
}  // namespace brevanto
