// The File menu's engine commands and the engine's file services.
//
// The services are the one road by which engine commands read, import, export and write
// files: read_file goes through the store's whole-file read (regular files only, sized from
// the file's length, so a named pipe or a device is refused at once instead of blocking the
// session thread), import through the import front door (open_file_as through the open
// road of open_job.hpp, which maps a large file rather than reading it), encode through
// the export front door, write_file through the store's atomic write. Failures name the
// file first: "{path}: {error}" when reading or exporting, "{name}: {error}" when importing.
//
// The commands' parameters are records (commands/params/param_record.hpp): a value of
// another JSON type counts as absent; "path" is required text, refused with
// `missing "path"` when it is not a non-empty string.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/link_stamp.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct OpenSettings;

class Session;
struct Document;

namespace file_cmds {

using Result = std::expected<json::Value, EngineError>;

// ---- Services -------------------------------------------------------------------------

// The whole file through the store's read (pieces of 64 MiB); "{path}: {error}" on any
// failure, a path that is not a regular file included.
std::expected<std::vector<std::uint8_t>, EngineError> read_file(std::string_view path);

// The bytes imported under `name` (its extension steers detection; SVG groups deeper than
// 100 rasterized), warnings dropped. "{name}: {error}"; a result that is only a .af*
// file's embedded preview is refused with kPreviewOnly after the name.
std::expected<Document, EngineError> import(std::string_view name, std::span<const std::uint8_t> bytes);

inline constexpr std::string_view kPreviewOnly =
    "only this Affinity file's embedded preview could be read; open it with File › Open to see "
    "the warning, or export PSD or PNG from Affinity before using it here";

// The lower-case (ASCII) extension of the path's last component ("/" and "\" both
// separate); none without a dot, with the dot first or last in the component.
std::optional<std::string> extension(std::string_view path);

// The path's last component (after the last "/" or "\"), or the whole text.
std::string_view last_component(std::string_view path);

// The last component without its extension (cut before its last dot unless that dot is
// the component's first character).
std::string_view stem(std::string_view path);

// The open road's settings for Open As and Revert: the SVG group depth of the engine's
// imports (100), the Memory usage preference, and a reader's failure named
// ("{name}: {error}").
OpenSettings command_open_settings(const Session& s);

// The file at `path` opened as a new active document (Open As) through the open road:
// decoded under `path`, or, with an override, under the stem "." override (leading dots
// removed). A ".psdt" path opens as the first free "Untitled-N" without a path; otherwise
// the document is named by the path's last component and gets `path` as its own unless the
// import is import-only. {"document", "color", "warnings"}.
Result open_file_as(Session& s, const std::string& path, std::optional<std::string_view> override_format);
// The same for bytes in memory named by `path`; the document gets `source` as its path.
Result open_bytes_as(Session& s, std::string_view path, std::span<const std::uint8_t> bytes,
                     std::optional<std::string_view> override_format,
                     std::optional<std::string_view> source);

// Targa depth: automatic (none), 24 or 32.
enum class TgaBits : std::uint8_t { Bits24 = 24, Bits32 = 32 };

// The save options' keys as every command that writes image files takes them.
inline constexpr commands::Param kQualityKey{.key = "quality", .shown = "0..12?", .bare = true, .note = "JPEG"};
inline constexpr commands::Param kTiffLayersKey{.key = "tiffLayers", .note = "TIFF: keep the layers; flat by default"};
inline constexpr commands::Param kTgaBitsKey{
    .key = "tgaBits",
    .shown = "24|32?",
    .bare = true,
    .note =
        "TGA: 32 writes the alpha channel, or else the transparency, as the alpha; unset, 32 with "
        "an alpha "
        "channel or transparency, else 24",
    .own_type_rule = true,
    .takes = record::json_type::number};
struct SaveOptsParams {
  std::optional<double> quality;
  bool tiff_layers = false;
  std::optional<json::Value> tga_bits;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kQualityKey, self.quality);
    v.opt(kTiffLayersKey, self.tiff_layers);
    v.opt(kTgaBitsKey, self.tga_bits);
  }
};

// The save options every command that writes image files reads from its parameters.
struct SaveOpts {
  std::optional<double> quality;  // JPEG-style 0..12; none: not given
  bool tiff_layers = false;
  bool previews = true;
  std::optional<TgaBits> tga_bits;  // none: automatic

  // "quality" when a finite number, "tiffLayers" when a boolean, previews unless the
  // image-previews preference ("always", "never", "ask") is "never", "tgaBits" by
  // tga_bits_param.
  static std::expected<SaveOpts, EngineError> from_params(const json::Value& params,
                                                          std::string_view image_previews,
                                                          std::string_view id);
  // The same from the keys already read.
  static std::expected<SaveOpts, EngineError> from_record(const SaveOptsParams& keys,
                                                          std::string_view image_previews,
                                                          std::string_view id);
};

// "tgaBits": absent or null automatic, 24 or 32; anything else InvalidParams for `id`:
// "`tgaBits` must be 24 or 32, got {value}" (the value as JSON).
std::expected<std::optional<TgaBits>, EngineError> tga_bits_param(const json::Value& params,
                                                                  std::string_view id);
// The same for the value given (null: the key is absent).
std::expected<std::optional<TgaBits>, EngineError> tga_bits_value(const json::Value* value,
                                                                  std::string_view id);

// The session's image-previews preference as its stored word.
std::string_view image_previews_pref(const Session& s);

// The 1..100 quality of the export front door for a 0..12 quality: clamp, / 12 x 99 + 1,
// halves up.
std::uint8_t export_quality(double quality);

// The document exported for `path` (format from its extension) with the quality alone:
// bytes and warnings, or "{path}: {error}".
std::expected<std::pair<std::vector<std::uint8_t>, std::vector<std::string>>, EngineError> encode(
    const Document& doc, std::string_view path, std::optional<double> quality);

// Exports and writes atomically; the export's warnings, or its error, or the write's.
std::expected<std::vector<std::string>, EngineError> save_doc(const Document& doc, std::string_view path,
                                                              const SaveOpts& options);
std::expected<std::vector<std::string>, EngineError> save_doc(const Document& doc, std::string_view path,
                                                              std::optional<double> quality);

// Whether a plain Save may write back to the path: its extension is psd, psb, ora or qvelt
// and the export door writes it (io::writes).
bool saves_in_place(std::string_view path);

// The enable test of the rows that need an open document: "no document open".
std::optional<std::string> native_doc(const Session& s);
// Revert's: a saved path naming a regular file (links followed).
std::optional<std::string> can_revert(const Session& s);

// ---- Parameter records ----------------------------------------------------------------

inline constexpr std::string_view kRevertNote = "(reloads the saved file as one undoable step)";

struct CloseOthersParams {
  commands::DocumentKey document;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "document",
                          .shown = "index?",
                          .bare = true,
                          .note = "the one to keep; default active",
                          .unknown = "no document {index}"},
          self.document);
  }
};

struct RevealParams {
  commands::DocumentKey document;
  bool dry_run = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "document",
                          .shown = "index?",
                          .bare = true,
                          .note = "default active",
                          .unknown = "document {index} has no saved file"},
          self.document);
    v.opt("dryRun", self.dry_run);
  }
};

struct OpenAsParams {
  std::optional<std::string> path;
  std::optional<json::Value> as;
  std::optional<json::Value> format;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .shown = "str", .bare = true, .own_type_rule = true}, self.path);
    v.opt(commands::Param{.key = "as",
                          .shown = R"("psd|png|jpg|tiff|…"?)",
                          .bare = true,
                          .note = "decode as this format",
                          .takes = record::json_type::string},
          self.as);
    // "format" is the older spelling of "as", read only when "as" is absent; the summary
    // shows the current spelling alone.
    v.hidden("format", self.format);
  }
};

struct SaveACopyParams {
  std::optional<std::string> path;
  std::optional<double> quality;
  bool layers = true;
  bool tiff_layers = false;
  std::optional<json::Value> tga_bits;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .shown = "str", .bare = true, .note = "format from the extension", .own_type_rule = true}, self.path);
    v.opt(kQualityKey, self.quality);
    v.opt("layers", self.layers);
    v.opt(kTiffLayersKey, self.tiff_layers);
    v.opt(kTgaBitsKey, self.tga_bits);
  }
};

// "file.placeEmbedded": the file's picture as a new layer above the active one. Fitting
// and the kind of layer default to the General preferences.
inline constexpr std::string_view kFitNote = "default: Preferences > General > Resize Image During Place";
struct PlaceEmbeddedParams {
  std::optional<std::string> path;
  std::optional<double> scale;
  std::optional<bool> fit;
  std::optional<bool> smart_object;
  std::optional<json::Value> center;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .shown = "str", .bare = true, .own_type_rule = true}, self.path);
    v.opt(commands::Param{.key = "scale", .shown = "%?", .bare = true, .note = "default: fit when larger than the canvas"},
          self.scale);
    v.opt(commands::Param{.key = "fit", .note = kFitNote}, self.fit);
    v.opt(commands::Param{.key = "smartObject",
                          .note = "default: Preferences > General > Always Create Smart Objects When Placing"},
          self.smart_object);
    v.opt(
        commands::Param{
            .key = "center", .shown = "[x,y]?", .bare = true, .takes = record::json_type::sequence},
        self.center);
  }
};

// "file.placeLinked": always a smart object that keeps the path.
struct PlaceLinkedParams {
  std::optional<std::string> path;
  std::optional<double> scale;
  std::optional<bool> fit;
  std::optional<json::Value> center;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .shown = "str", .bare = true, .own_type_rule = true}, self.path);
    v.opt(commands::Param{.key = "scale", .shown = "%?", .bare = true}, self.scale);
    v.opt(commands::Param{.key = "fit", .note = kFitNote}, self.fit);
    v.opt(
        commands::Param{
            .key = "center", .shown = "[x,y]?", .bare = true, .takes = record::json_type::sequence},
        self.center);
  }
};

// Places the bytes of the file shown as `name` (its layer name, embedded source name and
// format hint) into the active document as one undo step, "Place Linked" with a link
// path, else "Place Embedded". `params` as "file.placeEmbedded" takes them (the interface
// passes {}). {"layer", "scale" (percent), "bounds" [x0, y0, x1, y1], "smartObject"}.
// A scale whose picture would exceed the resampling budget, or a placement whose bounds
// leave the 32-bit coordinates, is refused and nothing changes. `read_stamp` is the linked
// file's stamp taken before its bytes were read: the linked-file watch compares the file
// with it at its first look (without it, that look only remembers the file).
Result place_bytes(Session& s, std::string_view name, std::span<const std::uint8_t> bytes,
                   std::optional<std::string_view> link_path, const json::Value& params,
                   const std::optional<link_watch::Stamp>& read_stamp = std::nullopt);

// ---- Handlers -------------------------------------------------------------------------

Result close_all(Session& s, const commands::NoParams& p);
Result close_others(Session& s, const CloseOthersParams& p);
Result reveal_in_finder(Session& s, const RevealParams& p);
Result revert(Session& s, const commands::NoParamsNoted<kRevertNote>& p);
Result open_as(Session& s, const OpenAsParams& p);
Result save_a_copy(Session& s, const SaveACopyParams& p);
Result place_embedded(Session& s, const PlaceEmbeddedParams& p);
Result place_linked(Session& s, const PlaceLinkedParams& p);

// The rows of the File command table that this build holds, in table order.
std::vector<CommandSpec> specs();

}  // namespace file_cmds
}  // namespace brevanto
