#include "base/unicode_case.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

namespace brevanto::unicode {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

using CaseMap = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*,
                                 UErrorCode*);

// The text through one of ICU's full case mappings; `fallback` when ICU fails.
std::string map_case(std::string_view utf8, CaseMap map, std::string (*fallback)(std::string_view)) {
  // ICU counts in 32-bit lengths; a case-mapped text holds at most three UTF-16 units per
  // unit of the original, so the bound keeps every length below 2^31.
  if (utf8.size() > kMaxCaseMapped) return fallback(utf8);
  if (utf8.empty()) return {};
  const auto in_len = static_cast<std::int32_t>(utf8.size());
  // UTF-8 to UTF-16: never more units than bytes.
  std::vector<UChar> wide(utf8.size());
  std::int32_t wide_len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), in_len, &wide_len, utf8.data(), in_len, 0xFFFD, nullptr,
                       &err);
  if (U_FAILURE(err)) return fallback(utf8);
  // "" selects the root rules: no Turkish, Lithuanian or other language-specific mapping,
  // whatever the process locale is.
  std::vector<UChar> mapped(static_cast<std::size_t>(wide_len) * 3);
  err = U_ZERO_ERROR;
  const std::int32_t mapped_len =
      map(mapped.data(), static_cast<std::int32_t>(mapped.size()), wide.data(), wide_len, "", &err);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return fallback(utf8);
  std::int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &out_len, mapped.data(), mapped_len, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return fallback(utf8);
  std::string out(static_cast<std::size_t>(out_len), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_len, nullptr, mapped.data(), mapped_len, &err);
  if (U_FAILURE(err)) return fallback(utf8);
  return out;
}

}  // namespace

std::string to_lower(std::string_view utf8) { return map_case(utf8, u_strToLower, ascii_lower); }

std::string to_upper(std::string_view utf8) { return map_case(utf8, u_strToUpper, ascii_upper); }

}  // namespace brevanto::unicode
