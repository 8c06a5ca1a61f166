// The compositor's construction on the headless device, its accumulator format, budgets,
// texture limits and GPU resources.
#include <gtest/gtest.h>

#include "base/testing/outside_tool.hpp"
#include "doc/model/pattern.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/compositor/kernels.hpp"
#include "headless_gpu.hpp"

namespace brevanto {
namespace {

using namespace gpu::compositor;

// Holds one device and one compositor in statics for the whole suite. The shared compositor is
// read as const; tests that change budgets, limits or patterns build their own on the same device.
class CompositorState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The whole expected is kept, error included, because SetUp dereferences made_ before each
    // test and prints that error when there is no device.
    made_ = new std::expected<gpu::Gpu, gpu::GpuError>(gpu::create_headless());
    if (*made_) {
      auto c = Compositor::try_new_with_format((*made_)->device, Compositor::preferred_acc_format((*made_)->adapter));
      // release() hands the compositor to a raw static, so TearDownTestSuite has to delete it. A
      // construction error is stored as text instead, for SetUp to report.
      if (c) built_ = c->release();
      else error_ = new std::string(c.error());
    }
  }
  // The compositor goes before the device it was built on. Deleting a null pointer does nothing,
  // so this also works after a failed setup.
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
    delete error_;
    error_ = nullptr;
    delete made_;
    made_ = nullptr;
  }
  void SetUp() override {
    if (!*made_) BREVANTO_TOOL_MISSING() << "no headless GPU (Mesa, which scripts/setup installs): " << made_->error().message();
    ASSERT_EQ(error_, nullptr) << *error_;
  }
  gpu::Gpu& g() { return **made_; }
  static std::expected<gpu::Gpu, gpu::GpuError>* made_;
  static Compositor* built_;
  static std::string* error_;
};
std::expected<gpu::Gpu, gpu::GpuError>* CompositorState::made_ = nullptr;
Compositor* CompositorState::built_ = nullptr;
std::string* CompositorState::error_ = nullptr;

TEST_F(CompositorState, ConstructionOnTheSoftwareAdapter) {
  const Compositor& c = *built_;
  EXPECT_EQ(c.acc_format(), gpu::TextureFormat::Rgba32Float);
  EXPECT_TRUE(c.fx_ok());
  // Twelve composite pipelines and eighteen for effect maps; the twelve are what remains when the
  // effect-map ones cannot be built.
  EXPECT_EQ(c.kit().pipelines.size(), 12u + 18u);
  EXPECT_EQ(c.max_texture(), g().device.limits().max_texture_dimension_2d);
  EXPECT_EQ(c.texture_limit(), std::max<std::uint32_t>(c.max_texture(), 256));
  EXPECT_EQ(c.tile_budget(), 4 * kGiB);
  EXPECT_EQ(c.fx_budget(), kGiB);
  EXPECT_EQ(c.prefix().budget, 512 * kMiB);
  EXPECT_EQ(c.prefix().cell, c.chunk());
  for (Kernel k : {Kernel::Content, Kernel::FxStrokeEnd}) EXPECT_TRUE(c.kit().pipelines.contains({k, gpu::TextureFormat::Rgba32Float}));
  for (gpu::TextureFormat f : {gpu::TextureFormat::R32Float, gpu::TextureFormat::R16Float})
    EXPECT_TRUE(c.kit().pipelines.contains({Kernel::MBevelTex, f}));
}

TEST_F(CompositorState, ARenderableFloatAccumulatorOrHalfFloats) {
  // With no allowed usages the choice falls back to half floats. The next case allows rendering
  // and leaves the flags at 0, so neither filtering nor blending is needed for 32-bit floats.
  EXPECT_EQ(Compositor::preferred_acc_format(gpu::TextureFormatFeatures{}), gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(Compositor::preferred_acc_format(gpu::TextureFormatFeatures{gpu::TextureUsageRenderAttachment, 0}),
            gpu::TextureFormat::Rgba32Float);
  auto half = Compositor::try_new_with_format(g().device, gpu::TextureFormat::Rgba16Float);
  ASSERT_TRUE(half) << half.error();
  EXPECT_EQ((*half)->acc_format(), gpu::TextureFormat::Rgba16Float);
  std::size_t composite = 0;
  // Twelve pipelines follow the accumulator's format and the others keep formats of their own, so
  // a 32-bit RGBA key here would mean a pipeline that ignored the request.
  for (const auto& [key, p] : (*half)->kit().pipelines) {
    if (key.second == gpu::TextureFormat::Rgba32Float) ADD_FAILURE() << "a pipeline for RGBA32Float";
    if (key.second == gpu::TextureFormat::Rgba16Float) ++composite;
  }
  EXPECT_EQ(composite, 12u);
}

TEST_F(CompositorState, EffectMapPipelinesThatFailLeaveEffectsToTheCpu) {
  std::vector<std::string> lines;
  // BuildOptions{true} makes the effect-map pipelines fail. Creation still succeeds, with the
  // composite pipelines intact and a single log line.
  auto c = Compositor::try_new_with_format(g().device, gpu::TextureFormat::Rgba32Float, BuildOptions{true},
                                           [&](std::string_view target, std::string_view line) {
                                             EXPECT_EQ(target, "brevanto_gpu");
                                             lines.emplace_back(line);
                                           });
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE((*c)->fx_ok());
  EXPECT_EQ((*c)->kit().pipelines.size(), 12u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("GPU compositor: no effect-map pipelines (")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); layer effects use the CPU")) << lines[0];
}

TEST_F(CompositorState, MemoryAndCacheBudgets) {
  auto made = Compositor::try_new_with_format(g().device, gpu::TextureFormat::Rgba32Float);
  ASSERT_TRUE(made);
  Compositor& c = **made;
  struct Row {
    std::uint64_t budget, tile, fx, prefix;
    bool cleared;
  };
  // The three shares add up to the budget: 6 + 1 + 0 = 7 bytes, and 8 GiB less 1536 MiB for tiles
  // leaves 1 GiB for effects and 512 MiB for the prefix.
  const std::vector<Row> rows{
      {0, 0, 0, 0, true},
      {7, 6, 1, 0, true},
      {8 * kGiB, 8 * kGiB - 1536 * kMiB, kGiB, 512 * kMiB, false},
  };
  // The rows run in order on one compositor and the counter carries over, hence the comparison
  // with before. The second row clears again although the prefix budget is already 0.
  for (const Row& r : rows) {
    const std::uint64_t before = c.prefix().clears;
    c.set_memory_budget(r.budget);
    EXPECT_EQ(c.tile_budget(), r.tile) << r.budget;
    EXPECT_EQ(c.fx_budget(), r.fx) << r.budget;
    EXPECT_EQ(c.prefix().budget, r.prefix) << r.budget;
    EXPECT_EQ(c.prefix().clears > before, r.cleared) << r.budget;
  }
  // After 8 GiB: a composite cache of 2 GiB keeps the prefix at its cap.
  c.set_composite_cache_budget(2 * kGiB);
  EXPECT_EQ(c.prefix().budget, 512 * kMiB);
  EXPECT_EQ(c.fx_budget(), kGiB);
  const std::uint64_t before = c.prefix().clears;
  c.set_composite_cache_budget(0);
  EXPECT_EQ(c.prefix().budget, 0u);
  EXPECT_GT(c.prefix().clears, before);
  // The prefix's 512 MiB move to the effects: 1024 + 512 = 1536 MiB.
  EXPECT_EQ(c.fx_budget(), 1536 * kMiB);
}

TEST_F(CompositorState, TextureLimits) {
  auto made = Compositor::try_new_with_format(g().device, gpu::TextureFormat::Rgba32Float);
  ASSERT_TRUE(made);
  Compositor& c = **made;
  if (c.max_texture() < 16384) GTEST_SKIP() << "the device's largest texture is " << c.max_texture();
  struct Row {
    std::uint32_t asked, limit, page, chunk;
  };
  // 100 is raised to the floor of 256. 1500 is kept as the limit, while page and chunk take 1024,
  // the largest power of two below it. At 16384 they stop at 2048 and 1024.
  for (const Row& r : std::vector<Row>{{100, 256, 256, 256}, {16384, 16384, 2048, 1024}, {1500, 1500, 1024, 1024}}) {
    // A chunk and a temporary are planted in each round, so that the empty checks below prove that
    // the change of limit dropped them.
    c.chunks.push_back(Tex::create(g().device, "qv_compose_chunk", 4, 4, gpu::TextureFormat::Rgba32Float,
                                   gpu::TextureUsageRenderAttachment));
    c.temps.emplace_back(Tex::create(g().device, "qv_fx_temp", 4, 4, gpu::TextureFormat::R32Float,
                                     gpu::TextureUsageRenderAttachment),
                         1);
    c.set_texture_limit(r.asked);
    EXPECT_EQ(c.texture_limit(), r.limit) << r.asked;
    EXPECT_EQ(c.page(), r.page) << r.asked;
    EXPECT_EQ(c.chunk(), r.chunk) << r.asked;
    EXPECT_EQ(c.prefix().cell, r.chunk) << r.asked;
    EXPECT_TRUE(c.chunks.empty());
    EXPECT_TRUE(c.temps.empty());
  }
}

TEST_F(CompositorState, TexturesAndLookupRows) {
  const Tex t = Tex::create(g().device, "qv_fx_shape", 0, 0, gpu::TextureFormat::R32Float,
                            gpu::TextureUsageTextureBinding | gpu::TextureUsageCopyDst | gpu::TextureUsageCopySrc);
  EXPECT_EQ(t.width(), 1u);
  EXPECT_EQ(t.height(), 1u);
  g().device.push_error_scope(gpu::ErrorFilter::Validation);
  // An empty and an inverted rectangle write nothing (no error for the short list).
  t.write_r32(g().queue, 0, 0, Rect{0, 0, 0, 1}, {});
  t.write_r32(g().queue, 0, 0, Rect{3, 3, 1, 1}, {});
  // The origin is subtracted from the rectangle: the texel at (5, 7) with origin (5, 7) lands on
  // (0, 0), the texture's one texel.
  t.write_r32(g().queue, 5, 7, Rect{5, 7, 6, 8}, std::vector<float>{0.625f});
  // Each table becomes a row and the longest sets the width, so 4096 and 10 entries give 4096 × 2.
  const Tex lut = lut_texture(g().device, g().queue, LutRows{std::vector<float>(4096, 0.5f), std::vector<float>(10, 2.0f)});
  EXPECT_EQ(g().device.pop_error_scope(), std::nullopt);
  EXPECT_EQ(lut.width(), 4096u);
  EXPECT_EQ(lut.height(), 2u);
  auto px = g().queue.read_texture({t.texture, 0, {}}, {1, 1, 1});
  ASSERT_TRUE(px) << px.error().message();
  float v = 0;
  std::memcpy(&v, px->data(), 4);
  EXPECT_EQ(v, 0.625f);
  EXPECT_EQ(lut.format(), gpu::TextureFormat::R32Float);
}

// An opaque 4 × 4 grey that fits one tile. Name and size do not depend on the grey, so just the
// tile tells two of these patterns apart.
pattern::Pattern small_pattern(float grey) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{grey, grey, grey, 1.0f});
  return pattern::Pattern::create("Dots", s, 4, 4);
}

TEST_F(CompositorState, PatternCache) {
  auto made = Compositor::try_new_with_format(g().device, gpu::TextureFormat::Rgba32Float);
  ASSERT_TRUE(made);
  Compositor& c = **made;
  pattern::Pattern p = small_pattern(0.5f);
  const gpu::TextureView v1 = c.pattern_view(g().device, g().queue, p);
  EXPECT_EQ(c.pattern_view(g().device, g().queue, p), v1) << "an unchanged pattern reuses its texture";
  EXPECT_EQ(c.pattern_count(), 1u);
  // One tile replaced (same size and name): a new fingerprint and a new texture.
  const std::uint64_t fp = pattern_fingerprint(p);
  pattern::Pattern q = p;
  q.surface.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{0.25f, 0.25f, 0.25f, 1.0f});
  EXPECT_NE(pattern_fingerprint(q), fp);
  const gpu::TextureView v2 = c.pattern_view(g().device, g().queue, q);
  EXPECT_NE(v2, v1);
  // Still one: the new fingerprint replaced the pattern's entry instead of adding a second, so
  // edits do not pile up textures.
  EXPECT_EQ(c.pattern_count(), 1u);
  // The same pattern in another mode, and under another CMYK space: entries of their own.
  c.pattern_mode = ColorMode::Grayscale;
  EXPECT_NE(c.pattern_view(g().device, g().queue, q), v2);
  EXPECT_EQ(c.pattern_count(), 2u);
  c.pattern_mode = ColorMode::Cmyk;
  c.cmyk_space = 1;
  (void)c.pattern_view(g().device, g().queue, q);
  c.cmyk_space = 2;
  (void)c.pattern_view(g().device, g().queue, q);
  // The starting mode, grayscale, and CMYK under spaces 1 and 2 make four entries.
  EXPECT_EQ(c.pattern_count(), 4u);
}

TEST(PatternFingerprint, AFreedTileCannotLendItsIdentityToANewOne) {
  // The entry keeps observers of the tiles it was made from, so while it lives a new
  // tile never gets the address (identity) of a freed one.
  std::vector<TileObserver> held;
  std::uint64_t fp = 0;
  {
    const pattern::Pattern p = small_pattern(0.5f);
    fp = pattern_fingerprint(p);
    held = pattern_tiles(p);
  }
  // Many attempts, because an allocator often hands a freed block straight back for the next
  // request of the same size.
  for (int i = 0; i < 64; ++i) {
    const pattern::Pattern n = small_pattern(0.75f);
    EXPECT_NE(pattern_fingerprint(n), fp) << i;
  }
  ASSERT_EQ(held.size(), 1u);
  // Proves that the tile was really freed: had the observers kept it alive, the loop above would
  // pass for the wrong reason.
  EXPECT_TRUE(held[0].expired());
}

}  // namespace
}  // namespace brevanto
