// Large blocks kept for reuse: the outputs and scratch buffers of whole-picture operations
// (a flattened canvas, a blur's passes) are tens or hundreds of megabytes, and a block fresh
// from the system costs a page fault per page on its first write, on one thread as much as
// the work itself. UninitVector gives its freed blocks of kMinBytes or more to this pool
// and takes a kept block of the same byte size before asking the system, so a repeated
// preview or filter writes into pages that are already there.
//
// Rules: the pool holds at most its budget in bytes (0, the default, keeps nothing: every
// block goes back to the system as before). A block that does not fit pushes out the
// blocks kept longest until it does; one larger than the whole budget is not kept. Blocks
// are matched by exact byte size only; allocate() and release() make every large block in
// a size class (block_bytes), so buffers whose sizes differ a little, such as the maps of
// an effect whose reach changed, take each other's blocks. The pool is enrolled in the cache registry as
// "large blocks" (its bytes, its block count, and a purge that frees every block), and keeps
// nothing while the registry purges every cache. Every function may run on any thread.
// A block handed out again holds whatever it held before: its taker (UninitVector) treats
// it as uninitialised memory, which its producer writes whole. UninitAllocator frees the
// kept blocks and asks once more when the system refuses a block. Under AddressSanitizer
// the kept blocks are poisoned, so a use after release is still caught.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevanto::block_pool {

inline constexpr std::size_t kMinBytes = std::size_t{16} << 20;

// The budget in bytes; blocks beyond a new, smaller budget are freed at once.
void set_budget(std::uint64_t bytes);
std::uint64_t budget();
// The bytes and blocks held now.
std::uint64_t held_bytes();
std::size_t held_blocks();
// Frees every kept block; returns the bytes they held.
std::uint64_t purge();

// The byte size of the block made for a request of `bytes`: `bytes` itself below
// kMinBytes, else `bytes` rounded up to a multiple of an eighth of its highest power of two
// (at most 12.5 % more; the pages past the request are never touched unless a later,
// larger request of the class writes them).
std::size_t block_bytes(std::size_t bytes) noexcept;
// A block for `bytes` (kMinBytes or more, default alignment) of block_bytes(bytes) bytes: a
// kept block of that size, else a new one from the system with the huge page hint. When the
// system refuses, the kept blocks are freed and the request is made once more (what fails
// then throws std::bad_alloc). A kept block holds what it held before. Under
// AddressSanitizer the bytes past `bytes` are poisoned.
void* allocate(std::size_t bytes);
// Gives back a block from allocate(bytes): kept when it fits the budget, else freed.
void release(void* p, std::size_t bytes) noexcept;

// A kept block of exactly `bytes` (from operator new, default alignment), or null.
void* take(std::size_t bytes) noexcept;
// Keeps `p` (`bytes` from operator new, default alignment) when it fits the budget; false
// when the caller is to free it.
bool give(void* p, std::size_t bytes) noexcept;

namespace detail {
// Writes `byte` over every kept block (a test hook: a block handed out again must never
// show what it held in a result).
void fill_held(std::uint8_t byte) noexcept;
}  // namespace detail

}  // namespace brevanto::block_pool
