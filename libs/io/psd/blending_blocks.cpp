/*
 * Turns a layer's advanced-blending settings and channel restrictions into PSD block data, and
 * reads back whether its object effects are on. put_advanced edits the caller's block list in
 * place, while brst_data and effects_enabled only compute a result from their argument. No state
 * is shared, so the three can be called in any order.
 */
#include "io/psd/blending_blocks.hpp"

#include <algorithm>
#include <array>

#include "psd/descriptor.hpp"

namespace brevanto::io::blocks {

void put_advanced(const advanced::AdvancedBlending& a, std::vector<psd::TaggedBlock>& blocks) {
  struct Field {
    psd::Code key;
    std::uint8_t value;
    std::uint8_t default_;
  };
  const std::uint8_t knockout = a.knockout == advanced::Knockout::none ? 0 : a.knockout == advanced::Knockout::shallow ? 1 : 2;
  const std::array<Field, 6> fields{{{psd::code("knko"), knockout, 0},
                                     {psd::code("infx"), a.blendInterior, 0},
                                     {psd::code("clbl"), a.blendClipped, 1},
                                     {psd::code("tsly"), a.transparencyShapes, 1},
                                     {psd::code("lmgm"), a.layerMaskHidesEffects, 0},
                                     {psd::code("vmgm"), a.vectorMaskHidesEffects, 0}}};
  for (const Field& f : fields) {
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const psd::TaggedBlock& b) { return b.key == f.key; });
    if (found != blocks.end()) {
      // Stored padding belongs to the old, shorter length, so it is dropped once the data grows,
      // leaving it unset as in an appended block.
      if (found->data.size() < 4) {
        found->data.resize(4, 0);
        found->padding.reset();
      }
      found->data[0] = f.value;
    } else if (f.value != f.default_) {
      blocks.push_back(psd::TaggedBlock{psd::code("8BIM"), f.key, {f.value, 0, 0, 0}, std::nullopt});
    }
  }
}

std::optional<psd::Bytes> brst_data(std::uint32_t mask) {
  if (mask == 0) return std::nullopt;
  psd::Bytes out;
  // Mask 0b1001 gives eight bytes: 0, 0, 0, 0 for channel 0 and 0, 0, 0, 3 for channel 3.
  for (std::uint32_t i = 0; i < 32; ++i)
    if ((mask >> i) & 1) psd::put_u32(out, i);
  return out;
}

bool effects_enabled(std::span<const std::uint8_t> data) {
  // At least 4 bytes are needed for subspan(4) to stay in range.
  if (data.size() <= 3) return true;
  const auto read = psd::VersionedDescriptor::parse_prefix(data.subspan(4));
  if (!read) return true;
  for (const psd::Item& i : read->first.descriptor.items) {
    // The first match decides, even when its value is not a Boolean.
    if (i.key.form != psd::Id::Form::String || !i.key.is("masterFXSwitch")) continue;
    const auto* b = i.value.as<psd::Value::Boolean>();
    return b ? b->v : true;
  }
  return true;
}

}  // namespace brevanto::io::blocks
