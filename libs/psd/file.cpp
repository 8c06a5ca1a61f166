/*
 * Reads a PSD or PSB file section by section into a PsdFile, sizes its decoded pixels up front,
 * builds the layer tree and turns the merged image into RGBA8. The header is validated before its
 * sizes are used, and size arithmetic further down leans on its bounds. The merged image can be
 * made whole by composite_rgba8 or in bands by CompositeRows; both convert planes with plane_to_u8
 * and join them with interleave. A CompositeRows keeps a pointer to its file and counts the rows
 * it has given, so bands come in order from the top and finish() follows the last one.
 */
#include "psd/file.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>

namespace brevanto::psd {

namespace {

// Numbers without a case, such as 5 and 6, become Unknown rather than an error here. The header
// keeps the raw number in mode_number, so a later message can still name it.
ColorMode mode_of(std::uint16_t n) {
  switch (n) {
    case 0: return ColorMode::Bitmap;
    case 1: return ColorMode::Grayscale;
    case 2: return ColorMode::Indexed;
    case 3: return ColorMode::Rgb;
    case 4: return ColorMode::Cmyk;
    case 7: return ColorMode::Multichannel;
    case 8: return ColorMode::Duotone;
    case 9: return ColorMode::Lab;
    default: return ColorMode::Unknown;
  }
}

// Checks come in field order so that the first broken field decides the error: a short signature,
// a wrong signature, a short version, a wrong version, then the remaining fields. The fields add
// up to 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 = 26 bytes, the length other functions skip.
Result<Header> read_header(std::span<const std::uint8_t> b) {
  const std::uint64_t n = b.size();
  if (n < 4) return std::unexpected(PsdError::eof(0, 4 - n));
  const Code sig{b[0], b[1], b[2], b[3]};
  if (sig != code("8BPS")) return std::unexpected(PsdError::signature(sig, "8BPS"));
  if (n < 6) return std::unexpected(PsdError::eof(4, 6 - n));
  // The length checks come before the plain dereferences below; an unchecked one on a failed read
  // would be undefined behaviour. Width, depth and mode have no such check and go through the
  // macro.
  Reader r(b);
  (void)r.skip(4);
  const std::uint16_t version = *r.u16();
  if (version != 1 && version != 2) return std::unexpected(PsdError::unsupported_version(version));
  // Each need is the end of a field and the reported offset is that field's start: reserved bytes
  // at 6, channels at 12, height at 14. With 8 bytes of input the error is offset 6, 4 more
  // needed.
  for (const std::uint64_t need : {12, 14, 18})
    if (n < need) return std::unexpected(PsdError::eof(need == 12 ? 6 : need == 14 ? 12 : 14, need - n));
  Header h;
  h.psb = version == 2;
  const auto reserved = *r.bytes(6);
  std::copy(reserved.begin(), reserved.end(), h.reserved.begin());
  h.channels = *r.u16();
  h.height = *r.u32();
  BREVANTO_PSD_TRY(width, r.u32());
  BREVANTO_PSD_TRY(depth, r.u16());
  BREVANTO_PSD_TRY(mode, r.u16());
  h.width = width;
  h.depth = depth;
  h.mode_number = mode;
  h.color_mode = mode_of(mode);
  return h;
}

// Bytes per row of a merged or layer plane of this width and depth.
std::uint64_t plane_row_bytes(std::uint64_t width, std::uint16_t depth) {
  // A layout without a row size gives 0 instead of an error, so callers should have validated the
  // depth first.
  return PlaneLayout{1, width, 1, depth, false}.row_bytes().value_or(0);
}

// Zero means that no RGBA conversion exists for the mode, which callers turn into an unsupported
// error. Indexed counts as one plane because its three colours come from the palette, not from
// planes.
unsigned colour_planes(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Indexed: return 1;
    case ColorMode::Rgb: return 3;
    case ColorMode::Cmyk: return 4;
    default: return 0;
  }
}

// Maps 0..1 to 0..255, with values outside clamped and halves rounded up: 0.5 gives 127.5 and so
// 128. NaN is caught first because clamp would let it through, and converting it to an integer is
// undefined.
std::uint8_t round_unit(double c) {
  if (std::isnan(c)) return 0;
  return static_cast<std::uint8_t>(std::round(std::clamp(c, 0.0, 1.0) * 255.0));
}

}  // namespace

// The table is indexed by the enumerator's value, so its order must follow the ColorMode
// declaration. Unknown is handled before the lookup; number matters only for that case.
std::string color_mode_name(ColorMode mode, std::uint16_t number) {
  static constexpr const char* kNames[] = {"Bitmap", "Grayscale",    "Indexed", "Rgb", "Cmyk",
                                           "Multichannel", "Duotone", "Lab"};
  if (mode == ColorMode::Unknown) return "Unknown(" + std::to_string(number) + ")";
  return kNames[static_cast<std::size_t>(mode)];
}

// Sets the ranges that the size arithmetic of this code depends on: sides of 1 to 300000, up to 56
// channels, and depths of 1, 8, 16 or 32. Raising a bound means checking those products for
// overflow again. Zero sides are reported as invalid, oversized ones as a limit.
Result<void> Header::validate() const {
  if (channels < 1 || channels > 56)
    return std::unexpected(PsdError::invalid("channel count " + std::to_string(channels) + " out of range 1..=56"));
  if (width == 0 || height == 0)
    return std::unexpected(PsdError::invalid("image dimensions " + std::to_string(width) + "x" +
                                             std::to_string(height) + " must be at least 1x1"));
  if (width > 300000 || height > 300000) return std::unexpected(PsdError::limit("image dimensions exceed 300000"));
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
    return std::unexpected(PsdError::invalid("unsupported bit depth " + std::to_string(depth)));
  return {};
}

Result<PsdFile> PsdFile::from_bytes(std::span<const std::uint8_t> bytes) { return read(bytes, false, true); }

// The borrow flag reaches only the layer info and image data readers; colour mode data, the global
// mask and the trailing bytes are copied in either case.
Result<PsdFile> PsdFile::from_bytes_borrowed(std::span<const std::uint8_t> bytes, bool check_zip) {
  return read(bytes, true, check_zip);
}

// Walks the sections in file order: header, colour mode data, image resources, layers and masks,
// merged image. Each section's length bounds what is read from it, and the first error ends the
// read, except for a layer info inside a tagged block, which may fail without failing the file.
Result<PsdFile> PsdFile::read(std::span<const std::uint8_t> bytes, bool borrow, bool check_zip) {
  PsdFile f;
  BREVANTO_PSD_TRY(header, read_header(bytes));
  f.header = header;
  if (auto v = f.header.validate(); !v) return std::unexpected(v.error());
  const bool psb = f.header.psb;
  // A fresh reader starts after the 26 header bytes. read_header has already read that far, so the
  // result of the skip can be dropped.
  Reader r(bytes);
  (void)r.skip(26);
  BREVANTO_PSD_TRY(cm_len, r.u32());
  BREVANTO_PSD_TRY(cm, r.bytes(cm_len));
  f.color_mode_data.assign(cm.begin(), cm.end());

  BREVANTO_PSD_TRY(res_len, r.u32());
  // The sub-reader confines the resources to their section. The loop runs until that section is
  // used up, so leftover bytes are parsed as one more resource and an error there fails the file.
  BREVANTO_PSD_TRY(res, r.sub(res_len));
  while (res.remaining() > 0) {
    BREVANTO_PSD_TRY(resource, ImageResource::read(res));
    f.resources.push_back(std::move(resource));
  }

  // The psb flag is passed to each length field of this section, and to the layer reader, since
  // the large format uses wider lengths.
  BREVANTO_PSD_TRY(lm_len, r.len_field(psb));
  BREVANTO_PSD_TRY(s, r.sub(lm_len));
  if (lm_len != 0) {
    BREVANTO_PSD_TRY(info_len, s.len_field(psb));
    // A layer info in its usual place must parse, or the whole read fails. A zero length leaves
    // layer_info unset and lets a tagged block supply it below.
    if (info_len != 0) {
      BREVANTO_PSD_TRY(body, s.bytes(info_len));
      BREVANTO_PSD_TRY(info, LayerInfo::read_body(body, psb, borrow));
      f.layer_info = std::move(info);
    }
    // Fewer than 4 bytes cannot hold the mask's length, so they are kept as trailing data instead
    // of raising an error.
    if (s.remaining() < 4) {
      const auto rest = s.rest();
      f.global_trailing.assign(rest.begin(), rest.end());
    } else {
      BREVANTO_PSD_TRY(mask_len, s.u32());
      BREVANTO_PSD_TRY(mask, s.bytes(mask_len));
      f.global_mask = Bytes(mask.begin(), mask.end());
      // Set from the start when the usual place held a layer info, so that no block can replace
      // it. Otherwise only the first layer info block is tried, whether or not it parses.
      bool tried = info_len != 0;
      // Returning true takes the block out of the list, false leaves it there. A layer info block
      // that fails to parse therefore stays in global_blocks, where unreadable_layer_block finds
      // it.
      const BlockHook hook = [&](TaggedBlock& b, std::size_t index, std::span<const std::uint8_t> data) {
        if (tried || !is_layer_info_key(b.key)) return false;
        tried = true;
        auto info = LayerInfo::read_body(data, psb, borrow);
        if (!info) return false;
        f.layer_info = std::move(*info);
        // Records the block's padding, position, signature and key, since the block itself will
        // not appear in global_blocks.
        f.layer_info_source = LayerInfoSource{std::move(b.padding), index, b.signature, b.key};
        return true;
      };
      BREVANTO_PSD_TRY(list, read_blocks_with(s, psb, hook));
      f.global_blocks = std::move(list.blocks);
      f.global_trailing = std::move(list.trailing);
    }
  }

  // The outer reader already stands after the layer section, however much of it the sub-reader
  // consumed, so the merged image starts at the right byte.
  BREVANTO_PSD_TRY(image, ImageData::read(r, f.header, borrow, check_zip));
  f.image_data = std::move(image);
  return f;
}

// Estimates decoded size without decoding the merged image: its samples plus whatever the layer
// info reports. Only a bad header is an error. For example, 100 x 50 pixels of 3 channels at 16
// bits give 100 * 50 * 3 * 2 = 30000 bytes before layers.
Result<std::uint64_t> PsdFile::decoded_bytes(std::span<const std::uint8_t> bytes) {
  BREVANTO_PSD_TRY(h, read_header(bytes));
  if (auto v = h.validate(); !v) return std::unexpected(v.error());
  // At most 300000 x 300000 pixels of 56 channels of 4 bytes: well within 64 bits.
  const std::uint64_t sample = h.depth <= 8 ? 1 : h.depth / 8;
  // Widening the width first makes the whole product 64-bit. A 1-bit sample counts as one byte,
  // the size unpack_bits expands it to.
  const std::uint64_t merged = std::uint64_t{h.width} * h.height * h.channels * sample;
  // The layer info where `read` finds it, walked over the sections' lengths only.
  const auto layers = [&]() -> Result<std::uint64_t> {
    Reader r(bytes);
    (void)r.skip(26);
    BREVANTO_PSD_TRY(cm_len, r.u32());
    if (auto skipped = r.skip(cm_len); !skipped) return std::unexpected(skipped.error());
    BREVANTO_PSD_TRY(res_len, r.u32());
    if (auto skipped = r.skip(res_len); !skipped) return std::unexpected(skipped.error());
    BREVANTO_PSD_TRY(lm_len, r.len_field(h.psb));
    BREVANTO_PSD_TRY(s, r.sub(lm_len));
    if (lm_len == 0) return std::uint64_t{0};
    BREVANTO_PSD_TRY(info_len, s.len_field(h.psb));
    if (info_len != 0) {
      BREVANTO_PSD_TRY(body, s.bytes(info_len));
      return LayerInfo::decoded_bytes(body, h.psb, h.depth);
    }
    if (s.remaining() < 4) return std::uint64_t{0};
    BREVANTO_PSD_TRY(mask_len, s.u32());
    if (auto skipped = s.skip(mask_len); !skipped) return std::unexpected(skipped.error());
    // Every block is taken by the hook, so none is copied; the first that holds a layer
    // info is the one `read` reads.
    std::optional<std::span<const std::uint8_t>> body;
    const BlockHook hook = [&](TaggedBlock& b, std::size_t, std::span<const std::uint8_t> data) {
      // Only the first match is kept, but true is returned for later blocks too, so that those are
      // not copied either.
      if (!body && is_layer_info_key(b.key)) body = data;
      return true;
    };
    (void)read_blocks_with(s, h.psb, hook);
    if (!body) return std::uint64_t{0};
    return LayerInfo::decoded_bytes(*body, h.psb, h.depth);
  }();
  // A layer section that cannot be walked or sized adds nothing, and the merged size alone is
  // returned. A sum too large for 64 bits becomes the maximum value, so a comparison with a limit
  // still fails it.
  if (!layers) return merged;
  std::uint64_t total;
  return __builtin_add_overflow(merged, *layers, &total) ? UINT64_MAX : total;
}

// Recovers the error that read() dropped when a layer info block failed to parse, by parsing the
// first such block again. Gives nothing if layers were read, no such block exists or it parses
// now. The pointer refers into global_blocks and is valid only while that vector is unchanged.
std::optional<std::pair<const TaggedBlock*, PsdError>> PsdFile::unreadable_layer_block() const {
  if (layer_info) return std::nullopt;
  const auto it = std::find_if(global_blocks.begin(), global_blocks.end(),
                               [](const TaggedBlock& b) { return is_layer_info_key(b.key); });
  if (it == global_blocks.end()) return std::nullopt;
  auto info = LayerInfo::read_body(it->data, header.psb);
  if (info) return std::nullopt;
  return std::pair{&*it, std::move(info.error())};
}

// Builds the tree in one pass with a stack of open folders. A bounding divider opens a frame,
// plain layers go into the top frame, and the folder's own record closes it. For the records
// divider, A, folder, the result is one folder node with index 2, divider 0 and A as its child.
std::vector<LayerNode> PsdFile::layer_tree_max_depth(std::size_t max_depth) const {
  if (!layer_info) return {};
  struct Frame {
    std::optional<std::size_t> divider;
    std::vector<LayerNode> children;
  };
  // The bottom frame is the root level and is never popped, so stack.size() - 1 is the current
  // folder depth.
  std::vector<Frame> stack(1);
  for (std::size_t i = 0; i < layer_info->records.size(); ++i) {
    const auto divider = layer_info->records[i].section_divider();
    const SectionKind k = divider ? divider->kind : SectionKind::Layer;
    if (k == SectionKind::BoundingDivider) {
      stack.push_back(Frame{i, {}});
    } else if (k == SectionKind::OpenFolder || k == SectionKind::ClosedFolder) {
      // A folder record with no open divider becomes an empty folder without a divider index,
      // instead of popping the root.
      Frame frame;
      if (stack.size() > 1) {
        frame = std::move(stack.back());
        stack.pop_back();
      }
      // Checked after the pop, so this is the depth of the folder itself. With max_depth 0, root
      // folders are kept but their contents are dropped; a folder that is too deep goes with its
      // children.
      if (stack.size() - 1 <= max_depth)
        stack.back().children.push_back(LayerNode{true, frame.divider, std::move(frame.children), i});
    } else if (stack.size() - 1 <= max_depth) {
      stack.back().children.push_back(LayerNode{false, std::nullopt, {}, i});
    }
  }
  // Dividers that were never closed make no folder node. Their children are appended to the level
  // below, after what is already there, which keeps record order.
  while (stack.size() > 1) {
    Frame top = std::move(stack.back());
    stack.pop_back();
    auto& below = stack.back().children;
    below.insert(below.end(), std::make_move_iterator(top.children.begin()),
                 std::make_move_iterator(top.children.end()));
  }
  return std::move(stack[0].children);
}

// Expands packed bits to one byte of 0 or 1 per pixel, highest bit first. Rows start on a byte
// boundary: at width 10 a row takes 2 bytes, and pixel 9 of row 1 is bit 6 of byte 3. Pixels past
// the end of the input become 0.
Bytes unpack_bits(std::span<const std::uint8_t> b, std::uint64_t width, std::uint64_t rows) {
  Bytes out(width * rows);
  const std::uint64_t stride = width / 8 + (width % 8 != 0);
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint64_t at = r * stride + x / 8;
      out[r * width + x] = at < b.size() ? (b[at] >> (7 - x % 8)) & 1 : 0;
    }
  return out;
}

// Turns one stored plane into one byte per pixel. Width and height are used only at depth 1, where
// rows have padding bits; the other depths take their pixel count from the plane's size, so
// callers must pass a plane of the right length.
Result<Bytes> plane_to_u8(std::span<const std::uint8_t> p, std::uint16_t depth, std::uint64_t width,
                          std::uint64_t height) {
  switch (depth) {
    case 1: {
      Bytes out = unpack_bits(p, width, height);
      // A set bit means black, so 1 becomes 0 and 0 becomes 255.
      for (auto& v : out) v = v ? 0 : 255;
      return out;
    }
    case 8: return Bytes(p.begin(), p.end());
    case 16: {
      Bytes out(p.size() / 2);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t v = (p[2 * i] << 8) | p[2 * i + 1];
        // Scales 65535 to 255 with rounding: 32767 gives 127 and 32768 gives 128. The largest
        // numerator, 65535 * 255 + 32767, fits in 32 bits.
        out[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
      }
      return out;
    }
    case 32: {
      Bytes out(p.size() / 4);
      for (std::size_t i = 0; i < out.size(); ++i) {
        // The sample is a big-endian float. The first byte is widened to unsigned before the shift
        // by 24 so that it cannot reach a sign bit.
        const std::uint32_t bits = (std::uint32_t{p[4 * i]} << 24) | (p[4 * i + 1] << 16) | (p[4 * i + 2] << 8) |
                                   p[4 * i + 3];
        out[i] = round_unit(std::bit_cast<float>(bits));
      }
      return out;
    }
    default: return std::unexpected(PsdError::unsupported("depth " + std::to_string(depth)));
  }
}

// Joins 8-bit planes of n pixels into RGBA. The plane count must match the mode and each plane
// must hold n bytes, so the pixel loop can index without checks. Without an alpha plane the pixels
// are opaque. Colours are copied or converted as they are; removing a white background is left to
// composite_rgba8_of.
Result<Bytes> interleave(ColorMode mode, std::span<const std::span<const std::uint8_t>> planes,
                         std::optional<std::span<const std::uint8_t>> alpha, std::span<const std::uint8_t> palette,
                         std::uint64_t n) {
  const unsigned want = colour_planes(mode);
  if (want == 0) return std::unexpected(PsdError::unsupported("rgba8 for color mode " + color_mode_name(mode, 0)));
  const bool sizes_ok = std::all_of(planes.begin(), planes.end(), [&](auto p) { return p.size() == n; });
  if (planes.size() != want || !sizes_ok || (alpha && alpha->size() != n))
    return std::unexpected(PsdError::invalid("channel size mismatch"));
  // Dividing the limit instead of multiplying n keeps the test itself from overflowing.
  if (n > MAX_DECODED_BYTES / 4) return std::unexpected(PsdError::limit("RGBA output exceeds MAX_DECODED_BYTES"));
  Bytes out;
  decoded_buffers::note(n * 4);
  try {
    out.assign(n * 4, 255);
  } catch (const std::exception&) {
    return std::unexpected(PsdError::limit("not enough memory for RGBA output"));
  }
  // The palette is planar, with 256 reds, then 256 greens, then 256 blues: index 5 reads entries
  // 5, 261 and 517. Entries past the end of a short palette read as 0.
  const auto pal = [&](std::size_t i) -> std::uint8_t { return i < palette.size() ? palette[i] : 0; };
  for (std::uint64_t k = 0; k < n; ++k) {
    std::uint8_t* px = out.data() + 4 * k;
    px[3] = alpha ? (*alpha)[k] : 255;
    switch (mode) {
      case ColorMode::Rgb:
        for (int c = 0; c < 3; ++c) px[c] = planes[c][k];
        break;
      case ColorMode::Indexed: {
        const std::size_t i = planes[0][k];
        px[0] = pal(i), px[1] = pal(i + 256), px[2] = pal(i + 512);
        break;
      }
      case ColorMode::Cmyk: {
        const unsigned kk = planes[3][k];
        // The samples act as light, not ink: 255 in all four planes is white and a K of 0 is
        // black. Adding 127 rounds the quotient, so 200 with K 100 gives 20127 / 255 = 78.
        for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((planes[c][k] * kk + 127) / 255);
        break;
      }
      default: px[0] = px[1] = px[2] = planes[0][k];
    }
  }
  return out;
}

namespace {

// What every reader of the composite checks first: a valid header, a colour mode whose
// composite it reads and enough channels for it; gives the number of colour planes.
Result<unsigned> composite_planes_of(const Header& header) {
  if (auto v = header.validate(); !v) return std::unexpected(v.error());
  const unsigned want = colour_planes(header.color_mode);
  if (want == 0)
    return std::unexpected(
        PsdError::unsupported("rgba8 for color mode " + color_mode_name(header.color_mode, header.mode_number)));
  if (header.channels < want) return std::unexpected(PsdError::invalid("fewer channels than the color mode requires"));
  return want;
}

}  // namespace

Result<RgbaImage> PsdFile::composite_rgba8() const {
  // Checked before decoding, so an unsupported colour mode or a missing channel costs no
  // decompression.
  if (auto planes = composite_planes_of(header); !planes) return std::unexpected(planes.error());
  const PlaneLayout layout{header.channels, header.width, header.height, header.depth, header.psb};
  BREVANTO_PSD_TRY(all, decode_planes(image_data.compression, image_data.stored(), layout));
  return composite_rgba8_of(all);
}

// Makes the composite from planes that are already decoded, stored one after another in the file's
// depth. A buffer too short for a plane that is needed gives an error.
Result<RgbaImage> PsdFile::composite_rgba8_of(std::span<const std::uint8_t> all) const {
  BREVANTO_PSD_TRY(want, composite_planes_of(header));
  const ColorMode mode = header.color_mode;
  const std::uint64_t w = header.width, h = header.height;
  const std::uint64_t size = plane_row_bytes(w, header.depth) * h;  // sides <= 300000: no overflow
  const auto plane = [&](unsigned k) -> std::optional<std::span<const std::uint8_t>> {
    if ((k + 1) * size > all.size()) return std::nullopt;
    return all.subspan(k * size, size);
  };
  // A channel beyond the colours is transparency only if the layer info says so, or if there is no
  // layer info at all. Otherwise it is an extra channel and the result is opaque.
  const bool use_alpha = header.channels > want && (!layer_info || layer_info->merged_alpha);
  const std::uint64_t n = w * h;
  std::vector<Bytes> colour(want);
  std::optional<Bytes> alpha8;
  if (use_alpha) {
    const auto a = plane(want);
    if (!a)
      return std::unexpected(PsdError::invalid(mode == ColorMode::Rgb && header.depth >= 16 ? "alpha channel size mismatch"
                                                                                           : "channel size mismatch"));
    // RGB with transparency is stored blended with white. At 16 and 32 bits the blend is undone
    // before rounding to 8 bits, so no precision is lost first.
    if (mode == ColorMode::Rgb && header.depth >= 16) {
      const auto sample = [&](std::span<const std::uint8_t> p, std::uint64_t i) -> double {
        if (header.depth == 16) return ((p[2 * i] << 8) | p[2 * i + 1]) / 65535.0;
        const std::uint32_t bits =
            (std::uint32_t{p[4 * i]} << 24) | (p[4 * i + 1] << 16) | (p[4 * i + 2] << 8) | p[4 * i + 3];
        return std::bit_cast<float>(bits);
      };
      for (unsigned c = 0; c < 3; ++c) {
        const auto p = plane(c);
        if (!p) return std::unexpected(PsdError::invalid("channel size mismatch"));
        colour[c].resize(n);
        for (std::uint64_t i = 0; i < n; ++i) {
          double v = sample(*p, i);
          const double al = sample(*a, i);
          // Inverts v = c * a + 1 - a. A stored 0.75 at alpha 0.5 gives (0.75 + 0.5 - 1) / 0.5 =
          // 0.5. At alpha 0 the colour cannot be recovered and the stored value stays.
          if (al > 0) v = (v + al - 1) / al;
          colour[c][i] = round_unit(v);
        }
      }
    } else if (mode == ColorMode::Rgb && header.depth != 8) {
      return std::unexpected(PsdError::unsupported("RGB composite depth " + std::to_string(header.depth)));
    }
    BREVANTO_PSD_TRY(a8, plane_to_u8(*a, header.depth, w, h));
    alpha8 = std::move(a8);
  }
  for (unsigned c = 0; c < want; ++c) {
    // Planes filled by the deep RGB branch are done. Validation guarantees at least one pixel, so
    // an empty plane means not yet converted.
    if (!colour[c].empty()) continue;
    const auto p = plane(c);
    if (!p) return std::unexpected(PsdError::invalid("channel size mismatch"));
    BREVANTO_PSD_TRY(p8, plane_to_u8(*p, header.depth, w, h));
    colour[c] = std::move(p8);
  }
  std::vector<std::span<const std::uint8_t>> spans(colour.begin(), colour.end());
  std::optional<std::span<const std::uint8_t>> alpha_span;
  if (alpha8) alpha_span = *alpha8;
  BREVANTO_PSD_TRY(rgba, interleave(mode, spans, alpha_span, color_mode_data, n));
  // The same removal of white for 8-bit RGB, in integers. At alpha 128 a stored 191 gives 128 +
  // 191 - 255 = 64, then (64 + 64 * 255) / 128 = 128. Fully transparent pixels are skipped, which
  // also avoids dividing by zero, and colours darker than the alpha allows become 0.
  if (mode == ColorMode::Rgb && header.depth == 8 && alpha8) {
    for (std::uint64_t k = 0; k < n; ++k) {
      std::uint8_t* px = rgba.data() + 4 * k;
      const unsigned a = px[3];
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const int over = std::max(0, int(a) + px[c] - 255);
        px[c] = static_cast<std::uint8_t>(std::min<unsigned>(255, (a / 2 + unsigned(over) * 255) / a));
      }
    }
  }
  return RgbaImage{std::move(rgba), header.width, header.height};
}

namespace {

bool is_zip(Compression c) { return c == Compression::Zip || c == Compression::ZipPrediction; }

}  // namespace

// Moving carries the file pointer along, so the new object depends on the same PsdFile as the old
// one.
CompositeRows::CompositeRows() = default;
CompositeRows::CompositeRows(CompositeRows&&) noexcept = default;
CompositeRows& CompositeRows::operator=(CompositeRows&&) noexcept = default;
CompositeRows::~CompositeRows() = default;

namespace {

// What both readers of a composite check first: a valid header, a colour mode whose
// composite they read, enough channels for it and a method PlaneRows reads; gives the
// number of colour planes.
Result<unsigned> composite_colour_planes(const PsdFile& file) {
  BREVANTO_PSD_TRY(want, composite_planes_of(file.header));
  const Compression method = file.image_data.compression;
  if (!PlaneRows::supports(method))
    return std::unexpected(PsdError::unsupported("compression method " + std::to_string(static_cast<unsigned>(method))));
  return want;
}

}  // namespace

// Prepares reading in bands of finished RGBA rows. The returned object keeps the address of file,
// which must outlive it and stay in place. RGB with transparency is refused, since next() does not
// take out the white background as composite_rgba8_of does.
Result<CompositeRows> CompositeRows::open(const PsdFile& file) {
  BREVANTO_PSD_TRY(want, composite_colour_planes(file));
  const Header& header = file.header;
  const bool use_alpha = header.channels > want && (!file.layer_info || file.layer_info->merged_alpha);
  if (header.color_mode == ColorMode::Rgb && use_alpha)
    return std::unexpected(PsdError::unsupported("an RGB composite with transparency is read whole"));
  const Compression method = file.image_data.compression;
  const PlaneLayout layout{header.channels, header.width, header.height, header.depth, header.psb};
  CompositeRows out;
  out.file_ = &file;
  out.used_ = want + (use_alpha ? 1u : 0u);
  if (is_zip(method)) {
    // One reader inflates the stream once; the planes before the last used are kept at the
    // first band.
    BREVANTO_PSD_TRY(rows, PlaneRows::open(method, file.image_data.stored(), layout));
    out.planes_.push_back(std::move(rows));
    out.one_stream_ = true;
    return out;
  }
  // Raw and RLE data get one reader per used plane, each moved to its plane's first row, so all
  // advance together. At height 100 the RGB readers start at rows 0, 100 and 200.
  for (unsigned k = 0; k < out.used_; ++k) {
    BREVANTO_PSD_TRY(rows, PlaneRows::open(method, file.image_data.stored(), layout));
    const std::uint64_t first = std::uint64_t{k} * header.height;
    if (first != 0)
      if (auto s = rows.seek(first); !s) return std::unexpected(s.error());
    out.planes_.push_back(std::move(rows));
  }
  return out;
}

// Opens the mode for a single colour plane, where one reader passes over the data once. next()
// gives opaque pixels, and next_alpha() then gives the transparency apart, so no plane has to be
// held while another is read.
Result<CompositeRows> CompositeRows::open_plane_by_plane(const PsdFile& file) {
  BREVANTO_PSD_TRY(want, composite_colour_planes(file));
  if (want != 1) return std::unexpected(PsdError::unsupported("a composite of several colour planes is read by rows"));
  const Header& header = file.header;
  const Compression method = file.image_data.compression;
  const PlaneLayout layout{header.channels, header.width, header.height, header.depth, header.psb};
  CompositeRows out;
  out.file_ = &file;
  out.plane_by_plane_ = true;
  out.alpha_ = header.channels > want && (!file.layer_info || file.layer_info->merged_alpha);
  BREVANTO_PSD_TRY(rows, PlaneRows::open(method, file.image_data.stored(), layout));
  out.planes_.push_back(std::move(rows));
  return out;
}

// Gives count rows of transparency, one byte per pixel.
Result<Bytes> CompositeRows::next_alpha(std::uint64_t count) {
  const Header& header = file_->header;
  if (!has_alpha()) return std::unexpected(PsdError::invalid("the composite has no transparency to read"));
  // The one reader reaches the alpha plane only after the last colour row, so next() must have
  // given all rows first.
  if (row_ != header.height) return std::unexpected(PsdError::invalid("rows left in the plane"));
  if (count > header.height - alpha_row_) return std::unexpected(PsdError::invalid("rows past the end of the plane"));
  PlaneRows& rows = planes_.front();
  Bytes band(static_cast<std::size_t>(count * rows.row_bytes()));
  decoded_buffers::note(band.size());
  if (auto r = rows.next(count, band); !r) return std::unexpected(r.error());
  BREVANTO_PSD_TRY(p8, plane_to_u8(band, header.depth, header.width, count));
  decoded_buffers::note(p8.size());
  alpha_row_ += count;
  return p8;
}

// Gives the next count rows as RGBA, 4 bytes per pixel. Asking for more rows than are left is an
// error, not a shorter band; zero rows is allowed, also after the last row.
Result<Bytes> CompositeRows::next(std::uint64_t count) {
  const Header& header = file_->header;
  if (count > header.height - row_) return std::unexpected(PsdError::invalid("rows past the end of the plane"));
  const std::uint64_t w = header.width, n = w * count;
  const unsigned want = colour_planes(header.color_mode);
  if (plane_by_plane_) {
    PlaneRows& rows = planes_.front();
    Bytes band(static_cast<std::size_t>(count * rows.row_bytes()));
    decoded_buffers::note(band.size());
    if (auto r = rows.next(count, band); !r) return std::unexpected(r.error());
    BREVANTO_PSD_TRY(p8, plane_to_u8(band, header.depth, w, count));
    decoded_buffers::note(p8.size());
    const std::span<const std::uint8_t> colour[] = {p8};
    BREVANTO_PSD_TRY(rgba, interleave(header.color_mode, colour, std::nullopt, file_->color_mode_data, n));
    decoded_buffers::note(rgba.size());
    row_ += count;
    return rgba;
  }
  const std::uint64_t h = header.height;
  // In one stream the planes follow each other, but a band needs the same rows of all of them. The
  // first call therefore inflates the earlier planes into held_, and the last plane is then read
  // directly as bands are asked for.
  if (one_stream_ && !held_read_) {
    // The stored rows of every used plane but the last, read by the one reader before it
    // reaches the last one's rows.
    const PlaneLayout kept{used_ - 1, w, h, header.depth, header.psb};
    BREVANTO_PSD_TRY(size, kept.decoded_len());
    // The room is taken as the rows inflate, a block of rows at a time, and reserved only
    // up to what the stream can make (a deflate stream expands at most 1032-fold), so a
    // short or damaged stream under a large declared image fails before the declared size
    // is taken.
    const std::uint64_t stored = file_->image_data.stored().size();
    std::uint64_t most = 0;
    // If the bound overflows, the declared size is used instead, which the min below then picks.
    if (__builtin_mul_overflow(stored, std::uint64_t{1032}, &most)) most = size;
    const std::uint64_t rb = planes_.front().row_bytes();
    // About 1 MiB of rows a block.
    const std::uint64_t block = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / std::max<std::uint64_t>(1, rb));
    try {
      held_.reserve(static_cast<std::size_t>(std::min(size, most)));
    } catch (const std::exception&) {
      return std::unexpected(PsdError::limit("not enough memory for the composite's planes"));
    }
    // Counts rows across all kept planes, so a block may cross from one plane into the next. With
    // rows of 3000 bytes a block is 1048576 / 3000 = 349 rows.
    for (std::uint64_t done = 0; done < (used_ - 1) * h;) {
      const std::uint64_t take = std::min(block, (used_ - 1) * h - done);
      try {
        held_.resize(static_cast<std::size_t>((done + take) * rb));
      } catch (const std::exception&) {
        // Swapping with an empty buffer gives the memory back, which clear() would not.
        Bytes().swap(held_);
        return std::unexpected(PsdError::limit("not enough memory for the composite's planes"));
      }
      decoded_buffers::note(held_.size());
      const auto into = std::span<std::uint8_t>(held_).subspan(static_cast<std::size_t>(done * rb));
      if (auto r = planes_.front().next(take, into); !r) {
        Bytes().swap(held_);
        return std::unexpected(r.error());
      }
      done += take;
    }
    held_read_ = true;
  }
  std::vector<Bytes> eight;
  Bytes band;
  for (unsigned k = 0; k < used_; ++k) {
    PlaneRows& rows = one_stream_ ? planes_.front() : planes_[k];
    std::span<const std::uint8_t> stored;
    // After the last band held_ has been released, and a subspan at its old offsets would be out
    // of range. A request for zero rows must not touch it.
    if (one_stream_ && k + 1 < used_ && count == 0) {
      stored = {};
    } else if (one_stream_ && k + 1 < used_) {
      const std::uint64_t rb = rows.row_bytes();
      // Row row_ of plane k lies k * h + row_ rows into held_. With h 100, row_ 20, k 1 and rows
      // of 50 bytes, the band starts at byte 6000.
      stored = std::span<const std::uint8_t>(held_).subspan(static_cast<std::size_t>((k * h + row_) * rb),
                                                             static_cast<std::size_t>(count * rb));
    } else {
      band.resize(static_cast<std::size_t>(count * rows.row_bytes()));
      decoded_buffers::note(band.size());
      if (auto r = rows.next(count, band); !r) return std::unexpected(r.error());
      // This view lasts only until the next plane reuses band; plane_to_u8 makes its own copy
      // before that.
      stored = band;
    }
    BREVANTO_PSD_TRY(p8, plane_to_u8(stored, header.depth, w, count));
    decoded_buffers::note(p8.size());
    eight.push_back(std::move(p8));
  }
  row_ += count;
  if (row_ == h) Bytes().swap(held_);  // every kept row is read
  // The colour planes come first in eight, and the alpha plane, if used, follows at index want.
  std::vector<std::span<const std::uint8_t>> spans(eight.begin(), eight.begin() + want);
  std::optional<std::span<const std::uint8_t>> alpha;
  if (used_ > want) alpha = eight[want];
  BREVANTO_PSD_TRY(rgba, interleave(header.color_mode, spans, alpha, file_->color_mode_data, n));
  decoded_buffers::note(rgba.size());
  return rgba;
}

// To be called after the last row. Decodes what the composite did not use, so that damage in the
// extra channels is reported as an error even though the picture is complete.
Result<void> CompositeRows::finish() {
  const Header& header = file_->header;
  if (row_ != header.height) return std::unexpected(PsdError::invalid("rows left in the plane"));
  const Compression method = file_->image_data.compression;
  const std::uint64_t h = header.height;
  if (plane_by_plane_) {
    // The one reader reads on past the planes the composite uses, to the end of the data.
    if (alpha_ && alpha_row_ != h) return std::unexpected(PsdError::invalid("rows left in the plane"));
    // This mode has one colour plane, plus one for transparency. With 4 channels, alpha and height
    // 100, (4 - 2) * 100 = 200 rows are left to pass over.
    const std::uint64_t used = alpha_ ? 2 : 1;
    if (auto s = skip_rows(planes_.front(), (header.channels - used) * h); !s) return std::unexpected(s.error());
    if (auto f = planes_.front().finish(); !f) return std::unexpected(f.error());
    return {};
  }
  if (one_stream_) {
    // The one reader reads on past the planes the composite uses to the stream's end and
    // checks it.
    if (auto s = skip_rows(planes_.front(), (header.channels - used_) * h); !s) return std::unexpected(s.error());
    if (auto f = planes_.front().finish(); !f) return std::unexpected(f.error());
    return {};
  }
  // Raw and RLE planes the composite does not use are decoded on their own.
  const PlaneLayout layout{header.channels, header.width, header.height, header.depth, header.psb};
  // planes_ holds one reader per used plane here, so its size is the index of the first unused
  // one. Each further plane gets a new reader, moved to its first row, that decodes exactly h
  // rows.
  for (std::uint64_t k = planes_.size(); k < header.channels; ++k) {
    BREVANTO_PSD_TRY(rows, PlaneRows::open(method, file_->image_data.stored(), layout));
    if (auto s = rows.seek(k * h); !s) return std::unexpected(s.error());
    if (auto s = skip_rows(rows, h); !s) return std::unexpected(s.error());
  }
  return {};
}

}  // namespace brevanto::psd
