// The raw-input callback and the logic pass: per-frame work that is not drawing, in a
// fixed order, on the main thread; later steps see the effects of earlier ones. Nothing
// here blocks: every channel is polled without waiting.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/files/file_open.hpp"
#include "interface/core/hand_off.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas/tool_cursor.hpp"
#include "interface/kit/i18n/sync.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/kit/widgets/single_line_drag.hpp"
#include "interface/kit/widgets/text_field_menu.hpp"
#include "interface/kit/widgets/type_ahead.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {

namespace {

constexpr std::string_view kTimeoutReply =
    "timeout: no reply in 60s — the command may still be running, or the app was not drawing "
    "frames (display asleep, window fully occluded, or a long operation blocked the frame loop)";

// A key or pointer-button release ends a step of synthetic input.
bool ends_step(const ui::Event& e) {
  if (const auto* k = std::get_if<ui::event::KeyEv>(&e)) return !k->pressed;
  if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) return !b->pressed;
  return false;
}

void serve_control_requests(BrevantoApp& app, ui::Context& ctx) {
  if (!app.control_requests) return;
  // Taken out while requests run, so that a request cannot reach the channel again;
  // requests arriving meanwhile wait for the next frame.
  Receiver<ControlRequest> rx = std::move(*app.control_requests);
  app.control_requests.reset();
  for (;;) {
    auto got = rx.try_recv();
    auto* req = std::get_if<ControlRequest>(&got);
    if (req == nullptr) break;
    if (req->deadline && std::chrono::steady_clock::now() >= *req->deadline) {
      (void)req->reply.send(json::Object{{"ok", false}, {"error", kTimeoutReply}});
      continue;
    }
    Disposition d = disposition::Reply{json::Object{
        {"ok", false}, {"error", "automation is not available"}}};
    if (app.seams.control_dispatch) {
      const PreDispatchHook previous = app.session->pre_dispatch;
      if (app.services.automation_hook != nullptr) app.session->pre_dispatch = app.services.automation_hook;
      d = app.seams.control_dispatch(app, ctx, *req);
      app.session->pre_dispatch = previous;
    }
    if (auto* r = std::get_if<disposition::Reply>(&d)) {
      (void)req->reply.send(std::move(r->value));
    } else if (auto* shot = std::get_if<disposition::Screenshot>(&d)) {
      app.screenshot_requests.push_back({shot->request, shot->path, std::move(req->reply)});
      // The toolkit's animation time is 0 here: no fades to wait for.
      app.screenshot_schedule.push_back({shot->request, jobs::now_ms() + 60.0, 0});
    } else if (std::holds_alternative<disposition::NextFrame>(d)) {
      app.frame_waiters.push_back(std::move(req->reply));
    } else if (auto* job = std::get_if<disposition::JobEnd>(&d)) {
      app.jobs.waiters.emplace_back(job->job, std::move(req->reply));
    }
    app.sync_mask_targets();
  }
  app.control_requests = std::move(rx);
}

void deliver_screenshots(BrevantoApp& app, ui::Context& ctx) {
  if (!app.screenshot_requests.empty()) {
    for (const ui::Event& e : ctx.input().events) {
      const auto* shot = std::get_if<ui::event::Screenshot>(&e);
      if (shot == nullptr) continue;
      auto it = std::find_if(app.screenshot_requests.begin(), app.screenshot_requests.end(),
                             [&](const ScreenshotRequest& r) { return r.id == shot->user; });
      if (it == app.screenshot_requests.end()) continue;
      ScreenshotRequest req = std::move(*it);
      app.screenshot_requests.erase(it);
      json::Value reply = app.seams.save_screenshot
                              ? app.seams.save_screenshot(app, *shot, req.path)
                              : json::Value(json::Object{{"ok", false},
                                                         {"error", "screenshots are not available"}});
      (void)req.reply.send(std::move(reply));
    }
  }
  const double now = jobs::now_ms();
  std::erase_if(app.screenshot_schedule, [&](ScreenshotDue& due) {
    ++due.frames_waited;
    if (due.frames_waited <= 2 || now < due.due_ms) return false;
    ctx.send_viewport_cmd(ui::viewport::Screenshot{due.id});
    return true;
  });
}

void post_failure(BrevantoApp& app, const std::string& text) {
  app.ui.status = text;
  app.ui.status_is_error = true;
  if (app.seams.post_notice) app.seams.post_notice(app, text, {}, 1);
}

void open_desktop_files(BrevantoApp& app) {
  if (!app.services.opened_files) return;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  {
    std::lock_guard lock(app.services.opened_files->mu);
    files.swap(app.services.opened_files->files);
  }
  for (auto& [name, bytes] : files) {
    if (!app.seams.open_bytes) continue;
    if (auto failure = app.seams.open_bytes(app, name, std::move(bytes))) {
      post_failure(app, file_open::could_not_open(name, *failure));
    }
  }
}

// The desktop's requests: quitting goes through the window's close (and so through the
// guards on closing); files to open become one batch, and the window comes forward.
void desktop_events(BrevantoApp& app, ui::Context& ctx) {
  if (!app.services.os_events) return;
  for (OsEvent& event : app.services.os_events()) {
    if (std::holds_alternative<os_event::Quit>(event)) {
      discard_ui::request_close(app, ctx);
      continue;
    }
    const auto& open = std::get<os_event::Open>(event);
    if (app.seams.open_paths) (void)app.seams.open_paths(app, open.paths);
    ctx.send_viewport_cmd(ui::viewport::Focus{});
    ctx.request_repaint();
  }
}

// The free transform of a layer just placed, or the message that it could not begin.
void transform_placed(BrevantoApp& app, ui::Context& ctx) {
  std::optional<std::string> message =
      app.seams.begin_transform ? app.seams.begin_transform(app, ctx) : std::nullopt;
  if (message)
    app.ui.status = std::move(*message);
  else if (app.seams.transform_open && app.seams.transform_open(app) && app.seams.mark_placement)
    app.seams.mark_placement(app);
}

// Whether the place job in flight has ended; once it has, its layer's free transform
// begins and the queue may go on (a failure was posted with the job's end, as every job's).
bool placing_ended(BrevantoApp& app, ui::Context& ctx) {
  const BrevantoApp::Placing placing = *app.placing;
  const Session& s = *app.session;
  if (s.jobs->pending && s.jobs->pending->id == placing.job) return false;
  for (const Running& r : s.jobs->running)
    if (r.id == placing.job) return false;
  app.placing.reset();
  for (const JobInfo& info : s.jobs_with_recent())
    if (info.id == placing.job) {
      if (info.state == "done") transform_placed(app, ctx);
      break;
    }
  return true;
}

// Places the first dropped file while no transform session is open; its free transform
// then holds the next file back until it ends. A place that runs as a background job holds
// the queue until the job ends, the window drawing meanwhile.
void place_next(BrevantoApp& app, ui::Context& ctx) {
  if (app.placing && !placing_ended(app, ctx)) return;
  while (!app.place_queue.empty() && !(app.seams.transform_open && app.seams.transform_open(app))) {
    PlaceFile file = std::move(app.place_queue.front());
    app.place_queue.pop_front();
    CommandResult placed;
    if (file.path && file.path->starts_with("/")) {
      placed = app.run("file.placeEmbedded", json::Object{{"path", *file.path}});
    } else if (file.bytes && app.seams.place_bytes) {
      placed = app.seams.place_bytes(app, file.name, std::move(*file.bytes));
    } else {
      placed = std::unexpected(std::string("the file's contents are not available"));
    }
    if (!placed) {
      post_failure(app, i18n::fmt(i18n::t("Couldn't place {name}: {error}"),
                                  {{"name", file.name}, {"error", placed.error()}}));
      continue;
    }
    if (const json::Value* pending = placed->find("pending"); pending != nullptr && pending->if_bool() != nullptr &&
                                                              *pending->if_bool()) {
      if (const json::Value* job = placed->find("job"); job != nullptr && job->if_number() != nullptr) {
        app.placing = BrevantoApp::Placing{job->if_number()->as_u64().value_or(0), file.name};
        return;
      }
    }
    transform_placed(app, ctx);
  }
}

void run_step(const Step& step, BrevantoApp& app, ui::Context& ctx) {
  if (step) step(app, ctx);
}

}  // namespace

std::vector<ui::Event> BrevantoApp::take_synthetic_step() {
  auto end = std::find_if(synthetic_events.begin(), synthetic_events.end(), ends_step);
  if (end != synthetic_events.end()) ++end;
  std::vector<ui::Event> step(std::make_move_iterator(synthetic_events.begin()),
                              std::make_move_iterator(end));
  synthetic_events.erase(synthetic_events.begin(), end);
  if (!step.empty()) automation_input = true;
  return step;
}

void BrevantoApp::raw_input(ui::Context& ctx, ui::RawInput& raw) {
  // 1-3. The host's hook, then the native menu and the clipboard keys.
  if (services.input_hook) services.input_hook(ctx, raw);
  if (seams.menu_raw_input) seams.menu_raw_input(*this, ctx, raw);
  // 4. The next step of synthetic input.
  std::vector<ui::Event> step = take_synthetic_step();
  raw.events.insert(raw.events.end(), std::make_move_iterator(step.begin()),
                    std::make_move_iterator(step.end()));
  // 5. A release lost to a window drag the operating system took over.
  if (!title_bar_hand_off) return;
  auto* hand_off = ctx.memory().get_temp<titlebar::HandOff>(titlebar::hand_off_id());
  if (hand_off == nullptr || hand_off->delivered || hand_off->pass >= ctx.pass_number()) return;
  const bool released = std::any_of(raw.events.begin(), raw.events.end(), [](const ui::Event& e) {
    const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
    return b != nullptr && b->button == ui::PointerButton::Primary && !b->pressed;
  });
  const std::optional<ui::Vec2> at = ctx.input().pointer_pos();
  if (!released && ctx.toolkit_button_down(ui::PointerButton::Primary) && at)
    raw.events.push_back(
        ui::event::PointerButtonEv{*at, ui::PointerButton::Primary, false, raw.modifiers});
  *hand_off = {true, ctx.pass_number()};
}

void BrevantoApp::logic_pass(ui::Context& ctx) {
  // What the status line says goes into the log (at debug level) whenever it changes: the
  // log then tells what the user was told.
  if (ui.status != logged_status) {
    logged_status = ui.status;
    logging::log(logging::Level::Debug, "brevanto_ui::status", (ui.status_is_error ? "error: " : "") + ui.status);
  }
  // 1-3. Language, Caps Lock, the one-time set-up of the first frame.
  apply_language();
  caps_lock = services.caps_lock_state ? services.caps_lock_state() : false;
  if (!context_ready) {
    run_step(seams.setup_context, *this, ctx);
    // The text fields' own plug-ins: drags keep to a one-line field's line, and the
    // right-click menu.
    ctx.add_plugin(std::make_shared<single_line_drag::SingleLineDrag>());
    ctx.add_plugin(std::make_shared<text_field_menu::TextFieldMenu>());
    // The tool cursor's image only in the passes that showed it.
    ctx.add_plugin(std::make_shared<tool_cursor::CursorLifecycle>());
    context_ready = true;
  } else {
    setup_done_earlier = true;
  }
  // 4, 5. Frame count and the smoothed frame rate; the pen samples that came with the
  // frame's events (taken every frame, so that none wait for a later frame's events).
  ++frame_count;
  if (canvas.pen) {
    stylus::Stylus& pen = *canvas.pen;
    stylus::follow_preferences(pen, session->prefs->tools);
    if (pen.updated_frame != frame_count) {
      pen.updated_frame = frame_count;
      pen.update({});  // the toolkit reports no touch force
    }
    // The pen's eraser end picks the Eraser, once the gesture in progress has ended.
    if (pen.sync_eraser_tool(ui.tool, canvas.tools.drag.has_value())) ctx.request_repaint();
  }
  const double t = ctx.input().time;
  if (t > last_input_time) {
    const double rate = std::min(1.0 / (t - last_input_time), 240.0);
    fps = static_cast<float>(0.1 * rate + 0.9 * static_cast<double>(fps));
    last_input_time = t;
  }
  // 6. Per-document records.
  sync_views();
  // 7. The localized family names the font pickers show, and the hovered font family's
  // preview.
  type_tool::sync_font_names(ctx, session->prefs->type.show_font_names_in_english);
  run_step(seams.font_preview, *this, ctx);
  // 8-11.
  run_step(seams.gpu_check, *this, ctx);
  serve_control_requests(*this, ctx);
  run_step(seams.native_menu, *this, ctx);
  transform_tool::end_if_left(*this);
  // A tool's hint ends with its tool.
  ui.end_tool_hint_of_other_tool();
  // A text edit the user left (another tool, or the other mask kind) is committed.
  type_tool::logic(*this);
  transform_tool::track_steps(*this, ctx);
  // 12. Screenshots.
  deliver_screenshots(*this, ctx);
  // 13, 14.
  run_step(seams.frame_services, *this, ctx);
  discard_ui::guard_window_close(*this, ctx);
  i18n::sync_context(ctx, session->prefs->interface.language, seams.install_fonts);
  jobs_ui::tick(*this, ctx);
  // Letters typed into an open list choose options; no shortcut fires meanwhile.
  if (!widgets::type_ahead::list_open(ctx)) run_step(seams.shortcuts, *this, ctx);
  // 15. Files handed over by the desktop.
  open_desktop_files(*this);
  // 16. Quit and open requests of the desktop.
  desktop_events(*this, ctx);
  // 17, 18. Files over the window and dropped on it.
  if (!ctx.input().hovered_files.empty()) ctx.request_repaint();
  if (!ctx.input().dropped_files.empty() && seams.open_dropped) {
    seams.open_dropped(*this, ctx, ctx.input().dropped_files);
    // The drop may have started open jobs after this frame's job tick, and a job's end does
    // not wake the loop: the next frame comes at once and the tick keeps them coming.
    ctx.request_repaint();
  }
  // 19-21.
  place_next(*this, ctx);
  if (!screenshot_requests.empty()) ctx.request_repaint_after(0.016);
  if (seams.poll_file_dialog) seams.poll_file_dialog(*this, ctx);
}

}  // namespace brevanto::interface
