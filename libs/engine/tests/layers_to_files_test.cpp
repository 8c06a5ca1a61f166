// Layers to Files through dispatch: the listed layers and their position numbers, the file
// names (sanitized, four digits and more), the format's spelling, and the written files read
// by ImageMagick as each layer alone on the whole canvas, unclipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/layers_to_files.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layers_to_files_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

// Used both to test whether the tool is installed and to run it, so the two cannot disagree.
constexpr const char* kConvert = "/usr/bin/convert";

// Bottom to top: Background, a hidden "Notes", an Invert adjustment, a clipped "Logo".
Document poster() {
  // The file names below start with "poster", which is this name without its extension.
  Document d = Document::create("poster.psd", 16, 12, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", {0, 0, 16, 12}, {0, 0, 1, 1}));
  Layer notes = layer_builders::pixels("Notes", {0, 0, 2, 2}, {0, 1, 0, 1});
  notes.visible = false;
  d.layers.push_back(std::move(notes));
  d.layers.push_back(layer_builders::invert_layer());
  Layer logo = layer_builders::pixels("Logo", {4, 3, 12, 9}, {1, 0, 0, 1});
  logo.clipped = true;
  // Half opacity reads back from the 8-bit file as 128/255 = 0.501961, the alpha expected of the
  // Logo below.
  logo.opacity = 0.5f;
  d.layers.push_back(std::move(logo));
  return d;
}

// Gives the path as a quoted JSON string with any special characters escaped, ready to be joined
// into parameter text.
std::string q(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

// The "info:" output writes no image, just the formatted text, so the tool's standard output is
// the colour itself, such as "srgb(0,0,255)".
std::string pixel(const fs::path& file, int x, int y) {
  return testing::run_tool({kConvert, file.string(), "-format",
                            "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"})
      .out;
}

TEST(LayersToFiles, FileNames) {
  using file_cmds::layer_file_name;
  // The number is padded to at least four digits and grows beyond them. Slashes and colons become
  // underscores and leading dots are dropped: "../../etc/x" turns into ".._.._etc_x" and then
  // "_.._etc_x". A prefix or layer name with nothing left becomes "layer".
  EXPECT_EQ(layer_file_name("poster", 0, "Sky", "png"), "poster_0000_Sky.png");
  EXPECT_EQ(layer_file_name("poster", 10000, "Sky", "png"), "poster_10000_Sky.png");
  EXPECT_EQ(layer_file_name("poster", 42, "a/b:c", "jpg"), "poster_0042_a_b_c.jpg");
  EXPECT_EQ(layer_file_name("", 1, "...", "png"), "layer_0001_layer.png");
  EXPECT_EQ(layer_file_name("../../etc/x", 3, "..", "png"), "_.._etc_x_0003_layer.png");
}

TEST(LayersToFiles, ListsPositionsAndWritesEachLayerAlone) {
  testing::TempDir dir("brevanto-l2f");
  struct Row {
    std::string params;
    std::vector<std::string> names;
  };
  // Numbers count from the top. The Invert layer gets no file but uses up number 1. Hidden layers
  // are left out before counting, so Background is 2 by default and 3 once Notes is included. In
  // the last row the format loses its dot and capitals, and a null flag acts like a missing one.
  const std::vector<Row> rows{
      {"{}", {"poster_0000_Logo.png", "poster_0002_Background.png"}},
      {R"({"visibleOnly":false})", {"poster_0000_Logo.png", "poster_0002_Notes.png", "poster_0003_Background.png"}},
      {R"({"prefix":"","format":".PNG","visibleOnly":null})", {"layer_0000_Logo.png", "layer_0002_Background.png"}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A folder for each run keeps their files apart; the pixel checks below read from run0 and
    // run1.
    const fs::path out = dir.path / ("run" + std::to_string(i));
    json::Value params = parsed(rows[i].params);
    // The temporary folder is known only at run time, so it is added to the parsed row here.
    params.if_object()->insert_or_assign("dir", json::Value(out.string()));
    Session s;
    s.add_document(poster());
    auto r = run(s, "file.export.layersToFiles", params);
    ASSERT_TRUE(r) << r.error();
    json::Array want;
    for (const std::string& n : rows[i].names) want.emplace_back((out / n).string());
    EXPECT_EQ(json::write_compact(*r), json::write_compact(json::Value(json::Object{{"files", json::Value(want)}})));
    // Exporting must not touch the document, so there is nothing to undo.
    EXPECT_EQ(s.active_state()->history.undo_.size(), 0u);
  }
  {
    // A flag of another type is refused.
    Session s;
    s.add_document(poster());
    json::Value params = parsed(R"({"visibleOnly":"no"})");
    params.if_object()->insert_or_assign("dir", json::Value((dir.path / "refused").string()));
    auto r = run(s, "file.export.layersToFiles", params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid parameters for `file.export.layersToFiles`: `visibleOnly`: invalid type: string "
                         "\"no\", expected a boolean");
    // The flag is checked before the output folder is created.
    EXPECT_FALSE(fs::exists(dir.path / "refused"));
  }
  // The names and results above are checked without the tool; just the pixel checks from here on
  // depend on it.
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed for the pixels";
  const fs::path logo = dir.path / "run0" / "poster_0000_Logo.png";
  const fs::path back = dir.path / "run0" / "poster_0002_Background.png";
  // Logo itself covers 8 by 6 pixels, so this size shows that the file has the whole canvas.
  EXPECT_EQ(testing::run_tool({kConvert, logo.string(), "-format", "%w %h", "info:"}).out, "16 12");
  // The clipped logo alone, unclipped, at its own opacity; nothing else on the canvas.
  EXPECT_EQ(pixel(logo, 5, 5), "srgba(255,0,0,0.501961)");
  // This point lies outside Logo's rectangle. Blue here would mean that Background had been drawn
  // too.
  EXPECT_EQ(pixel(logo, 0, 0), "srgba(0,0,0,0)");
  EXPECT_EQ(pixel(back, 5, 5), "srgb(0,0,255)");
  // The layer is hidden in the document, yet its own file must show it.
  EXPECT_EQ(pixel(dir.path / "run1" / "poster_0002_Notes.png", 1, 1), "srgba(0,255,0,1)");
  EXPECT_EQ(pixel(dir.path / "run1" / "poster_0002_Notes.png", 3, 3), "srgba(0,0,0,0)");
}

TEST(LayersToFiles, RefusalsAndEmptyLists) {
  Session s;
  auto none = run(s, "file.export.layersToFiles", parsed(R"({"dir":"/tmp"})"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "command `file.export.layersToFiles` is not available right now: no document open");
  Document d = poster();
  // With every layer hidden the default list is empty, yet a missing destination must still be
  // reported.
  for (Layer& l : d.layers) l.visible = false;
  s.add_document(std::move(d));
  // Empty strings and a number count as no destination. Either key is accepted, but the error
  // names "output".
  for (const char* params : {"{}", R"({"dir":"","output":""})", R"({"dir":5})"}) {
    auto r = run(s, "file.export.layersToFiles", parsed(params));
    ASSERT_FALSE(r) << params;
    EXPECT_EQ(r.error(), "invalid parameters for `file.export.layersToFiles`: missing \"output\"") << params;
  }
  testing::TempDir dir("brevanto-l2f-empty");
  auto r = run(s, "file.export.layersToFiles", parsed(R"({"output":)" + q(dir.path / "o") + "}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"files":[]})");
  // An empty list is a success, and no folder is created for it.
  EXPECT_FALSE(fs::exists(dir.path / "o"));
  // The bit depth is checked even though no TGA file is asked for and no layer would be written.
  auto bad = run(s, "file.export.layersToFiles", parsed(R"({"dir":"x","tgaBits":8})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid parameters for `file.export.layersToFiles`: `tgaBits` must be 24 or 32, got 8");
}

}  // namespace layers_to_files_test
}  // namespace brevanto
