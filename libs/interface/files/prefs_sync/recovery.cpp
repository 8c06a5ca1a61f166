/*
 * Reopens the documents a crashed run left, one background job at a time. The queue, the key of
 * the loading entry and its job id live in the upkeep state. start_next_recovery fills the key and
 * id, take_recovery_job clears the key when that job ends, and finish_recovery ties the opened
 * document to its entry; tick calls start_next_recovery each frame, which moves the queue on.
 */
#include "interface/files/prefs_sync/recovery.hpp"

#include <utility>

#include "doc/model/document.hpp"
#include "engine/jobs/recovery_job.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

void recovery_failed(BrevantoApp& app, const std::string& text) {
  logging::log(logging::Level::Warn, "brevanto_ui::prefs_ui", text);
  app.ui.status = text;
  app.ui.status_is_error = true;
  if (app.seams.post_notice) app.seams.post_notice(app, text, {}, 1);
}

// None for a missing member or one that is not a number, which finish_recovery treats like a
// document that is gone.
std::optional<std::uint64_t> recovery_result_u64(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (m == nullptr || m->if_number() == nullptr) return std::nullopt;
  return m->if_number()->as_u64();
}

}  // namespace

void start_next_recovery(BrevantoApp& app) {
  UpkeepState& st = state(app);
  if (st.recovering) return;  // one entry loads at a time
  // Goes round again only when a job could not start, so one bad entry does not hold up those
  // behind it.
  while (!st.recovery_queue.empty()) {
    Recoverable entry = std::move(st.recovery_queue.front());
    st.recovery_queue.pop_front();
    const std::string label = "Recovering " + entry.name;
    std::expected<JobId, EngineError> job =
        start_recovery(*app.session, label, entry.path, std::move(entry.loader));
    if (job) {
      // The key is still whole here, since only the loader was moved out of the entry.
      st.recovering = entry.key;
      st.recovery_job = *job;
      return;
    }
    recovery_failed(app, label + ": " + job.error().message());
  }
}

std::optional<std::string> take_recovery_job(BrevantoApp& app, std::uint64_t job) {
  UpkeepState& st = state(app);
  if (!st.recovering || st.recovery_job != job) return std::nullopt;
  // Clearing the key is what lets start_next_recovery begin the next entry.
  return std::exchange(st.recovering, std::nullopt);
}

void finish_recovery(BrevantoApp& app, const std::string& key, const json::Value& result) {
  const std::optional<std::uint64_t> id = recovery_result_u64(result, "documentId");
  const std::optional<std::uint64_t> revision = recovery_result_u64(result, "revision");
  // The document is looked up by id because the job's result carries only numbers, and it may no
  // longer be among the open ones.
  const DocState* doc = nullptr;
  if (id && revision)
    for (const DocState& d : app.session->docs)
      if (d.doc->id.value == *id) doc = &d;
  if (doc == nullptr) {
    recovery_failed(app, "The recovered document is no longer open");
    return;
  }
  // The entry holds this revision already: it is not written again until the document
  // changes, and from now on the entry is the document's own.
  if (app.services.autosave && app.services.autosave->tracker)
    app.services.autosave->tracker->adopt(*id, key, *revision);
  const std::string name = doc->doc->name;
  // The first document of the run is shown instead of the start screen.
  if (const json::Value* first = result.find("firstDocument"); first && first->if_bool() && *first->if_bool())
    app.ui.home_shown = false;
  app.sync_views();
  logging::log(logging::Level::Info, "brevanto_ui::prefs_ui", "Recovered " + name);
  app.ui.status = "Recovered " + name;
  app.ui.status_is_error = false;
}

// A job already running is not touched; its key stays until take_recovery_job collects it.
void drop_recovery_queue(BrevantoApp& app) { state(app).recovery_queue.clear(); }

}  // namespace brevanto::interface::prefs_ui
