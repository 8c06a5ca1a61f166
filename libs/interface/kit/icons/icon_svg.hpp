// The icon set as SVG. Every drawing of the icon table is written as an SVG document on its
// view box (the shapes as the painter draws them: arcs already cut into points, strokes in
// "currentColor" with round caps and joins, the standard stroke as stroke-width="2"); the
// 142 documents make the library's `SvgIconSet`, recoloured white with the standard stroke
// at 1.75, and librsvg renders an icon of the set into premultiplied pixels of the size a
// texture needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ui {
class Context;
namespace docking {
class SvgIconSet;
}
}  // namespace brevanto::ui

namespace brevanto::interface::icons {

struct Drawing;

// The SVG document of a drawing.
std::string svg_of(const Drawing& d);

// The white SVG icon set: built once, on the first call (safe if threads race), from every
// readable drawing of the table, with the colour "#ffffff", the stroke width "1.75", the
// URI prefix "bytes://icons/" and the default icon "square".
const ui::docking::SvgIconSet& svg_icons();

// The largest side, in pixels, an icon is rendered at.
inline constexpr std::uint32_t kMaxIconPixels = 1024;

struct IconPixels {
  std::uint32_t size = 0;           // width and height
  std::vector<std::uint8_t> rgba;   // size × size pixels, premultiplied R, G, B, A
};

// The icon of the white set (the default icon's for an unknown name) rendered into a
// `pixels` × `pixels` square, its view box fitted with its aspect kept and centred. Fails
// for a size outside 1 to kMaxIconPixels and when librsvg cannot read or draw the source.
std::expected<IconPixels, std::string> rasterize(std::string_view name, std::uint32_t pixels);

// The bytes of icon pixels a context keeps in textures; past them the textures drawn
// longest ago (never in the current pass) are freed.
inline constexpr std::size_t kIconTextureBudget = std::size_t{32} << 20;

// The texture of the context holding `rasterize` (name, pixels): rendered and loaded on the
// first request, found by its name afterwards. The texture is named after the source's URI
// and the size ("bytes://icons/check.svg@48"); unknown names share the default icon's, so
// no request makes more textures than the set has icons for each size, and the icon
// textures of a context stay within kIconTextureBudget.
std::expected<std::uint64_t, std::string> texture(ui::Context& ctx, std::string_view name, std::uint32_t pixels);

}  // namespace brevanto::interface::icons
