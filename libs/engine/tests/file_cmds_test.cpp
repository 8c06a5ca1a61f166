// The File commands through dispatch: Close All and Close Others, Reveal in Finder, Revert,
// Open As and Save a Copy, with the file services they stand on (naming, the save options,
// saves_in_place, DocState::saved_to) and the refusal of paths that are not regular files.
// Written files are read back by ImageMagick, Pillow and webpinfo. The EXR part commands
// list and open files OpenEXR writes here.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "io/export.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace file_cmds_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;
using layer_builders::pixels;

// The tools are named by absolute path, so which one runs does not depend on PATH; the other tools
// further down are spelled out the same way.
constexpr const char* kIdentify = "/usr/bin/identify";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kWebpinfo = "/usr/bin/webpinfo";

// Gives the path as a complete JSON string, quotes and escapes included, so callers splice it
// straight after `"path":`. Adding quotes around the result would make the parameters invalid
// JSON.
std::string quoted(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

// 16 x 12 RGB: a half-transparent blue backdrop and an opaque red square (4, 3, 12, 9).
Document picture(std::string name = "pic") {
  Document d = Document::create(name, 16, 12, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("back", {0, 0, 16, 12}, {0.1f, 0.3f, 0.9f, 1.0f}));
  // Rectangles are left, top, right, bottom with the far edges excluded: this one is 8 wide and 6
  // high. Pixel (5, 4) lies inside it, while (0, 0) and (15, 11) show only the backdrop, which the
  // Pillow check in the Save a Copy test relies on.
  d.layers.push_back(pixels("square", {4, 3, 12, 9}, {1, 0, 0, 1}));
  return d;
}

// A document added without a path counts as never saved. One added with a path counts as belonging
// to that file, though nothing is written or looked up here, so tests may pass paths that do not
// exist.
std::size_t add(Session& s, Document d, std::optional<std::string> path = {}) {
  return s.add_document(std::move(d), std::move(path));
}

// The extension comes back in lower case without its dot, while the stem keeps its case. Both look
// at the last path component only, and both `/` and `\` separate components whatever the platform.
TEST(FileServices, ExtensionStemAndSavesInPlace) {
  struct Row {
    std::string_view path;
    // nullopt stands for a name without an extension; the trailing dot of "name." counts as none
    // and not as an empty one.
    std::optional<std::string> ext;
    std::string_view stem;
  };
  // Only the last dot splits, so "x.tar.gz" gives "gz" and "x.tar". A leading dot belongs to the
  // name, so ".bashrc" is all stem. In `a\b.c/d` the dot sits in a folder name and must not be
  // taken for the file's.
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
  for (std::string_view p : {"b.qvelt", "e.ORA"}) EXPECT_TRUE(file_cmds::saves_in_place(p)) << p;
  // A bare "psd" is a name and not an extension, and "x.psd/" ends in an empty component, so
  // neither is saved in place. TIFF and PNG have extensions but are not formats a document is
  // saved back into.
  for (std::string_view p : {"c.tif", "d.png", "noext", "psd", "x.psd/"}) EXPECT_FALSE(file_cmds::saves_in_place(p)) << p;
  // PSD and PSB are saved in place only by a build that writes them.
  for (std::string_view p : {"a.PSD", "c/d.psb"}) EXPECT_EQ(file_cmds::saves_in_place(p), io::writes("psd")) << p;
}

TEST(FileServices, QualityScaleAndSaveOptions) {
  // The expected values follow 1 + 99 q / 12, rounded, with q first held to 0..12. For 8 that is 1
  // + 66 = 67; for 10 it is 83.5, so 84; for 5.5 it is 46.375, so 46. The values -3 and 20 land on
  // the ends, 1 and 100.
  const std::pair<double, int> scale[] = {{0, 1}, {6, 51}, {8, 67}, {10, 84}, {12, 100}, {-3, 1}, {20, 100}, {5.5, 46}};
  for (auto [q, want] : scale) EXPECT_EQ(file_cmds::export_quality(q), want) << q;

  struct Row {
    std::string params;
    // When this is set the remaining fields of the row are not looked at.
    std::string error;  // empty: accepted
    std::optional<double> quality = std::nullopt;
    std::optional<file_cmds::TgaBits> bits = std::nullopt;
    bool tiff = false;
  };
  // from_params is lenient about `quality` and `tiffLayers`: a value of another type reads as
  // absent or false. It is strict about `tgaBits`, where only null or the integers 24 and 32 pass,
  // so even 32.0 is refused. A quality of 20 is kept as it is, since the limit is applied later by
  // export_quality.
  const std::vector<Row> rows{
      {R"({"quality":"high","tgaBits":null})", "", std::nullopt, std::nullopt},
      {R"({"quality":20,"tgaBits":32,"tiffLayers":true})", "", 20.0, file_cmds::TgaBits::Bits32, true},
      {R"({"tgaBits":24,"tiffLayers":"yes"})", "", std::nullopt, file_cmds::TgaBits::Bits24},
      {R"({"tgaBits":16})", "invalid parameters for `x.save`: `tgaBits` must be 24 or 32, got 16"},
      {R"({"tgaBits":"32"})", R"(invalid parameters for `x.save`: `tgaBits` must be 24 or 32, got "32")"},
      {R"({"tgaBits":32.0})", "invalid parameters for `x.save`: `tgaBits` must be 24 or 32, got 32.0"},
  };
  for (const Row& r : rows) {
    // The second argument is the preview preference and the third is the command id that goes into
    // the error text.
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
  // A null parameter value is accepted like an empty object. Of the three preferences tried here,
  // "never" alone turns previews off; "ask" counts as yes.
  EXPECT_FALSE(file_cmds::SaveOpts::from_params(json::Value(), "never", "x")->previews);
  EXPECT_TRUE(file_cmds::SaveOpts::from_params(json::Value(), "ask", "x")->previews);
}

TEST(FileCommands, CloseAllAndOthers) {
  struct Row {
    std::size_t open;
    std::optional<std::size_t> active;
    std::string id, params;
    // Success and failure share this one field: the compact JSON of the result, or the error text
    // when the command is refused.
    std::string result;  // or the error text
    std::vector<std::string> left;
    // This is an index into the documents that are left, so it can differ from the index the same
    // document had before.
    std::optional<std::size_t> active_after = std::nullopt;
  };
  // Close Others keeps the active document unless `document` names another. With three open and d2
  // active, `"document":0` keeps d0, closes two and makes index 0 active. Without the parameter
  // and with d1 active, d1 moves from index 1 to 0. A refused call leaves both the list and the
  // active index as they were.
  const std::vector<Row> rows{
      {3, 1, "file.closeAll", "{}", R"({"closed":3})", {}, std::nullopt},
      {1, 0, "file.closeOthers", "{}", R"({"closed":0})", {"d0"}, 0},
      {3, 1, "file.closeOthers", "{}", R"({"closed":2})", {"d1"}, 0},
      {3, 2, "file.closeOthers", R"({"document":0})", R"({"closed":2})", {"d0"}, 0},
      {3, 2, "file.closeOthers", R"({"document":1.5})", "invalid parameters for `file.closeOthers`: `document` must be an index",
       {"d0", "d1", "d2"}, 2},
      {3, 0, "file.closeOthers", R"({"document":"x"})", "invalid parameters for `file.closeOthers`: `document` must be an index",
       {"d0", "d1", "d2"}, 0},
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
    // The rows with no open document leave this unset, since there is no index to make active.
    if (r.active) s.set_active(*r.active);
    auto got = run(s, r.id, parsed(r.params));
    EXPECT_EQ(got ? json::write_compact(*got) : got.error(), r.result);
    std::vector<std::string> names;
    for (const DocState& st : s.docs) names.push_back(st.doc->name);
    // The names d0, d1 and so on tell which documents survived, which the count in the result
    // alone would not show.
    EXPECT_EQ(names, r.left);
    EXPECT_EQ(s.active, r.active_after);
  }
}

// A closed document's tile blocks go back to the system rather than waiting in the pool of
// released blocks, which nothing in the program empties otherwise.
TEST(FileCommands, ClosingGivesTheDocumentsTileBlocksBack) {
  // Each command has to close "big" by its own route: Close acts on the active document, Close All
  // takes both, and Close Others closes whatever is not active.
  for (const std::string id : {"file.close", "file.closeAll", "file.closeOthers"}) {
    SCOPED_TRACE(id);
    Session s;
    Document big = Document::create("big", 512, 512, ColorMode::Rgb, SampleType::U8);
    big.layers.push_back(pixels("back", {0, 0, 512, 512}, {0.1f, 0.3f, 0.9f, 1.0f}));  // 4 tiles of 256 KiB
    add(s, std::move(big));
    add(s, picture("small"));
    // The document added last is the active one, so "small" is active here. That suits Close
    // Others, which then drops "big", but Close needs "big" made active first.
    if (id == "file.close") s.set_active(0);
    (void)purge_tile_blocks();
    // The pool was emptied just before, so any bytes found in it afterwards were released by this
    // command and not by building the documents.
    ASSERT_TRUE(run(s, id, parsed("{}")));
    EXPECT_EQ(pooled_tile_bytes(), 0u);
  }
}

// With `dryRun` the command returns the program and arguments it would start and starts nothing.
// The rows without it are ones refused while the parameters are checked, so this table opens no
// window.
TEST(FileCommands, RevealInFinder) {
  Session s;
  add(s, picture("unsaved"));
  // This one is at index 1 and active, so a call without `document` refers to it; index 0 is the
  // one with no file.
  add(s, picture("saved"), "/tmp/some folder/saved.png");
  struct Row {
    std::string params, want;
  };
  // The argument is the folder holding the file, not the file itself. It stays one list element
  // even with a space in it, so no shell quoting is needed. An index past the end gets the same
  // message as an unsaved document, while "x" and -1 are not indexes at all.
  const std::vector<Row> rows{
      {R"({"dryRun":true})", R"({"args":["/tmp/some folder"],"program":"xdg-open"})"},
      {R"({"document":1,"dryRun":true})", R"({"args":["/tmp/some folder"],"program":"xdg-open"})"},
      {R"({"document":0,"dryRun":true})", "invalid parameters for `file.revealInFinder`: document 0 has no saved file"},
      {R"({"document":5})", "invalid parameters for `file.revealInFinder`: document 5 has no saved file"},
      {R"({"document":"x"})", "invalid parameters for `file.revealInFinder`: `document` must be an index"},
      {R"({"document":-1})", "invalid parameters for `file.revealInFinder`: `document` must be an index"},
      // "dryRun" that is not a boolean is refused.
      {R"({"dryRun":"yes"})",
       "invalid parameters for `file.revealInFinder`: `dryRun`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const Row& r : rows) {
    auto got = run(s, "file.revealInFinder", parsed(r.params));
    EXPECT_EQ(got ? json::write_compact(*got) : got.error(), r.want) << r.params;
  }
  // Declared before the session because the callback holds a reference to it and has to be able to
  // use it as long as the session lives.
  std::vector<std::string> shown;
  // A host that supplies show_folder is called instead of an outside program. Returning nullopt
  // reports success; the result then carries the file's path, while the callback receives its
  // folder.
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
  // A throwaway session, so the file is made without touching the session under test.
  Session s;
  add(s, picture());
  const fs::path p = dir / name;
  auto r = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(p) + "}"));
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. The streamed r.error() is evaluated only when the check fails, so it is not
  // read from a successful result.
  EXPECT_TRUE(r) << r.error();
  return p;
}

TEST(FileCommands, RevertReloadsAsOneStepAndKeepsNameAndId) {
  testing::TempDir dir("file-revert");
  const fs::path file = saved_png(dir.path, "photo.png");
  Session s;
  // The open document differs from the file on purpose: it has another name and two layers, where
  // the PNG holds one flat picture. A revert that did nothing could not pass the layer count
  // below.
  Document d = picture("My Photo");
  const DocId id = d.id;
  add(s, std::move(d), file.string());
  // Makes the document modified and gives it a third layer, so there is an edit for the revert to
  // discard and for undo to bring back.
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));
  ASSERT_TRUE(s.active_state()->modified());
  // Holds on to the edited document value, so it can be compared with what undo restores after the
  // revert has put another in its place.
  const auto edited = s.active_state()->doc;
  auto r = run(s, "file.revert", parsed("{}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"layers":1,"path":)" + quoted(file) + "}");
  DocState* st = s.active_state();
  EXPECT_FALSE(st->modified());
  EXPECT_EQ(st->doc->name, "My Photo");
  // The reloaded document takes over the old identity: anything that refers to the document by id
  // still finds it, and the name is not replaced by the file's.
  EXPECT_EQ(st->doc->id, id);
  EXPECT_EQ(st->doc->layers.size(), 1u);
  // The layer that was active before no longer exists after the reload, so the active layer has to
  // be reset to one from the file.
  EXPECT_EQ(st->active_layer, st->doc->layers.back().id);
  EXPECT_EQ(st->history.entries().back(), "Revert");
  // The revert is an ordinary history step. Undoing it returns to the edited state, which again
  // differs from the file and so counts as modified.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.active_state()->modified());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *edited));

  // Refusals: never saved, the file deleted, a folder bundle; nothing changes.
  struct Row {
    std::optional<std::string> path;
    std::string error;
  };
  // The extension is that of a format saved in place, but the path is a folder, and revert asks
  // for a regular file.
  fs::create_directory(dir.path / "bundle.qvelt");
  const std::vector<Row> rows{
      {std::nullopt, "command `file.revert` is not available right now: the document has never been saved"},
      {(dir.path / "gone.png").string(),
       "command `file.revert` is not available right now: " + (dir.path / "gone.png").string() + " is not a file on disk"},
      {(dir.path / "bundle.qvelt").string(), "command `file.revert` is not available right now: " +
                                                 (dir.path / "bundle.qvelt").string() + " is not a file on disk"},
  };
  // Each refusal gets its own session, and the snapshot is taken after the document is added, so
  // only the command itself could cause a difference.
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
  // One valid PNG is copied under two other extensions. The content is readable in each case, so
  // the rows test which format and which name the command picks.
  const fs::path png = saved_png(dir.path, "src.png");
  fs::copy_file(png, dir.path / "photo.dat");
  fs::copy_file(png, dir.path / "x.psdt");
  Session s;
  // Takes the name "Untitled-1", so the next untitled document has to become "Untitled-2".
  add(s, picture("Untitled-1"));
  struct Row {
    std::string params;
    std::string name;
    std::optional<std::string> path;
  };
  // `as` may carry a leading dot, and `format` serves the same purpose. The override changes how
  // the bytes are read, not what the document is called. The ".psdt" copy opens as an untitled
  // document without a path, even when read as PNG, so a later save cannot land on the template.
  const std::vector<Row> rows{
      {R"({"path":)" + quoted(dir.path / "photo.dat") + R"(,"as":"png"})", "photo.dat",
       (dir.path / "photo.dat").string()},
      {R"({"path":)" + quoted(dir.path / "photo.dat") + R"(,"as":".png"})", "photo.dat",
       (dir.path / "photo.dat").string()},
      {R"({"path":)" + quoted(dir.path / "x.psdt") + R"(,"format":"png"})", "Untitled-2",
       std::nullopt},
      {R"({"path":)" + quoted(png) + "}", "src.png", png.string()},
  };
  // An "as" of another JSON type is refused and opens nothing.
  const std::size_t open_before = s.docs.size();
  // The valid `format` beside it shows that a wrongly typed `as` is an error and does not fall
  // through to the other key.
  EXPECT_EQ(
      run(s, "file.openAs",
          parsed(R"({"path":)" + quoted(dir.path / "photo.dat") + R"(,"as":3,"format":"tga"})"))
          .error(),
      "invalid parameters for `file.openAs`: `as`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(s.docs.size(), open_before);
  for (const Row& r : rows) {
    auto got = run(s, "file.openAs", parsed(r.params));
    ASSERT_TRUE(got) << r.params << ": " << got.error();
    const std::size_t at = *got->find("document")->if_number()->as_u64();
    // The reported index is that of the document just added at the end, which also becomes the
    // active one.
    EXPECT_EQ(at, s.docs.size() - 1);
    EXPECT_EQ(s.active, at);
    EXPECT_EQ(s.docs[at].doc->name, r.name) << r.params;
    EXPECT_EQ(s.docs[at].path, r.path) << r.params;
    EXPECT_FALSE(s.docs[at].modified());
    EXPECT_TRUE(got->find("warnings")->is_array());
  }
  // The import runs under the overridden name: its failure names that.
  { std::ofstream(dir.path / "junk.dat") << "not an image at all"; }
  // Leading dots are dropped from `as`, so "..tga" gives "junk.tga". With an override the message
  // carries the bare substituted file name; without one it carries the full path as passed.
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
  // Opening a pipe for reading blocks until a writer appears, and /dev/zero never ends. The file
  // type must therefore be checked before the file is opened or read, or this test would hang
  // instead of failing.
  const fs::path fifo = dir.path / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir.path / "link.png";
  // The link leads to the pipe, so the check has to judge the target and not the link.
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
    // These three commands all take a path to read, and each must put the path as given at the
    // front of its error.
    for (std::string_view id : {"file.openAs", "file.exrParts", "file.openExrParts"}) {
      auto got = run(s, id, parsed(R"({"path":)" + json::write_compact(json::Value(p)) + "}"));
      ASSERT_FALSE(got) << p;
      EXPECT_TRUE(got.error().starts_with(p + ": ")) << got.error();
      edit_checks::expect_unchanged(s, before);
    }
    // The same rule is checked on read_file directly, without the parameter handling of the
    // commands.
    auto bytes = file_cmds::read_file(p);
    ASSERT_FALSE(bytes) << p;
    EXPECT_TRUE(bytes.error().message().starts_with(p + ": ")) << bytes.error().message();
  }
  // An absent, an empty and a non-string path are all reported as missing.
  for (std::string_view params : {"{}", R"({"path":""})", R"({"path":3})"}) {
    auto got = run(s, "file.openAs", parsed(params));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invalid parameters for `file.openAs`: missing \"path\"");
    for (std::string_view id : {"file.exrParts", "file.openExrParts"}) {
      got = run(s, id, parsed(params));
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "invalid parameters for `" + std::string(id) + "`: missing \"path\"");
    }
  }
}

// Runs a tool and returns what it printed. The exit status is checked with EXPECT, so a failing
// tool is reported together with its output and the caller's comparison still runs.
std::string tool_out(const std::vector<std::string>& argv) {
  auto r = testing::run_tool(argv, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(r.status, 0) << argv.front() << ": " << r.out;
  return r.out;
}

TEST(SaveACopy, FormatsReadBackByOutsideTools) {
  testing::TempDir dir("file-save-copy");
  Session s;
  add(s, picture());
  // Adds a third layer and marks the document modified, so the checks further down can tell
  // whether saving a copy wrongly marked it saved.
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));  // unsaved from here
  const std::uint64_t revision = s.active_state()->revision;
  // `more` is raw JSON spliced in after the path, so it has to begin with its own comma. The
  // lambda returns the path as a string, ready to be a tool argument.
  auto save = [&](const std::string& name, const std::string& more = "") {
    const fs::path p = dir.path / name;
    auto r = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(p) + more + "}"));
    EXPECT_TRUE(r) << name << ": " << r.error();
    return p.string();
  };
  // Quality 8 on the 0..12 scale becomes 67, as export_quality computes it. Without the option a
  // JPEG is written at 90, which is not a point taken from that scale's end, and 20 is held to 12
  // and gives 100.
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("q8.jpg", R"(,"quality":8)")}), "67");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("plain.jpg")}), "90");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%Q", save("q20.jpg", R"(,"quality":20)")}), "100");
  // For WebP the mere presence of `quality` decides the kind: without it the file is lossless,
  // with it lossy.
  EXPECT_NE(tool_out({kWebpinfo, save("lossless.webp")}).find("Format: Lossless (2)"), std::string::npos);
  EXPECT_NE(tool_out({kWebpinfo, save("lossy.webp", R"(,"quality":8)")}).find("Format: Lossy (1)"), std::string::npos);
  // Targa: automatic depth is 24 bits for an opaque picture, 32 when asked.
  EXPECT_EQ(tool_out({kIdentify, "-format", "%[channels]", save("auto.tga")}), "srgb");
  EXPECT_EQ(tool_out({kIdentify, "-format", "%[channels]", save("deep.tga", R"(,"tgaBits":32)")}), "srgba");

  // The PNG copy equals the composite within one level (Pillow reads it).
  const std::string png = save("copy.png", R"(,"layers":false)");
  // The three pixels are two opposite corners, where only the backdrop shows, and one inside the
  // red square. That catches a shifted or cropped picture as well as a wrong layer order.
  const std::string script =
      "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert('RGBA')\n"
      "px=im.load()\nprint(im.size, px[0,0], px[5,4], px[15,11])\n";
  // The backdrop's 0.1, 0.3 and 0.9 become 25.5, 76.5 and 229.5 out of 255, which round up to 26,
  // 77 and 230.
  EXPECT_EQ(tool_out({kPython, "-c", script, png}),
            "(16, 12) (26, 77, 230, 255) (255, 0, 0, 255) (26, 77, 230, 255)\n");

  // A copy never changes the document.
  EXPECT_TRUE(s.active_state()->modified());
  // The revision and the path have to stay as they were too: a copy is neither an edit nor a new
  // home for the document.
  EXPECT_EQ(s.active_state()->revision, revision);
  EXPECT_EQ(s.active_state()->path, std::nullopt);
  EXPECT_EQ(s.active_state()->doc->layers.size(), 3u);

  // A layered copy flattened: one "Background" layer read back from the OpenRaster file.
  const std::string ora = save("flat.ora", R"(,"layers":false)");
  Session back;
  ASSERT_TRUE(run(back, "file.openAs", parsed(R"({"path":)" + json::write_compact(json::Value(ora)) + "}")));
  ASSERT_EQ(back.active_state()->doc->layers.size(), 1u);
  EXPECT_EQ(back.active_state()->doc->layers[0].name, "Background");
  // Without the option the layers are kept: the two of the picture and the one added above, so
  // three come back.
  const std::string kept = save("kept.ora");
  ASSERT_TRUE(run(back, "file.openAs", parsed(R"({"path":)" + json::write_compact(json::Value(kept)) + "}")));
  EXPECT_EQ(back.active_state()->doc->layers.size(), 3u);

  struct Row {
    std::string params, error;
  };
  // Errors are compared by their beginning. For the unknown extension only the path and colon are
  // fixed, and the wording after them is left open.
  const std::vector<Row> refusals{
      {"{}", "invalid parameters for `file.saveACopy`: missing \"path\""},
      {R"({"path":""})", "invalid parameters for `file.saveACopy`: missing \"path\""},
      {R"({"path":)" + quoted(dir.path / "a.tga") + R"(,"tgaBits":16})",
       "invalid parameters for `file.saveACopy`: `tgaBits` must be 24 or 32, got 16"},
      {R"({"path":)" + quoted(dir.path / "a.xyz") + "}", (dir.path / "a.xyz").string() + ": "},
      // Options of another type are refused, never read as their defaults.
      {R"({"path":)" + quoted(dir.path / "high.jpg") + R"(,"quality":"high"})",
       "invalid parameters for `file.saveACopy`: `quality`: invalid type: string \"high\", expected f64"},
      {R"({"path":)" + quoted(dir.path / "kept.ora") + R"(,"layers":"no"})",
       "invalid parameters for `file.saveACopy`: `layers`: invalid type: string \"no\", expected a boolean"},
  };
  for (const Row& r : refusals) {
    auto got = run(s, "file.saveACopy", parsed(r.params));
    ASSERT_FALSE(got) << r.params;
    EXPECT_TRUE(got.error().starts_with(r.error)) << got.error();
  }
  // A refused call must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(dir.path / "a.tga"));
  EXPECT_FALSE(fs::exists(dir.path / "a.xyz"));
  Session empty;
  // That a document is open is checked even though the path is a valid one; the command is
  // reported as unavailable and not as failed.
  EXPECT_EQ(run(empty, "file.saveACopy", parsed(R"({"path":"/tmp/x.png"})")).error(),
            "command `file.saveACopy` is not available right now: no document open");
}

TEST(SaveACopy, WritesOnlyInsideTheExportRoots) {
  testing::TempDir root("file-save-root");
  testing::TempDir elsewhere("file-save-elsewhere");
  // A path through this link begins with the allowed folder but ends outside it. Comparing the
  // text of the paths would let it through, so the link has to be resolved first.
  fs::create_symlink(elsewhere.path, root.path / "link");
  Session s;
  add(s, picture());
  // The other tests leave export_roots unset and write to their own temporary folders without it.
  // Once set, it limits Save a Copy to the folders listed.
  s.export_roots = std::vector<std::string>{root.path.string()};
  EXPECT_TRUE(run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(root.path / "in.png") + "}")));
  for (const fs::path& p : {elsewhere.path / "out.png", root.path / "link" / "out.png"}) {
    auto got = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(p) + "}"));
    ASSERT_FALSE(got) << p;
    // The message names the path as the caller gave it, not the one the link resolves to.
    EXPECT_EQ(got.error(), "Save a Copy may not write " + p.string() + ": it lies outside the folders exports may write to");
  }
  // Both refused paths lead to this same file, one directly and one through the link, so a single
  // check covers them.
  EXPECT_FALSE(fs::exists(elsewhere.path / "out.png"));
  // An empty list is not the same as an unset one: it allows no folder at all, so even a path
  // accepted under the earlier root is refused.
  s.export_roots = std::vector<std::string>{};
  EXPECT_FALSE(run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(root.path / "in2.png") + "}")));
}

TEST(SaveACopy, WriteFailuresLeaveTheOldFile) {
  testing::TempDir dir("file-save-fail");
  // The parent "blocked" is made a regular file, so the folder for the target cannot be created.
  // This fails for root as well, which a permission bit would not.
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
  // An unsaved edit, so that saved_to has something to mark as saved and undo has a step to go
  // back over.
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));
  DocState& st = *s.active_state();
  const auto history = st.history.entries();
  // Shares the present document value, as history entries do. Renaming has to put a new value in
  // its place, or the name would change in older states as well.
  const auto old_doc = st.doc;
  const std::uint64_t revision = st.revision;
  // The name becomes the last path component with its extension. Nothing is written to disk here:
  // the method only records a save made elsewhere.
  st.saved_to("x/y/Photo.psd");
  EXPECT_EQ(st.doc->name, "Photo.psd");
  EXPECT_EQ(old_doc->name, "Untitled-1");  // the shared value is never written
  EXPECT_EQ(st.path, "x/y/Photo.psd");
  EXPECT_FALSE(st.modified());
  // Unchanged revision and history mean that saving adds nothing to undo.
  EXPECT_EQ(st.revision, revision);
  EXPECT_EQ(st.history.entries(), history);
  // A backslash path is split too, just as in file_cmds::stem.
  st.saved_to(R"(C:\out\Other.ora)");
  EXPECT_EQ(st.doc->name, "Other.ora");
  // Undo steps back over the new layer, to a state that is not the one saved, so the document
  // counts as modified again.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.active_state()->modified());
}

}  // namespace file_cmds_test
}  // namespace brevanto

namespace brevanto {
namespace file_cmds_test {

// A w x h PNG file of one colour (through Save a Copy), its path.
fs::path solid_png(const fs::path& dir, const std::string& name, std::uint32_t w, std::uint32_t h) {
  Session s;
  Document d = Document::create("p", w, h, ColorMode::Rgb, SampleType::U8);
  // Rectangles use signed coordinates and document sizes unsigned ones; without the casts the
  // braces would be a narrowing conversion, which does not compile.
  d.layers.push_back(pixels("c", {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, {0, 1, 0, 1}));
  add(s, std::move(d));
  const fs::path p = dir / name;
  auto r = run(s, "file.saveACopy", parsed(R"({"path":)" + quoted(p) + "}"));
  EXPECT_TRUE(r) << r.error();
  return p;
}

Document canvas(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb) {
  Document d = Document::create("canvas", w, h, mode, SampleType::U8);
  // One opaque pixel keeps the document from being empty. The pixel format is taken from the
  // document, because Bitmap and Indexed documents hold their layers in another mode. This layer
  // stays at index 0, beneath whatever is placed.
  d.layers.push_back(pixels("base", {0, 0, 1, 1}, {0, 0, 0, 1}, layer_pixel_format(d)));
  return d;
}

TEST(Place, FitScaleAndCentreGiveTheBounds) {
  testing::TempDir dir("file-place");
  // The first picture is larger than the canvas on both sides. The second has an odd size, so its
  // centred corner falls on a half pixel.
  const fs::path big = solid_png(dir.path, "big.png", 800, 600);
  const fs::path odd = solid_png(dir.path, "odd.png", 101, 101);
  struct Row {
    std::uint32_t w, h;
    fs::path file;
    std::string more;
    std::string want;  // the result without "layer", or the error
  };
  // Fitting 800 x 600 into 200 x 200 takes the smaller ratio, 0.25, giving 200 x 150 from y 25 to
  // 175. An explicit scale wins over `fit`. The top left corner is rounded, halves away from zero,
  // and the size is then added: (200 - 101) / 2 = 49.5 gives 50, and 10 - 50.5 = -40.5 gives -41.
  // A scale of 0 is raised to 0.01 percent, a side of 0.0101. The centre 2147483600 fits 32 bits
  // itself, but the right edge, 2147483651, does not.
  const std::vector<Row> rows{
      {200, 200, big, R"(,"fit":true)",
       R"({"bounds":[0.0,25.0,200.0,175.0],"scale":25.0,"smartObject":true})"},
      {200, 200, big, R"(,"fit":false)",
       R"({"bounds":[-300.0,-200.0,500.0,400.0],"scale":100.0,"smartObject":true})"},
      {200, 200, big, R"(,"scale":50,"fit":true)",
       R"({"bounds":[-100.0,-50.0,300.0,250.0],"scale":50.0,"smartObject":true})"},
      {200, 200, odd, "", R"({"bounds":[50.0,50.0,151.0,151.0],"scale":100.0,"smartObject":true})"},
      {200, 200, odd, R"(,"scale":0)",
       R"({"bounds":[100.0,100.0,100.0101,100.0101],"scale":0.01,"smartObject":true})"},
      {200, 200, odd, R"(,"center":[10])",
       R"({"bounds":[50.0,50.0,151.0,151.0],"scale":100.0,"smartObject":true})"},
      {200, 200, odd, R"(,"center":"x")",
       "invalid parameters for `file.placeEmbedded`: `center`: invalid type: string \"x\", "
       "expected a sequence"},
      {200, 200, odd, R"(,"center":[10,"y"],"smartObject":false)",
       R"({"bounds":[-41.0,50.0,60.0,151.0],"scale":100.0,"smartObject":false})"},
      // The faults mended: an unbounded scale or centre is refused before any pixel work.
      {200, 200, odd, R"(,"scale":1e6)",
       "invalid parameters for `file.placeEmbedded`: 1010000 x 1010000 px is 1020100 megapixels; "
       "resampling at "
       "this bit depth is limited to 2147 megapixels. Choose a smaller size"},
      {200, 200, odd, R"(,"center":[3e9,0])",
       "invalid parameters for `file.placeEmbedded`: the placed picture would lie outside the "
       "32-bit coordinate "
       "range; choose a smaller \"scale\" or a \"center\" nearer the canvas"},
      {200, 200, odd, R"(,"center":[2147483600,0])",
       "invalid parameters for `file.placeEmbedded`: the placed picture would lie outside the "
       "32-bit coordinate "
       "range; choose a smaller \"scale\" or a \"center\" nearer the canvas"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.more);
    Session s;
    add(s, canvas(r.w, r.h));
    const auto before = edit_checks::snapshot(s);
    auto got = run(s, "file.placeEmbedded", parsed(R"({"path":)" + quoted(r.file) + r.more + "}"));
    // An expected error and an expected result share one field, so a call that fails where success
    // was expected shows up here as a text mismatch.
    if (!got) {
      EXPECT_EQ(got.error(), r.want);
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    // The new layer's id is not known in advance, so it is read first and then removed from a
    // copy; the rest can be compared as fixed text.
    const std::uint64_t layer = *got->find("layer")->if_number()->as_u64();
    json::Value rest = *got;
    rest.if_object()->erase("layer");
    EXPECT_EQ(json::write_compact(rest), r.want);
    const DocState& st = *s.active_state();
    // The placed layer goes on top, becomes the active one and is named after the file without its
    // extension.
    EXPECT_EQ(st.active_layer, LayerId{layer});
    ASSERT_EQ(st.doc->layers.size(), 2u);
    EXPECT_EQ(st.doc->layers.back().name, r.file.stem().string());
    // Placing involves a new layer, its content and the selection of it, yet one undo has to take
    // all of it back.
    edit_checks::expect_one_step(s, before, "Place Embedded");
  }
}

TEST(Place, PixelsEqualImageMagicksBicubicResize) {
  testing::TempDir dir("file-place-im");
  // 24 x 24: a checker of 4-pixel blocks inside a 4-pixel grey frame, so the edges are flat;
  // mid-range colours, so no overshoot is clamped between the two passes (the order of the
  // passes differs from ImageMagick's, which matters only where a pass clips).
  Session src;
  Document d = Document::create("p", 24, 24, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("grey", {0, 0, 24, 24}, {0.4f, 0.45f, 0.5f, 1}));
  // Both indexes run from 1 to 4, so the blocks cover pixels 4 to 20 of 24 and leave the outer 4
  // on each side grey. Only blocks with an even index sum are drawn; the others let the grey show.
  for (int by = 1; by < 5; ++by)
    for (int bx = 1; bx < 5; ++bx)
      if ((bx + by) % 2 == 0) d.layers.push_back(pixels("b", {bx * 4, by * 4, bx * 4 + 4, by * 4 + 4}, {0.7f, 0.6f, 0.3f, 1}));
  add(src, std::move(d));
  const fs::path file = dir.path / "checker.png";
  // Flattened, so that ImageMagick and the placement start from the same single picture.
  ASSERT_TRUE(run(src, "file.saveACopy", parsed(R"({"path":)" + quoted(file) + R"(,"layers":false})")));
  const fs::path want = dir.path / "want.png";
  // Keys' cubic with a = -0.75 (B = 0, C = 0.75), the resampler's bicubic kernel.
  tool_out({"/usr/bin/convert", file.string(), "-filter", "Cubic", "-define", "filter:b=0", "-define",
            "filter:c=0.75", "-resize", "200%", want.string()});
  Session s;
  // Twice 24 is 48, so the placed picture covers this canvas exactly from (0, 0) and can be
  // compared pixel by pixel with no offset.
  add(s, canvas(48, 48));
  auto got = run(s, "file.placeEmbedded", parsed(R"({"path":)" + quoted(file) + R"(,"scale":200,"smartObject":false})"));
  ASSERT_TRUE(got) << got.error();
  const fs::path placed = dir.path / "placed.png";
  Session out;
  // Works on a copy of the document and drops the base layer, so its black pixel cannot affect the
  // comparison and only the placed pixels are exported.
  Document only = *s.active_state()->doc;
  only.layers.erase(only.layers.begin());
  add(out, std::move(only));
  ASSERT_TRUE(run(out, "file.saveACopy", parsed(R"({"path":)" + quoted(placed) + "}")));
  // The arrays are read as int because differences of unsigned bytes would wrap around. The four
  // values say whether the shapes agree, the largest difference is at most 2, no more than 1
  // percent of samples differ by over 1, and none does. The last implies the two before it; those
  // show how far off a failing result is.
  const std::string script =
      "import sys\nfrom PIL import Image\nimport numpy as np\n"
      "a=np.asarray(Image.open(sys.argv[1]).convert('RGBA'),dtype=int)\n"
      "b=np.asarray(Image.open(sys.argv[2]).convert('RGBA'),dtype=int)\n"
      "d=np.abs(a-b)\nprint(a.shape==b.shape, int(d.max()) <= 2, (d>1).sum() * 100 <= d.size, int(d.max()) <= 1)\n";
  // Within one level everywhere: between its horizontal and vertical pass the resampler
  // holds 16 bits, as ImageMagick's 16-bit pipeline does.
  EXPECT_EQ(tool_out({kPython, "-c", script, placed.string(), want.string()}), "True True True True\n");

}

TEST(Place, ModesLinkedAndSharedBytes) {
  testing::TempDir dir("file-place-modes");
  const fs::path file = solid_png(dir.path, "green.png", 8, 8);
  struct Row {
    ColorMode mode;
    ColorMode stored;
  };
  // Bitmap and Indexed documents cannot hold resampled colours directly, so the placed pixels are
  // stored as Grayscale and Rgb instead.
  for (const Row& r : {Row{ColorMode::Bitmap, ColorMode::Grayscale}, Row{ColorMode::Indexed, ColorMode::Rgb},
                       Row{ColorMode::Rgb, ColorMode::Rgb}}) {
    Session s;
    add(s, canvas(16, 16, r.mode));
    auto got = run(s, "file.placeEmbedded", parsed(R"({"path":)" + quoted(file) + R"(,"smartObject":false})"));
    ASSERT_TRUE(got) << got.error();
    const Layer& l = s.active_state()->doc->layers.back();
    const Surface* px = l.content.get_if<Surface>();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->format.mode, r.stored);
    // An 8 x 8 picture centred on 16 x 16 starts at (16 - 8) / 2 = 4 and ends at 12.
    EXPECT_EQ(px->content_bounds(), (Rect{4, 4, 12, 12}));
  }
  Session s;
  add(s, canvas(16, 16));
  // A link exists only as a smart object, so `"smartObject":false` has no effect on this command
  // and the result still reports true.
  auto linked = run(s, "file.placeLinked", parsed(R"({"path":)" + quoted(file) + R"(,"smartObject":false})"));
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(*linked->find("smartObject"), json::Value(true));
  const SmartObject* so = s.active_state()->doc->layers.back().content.get_if<SmartObject>();
  ASSERT_NE(so, nullptr);
  ASSERT_TRUE(std::holds_alternative<SmartLinked>(so->source.value));
  // The linked source records where the file is, while the embedded one below carries the file's
  // bytes.
  EXPECT_EQ(std::get<SmartLinked>(so->source.value).path, file.string());
  EXPECT_EQ(s.active_state()->history.entries().back(), "Place Linked");

  auto placed = run(s, "file.placeEmbedded", parsed(R"({"path":)" + quoted(file) + "}"));
  ASSERT_TRUE(placed);
  // Kept because the layers added below take the place at the back, so the placed layer has to be
  // found again by its id.
  const LayerId placed_id{*placed->find("layer")->if_number()->as_u64()};
  const auto& embedded = std::get<SmartEmbedded>(
      s.active_state()->doc->layers.back().content.get_if<SmartObject>()->source.value);
  EXPECT_EQ(embedded.file_name, "green.png");
  // The blob is the file as it stands on disk, still encoded, and not the decoded pixels.
  EXPECT_EQ(embedded.blob->size(), fs::file_size(file));
  // Later edits and their undo states share the one buffer.
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));
  ASSERT_TRUE(run(s, "layer.new.layer", parsed("{}")));
  const auto& after = std::get<SmartEmbedded>(
      s.active_state()->doc->layer(placed_id)->content.get_if<SmartObject>()->source.value);
  // Compares addresses and not contents: equal bytes in two buffers would mean that each undo
  // state carries its own copy of the file.
  EXPECT_EQ(after.blob.get(), embedded.blob.get());

  for (std::string_view params : {"{}", R"({"path":""})", R"({"path":[1]})"}) {
    auto got = run(s, "file.placeLinked", parsed(params));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invalid parameters for `file.placeLinked`: missing \"path\"");
  }
  // One snapshot serves all three failures, since none of them may change anything.
  const auto before = edit_checks::snapshot(s);
  for (std::string p : {std::string("/dev/zero"), dir.path.string(), (dir.path / "none.png").string()}) {
    auto got = run(s, "file.placeEmbedded", parsed(R"({"path":)" + json::write_compact(json::Value(p)) + "}"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(p + ": ")) << got.error();
  }
  edit_checks::expect_unchanged(s, before);
}

}  // namespace file_cmds_test
}  // namespace brevanto

namespace brevanto {
namespace file_cmds_test {

// A single-part EXR of 4 x 2 float pixels named `part`: channel i of `channels` holds
// 0.25 (i + 1) + x / 8 + y / 16.
void exr_cmds_fixture(const fs::path& path, const std::string& part, const std::vector<std::string>& channels) {
  constexpr int kW = 4, kH = 2;
  Imf::Header header(kW, kH);
  header.setName(part);
  std::vector<std::vector<float>> planes;
  Imf::FrameBuffer fb;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    header.channels().insert(channels[c], Imf::Channel(Imf::FLOAT));
    planes.emplace_back(kW * kH);
    // The values are sums of small powers of two, so they are exact as floats. Channel 0 at (3, 1)
    // holds 0.25 + 0.375 + 0.0625 = 0.6875, and each further channel adds 0.25, so every channel
    // can be told apart.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) planes.back()[y * kW + x] = 0.25f * (c + 1) + x / 8.0f + y / 16.0f;
  }
  // A slice holds only a pointer into its plane, with 4 bytes from pixel to pixel and 16 from row
  // to row. The slices are made once all planes exist, and the planes have to live until
  // writePixels has returned.
  for (std::size_t c = 0; c < channels.size(); ++c)
    fb.insert(channels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), 4, 4 * kW));
  // The file is completed when this object is destroyed at the end of the function, so callers can
  // read it as soon as the call returns.
  Imf::OutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(kH);
}

TEST(ExrCommands, ListAndOpenThroughDispatch) {
  testing::TempDir dir("exr-cmds");
  // The second name has a dot inside its stem and the third begins with one; both test how the
  // document's name is taken from the file.
  const fs::path plain = dir.path / "plain.exr", shot = dir.path / "shot.final.exr", hidden = dir.path / ".hidden.exr";
  exr_cmds_fixture(plain, "rgba", {"R", "G", "B", "A"});
  // The prefix before the dot makes a group: nine channels in one part, three without a prefix and
  // three in each of "diffuse" and "specular".
  exr_cmds_fixture(shot, "beauty", {"R", "G", "B", "diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G", "specular.B"});
  fs::copy_file(shot, hidden);
  Session s;
  const std::string plain_q = quoted(plain), shot_q = quoted(shot);
  // The listing needs no document.
  auto listed = run(s, "file.exrParts", parsed(R"({"path":)" + plain_q + "}"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(json::write_compact(*listed),
            R"([{"channels":4,"height":2,"kind":"part","name":"rgba","objects":null,"view":null,"width":4}])");
  // Groups are listed after the part they belong to and have no size of their own. The part's
  // count of nine includes the channels of its groups.
  listed = run(s, "file.exrParts", parsed(R"({"path":)" + shot_q + "}"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(json::write_compact(*listed),
            R"([{"channels":9,"height":2,"kind":"part","name":"beauty","objects":null,"view":null,"width":4},)"
            R"({"channels":3,"height":0,"kind":"group","name":"diffuse","objects":null,"view":null,"width":0},)"
            R"({"channels":3,"height":0,"kind":"group","name":"specular","objects":null,"view":null,"width":0}])");
  auto not_exr = run(s, "file.exrParts", parsed(R"({"path":)" + quoted(dir.path / "x.png") + "}"));
  ASSERT_FALSE(not_exr);
  // Both files as the parts of one, combined by exrmultipart (exrheader sees two parts).
  const fs::path both = dir.path / "both.exr";
  // Each input is given as file and part name, joined by `::`.
  tool_out({"/usr/bin/exrmultipart", "-combine", "-i", plain.string() + "::rgba", shot.string() + "::beauty", "-o",
            both.string()});
  EXPECT_NE(tool_out({"/usr/bin/exrheader", both.string()}).find("part 1:"), std::string::npos);
  listed = run(s, "file.exrParts", parsed(R"({"path":)" + quoted(both) + "}"));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_NE(listed->if_array(), nullptr);
  // Two parts and the two groups of the second one. The part "beauty" is at index 1, after "rgba".
  ASSERT_EQ(listed->if_array()->size(), 4u);
  EXPECT_EQ(json::write_compact((*listed->if_array())[1]),
            R"({"channels":9,"height":2,"kind":"part","name":"beauty","objects":null,"view":null,"width":4})");
  EXPECT_EQ(s.docs.size(), 0u);

  struct Case {
    std::string params;  // after "path"
    std::string error;   // empty: opens
    std::string name;
    std::vector<std::string> layers;
  };
  const std::string shot_path = shot.string();
  // Only keys set to exactly true select something, so `"part/depth":false` passes though there is
  // no such part, and `"group/diffuse":"yes"` selects nothing. The view is matched with its case,
  // and null counts as absent. The order of the keys does not matter: "specular" is asked for
  // first, yet "diffuse" is the lower layer. The precomp is added on top.
  const std::vector<Case> cases = {
      {R"(,"view":"Left","part/beauty":true)",
       R"(invalid parameters for `file.openExrParts`: view is "Left"; it is "both", "left" or "right")", "", {}},
      {R"(,"view":3,"part/beauty":true)",
       "invalid parameters for `file.openExrParts`: `view`: invalid type: integer `3`, expected a string", "", {}},
      {R"(,"view":null,"part/beauty":true)", "", "shot.final", {"beauty"}},
      {R"(,"part/beauty":true,"part/depth":false,"group/diffuse":"yes")", "", "shot.final", {"beauty"}},
      {R"(,"group/specular":true,"group/diffuse":true,"precomp":true,"view":"right")", "", "shot.final",
       {"diffuse", "specular", "Beauty precomp"}},
      {R"(,"part/depth":false)", shot_path + ": no parts or groups selected", "", {}},
      {R"(,"part/nope":true)", shot_path + ": no flat part named nope", "", {}},
      {R"(,"part/":true)", shot_path + ": no flat part named ", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Taken before the call, the count serves twice: as the index a newly opened document must
    // get, and as the count that a refusal must leave alone.
    const std::size_t docs = s.docs.size();
    auto r = run(s, "file.openExrParts", parsed(R"({"path":)" + shot_q + c.params + "}"));
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(s.docs.size(), docs);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    ASSERT_NE(r->if_object(), nullptr);
    EXPECT_EQ(r->if_object()->at("document"), json::Value(docs));
    EXPECT_EQ(r->if_object()->at("warnings"), json::Value(json::Array{}));
    ASSERT_EQ(s.docs.size(), docs + 1);
    const DocState& st = *s.active_state();
    EXPECT_EQ(st.doc->name, c.name);
    // The path is the whole file's, even when only some of its parts were opened.
    EXPECT_EQ(st.path, std::optional<std::string>(shot_path));
    std::vector<std::string> names;
    for (const Layer& l : st.doc->layers) names.push_back(l.name);
    EXPECT_EQ(names, c.layers);
  }
  // The beauty precomp is the per-pixel sum of the passes: channels 4..6 and 7..9.
  const Surface& beauty = s.active_state()->doc->layers.back().content.get<Surface>();
  // The active document is still the one from the precomp row, because the rows after it are all
  // refused. A row that opens a document placed after it would make this read the wrong one.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) {
        // Channel numbers count from 1 in the fixture's order, so 4 is diffuse.R and 7 is
        // specular.R. At (0, 0) red is 1.0 + 1.75 = 2.75, which also shows that the sum is not cut
        // off at 1.
        const auto at = [&](int ch) { return 0.25f * ch + x / 8.0f + y / 16.0f; };
        EXPECT_FLOAT_EQ(beauty.rgba(x, y)[c], at(4 + c) + at(7 + c));
      }
  // Only the last extension is removed, and the leading dot stays in the name.
  auto dotted = run(s, "file.openExrParts", parsed(R"({"path":)" + quoted(hidden) + R"(,"part/beauty":true})"));
  ASSERT_TRUE(dotted) << dotted.error();
  EXPECT_EQ(s.active_state()->doc->name, ".hidden");
}

}  // namespace file_cmds_test
}  // namespace brevanto
