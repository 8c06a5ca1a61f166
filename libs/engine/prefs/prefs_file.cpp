#include "engine/prefs/prefs_file.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What the record reader refuses in a document, taken out member by member.
struct Readable {
  json::Value doc;                    // the document without what was refused
  std::vector<std::string> dropped;   // "`path`: reason" of each value taken out
  bool kept_any = false;              // whether any value of the file's own is left
};

// The reader's refusal of a document holding only `key` = `value`, if any.
std::optional<std::string> refusal(const std::string& key, const json::Value& value) {
  auto r = Preferences::deserialize(json::Value(json::Object{{key, value}}));
  if (r) return std::nullopt;
  return r.error().message();
}

// Each top-level member is tried alone; a refused member that is an object (a section,
// or a map such as the shortcuts) is tried field by field, and only its refused fields go.
// A member whose fields all read alone but that is still refused as a whole goes whole.
// Members the record does not hold ("colorSettings", "presets", ...) are skipped by the
// reader and so always stay.
Readable readable_part(const json::Object& doc) {
  Readable out;
  json::Object kept;
  for (const auto& [key, value] : doc) {
    const auto whole = refusal(key, value);
    if (!whole) {
      out.kept_any |= key != "version";
      kept.emplace(key, value);
      continue;
    }
    const json::Object* fields = value.if_object();
    json::Object kept_fields;
    if (fields != nullptr) {
      for (const auto& [field, v] : *fields) {
        if (auto why = refusal(key, json::Value(json::Object{{field, v}})))
          out.dropped.push_back("`" + key + "." + field + "`: " + *why);
        else
          kept_fields.emplace(field, v);
      }
    }
    json::Value section(std::move(kept_fields));
    if (fields == nullptr || refusal(key, section)) {
      out.dropped.push_back("`" + key + "`: " + *whole);
      continue;
    }
    out.kept_any |= !section.if_object()->empty();
    kept.emplace(key, std::move(section));
  }
  out.doc = json::Value(std::move(kept));
  return out;
}

// Keeps the file's text beside it as "<name>.bad" (replacing an older copy); the notice
// says why (`what`, which begins with the file's name) and whether the copy was made.
std::string keep_bad_copy(const std::filesystem::path& path, std::string_view text,
                          const std::string& what, const std::string& then,
                          const AtomicFs& fs) {
  std::filesystem::path bad = path;
  bad += ".bad";
  const auto st = keep_bad_prefs_text(path, text, fs);
  if (st) return what + "; it was kept as " + bad.filename().string() + " and " + then + ".";
  return what + " and could not be kept as " + bad.filename().string() + " (" + st.error() +
         "); " + then + ".";
}

}  // namespace

std::expected<void, std::string> write_prefs_file(const std::filesystem::path& path,
                                                  const json::Value& document,
                                                  const AtomicFs& fs) {
  return write_prefs_text(path, file_text(document), fs);
}

std::expected<void, std::string> write_prefs_text(const std::filesystem::path& path,
                                                  std::string_view text, const AtomicFs& fs) {
  if (auto st = atomic_write_with(fs, 100, 3, path, bytes_of(text)); !st)
    return std::unexpected(st.error().message());
  return {};
}

std::expected<void, std::string> keep_bad_prefs_text(const std::filesystem::path& path,
                                                     std::string_view text,
                                                     const AtomicFs& fs) {
  std::filesystem::path bad = path;
  bad += ".bad";
  if (auto st = atomic_write_with(fs, 100, 3, bad, bytes_of(text)); !st)
    return std::unexpected(st.error().message());
  return {};
}

std::optional<std::string> read_prefs_text(const std::filesystem::path& path) {
  auto bytes = read_file_at_most(path, kMaxPrefsFileBytes, kReadChunk);
  if (!bytes || bytes->size() > kMaxPrefsFileBytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

namespace {

PrefsFileLoad read_into(Session& s, const std::filesystem::path& path, const AtomicFs& fs) {
  PrefsFileLoad out;
  auto bytes = read_file_at_most(path, kMaxPrefsFileBytes, kReadChunk);
  if (!bytes && !too_long_refusal(bytes.error())) return out;
  out.read = true;
  if (!bytes || bytes->size() > kMaxPrefsFileBytes) {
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
  const std::string name = path.filename().string();
  auto parsed = parse_file_text(text);
  if (!parsed) {
    out.error = loaded.error();
    out.notices.push_back(keep_bad_copy(path, text,
                                        name + " is not valid JSON (" +
                                            parsed.error().message() + ")",
                                        "the default preferences are in use", fs));
    return out;
  }
  // Valid JSON the record reader refuses: the values it refuses go back to their defaults,
  // one by one, and everything else the file holds is read, so that the next write does
  // not replace the user's settings. The file itself is kept aside first. A file with
  // nothing readable left has nothing to keep: the defaults stay, as for a refused file.
  const json::Object* members = parsed->if_object();
  Readable part = members != nullptr ? readable_part(*members) : Readable{};
  if (!part.kept_any || part.dropped.empty()) {
    out.error = loaded.error();
    return out;
  }
  auto partial = s.load_prefs_json(file_text(part.doc));
  if (!partial) {
    out.error = loaded.error();
    return out;
  }
  out.notices.push_back(keep_bad_copy(path, text,
                                      name + " holds values that could not be read",
                                      "the other preferences in it are in use", fs));
  for (const std::string& dropped : part.dropped)
    out.notices.push_back(name + ": " + dropped + "; the default is in use.");
  for (std::string& notice : *partial) out.notices.push_back(std::move(notice));
  return out;
}

}  // namespace

PrefsFileLoad load_prefs_file(Session& s, const std::filesystem::path& path, const AtomicFs& fs) {
  PrefsFileLoad out = read_into(s, path, fs);
  // What the session's preferences now say takes effect, the defaults too when nothing
  // was read (the bounds of the pools of kept blocks among them).
  s.apply_prefs();
  return out;
}

}  // namespace brevanto::prefs
