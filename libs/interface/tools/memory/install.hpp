// Joins the interface state and the tool memory to the application core: at start-up the
// preferences' theme and the remembered tool options are applied to the state; every
// frame, the remembered value of changed tool options is offered for storing.
#pragma once

#include "interface/core/seams.hpp"

namespace brevanto::interface::tool_memory {

// Fills start_up and tool_options_changed.
void install(Seams& seams);

}  // namespace brevanto::interface::tool_memory
