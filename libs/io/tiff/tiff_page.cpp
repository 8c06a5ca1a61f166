/*
 * Decodes one image in its stored pixel order and then decides how it becomes a document. Without
 * layer data it is turned upright and opened flat; with layer data it goes to the PSD services'
 * mapper, and the flat composite is the fallback when that data cannot be read. The orientation
 * travels beside the pixels as a separate value, because whether to apply it depends on that
 * decision. The tiff_layers functions hold the byte layouts and the nesting limit for assembling
 * PSD data from a page.
 */
#include "io/tiff/tiff_page.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "codecs/decode.hpp"
#include "codecs/format.hpp"
#include "codecs/tiff/tiff.hpp"
#include "io/flat/flat_export.hpp"
#include "io/flat/flat_import.hpp"
#include "io/layered/psd_services.hpp"

namespace brevanto::io {

namespace {

// The decode limits of a page: the defaults, with the stored pixel order kept.
codecs::Limits tiff_page_limits() {
  codecs::Limits l;
  // Turning during the decode would move the composite away from its layers, and a flat page would
  // be turned a second time in tiff_page_to_document.
  l.keep_orientation = true;
  return l;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Negative and not-a-number give 0, values beyond the field its largest number.
std::uint32_t fixed_16_16(float v) { return sat_u32(std::round(static_cast<double>(v) * 65536.0)); }

}  // namespace

namespace {

// Decodes as `format` (the page named, or the first full-size image) and makes the page a
// document.
std::expected<ImportResult, IoError> import_page_as(std::string_view name, std::span<const std::uint8_t> bytes,
                                                    std::optional<std::uint32_t> page, codecs::Format format) {
  const codecs::Limits limits = tiff_page_limits();
  codecs::DecodeResult image = [&]() -> codecs::DecodeResult {
    // A named page is decoded by the TIFF codec directly, so the finishing step has to be called
    // here, with the same limits.
    if (page) {
      auto decoded = codecs::tiff::decode_page(bytes, page, limits);
      if (!decoded) return std::unexpected(decoded.error());
      return codecs::finish_decode(std::move(*decoded), codecs::tiff::orientation(bytes, page), limits);
    }
    return codecs::decode_as_with(format, bytes, limits);
  }();
  if (!image) return std::unexpected(IoError::codec(image.error()));
  // Asks for the tag with the same page index as the decode, since pages of one file can have
  // different orientations.
  return tiff_page_to_document(name, std::move(*image), codecs::tiff::orientation(bytes, page));
}

}  // namespace

std::expected<ImportResult, IoError> import_tiff_page(std::string_view name, std::span<const std::uint8_t> bytes,
                                                      std::optional<std::uint32_t> page) {
  if (page) return import_page_as(name, bytes, page, codecs::Format::Tiff);
  // Without a page index the bytes need not be TIFF, so the detected format picks the decoder. A
  // page index skips detection and decodes as TIFF.
  const auto format = codecs::detect(bytes);
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  return import_page_as(name, bytes, std::nullopt, *format);
}

std::expected<ImportResult, IoError> import_tiff_first_page(std::string_view name, std::span<const std::uint8_t> bytes) {
  return import_page_as(name, bytes, std::nullopt, codecs::Format::Tiff);
}

std::expected<ImportResult, IoError> tiff_page_to_document(std::string_view name, codecs::Image page,
                                                           std::uint16_t orientation) {
  // A file whose layers could not be read, or whose layer data or image resources are cut,
  // opens as a copy (its result import-only): Save then asks for a name instead of writing
  // what was read over the file.
  const bool layers_cut = std::ranges::any_of(page.warnings, [](const codecs::DecodeWarning& w) {
    using K = codecs::DecodeWarning::Kind;
    return w.kind == K::LayersCut || w.kind == K::LayersMissing || w.kind == K::ResourcesCut;
  });
  const auto& source = page.metadata.image_source_data;
  // An empty block counts as no layer data. The warnings were examined above because both branches
  // can move the page away.
  if (!source || source->empty()) {
    auto upright = std::move(page).oriented(orientation);
    if (!upright) return std::unexpected(IoError::codec(upright.error()));
    auto flat = image_to_document(name, std::move(*upright));
    // A page whose layers are missing may have no layer data at all, so the flat branch must
    // honour the flag too.
    if (flat && layers_cut) flat->import_only = true;
    return flat;
  }
  std::expected<ImportResult, IoError> result = [&]() -> std::expected<ImportResult, IoError> {
    const auto map = psd_services::services().map_layered_page;
    // Stands when no mapper is installed: it counts as unreadable layer data, so the page opens
    // flattened instead of failing.
    psd_services::LayeredPageError failure{true, "PSD layer data is not supported in this build", {}};
    if (map) {
      // The page is passed without a move, because the fallback still needs its pixels if mapping
      // fails.
      auto mapped = map(name, page);
      if (mapped) return std::move(*mapped);
      failure = std::move(mapped.error());
    }
    // Failures other than unreadable layer data end the import; they are not hidden behind a
    // flattened document.
    if (!failure.unreadable_layer_data) return std::unexpected(std::move(failure.error));
    // Unreadable layer data: the composite as stored, not turned upright.
    auto flat = image_to_document(name, std::move(page));
    if (flat) {
      flat->warnings.push_back("the PSD layer data could not be read (" + failure.layer_data_error +
                               "); opened flattened");
      flat->import_only = true;
    }
    return flat;
  }();
  if (result && layers_cut) result->import_only = true;
  // Applies to mapped and flattened results alike, since neither was turned. Orientation 1 is
  // already upright, so nothing was ignored.
  if (result && orientation != 1)
    result->warnings.push_back("the TIFF's orientation tag was ignored so the layers stay aligned with the image");
  return result;
}

namespace tiff_layers {

std::expected<std::vector<std::uint8_t>, IoError> merged_planes(const codecs::Image& given) {
  using codecs::SampleType;
  // Half floats are stored as 32-bit floats.
  std::optional<codecs::Image> widened;
  // The widened copy lives in the function's scope because the reference below may point to it
  // until the last sample is written.
  if (given.sample == SampleType::F16) widened = given.convert(given.layout, SampleType::F32);
  const codecs::Image& page = widened ? *widened : given;
  const std::uint64_t pixels = std::uint64_t{page.width} * page.height;
  const unsigned channels = codecs::channels(page.layout);
  const unsigned bps = codecs::bytes_per_sample(page.sample);
  auto buffer = try_buffer(pixels, channels, bps);
  if (!buffer) return std::unexpected(buffer.error());
  std::vector<std::uint8_t> out = std::move(*buffer);
  // Must come before the loop, which computes source addresses from the page's size without
  // checking them against the data.
  if (page.data.size() < pixels * channels * bps)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "the page's samples are shorter than its size"));
  const bool cmyk = page.layout == codecs::ChannelLayout::Cmyk || page.layout == codecs::ChannelLayout::CmykA;
  const std::uint8_t* src = page.data.data();
  for (unsigned c = 0; c < channels; ++c) {
    const bool invert = cmyk && c < 4;
    for (std::uint64_t i = 0; i < pixels; ++i) {
      // Channels of a pixel lie side by side in the source but in separate planes in the result.
      // With three 8-bit channels, channel 2 of pixel 1 is read at byte (1 * 3 + 2) * 1 = 5 and
      // lands at byte 2 * pixels + 1.
      const std::uint8_t* p = src + (i * channels + c) * bps;
      switch (page.sample) {
        case SampleType::U8: out.push_back(invert ? static_cast<std::uint8_t>(255 - *p) : *p); break;
        case SampleType::U16: {
          // Loaded in native order and stored by shifts, high byte first, so 0xABCD gives AB CD on
          // any host. layered_tiff_image does the opposite.
          std::uint16_t v;
          std::memcpy(&v, p, 2);
          if (invert) v = static_cast<std::uint16_t>(65535 - v);
          out.push_back(static_cast<std::uint8_t>(v >> 8));
          out.push_back(static_cast<std::uint8_t>(v));
          break;
        }
        default: {  // F32
          float f;
          std::memcpy(&f, p, 4);
          if (invert) f = 1.0f - f;
          const auto bits = std::bit_cast<std::uint32_t>(f);
          for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(bits >> s));
          break;
        }
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> resolution_resource(std::pair<float, float> resolution) {
  std::vector<std::uint8_t> out;
  for (const float v : {resolution.first, resolution.second}) {
    // 72 pixels per inch becomes 72 * 65,536 = 4,718,592, the bytes 00 48 00 00, then 00 01 00 01.
    // The two values make 16 bytes.
    put_be32(out, fixed_16_16(v));
    out.insert(out.end(), {0, 1, 0, 1});
  }
  return out;
}

std::expected<void, IoError> check_group_nesting(std::span<const std::uint8_t> section_dividers) {
  // From the bottom up, a bounding divider comes before its folder record, so kind 3 enters a
  // group and kinds 1 and 2 leave it. The kinds 3, 3, 0, 1, 2 take depth through 1, 2, 2, 1, 0 and
  // leave deepest at 2. A folder record at depth 0 is ignored, which keeps the unsigned depth from
  // wrapping.
  std::uint64_t depth = 0, deepest = 0;
  for (const std::uint8_t kind : section_dividers) {
    if (kind == 3) {
      deepest = std::max(deepest, depth + 1);
      ++depth;
    } else if ((kind == 1 || kind == 2) && depth > 0) {
      --depth;
    }
  }
  // Tests the peak, as depth may have fallen back to 0 by now. Exactly 100 levels pass, 101 are
  // refused.
  if (deepest > 100)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "layer groups nested deeper than 100"));
  return {};
}

}  // namespace tiff_layers

}  // namespace brevanto::io
