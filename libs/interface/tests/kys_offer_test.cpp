// The start-up offer to import another editor's keyboard shortcut set, with a fake finder:
// each state of the offer (own overrides, a set equal to the defaults, an unreadable set,
// Don't Import, Import through the Keyboard Shortcuts dialog's confirmation and the
// notice's count), no finder and a finder that finds nothing; the window's buttons through
// headless frames; and the desktop finder over a home folder made for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/shortcut_import/offer.hpp"
#include "interface/program/control/inspect.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::kys_import {
namespace {
namespace kys_offer_test {

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// The parse result is dereferenced without a check, so the text has to be valid JSON. The callers
// pass literals, or text joined here from literals and the path in kFound.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Both commands differ from the built-in shortcuts, so the offer counts 2 changes. The root's
// filename attribute carries a folder, and the offer shows its last part, "My Set".
const std::string kSet = R"(<?xml version="1.0"?>
<photoshop-keyboard-shortcuts filename="Sets/My Set">
  <command name="Save As..."><shortcut>Cmd+Alt+Shift+S</shortcut></command>
  <command name="Open..."><shortcut>F9</shortcut></command>
</photoshop-keyboard-shortcuts>)";
// Open has its built-in shortcut here, so start-up finds nothing to offer. It is still a
// well-formed set, which the desktop finder test relies on.
const std::string kDefaultsOnly = R"(<photoshop-keyboard-shortcuts>
  <command name="Open..."><shortcut>Cmd+O</shortcut></command>
</photoshop-keyboard-shortcuts>)";

// Start-up runs in the constructor, so a test can look at the offer at once. The finder and the
// notice hook capture this, so a Bench has to stay where it was built and must not be copied or
// moved.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::pair<std::string, std::string>> notices;
  int asked = 0;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;
  double time = 1.0;

  // `found`: what the finder answers (nothing: it finds nothing); `finder`: whether the
  // host has one; `overrides` are the user's own shortcuts before start-up.
  Bench(std::optional<std::pair<std::string, std::string>> found, bool finder = true,
        prefs::TextMap overrides = {}, bool settled = false) {
    Services services;
    // Without a finder the service stays empty, which is a different case from a finder that
    // answers nullopt.
    if (finder)
      services.shortcut_set_finder = [this, found] {
        ++asked;
        return found;
      };
    Seams seams;
    // The recording post_notice is set after install, so nothing install puts into the seams can
    // replace it.
    install(seams);
    seams.post_notice = [this](BrevantoApp&, std::string_view title, std::string_view body, int) {
      notices.emplace_back(std::string(title), std::string(body));
    };
    auto session = std::make_unique<Session>();
    // Overrides and the earlier answer go into the preferences before create_app, because the
    // decision about the offer is made while the application is created.
    session->prefs->shortcuts = std::move(overrides);
    if (settled) session->prefs->dialogs["otherEditorShortcuts"] = parse(R"({"imported":false,"source":"x"})");
    app = create_app(std::move(session), std::move(services), std::move(seams));
  }
  // "-" stands for no record. It is not valid JSON, so it cannot be mistaken for the compact text
  // of a stored answer.
  std::string record() const {
    const auto it = app->session->prefs->dialogs.find("otherEditorShortcuts");
    return it == app->session->prefs->dialogs.end() ? "-" : json::write_compact(it->second);
  }
  // Runs one headless pass with the offer as its sole content and keeps that pass's accessibility
  // nodes, replacing the previous ones. The clock moves on by half a second per pass.
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {1000.0f, 700.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) { show_offer(*app, u); }).accessibility;
  }
  // Gives the first node whose label matches in full, or null. The pointer leads into access, so
  // it is good until the next frame call.
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  void click(std::string_view label) {
    const ui::AccessNode* n = node(label);
    ASSERT_NE(n, nullptr) << label;
    // The centre is copied out before the first frame, since that frame replaces access and leaves
    // n dangling. The press and the release go into separate passes, and the empty pass after them
    // refreshes access with what the click led to.
    const ui::Vec2 p = n->rect.center();
    frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    frame({});
  }
};

// Built from kSet, which is defined above it in the same file and so is initialised first.
const std::pair<std::string, std::string> kFound{"/home/u/Library/Preferences/Editor/Keyboard Shortcuts.psp", kSet};

TEST(KysOffer, StatesWithoutAWindow) {
  struct Row {
    std::string what;
    std::optional<std::pair<std::string, std::string>> found;
    bool finder;
    prefs::TextMap overrides;
    std::string record;
    std::string status;
  };
  // The common tail of the expected records, with the source key and the closing brace. The rows
  // put the opening brace and the imported flag before it.
  const std::string source = R"("source":")" + kFound.first + R"("})";
  const Row rows[] = {
      {"own overrides", kFound, true, {{"file.new", "F2"}}, R"({"imported":false,)" + source, ""},
      {"a set equal to the defaults", std::pair{kFound.first, kDefaultsOnly}, true, {}, R"({"imported":false,)" + source, ""},
      {"an unreadable set", std::pair{kFound.first, std::string("<nothing/>")}, true, {},
       R"({"imported":false,)" + source, "The keyboard shortcut set was not imported: "},
      {"no finder", kFound, false, {}, "-", ""},
      {"nothing found", std::nullopt, true, {}, "-", ""},
  };
  for (const Row& r : rows) {
    Bench b(r.found, r.finder, r.overrides);
    EXPECT_EQ(b.app->kys_offer, nullptr) << r.what;
    // The expected record is parsed and written again, so spacing in a row's text cannot cause a
    // mismatch. "-" is passed through unparsed.
    EXPECT_EQ(b.record(), r.record == "-" ? "-" : json::write_compact(parse(r.record))) << r.what;
    // An empty expected status is a prefix of any text, so for those rows the error flag checked
    // next is what tells them apart from the unreadable set.
    EXPECT_TRUE(b.app->ui.status.starts_with(r.status)) << r.what << ": " << b.app->ui.status;
    EXPECT_EQ(b.app->ui.status_is_error, !r.status.empty()) << r.what;
    EXPECT_EQ(b.app->session->prefs->shortcuts, r.overrides) << r.what;
  }
  // A settled offer does not even ask the finder.
  Bench settled(kFound, true, {}, true);
  // The stored answer has another source, "x", and still settles the matter: the record's presence
  // counts, not which set it was about.
  EXPECT_EQ(settled.asked, 0);
  EXPECT_EQ(settled.app->kys_offer, nullptr);
}

TEST(KysOffer, DontImportStoresTheAnswerOnly) {
  Bench b(kFound);
  ASSERT_NE(b.app->kys_offer, nullptr);
  EXPECT_EQ(b.app->kys_offer->set_name, "My Set");
  EXPECT_EQ(b.app->kys_offer->count, 2u);
  EXPECT_EQ(b.record(), "-");  // nothing stored while the offer waits
  b.frame({});
  b.frame({});
  ASSERT_NE(b.node("Brevanto found your keyboard shortcut set My Set from another image editor on this computer: 2 of "
                   "its shortcuts differ from Brevanto's. Import it?"),
            nullptr);
  // The inspection snapshot names the offer while its window shows, and null once settled.
  const json::Value shown = control::inspect(*b.app, b.ctx);
  ASSERT_NE(shown.find("kysOffer"), nullptr);
  EXPECT_EQ(json::write_compact(*shown.find("kysOffer")),
            json::write_compact(json::Value(json::Object{{"changes", 2}, {"set", "My Set"}, {"source", kFound.first}})));
  // Taken before the click, so the later comparison shows that storing the answer raised the
  // revision by exactly one.
  const std::uint64_t revision = b.app->session->prefs_revision;
  b.click("Don't Import");
  EXPECT_EQ(b.app->kys_offer, nullptr);
  EXPECT_EQ(*control::inspect(*b.app, b.ctx).find("kysOffer"), json::Value(nullptr));
  EXPECT_EQ(b.record(), json::write_compact(parse(R"({"imported":false,"source":")" + kFound.first + R"("})")));
  EXPECT_EQ(b.app->session->prefs_revision, revision + 1);
  EXPECT_TRUE(b.app->session->prefs->shortcuts.empty());
  EXPECT_TRUE(b.notices.empty());
  b.frame({});
  EXPECT_EQ(b.node("Import"), nullptr);  // the window is gone
}

TEST(KysOffer, ImportStoresTheOverridesThroughTheDialogAndPostsTheCount) {
  Bench b(kFound);
  b.frame({});
  b.frame({});
  b.click("Import");
  EXPECT_EQ(b.app->kys_offer, nullptr);
  EXPECT_EQ(b.record(), json::write_compact(parse(R"({"imported":true,"source":")" + kFound.first + R"("})")));
  EXPECT_EQ(b.app->session->prefs->shortcuts.at("file.open"), "F9");
  EXPECT_EQ(b.app->session->prefs->shortcuts.at("file.saveAs"), "Cmd+Alt+Shift+S");
  ASSERT_EQ(b.notices.size(), 1u);
  EXPECT_EQ(b.notices[0].first, "Keyboard shortcuts imported");
  // The number in the notice is the size of the override map after the import, so the expected
  // text is built from the map and not from the offer's count.
  EXPECT_EQ(b.notices[0].second,
            "Your keyboard shortcut set My Set is in use here: " +
                std::to_string(b.app->session->prefs->shortcuts.size()) +
                " shortcuts differ from the defaults. Edit › Keyboard Shortcuts shows them; Reset All to Defaults "
                "undoes this.");
  EXPECT_TRUE(b.app->ui.dialogs.empty()) << "the Keyboard Shortcuts dialog was confirmed";
}

// With no filename attribute the name falls back to the last part of the path, extension included.
TEST(KysOffer, ASetWithoutItsOwnNameIsNamedByItsFile) {
  Bench b(std::pair{std::string("/home/u/Library/Preferences/E/Keyboard Shortcuts.psp"),
                    std::string(R"(<photoshop-keyboard-shortcuts><command name="Open..."><shortcut>F9</shortcut></command></photoshop-keyboard-shortcuts>)")});
  ASSERT_NE(b.app->kys_offer, nullptr);
  EXPECT_EQ(b.app->kys_offer->set_name, "Keyboard Shortcuts.psp");
  EXPECT_EQ(b.app->kys_offer->count, 1u);
}

TEST(KysOffer, TheDesktopFinderLooksUnderLibraryPreferences) {
  testing::TempDir dir("brevanto-kys-home");
  const std::filesystem::path prefs = dir.path / "Library" / "Preferences";
  // A null home is accepted and finds nothing.
  EXPECT_EQ(find_in_home(nullptr), std::nullopt);
  EXPECT_EQ(find_in_home(dir.path.c_str()), std::nullopt);  // no such folder
  std::filesystem::create_directories(prefs / "A Editor");
  std::filesystem::create_directories(prefs / "B Editor");
  std::filesystem::create_directories(prefs / "C Editor");
  std::ofstream(prefs / "A Editor" / "Keyboard Shortcuts.psp") << "<other-root/>";  // not a set
  std::ofstream(prefs / "C Editor" / "Keyboard Shortcuts.psp") << kDefaultsOnly;
  std::ofstream(prefs / "B Editor" / "Keyboard Shortcuts.psp") << kSet;
  // A comes first by name but holds another root element, so it is passed over. C was written
  // before B, yet B is expected: the order follows the folder names and not the order of writing.
  const auto found = find_in_home(dir.path.c_str());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, (prefs / "B Editor" / "Keyboard Shortcuts.psp").string());
  EXPECT_EQ(found->second, kSet);
  // A file that is not UTF-8 text is passed over.
  std::ofstream(prefs / "B Editor" / "Keyboard Shortcuts.psp", std::ios::trunc) << "<photoshop-keyboard-shortcuts>\xff";
  // The byte 0xff cannot occur in UTF-8, so B is no longer a candidate and the search goes on to
  // C. That C holds just a default shortcut does not matter to the finder.
  EXPECT_EQ(find_in_home(dir.path.c_str())->first, (prefs / "C Editor" / "Keyboard Shortcuts.psp").string());
}

}  // namespace kys_offer_test
}  // namespace
}  // namespace brevanto::interface::kys_import
