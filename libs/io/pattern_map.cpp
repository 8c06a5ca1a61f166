/*
 * Converts patterns between the document's interleaved surfaces, whose samples are in native byte
 * order, and the planar big-endian records of the PSD library. from_psd and to_psd each handle one
 * pattern; the block and .pat functions loop over them and leave the parsing and writing of bytes
 * to psd::patterns. Both directions invert CMYK inks and pass 16-bit Lab through lab16_chroma with
 * opposite flags, so a change to one needs its counterpart in the other. Export decodes the
 * retained blocks again to decide whether they can be kept.
 */
#include "io/pattern_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "io/psd/pixels.hpp"
#include "psd/io.hpp"

namespace brevanto::io::pattern_map {

namespace {

using psd::Bytes;
using psd::patterns::PsdPattern;

// The three keys are treated alike on reading and on replacing, so a retained "Pat2" block gives
// way to a rebuilt block even when that one is written as "Patt".
bool is_pattern_key(const std::array<std::uint8_t, 4>& key) {
  return key == psd::code("Patt") || key == psd::code("Pat2") || key == psd::code("Pat3");
}

// The key follows the document's sample type, while each record carries its own depth from to_psd:
// a 16-bit pattern in an 8-bit document goes into a "Patt" block.
psd::Code key_for(SampleType s) {
  switch (s) {
    case SampleType::U16: return psd::code("Pat2");
    case SampleType::F32: return psd::code("Pat3");
    default: return psd::code("Patt");
  }
}

// A 1-bit plane as one byte a pixel: a set bit black (0), a clear one and anything past
// the plane's end white (255).
Bytes unpack_bits(const Bytes& plane, std::uint32_t width, std::uint32_t height) {
  // Rows are padded to whole bytes. With width 10 a row takes 2 bytes, so pixel x = 9, y = 1 is in
  // byte 1 * 2 + 1 = 3 under the mask 0x80 >> 1 = 0x40.
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  Bytes out(static_cast<std::size_t>(width) * height, 255);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t at = y * row + x / 8;
      if (at < plane.size() && (plane[at] & (0x80 >> (x % 8))) != 0) out[y * width + x] = 0;
    }
  return out;
}

// One big-endian sample of `plane` as the tile encoding's native bytes, CMYK inks inverted;
// a plane too short gives `fallback` bytes (already native).
void put_native(std::uint8_t* o, const Bytes* plane, std::size_t i, SampleType s, bool invert, bool alpha) {
  const std::size_t sz = bytes(s);
  // The whole sample has to lie inside the plane: in a 5-byte plane of 16-bit samples, i = 2 would
  // need 6 bytes and takes the fallback.
  const bool have = plane != nullptr && (i + 1) * sz <= plane->size();
  if (s == SampleType::U8) {
    // Missing alpha reads as opaque, missing colour as 0. The inversion below also depends on
    // `have`, or a missing CMYK ink would turn into 255.
    const std::uint8_t v = have ? (*plane)[i] : alpha ? 0xFF : 0;
    o[0] = have && invert ? static_cast<std::uint8_t>(255 - v) : v;
  } else if (s == SampleType::U16) {
    std::uint16_t v = have ? static_cast<std::uint16_t>(((*plane)[2 * i] << 8) | (*plane)[2 * i + 1]) : alpha ? 0xFFFF : 0;
    if (have && invert) v = static_cast<std::uint16_t>(65535 - v);
    std::memcpy(o, &v, 2);
  } else {
    float f = alpha ? 1.0f : 0.0f;
    if (have) {
      const std::uint8_t* b = plane->data() + 4 * i;
      // The shifts give the same bits on any host; the memcpy below then stores them in the host's
      // own order.
      f = std::bit_cast<float>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3]);
      if (invert) f = 1.0f - f;
    }
    std::memcpy(o, &f, 4);
  }
}

// Native interleaved samples split into big-endian planes, CMYK inks inverted.
std::vector<Bytes> split(const std::vector<std::uint8_t>& buf, std::size_t channels, SampleType s, std::size_t colour,
                         bool invert) {
  const std::size_t sz = bytes(s);
  // A 16-bit RGBA buffer has 8 bytes a pixel, so 80 bytes make 10 pixels and four planes of 20
  // bytes.
  const std::size_t px = buf.size() / (sz * channels);
  std::vector<Bytes> planes(channels, Bytes(px * sz));
  for (std::size_t c = 0; c < channels; ++c) {
    // Channels from `colour` onwards are alpha and keep their values.
    const bool inv = invert && c < colour;
    std::uint8_t* out = planes[c].data();
    for (std::size_t p = 0; p < px; ++p, out += sz) {
      const std::uint8_t* in = buf.data() + (p * channels + c) * sz;
      if (s == SampleType::U8) {
        out[0] = inv ? static_cast<std::uint8_t>(255 - in[0]) : in[0];
      } else if (s == SampleType::U16) {
        std::uint16_t v;
        std::memcpy(&v, in, 2);
        if (inv) v = static_cast<std::uint16_t>(65535 - v);
        // High byte first: 0x1234 is written as 0x12, 0x34.
        out[0] = static_cast<std::uint8_t>(v >> 8), out[1] = static_cast<std::uint8_t>(v);
      } else {
        float f;
        std::memcpy(&f, in, 4);
        if (inv) f = 1.0f - f;
        const auto b = std::bit_cast<std::uint32_t>(f);
        for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(b >> (24 - 8 * k));
      }
    }
  }
  return planes;
}

// Order counts, so patterns that were only rearranged compare as changed and make the export
// rebuild its block.
bool same_patterns(std::span<const pattern::Pattern> a, std::span<const pattern::Pattern> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

// Brings the planes to one shape first, with 1-bit planes unpacked and indexed ones expanded to
// RGB, so that the code after the switch needs just mode, depth and plane count. A zero dimension,
// an indexed record without table or plane, and too few planes give nullopt; planes that are
// merely short are filled by put_native.
std::optional<pattern::Pattern> from_psd(const PsdPattern& record) {
  if (record.width == 0 || record.height == 0) return std::nullopt;
  const std::uint32_t w = record.width, h = record.height;
  std::vector<Bytes> planes = record.planes;
  std::uint16_t depth = record.depth;
  if (depth == 1) {
    for (Bytes& p : planes) p = unpack_bits(p, w, h);
    depth = 8;
  }
  ColorMode mode = ColorMode::Grayscale;
  // The number of colour planes used, and therefore also the index of the alpha channel in the
  // interleaved pixel.
  std::size_t need = 1;
  switch (record.mode) {
    case 2: {
      if (!record.color_table || planes.empty()) return std::nullopt;
      const Bytes& table = *record.color_table;
      const Bytes& index = planes[0];
      std::vector<Bytes> rgb(3, Bytes(static_cast<std::size_t>(w) * h, 0));
      for (std::size_t i = 0; i < rgb[0].size() && i < index.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) {
          // The table is read as RGB triples: index 5 takes bytes 15, 16 and 17. Entries past the
          // table's end, and pixels past the index plane's end, come out black.
          const std::size_t at = std::size_t{index[i]} * 3 + c;
          rgb[c][i] = at < table.size() ? table[at] : 0;
        }
      planes = std::move(rgb);
      // Table entries are single bytes whatever depth the record states.
      depth = 8;
      mode = ColorMode::Rgb, need = 3;
      break;
    }
    case 3: mode = ColorMode::Rgb, need = 3; break;
    case 4: mode = ColorMode::Cmyk, need = 4; break;
    case 9: mode = ColorMode::Lab, need = 3; break;
    default: break;  // Grayscale, Duotone, Bitmap, Multichannel and unknown modes: the first plane
  }
  if (planes.size() < need) return std::nullopt;
  const SampleType sample = depth == 16 ? SampleType::U16 : depth == 32 ? SampleType::F32 : SampleType::U8;
  const PixelFormat format{mode, sample, record.alpha.has_value()};
  const std::size_t ch = format.channels(), sz = bytes(sample);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  std::vector<std::uint8_t> out(pixels * ch * sz);
  for (std::size_t c = 0; c < ch; ++c) {
    const bool alpha = c == need;
    // Alpha is held apart from the colour planes, so planes[c] is read only for c below `need`,
    // which the size check above has covered.
    const Bytes* plane = alpha ? &*record.alpha : &planes[c];
    for (std::size_t i = 0; i < pixels; ++i)
      put_native(out.data() + (i * ch + c) * sz, plane, i, sample, mode == ColorMode::Cmyk && !alpha, alpha);
  }
  // Works on native samples, so it has to come after put_native has filled the buffer and before
  // the surface is built from it.
  if (mode == ColorMode::Lab && sample == SampleType::U16) psd_pixels::lab16_chroma(out, ch, true);
  Surface surface = Surface::from_interleaved(format, Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, out);
  pattern::Pattern p;
  if (record.id.empty()) {
    p = pattern::Pattern::create(record.name, std::move(surface), w, h);
  } else {
    // An id from the file is kept, so that to_psd writes the same one back.
    p.id = record.id;
    p.name = record.name;
    p.surface = std::move(surface);
    p.width = w;
    p.height = h;
  }
  return p;
}

PsdPattern to_psd(const pattern::Pattern& p) {
  PixelFormat format = p.surface.format;
  Surface converted;
  // Points at the pattern's own surface or at `converted`, which is declared out here so that it
  // outlives the branch filling it.
  const Surface* source = &p.surface;
  if (format.mode != ColorMode::Grayscale && format.mode != ColorMode::Rgb && format.mode != ColorMode::Cmyk &&
      format.mode != ColorMode::Lab) {
    // Only the mode changes; sample type and alpha flag stay, and with them the depth and alpha
    // plane written below.
    format.mode = ColorMode::Rgb;
    converted = p.surface.convert(format);
    source = &converted;
  }
  const std::size_t colour = channels(format.mode), ch = format.channels();
  auto buf = source->to_interleaved(Rect{0, 0, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height)});
  // Must run before split, while the samples are still interleaved and in native order.
  if (format.mode == ColorMode::Lab && format.sample == SampleType::U16) psd_pixels::lab16_chroma(buf, ch, false);
  std::vector<Bytes> planes = split(buf, ch, format.sample, colour, format.mode == ColorMode::Cmyk);
  PsdPattern out;
  if (format.alpha) {
    // Alpha is the last interleaved channel, hence the last plane; removing it leaves the colour
    // planes alone in `planes`.
    out.alpha = std::move(planes.back());
    planes.pop_back();
  }
  out.planes = std::move(planes);
  out.name = p.name;
  out.id = p.id;
  out.mode = format.mode == ColorMode::Grayscale ? 1 : format.mode == ColorMode::Cmyk ? 4 : format.mode == ColorMode::Lab ? 9 : 3;
  out.width = p.width;
  out.height = p.height;
  out.depth = format.sample == SampleType::U16 ? 16 : format.sample == SampleType::F32 ? 32 : 8;
  return out;
}

std::vector<pattern::Pattern> from_global_blocks(const Document& doc) {
  std::vector<pattern::Pattern> out;
  for (const PsdGlobalBlock& b : doc.metadata.psd_global_blocks) {
    if (!is_pattern_key(b.key) || !b.data) continue;
    auto records = psd::patterns::parse_pattern_block(*b.data);
    if (!records) continue;
    for (const PsdPattern& r : *records)
      if (auto p = from_psd(r)) out.push_back(std::move(*p));
  }
  return out;
}

std::vector<PsdGlobalBlock> export_global_blocks(const Document& doc) {
  const auto& retained = doc.metadata.psd_global_blocks;
  // Compares decoded patterns, not bytes. Records that from_psd can't represent therefore survive
  // in the retained blocks as long as the patterns are unchanged, and are lost once a block is
  // rebuilt.
  if (same_patterns(from_global_blocks(doc), doc.patterns)) return retained;
  std::vector<PsdPattern> records;
  records.reserve(doc.patterns.size());
  for (const pattern::Pattern& p : doc.patterns) records.push_back(to_psd(p));
  auto data = psd::patterns::write_pattern_block(records);
  PsdGlobalBlock block{psd::code("8BIM"), key_for(doc.depth), make_shared_bytes(data ? std::move(*data) : Bytes{})};
  std::vector<PsdGlobalBlock> out;
  bool placed = false;
  // Other blocks keep their order: other, "Patt", other, "Pat2" becomes other, new block, other.
  // If the document's patterns were all removed, the new block still takes that place, with no
  // records in it.
  for (const PsdGlobalBlock& b : retained) {
    if (!is_pattern_key(b.key)) {
      out.push_back(b);
    } else if (!placed) {
      out.push_back(block);
      placed = true;
    }
  }
  if (!placed && !doc.patterns.empty()) out.push_back(std::move(block));
  return out;
}

// Records that from_psd rejects are dropped without an error, so the list can be shorter than the
// file's, or empty.
std::expected<std::vector<pattern::Pattern>, std::string> read_pat(std::span<const std::uint8_t> bytes) {
  auto records = psd::patterns::parse_pat_file(bytes);
  if (!records) return std::unexpected("not a readable .pat file: " + records.error().message());
  std::vector<pattern::Pattern> out;
  for (const PsdPattern& r : *records)
    if (auto p = from_psd(r)) out.push_back(std::move(*p));
  return out;
}

// Unlike read_pat, passes the library's message on without a prefix.
std::expected<std::vector<std::uint8_t>, std::string> write_pat(std::span<const pattern::Pattern> patterns) {
  std::vector<PsdPattern> records;
  records.reserve(patterns.size());
  for (const pattern::Pattern& p : patterns) records.push_back(to_psd(p));
  auto bytes = psd::patterns::write_pat_file(records);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

}  // namespace brevanto::io::pattern_map
