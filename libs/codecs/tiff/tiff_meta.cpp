// What a TIFF page carries besides its pixels: text tags, the XMP packet, the resolution,
// the ICC profile, the Orientation tag and the two PSD blocks. Nothing here fails: what
// cannot be read is left out.
#include <cmath>
#include <string_view>

#include "base/utf8.hpp"
#include "codecs/tiff/tiff.hpp"
#include "codecs/tiff/tiff_internal.hpp"

namespace brevanto::codecs::tiff {

using tiff_ifd::Entry;
using tiff_ifd::File;
using tiff_ifd::ImageDirectory;

namespace {

bool byte_type(std::uint16_t t) { return t == 1 || t == 2 || t == 6 || t == 7; }

std::optional<std::span<const std::uint8_t>> byte_block(const File& f, const ImageDirectory& d, std::uint16_t tag) {
  const Entry* e = tiff_ifd::find(d.entries, tag);
  if (e == nullptr || !byte_type(e->field_type)) return std::nullopt;
  if (e->value_offset > f.bytes.size() || e->count > f.bytes.size() - e->value_offset) return std::nullopt;
  return f.bytes.subspan(static_cast<std::size_t>(e->value_offset), static_cast<std::size_t>(e->count));
}

std::optional<std::string> text_of(const File& f, const ImageDirectory& d, std::uint16_t tag) {
  const auto b = byte_block(f, d, tag);
  if (!b) return std::nullopt;
  std::string_view s(reinterpret_cast<const char*>(b->data()), b->size());
  if (!utf8::is_well_formed(s)) return std::nullopt;
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace

Metadata metadata(const File& file, const ImageDirectory& dir, std::optional<std::vector<std::uint8_t>>& icc) {
  Metadata m;
  icc.reset();
  if (const auto b = byte_block(file, dir, 34675); b && !b->empty()) icc.emplace(b->begin(), b->end());
  if (auto xmp = text_of(file, dir, 700)) m.xmp = std::move(*xmp);
  std::uint64_t unit = 2;
  if (const Entry* e = tiff_ifd::find(dir.entries, 296)) unit = file.uint(*e, 0).value_or(2);
  const auto x = file.tag_f64(dir.entries, 282), y = file.tag_f64(dir.entries, 283);
  if (x && y && *x > 0 && *y > 0 && std::isfinite(*x) && std::isfinite(*y)) {
    if (unit == 3) m.resolution = std::pair{static_cast<float>(*x * 2.54), static_cast<float>(*y * 2.54)};
    else if (unit == 2) m.resolution = std::pair{static_cast<float>(*x), static_cast<float>(*y)};
  }
  for (const auto& [tag, name] : kTextTags)
    if (auto t = text_of(file, dir, tag)) m.text.emplace_back(std::string(name), std::move(*t));
  const auto copy = [&](std::optional<ByteRange> r) -> std::optional<std::vector<std::uint8_t>> {
    if (!r) return std::nullopt;
    const auto s = file.bytes.subspan(static_cast<std::size_t>(r->offset), static_cast<std::size_t>(r->size));
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  if (dir.offset == file.first_ifd) {
    const auto [resources, layers] = psd_tags(file.bytes);
    // Image resources cut off by the end of the file are not read (the decoder says so);
    // a partial block would be written back as it is by a later save.
    if (resources && !resources->cut) m.image_resources = copy(resources);
    // Cut layered data with nothing left is no layered data; the decoder warns of it.
    if (layers && !(layers->cut && layers->size == 0)) m.image_source_data = copy(layers);
  } else {
    if (const auto b = byte_block(file, dir, 34377)) m.image_resources.emplace(b->begin(), b->end());
    if (const auto b = byte_block(file, dir, 37724)) m.image_source_data.emplace(b->begin(), b->end());
  }
  return m;
}

std::pair<std::optional<ByteRange>, std::optional<ByteRange>> psd_tags(std::span<const std::uint8_t> bytes) {
  using Result = std::pair<std::optional<ByteRange>, std::optional<ByteRange>>;
  if (bytes.size() < 4 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M')) return {};
  File f;
  f.bytes = bytes;
  f.little_endian = bytes[0] == 'I';
  const std::uint64_t magic = *f.read(2, 2);
  std::uint64_t count = 0, first = 0;
  unsigned entry_size = 12, count_field = 4, value_field = 8, inline_max = 4;
  if (magic == 43) {
    if (bytes.size() < 16) return {};
    const std::uint64_t at = *f.read(8, 8);
    const auto n = f.read(at, 8);
    if (!n) return {};
    count = std::min<std::uint64_t>(*n, 4096);
    first = at + 8;
    entry_size = 20;
    count_field = 8;
    value_field = 12;
    inline_max = 8;
  } else if (magic == 42) {
    if (bytes.size() < 8) return {};
    const std::uint64_t at = *f.read(4, 4);
    const auto n = f.read(at, 2);
    if (!n) return {};
    count = std::min<std::uint64_t>(*n, 4096);
    first = at + 2;
  } else {
    return {};
  }
  Result out;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = first + entry_size * i;
    const auto tag = f.read(e, 2);
    if (!tag) return {};
    if (*tag != 34377 && *tag != 37724) continue;
    const auto type = f.read(e + 2, 2);
    if (!type) return {};
    if (!byte_type(static_cast<std::uint16_t>(*type))) continue;
    const auto n = f.read(e + 4, count_field);
    if (!n) return {};
    std::uint64_t at = e + value_field;
    if (*n > inline_max) {
      const auto v = f.read(e + value_field, count_field);
      if (!v) return {};
      at = *v;
    } else if (!f.read(e + value_field, count_field)) {
      return {};
    }
    if (at > bytes.size() || *n > bytes.size() - at) {
      // A block cut off by the end of the file is given as far as it is there, marked cut:
      // layered data so that its reader says the layers could not be read (or the decoder
      // does, when none is there), image resources so that the decoder says they were not
      // read. Either way the other block stands: a writer may put the resources after
      // intact layer data, and a cut in them must not open the page flat without a word.
      const std::uint64_t start = std::min<std::uint64_t>(at, bytes.size());
      (*tag == 34377 ? out.first : out.second) = ByteRange{start, bytes.size() - start, true};
      continue;
    }
    (*tag == 34377 ? out.first : out.second) = ByteRange{at, *n};
  }
  return out;
}

std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page) {
  const auto file = File::open(bytes);
  if (!file) return 1;
  const auto info = tiff_ifd::info_of(*file);
  if (!info) return 1;
  const std::size_t index = page ? *page : info->default_page();
  if (index >= info->pages.size()) return 1;
  const auto dir = file->ifd(info->pages[index].offset);
  if (!dir) return 1;
  const Entry* e = tiff_ifd::find(dir->entries, 274);
  if (e == nullptr || e->count != 1 || (e->field_type != 3 && e->field_type != 4)) return 1;
  const auto v = file->uint(*e, 0);
  if (!v || *v < 1 || *v > 8) return 1;
  return static_cast<std::uint16_t>(*v);
}

}  // namespace brevanto::codecs::tiff
