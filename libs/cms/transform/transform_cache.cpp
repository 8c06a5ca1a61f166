/*
 * Looks up a transform by key in one process-wide cache and builds it on a miss. Success and
 * failure travel in the same shared result, so an error reaches the caller by the same path as a
 * transform.
 */
#include "cms/transform/transform_cache.hpp"

#include "base/cache.hpp"
#include "base/siphash.hpp"

namespace brevanto::transform {
namespace {

struct CacheKey {
  std::uint64_t source = 0;
  std::uint64_t destination = 0;
  TransformOptions options;
  bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
  std::size_t operator()(const CacheKey& k) const {
    siphash::Hasher13 h;
    h.write_u64(k.source);
    h.write_u64(k.destination);
    // Intent takes the low bits, the two flags bits 8 and 16: intent 1 with only bpc set gives
    // 257.
    h.write_u64(static_cast<std::uint64_t>(k.options.intent) |
                std::uint64_t{k.options.bpc} << 8 | std::uint64_t{k.options.full_precision} << 16);
    return static_cast<std::size_t>(h.finish());
  }
};

using Built = std::shared_ptr<const std::expected<std::shared_ptr<const Transform>, CmsError>>;

// Before a transform is kept in a cache already holding more than 64, every entry goes.
struct EmptyWhenFull : KeepAll {
  template <class K>
  bool store(auto& ledger, const K& /*key*/, std::uint64_t /*bytes*/) {
    // The test is strict, so at 64 entries a 65th still goes in, and the next store clears them
    // all.
    if (ledger.entries() > 64) ledger.evict_if([](const Built&) { return true; });
    return true;
  }
};

using TransformCache = KeyedCache<CacheKey, Built, EmptyWhenFull, CacheKeyHash>;

TransformCache& the_cache() {
  static TransformCache cache("colour transforms");
  return cache;
}

}  // namespace

std::expected<std::shared_ptr<const Transform>, CmsError> cached(
    const profile::Profile& source, const profile::Profile& destination,
    TransformOptions options) {
  const CacheKey key{source.content_hash(), destination.content_hash(), options};
  const Built built = the_cache().get(key, [&] {
    auto t = Transform::with_options(source, destination, options);
    Computed<Built> out;
    out.keep = t.has_value();
    if (t) {
      out.value = std::make_shared<const Built::element_type>(
          std::make_shared<const Transform>(std::move(*t)));
      // A nominal size: the store policy counts entries and ignores bytes.
      out.bytes = 1;
    } else {
      out.value = std::make_shared<const Built::element_type>(std::unexpected(t.error()));
    }
    return out;
  });
  // Copies the inner shared pointer, so a caller's transform outlives its eviction.
  return *built;
}

std::size_t cached_count() { return the_cache().size(); }

}  // namespace brevanto::transform
