// The adjustment entries of the registry's own table: for each kind of the adjustment
// table, "layer.newAdjustmentLayer.<kind>" (adds an adjustment layer) and
// "image.adjustments.<kind>" (applies the adjustment to the target pixels). All kinds
// share one handler per family, which reads its kind from the call context ("invert" when absent).
#pragma once

#include <string_view>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto {
namespace adjust {
struct Adjustment;
}

namespace commands {

// The 32 entries at positions 50 to 81, two per kind in table order.
std::vector<CoreEntry> adjustment_core_entries();

// The name undo steps and new layers use for the settings' kind: "Brightness/Contrast",
// "Levels", …, "Selective Color"; "Adjustment" for a kind outside the table.
std::string_view adjustment_display_name(const adjust::Adjustment& a);

}  // namespace commands
}  // namespace brevanto
