/*
 * Completes the opening of a raw file once the dialog's settings are committed. Temperature, tint
 * and exposure are developed again from the raw data, and what remains runs as a filter command on
 * the resulting document. The development runs at once or as a background job; for a job, a
 * pending record is kept and its end event resumes the work. The same record then serves a filter
 * that is still running, with a flag telling the two apart.
 */
#include "interface/dialogs/camera_raw/raw_open.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "format/store/input_file.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/window/window.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/seams.hpp"
#include "io/raw/raw_import.hpp"
#include "io/records.hpp"
#include "raw/error.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

// What the re-develop reads: the bytes kept from memory, or the file.
struct RawSource {
  // Shared ownership: copies of this struct, such as the one in the job, keep the bytes alive
  // without duplicating them.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  // Used only when `bytes` is null, and must then hold a value, since the job body dereferences it
  // unchecked.
  std::optional<std::string> path;
};

struct Developed {
  io::ImportResult result;
  // Taken from the import's `applied`; decides later whether temperature and tint are left out of
  // the filter.
  bool wb = false;
};

// The job body: the file read through the bounded reader of named files (regular files of
// at most the raw decoder's byte limit, so a FIFO or a device never blocks the job and a
// grown file never exhausts memory), then developed with the raw-stage settings.
std::expected<Developed, EngineError> redevelop_body(const std::string& name, const RawSource& src, io::raw::Tuned tuned,
                                                     JobCtx& ctx) {
  ctx.progress("Reading", 0.0f);
  // Owns the file's contents while `bytes` views them, so it has to live until the import is done.
  std::vector<std::uint8_t> read;
  std::span<const std::uint8_t> bytes;
  if (src.bytes) {
    bytes = *src.bytes;
  } else {
    auto file = file_cmds::read_input_file(file_cmds::kReadAnywhere, *src.path, raw::Limits{}.max_bytes);
    if (!file) return std::unexpected(EngineError::failed(*src.path + ": " + file.error()));
    read = std::move(*file);
    bytes = read;
  }
  // Cancellation is looked at here, between reading and developing; this body does not check it
  // again once the import has begun.
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress("Developing", 0.05f);
  auto developed = io::raw::import_raw_tuned(name, bytes, tuned);
  if (!developed) return std::unexpected(EngineError::failed(developed.error().message()));
  return Developed{std::move(developed->result), developed->applied};
}

// The state as it is now counts as the opened file's, so that an undo back to it counts the
// document as unmodified again, as for any opened file.
void mark_clean(DocState& st) {
  st.saved_revision = st.revision;
  st.saved_doc = st.doc;
}

// A missing list or one that is not an array gives no texts, and entries that are not strings are
// skipped.
std::vector<std::string> texts_of(const json::Value* list) {
  std::vector<std::string> out;
  if (list != nullptr && list->if_array() != nullptr)
    for (const json::Value& w : *list->if_array())
      if (w.if_string() != nullptr) out.push_back(*w.if_string());
  return out;
}

// A missing value or one that is not a number gives nothing, so callers can tell an absent index
// from index 0.
std::optional<std::uint64_t> non_negative(const json::Value* v) {
  if (v == nullptr || v->if_number() == nullptr) return std::nullopt;
  return v->if_number()->as_u64();
}

}  // namespace

// Finds the document by id, because its index may have shifted while a job ran, and compares its
// revision with the one noted at commit. If they match, the old document is closed and the new one
// takes over its path and place; if not, both stay open.
CommandResult replace_raw_document(BrevantoApp& app, DocId doc, std::uint64_t revision, io::ImportResult result,
                                   bool wb) {
  Session& s = *app.session;
  const auto at = doc_index(s, doc);
  if (!at) return std::unexpected(std::string("the raw document was closed"));
  // Copied now, since closing the document removes the entry that holds it.
  const std::optional<std::string> path = s.docs[*at].path;
  // A raw document edited since OK keeps its edits: the developed one joins as a new tab.
  const bool edited = s.docs[*at].revision != revision;
  std::size_t closed_at = *at;
  if (!edited) {
    auto closed = s.close(*at);
    if (!closed) return std::unexpected(closed.error().message());
  }
  (void)color_open_policy(s, result.document, false, result.own_profile);
  // The path goes along only when the old document is gone; a kept one still holds it, so the new
  // tab gets none.
  std::size_t index = s.add_document(std::move(result.document), edited ? std::nullopt : path);
  if (!edited) {
    auto moved = s.dispatch("document.move",
                            json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                                                     {"to", json::Value(static_cast<std::uint64_t>(closed_at))}}),
                            false);
    // A failed move is tolerated: the document stays where it was added and `index` still names
    // it. The position in the answer is used only when it lies within the open documents.
    if (moved) {
      const json::Value answer = moved->value;
      if (auto n = non_negative(answer.find("document")); n && *n < s.docs.size()) index = static_cast<std::size_t>(*n);
    }
  }
  (void)s.set_active(index);
  json::Array warnings;
  // Still valid after the move above, which took only the `document` member out of `result`.
  for (std::string& w : result.warnings) warnings.emplace_back(std::move(w));
  return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                                  {"previous", json::Value(doc.value)},
                                  {"warnings", json::Value(std::move(warnings))},
                                  {"wb", json::Value(wb)},
                                  {"kept", json::Value(edited)}});
}

// Runs the given settings as a filter on the active layer and then marks the document clean.
// Identity settings skip the filter, so the document is marked as it stands. When the filter
// answers with a pending job, marking is left to that job's end event.
CommandResult finish_open_raw(BrevantoApp& app, std::size_t index, const camera_raw::CameraRaw& settings,
                              bool redeveloped, const RawOpen& open) {
  Session& s = *app.session;
  if (index < s.docs.size()) (void)s.set_active(index);
  app.sync_views();
  json::Object result{{"document", json::Value(static_cast<std::uint64_t>(index))},
                      {"redeveloped", json::Value(redeveloped)}};
  bool filter_pending = false;
  if (!settings.is_identity()) {
    const DocState* st = s.active_state();
    if (st == nullptr || !st->active_layer) return std::unexpected(std::string("no layer to develop"));
    // Holds only the settings that differ from their defaults, plus the layer the filter is to
    // work on.
    json::Object params = non_defaults(settings);
    params.emplace("layer", json::Value(st->active_layer->value));
    // Taken before the filter runs, so that its end event can recognise the filter's own step:
    // from revision 7, only revision 8 is marked clean, while 9 means that something else changed
    // too.
    const std::uint64_t before = st->revision;
    CommandResult r = app.run(kCommandId, json::Value(std::move(params)));
    if (!r) return std::unexpected(r.error());
    const json::Value* pending = r->find("pending");
    if (pending != nullptr && pending->if_bool() != nullptr && *pending->if_bool())
      if (auto job = non_negative(r->find("job"))) {
        state_of(app).pending_redevelop = Redevelop{settings, open, *job, true, before};
        filter_pending = true;
      }
    result.emplace("filter", std::move(*r));
  }
  // Clean at the revision the filter produced; a filter still running marks it when it ends.
  if (!filter_pending) {
    // An index outside the open documents falls back to the active one.
    if (index < s.docs.size())
      mark_clean(s.docs[index]);
    else if (DocState* st = s.active_state())
      mark_clean(*st);
  }
  app.sync_views();
  return json::Value(std::move(result));
}

CommandResult finish_redevelop(BrevantoApp& app, const camera_raw::CameraRaw& settings, const RawOpen& open,
                               const json::Value& value) {
  const auto index = non_negative(value.find("document"));
  if (!index) return std::unexpected(std::string("the re-develop returned no document"));
  Session& s = *app.session;
  // The raw document's views pass to its successor, unless the raw document was kept.
  const json::Value* kept = value.find("kept");
  // A missing or non-boolean answer counts as replaced.
  const bool replaced = kept == nullptr || kept->if_bool() == nullptr || !*kept->if_bool();
  // Views name documents by id, and the closed document's id has to give way to its successor's
  // before the views are synchronised in finish_open_raw.
  if (*index < s.docs.size() && replaced)
    for (std::uint64_t& id : app.canvas.view_docs)
      if (id == open.doc.value) id = s.docs[*index].doc->id.value;
  notices::io_warnings(app, i18n::fmt(i18n::t("Opened {name}"), {{"name", open.name}}),
                       without_develop_note(texts_of(value.find("warnings"))));
  // Exposure is already part of the developed pixels, and leaving it in would apply it twice.
  // Temperature and tint go only if the development reports having applied them: with temperature
  // 20, exposure 1 and `wb` false, the filter still gets temperature 20 but exposure 0.
  camera_raw::CameraRaw rest = settings;
  rest.exposure = 0;
  const json::Value* wb = value.find("wb");
  if (wb != nullptr && wb->if_bool() != nullptr && *wb->if_bool()) rest.temperature = rest.tint = 0;
  return finish_open_raw(app, static_cast<std::size_t>(*index), rest, true, open);
}

// Chooses between three ways: the filter alone, development within this call, or a background job.
// Only the last returns before the document is finished, with a pending answer that carries the
// job id.
CommandResult raw_commit(BrevantoApp& app, const CameraRawDialog& d) {
  if (!d.opening_raw) return std::unexpected(std::string("no raw file is being opened"));
  // Local copies, so that nothing below depends on the dialog staying as it is.
  const RawOpen open = *d.opening_raw;
  const camera_raw::CameraRaw settings = d.settings;
  Session& s = *app.session;
  const auto at = doc_index(s, open.doc);
  if (!at) return std::unexpected(std::string("the raw document was closed"));
  logging::log(logging::Level::Info, "brevanto_ui::camera_raw",
               "running raw commit " + json::write_compact(json::Value(non_defaults(settings))));
  RawSource src{open.bytes, open.bytes ? std::nullopt : open.path};
  // Any one of these three settings calls for a new development. If all are 0, or there are
  // neither bytes nor a path to read, the existing document is kept and all settings go to the
  // filter.
  const bool raw_stage = settings.temperature != 0 || settings.tint != 0 || settings.exposure != 0;
  if ((!src.bytes && !src.path) || !raw_stage) return finish_open_raw(app, *at, settings, false, open);
  (void)s.set_active(*at);
  const std::string label = i18n::fmt(i18n::t("Developing {name}"), {{"name", open.name}});
  // Noted before the work starts; a different revision at replacement time means that the document
  // was edited meanwhile.
  const std::uint64_t revision = s.docs[*at].revision;
  const io::raw::Tuned tuned{settings.temperature, settings.tint, settings.exposure};
  // Captures by value, because a background job can run after this function has returned.
  auto work = [name = open.name, src, tuned](JobCtx& ctx) { return redevelop_body(name, src, tuned, ctx); };
  if (!app.background_jobs) {
    JobCtx ctx;
    auto developed = work(ctx);
    if (!developed) return std::unexpected(developed.error().message());
    CommandResult replaced = replace_raw_document(app, open.doc, revision, std::move(developed->result), developed->wb);
    if (!replaced) return replaced;
    return finish_redevelop(app, settings, open, *replaced);
  }
  BrevantoApp* self = &app;
  const DocId doc = open.doc;
  // Carries the id and revision instead of an index, which may be stale by then. The application
  // is held by plain pointer and has to outlive the job.
  auto apply = [self, doc, revision](Session&, Developed developed) -> brevanto::CommandResult {
    CommandResult r = replace_raw_document(*self, doc, revision, std::move(developed.result), developed.wb);
    if (!r) return std::unexpected(EngineError::failed(r.error()));
    return std::move(*r);
  };
  // The inner lambda captures by reference and moves `work` and `apply` out, so it may run only
  // once and only during this call.
  auto started = jobs::start_adopted(
      s, true, [&] { return jobs::run(s, label, true, std::move(work), std::move(apply)); },
      "cameraRaw.redevelop", json::Value(json::Object{{"name", json::Value(open.name)}}));
  if (!started) return std::unexpected(started.error().message());
  if (!started->job) return std::unexpected(std::string("could not start a background job"));
  const JobId id = *started->job;
  // The end event is matched by this job id; the false flag marks it as the development, so that
  // finish_redevelop follows.
  state_of(app).pending_redevelop = Redevelop{settings, open, id, false, revision};
  app.ui.status = label;
  app.ui.status_is_error = false;
  return json::Value(json::Object{{"job", json::Value(id)}, {"pending", json::Value(true)}});
}

// Returns true only for the end of the development job. Events of other jobs, and the end of the
// filter, return false.
bool on_redevelop_event(BrevantoApp& app, const JobEvent& e) {
  CameraRawUi* ui = app.camera_raw.get();
  if (ui == nullptr || !ui->pending_redevelop || ui->pending_redevelop->job != e.id) return false;
  Redevelop r = std::move(*ui->pending_redevelop);
  // Cleared before going on, because finish_redevelop may store a new record for the filter job,
  // which a later reset would wipe out.
  ui->pending_redevelop.reset();
  Session& s = *app.session;
  if (r.apply_only) {
    // The filter ran on the developed document: clean only at the revision it produced (one
    // step past the commit's), so edits made meanwhile stay marked.
    if (e.outcome.kind == JobOutcome::Kind::Done && e.document)
      if (const auto at = doc_index(s, *e.document); at && s.docs[*at].revision == r.revision + 1) {
        mark_clean(s.docs[*at]);
        app.sync_views();
      }
    return false;
  }
  switch (e.outcome.kind) {
    case JobOutcome::Kind::Done: {
      // The job's result is the answer built by replace_raw_document, the same value that the
      // immediate path passes on directly.
      CommandResult done = finish_redevelop(app, r.settings, r.open, e.outcome.result);
      if (done) {
        app.ui.status = "Opened " + r.open.name;
        app.ui.status_is_error = false;
      } else {
        notices::post(app, e.label + ": " + done.error(), "", 1);
      }
      break;
    }
    case JobOutcome::Kind::Failed:
      app.sync_views();
      app.ui.status = e.label + ": " + e.outcome.error;
      app.ui.status_is_error = true;
      notices::post(app, app.ui.status, "", 1);
      break;
    case JobOutcome::Kind::Cancelled:
      app.ui.status = i18n::fmt(i18n::t("Cancelled {label}"), {{"label", e.label}});
      app.ui.status_is_error = false;
      break;
  }
  return true;
}

}  // namespace brevanto::interface::camera_raw_ui

namespace brevanto::interface::camera_raw_ui {

// Connects this dialog to the application. The window is appended to a list, so a second call
// would draw it twice, while the other two hooks are single slots that are overwritten.
void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
  seams.queue_raw_open = [](BrevantoApp& app, const std::string& name, const std::optional<std::string>& path,
                            const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) {
    queue_open_dialog(app, name, path, bytes);
  };
  seams.redevelop_event = [](BrevantoApp& app, const JobEvent& e) { return on_redevelop_event(app, e); };
}

}  // namespace brevanto::interface::camera_raw_ui
