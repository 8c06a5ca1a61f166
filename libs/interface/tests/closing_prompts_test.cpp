// The prompts where the user decides whether work is kept, and what the interface shows
// of running jobs, in headless frames (logic and drawing pass as the window runs them):
// the unsaved-changes prompt over close, close all, close others, revert and quitting
// (keys Y and N, Cancel without a key; Save As through a fake dialog host; failed and
// cancelled saves), the delete-layer confirmation on the dialog stack, the job progress
// texts, bar and dialog threshold, and the interface's enable rules over documents built
// through dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/prompts/delete_layer_prompt.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/window/command_palette/palette.hpp"
#include "interface/window/enable_rules.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/files/jobs_progress.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/kit/notices.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "interface/core/services.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace closing_prompts_test {

namespace fs = std::filesystem;
using file_dialog::FileDialogReply;
using file_dialog::FileDialogRequest;

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

// A job on the active document that waits at a gate; labelled "Held".
std::shared_ptr<std::latch> g_closing_gate;
brevanto::CommandResult closing_held_job(Session& s, const json::Value&) {
  auto gate = g_closing_gate;
  return jobs::run(
      s, "Held", true,
      [gate](JobCtx& ctx) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        return 1;
      },
      [](Session&, int v) -> brevanto::CommandResult { return json::Value(v); });
}
std::optional<std::string> closing_always(const Session&) { return std::nullopt; }
std::vector<CommandSpec> closing_specs() {
  return {{"test.closing.job", "Held", {}, "{}", closing_always, closing_held_job, std::nullopt, true}};
}
const commands::CommandFamily kClosingFamily(969, closing_specs);

// The program's features over a session, a fake dialog host that keeps the requests and
// their replies, and frames run as the window runs them.
struct ClosingApp {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  testing::TempDir dir;
  std::vector<FileDialogRequest> requests;
  std::deque<FileDialogReply> replies;
  std::optional<std::string> write_failure;
  int quits = 0;

  explicit ClosingApp(bool background = false) {
    Seams seams;
    notices::install(seams);
    file_open::install(seams);
    file_dialog::install(seams);
    saving::install(seams);
    dialogs::install(seams);
    discard_ui::install(seams);
    // The keyboard shortcuts see every key first, as in the program.
    shortcuts::install(seams);
    Services services;
    fill_document_services(services);
    services.wake = nullptr;
    services.clipboard_reader = nullptr;
    services.clipboard_writer = nullptr;
    services.write_file = [this](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
      if (write_failure) return write_failure;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return out ? std::nullopt : std::optional<std::string>("could not write " + path);
    };
    services.file_dialog_service = [this](FileDialogRequest request, FileDialogReply reply) {
      requests.push_back(std::move(request));
      replies.push_back(std::move(reply));
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = background;
    (void)frame();
    (void)frame();
  }
  ~ClosingApp() { app.reset(); }

  ui::FullOutput frame(std::vector<ui::Event> events = {}, bool close_request = false) {
    ui::RawInput raw;
    raw.events = std::move(events);
    raw.close_requested = close_request;
    return ctx.run(std::move(raw), [&](ui::Ui& u) {
      app->logic_pass(u.ctx());
      app->draw_pass(u);
    });
  }
  // Frames until no job runs and no save is left (at most ten seconds), then two more.
  void settle() {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      (void)frame();
    } while ((!app->session->jobs->running.empty() || !app->jobs.saves.empty()) &&
             std::chrono::steady_clock::now() < stop);
    (void)frame();
    (void)frame();
  }
  // A key pressed and released, in two frames; the second frame's output.
  ui::FullOutput key(ui::Key k) {
    (void)frame({ui::event::KeyEv{k, true, false, {}}});
    return frame({ui::event::KeyEv{k, false, false, {}}});
  }
  CommandResult invoke(std::string_view id, json::Value params = json::Value(json::Object{})) {
    return menus::invoke(*app, ctx, id, std::move(params));
  }
  // A document with a home file (a native one, written back without a dialog) or none.
  void add(const std::string& name, bool dirty, bool with_file = true) {
    ASSERT_TRUE(app->run("file.new", obj({{"width", 4}, {"height", 4}, {"name", name}, {"background", "white"}})));
    DocState& st = *app->session->active_state();
    if (with_file) st.path = (dir.path / (name + ".qvelt")).string();
    if (dirty) st.revision += 1;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const DocState& st : app->session->docs) out.push_back(st.doc->name);
    return out;
  }
  std::string active_name() const {
    const DocState* st = app->session->active_state();
    return st != nullptr ? st->doc->name : "(none)";
  }
  // The document the pending prompt asks about, and its command.
  std::string asked() const {
    const auto& p = app->discard_prompt;
    if (!p || p->queue.empty()) return "(no prompt)";
    for (const DocState& st : app->session->docs)
      if (st.doc->id == p->queue.front()) return p->command + " " + st.doc->name;
    return p->command + " (closed)";
  }
  bool closes(const ui::FullOutput& out) const { return out.close; }
};

// ---- The unsaved-changes prompt ----------------------------------------------------------

TEST(UnsavedChanges, ReachTextsAndButtonLabels) {
  using discard_ui::Reach;
  EXPECT_EQ(discard_ui::reach("file.close"), Reach::Active);
  EXPECT_EQ(discard_ui::reach("file.revert"), Reach::Active);
  EXPECT_EQ(discard_ui::reach("file.closeOthers"), Reach::Others);
  EXPECT_EQ(discard_ui::reach("file.closeAll"), Reach::All);
  EXPECT_EQ(discard_ui::reach("file.exit"), Reach::All);
  EXPECT_EQ(discard_ui::reach("file.save"), std::nullopt);
  EXPECT_EQ(discard_ui::title("file.revert"), "Revert");
  EXPECT_EQ(discard_ui::title("file.exit"), "Unsaved changes");
  EXPECT_EQ(discard_ui::message("file.exit", "a.psd"),
            "Do you want to save the changes you made to \u201ca.psd\u201d before quitting?");
  EXPECT_EQ(discard_ui::message("file.closeAll", "a.psd"),
            "Do you want to save the changes you made to \u201ca.psd\u201d before closing?");
  EXPECT_EQ(discard_ui::message("file.revert", "a.psd"),
            "Revert \u201ca.psd\u201d to the last saved version? Your changes will be lost.");
  // Labels by platform: (Y)es, (N)o, (R)evert elsewhere; plain on the desktop platforms whose
  // menu bar is the system's; Cancel has no key here and C there.
  struct Case {
    std::string_view command;
    bool mac;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"file.close", false, {"(Y)es", "(N)o", "Cancel"}},
      {"file.exit", true, {"Save", "Don't Save", "Cancel"}},
      {"file.revert", false, {"(R)evert", "Cancel"}},
      {"file.revert", true, {"Revert", "Cancel"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const discard_ui::ButtonSpec& b : discard_ui::buttons(c.command, c.mac))
      got.push_back(discard_ui::button_label(b, c.mac));
    EXPECT_EQ(got, c.labels) << c.command << (c.mac ? " mac" : "");
  }
  EXPECT_FALSE(discard_ui::buttons("file.close", false)[2].key);
  EXPECT_EQ(discard_ui::buttons("file.close", true)[2].key, ui::Key::C);
  EXPECT_EQ(discard_ui::buttons("file.close", true)[1].width, 100.0f);
  // A translated label that does not begin with the key's letter takes the second form;
  // one beginning with a character of more than one byte always does.
  using widgets::ButtonRole;
  EXPECT_EQ(discard_ui::button_label({ButtonRole::Primary, "Ja", ui::Key::Y, 84, discard_ui::Answer::Save}, false), "Ja (Y)");
  EXPECT_EQ(discard_ui::button_label({ButtonRole::Alternative, "nein", ui::Key::N, 84, discard_ui::Answer::Discard}, false),
            "(n)ein");
  EXPECT_EQ(discard_ui::button_label({ButtonRole::Primary, "\u00c9crire", ui::Key::E, 84, discard_ui::Answer::Save}, false),
            "\u00c9crire (E)");
}

TEST(UnsavedChanges, CloseAsksOnlyForADirtyDocumentAndCarriesOutEachAnswer) {
  ClosingApp c;
  c.add("clean", false);
  ASSERT_TRUE(c.invoke("file.close"));
  EXPECT_TRUE(c.names().empty()) << "a clean document closes at once";
  EXPECT_FALSE(c.app->discard_prompt);

  // Cancel (Escape; the third button has no key here) leaves it open.
  c.add("kept", true);
  ASSERT_TRUE(c.invoke("file.close"));
  EXPECT_EQ(c.asked(), "file.close kept");
  EXPECT_EQ(c.names(), std::vector<std::string>{"kept"});
  (void)c.key(ui::Key::C);
  EXPECT_EQ(c.asked(), "file.close kept") << "C answers nothing outside the desktop platforms whose menu bar is the system's";
  (void)c.key(ui::Key::Escape);
  EXPECT_FALSE(c.app->discard_prompt);
  EXPECT_EQ(c.names(), std::vector<std::string>{"kept"});
  // No closes it without saving.
  ASSERT_TRUE(c.invoke("file.close"));
  (void)c.key(ui::Key::N);
  EXPECT_TRUE(c.names().empty());
  EXPECT_FALSE(fs::exists(c.dir.path / "kept.qvelt"));
  // Yes saves it to its file, then closes it; Enter answers Yes as well.
  for (ui::Key k : {ui::Key::Y, ui::Key::Enter}) {
    c.add(k == ui::Key::Y ? "saved" : "entered", true);
    const fs::path file = c.dir.path / (c.active_name() + ".qvelt");
    ASSERT_TRUE(c.invoke("file.close"));
    (void)c.key(k);
    EXPECT_TRUE(c.names().empty());
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(c.app->discard_prompt);
  }
}

// An Edit Contents tab whose smart object was deleted from its parent meanwhile cannot be
// written back: Yes (Save Contents) reports why and leaves it open with its edits, and so
// does Cancel; No closes it as the user chose, the parent left as it was.
TEST(UnsavedChanges, DontSaveClosesAContentsTabWhoseWriteBackFails) {
  ClosingApp c;
  c.add("parent", false);
  ASSERT_TRUE(c.app->run("layer.duplicate", obj({})));
  ASSERT_TRUE(c.app->run("layer.smartObjects.convertToSmartObject", obj({})));
  const LayerId smart = *c.app->session->active_state()->active_layer;
  ASSERT_TRUE(c.app->run("layer.smartObjects.editContents", obj({})));
  ASSERT_EQ(c.app->session->docs.size(), 2u);
  ASSERT_TRUE(c.app->run("edit.fill", obj({{"contents", "color"}, {"color", "#0000ff"}})));
  ASSERT_TRUE(c.app->session->set_active(0));
  ASSERT_TRUE(c.app->run("layer.delete", obj({{"layer", smart.value}})));
  const std::shared_ptr<const Document> parent = c.app->session->docs[0].doc;
  const std::vector<std::string> parent_history = c.app->session->docs[0].history.entries();
  ASSERT_TRUE(c.app->session->set_active(1));
  const std::string contents = c.active_name();
  (void)c.frame();
  ASSERT_TRUE(c.invoke("file.close"));
  EXPECT_EQ(c.asked(), "file.close " + contents);
  (void)c.key(ui::Key::Y);
  c.settle();
  EXPECT_EQ(c.names().size(), 2u) << "the failed write-back keeps the tab";
  EXPECT_TRUE(c.app->ui.status_is_error);
  EXPECT_NE(c.app->ui.status.find("the smart object's instances were removed"), std::string::npos) << c.app->ui.status;
  EXPECT_EQ(c.asked(), "file.close " + contents) << "the prompt still asks";
  (void)c.key(ui::Key::N);
  c.settle();
  EXPECT_EQ(c.names(), std::vector<std::string>{"parent"});
  EXPECT_FALSE(c.app->discard_prompt);
  EXPECT_EQ(c.app->session->docs[0].doc, parent);
  EXPECT_EQ(c.app->session->docs[0].history.entries(), parent_history);
}

TEST(UnsavedChanges, CloseAllAsksEachDirtyDocumentInOrderAndClosesTheCleanOneLast) {
  for (bool origin_closed : {false, true}) {
    SCOPED_TRACE(origin_closed ? "the origin is asked about" : "the origin is clean");
    ClosingApp c;
    c.add("A", true);
    c.add("B", false);
    c.add("C", true);
    ASSERT_TRUE(c.app->session->set_active(origin_closed ? 2 : 1));
    ASSERT_TRUE(c.invoke("file.closeAll"));
    EXPECT_EQ(c.asked(), "file.closeAll A");
    EXPECT_EQ(c.active_name(), "A") << "the document asked about is the active one";
    EXPECT_EQ(c.app->discard_prompt->origin, c.app->session->docs[origin_closed ? 2 : 1].doc->id);
    (void)c.key(ui::Key::N);
    EXPECT_EQ(c.names(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(c.asked(), "file.closeAll C");
    EXPECT_EQ(c.active_name(), "C");
    (void)c.key(ui::Key::N);
    EXPECT_TRUE(c.names().empty()) << "the final unguarded Close All closes B";
    EXPECT_FALSE(c.app->discard_prompt);
    EXPECT_FALSE(c.app->ui.status_is_error) << c.app->ui.status;
  }
}

// Split Channels closes its source: a modified one is asked about first, and the split runs
// once answered; "closeOriginal": false keeps it open and asks nothing.
TEST(UnsavedChanges, SplitChannelsAsksBeforeClosingItsSource) {
  EXPECT_EQ(discard_ui::reach("channel.split"), discard_ui::Reach::Active);
  ClosingApp c;
  c.add("photo", true);
  ASSERT_TRUE(c.invoke("channel.split", obj({{"closeOriginal", false}})));
  EXPECT_FALSE(c.app->discard_prompt);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"photo", "photo_R", "photo_G", "photo_B"}));
  for (std::size_t i = 3; i >= 1; --i) ASSERT_TRUE(c.app->session->close(i));
  ASSERT_TRUE(c.app->session->set_active(0));
  ASSERT_TRUE(c.invoke("channel.split"));
  EXPECT_EQ(c.asked(), "channel.split photo");
  (void)c.key(ui::Key::Escape);
  EXPECT_EQ(c.names(), std::vector<std::string>{"photo"}) << "Cancel splits nothing";
  ASSERT_TRUE(c.invoke("channel.split"));
  (void)c.key(ui::Key::N);
  EXPECT_FALSE(c.app->discard_prompt);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"photo_R", "photo_G", "photo_B"}));
  EXPECT_FALSE(c.app->ui.status_is_error) << c.app->ui.status;
}

// Merge Channels closes every document it uses: each modified one is asked about in the
// order merged, the documents stay open while asked, and the merge runs once all are
// answered, on those very documents. Cancel merges nothing; a request the command refuses
// anyway, or one that says "discardChanges", asks nothing.
TEST(UnsavedChanges, MergeChannelsAsksAboutEachSourceItCloses) {
  EXPECT_EQ(discard_ui::reach("channel.merge"), discard_ui::Reach::Listed);
  ClosingApp c;
  c.add("photo", false);
  for (const char* n : {"r", "g", "b"}) {
    ASSERT_TRUE(c.app->run("file.new", obj({{"width", 4}, {"height", 4}, {"name", n}, {"mode", "gray"}})));
    c.app->session->active_state()->path = (c.dir.path / (std::string(n) + ".qvelt")).string();
    if (std::string_view(n) != "g") c.app->session->active_state()->revision += 1;
  }
  ASSERT_TRUE(c.app->session->set_active(1));  // "r": the default list is r, g, b
  const std::vector<std::string> before{"photo", "r", "g", "b"};
  for (const json::Value& refused : {obj({{"mode", "RGB"}}), obj({{"documents", json::Array{1, 1, 2}}}),
                                     obj({{"mode", "cmyk"}}), obj({{"discardChanges", true}, {"mode", "lab"}, {"documents", json::Array{0}}})})
    EXPECT_FALSE(discard_ui::intercept(*c.app, "channel.merge", refused)) << json::write_compact(refused);
  ASSERT_TRUE(c.invoke("channel.merge"));
  EXPECT_EQ(c.asked(), "channel.merge r");
  (void)c.key(ui::Key::Escape);
  EXPECT_FALSE(c.app->discard_prompt);
  EXPECT_EQ(c.names(), before) << "Cancel merges nothing";
  // Listed in another order: asked in that order, the clean one skipped.
  ASSERT_TRUE(c.invoke("channel.merge", obj({{"documents", json::Array{3, 2, 1}}, {"name", "merged"}})));
  EXPECT_EQ(c.asked(), "channel.merge b");
  (void)c.key(ui::Key::Y);  // saved to its file: clean now
  c.settle();
  EXPECT_EQ(c.asked(), "channel.merge r");
  EXPECT_EQ(c.names(), (std::vector<std::string>{"photo", "r", "g", "b.qvelt"}))
      << "nothing is closed while the prompt asks (the saved one takes its file's name)";
  (void)c.key(ui::Key::N);
  EXPECT_FALSE(c.app->discard_prompt);
  EXPECT_FALSE(c.app->ui.status_is_error) << c.app->ui.status;
  EXPECT_EQ(c.names(), (std::vector<std::string>{"photo", "merged"}));
  EXPECT_EQ(c.active_name(), "merged");
  EXPECT_EQ(c.app->session->active_state()->doc->mode, ColorMode::Rgb);
}

TEST(UnsavedChanges, CloseOthersKeepsTheTargetAndAsksTheOthersInOrder) {
  ClosingApp c;
  for (const char* n : {"A", "B", "C"}) c.add(n, true);
  ASSERT_TRUE(c.invoke("file.closeOthers", obj({{"document", 1}})));
  EXPECT_EQ(c.asked(), "file.closeOthers A");
  (void)c.key(ui::Key::N);
  EXPECT_EQ(c.asked(), "file.closeOthers C");
  (void)c.key(ui::Key::N);
  EXPECT_EQ(c.names(), std::vector<std::string>{"B"}) << "the dirty target stays";
  EXPECT_FALSE(c.app->discard_prompt);
}

TEST(UnsavedChanges, ASecondGuardedCommandIsRefusedButQuittingReplacesThePrompt) {
  ClosingApp c;
  c.add("A", true);
  c.add("B", true);
  ASSERT_TRUE(c.invoke("file.close"));
  EXPECT_EQ(c.asked(), "file.close B");
  ASSERT_TRUE(c.invoke("file.closeAll"));
  EXPECT_EQ(c.app->ui.status, "Answer the unsaved-changes prompt first");
  EXPECT_TRUE(c.app->ui.status_is_error);
  EXPECT_EQ(c.asked(), "file.close B");
  ASSERT_TRUE(c.invoke("file.close"));
  EXPECT_EQ(c.asked(), "file.close B") << "the same command changes nothing";
  ASSERT_TRUE(c.invoke("file.exit"));
  EXPECT_EQ(c.asked(), "file.exit A");
  // A target that is not a document lets Close pass unguarded to its own handler.
  (void)c.key(ui::Key::Escape);
  EXPECT_FALSE(discard_ui::intercept(*c.app, "file.close", obj({{"document", 7}})));
}

TEST(UnsavedChanges, QuittingAsksEachDocumentThenClosesTheWindowOrHandsOverToTheHost) {
  ClosingApp c;
  c.add("A", true);
  c.add("B", true);
  // The window's close request (the close button, or a quit signal posted as one).
  ui::FullOutput out = c.frame({}, true);
  EXPECT_FALSE(c.closes(out)) << "the window stays while the prompt asks";
  EXPECT_EQ(c.asked(), "file.exit A");
  out = c.key(ui::Key::N);
  EXPECT_EQ(c.names(), std::vector<std::string>{"B"});
  EXPECT_EQ(c.asked(), "file.exit B");
  // Cancel at the second leaves the first closed and the second open.
  out = c.key(ui::Key::Escape);
  EXPECT_FALSE(c.closes(out));
  EXPECT_EQ(c.names(), std::vector<std::string>{"B"});
  // The desktop's quit request takes the same road; No closes the window.
  c.app->services.os_events = [sent = false]() mutable {
    std::vector<OsEvent> e;
    if (!std::exchange(sent, true)) e.push_back(os_event::Quit{});
    return e;
  };
  out = c.frame();
  EXPECT_FALSE(c.closes(out));
  EXPECT_EQ(c.asked(), "file.exit B");
  (void)c.frame({ui::event::KeyEv{ui::Key::N, true, false, {}}});
  EXPECT_TRUE(c.app->close_confirmed);
  EXPECT_TRUE(c.app->session->docs.empty());
  // (The No was taken in the drawing pass of that frame: the Close goes out with it.)
  // The next close request passes without asking, to the host's quit handler when there
  // is one.
  c.app->services.quit = [&] { ++c.quits; };
  c.add("again", true);
  out = c.frame({}, true);
  EXPECT_EQ(c.quits, 1);
  EXPECT_FALSE(c.closes(out)) << "the handler ends the program its own way";
  EXPECT_FALSE(c.app->discard_prompt);
}

TEST(UnsavedChanges, TheWindowClosesOnNoAndAtOnceWithOnlyCleanDocuments) {
  {
    ClosingApp c;
    c.add("clean", false);
    EXPECT_TRUE(c.closes(c.frame({}, true)));
    EXPECT_FALSE(c.app->discard_prompt);
  }
  ClosingApp c;
  c.add("dirty", true);
  EXPECT_FALSE(c.closes(c.frame({}, true)));
  const ui::FullOutput out = c.frame({ui::event::KeyEv{ui::Key::N, true, false, {}}});
  EXPECT_TRUE(c.closes(out)) << "No to the last document closes the window in that frame";
  // "file.exit" from the menus: the prompt while a document is dirty, else the window
  // closes in that frame.
  ClosingApp d;
  d.add("doc", true);
  auto quit_from_menu = [&] {
    return d.ctx.run({}, [&](ui::Ui& u) {
      d.app->logic_pass(u.ctx());
      EXPECT_TRUE(menus::invoke(*d.app, u.ctx(), "file.exit", obj({})));
      d.app->draw_pass(u);
    });
  };
  EXPECT_FALSE(d.closes(quit_from_menu()));
  EXPECT_EQ(d.asked(), "file.exit doc");
  (void)d.key(ui::Key::Escape);
  d.app->session->active_state()->saved_revision = d.app->session->active_state()->revision;
  EXPECT_TRUE(d.closes(quit_from_menu()));
}

TEST(UnsavedChanges, NoAtQuittingRemovesTheRecoveryCopiesOfTheDocumentsDiscarded) {
  // Both answers of the quitting prompt: the saved document's copy goes because it is
  // clean, the discarded one's because it is gone; both before the window closes.
  for (const bool save_first : {false, true}) {
    SCOPED_TRACE(save_first ? "Yes, then No" : "No, No");
    ClosingApp c;
    std::vector<std::uint64_t> discarded;
    RecoveryServices rs;
    rs.discard_autosave = [&](std::uint64_t id) -> std::optional<std::string> {
      discarded.push_back(id);
      return std::nullopt;
    };
    c.app->services.autosave = prefs_ui::autosave_host(std::move(rs), {});
    c.add("A", true);
    c.add("B", true);
    std::vector<std::uint64_t> ids;
    for (const DocState& st : c.app->session->docs) {
      ids.push_back(st.doc->id.value);
      c.app->services.autosave->tracker->autosaved[st.doc->id.value] = st.revision;
    }
    EXPECT_FALSE(c.closes(c.frame({}, true)));
    EXPECT_EQ(c.asked(), "file.exit A");
    (void)c.key(save_first ? ui::Key::Y : ui::Key::N);
    c.settle();
    EXPECT_EQ(c.asked(), "file.exit B");
    EXPECT_TRUE(discarded.empty() || discarded == std::vector<std::uint64_t>{ids[0]});
    const ui::FullOutput out = c.frame({ui::event::KeyEv{ui::Key::N, true, false, {}}});
    EXPECT_TRUE(c.closes(out));
    std::sort(discarded.begin(), discarded.end());
    EXPECT_EQ(discarded, ids) << "every recovery copy is removed in the frame the window closes";
  }
}

TEST(UnsavedChanges, SaveAsFromThePromptCancelledAsksAgainAndChosenSavesAndCloses) {
  ClosingApp c;
  c.add("Untitled-1", true, false);
  ASSERT_TRUE(c.invoke("file.close"));
  (void)c.key(ui::Key::Y);
  ASSERT_TRUE(c.app->pending_dialog) << "no file: Save As is asked";
  (void)c.frame();
  ASSERT_EQ(c.replies.size(), 1u);
  // Cancelled: nothing shown, the same document is asked again.
  std::move(c.replies.front()).send(std::nullopt);
  c.replies.pop_front();
  (void)c.frame();
  (void)c.frame();
  EXPECT_FALSE(c.app->pending_dialog);
  EXPECT_EQ(c.asked(), "file.close Untitled-1");
  EXPECT_FALSE(c.app->ui.status_is_error) << c.app->ui.status;
  // Chosen: saved there, then closed.
  (void)c.key(ui::Key::Y);
  (void)c.frame();
  ASSERT_EQ(c.replies.size(), 1u);
  const fs::path target = c.dir.path / "chosen.qvelt";
  std::move(c.replies.front()).send(file_dialog::answer::SavePath{target.string()});
  c.replies.pop_front();
  for (int i = 0; i < 4; ++i) (void)c.frame();
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(c.names().empty());
  EXPECT_FALSE(c.app->discard_prompt);
}

// Without a file dialog service every pick answers "cancelled" at once: Yes on the prompt,
// Save As from its shortcut and from the menus show nothing (that text is never shown),
// and the document stays open and asked about.
TEST(UnsavedChanges, WithoutADialogServiceSavingShowsNoCancelledText) {
  ClosingApp c;
  c.app->services.file_dialog_service = nullptr;
  c.add("Untitled-1", true, false);
  c.app->ui.status = "before";
  ASSERT_TRUE(c.invoke("file.close"));
  (void)c.key(ui::Key::Y);
  (void)c.frame();
  EXPECT_EQ(c.app->ui.status, "before");
  EXPECT_FALSE(c.app->ui.status_is_error);
  EXPECT_EQ(c.asked(), "file.close Untitled-1");
  (void)c.key(ui::Key::Escape);
  EXPECT_FALSE(c.app->discard_prompt);
  ui::Modifiers cs;
  cs.ctrl = cs.shift = true;
  (void)c.frame({ui::event::KeyEv{ui::Key::S, true, false, cs}});
  (void)c.frame({ui::event::KeyEv{ui::Key::S, false, false, cs}});
  EXPECT_EQ(c.app->ui.status, "before") << "Save As from its shortcut";
  EXPECT_FALSE(menus::choose(*c.app, c.ctx, "file.saveAs"));
  EXPECT_EQ(c.app->ui.status, "before") << "Save As from the menus";
  EXPECT_FALSE(c.app->ui.status_is_error);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"Untitled-1"}));
}

TEST(UnsavedChanges, AFailedSaveClosesNothingAndAsksAgain) {
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "save job" : "inline save");
    ClosingApp c(background);
    c.add("A", true);
    c.add("B", true);
    c.write_failure = "the disk is full";
    if (background)
      c.app->services.job_saver = [](const Document&, const std::string&, const export_dialog::ExportSettings&,
                                     const SaveCtl&) -> std::expected<std::vector<std::string>, std::string> {
        return std::unexpected(std::string("the disk is full"));
      };
    ASSERT_TRUE(c.invoke("file.closeAll"));
    (void)c.key(ui::Key::Y);
    c.settle();
    EXPECT_EQ(c.names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c.asked(), "file.closeAll A");
    EXPECT_NE(c.app->ui.status.find("the disk is full"), std::string::npos) << c.app->ui.status;
    EXPECT_TRUE(c.app->ui.status_is_error);
    if (!background) {
      EXPECT_EQ(c.app->ui.status, "Couldn't save: the disk is full");
    }
    // Once the disk has room, Yes saves (as a job in the background) and the flow goes on.
    c.write_failure.reset();
    if (background) fill_document_services(c.app->services);
    (void)c.key(ui::Key::Y);
    c.settle();
    EXPECT_EQ(c.asked(), "file.closeAll B");
    EXPECT_EQ(c.names(), std::vector<std::string>{"B"});
    EXPECT_TRUE(fs::exists(c.dir.path / "A.qvelt"));
  }
}

TEST(UnsavedChanges, RevertAsksRevertOrCancelAndRevertsThatDocument) {
  ClosingApp c;
  c.add("doc", false);
  ASSERT_TRUE(c.invoke("file.save"));
  ASSERT_TRUE(c.app->run("layer.new.layer", obj({{"name", "edit"}})));
  ASSERT_TRUE(c.app->session->active_state()->modified());
  ASSERT_EQ(c.app->session->active_state()->doc->layers.size(), 2u);
  ASSERT_TRUE(c.invoke("file.revert"));
  EXPECT_EQ(c.asked(), "file.revert doc.qvelt");
  (void)c.key(ui::Key::N);
  EXPECT_EQ(c.asked(), "file.revert doc.qvelt") << "revert has no No";
  (void)c.key(ui::Key::R);
  EXPECT_FALSE(c.app->discard_prompt);
  ASSERT_EQ(c.names().size(), 1u);
  EXPECT_EQ(c.app->session->active_state()->doc->layers.size(), 1u) << c.app->ui.status;
}

// ---- The delete-layer confirmation -------------------------------------------------------

struct DeleteLayers {
  ClosingApp c;
  DeleteLayers() {
    c.add("doc", false);
    for (const char* n : {"A", "B", "C", "D", "E", "F"}) EXPECT_TRUE(c.app->run("layer.new.layer", obj({{"name", n}})));
  }
  DocState& st() { return *c.app->session->active_state(); }
  std::vector<LayerId> layer_ids(std::initializer_list<const char*> names) {
    std::vector<LayerId> out;
    for (const char* n : names)
      for (const Layer& l : st().doc->layers)
        if (l.name == n) out.push_back(l.id);
    return out;
  }
  void select(std::initializer_list<const char*> names) {
    st().selected = layer_ids(names);
    st().active_layer = st().selected.back();
  }
  CommandResult trash(json::Object extra = {}) {
    extra["__trash"] = true;
    return c.app->run("layer.delete", obj(std::move(extra)));
  }
  const Dialog* prompt() const {
    for (const Dialog& d : c.app->ui.dialogs)
      if (delete_layer_prompt::owns(d.fields)) return &d;
    return nullptr;
  }
  std::string message() const { return prompt() ? *prompt()->fields.at("message").if_string() : "(none)"; }
};

TEST(DeleteLayerPrompt, AsksWithAtMostFourNamesOnePromptAtATime) {
  DeleteLayers d;
  d.select({"A", "B", "C", "D", "E", "F"});
  const CommandResult first = d.trash();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->find("confirmationPending"), json::Value(true));
  ASSERT_TRUE(first->find("dialog") != nullptr);
  EXPECT_EQ(d.message(), "Delete 6 layers? A, B, C, D");
  EXPECT_EQ(*d.prompt()->fields.at("__label").if_string(), "Delete Layer");
  EXPECT_EQ(d.st().doc->layers.size(), 7u) << "nothing deleted yet";
  // A second request opens no second prompt.
  const CommandResult second = d.trash();
  EXPECT_EQ(second, CommandResult(obj({{"confirmationPending", true}})));
  EXPECT_EQ(d.c.app->ui.dialogs.size(), 1u);
  // Confirmed through the dialog host: the six go.
  ASSERT_TRUE(dialogs::confirm(*d.c.app, d.c.app->ui.dialogs.back().id));
  EXPECT_EQ(d.st().doc->layers.size(), 1u);
  EXPECT_TRUE(d.c.app->ui.dialogs.empty());
}

TEST(DeleteLayerPrompt, NeverAskedWithoutTheTrashControlOrUnderAutomation) {
  DeleteLayers d;
  d.select({"F"});
  EXPECT_FALSE(delete_layer_prompt::intercept(*d.c.app, "layer.delete", obj({})).has_value());
  EXPECT_FALSE(delete_layer_prompt::intercept(*d.c.app, "layer.delete", obj({{"__trash", "yes"}})).has_value());
  EXPECT_FALSE(delete_layer_prompt::intercept(*d.c.app, "layer.merge", obj({{"__trash", true}})).has_value());
  d.c.app->automation_input = true;
  EXPECT_FALSE(delete_layer_prompt::intercept(*d.c.app, "layer.delete", obj({{"__trash", true}})).has_value());
  d.c.app->automation_input = false;
  ASSERT_TRUE(d.c.app->run("layer.delete", obj({})));
  EXPECT_EQ(d.st().doc->layers.size(), 6u) << "the menu's delete is not confirmed";
  EXPECT_EQ(d.prompt(), nullptr);
}

TEST(DeleteLayerPrompt, AStaleDocumentOrSelectionIsRefusedAndNothingIsDeleted) {
  struct Case {
    const char* change;
    std::string want;
  };
  const std::string changed = "The document or selected layers changed. Please request deletion again.";
  for (const Case& k : {Case{"selection", changed}, Case{"document", changed}, Case{"closed", "The document is closed"}}) {
    SCOPED_TRACE(k.change);
    DeleteLayers d;
    d.select({"B"});
    ASSERT_TRUE(d.trash());
    EXPECT_EQ(d.message(), "Delete layer \u2018B\u2019?");
    const std::uint64_t id = d.prompt()->id;
    const std::string what = k.change;
    if (what == "selection") d.select({"C"});
    if (what == "document") d.c.add("other", false);
    if (what == "closed") {
      ASSERT_TRUE(d.c.app->run("file.closeAll", obj({})));
    }
    const CommandResult r = dialogs::confirm(*d.c.app, id);
    EXPECT_EQ(r.error(), k.want);
    if (what == "selection") {
      EXPECT_EQ(d.st().doc->layers.size(), 7u);
    }
  }
  // A record naming another command is refused.
  DeleteLayers d;
  d.select({"B"});
  ASSERT_TRUE(d.trash());
  json::Object record = d.prompt()->fields;
  record["__command"] = "layer.merge";
  EXPECT_EQ(delete_layer_prompt::confirm(*d.c.app, record).error(), "Invalid delete command");
  record.erase("__command");
  EXPECT_EQ(delete_layer_prompt::confirm(*d.c.app, record).error(), "Missing delete command");
}

TEST(DeleteLayerPrompt, AMissingLayerIsAskedWithAnEmptyNameAndTheEngineRefuses) {
  DeleteLayers d;
  d.select({"B"});
  ASSERT_TRUE(d.trash({{"layer", 987654}}));
  EXPECT_EQ(d.message(), "Delete layer \u2018\u2019?");
  const CommandResult r = dialogs::confirm(*d.c.app, d.prompt()->id);
  EXPECT_FALSE(r);
  EXPECT_EQ(d.st().doc->layers.size(), 7u);
}

TEST(DeleteLayerPrompt, DontShowAgainIsRememberedOnlyOnConfirm) {
  DeleteLayers d;
  d.select({"F"});
  auto remembered = [&] { return d.c.app->session->prefs->dialogs.contains(delete_layer_prompt::kRememberKey); };
  // Ticked, then cancelled: nothing remembered.
  ASSERT_TRUE(d.trash());
  d.c.app->ui.dialogs.back().fields["skip"] = true;
  ASSERT_TRUE(dialogs::cancel(*d.c.app, d.prompt()->id));
  EXPECT_FALSE(remembered());
  // Ticked and confirmed: remembered; the preferences file could not be written, which
  // the status line says while the delete stands.
  d.c.app->services.store_prefs_text = [](std::string_view) -> std::optional<std::string> { return "the disk is full"; };
  ASSERT_TRUE(d.trash());
  d.c.app->ui.dialogs.back().fields["skip"] = true;
  ASSERT_TRUE(dialogs::confirm(*d.c.app, d.prompt()->id));
  EXPECT_TRUE(remembered());
  EXPECT_EQ(d.st().doc->layers.size(), 6u);
  EXPECT_EQ(d.c.app->ui.status, "Layer deleted, but confirmation preference could not be saved: the disk is full");
  EXPECT_TRUE(d.c.app->ui.status_is_error);
  // Written once the store works: the entry is in the file's text.
  std::string stored;
  d.c.app->services.store_prefs_text = [&](std::string_view text) -> std::optional<std::string> {
    stored = text;
    return std::nullopt;
  };
  d.select({"E"});
  d.c.app->session->edit_prefs([](prefs::Preferences& p) { p.dialogs.clear(); });
  ASSERT_TRUE(d.trash());
  d.c.app->ui.dialogs.back().fields["skip"] = true;
  ASSERT_TRUE(dialogs::confirm(*d.c.app, d.prompt()->id));
  EXPECT_NE(stored.find("\"layer.delete.confirmation\""), std::string::npos) << stored;
  // From now on the trash control deletes at once.
  d.select({"D"});
  ASSERT_TRUE(d.trash());
  EXPECT_EQ(d.prompt(), nullptr);
  EXPECT_EQ(d.st().doc->layers.size(), 4u);
}

// ---- Job progress ------------------------------------------------------------------------

TEST(JobProgress, PercentagesElapsedTimesAndTheBar) {
  struct Pct {
    float progress;
    const char* want;
  };
  for (const Pct& p : {Pct{0.0f, ""}, Pct{-1.0f, ""}, Pct{0.004f, "0%"}, Pct{0.42f, "42%"}, Pct{1.0f, "100%"}})
    EXPECT_EQ(jobs_ui::percent_text(p.progress), p.want) << p.progress;
  struct Elapsed {
    double ms;
    const char* want;
  };
  for (const Elapsed& e : {Elapsed{-5.0, "0.0 s"}, Elapsed{1234.0, "1.2 s"}, Elapsed{59999.0, "60.0 s"},
                           Elapsed{60000.0, "1:00"}, Elapsed{125400.0, "2:05"}})
    EXPECT_EQ(jobs_ui::elapsed_text(e.ms), e.want) << e.ms;
  const ui::Rect r{{10.0f, 0.0f}, {110.0f, 8.0f}};
  using Span = std::optional<std::pair<float, float>>;
  EXPECT_EQ(jobs_ui::bar_span(r, true, 0.004f, 0.0), (Span{{10.0f, 18.0f}})) << "never narrower than high";
  EXPECT_EQ(jobs_ui::bar_span(r, true, 1.0f, 0.0), (Span{{10.0f, 110.0f}}));
  EXPECT_EQ(jobs_ui::bar_span(r, true, 7.0f, 0.0), (Span{{10.0f, 110.0f}}));
  // The sweep: a segment of 30 enters at the left edge and leaves at the right, once per
  // 1.25 s.
  EXPECT_EQ(jobs_ui::bar_span(r, false, 0.0f, 0.0), std::nullopt);
  EXPECT_EQ(jobs_ui::bar_span(r, false, 0.0f, 0.625), (Span{{45.0f, 75.0f}}));
  EXPECT_EQ(jobs_ui::bar_span(r, false, 0.0f, 0.625 + 1.25), (Span{{45.0f, 75.0f}}));
  EXPECT_EQ(jobs_ui::bar_span(r, false, 0.0f, 0.125), (Span{{10.0f, 23.0f}}));
}

TEST(JobProgress, TheDialogWaitsAQuarterSecondAndItsCancelReachesTheJob) {
  g_closing_gate = std::make_shared<std::latch>(1);
  ClosingApp c(true);
  jobs_ui::install_progress(c.app->seams);
  c.add("doc", false);
  const CommandResult started = c.app->run("test.closing.job", obj({}));
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(c.app->session->jobs->running.size(), 1u);
  Running& job = c.app->session->jobs->running.front();
  // The job's start moved back on the clock the session reads.
  job.started_ms = jobs::now_ms() - 200.0;
  EXPECT_EQ(jobs_ui::dialog_job(*c.app), std::nullopt) << "200 ms: no dialog";
  job.started_ms = jobs::now_ms() - 300.0;
  EXPECT_EQ(jobs_ui::dialog_job(*c.app), job.id) << "300 ms: the dialog";
  // Another document in front: no dialog.
  c.add("other", false);
  EXPECT_EQ(jobs_ui::dialog_job(*c.app), std::nullopt);
  ASSERT_TRUE(c.app->session->set_active(0));
  // The dialog's Cancel, found where the frame reported it, cancels the job.
  ui::FullOutput out = c.frame();
  out = c.frame();
  const ui::AccessNode* cancel = nullptr;
  for (const ui::AccessNode& n : out.accessibility)
    if (n.label == "Cancel") cancel = &n;
  ASSERT_NE(cancel, nullptr);
  const ui::Vec2 at{(cancel->rect.min.x + cancel->rect.max.x) * 0.5f, (cancel->rect.min.y + cancel->rect.max.y) * 0.5f};
  (void)c.frame({ui::event::PointerMoved{at}});
  (void)c.frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  (void)c.frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  EXPECT_TRUE(c.app->session->jobs->running.empty() || c.app->session->jobs->running.front().ctx.is_cancelled());
  EXPECT_EQ(c.app->ui.status, "Cancelled Held");
  g_closing_gate->count_down();
  c.settle();
  EXPECT_EQ(jobs_ui::dialog_job(*c.app), std::nullopt);
}

TEST(JobProgress, AnOpenCardGrowsAtOnceWithItsMessageAndSettlesBack) {
  g_closing_gate = std::make_shared<std::latch>(1);
  ClosingApp c(true);
  document_area::install(c.app->seams);
  c.add("doc", false);
  ASSERT_TRUE(c.app->run("test.closing.job", obj({})));
  Running& job = c.app->session->jobs->running.front();
  // The job stands for a document being opened, the one in front.
  OpenTab tab;
  tab.name = "big.psd";
  tab.job = job.id;
  c.app->jobs.opens.push_back(tab);
  c.app->jobs.focus = job.id;
  const ui::Id remembered = ui::Id::from_salt("job-open-card").with(job.id);
  auto height = [&] {
    const float* h = c.ctx.memory().get_temp<float>(remembered);
    return h != nullptr ? *h : 0.0f;
  };
  (void)c.frame();
  EXPECT_EQ(height(), 0.0f) << "one line fits the card's least height: nothing remembered";
  job.ctx.progress(std::string(300, 'x') + " reading layers and channels of a very large file", 0.0f);
  (void)c.frame();
  const float grown = height();
  EXPECT_GT(grown, 132.0f) << "a wrapped message makes the card taller at once";
  (void)c.frame();
  EXPECT_EQ(height(), grown) << "and it stays so";
  job.ctx.progress("Decoding", 0.5f);
  (void)c.frame();
  EXPECT_EQ(height(), 132.0f) << "a shorter message: the card settles back a frame later";
  c.app->jobs.opens.clear();
  c.app->jobs.focus.reset();
  g_closing_gate->count_down();
  c.settle();
}

// ---- Enable rules ------------------------------------------------------------------------

Document closing_background_doc() {
  return Document::with_background("d", 4, 4, ColorMode::Rgb, SampleType::U8,
                                   Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
}

TEST(EnableRules, TheTableOverDocumentsBuiltThroughDispatch) {
  ClosingApp c;
  auto off = [&](std::string_view id) { return enable_rules::disabled(*c.app, id); };
  EXPECT_FALSE(off("layer.flattenImage")) << "no document: nothing disabled here";
  // A new document: only the Background.
  c.add("doc", false);
  for (const char* id : {"layer.mergeVisible", "layer.flattenImage", "layer.mergeLayers", "layer.rasterize.allLayers",
                         "layer.delete.hiddenLayers", "layer.layerMask.revealAll", "layer.arrange.bringForward",
                         "layer.mergeDown", "edit.freeTransform", "edit.transform.scale", "layer.rasterize.type",
                         "layer.layerStyle.dropShadow", "layer.layerStyle.copyLayerStyle", "layer.createClippingMask"})
    EXPECT_TRUE(off(id)) << id;
  for (const char* id : {"edit.transform.again", "layer.layerStyle.globalLight", "layer.layerStyle.hideAllEffects",
                         "layer.duplicate", "image.invert"})
    EXPECT_FALSE(off(id)) << id;
  // With a selection the Background can be transformed.
  ASSERT_TRUE(c.app->run("select.all", obj({})));
  EXPECT_FALSE(off("edit.freeTransform"));
  // A path selected for Free Transform: enabled whatever else holds.
  ASSERT_TRUE(c.app->run("select.deselect", obj({})));
  c.app->seams.free_transform_path = [](const BrevantoApp&) { return true; };
  EXPECT_FALSE(off("edit.freeTransform"));
  c.app->seams.free_transform_path = nullptr;
  // A second layer: no longer Background only; a hidden layer enables Delete Hidden.
  ASSERT_TRUE(c.app->run("layer.new.layer", obj({{"name", "top"}})));
  EXPECT_FALSE(off("layer.flattenImage"));
  EXPECT_FALSE(off("layer.arrange.sendBackward")) << "the top layer is not the Background";
  EXPECT_TRUE(off("layer.rasterize.type")) << "a pixel layer is not text";
  EXPECT_TRUE(off("layer.rasterize.layer")) << "a pixel layer without a vector mask";
  EXPECT_TRUE(off("layer.combineShapes.unite"));
  EXPECT_TRUE(off("layer.delete.hiddenLayers"));
  ASSERT_TRUE(c.app->run("layer.setProps", obj({{"visible", false}}))) << c.app->ui.status;
  EXPECT_FALSE(off("layer.delete.hiddenLayers"));
}

// Clear Layer Style is greyed while the active layer has no effects, in the menus and in
// the command palette alike (the palette lists the menus' items with their state), and
// offered again once the layer has one.
TEST(EnableRules, ClearLayerStyleIsGreyedWithoutEffectsInTheMenusAndThePalette) {
  ClosingApp c;
  c.add("doc", false);
  ASSERT_TRUE(c.app->run("layer.new.layer", obj({{"name", "top"}})));
  const auto palette_row = [&]() -> std::optional<bool> {
    const std::vector<menus::MenuItem> items = menus::menu_items(*c.app);
    for (const palette::Entry& e : palette::entries(items, "Clear Layer Style", {}))
      if (e.id == "layer.layerStyle.clear") return e.enabled;
    return std::nullopt;
  };
  EXPECT_TRUE(enable_rules::disabled(*c.app, "layer.layerStyle.clear"));
  EXPECT_EQ(palette_row(), std::optional<bool>(false));
  auto shadow = c.app->session->dispatch("layer.layerStyle.dropShadow", obj({}), false);
  ASSERT_TRUE(shadow) << shadow.error().message();
  EXPECT_FALSE(enable_rules::disabled(*c.app, "layer.layerStyle.clear"));
  EXPECT_EQ(palette_row(), std::optional<bool>(true));
}

TEST(EnableRules, BackgroundOnlyNeedsTheFlagTheNameAndPixels) {
  Document doc = closing_background_doc();
  EXPECT_TRUE(enable_rules::background_only(doc));
  EXPECT_TRUE(enable_rules::is_background(doc, doc.layers.front()));
  doc.layers.front().locks.transparency = false;
  doc.layers.front().locks.position = false;
  EXPECT_FALSE(enable_rules::background_only(doc)) << "a pixel layer named Background without the flag";
  EXPECT_FALSE(enable_rules::disabled_for(doc, &doc.layers.front(), "layer.flattenImage"));
  EXPECT_FALSE(enable_rules::disabled_for(doc, &doc.layers.front(), "layer.layerMask.revealAll"));
}

TEST(EnableRules, SelectionModesAskTheSelectedLayers) {
  Document doc = closing_background_doc();
  Layer text = Layer::create("T", LayerContent(TextLayer{}));
  Layer lower = Layer::raster("low", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Layer upper = Layer::raster("up", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const LayerId bg = doc.layers.front().id;
  doc.layers.push_back(lower);
  doc.layers.push_back(upper);
  doc.layers.push_back(text);
  using enable_rules::disabled_for_selection;
  const std::vector<LayerId> text_and_pixels{lower.id, text.id};
  EXPECT_FALSE(disabled_for_selection(doc, text_and_pixels, lower.id, "layer.rasterize.type"))
      << "any selected layer: the text layer passes";
  EXPECT_TRUE(disabled_for_selection(doc, std::vector<LayerId>{lower.id}, lower.id, "layer.rasterize.type"));
  // Clipping: the lowest selected layer is never asked.
  EXPECT_TRUE(disabled_for_selection(doc, std::vector<LayerId>{lower.id, bg}, lower.id, "layer.createClippingMask") ==
              enable_rules::disabled_for(doc, doc.layer(bg), "layer.createClippingMask"));
  EXPECT_FALSE(disabled_for_selection(doc, std::vector<LayerId>{bg, upper.id}, bg, "layer.createClippingMask"));
  EXPECT_TRUE(disabled_for_selection(doc, std::vector<LayerId>{upper.id, bg}, upper.id, "layer.createClippingMask"));
  // Hide All over three layers that all have masks.
  for (Layer& l : doc.layers)
    if (l.id != bg) l.mask = LayerMask::reveal_all();
  EXPECT_TRUE(disabled_for_selection(doc, std::vector<LayerId>{lower.id, upper.id, text.id}, lower.id,
                                     "layer.layerMask.hideAll"));
  doc.layers[1].mask = {};
  EXPECT_FALSE(disabled_for_selection(doc, std::vector<LayerId>{lower.id, upper.id, text.id}, lower.id,
                                      "layer.layerMask.hideAll"));
}

TEST(EnableRules, TextDistortionsFollowThePaintTarget) {
  ClosingApp c;
  c.add("doc", false);
  DocState& st = *c.app->session->active_state();
  Document doc = *st.doc;
  Layer text = Layer::create("Title", LayerContent(TextLayer{}));
  text.mask = LayerMask::reveal_all();
  const LayerId id = text.id;
  doc.layers.push_back(std::move(text));
  st.doc = std::make_shared<const Document>(std::move(doc));
  st.active_layer = id;
  st.selected = {id};
  auto off = [&](std::string_view cmd) { return enable_rules::disabled(*c.app, cmd); };
  // The layer's own pixels: distortions of the text are refused, other transforms not.
  EXPECT_TRUE(off("edit.transform.distort"));
  EXPECT_TRUE(off("edit.transform.splitWarpCrosswise"));
  EXPECT_FALSE(off("edit.transform.scale"));
  EXPECT_FALSE(off("layer.rasterize.type")) << "a text layer rasterizes";
  // Its layer mask targeted, or the quick mask on: allowed.
  c.app->ui.mask_targeted = true;
  EXPECT_FALSE(off("edit.transform.distort"));
  c.app->ui.mask_targeted = false;
  Document quick = *st.doc;
  quick.quick_mask = AlphaChannel{};
  st.doc = std::make_shared<const Document>(std::move(quick));
  EXPECT_FALSE(off("edit.transform.distort"));
  EXPECT_FALSE(off("edit.transform.perspective"));
}

}  // namespace closing_prompts_test
}  // namespace brevanto::interface
