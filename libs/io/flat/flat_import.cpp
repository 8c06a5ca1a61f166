#include "io/flat/flat_import.hpp"

#include <expat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/parallel.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/format.hpp"
#include "codecs/options.hpp"
#include "doc/model/layer.hpp"
#include "io/exr/exr_parts.hpp"
#include "io/tga/tga.hpp"
#include "io/tiff/tiff_page.hpp"

namespace brevanto::io {

namespace {

// Source rows converted per slice: small enough that the slice and its conversion stay in
// the cache and under the allocator's mapping threshold, so each slice reuses the last
// one's pages instead of faulting in fresh ones.
constexpr std::size_t kSliceBytes = 4194304;

ColorMode doc_mode_of(codecs::ChannelLayout l) {
  switch (l) {
    case codecs::ChannelLayout::Gray:
    case codecs::ChannelLayout::GrayA: return ColorMode::Grayscale;
    case codecs::ChannelLayout::Rgb:
    case codecs::ChannelLayout::Rgba: return ColorMode::Rgb;
    default: return ColorMode::Cmyk;
  }
}

codecs::ChannelLayout with_alpha(codecs::ChannelLayout l) {
  switch (doc_mode_of(l)) {
    case ColorMode::Grayscale: return codecs::ChannelLayout::GrayA;
    case ColorMode::Rgb: return codecs::ChannelLayout::Rgba;
    default: return codecs::ChannelLayout::CmykA;
  }
}

// The layer's sample type for the image's: 8 and 16 bits kept, floats held as 32-bit floats.
codecs::SampleType layer_sample_of(codecs::SampleType s) {
  return s == codecs::SampleType::F16 ? codecs::SampleType::F32 : s;
}

// ---- Rows in bands ----------------------------------------------------------------------
// A reader that hands its rows over in bands (codecs::decode_in_bands) has them written
// straight into the layer's tiles, one tile row of blocks at a time, so that the decoded
// image is never held whole beside the tiles: the peak is the tiles and one band of rows.

// n pixels of In integer samples' bytes from src to dst, each followed by an opaque alpha
// sample (all bits set) that makes it W bytes: what Image::convert gives when it adds an
// opaque alpha channel of the same 8- or 16-bit sample type. Each pixel but the last is
// moved as one W-byte word read from its first byte (the bytes past it, which belong to
// the next pixel, are overwritten by the alpha mask); the last is moved on its own, so
// nothing past the row is read.
template <std::size_t In, std::size_t W>
void put_opaque_pixels(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  using Word = std::conditional_t<W == 2, std::uint16_t, std::conditional_t<W == 4, std::uint32_t, std::uint64_t>>;
  static_assert(sizeof(Word) == W && In < W);
  constexpr Word kMask = [] {
    Word m = 0;
    for (std::size_t b = In; b < W; ++b)
      m |= static_cast<Word>(Word{0xFF} << (8 * (std::endian::native == std::endian::little ? b : W - 1 - b)));
    return m;
  }();
  if (n == 0) return;
  for (std::size_t i = 0; i + 1 < n; ++i, src += In, dst += W) {
    Word v;
    std::memcpy(&v, src, W);
    v |= kMask;
    std::memcpy(dst, &v, W);
  }
  std::memcpy(dst, src, In);
  std::memset(dst + In, 0xFF, W - In);
}

bool all_zero(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kZero[4096] = {};
  for (std::size_t at = 0; at < b.size(); at += sizeof kZero)
    if (std::memcmp(b.data() + at, kZero, std::min(sizeof kZero, b.size() - at)) != 0) return false;
  return true;
}

// The receiver of the bands: the layer surface image_surface makes of the same image,
// pruned. Each tile row's blocks are made (uninitialised, from the tile pool first) when
// its first row arrives and every byte of them is written: the image's samples with an
// opaque alpha where the image has none, zero bytes (the default pixel) past its right and
// bottom edges. Once a tile row is complete its blocks go into the surface, except those
// that equal the default pixel throughout, as prune would drop them. Rows whose samples
// need more than an added alpha channel (16-bit floats) are declined: such a file is read
// whole.
class TileBands final : public codecs::BandSink {
 public:
  explicit TileBands(const ByteRelease& done_with) : done_with_(done_with) {}

  std::uint32_t begin(const codecs::ImageInfo& rows) override {
    SampleType sample = SampleType::U8;
    std::uint8_t opaque[4] = {0xFF, 0xFF, 0, 0};
    switch (rows.sample) {
      case codecs::SampleType::U8: sample = SampleType::U8; break;
      case codecs::SampleType::U16: sample = SampleType::U16; break;  // 0xFFFF in either order
      case codecs::SampleType::F32: {
        sample = SampleType::F32;
        const float one = 1.0f;
        std::memcpy(opaque, &one, 4);
        break;
      }
      case codecs::SampleType::F16: declined_ = true; return 0;
    }
    surface_ = Surface(PixelFormat{doc_mode_of(rows.layout), sample, true});
    const std::size_t bps = codecs::bytes_per_sample(rows.sample);
    in_ = codecs::channels(rows.layout) * bps;
    alpha_ = codecs::has_alpha(rows.layout) ? 0 : bps;
    std::memcpy(opaque_, opaque, sizeof opaque_);
    width_ = rows.width;
    columns_ = (std::size_t{rows.width} + kTileSize - 1) / kTileSize;
    // Integer samples: the opaque alpha is all bits set.
    const bool integer = rows.sample == codecs::SampleType::U8 || rows.sample == codecs::SampleType::U16;
    put_ = !integer                   ? nullptr
           : in_ == 1 && alpha_ == 1 ? put_opaque_pixels<1, 2>
           : in_ == 3 && alpha_ == 1 ? put_opaque_pixels<3, 4>
           : in_ == 2 && alpha_ == 2 ? put_opaque_pixels<2, 4>
           : in_ == 6 && alpha_ == 2 ? put_opaque_pixels<6, 8>
                                     : nullptr;
    // Bands of whole rows, at most kSliceBytes of them (at least one row), in a power of
    // two up to a tile's height, so that no band crosses a tile row.
    const std::size_t row_bytes = std::max<std::size_t>(1, std::size_t{rows.width} * in_);
    std::uint32_t per_band = 1;
    while (per_band < static_cast<std::uint32_t>(kTileSize) && std::size_t{per_band} * 2 * row_bytes <= kSliceBytes)
      per_band *= 2;
    return per_band;
  }

  bool band(std::uint32_t first, std::uint32_t count, std::span<const std::uint8_t> pixels,
            std::span<const std::uint8_t> done) override {
    const std::size_t row_in = std::size_t{width_} * in_;
    // The rows of one tile row at a time (a band of a power of two rows up to a tile's
    // height never crosses one, but any band is taken).
    for (std::uint32_t k = 0; k < count;) {
      const std::uint32_t y = first + k;
      const auto ty = static_cast<std::int32_t>(y >> kTileShift);
      if (blocks_.empty() || ty != row_y_) {
        if (!blocks_.empty()) store_row();
        if (!open_row(ty)) return false;
      }
      const std::size_t in_tile = y & (kTileSize - 1);
      const std::uint32_t rows = std::min<std::uint32_t>(count - k, static_cast<std::uint32_t>(kTileSize - in_tile));
      put_rows(pixels.data() + std::size_t{k} * row_in, in_tile, rows);
      rows_in_ = in_tile + rows;
      k += rows;
    }
    if (done_with_ && !done.empty()) done_with_(done);
    return true;
  }

  bool declined() const { return declined_; }
  const std::optional<IoError>& error() const { return error_; }
  // The surface, once the read has handed over every row.
  Surface take_surface() {
    if (!blocks_.empty()) store_row();
    return std::move(surface_);
  }

 private:
  void put(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) const {
    if (alpha_ == 0) {
      std::memcpy(dst, src, n * in_);
    } else if (put_ != nullptr) {
      put_(src, dst, n);
    } else {
      for (std::size_t i = 0; i < n; ++i, src += in_, dst += in_ + alpha_) {
        std::memcpy(dst, src, in_);
        std::memcpy(dst + in_, opaque_, alpha_);
      }
    }
  }

  // `rows` rows of the image from `src` into the open tile row from its row `in_tile` on,
  // the tiles shared out among the pool's threads: the writes are what first touches each
  // block's fresh pages, and the faults that bring them in take far longer than the
  // conversion, so they are spread over the threads while the reader waits.
  void put_rows(const std::uint8_t* src, std::size_t in_tile, std::uint32_t rows) {
    const std::size_t row_in = std::size_t{width_} * in_, out = in_ + alpha_;
    const std::size_t tile_row = std::size_t{kTileSize} * out;
    // About 64 Ki pixels per task.
    const std::size_t grain = std::max<std::size_t>(1, 65536 / (std::size_t{rows} * kTileSize));
    parallel::for_each_index(columns_, grain, [&](std::size_t tx) {
      const std::size_t x0 = tx * kTileSize;
      const std::size_t n = std::min<std::size_t>(kTileSize, width_ - x0);
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint8_t* dst = bytes_[tx].data() + (in_tile + r) * tile_row;
        put(src + r * row_in + x0 * in_, dst, n);
        if (n < static_cast<std::size_t>(kTileSize)) std::memset(dst + n * out, 0, tile_row - n * out);
      }
    });
  }

  bool open_row(std::int32_t ty) {
    auto made = TileRef::try_uninitialized_many(surface_.tiles.tile_bytes(), columns_);
    if (!made) return fail(made.error());
    blocks_ = std::move(*made);
    bytes_.clear();
    for (TileRef& t : blocks_) {
      auto b = t.try_make_mut();  // a new block held only here: written in place
      if (!b) return fail(b.error());
      bytes_.push_back(*b);
    }
    row_y_ = ty;
    rows_in_ = 0;
    return true;
  }

  void store_row() {
    const std::size_t tile_row = std::size_t{kTileSize} * (in_ + alpha_);
    // Below the image's last row: the default pixel; then which blocks hold nothing else.
    std::vector<std::uint8_t> blank(blocks_.size());
    parallel::for_each_index(blocks_.size(), 8, [&](std::size_t tx) {
      if (rows_in_ < static_cast<std::size_t>(kTileSize))
        std::memset(bytes_[tx].data() + rows_in_ * tile_row, 0, (kTileSize - rows_in_) * tile_row);
      blank[tx] = all_zero(bytes_[tx]);
    });
    for (std::size_t tx = 0; tx < blocks_.size(); ++tx)
      if (!blank[tx]) surface_.put_tile(TileCoord{static_cast<std::int32_t>(tx), row_y_}, std::move(blocks_[tx]));
    blocks_.clear();
    bytes_.clear();
  }

  bool fail(const AllocationError& e) {
    error_ = IoError::codec(codecs::CodecError::limit(e.message()));
    blocks_.clear();
    bytes_.clear();
    return false;
  }

  const ByteRelease& done_with_;
  Surface surface_;
  std::size_t in_ = 0, alpha_ = 0;  // bytes of an image pixel; of the alpha sample added to it
  std::uint8_t opaque_[4] = {};
  void (*put_)(const std::uint8_t*, std::uint8_t*, std::size_t) = nullptr;
  std::uint32_t width_ = 0;
  std::size_t columns_ = 0;
  // The tile row being written: its blocks, their bytes, and the rows written so far.
  std::vector<TileRef> blocks_;
  std::vector<std::span<std::uint8_t>> bytes_;
  std::int32_t row_y_ = 0;
  std::size_t rows_in_ = 0;
  bool declined_ = false;
  std::optional<IoError> error_;
};

// ---- OpenEXR channel sets ----------------------------------------------------------------
// A single part can hold several images as channel sets named by a prefix ("Background.R",
// "Group.Overlay.R", "specular.R" beside plain "R"); the sets are those of the EXR parts
// import.

using ExrSets = exr_parts::ChannelSets;
ExrSets exr_sets(const codecs::ExrPartInfo& part) { return exr_parts::channel_sets(part); }

std::string exr_rest_warning(const std::vector<std::string>& rest) {
  std::string text = "OpenEXR channels not opened: ";
  for (std::size_t i = 0; i < rest.size(); ++i) text += (i ? ", " : "") + rest[i];
  return text;
}

// ---- The layer description --------------------------------------------------------------
// A layered OpenEXR file may describe its stack in the "krita_layers_info" attribute (the
// name is the format's identifier, after the editor that writes it): one
// <layer> element per layer, bottom first, with the channel prefix ("exr_name"), the
// composite op, the opacity (0..255) and the visibility.

struct DescribedLayer {
  std::string exr_name, op;
  std::optional<float> opacity;
  bool visible = true;
};

struct DescribedOp {
  std::string_view op;
  BlendMode mode;
};

constexpr DescribedOp kDescribedOps[] = {
    {"normal", BlendMode::Normal},           {"dissolve", BlendMode::Dissolve},
    {"darken", BlendMode::Darken},           {"multiply", BlendMode::Multiply},
    {"burn", BlendMode::ColorBurn},          {"linear_burn", BlendMode::LinearBurn},
    {"darker color", BlendMode::DarkerColor}, {"lighten", BlendMode::Lighten},
    {"screen", BlendMode::Screen},           {"dodge", BlendMode::ColorDodge},
    {"linear_dodge", BlendMode::LinearDodge}, {"add", BlendMode::LinearDodge},
    {"lighter color", BlendMode::LighterColor}, {"overlay", BlendMode::Overlay},
    {"soft_light", BlendMode::SoftLight},    {"hard_light", BlendMode::HardLight},
    {"vivid_light", BlendMode::VividLight},  {"linear light", BlendMode::LinearLight},
    // format identifier: the composite op ids the layer description carries.
    {"pin_light", BlendMode::PinLight},      {"hard_mix_photoshop", BlendMode::HardMix},
    {"diff", BlendMode::Difference},         {"exclusion", BlendMode::Exclusion},
    {"subtract", BlendMode::Subtract},       {"divide", BlendMode::Divide},
    {"hue", BlendMode::Hue},                 {"saturation", BlendMode::Saturation},
    {"color", BlendMode::Color},             {"luminize", BlendMode::Luminosity},
    {"reflect", BlendMode::Reflect},         {"glow", BlendMode::Glow},
    {"negation", BlendMode::Negation},
};

struct DescriptionParse {
  XML_Parser parser = nullptr;
  std::vector<DescribedLayer> layers;
  bool refused = false;
};

void XMLCALL description_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& k = *static_cast<DescriptionParse*>(data);
  if (std::string_view(name) != "layer") return;
  if (k.layers.size() >= 4096) {
    k.refused = true;
    XML_StopParser(k.parser, XML_FALSE);
    return;
  }
  DescribedLayer l;
  for (const XML_Char** a = atts; a[0] != nullptr && a[1] != nullptr; a += 2) {
    const std::string_view key(a[0]), value(a[1]);
    if (key == "exr_name") l.exr_name = value;
    else if (key == "compositeop") l.op = value;
    else if (key == "visible") l.visible = value != "0";
    else if (key == "opacity") {
      int v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec == std::errc() && end == value.data() + value.size() && v >= 0 && v <= 255) l.opacity = static_cast<float>(v) / 255.0f;
    }
  }
  k.layers.push_back(std::move(l));
}

// The description's document type has no internal subset; a packet that declares one (or entities)
// is not read.
void XMLCALL description_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int internal_subset) {
  auto& k = *static_cast<DescriptionParse*>(data);
  if (internal_subset != 0) {
    k.refused = true;
    XML_StopParser(k.parser, XML_FALSE);
  }
}
void XMLCALL description_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  auto& k = *static_cast<DescriptionParse*>(data);
  k.refused = true;
  XML_StopParser(k.parser, XML_FALSE);
}

std::optional<std::vector<DescribedLayer>> described_layers(std::string_view text) {
  if (text.size() > (16u << 20)) return std::nullopt;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) return std::nullopt;
  DescriptionParse k;
  k.parser = parser.get();
  XML_SetUserData(k.parser, &k);
  XML_SetStartElementHandler(k.parser, description_start);
  XML_SetStartDoctypeDeclHandler(k.parser, description_doctype);
  XML_SetEntityDeclHandler(k.parser, description_entity);
  XML_SetParamEntityParsing(k.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  if (XML_Parse(k.parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK || k.refused)
    return std::nullopt;
  return std::move(k.layers);
}

// The layers (bottom first, one per channel set, in the sets' name order) ordered,
// blended and faded as the layer description says; layers it does not name stay above, in
// their order. Without a readable description the layers stay as they are, with a warning.
void apply_layer_description(LayerList& layers, const std::optional<std::string>& info,
                        std::vector<std::string>& warnings) {
  const auto described = info ? described_layers(*info) : std::nullopt;
  if (!described) {
    warnings.emplace_back(info ? "the file's layer description (krita_layers_info) could not be read; its layers are opened as Normal at "
                                 "100 % opacity in name order"
                               : "the file does not say how its layers blend or stack; they are opened as Normal at 100 % "
                                 "opacity in name order");
    return;
  }
  LayerList ordered;
  std::vector<bool> taken(layers.size(), false);
  for (const DescribedLayer& k : *described) {
    std::size_t at = layers.size();
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (!taken[i] && layers[i].name == k.exr_name) {
        at = i;
        break;
      }
    if (at == layers.size()) continue;
    taken[at] = true;
    Layer l = std::move(layers[at]);
    l.visible = k.visible;
    if (k.opacity) l.opacity = *k.opacity;
    const auto op = std::ranges::find(kDescribedOps, k.op, &DescribedOp::op);
    if (op != std::end(kDescribedOps)) {
      l.blend = op->mode;
    } else if (!k.op.empty()) {
      warnings.push_back("layer \"" + l.name + "\": the blend mode \"" + k.op + "\" of the file's layer description is not known here; it opens as Normal");
    }
    ordered.push_back(std::move(l));
  }
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (!taken[i]) ordered.push_back(std::move(layers[i]));
  layers = std::move(ordered);
}

// A single-part flat OpenEXR file of two or more channel sets, as one layer per set (the
// first set at the bottom) named by its prefix, then ordered and blended as a layer
// description says; nothing when the file is not of that kind (it then opens as one
// image).
std::optional<std::expected<ImportResult, IoError>> exr_set_layers(std::string_view name,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   const codecs::Limits& limits) {
  const auto parts = codecs::exr_info(bytes, limits);
  if (!parts || parts->size() != 1 || parts->front().deep) return std::nullopt;
  const ExrSets sets = exr_sets(parts->front());
  if (sets.sets.size() < 2) return std::nullopt;
  const bool gray = std::ranges::all_of(sets.sets, [](const ExrSets::Set& s) { return s.names.size() <= 2 && codecs::exr::channel_role(s.names[0]) == "Y"; });
  const codecs::ChannelLayout layout = gray ? codecs::ChannelLayout::GrayA : codecs::ChannelLayout::Rgba;
  const codecs::ExrPartInfo& part = parts->front();
  ImportResult result{Document::create(name, part.width, part.height, gray ? ColorMode::Grayscale : ColorMode::Rgb,
                                       SampleType::F32),
                      {}, false, false};
  bool half = false;
  // A stereo file's sets of the views other than the default one (channels prefixed by
  // their view's name) open as hidden layers: the document's image is the default view.
  const auto other_view = [&](const std::string& prefix) -> std::optional<std::string> {
    for (std::size_t v = 1; v < part.views.size(); ++v)
      if (prefix == part.views[v] || prefix.starts_with(part.views[v] + ".")) return part.views[v];
    return std::nullopt;
  };
  std::vector<std::string> hidden_views;
  for (const ExrSets::Set& set : sets.sets) {
    auto image = codecs::decode_exr_channels(bytes, 0, set.names, limits);
    if (!image) return std::unexpected(IoError::codec(image.error()));
    if (result.document.layers.empty())
      for (const auto& w : image->warnings) result.warnings.push_back(w.message());
    half = half || image->sample == codecs::SampleType::F16;
    for (std::string& w : exr_parts::straight_colour(*image))
      if (!w.starts_with("16-bit float")) result.warnings.push_back(set.prefix.empty() ? w : set.prefix + ": " + w);
    auto surface = image_surface(image->convert(layout, codecs::SampleType::F32), layout, codecs::SampleType::F32);
    if (!surface) return std::unexpected(surface.error());
    surface->prune();
    result.document.layers.push_back(
        Layer::create(set.prefix.empty() ? std::string_view("Layer 0") : std::string_view(set.prefix),
                      LayerContent(std::move(*surface))));
    if (const auto view = other_view(set.prefix); view && std::ranges::find(hidden_views, *view) == hidden_views.end()) hidden_views.push_back(*view);
  }
  apply_layer_description(result.document.layers, part.layer_description, result.warnings);
  if (!part.views.empty()) {
    for (Layer& l : result.document.layers) {
      if (other_view(l.name)) l.visible = false;
    }
    for (const std::string& v : hidden_views)
      result.warnings.push_back("the file's " + v + " view opens as hidden layers; the image shown is its default view, " +
                                part.views[0]);
  }
  if (half) result.warnings.emplace_back("16-bit float samples are stored as 32-bit float");
  if (!sets.rest.empty()) result.warnings.push_back(exr_rest_warning(sets.rest));
  return result;
}

// The profile a PNG's gAMA (and cHRM) chunk describes: the file gamma's inverse as the
// tone curve, over sRGB's primaries and white unless the chromaticities give others.
std::optional<profile::Profile> file_gamma_profile(const codecs::Image& image) {
  if (!image.file_gamma) return std::nullopt;
  const double file_gamma = *image.file_gamma;
  const curve::Curve tone{curve::Gamma{1.0 / file_gamma}};
  char text[64];
  std::snprintf(text, sizeof text, "PNG gamma %.5g", file_gamma);
  const bool gray = image.layout == codecs::ChannelLayout::Gray || image.layout == codecs::ChannelLayout::GrayA;
  if (gray) return builtin::gray(text, tone);
  if (image.layout != codecs::ChannelLayout::Rgb && image.layout != codecs::ChannelLayout::Rgba) return std::nullopt;
  const std::array<double, 8> c =
      image.chromaticities.value_or(std::array<double, 8>{0.3127, 0.329, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
  const profile::Xyz3 white{c[0] / c[1], 1.0, (1.0 - c[0] - c[1]) / c[1]};
  if (!math::rgb_to_xyz_matrix({c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}, white)) return std::nullopt;
  return builtin::rgb(text, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}, white, tone);
}

}  // namespace

std::expected<Surface, IoError> image_surface(const codecs::Image& image, codecs::ChannelLayout layout,
                                              codecs::SampleType sample) {
  const SampleType surface_sample = sample == codecs::SampleType::U8    ? SampleType::U8
                                    : sample == codecs::SampleType::U16 ? SampleType::U16
                                                                        : SampleType::F32;
  Surface surface(PixelFormat{doc_mode_of(layout), surface_sample, true});
  const auto w = static_cast<std::int32_t>(image.width);
  if (image.layout == layout && image.sample == sample) {
    surface.write_interleaved(Rect{0, 0, w, static_cast<std::int32_t>(image.height)}, image.data);
    return surface;
  }
  const std::size_t row_bytes = std::max<std::size_t>(1, image.data.size() / std::max<std::uint32_t>(image.height, 1));
  const std::size_t rows_per_slice = std::max<std::size_t>(1, kSliceBytes / row_bytes);
  for (std::size_t y = 0; y < image.height; y += rows_per_slice) {
    const std::size_t rows = std::min<std::size_t>(rows_per_slice, image.height - y);
    const auto first = image.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
    std::vector<std::uint8_t> slice(first, first + static_cast<std::ptrdiff_t>(rows * row_bytes));
    auto part = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(rows), image.layout, image.sample,
                                        std::move(slice));
    if (!part) return std::unexpected(IoError::codec(part.error()));
    const codecs::Image converted = part->convert(layout, sample);
    surface.write_interleaved(Rect{0, static_cast<std::int32_t>(y), w, static_cast<std::int32_t>(y + rows)},
                              converted.data);
  }
  return surface;
}

namespace {

// The one-layer document of an image (its pixels, if any, are not looked at) whose layer
// surface, made of those pixels, is given.
ImportResult layer_document(std::string_view name, codecs::Image image, Surface surface) {
  ImportResult result{Document::create(name, image.width, image.height, doc_mode_of(image.layout), SampleType::U8),
                      {}, false, false};
  for (const auto& w : image.warnings) result.warnings.push_back(w.message());
  switch (image.sample) {
    case codecs::SampleType::U8: result.document.depth = SampleType::U8; break;
    case codecs::SampleType::U16: result.document.depth = SampleType::U16; break;
    case codecs::SampleType::F16:
      result.warnings.emplace_back("16-bit float samples are stored as 32-bit float");
      result.document.depth = SampleType::F32;
      break;
    case codecs::SampleType::F32: result.document.depth = SampleType::F32; break;
  }
  const bool opaque = !codecs::has_alpha(image.layout);
  Layer layer = Layer::create(opaque ? "Background" : "Layer 0", LayerContent(std::move(surface)));
  if (opaque) {
    layer.locks.transparency = true;
    layer.locks.position = true;
  }
  Document& doc = result.document;
  doc.layers.push_back(std::move(layer));
  if (image.icc) {
    doc.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(std::move(*image.icc));
  } else if (image.file_gamma) {
    if (const auto gamma = file_gamma_profile(image)) {
      doc.icc_profile = gamma->to_bytes();
    } else {
      result.warnings.push_back("the file's gamma and chromaticities could not be made into a colour profile; its colours "
                                "are shown as sRGB");
    }
  }
  codecs::Metadata& m = image.metadata;
  if (m.exif) doc.metadata.exif = std::make_shared<const std::vector<std::uint8_t>>(std::move(*m.exif));
  if (m.xmp) doc.metadata.xmp = std::move(m.xmp);
  doc.metadata.text = std::move(m.text);
  if (m.resolution) {
    // A document's resolution lies within what New and Image Size take; a file's value
    // outside that range (which the writers could not store again) gives way to the
    // default, so that what is shown is what a save writes.
    constexpr float kLeast = 1.0f, kMost = 30000.0f;
    if (!(m.resolution->first >= kLeast && m.resolution->first <= kMost)) {
      char text[200];
      std::snprintf(text, sizeof text, "the file's resolution (%g ppi) is outside %g to %g ppi; the document uses %g ppi",
                    static_cast<double>(m.resolution->first), static_cast<double>(kLeast), static_cast<double>(kMost),
                    static_cast<double>(doc.resolution));
      result.warnings.emplace_back(text);
    } else {
      doc.resolution = m.resolution->first;
      if (auto w = unequal_resolution_warning(m.resolution->first, m.resolution->second))
        result.warnings.push_back(std::move(*w));
    }
  }
  return result;
}

// A flat image whose reader hands its rows over in bands, made into the document
// image_to_document makes of the whole decode, tile for tile; none when the file is read
// whole (its format or kind has no band reader, or the rows are declined).
std::optional<std::expected<ImportResult, IoError>> import_in_bands(std::string_view name,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    codecs::Format format, const codecs::Limits& limits,
                                                                    const ByteRelease& done_with) {
  TileBands sink(done_with);
  auto read = codecs::decode_in_bands(format, bytes, limits, sink);
  if (!read || sink.declined()) return std::nullopt;
  if (sink.error()) return std::unexpected(*sink.error());
  if (!*read) return std::unexpected(IoError::codec(read->error()));
  Surface surface = sink.take_surface();
  return layer_document(name, std::move(**read), std::move(surface));
}

}  // namespace

std::expected<ImportResult, IoError> image_to_document(std::string_view name, codecs::Image image) {
  auto surface = image_surface(image, with_alpha(image.layout), layer_sample_of(image.sample));
  if (!surface) return std::unexpected(surface.error());
  surface->prune();
  return layer_document(name, std::move(image), std::move(*surface));
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes) {
  return import_flat(name, bytes, codecs::detect(bytes));
}

std::optional<std::uint64_t> flat_open_estimate(std::span<const std::uint8_t> bytes) {
  const auto format = codecs::detect(bytes);
  if (!format) return std::nullopt;
  const codecs::Codec* codec = codecs::codec_for(*format);
  if (codec == nullptr || codec->info == nullptr) return std::nullopt;
  const auto info = codec->info(bytes, codecs::Limits{});
  if (!info) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{info->width} * info->height;
  const std::uint64_t decoded = codecs::channels(info->layout) * codecs::bytes_per_sample(info->sample);
  // The layer keeps 8 and 16 bits and holds floats as 32-bit floats, with an alpha channel.
  const std::uint64_t layer = (codecs::channels(with_alpha(info->layout))) *
                              (info->sample == codecs::SampleType::U8 ? 1u : info->sample == codecs::SampleType::U16 ? 2u : 4u);
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(pixels, decoded + layer, &total)) return UINT64_MAX;
  return total;
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 std::optional<codecs::Format> format) {
  return import_flat(name, bytes, format, {});
}

std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 std::optional<codecs::Format> format, const ByteRelease& done_with) {
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  if (*format == codecs::Format::Tiff) return import_tiff_first_page(name, bytes);
  const codecs::Limits limits{};
  std::expected<ImportResult, IoError> result;
  bool targa_alpha = false;
  std::optional<std::expected<ImportResult, IoError>> layered;
  if (*format == codecs::Format::OpenExr) layered = exr_set_layers(name, bytes, limits);
  std::optional<std::expected<ImportResult, IoError>> banded;
  if (!layered) banded = import_in_bands(name, bytes, *format, limits, done_with);
  if (layered) {
    result = std::move(*layered);
  } else if (banded) {
    result = std::move(*banded);
  } else {
    auto image = codecs::decode_as_with(*format, bytes, limits);
    if (!image) return std::unexpected(IoError::codec(image.error()));
    targa_alpha = *format == codecs::Format::Tga && image->layout == codecs::ChannelLayout::Rgba;
    std::vector<std::string> straight;
    // Flat parts hold premultiplied colour; the deep decoder's composite is straight already.
    if (*format == codecs::Format::OpenExr)
      if (const auto parts = codecs::exr_info(bytes, limits);
          parts && std::ranges::none_of(*parts, &codecs::ExrPartInfo::deep))
        straight = exr_parts::straight_colour(*image);
    result = image_to_document(name, std::move(*image));
    if (result) result->warnings.insert(result->warnings.end(), straight.begin(), straight.end());
    // Channels that the one image left out are named.
    if (result && *format == codecs::Format::OpenExr)
      if (const auto parts = codecs::exr_info(bytes, limits); parts && parts->size() == 1 && !parts->front().deep)
        if (const ExrSets sets = exr_sets(parts->front()); sets.sets.size() == 1 && !sets.rest.empty())
          result->warnings.push_back(exr_rest_warning(sets.rest));
  }
  if (result && targa_alpha) tga_alpha_to_channel(result->document);
  // OpenEXR and Radiance HDR hold scene-linear values: without a profile of the file's own
  // the document is tagged linear, so that exports convert from linear light, not from
  // sRGB.
  if (result && !result->document.icc_profile &&
      (*format == codecs::Format::OpenExr || *format == codecs::Format::Hdr)) {
    Document& doc = result->document;
    if (doc.mode == ColorMode::Rgb) doc.icc_profile = builtin::profile(builtin::Builtin::LinearSrgb).to_bytes();
    else if (doc.mode == ColorMode::Grayscale) doc.icc_profile = builtin::linear_gray().to_bytes();
  }
  return result;
}

}  // namespace brevanto::io
