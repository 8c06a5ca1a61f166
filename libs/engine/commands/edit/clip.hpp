// Clip: the session clipboard's content. The pixels sit in their own surface at the
// coordinates they were copied from; `bounds` is the rectangle the clip covers, and
// `source` the document it was copied from (none for an image brought in from outside
// the program).
#pragma once

#include <optional>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Clip {
  Rect bounds;
  Surface surface;
  std::optional<DocId> source;
};

}  // namespace brevanto
