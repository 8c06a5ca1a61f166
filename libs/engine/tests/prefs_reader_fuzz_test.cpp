// Deterministic mutation test of the preferences file reader: bytes in, a record or an
// error out, never a crash. Every accepted text must give a record that survives its own
// JSON value and file text unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/json_mutator.hpp"
#include "base/testing/scale.hpp"
#include "engine/prefs/preferences.hpp"

namespace brevanto::prefs {
namespace prefs_reader_fuzz_test {

// Gives four valid starting texts: the default record in indented and in compact form, a
// hand-written file with non-default values, and one close to the nesting limit. The hand-written
// one also has keys that the record skips (version, colorSettings) and file.open twice, so
// mutations start from those rules too.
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
  // The object and 120 arrays make 121 levels. With the reader's limit of 128, eight more opening
  // brackets in the innermost array cross it, so mutated texts can land on either side.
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

TEST(PrefsReaderFuzz, MutatedFilesGiveARecordOrAnError) {
  const std::vector<std::string> seeds = seed_texts();
  // A seed that did not read could make its mutants fail for one shared reason and hide the
  // reader's other paths, so each must read before any is changed.
  for (const std::string& s : seeds) ASSERT_TRUE(read_file_text(s).has_value()) << s;

  // The fixed seed repeats the same sequence on each run. One mutator serves all rounds, so to
  // repeat case i the rounds before it must run too.
  testing::JsonMutator m(0x5eed'9e3f'0bad'c0deull, kSnippets);
  const std::size_t rounds = testing::scaled(20000, 400);
  std::size_t accepted = 0, refused = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    // The text is a copy, so edits never build up in the seeds; the modulo takes the four seeds in
    // turn.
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
    // This way back skips the text, so a failure here lies in to_json or deserialize rather than
    // in the writer or the parser.
    auto from_value = Preferences::deserialize(r->to_json());
    ASSERT_TRUE(from_value.has_value()) << "case " << i << ": " << from_value.error().message();
    ASSERT_EQ(*from_value, *r) << "case " << i;
    // The second way back adds the writer and the parser; a number or string that the writer
    // altered would show as a difference from r.
    auto from_file = read_file_text(file_text(r->to_json()));
    ASSERT_TRUE(from_file.has_value()) << "case " << i << ": " << from_file.error().message();
    ASSERT_EQ(*from_file, *r) << "case " << i;
  }
  // Both outcomes occur, so both paths were exercised.
  EXPECT_GT(accepted, rounds / 50);
  // Integer division: 20000 rounds need more than 400 of each outcome, 400 rounds more than 8.
  EXPECT_GT(refused, rounds / 50);
}

}  // namespace prefs_reader_fuzz_test
}  // namespace brevanto::prefs
