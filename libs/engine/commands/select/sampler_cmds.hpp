// Colour sampler points: up to ten fixed positions per open document, kept in its state
// (not in the document: neither saved nor undone), each reported with the composite pixel
// under it as RGB bytes and naive CMYK percentages. "view.colorSamplers.add", "move",
// "delete", "clear" and "list".
//
// Refusal texts: InvalidParams "`x` must be a finite number (document pixels)" (or `y`),
// "pass `index` (0-based)", "no sample point {index} (the document has {count})"; Failed
// "the sample point is outside the canvas", "Color Sampler limit reached: at most 10
// points per document"; NoActiveDocument.
#pragma once

#include <vector>

namespace brevanto {

struct CommandSpec;

namespace sampler_cmds {

// The five rows in registry order.
std::vector<CommandSpec> specs();

}  // namespace sampler_cmds
}  // namespace brevanto
