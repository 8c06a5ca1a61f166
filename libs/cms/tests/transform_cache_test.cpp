// The transform cache: sharing by content hash and options, its bound, failures passed
// through and not kept, concurrent requests sharing one build, and concurrent first use of
// the built-in profiles.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "cms/transform/transform_cache.hpp"

namespace brevanto {
namespace transform_cache_test {

using builtin::Builtin;
using transform::cached;
using transform::TransformOptions;

const profile::Profile& bi(Builtin b) { return builtin::profile(b); }

// Gray profiles with different gammas: many distinct, cheap keys.
profile::Profile gray_with(double g) {
  return builtin::gray("gamma " + std::to_string(g), curve::Curve{curve::Gamma{g}});
}

TEST(TransformCache, SharesByHashAndOptionsAndEmptiesWhenFull) {
  const auto& a = bi(Builtin::SGray);
  const auto& b = bi(Builtin::GrayGamma22);
  const TransformOptions o{};
  auto t1 = cached(a, b, o);
  ASSERT_TRUE(t1.has_value());
  EXPECT_EQ(*t1, *cached(a, b, o));
  const profile::Profile copy = *profile::Profile::parse(*a.raw_bytes);
  EXPECT_EQ(*t1, *cached(copy, b, o));
  EXPECT_NE(*t1, *cached(a, b, {o.intent, o.bpc, false}));
  EXPECT_NE(*t1, *cached(a, b, {o.intent, false, o.full_precision}));

  profile::Profile link = bi(Builtin::Srgb);
  link.class_ = profile::ProfileClass::of(profile::ProfileClass::Kind::DeviceLink);
  link = std::move(link).with_encoded_bytes();
  for (int i = 0; i < 2; ++i) {
    auto bad = cached(link, bi(Builtin::Srgb), o);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text(), "DeviceLink profiles cannot be used as a source or destination");
  }

  std::vector<profile::Profile> grays;
  for (int i = 0; i < 70; ++i) grays.push_back(gray_with(1.0 + i * 0.01));
  // Fill to exactly 65 entries, then one more empties the map and leaves 1.
  const auto before = transform::cached_count();
  for (std::size_t i = 0; transform::cached_count() < 65; ++i) ASSERT_TRUE(cached(grays[i], a, o));
  EXPECT_EQ(transform::cached_count(), 65u);
  EXPECT_GE(before, 3u);
  ASSERT_TRUE(cached(grays[69], b, o));
  EXPECT_EQ(transform::cached_count(), 1u);
  // A transform obtained before still works.
  std::vector<float> out(1);
  (*t1)->eval_fast(std::vector<float>{0.5f}, out);
  EXPECT_GT(out[0], 0.0f);
}

// The cache shares by the hash of the ICC bytes, so a profile made in memory must hold
// exactly what its bytes read back as: otherwise the transform kept depends on whether the
// built-in or a parse of its bytes (a document's embedded copy) asked first.
TEST(TransformCache, AProfileMadeInMemoryEqualsTheParseOfItsBytes) {
  std::vector<profile::Profile> made{gray_with(2.2), builtin::rgb("r", {0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06},
                                                                   {0.9505, 1.0, 1.089}, curve::Curve{curve::Gamma{1.8}})};
  for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i) made.push_back(bi(static_cast<Builtin>(i)));
  for (const profile::Profile& p : made) {
    SCOPED_TRACE(p.description);
    auto back = profile::Profile::parse(*p.to_bytes());
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == p);
    EXPECT_EQ(back->content_hash(), p.content_hash());
  }
}

TEST(TransformCache, ConcurrentRequestsShareOneTransform) {
  constexpr int kThreads = 6;
  const auto& src = bi(Builtin::AdobeRgbCompat);
  const auto& dst = bi(Builtin::Rec2020);
  std::vector<std::shared_ptr<const transform::Transform>> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = *cached(src, dst, {Intent::Perceptual, false, true});
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(BuiltinProfiles, ConcurrentFirstUseBuildsEachOnce) {
  std::vector<const profile::Profile*> got(2 * builtin::kBuiltinCount);
  std::latch start(static_cast<std::ptrdiff_t>(got.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = &builtin::profile(static_cast<Builtin>(i % builtin::kBuiltinCount));
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i)
    EXPECT_EQ(got[i], got[i + builtin::kBuiltinCount]);
}

}  // namespace transform_cache_test
}  // namespace brevanto
