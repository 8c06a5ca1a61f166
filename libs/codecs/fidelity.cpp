/*
 * Predicts what an export will lose by comparing the source image with the sample type and layout
 * the writer will receive. fidelity::plan chooses that pair from the format's caps, and
 * fidelity_warnings_with turns the losses between source and plan into a list of warnings in a
 * fixed order. Pixel values are read only where the answer depends on them, as with out-of-range
 * floats or translucent alpha. No state is kept between calls; message() later words a finished
 * warning from the fields its kind uses.
 */
#include "codecs/fidelity.hpp"

#include <cmath>
#include <span>

#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/pnm/pnm.hpp"

namespace brevanto::codecs {

namespace {

std::string_view depth_name(SampleType s) {
  // Indexed by the enum's number, so the order must stay that of SampleType, as must the rows of
  // the fallback table in plan.
  constexpr std::string_view names[] = {"8-bit", "16-bit", "16-bit float", "32-bit float"};
  return names[static_cast<unsigned>(s)];
}

enum class ColorFamily : std::uint8_t { Gray, Rgb, Cmyk };
ColorFamily colour_family(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::Gray:
    case ChannelLayout::GrayA: return ColorFamily::Gray;
    case ChannelLayout::Rgb:
    case ChannelLayout::Rgba: return ColorFamily::Rgb;
    default: return ColorFamily::Cmyk;
  }
}

ChannelLayout without_alpha(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::GrayA: return ChannelLayout::Gray;
    case ChannelLayout::Rgba: return ChannelLayout::Rgb;
    case ChannelLayout::CmykA: return ChannelLayout::Cmyk;
    default: return l;
  }
}

// These formats lose alpha before layouts are matched. Otherwise GrayA against a list of Gray and
// Rgb would become Rgba, miss, and end as Rgb instead of Gray.
bool drops_alpha_first(Format f) { return f == Format::Jpeg || f == Format::Hdr || f == Format::Fits; }
bool is_float(SampleType s) { return s == SampleType::F16 || s == SampleType::F32; }

template <class T>
bool listed(std::span<const T> list, T v) {
  for (T x : list)
    if (x == v) return true;
  return false;
}

// Some sample (alpha included) outside 0..1 or NaN; stops at the first.
bool any_out_of_range(const Image& img) {
  const std::size_t n = img.data.size() / bytes_per_sample(img.sample);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = img.sample_normalized(i);
    // Written as a negated range test because every comparison with NaN is false; testing v < 0 or
    // v > 1 would let NaN pass.
    if (!(v >= 0.0f && v <= 1.0f)) return true;
  }
  return false;
}

// Some alpha below 1.0 (a NaN alpha does not count); stops at the first.
bool any_translucent(const Image& img) {
  // Alpha is the last sample of a pixel, so callers must check has_alpha first; on Rgb this would
  // test blue.
  const std::size_t ch = channels(img.layout);
  const std::size_t n = std::size_t{img.width} * img.height;
  for (std::size_t p = 0; p < n; ++p)
    if (img.sample_normalized(p * ch + ch - 1) < 1.0f) return true;
  return false;
}

}  // namespace

// The limit applies to each side separately and is inclusive: 256x256 fits Ico, 257x10 does not.
// An empty result means no limit is checked here.
std::optional<std::uint32_t> side_limit(Format f) {
  switch (f) {
    case Format::Jpeg: return 65500;  // libjpeg-turbo's JPEG_MAX_DIMENSION
    case Format::Gif: return 65535;
    case Format::WebP: return 16383;  // WEBP_MAX_DIMENSION
    case Format::Ico: return 256;
    default: return std::nullopt;
  }
}

std::string FidelityWarning::message() const {
  using K = Kind;
  switch (kind) {
    case K::NotWritable: return std::string(display_name(format)) + " cannot be written in this build";
    case K::Depth: return std::string(depth_name(from)) + " will be reduced to " + std::string(depth_name(to));
    case K::HdrClipped: return "HDR values outside 0..1 will be clipped";
    case K::AlphaDiscarded: return "alpha will be discarded";
    case K::AlphaBinary: return "alpha will be reduced to on/off transparency";
    case K::CmykConverted:
      return "CMYK will be converted to " + std::string(printed_name(layout)) + " (not colour-managed)";
    case K::Grayscale: return "colour will be converted to grayscale";
    case K::Palette: return "colours will be quantized to a 256-colour palette";
    case K::Lossy: return "lossy compression";
    case K::IccDropped: return "ICC profile not supported; it will be dropped";
    case K::ExifDropped: return "EXIF not supported; it will be dropped";
    case K::XmpDropped: return "XMP not supported; it will be dropped";
    case K::ResolutionDropped: return "resolution (DPI) not supported; it will be dropped";
    case K::TextDropped: return "text metadata not supported; it will be dropped";
    case K::MetadataTooLarge:
      return what + " (" + std::to_string(count) + " bytes) is too large for the format; it will be dropped";
    case K::TooLarge:
      return "image exceeds the format maximum of " + std::to_string(max_width) + "x" + std::to_string(max_height);
  }
  return {};
}

namespace fidelity {

std::pair<SampleType, ChannelLayout> plan(SampleType s, ChannelLayout l, Format f) {
  using L = ChannelLayout;
  using S = SampleType;
  // Float sources bypass the caps for Pnm: they become F32 in Gray or Rgb, so alpha goes and CMYK
  // turns into Rgb.
  if (f == Format::Pnm && is_float(s))
    return {S::F32, colour_family(l) == ColorFamily::Gray ? L::Gray : L::Rgb};
  if (drops_alpha_first(f)) l = without_alpha(l);
  const Caps& c = caps(f);

  // The first listed layout is the last resort, used when neither the source layout nor a fallback
  // below is listed; an empty list keeps the source layout.
  L out_l = c.layouts.empty() ? l : c.layouts.front();
  if (listed(c.layouts, l)) {
    out_l = l;
  } else {
    // Gray and CMYK widen to RGB with their alpha kept. A GrayA source tries Rgba, then Rgb, so
    // alpha is lost only when no listed layout on that path can hold it.
    const L l2 = (l == L::Gray || l == L::Cmyk) ? L::Rgb : (l == L::GrayA || l == L::CmykA) ? L::Rgba : l;
    const L alpha_form = L::Rgba, plain_form = L::Rgb;
    if (listed(c.layouts, l2)) out_l = l2;
    else if (listed(c.layouts, alpha_form)) out_l = alpha_form;
    else if (listed(c.layouts, plain_form)) out_l = plain_form;
  }

  S out_s = c.samples.empty() ? s : c.samples.front();
  if (listed(c.samples, s)) {
    out_s = s;
  } else {
    // Rows follow the source type, columns the order of preference. An F32 source with only U8 and
    // U16 listed skips F16 and takes U16.
    static constexpr S order[4][3] = {
        {S::U16, S::F32, S::F16}, {S::F32, S::U8, S::F16}, {S::F32, S::U16, S::U8}, {S::F16, S::U16, S::U8}};
    for (S t : order[static_cast<unsigned>(s)])
      if (listed(c.samples, t)) {
        out_s = t;
        break;
      }
  }
  return {out_s, out_l};
}

}  // namespace fidelity

std::vector<FidelityWarning> fidelity_warnings_with(const Image& image, Format f, const EncodeOptions& options) {
  using K = FidelityWarning::Kind;
  std::vector<FidelityWarning> out;
  // A refusal makes the other losses meaningless, so this warning is returned alone. TooLarge
  // below does not stop the rest.
  if (f == Format::Avif || f == Format::Heif) {
    FidelityWarning w = FidelityWarning::of(K::NotWritable);
    w.format = f;
    out.push_back(w);
    return out;
  }
  if (const auto lim = side_limit(f); lim && (image.width > *lim || image.height > *lim))
    {
    FidelityWarning w = FidelityWarning::of(K::TooLarge);
    w.max_width = w.max_height = *lim;
    out.push_back(w);
  }

  const SampleType s0 = image.sample;
  const ChannelLayout l0 = image.layout;
  auto [s1, l1] = fidelity::plan(s0, l0, f);
  // A form number up to Pfm replaces the general plan; a larger one leaves the plan as it is.
  if (f == Format::Pnm && options.pnm_form <= static_cast<std::uint8_t>(pnm::PnmForm::Pfm))
    std::tie(s1, l1) = pnm::form_plan(static_cast<pnm::PnmForm>(options.pnm_form), s0, l0, {s1, l1});
  // U8 fits in every other type, and U16 and F16 fit in F32. Other changes count as a reduction,
  // even U16 to F16, whose significand is shorter than 16 bits.
  const bool widening = s0 == SampleType::U8 || ((s0 == SampleType::U16 || s0 == SampleType::F16) && s1 == SampleType::F32);
  if (s1 != s0 && !widening) {
    FidelityWarning w = FidelityWarning::of(K::Depth);
    w.from = s0;
    w.to = s1;
    out.push_back(w);
  }
  if (is_float(s0) && !is_float(s1) && any_out_of_range(image)) out.push_back(FidelityWarning::of(K::HdrClipped));
  // The two alpha checks exclude each other, so the alpha samples are scanned at most once.
  if (has_alpha(l0) && !has_alpha(l1)) {
    // Fully opaque alpha carries nothing, so dropping it gives no warning.
    if (any_translucent(image)) out.push_back(FidelityWarning::of(K::AlphaDiscarded));
  } else if (f == Format::Gif && has_alpha(l1) && has_alpha(l0) && any_translucent(image)) {
    out.push_back(FidelityWarning::of(K::AlphaBinary));
  }
  const ColorFamily f0 = colour_family(l0), f1 = colour_family(l1);
  if (f0 == ColorFamily::Rgb && f1 == ColorFamily::Gray) out.push_back(FidelityWarning::of(K::Grayscale));
  if (f0 == ColorFamily::Cmyk && f1 != ColorFamily::Cmyk) {
    FidelityWarning w = FidelityWarning::of(K::CmykConverted);
    w.layout = l1;
    out.push_back(w);
    // CMYK to gray reports both the conversion and the loss of colour.
    if (f1 == ColorFamily::Gray) out.push_back(FidelityWarning::of(K::Grayscale));
  }
  const Caps& c = caps(f);
  if (f == Format::Gif)
    out.push_back(FidelityWarning::of(K::Palette));
  else if (c.lossy || (f == Format::WebP && !options.webp_lossless))
    out.push_back(FidelityWarning::of(K::Lossy));
  // A profile describes one colour family, so it is reported as dropped when the family changes,
  // even if the format can store profiles.
  if (image.icc && options.embed_icc && (!c.icc || f0 != f1)) out.push_back(FidelityWarning::of(K::IccDropped));

  if (options.keep_metadata) {
    const Metadata& m = image.metadata;
    if (m.exif && !c.exif) out.push_back(FidelityWarning::of(K::ExifDropped));
    if (m.xmp && !c.xmp) out.push_back(FidelityWarning::of(K::XmpDropped));
    if (f == Format::Jpeg) {
      // Whether the metadata fits is decided by building the real segment, so the size rule stays
      // in the JPEG code alone.
      if (m.exif && !jpeg::exif_segment(*m.exif, std::nullopt))
        out.push_back(FidelityWarning::too_large_metadata("EXIF", m.exif->size()));
      if (m.xmp && !jpeg::xmp_segment(*m.xmp, std::nullopt))
        out.push_back(FidelityWarning::too_large_metadata("XMP", m.xmp->size()));
    }
    if (m.resolution && !c.resolution) out.push_back(FidelityWarning::of(K::ResolutionDropped));
    if (!m.text.empty() && !c.text) out.push_back(FidelityWarning::of(K::TextDropped));
  }
  return out;
}

}  // namespace brevanto::codecs
