#include "interface/files/prefs_sync/upkeep.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "base/enum_table.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/files_export.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/workspace_tools.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/prefs_sync/checker.hpp"
#include "interface/kit/labels/ellipsis.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "interface/files/prefs_sync/plugin_folder.hpp"
#include "interface/files/prefs_sync/recovery.hpp"
#include "interface/files/prefs_sync/saving.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "interface/files/prefs_sync/appearance.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/kit/theme/fonts.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

using Rgb = std::array<float, 3>;

Rgb style_rgb(std::array<std::uint8_t, 3> c) {
  return {static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
          static_cast<float>(c[2]) / 255.0f};
}

Rgb style_hex_or(const std::string& text, std::array<std::uint8_t, 3> fallback) {
  return style_rgb(prefs::parse_hex(text).value_or(fallback));
}

// Step 2: the first frame asks the host once for what a crashed run left.
void list_recovery_once(BrevantoApp& app, UpkeepState& st) {
  if (st.recovery_listed) return;
  st.recovery_listed = true;
  if (!app.session->prefs->file_handling.recover_on_launch || !app.services.list_recovery) return;
  for (Recoverable& r : app.services.list_recovery()) st.recovery_queue.push_back(std::move(r));
  if (!st.recovery_queue.empty())
    logging::log(logging::Level::Info, "brevanto_ui::prefs_ui",
                 "crash recovery: " + std::to_string(st.recovery_queue.size()) + " documents to reopen");
}

// Step 4: the preference overrides a ruler toggled by command only when it changes itself.
void sync_rulers(BrevantoApp& app, UpkeepState& st) {
  const bool wanted = app.session->prefs->units_and_rulers.show_rulers;
  if (wanted == st.applied_show_rulers) return;
  app.ui.menu_facts.rulers = wanted;
  st.applied_show_rulers = wanted;
}

// Step 5: the toolkit applies a new zoom factor from the next frame.
void sync_ui_scale(BrevantoApp& app, ui::Context& ctx) {
  const float wanted = wanted_zoom(record::name_of(app.session->prefs->interface.ui_scale),
                                   ctx.input().native_pixels_per_point);
  if (wanted == ctx.zoom_factor()) return;
  ctx.set_zoom_factor(wanted);
  ctx.request_repaint();
}

// Step 7: the font-size plug-in rescales the fonts after the frame.
void sync_font_size(BrevantoApp& app, ui::Context& ctx) {
  const prefs::UiFontSize wanted = app.session->prefs->interface.ui_font_size;
  if (wanted == interface::ui_font_size(ctx)) return;
  interface::set_ui_font_size(ctx, wanted);
  ctx.request_repaint();
}

// Step 10: tooltips after 0.35 s of rest while both tooltip preferences are on, else
// never.
void sync_tooltips(BrevantoApp& app, ui::Context& ctx) {
  const prefs::Preferences& p = *app.session->prefs;
  const double wanted = p.interface.show_tooltips && p.tools.show_tooltips
                            ? 0.35
                            : std::numeric_limits<double>::infinity();
  if (ctx.tooltip_delay() != wanted) ctx.set_tooltip_delay(wanted);
}

// Step 13: the GPU canvas gets the style only when it differs from the one it has.
void sync_canvas_style(BrevantoApp& app, UpkeepState& st) {
  if (!app.gpu_canvas) return;
  const gpu_canvas::CanvasStyle style = canvas_style(app);
  if (st.applied_canvas_style && *st.applied_canvas_style == style) return;
  gpu_canvas::apply_style(*app.gpu_canvas, style);
  st.applied_canvas_style = style;
}

// Step 15: the active document's linked files are stamped on the "link-watch" thread when
// the window gains the focus and every 2 s; a result that re-rendered layers says so. The
// focus of the last frame and the time of the last scan live in the toolkit's memory.
void watch_links(BrevantoApp& app, ui::Context& ctx) {
  Session& s = *app.session;
  if (std::optional<json::Value> r = s.poll_link_scan()) {
    const json::Value* updated = r->find("updated");
    if (const json::Array* ids = updated != nullptr ? updated->if_array() : nullptr; ids && !ids->empty())
      app.ui.status = "Updated " + std::to_string(ids->size()) + " linked smart object(s) changed on disk";
  }
  const ui::Id focus_key = ui::Id::from_salt("prefs-ui-link-watch-focus");
  const ui::Id scan_key = ui::Id::from_salt("prefs-ui-link-watch-scan");
  const bool focused = ctx.input().focused;
  const bool* before = ctx.memory().get_temp<bool>(focus_key);
  const bool gained = before != nullptr && !*before && focused;
  ctx.memory().insert_temp(focus_key, focused);
  const DocState* st = s.active_state();
  if (st == nullptr || link_watch::linked_files(*st->doc).empty()) return;
  const double now = ctx.input().time;
  const double* last = ctx.memory().get_temp<double>(scan_key);
  if (gained || last == nullptr || now - *last >= 2.0) {
    ctx.memory().insert_temp(scan_key, now);
    s.start_link_scan();
  }
  ctx.request_repaint_after(s.links && s.links->pending ? 0.1 : 2.0);
}

// The commands the history log records as session events.
constexpr std::string_view kSessionEvents[] = {"file.new", "file.open", "file.openAs", "file.close"};
bool session_event(std::string_view id) { return std::ranges::find(kSessionEvents, id) != std::end(kSessionEvents); }

}  // namespace

float wanted_zoom(std::string_view ui_scale, std::optional<float> native) {
  const float n = native && std::isfinite(*native) && *native > 0.0f ? *native : 1.0f;
  if (ui_scale == "auto") return 1.0f;
  int percent = 100;
  const auto [end, ec] = std::from_chars(ui_scale.data(), ui_scale.data() + ui_scale.size(), percent);
  if (ec != std::errc() || end != ui_scale.data() + ui_scale.size() || percent <= 0) percent = 100;
  return (static_cast<float>(percent) / 100.0f) / n;
}

UpkeepState& state(BrevantoApp& app) {
  if (!app.upkeep) app.upkeep = std::make_shared<UpkeepState>();
  return *app.upkeep;
}

gpu_canvas::CanvasStyle canvas_style(const BrevantoApp& app) {
  // The checkerboard the CPU canvas draws, in the GPU canvas's form.
  const std::array<std::uint8_t, 6> c = canvas::checker_colors(app);
  gpu_canvas::CanvasStyle s;
  s.checker_size = canvas::checker_size(app).value_or(0.0f);
  s.checker_light = style_rgb({c[0], c[1], c[2]});
  s.checker_dark = style_rgb({c[3], c[4], c[5]});
  const prefs::TransparencyAndGamut& t = app.session->prefs->transparency_and_gamut;
  s.gamut_color = style_hex_or(t.gamut_warning_color, {128, 128, 128});
  s.gamut_opacity = static_cast<float>(t.gamut_warning_opacity) / 100.0f;
  return s;
}

std::string history_text(const prefs::Preferences& p, const std::vector<JournalEntry>& entries) {
  std::string text;
  for (const JournalEntry& e : entries) {
    const CommandSpec* spec = brevanto::find(e.id);
    const std::string_view label = labels::without_ellipsis(spec != nullptr ? spec->label : std::string_view(e.id));
    switch (p.history_log.detail) {
      case prefs::LogDetail::Detailed:
        text.append(label).append("  ").append(e.id).append(" ").append(json::write_compact(e.params));
        break;
      case prefs::LogDetail::Concise:
        text.append(label);
        break;
      case prefs::LogDetail::SessionsOnly:
        if (!session_event(e.id)) continue;
        text.append(label);
        break;
    }
    text.push_back('\n');
  }
  return text;
}

void history_log(BrevantoApp& app) {
  UpkeepState& st = state(app);
  const Session& s = *app.session;
  // Positions count from the session's start, so entries keep being seen once the
  // journal is full and drops its oldest ones.
  const std::uint64_t end = s.journal_dropped + s.journal.size();
  if (st.history_log_position >= end) {
    st.history_log_position = end;  // the journal may have been shortened
    return;
  }
  const std::uint64_t from = std::max(st.history_log_position, s.journal_dropped) - s.journal_dropped;
  st.history_log_position = end;  // handled, whether or not anything is written
  const prefs::HistoryLog& log = s.prefs->history_log;
  if (!log.enabled || log.destination == prefs::LogDestination::Metadata || log.file_path.empty() ||
      !app.services.append_history_log)
    return;
  const std::vector<JournalEntry> entries(s.journal.begin() + static_cast<std::ptrdiff_t>(from),
                                          s.journal.end());
  const std::string text = history_text(*s.prefs, entries);
  // A failed append is not shown: the entries count as handled.
  if (!text.empty()) (void)app.services.append_history_log(log.file_path, text);
}

void tick(BrevantoApp& app, ui::Context& ctx) {
  UpkeepState& st = state(app);
  load(app);
  sync_appearance(app, ctx);
  list_recovery_once(app, st);
  start_next_recovery(app);
  sync_rulers(app, st);
  sync_ui_scale(app, ctx);
  sync_font_size(app, ctx);
  if (app.seams.preset_store_upkeep) app.seams.preset_store_upkeep(app, ctx);
  tell_plugin_folder(app);
  sync_tooltips(app, ctx);
  recent_files::sync_recent(app);
  save_step(app, ctx);
  sync_canvas_style(app, st);
  autosave(app, ctx);
  watch_links(app, ctx);
  history_log(app);
}

}  // namespace brevanto::interface::prefs_ui
