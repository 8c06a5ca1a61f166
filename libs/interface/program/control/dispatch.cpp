/*
 * Answers the requests an automation client sends: each method name is matched to a handler, and
 * the handler's outcome becomes a reply or a wait for a background job. For the length of a
 * request the interface is marked as driven by automation and, with a workspace, the session's
 * file roots are swapped for the workspace's. Commands go through the same command road and menus
 * a user's do, after a check against the workspace. Slow work hands its job id over through one
 * shared slot, app.jobs.started, which must be emptied before the work starts and taken straight
 * after it. Opening a file waits for its job here, while a command or a save can leave the wait to
 * the caller.
 */
#include "interface/program/control/dispatch.hpp"

#include <utility>

#include "automation/workspace/gate.hpp"
#include "automation/workspace/paths.hpp"
#include "automation/workspace/workspace.hpp"
#include "base/unicode_case.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/control/input.hpp"
#include "interface/program/control/inspect.hpp"
#include "interface/program/control/job_hold.hpp"
#include "interface/program/control/screenshot.hpp"
#include "interface/program/control/ui_state.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/files/file_open.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/core/registry/open_handlers.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/core/state/jobs_state.hpp"

namespace brevanto::interface::control {

namespace {

// The folders of a granted root as the session's path rules take them: the root, or none
// at all (an empty list: nowhere).
std::vector<std::string> roots_of(const std::optional<automation::workspace::RootCapability>& root) {
  // An empty list still sets the session's optional when it is assigned, so a root that was not
  // granted replaces the earlier rule instead of leaving it in force.
  if (!root) return {};
  return {root->path.string()};
}

// Automation drives the interface for the length of one request: the command road's gate
// and the menus' gate look at this flag, and with a workspace the session's own path rules
// (files its commands read or export) are the workspace's roots meanwhile.
class DrivenByAutomation {
 public:
  // Takes the old flag and root lists before changing them. The flag is exchanged rather than just
  // set, so if it was already true when this object was made, it stays true after this object is
  // gone.
  explicit DrivenByAutomation(BrevantoApp& app)
      : app_(app),
        before_(std::exchange(app.automation_input, true)),
        read_before_(app.session->read_roots),
        export_before_(app.session->export_roots) {
    // Without a workspace the session's roots stay as they were; only the flag changes.
    if (const auto* ws = app.services.workspace.get()) {
      app.session->read_roots = roots_of(ws->read_root());
      app.session->export_roots = roots_of(ws->write_root());
    }
  }
  // Runs on every way out of the request, early error returns included. The roots are put back
  // even where no workspace replaced them, which then writes back the values read at the start.
  ~DrivenByAutomation() {
    app_.automation_input = before_;
    app_.session->read_roots = std::move(read_before_);
    app_.session->export_roots = std::move(export_before_);
  }
  // A copy would restore the saved state a second time, perhaps in the middle of a later request,
  // so copying is ruled out.
  DrivenByAutomation(const DrivenByAutomation&) = delete;
  DrivenByAutomation& operator=(const DrivenByAutomation&) = delete;

 private:
  BrevantoApp& app_;
  bool before_;
  std::optional<std::vector<std::string>> read_before_;
  std::optional<std::vector<std::string>> export_before_;
};

// Null means that no workspace is configured, and callers must test for it. The pointer is
// borrowed: work that outlives the request has to copy the shared pointer instead, as
// save_automation_with does.
const automation::workspace::AuthorizedWorkspace* workspace_of(const BrevantoApp& app) {
  return app.services.workspace.get();
}


// Shared by engine.execute and ui.menu.invoke, which differ only in `menu`. All refusals come
// before the command starts, and the run itself goes through run_waiting so that a job it starts
// can be waited for.
Disposition execute(BrevantoApp& app, ui::Context& ctx, const ControlRequest& req, bool menu) {
  const json::Value& params = req.params;
  std::optional<std::string> id = text_member(params, "command");
  // `id` is read when `command` is absent and also when it is there but is not a string.
  if (!id) id = text_member(params, "id");
  if (!id) return err("missing `command`");
  const json::Value* given = params.find("params");
  // A copy, since the parameters are moved into the command while the request stays intact. Absent
  // `params` become an empty object; an explicit null is passed on as null.
  json::Value command_params = given != nullptr ? *given : json::Value(json::Object{});
  if (menu && !menus::modal_allows(app, *id)) return err("menu command is unavailable while a modal dialog is open");
  if (auto refusal = authorize(app, *id, command_params)) return err(std::move(*refusal));
  const bool wait = wait_flag(params);
  // An engine.execute id that the engine's registry does not know still has a chance: it falls
  // through to the menus, which answer ids of their own.
  if (!menu && find(*id) != nullptr)
    return run_waiting(app, wait, [&] { return app.run(*id, std::move(command_params)); });
  return run_waiting(app, wait, [&] { return menus::invoke(app, ctx, *id, std::move(command_params)); });
}

// Asks the session directly instead of calling app.run, so listing the jobs neither counts as a
// command run nor touches the status line, as run_command would.
Disposition jobs_list(BrevantoApp& app) {
  auto out = app.session->dispatch("jobs.list", json::Object{}, false);
  if (!out) return err(out.error().message());
  // The answer may itself come as a job; it is waited for here, so the client gets the list and
  // not a job id.
  if (out->pending) {
    auto waited = app.session->wait_job(*out->pending);
    if (!waited) return err(waited.error().message());
    return ok(std::move(*waited));
  }
  return ok(std::move(out->value));
}

// Cancels one job or, when `job` is absent or null, all that are listed. The count in the answer
// is of jobs asked to stop, not of jobs that have already ended; with nothing running it is 0.
Disposition jobs_cancel(BrevantoApp& app, const json::Value& params) {
  const json::Value* job = params.find("job");
  if (job != nullptr && !job->is_null()) {
    const json::Number* n = job->if_number();
    // Only a non-negative whole number is an id: 7 passes, while "7", -7 and 7.5 are errors. None
    // of them may slip through as "no id", because that would cancel everything.
    const std::optional<std::uint64_t> id = n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64()
                                                                                                   : std::nullopt;
    if (!id) return err("`job` must be a job id");
    // Looked up first so that an id that is not running gets an error instead of a success for a
    // cancel that did nothing.
    for (const JobInfo& info : app.session->job_list())
      if (info.id == *id) {
        jobs_ui::cancel(app, *id);
        return ok(json::Object{{"cancelled", 1}});
      }
    return err("no running job " + std::to_string(*id));
  }
  // The ids are collected before the first cancel, so the loop does not walk a list of jobs that
  // cancelling may change.
  std::vector<JobId> ids;
  for (const JobInfo& info : app.session->job_list()) ids.push_back(info.id);
  for (JobId id : ids) jobs_ui::cancel(app, id);
  return ok(json::Object{{"cancelled", ids.size()}});
}

// The answer of app.open: the document's name, the path as the client sent it, the warnings.
json::Value opened(const std::string& name, const std::string& path, const std::vector<std::string>& warnings) {
  json::Array w;
  for (const std::string& text : warnings) w.emplace_back(text);
  return json::Object{{"name", name}, {"path", path}, {"warnings", std::move(w)}};
}

// Where a path an automation client sent lies on disk: beneath the read root, as the
// Open Recent list and the document's own path (for Save) need it; as sent without a root.
std::string on_disk(const automation::workspace::AuthorizedWorkspace& ws, const std::string& client_path) {
  // The join and clean-up are on the text of the path alone: with the root /work, a remainder of
  // a/./b.psd gives /work/a/b.psd. A path that breaks the request rules comes back as sent.
  const auto& root = ws.read_root();
  if (!root) return client_path;
  auto beneath = automation::workspace::request_path(client_path, root->path);
  if (!beneath) return client_path;
  return (root->path / *beneath).lexically_normal().string();
}

// Tries four roads in order: a native document, a large file that can be mapped, a preset
// importer, and last the bytes of an ordinary document. The later roads share one opened file, so
// the path is not looked up again between the checks and the read.
Disposition app_open(BrevantoApp& app, const json::Value& params) {
  const std::optional<std::string> path = text_member(params, "path");
  if (!path) return err("missing `path`");
  const automation::workspace::AuthorizedWorkspace* ws = workspace_of(app);
  // The last dot of the whole path is used. For "a.qvelt" it is at 1 and the extension starts at
  // 2; for "dir.qvelt/name" the rest is "qvelt/name", which does not match. The npos test must
  // come before the + 1, which would wrap to 0 and take the whole path as the extension.
  const std::size_t dot = path->rfind('.');
  if (dot != std::string::npos && native_extension(std::string_view(*path).substr(dot + 1)) && ws != nullptr) {
    auto native = ws->open_qvelt(*path);
    if (!native) return err(native.error().message());
    // When the opened file holds something other than a Document, control leaves this block and
    // the file is read by the general roads below.
    if (Document* doc = std::get_if<Document>(&*native)) {
      // Copied before the document is moved into the session, since the status line and the reply
      // still need it.
      const std::string name = doc->name;
      app.session->add_document(std::move(*doc));
      recent_files::push_recent(app, on_disk(*ws, *path));
      app.sync_views();
      app.ui.status = "Opened " + name;
      app.ui.status_is_error = false;
      return ok(opened(name, *path, {}));
    }
  }
  if (ws == nullptr) return err("automation read authority is not configured");
  auto file = ws->open_read(*path);
  if (!file) return err(file.error().message());
  const std::string name = file->name;
  // A large PSD or PNG takes the open road from the file opened beneath the root, which
  // maps it rather than reading it whole, as File › Open does.
  const OpenSource from_file{OpenSource::Descriptor{file->file, *path}};
  // A name with a preset importer never takes this road, however large the file. No contents are
  // passed along, as nothing has been read into memory.
  if (ui_open::handler_for(name) == nullptr && read_document_maps(from_file)) {
    auto warnings = open_automation_source(app, name, from_file, nullptr);
    if (!warnings) return err(std::move(warnings.error()));
    file_open::opened_from(app, on_disk(*ws, *path));
    return ok(opened(name, *path, *warnings));
  }
  // Preset files of other editors (brushes, gradients, patterns, swatches, shortcut sets)
  // become presets, not documents: their importer gets the bytes read here, a file longer
  // than it takes refused before it is read.
  const ui_open::OpenHandler* handler = ui_open::handler_for(name);
  // Exactly max_bytes is still accepted; one byte more is refused. This test uses the length noted
  // when the file was opened, and the one after the read uses the bytes that really came in, so a
  // file that grew in between is caught too.
  if (handler != nullptr && file->length > handler->max_bytes)
    return err(name + ": the file is larger than " + std::to_string(handler->max_bytes) + " bytes");
  auto read = automation::workspace::AuthorizedWorkspace::read_opened(*file, *path);
  if (!read) return err(read.error().message());
  if (handler != nullptr) {
    if (read->bytes.size() > handler->max_bytes)
      return err(name + ": the file is larger than " + std::to_string(handler->max_bytes) + " bytes");
    // An importer that runs as a background job (brushes) is waited for, as the open of a
    // document is: the job's failure is the reply, never a success answered ahead of it.
    app.jobs.started.reset();
    // The slot is emptied just before this call, so a job found in it afterwards belongs to this
    // importer and not to an earlier command. It is also emptied again on the way out, so nothing
    // later takes the job for its own.
    std::optional<std::string> failed = handler->open(app, name, read->bytes);
    const std::optional<JobId> job = std::exchange(app.jobs.started, std::nullopt);
    if (failed) return err(std::move(*failed));
    if (job)
      if (auto waited = app.session->wait_job(*job); !waited) return err(waited.error().message());
    return ok(opened(name, *path, {}));
  }
  auto warnings = open_automation_bytes(app, name, std::move(read->bytes));
  if (!warnings) return err(std::move(warnings.error()));
  file_open::opened_from(app, on_disk(*ws, *path));
  return ok(opened(name, *path, *warnings));
}

// The Targa option is checked before anything starts. A `path` that is missing or not a string is
// passed on as none, and save_automation_with answers with the reason.
Disposition app_save(BrevantoApp& app, const json::Value& params) {
  auto bits = targa_options_ui::bits_param(params, "app.save");
  if (!bits) return err(std::move(bits.error()));
  const std::optional<std::string> path = text_member(params, "path");
  return run_waiting(app, wait_flag(params), [&] { return save_automation_with(app, path, *bits); });
}

Disposition window_close(BrevantoApp& app, const json::Value& params) {
  const std::optional<std::uint64_t> id = unsigned_member(params, "window");
  if (!id) return err("missing `window`");
  if (!close_window(app, *id)) return err("no window " + std::to_string(*id));
  return ok(nullptr);
}

}  // namespace

// Returns the reason for a refusal, or nothing when the command may go on. Without a workspace
// there are no rules to check here. The local `ok` hides the function of the same name inside the
// if.
std::optional<std::string> authorize(const BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (workspace_of(app) == nullptr) return std::nullopt;
  if (auto ok = automation::workspace::authorize_engine_command(id, params); !ok) return ok.error().message();
  return std::nullopt;
}

Disposition ok(json::Value value) {
  return disposition::Reply{json::Object{{"ok", true}, {"result", std::move(value)}}};
}

Disposition err(std::string text) { return disposition::Reply{json::Object{{"error", std::move(text)}, {"ok", false}}}; }

// Only for results that are final: a job id inside a successful value is passed to the client as
// plain data and is not waited for.
Disposition wrap(CommandResult result) {
  if (result) return ok(std::move(*result));
  return err(std::move(result.error()));
}

// Waiting is the default. Only an explicit false turns it off; an absent `wait`, null, 0 or
// "false" all count as true.
bool wait_flag(const json::Value& params) {
  const json::Value* w = params.find("wait");
  return w == nullptr || w->if_bool() == nullptr || *w->if_bool();
}

std::optional<std::string> text_member(const json::Value& params, std::string_view name) {
  const json::Value* v = params.find(name);
  if (v == nullptr || v->if_string() == nullptr) return std::nullopt;
  return *v->if_string();
}

// A value of the wrong kind looks the same as a missing one, so a `window` of "3" or -3 is
// answered with "missing `window`".
std::optional<std::uint64_t> unsigned_member(const json::Value& params, std::string_view name) {
  const json::Value* v = params.find(name);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// Expects the extension without its dot, in any mix of upper and lower case.
bool native_extension(std::string_view ext) { return unicode::ascii_equal_ignoring_case(ext, "qvelt"); }

// Runs a command and decides whether the reply is its result or the end of the job it started.
// With `wait` false, or without a job, the result goes back at once. Event scripts are held off
// only until this function returns.
Disposition run_waiting(BrevantoApp& app, bool wait, const std::function<CommandResult()>& action) {
  automate_cmds::HoldScriptEvents held(*app.session);
  app.jobs.started.reset();
  CommandResult result = action();
  // Taken out even when the command failed or nobody waits, so the next request does not find a
  // job that is not its own.
  const std::optional<JobId> job = std::exchange(app.jobs.started, std::nullopt);
  if (result && wait && job) return disposition::JobEnd{*job};
  return wrap(std::move(result));
}

// Opens a document and returns only when it is in the session or has failed, giving the warnings
// of the open. `contents` is the file's bytes when the caller has them in memory, and null when
// the source is an open file.
std::expected<std::vector<std::string>, std::string> open_automation_source(
    BrevantoApp& app, const std::string& name, OpenSource source,
    const std::shared_ptr<const std::vector<std::uint8_t>>& contents) {
  automate_cmds::HoldScriptEvents held(*app.session);
  auto started = brevanto::start_open(*app.session, name, std::move(source));
  if (!started) return std::unexpected(started.error().message());
  // The file was opened (or read) here already: the open is waited for here, and its job
  // never reaches the interface's records of open jobs.
  auto result = app.session->wait_job(started->pending.value());
  if (!result) return std::unexpected(result.error().message());
  if (auto failure = file_open::finish_open(app, name, std::nullopt, *result, std::nullopt, contents))
    return std::unexpected(std::move(*failure));
  // A result without a `warnings` array gives an empty list, and entries that are not strings are
  // passed over.
  std::vector<std::string> warnings;
  if (const json::Value* w = result->find("warnings"); w != nullptr && w->if_array() != nullptr)
    for (const json::Value& item : *w->if_array())
      if (item.if_string() != nullptr) warnings.push_back(*item.if_string());
  return warnings;
}

std::expected<std::vector<std::string>, std::string> open_automation_bytes(BrevantoApp& app, const std::string& name,
                                                                           std::vector<std::uint8_t> bytes) {
  // One shared, read-only buffer serves both the open job and the finishing step, so the file's
  // bytes are not copied for the second use.
  const auto contents = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return open_automation_source(app, name, OpenSource{contents}, contents);
}

CommandResult save_automation_with(BrevantoApp& app, const std::optional<std::string>& path,
                                   std::optional<std::uint32_t> tga_bits) {
  // The tests on the document, the exporter, the path and the write root come before the floating
  // piece is dropped, because dropping it changes the document and a refused save should leave
  // that untouched.
  if (app.session->active_state() == nullptr) return std::unexpected(std::string("no document"));
  if (!app.services.exporter) return std::unexpected(std::string("no exporter configured"));
  if (!path)
    return std::unexpected(std::string(
        "pass `path`: a save without one writes back only to the document's own PSD, PSB or .qvelt file"));
  // A shared copy, since the writer keeps the workspace for a save job that may still run after
  // this request has ended and its roots are restored.
  std::shared_ptr<const automation::workspace::AuthorizedWorkspace> ws = app.services.workspace;
  if (!ws || !ws->write_root()) return std::unexpected(std::string("automation write authority is not configured"));
  // Refused before any work when the path breaks a rule.
  if (auto checked = automation::workspace::request_path(*path, ws->write_root()->path); !checked)
    return std::unexpected(checked.error().message());
  // A floating piece goes into its layer first, as a save from the menu puts it.
  if (auto dropped = float_cmds::drop_floating(*app.session); !dropped)
    return std::unexpected(dropped.error().message());
  Exporter exporter = app.services.exporter;
  SaveWriter writer = [ws, exporter](const Document& doc, const std::string& target,
                                     const export_dialog::ExportSettings& settings,
                                     const SaveCtl& ctl) -> std::expected<std::vector<std::string>, std::string> {
    // Encoding, the long part, is done before the file is claimed. A failure here leaves the
    // target as it was.
    auto encoded = exporter(doc, target, settings);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    // The file is claimed only now: a cancel before this point wins.
    std::uint8_t expected = 0;
    // Moves the phase from 0 to 1 in one atomic step. If a cancel changed it first, it is no
    // longer 0, the exchange fails and nothing is written; once the exchange has succeeded, the
    // write goes ahead.
    if (!ctl.state->phase.compare_exchange_strong(expected, 1)) return std::unexpected(std::string("cancelled"));
    if (auto written = ws->write(target, encoded->bytes); !written) return std::unexpected(written.error().message());
    return std::move(encoded->warnings);
  };
  const export_dialog::ExportSettings settings = saving::save_settings(app, saving::SaveOptions{std::nullopt, tga_bits});
  if (auto failure = jobs_ui::start_save(app, *path, settings, true, std::move(writer), true))
    return std::unexpected(std::move(*failure));
  // The slot is read here but not emptied, because run_waiting takes the job from it next. The
  // client sees this object only if it asked not to wait; otherwise the reply is the end of the
  // job.
  return json::Value(json::Object{{"job", app.jobs.started ? json::Value(*app.jobs.started) : json::Value()},
                                  {"path", *path},
                                  {"pending", true}});
}

// False when no window has the id, which window_close turns into an error.
bool close_window(BrevantoApp& app, std::uint64_t id) {
  return std::erase_if(app.ui.windows, [&](const DocWindow& w) { return w.id == id; }) > 0;
}

// The entry point for a request. The names are compared in turn, and one that matches nothing ends
// in an error reply, so each request gets an answer.
Disposition dispatch(BrevantoApp& app, ui::Context& ctx, ControlRequest& req) {
  // Must stay the first line: it covers all the handlers below and is undone on whichever return
  // is taken. When the answer is to wait for a job, the flag and the roots are therefore restored
  // before that wait begins.
  DrivenByAutomation driven(app);
  const std::string& m = req.method;
  if (m == "engine.execute") return execute(app, ctx, req, false);
  if (m == "ui.menu.invoke") return execute(app, ctx, req, true);
  // Goes by app.run and not by the session, so unlike jobs.list it passes the command gate and
  // counts as a command run.
  if (m == "engine.commands") return wrap(app.run("command.list", json::Object{}));
  if (m == "jobs.list") return jobs_list(app);
  if (m == "jobs.cancel") return jobs_cancel(app, req.params);
  if (m == "app.open") return app_open(app, req.params);
  if (m == "app.save") return app_save(app, req.params);
  if (m == "app.quit") {
    // Set before the close is requested, so that it is already in place when request_close runs.
    // The reply is a success whatever becomes of the close.
    app.close_confirmed = true;
    discard_ui::request_close(app, ctx);
    return ok(nullptr);
  }
  if (m == "ui.dialog.confirm") return ui_dialog_confirm(app, req.params, false);
  if (m == "ui.dialog.apply") return ui_dialog_confirm(app, req.params, true);
  if (m == "ui.dialog.open") return ui_dialog_open(app, req.params);
  if (m == "ui.dialog.set") return ui_dialog_set(app, ctx, req.params);
  if (m == "ui.dialog.cancel") return ui_dialog_cancel(app, req.params);
  if (m == "ui.menu.list") return ui_menu_list(app);
  if (m == "ui.window.open") return ui_window_open(app, ctx, req.params);
  if (m == "ui.context.choose") return ui_context_choose(app, ctx, req.params);
  if (m == "ui.gpu.simulateLoss") return ui_gpu_simulate_loss(app, ctx, req.params);
  if (m == "ui.window.close") return window_close(app, req.params);
  if (m == "ui.set") return ui_set(app, ctx, req.params);
  if (m == "ui.key") return ui_key(app, ctx, req.params);
  if (m == "ui.type") return ui_type(app, ctx, req.params);
  if (m == "ui.move") return ui_move(app, ctx, req.params);
  if (m == "ui.click") return ui_click(app, ctx, req.params);
  if (m == "ui.pointer") return ui_pointer(app, ctx, req.params);
  if (m == "ui.focus") return ui_focus(app, ctx);
  if (m == "ui.resize") return ui_resize(app, ctx, req.params);
  if (m == "ui.screenshot") return ui_screenshot(app, ctx, req.params);
  // Takes no parameters and ignores any it is given.
  if (m == "ui.inspect") return ok(inspect(app, ctx));
  // The tests' job hold, present only in a program started with its switch.
  if (auto held = job_hold_request(app.session->jobs->hold.get(), m, req.params)) return std::move(*held);
  return err("unknown method `" + m + "`");
}

void install(Seams& seams) {
  // Only empty seams are filled: a handler put in earlier stays, and a second call changes
  // nothing.
  if (!seams.control_dispatch) seams.control_dispatch = dispatch;
  if (!seams.save_screenshot) seams.save_screenshot = save_screenshot;
}

}  // namespace brevanto::interface::control
