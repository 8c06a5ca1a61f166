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

manifest::LayerCompM comp_m(const comps::LayerComp& comp, Sink& sink) {
  return stored_m(comp, sink);
}

// A layer the load did not produce keeps a reserved identifier that names no layer, so the
// comp reports it as missing instead of losing the entry.
void load_ids(Loader& loader, comps::CompLayerState& state) {
  const auto found = loader.layer_ids.find(state.layer.value);
  state.layer =
      found != loader.layer_ids.end() ? found->second : LayerId{unmatched_layer_id(state.layer.value)};
}

std::expected<comps::LayerComp, FormatError> Loader::comp(const manifest::LayerCompM& m) {
  return stored(m);
}

std::expected<std::vector<comps::LayerComp>, FormatError> load_comps(
    Loader& loader, const std::vector<manifest::LayerCompM>& records) {
  std::vector<comps::LayerComp> out;
  out.reserve(records.size());
  for (const manifest::LayerCompM& m : records) {
    auto c = loader.comp(m);
    if (!c) return std::unexpected(std::move(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

// ---- Metadata --------------------------------------------------------------------------

manifest::MetadataM metadata_m(const Metadata& md, Sink& sink) { return stored_m(md, sink); }

std::expected<Metadata, FormatError> load_metadata(Loader& loader, const manifest::MetadataM& m) {
  return loader.stored(m);
}

}  // namespace brevanto::convert
