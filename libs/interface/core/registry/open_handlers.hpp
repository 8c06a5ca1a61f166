// The file kinds the interface opens itself instead of as a document: a folder whose files
// are imported rather than opened in a tab (the preset files of other editors: brushes,
// gradients, swatches, shortcut sets) gives one handler, and File > Open, a dropped file, the
// command line and automation ask the handlers (joined in interface/program/open_rows.cpp) by the
// file's name before they open it as a document. A file a handler claims takes no tab and is
// never placed on the canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_open {

using ClaimsFn = bool (*)(std::string_view path);
// Imports the bytes read from the file (never the path again: the file imported is the one
// read); the error, or none when it was imported.
using OpenFn = std::optional<std::string> (*)(BrevantoApp&, std::string_view path,
                                              std::span<const std::uint8_t> bytes);

struct OpenHandler {
  std::string_view name;
  ClaimsFn claims = nullptr;  // by the name's extension
  OpenFn open = nullptr;
  std::uint64_t max_bytes = 0;  // the largest file read for it from a path
};

// Every folder's handlers (interface/program/open_rows.cpp lists the folders).
std::span<const OpenHandler> open_handlers();
// The handler that claims the file's name, or none (a document).
const OpenHandler* handler_for(std::string_view path);

}  // namespace brevanto::interface::ui_open
