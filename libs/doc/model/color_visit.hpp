// The callback that walks over the colours a record holds and may change them.
#pragma once

#include "base/parallel.hpp"
#include "color/color.hpp"

namespace brevanto {

using ColorVisit = parallel::FunctionRef<void(Color&)>;

}  // namespace brevanto
