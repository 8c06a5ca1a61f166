/*
 * Ranks each menu item against the query twice, by its English and by its translated texts, and
 * keeps the better rank. The hits are sorted by rank and list position, then thinned to one per id
 * and cut at the limit. Both sides are lower-cased before they are compared.
 */
#include "interface/window/menus/menu_search.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "base/unicode_case.hpp"
#include "base/unicode_class.hpp"
#include "base/utf8.hpp"
#include "interface/kit/i18n/catalog.hpp"

namespace brevanto::interface::menus {

namespace {

constexpr std::size_t kMaxResults = 15;

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a word after the first begins with q: the word is a maximal run of letters and
// digits at least as long as q.
bool later_word_starts(std::string_view text, std::string_view q) {
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    auto [c, n] = utf8::code_point_at(text, i);
    if (!unicode::is_alphanumeric(c)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size()) {
      auto [d, m] = utf8::code_point_at(text, i);
      if (!unicode::is_alphanumeric(d)) break;
      i += m;
    }
    // Lengths are in bytes. A query running past the word never matches here: "save as" is longer
    // than the word "save" in "do save as", so that text only reaches rank 2.
    if (!first && i - start >= q.size() && text.substr(start, q.size()) == q) return true;
    first = false;
  }
  return false;
}

}  // namespace

// The query has to be lower-cased already, as only the texts are lowered here. An empty one would
// get rank 0 everywhere, which is why search_items returns early.
std::optional<int> search_rank(std::string_view query, std::string_view text, std::span<const std::string> path) {
  const std::string lower = unicode::to_lower(text);
  if (lower.starts_with(query)) return 0;
  if (later_word_starts(lower, query)) return 1;
  if (lower.find(query) != std::string::npos) return 2;
  for (const std::string& segment : path)
    if (unicode::to_lower(segment).find(query) != std::string::npos) return 3;
  return std::nullopt;
}

std::vector<const MenuItem*> search_items(std::span<const MenuItem> items, std::string_view query) {
  const std::string q = unicode::to_lower(trim(query));
  std::vector<const MenuItem*> out;
  if (q.empty()) return out;
  std::vector<std::tuple<int, std::size_t>> ranked;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    if (item.label == "---") continue;
    std::optional<int> rank = search_rank(q, item.label, item.path);
    std::vector<std::string> translated;
    translated.reserve(item.path.size());
    for (const std::string& s : item.path) translated.emplace_back(i18n::t(s));
    if (const std::optional<int> tr = search_rank(q, translated_menu_label(i18n::CURRENT, item), translated))
      rank = rank ? std::min(*rank, *tr) : *tr;
    if (rank) ranked.emplace_back(*rank, i);
  }
  // Tuples compare rank first and index second, so equal ranks keep list order although the sort
  // is not stable.
  std::ranges::sort(ranked);
  for (const auto& [rank, i] : ranked) {
    const MenuItem& item = items[i];
    // Checked after sorting, so the best-ranked entry of a repeated id is the one kept.
    if (std::ranges::any_of(out, [&](const MenuItem* m) { return m->id == item.id; })) continue;
    // The results point into the caller's items and are valid only as long as those are.
    out.push_back(&item);
    if (out.size() == kMaxResults) break;
  }
  return out;
}

}  // namespace brevanto::interface::menus
