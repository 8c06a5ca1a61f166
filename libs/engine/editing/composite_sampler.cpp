/*
 * Flattens a rendered rectangle into four floats per pixel for segmentation, and maps segmentation
 * failures to engine errors. A refused render is wrapped as a Source error so that
 * segmentation_error passes its message on without the memory wording.
 */
#include "engine/editing/composite_sampler.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"

namespace brevanto {

segment::Expected<std::vector<float>> CompositeSampler::rgba(const Rect& r) {
  // An empty or inverted rectangle gives no samples and starts no render.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::vector<float>{};
  auto rendered = render_tiled(doc_, r, 256);
  if (!rendered) return std::unexpected(segment::Error::source(rendered.error().message()));
  auto out = segment::try_vector<float>(rendered->pixels.size() * 4);
  if (!out) return out;
  // Pixel i fills floats 4i to 4i+3, so pixel 2 fills 8 to 11.
  for (std::size_t i = 0; i < rendered->pixels.size(); ++i)
    std::copy(rendered->pixels[i].begin(), rendered->pixels[i].end(), out->begin() + static_cast<std::ptrdiff_t>(i * 4));
  return out;
}

EngineError segmentation_error(std::string_view purpose, const segment::Error& e) {
  if (e.kind == segment::Error::Kind::Source) return EngineError::failed(e.message());
  return EngineError::failed("not enough memory for " + std::string(purpose) + " (" + e.message() +
                             "); the document was not changed");
}

}  // namespace brevanto
