// Documents as flat images: a single plain pixel layer copied as stored, anything else
// composited band by band and converted to samples on the parallel pool.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "codecs/image.hpp"
#include "io/records.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::io {

// The surface of the document's only layer when it can be written as it is stored:
// visible, fully opaque settings, no masks or effects, Normal or Pass Through, no channel
// restriction or Blend If, raster with alpha in the document's depth and storage mode.
const Surface* single_layer(const Document& doc);

// An empty buffer able to hold pixels x channels x bytes_per_sample bytes; "image too
// large" when the product overflows, "not enough memory for a N MB image" when it cannot
// be reserved.
std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::uint64_t pixels, std::uint64_t channels,
                                                            std::uint64_t bytes_per_sample);

// The document as one flat Image with its profile and metadata; warnings are appended.
std::expected<codecs::Image, IoError> document_to_image(const Document& doc, std::vector<std::string>& warnings);

// The image with every pixel laid over white (no ink for CMYK) and its alpha dropped;
// the sample type, profile and metadata stay.
std::expected<codecs::Image, IoError> matte_over_white(const codecs::Image& image);

// The fidelity warnings of the target, then the bytes: NotWritable and TooLarge stop the
// export as Unsupported with their text, every other warning is appended.
std::expected<ExportResult, IoError> encode_image(const codecs::Image& image, codecs::Format format,
                                                  const ExportOptions& options, std::vector<std::string> warnings);

// A document written as one flat image file: Indexed documents as palette PNGs, anything
// else flattened and adapted to what the format holds (transparency over white).
// Colour-managed steps (CMYK and profile conversion, linear light for OpenEXR and Radiance
// HDR) and the Duotone route join when the colour engine does; until then CMYK reaches the
// writers, whose plan converts it by formula and says so. A Targa's alpha follows
// tga_image (io/tga/tga.hpp).
std::expected<ExportResult, IoError> export_flat(const Document& doc, codecs::Format format,
                                                 const ExportOptions& options);

}  // namespace brevanto::io
