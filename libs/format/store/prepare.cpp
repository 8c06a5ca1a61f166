#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/parallel.hpp"
#include "doc/model/document.hpp"
#include "format/hash/blake3.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/document_convert.hpp"
#include "format/store/writer.hpp"

namespace brevanto::store {

namespace {

// Hashes, on the pool, every tile of the document's layers, masks and channels that the
// memo does not know yet, and remembers the hashes there. The conversion's walk hands
// tiles to Collect one at a time, and hashing them there, one after another, took most of
// a first save; with the memo filled first, Collect finds them. Tiles this walk misses
// (those of embedded documents) are hashed by Collect as before; the digests are the same
// either way.
void memoise_tile_hashes(const Document& doc, TileHashMemo& memo) {
  std::vector<const TileRef*> todo;
  std::unordered_set<std::uintptr_t> seen;
  doc.for_each_counted_tile([&](const TileRef& t) {
    if (!t) return;
    const std::uintptr_t id = t.identity();
    if (auto it = memo.find(id); it != memo.end() && !it->second.first.expired()) return;
    if (seen.insert(id).second) todo.push_back(&t);
  });
  if (todo.size() < 2) return;  // Collect hashes a lone tile as quickly
  std::vector<std::string> hashes(todo.size());
  // One tile per task, each hashed on its own thread: a tile of 8-bit samples is below
  // the size from which hash_bytes would hand its own pieces to the pool.
  parallel::for_each_index(todo.size(), 1, [&](std::size_t i) {
    hashes[i] = blake3::hex(blake3::hash_serial(todo[i]->data()));
  });
  for (std::size_t i = 0; i < todo.size(); ++i)
    memo[todo[i]->identity()] = {todo[i]->observe(), std::move(hashes[i])};
}

}  // namespace

std::expected<Prepared, FormatError> QveltWriter::prepare(const Document& doc,
                                                          const SaveOptions& options) {
  // Entries whose tile is gone can never match again.
  std::erase_if(tile_hashes, [](const auto& entry) { return entry.second.first.expired(); });
  memoise_tile_hashes(doc, tile_hashes);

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

std::expected<SaveStats, FormatError> QveltWriter::save_zip_to(const Document& doc,
                                                               const SaveOptions& options,
                                                               ByteWriter out) {
  auto p = prepare(doc, options);
  if (!p) return std::unexpected(std::move(p.error()));
  return write_zip_to(*p, out);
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
