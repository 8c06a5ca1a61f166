/*
 * Opens SVG bytes, plain or gzipped, either as a document of layers or as one flat picture. Both
 * ways go through parse, which inflates, checks the nesting, builds the node tree and loads the
 * rasterizer from the tree's text. The layered import then sizes the canvas, measures the cost
 * with a copy of the conversion context and converts for real only if the budget holds; a drawing
 * with too many elements becomes a single pixel layer instead. The flat route draws once at the
 * requested scale. Failures come back as error values carrying a message.
 */
#include <fontconfig/fontconfig.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "io/svg/svg.hpp"
#include "io/svg/svg_convert.hpp"

namespace brevanto::io::svg {

namespace {

IoError svg_error(std::string message) { return IoError::text(IoError::Kind::Svg, std::move(message)); }

// All gzip members in sequence, stopping one byte past the size limit.
std::expected<std::vector<std::uint8_t>, std::string> inflate_gzip(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected("out of memory");
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = 0;
  std::size_t fed = 0;
  std::string error;
  std::array<std::uint8_t, 65536> buf;
  while (true) {
    if (z.avail_in == 0 && fed < in.size()) {
      // zlib counts its input in a uInt, which can be narrower than size_t, so the input is fed in
      // pieces of at most 1 GiB.
      const std::size_t n = std::min<std::size_t>(in.size() - fed, 1u << 30);
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = buf.data();
    z.avail_out = buf.size();
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = buf.size() - z.avail_out;
    // Leaves room for one byte beyond the limit. That extra byte lets the caller tell data of
    // exactly the limit from data that goes past it.
    const std::size_t room = kMaxInflatedBytes + 1 - out.size();
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(std::min(got, room)));
    // Going past the limit isn't reported as an error here; parse sees it from the size. Stopping
    // now keeps a small file from expanding without bound.
    if (out.size() > kMaxInflatedBytes) break;
    if (rc == Z_STREAM_END) {
      // The end of a member ends the work only when the input is used up. Otherwise the decoder is
      // reset and reads on from the same position, so trailing bytes that are no gzip member end
      // in an error.
      if (z.avail_in == 0 && fed == in.size()) break;
      inflateReset(&z);  // the next member
      continue;
    }
    // No progress and nothing left to feed means the stream was cut short. The same code with
    // input remaining is not fatal, and the loop goes on.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == in.size()) {
      error = "unexpected end of file";
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      // zlib may leave msg null, hence the fallback text.
      error = z.msg ? z.msg : "invalid gzip data";
      break;
    }
  }
  inflateEnd(&z);
  if (!error.empty()) return std::unexpected(error);
  return out;
}

bool contains(std::span<const std::uint8_t> hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

// Estimates the depth with a flat scan over the tags, without recursion, so it can run on input
// too deep for a recursive parser. "<a><b/></a>" gives 1, because a self-closing tag opens no
// level.
std::size_t nesting_depth(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  std::size_t i = 0, depth = 0, max_depth = 0;
  auto starts = [&](std::size_t at, std::string_view s) {
    return at + s.size() <= n && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
  };
  auto skip_past = [&](std::size_t from, std::string_view end) {
    // A missing terminator returns n, which ends the scan.
    auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), end.begin(), end.end());
    return it == b.end() ? n : static_cast<std::size_t>(it - b.begin()) + end.size();
  };
  // Index of the '>' that closes a tag starting at `from`, outside quotes; n when none.
  auto tag_end = [&](std::size_t from, std::uint8_t& last) {
    std::uint8_t quote = 0;
    last = 0;
    for (std::size_t k = from; k < n; ++k) {
      const std::uint8_t c = b[k];
      // Inside quotes a '>' doesn't end the tag, and nothing there reaches last. For <b a="/">
      // last is '=', so the tag isn't taken for a self-closing one.
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') { quote = c; continue; }
      if (c == '>') return k;
      if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') last = c;
    }
    return n;
  };
  while (i < n) {
    if (b[i] != '<') {
      ++i;
      continue;
    }
    std::uint8_t last = 0;
    // Comments and CDATA must be tested before the general "<!" case, which would match them too
    // and stop at the first '>' inside.
    if (starts(i, "<!--")) {
      i = skip_past(i + 4, "-->");
    } else if (starts(i, "<![CDATA[")) {
      i = skip_past(i + 9, "]]>");
    } else if (starts(i, "<?")) {
      i = skip_past(i + 2, "?>");
    } else if (starts(i, "<!")) {
      i = std::min(n, tag_end(i + 2, last) + 1);
    } else if (starts(i, "</")) {
      // Surplus end tags must not take the unsigned depth below zero.
      if (depth > 0) --depth;
      i = std::min(n, tag_end(i + 2, last) + 1);
    } else {
      const std::size_t end = tag_end(i + 1, last);
      // A tag that never closes counts as opened, so the result errs towards deeper.
      if (end == n || last != '/') {
        ++depth;
        max_depth = std::max(max_depth, depth);
      }
      i = std::min(n, end + 1);
    }
  }
  return max_depth;
}

bool has_fonts() {
  // The font set is loaded once per process, even with several threads asking, and the answer is
  // kept. Fonts installed later are not noticed until a restart.
  static std::once_flag once;
  static bool any = false;
  std::call_once(once, [] {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    // The set belongs to config, so its count is read before the config is destroyed.
    FcFontSet* set = FcConfigGetFonts(config, FcSetSystem);
    any = set != nullptr && set->nfont > 0;
    // Only the answer is kept: the rasterizer keeps its own font database.
    FcConfigDestroy(config);
  });
  return any;
}

std::expected<Parsed, std::string> parse(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> inflated;
  // 1F 8B are the first two bytes of a gzip stream; other input is taken as plain SVG.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    auto z = inflate_gzip(bytes);
    if (!z) return std::unexpected("the compressed SVG couldn't be inflated: " + z.error());
    if (z->size() > kMaxInflatedBytes)
      return std::unexpected("the compressed SVG inflates past " + std::to_string(kMaxInflatedBytes >> 20) + " MB");
    // inflated is declared outside this block because bytes is pointed at it and read until the
    // end of parse.
    inflated = std::move(*z);
    bytes = inflated;
  }
  // Must come before parse_tree, so that deep nesting is refused before a tree is built from it.
  if (nesting_depth(bytes) > kMaxNesting)
    return std::unexpected("elements are nested more than " + std::to_string(kMaxNesting) + " levels deep");
  // The cheap search goes first, so a drawing without the word "text" never pays for loading the
  // font set.
  const bool no_fonts = bytes.size() >= 4 && contains(bytes, "text") && !has_fonts();
  auto tree = parse_tree(bytes);
  if (!tree) return std::unexpected(tree.error());
  // This is a reference into tree, so tree may be moved into the result only after the drawing has
  // loaded.
  const std::string& text = tree->render_text;
  auto drawing = RenderDrawing::load({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, tree->width,
                                     tree->height);
  if (!drawing) return std::unexpected(drawing.error());
  return Parsed{std::move(*tree), std::move(*drawing), no_fonts};
}

Canvas canvas(double width, double height, std::vector<std::string>& warnings) {
  // NaN needs its own test because std::max(NaN, 1.0) returns NaN. Sizes below 1 become 1.
  const double w = std::isnan(width) ? 1.0 : std::max(width, 1.0);
  const double h = std::isnan(height) ? 1.0 : std::max(height, 1.0);
  const double side = kMaxCanvasSide;
  // One factor for both axes keeps the proportions, and it never enlarges. A width of twice
  // kMaxCanvasSide gives 0.5 and halves the height as well.
  const double s = std::min({1.0, side / w, side / h});
  if (s < 1.0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "SVG: the %.0f × %.0f px drawing was scaled down to fit %u px", w, h, kMaxCanvasSide);
    warnings.emplace_back(buf);
  }
  auto px = [&](double v) {
    const double r = std::round(v * s);
    // The lower bound matters for long thin drawings, whose short side could round to 0 once
    // scaled.
    return static_cast<std::uint32_t>(std::clamp(r, 1.0, side));
  };
  return Canvas{px(w), px(h), s};
}

// Expects px as tightly packed RGBA bytes with colour premultiplied by alpha, exactly rect's width
// times height. The result holds colour with alpha divided out, in the given format.
Surface surface(std::span<const std::uint8_t> px, const Rect& rect, const PixelFormat& format) {
  Surface out(format);
  if (rect.is_empty()) return out;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  const std::size_t channels = format.channels();
  constexpr std::size_t kBandRows = 256;  // converted and written a band of rows at a time
  std::vector<float> band;
  for (std::size_t y0 = 0; y0 < h; y0 += kBandRows) {
    // The last band may be shorter: 600 rows are written as 256, 256 and 88.
    const std::size_t rows = std::min(kBandRows, h - y0);
    band.assign(rows * w * channels, 0.0f);
    for (std::size_t i = 0; i < rows * w; ++i) {
      const std::uint8_t* p = px.data() + ((y0 * w) + i) * 4;
      const std::uint8_t a = p[3];
      std::array<double, 3> c{double(p[0]), double(p[1]), double(p[2])};
      if (a == 0) {
        c = {0, 0, 0};
      } else if (a != 255) {
        // Divides alpha back out and rounds to the nearest byte: 32 at alpha 128 is 63.75, so 64.
        // The cap covers a colour byte larger than its alpha. Alpha 0 is handled above to avoid
        // dividing by zero.
        for (double& v : c) v = std::min(255.0, std::floor(v / (a / 255.0) + 0.5));
      }
      from_rgba_into(format,
                     {static_cast<float>(c[0] / 255.0), static_cast<float>(c[1] / 255.0),
                      static_cast<float>(c[2] / 255.0), static_cast<float>(a / 255.0)},
                     std::span<float>(band).subspan(i * channels, channels));
    }
    out.write_region(Rect{rect.x0, rect.y0 + static_cast<std::int32_t>(y0), rect.x1,
                          rect.y0 + static_cast<std::int32_t>(y0 + rows)},
                     band);
  }
  out.prune();
  return out;
}

std::expected<ImportResult, IoError> import_svg_with_group_depth(std::string_view name,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 std::size_t group_depth) {
  auto parsed = parse(bytes);
  if (!parsed) return std::unexpected(svg_error(parsed.error()));
  const SvgTree& tree = parsed->tree;
  std::vector<std::string> warnings;
  if (parsed->no_fonts) warnings.emplace_back("SVG: the text needs a font and none is installed, so it was dropped");
  warnings.insert(warnings.end(), tree.warnings.begin(), tree.warnings.end());
  const Canvas cv = canvas(tree.width, tree.height, warnings);
  Document doc = Document::create(name, cv.width, cv.height, ColorMode::Rgb, SampleType::U8);

  Conv conv;
  conv.drawing = &parsed->drawing;
  conv.limit_depth = group_depth != 0;
  // A group_depth of 0 means no limit from the caller, and max_depth is then not consulted; the
  // fixed caps in convert_children still hold.
  conv.max_depth = group_depth == 0 ? 1 : std::min<std::size_t>(group_depth, 100);
  conv.warnings = std::move(warnings);
  conv.clip = Rect{0, 0, static_cast<std::int32_t>(cv.width), static_cast<std::int32_t>(cv.height)};
  conv.scale = Affine::scale(cv.scale, cv.scale);
  conv.format = layer_pixel_format(doc);
  conv.pixel_budget = kImportPixelBudget;

  // Elements below the root, counted through groups until the count passes the limit.
  std::size_t count = 0;
  // An explicit stack instead of recursion. The count is tested between groups, so it can pass the
  // limit by the children of one group, which is enough for the comparison below.
  std::vector<const SvgNode*> todo{&tree.root};
  while (!todo.empty() && count <= kMaxLayerElements) {
    const SvgNode* n = todo.back();
    todo.pop_back();
    for (const SvgNode& k : n->children) {
      ++count;
      if (k.kind == SvgNode::Kind::Group) todo.push_back(&k);
    }
  }

  const std::uint64_t canvas_pixels = std::uint64_t{cv.width} * cv.height;
  if (count <= kMaxLayerElements) {
    // What the layers would cover is measured first, so that a drawing past the budget is
    // refused before anything is drawn.
    Conv probe = conv;
    // The probe is a copy, so the notes, name numbers and used pixels of the measuring pass don't
    // leak into the real one, which starts from zero.
    probe.measure_only = true;
    probe.convert_children(tree.root.children, 0, 0, tree.root.transform);
    if (probe.over_budget)
      return std::unexpected(svg_error("the drawing's layers would cover more than " +
                                       std::to_string(kImportPixelBudget) + " pixels in all; it is too large to open"));
    doc.layers = conv.convert_children(tree.root.children, 0, 0, tree.root.transform);
  } else {
    conv.warnings.push_back("SVG: more than " + std::to_string(kMaxLayerElements) +
                            " elements; opened as one pixel layer instead of shapes");
    // Too many elements for layers and too many pixels for one picture: nothing could be
    // shown, so the import fails instead of opening an empty document.
    if (canvas_pixels > kMaxRenderPixels)
      return std::unexpected(svg_error("more than " + std::to_string(kMaxLayerElements) + " elements on a " +
                                       std::to_string(cv.width) + " × " + std::to_string(cv.height) +
                                       " px canvas is too large to open"));
    std::vector<std::uint8_t> px(canvas_pixels * 4);
    // A null id draws the whole drawing. If drawing fails, no layer is added and the warning below
    // reports an empty result.
    if (parsed->drawing.draw(nullptr, px, cv.width, cv.height, cv.scale, 0.0, 0.0)) {
      Layer layer = Layer::create("Background", LayerContent(surface(px, conv.clip, conv.format)));
      doc.layers.push_back(std::move(layer));
    }
  }
  if (doc.layers.empty()) conv.warnings.push_back("SVG: nothing to draw (an empty drawing)");
  return ImportResult{std::move(doc), std::move(conv.warnings)};
}

std::expected<Pixels, IoError> rasterize(std::span<const std::uint8_t> bytes, float scale) {
  auto parsed = parse(bytes);
  if (!parsed) return std::unexpected(svg_error(parsed.error()));
  std::vector<std::string> ignored;
  const Canvas cv = canvas(parsed->tree.width, parsed->tree.height, ignored);
  // Limits the scale to 1/64..64. NaN would pass through std::clamp unchanged, so it is replaced
  // by the smallest scale.
  const double requested = std::isnan(scale) ? 1.0 / 64.0 : std::clamp<double>(scale, 1.0 / 64.0, 64.0);
  const double k = requested * cv.scale;
  // Rounds up, unlike canvas, so no partly covered column is lost: a width of 10.2 at k 1 gives 11
  // pixels here and 10 in an import.
  const double wd = std::max(std::ceil(k * parsed->tree.width), 1.0);
  const double hd = std::max(std::ceil(k * parsed->tree.height), 1.0);
  // Compared as doubles before the casts below. Both sides are at least 1, so a product within the
  // limit also bounds each side.
  if (wd * hd > static_cast<double>(kMaxRenderPixels)) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.0f × %.0f px is too large to rasterise", wd, hd);
    return std::unexpected(svg_error(buf));
  }
  const auto w = static_cast<std::uint32_t>(wd), h = static_cast<std::uint32_t>(hd);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  parsed->drawing.draw(nullptr, px, w, h, k, 0.0, 0.0);
  Pixels out;
  out.rect = Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  out.rgba.resize(px.size());
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::uint8_t a = px[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      double v = px[i + c];
      // The same rule as in surface: alpha is divided out and rounded to a byte step, then scaled
      // to 0..1.
      if (a == 0) v = 0.0;
      else if (a != 255) v = std::min(255.0, std::floor(v / (a / 255.0) + 0.5));
      out.rgba[i + c] = static_cast<float>(v / 255.0);
    }
    out.rgba[i + 3] = static_cast<float>(a / 255.0);
  }
  return out;
}

bool fuzz_import(std::span<const std::uint8_t> bytes) {
  // The depth limit of 2 makes the run pass through the branch that rasterises deep groups as
  // well. Refused input gives false.
  return import_svg_with_group_depth("fuzz.svg", bytes, 2).has_value();
}

}  // namespace brevanto::io::svg
