// The web export family: Save for Web (an estimate, one file, or one file per slice with
// the page that reassembles them), and the rows of Export Preferences, Quick Export and
// Image Assets. Every image is encoded from one render of the export copy.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/family_states.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "engine/session/engine_error.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Session;
struct Document;
}

namespace brevanto::web_cmds {

std::vector<CommandSpec> specs();

// The family's state in the session ("lastSaveForWeb"): the parameters of the last Save for
// Web that wrote files, null before the first.
struct WebState {
  json::Value last_save;
  // The documents whose image-asset generation is on (web/image_assets.hpp), each once;
  // not part of the state's JSON and never stored with a document.
  std::vector<DocId> asset_docs;
};
// The parameters, or null.
json::Value web_state_json(const WebState& state);
inline constexpr commands::FamilyStateType kWebStateType =
    commands::FamilyStateOf<WebState, web_state_json>::named("lastSaveForWeb");
// The session's last Save for Web parameters (made null on first use).
json::Value& last_save_for_web(Session& s);

// Takes a path and the bytes; the command stops at its first error.
using WebWriter = std::function<std::expected<void, EngineError>(std::string_view, std::span<const std::uint8_t>)>;
// "file.export.saveForWebLegacy" with any writer (the registered handler writes files
// atomically, folders made).
std::expected<json::Value, EngineError> save_for_web_with_writer(Session& s, const json::Value& params,
                                                                 const WebWriter& write);

// Letters and digits of any script and "-" kept, everything else "_"; "slice" for "".
std::string slice_file(std::string_view name);

// "&", "<", ">" and the double quote as entities; nothing else.
std::string html_escape(std::string_view text);

struct HtmlCell {
  Rect rect;
  std::string attributes;  // inside the opening tag
  std::string content;
};
// The page: a borderless table on the grid of every cell edge; a cell overlapping an earlier
// one is left out; with a spacer path, a spacer column and row keep the grid's sizes.
std::string html_table(std::string_view title, std::uint32_t width, std::uint32_t height,
                       std::span<const HtmlCell> cells, std::optional<std::string_view> spacer);

// The XMP packet a web file carries for the metadata choice: none, the document's whole
// packet, or a new packet of its copyright (and contact) fields; none when there is nothing.
std::optional<std::string> web_xmp(const Document& doc, WebMetadata choice);

}  // namespace brevanto::web_cmds
