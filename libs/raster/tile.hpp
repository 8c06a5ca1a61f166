// Tiles: 256 x 256 blocks of pixel bytes shared by reference count, and the ordered map
// of them that a surface keeps.
//
// A tile lives in a block of its own with two atomic counts: strong holders (TileRef:
// surfaces, clones, undo states, workers) and observers (TileObserver: non-owning
// references that tell when the block has been released). The block's address is the
// tile's identity; it stays valid, and is never reused, while any observer lives.
//
// The sharing rule: a block that anyone besides its one writer can hold or observe is
// never modified. TileRef::make_mut enforces it with three cases:
//   shared (other strong holders)         -> the bytes are copied into a new block;
//   held only here, but observed          -> the bytes move, uncopied, to a new block and
//                                            the old block expires for its observers;
//   held only here and not observed       -> the block is written in place.
//
// A block may carry a note of its content extent against one default pixel (what
// TileRef::content_extent last found, for Surface::content_bounds or compose's
// bounds::content_bounds): the one per-tile record of that extent, so that an unchanged
// tile costs nothing the next time. The note is dropped whenever the block can be written
// (make_mut and try_make_mut, in all three cases) and when its bytes are released. The
// rule that keeps it true: the span make_mut returns is written before the surface's
// bounds are next read. A caller that keeps such a span across other calls (filling a new
// block later, in parallel) must not ask for bounds of a surface holding the block until
// it has written it. The note belongs to the block (a few dozen bytes beside 64 KiB or
// more) and is freed with it, so it is not one of the process's purgeable caches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"

namespace brevanto {

// Pixels in one tile: 256 rows of 256.
inline constexpr std::size_t kTilePixels = std::size_t{kTileSize} * kTileSize;

// The most bytes of a result's tile blocks a render makes at once before its workers start
// (TileRef::try_uninitialized_many): 1 GiB, a 16000 x 16000 8-bit RGBA result. Renders
// that make their result's blocks up front make larger results in groups of this size or
// leave the tiles past it to make their own.
inline constexpr std::size_t kPremadeBlockBytes = std::size_t{1} << 30;

class TileRef;
class TileObserver;

// The half-open extent, in tile-local pixels (0..256), of the pixels of a tile that differ
// from a default pixel; all zero when none does.
struct TileExtent {
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
  bool operator==(const TileExtent&) const = default;
};

// The longest default pixel an extent note keeps (five 32-bit float samples fit).
inline constexpr std::size_t kExtentNoteDefaultBytes = 24;

// One tile's block: the pixel bytes (rows top to bottom, samples interleaved, encoded as
// the owning surface's format says) and the two counts. Only reachable through TileRef
// and TileObserver; never copied.
class Tile {
 public:
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;

  // The tile's bytes. Empty once the block has expired (no strong holder left).
  std::span<const std::uint8_t> data() const noexcept { return {bytes_, size_}; }
  std::size_t size() const noexcept { return size_; }

 private:
  friend class TileRef;
  friend class TileObserver;

  // An immutable note of the extent against one default pixel; published once, freed
  // only when no other holder can read it (the block written or released).
  struct ExtentNote {
    TileExtent extent;
    std::uint8_t default_len;
    std::uint8_t default_bytes[kExtentNoteDefaultBytes];
  };

  Tile(std::uint8_t* bytes, std::size_t size) noexcept : bytes_(bytes), size_(size) {}
  ~Tile() { drop_note(); }
  void drop_note() noexcept {
    // Relaxed first: most blocks written carry no note, and the exchange costs more.
    if (note_.load(std::memory_order_relaxed) != nullptr)
      delete note_.exchange(nullptr, std::memory_order_acq_rel);
  }

  // Strong holders. The block's bytes are freed when this reaches zero.
  std::atomic<std::size_t> strong_{1};
  // Observers, plus one on behalf of all strong holders together while any exists; the
  // block itself is freed when this reaches zero.
  std::atomic<std::size_t> weak_{1};
  std::uint8_t* bytes_;
  std::size_t size_;
  std::atomic<const ExtentNote*> note_{nullptr};
  // The rows of the block (of kTileSize) outside which every byte is zero, as its one
  // writer noted them (TileRef::note_zero_outside_rows); all rows unless noted. Written
  // only while the block is exclusive, read when it is released: a released block kept
  // for reuse clears only these rows when it is handed out cleared again, and one handed
  // out uninitialised (try_uninitialized_many) carries them to its next writer.
  std::uint16_t dirty_from_ = 0, dirty_to_ = kTileSize;
};

// A strong (owning) reference to a tile block; null when default-constructed or moved
// from. Copying shares the block.
class TileRef {
 public:
  TileRef() noexcept = default;
  TileRef(const TileRef& o) noexcept : p_(o.p_) {
    if (p_) p_->strong_.fetch_add(1, std::memory_order_relaxed);
  }
  TileRef(TileRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TileRef& operator=(const TileRef& o) noexcept {
    TileRef(o).swap(*this);
    return *this;
  }
  TileRef& operator=(TileRef&& o) noexcept {
    TileRef(std::move(o)).swap(*this);
    return *this;
  }
  ~TileRef() {
    if (p_) release(p_);
  }

  // A new block of `size` zero bytes. Aborts when the memory cannot be had.
  static TileRef zeroed(std::size_t size);
  static std::expected<TileRef, AllocationError> try_zeroed(std::size_t size);
  // A block of `size` zero bytes for a writer that writes a small part of it (a line of
  // text in its tile): a released block with the rows its last writer noted cleared, as a
  // zero fill takes, else, for a block of whole pages from 64 KiB to 2 MiB (every tile's),
  // one of pages the system has not given yet, of which only those the writer touches
  // become resident, each at its first write (a clear of the whole block would cost as
  // much as writing it).
  static std::expected<TileRef, AllocationError> try_sparse_zeroed(std::size_t size);
  // The same for a writer that writes rows [from, to) of the block's kTileSize rows and no
  // other: when the pool has none, a block whose pages under those rows the reserve of
  // zeroed pages (set_zeroed_page_reserve) made present ahead, on a thread of its own, so
  // that the writer's first writes do not fault. Such a block lies at any row offset in a
  // slot of address space of its own (not page-aligned); it reads as zero and is released
  // like any other. Without the reserve, or with none fitting, as the form above.
  static std::expected<TileRef, AllocationError> try_sparse_zeroed(std::size_t size, std::uint32_t from,
                                                                   std::uint32_t to);
  // A new block of `size` bytes whose contents are unspecified, for a caller that writes
  // every byte (through make_mut, which leaves the new block in place) before anyone else
  // can see it: a tile decoded from a file costs no zero-fill pass.
  static std::expected<TileRef, AllocationError> try_uninitialized(std::size_t size);
  // `count` blocks as try_uninitialized makes them, for a caller that makes many at once (a
  // whole result's tiles): the pool's released blocks first, the rest carved from one
  // mapping when they come to 8 MiB or more, aligned to 2 MiB with the huge page hint, so
  // that their first writes fault in a huge page at a time rather than 512 small ones. A
  // carved block is released like any other; when the pool does not keep it its pages go
  // back to the system at once, and the mapping goes with its last block. On failure no
  // block is kept.
  static std::expected<std::vector<TileRef>, AllocationError> try_uninitialized_many(std::size_t size,
                                                                                     std::size_t count);
  // A new block of `size` bytes holding `pixel` repeated (a zeroed block when every byte
  // of `pixel` is zero). `size` is a multiple of the pixel's length.
  static TileRef filled(std::size_t size, std::span<const std::uint8_t> pixel);
  static std::expected<TileRef, AllocationError> try_filled(std::size_t size,
                                                            std::span<const std::uint8_t> pixel);

  void swap(TileRef& o) noexcept { std::swap(p_, o.p_); }
  void reset() noexcept { TileRef().swap(*this); }

  explicit operator bool() const noexcept { return p_ != nullptr; }
  const Tile* get() const noexcept { return p_; }
  const Tile& operator*() const noexcept { return *p_; }
  const Tile* operator->() const noexcept { return p_; }

  std::span<const std::uint8_t> data() const noexcept {
    return p_ ? p_->data() : std::span<const std::uint8_t>{};
  }
  std::size_t size() const noexcept { return p_ ? p_->size_ : 0; }

  // The tile's identity: the address of its block (0 for null).
  std::uintptr_t identity() const noexcept { return reinterpret_cast<std::uintptr_t>(p_); }

  // Strong holders of the block, this one included (0 for null). A snapshot only.
  std::size_t use_count() const noexcept {
    return p_ ? p_->strong_.load(std::memory_order_acquire) : 0;
  }
  // Live observers of the block. A snapshot only.
  std::size_t observer_count() const noexcept;

  // A new observer of this block. Precondition: not null.
  TileObserver observe() const;

  // The extent noted for this block against the default pixel `def`, or nullopt when
  // none is noted for exactly those bytes. Null references have none.
  std::optional<TileExtent> noted_extent(std::span<const std::uint8_t> def) const noexcept;
  // Notes `e` as the block's extent against `def`, unless a note is already there (the
  // first one stays) or `def` is longer than kExtentNoteDefaultBytes. The caller scanned
  // the block's current bytes. Safe from any number of threads holding the block.
  void note_extent(std::span<const std::uint8_t> def, TileExtent e) const noexcept;
  // The extent of the block's pixels that differ from `def`: the noted one when a note
  // for exactly those bytes is there, else found by one scan of the block and noted.
  // `def_row` is the caller's scratch for `def` repeated across a tile row, refilled at a
  // scan unless it holds just that, so one vector may serve any defaults. Safe from any
  // number of threads holding the block. Precondition: not null; the block holds one
  // whole tile of def.size()-byte pixels ("tile length mismatch").
  TileExtent content_extent(std::span<const std::uint8_t> def, std::vector<std::uint8_t>& def_row) const;

  // Makes this reference the block's only holder with no observers (copying or moving
  // the bytes as the three cases above say) and returns its bytes for writing; the
  // block's extent note is dropped. Precondition: not null. Aborts when a copy cannot be
  // allocated.
  std::span<std::uint8_t> make_mut();
  // The same; when the copy cannot be allocated, returns OutOfMemory with the tile's
  // length and leaves this reference as it was.
  std::expected<std::span<std::uint8_t>, AllocationError> try_make_mut();
  // Notes that every byte of the block outside rows [from, to) (of kTileSize rows) is
  // zero, so that when it is released and kept for reuse, handing it out cleared clears
  // those rows alone. Only the block's writer, holding it alone, may note it, right after
  // writing it (make_mut and try_make_mut drop the note, as they drop the extent note).
  // A block whose length is not a whole number of rows keeps all its rows.
  void note_zero_outside_rows(std::uint32_t from, std::uint32_t to) noexcept;
  // The rows [from, to) outside which every byte of the block is known to be zero: those
  // noted for a released block handed out again by try_uninitialized_many, all rows
  // otherwise. A writer that needs zero rows reads this before make_mut (which forgets it)
  // and clears only these. {0, 0} for null.
  std::pair<std::uint32_t, std::uint32_t> zero_outside_rows() const noexcept {
    if (!p_) return {0, 0};
    return {p_->dirty_from_, p_->dirty_to_};
  }

 private:
  friend class TileObserver;
  explicit TileRef(Tile* p) noexcept : p_(p) {}
  static void release(Tile* p) noexcept;
  // Case analysis of make_mut. Returns false when a copy was needed but failed.
  bool unshare(bool fallible);

  Tile* p_ = nullptr;
};

// A non-owning reference to a tile block: it keeps the block's identity (its address)
// valid, not its bytes, and tells when the last strong holder has released the block.
class TileObserver {
 public:
  TileObserver() noexcept = default;
  TileObserver(const TileObserver& o) noexcept : p_(o.p_) {
    if (p_) p_->weak_.fetch_add(1, std::memory_order_relaxed);
  }
  TileObserver(TileObserver&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TileObserver& operator=(TileObserver o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TileObserver() {
    if (p_) release(p_);
  }

  // True when no strong holder is left (or for a null observer).
  bool expired() const noexcept {
    return !p_ || p_->strong_.load(std::memory_order_acquire) == 0;
  }
  // A strong reference to the block, or null when it has expired.
  TileRef lock() const noexcept;
  // The identity of the observed block (0 for null); the same value TileRef::identity
  // gave while the block was alive.
  std::uintptr_t identity() const noexcept { return reinterpret_cast<std::uintptr_t>(p_); }

 private:
  friend class TileRef;
  explicit TileObserver(Tile* p) noexcept : p_(p) {}
  static void release(Tile* p) noexcept;

  Tile* p_ = nullptr;
};

// Released tile blocks (at least 64 KiB, up to the pool's budget in all) are kept for the
// next uninitialised block, copy or filled block of the same size (a zero fill clears the
// block it takes; zeroed blocks are always fresh pages), so that a repeated filter or
// preview writes its result into pages already present. A block taken from the pool is
// one its new holder writes whole before anyone reads it, so it never shows what it held.
// These report the bytes kept and free them all (returning how many bytes were freed), for
// memory reports and pressure. When the system refuses a block's memory, the kept blocks
// are freed and the request made once more.
std::size_t pooled_tile_bytes() noexcept;
std::size_t purge_tile_blocks() noexcept;
// The pool's budget in bytes: kDefaultTilePoolBytes until the session sets it from the
// memory preference. Blocks beyond a smaller budget are freed at once.
inline constexpr std::size_t kDefaultTilePoolBytes = std::size_t{96} << 20;
void set_tile_pool_budget(std::size_t bytes) noexcept;
std::size_t tile_pool_budget() noexcept;
// The memory kept for reuse, bounded at once: the pool of large blocks (base/block_pool),
// this tile pool and the freed blocks the allocator's heaps keep (base/heap_retention),
// each at `bytes`. The session sets it from its memory preference (a sixteenth of it).
void set_kept_block_budgets(std::uint64_t bytes);

// The reserve of zeroed pages for writers of a few rows of a block (the form of
// TileRef::try_sparse_zeroed that names the rows): windows of pages made present ahead by
// a thread of its own, "brevanto-zeros", started by the first such writer, up to `bytes`
// of pages (0, the default, keeps no reserve). set_kept_block_budgets sets it to a
// sixty-fourth of its bound, at most kMaxZeroedPageReserve. zeroed_page_reserve_bytes
// tells the bytes of its pages (the cache list's "tile blocks" counts them with the pool's),
// purge_tile_blocks and a purge of every cache release them (the filler makes them again
// when a writer next asks); stop_zeroed_page_reserve, at shutdown, stops the filler and
// releases them (a writer that asks after it starts the filler again).
inline constexpr std::size_t kMaxZeroedPageReserve = std::size_t{4} << 20;
void set_zeroed_page_reserve(std::size_t bytes) noexcept;
std::size_t zeroed_page_reserve() noexcept;
std::size_t zeroed_page_reserve_bytes() noexcept;
void stop_zeroed_page_reserve() noexcept;

// Fills `dst` with `pixel` repeated; dst.size() is a multiple of pixel.size() (> 0).
void fill_pattern(std::span<std::uint8_t> dst, std::span<const std::uint8_t> pixel) noexcept;

// The refusal of a tile whose length does not match the map's tiles.
struct TileLengthError {
  std::size_t expected = 0;
  std::size_t actual = 0;  // 0 for a null tile
  std::string message() const;
  bool operator==(const TileLengthError&) const = default;
};

// The ordered map from tile coordinate to shared tile of one surface (column first, then
// row). Every tile in it holds exactly tile_bytes() bytes: insert refuses any other.
//
// A map carries a change stamp, so that a map and its copies can be recognised as holding
// the same entries without walking them (the undo history's tile account pairs many such
// surfaces on every step). The rule: two maps answer the same stamp() only when one was
// copied from the other, or both from a third, and neither has been edited since. A copy
// takes its source's stamp (giving the source one first when it has none); every access
// that can change an entry or replace a block (insert, take, erase, clear, and the
// surface's writes through edit()) clears the map's stamp, and the next stamp() or copy
// draws a fresh one. The stamp speaks of which blocks sit where, not of their bytes: a
// block written in place through an exclusive reference keeps its identity, and that write
// too goes through edit(). Reading or drawing a stamp is safe from several threads reading
// one map; an edit needs the map to itself, as every write does.
class TileMap {
 public:
  using Map = std::map<TileCoord, TileRef>;
  using value_type = Map::value_type;
  using const_iterator = Map::const_iterator;
  using iterator = const_iterator;  // entries are replaced through insert, never in place

  explicit TileMap(std::size_t tile_bytes) : tile_bytes_(tile_bytes) {}
  TileMap(const TileMap& o) : map_(o.map_), tile_bytes_(o.tile_bytes_), stamp_(o.stamp()) {}
  TileMap(TileMap&& o) noexcept
      : map_(std::move(o.map_)), tile_bytes_(o.tile_bytes_), stamp_(o.stamp_.exchange(0, std::memory_order_relaxed)) {}
  TileMap& operator=(const TileMap& o) {
    if (this == &o) return *this;
    edit() = o.map_;  // a copy that fails part way leaves no stamp behind
    tile_bytes_ = o.tile_bytes_;
    stamp_.store(o.stamp(), std::memory_order_relaxed);
    return *this;
  }
  TileMap& operator=(TileMap&& o) noexcept {
    if (this == &o) return *this;
    map_ = std::move(o.map_);
    o.map_.clear();  // a moved-from map holds nothing, whatever its stamp said
    tile_bytes_ = o.tile_bytes_;
    stamp_.store(o.stamp_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  ~TileMap() = default;

  // Bytes of every tile in this map: 65,536 x bytes per pixel.
  std::size_t tile_bytes() const noexcept { return tile_bytes_; }

  const_iterator begin() const noexcept { return map_.begin(); }
  const_iterator end() const noexcept { return map_.end(); }
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }

  // The tile stored at `c`, or null.
  const TileRef* find(TileCoord c) const {
    auto it = map_.find(c);
    return it == map_.end() ? nullptr : &it->second;
  }
  bool contains(TileCoord c) const { return map_.contains(c); }

  // Stores `tile` at `c`, replacing and releasing what was there. A null tile or one of
  // another length is refused and the map left unchanged.
  std::expected<void, TileLengthError> insert(TileCoord c, TileRef tile);
  // Removes the entry at `c` and hands its reference over (null when none was stored).
  TileRef take(TileCoord c);
  // Removes the entry at `c`; true when there was one.
  bool erase(TileCoord c) { return edit().erase(c) != 0; }
  void clear() noexcept { edit().clear(); }

  // The change stamp (never 0) under the rule above; draws a fresh one when the map has
  // none.
  std::uint64_t stamp() const noexcept;

  // Same entries in the same order, each pair the same block or tiles of the same bytes.
  friend bool operator==(const TileMap& a, const TileMap& b);

 private:
  friend class Surface;
  // The entries, for a change: clears the stamp first.
  Map& edit() noexcept {
    stamp_.store(0, std::memory_order_relaxed);
    return map_;
  }

  Map map_;
  std::size_t tile_bytes_;
  mutable std::atomic<std::uint64_t> stamp_{0};  // 0: none drawn since the last edit
};

namespace detail {
// Fault injection for tests of the fallible operations: while a guard lives, the calling
// thread's pixel-sized allocations succeed `allowed` more times and then fail.
class [[nodiscard]] FailPixelAllocations {
 public:
  explicit FailPixelAllocations(std::size_t allowed);
  ~FailPixelAllocations();
  FailPixelAllocations(const FailPixelAllocations&) = delete;
  FailPixelAllocations& operator=(const FailPixelAllocations&) = delete;

 private:
  long long previous_;
};

// Writes `byte` over every block the pool of released tile blocks keeps (a test hook).
void fill_pooled_tile_blocks(std::uint8_t byte) noexcept;
// Fault injection for tests of a refused request: while a guard lives, the calling thread's
// next `count` requests of pixel bytes from the system are answered as refused (before the
// kept blocks are freed and the request made again).
class [[nodiscard]] RefuseSystemBlocks {
 public:
  explicit RefuseSystemBlocks(std::size_t count);
  ~RefuseSystemBlocks();
  RefuseSystemBlocks(const RefuseSystemBlocks&) = delete;
  RefuseSystemBlocks& operator=(const RefuseSystemBlocks&) = delete;

 private:
  std::size_t previous_;
};
// Consumes one refusal; true when the next system request is to be refused.
bool system_request_refused() noexcept;
// The mappings that carved blocks (TileRef::try_uninitialized_many) keep alive.
std::size_t block_run_count() noexcept;
// The mappings that zeroed blocks of fresh pages (TileRef::try_sparse_zeroed with the pool
// empty) keep alive, the open ones included.
std::size_t zero_run_count() noexcept;
// Waits until the reserve of zeroed pages is full and its filler idle (or no filler runs);
// the windows it keeps; the blocks it has served since the process began.
void wait_zeroed_page_reserve() noexcept;
std::size_t zeroed_page_windows() noexcept;
std::size_t zeroed_page_windows_served() noexcept;
// The calls that gave freed blocks' pages back to the system since the process began
// (the neighbours freed one after another go back in one; purge_tile_blocks gives back
// any still pending).
std::size_t freed_block_give_backs() noexcept;
// Gives back the pages of freed blocks still pending.
void give_back_freed_blocks() noexcept;
// Consumes one allowance; false when the next pixel allocation is to fail.
bool pixel_allocation_allowed() noexcept;
}  // namespace detail

}  // namespace brevanto
