// Filter plug-ins on our WebAssembly interpreter: the invert fixture over a 4096 x 4096
// RGBA8 surface against the same loop in C++ (the ratio is the figure we watch), and one
// module's loop under our interpreter against wabt's wasm-interp, the peer, on the same
// module and input. Run by hand: build/bench/brevanto_bench_plugins.
// The price of fuel metering: the same benchmark built once more with the interpreter's
// switch off (`cmake -B build-nofuel -DCMAKE_BUILD_TYPE=Release
// -DCMAKE_CXX_FLAGS=-DBREVANTO_WASM_NO_FUEL`, target brevanto_bench_plugins), the two
// binaries run in alternate rounds, BM_LoopOurs and BM_InvertPlugin compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "plugins/runtime.hpp"
#include "plugins/tests/wasm_tools.hpp"
#include "plugins/wasm/wasm.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

const std::int32_t kSide = bench_scale::scaled<std::int32_t>(4096, 64);
const PixelFormat kFormat{ColorMode::Rgb, SampleType::U8, true};

const Surface& source() {
  static const Surface s = [] {
    std::mt19937 rng(1);
    std::vector<float> data(static_cast<std::size_t>(kSide) * kSide * 4);
    for (float& v : data) v = static_cast<float>(rng() % 256) / 255.0f;
    Surface out(kFormat);
    out.write_region({0, 0, kSide, kSide}, data);
    return out;
  }();
  return s;
}

void BM_InvertPlugin(benchmark::State& state) {
  std::string error;
  auto bytes = testing::fixture_plugin("invert", &error);
  if (bytes.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto plugin = plugins::runtime::Plugin::load(bytes, {});
  if (!plugin) {
    state.SkipWithError(plugin.error().message().c_str());
    return;
  }
  const Surface& src = source();
  for (auto _ : state) {
    auto out = plugin->apply(src, {0, 0, kSide, kSide}, nullptr, json::Value());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InvertPlugin)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The reference: the same read, 1 - x on the colour samples and write, in C++.
void BM_InvertCpp(benchmark::State& state) {
  const Surface& src = source();
  const Rect r{0, 0, kSide, kSide};
  for (auto _ : state) {
    Surface copy = src;
    std::vector<float> data = src.read_region(r);
    for (std::size_t i = 0; i < data.size(); ++i)
      if (i % 4 != 3) data[i] = 1.0f - data[i];
    copy.write_region(r, data);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_InvertCpp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A module that inverts 4096 x 4096 x 4 floats of its own memory in one export, `run`.
const char* kLoop = R"wat((module (memory (export "memory") 4097)
  (func (export "run") (local $i i32)
    (block $d (loop $l
      (br_if $d (i32.ge_u (local.get $i) (i32.const 268435456)))
      (f32.store (local.get $i) (f32.sub (f32.const 1) (f32.load (local.get $i))))
      (local.set $i (i32.add (local.get $i) (i32.const 4)))
      (br $l))))))wat";

void BM_LoopOurs(benchmark::State& state) {
  std::string error;
  auto m = wasm::compile(testing::assemble(kLoop, &error), {});
  if (!m) {
    state.SkipWithError(("the loop module does not compile: " + error + m.error()).c_str());
    return;
  }
  for (auto _ : state) {
    auto inst = wasm::Instance::create(*m, {}, 0);
    const wasm::Export* e = (*inst)->find_export("run");
    (*inst)->set_fuel(~std::uint64_t{0});
    wasm::Outcome o = (*inst)->call(e->index, {});
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_LoopOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The peer: wasm-interp running the same export, timed around the whole process.
void BM_LoopWasmInterp(benchmark::State& state) {
  auto tool = testing::wasm_tool("wasm-interp");
  if (!tool) {
    state.SkipWithError("wasm-interp not found");
    return;
  }
  testing::TempDir dir("brevanto-bench");
  const auto path = dir.path / "loop.wasm";
  const auto bytes = testing::assemble(kLoop);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    testing::ToolRun r = testing::run_tool({tool->string(), "--run-all-exports", path.string()});
    if (r.status != 0) state.SkipWithError("wasm-interp failed");
  }
}
BENCHMARK(BM_LoopWasmInterp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace brevanto
