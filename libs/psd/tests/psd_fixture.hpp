// A tiny PSD and PSB writer for tests: it lays the byte structure out by hand (header,
// colour mode data, resources, layer records with their channel tables, masks, names and
// blocks, channel data, the merged image), encoding planes raw, with its own PackBits
// (runs of three or more, literals otherwise) or through zlib, so the reader is checked
// against an encoder it does not share.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::psd_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}
inline void put(Bytes& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
inline void put(Bytes& o, const Bytes& b) { o.insert(o.end(), b.begin(), b.end()); }

// The PackBits rows of `plane` (rows of `row` bytes) behind their length table.
inline Bytes rle(const Bytes& plane, std::uint64_t row, bool psb) {
  const std::uint64_t rows = row ? plane.size() / row : 0;
  Bytes table, data;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::size_t begin = data.size();
    const std::uint8_t* b = plane.data() + r * row;
    std::uint64_t i = 0;
    while (i < row) {
      std::uint64_t run = 1;
      while (i + run < row && run < 128 && b[i + run] == b[i]) ++run;
      if (run >= 3) {
        data.push_back(static_cast<std::uint8_t>(257 - run));
        data.push_back(b[i]);
        i += run;
        continue;
      }
      std::uint64_t lit = 0;
      while (i + lit < row && lit < 128 &&
             !(i + lit + 2 < row && b[i + lit] == b[i + lit + 1] && b[i + lit] == b[i + lit + 2]))
        ++lit;
      data.push_back(static_cast<std::uint8_t>(lit - 1));
      data.insert(data.end(), b + i, b + i + lit);
      i += lit;
    }
    put(table, data.size() - begin, psb ? 4 : 2);
  }
  put(table, data);
  return table;
}

inline Bytes zip(const Bytes& plane) {
  Bytes out(compressBound(static_cast<uLong>(plane.size())));
  uLongf len = out.size();
  compress2(out.data(), &len, plane.data(), static_cast<uLong>(plane.size()), 9);
  out.resize(len);
  return out;
}

inline Bytes encode(std::uint16_t method, const Bytes& plane, std::uint64_t row, bool psb) {
  return method == 1 ? rle(plane, row, psb) : method == 2 ? zip(plane) : plane;
}

struct Channel {
  std::int16_t id = 0;
  Bytes plane;  // decoded: big-endian samples, rows top to bottom
  std::uint16_t method = 0;
};

struct Mask {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint8_t default_color = 0;
  std::uint8_t flags = 0;
  Bytes parameters{};  // written after the flags (flags bit 4 says they are there)
};

struct Layer {
  std::string name;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Channel> channels;
  std::string blend = "norm";
  std::uint8_t opacity = 255;
  std::uint8_t clipping = 0;
  std::uint8_t flags = 0;
  std::optional<Mask> mask;
  std::vector<std::pair<std::string, Bytes>> blocks;  // key and data, after the "luni" name
  bool unicode_name = true;
};

inline Layer layer(std::string name, std::int32_t top = 0, std::int32_t left = 0, std::int32_t bottom = 0,
                   std::int32_t right = 0) {
  Layer l;
  l.name = std::move(name);
  l.top = top, l.left = left, l.bottom = bottom, l.right = right;
  return l;
}

struct File {
  std::uint16_t mode = 3;  // 1 grayscale, 3 RGB
  std::uint16_t depth = 8;
  std::uint16_t channels = 3;
  std::uint32_t width = 1, height = 1;
  bool psb = false;
  std::vector<Layer> layers;  // bottom first
  bool merged_alpha = false;
  bool layer_section = true;  // false: an empty layer and mask section
  std::string layer_block;    // "Lr16" or "Lr32": the layer info goes into that global block
  std::uint16_t merged_method = 0;
  Bytes merged;  // all merged planes, decoded
  std::vector<std::pair<std::uint16_t, Bytes>> resources;
  Bytes color_mode_data;
  std::vector<std::string> resource_names{};  // Pascal names of the first resources
};

inline std::uint64_t row_bytes(std::uint64_t width, std::uint16_t depth) {
  return depth == 1 ? (width + 7) / 8 : width * (depth / 8);
}

// The "lsct" data of a divider kind (1 open, 2 closed, 3 bounding), with a blend key.
inline Bytes divider(std::uint32_t kind, std::string_view blend = "") {
  Bytes d;
  put(d, kind, 4);
  if (!blend.empty()) {
    put(d, "8BIM");
    put(d, blend);
  }
  return d;
}

// The "luni" data of a UTF-8 name of characters below U+0800.
inline Bytes unicode(std::string_view utf8) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(utf8[i]);
    if (c >= 0xC0 && i + 1 < utf8.size())
      units.push_back(static_cast<std::uint16_t>(((c & 0x1F) << 6) | (static_cast<std::uint8_t>(utf8[++i]) & 0x3F)));
    else
      units.push_back(c);
  }
  Bytes d;
  put(d, units.size(), 4);
  for (std::uint16_t u : units) put(d, u, 2);
  while (d.size() % 4) d.push_back(0);
  return d;
}

inline void block(Bytes& o, std::string_view key, const Bytes& data, bool psb, unsigned align) {
  static constexpr std::string_view kLong[] = {"Lr16", "Lr32", "Layr", "LMsk"};
  put(o, "8BIM");
  put(o, key);
  bool long_len = false;
  for (auto k : kLong) long_len |= psb && k == key;
  put(o, data.size(), long_len ? 8 : 4);
  put(o, data);
  for (std::size_t k = 0; k < (align - data.size() % align) % align; ++k) o.push_back(0);
}

inline Bytes layer_info_body(const File& f) {
  const unsigned L = f.psb ? 8 : 4;
  Bytes body, data;
  const std::int64_t count = f.merged_alpha ? -std::int64_t(f.layers.size()) : std::int64_t(f.layers.size());
  put(body, static_cast<std::uint16_t>(count), 2);
  for (const Layer& l : f.layers) {
    put(body, static_cast<std::uint32_t>(l.top), 4);
    put(body, static_cast<std::uint32_t>(l.left), 4);
    put(body, static_cast<std::uint32_t>(l.bottom), 4);
    put(body, static_cast<std::uint32_t>(l.right), 4);
    put(body, l.channels.size(), 2);
    for (const Channel& c : l.channels) {
      const bool m = c.id <= -2 && l.mask;
      const std::uint64_t w = m ? l.mask->right - l.mask->left : l.right - l.left;
      const Bytes stored = encode(c.method, c.plane, row_bytes(w, f.depth), f.psb);
      put(body, static_cast<std::uint16_t>(c.id), 2);
      put(body, stored.size() + 2, L);
      put(data, c.method, 2);
      put(data, stored);
    }
    put(body, "8BIM");
    put(body, l.blend);
    for (std::uint8_t b : {l.opacity, l.clipping, l.flags, std::uint8_t{0}}) body.push_back(b);
    Bytes extra;
    if (l.mask) {
      Bytes m;
      for (std::int32_t v : {l.mask->top, l.mask->left, l.mask->bottom, l.mask->right})
        put(m, static_cast<std::uint32_t>(v), 4);
      m.push_back(l.mask->default_color);
      m.push_back(l.mask->flags);
      put(m, l.mask->parameters);
      while (m.size() < 20 || m.size() % 2) m.push_back(0);
      put(extra, m.size(), 4);
      put(extra, m);
    } else {
      put(extra, 0, 4);
    }
    put(extra, 0, 4);  // no blending ranges
    const std::size_t n = std::min<std::size_t>(l.name.size(), 255);
    extra.push_back(static_cast<std::uint8_t>(n));
    put(extra, std::string_view(l.name).substr(0, n));
    for (std::size_t k = 0; k < (4 - (1 + n) % 4) % 4; ++k) extra.push_back(0);
    if (l.unicode_name) block(extra, "luni", unicode(l.name), f.psb, 2);
    for (const auto& [key, d] : l.blocks) block(extra, key, d, f.psb, 2);
    put(body, extra.size(), 4);
    put(body, extra);
  }
  put(body, data);
  if (body.size() % 2) body.push_back(0);
  return body;
}

inline Bytes write(const File& f) {
  const unsigned L = f.psb ? 8 : 4;
  Bytes o;
  put(o, "8BPS");
  put(o, f.psb ? 2 : 1, 2);
  put(o, 0, 6);
  put(o, f.channels, 2);
  put(o, f.height, 4);
  put(o, f.width, 4);
  put(o, f.depth, 2);
  put(o, f.mode, 2);
  put(o, f.color_mode_data.size(), 4);
  put(o, f.color_mode_data);
  Bytes res;
  for (std::size_t i = 0; i < f.resources.size(); ++i) {
    const auto& [id, d] = f.resources[i];
    put(res, "8BIM");
    put(res, id, 2);
    const std::string name = i < f.resource_names.size() ? f.resource_names[i].substr(0, 255) : std::string{};
    res.push_back(static_cast<std::uint8_t>(name.size()));  // the name, padded to even
    put(res, name);
    if (name.size() % 2 == 0) res.push_back(0);
    put(res, d.size(), 4);
    put(res, d);
    if (d.size() % 2) res.push_back(0);
  }
  put(o, res.size(), 4);
  put(o, res);
  if (!f.layer_section) {
    put(o, 0, L);
  } else {
    const Bytes body = layer_info_body(f);
    Bytes section;
    put(section, f.layer_block.empty() ? body.size() : 0, L);
    if (f.layer_block.empty()) put(section, body);
    put(section, 0, 4);  // empty global mask
    if (!f.layer_block.empty()) block(section, f.layer_block, body, f.psb, 4);
    put(o, section.size(), L);
    put(o, section);
  }
  put(o, f.merged_method, 2);
  const std::uint64_t row = row_bytes(f.width, f.depth);
  put(o, encode(f.merged_method, f.merged, row, f.psb));
  return o;
}

}  // namespace brevanto::psd_fixture
