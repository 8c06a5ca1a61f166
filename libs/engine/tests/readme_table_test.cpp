// The README's table of what works today against the registry. Every command its "works"
// column names by id in backticks is registered and, run on a small RGB document with a
// selection with values that make it act (the fixtures below; `{}` for a command that
// needs none), succeeds. A name of the cell that is a command's menu label counts too: one
// of the commands with that label is not a stand-in (whose answer is "… in this build").
// A row whose "works" cell names nothing checkable is one of the interface's roads
// (opening, saving, panels), which the end-to-end tests check instead. The "not yet"
// column is read the same way: a command it names by label does not succeed and answers
// "… in this build", so the table never calls "not yet" what works.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace readme_table_test {

using edit_checks::parsed;

struct Row {
  std::string area;
  std::string works, not_yet;  // the cells
  std::vector<std::string> ids;  // the command ids the "works" cell names in backticks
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

std::string trimmed(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '(')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == ')' || s.back() == '.')) s.pop_back();
  return s;
}

// The rows of the table under "## What works today" (area | works | not yet).
std::vector<Row> table_rows() {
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
    Row row{trimmed(c[0]), c[1], c[2], {}};
    for (std::sregex_iterator m(c[1].begin(), c[1].end(), id), end; m != end; ++m) row.ids.push_back((*m)[1]);
    rows.push_back(std::move(row));
  }
  return rows;
}


// The names of a cell outside backticks and parentheses, split at commas, colons and " and ".
std::vector<std::string> names_in(const std::string& cell) {
  std::string plain;
  int depth = 0;
  bool code = false;
  for (const char c : cell) {
    if (c == '`') code = !code;
    else if (c == '(') ++depth;
    else if (c == ')') depth = std::max(0, depth - 1);
    else if (!code && depth == 0) plain += c == ':' || c == ';' ? ',' : c;
  }
  std::vector<std::string> out;
  std::stringstream in(plain);
  for (std::string piece; std::getline(in, piece, ',');) {
    for (std::size_t at; (at = piece.find(" and ")) != std::string::npos;) {
      out.push_back(trimmed(piece.substr(0, at)));
      piece = piece.substr(at + 5);
    }
    out.push_back(trimmed(piece));
  }
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  return out;
}

// The registered commands of the menus whose label, without its "…", is `name` (the
// commands without a menu place are no names a user reads in the table).
std::vector<std::string_view> labelled(const std::string& name) {
  std::vector<std::string_view> out;
  for (const auto& spec : registry().specs) {
    if (spec.menu.empty()) continue;
    std::string_view l = spec.label;
    if (l.ends_with("\u2026")) l.remove_suffix(std::string_view("\u2026").size());
    if (l == name) out.push_back(spec.id);
  }
  return out;
}

bool registered(std::string_view id) { return find(id) != nullptr; }

// The values a named command acts with, and a command run before it (its path, its pixels).
struct Fixture {
  std::string_view id, params, before_id, before;
};
constexpr Fixture kFixtures[] = {
    {"paint.stroke", R"({"points":[[10,20],[40,30]],"size":10})", "", ""},
    {"slice.new", R"({"rect":[4,4,20,10]})", "", ""},
    {"image.variables.define", R"({"defs":[]})", "", ""},
    {"image.applyDataSet", R"({"index":0})", "image.variables.dataSets", R"({"dataSets":[{"name":"a"}]})"},
    {"paint.pencil", R"({"points":[[20,30],[50,30]],"size":7,"color":"#ff0000"})", "", ""},
    {"paint.gradient", R"({"from":[0,0],"to":[64,0]})", "", ""},
    {"paint.mixerBrush", R"({"points":[[10,20],[40,30]],"size":10})", "", ""},
    {"paint.colorReplacement", R"({"points":[[10,20],[40,30]],"size":10})", "", ""},
    {"edit.transform", R"({"matrix":[1,0,0,1,5,5]})", "paint.stroke", R"({"points":[[10,20],[40,30]],"size":10})"},
    {"path.set", R"({"path":{"subpaths":[{"closed":true,"knots":[[8,8],[40,8],[40,30]]}]}})", "", ""},
    {"path.fill", "{}", "path.set", R"({"path":{"subpaths":[{"closed":true,"knots":[[8,8],[40,8],[40,30]]}]}})"},
    {"shape.create", R"({"rect":[4,4,20,10]})", "", ""},
    // A version 1 brush file of one computed brush, and a gradient file of one two-stop gradient.
    {"brush.presets.importAbr", R"({"data":"AAEAAQABAAAADgAAAAAAGQAFAGQAAABQ"})", "", ""},
    {"gradient.presets.importGrd",
     R"({"data":"OEJHUgAFAAAAEAAAAAEAAAAAAABudWxsAAAAAQAAAABHcmRMVmxMcwAAAAFPYmpjAAAAAQAAAAAAAEdyZG4AAAABAAAAAEdyYWRPYmpjAAAAAQAAAAAAAEdyZG4AAAAEAAAAAE5tICBURVhUAAAABABSAGUAZAAAAAAAAEdyZEZlbnVtAAAAAEdyZEYAAAAAQ3N0UwAAAABDbHJzVmxMcwAAAAJPYmpjAAAAAQAAAAAAAENscnQAAAADAAAAAENsciBPYmpjAAAAAQAAAAAAAFJHQkMAAAADAAAAAFJkICBkb3ViAAAAAAAAAAAAAAAAR3JuIGRvdWIAAAAAAAAAAAAAAABCbCAgZG91YgAAAAAAAAAAAAAAAExjdG5kb3ViAAAAAAAAAAAAAAAATWRwbmRvdWJASQAAAAAAAE9iamMAAAABAAAAAAAAQ2xydAAAAAMAAAAAQ2xyIE9iamMAAAABAAAAAAAAUkdCQwAAAAMAAAAAUmQgIGRvdWJAb+AAAAAAAAAAAABHcm4gZG91YgAAAAAAAAAAAAAAAEJsICBkb3ViAAAAAAAAAAAAAAAATGN0bmRvdWJAsAAAAAAAAAAAAABNZHBuZG91YkBJAAAAAAAAAAAAAFRybnNWbExzAAAAAA=="})",
     "", ""},
    {"edit.convertToProfile", R"({"profile":"srgb"})", "", ""},
    {"edit.perspectiveWarp", R"({"planes":[{"src":[[0,0],[64,0],[64,48],[0,48]],"dst":[[4,2],[60,0],[64,48],[0,46]]}]})",
     "paint.stroke", R"({"points":[[10,20],[40,30]],"size":10})"},
    {"layer.smartObjects.perspectiveWarp",
     R"({"planes":[{"src":[[0,0],[64,0],[64,48],[0,48]],"dst":[[4,2],[60,0],[64,48],[0,46]]}]})", "", ""},
    {"image.mode.bitmap", "{}", "image.mode.grayscale", "{}"},
    {"image.mode.duotone", "{}", "image.mode.grayscale", "{}"},
    {"image.perspectiveCrop", R"({"corners":[[4,3],[60,5],[58,44],[6,42]]})", "", ""},
    {"image.trap", R"({"width":2})", "image.mode.cmyk", "{}"},
    {"filter.cameraRaw", R"({"exposure":1})", "", ""},
};

const Fixture* fixture_of(std::string_view id) {
  for (const Fixture& f : kFixtures)
    if (f.id == id) return &f;
  return nullptr;
}

// The small RGB document with a pixel layer and a selection every row is run on.
void small_document(Session& s) {
  ASSERT_TRUE(s.execute("file.new", parsed(R"({"width":64,"height":48})")));
  ASSERT_TRUE(s.execute("layer.new.layer", json::Value(json::Object{})));
  ASSERT_TRUE(s.execute("select.all", json::Value(json::Object{})));
}

// `id` run on the small document with its fixture's values.
// A small picture on disk, written once, that the Smart Objects commands' fixtures place as
// their target.
const std::string& placed_picture() {
  static const std::string path = [] {
    const std::filesystem::path p = testing::process_temp_dir() / "readme_table_place.ppm";
    testing::write_ppm(p, 16, 12, std::vector<std::uint8_t>(16 * 12 * 3, 140));
    return p.string();
  }();
  return path;
}

CommandResult run_on_small_document(std::string_view id) {
  Session s;
  small_document(s);
  if (id.starts_with("layer.smartObjects.") && fixture_of(id) != nullptr) {
    const CommandResult placed = s.execute(
        "file.placeEmbedded", json::Value(json::Object{{"path", json::Value(placed_picture())}, {"smartObject", json::Value(true)}}));
    EXPECT_TRUE(placed) << "file.placeEmbedded: " << placed.error().message();
  }
  const Fixture* f = fixture_of(id);
  if (f != nullptr && !f->before_id.empty()) {
    const CommandResult before = s.execute(f->before_id, parsed(f->before));
    EXPECT_TRUE(before) << f->before_id << ": " << before.error().message();
  }
  return s.execute(id, f != nullptr ? parsed(f->params) : json::Value(json::Object{}));
}

// The rows whose roads the end-to-end tests check (ProgramSession.*): opening and saving
// files, the panels, drawing and rasterizing an opened type layer.
const std::set<std::string> kEndToEndRows{"Opening files", "Saving and export", "Interface", "Text"};

TEST(ReadmeTable, EveryCommandTheWorksColumnNamesIsRegisteredAndActs) {
  const std::vector<Row> rows = table_rows();
  ASSERT_GE(rows.size(), 10u) << "the README's table was not found";
  std::size_t named = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area);
    const std::vector<std::string>& ids = row.ids;
    std::size_t by_label = 0;
    for (const std::string& name : names_in(row.works)) {
      const std::vector<std::string_view> with_label = labelled(name);
      if (with_label.empty()) continue;
      ++by_label;
      bool built = false;
      std::string answers;
      for (const std::string_view id : with_label) {
        const CommandResult r = run_on_small_document(id);
        built = built || r || r.error().message().find("in this build") == std::string::npos;
        if (!r) answers += "\n  " + std::string(id) + ": " + r.error().message();
      }
      EXPECT_TRUE(built) << "the works column names " << name << ", which is a stand-in:" << answers;
    }
    if (trimmed(row.works) == "—") continue;
    if (ids.empty() && by_label == 0) {
      EXPECT_TRUE(kEndToEndRows.contains(row.area))
          << "the works cell names no command by id or label, and no end-to-end test reads it: " << row.works;
      continue;
    }
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      ++named;
      ASSERT_TRUE(registered(id)) << "not a registered command";
      const CommandResult r = run_on_small_document(id);
      EXPECT_TRUE(r) << "a command the works column names fails on the small document: " << r.error().message();
    }
  }
  EXPECT_GE(named, 25u);
}

// The names the README's "not yet" column still gives although their commands run: the
// README's owner moves each to the "works" column, and then its entry here goes (the test
// fails while an entry names what the column no longer holds, or what no longer runs).
const std::set<std::string> kNotYetToCorrect{};

TEST(ReadmeTable, WhatTheNotYetColumnNamesDoesNotWork) {
  const std::vector<Row> rows = table_rows();
  ASSERT_GE(rows.size(), 10u) << "the README's table was not found";
  std::size_t named = 0;
  std::set<std::string> to_correct_seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area);
    for (const std::string& name : names_in(row.not_yet))
      for (const std::string_view id : labelled(name)) {
        if (kNotYetToCorrect.contains(name)) {
          // As the works column reads a name: built when it runs or is refused for another
          // reason than "in this build" (a Smart Objects twin on a pixel layer, say).
          to_correct_seen.insert(name);
          const CommandResult r = run_on_small_document(id);
          EXPECT_TRUE(r || r.error().message().find("in this build") == std::string::npos)
              << name << " no longer runs: its entry in kNotYetToCorrect goes";
          continue;
        }
        SCOPED_TRACE(std::string(id));
        ++named;
        const CommandResult r = run_on_small_document(id);
        ASSERT_FALSE(r) << "the not-yet column names a command that runs: " << name;
        EXPECT_NE(r.error().message().find("in this build"), std::string::npos)
            << "a command the not-yet column names is refused for another reason: " << r.error().message();
      }
  }
  // The menu commands still refused as not built: the column names every one of them, and
  // a true README cannot name more.
  std::printf("not-yet commands named: %zu\n", named);
  EXPECT_EQ(to_correct_seen, kNotYetToCorrect) << "an entry of kNotYetToCorrect the not-yet column no longer names goes";
}

// The cell reader on a cell of the table's form.
TEST(ReadmeTable, TheCellReaderSplitsNamesOutsideCodeAndParentheses) {
  EXPECT_EQ(names_in("Levels, Curves and Exposure (as layers `image.adjustments.levels`), Equalize"),
            (std::vector<std::string>{"Levels", "Curves", "Exposure", "Equalize"}));
  EXPECT_EQ(names_in("every tool: Clone Stamp; Blur/Sharpen"),
            (std::vector<std::string>{"every tool", "Clone Stamp", "Blur/Sharpen"}));
  EXPECT_EQ(names_in("—"), (std::vector<std::string>{"—"}));
}

}  // namespace readme_table_test
}  // namespace brevanto
