#include "format/manifest/annex_convert.hpp"

#include <algorithm>
#include <utility>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "format/manifest/layer_convert.hpp"
#include "format/manifest/stored_convert.hpp"

namespace brevanto::convert {
namespace {

// The blob name of an optional byte string; absent stays absent.
std::optional<std::string> opt_blob(const SharedBytes& bytes, Sink& sink) {
  if (!bytes) return std::nullopt;
  return sink.blob(bytes);
}

// The name of a byte string that is always stored; absent bytes are stored empty.
std::string blob_of(const SharedBytes& bytes, Sink& sink) {
  return sink.blob(bytes ? bytes : make_shared_bytes({}));
}

// The bytes of an optional blob name; absent stays absent (null).
std::expected<SharedBytes, FormatError> fetch_opt_blob(Loader& loader,
                                                       const std::optional<std::string>& name) {
  if (!name) return SharedBytes{};
  return loader.fetch().blob(*name);
}

}  // namespace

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

// ---- Patterns and paths ----------------------------------------------------------------

// ---- Metadata --------------------------------------------------------------------------

manifest::MetadataM metadata_m(const Metadata& md, Sink& sink) {
  manifest::MetadataM m;
  m.xmp = md.xmp;
  m.exif = opt_blob(md.exif, sink);
  m.text = md.text;
  for (const PsdResource& r : md.psd_resources)
    m.psd_resources.push_back({r.id, r.name, blob_of(r.data, sink)});
  for (const PsdGlobalBlock& b : md.psd_global_blocks)
    m.psd_global_blocks.push_back({hex(b.signature), hex(b.key), blob_of(b.data, sink)});
  return m;
}

std::expected<Metadata, FormatError> load_metadata(Loader& loader, const manifest::MetadataM& m) {
  Metadata md;
  md.xmp = m.xmp;
  md.text = m.text;
  auto exif = fetch_opt_blob(loader, m.exif);
  if (!exif) return std::unexpected(std::move(exif.error()));
  md.exif = std::move(*exif);
  for (const manifest::PsdResourceM& r : m.psd_resources) {
    auto data = loader.fetch().blob(r.blob);
    if (!data) return std::unexpected(std::move(data.error()));
    md.psd_resources.push_back(PsdResource{r.id, r.name, std::move(*data)});
  }
  for (const manifest::PsdGlobalBlockM& b : m.psd_global_blocks) {
    auto signature = key4(b[0]);
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto key = key4(b[1]);
    if (!key) return std::unexpected(std::move(key.error()));
    auto data = loader.fetch().blob(b[2]);
    if (!data) return std::unexpected(std::move(data.error()));
    md.psd_global_blocks.push_back(PsdGlobalBlock{*signature, *key, std::move(*data)});
  }
  return md;
}

}  // namespace brevanto::convert
