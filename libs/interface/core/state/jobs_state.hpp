// The interface's records of background jobs, held by the application object (its `jobs`):
// the open and save jobs in flight and the automation requests waiting for one. What is
// done with them lives in jobs_ui.hpp. Everything here belongs to the interface thread;
// only SaveState is shared with a save job's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "background/saving/save_job.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
using JobId = std::uint64_t;
}  // namespace brevanto

namespace brevanto::interface {

class BrevantoApp;
struct ClipboardExports;

// A paste waiting for the job that reads the system clipboard: once the image is in the
// session clipboard, `paste` runs the paste itself through the command road. `ran` is set
// when an Undo's wait for the document's jobs ran it before the job's end was reported.
struct ClipboardRead {
  JobId job = 0;
  std::function<CommandResult(BrevantoApp&)> paste;
  bool ran = false;
};

// One document being opened by an open job.
struct OpenTab {
  std::optional<std::size_t> position{};  // tab position to move the document to
  std::optional<std::uint64_t> batch{};
  std::uint64_t order = 0;  // index of the file in its batch's sorted list
  std::string name;
  std::optional<std::string> path;
  JobId job = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes{};  // the contents it was opened from
};

// Files opened together, whose tabs keep the order of the file list.
struct OpenBatch {
  std::vector<std::uint64_t> done;  // `order` values already become documents
  std::uint64_t id = 0;
  std::size_t first = 0;  // tab position of the batch's first document
};

// Shared by reference count between the interface and a save job's thread
// (background/saving).
using background::SaveCtl;
using background::SaveState;

struct SaveJob {
  std::string path;
  std::shared_ptr<SaveState> state;
  JobId job = 0;
  DocId doc;
  std::uint64_t revision = 0;
  bool copy = false;
  bool from_automation = false;
  bool finished = false;  // the job ended while its writer still ran
};

struct JobsUi {
  std::optional<JobId> focus;
  std::optional<JobId> started;
  std::vector<std::pair<JobId, Sender<json::Value>>> waiters;
  std::vector<OpenTab> opens;
  std::vector<OpenBatch> batches;
  std::vector<SaveJob> saves;
  // Jobs whose end fits their document to its view (the Crop tool's crop, which changes the
  // canvas once its job ends).
  std::vector<JobId> fit_when_done;
  // The pastes waiting for their read of the system clipboard, oldest first.
  std::vector<ClipboardRead> clipboard_reads;
  // The exports of copies to the system clipboard (files/clipboard.hpp), made at the first;
  // the number of the export whose fingerprint was taken in last; how long a paste waits for
  // the exports asked for before it.
  std::shared_ptr<ClipboardExports> clipboard_exports;
  std::uint64_t clipboard_export_taken = 0;
  std::chrono::milliseconds clipboard_export_wait{20000};
  // Jobs whose end without a change shows their text instead of their label (Select
  // Subject from a tool's button, which tells when no subject was found).
  std::vector<std::pair<JobId, std::string>> nothing_found;
  // Jobs a caller waited for and whose end it reports itself (the steps of a played action,
  // whose summary is the playback's last word): their end says nothing on the status line.
  std::vector<JobId> said_by_caller;
  std::uint64_t next_batch = 0;
  bool close_when_saved = false;
};

}  // namespace brevanto::interface
