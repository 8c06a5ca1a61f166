// Font data read by the font parser and the font database: every face the header could
// name, its tables, names, character map, variations and outlines, and the database's
// questions about the families it makes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/fonts/read_font_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::text::fonts::read_font_data(std::span<const std::uint8_t>(data, size));
  return 0;
}
