/*
 * Checks how a launch settles on a GPU backend, and how a start that never finished steers the
 * next one to the CPU. The table tests feed the single steps: reading the preferences text,
 * reading a marker, choosing a plan. The sentinel tests then call prepare on a real temporary
 * folder, where each block plays one start and the marker file carries the state between blocks,
 * so their order matters. The last test covers the environment built for a relaunch.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "shell/gpu_startup/gpu_startup.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto {
namespace gpu_startup_test {

using namespace gpu_startup;
namespace fs = std::filesystem;

TEST(GpuPreference, ReadFromThePreferencesText) {
  struct Case {
    std::optional<std::string> text;
    Preference want;
  };
  using B = GpuBackend;
  using M = RenderingMode;
  // Without a usable renderingMode the mode follows from the other two fields: a cpu backend or
  // useGpu false gives Cpu, anything else Auto. A value of the wrong type or spelling falls back
  // alone, so "CPU" reads as Auto and "no" leaves useGpu true. A valid renderingMode stands even
  // against useGpu false.
  const Case cases[] = {
      {std::nullopt, {B::Auto, true, M::Auto}},
      {"not json", {B::Auto, true, M::Auto}},
      {R"({"performance": 3})", {B::Auto, true, M::Auto}},
      {R"({"performance": {"gpuBackend": "metal"}})", {B::Metal, true, M::Auto}},
      {R"({"performance": {"gpuBackend": "CPU"}})", {B::Auto, true, M::Auto}},
      {R"({"performance": {"gpuBackend": "cpu"}})", {B::Cpu, true, M::Cpu}},
      {R"({"performance": {"useGpu": false}})", {B::Auto, false, M::Cpu}},
      {R"({"performance": {"useGpu": "no"}})", {B::Auto, true, M::Auto}},
      {R"({"performance": {"useGpu": false, "renderingMode": "gpu"}})", {B::Auto, false, M::Gpu}},
      {R"({"performance": {"gpuBackend": "cpu", "renderingMode": "fast"}})", {B::Cpu, true, M::Cpu}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_preference(c.text), c.want) << c.text.value_or("-");
}

TEST(GpuMarker, CompactFormAndTolerantReading) {
  const Marker m{"cpu", "llvmpipe", "gl", "Mesa 4.5", "0.7.0"};
  const std::string text = marker_json(m);
  // The keys come out in alphabetical order, while a Marker lists backend first, then adapter,
  // adapterBackend, driver and version.
  EXPECT_EQ(text, R"({"adapter":"llvmpipe","adapterBackend":"gl","backend":"cpu",)"
                  R"("driver":"Mesa 4.5","version":"0.7.0"})");
  EXPECT_EQ(parse_marker(text), m);
  EXPECT_EQ(parse_marker(""), std::nullopt);
  EXPECT_EQ(parse_marker(" \n\t"), std::nullopt);
  EXPECT_EQ(parse_marker("\xff{}"), std::nullopt);
  // Text that is not JSON still counts as a marker, with five empty fields. Only blank text or
  // broken UTF-8 counts as none, and choose_plan treats the two differently.
  EXPECT_EQ(parse_marker("x"), Marker{});
  // A field of the wrong type becomes empty without costing its neighbours: the number 5 is lost,
  // "A" is kept.
  EXPECT_EQ(parse_marker(R"({"backend": 5, "adapter": "A"})"), (Marker{"", "A", "", "", ""}));
  // Fields are cut to 256 characters, counted as characters, not bytes.
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\xC3\xA9";  // é
  const auto cut = parse_marker(R"({"adapter":")" + long_name + "\"}");
  ASSERT_TRUE(cut);
  // Each é is two bytes, so 256 characters are 512 of the 600 bytes. A cut at 256 bytes would keep
  // only 128 characters.
  EXPECT_EQ(cut->adapter, long_name.substr(0, 512));
}

TEST(GpuPlan, RulesInOrder) {
  const Preference auto_pref{};
  const Preference cpu_pref{GpuBackend::Cpu, true, RenderingMode::Cpu};
  const Preference vulkan{GpuBackend::Vulkan, true, RenderingMode::Auto};
  const Preference metal{GpuBackend::Metal, true, RenderingMode::Auto};
  const Marker x{};  // a file holding "x"
  const Marker env_marker{"env:gl", "", "", "", ""};
  // For a backend of "auto" the plan's reason names the adapter's backend, here metal. The dx12
  // marker below has the same adapter backend, yet its reason says dx12, since a definite choice
  // is named as it is.
  const Marker metal_on_auto{"auto", "GPU A", "metal", "", ""};
  const Marker dx12{"dx12", "GPU A", "metal", "", ""};
  struct Case {
    Preference pref;
    bool safe;
    std::optional<std::string> env;
    std::optional<Marker> previous;
    Plan want;
  };
  using B = GpuBackend;
  // The first rule that applies decides: the safe flag, a cpu preference, the environment value,
  // the previous marker, and last the preference itself. So " gl " is trimmed and beats the marker
  // x, while a cpu preference beats "gl". A blank value counts as unset, and a marker of "env:gl"
  // does not push the metal preference to the CPU.
  const Case cases[] = {
      {cpu_pref, false, "gl", metal_on_auto, {B::Cpu, {}, false, {}}},
      {cpu_pref, true, {}, {}, {B::Cpu, {}, false, "--safe-gpu: CPU renderer for this launch"}},
      {auto_pref, true, {}, x, {B::Cpu, {}, false, "--safe-gpu: CPU renderer for this launch"}},
      {auto_pref, false, " gl ", x,
       {B::Auto, "gl", false, "BREVANTO_GPU_BACKEND=gl overrides the backend"}},
      {auto_pref, false, "  ", {}, {B::Auto, {}, false, {}}},
      {vulkan, false, {}, {}, {B::Auto, {}, false, {}}},
      {metal, false, {}, {}, {B::Metal, {}, false, {}}},
      {metal, false, {}, env_marker, {B::Metal, {}, false, {}}},
      {auto_pref, false, {}, x,
       {B::Cpu, {}, true, "the previous start didn't finish on auto; using cpu"}},
      {auto_pref, false, {}, metal_on_auto,
       {B::Cpu, {}, true, "the previous start didn't finish on metal (GPU A); using cpu"}},
      {auto_pref, false, {}, dx12,
       {B::Cpu, {}, true, "the previous start didn't finish on dx12 (GPU A); using cpu"}},
  };
  for (const Case& c : cases) {
    const Plan got = choose_plan(c.pref, c.safe, c.env, c.previous);
    EXPECT_EQ(got, c.want) << got.debug_text();
  }
  EXPECT_EQ((Plan{B::Cpu, {}, true, "r\"q"}).debug_text(),
            "Plan { backend: Cpu, env: None, remember: true, reason: Some(\"r\\\"q\") }");
  // Unlike the plan's reason, this warning gives the marker's backend as stored, "auto" and not
  // "metal".
  EXPECT_EQ(unfinished_start_warning(metal_on_auto, Plan{B::Cpu, {}, false, "why"}),
            "the previous start didn't finish (GPU backend auto, adapter \"GPU A\"); why");
}

// Replaces the environment lookup, so that a variable set in the shell running the tests cannot
// change a plan.
std::optional<std::string> no_env(const char*) { return std::nullopt; }

TEST(GpuSentinel, MarkerLifecycleAcrossStarts) {
  testing::TempDir dir;
  const fs::path data = dir.path / "data";
  const fs::path marker = data / "gpu-starting.json";
  {
    Guard g = prepare(data, std::nullopt, false, no_env);
    EXPECT_EQ(g.previous, std::nullopt);
    EXPECT_EQ(g.plan, Plan{});
    // The marker has to be on disk once prepare returns; written any later, a start that died
    // early would leave no trace.
    const auto written = parse_marker(testing::read_file_bytes(marker));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->backend, "auto");
    EXPECT_FALSE(written->version.empty());
    record_adapter(g, {"GPU A", "gl", "Mesa 23", false});
    EXPECT_EQ(parse_marker(testing::read_file_bytes(marker))->adapter, "GPU A");
    // A second instance meanwhile finds the lock held: no marker of its own, none read.
    Guard second = prepare(data, std::nullopt, false, no_env);
    EXPECT_EQ(second.previous, std::nullopt);
    EXPECT_FALSE(second.slot->sentinel);
    // The start dies here: the sentinel is dropped without finishing (the lock goes with it).
  }
  ASSERT_TRUE(fs::exists(marker));
  {
    Guard g = prepare(data, std::nullopt, false, no_env);
    ASSERT_TRUE(g.previous);
    EXPECT_EQ(g.previous->adapter, "GPU A");
    EXPECT_EQ(g.plan, (Plan{GpuBackend::Cpu, {}, true,
                            "the previous start didn't finish on gl (GPU A); using cpu"}));
    // An error that is not the GPU's puts the previous marker back.
    EXPECT_FALSE(end_of_run(g, RunEnd::OtherError, "window system", false, {}));
    // This start recorded no adapter, so the name shows that the file holds the previous marker
    // and not one of its own.
    EXPECT_EQ(parse_marker(testing::read_file_bytes(marker))->adapter, "GPU A");
  }
  {
    // The marker of the dead start is still there, but the cpu preference comes first, so remember
    // stays false.
    Guard g = prepare(data, R"({"performance":{"renderingMode":"cpu"}})", false, no_env);
    EXPECT_EQ(g.plan.backend, GpuBackend::Cpu);
    EXPECT_FALSE(g.plan.remember);
    // Only the first call removes the marker and returns true; a repeated one returns false.
    EXPECT_TRUE(g.slot->finish());  // the first frames
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(g.slot->finish());
    EXPECT_FALSE(end_of_run(g, RunEnd::Success, "", false, {}));
  }
  // A GPU error on a GPU plan after the window existed leaves the marker for the next start.
  {
    Guard g = prepare(data, std::nullopt, false, no_env);
    *g.window_created = true;
    EXPECT_FALSE(end_of_run(g, RunEnd::GpuError, "device lost", false, {}));
    EXPECT_TRUE(fs::exists(marker));
  }
  // Without a data folder everything works without a marker.
  Guard none = prepare(std::nullopt, std::nullopt, false, no_env);
  EXPECT_FALSE(none.slot->sentinel);
  EXPECT_EQ(none.previous, std::nullopt);
}

TEST(GpuSentinel, OversizedMarkerIsReadAsItsFirst64KiB) {
  testing::TempDir dir;
  // The text is 12 + 70000 + 2 = 70014 bytes and 64 KiB are 65536, so the cut falls inside the
  // string, before its closing quote.
  std::ofstream(dir.path / "gpu-starting.json") << "{\"adapter\":\"" << std::string(70000, 'a')
                                                << "\"}";
  Guard g = prepare(dir.path, std::nullopt, false, no_env);
  EXPECT_EQ(g.previous, Marker{});  // cut short, so unparsable: five empty fields
  // Even an unreadable marker counts as an unfinished start.
  EXPECT_TRUE(g.plan.remember);
}

TEST(GpuRelaunch, EnvironmentDropsOverrideAndToken) {
  ::setenv("BREVANTO_GPU_BACKEND", "vulkan", 1);
  ::setenv("BREVANTO_CONTROL_TOKEN", "secret", 1);
  // The real process environment is read here, so both variables are set just for this call and
  // removed before the checks.
  const auto env = relaunch_environment("no adapter");
  ::unsetenv("BREVANTO_GPU_BACKEND");
  ::unsetenv("BREVANTO_CONTROL_TOKEN");
  for (const std::string& e : env) {
    EXPECT_FALSE(e.starts_with("BREVANTO_GPU_BACKEND=")) << e;
    EXPECT_FALSE(e.starts_with("BREVANTO_CONTROL_TOKEN=")) << e;
  }
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env.back(), "BREVANTO_GPU_STARTUP_FAILURE=no adapter");
}

}  // namespace gpu_startup_test
}  // namespace brevanto
