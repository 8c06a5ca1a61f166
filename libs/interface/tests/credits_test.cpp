// The credit tables' text forms and order: digit grouping against Python's f"{n:,}" over
// random 64-bit values, the name order against Python's sorted() by (lower-cased name
// without its leading "@", login), the ten sort keys as tabled, ties and empty dates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "interface/credits/credits.hpp"

namespace brevanto::interface {
namespace credits_test {

namespace fs = std::filesystem;
using credits::Contributor;
using credits::NameMode;
using credits::SortKey;

std::string python(const std::string& program, const std::string& input) {
  testing::TempDir dir;
  const fs::path script = dir.path / "p.py", data = dir.path / "in.json";
  std::ofstream(script) << program;
  std::ofstream(data, std::ios::binary) << input;
  const auto run = testing::run_tool({"/usr/bin/python3", script.string(), data.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  return run.out;
}

TEST(Credits, DigitGroupingEqualsPythonsOverRandomValues) {
  std::mt19937_64 rng(64);
  std::vector<std::uint64_t> values{0, 1, 999, 1000, 1234567, UINT64_MAX};
  for (int i = 0; i < 300; ++i) values.push_back(rng() >> (rng() % 64));
  json::Array in;
  std::string ours;
  for (std::uint64_t v : values) {
    in.push_back(json::Value(std::to_string(v)));
    ours += credits::group(v) + "\n";
  }
  const std::string theirs = python(
      "import json, sys\nfor s in json.load(open(sys.argv[1])): print(f\"{int(s):,}\")\n", json::write_compact(json::Value(in)));
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(credits::signed_text(0), "+0");
  EXPECT_EQ(credits::signed_text(1178), "+1,178");
  EXPECT_EQ(credits::signed_text(-1000), "\u22121,000");
  EXPECT_EQ(credits::signed_text(-static_cast<__int128>(UINT64_MAX)), "\u221218,446,744,073,709,551,615");
  EXPECT_EQ(credits::date(""), "\u2014");
  EXPECT_EQ(credits::date("2024-03-05T10:11:12Z"), "2024-03-05");
  EXPECT_EQ(credits::date("2024-03"), "2024-03");
  EXPECT_EQ(credits::date("2024-03-0\u00e9x"), "2024-03-0\u00e9x") << "the 11th byte inside a character";
}

TEST(Credits, TheSummaryLineAndTheTenSortKeys) {
  const Contributor c{"ada", "2024-01-02T03:04:05Z", "", "Ada L.", std::nullopt, 3, 1234, 1234, 56, 2, 0};
  EXPECT_EQ(c.summary(),
            "@ada: 3 PRs, 1,234 commits, +1,234 / \u221256 lines (\u0394 +1,178), +2 / \u22120 binary assets, "
            "2024-01-02 \u2013 \u2014");
  struct Row {
    SortKey key;
    const char* long_label;
    const char* short_label;
    const char* cell;
    bool numeric;
  };
  const Row rows[] = {
      {SortKey::Name, "Name (A\u2013Z)", "Name", "ada", false},
      {SortKey::Prs, "Merged PRs", "PRs", "3", true},
      {SortKey::Commits, "Commits", "Commits", "1,234", true},
      {SortKey::Added, "Lines added", "+LOC", "1,234", true},
      {SortKey::Deleted, "Lines deleted", "\u2212LOC", "56", true},
      {SortKey::Delta, "Line delta", "\u0394LOC", "+1,178", true},
      {SortKey::BinAdded, "Binary assets added", "+Bin", "2", true},
      {SortKey::BinDeleted, "Binary assets removed", "\u2212Bin", "0", true},
      {SortKey::First, "First commit", "First", "2024-01-02", false},
      {SortKey::Last, "Last commit", "Last", "\u2014", false},
  };
  ASSERT_EQ(std::size(rows), std::size(credits::kSortKeys));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(credits::kSortKeys[i], r.key);
    EXPECT_EQ(credits::label(r.key), std::make_pair(std::string(r.long_label), std::string(r.short_label)));
    EXPECT_EQ(credits::cell(r.key, c), r.cell) << r.long_label;
    EXPECT_EQ(credits::numeric(r.key), r.numeric) << r.long_label;
    EXPECT_EQ(credits::natural_ascending(r.key), !r.numeric) << r.long_label;
  }
}

TEST(Credits, NameOrderEqualsPythonsSortedAndTiesNeverReverse) {
  // Logins and display names mixing case, "@" prefixes and letters beyond ASCII.
  const char* logins[] = {"zed", "Amy", "bob", "amy2", "Émile", "carl", "dora", "Bob", "eve", "@odd", "Zoë", "adam"};
  const char* names[] = {"", "beth", "", "Ada", "", "Zara", "", "", "Éva", "", "", "ÆSIR"};
  std::vector<Contributor> people;
  for (std::size_t i = 0; i < std::size(logins); ++i) {
    Contributor c;
    c.login = logins[i];
    if (*names[i] != 0) c.display_name = names[i];
    c.prs = i % 3;
    people.push_back(c);
  }
  for (const NameMode mode : {NameMode::Username, NameMode::DisplayName}) {
    json::Array in;
    for (const Contributor& c : people)
      in.push_back(json::Array{json::Value(credits::shown_name(c, mode)), json::Value(std::string(c.login))});
    const std::string theirs = python(
        "import json, sys\nrows = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for name, login in sorted(rows, key=lambda r: (r[0].lstrip('@').lower(), r[1])): print(login)\n",
        json::write_compact(json::Value(in)));
    std::string ours;
    for (const Contributor* c : credits::sorted(people, {true, false, mode, SortKey::Name}))
      ours += std::string(c->login) + "\n";
    EXPECT_EQ(ours, theirs) << int(mode);
  }
  // Descending by PRs: most first, equal counts in ascending name order.
  const auto by_prs = credits::sorted(people, {false, true, NameMode::Username, SortKey::Prs});
  for (std::size_t i = 1; i < by_prs.size(); ++i) {
    ASSERT_GE(by_prs[i - 1]->prs, by_prs[i]->prs);
    if (by_prs[i - 1]->prs == by_prs[i]->prs) {
      EXPECT_TRUE(credits::compare(SortKey::Name, *by_prs[i - 1], *by_prs[i], NameMode::Username) < 0);
    }
  }
  // Empty first dates come last ascending and first descending.
  std::vector<Contributor> dated(3);
  dated[0].login = "a", dated[0].first = "2021-01-01T00:00:00Z";
  dated[1].login = "b";
  dated[2].login = "c", dated[2].first = "2020-01-01T00:00:00Z";
  std::string up, down;
  for (const Contributor* c : credits::sorted(dated, {})) up += c->login;
  for (const Contributor* c : credits::sorted(dated, {false, false, NameMode::Username, SortKey::First}))
    down += c->login;
  EXPECT_EQ(up, "cab");
  EXPECT_EQ(down, "bac");
}

}  // namespace credits_test
}  // namespace brevanto::interface
