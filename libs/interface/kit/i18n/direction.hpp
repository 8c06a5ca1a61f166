// The layout direction of the interface: right-to-left for the languages written that way
// (none of the built-in ones), or as BREVANTO_UI_DIRECTION forces it.
#pragma once

#include <optional>
#include <string_view>

namespace brevanto::i18n {

enum class Dir { Ltr, Rtl };

// Rtl when the primary subtag of `code` (before the first '-' or '_') is, ignoring ASCII
// case, one of "ar", "ckb", "dv", "fa", "he", "ps", "sd", "ug", "ur", "yi".
Dir dir_for_code(std::string_view code);

namespace direction {
// A forced direction from a BREVANTO_UI_DIRECTION value (null: unset): "rtl" or "ltr",
// trimmed and ignoring ASCII case; anything else forces nothing.
std::optional<Dir> parse_override(const char* value);
// The forced direction of this process, read once.
std::optional<Dir> env_override();
// The forced direction, else the direction of the calling thread's `CURRENT` language.
Dir current();
}  // namespace direction

}  // namespace brevanto::i18n
