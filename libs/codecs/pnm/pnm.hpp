// Netpbm and PFM without an outside library: P1 to P6 (plain and raw bitmaps, graymaps
// and pixmaps), P7 (PAM) and the float maps PF and Pf read; P5, P6, P7 and PF/Pf written.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/error.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs::pnm {

// What a Netpbm file of each extension holds: Any (".pnm") takes the image's layout and
// sample; the others write their one kind (P4, P5, P6, P7, PF/Pf) or refuse.
enum class PnmForm : std::uint8_t { Any, Pbm, Pgm, Ppm, Pam, Pfm };

// The form of a lower-case extension without its dot; Any for others.
PnmForm form_of_extension(std::string_view ext);
// The (sample, layout) a file of the form receives for an image of (s, l); for Any the
// format-wide plan's answer `planned` is kept.
std::pair<SampleType, ChannelLayout> form_plan(PnmForm form, SampleType s, ChannelLayout l,
                                               std::pair<SampleType, ChannelLayout> planned);

// The header's size, layout and sample type, checked against the limits.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits);
// The whole image. Samples are converted straight into the image's buffer, which is the
// only pixel allocation; a raw raster shorter than the header promises is refused first.
std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits);
// The image converted to (sample, layout) and written: F32 as PFM (Gray or Rgb, bottom row
// first, little-endian), U8 and U16 as P5 (Gray), P6 (Rgb) or P7 (the layouts with alpha
// and CMYK). No comments, no metadata. With the form Pbm the image must be opaque gray
// holding only black and white (U8 0 and 255) and is written as P4; other values are
// refused. Other forms take the (sample, layout) of form_plan.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, PnmForm form = PnmForm::Any);

}  // namespace brevanto::codecs::pnm
