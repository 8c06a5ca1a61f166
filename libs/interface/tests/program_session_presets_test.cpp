// The program as a user meets it (see program_session.hpp). Preset files of other editors:
// a gradient file named on the command line and brush and pattern files chosen with
// File › Open are imported as presets, not opened as documents.
#include "interface/tests/program_session.hpp"
#include "psd/descriptor.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

using psd::Descriptor;
using psd::Value;

void put_be(std::vector<std::uint8_t>& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}

// A version 1 brush file of computed brushes of these diameters.
std::vector<std::uint8_t> abr_file(std::initializer_list<std::uint16_t> diameters) {
  std::vector<std::uint8_t> o;
  put_be(o, 1, 2), put_be(o, diameters.size(), 2);
  for (std::uint16_t d : diameters) {
    put_be(o, 1, 2), put_be(o, 14, 4);
    put_be(o, 0, 4), put_be(o, 25, 2), put_be(o, d, 2), put_be(o, 100, 2), put_be(o, 0, 2), put_be(o, 80, 2);
  }
  return o;
}

Value red_stop(double r, double location) {
  return Value::obj(Descriptor::create("Clrt")
                        .with("Clr ", Value::obj(Descriptor::create("RGBC")
                                                     .with("Rd  ", Value::dbl(r))
                                                     .with("Grn ", Value::dbl(0))
                                                     .with("Bl  ", Value::dbl(0))))
                        .with("Lctn", Value::dbl(location)));
}

// A gradient file of `n` black-to-red gradients.
std::vector<std::uint8_t> grd_file(int n) {
  std::vector<Value> list;
  for (int i = 0; i < n; ++i)
    list.push_back(Value::obj(Descriptor::create("Grdn").with(
        "Grad", Value::obj(Descriptor::create("Grdn")
                               .with("Nm  ", Value::text_nul("Red " + std::to_string(i + 1)))
                               .with("Clrs", Value::list({red_stop(0, 0), red_stop(255, 4096)}))))));
  std::vector<std::uint8_t> o{'8', 'B', 'G', 'R', 0, 5};
  put_be(o, 16, 4);
  const std::vector<std::uint8_t> d = Descriptor::create("null").with("GrdL", Value::list(std::move(list))).to_bytes();
  o.insert(o.end(), d.begin(), d.end());
  return o;
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

// A .grd named on the command line becomes a gradient group named after the file; Ctrl+O
// answered by the desktop's dialog (a stand-in zenity) with an .abr file imports its
// brushes on a background job, reports them when the job ends and writes them to the
// brush-preset store under the file's name. No document is opened by either.
TEST_F(ProgramSession, BrushAndGradientFilesOpenAsPresets) {
  testing::TempDir dir;
  const fs::path brushes = dir.path / "Chalk Set.abr";
  const fs::path gradients = dir.path / "Blends.grd";
  write_bytes(brushes, abr_file({5, 9, 13}));
  write_bytes(gradients, grd_file(2));
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << brushes.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  // A returning user's preferences: only the import changes them.
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << "{}";
  UserSession p(*x_, dir.path, {gradients.string()}, programs, {},
                "info,brevanto_ui::commands=debug,brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"brevanto_ui::preset_files: Imported 2 gradients from Blends", "first frame drawn "}))
      << p.log();
  EXPECT_TRUE(p.log().contains("command gradient.presets.importGrd ran")) << p.log();
  // The group imported at start-up is written to the preferences like any later change.
  const auto gradients_kept = [&] { return read_file(dir.path / "cfg" / "preferences.json").contains("\"Blends\""); };
  EXPECT_TRUE(p.poll_until(gradients_kept, 30)) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "600", "400"});
  const std::size_t from = p.log().size();
  p.key({"ctrl+o"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::preset_files: Importing brushes from Chalk Set",
                          "brevanto_ui::status: Imported 3 brushes from Chalk Set"},
                         60, from))
      << p.log().substr(from);
  EXPECT_FALSE(p.log().contains("brevanto_ui::file_open: opened ")) << p.log();
  // The store's write-back puts the group into a file of its own.
  const fs::path store = dir.path / "cfg" / "Presets";
  const auto stored = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store, ec))
      if (e.path().filename().string().starts_with("Chalk") && e.path().extension() == ".qvbrushes") return true;
    return false;
  };
  EXPECT_TRUE(p.poll_until(stored, 30)) << p.log().substr(from);
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Ctrl+O answered with a .pat file (written by the PSD library's fixture writer) imports its
// patterns from the bytes read, reports them, and brings the Patterns tab to the front; no
// document is opened.
TEST_F(ProgramSession, APatternFileOpensIntoThePatternsPanel) {
  testing::TempDir dir;
  const fs::path pat = dir.path / "Fixture Patterns.pat";
  const fs::path writer =
      fs::path(BREVANTO_AFFINITY_WRITER).parent_path().parent_path().parent_path() / "psd" / "tests" / "data" / "preset_fixtures.py";
  const testing::ToolRun made = testing::run_tool({"/usr/bin/python3", writer.string(), "pat", pat.string()});
  ASSERT_EQ(made.status, 0) << made.out;
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << pat.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {}, programs, {},
                "info,brevanto_ui::commands=debug,brevanto_ui::status=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "600", "400"});
  const std::size_t from = p.log().size();
  p.key({"ctrl+o"});
  ASSERT_TRUE(p.wait_log({"command pattern.import ran", "brevanto_ui::status: Imported 3 patterns from Fixture Patterns"},
                         60, from))
      << p.log().substr(from);
  // The Patterns tab, behind the Color tab at start, is brought to the front: its thumbnails
  // are drawn after the import.
  EXPECT_TRUE(p.wait_log({"patterns: Checkerboard at "}, 30, from)) << p.log().substr(from);
  EXPECT_FALSE(p.log().contains("brevanto_ui::file_open: opened ")) << p.log();
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

}  // namespace program_session_test
}  // namespace brevanto
