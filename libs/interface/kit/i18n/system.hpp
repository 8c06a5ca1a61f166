// The system's ordered list of preferred interface languages, as language tags: the value
// of BREVANTO_LOCALE when it is set, else what the platform reports, filtered to short
// tags of plain ASCII. Detected once per process.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brevanto::i18n::system {

inline constexpr std::size_t kMaxTags = 64;
inline constexpr std::size_t kMaxTagBytes = 128;

// Reads an environment variable: its value, or null when it is unset.
using Env = std::function<const char*(const char* name)>;

// The tags the program uses, detected on the first call with the process's environment.
const std::vector<std::string>& system_lang();

// BREVANTO_LOCALE when it is set, UTF-8 and not blank (that one value, filtered: possibly
// no tag at all); else the platform's preferred languages, at most kMaxTags, filtered.
std::vector<std::string> detect_system_tags(const Env& env);

// The platform's preferred languages, most preferred first. On Linux and other POSIX
// systems: the entries of LANGUAGE (gettext's colon-separated priority list), then the
// locale that governs messages (the first set of LC_ALL, LC_MESSAGES, LANG).
std::vector<std::string> platform_languages(const Env& env);

// Drops entries longer than kMaxTagBytes, trims the rest and keeps those that are not
// empty and hold only ASCII letters, digits, '-', '.', '@' and '_'.
std::vector<std::string> bounded_tags(std::span<const std::string> entries);

}  // namespace brevanto::i18n::system
