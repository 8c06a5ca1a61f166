#include "doc/model/document.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "color/pixel.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {

ColorMode storage_mode(ColorMode document_mode) {
  switch (document_mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
      return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
      return ColorMode::Rgb;
    default:
      return document_mode;
  }
}

Document::Document() = default;
Document::Document(const Document& o) = default;
Document::Document(Document&& o) noexcept = default;
Document& Document::operator=(const Document& o) = default;
Document& Document::operator=(Document&& o) noexcept = default;
Document::~Document() = default;

Document Document::create(std::string_view name, std::uint32_t width, std::uint32_t height,
                          ColorMode mode, SampleType depth) {
  Document d;
  d.id = DocId::next();
  d.name = std::string(name);
  d.width = width;
  d.height = height;
  d.mode = mode;
  d.depth = depth;
  return d;
}

PixelFormat layer_pixel_format(const Document& doc) {
  return PixelFormat{storage_mode(doc.mode), doc.depth, true};
}

Document Document::with_background(std::string name, std::uint32_t width, std::uint32_t height,
                                   ColorMode mode, SampleType depth, const Color& background) {
  Document d = create({}, width, height, mode, depth);
  d.name = std::move(name);
  const PixelFormat format{storage_mode(mode), depth, true};
  Layer layer = Layer::raster("Background", format);
  layer.locks.transparency = true;
  layer.locks.position = true;

  const std::array<float, 3> rgb = background.to_rgb();
  const std::vector<float> samples =
      from_rgba(format, {rgb[0], rgb[1], rgb[2], background.alpha});
  // Pixel coordinates are signed 32-bit: a canvas wider or taller than that is filled up
  // to the largest coordinate (such sizes are refused by the commands long before).
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min(width, kMax)),
                    static_cast<std::int32_t>(std::min(height, kMax))};
  auto& surface = std::get<LayerContent::Raster>(layer.content.value);
  surface.fill_rect(canvas, samples);

  d.layers.push_back(std::move(layer));
  return d;
}

std::vector<const Surface*> Document::counted_surfaces() const {
  std::vector<const Surface*> out;
  // Room for a surface and a mask per root layer and the channels, so a flat document
  // fills the list without growing it.
  out.reserve(2 * layers.size() + channels.size() + 1);
  append_tree_surfaces(layers, out);
  for (const AlphaChannel& c : channels) out.push_back(&c.surface);
  if (quick_mask) out.push_back(&quick_mask->surface);
  return out;
}

void append_layer_surfaces(const Layer& l, std::vector<const Surface*>& out) {
  if (const Surface* s = l.surface()) out.push_back(s);
  if (l.mask) out.push_back(&l.mask->surface);
}

void append_tree_surfaces(const LayerList& root, std::vector<const Surface*>& out) {
  // Walk order with an explicit stack of (next, end) per list.
  std::vector<std::pair<LayerList::const_iterator, LayerList::const_iterator>> stack{{root.begin(), root.end()}};
  while (!stack.empty()) {
    auto& [at, end] = stack.back();
    if (at == end) {
      stack.pop_back();
      continue;
    }
    const Layer& l = *at++;
    append_layer_surfaces(l, out);
    if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value); g != nullptr && !g->children.empty())
      stack.emplace_back(g->children.begin(), g->children.end());  // invalidates `at` and `end`, not used after
  }
}

}  // namespace brevanto
