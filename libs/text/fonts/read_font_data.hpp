// The fuzz entry point of the font readers: font data in, a summary of what the parser
// and the font database read from it out. Every face the data's header could name is
// opened, with its names, character map, variation axes and instances, advances and
// outlines at the default and at the extreme coordinates; then the data is registered in a
// database and every family it made is asked for its faces, characters, localised names,
// an isolated face and its PostScript names. Used by the libFuzzer program and by the
// mutation test; no input may crash, hang or allocate without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brevanto::text::fonts {

struct FontDataSummary {
  bool refused = false;  // larger than kMaxFontData: nothing was read
  std::size_t faces = 0;
  std::size_t names = 0;
  std::size_t mappings = 0;
  std::size_t outline_calls = 0;
  std::size_t families = 0;
};

inline constexpr std::size_t kMaxFontData = std::size_t{16} << 20;

FontDataSummary read_font_data(std::span<const std::uint8_t> data);

}  // namespace brevanto::text::fonts
