// The save jobs the interface itself tracks: the active document's current state handed
// to the host's save writer on a job thread of its own, with a shared SaveState that
// decides whether the save can still be cancelled (the writer claims the file by moving
// the phase 0 -> 1, a cancel moves it 0 -> 2; one compare-and-exchange on one byte each,
// so never both). Also the end of saves, the placeholder tabs of open jobs and the job
// in view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/core/state/export_settings.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/core/services.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
struct Seams;
}

namespace brevanto::interface::jobs_ui {

// Starts a save of the active document (or of `snapshot`, a state of it taken earlier) to
// `path` with `writer`; a failure text, or nothing (the job is recorded in `saves` and as
// `started`).
std::optional<std::string> start_save(BrevantoApp& app, const std::string& path,
                                      const export_dialog::ExportSettings& settings, bool copy,
                                      SaveWriter writer, bool from_automation,
                                      std::shared_ptr<const Document> snapshot = nullptr);

// Forgets the saves whose writer returned after their job ended; closes the window once
// no save is left when a close waited for them.
void close_after_saves(BrevantoApp& app, ui::Context& ctx);

// The tab name, job and progress of every document still being opened, in order.
struct PlaceholderTab {
  std::string name;
  JobId job = 0;
  float progress = 0.0f;
};
std::vector<PlaceholderTab> open_tabs(const BrevantoApp& app);

// The focused open job, else the first job on the active document, else the newest
// running job.
std::optional<JobId> job_in_view(const BrevantoApp& app);

// Fills the save and job slots of the background jobs.
void install_save_jobs(Seams& seams);

}  // namespace brevanto::interface::jobs_ui
