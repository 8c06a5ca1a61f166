// .pat pattern files in the interface, on the real engine: the Patterns tab's Import
// Patterns… (through a fake dialog service) and a .pat opened like a document both import
// the bytes read, never the path again, and report "Imported N patterns from {stem}"; a file
// that is no pattern file fails and changes nothing; Export Patterns… writes a file that
// imports as the same patterns.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/pattern_files.hpp"
#include "interface/panels/preset_files/preset_files_ui.hpp"
#include "interface/core/ui_state.hpp"
#include "io/layered/psd_services.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::pattern_files {
namespace {
namespace pattern_files_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using file_dialog::FileDialogAnswer;

// A program with a dialog service that keeps each request and its reply, and a file writer.
struct Bench {
  std::vector<file_dialog::FileDialogRequest> asked;
  std::deque<file_dialog::FileDialogReply> replies;
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;

  Bench() {
    Seams seams;
    Services services;
    file_dialog::install(seams);
    file_open::install(seams);
    services.file_dialog_service = [this](file_dialog::FileDialogRequest r, file_dialog::FileDialogReply reply) {
      asked.push_back(std::move(r));
      replies.push_back(std::move(reply));
    };
    app = create_app(std::make_unique<Session>(), std::move(services), seams);
  }
  void answer(std::optional<FileDialogAnswer> a) {
    file_dialog::poll(*app, ctx);
    ASSERT_FALSE(replies.empty());
    file_dialog::FileDialogReply reply = std::move(replies.front());
    replies.pop_front();
    std::move(reply).send(std::move(a));
    file_dialog::poll(*app, ctx);
  }
  const std::vector<pattern::Pattern>& library() { return pattern_library(*app->session).patterns; }
  bool holds(std::string_view id) {
    for (const pattern::Pattern& p : library())
      if (p.id == id) return true;
    return false;
  }
};

// A .pat file of the first `n` built-in patterns under new identifiers and names.
Bytes pat_file(std::size_t n, std::string_view tag) {
  std::vector<pattern::Pattern> chosen = PatternLibrary::initial().patterns;
  EXPECT_GE(chosen.size(), n);
  chosen.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    chosen[i].id = std::string(tag) + "-" + std::to_string(i);
    chosen[i].name = std::string(tag) + " " + std::to_string(i);
  }
  auto bytes = io::psd_services::services().write_pat(chosen);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes{};
}

void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(PatternFiles, ImportPatternsFromTheMenuDialog) {
  Bench b;
  const std::size_t before = b.library().size();
  b.app->ui.panels.color = false;
  const CommandResult asked = import_dialog(*b.app);
  ASSERT_TRUE(asked) << asked.error();
  b.answer(FileDialogAnswer(file_dialog::answer::Contents{"Stones.pat", pat_file(2, "stone")}));
  ASSERT_EQ(b.asked.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<file_dialog::request::Pick>(b.asked[0]));
  EXPECT_EQ(b.app->ui.status, "Imported 2 patterns from Stones");
  EXPECT_FALSE(b.app->ui.status_is_error);
  EXPECT_TRUE(b.app->ui.panels.color);
  EXPECT_EQ(b.library().size(), before + 2);
  EXPECT_TRUE(b.holds("stone-0") && b.holds("stone-1"));
  // A file that is no pattern file: the status error, the library unchanged.
  ASSERT_TRUE(import_dialog(*b.app));
  b.answer(FileDialogAnswer(file_dialog::answer::Contents{"Broken.pat", Bytes{'8', 'B', 'P', 'S', 0, 1}}));
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_NE(b.app->ui.status.find("not a readable .pat file: "), std::string::npos) << b.app->ui.status;
  EXPECT_EQ(b.library().size(), before + 2);
}

// File › Open (and a drop, and the command line: the same opener) of a .pat file imports the
// bytes read; an absolute path now holding another file does not change what is imported.
TEST(PatternFiles, OpenedPatFilesImportTheBytesRead) {
  Bench b;
  BrevantoApp& app = *b.app;
  testing::TempDir dir("pattern-open");
  const std::size_t before = b.library().size();
  const fs::path there = dir.path / "Woven.PAT";
  write(there, Bytes{1, 2, 3});
  ASSERT_TRUE(std::holds_alternative<preset_files::Done>(preset_files::open(app, there.string(), pat_file(3, "woven"))));
  EXPECT_EQ(app.ui.status, "Imported 3 patterns from Woven");
  EXPECT_EQ(b.library().size(), before + 3);
  // Through File › Open's road: the file on disk, never a document.
  write(dir.path / "Bricks.pat", pat_file(1, "brick"));
  ASSERT_TRUE(app.seams.open_paths);
  EXPECT_EQ(app.seams.open_paths(app, {(dir.path / "Bricks.pat").string()}), 1u);
  EXPECT_EQ(app.ui.status, "Imported 1 patterns from Bricks");
  EXPECT_TRUE(b.holds("brick-0"));
  EXPECT_TRUE(app.session->docs.empty());
  // A damaged .pat fails with the reader's text and is not tried as a document.
  EXPECT_EQ(app.seams.open_paths(app, {there.string()}), 0u);
  EXPECT_TRUE(app.ui.status_is_error);
  EXPECT_NE(app.ui.status.find("not a readable .pat file: "), std::string::npos) << app.ui.status;
  EXPECT_EQ(b.library().size(), before + 4);
  EXPECT_TRUE(app.session->docs.empty());
}

TEST(PatternFiles, ExportPatternsWritesAFileThatImportsAsTheLibrary) {
  Bench b;
  testing::TempDir dir("pattern-export");
  const std::vector<pattern::Pattern> library = b.library();
  ASSERT_FALSE(library.empty());
  ASSERT_TRUE(export_dialog(*b.app));
  const fs::path out = dir.path / "Mine.pat";
  b.answer(FileDialogAnswer(file_dialog::answer::SavePath{out.string()}));
  ASSERT_EQ(b.asked.size(), 1u);
  const auto* save = std::get_if<file_dialog::request::Save>(&b.asked[0]);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(fs::path(save->suggested_path).filename(), "Patterns.pat");
  EXPECT_EQ(b.app->ui.status, "Exported " + std::to_string(library.size()) + " patterns to Mine.pat");
  EXPECT_FALSE(b.app->ui.status_is_error);
  auto back = io::psd_services::services().read_pat(testing::read_file_bytes<Bytes>(out));
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), library.size());
  for (std::size_t i = 0; i < library.size(); ++i) {
    EXPECT_EQ((*back)[i].id, library[i].id);
    EXPECT_EQ((*back)[i].surface, library[i].surface) << library[i].name;
  }
}

}  // namespace pattern_files_test
}  // namespace
}  // namespace brevanto::interface::pattern_files
