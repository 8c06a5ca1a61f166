// The huge page hint for large blocks that their producer writes once, page by page.
#pragma once

#include <cstddef>

namespace brevanto {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with huge pages when
// the block is large (8 MiB or more): a new block that its producer writes once, page by
// page, then costs one fault per 2 MiB instead of 512. A hint only: nothing else changes,
// whether the kernel takes it or not.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

}  // namespace brevanto
