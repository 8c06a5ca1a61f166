// The Render filters and the primitive compositor beside their peers, in a program of their
// own. GEGL is no peer here: its lens-flare and perlin-noise operations sit in its GPL3
// module, which must not be loaded into a process of ours; where the issue names a GEGL
// peer, a plain-loop reference of the same per-pixel formula stands in, named as such.
//
// Picture: 4000 x 3000 RGBA, 8-bit, smooth content with some noise, alpha 1. Brevanto runs
// each filter through the driver (apply: tiles on the pool, the result in a fresh surface).
//   Lens Flare (zoom, defaults)      plain loop: the same flare, rows split over the threads
//   Fibers (defaults)                plain loop: 4-octave value noise and its streak layer
//                                    between two colours
//   Lighting Effects, one infinite
//   light, luminance bump map        MagickCore ShadeImage (azimuth 135, elevation 45)
//   Relight (defaults, sigma 60)     vips_gaussblur of sigma 60
//   composite of a Flame's ~10,000
//   primitives on the RGBA surface   cairo filling the same ellipses and round-capped
//                                    segments on an ARGB32 surface
// Threads: every thread the process may use (tbb::global_control for us and the plain
// loops, the thread resource limit for MagickCore, vips' own pool). Every case makes one
// untimed run before its timed ones. Run pinned, e.g.
//   taskset -c 0-3 build/bench/brevanto_bench_render_peers
// After the run the summary prints our time over each peer's.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/render_generators/composite.hpp"
#include "algo/render_generators/flame.hpp"
#include "base/heap_retention.hpp"
#include "filter_timing.hpp"
#include "peer_picture.hpp"
#include "ratio_reporter.hpp"
#include "raster/surface.hpp"

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

namespace fk = filter_kinds;

// The allocator's heaps keep freed blocks as the program sets them at start-up, for a
// sixteenth of the default memory preference.
[[maybe_unused]] const bool g_heaps_kept = heap_retention::apply(std::uint64_t{512} << 20);
using peer_picture::kArea;
using peer_picture::kH;
using peer_picture::kW;
using peer_picture::Picture;
using peer_picture::picture;
using peer_picture::threads;

const FilterParams& ours_of(std::int64_t k) {
  static const FilterParams kinds[] = {
      fk::LensFlare{100, 0.5f, 0.5f, LensType::Zoom},
      fk::Fibers{16, 4, 0, {0, 0, 0, 1}, {1, 1, 1, 1}},
      [] {
        Light l;
        l.kind = LightKind::Infinite;
        l.angle = 135;
        l.elevation = 45;
        return fk::LightingEffects{{l}, 0, 0, 0, 8, TextureChannel::Luminance, 50, true};
      }(),
      fk::Relight{45, 40, 40, 55, 0, 25}};
  return kinds[k];
}

void BM_Ours(benchmark::State& state) {
  const FilterParams& p = ours_of(state.range(0));
  const Picture& pic = picture();
  peer_picture::time_filter(state, pic.surface, p, kArea);
}

// The plain-loop references: the per-pixel formula over the 8-bit bytes, rows split over the
// threads, no tiles, no colour conversion.
void BM_PlainFlare(benchmark::State& state) {
  const Picture& pic = picture();
  std::vector<std::uint8_t> out(pic.bytes.size());
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  const float S = std::hypot(float(kW), float(kH)) / 1000.0f, ox = kW * 0.5f, oy = kH * 0.5f;
  // The zoom lens's ghost rings (position along the axis, radius, colour, intensity). With
  // the flare at the centre every ghost sits on it, but each is still tested per pixel.
  const struct {
    float pos, radius, r, g, b, intensity;
  } ghosts[] = {{0.35f, 10, 0.6f, 0.8f, 1.0f, 0.18f}, {0.6f, 26, 0.5f, 1.0f, 0.6f, 0.1f},
                {0.85f, 6, 1.0f, 0.7f, 0.4f, 0.25f},  {1.25f, 40, 0.7f, 0.5f, 1.0f, 0.08f},
                {1.5f, 16, 1.0f, 0.6f, 0.5f, 0.15f},  {1.9f, 70, 0.5f, 0.7f, 1.0f, 0.06f}};
  const auto pass = [&] {
    tbb::parallel_for(0, kH, [&](int y) {
      for (int x = 0; x < kW; ++x) {
        const float dx = x + 0.5f - ox, dy = y + 0.5f - oy, d = std::sqrt(dx * dx + dy * dy);
        // Past an exponent of 88 the core's Gaussian is below the smallest normal float: zero
        // it rather than take the library's underflow path.
        const float e = (d / (S * 14)) * (d / (S * 14));
        const float k = (e < 88.0f ? std::exp(-e) : 0.0f) + 0.35f * std::exp(-d / (S * 90));
        const float th = std::atan2(dy, dx);
        const float rays = 0.3f * (std::pow(0.5f + 0.5f * std::sin(12 * th), 8.0f) +
                                   0.6f * std::pow(0.5f + 0.5f * std::sin(7 * th + 1.3f), 12.0f)) *
                           std::exp(-d / (1.6f * S * 90));
        float f[3] = {k + rays, 0.95f * k + rays, 0.85f * k + rays};
        for (const auto& g : ghosts) {
          const float gx = ox + 2.0f * g.pos * (kW * 0.5f - ox), gy = oy + 2.0f * g.pos * (kH * 0.5f - oy);
          const float qx = x + 0.5f - gx, qy = y + 0.5f - gy;
          const float q = std::sqrt(qx * qx + qy * qy) / (S * g.radius);
          if (q >= 0.85f && q < 1.2f) {
            const float v = (0.4f * q + 0.6f) * g.intensity;
            f[0] += g.r * v;
            f[1] += g.g * v;
            f[2] += g.b * v;
          }
        }
        const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
        for (int c = 0; c < 3; ++c) {
          const float v = 1 - (1 - pic.bytes[i + c] / 255.0f) * (1 - std::fmin(f[c], 1.0f));
          out[i + c] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
        }
        out[i + 3] = pic.bytes[i + 3];
      }
    });
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(out.data());
  }
}

// Fibers' formula at the bench's settings (variance 16, strength 4: frequencies 0.23 across
// and 0.02875 along, contrast 2): four octaves of value noise, the streak layer of a fifth,
// and the blend between the two colours, each channel rounded to a byte.
void BM_PlainNoise(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  const float fg[3] = {0, 0, 0}, bg[3] = {1, 1, 1};
  constexpr float fx = 0.23f, fy = 0.02875f, contrast = 2.0f;
  const auto pass = [&] {
    tbb::parallel_for(0, kH, [&](int y) {
      for (int x = 0; x < kW; ++x) {
        float sum = 0, amp = 1, scale = 1;
        for (int o = 0; o < 4; ++o, amp *= 0.55f, scale *= 2)
          sum += amp * noise::value_noise(scale * fx * x, scale * fy * y, o);
        const float streak = noise::value_noise(0.9f * x, 0.25f * fy * y, 4);
        const float t = std::fmin(
            std::fmax(contrast * (sum / 2.018875f - 0.5f) + 0.5f + 0.25f * (streak - 0.5f), 0.0f), 1.0f);
        const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
        for (int c = 0; c < 3; ++c)
          out[i + c] = static_cast<std::uint8_t>((fg[c] + t * (bg[c] - fg[c])) * 255.0f + 0.5f);
        out[i + 3] = 255;
      }
    });
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_MagickShade(benchmark::State& state) {
  const Picture& pic = picture();
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = ConstituteImage(kW, kH, "RGBA", CharPixel, pic.bytes.data(), e);
  if (in == nullptr) {
    state.SkipWithError("ConstituteImage failed");
    return;
  }
  SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads()));
  const auto call = [&]() -> ::Image* { return ShadeImage(in, MagickFalse, 135.0, 45.0, e); };
  // One untimed call first, as our side gets one.
  if (::Image* warm = call()) DestroyImage(warm);
  for (auto _ : state) {
    ::Image* out = call();
    if (out == nullptr) {
      state.SkipWithError("ShadeImage failed");
      break;
    }
    DestroyImage(out);
  }
  DestroyImage(in);
  DestroyExceptionInfo(e);
}

void BM_VipsGauss(benchmark::State& state) {
  const Picture& pic = picture();
  VipsImage* in = vips_image_new_from_memory(pic.bytes.data(), pic.bytes.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  if (in == nullptr) {
    state.SkipWithError("vips_image_new_from_memory failed");
    return;
  }
  vips_concurrency_set(threads());
  // One blur computed into memory; false when vips failed.
  const auto pass = [&] {
    VipsImage* out = nullptr;
    if (vips_gaussblur(in, &out, 60.0, nullptr) != 0) return false;
    std::size_t size = 0;
    void* mem = vips_image_write_to_memory(out, &size);
    g_free(mem);
    g_object_unref(out);
    return mem != nullptr;
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) {
    if (!pass()) {
      state.SkipWithError("vips_gaussblur failed");
      break;
    }
  }
  g_object_unref(in);
}

// A Flame's primitives across the picture: 41 flames of 246 primitives, about 10,000.
const std::vector<render2::Prim>& flame_prims() {
  static const std::vector<render2::Prim> prims = [] {
    render2::FlameSettings s;
    s.flameType = render2::FlameType::MultipleFlamesAlongPath;
    s.interval = 95;
    s.length = 300;
    s.width = 60;
    return render2::flame(s, {{{100, 2600}, {3900, 2600}}});
  }();
  return prims;
}

void BM_Composite(benchmark::State& state) {
  const auto& prims = flame_prims();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads()));
  const auto pass = [&] {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    benchmark::DoNotOptimize(render2::composite(s, prims, kArea, nullptr));
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) pass();
  state.counters["primitives"] = double(prims.size());
}

void BM_Cairo(benchmark::State& state) {
  const auto& prims = flame_prims();
  const auto pass = [&] {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const render2::Prim& p : prims) {
      cairo_set_operator(cr, p.blend == render2::PrimBlend::Add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
      cairo_set_source_rgba(cr, p.c0[0], p.c0[1], p.c0[2], p.c0[3]);
      if (p.kind == render2::PrimKind::Ellipse) {
        cairo_save(cr);
        cairo_translate(cr, p.centre[0], p.centre[1]);
        cairo_rotate(cr, p.angle);
        cairo_scale(cr, std::fmax(p.rx, 0.05f), std::fmax(p.ry, 0.05f));
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
      } else {
        cairo_set_line_width(cr, p.w0 + p.w1);
        cairo_move_to(cr, p.p0[0], p.p0[1]);
        cairo_line_to(cr, p.p1[0], p.p1[1]);
        cairo_stroke(cr);
      }
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  };
  pass();  // untimed, as every side's first run
  for (auto _ : state) pass();
}

BENCHMARK(BM_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainFlare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainNoise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MagickShade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VipsGauss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Composite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void summarise(const bench::RatioReporter& r) {
  std::printf("Brevanto's time over each peer's (below 1: Brevanto is faster), %d threads:\n", threads());
  const struct {
    const char* name;
    std::string ours, peer, peer_name;
  } rows[] = {{"Lens Flare", "BM_Ours/0", "BM_PlainFlare/", "plain loop (no GEGL)"},
              {"Fibers", "BM_Ours/1", "BM_PlainNoise/", "plain loop (no GEGL)"},
              {"Lighting Effects", "BM_Ours/2", "BM_MagickShade/", "MagickCore ShadeImage"},
              {"Relight", "BM_Ours/3", "BM_VipsGauss/", "vips_gaussblur"},
              {"composite", "BM_Composite/", "BM_Cairo/", "cairo"}};
  for (const auto& row : rows) {
    const double ours = r.time(row.ours), peer = r.time(row.peer);
    if (ours <= 0.0 || peer <= 0.0) {
      std::printf("%s: not measured\n", row.name);
      continue;
    }
    std::printf("%s: %.1f ms, %s %.1f ms (x%.2f)\n", row.name, ours, row.peer_name.c_str(), peer, ours / peer);
  }
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  MagickCoreGenesis(argv[0], MagickFalse);
  if (VIPS_INIT(argv[0])) vips_error_exit("vips_init");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  brevanto::summarise(reporter);
  benchmark::Shutdown();
  vips_shutdown();
  MagickCoreTerminus();
  return 0;
}
