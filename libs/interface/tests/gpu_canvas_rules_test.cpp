// The GPU canvas's rules that need no device: graphics information, the environment
// settings, the memory cost of a canvas, texel conversion and the lookup-table size check.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <tuple>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "gpu/device/device.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/gpu_info.hpp"

namespace brevanto::gpu_canvas {
namespace gpu_canvas_rules_test {

using namespace brevanto::testing;

// A record with some fields set, the rest at their defaults.
GpuInfo info_of(std::initializer_list<std::pair<std::string GpuInfo::*, std::string>> text,
                std::optional<std::string> fallback = std::nullopt, std::optional<std::string> lost = std::nullopt) {
  GpuInfo info;
  // Each pair holds a pointer to a string member of GpuInfo, so a test names the field in code.
  // Pairs are applied in order, so a field listed twice keeps its last value.
  for (const auto& [field, value] : text) info.*field = value;
  info.fallback = std::move(fallback);
  info.lost = std::move(lost);
  return info;
}

TEST(GpuInfo, EmptyRecordGivesSevenLinesWithTheirWords) {
  // The default canvas is "cpu", as the JSON test below shows. Blanking it here proves that an
  // empty canvas also reads as CPU, and that an empty preference or launch selection prints as
  // auto.
  const GpuInfo info = info_of({{&GpuInfo::canvas, ""}});
  EXPECT_EQ(info.lines(), (std::vector<std::string>{
                              "Graphics adapter: unknown", "Backend: unknown (unknown type)", "Driver: unknown",
                              "GPU backend preference: auto", "Selected at launch: auto", "Image compositor: CPU",
                              "Window renderer: Unknown"}));
}

TEST(GpuInfo, LinesFollowTheFields) {
  // The line member is a zero-based index into lines(). Indexes 0 to 6 are present for any record,
  // while index 7 exists only when fallback or lost is set.
  struct Case {
    GpuInfo info;
    std::size_t line;
    std::string text;
  };
  // The renderer line depends on the device type: "cpu" is a software adapter, "discreteGpu" a
  // graphics adapter. The canvas value is compared case-sensitively, so "GPU" still prints as CPU.
  const std::vector<Case> cases{
      {info_of({{&GpuInfo::adapter, "llvmpipe"}, {&GpuInfo::device_type, "cpu"}}), 6, "Window renderer: Software adapter"},
      {info_of({{&GpuInfo::adapter, "Card"}, {&GpuInfo::device_type, "discreteGpu"}}), 6, "Window renderer: Graphics adapter"},
      {info_of({{&GpuInfo::canvas, "GPU"}}), 5, "Image compositor: CPU"},
      {info_of({{&GpuInfo::canvas, "gpu"}}), 5, "Image compositor: GPU"},
      {info_of({}, "software"), 7, "Fallback: software"},
      {info_of({}, std::nullopt, "GPU device lost"), 7, "This session: GPU device lost"},
      {info_of({{&GpuInfo::backend, "gl"}, {&GpuInfo::device_type, "cpu"}}), 1, "Backend: gl (cpu)"},
  };
  for (const Case& c : cases) {
    const auto lines = c.info.lines();
    // The fatal form stops the test here if an optional line is absent; otherwise the next line
    // would index past the end of the vector.
    ASSERT_GT(lines.size(), c.line);
    EXPECT_EQ(lines[c.line], c.text);
  }
  // Fallback and loss are independent lines, so both together add two to the fixed seven.
  const GpuInfo both = info_of({}, "a", "b");
  EXPECT_EQ(both.lines().size(), 9u);
}

TEST(GpuInfo, SetAdapterJoinsDriverWithoutTrailingSpace) {
  // Preference is filled in beforehand to show that set_adapter leaves it alone: it describes what
  // was asked for, not the adapter that was found.
  GpuInfo info = info_of({{&GpuInfo::preference, "gl"}, {&GpuInfo::selected, "env"}});
  gpu::AdapterInfo a;
  a.name = "llvmpipe";
  a.backend = gpu::Backend::Gl;
  a.device_type = gpu::DeviceType::Cpu;
  a.driver = "Mesa";
  info.set_adapter(a);
  EXPECT_EQ(info.driver, "Mesa");
  EXPECT_EQ(info.backend, "gl");
  EXPECT_EQ(info.device_type, "cpu");
  EXPECT_EQ(info.preference, "gl");
  // The same record is filled again, so set_adapter has to replace the driver text. Appending
  // would leave "Mesa" in front twice.
  a.driver_info = "4.5 (Core Profile) Mesa 22.3.6";
  info.set_adapter(a);
  EXPECT_EQ(info.driver, "Mesa 4.5 (Core Profile) Mesa 22.3.6");
  // With only the detail text left, the result must not start with a space. The separator belongs
  // between two non-empty parts only.
  a.driver.clear();
  info.set_adapter(a);
  EXPECT_EQ(info.driver, "4.5 (Core Profile) Mesa 22.3.6");
}

TEST(GpuInfo, JsonHasTheNineKeysInOrderWithNulls) {
  const GpuInfo info = info_of({{&GpuInfo::adapter, "A"}, {&GpuInfo::backend, "gl"}, {&GpuInfo::device_type, "cpu"},
                                {&GpuInfo::driver, "D"}, {&GpuInfo::preference, "auto"}, {&GpuInfo::selected, "gl"}},
                               std::nullopt, "x");
  // Keys come in alphabetical order, and an unset optional is written as null rather than left
  // out, so the set of keys does not depend on the state. Canvas was not set above and shows its
  // default, "cpu".
  EXPECT_EQ(gpu_info_json(info),
            R"({"adapter":"A","backend":"gl","canvas":"cpu","deviceType":"cpu","driver":"D","fallback":null,)"
            R"("lost":"x","preference":"auto","selected":"gl"})");
}

TEST(PhysicalMemory, RamVariableTable) {
  // MemTotal is 1024 kB, which is 1024 · 1024 bytes. A case below that expects this value is one
  // where the variable was not used and the system's figure was taken.
  const std::optional<std::string> meminfo = "MemTotal:        1024 kB\nMemFree: 3 kB\n";
  struct Case {
    const char* env;
    std::optional<std::uint64_t> bytes;
  };
  // The variable counts MiB: 16384 · 2^20 is 17,179,869,184 bytes. Surrounding spaces and a plus
  // sign are accepted. Text that does not parse falls back to meminfo, but a number that parses
  // and then overflows in the multiplication (2^44 · 2^20 = 2^64) gives no value and does not fall
  // back.
  const std::vector<Case> cases{
      {" 16384 ", 17'179'869'184ull},
      {"+2", 2ull << 20},
      {"-5", 1024ull * 1024},          // invalid: the system is asked
      {"12ab", 1024ull * 1024},        // invalid
      {"", 1024ull * 1024},            // invalid
      {"+", 1024ull * 1024},           // a lone sign
      {"17592186044416", std::nullopt},  // 2^44 MiB overflows 64 bits: no value at all
      {"99999999999999999999999", 1024ull * 1024},  // beyond 64 bits: invalid
      {nullptr, 1024ull * 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(memory_size_from(c.env, meminfo), c.bytes) << (c.env ? c.env : "(unset)");
  // Without a usable variable, an empty meminfo text and a missing one both give no value rather
  // than zero.
  EXPECT_EQ(memory_size_from(nullptr, std::string("")), std::nullopt);
  EXPECT_EQ(memory_size_from(nullptr, std::nullopt), std::nullopt);
}

TEST(PhysicalMemory, MatchesProcMeminfo) {
  // The variable takes precedence over the system's figure, so with it set the comparison with
  // /proc/meminfo would not hold.
  if (std::getenv("BREVANTO_RAM_MB") != nullptr) GTEST_SKIP() << "BREVANTO_RAM_MB is set";
  std::ifstream f("/proc/meminfo");
  std::string key;
  std::uint64_t kb = 0;
  // Only the first two words of the file are read. The check of the key that follows makes sure
  // the number really is the total and not another entry.
  ASSERT_TRUE(f >> key >> kb);
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(physical_memory(), kb * 1024);
}

TEST(CanvasRules, TileEdgeTable) {
  struct Case {
    std::optional<std::uint32_t> requested;
    const char* env;
    std::uint32_t max2d;
    std::uint32_t tile;
  };
  // The default edge is 8192, and the result is kept between 64 and the device's 2D limit: 16
  // becomes 64, 99999 becomes 16384. Parsing is stricter than for the memory variable, as the
  // trailing space in "4096 " makes the value ignored. 4294967295 still fits 32 bits, so it is
  // clamped, while one more is ignored and the default applies.
  const std::vector<Case> cases{
      {std::nullopt, nullptr, 16384, 8192}, {std::nullopt, nullptr, 4096, 4096}, {std::nullopt, "16", 16384, 64},
      {std::nullopt, "+4096", 16384, 4096}, {std::nullopt, "4096 ", 16384, 8192}, {std::nullopt, "-1", 16384, 8192},
      {std::nullopt, "abc", 16384, 8192},   {std::nullopt, "", 16384, 8192},     {2048, nullptr, 16384, 2048},
      {2048, "junk", 16384, 2048},          {std::nullopt, "99999", 16384, 16384},
      {std::nullopt, "4294967296", 16384, 8192},  // beyond 32 bits: ignored
      {std::nullopt, "4294967295", 16384, 16384}, {1, nullptr, 16384, 64},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tile_edge(c.requested, c.env, c.max2d), c.tile) << (c.env ? c.env : "(unset)");
}

TEST(CanvasRules, FloatCanvasPolicyTable) {
  struct Case {
    bool supported;
    const char* env;
    HighPolicy policy;
  };
  // A device without support is Off even when the variable says "1". The text has to match
  // exactly: "01" is not "1", and anything other than "0" or "1" leaves the choice to the budget.
  const std::vector<Case> cases{
      {false, "1", HighPolicy::Off},   {true, "0", HighPolicy::Off},      {true, "1", HighPolicy::Always},
      {true, "", HighPolicy::Budget},  {true, "01", HighPolicy::Budget},  {true, "yes", HighPolicy::Budget},
      {true, nullptr, HighPolicy::Budget},
  };
  for (const Case& c : cases) EXPECT_EQ(high_policy(c.supported, c.env), c.policy) << (c.env ? c.env : "(unset)");
  EXPECT_EQ(policy_name(HighPolicy::Budget), "Budget");
}

TEST(CanvasRules, TextureBudgetAndFormats) {
  // A quarter of 8 GiB is 2 GiB. A quarter of 1 GiB would be 256 MiB, but the result is 512 MiB,
  // so small machines get a lower bound. Unknown memory gives a fixed 4 GiB.
  EXPECT_EQ(texture_budget(8ull << 30), 2ull << 30);
  EXPECT_EQ(texture_budget(1ull << 30), 512ull << 20);
  EXPECT_EQ(texture_budget(std::nullopt), 4ull << 30);
  // Under Budget the last argument may equal the one before it but not exceed it: 10000 against
  // 10000 keeps the float format, 10001 drops to eight bits. Always skips that comparison, yet a
  // false second argument still forces eight bits.
  EXPECT_EQ(canvas_format(HighPolicy::Budget, true, 10000, 10000), gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(canvas_format(HighPolicy::Budget, true, 10000, 10001), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(canvas_format(HighPolicy::Always, true, 10000, 10001), gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(canvas_format(HighPolicy::Always, false, 10, 10), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(canvas_format(HighPolicy::Off, true, 10, 10), gpu::TextureFormat::Rgba8Unorm);
  // The results agree with 2^23 divided by the argument, rounded up to a multiple of 256:
  // 8,388,608 / 3000 is about 2796.2, which becomes 2816. For 9,000,000 the quotient is below one,
  // and 256 rows remain, so a band is not empty.
  EXPECT_EQ(band_rows(4096), 2048u);
  EXPECT_EQ(band_rows(3000), 2816u);
  EXPECT_EQ(band_rows(9'000'000), 256u);
}

// The cost by brute force: every tile of the grid, every level.
std::uint64_t brute_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t t, std::uint64_t bpp) {
  // The tile edge t must not be zero here, since the loops step by it and would not end. The sum
  // is 64-bit, and bpp as the first factor keeps each product 64-bit too.
  std::uint64_t sum = 0;
  for (std::uint32_t y = 0; y < h; y += t)
    for (std::uint32_t x = 0; x < w; x += t) {
      // Tiles in the last column and row are cut to what is left of the canvas, so they can have
      // fewer levels than a full tile.
      const std::uint32_t tw = std::min(t, w - x), th = std::min(t, h - y);
      const std::uint32_t levels = mip_levels(tw, th);
      // Each level halves both sides, rounding down, and a side stops at 1 while the other goes on
      // shrinking. A 2x2 tile at 4 bytes costs 16 for level 0 and 4 for level 1, together 20.
      for (std::uint32_t k = 0; k < levels; ++k) sum += bpp * std::max(1u, tw >> k) * std::max(1u, th >> k);
    }
  return sum;
}

TEST(CanvasTextureBytes, EqualsABruteForceSum) {
  EXPECT_EQ(canvas_texture_bytes({1, 1}, 8192, 4), 4u);
  EXPECT_EQ(canvas_texture_bytes({2, 2}, 8192, 4), 20u);
  // The longer side decides the level count: 8192 is 2^13, which gives 13 halvings plus the base
  // level. For 100 the chain is 100, 50, 25, 12, 6, 3, 1, so 7 levels.
  EXPECT_EQ(mip_levels(8192, 100), 14u);
  EXPECT_EQ(mip_levels(1, 100), 7u);
  EXPECT_EQ(mip_levels(1, 1), 1u);
  // The fixed seed makes a failing size reproducible. Sides run from 1 to 3000 and tile edges from
  // 64 to 1024 in powers of two, so the samples include cut tiles as well as canvases smaller than
  // one tile.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t w = rng() % 3000 + 1, h = rng() % 3000 + 1, t = 64u << (rng() % 5);
    const std::uint64_t bpp = (rng() & 1) ? 8 : 4;
    ASSERT_EQ(canvas_texture_bytes({w, h}, t, bpp), brute_bytes(w, h, t, bpp)) << w << "x" << h << " tile " << t;
  }
  // One column more than the tile edge adds a second tile only 1 texel wide and 100 high, which
  // still has 7 levels of its own.
  EXPECT_EQ(canvas_texture_bytes({8193, 100}, 8192, 4), brute_bytes(8193, 100, 8192, 4));
  // The true cost, about 2^67 bytes, does not fit 64 bits. The function must saturate at the
  // maximum, because a wrapped small number would look affordable to a budget check.
  EXPECT_EQ(canvas_texture_bytes({0xFFFFFFFFu, 0xFFFFFFFFu}, 1, 8), std::numeric_limits<std::uint64_t>::max());
  // A tile edge of zero counts as 1.
  EXPECT_EQ(canvas_texture_bytes({3, 3}, 0, 4), canvas_texture_bytes({3, 3}, 1, 4));
}

std::vector<std::uint8_t> u8(const std::vector<std::byte>& v) {
  // Converted to plain integers so that the expected bytes can be written as numbers in the tests.
  std::vector<std::uint8_t> out(v.size());
  std::memcpy(out.data(), v.data(), v.size());
  return out;
}

TEST(Texels, EightBitRoundsPremultipliedHalfUp) {
  std::vector<std::byte> out;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // First pixel: red 1 · 0.5 · 255 + 0.5 is 128, green 0.25 · 255 + 0.5 is 64.25 and gives 64. In
  // the second, 2 is clamped to 1 while -1 and NaN become 0. In the third, a NaN alpha counts as 0
  // and takes the colour with it.
  const std::vector<std::array<float, 4>> px{{1, 0.5f, 0, 0.5f}, {2, -1, nan, 1}, {1, 1, 1, nan}};
  texels_into(gpu::TextureFormat::Rgba8Unorm, px, out);
  EXPECT_EQ(u8(out), (std::vector<std::uint8_t>{128, 64, 0, 128, 255, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(Texels, HalfFloatsEqualNumpyFloat16) {
  const std::string python = "/usr/bin/python3";
  // A trial import decides whether the comparison can run at all. A non-zero status is an expected
  // outcome here.
  if (run_tool({python, "-c", "import numpy"}, {.errors = ToolErrors::Discarded}).status != 0)
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  std::mt19937 rng(11);
  std::vector<std::array<float, 4>> px;
  // The values sit at the edges of the half format. 65504 is its largest finite number; 65519
  // still rounds down to it, while 65520 would round to infinity and must be held at 65504. 6.1e-5
  // lies just below the smallest normal half, and 3e-8 just above half of the smallest subnormal
  // one.
  const float specials[] = {3.0f, 1e6f, -1.0f, 65504.0f, 65519.0f, 65520.0f, 1e-5f, 6.1e-5f, 3e-8f,
                            std::numeric_limits<float>::infinity(), 0.1f, 1.0f / 3.0f};
  for (float s : specials) px.push_back({s, s * 0.5f, s * 0.25f, 1.0f});
  px.push_back({2.0f, 2.0f, 2.0f, 2.0f});  // alpha counts as 1
  std::uniform_real_distribution<float> colour(-0.5f, 4.0f), alpha(-0.2f, 1.2f);
  // The three colour channels are scaled differently to cover ordinary values, values up to 400
  // and values small enough to become subnormal halves. Negative colours and alphas outside 0 to 1
  // exercise the clamping.
  for (int i = 0; i < 5000; ++i) px.push_back({colour(rng), colour(rng) * 100.0f, colour(rng) * 1e-4f, alpha(rng)});
  std::vector<std::byte> out;
  texels_into(gpu::TextureFormat::Rgba16Float, px, out);
  ASSERT_EQ(out.size(), px.size() * 8);
  // (3.0, 1e6, -1, 1) gives the halves of 3.0, 65504, 0 and 1.0.
  std::vector<std::byte> one;
  texels_into(gpu::TextureFormat::Rgba16Float, std::vector<std::array<float, 4>>{{3.0f, 1e6f, -1.0f, 1.0f}}, one);
  std::uint16_t halves[4];
  std::memcpy(halves, one.data(), 8);
  // 1e6 is held at 0x7BFF, the largest finite half, and does not become infinity (0x7C00). -1
  // becomes a positive zero.
  EXPECT_EQ(std::vector<std::uint16_t>(halves, halves + 4), (std::vector<std::uint16_t>{0x4200, 0x7BFF, 0, 0x3C00}));

  TempDir dir("brevanto-f16");
  const auto in = dir.path / "in.f32", got = dir.path / "got.f16";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // Python opens the file. Each pixel is four floats, 16 bytes.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(px.data()),
                                            static_cast<std::streamsize>(px.size() * 16));
  std::ofstream(got, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                             static_cast<std::streamsize>(out.size()));
  // The script applies the same rule independently: clean and clamp, multiply by alpha in float32,
  // convert to half, then replace infinity by 65504. It compares bit patterns, so a wrong sign of
  // zero counts too. The first number printed is the count of differing channels, not pixels.
  const std::string script =
      "import numpy as np, sys\n"
      "p = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 4)\n"
      "a = np.nan_to_num(p[:, 3], nan=0.0).clip(0, 1).astype(np.float32)\n"
      "c = np.maximum(np.nan_to_num(p[:, :3], nan=0.0, posinf=np.inf), np.float32(0))\n"
      "v = np.concatenate([c * a[:, None], a[:, None]], axis=1).astype(np.float32)\n"
      "with np.errstate(over='ignore'):\n"
      "    h = v.astype(np.float16)\n"
      "h[np.isinf(h)] = np.float16(65504)\n"
      "g = np.fromfile(sys.argv[2], dtype=np.uint16).reshape(-1, 4)\n"
      "bad = np.nonzero(h.view(np.uint16) != g)[0]\n"
      "print(len(bad), bad[:5])\n";
  const ToolRun run = run_tool({python, "-c", script, in.string(), got.string()}, {.errors = ToolErrors::WithOutput});
  ASSERT_EQ(run.status, 0) << run.out;
  // The count comes first, so the output starts with "0 " only when nothing differs; otherwise the
  // message shows the first differing rows.
  EXPECT_TRUE(run.out.starts_with("0 ")) << run.out;
}

// The 8-bit rule in numpy's float32 arithmetic: non-numbers 0, clamped to [0, 1], colour
// times alpha, floor(v·255 + 0.5); on specials, byte-boundary values and random bit patterns.
TEST(Texels, EightBitTexelsEqualNumpy) {
  const std::string python = "/usr/bin/python3";
  if (run_tool({python, "-c", "import numpy"}, {.errors = ToolErrors::Discarded}).status != 0)
    BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  std::mt19937 rng(13);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, 1.0f, 0.5f, 0.5f / 255, 254.5f / 255, 2.0f, -1.0f,
                            1e-30f, std::nextafter(1.0f, 2.0f), std::nextafter(0.5f / 255, 0.0f)};
  std::vector<std::array<float, 4>> px;
  // Steps of a sixteenth of a byte: v · 255 is i / 16, so i = 8 lands on 0.5, exactly where byte 0
  // turns into 1. The second pixel uses the same v as alpha, which puts the products near such
  // boundaries too.
  for (int i = 0; i < 255 * 16; ++i) {
    const float v = static_cast<float>(i) / (255.0f * 16);
    px.push_back({v, 1.0f - v, v, 1.0f});
    px.push_back({1.0f, v, 0.5f, v});
  }
  std::uniform_real_distribution<float> d(-0.2f, 1.2f);
  for (int i = 0; i < 300'000; ++i) {  // above 262,144 pixels: the data-parallel road
    std::array<float, 4> p{};
    for (float& v : p) {
      // Half of the channels get ordinary values slightly beyond 0 to 1; the rest are split
      // between the specials and raw bit patterns. Channels are drawn independently, so a NaN
      // alpha also meets an infinite colour.
      switch (rng() % 4) {
        case 0: v = specials[rng() % std::size(specials)]; break;
        // Any 32-bit pattern can appear, including subnormals and NaNs with unusual payloads. The
        // cast is needed because the generator's result type may be wider than 32 bits, and
        // bit_cast demands equal sizes.
        case 1: v = std::bit_cast<float>(static_cast<std::uint32_t>(rng())); break;
        default: v = d(rng);
      }
    }
    px.push_back(p);
  }
  std::vector<std::byte> out;
  texels_into(gpu::TextureFormat::Rgba8Unorm, px, out);
  ASSERT_EQ(out.size(), px.size() * 4);
  TempDir dir("brevanto-rgba8");
  const auto in = dir.path / "in.f32", got = dir.path / "got.u8";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(px.data()),
                                            static_cast<std::streamsize>(px.size() * 16));
  std::ofstream(got, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                             static_cast<std::streamsize>(out.size()));
  // NaN is replaced before the clip, since clipping would let it through. The constants are
  // float32 so that numpy rounds in single precision; in double precision, values at a byte
  // boundary could land on the other side. Here the count is of pixels with at least one wrong
  // channel.
  const std::string script =
      "import numpy as np, sys\n"
      "p = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 4)\n"
      "with np.errstate(invalid='ignore'):\n"
      "    v = np.clip(np.where(np.isnan(p), np.float32(0), p), np.float32(0), np.float32(1)).astype(np.float32)\n"
      "    v[:, :3] = v[:, :3] * v[:, 3:4]\n"
      "    want = np.floor(v * np.float32(255) + np.float32(0.5)).astype(np.uint8)\n"
      "g = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(-1, 4)\n"
      "bad = np.nonzero((want != g).any(axis=1))[0]\n"
      "print(len(bad), bad[:5])\n";
  const ToolRun run = run_tool({python, "-c", script, in.string(), got.string()}, {.errors = ToolErrors::WithOutput});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.out.starts_with("0 ")) << run.out;
}

TEST(Texels, ParallelConversionEqualsOneThreadBitForBit) {
  for (const gpu::TextureFormat f : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Rgba16Float}) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.5f, 3.0f);
    // 332,145 pixels: one more than the threshold would be enough for the parallel path, and the
    // rest makes the second piece below 70,001 pixels long.
    std::vector<std::array<float, 4>> px(262'145 + 70'000);
    for (auto& p : px) p = {d(rng), d(rng), d(rng), d(rng)};
    std::vector<std::byte> whole, piece, joined;
    texels_into(f, px, whole);  // above 262,144 pixels: on the data-parallel driver
    // The same pixels in pieces of at most 262,144, each converted on this thread.
    for (std::size_t at = 0; at < px.size(); at += 262'144) {
      const std::size_t n = std::min<std::size_t>(262'144, px.size() - at);
      // piece is reused, so texels_into has to replace its contents. If it appended, the first
      // piece would appear twice in joined.
      texels_into(f, std::span(px).subspan(at, n), piece);
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(whole == joined);
    EXPECT_EQ(whole.size(), px.size() * texel_bytes(f));
  }
}

TEST(DisplayLut, SizeCheckIn64Bits) {
  // 33³ · 4 is 143,748, and the byte count must match exactly. An edge of 1 is refused even with
  // its matching 4 bytes, and 0 even with none. The two huge edges below are given the largest
  // limit, so it is the byte count that has to reject them; 2^22 would need 2^68 bytes.
  EXPECT_TRUE(lut_size_ok(33, 143'748, 256));
  EXPECT_FALSE(lut_size_ok(33, 143'747, 256));
  EXPECT_FALSE(lut_size_ok(1, 4, 256));
  EXPECT_FALSE(lut_size_ok(0, 0, 256));
  // 1024³·4 is 2^32: in 32-bit terms it wraps to 0 and an empty table would pass.
  EXPECT_FALSE(lut_size_ok(1024, 0, 0xFFFFFFFFu));
  // 2^22: n³·4 overflows 64 bits as well.
  EXPECT_FALSE(lut_size_ok(1u << 22, 0, 0xFFFFFFFFu));
  // Above the 3D-texture limit, even with the right byte count.
  EXPECT_FALSE(lut_size_ok(257, std::size_t{257} * 257 * 257 * 4, 256));
  EXPECT_TRUE(lut_size_ok(256, std::size_t{256} * 256 * 256 * 4, 256));
}

TEST(DeviceHealthRules, MarkKeepsALossAndOtherwiseTheFirstFault) {
  const Fault error_a{Fault::Kind::Error, "a"}, error_b{Fault::Kind::Error, "b"};
  const Fault lost_x{Fault::Kind::Lost, "x"}, lost_plain{Fault::Kind::Lost, std::nullopt};
  struct Case {
    std::vector<Fault> marks;
    Fault kept;
  };
  const std::vector<Case> cases{
      {{error_a, error_b}, error_a},      // the first error stays
      {{error_a, lost_x}, lost_x},        // a loss replaces an error
      {{lost_x, error_a}, lost_x},        // a stored loss is kept
      {{lost_x, lost_plain}, lost_x},     // ... also against a later loss
      {{lost_plain}, lost_plain},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, because a fault once marked stays.
    DeviceHealth h;
    EXPECT_FALSE(h.faulted());
    EXPECT_FALSE(h.fault().has_value());
    for (const Fault& f : c.marks) h.mark(f);
    EXPECT_TRUE(h.faulted());
    EXPECT_EQ(h.fault(), c.kept);
  }
  EXPECT_EQ(error_a.display(), "GPU error: a");
  EXPECT_EQ(lost_x.display(), "GPU device lost: x");
  // A loss without a message prints without the colon.
  EXPECT_EQ(lost_plain.display(), "GPU device lost");
}

TEST(ViewUniform, ModesPreviewRotationAndCheckerFollowTheView) {
  const ui::Rect rect{{0, 0}, {200, 100}};
  const CanvasStyle style;
  // The document's middle is placed at the centre of a 200x100 point view, and the target size
  // follows ppp, so the scale in device pixels is zoom · ppp. The change callback runs last and
  // can override any of these values.
  auto uniform = [&](float zoom, float ppp, auto&& change) {
    ViewParams p;
    p.doc_size = {40, 30};
    p.center = {20, 15};
    p.zoom = zoom;
    change(p);
    return view_uniform(p, rect, {200 * ppp, 100 * ppp}, ppp, style, false);
  };
  const auto none = [](ViewParams&) {};
  struct Mode {
    float zoom, ppp;
    float mode, lod;
  };
  // Scale 1 (ppp 2, zoom 0.5): crisp; 1.5: bilinear; 2.5: crisp; 0.5: trilinear at level 1.
  for (const Mode& m : {Mode{0.5f, 2.0f, 2, 0}, Mode{1.5f, 1.0f, 1, 0}, Mode{2.5f, 1.0f, 2, 0}, Mode{0.5f, 1.0f, 0, 1}}) {
    const auto u = uniform(m.zoom, m.ppp, none);
    EXPECT_EQ(u[8], m.mode) << m.zoom << " at " << m.ppp;
    EXPECT_FLOAT_EQ(u[9], m.lod) << m.zoom << " at " << m.ppp;
  }
  // The origin on whole device pixels, rounded half away from zero: 100 - 20·1.25 = 75,
  // 50 - 15·1.25 = 31.25 → 31.
  auto u = uniform(1.25f, 1.0f, none);
  EXPECT_EQ(u[4], 75.0f);
  EXPECT_EQ(u[5], 31.0f);
  // Rotation: NaN draws unrotated, 5e-9 is exactly (1, 0).
  for (float theta : {std::numeric_limits<float>::quiet_NaN(), 5e-9f}) {
    u = uniform(1.0f, 1.0f, [&](ViewParams& p) { p.rotation = theta; });
    EXPECT_EQ(u[28], 1.0f);
    EXPECT_EQ(u[29], 0.0f);
  }
  // The 32-bit preview: exposure clamped to 20 stops, gamma 0 or infinite switches it off,
  // gamma 0.001 gives an inverse gamma of 100.
  struct Preview {
    float exposure, gamma;
    float gain, inverse;
  };
  // Gain is 2 to the power of the exposure: 30 is cut to 20, giving 1,048,576, and 1 gives 2. A
  // gain of 0 marks the preview as off, with the inverse gamma left at 1. For gamma 0.001 the
  // plain inverse would be 1000, so the 100 shows a limit.
  for (const Preview& c : {Preview{30, 1, 1048576, 1}, Preview{0, 0, 0, 1},
                           Preview{0, std::numeric_limits<float>::infinity(), 0, 1}, Preview{1, 0.001f, 2, 100}}) {
    u = uniform(1.0f, 1.0f, [&](ViewParams& p) { p.preview32 = std::array<float, 2>{c.exposure, c.gamma}; });
    EXPECT_FLOAT_EQ(u[23], c.gain) << c.exposure << ", " << c.gamma;
    EXPECT_FLOAT_EQ(u[27], c.inverse) << c.exposure << ", " << c.gamma;
  }
  // Checker cells: 8 points at 1.5 pixels per point are 12 device pixels; 0.2 at 1 is 1;
  // 0 is no checkerboard.
  for (const auto& [size, ppp, cell] : {std::tuple{8.0f, 1.5f, 12.0f}, {0.2f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}}) {
    // view_uniform is called directly because the helper above always passes the default style.
    CanvasStyle st;
    st.checker_size = size;
    ViewParams p;
    EXPECT_EQ(view_uniform(p, rect, {200, 100}, ppp, st, false)[11], cell) << size << " at " << ppp;
  }
  // The grid shows above scale 5 only; pattern offsets that are not finite count as 0.
  u = uniform(6.0f, 1.0f, [](ViewParams& p) {
    p.grid = true;
    p.pattern_offset = {std::numeric_limits<float>::infinity(), 40.0f};
  });
  EXPECT_EQ(u[10], 0.25f);
  EXPECT_EQ(u[12], 0.0f);
  EXPECT_EQ(u[13], 40.0f);
  // Scale 5 itself is still without a grid, so the comparison is strict.
  EXPECT_EQ(uniform(5.0f, 1.0f, [](ViewParams& p) { p.grid = true; })[10], 0.0f);
}

}  // namespace gpu_canvas_rules_test
}  // namespace brevanto::gpu_canvas
