// Installs the per-frame preference upkeep and crash-recovery start into the application
// object's seams.
#pragma once

namespace brevanto::interface {
struct Seams;
}

namespace brevanto::interface::prefs_ui {

void install(Seams& seams);

}  // namespace brevanto::interface::prefs_ui
