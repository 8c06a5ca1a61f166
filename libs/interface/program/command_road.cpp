// The command road's body (BrevantoApp::run and run_command) and the theme change that runs
// through it. The road reaches the features that answer commands around the engine (saving,
// the clipboard, the appearance preferences), so it lives apart from the application
// object's own upkeep (app.cpp), which the features build on.
#include "interface/core/app.hpp"

#include <array>
#include <algorithm>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/files/clipboard.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/dialogs/prefs/appearance.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/panels/actions/actions.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface {

namespace {

using ui_commands::kAnswersView;
using ui_commands::kExportsClipboard;
using ui_commands::kMakesWorkPath;
using ui_commands::kPastes;
using ui_commands::kPlaysAction;
using ui_commands::kResetsSymmetry;
using ui_commands::kSaves;
using ui_commands::kSavesAs;
using ui_commands::ViewAnswer;

// The commands whose only interface roles are the road's; the others' roles are traits of
// their folders' rows (Paste, Cut and Copy and the view commands in menus/, Save and Save
// As in saving/).
constexpr ui_commands::CommandRow kRoadRows[] = {
    {"paint.setSymmetry", nullptr, nullptr, nullptr, ui_commands::Match::Exact, kResetsSymmetry},
    {"paint.symmetryDisable", nullptr, nullptr, nullptr, ui_commands::Match::Exact, kResetsSymmetry},
    {"paint.symmetryFromPath", nullptr, nullptr, nullptr, ui_commands::Match::Exact, kResetsSymmetry},
    {"actions.play", nullptr, nullptr, nullptr, ui_commands::Match::Exact, kPlaysAction},
    {"select.toWorkPath", nullptr, nullptr, nullptr, ui_commands::Match::Exact, kMakesWorkPath},
    {"edit.copyMerged", nullptr, nullptr, nullptr, ui_commands::Match::Exact, kExportsClipboard},
    {"select.float", nullptr, nullptr, nullptr, ui_commands::Match::Exact, ui_commands::kTakesMaskTarget},
};

// The run road's answer for an id without a row: no roles.
constexpr ui_commands::CommandRow kNoRow{};

}  // namespace


namespace {
constexpr std::string_view kCommandsLog = "brevanto_ui::commands";

// Every command the road ran and how it ended, at debug level: what the end-to-end tests
// read to see that a tool, a menu row or a docking gesture sent a command.
void log_command(std::string_view id, const CommandResult& result) {
  if (logging::AppLogger* logger = logging::installed(); logger != nullptr && logger->enabled(logging::Level::Debug, kCommandsLog))
    logging::log(logging::Level::Debug, kCommandsLog,
                 "command " + std::string(id) + (result ? std::string(" ran") : " failed: " + result.error()));
}
}  // namespace

CommandResult BrevantoApp::run(std::string_view id, json::Value params) {
  if (seams.delete_layer_prompt)
    if (Intercepted answer = seams.delete_layer_prompt(*this, id, params)) return std::move(*answer);
  if (automation_input && session->pre_dispatch == nullptr && services.automation_hook != nullptr) {
    session->pre_dispatch = services.automation_hook;
    CommandResult r = run_command(id, std::move(params));
    session->pre_dispatch = nullptr;
    return r;
  }
  return run_command(id, std::move(params));
}

CommandResult BrevantoApp::run_command(std::string_view id, json::Value params) {
  ++commands_run;
  const ui_commands::CommandRow* found = ui_commands::find_row(id);
  const ui_commands::CommandRow& row = found != nullptr ? *found : kNoRow;
  // 1. A change of the painting symmetry drops the cached guide.
  if (row.has(kResetsSymmetry)) ui.symmetry_guide.reset();
  // 2. The one-shot "clipboard already imported" flag holds for this command only.
  const bool skip_import = std::exchange(skip_clipboard_import, false);
  // 3. The automation command gate.
  if (automation_input && services.command_gate)
    if (auto refusal = services.command_gate(id, params)) return std::unexpected(std::move(*refusal));
  // 4, 5. Docking and transform interceptors.
  if (seams.panel_docking)
    if (Intercepted answer = seams.panel_docking(*this, id, params)) {
      log_command(id, *answer);
      return std::move(*answer);
    }
  if (Intercepted answer = transform_tool::intercept(*this, id)) return std::move(*answer);
  // 6. A command driven by automation fires no event scripts: they are held off until the
  //    command is done, by a hold in the session (the preference stays as it is, so a
  //    command that changes it keeps its change, and nothing is written to disk for it).
  std::optional<automate_cmds::HoldScriptEvents> events_held;
  if (automation_input) events_held.emplace(*session);
  auto release_events = [&] { events_held.reset(); };
  // 7. Start time.
  const double start = jobs::now_ms();
  // 8. Paste preparation: the system clipboard's image comes in first (unless the menus
  //    imported it already); with a reader present an empty session clipboard means there
  //    is nothing to paste.
  if (row.has(kPastes)) {
    // With background jobs the system clipboard is read and decoded on a job's thread, and
    // the paste comes back to this road once the image is in.
    if (!skip_import && background_jobs && services.clipboard_reader) {
      release_events();
      return read_clipboard_then(*this, id, [cmd = std::string(id), params](BrevantoApp& app) {
        app.skip_clipboard_import = true;
        return app.run(cmd, params);
      });
    }
    if (!skip_import) import_os_clipboard();
    if (!session->clipboard && services.clipboard_reader) {
      ui.status = "Nothing to paste: the clipboard holds no image";
      ui.status_is_error = false;
      release_events();
      return json::Value(json::Object{{"pasted", false}});
    }
  }
  // 9. Mask and path routing.
  params = with_mask_target(id, std::move(params));
  if (seams.with_active_path) params = seams.with_active_path(*this, id, std::move(params));
  // 10. Whether a new fill or adjustment layer is made from a path.
  const CommandSpec* spec = find(id);
  const bool from_layer_family = spec != nullptr && spec->has(kNewMaskedLayer);
  bool path_flag = false;
  if (from_layer_family && params.is_object())
    if (const json::Value* p = params.find("path")) path_flag = !p->is_null();

  // 11. The commands the interface answers itself; the rest goes to the engine.
  CommandResult result;
  if (row.has(kAnswersView)) {
    sync_views();
    if (!session->active) {
      result = std::unexpected(std::string("no document"));
    } else if (*session->active >= ui.views.size()) {
      result = std::unexpected(std::string("no document view"));
    } else {
      View& v = ui.views[*session->active];
      v.fill_pending = false;
      if (row.view == ViewAnswer::FitOnScreen) {
        v.fit_pending = true;
      } else if (row.view == ViewAnswer::ActualPixels) {
        v.fit_pending = false;
        v.zoom = 1.0f;
      } else {
        v.fit_pending = false;
        if (seams.zoom_step) v.zoom = seams.zoom_step(row.view == ViewAnswer::ZoomIn ? 1 : -1, v.doc_size, v.zoom);
      }
      session->journal.push_back({std::string(id), params});
      if (session->journal.size() > Session::kJournalLimit) {
        session->journal.pop_front();
        ++session->journal_dropped;
      }
      result = json::Value();
    }
  } else if (row.has(kSaves)) {
    result = saving::menu_save(*this, params);
  } else if (row.has(kSavesAs)) {
    result = saving::menu_save_as(*this, params);
  } else if (row.has(kPlaysAction)) {
    result = seams.actions_play ? seams.actions_play(*this, params)
                                : CommandResult(std::unexpected(std::string("actions are not available")));
  } else {
    result = jobs_ui::run(*this, id, std::move(params));
  }

  // 12. Follow-ups of a successful command.
  if (result) {
    if (spec != nullptr && spec->has(kTargetsMask)) {
      ui.mask_targeted = true;
      ui.vector_mask_targeted = false;
      ui.mask_target_layer.reset();
    } else if (from_layer_family) {
      ui.mask_targeted = true;
      ui.vector_mask_targeted = false;
      const DocState* st = session->active_state();
      ui.mask_target_layer = st != nullptr ? st->active_layer : std::nullopt;
      if (path_flag) ui.paths_selection = "layer";
    } else if (row.has(kMakesWorkPath)) {
      ui.paths_selection = "work";
    } else if (row.has(kExportsClipboard) && !jobs_ui::started_job(*result)) {
      // A cut or copy that became a job exports its clip when the job ends (jobs_ui::tick).
      export_clipboard(*this);
    }
  }
  // 13. Timing, view housekeeping and the status line.
  perf.last_command = std::string(id);
  perf.last_command_ms = jobs::now_ms() - start;
  if (result) {
    sync_views();
    const std::uint64_t removed = std::exchange(session->samplers_removed, 0);
    if (removed == 1) {
      ui.status = "1 sample point removed";
      ui.status_is_error = false;
    } else if (removed > 1) {
      ui.status = std::to_string(removed) + " sample points removed";
      ui.status_is_error = false;
    } else if (ui.status_is_error) {
      ui.status.clear();
      ui.status_is_error = false;
    }
    // A command that writes files or adds a document from files says what it did, so the
    // status line no longer shows an older message ("Opened …").
    if (row.has(ui_commands::kReportsWritten))
      if (std::optional<std::string> done = written_summary(*result, *session)) {
        ui.status = std::move(*done);
        ui.status_is_error = false;
      }
    // A run over several files (Batch, Image Processor) succeeds with the failures of
    // single files inside its answer; the status line says that files were left out.
    if (std::optional<std::string> left_out = files_not_written(*result)) {
      ui.status = std::move(*left_out);
      ui.status_is_error = true;
    }
    // A playback succeeds with the steps it ran, or with the step that stopped it inside its
    // answer: the status line says which, whatever road the play came by (a menu, the
    // palette, a key, the Actions panel).
    if (row.has(kPlaysAction)) actions::report_play(*this, *result);
  } else if (result.error() != "cancelled") {  // a cancelled pick is never shown
    ui.status = result.error();
    ui.status_is_error = true;
  }
  log_command(id, result);
  // 14.
  release_events();
  return result;
}

void BrevantoApp::set_theme(ui::Context& ctx, std::uint8_t theme) {
  if (theme >= kThemes.size()) return;
  const CommandResult r = run(
      "prefs.set", json::Object{{"path", "interface.theme"}, {"value", kThemes[theme]}});
  if (!r) {
    // A failure like any other: the next command that succeeds clears it.
    ui.status = r.error();
    ui.status_is_error = true;
    return;
  }
  // The session turned the name into the appearance mode and its slot; the theme shown is
  // what they resolve to, by the same rule as every frame.
  prefs_ui::sync_appearance(*this, ctx);
}

namespace ui_commands {

std::span<const CommandRow> road_rows() { return kRoadRows; }

}  // namespace ui_commands

}  // namespace brevanto::interface
