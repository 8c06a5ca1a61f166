#include "format/manifest/annex_convert.hpp"

#include <algorithm>
#include <utility>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "format/manifest/layer_convert.hpp"
#include "format/manifest/stored_convert.hpp"

namespace brevanto::convert {

std::uint64_t unmatched_layer_id(std::uint64_t stored) {
  return ~std::min<std::uint64_t>(stored, 9223372036854775807ull);
}

// ---- Comps -----------------------------------------------------------------

// A layer the load did not produce keeps a reserved identifier that names no layer, so the
// comp reports it as missing instead of losing the entry.
void load_ids(Loader& loader, comps::CompLayerState& state) {
  const auto found = loader.layer_ids.find(state.layer.value);
  state.layer =
      found != loader.layer_ids.end() ? found->second : LayerId{unmatched_layer_id(state.layer.value)};
}

}  // namespace brevanto::convert
