/*
 * Converts grey tiles between 16-bit samples and JSON, and makes reduced copies of them. Reading
 * takes two steps, because the data may come before the size in an object: the record reader notes
 * width, height and where the data value is, then the samples are decoded against the expected
 * count. Writing goes straight from the samples to Base64. A stored tile wraps a shared preview in
 * the same form and leaves its full tile out.
 */
#include "paint/brush/tile.hpp"

#include <algorithm>
#include <cmath>

#include "base/assert.hpp"
#include "base/base64.hpp"
#include "base/fields.hpp"

namespace brevanto::tile {

namespace {

// The "data" member of a tile: Base64 text or an array of numbers 0..1.
record::Status read_tile_data(const json::Value& v, std::vector<std::uint16_t>& out,
                              std::uint64_t expected, std::uint32_t w, std::uint32_t h) {
  // The errors name the data value, so that a text reader can place them.
  auto at_data = [&](record::Error e) {
    e.at = &v;
    return std::unexpected(std::move(e));
  };
  auto count_error = [&](std::uint64_t got) {
    return at_data(record::custom("tile data has " + std::to_string(got) + " samples, expected " +
                                  std::to_string(w) + "\u00d7" + std::to_string(h)));
  };
  const auto no_variant = [&] {
    return at_data(record::custom("data did not match any variant of untagged enum DataIn"));
  };
  if (const std::string* text = v.if_string()) {
    const auto bytes = base64::decoded_size(*text);
    if (!bytes) return at_data(record::custom("invalid base64 in tile data"));
    // Integer division drops an odd last byte: 7 bytes count as 3 samples.
    const std::uint64_t samples = *bytes / 2;
    // A stated size of 0 is refused even when the data is empty too, so a tile that has been read
    // has at least one sample.
    if (expected == 0 || samples != expected) return count_error(samples);
    const auto decoded = base64::decode(*text);
    out.resize(samples);
    // Puts the bytes together low byte first whatever the machine's own order: 0x34, 0x12 becomes
    // 0x1234.
    for (std::size_t i = 0; i < samples; ++i)
      out[i] = static_cast<std::uint16_t>((*decoded)[2 * i] | ((*decoded)[2 * i + 1] << 8));
    return {};
  }
  if (const json::Array* a = v.if_array()) {
    // The element types are checked before the count, so an array that has both a string and the
    // wrong length gets the variant message.
    for (const json::Value& e : *a)
      if (!e.is_number()) return no_variant();
    if (expected == 0 || a->size() != expected) return count_error(a->size());
    out.resize(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
      // Clamped as a double first, so a number beyond the float range reads as 1.
      const float x = static_cast<float>(std::clamp((*a)[i].if_number()->as_f64(), 0.0, 1.0));
      // Adding 0.5 before truncating rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
      out[i] = static_cast<std::uint16_t>(std::min(std::trunc(x * 65535.0f + 0.5f), 65535.0f));
    }
    return {};
  }
  // Reached by null, booleans and objects.
  return no_variant();
}

// GrayTile's reading form: width, height and the raw data, which is judged once the size
// is known.
// The data is kept as the member's own value, not copied.
struct TileDataRef {
  record::Status read(const json::Value& v, const json::Value*& out,
                      const record::ReadOptions&) const {
    // Keeps a pointer into the parsed document, valid only as long as that document is.
    out = &v;
    return {};
  }
};

struct GrayTileIn {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // All three members are required, so this is set whenever the reading succeeds, and deserialize
  // may dereference it.
  const json::Value* data = nullptr;

  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("width", self.width);
    v("height", self.height);
    v.with("data", self.data, TileDataRef{});
  }
};

struct TileDataText {
  // The counterpart of the Base64 branch in read_tile_data; a change to the byte order must be
  // made in both.
  void write(Sink& s, const std::vector<std::uint16_t>& samples) const {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xff);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i] >> 8);
    }
    s.string(b64_encode(bytes));
  }
};

struct SharedTileCodec {
  // An unset tile is written as an empty one, so the member is present in the output either way.
  void write(Sink& s, const SharedTile& t) const {
    if (t)
      t->serialize(s);
    else
      GrayTile{}.serialize(s);
  }
  record::Status read(const json::Value& v, SharedTile& out, const record::ReadOptions& o) const {
    return read_shared(v, out, o);
  }
};

}  // namespace

GrayTile GrayTile::from_f32(std::uint32_t width, std::uint32_t height,
                            std::span<const float> values) {
  // The product is taken in 64 bits. In 32 bits, 65536 × 65536 would wrap to 0 and match an empty
  // span.
  BREVANTO_ASSERT(values.size() == std::uint64_t{width} * height, "GrayTile size mismatch");
  GrayTile t{width, height, std::vector<std::uint16_t>(values.size())};
  for (std::size_t i = 0; i < values.size(); ++i) t.data[i] = sample_from_unit(values[i]);
  return t;
}

GrayTile GrayTile::preview(std::uint32_t max_side) const {
  // Past this point both sides are at least 1 and data holds every pixel, which the divisions and
  // the indexing below rely on.
  if (!usable()) return GrayTile{1, 1, {0}};
  const std::uint64_t m = std::max<std::uint32_t>(max_side, 1);
  const std::uint64_t big = std::max(width, height);
  // Rounded up so that the longer side fits: 300 pixels with a max_side of 128 give g = 3 and 100
  // blocks, where g = 2 would give 150.
  const std::uint64_t g = std::max<std::uint64_t>((big + m - 1) / m, 1);
  const auto w = static_cast<std::uint32_t>((width + g - 1) / g);
  // Also rounded up, so a partial block at the edge gets its own pixel: 10 rows with g = 3 make 4
  // blocks, the last one row high.
  const auto h = static_cast<std::uint32_t>((height + g - 1) / g);
  GrayTile out{w, h, std::vector<std::uint16_t>(std::uint64_t{w} * h)};
  for (std::uint32_t by = 0; by < h; ++by) {
    // The end is cut to the tile's height, and x1 likewise to its width, so edge blocks average
    // only pixels that exist.
    const std::uint64_t y0 = by * g, y1 = std::min<std::uint64_t>(y0 + g, height);
    for (std::uint32_t bx = 0; bx < w; ++bx) {
      const std::uint64_t x0 = bx * g, x1 = std::min<std::uint64_t>(x0 + g, width);
      std::uint64_t sum = 0;
      for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x) sum += data[y * width + x];
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      const std::uint64_t mean = count == 0 ? 0 : sum / count;
      // Rounds to the nearest multiple of 257, the step between 8-bit levels: a mean of 1000 gives
      // 1128 / 257 = 4, hence 1028. Full coverage stays 65535, as 255 × 257.
      out.data[std::uint64_t{by} * w + bx] = static_cast<std::uint16_t>((mean + 128) / 257 * 257);
    }
  }
  return out;
}

// Written by hand instead of from a field list, so its keys must be kept in step with
// GrayTileIn::fields, which reads them.
void GrayTile::serialize(Sink& s) const {
  record::FieldWriter w(s);
  s.begin_object();
  w("width", width);
  w("height", height);
  w.with("data", data, TileDataText{});
  s.end_object();
}

record::Result<GrayTile> GrayTile::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  auto in = record::read_fields<GrayTileIn>(v, "GrayTileIn", o,
                                            record::StructReader::Order::InKeyOrder);
  if (!in) return std::unexpected(std::move(in.error()));
  GrayTile t{in->width, in->height, {}};
  // Widened before multiplying, so a huge stated size cannot wrap round to a small count that the
  // data happens to match.
  const std::uint64_t expected = std::uint64_t{in->width} * in->height;
  if (auto st = read_tile_data(*in->data, t.data, expected, in->width, in->height); !st)
    return std::unexpected(std::move(st.error()));
  return t;
}

// Assigns out only after a complete read; on failure it keeps the tile it had.
record::Status read_shared(const json::Value& v, SharedTile& out, const record::ReadOptions& o) {
  auto t = GrayTile::deserialize(v, o);
  if (!t) return std::unexpected(std::move(t.error()));
  out = std::make_shared<const GrayTile>(std::move(*t));
  return {};
}

// The full tile is not listed, which keeps it out of both directions: a record just read has it
// unset. The width and height are read as given and not compared with the preview's.
template <class Self, class V>
void StoredTile::fields(Self& self, V& v) {
  v("key", self.key);
  v("width", self.width);
  v("height", self.height);
  v.with("preview", self.preview, SharedTileCodec{});
}

void StoredTile::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<StoredTile> StoredTile::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<StoredTile>(v, "StoredTile", o,
                                         record::StructReader::Order::InKeyOrder);
}

std::string b64_encode(std::span<const std::uint8_t> bytes) { return base64::encode(bytes); }

std::optional<std::vector<std::uint8_t>> b64_decode(std::string_view text) {
  return base64::decode(text);
}

}  // namespace brevanto::tile
