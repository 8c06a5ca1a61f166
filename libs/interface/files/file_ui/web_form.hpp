// The pure parts of the Save for Web dialog form: an encoded pane's caption (size and the
// download time at 56.6 Kbps), the file name the save picker starts from, and what the
// chosen path becomes in the command's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::interface::dialogs::web_form {

// First line: the extension in upper case and the size ("JPG  293K"); second line: the
// download time, ⌈8b / 56600⌉ seconds, and the colour count when there is one.
std::string size_line(std::string_view extension, std::uint64_t bytes);
std::string time_line(std::uint64_t bytes, std::optional<std::uint64_t> colors);
std::uint64_t download_seconds(std::uint64_t bytes);

// The picker's starting name: the base name with ".html" when the document has user
// slices and HTML is asked for, else with the format's extension ("gif", "png", "jpg",
// "wbmp").
std::string default_name(std::string_view base, std::string_view format, bool user_slices, bool html);

// The chosen path in the parameters: "path" without user slices; with them "dir", the
// folder that holds the chosen file (its parent path, "." when it has none; a backslash
// is an ordinary file-name character here), and "html".
void apply_chosen(json::Object& params, std::string_view chosen, bool user_slices, bool html);

}  // namespace brevanto::interface::dialogs::web_form
