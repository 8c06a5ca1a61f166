// The About box's credit tables: the contributor records compiled into the program, the ten
// sort keys with their labels and cell texts, the contributor order, the hover summary
// line, and the number forms the tables show.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::interface::credits {

struct Contributor {
  std::string_view login;
  std::string_view first;  // ISO 8601 UTC with a trailing Z; may be empty
  std::string_view last;
  std::optional<std::string_view> display_name;
  std::optional<std::string_view> real_name;
  std::uint64_t prs = 0;
  std::uint64_t commits = 0;
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
  std::uint64_t bin_added = 0;
  std::uint64_t bin_deleted = 0;

  // The hover line: "@login: n PRs, n commits, +a / −d lines (Δ ±x), … first – last".
  std::string summary() const;
};

struct ModelCredit {
  std::string_view company;
  std::string_view model;
  std::string_view version;
  std::uint64_t commits = 0;
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
};

// The records built into this copy (none are shipped with the source) and the project's
// commit total.
std::span<const Contributor> contributors();
std::span<const ModelCredit> model_credits();
std::uint64_t project_commits();

enum class SortKey : std::uint8_t { Name, Prs, Commits, Added, Deleted, Delta, BinAdded, BinDeleted, First, Last };
inline constexpr SortKey kSortKeys[] = {SortKey::Name,     SortKey::Prs,     SortKey::Commits,    SortKey::Added,
                                        SortKey::Deleted,  SortKey::Delta,   SortKey::BinAdded,   SortKey::BinDeleted,
                                        SortKey::First,    SortKey::Last};

enum class NameMode : std::uint8_t { Username, DisplayName, RealName };

// (long label, short label), translated where the labels are words.
std::pair<std::string, std::string> label(SortKey k);
// The key's column text for the record.
std::string cell(SortKey k, const Contributor& c);
bool numeric(SortKey k);
// The direction a key sorts in when chosen: ascending for Name, First and Last.
bool natural_ascending(SortKey k);

// "1,234,567"; "+0", "+1,178", "−56" (U+2212); the date part of a timestamp, "—" when empty.
std::string group(std::uint64_t v);
std::string signed_text(__int128 v);
std::string date(std::string_view stamp);

// The name a record is shown by: "@" and the login, or the display or real name when the
// mode asks for it and the record has it.
std::string shown_name(const Contributor& c, NameMode mode);

// The order of two records under one key alone.
std::weak_ordering compare(SortKey k, const Contributor& a, const Contributor& b, NameMode mode);

struct View {
  bool ascending = true;
  bool as_table = false;
  NameMode names = NameMode::Username;
  SortKey key = SortKey::First;
  bool operator==(const View&) const = default;
};

// The records in view order: the key in the view's direction, ties by name and then by
// login, both always ascending. A stable sort of references.
std::vector<const Contributor*> sorted(std::span<const Contributor> all, const View& view);

}  // namespace brevanto::interface::credits
