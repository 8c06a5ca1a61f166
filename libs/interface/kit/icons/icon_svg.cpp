#include "interface/kit/icons/icon_svg.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <span>
#include <utility>

#include "interface/kit/icons/icon_table.hpp"
#include "io/svg/svg_render.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/docking/svg_icons.hpp"

namespace brevanto::interface::icons {

namespace {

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
  if (filled) {
    out += " fill=\"currentColor\" stroke=\"none\"/>";
    return;
  }
  out += " fill=\"none\" stroke=\"currentColor\" stroke-width=\"";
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
        svg_number(out, s.radius);
        out += '"';
        svg_paint(out, s.kind == K::RectFill, s.width);
        break;
    }
  }
  out += "</svg>";
  return out;
}

namespace {

// The white set and the view box each document was written on (the drawing's), by name.
struct WhiteSet {
  ui::docking::SvgIconSet set;
  std::map<std::string, ui::Vec2, std::less<>> views;
};

const WhiteSet& white_set() {
  // A function-local static: built once, safely if threads race, read-only afterwards. A
  // later entry of a name replaces an earlier one; a drawing that does not parse is left out
  // (the table test keeps every entry readable).
  static const WhiteSet white = [] {
    std::vector<std::pair<std::string, std::string>> sources;
    WhiteSet made;
    for (const IconSource& e : icon_table())
      if (std::expected<Drawing, std::string> d = parse_drawing(e.drawing)) {
        sources.emplace_back(std::string(e.name), svg_of(*d));
        made.views.insert_or_assign(std::string(e.name), d->view);
      }
    made.set = ui::docking::SvgIconSet::make(sources, "#ffffff", "1.75", "bytes://icons/", "square");
    return made;
  }();
  return white;
}

}  // namespace

const ui::docking::SvgIconSet& svg_icons() { return white_set().set; }

std::expected<IconPixels, std::string> rasterize(std::string_view name, std::uint32_t pixels) {
  if (pixels == 0 || pixels > kMaxIconPixels)
    return std::unexpected("icon size must be 1 to " + std::to_string(kMaxIconPixels) + " pixels");
  const ui::docking::ImageSource source = svg_icons().source(name);
  if (!source.bytes || source.bytes->empty()) return std::unexpected("icon \"" + std::string(name) + "\" has no source");
  // The view box the document was written on (the default icon's for an unknown name,
  // whose bytes `source` gave).
  const auto& views = white_set().views;
  auto v = views.find(name);
  if (v == views.end()) v = views.find(std::string_view(svg_icons().default_icon()));
  const ui::Vec2 view = v != views.end() ? v->second : ui::Vec2{24.0f, 24.0f};
  const auto* text = reinterpret_cast<const std::uint8_t*>(source.bytes->data());
  auto drawing = io::svg::RenderDrawing::load(std::span(text, source.bytes->size()), view.x, view.y);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  IconPixels out;
  out.size = pixels;
  out.rgba.assign(std::size_t{pixels} * pixels * 4, 0);
  const double scale = double(pixels) / std::max(view.x, view.y);
  const double x0 = -(double(pixels) - view.x * scale) * 0.5, y0 = -(double(pixels) - view.y * scale) * 0.5;
  if (!drawing->draw(nullptr, out.rgba, pixels, pixels, scale, x0, y0))
    return std::unexpected("icon \"" + std::string(name) + "\" could not be drawn");
  return out;
}

namespace {

// The icon textures of a context, by icon name and size, with the pass each was last drawn
// in and its bytes: kept in the context's temporary memory, so that they live and die with
// it. Looked up without building the texture's name.
struct IconTextures {
  struct Entry {
    std::uint64_t id = 0;
    std::uint64_t pass = 0;
    std::size_t bytes = 0;
  };
  using Key = std::pair<std::string, std::uint32_t>;
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const int c = std::string_view(a.first).compare(std::string_view(b.first));
      return c < 0 || (c == 0 && a.second < b.second);
    }
  };
  std::map<Key, Entry, Less> by_name;
  std::size_t bytes = 0;
};

const ui::Id kTexturesKey = ui::Id::from_salt("icon-textures");

// Frees the textures drawn longest ago, never one drawn in this pass, until the icon
// textures fit their budget again.
void trim(ui::Context& ctx, IconTextures& t) {
  while (t.bytes > kIconTextureBudget) {
    auto oldest = t.by_name.end();
    for (auto it = t.by_name.begin(); it != t.by_name.end(); ++it)
      if (it->second.pass < ctx.pass_number() && (oldest == t.by_name.end() || it->second.pass < oldest->second.pass))
        oldest = it;
    if (oldest == t.by_name.end()) return;
    (void)ctx.textures().free(oldest->second.id);
    t.bytes -= oldest->second.bytes;
    t.by_name.erase(oldest);
  }
}

}  // namespace

std::expected<std::uint64_t, std::string> texture(ui::Context& ctx, std::string_view name, std::uint32_t pixels) {
  const std::string_view known = svg_icons().contains(name) ? name : std::string_view(svg_icons().default_icon());
  IconTextures& table = ctx.memory().temp_or_default<IconTextures>(kTexturesKey);
  const std::pair<std::string_view, std::uint32_t> wanted{known, pixels};
  if (auto it = table.by_name.find(wanted); it != table.by_name.end() && ctx.textures().contains(it->second.id)) {
    it->second.pass = ctx.pass_number();
    return it->second.id;
  }
  // The texture's name: the source's URI (prefix + name + ".svg") and the size.
  const std::string name_of_texture =
      svg_icons().uri_prefix() + std::string(known) + ".svg@" + std::to_string(pixels);
  std::uint64_t id = 0;
  if (const auto found = ctx.textures().find(name_of_texture)) {
    id = found->id;
  } else {
    auto px = rasterize(known, pixels);
    if (!px) return std::unexpected(std::move(px.error()));
    auto loaded = ctx.textures().load(name_of_texture, px->size, px->size, std::move(px->rgba));
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    id = *loaded;
  }
  const std::size_t bytes = std::size_t{pixels} * pixels * 4;
  if (auto it = table.by_name.find(wanted); it != table.by_name.end()) {
    table.bytes -= it->second.bytes;
    table.by_name.erase(it);
  }
  table.by_name.emplace(IconTextures::Key{std::string(known), pixels}, IconTextures::Entry{id, ctx.pass_number(), bytes});
  table.bytes += bytes;
  trim(ctx, table);
  return id;
}

}  // namespace brevanto::interface::icons
