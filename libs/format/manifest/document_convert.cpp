#include "format/manifest/document_convert.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/ids.hpp"
#include "format/manifest/annex_convert.hpp"
#include "format/manifest/layer_convert.hpp"
#include "format/manifest/stored_convert.hpp"

namespace brevanto::convert {

namespace {

std::expected<std::vector<std::uint8_t>, FormatError> encode_preview(const PreviewImage& image,
                                                                    PngEncoder encode) {
  if (!encode) return std::unexpected(FormatError::Unsupported("preview: no PNG encoder"));
  const std::uint64_t want = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != want)
    return std::unexpected(FormatError::Unsupported(
        "preview: " + std::to_string(image.rgba.size()) + " bytes of pixels for " +
        std::to_string(image.width) + " x " + std::to_string(image.height)));
  auto png = encode(image.width, image.height, image.rgba);
  if (!png) return std::unexpected(FormatError::Unsupported("preview: " + png.error()));
  return std::move(*png);
}

}  // namespace

std::expected<SavedDocument, FormatError> doc_m(const Document& doc, const Previews& previews,
                                                Sink& sink) {
  if (auto st = check_nesting(doc.layers); !st) return std::unexpected(std::move(st.error()));

  SavedDocument out;
  out.manifest.document = stored_m(doc, sink);

  if (previews.thumbnail) {
    auto png = encode_preview(*previews.thumbnail, previews.encoder);
    if (!png) return std::unexpected(std::move(png.error()));
    out.previews.push_back({std::string(kThumbnailName), std::move(*png)});
    out.manifest.thumbnail = std::string(kThumbnailName);
  }
  if (previews.composite) {
    auto png = encode_preview(*previews.composite, previews.encoder);
    if (!png) return std::unexpected(std::move(png.error()));
    out.previews.push_back({std::string(kCompositeName), std::move(*png)});
    out.manifest.composite = std::string(kCompositeName);
  }
  return out;
}

namespace {

// Decides which stored identifiers this load may keep (see the header): finds the largest
// stored identifier below the ceiling, then takes `base` from NEXT_ID and, when that
// identifier lies in [base, base + the lead], the whole window up to it in the same atomic
// step, which becomes the loader's reserved window. Clears keep_ids otherwise.
std::expected<void, FormatError> decide_kept_ids(Loader& loader, const manifest::DocM& m) {
  constexpr std::uint64_t kLimit = kKeptIdCeiling - 1;
  const std::uint64_t id = m.record.id.value;
  std::uint64_t largest = id <= kLimit ? id : 0;
  if (auto st = max_ids(manifest::stored_name<std::vector<manifest::LayerM>>(m.names, "layers"), 0,
                        largest, kLimit);
      !st)
    return std::unexpected(std::move(st.error()));
  const IdWindow w = take_id_window(largest, kKeptIdLead);
  if (!w.taken) {
    loader.keep_ids = false;
    return {};
  }
  loader.reserve_ids(w.base, largest + 1);
  return {};
}

}  // namespace

// The document's records load in the order the store has always loaded them: the layers
// (each with its subtree), the channels, the quick mask, the metadata, the saved paths,
// the patterns and the layer comps, which follow their layers; then the slices and the
// variable definitions follow their layers too and the document takes its identifier;
// then the rest of the list (the profile, the selection).
std::expected<Document, FormatError> Loader::document(const manifest::DocM& m) {
  if (keep_ids)
    if (auto st = decide_kept_ids(*this, m); !st) return std::unexpected(std::move(st.error()));

  static constexpr std::string_view kBeforeId[] = {
      "layers", "channels", "quick_mask", "metadata", "paths", "patterns", "layer_comps",
      "last_document_state"};
  Document doc = m.record;
  {
    const auto& layers = manifest::stored_name<std::vector<manifest::LayerM>>(m.names, "layers");
    doc.layers.reserve(layers.size());
    for (const manifest::LayerM& r : layers) {
      auto l = layer(r, 0);
      if (!l) return std::unexpected(std::move(l.error()));
      doc.layers.push_back(std::move(*l));
    }
  }
  std::optional<FormatError> failed;
  const auto fill = [&](std::span<const std::string_view> keys, bool listed) {
    if (failed) return;
    stored_detail::Resolve resolve(*this, m.names, keys, listed);
    Document::fields(doc, resolve);
    failed = std::move(resolve.failed);
  };
  for (const std::string_view& key : std::span(kBeforeId).subspan(1)) fill({&key, 1}, true);
  if (failed) return std::unexpected(std::move(*failed));

  // Slices follow their layers; one whose layer was not loaded keeps its place but no
  // layer, and a slice made from a layer becomes a user slice.
  for (slices::Slice& s : doc.slices.list) {
    if (!s.layer) continue;
    if (const auto it = layer_ids.find(*s.layer); it != layer_ids.end()) {
      s.layer = it->second.value;
    } else {
      s.layer.reset();
      if (s.origin == slices::SliceOrigin::LayerBased) s.origin = slices::SliceOrigin::User;
    }
  }
  // The variable definitions name their layers too: mapped when the layer was loaded,
  // kept as stored otherwise.
  for (variables::VariableDef& d : doc.variables.defs)
    if (const auto it = layer_ids.find(d.layer.value); it != layer_ids.end()) d.layer = it->second;

  doc.id = DocId{assign_id(m.record.id.value)};
  fill(kBeforeId, false);
  if (failed) return std::unexpected(std::move(*failed));
  return doc;
}

}  // namespace brevanto::convert
