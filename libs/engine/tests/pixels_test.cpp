// Fallible buffers and surface utilities: the memory texts (from an allocation budget in
// a child process and from the tile allocation hook), fills and erasures through masks,
// parallel adjustment equal to a single-region oracle at every thread count, banded
// flattening and pixel remapping.
#include "engine/pixels/pixels.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/sanitizers.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "compose/adjust/adjust.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace pixels_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr const char* kUnchanged = "; the document was not changed";

std::array<float, 4> px(const Surface& s, int x, int y) {
  std::array<float, 4> v{};
  s.read_pixel(x, y, v);
  return v;
}

TEST(AllocationTest, SizesThatCannotBeRepresentedAreRefusedBeforeAllocating) {
  const auto over = allocation::capacity(allocation::kMaxFloats + 1, "testing");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), EngineError::failed(
                              "not enough memory for testing (requested size overflowed); the "
                              "document was not changed"));
  const auto none = allocation::capacity(0, "testing");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->capacity(), 0u);
  EXPECT_EQ(*allocation::filled(3, "x", 2.5f), (std::vector<float>{2.5f, 2.5f, 2.5f}));

  Surface s(kRgba8);
  for (const Rect& r : {Rect{0, 5, 10, 5}, Rect{0, 5, 10, 2}, Rect{5, 0, 5, 10}, Rect{7, 0, 2, 10}})
    EXPECT_TRUE(allocation::read_region(s, r, "x")->empty());
  // (2^32 - 1)^2 pixels of four channels overflow 64 bits.
  const Rect huge{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
  EXPECT_EQ(allocation::read_region(s, huge, "reading").error().message(),
            std::string("not enough memory for reading (requested size overflowed)") + kUnchanged);
}

// Runs `check` in a child process whose address space is limited to 1 GiB and returns
// its exit status (0: every check held).
int run_with_memory_budget(bool (*check)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{1ull << 30, 1ull << 30};
    // The address sanitizer's shadow takes terabytes of address space: there the process's
    // allocator caps each allocation instead (run_in_sanitizer_child), and refuses it with
    // allocator_may_return_null=1.
    if (!address_sanitizer_linked() && setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool refused_allocation_is_reported() {
  const auto r = allocation::capacity(1ull << 31, "testing");  // 8 GiB of floats
  return !r.has_value() &&
         r.error().message() ==
             std::string("not enough memory for testing (not enough memory for 8589934592 bytes)") +
                 kUnchanged;
}

bool huge_fill_leaves_the_document_unchanged() {
  Session s;
  Document d = Document::create("d", 100000, 100000, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("a", kRgba8));
  s.add_document(d);
  const auto before = s.docs[0].doc;
  const auto r = s.edit("Fill", [](Document& c, std::optional<LayerId>&) {
    return pixels::try_fill_surface(c.layers[0].content.get<Surface>(), Rect{0, 0, 100000, 100000},
                                    {1, 0, 0, 1}, nullptr);
  });
  // 10^10 pixels of four channels: 1.6e11 bytes.
  return !r.has_value() &&
         r.error().message() == std::string("not enough memory for filling pixels (not enough "
                                            "memory for 160000000000 bytes)") + kUnchanged &&
         s.docs[0].doc == before && s.docs[0].revision == 1 && s.docs[0].history.undo_.empty();
}

// A feathered marquee on a canvas too large for memory is refused with the out-of-memory
// text and leaves the document as it was.
bool huge_feathered_marquee_is_refused() {
  Session s;
  s.add_document(Document::create("d", 300000, 300000, ColorMode::Rgb, SampleType::U8));
  const auto before = s.docs[0].doc;
  const auto params = json::parse(R"({"x":0,"y":0,"width":10,"height":10,"feather":2})");
  if (!params) return false;
  const auto r = s.dispatch("select.rect", *params, false);
  // Two coverage grids of 9e10 floats each.
  return !r.has_value() &&
         r.error().message() == std::string("not enough memory for the feathered selection (not "
                                            "enough memory for 720000000000 bytes)") +
                                    kUnchanged &&
         s.docs[0].doc == before && s.docs[0].history.undo_.empty();
}

TEST(AllocationTest, RefusedAllocationsAreReportedUnderAMemoryBudget) {
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("allocator_may_return_null=1:max_allocation_size_mb=1024");
    return;
  }
  EXPECT_EQ(run_with_memory_budget(&refused_allocation_is_reported), 0);
  EXPECT_EQ(run_with_memory_budget(&huge_fill_leaves_the_document_unchanged), 0);
  EXPECT_EQ(run_with_memory_budget(&huge_feathered_marquee_is_refused), 0);
}

TEST(PixelsTest, FailedTileWritesNameTheWorkAndTheSurfaceError) {
  Surface s(kRgba8);
  {
    const detail::FailPixelAllocations none(0);
    const auto f = pixels::try_fill_surface(s, Rect{0, 0, 4, 4}, {1, 0, 0, 1}, nullptr);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message(), "not enough memory while writing filled pixels (not enough "
                                   "memory to allocate 262144 bytes); the document was not changed");
  }
  s.fill_rect(Rect{0, 0, 4, 4}, std::array<float, 4>{0, 0, 1, 1});
  Surface shared = s;  // the tile is shared, so erasing must copy it
  const detail::FailPixelAllocations none(0);
  const auto c = pixels::try_clear_surface(s, Rect{0, 0, 2, 2}, nullptr);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message(), "not enough memory while erasing pixels (not enough memory to "
                                 "allocate 262144 bytes); the document was not changed");
}

TEST(PixelsTest, FillKeepsEachPixelsAlphaAndHonoursTheMask) {
  Surface s(kRgbaF);
  s.fill_rect(Rect{0, 0, 4, 1}, std::array<float, 4>{0, 0, 1, 0.5f});
  Surface mask = Surface::with_default(kGray8, std::array<float, 1>{1.0f});
  mask.write_pixel(1, 0, std::array<float, 1>{0.0f});
  ASSERT_TRUE(pixels::try_fill_surface(s, Rect{0, 0, 5, 1}, {1, 0, 0, 1}, &mask));
  EXPECT_EQ(px(s, 0, 0), (std::array<float, 4>{1, 0, 0, 0.5f}));
  EXPECT_EQ(px(s, 1, 0), (std::array<float, 4>{0, 0, 1, 0.5f}));  // coverage 0: unchanged
  EXPECT_EQ(px(s, 4, 0), (std::array<float, 4>{1, 0, 0, 0}));     // transparent stays so

  // Half-transparent colour over an opaque pixel: D = 0.5, E = 1.
  Surface t(kRgbaF);
  t.fill_rect(Rect{0, 0, 1, 1}, std::array<float, 4>{0, 0, 1, 1});
  ASSERT_TRUE(pixels::try_fill_surface(t, Rect{0, 0, 1, 1}, {1, 0, 0, 0.5f}, nullptr));
  EXPECT_EQ(px(t, 0, 0), (std::array<float, 4>{0.5f, 0, 0.5f, 1}));
}

TEST(PixelsTest, ClearRemovesAlphaThroughTheMaskAndPrunes) {
  Surface s(kRgbaF);
  s.fill_rect(Rect{0, 0, 3, 1}, std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.8f});
  Surface half = Surface::with_default(kGray8, std::array<float, 1>{0.5f});
  half.write_pixel(2, 0, std::array<float, 1>{1.0f});
  ASSERT_TRUE(pixels::try_clear_surface(s, Rect{0, 0, 3, 1}, &half));
  const float a = 0.8f * (1.0f - 128.0f / 255.0f);
  EXPECT_EQ(px(s, 0, 0), (std::array<float, 4>{0.2f, 0.4f, 0.6f, a}));
  EXPECT_EQ(px(s, 2, 0), (std::array<float, 4>{0, 0, 0, 0}));  // no alpha left: all zeros
  ASSERT_TRUE(pixels::try_clear_surface(s, Rect{0, 0, 3, 1}, nullptr));
  EXPECT_TRUE(s.tiles.empty());

  Surface opaque(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  opaque.fill_rect(Rect{0, 0, 2, 2}, std::array<float, 3>{1, 1, 1});
  const Surface copy = opaque;
  ASSERT_TRUE(pixels::try_clear_surface(opaque, Rect{0, 0, 2, 2}, nullptr));
  EXPECT_EQ(opaque, copy);
}

TEST(PixelsTest, ParallelAdjustmentEqualsOneRegionAtEveryThreadCount) {
  const int side = static_cast<int>(testing::scaled(700, 300));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Surface s(kRgba8);
  std::vector<float> data(static_cast<std::size_t>(side) * side * 4);
  for (float& v : data) v = u(rng);
  const Rect area{-100, 30, side - 100, side + 30};  // negative tiles and a partial edge
  s.write_region(area, data);
  Surface mask = Surface::with_default(kGray8, std::array<float, 1>{1.0f});
  mask.fill_rect(Rect{0, 0, side / 2, side}, std::array<float, 1>{0.25f});
  const adjust::Adjustment inv(adjust::Invert{});

  // The oracle: the whole content adjusted as one region, no tiles, no threads.
  Surface oracle = s;
  const Rect b = s.content_bounds();
  oracle.write_region(b, pixels::adjusted(s, b, inv, &mask, 3));

  for (int threads : {1, 3, 8}) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    Surface t = s;
    pixels::adjust_surface(t, inv, &mask, 3);
    EXPECT_EQ(t.read_region(b), oracle.read_region(b)) << threads;
    EXPECT_EQ(t.tiles.size(), s.tiles.size());
  }
  Surface empty(kRgba8);
  pixels::adjust_surface(empty, inv, nullptr, 3);
  EXPECT_TRUE(empty.tiles.empty());
  // Invert of pixel (0, 0)... of the unmasked half is 1 - v exactly.
  const auto before = px(s, side / 2 + 1, 40);
  Surface t = s;
  pixels::adjust_surface(t, inv, nullptr, 3);
  const auto after = px(t, side / 2 + 1, 40);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], 1.0f - before[c], 0.5f / 255.0f);
  EXPECT_EQ(after[3], before[3]);
}

TEST(PixelsTest, CompositeLayersFlattensInBands) {
  EXPECT_EQ(pixels::band_height(1920), 4608);
  EXPECT_EQ(pixels::band_height(0), 8'388'608);
  EXPECT_EQ(pixels::band_height(8'388'609), 256);

  Document d = Document::create("d", 300, 200, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("empty", kRgba8));
  EXPECT_TRUE(pixels::composite_layers(d, kRgba8, {})->tiles.empty());

  d.layers[0].content.get<Surface>().fill_rect(Rect{10, 20, 30, 40}, std::array<float, 4>{1, 0, 0, 1});
  const Surface flat = pixels::composite_layers(d, kRgba8, {}).value();
  EXPECT_EQ(flat.content_bounds(), (Rect{10, 20, 30, 40}));
  EXPECT_EQ(px(flat, 10, 20), (std::array<float, 4>{1, 0, 0, 1}));
  // Onto white: the half-transparent pixel becomes opaque pink; only the layers' bounds
  // are rendered, so the rest keeps the all-zero default.
  d.layers[0].content.get<Surface>().write_pixel(11, 21, std::array<float, 4>{1, 0, 0, 0.2f});
  const Surface white = pixels::composite_layers(d, kRgbaF, {true, {1, 1, 1}}).value();
  const auto pink = px(white, 11, 21);
  const float a = 51.0f / 255.0f;
  EXPECT_EQ(pink, (std::array<float, 4>{1, 1 - a, 1 - a, 1}));
  EXPECT_EQ(px(white, 29, 39), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px(white, 0, 0), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(PixelsTest, RemapMovesContentAndKeepsTheDefault) {
  const int w = 300, h = 200;
  Surface s = Surface::with_default(kRgba8, std::array<float, 4>{1, 1, 1, 1});
  s.write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1});
  s.write_pixel(299, 199, std::array<float, 4>{0, 0, 1, 1});
  const auto cw = [&](int ww, int hh) {
    return [=](std::int32_t x, std::int32_t y) { return std::array<std::int32_t, 2>{hh - 1 - y, x}; };
    (void)ww;
  };
  const Surface once = pixels::remap_surface(s, cw(w, h));
  EXPECT_EQ(px(once, 199, 0), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px(once, 0, 299), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(px(once, 50, 50), (std::array<float, 4>{1, 1, 1, 1}));
  const Surface twice = pixels::remap_surface(once, cw(h, w));
  const Surface half = pixels::remap_surface(s, [&](std::int32_t x, std::int32_t y) {
    return std::array<std::int32_t, 2>{w - 1 - x, h - 1 - y};
  });
  EXPECT_EQ(twice.read_region(Rect{0, 0, w, h}), half.read_region(Rect{0, 0, w, h}));
  EXPECT_EQ(twice.default_, s.default_);
}


// A 4 x 4 document whose only pixel, red at (1, 1), sits inside `depth` nested groups.
Document nested_red(int depth) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer inner = Layer::raster("red", kRgba8);
  inner.content.get<Surface>().write_pixel(1, 1, std::array<float, 4>{1, 0, 0, 1});
  for (int i = 0; i < depth; ++i) {
    Layer g = Layer::create("g", LayerContent::Group{});
    g.content.get<LayerContent::Group>().children.push_back(std::move(inner));
    inner = std::move(g);
  }
  d.layers.push_back(std::move(inner));
  return d;
}

TEST(PixelsTest, CompositeLayersReportsARenderTheCompositorRefuses) {
  const auto ok = pixels::composite_layers(nested_red(99), kRgba8, {});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(px(*ok, 1, 1), (std::array<float, 4>{1, 0, 0, 1}));
  const auto deep = pixels::composite_layers(nested_red(150), kRgba8, {});
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(),
            EngineError::failed("could not flatten the layers (layer groups are nested more than "
                                "100 deep); the document was not changed"));
}

TEST(PixelsTest, FillWithANonFiniteColourWritesFiniteSamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Surface s(kRgbaF);
  s.fill_rect(Rect{0, 0, 2, 2}, std::array<float, 4>{0, 0, 1, 1});
  ASSERT_TRUE(pixels::try_fill_surface(s, Rect{0, 0, 2, 2}, {nan, inf, -inf, nan}, nullptr));
  for (float v : px(s, 1, 1)) EXPECT_TRUE(std::isfinite(v));
  // NaN alpha counts as 0: nothing is laid over the blue.
  EXPECT_EQ(px(s, 0, 0), (std::array<float, 4>{0, 0, 1, 1}));
  ASSERT_TRUE(pixels::try_fill_surface(s, Rect{0, 0, 2, 2}, {nan, inf, -inf, 1}, nullptr));
  EXPECT_EQ(px(s, 0, 0), (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(PixelsTest, RemapReadsStoredTilesOnlyAndDropsUnplacedPixels) {
  // Two pixels far apart: the content bounds span 3001 x 3001 pixels, the stored tiles
  // two 256 x 256 squares, and only those are mapped.
  Surface s(kRgba8);
  s.write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1});
  s.write_pixel(3000, 3000, std::array<float, 4>{0, 0, 1, 1});
  std::size_t calls = 0;
  const Surface moved = pixels::remap_surface(
      s, [&](std::int32_t x, std::int32_t y) -> std::optional<std::array<std::int32_t, 2>> {
        ++calls;
        if (x > 1000) return std::nullopt;  // the far pixel has nowhere to go
        return std::array<std::int32_t, 2>{x + 5, y + 7};
      });
  EXPECT_LE(calls, std::size_t{2} * 256 * 256);
  EXPECT_EQ(px(moved, 5, 7), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(moved.content_bounds(), (Rect{5, 7, 6, 8}));
}

bool far_apart_remap_fits_the_budget() {
  // Content bounds of 40001 x 40001 pixels would need 25.6 GB as one float buffer.
  Surface s(kRgba8);
  s.write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1});
  s.write_pixel(40000, 40000, std::array<float, 4>{0, 0, 1, 1});
  const Surface moved = pixels::remap_surface(s, [](std::int32_t x, std::int32_t y) {
    return std::array<std::int32_t, 2>{-x, -y};
  });
  return px(moved, 0, 0) == std::array<float, 4>{1, 0, 0, 1} &&
         px(moved, -40000, -40000) == std::array<float, 4>{0, 0, 1, 1} &&
         moved.content_bounds() == Rect{-40000, -40000, 1, 1};
}

TEST(PixelsTest, RemapOfFarApartPixelsStaysWithinAMemoryBudget) {
  // Under the address sanitizer in a child whose allocator ends it at any one allocation
  // above the 1 GiB budget.
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("max_allocation_size_mb=1024");
    return;
  }
  EXPECT_EQ(run_with_memory_budget(&far_apart_remap_fits_the_budget), 0);
}

// ---- Tone tables ----------------------------------------------------------------------

// A surface in which every code of every colour channel appears in visible pixels and in
// pixels of zero alpha, and every alpha code appears: 256 x 512 at 8 bits, 512 x 512 at 16.
Surface every_code_surface(PixelFormat fmt) {
  const bool wide = fmt.sample == SampleType::U16;
  const std::uint32_t codes = wide ? 65536 : 256;
  const std::int32_t w = wide ? 512 : 256;
  const Rect r{0, 0, w, 512};
  const std::size_t ch = fmt.channels();
  const std::size_t size = wide ? 2 : 1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * 512 * ch * size);
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(w) * 512; ++i) {
    const std::uint32_t j = i % codes, block = i / codes;
    std::uint32_t v[4];
    if (wide) {
      v[0] = j, v[1] = (j * 40503u) & 0xffff, v[2] = 0xffff - j;
      // Blocks 0 and 1 visible, block 2 every alpha code, block 3 transparent.
      v[3] = block < 2 ? 1 + ((j * 7u + block) % 0xffff) : block == 2 ? j : 0;
    } else {
      const std::uint32_t x = i % 256, y = i / 256;
      v[0] = x, v[1] = y & 255, v[2] = (x + y) & 255;
      v[3] = y < 256 ? (x * 3 + y * 5) & 255 : 0;
    }
    for (std::size_t c = 0; c < ch; ++c)
      for (std::size_t b = 0; b < size; ++b)
        bytes[(i * ch + c) * size + b] = static_cast<std::uint8_t>(v[c] >> (8 * b));
  }
  return Surface::from_interleaved(fmt, r, bytes);
}

adjust::Levels levels_with(adjust::LevelsChannel master, adjust::LevelsChannel red = {}) {
  adjust::Levels lv;
  lv.master = master;
  lv.per_channel[0] = red;
  lv.per_channel[2] = {0.05f, 0.95f, 1.3f, 0.0f, 1.0f};
  return lv;
}

// Levels and Curves over 8- and 16-bit RGB surfaces, whose large pixel count takes the
// per-code table path, equal byte for byte to the per-pixel evaluation of the same region.
TEST(PixelsTest, ToneTablesMatchThePerPixelEvaluationForEveryCode) {
  adjust::Curves s_curve;
  s_curve.master = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}};
  s_curve.per_channel[0] = {{0, 0.05f}, {0.5f, 0.55f}, {1, 1}};
  adjust::Curves unsorted;
  unsorted.per_channel[1] = {{1, 0}, {0.3f, 0.9f}, {0.3000001f, 0.1f}, {0, 1}};
  unsorted.per_channel[2] = {{0.5f, 0.5f}};
  const std::vector<adjust::Adjustment> table = {
      adjust::Levels{},
      levels_with({0, 1, 0.5f, 0, 1}),
      levels_with({0, 1, 2.2f, 0, 1}),
      levels_with({0, 1, 9.99f, 0, 1}, {0.2f, 0.3f, 0.001f, 0.1f, 0.9f}),
      levels_with({0.1f, 0.8f, 1.0f, 0.2f, 0.9f}, {0.5f, 0.5f, 3.0f, 1.0f, 0.0f}),
      adjust::Curves{},
      s_curve,
      unsorted,
      adjust::BrightnessContrast{30.0f, 25.0f, false},
      adjust::BrightnessContrast{-120.0f, -40.0f, false},
      adjust::BrightnessContrast{0.0f, 100.0f, false},
      adjust::BrightnessContrast{40.0f, 60.0f, true},
      adjust::BrightnessContrast{-60.0f, -50.0f, true},
      adjust::Exposure{1.5f, -0.02f, 0.8f},
      adjust::Exposure{-2.0f, 0.1f, 1.0f},
      adjust::Exposure{0.0f, 0.0f, 2.5f},
      adjust::Posterize{2},
      adjust::Posterize{7},
      adjust::Posterize{255},
      adjust::Invert{},
  };
  const PixelFormat formats[] = {kRgba8,
                                 {ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::U16, false}};
  const auto mode = static_cast<std::uint32_t>(ColorMode::Rgb);
  for (const PixelFormat& fmt : formats) {
    const Surface source = every_code_surface(fmt);
    const Rect r = source.content_bounds();
    // The bytes a surface made afresh holds, made once: the source is checked against them
    // after each setting's runs.
    const std::vector<std::uint8_t> fresh = every_code_surface(fmt).to_interleaved(r);
    const Rect inner{3, 5, r.x1 - 7, r.y1 - 3};
    const std::size_t ch = fmt.channels();
    for (std::size_t k = 0; k < table.size(); ++k) {
      SCOPED_TRACE("format " + std::to_string(static_cast<int>(fmt.sample)) + " alpha " +
                   std::to_string(fmt.alpha) + ", setting " + std::to_string(k));
      const std::vector<float> want = pixels::adjusted(source, r, table[k], nullptr, mode);
      Surface oracle = source;
      oracle.write_region(r, want);
      Surface fast = source;
      pixels::adjust_surface(fast, table[k], nullptr, mode);
      EXPECT_EQ(fast.to_interleaved(r), oracle.to_interleaved(r));
      EXPECT_EQ(source.to_interleaved(r), fresh) << "the source's shared tiles were written";
      // Tiles held only here are mapped in place; bounds that cut tiles leave the rest. The
      // per-pixel evaluation gives each pixel from its own samples and place alone, so the
      // inner bounds' evaluation is the whole region's, cut to them.
      std::vector<float> want_inner;
      for (std::int32_t y = inner.y0; y < inner.y1; ++y) {
        const auto row = want.begin() + static_cast<std::ptrdiff_t>(
                                             ((std::size_t(y - r.y0) * std::size_t(r.width())) + std::size_t(inner.x0 - r.x0)) * ch);
        want_inner.insert(want_inner.end(), row, row + static_cast<std::ptrdiff_t>(std::size_t(inner.width()) * ch));
      }
      Surface cut_oracle = source;
      cut_oracle.write_region(inner, want_inner);
      // A surface whose tiles are its own, with the source's bytes (outside the content
      // bounds both hold the default pixel).
      Surface own = Surface::from_interleaved(fmt, r, fresh);
      pixels::adjust_surface(own, table[k], nullptr, mode, inner);
      EXPECT_EQ(own.to_interleaved(r), cut_oracle.to_interleaved(r));
      // Shared tiles that the bounds cut go into new blocks, the rest of each copied.
      Surface shared = source;
      pixels::adjust_surface(shared, table[k], nullptr, mode, inner);
      EXPECT_EQ(shared.to_interleaved(r), cut_oracle.to_interleaved(r));
      EXPECT_EQ(source.to_interleaved(r), fresh)
          << "the source's shared tiles were written by a cut adjustment";
    }
  }
}

// Levels on an 8- or 16-bit RGB surface, by the per-code tables (a whole surface) and per
// pixel (under a mask that covers everything), give the adjustment engine's result without
// the quantisation of an adjustment layer: at 16 bits an identity setting moves no sample
// by more than one code, where the 8-bit steps moved samples by up to 128 codes and left a
// few thousand of the 65536 codes.
TEST(PixelsTest, LevelsOnIntegerSurfacesTakeNoQuantisation) {
  const adjust::Adjustment table[] = {
      adjust::Levels{},
      levels_with({0, 1, 0.45f, 0, 1}),
      levels_with({0, 1, 2.2f, 0, 1}),
      levels_with({0.1f, 0.8f, 1.3f, 0.08f, 0.9f}, {0.04f, 0.7f, 0.6f, 0.0f, 1.0f}),
      levels_with({0, 1, 1.7f, 1, 0}),
  };
  const auto mode = static_cast<std::uint32_t>(ColorMode::Rgb);
  for (const PixelFormat fmt : {PixelFormat{ColorMode::Rgb, SampleType::U16, true},
                                PixelFormat{ColorMode::Rgb, SampleType::U16, false},
                                PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                PixelFormat{ColorMode::Rgb, SampleType::U8, false}}) {
    const Surface source = every_code_surface(fmt);
    const Rect r = source.content_bounds();
    const std::size_t ch = fmt.channels();
    std::vector<float> samples;
    source.read_region_into(r, samples);
    const Surface mask = Surface::with_default(kGray8, std::array<float, 1>{1.0f});
    for (std::size_t k = 0; k < std::size(table); ++k) {
      SCOPED_TRACE("alpha " + std::to_string(fmt.alpha) + ", setting " + std::to_string(k));
      // The oracle: the adjustment engine's entry without a depth on the same samples, then
      // the routes' blend at a coverage of 1 (old + (new - old), which may round to a neighbour).
      std::vector<float> rgba;
      for (std::size_t i = 0; i < samples.size(); i += ch)
        rgba.insert(rgba.end(), {samples[i], samples[i + 1], samples[i + 2], fmt.alpha ? samples[i + 3] : 1.0f});
      adjust::apply_depth(table[k], std::span<float>(rgba), r, false, std::nullopt, 1.732f);
      std::vector<float> want(samples.size());
      for (std::size_t i = 0, j = 0; i < samples.size(); i += ch, j += 4)
        for (std::size_t c = 0; c < ch; ++c) want[i + c] = samples[i + c] + (rgba[j + c] - samples[i + c]);
      Surface expected = source;
      expected.write_region(r, want);
      const std::vector<std::uint8_t> expected_bytes = expected.to_interleaved(r);

      Surface whole = source;
      pixels::adjust_surface(whole, table[k], nullptr, mode);
      EXPECT_EQ(whole.to_interleaved(r), expected_bytes) << "by the per-code tables";
      Surface masked = source;
      pixels::adjust_surface(masked, table[k], &mask, mode);
      EXPECT_EQ(masked.to_interleaved(r), expected_bytes) << "per pixel under a mask";

      if (k != 0) continue;
      const std::vector<std::uint8_t> before = source.to_interleaved(r), after = whole.to_interleaved(r);
      if (fmt.sample == SampleType::U8) {
        EXPECT_EQ(after, before) << "an identity Levels moved an 8-bit sample";
        continue;
      }
      int worst = 0;
      for (std::size_t b = 0; b + 1 < before.size(); b += 2) {
        const int was = before[b] | (before[b + 1] << 8), now = after[b] | (after[b + 1] << 8);
        worst = std::max(worst, std::abs(now - was));
      }
      EXPECT_LE(worst, 1) << "an identity Levels moved a 16-bit sample by " << worst << " codes";
    }
  }
}

// Random pixels (alpha zero in about one pixel of eight) over an odd-sized surface whose
// tiles the bounds cut, in each document mode the transfer depends on: the per-code
// tables and the route straight from the tile bytes (the kinds that are no per-channel
// function, dithered ones included) equal the per-pixel evaluation inside the bounds and
// leave every pixel outside alone.
TEST(PixelsTest, FastRoutesMatchThePerPixelEvaluationOverRandomImages) {
  adjust::Curves curves;
  curves.master = {{0, 0.1f}, {0.4f, 0.3f}, {0.6f, 0.8f}, {1, 0.9f}};
  curves.per_channel[2] = {{0, 1}, {1, 0}};
  adjust::Levels levels = levels_with({0.1f, 0.9f, 1.7f, 0.05f, 0.95f}, {0, 1, 0.6f, 0, 1});
  levels.per_channel[1] = {0.2f, 0.7f, 1.0f, 0.3f, 0.8f};
  std::vector<adjust::Adjustment> table = {levels,
                                           curves,
                                           adjust::BrightnessContrast{-25.0f, 70.0f, false},
                                           adjust::Exposure{0.7f, 0.03f, 1.4f},
                                           adjust::Posterize{5},
                                           adjust::Invert{}};
  adjust::HueSaturation hue;
  hue.hue = 36.0f, hue.saturation = 50.0f, hue.lightness = -20.0f;
  adjust::HueSaturation ranges;
  ranges.saturation = -30.0f;
  ranges.ranges[0].hue = 20.0f, ranges.ranges[3].saturation = 40.0f, ranges.ranges[4].lightness = 30.0f;
  adjust::HueSaturation colorize;
  colorize.colorize = true, colorize.hue = 200.0f, colorize.saturation = 60.0f, colorize.lightness = 15.0f;
  adjust::Levels lab_levels;
  lab_levels.space = adjust::ToneSpace::Lab;
  lab_levels.per_channel[0] = {0.1f, 0.9f, 1.3f, 0.0f, 1.0f};
  adjust::Curves cmyk_curves;
  cmyk_curves.space = adjust::ToneSpace::Cmyk;
  cmyk_curves.black = {{0, 0.1f}, {1, 0.9f}};
  adjust::GradientMap gradient;
  gradient.stops = {{0.0f, {0.1f, 0.0f, 0.3f}}, {0.6f, {0.9f, 0.5f, 0.1f}}, {1.0f, {1, 1, 0.8f}}};
  gradient.dither = true;
  adjust::ColorBalance balance;
  balance.shadows = {20.0f, -10.0f, 5.0f}, balance.highlights = {-15.0f, 0.0f, 30.0f};
  adjust::BlackWhite tinted;
  tinted.tint = std::array<float, 3>{0.9f, 0.7f, 0.5f};
  adjust::ChannelMixer mixer;
  mixer.matrix[0] = {0.6f, 0.3f, 0.2f, -0.05f};
  adjust::SelectiveColor selective;
  selective.adjustments[0] = {-20.0f, 10.0f, 15.0f, 5.0f};
  const std::vector<adjust::Adjustment> others = {
      hue, ranges, colorize, lab_levels, cmyk_curves, gradient, balance, tinted, mixer, selective,
      adjust::Vibrance{40.0f, -10.0f}, adjust::Threshold{0.4f},
      adjust::PhotoFilter{{0.9f, 0.5f, 0.1f}, 0.4f, true}};
  table.insert(table.end(), others.begin(), others.end());
  const PixelFormat formats[] = {kRgba8, {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::U16, false}};
  const std::uint32_t modes[] = {static_cast<std::uint32_t>(ColorMode::Rgb),
                                 static_cast<std::uint32_t>(ColorMode::Grayscale)};
  std::mt19937 rng(107);
  // At a reduced test size the image still holds what the routes meet (two whole tiles
  // inside the bounds, cut tiles on all four sides, content outside the bounds on every
  // side, no edge on a tile edge) over fewer pixels.
  const bool reduced = testing::test_scale() < 1.0;
  for (const PixelFormat& fmt : formats) {
    const Rect whole = reduced ? Rect{-37, 11, 530, 560} : Rect{-37, 11, 700, 690};  // 567 x 549, 737 x 679
    const std::size_t ch = fmt.channels(), size = fmt.sample == SampleType::U16 ? 2 : 1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(whole.width()) * whole.height() * ch * size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    if (fmt.alpha)
      for (std::size_t i = 0; i < bytes.size() / (ch * size); i += 1 + rng() % 15)
        for (std::size_t b = 0; b < size; ++b) bytes[(i * ch + 3) * size + b] = 0;
    const Surface source = Surface::from_interleaved(fmt, whole, bytes);
    const Rect bounds = reduced ? Rect{-5, 40, 520, 550} : Rect{-5, 40, 640, 680};
    for (std::uint32_t mode : modes) {
      for (std::size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(fmt.sample)) + " alpha " +
                     std::to_string(fmt.alpha) + ", mode " + std::to_string(mode) + ", setting " +
                     std::to_string(k));
        Surface oracle = source;
        oracle.write_region(bounds, pixels::adjusted(source, bounds, table[k], nullptr, mode));
        Surface fast = source;
        pixels::adjust_surface(fast, table[k], nullptr, mode, bounds);
        EXPECT_EQ(fast.to_interleaved(whole), oracle.to_interleaved(whole));
      }
    }
  }
}

}  // namespace pixels_test
}  // namespace brevanto
