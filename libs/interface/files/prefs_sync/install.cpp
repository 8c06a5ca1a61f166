/*
 * Points five hooks of the application's seams at the preference upkeep and crash recovery
 * functions, with tick as the per-frame entry; the other seams keep their values.
 */
#include "interface/files/prefs_sync/install.hpp"

#include "interface/files/prefs_sync/recovery.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::interface::prefs_ui {

void install(Seams& seams) {
  seams.frame_services = tick;
  seams.take_recovery_job = take_recovery_job;
  seams.finish_recovery = finish_recovery;
  seams.drop_recovery_queue = drop_recovery_queue;
  seams.start_next_recovery = start_next_recovery;
}

}  // namespace brevanto::interface::prefs_ui
