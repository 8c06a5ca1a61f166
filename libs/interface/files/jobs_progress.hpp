// How running background jobs are shown: the compact progress in the status bar, the
// modal progress dialog of a long job on the active document, the card that stands in for
// a document still being opened, and the bar all three share. Each offers a cancel that
// goes through jobs_ui::cancel. They read the session's job records every frame and keep
// nothing of their own but an open card's last height (toolkit memory, per job).
#pragma once

#include <optional>
#include <string>

#include "ui/geometry.hpp"

namespace brevanto {
using JobId = std::uint64_t;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
struct Tokens;
}  // namespace brevanto::interface

namespace brevanto::interface::jobs_ui {

// A job shows its dialog once it has run this long on the active document.
inline constexpr double kDialogDelayMs = 250.0;

// "42%" for progress 0.42 (no decimals); empty for a job that reported no progress.
std::string percent_text(float progress);
// "59.9 s" below a minute (negative counts as 0), then "m:ss": 60,000 ms → "1:00".
std::string elapsed_text(double elapsed_ms);

// The accent part of a bar in the rectangle, as a left and right edge, or none when empty.
// Determinate: from the left edge, max(f × width, height) wide (f clamped to 0..1).
// Indeterminate: a segment of 0.3 × width sweeping across once every 1.25 s of `time_s`.
std::optional<std::pair<float, float>> bar_span(ui::Rect rect, bool determinate, float f, double time_s);
// Paints a bar: track, outline and the accent span, corners of half the height.
void bar(ui::Ui& ui, ui::Rect rect, bool determinate, const Tokens& tk, float f);

// The job area of the status bar, laid out leftwards from the right end of `row`: cancel,
// percentage, bar and the job's label (with " (+n)" for the other running jobs).
void status_progress(BrevantoApp& app, ui::Ui& ui, ui::Rect row);
// The job the progress dialog shows this frame: the first running job on the active
// document once it has run kDialogDelayMs; none otherwise.
std::optional<JobId> dialog_job(const BrevantoApp& app);
// The modal progress dialog; once per frame by the drawing pass.
void dialog(BrevantoApp& app, ui::Ui& ui);
// The card in place of a document being opened by `job`, centred in `area`.
void open_card(BrevantoApp& app, ui::Ui& ui, ui::Rect area, JobId job);

// Adds the progress dialog to the drawing pass's windows.
void install_progress(Seams& seams);

}  // namespace brevanto::interface::jobs_ui
