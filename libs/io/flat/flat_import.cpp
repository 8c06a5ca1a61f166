#include "io/flat/flat_import.hpp"

#include <algorithm>
#include <memory>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "codecs/decode.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/format.hpp"
#include "codecs/options.hpp"
#include "doc/model/layer.hpp"
#include "io/exr/exr_parts.hpp"
#include "io/tga/tga.hpp"
#include "io/tiff/tiff_page.hpp"

namespace brevanto::io {

namespace {

constexpr std::size_t kSliceBytes = 33554432;  // source rows converted per slice

ColorMode doc_mode_of(codecs::ChannelLayout l) {
  switch (l) {
    case codecs::ChannelLayout::Gray:
    case codecs::ChannelLayout::GrayA: return ColorMode::Grayscale;
    case codecs::ChannelLayout::Rgb:
    case codecs::ChannelLayout::Rgba: return ColorMode::Rgb;
    default: return ColorMode::Cmyk;
  }
}

codecs::ChannelLayout with_alpha(codecs::ChannelLayout l) {
  switch (doc_mode_of(l)) {
    case ColorMode::Grayscale: return codecs::ChannelLayout::GrayA;
    case ColorMode::Rgb: return codecs::ChannelLayout::Rgba;
    default: return codecs::ChannelLayout::CmykA;
  }
}


// ---- OpenEXR channel sets ----------------------------------------------------------------
// A single part can hold several images as channel sets named by a prefix ("Background.R",
// "Group.Overlay.R", "specular.R" beside plain "R"); the sets are those of the EXR parts
// import.

using ExrSets = exr_parts::ChannelSets;
ExrSets exr_sets(const codecs::ExrPartInfo& part) { return exr_parts::channel_sets(part); }

std::string exr_rest_warning(const std::vector<std::string>& rest) {
  std::string text = "OpenEXR channels not opened: ";
  for (std::size_t i = 0; i < rest.size(); ++i) text += (i ? ", " : "") + rest[i];
  return text;
}

// A single-part flat OpenEXR file of two or more channel sets, as one layer per set (the
// first set at the bottom) named by its prefix; nothing when the file is not of that kind
// (it then opens as one image).
std::optional<std::expected<ImportResult, IoError>> exr_set_layers(std::string_view name,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   const codecs::Limits& limits) {
  const auto parts = codecs::exr_info(bytes, limits);
  if (!parts || parts->size() != 1 || parts->front().deep) return std::nullopt;
  const ExrSets sets = exr_sets(parts->front());
  if (sets.sets.size() < 2) return std::nullopt;
  const bool gray = std::ranges::all_of(sets.sets, [](const ExrSets::Set& s) { return s.names.size() <= 2 && codecs::exr::channel_role(s.names[0]) == "Y"; });
  const codecs::ChannelLayout layout = gray ? codecs::ChannelLayout::GrayA : codecs::ChannelLayout::Rgba;
  const codecs::ExrPartInfo& part = parts->front();
  ImportResult result{Document::create(name, part.width, part.height, gray ? ColorMode::Grayscale : ColorMode::Rgb,
                                       SampleType::F32),
                      {}, false, false};
  bool half = false;
  for (const ExrSets::Set& set : sets.sets) {
    auto image = codecs::decode_exr_channels(bytes, 0, set.names, limits);
    if (!image) return std::unexpected(IoError::codec(image.error()));
    if (result.document.layers.empty())
      for (const auto& w : image->warnings) result.warnings.push_back(w.message());
    half = half || image->sample == codecs::SampleType::F16;
    auto surface = image_surface(image->convert(layout, codecs::SampleType::F32), layout, codecs::SampleType::F32);
    if (!surface) return std::unexpected(surface.error());
    surface->prune();
    result.document.layers.push_back(
        Layer::create(set.prefix.empty() ? std::string_view("Layer 0") : std::string_view(set.prefix),
                      LayerContent(std::move(*surface))));
  }
  if (half) result.warnings.emplace_back("16-bit float samples are stored as 32-bit float");
  if (!sets.rest.empty()) result.warnings.push_back(exr_rest_warning(sets.rest));
  return result;
}

}  // namespace

std::expected<Surface, IoError> image_surface(const codecs::Image& image, codecs::ChannelLayout layout,
                                              codecs::SampleType sample) {
  const SampleType surface_sample = sample == codecs::SampleType::U8    ? SampleType::U8
                                    : sample == codecs::SampleType::U16 ? SampleType::U16
                                                                        : SampleType::F32;
  Surface surface(PixelFormat{doc_mode_of(layout), surface_sample, true});
  const auto w = static_cast<std::int32_t>(image.width);
  if (image.layout == layout && image.sample == sample) {
    surface.write_interleaved(Rect{0, 0, w, static_cast<std::int32_t>(image.height)}, image.data);
    return surface;
  }
  const std::size_t row_bytes = std::max<std::size_t>(1, image.data.size() / std::max<std::uint32_t>(image.height, 1));
  const std::size_t rows_per_slice = std::max<std::size_t>(1, kSliceBytes / row_bytes);
  for (std::size_t y = 0; y < image.height; y += rows_per_slice) {
    const std::size_t rows = std::min<std::size_t>(rows_per_slice, image.height - y);
    const auto first = image.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
    std::vector<std::uint8_t> slice(first, first + static_cast<std::ptrdiff_t>(rows * row_bytes));
    auto part = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(rows), image.layout, image.sample,
                                        std::move(slice));
    if (!part) return std::unexpected(IoError::codec(part.error()));
    const codecs::Image converted = part->convert(layout, sample);
    surface.write_interleaved(Rect{0, static_cast<std::int32_t>(y), w, static_cast<std::int32_t>(y + rows)},
                              converted.data);
  }
  return surface;
}

std::expected<ImportResult, IoError> image_to_document(std::string_view name, codecs::Image image) {
  ImportResult result{Document::create(name, image.width, image.height, doc_mode_of(image.layout), SampleType::U8),
                      {}, false, false};
  for (const auto& w : image.warnings) result.warnings.push_back(w.message());
  codecs::SampleType surface_sample = image.sample;
  switch (image.sample) {
    case codecs::SampleType::U8: result.document.depth = SampleType::U8; break;
    case codecs::SampleType::U16: result.document.depth = SampleType::U16; break;
    case codecs::SampleType::F16:
      result.warnings.emplace_back("16-bit float samples are stored as 32-bit float");
      surface_sample = codecs::SampleType::F32;
      result.document.depth = SampleType::F32;
      break;
    case codecs::SampleType::F32: result.document.depth = SampleType::F32; break;
  }
  auto surface = image_surface(image, with_alpha(image.layout), surface_sample);
  if (!surface) return std::unexpected(surface.error());
  surface->prune();
  const bool opaque = !codecs::has_alpha(image.layout);
  Layer layer = Layer::create(opaque ? "Background" : "Layer 0", LayerContent(std::move(*surface)));
  if (opaque) {
    layer.locks.transparency = true;
    layer.locks.position = true;
  }
  Document& doc = result.document;
  doc.layers.push_back(std::move(layer));
  if (image.icc) doc.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::move(*image.icc));
  codecs::Metadata& m = image.metadata;
  if (m.exif) doc.metadata.exif = std::make_shared<const std::vector<std::uint8_t>>(std::move(*m.exif));
  if (m.xmp) doc.metadata.xmp = std::move(m.xmp);
  doc.metadata.text = std::move(m.text);
  if (m.resolution) {
    doc.resolution = m.resolution->first;
    if (auto w = unequal_resolution_warning(m.resolution->first, m.resolution->second))
      result.warnings.push_back(std::move(*w));
  }
  return result;
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes) {
  return import_flat(name, bytes, codecs::detect(bytes));
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 std::optional<codecs::Format> format) {
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  if (*format == codecs::Format::Tiff) return import_tiff_first_page(name, bytes);
  const codecs::Limits limits{};
  std::expected<ImportResult, IoError> result;
  bool targa_alpha = false;
  std::optional<std::expected<ImportResult, IoError>> layered;
  if (*format == codecs::Format::OpenExr) layered = exr_set_layers(name, bytes, limits);
  if (layered) {
    result = std::move(*layered);
  } else {
    auto image = codecs::decode_as_with(*format, bytes, limits);
    if (!image) return std::unexpected(IoError::codec(image.error()));
    targa_alpha = *format == codecs::Format::Tga && image->layout == codecs::ChannelLayout::Rgba;
    result = image_to_document(name, std::move(*image));
    // Channels that the one image left out are named.
    if (result && *format == codecs::Format::OpenExr)
      if (const auto parts = codecs::exr_info(bytes, limits); parts && parts->size() == 1 && !parts->front().deep)
        if (const ExrSets sets = exr_sets(parts->front()); sets.sets.size() == 1 && !sets.rest.empty())
          result->warnings.push_back(exr_rest_warning(sets.rest));
  }
  if (result && targa_alpha) tga_alpha_to_channel(result->document);
  // OpenEXR and Radiance HDR hold scene-linear values: without a profile of the file's own
  // the document is tagged linear, so that exports convert from linear light, not from
  // sRGB.
  if (result && !result->document.icc_profile &&
      (*format == codecs::Format::OpenExr || *format == codecs::Format::Hdr)) {
    Document& doc = result->document;
    if (doc.mode == ColorMode::Rgb) doc.icc_profile = builtin::profile(builtin::Builtin::LinearSrgb).to_bytes();
    else if (doc.mode == ColorMode::Grayscale) doc.icc_profile = builtin::linear_gray().to_bytes();
  }
  return result;
}

}  // namespace brevanto::io
