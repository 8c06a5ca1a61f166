// The filter-effects item of a smart object: its placed pixels as planes and its smart-filter
// mask. Both directions work in bands of rows, so a large document never needs one float
// region of the whole rectangle; a buffer that can't be had gives a reason, not an abort.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "color/pixel.hpp"
#include "io/psd/descriptors/smart_map.hpp"
#include "io/psd/pixels.hpp"
#include "psd/compression.hpp"

namespace brevanto::io::smart_map {

namespace {

// Rows per band: about a million pixels, at least one row.
std::int32_t band_rows(std::int64_t width) {
  // A width of 1000 gives 1048 rows. A width of 100 would give 10485 and is capped at 4096, and a
  // width above 1048576 divides to 0 and is raised to 1, so the band loops always advance.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>((std::int64_t{1} << 20) / std::max<std::int64_t>(width, 1), 1, 4096));
}

// An empty rectangle is left out of the union, since its coordinates would otherwise stretch the
// result towards a place that holds no pixels.
Rect join(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// One plane compressed the preferred way for the sample type, raw when that fails, the bytes
// as they are when even that fails.
psd::EffectsPlane compress(Bytes plane, std::uint32_t w, std::uint32_t h, SampleType s) {
  // The plane is moved only in the last return, so each earlier attempt still reads intact bytes
  // when the one before it has failed.
  const psd::Compression preferred = s == SampleType::F32 ? psd::Compression::ZipPrediction : psd::Compression::Rle;
  const psd::PlaneLayout layout{1, w, h, static_cast<std::uint16_t>(bit_depth(s)), true};
  if (auto e = psd::encode_planes(preferred, plane, layout)) return {static_cast<std::uint16_t>(preferred), std::move(*e)};
  if (auto raw = psd::encode_planes(psd::Compression::Raw, plane, layout)) return {0, std::move(*raw)};
  return {0, std::move(plane)};
}

// A native-endian sample of `size` bytes written big-endian (inverted when asked).
void put_be_sample(const std::uint8_t* in, std::uint8_t* out, std::size_t size, bool invert) {
  // Any size other than 1 or 2 is taken as a four-byte float. The copies go through memcpy because
  // the input pointer need not be aligned, and the shifts give big-endian bytes whatever the host
  // order.
  if (size == 1) {
    out[0] = invert ? static_cast<std::uint8_t>(255 - in[0]) : in[0];
  } else if (size == 2) {
    std::uint16_t v;
    std::memcpy(&v, in, 2);
    if (invert) v = static_cast<std::uint16_t>(65535 - v);
    out[0] = static_cast<std::uint8_t>(v >> 8), out[1] = static_cast<std::uint8_t>(v);
  } else {
    float f;
    std::memcpy(&f, in, 4);
    // Float samples invert around the 0 to 1 range, so 0.25 becomes 0.75; nothing is clamped.
    if (invert) f = 1.0f - f;
    const auto b = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(b >> (24 - 8 * i));
  }
}

// Counts colour channels without alpha. Modes not named here, Lab among them, have three.
std::size_t colour_channels(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

const char* sample_name(SampleType s) { return s == SampleType::U8 ? "U8" : s == SampleType::U16 ? "U16" : "F32"; }

constexpr std::string_view kNotDecoded = "the smart filter mask could not be decoded";

}  // namespace

std::expected<std::optional<psd::FilterEffectsItem>, std::string> feid_item(std::string_view id, const Surface& placed,
                                                                             const Surface* mask, const Rect& bounds,
                                                                             PixelFormat format) {
  try {
    // From here on the samples have the document's format, which fixes the sample size and channel
    // order used for every plane below.
    const Surface converted = placed.format == format ? placed : placed.convert(format);
    const Rect b = converted.content_bounds();
    if (b.is_empty()) return std::optional<psd::FilterEffectsItem>{};
    const Rect r = join(b, bounds);
    // `n` counts colour channels alone and `ch` the whole interleaved pixel, so with alpha `ch` is
    // n + 1 and the alpha sample sits at index n.
    const std::size_t n = colour_channels(format.mode), ch = format.channels(), size = bytes(format.sample);
    const bool cmyk = format.mode == ColorMode::Cmyk;
    const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(r.width(), 0)), h = static_cast<std::uint32_t>(std::max<std::int64_t>(r.height(), 0));
    // One plane for each colour plus a last one, at index n, for alpha. Each covers the whole of
    // `r`; only the float and row buffers are limited to a band or a row.
    std::vector<Bytes> planes(n + 1);
    for (Bytes& p : planes) p.resize(std::size_t{w} * h * size);
    const std::vector<float> white = from_rgba(format, {1.0f, 1.0f, 1.0f, 1.0f});
    std::vector<std::uint8_t> row_bytes(std::size_t{w} * ch * size);
    const std::int32_t rows = band_rows(w);
    for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += rows) {
      const Rect band{r.x0, y0, r.x1, std::min(r.y1, y0 + rows)};
      // A failed read comes back as an error value and leaves with its message, while the vectors
      // allocated here report through the bad_alloc handler at the end.
      auto values = converted.try_read_region(band);
      if (!values) return std::unexpected(values.error().message());
      std::vector<float>& v = *values;
      for (std::size_t p = 0; p + ch <= v.size(); p += ch) {
        // Pixels without coverage get white colour samples while their alpha is kept. The negated
        // test also catches a NaN alpha.
        const float a = format.alpha ? v[p + ch - 1] : 1.0f;
        if (!(a > 0.0f))
          for (std::size_t c = 0; c + (format.alpha ? 1 : 0) < ch; ++c) v[p + c] = white[c];
      }
      for (std::int32_t y = band.y0; y < band.y1; ++y) {
        const float* src = v.data() + std::size_t(y - band.y0) * w * ch;
        for (std::uint32_t x = 0; x < w; ++x)
          encode_pixel(format, std::span(src + std::size_t{x} * ch, ch), std::span(row_bytes).subspan(std::size_t{x} * ch * size, ch * size));
        // Has to run on the complete interleaved row while it is still in native byte order,
        // before put_be_sample splits it into big-endian planes.
        if (format.mode == ColorMode::Lab && format.sample == SampleType::U16) psd_pixels::lab16_chroma(row_bytes, ch, false);
        // Offsets count from the top of `r`, not of the band, so successive bands fill the same
        // planes one below the other.
        const std::size_t row_at = std::size_t(y - r.y0) * w * size;
        for (std::uint32_t x = 0; x < w; ++x)
          for (std::size_t c = 0; c <= n && c < ch; ++c) {
            // CMYK colour samples are stored inverted, so an 8-bit 0 is written as 255; alpha
            // keeps its sense in every mode.
            const bool alpha = c == n;
            put_be_sample(row_bytes.data() + (std::size_t{x} * ch + c) * size, planes[c].data() + row_at + std::size_t{x} * size, size,
                          cmyk && !alpha);
          }
      }
    }
    psd::FilterEffectsItem item;
    item.id = std::string(id.substr(0, std::min<std::size_t>(id.size(), 255)));
    item.version = 1;
    // The PSD rectangle is ordered top, left, bottom, right, unlike the x0, y0, x1, y1 of the
    // program's own.
    item.rect = psd::Rect{r.y0, r.x0, r.y1, r.x1};
    item.depth = static_cast<std::uint32_t>(bit_depth(format.sample));
    item.channel_count = 24;
    // Colours take the slots from 0 and alpha takes slot 25. The slots between them stay as
    // default-constructed planes, so the positions must not be packed together.
    item.planes.resize(26);
    for (std::size_t c = 0; c < n; ++c) item.planes[c] = compress(std::move(planes[c]), w, h, format.sample);
    item.planes[25] = compress(std::move(planes[n]), w, h, format.sample);

    // The mask rectangle and its samples.
    Rect m = bounds;
    std::optional<Surface> grey;
    if (mask != nullptr) {
      // The mask takes the document's sample type because the item has a single depth for its
      // planes and its mask, and mask_from_item refuses a depth that differs from the document's.
      const PixelFormat mask_format{ColorMode::Grayscale, format.sample, false};
      grey = mask->format == mask_format ? *mask : mask->convert(mask_format);
      // The mask rectangle covers at least `bounds` and grows where the mask has content outside
      // them.
      if (const Rect mb = grey->content_bounds(); !mb.is_empty()) m = join(mb, bounds);
    }
    // With empty bounds and no mask content a single pixel is written, so the mask plane is never
    // of zero size.
    if (m.is_empty()) m = Rect{0, 0, 1, 1};
    const auto mw = static_cast<std::uint32_t>(m.width()), mh = static_cast<std::uint32_t>(m.height());
    Bytes plane(std::size_t{mw} * mh * size);
    if (grey) {
      const std::int32_t mrows = band_rows(mw);
      for (std::int32_t y0 = m.y0; y0 < m.y1; y0 += mrows) {
        const Rect band{m.x0, y0, m.x1, std::min(m.y1, y0 + mrows)};
        const std::vector<std::uint8_t> native = grey->to_interleaved(band);
        std::uint8_t* out = plane.data() + std::size_t(y0 - m.y0) * mw * size;
        for (std::size_t i = 0; i * size < native.size(); ++i) put_be_sample(native.data() + i * size, out + i * size, size, false);
      }
    } else {
      // One white sample, repeated over the plane. All-ones bytes read the same in either byte
      // order, but the float 1.0 must go through the swap to become 3F 80 00 00.
      std::uint8_t one[4];
      const float f = 1.0f;
      if (size == 1) one[0] = 255;
      else if (size == 2) one[0] = one[1] = 255;
      else put_be_sample(reinterpret_cast<const std::uint8_t*>(&f), one, 4, false);
      for (std::size_t i = 0; i < std::size_t{mw} * mh; ++i) std::memcpy(plane.data() + i * size, one, size);
    }
    item.mask = std::pair{psd::Rect{m.y0, m.x0, m.y1, m.x1}, compress(std::move(plane), mw, mh, format.sample)};
    return std::optional<psd::FilterEffectsItem>(std::move(item));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
}

std::expected<std::optional<LayerMask>, std::string> mask_from_item(const psd::FilterEffectsItem& item, SampleType sample,
                                                                    const FilterStack& stack) {
  if (!item.mask) return std::optional<LayerMask>{};
  try {
    const auto decoded = item.decoded_mask();
    if (!decoded) return std::unexpected(std::string(kNotDecoded));
    // The depth must match because the loop below steps through the data by the document's sample
    // size and converts no depths.
    if (item.depth != static_cast<std::uint32_t>(bit_depth(sample)))
      return std::unexpected("the smart filter mask is " + std::to_string(item.depth) + "-bit in a " + sample_name(sample) +
                             " document");
    const auto& [r, data] = *decoded;
    const PixelFormat format{ColorMode::Grayscale, sample, false};
    const float white = 1.0f;
    LayerMask mask;
    // The surface is white by default, so everything outside the stored rectangle reads as
    // unmasked.
    mask.surface = Surface::with_default(format, std::span(&white, 1));
    // Widened before subtracting, so extreme edges from a file can't overflow 32 bits; an inverted
    // rectangle gives a negative size and is skipped.
    const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
    const std::size_t size = bytes(sample);
    if (w > 0 && h > 0) {
      const std::int32_t rows = band_rows(w);
      std::vector<std::uint8_t> native;
      for (std::int64_t y0 = 0; y0 < h; y0 += rows) {
        const std::int64_t y1 = std::min<std::int64_t>(h, y0 + rows);
        const std::size_t count = static_cast<std::size_t>(w * (y1 - y0));
        native.assign(count * size, 0);
        const std::size_t from = static_cast<std::size_t>(y0 * w) * size;
        // Stops at the end of short data; the samples not reached keep the 0 they were assigned,
        // which is black.
        for (std::size_t i = 0; i < count && from + (i + 1) * size <= data.size(); ++i) {
          const std::uint8_t* in = data.data() + from + i * size;
          std::uint8_t* out = native.data() + i * size;
          if (size == 1) {
            out[0] = in[0];
          } else if (size == 2) {
            const std::uint16_t v = static_cast<std::uint16_t>((in[0] << 8) | in[1]);
            std::memcpy(out, &v, 2);
          } else {
            const std::uint32_t b = (std::uint32_t{in[0]} << 24) | (in[1] << 16) | (in[2] << 8) | in[3];
            std::memcpy(out, &b, 4);
          }
        }
        mask.surface.write_interleaved(Rect{r.left, static_cast<std::int32_t>(r.top + y0), r.right, static_cast<std::int32_t>(r.top + y1)},
                                       native);
      }
    }
    // Pruning comes before the bounds test so that stored white, equal to the default, no longer
    // counts as content and an all-white mask ends as none.
    mask.surface.prune();
    if (mask.surface.content_bounds().is_empty()) return std::optional<LayerMask>{};
    mask.density = 1.0f;
    mask.feather = 0.0f;
    // The enabled and linked switches are not in the item; they come from the "filterFX"
    // descriptor read into `stack`.
    mask.enabled = stack.mask_enabled;
    mask.linked = stack.mask_linked;
    return std::optional<LayerMask>(std::move(mask));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kNotDecoded));
  }
}

}  // namespace brevanto::io::smart_map
