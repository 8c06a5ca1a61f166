/*
 * Converts the metadata block to and from a list of items; parsing stops at the first short read
 * and returns no partial list.
 */
#include "psd/metadata.hpp"

namespace brevanto::psd {

Result<std::vector<MetadataItem>> parse_shmd(std::span<const std::uint8_t> data) {
  Reader r(data);
  BREVANTO_PSD_TRY(n, r.u32());
  // An item without data takes 4 + 4 + 1 + 3 + 4 = 16 bytes. The product needs 64 bits: in 32, a
  // count of 0x10000000 would wrap to 0 and let the reserve below run unchecked.
  const std::uint64_t need = std::uint64_t{n} * 16;
  if (r.remaining() < need) return std::unexpected(PsdError::eof(r.pos(), need - r.remaining()));
  std::vector<MetadataItem> items;
  items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    MetadataItem item;
    BREVANTO_PSD_TRY(signature, r.array4());
    BREVANTO_PSD_TRY(key, r.array4());
    BREVANTO_PSD_TRY(flag, r.u8());
    BREVANTO_PSD_TRY(pad, r.bytes(3));
    BREVANTO_PSD_TRY(len, r.u32());
    BREVANTO_PSD_TRY(bytes, r.bytes(len));
    item.signature = signature;
    item.key = key;
    // Any nonzero byte reads as true, so a stored 2 is written back as 1.
    item.copy_on_duplicate = flag != 0;
    item.padding = {pad[0], pad[1], pad[2]};
    item.data.assign(bytes.begin(), bytes.end());
    items.push_back(std::move(item));
  }
  if (r.remaining() != 0) return std::unexpected(PsdError::invalid("trailing bytes after metadata items"));
  return items;
}

Bytes write_shmd(std::span<const MetadataItem> items) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const MetadataItem& item : items) {
    put(out, item.signature);
    put(out, item.key);
    out.push_back(item.copy_on_duplicate ? 1 : 0);
    put(out, item.padding);
    put_u32(out, static_cast<std::uint32_t>(item.data.size()));
    put(out, item.data);
  }
  return out;
}

}  // namespace brevanto::psd
