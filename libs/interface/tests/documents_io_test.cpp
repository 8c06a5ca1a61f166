// Documents in and out of the interface: the recent-files list, the one pending file
// dialog (answered by a fake host from another thread), Save and Save As with their copy
// decision and suggested names (the files read back by Pillow), save jobs that end in any
// order, the window close that waits for saves, and opens whose jobs end out of order.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/smart_objects/link_stamp.hpp"
#include "format/store/reader.hpp"
#include "interface/display/canvas/drag.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/crop/crop_beyond.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/kit/notices.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/context.hpp"
#include "base/testing/read_file.hpp"
#include "raw/tests/dng_writer.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface {
namespace documents_io_test {

namespace fs = std::filesystem;
using file_dialog::FileDialogAnswer;
using file_dialog::FileDialogReply;
using file_dialog::FileDialogRequest;

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

bool have_pillow() {
  return testing::run_tool({"/usr/bin/python3", "-c", "import PIL"}, {.errors = testing::ToolErrors::Discarded}).status == 0;
}

// Pillow's reading of a file: "FORMAT WxH MODE first-pixel".
std::string pillow(const fs::path& p) {
  const testing::ToolRun r = testing::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
       "print(im.format, '%dx%d' % im.size, im.mode, im.convert('RGBA').getpixel((0, 0)))",
       p.string()},
      {.errors = testing::ToolErrors::Discarded});
  return r.status == 0 ? r.out : "pillow failed";
}

// An application with the program's features and the host's document services, a fake
// dialog host that keeps the requests and their replies, and a toolkit context for frames.
struct DocsApp {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  testing::TempDir dir;
  std::vector<FileDialogRequest> requests;
  std::deque<FileDialogReply> replies;
  std::vector<std::string> failures;

  explicit DocsApp(bool background = false) {
    Seams seams;
    notices::install(seams);
    file_open::install(seams);
    file_dialog::install(seams);
    saving::install(seams);
    Services services;
    fill_document_services(services);
    services.wake = nullptr;
    services.clipboard_reader = nullptr;
    services.clipboard_writer = nullptr;
    services.write_file = [](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return std::string("could not write ") + path;
      return std::nullopt;
    };
    services.file_dialog_service = [this](FileDialogRequest request, FileDialogReply reply) {
      requests.push_back(std::move(request));
      replies.push_back(std::move(reply));
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = background;
    // Every failure notice is kept here as well (the notice queue keeps the newest three).
    app->seams.post_notice = [this, shown = app->seams.post_notice](BrevantoApp& a, std::string_view title,
                                                                     std::string_view body, int level) {
      if (level == 1) failures.emplace_back(title);
      shown(a, title, body, level);
    };
  }
  ~DocsApp() { app.reset(); }

  // One logic pass: the dialog is handed over or its answer taken, ended jobs are handled.
  ui::FullOutput frame() {
    ctx.begin_pass({});
    app->logic_pass(ctx);
    return ctx.end_pass();
  }
  // Frames until no job runs (at most ten seconds).
  void settle() {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      (void)frame();
    } while ((!app->session->jobs->running.empty() || !app->jobs.opens.empty() || !app->jobs.saves.empty()) &&
             std::chrono::steady_clock::now() < stop);
  }
  void new_document(const std::string& name, std::uint32_t layers = 1) {
    ASSERT_TRUE(app->run("file.new", obj({{"width", 6}, {"height", 4}, {"name", name}, {"background", "white"}})));
    for (std::uint32_t i = 1; i < layers; ++i) ASSERT_TRUE(app->run("layer.duplicate", obj({})));
  }
  DocState& active() { return *app->session->active_state(); }
  // The request last shown, and the answer to it delivered and taken in a frame.
  std::string last_save_suggestion() {
    (void)frame();
    const auto* save = std::get_if<file_dialog::request::Save>(&requests.back());
    return save != nullptr ? save->suggested_path : std::string("(not a save request)");
  }
  void answer(std::optional<FileDialogAnswer> a) {
    (void)frame();
    ASSERT_FALSE(replies.empty());
    FileDialogReply reply = std::move(replies.front());
    replies.pop_front();
    std::move(reply).send(std::move(a));
    (void)frame();
  }
  fs::path png(const std::string& name, const char* color = "#808080") {
    const fs::path p = dir.path / name;
    testing::run_tool({"/usr/bin/convert", "-size", "3x2", std::string("xc:") + color, p.string()});
    return p;
  }
};

// ---- Recent files ---------------------------------------------------------------------

TEST(RecentFiles, LimitsDuplicatesOrderAndTheRevision) {
  struct Row {
    std::uint32_t count;
    std::size_t pushes;
    std::size_t want;  // entries kept, newest first
  };
  for (const Row r : {Row{20, 25, 20}, Row{500, 120, 100}, Row{100, 100, 100}, Row{0, 3, 0}}) {
    SCOPED_TRACE("recentFileCount " + std::to_string(r.count));
    DocsApp d;
    BrevantoApp& app = *d.app;
    app.session->edit_prefs([&](prefs::Preferences& p) { p.file_handling.recent_file_count = r.count; });
    const std::uint64_t before = app.session->prefs_revision;
    for (std::size_t i = 0; i < r.pushes; ++i) recent_files::push_recent(app, "/f/" + std::to_string(i) + ".png");
    EXPECT_EQ(app.session->prefs_revision, before + r.pushes);
    const std::vector<std::string>& stored = app.session->prefs->file_handling.recent_files;
    ASSERT_EQ(stored.size(), r.want);
    EXPECT_EQ(app.ui.recent_files, stored);
    if (r.want > 0) {
      EXPECT_EQ(stored.front(), "/f/" + std::to_string(r.pushes - 1) + ".png");
      EXPECT_EQ(stored.back(), "/f/" + std::to_string(r.pushes - r.want) + ".png");
    }
  }
  DocsApp d;
  BrevantoApp& app = *d.app;
  for (const char* p : {"/a/x.png", "/a/./x.png", "/b.png", "/c.png"}) recent_files::push_recent(app, p);
  // Reopening the third entry moves it to the front; differently written paths stay apart.
  recent_files::push_recent(app, "/a/./x.png");
  EXPECT_EQ(app.ui.recent_files, (std::vector<std::string>{"/a/./x.png", "/c.png", "/b.png", "/a/x.png"}));
  // A lowered limit shortens what is shown at once; the stored list waits for the next push.
  app.session->edit_prefs([](prefs::Preferences& p) { p.file_handling.recent_file_count = 2; });
  const std::uint64_t revision = app.session->prefs_revision;
  recent_files::sync_recent(app);
  EXPECT_EQ(app.ui.recent_files, (std::vector<std::string>{"/a/./x.png", "/c.png"}));
  EXPECT_EQ(app.session->prefs->file_handling.recent_files.size(), 4u);
  EXPECT_EQ(app.session->prefs_revision, revision);
  // Removing a path that is not listed changes nothing but still raises the revision.
  recent_files::remove_recent(app, "/nowhere.png");
  EXPECT_EQ(app.session->prefs_revision, revision + 1);
  EXPECT_EQ(app.session->prefs->file_handling.recent_files.size(), 4u);
  recent_files::remove_recent(app, "/c.png");
  EXPECT_EQ(app.ui.recent_files, (std::vector<std::string>{"/a/./x.png"}));
  recent_files::clear_recent(app);
  EXPECT_TRUE(app.ui.recent_files.empty());
  EXPECT_TRUE(app.session->prefs->file_handling.recent_files.empty());
}

TEST(RecentFiles, AnOpenedFileGoesToTheHeadAndBecomesTheDocumentsFile) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  DocsApp d;
  const fs::path a = d.png("a.png"), b = d.png("b.png");
  ASSERT_EQ(file_open::open_path(*d.app, a.string()), std::nullopt);
  ASSERT_EQ(file_open::open_path(*d.app, b.string()), std::nullopt);
  EXPECT_EQ(d.app->ui.recent_files, (std::vector<std::string>{b.string(), a.string()}));
  EXPECT_EQ(d.active().path, b.string());
  // Bytes without a path open under their name and leave the list alone.
  const std::string bytes = testing::read_file_bytes(a);
  ASSERT_EQ(file_open::open_bytes(*d.app, "pasted.png", std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
            std::nullopt);
  EXPECT_EQ(d.active().doc->name, "pasted.png");
  EXPECT_FALSE(d.active().path.has_value());
  EXPECT_EQ(d.app->ui.recent_files.size(), 2u);
}

// ---- File dialogs ---------------------------------------------------------------------

TEST(FileDialogs, ASecondOpenIsRefusedAndTheFirstAnswerFromAnotherThreadIsHandled) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  DocsApp d;
  BrevantoApp& app = *d.app;
  const fs::path b10 = d.png("b10.png"), b9 = d.png("b9.png");
  recent_files::push_recent(app, (d.dir.path / "old.png").string());
  EXPECT_EQ(*menus::invoke(app, d.ctx, "file.open", obj({})), obj({{"fileDialog", "open"}}));
  EXPECT_EQ(menus::invoke(app, d.ctx, "file.open", obj({})).error(), "a file dialog is already open");
  (void)d.frame();
  ASSERT_EQ(d.requests.size(), 1u);
  // The Open dialog asks for several files of the open formats, in the newest file's folder.
  EXPECT_EQ(std::get<file_dialog::request::Pick>(d.requests[0]),
            (file_dialog::request::Pick{d.dir.path.string(), std::nullopt, true, true}));
  // The host answers from its own thread; the next frame opens both, in natural order.
  std::thread host([reply = std::move(d.replies.front()), b10, b9]() mutable {
    std::move(reply).send(file_dialog::answer::Paths{{b10.string(), b9.string()}});
  });
  d.replies.pop_front();
  host.join();
  (void)d.frame();
  EXPECT_FALSE(app.pending_dialog.has_value());
  ASSERT_EQ(app.session->docs.size(), 2u);
  EXPECT_EQ(app.session->docs[0].doc->name, "b9.png");
  EXPECT_EQ(app.session->docs[1].doc->name, "b10.png");
  // A host without dialogs: every pick is "cancelled" at once and nothing stays pending.
  app.services.file_dialog_service = nullptr;
  EXPECT_EQ(file_dialog::open_dialog_file(app).error(), "cancelled");
  EXPECT_FALSE(app.pending_dialog.has_value());
}

// A file chosen in the dialog opens as a background job started after the frame's job tick:
// that frame asks for the next one at once, so the document shows without further input.
TEST(FileDialogs, AJobStartedByTheAnswerKeepsTheFramesComing) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  DocsApp d(true);
  BrevantoApp& app = *d.app;
  const fs::path a = d.png("a.png");
  ASSERT_TRUE(file_dialog::open_dialog_file(app));
  (void)d.frame();
  ASSERT_EQ(d.replies.size(), 1u);
  std::move(d.replies.front()).send(file_dialog::answer::Paths{{a.string()}});
  d.replies.pop_front();
  const ui::FullOutput out = d.frame();
  ASSERT_EQ(app.jobs.opens.size(), 1u);
  EXPECT_EQ(out.repaint_after, std::optional<double>(0.0));
  d.settle();
  ASSERT_EQ(app.session->docs.size(), 1u);
  EXPECT_EQ(app.session->docs[0].doc->name, "a.png");
}

TEST(FileDialogs, CancelsDroppedRepliesAndUnexpectedAnswers) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  app.ui.status = "kept";
  ASSERT_TRUE(file_dialog::open_dialog_file(app));
  d.answer(std::nullopt);  // cancelled: never shown
  EXPECT_EQ(app.ui.status, "kept");
  ASSERT_TRUE(file_dialog::open_dialog_file(app));
  (void)d.frame();
  d.replies.clear();  // the host dropped the reply: a cancel
  (void)d.frame();
  EXPECT_FALSE(app.pending_dialog.has_value());
  EXPECT_EQ(app.ui.status, "kept");
  ASSERT_TRUE(file_dialog::open_dialog_file(app));
  d.answer(file_dialog::answer::SavePath{"/x.png"});
  EXPECT_EQ(app.ui.status, "the file dialog gave an unexpected answer");
  EXPECT_TRUE(app.ui.status_is_error);
  ASSERT_TRUE(file_dialog::open_dialog_file(app));
  d.answer(file_dialog::answer::Failed{"no portal"});
  EXPECT_EQ(app.ui.status, "no portal");
  // One file asked for, several answered: the first is read.
  std::string got;
  const fs::path one = d.dir.path / "one.bin", two = d.dir.path / "two.bin";
  std::ofstream(one) << "first";
  std::ofstream(two) << "second";
  ASSERT_TRUE(file_dialog::pick_file_bytes(app, [&](BrevantoApp&, const std::string& name, std::vector<std::uint8_t> bytes) -> CommandResult {
    got = name + "=" + std::string(bytes.begin(), bytes.end());
    return json::Value();
  }));
  d.answer(file_dialog::answer::Paths{{one.string(), two.string()}});
  EXPECT_EQ(got, one.string() + "=first");
  // A file read from a path carries its stamp, for a linked smart object made from it;
  // contents handed over carry none.
  auto read = file_dialog::read_picked(file_dialog::answer::Paths{{one.string()}});
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->stamp, link_watch::stamp(one.string()));
  EXPECT_EQ(read->stamp->size, 5u);
  read = file_dialog::read_picked(file_dialog::answer::Contents{"given.bin", {1, 2}});
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->name, "given.bin");
  EXPECT_FALSE(read->stamp.has_value());
  // A folder is refused by the reader, named by its last component.
  ASSERT_TRUE(file_dialog::pick_file_bytes(app, [&](BrevantoApp&, const std::string&, std::vector<std::uint8_t>) -> CommandResult {
    return json::Value();
  }));
  d.answer(file_dialog::answer::Paths{{d.dir.path.string()}});
  EXPECT_EQ(app.ui.status.rfind(d.dir.path.filename().string() + ": ", 0), 0u) << app.ui.status;
}

TEST(FileDialogs, ExtensionsFoldersAndTheStartingFolder) {
  struct Lower {
    const char* path;
    bool on;
    const char* want;
  };
  for (const Lower& r : {Lower{"Photo.JPG", true, "Photo.jpg"}, Lower{"Photo.JPG", false, "Photo.JPG"},
                         Lower{"/A.B/Photo", true, "/A.B/Photo"}, Lower{"/x/.JPG", true, "/x/.JPG"},
                         Lower{"Cover.PNG", true, "Cover.png"}, Lower{"a.Ä1", true, "a.Ä1"},
                         Lower{"a.tIf", true, "a.tif"}, Lower{"/x/..", true, "/x/.."}})
    EXPECT_EQ(file_dialog::lowercased_extension(r.path, r.on), r.want) << r.path;
  using Dirs = std::vector<std::string>;
  EXPECT_EQ(file_dialog::last_used_dir(Dirs{}), std::nullopt);
  EXPECT_EQ(file_dialog::last_used_dir(Dirs{"/art/a.png", "/other/b.png"}), "/art");
  EXPECT_EQ(file_dialog::last_used_dir(Dirs{"bare.png"}), std::nullopt);
  EXPECT_EQ(file_dialog::last_used_dir(Dirs{"/"}), std::nullopt);
  // With an empty list the host's default folder is used.
  DocsApp d;
  ASSERT_TRUE(file_dialog::open_dialog_file(*d.app));
  (void)d.frame();
  EXPECT_EQ(std::get<file_dialog::request::Pick>(d.requests.back()).start_folder, std::nullopt);
}

// ---- Saving ---------------------------------------------------------------------------

TEST(Saving, ACopyKeepsTheDocumentsFileAndChangedState) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "Pillow is not installed";
  DocsApp d;
  BrevantoApp& app = *d.app;
  struct Row {
    const char* what;
    std::uint32_t layers;
    std::optional<std::string> home;  // the document's file before the save
    const char* target;
    bool copy;
  };
  const std::string tif = (d.dir.path / "photo.tif").string();
  const std::string native = (d.dir.path / "home.qvelt").string();
  for (const Row& r : {Row{"layered into JPEG", 2, std::nullopt, "look.jpg", true},
                       Row{"one plain layer, no home file", 1, std::nullopt, "flat.png", false},
                       Row{"one layer whose home is a TIFF", 1, tif, "again.png", true},
                       Row{"one layer whose home is native", 1, native, "flat2.png", true},
                       Row{"layered into the native format", 2, std::nullopt, "keep.qvelt", false}}) {
    SCOPED_TRACE(r.what);
    d.new_document("Untitled-1", r.layers);
    d.active().path = r.home;
    ASSERT_TRUE(d.active().modified() || r.layers == 1);
    d.active().revision += 1;  // an edit not yet saved
    const std::string target = (d.dir.path / r.target).string();
    const CommandResult saved = app.run("file.saveAs", obj({{"path", target}}));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved->find("path"), json::Value(target));
    ASSERT_TRUE(fs::exists(target));
    // Saved, or saved with the export's warnings in a notice (layers flattened, say).
    const json::Array& warnings = *saved->find("warnings")->if_array();
    if (warnings.empty()) {
      EXPECT_EQ(app.ui.status, "Saved " + target);
    } else {
      const std::string title = "Saved " + std::string(r.target) + " with " + std::to_string(warnings.size()) +
                                (warnings.size() == 1 ? " warning" : " warnings");
      EXPECT_TRUE(std::any_of(app.ui.notices.begin(), app.ui.notices.end(),
                              [&](const Notice& n) { return n.title == title; })) << title;
    }
    EXPECT_EQ(d.active().path, r.copy ? r.home : std::optional<std::string>(target));
    EXPECT_EQ(d.active().modified(), r.copy);
    if (!r.copy) {
      EXPECT_EQ(d.active().doc->name, r.target);
    }
    // The step log holds the Save As with its path.
    EXPECT_EQ(app.session->journal.back().id, "file.saveAs");
    EXPECT_EQ(app.session->journal.back().params, obj({{"path", target}}));
  }
  // The files are what another reader sees: Pillow reads the JPEG and the PNG.
  EXPECT_EQ(pillow(d.dir.path / "look.jpg").substr(0, 13), "JPEG 6x4 RGB ");
  EXPECT_EQ(pillow(d.dir.path / "flat.png"), "PNG 6x4 RGB (255, 255, 255, 255)\n");
}

// A save that writes its file with warnings (layers flattened into a JPEG) succeeded: the
// status line shows the warning without the error mark, an earlier error's mark included.
TEST(Saving, AWarningOfASuccessfulSaveIsNotMarkedAsAnError) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  d.new_document("Untitled-1", 2);
  app.ui.status = "an earlier failure";
  app.ui.status_is_error = true;
  const std::string target = (d.dir.path / "look.jpg").string();
  const CommandResult saved = app.run("file.saveAs", obj({{"path", target}}));
  ASSERT_TRUE(saved) << saved.error();
  const json::Array& warnings = *saved->find("warnings")->if_array();
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(app.ui.status.starts_with("Saved look.jpg")) << app.ui.status;
  EXPECT_NE(app.ui.status.find(*warnings.front().if_string()), std::string::npos) << app.ui.status;
  EXPECT_FALSE(app.ui.status_is_error);
}

// A piece floating when the document is saved (moved by the arrow keys, which leave it
// floating) goes into its layer first, as one "Move" step: the file holds the moved
// selection, not the document as it was before the move.
TEST(Saving, AFloatingPieceGoesIntoItsLayerBeforeTheSave) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  d.new_document("Untitled-1");
  ASSERT_TRUE(app.run("select.rect", obj({{"x", 0}, {"y", 0}, {"width", 2}, {"height", 2}})));
  ASSERT_TRUE(app.run("select.float", obj({{"dx", 3}, {"dy", 1}})));
  ASSERT_TRUE(canvas::live_floating(app).has_value());
  const std::string home = (d.dir.path / "home.qvelt").string();
  const CommandResult saved = app.run("file.saveAs", obj({{"path", home}}));
  ASSERT_TRUE(saved) << saved.error();
  (void)d.frame();
  EXPECT_FALSE(canvas::live_floating(app).has_value());
  ASSERT_FALSE(d.active().history.entries().empty());
  EXPECT_EQ(d.active().history.entries().back(), "Move");
  EXPECT_FALSE(d.active().modified()) << "the save holds the move";
  auto loaded = load_path_with(home, LoadLimits{});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  ASSERT_TRUE(loaded->selection.has_value());
  EXPECT_EQ(loaded->selection->content_bounds(), (Rect{3, 1, 5, 3})) << "the saved selection moved with the piece";
}

TEST(Saving, SaveWritesBackOrAsksAndSuggestsANameInTheRememberedFolder) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  EXPECT_EQ(app.run("file.saveAs", obj({})).error(), "no document");
  d.new_document("Untitled-1", 2);
  // No file of its own: Save asks with the document's name, as a PSD file.
  EXPECT_EQ(*app.run("file.save", obj({})), obj({{"fileDialog", "save"}}));
  EXPECT_EQ(d.last_save_suggestion(), "Untitled-1.psd");
  EXPECT_EQ(app.run("file.saveAs", obj({})).error(), "a file dialog is already open");
  // The chosen Cover.JPG is lowered, written as a copy, and its folder remembered.
  const fs::path art = d.dir.path / "Art";
  fs::create_directory(art);
  d.answer(file_dialog::answer::SavePath{(art / "Cover.JPG").string()});
  ASSERT_TRUE(fs::exists(art / "Cover.jpg")) << app.ui.status;
  EXPECT_FALSE(d.active().path.has_value());
  ASSERT_TRUE(app.run("file.saveAs", obj({})));
  EXPECT_EQ(d.last_save_suggestion(), (art / "Untitled-1.psd").string());
  d.answer(std::nullopt);
  // Written back to a native home file without a dialog, and recorded as "file.save".
  const std::string home = (d.dir.path / "home.qvelt").string();
  ASSERT_TRUE(app.run("file.saveAs", obj({{"path", home}})));
  EXPECT_EQ(d.active().path, home);
  d.active().revision += 1;
  const std::size_t asked = d.requests.size();
  ASSERT_TRUE(app.run("file.save", obj({})));
  (void)d.frame();
  EXPECT_EQ(d.requests.size(), asked);
  EXPECT_FALSE(d.active().modified());
  EXPECT_EQ(app.session->journal.back().id, "file.save");
  // A document opened from a PSD file: Save writes it back in place without a dialog.
  d.active().path = (d.dir.path / "layers.psd").string();
  d.active().revision += 1;
  ASSERT_TRUE(app.run("file.save", obj({})));
  (void)d.frame();
  EXPECT_EQ(d.requests.size(), asked);
  EXPECT_TRUE(fs::exists(d.dir.path / "layers.psd"));
  EXPECT_FALSE(d.active().modified());
  // A document from scan.pdn suggests scan.qvelt; one from photo.png with one layer keeps
  // its own writable path.
  d.new_document("scan", 2);
  d.active().path = (d.dir.path / "scan.pdn").string();
  EXPECT_EQ(saving::suggested_path(app), (d.dir.path / "scan.qvelt").string());
  d.new_document("photo", 1);
  d.active().path = (d.dir.path / "photo.png").string();
  EXPECT_EQ(saving::suggested_path(app), (d.dir.path / "photo.png").string());
  // Kinds this build does not write are not suggested: one from a HEIF file suggests a
  // PSD copy; one from a PSD or an OpenEXR file keeps its own path.
  d.active().path = (d.dir.path / "photo.psd").string();
  EXPECT_EQ(saving::suggested_path(app), (d.dir.path / "photo.psd").string());
  d.active().path = (d.dir.path / "photo.exr").string();
  EXPECT_EQ(saving::suggested_path(app), (d.dir.path / "photo.exr").string());
  d.active().path = (d.dir.path / "photo.heic").string();
  EXPECT_EQ(saving::suggested_path(app), (d.dir.path / "photo.psd").string());
  // Closing the document while its dialog is open: the answer finds no document.
  d.new_document("Untitled-2", 2);
  ASSERT_TRUE(app.run("file.saveAs", obj({})));
  (void)d.frame();
  ASSERT_TRUE(app.run("file.close", obj({})));
  const std::size_t docs = app.session->docs.size();
  d.answer(file_dialog::answer::SavePath{(d.dir.path / "late.psd").string()});
  EXPECT_EQ(app.ui.status, "no document");
  EXPECT_FALSE(fs::exists(d.dir.path / "late.psd"));
  EXPECT_EQ(app.session->docs.size(), docs);
}

TEST(Saving, ABackgroundSaveEndsAsAJobAndMarksOnlyTheRevisionItStartedWith) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "Pillow is not installed";
  DocsApp d(true);
  BrevantoApp& app = *d.app;
  d.new_document("one", 1);
  const std::string target = (d.dir.path / "one.png").string();
  const CommandResult started = app.run("file.saveAs", obj({{"path", target}}));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started->find("pending"), json::Value(true));
  EXPECT_TRUE(started->find("job")->if_number() != nullptr);
  // An edit while the save runs: the document stays changed afterwards.
  d.active().revision += 1;
  // A second save to the same path waits for the first.
  EXPECT_EQ(app.run("file.saveAs", obj({{"path", target}})).error(),
            "A save to one.png is still running; try again when it finishes");
  d.settle();
  ASSERT_TRUE(app.jobs.saves.empty());
  EXPECT_EQ(pillow(target), "PNG 6x4 RGB (255, 255, 255, 255)\n");
  EXPECT_EQ(d.active().path, target);
  EXPECT_TRUE(d.active().modified());
  EXPECT_EQ(app.ui.status, "Saved " + target);
}

TEST(Saving, TheWindowClosesAfterTheLastSaveAndStaysOpenWhenItFails) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the save fails" : "the save succeeds");
    DocsApp d(true);
    BrevantoApp& app = *d.app;
    if (fails)
      app.services.job_saver = [](const Document&, const std::string&, const export_dialog::ExportSettings&,
                                  const SaveCtl&) -> std::expected<std::vector<std::string>, std::string> {
        return std::unexpected(std::string("the disk is full"));
      };
    d.new_document("doc", 1);
    ASSERT_TRUE(app.run("file.saveAs", obj({{"path", (d.dir.path / "doc.png").string()}})));
    app.jobs.close_when_saved = true;
    bool closed = false;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!app.jobs.saves.empty() && std::chrono::steady_clock::now() < stop) {
      const ui::FullOutput out = d.frame();
      for (const ui::ViewportCommand& c : out.commands) closed |= std::holds_alternative<ui::viewport::Close>(c);
    }
    EXPECT_TRUE(app.jobs.saves.empty());
    EXPECT_EQ(closed, !fails);
    EXPECT_FALSE(app.jobs.close_when_saved);
    if (fails) {
      EXPECT_EQ(app.ui.status, "Save failed: the disk is full");
    }
  }
}

TEST(Saving, RefusedWhileAJobWorksOnTheDocumentAndWithoutItsServices) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  d.new_document("doc", 1);
  app.services.exporter = nullptr;
  EXPECT_EQ(app.run("file.saveAs", obj({{"path", "/nowhere/a.png"}})).error(), "no exporter configured");
  EXPECT_EQ(app.run("file.saveAs", obj({{"path", "/nowhere/a.png"}, {"tgaBits", 16}})).error(),
            "invalid parameters for `file.saveAs`: `tgaBits` must be 24 or 32, got 16");
  // A job on the active document blocks a background save, named in curly quotes.
  Running r;
  r.id = 77;
  r.document = d.active().doc->id;
  r.label = "Gaussian Blur";
  app.session->jobs->running.push_back(std::move(r));
  EXPECT_EQ(jobs_ui::start_save(app, "/x.png", {}, false, app.services.job_saver, false),
            "\u201cGaussian Blur\u201d is still running on this document; wait for it to finish or cancel it (Esc)");
  EXPECT_EQ(jobs_ui::job_in_view(app), std::optional<JobId>(77));
  app.session->jobs->running.clear();
  EXPECT_TRUE(app.jobs.saves.empty());
}

TEST(Saving, TargaAndTiffSavesWaitInTheirOptionsPrompts) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  struct Parked {
    SavePrompt kind;
    std::string path;
    bool copy;
  };
  std::vector<Parked> parked;
  app.seams.park_save = [&](BrevantoApp&, SavePrompt kind, const std::string& path, bool copy) -> std::optional<std::string> {
    parked.push_back({kind, path, copy});
    return std::nullopt;
  };
  app.seams.save_prompt_open = [&](BrevantoApp&) { return !parked.empty(); };
  d.new_document("rgb", 2);
  const std::string tga = (d.dir.path / "rgb.tga").string();
  EXPECT_EQ(*app.run("file.saveAs", obj({{"path", tga}})), obj({{"path", tga}, {"warnings", json::Array{}}}));
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].kind, SavePrompt::Targa);
  EXPECT_TRUE(parked[0].copy);  // layered content into Targa
  EXPECT_FALSE(fs::exists(tga));
  // While the prompt holds a save, Save and Save As are refused.
  EXPECT_EQ(app.run("file.save", obj({})).error(), "Answer TIFF or Targa Options before starting another save");
  EXPECT_EQ(app.run("file.saveAs", obj({{"path", tga}})).error(),
            "Answer TIFF or Targa Options before starting another save");
  parked.clear();
  // Bits given, or a Grayscale document: written at once.
  ASSERT_TRUE(app.run("file.saveAs", obj({{"path", tga}, {"tgaBits", 24}})));
  EXPECT_TRUE(fs::exists(tga));
  EXPECT_EQ(app.session->journal.back().params, obj({{"path", tga}, {"tgaBits", 24}}));
  ASSERT_TRUE(app.run("file.new", obj({{"width", 4}, {"height", 4}, {"name", "grey"}, {"mode", "gray"}})));
  const std::string grey = (d.dir.path / "grey.tga").string();
  ASSERT_TRUE(app.run("file.saveAs", obj({{"path", grey}})));
  EXPECT_TRUE(parked.empty());
  EXPECT_TRUE(fs::exists(grey));
  // A TIFF of a lone Background layer is written at once; a layered one asks first.
  d.new_document("flat", 1);
  const std::string flat = (d.dir.path / "flat.tif").string();
  const CommandResult flat_saved = app.run("file.saveAs", obj({{"path", flat}}));
  ASSERT_TRUE(flat_saved) << flat_saved.error();
  ASSERT_TRUE(fs::exists(flat));
  {
    std::ifstream in(flat, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const auto back = codecs::decode(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->width, 6u);
    EXPECT_EQ(back->height, 4u);
  }
  EXPECT_TRUE(parked.empty()) << "the white background is a Background layer";
  d.new_document("two", 2);
  const std::string two = (d.dir.path / "two.tif").string();
  ASSERT_TRUE(app.run("file.saveAs", obj({{"path", two}})));
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].kind, SavePrompt::Tiff);
}

// Edit › Presets › Migrate Presets asks for the file in the open dialog and runs the
// command with its path; a host that answers with contents only gets a refusal.
TEST(PresetMigration, TheMenuItemAsksForTheFileAndMigratesIt) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  const fs::path file = d.dir.path / "old preferences.json";
  std::ofstream(file) << R"({"presets":{"gradients":[{"name":"Old","items":[]}]}})";
  EXPECT_EQ(*menus::invoke(app, d.ctx, "edit.presets.migratePresets", json::Value()), obj({{"fileDialog", "open"}}));
  (void)d.frame();
  ASSERT_TRUE(std::holds_alternative<file_dialog::request::Pick>(d.requests.back()));
  d.answer(file_dialog::answer::Paths{{file.string()}});
  EXPECT_FALSE(app.ui.status_is_error) << app.ui.status;
  const auto listed = app.run("gradient.presets.list", obj({}));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed->find("groups")->if_array()->back().find("name"), json::Value("Old"));
  ASSERT_TRUE(menus::invoke(app, d.ctx, "edit.presets.migratePresets", obj({})));
  d.answer(file_dialog::answer::Contents{"old.json", {}});
  EXPECT_TRUE(app.ui.status_is_error);
  EXPECT_EQ(app.ui.status, "the file dialog gave no path to read");
}

// File › Save a Copy… (Cmd+Alt+S, "file.saveACopy" without a path) asks in the save dialog
// for "<name> copy.<extension>" next to the document's file. The host answers from its own
// thread after the document was edited again and another one made active: the file holds
// the document as it was when the command was chosen, the document keeps its own file and
// stays changed, and the other document is active again. Through the exporter and writer,
// and through a background save job alike.
TEST(Saving, SaveACopyWritesTheDocumentAsItWasWhenChosen) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "Pillow is not installed";
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "a background save job" : "the exporter and writer");
    DocsApp d(background);
    BrevantoApp& app = *d.app;
    EXPECT_EQ(menus::invoke(app, d.ctx, "file.saveACopy", json::Value()).error(), "no document");
    d.new_document("photo.png", 1);
    const std::string home = (d.dir.path / "photo.png").string();
    d.active().path = home;
    ASSERT_TRUE(app.run("image.adjustments.invert", obj({})));  // white becomes black, not saved
    brevanto::testing::finish_jobs(*app.session);  // the adjustment's job ends and its step is applied
    EXPECT_EQ(*menus::invoke(app, d.ctx, "file.saveACopy", obj({})), obj({{"fileDialog", "save"}}));
    EXPECT_EQ(d.last_save_suggestion(), (d.dir.path / "photo copy.png").string());
    ASSERT_TRUE(app.run("image.adjustments.invert", obj({})));  // back to white while the dialog is open
    brevanto::testing::finish_jobs(*app.session);
    d.new_document("other", 2);
    const fs::path copy = d.dir.path / "Copies" / "Photo Copy.PNG";
    fs::create_directory(copy.parent_path());
    std::thread host([reply = std::move(d.replies.front()), copy]() mutable {
      std::move(reply).send(file_dialog::answer::SavePath{copy.string()});
    });
    d.replies.pop_front();
    host.join();
    d.settle();
    // The extension is lowered (fileHandling.lowercaseExtension is on by default).
    const fs::path written = copy.parent_path() / "Photo Copy.png";
    ASSERT_TRUE(fs::exists(written)) << app.ui.status;
    EXPECT_EQ(pillow(written), "PNG 6x4 RGB (0, 0, 0, 255)\n");
    EXPECT_EQ(d.active().doc->name, "other");
    const DocState& photo = app.session->docs[0];
    EXPECT_EQ(photo.path, std::optional<std::string>(home));
    EXPECT_TRUE(photo.modified());
    EXPECT_EQ(photo.doc->name, "photo.png");
    EXPECT_FALSE(app.ui.status_is_error) << app.ui.status;
    // A layered document without a file suggests PSD; dismissing the dialog writes and
    // shows nothing.
    const std::string status = app.ui.status;
    ASSERT_TRUE(menus::invoke(app, d.ctx, "file.saveACopy", json::Value()));
    EXPECT_EQ(d.last_save_suggestion(), "other copy.psd");
    d.answer(std::nullopt);
    EXPECT_EQ(app.ui.status, status);
    // Closing the document while the dialog is open: the answer finds no document and
    // writes nothing.
    ASSERT_TRUE(menus::invoke(app, d.ctx, "file.saveACopy", json::Value()));
    (void)d.frame();
    ASSERT_TRUE(app.run("file.close", obj({})));
    d.answer(file_dialog::answer::SavePath{(d.dir.path / "late.qvelt").string()});
    EXPECT_EQ(app.ui.status, "no document");
    EXPECT_FALSE(fs::exists(d.dir.path / "late.qvelt"));
  }
}

// A Save a Copy to a Targa file waits for the Targa Options prompt: the answer says so and
// nothing is written or reported yet. Confirmed after the document was edited, the prompt
// writes the document as it was when the command was chosen; cancelled, it writes nothing.
TEST(Saving, ACopyParkedBehindTheTargaOptionsWritesTheDocumentAsItWasWhenChosen) {
  if (!have_pillow()) BREVANTO_TOOL_MISSING() << "Pillow is not installed";
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    DocsApp d(false);
    BrevantoApp& app = *d.app;
    save_options::install(app.seams);
    d.new_document("photo.png", 1);  // white
    d.active().path = (d.dir.path / "photo.png").string();
    const std::string status = app.ui.status;
    ASSERT_TRUE(menus::invoke(app, d.ctx, "file.saveACopy", json::Value()));
    const fs::path copy = d.dir.path / "copy.tga";
    d.answer(file_dialog::answer::SavePath{copy.string()});
    const auto prompt = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(),
                                     [](const Dialog& g) { return save_options::owns(g.fields); });
    ASSERT_NE(prompt, app.ui.dialogs.end()) << app.ui.status;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(app.ui.status.find("Saved a copy"), std::string::npos) << app.ui.status;
    const std::uint64_t id = prompt->id;
    ASSERT_TRUE(app.run("image.adjustments.invert", obj({})));  // black now
    if (confirm) {
      ASSERT_TRUE(dialogs::confirm(app, id)) << app.ui.status;
      d.settle();
      ASSERT_TRUE(fs::exists(copy)) << app.ui.status;
      EXPECT_EQ(pillow(copy).substr(pillow(copy).find('(')), "(255, 255, 255, 255)\n");
      EXPECT_TRUE(app.ui.status.starts_with("Saved")) << app.ui.status;
    } else {
      ASSERT_TRUE(dialogs::cancel(app, id));
      EXPECT_FALSE(fs::exists(copy));
      EXPECT_EQ(app.ui.status, "Save cancelled");
    }
    EXPECT_EQ(app.parked_copy, nullptr);
  }
}

// ---- Opening --------------------------------------------------------------------------

TEST(Opening, JobsEndingThirdFirstSecondStillGiveTheTabsInFileOrder) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  DocsApp d(true);
  BrevantoApp& app = *d.app;
  d.new_document("already open", 1);
  const std::vector<std::string> paths{d.png("b10.png").string(), d.png("b9.png").string(), d.png("B1.png").string()};
  ASSERT_EQ(file_open::open_paths(app, paths), 3u);
  ASSERT_EQ(app.jobs.opens.size(), 3u);
  EXPECT_EQ(app.ui.status, "Opening b10.png\u2026");
  // Every job has read and decoded its file; they are then collected in the order third,
  // first, second.
  std::vector<Running>& running = app.session->jobs->running;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::any_of(running.begin(), running.end(), [](const Running& r) { return !r.thread_ended->load(); }) &&
         std::chrono::steady_clock::now() < stop)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(running.size(), 3u);
  // Started B1, b9, b10 (the sorted order); collected b10, B1, b9.
  std::swap(running[0], running[2]);
  std::swap(running[1], running[2]);
  d.settle();
  std::vector<std::string> names;
  for (const DocState& s : app.session->docs) names.push_back(s.doc->name);
  EXPECT_EQ(names, (std::vector<std::string>{"already open", "B1.png", "b9.png", "b10.png"}));
  EXPECT_EQ(app.ui.recent_files.size(), 3u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(app.session->docs[i].path, (d.dir.path / names[i]).string());
}

// One batch of an inline open and jobs: the missing file's failure notice switches
// background jobs on, so B1 opens at once and b9 and b10 become jobs, collected last first;
// the tabs keep the file order.
TEST(Opening, InlineOpensAndJobsOfOneBatchKeepTheFileOrder) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  DocsApp d(false);
  BrevantoApp& app = *d.app;
  d.new_document("already open", 1);
  app.seams.post_notice = [shown = app.seams.post_notice](BrevantoApp& a, std::string_view title,
                                                         std::string_view body, int level) {
    if (level == 1) a.background_jobs = true;
    shown(a, title, body, level);
  };
  const std::vector<std::string> paths{d.png("b10.png").string(), d.png("b9.png").string(), d.png("B1.png").string(),
                                       (d.dir.path / "b5.png").string()};
  ASSERT_EQ(file_open::open_paths(app, paths), 3u);
  ASSERT_EQ(app.jobs.opens.size(), 2u);
  ASSERT_EQ(app.session->docs.size(), 2u);
  std::vector<Running>& running = app.session->jobs->running;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::any_of(running.begin(), running.end(), [](const Running& r) { return !r.thread_ended->load(); }) &&
         std::chrono::steady_clock::now() < stop)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(running.size(), 2u);
  std::swap(running[0], running[1]);
  d.settle();
  std::vector<std::string> names;
  for (const DocState& st : app.session->docs) names.push_back(st.doc->name);
  EXPECT_EQ(names, (std::vector<std::string>{"already open", "B1.png", "b9.png", "b10.png"}));
}

// ---- Dropped files --------------------------------------------------------------------

TEST(Dropping, TargetsFollowTheTabStripAndTheCanvas) {
  DocsApp d;
  BrevantoApp& app = *d.app;
  using file_open::DropTarget;
  auto tab_at = [&](float x) -> std::optional<std::size_t> {
    const DropTarget t = file_open::drop_target(app, d.ctx, ui::Vec2{x, 10.0f});
    if (const auto* tab = std::get_if<file_open::drop::Tab>(&t)) return tab->position;
    return std::nullopt;
  };
  EXPECT_TRUE(std::holds_alternative<file_open::drop::Open>(file_open::drop_target(app, d.ctx, std::nullopt)));
  app.tab_strip_layout = TabStripLayout{{{0.0f, 0.0f}, {600.0f, 30.0f}}, {}};
  EXPECT_EQ(tab_at(50.0f), 0u);  // no tabs
  app.tab_strip_layout->tabs = {{0, 0.0f, 100.0f}, {1, 100.0f, 200.0f}, {2, 200.0f, 300.0f}};
  EXPECT_EQ(tab_at(150.0f), 1u);  // a midpoint at the pointer counts
  EXPECT_EQ(tab_at(151.0f), 2u);
  EXPECT_EQ(tab_at(600.0f), 3u);  // the strip's right edge, past the last tab
  app.canvas_area = ui::Rect{{0.0f, 30.0f}, {600.0f, 400.0f}};
  // Over the canvas without a document: opened; with one: placed.
  EXPECT_TRUE(std::holds_alternative<file_open::drop::Open>(file_open::drop_target(app, d.ctx, ui::Vec2{5.0f, 200.0f})));
  d.new_document("doc", 1);
  EXPECT_TRUE(std::holds_alternative<file_open::drop::Canvas>(file_open::drop_target(app, d.ctx, ui::Vec2{5.0f, 200.0f})));
  EXPECT_TRUE(std::holds_alternative<file_open::drop::Open>(file_open::drop_target(app, d.ctx, ui::Vec2{5.0f, 500.0f})));
  // On the canvas an image waits to be placed; a swatch file is imported instead.
  file_open::open_dropped(app, d.ctx, {{"/art/logo.png"}, {"/art/colors.aco"}}, ui::Vec2{5.0f, 200.0f});
  ASSERT_EQ(app.place_queue.size(), 1u);
  EXPECT_EQ(app.place_queue.front().name, "logo.png");
  EXPECT_EQ(app.place_queue.front().path, "/art/logo.png");
  EXPECT_EQ(app.ui.status.rfind("Couldn't open colors.aco: ", 0), 0u) << app.ui.status;
  EXPECT_EQ(file_open::dropped_name("/a/b.png"), "b.png");
  EXPECT_EQ(file_open::dropped_name(""), "dropped");
  EXPECT_EQ(file_open::dropped_name("/"), "dropped");
}

TEST(Dropping, FilesBetweenTwoTabsKeepTheirOrderAndBadFilesAreNamed) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "background jobs" : "at once");
    DocsApp d(background);
    BrevantoApp& app = *d.app;
    for (const char* n : {"d0", "d1", "d2"}) d.new_document(n, 1);
    app.tab_strip_layout = TabStripLayout{{{0.0f, 0.0f}, {600.0f, 30.0f}},
                                          {{0, 0.0f, 100.0f}, {1, 100.0f, 200.0f}, {2, 200.0f, 300.0f}}};
    const fs::path x = d.png("x.png"), y = d.png("y.png");
    // The bad ones: a folder, a FIFO, an empty name, a name that is not UTF-8, a file that
    // does not decode.
    const fs::path folder = d.dir.path / "folder";
    fs::create_directory(folder);
    const fs::path fifo = d.dir.path / "pipe.png";
    ASSERT_EQ(testing::run_tool({"/usr/bin/mkfifo", fifo.string()}).status, 0);
    const fs::path odd = d.dir.path / "\xff\xfe.png";
    std::ofstream(odd) << "not an image";
    const fs::path junk = d.dir.path / "junk.png";
    std::ofstream(junk) << "not an image either";
    file_open::open_dropped(app, d.ctx,
                            {{x.string()}, {folder.string()}, {fifo.string()}, {""}, {odd.string()}, {junk.string()},
                             {y.string()}},
                            ui::Vec2{160.0f, 10.0f});
    d.settle();
    std::vector<std::string> names;
    for (const DocState& st : app.session->docs) names.push_back(st.doc->name);
    EXPECT_EQ(names, (std::vector<std::string>{"d0", "d1", "x.png", "y.png", "d2"}));
    for (const std::string& bad : {std::string("folder"), std::string("pipe.png"), std::string("dropped"),
                                   std::string("\xef\xbf\xbd\xef\xbf\xbd.png"), std::string("junk.png")}) {
      const std::string start = "Couldn't open " + bad + ": ";
      EXPECT_EQ(std::count_if(d.failures.begin(), d.failures.end(),
                              [&](const std::string& t) { return t.rfind(start, 0) == 0; }),
                1)
          << bad;
    }
  }
}

// A drop handled in a frame after that frame's job tick asks for the next frame at once,
// so its open job's tab shows and its end is collected without the pointer moving.
TEST(Dropping, ADropThatStartsAJobKeepsTheFramesComing) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  DocsApp d(true);
  BrevantoApp& app = *d.app;
  (void)d.frame();
  ASSERT_NE(d.frame().repaint_after, std::optional<double>(0.0)) << "an idle frame asks for no next frame";
  ui::RawInput raw;
  raw.dropped_files = {{d.png("dropped.png").string()}};
  d.ctx.begin_pass(std::move(raw));
  app.logic_pass(d.ctx);
  const ui::FullOutput out = d.ctx.end_pass();
  ASSERT_EQ(app.jobs.opens.size(), 1u);
  EXPECT_EQ(out.repaint_after, std::optional<double>(0.0));
  d.settle();
  ASSERT_EQ(app.session->docs.size(), 1u);
  EXPECT_EQ(app.session->docs[0].doc->name, "dropped.png");
}

// An open job's note that a raw file was developed with default settings hands the file to
// the raw development dialog when the preference asks for it, and leaves the notice.
TEST(Opening, ARawFileWithDefaultSettingsGoesToTheRawDialogWhenThePreferenceAsks) {
  for (bool wanted : {true, false}) {
    DocsApp d;
    BrevantoApp& app = *d.app;
    d.new_document("raw", 1);
    app.session->edit_prefs([&](prefs::Preferences& p) { p.raw_defaults.open_in_camera_raw = wanted; });
    std::vector<std::string> queued;
    app.seams.queue_raw_open = [&](BrevantoApp&, const std::string& name, const std::optional<std::string>& path,
                                   const std::shared_ptr<const std::vector<std::uint8_t>>&) {
      queued.push_back(name + " " + path.value_or("-"));
    };
    const json::Value result = obj({{"document", 0},
                                    {"warnings", json::Array{json::Value("IMG_1.dng: developed with default settings"),
                                                             json::Value("no lens profile")}}});
    ASSERT_EQ(file_open::finish_open(app, "IMG_1.dng", std::string("/raw/IMG_1.dng"), result, std::nullopt, nullptr),
              std::nullopt);
    EXPECT_EQ(queued, wanted ? std::vector<std::string>{"IMG_1.dng /raw/IMG_1.dng"} : std::vector<std::string>{});
    EXPECT_EQ(app.ui.status, wanted ? std::string("Opened IMG_1.dng: no lens profile")
                                    : std::string("Opened IMG_1.dng with 2 warnings: IMG_1.dng: developed with default settings \u2026"));
  }
}

// A raw file opened from its contents (automation, files handed over by the desktop) hands
// those very contents to the raw development dialog, which develops them again, whether its
// open job ends at once or in the background; one opened from its path hands its path only.
TEST(Opening, ARawFileOpenedFromItsContentsHandsThemToTheRawDialog) {
  raw_test::DngSpec spec;
  spec.width = 32, spec.height = 24;
  const raw_test::Bytes dng = raw_test::make_dng(spec);
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "synchronous");
    DocsApp d(background);
    BrevantoApp& app = *d.app;
    struct Queued {
      std::string name;
      std::optional<std::string> path;
      std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    std::vector<Queued> queued;
    app.seams.queue_raw_open = [&](BrevantoApp&, const std::string& name, const std::optional<std::string>& path,
                                   const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) {
      queued.push_back({name, path, bytes});
    };
    ASSERT_EQ(file_open::open_bytes(app, "shot.dng", dng), std::nullopt);
    d.settle();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].name, "shot.dng");
    EXPECT_FALSE(queued[0].path);
    ASSERT_TRUE(queued[0].bytes);
    EXPECT_EQ(*queued[0].bytes, dng);
    const fs::path file = d.dir.path / "shot.dng";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
    ASSERT_EQ(file_open::open_path(app, file.string()), std::nullopt);
    d.settle();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].path, std::optional<std::string>(file.string()));
    EXPECT_FALSE(queued[1].bytes);
  }
}

// ---- Per-document views ---------------------------------------------------------------

TEST(DocumentViews, ViewsAndWindowsFollowTheirDocumentsByIdentity) {
  Seams seams;
  document_area::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  app->session->edit_prefs([](prefs::Preferences& p) { p.workspace.open_documents_as_tabs = false; });
  auto add = [&](const char* name) {
    ASSERT_TRUE(app->run("file.new", obj({{"width", 4}, {"height", 4}, {"name", name}})));
  };
  // Two documents opened at once: two windows with consecutive identifiers; only the
  // first document's window keeps its view's fit flag as it was.
  (void)app->session->add_document(Document::create("a", 4, 4, ColorMode::Rgb, SampleType::U8));
  (void)app->session->add_document(Document::create("b", 4, 4, ColorMode::Rgb, SampleType::U8));
  app->sync_views();
  ASSERT_EQ(app->ui.windows.size(), 2u);
  EXPECT_EQ(app->ui.windows[1].id, app->ui.windows[0].id + 1);
  EXPECT_TRUE(app->ui.windows[1].view.fit_pending);
  add("c");
  ASSERT_EQ(app->ui.windows.size(), 3u);
  ASSERT_EQ(app->ui.views.size(), 3u);
  // Each view marked by its zoom.
  for (std::size_t i = 0; i < 3; ++i) app->ui.views[i].zoom = float(i + 1);
  const std::uint64_t third = app->session->docs[2].doc->id.value;
  // A second call with nothing changed leaves everything as it was.
  const std::vector<View> views = app->ui.views;
  const std::vector<DocWindow> windows = app->ui.windows;
  const std::uint64_t counter = app->ui.next_dialog_id;
  app->sync_views();
  EXPECT_EQ(app->ui.views, views);
  EXPECT_EQ(app->ui.windows, windows);
  EXPECT_EQ(app->ui.next_dialog_id, counter);
  // Closing the second: the third's view moves to position 1 and the second's window goes.
  ASSERT_TRUE(app->run("file.close", obj({{"document", 1}})));
  ASSERT_EQ(app->ui.views.size(), 2u);
  EXPECT_EQ(app->ui.views[0].zoom, 1.0f);
  EXPECT_EQ(app->ui.views[1].zoom, 3.0f);
  ASSERT_EQ(app->ui.windows.size(), 2u);
  EXPECT_EQ(app->ui.windows[1].document, third);
  // Reordering keeps each view with its document.
  ASSERT_TRUE(app->run("document.move", obj({{"document", 1}, {"to", 0}})));
  EXPECT_EQ(app->session->docs[0].doc->id.value, third);
  EXPECT_EQ(app->ui.views[0].zoom, 3.0f);
  EXPECT_EQ(app->ui.views[1].zoom, 1.0f);
  EXPECT_EQ(app->ui.windows.size(), 2u);
  // With documents as tabs, a new document gets no window.
  app->session->edit_prefs([](prefs::Preferences& p) { p.workspace.open_documents_as_tabs = true; });
  add("d");
  EXPECT_EQ(app->ui.windows.size(), 2u);
  EXPECT_EQ(app->ui.views.size(), 3u);
}

// The records of closed documents go with the call after the close (their textures are
// freed by the next frame), thumbnails of a mask that was deleted go while the layer's own
// stays, a crop pending for a document that is no longer active is reset (with the Crop
// tool current the newly active view turns back to 0°), a lasso of another document ends,
// and a second call changes nothing.
TEST(DocumentViews, ClosedDocumentsTakeTheirRecordsAndGesturesOfAnotherDocumentEnd) {
  Seams seams;
  document_area::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  for (const char* n : {"a", "b", "c"})
    ASSERT_TRUE(app->run("file.new", obj({{"width", 4}, {"height", 4}, {"name", n}, {"background", "transparent"}})));
  auto id = [&](std::size_t i) { return app->session->docs[i].doc->id.value; };
  const std::uint64_t a = id(0), b = id(1), c = id(2);
  canvas::CanvasState& cs = app->canvas;
  for (std::uint64_t doc : {a, b, c}) {  // made-up texture numbers
    cs.caches[{doc, 0}].texture = doc * 10 + 1;
    cs.navigator[doc].texture = doc * 10 + 2;
    app->channel_views[doc].texture = doc * 10 + 3;
  }
  // Thumbnails of b's layer and of its mask, and of c's layer.
  ASSERT_TRUE(app->session->set_active(1));
  ASSERT_TRUE(app->run("layer.layerMask.revealAll", obj({})));
  auto layer_of = [&](std::size_t i) { return *app->session->docs[i].active_layer; };
  const LayerId lb = layer_of(1), lc = layer_of(2);
  app->thumbnails = std::make_shared<Thumbnails>();
  using K = thumbs::Kind;
  for (const auto& [layer, kind, texture] : {std::tuple{lb, K::Layer, 501}, std::tuple{lb, K::Mask, 502},
                                             std::tuple{lc, K::Layer, 503}})
    app->thumbnails->store[{layer, kind}].texture = std::uint64_t(texture);
  auto thumbs_kept = [&] {
    std::vector<std::uint64_t> v;
    for (const auto& [key, e] : app->thumbnails->store) v.push_back(e.texture);
    std::sort(v.begin(), v.end());
    return v;
  };
  app->sync_views();
  EXPECT_EQ(thumbs_kept(), (std::vector<std::uint64_t>{501, 502, 503}));
  ASSERT_TRUE(app->run("layer.layerMask.delete", obj({})));
  EXPECT_EQ(thumbs_kept(), (std::vector<std::uint64_t>{501, 503})) << "the mask's thumbnail goes, the layer's stays";
  // Closing b: its records go, their textures wait for the next frame with the toolkit.
  ASSERT_TRUE(app->run("file.close", obj({{"document", 1}})));
  EXPECT_FALSE(cs.caches.contains({b, 0}));
  EXPECT_FALSE(cs.navigator.contains(b));
  EXPECT_FALSE(app->channel_views.contains(b));
  EXPECT_EQ(cs.caches.size(), 2u);
  std::vector<std::uint64_t> dropped = cs.dropped_textures;
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<std::uint64_t>{b * 10 + 1, b * 10 + 2, b * 10 + 3}));
  EXPECT_EQ(thumbs_kept(), (std::vector<std::uint64_t>{503}));
  // A crop pending on the active document survives calls; another document made active
  // resets it and, with the Crop tool, that document's view turns back.
  ASSERT_TRUE(app->session->set_active(1));
  app->sync_views();
  app->ui.tool = Tool::Crop;
  crop_ui::state_of(cs.tools).box = std::array<double, 4>{0, 0, 2, 2};
  crop_ui::state_of(cs.tools).angle = 12.0;
  app->ui.views[0].rotation = 30.0f;
  app->sync_views();
  EXPECT_TRUE(crop_ui::state_of(cs.tools).box.has_value());
  EXPECT_EQ(crop_ui::state_of(cs.tools).doc, std::optional<std::uint64_t>(c));
  ASSERT_TRUE(app->session->set_active(0));
  app->sync_views();
  EXPECT_FALSE(crop_ui::state_of(cs.tools).box.has_value());
  EXPECT_EQ(crop_ui::state_of(cs.tools).angle, 0.0);
  EXPECT_EQ(crop_ui::state_of(cs.tools).doc, std::optional<std::uint64_t>(a));
  EXPECT_EQ(app->ui.views[0].rotation, 0.0f);
  // A lasso on a: kept while a is active and the Lasso current; c made active ends it. A
  // drag of another tool is no document's and stays.
  app->ui.tool = Tool::Lasso;
  cs.tools.drag = canvas::Drag{};
  cs.tools.drag->tool = Tool::Lasso;
  cs.popups.lasso = canvas::LassoSegment{a, {1.0, 1.0}, true, false};
  app->sync_views();
  EXPECT_TRUE(cs.tools.drag.has_value());
  ASSERT_TRUE(app->session->set_active(1));
  app->sync_views();
  EXPECT_FALSE(cs.tools.drag.has_value());
  EXPECT_FALSE(cs.popups.lasso.has_value());
  cs.tools.drag = canvas::Drag{};
  cs.tools.drag->tool = Tool::Brush;
  ASSERT_TRUE(app->session->set_active(0));
  app->sync_views();
  EXPECT_TRUE(cs.tools.drag.has_value());
  // A second call with nothing changed leaves every record as it was.
  const auto caches = cs.caches.size(), navigator = cs.navigator.size(), channels = app->channel_views.size();
  const std::vector<std::uint64_t> waiting = cs.dropped_textures, kept = thumbs_kept();
  const std::vector<View> views = app->ui.views;
  app->sync_views();
  EXPECT_EQ(cs.caches.size(), caches);
  EXPECT_EQ(cs.navigator.size(), navigator);
  EXPECT_EQ(app->channel_views.size(), channels);
  EXPECT_EQ(cs.dropped_textures, waiting);
  EXPECT_EQ(thumbs_kept(), kept);
  EXPECT_EQ(app->ui.views, views);
  EXPECT_EQ(crop_ui::state_of(cs.tools).doc, std::optional<std::uint64_t>(a));
}

// The crop preview's records beyond the canvas of a closed document go with the call after
// the close, their textures waiting for the next frame with the toolkit; the open
// document's record and its textures stay.
TEST(DocumentViews, AClosedDocumentTakesItsCropPreviewBeyondTheCanvas) {
  Seams seams;
  document_area::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  app->background_jobs = false;
  for (const char* n : {"a", "b"})
    ASSERT_TRUE(app->run("file.new", obj({{"width", 4}, {"height", 4}, {"name", n}, {"background", "transparent"}})));
  const std::uint64_t a = app->session->docs[0].doc->id.value, b = app->session->docs[1].doc->id.value;
  canvas::CanvasState& cs = app->canvas;
  auto& beyond = crop_ui::beyond_of(cs.tools);
  for (std::uint64_t doc : {a, b}) {  // made-up texture numbers, two windows of each
    for (std::uint64_t window : {0u, 1u}) {
      crop_ui::BeyondCanvas& r = beyond[{doc, window}];
      r.tiles.push_back({Rect{-2, 0, 0, 4}, Rect{-2, 0, 0, 4}, doc * 100 + window * 10 + 1});
      r.tiles.push_back({Rect{4, 0, 6, 4}, Rect{4, 0, 6, 4}, doc * 100 + window * 10 + 2});
    }
  }
  app->sync_views();
  EXPECT_EQ(beyond.size(), 4u) << "open documents keep their records";
  const std::vector<std::uint64_t> before = cs.dropped_textures;
  ASSERT_TRUE(app->run("file.close", obj({{"document", 1}})));
  EXPECT_FALSE(beyond.contains({b, 0}));
  EXPECT_FALSE(beyond.contains({b, 1}));
  ASSERT_TRUE(beyond.contains({a, 0}));
  ASSERT_TRUE(beyond.contains({a, 1}));
  EXPECT_EQ(beyond.at({a, 1}).tiles.size(), 2u);
  std::vector<std::uint64_t> dropped;
  for (std::uint64_t t : cs.dropped_textures)
    if (std::find(before.begin(), before.end(), t) == before.end()) dropped.push_back(t);
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<std::uint64_t>{b * 100 + 1, b * 100 + 2, b * 100 + 11, b * 100 + 12}));
}

}  // namespace documents_io_test
}  // namespace brevanto::interface
