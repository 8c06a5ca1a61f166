// Making vips compute an image: vips is lazy and computes nothing until its pixels are
// asked for, so a benchmark of a vips operation writes the result to memory.
#pragma once

#include <vips/vips.h>

namespace brevanto::bench {

// Computes the pixels of `image` into memory, then frees them and drops the reference to
// `image`. False when vips failed (its error buffer says why).
inline bool compute_and_drop(VipsImage* image) {
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(image, &size);
  g_object_unref(image);
  if (!mem) return false;
  g_free(mem);
  return true;
}

}  // namespace brevanto::bench
