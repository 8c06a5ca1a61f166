/*
 * Builds the version text by trimming the date and revision fixed at build time and putting
 * whichever of them is left in brackets after the version number, or a fixed note when both are
 * blank.
 */
#include "engine/inspect/build_info.hpp"

namespace brevanto::build_info {

// Filled at configure time (build_values.cpp in the build tree).
extern const char* const kBuildDate;
extern const char* const kBuildRevision;

namespace {

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kBlank);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string long_version_of(std::string_view version, std::string_view date,
                            std::string_view revision) {
  const std::string_view d = trim_blanks(date);
  // Trimmed before the cut, so leading blanks do not use up the nine characters; substr keeps a
  // shorter revision whole.
  const std::string_view r = trim_blanks(revision).substr(0, 9);
  std::string out(version);
  if (!r.empty() && !d.empty()) return out + " (" + std::string(r) + ", " + std::string(d) + ")";
  if (!r.empty()) return out + " (" + std::string(r) + ")";
  if (!d.empty()) return out + " (" + std::string(d) + ")";
  return out + " (dev build)";
}

std::string long_version() { return long_version_of(kVersion, kBuildDate, kBuildRevision); }

}  // namespace brevanto::build_info
