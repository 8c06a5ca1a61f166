// OpenRaster documents: a ZIP archive holding a stored "mimetype" entry, "stack.xml" with
// the layer tree, one PNG per layer under "data/", "mergedimage.png" and a thumbnail.
//
// The reader is written for untrusted files. It reads only entries of the archive it is
// given, found by their exact names: layer paths that are absolute, carry a URL scheme
// or a drive letter, or climb out with "..", are refused. stack.xml may hold no document
// type declaration (so no entity can be declared). Entry sizes (one layer entry 512 MiB,
// the layer entries together 2 GiB, so that directory records sharing one compressed
// stream cannot inflate it without end), the canvas, offsets, the number of elements, the
// nesting, the total of decoded pixels (1 GiB, charged 8 bytes a pixel) and the tiles
// the layer surfaces need (4 GiB at the document's depth, since thin images fill many
// tiles for few pixels) are bounded before anything is allocated for them. Failures are IoErrors of
// kind OpenRaster (nesting and cancellation have their own kinds); what leaves a usable
// document (an unknown blend mode, a missing layer image, an unknown element) is a
// warning.
//
// The writer stores every entry uncompressed: mimetype first, the layer PNGs, stack.xml,
// mergedimage.png, Thumbnails/thumbnail.png. Layers that are not pixels are rendered to
// pixels, masks and fill opacity are baked into them, and what the format cannot hold
// is left out with a warning.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/records.hpp"

namespace brevanto::io::ora {

// The warnings of one import or export: plain notes, each kept once, and layer warnings
// grouped by message, each layer name kept once per message.
class Warnings {
 public:
  void note(std::string text);
  void layer(std::string_view name, std::string_view message);
  // The notes in order, then one text per message in order of first appearance:
  // `message ("A", "B", "C", "D", "E" and N more)`.
  std::vector<std::string> finish() &&;

 private:
  std::vector<std::string> notes_;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups_;
};

std::expected<ImportResult, IoError> import_(std::string_view name, std::span<const std::uint8_t> bytes,
                                             const Interrupt& interrupt);

// Documents in RGB or Grayscale mode; others are refused as Unsupported.
std::expected<ExportResult, IoError> export_(const Document& doc);

// Fuzz entry point: any bytes through the reader; whether a document came back. Never
// crashes, whatever the bytes.
bool fuzz_import(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::io::ora
