#include "io/export.hpp"

#include <memory>

#include "base/unicode_case.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/registry.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/layer.hpp"
#include "format/manifest/document_convert.hpp"
#include "format/store/writer.hpp"
#include "io/flat/flat_export.hpp"
#include "io/openraster/openraster.hpp"
#include "io/psd/psd_export.hpp"
#include "io/tiff/layered_tiff.hpp"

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

std::expected<ExportResult, IoError> writers::native(const Document& doc) {
  auto shared = std::make_shared<const Document>(doc);
  SaveOptions previews;
  previews.encoder = &preview_png;
  for (const std::uint32_t side : {256u, 1024u}) {
    auto t = thumbnail(shared, side);
    if (!t) return std::unexpected(IoError::text(IoError::Kind::Unsupported, t.error().message()));
    PreviewImage p{t->width, t->height, std::move(t->bytes)};
    (side == 256 ? previews.thumbnail : previews.composite) = std::move(p);
  }
  auto bytes = store::save_to_bytes(doc, previews);
  if (!bytes) return std::unexpected(IoError::native(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), {}};
}
std::expected<ExportResult, IoError> writers::psd(const Document& doc, bool psb, const ExportOptions&) {
  auto [file, warnings] = psd_export::document_to_psd_nested(doc, {psd::Compression::Rle, psb, true}, 0);
  auto bytes = file.to_bytes();
  if (!bytes) return std::unexpected(IoError::text(IoError::Kind::Psd, bytes.error().message()));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}
std::expected<ExportResult, IoError> writers::openraster(const Document& doc) { return ora::export_(doc); }

// Follows export_ below and the stub writers above: change them together.
bool writes(std::string_view ext) {
  if (ext == "ora" || ext == "qvelt") return true;
  if (ext == "psd" || ext == "psb") return true;
  const auto format = codecs::from_extension(ext);
  return format && codecs::caps(*format).encode && codecs::row_of(*format).writer != nullptr;
}
std::expected<ExportResult, IoError> writers::layered_tiff(const Document& doc, const ExportOptions& options) {
  return export_layered_tiff(doc, options);
}

std::string target_extension(std::string_view name) {
  const std::size_t cut = name.find_last_of("./\\");
  return unicode::ascii_lower(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string default_export_path(std::string_view source, codecs::Format format) {
  const std::size_t slash = source.find_last_of("/\\");
  const std::size_t stem_from = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = source.rfind('.');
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
  const std::string ext = target_extension(name);
  if (ext == "af" || ext == "afdesign" || ext == "afphoto" || ext == "afpub")
    return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                         "Affinity export is not implemented; save a new PSD, PNG or .qvelt copy"));
  if (ext == "pdn")
    return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                         "PDN is import-only; save as .qvelt to preserve all layers and blend modes"));
  if (ext == "ora") return writers::openraster(doc);
  if (ext == "psd" || ext == "psb") return writers::psd(doc, ext == "psb" || options.force_psb, options);
  if (ext == "qvelt") return writers::native(doc);
  const auto format = codecs::from_extension(ext);
  if (!format) return std::unexpected(IoError::text(IoError::Kind::UnknownFormat, std::string(name)));
  if (*format == codecs::Format::Tiff && options.layered_tiff) {
    const Surface* single = single_layer(doc);
    const bool background = single && doc.layers.front().locks.transparency;
    const bool flat_mode = doc.mode == ColorMode::Lab || doc.mode == ColorMode::Multichannel;
    if (!background && !doc.layers.empty() && !flat_mode) return writers::layered_tiff(doc, options);
    auto r = export_flat(doc, *format, options);
    if (r && !background && !doc.layers.empty())
      r->warnings.push_back(std::string(doc.mode == ColorMode::Lab ? "Lab" : "Multichannel") +
                            " documents are saved as a flat TIFF: their layers are not kept");
    return r;
  }
  if (*format == codecs::Format::Pnm) {
    // The Netpbm extension decides the file's kind (P4, P5, P6, P7 or PF).
    ExportOptions netpbm = options;
    netpbm.encode.pnm_form = static_cast<std::uint8_t>(codecs::pnm::form_of_extension(ext));
    return export_flat(doc, *format, netpbm);
  }
  return export_flat(doc, *format, options);
}

}  // namespace brevanto::io
