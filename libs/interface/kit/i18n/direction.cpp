/*
 * Chooses the layout direction in two steps: a direction forced through the environment wins, and
 * otherwise the language code of the calling thread decides. The forced value is parsed once and
 * kept for the process, while CURRENT is read again on each call, so a change of language shows at
 * once unless a direction is forced. A code that matches no listed right-to-left language gives
 * left-to-right.
 */
#include "interface/kit/i18n/direction.hpp"

#include <cstdlib>
#include <string>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "interface/kit/i18n/lang.hpp"

namespace brevanto::i18n {

Dir dir_for_code(std::string_view code) {
  // Without a separator the search gives npos and substr keeps the whole code; "ar-EG" gives "ar",
  // and an empty code stays empty and ends as Ltr.
  const std::string_view primary = code.substr(0, code.find_first_of("-_"));
  // The listed subtags have at most three letters, so this early exit gives the same answer as the
  // loop would.
  if (primary.size() >= 16) return Dir::Ltr;
  for (std::string_view rtl : {"ar", "ckb", "dv", "fa", "he", "ps", "sd", "ug", "ur", "yi"})
    if (unicode::ascii_equal_ignoring_case(primary, rtl)) return Dir::Rtl;
  return Dir::Ltr;
}

namespace direction {

std::optional<Dir> parse_override(const char* value) {
  // Null is tested first, so neither text function below receives it. Malformed UTF-8 counts as no
  // override.
  if (value == nullptr || !utf8::is_well_formed(value)) return std::nullopt;
  const std::string_view v = utf8::trim_white_space(value);
  if (unicode::ascii_equal_ignoring_case(v, "rtl")) return Dir::Rtl;
  if (unicode::ascii_equal_ignoring_case(v, "ltr")) return Dir::Ltr;
  return std::nullopt;
}

std::optional<Dir> env_override() {
  // Initialised once even if threads race here; a later change of the variable in the running
  // process has no effect.
  static const std::optional<Dir> forced = parse_override(std::getenv("BREVANTO_UI_DIRECTION"));
  return forced;
}

Dir current() {
  if (const auto forced = env_override()) return *forced;
  return dir_for_code(CURRENT.code());
}

}  // namespace direction

}  // namespace brevanto::i18n
