// The interface side of the engine's background jobs: whether a command from the road
// becomes a job, the interface's records of open and save jobs and of automation requests
// waiting for a job, the visible consequences of every ended job (status line, notices,
// tab placement, replies to waiters), cancelling, and the jobs report for automation.
// Everything here runs on the interface thread; only SaveState is shared with a save
// job's thread.
#pragma once

#include <chrono>
#include <string_view>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/jobs_state.hpp"

namespace brevanto {
using JobId = std::uint64_t;
struct JobEvent;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

class BrevantoApp;

namespace jobs_ui {

// Hands a command to the engine: with background jobs on, a started job answers
// {"job": n, "pending": true}; with them off, a job the handler starts anyway is waited
// for and its result returned.
CommandResult run(BrevantoApp& app, std::string_view id, json::Value params);

// Whether `run`'s answer is a started job's {"job": n, "pending": true}.
bool started_job(const json::Value& answer);

// For a command's answer {"changed": false}, so that a command chosen to no effect does not
// end in silence: the answer's own "message" when it gives one, else "{label}: nothing
// changed"; none for any other answer.
std::optional<std::string> unchanged_summary(std::string_view label, const json::Value& answer);

// Waits for the jobs working on the active document and applies their results: an Undo or
// Redo chosen while an edit's job runs then acts after that edit's step, instead of before
// it (which would take back the step before the edit and throw the edit's result away
// when it came).
void finish_active_document_jobs(BrevantoApp& app);
// Before a gesture's command (a shortcut or a menu row): Undo and Redo wait for the active
// document's jobs (finish_active_document_jobs); any other command that a job on the active
// document would refuse waits for those jobs up to kGestureWait — an edit the user has just
// started (a paste, a selection) ends within it, and the command then acts after it, as the
// user gave them — and is refused as before once that has passed with the job still running.
inline constexpr std::chrono::milliseconds kGestureWait{3000};
void before_gesture(BrevantoApp& app, std::string_view id);
// Waits up to kGestureWait for the threads of the jobs on the active document to end, then
// applies their results (finish_active_document_jobs); false, nothing applied, when one
// goes on past the bound or when no document is open. A shortcut whose command is not
// enabled while such a job runs waits this way, since the job's result may be what it
// needs (Select › Subject's selection for Select and Mask).
bool wait_for_active_document_jobs(BrevantoApp& app);
// Whether a job works on the active document.
bool active_document_job_running(const BrevantoApp& app);
// Once per frame: the ended jobs and their consequences, repaint requests while jobs run,
// Escape cancelling the job in view.
void tick(BrevantoApp& app, ui::Context& ctx);
void cancel(BrevantoApp& app, JobId job);
json::Value inspect(const BrevantoApp& app);
// Drops the batches no open job belongs to any more.
void end_batch(JobsUi& jobs);

// The object sent to an automation client waiting for the job.
json::Value reply_of(const JobEvent& event);

}  // namespace jobs_ui

}  // namespace brevanto::interface
