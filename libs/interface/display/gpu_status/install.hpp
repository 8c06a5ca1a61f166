// Installs the GPU health check into the application object's seams.
#pragma once

namespace brevanto::interface {
struct Seams;
}

namespace brevanto::interface::gpu_status {

void install(Seams& seams);

}  // namespace brevanto::interface::gpu_status
