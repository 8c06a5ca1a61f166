// The PSD descriptor library and the document-data blocks: reading and writing back a
// 4 MB action descriptor (nested objects, lists, texts and numbers) beside a memcpy of its
// bytes, and opening a PSD of 2000 layers each carrying a "shmd" block with its "cmls"
// layer-comp settings (the comps resource lists four comps), as File > Open does. The
// ratio of the descriptor round trip to the memcpy is printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "io/import.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/metadata.hpp"
#include "psd/tests/psd_fixture.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;
using psd::Descriptor;
using psd::Value;

// About 4 MB: 20000 entries of a list, each an object of a few items.
const psd::Bytes& big_descriptor() {
  static const psd::Bytes bytes = [] {
    std::vector<Value> list;
    for (int i = 0; i < 20000; ++i)
      list.push_back(Value::obj(Descriptor::create("null")
                                    .with("Nm  ", Value::text_nul("entry number " + std::to_string(i)))
                                    .with("Hrzn", Value::unit_float("#Pxl", i * 0.5))
                                    .with("Vrtc", Value::dbl(-i))
                                    .with("enab", Value::boolean(i % 2 == 0))
                                    .with("compList", Value::list({Value::integer(i), Value::integer(i + 1)}))
                                    .with("Type", Value::enumerated("Ordn", "Trgt"))
                                    .with("data", Value{Value::RawData{psd::Bytes(96, static_cast<std::uint8_t>(i))}})));
    return Descriptor::create("null").with("list", Value::list(std::move(list))).to_bytes();
  }();
  return bytes;
}

void BM_DescriptorReadWrite(benchmark::State& state) {
  const psd::Bytes& in = big_descriptor();
  for (auto _ : state) {
    auto d = Descriptor::from_bytes(in);
    psd::Bytes out = d->to_bytes();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_DescriptorReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescriptorMemcpy(benchmark::State& state) {
  const psd::Bytes& in = big_descriptor();
  for (auto _ : state) {
    psd::Bytes out(in.size());
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DescriptorMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

const psd::Bytes& many_layers() {
  static const psd::Bytes bytes = [] {
    namespace fx = psd_fixture;
    fx::File f;
    f.width = 64;
    f.height = 64;
    f.merged = fx::Bytes(64 * 64 * 3, 128);
    std::vector<Value> comps;
    for (int c = 1; c <= 4; ++c)
      comps.push_back(Value::obj(Descriptor::create("Comp")
                                     .with("Nm  ", Value::text_nul("Comp " + std::to_string(c)))
                                     .with("compID", Value::integer(c))
                                     .with("capturedInfo", Value::integer(7))));
    f.resources = {{1065, psd::VersionedDescriptor{16, Descriptor::create("CompList").with("list", Value::list(comps))}.to_bytes()}};
    for (int i = 0; i < 2000; ++i) {
      fx::Layer l = fx::layer("Layer " + std::to_string(i), i % 60, i % 60, i % 60 + 4, i % 60 + 4);
      for (std::int16_t c : {0, 1, 2, -1}) l.channels.push_back({c, fx::Bytes(16, static_cast<std::uint8_t>(i)), 1});
      std::vector<Value> settings;
      for (int c = 0; c <= 4; ++c) {
        Descriptor s = Descriptor::create("null").with("enab", Value::boolean((i + c) % 2 == 0));
        s = std::move(s).with("Ofst", Value::obj(Descriptor::create("null").with("Hrzn", Value::integer(c)).with("Vrtc", Value::integer(-c))));
        settings.push_back(Value::obj(std::move(s).with("compList", Value::list({Value::integer(c)}))));
      }
      const psd::Bytes cmls = psd::VersionedDescriptor{16, Descriptor::create("null")
                                                                .with("LyrI", Value::integer(i + 1))
                                                                .with("layerSettings", Value::list(std::move(settings)))}
                                  .to_bytes();
      l.blocks = {{"shmd", psd::write_shmd(std::vector{psd::MetadataItem{psd::code("8BIM"), psd::code("cmls"), false, {}, cmls}})}};
      f.layers.push_back(std::move(l));
    }
    return fx::write(f);
  }();
  return bytes;
}

void BM_OpenPsdWithComps(benchmark::State& state) {
  const psd::Bytes& in = many_layers();
  std::size_t comps = 0;
  for (auto _ : state) {
    auto r = io::import("comps.psd", in, io::ImportOptions{});
    comps = r ? r->document.layer_comps.size() : 0;
    benchmark::DoNotOptimize(comps);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
  state.counters["comps"] = static_cast<double>(comps);
}
BENCHMARK(BM_OpenPsdWithComps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_DescriptorReadWrite/"), copy = reporter.time("BM_DescriptorMemcpy/");
  if (ours > 0.0 && copy > 0.0) std::printf("descriptor read and write over memcpy of its bytes: %.2f\n", ours / copy);
  benchmark::Shutdown();
  return 0;
}
