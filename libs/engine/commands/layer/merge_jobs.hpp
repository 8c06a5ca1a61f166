// The merges' edit jobs, shared by the commands that run them: Merge Down, and Merge
// Layers, which with one layer selected does Merge Down's work.
#pragma once

#include <functional>
#include <string_view>

#include "base/interrupt.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

// Merge Down of `upper` onto the layer below it as an edit job (one step "Merge Down",
// answer null); `after_step`, when given, runs on the session thread once the step is
// committed. Refused before any job starts when there is no layer below or a job works
// on the document.
CommandResult merge_down_job(Session& s, LayerId upper, std::function<void(Session&)> after_step = {});

// The interrupt a job's flattening reads: the job's cancel, and its progress scaled into
// the first 95 % (the rest is the step's own).
Interrupt job_interrupt(const JobCtx& ctx, std::string_view label);

}  // namespace brevanto::commands
