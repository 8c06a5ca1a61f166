#include "psd/tiff.hpp"

#include <algorithm>
#include <cstring>

#include "psd/file.hpp"

namespace brevanto::psd {

namespace {

constexpr std::string_view kHeader = "Adobe Photoshop Document Data Block";
constexpr std::string_view kHeaderPsb = "Adobe Photoshop Document Data V0002";

// The byte order the first signature announces: big-endian as is, little-endian refused.
Result<void> check_order(std::span<const std::uint8_t> rest, std::string_view what) {
  if (rest.size() < 4) return {};
  const Code sig{rest[0], rest[1], rest[2], rest[3]};
  if (sig == code("8BIM") || sig == code("8B64")) return {};
  if (sig == code("MIB8") || sig == code("46B8"))
    return std::unexpected(PsdError::unsupported("little-endian " + std::string(what) +
                                                 " (the byte-order conversion is not part of this build)"));
  return std::unexpected(PsdError::signature(sig, "8BIM or MIB8 (" + std::string(what) + " block)"));
}

}  // namespace

Result<ImageSourceData::Read> ImageSourceData::from_bytes(std::span<const std::uint8_t> b) {
  const auto starts = [&](std::string_view h) {
    return b.size() > 35 && std::memcmp(b.data(), h.data(), h.size()) == 0 && b[h.size()] == 0;
  };
  ImageSourceData d;
  if (starts(kHeaderPsb))
    d.psb = true;
  else if (!starts(kHeader))
    return std::unexpected(
        PsdError::invalid("not PSD image source data (missing \"Adobe Photoshop Document Data Block\")"));
  const auto rest = b.subspan(36);
  if (auto o = check_order(rest, "PSD image source data"); !o) return std::unexpected(o.error());
  Reader r(rest);
  BREVANTO_PSD_TRY(list, read_blocks(r, d.psb));
  d.tail = std::move(list.trailing);
  for (TaggedBlock& block : list.blocks) {
    if (block.padding && block.padding->size() <= 3 &&
        std::all_of(block.padding->begin(), block.padding->end(), [](std::uint8_t x) { return x == 0; }))
      block.padding.reset();
    if (!d.layer_info && is_layer_info_key(block.key)) {
      BREVANTO_PSD_TRY(info, LayerInfo::read_body(block.data, d.psb));
      d.layer_info = std::move(info);
      d.layer_key = block.key;
    } else if (!d.global_mask && block.key == code("LMsk")) {
      d.global_mask = std::move(block.data);
    } else {
      d.blocks.push_back(std::move(block));
    }
  }
  return Read{std::move(d), {}};
}

ImageSourceData ImageSourceData::from_psd(const PsdFile& file) {
  ImageSourceData d;
  d.layer_info = file.layer_info;
  d.global_mask = file.global_mask;
  d.blocks = file.global_blocks;
  d.tail = file.global_trailing;
  d.psb = file.header.psb;
  if (file.layer_info && file.layer_info_source)
    d.layer_key = file.layer_info_source->key;
  else
    d.layer_key = file.header.depth == 16 ? code("Lr16") : file.header.depth == 32 ? code("Lr32") : code("Layr");
  return d;
}

Result<ImageSourceData::Written> ImageSourceData::to_bytes(bool little_endian) const {
  if (little_endian)
    return std::unexpected(PsdError::unsupported("little-endian PSD image source data (the byte-order conversion is not part of this build)"));
  std::vector<TaggedBlock> all;
  all.reserve(blocks.size() + 2);
  if (layer_info) {
    LayerInfo padded = *layer_info;
    if (auto e = padded.pad_to(psb, 4); !e) return std::unexpected(e.error());
    Bytes body;
    if (auto e = padded.write_body(body, psb); !e) return std::unexpected(e.error());
    all.push_back(TaggedBlock{code("8BIM"), layer_key, std::move(body), std::nullopt});
  }
  if (global_mask) all.push_back(TaggedBlock{code("8BIM"), code("LMsk"), *global_mask, std::nullopt});
  all.insert(all.end(), blocks.begin(), blocks.end());
  Written out;
  const std::string_view header = psb ? kHeaderPsb : kHeader;
  out.bytes.assign(header.begin(), header.end());
  out.bytes.push_back(0);
  if (auto e = write_blocks(out.bytes, all, psb, 4); !e) return std::unexpected(e.error());
  out.bytes.insert(out.bytes.end(), tail.begin(), tail.end());
  return out;
}

Result<ResourcesRead> resources_from_bytes(std::span<const std::uint8_t> b) {
  if (auto o = check_order(b, "PSD image resources"); !o) return std::unexpected(o.error());
  Reader r(b);
  ResourcesRead out;
  while (r.remaining() > 0) {
    const auto rest = r.rest();
    if (rest.size() < 12 && std::all_of(rest.begin(), rest.end(), [](std::uint8_t x) { return x == 0; })) break;
    BREVANTO_PSD_TRY(res, ImageResource::read(r));
    out.resources.push_back(std::move(res));
  }
  return out;
}

}  // namespace brevanto::psd
