// The application object's making and ending, and the state the features keep on it: the
// one place that sees the records behind BrevantoApp's reference fields, so that app.hpp
// names no feature folder.
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "engine/commands/automate/script_events.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/core/state/file_dialog_records.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/core/state/discard_prompt.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/files/clipboard.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/tools/type/type_state.hpp"

namespace brevanto::interface {

namespace {
// How long the program's end waits for a copy still on its way to the system clipboard.
constexpr std::chrono::milliseconds kExportWaitAtEnd{10000};
}  // namespace

struct AppState {
  Perf perf;
  JobsUi jobs;
  std::optional<file_dialog::Pending> pending_dialog;
  std::optional<discard_ui::Prompt> discard_prompt;
  channel_view::Cache channel_views;
  canvas::CanvasState canvas;
  distort_ui::Distort distort;
  type_tool::TypeState type;
};

BrevantoApp::BrevantoApp(std::unique_ptr<Session> s, Services svc, Seams sm)
    : state(std::make_unique<AppState>()),
      session(std::move(s)),
      services(std::move(svc)),
      seams(std::move(sm)),
      perf(state->perf),
      jobs(state->jobs),
      pending_dialog(state->pending_dialog),
      discard_prompt(state->discard_prompt),
      channel_views(state->channel_views),
      canvas(state->canvas),
      distort(state->distort),
      type(state->type) {
  if (seams.start_up) seams.start_up(*this);
  if (seams.shortcut_set_offer) seams.shortcut_set_offer(*this);
  (void)automate_cmds::fire_event(*session, "startApplication");
}

// The session goes first: its jobs are cancelled before the interface's records of them go.
// The features' state follows, before the other fields (released in reverse order of their
// listing), so that the canvas views' state goes before the GPU canvas as it always has.
BrevantoApp::~BrevantoApp() {
  // A copy still on its way to the system clipboard gets there (the clipboard's owner
  // serves it after the program has ended), unless its writer hangs.
  if (session && state) (void)finish_clipboard_exports(*this, kExportWaitAtEnd);
  session.reset();
  state.reset();
}

void BrevantoApp::apply_language() {
  i18n::CURRENT = i18n::Lang::from_pref(session->prefs->interface.language);
}

}  // namespace brevanto::interface
