// The artboard commands: a new board, a board made from a top-level group or from the
// selected layers, editing a board's rectangle, background, preset and name, clearing the
// guides inside the active board, and exporting boards to image files and to a multi-page
// PDF. Boards are top-level groups carrying artboard settings; every edit is one undo step
// of the session, and the exports record none.
//
// Refusal texts (InvalidParams "invalid parameters for `{id}`: {message}"):
//   board_rect     "the artboard size must be positive (width = {w}, height = {h})",
//                  "the artboard [x, y, width, height] = [{x}, {y}, {w}, {h}] reaches outside
//                  the 32-bit coordinate range (-2147483648..=2147483647)"
//   rect_param     ""rect" must be [x, y, width, height] with a positive size", and
//                  "`x` = {value} is outside the 32-bit coordinate range" (also `y`)
//   presets        "unknown preset `{text}`"
//   background     "unknown background `{text}` (white|black|transparent|custom)"
//   new board      "no room for a new artboard right of the rightmost one (its right edge is
//                  x = {x1}); pass "x" to place it"
//   edit board     "no artboard selected", "the layer is not an artboard", "moving the
//                  artboard with its contents by ({dx}, {dy}) is outside the 32-bit range;
//                  move it in smaller steps or pass "moveContents": false"
//   exports        "missing "output"", "missing "path"", "no matching artboards"
// Plain failures: "no active layer", "artboards are made from a top-level layer group",
// "select layers that are not in an artboard", "Artboard from Layers would nest layers
// deeper than 100 groups", "no artboard selected" (clear guides), "artboard `{name}` at
// ({x0}, {y0}) is too far from the origin to export", "page.jpg: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/annex.hpp"
#include "raster/surface.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

struct Document;

namespace artboard_cmds {

using Result = std::expected<json::Value, EngineError>;

// The keys every command that reads a rectangle and a background takes.
struct BoardKeys {
  std::optional<json::Value> rect;
  commands::Given<std::optional<std::int32_t>> x, y;
  std::optional<double> width, height;
  std::optional<json::Value> background;
  std::optional<json::Value> color;
  template <class Self, class V>
  static void rect_fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "rect", .takes = record::json_type::sequence}, self.rect);
    v.opt("x", self.x);
    v.opt("y", self.y);
    v.opt("width", self.width);
    v.opt("height", self.height);
  }
  template <class Self, class V>
  static void background_fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "background", .takes = record::json_type::string},
          self.background);
    v.opt(commands::Param{.key = "color",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
  }
};

struct NewParams : BoardKeys {
  std::optional<std::string> preset;
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    rect_fields(self, v);
    v.opt("preset", self.preset);
    v.opt("name", self.name);
    background_fields(self, v);
  }
};

struct FromGroupParams : BoardKeys {
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    background_fields(self, v);
  }
};

struct FromLayersParams : BoardKeys {
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
    background_fields(self, v);
  }
};

struct SetParams : BoardKeys {
  std::optional<LayerId> layer;
  std::optional<std::string> preset;
  std::optional<std::string> name;
  bool move_contents = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    rect_fields(self, v);
    v.opt("preset", self.preset);
    background_fields(self, v);
    v.opt("name", self.name);
    v.opt("moveContents", self.move_contents);
  }
};

struct FilesParams : file_cmds::ToFilesParams {
  std::optional<json::Value> artboards;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    lead_fields(self, v);
    v.opt(
        commands::Param{
            .key = "artboards", .own_type_rule = true, .takes = record::json_type::sequence},
        self.artboards);
    save_fields(self, v);
  }
};

struct PdfParams {
  std::optional<json::Value> path;
  std::optional<json::Value> artboards;
  std::optional<double> quality;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .own_type_rule = true, .takes = record::json_type::string},
          self.path);
    v.opt(
        commands::Param{
            .key = "artboards", .own_type_rule = true, .takes = record::json_type::sequence},
        self.artboards);
    v.opt("quality", self.quality);
  }
};

// The seven rows in their order.
std::vector<CommandSpec> specs();

// The device-size preset whose name equals `text` ASCII case-insensitively.
std::optional<std::pair<std::uint32_t, std::uint32_t>> preset_size(std::string_view text);
// The names of the preset table, in its order.
std::vector<std::string_view> preset_names();

// The board {x, y, x + width, y + height}, or the refusal for command `id`.
std::expected<Rect, EngineError> board_rect(std::string_view id, std::int64_t x, std::int64_t y, std::int64_t width,
                                            std::int64_t height);
// The rectangle the keys give over the defaults.
std::expected<Rect, EngineError> rect_param(std::string_view id, const BoardKeys& keys, std::int64_t x, std::int64_t y,
                                            std::int64_t width, std::int64_t height);
// The background the keys give, nothing when they give none.
std::expected<std::optional<comps::ArtboardBackground>, EngineError> background_param(std::string_view id,
                                                                                     const BoardKeys& keys);
// "Artboard N" for the smallest N from 1 that no board is named.
std::string next_artboard_name(const Document& doc);
// The board that holds the layer (its top-level ancestor, when that is a board), or nothing.
std::optional<LayerId> artboard_of(const Document& doc, LayerId layer);

// The board as a document of its own: its group alone, moved so that the board's corner is
// the origin, with the guides inside it and the document's paths, slices and notes moved
// by the same offset; no channels, selection, Quick Mask or comps. Nothing when `board` is
// no group carrying artboard settings.
std::expected<std::optional<Document>, EngineError> artboard_document(const Document& doc, LayerId board);
// The board documents to export, top of the stack first, kept to the ids of "artboards"
// when it is given; an "artboards" that is no list of ids is refused as a parameter of
// the command `id`.
std::expected<std::vector<Document>, EngineError> chosen_documents(const Document& doc,
                                                                   const std::optional<json::Value>& artboards,
                                                                   std::string_view id);

// One PDF page: the board's pixel size, the source document's resolution, a JPEG file.
struct PdfPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
  std::vector<std::uint8_t> image;
};
// The PDF of one raster page per record: catalog, page tree, then page, content and image
// objects for each page.
std::vector<std::uint8_t> raster_pdf(const std::vector<PdfPage>& pages);

// A PDF page's image: the board document's composite over its canvas flattened onto
// white (each channel 1 - a + a x c), as the JPEG of an 8-bit RGB document of 72 ppi at
// `quality` (0..12) through the shared encoder. The canvas is rendered `rows` rows at a
// time (rounded up to whole 256-pixel tile rows) straight into the encoder, so that one
// band of pixels and the compressed bytes are all it holds whatever the board's size; a
// board larger than JPEG holds fails before anything is rendered ("page.jpg: {reason}"),
// and so does a band that cannot be rendered (the renderer's or the allocation's message).
std::expected<std::vector<std::uint8_t>, EngineError> page_jpeg(const Document& board, double quality,
                                                                std::int64_t rows);

Result artboards_to_files(Session& s, const FilesParams& p);
Result artboards_to_pdf(Session& s, const PdfParams& p);

}  // namespace artboard_cmds
}  // namespace brevanto
