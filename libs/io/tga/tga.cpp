/*
 * Moves alpha between a document's layer transparency, its alpha channels and a Targa's fourth
 * sample. On opening, the first layer's alpha is split off into a channel and the layer becomes an
 * opaque, locked background; the reverse step folds a lone channel back into the layer. On saving,
 * the requested depth, the image's own alpha and the number of non-spot channels decide together
 * which alpha is written and which warnings are added. Pixels are converted to floats in bands of
 * rows, which limits the temporary memory on large images.
 */
#include "io/tga/tga.hpp"

#include <algorithm>
#include <cstring>

#include "doc/model/layer.hpp"
#include "io/flat/flat_export.hpp"
#include "raster/surface.hpp"

namespace brevanto::io {

namespace {

// A target, not a hard limit: both row helpers return at least one row, even if that row alone is
// larger.
constexpr std::size_t kTgaBandBytes = 33554432;

// Rows per band of float samples of `channels` channels over the width.
std::int32_t tga_band_rows(std::size_t channels, std::uint32_t width) {
  // The 4 is the size of a float. Four channels at width 1024 take 16384 bytes per row, giving
  // 2048 rows. Counting a zero width as 1 avoids dividing by zero.
  const std::size_t per_row = channels * std::max<std::uint32_t>(width, 1) * 4;
  // At least one row, because callers advance their loops by this value.
  return static_cast<std::int32_t>(std::max<std::size_t>(1, kTgaBandBytes / per_row));
}

// The first layer's surface when it is raster with alpha and at least two channels.
Surface* tga_layer_surface(Document& doc) {
  // The pointer returned below points into `doc`, so it holds only as long as the layer list and
  // that layer's content stay in place.
  if (doc.layers.empty()) return nullptr;
  auto* raster = std::get_if<LayerContent::Raster>(&doc.layers.front().content.value);
  if (raster == nullptr || !raster->format.alpha || raster->channels() < 2) return nullptr;
  return raster;
}

// Rows of the image per slice of at most 32 MiB.
std::uint32_t tga_slice_rows(const codecs::Image& image) {
  // Counts the image's own bytes; the float copies made from a slice come on top. The lower bound
  // of 1 keeps the division valid for an empty image.
  const std::uint64_t row = std::max<std::uint64_t>(1, std::uint64_t{image.width} * image.bytes_per_pixel());
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kTgaBandBytes / row, 1, std::max(image.height, 1u)));
}

// The image with an opaque alpha added in its own sample type.
std::expected<codecs::Image, IoError> tga_with_opaque_alpha(const codecs::Image& image) {
  // Expects an Rgb image: the copy below reads exactly three samples per pixel.
  const std::size_t bps = codecs::bytes_per_sample(image.sample);
  auto buf = try_buffer(std::uint64_t{image.width} * image.height, 4, bps);
  if (!buf) return std::unexpected(buf.error());
  std::vector<std::uint8_t> out = std::move(*buf);
  // Full opacity for the integer types: 8-bit samples use the first byte, 16-bit ones the first
  // two. The float types overwrite it with their own 1.0.
  std::uint8_t one[4] = {0xFF, 0xFF, 0, 0};
  if (image.sample == codecs::SampleType::F32) {
    const float f = 1.0f;
    std::memcpy(one, &f, 4);
  } else if (image.sample == codecs::SampleType::F16) {
    const std::uint16_t h = codecs::f32_to_f16(1.0f);
    std::memcpy(one, &h, 2);
  }
  const std::size_t pixels = std::size_t{image.width} * image.height, px = 3 * bps;
  // Pixels are written by offset, so the buffer needs its full length first; `tga_image` appends
  // to its buffer instead.
  out.resize(pixels * 4 * bps);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(out.data() + i * 4 * bps, image.data.data() + i * px, px);
    std::memcpy(out.data() + i * 4 * bps + px, one, bps);
  }
  auto img = codecs::Image::from_raw(image.width, image.height, codecs::ChannelLayout::Rgba, image.sample, std::move(out));
  if (!img) return std::unexpected(IoError::codec(img.error()));
  // The new image was built from samples alone, so the colour profile and metadata have to be
  // carried over.
  img->icc = image.icc;
  img->metadata = image.metadata;
  return std::move(*img);
}

std::string tga_quoted_names(const std::vector<const AlphaChannel*>& channels) {
  std::string s;
  for (const AlphaChannel* c : channels) s += (s.empty() ? "\"" : ", \"") + c->name + "\"";
  return s;
}

}  // namespace

// Does nothing unless the first layer has a raster surface with alpha. Call it once per document:
// the layer keeps its alpha sample, now 1, so a second call would append another "Alpha 1".
void tga_alpha_to_channel(Document& doc) {
  Surface* layer = tga_layer_surface(doc);
  if (layer == nullptr) return;
  const std::size_t ch = layer->channels();
  AlphaChannel alpha;
  alpha.name = "Alpha 1";
  alpha.surface = Surface(PixelFormat{ColorMode::Grayscale, doc.depth, false});
  alpha.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  alpha.opacity = 0.5f;
  alpha.indicates = ColorIndicates::MaskedAreas;
  const auto w = static_cast<std::int32_t>(doc.width), h = static_cast<std::int32_t>(doc.height);
  const std::int32_t rows = tga_band_rows(ch, doc.width);
  std::vector<float> gray;
  for (std::int32_t y = 0; y < h; y += rows) {
    const Rect band{0, y, w, std::min(h, y + rows)};
    std::vector<float> px = layer->read_region(band);
    gray.resize(px.size() / ch);
    for (std::size_t i = 0; i < gray.size(); ++i) {
      // Alpha is the last sample of a pixel and must be saved before the next line overwrites it.
      // With four channels, pixel 1 has its alpha at px[7].
      gray[i] = px[i * ch + ch - 1];
      px[i * ch + ch - 1] = 1.0f;
    }
    layer->write_region(band, px);
    alpha.surface.write_region(band, gray);
  }
  layer->prune();
  alpha.surface.prune();
  Layer& l = doc.layers.front();
  l.name = "Background";
  l.locks.transparency = true;
  l.locks.position = true;
  doc.channels.push_back(std::move(alpha));
}

// Undoes `tga_alpha_to_channel` and replaces whatever alpha the layer has. Only the channel's
// samples are used; its name, colour and opacity are dropped with it.
void tga_alpha_channel_to_transparency(Document& doc) {
  // With more layers or channels it would be unclear which alpha belongs to which layer, so such
  // documents stay untouched, as does one whose only channel is a spot channel.
  if (doc.layers.size() != 1 || doc.channels.size() != 1 || doc.channels.front().spot) return;
  Surface* layer = tga_layer_surface(doc);
  if (layer == nullptr) return;
  const Surface& alpha = doc.channels.front().surface;
  const std::size_t ch = layer->channels(), ach = alpha.channels();
  const auto w = static_cast<std::int32_t>(doc.width), h = static_cast<std::int32_t>(doc.height);
  const std::int32_t rows = tga_band_rows(ch, doc.width);
  for (std::int32_t y = 0; y < h; y += rows) {
    const Rect band{0, y, w, std::min(h, y + rows)};
    std::vector<float> px = layer->read_region(band);
    const std::vector<float> a = alpha.read_region(band);
    // The layer and the channel may have different strides, hence `ch` and `ach`; the channel's
    // first sample is its value.
    for (std::size_t i = 0, n = px.size() / ch; i < n; ++i) px[i * ch + ch - 1] = a[i * ach];
    layer->write_region(band, px);
  }
  layer->prune();
  Layer& l = doc.layers.front();
  l.name = "Layer 0";
  l.locks.transparency = false;
  l.locks.position = false;
  // Has to come after the loop, because `alpha` refers to an element of this list.
  doc.channels.clear();
}

// Picks the alpha for the file and returns the image in the layout to encode: Rgb gives 24 bits,
// Rgba 32. The image comes back unchanged where nothing has to be added or matted. Warnings are
// appended, so entries already in the list stay.
std::expected<codecs::Image, IoError> tga_image(const Document& doc, codecs::Image image,
                                                std::optional<TgaBits> depth, std::vector<std::string>& warnings) {
  using L = codecs::ChannelLayout;
  if (image.layout != L::Rgb && image.layout != L::Rgba) {
    // Layouts other than Rgb and Rgba pass through whatever channels the document has, and warn
    // only if a depth was asked for.
    if (depth)
      // Appended: from the concatenation's move GCC 12 at -O2 reports a short-string copy
      // that never runs (-Warray-bounds) when this source compiles on its own.
      warnings.push_back(std::string(*depth == TgaBits::Bits24 ? "24" : "32")
                             .append("-bit Targa applies to RGB images; the grayscale image is written as it is"));
    return image;
  }
  std::vector<const AlphaChannel*> counted;
  for (const AlphaChannel& c : doc.channels)
    if (!c.spot) counted.push_back(&c);
  const bool has_alpha = image.layout == L::Rgba;
  // Tested before the channels are counted, since no alpha can be stored at this depth. Lost
  // channels are reported before the matte, an order the callers see.
  if (depth == TgaBits::Bits24) {
    if (!counted.empty()) warnings.push_back("a 24-bit Targa has no alpha; not saved: " + tga_quoted_names(counted));
    if (!has_alpha) return image;
    warnings.emplace_back("transparency composited over white; a 24-bit Targa has no alpha");
    return matte_over_white(image);
  }
  // No channel is preferred over another. The file still gets 32 bits, from the image's own alpha
  // or an opaque one.
  if (counted.size() >= 2) {
    warnings.emplace_back("Targa holds one alpha channel; with several, none was written");
    if (has_alpha) return image;
    return tga_with_opaque_alpha(image);
  }
  if (counted.empty()) {
    // Without a requested depth the layout decides; an explicit 32 bits on an opaque image needs a
    // filler alpha.
    if (has_alpha || !depth) return image;
    return tga_with_opaque_alpha(image);
  }
  // Exactly one channel: it becomes the Targa's alpha.
  if (has_alpha) {
    // The channel is about to take the place of the transparency, so that must be worked into the
    // colours first: red 10 at alpha 0.2 becomes 206. From here on the image is Rgb, as the
    // slicing below assumes.
    warnings.emplace_back("transparency composited over white; the alpha channel is the Targa's alpha");
    auto matted = matte_over_white(image);
    if (!matted) return std::unexpected(matted.error());
    image = std::move(*matted);
  }
  // The channel is read with the image's coordinates, so both must cover the same area.
  if (image.width != doc.width || image.height != doc.height)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "the composite and the alpha channel differ in size"));
  const std::size_t bps = codecs::bytes_per_sample(image.sample);
  auto buf = try_buffer(std::uint64_t{image.width} * image.height, 4, bps);
  if (!buf) return std::unexpected(buf.error());
  std::vector<std::uint8_t> out = std::move(*buf);
  const Surface& channel = counted.front()->surface;
  const std::size_t ach = channel.channels();
  const std::uint32_t rows = tga_slice_rows(image);
  const std::size_t row_bytes = std::size_t{image.width} * 3 * bps;
  for (std::uint32_t y = 0; y < image.height; y += rows) {
    // The last slice may be shorter than the others.
    const std::uint32_t n = std::min(rows, image.height - y);
    const auto first = image.data.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * row_bytes);
    auto slice = codecs::Image::from_raw(image.width, n, L::Rgb, image.sample,
                                         std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(n * row_bytes)));
    if (!slice) return std::unexpected(IoError::codec(slice.error()));
    // Colours become floats so that they and the channel are quantized together in the image's
    // sample type: a channel value of 0.4 ends up as 102 in 8 bits.
    const std::vector<float> rgb = slice->to_normalized();
    const std::vector<float> a = channel.read_region(Rect{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(image.width),
                                                          static_cast<std::int32_t>(y + n)});
    std::vector<float> rgba(std::size_t{image.width} * n * 4);
    for (std::size_t i = 0, px = rgba.size() / 4; i < px; ++i) {
      std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(i * 3), 3, rgba.begin() + static_cast<std::ptrdiff_t>(i * 4));
      rgba[i * 4 + 3] = a[i * ach];
    }
    auto q = codecs::Image::from_normalized(image.width, n, L::Rgba, image.sample, rgba);
    if (!q) return std::unexpected(IoError::codec(q.error()));
    // Slices are appended from top to bottom, so the buffer ends up with the rows in order.
    out.insert(out.end(), q->data.begin(), q->data.end());
  }
  auto img = codecs::Image::from_raw(image.width, image.height, L::Rgba, image.sample, std::move(out));
  if (!img) return std::unexpected(IoError::codec(img.error()));
  img->icc = std::move(image.icc);
  img->metadata = std::move(image.metadata);
  return std::move(*img);
}

}  // namespace brevanto::io
