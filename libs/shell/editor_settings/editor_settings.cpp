/*
 * Finds one shortcuts file to import: folders are picked by name, ranked by the number in that
 * name, and their files tried in rank order until one passes the size, encoding and content
 * checks. File system queries report through error codes, so a folder or file that fails them is
 * passed over.
 */
#include "shell/editor_settings/editor_settings.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/utf8.hpp"

namespace brevanto::editor_settings {

namespace fs = std::filesystem;

std::vector<fs::path> settings_dirs(const fs::path& prefs) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(prefs, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8::decode_lossy(it->path().filename().string());
    // The minus one lets prefix and suffix share a space: "Other Editor Settings" has 21
    // characters, 13 + 9 - 1, and is accepted with version 0.
    if (name.size() < kFolderPrefix.size() + kFolderSuffix.size() - 1) continue;
    if (!name.starts_with(kFolderPrefix) || !name.ends_with(kFolderSuffix)) continue;
    std::error_code dir_ec;
    if (!fs::is_directory(it->path(), dir_ec) || dir_ec) continue;  // follows links
    out.push_back(it->path());
  }
  return out;
}

std::uint64_t version_of(std::string_view name) {
  std::uint64_t best = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (name[i] < '0' || name[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t v = 0;
    bool fits = true;
    // After an overflow the loop still consumes the remaining digits, so the tail of an overlong
    // run is not read as a number of its own. "25.12" gives runs 25 and 12, and the result is 25.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
      fits = fits && !__builtin_mul_overflow(v, 10u, &v) &&
             !__builtin_add_overflow(v, std::uint64_t(name[i] - '0'), &v);
    if (fits) best = std::max(best, v);
  }
  return best;
}

std::optional<std::pair<std::string, std::string>> other_editor_shortcuts(
    const std::optional<fs::path>& prefs) {
  if (!prefs) return std::nullopt;
  struct Candidate {
    fs::path dir;
    std::uint64_t version;
    fs::file_time_type modified;
  };
  std::vector<Candidate> candidates;
  for (fs::path& dir : settings_dirs(*prefs)) {
    std::error_code ec;
    fs::file_time_type t = fs::last_write_time(dir / kShortcutsFile, ec);
    if (ec) t = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    // Read before `dir` is moved into the candidate below.
    const std::uint64_t v = version_of(utf8::decode_lossy(dir.filename().string()));
    candidates.push_back({std::move(dir), v, t});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.version != b.version ? a.version > b.version : a.modified > b.modified;
  });
  for (const Candidate& c : candidates) {
    const fs::path file = c.dir / kShortcutsFile;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // Checked before opening, so an oversized file is not loaded into memory.
    if (ec || size > kLargestFile) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string text;
    text.reserve(size);
    // A file that grew past the bound since its size was read is passed over too.
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad() || text.size() > kLargestFile || !utf8::is_well_formed(text)) continue;
    if (text.find(kContentMark) == std::string::npos) continue;
    // The first file that passes ends the search; lower-ranked ones are not opened.
    return std::pair{utf8::decode_lossy(file.string()), std::move(text)};
  }
  return std::nullopt;
}

}  // namespace brevanto::editor_settings
