// Row loops over an interleaved pixel buffer on the one parallel driver: the buffer is cut
// into consecutive rows of a given length and the body is called once per row with the
// row's index and its elements. Rows are handed out in blocks of about 64 Ki elements, so a
// narrow image does not pay a task per row; a body writes only its own row, so the result
// is the same for any cut.
#pragma once

#include <cstddef>
#include <span>

#include "base/parallel.hpp"

namespace brevanto::photo_util {

// Calls body(row, elements) for every row of `data` cut into rows of `row_len` elements (0
// counts as 1); a shorter last piece is a row of its own.
template <class T, class F>
void par_rows(std::span<T> data, std::size_t row_len, F&& body) {
  const std::size_t len = row_len == 0 ? 1 : row_len;
  const std::size_t rows = (data.size() + len - 1) / len;
  const std::size_t grain = len >= 65536 ? 1 : 65536 / len;
  parallel::for_ranges(rows, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r != end; ++r) {
      const std::size_t first = r * len;
      const std::size_t n = data.size() - first < len ? data.size() - first : len;
      body(r, data.subspan(first, n));
    }
  });
}

}  // namespace brevanto::photo_util
