// The pattern tiles of one render: built by every render entry point over the document's
// pattern list, shared read-only by the render's tiles through the render context, and
// dropped with the render. Tiles are built lazily on first request, each at most once,
// and cached within a byte budget and a count of 64; patterns beyond either are built
// anew on every request (pattern_tiles.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "color/color.hpp"
#include "doc/model/pattern.hpp"

namespace brevanto {

namespace pattern {
struct PatternTile;
}

struct PreparedPatterns {
  std::vector<pattern::Pattern> patterns;  // the document's patterns (tiles shared)
  std::uint64_t budget = 0;                // bytes the cached tiles may take (16 per pixel)
  ColorMode mode = ColorMode::Rgb;         // the mode the patterns are shown in

  // The tile of the pattern found by id, then name (pattern::find), shown in `mode`;
  // nothing when no pattern matches, when it has no pixels, or when its tile cannot be
  // built (too large to allocate). Safe to call from many threads at once.
  std::shared_ptr<const pattern::PatternTile> get(std::string_view id, std::string_view name) const;

  // The cache behind get (pattern_tiles.cpp), keyed by the pattern's position in
  // `patterns`, listed in the cache registry while the record lives. Moving the record
  // moves the cache; it is not copied.
  class Cache {
   public:
    Cache();
    ~Cache();
    Cache(Cache&&) noexcept;
    Cache& operator=(Cache&&) noexcept;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    struct State;
    State* state() const { return state_.get(); }

   private:
    std::unique_ptr<State> state_;
  };
  Cache cache{};
};

// The budget every render entry point gives its pattern tiles: 64 MiB.
inline constexpr std::uint64_t kPatternBudget = 67'108'864;

}  // namespace brevanto
