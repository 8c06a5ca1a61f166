#include "codecs/registry.hpp"

namespace brevanto::codecs {

// Each row is defined in its format's folder.
// clang-format off
namespace png { extern const FormatRow row; }
namespace jpeg { extern const FormatRow row; }
namespace tiff { extern const FormatRow row; }
namespace webp { extern const FormatRow row; }
namespace pnm { extern const FormatRow row; }
namespace exr { extern const FormatRow row; }
namespace heif { extern const FormatRow row, avif_row; }
namespace fits_codec { extern const FormatRow row; }
namespace via_image { extern const FormatRow gif_row, bmp_row, tga_row, ico_row, qoi_row, hdr_row; }
// clang-format on

namespace {

// In `Format` order (the registry test checks each row's id against its place).
constexpr const FormatRow* kRows[] = {
    &png::row,           &jpeg::row,          &tiff::row,          &webp::row, &via_image::gif_row,
    &via_image::bmp_row, &via_image::tga_row, &via_image::ico_row, &pnm::row,  &via_image::qoi_row,
    &exr::row,           &via_image::hdr_row, &heif::avif_row,     &heif::row, &fits_codec::row,
};
static_assert(std::size(kRows) == kFormatCount);

}  // namespace

std::span<const FormatRow* const> format_rows() {
  return kRows;
}

const FormatRow& row_of(Format format) {
  return *kRows[static_cast<std::size_t>(format)];
}

}  // namespace brevanto::codecs
