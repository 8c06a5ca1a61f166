// Variables and data sets: split_csv and the record reader against Python's csv module on
// generated records, the command messages, the placements of a picture, the import's name
// column and visibility words, export names and the collision check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "edit_checks.hpp"
#include "engine/commands/variables/variables_cmds.hpp"
#include "engine/session/session.hpp"
#include "layer_builders.hpp"

namespace brevanto {
namespace variables_cmds_test {


// Python's csv.reader prints each record's cells as JSON, one record a line.
constexpr const char* kReader = R"PY(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, delimiter=sys.argv[2]):
        print(json.dumps(row))
)PY";

TEST(VariablesCsv, RecordsAndCellsMatchPythonsReader) {
  testing::TempDir tmp("brevanto-csv");
  std::mt19937 rng(11);
  // The pieces cover a quoted comma with doubled quotes, a line feed inside quotes, an empty
  // field, a quoted empty field and a non-ASCII letter. A quote appears in them only at the start
  // of a field or inside a quoted one, where both readers agree.
  const char* pieces[] = {"a", "b c", "\"q,uo\"\"te\"", "\"line\nfeed\"", "", "é", "\"\"", "x y"};
  for (char sep : {',', ';'}) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      const int rows = 1 + static_cast<int>(rng() % 5);
      for (int r = 0; r < rows; ++r) {
        const int cells = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < cells; ++c) {
          if (c) text += sep;
          std::string p = pieces[rng() % std::size(pieces)];
          // With ';' as separator a quoted comma would test nothing, so that piece is swapped for
          // one that hides a ';' in quotes.
          if (sep == ';' && p.find(',') != std::string::npos) p = "\"a;b\"";
          text += p;
        }
        // Line endings are mixed within one text, so the record splitter cannot settle on the
        // first one it meets.
        text += rng() % 2 ? "\r\n" : "\n";
      }
      const std::filesystem::path file = tmp.path / "in.csv";
      // Binary mode keeps the line endings as generated. The temporary stream is destroyed at the
      // end of the statement, which closes the file before Python opens it.
      std::ofstream(file, std::ios::binary) << text;
      const testing::ToolRun r = testing::python_code_oracle(kReader, {file.string(), std::string(1, sep)});
      ASSERT_EQ(r.status, 0);
      std::string ours;
      // Records are split first and cells second, so the splitter must itself respect quotes: a
      // quoted line feed may not end a record.
      for (std::string_view rec : variables_cmds::csv_records(text)) {
        json::Array row;
        for (const std::string& cell : variables_cmds::split_csv(rec, sep)) row.emplace_back(cell);
        // csv.reader gives an empty list for an empty line; ours one empty cell.
        if (rec.empty()) row.clear();
        std::string line = json::write_compact(json::Value(std::move(row)));
        ours += line + "\n";
      }
      // Compare as parsed JSON (Python escapes non-ASCII; we write UTF-8).
      std::istringstream theirs(r.out), mine(ours);
      std::string a, b;
      // Python's lines lead. A record missing from ours stops the test inside the loop, and a
      // surplus one is caught by the getline after it.
      while (std::getline(theirs, a)) {
        ASSERT_TRUE(std::getline(mine, b)) << text;
        EXPECT_EQ(json::write_compact(edit_checks::parsed(a)), json::write_compact(edit_checks::parsed(b))) << text;
      }
      EXPECT_FALSE(std::getline(mine, b)) << text;
    }
  }
  // The reader's rule: a quote inside an unquoted field starts quoting and is dropped.
  EXPECT_EQ(variables_cmds::split_csv("ab\"c,d\"e", ','), std::vector<std::string>{"abc,de"});
  EXPECT_EQ(variables_cmds::split_csv("", ','), std::vector<std::string>{""});
  // A separator at the end opens one more cell, which is empty.
  EXPECT_EQ(variables_cmds::split_csv("a,b,", ','), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(variables_cmds::split_csv("\"x\"\"y\"", ','), std::vector<std::string>{"x\"y"});
}

// The tests rely on this order: layer 0 is the photo, which fills the whole 200 x 200 canvas and
// so gives the box for placed pictures, and layer 1 is the badge, visible at the start.
void var_setup(Session& s) {
  Document d = Document::create("card.psd", 200, 200, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("photo", Rect{0, 0, 200, 200}, {0, 0, 1, 1}));
  d.layers.push_back(layer_builders::pixels("badge", Rect{10, 10, 20, 20}));
  s.add_document(std::move(d));
}

// Folds success and failure into one string, so that a table can state either as the expected
// text.
std::string vrun(Session& s, std::string_view id, const json::Value& p) {
  auto r = edit_checks::run(s, id, p);
  return r ? json::write_compact(*r) : "error: " + r.error();
}

TEST(VariablesCommands, MessagesAndUndo) {
  Session s;
  var_setup(s);
  const std::uint64_t photo = s.docs[0].doc->layers[0].id.value, badge = s.docs[0].doc->layers[1].id.value;
  // Counted before the definitions below, so that the later comparison covers both Define and Data
  // Sets.
  const std::size_t start_steps = s.active_state()->history.entries().size();
  // The "pic" definition leaves out method, align and clip on purpose; their defaults are checked
  // in the listing further down.
  const std::string defs = R"({"defs":[{"name":"show","layer":)" + std::to_string(badge) +
                           R"(,"type":"visibility"},{"name":"pic","layer":)" + std::to_string(photo) + R"(,"type":"pixel"}]})";
  struct Case {
    const char* id;
    std::string params;
    std::string want;
  };
  // These run with the variables and the data sets "On" and "off" already in place. A name wins
  // over an index: "zz" with index 0 is refused although set 0 exists. The indices -1 and 1.0
  // count as no index at all, while 7 is a valid number out of range. The string "true" is not
  // accepted for a visibility value. The naming "same" gives both sets the path same.png, so the
  // export is refused.
  const Case cases[] = {
      {"image.variables.define", "{}", "error: invalid parameters for `image.variables.define`: need `defs`"},
      {"image.variables.define", R"({"defs":[5]})", "error: invalid parameters for `image.variables.define`: a def needs `name`"},
      {"image.variables.define", R"({"defs":[{"name":"a"}]})", "error: invalid parameters for `image.variables.define`: a def needs `layer`"},
      {"image.variables.define", R"({"defs":[{"name":"a","layer":999999}]})", "error: no such layer 999999"},
      {"image.variables.define", R"({"defs":[{"name":"a","layer":)" + std::to_string(badge) + R"(,"type":"x"}]})",
       "error: invalid parameters for `image.variables.define`: a def needs a valid `type`"},
      {"image.variables.define",
       R"({"defs":[{"name":"a","layer":)" + std::to_string(badge) + R"(,"type":"visibility"},{"name":"a","layer":)" +
           std::to_string(badge) + R"(,"type":"text"}]})",
       "error: invalid parameters for `image.variables.define`: duplicate variable `a`"},
      {"image.variables.dataSets", "{}", "error: invalid parameters for `image.variables.dataSets`: need `dataSets`"},
      {"image.variables.dataSets", R"({"dataSets":[{}]})", "error: invalid parameters for `image.variables.dataSets`: a data set needs `name`"},
      {"image.variables.dataSets", R"({"dataSets":[{"name":"a","values":[{}]}]})",
       "error: invalid parameters for `image.variables.dataSets`: a value needs `variable`"},
      {"image.variables.dataSets", R"({"dataSets":[{"name":"a","values":[{"variable":"show","kind":"visibility","value":"true"}]}]})",
       "error: invalid parameters for `image.variables.dataSets`: a value needs `kind` and `value`"},
      {"image.applyDataSet", R"({"name":"zz","index":0})", "error: invalid parameters for `image.applyDataSet`: no data set `zz`"},
      {"image.applyDataSet", R"({"index":-1})", "error: invalid parameters for `image.applyDataSet`: need `name` or `index`"},
      {"image.applyDataSet", R"({"index":1.0})", "error: invalid parameters for `image.applyDataSet`: need `name` or `index`"},
      {"image.applyDataSet", R"({"index":7})", "error: invalid parameters for `image.applyDataSet`: no data set at index 7"},
      {"file.import.variableDataSets", "{}", "error: invalid parameters for `file.import.variableDataSets`: need `path`"},
      {"file.export.dataSetsAsFiles", "{}", "error: invalid parameters for `file.export.dataSetsAsFiles`: need `dir`"},
      {"file.export.dataSetsAsFiles", R"({"dir":"/tmp/x","dataSets":[]})",
       "error: invalid parameters for `file.export.dataSetsAsFiles`: no data sets to export"},
      {"file.export.dataSetsAsFiles", R"({"dir":"/tmp/x","naming":"../{name}"})",
       "error: invalid parameters for `file.export.dataSetsAsFiles`: naming must give a file name, not a path"},
      {"file.export.dataSetsAsFiles", R"({"dir":"/tmp/x","naming":"a/{name}"})",
       "error: invalid parameters for `file.export.dataSetsAsFiles`: naming must give a file name, not a path"},
      {"file.export.dataSetsAsFiles", R"({"dir":"/tmp/x","naming":".."})",
       "error: invalid parameters for `file.export.dataSetsAsFiles`: naming must give a file name, not a path"},
      {"file.export.dataSetsAsFiles", R"({"dir":"/tmp/x","naming":"same"})",
       "error: invalid parameters for `file.export.dataSetsAsFiles`: data sets `On` and `off` resolve to the same output `/tmp/x/same.png`; include {index} in `naming` to use distinct filenames"},
  };
  ASSERT_EQ(vrun(s, "image.variables.define", edit_checks::parsed(defs)).substr(0, 8), "{\"active");
  // The set "off" also carries a value for an unknown variable and a text value for the visibility
  // variable. Both are stored, and applying the set later must still work and hide the badge.
  ASSERT_TRUE(edit_checks::run(s, "image.variables.dataSets",
                               edit_checks::parsed(R"({"dataSets":[{"name":"On","values":[{"variable":"show","kind":"visibility","value":true}]},)"
                                      R"({"name":"off","values":[{"variable":"show","kind":"visibility","value":false},{"variable":"nope","kind":"text","value":"x"},{"variable":"show","kind":"text","value":"y"}]}]})")));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    // The snapshot is taken anew for each case, so a change is blamed on the command that made it.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    EXPECT_EQ(vrun(s, c.id, edit_checks::parsed(c.params)), c.want);
    edit_checks::expect_unchanged(s, before);
    EXPECT_EQ(s.active_state()->doc->variables, before.doc->variables);
  }
  // Define and Data Sets record no undo step; Apply exactly one, and undo brings back the
  // layers and the earlier active index.
  const std::size_t steps = s.active_state()->history.entries().size();
  EXPECT_EQ(steps, start_steps);
  // The set is chosen by name, and the answer reports its position counted from 0.
  EXPECT_EQ(vrun(s, "image.applyDataSet", edit_checks::parsed(R"({"name":"off"})")), R"({"applied":"off","index":1})");
  EXPECT_FALSE(s.active_state()->doc->layers[1].visible);
  EXPECT_EQ(s.active_state()->doc->variables.active, 1u);
  EXPECT_EQ(s.active_state()->history.entries().size(), steps + 1);
  EXPECT_EQ(s.active_state()->history.entries().back(), "Apply Data Set \"off\"");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.active_state()->doc->layers[1].visible);
  // No set had been applied before, so undo has to clear the active index and not set it to 0.
  EXPECT_EQ(s.active_state()->doc->variables.active, std::nullopt);
  // Define "pixel" alone: fit, center, no clip; empty defs keeps the data sets.
  const std::string listed = vrun(s, "variables.list", edit_checks::parsed("{}"));
  // The text is matched in one piece, so it depends on the keys being written in alphabetical
  // order.
  EXPECT_NE(listed.find(R"("align":"center","clip":false,"layer":)" + std::to_string(photo) + R"(,"method":"fit","name":"pic")"),
            std::string::npos) << listed;
  EXPECT_NE(vrun(s, "image.variables.define", edit_checks::parsed(R"({"defs":[]})")).find("\"defs\":[]"), std::string::npos);
  EXPECT_EQ(s.active_state()->doc->variables.data_sets.size(), 2u);
  // The index is padded to three digits, 12 becoming 012, and longer ones are not cut, as 1000
  // shows. The space and the slash in the set's name each become an underscore, so a name cannot
  // add a folder to the path.
  EXPECT_EQ(variables_cmds::export_name("{index}-{name}-{document}", "a b/c", 12, "card"), "012-a_b_c-card");
  EXPECT_EQ(variables_cmds::export_name("{index}", "x", 1000, "d"), "1000");
}

TEST(VariablesCommands, PicturesArePlacedByMethodAndAlignment) {
  testing::TempDir tmp("brevanto-vars");
  const std::filesystem::path picture = tmp.path / "p.png";
  {
    // A separate session makes the 100 x 50 picture, so the sessions under test hold only the card
    // document.
    Session maker;
    Document p = Document::create("p", 100, 50, ColorMode::Rgb, SampleType::U8);
    p.layers.push_back(layer_builders::pixels("r", Rect{0, 0, 100, 50}, {1, 0, 0, 1}));
    maker.add_document(std::move(p));
    ASSERT_TRUE(maker.execute("file.saveACopy", edit_checks::obj({{"path", json::Value(picture.string())}})));
  }
  struct Case {
    const char* method;
    const char* align;
    Rect want;
  };
  // The box is 200 x 200 and the picture 100 x 50, so the scales are 2 across and 4 down. "fit"
  // takes the smaller: 200 x 100, centred from y = 50 to 150. "fill" takes the larger: 400 x 200,
  // which reaches from x = -100 to 300 because clipping is off by default. "conform" scales each
  // axis on its own, and "asIs" keeps the size, so the bottom right corner puts it at 100, 150.
  const Case cases[] = {
      {"fit", "center", Rect{0, 50, 200, 150}},
      {"conform", "center", Rect{0, 0, 200, 200}},
      {"asIs", "topLeft", Rect{0, 0, 100, 50}},
      {"asIs", "bottomRight", Rect{100, 150, 200, 200}},
      {"fill", "center", Rect{-100, 0, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.align);
    // Applying a set replaces the photo's pixels and with them its bounds, so each case needs a
    // fresh document.
    Session s;
    var_setup(s);
    const std::uint64_t photo = s.docs[0].doc->layers[0].id.value;
    ASSERT_TRUE(edit_checks::run(s, "image.variables.define",
                                 edit_checks::parsed(R"({"defs":[{"name":"pic","layer":)" + std::to_string(photo) + R"(,"type":"pixelReplacement","method":")" +
                                        c.method + R"(","align":")" + c.align + R"("}]})")));
    ASSERT_TRUE(edit_checks::run(s, "image.variables.dataSets",
                                 edit_checks::parsed(R"({"dataSets":[{"name":"a","values":[{"variable":"pic","kind":"pixels","value":")" +
                                        picture.string() + R"("}]}]})")));
    auto r = edit_checks::run(s, "image.applyDataSet", edit_checks::parsed(R"({"index":0})"));
    ASSERT_TRUE(r) << r.error();
    const Rect got = s.active_state()->doc->layers[0].content.get<LayerContent::Raster>().content_bounds();
    // One pixel of tolerance on each side allows for soft edges from scaling.
    EXPECT_NEAR(got.x0, c.want.x0, 1);
    EXPECT_NEAR(got.y0, c.want.y0, 1);
    EXPECT_NEAR(got.x1, c.want.x1, 1);
    EXPECT_NEAR(got.y1, c.want.y1, 1);
  }
}

TEST(VariablesCommands, ImportAndExport) {
  testing::TempDir tmp("brevanto-vars");
  Session s;
  var_setup(s);
  const std::uint64_t badge = s.docs[0].doc->layers[1].id.value;
  ASSERT_TRUE(edit_checks::run(s, "image.variables.define",
                               edit_checks::parsed(R"({"defs":[{"name":"show","layer":)" + std::to_string(badge) + R"(,"type":"visibility"}]})")));
  const std::filesystem::path csv = tmp.path / "d.csv";
  // The rows mix line endings, and the blank one makes no data set. The second row has no name and
  // is named by its position, "Data Set 2"; its " ON " counts as true once trimmed and compared
  // without regard to case. The third row is short, and the fourth has an empty cell, which counts
  // as false. The column "other" matches no variable and is dropped, so each set holds one value.
  std::ofstream(csv, std::ios::binary) << "DataSet,show,other\r\nfirst,Yes,1\r\n, ON ,x\r\n\r\nthird,0\nfourth,\n";
  EXPECT_EQ(vrun(s, "file.import.variableDataSets", edit_checks::obj({{"path", json::Value(csv.string())}})), R"({"imported":4})");
  const auto& sets = s.active_state()->doc->variables.data_sets;
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[1].name, "Data Set 2");
  const bool want[] = {true, true, false, false};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(sets[i].values.size(), 1u);
    EXPECT_EQ(std::get<variables::Value::Visibility>(sets[i].values[0].value.value).visible, want[i]) << i;
  }
  // Opening the file again empties it first. Lines that hold nothing but spaces count as blank, so
  // no header is found.
  std::ofstream(csv, std::ios::binary) << "\n  \n";
  EXPECT_EQ(vrun(s, "file.import.variableDataSets", edit_checks::obj({{"path", json::Value(csv.string())}})),
            "error: invalid parameters for `file.import.variableDataSets`: empty CSV");
  const std::size_t steps = s.active_state()->history.entries().size();
  // The test does not create this folder, so the export has to.
  const std::string out = (tmp.path / "out").string();
  auto r = edit_checks::run(s, "file.export.dataSetsAsFiles",
                            edit_checks::obj({{"dir", json::Value(out)}, {"naming", json::Value("{index}-{name}")}}));
  ASSERT_TRUE(r) << r.error();
  // Still four: the refused import before this left the earlier data sets in place.
  EXPECT_EQ(*r->find("count")->if_number()->as_u64(), 4u);
  // The index in file names counts from 1, unlike the one image.applyDataSet takes, which counts
  // from 0.
  EXPECT_TRUE(std::filesystem::exists(out + "/001-first.png"));
  EXPECT_TRUE(std::filesystem::exists(out + "/002-Data_Set_2.png"));
  // Exporting every set must not show up in the history, although each file shows the document
  // with another set applied.
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
}

}  // namespace variables_cmds_test
}  // namespace brevanto
