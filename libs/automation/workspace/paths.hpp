// The rules every path an automation client names must pass before it is used beneath a
// granted root. A path that passes is used unchanged as the path beneath the root; the
// root's directory handle then decides what it reaches (workspace.hpp).
//
// Rule texts, in the order they are tried (each behind "automation path rejected: " and
// followed by ": `{path}`"):
//   "path is empty"
//   "NUL bytes are not allowed"                             (the system would end the name there)
//   "alternate separators are not allowed; use `/`"        (a backslash anywhere)
//   "absolute paths are not allowed"                       (a leading "/")
//   "drive, device and stream prefixes are not allowed"    (a ":" anywhere)
//   then per component, all of these for one component before the next:
//   "parent traversal is not allowed"                      ("..")
//   "empty path components are not allowed"                (a doubled or trailing "/")
//   "`.` path components are not allowed"
//   "path components ending in a dot or space are not allowed"
//   "reserved device names are not allowed"  (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$,
//                                            CONOUT$, CLOCK$ before the first ".", any case)
// An absolute path under a known root is first made relative to it: "absolute paths must be
// inside the automation root" when it is not. A path whose resolution beneath the root would
// leave it (a symbolic link leading out) is refused when it is opened: "the path leads out
// of the automation root".
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "automation/error.hpp"

namespace brevanto::automation::workspace {

inline constexpr std::string_view kLeavesRoot = "the path leads out of the automation root";

// Rejected "automation path rejected: {rule}: `{path}`".
AutomationError path_error(std::string_view client_path, std::string_view rule);

// The path when it passes every relative-path rule.
std::expected<std::string, AutomationError> relative_path(std::string_view client_path);

// The path beneath `root` (the root's absolute path, when there is one): an absolute path
// inside the root made relative to it, then checked by relative_path.
std::expected<std::string, AutomationError> request_path(
    std::string_view client_path, const std::optional<std::filesystem::path>& root);

}  // namespace brevanto::automation::workspace
