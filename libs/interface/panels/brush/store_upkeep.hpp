// The brush-preset store's pick-up on the interface thread: once per frame the opening's
// channel is polled without blocking; when the opened store arrives it is attached to the
// session and its warnings go to the status line, and afterwards the store's pending
// messages (write-back failures) do.
#pragma once

#include <string>
#include <vector>

namespace brevanto::ui {
class Context;
}
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::brush_panels {

// The status text of the attach's warnings: the first alone, or the first followed by
// " (+{n} more brush preset warnings)"; empty for none.
std::string warnings_text(const std::vector<std::string>& warnings);

// The per-frame step (the preset_store_upkeep seam). A closed channel without a record
// drops the opening and the session stays without a store.
void store_upkeep(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::brush_panels
