// How the manifest's records tagged by "kind" are stored: the tag by its name only, the
// alternative's fields read in key order, null named by the read's wording.
#pragma once

#include "base/fields.hpp"

namespace brevanto::manifest {

inline constexpr record::TaggedOptions kKindTagged{.tag = record::TagForm::Name,
                                                   .null_as_read = true,
                                                   .order = record::StructReader::Order::InKeyOrder};

}  // namespace brevanto::manifest
