// Font files read by the interface's font fallback: the vertical metrics of a face (every
// face index the data's header could name), the covering face and the family lookup.
#include <cstddef>
#include <cstdint>
#include <span>

#include "interface/kit/cjk_fonts/cjk_fonts.hpp"
#include "text/fallback.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (std::uint32_t face = 0; face < 4; ++face) (void)brevanto::interface::cjk_fonts::vertical_metrics(bytes, face);
  (void)brevanto::interface::cjk_fonts::vertical_metrics(bytes, 0xFFFFFFFFu);
  (void)brevanto::text::scripts::covering_face(bytes, U'中');
  (void)brevanto::text::cjk::face_index_for_family(bytes, "Noto Sans CJK JP");
  return 0;
}
