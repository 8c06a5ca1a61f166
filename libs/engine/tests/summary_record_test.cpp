// Every registered command's parameter summary against its parameter record: the summary
// is the one made from the record, or, where the row keeps the text it is documented with,
// that text names only fields the record has (shown or hidden, or the channel target that
// dispatch reads for the rows that follow it) and names every field the record requires.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
namespace summary_record_test {

// The keys a summary names at the top level of its first object: each `"key":` there, a
// key written as alternatives ("a|b|…") giving each of them.
std::set<std::string, std::less<>> top_keys(std::string_view text) {
  std::set<std::string, std::less<>> out;
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos) return out;
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) break;
    } else if (c == '"') {
      const std::size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) break;
      if (depth == 1 && end + 1 < text.size() && text[end + 1] == ':') {
        std::string_view key = text.substr(i + 1, end - i - 1);
        while (!key.empty()) {
          const std::size_t bar = key.find('|');
          const std::string_view one = key.substr(0, bar);
          if (!one.empty() && one != "…") out.emplace(one);
          key = bar == std::string_view::npos ? std::string_view{} : key.substr(bar + 1);
        }
      }
      i = end;
    }
  }
  return out;
}

TEST(SummaryRecord, ReaderOfSummaryKeys) {
  using S = std::set<std::string, std::less<>>;
  EXPECT_EQ(top_keys(R"({"a":i32,"b":{"c":bool},"d|e|…":json?} (x "f":1))"), (S{"a", "b", "d", "e"}));
  EXPECT_EQ(top_keys(R"({} (the "x":y note))"), S{});
  EXPECT_EQ(top_keys(R"({"name":"a|b"="a"})"), S{"name"});
  EXPECT_EQ(top_keys("{}"), S{});
}

TEST(SummaryRecord, EverySummaryIsTheRecordsOrNamesItsFields) {
  std::size_t generated = 0, kept = 0;
  for (const CommandSpec& s : registry().specs) {
    const std::string id(s.id);
    if (s.schema == nullptr) {
      // Only rows this test executable adds for its own tests have no record; they take
      // no parameters.
      EXPECT_TRUE(id.starts_with("test.") || s.params == "{}") << id;
      continue;
    }
    if (s.params == s.schema->summary) {
      ++generated;
      continue;
    }
    ++kept;
    std::set<std::string_view> fields;
    for (const commands::ParamField& f : s.schema->fields) fields.insert(f.name);
    fields.insert(s.schema->hidden.begin(), s.schema->hidden.end());
    const auto named = top_keys(s.params);
    for (const std::string& key : named) {
      if (key == "target" && s.has(kFollowsChannelTarget)) continue;
      EXPECT_TRUE(fields.contains(key)) << id << ": the summary names \"" << key << "\", which its record lacks";
    }
    for (const commands::ParamField& f : s.schema->fields) {
      if (f.required) {
        EXPECT_TRUE(named.contains(f.name)) << id << ": the summary leaves out the required \"" << f.name << "\"";
      }
    }
  }
  EXPECT_GT(generated, 0u);
  EXPECT_GT(kept, 0u);
}

}  // namespace summary_record_test
}  // namespace brevanto
