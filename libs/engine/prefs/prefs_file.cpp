#include "engine/prefs/prefs_file.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"

namespace brevanto::prefs {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The longest preferences file read: far beyond any real one, and short enough that a
// stray huge file never costs more memory than this.
constexpr std::uint64_t kMaxPrefsFileBytes = 16ull << 20;

}  // namespace

std::expected<void, std::string> write_prefs_file(const std::filesystem::path& path,
                                                  const json::Value& document,
                                                  const AtomicFs& fs) {
  const std::string text = file_text(document);
  if (auto st = atomic_write_with(fs, 100, 3, path, bytes_of(text)); !st)
    return std::unexpected(st.error().message());
  return {};
}

PrefsFileLoad load_prefs_file(Session& s, const std::filesystem::path& path, const AtomicFs& fs) {
  PrefsFileLoad out;
  auto bytes = read_file_at_most(path, kMaxPrefsFileBytes, kReadChunk);
  if (!bytes) return out;
  out.read = true;
  if (bytes->size() > kMaxPrefsFileBytes) {
    out.error = "preferences: " + path.filename().string() +
                " is larger than 16 MiB and was not read";
    return out;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto loaded = s.load_prefs_json(text);
  if (loaded) {
    out.notices = std::move(*loaded);
    return out;
  }
  out.error = loaded.error();
  if (auto parsed = parse_file_text(text); !parsed) {
    std::filesystem::path bad = path;
    bad += ".bad";
    const std::string name = path.filename().string();
    if (auto st = atomic_write_with(fs, 100, 3, bad, bytes_of(text)); st) {
      out.notices.push_back(name + " is not valid JSON (" + parsed.error().message() +
                            "); it was kept as " + bad.filename().string() +
                            " and the default preferences are in use.");
    } else {
      out.notices.push_back(name + " is not valid JSON (" + parsed.error().message() +
                            ") and could not be kept as " + bad.filename().string() + " (" +
                            st.error().message() + "); the default preferences are in use.");
    }
  }
  return out;
}

}  // namespace brevanto::prefs
