// The README's table of what works today against the registry: every command its "works"
// column names is registered and, run on a small RGB document with a selection, does not
// answer "… in this build" (the answer of a command whose routine is a stand-in). The rows
// of the engine's areas name their commands; the rows of the interface's roads (opening,
// saving, panels) are checked by the end-to-end tests instead.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace readme_table_test {

using edit_checks::parsed;

struct Row {
  std::string area;
  std::vector<std::string> ids;  // the command ids the "works" cell names
};

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return out;
}

// The rows of the table under "## What works today" (area | works | not yet).
std::vector<Row> works_rows() {
  std::ifstream in(BREVANTO_README);
  std::string line;
  bool inside = false;
  std::vector<Row> rows;
  const std::regex id(R"(`([a-z]+\.[A-Za-z0-9.]+)`)");
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) inside = line == "## What works today";
    if (!inside || !line.starts_with("| ") || line.starts_with("| area") || line.starts_with("|---")) continue;
    const std::vector<std::string> c = cells(line);
    if (c.size() != 3) {
      ADD_FAILURE() << "a table row without three cells: " << line;
      continue;
    }
    Row row{c[0], {}};
    for (std::sregex_iterator m(c[1].begin(), c[1].end(), id), end; m != end; ++m) row.ids.push_back((*m)[1]);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool registered(std::string_view id) {
  for (const auto& spec : registry().specs)
    if (spec.id == id) return true;
  return false;
}

TEST(ReadmeTable, EveryCommandTheWorksColumnNamesIsRegisteredAndBuilt) {
  const std::vector<Row> rows = works_rows();
  ASSERT_GE(rows.size(), 10u) << "the README's table was not found";
  std::size_t named = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area);
    for (const std::string& id : row.ids) {
      SCOPED_TRACE(id);
      ++named;
      ASSERT_TRUE(registered(id)) << "not a registered command";
      Session s;
      ASSERT_TRUE(s.execute("file.new", parsed(R"({"width":64,"height":48})")));
      ASSERT_TRUE(s.execute("layer.new.layer", json::Value(json::Object{})));
      ASSERT_TRUE(s.execute("select.all", json::Value(json::Object{})));
      const CommandResult r = s.execute(id, json::Value(json::Object{}));
      if (!r) EXPECT_EQ(r.error().message().find("in this build"), std::string::npos) << r.error().message();
    }
  }
  EXPECT_GE(named, 20u);
}

}  // namespace readme_table_test
}  // namespace brevanto
