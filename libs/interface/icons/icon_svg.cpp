/*
 * Turns the icons' drawings into SVG text, and that text into pixels and textures. svg_icons()
 * parses the icon table once and writes each drawing through svg_of into a shared icon set.
 * rasterize takes a document from that set and draws it into a square RGBA buffer, and texture
 * puts the result into the context's texture store, so that an icon is drawn again only when its
 * name and size are not found there.
 */
#include "interface/icons/icon_svg.hpp"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "interface/icons/icon_table.hpp"
#include "interface/icons/icons.hpp"
#include "io/svg/svg_render.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/docking/svg_icons.hpp"

namespace brevanto::interface::icons {

namespace {

// std::to_chars writes the shortest text that reads back as the same float and ignores the locale,
// so a decimal comma can never be confused with the comma between coordinates.
void svg_number(std::string& out, float v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec == std::errc()) out.append(buf, end);
}

void svg_points(std::string& out, const std::vector<ui::Vec2>& ps) {
  out += " points=\"";
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i > 0) out += ' ';
    svg_number(out, ps[i].x);
    out += ',';
    svg_number(out, ps[i].y);
  }
  out += '"';
}

// The paint of a shape: a fill in the icon's colour, or a stroke of the shape's width. The
// drawings' standard width, which the painter draws at 1.75, is written as the "2" that the
// icon set replaces.
void svg_paint(std::string& out, bool filled, float width) {
  // Both branches end with "/>", so svg_paint has to be the last call for an element, after its
  // geometry attributes.
  if (filled) {
    out += " fill=\"currentColor\" stroke=\"none\"/>";
    return;
  }
  out += " fill=\"none\" stroke=\"currentColor\" stroke-width=\"";
  // 1.75 is exact in binary, so the direct comparison of floats is reliable here.
  if (width == 1.75f) out += '2';
  else svg_number(out, width);
  out += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
}

}  // namespace

std::string svg_of(const Drawing& d) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  svg_number(out, d.view.x);
  out += "\" height=\"";
  svg_number(out, d.view.y);
  out += "\" viewBox=\"0 0 ";
  svg_number(out, d.view.x);
  out += ' ';
  svg_number(out, d.view.y);
  out += "\">";
  for (const Shape& s : d.shapes) {
    using K = Shape::Kind;
    // Kinds that share a geometry share a branch, and the kind then only decides between fill and
    // stroke. A Line becomes an open polyline, whereas Outline and Fill become polygons, which SVG
    // closes from the last point back to the first.
    switch (s.kind) {
      case K::Line:
        out += "<polyline";
        svg_points(out, s.points);
        svg_paint(out, false, s.width);
        break;
      case K::Outline:
      case K::Fill:
        out += "<polygon";
        svg_points(out, s.points);
        svg_paint(out, s.kind == K::Fill, s.width);
        break;
      case K::Circle:
      case K::Disc:
        out += "<circle cx=\"";
        svg_number(out, s.center.x);
        out += "\" cy=\"";
        svg_number(out, s.center.y);
        out += "\" r=\"";
        svg_number(out, s.radius);
        out += '"';
        svg_paint(out, s.kind == K::Disc, s.width);
        break;
      case K::Rect:
      case K::RectFill:
        out += "<rect x=\"";
        svg_number(out, s.rect.min.x);
        out += "\" y=\"";
        svg_number(out, s.rect.min.y);
        out += "\" width=\"";
        svg_number(out, s.rect.width());
        out += "\" height=\"";
        svg_number(out, s.rect.height());
        out += "\" rx=\"";
        // For rectangles the radius is that of the rounded corners; 0 leaves them square.
        svg_number(out, s.radius);
        out += '"';
        svg_paint(out, s.kind == K::RectFill, s.width);
        break;
    }
  }
  out += "</svg>";
  return out;
}

const ui::docking::SvgIconSet& svg_icons() {
  // A function-local static: built once, safely if threads race, read-only afterwards.
  static const ui::docking::SvgIconSet set = [] {
    std::vector<std::pair<std::string, std::string>> sources;
    for (const IconSource& e : icon_table())
      if (std::expected<Drawing, std::string> d = parse_drawing(e.drawing))
        sources.emplace_back(std::string(e.name), svg_of(*d));
    return ui::docking::SvgIconSet::make(sources, "#ffffff", "1.75", "bytes://icons/", "square");
  }();
  return set;
}

std::expected<IconPixels, std::string> rasterize(std::string_view name, std::uint32_t pixels) {
  // Checked first because the size also decides how much memory is allocated below: pixels *
  // pixels * 4 bytes.
  if (pixels == 0 || pixels > kMaxIconPixels)
    return std::unexpected("icon size must be 1 to " + std::to_string(kMaxIconPixels) + " pixels");
  const ui::docking::ImageSource source = svg_icons().source(name);
  if (!source.bytes || source.bytes->empty()) return std::unexpected("icon \"" + std::string(name) + "\" has no source");
  // The view box the document was written with: that of the drawing the bytes came from
  // (the default icon's for an unknown name, in both sets).
  const Drawing* d = white_icons().source(name);
  const ui::Vec2 view = d != nullptr ? d->view : ui::Vec2{24.0f, 24.0f};
  const auto* text = reinterpret_cast<const std::uint8_t*>(source.bytes->data());
  auto drawing = io::svg::RenderDrawing::load(std::span(text, source.bytes->size()), view.x, view.y);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  IconPixels out;
  out.size = pixels;
  out.rgba.assign(std::size_t{pixels} * pixels * 4, 0);
  // The longer side of the view box fills the square and the shorter one is centred. A 24 by 12
  // view at 48 pixels gives scale = 48 / 24 = 2, x0 = 0 and y0 = -(48 - 12 * 2) * 0.5 = -12.
  const double scale = double(pixels) / std::max(view.x, view.y);
  const double x0 = -(double(pixels) - view.x * scale) * 0.5, y0 = -(double(pixels) - view.y * scale) * 0.5;
  if (!drawing->draw(nullptr, out.rgba, pixels, pixels, scale, x0, y0))
    return std::unexpected("icon \"" + std::string(name) + "\" could not be drawn");
  return out;
}

std::expected<std::uint64_t, std::string> texture(ui::Context& ctx, std::string_view name, std::uint32_t pixels) {
  // An unknown name is swapped for the default icon's before the key is made, so all unknown names
  // of one size share a texture.
  const std::string_view known = svg_icons().contains(name) ? name : std::string_view(svg_icons().default_icon());
  // The pixel size is part of the key, so one icon can be held at several sizes side by side.
  const std::string key = svg_icons().source(known).uri + "@" + std::to_string(pixels);
  if (const auto found = ctx.textures().find(key)) return found->id;
  auto px = rasterize(known, pixels);
  // Nothing is stored on failure, so the next call for this icon tries to draw it again.
  if (!px) return std::unexpected(std::move(px.error()));
  return ctx.textures().load(key, px->size, px->size, std::move(px->rgba));
}

}  // namespace brevanto::interface::icons
