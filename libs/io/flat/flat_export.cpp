/*
 * Turns a document into the bytes of one flat image file. export_flat drives the work: a Duotone
 * document goes round again as an RGB copy, an Indexed one with a usable colour table leaves as a
 * palette PNG, and the rest become a codecs::Image in document_to_image. That image is fitted to
 * the format in a fixed order, alpha first, then CMYK, then colour space, then the Targa rule, and
 * encode_image writes it. A step that applies replaces the image, and losses are collected in one
 * list of warnings that travels with the result. Pixels are largely handled in bands of rows,
 * which bounds the temporary copies.
 */
#include "io/flat/flat_export.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/memory_budget.hpp"
#include "base/parallel.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform_cache.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "codecs/encode.hpp"
#include "codecs/fidelity.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "compose/masks/blend_if.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "io/exr/exr_parts.hpp"
#include "io/tga/tga.hpp"
#include "raster/surface.hpp"

namespace brevanto::io {

namespace {

// Upper bound, 32 MiB, for the samples copied out in one step of the banded loops. Each loop still
// takes at least one row, so a single row wider than this is processed whole.
constexpr std::size_t kBandBytes = 33554432;

codecs::SampleType codec_sample(SampleType s) {
  return s == SampleType::U8 ? codecs::SampleType::U8 : s == SampleType::U16 ? codecs::SampleType::U16
                                                                              : codecs::SampleType::F32;
}

// Channels without alpha. The default of 3 serves Lab storage as well as RGB.
unsigned colour_channels_of(ColorMode storage) {
  switch (storage) {
    case ColorMode::Grayscale: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

// Reads one alpha sample as 0 to 1 for the integer types; a float is returned as stored, so it may
// lie outside that range or be NaN. The memcpy avoids an unaligned read, since `p` points into a
// byte buffer.
float alpha_at(const std::uint8_t* p, SampleType s) {
  switch (s) {
    case SampleType::U8: return static_cast<float>(*p) / 255.0f;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 65535.0f;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Every pixel of the canvas reads alpha 1.0 (stored tiles, and the default pixel where no
// tile is stored).
bool fully_opaque(const Surface& s, std::uint32_t w, std::uint32_t h) {
  const std::size_t bpp = s.format.bytes_per_pixel();
  const std::size_t bps = bytes(s.format.sample);
  // At 8-bit RGBA and a width of 4000 a row takes 16000 bytes, so a band holds 33554432 / 16000 =
  // 2097 rows. The inner max avoids a division by zero for a width of 0.
  const std::size_t rows = std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, bpp * w));
  for (std::size_t y = 0; y < h; y += rows) {
    const std::size_t n = std::min<std::size_t>(rows, h - y);
    const auto band = s.to_interleaved(Rect{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
                                            static_cast<std::int32_t>(y + n)});
    // Alpha is the last sample of a pixel: with 16-bit RGBA (bpp 8, bps 2) the reads are at bytes
    // 6, 14, 22 and so on. The negated comparison makes a NaN alpha count as not opaque.
    for (std::size_t i = bpp - bps; i < band.size(); i += bpp)
      if (!(alpha_at(band.data() + i, s.format.sample) >= 1.0f)) return false;
  }
  return true;
}

void encode_sample(float v, codecs::SampleType s, std::uint8_t* out) {
  // std::clamp hands a NaN back, and casting that to an integer is undefined, so NaN becomes 0
  // first. This also applies to float output, which is otherwise stored unclamped and keeps values
  // above 1.
  if (std::isnan(v)) v = 0.0f;
  switch (s) {
    case codecs::SampleType::F32: std::memcpy(out, &v, 4); break;
    case codecs::SampleType::U16: {
      const auto q = static_cast<std::uint16_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
      std::memcpy(out, &q, 2);
      break;
    }
    // Rounds to nearest instead of truncating: 0.5 gives 127.5 and is stored as 128.
    default: *out = static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f)); break;
  }
}

std::vector<std::uint8_t> srgb_bytes() { return *builtin::profile(builtin::Builtin::Srgb).to_bytes(); }

// The image's own profile when it parses and is of the colour space `kind`, else `fallback`.
const profile::Profile& own_profile_or(const codecs::Image& image, profile::ColorSpace::Kind kind,
                                       const profile::Profile& fallback, std::optional<profile::Profile>& holder) {
  // `holder` owns the parsed profile and the returned reference may point into it, so the caller
  // must keep `holder` alive as long as it uses the reference. A profile that does not parse, or
  // is of another colour space, leads to the fallback without a warning.
  if (image.icc) {
    if (auto p = profile::Profile::parse(*image.icc); p && p->color_space.kind == kind) {
      holder = std::move(*p);
      return *holder;
    }
  }
  return fallback;
}

// The transform comes from the shared cache and is handed out as const, so callers share it and
// must not change it. A pair of profiles that cannot be joined is reported as Unsupported with the
// transform's own message.
std::expected<std::shared_ptr<const transform::Transform>, IoError> flat_transform(const profile::Profile& source,
                                                                                  const profile::Profile& target,
                                                                                  Intent intent, bool black_point) {
  auto t = transform::cached(source, target, transform::TransformOptions{intent, black_point, true});
  if (!t) return std::unexpected(IoError::text(IoError::Kind::Unsupported, t.error().message()));
  return std::move(*t);
}

// Rows [y, y + rows) of the image as an Image of their own; a buffer shorter than the
// dimensions fails in from_raw instead of being read past its end.
std::expected<codecs::Image, IoError> image_rows(const codecs::Image& image, std::size_t row_bytes, std::size_t y,
                                                 std::size_t rows) {
  const std::size_t from = std::min(image.data.size(), y * row_bytes);
  const std::size_t to = std::min(image.data.size(), (y + rows) * row_bytes);
  auto part = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(rows), image.layout, image.sample,
                                      std::vector<std::uint8_t>(image.data.begin() + static_cast<std::ptrdiff_t>(from),
                                                                image.data.begin() + static_cast<std::ptrdiff_t>(to)));
  if (!part) return std::unexpected(IoError::codec(part.error()));
  return std::move(*part);
}

// The document's EXIF, XMP, text and resolution as a flat image of it carries them.
void carry_metadata(const Document& doc, codecs::Image& img) {
  // EXIF is copied only when the document has some, while XMP and text are assigned as they are,
  // empty or not. The document's single resolution fills both axes.
  if (doc.metadata.exif) img.metadata.exif = *doc.metadata.exif;
  img.metadata.xmp = doc.metadata.xmp;
  img.metadata.text = doc.metadata.text;
  img.metadata.resolution = std::pair{doc.resolution, doc.resolution};
}

}  // namespace

// Returns the layer's own surface when its stored pixels already are the finished picture, so that
// they can be written without compositing; otherwise null. Each test below rules out something
// that would make the composite differ from the stored samples. The pointer borrows from `doc` and
// is valid only while that layer stays unchanged.
const Surface* single_layer(const Document& doc) {
  if (doc.layers.size() != 1) return nullptr;
  const Layer& l = doc.layers.front();
  // Written as !(x >= 1) so that a NaN opacity also sends the document to the compositor.
  if (!l.visible || !(l.opacity >= 1.0f) || !(l.fill_opacity >= 1.0f)) return nullptr;
  // A layer mask rules the shortcut out whatever its state; a vector mask does so only while
  // enabled.
  if (l.mask || (l.vector_mask && l.vector_mask->enabled)) return nullptr;
  if (!l.effects->items.empty() || l.effects->psd_raw) return nullptr;
  if (l.blend != BlendMode::PassThrough && l.blend != BlendMode::Normal) return nullptr;
  if (channel_weights(l, doc.mode) || blend_if_active(l, doc.mode)) return nullptr;
  const auto* raster = std::get_if<LayerContent::Raster>(&l.content.value);
  if (!raster) return nullptr;
  const PixelFormat f = raster->format;
  // The samples are copied byte for byte, so depth and mode must match the document's storage.
  // Alpha is required because document_to_image steps through the surface assuming one alpha
  // sample after the colour.
  if (!f.alpha || f.sample != doc.depth || f.mode != storage_mode(doc.mode)) return nullptr;
  return raster;
}

// The same check against the current memory budget.
std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::uint64_t pixels, std::uint64_t channels,
                                                            std::uint64_t bytes_per_sample) {
  return try_buffer(pixels, channels, bytes_per_sample, memory_budget());
}

// Returns an empty vector with the capacity reserved, not a filled one: callers either append to
// it or resize it before writing by index. A size that overflows, exceeds the budget or cannot be
// allocated becomes an IoError instead of an exception.
std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::uint64_t pixels, std::uint64_t channels,
                                                            std::uint64_t bytes_per_sample,
                                                            std::uint64_t budget) {
  std::uint64_t n = 0;
  // The products run in order, and the first overflow stops the chain. The max_size test matters
  // too: reserve would throw std::length_error beyond it, which the catch below does not handle.
  if (__builtin_mul_overflow(pixels, channels, &n) || __builtin_mul_overflow(n, bytes_per_sample, &n) ||
      n > std::vector<std::uint8_t>().max_size())
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "image too large"));
  // Whole mebibytes, rounded down: 20000 x 20000 pixels of 4 float channels are 6400000000 bytes,
  // shown as 6103 MB.
  const auto no_memory = [n] {
    return std::unexpected(IoError::text(IoError::Kind::Unsupported,
                                         "not enough memory for a " + std::to_string(n / 1048576) + " MB image"));
  };
  // Checked before reserving: a reservation far beyond the machine may succeed lazily and
  // then fill memory page by page as the image is written.
  if (n > budget) return no_memory();
  std::vector<std::uint8_t> out;
  try {
    out.reserve(n);
  } catch (const std::bad_alloc&) {
    return no_memory();
  }
  return out;
}

// Takes one of two routes. A surface that already holds the result, the only layer's or the
// flattened CMYK one, is copied band by band; any other document is rendered and its floats are
// encoded to the document's depth. Both routes leave alpha out when the whole canvas is opaque, so
// the layout depends on the pixels and not only on the mode. Warnings are appended to the caller's
// list.
std::expected<codecs::Image, IoError> document_to_image(const Document& doc, std::vector<std::string>& warnings) {
  using L = codecs::ChannelLayout;
  std::optional<std::vector<std::uint8_t>> icc;
  if (doc.icc_profile) icc = *doc.icc_profile;
  const ColorMode storage = storage_mode(doc.mode);
  const codecs::SampleType sample = codec_sample(doc.depth);
  const std::size_t bps = codecs::bytes_per_sample(sample);
  const std::uint32_t w = doc.width, h = doc.height;
  std::vector<std::uint8_t> data;
  L layout = L::Rgba;

  // Lab storage has no layout to be copied into here, so even a single plain Lab layer goes
  // through the compositor.
  const Surface* single = storage != ColorMode::Lab ? single_layer(doc) : nullptr;
  // A composited CMYK document keeps its inks: the flattener converts the composite back
  // into the document's own CMYK space, and the file embeds that profile, as a one-layer
  // document's does.
  std::optional<Surface> flattened;
  if (!single && storage == ColorMode::Cmyk) {
    warnings.push_back(std::to_string(doc.layer_count()) +
                       " layer(s) flattened; layers, masks and blend modes are not kept");
    auto flat = flatten_to_surface(std::make_shared<const Document>(doc), PixelFormat{ColorMode::Cmyk, doc.depth, true},
                                   std::nullopt);
    if (!flat) return std::unexpected(IoError::text(IoError::Kind::Unsupported, flat.error().message()));
    // `flattened` is declared outside this block because `single` points into it for the rest of
    // the function.
    flattened = std::move(*flat);
    single = &*flattened;
  }
  if (single) {
    // The alpha scan has to come before the copy: it settles both the layout and the number of
    // channels to reserve.
    const bool opaque = fully_opaque(*single, w, h);
    const unsigned cc = colour_channels_of(storage);
    layout = storage == ColorMode::Grayscale ? (opaque ? L::Gray : L::GrayA)
             : storage == ColorMode::Cmyk    ? (opaque ? L::Cmyk : L::CmykA)
                                             : (opaque ? L::Rgb : L::Rgba);
    auto buf = try_buffer(std::uint64_t{w} * h, cc + (opaque ? 0 : 1), bps);
    if (!buf) return std::unexpected(buf.error());
    data = std::move(*buf);
    // For opaque 16-bit CMYK the source pixel is (4 + 1) * 2 = 10 bytes and 8 of them are kept.
    // With translucency both values are equal and whole bands are copied.
    const std::size_t src_px = (cc + 1) * bps, keep = (opaque ? cc : cc + 1) * bps;
    const std::size_t rows = std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, src_px * w));
    for (std::size_t y = 0; y < h; y += rows) {
      const std::size_t n = std::min<std::size_t>(rows, h - y);
      const auto band = single->to_interleaved(Rect{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(w),
                                                    static_cast<std::int32_t>(y + n)});
      if (!opaque) {
        data.insert(data.end(), band.begin(), band.end());
        continue;
      }
      // Copies the colour samples of each pixel and steps over the alpha behind them.
      for (std::size_t i = 0; i < band.size(); i += src_px) data.insert(data.end(), band.begin() + i, band.begin() + i + keep);
    }
  } else {
    warnings.push_back(std::to_string(doc.layer_count()) +
                       " layer(s) flattened; layers, masks and blend modes are not kept");
    if (storage == ColorMode::Lab) {
      warnings.push_back("Lab composite written as sRGB RGB (colour-managed conversion)");
      // The compositor hands Lab documents over as sRGB.
      icc = srgb_bytes();
    }
    const bool gray = storage == ColorMode::Grayscale;
    // Alpha is written in every case at first, because translucency is known only once the last
    // band has been rendered; it is squeezed out afterwards if it was not needed.
    const std::size_t out_ch = gray ? 2 : 4;
    auto buf = try_buffer(std::uint64_t{w} * h, out_ch, bps);
    if (!buf) return std::unexpected(buf.error());
    data = std::move(*buf);
    // try_buffer only reserves, and the parallel ranges below write by position, so the bytes must
    // exist first.
    data.resize(std::size_t{w} * h * out_ch * bps);
    auto shared = std::make_shared<const Document>(doc);
    const auto ctx = Ctx::for_doc(shared, nullptr);
    const std::int64_t rows = band_rows(w);
    bool translucent = false;
    for (std::int64_t y = 0; y < h; y += rows) {
      const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(h, y + rows));
      auto band = render_tiled_with(*shared, Rect{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(w), y1}, 256, *ctx);
      if (!band) return std::unexpected(IoError::text(IoError::Kind::Unsupported, band.error().message()));
      std::uint8_t* out = data.data() + static_cast<std::size_t>(y) * w * out_ch * bps;
      const auto& px = band->pixels;
      // Each range writes only its own pixels, so this flag is the one thing the ranges share. A
      // range sets it at most once, from its local `clear`, which keeps the threads from
      // contending for it on every pixel.
      std::atomic<bool> any_clear{false};
      parallel::for_ranges(px.size(), 65536, [&](std::size_t b, std::size_t e) {
        bool clear = false;
        for (std::size_t i = b; i < e; ++i) {
          const auto& p = px[i];
          std::uint8_t* o = out + i * out_ch * bps;
          if (gray) {
            // The weights add up to 1, so a pixel with equal R, G and B keeps its value.
            encode_sample(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], sample, o);
          } else {
            for (int c = 0; c < 3; ++c) encode_sample(p[c], sample, o + c * bps);
          }
          encode_sample(p[3], sample, o + (out_ch - 1) * bps);
          // A NaN alpha counts as translucent here, as it does in fully_opaque.
          clear |= !(p[3] >= 1.0f);
        }
        if (clear) any_clear.store(true, std::memory_order_relaxed);
      });
      // Accumulates over the bands: one translucent pixel anywhere keeps alpha for the whole
      // image.
      translucent |= any_clear.load();
    }
    layout = gray ? (translucent ? L::GrayA : L::Gray) : (translucent ? L::Rgba : L::Rgb);
    if (!translucent) {
      const std::size_t keep = (out_ch - 1) * bps, stride = out_ch * bps;
      // Closes the gaps in place from front to back. With 8-bit RGBA pixel 1 moves from byte 4 to
      // byte 3 and pixel 2 from 8 to 6: the target is never ahead of the source, so no unread
      // pixel is overwritten. The ranges can overlap, hence memmove.
      for (std::size_t i = 0, n = std::size_t{w} * h; i < n; ++i)
        std::memmove(data.data() + i * keep, data.data() + i * stride, keep);
      data.resize(std::size_t{w} * h * keep);
      data.shrink_to_fit();
    }
  }
  auto img = codecs::Image::from_raw(w, h, layout, sample, std::move(data));
  if (!img) return std::unexpected(IoError::codec(img.error()));
  img->icc = std::move(icc);
  carry_metadata(doc, *img);
  return std::move(*img);
}

// Encodes a JPEG from rows that the caller's reader supplies; the pixels of `doc` are not read
// here, only its size, mode, depth, profile and metadata. The reader has to deliver finished 8-bit
// rows that match the header's layout: gray for grayscale storage, RGB otherwise.
std::expected<ExportResult, IoError> export_jpeg_rows(const Document& doc, const ExportOptions& options,
                                                      const codecs::jpeg::RowReader& rows) {
  const ColorMode storage = storage_mode(doc.mode);
  if ((storage != ColorMode::Rgb && storage != ColorMode::Grayscale) || doc.mode == ColorMode::Lab ||
      doc.depth != SampleType::U8)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "rows of 8-bit RGB or gray only"));
  // An Image without samples: it describes the picture to the fidelity check and the encoder,
  // while the data arrives through `rows`.
  codecs::Image header;
  header.width = doc.width;
  header.height = doc.height;
  header.layout = storage == ColorMode::Grayscale ? codecs::ChannelLayout::Gray : codecs::ChannelLayout::Rgb;
  header.sample = codecs::SampleType::U8;
  if (doc.icc_profile) header.icc = *doc.icc_profile;
  carry_metadata(doc, header);
  if (options.drop_xmp_and_text) {
    header.metadata.xmp.reset();
    header.metadata.text.clear();
  }
  std::vector<std::string> warnings;
  using K = codecs::FidelityWarning::Kind;
  // Checked before any row is requested, so a picture the format cannot take is refused without
  // rendering work. The remaining findings are passed on as warnings.
  for (const auto& w : codecs::fidelity_warnings_with(header, codecs::Format::Jpeg, options.encode)) {
    if (w.kind == K::NotWritable || w.kind == K::TooLarge)
      return std::unexpected(IoError::text(IoError::Kind::Unsupported, w.message()));
    warnings.push_back(w.message());
  }
  if (header.width == 0 || header.height == 0)
    return std::unexpected(IoError::codec(codecs::CodecError::invalid("cannot encode an empty image")));
  auto bytes = codecs::jpeg::encode_rows(header, options.encode, rows);
  if (!bytes) return std::unexpected(IoError::codec(bytes.error()));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}

// Blends each pixel with white by its straight alpha and drops the alpha channel; an image without
// alpha is returned as a copy. Depth, profile and metadata are kept.
std::expected<codecs::Image, IoError> matte_over_white(const codecs::Image& image) {
  using L = codecs::ChannelLayout;
  if (!codecs::has_alpha(image.layout)) return image;
  const L out_layout = image.layout == L::GrayA ? L::Gray : image.layout == L::Rgba ? L::Rgb : L::Cmyk;
  const bool cmyk = out_layout == L::Cmyk;
  const unsigned in_ch = codecs::channels(image.layout), cc = in_ch - 1;
  auto buf = try_buffer(std::uint64_t{image.width} * image.height, cc, codecs::bytes_per_sample(image.sample));
  if (!buf) return std::unexpected(buf.error());
  std::vector<std::uint8_t> out = std::move(*buf);
  const std::size_t row_bytes = std::max<std::size_t>(1, image.data.size() / std::max<std::uint32_t>(image.height, 1));
  // Only one slice at a time exists as floats, which take four times the space of 8-bit samples.
  const std::size_t rows_per_slice = std::max<std::size_t>(1, kBandBytes / row_bytes);
  for (std::size_t y = 0; y < image.height; y += rows_per_slice) {
    const std::size_t rows = std::min<std::size_t>(rows_per_slice, image.height - y);
    const auto first = image.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
    auto part = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(rows), image.layout, image.sample,
                                        std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(rows * row_bytes)));
    if (!part) return std::unexpected(IoError::codec(part.error()));
    const std::vector<float> v = part->to_normalized();
    std::vector<float> mixed(v.size() / in_ch * cc);
    // White is no ink in CMYK and full light in gray and RGB.
    const float white = cmyk ? 0.0f : 1.0f;
    for (std::size_t p = 0, n = v.size() / in_ch; p < n; ++p) {
      const float a = std::clamp(v[p * in_ch + cc], 0.0f, 1.0f);
      // At alpha 0.25 an RGB sample of 0.2 becomes 0.75 + 0.05 = 0.8. At alpha 0.5 an ink of 0.8
      // becomes 0.4, since white adds nothing there.
      for (unsigned c = 0; c < cc; ++c) mixed[p * cc + c] = white * (1.0f - a) + a * v[p * in_ch + c];
    }
    const auto q = codecs::quantize(mixed, image.sample);
    out.insert(out.end(), q.begin(), q.end());
  }
  auto img = codecs::Image::from_raw(image.width, image.height, out_layout, image.sample, std::move(out));
  if (!img) return std::unexpected(IoError::codec(img.error()));
  img->icc = image.icc;
  img->metadata = image.metadata;
  return std::move(*img);
}

// Last step of an export. Findings that the format cannot hold the image turn into an error before
// encoding starts; the others join the warnings the earlier steps collected, which is why the list
// is taken by value and moved into the result.
std::expected<ExportResult, IoError> encode_image(const codecs::Image& image, codecs::Format format,
                                                  const ExportOptions& options, std::vector<std::string> warnings) {
  using K = codecs::FidelityWarning::Kind;
  for (const auto& w : codecs::fidelity_warnings_with(image, format, options.encode)) {
    if (w.kind == K::NotWritable || w.kind == K::TooLarge)
      return std::unexpected(IoError::text(IoError::Kind::Unsupported, w.message()));
    warnings.push_back(w.message());
  }
  auto bytes = codecs::encode(image, format, options.encode);
  if (!bytes) return std::unexpected(IoError::codec(bytes.error()));
  return ExportResult{std::move(*bytes), std::move(warnings)};
}

// Converts the colour channels from `source` to `target` and stores them as `sample`, keeping the
// layout. An empty optional is not a failure: the two profiles describe the same colours, and the
// caller goes on with the image it has, in its old sample type.
std::expected<std::optional<codecs::Image>, IoError> convert_from(const codecs::Image& image,
                                                                  const profile::Profile& source,
                                                                  const profile::Profile& target, Intent intent,
                                                                  bool black_point, codecs::SampleType sample) {
  if (source.same_colors(target)) return std::nullopt;
  auto t = flat_transform(source, target, intent, black_point);
  if (!t) return std::unexpected(t.error());
  const unsigned ch = codecs::channels(image.layout);
  const std::size_t colour = ch - (codecs::has_alpha(image.layout) ? 1 : 0);
  // Alpha takes no part in the transform, so an RGBA image needs 3 inputs and 3 outputs. Since the
  // layout is kept, a transform from CMYK to RGB is refused here; cmyk_image_to_srgb handles that
  // case.
  if ((*t)->inputs != colour || (*t)->outputs != colour)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "the profiles do not match the image's channels"));
  auto buf = try_buffer(std::uint64_t{image.width} * image.height, ch, codecs::bytes_per_sample(sample));
  if (!buf) return std::unexpected(buf.error());
  std::vector<std::uint8_t> out = std::move(*buf);
  const std::size_t row_bytes = std::max<std::size_t>(1, image.data.size() / std::max<std::uint32_t>(image.height, 1));
  const std::size_t rows_per_slice = std::max<std::size_t>(1, kBandBytes / row_bytes);
  for (std::size_t y = 0; y < image.height; y += rows_per_slice) {
    // The last slice is shorter when the height is not a multiple of the slice.
    auto part = image_rows(image, row_bytes, y, std::min<std::size_t>(rows_per_slice, image.height - y));
    if (!part) return std::unexpected(part.error());
    std::vector<float> v = part->to_normalized();
    (*t)->apply(v, ch);
    const auto q = codecs::quantize(v, sample);
    out.insert(out.end(), q.begin(), q.end());
  }
  auto img = codecs::Image::from_raw(image.width, image.height, image.layout, sample, std::move(out));
  if (!img) return std::unexpected(IoError::codec(img.error()));
  // Only the metadata is carried over. The old profile no longer describes the samples, so the
  // result has no profile and a caller that wants one must attach it.
  img->metadata = image.metadata;
  return std::optional<codecs::Image>(std::move(*img));
}

namespace {

// A float image tagged with the built-in linear sRGB or linear gray profile (an opened
// OpenEXR or Radiance HDR file) holds linear light. Written as it is into a format of
// integer samples, its linear values would be read as display-encoded ones, far too dark
// in the mid-tones; such a format gets the values encoded as sRGB (or sGray) instead, with
// no profile left on the image. Nothing for other images and float targets.
std::expected<std::optional<codecs::Image>, IoError> display_encoded(const codecs::Image& image,
                                                                     codecs::Format format) {
  using S = codecs::SampleType;
  if (!image.icc || (image.sample != S::F32 && image.sample != S::F16)) return std::nullopt;
  // Asks what the format would store, not what the image holds: float samples bound for a float
  // format stay linear.
  const S planned = codecs::fidelity::plan(image.sample, image.layout, format).first;
  if (planned == S::F32 || planned == S::F16) return std::nullopt;
  const profile::Profile& linear_rgb = builtin::profile(builtin::Builtin::LinearSrgb);
  // The profile is recognised by comparing its bytes with the built-in one, so a linear profile
  // from elsewhere does not match and the image is left as it is.
  if (*image.icc == *linear_rgb.to_bytes())
    return convert_from(image, linear_rgb, builtin::profile(builtin::Builtin::Srgb), Intent::RelativeColorimetric,
                        false, image.sample);
  // The same test for gray. The result stays in the image's float type in both cases; reducing it
  // to integers is left to the encoding step.
  if (*image.icc == *builtin::linear_gray().to_bytes())
    return convert_from(image, builtin::linear_gray(), builtin::profile(builtin::Builtin::SGray),
                        Intent::RelativeColorimetric, false, image.sample);
  return std::nullopt;
}

}  // namespace

// Returns an empty optional in two cases, a layout other than RGB and a source with the target's
// colours, and the caller cannot tell them apart. An image without a usable RGB profile is read as
// sRGB.
std::expected<std::optional<codecs::Image>, IoError> convert_rgb(const codecs::Image& image,
                                                                 const profile::Profile& target, Intent intent,
                                                                 bool black_point, codecs::SampleType sample) {
  using L = codecs::ChannelLayout;
  if (image.layout != L::Rgb && image.layout != L::Rgba) return std::nullopt;
  std::optional<profile::Profile> own;
  const auto& source = own_profile_or(image, profile::ColorSpace::Kind::Rgb,
                                      builtin::profile(builtin::Builtin::Srgb), own);
  return convert_from(image, source, target, intent, black_point, sample);
}

// The gray counterpart of convert_rgb, with the intent fixed and the output in 32-bit floats. An
// image without a usable gray profile is read as sGray.
std::expected<std::optional<codecs::Image>, IoError> convert_gray(const codecs::Image& image,
                                                                  const profile::Profile& target) {
  using L = codecs::ChannelLayout;
  if (image.layout != L::Gray && image.layout != L::GrayA) return std::nullopt;
  std::optional<profile::Profile> own;
  const auto& source = own_profile_or(image, profile::ColorSpace::Kind::Gray,
                                      builtin::profile(builtin::Builtin::SGray), own);
  return convert_from(image, source, target, Intent::RelativeColorimetric, false, codecs::SampleType::F32);
}

// Has its own loop instead of using convert_from because the number of channels changes, from 4
// inks to 3 colours. Alpha, when present, is kept, and the result is tagged as sRGB. An image
// without a usable CMYK profile is read through the built-in coated one.
std::expected<codecs::Image, IoError> cmyk_image_to_srgb(const codecs::Image& image) {
  using L = codecs::ChannelLayout;
  if (image.layout != L::Cmyk && image.layout != L::CmykA)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "not a CMYK image"));
  std::optional<profile::Profile> own;
  const auto& source = own_profile_or(image, profile::ColorSpace::Kind::Cmyk,
                                      builtin::profile(builtin::Builtin::CoatedCmyk), own);
  auto t = flat_transform(source, builtin::profile(builtin::Builtin::Srgb), Intent::RelativeColorimetric, true);
  if (!t) return std::unexpected(t.error());
  const bool alpha = image.layout == L::CmykA;
  const L out_layout = alpha ? L::Rgba : L::Rgb;
  // Half floats widen to 32-bit floats; other sample types stay as they are.
  const codecs::SampleType out_sample =
      image.sample == codecs::SampleType::F16 ? codecs::SampleType::F32 : image.sample;
  const std::size_t in_ch = codecs::channels(image.layout), out_ch = codecs::channels(out_layout);
  const std::size_t w = image.width, h = image.height;
  // The whole image as floats once, then the output samples.
  auto guard = try_buffer(std::uint64_t{image.width} * image.height, out_ch, 4);
  // This request is made for its overflow and budget checks on the float size; the pixels
  // themselves go into `converted`, whose allocation can still fail and is caught separately.
  if (!guard) return std::unexpected(guard.error());
  std::vector<float> converted;
  try {
    converted.resize(w * h * out_ch);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "not enough memory for a " +
                                                                         std::to_string(w * h * out_ch * 4 / 1048576) +
                                                                         " MB image"));
  }
  // 8388608 floats fill 32 MiB, so for a wider row the division would give 0 rows and the loop
  // would not advance; such rows go one at a time. A CMYK image 1000 pixels wide takes 16000 bytes
  // a row as floats and gets 2097 rows per slice.
  const std::size_t rows_per_slice =
      in_ch * w > 8388608 ? 1 : std::min<std::size_t>(std::max<std::size_t>(h, 1), kBandBytes / std::max<std::size_t>(1, in_ch * w * 4));
  const std::size_t row_bytes = in_ch * w * codecs::bytes_per_sample(image.sample);
  for (std::size_t y = 0; y < h; y += rows_per_slice) {
    const std::size_t rows = std::min(rows_per_slice, h - y);
    // Here row_bytes follows from the dimensions and not from the buffer's size, so a short buffer
    // is noticed at the first slice that would run past its end.
    if ((y + rows) * row_bytes > image.data.size())
      return std::unexpected(IoError::text(IoError::Kind::Unsupported, "CMYK image data is shorter than its dimensions"));
    auto part = image_rows(image, row_bytes, y, rows);
    if (!part) return std::unexpected(part.error());
    const std::vector<float> v = part->to_normalized();
    (*t)->convert_f32(v, in_ch, std::span<float>(converted).subspan(y * w * out_ch, rows * w * out_ch), out_ch, true);
  }
  auto img = codecs::Image::from_raw(image.width, image.height, out_layout, out_sample,
                                     codecs::quantize(converted, out_sample));
  if (!img) return std::unexpected(IoError::codec(img.error()));
  img->icc = srgb_bytes();
  img->metadata = image.metadata;
  return std::move(*img);
}

namespace {

// Renders the document and replaces each pixel by the index of a table colour, then writes an
// indexed PNG. The caller must pass a table of 1 to 256 colours, since an index is stored in one
// byte.
std::expected<ExportResult, IoError> export_palette(const Document& doc, const mode::ColorTable& table,
                                                    const ExportOptions& options) {
  const std::uint32_t w = doc.width, h = doc.height;
  auto buf = try_buffer(std::uint64_t{w} * h, 1, 1);
  if (!buf) return std::unexpected(buf.error());
  std::vector<std::uint8_t> indices = std::move(*buf);
  // Sized up front because the ranges write by position; each one touches only its own pixels.
  indices.resize(std::size_t{w} * h);
  auto shared = std::make_shared<const Document>(doc);
  const auto ctx = Ctx::for_doc(shared, nullptr);
  const std::int64_t rows = band_rows(w);
  const auto& colors = table.colors;
  for (std::int64_t y = 0; y < h; y += rows) {
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(h, y + rows));
    auto band = render_tiled_with(*shared, Rect{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(w), y1}, 256, *ctx);
    if (!band) return std::unexpected(IoError::text(IoError::Kind::Unsupported, band.error().message()));
    std::uint8_t* out = indices.data() + static_cast<std::size_t>(y) * w;
    const auto& px = band->pixels;
    parallel::for_ranges(px.size(), 65536, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) {
        const auto& p = px[i];
        // A palette pixel is either clear or solid here: with a transparent entry, alpha 0.49
        // selects that entry and 0.5 goes on to the colour search. Without one, alpha is ignored.
        if (table.transparent && p[3] < 0.5f) {
          out[i] = *table.transparent;
          continue;
        }
        float best = 0;
        std::size_t best_i = 0;
        for (std::size_t k = 0; k < colors.size(); ++k) {
          const float dr = p[0] - colors[k][0] / 255.0f, dg = p[1] - colors[k][1] / 255.0f, db = p[2] - colors[k][2] / 255.0f;
          const float d = dr * dr + dg * dg + db * db;
          // Squared distance is enough for ordering, so no root is taken. The strict comparison
          // lets the lower index win a tie: mid-gray 0.5 is 0.75 away from both black and white
          // and takes whichever stands first in the table.
          if (k == 0 || d < best) best = d, best_i = k;
        }
        out[i] = static_cast<std::uint8_t>(best_i);
      }
    });
  }
  std::vector<std::uint8_t> palette;
  // The colours are laid end to end in table order, so the indices found above stay valid.
  for (const auto& c : colors) palette.insert(palette.end(), c.begin(), c.end());
  auto bytes = codecs::png::encode_indexed(w, h, indices, palette, table.transparent.has_value(),
                                           table.transparent.value_or(0));
  if (!bytes) return std::unexpected(IoError::codec(bytes.error()));
  ExportResult r{std::move(*bytes), {"written as an 8-bit palette PNG (" + std::to_string(colors.size()) + " colours)"}};
  // The warning appears only if the text would have been kept: not when the caller chose to drop
  // it or turned metadata off.
  if (options.encode.keep_metadata && !options.drop_xmp_and_text && !doc.metadata.text.empty())
    r.warnings.emplace_back("text metadata is not supported by the palette PNG exporter; it will be dropped");
  return r;
}

}  // namespace

// Chooses the route for the document's mode, then fits the image to what the format can hold. The
// order of the steps matters, because each one looks at the layout and the profile that the step
// before it left behind.
std::expected<ExportResult, IoError> export_flat(const Document& doc, codecs::Format format,
                                                 const ExportOptions& options) {
  if (doc.mode == ColorMode::Duotone && doc.duotone) {
    // The inks become a gradient map over the grey composite of an RGB copy.
    Document rgb = doc;
    adjust::GradientMap map;
    // 33 evenly spaced stops from 0 to 1, both ends included; i = 16 gives 0.5. Each stop holds
    // the colour the inks render at that tone.
    for (int i = 0; i <= 32; ++i) {
      const float at = static_cast<float>(i) / 32.0f;
      map.stops.emplace_back(at, doc.duotone->render(at));
    }
    rgb.layers.push_back(Layer::create("Duotone", LayerContent(Adjustment(std::move(map)))));
    rgb.mode = ColorMode::Rgb;
    rgb.icc_profile = nullptr;
    rgb.duotone.reset();
    // The copy is now in RGB mode, so this call does not enter the Duotone branch again.
    auto r = export_flat(rgb, format, options);
    if (!r) return r;
    // The added gradient map sends the copy through the compositor, so its warning would count a
    // layer the document does not have; the Duotone message takes its place.
    std::erase_if(r->warnings, [](const std::string& w) { return w.find("flattened") != std::string::npos; });
    r->warnings.push_back("Duotone (" + std::to_string(doc.duotone->inks.size()) + " inks) written as RGB");
    return r;
  }
  // A flat file holds the composite alone: the document's alpha channels are not written
  // (Targa's own rule below writes one of them as its alpha).
  const auto channels_dropped = [&](std::vector<std::string>& warnings) {
    if (!doc.channels.empty() && format != codecs::Format::Tga)
      warnings.push_back("alpha channels are not saved to " + std::string(codecs::printed_name(format)));
  };
  // An empty table or one with more than 256 colours cannot be indexed by a byte, so such a
  // document goes on as an ordinary flat image.
  if (doc.mode == ColorMode::Indexed && format == codecs::Format::Png && doc.color_table &&
      !doc.color_table->colors.empty() && doc.color_table->colors.size() <= 256) {
    auto r = export_palette(doc, *doc.color_table, options);
    if (r) channels_dropped(r->warnings);
    return r;
  }
  std::vector<std::string> warnings;
  channels_dropped(warnings);
  auto image = document_to_image(doc, warnings);
  if (!image) return std::unexpected(image.error());
  // Done before encoding, so the fidelity check does not warn about metadata the caller asked to
  // leave out.
  if (options.drop_xmp_and_text) {
    image->metadata.xmp.reset();
    image->metadata.text.clear();
  }
  const codecs::Caps& caps = codecs::caps(format);
  // Comes before the CMYK step, so a CMYK image is blended with white while it still consists of
  // inks.
  if (codecs::has_alpha(image->layout) && !caps.alpha) {
    auto matted = matte_over_white(*image);
    if (!matted) return std::unexpected(matted.error());
    image = std::move(*matted);
    warnings.push_back("transparency composited over white for " + std::string(codecs::printed_name(format)));
  }
  using L = codecs::ChannelLayout;
  const auto holds = [&](L l) { return std::ranges::find(caps.layouts, l) != caps.layouts.end(); };
  bool holds_cmyk = holds(L::Cmyk) || holds(L::CmykA);
  // The Netpbm family holds CMYK only in PAM: a form that writes grey or RGB (".pgm",
  // ".ppm", ".pfm") gets the inks through the document's profile here, not the encoder's
  // plain conversion.
  if (format == codecs::Format::Pnm && options.encode.pnm_form != 0) {
    // form_plan tells which layout the chosen form would really write for this image; that answer
    // replaces the one from the format's general layouts.
    const auto form = static_cast<codecs::pnm::PnmForm>(options.encode.pnm_form);
    const L written = codecs::pnm::form_plan(form, image->sample, image->layout, {image->sample, image->layout}).second;
    holds_cmyk = written == L::Cmyk || written == L::CmykA;
  }
  // Afterwards the image is RGB with an sRGB profile, and the colour steps below treat it like any
  // other RGB image.
  if ((image->layout == L::Cmyk || image->layout == L::CmykA) && !holds_cmyk) {
    auto rgb = cmyk_image_to_srgb(*image);
    if (!rgb) return std::unexpected(rgb.error());
    image = std::move(*rgb);
    warnings.push_back("CMYK converted to sRGB for " + std::string(codecs::printed_name(format)) +
                       " through the document's colour profile");
  }
  if (format == codecs::Format::OpenExr || format == codecs::Format::Hdr) {
    // Linear light, as these formats expect; not a loss, so no warning.
    auto linear = convert_rgb(*image, builtin::profile(builtin::Builtin::LinearSrgb), Intent::RelativeColorimetric,
                              false, codecs::SampleType::F32);
    // An empty result means that the image is not RGB or is linear already. convert_gray then
    // handles gray and leaves an RGB image alone, so trying it in both cases does no harm.
    if (linear && !*linear) linear = convert_gray(*image, builtin::linear_gray());
    if (!linear) return std::unexpected(linear.error());
    if (*linear) image = std::move(**linear);
    // Has to follow the conversion to linear light: multiplying display-encoded values by alpha
    // and converting them afterwards would give other colours at partly transparent pixels.
    if (format == codecs::Format::OpenExr) exr_parts::premultiplied_colour(*image);
  } else {
    // Must run before the sRGB step. It leaves a converted image without a profile, which
    // convert_rgb reads as sRGB, so the step below finds the same colours, changes nothing and
    // adds no warning.
    auto display = display_encoded(*image, format);
    if (!display) return std::unexpected(display.error());
    if (*display) image = std::move(**display);
    if (!caps.icc) {
      // The file cannot say which colour space it uses, so RGB values are moved to sRGB. An empty
      // result, for an image already in sRGB for example, leaves both the image and the warnings
      // as they were.
      auto srgb = convert_rgb(*image, builtin::profile(builtin::Builtin::Srgb), Intent::Perceptual, true, image->sample);
      if (!srgb) return std::unexpected(srgb.error());
      if (*srgb) {
        image = std::move(**srgb);
        warnings.push_back("colours converted to sRGB; " + std::string(codecs::printed_name(format)) +
                           " can't embed the document's colour profile");
      }
    }
  }
  // The Targa alpha rule comes last: it sees the image as RGB once CMYK has been converted.
  if (format == codecs::Format::Tga) {
    // The image is moved in and replaced by the result, so on failure it must not be used again;
    // the error return sees to that.
    auto targa = tga_image(doc, std::move(*image), options.tga_bits, warnings);
    if (!targa) return std::unexpected(targa.error());
    image = std::move(*targa);
  }
  return encode_image(*image, format, options, std::move(warnings));
}

}  // namespace brevanto::io
