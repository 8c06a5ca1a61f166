// Deterministic mutation test of the preferences file reader: bytes in, a record or an
// error out, never a crash. Every accepted text must give a record that survives its own
// JSON value and file text unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/scale.hpp"
#include "engine/prefs/preferences.hpp"

namespace brevanto::prefs {
namespace prefs_reader_fuzz_test {

std::vector<std::string> seed_texts() {
  std::vector<std::string> seeds;
  const Preferences defaults;
  seeds.push_back(file_text(defaults.to_json()));
  seeds.push_back(defaults.compact_text());
  seeds.push_back(R"({
  "version": 1,
  "colorSettings": {"workingRgb": "sRGB"},
  "general": {"beepWhenDone": true},
  "shortcuts": {"file.open": "Cmd+O", "edit.undo": "", "file.open": "Cmd+Shift+O"},
  "userDictionary": ["na\u00efve", "tab\there", "q\"b\\s"],
  "workspaces": {"Painting": {"panels": [1, 2.5, -3], "dock": null}},
  "workspaceLocked": true,
  "panelLayout": [[[[{"a": [[], {}]}]]]],
  "dialogs": {"file.new": {"width": 1920, "resolution": 72.0}},
  "brushPicker": {"showName": true, "scale": 1.5},
  "toolOptions": 5,
  "scriptEvents": {"enabled": true, "bindings": [{"event": "open"}, null]}
})");
  seeds.push_back("{\"panelLayout\":" + std::string(120, '[') + std::string(120, ']') + "}");
  return seeds;
}

// Fragments that steer mutations towards the reader's decisions: wrong kinds, member keys,
// deep nesting, number edge cases, bad escapes.
constexpr std::array<std::string_view, 24> kSnippets{"null",
                                                     "true",
                                                     "false",
                                                     "[]",
                                                     "{}",
                                                     "6.0",
                                                     "-1",
                                                     "1e400",
                                                     "18446744073709551616",
                                                     "\"\\ud800\"",
                                                     "\"\\u0000\"",
                                                     "[[[[[[[[[[[[[[[[",
                                                     "}}}}",
                                                     "\"version\":",
                                                     "\"general\":",
                                                     "\"shortcuts\":{\"a\":1}",
                                                     "\"userDictionary\":",
                                                     "\"scriptEvents\":{\"bindings\":{}}",
                                                     "\"toolOptions\":",
                                                     "\"workspaceLocked\":\"yes\"",
                                                     "\xff\xfe",
                                                     "\xc3",
                                                     ",",
                                                     ":"};

constexpr std::string_view kStructural = "{}[]\":,0123456789-.eE\\ntfu \n";

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

  void mutate(std::string& s) {
    const std::size_t pos = below(s.size() + 1);
    switch (below(7)) {
      case 0:  // any byte replaced by any byte
        if (!s.empty()) s[below(s.size())] = static_cast<char>(below(256));
        break;
      case 1:  // a byte replaced by a structural one
        if (!s.empty()) s[below(s.size())] = kStructural[below(kStructural.size())];
        break;
      case 2:  // a structural byte inserted
        s.insert(pos, 1, kStructural[below(kStructural.size())]);
        break;
      case 3:  // a short range deleted
        if (pos < s.size()) s.erase(pos, 1 + below(8));
        break;
      case 4: {  // a range copied elsewhere
        if (s.empty()) break;
        const std::size_t from = below(s.size());
        const std::string piece = s.substr(from, 1 + below(32));
        s.insert(below(s.size() + 1), piece);
        break;
      }
      case 5:  // cut short
        s.resize(pos);
        break;
      default: {  // a range replaced by a snippet
        const std::string_view snip = kSnippets[below(kSnippets.size())];
        if (pos < s.size()) s.erase(pos, below(6));
        s.insert(std::min(pos, s.size()), snip);
        break;
      }
    }
  }

 private:
  std::mt19937_64 rng_;  // fully specified by the standard: the same cases everywhere
};

TEST(PrefsReaderFuzz, MutatedFilesGiveARecordOrAnError) {
  const std::vector<std::string> seeds = seed_texts();
  for (const std::string& s : seeds) ASSERT_TRUE(read_file_text(s).has_value()) << s;

  Mutator m(0x5eed'9e3f'0bad'c0deull);
  const std::size_t rounds = testing::scaled(20000, 400);
  std::size_t accepted = 0, refused = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string text = seeds[i % seeds.size()];
    const std::size_t edits = 1 + m.below(4);
    for (std::size_t k = 0; k < edits; ++k) m.mutate(text);

    auto r = read_file_text(text);
    if (!r) {
      ++refused;
      ASSERT_FALSE(r.error().message().empty()) << "case " << i;
      continue;
    }
    ++accepted;
    auto from_value = Preferences::deserialize(r->to_json());
    ASSERT_TRUE(from_value.has_value()) << "case " << i << ": " << from_value.error().message();
    ASSERT_EQ(*from_value, *r) << "case " << i;
    auto from_file = read_file_text(file_text(r->to_json()));
    ASSERT_TRUE(from_file.has_value()) << "case " << i << ": " << from_file.error().message();
    ASSERT_EQ(*from_file, *r) << "case " << i;
  }
  // Both outcomes occur, so both paths were exercised.
  EXPECT_GT(accepted, rounds / 50);
  EXPECT_GT(refused, rounds / 50);
}

}  // namespace prefs_reader_fuzz_test
}  // namespace brevanto::prefs
