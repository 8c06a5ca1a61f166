#include "io/affinity/affinity_import.hpp"
#include "io/affinity/affinity_builder.hpp"

#include <algorithm>
#include <cmath>

#include "cms/icc/profile.hpp"
#include "codecs/decode.hpp"
#include "compose/core/renderer.hpp"
#include "codecs/format.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/layer.hpp"
#include "geom/geom.hpp"
#include "io/flat/flat_import.hpp"
#include "io/layered/psd_services.hpp"

namespace brevanto::io::affinity {

namespace {


constexpr std::uint64_t kModelLimit = 268435456;
constexpr std::uint64_t kModelTotal = 1073741824;
constexpr double kSpreadGap = 64;
constexpr double kMaxCanvasSide = 300000;

// A spread's width or height: at least 1, and 1 for a difference that is not a number.
double spread_extent(double lo, double hi) { return std::fmax(hi - lo, 1.0); }

void affinity_prepare_text(ImportResult& result) {
  if (const auto prepare = psd_services::services().prepare_text) prepare(result);
}

// Documents render, save and reopen with groups nested at most `max` deep, empty groups
// counted as the layered files' dividers count them: a group lying in a list at depth
// `max` or more (the root list being depth 0) is left out with what it holds. The reader's
// tree may nest deeper, so the document is cut here, at open, rather than refused later by
// the compositor or a writer. Walks without recursion. True when anything was left out.
bool leave_out_deeper_than(LayerList& root, std::size_t max) {
  bool cut = false;
  std::vector<std::pair<LayerList*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    const auto [list, depth] = stack.back();
    stack.pop_back();
    if (depth >= max) {
      cut = erase_if(*list, [](const Layer& l) { return l.content.get_if<LayerContent::Group>() != nullptr; }) >
                0 ||
            cut;
      continue;
    }
    for (Layer& l : *list)
      if (auto* g = l.content.get_if<LayerContent::Group>(); g != nullptr && !g->children.empty())
        stack.emplace_back(&g->children, depth + 1);
  }
  return cut;
}

std::expected<ImportResult, IoError> place_model(const Model& model, std::string_view name) {
  const auto& spreads = model.spreads();
  double w = 0, h = 0;
  for (std::size_t i = 0; i < spreads.size(); ++i) {
    w += spread_extent(spreads[i].bounds.x0, spreads[i].bounds.x1) + (i > 0 ? kSpreadGap : 0);
    h = std::max(h, spread_extent(spreads[i].bounds.y0, spreads[i].bounds.y1));
  }
  if (!(std::isfinite(w) && w <= kMaxCanvasSide) || !(h <= kMaxCanvasSide))
    return std::unexpected(
        IoError::text(IoError::Kind::Unsupported, "the Affinity document is larger than 300 000 pixels on a side"));
  const auto side = [](double v) { return static_cast<std::uint32_t>(std::max(std::ceil(v), 1.0)); };

  Builder b;
  b.document = Document::create(name, side(w), side(h), ColorMode::Rgb, SampleType::U8);
  b.document.resolution = static_cast<float>(model.resolution());
  // The document's RGB values are in its own profile (a wide-gamut one, often): the
  // document keeps it, so that they show as they do in the file's own preview. One that
  // does not read as an RGB profile leaves them taken as sRGB, and says so.
  if (auto icc = model.rgb_profile(); icc && !icc->empty()) {
    const auto parsed = profile::Profile::parse(*icc);
    if (parsed && parsed->color_space.kind == profile::ColorSpace::Kind::Rgb)
      b.document.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::move(*icc));
    else
      b.warn("the document's colour profile could not be read; its colours were taken as sRGB");
  }
  b.width = b.document.width;
  b.height = b.document.height;
  b.format = PixelFormat{ColorMode::Rgb, SampleType::U8, true};

  const bool artboards = spreads.size() >= 2 || (spreads.size() == 1 && spreads[0].pages.size() >= 2);
  double x = 0;
  for (std::size_t i = 0; i < spreads.size(); ++i) {
    const Spread& s = spreads[i];
    const Affine placement = Affine::translate(x - s.bounds.x0, -s.bounds.y0);
    LayerList layers;
    for (std::size_t n = 0; n < s.nodes; ++n)
      if (auto layer = model.layer(b, i, n, placement, 1)) layers.push_back(std::move(*layer));
    if (!artboards) {
      for (Layer& l : layers) b.document.layers.push_back(std::move(l));
    } else {
      LayerContent::Group group;
      group.children = std::move(layers);
      group.artboard = comps::Artboard{model.bbox(b, placement, s.pages.empty() ? s.bounds : s.pages.front()),
                                       comps::ArtboardBackground{comps::ArtboardBackground::White{}}, ""};
      if (s.pages.size() >= 2) b.warn("facing pages import as one artboard per spread");
      b.document.layers.push_back(Layer::create("Page " + std::to_string(i + 1), std::move(group)));
    }
    x += kSpreadGap + spread_extent(s.bounds.x0, s.bounds.x1);
  }

  const bool has_artboard = std::any_of(b.document.layers.begin(), b.document.layers.end(), [](const Layer& l) {
    const auto* g = l.content.get_if<LayerContent::Group>();
    return g && g->artboard;
  });
  if (!spreads.empty() && !spreads[0].transparent_background && !has_artboard) {
    const float white[4] = {1, 1, 1, 1};
    Surface surface = Surface::with_default(b.format, white);
    surface.prune();
    Layer background = Layer::create("Background", std::move(surface));
    background.locks.transparency = true;
    b.document.layers.insert(b.document.layers.begin(), std::move(background));
  }

  if (leave_out_deeper_than(b.document.layers, kMaxGroupDepth))
    b.warn("layers nested deeper than " + std::to_string(kMaxGroupDepth) +
           " groups (the most a document renders and saves) were left out");

  ImportResult result{std::move(b.document), {}, true, false};
  for (const std::string& f : model.not_imported())
    result.warnings.push_back("Affinity: not imported or approximated: " + f + ".");
  for (const std::string& t : b.warnings) result.warnings.push_back("Affinity: " + t + ".");
  affinity_prepare_text(result);
  result.import_only = true;
  result.preview_only = false;
  return result;
}

// True when some layer below `layers` has something to draw: pixels, or content other than
// pixels and groups (text, shapes, fills). Walked from a work list, so that deep trees do
// not deepen the call stack.
bool draws_something(const LayerList& layers, std::size_t skip_first) {
  std::vector<const Layer*> work;
  for (std::size_t i = skip_first; i < layers.size(); ++i) work.push_back(&layers[i]);
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    if (const auto* g = l->content.get_if<LayerContent::Group>()) {
      for (const Layer& c : g->children) work.push_back(&c);
    } else if (const Surface* s = l->surface()) {
      if (!s->content_bounds().is_empty()) return true;
    } else {
      return true;
    }
  }
  return false;
}

std::expected<ImportResult, IoError> place_preview(const Reader& reader, std::string_view name,
                                                   std::span<const std::uint8_t> bytes, const std::string& error,
                                                   bool read_but_empty = false) {
  auto preview = reader.preview(bytes);
  if (!preview)
    return std::unexpected(IoError::text(
        IoError::Kind::Unsupported, error + "; its embedded preview can't be read either (" + preview.error() + ")"));
  const auto format = codecs::detect(preview->png);
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  const codecs::Limits limits{16777216, 134217728, 4096, 4096, false};
  auto image = codecs::decode_as_with(*format, preview->png, limits);
  if (!image) return std::unexpected(IoError::codec(image.error()));
  auto result = image_to_document(name, std::move(*image));
  if (!result) return result;
  if (!result->document.layers.empty()) {
    Layer& bottom = result->document.layers.front();
    bottom.name = "Affinity preview";
    bottom.locks = Locks{};
  }
  result->warnings.insert(result->warnings.begin(),
                          (read_but_empty ? "Nothing in the native Affinity document could be drawn (" + error + ")."
                                          : "The native Affinity document could not be read (" + error + ").") +
                              " Opened only its embedded " +
                              std::to_string(preview->width) + "\u00D7" + std::to_string(preview->height) +
                              " PNG preview, which may be smaller than the document: no layers, vectors, text or "
                              "pages. Save a new copy; the Affinity source cannot be saved back. Export PSD or PNG "
                              "from Affinity for full-resolution artwork.");
  result->import_only = true;
  result->preview_only = true;
  return result;
}

}  // namespace

void Builder::warn(std::string_view text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.emplace_back(text);
}

const Reader* reader() { return StandIn<const Reader*, ReaderTag>::get(&built_reader()); }

std::expected<ImportResult, IoError> place_with(const Reader& reader, std::string_view name,
                                                std::span<const std::uint8_t> bytes) {
  auto model = reader.read(bytes, kModelLimit, kModelTotal);
  if (!model) return place_preview(reader, name, bytes, model.error());
  auto placed = place_model(**model, name);
  // A document read whole whose layers draw nothing at all opens as its preview when it
  // holds a readable one, with what was not read named in the warning.
  if (placed) {
    const auto& layers = placed->document.layers;
    const bool background = !layers.empty() && layers.front().name == "Background" && layers.front().locks.transparency;
    if (!draws_something(layers, background ? 1 : 0)) {
      if (auto preview = place_preview(reader, name, bytes, "its layers hold no content this reader can draw", true)) {
        preview->warnings.insert(preview->warnings.begin() + 1, placed->warnings.begin(), placed->warnings.end());
        return preview;
      }
    }
  }
  return placed;
}

}  // namespace brevanto::io::affinity
