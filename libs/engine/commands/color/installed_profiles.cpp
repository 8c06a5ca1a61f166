/*
 * Finds the ICC profiles on disk and answers the command that lists them. profile_dirs names the
 * folders, collect walks them for candidate names, and scan parses each candidate, sorts the
 * survivors and drops repeats. InstalledCache keeps that list for a short while behind a lock, and
 * the filters run on the kept list at each call, so a changed filter needs no new scan. Unreadable
 * files and folders are skipped silently; a bad parameter ends in an error.
 */
#include "engine/commands/color/installed_profiles.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "format/store/atomic_file.hpp"

namespace brevanto::installed_profiles {

namespace installed_profiles_impl {

namespace fs = std::filesystem;

constexpr std::string_view kId = "edit.installedProfiles";
// Counted over all folders together, because scan passes one vector through every collect call:
// 900 names from the first folder leave room for 100 from the rest.
constexpr std::size_t kMaxCandidates = 1000;
// A top folder is depth 0, so icc/a/b/c/x.icc is found (c is depth 3) and nothing inside
// icc/a/b/c/d is.
constexpr int kMaxDepth = 3;
// Both lists serve as the accepted words and as the text of a refusal. ListFilters repeats them in
// its shown strings, so change them together.
constexpr std::string_view kClasses = "any|input|display|output|deviceLink|colorSpace|abstract|namedColor";
constexpr std::string_view kSpaces = "any|rgb|cmyk|gray";

// For output: invalid UTF-8 comes out altered and may not open again, so scan opens files by the
// raw string from collect.
std::string path_text(const fs::path& p) { return utf8::decode_lossy(p.native()); }

// The last dot decides: "a.b.ICC" passes, "a.icc.bak" fails, and ".icc" fails because its dot
// starts the name.
bool is_profile_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = unicode::ascii_lower(name.substr(dot + 1));
  return ext == "icc" || ext == "icm";
}

// The text after the last dot removed (none when that dot starts the name).
std::string stem_of(const fs::path& p) {
  const std::string name = path_text(p.filename());
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string json_text(const json::Value& v) { return json::write_compact(v); }

// Compares whole words between bars, case included: "rgb" is in "any|rgb|cmyk|gray", but "rg",
// "RGB" and "" are not. The last word has no bar after it, so substr takes all that is left.
bool in_words(std::string_view words, std::string_view w) {
  for (std::string_view rest = words; !rest.empty();) {
    const std::size_t bar = rest.find('|');
    if (rest.substr(0, bar) == w) return true;
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return false;
}

// The two filters of the list, as given (null when left out): any value, checked by
// filter_of with its own refusal, so the summary shows each one's words and default.
struct ListFilters {
  json::Value profile_class, color_space;
  static constexpr std::string_view kNote =
      R"(→ {profiles: [{path, description, class, colorSpace}], dirs} (the OS profile folders; pass a path as any command's "profile"))";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{
             .key = "class",
             .shown =
                 R"("any|input|display|output|deviceLink|colorSpace|abstract|namedColor"="any")",
             .own_type_rule = true,
             .takes = record::json_type::string},
         self.profile_class)
        .opt(commands::Param{.key = "colorSpace",
                             .shown = R"("any|rgb|cmyk|gray"="any")",
                             .own_type_rule = true,
                             .takes = record::json_type::string},
             self.color_space);
  }
};

// A filter: "any" when missing or null, the word when it is one of `words`, else the
// refusal "{key} is {words}, not {json}".
std::expected<std::string, EngineError> filter_of(const json::Value& v, std::string_view key,
                                                  std::string_view words) {
  if (v.is_null()) return std::string("any");
  // A value of another type is refused like a wrong word: the number 5 ends the message with "not
  // 5".
  if (const std::string* s = v.if_string(); s != nullptr && in_words(words, *s)) return *s;
  return std::unexpected(EngineError::invalid_params(
      kId, std::string(key) + " is " + std::string(words) + ", not " + json_text(v)));
}

}  // namespace installed_profiles_impl

using namespace installed_profiles_impl;

std::string_view class_name(const profile::ProfileClass& c) {
  using K = profile::ProfileClass::Kind;
  switch (c.kind) {
    case K::Input: return "input";
    case K::Display: return "display";
    case K::Output: return "output";
    case K::DeviceLink: return "deviceLink";
    case K::ColorSpace: return "colorSpace";
    case K::Abstract: return "abstract";
    case K::NamedColor: return "namedColor";
    // "unknown" is not among kClasses, so a profile of this kind is listed under "any" alone.
    case K::Unknown: break;
  }
  return "unknown";
}

std::string space_name(const profile::ColorSpace& s) { return unicode::ascii_lower(s.name()); }

std::vector<std::string> profile_dirs() {
  std::vector<std::string> out{"/usr/share/color/icc"};
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  // An empty XDG_DATA_HOME counts as unset. A set one is used even without a home folder; then
  // just ~/.color/icc is left out.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    out.push_back((fs::path(xdg) / "icc").string());
  else if (home != nullptr)
    out.push_back((fs::path(home) / ".local/share/icc").string());
  if (home != nullptr) out.push_back((fs::path(home) / ".color/icc").string());
  out.push_back("/var/lib/colord/icc");
  return out;
}

void collect(const std::string& dir, int depth, std::vector<std::string>& out) {
  if (depth > kMaxDepth || out.size() >= kMaxCandidates) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    if (out.size() >= kMaxCandidates) return;
    const fs::directory_entry& e = *it;
    std::error_code tec;
    const fs::file_status st = e.symlink_status(tec);  // links are not followed here
    if (tec) continue;
    const fs::path p = fs::path(dir) / e.path().filename();
    // A link has its own type here, so a linked folder is not entered and a link to a parent can't
    // cause a loop. A link named like a profile is still a candidate, and a folder named x.icc is
    // walked, not added.
    if (fs::is_directory(st)) {
      collect(p.string(), depth + 1, out);
    } else if (is_profile_name(e.path().filename().string())) {
      out.push_back(p.string());
    }
  }
}

std::vector<InstalledProfile> scan(const std::vector<std::string>& dirs) {
  std::vector<std::string> files;
  for (const std::string& d : dirs) collect(d, 0, files);
  std::vector<InstalledProfile> out;
  for (const std::string& f : files) {
    // A regular file only (checked on the opened file, so a link to a device or a pipe
    // is refused without a byte read), and at most 32 MiB of it.
    auto bytes = read_file_at_most(f, color_cmds::kMaxProfileBytes, kReadChunk);
    // One unreadable, oversized or unparsable file is dropped without ending the scan; a file of
    // exactly the limit stays.
    if (!bytes || bytes->size() > color_cmds::kMaxProfileBytes) continue;
    auto p = profile::Profile::parse(*bytes);
    if (!p) continue;
    std::string description(utf8::trim_white_space(p->description));
    if (description.empty()) description = stem_of(fs::path(f));
    out.push_back(InstalledProfile{path_text(fs::path(f)), std::move(description), p->class_, p->color_space});
  }
  // Each description is lower-cased once, and the sort moves (key, index) pairs rather than
  // profiles. The comparison reads paths through the indices, so out must stay unchanged until the
  // sort ends.
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(unicode::to_lower(out[i].description), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return out[a.second].path < out[b.second].path;
  });
  std::vector<InstalledProfile> sorted;
  // Repeats arise when folders coincide: XDG_DATA_HOME=/usr/share/color names /usr/share/color/icc
  // twice. The same unchanged file gets the same key and path, so its entries are neighbours and
  // comparing with the last kept one is enough.
  for (const auto& [k, i] : keys)
    if (sorted.empty() || sorted.back().path != out[i].path) sorted.push_back(std::move(out[i]));
  return sorted;
}

std::vector<InstalledProfile> InstalledCache::installed() {
  {
    std::lock_guard lock(lock_);
    if (held_) {
      const auto now = clock_();
      // The cast cuts off fractions: an age of 9.9 s counts as 9 and returns the held list, 10.0 s
      // scans again.
      if (now < held_->first ||
          std::chrono::duration_cast<std::chrono::seconds>(now - held_->first).count() <= 9)
        return held_->second;
    }
  }
  // The first lock ended with its block, so a slow disk doesn't hold up other callers. Callers
  // that find the list stale together each scan, and the last to finish replaces it.
  std::vector<InstalledProfile> fresh = scan(dirs_());
  std::lock_guard lock(lock_);
  ++scans_;
  // Stamped after the scan, so a slow scan doesn't use up the list's ten seconds.
  held_.emplace(clock_(), fresh);
  return fresh;
}

std::uint64_t InstalledCache::scans() const {
  std::lock_guard lock(lock_);
  return scans_;
}

std::vector<InstalledProfile> installed() {
  static InstalledCache cache([] { return std::chrono::steady_clock::now(); }, profile_dirs);
  return cache.installed();
}

namespace {

std::expected<json::Value, EngineError> list_filtered(const std::vector<InstalledProfile>& profiles,
                                                      const ListFilters& filters) {
  auto cls = filter_of(filters.profile_class, "class", kClasses);
  if (!cls) return std::unexpected(std::move(cls.error()));
  auto space = filter_of(filters.color_space, "colorSpace", kSpaces);
  if (!space) return std::unexpected(std::move(space.error()));
  json::Array rows;
  for (const InstalledProfile& p : profiles) {
    const std::string c(class_name(p.class_));
    const std::string sp = space_name(p.color_space);
    if ((*cls != "any" && *cls != c) || (*space != "any" && *space != sp)) continue;
    rows.push_back(json::Value(json::Object{{"path", json::Value(p.path)},
                                            {"description", json::Value(p.description)},
                                            {"class", json::Value(c)},
                                            {"colorSpace", json::Value(sp)}}));
  }
  json::Array dirs;
  // Read afresh from the environment, not derived from the profiles: list_from reports this
  // machine's folders whatever list it is given.
  for (const std::string& d : profile_dirs()) dirs.push_back(json::Value(d));
  return json::Value(json::Object{{"profiles", json::Value(std::move(rows))}, {"dirs", json::Value(std::move(dirs))}});
}

std::expected<json::Value, EngineError> list(Session&, const ListFilters& filters) {
  return list_filtered(installed(), filters);
}

}  // namespace

std::expected<json::Value, EngineError> list_from(const std::vector<InstalledProfile>& profiles,
                                                  const json::Value& params) {
  auto filters = commands::read_params<ListFilters>(params, kId);
  if (!filters) return std::unexpected(std::move(filters.error()));
  return list_filtered(profiles, *filters);
}

std::vector<CommandSpec> specs() {
  return {commands::command<ListFilters, list>(kId, "Installed Profiles", {}, brush_cmds::always,
                                               std::nullopt, false)};
}

}  // namespace brevanto::installed_profiles
