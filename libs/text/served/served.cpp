/*
 * Keeps one process-wide State behind a mutex and records in it which registered font families
 * have been requested, by name or by the scripts a text contains. Text is decoded code point by
 * code point, each mapped to a script tag, and each new tag looked up among the fallbacks to
 * request its family. The accessors return copies, so callers hold no reference into the guarded
 * state.
 */
#include "text/served/served.hpp"

#include <algorithm>
#include <mutex>

#include "base/utf8.hpp"

namespace brevanto::text::served {

namespace {

struct Guarded {
  std::mutex mutex;
  State state;
};

// The process's registry. A caller that fails while holding the lock releases it on
// unwinding (std::lock_guard), so the registry stays usable.
Guarded& served_registry() {
  // Never destroyed: the font scan, a detached thread, may use it while the process ends.
  static Guarded& g = *new Guarded;
  return g;
}

bool served_in(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Indexed by the numeric value of an entry of CjkOrder, so the sequence must match that
// enumeration.
constexpr std::string_view kCjkTags[4] = {"Jpan", "Hans", "Hant", "Kore"};

}  // namespace

// `f` runs with the non-recursive mutex held, so it must not call back into a function here that
// locks it, such as `request`.
void with_state(const std::function<void(State&)>& f) {
  Guarded& g = served_registry();
  const std::lock_guard lock(g.mutex);
  f(g.state);
}

std::uint64_t generation() {
  Guarded& g = served_registry();
  const std::lock_guard lock(g.mutex);
  return g.state.generation;
}

std::vector<std::string> families() {
  Guarded& g = served_registry();
  const std::lock_guard lock(g.mutex);
  return g.state.registered_families;
}

// A family that is not registered, or already requested, is ignored, so the list holds no
// duplicates from here and keeps first-request order.
void request(std::string_view family) {
  Guarded& g = served_registry();
  const std::lock_guard lock(g.mutex);
  State& s = g.state;
  if (std::find(s.registered_families.begin(), s.registered_families.end(), family) == s.registered_families.end())
    return;
  if (std::find(s.requested_families.begin(), s.requested_families.end(), family) != s.requested_families.end())
    return;
  s.requested_families.emplace_back(family);
}

void request_for_text(std::string_view text) {
  // Copied out so that the lock is released before `request` takes the same mutex below.
  std::vector<std::pair<std::string, std::string>> fallbacks;
  {
    Guarded& g = served_registry();
    const std::lock_guard lock(g.mutex);
    fallbacks = g.state.script_fallbacks;
  }
  if (fallbacks.empty()) return;
  const CjkOrder order = cjk::script_order(cjk::ui_locale());
  std::vector<std::string_view> met;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, n] = utf8::code_point_at(text, i);
    // A zero length still advances one byte, so the loop ends.
    i += n == 0 ? 1 : n;
    const std::optional<std::string_view> tag = script_of(c, order);
    if (!tag || std::find(met.begin(), met.end(), *tag) != met.end()) continue;
    met.push_back(*tag);
    // The first entry for a tag wins; later ones are not requested.
    for (const auto& [t, family] : fallbacks)
      if (t == *tag) {
        request(family);
        break;
      }
  }
}

std::vector<std::string> script_fallback_families() {
  Guarded& g = served_registry();
  const std::lock_guard lock(g.mutex);
  std::vector<std::string> out;
  for (const auto& [tag, family] : g.state.script_fallbacks)
    if (std::find(out.begin(), out.end(), family) == out.end()) out.push_back(family);
  return out;
}

std::optional<std::string_view> script_of(char32_t c, const CjkOrder& order) {
  if (const std::optional<CjkClass> k = cjk::classify(c)) {
    switch (*k) {
      // Han is shared between scripts, so the first in the order decides.
      case CjkClass::Han: return kCjkTags[static_cast<std::size_t>(order[0])];
      case CjkClass::Kana: return "Jpan";
      case CjkClass::Hangul: return "Kore";
      case CjkClass::Bopomofo: return "Hant";
    }
  }
  // Bounds are inclusive: U+FB4F gives Hebr, U+FB50 Arab.
  if (served_in(c, {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}})) return "Hebr";
  if (served_in(c, {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x0870, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF},
                    {0x1EE00, 0x1EEFF}}))
    return "Arab";
  if (served_in(c, {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}})) return "Deva";
  if (served_in(c, {{0x0E00, 0x0E7F}})) return "Thai";
  return std::nullopt;
}

}  // namespace brevanto::text::served
