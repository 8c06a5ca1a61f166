// One interface frame of 1,000 widgets (buttons, sliders, check boxes, text fields and
// labels in equal parts): the logic pass alone, the logic pass with the redraw gate's
// comparison of an unchanged frame (what pointer motion over nothing costs the window
// shell), and logic plus drawing on the headless GPU (Mesa llvmpipe where there is no
// GPU) waited for to completion; beside a plain loop that
// does only the per-widget bookkeeping every immediate-mode frame needs (an id hash and a
// layout step per widget), so the figures read as ratios.
#include <benchmark/benchmark.h>

#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gpu/device/device.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/render/redraw.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto::ui;

constexpr int widget_count = 1000;

struct Widgets {
  std::vector<std::string> labels;
  std::vector<float> values;
  std::vector<std::string> texts;
  std::array<bool, widget_count> checks{};
  Widgets() {
    for (int i = 0; i < widget_count; ++i) {
      labels.push_back("Widget " + std::to_string(i));
      values.push_back(static_cast<float>(i % 100));
      texts.push_back("text " + std::to_string(i));
    }
  }
  // A grid of 20 columns by 50 rows of 80 × 20 point cells, so every widget is on screen
  // and drawn (the toolkit skips widgets outside the clip).
  void draw(Ui& ui) {
    for (int i = 0; i < widget_count; ++i) {
      ImGui::SetCursorScreenPos(
          ImVec2(static_cast<float>(i % 20) * 80.0f, static_cast<float>(i / 20) * 20.0f));
      ImGui::SetNextItemWidth(40.0f);
      switch (i % 5) {
        case 0:
          ui.button(labels[i]);
          break;
        case 1:
          ui.slider(labels[i], values[i], 0.0f, 100.0f);
          break;
        case 2:
          ui.checkbox(labels[i], checks[i]);
          break;
        case 3:
          ui.text_edit(labels[i], texts[i]);
          break;
        default:
          ui.label(labels[i]);
          break;
      }
    }
  }
};

RawInput frame_input(double t) {
  RawInput raw;
  raw.time = t;
  raw.screen_size = {1600, 1000};
  raw.events.push_back(event::PointerMoved{{300, 200}});
  return raw;
}

// The logic pass: input, layout, widgets and the toolkit's draw lists, no GPU.
void BM_UiFrameLogic(benchmark::State& state) {
  Context ctx;
  (void)ctx.fonts().add_font(std::string(default_font_path), 12.0f);
  Widgets w;
  double t = 1.0;
  for (auto _ : state) {
    t += 1.0 / 60.0;
    FullOutput out = ctx.run(frame_input(t), [&](Ui& ui) { w.draw(ui); });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_UiFrameLogic)->Unit(benchmark::kMillisecond);

// The pass and the redraw gate over a frame equal to the last drawn one: the gate compares
// and says no, so nothing is drawn.
void BM_UiFrameLogicUnchangedGate(benchmark::State& state) {
  Context ctx;
  (void)ctx.fonts().add_font(std::string(default_font_path), 12.0f);
  Widgets w;
  RedrawGate gate;
  double t = 1.0;
  std::int64_t drawn = 0;
  for (auto _ : state) {
    t += 1.0 / 60.0;
    FullOutput out = ctx.run(frame_input(t), [&](Ui& ui) { w.draw(ui); });
    drawn += gate.should_draw(*ctx.draw_data(), out, 1600, 1000, Color32::opaque(0, 0, 0));
  }
  state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_UiFrameLogicUnchangedGate)->Unit(benchmark::kMillisecond);

// The gate's joining of a moved outline's places (a ring of 120 boxes of 7 x 7 pixels,
// moved 3 pixels each frame over a 1440 x 900 frame) into rectangles, through the cells
// kept from frame to frame; beside the same joining through fresh cells each frame (a grid
// of 128 x 128 leaves made and zeroed every frame, as the gate did before keeping them).
void join_moved_ring(benchmark::State& state, bool kept) {
  RegionCells cells;
  std::vector<PixelRect> places;
  std::int64_t frame = 0, rects = 0;
  for (auto _ : state) {
    places.clear();
    const double cx = 400.0 + double(frame % 200) * 3.0, cy = 450.0;
    for (int k = 0; k < 120; ++k) {
      const double a = 6.283185307179586 * k / 120;
      places.push_back({int(cx + 60.0 * std::cos(a)) - 3, int(cy + 60.0 * std::sin(a)) - 3, 7, 7});
    }
    ++frame;
    if (!kept) cells = RegionCells{};
    rects += std::int64_t(join_places(places, 1440, 900, cells).size());
  }
  benchmark::DoNotOptimize(rects);
}
void BM_JoinPlacesKeptCells(benchmark::State& state) { join_moved_ring(state, true); }
void BM_JoinPlacesFreshCells(benchmark::State& state) { join_moved_ring(state, false); }
BENCHMARK(BM_JoinPlacesKeptCells)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JoinPlacesFreshCells)->Unit(benchmark::kMicrosecond);

// Frames drawn frame after frame into a 1600 x 1000 target of the headless GPU, each waited
// for to completion, after two warm-up frames; skipped where no GPU device can be made.
void gpu_frames(benchmark::State& state, const std::function<void(Ui&)>& draw,
                const std::function<void(FrameRunner&)>& after = {}) {
  FrameRunnerOptions o;
  o.width = 1600;
  o.height = 1000;
  auto made = FrameRunner::create(o);
  if (!made) {
    state.SkipWithError(("no headless GPU: " + made.error().message()).c_str());
    return;
  }
  FrameRunner& r = **made;
  (void)r.ctx().fonts().add_font(std::string(default_font_path), 12.0f);
  r.frames(2, draw);
  r.gpu().device.poll(brevanto::gpu::Maintain::Wait);
  for (auto _ : state) {
    FullOutput out = r.frame({event::PointerMoved{{300, 200}}}, draw);
    r.gpu().device.poll(brevanto::gpu::Maintain::Wait);
    benchmark::DoNotOptimize(out);
  }
  if (after) after(r);
}

// Logic and drawing: the pass, the renderer's upload and draw calls into a 1600 × 1000
// target, and the wait for the GPU to finish.
void BM_UiFrameLogicAndDraw(benchmark::State& state) {
  Widgets w;
  gpu_frames(
      state, [&](Ui& ui) { w.draw(ui); },
      [&](FrameRunner& r) {
        state.counters["draw_calls"] = static_cast<double>(r.renderer().last_draw_calls());
      });
}
BENCHMARK(BM_UiFrameLogicAndDraw)->Unit(benchmark::kMillisecond);

// Reference: per widget, hash its label and advance a layout cursor.
void BM_PlainWidgetLoop(benchmark::State& state) {
  Widgets w;
  for (auto _ : state) {
    ImGuiID seed = 0;
    float y = 0.0f;
    for (int i = 0; i < widget_count; ++i) {
      seed ^= ImHashStr(w.labels[i].c_str(), w.labels[i].size(), 0x5bd1e995u);
      y += 20.0f + static_cast<float>(w.labels[i].size() & 1);
    }
    benchmark::DoNotOptimize(seed);
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_PlainWidgetLoop)->Unit(benchmark::kMillisecond);

// 1,000 numeric controls, value fields and sliders in equal parts, on the same grid: the
// program's own widgets (value_field_box, slider_with) or the toolkit's stock DragFloat and
// SliderFloat. Read the two as a ratio from the same run.
struct NumericControls {
  std::vector<float> values;
  NumericControls() {
    for (int i = 0; i < widget_count; ++i) values.push_back(static_cast<float>(i % 100));
  }
  void place(int i) {
    ImGui::SetCursorScreenPos(
        ImVec2(static_cast<float>(i % 20) * 80.0f, static_cast<float>(i / 20) * 20.0f));
    ImGui::SetNextItemWidth(70.0f);
  }
  void ours(Ui& ui) {
    namespace w = brevanto::interface::widgets;
    for (int i = 0; i < widget_count; ++i) {
      place(i);
      ImGui::PushID(i);
      if (i % 2 == 0) {
        (void)w::value_field_box(ui, values[i], {0.0f, 100.0f}, "px", std::nullopt, 70.0f, 18.0f, 0.0f);
      } else {
        // The slider takes the width left in the row (at least 60 points).
        (void)w::slider_with(ui, values[i], {}, {}, 0.0f, 100.0f);
      }
      ImGui::PopID();
    }
  }
  void stock() {
    for (int i = 0; i < widget_count; ++i) {
      place(i);
      ImGui::PushID(i);
      if (i % 2 == 0)
        ImGui::DragFloat("##d", &values[i], 0.5f, 0.0f, 100.0f);
      else
        ImGui::SliderFloat("##s", &values[i], 0.0f, 100.0f);
      ImGui::PopID();
    }
  }
};

template <bool Ours>
void numeric_frames(benchmark::State& state) {
  NumericControls n;
  gpu_frames(state, [&](Ui& ui) {
    if constexpr (Ours)
      n.ours(ui);
    else
      n.stock();
  });
}
// Logic plus drawing of 1,000 value fields and sliders, then of 1,000 stock controls.
void BM_NumericWidgetsLogicAndDraw(benchmark::State& state) {
  numeric_frames<true>(state);
}
BENCHMARK(BM_NumericWidgetsLogicAndDraw)->Unit(benchmark::kMillisecond);
void BM_StockDragSliderLogicAndDraw(benchmark::State& state) {
  numeric_frames<false>(state);
}
BENCHMARK(BM_StockDragSliderLogicAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace
