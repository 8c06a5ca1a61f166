/*
 * Draws the progress of running jobs in three places: a status bar row, a modal dialog and a card
 * for a document being opened. Each one looks its job up in the session's running list every
 * frame, takes a copy of its info, and draws nothing of the job once the record is gone. Progress
 * above zero selects a filled bar with a percentage; otherwise the bar sweeps and the percentage
 * is empty. A click on cancel is noted while drawing and acted on last, after the drawing calls
 * are complete.
 */
#include "interface/files/jobs_progress.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::jobs_ui {

namespace {

// Looking up, opening and beginning the popup must all use this same string, since the toolkit
// derives the popup's id from it.
constexpr const char* kProgressModal = "job-progress";

ImU32 progress_color(ui::Color32 c) { return ui::to_toolkit_color(c); }

// The result points into the running list, so it is good only while that list is unchanged. Null
// means the job is no longer running, which callers treat as nothing to show.
const Running* progress_running_job(const BrevantoApp& app, JobId job) {
  for (const Running& r : app.session->jobs->running)
    if (r.id == job) return &r;
  return nullptr;
}

// A text at a size, in the named font when it is installed; the size it took.
ImVec2 progress_text_at(ui::Context& ctx, ImDrawList* dl, ImVec2 at, std::string_view text, float size,
                        ui::Color32 color, bool semibold = false) {
  ctx.fonts().note_text(text);
  ImFont* font = semibold ? ctx.fonts().font_named("Inter-SemiBold") : nullptr;
  // Without the semibold font the text falls back to the current font, and the returned extent is
  // measured with whichever font is drawn.
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, 1.0e9f, 0.0f, text.data(), text.data() + text.size());
  dl->AddText(font, size, at, progress_color(color), text.data(), text.data() + text.size());
  return extent;
}

// The same as a laid-out item of the current window.
void progress_text_item(ui::Context& ctx, std::string_view text, float size, ui::Color32 color, bool semibold = false) {
  const ImVec2 extent =
      progress_text_at(ctx, ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), text, size, color, semibold);
  // Drawing through the draw list does not move the layout cursor, so the dummy item reserves the
  // space; without it the next item would overlap the text.
  ImGui::Dummy(ImVec2(extent.x, std::max(extent.y, size)));
}

// Reserves a w × h item and returns its screen rectangle. The cursor has to be read first, because
// Dummy moves it on.
ui::Rect progress_next_rect(float w, float h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, h));
  return {{at.x, at.y}, {at.x + w, at.y + h}};
}

}  // namespace

std::string percent_text(float progress) {
  // Zero, negative and NaN progress all give the empty text. A tiny positive value such as 0.004
  // still prints "0%".
  if (!(progress > 0.0f)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(progress) * 100.0);
  return buf;
}

std::string elapsed_text(double elapsed_ms) {
  const double ms = elapsed_ms > 0.0 ? elapsed_ms : 0.0;
  char buf[48];
  if (ms < 60000.0) {
    std::snprintf(buf, sizeof buf, "%.1f s", ms / 1000.0);
  } else {
    // The cast drops the fraction, so 125,900 ms is 125 whole seconds and prints "2:05". Minutes
    // are not split into hours: 3,600,000 ms prints "60:00".
    const auto seconds = static_cast<std::uint64_t>(ms / 1000.0);
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return buf;
}

std::optional<std::pair<float, float>> bar_span(ui::Rect r, bool determinate, float f, double time_s) {
  const float w = r.width(), h = r.height();
  if (determinate) {
    // NaN is tested separately because std::clamp would pass it through.
    const float clamped = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    // The fill is at least as wide as it is high, which leaves room for its rounded ends: at 2 %
    // of a 140 × 6 bar, 2.8 becomes 6.
    const float fill = std::max(clamped * w, h);
    if (!(r.min.x + fill > r.min.x)) return std::nullopt;
    return std::pair{r.min.x, r.min.x + fill};
  }
  const float segment = 0.3f * w;
  const double t = time_s * 0.8;
  // x is the segment's leading edge and travels the width plus one segment, so the segment enters
  // and leaves completely. For a bar 100 wide at 1.125 s the phase is 0.9 and x is 117, which
  // leaves the span 87 to 100. The whole part is removed in double, before narrowing to float, so
  // the motion stays smooth at large times.
  const float x = r.min.x + static_cast<float>(t - std::floor(t)) * (w + segment);
  const float a = std::max(x - segment, r.min.x), b = std::min(x, r.max.x);
  // At the start of a sweep the segment is still outside the left edge, and there is nothing to
  // paint.
  if (!(b > a)) return std::nullopt;
  return std::pair{a, b};
}

void bar(ui::Ui& ui, ui::Rect r, bool determinate, const Tokens& tk, float f) {
  ImDrawList* dl = ui.painter();
  const float radius = std::min(std::round(r.height() * 0.5f), 255.0f);
  const ImVec2 a(r.min.x, r.min.y), b(r.max.x, r.max.y);
  dl->AddRectFilled(a, b, progress_color(tk.control), radius);
  dl->AddRect(a, b, progress_color(tk.control_border), radius, 0, 1.0f);
  // The accent goes on last, over the track and its outline.
  if (const auto span = bar_span(r, determinate, f, ui.ctx().input().time))
    dl->AddRectFilled(ImVec2(span->first, r.min.y), ImVec2(span->second, r.max.y), progress_color(tk.accent), radius);
}

// What the status bar's job progress shows, logged at debug level whenever it differs from
// the last line ("status progress: {label} {percent} at X,Y WxH", or "status progress:
// none"): what the end-to-end tests read.
void log_status_progress(ui::Context& ctx, const std::string& line) {
  // A reference into the context's temporary memory, so the assignment below is what carries the
  // line over to the next frame.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("job-status.logged"));
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::jobs", line);
}

void status_progress(BrevantoApp& app, ui::Ui& ui, ui::Rect row) {
  // The hook that picks the job may be unset, which counts as no job. The job it names may also
  // have ended already, so the lookup after it can still give null.
  const std::optional<JobId> job = app.seams.job_in_view ? app.seams.job_in_view(app) : std::nullopt;
  const Running* r = job ? progress_running_job(app, *job) : nullptr;
  if (r == nullptr) {
    log_status_progress(ui.ctx(), "status progress: none");
    return;
  }
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const JobInfo info = r->info();
  const std::size_t running = app.session->jobs->running.size();
  // The shown job is itself in the running list, so three running jobs give " (+2)".
  const std::size_t others = running > 0 ? running - 1 : 0;
  std::string label(i18n::t(info.label));
  if (others > 0) label += " (+" + std::to_string(others) + ")";
  const std::string percent = percent_text(info.progress);
  ImFont* font = ImGui::GetFont();
  // Measures with the current font, the one progress_text_at uses for text that is not semibold.
  // The two must agree, or the row would not end where planned.
  auto width_of = [&](std::string_view s, float size) {
    return font->CalcTextSizeA(size, 1.0e9f, 0.0f, s.data(), s.data() + s.size()).x;
  };
  const float bar_w = tk.capsule ? 120.0f : 140.0f, gap = 8.0f;
  // The sum has to follow the drawing order below, piece by piece. With a percentage 24 wide, a
  // bar of 120 and a label 80 wide it is 18 + 8 + 24 + 8 + 120 + 8 + 80 = 266. An empty percentage
  // has no width but keeps its gap.
  const float total = 18.0f + gap + width_of(percent, 11.5f) + gap + bar_w + gap + width_of(label, 12.0f);
  const float cy = (row.min.y + row.max.y) * 0.5f;
  // Leaves 10 points at the right end. If the row is too narrow, the content starts at the row's
  // left edge and runs over on the right instead.
  float x = std::max(row.min.x, row.max.x - 10.0f - total);
  ImDrawList* dl = ui.painter();
  // 1. The cancel control.
  const ui::Rect cancel_rect{{x, cy - 9.0f}, {x + 18.0f, cy + 9.0f}};
  const ui::Response cancel_button =
      ui.interact(cancel_rect, ui::Id::from_salt("job-status-cancel"), ui::Sense::click_only());
  if (cancel_button.hovered) {
    dl->AddRectFilled(ImVec2(cancel_rect.min.x, cancel_rect.min.y), ImVec2(cancel_rect.max.x, cancel_rect.max.y),
                      progress_color(tk.control_hover), tk.radius_control);
    // The text is passed as an argument to "%s" so that a percent sign in a translation is not
    // read as a format.
    ImGui::SetTooltip("%s", std::string(i18n::t("Cancel (Esc)")).c_str());
  }
  {
    ui::Painter painter = ui.paint();
    icons::paint(painter, cancel_rect, "x", cancel_button.hovered ? tk.text : tk.text_muted, 11.0f);
  }
  x += 18.0f + gap;
  // 2-4. Percentage, bar, label.
  x += progress_text_at(ctx, dl, ImVec2(x, cy - 11.5f * 0.5f), percent, 11.5f, tk.text_muted).x + gap;
  bar(ui, {{x, cy - 3.0f}, {x + bar_w, cy + 3.0f}}, info.progress > 0.0f, tk, info.progress);
  char place[64];
  // The height 6 is written into the format, so it must change together with the bar's height
  // above.
  std::snprintf(place, sizeof place, " at %d,%d %dx6", static_cast<int>(std::lround(x)), static_cast<int>(std::lround(cy - 3.0f)),
                static_cast<int>(std::lround(bar_w)));
  log_status_progress(ctx, "status progress: " + label + " " + percent + place);
  x += bar_w + gap;
  (void)progress_text_at(ctx, dl, ImVec2(x, cy - 6.0f), label, 12.0f, tk.text_muted);
  if (cancel_button.clicked) cancel(app, *job);
}

std::optional<JobId> dialog_job(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  for (const Running& r : app.session->jobs->running)
    if (r.document && *r.document == st->doc->id)
      return r.info().elapsed_ms < kDialogDelayMs ? std::nullopt : std::optional<JobId>(r.id);
  return std::nullopt;
}

void dialog(BrevantoApp& app, ui::Ui& root) {
  const std::optional<JobId> job = dialog_job(app);
  const Running* r = job ? progress_running_job(app, *job) : nullptr;
  if (r == nullptr) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // GetID hashes the name with the current window's id stack, so this must run in the same
    // window and id scope as OpenPopup below to find the popup.
    const ImGuiID id = ImGui::GetID(kProgressModal);
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
      if (g.OpenPopupStack[i].PopupId == id) {
        // This code is outside the popup's begin and end, so the popup is closed by its place in
        // the stack, together with any popups opened above it. The loop stops there because the
        // stack has just been shortened.
        ImGui::ClosePopupToLevel(i, true);
        break;
      }
    return;
  }
  ui::Context& ctx = root.ctx();
  const Tokens tk = Tokens::get(ctx);
  const JobInfo info = r->info();
  // The popup follows the job rather than its own state: if something else closes it while the job
  // still qualifies, it is opened again on the next frame.
  if (!ImGui::IsPopupOpen(kProgressModal)) ImGui::OpenPopup(kProgressModal);
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0.0f, 0.0f, 0.0f, 36.0f / 255.0f));
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The pivot of 0.5 centres the window on the point, and setting it every frame keeps it centred
  // while its size follows the content.
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const bool open = ImGui::BeginPopupModal(kProgressModal, nullptr,
                                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
  // Popped before the early return so that the style stack stays balanced on both paths. EndPopup,
  // in contrast, may be called only when the begin returned true.
  ImGui::PopStyleColor();
  if (!open) return;
  ui::Ui modal(ctx, ImGui::GetCurrentWindow());
  constexpr float kWidth = 360.0f;
  // A zero-height item that holds the auto-sized window at least 360 wide, so short texts do not
  // make it shrink.
  ImGui::Dummy(ImVec2(kWidth, 0.0f));
  progress_text_item(ctx, i18n::t(info.label), 15.0f, tk.text, true);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::hairline(modal);
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  // A message that is empty or merely repeats the label is replaced by the general working text.
  const std::string message =
      !info.message.empty() && info.message != info.label ? info.message : std::string(i18n::t("Working\u2026"));
  ctx.fonts().note_text(message);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(progress_color(tk.text_muted)));
  ImGui::TextUnformatted(message.c_str());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  bar(modal, progress_next_rect(kWidth, 8.0f), info.progress > 0.0f, tk, info.progress);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Percentage at the start, elapsed time at the end.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  (void)progress_text_at(ctx, dl, row, percent_text(info.progress), 11.5f, tk.text_faint);
  const std::string elapsed = elapsed_text(info.elapsed_ms);
  const float ew = ImGui::GetFont()->CalcTextSizeA(11.5f, 1.0e9f, 0.0f, elapsed.c_str()).x;
  (void)progress_text_at(ctx, dl, ImVec2(row.x + kWidth - ew, row.y), elapsed, 11.5f, tk.text_faint);
  // Both texts of this row were painted straight to the draw list, so their height is reserved
  // here in one step.
  ImGui::Dummy(ImVec2(kWidth, 11.5f + 2.0f));
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  // Cancel at the end edge, the hint beside it.
  const widgets::ButtonLayout cancel_layout = widgets::button_layout("Cancel", std::nullopt, 84.0f, tk.capsule);
  const ImVec2 buttons = ImGui::GetCursorScreenPos();
  const std::string hint(i18n::t("Esc to cancel"));
  const float hw = ImGui::GetFont()->CalcTextSizeA(11.0f, 1.0e9f, 0.0f, hint.c_str()).x;
  (void)progress_text_at(ctx, dl,
                         ImVec2(buttons.x + kWidth - cancel_layout.width - 10.0f - hw,
                                buttons.y + (cancel_layout.height - 11.0f) * 0.5f),
                         hint, 11.0f, tk.text_faint);
  // The start is moved left by the width measured beforehand, so the button ends at the content's
  // right edge. The label and the 84 must match those given to button_layout, or the button and
  // the hint beside it would be misplaced.
  ImGui::SetCursorScreenPos(ImVec2(buttons.x + kWidth - cancel_layout.width, buttons.y));
  const bool cancel_clicked = widgets::secondary_button(modal, "Cancel", 84.0f).clicked;
  ImGui::EndPopup();
  // Runs after EndPopup, so the popup's begin and end stay paired whatever cancelling changes.
  if (cancel_clicked) cancel(app, *job);
}

void open_card(BrevantoApp& app, ui::Ui& ui, ui::Rect area, JobId job) {
  const auto tab = std::find_if(app.jobs.opens.begin(), app.jobs.opens.end(), [&](const OpenTab& t) { return t.job == job; });
  const Running* r = progress_running_job(app, job);
  // The card needs both the tab, for the name, and the running record, for the progress. When
  // either is gone the area is left unpainted.
  if (tab == app.jobs.opens.end() || r == nullptr) return;
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const JobInfo info = r->info();
  ImDrawList* dl = ui.painter();
  dl->AddRectFilled(ImVec2(area.min.x, area.min.y), ImVec2(area.max.x, area.max.y), progress_color(tk.canvas_bg));
  const ui::Id memory_id = ui::Id::from_salt("job-open-card").with(job);
  const float* remembered = ctx.memory().get_temp<float>(memory_id);
  // The card is centred by the height measured in an earlier frame, as its content has not been
  // laid out yet; the first frame assumes 132.
  const float height = remembered != nullptr ? *remembered : 132.0f;
  constexpr float kCardWidth = 340.0f, kInset = 18.0f;
  const float cx = (area.min.x + area.max.x) * 0.5f, cy = (area.min.y + area.max.y) * 0.5f;
  const ImVec2 top(cx - kCardWidth * 0.5f, cy - height * 0.5f);
  // The card's shapes go beneath the content, filled in once its height is known.
  dl->ChannelsSplit(2);
  // Channel 1 takes the content and channel 0 the card behind it. From here on every path must
  // reach ChannelsMerge, so an early return must not be added in between.
  dl->ChannelsSetCurrent(1);
  float y = top.y + kInset;
  const float left = top.x + kInset, content_w = kCardWidth - 2.0f * kInset;
  const std::string title = i18n::fmt(i18n::t("Opening {name}"), {{"name", tab->name}});
  y += progress_text_at(ctx, dl, ImVec2(left, y), title, 14.0f, tk.text, true).y + 4.0f;
  const std::string message = info.message.empty() ? std::string(i18n::t("Reading\u2026")) : info.message + "\u2026";
  // The message wraps within the content width.
  ctx.fonts().note_text(message);
  ImFont* font = ImGui::GetFont();
  // Measured and drawn with the same wrap width of 340 - 2 × 18 = 304, so the height added to y
  // covers all the wrapped lines.
  const ImVec2 msize = font->CalcTextSizeA(12.0f, 1.0e9f, content_w, message.c_str());
  dl->AddText(font, 12.0f, ImVec2(left, y), progress_color(tk.text_muted), message.c_str(), nullptr, content_w);
  y += msize.y + 10.0f;
  bar(ui, {{left, y}, {left + content_w, y + 8.0f}}, info.progress > 0.0f, tk, info.progress);
  y += 8.0f + 10.0f;
  (void)progress_text_at(ctx, dl, ImVec2(left, y + 8.0f), percent_text(info.progress), 11.5f, tk.text_faint);
  const widgets::ButtonLayout cancel_layout = widgets::button_layout("Cancel", std::nullopt, 76.0f, tk.capsule);
  // The button at the row's end.
  ImGui::SetCursorScreenPos(ImVec2(left + content_w - cancel_layout.width, y));
  // The job id keeps the buttons of several cards apart, as they share the same label.
  ImGui::PushID(static_cast<int>(job));
  const bool cancel_clicked = widgets::secondary_button(ui, "Cancel", 76.0f).clicked;
  ImGui::PopID();
  y += cancel_layout.height;
  // Content height plus the two insets of 18, so 100 gives 136, while 90 gives 126 and is raised
  // to 132. The card's top cancels out of the sum, so moving the card does not alter the height
  // and it settles on the next frame.
  const float measured = std::max(y - (top.y + kInset) + 36.0f, 132.0f);
  // If the content has just grown, the card already extends downwards to cover it in this frame
  // and is centred again in the next.
  const float drawn = std::max(height, measured);
  // Differences up to half a point are ignored, so rounding noise cannot request repaints without
  // end.
  if (std::fabs(measured - height) > 0.5f) {
    ctx.memory().insert_temp(memory_id, measured);
    ctx.request_repaint();
  }
  // The card's size is known only now, yet it must lie beneath the text and button already drawn,
  // so it goes into the lower channel.
  dl->ChannelsSetCurrent(0);
  const ImVec2 bottom(top.x + kCardWidth, top.y + drawn);
  dl->AddRectFilled(top, bottom, progress_color(tk.raised_fill), tk.radius_window);
  dl->AddRect(top, bottom, progress_color(tk.panel_border), tk.radius_window, 0, 1.0f);
  dl->ChannelsMerge();
  if (cancel_clicked) cancel(app, job);
}

void install_progress(Seams& seams) {
  // Each call appends another entry, so this belongs once in the setup of a Seams object.
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { dialog(app, ui); });
}

}  // namespace brevanto::interface::jobs_ui
