// Documents for the save and load tests: every layer kind, with pixels, masks, channels
// and payloads, in any colour mode and depth; and a field-by-field comparison that names
// the first difference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto::store_doc {

// Samples in 0..1 that differ from pixel to pixel and from seed to seed, over `r`.
inline void paint(Surface& s, const Rect& r, std::uint32_t seed) {
  const std::size_t n = static_cast<std::size_t>(r.width() * r.height()) * s.format.channels();
  const auto bytes = store_test::pattern(n, seed);
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<float>(bytes[i]) / 255.0f;
  s.write_region(r, samples);
}

inline Surface painted(PixelFormat f, const Rect& r, std::uint32_t seed) {
  Surface s = Surface::create(f);
  paint(s, r, seed);
  return s;
}

// A document of `mode` and `depth`, 600 x 300 pixels (three tile columns, two rows), with
// one layer of every kind: painted pixels (one tile shared by two layers, two identical
// tiles inside one surface), a group holding a masked child, an adjustment, a fill, text,
// shape and smart-object layers with cached renderings, an embedded smart object whose
// file bytes and a retained PSD block are payloads; an alpha channel, an embedded profile
// and a selection.
// `small` makes a 64 x 64 document of the same layers with one tile per surface, for
// tests that load it many times.
inline Document every_kind(ColorMode mode, SampleType depth, bool small = false) {
  const std::int32_t w = small ? 64 : 600, h = small ? 64 : 300;
  Document d = Document::create("every kind", static_cast<std::uint32_t>(w),
                                static_cast<std::uint32_t>(h), mode, depth);
  const PixelFormat f = layer_pixel_format(d);
  const Rect canvas{0, 0, w, h};

  Surface base = painted(f, canvas, 1);
  // Two tiles of the same content in one surface: one object.
  if (!small)
    base.write_interleaved(Rect{256, 0, 512, 256}, base.to_interleaved(Rect{0, 0, 256, 256}));
  Layer background = Layer::create("Background", base);
  background.psd_blocks.push_back(PsdBlock{{'l', 'u', 'n', 'i'}, make_shared_bytes({1, 2, 3})});
  d.layers.push_back(std::move(background));

  // The child shares its first tile with the background layer.
  Surface child_pixels = Surface::create(f);
  child_pixels.put_tile({0, 0}, base.tiles.begin()->second);
  paint(child_pixels, small ? Rect{10, 10, 40, 40} : Rect{300, 100, 400, 200}, 2);
  Layer child = Layer::create("child", std::move(child_pixels));
  LayerMask mask = LayerMask::hide_all();
  paint(mask.surface, small ? Rect{10, 10, 60, 30} : Rect{10, 10, 300, 120}, 3);
  child.mask = std::move(mask);
  LayerContent::Group group;
  group.children.push_back(std::move(child));
  group.expanded = true;
  d.layers.push_back(Layer::create("group", std::move(group)));

  Layer adjustment = Layer::create("adjustment", Adjustment{});
  adjustment.opacity = 0.5f;
  d.layers.push_back(std::move(adjustment));
  d.layers.push_back(Layer::create("fill", Fill{Fill::Solid{Color{}}}));

  TextLayer text;
  text.cache = painted(f, Rect{0, 0, 100, 40}, 4);
  d.layers.push_back(Layer::create("text", std::move(text)));
  ShapeLayer shape;
  shape.cache = painted(f, small ? Rect{5, 5, 50, 50} : Rect{50, 50, 150, 150}, 5);
  d.layers.push_back(Layer::create("shape", std::move(shape)));
  SmartObject smart;
  smart.source = SmartEmbedded{"inner.png", make_shared_bytes(store_test::pattern(5000, 6))};
  smart.cache = painted(f, Rect{0, 0, 64, 64}, 7);
  d.layers.push_back(Layer::create("smart", std::move(smart)));

  AlphaChannel alpha;
  alpha.name = "Alpha 1";
  paint(alpha.surface, canvas, 8);
  d.channels.push_back(std::move(alpha));
  d.icc_profile = make_shared_bytes(store_test::pattern(700, 9));
  d.selection = painted(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                        small ? Rect{1, 1, 20, 20} : Rect{100, 100, 200, 200}, 10);
  return d;
}

// Gives the document, then every layer in walk order (a group before its children) and
// each smart object's contents, the identifiers first, first + 1, ...; returns the next.
inline std::uint64_t renumber(LayerList& layers, std::uint64_t next) {
  for (Layer& l : layers) {
    l.id = LayerId{next++};
    if (auto* smart = l.content.get_if<LayerContent::Smart>()) smart->contents_id = {next++};
    if (auto* g = l.content.get_if<LayerContent::Group>()) next = renumber(g->children, next);
  }
  return next;
}
inline std::uint64_t renumber(Document& d, std::uint64_t first) {
  d.id = DocId{first};
  return renumber(d.layers, first + 1);
}

// Empty when a and b hold the same document, else the first field that differs.
inline std::string difference(const Document& a, const Document& b) {
  if (a.id != b.id) return "id";
  if (a.name != b.name) return "name";
  if (a.width != b.width || a.height != b.height) return "size";
  if (a.resolution != b.resolution) return "resolution";
  if (a.mode != b.mode) return "mode";
  if (a.depth != b.depth) return "depth";
  if (!shared_bytes_equal(a.icc_profile, b.icc_profile)) return "icc_profile";
  if (a.layers.size() != b.layers.size()) return "layer count";
  for (std::size_t i = 0; i < a.layers.size(); ++i)
    if (!(a.layers[i] == b.layers[i])) return "layer " + a.layers[i].name;
  if (!(a.channels == b.channels)) return "channels";
  if (!(a.selection == b.selection)) return "selection";
  if (!(a.metadata == b.metadata)) return "metadata";
  if (!(a.global_light == b.global_light)) return "global_light";
  return "";
}

// The same with the identifiers left out (a load into a process whose counter has passed
// them gives fresh ones).
inline std::string difference_apart_from_ids(Document a, Document b) {
  renumber(a, 1);
  renumber(b, 1);
  return difference(a, b);
}

}  // namespace brevanto::store_doc
