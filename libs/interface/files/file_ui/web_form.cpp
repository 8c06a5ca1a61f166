/*
 * Turns an encoded size into caption text, and a picked file into command parameters. time_line
 * relies on download_seconds; default_name and apply_chosen both branch on user_slices, so they
 * need the same flags for one save.
 */
#include "interface/files/file_ui/web_form.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace brevanto::interface::dialogs::web_form {

std::uint64_t download_seconds(std::uint64_t bytes) {
  // ⌈8b / 56600⌉ without overflow for any 64-bit size.
  const unsigned __int128 bits = static_cast<unsigned __int128>(bytes) * 8u;
  // Adding 56599 before dividing rounds up: 7075 bytes (56600 bits) give 1, 7076 give 2, and 0
  // stays 0.
  return static_cast<std::uint64_t>((bits + 56599u) / 56600u);
}

std::string size_line(std::string_view extension, std::uint64_t bytes) {
  std::string ext(extension);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  char size[48];
  // The unit is chosen before rounding, so 1048575 bytes print as "1024K", one more as "1.0M"; the
  // K branch never shows less than "1K".
  if (bytes > 1073741823u)
    std::snprintf(size, sizeof size, "%.2fG", static_cast<double>(bytes) / 1073741824.0);
  else if (bytes > 1048575u)
    std::snprintf(size, sizeof size, "%.1fM", static_cast<double>(bytes) / 1048576.0);
  else
    std::snprintf(size, sizeof size, "%.0fK", std::max(static_cast<double>(bytes) / 1024.0, 1.0));
  return ext + "  " + size;
}

std::string time_line(std::uint64_t bytes, std::optional<std::uint64_t> colors) {
  std::string out = std::to_string(download_seconds(bytes)) + " sec @ 56.6 Kbps";
  if (colors) out += "  \u00b7  " + std::to_string(*colors) + " colors";
  return out;
}

std::string default_name(std::string_view base, std::string_view format, bool user_slices, bool html) {
  if (user_slices && html) return std::string(base) + ".html";
  // Any format not matched below keeps "gif".
  std::string_view ext = "gif";
  if (format == "png8" || format == "png24") ext = "png";
  else if (format == "jpeg") ext = "jpg";
  else if (format == "wbmp") ext = "wbmp";
  return std::string(base) + "." + std::string(ext);
}

void apply_chosen(json::Object& params, std::string_view chosen, bool user_slices, bool html) {
  if (!user_slices) {
    params["path"] = json::Value(std::string(chosen));
    return;
  }
  const std::string folder = std::filesystem::path(chosen).parent_path().string();
  // A bare "page.html" has an empty parent, so "dir" becomes "."; the picked file name itself is
  // dropped.
  params["dir"] = json::Value(folder.empty() ? std::string(".") : folder);
  params["html"] = json::Value(html);
}

}  // namespace brevanto::interface::dialogs::web_form
