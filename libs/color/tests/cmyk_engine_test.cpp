// The CMYK engine registration: replaced at any time, also after conversions have run and
// while other threads convert.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "color/convert.hpp"

namespace brevanto {
namespace cmyk_engine_test {

// A transform that writes one fixed value into every output.
class ConstantTransform final : public ColorTransform {
 public:
  explicit ConstantTransform(float v) : v_(v) {}
  void eval_fast(std::span<const float>, std::span<float> out) const override {
    for (float& o : out) o = v_;
  }

 private:
  float v_;
};

// Built-in transforms of constant outputs (to sRGB: `to`, to CMYK: `from`); every
// profile gets a space of constant outputs `space`, and builds are counted.
class ConstantEngine final : public CmykEngine {
 public:
  ConstantEngine(float to, float from, float space) : to_(to), from_(from), space_(space) {}
  std::shared_ptr<const ColorTransform> builtin_transform(bool to_srgb) const override {
    return std::make_shared<ConstantTransform>(to_srgb ? to_ : from_);
  }
  std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t>) const override {
    ++builds;
    auto s = std::make_shared<CmykSpace>();
    s->to_srgb = std::make_shared<ConstantTransform>(space_);
    s->from_srgb = std::make_shared<ConstantTransform>(space_);
    return s;
  }
  mutable std::atomic<int> builds{0};

 private:
  float to_, from_, space_;
};

// Puts the engine registered before the test back afterwards.
class CmykEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_cmyk_engine(nullptr); }
  void TearDown() override { set_cmyk_engine(previous_); }
  const CmykEngine* previous_ = nullptr;
};

TEST_F(CmykEngineTest, ReplacedAfterFirstUse) {
  // No engine: the formula, and no built-in transforms.
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(cmyk_to_srgb_transform(), nullptr);

  const ConstantEngine first(0.125f, 0.25f, 0.375f);
  const ConstantEngine second(0.625f, 0.75f, 0.875f);
  EXPECT_EQ(set_cmyk_engine(&first), nullptr);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.125f);
  EXPECT_EQ(rgb_to_cmyk(0, 0, 0)[3], 0.25f);
  const ColorTransform* before = cmyk_to_srgb_transform();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(cmyk_to_srgb_transform(), before);  // built once for the registration

  // Replaced after use: the next conversions go through the new engine.
  EXPECT_EQ(set_cmyk_engine(&second), &first);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.625f);
  EXPECT_EQ(rgb_to_cmyk(0, 0, 0)[3], 0.75f);
  EXPECT_NE(cmyk_to_srgb_transform(), before);
  // A transform handed out before the replacement stays usable.
  std::array<float, 3> out{};
  before->eval_fast(std::array<float, 4>{0, 0, 0, 0}, out);
  EXPECT_EQ(out[0], 0.125f);

  // The same engine registered again is a new registration that works as well.
  EXPECT_EQ(set_cmyk_engine(&first), &second);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.125f);
}

TEST_F(CmykEngineTest, ProfileSpacesFollowTheEngine) {
  const IccBytes profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(CmykSpace::for_profile(profile), nullptr);  // no engine: no space

  const ConstantEngine first(0.125f, 0.25f, 0.375f);
  set_cmyk_engine(&first);
  const auto a = CmykSpace::for_profile(profile);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CmykSpace::for_profile(profile), a);  // cached
  EXPECT_EQ(first.builds.load(), 1);

  const ConstantEngine second(0.625f, 0.75f, 0.875f);
  set_cmyk_engine(&second);
  const auto b = CmykSpace::for_profile(profile);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(second.builds.load(), 1);
  const auto guard = install_cmyk_space(b);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.875f);
}

// Threads convert while the engine is replaced back and forth: every conversion goes
// through one whole engine, never a mix, and nothing races (this runs under TSan).
TEST_F(CmykEngineTest, ReplacedWhileOtherThreadsConvert) {
  const ConstantEngine first(0.125f, 0.25f, 0.375f);
  const ConstantEngine second(0.625f, 0.75f, 0.875f);
  set_cmyk_engine(&first);
  constexpr int kThreads = 4;
  constexpr int kSwaps = 200;
  std::latch started(kThreads + 1);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      started.arrive_and_wait();
      // At least one round after the last swap.
      for (bool last = false; !last;) {
        last = done.load(std::memory_order_acquire);
        const float to = cmyk_to_rgb(0.1f, 0.2f, 0.3f, 0.4f)[1];
        const float from = rgb_to_cmyk(0.1f, 0.2f, 0.3f)[2];
        if (to != 0.125f && to != 0.625f) ++wrong;
        if (from != 0.25f && from != 0.75f) ++wrong;
      }
    });
  started.arrive_and_wait();
  for (int i = 0; i < kSwaps; ++i) set_cmyk_engine(i % 2 ? &first : &second);
  done.store(true, std::memory_order_release);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(cmyk_to_rgb(0, 0, 0, 0)[0], 0.125f);  // the last registration: first
}

// Threads that miss the same profile at once get one build between them: the first
// build holds on until every thread has asked, so the others miss while it runs, and
// they wait for it instead of building too (this runs under TSan).
TEST_F(CmykEngineTest, CmykSpaceConcurrentMissesBuildOnce) {
  constexpr int kThreads = 6;
  std::atomic<int> asked{0};

  class GatedEngine final : public CmykEngine {
   public:
    explicit GatedEngine(const std::atomic<int>& asked) : asked_(asked) {}
    std::shared_ptr<const ColorTransform> builtin_transform(bool) const override { return nullptr; }
    std::shared_ptr<const CmykSpace> build_space(std::span<const std::uint8_t>) const override {
      ++builds;
      while (asked_.load() < kThreads) std::this_thread::yield();
      auto s = std::make_shared<CmykSpace>();
      s->to_srgb = std::make_shared<ConstantTransform>(0.5f);
      s->from_srgb = std::make_shared<ConstantTransform>(0.5f);
      return s;
    }
    mutable std::atomic<int> builds{0};

   private:
    const std::atomic<int>& asked_;
  };

  const GatedEngine engine(asked);
  set_cmyk_engine(&engine);
  const IccBytes profile = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{4, 5, 6});
  std::latch start(kThreads);
  std::vector<std::shared_ptr<const CmykSpace>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      ++asked;
      got[t] = CmykSpace::for_profile(profile);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(engine.builds.load(), 1);
  ASSERT_NE(got[0], nullptr);
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
}

}  // namespace cmyk_engine_test
}  // namespace brevanto
