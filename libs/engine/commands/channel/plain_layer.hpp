// The one layer whose pixels are the document's composite: a document of exactly one
// visible raster layer at full opacity and fill, without masks or enabled effects, whose
// pixels are in the document's pixel mode. Readers of the flattened image take its samples
// directly instead of rendering (exact, and no trip through RGB for CMYK and Lab).
#pragma once

namespace brevanto {

struct Document;
struct Layer;

namespace channel_cmds {

// That layer, or null when the document has no such layer.
const Layer* plain_layer(const Document& doc);

}  // namespace channel_cmds
}  // namespace brevanto
