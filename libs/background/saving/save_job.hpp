// A background save's job: the document as it was when the save started, handed to a
// writer on a job thread of its own, with a shared SaveState that decides whether the save
// can still be cancelled. The writer claims the file by moving the phase 0 -> 1 and a
// cancel moves it 0 -> 2, each by one compare-and-exchange on the same byte, so a save is
// either claimed or cancelled, never both. The session applies the job's end on its own
// thread as it does every background job's.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/jobs/job_ctx.hpp"

namespace brevanto {
class Session;
struct Document;
using JobId = std::uint64_t;
}  // namespace brevanto

namespace brevanto::background {

// The shared save phase: 0 before writing, 1 once the writer claimed the file, 2 cancelled.
inline constexpr std::uint8_t kSavePreparing = 0;
inline constexpr std::uint8_t kSaveWriting = 1;
inline constexpr std::uint8_t kSaveCancelled = 2;

// Shared by reference count between the interface and a save job's thread. `done` is
// stored with release order once the writer has returned and read with acquire order.
struct SaveState {
  std::atomic<std::uint8_t> phase{kSavePreparing};
  std::atomic<bool> done{false};
};

// What a save writer receives besides the document.
struct SaveCtl {
  JobCtx ctx;
  std::shared_ptr<SaveState> state;
};

// The writer's claim before the target file is touched: fails (false) when the job's
// cancel flag is set, the phase is 2, or the phase cannot be moved from 0 to 1.
bool claim_save(const JobCtx& ctx, std::atomic<std::uint8_t>& phase);

// The user's cancel of a save: moves the phase 0 -> 2; false when the writer had already
// claimed the file (the save then completes), true otherwise (the job may be cancelled).
bool cancel_save(SaveState& state);

// The writer, run on the job's thread: the warnings of the written file, or a failure text.
using SaveWork = std::move_only_function<std::expected<std::vector<std::string>, std::string>(
    const Document& doc, const SaveCtl& ctl)>;

// Starts the save of `doc` to `path` as a background job of the session labelled `label`,
// tied to no document value (the file is written from the shared state even when the
// document is edited or closed meanwhile), not recordable, and named "file.save" with the
// path in the job list. The job's result is {"path", "warnings"}; a writer failure is
// "cancelled" once the save was cancelled, else the writer's text. `state->done` is set
// before the job's message is sent. The job's id, or why it could not start.
std::expected<JobId, std::string> start_save_job(Session& s, const std::string& label, const std::string& path,
                                                 std::shared_ptr<const Document> doc,
                                                 std::shared_ptr<SaveState> state, SaveWork write);

}  // namespace brevanto::background
