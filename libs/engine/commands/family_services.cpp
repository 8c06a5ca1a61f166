#include "engine/commands/family_services.hpp"

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::commands {

namespace {

// The services of this build: what each family of the family order provides
// (FamilySlot::provide, commands/families.cpp), in family order: the type commands give
// the text layout, the transform commands the layer transform. A family that lands fills
// its entries there; family_service_entries below names the family of each.
const FamilyServices& built() {
  static const FamilyServices services = [] {
    FamilyServices f;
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
        {"text layout after a transform", "text layout", b.refresh_text != nullptr},
        {"subject selection", "segmentation", b.select_subject != nullptr},
        {"colour decontamination", "segmentation and matting", b.decontaminate != nullptr},
        {"smart-object renders", "smart objects", b.refresh_smart != nullptr},
        {"layer transform (Convert to Layers)", "transform commands", b.transform_layer != nullptr},
        {"arbitrary canvas rotation (rotated Crop)", "colour, mode and channel commands",
         b.rotate_arbitrary != nullptr},
        {"proof simulations on the canvas", "web export, printing, slices, video and data sets",
         b.proof_display_lut != nullptr},
        {"action playback in a batch (actions.play)", "actions and automation commands",
         b.play_action != nullptr},
        {"plug-in folder loading", "plug-in host", b.load_plugin_folder != nullptr},
    };
  }();
  return entries;
}

}  // namespace brevanto::commands
