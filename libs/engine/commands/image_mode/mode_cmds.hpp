// The Image › Mode commands that change what a document is made of, and the arbitrary
// canvas rotation, one command family (`specs`, in registration order):
//   "image.rotation.arbitrary"  turns the whole canvas by any angle onto a canvas that holds
//                               it, one undo step "Rotate Canvas" (transform/canvas_rotation.cpp,
//                               beside the layer transforms it drives)
//   "image.mode.indexedColor"   flattens into one layer of palette colours and the colour
//                               table, "Indexed Color" (mode/indexed_color.cpp)
//   "image.mode.colorTable"     edits an Indexed document's table and re-maps its pixels,
//                               "Color Table" (mode/indexed_color.cpp)
//   "image.mode.bitmap"         flattens a Grayscale document into black and white,
//                               "Bitmap" (mode/bitmap_mode.cpp)
//   "image.mode.duotone"        gives a Grayscale or Duotone document its one to four inks,
//                               "Duotone" (mode/duotone.cpp)
// Each handler reads its parameters through its row's record (mode/mode_records.hpp) and
// refuses with the texts listed below; the `_with` forms take the record read.
// Every handler changes the document through one edit transaction or not at all.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/mode.hpp"
#include "geom/geom.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
struct CommandSpec;
struct Interrupt;
namespace transform {
enum class Interp : std::uint8_t;  // algo/transform/warp.hpp
}
namespace commands {
struct FamilyServices;
}

namespace mode_cmds {

// The rows' parameter records (mode/mode_records.hpp).
struct RotateArbitraryParams;
struct IndexedColorParams;
struct ColorTableParams;
struct BitmapParams;
struct DuotoneParams;

using Rgb8 = std::array<std::uint8_t, 3>;

// The family's five rows, in the order above.
std::vector<CommandSpec> specs();
// Fills the services entry of the canvas rotation (commands/family_services.hpp), which a
// rotated Crop calls.
void provide(commands::FamilyServices& services);

// The enable tests: "no document open", or the mode the command needs followed by " (the
// document is {Mode})": Indexed Color for Grayscale, Indexed, RGB, CMYK, Lab and Duotone
// ("Indexed Color needs an RGB or Grayscale image"), Color Table for Indexed ("Color Table
// needs an Indexed Color image"), Bitmap for Grayscale ("Bitmap needs a Grayscale image
// (Image › Mode › Grayscale first)"), Duotone for Grayscale and Duotone ("Duotone needs a
// Grayscale image (Image › Mode › Grayscale first)"). A handler called past dispatch fails
// with the same text.
std::optional<std::string> indexed_enabled(const Session& s);
std::optional<std::string> table_enabled(const Session& s);
std::optional<std::string> bitmap_enabled(const Session& s);
std::optional<std::string> duotone_enabled(const Session& s);

// ---- Indexed Color and Color Table ------------------------------------------------------

// Parameters (null or a non-object: all defaults), read in this order; a value of another
// JSON type takes the default except for "colors":
//   "palette"  a palette id (algo/quantize/palette.hpp), default "selective"; another text:
//              "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"
//   "forced"   "none", "blackWhite" (or "blackAndWhite"), "primaries", "web"; default
//              blackWhite; another text: "forced: none|blackWhite|primaries|web"
//   "dither"   "none", "diffusion", "pattern", "noise"; default diffusion; another text:
//              "dither: none|diffusion|pattern|noise"
//   "colors"   an integral number 2..256, default 256; anything else given (null too):
//              "colors must be an integer from 2 to 256"
//   "amount"   a number clamped to 0..100, default 75
//   "transparency"  a boolean, default true
// The palette builder's refusal is passed on as the command's parameter error. Result
// {"colors": entries, "transparentIndex": index or null}.
std::expected<json::Value, EngineError> indexed_color(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> indexed_color_with(Session& s, const IndexedColorParams& params);

// Parameters applied in the order "table" (a preset name or "custom"), "colors" (an array
// of colours replacing the list), "entries" ({"index": colour}), "transparent" (null, or an
// index below the entry count). Refusals: "unknown table `{}`", "colors: [\"#rrggbb\" |
// [r, g, b], …]", "a color table has 1 to 256 entries", "entry index `{}`", "entry {}: bad
// colour", "entry {} is past the table ({} entries)"; Failed "the document has no color
// table". An unchanged table changes nothing and records no step. Result {"colors":
// ["#rrggbb", …], "transparent": index or null}.
std::expected<json::Value, EngineError> color_table(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> color_table_with(Session& s, const ColorTableParams& params);

// "web", "systemMac" (and "system"), "systemWindows", "grayscale", "spectrum", "blackBody";
// nothing for any other name.
std::optional<std::vector<Rgb8>> preset_table(std::string_view name);

// An array of three or more numbers (rounded, clamped to 0..255), or a text of six hex
// digits after any number of "#" (a pair may start with "+"); nothing otherwise.
std::optional<Rgb8> parse_color(const json::Value& v);

// Replaces the document's content by one 8-bit pixel layer of the composite `rgba` (four
// floats per canvas pixel, row by row): RGB with alpha for Indexed, Grayscale with alpha
// for Bitmap; named `name`, locked as a Background when `background`; made active. Alpha
// channels become 8-bit Grayscale; the quick mask, colour table and duotone settings go.
// Fails only when the surface can't be allocated.
std::expected<void, EngineError> single_layer(Document& doc, std::optional<LayerId>& active, ColorMode mode,
                                              std::span<const float> rgba, std::string_view name, bool background);

// The invalid-parameters error of a command.
EngineError bad(std::string_view id, std::string_view message);

// ---- Bitmap ---------------------------------------------------------------------------

// "method" "threshold" (or "threshold50"), "pattern", "diffusion" (default), "halftone";
// another text: "method `{}` (threshold|pattern|diffusion|halftone)". For halftone only:
// "frequency" lines per inch clamped to 1..999 (53), "shape" round (default), ellipse,
// line, square, diamond, cross, another text "shape: round|ellipse|line|square|diamond|cross",
// "angle" degrees (45). Result null.
std::expected<json::Value, EngineError> bitmap(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> bitmap_with(Session& s, const BitmapParams& params);

// ---- Duotone --------------------------------------------------------------------------

// "type" monotone, duotone (default), tritone, quadtone; another text: "type `{}`
// (monotone|duotone|tritone|quadtone)". "inks" an array of ink objects {"name", "color",
// "curve": [[in, out], …] in 0..100}; present and no array: "inks: [{\"name\",\"color\":
// \"#rrggbb\",\"curve\":[[in,out],…] (0..100)}, …]". Result {"inks": [names]}.
std::expected<json::Value, EngineError> duotone(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> duotone_with(Session& s, const DuotoneParams& params);

// The first n (1..4) default inks: Black, Warm Brown, Gold, Slate Blue, straight curves.
std::vector<mode::DuotoneInk> default_inks(std::size_t n);

// A Duotone document with ink settings as it is shown: a copy with an adjustment layer
// "Duotone" on top, a gradient map of the inks' colours at 33 grey levels; nothing for
// any other document (the caller shows the document itself). Never stored.
std::optional<Document> display_document(const Document& doc);

// ---- Arbitrary rotation ---------------------------------------------------------------

// "angle" degrees (a number; another type counts as 0), refused beyond ±3600 or not finite
// with "angle out of range"; "direction" "cw" (default) or "ccw", another text "direction
// `{}` (cw|ccw)"; "interpolation" nearest (or nearestNeighbor), bilinear, anything else
// bicubic. A whole number of turns changes nothing. Result {"width", "height"} of the
// canvas afterwards (null and null without a document and nothing to turn).
std::expected<json::Value, EngineError> rotate_arbitrary(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> rotate_arbitrary_with(Session& s, const RotateArbitraryParams& params);
// The turn a rotated Crop runs before it cuts the canvas to `kept` (turned canvas
// coordinates) and deletes what lies outside: the same edit, except that the pixels of
// pixel layers (the Background's included) are resampled only inside `kept`, since the cut
// drops the rest of them, and stored with its corner at (0, 0), where the cut puts them (the
// cut leaves them be: crop_doc with `pixels_placed`). Masks, channels, the Quick Mask and the
// cached renderings of other layers are turned whole, as the cut keeps them whole.
// Whether a valid rotation with these parameters turns the canvas at all: an angle that
// comes to a whole turn (as a 32-bit float) leaves the document as it is.
bool rotation_turns(const RotateArbitraryParams& params);
std::expected<json::Value, EngineError> rotate_arbitrary_kept(Session& s, const RotateArbitraryParams& params,
                                                              const Rect& kept);
// The turn the command's job runs: the canvas of `doc` turned by `angle` degrees clockwise
// about its centre onto a canvas that holds the turned image, the Background's new corners
// in `fill` (the document's render format). Every surface is warped in bands of tile rows:
// the interrupt is read between bands and told the share of the turn done after each (one
// share for each top-level layer, alpha channel, the Quick Mask and the selection), each
// report above the one before. A cancel answers EngineError::cancelled and leaves `doc`
// part-turned, for the caller to drop. With `kept`, the pixels of pixel layers are
// resampled only inside it and stored with its corner at (0, 0) (rotate_arbitrary_kept).
std::expected<void, EngineError> turn_canvas(Document& doc, double angle, transform::Interp interp,
                                             const std::vector<float>& fill, const Interrupt& interrupt,
                                             const std::optional<Rect>& kept = std::nullopt);

}  // namespace mode_cmds
}  // namespace brevanto
