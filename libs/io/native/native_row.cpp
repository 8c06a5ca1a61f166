// The native document row: .qvelt bundles, read and written by the native store.
#include <memory>

#include "compose/flatten/flatten.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "io/document_format.hpp"
#include "io/export.hpp"
#include "io/native/native_file.hpp"

namespace brevanto::io::native {

namespace {

constexpr std::string_view kExtensions[] = {"qvelt"};

// The extension alone is enough, so a damaged file named .qvelt still goes to the store and gets
// the store's error; a bundle under another name is claimed by its bytes.
bool probe(const ImportCandidate& file) { return file.has_extension("qvelt") || store::is_qvelt(file.bytes()); }

// The store's load limits, with the final check on.
constexpr LoadLimits kLimits{268435456, 1073741824, 17179869184ull, true};

std::expected<ImportResult, IoError> read(std::string_view, std::span<const std::uint8_t> bytes, const ImportOptions&) {
  // The limits are the ones import_file passes, so a bundle is held to the same bounds whether it
  // is read whole or in pieces.
  auto doc = store::load_from_bytes_with(bytes, kLimits);
  if (!doc) return std::unexpected(IoError::native(std::move(doc.error())));
  return ImportResult{std::move(*doc), {}, false, false};
}

// The bundle's two previews, 256 and 1,024 pixels on the long side.
std::expected<SaveOptions, IoError> previews_of(const Document& doc) {
  // The renderer takes a shared document, so the caller's is copied once and both preview sizes
  // are rendered from that copy.
  auto shared = std::make_shared<const Document>(doc);
  SaveOptions previews;
  previews.encoder = &preview_png;
  // A failure at either size ends the save here, before the store has produced a single byte.
  for (const std::uint32_t side : {256u, 1024u}) {
    auto t = thumbnail(shared, side);
    if (!t) return std::unexpected(IoError::text(IoError::Kind::Unsupported, t.error().message()));
    PreviewImage p{t->width, t->height, std::move(t->bytes)};
    (side == 256 ? previews.thumbnail : previews.composite) = std::move(p);
  }
  return previews;
}

// The bundle with its previews.
std::expected<ExportResult, IoError> write(const Document& doc, std::string_view, const ExportOptions&) {
  auto previews = previews_of(doc);
  if (!previews) return std::unexpected(std::move(previews.error()));
  auto bytes = store::save_to_bytes(doc, *previews);
  if (!bytes) return std::unexpected(IoError::native(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), {}};
}

// The same bytes, each object written as soon as it is compressed.
std::expected<std::vector<std::string>, IoError> write_to(const Document& doc, std::string_view, const ExportOptions&,
                                                          ExportWriter out) {
  // The previews are rendered before the writer starts, so their failure leaves `out` untouched. A
  // failure in save_zip_to can come after some objects have already gone out.
  auto previews = previews_of(doc);
  if (!previews) return std::unexpected(std::move(previews.error()));
  store::QveltWriter writer;
  if (auto saved = writer.save_zip_to(doc, *previews, out); !saved)
    return std::unexpected(IoError::native(std::move(saved.error())));
  return std::vector<std::string>{};
}

}  // namespace

bool reads_in_pieces(std::span<const std::uint8_t> head) {
  // A ZIP local header (30 bytes) whose name is the manifest's: is_qvelt's first test.
  static_assert(kPiecesHead == 30 + std::string_view("manifest.json").size());
  // The size test must come first, because first() requires that many bytes to exist. A head
  // shorter than 43 bytes (30 for the header, 13 for the name) answers false.
  return head.size() >= kPiecesHead && store::is_qvelt(head.first(kPiecesHead));
}

std::expected<ImportResult, IoError> import_file(const std::filesystem::path& path) {
  auto doc = store::load_path_with(path, kLimits);
  if (!doc) return std::unexpected(IoError::native(std::move(doc.error())));
  return ImportResult{std::move(*doc), {}, false, false};
}

// A const at namespace scope is private to its source file by default; `extern` lets the format
// table elsewhere link to this row.
extern const DocumentFormatRow row{.id = "native",
                                   .probe = probe,
                                   .import = read,
                                   .export_extensions = kExtensions,
                                   .export_ = write,
                                   .export_to = write_to,
                                   .caps = {.reads = true, .writes = true},
                                   .dialog = {"Brevanto", kExtensions, 10, 1, 2, kExtensions}};

}  // namespace brevanto::io::native
