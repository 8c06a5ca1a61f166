/*
 * Turns the layered-image payload of a TIFF into a record of layer data and back, and reads its
 * image resources. The readers work on big-endian bytes, so little-endian input first goes through
 * the transcoder and the result is parsed as if it had been big-endian all along. Writing runs the
 * other way: the block list is built big-endian, transcoded as a whole if asked, and only then put
 * behind the text header, which has no byte order. The transcoder's notes travel with each result.
 */
#include "psd/tiff.hpp"

#include <algorithm>
#include <cstring>

#include "psd/file.hpp"
#include "psd/tiff/transcode.hpp"

namespace brevanto::psd {

namespace {

// The two headers of a layered TIFF's image source data are the format's identifiers, byte for
// byte (the second marks 64-bit lengths).
constexpr std::string_view kHeader = "Adobe Photoshop Document Data Block";
constexpr std::string_view kHeaderPsb = "Adobe Photoshop Document Data V0002";

// The byte order the first signature announces: false for big-endian ("8BIM", "8B64"),
// true for little-endian ("MIB8", "46B8"); fewer than 4 bytes read as big-endian.
Result<bool> little_endian_order(std::span<const std::uint8_t> rest, std::string_view what) {
  if (rest.size() < 4) return false;
  const Code sig{rest[0], rest[1], rest[2], rest[3]};
  if (sig == code("8BIM") || sig == code("8B64")) return false;
  if (sig == code("MIB8") || sig == code("46B8")) return true;
  return std::unexpected(PsdError::signature(sig, "8BIM or MIB8 (" + std::string(what) + " block)"));
}

}  // namespace

Result<ImageSourceData::Read> ImageSourceData::from_bytes(std::span<const std::uint8_t> b) {
  const auto starts = [&](std::string_view h) {
    // Both headers are 35 characters followed by a zero byte, so 36 bytes must be present before
    // b[35] may be read; the payload starts at offset 36.
    return b.size() > 35 && std::memcmp(b.data(), h.data(), h.size()) == 0 && b[h.size()] == 0;
  };
  ImageSourceData d;
  if (starts(kHeaderPsb))
    d.psb = true;
  else if (!starts(kHeader))
    return std::unexpected(
        PsdError::invalid("not PSD image source data (missing \"Adobe Photoshop Document Data Block\")"));
  std::span<const std::uint8_t> rest = b.subspan(36);
  BREVANTO_PSD_TRY(little, little_endian_order(rest, "PSD image source data"));
  std::vector<std::string> notes;
  // Owns the transcoded bytes that `rest` and the reader look into, so it has to live until
  // parsing ends.
  Bytes converted;
  if (little) {
    BREVANTO_PSD_TRY(big, tiff::transcode::transcode_blocks(rest, d.psb, true, false));
    converted = std::move(big.bytes);
    notes = std::move(big.notes);
    rest = converted;
    d.little_endian = true;
  }
  Reader r(rest);
  BREVANTO_PSD_TRY(list, read_blocks(r, d.psb));
  d.tail = std::move(list.trailing);
  for (TaggedBlock& block : list.blocks) {
    // Up to three zero bytes are ordinary alignment, which the writer produces by itself when no
    // padding is stored. Anything else stays with the block so that it is written back unchanged.
    if (block.padding && block.padding->size() <= 3 &&
        std::all_of(block.padding->begin(), block.padding->end(), [](std::uint8_t x) { return x == 0; }))
      block.padding.reset();
    // Only the first layer information block and the first "LMsk" block are lifted out; a
    // duplicate stays in `blocks` with its raw data.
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
  return Read{std::move(d), std::move(notes)};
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
  std::vector<TaggedBlock> all;
  all.reserve(blocks.size() + 2);
  if (layer_info) {
    // Padding changes the channel data, so it is done on a copy: this method is const and the
    // record must stay as it was.
    LayerInfo padded = *layer_info;
    if (auto e = padded.pad_to(psb, 4); !e) return std::unexpected(e.error());
    Bytes body;
    if (auto e = padded.write_body(body, psb); !e) return std::unexpected(e.error());
    all.push_back(TaggedBlock{code("8BIM"), layer_key, std::move(body), std::nullopt});
  }
  if (global_mask) all.push_back(TaggedBlock{code("8BIM"), code("LMsk"), *global_mask, std::nullopt});
  all.insert(all.end(), blocks.begin(), blocks.end());
  Bytes body;
  if (auto e = write_blocks(body, all, psb, 4); !e) return std::unexpected(e.error());
  body.insert(body.end(), tail.begin(), tail.end());
  Written out;
  if (little_endian) {
    // The tail is already part of the body here, so the transcoder sees it too.
    BREVANTO_PSD_TRY(converted, tiff::transcode::transcode_blocks(body, psb, false, true));
    body = std::move(converted.bytes);
    out.notes = std::move(converted.notes);
  }
  const std::string_view header = psb ? kHeaderPsb : kHeader;
  out.bytes.assign(header.begin(), header.end());
  out.bytes.push_back(0);
  out.bytes.insert(out.bytes.end(), body.begin(), body.end());
  return out;
}

Result<ResourcesRead> resources_from_bytes(std::span<const std::uint8_t> b) {
  BREVANTO_PSD_TRY(little, little_endian_order(b, "PSD image resources"));
  ResourcesRead out;
  Bytes converted;
  if (little) {
    BREVANTO_PSD_TRY(big, tiff::transcode::transcode_resources(b, true, false));
    converted = std::move(big.bytes);
    out.notes = std::move(big.notes);
    b = converted;
  }
  Reader r(b);
  while (r.remaining() > 0) {
    const auto rest = r.rest();
    // Fewer than 12 bytes, all zero, count as filler and end the list. A short remainder with a
    // nonzero byte still goes to the resource reader.
    if (rest.size() < 12 && std::all_of(rest.begin(), rest.end(), [](std::uint8_t x) { return x == 0; })) break;
    BREVANTO_PSD_TRY(res, ImageResource::read(r));
    out.resources.push_back(std::move(res));
  }
  return out;
}

}  // namespace brevanto::psd
