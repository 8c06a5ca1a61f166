// "ui.inspect": what a person would see and what the interface is in the middle of, in one
// JSON object an automation client reads after synthetic input or an interface method.
// Objects built here are written in name order; values that come from other records keep
// those records' own JSON forms; numbers that are not finite are null. Parts of the
// interface this build does not have (the docking library, the Riveza Voz dialog, the
// shortcut-set offer, the stroke editor's record) are null or empty.
#pragma once

#include "base/json.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::control {

// Builds the snapshot on the interface thread; reads only.
json::Value inspect(const BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::control
