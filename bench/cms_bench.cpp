// The colour engine's per-pixel slow path, its profile reader and its buffer transforms,
// each beside lcms2 doing the same work on the same profiles in the same run.
#include <lcms2.h>
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "base/parallel.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/icc/write.hpp"
#include "cms/transform/transform.hpp"

namespace {

using namespace brevanto;

// An RGB profile with one 33-point lutAtoB table (gamma A curves, a smooth table,
// identity B curves) in all three AToB slots.
std::vector<std::uint8_t> table_profile_bytes() {
  // The loops push the nodes with b varying fastest: 33 x 33 x 33 = 35937 nodes of three floats,
  // 107811 values, the count that a {33, 33, 33} grid with three outputs holds.
  std::vector<float> data;
  for (int r = 0; r < 33; ++r)
    for (int g = 0; g < 33; ++g)
      for (int b = 0; b < 33; ++b) {
        // 33 points span 32 intervals, so index 0 gives 0.0 and index 32 gives exactly 1.0.
        const float x = r / 32.0f, y = g / 32.0f, z = b / 32.0f;
        // The weights keep each output within 0..1: at r = g = b = 32 the sums are 0.8, 0.95 and
        // 0.52. The squares and the product make the table non-linear.
        data.insert(data.end(), {0.4f * x + 0.3f * y * y + 0.1f * z, 0.2f * x + 0.7f * y + 0.05f * z * z,
                                 0.02f * x * y + 0.1f * y + 0.4f * z});
      }
  profile::Lut lut;
  const curve::Curve gamma{curve::Gamma{2.2}}, ident{curve::Identity{}};
  lut.stages = {{pipeline::Curves{{gamma, gamma, gamma}}},
                {clut::Clut::create({33, 33, 33}, 3, data)},
                {pipeline::Curves{{ident, ident, ident}}}};
  lut.inputs = lut.outputs = 3;
  lut.kind = profile::LutKind::Ab;
  profile::Profile p;
  p.color_space = profile::ColorSpace::of(profile::ColorSpace::Kind::Rgb);
  // Filling all three slots gives the lcms2 read benchmark a table for each of the three tags it
  // asks for.
  p.a2b = {lut, lut, lut};
  return write::encode(p);
}

// Encoded once on the first call and then kept, so our reader and lcms2 get the very same bytes.
const std::vector<std::uint8_t>& bytes() {
  static const std::vector<std::uint8_t> b = table_profile_bytes();
  return b;
}

// 4096 RGB triples with values from 0 to 1. Since 7919 and 1000 share no factor, each 1000
// consecutive values visit every step of 1/999 once; i = 1 gives 919 / 999, about 0.92.
std::vector<float> inputs() {
  std::vector<float> in;
  for (int i = 0; i < 4096 * 3; ++i) in.push_back(static_cast<float>((i * 7919) % 1000) / 999.0f);
  return in;
}

void BM_PipelineEval(benchmark::State& state) {
  // The table is read back from the encoded bytes, not taken from the Lut in memory, so both
  // pipelines start from the same stored profile. Parsing stays outside the timed loop.
  const auto p = profile::Profile::parse(bytes());
  const pipeline::Pipeline pipe{p->a2b[0]->stages, 3, 3};
  const std::vector<float> in = inputs();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); i += 3)
      pipe.eval(std::span(in).subspan(i, 3), std::span(out).subspan(i, 3));
    benchmark::DoNotOptimize(out.data());
  }
  // An item is one pixel: each iteration evaluates 4096 triples, as in the lcms2 counterpart, so
  // the two rates compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_PipelineEval);

void BM_LcmsPipelineEval(benchmark::State& state) {
  cmsHPROFILE h = cmsOpenProfileFromMem(bytes().data(), static_cast<cmsUInt32Number>(bytes().size()));
  // cmsReadTag returns a pointer that the profile handle owns. It must not be freed here, and the
  // handle has to stay open until the last evaluation.
  const auto* lut = static_cast<const cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag));
  const std::vector<float> in = inputs();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); i += 3) cmsPipelineEvalFloat(&in[i], &out[i], lut);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
  cmsCloseProfile(h);
}
BENCHMARK(BM_LcmsPipelineEval);

void BM_ProfileParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(profile::Profile::parse(bytes()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes().size()));
}
BENCHMARK(BM_ProfileParse);

// lcms2 reads tags lazily: open the profile and read its three tables.
void BM_LcmsProfileRead(benchmark::State& state) {
  for (auto _ : state) {
    // Opened anew in each iteration, because lcms2 keeps a tag in the handle once it is read; a
    // reused handle would only time a lookup.
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes().data(), static_cast<cmsUInt32Number>(bytes().size()));
    for (const cmsTagSignature t : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag})
      benchmark::DoNotOptimize(cmsReadTag(h, t));
    cmsCloseProfile(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes().size()));
}
BENCHMARK(BM_LcmsProfileRead);

}  // namespace

// ---- Buffer transforms: a 4000 x 3000 image, sRGB to coated CMYK and to Display P3 ------
namespace {

constexpr std::size_t kPixels = 4000 * 3000;

template <class T>
const std::vector<T>& image() {
  static const std::vector<T> px = [] {
    std::vector<T> v(kPixels * 3);
    // The fixed seed gives the same noise in every run, so timings of different runs rest on equal
    // pixels.
    std::mt19937 rng(11);
    // Smooth gradients with some noise, as photographs have.
    for (std::size_t i = 0; i < kPixels; ++i) {
      const std::size_t x = i % 4000, y = i / 4000;
      const double f[3] = {x / 4000.0, y / 3000.0, ((x + y) % 997) / 997.0};
      for (int c = 0; c < 3; ++c) {
        // The noise runs from -32/2048 to 31/2048, about 4 levels of 255 either way. It can push a
        // value below 0 or above 1, hence the clamp before the cast to an unsigned type.
        const double n = f[c] + (static_cast<double>(rng() % 64) - 32.0) / 2048.0;
        const double m = sizeof(T) == 1 ? 255.0 : 65535.0;
        v[i * 3 + c] = static_cast<T>(std::clamp(n, 0.0, 1.0) * m);
      }
    }
    return v;
  }();
  return px;
}

const profile::Profile& destination(int which) {
  return builtin::profile(which == 0 ? builtin::Builtin::CoatedCmyk : builtin::Builtin::DisplayP3);
}

// Both transforms are built on the first call, which the benchmark makes before its timed loop.
const transform::Transform& ours(int which) {
  static const transform::Transform t[2] = {
      *transform::Transform::with_options(builtin::profile(builtin::Builtin::Srgb), destination(0), {}),
      *transform::Transform::with_options(builtin::profile(builtin::Builtin::Srgb), destination(1), {})};
  return t[which];
}

struct LcmsTransform {
  cmsHTRANSFORM h = nullptr;
  LcmsTransform(int which, bool sixteen) {
    // lcms2 gets the built-in profiles in serialised form, so both engines work from the same
    // source and destination.
    const auto src = builtin::profile(builtin::Builtin::Srgb).to_bytes();
    const auto dst = destination(which).to_bytes();
    cmsHPROFILE a = cmsOpenProfileFromMem(src->data(), static_cast<cmsUInt32Number>(src->size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(dst->data(), static_cast<cmsUInt32Number>(dst->size()));
    const cmsUInt32Number in = sixteen ? TYPE_RGB_16 : TYPE_RGB_8;
    const cmsUInt32Number out =
        which == 0 ? (sixteen ? TYPE_CMYK_16 : TYPE_CMYK_8) : (sixteen ? TYPE_RGB_16 : TYPE_RGB_8);
    // BM_Lcms uses this one handle from several pool threads at once. cmsFLAGS_NOCACHE leaves out
    // the one-pixel cache, which would otherwise be state shared by those calls.
    h = cmsCreateTransform(a, in, b, out, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    // A finished transform no longer needs its profiles, so both handles can be closed here.
    cmsCloseProfile(a);
    cmsCloseProfile(b);
  }
  ~LcmsTransform() { cmsDeleteTransform(h); }
};

// state.range(0): 0 CMYK, 1 Display P3; range(1): 1 one thread, 0 all threads.
template <class T>
void run_threads(const benchmark::State& state, auto&& body) {
  // An arena with a single slot confines any TBB loop that the body starts to the calling thread.
  if (state.range(1) == 1)
    tbb::task_arena(1).execute(body);
  else
    body();
}

template <class T>
void BM_Ours(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::size_t outs = which == 0 ? 4 : 3;
  const auto& src = image<T>();
  // Allocated once and overwritten by each iteration, so the loop times the conversion and not the
  // allocation.
  std::vector<T> dst(kPixels * outs);
  const auto& t = ours(which);
  for (auto _ : state)
    run_threads<T>(state, [&] {
      // The branch must be resolved at compile time: src and dst hold T, which fits only one of
      // the two calls.
      if constexpr (sizeof(T) == 1)
        t.convert_u8(src, 3, dst, outs, false);
      else
        t.convert_u16(src, 3, dst, outs, false);
    });
  benchmark::DoNotOptimize(dst.data());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

// lcms2 has no threads of its own here: all threads means the same 8192-pixel chunks on
// the same pool, one cmsDoTransform each.
template <class T>
void BM_Lcms(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::size_t outs = which == 0 ? 4 : 3;
  const auto& src = image<T>();
  std::vector<T> dst(kPixels * outs);
  const LcmsTransform t(which, sizeof(T) == 2);
  constexpr std::size_t chunk = 8192;
  for (auto _ : state)
    run_threads<T>(state, [&] {
      // Rounded up: 12,000,000 pixels make 1465 chunks, the last one holding the remaining 6912
      // pixels.
      parallel::for_ranges((kPixels + chunk - 1) / chunk, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
          const std::size_t p0 = k * chunk, n = std::min(chunk, kPixels - p0);
          // Offsets count samples: three per pixel in the source and outs in the destination. The
          // chunks write separate ranges of dst, so they need no locking.
          cmsDoTransform(t.h, src.data() + p0 * 3, dst.data() + p0 * outs,
                         static_cast<cmsUInt32Number>(n));
        }
      });
    });
  benchmark::DoNotOptimize(dst.data());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

// Gives each benchmark four runs: both destinations, each with one thread and with all. Wall-clock
// time is needed because the work is spread over pool threads.
void buffer_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"p3", "one_thread"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int which : {0, 1})
    for (int one : {1, 0}) b->Args({which, one});
}

}  // namespace

BENCHMARK(BM_Ours<std::uint8_t>)->Apply(buffer_args);
BENCHMARK(BM_Lcms<std::uint8_t>)->Apply(buffer_args);
BENCHMARK(BM_Ours<std::uint16_t>)->Apply(buffer_args);
BENCHMARK(BM_Lcms<std::uint16_t>)->Apply(buffer_args);
