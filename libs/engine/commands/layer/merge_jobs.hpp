// The merges' edit jobs, shared by the commands that run them: Merge Down, and Merge
// Layers, which with one layer selected does Merge Down's work.
#pragma once

#include <functional>

#include "engine/session/session.hpp"

namespace brevanto::commands {

// Merge Down of `upper` onto the layer below it as an edit job (one step "Merge Down",
// answer null); `after_step`, when given, runs on the session thread once the step is
// committed. Refused before any job starts when there is no layer below or a job works
// on the document.
CommandResult merge_down_job(Session& s, LayerId upper, std::function<void(Session&)> after_step = {});

}  // namespace brevanto::commands
