// The Histogram panel: the RGB histogram of the active document's whole composite, with a
// channel choice (RGB, Red, Green, Blue) and five statistics, and the drawing helpers the
// adjustment editors share with it (the curve of 256 counts, the channel colours).
//
// The panel never computes on the interface thread: a short-lived "histogram" thread
// measures a snapshot of the document (tone::compute_histograms on the reduced composite)
// and sends the result over a channel that the panel polls once per frame. Until it
// arrives the last result stays on view, marked stale. A new computation starts at the
// earliest 250 ms after the last result arrived; a change that touched no pixels starts
// none.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "base/channel.hpp"
#include "interface/dialogs/adjust/tone.hpp"
#include "ui/geometry.hpp"
#include "interface/core/registry/panels.hpp"

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
struct Tokens;
}

namespace brevanto::interface::tone {

// What a worker sends: the document id, the milliseconds it took and its result.
using HistogramMessage = std::tuple<std::uint64_t, double, std::shared_ptr<const Histograms>>;

// The panel's state, one for the program (canvas::PreviewSources::histogram_panel).
struct HistogramPanelState {
  std::uint64_t request_doc = 0, request_revision = 0;
  std::optional<Receiver<HistogramMessage>> receiver;
  std::uint64_t shown_doc = 0, shown_revision = 0;
  double shown_at_ms = 0.0;
  std::shared_ptr<const Histograms> shown;
  std::uint64_t workers_started = 0;  // how many computations were started (tests)
};

// The colour of a channel's curve by its lower-case name; the theme's text colour for any
// other name.
ui::Color32 channel_color(std::string_view name, const Tokens& tk);

// Paints the 256 counts as a filled curve in `rect`, scaled so that 1.1 times the sixth
// largest count (at least 1.1) reaches the top; taller spikes are clipped there.
void draw_histogram(ui::Painter& painter, ui::Rect rect, std::span<const std::uint32_t, 256> counts,
                    ui::Color32 color);

// The statistics of one channel over N = the sum of its counts (none when N is 0).
struct ToneStats {
  double mean = 0.0, std_dev = 0.0;
  std::uint32_t median = 0;
};
std::optional<ToneStats> tone_stats(std::span<const std::uint32_t, 256> counts);
// ceil(log2(max(max(w, h) / 384, 1))) + 1.
std::uint32_t cache_level(std::uint32_t width, std::uint32_t height);

// The frame's computation step at `now_ms` (milliseconds since start): takes a
// finished result, starts a worker when one is due, asks `ui` (when given) for a repaint
// when a start is held back. Whether the result on view is stale for the active document.
bool update_histogram(BrevantoApp& app, HistogramPanelState& state, double now_ms, ui::Ui* ui);

// The panel's state of the application, made on first use.
HistogramPanelState& histogram_state(BrevantoApp& app);

// The panel body in `area`.
void histogram_panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// The folder's panel descriptors: the Histogram panel (core/registry/panels.hpp).
std::span<const ui_panels::PanelDescriptor> panel_descriptors();

}  // namespace brevanto::interface::tone
