// The colour engine's per-pixel slow path and its profile reader, each beside lcms2
// doing the same work on the same profile in the same run.
#include <lcms2.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "cms/icc/profile.hpp"
#include "cms/icc/write.hpp"

namespace {

using namespace brevanto;

// An RGB profile with one 33-point lutAtoB table (gamma A curves, a smooth table,
// identity B curves) in all three AToB slots.
std::vector<std::uint8_t> table_profile_bytes() {
  std::vector<float> data;
  for (int r = 0; r < 33; ++r)
    for (int g = 0; g < 33; ++g)
      for (int b = 0; b < 33; ++b) {
        const float x = r / 32.0f, y = g / 32.0f, z = b / 32.0f;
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
  p.a2b = {lut, lut, lut};
  return write::encode(p);
}

const std::vector<std::uint8_t>& bytes() {
  static const std::vector<std::uint8_t> b = table_profile_bytes();
  return b;
}

std::vector<float> inputs() {
  std::vector<float> in;
  for (int i = 0; i < 4096 * 3; ++i) in.push_back(static_cast<float>((i * 7919) % 1000) / 999.0f);
  return in;
}

void BM_PipelineEval(benchmark::State& state) {
  const auto p = profile::Profile::parse(bytes());
  const pipeline::Pipeline pipe{p->a2b[0]->stages, 3, 3};
  const std::vector<float> in = inputs();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); i += 3)
      pipe.eval(std::span(in).subspan(i, 3), std::span(out).subspan(i, 3));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_PipelineEval);

void BM_LcmsPipelineEval(benchmark::State& state) {
  cmsHPROFILE h = cmsOpenProfileFromMem(bytes().data(), static_cast<cmsUInt32Number>(bytes().size()));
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
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes().data(), static_cast<cmsUInt32Number>(bytes().size()));
    for (const cmsTagSignature t : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag})
      benchmark::DoNotOptimize(cmsReadTag(h, t));
    cmsCloseProfile(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes().size()));
}
BENCHMARK(BM_LcmsProfileRead);

}  // namespace
