#include "interface/files/jobs_ui.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "background/saving/save_job.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/files/clipboard.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/ui_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/keys.hpp"

namespace brevanto::interface::jobs_ui {

namespace {

void set_status(BrevantoApp& app, std::string text, bool error) {
  app.ui.status = std::move(text);
  app.ui.status_is_error = error;
}

void notice(BrevantoApp& app, std::string_view text) {
  if (app.seams.post_notice) app.seams.post_notice(app, text, {}, 1);
}

std::string cancelled_text(std::string_view label) {
  return i18n::fmt(i18n::t("Cancelled {label}"), {{"label", label}});
}

void save_event(BrevantoApp& app, ui::Context& ctx, const JobEvent& e, std::size_t at) {
  JobsUi& j = app.jobs;
  SaveJob save = j.saves[at];
  if (save.state->done.load(std::memory_order_acquire))
    j.saves.erase(j.saves.begin() + static_cast<std::ptrdiff_t>(at));
  else
    j.saves[at].finished = true;
  switch (e.outcome.kind) {
    case JobOutcome::Kind::Done:
      if (app.seams.save_done) app.seams.save_done(app, e, save);
      // A save the unsaved-changes prompt asked for lets its flow go on.
      if (!save.copy) discard_ui::continue_after_save(app, save.doc);
      break;
    case JobOutcome::Kind::Failed: {
      j.close_when_saved = false;
      const std::string text =
          i18n::fmt(i18n::t("Save failed: {error}"), {{"error", e.outcome.error}});
      set_status(app, text, true);
      notice(app, text);
      break;
    }
    case JobOutcome::Kind::Cancelled:
      j.close_when_saved = false;
      set_status(app, cancelled_text(e.label), false);
      break;
  }
  if (app.seams.close_after_saves) app.seams.close_after_saves(app, ctx);
}

// The end of a crash-recovery restore job: the entry is finished, or the failure shown,
// or (cancelled) the remaining entries dropped; then the next entry's restore starts.
void recovery_event(BrevantoApp& app, const JobEvent& e, const std::string& entry) {
  switch (e.outcome.kind) {
    case JobOutcome::Kind::Done:
      if (app.seams.finish_recovery) app.seams.finish_recovery(app, entry, e.outcome.result);
      break;
    case JobOutcome::Kind::Failed: {
      const std::string text = e.label + ": " + e.outcome.error;
      set_status(app, text, true);
      notice(app, text);
      break;
    }
    case JobOutcome::Kind::Cancelled:
      if (app.seams.drop_recovery_queue) app.seams.drop_recovery_queue(app);
      set_status(app, "Cancelled " + e.label, false);
      break;
  }
  if (app.seams.start_next_recovery) app.seams.start_next_recovery(app);
}

void open_failed(BrevantoApp& app, std::string_view name, std::string_view message) {
  file_open::failed(app, file_open::could_not_open(name, message));
}

void open_event(BrevantoApp& app, const JobEvent& e, std::size_t at) {
  JobsUi& j = app.jobs;
  OpenTab tab = std::move(j.opens[at]);
  j.opens.erase(j.opens.begin() + static_cast<std::ptrdiff_t>(at));
  switch (e.outcome.kind) {
    case JobOutcome::Kind::Cancelled:
      set_status(app, i18n::fmt(i18n::t("Cancelled opening {name}"), {{"name", tab.name}}), false);
      end_batch(j);
      return;
    case JobOutcome::Kind::Failed:
      open_failed(app, tab.name, e.outcome.error);
      end_batch(j);
      return;
    case JobOutcome::Kind::Done:
      break;
  }
  std::optional<std::size_t> position = tab.position;
  // The position of the batch's last file that has arrived, when that is a later file than
  // this one.
  std::optional<std::size_t> later;
  if (!position && tab.batch) {
    auto b = std::find_if(j.batches.begin(), j.batches.end(),
                          [&](const OpenBatch& x) { return x.id == *tab.batch; });
    if (b != j.batches.end()) {
      // Documents of a batch keep the order of its file list whatever order their jobs
      // end in: a document goes after those of earlier files that already arrived.
      const auto rank = static_cast<std::size_t>(std::count_if(
          b->done.begin(), b->done.end(), [&](std::uint64_t d) { return d < tab.order; }));
      if (std::any_of(b->done.begin(), b->done.end(), [&](std::uint64_t d) { return d > tab.order; }))
        later = b->first + b->done.size();
      b->done.push_back(tab.order);
      position = b->first + rank;
    }
  }
  std::optional<std::string> failure;
  if (app.seams.finish_open)
    failure = app.seams.finish_open(app, tab.name, tab.path, e.outcome.result, position, tab.bytes);
  // The arriving document became active; in a batch the last file of the list stays the
  // active one, whichever job ends last.
  if (!failure && later && *later < app.session->docs.size()) {
    (void)app.session->set_active(*later);
    app.sync_views();
  }
  end_batch(j);
  if (failure) open_failed(app, tab.name, *failure);
}

void other_event(BrevantoApp& app, const JobEvent& e) {
  std::optional<std::string> nothing;
  if (auto at = std::find_if(app.jobs.nothing_found.begin(), app.jobs.nothing_found.end(),
                             [&](const auto& n) { return n.first == e.id; });
      at != app.jobs.nothing_found.end()) {
    nothing = std::move(at->second);
    app.jobs.nothing_found.erase(at);
  }
  if (std::erase(app.jobs.said_by_caller, e.id) > 0) {
    std::erase(app.jobs.fit_when_done, e.id);
    app.sync_views();
    return;
  }
  switch (e.outcome.kind) {
    case JobOutcome::Kind::Done:
      if (const json::Value* changed = e.outcome.result.find("changed");
          nothing && changed != nullptr && changed->if_bool() != nullptr && !*changed->if_bool()) {
        app.sync_views();
        set_status(app, std::move(*nothing), false);
        return;
      }
      if (e.command == "brush.presets.importAbr") {
        const json::Value* count = e.outcome.result.find("count");
        const json::Value* group = e.outcome.result.find("group");
        std::uint64_t n = 0;
        if (count != nullptr && count->if_number() != nullptr)
          n = count->if_number()->as_u64().value_or(0);
        const std::string g =
            group != nullptr && group->if_string() != nullptr ? *group->if_string() : "";
        set_status(app, "Imported " + std::to_string(n) + " brushes from " + g, false);
        // Shown as the menu command "window.panel.brushes" shows it, but always shown: without
        // "show" the command toggles, and would hide a panel already in front. A docking
        // layout answers through its own route; otherwise the Brush Settings window opens on
        // its Brushes tab, as the menu row does.
        const json::Value show(json::Object{{"show", json::Value(true)}});
        const bool docked =
            app.seams.panel_docking && app.seams.panel_docking(app, "window.panel.brushes", show).has_value();
        if (!docked) {
          app.ui.panels.brush_settings = true;
          app.ui.brush_settings_tab = BrushSettingsTab::Brushes;
        }
        return;
      }
      app.sync_views();
      if (std::erase(app.jobs.fit_when_done, e.id) > 0 && e.document)
        for (std::size_t i = 0; i < app.session->docs.size() && i < app.ui.views.size(); ++i)
          if (app.session->docs[i].doc->id == *e.document) app.ui.views[i].fit_pending = true;
      // A command that says what it made (a pattern defined) says it at its job's end, as
      // it does when it ends at once.
      if (ui_commands::row_has(e.command, ui_commands::kReportsWritten))
        if (std::optional<std::string> done = written_summary(e.outcome.result, *app.session)) {
          set_status(app, std::move(*done), false);
          return;
        }
      if (std::optional<std::string> unchanged = unchanged_summary(e.label, e.outcome.result)) {
        set_status(app, std::move(*unchanged), false);
        return;
      }
      set_status(app, e.label, false);
      return;
    case JobOutcome::Kind::Failed: {
      std::erase(app.jobs.fit_when_done, e.id);
      app.sync_views();
      const std::string text = e.label + ": " + e.outcome.error;
      set_status(app, text, true);
      notice(app, text);
      return;
    }
    case JobOutcome::Kind::Cancelled:
      std::erase(app.jobs.fit_when_done, e.id);
      set_status(app, cancelled_text(e.label), false);
      return;
  }
}

// The paste that waited for its read of the system clipboard, run now that the image is in.
// An automation client waiting for the read goes on waiting for the paste's own job, or
// gets the paste's answer; a refused paste says why on the status line, as a menu row does.
void paste_after_read(BrevantoApp& app, ClipboardRead& read) {
  read.ran = true;
  const JobId job = read.job;
  const CommandResult r = read.paste(app);
  std::optional<JobId> next;
  if (r && r->find("pending") != nullptr && *r->find("pending") == json::Value(true))
    if (const json::Value* own = r->find("job"); own != nullptr && own->if_number() != nullptr)
      next = own->if_number()->as_u64();
  if (!r) set_status(app, r.error(), true);
  const json::Value reply = r ? json::Value(json::Object{{"ok", true}, {"result", *r}})
                              : json::Value(json::Object{{"ok", false}, {"error", r.error()}});
  std::erase_if(app.jobs.waiters, [&](auto& w) {
    if (w.first != job) return false;
    if (next) {
      w.first = *next;
      return false;
    }
    (void)w.second.send(reply);
    return true;
  });
}

// The end of a job reading the system clipboard for a paste: done, the paste runs (unless
// an Undo's wait ran it already); cancelled or failed, it is reported as any job's end.
bool clipboard_read_ended(BrevantoApp& app, const JobEvent& e) {
  std::vector<ClipboardRead>& reads = app.jobs.clipboard_reads;
  auto at = std::find_if(reads.begin(), reads.end(), [&](const ClipboardRead& r) { return r.job == e.id; });
  if (at == reads.end()) return false;
  ClipboardRead read = std::move(*at);
  reads.erase(at);
  if (read.ran) return true;
  if (e.outcome.kind != JobOutcome::Kind::Done) return false;
  paste_after_read(app, read);
  return true;
}

}  // namespace

json::Value reply_of(const JobEvent& e) {
  switch (e.outcome.kind) {
    case JobOutcome::Kind::Done:
      return json::Object{{"ok", true}, {"result", e.outcome.result}};
    case JobOutcome::Kind::Failed:
      return json::Object{{"ok", false}, {"error", e.outcome.error}};
    case JobOutcome::Kind::Cancelled:
      break;
  }
  return json::Object{{"ok", false}, {"error", "cancelled"}};
}

namespace {

// A menu command Edit › Fade can soften (a filter, an adjustment, a fill) that ran at once,
// with no job, says so as a job's end does (its label), so the status line does not go on
// naming the filter that ran before it.
void ran_at_once(BrevantoApp& app, std::string_view id) {
  const CommandSpec* spec = find(id);
  // Only a menu's command: a tool's stroke (fadeable too, but in no menu) leaves the status
  // line to its tool.
  if (spec == nullptr || !spec->has(kFadeable) || spec->menu.empty()) return;
  std::string label(spec->label);
  if (label.ends_with("\u2026")) label.resize(label.size() - std::string_view("\u2026").size());
  set_status(app, std::move(label), false);
}

}  // namespace

CommandResult run(BrevantoApp& app, std::string_view id, json::Value params) {
  Session& s = *app.session;
  if (app.background_jobs) {
    auto r = s.dispatch(id, std::move(params), true);
    if (!r) return std::unexpected(r.error().message());
    if (!r->pending) {
      ran_at_once(app, id);
      return std::move(r->value);
    }
    app.jobs.started = *r->pending;
    app.ui.status.clear();
    app.ui.status_is_error = false;
    return json::Value(json::Object{{"job", *r->pending}, {"pending", true}});
  }
  auto r = s.dispatch(id, std::move(params), false);
  if (!r) return std::unexpected(r.error().message());
  if (!r->pending) {
    ran_at_once(app, id);
    return std::move(r->value);
  }
  brevanto::CommandResult waited = s.wait_job(*r->pending);
  if (!waited) return std::unexpected(waited.error().message());
  return std::move(*waited);
}

std::optional<std::string> unchanged_summary(std::string_view label, const json::Value& answer) {
  const json::Value* changed = answer.is_object() ? answer.find("changed") : nullptr;
  if (changed == nullptr || changed->if_bool() == nullptr || *changed->if_bool()) return std::nullopt;
  // An answer that says why ("No sky was detected") is shown as it says it.
  if (const json::Value* message = answer.find("message"); message != nullptr && message->if_string() != nullptr &&
                                                            !message->if_string()->empty())
    return *message->if_string();
  if (label.empty()) return std::nullopt;
  return std::string(label) + ": nothing changed";
}

bool started_job(const json::Value& answer) {
  const json::Value* pending = answer.find("pending");
  return pending != nullptr && pending->if_bool() != nullptr && *pending->if_bool() && answer.find("job") != nullptr;
}

void finish_active_document_jobs(BrevantoApp& app) {
  Session& s = *app.session;
  const DocState* st = s.active_state();
  if (st == nullptr) return;
  const DocId doc = st->doc->id;
  std::vector<JobId> ids;
  for (const Running& r : s.jobs->running)
    if (r.document && *r.document == doc) ids.push_back(r.id);
  // Each result is applied here; the next frame's tick reports its end as usual.
  std::vector<JobId> done;
  for (const JobId id : ids)
    if (s.wait_job(id)) done.push_back(id);
  // A paste whose read of the system clipboard has just ended pastes now, and its own job
  // is waited for too, so that the Undo takes the paste back.
  bool pasted = false;
  for (std::size_t i = 0; i < app.jobs.clipboard_reads.size(); ++i) {
    ClipboardRead& read = app.jobs.clipboard_reads[i];
    if (read.ran || std::find(done.begin(), done.end(), read.job) == done.end()) continue;
    paste_after_read(app, read);
    pasted = true;
  }
  if (!pasted || s.active_state() == nullptr) return;
  ids.clear();
  for (const Running& r : s.jobs->running)
    if (r.document && *r.document == s.active_state()->doc->id) ids.push_back(r.id);
  for (const JobId id : ids) (void)s.wait_job(id);
}

void before_gesture(BrevantoApp& app, std::string_view id) {
  if (ui_commands::row_has(id, ui_commands::kAfterDocumentJobs)) {
    finish_active_document_jobs(app);
    return;
  }
  const CommandSpec* spec = find(id);
  if (spec == nullptr || !app.session->job_conflict(*spec)) return;
  (void)wait_for_active_document_jobs(app);
}

bool active_document_job_running(const BrevantoApp& app) {
  const Session& s = *app.session;
  if (s.active_state() == nullptr) return false;
  const DocId doc = s.active_state()->doc->id;
  return std::any_of(s.jobs->running.begin(), s.jobs->running.end(),
                     [&](const Running& r) { return r.document && *r.document == doc; });
}

bool wait_for_active_document_jobs(BrevantoApp& app) {
  Session& s = *app.session;
  if (s.active_state() == nullptr) return false;
  const DocId doc = s.active_state()->doc->id;
  // The jobs' threads are looked at, not waited on: a job that goes on past the bound is
  // left running (Escape still cancels it) and the command is refused as it was.
  const auto deadline = std::chrono::steady_clock::now() + kGestureWait;
  for (;;) {
    bool ended = true;
    for (const Running& r : s.jobs->running)
      if (r.document && *r.document == doc && !(r.thread_ended && r.thread_ended->load(std::memory_order_acquire)))
        ended = false;
    if (ended) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  finish_active_document_jobs(app);
  return true;
}

void tick(BrevantoApp& app, ui::Context& ctx) {
  Session& s = *app.session;
  JobsUi& j = app.jobs;
  take_exported_fingerprint(app);
  for (const JobEvent& e : s.poll_jobs()) {
    if (clipboard_read_ended(app, e)) continue;
    if (e.outcome.kind == JobOutcome::Kind::Done && s.prefs->general.beep_when_done &&
        app.services.beep)
      app.services.beep();
    // A cut or copy that ran as a job: its clip is sent to the system clipboard now that it
    // exists (written on the exports' thread), before a waiting client hears of the end.
    if (e.outcome.kind == JobOutcome::Kind::Done)
      if (const ui_commands::CommandRow* row = ui_commands::find_row(e.command);
          row != nullptr && row->has(ui_commands::kExportsClipboard))
        export_clipboard(app);
    const json::Value reply = reply_of(e);
    std::erase_if(j.waiters, [&](auto& w) {
      if (w.first != e.id) return false;
      (void)w.second.send(reply);  // a client that went away is not waited for
      return true;
    });
    if (app.seams.take_recovery_job) {
      if (std::optional<std::string> entry = app.seams.take_recovery_job(app, e.id)) {
        recovery_event(app, e, *entry);
        continue;
      }
    }
    if (app.seams.redevelop_event && app.seams.redevelop_event(app, e)) continue;
    if (e.command == "file.save") {
      auto at = std::find_if(j.saves.begin(), j.saves.end(),
                             [&](const SaveJob& x) { return x.job == e.id; });
      if (at != j.saves.end()) {
        save_event(app, ctx, e, static_cast<std::size_t>(at - j.saves.begin()));
        continue;
      }
    }
    if (e.command == "file.open") {
      auto at = std::find_if(j.opens.begin(), j.opens.end(),
                             [&](const OpenTab& x) { return x.job == e.id; });
      if (at != j.opens.end()) open_event(app, e, static_cast<std::size_t>(at - j.opens.begin()));
      continue;
    }
    other_event(app, e);
  }
  if (j.focus && std::none_of(j.opens.begin(), j.opens.end(),
                              [&](const OpenTab& t) { return t.job == *j.focus; }))
    j.focus = j.opens.empty() ? std::nullopt : std::optional<JobId>(j.opens.back().job);
  if (!j.saves.empty()) {
    if (app.seams.close_after_saves) app.seams.close_after_saves(app, ctx);
    ctx.request_repaint_after(0.05);
  }
  if (!s.jobs->running.empty()) {
    ctx.request_repaint_after(0.016);
    const std::optional<JobId> in_view =
        app.seams.job_in_view ? app.seams.job_in_view(app) : std::nullopt;
    if (in_view && !ctx.text_field_focused() &&
        ctx.input().count_and_consume_key(ui::Modifiers{}, ui::Key::Escape) > 0)
      cancel(app, *in_view);
  }
}

void cancel(BrevantoApp& app, JobId job) {
  Session& s = *app.session;
  std::optional<std::string> label;
  for (const Running& r : s.jobs->running)
    if (r.id == job) label = r.label;
  for (SaveJob& save : app.jobs.saves) {
    if (save.job != job) continue;
    if (!background::cancel_save(*save.state)) {
      app.ui.status = i18n::fmt(i18n::t("{label} is writing the file and can no longer be cancelled"),
                                {{"label", label.value_or("")}});
      app.ui.status_is_error = false;
      return;
    }
    break;
  }
  if (s.cancel_job(job) && label) {
    set_status(app, cancelled_text(*label), false);
    logging::log(logging::Level::Info, "brevanto_ui::jobs", "job cancelled: " + *label);
  }
}

json::Value inspect(const BrevantoApp& app) {
  json::Array running;
  for (const JobInfo& i : app.session->job_list()) {
    json::Object o{{"id", i.id},
                   {"command", i.command},
                   {"label", i.label},
                   {"document", i.document ? json::Value(i.document->value) : json::Value()},
                   {"state", i.state},
                   {"progress", static_cast<double>(i.progress)},
                   {"message", i.message},
                   {"elapsedMs", i.elapsed_ms}};
    if (i.result) o["result"] = *i.result;
    if (i.error) o["error"] = *i.error;
    running.emplace_back(std::move(o));
  }
  json::Array opening, saving;
  for (const OpenTab& t : app.jobs.opens)
    opening.emplace_back(json::Object{
        {"job", t.job}, {"name", t.name}, {"path", t.path ? json::Value(*t.path) : json::Value()}});
  for (const SaveJob& sv : app.jobs.saves)
    saving.emplace_back(json::Object{{"job", sv.job}, {"path", sv.path}});
  return json::Object{{"running", std::move(running)},
                      {"opening", std::move(opening)},
                      {"saving", std::move(saving)},
                      {"focus", app.jobs.focus ? json::Value(*app.jobs.focus) : json::Value()},
                      {"background", app.background_jobs}};
}

void end_batch(JobsUi& j) {
  std::erase_if(j.batches, [&](const OpenBatch& b) {
    return std::none_of(j.opens.begin(), j.opens.end(),
                        [&](const OpenTab& t) { return t.batch == b.id; });
  });
}

}  // namespace brevanto::interface::jobs_ui
