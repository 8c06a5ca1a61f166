// The OpenRaster reader: the archive's mimetype and stack.xml checked, stack.xml parsed by
// expat into a flat element table, the stack walked into layer and group nodes (decoding
// each layer image under the pixel budget), then the nodes built into a document.
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "base/utf8.hpp"
#include "color/blend.hpp"
#include "codecs/decode.hpp"
#include "codecs/format.hpp"
#include "codecs/options.hpp"
#include "doc/model/layer.hpp"
#include "format/zip/zip.hpp"
#include "io/openraster/openraster.hpp"
#include "raster/surface.hpp"

namespace brevanto::io::ora {

namespace {

constexpr std::uint64_t kMimetypeMax = 256;
// This bound of 16 MiB also keeps the text's length within the int that XML_Parse takes.
constexpr std::uint64_t kStackXmlMax = 16777216;
constexpr std::uint64_t kLayerEntryMax = 536870912;
// Several directory records may point at one compressed stream, which then inflates once
// per record: the layer entries are bounded together as well, 4 entries of the largest
// size.
constexpr std::uint64_t kLayerEntriesTotalMax = 4 * kLayerEntryMax;
// The side limit is a double because it is compared with the parsed attribute before that is
// converted to an integer.
constexpr double kCanvasSideMax = 300000;
// At 8 bytes a pixel this area is 1 GiB. It is needed beside the side limit: a canvas 300,000 wide
// passes with 447 rows (134,100,000 pixels) and is refused with 448 (134,400,000).
constexpr std::uint64_t kCanvasAreaMax = 134217728;
constexpr std::size_t kElementsMax = 8192;
constexpr std::size_t kNestingMax = 100;
// Counted in bytes at 8 a pixel whatever the image's real depth, so it allows 134,217,728 decoded
// pixels over all layers.
constexpr std::uint64_t kPixelBudget = 1073741824;
// An offset of this size plus an image side of 300,000 stays far inside a 32-bit integer.
constexpr double kOffsetMax = 1200000;
// The tiles of all layer surfaces together, at the document's depth.
constexpr std::uint64_t kLayerTileBytesMax = 4294967296;

IoError ora_error(std::string text) { return IoError::text(IoError::Kind::OpenRaster, std::move(text)); }

// The archive's own text, without the native store's prefix.
std::string zip_text(const FormatError& e) { return e.text().empty() ? e.message() : e.text(); }

std::string shortest(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same number,
  // which fits easily in 64 characters, so its error code is not looked at.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// ---- stack.xml as a flat element table ------------------------------------------------

struct XmlElement {
  std::string name;  // local name: the text after the last ':'
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::size_t> children;  // indices into the table, in document order
};

// Only what the stack walk can visit is kept: the root, its first <stack>, and the
// children of kept <stack> elements up to one past the element limit. Everything else
// (children of layers and unknown elements, other root children, elements past the
// limit) is parsed for well-formedness and dropped, so the table stays small whatever
// stack.xml holds.
constexpr std::size_t kSkipped = static_cast<std::size_t>(-1);

// The expat handlers fill this table through their user pointer. Elements refer to each other by
// index, not by address, because the vector moves them as it grows.
struct XmlTable {
  std::vector<XmlElement> elements;  // [0] is the root once parsing succeeded
  std::vector<std::size_t> open;     // the elements whose end tag has not come yet (kSkipped: dropped)
  std::size_t kept_in_stack = 0;     // elements kept below the root's first <stack>
  bool have_stack = false;
  XML_Parser parser = nullptr;
  std::optional<std::string> refusal;
};

// Decides from the innermost open element whether the new one is kept. In
// <image><stack><layer><a/></layer></stack></image>, image becomes entry 0, stack 1 and layer 2;
// <a> is dropped because its parent is neither the root nor a kept stack.
void XMLCALL ora_xml_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& t = *static_cast<XmlTable*>(data);
  const std::string_view full(name);
  // Only element names lose their prefix; attribute names are stored as written, prefix included.
  const std::size_t colon = full.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? full : full.substr(colon + 1);
  const std::size_t parent = t.open.empty() ? kSkipped : t.open.back();
  bool keep = false;
  if (t.open.empty() && t.elements.empty()) {
    keep = true;
  } else if (parent == 0) {
    // Only the first <stack> under the root is taken. A second one is marked as dropped, and so is
    // everything inside it, since a dropped parent never has kept children.
    keep = local == "stack" && !t.have_stack;
    t.have_stack |= keep;
  } else if (parent != kSkipped && t.elements[parent].name == "stack" && t.kept_in_stack <= kElementsMax) {
    keep = true;
    // The test above still passes at 8,192, so the count can reach 8,193. That one extra element
    // is what lets the walk see that the limit is passed; without it a longer file would be cut
    // short silently.
    ++t.kept_in_stack;
  }
  if (!keep) {
    // A dropped element still needs its mark here, because its end tag pops one entry like any
    // other.
    t.open.push_back(kSkipped);
    return;
  }
  XmlElement e;
  e.name = std::string(local);
  // Expat passes names and values in turn, ended by a null pointer.
  for (std::size_t i = 0; atts[i] && atts[i + 1]; i += 2) e.attributes.emplace_back(atts[i], atts[i + 1]);
  // The index is taken before the element is appended, so it is the place the element is about to
  // get.
  const std::size_t index = t.elements.size();
  if (parent != kSkipped) t.elements[parent].children.push_back(index);
  t.elements.push_back(std::move(e));
  t.open.push_back(index);
}

void XMLCALL ora_xml_end(void* data, const XML_Char*) {
  auto& t = *static_cast<XmlTable*>(data);
  if (!t.open.empty()) t.open.pop_back();
}

// Keeps the first reason and stops expat for good, which makes XML_Parse return an error;
// parse_stack_xml then reports this reason in place of expat's own text about an aborted parse.
void ora_xml_refuse(XmlTable& t, const char* why) {
  if (!t.refusal) t.refusal = why;
  XML_StopParser(t.parser, XML_FALSE);
}

void XMLCALL ora_xml_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  ora_xml_refuse(*static_cast<XmlTable*>(data), "document type declarations are not allowed");
}

void XMLCALL ora_xml_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                            const XML_Char*, const XML_Char*, const XML_Char*) {
  // Entities are declared inside a document type declaration, whose handler normally refuses the
  // text first; the earlier reason then stays.
  ora_xml_refuse(*static_cast<XmlTable*>(data), "entity declarations are not allowed");
}

struct XmlParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

std::expected<XmlTable, IoError> parse_stack_xml(std::string_view text) {
  // The encoding named here overrides any that the XML declaration states, matching the UTF-8
  // check import_ has already made.
  std::unique_ptr<XML_ParserStruct, XmlParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::unexpected(ora_error("stack.xml: out of memory"));
  XmlTable t;
  t.parser = parser.get();
  // The handlers write through this address, so the table has to stay in place until XML_Parse
  // returns.
  XML_SetUserData(t.parser, &t);
  XML_SetElementHandler(t.parser, ora_xml_start, ora_xml_end);
  XML_SetStartDoctypeDeclHandler(t.parser, ora_xml_doctype);
  XML_SetEntityDeclHandler(t.parser, ora_xml_entity);
  XML_SetParamEntityParsing(t.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // The whole text is passed as the final piece, so a document that ends with elements still open
  // is an error, not a partial table.
  if (XML_Parse(t.parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    const std::string reason = t.refusal ? *t.refusal : XML_ErrorString(XML_GetErrorCode(t.parser));
    // Expat counts columns from 0 and lines from 1, hence the 1 added to the column alone.
    return std::unexpected(ora_error("stack.xml: " + reason + " at line " +
                                     std::to_string(XML_GetCurrentLineNumber(t.parser)) + " column " +
                                     std::to_string(XML_GetCurrentColumnNumber(t.parser) + 1)));
  }
  // The parser is freed when this function returns while the table lives on, so the table must not
  // keep the pointer.
  t.parser = nullptr;
  return t;
}

// The result points into the element, as do the views trimmed_attr makes from it, so they last
// only as long as the table.
const std::string* attr(const XmlElement& e, std::string_view name) {
  for (const auto& [k, v] : e.attributes)
    if (k == name) return &v;
  return nullptr;
}

// The trimmed value of an attribute, none when it is missing.
std::optional<std::string_view> trimmed_attr(const XmlElement& e, std::string_view name) {
  const std::string* v = attr(e, name);
  if (!v) return std::nullopt;
  return utf8::trim_white_space(*v);
}

// A decimal number as the whole text (one leading sign allowed); none when it does not
// parse or is infinite or not a number.
std::optional<double> parse_decimal(std::string_view s) {
  // from_chars accepts a leading minus but no plus, so a plus is removed first: "+5" reads as 5.
  // In "+-5" it is left in place, which makes the parse fail.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Requiring the parse to reach the end refuses "12px". The finite test is needed because
  // from_chars itself accepts "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

IoError invalid_attribute(std::string_view name, std::string_view value) {
  return ora_error("invalid " + std::string(name) + " attribute `" + std::string(value) + "`");
}

// `num`: the attribute as a number, `fallback` when missing.
std::expected<double, IoError> attr_number(const XmlElement& e, std::string_view name, double fallback) {
  const auto v = trimmed_attr(e, name);
  // Only a missing attribute gets the fallback. One that is present but empty goes on to the
  // parser, fails there and is an error.
  if (!v) return fallback;
  const auto d = parse_decimal(*v);
  if (!d) return std::unexpected(invalid_attribute(name, *attr(e, name)));
  return *d;
}

// `int`: an offset rounded half away from zero, bounded to 1,200,000 either way.
std::expected<std::int32_t, IoError> attr_offset(const XmlElement& e, std::string_view name) {
  auto d = attr_number(e, name, 0.0);
  if (!d) return std::unexpected(d.error());
  // Rounding comes before the range test, so 1200000.4 passes as 1,200,000. The test must come
  // before the cast, because converting a double outside the integer's range is undefined. By the
  // same rounding 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(*d);
  if (std::fabs(r) > kOffsetMax)
    return std::unexpected(ora_error(std::string(name) + " offset " + shortest(r) + " is out of range"));
  return static_cast<std::int32_t>(r);
}

// ---- blend modes --------------------------------------------------------------------

struct OpName {
  std::string_view op;
  BlendMode mode;
  bool approximated;  // a note says what it opens as
};

// Searched from the top for an exact match, so the mix of spaces and underscores in the names
// matters: "krita:hard mix" and "krita:hard_mix_photoshop" are separate entries, and only the
// first is reported as approximated.
constexpr OpName kCompositeOps[] = {
    {"svg:src-over", BlendMode::Normal, false},        {"svg:multiply", BlendMode::Multiply, false},
    {"svg:screen", BlendMode::Screen, false},          {"svg:overlay", BlendMode::Overlay, false},
    {"svg:darken", BlendMode::Darken, false},          {"svg:lighten", BlendMode::Lighten, false},
    {"svg:color-dodge", BlendMode::ColorDodge, false}, {"svg:color-burn", BlendMode::ColorBurn, false},
    {"svg:hard-light", BlendMode::HardLight, false},   {"svg:soft-light", BlendMode::SoftLight, false},
    {"svg:difference", BlendMode::Difference, false},  {"svg:color", BlendMode::Color, false},
    {"svg:luminosity", BlendMode::Luminosity, false},  {"svg:hue", BlendMode::Hue, false},
    {"svg:saturation", BlendMode::Saturation, false},  {"svg:plus", BlendMode::LinearDodge, false},
    // format identifier: the "krita:" composite-op names OpenRaster files carry.
    {"svg:exclusion", BlendMode::Exclusion, false},    {"krita:normal", BlendMode::Normal, false},
    {"krita:dissolve", BlendMode::Dissolve, false},    {"krita:darken", BlendMode::Darken, false},
    {"krita:multiply", BlendMode::Multiply, false},    {"krita:burn", BlendMode::ColorBurn, false},
    {"krita:linear_burn", BlendMode::LinearBurn, false}, {"krita:darker color", BlendMode::DarkerColor, false},
    {"krita:lighten", BlendMode::Lighten, false},      {"krita:screen", BlendMode::Screen, false},
    {"krita:dodge", BlendMode::ColorDodge, false},     {"krita:linear_dodge", BlendMode::LinearDodge, false},
    {"krita:add", BlendMode::LinearDodge, false},      {"krita:lighter color", BlendMode::LighterColor, false},
    {"krita:overlay", BlendMode::Overlay, false},      {"krita:soft_light", BlendMode::SoftLight, false},
    {"krita:soft_light_svg", BlendMode::SoftLight, true}, {"krita:hard_light", BlendMode::HardLight, false},
    {"krita:vivid_light", BlendMode::VividLight, false}, {"krita:linear light", BlendMode::LinearLight, false},
    {"krita:pin_light", BlendMode::PinLight, false},   {"krita:hard mix", BlendMode::HardMix, true},
    {"krita:hard_mix_photoshop", BlendMode::HardMix, false}, {"krita:diff", BlendMode::Difference, false},
    {"krita:exclusion", BlendMode::Exclusion, false},  {"krita:subtract", BlendMode::Subtract, false},
    {"krita:divide", BlendMode::Divide, false},        {"krita:hue", BlendMode::Hue, false},
    {"krita:saturation", BlendMode::Saturation, false}, {"krita:color", BlendMode::Color, false},
    {"krita:luminize", BlendMode::Luminosity, false},  {"krita:reflect", BlendMode::Reflect, false},
    {"krita:glow", BlendMode::Glow, false},            {"krita:negation", BlendMode::Negation, false},
    {"krita:xor", BlendMode::Xor, true},
};

// ---- the stack walk -------------------------------------------------------------------

struct Node {
  Layer layer;
  std::int32_t x = 0;
  std::int32_t y = 0;
  // None for a layer without a usable image, which is built with an empty surface.
  std::optional<std::size_t> image;  // index into the decoded images
  std::vector<Node> children;        // a group's nodes, topmost first
  // This flag, not the presence of children, tells a group from a layer, so an empty group stays a
  // group.
  bool group = false;
};

// A layer path that could name something outside the archive: absolute, with a drive
// letter or a URL scheme, or with a ".." component.
bool leaves_archive(std::string_view src) {
  if (src.empty()) return false;
  if (src.front() == '/' || src.front() == '\\') return true;
  // One test for a colon anywhere covers both drive letters and URL schemes.
  if (src.find(':') != std::string_view::npos) return true;
  std::size_t from = 0;
  // The loop runs with `from` equal to the size too, where a trailing separator leaves one empty
  // last part. For "data/../x.png" the parts are "data" and then "..", which ends the search; a
  // name such as "a..b.png" is one whole part and passes.
  while (from <= src.size()) {
    const std::size_t cut = src.find_first_of("/\\", from);
    const std::string_view part = src.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    if (part == "..") return true;
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  return false;
}

// Serves one walk: stack() is called on the root stack, and import_ then takes the images, use
// counts and warnings from it. The element count and pixel budget run on through all nesting
// levels and are never reset. The archive and interrupt are held by reference and must outlive it.
class Reader {
 public:
  Reader(const zip::ZipReader& archive, const Interrupt& interrupt) : archive_(archive), interrupt_(interrupt) {}

  std::expected<std::vector<Node>, IoError> stack(const XmlTable& xml, const XmlElement& element, std::size_t depth);

  Warnings warnings;
  std::vector<codecs::Image> images;
  // Grows together with `images`, so one index serves both; build() counts it down to learn when
  // an image can be released.
  std::vector<std::size_t> uses;  // per image: the layers that show it

 private:
  bool cancelled() const { return interrupt_.stop_requested(); }
  std::expected<void, IoError> props(const XmlElement& e, Layer& layer);
  std::expected<std::optional<std::size_t>, IoError> layer_image(const XmlElement& e, const Layer& layer);

  const zip::ZipReader& archive_;
  const Interrupt& interrupt_;
  // The entries decoded so far and their images: layers that share an entry share one
  // read and decode (each is still charged to the pixel budget).
  std::vector<std::pair<const zip::Entry*, std::size_t>> decoded_;
  // Counts layers, stacks and unknown elements alike over the whole tree, and numbers the layers
  // that have no name.
  std::size_t elements_ = 0;
  std::uint64_t budget_ = kPixelBudget;
};

std::expected<void, IoError> Reader::props(const XmlElement& e, Layer& layer) {
  const auto name = trimmed_attr(e, "name");
  // The walk has already counted this element, so a nameless third element becomes "Layer 3", even
  // when the first two were a group or an unknown element.
  layer.name = name && !name->empty() ? std::string(*name) : "Layer " + std::to_string(elements_);
  const auto visibility = trimmed_attr(e, "visibility");
  layer.visible = !(visibility && *visibility == "hidden");
  if (const auto o = trimmed_attr(e, "opacity")) {
    const auto d = parse_decimal(*o);
    // Text that is not a number ends the import, while a number out of range is only clamped: 1.5
    // opens as 1.
    if (!d) return std::unexpected(ora_error("invalid opacity attribute `" + *attr(e, "opacity") + "`"));
    layer.opacity = static_cast<float>(std::clamp(*d, 0.0, 1.0));
  }
  // A missing attribute means Normal without a warning; an empty one is looked up like any other
  // name and is reported as unsupported.
  const std::string_view op = trimmed_attr(e, "composite-op").value_or("svg:src-over");
  const auto found = std::find_if(std::begin(kCompositeOps), std::end(kCompositeOps),
                                  [&](const OpName& n) { return n.op == op; });
  if (found == std::end(kCompositeOps)) {
    layer.blend = BlendMode::Normal;
    warnings.layer(layer.name, "composite operation " + std::string(op) + " is not supported; it opens as Normal");
  } else {
    layer.blend = found->mode;
    if (op == "svg:soft-light")
      warnings.note("svg:soft-light (the W3C curve) opens as this editor's Soft Light, which differs slightly");
    else if (found->approximated)
      warnings.note("Krita's " + std::string(op) + " blend mode is approximated by " + std::string(label(found->mode)));
  }
  const auto flag = [&](std::string_view key) {
    const auto v = trimmed_attr(e, key);
    return v && (*v == "true" || *v == "1");
  };
  if (flag("edit-locked")) layer.locks.all = true;
  if (flag("alpha-preserve")) layer.locks.transparency = true;
  return {};
}

// Gives the index of the layer's image, or none when the layer opens empty with a warning; an
// error ends the whole import. It needs the layer's name already set, because the warnings are
// grouped under it.
std::expected<std::optional<std::size_t>, IoError> Reader::layer_image(const XmlElement& e, const Layer& layer) {
  const std::string* src_attr = attr(e, "src");
  if (!src_attr) {
    warnings.layer(layer.name, "the layer has no image; it opens empty");
    return std::nullopt;
  }
  const std::string_view src = utf8::trim_white_space(*src_attr);
  if (leaves_archive(src))
    return std::unexpected(ora_error("layer image `" + std::string(src) + "` points outside the archive"));
  const zip::Entry* entry = archive_.find(src);
  if (!entry) {
    warnings.layer(layer.name, "the layer's image is missing from the archive; the layer opens empty");
    return std::nullopt;
  }
  // Takes an image's pixels from the budget shared by all layers. An image of 4,000 by 3,000 costs
  // 96,000,000 bytes, so eleven of them fit and a twelfth is refused.
  const auto charge = [&](const codecs::Image& image) -> std::expected<void, IoError> {
    std::uint64_t pixels = 0;
    // Beyond the product itself, the count must stay below 2^61 so that multiplying it by 8 below
    // cannot overflow 64 bits.
    if (__builtin_mul_overflow(std::uint64_t{image.width}, std::uint64_t{image.height}, &pixels) ||
        pixels >= (std::uint64_t{1} << 61))
      return std::unexpected(ora_error("layer image size overflow"));
    // Compared before subtracting, because the budget is unsigned and would wrap round to a huge
    // value.
    if (budget_ < pixels * 8) return std::unexpected(ora_error("decoded layers exceed the 1 GiB limit"));
    budget_ -= pixels * 8;
    return {};
  };
  // Entries are compared by address, so layers naming the same archive entry meet here whatever
  // their other attributes.
  const auto seen = std::find_if(decoded_.begin(), decoded_.end(), [&](const auto& d) { return d.first == entry; });
  if (seen != decoded_.end()) {
    // A reused image is charged again because each layer showing it gets a surface of its own.
    if (auto c = charge(images[seen->second]); !c) return std::unexpected(c.error());
    ++uses[seen->second];
    return seen->second;
  }
  auto bytes = archive_.read(*entry, kLayerEntryMax);
  if (!bytes) return std::unexpected(ora_error(std::string(src) + ": " + zip_text(bytes.error())));
  // The decoder is given what is left of the budget instead of the full amount, so later images
  // face a tighter limit than the first.
  const codecs::Limits limits{1073741824ull, budget_, 300000, 300000, false};
  auto image = codecs::decode_with(*bytes, limits);
  if (!image) return std::unexpected(ora_error(std::string(src) + ": " + image.error().message()));
  if (auto c = charge(*image); !c) return std::unexpected(c.error());
  // The format is judged from the bytes, not from the entry's name, and the note is kept once
  // however many layers cause it.
  if (codecs::detect(*bytes) != codecs::Format::Png)
    warnings.note("some layer images are not PNG, as OpenRaster expects; they were read anyway");
  images.push_back(std::move(*image));
  uses.push_back(1);
  // Remembers an index and not a pointer, since appending further images may move the earlier
  // ones.
  decoded_.emplace_back(entry, images.size() - 1);
  return images.size() - 1;
}

// Walks one stack and calls itself for each nested one, giving nodes in document order, topmost
// first. Any error inside a nested stack ends the whole walk.
std::expected<std::vector<Node>, IoError> Reader::stack(const XmlTable& xml, const XmlElement& element,
                                                        std::size_t depth) {
  // The root stack is depth 1, so depth 100 is still read and 101 is refused. This also bounds the
  // recursion here and in the later passes over the nodes.
  if (depth > kNestingMax)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "layer groups nested deeper than 100"));
  std::vector<Node> nodes;
  for (const std::size_t child : element.children) {
    const XmlElement& e = xml.elements[child];
    // Polled before each element, so a cancel takes effect between two image decodes.
    if (cancelled()) return std::unexpected(IoError::cancelled());
    if (++elements_ > kElementsMax) return std::unexpected(ora_error("more than 8192 layers"));
    if (e.name == "layer") {
      Node node;
      node.layer = Layer::create("", LayerContent{});
      // The properties are read before the image, because layer_image reports its warnings under
      // the layer's name.
      if (auto p = props(e, node.layer); !p) return std::unexpected(p.error());
      auto x = attr_offset(e, "x");
      if (!x) return std::unexpected(x.error());
      auto y = attr_offset(e, "y");
      if (!y) return std::unexpected(y.error());
      node.x = *x;
      node.y = *y;
      auto image = layer_image(e, node.layer);
      if (!image) return std::unexpected(image.error());
      node.image = *image;
      nodes.push_back(std::move(node));
    } else if (e.name == "stack") {
      Node node;
      node.group = true;
      node.layer = Layer::create("", LayerContent(LayerContent::Group{}));
      if (auto p = props(e, node.layer); !p) return std::unexpected(p.error());
      // A group that blends as Normal is isolated only when the file says "isolate"; with the
      // attribute missing or different it becomes pass-through. A group with another mode, such as
      // Multiply, keeps it.
      if (node.layer.blend == BlendMode::Normal && trimmed_attr(e, "isolation") != std::optional<std::string_view>("isolate"))
        node.layer.blend = BlendMode::PassThrough;
      auto children = stack(xml, e, depth + 1);
      if (!children) return std::unexpected(children.error());
      node.children = std::move(*children);
      nodes.push_back(std::move(node));
    } else {
      // An unknown element without a name is listed under its tag. Its children were dropped while
      // parsing, so it gives one warning and not one for each descendant.
      const auto name = trimmed_attr(e, "name");
      warnings.layer(name ? *name : std::string_view(e.name),
                     "OpenRaster <" + e.name + "> elements are not supported and were skipped");
    }
  }
  return nodes;
}

// The uncompressed sizes of the distinct entries the layers name, as the archive's
// directory states them, summed before any entry is read. Entries over the one-entry
// limit are left to the read, which refuses them without inflating.
std::expected<void, IoError> check_layer_entries(const zip::ZipReader& archive, const XmlTable& xml) {
  const std::vector<zip::Entry>& entries = archive.entries();
  // One mark per archive entry: layers sharing an entry cause a single read, so its size is added
  // once.
  std::vector<bool> counted(entries.size(), false);
  std::uint64_t total = 0;
  for (const XmlElement& e : xml.elements) {
    // The flat table already holds layers of every depth, so nested groups need no recursion here.
    const std::string* src = e.name == "layer" ? attr(e, "src") : nullptr;
    const zip::Entry* entry = src ? archive.find(utf8::trim_white_space(*src)) : nullptr;
    if (!entry || entry->size > kLayerEntryMax) continue;
    // This relies on find() returning a pointer into the same vector that entries() gives.
    const auto index = static_cast<std::size_t>(entry - entries.data());
    if (counted[index]) continue;
    counted[index] = true;
    total += entry->size;
    // Tested after each addition of at most 512 MiB, so the sum cannot overflow. Four entries of
    // the full size reach exactly 2 GiB and pass; one more byte is refused.
    if (total > kLayerEntriesTotalMax)
      return std::unexpected(ora_error("the layer image entries exceed 2 GiB together"));
  }
  return {};
}

// ---- building the document ------------------------------------------------------------

std::int32_t saturating_add(std::int32_t a, std::uint32_t b) {
  // The sum is made in 64 bits and then clamped, so a far edge that does not fit stops at the
  // limit instead of wrapping to a negative position.
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

// The tiles the layer surfaces will hold: every tile a layer image touches, per layer
// (layers showing one image each hold their own). A thin image, a few rows of a long
// side, fills many tiles for few pixels, so the pixel budget alone does not bound them.
std::uint64_t layer_tiles(const std::vector<Node>& nodes, const std::vector<codecs::Image>& images) {
  std::uint64_t n = 0;
  for (const Node& node : nodes) {
    if (node.group) {
      // Groups hold no tiles themselves, only those of the layers below them.
      n += layer_tiles(node.children, images);
    } else if (node.image) {
      const codecs::Image& image = images[*node.image];
      n += Rect{node.x, node.y, saturating_add(node.x, image.width), saturating_add(node.y, image.height)}.tiles().size();
    }
  }
  return n;
}

// The nodes (topmost first) as a bottom-first layer list.
std::expected<LayerList, IoError> build(std::vector<Node>& nodes, std::vector<codecs::Image>& images,
                                                 std::vector<std::size_t>& uses, PixelFormat format,
                                                 codecs::SampleType sample, const Interrupt& interrupt) {
  // The file lists the topmost layer first and the document the bottom one, so the nodes are taken
  // backwards: A, B, C becomes C, B, A. Groups do the same for their children through the
  // recursion.
  LayerList layers;
  layers.reserve(nodes.size());
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (interrupt.stop_requested()) return std::unexpected(IoError::cancelled());
    Node& node = *it;
    if (node.group) {
      auto children = build(node.children, images, uses, format, sample, interrupt);
      if (!children) return std::unexpected(children.error());
      // The walk created this layer with group content, which is what makes the access valid; the
      // children must be in place before the layer is moved out on the next line.
      node.layer.content.get<LayerContent::Group>().children = std::move(*children);
      layers.push_back(std::move(node.layer));
      continue;
    }
    Surface surface(format);
    if (node.image) {
      codecs::Image& source = images[*node.image];
      const std::uint32_t w = source.width;
      const std::uint32_t h = source.height;
      const Rect r{node.x, node.y, saturating_add(node.x, w), saturating_add(node.y, h)};
      codecs::Image converted;
      const codecs::Image* rgba = &source;
      // Converts into a separate image, leaving the source as decoded for other layers that show
      // it. When layout and sample type already match, the source is used directly without a copy.
      if (source.layout != codecs::ChannelLayout::Rgba || source.sample != sample) {
        converted = source.convert(codecs::ChannelLayout::Rgba, sample);
        rgba = &converted;
      }
      // The write takes exactly one pixel of data for each pixel of the rectangle. This refuses a
      // rectangle shortened by the clamped addition, and data of another length: an 8-bit RGBA
      // image of 10 by 10 must hold 400 bytes.
      if (r.width() != w || r.height() != h ||
          rgba->data.size() != std::uint64_t{w} * h * format.bytes_per_pixel())
        return std::unexpected(ora_error("layer image does not fit its position"));
      surface.write_interleaved(r, rgba->data);
      surface.prune();
      // The decoded image is not needed once the last surface showing it holds it.
      if (--uses[*node.image] == 0) source = codecs::Image{};
    }
    // Reached with or without an image, so a layer that lost its image still becomes a pixel
    // layer, with an empty surface.
    node.layer.content = LayerContent(std::move(surface));
    layers.push_back(std::move(node.layer));
  }
  return layers;
}

}  // namespace

void Warnings::note(std::string text) {
  // Compares the full text, so notes that differ in one word, such as the name of a blend mode,
  // are kept apart.
  if (std::find(notes_.begin(), notes_.end(), text) == notes_.end()) notes_.push_back(std::move(text));
}

void Warnings::layer(std::string_view name, std::string_view message) {
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.first == message; });
  if (group == groups_.end()) {
    groups_.emplace_back(std::string(message), std::vector<std::string>{});
    // The append may move the vector's storage, so the iterator is taken afresh instead of reusing
    // the old one.
    group = groups_.end() - 1;
  }
  if (std::find(group->second.begin(), group->second.end(), name) == group->second.end())
    group->second.emplace_back(name);
}

// Callable only on a warnings object being given up, because it moves the notes out of it.
std::vector<std::string> Warnings::finish() && {
  std::vector<std::string> out = std::move(notes_);
  for (const auto& [message, names] : groups_) {
    std::string text = message + " (";
    // At most five names are quoted: with seven, the text lists five and ends with "and 2 more".
    for (std::size_t i = 0; i < names.size() && i < 5; ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
    if (names.size() > 5) text += " and " + std::to_string(names.size() - 5) + " more";
    out.push_back(text + ")");
  }
  return out;
}

std::expected<ImportResult, IoError> import_(std::string_view name, std::span<const std::uint8_t> bytes,
                                             const Interrupt& interrupt) {
  auto archive = zip::ZipReader::create(bytes);
  if (!archive) return std::unexpected(ora_error(zip_text(archive.error())));
  auto mimetype = archive->read_by_name("mimetype", kMimetypeMax);
  if (!mimetype) return std::unexpected(ora_error(zip_text(mimetype.error())));
  std::string_view mime(reinterpret_cast<const char*>(mimetype->data()), mimetype->size());
  constexpr std::string_view kBlank = " \t\n\r\f";
  // For text that is all blank the search finds nothing and min() removes everything; the next
  // line then adds 1 to npos, which wraps to 0 and leaves an empty string. A trailing newline
  // after the type is therefore accepted.
  mime.remove_prefix(std::min(mime.size(), mime.find_first_not_of(kBlank)));
  mime = mime.substr(0, mime.find_last_not_of(kBlank) + 1);
  if (mime != "image/openraster") return std::unexpected(ora_error("the archive's mimetype is not image/openraster"));

  auto stack_bytes = archive->read_by_name("stack.xml", kStackXmlMax);
  if (!stack_bytes) return std::unexpected(ora_error(zip_text(stack_bytes.error())));
  const std::string_view text(reinterpret_cast<const char*>(stack_bytes->data()), stack_bytes->size());
  // Checked before parsing because names from this text go on unchanged into layer names and
  // messages.
  if (!utf8::is_well_formed(text)) return std::unexpected(ora_error("stack.xml is not UTF-8"));
  auto xml = parse_stack_xml(text);
  if (!xml) return std::unexpected(xml.error());
  if (xml->elements.empty() || xml->elements[0].name != "image")
    return std::unexpected(ora_error("stack.xml has no <image> root"));
  const XmlElement& root = xml->elements[0];

  std::uint32_t side[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::string_view key = i == 0 ? "w" : "h";
    // The fallback of 0 fails the range test below, so a missing side is refused with the same
    // message as a bad one.
    auto v = attr_number(root, key, 0.0);
    if (!v) return std::unexpected(v.error());
    // Comparing with the floor refuses 1.5 but accepts "100.0", and it makes the conversion to an
    // integer below exact.
    if (!(*v >= 1 && *v <= kCanvasSideMax && *v == std::floor(*v)))
      return std::unexpected(ora_error("image " + std::string(key) + " " + shortest(*v) +
                                       " must be a whole number of pixels from 1 to 300000"));
    side[i] = static_cast<std::uint32_t>(*v);
  }
  if (std::uint64_t{side[0]} * side[1] > kCanvasAreaMax)
    return std::unexpected(ora_error("the canvas exceeds the 1 GiB pixel limit"));
  const auto top = std::find_if(root.children.begin(), root.children.end(),
                                [&](std::size_t c) { return xml->elements[c].name == "stack"; });
  if (top == root.children.end()) return std::unexpected(ora_error("stack.xml has no root <stack>"));

  // Has to run before the walk, which starts inflating entries as soon as it meets the first
  // layer.
  if (auto c = check_layer_entries(*archive, *xml); !c) return std::unexpected(c.error());
  Reader reader(*archive, interrupt);
  auto nodes = reader.stack(*xml, xml->elements[*top], 1);
  if (!nodes) return std::unexpected(nodes.error());
  if (interrupt.progress) interrupt.progress(0.8f);

  // One depth serves the whole document, the highest any layer needs: 8-bit and 16-bit images
  // together open at 16 bits, and a single float image, half floats included, makes it 32-bit
  // float. With no images it is 8 bits.
  bool any_float = false, any_16 = false;
  for (const auto& img : reader.images) {
    any_float |= img.sample == codecs::SampleType::F16 || img.sample == codecs::SampleType::F32;
    any_16 |= img.sample == codecs::SampleType::U16;
  }
  if (any_float) reader.warnings.note("float layer images open as a 32-bit float document");
  const SampleType depth = any_float ? SampleType::F32 : any_16 ? SampleType::U16 : SampleType::U8;
  // The decoder has its own sample type, which must follow the document depth chosen above, or
  // build() would hand the surfaces data of the wrong size.
  const codecs::SampleType sample = any_float ? codecs::SampleType::F32
                                    : any_16  ? codecs::SampleType::U16
                                              : codecs::SampleType::U8;
  const PixelFormat format{ColorMode::Rgb, depth, true};
  const std::uint64_t tile_bytes = std::uint64_t{kTileSize} * kTileSize * format.bytes_per_pixel();
  // Dividing the limit by the size of a tile avoids a product that could overflow. The test stands
  // before build(), which is where the surfaces are filled.
  if (layer_tiles(*nodes, reader.images) > kLayerTileBytesMax / tile_bytes)
    return std::unexpected(ora_error("layer tiles would exceed 4 GiB of memory"));
  ImportResult result{Document::create(name, side[0], side[1], ColorMode::Rgb, depth), {}, false, false};
  auto layers = build(*nodes, reader.images, reader.uses, format, sample, interrupt);
  if (!layers) return std::unexpected(layers.error());
  result.document.layers = std::move(*layers);

  auto xres = attr_number(root, "xres", 72.0);
  if (!xres) return std::unexpected(xres.error());
  // A missing vertical resolution takes the horizontal one, so a file giving only xres is not
  // reported as unequal.
  auto yres = attr_number(root, "yres", *xres);
  if (!yres) return std::unexpected(yres.error());
  // A number outside this range is passed over and the document keeps the resolution it was
  // created with; text that is not a number was already refused above.
  if (*xres > 0 && *xres < 1000000) {
    result.document.resolution = static_cast<float>(*xres);
    if (auto w = unequal_resolution_warning(*xres, *yres)) reader.warnings.note(std::move(*w));
  }
  if (result.document.layers.empty()) reader.warnings.note("the OpenRaster file has no layers");
  // Comes last because it empties the reader's warnings; a note added later would be lost.
  result.warnings = std::move(reader.warnings).finish();
  return result;
}

bool fuzz_import(std::span<const std::uint8_t> bytes) { return import_("fuzz.ora", bytes, interrupt::never()).has_value(); }

}  // namespace brevanto::io::ora
