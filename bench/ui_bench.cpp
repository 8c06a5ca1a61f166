// One interface frame of 1,000 widgets (buttons, sliders, check boxes, text fields and
// labels in equal parts), beside a plain loop that does only the per-widget bookkeeping
// every immediate-mode frame needs (an id hash and a layout step per widget), so the
// figure reads as a ratio.
#include <benchmark/benchmark.h>

#include <imgui_internal.h>

#include <array>
#include <string>
#include <vector>

#include "ui/context.hpp"
#include "ui/fonts.hpp"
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
  void draw(Ui& ui) {
    for (int i = 0; i < widget_count; ++i) {
      switch (i % 5) {
        case 0: ui.button(labels[i]); break;
        case 1: ui.slider(labels[i], values[i], 0.0f, 100.0f); break;
        case 2: ui.checkbox(labels[i], checks[i]); break;
        case 3: ui.text_edit(labels[i], texts[i]); break;
        default: ui.label(labels[i]); break;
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
  (void)ctx.fonts().add_font(std::string(default_font_path), 15.0f);
  Widgets w;
  double t = 1.0;
  for (auto _ : state) {
    t += 1.0 / 60.0;
    FullOutput out = ctx.run(frame_input(t), [&](Ui& ui) { w.draw(ui); });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_UiFrameLogic)->Unit(benchmark::kMillisecond);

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

}  // namespace
