/*
 * Shows the tone distribution of the active document and its statistics, counted on a background
 * thread so that drawing never waits for it. Each frame the panel compares the shown result with
 * the document's revision, starts a worker when they differ and polls a channel for the answer.
 * Until a new result arrives the old one stays on screen with a warning icon. The state shared
 * between frames belongs to the canvas preview sources, and only the interface thread touches it;
 * the worker gets its own references and answers through the channel.
 */
#include "interface/panels/histogram/histogram_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.hpp"
#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::tone {

namespace {

// The minimum time between showing a result and starting the next count for the same document, so
// continuous editing does not start a worker per frame.
constexpr double kHistogramThrottleMs = 250.0;

// Starts the worker on a snapshot of the active document; false when no thread started.
bool histogram_start_worker(BrevantoApp& app, HistogramPanelState& s, const DocState& st) {
  // The thread captures a shared pointer to the document and a copy of the wake function, but
  // neither the app nor the panel state, so it can be detached and may outlast both the panel and
  // the document's closing.
  auto [tx, rx] = channel<HistogramMessage>();
  std::shared_ptr<const Document> doc = st.doc;
  std::function<void()> wake = app.services.wake;
  auto started = spawn("histogram", 0, [doc, tx = std::move(tx), wake]() mutable {
    const auto t0 = std::chrono::steady_clock::now();
    auto result = std::make_shared<const Histograms>(
        compute_histograms(*doc, false, std::numeric_limits<std::uint64_t>::max(), 0));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    (void)tx.send(HistogramMessage{doc->id.value, ms, std::move(result)});  // fails when the panel moved on
    // Waking comes after the send, so the frame it causes finds the message waiting.
    if (wake) wake();
  });
  if (!started) return false;
  started->detach();
  // The request fields change only once a thread runs, so they always describe the worker behind
  // `receiver`. Replacing the receiver abandons an earlier worker, whose send then fails.
  s.request_doc = st.doc->id.value;
  s.request_revision = st.revision;
  s.receiver = std::move(rx);
  ++s.workers_started;
  return true;
}

// Draws the label and value at fixed columns, then moves the cursor down by 15.8 points: a
// 13.8-point line (11.5 * 1.2) and a gap of 2. The Dummy makes the painted text count towards the
// window's content.
void histogram_stat_row(ui::Ui& ui, float x_label, float x_value, std::string_view label, const std::string& value,
              const Tokens& tk) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::Painter p = ui.paint();
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  (void)p.text({x_label, at.y}, shown, 11.5f, tk.text_secondary);
  (void)p.text({x_value, at.y}, value, 11.5f, tk.text);
  ImGui::Dummy(ImVec2(1.0f, 11.5f * 1.2f));
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 11.5f * 1.2f + 2.0f));
}

std::string histogram_two_decimals(double v) {
  char buf[64];
  (void)std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

// Names outside the table get the normal text colour.
ui::Color32 channel_color(std::string_view name, const Tokens& tk) {
  static constexpr std::array<std::pair<std::string_view, ui::Color32>, 8> kColors{{
      {"red", ui::Color32::opaque(235, 80, 80)},
      {"green", ui::Color32::opaque(80, 205, 95)},
      {"blue", ui::Color32::opaque(90, 140, 255)},
      {"cyan", ui::Color32::opaque(40, 200, 230)},
      {"magenta", ui::Color32::opaque(225, 70, 200)},
      {"yellow", ui::Color32::opaque(235, 210, 40)},
      {"a", ui::Color32::opaque(220, 90, 140)},
      {"b", ui::Color32::opaque(200, 180, 60)},
  }};
  for (const auto& [n, c] : kColors)
    if (n == name) return c;
  return tk.text;
}

// Scales the plot by the sixth-largest count instead of the largest, so a few spikes, such as
// large flat areas, do not flatten the rest.
void draw_histogram(ui::Painter& painter, ui::Rect rect, std::span<const std::uint32_t, 256> counts,
                    ui::Color32 color) {
  std::array<std::uint32_t, 256> sorted{};
  std::copy(counts.begin(), counts.end(), sorted.begin());
  // In ascending order index 250 has five elements after it. If that count is 1000, d is 1100: a
  // bin of 1000 reaches about 91 % of the height and one of 5000 is cut at the top. The minimum of
  // 1 avoids a division by zero for an empty histogram.
  std::nth_element(sorted.begin(), sorted.begin() + 250, sorted.end());
  const double d = double(std::max<std::uint32_t>(sorted[250], 1)) * 1.1;
  const float x0 = rect.min.x, y1 = rect.max.y, w = rect.width(), h = rect.height();
  std::array<ui::Vec2, 257> p{};
  for (std::size_t i = 0; i < 256; ++i)
    p[i] = {x0 + w * (float(i) + 0.5f) / 256.0f, y1 - h * float(std::min(double(counts[i]) / d, 1.0))};
  // The extra point on the baseline at the right edge gives the last bin a partner, so p[i + 1] is
  // valid for i = 255 and the curve closes downwards.
  p[256] = {rect.max.x, y1};
  std::vector<ui::Vec2> vertices;
  std::vector<std::uint16_t> indices;
  vertices.reserve(1024);
  indices.reserve(1536);
  // Each step adds a quad of two triangles between the baseline and the curve. 256 quads need 1024
  // vertices and 1536 indices, which matches the reservations and stays within 16-bit indices.
  for (std::size_t i = 0; i < 256; ++i) {
    const auto base = std::uint16_t(vertices.size());
    vertices.insert(vertices.end(), {ui::Vec2{p[i].x, y1}, p[i], p[i + 1], ui::Vec2{p[i + 1].x, y1}});
    indices.insert(indices.end(), {base, std::uint16_t(base + 1), std::uint16_t(base + 2), base,
                                   std::uint16_t(base + 2), std::uint16_t(base + 3)});
  }
  painter.mesh(vertices, indices, color);
}

// Takes two passes because the deviation needs the finished mean; no counts at all give nullopt.
// The median is the first level at which the running count reaches half. One pixel at 10 and one
// at 20 give mean 15, deviation 5 and median 10.
std::optional<ToneStats> tone_stats(std::span<const std::uint32_t, 256> counts) {
  double n = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < 256; ++i) {
    n += counts[i];
    sum += double(i) * counts[i];
  }
  if (!(n > 0.0)) return std::nullopt;
  ToneStats s;
  s.mean = sum / n;
  double var = 0.0, run = 0.0;
  bool found = false;
  for (std::size_t i = 0; i < 256; ++i) {
    var += counts[i] * (double(i) - s.mean) * (double(i) - s.mean);
    run += counts[i];
    if (!found && 2.0 * run >= n) {
      s.median = std::uint32_t(i);
      found = true;
    }
  }
  s.std_dev = std::sqrt(var / n);
  return s;
}

// Level 1 covers a longer side of up to 384, and each doubling adds one. For 4000 x 3000 the ratio
// is about 10.4, its logarithm about 3.4, rounded up to 4, so the result is 5.
std::uint32_t cache_level(std::uint32_t width, std::uint32_t height) {
  const double ratio = std::max(double(std::max(width, height)) / 384.0, 1.0);
  return std::uint32_t(std::ceil(std::log2(ratio))) + 1;
}

// Creates the state on first use; later calls return the same object.
HistogramPanelState& histogram_state(BrevantoApp& app) {
  canvas::PreviewSources& ps = canvas::sources(app);
  if (!ps.histogram_panel) ps.histogram_panel = std::make_shared<HistogramPanelState>();
  return *ps.histogram_panel;
}

// Returns whether the shown result was out of date on entry. A result taken in by this very call
// does not change the answer, so the caller may show the warning for one more frame.
bool update_histogram(BrevantoApp& app, HistogramPanelState& s, double now_ms, ui::Ui* ui) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return false;
  const std::uint64_t doc = st->doc->id.value, rev = st->revision;
  const bool untouched = !st->damage.whole && st->damage.region.is_empty();
  // A revision step without damage leaves the pixels alone, so the shown result is relabelled
  // instead of recounted: shown 7 and current 8 becomes 8. Only a single step qualifies, because
  // the damage of skipped revisions is not known here.
  if (untouched && s.shown && s.shown_doc == doc && s.shown_revision + 1 == rev) s.shown_revision = rev;
  const bool fresh = s.shown && s.shown_doc == doc && s.shown_revision == rev;
  if (!fresh) {
    // Too soon after the last result: nothing starts, but a repaint is requested for 0.26 s later,
    // just past the 250 ms limit, so the last edit is counted even without further input. Another
    // document is not held back.
    if (s.shown && s.shown_doc == doc && now_ms - s.shown_at_ms <= kHistogramThrottleMs) {
      if (ui != nullptr) ui->ctx().request_repaint_after(0.26);
    } else if (!(s.receiver && s.request_doc == doc && s.request_revision == rev)) {
      (void)histogram_start_worker(app, s, *st);  // a failed start is tried again on a later frame
    }
  }
  // Polling never blocks. An empty channel keeps the receiver for a later frame, while a worker
  // that ended without a message drops it, so a new one can start.
  if (s.receiver) {
    auto got = s.receiver->try_recv();
    if (auto* m = std::get_if<HistogramMessage>(&got)) {
      app.perf.span("histogram", std::get<1>(*m));
      // A result for a document that is no longer active is discarded. Otherwise it is stored
      // under the revision it was requested for, so it still counts as stale if the document has
      // moved on since.
      if (s.request_doc == doc) {
        s.shown_doc = s.request_doc;
        s.shown_revision = s.request_revision;
        s.shown_at_ms = now_ms;
        s.shown = std::move(std::get<2>(*m));
      }
      s.receiver.reset();
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      s.receiver.reset();
    }
  }
  return !fresh;
}

// Draws nothing below the state check until a first result exists; after that the channel row, the
// plot and the statistics follow one another by cursor position.
void histogram_panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("histogram-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    const Tokens tk = Tokens::get(ui.ctx());
    const DocState* st = app.session->active_state();
    if (st == nullptr) {
      widgets::text_item(ui, i18n::t("No document"), ImGui::GetFontSize(), tk.text_faint);
    } else {
      HistogramPanelState& s = histogram_state(app);
      const bool stale = update_histogram(app, s, jobs::now_ms(), &ui);
      if (s.shown) {
        // The channel row.
        const ui::Id choice_id = ui::Id::from_salt("histogram-channel");
        // The chosen channel lives in the toolkit's memory, not in the panel state. It is copied
        // before the dropdown edits it and written back afterwards; without an entry it starts at
        // RGB.
        std::uint8_t* kept = ui.ctx().memory().get_temp<std::uint8_t>(choice_id);
        std::uint8_t channel = kept != nullptr ? *kept : 0;
        const float row_h = ImGui::GetFrameHeight();
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const std::string_view label = i18n::t("Channel:");
        ui.ctx().fonts().note_text(label);
        const ui::Vec2 lsize = ui::Painter::text_size(label, 12.0f);
        (void)ui.paint().text({row.x, row.y + (row_h - lsize.y) / 2.0f}, label, 12.0f, tk.text_secondary);
        ImGui::SetCursorScreenPos(ImVec2(row.x + lsize.x + ImGui::GetStyle().ItemSpacing.x, row.y));
        const std::vector<std::pair<std::uint8_t, std::string_view>> options{
            {0, "RGB"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
        (void)widgets::dropdown_hovered(ui, "histogram-channel", channel, options, 110.0f);
        ui.ctx().memory().insert_temp(choice_id, channel);
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + row_h + ImGui::GetStyle().ItemSpacing.y));
        // The histogram area.
        const ui::Response plot = ui.allocate({ui.available_rect().width(), 100.0f}, ui::Sense::hover());
        ui::Painter p = ui.paint();
        p.rect_filled(plot.rect, 0.0f, tk.inset);
        // The array of names is indexed without a check, so channel must stay within 0 to 3, the
        // values the dropdown offers. A further option needs a name here too.
        const ui::Color32 color = channel == 0 ? (tk.pro != 0 ? ui::Color32::opaque(190, 190, 190)
                                                              : ui::Color32::opaque(70, 70, 70))
                                               : channel_color(std::array{"", "red", "green", "blue"}[channel], tk);
        // Stands in for a channel the result does not have: the plot is then flat and tone_stats
        // returns nothing, so the rows below are left out.
        static constexpr std::array<std::uint32_t, 256> kZeros{};
        const std::array<std::uint32_t, 256>& counts =
            channel < s.shown->channels.size() ? s.shown->channels[channel] : kZeros;
        draw_histogram(p, plot.rect, counts, color);
        if (stale)
          icons::paint(p, {{plot.rect.max.x - 18.0f, plot.rect.min.y + 2.0f}, {plot.rect.max.x - 2.0f, plot.rect.min.y + 18.0f}},
                       "triangle-alert", tk.warning, 12.0f);
        if (const std::optional<ToneStats> stats = tone_stats(counts)) {
          ImGui::Dummy(ImVec2(1.0f, 4.0f));
          // Mean, deviation and median come from the counts shown, while pixels and cache level
          // come from the active document's size, so these two are current even beside a stale
          // plot.
          const std::array<std::pair<std::string_view, std::string>, 5> rows{{
              {"Mean:", histogram_two_decimals(stats->mean)},
              {"Std Dev:", histogram_two_decimals(stats->std_dev)},
              {"Median:", std::to_string(stats->median)},
              {"Pixels:", std::to_string(std::uint64_t(st->doc->width) * st->doc->height)},
              {"Cache Level:", std::to_string(cache_level(st->doc->width, st->doc->height))},
          }};
          // The translated labels are measured first, so the value column starts 12 points past
          // the widest one in any language.
          float label_w = 0.0f;
          for (const auto& r : rows) label_w = std::max(label_w, ui::Painter::text_size(i18n::t(r.first), 11.5f).x);
          const float x = ImGui::GetCursorScreenPos().x;
          for (const auto& [l, v] : rows) histogram_stat_row(ui, x, x + label_w + 12.0f, l, v, tk);
        }
      }
    }
  }
  ImGui::EndChild();
}

std::span<const ui_panels::PanelDescriptor> panel_descriptors() {
  static constexpr ui_panels::PanelDescriptor kPanels[] = {
      {"histogram", "Histogram", {}, histogram_panel, "window.toggle.navigator"}};
  return kPanels;
}

}  // namespace brevanto::interface::tone
