// Brush dabs beside libmypaint: our stroke renderer and libmypaint 1.6 paint the same
// 500-point wave (the stroke benchmark's) at full pressure with a 40-pixel round brush at
// hardness 1 and at hardness 0.5, a dab every 10 pixels, into a surface of the same size
// (ours an 8-bit RGBA surface, libmypaint its fixed tiled surface), and the 488 x 76 strip
// preview's 65-point curve into a surface of that size. Both surfaces start opaque white
// with every tile in place (libmypaint's fixed surface fills its whole buffer when made;
// ours is filled before the clock starts, its tiles sharing one block as a filled layer's
// do, so each tile a stroke touches is copied once as a stroke on a layer copies it), and
// both paint only inside them (ours gets the surface as its canvas clip). Before the
// timings, the hard strokes' footprints (pixels darker than half) are counted on both
// sides and printed, so the ratio compares like with like; the benchmark names carry the
// side, and after the run each pair's ratio (ours over libmypaint's) is printed. On both sides the surface is made before the
// clock starts and dropped after it stops, so only the painting is timed.
//
// Then a table per dab at 10, 100 and 500 pixels (hard and soft): the same wave painted by
// both sides in alternating rounds (which goes first swaps each round), each side's wall
// and CPU time divided by the dabs it placed (ours from the renderer, libmypaint's counted
// at its surface), and the median of the per-round ratios printed beside the load.
#include <benchmark/benchmark.h>

extern "C" {
#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-tiled-surface.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "color/pixel.hpp"
#include "paint/brush/settings.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

constexpr int kSide = 2000;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Our surface of w x h opaque white pixels, every tile stored.
std::unique_ptr<Surface> white_surface(int w, int h) {
  auto s = std::make_unique<Surface>(kRgba8);
  const std::array<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
  s->fill_rect(Rect{0, 0, w, h}, white);
  return s;
}

struct Point {
  double x, y;
};

// The stroke benchmark's wave: 500 points about 6 px apart.
std::vector<Point> wave() {
  std::vector<Point> out;
  for (int i = 0; i < 500; ++i) out.push_back({100.0 + 3.6 * i, 1000.0 + 600.0 * std::sin(i * 0.02)});
  return out;
}

// The strip preview's curve: 65 points across 488 x 76.
std::vector<Point> strip_curve() {
  std::vector<Point> out;
  for (int i = 0; i <= 64; ++i) {
    const double t = i / 64.0;
    out.push_back({20.0 + 448.0 * t, 38.0 + 20.0 * std::sin(t * 2.0 * 3.14159265358979)});
  }
  return out;
}

std::vector<paint::StrokePoint> ours_points(const std::vector<Point>& pts) {
  std::vector<paint::StrokePoint> out;
  for (const Point& p : pts) {
    paint::StrokePoint s;
    s.x = p.x;
    s.y = p.y;
    s.pressure = 1.0f;
    out.push_back(s);
  }
  return out;
}

brush::BrushSettings our_brush(float size, float hardness) {
  brush::BrushSettings b;
  b.size = size;
  b.hardness = hardness;
  b.spacing = 0.25f;  // a dab every 10 pixels at 40
  b.seed = 1;
  return b;
}

// libmypaint's round brush of the same diameter and hardness, a dab every 10 pixels (two
// per actual radius of 20), no speed or time dabs, no tracking lag.
MyPaintBrush* their_brush(float size, float hardness) {
  MyPaintBrush* b = mypaint_brush_new();
  mypaint_brush_from_defaults(b);
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(size / 2.0f));
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_HARDNESS, hardness);
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS, 2.0f);
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_DABS_PER_BASIC_RADIUS, 0.0f);
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_DABS_PER_SECOND, 0.0f);
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_SLOW_TRACKING, 0.0f);
  mypaint_brush_set_base_value(b, MYPAINT_BRUSH_SETTING_OPAQUE, 1.0f);
  return b;
}

void paint_theirs(MyPaintBrush* b, MyPaintSurface* s, const std::vector<Point>& pts) {
  mypaint_brush_reset(b);
  mypaint_brush_new_stroke(b);
  mypaint_surface_begin_atomic(s);
  // The pen comes down at the first point, then moves through the rest at full pressure.
  mypaint_brush_stroke_to(b, s, float(pts[0].x), float(pts[0].y), 0.0f, 0.0f, 0.0f, 1.0);
  for (const Point& p : pts) mypaint_brush_stroke_to(b, s, float(p.x), float(p.y), 1.0f, 0.0f, 0.0f, 0.01);
  MyPaintRectangle roi;
  mypaint_surface_end_atomic(s, &roi);
}

// Pixels the black brush darkened past one half: libmypaint's fixed surface starts opaque
// white, its tiles hold 15-bit premultiplied samples.
long their_footprint(MyPaintFixedTiledSurface* surface) {
  MyPaintTiledSurface* tiled = reinterpret_cast<MyPaintTiledSurface*>(surface);
  const int w = mypaint_fixed_tiled_surface_get_width(surface), h = mypaint_fixed_tiled_surface_get_height(surface);
  long n = 0;
  for (int ty = 0; ty * MYPAINT_TILE_SIZE < h; ++ty)
    for (int tx = 0; tx * MYPAINT_TILE_SIZE < w; ++tx) {
      MyPaintTileRequest req;
      mypaint_tile_request_init(&req, 0, tx, ty, TRUE);
      mypaint_tiled_surface_tile_request_start(tiled, &req);
      if (req.buffer != nullptr)
        for (int i = 0; i < MYPAINT_TILE_SIZE * MYPAINT_TILE_SIZE; ++i) n += req.buffer[i * 4] < (1 << 14);
      mypaint_tiled_surface_tile_request_end(tiled, &req);
    }
  return n;
}

// Pixels the black brush darkened past one half on our white surface.
long our_footprint(const Surface& s, int w, int h) {
  std::vector<std::array<std::uint8_t, 4>> px(std::size_t(w) * h);
  s.read_rgba8_into(Rect{0, 0, w, h}, px);
  long n = 0;
  for (const auto& p : px) n += p[0] < 128;
  return n;
}

void print_footprints() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  const std::vector<Point> pts = wave();
  const auto ours_surface = white_surface(kSide, kSide);
  Surface& ours = *ours_surface;
  (void)paint::render::render_stroke(ours, our_brush(40, 1), ours_points(pts), nullptr, false, 1.0f,
                                     Rect{0, 0, kSide, kSide});
  MyPaintFixedTiledSurface* theirs = mypaint_fixed_tiled_surface_new(kSide, kSide);
  MyPaintBrush* b = their_brush(40, 1);
  paint_theirs(b, mypaint_fixed_tiled_surface_interface(theirs), pts);
  const long a = our_footprint(ours, kSide, kSide), t = their_footprint(theirs);
  std::printf("hard stroke footprint (pixels darker than half): ours %ld px, libmypaint %ld px, difference %.2f %%\n", a, t,
              t > 0 ? 100.0 * double(a - t) / double(t) : 0.0);
  mypaint_brush_unref(b);
  mypaint_surface_unref(mypaint_fixed_tiled_surface_interface(theirs));
}

void BM_Ours(benchmark::State& state, int side_w, int side_h, bool strip, float hardness) {
  print_footprints();
  const std::vector<paint::StrokePoint> pts = ours_points(strip ? strip_curve() : wave());
  const brush::BrushSettings b = our_brush(strip ? 20.0f : 40.0f, hardness);
  // The surface is made and dropped off the clock, as libmypaint's is below.
  for (auto _ : state) {
    state.PauseTiming();
    auto target = white_surface(side_w, side_h);
    state.ResumeTiming();
    const Rect r = paint::render::render_stroke(*target, b, pts, nullptr, false, 1.0f, Rect{0, 0, side_w, side_h});
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
}

void BM_Theirs(benchmark::State& state, int side_w, int side_h, bool strip, float hardness) {
  print_footprints();
  const std::vector<Point> pts = strip ? strip_curve() : wave();
  MyPaintBrush* b = their_brush(strip ? 20.0f : 40.0f, hardness);
  // The fixed surface allocates and fills every pixel when it is made: off the clock.
  for (auto _ : state) {
    state.PauseTiming();
    MyPaintFixedTiledSurface* s = mypaint_fixed_tiled_surface_new(side_w, side_h);
    state.ResumeTiming();
    paint_theirs(b, mypaint_fixed_tiled_surface_interface(s), pts);
    state.PauseTiming();
    mypaint_surface_unref(mypaint_fixed_tiled_surface_interface(s));
    state.ResumeTiming();
  }
  mypaint_brush_unref(b);
}

// libmypaint's dabs, counted as its surface is asked to draw them.
MyPaintSurfaceDrawDabFunction their_draw_dab = nullptr;
long their_dab_count = 0;
int counting_draw_dab(MyPaintSurface* self, float x, float y, float radius, float r, float g, float b, float opaque,
                      float hardness, float alpha_eraser, float aspect_ratio, float angle, float lock_alpha,
                      float colorize) {
  ++their_dab_count;
  return their_draw_dab(self, x, y, radius, r, g, b, opaque, hardness, alpha_eraser, aspect_ratio, angle, lock_alpha,
                        colorize);
}

struct Times {
  double wall = 0, cpu = 0;  // seconds
};

template <class F>
Times timed(F&& f) {
  timespec c0{}, c1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  const auto w0 = std::chrono::steady_clock::now();
  f();
  const auto w1 = std::chrono::steady_clock::now();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  return {std::chrono::duration<double>(w1 - w0).count(),
          double(c1.tv_sec - c0.tv_sec) + 1e-9 * double(c1.tv_nsec - c0.tv_nsec)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void per_dab_table() {
  const std::vector<Point> pts = wave();
  const std::vector<paint::StrokePoint> ours_pts = ours_points(pts);
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char text[128] = "?";
  if (load != nullptr) {
    if (std::fgets(text, sizeof text, load) == nullptr) text[0] = 0;
    std::fclose(load);
  }
  std::printf("per-dab table, load average %s", text);
  std::printf("%6s %8s %7s %7s %12s %12s %10s %10s\n", "size", "hardness", "ours", "theirs", "ours us/dab",
              "theirs us/dab", "wall ratio", "cpu ratio");
  // BREVANTO_DAB_SIZES (sizes separated by commas) replaces the three sizes, to profile one.
  std::vector<float> sizes{10.0f, 100.0f, 500.0f};
  if (const char* only = std::getenv("BREVANTO_DAB_SIZES")) {
    sizes.clear();
    for (const char* p = only; *p != 0;) {
      char* end = nullptr;
      const float v = std::strtof(p, &end);
      if (end == p) break;
      if (v > 0.0f && v <= 2000.0f) sizes.push_back(v);
      p = *end == ',' ? end + 1 : end;
    }
  }
  for (const float size : sizes) {
    for (const float hardness : {1.0f, 0.5f}) {
      const brush::BrushSettings ob = our_brush(size, hardness);
      MyPaintBrush* tb = their_brush(size, hardness);
      const int rounds = 7;
      std::vector<double> wall_ratios, cpu_ratios, ours_us, theirs_us;
      std::uint64_t our_dabs = 0;
      long dabs_theirs = 0;
      for (int round = 0; round < rounds; ++round) {
        Times o{}, t{};
        // Each side's surface is made before its clock starts and dropped after it stops, so
        // the clock covers the dabs alone (libmypaint's fixed surface allocates and fills all
        // of its 2000 x 2000 pixels when it is made; ours is filled white beforehand).
        const auto run_ours = [&] {
          const auto target = white_surface(kSide, kSide);
          o = timed([&] {
            benchmark::DoNotOptimize(paint::render::render_stroke(*target, ob, ours_pts, nullptr, false, 1.0f,
                                                                  Rect{0, 0, kSide, kSide}, &our_dabs));
          });
        };
        const auto run_theirs = [&] {
          MyPaintFixedTiledSurface* s = mypaint_fixed_tiled_surface_new(kSide, kSide);
          MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(s);
          their_draw_dab = surface->draw_dab;
          surface->draw_dab = counting_draw_dab;
          their_dab_count = 0;
          t = timed([&] { paint_theirs(tb, surface, pts); });
          dabs_theirs = their_dab_count;
          mypaint_surface_unref(mypaint_fixed_tiled_surface_interface(s));
        };
        if (round % 2 == 0) {
          run_ours();
          run_theirs();
        } else {
          run_theirs();
          run_ours();
        }
        const double od = double(std::max<std::uint64_t>(our_dabs, 1)), td = double(std::max<long>(dabs_theirs, 1));
        wall_ratios.push_back((o.wall / od) / (t.wall / td));
        cpu_ratios.push_back((o.cpu / od) / (t.cpu / td));
        ours_us.push_back(1e6 * o.wall / od);
        theirs_us.push_back(1e6 * t.wall / td);
      }
      std::printf("%6.0f %8.1f %7llu %7ld %12.2f %12.2f %10.2f %10.2f\n", double(size), double(hardness),
                  static_cast<unsigned long long>(our_dabs), dabs_theirs, median(ours_us), median(theirs_us),
                  median(wall_ratios), median(cpu_ratios));
      mypaint_brush_unref(tb);
    }
  }
  std::fflush(stdout);
}

BENCHMARK_CAPTURE(BM_Ours, wave_hard, kSide, kSide, false, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Theirs, wave_hard, kSide, kSide, false, 1.0f)->Unit(benchmark::kMillisecond);
// The soft pair at hardness 0.5, as the table's: libmypaint drops every dab of hardness 0
// before touching a pixel, so at 0 it would time the dab placement alone.
BENCHMARK_CAPTURE(BM_Ours, wave_soft, kSide, kSide, false, 0.5f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Theirs, wave_soft, kSide, kSide, false, 0.5f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, strip, 488, 76, true, 1.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Theirs, strip, 488, 76, true, 1.0f)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  per_dab_table();
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each pair's ratio, ours over libmypaint's, where both of its cases ran.
  for (const char* pair : {"wave_hard", "wave_soft", "strip"}) {
    const double ours = reporter.time(std::string("BM_Ours/") + pair + "/");
    const double theirs = reporter.time(std::string("BM_Theirs/") + pair + "/");
    if (ours > 0.0 && theirs > 0.0) std::printf("%s: ours / libmypaint %.2f\n", pair, ours / theirs);
  }
  benchmark::Shutdown();
  return 0;
}
