/*
 * Finds the user's preferred languages from environment variables and reduces them to short, plain
 * tags. The program's own variable is tried first; if it is unset, blank or malformed, the
 * platform's variables are read instead, and both routes end in the same filter. The environment
 * is reached through a function argument, so detection can run on any set of values. Only the
 * process-wide list is kept, and it is built on first use.
 */
#include "interface/kit/i18n/system.hpp"

#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"

namespace brevanto::i18n::system {

namespace {

bool tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '@' || c == '_';
}

}  // namespace

std::vector<std::string> bounded_tags(std::span<const std::string> entries) {
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    // The limit applies before trimming, so surrounding white space counts towards the 128 bytes.
    if (entry.size() > kMaxTagBytes) continue;
    const std::string_view t = utf8::trim_white_space(entry);
    if (t.empty()) continue;
    bool ok = true;
    // One refused character drops the whole entry instead of being cut out: "en US" is lost
    // because of its inner space.
    for (char c : t) ok = ok && tag_char(c);
    if (ok) out.emplace_back(t);
  }
  return out;
}

std::vector<std::string> platform_languages(const Env& env) {
  std::vector<std::string> out;
  // Makes an unset variable look like an empty one. The view does not own its text, so each value
  // is copied into the result by decode_lossy.
  auto value = [&](const char* name) -> std::string_view {
    const char* v = env(name);
    return v != nullptr ? std::string_view(v) : std::string_view();
  };
  const std::string_view list = value("LANGUAGE");
  // Empty entries are skipped and do not count towards kMaxTags: "de::fr" gives "de" and "fr".
  // Stepping past the colon, or past the end for the last entry, ends the loop.
  for (std::size_t from = 0; from < list.size() && out.size() < kMaxTags;) {
    std::size_t colon = list.find(':', from);
    if (colon == std::string_view::npos) colon = list.size();
    if (colon > from) out.push_back(utf8::decode_lossy(list.substr(from, colon - from)));
    from = colon + 1;
  }
  // An empty variable is passed over like an unset one. The first with a value ends the search,
  // even when LANGUAGE has already filled the list and nothing is added.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view v = value(name);
    if (v.empty()) continue;
    if (out.size() < kMaxTags) out.push_back(utf8::decode_lossy(v));
    break;
  }
  return out;
}

std::vector<std::string> detect_system_tags(const Env& env) {
  if (const char* v = env("BREVANTO_LOCALE")) {
    const std::string_view s = v;
    // A blank or malformed value falls through to the platform's languages, but a well-formed one
    // is final even if the filter then refuses it. It is not split at colons, so "de:fr" yields an
    // empty list, as ':' is not a tag character.
    if (utf8::is_well_formed(s) && !utf8::trim_white_space(s).empty()) {
      const std::string one[] = {std::string(s)};
      return bounded_tags(one);
    }
  }
  return bounded_tags(platform_languages(env));
}

const std::vector<std::string>& system_lang() {
  // The static is initialised once even if threads race, and the returned reference stays valid
  // until the process's static objects are destroyed. Later changes to the environment are not
  // seen.
  static const std::vector<std::string> tags =
      detect_system_tags([](const char* name) -> const char* { return std::getenv(name); });
  return tags;
}

}  // namespace brevanto::i18n::system
