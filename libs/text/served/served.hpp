// The served-fonts registry: one process-wide record of the font families that a supplier
// outside the program can serve, the fallback family of each script tag, the registered
// families that text layout and the interface asked for, and a generation that tells
// readers the registered families changed. Nothing in the program registers families: the
// registry starts empty and every request then finds nothing; `with_state` is the
// supplier's way in (and bumping `generation` with every change of the families is its
// duty).
//
// One mutex guards the state; every operation holds it only while it reads or changes the
// state and copies out what it returns. `request_for_text` consults the locale and makes
// its requests with the lock released, so the lock is never held while another is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/fallback.hpp"

namespace brevanto::text::served {

struct State {
  std::vector<std::string> registered_families;
  std::vector<std::pair<std::string, std::string>> script_fallbacks;  // (script tag, family)
  std::vector<std::string> requested_families;
  std::uint64_t generation = 0;
};

// Runs `f` on the state under the registry's lock.
void with_state(const std::function<void(State&)>& f);

std::uint64_t generation();
std::vector<std::string> families();
// Records a registered family (exact bytes) as requested, once; other names are ignored.
void request(std::string_view family);
// Requests the fallback family of each script tag met in the text, once per tag.
void request_for_text(std::string_view text);
// The distinct families of the script fallbacks, in order of first appearance.
std::vector<std::string> script_fallback_families();
// The four-letter script tag of a code point ("Jpan", "Hans", "Hant", "Kore", "Hebr",
// "Arab", "Deva", "Thai"), Han following the first script of the CJK order.
std::optional<std::string_view> script_of(char32_t c, const CjkOrder& order);

}  // namespace brevanto::text::served
