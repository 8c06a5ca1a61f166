// Type-tool blocks ("TySh") and the document-wide Txt2 payload of PSD text layers, read
// without a file around them: the first byte picks the reader, the rest is the payload. A
// layer read from a block is built into a block again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "text/psd/psd.hpp"
#include "text/psd/psd_styles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace tp = brevanto::text::psd;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    (void)tp::text_index(payload);
    (void)tp::engine_text_is_blank(payload);
    (void)brevanto::text::psd_styles::read_style_sheets(payload, 72.0f);
    if (const auto layer = tp::text_layer_from_tysh(payload, 72.0f))
      (void)tp::text_layer_from_tysh(tp::build_tysh(*layer, std::nullopt, 72.0f), 72.0f);
  } else {
    (void)tp::parse_txt2(payload);
  }
  return 0;
}
