#include "engine/commands/family_services.hpp"

#include <vector>

#include "algo/filter/core/driver.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::commands {

namespace {

// Unsharp Mask over the area through the filter driver. The slot answers a surface, so a run
// the driver refuses or that runs out of memory keeps the enlargement unsharpened.
Surface unsharp_mask(const Surface& surface, const Rect& area, float amount, float radius,
                     float threshold) {
  FilterResult out = apply(surface, filter_kinds::UnsharpMask{amount, radius, threshold}, area,
                           area, nullptr);
  return out ? std::move(*out) : surface;
}

// Whether a slot is filled (through a call, so that a slot holding a named function does not
// read as a comparison the compiler calls always true).
template <class F>
bool filled(F* f) {
  return f != nullptr;
}

// The services of this build: the filter framework's Unsharp Mask, then what each family
// of the family order provides (FamilySlot::provide, commands/families.cpp), in family
// order. A family that lands fills its entries there; family_service_entries below names
// the family of each.
const FamilyServices& built() {
  static const FamilyServices services = [] {
    FamilyServices f;
    f.unsharp_mask = unsharp_mask;
    for (const FamilySlot& slot : family_order())
      if (slot.provide != nullptr) slot.provide(f);
    return f;
  }();
  return services;
}

}  // namespace

const FamilyServices& family_services() {
  return StandIn<FamilyServices, FamilyServicesTag>::get(built());
}

std::span<const FamilyServiceEntry> family_service_entries() {
  static const std::vector<FamilyServiceEntry> entries = [] {
    const FamilyServices& b = built();
    return std::vector<FamilyServiceEntry>{
        {"paths from command parameters", "path and shape commands", filled(b.parse_path)},
        {"text layout after a transform", "text layout", b.refresh_text != nullptr},
        {"annex marks under canvas transforms", "document annexes",
         b.transform_annex_marks != nullptr},
        {"painting symmetry description", "path and shape commands", filled(b.describe_symmetry)},
        {"painting symmetry passes of a stroke", "path and shape commands", filled(b.symmetry_passes)},
        {"subject selection", "segmentation", b.select_subject != nullptr},
        {"colour decontamination", "segmentation and matting", b.decontaminate != nullptr},
        {"smart-object renders", "smart objects", b.refresh_smart != nullptr},
        {"Unsharp Mask after enlarging (preserve details)", "filter framework",
         filled(b.unsharp_mask)},
        {"arbitrary canvas rotation (rotated Crop)", "colour, mode and channel commands",
         b.rotate_arbitrary != nullptr},
        {"fill (edit.fill)", "edit-menu commands", b.fill != nullptr},
        {"proof simulations on the canvas", "web export, printing, slices, video and data sets",
         b.proof_display_lut != nullptr},
        {"action playback in a batch (actions.play)", "actions and automation commands",
         b.play_action != nullptr},
        {"preset library state", "presets", filled(b.presets_to_json)},
        {"preset library loading", "presets", filled(b.load_presets)},
        {"plug-in folder loading", "plug-in host", b.load_plugin_folder != nullptr},
        {"layer style rasterizing test", "retouching and pixel-layer commands", filled(b.can_bake_style)},
    };
  }();
  return entries;
}

}  // namespace brevanto::commands
