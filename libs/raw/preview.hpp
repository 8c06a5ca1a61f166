// The camera's embedded JPEG previews of a raw file, found without decoding them: every
// candidate (RAF header JPEG, CR3 PRVW/THMB boxes, TIFF thumbnails 513/514, JPEG strips,
// tag 46) whose bytes lie
// inside the file and whose first frame header is a DCT frame, in order, without repeats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brevanto::raw::preview {

struct Preview {
  std::span<const std::uint8_t> data;
  std::uint32_t width = 0, height = 0;
};

std::vector<Preview> embedded_previews(std::span<const std::uint8_t> bytes);
// The (width, height) of the first DCT frame header (SOF0, SOF1, SOF2).
std::optional<std::pair<std::uint32_t, std::uint32_t>> dct_jpeg_size(std::span<const std::uint8_t> jpeg);

}  // namespace brevanto::raw::preview
