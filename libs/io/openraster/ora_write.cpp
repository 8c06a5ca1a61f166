// The OpenRaster writer: the layer tree walked from the top, one PNG per pixel layer,
// stack.xml built as the walk goes, then the flattened image and the thumbnail.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "base/utf8.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "color/blend.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "compose/masks/mask.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "format/zip/zip.hpp"
#include "io/flat/flat_export.hpp"
#include "io/openraster/openraster.hpp"
#include "raster/surface.hpp"

namespace brevanto::io::ora {

namespace {

using Pixels = std::vector<Px>;

// Returned strings go into the composite-op attribute as they stand. Spaces and underscores both
// occur in the krita names and are part of them, so they must not be made uniform.
std::string_view composite_op(BlendMode m) {
  switch (m) {
    case BlendMode::Multiply: return "svg:multiply";
    case BlendMode::Screen: return "svg:screen";
    case BlendMode::Overlay: return "svg:overlay";
    case BlendMode::Darken: return "svg:darken";
    case BlendMode::Lighten: return "svg:lighten";
    case BlendMode::ColorDodge: return "svg:color-dodge";
    case BlendMode::ColorBurn: return "svg:color-burn";
    case BlendMode::HardLight: return "svg:hard-light";
    case BlendMode::SoftLight: return "svg:soft-light";
    case BlendMode::Difference: return "svg:difference";
    case BlendMode::Color: return "svg:color";
    case BlendMode::Luminosity: return "svg:luminosity";
    case BlendMode::Hue: return "svg:hue";
    case BlendMode::Saturation: return "svg:saturation";
    case BlendMode::LinearDodge: return "svg:plus";
    // format identifier: the "krita:" composite-op names OpenRaster readers know.
    case BlendMode::Dissolve: return "krita:dissolve";
    case BlendMode::LinearBurn: return "krita:linear_burn";
    case BlendMode::DarkerColor: return "krita:darker color";
    case BlendMode::LighterColor: return "krita:lighter color";
    case BlendMode::VividLight: return "krita:vivid_light";
    case BlendMode::LinearLight: return "krita:linear light";
    case BlendMode::PinLight: return "krita:pin_light";
    case BlendMode::HardMix: return "krita:hard_mix_photoshop";
    case BlendMode::Exclusion: return "krita:exclusion";
    case BlendMode::Subtract: return "krita:subtract";
    case BlendMode::Divide: return "krita:divide";
    case BlendMode::Reflect: return "krita:reflect";
    case BlendMode::Glow: return "krita:glow";
    case BlendMode::Negation: return "krita:negation";
    default: return "svg:src-over";  // PassThrough, Normal, and the modes without an equivalent
  }
}

// Without a precision argument to_chars gives the shortest text that reads back as the same float,
// and it ignores the locale, so the decimal mark is a point: 0.5f becomes "0.5".
std::string shortest_float(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Attribute text: markup characters and tab and line feed as references, every other
// control character left out; ill-formed UTF-8 replaced first so the file stays readable.
std::string escape_attr(std::string_view raw) {
  const std::string text = utf8::decode_lossy(raw);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = utf8::code_point_at(text, i);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // An XML parser turns a literal tab or line feed inside an attribute into a space; written
      // as references they survive.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      default:
        // Carriage return falls in this range as well, so "a\r\nb" comes out as "a&#10;b".
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

// A count above max_size would make the vector throw length_error, which the catch below does not
// cover, so it is refused beforehand. The message reckons 16 bytes a pixel: 8192 x 8192 pixels
// report 1024 MB.
std::expected<Pixels, IoError> pixel_buffer(std::uint64_t count) {
  if (count > Pixels().max_size())
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "image too large"));
  try {
    return Pixels(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                         "not enough memory for a " + std::to_string(count * 16 / 1048576) +
                                             " MB layer"));
  }
}

// One RGBA PNG of 8- or 16-bit samples from straight float pixels.
std::expected<std::vector<std::uint8_t>, IoError> layer_png(std::uint32_t width, std::uint32_t height,
                                                            std::span<const Px> pixels, bool sixteen) {
  // Rounds to the nearest step: 0.5 at scale 255 gives 127.5 + 0.5 = 128. NaN is turned into 0
  // first, because clamp would pass it on and converting it to an integer is undefined; values
  // beyond 0 to 1 are cut off.
  const auto quantise = [](float v, float scale) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return std::min(scale, std::trunc(c * scale + 0.5f));
  };
  auto buffer = try_buffer(pixels.size(), 4, sixteen ? 2 : 1);
  if (!buffer) return std::unexpected(buffer.error());
  std::vector<std::uint8_t> data = std::move(*buffer);
  // The loop below writes by index, so the length must be exact: 100 x 50 pixels at 16 bits need
  // 5000 * 4 * 2 = 40000 bytes.
  data.resize(pixels.size() * 4 * (sixteen ? 2 : 1));
  std::size_t at = 0;
  for (const Px& p : pixels)
    for (const float v : p) {
      if (sixteen) {
        const auto s = static_cast<std::uint16_t>(quantise(v, 65535.0f));
        // Copies the sample in the machine's own byte order and asks no alignment of the byte
        // vector.
        std::memcpy(&data[at], &s, 2);
        at += 2;
      } else {
        data[at++] = static_cast<std::uint8_t>(quantise(v, 255.0f));
      }
    }
  const codecs::SampleType sample = sixteen ? codecs::SampleType::U16 : codecs::SampleType::U8;
  auto image = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, sample, std::move(data));
  if (!image) return std::unexpected(IoError::codec(image.error()));
  codecs::EncodeOptions options = codecs::kPreviewEncodeOptions;
  options.embed_icc = false;
  auto png = codecs::png::encode(*image, sample, codecs::ChannelLayout::Rgba, options);
  if (!png) return std::unexpected(IoError::codec(png.error()));
  return std::move(*png);
}

IoError render_failure(const RenderError& e) { return IoError::text(IoError::Kind::Unsupported, e.message()); }

// Pixels lie row by row, rect.width() to a row. The right and bottom edges of rect are exclusive,
// and an empty rect with no pixels means that nothing of the layer is visible.
struct LayerPixels {
  Rect rect;
  Pixels pixels;
};

// Gathers one export: the archive, the stack.xml text and the warnings, which export_ fills and
// finishes directly. For a pixel layer, layers takes the attributes from common and the cropped
// raster from pixels, encodes it with layer_png, adds it to the archive and then appends the
// element that names it. The document is held by reference and must outlive the writer.
class Writer {
 public:
  // Anything deeper than U8 is written with 16-bit samples, so float documents lose values outside
  // 0 to 1 in layer_png.
  Writer(const Document& doc) : doc_(doc), sixteen_(doc.depth != SampleType::U8) {}

  std::expected<void, IoError> layers(const LayerList& list, std::size_t depth);

  zip::ZipWriter zip;
  std::string xml;
  Warnings warnings;

 private:
  std::string common(const Layer& layer);
  std::expected<LayerPixels, IoError> pixels(const Layer& layer);
  std::expected<void, IoError> add(std::string_view name, std::span<const std::uint8_t> data) {
    if (auto r = zip.add(name, data); !r) return std::unexpected(IoError::native(std::move(r.error())));
    return {};
  }

  const Document& doc_;
  bool sixteen_;
  // Runs on through nested groups instead of restarting in each, which keeps the PNG names unique
  // in the archive.
  std::size_t images_ = 0;
};

// Builds the attributes shared by stack and layer elements and, as a side effect, records the
// warnings about what those attributes cannot carry. It is therefore called once for each element
// written.
std::string Writer::common(const Layer& l) {
  const bool group = l.content.kind() == LayerContent::Kind::Group;
  // A group has no pixels of its own to take the fill opacity, so it is folded in here: 0.8 * 0.5
  // gives 0.4. For other layers pixels() multiplies it into the alpha.
  float opacity = group ? l.opacity * l.fill_opacity : l.opacity;
  opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  std::string a = "name=\"" + escape_attr(l.name) + "\" visibility=\"" + (l.visible ? "visible" : "hidden") +
                  "\" opacity=\"" + shortest_float(opacity) + "\" composite-op=\"" +
                  std::string(composite_op(l.blend)) + "\"";
  if (l.locks.all || l.locks.pixels) a += " edit-locked=\"true\"";
  if (l.locks.transparency) a += " alpha-preserve=\"true\"";
  // These modes reach the default of composite_op. Another mode left to that default needs an
  // entry here too, or it is saved as Normal with no warning.
  if (l.blend == BlendMode::Xor || l.blend == BlendMode::PaintNetColorBurn || l.blend == BlendMode::PaintNetColorDodge)
    warnings.layer(l.name, "the " + std::string(label(l.blend)) +
                               " blend mode has no OpenRaster equivalent; it was saved as Normal");
  if (l.clipped) warnings.layer(l.name, "OpenRaster has no clipping masks; these layers were saved unclipped");
  if (!l.effects->items.empty() || l.effects->psd_raw) warnings.layer(l.name, "layer styles are not saved to OpenRaster");
  if (l.vector_mask && l.vector_mask->enabled) warnings.layer(l.name, "vector masks are not saved to OpenRaster");
  if (l.fill_opacity < 1.0f)
    warnings.layer(l.name, group ? "fill opacity was combined into the layer opacity"
                                 : "fill opacity was applied to the saved layer pixels");
  return a;
}

// Produces the straight-alpha raster stored for a layer that is not a group. Content is fetched
// first, then mask, vector mask and fill opacity multiply the alpha, and cropping comes last
// because each of those can make more pixels invisible. Layer opacity is left out, since common
// writes it as an attribute.
std::expected<LayerPixels, IoError> Writer::pixels(const Layer& l) {
  LayerPixels out;
  if (const auto* surface = l.content.get_if<LayerContent::Raster>()) {
    // Raster bounds are not intersected with the canvas, unlike the rendered branch below, so
    // pixels beyond the canvas edge can be kept and the x and y offsets may be negative.
    out.rect = surface->content_bounds();
    // Widening before the product keeps large layers from overflowing 32 bits: 70000 x 70000 is
    // 4.9 billion pixels.
    auto buf = pixel_buffer(static_cast<std::uint64_t>(out.rect.width()) * out.rect.height());
    if (!buf) return std::unexpected(buf.error());
    out.pixels = std::move(*buf);
    surface->read_rgba_into(out.rect, out.pixels);
  } else {
    // Renders the bare content. What is reset here is either written as an attribute, applied
    // further down or dropped with a warning; leaving a value in place would count it twice, so
    // that an opacity of 0.5 would show as 0.25.
    Layer plain = l;
    plain.opacity = 1.0f;
    plain.fill_opacity = 1.0f;
    plain.visible = true;
    plain.blend = BlendMode::Normal;
    plain.clipped = false;
    plain.mask = std::nullopt;
    plain.vector_mask = std::nullopt;
    plain.effects.reset();
    const Rect canvas{0, 0, static_cast<std::int32_t>(doc_.width), static_cast<std::int32_t>(doc_.height)};
    const auto bounds = composite_bounds(plain, canvas);
    // When no bounds are known the whole canvas is rendered, and the crop at the end trims the
    // result.
    out.rect = bounds ? Rect::intersect(*bounds, canvas) : canvas;
    const LayerContent::Kind k = l.content.kind();
    const char* kind = k == LayerContent::Kind::Fill   ? "fill"
                       : k == LayerContent::Kind::Text  ? "type"
                       : k == LayerContent::Kind::Shape ? "shape"
                                                        : "smart object";
    warnings.layer(l.name, std::string(kind) + " layers are saved to OpenRaster as pixels");
    // An empty rectangle skips rendering and leaves no pixels, which ends in the empty result
    // further down.
    if (!out.rect.is_empty()) {
      auto rendered = render_layer(plain, out.rect);
      if (!rendered) return std::unexpected(render_failure(rendered.error()));
      out.pixels.assign(rendered->pixels.begin(), rendered->pixels.end());
    }
  }
  if (l.mask && l.mask->enabled) {
    if (l.mask->feather > 0.0f) warnings.layer(l.name, "layer mask feathering is not applied in OpenRaster");
    warnings.layer(l.name, "layer masks were applied to the layer pixels");
    std::vector<float> values;
    l.mask->values_into(out.rect, values);
    // Only alpha is scaled, since the colours are not premultiplied: alpha 0.8 under a mask value
    // of 0.25 becomes 0.2.
    for (std::size_t i = 0; i < out.pixels.size() && i < values.size(); ++i) out.pixels[i][3] *= values[i];
  }
  if (l.vector_mask && l.vector_mask->enabled && !out.rect.is_empty()) {
    // OpenRaster keeps no vector: its coverage, as the compositor rasterises it (feather
    // and density included), multiplies the alpha so that the layer covers what it showed.
    Layer vector_only = l;
    // The pixel mask has already been multiplied in above; left here it could count twice, turning
    // a value of 0.5 into 0.25.
    vector_only.mask = std::nullopt;
    if (const std::optional<Surface> coverage = masks::applied_mask(vector_only, out.rect)) {
      std::vector<float> values;
      coverage->read_region_into(out.rect, values);
      for (std::size_t i = 0; i < out.pixels.size() && i < values.size(); ++i) out.pixels[i][3] *= values[i];
    } else {
      // Without coverage the export stops, because going on would save the layer with its masked
      // parts showing.
      return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                           "not enough memory for the vector mask of layer \"" + l.name + "\""));
    }
  }
  if (l.fill_opacity < 1.0f) {
    const float f = std::isnan(l.fill_opacity) ? 0.0f : std::clamp(l.fill_opacity, 0.0f, 1.0f);
    for (Px& p : out.pixels) p[3] *= f;
  }
  // Clear what is not visible, then crop to the visible pixels.
  const std::int64_t w = out.rect.width();
  // The box starts inside out, so the first visible pixel sets all four sides and x1 stays -1 if
  // there is none.
  std::int64_t x0 = w, x1 = -1, y0 = out.rect.height(), y1 = -1;
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    Px& p = out.pixels[i];
    // Written as a negated comparison so that a NaN alpha also counts as invisible. Zeroing the
    // whole pixel removes colour left under transparent areas.
    if (!(p[3] > 0.0f)) {
      p = Px{0, 0, 0, 0};
      continue;
    }
    // Recovers column and row from the running index: with w = 10, index 23 is column 3 of row 2.
    // The loop body runs only when there are pixels, so w is not zero here.
    const std::int64_t x = static_cast<std::int64_t>(i) % w, y = static_cast<std::int64_t>(i) / w;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (x1 < 0) return LayerPixels{Rect{0, 0, 0, 0}, {}};
  // The box already fills the rectangle, so the buffer is returned without a second copy.
  if (x0 == 0 && y0 == 0 && x1 == w - 1 && y1 == out.rect.height() - 1) return out;
  // Moves the box back to document coordinates, with 1 added for the exclusive edges: visible
  // columns 3 to 7 of a rectangle starting at 100 give 103 to 108, five pixels wide.
  LayerPixels cut{Rect{static_cast<std::int32_t>(out.rect.x0 + x0), static_cast<std::int32_t>(out.rect.y0 + y0),
                       static_cast<std::int32_t>(out.rect.x0 + x1 + 1), static_cast<std::int32_t>(out.rect.y0 + y1 + 1)},
                  {}};
  cut.pixels.reserve(static_cast<std::size_t>((x1 - x0 + 1) * (y1 - y0 + 1)));
  for (std::int64_t y = y0; y <= y1; ++y) {
    const auto row = out.pixels.begin() + y * w;
    cut.pixels.insert(cut.pixels.end(), row + x0, row + x1 + 1);
  }
  return cut;
}

// Appends the elements of one list to xml and calls itself for groups. The top list has depth 1,
// so 100 levels pass and the next is refused, which bounds the recursion. After an error xml may
// hold an unclosed stack and must not be used.
std::expected<void, IoError> Writer::layers(const LayerList& list, std::size_t depth) {
  if (depth > 100) return std::unexpected(IoError::text(IoError::Kind::Unsupported, "layer groups nested deeper than 100"));
  // OpenRaster lists the topmost layer first while the list holds it last, hence the reverse walk.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const Layer& l = *it;
    if (const auto* group = l.content.get_if<LayerContent::Group>()) {
      const std::string attrs = common(l);
      if (l.mask && l.mask->enabled) warnings.layer(l.name, "group masks are not saved to OpenRaster");
      // A pass-through group gets "auto", letting its children blend with what lies below the
      // group; the others are composited on their own first.
      xml += "<stack " + attrs + " isolation=\"" + (l.blend == BlendMode::PassThrough ? "auto" : "isolate") + "\">";
      if (auto r = layers(group->children, depth + 1); !r) return r;
      xml += "</stack>";
      continue;
    }
    if (l.content.kind() == LayerContent::Kind::Adjustment) {
      warnings.layer(l.name,
                     "adjustment layers cannot be saved to OpenRaster and were left out (the merged image keeps "
                     "their look)");
      continue;
    }
    // Hidden layers are not skipped: their pixels are stored too, and the visibility attribute
    // keeps them out of sight.
    const std::string attrs = common(l);
    auto px = pixels(l);
    if (!px) return std::unexpected(px.error());
    // PNG allows no zero dimension, so a layer with nothing visible is stored as one transparent
    // pixel and keeps its name and place in the stack.
    if (px->rect.is_empty()) *px = LayerPixels{Rect{0, 0, 1, 1}, Pixels{Px{0, 0, 0, 0}}};
    const std::string src = "data/layer" + std::to_string(images_++) + ".png";
    auto png = layer_png(static_cast<std::uint32_t>(px->rect.width()), static_cast<std::uint32_t>(px->rect.height()),
                         px->pixels, sixteen_);
    if (!png) return std::unexpected(png.error());
    if (auto r = add(src, *png); !r) return r;
    xml += "<layer " + attrs + " src=\"" + src + "\" x=\"" + std::to_string(px->rect.x0) + "\" y=\"" +
           std::to_string(px->rect.y0) + "\"/>";
  }
  return {};
}

}  // namespace

// Writes the archive in a fixed order and returns at the first failure, so no partial file is
// handed back. Losses that do not prevent saving become warnings in the result.
std::expected<ExportResult, IoError> export_(const Document& doc) {
  if (doc.mode != ColorMode::Rgb && doc.mode != ColorMode::Grayscale)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                         "OpenRaster holds RGB layers; convert the document to RGB or Grayscale first"));
  Writer w(doc);
  constexpr std::string_view kMime = "image/openraster";
  // OpenRaster requires this to be the first entry, so that the type can be told from the start of
  // the file; nothing may be added before it.
  if (auto r = w.zip.add("mimetype", std::span(reinterpret_cast<const std::uint8_t*>(kMime.data()), kMime.size())); !r)
    return std::unexpected(IoError::native(std::move(r.error())));
  if (doc.depth == SampleType::F32) w.warnings.note("32-bit float layers are saved as 16-bit PNGs");
  // Resolution is written as a whole number of at least 1: 299.7 becomes 300, while 0.2 and NaN
  // become 1.
  const double res = std::isnan(doc.resolution) ? 1.0 : std::max(1.0, std::round(static_cast<double>(doc.resolution)));
  char buf[32];
  const std::string r(buf, std::to_chars(buf, buf + sizeof buf, res).ptr);
  w.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<image version=\"0.0.6\" w=\"" + std::to_string(doc.width) +
          "\" h=\"" + std::to_string(doc.height) + "\" xres=\"" + r + "\" yres=\"" + r + "\"><stack>";
  // Layer PNGs enter the archive during this walk; stack.xml can follow only afterwards, when its
  // text is complete.
  if (auto l = w.layers(doc.layers, 1); !l) return std::unexpected(l.error());
  w.xml += "</stack></image>\n";
  if (auto a = w.zip.add("stack.xml", std::span(reinterpret_cast<const std::uint8_t*>(w.xml.data()), w.xml.size())); !a)
    return std::unexpected(IoError::native(std::move(a.error())));

  // The flattening and the thumbnail both take shared ownership of a document, and the caller's is
  // only a reference, so one copy is made to serve both.
  const auto shared = std::make_shared<const Document>(doc);
  auto merged = flatten(shared);
  if (!merged) return std::unexpected(render_failure(merged.error()));
  auto merged_png = layer_png(doc.width, doc.height, std::span(merged->pixels.data(), merged->pixels.size()),
                              doc.depth != SampleType::U8);
  if (!merged_png) return std::unexpected(merged_png.error());
  if (auto a = w.zip.add("mergedimage.png", *merged_png); !a) return std::unexpected(IoError::native(std::move(a.error())));
  // Lets go of the full-size float pixels before the thumbnail is rendered.
  merged = Buffer{};

  auto thumb = thumbnail(shared, 256);
  if (!thumb) return std::unexpected(render_failure(thumb.error()));
  // Thumbnail bytes are already 8-bit RGBA, so they go to the encoder without layer_png, whatever
  // the depth of the document.
  auto thumb_image = codecs::Image::from_raw(thumb->width, thumb->height, codecs::ChannelLayout::Rgba,
                                             codecs::SampleType::U8, std::move(thumb->bytes));
  if (!thumb_image) return std::unexpected(IoError::codec(thumb_image.error()));
  auto thumb_png = codecs::png::encode(*thumb_image, codecs::SampleType::U8, codecs::ChannelLayout::Rgba,
                                       codecs::kPreviewEncodeOptions);
  if (!thumb_png) return std::unexpected(IoError::codec(thumb_png.error()));
  if (auto a = w.zip.add("Thumbnails/thumbnail.png", *thumb_png); !a)
    return std::unexpected(IoError::native(std::move(a.error())));

  if (!doc.channels.empty()) w.warnings.note("alpha channels are not saved to OpenRaster");
  if (!doc.metadata.text.empty() || doc.metadata.xmp || doc.metadata.exif)
    w.warnings.note("metadata (XMP, EXIF, text) is not saved to OpenRaster");
  if (doc.icc_profile) w.warnings.note("the colour profile is not saved to OpenRaster; readers assume sRGB");
  if (doc.mode == ColorMode::Grayscale) w.warnings.note("grayscale layers are saved as RGB");
  // Finishing consumes the archive and, below, the warnings, so every entry and note has to be
  // added before this point.
  auto bytes = std::move(w.zip).finish();
  if (!bytes) return std::unexpected(IoError::native(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), std::move(w.warnings).finish()};
}

}  // namespace brevanto::io::ora
