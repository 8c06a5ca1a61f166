#include "raster/tile.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "base/block_pool.hpp"
#include "base/cache_registry.hpp"
#include "base/heap_retention.hpp"
#include "base/huge_pages.hpp"
#include "base/sanitizers.hpp"
#include "base/thread.hpp"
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

namespace {
// System requests of pixel blocks still to be answered as refused on this thread.
thread_local std::size_t t_refused = 0;
}  // namespace

RefuseSystemBlocks::RefuseSystemBlocks(std::size_t count) : previous_(t_refused) { t_refused = count; }
RefuseSystemBlocks::~RefuseSystemBlocks() { t_refused = previous_; }

bool system_request_refused() noexcept {
  if (t_refused == 0) return false;
  --t_refused;
  return true;
}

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

// Runs: one mapping carved into blocks of one size, for a caller that makes a whole
// result's blocks at once (TileRef::try_uninitialized_many). The mapping is aligned to
// 2 MiB and carries the huge page hint, so that the result's first writes fault in a huge
// page at a time instead of 512 small ones. A carved block is released like any other
// (the pool may keep it and hand it out again); one the pool does not keep gives its pages
// back to the system at once, withdrawing the run's huge page hint, and the mapping is
// unmapped with its last block. Blocks are told apart by address: a block's bytes move
// from one Tile to another, never its kind.
class BlockRuns {
 public:
  static constexpr std::size_t kAlign = std::size_t{2} << 20;
  static constexpr std::size_t kMinRun = std::size_t{8} << 20;  // the huge page hint's own floor

  // `count` blocks of `size` bytes (a multiple of the page size) carved from one new
  // mapping, or an empty list when it cannot be had.
  std::vector<std::uint8_t*> carve(std::size_t size, std::size_t count) {
    std::vector<std::uint8_t*> out;
    std::size_t total = 0;
    if (size == 0 || size % 4096 != 0 || __builtin_mul_overflow(size, count, &total) || total < kMinRun ||
        total > (std::size_t{1} << 46))
      return out;
    try {
      out.reserve(count);
    } catch (...) {
      return {};
    }
    void* raw = mmap(nullptr, total + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return {};
    const auto r = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t begin = (r + kAlign - 1) & ~(kAlign - 1);
    // The slack before and after the aligned run goes back at once.
    if (begin > r) munmap(raw, begin - r);
    if (r + kAlign > begin) munmap(reinterpret_cast<void*>(begin + total), r + kAlign - begin);
    advise_huge_pages(reinterpret_cast<void*>(begin), total);
    try {
      const std::lock_guard lock(mutex_);
      runs_.emplace(begin, Run{begin + total, count, true, false});
      live_.store(runs_.size(), std::memory_order_relaxed);
    } catch (...) {
      munmap(reinterpret_cast<void*>(begin), total);
      return {};
    }
    for (std::size_t i = 0; i < count; ++i) out.push_back(reinterpret_cast<std::uint8_t*>(begin + i * size));
    return out;
  }

  // Frees a block made by any allocator here: a carved block's pages go back to the
  // system (and its mapping with its last block), any other block goes to std::free.
  void free_block(std::uint8_t* b, std::size_t size) noexcept {
    // Without a run no lock is taken. A block is only freed by a thread that holds it, so
    // its run, if it has one, is known to that thread (made by it or handed over with the
    // block): the relaxed load sees it.
    if (live_.load(std::memory_order_relaxed) == 0) {
      std::free(b);
      return;
    }
    const auto a = reinterpret_cast<std::uintptr_t>(b);
    std::uintptr_t begin = 0, end = 0;
    {
      const std::lock_guard lock(mutex_);
      auto it = runs_.upper_bound(a);
      if (it == runs_.begin() || a >= std::prev(it)->second.end) {
        std::free(b);
        return;
      }
      --it;
      begin = it->first, end = it->second.end;
      if (--it->second.live != 0) {
        // Under the lock, so that the last block's release cannot unmap the run (and the
        // addresses be mapped again by someone else) before these calls are done. A run
        // that gives pages back asks for no more huge pages: the kernel's background
        // collapse would otherwise fill the holes of a sparse run with zeroed pages.
        if (it->second.huge) {
          it->second.huge = false;
          madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);  // a hint only
        }
        if (it->second.slot != 0) {
          // A block of the reserve sits inside a slot of its own at any row offset: the
          // slot's pages go back, which holds the block's and no other's.
          const std::uintptr_t slot = begin + (a - begin) / it->second.slot * it->second.slot;
          give_back_locked(begin, slot, slot + it->second.slot);
        } else {
          give_back_locked(begin, a, a + size);  // the addresses stay the run's
        }
#if BREVANTO_ADDRESS_SANITIZER
        ASAN_POISON_MEMORY_REGION(b, size);  // a use after release is caught, as after std::free
#endif
        return;
      }
      if (pending_.run == begin) pending_ = Pending{};  // its pages go with the mapping
      runs_.erase(it);
      live_.store(runs_.size(), std::memory_order_relaxed);
    }
    // The last block: the whole run goes.
#if BREVANTO_ADDRESS_SANITIZER
    // The run's shadow is cleared before its addresses can be mapped again.
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(begin), end - begin);
#endif
    munmap(reinterpret_cast<void*>(begin), end - begin);
  }

  // A block of `size` bytes (a multiple of the page size, 64 KiB to 2 MiB) whose pages the
  // kernel has not given yet, so that it reads as zero: taken from the open zero run of
  // that size, a new run of 8 MiB when it has none left; null when none can be had. The run
  // asks for small pages, so a writer that touches a few rows of the block (a line of
  // text) faults in those rows' pages alone, where a cleared heap block costs a clear and
  // a fault of every page; pages never written are never resident. A run's blocks not yet
  // handed out count as held by it, so that its mapping stays while it is open.
  std::uint8_t* take_zero(std::size_t size) noexcept {
    if (size < kMinZeroBlock || size > kMaxZeroBlock || size % 4096 != 0) return nullptr;
    const std::lock_guard lock(mutex_);
    ZeroRun* open = nullptr;
    for (ZeroRun& z : zero_)
      if (z.size == size) open = &z;
    if (open == nullptr || open->next == open->end) {
      if (open == nullptr)
        for (ZeroRun& z : zero_)
          if (z.size == 0) open = &z;
      if (open == nullptr) return nullptr;  // as many sizes open as there are slots
      const std::size_t count = std::max<std::size_t>(1, kZeroRun / size), total = count * size;
      void* raw = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (raw == MAP_FAILED) return nullptr;
      const auto begin = reinterpret_cast<std::uintptr_t>(raw);
      madvise(raw, total, MADV_NOHUGEPAGE);  // a hint only
      try {
        runs_.emplace(begin, Run{begin + total, count, false, true});
      } catch (...) {
        munmap(raw, total);
        return nullptr;
      }
      live_.store(runs_.size(), std::memory_order_relaxed);
      *open = ZeroRun{size, begin, begin + total};
    }
    auto* b = reinterpret_cast<std::uint8_t*>(open->next);
    open->next += size;
    if (open->next == open->end) *open = ZeroRun{};  // every block handed out: the slot is free
    return b;
  }

  // True when b is a block of a zero run (take_zero).
  bool is_zero_block(const std::uint8_t* b) noexcept {
    if (live_.load(std::memory_order_relaxed) == 0) return false;
    const auto a = reinterpret_cast<std::uintptr_t>(b);
    const std::lock_guard lock(mutex_);
    auto it = runs_.upper_bound(a);
    if (it == runs_.begin()) return false;
    --it;
    return a < it->second.end && it->second.zero;
  }

  // ---- The reserve of zeroed windows ----
  //
  // A zeroed block for a writer of a few rows costs the first touch of the pages under
  // them: with the undo history keeping every old rendering, a Change All over a hundred
  // text layers faults in hundreds of fresh pages on the calling thread. The reserve has
  // those pages made ahead, on a thread of its own (the filler): a slot of twice the block
  // size whose window of pages in the middle is already written (zeroed by the kernel, so
  // it holds no byte of anyone's). A writer that says which rows it writes is handed a block
  // placed inside a slot so that those rows begin at the window: only the pages it writes
  // are resident, as with a block of fresh pages, and they are present already. The slot's
  // other pages are never touched. The window's size is the number of pages the last such
  // writer needed; a window is served to a writer that needs at least one page less than
  // it holds (at most one zero page resident beyond a fresh block's). The filler makes
  // windows up to the reserve's budget (the pages they hold), refills them when a writer
  // leaves fewer than half, and releases those of another size. A writer the reserve cannot
  // serve takes a block of fresh pages as before: an empty reserve costs it a look under
  // the lock it takes anyway, and one wake of the filler per refill.

  // A block of `size` bytes reading as zero for a writer of rows [from, to), placed on a
  // window of the reserve, or null when none fits (the block is then made as take_zero
  // makes it). Notes what the writer needed, so that the filler makes windows for it.
  std::uint8_t* take_window(std::size_t size, std::uint32_t from, std::uint32_t to) noexcept {
    if (size < kMinZeroBlock || size > kMaxZeroBlock || size % kTileSize != 0 || from >= to || to > kTileSize)
      return nullptr;
    const std::size_t row = size / kTileSize;
    const auto need = static_cast<std::uint32_t>(((to - from) * row + 4095) / 4096);
    std::uint8_t* b = nullptr;
    bool wake = false, start = false;
    {
      const std::lock_guard lock(mutex_);
      if (reserve_budget_ == 0 || need > kMaxWindowPages) return nullptr;
      want_block_ = size, want_pages_ = need;
      if (!windows_.empty() && window_block_ == size && windows_.back().pages <= need + 1) {
        const Window w = windows_.back();
        windows_.pop_back();
        reserve_bytes_.store(reserve_bytes_.load(std::memory_order_relaxed) - std::size_t{w.pages} * 4096,
                             std::memory_order_relaxed);
        ++served_;
        b = reinterpret_cast<std::uint8_t*>(w.slot + size - std::size_t{from} * row);
#if BREVANTO_ADDRESS_SANITIZER
        // The slot's bytes around the block are no one's: a write past the block is caught.
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(w.slot), static_cast<std::size_t>(b - reinterpret_cast<std::uint8_t*>(w.slot)));
        ASAN_POISON_MEMORY_REGION(b + size, w.slot + 2 * size - reinterpret_cast<std::uintptr_t>(b + size));
#endif
      }
      if (!filler_running_) {
        start = !filler_failed_;
        filler_running_ = start;
      } else if (!asked_ && (b == nullptr || windows_.size() * 2 < target_locked())) {
        asked_ = wake = true;  // short, or of another size: the filler sees to it
        idle_ = false;
      }
    }
    if (start) start_filler();
    if (wake) cv_.notify_one();
    return b;
  }

  // The reserve's budget in bytes of window pages (0: no reserve). The windows past a
  // smaller budget are released.
  void set_reserve_budget(std::size_t bytes) noexcept {
    {
      const std::lock_guard lock(mutex_);
      reserve_budget_ = bytes;
      if (filler_running_) asked_ = true, idle_ = false;  // the filler makes up the new target
    }
    if (bytes < reserve_bytes_.load(std::memory_order_relaxed)) release_reserve();
    cv_.notify_all();
  }
  std::size_t reserve_budget() noexcept {
    const std::lock_guard lock(mutex_);
    return reserve_budget_;
  }
  std::size_t reserve_bytes() const noexcept { return reserve_bytes_.load(std::memory_order_relaxed); }

  // Releases every window not handed out (their pages go back, a run with its last slot);
  // a batch the filler is making is dropped. Returns the bytes of their pages.
  std::size_t release_reserve() noexcept {
    std::vector<Window> gone;
    std::size_t size = 0;
    {
      const std::lock_guard lock(mutex_);
      ++generation_;
      gone.swap(windows_);
      size = window_block_;
      reserve_bytes_.store(0, std::memory_order_relaxed);
    }
    std::size_t bytes = 0;
    for (const Window& w : gone) {
      bytes += std::size_t{w.pages} * 4096;
      free_block(reinterpret_cast<std::uint8_t*>(w.slot + size), size);
    }
    {
      const std::lock_guard lock(mutex_);
      flush_given_back_locked();
    }
    return bytes;
  }

  // Stops the filler (waiting for the batch it is making) and releases the reserve. The
  // next writer that asks starts it again.
  void stop_reserve() noexcept {
    Thread t;
    {
      std::unique_lock lock(mutex_);
      // A filler being started is waited for, so that it is the one stopped.
      idle_cv_.wait(lock, [&] { return filler_.joinable() || !filler_running_; });
      stop_ = true;
      t = std::move(filler_);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
    {
      const std::lock_guard lock(mutex_);
      stop_ = false;
      filler_running_ = false;
      asked_ = false;
    }
    (void)release_reserve();
  }

  // Test hooks: waits until the filler is idle with the reserve full (or it cannot run);
  // the windows kept and the blocks served from them.
  void wait_reserve_filled() noexcept {
    std::unique_lock lock(mutex_);
    idle_cv_.wait(lock, [&] { return !filler_running_ || idle_; });
  }
  std::size_t reserve_windows() noexcept {
    const std::lock_guard lock(mutex_);
    return windows_.size();
  }
  std::size_t reserve_served() noexcept {
    const std::lock_guard lock(mutex_);
    return served_;
  }
  // Gives back the pages of freed blocks still pending; the calls made that gave freed
  // blocks' pages back (a hook for tests).
  void flush_given_back() noexcept {
    const std::lock_guard lock(mutex_);
    flush_given_back_locked();
  }
  std::size_t give_backs() noexcept {
    const std::lock_guard lock(mutex_);
    return give_backs_;
  }

  // Mappings alive that carved blocks keep (a hook for tests), and the zero runs.
  std::size_t count() noexcept {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(runs_.begin(), runs_.end(), [](const auto& r) { return !r.second.zero; }));
  }
  std::size_t zero_count() noexcept {
    const std::lock_guard lock(mutex_);
    return runs_.size() - static_cast<std::size_t>(std::count_if(runs_.begin(), runs_.end(), [](const auto& r) { return !r.second.zero; }));
  }

 private:
  // Freed blocks of a run give their pages back in one call per stretch of neighbours:
  // each call costs the process a flush of every thread's address translations, and a
  // document's tiles are released one after another from blocks that were handed out one
  // after another. A freed block's addresses are never handed out again (they stay its
  // run's until the run is unmapped), so its pages may go back a little later: the stretch
  // pending goes back when the next freed block does not extend it, when it holds
  // kMaxPending blocks, and on every release of the reserve (a purge of every cache, the
  // end of the program); at most that many freed blocks' pages stay resident meanwhile.
  static constexpr std::size_t kMaxPending = 32;
  struct Pending {
    std::uintptr_t run = 0, from = 0, to = 0;
    std::size_t count = 0;
  };
  // [from, to) of the run beginning at `run` is no one's: its pages go back (the mutex held).
  void give_back_locked(std::uintptr_t run, std::uintptr_t from, std::uintptr_t to) noexcept {
    if (pending_.count != 0 && pending_.run == run && pending_.count < kMaxPending &&
        (to == pending_.from || from == pending_.to)) {
      pending_.from = std::min(pending_.from, from);
      pending_.to = std::max(pending_.to, to);
      ++pending_.count;
      return;
    }
    flush_given_back_locked();
    pending_ = Pending{run, from, to, 1};
  }
  void flush_given_back_locked() noexcept {
    if (pending_.count == 0) return;
    madvise(reinterpret_cast<void*>(pending_.from), pending_.to - pending_.from, MADV_DONTNEED);
    ++give_backs_;
    pending_ = Pending{};
  }

  struct Run {
    std::uintptr_t end;
    std::size_t live;   // blocks not yet freed
    bool huge;          // the huge page hint still stands
    bool zero = false;  // a zero run (take_zero), not a carved one
    std::size_t slot = 0;  // a run of the reserve: the bytes of each of its slots
  };
  // The open zero run of one block size: blocks [next, end) not yet handed out. A slot
  // of size 0 is free.
  struct ZeroRun {
    std::size_t size = 0;
    std::uintptr_t next = 0, end = 0;
  };
  // A window made ahead: the slot's first address and the pages written at its middle.
  struct Window {
    std::uintptr_t slot;
    std::uint32_t pages;
  };
  static constexpr std::uint32_t kMaxWindowPages = 16;  // a sparse writer's 64 rows of 1 KiB
  static constexpr std::size_t kSlotsPerRun = 64;
  static constexpr std::size_t kMaxWindows = 1024;

  // The windows the filler keeps: the budget's worth of the size asked last.
  std::size_t target_locked() const noexcept {
    if (want_pages_ == 0 || reserve_budget_ == 0) return 0;
    return std::min(kMaxWindows, reserve_budget_ / (std::size_t{want_pages_} * 4096));
  }

  void start_filler() noexcept {
    std::expected<Thread, std::string> t = std::unexpected(std::string());
    try {
      t = spawn("brevanto-zeros", std::size_t{256} << 10, [this] { fill_loop(); });
    } catch (...) {
    }
    const std::lock_guard lock(mutex_);
    if (t) {
      filler_ = std::move(*t);
    } else {
      filler_running_ = false;
      filler_failed_ = true;  // the reserve stays empty; writers fault their own pages
    }
    idle_cv_.notify_all();
  }

  // The filler, idle: tells the waiters so, and sleeps until a writer asks for windows or
  // the reserve is stopped (the lock held on entry and on return).
  void wait_to_be_asked(std::unique_lock<std::mutex>& lock) noexcept {
    asked_ = false;
    idle_ = true;
    idle_cv_.notify_all();
    cv_.wait(lock, [&] { return stop_ || asked_; });
    idle_ = false;
  }

  // The filler: makes windows while the reserve holds fewer than its target, releases those
  // made for another size, and waits to be asked otherwise.
  void fill_loop() noexcept {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const bool stale = !windows_.empty() && (window_block_ != want_block_ || windows_.back().pages > want_pages_ + 1 ||
                                               windows_.back().pages + 1 < want_pages_);
      if (stale) {
        lock.unlock();
        (void)release_reserve();
        lock.lock();
        continue;
      }
      const std::size_t target = target_locked();
      if (windows_.size() >= target) {
        wait_to_be_asked(lock);
        continue;
      }
      const std::size_t size = want_block_, slot = 2 * size;
      const std::uint32_t pages = want_pages_;
      const std::size_t count = std::min(kSlotsPerRun, target - windows_.size());
      const std::uint64_t generation = generation_;
      lock.unlock();
      std::uintptr_t begin = 0;
      void* raw = mmap(nullptr, count * slot, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (raw != MAP_FAILED) {
        begin = reinterpret_cast<std::uintptr_t>(raw);
        madvise(raw, count * slot, MADV_NOHUGEPAGE);  // a hint only
        for (std::size_t i = 0; i < count; ++i) populate(begin + i * slot + size, std::size_t{pages} * 4096);
      }
      lock.lock();
      if (raw == MAP_FAILED) {
        // No memory for windows now: the writers fault their own pages until asked again.
        wait_to_be_asked(lock);
        continue;
      }
      bool kept = !stop_ && generation == generation_ && size == want_block_ && pages == want_pages_;
      if (kept) {
        try {
          runs_.emplace(begin, Run{begin + count * slot, count, false, true, slot});
          windows_.reserve(windows_.size() + count);
        } catch (...) {
          runs_.erase(begin);
          kept = false;
        }
      }
      if (!kept) {
        live_.store(runs_.size(), std::memory_order_relaxed);
        lock.unlock();
        munmap(raw, count * slot);
        lock.lock();
        continue;
      }
      live_.store(runs_.size(), std::memory_order_relaxed);
      window_block_ = size;
      for (std::size_t i = 0; i < count; ++i) windows_.push_back(Window{begin + i * slot, pages});
      reserve_bytes_.store(reserve_bytes_.load(std::memory_order_relaxed) + count * pages * 4096,
                           std::memory_order_relaxed);
    }
    idle_cv_.notify_all();
  }

  // Makes the pages of [at, at + bytes) present and written, so that the writer that gets
  // them does not fault: the kernel's populate-for-write where it has one, else a write of
  // a zero byte on each page (the kernel's fresh pages are zero already).
  static void populate(std::uintptr_t at, std::size_t bytes) noexcept {
    if (madvise(reinterpret_cast<void*>(at), bytes, MADV_POPULATE_WRITE) == 0) return;
    for (std::size_t o = 0; o < bytes; o += 4096) *reinterpret_cast<volatile std::uint8_t*>(at + o) = 0;
  }

  static constexpr std::size_t kZeroRun = std::size_t{8} << 20;
  static constexpr std::size_t kMinZeroBlock = 65536, kMaxZeroBlock = std::size_t{2} << 20;
  std::mutex mutex_;
  std::map<std::uintptr_t, Run> runs_;  // by first address
  std::atomic<std::size_t> live_{0};    // runs_.size(), read without the lock
  std::array<ZeroRun, 16> zero_{};      // the open zero runs, one per block size
  // The reserve (all under mutex_ but its byte count).
  std::vector<Window> windows_;
  std::size_t window_block_ = 0;                // the block size the windows serve
  std::size_t want_block_ = 0;                  // what the last writer asked for
  std::uint32_t want_pages_ = 0;
  std::size_t reserve_budget_ = 0;              // bytes of window pages; 0: no reserve
  std::atomic<std::size_t> reserve_bytes_{0};   // bytes of the windows kept
  std::uint64_t generation_ = 0;                // advanced when the windows are released
  std::size_t served_ = 0;
  Pending pending_;            // freed blocks whose pages have not gone back yet
  std::size_t give_backs_ = 0;  // calls that gave freed blocks' pages back
  bool filler_running_ = false, filler_failed_ = false, stop_ = false, asked_ = false, idle_ = false;
  std::condition_variable cv_, idle_cv_;
  Thread filler_;
};

// Never destroyed, like the pool: blocks are released until the very end of the process.
BlockRuns& block_runs() {
  static BlockRuns* runs = new BlockRuns;
  return *runs;
}

// Released blocks of tile size kept for the next block of the same size whose bytes the
// caller writes anyway (uninitialised blocks, copies, and blocks filled whole, zero fills
// included, which clear the block with one memset). A whole-document conversion makes
// and drops hundreds of such blocks; taking them from here spares the first touch of fresh
// pages and the heap trimming between conversions. The pool is bounded by bytes; what does
// not fit is freed as before. Under AddressSanitizer the pooled bytes are poisoned, so a use
// after release is still caught. It is on the cache list as "tile blocks", so a purge of
// every cache gives the memory back.
class TileBlockPool {
 public:
  TileBlockPool()
      : enrollment_(caches::Hooks{"tile blocks", [this] { return std::uint64_t{held() + block_runs().reserve_bytes()}; },
                                  [this] { return count(); },
                                  [this] { return std::uint64_t{purge() + block_runs().release_reserve()}; }}) {}
  // A kept block whose pages are present (one of fresh pages is left for a sparse writer).
  std::uint8_t* take(std::size_t size) { return take_kept(size, false).block; }
  // The same with the rows outside which the block holds zero bytes only.
  std::uint8_t* take(std::size_t size, std::uint16_t& dirty_from, std::uint16_t& dirty_to) {
    const Kept k = take_kept(size, false);
    dirty_from = k.dirty_from, dirty_to = k.dirty_to;
    return k.block;
  }
  // A kept block of `size` bytes cleared to zero (only the rows its last writer may have
  // left non-zero), or null.
  std::uint8_t* take_cleared(std::size_t size) {
    const Kept k = take_kept(size, true);
    if (k.block == nullptr) return nullptr;
    if (k.dirty_to > k.dirty_from) {
      const std::size_t row = size / kTileSize;
      std::memset(k.block + k.dirty_from * row, 0, (k.dirty_to - k.dirty_from) * row);
    }
    return k.block;
  }
  // The same for a writer of rows [from, to) alone, from the kept blocks of fresh pages
  // whose rows last written (present, then) hold those rows: among the newest kRowScan of
  // the size, or null, so that the writer's rows fault in no page.
  std::uint8_t* take_cleared_rows(std::size_t size, std::uint32_t from, std::uint32_t to) {
    const Kept k = take_kept_rows(size, from, to);
    if (k.block == nullptr) return nullptr;
    if (k.dirty_to > k.dirty_from) {
      const std::size_t row = size / kTileSize;
      std::memset(k.block + k.dirty_from * row, 0, (k.dirty_to - k.dirty_from) * row);
    }
    return k.block;
  }
  // True when the pool keeps the block; false when the caller frees it. Every byte
  // outside rows [dirty_from, dirty_to) of the block is zero (all rows when unknown).
  // `sparse`: the block is one of fresh pages (BlockRuns::take_zero), most of which may
  // never have been written.
  bool give(std::uint8_t* b, std::size_t size, std::uint16_t dirty_from = 0,
            std::uint16_t dirty_to = kTileSize, bool sparse = false) noexcept {
    if (size < kMinBlock) return false;
    // While every cache is purged, blocks that other caches release are freed, not kept:
    // the pool may have been emptied before them.
    if (caches::purge_running()) return false;
    std::lock_guard lock(mutex_);
    if (size > budget_ || held_ + size > budget_) return false;
    Shelf* shelf = nullptr;
    for (Shelf& s : shelves_)
      if (s.size == size) shelf = &s;
    try {
      if (shelf == nullptr) {
        if (shelves_.size() >= kMaxShelves) return false;
        shelf = &shelves_.emplace_back(Shelf{size, {}});
      }
      // Rows are only known for a block of whole tile rows; any other keeps all of it.
      const bool rows = size % kTileSize == 0 && dirty_from <= dirty_to && dirty_to <= kTileSize;
      shelf->blocks.push_back(rows ? Kept{b, dirty_from, dirty_to, sparse} : Kept{b, 0, kTileSize, sparse});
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
      for (const Kept& k : shelf.blocks) {
#if BREVANTO_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(k.block, shelf.size);
#endif
        block_runs().free_block(k.block, shelf.size);
      }
      shelf.blocks.clear();
    }
    held_ = 0;
    return freed;
  }
  // A new bound; the blocks kept longest on each shelf beyond it are freed at once, the
  // newest kept (their pages are the likeliest to be resident).
  void set_budget(std::size_t bytes) noexcept {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    for (Shelf& shelf : shelves_) {
      std::size_t drop = 0;
      while (held_ > budget_ && drop < shelf.blocks.size()) {
        std::uint8_t* b = shelf.blocks[drop++].block;
#if BREVANTO_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(b, shelf.size);
#endif
        block_runs().free_block(b, shelf.size);
        held_ -= shelf.size;
      }
      shelf.blocks.erase(shelf.blocks.begin(), shelf.blocks.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }
  std::size_t budget() noexcept {
    std::lock_guard lock(mutex_);
    return budget_;
  }
  // Writes `byte` over every kept block (a test hook: a block handed out again must never
  // show what it held).
  void fill_held(std::uint8_t byte) noexcept {
    std::lock_guard lock(mutex_);
    for (Shelf& shelf : shelves_)
      for (Kept& k : shelf.blocks) {
#if BREVANTO_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(k.block, shelf.size);
#endif
        std::memset(k.block, byte, shelf.size);
        // A zero byte leaves every block clear; any other marks all its rows.
        if (byte != 0) k.dirty_from = 0, k.dirty_to = kTileSize;
#if BREVANTO_ADDRESS_SANITIZER
        ASAN_POISON_MEMORY_REGION(k.block, shelf.size);
#endif
      }
  }
  std::size_t held() noexcept {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Whether the kept blocks fill more than half the budget.
  bool mostly_full() noexcept {
    std::lock_guard lock(mutex_);
    return held_ > budget_ / 2;
  }
  std::size_t count() noexcept {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Shelf& shelf : shelves_) n += shelf.blocks.size();
    return n;
  }

 private:
  // A kept block and the rows outside which it holds zero bytes only.
  struct Kept {
    std::uint8_t* block = nullptr;
    std::uint16_t dirty_from = 0, dirty_to = kTileSize;
    bool sparse = false;  // of fresh pages: kept for sparse writers
  };
  struct Shelf {
    std::size_t size;
    std::vector<Kept> blocks;
  };
  // Takes the block at `at` off its shelf (the mutex held).
  Kept take_locked(Shelf& shelf, std::vector<Kept>::iterator at) {
    const Kept k = *at;
    shelf.blocks.erase(at);
    held_ -= shelf.size;
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(k.block, shelf.size);
#endif
    return k;
  }
  // A kept sparse block of the size whose written rows cover [from, to), among the
  // newest kRowScan of its shelf: its pages under those rows are present already.
  static constexpr std::size_t kRowScan = 256;
  Kept take_kept_rows(std::size_t size, std::uint32_t from, std::uint32_t to) {
    if (size < kMinBlock || size % kTileSize != 0) return {};
    std::lock_guard lock(mutex_);
    for (Shelf& shelf : shelves_) {
      if (shelf.size != size) continue;
      std::size_t looked = 0;
      for (auto it = shelf.blocks.end(); it != shelf.blocks.begin() && looked < kRowScan; ++looked) {
        --it;
        if (!it->sparse || it->dirty_from > from || it->dirty_to < to) continue;
        return take_locked(shelf, it);
      }
      return {};
    }
    return {};
  }
  // The newest kept block of the size: for a writer of the whole block (`cleared` false)
  // one whose pages are present, never a sparse one, whose first writes would fault in
  // page after page; for a cleared block a sparse one first (its noted rows are the ones
  // present), else any.
  Kept take_kept(std::size_t size, bool cleared) {
    if (size < kMinBlock) return {};
    std::lock_guard lock(mutex_);
    for (Shelf& shelf : shelves_) {
      if (shelf.size != size || shelf.blocks.empty()) continue;
      auto pick = shelf.blocks.end();
      for (auto it = shelf.blocks.end(); it != shelf.blocks.begin();) {
        --it;
        if (it->sparse == cleared) {
          pick = it;
          break;
        }
      }
      if (pick == shelf.blocks.end()) {
        if (!cleared) return {};
        pick = shelf.blocks.end() - 1;
      }
      return take_locked(shelf, pick);
    }
    return {};
  }
  static constexpr std::size_t kMinBlock = 65536;  // one 8-bit grey tile
  static constexpr std::size_t kMaxShelves = 16;  // distinct tile sizes kept
  std::mutex mutex_;
  std::vector<Shelf> shelves_;
  std::size_t held_ = 0;
  std::size_t budget_ = kDefaultTilePoolBytes;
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

// Fresh bytes from the system, zeroed when asked. A zeroed block for a sparse writer is
// one of pages the kernel has not given yet (BlockRuns::take_zero), which costs only the
// pages its writer touches, where calloc clears every byte of reused heap memory (a dense
// writer is better served by the heap, whose fresh memory may come in huge pages). When
// the system refuses them, the blocks kept for reuse (released tiles and large operation
// blocks) are freed and the request is made once more: kept blocks never cost an
// allocation that would otherwise succeed.
std::uint8_t* system_bytes(std::size_t size, bool zeroed, bool sparse = false) {
  const std::size_t n = size ? size : 1;
  const auto request = [&]() -> void* {
    if (detail::system_request_refused()) return nullptr;
    if (!zeroed) return std::malloc(n);
    if (sparse)
      if (std::uint8_t* b = block_runs().take_zero(n)) return b;
    return std::calloc(n, 1);
  };
  void* p = request();
  if (p == nullptr) {
    const std::uint64_t freed = tile_block_pool().purge() + block_pool::purge();
    block_runs().flush_given_back();
    if (freed != 0) p = request();
  }
  return static_cast<std::uint8_t*>(p);
}

// Pixel bytes for one block, zeroed when asked; null when the memory cannot be had.
std::uint8_t* allocate_bytes(std::size_t size, bool zeroed) {
  if (!detail::pixel_allocation_allowed()) return nullptr;
  if (!zeroed)
    if (std::uint8_t* b = tile_block_pool().take(size)) return b;
  return system_bytes(size, zeroed);
}

// Pixel bytes for a block that is cleared to zero whole: a released block of the size,
// whose pages are present already, with the rows its last writer may have left non-zero
// cleared (a small text or stroke clears a few rows, not the tile); else fresh zeroed
// pages. Null when the memory cannot be had.
std::uint8_t* allocate_cleared(std::size_t size, bool sparse = false) {
  if (!detail::pixel_allocation_allowed()) return nullptr;
  if (std::uint8_t* b = tile_block_pool().take_cleared(size)) return b;
  return system_bytes(size, true, sparse);
}

// The same for a writer of rows [from, to) alone, by what its first writes cost: a kept
// block of fresh pages whose present rows hold those rows; a block placed on a window of
// the reserve, whose pages under those rows are present already; any kept block (its
// rows last written cleared, the writer's faulted in); fresh pages. While the pool holds
// more than half its budget, any kept block comes before a window: a pool left that full
// refuses the releases that follow, and each refused block's pages go back to the system
// (a call that flushes every thread's address translations) while the windows' pages are
// made anew, where a kept block costs at most the faults of the writer's rows.
std::uint8_t* allocate_cleared_rows(std::size_t size, std::uint32_t from, std::uint32_t to) {
  if (!detail::pixel_allocation_allowed()) return nullptr;
  if (std::uint8_t* b = tile_block_pool().take_cleared_rows(size, from, to)) return b;
  if (tile_block_pool().mostly_full())
    if (std::uint8_t* b = tile_block_pool().take_cleared(size)) return b;
  if (std::uint8_t* b = block_runs().take_window(size, from, to)) return b;
  if (std::uint8_t* b = tile_block_pool().take_cleared(size)) return b;
  return system_bytes(size, true, true);
}

}  // namespace

std::size_t pooled_tile_bytes() noexcept { return tile_block_pool().held(); }
std::size_t purge_tile_blocks() noexcept {
  const std::size_t pooled = tile_block_pool().purge();
  return pooled + block_runs().release_reserve();
}
void set_zeroed_page_reserve(std::size_t bytes) noexcept { block_runs().set_reserve_budget(bytes); }
std::size_t zeroed_page_reserve() noexcept { return block_runs().reserve_budget(); }
std::size_t zeroed_page_reserve_bytes() noexcept { return block_runs().reserve_bytes(); }
void stop_zeroed_page_reserve() noexcept { block_runs().stop_reserve(); }
void set_tile_pool_budget(std::size_t bytes) noexcept { tile_block_pool().set_budget(bytes); }
std::size_t tile_pool_budget() noexcept { return tile_block_pool().budget(); }
void set_kept_block_budgets(std::uint64_t bytes) {
  block_pool::set_budget(bytes);
  set_tile_pool_budget(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX)));
  set_zeroed_page_reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 64, kMaxZeroedPageReserve)));
  (void)heap_retention::apply(bytes);
}
void detail::fill_pooled_tile_blocks(std::uint8_t byte) noexcept { tile_block_pool().fill_held(byte); }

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

std::expected<TileRef, AllocationError> TileRef::try_sparse_zeroed(std::size_t size) {
  std::uint8_t* b = allocate_cleared(size, true);
  if (!b) return std::unexpected(AllocationError::out_of_memory(size));
  return TileRef(new Tile(b, size));
}

std::expected<TileRef, AllocationError> TileRef::try_sparse_zeroed(std::size_t size, std::uint32_t from,
                                                                   std::uint32_t to) {
  std::uint8_t* b = allocate_cleared_rows(size, from, to);
  if (!b) return std::unexpected(AllocationError::out_of_memory(size));
  return TileRef(new Tile(b, size));
}

std::expected<TileRef, AllocationError> TileRef::try_uninitialized(std::size_t size) {
  std::uint8_t* b = allocate_bytes(size, false);
  if (!b) return std::unexpected(AllocationError::out_of_memory(size));
  return TileRef(new Tile(b, size));
}

std::expected<std::vector<TileRef>, AllocationError> TileRef::try_uninitialized_many(std::size_t size,
                                                                                   std::size_t count) {
  std::vector<TileRef> out;
  try {
    out.reserve(count);
  } catch (...) {
    return std::unexpected(AllocationError::out_of_memory(size));
  }
  // Released blocks first: their pages are present already.
  while (out.size() < count) {
    if (!detail::pixel_allocation_allowed()) return std::unexpected(AllocationError::out_of_memory(size));
    std::uint16_t dirty_from = 0, dirty_to = kTileSize;
    std::uint8_t* b = tile_block_pool().take(size, dirty_from, dirty_to);
    if (!b) break;
    out.push_back(TileRef(new Tile(b, size)));
    out.back().p_->dirty_from_ = dirty_from, out.back().p_->dirty_to_ = dirty_to;
  }
  const std::vector<std::uint8_t*> carved = block_runs().carve(size, count - out.size());
  // Every carved block is held before any can fail, so that each is released.
  for (std::uint8_t* b : carved) out.push_back(TileRef(new Tile(b, size)));
  for (std::size_t i = 0; i < carved.size(); ++i)
    if (!detail::pixel_allocation_allowed()) return std::unexpected(AllocationError::out_of_memory(size));
  while (out.size() < count) {
    auto one = try_uninitialized(size);
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

std::size_t detail::block_run_count() noexcept { return block_runs().count(); }
std::size_t detail::zero_run_count() noexcept { return block_runs().zero_count(); }
void detail::wait_zeroed_page_reserve() noexcept { block_runs().wait_reserve_filled(); }
std::size_t detail::zeroed_page_windows() noexcept { return block_runs().reserve_windows(); }
std::size_t detail::zeroed_page_windows_served() noexcept { return block_runs().reserve_served(); }
std::size_t detail::freed_block_give_backs() noexcept { return block_runs().give_backs(); }
void detail::give_back_freed_blocks() noexcept { block_runs().flush_given_back(); }

TileRef TileRef::zeroed(std::size_t size) {
  auto t = try_zeroed(size);
  if (!t) allocation_failed(size);
  return std::move(*t);
}

std::expected<TileRef, AllocationError> TileRef::try_filled(std::size_t size,
                                                            std::span<const std::uint8_t> pixel) {
  const bool nonzero = std::any_of(pixel.begin(), pixel.end(), [](std::uint8_t b) { return b; });
  // A zero pixel is the cleared block as it is: no fill pass.
  std::uint8_t* b = nonzero ? allocate_bytes(size, false) : allocate_cleared(size);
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
    if (!tile_block_pool().give(p->bytes_, p->size_, p->dirty_from_, p->dirty_to_,
                                block_runs().is_zero_block(p->bytes_)))
      block_runs().free_block(p->bytes_, p->size_);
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
      t->dirty_from_ = 0, t->dirty_to_ = kTileSize;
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

void TileRef::note_zero_outside_rows(std::uint32_t from, std::uint32_t to) noexcept {
  if (!p_ || p_->size_ % kTileSize != 0 || from > to || to > std::uint32_t{kTileSize}) return;
  p_->dirty_from_ = static_cast<std::uint16_t>(from);
  p_->dirty_to_ = static_cast<std::uint16_t>(to);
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
