#include "raster/tile.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/cache_registry.hpp"
#include "base/sanitizers.hpp"
#if BREVANTO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace brevanto {

std::string AllocationError::message() const {
  if (kind == Kind::TooLarge) return "requested surface allocation is too large";
  return "not enough memory to allocate " + std::to_string(bytes) + " bytes";
}

std::string TileLengthError::message() const {
  if (actual == 0) return "a null tile cannot be stored in a tile map";
  return "tile of " + std::to_string(actual) + " bytes does not fit a map of " +
         std::to_string(expected) + "-byte tiles";
}

namespace detail {

namespace {
// Remaining pixel allocations allowed on this thread; negative means no limit.
thread_local long long t_allowed = -1;
}  // namespace

FailPixelAllocations::FailPixelAllocations(std::size_t allowed) : previous_(t_allowed) {
  t_allowed = static_cast<long long>(allowed);
}
FailPixelAllocations::~FailPixelAllocations() { t_allowed = previous_; }

bool pixel_allocation_allowed() noexcept {
  if (t_allowed < 0) return true;
  if (t_allowed == 0) return false;
  --t_allowed;
  return true;
}

}  // namespace detail

namespace {

[[noreturn]] void allocation_failed(std::size_t size) {
  std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
  std::abort();
}

// Released blocks of tile size kept for the next block of the same size whose bytes the
// caller writes anyway (uninitialised blocks and copies). A whole-document conversion makes
// and drops hundreds of such blocks; taking them from here spares the first touch of fresh
// pages and the heap trimming between conversions. The pool is bounded by bytes; what does
// not fit is freed as before. Under AddressSanitizer the pooled bytes are poisoned, so a use
// after release is still caught. It is on the cache list as "tile blocks", so a purge of
// every cache gives the memory back.
class TileBlockPool {
 public:
  TileBlockPool()
      : enrollment_(caches::Hooks{"tile blocks", [this] { return std::uint64_t{held()}; },
                                  [this] { return count(); }, [this] { return std::uint64_t{purge()}; }}) {}
  std::uint8_t* take(std::size_t size) {
    if (size < kMinBlock) return nullptr;
    std::lock_guard lock(mutex_);
    for (Shelf& shelf : shelves_) {
      if (shelf.size != size || shelf.blocks.empty()) continue;
      std::uint8_t* b = shelf.blocks.back();
      shelf.blocks.pop_back();
      held_ -= size;
#if BREVANTO_ADDRESS_SANITIZER
      ASAN_UNPOISON_MEMORY_REGION(b, size);
#endif
      return b;
    }
    return nullptr;
  }
  // True when the pool keeps the block; false when the caller frees it.
  bool give(std::uint8_t* b, std::size_t size) noexcept {
    if (size < kMinBlock || size > kBudget) return false;
    // While every cache is purged, blocks that other caches release are freed, not kept:
    // the pool may have been emptied before them.
    if (caches::purge_running()) return false;
    std::lock_guard lock(mutex_);
    if (held_ + size > kBudget) return false;
    Shelf* shelf = nullptr;
    for (Shelf& s : shelves_)
      if (s.size == size) shelf = &s;
    try {
      if (shelf == nullptr) {
        if (shelves_.size() >= kMaxShelves) return false;
        shelf = &shelves_.emplace_back(Shelf{size, {}});
      }
      shelf->blocks.push_back(b);
    } catch (...) {
      return false;  // no room for the entry: the block is freed
    }
    held_ += size;
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(b, size);
#endif
    return true;
  }
  std::size_t purge() noexcept {
    std::lock_guard lock(mutex_);
    const std::size_t freed = held_;
    for (Shelf& shelf : shelves_) {
      for (std::uint8_t* b : shelf.blocks) {
#if BREVANTO_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(b, shelf.size);
#endif
        std::free(b);
      }
      shelf.blocks.clear();
    }
    held_ = 0;
    return freed;
  }
  std::size_t held() noexcept {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::size_t count() noexcept {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Shelf& shelf : shelves_) n += shelf.blocks.size();
    return n;
  }

 private:
  struct Shelf {
    std::size_t size;
    std::vector<std::uint8_t*> blocks;
  };
  static constexpr std::size_t kMinBlock = 65536;          // one 8-bit grey tile
  static constexpr std::size_t kBudget = std::size_t{96} << 20;  // a 4000 x 3000 CMYK document and more
  static constexpr std::size_t kMaxShelves = 16;           // distinct tile sizes kept
  std::mutex mutex_;
  std::vector<Shelf> shelves_;
  std::size_t held_ = 0;
  caches::Enrollment enrollment_;  // last: withdrawn first (the pool is never destroyed)
};

// Never destroyed: blocks are released until the very end of the process.
TileBlockPool& tile_block_pool() {
  static TileBlockPool* pool = new TileBlockPool;
  return *pool;
}
// Made before main, so that the pool's enrollment never runs from a cache purge that
// releases tiles (the cache list is locked while it purges).
[[maybe_unused]] const bool g_tile_block_pool_made = (tile_block_pool(), true);

// Pixel bytes for one block, zeroed when asked; null when the memory cannot be had.
std::uint8_t* allocate_bytes(std::size_t size, bool zeroed) {
  if (!detail::pixel_allocation_allowed()) return nullptr;
  if (!zeroed)
    if (std::uint8_t* b = tile_block_pool().take(size)) return b;
  void* p = zeroed ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

std::size_t pooled_tile_bytes() noexcept { return tile_block_pool().held(); }
std::size_t purge_tile_blocks() noexcept { return tile_block_pool().purge(); }

void fill_pattern(std::span<std::uint8_t> dst, std::span<const std::uint8_t> pixel) noexcept {
  const std::size_t n = pixel.size();
  if (dst.empty() || n == 0) return;
  std::memcpy(dst.data(), pixel.data(), std::min(n, dst.size()));
  // Double the filled prefix with each copy; source and destination never overlap.
  std::size_t done = std::min(n, dst.size());
  while (done < dst.size()) {
    const std::size_t c = std::min(done, dst.size() - done);
    std::memcpy(dst.data() + done, dst.data(), c);
    done += c;
  }
}

// ---- TileRef --------------------------------------------------------------------------

std::expected<TileRef, AllocationError> TileRef::try_zeroed(std::size_t size) {
  std::uint8_t* b = allocate_bytes(size, true);
  if (!b) return std::unexpected(AllocationError::out_of_memory(size));
  return TileRef(new Tile(b, size));
}

std::expected<TileRef, AllocationError> TileRef::try_uninitialized(std::size_t size) {
  std::uint8_t* b = allocate_bytes(size, false);
  if (!b) return std::unexpected(AllocationError::out_of_memory(size));
  return TileRef(new Tile(b, size));
}

TileRef TileRef::zeroed(std::size_t size) {
  auto t = try_zeroed(size);
  if (!t) allocation_failed(size);
  return std::move(*t);
}

std::expected<TileRef, AllocationError> TileRef::try_filled(std::size_t size,
                                                            std::span<const std::uint8_t> pixel) {
  const bool nonzero = std::any_of(pixel.begin(), pixel.end(), [](std::uint8_t b) { return b; });
  // A zero pixel keeps the zeroed allocation as it is: no fill pass.
  std::uint8_t* b = allocate_bytes(size, !nonzero);
  if (!b) return std::unexpected(AllocationError::out_of_memory(size));
  if (nonzero) fill_pattern({b, size}, pixel);
  return TileRef(new Tile(b, size));
}

TileRef TileRef::filled(std::size_t size, std::span<const std::uint8_t> pixel) {
  auto t = try_filled(size, pixel);
  if (!t) allocation_failed(size);
  return std::move(*t);
}

void TileRef::release(Tile* p) noexcept {
  // acq_rel: this holder's reads of the bytes happen before whoever frees or next writes
  // them (a writer checks the count with acquire).
  if (p->strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (!tile_block_pool().give(p->bytes_, p->size_)) std::free(p->bytes_);
    p->bytes_ = nullptr;
    p->size_ = 0;
    p->drop_note();  // no holder is left to read it
    if (p->weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
  }
}

std::optional<TileExtent> TileRef::noted_extent(std::span<const std::uint8_t> def) const noexcept {
  if (!p_) return std::nullopt;
  // Acquire: the note's fields were written before it was published.
  const Tile::ExtentNote* n = p_->note_.load(std::memory_order_acquire);
  if (n == nullptr || n->default_len != def.size()) return std::nullopt;
  if (!def.empty() && std::memcmp(n->default_bytes, def.data(), def.size()) != 0) return std::nullopt;
  return n->extent;
}

void TileRef::note_extent(std::span<const std::uint8_t> def, TileExtent e) const noexcept {
  if (!p_ || def.size() > kExtentNoteDefaultBytes) return;
  if (p_->note_.load(std::memory_order_relaxed) != nullptr) return;
  auto* n = new (std::nothrow) Tile::ExtentNote{};
  if (n == nullptr) return;  // a missing note only costs the next scan
  n->extent = e;
  n->default_len = static_cast<std::uint8_t>(def.size());
  if (!def.empty()) std::memcpy(n->default_bytes, def.data(), def.size());
  const Tile::ExtentNote* none = nullptr;
  if (!p_->note_.compare_exchange_strong(none, n, std::memory_order_acq_rel, std::memory_order_acquire))
    delete n;  // another holder noted the block first
}

std::size_t TileRef::observer_count() const noexcept {
  if (!p_) return 0;
  const std::size_t w = p_->weak_.load(std::memory_order_acquire);
  return w > 0 ? w - 1 : 0;  // minus the share of the strong holders (this one among them)
}

TileObserver TileRef::observe() const {
  p_->weak_.fetch_add(1, std::memory_order_relaxed);
  return TileObserver(p_);
}

bool TileRef::unshare(bool fallible) {
  Tile* t = p_;
  // The strong count is read before the observer count. A holder that makes an observer
  // and then drops its strong reference made the observer before its release; seeing
  // that release here (acquire) therefore guarantees seeing the observer below.
  // An observer may lock the block and then drop itself between the two reads: the
  // observer count then reads 1 although a second strong holder exists. Its lock came
  // before its release, and seeing that release (acquire) makes the strong count read
  // again below see the lock, so the block counts as exclusive only when both reads hold.
  if (t->strong_.load(std::memory_order_acquire) == 1) {
    if (t->weak_.load(std::memory_order_acquire) == 1 && t->strong_.load(std::memory_order_acquire) == 1) {
      // Exclusive: written in place, so what was noted about its bytes no longer holds.
      // No other holder exists to read the note meanwhile.
      t->drop_note();
      return true;
    }
    // Observed only. Retire the block by taking its last strong count from 1 to 0, so
    // that no observer can lock it any more, then move the bytes to a new block.
    std::size_t one = 1;
    if (t->strong_.compare_exchange_strong(one, 0, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      Tile* moved = new Tile(t->bytes_, t->size_);  // no note: its bytes are about to change
      t->bytes_ = nullptr;
      t->size_ = 0;
      t->drop_note();
      if (t->weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
      p_ = moved;
      return true;
    }
    // An observer locked the block in the meantime: it is shared now, so copy.
  }
  std::uint8_t* b = allocate_bytes(t->size_, false);
  if (!b) {
    if (!fallible) allocation_failed(t->size_);
    return false;
  }
  std::memcpy(b, t->bytes_, t->size_);
  p_ = new Tile(b, t->size_);
  release(t);
  return true;
}

std::span<std::uint8_t> TileRef::make_mut() {
  unshare(false);
  return {p_->bytes_, p_->size_};
}

std::expected<std::span<std::uint8_t>, AllocationError> TileRef::try_make_mut() {
  if (!unshare(true)) return std::unexpected(AllocationError::out_of_memory(p_->size_));
  return std::span<std::uint8_t>{p_->bytes_, p_->size_};
}

// ---- TileObserver ---------------------------------------------------------------------

TileRef TileObserver::lock() const noexcept {
  if (!p_) return {};
  std::size_t s = p_->strong_.load(std::memory_order_acquire);
  while (s != 0) {
    if (p_->strong_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
      return TileRef(p_);
  }
  return {};
}

void TileObserver::release(Tile* p) noexcept {
  if (p->weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}

// ---- TileMap --------------------------------------------------------------------------

std::expected<void, TileLengthError> TileMap::insert(TileCoord c, TileRef tile) {
  if (!tile || tile.size() != tile_bytes_)
    return std::unexpected(TileLengthError{tile_bytes_, tile.size()});
  edit().insert_or_assign(c, std::move(tile));
  return {};
}

TileRef TileMap::take(TileCoord c) {
  auto it = map_.find(c);
  if (it == map_.end()) return {};
  TileRef t = std::move(it->second);
  edit().erase(it);
  return t;
}

namespace {
// The source of fresh map stamps: each value is drawn once, so a stamp is shared only by
// copying.
std::atomic<std::uint64_t> next_map_stamp{1};
}  // namespace

std::uint64_t TileMap::stamp() const noexcept {
  std::uint64_t s = stamp_.load(std::memory_order_relaxed);
  if (s != 0) return s;
  const std::uint64_t fresh = next_map_stamp.fetch_add(1, std::memory_order_relaxed);
  // Several readers may draw at once: the first to store wins, and the others answer its
  // value.
  if (stamp_.compare_exchange_strong(s, fresh, std::memory_order_relaxed)) return fresh;
  return s;
}

bool operator==(const TileMap& a, const TileMap& b) {
  if (a.map_.size() != b.map_.size()) return false;
  auto j = b.map_.begin();
  for (auto i = a.map_.begin(); i != a.map_.end(); ++i, ++j) {
    if (i->first != j->first) return false;
    if (i->second.get() == j->second.get()) continue;
    const auto da = i->second.data();
    const auto db = j->second.data();
    if (da.size() != db.size() || std::memcmp(da.data(), db.data(), da.size()) != 0)
      return false;
  }
  return true;
}

}  // namespace brevanto
