#include "format/manifest/document_convert.hpp"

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
  manifest::DocM& m = out.manifest.document;
  m.id = doc.id.value;
  m.name = doc.name;
  m.size = {doc.width, doc.height};
  m.resolution_dpi = doc.resolution;
  m.mode = doc.mode;
  m.depth = doc.depth;
  if (doc.icc_profile) m.icc_profile = sink.blob(doc.icc_profile);
  m.layers.reserve(doc.layers.size());
  for (const Layer& l : doc.layers) m.layers.push_back(layer_m(l, sink));
  m.channels.reserve(doc.channels.size());
  for (const AlphaChannel& c : doc.channels) m.channels.push_back(stored_m(c, sink));
  m.guides = doc.guides;
  if (doc.selection) m.selection = surface_m(*doc.selection, sink);
  m.metadata = metadata_m(doc.metadata, sink);
  m.global_light = {doc.global_light.angle, doc.global_light.altitude};
  m.paths.reserve(doc.paths.size());
  for (const NamedPath& p : doc.paths) m.paths.push_back(stored_m(p, sink));
  m.work_path = doc.work_path;
  m.clipping_path = doc.clipping_path;
  if (doc.quick_mask) m.quick_mask = stored_m(*doc.quick_mask, sink);
  m.quick_mask_unselected = doc.quick_mask_unselected;
  m.patterns.reserve(doc.patterns.size());
  for (const pattern::Pattern& p : doc.patterns) m.patterns.push_back(stored_m(p, sink));
  m.color_table = doc.color_table;
  m.duotone = doc.duotone;
  m.variables = doc.variables;
  m.timeline = doc.timeline;
  m.layer_comps.reserve(doc.layer_comps.size());
  for (const comps::LayerComp& c : doc.layer_comps) m.layer_comps.push_back(comp_m(c, sink));
  m.last_applied_comp = doc.last_applied_comp;
  if (doc.last_document_state) m.last_document_state = comp_m(*doc.last_document_state, sink);
  m.measurement = doc.measurement;
  m.notes = doc.notes;
  m.text_styles = doc.text_styles;
  m.slices = doc.slices;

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
  std::uint64_t largest = m.id <= kLimit ? m.id : 0;
  if (auto st = max_ids(m.layers, 0, largest, kLimit); !st)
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

std::expected<Document, FormatError> Loader::document(const manifest::DocM& m) {
  if (keep_ids)
    if (auto st = decide_kept_ids(*this, m); !st) return std::unexpected(std::move(st.error()));

  Document doc;
  doc.layers.reserve(m.layers.size());
  for (const manifest::LayerM& r : m.layers) {
    auto l = layer(r, 0);
    if (!l) return std::unexpected(std::move(l.error()));
    doc.layers.push_back(std::move(*l));
  }
  doc.channels.reserve(m.channels.size());
  for (const manifest::ChannelM& r : m.channels) {
    auto c = stored(r);
    if (!c) return std::unexpected(std::move(c.error()));
    doc.channels.push_back(std::move(*c));
  }
  if (m.quick_mask) {
    auto c = stored(*m.quick_mask);
    if (!c) return std::unexpected(std::move(c.error()));
    doc.quick_mask = std::move(*c);
  }
  {
    auto md = load_metadata(*this, m.metadata);
    if (!md) return std::unexpected(std::move(md.error()));
    doc.metadata = std::move(*md);
  }
  doc.paths.reserve(m.paths.size());
  for (const manifest::NamedPathM& r : m.paths) {
    auto p = stored(r);
    if (!p) return std::unexpected(std::move(p.error()));
    doc.paths.push_back(std::move(*p));
  }
  doc.patterns.reserve(m.patterns.size());
  for (const manifest::PatternM& r : m.patterns) {
    auto p = stored(r);
    if (!p) return std::unexpected(std::move(p.error()));
    doc.patterns.push_back(std::move(*p));
  }
  {
    auto comps = load_comps(*this, m.layer_comps);
    if (!comps) return std::unexpected(std::move(comps.error()));
    doc.layer_comps = std::move(*comps);
  }
  if (m.last_document_state) {
    auto c = comp(*m.last_document_state);
    if (!c) return std::unexpected(std::move(c.error()));
    doc.last_document_state = std::move(*c);
  }

  // Slices follow their layers; one whose layer was not loaded keeps its place but no
  // layer, and a slice made from a layer becomes a user slice.
  doc.slices = m.slices;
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
  doc.variables = m.variables;
  for (variables::VariableDef& d : doc.variables.defs)
    if (const auto it = layer_ids.find(d.layer.value); it != layer_ids.end()) d.layer = it->second;

  doc.id = DocId{assign_id(m.id)};
  doc.name = m.name;
  if (m.icc_profile) {
    auto bytes = fetch().blob(*m.icc_profile);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    doc.icc_profile = std::move(*bytes);
  }
  doc.guides = m.guides;
  {
    auto sel = opt_surface(m.selection);
    if (!sel) return std::unexpected(std::move(sel.error()));
    doc.selection = std::move(*sel);
  }
  doc.work_path = m.work_path;
  doc.clipping_path = m.clipping_path;
  doc.color_table = m.color_table;
  doc.duotone = m.duotone;
  doc.timeline = m.timeline;
  doc.measurement = m.measurement;
  doc.notes = m.notes;
  doc.text_styles = m.text_styles;
  doc.width = m.size.width;
  doc.height = m.size.height;
  doc.resolution = m.resolution_dpi;
  doc.mode = m.mode;
  doc.depth = m.depth;
  doc.global_light = {m.global_light.angle, m.global_light.altitude};
  doc.quick_mask_unselected = m.quick_mask_unselected;
  doc.last_applied_comp = m.last_applied_comp;
  return doc;
}

}  // namespace brevanto::convert
