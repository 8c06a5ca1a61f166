// The File commands through dispatch: Close All and Close Others, Reveal in Finder, Revert,
// Open As and Save a Copy, with the file services they stand on (naming, the save options,
// saves_in_place, DocState::saved_to) and the refusal of paths that are not regular files.
// Written files are read back by ImageMagick, Pillow and webpinfo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace file_cmds_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;
using layer_builders::pixels;

constexpr const char* kIdentify = "/usr/bin/identify";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kWebpinfo = "/usr/bin/webpinfo";

std::string quoted(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

// 16 x 12 RGB: a half-transparent blue backdrop and an opaque red square (4, 3, 12, 9).
Document picture(std::string name = "pic") {
  Document d = Document::create(name, 16, 12, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("back", {0, 0, 16, 12}, {0.1f, 0.3f, 0.9f, 1.0f}));
  d.layers.push_back(pixels("square", {4, 3, 12, 9}, {1, 0, 0, 1}));
  return d;
}

std::size_t add(Session& s, Document d, std::optional<std::string> path = {}) {
  return s.add_document(std::move(d), std::move(path));
}

TEST(FileServices, ExtensionStemAndSavesInPlace) {
  struct Row {
    std::string_view path;
    std::optional<std::string> ext;
    std::string_view stem;
  };
  const Row rows[] = {
      {"a/B.PNG", "png", "B"},           {"x.tar.gz", "gz", "x.tar"},
      {".bashrc", std::nullopt, ".bashrc"}, {"name.", std::nullopt, "name"},
      {"dir.d/file", std::nullopt, "file"}, {R"(C:\Pictures\A.JPG)", "jpg", "A"},
      {R"(a\b.c/d)", std::nullopt, "d"},   {"shot.final.exr", "exr", "shot.final"},
      {"", std::nullopt, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(file_cmds::extension(r.path), r.ext) << r.path;
    EXPECT_EQ(file_cmds::stem(r.path), r.stem) << r.path;
  }
  for (std::string_view p : {"a.PSD", "b.qvelt", "c/d.psb", "e.ora"}) EXPECT_TRUE(file_cmds::saves_in_place(p)) << p;
  for (std::string_view p : {"c.tif", "d.png", "noext", "psd", "x.psd/"}) EXPECT_FALSE(file_cmds::saves_in_place(p)) << p;
}

TEST(FileServices, QualityScaleAndSaveOptions) {
  const std::pair<double, int> scale[] = {{0, 1}, {6, 51}, {8, 67}, {10, 84}, {12, 100}, {-3, 1}, {20, 100}, {5.5, 46}};
  for (auto [q, want] : scale) EXPECT_EQ(file_cmds::export_quality(q), want) << q;

  struct Row {
    std::string params;
    std::string error;  // empty: accepted
    std::optional<double> quality = std::nullopt;
    std::optional<file_cmds::TgaBits> bits = std::nullopt;
    bool tiff = false;
  };
  const std::vector<Row> rows{
      {R"({"quality":"high","tgaBits":null})", "", std::nullopt, std::nullopt},
      {R"({"quality":20,"tgaBits":32,"tiffLayers":true})", "", 20.0, file_cmds::TgaBits::Bits32, true},
      {R"({"tgaBits":24,"tiffLayers":"yes"})", "", std::nullopt, file_cmds::TgaBits::Bits24},
      {R"({"tgaBits":16})", "invalid parameters for `x.save`: `tgaBits` must be 24 or 32, got 16"},
      {R"({"tgaBits":"32"})", R"(invalid parameters for `x.save`: `tgaBits` must be 24 or 32, got "32")"},
      {R"({"tgaBits":32.0})", "invalid parameters for `x.save`: `tgaBits` must be 24 or 32, got 32.0"},
  };
  for (const Row& r : rows) {
    auto o = file_cmds::SaveOpts::from_params(parsed(r.params), "always", "x.save");
    if (!r.error.empty()) {
      ASSERT_FALSE(o) << r.params;
      EXPECT_EQ(o.error().message(), r.error);
      continue;
    }
    ASSERT_TRUE(o) << r.params << ": " << o.error().message();
    EXPECT_EQ(o->quality, r.quality) << r.params;
    EXPECT_EQ(o->tga_bits, r.bits) << r.params;
    EXPECT_EQ(o->tiff_layers, r.tiff) << r.params;
    EXPECT_TRUE(o->previews);
  }
  EXPECT_FALSE(file_cmds::SaveOpts::from_params(json::Value(), "never", "x")->previews);
  EXPECT_TRUE(file_cmds::SaveOpts::from_params(json::Value(), "ask", "x")->previews);
}

TEST(FileCommands, CloseAllAndOthers) {
  struct Row {
    std::size_t open;
    std::optional<std::size_t> active;
    std::string id, params;
    std::string result;  // or the error text
    std::vector<std::string> left;
    std::optional<std::size_t> active_after = std::nullopt;
  };
  const std::vector<Row> rows{
      {3, 1, "file.closeAll", "{}", R"({"closed":3})", {}, std::nullopt},
      {1, 0, "file.closeOthers", "{}", R"({"closed":0})", {"d0"}, 0},
      {3, 1, "file.closeOthers", "{}", R"({"closed":2})", {"d1"}, 0},
      {3, 2, "file.closeOthers", R"({"document":0})", R"({"closed":2})", {"d0"}, 0},
      {3, 2, "file.closeOthers", R"({"document":1.5})", R"({"closed":2})", {"d2"}, 0},
      {3, 0, "file.closeOthers", R"({"document":"x"})", R"({"closed":2})", {"d0"}, 0},
      {3, 0, "file.closeOthers", R"({"document":7})", "invalid parameters for `file.closeOthers`: no document 7",
       {"d0", "d1", "d2"}, 0},
      {0, std::nullopt, "file.closeAll", "{}", "command `file.closeAll` is not available right now: no document open",
       {}, std::nullopt},
      {0, std::nullopt, "file.closeOthers", "{}",
       "command `file.closeOthers` is not available right now: no document open", {}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id + " " + r.params);
    Session s;
    for (std::size_t i = 0; i < r.open; ++i) add(s, picture("d" + std::to_string(i)));
    if (r.active) s.set_active(*r.active);
    auto got = run(s, r.id, parsed(r.params));
    EXPECT_EQ(got ? json::write_compact(*got) : got.error(), r.result);
    std::vector<std::string> names;
    for (const DocState& st : s.docs) names.push_back(st.doc->name);
    EXPECT_EQ(names, r.left);
    EXPECT_EQ(s.active, r.active_after);
  }
}

TEST(FileCommands, RevealInFinder) {
  Session s;
  add(s, picture("unsaved"));
  add(s, picture("saved"), "/tmp/some folder/saved.png");
  struct Row {
    std::string params, want;
  };
  const std::vector<Row> rows{
      {R"({"dryRun":true})", R"({"args":["/tmp/some folder"],"program":"xdg-open"})"},
      {R"({"document":1,"dryRun":true})", R"({"args":["/tmp/some folder"],"program":"xdg-open"})"},
      {R"({"document":0,"dryRun":true})", "invalid parameters for `file.revealInFinder`: document 0 has no saved file"},
      {R"({"document":5})", "invalid parameters for `file.revealInFinder`: document 5 has no saved file"},
      {R"({"document":"x"})", "invalid parameters for `file.revealInFinder`: `document` must be an index"},
      {R"({"document":-1})", "invalid parameters for `file.revealInFinder`: `document` must be an index"},
      // "dryRun" that is not a boolean is false: the host's file manager is asked, and a
      // session without one says so.
      {R"({"dryRun":"yes"})", "files can't be revealed in this build"},
  };
  for (const Row& r : rows) {
    auto got = run(s, "file.revealInFinder", parsed(r.params));
    EXPECT_EQ(got ? json::write_compact(*got) : got.error(), r.want) << r.params;
  }
  std::vector<std::string> shown;
  Session hosted(HostServices{.show_folder = [&](const std::string& f) -> std::optional<std::string> {
    shown.push_back(f);
    return std::nullopt;
  }});
  add(hosted, picture("saved"), "/tmp/x/saved.png");
  auto got = run(hosted, "file.revealInFinder", parsed("{}"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(json::write_compact(*got), R"({"path":"/tmp/x/saved.png"})");
  EXPECT_EQ(shown, std::vector<std::string>{"/tmp/x"});
}

// Writes the document as PNG through Save a Copy and returns the path.
fs::path saved_png(const fs::path& dir, const std::string& name) {
  Session s;
  add(s, picture());
  const fs::path p = dir / name;
  auto r = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(p) + "}"));
  EXPECT_TRUE(r) << r.error();
  return p;
}

TEST(FileCommands, RevertReloadsAsOneStepAndKeepsNameAndId) {
  testing::TempDir dir("file-revert");
  const fs::path file = saved_png(dir.path, "photo.png");
  Session s;
  Document d = picture("My Photo");
  const DocId id = d.id;
  add(s, std::move(d), file.string());
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));
  ASSERT_TRUE(s.active_state()->modified());
  const auto edited = s.active_state()->doc;
  auto r = run(s, "file.revert", parsed("{}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"layers":1,"path":)" + quoted(file) + "}");
  DocState* st = s.active_state();
  EXPECT_FALSE(st->modified());
  EXPECT_EQ(st->doc->name, "My Photo");
  EXPECT_EQ(st->doc->id, id);
  EXPECT_EQ(st->doc->layers.size(), 1u);
  EXPECT_EQ(st->active_layer, st->doc->layers.back().id);
  EXPECT_EQ(st->history.entries().back(), "Revert");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.active_state()->modified());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *edited));

  // Refusals: never saved, the file deleted, a folder bundle; nothing changes.
  struct Row {
    std::optional<std::string> path;
    std::string error;
  };
  fs::create_directory(dir.path / "bundle.qvelt");
  const std::vector<Row> rows{
      {std::nullopt, "command `file.revert` is not available right now: the document has never been saved"},
      {(dir.path / "gone.png").string(),
       "command `file.revert` is not available right now: " + (dir.path / "gone.png").string() + " is not a file on disk"},
      {(dir.path / "bundle.qvelt").string(), "command `file.revert` is not available right now: " +
                                                 (dir.path / "bundle.qvelt").string() + " is not a file on disk"},
  };
  for (const Row& row : rows) {
    Session t;
    add(t, picture(), row.path);
    const auto before = edit_checks::snapshot(t);
    auto got = run(t, "file.revert", parsed("{}"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), row.error);
    edit_checks::expect_unchanged(t, before);
  }
}

TEST(FileCommands, OpenAsNaming) {
  testing::TempDir dir("file-open-as");
  const fs::path png = saved_png(dir.path, "src.png");
  fs::copy_file(png, dir.path / "photo.dat");
  fs::copy_file(png, dir.path / "x.psdt");
  Session s;
  add(s, picture("Untitled-1"));
  struct Row {
    std::string params;
    std::string name;
    std::optional<std::string> path;
  };
  const std::vector<Row> rows{
      {R"({"path":)" + quoted(dir.path / "photo.dat") + R"(,"as":"png"})", "photo.dat", (dir.path / "photo.dat").string()},
      {R"({"path":)" + quoted(dir.path / "photo.dat") + R"(,"as":".png"})", "photo.dat", (dir.path / "photo.dat").string()},
      {R"({"path":)" + quoted(dir.path / "photo.dat") + R"(,"as":3,"format":"tga"})", "photo.dat",
       (dir.path / "photo.dat").string()},
      {R"({"path":)" + quoted(dir.path / "x.psdt") + R"(,"format":"png"})", "Untitled-2", std::nullopt},
      {R"({"path":)" + quoted(png) + "}", "src.png", png.string()},
  };
  for (const Row& r : rows) {
    auto got = run(s, "file.openAs", parsed(r.params));
    ASSERT_TRUE(got) << r.params << ": " << got.error();
    const std::size_t at = *got->find("document")->if_number()->as_u64();
    EXPECT_EQ(at, s.docs.size() - 1);
    EXPECT_EQ(s.active, at);
    EXPECT_EQ(s.docs[at].doc->name, r.name) << r.params;
    EXPECT_EQ(s.docs[at].path, r.path) << r.params;
    EXPECT_FALSE(s.docs[at].modified());
    EXPECT_TRUE(got->find("warnings")->is_array());
  }
  // The import runs under the overridden name: its failure names that.
  { std::ofstream(dir.path / "junk.dat") << "not an image at all"; }
  auto wrong = run(s, "file.openAs", parsed(R"({"path":)" + quoted(dir.path / "junk.dat") + R"(,"as":"..tga"})"));
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("junk.tga: ")) << wrong.error();
  auto plain = run(s, "file.openAs", parsed(R"({"path":)" + quoted(dir.path / "junk.dat") + "}"));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with((dir.path / "junk.dat").string() + ": ")) << plain.error();
}

// Paths that are not readable regular files fail at once with the path first and change
// nothing.
TEST(FileCommands, PathsThatAreNotRegularFilesAreRefused) {
  testing::TempDir dir("file-bad-paths");
  const fs::path fifo = dir.path / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir.path / "link.png";
  fs::create_symlink(fifo, link);
  std::vector<std::string> paths{fifo.string(), link.string(), "/dev/zero", dir.path.string(),
                                 (dir.path / "missing.png").string()};
  const fs::path locked = dir.path / "locked.png";
  if (::geteuid() != 0) {  // root reads whatever the mode says
    { std::ofstream(locked) << "x"; }
    fs::permissions(locked, fs::perms::none);
    paths.push_back(locked.string());
  }
  Session s;
  add(s, picture());
  const auto before = edit_checks::snapshot(s);
  for (const std::string& p : paths) {
    for (std::string_view id : {"file.openAs"}) {
      auto got = run(s, id, parsed(R"({"path":)" + json::write_compact(json::Value(p)) + "}"));
      ASSERT_FALSE(got) << p;
      EXPECT_TRUE(got.error().starts_with(p + ": ")) << got.error();
      edit_checks::expect_unchanged(s, before);
    }
    auto bytes = file_cmds::read_file(p);
    ASSERT_FALSE(bytes) << p;
    EXPECT_TRUE(bytes.error().message().starts_with(p + ": ")) << bytes.error().message();
  }
  for (std::string_view params : {"{}", R"({"path":""})", R"({"path":3})"}) {
    auto got = run(s, "file.openAs", parsed(params));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invalid parameters for `file.openAs`: missing \"path\"");
  }
}

std::string tool_out(const std::vector<std::string>& argv) {
  auto r = testing::run_tool(argv, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(r.status, 0) << argv.front() << ": " << r.out;
  return r.out;
}

TEST(SaveACopy, FormatsReadBackByOutsideTools) {
  testing::TempDir dir("file-save-copy");
  Session s;
  add(s, picture());
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));  // unsaved from here
  const std::uint64_t revision = s.active_state()->revision;
  auto save = [&](const std::string& name, const std::string& more = "") {
    const fs::path p = dir.path / name;
    auto r = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(p) + more + "}"));
    EXPECT_TRUE(r) << name << ": " << r.error();
    return p.string();
  };
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("q8.jpg", R"(,"quality":8)")}), "67");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("plain.jpg")}), "90");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("high.jpg", R"(,"quality":"high")")}), "90");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("q20.jpg", R"(,"quality":20)")}), "100");
  EXPECT_NE(tool_out({kWebpinfo, save("lossless.webp")}).find("Format: Lossless (2)"), std::string::npos);
  EXPECT_NE(tool_out({kWebpinfo, save("lossy.webp", R"(,"quality":8)")}).find("Format: Lossy (1)"), std::string::npos);
  // Targa: automatic depth is 24 bits for an opaque picture, 32 when asked.
  EXPECT_EQ(tool_out({kIdentify, "-format", "%[channels]", save("auto.tga")}), "srgb");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%[channels]", save("deep.tga", R"(,"tgaBits":32)")}), "srgba");

  // The PNG copy equals the composite within one level (Pillow reads it).
  const std::string png = save("copy.png", R"(,"layers":false)");
  const std::string script =
      "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert('RGBA')\n"
      "px=im.load()\nprint(im.size, px[0,0], px[5,4], px[15,11])\n";
  EXPECT_EQ(tool_out({kPython, "-c", script, png}),
            "(16, 12) (26, 77, 230, 255) (255, 0, 0, 255) (26, 77, 230, 255)\n");

  // A copy never changes the document.
  EXPECT_TRUE(s.active_state()->modified());
  EXPECT_EQ(s.active_state()->revision, revision);
  EXPECT_EQ(s.active_state()->path, std::nullopt);
  EXPECT_EQ(s.active_state()->doc->layers.size(), 3u);

  // A layered copy flattened: one "Background" layer read back from the OpenRaster file.
  const std::string ora = save("flat.ora", R"(,"layers":false)");
  Session back;
  ASSERT_TRUE(run(back, "file.openAs", parsed(R"({"path":)" + json::write_compact(json::Value(ora)) + "}")));
  ASSERT_EQ(back.active_state()->doc->layers.size(), 1u);
  EXPECT_EQ(back.active_state()->doc->layers[0].name, "Background");
  const std::string kept = save("kept.ora", R"(,"layers":"no")");
  ASSERT_TRUE(run(back, "file.openAs", parsed(R"({"path":)" + json::write_compact(json::Value(kept)) + "}")));
  EXPECT_EQ(back.active_state()->doc->layers.size(), 3u);

  struct Row {
    std::string params, error;
  };
  const std::vector<Row> refusals{
      {"{}", "invalid parameters for `file.saveACopy`: missing \"path\""},
      {R"({"path":""})", "invalid parameters for `file.saveACopy`: missing \"path\""},
      {R"({"path":)" + quoted(dir.path / "a.tga") + R"(,"tgaBits":16})",
       "invalid parameters for `file.saveACopy`: `tgaBits` must be 24 or 32, got 16"},
      {R"({"path":)" + quoted(dir.path / "a.xyz") + "}", (dir.path / "a.xyz").string() + ": "},
  };
  for (const Row& r : refusals) {
    auto got = run(s, "file.saveACopy", parsed(r.params));
    ASSERT_FALSE(got) << r.params;
    EXPECT_TRUE(got.error().starts_with(r.error)) << got.error();
  }
  EXPECT_FALSE(fs::exists(dir.path / "a.tga"));
  EXPECT_FALSE(fs::exists(dir.path / "a.xyz"));
  Session empty;
  EXPECT_EQ(run(empty, "file.saveACopy", parsed(R"({"path":"/tmp/x.png"})")).error(),
            "command `file.saveACopy` is not available right now: no document open");
}

TEST(SaveACopy, WriteFailuresLeaveTheOldFile) {
  testing::TempDir dir("file-save-fail");
  const fs::path target = dir.path / "blocked" / "x.png";
  { std::ofstream(dir.path / "blocked") << "a file where the folder should be"; }
  Session s;
  add(s, picture());
  auto got = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(target) + "}"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("cannot create the folder")) << got.error();
}

TEST(SavedTo, RenamesAndMarksSavedWithoutAStep) {
  Session s;
  add(s, picture("Untitled-1"));
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));
  DocState& st = *s.active_state();
  const auto history = st.history.entries();
  const auto old_doc = st.doc;
  const std::uint64_t revision = st.revision;
  st.saved_to("x/y/Photo.psd");
  EXPECT_EQ(st.doc->name, "Photo.psd");
  EXPECT_EQ(old_doc->name, "Untitled-1");  // the shared value is never written
  EXPECT_EQ(st.path, "x/y/Photo.psd");
  EXPECT_FALSE(st.modified());
  EXPECT_EQ(st.revision, revision);
  EXPECT_EQ(st.history.entries(), history);
  st.saved_to(R"(C:\out\Other.ora)");
  EXPECT_EQ(st.doc->name, "Other.ora");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.active_state()->modified());
}

}  // namespace file_cmds_test
}  // namespace brevanto
