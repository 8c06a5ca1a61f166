#include "base/block_pool.hpp"

#include <bit>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "base/cache_registry.hpp"
#include "base/huge_pages.hpp"
#include "base/sanitizers.hpp"
#if BREVANTO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace brevanto::block_pool {

namespace {

struct Block {
  void* p = nullptr;
  std::size_t bytes = 0;
};

struct Pool {
  std::mutex mu;
  std::deque<Block> blocks;  // oldest first
  std::uint64_t held = 0;
  std::uint64_t budget = 0;
};

// Made on first use and never destroyed, so that vectors freed while the process ends
// still find it.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

// The blocks to free so that `extra` more bytes fit the budget, oldest first; taken out of
// the pool under its lock, freed by the caller outside it.
std::deque<Block> make_room(Pool& p, std::uint64_t extra) {
  std::deque<Block> out;
  while (!p.blocks.empty() && p.held + extra > p.budget) {
    out.push_back(p.blocks.front());
    p.held -= p.blocks.front().bytes;
    p.blocks.pop_front();
  }
  return out;
}

std::uint64_t free_all(std::deque<Block>& blocks) {
  std::uint64_t bytes = 0;
  for (const Block& b : blocks) {
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(b.p, b.bytes);
#endif
    ::operator delete(b.p, b.bytes);
    bytes += b.bytes;
  }
  blocks.clear();
  return bytes;
}

void enroll() {
  static const caches::Enrollment enrollment(caches::Hooks{
      "large blocks", [] { return held_bytes(); }, [] { return held_blocks(); }, [] { return purge(); }});
}

}  // namespace

void set_budget(std::uint64_t bytes) {
  enroll();
  Pool& p = pool();
  std::deque<Block> dropped;
  {
    const std::lock_guard lock(p.mu);
    p.budget = bytes;
    dropped = make_room(p, 0);
  }
  free_all(dropped);
}

std::uint64_t budget() {
  Pool& p = pool();
  const std::lock_guard lock(p.mu);
  return p.budget;
}

std::uint64_t held_bytes() {
  Pool& p = pool();
  const std::lock_guard lock(p.mu);
  return p.held;
}

std::size_t held_blocks() {
  Pool& p = pool();
  const std::lock_guard lock(p.mu);
  return p.blocks.size();
}

std::uint64_t purge() {
  Pool& p = pool();
  std::deque<Block> all;
  {
    const std::lock_guard lock(p.mu);
    all = std::exchange(p.blocks, {});
    p.held = 0;
  }
  return free_all(all);
}

void* take(std::size_t bytes) noexcept {
  if (bytes < kMinBytes) return nullptr;
  Pool& p = pool();
  const std::lock_guard lock(p.mu);
  // The newest block of the size: its pages are the likeliest to be resident.
  for (auto it = p.blocks.rbegin(); it != p.blocks.rend(); ++it) {
    if (it->bytes != bytes) continue;
    void* out = it->p;
    p.held -= bytes;
    p.blocks.erase(std::next(it).base());
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(out, bytes);
#endif
    return out;
  }
  return nullptr;
}

bool give(void* ptr, std::size_t bytes) noexcept {
  // While every cache is being purged nothing is kept, so that what a cache purged later
  // frees goes back to the system.
  if (ptr == nullptr || bytes < kMinBytes || caches::purge_running()) return false;
  Pool& p = pool();
  std::deque<Block> dropped;
  try {
    const std::lock_guard lock(p.mu);
    if (bytes > p.budget) return false;
    dropped = make_room(p, bytes);
    p.blocks.push_back({ptr, bytes});
    p.held += bytes;
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(ptr, bytes);
#endif
  } catch (...) {
    // No room for the record: the block goes back to the system.
    free_all(dropped);
    return false;
  }
  free_all(dropped);
  return true;
}

std::size_t block_bytes(std::size_t bytes) noexcept {
  if (bytes < kMinBytes) return bytes;
  const std::size_t step = (std::size_t{1} << (std::bit_width(bytes) - 1)) / 8;
  const std::size_t rest = bytes % step;
  if (rest == 0 || bytes > std::size_t(-1) - (step - rest)) return bytes;
  return bytes + (step - rest);
}

void* allocate(std::size_t bytes) {
  const std::size_t size = block_bytes(bytes);
  void* p = take(size);
  if (p == nullptr) {
    try {
      p = ::operator new(size);
    } catch (const std::bad_alloc&) {
      if (purge() == 0) throw;
      p = ::operator new(size);
    }
    advise_huge_pages(p, size);
  }
#if BREVANTO_ADDRESS_SANITIZER
  // A write past the request reaches the slack of the class, which no one owns.
  ASAN_POISON_MEMORY_REGION(static_cast<std::uint8_t*>(p) + bytes, size - bytes);
#endif
  return p;
}

void release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t size = block_bytes(bytes);
#if BREVANTO_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
  if (give(p, size)) return;
  ::operator delete(p, size);
}

void detail::fill_held(std::uint8_t byte) noexcept {
  Pool& p = pool();
  const std::lock_guard lock(p.mu);
  for (const Block& b : p.blocks) {
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(b.p, b.bytes);
#endif
    std::memset(b.p, byte, b.bytes);
#if BREVANTO_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(b.p, b.bytes);
#endif
  }
}

}  // namespace brevanto::block_pool
