// A frame painting 120 icons through `icons::paint` (each the icon set's texture of its
// name and size, found by name) beside a frame painting the same 120 squares as textured
// quads of one texture made beforehand: the floor of drawing them. Both are drawn headless
// by the same driver; the ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "interface/kit/icons/icon_svg.hpp"
#include "interface/kit/icons/icons.hpp"
#include "ratio_reporter.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto {
namespace icon_paint_bench {

constexpr std::array<std::string_view, 12> kNames{"search", "x", "eye", "lock", "folder", "chevron-down",
                                                  "check", "trash", "plus", "brush", "layers", "settings"};
constexpr std::array<float, 3> kSizes{11.0f, 12.0f, 14.0f};

// The 120 squares: a grid of 12 columns and 10 rows, 20 points apart.
ui::Rect cell(int i) {
  const ui::Vec2 c{20.0f + 20.0f * float(i % 12), 20.0f + 20.0f * float(i / 12)};
  return {c, c};
}

void BM_IconPaintFrame(benchmark::State& state) {
  ui::driver::Driver d([](ui::Ui& ui) {
    ui::Painter p = ui.paint();
    for (int i = 0; i < 120; ++i)
      interface::icons::paint(p, cell(i), kNames[std::size_t(i) % kNames.size()], ui::Color32::opaque(200, 200, 200),
                              kSizes[std::size_t(i / 12) % kSizes.size()]);
  });
  for (int i = 0; i < 4; ++i) (void)d.frame();  // the textures are made in the first frame
  for (auto _ : state) benchmark::DoNotOptimize(d.frame());
}

void BM_TexturedQuadFrame(benchmark::State& state) {
  std::uint64_t texture = 0;
  ui::driver::Driver d([&](ui::Ui& ui) {
    ui::Painter p = ui.paint();
    for (int i = 0; i < 120; ++i) {
      const float side = kSizes[std::size_t(i / 12) % kSizes.size()];
      const ui::Vec2 c = cell(i).center();
      p.image_rounded(texture, ui::Rect::from_min_size({c.x - side * 0.5f, c.y - side * 0.5f}, {side, side}),
                      {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(200, 200, 200), 0.0f);
    }
  });
  texture = interface::icons::texture(d.ctx, "search", 12).value_or(0);
  if (texture == 0) state.SkipWithError("no icon texture");
  for (int i = 0; i < 4; ++i) (void)d.frame();
  for (auto _ : state) benchmark::DoNotOptimize(d.frame());
}

BENCHMARK(BM_IconPaintFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TexturedQuadFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

}  // namespace icon_paint_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_IconPaintFrame/", "BM_TexturedQuadFrame/", "a frame of 120 icons / the same 120 textured quads"}});
}
