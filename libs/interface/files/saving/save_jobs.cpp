/*
 * Starts saves on a job thread and follows them through app.jobs.saves, the list that start_save
 * fills and close_after_saves empties. An entry outlives its job until the writer has returned;
 * while it is listed it blocks another save to the same path and holds back a waiting window
 * close. The tab and view queries read the session's running jobs and change nothing.
 */
#include "interface/files/saving/save_jobs.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "background/saving/save_job.hpp"
#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::jobs_ui {

std::optional<std::string> start_save(BrevantoApp& app, const std::string& path,
                                      const export_dialog::ExportSettings& settings, bool copy,
                                      SaveWriter writer, bool from_automation,
                                      std::shared_ptr<const Document> snapshot) {
  Session& s = *app.session;
  const DocState* st = s.active_state();
  // 1, 2.
  if (st == nullptr) return std::string("no document");
  // A running job without a document blocks nothing here; one on this document, of whatever kind,
  // refuses the save.
  for (const Running& r : s.jobs->running)
    if (r.document && *r.document == st->doc->id)
      return "\u201c" + r.label + "\u201d is still running on this document; wait for it to finish or cancel it (Esc)";
  // 3, 4. One save per target at a time, also after the earlier one was cancelled: its
  //       writer may still be encoding.
  const std::string name = file_open::display_name(path);
  if (std::any_of(app.jobs.saves.begin(), app.jobs.saves.end(), [&](const SaveJob& j) { return j.path == path; }))
    return i18n::fmt(i18n::t("A save to {name} is still running; try again when it finishes"), {{"name", name}});
  // 5. The document as it is now (or as it was when the snapshot was taken): later edits
  //    do not reach the save.
  std::shared_ptr<const Document> doc = snapshot ? std::move(snapshot) : st->doc;
  const DocId doc_id = st->doc->id;
  const std::uint64_t revision = st->revision;
  // 6, 7.
  const std::string label = i18n::fmt(i18n::t("Saving {name}"), {{"name", name}});
  // Shared by the job and the entry in saves, so the done flag can still be read after the job has
  // ended.
  auto state = std::make_shared<SaveState>();
  // 8. The job thread runs the host's writer with the dialog's settings.
  std::expected<JobId, std::string> started = background::start_save_job(
      s, label, path, std::move(doc), state,
      [path, settings, writer = std::move(writer)](const Document& d, const SaveCtl& ctl) {
        // The closure owns its path, settings and writer, since start_save returns while the job
        // may still be using them.
        return writer(d, path, settings, ctl);
      });
  // A job that failed to start leaves no entry, so it cannot block a later save to the path.
  if (!started) return std::move(started.error());
  const JobId id = *started;
  // 9.
  app.jobs.saves.push_back(SaveJob{path, state, id, doc_id, revision, copy, from_automation, false});
  app.jobs.started = id;
  app.ui.status.clear();
  app.ui.status_is_error = false;
  return std::nullopt;
}

void close_after_saves(BrevantoApp& app, ui::Context& ctx) {
  // Both flags are needed: a cancelled save can be finished while its writer is still encoding,
  // and its entry must keep the path taken until done is set.
  std::erase_if(app.jobs.saves, [](const SaveJob& j) { return j.finished && j.state->done.load(std::memory_order_acquire); });
  if (!app.jobs.saves.empty()) return;
  // The exchange clears the request as it reads it, so the close is sent once per request.
  if (std::exchange(app.jobs.close_when_saved, false)) {
    // The quit waited for these saves: the window goes now, and this run's recovery copies
    // with it.
    prefs_ui::discard_at_exit(app);
    ctx.send_viewport_cmd(ui::viewport::Close{});
  }
}

std::vector<PlaceholderTab> open_tabs(const BrevantoApp& app) {
  std::vector<PlaceholderTab> out;
  for (const OpenTab& t : app.jobs.opens) {
    float progress = 0.0f;
    for (const Running& r : app.session->jobs->running)
      if (r.id == t.job) progress = r.ctx.fraction();
    out.push_back({t.name, t.job, progress});
  }
  return out;
}

std::optional<JobId> job_in_view(const BrevantoApp& app) {
  const std::vector<Running>& running = app.session->jobs->running;
  auto is_running = [&](JobId id) { return std::any_of(running.begin(), running.end(), [&](const Running& r) { return r.id == id; }); };
  // A focus left on a job that has ended is passed over, not cleared.
  if (app.jobs.focus && is_running(*app.jobs.focus)) return app.jobs.focus;
  if (const DocState* st = app.session->active_state())
    for (const Running& r : running)
      if (r.document && *r.document == st->doc->id) return r.id;
  const std::vector<JobInfo> list = app.session->job_list();
  if (list.empty()) return std::nullopt;
  return list.back().id;
}

void install_save_jobs(Seams& seams) {
  // A slot that is already filled keeps its function.
  if (!seams.close_after_saves) seams.close_after_saves = close_after_saves;
  if (!seams.job_in_view) seams.job_in_view = [](BrevantoApp& app) { return job_in_view(app); };
}

}  // namespace brevanto::interface::jobs_ui
