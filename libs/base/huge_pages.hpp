// The huge page hint for large blocks that their producer writes once, page by page.
#pragma once

#include <cstddef>

namespace brevanto {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with huge pages when
// the block is large (8 MiB or more): a new block that its producer writes once, page by
// page, then costs one fault per 2 MiB instead of 512. A hint only: nothing else changes,
// whether the kernel takes it or not.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

// Faults in the pages of [p, p + bytes), a large block (8 MiB or more) about to be written
// from one thread, 2 MiB at a time on the pool's threads: the kernel zeroes the fresh pages
// side by side instead of on the writer's thread at its first touch of each. The contents
// of pages already present are kept, so it may be called on any block the caller owns. A
// hint only: without the kernel's support (Linux before 5.14) nothing happens.
void populate_pages(void* p, std::size_t bytes);

}  // namespace brevanto
