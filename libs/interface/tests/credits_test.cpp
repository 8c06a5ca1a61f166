// The credit tables' text forms and order: digit grouping against Python's f"{n:,}" over
// random 64-bit values, the name order against Python's sorted() by (lower-cased name
// without its leading "@", login), the ten sort keys as tabled, ties and empty dates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "interface/dialogs/credits/credits.hpp"
#include "interface/dialogs/credits/credits_ui.hpp"

namespace brevanto::interface {
namespace credits_test {

namespace fs = std::filesystem;
using credits::Contributor;
using credits::NameMode;
using credits::SortKey;

// Runs a Python program as the reference answer for the tests below: program and input go into a
// fresh temporary directory, and the script finds the input path in sys.argv[1]. The status is
// checked with EXPECT because gtest's ASSERT macros need a void function, so a failing script is
// reported and whatever it printed is still returned.
std::string python(const std::string& program, const std::string& input) {
  testing::TempDir dir;
  const fs::path script = dir.path / "p.py", data = dir.path / "in.json";
  // Each stream is a temporary that closes at the end of its statement, so both files are
  // completely written before the interpreter starts.
  std::ofstream(script) << program;
  std::ofstream(data, std::ios::binary) << input;
  const auto run = testing::run_tool({"/usr/bin/python3", script.string(), data.string()});
  EXPECT_EQ(run.status, 0) << run.out;
  return run.out;
}

TEST(Credits, DigitGroupingEqualsPythonsOverRandomValues) {
  // The fixed seed gives the same values on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(64);
  std::vector<std::uint64_t> values{0, 1, 999, 1000, 1234567, UINT64_MAX};
  // Shifting by 0 to 63 bits spreads the values over all lengths; unshifted, nearly all of them
  // would have 19 or 20 digits and short groupings would hardly be tried. The remainder keeps the
  // shift below the 64-bit width, where it is defined.
  for (int i = 0; i < 300; ++i) values.push_back(rng() >> (rng() % 64));
  json::Array in;
  std::string ours;
  for (std::uint64_t v : values) {
    // Values travel as decimal strings that the script turns back with int(), so the check does
    // not depend on how large JSON numbers are written or read.
    in.push_back(json::Value(std::to_string(v)));
    ours += credits::group(v) + "\n";
  }
  const std::string theirs = python(
      "import json, sys\nfor s in json.load(open(sys.argv[1])): print(f\"{int(s):,}\")\n", json::write_compact(json::Value(in)));
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(credits::signed_text(0), "+0");
  EXPECT_EQ(credits::signed_text(1178), "+1,178");
  EXPECT_EQ(credits::signed_text(-1000), "\u22121,000");
  // The negative of the largest 64-bit value does not fit a signed 64-bit type, hence the widening
  // before the minus.
  EXPECT_EQ(credits::signed_text(-static_cast<__int128>(UINT64_MAX)), "\u221218,446,744,073,709,551,615");
  EXPECT_EQ(credits::date(""), "\u2014");
  EXPECT_EQ(credits::date("2024-03-05T10:11:12Z"), "2024-03-05");
  EXPECT_EQ(credits::date("2024-03"), "2024-03");
  // The first nine bytes are ASCII and the accented letter takes bytes ten and eleven, so a cut
  // after ten bytes would leave half a character; the text is expected back whole.
  EXPECT_EQ(credits::date("2024-03-0\u00e9x"), "2024-03-0\u00e9x") << "the 11th byte inside a character";
}

TEST(Credits, TheSummaryLineAndTheTenSortKeys) {
  const Contributor c{"ada", "2024-01-02T03:04:05Z", "", "Ada L.", std::nullopt, 3, 1234, 1234, 56, 2, 0};
  // The line uses the login, not the display name. The delta is 1,234 - 56 = +1,178, a zero count
  // keeps its sign, and the empty last date becomes a dash.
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
  // Must stop the test on a mismatch, because the loop indexes both tables with the same counter.
  // Comparing the keys in that loop also pins their order.
  ASSERT_EQ(std::size(rows), std::size(credits::kSortKeys));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(credits::kSortKeys[i], r.key);
    EXPECT_EQ(credits::label(r.key), std::make_pair(std::string(r.long_label), std::string(r.short_label)));
    EXPECT_EQ(credits::cell(r.key, c), r.cell) << r.long_label;
    EXPECT_EQ(credits::numeric(r.key), r.numeric) << r.long_label;
    // Numeric columns start with the largest value first, while the name and the two dates start
    // ascending.
    EXPECT_EQ(credits::natural_ascending(r.key), !r.numeric) << r.long_label;
  }
}

TEST(Credits, NameOrderEqualsPythonsSortedAndTiesNeverReverse) {
  // Logins and display names mixing case, "@" prefixes and letters beyond ASCII.
  const char* logins[] = {"zed", "Amy", "bob", "amy2", "Émile", "carl", "dora", "Bob", "eve", "@odd", "Zoë", "adam"};
  // Parallel to the logins by index; an empty entry leaves that person's display name unset.
  const char* names[] = {"", "beth", "", "Ada", "", "Zara", "", "", "Éva", "", "", "ÆSIR"};
  std::vector<Contributor> people;
  for (std::size_t i = 0; i < std::size(logins); ++i) {
    Contributor c;
    c.login = logins[i];
    if (*names[i] != 0) c.display_name = names[i];
    // Gives four people each of the counts 0, 1 and 2, so the PR sort below has ties to settle.
    c.prs = i % 3;
    people.push_back(c);
  }
  for (const NameMode mode : {NameMode::Username, NameMode::DisplayName}) {
    json::Array in;
    for (const Contributor& c : people)
      in.push_back(json::Array{json::Value(credits::shown_name(c, mode)), json::Value(std::string(c.login))});
    // The login as second key settles equal lower-cased names: "Bob" and "bob" both become "bob",
    // and the capital sorts first.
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
      // Reversing an ascending sort would also reverse the ties. The comparison can be strictly
      // negative because no two logins are identical.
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
  // The empty date counts as later than any real one: 2020 (c), 2021 (a), empty (b), and the exact
  // reverse when descending.
  EXPECT_EQ(up, "cab");
  EXPECT_EQ(down, "bac");
}


// The credit tables come from the local history: a small repository with two authors, a
// binary file created and deleted, a merge and a model credit, generated as the build does.
TEST(Credits, TheTablesAreGeneratedFromTheGitHistory) {
  if (!fs::exists("/usr/bin/git") || !fs::exists("/usr/bin/python3")) BREVANTO_TOOL_MISSING() << "git or python3 missing";
  testing::TempDir dir;
  const fs::path repo = dir.path / "repo";
  fs::create_directories(repo);
  // Runs one git command as the given person at the given time. The identity has the form "Name
  // <mail>": the name ends at " <", and the mail length drops those two characters and the closing
  // bracket. Author and committer get the same values, so names and dates come from the test and
  // not from the machine.
  auto git = [&](std::vector<std::string> args, const std::string& who, const std::string& when) {
    args.insert(args.begin(), {"/usr/bin/git", "-C", repo.string()});
    const auto at = who.find(" <");
    const std::string name = who.substr(0, at), mail = who.substr(at + 2, who.size() - at - 3);
    const testing::ToolRun r = testing::run_tool(
        args, {.errors = testing::ToolErrors::Discarded,
               .env = std::vector<std::string>{"GIT_AUTHOR_NAME=" + name, "GIT_AUTHOR_EMAIL=" + mail,
                                               "GIT_COMMITTER_NAME=" + name, "GIT_COMMITTER_EMAIL=" + mail,
                                               "GIT_AUTHOR_DATE=" + when, "GIT_COMMITTER_DATE=" + when,
                                               "HOME=" + dir.path.string(), "PATH=/usr/bin:/bin"}});
    // Index 3 is the git subcommand, after the program, -C and the repository path put in front.
    ASSERT_EQ(r.status, 0) << args[3];
  };
  // The second address is a GitHub no-reply one; the login expected from it below is the part
  // between "+" and "@".
  const std::string ann = "Ann Example <ann@example.org>", bob = "Bob <12345+bobby@users.noreply.github.com>";
  git({"init", "-q", "-b", "main"}, ann, "2020-01-02T03:04:05+02:00");
  std::ofstream(repo / "a.txt") << "one\ntwo\nthree\n";
  git({"add", "a.txt"}, ann, "2020-01-02T03:04:05+02:00");
  git({"commit", "-q", "-m", "first"}, ann, "2020-01-02T03:04:05+02:00");
  git({"checkout", "-q", "-b", "feat"}, ann, "2020-01-02T03:04:05+02:00");
  std::ofstream(repo / "a.txt") << "one\n2\nthree\n";
  // The explicit length is needed because the data starts with a zero byte, which would end a C
  // string at once. The zero bytes also make git treat the file as binary, so it counts as an
  // asset and adds no lines.
  std::ofstream(repo / "img.bin", std::ios::binary) << std::string("\0\1\2\0binary", 10);
  git({"add", "a.txt", "img.bin"}, bob, "2021-05-06T07:08:09Z");
  git({"commit", "-q", "-m", "picture\n\nModel-credit: Acme | Coder | 2"}, bob, "2021-05-06T07:08:09Z");
  git({"rm", "-q", "img.bin"}, ann, "2022-01-01T00:00:00Z");
  git({"commit", "-q", "-m", "drop it"}, ann, "2022-01-01T00:00:00Z");
  git({"checkout", "-q", "main"}, ann, "2022-01-01T00:00:00Z");
  // The main branch has not moved since the fork, so without --no-ff git would fast-forward and
  // create no merge commit to count.
  git({"merge", "-q", "--no-ff", "-m", "Merge feat", "feat"}, ann, "2022-02-02T00:00:00Z");
  const fs::path out = dir.path / "credits_data.inc";
  ASSERT_EQ(testing::run_tool({"/usr/bin/python3", BREVANTO_CREDITS_TOOL, repo.string(), out.string()}).status, 0);
  std::ifstream in(out);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("std::array<Contributor, 2>"), std::string::npos) << text;
  // login, first, last, display name, real name, PRs, commits, +lines, −lines, +bin, −bin
  EXPECT_NE(text.find("Contributor{\"ann\", \"2020-01-02T01:04:05Z\", \"2022-01-01T00:00:00Z\", \"Ann Example\", "
                      "std::nullopt, 1, 2, 3, 0, 0, 1}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Contributor{\"bobby\", \"2021-05-06T07:08:09Z\", \"2021-05-06T07:08:09Z\", \"Bob\", "
                      "std::nullopt, 0, 1, 1, 1, 1, 0}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ModelCredit{\"Acme\", \"Coder\", \"2\", 1, 1, 1}"), std::string::npos) << text;
  // The total does include the merge: three ordinary commits plus one.
  EXPECT_NE(text.find("kBuiltCommits = 4;"), std::string::npos) << text;
  // Without a repository the tables are empty (a build without credit data).
  const fs::path none = dir.path / "none.inc";
  // The directory is never created; the tool still has to succeed and write its output.
  ASSERT_EQ(testing::run_tool({"/usr/bin/python3", BREVANTO_CREDITS_TOOL, (dir.path / "nothing").string(), none.string()}).status, 0);
  std::ifstream in2(none);
  const std::string empty{std::istreambuf_iterator<char>(in2), {}};
  EXPECT_NE(empty.find("std::array<Contributor, 0>"), std::string::npos);
  EXPECT_NE(empty.find("kBuiltCommits = 0;"), std::string::npos);
}

TEST(Credits, ModelSharesAndTheSummaryLine) {
  // Shares round to the nearest percent with halves going up: 0.4% shows as below one, 0.5% and
  // 0.6% as 1%. A part larger than the total is capped at 100%, and a zero total gives the lowest
  // text without dividing.
  EXPECT_EQ(credits::share_text(4, 1000), "<1%");
  EXPECT_EQ(credits::share_text(6, 1000), "1%");
  EXPECT_EQ(credits::share_text(5, 1000), "1%");
  EXPECT_EQ(credits::share_text(3000, 1000), "100%");
  EXPECT_EQ(credits::share_text(1, 0), "<1%");
  EXPECT_EQ(credits::summary_line(0, 0), "Contributors: 0 \u00b7 Commits: 0");
  EXPECT_EQ(credits::summary_line(1234, 1000000), "Contributors: 1,234 \u00b7 Commits: 1,000,000");
  EXPECT_EQ(credits::column_width(30.0f, 10.0f), 42.0f);
  EXPECT_EQ(credits::column_width(10.5f, 20.0f), 44.0f);
  // This build carries the project's history.
  EXPECT_FALSE(credits::contributors().empty());
  // A bound instead of a fixed number, since the count grows with the history.
  EXPECT_GE(credits::project_commits(), credits::contributors().size());
}

}  // namespace credits_test
}  // namespace brevanto::interface
