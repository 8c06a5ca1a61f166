/*
 * Draws the Timeline window's body and provides the menu rows for the window and the video file
 * commands. Drawing does not change the timeline: `body` gathers clicks and slider moves into a
 * report that its caller acts on afterwards. The menu rows work differently, since they open a
 * file dialog and run the engine command from its continuation once a path is known. As it draws,
 * `body` also builds a text of where its controls stand and logs it when it differs from the last
 * one. The remaining functions are mostly small text and parameter builders that need no window.
 */
#include "interface/panels/timeline/timeline_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <filesystem>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "engine/commands/video/video_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::timeline_ui {

namespace {

constexpr float kButton = 22.0f;
constexpr float kIcon = 11.0f;
const ui::Id kPlacesId = ui::Id::from_salt("timeline-window-places");

// Builds one line of the logged layout, with coordinates cut to whole pixels: a "Play" button at
// 10.6,20 of size 22 by 22 gives `button "Play" at 10,20 22x22`. The leading line break lets the
// lines simply be appended.
std::string place(std::string_view kind, std::string_view label, const ui::Rect& r) {
  return "\n  " + std::string(kind) + " \"" + std::string(label) + "\" at " + std::to_string(int(r.min.x)) + "," +
         std::to_string(int(r.min.y)) + " " + std::to_string(int(r.width())) + "x" + std::to_string(int(r.height()));
}

void weak_label(ui::Ui& ui, std::string_view text) {
  ui.ctx().fonts().note_text(text);
  const std::string s(text);
  // The text goes through "%s" so that a percent sign in a translation is not read as a format.
  ImGui::TextDisabled("%s", s.c_str());
  ui.report(ui.last_item(ui::Sense::hover(), false), ui::Role::Label, text);
}

// An icon button of the row, its place noted under its tooltip.
bool icon_button(ui::Ui& ui, std::string& places, std::string_view icon, bool selected, std::string_view tooltip) {
  const ui::Response r = icons::button_with_icon_size(ui, icon, selected, tooltip, kButton, kIcon);
  places += place("button", tooltip, r.rect);
  return r.clicked;
}

// One row per video layer, topmost first: its name, a bar over the timeline's frames with
// the span its frames cover filled and the current frame marked, and the span's text.
void track_rows(ui::Ui& ui, std::string& places, const Document& doc, const video::Timeline& t) {
  const std::vector<Track> tracks = video_tracks(doc);
  if (tracks.empty()) return;
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const float name_width = 150.0f, span_width = 96.0f, height = 18.0f;
  // At least 1, so that the division in `x_of` and the `duration - 1` below hold for an empty
  // timeline.
  const std::uint64_t duration = std::max<std::uint64_t>(t.duration, 1);
  // Up to eight rows stand in the window; more scroll in their own region.
  constexpr std::size_t kShown = 8;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const bool scrolls = tracks.size() > kShown;
  if (scrolls &&
      !ImGui::BeginChild("##tracks", ImVec2(0.0f, static_cast<float>(kShown) * (height + spacing)), false,
                         ImGuiWindowFlags_NoBackground)) {
    // EndChild is due even when BeginChild returns false; the rows are then skipped, and their
    // places are not noted.
    ImGui::EndChild();
    return;
  }
  for (const Track& track : tracks) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The minimum of 286 px leaves the bar at least 40 px between the 150 px name column and the
    // 96 px span column.
    const float width = std::max(ImGui::GetContentRegionAvail().x, name_width + span_width + 40.0f);
    const ui::Rect row{{at.x, at.y}, {at.x + width, at.y + height}};
    // Reserves the row's space and is the item that `last_item` reports at the end of the loop.
    // The painter calls in between add no items, so a widget placed among them would take over
    // that report.
    ImGui::Dummy(ImVec2(width, height));
    ui::Painter p = ui.paint();
    const float cy = row.center().y;
    // Cuts long names 6 px before the bar. The clip has to be popped before the bar is drawn, as
    // the bar lies outside it.
    p.push_clip(ui::Rect{row.min, {row.min.x + name_width - 6.0f, row.max.y}});
    ui.ctx().fonts().note_text(track.name);
    p.text({row.min.x, cy - 6.5f}, track.name, 12.0f, tk.text);
    p.pop_clip();
    const ui::Rect bar{{row.min.x + name_width, row.min.y + 3.0f}, {row.max.x - span_width, row.max.y - 3.0f}};
    p.rect_filled(bar, 2.0f, tk.inset);
    // Maps a frame position to the bar, with 0 at its left edge and the duration at its right; the
    // clamp keeps other values on the bar.
    const auto x_of = [&](double frame) {
      return bar.min.x + static_cast<float>(std::clamp(frame / double(duration), 0.0, 1.0)) * bar.width();
    };
    // A layer with more frames than the timeline fills the whole bar, while its text still gives
    // the full count.
    const ui::Rect covered{bar.min, {x_of(double(std::min(track.frames, duration))), bar.max.y}};
    p.rect_filled(covered, 2.0f, tk.accent_soft);
    // The added half puts the mark in the middle of the current frame's share of the bar: frame 0
    // of 10 stands at 5% and frame 9 at 95%.
    const float now = x_of(double(std::min(t.current, duration - 1)) + 0.5);
    p.line({now, row.min.y}, {now, row.max.y}, 1.5f, tk.accent);
    const std::string span = span_text(track.frames);
    ui.ctx().fonts().note_text(span);
    p.text({bar.max.x + 8.0f, cy - 6.5f}, span, 12.0f, tk.text_secondary);
    const ui::Response r = ui.last_item(ui::Sense::hover(), false);
    ui.report(r, ui::Role::Label, track.name, span);
    places += place("track", track.name, bar);
  }
  if (scrolls) ImGui::EndChild();
}

using ui_commands::Answer;
using ui_commands::no_params;

Answer window_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value&) { return menu(app, id); }
std::optional<bool> window_checked(const BrevantoApp& app, std::string_view) { return app.ui.timeline_open; }
std::optional<bool> always_on(const BrevantoApp&, std::string_view) { return true; }

// The footage commands chosen without a path: the open dialog gives it.
Answer footage_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  // An empty answer leaves the command to run with the parameters it was given, so a caller that
  // already has a path sees no dialog.
  if (!no_params(params)) return std::nullopt;
  // The id is copied into the continuation because the view may no longer be valid when the dialog
  // answers.
  return file_dialog::pick_open_path(app, [command = std::string(id)](BrevantoApp& a, const std::string& path) {
    return a.run(command, json::Object{{"path", path}});
  });
}

// Render Video chosen without parameters: the save dialog gives the folder and format.
Answer render_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  const DocState* st = app.session->active_state();
  // Without a document the engine's refusal answers, before any dialog.
  if (st == nullptr) return std::nullopt;
  std::string base = st->doc->name;
  // Only the last extension is dropped, so "walk.v2.psd" proposes "walk.v2.png"; a name without a
  // dot is kept whole.
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  return file_dialog::pick_save(app, base + ".png", [command = std::string(id)](BrevantoApp& a, const std::string& path) {
    const json::Value params = render_params(path);
    // `render_params` fills "dir", "format" and "name" with text in every case, so these members
    // are read without checks.
    const std::string dir = *params.find("dir")->if_string();
    std::error_code ec;
    // Has to be asked before the command runs, because a folder made by the render would look like
    // an old one afterwards.
    const bool existed = std::filesystem::is_directory(dir, ec);
    CommandResult r = a.run(command, params);
    if (r) {
      a.ui.status = rendered_text(*r, *params.find("name")->if_string(), *params.find("format")->if_string(), !existed);
      a.ui.status_is_error = false;
    }
    return r;
  });
}

constexpr std::uint32_t kWindowTraits =
    ui_commands::kLive | ui_commands::kEnabledBeforeModules | ui_commands::kPanel;
// Rows that name only an id and a handler take the defaults for the rest. The array's size is
// written out, so adding a row means raising it.
constexpr std::array<ui_commands::CommandRow, 5> kRows{{
    {kMenuId, window_row, always_on, window_checked, ui_commands::Match::Exact, kWindowTraits},
    {"layer.videoLayers.newVideoLayerFromFile", footage_row},
    {"layer.videoLayers.replaceFootage", footage_row},
    {"file.import.videoFramesToLayers", footage_row},
    {"file.export.renderVideo", render_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

// For "/out/Walk.GIF" this gives dir "/out", format "gif" and name "Walk.GIF"; the name keeps its
// extension and case.
json::Value render_params(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  std::string dir = p.parent_path().string();
  if (dir.empty()) dir = ".";
  std::string ext = p.extension().string();
  // `extension()` includes the dot, so it is removed. A name ending in a bare dot is left with
  // nothing and falls to "png" below.
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext.empty()) ext = "png";
  return json::Value(json::Object{{"dir", dir}, {"format", ext}, {"name", p.filename().string()}});
}

std::string rendered_text(const json::Value& result, std::string_view name, std::string_view format, bool made_folder) {
  const json::Value* frames = result.find("frames");
  // A count that is missing, not a number or not representable as unsigned reads as 0 frames.
  const std::uint64_t n = frames != nullptr && frames->if_number() != nullptr ? frames->if_number()->as_u64().value_or(0) : 0;
  const std::string count = std::to_string(n) + (n == 1 ? " frame" : " frames");
  std::string text;
  std::string folder;
  // A "file" member means the render went into one file, and the folder is then taken from its
  // path. Otherwise "dir" gives the folder and the numbered names are rebuilt here.
  if (const json::Value* file = result.find("file"); file != nullptr && file->if_string() != nullptr) {
    text = i18n::fmt(i18n::t("Rendered {count} to {file}"), {{"count", count}, {"file", *file->if_string()}});
    folder = std::filesystem::path(*file->if_string()).parent_path().string();
  } else {
    const json::Value* dir = result.find("dir");
    folder = dir != nullptr && dir->if_string() != nullptr ? *dir->if_string() : std::string();
    const std::string base = video_cmds::render_base(name);
    const auto file_of = [&](std::uint64_t i) {
      std::string number = std::to_string(i);
      // Pads to at least four digits: 7 becomes "0007", and 12345 stays as it is.
      if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
      return base + "_" + number + "." + std::string(format);
    };
    // Numbering starts at 0, so three frames run from 0000 to 0002. With one frame or none only
    // the first name is shown, which also keeps `n - 1` from wrapping.
    const std::string files = n > 1 ? file_of(0) + " \u2026 " + file_of(n - 1) : file_of(0);
    text = i18n::fmt(i18n::t("Rendered {count} to {folder}: {files}"), {{"count", count}, {"folder", folder}, {"files", files}});
  }
  if (made_folder) text += i18n::fmt(i18n::t(" (made the folder {folder})"), {{"folder", folder}});
  return text;
}

std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id) {
  if (id != kMenuId) return std::nullopt;
  app.ui.timeline_open = !app.ui.timeline_open;
  return CommandResult(json::Value(json::Object{{"open", json::Value(app.ui.timeline_open)}}));
}

std::string frame_text(std::uint64_t current, std::uint64_t duration) {
  // Frames count from 0 but are shown from 1; the largest value is shown unchanged because adding
  // 1 would wrap it to 0.
  const std::string now = std::to_string(current == UINT64_MAX ? current : current + 1);
  const std::string total = std::to_string(duration);
  return i18n::fmt(i18n::t("Frame {current} / {total}"), {{"current", now}, {"total", total}});
}

std::string elapsed_text(std::uint64_t current, float fps) {
  // NaN is tested separately because `std::max` with NaN as its first argument returns NaN. Zero
  // and negative rates become 0.001, so the division is always defined; frame 45 at 30 fps gives
  // "1.50s".
  const double rate = std::isnan(fps) ? 0.001 : std::max(static_cast<double>(fps), 0.001);
  char text[64];
  std::snprintf(text, sizeof text, "%.2fs", static_cast<double>(current) / rate);
  return text;
}

std::vector<Track> video_tracks(const Document& doc) {
  std::vector<Track> out;
  // Only raster layers that carry video count. The walk's order is reversed at the end to put the
  // topmost layer first.
  for (const Document::WalkEntry& e : doc.walk())
    if (e.layer->video && e.layer->content.kind() == LayerContent::Kind::Raster)
      out.push_back({e.layer->name, e.layer->video->frames.size()});
  std::reverse(out.begin(), out.end());
  return out;
}

std::string span_text(std::uint64_t frames) {
  // A layer holding no frames reads "frame 1" as well.
  if (frames <= 1) return std::string(i18n::t("frame 1"));
  return i18n::fmt(i18n::t("frames 1\u2013{last}"), {{"last", std::to_string(frames)}});
}

std::string fps_text(float fps) {
  char text[64];
  // Rounds to a whole number, so a rate of 29.97 shows as "30 fps".
  std::snprintf(text, sizeof text, "%.0f fps", static_cast<double>(fps));
  return text;
}

TimelineReport body(BrevantoApp& app, ui::Ui& ui, const video::Timeline* timeline, bool has_document, bool playing) {
  TimelineReport report;
  std::string places;
  // The title row's close button, at its right end.
  ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - kButton, ImGui::GetCursorPosX()));
  if (icon_button(ui, places, "x", false, "Close")) report.close = true;
  ImGui::Separator();
  if (!has_document) {
    weak_label(ui, i18n::t("Open a document to use the timeline."));
  } else if (timeline == nullptr) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const std::string create(i18n::t("Create Video Timeline"));
    const ui::Response r = widgets::primary_button(ui, create);
    places += place("button", create, r.rect);
    // The note under the button states these same values, so the two have to change together.
    if (r.clicked)
      report.command = {"timeline.create", json::Value(json::Object{{"duration", json::Value(30)}, {"fps", json::Value(30.0)}})};
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    weak_label(ui, i18n::t("30 frames @ 30 fps"));
  } else {
    const video::Timeline& t = *timeline;
    // Playing is reported as a flag of its own rather than as a timeline command. The icon and
    // tooltip name what a click will do, not the present state.
    if (icon_button(ui, places, playing ? "pause" : "play", playing, playing ? "Pause" : "Play")) report.toggle_play = true;
    ImGui::SameLine();
    if (icon_button(ui, places, "chevron-left", false, "Previous frame"))
      report.command = {"timeline.previousFrame", json::Value(json::Object{})};
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui.label(frame_text(t.current, t.duration));
    ImGui::SameLine();
    if (icon_button(ui, places, "chevron-right", false, "Next frame"))
      report.command = {"timeline.nextFrame", json::Value(json::Object{})};
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    ui.label(elapsed_text(t.current, t.fps));
    // The rate is measured before anything is placed, because the trash button stands to its left
    // and the pair is right-aligned. With a right edge of 600, a 40 px rate and 8 px spacing, the
    // button starts at 600 - 22 - 40 - 16 = 522.
    const std::string rate = fps_text(t.fps);
    const float rate_width = ImGui::CalcTextSize(rate.c_str()).x;
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - kButton - rate_width - 2 * ImGui::GetStyle().ItemSpacing.x,
                             ImGui::GetCursorPosX()));
    if (icon_button(ui, places, "trash", false, "Delete Timeline")) report.command = {"timeline.delete", json::Value(json::Object{})};
    ImGui::SameLine();
    ui.label(rate);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // A slider needs two frames to move between; the test also keeps `duration - 1` from wrapping
    // at zero.
    if (t.duration >= 2) {
      // The slider edits this clamped copy; the timeline itself is const here and changes only
      // through the reported command.
      std::uint64_t frame = std::min(t.current, t.duration - 1);
      const std::uint64_t lo = 0, hi = t.duration - 1;
      // The value stands beside the track, clear of the handle, then the label.
      const std::string shown = std::to_string(hi);
      // The last frame's number has the most digits, so reserving its width keeps the slider from
      // changing length as the playhead moves. For 120 frames that is the width of "119".
      const float value_width = ImGui::CalcTextSize(shown.c_str()).x;
      const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
      ui.ctx().fonts().note_text("playhead");
      // A negative width tells Dear ImGui to leave that much room at the right: the label, the
      // value and the two gaps around the value.
      ImGui::SetNextItemWidth(-ImGui::CalcTextSize("playhead").x - value_width - 2 * spacing);
      // The empty format hides the slider's own number, since the value is drawn beside it.
      const bool moved = ImGui::SliderScalar("##playhead", ImGuiDataType_U64, &frame, &lo, &hi, "");
      const ui::Response r = ui.last_item(ui::Sense::click_and_drag(), false);
      ui.report(r, ui::Role::Slider, "playhead", std::to_string(frame));
      places += place("slider", "playhead", r.rect);
      ImGui::SameLine(0.0f, spacing);
      // Taken after the slider ran, so during a drag it already shows the new frame while
      // `t.current` still holds the old one.
      const std::string value = std::to_string(frame);
      // Right-aligned in the widest value's room.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + value_width - ImGui::CalcTextSize(value.c_str()).x);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(value.c_str());
      const ui::Response shown_at = ui.last_item(ui::Sense::hover(), false);
      ui.report(shown_at, ui::Role::Label, "playhead value", value);
      places += place("value", value, shown_at.rect);
      ImGui::SameLine(0.0f, spacing);
      ImGui::TextUnformatted("playhead");
      // A drag that stays on the same frame reports nothing, so the command is not repeated while
      // the handle is merely held.
      if (moved && frame != t.current) report.command = {"timeline.setFrame", json::Value(json::Object{{"frame", json::Value(frame)}})};
    }
    if (const DocState* st = app.session->active_state()) track_rows(ui, places, *st->doc, t);
  }
  // The places, logged (debug) when they change, for the program's own tests.
  ui::Memory& memory = ui.ctx().memory();
  const std::string* logged = memory.get_temp<std::string>(kPlacesId);
  // The first drawing logs too, as nothing is stored yet. The comparison comes before the insert,
  // which replaces the stored text that `logged` points to.
  if (logged == nullptr || *logged != places) {
    memory.insert_temp(kPlacesId, places);
    logging::log(logging::Level::Debug, "brevanto_ui::timeline", "window" + places);
  }
  return report;
}

void install(Seams& seams) { seams.timeline_body = body; }

}  // namespace brevanto::interface::timeline_ui
