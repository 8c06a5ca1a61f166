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

// par_rows over two buffers cut into rows of the same length (their element types may
// differ): body(row, row of a, row of b). Rows past the end of the shorter buffer are empty
// there.
template <class T, class U, class F>
void par_rows2(std::span<T> a, std::span<U> b, std::size_t row_len, F&& body) {
  const std::size_t len = row_len == 0 ? 1 : row_len;
  const std::size_t longest = a.size() > b.size() ? a.size() : b.size();
  const std::size_t rows = (longest + len - 1) / len;
  const std::size_t grain = len >= 65536 ? 1 : 65536 / len;
  const auto piece = [len](auto data, std::size_t r) {
    const std::size_t first = r * len;
    if (first >= data.size()) return data.subspan(data.size(), 0);
    const std::size_t n = data.size() - first < len ? data.size() - first : len;
    return data.subspan(first, n);
  };
  parallel::for_ranges(rows, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r != end; ++r) body(r, piece(a, r), piece(b, r));
  });
}

}  // namespace brevanto::photo_util
