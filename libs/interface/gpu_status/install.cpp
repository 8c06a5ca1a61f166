/*
 * Points the `gpu_check` seam at `check`, replacing whatever the slot held.
 */
#include "interface/gpu_status/install.hpp"

#include "interface/gpu_status/gpu_status.hpp"
#include "interface/seams.hpp"

namespace brevanto::interface::gpu_status {

void install(Seams& seams) { seams.gpu_check = check; }

}  // namespace brevanto::interface::gpu_status
