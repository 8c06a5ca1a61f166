// Image Assets (File › Generate): while it is on for a document, every layer whose name
// reads as asset names (web/asset_names.hpp) is exported into the document's
// assets folder, once when turned on and again after every save. Generation never changes
// the document and records no undo step; files written earlier are never deleted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
class Session;
struct Document;
}  // namespace brevanto

namespace brevanto::web_cmds {

// The document file's folder joined with its stem and "-assets":
// "/work/site/poster.qvelt" → "/work/site/poster-assets".
std::string assets_dir(std::string_view document_path);

struct GeneratedAssets {
  std::vector<std::string> files;    // paths written, in production order
  std::vector<json::Value> errors;   // {"asset", "error"} in production order
};
// Every (asset, default item) output of the document into the folder. Per-output failures
// (an empty layer, a size past the encoders' limits, a name that would leave the folder,
// an unwritable file) become error entries and generation goes on.
GeneratedAssets generate_assets(const Document& doc, std::string_view folder);

// "file.generate.imageAssets": {"on": bool? (toggle), "dir": folder?}.
std::expected<json::Value, EngineError> image_assets(Session& s, const json::Value& params);

// After a successful save of the document at `index`: when generation is on for it and it
// has a file path, {"dir", "files", "errors"}; else nothing. Never fails.
std::optional<json::Value> on_saved(Session& s, std::size_t index);

// Whether generation is on for the active document (the menu's check mark).
bool assets_on(const Session& s);

// The largest side an asset is resized to (WebP: its format's own limit); beyond it, or
// past the codec registry's pixel limit, the output is an error entry.
inline constexpr double kMaxAssetSide = 65535.0;
inline constexpr double kMaxWebpAssetSide = 16383.0;

}  // namespace brevanto::web_cmds
