/*
 * Turns contributor records into the texts and the order that the credit tables show. The records
 * and the commit total come from an included data file and are handed out unchanged. Column texts
 * and ordering both switch on SortKey, so cell, compare, label and numeric have to agree about a
 * key. Names go through shown_name for display and for sorting alike, and sorted builds its order
 * from compare.
 */
#include "interface/dialogs/credits/credits.hpp"

#include <algorithm>
#include <array>

#include "base/unicode_case.hpp"
#include "interface/kit/i18n/catalog.hpp"

namespace brevanto::interface::credits {

namespace {

constexpr std::string_view kMinus = "\u2212";

// Widened to 128 bits before subtracting: in unsigned 64-bit counts 10 - 66 would wrap, while here
// it is -56, and the largest difference in either direction still fits.
__int128 delta(const Contributor& c) { return static_cast<__int128>(c.added) - static_cast<__int128>(c.deleted); }

// Digits come out lowest first, so commas are counted from the right end and the text is reversed
// last: 1234567 gives "7654321", then "765,432,1", then "1,234,567". The do loop runs once for 0,
// which gives "0".
std::string group_digits(unsigned __int128 v) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  std::ranges::reverse(out);
  return out;
}

template <class T>
std::weak_ordering order(T a, T b) {
  return a < b ? std::weak_ordering::less : b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Orders by byte value, not by the rules of a language; a caller that wants case ignored has to
// fold it first.
std::weak_ordering bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Sorts by the shown name without its leading "@", so a login "@Zed" and a display name "zed" both
// become "zed" and logins do not gather apart from the other names.
std::string sort_name(const Contributor& c, NameMode mode) {
  std::string_view s;
  const std::string shown = shown_name(c, mode);
  s = shown;
  while (s.starts_with('@')) s.remove_prefix(1);
  return unicode::to_lower(s);
}

}  // namespace

namespace built_credits {
#include "interface/credits/credits_data.inc"
}  // namespace built_credits

std::span<const Contributor> contributors() { return built_credits::kBuiltContributors; }
std::span<const ModelCredit> model_credits() { return built_credits::kBuiltModels; }
std::uint64_t project_commits() { return built_credits::kBuiltCommits; }

std::string group(std::uint64_t v) { return group_digits(v); }

std::string signed_text(__int128 v) {
  if (v >= 0) return "+" + group_digits(static_cast<unsigned __int128>(v));
  // Negating the lowest __int128 would overflow, so v + 1 is negated and the 1 is added back
  // unsigned: -56 goes to -55, 55, then 56.
  return std::string(kMinus) + group_digits(static_cast<unsigned __int128>(-(v + 1)) + 1);
}

std::string date(std::string_view stamp) {
  if (stamp.empty()) return "\u2014";
  // Cuts after ten bytes, the length of YYYY-MM-DD, unless the next byte is a UTF-8 continuation
  // byte, where the cut would split a character. In that case, or with ten bytes or fewer, the
  // text is returned whole.
  if (stamp.size() > 10 && (static_cast<unsigned char>(stamp[10]) & 0xC0) != 0x80) return std::string(stamp.substr(0, 10));
  return std::string(stamp);
}

std::string Contributor::summary() const {
  const std::string_view tmpl = i18n::t(
      "@{login}: {prs} PRs, {commits} commits, +{added} / \u2212{deleted} lines (\u0394 {delta}), +{binAdded} / "
      "\u2212{binDeleted} binary assets, {first} \u2013 {last}");
  const std::string prs_s = group(prs), commits_s = group(commits), added_s = group(added), deleted_s = group(deleted),
                    delta_s = signed_text(delta(*this)), bin_added_s = group(bin_added),
                    bin_deleted_s = group(bin_deleted), first_s = date(first), last_s = date(last);
  return i18n::fmt(tmpl, {{"login", login},
                          {"prs", prs_s},
                          {"commits", commits_s},
                          {"added", added_s},
                          {"deleted", deleted_s},
                          {"delta", delta_s},
                          {"binAdded", bin_added_s},
                          {"binDeleted", bin_deleted_s},
                          {"first", first_s},
                          {"last", last_s}});
}

std::pair<std::string, std::string> label(SortKey k) {
  auto tr = [](std::string_view s) { return std::string(i18n::t(s)); };
  switch (k) {
    case SortKey::Name: return {tr("Name (A\u2013Z)"), tr("Name")};
    case SortKey::Prs: return {tr("Merged PRs"), "PRs"};
    case SortKey::Commits: return {tr("Commits"), tr("Commits")};
    case SortKey::Added: return {tr("Lines added"), "+LOC"};
    case SortKey::Deleted: return {tr("Lines deleted"), "\u2212LOC"};
    case SortKey::Delta: return {tr("Line delta"), "\u0394LOC"};
    case SortKey::BinAdded: return {tr("Binary assets added"), "+Bin"};
    case SortKey::BinDeleted: return {tr("Binary assets removed"), "\u2212Bin"};
    case SortKey::First: return {tr("First commit"), tr("First")};
    case SortKey::Last: return {tr("Last commit"), tr("Last")};
  }
  return {};
}

std::string cell(SortKey k, const Contributor& c) {
  switch (k) {
    case SortKey::Name: return std::string(c.login);
    case SortKey::Prs: return group(c.prs);
    case SortKey::Commits: return group(c.commits);
    case SortKey::Added: return group(c.added);
    case SortKey::Deleted: return group(c.deleted);
    case SortKey::Delta: return signed_text(delta(c));
    case SortKey::BinAdded: return group(c.bin_added);
    case SortKey::BinDeleted: return group(c.bin_deleted);
    case SortKey::First: return date(c.first);
    case SortKey::Last: return date(c.last);
  }
  return {};
}

bool numeric(SortKey k) { return k != SortKey::Name && k != SortKey::First && k != SortKey::Last; }
// Counts start with the largest, names and dates with the smallest. numeric also decides the right
// alignment in the table, so a change there affects both.
bool natural_ascending(SortKey k) { return !numeric(k); }

std::string shown_name(const Contributor& c, NameMode mode) {
  // A record without the requested name falls back to its login, not to the other kind of name.
  if (mode == NameMode::DisplayName && c.display_name) return std::string(*c.display_name);
  if (mode == NameMode::RealName && c.real_name) return std::string(*c.real_name);
  return "@" + std::string(c.login);
}

std::weak_ordering compare(SortKey k, const Contributor& a, const Contributor& b, NameMode mode) {
  switch (k) {
    case SortKey::Name: return bytes(sort_name(a, mode), sort_name(b, mode));
    case SortKey::Prs: return order(a.prs, b.prs);
    case SortKey::Commits: return order(a.commits, b.commits);
    case SortKey::Added: return order(a.added, b.added);
    case SortKey::Deleted: return order(a.deleted, b.deleted);
    case SortKey::Delta: return order(delta(a), delta(b));
    case SortKey::BinAdded: return order(a.bin_added, b.bin_added);
    case SortKey::BinDeleted: return order(a.bin_deleted, b.bin_deleted);
    case SortKey::First:
    case SortKey::Last: {
      // Two empty dates tie, since order compares the two bools. A descending view reverses the
      // rule below as well, which puts empty dates first.
      const std::string_view x = k == SortKey::First ? a.first : a.last;
      const std::string_view y = k == SortKey::First ? b.first : b.last;
      // An empty date comes after every date.
      if (x.empty() || y.empty()) return order(x.empty(), y.empty());
      // Timestamps of one fixed form in UTC fall in time order when compared as bytes.
      return bytes(x, y);
    }
  }
  return std::weak_ordering::equivalent;
}

std::vector<const Contributor*> sorted(std::span<const Contributor> all, const View& view) {
  std::vector<const Contributor*> out;
  out.reserve(all.size());
  // The pointers refer into the caller's records, so that storage has to outlive the result.
  for (const Contributor& c : all) out.push_back(&c);
  std::ranges::stable_sort(out, [&](const Contributor* a, const Contributor* b) {
    std::weak_ordering o = compare(view.key, *a, *b, view.names);
    // A tie falls through to the name test instead of returning, and only the chosen key follows
    // the direction.
    if (o != 0) return view.ascending ? o < 0 : o > 0;
    o = compare(SortKey::Name, *a, *b, view.names);
    if (o != 0) return o < 0;
    // Compared with case, so "Ann" and "ann", equal as names, still get a fixed order; records
    // with the same login keep their input order.
    return a->login < b->login;
  });
  return out;
}

}  // namespace brevanto::interface::credits
