// The Targa alpha convention: a 32-bit Targa's fourth channel is a saved alpha channel
// beside an opaque image, not layer transparency. Opening moves it into "Alpha 1" over an
// opaque, locked "Background"; the reverse step gives image-sequence frames their
// transparency back; saving decides from the depth option, the document's alpha channels
// and the image's transparency what the written alpha is. All three work in bands of at
// most 32 MiB of samples.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "codecs/image.hpp"
#include "io/records.hpp"

namespace brevanto::io {

// After a Targa decoded as Rgba became a one-layer document: the layer's alpha becomes
// the alpha channel "Alpha 1" (red, 50%, masked areas) and the layer an opaque
// "Background" with transparency and position locks. Leaves other documents alone.
void tga_alpha_to_channel(Document& doc);

// The reverse, for a document of exactly one raster layer with alpha and exactly one
// alpha channel that is not a spot colour: the channel becomes the layer's transparency,
// the layer "Layer 0" without locks, and the channel is removed. Otherwise no change.
void tga_alpha_channel_to_transparency(Document& doc);

// The image a Targa export writes, by the table of the depth option, the document's
// alpha channels (spot channels do not count) and the image's own transparency; the
// warnings of each case are appended.
std::expected<codecs::Image, IoError> tga_image(const Document& doc, codecs::Image image,
                                                std::optional<TgaBits> depth, std::vector<std::string>& warnings);

}  // namespace brevanto::io
