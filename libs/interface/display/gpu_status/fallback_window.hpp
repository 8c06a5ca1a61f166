// The body of the GPU fallback window, for the dialog host: the record pushed by
// gpu_status::fall_back (private key "__gpuFallback") is drawn as two lines of
// explanation, a "Details" section with the failure's text, the restart note and the row
// "Keep Using CPU" / "Retry GPU"; a press stores the choice (gpu_status::choose).
#pragma once

#include "interface/core/registry/dialog_owner.hpp"

namespace brevanto::interface::gpu_status {

// The owner of the fallback window's record; it draws its own buttons. Its answer is
// Cancel (the host closes the window) once a choice was stored; a failed choice leaves the
// window open.
dialogs::Owner fallback_owner();

}  // namespace brevanto::interface::gpu_status
