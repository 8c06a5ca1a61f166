/*
 * Puts gpu_status::check into the seams' gpu_check slot, replacing what was there.
 */
#include "interface/display/gpu_status/install.hpp"

#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::interface::gpu_status {

void install(Seams& seams) { seams.gpu_check = check; }

}  // namespace brevanto::interface::gpu_status
