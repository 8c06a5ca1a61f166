/*
 * Picks a writer from the lower-cased extension of the target. The document rows are asked first,
 * under the caller's options; the flat codecs are asked only when none of the rows takes the
 * extension. Both the whole-buffer and the piecewise form resolve the row through the same lookup,
 * so they agree on the writer as long as they get the same name and options. Nothing is kept
 * between calls.
 */
#include "io/export.hpp"

#include "base/unicode_case.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/registry.hpp"
#include "io/document_format.hpp"
#include "io/flat/flat_export.hpp"

namespace brevanto::io {

std::expected<std::vector<std::uint8_t>, std::string> preview_png(std::uint32_t width, std::uint32_t height,
                                                                  std::span<const std::uint8_t> rgba) {
  auto img = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                     std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
  if (!img) return std::unexpected(img.error().message());
  auto png = codecs::png::encode(*img, codecs::SampleType::U8, codecs::ChannelLayout::Rgba, codecs::kPreviewEncodeOptions);
  if (!png) return std::unexpected(png.error().message());
  return std::move(*png);
}

bool writes(std::string_view ext) { return writes(document_rows(), ext); }

// Asks with default options, so a row whose `exports_when` declines those falls through to the
// flat codecs. A row that does take the extension settles the answer, even when it is no.
bool writes(DocumentRows rows, std::string_view ext) {
  if (const DocumentFormatRow* row = export_row(rows, ext, ExportOptions{})) return row->caps.writes;
  const auto format = codecs::from_extension(ext);
  return format && codecs::caps(*format).encode && codecs::row_of(*format).writer != nullptr;
}

std::string target_extension(std::string_view name) {
  // "shots/pic.PNG" gives "png", a bare "png" gives "png", and "pic." gives an empty string.
  const std::size_t cut = name.find_last_of("./\\");
  return unicode::ascii_lower(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string default_export_path(std::string_view source, codecs::Format format) {
  const std::size_t slash = source.find_last_of("/\\");
  const std::size_t stem_from = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = source.rfind('.');
  // A dot counts only inside the file name and past its first character: "a.b/pic" and ".hidden"
  // have no extension to cut, so the new one is appended to the whole name.
  const std::size_t stem_end = dot != std::string_view::npos && dot > stem_from ? dot : source.size();
  const std::string stem(source.substr(0, stem_end));
  const std::string ext(codecs::row_of(format).file_extension);
  std::string path = stem + "." + ext;
  // The source's own file, whatever the letter case of its extension (file systems that
  // ignore case see one file).
  if (stem_end != source.size() && target_extension(source.substr(stem_end)) == ext) path = stem + " copy." + ext;
  return path;
}

std::expected<ExportResult, IoError> export_(const Document& doc, std::string_view name, const ExportOptions& options) {
  return export_(document_rows(), doc, name, options);
}

std::expected<ExportResult, IoError> export_(DocumentRows rows, const Document& doc, std::string_view name,
                                             const ExportOptions& options) {
  const std::string ext = target_extension(name);
  if (const DocumentFormatRow* row = export_row(rows, ext, options)) return row->export_(doc, ext, options);
  const auto format = codecs::from_extension(ext);
  if (!format) return std::unexpected(IoError::text(IoError::Kind::UnknownFormat, std::string(name)));
  if (*format == codecs::Format::Pnm) {
    // The Netpbm extension decides the file's kind (P4, P5, P6, P7 or PF).
    ExportOptions netpbm = options;
    // Set on a copy: the extension overrides any form the caller chose, and the caller's options
    // stay as they were.
    netpbm.encode.pnm_form = static_cast<std::uint8_t>(codecs::pnm::form_of_extension(ext));
    return export_flat(doc, *format, netpbm);
  }
  return export_flat(doc, *format, options);
}

std::expected<std::vector<std::string>, IoError> export_to(const Document& doc, std::string_view name,
                                                           const ExportOptions& options, ExportWriter write) {
  const std::string ext = target_extension(name);
  const DocumentFormatRow* row = export_row(document_rows(), ext, options);
  // Otherwise `export_` repeats the lookup with the same name and options, and so reaches the same
  // row or codec.
  if (row != nullptr && row->export_to != nullptr) return row->export_to(doc, ext, options, write);
  auto made = export_(doc, name, options);
  if (!made) return std::unexpected(std::move(made.error()));
  // A refused write returns the error alone; the warnings of the finished export are not passed
  // on.
  if (!write(made->bytes)) return std::unexpected(IoError::text(IoError::Kind::Unsupported, "the file could not be written"));
  return std::move(made->warnings);
}

bool streams(std::string_view name, const ExportOptions& options) {
  const DocumentFormatRow* row = export_row(document_rows(), target_extension(name), options);
  return row != nullptr && row->export_to != nullptr;
}

}  // namespace brevanto::io
