// Clip: the session clipboard's content. The pixels sit in their own surface at the
// coordinates they were copied from; `bounds` is the rectangle the clip covers, and
// `source` the document it was copied from (none for an image brought in from outside
// the program). A copy of a whole group, text, shape or smart-object layer also keeps
// `document`: a document of the source's size, mode, depth, resolution, profile and
// patterns whose only layer is the copied one (same ids); a paste copies it before
// changing anything, so the clip itself never changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Document;

// Copies and cuts that read fewer pixels than this run at once: their work takes less than
// a frame, and as a job they would only fill the clipboard a frame or more later.
inline constexpr std::uint64_t kClipJobPixels = std::uint64_t{1} << 20;

struct Clip {
  Rect bounds;
  Surface surface;
  std::optional<DocId> source;
  std::shared_ptr<const Document> document;
};

}  // namespace brevanto
