#include <algorithm>
#include <utility>

#include "doc/model/document.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/document_convert.hpp"
#include "format/store/writer.hpp"

namespace brevanto::store {

std::expected<Prepared, FormatError> QveltWriter::prepare(const Document& doc,
                                                          const SaveOptions& options) {
  // Entries whose tile is gone can never match again.
  std::erase_if(tile_hashes, [](const auto& entry) { return entry.second.first.expired(); });

  // The records (group depth checked first, every tile and payload handed to `collect`),
  // then the previews; then the text, after the finite-number check and with its nesting
  // checked.
  Collect collect(&tile_hashes);
  auto saved = convert::doc_m(doc, options, collect);
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto text = manifest::write_manifest(saved->manifest);
  if (!text) return std::unexpected(std::move(text.error()));

  Prepared p;
  p.manifest = std::move(*text);
  for (convert::PreviewObject& preview : saved->previews)
    p.previews.emplace_back(std::move(preview.name), std::move(preview.png));
  for (auto& [hash, tile] : collect.tiles) p.objects.emplace(tile_entry(hash), Object::tile(tile));
  for (auto& [hash, bytes] : collect.blobs)
    p.objects.emplace(blob_entry(hash), Object::blob(bytes));
  p.stats.tiles = collect.tiles.size();
  p.stats.blobs = collect.blobs.size();
  p.stats.manifest_bytes = p.manifest.size();
  return p;
}

std::expected<ZipSaved, FormatError> QveltWriter::save_zip(const Document& doc,
                                                           const SaveOptions& options) {
  auto p = prepare(doc, options);
  if (!p) return std::unexpected(std::move(p.error()));
  return write_zip(*p);
}

std::expected<SaveStats, FormatError> QveltWriter::save_dir(const Document& doc,
                                                            const std::filesystem::path& folder,
                                                            const SaveOptions& options) {
  auto p = prepare(doc, options);
  if (!p) return std::unexpected(std::move(p.error()));
  return write_dir(*p, folder);
}

std::expected<std::vector<std::uint8_t>, FormatError> save_to_bytes(const Document& doc,
                                                                    const SaveOptions& options) {
  QveltWriter writer;
  auto saved = writer.save_zip(doc, options);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return std::move(saved->bytes);
}

}  // namespace brevanto::store
