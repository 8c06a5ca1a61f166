// Batch lens correction ("file.automate.lensCorrection"): a three-layer PSD is flattened
// and corrected, a PNG corrected as it is, each equal to Lens Correction run on the opened
// file; every key but the batch's own reaches the filter; the refusals come first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace lens_batch_cmds_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

constexpr std::string_view kId = "file.automate.lensCorrection";

// Writes the path as a JSON string with its own quotes and escapes, so it can be joined into the
// raw JSON texts below without adding quotes around it.
std::string q(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

// Each layer sits inside the one below it, so all of them show after flattening: layer 0 covers
// the whole 64 by 48 canvas, layer 1 is {12, 8, 54, 42} and layer 2 is {24, 16, 44, 36}. The count
// may be at most 3, the number of colour rows.
Document layered(std::size_t layers) {
  Document d = Document::create("L", 64, 48, ColorMode::Rgb, SampleType::U8);
  const float colours[3][4] = {{0.9f, 0.2f, 0.1f, 1}, {0.1f, 0.8f, 0.2f, 1}, {0.2f, 0.3f, 0.9f, 1}};
  for (std::size_t i = 0; i < layers; ++i) {
    const auto k = static_cast<std::int32_t>(i);
    d.layers.push_back(layer_builders::pixels("P" + std::to_string(i), Rect{k * 12, k * 8, 64 - k * 10, 48 - k * 6},
                                              {colours[i][0], colours[i][1], colours[i][2], colours[i][3]}));
  }
  return d;
}

// The file imported into a session of its own.
void open_into(Session& one, const fs::path& file) {
  const auto bytes = testing::read_file_bytes<std::vector<std::uint8_t>>(file);
  auto doc = file_cmds::import(file.filename().string(), bytes);
  // A gtest ASSERT leaves its function without a value, so this function is void and fills a
  // session handed in rather than returning one.
  ASSERT_TRUE(doc) << file;
  one.add_document(std::move(*doc));
}

// What one file gives when opened, flattened when layered and corrected by hand.
Surface by_hand(const fs::path& file, const json::Value& filter) {
  Session one;
  open_into(one, file);
  // The filter corrects a single layer, so a layered file has to be flattened first; front() below
  // is then the whole picture.
  if (one.active_state()->doc->layers.size() > 1) EXPECT_TRUE(one.execute("layer.flattenImage", parsed("{}")));
  EXPECT_TRUE(one.execute("filter.lensCorrection", filter));
  return one.active_state()->doc->layers.front().content.get<Surface>();
}

// Reads back a file the batch wrote, applying nothing. The single-layer check is what shows that
// the PSD was saved flattened.
Surface opened(const fs::path& file) {
  Session one;
  open_into(one, file);
  EXPECT_EQ(one.active_state()->doc->layers.size(), 1u);
  return one.active_state()->doc->layers.front().content.get<Surface>();
}

TEST(LensBatchCmds, FilesAreFlattenedCorrectedAndSaved) {
  testing::TempDir dir("brevanto-lens-batch");
  const fs::path in = dir.path / "in", out = dir.path / "out";
  // Just the input folder is made here; the output folder is left to the command.
  fs::create_directories(in);
  ASSERT_TRUE(file_cmds::save_doc(layered(3), (in / "three.psd").string(), std::nullopt));
  ASSERT_TRUE(file_cmds::save_doc(layered(1), (in / "one.png").string(), std::nullopt));
  Session s;
  const auto r = run(s, kId,
                     parsed(R"({"input":)" + q(in) + R"(,"output":)" + q(out) +
                            R"(,"distortion": 50, "edge": "white", "quality": 3, "profile": "none"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->find("files")->if_array()->size(), 2u) << json::write_compact(*r);
  EXPECT_TRUE(r->find("errors")->if_array()->empty()) << json::write_compact(*r);
  // The batch must leave none of its files open in the session that ran it.
  EXPECT_TRUE(s.docs.empty());
  // The same settings without input, output and quality, which belong to the batch. The pixels
  // match only if the other three keys reached the filter.
  const json::Value filter = parsed(R"({"distortion": 50, "edge": "white", "profile": "none"})");
  const Rect canvas{0, 0, 64, 48};
  for (const char* name : {"three.psd", "one.png"}) {
    const fs::path written = out / name;
    ASSERT_TRUE(fs::exists(written)) << written;
    const Surface want = by_hand(in / name, filter);
    const Surface got = opened(written);
    // Converting to the format of the expected surface gives both lists the same channels, so they
    // can be compared value by value.
    const auto a = got.convert(want.format).read_region(canvas), b = want.read_region(canvas);
    ASSERT_EQ(a.size(), b.size());
    // The files hold 8-bit samples, so a difference of one step is allowed for rounding.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1.0 / 255) << name << " " << i;
  }
}

TEST(LensBatchCmds, RefusalsComeBeforeAnyFile) {
  Session s;
  EXPECT_EQ(edit_checks::refused(s, kId, parsed(R"({"output": "/tmp/x"})")),
            "invalid parameters for `file.automate.lensCorrection`: missing \"input\" (folder or array of files)");
  // The answer names the missing output and not the listed file, so the parameters are checked
  // before the file is looked at.
  EXPECT_EQ(edit_checks::refused(s, kId, parsed(R"({"input": ["/tmp/none.png"]})")),
            "invalid parameters for `file.automate.lensCorrection`: missing \"output\"");
  // A file's own refusal is its entry; an unknown edge reaches every file's filter.
  testing::TempDir dir("brevanto-lens-batch");
  ASSERT_TRUE(file_cmds::save_doc(layered(1), (dir.path / "a.png").string(), std::nullopt));
  const auto r = run(s, kId,
                     parsed(R"({"input": [)" + q(dir.path / "a.png") + R"(], "output":)" + q(dir.path / "o") +
                            R"(, "edge": "grey"})"));
  // The command as a whole succeeds even though its one file was refused; the refusal is found in
  // the errors list.
  ASSERT_TRUE(r) << r.error();
  const json::Array& errors = *r->find("errors")->if_array();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("error")->if_string()->find("unknown edge `grey`"), std::string::npos)
      << json::write_compact(errors[0]);
}

}  // namespace lens_batch_cmds_test
}  // namespace brevanto
