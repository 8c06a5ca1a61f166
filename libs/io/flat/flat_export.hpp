// Documents as flat images: a single plain pixel layer copied as stored, anything else
// composited band by band and converted to samples on the parallel pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "codecs/image.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "io/records.hpp"

namespace brevanto {
class Surface;
enum class Intent : std::uint8_t;
namespace profile {
struct Profile;
}
}  // namespace brevanto

namespace brevanto::io {

// The surface of the document's only layer when it can be written as it is stored:
// visible, fully opaque settings, no masks or effects, Normal or Pass Through, no channel
// restriction or Blend If, raster with alpha in the document's depth and storage mode.
const Surface* single_layer(const Document& doc);

// An empty buffer able to hold pixels x channels x bytes_per_sample bytes; "image too
// large" when the product overflows, "not enough memory for a N MB image" when it exceeds
// `budget` (by default the memory budget of the moment, base/memory_budget.hpp) or cannot
// be reserved.
std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::uint64_t pixels, std::uint64_t channels,
                                                            std::uint64_t bytes_per_sample);
std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::uint64_t pixels, std::uint64_t channels,
                                                            std::uint64_t bytes_per_sample,
                                                            std::uint64_t budget);

// The document as one flat Image with its profile and metadata; warnings are appended.
std::expected<codecs::Image, IoError> document_to_image(const Document& doc, std::vector<std::string>& warnings);

// The JPEG export_flat writes for an 8-bit RGB or Grayscale document whose composite is
// opaque, without holding its pixels: its size, profile, metadata and resolution are the
// document's (its layers are not read) and its rows, packed colour samples, come from
// `rows` as the encoder reaches them. The fidelity warnings are the export's (a size
// beyond the format's stops it as Unsupported with their text, before any row is asked
// for); other documents are refused as Unsupported.
std::expected<ExportResult, IoError> export_jpeg_rows(const Document& doc, const ExportOptions& options,
                                                      const codecs::jpeg::RowReader& rows);

// The image with every pixel laid over white (no ink for CMYK) and its alpha dropped;
// the sample type, profile and metadata stay.
std::expected<codecs::Image, IoError> matte_over_white(const codecs::Image& image);

// The fidelity warnings of the target, then the bytes: NotWritable and TooLarge stop the
// export as Unsupported with their text, every other warning is appended.
std::expected<ExportResult, IoError> encode_image(const codecs::Image& image, codecs::Format format,
                                                  const ExportOptions& options, std::vector<std::string> warnings);

// Colour conversions of flat images through the colour engine, always on its full
// pipeline. Nothing (no conversion needed) when the source and target profiles render
// alike; the result carries no profile. Engine errors are Unsupported with their text.
// `convert_rgb` takes the image's own RGB profile (else built-in sRGB) and gives nothing
// for layouts other than Rgb/Rgba; `convert_gray` takes the image's own gray profile (else
// built-in sGray), relative colorimetric without black-point compensation, as F32, and
// gives nothing for layouts other than Gray/GrayA. Alpha passes unchanged.
std::expected<std::optional<codecs::Image>, IoError> convert_from(const codecs::Image& image,
                                                                  const profile::Profile& source,
                                                                  const profile::Profile& target, Intent intent,
                                                                  bool black_point, codecs::SampleType sample);
std::expected<std::optional<codecs::Image>, IoError> convert_rgb(const codecs::Image& image,
                                                                 const profile::Profile& target, Intent intent,
                                                                 bool black_point, codecs::SampleType sample);
std::expected<std::optional<codecs::Image>, IoError> convert_gray(const codecs::Image& image,
                                                                  const profile::Profile& target);

// A Cmyk/CmykA image as Rgb/Rgba in sRGB (relative colorimetric, black-point compensation)
// from its own CMYK profile, else the built-in coated CMYK; F16 becomes F32, other sample
// types stay; the result carries the built-in sRGB profile. Other layouts are refused.
std::expected<codecs::Image, IoError> cmyk_image_to_srgb(const codecs::Image& image);

// A document written as one flat image file: Duotone documents through their inks as RGB,
// Indexed documents as palette PNGs, anything else flattened and adapted to what the
// format holds: transparency over white, CMYK to sRGB, linear light for OpenEXR and
// Radiance HDR, sRGB for formats that cannot embed a profile. A Targa's alpha follows
// tga_image (io/tga/tga.hpp).
std::expected<ExportResult, IoError> export_flat(const Document& doc, codecs::Format format,
                                                 const ExportOptions& options);

}  // namespace brevanto::io
