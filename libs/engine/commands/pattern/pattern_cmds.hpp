// The session's pattern library and its commands: the seven built-in patterns every
// library starts with (builtin), the library record, the pattern a command names by id or
// name (resolve, resolve_param, library_index), the copy of a pattern a document keeps
// once something in it uses the pattern (ensure_in_doc), the placement keys of a pattern
// fill (placement), the pattern fill layer (insert_fill_layer), and the commands that
// manage the library: Define Pattern, the pattern list, rename, delete, .pat import and
// export, New Fill Layer › Pattern and the brush texture.
//
// The library and the brush are session state: the library commands record no undo step.
// Only "Rename Pattern" (the active document's copies) and "New Pattern Fill Layer" change
// a document, each as one edit transaction. Patterns are shared values: a copy between the
// library, documents and results shares the pixel tiles.
//
// Refusal texts (InvalidParams of the command unless said otherwise):
//   resolve_param        "no pattern "{key}" (see pattern.list)"
//   library_index        "missing `pattern` (id or name)", "no library pattern "{key}""
//   edit.definePattern   NoActiveDocument, "the area is empty",
//                        "patterns are limited to 4000 × 4000 px"
//   pattern.rename       "missing `name`"
//   pattern.import       "missing `path` (.pat file)", the base64 "data" texts of
//                        preset_import::file_bytes; Failed "{path}: {reason}", the .pat
//                        reader's message, or "PAT files cannot be read in this build"
//   pattern.export       "missing `path`", "no pattern "{key}""; Failed with the .pat
//                        writer's or the file write's message, or "PAT files cannot be
//                        written in this build"
//   resolve_effect       InvalidParams of "layer.layerStyle.patternOverlay",
//                        "no pattern "{key}" (see pattern.list)"
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
namespace effects {
struct Effect;
}

// The session's pattern library: an ordered list shared by every open document, and the
// current pattern (the id a pattern command without "pattern" uses).
struct PatternLibrary {
  std::vector<pattern::Pattern> patterns;
  std::optional<std::string> current;

  // A new session's library: the built-in patterns, no current pattern.
  static PatternLibrary initial();
};

// The session's pattern library, made with PatternLibrary::initial on first use.
PatternLibrary& pattern_library(Session& s);

namespace pattern_cmds {

// Patterns of more pixels than this on either side are not defined from the image.
inline constexpr std::int64_t kMaxDefinedSide = 4000;

// "Checkerboard", "Diagonal Lines", "Dots", "Grid", "Bricks", "Weave" and "Paper Noise": small
// RGB 8-bit tiles without alpha computed from fixed formulas, so their ids are the same in
// every session.
std::vector<pattern::Pattern> builtin();

// Enable test: the library or the active document's pattern list is not empty; "no
// patterns" otherwise.
std::optional<std::string> has_pattern(const Session& s);

// The pattern named by `key` (a copy sharing the pixels): an empty key is the current
// pattern, else the library's first; any other key is looked for by id, name and display
// name in the active document's patterns, then in the library.
std::optional<pattern::Pattern> resolve(Session& s, std::string_view key);

// The pattern of the parameters' "pattern" (the empty key when that is not a text);
// InvalidParams of `id` "no pattern "{key}" (see pattern.list)" when there is none.
std::expected<pattern::Pattern, EngineError> resolve_param(Session& s, std::string_view id,
                                                           const json::Value& params);

// The library position of the pattern `key` names, looked for in the library only (by id,
// name, display name); the key is the parameters' "pattern" as read (nothing when that was
// not a text).
std::expected<std::size_t, EngineError> library_index(const PatternLibrary& lib, std::string_view id,
                                                      const std::optional<std::string>& key);

// Appends a copy of the pattern to the document's list unless the list holds its id.
void ensure_in_doc(Document& doc, const pattern::Pattern& p);

struct Placement {
  float scale = 1.0f;  // "scale" percent / 100, clamped to 0.01..10
  float angle = 0.0f;  // degrees
  bool link = true;
  std::pair<float, float> phase{0.0f, 0.0f};  // document pixels
};

// "scale", "angle", "link" and "phase" ([x, y]; a missing or non-number element is 0); a
// value of another type takes the default.
Placement placement(const json::Value& params);

// The description "pattern.list" and "edit.definePattern" answer: id, name (the display
// name), storedName, width, height, mode, depth, alpha, inDocument, inLibrary.
json::Value info(const pattern::Pattern& p, bool in_document, bool in_library);

// The name of a new pattern: the stem of the active document's name ("Pattern" when it
// has none), numbered " 2", " 3", … past the library's stored names.
std::string default_name(Session& s);

// A pattern fill layer above `active` (at the top without one), which it becomes: named
// "Pattern Fill N", filled with the pattern at the parameters' placement, masked by their
// "path" or the selection; the pattern is copied into the document's list when missing.
// Errors of the mask's path ("no work path", …).
std::expected<LayerId, EngineError> insert_fill_layer(Document& doc, std::optional<LayerId>& active,
                                                      const pattern::Pattern& p, const json::Value& params);

// A pattern overlay's reference completed with the pattern it resolves to (its id when
// not empty, else its name; neither: the current pattern), with that pattern for the
// caller's ensure_in_doc; any other effect unchanged, with no pattern.
std::expected<std::pair<effects::Effect, std::optional<pattern::Pattern>>, EngineError> resolve_effect(
    Session& s, const effects::Effect& effect);

// The family's rows, in registry order.
std::vector<CommandSpec> specs();

}  // namespace pattern_cmds
}  // namespace brevanto
