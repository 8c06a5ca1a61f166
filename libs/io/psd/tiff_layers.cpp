/*
 * Converts between layered TIFF pages and documents, with a psd::PsdFile as the middle form in
 * both directions. On reading, the page's layer data, resources and merged planes are assembled
 * into such a file, checked, and handed to the PSD importer. On writing, the PSD exporter builds
 * the file and its pieces are taken apart for the TIFF writer. A separate step removes blocks with
 * the MIB8 and 46B8 signatures from a file bound for PSD. Warnings from each stage are gathered in
 * the order the stages run.
 */
#include "io/psd/tiff_layers.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "codecs/image.hpp"
#include "io/psd/psd_export.hpp"
#include "io/psd/psd_import.hpp"
#include "io/tiff/tiff_page.hpp"
#include "psd/file.hpp"
#include "psd/tiff.hpp"

namespace brevanto::io::tiff_layers {

// Drops every resource with this id before adding the new one, so at most one remains; with no
// bytes the call only removes.
void set_resource(std::vector<psd::ImageResource>& resources, std::uint16_t id,
                  std::optional<std::vector<std::uint8_t>> bytes) {
  std::erase_if(resources, [&](const psd::ImageResource& r) { return r.id == id; });
  if (bytes) resources.push_back(psd::ImageResource{psd::code("8BIM"), id, {}, std::move(*bytes)});
}

std::expected<ImportResult, psd_services::LayeredPageError> map_layered_page(std::string_view name,
                                                                            const codecs::Image& page) {
  using psd_services::LayeredPageError;
  const auto& source = page.metadata.image_source_data;
  auto payload = psd::ImageSourceData::from_bytes(source ? std::span<const std::uint8_t>(*source)
                                                         : std::span<const std::uint8_t>());
  // An error that starts with true carries a reason and lets the page open flat; one that starts
  // with false carries the error itself.
  if (!payload) return std::unexpected(LayeredPageError{true, payload.error().message(), {}});
  std::vector<std::string> warnings;
  // The page's own decode warnings (its layered data cut short among them) come first, as
  // they do for a flat page.
  for (const codecs::DecodeWarning& w : page.warnings) warnings.push_back(w.message());
  for (const std::string& n : payload->notes) warnings.push_back("layer data: " + n);
  psd::ImageSourceData& data = payload->data;

  std::vector<psd::ImageResource> resources;
  if (const auto& block = page.metadata.image_resources; block && !block->empty()) {
    auto read = psd::resources_from_bytes(*block);
    if (!read) {
      // Unreadable resources cost only a warning: the list stays empty and the page's own values
      // are still added below.
      warnings.push_back("the PSD image resources could not be read: " + read.error().message());
    } else {
      resources = std::move(read->resources);
      for (const std::string& n : read->notes) warnings.push_back("image resources: " + n);
    }
  }
  // Called even when the page has no profile, so a profile found only in the resource block is
  // removed. Resolution, XMP and Exif differ: the block's copy stays unless the page has its own.
  set_resource(resources, 1039, page.icc);
  if (const auto& res = page.metadata.resolution; res && res->first > 0)
    set_resource(resources, 1005, resolution_resource(*res));
  if (const auto& xmp = page.metadata.xmp) set_resource(resources, 1060, std::vector<std::uint8_t>(xmp->begin(), xmp->end()));
  if (const auto& exif = page.metadata.exif) set_resource(resources, 1058, *exif);
  if (page.sample == codecs::SampleType::F16) warnings.push_back("16-bit float samples are stored as 32-bit float");

  auto merged = merged_planes(page);
  if (!merged) return std::unexpected(LayeredPageError{false, {}, std::move(merged.error())});
  psd::PsdFile f;
  using L = codecs::ChannelLayout;
  // Indexed by the numeric value of the channel layout, so the entries must keep the order of that
  // enum.
  static constexpr std::uint16_t kChannels[] = {1, 2, 3, 4, 4, 5};
  f.header.channels = kChannels[static_cast<std::size_t>(page.layout)];
  f.header.width = page.width;
  f.header.height = page.height;
  // Everything but U8 and U16 becomes 32 bits, including the F16 samples warned about above.
  f.header.depth = page.sample == codecs::SampleType::U8 ? 8 : page.sample == codecs::SampleType::U16 ? 16 : 32;
  const bool grey = page.layout == L::Gray || page.layout == L::GrayA;
  const bool cmyk = page.layout == L::Cmyk || page.layout == L::CmykA;
  f.header.color_mode = grey ? psd::ColorMode::Grayscale : cmyk ? psd::ColorMode::Cmyk : psd::ColorMode::Rgb;
  f.header.mode_number = grey ? 1 : cmyk ? 4 : 3;
  // Taken from the layer data, not from the page's size, because the channel decoding below
  // depends on it.
  f.header.psb = data.psb;
  f.resources = std::move(resources);
  f.layer_info = std::move(data.layer_info);
  f.global_mask = std::move(data.global_mask);
  f.global_blocks = std::move(data.blocks);
  f.global_trailing = std::move(data.tail);
  f.image_data = psd::ImageData{psd::Compression::Raw, std::move(*merged)};
  // A layer channel that does not decode (its plane cut short) would open as an empty
  // layer, losing what the page's own composite shows: the page opens flat instead, with
  // the reason.
  if (f.layer_info)
    for (const psd::LayerRecord& r : f.layer_info->records)
      for (const psd::ChannelData& c : r.channels)
        if (auto plane = r.decode_channel(c.id, f.header.depth, f.header.psb); !plane)
          return std::unexpected(LayeredPageError{true,
                                                  "layer \"" + r.name() + "\": channel " + std::to_string(c.id) + ": " +
                                                      plane.error().message(),
                                                  {}});
  // Runs after the channel check, so a file with both problems opens flat instead of failing here.
  if (auto nesting = psd_import::check_group_nesting(f); !nesting)
    return std::unexpected(LayeredPageError{false, {}, std::move(nesting.error())});
  // The file is moved away here, so anything needed from it must be read before this call.
  auto mapped = psd_import::psd_to_document_with(std::move(f), interrupt::never());
  if (!mapped) return std::unexpected(LayeredPageError{false, {}, std::move(mapped.error())});
  Document& doc = mapped->document;
  doc.name = std::string(name);
  // The page's profile only fills a gap; one set by the mapping stays.
  if (!doc.icc_profile && page.icc) doc.icc_profile = make_shared_bytes(*page.icc);
  doc.metadata.text = page.metadata.text;
  // The mapping's warnings go after those of the page, layer data and resources, and the joined
  // list then replaces the mapping's own.
  warnings.insert(warnings.end(), std::make_move_iterator(mapped->warnings.begin()),
                  std::make_move_iterator(mapped->warnings.end()));
  mapped->warnings = std::move(warnings);
  return std::move(*mapped);
}

namespace {

// Removes the blocks with either of the two signatures and adds a note for each, giving its key
// and size. The key is decoded lossily so that bytes that aren't valid UTF-8 still give a readable
// note.
void strip_blocks(std::vector<psd::TaggedBlock>& blocks, const std::string& context, std::vector<std::string>& notes) {
  std::erase_if(blocks, [&](const psd::TaggedBlock& b) {
    if (b.signature != psd::code("MIB8") && b.signature != psd::code("46B8")) return false;
    const std::string key = utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(b.key.data()), b.key.size()));
    notes.push_back(context + ": " + key + " block (" + std::to_string(b.data.size()) +
                    " bytes) kept from a little-endian TIFF cannot be written to PSD and was dropped");
    return true;
  });
}

}  // namespace

// Edits the file in place. Notes come in record order for the layers, then for the document's
// global blocks; an empty list means nothing was dropped.
std::vector<std::string> strip_foreign_order_blocks(psd::PsdFile& file) {
  std::vector<std::string> notes;
  if (file.layer_info)
    for (psd::LayerRecord& record : file.layer_info->records)
      strip_blocks(record.blocks, "layer \"" + record.name() + "\"", notes);
  strip_blocks(file.global_blocks, "document", notes);
  return notes;
}

std::expected<psd_services::LayeredTiffParts, IoError> layered_tiff_parts(const Document& doc, bool psb) {
  // Raw compression is asked for because the merged image data is handed on below as plain bytes,
  // with no compression field beside it.
  auto mapped = psd_export::document_to_psd_nested(doc, {psd::Compression::Raw, psb, false}, 0);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  auto& [file, warnings] = *mapped;
  const auto psd_error = [](const psd::PsdError& e) { return IoError::text(IoError::Kind::Psd, e.message()); };
  // The layer data in the little-endian order of the TIFF written around it.
  auto layers = psd::ImageSourceData::from_psd(file).to_bytes(true);
  if (!layers) return std::unexpected(psd_error(layers.error()));
  psd_services::LayeredTiffParts parts;
  parts.warnings = std::move(warnings);
  for (std::string& note : layers->notes) parts.warnings.push_back("layer data: " + std::move(note));
  // Ids 1039 and 1060 are left out; they are the ones map_layered_page sets from the page's own
  // ICC profile and XMP. One resource that can't be written fails the whole call.
  for (const psd::ImageResource& r : file.resources)
    if (r.id != 1039 && r.id != 1060)
      if (auto e = r.write(parts.resources); !e) return std::unexpected(psd_error(e.error()));
  parts.layer_data = std::move(layers->bytes);
  parts.header_channels = file.header.channels;
  // False when there is no layer information at all.
  parts.merged_transparency = file.layer_info && file.layer_info->merged_alpha;
  // Moved out last, once the layer data has been built from the file and the header read.
  parts.merged = std::move(file.image_data.data);
  return parts;
}

}  // namespace brevanto::io::tiff_layers
