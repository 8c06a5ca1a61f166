// OpenCV's filter engine (cv::boxFilter, cv::blur, cv::filter2D, cv::sepFilter2D, the
// morphology) runs on the calling thread only, whatever cv::setNumThreads says. A benchmark
// that sets one of them beside our code on several threads cuts the output into bands of
// rows and filters each band with one call on regions of the same two matrices: OpenCV reads
// the rows around a region from its parent matrix (the border rule applies only at the
// picture's own edges), so the bands give the same result as one call over the whole. The
// bands run on `threads` threads of a oneTBB arena; on one thread they run one after another,
// which is also the faster form there (cv::filter2D takes its DFT route for a large kernel,
// and over a whole 4000 x 3000 picture that is several times slower than over bands).
#pragma once

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <opencv2/core.hpp>

#include <algorithm>

namespace brevanto::bench {

// Makes `dst` (a fresh output of src's size and `type`) and fills it by `filter(in, out)`
// over bands of rows: `in` the band's rows of `src`, `out` the same rows of `dst`.
template <class Filter>
void cv_bands(const cv::Mat& src, cv::Mat& dst, int type, int threads, const Filter& filter) {
  dst.create(src.size(), type);
  // A few bands per thread, so that a slow band does not hold the others up.
  const int bands = std::min(src.rows, std::max(threads, 1) * 4);
  tbb::task_arena arena(std::max(threads, 1));
  arena.execute([&] {
    tbb::parallel_for(0, bands, [&](int b) {
      const int y0 = static_cast<int>(static_cast<long long>(src.rows) * b / bands);
      const int y1 = static_cast<int>(static_cast<long long>(src.rows) * (b + 1) / bands);
      cv::Mat out = dst.rowRange(y0, y1);
      filter(src.rowRange(y0, y1), out);
    });
  });
}

}  // namespace brevanto::bench
