// The File menu's dialogs: the invoke table (declines, forms with their fields, titles and
// defaults, Print Settings, Save for Web, the script pick), the two guarded faults (Create
// Droplet's file name, a script given as a parameter), and the confirmations through the
// command road, whose file commands are a stand-in here (order, arguments, status text);
// and each dialog's headless frame checked by pixels against a reference drawn from the
// same widgets.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <semaphore>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <fstream>

#include "base/testing/cpu_time.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "cms/icc/profile.hpp"
#include "engine/commands/color/installed_profiles.hpp"
#include "engine/commands/print/print_cmds.hpp"
#include "engine/commands/image_assets/web_cmds.hpp"
#include "engine/inspect/build_info.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_ui/file_fields.hpp"
#include "interface/files/file_ui/file_forms.hpp"
#include "interface/files/file_ui/file_ui.hpp"
#include "interface/files/file_ui/web_panes.hpp"
#include "interface/files/file_ui/web_preview.hpp"
#include "base/cache_registry.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/dialogs/credits/credits_ui.hpp"
#include "interface/dialogs/host/dialog_body.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/kit/theme/fonts.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace file_ui_test {

// The commands the road ran, with their parameters, and what the stand-in answers.
struct FileRoad {
  // Each entry is a command id with the parameters it was called with, in call order. Tests read
  // it by index, so a command that starts to run earlier than before shifts the indexes the later
  // checks use.
  std::vector<std::pair<std::string, json::Value>> ran;
  // The host's file dialogs, when the app has them: the requests shown and their replies.
  std::vector<file_dialog::FileDialogRequest> asked;
  // Filled in step with asked, but answer_dialog takes replies off the front while asked keeps
  // growing. After one answer the two lengths differ: the newest request is asked.back(), and the
  // oldest one still unanswered belongs to replies.front().
  std::deque<file_dialog::FileDialogReply> replies;
  // The default answer is success with an empty object. The lambda in file_app reads this member
  // at the moment a command runs, so a test may replace it between two commands of the same app.
  std::function<CommandResult(std::string_view, const json::Value&)> answer = [](std::string_view, const json::Value&) {
    return CommandResult(json::Value(json::Object{}));
  };
};

// Builds an app on a new session without documents. The road is shared because the lambdas stored
// in the app capture it and may be called for as long as the app lives. With dialogs left false no
// file dialog service is set, which is how the tests reach the "cancelled" answers.
std::unique_ptr<BrevantoApp> file_app(std::shared_ptr<FileRoad> road, bool dialogs = false) {
  Seams seams;
  Services services;
  if (dialogs) {
    file_dialog::install(seams);
    // Only stores the request and its reply. Nothing is sent back here, so the dialog counts as
    // open until answer_dialog sends something, and a test can look at the app in between.
    services.file_dialog_service = [road](file_dialog::FileDialogRequest request, file_dialog::FileDialogReply reply) {
      road->asked.push_back(std::move(request));
      road->replies.push_back(std::move(reply));
    };
  }
  // The file commands of the print, web export and script subsystems are a stand-in at the
  // road's first step.
  seams.delete_layer_prompt = [road](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
    // Returning nullopt lets the command go on down the road, so commands outside "file." still
    // reach the engine. A file command is recorded before it is answered, so one that fails also
    // counts as having run.
    if (!id.starts_with("file.")) return std::nullopt;
    road->ran.emplace_back(std::string(id), p);
    return road->answer(id, p);
  };
  return create_app(std::make_unique<Session>(), std::move(services), seams);
}

// The user's answer to the file dialog shown last (none: cancelled), delivered by a frame's
// poll as the program's frames deliver it.
void answer_dialog(BrevantoApp& app, FileRoad& road, ui::Context& ctx, std::optional<file_dialog::FileDialogAnswer> a) {
  file_dialog::poll(app, ctx);  // the filed request reaches the dialog service
  // An ASSERT in a helper returns from the helper only. The calling test goes on, so its later
  // checks may fail as well when no reply was waiting.
  ASSERT_FALSE(road.replies.empty());
  // The reply is moved out and its slot removed before it is sent, so the queue holds nothing but
  // unanswered replies, even if the answer leads to a further dialog.
  file_dialog::FileDialogReply reply = std::move(road.replies.front());
  road.replies.pop_front();
  std::move(reply).send(std::move(a));
  // This second poll is where the app takes the answer up. It lets a caller check road.ran, the
  // status line and the active document as soon as the helper returns.
  file_dialog::poll(app, ctx);
}

// A path of nullopt makes a document that was never saved. The default size of 64 x 48 is also
// written out in web_reference as "W: 64 px   H: 48 px", so changing it here breaks the pixel
// comparison there.
void add_doc(BrevantoApp& app, std::string name, std::optional<std::string> path, std::uint32_t w = 64,
             std::uint32_t h = 48) {
  app.session->add_document(Document::create(name, w, h, ColorMode::Rgb, SampleType::U8), std::move(path));
}

// Finds the dialog whose id the command answered with, and returns a reference into the app's own
// dialog list. The reference lasts only while that list is unchanged, so a test that opens or
// closes dialogs afterwards must take a copy.
const json::Object& record_of(const BrevantoApp& app, const CommandResult& r) {
  // Nothing is checked on the way: the result must be a success holding a non-negative whole
  // number under "dialog". Tests pass a result here only where the dialog is expected to open.
  const std::uint64_t id = *r->find("dialog")->if_number()->as_u64();
  for (const Dialog& d : app.ui.dialogs)
    if (d.id == id) return d.fields;
  ADD_FAILURE() << "no dialog " << id;
  // A static empty record gives the returned reference something to refer to after the failure was
  // noted. Looking up a key in it with at() then throws, which ends the test.
  static const json::Object none;
  return none;
}

// Builds a JSON array in the order given. The tests compare choice lists as whole arrays, so the
// order of the words is checked along with the words themselves.
json::Value words(std::initializer_list<const char*> list) {
  json::Array a;
  for (const char* w : list) a.emplace_back(w);
  return json::Value(std::move(a));
}

// An empty optional from invoke means that the dialogs leave the command alone, which lets it go
// on to the engine. A result, even one holding an error, means the command was dealt with here.
// Many tests below rest on this difference.
TEST(FileUiInvoke, DeclinesWithParametersAndForIdsItDoesNotKnow) {
  auto app = file_app(std::make_shared<FileRoad>());
  add_doc(*app, "a.png", "/pics/a.png");
  // The one parameter is "copies" for all the ids, although it belongs to printing. That the
  // parameters are not empty is what decides; whether the command knows the key is not asked at
  // this point.
  for (const char* id : {"file.print", "file.printOneCopy", "file.export.saveForWebLegacy", "file.package",
                         "file.automate.contactSheetII", "file.scripts.statistics", "file.automate.createDroplet",
                         "file.export.pathsToVectorFile", "file.scripts.scriptEventsManager",
                         "file.export.exportPreferences"})
    EXPECT_FALSE(file_ui::invoke(*app, id, json::Value(json::Object{{"copies", 2}})).has_value()) << id;
  // An id these dialogs do not know is declined even without parameters, the case in which a known
  // id would open its form.
  EXPECT_FALSE(file_ui::invoke(*app, "file.open", json::Value()).has_value());
  EXPECT_TRUE(app->ui.dialogs.empty());
  // {} and null open the dialog.
  EXPECT_TRUE(file_ui::invoke(*app, "file.print", json::Value(json::Object{})).has_value());
  // The second call opens a second dialog although the first is still open, hence the count of two
  // below. Opening is not limited to one dialog per command.
  EXPECT_TRUE(file_ui::invoke(*app, "file.print", json::Value()).has_value());
  EXPECT_EQ(app->ui.dialogs.size(), 2u);
}

// Export Preferences without parameters is the Preferences dialog on its Export section,
// answered by the Preferences module's row; with parameters it goes to the engine.
TEST(FileUiInvoke, ExportPreferencesOpensThePreferencesExportSection) {
  auto app = file_app(std::make_shared<FileRoad>());
  // Null and the empty object both mean that no parameters were given. Each pass must open a
  // dialog of its own, so the count after the loop is two.
  for (const json::Value& none : {json::Value(), json::Value(json::Object{})}) {
    const std::optional<CommandResult> r = prefs_ui::invoke(*app, "file.export.exportPreferences", none);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value()) << r->error();
    ASSERT_FALSE(app->ui.dialogs.empty());
    const Dialog& d = app->ui.dialogs.back();
    // The first star opens the optional, the second the command's result. The whole answer is
    // compared, so it must hold the new dialog's id and nothing else.
    EXPECT_EQ(**r, json::Value(json::Object{{"dialog", d.id}}));
    EXPECT_EQ(d.fields.at("__prefsui"), json::Value("prefs"));
    EXPECT_EQ(d.fields.at("section"), json::Value("export"));
  }
  EXPECT_EQ(app->ui.dialogs.size(), 2u);
  // One real parameter is enough to be declined, and the count checked next shows that declining
  // did not open a dialog on the side.
  EXPECT_FALSE(prefs_ui::invoke(*app, "file.export.exportPreferences", json::Value(json::Object{{"jpegQuality", 80}}))
                   .has_value());
  EXPECT_EQ(app->ui.dialogs.size(), 2u);
}

// The table holds five of the six forms. The sixth, Create Droplet, cannot open without a recorded
// action and has its own test further down.
TEST(FileUiInvoke, TheSixFormsOpenWithTheirTitlesDefaultsAndChoices) {
  auto app = file_app(std::make_shared<FileRoad>());
  add_doc(*app, "scan.final.psd", "/work/pics/scan.final.psd");
  // The fields column lists the visible keys only. The private keys, which begin with two
  // underscores, follow from the other columns and are added in the loop.
  struct Case {
    const char* id;
    const char* title;
    json::Object fields;
    json::Object choices;
  };
  // The folder and file defaults come from the active document. For /work/pics/scan.final.psd the
  // folder is /work/pics, and only the last extension is cut, so Export Paths proposes
  // /work/pics/scan.final.ai.
  const Case cases[] = {
      {"file.package", "Package", {{"dir", "/work/pics"}}, {}},
      {"file.automate.contactSheetII",
       "Contact Sheet II",
       {{"autoSpacing", true}, {"caption", true}, {"columns", 5}, {"depth", 8}, {"flatten", false},
        {"font", "Inter"}, {"fontSize", 12.0}, {"height", 10.0}, {"input", "/work/pics"}, {"mode", "rgb"},
        {"placeAcrossFirst", true}, {"resolution", 300.0}, {"rotateForBestFit", false}, {"rows", 6},
        {"units", "inches"}, {"width", 8.0}},
       {{"mode", words({"rgb", "gray", "cmyk", "lab"})}, {"units", words({"inches", "cm", "pixels"})}}},
      {"file.scripts.statistics",
       "Image Statistics",
       {{"align", false}, {"input", "/work/pics"}, {"mode", "median"}},
       {{"mode", words({"entropy", "kurtosis", "maximum", "mean", "median", "minimum", "range", "skewness",
                        "standardDeviation", "summation", "variance"})}}},
      {"file.export.pathsToVectorFile",
       "Export Paths to File",
       {{"path", "/work/pics/scan.final.ai"}, {"paths", "all"}},
       {{"paths", words({"all"})}}},
      {"file.scripts.scriptEventsManager",
       "Script Events Manager",
       {{"enabled", false}, {"event", "openDocument"}, {"name", ""}, {"script", ""}},
       {{"event", words({"startApplication", "newDocument", "openDocument", "saveDocument", "closeDocument",
                         "print", "export", "everything"})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<CommandResult> r = file_ui::invoke(*app, c.id, json::Value(json::Object{}));
    ASSERT_TRUE(r && *r);
    // The expected record is compared whole. A key added to a form, left out of it or given
    // another default fails here, so this table has to change together with the form.
    json::Object want = c.fields;
    want["__command"] = json::Value(c.id);
    want["__label"] = json::Value(c.title);
    want["__form"] = json::Value(true);
    want["__choices"] = json::Value(c.choices);
    EXPECT_EQ(json::Value(record_of(*app, *r)), json::Value(want));
    EXPECT_EQ(app->ui.dialogs.back().kind, DialogKind::Command);
  }
  // Integers stay integers, the other numbers are floats.
  const json::Object& sheet = app->ui.dialogs[1].fields;
  // Index 1 is the contact sheet, because the loop opened the forms in table order and left them
  // open. The kind of number is checked apart from its value since the command receives the number
  // as the form stored it.
  EXPECT_TRUE(sheet.at("columns").if_number()->is_integer());
  EXPECT_TRUE(sheet.at("width").if_number()->is_float());
}

TEST(FileUiInvoke, DocumentFolderAndBaseNameRules) {
  struct Case {
    std::optional<const char*> name;  // none: no document
    std::optional<const char*> path;
    const char* folder;
    const char* base;
  };
  // A backslash separates folders as a slash does, and a path without either gives ".". The folder
  // of /root.png is the empty text, not "/". Only the last extension goes, so a.b.c becomes a.b,
  // while .hidden is all extension and leaves an empty base name.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ".", "Untitled"},
      {"never saved.png", std::nullopt, ".", "never saved"},
      {"root.png", "/root.png", "", "root"},
      {".hidden", "C:\\pics\\.hidden", "C:\\pics", ""},
      {"a.b.c", "rel/dir/a.b.c", "rel/dir", "a.b"},
      {"plain", "plain", ".", "plain"},
  };
  for (const Case& c : cases) {
    auto app = file_app(std::make_shared<FileRoad>());
    if (c.name) add_doc(*app, *c.name, c.path ? std::optional<std::string>(*c.path) : std::nullopt);
    EXPECT_EQ(file_ui::document_folder(*app), c.folder) << c.name.value_or("(none)");
    EXPECT_EQ(file_ui::document_base_name(*app), c.base) << c.name.value_or("(none)");
  }
  // The root-folder file: the Export Paths default is a slash, the base name and ".ai";
  // a document never saved gives "./".
  auto app = file_app(std::make_shared<FileRoad>());
  // The empty folder of a root file is what makes this come out right: "" and "/" and "root.ai"
  // give /root.ai, where a folder of "/" would have doubled the slash.
  add_doc(*app, "root.png", "/root.png");
  EXPECT_EQ(record_of(*app, *file_ui::invoke(*app, "file.export.pathsToVectorFile", {})).at("path"),
            json::Value("/root.ai"));
  auto unsaved = file_app(std::make_shared<FileRoad>());
  add_doc(*unsaved, "new.png", std::nullopt);
  EXPECT_EQ(record_of(*unsaved, *file_ui::invoke(*unsaved, "file.export.pathsToVectorFile", {})).at("path"),
            json::Value("./new.ai"));
}

// The choices are "all", then "work" if there is a work path, then the saved paths in the
// document's order. The order is checked too, since Outline was added before Cut.
TEST(FileUiInvoke, ExportPathsOffersTheWorkPathAndTheSavedPaths) {
  auto app = file_app(std::make_shared<FileRoad>());
  Document doc = Document::create("p", 8, 8, ColorMode::Rgb, SampleType::U8);
  // An empty Path still counts as a work path. What matters is that the optional is set, not
  // whether the path has any points.
  doc.work_path = Path{};
  doc.paths.push_back(NamedPath{"Outline", Path{}, {}});
  doc.paths.push_back(NamedPath{"Cut", Path{}, {}});
  app->session->add_document(std::move(doc));
  const json::Object& r = record_of(*app, *file_ui::invoke(*app, "file.export.pathsToVectorFile", {}));
  EXPECT_EQ(r.at("__choices"), json::Value(json::Object{{"paths", words({"all", "work", "Outline", "Cut"})}}));
}

// File › Export › Paths to Vector File… is greyed while the document has no path, its
// reason the command's precondition; a work path or a saved path enables it.
TEST(FileUiInvoke, ExportPathsIsGreyedWithItsReasonWithoutPaths) {
  auto app = file_app(std::make_shared<FileRoad>());
  const std::string id = "file.export.pathsToVectorFile";
  // With no document at all the item is greyed for the more general reason. Adding a document
  // without paths keeps it greyed but changes the reason, which is checked below.
  EXPECT_FALSE(menus::is_enabled(*app, id));
  EXPECT_EQ(menus::disabled_reason(*app, id, "Paths to Vector File\u2026"), "no document open");
  add_doc(*app, "a.png", "/pics/a.png");
  EXPECT_FALSE(menus::is_enabled(*app, id));
  // Looks the item up in a menu built anew at each call, so it shows the app's present state. The
  // item is returned by value because the list it comes from is gone when the lambda returns.
  const auto row = [&] {
    for (const menus::MenuItem& item : menus::menu_items(*app))
      if (item.id == id) return item;
    return menus::MenuItem{};
  };
  EXPECT_FALSE(row().enabled);
  EXPECT_EQ(row().reason, "the document has no paths");
  // Each pass uses a new app whose document has just one kind of path, so either kind has to
  // enable the item without help from the other.
  for (const bool work : {true, false}) {
    auto with_paths = file_app(std::make_shared<FileRoad>());
    Document doc = Document::create("p", 8, 8, ColorMode::Rgb, SampleType::U8);
    if (work) doc.work_path = Path{};
    else doc.paths.push_back(NamedPath{"Outline", Path{}, {}});
    with_paths->session->add_document(std::move(doc));
    EXPECT_TRUE(menus::is_enabled(*with_paths, id)) << (work ? "work path" : "saved path");
  }
}

TEST(FileUiDroplet, NeedsAnActionAndNamesItsFileSafely) {
  auto app = file_app(std::make_shared<FileRoad>());
  add_doc(*app, "a.png", "/pics/a.png");
  // Without recorded actions the answer is a result holding an error, not an empty optional. The
  // command is therefore stopped here with a message instead of going on to the engine without
  // steps.
  EXPECT_EQ(file_ui::invoke(*app, "file.automate.createDroplet", {})->error(),
            "record an action in the Actions panel first");
  EXPECT_TRUE(app->ui.dialogs.empty());
  file_ui::RecordedActions recorded;
  recorded.actions = {{"First one", json::Array{json::Value("step")}}, {"Second", {}}, {"Third", {}}};
  // The lambda refers to the local variable, so the changes made to recorded below are seen by the
  // next invoke without installing the hook again.
  app->seams.file_menu.actions = [&recorded](const BrevantoApp&) { return recorded; };
  // No valid selection: the first action.
  recorded.selected = 7;
  // Taken as a copy, because the invocations further down add dialogs to the list the reference
  // would point into.
  json::Object r = record_of(*app, *file_ui::invoke(*app, "file.automate.createDroplet", {}));
  EXPECT_EQ(r.at("__label"), json::Value("Create Droplet"));
  EXPECT_EQ(r.at("name"), json::Value("First one"));
  // The default file is the document's folder, the action's name made fit for a file name, and the
  // extension. Here that gives /pics/First one.qvdroplet, the space being kept.
  EXPECT_EQ(r.at("path"), json::Value("/pics/First one.qvdroplet"));
  EXPECT_EQ(r.at("output"), json::Value("/pics/droplet-output"));
  EXPECT_EQ(r.at("format"), json::Value("same"));
  EXPECT_EQ(r.at("steps"), json::Value(json::Array{json::Value("step")}));
  EXPECT_EQ(r.at("__choices"), json::Value(json::Object{{"format", words({"same", "png", "jpg", "psd", "tiff"})}}));
  // The selection counts from zero, so 2 picks the action called Third. The 7 used before lies
  // outside the list of three and fell back to the first.
  recorded.selected = 2;
  EXPECT_EQ(record_of(*app, *file_ui::invoke(*app, "file.automate.createDroplet", {})).at("name"), json::Value("Third"));
  // An imported name cannot lead the default file out of the folder.
  struct Case {
    const char* name;
    const char* file;
  };
  // Separators and the tab become underscores, and outer spaces are trimmed. "../x" turns into
  // ".._x", which is one component and leads nowhere. A name that is empty or only dots after
  // trimming, such as "  ...  ", is replaced by "droplet".
  const Case cases[] = {{"../x", ".._x"},      {"..", "droplet"},   {".", "droplet"},  {"", "droplet"},
                        {"  ...  ", "droplet"}, {"a/b\\c", "a_b_c"}, {"/etc/passwd", "_etc_passwd"},
                        {"tab\there", "tab_here"}, {" Sharpen ", "Sharpen"}};
  for (const Case& c : cases) {
    EXPECT_EQ(file_ui::droplet_file_name(c.name), c.file) << c.name;
    // One action and no selection at all, so the first action is used. Together with the
    // out-of-range case above this covers both ways of having no valid selection.
    recorded.actions = {{c.name, {}}};
    recorded.selected.reset();
    const json::Object d = record_of(*app, *file_ui::invoke(*app, "file.automate.createDroplet", {}));
    const std::string path = *d.at("path").if_string();
    EXPECT_EQ(path, std::string("/pics/") + c.file + ".qvdroplet");
    // "/pics/" is six characters long, so the search starts just behind the folder's slash. Any
    // slash found from there on would mean a further folder level.
    EXPECT_EQ(path.find('/', 6), std::string::npos) << "one component below the folder: " << path;
    EXPECT_EQ(d.at("name"), json::Value(c.name)) << "the action keeps its name";
  }
}

TEST(FileUiScripts, AScriptGivenAsAParameterRunsOnlyThroughTheAutomationGate) {
  auto road = std::make_shared<FileRoad>();
  auto app = file_app(road);
  const json::Value given(json::Object{{"script", "app.quit()"}});
  // No gate: refused, and nothing ran.
  const std::optional<CommandResult> refused = file_ui::invoke(*app, "file.scripts.browse", given);
  // The refusal has to be a result holding an error. An empty optional would mean "not handled
  // here" and would send the script on to the command that runs it.
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error(), file_ui::kScriptGateRefusal);
  // The same through the menus' road.
  ui::Context ctx;
  // The gate must hold for callers that take the menus' road as well as for those that call the
  // dialog module directly, so the same parameters are sent down both.
  EXPECT_EQ(menus::invoke_unguarded(*app, ctx, "file.scripts.browse", given).error(), file_ui::kScriptGateRefusal);
  EXPECT_TRUE(road->ran.empty());
  // A gate that refuses this caller; one that allows it lets the command go on.
  bool allowed = false;
  // The lambda reads the local flag at each call, so setting it to true further down changes the
  // gate's answer without replacing the gate.
  app->seams.file_menu.scripts_allowed = [&allowed](const BrevantoApp&) { return allowed; };
  EXPECT_EQ(file_ui::invoke(*app, "file.scripts.browse", given)->error(), file_ui::kScriptGateRefusal);
  allowed = true;
  // Once allowed, the dialog module steps aside with an empty optional. The next line sends the
  // same command down the whole road, where it arrives with its parameters unchanged.
  EXPECT_FALSE(file_ui::invoke(*app, "file.scripts.browse", given).has_value());
  ASSERT_TRUE(menus::invoke_unguarded(*app, ctx, "file.scripts.browse", given));
  // Exactly one run: the refused attempts before it left nothing behind, so the allowed command is
  // the first entry.
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(road->ran[0].second, given);
}

TEST(FileUiScripts, TheScriptPickReadsTheFileAndRunsItsText) {
  {
    auto road = std::make_shared<FileRoad>();
    auto app = file_app(road);
    EXPECT_EQ(file_ui::invoke(*app, "file.scripts.browse", {})->error(), "cancelled") << "no open-file service";
  }
  auto road = std::make_shared<FileRoad>();
  auto app = file_app(road, true);
  ui::Context ctx;
  testing::TempDir dir;
  const std::string script = (dir.path / "tidy.jsx").string();
  // The byte 0xff can never occur in UTF-8, so the file is invalid on purpose. It is written in
  // binary mode to keep the bytes exactly as given.
  std::ofstream(script, std::ios::binary) << "alert('\xff ok')";
  const std::optional<CommandResult> r = file_ui::invoke(*app, "file.scripts.browse", json::Value(json::Object{}));
  ASSERT_TRUE(r && *r);
  // The command's answer says only that a file dialog was asked for. The script runs later, when
  // that dialog is answered, so its own result cannot be part of this value.
  EXPECT_EQ(**r, json::Value(json::Object{{"fileDialog", "open"}}));
  // The first request already blocks a second one before any poll has handed it to the dialog
  // service, so the check does not depend on a frame having run.
  EXPECT_EQ(file_ui::invoke(*app, "file.scripts.browse", {})->error(), "a file dialog is already open");
  // The answer: the file's text runs, invalid bytes replaced.
  answer_dialog(*app, *road, ctx, file_dialog::answer::Paths{{script}});
  ASSERT_EQ(road->asked.size(), 1u);
  const auto* pick = std::get_if<file_dialog::request::Pick>(&road->asked[0]);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->extensions, (std::vector<std::string>{"psjs", "ccjs", "jsx", "js", "jsxbin", "json", "txt"}));
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(road->ran[0].first, "file.scripts.browse");
  // The script arrives as text under "script", with the one invalid byte replaced by U+FFFD, whose
  // UTF-8 bytes are ef bf bd. The bytes around it stay as they were.
  EXPECT_EQ(road->ran[0].second, json::Value(json::Object{{"script", "alert('\xef\xbf\xbd ok')"}}));
  EXPECT_EQ(app->ui.status, "Ran script tidy.jsx");
  // Cancelled, a failing dialog and a file that is gone run nothing.
  for (std::optional<file_dialog::FileDialogAnswer> a :
       {std::optional<file_dialog::FileDialogAnswer>(),
        std::optional<file_dialog::FileDialogAnswer>(file_dialog::answer::Failed{"portal gone"}),
        std::optional<file_dialog::FileDialogAnswer>(file_dialog::answer::Paths{{(dir.path / "gone.js").string()}})}) {
    // Each pass must be able to ask again, so this line also shows that a cancelled pick, a failed
    // dialog and a missing file all leave no dialog pending behind them.
    ASSERT_TRUE(file_ui::invoke(*app, "file.scripts.browse", {}).value());
    answer_dialog(*app, *road, ctx, std::move(a));
  }
  // Still the single run from the successful pick. None of the three endings in the loop may pass
  // an empty or partial script on.
  EXPECT_EQ(road->ran.size(), 1u);
}

// A script whose step fails does not report that it ran: the status names the step that
// stopped it and its error (the engine's answer: "ok" false, the failed record last).
TEST(FileUiScripts, AScriptStoppedByAFailingStepSaysWhereAndWhy) {
  auto road = std::make_shared<FileRoad>();
  // Although this run did not succeed as a script, the command itself answers with success. The
  // failure is found only by reading "ok" and the last record, where "error" stands beside the
  // name of the command.
  road->answer = [](std::string_view, const json::Value&) {
    return CommandResult(*json::parse(
        R"({"steps":3,"ok":false,"results":[{"command":"layer.new.layer","result":{}},)"
        R"({"command":"style.presets.apply","result":null,"error":"no style preset `nope`"}]})"));
  };
  auto app = file_app(road, true);
  ui::Context ctx;
  testing::TempDir dir;
  const std::string script = (dir.path / "bad.txt").string();
  // The text of the file is not interpreted in this test: the answer set above decides the
  // outcome. The content is there only so that the file can be read.
  std::ofstream(script, std::ios::binary) << "layer.new.layer\nstyle.presets.apply {\"preset\":\"nope\"}\nlayer.new.layer\n";
  ASSERT_TRUE(file_ui::invoke(*app, "file.scripts.browse", json::Value(json::Object{})).value());
  answer_dialog(*app, *road, ctx, file_dialog::answer::Paths{{script}});
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(app->ui.status, "Script bad.txt stopped at style.presets.apply: no style preset `nope`");
  // A script whose steps all ran still says so.
  road->answer = [](std::string_view, const json::Value&) {
    // With "ok" true the last record has no error, and the status goes back to the plain message.
    // The same app is used, so the earlier failure must not linger in the text.
    return CommandResult(*json::parse(R"({"steps":1,"ok":true,"results":[{"command":"layer.new.layer","result":{}}]})"));
  };
  ASSERT_TRUE(file_ui::invoke(*app, "file.scripts.browse", json::Value(json::Object{})).value());
  answer_dialog(*app, *road, ctx, file_dialog::answer::Paths{{script}});
  EXPECT_EQ(app->ui.status, "Ran script bad.txt");
}

// The text of a script file equals Python's bytes.decode("utf-8", "replace").
TEST(FileUiScripts, InvalidUtf8IsReplacedAsPythonDoes) {
  std::vector<std::string> inputs = {"plain", "\xc3\xa9", "\xe2\x82", "\xe2\x82\xac", "\xf0\x9f\x98", "\xed\xa0\x80",
                                     "\xc0\xaf", "\xf4\x90\x80\x80", "a\x80z", "\xe0\x80\xaf", "\xf0\x9f\x98\x80!"};
  // A fixed seed makes the same 200 strings on each run, so a failure can be repeated from the
  // input number in its message.
  std::uint32_t seed = 7;
  for (int n = 0; n < 200; ++n) {
    std::string s;
    for (int k = 0; k < 12; ++k) {
      // Unsigned arithmetic wraps modulo 2 to the 32nd, which this generator relies on. The pick
      // below uses the bits from 16 up, because the lowest bits of such a generator repeat after
      // very few steps.
      seed = seed * 1664525u + 1013904223u;
      const std::uint8_t pool[] = {0x41, 0x80, 0xbf, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xff, 0xa0, 0x9f, 0x90};
      // The pool's elements are one byte each, so sizeof gives their number, and the remainder is
      // a valid index.
      s += static_cast<char>(pool[(seed >> 16) % sizeof pool]);
    }
    inputs.push_back(s);
  }
  std::string hex;
  for (const std::string& s : inputs) {
    for (const char c : s) {
      char b[3];
      // The cast to unsigned char matters: a negative char would be widened to a negative int and
      // print as ffffff80 rather than 80. Two digits and the closing zero fill the three bytes
      // exactly.
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
      hex += b;
    }
    // One line of hex per input keeps arbitrary bytes intact on their way through the pipe and
    // lets the answers be matched to the inputs by line number.
    hex += "\n";
  }
  testing::TempDir dir;
  const std::filesystem::path in = dir.path / "bytes.hex";
  std::ofstream(in) << hex;
  // The script drops the empty piece after the last line break, so it prints exactly one line per
  // input. It decodes with replacement and encodes the text again, which is the form utf8_lossy
  // returns.
  const testing::ToolRun py = testing::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys\nfor l in sys.stdin.read().split('\\n')[:-1]:\n"
       " print(bytes.fromhex(l).decode('utf-8','replace').encode('utf-8').hex())"},
      {.input = in, .errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(py.status, 0);
  std::vector<std::string> want;
  std::size_t at = 0;
  while (at < py.out.size()) {
    const std::size_t nl = py.out.find('\n', at);
    want.push_back(py.out.substr(at, nl - at));
    at = nl + 1;
  }
  // Checked before the loop below, which reads want with the index of an input. A missing line
  // would otherwise shift the comparison or read past the end.
  ASSERT_EQ(want.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string got;
    for (const char c : file_ui::utf8_lossy(inputs[i])) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
      got += b;
    }
    EXPECT_EQ(got, want[i]) << "input " << i;
  }
}

TEST(FilePrint, OpensFromTheRememberedSettingsOverTheDefaults) {
  auto road = std::make_shared<FileRoad>();
  auto app = file_app(road);
  // Without a document the command is declined rather than refused, so the road can go on to the
  // engine.
  EXPECT_FALSE(file_ui::invoke(*app, "file.print", {}).has_value()) << "no document: declined";
  add_doc(*app, "a.png", "/p/a.png");
  json::Object first = record_of(*app, *file_ui::invoke(*app, "file.print", {}));
  // The record is the full set of defaults plus two private keys. Comparing it whole shows that an
  // opening without remembered settings adds nothing else.
  json::Object want = file_ui::forms::print_defaults();
  want["__print"] = json::Value(true);
  want["__label"] = json::Value("Brevanto Print Settings");
  EXPECT_EQ(json::Value(first), json::Value(want));
  EXPECT_EQ(first.at("units"), json::Value("cm"));
  EXPECT_EQ(*file_ui::dialog_width(first), 720.0f);
  EXPECT_EQ(*file_ui::ok_label(first), "Print");
  // This is a reference to the session's own slot, so assigning to it below has the effect of an
  // earlier print. Invoke reads it anew at each opening.
  std::optional<json::Value>& last = print_cmds::last_print(*app->session);
  // Only three settings are remembered. They are laid over the defaults, so "orientation" still
  // comes out as portrait. "send" has no private prefix, so it stays among the parameters that are
  // sent on.
  last = json::Value(json::Object{{"copies", 3}, {"paper", "a4"}, {"send", false}});
  const json::Object remembered = record_of(*app, *file_ui::invoke(*app, "file.print", {}));
  EXPECT_EQ(remembered.at("copies"), json::Value(3));
  EXPECT_EQ(remembered.at("paper"), json::Value("a4"));
  EXPECT_EQ(remembered.at("send"), json::Value(false));
  EXPECT_EQ(remembered.at("orientation"), json::Value("portrait"));
  EXPECT_TRUE(file_ui::params(remembered).contains("send"));
  // Print One Copy with remembered settings goes to the engine; without, it opens the form.
  EXPECT_FALSE(file_ui::invoke(*app, "file.printOneCopy", {}).has_value());
  // The slot now holds a value which happens to be null. That still counts as remembered for Print
  // One Copy, while Print Settings can use only an object and falls back to its defaults.
  last = json::Value(nullptr);
  EXPECT_FALSE(file_ui::invoke(*app, "file.printOneCopy", {}).has_value()) << "null is remembered settings";
  const json::Object ignored = record_of(*app, *file_ui::invoke(*app, "file.print", {}));
  EXPECT_EQ(ignored.at("copies"), json::Value(1)) << "settings that are not an object are ignored";
  // Only an empty slot means that nothing was ever printed. Then Print One Copy opens the form,
  // because there are no settings it could repeat.
  last.reset();
  EXPECT_TRUE(file_ui::invoke(*app, "file.printOneCopy", {}).has_value());
}

TEST(FilePrint, ConfirmRunsThePrintAndSaysWhereThePageWent) {
  auto road = std::make_shared<FileRoad>();
  auto app = file_app(road);
  add_doc(*app, "a.png", "/p/a.png");
  const std::uint64_t id = *file_ui::invoke(*app, "file.print", {})->value().find("dialog")->if_number()->as_u64();
  struct Case {
    json::Value result;
    const char* status;
  };
  // "sent" set to true decides first, with the spooler's text in brackets, empty if there is none.
  // Otherwise the PDF is named: the third case ignores its spooler text because "sent" is false,
  // and a "pdf" that is not text reads as empty.
  const Case cases[] = {
      {json::Object{{"sent", true}, {"spooler", "request id is lp-7"}}, "Sent to the printer (request id is lp-7)"},
      {json::Object{{"sent", true}}, "Sent to the printer ()"},
      {json::Object{{"sent", false}, {"spooler", "x"}, {"pdf", "/tmp/a.pdf"}}, "Printed to /tmp/a.pdf"},
      {json::Object{{"pdf", "/out/page.pdf"}}, "Printed to /out/page.pdf"},
      {json::Object{{"pdf", 3}}, "Printed to "},
  };
  for (const Case& c : cases) EXPECT_EQ(file_ui::print_status_text(c.result), c.status);
  // OK through the dialog routing: the form's parameters, the status text, the dialog gone.
  road->answer = [](std::string_view, const json::Value&) {
    return CommandResult(json::Value(json::Object{{"pdf", "/out/page.pdf"}, {"sent", false}}));
  };
  // Set beforehand so that the check after the confirmation can tell "left alone" from "cleared".
  // A successful print changes the status text but not this flag.
  app->ui.status_is_error = true;
  ASSERT_TRUE(dialogs::confirm(*app, id));
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(road->ran[0].first, "file.print");
  // These are the bare defaults, without the private keys the dialog's record carries. The
  // comparison below shows that they were removed before the command ran.
  json::Object sent = file_ui::forms::print_defaults();
  EXPECT_EQ(road->ran[0].second, json::Value(sent));
  EXPECT_EQ(app->ui.status, "Printed to /out/page.pdf");
  EXPECT_TRUE(app->ui.status_is_error) << "the marking is left as it was";
  EXPECT_TRUE(app->ui.dialogs.empty());
  // A failing print keeps the dialog, the status line unchanged.
  const std::uint64_t again = *file_ui::invoke(*app, "file.print", {})->value().find("dialog")->if_number()->as_u64();
  // The same app is kept, so the status line still holds the text of the earlier print. The checks
  // below rely on that to see that a failed print does not touch it.
  road->answer = [](std::string_view, const json::Value&) { return CommandResult(std::unexpected(std::string("no printer"))); };
  EXPECT_EQ(dialogs::confirm(*app, again).error(), "no printer");
  EXPECT_EQ(app->ui.status, "Printed to /out/page.pdf");
  // The dialog stays open after the error, so what the user entered is not lost and the print can
  // be tried again.
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
}

TEST(FileWeb, OpensFromTheRememberedSettingsLessSizeAndDestination) {
  auto app = file_app(std::make_shared<FileRoad>());
  EXPECT_FALSE(file_ui::invoke(*app, "file.export.saveForWebLegacy", {}).has_value());
  add_doc(*app, "a.png", "/p/a.png");
  const json::Object first = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  // As with Print Settings, the defaults and the private keys make up the whole record. "__view"
  // is private as well, so the chosen view is never sent to the command.
  json::Object want = file_ui::forms::web_defaults();
  want["__web"] = json::Value(true);
  want["__command"] = json::Value("file.export.saveForWebLegacy");
  want["__label"] = json::Value("Save for Web (Legacy)");
  want["__view"] = json::Value("2up");
  EXPECT_EQ(json::Value(first), json::Value(want));
  EXPECT_EQ(first.at("quality"), json::Value(60));
  EXPECT_EQ(*file_ui::dialog_width(first), 900.0f);
  EXPECT_EQ(*file_ui::ok_label(first), "Save\u2026");
  json::Object both = first;
  // A record with both private keys settles which one is asked first. The width is 900, so the web
  // key wins over the print key, whose width is 720.
  both["__print"] = json::Value(true);
  EXPECT_EQ(*file_ui::dialog_width(both), 900.0f);
  // The remembered settings mix what should come back with what belongs to one single save. Format
  // and colours return, "percent" goes from 50 back to 100, and the file, the folder and the width
  // are dropped.
  web_cmds::last_save_for_web(*app->session) = json::Value(json::Object{
      {"format", "gif"}, {"colors", 32}, {"path", "/x/a.gif"}, {"percent", 50.0}, {"dir", "/x"}, {"width", 9}});
  const json::Object r = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  EXPECT_EQ(r.at("format"), json::Value("gif"));
  EXPECT_EQ(r.at("colors"), json::Value(32));
  EXPECT_EQ(r.at("percent"), json::Value(100.0));
  EXPECT_FALSE(r.contains("path"));
  EXPECT_FALSE(r.contains("dir"));
  EXPECT_FALSE(r.contains("width"));
}

// Save for Web from the interface writes a file or a folder: an empty "path" or "dir",
// which the command would take as absent and only estimate, is refused rather than
// reported as saved, with the Web dialog's OK as well; nothing is written.
TEST(FileWeb, AnEmptyPathOrFolderIsRefusedAndNothingIsReportedAsSaved) {
  testing::TempDir dir;
  // No seams are set here, so the calls reach the real export command and the folder can be
  // checked for actual files.
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->session->add_document(Document::with_background("sky.png", 8, 8, ColorMode::Rgb, SampleType::U8,
                                                       Color{ColorMode::Rgb, {0.2f, 0.5f, 0.9f, 1.0f}, 1.0f}));
  const std::string refusal = "Save for Web needs a file (\"path\") or a folder (\"dir\") to write to";
  // A key that is missing, empty or not text counts as no destination. The refusal comes only when
  // neither "path" nor "dir" names one.
  for (const char* params : {R"({"path":""})", R"({"dir":""})", R"({"path":"","dir":""})", R"({"path":7})", "{}"}) {
    SCOPED_TRACE(params);
    // Cleared in each pass, so that the text checked below must have been set by this call and
    // cannot be left over from the pass before.
    app->ui.status.clear();
    const CommandResult r = file_ui::save_for_web(*app, *json::parse(params));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), refusal);
    EXPECT_EQ(app->ui.status, refusal);
    EXPECT_TRUE(app->ui.status_is_error);
  }
  json::Object dialog = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  // An empty path is not the same as a missing one. Without the key the confirmation asks for a
  // save dialog; with the key present it tries to save at once and meets the refusal.
  dialog["path"] = json::Value("");
  EXPECT_EQ(file_ui::confirm(*app, dialog).error(), refusal);
  // A folder with an empty "path" beside it is written to.
  const CommandResult into = file_ui::save_for_web(*app, json::Value(json::Object{{"path", ""}, {"dir", dir.path.string()}}));
  ASSERT_TRUE(into) << into.error();
  EXPECT_EQ(app->ui.status, "Saved for Web: 1 file(s)");
  EXPECT_FALSE(std::filesystem::is_empty(dir.path));
}

// Through the real web export command: the file is written (ImageMagick reads the GIF) and
// the next opening starts from the settings it was saved with, less its destination.
TEST(FileWeb, TheExportCommandWritesTheFileAndTheNextOpeningKeepsItsSettings) {
  testing::TempDir dir;
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->session->add_document(Document::with_background("sky.png", 40, 30, ColorMode::Rgb, SampleType::U8,
                                                       Color{ColorMode::Rgb, {0.2f, 0.5f, 0.9f, 1.0f}, 1.0f}),
                             std::string("/p/sky.png"));
  // A copy, edited like the user's entries in the dialog. The confirmation works on the record it
  // is given, so the dialog in the app's list need not be changed.
  json::Object dialog = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  const std::string out = (dir.path / "sky.gif").string();
  dialog["format"] = json::Value("gif");
  dialog["colors"] = json::Value(16);
  dialog["path"] = json::Value(out);
  ASSERT_TRUE(file_ui::confirm(*app, dialog)) << app->ui.status;
  EXPECT_EQ(app->ui.status, "Saved for Web: 1 file(s)");
  // Reads the written file with an outside program, so a mistake shared by this program's own
  // writer and reader would still show. Format, size and the top-left pixel come back on one line.
  const testing::ToolRun id = testing::run_tool({"/usr/bin/identify", "-format", "%m %w %h %[hex:p{0,0}]", out},
                                                {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(id.status, 0);
  // The fill is 0.2, 0.5 and 0.9. Times 255 that is 51, 127.5 and 229.5, which round to 51, 128
  // and 230, or 33, 80 and E6 in hex. One flat colour fits the palette of 16, so no dithering may
  // disturb it.
  EXPECT_EQ(id.out.substr(0, id.out.find('\n')), "GIF 40 30 3380E6") << "the one colour, exactly";
  const json::Object next = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  EXPECT_EQ(next.at("format"), json::Value("gif"));
  EXPECT_EQ(next.at("colors"), json::Value(16));
  // The destination belongs to one save. If it were remembered, the next confirmation would write
  // over this file at once instead of asking for a name.
  EXPECT_FALSE(next.contains("path"));
}

// Through the real print command: Print to PDF reports where the page went, and the next
// opening starts from the settings printed with.
TEST(FileWeb, PrintToPdfReportsThePageAndTheNextOpeningKeepsItsSettings) {
  testing::TempDir dir;
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->session->add_document(Document::with_background("card.png", 30, 20, ColorMode::Rgb, SampleType::U8,
                                                       Color{ColorMode::Rgb, {1.0f, 1.0f, 0.0f, 1.0f}, 1.0f}));
  json::Object dialog = record_of(*app, *file_ui::invoke(*app, "file.print", {}));
  const std::string pdf = (dir.path / "card.pdf").string();
  // An output file makes the command write a PDF instead of sending the page to a printer, so the
  // test needs no printer.
  dialog["output"] = json::Value(pdf);
  dialog["paper"] = json::Value("a5");
  ASSERT_TRUE(file_ui::confirm(*app, dialog)) << app->ui.status;
  EXPECT_EQ(app->ui.status, "Printed to " + pdf);
  const testing::ToolRun head = testing::run_tool({"/usr/bin/head", "-c", "8", pdf}, {.errors = testing::ToolErrors::Discarded});
  // The first eight bytes are enough to tell a PDF and its version, whatever the rest of the page
  // contains.
  EXPECT_EQ(head.out, "%PDF-1.4");
  const json::Object next = record_of(*app, *file_ui::invoke(*app, "file.print", {}));
  EXPECT_EQ(next.at("paper"), json::Value("a5"));
  // Two outcomes are accepted: the key may be missing, or it may be there with its default. Only
  // the path just printed to must not come back.
  const auto out_at = next.find("output");
  EXPECT_TRUE(out_at == next.end() || out_at->second != json::Value(pdf)) << "where the page went is not remembered";
}

TEST(FileWeb, ConfirmSavesAtOnceWithADestinationElseAsksForAPath) {
  auto road = std::make_shared<FileRoad>();
  // The status counts the entries of "files", not what they hold, so three plain numbers are
  // enough to give "3 file(s)".
  road->answer = [](std::string_view, const json::Value&) {
    return CommandResult(json::Value(json::Object{{"files", json::Array{1, 2, 3}}}));
  };
  auto app = file_app(road);
  add_doc(*app, "photo.final.png", "/p/photo.final.png");
  json::Object dialog = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  // With "path": at once.
  dialog["path"] = json::Value("/out/x.jpg");
  ASSERT_TRUE(file_ui::confirm(*app, dialog));
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(*road->ran[0].second.find("path"), json::Value("/out/x.jpg"));
  EXPECT_EQ(app->ui.status, "Saved for Web: 3 file(s)");
  EXPECT_FALSE(app->ui.status_is_error);
  // With the destination gone, confirming has to ask for one, and this app was built without a
  // file dialog service.
  dialog.erase("path");
  // No save dialog: "cancelled"; with one: the suggested name and the chosen path.
  EXPECT_EQ(file_ui::confirm(*app, dialog).error(), "cancelled");
  // A second road and app, this time with file dialogs. The first pair is kept for the failing
  // save at the end, so the two must not be mixed up.
  auto with = std::make_shared<FileRoad>();
  with->answer = road->answer;
  auto app2 = file_app(with, true);
  ui::Context ctx;
  add_doc(*app2, "photo.final.png", "/p/photo.final.png");
  json::Object dialog2 = record_of(*app2, *file_ui::invoke(*app2, "file.export.saveForWebLegacy", {}));
  // Reads the newest request and keeps only the file name of its suggestion. The folder is left
  // out of the comparison, and a request of another kind gives an empty text.
  auto suggested = [&] {
    const auto* save = std::get_if<file_dialog::request::Save>(&with->asked.back());
    return save ? std::filesystem::path(save->suggested_path).filename().string() : std::string();
  };
  // The suggested extension follows the format, so png8 must propose .png although the settings
  // remembered by name say png8.
  dialog2["format"] = json::Value("png8");
  const CommandResult asked = file_ui::confirm(*app2, dialog2);
  ASSERT_TRUE(asked);
  EXPECT_EQ(*asked, json::Value(json::Object{{"fileDialog", "save"}}));
  EXPECT_EQ(file_ui::confirm(*app2, dialog2).error(), "a file dialog is already open");
  // The document made inactive meanwhile becomes active again for the save.
  add_doc(*app2, "other.png", std::nullopt);
  // Another document is made active while the save dialog is open. The save belongs to the
  // document it was asked for, which the answer therefore has to find again.
  app2->session->set_active(1);
  answer_dialog(*app2, *with, ctx, file_dialog::answer::SavePath{"/web/Photo.PNG"});
  ASSERT_EQ(with->asked.size(), 1u);
  EXPECT_EQ(suggested(), "photo_final.png") << "the slice base name and the format's extension";
  ASSERT_EQ(with->ran.size(), 1u);
  // The user typed Photo.PNG. The name is kept, but its extension is rewritten to the format's
  // own, in lower case.
  EXPECT_EQ(*with->ran[0].second.find("path"), json::Value("/web/Photo.png"));
  EXPECT_EQ(*with->ran[0].second.find("format"), json::Value("png8"));
  // The first document is active again. Without that switch the command would have exported
  // other.png under the chosen name.
  EXPECT_EQ(app2->session->active, std::optional<std::size_t>(0));
  // A document with slices: the HTML name, and "dir" with "html".
  Document sliced = Document::create("site.psd", 10, 10, ColorMode::Rgb, SampleType::U8);
  // One slice in the list is enough to change the dialog from saving a single file to saving an
  // HTML page with its images.
  sliced.slices.list.push_back(slices::Slice{});
  app2->session->add_document(std::move(sliced));
  app2->session->set_active(2);
  json::Object web = record_of(*app2, *file_ui::invoke(*app2, "file.export.saveForWebLegacy", {}));
  ASSERT_TRUE(file_ui::confirm(*app2, web));
  answer_dialog(*app2, *with, ctx, file_dialog::answer::SavePath{"/web/out/site.html"});
  EXPECT_EQ(suggested(), "site.html");
  ASSERT_EQ(with->ran.size(), 2u);
  // With slices the chosen file only tells where to write: its folder becomes "dir" and "html" is
  // set. "path" must be missing, since otherwise a single file would be named as well.
  EXPECT_EQ(*with->ran[1].second.find("dir"), json::Value("/web/out"));
  EXPECT_EQ(*with->ran[1].second.find("html"), json::Value(true));
  EXPECT_EQ(with->ran[1].second.find("path"), nullptr);
  // Cancelled, or the document closed before the answer.
  ASSERT_TRUE(file_ui::confirm(*app2, web));
  // No answer means cancelled. The number of runs stays at two, so the export command was not
  // called.
  answer_dialog(*app2, *with, ctx, std::nullopt);
  EXPECT_EQ(with->ran.size(), 2u);
  // Called directly with an id that none of the documents has, as after closing the document while
  // the save dialog was open. It is answered with an error, and no other document is saved in its
  // place.
  EXPECT_EQ(file_ui::web_chosen(*app, "/a.gif", 999999, {}, false, true).error(), "no document");
  // A failing save: its text on the status line as an error.
  road->answer = [](std::string_view, const json::Value&) { return CommandResult(std::unexpected(std::string("disk full"))); };
  // Given straight to the save function with a destination, so no dialog is involved and the
  // command's own message has to reach both the result and the status line.
  EXPECT_EQ(file_ui::save_for_web(*app, json::Value(json::Object{{"path", "/a.gif"}})).error(), "disk full");
  EXPECT_EQ(app->ui.status, "disk full");
  EXPECT_TRUE(app->ui.status_is_error);
}

// Settings the web settings reader refuses end the confirmation with its message before any
// save dialog is asked for; fixed, the dialog is asked for.
TEST(FileWeb, ConfirmRefusesSettingsTheCommandWouldRefuse) {
  auto road = std::make_shared<FileRoad>();
  auto app = file_app(road, true);
  add_doc(*app, "a.png", "/p/a.png");
  json::Object dialog = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  for (const auto& [key, bad] : {std::pair<const char*, json::Value>{"palette", json::Value("grey")},
                                 std::pair<const char*, json::Value>{"matte", json::Value("red")},
                                 std::pair<const char*, json::Value>{"format", json::Value("tiff")},
                                 std::pair<const char*, json::Value>{"dither", json::Value("smear")}}) {
    // Each case changes one key of a fresh copy, so an error can come only from that key. A save
    // dialog filed by one of them would make the confirmation after the loop answer that a dialog
    // is already open.
    json::Object d = dialog;
    d[key] = bad;
    const CommandResult r = file_ui::confirm(*app, d);
    ASSERT_FALSE(r) << key;
    // The message begins with the words of the settings reader and names the command, whichever
    // key was wrong. The rest differs from case to case and is only printed on a failure.
    EXPECT_TRUE(r.error().starts_with("invalid parameters for `file.export.saveForWebLegacy`: ")) << r.error();
    EXPECT_TRUE(road->asked.empty()) << key;
  }
  // None of them left a save dialog pending.
  EXPECT_EQ(*file_ui::confirm(*app, dialog), json::Value(json::Object{{"fileDialog", "save"}}));
  EXPECT_TRUE(road->ran.empty());
}

// Refuses whatever command it is asked about. Returning an error stops the command, while an empty
// optional would let it go on.
std::optional<EngineError> file_ui_test_refuse_all(std::string_view, const json::Value&) {
  return EngineError::invalid_params("file.export.saveForWebLegacy", "saving for the web is not allowed here");
}

TEST(FileWeb, TheCommandGatesComeFirst) {
  auto road = std::make_shared<FileRoad>();
  auto app = file_app(road);
  add_doc(*app, "a.png", "/p/a.png");
  json::Object dialog = record_of(*app, *file_ui::invoke(*app, "file.export.saveForWebLegacy", {}));
  // A destination is given, so nothing but the gates stands between the confirmation and the
  // command. Without it the test would end in a "cancelled" that proves nothing.
  dialog["path"] = json::Value("/a.jpg");
  app->session->pre_dispatch = file_ui_test_refuse_all;
  const CommandResult r = file_ui::confirm(*app, dialog);
  ASSERT_FALSE(r);
  // Only the inner text is looked for, because the error adds its own words about invalid
  // parameters around it.
  EXPECT_NE(r.error().find("saving for the web is not allowed here"), std::string::npos) << r.error();
  EXPECT_TRUE(road->ran.empty());
  // The first gate is taken away before the second is tried, so that the next refusal can come
  // only from command_gate.
  app->session->pre_dispatch = nullptr;
  app->automation_input = true;
  app->services.command_gate = [](std::string_view id, const json::Value&) -> std::optional<std::string> {
    return "refused " + std::string(id);
  };
  EXPECT_EQ(file_ui::confirm(*app, dialog).error(), "refused file.export.saveForWebLegacy");
  EXPECT_TRUE(road->ran.empty());
}

TEST(FileFields, NumbersLengthsAndLabels) {
  EXPECT_DOUBLE_EQ(file_ui::points_per_unit("in"), 72.0);
  // Lengths are kept in points, 72 to the inch, and an inch is 25.4 millimetres. One millimetre is
  // therefore about 2.83 points.
  EXPECT_DOUBLE_EQ(file_ui::points_per_unit("mm"), 72.0 / 25.4);
  EXPECT_DOUBLE_EQ(file_ui::points_per_unit("pt"), 72.0 / 2.54) << "any other unit is centimetres";
  EXPECT_EQ(file_ui::printer_profile_label("/usr/share/color/icc/Printer.icc"), "Printer");
  // The label is the file name without its last extension. In ".icc" the dot begins the name, so
  // nothing is cut, and ".." has no file name at all and gives an empty label.
  EXPECT_EQ(file_ui::printer_profile_label(".icc"), ".icc");
  EXPECT_EQ(file_ui::printer_profile_label(".."), "");
  EXPECT_EQ(file_ui::printer_profile_label(""), "");
  EXPECT_EQ(file_ui::printer_profile_label("a.b.icc"), "a.b");
  EXPECT_EQ(view_cmds::label_of("copyrightStatus"), "Copyright status");
  // A capital starts a new word, which is then written small, and the first letter of the label
  // becomes a capital. Digits do not split, so source1Channel gives "Source1 channel".
  EXPECT_EQ(view_cmds::label_of("source1Channel"), "Source1 channel");
  EXPECT_EQ(view_cmds::label_of(""), "");
  // A run of capitals stays one word as written.
  EXPECT_EQ(view_cmds::label_of("correctCA"), "Correct CA");
  EXPECT_EQ(view_cmds::label_of("maxPPI"), "Max PPI");
  // In HTMLFile the run of capitals ends before the F, because that letter begins the next word.
  // HTML keeps its capitals and File is written small.
  EXPECT_EQ(view_cmds::label_of("saveAsHTMLFile"), "Save as HTML file");
  // A single capital at the end is not a run, so the X becomes a small x like the start of any
  // ordinary word.
  EXPECT_EQ(view_cmds::label_of("dpiX"), "Dpi x");
  EXPECT_EQ(view_cmds::label_of("redCyan"), "Red cyan");
  // Two underscores mark a private key, and the two alone are enough. "_one" has just one and
  // stays among the parameters.
  const json::Object p = file_ui::params(json::Object{{"__command", "x"}, {"_one", 1}, {"k", 2}, {"__", 3}});
  EXPECT_EQ(json::Value(p), json::Value(json::Object{{"_one", 1}, {"k", 2}}));
}


// ---- Headless frames: the forms and the About box as the dialog host draws them ----------

struct FileFormsWindow {
  // Members are destroyed from the last to the first, so the draw function and the app go before
  // the runner. The app can therefore still rely on the interface context while it is taken down.
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  // The accessible items of the last frame only. After changing a record directly, a test must run
  // a frame before it looks for a label, or it sees the old picture.
  std::vector<ui::AccessNode> nodes;
  // What each frame draws. It starts as the program's dialog host, and some tests replace it to
  // draw one body or the reference on its own.
  std::function<void(ui::Ui&)> draw;

  // Returns null when no headless GPU is available, which the macro below turns into a missing
  // tool. Its caller has to check before using the window.
  static std::unique_ptr<FileFormsWindow> make(std::unique_ptr<BrevantoApp> app) {
    ui::FrameRunnerOptions o;
    o.width = 1280;
    o.height = 900;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<FileFormsWindow>();
    w->runner = std::move(*made);
    w->app = std::move(app);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    // The plain pointer stays valid when the window object is passed around, because the app
    // itself lives on the heap and does not move.
    BrevantoApp* a = w->app.get();
    w->draw = [a](ui::Ui& ui) { dialogs::show(*a, ui); };
    return w;
  }
  // The events given belong to this one frame. The list of items is replaced, not added to, so
  // each frame stands for itself.
  void frame(std::vector<ui::Event> events = {}) { nodes = runner->frame(std::move(events), draw).accessibility; }
  // An immediate-mode interface lays a window out from what it measured a frame earlier, so sizes
  // and positions need a few frames to come to rest before they are checked.
  void settle(int n = 6) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Matches the whole label and returns the first item that has it. Some labels occur twice, such
  // as "Optimized" in Save for Web, which is both a view tab and a check box. The item is a copy
  // and outlives the next frame.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  void click(std::string_view label) {
    const auto n = node(label);
    ASSERT_TRUE(n.has_value()) << label;
    // The position is taken before the frames below replace the list of items.
    const ui::Vec2 at = n->rect.center();
    // Moving, pressing and releasing each get a frame of their own. The control must be seen as
    // hovered before the press, and a press and release within one frame could not be told apart
    // by a control that acts on release.
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    settle(2);
  }
};

// Declares the window in the surrounding scope, so it cannot be wrapped in a block and may be used
// once per scope. The app passed in is moved from, and the test reaches it through w->app
// afterwards.
#define FILE_FORMS_OR_SKIP(w, app)                   \
  auto w = FileFormsWindow::make(app);               \
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU"

TEST(FileFormFrames, AGenericFormEditsItsFieldsAndOkRunsItsCommand) {
  auto road = std::make_shared<FileRoad>();
  FILE_FORMS_OR_SKIP(w, file_app(road));
  add_doc(*w->app, "a.png", "/pics/a.png");
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.automate.contactSheetII", {}));
  w->settle();
  for (const char* label : {"Columns", "Font", "Mode", "Units", "Auto spacing", "Flatten", "Place across first", "OK",
                            "Cancel"})
    EXPECT_TRUE(w->node(label).has_value()) << label;
  // The box starts unticked, so one click sets it to true. The change is visible in the dialog's
  // record at once, before the form is confirmed.
  w->click("Flatten");
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("flatten"), json::Value(true));
  w->click("OK");
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(road->ran[0].first, "file.automate.contactSheetII");
  // The edited value arrives, and "columns", which nobody touched, is still a whole number:
  // showing a generic form must not rewrite its values.
  EXPECT_EQ(*road->ran[0].second.find("flatten"), json::Value(true));
  EXPECT_EQ(*road->ran[0].second.find("columns"), json::Value(5)) << "integers stay integers";
  EXPECT_EQ(road->ran[0].second.find("__form"), nullptr);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
}

TEST(FileFormFrames, PrintSettingsShowsItsSectionsAndFollowsCenter) {
  auto road = std::make_shared<FileRoad>();
  FILE_FORMS_OR_SKIP(w, file_app(road));
  add_doc(*w->app, "a.png", "/pics/a.png");
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.print", {}));
  w->settle();
  for (const char* label : {"Printer Setup", "Copies", "Color Management", "Position and Size", "Center",
                            "Scale to Fit Media", "Printing Marks", "Corner Crop Marks", "Emulsion Down", "Save as PDF",
                            "Print", "Cancel"})
    EXPECT_TRUE(w->node(label).has_value()) << label;
  EXPECT_FALSE(w->node("Top").has_value()) << "centred: no Top/Left row";
  EXPECT_FALSE(w->node("Black Point Compensation").has_value());
  const std::vector<ui::Rect> rs = dialogs::rects(w->runner->ctx());
  ASSERT_EQ(rs.size(), 1u);
  // The rectangle is that of the whole window including its padding, so it may be wider than the
  // 720 points asked for but not narrower.
  EXPECT_GE(rs[0].width(), 720.0f);
  w->click("Center");
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("center"), json::Value(false));
  EXPECT_TRUE(w->node("Top").has_value());
  EXPECT_TRUE(w->node("Left").has_value());
  // Writing to the record has the same effect as choosing the entry in the drop-down, because the
  // body reads the record anew each frame. The profile file need not exist for the rows to appear.
  w->app->ui.dialogs.at(0).fields["colorHandling"] = json::Value("brevantoManages");
  w->app->ui.dialogs.at(0).fields["printerProfile"] = json::Value("/gone/Printer.icc");
  w->settle(3);
  EXPECT_TRUE(w->node("Black Point Compensation").has_value());
  // The layout's rows: Scale unless scaling to fit, Height and Width always, none when the
  // layout fails (an unknown paper).
  EXPECT_TRUE(w->node("Scale").has_value());
  EXPECT_TRUE(w->node("Height").has_value());
  EXPECT_TRUE(w->node("Width").has_value());
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("scale"), json::Value(100.0)) << "Scale stores its value every frame";
  // Scaling to fit makes the scale a result instead of a setting, so its row goes. The size rows
  // stay, since they show what the layout worked out.
  w->click("Scale to Fit Media");
  EXPECT_FALSE(w->node("Scale").has_value());
  EXPECT_TRUE(w->node("Width").has_value());
  // b5 is not among the papers the dialog offers, so the page layout fails and there is no size to
  // show. The dialog itself must go on drawing.
  w->app->ui.dialogs.at(0).fields["paper"] = json::Value("b5");
  w->settle(2);
  EXPECT_FALSE(w->node("Width").has_value()) << "no layout, no size rows";
  w->app->ui.dialogs.at(0).fields["paper"] = json::Value("a4");
  w->app->ui.dialogs.at(0).fields["scaleToFit"] = json::Value(false);
  w->settle(2);
  w->click("Print");
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(road->ran[0].first, "file.print");
  EXPECT_EQ(*road->ran[0].second.find("center"), json::Value(false));
  EXPECT_EQ(*road->ran[0].second.find("scale"), json::Value(100.0));
  // The record began with a whole 1. Drawing the number row is enough to store it as 1.0, unlike
  // in the generic forms, where the kind of number is kept.
  EXPECT_EQ(*road->ran[0].second.find("copies"), json::Value(1.0)) << "number rows store floats";
}

// The forms' text and value fields are in the dialog's Tab order: the field reached has
// its text selected, so typing replaces it; confirming sends the record's visible keys
// with what was typed.
TEST(FileFormFrames, PrintAndSaveForWebFieldsTakeTabAndConfirmSendsTheVisibleKeys) {
  auto road = std::make_shared<FileRoad>();
  road->answer = [](std::string_view, const json::Value&) { return CommandResult(json::Value(json::Object{})); };
  FILE_FORMS_OR_SKIP(w, file_app(road));
  // The size makes the layout and the image size lines different from those of the small default
  // document, and it is the size the other web tests use.
  add_doc(*w->app, "a.png", "/pics/a.png", 1000, 667);
  // Press and release are sent in separate frames, and two more let the focus arrive and the
  // field's text be selected before a test types.
  const auto tab = [&](ui::Modifiers mods = {}) {
    w->frame({ui::event::KeyEv{ui::Key::Tab, true, false, mods}});
    w->frame({ui::event::KeyEv{ui::Key::Tab, false, false, mods}});
    w->settle(2);
  };
  const auto type = [&](const char* text) {
    w->frame({ui::event::Text{text}});
    w->settle(2);
  };
  // Builds the expected parameters by its own loop instead of calling params(), so a mistake there
  // cannot hide behind itself.
  const auto visible_keys = [](const json::Object& record) {
    json::Object out;
    for (const auto& [k, v] : record)
      if (!k.starts_with("__")) out.insert_or_assign(k, v);
    return json::Value(std::move(out));
  };
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.print", {}));
  w->settle();
  // The first field (Printer) has the focus; then Copies, then Scale.
  type("Office");
  tab();
  type("3");
  tab();
  type("50");
  // Two steps back lead from Scale over Copies to Printer. Typing then replaces "Office" as a
  // whole, which shows that the text was selected on arrival.
  tab(ui::Modifiers::shift_only());
  tab(ui::Modifiers::shift_only());
  type("Desk");  // back on Printer, its text selected
  // A copy, because confirming closes the dialog and takes the record with it.
  const json::Object print = w->app->ui.dialogs.at(0).fields;
  EXPECT_EQ(print.at("printer"), json::Value("Desk"));
  EXPECT_EQ(print.at("copies"), json::Value(3.0));
  EXPECT_EQ(print.at("scale"), json::Value(50.0));
  w->click("Print");
  ASSERT_EQ(road->ran.size(), 1u);
  EXPECT_EQ(road->ran[0].first, "file.print");
  EXPECT_EQ(road->ran[0].second, visible_keys(print));
  EXPECT_TRUE(w->app->ui.dialogs.empty());

  ASSERT_TRUE(file_ui::invoke(*w->app, "file.export.saveForWebLegacy", {}));
  w->settle();
  w->app->ui.dialogs.at(0).fields["path"] = json::Value("/out/a.jpg");  // a destination: saved at once
  w->app->ui.dialogs.at(0).fields["format"] = json::Value("jpeg");
  w->settle(2);
  // Kept only for the failure message, to show whether the value was left as it was or changed to
  // something else.
  const double before = w->app->ui.dialogs.at(0).fields.at("percent").if_number()->as_f64();
  tab();  // the first value field: Quality
  type("35");
  tab(ui::Modifiers::shift_only());  // wraps to the last: Percent
  type("25");
  const json::Object web = w->app->ui.dialogs.at(0).fields;
  EXPECT_EQ(web.at("quality"), json::Value(35.0));
  EXPECT_EQ(web.at("percent"), json::Value(25.0)) << "was " << before;
  // With a path in the record the button saves straight away. This app has no file dialogs, so
  // without the path the confirmation would end as cancelled and the command would not run.
  w->click("Save\u2026");
  ASSERT_EQ(road->ran.size(), 2u);
  EXPECT_EQ(road->ran[1].first, "file.export.saveForWebLegacy");
  EXPECT_EQ(road->ran[1].second, visible_keys(web));
}

TEST(FileFormFrames, SaveForWebFollowsTheFormatAndCancelKeepsNothing) {
  auto road = std::make_shared<FileRoad>();
  FILE_FORMS_OR_SKIP(w, file_app(road));
  add_doc(*w->app, "a.png", "/pics/a.png", 1000, 667);
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.export.saveForWebLegacy", {}));
  w->settle();
  for (const char* label : {"Original", "Optimized", "2-Up", "4-Up", "Quality", "Progressive", "Optimized",
                            "Embed Color Profile", "Matte", "Convert to sRGB", "Percent", "Save\u2026", "Cancel"})
    EXPECT_TRUE(w->node(label).has_value()) << label;
  // The view is stored under a private key: it changes what the dialog shows and is not a setting
  // of the export.
  w->click("4-Up");
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("__view"), json::Value("4up"));
  // A preset writes its settings into the record and is remembered by name.
  {
    // The preset drop-down is found by the text it shows while no named preset has been chosen.
    const auto preset = w->node("[Unnamed]");
    ASSERT_TRUE(preset.has_value());
    const ui::Vec2 at = preset->rect.center();
    w->frame({ui::event::PointerMoved{at}});
    // Turning the wheel over the closed drop-down moves to the next entry. Two notches in separate
    // frames are two steps, which end on "GIF 128 No Dither".
    w->frame({ui::event::MouseWheel{{0.0f, -1.0f}, {}, ui::event::WheelUnit::Line}});
    w->settle(2);
    w->frame({ui::event::MouseWheel{{0.0f, -1.0f}, {}, ui::event::WheelUnit::Line}});
    w->settle(2);
    const json::Object& g = w->app->ui.dialogs.at(0).fields;
    ASSERT_TRUE(g.contains("__preset"));
    EXPECT_EQ(g.at("__preset"), json::Value("GIF 128 No Dither"));
    EXPECT_EQ(g.at("format"), json::Value("gif"));
    // The preset wrote the colours, and the row that shows them then stored the number again in
    // its own form, a float, as the print rows do.
    EXPECT_EQ(g.at("colors"), json::Value(128.0)) << "the Colors row rewrites it as a float";
    EXPECT_EQ(g.at("dither"), json::Value("none"));
    EXPECT_EQ(g.at("ditherAmount"), json::Value(88.0));
    EXPECT_EQ(g.at("matte"), json::Value("#ffffff"));
  }
  json::Object& f = w->app->ui.dialogs.at(0).fields;
  // The format is changed behind the preset's back. The rows follow the format in the record, so
  // the GIF settings still stored there do not matter.
  f["format"] = json::Value("png24");
  f["percent"] = json::Value(50.0);
  w->settle(3);
  EXPECT_FALSE(w->node("Matte").has_value()) << "PNG-24 with transparency has no matte";
  // Half of 1000 x 667 is 500 x 333.5, and the height is rounded up to 334.
  EXPECT_TRUE(w->node("W: 500 px   H: 334 px").has_value());
  // Clears the box. Without transparency the clear parts have to be filled with some colour, so
  // the matte row appears.
  w->click("Transparency");
  EXPECT_TRUE(w->node("Matte").has_value());
  w->click("Cancel");
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_TRUE(road->ran.empty());
}

// The settings columns are as wide as the layout gives them: 340 points in Print Settings,
// 250 in Save for Web (the column is the last thing the body draws).
TEST(FileFormFrames, TheSettingsColumnsHaveTheirWidths) {
  FILE_FORMS_OR_SKIP(w, file_app(std::make_shared<FileRoad>()));
  add_doc(*w->app, "a.png", "/pics/a.png", 1000, 667);
  const std::pair<const char*, float> cases[] = {{"file.print", 340.0f}, {"file.export.saveForWebLegacy", 250.0f}};
  for (const auto& [id, want] : cases) {
    ASSERT_TRUE(file_ui::invoke(*w->app, id, {}));
    // The record is copied and the dialog list emptied, so the body is drawn by itself without the
    // host's window around it.
    json::Object dialog = w->app->ui.dialogs.back().fields;
    w->app->ui.dialogs.clear();
    float width = 0.0f;
    BrevantoApp* a = w->app.get();
    // The lambda refers to the record and the width of this pass of the loop. It is replaced
    // before the next pass draws a frame, so it is not called after they are gone.
    w->draw = [&](ui::Ui& ui) {
      file_ui::body(*a, ui, dialog);
      // Gives the size of the last item, which is the settings column because the body closes that
      // group last. Anything drawn after the column would be measured in its place.
      width = ImGui::GetItemRectSize().x;
    };
    w->settle(3);
    EXPECT_FLOAT_EQ(width, want) << id;
  }
}

// A matte that is not text shows the default "#ffffff": typing at the end of the field
// extends the default, and nothing is stored before the user edits.
TEST(FileFormFrames, SaveForWebShowsTheDefaultMatteForAStoredValueThatIsNotText) {
  FILE_FORMS_OR_SKIP(w, file_app(std::make_shared<FileRoad>()));
  add_doc(*w->app, "a.png", "/pics/a.png", 1000, 667);
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.export.saveForWebLegacy", {}));
  // A whole number where text belongs, as a remembered or scripted setting might leave it. The
  // field must show something without changing the record.
  w->app->ui.dialogs.at(0).fields["matte"] = json::Value(5);
  w->settle();
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("matte"), json::Value(5)) << "shown, not stored";
  const auto label = w->node("Matte");
  ASSERT_TRUE(label.has_value());
  // The field follows the row's 120-point label column.
  const ui::Vec2 at{label->rect.min.x + 120.0f + 40.0f, label->rect.center().y};
  w->frame({ui::event::PointerMoved{at}});
  w->frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
  w->frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  w->settle(2);
  // End moves the caret behind the last character, so the typed 0 is added and does not replace
  // anything. The result, #ffffff0, proves that the default was really the field's text.
  w->frame({ui::event::KeyEv{ui::Key::End, true, false, {}}});
  w->frame({ui::event::KeyEv{ui::Key::End, false, false, {}}});
  w->frame({ui::event::Text{"0"}});
  w->settle(2);
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("matte"), json::Value("#ffffff0"));
}

// The printer-profile drop-down offers the installed output profiles of RGB, gray and CMYK
// after the built-in ones, read once off the frames.
TEST(FileFormFrames, PrintOffersTheInstalledPrinterProfiles) {
  using installed_profiles::InstalledProfile;
  using Class = profile::ProfileClass;
  using Space = profile::ColorSpace;
  // Shared and atomic because the source runs on another thread. The lambda holds copies of the
  // pointers, so the counters live as long as either side needs them.
  auto reads = std::make_shared<std::atomic<int>>(0);
  auto off_frame = std::make_shared<std::atomic<bool>>(false);
  const std::thread::id test_thread = std::this_thread::get_id();
  file_ui::set_printer_profile_source([=] {
    // Counts calls of the source, which the check at the end expects to be one over all the
    // openings and frames of this test.
    ++*reads;
    *off_frame = std::this_thread::get_id() != test_thread;
    // Three of the five pass the filter. Monitor is a display profile and not an output one, and
    // LabPress is an output profile whose colours are Lab.
    return std::vector<InstalledProfile>{
        {"/icc/Press.icc", "Press Coated", Class::of(Class::Kind::Output), Space::of(Space::Kind::Cmyk)},
        {"/icc/Monitor.icc", "Studio Display", Class::of(Class::Kind::Display), Space::of(Space::Kind::Rgb)},
        {"/icc/LabPress.icc", "Lab Press", Class::of(Class::Kind::Output), Space::of(Space::Kind::Lab)},
        {"/icc/Photo.icc", "Photo Glossy", Class::of(Class::Kind::Output), Space::of(Space::Kind::Rgb)},
        {"/icc/Gray.icc", "Gray Press", Class::of(Class::Kind::Output), Space::of(Space::Kind::Gray)},
    };
  });
  // The list is made on a thread of its own: given up after 60 seconds (a hang).
  const auto wait_for_list = [] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // An empty list is also the answer while the reading is still going on, so the loop asks
    // again. The first call is what sets the reading off.
    while (file_ui::printer_profiles().empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  wait_for_list();
  // The profiles keep the order in which the source gave them. Each is a path with its
  // description, and the path is what the record stores.
  const std::vector<std::pair<std::string, std::string>> want{
      {"/icc/Press.icc", "Press Coated"}, {"/icc/Photo.icc", "Photo Glossy"}, {"/icc/Gray.icc", "Gray Press"}};
  EXPECT_EQ(file_ui::printer_profiles(), want);
  EXPECT_TRUE(*off_frame) << "read on a thread of its own";
  {
    FILE_FORMS_OR_SKIP(w, file_app(std::make_shared<FileRoad>()));
    add_doc(*w->app, "a.png", "/pics/a.png");
    // Monitor.icc was filtered out of the list, so its description is not known to the drop-down.
    // The label falls back to the file name without its extension, "Monitor" instead of "Studio
    // Display".
    const std::pair<const char*, const char*> shown[] = {
        {"/icc/Photo.icc", "Photo Glossy"}, {"/icc/Gray.icc", "Gray Press"}, {"/icc/Monitor.icc", "Monitor"}};
    for (const auto& [path, label] : shown) {
      ASSERT_TRUE(file_ui::invoke(*w->app, "file.print", {}));
      json::Object& f = w->app->ui.dialogs.back().fields;
      f["colorHandling"] = json::Value("brevantoManages");
      f["printerProfile"] = json::Value(path);
      w->settle(3);
      EXPECT_TRUE(w->node(label).has_value()) << path << " shows as " << label;
      // Closed before the next pass, so that a label found there cannot come from the dialog of
      // the pass before.
      w->click("Cancel");
    }
  }
  EXPECT_EQ(reads->load(), 1) << "read once, not per opening or frame";
  // The source is set for the whole module, not for one app. It is put back so that the tests that
  // follow do not see this made-up list.
  file_ui::set_printer_profile_source(nullptr);
}

// Hostile parameters through the command road to the real file commands: each run ends
// with a result or a message (never a crash, a hang or a huge allocation), and the
// document is left as it was.
TEST(FileUiRoad, HostileParametersGetAnAnswerAndLoseNothing) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  add_doc(*app, "a.png", std::nullopt, 64, 48);
  // The revision is the measure of "left as it was": a command that edited the document would
  // raise it, even if the picture came out the same.
  const std::uint64_t revision = app->session->active_state()->revision;
  testing::TempDir dir;
  const std::string pdf = (dir.path / "p.pdf").string(), jpg = (dir.path / "w.jpg").string();
  // A regular file where a folder is asked for.
  const std::string blocker = (dir.path / "file").string();
  // With a file standing where a folder is needed, the paths below it cannot be created, so these
  // cases reach the point of writing and fail there.
  std::ofstream(blocker) << "x";
  // The base parameters (a PDF or a file to write) with the hostile entries over them.
  const auto plus = [](json::Object o, json::Object extra) {
    // Assigning over existing keys lets a case replace the base's own output or path, as the ones
    // that use the blocking file do.
    for (auto& [k, v] : extra) o.insert_or_assign(k, std::move(v));
    return json::Value(std::move(o));
  };
  // Valid destinations, so that a run gets past the question where to write and really meets the
  // hostile value beside it.
  const json::Object print{{"output", pdf}}, web{{"path", jpg}};
  const std::pair<const char*, json::Value> cases[] = {
      {"file.print", plus(print, {{"copies", "three"}})},
      {"file.print", plus(print, {{"copies", 1e308}})},
      {"file.print", plus(print, {{"copies", -5}})},
      {"file.print", plus(print, {{"paper", json::Array{json::Value(1e308), json::Value(-1)}}})},
      {"file.print", plus(print, {{"paper", json::Array{json::Value(0), json::Value(0)}}})},
      {"file.print", plus(print, {{"scale", 1e300}})},
      {"file.print", plus(print, {{"scale", -1}})},
      {"file.print", plus(print, {{"top", -1e308}, {"center", false}})},
      {"file.print", plus(print, {{"colorHandling", "brevantoManages"}, {"printerProfile", "/dev/zero"}})},
      {"file.print", plus(print, {{"output", blocker + "/p.pdf"}})},
      {"file.printOneCopy", plus(print, {{"copies", json::Object{}}})},
      {"file.export.saveForWebLegacy", plus(web, {{"percent", 1e9}})},
      {"file.export.saveForWebLegacy", plus(web, {{"percent", -1}})},
      {"file.export.saveForWebLegacy", plus(web, {{"width", 1e9}, {"height", 1e9}})},
      {"file.export.saveForWebLegacy", plus(web, {{"colors", 100000}})},
      {"file.export.saveForWebLegacy", plus(web, {{"quality", "high"}})},
      {"file.export.saveForWebLegacy", plus(web, {{"matte", 5}})},
      {"file.export.saveForWebLegacy", plus(web, {{"format", "tiff"}})},
      {"file.export.saveForWebLegacy", plus(web, {{"path", ""}})},
      {"file.export.saveForWebLegacy", json::Value(json::Object{{"dir", blocker + "/x"}})},
      {"file.package", json::Value(json::Object{{"dir", 5}})},
      {"file.automate.contactSheetII", json::Value(json::Object{{"columns", -1}, {"rows", 1e9}})},
      {"file.scripts.statistics", json::Value(json::Object{{"input", 7}})},
      {"file.automate.createDroplet", json::Value(json::Object{{"name", "../x"}})},
      {"file.export.pathsToVectorFile", json::Value(json::Object{{"path", blocker + "/x.ai"}})},
      {"file.scripts.scriptEventsManager", json::Value(json::Object{{"event", 5}})},
  };
  for (const auto& [id, params] : cases) {
    // Measures the processor time of this process and not the clock, so a busy machine cannot make
    // a quick command look slow.
    const double t0 = brevanto::testing::process_cpu_seconds();
    const CommandResult r = app->run(id, params);
    const double seconds = brevanto::testing::process_cpu_seconds() - t0;
    EXPECT_LT(seconds, 20.0) << id << " " << json::write_compact(params);
    // Success and failure are both accepted, since some of these values may be brought into range.
    // What is not accepted is a failure without a message.
    if (!r) EXPECT_FALSE(r.error().empty()) << id << " " << json::write_compact(params);
    // Stops the test before the next line would read the revision of a document that is no longer
    // there.
    ASSERT_NE(app->session->active_state(), nullptr) << id;
    EXPECT_EQ(app->session->active_state()->revision, revision) << id << " " << json::write_compact(params);
  }
  // A script given as a parameter is refused (no automation gate here); nothing runs.
  const CommandResult script = app->run("file.scripts.browse", json::Value(json::Object{{"script", "alert(1)"}}));
  EXPECT_FALSE(script);
  // Parameters that are not an object open the dialog as an empty object does.
  for (const json::Value& odd : {json::Value("x"), json::Value(42), json::Value(json::Array{})}) {
    const std::optional<CommandResult> r = file_ui::invoke(*app, "file.export.saveForWebLegacy", odd);
    ASSERT_TRUE(r && *r) << json::write_compact(odd);
    EXPECT_TRUE((*r)->find("dialog") != nullptr);
  }
}

TEST(FileFormFrames, SaveForWebOffersTheSliceRowsForADocumentWithUserSlices) {
  FILE_FORMS_OR_SKIP(w, file_app(std::make_shared<FileRoad>()));
  Document sliced = Document::create("site.psd", 300, 200, ColorMode::Rgb, SampleType::U8);
  slices::Slice user;
  user.id = 1;
  // The slice covers part of the page and has an id of its own, as one drawn by the user would.
  user.rect = Rect{0, 0, 100, 100};
  sliced.slices.list.push_back(user);
  w->app->session->add_document(std::move(sliced));
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.export.saveForWebLegacy", {}));
  w->settle();
  EXPECT_TRUE(w->node("Save HTML and Images").has_value());
  w->click("Save HTML and Images");
  // The box was ticked when the dialog opened, so one click turns it off. Unlike the view, this is
  // a setting and has no private prefix.
  EXPECT_EQ(w->app->ui.dialogs.at(0).fields.at("html"), json::Value(false));
  // Replaces the document in its place while the dialog is open. Documents are shared as constant
  // values, so a change is a new object, and the dialog must look at the current one each frame.
  w->app->session->docs[0].doc = std::make_shared<const Document>(Document::create("plain", 10, 10, ColorMode::Rgb, SampleType::U8));
  w->settle(2);
  EXPECT_FALSE(w->node("Save HTML and Images").has_value()) << "no user slices: no slice rows";
}

TEST(FileFormFrames, SaveForWebShowsPreviewsBuiltOffTheFrameAndDropsThemOnClose) {
  auto road = std::make_shared<FileRoad>();
  FILE_FORMS_OR_SKIP(w, file_app(road));
  // Counts the wake-ups, which may come from the threads that build the previews. A count is kept
  // until it is taken, so a job that ends before the test begins to wait is not missed.
  std::counting_semaphore<64> woke(0);
  w->app->services.wake = [&woke] { woke.release(); };
  add_doc(*w->app, "a.png", "/pics/a.png", 1000, 667);
  ASSERT_TRUE(file_ui::invoke(*w->app, "file.export.saveForWebLegacy", {}));
  // A single frame, in order to see that drawing the dialog starts the jobs and does not wait for
  // them.
  w->frame();
  ui::Context& ctx = w->runner->ctx();
  EXPECT_GE(file_ui::web_preview_stats(ctx).jobs_started, 2u) << "2-Up: the original and the JPEG pane";
  // Frames go on while the jobs run; each finished job wakes the window.
  // The caption's first line: the extension and the estimated size, "{}K" below 1 MiB.
  auto caption = [&](std::string_view head) {
    // The beginning of the label tells the format and the end tells that a size was worked out, so
    // the size itself, which depends on the encoder, need not be known.
    for (const ui::AccessNode& n : w->nodes)
      if (n.label.starts_with(head) && n.label.ends_with("K")) return true;
    return false;
  };
  auto shows = [&](std::string_view head) {
    // Twenty waits of five seconds at the most. A wake-up ends a wait early, and the frame after
    // it takes the result in before the caption is looked for again.
    for (int i = 0; i < 20 && !caption(head); ++i) {
      (void)woke.try_acquire_for(std::chrono::seconds(5));
      w->settle(1);
    }
    return caption(head);
  };
  EXPECT_TRUE(shows("JPG  ")) << [&] {
    std::string all;
    for (const ui::AccessNode& n : w->nodes) all += "[" + n.label + "]";
    return all;
  }();
  // The second pane may still be building on a busy machine: wait for both before counting.
  for (int i = 0; i < 20 && file_ui::web_preview_stats(ctx).slots < 2; ++i) {
    (void)woke.try_acquire_for(std::chrono::seconds(5));
    w->settle(1);
  }
  // Taken once both panes are there, so the frames that follow can show that unchanged settings
  // start no further job.
  const std::uint64_t started = file_ui::web_preview_stats(ctx).jobs_started;
  w->settle(3);
  EXPECT_EQ(file_ui::web_preview_stats(ctx).slots, 2u);
  EXPECT_EQ(file_ui::web_preview_stats(ctx).jobs_started, started) << "nothing rebuilt while nothing changed";
  const auto tex = ctx.textures().find("web-pane-1");
  ASSERT_TRUE(tex.has_value());
  EXPECT_EQ(tex->width, 640u);
  // The pane is reduced until its longer side is 640. The height becomes 667 x 0.64, which is
  // 426.88 and rounds to 427.
  EXPECT_EQ(tex->height, 427u);
  // A new setting builds a new pane; the frame goes on showing the last one meanwhile.
  w->app->ui.dialogs.at(0).fields["format"] = json::Value("png24");
  // One frame after the change the PNG cannot be relied on to be ready. The texture must still be
  // there, so the pane does not go blank while the new one is built.
  w->frame();
  EXPECT_EQ(file_ui::web_preview_stats(ctx).slots, 2u);
  EXPECT_TRUE(ctx.textures().find("web-pane-1").has_value());
  EXPECT_TRUE(shows("PNG  "));
  w->click("Cancel");
  w->settle(1);
  // Closing gives back the cached panes as well as their textures. Without this a large document's
  // previews would stay in memory for the rest of the session.
  EXPECT_EQ(file_ui::web_preview_stats(ctx).cache_entries, 0u);
  EXPECT_FALSE(ctx.textures().find("web-pane-1").has_value());
  EXPECT_TRUE(road->ran.empty());
}

TEST(FileFormFrames, TheAboutBoxCreditTabs) {
  FILE_FORMS_OR_SKIP(w, file_app(std::make_shared<FileRoad>()));
  (void)w->app->ui.open_dialog(DialogKind::About, json::Object{{"tab", "contributors"}});
  w->settle();
  for (const char* label : {"Username", "Display name", "Real name", "Grab bag", "Table"})
    EXPECT_TRUE(w->node(label).has_value()) << label;
  // The name is taken from the built-in list, so the test does not depend on who is in it. The
  // list must not be empty for this to work.
  const credits::Contributor& someone = credits::contributors().front();
  EXPECT_TRUE(w->node(credits::shown_name(someone, credits::NameMode::Username)).has_value()) << "the grab bag";
  w->click("Table");
  for (const credits::SortKey k : credits::kSortKeys)
    EXPECT_TRUE(w->node(credits::label(k).second).has_value()) << credits::label(k).second;
  w->click("Models");
  for (const char* label : {"Company", "Model", "Version", "Commits", "% of all commits", "Lines +/\u2212"})
    EXPECT_TRUE(w->node(label).has_value()) << label;
  // A build without credit data: the summary and the notice.
  w->draw = [&](ui::Ui& ui) { credits::contributors_ui_with(*w->app, ui, {}, 0); };
  // The About box is closed so that the labels found below come only from the page drawn by the
  // new function.
  w->app->ui.dialogs.clear();
  w->settle(2);
  EXPECT_TRUE(w->node("No contributor data was built into this copy.").has_value());
  EXPECT_FALSE(w->node(credits::shown_name(someone, credits::NameMode::Username)).has_value());
}


// ---- Pixel checks: each dialog against a reference drawn from the same widgets ------------
//
// The program's dialog is opened as the File menu opens it and drawn by the dialog host; the
// reference is a plain Command record in a second window, drawn by the same host, whose body
// lays the shared widgets out by hand from the dialogs' own tables (field order, labels,
// defaults, choices) and ends in the dialog's buttons. Both windows start alike and draw
// the same number of frames on the same road, so the two pictures must be equal.

struct FramePicture {
  // Four bytes per pixel, row after row without gaps, as the comparison below indexes them.
  std::vector<std::uint8_t> px;
  std::uint32_t width = 0, height = 0;
  // The places of the open dialogs, compared apart from the pixels so that a shifted or resized
  // window is reported as such.
  std::vector<ui::Rect> rects;
};

// Frames until `ready` holds (previews are built off the frame, in what time the machine
// gives them: given up after 60 seconds, a hang), then a few more; the pixels of the last one.
std::optional<FramePicture> picture_of(FileFormsWindow& w, const std::function<bool(FileFormsWindow&)>& ready) {
  w.settle(6);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // An empty function means there is nothing to wait for, and then the loop is passed over.
  // Otherwise a frame is run per round, since results are taken up only by frames.
  while (ready && !ready(w) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.frame();
  }
  // Asks once more, because the loop also ends when the time is up. A picture taken without its
  // previews would only lead to a confusing difference later.
  if (ready && !ready(w)) return std::nullopt;
  // Layout may still move after the condition first holds. These frames let both windows come to
  // rest before the picture is read.
  w.settle(4);
  auto got = w.runner->read_pixels();
  if (!got) return std::nullopt;
  FramePicture p;
  p.px = std::move(*got);
  p.width = w.runner->target().width();
  p.height = w.runner->target().height();
  p.rects = dialogs::rects(w.runner->ctx());
  return p;
}

// Equal within `tolerance` per channel; else how many pixels differ and where.
::testing::AssertionResult same_pictures(const FramePicture& a, const FramePicture& b, int tolerance) {
  // The sizes are compared first, and the number of bytes too, because the loop reads both
  // pictures with the index of the first one.
  if (a.width != b.width || a.height != b.height || a.px.size() != b.px.size())
    return ::testing::AssertionFailure() << "sizes " << a.width << "x" << a.height << " and " << b.width << "x"
                                         << b.height;
  std::size_t differ = 0;
  // The bounds start inside out, with the minimum at the far edge and the maximum at zero, so the
  // first pixel that differs sets all four.
  std::uint32_t x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
  int worst = 0;
  for (std::size_t i = 0; i < a.px.size(); i += 4) {
    int d = 0;
    // The largest difference of the four channels counts, not their sum. The tolerance is
    // therefore a limit for each channel by itself.
    for (std::size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(int{a.px[i + c]} - int{b.px[i + c]}));
    if (d <= tolerance) continue;
    ++differ;
    worst = std::max(worst, d);
    // The index counts bytes. In a picture 1280 wide, byte 5128 belongs to pixel 1282, which is
    // column 2 of row 1.
    const auto x = static_cast<std::uint32_t>((i / 4) % a.width), y = static_cast<std::uint32_t>((i / 4) / a.width);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " pixels differ (by up to " << worst << "/255) within " << x0
                                       << "," << y0 << " .. " << x1 << "," << y1;
}

// The dialogs' button row as the host lays it out: 8 points of space, then the buttons
// (the first the primary one, "Cancel" the cancel one) 10 points apart.
void reference_buttons(ui::Ui& ui, const std::vector<std::string>& labels) {
  // The role depends on the place in the list as well as on the label: whatever comes first is the
  // primary button, so "OK", "Print" and "Save…" need no special case.
  std::vector<widgets::DialogButton> buttons;
  for (const std::string& l : labels)
    buttons.push_back({l, 84.0f, buttons.empty() ? widgets::ButtonRole::Primary
                                 : l == "Cancel"  ? widgets::ButtonRole::Cancel
                                                  : widgets::ButtonRole::Other,
                       true});
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::BeginGroup();
  // Only the horizontal spacing is changed, the vertical one is passed through. The push has to be
  // matched by the pop below, or the wider spacing would reach into what is drawn next.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, ImGui::GetStyle().ItemSpacing.y));
  (void)widgets::dialog_buttons(ui, buttons);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// A generic form's reference rows: each key with its default and its drop-down choices, in
// the form's table order.
struct FormRow {
  // A row without choices is drawn as a plain field or check box, as its value calls for. With
  // choices it becomes a drop-down.
  const char* key;
  json::Value value;
  std::vector<const char*> choices = {};
};
std::function<void(BrevantoApp&, ui::Ui&, json::Object&)> form_rows(std::vector<FormRow> rows) {
  // The rows are captured by value because the function is called on later frames, long after the
  // list given to form_rows is gone.
  return [rows](BrevantoApp&, ui::Ui& ui, json::Object& record) {
    json::Object choices;
    for (const FormRow& r : rows) {
      if (r.choices.empty()) continue;
      json::Array a;
      for (const char* c : r.choices) a.emplace_back(c);
      choices[r.key] = json::Value(std::move(a));
    }
    for (const FormRow& r : rows) {
      // The default is put in only when the key is missing, so from the second frame on the
      // record's own value is shown. The row gets a reference into the record and may change it
      // there.
      json::Value& v = record.try_emplace(r.key, r.value).first->second;
      view_cmds::form_row(ui, r.key, view_cmds::label_of(r.key), v, choices);
    }
  };
}

// A section heading: 4 points of space, then the text at 12 points, semibold, in the primary
// text colour.
void part_heading(ui::Ui& ui, const char* text) {
  // An empty item of no width makes the gap. The item spacing of the style is added to it, in the
  // program's dialog as here.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::text_item(ui, text, 12.0f, Tokens::get(ui.ctx()).text, true);
}

// Print Settings' reference: the page preview beside the settings column, section by
// section, with the defaults of a first print.
void print_reference(BrevantoApp& app, ui::Ui& ui, json::Object& d) {
  // Written out by hand and not taken from print_defaults(), so that a changed default in the
  // program shows up as a difference between the pictures.
  const std::pair<const char*, json::Value> defaults[] = {
      {"printer", json::Value("")},
      {"copies", json::Value(1)},
      {"paper", json::Value("letter")},
      {"orientation", json::Value("portrait")},
      {"colorHandling", json::Value("printerManages")},
      {"printerProfile", json::Value("coated-cmyk")},
      {"intent", json::Value("relative")},
      {"bpc", json::Value(true)},
      {"center", json::Value(true)},
      {"top", json::Value(0.0)},
      {"left", json::Value(0.0)},
      {"scale", json::Value(100.0)},
      {"scaleToFit", json::Value(false)},
      {"cornerCropMarks", json::Value(false)},
      {"centerCropMarks", json::Value(false)},
      {"registrationMarks", json::Value(false)},
      {"description", json::Value(false)},
      {"labels", json::Value(false)},
      {"emulsionDown", json::Value(false)},
      {"units", json::Value("cm")},
      {"output", json::Value("")},
  };
  // Fills in only what is missing. This keeps the remembered settings that the reference record
  // may already hold, and it leaves the values alone on later frames.
  for (const auto& [k, v] : defaults) d.try_emplace(k, v);
  // The preview is given parameters as the command would get them, without the private keys, and
  // is built anew each frame from the current record.
  json::Object print_params;
  for (const auto& [k, v] : d)
    if (!k.starts_with("__")) print_params.insert_or_assign(k, v);
  // The group turns the preview into one item, so that the settings column can be placed beside it
  // by SameLine.
  ImGui::BeginGroup();
  file_ui::print_preview(app, ui, print_params);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(340.0f);
  part_heading(ui, "Printer Setup");
  file_ui::text_row(ui, d, "printer", "Printer", "Default printer", 180.0f);
  file_ui::number(ui, d, "copies", "Copies", {1.0f, 999.0f}, "", 1.0);
  file_ui::dropdown_str(ui, "print-paper", "", d, "paper",
                        {{"letter", "letter"}, {"legal", "legal"}, {"tabloid", "tabloid"}, {"a3", "a3"},
                         {"a4", "a4"}, {"a5", "a5"}, {"4x6", "4x6"}, {"5x7", "5x7"}},
                        110.0f);
  ImGui::SameLine();
  file_ui::dropdown_str(ui, "print-orient", "", d, "orientation",
                        {{"portrait", "Portrait"}, {"landscape", "Landscape"}}, 110.0f);
  part_heading(ui, "Color Management");
  file_ui::dropdown_str(ui, "print-color", "", d, "colorHandling",
                        {{"printerManages", "Printer Manages Colors"},
                         {"brevantoManages", "Brevanto Manages Colors"},
                         {"noColorManagement", "No Color Management"}},
                        240.0f);
  // The printer profile, the intent and black point compensation while the program manages
  // the colours.
  if (d.at("colorHandling") == json::Value("brevantoManages")) {
    file_ui::dropdown_str(ui, "print-profile", "", d, "printerProfile",
                          {{"coated-cmyk", "Coated CMYK"},
                           {"srgb", "sRGB IEC61966-2.1"},
                           {"adobe-rgb-compat", "Adobe RGB (1998) compatible"},
                           {"display-p3", "Display P3"},
                           {"gray-gamma-2.2", "Gray Gamma 2.2"}},
                          240.0f);
    file_ui::dropdown_str(ui, "print-intent", "", d, "intent",
                          {{"perceptual", "Perceptual"},
                           {"relative", "Relative Colorimetric"},
                           {"saturation", "Saturation"},
                           {"absolute", "Absolute Colorimetric"}},
                          170.0f);
    ImGui::SameLine();
    file_ui::check(ui, d, "bpc", "Black Point Compensation", true);
  }
  part_heading(ui, "Position and Size");
  file_ui::dropdown_str(ui, "print-units", "", d, "units",
                        {{"cm", "Centimeters"}, {"mm", "Millimeters"}, {"in", "Inches"}}, 130.0f);
  file_ui::check(ui, d, "center", "Center", true);
  // Top and Left, kept in inches, shown in the chosen unit, when not centred.
  if (d.at("center") == json::Value(false)) {
    const std::string unit = *d.at("units").if_string();
    // Inches times 72 are points, the unit the length field works in. The remembered 1.0 and 0.5
    // become 72 and 36 points and show as 1 and 0.5 inches. The results are not stored, since the
    // reference receives no input.
    double top = file_ui::number_of(d, "top", 0.0) * 72.0, left = file_ui::number_of(d, "left", 0.0) * 72.0;
    (void)file_ui::length_field(ui, "Top", top, unit);
    ImGui::SameLine();
    (void)file_ui::length_field(ui, "Left", left, unit);
  }
  file_ui::check(ui, d, "scaleToFit", "Scale to Fit Media", false);
  // The size rows come from the program's own function, so this comparison checks where they stand
  // and not what the layout works out.
  file_ui::print_size_rows(app, ui, d);
  part_heading(ui, "Printing Marks");
  file_ui::check(ui, d, "cornerCropMarks", "Corner Crop Marks", false);
  ImGui::SameLine();
  file_ui::check(ui, d, "centerCropMarks", "Center Crop Marks", false);
  file_ui::check(ui, d, "registrationMarks", "Registration Marks", false);
  ImGui::SameLine();
  file_ui::check(ui, d, "description", "Description", false);
  ImGui::SameLine();
  file_ui::check(ui, d, "labels", "Labels", false);
  part_heading(ui, "Functions");
  file_ui::check(ui, d, "emulsionDown", "Emulsion Down", false);
  part_heading(ui, "Save as PDF");
  file_ui::text_row(ui, d, "output", "", "(print to the printer)", 300.0f);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

// Save for Web's reference in its first opening: the view bar on 2-Up, the original and the
// JPEG pane, and the settings column of JPEG with the dialog's defaults.
void web_reference(BrevantoApp& app, ui::Ui& ui, json::Object& d) {
  // Again listed by hand. The remembered GIF case puts its format and colours into the record
  // first, and the loop below then leaves those two alone.
  const std::pair<const char*, json::Value> defaults[] = {
      {"format", json::Value("jpeg")},      {"quality", json::Value(60)},        {"palette", json::Value("selective")},
      {"colors", json::Value(128)},         {"dither", json::Value("diffusion")}, {"ditherAmount", json::Value(88)},
      {"transparency", json::Value(true)},  {"matte", json::Value("#ffffff")},   {"interlaced", json::Value(false)},
      {"progressive", json::Value(false)},  {"optimized", json::Value(true)},    {"embedIcc", json::Value(false)},
      {"convertToSrgb", json::Value(true)}, {"metadata", json::Value("copyright")}, {"percent", json::Value(100.0)},
      {"webSnap", json::Value(0)},
  };
  for (const auto& [k, v] : defaults) d.try_emplace(k, v);
  for (const char* view : {"Original", "Optimized", "2-Up", "4-Up"}) {
    // True for each name except "Original", whose second letter is r. The first tab thus begins
    // the row and the others join it, "Optimized" included.
    if (view[0] != 'O' || view[1] != 'r') ImGui::SameLine();
    (void)widgets::pill_tab(ui, view, std::string_view(view) == "2-Up");
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  json::Object settings;
  for (const auto& [k, v] : d)
    if (!k.starts_with("__")) settings.insert_or_assign(k, v);
  ImGui::BeginGroup();
  // Without settings the pane shows the original. The one beside it gets the current settings and
  // shows what the encoder makes of them, as in the 2-Up view.
  file_ui::web_pane(app, ui, 0, nullptr, 296.0f, 470.0f);
  ImGui::SameLine();
  file_ui::web_pane(app, ui, 1, &settings, 296.0f, 470.0f);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 10.0f);
  ImGui::BeginGroup();
  file_ui::muted_label(ui, "Preset");
  file_ui::web_preset_row(ui, d);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  file_ui::dropdown_str(ui, "web-format", "", d, "format",
                        {{"gif", "GIF"}, {"png8", "PNG-8"}, {"png24", "PNG-24"}, {"jpeg", "JPEG"}, {"wbmp", "WBMP"}},
                        230.0f);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Two branches are enough, because the cases that use this reference open with GIF or with JPEG.
  // A case with another format would need its own rows here.
  if (d.at("format") == json::Value("gif")) {
    file_ui::dropdown_str(ui, "web-palette", "", d, "palette",
                          {{"perceptual", "Perceptual"}, {"selective", "Selective"}, {"adaptive", "Adaptive"},
                           {"restrictive", "Restrictive (Web)"}, {"exact", "Exact"}},
                          150.0f);
    file_ui::number(ui, d, "colors", "Colors", {2.0f, 256.0f}, "", 128.0);
    file_ui::dropdown_str(ui, "web-dither", "", d, "dither",
                          {{"none", "No Dither"}, {"diffusion", "Diffusion"}, {"pattern", "Pattern"}, {"noise", "Noise"}},
                          150.0f);
    file_ui::number(ui, d, "ditherAmount", "Dither", {0.0f, 100.0f}, "%", 88.0);
    file_ui::check(ui, d, "transparency", "Transparency", true);
    file_ui::check(ui, d, "interlaced", "Interlaced", false);
    file_ui::number(ui, d, "webSnap", "Web Snap", {0.0f, 100.0f}, "%", 0.0);
  } else {
    file_ui::number(ui, d, "quality", "Quality", {0.0f, 100.0f}, "", 60.0);
    file_ui::check(ui, d, "progressive", "Progressive", false);
    file_ui::check(ui, d, "optimized", "Optimized", true);
    file_ui::check(ui, d, "embedIcc", "Embed Color Profile", false);
  }
  file_ui::text_row(ui, d, "matte", "Matte", "", 80.0f);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  file_ui::check(ui, d, "convertToSrgb", "Convert to sRGB", true);
  file_ui::dropdown_str(ui, "web-meta", "Metadata", d, "metadata",
                        {{"none", "None"}, {"copyright", "Copyright"},
                         {"copyrightAndContact", "Copyright and Contact Info"}, {"all", "All"}},
                        160.0f);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const Tokens tk = Tokens::get(ui.ctx());
  widgets::text_item(ui, "Image Size", 12.0f, tk.text, true);
  file_ui::number(ui, d, "percent", "Percent", {1.0f, 1000.0f}, "%", 100.0);
  // The size of the document made by add_doc at 100 percent. It is plain text here, so it does not
  // follow the percent field above.
  widgets::text_item(ui, "W: 64 px   H: 48 px", 11.5f, tk.text_muted);
  ImGui::EndGroup();
}

// The About box's reference: the three tabs, then the chosen tab's content.
std::function<void(BrevantoApp&, ui::Ui&, json::Object&)> about_reference(std::string tab) {
  return [tab](BrevantoApp& app, ui::Ui& ui, json::Object&) {
    // The box is 700 points wide; a line of no height beside the space above the body
    // widens the window as the box's own width does.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(700.0f, 0.0f));
    const std::pair<const char*, const char*> tabs[] = {
        {"about", "About"}, {"contributors", "Contributors"}, {"models", "Models"}};
    for (const auto& [name, text] : tabs) {
      // The first tab starts the row, the other two are placed beside it.
      if (std::string_view(name) != "about") ImGui::SameLine();
      (void)widgets::pill_tab(ui, text, tab == name);
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    if (tab == "about") {
      // The description, the version, 12 points, the contact button (220 wide), 8 points and
      // the link row in one group, 10 points, the dimmed toolkit line.
      ui.label(i18n::t("Brevanto is an editor for layered raster images."));
      ui.label(i18n::fmt(i18n::t("Version {version}"), {{"version", build_info::long_version()}}));
      ImGui::Dummy(ImVec2(0.0f, 12.0f));
      ImGui::BeginGroup();
      (void)links::discord_button(app, ui, 220.0f);
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
      links::link_row(app, ui);
      ImGui::EndGroup();
      ImGui::Dummy(ImVec2(0.0f, 10.0f));
      ImGui::TextDisabled("Dear ImGui \u00b7 OpenGL \u00b7 Brevanto engine");
    } else if (tab == "contributors")
      credits::contributors_ui_with(app, ui, credits::contributors(), credits::project_commits());
    else
      credits::models_ui_with(ui, credits::model_credits(), credits::project_commits());
  };
}

// One dialog to compare: how the program opens it, and what the reference window draws by hand in
// its place. The two sides meet only as pictures.
struct FrameCase {
  const char* name;
  std::function<void(BrevantoApp&)> open;  // opens the dialog as the program does
  json::Object reference;                  // the reference's record: its title and private keys
  std::function<void(BrevantoApp&, ui::Ui&, json::Object&)> body;
  // The labels in their order from left to right, the first being the primary button.
  std::vector<std::string> buttons;
  // Save for Web: wait for the two panes, the second's caption beginning so.
  const char* caption = nullptr;
};

// Used on both sides: as the settings remembered by the session and as values put into the
// reference record. A change here therefore needs no second edit. Whole numbers and floats are
// mixed as a real print would leave them.
const json::Object kRememberedPrint{{"copies", 3},          {"paper", "a4"}, {"colorHandling", "brevantoManages"},
                                    {"intent", "perceptual"}, {"center", false}, {"units", "in"},
                                    {"top", 1.0},             {"left", 0.5},   {"send", false}};

// Gives a function that opens the dialog of a command without parameters. An ASSERT in it leaves
// only that function, so the test checks the number of open dialogs afterwards.
std::function<void(BrevantoApp&)> invoking(const char* id) {
  return [id](BrevantoApp& app) { ASSERT_TRUE(file_ui::invoke(app, id, json::Value(json::Object{}))) << id; };
}

// Makes the app for both windows, so that the page preview and the web panes start from the same
// document on either side.
std::unique_ptr<BrevantoApp> frames_app() {
  auto app = file_app(std::make_shared<FileRoad>());
  add_doc(*app, "a.png", "/pics/a.png");
  file_ui::RecordedActions recorded;
  // The first of the two actions is the default of Create Droplet, since none is selected. Its
  // name turns up in the expected droplet file "Sharpen All.qvdroplet".
  recorded.actions.push_back({"Sharpen All", json::Array{json::Value(json::Object{{"command", "filter.sharpen"}})}});
  recorded.actions.push_back({"Other", {}});
  // Captured by value here, because the local list ends with this function while the app goes on
  // using the hook.
  app->seams.file_menu.actions = [recorded](const BrevantoApp&) { return recorded; };
  return app;
}

TEST(FileFormFrames, EachDialogMatchesItsReferencePixelForPixel) {
  const std::vector<const char*> modes = {"rgb", "gray", "cmyk", "lab"};
  const std::vector<FrameCase> cases = {
      {"Package", invoking("file.package"), json::Object{{"__label", "Package"}},
       form_rows({{"dir", json::Value("/pics")}}), {"OK", "Cancel"}},
      {"Contact Sheet II", invoking("file.automate.contactSheetII"), json::Object{{"__label", "Contact Sheet II"}},
       form_rows({{"autoSpacing", json::Value(true)},
                  {"caption", json::Value(true)},
                  {"columns", json::Value(5)},
                  {"depth", json::Value(8)},
                  {"flatten", json::Value(false)},
                  {"font", json::Value("Inter")},
                  {"fontSize", json::Value(12.0)},
                  {"height", json::Value(10.0)},
                  {"input", json::Value("/pics")},
                  {"mode", json::Value("rgb"), modes},
                  {"placeAcrossFirst", json::Value(true)},
                  {"resolution", json::Value(300.0)},
                  {"rotateForBestFit", json::Value(false)},
                  {"rows", json::Value(6)},
                  {"units", json::Value("inches"), {"inches", "cm", "pixels"}},
                  {"width", json::Value(8.0)}}),
       {"OK", "Cancel"}},
      {"Image Statistics", invoking("file.scripts.statistics"), json::Object{{"__label", "Image Statistics"}},
       form_rows({{"align", json::Value(false)},
                  {"input", json::Value("/pics")},
                  {"mode", json::Value("median"),
                   {"entropy", "kurtosis", "maximum", "mean", "median", "minimum", "range", "skewness",
                    "standardDeviation", "summation", "variance"}}}),
       {"OK", "Cancel"}},
      {"Create Droplet", invoking("file.automate.createDroplet"), json::Object{{"__label", "Create Droplet"}},
       form_rows({{"format", json::Value("same"), {"same", "png", "jpg", "psd", "tiff"}},
                  {"name", json::Value("Sharpen All")},
                  {"output", json::Value("/pics/droplet-output")},
                  {"path", json::Value("/pics/Sharpen All.qvdroplet")}}),
       {"OK", "Cancel"}},
      {"Export Paths to File", invoking("file.export.pathsToVectorFile"),
       json::Object{{"__label", "Export Paths to File"}},
       form_rows({{"path", json::Value("/pics/a.ai")}, {"paths", json::Value("all"), {"all"}}}), {"OK", "Cancel"}},
      {"Script Events Manager", invoking("file.scripts.scriptEventsManager"),
       json::Object{{"__label", "Script Events Manager"}},
       form_rows({{"enabled", json::Value(false)},
                  {"event", json::Value("openDocument"),
                   {"startApplication", "newDocument", "openDocument", "saveDocument", "closeDocument", "print",
                    "export", "everything"}},
                  {"name", json::Value("")},
                  {"script", json::Value("")}}),
       {"OK", "Cancel"}},
      {"Print Settings", invoking("file.print"),
       json::Object{{"__label", "Brevanto Print Settings"}, {"__print", true}}, print_reference, {"Print", "Cancel"}},
      {"Save for Web", invoking("file.export.saveForWebLegacy"),
       json::Object{{"__label", "Save for Web (Legacy)"}, {"__web", true}}, web_reference, {"Save\u2026", "Cancel"},
       "JPG  "},
      // The last print's settings win over the defaults; the colour rows and Top/Left show.
      {"Print Settings, remembered",
       [](BrevantoApp& app) {
         // The settings have to be in place before the dialog opens, since they are read only
         // then.
         print_cmds::last_print(*app.session) = json::Value(kRememberedPrint);
         invoking("file.print")(app);
       },
       [] {
         json::Object r{{"__label", "Brevanto Print Settings"}, {"__print", true}};
         for (const auto& [k, v] : kRememberedPrint) r.insert_or_assign(k, v);
         return r;
       }(),
       print_reference, {"Print", "Cancel"}},
      // The last save's settings less its size and destination.
      {"Save for Web, remembered GIF",
       [](BrevantoApp& app) {
         // The path and the 50 percent are there to be dropped. The reference record names
         // neither, so if they came back, the Percent row would look different.
         web_cmds::last_save_for_web(*app.session) = json::Value(
             json::Object{{"format", "gif"}, {"colors", 32}, {"path", "/out/x.gif"}, {"percent", 50.0}});
         invoking("file.export.saveForWebLegacy")(app);
       },
       json::Object{{"__label", "Save for Web (Legacy)"}, {"__web", true}, {"format", "gif"}, {"colors", 32}},
       web_reference, {"Save\u2026", "Cancel"}, "GIF  "},
      {"About", [](BrevantoApp& app) { (void)app.ui.open_dialog(DialogKind::About, {}); },
       json::Object{{"__label", "About Brevanto"}}, about_reference("about"), {"OK"}},
      {"About: Contributors",
       [](BrevantoApp& app) { (void)app.ui.open_dialog(DialogKind::About, json::Object{{"tab", "contributors"}}); },
       json::Object{{"__label", "About Brevanto"}}, about_reference("contributors"), {"OK"}},
      {"About: Models",
       [](BrevantoApp& app) { (void)app.ui.open_dialog(DialogKind::About, json::Object{{"tab", "models"}}); },
       json::Object{{"__label", "About Brevanto"}}, about_reference("models"), {"OK"}},
  };
  for (const FrameCase& c : cases) {
    // Ready means two finished panes and a caption with the right format and a size. The caption
    // is read only for the web cases, so it may be null in the others.
    const std::function<bool(FileFormsWindow&)> panes_ready = [&c](FileFormsWindow& w) {
      if (file_ui::web_preview_stats(w.runner->ctx()).slots < 2) return false;
      return std::any_of(w.nodes.begin(), w.nodes.end(), [&c](const ui::AccessNode& n) {
        return n.label.starts_with(c.caption) && n.label.ends_with("K");
      });
    };
    SCOPED_TRACE(c.name);
    // Both windows with the program's fonts (the headings' semibold face among them).
    auto program = FileFormsWindow::make(frames_app());
    if (!program) BREVANTO_TOOL_MISSING() << "no headless GPU";
    // The fonts go in before the first frame and in both windows, as text set in another face
    // would change each width in the picture.
    install_fonts_with(program->runner->ctx());
    c.open(*program->app);
    ASSERT_EQ(program->app->ui.dialogs.size(), 1u);
    // Dialogs without previews pass an empty condition and are taken after a fixed number of
    // frames.
    std::optional<FramePicture> got = picture_of(*program, c.caption != nullptr ? panes_ready : nullptr);
    ASSERT_TRUE(got.has_value()) << "the program's dialog was not drawn";

    auto reference = FileFormsWindow::make(frames_app());
    ASSERT_TRUE(reference);
    install_fonts_with(reference->runner->ctx());
    // Copies of the body and the labels go into the functions below, which the reference window
    // keeps and calls on each frame.
    const auto body = c.body;
    const auto buttons = c.buttons;
    // This single owner claims any record, so the host draws the hand-made body in place of the
    // program's own. The window, its title and its placing still come from the host and are the
    // same on both sides.
    std::vector<dialogs::Owner> owners{{"__form", [](const json::Object&) { return true; },
                                        [body, buttons](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                                          body(a, u, record);
                                          reference_buttons(u, buttons);
                                          // An empty outcome tells the host that nothing was
                                          // pressed, so the reference dialog stays open for as
                                          // long as frames are drawn.
                                          return std::optional<dialogs::Outcome>();
                                        },
                                        true}};
    BrevantoApp* ref_app = reference->app.get();
    // The list of owners is captured by value and lives inside the window's draw function.
    reference->draw = [ref_app, owners](ui::Ui& ui) { dialogs::show_with(*ref_app, ui, owners); };
    (void)ref_app->ui.open_dialog(DialogKind::Command, c.reference);
    std::optional<FramePicture> want = picture_of(*reference, c.caption != nullptr ? panes_ready : nullptr);
    ASSERT_TRUE(want.has_value()) << "the reference was not drawn";
    ASSERT_EQ(got->rects.size(), 1u);
    ASSERT_EQ(want->rects.size(), 1u);
    // Checked before the pixels, since a dialog of another size makes nearly all of them differ
    // and hides the cause.
    EXPECT_EQ(got->rects[0], want->rects[0]) << "the dialog's place and size";
    // No tolerance: both pictures come from the same renderer, the same widgets and the same
    // fonts, so even a difference of one step has a cause in the layout or the state.
    EXPECT_TRUE(same_pictures(*got, *want, 0));
  }
}

}  // namespace file_ui_test
}  // namespace brevanto::interface

#include "interface/files/file_ui/web_preview.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace file_ui_web_preview_test {

TEST(FileWebPreview, TheProxySizeAndItsPixelRatio) {
  struct Case {
    std::uint32_t w, h;
    json::Value percent;
    file_ui::WebProxy want;
  };
  // The long side is held to 640 pixels. 4000 x 3000 becomes 640 x 480, and the ratio is
  // 12,000,000 / 307,200 = 39.0625. At 10 percent the image is 400 x 300 and fits, so the ratio is
  // 1. A side never falls below one pixel, as in the 1 x 5000 case.
  const Case cases[] = {
      {4000, 3000, json::Value(), {640, 480, 39.0625}},
      {4000, 3000, json::Value(100), {640, 480, 39.0625}},
      {4000, 3000, json::Value(10.0), {400, 300, 1.0}},
      {1, 5000, json::Value(), {1, 640, 5000.0 / 640.0}},
      {4000, 3000, json::Value(0), {40, 30, 1.0}},     // at least 1 %
      {4000, 3000, json::Value(-5.0), {40, 30, 1.0}},
      {4000, 3000, json::Value("50"), {640, 480, 39.0625}},  // not a number: 100 %
      {1000, 667, json::Value(50.0), {500, 334, 500.0 * 333.5 / (500.0 * 334.0)}},
  };
  for (const Case& c : cases) {
    // A null in the table stands for a setting that is missing, which is passed as a null pointer.
    // A value that is there but is not a number is passed on, and both count as 100 percent.
    const file_ui::WebProxy got = file_ui::web_proxy(c.w, c.h, c.percent.is_null() ? nullptr : &c.percent);
    EXPECT_EQ(got.width, c.want.width) << c.w << "x" << c.h;
    EXPECT_EQ(got.height, c.want.height) << c.w << "x" << c.h;
    // The ratio uses the size before rounding. For 1000 x 667 at 50 percent that is 500 x 333.5
    // over 500 x 334, slightly below 1.
    EXPECT_DOUBLE_EQ(got.ratio, c.want.ratio) << c.w << "x" << c.h;
  }
}

// The second argument is the divisor for the smaller variants. Quality 60 becomes 30 and 15, and
// 128 colours become 64 and 32. Keys that are not concerned, such as the matte, are carried over.
TEST(FileWebPreview, TheFourUpVariants) {
  const json::Object jpeg{{"format", "jpeg"}, {"quality", 60}, {"matte", "#000000"}};
  EXPECT_EQ(file_ui::web_variant(jpeg, 2).at("quality"), json::Value(30));
  EXPECT_EQ(file_ui::web_variant(jpeg, 4).at("quality"), json::Value(15));
  EXPECT_EQ(file_ui::web_variant(jpeg, 4).at("matte"), json::Value("#000000"));
  // 2 divided by 4 would be half a step of quality, and the result is 1 and not 0.
  EXPECT_EQ(file_ui::web_variant(json::Object{{"format", "jpeg"}, {"quality", 2}}, 4).at("quality"), json::Value(1));
  EXPECT_EQ(file_ui::web_variant(json::Object{{"format", "jpeg"}, {"quality", 6}}, 4).at("quality"), json::Value(2))
      << "1.5 rounds away from zero";
  const json::Object gif{{"format", "gif"}, {"colors", 128}};
  EXPECT_EQ(file_ui::web_variant(gif, 2).at("colors"), json::Value(64));
  EXPECT_EQ(file_ui::web_variant(gif, 4).at("colors"), json::Value(32));
  // 5 colours divided by 4 are 1.25, but the number is not allowed below 2.
  EXPECT_EQ(file_ui::web_variant(json::Object{{"format", "png8"}, {"colors", 5}}, 4).at("colors"), json::Value(2));
  const json::Object png24{{"format", "png24"}};
  // PNG-24 has nothing to divide, so its variants change the format: PNG-8 with 128 colours, then
  // GIF with 64.
  EXPECT_EQ(json::Value(file_ui::web_variant(png24, 2)), json::Value(json::Object{{"format", "png8"}, {"colors", 128}}));
  EXPECT_EQ(json::Value(file_ui::web_variant(png24, 4)), json::Value(json::Object{{"format", "gif"}, {"colors", 64}}));
  EXPECT_EQ(file_ui::web_variant(json::Object{}, 2).at("quality"), json::Value(30)) << "JPEG 60 when missing";
}


// A 37 x 23 proxy with colour ramps and an alpha ramp that ends opaque.
std::vector<float> web_test_pixels(std::uint32_t w, std::uint32_t h) {
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Points at the four channels of one pixel, red, green, blue and alpha, in rows from the
      // top.
      float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Dividing by the width less one makes the last column exactly 1.0. The width and the height
      // must therefore be more than one.
      p[0] = static_cast<float>(x) / static_cast<float>(w - 1);
      p[1] = static_cast<float>(y) / static_cast<float>(h - 1);
      p[2] = static_cast<float>((x * 7 + y * 13) % 31) / 30.0f;
      // Alpha rises along the diagonal: 0 in the top-left corner, one half where x + y is 10, and
      // 1 from 20 on. The image thus has clear, partly clear and opaque pixels.
      p[3] = std::min(1.0f, static_cast<float>(x + y) / 20.0f);
    }
  return px;
}

// PIL's reading of the file as 8-bit RGBA, hex.
std::string web_pil_rgba_hex(const std::vector<std::uint8_t>& file) {
  testing::TempDir dir;
  const std::filesystem::path in = dir.path / "pane.bin";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                             static_cast<std::streamsize>(file.size()));
  const testing::ToolRun py = testing::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).convert('RGBA').tobytes().hex())", in.string()},
      {.errors = testing::ToolErrors::Discarded});
  // The text cannot equal any hex string, so the comparison in the test fails and shows the cause
  // by itself.
  if (py.status != 0) return "python3-pil failed";
  return py.out.substr(0, py.out.find('\n'));
}

// Two small hex digits per byte, the form in which Python prints its bytes, so that the two texts
// can be compared directly.
std::string web_hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (const std::uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

TEST(FileWebPreview, PanesShowThePixelsTheWrittenFileDecodesTo) {
  // Neither side is a multiple of 8, so the rows of packed bits and the JPEG blocks end partly
  // filled at the edges.
  constexpr std::uint32_t kW = 37, kH = 23;
  const std::vector<float> px = web_test_pixels(kW, kH);
  // Opaque: matted, every pixel opaque; Lossless: PNG-24 with transparency, the pixels
  // themselves rounded; Palette: GIF / PNG-8, at most `colors` entries with the clear one.
  enum class WebCheck { Opaque, Lossless, Palette };
  // A colour count of 0 means that the format has no palette and the encoder must not report a
  // number of colours.
  struct Case {
    json::Object settings;
    const char* format;
    WebCheck check;
    std::uint32_t colors = 0;
  };
  const Case cases[] = {
      {{{"format", "jpeg"}, {"quality", 60}}, "JPEG", WebCheck::Opaque},
      {{{"format", "jpeg"}, {"quality", 10}, {"progressive", true}, {"matte", "#336699"}}, "JPEG", WebCheck::Opaque},
      {{{"format", "jpeg"}, {"quality", 100}, {"optimized", false}, {"matte", "none"}}, "JPEG", WebCheck::Opaque},
      {{{"format", "png24"}}, "PNG-24", WebCheck::Lossless},
      {{{"format", "png24"}, {"interlaced", true}}, "PNG-24", WebCheck::Lossless},
      {{{"format", "png24"}, {"transparency", false}, {"matte", "#336699"}}, "PNG-24", WebCheck::Opaque},
      {{{"format", "gif"}, {"colors", 32}}, "GIF", WebCheck::Palette, 32},
      {{{"format", "gif"}, {"colors", 16}, {"transparency", false}, {"dither", "none"}}, "GIF", WebCheck::Opaque, 16},
      {{{"format", "png8"}, {"colors", 64}, {"dither", "pattern"}, {"palette", "adaptive"}}, "PNG-8", WebCheck::Palette, 64},
      {{{"format", "png8"}, {"palette", "web"}, {"dither", "noise"}, {"interlaced", true}}, "PNG-8", WebCheck::Palette, 217},
  };
  for (const Case& c : cases) {
    const std::string what = json::write_compact(json::Value(c.settings));
    auto e = file_ui::web_encode(px, kW, kH, c.settings);
    ASSERT_TRUE(e.has_value()) << what << ": " << e.error();
    EXPECT_EQ(e->format, c.format) << what;
    EXPECT_EQ(e->colors.has_value(), c.colors > 0) << what;
    if (c.colors > 0) {
      EXPECT_LE(e->colors.value_or(0), c.colors) << what;
    }
    ASSERT_EQ(e->rgba.size(), std::size_t{kW} * kH * 4) << what;
    // The preview must show what the file really contains, losses included. A second decoder reads
    // the file, so a preview made from the source pixels would be found out.
    EXPECT_EQ(web_hex(e->rgba), web_pil_rgba_hex(e->file)) << what;
    if (c.check == WebCheck::Lossless) {
      std::vector<std::uint8_t> want(px.size());
      // The expected bytes are computed here from the source: each channel times 255, rounded to
      // the nearest, halves upwards. Lossless PNG-24 has to give exactly these.
      for (std::size_t i = 0; i < px.size(); ++i) want[i] = static_cast<std::uint8_t>(std::lround(px[i] * 255.0));
      EXPECT_EQ(e->rgba, want) << what;
    } else if (c.check == WebCheck::Opaque) {
      // Starts at the fourth byte and goes in steps of four, which visits the alpha of each pixel
      // and nothing else.
      for (std::size_t i = 3; i < e->rgba.size(); i += 4) ASSERT_EQ(e->rgba[i], 255) << what << ": matted, opaque";
    } else {
      // Clear exactly where the alpha is below half; otherwise one of at most `colors` colours.
      std::set<std::uint32_t> seen;
      for (std::size_t i = 0; i < px.size() / 4; ++i) {
        ASSERT_EQ(e->rgba[i * 4 + 3], px[i * 4 + 3] < 0.5f ? 0 : 255) << what << " pixel " << i;
        // Packs red, green and blue into one number so that a set can count the distinct colours.
        // Clear pixels are counted with whatever colour they carry.
        seen.insert(static_cast<std::uint32_t>(e->rgba[i * 4] << 16 | e->rgba[i * 4 + 1] << 8 | e->rgba[i * 4 + 2]));
      }
      EXPECT_LE(seen.size(), c.colors) << what;
    }
  }
  // Matted over #336699 a clear corner pixel shows the matte (PNG keeps it exactly).
  auto matted = file_ui::web_encode(px, kW, kH, {{"format", "png24"}, {"transparency", false}, {"matte", "#336699"}});
  // The first pixel of the test image has an alpha of 0, so after matting only the matte's own
  // colour is left in it.
  ASSERT_TRUE(matted.has_value());
  EXPECT_EQ((std::vector<std::uint8_t>(matted->rgba.begin(), matted->rgba.begin() + 4)),
            (std::vector<std::uint8_t>{0x33, 0x66, 0x99, 255}));
  // Lower JPEG quality writes fewer bytes.
  auto q90 = file_ui::web_encode(px, kW, kH, {{"format", "jpeg"}, {"quality", 90}});
  auto q10 = file_ui::web_encode(px, kW, kH, {{"format", "jpeg"}, {"quality", 10}});
  ASSERT_TRUE(q90 && q10);
  // Only the order is compared, because the exact sizes depend on the encoder.
  EXPECT_LT(q10->file.size(), q90->file.size());
  // WBMP: two colours, black and white only, the type-0 header.
  auto wbmp = file_ui::web_encode(px, kW, kH, {{"format", "wbmp"}});
  ASSERT_TRUE(wbmp.has_value());
  EXPECT_EQ(wbmp->colors, 2u);
  // The header is two zero bytes and then the width and the height. A WBMP number takes a single
  // byte as long as it is below 128, which 37 and 23 are.
  EXPECT_EQ((std::vector<std::uint8_t>(wbmp->file.begin(), wbmp->file.begin() + 4)),
            (std::vector<std::uint8_t>{0, 0, kW, kH}));
  for (std::size_t i = 0; i < wbmp->rgba.size(); ++i)
    ASSERT_TRUE(wbmp->rgba[i] == 0 || wbmp->rgba[i] == 255) << i;
  // Refusals: an unknown format, a matte that is not "none" or "#rrggbb", an unknown
  // palette (quality is clamped into 0..100 by the settings, not refused).
  for (const json::Object& bad : {json::Object{{"format", "bmp"}}, json::Object{{"format", "jpeg"}, {"matte", "red"}},
                                  json::Object{{"format", "gif"}, {"palette", "Selective"}}})
    EXPECT_FALSE(file_ui::web_encode(px, kW, kH, bad).has_value()) << json::write_compact(json::Value(bad));
  // The settings are fine here; only the height is wrong. 37 x 24 pixels would need 3552 numbers,
  // and the buffer holds 3404.
  EXPECT_FALSE(file_ui::web_encode(px, kW, kH + 1, {{"format", "png24"}}).has_value()) << "wrong pixel count";
}

TEST(FileWebPreview, PanesOfADocumentStateAreCachedWithTheirEstimates) {
  ui::Context ctx;
  // The caches are not tied to this context, so earlier tests may have left entries in them. The
  // counts below need a start from nothing.
  file_ui::drop_web_previews(ctx);
  auto doc = std::make_shared<const Document>(Document::create("big", 4000, 3000, ColorMode::Rgb, SampleType::U8));
  // Null settings ask for the original. It is not encoded, so there is no file size to estimate.
  const auto original = file_ui::web_pane_build(doc, 1, nullptr);
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->width, 640u);
  EXPECT_EQ(original->height, 480u);
  EXPECT_FALSE(original->estimate.has_value());
  EXPECT_EQ(original->key, "null|null|nulloriginal");
  // The estimate scales the proxy's encoding by the pixel ratio, 39.0625 here.
  const json::Object jpeg{{"format", "jpeg"}, {"quality", 60}};
  const auto pane = file_ui::web_pane_build(doc, 1, &jpeg);
  ASSERT_NE(pane, nullptr);
  auto proxy = file_ui::web_proxy_pixels(doc, nullptr);
  ASSERT_TRUE(proxy.has_value());
  // The same proxy as in the size test above. The direct encoding below uses it to work out what
  // the pane should contain.
  EXPECT_EQ(proxy->size, (file_ui::WebProxy{640, 480, 39.0625}));
  auto direct = file_ui::web_encode(proxy->rgba, 640, 480, jpeg);
  ASSERT_TRUE(direct.has_value());
  ASSERT_TRUE(pane->estimate.has_value());
  // The file size of the small proxy is scaled by the ratio of the pixel counts and cut to a whole
  // number. A proxy file of 1000 bytes would give 39062.
  EXPECT_EQ(pane->estimate->bytes, static_cast<std::uint64_t>(std::floor(39.0625 * direct->file.size())));
  EXPECT_EQ(pane->estimate->format, "JPEG");
  EXPECT_EQ(pane->rgba, direct->rgba);
  // Compares the pointers and not the pictures, so equality means that the very same object was
  // handed out again.
  EXPECT_EQ(file_ui::web_pane_build(doc, 1, &jpeg), pane) << "a second request is a cache hit";
  EXPECT_NE(file_ui::web_pane_build(doc, 2, &jpeg), pane) << "a new revision is a new entry";
  // Invalid settings: a transparent image of the proxy size, no estimate.
  const json::Object gif{{"format", "gif"}, {"matte", "#fff"}};
  // A short form such as #fff is not accepted as a matte. The pane is still made, with the proxy's
  // size, so the dialog has something to show while the setting is wrong.
  const auto none = file_ui::web_pane_build(doc, 1, &gif);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->estimate.has_value());
  EXPECT_EQ(none->rgba, std::vector<std::uint8_t>(640 * 480 * 4, 0));
  const json::Object tenth{{"format", "png24"}, {"percent", 10.0}};
  const auto small = file_ui::web_pane_build(doc, 1, &tenth);
  ASSERT_NE(small, nullptr);
  // A tenth of 4000 x 3000 is small enough to be used without further reduction, so percent alone
  // sets the size here.
  EXPECT_EQ(small->width, 400u);
  EXPECT_EQ(small->height, 300u);
  // Both caches are in the registry with what they hold; closing the dialog empties them.
  bool listed = false;
  // Five panes were built by now: the original, the JPEG for two revisions, the refused GIF and
  // the small PNG. The repeated request was a hit and adds none. One full pane alone takes 640 x
  // 480 x 4 bytes.
  for (const caches::Usage& u : caches::report())
    if (u.name == "web panes") listed = u.entries >= 5 && u.bytes >= 640 * 480 * 4;
  EXPECT_TRUE(listed);
  EXPECT_GT(file_ui::web_preview_stats(ctx).cache_bytes, 0u);
  file_ui::drop_web_previews(ctx);
  EXPECT_EQ(file_ui::web_preview_stats(ctx).cache_entries, 0u);
  EXPECT_EQ(file_ui::web_preview_stats(ctx).cache_bytes, 0u);
  // Over the budget the oldest entries go: with one byte each cache keeps the newest entry.
  file_ui::set_web_preview_budget(1);
  // The budget of one byte is below the size of any entry, yet each build must still hand back its
  // pane. The newest entry is kept even though it is too large.
  for (int q : {20, 40, 80}) {
    const json::Object s{{"format", "jpeg"}, {"quality", q}};
    ASSERT_NE(file_ui::web_pane_build(doc, 1, &s), nullptr);
  }
  EXPECT_EQ(file_ui::web_preview_stats(ctx).cache_entries, 2u) << "one proxy, one pane";
  // The budget holds for the whole program, not for this context. It is put back so that later
  // tests can use the caches as usual.
  file_ui::set_web_preview_budget(file_ui::kWebPreviewBudget);
  file_ui::drop_web_previews(ctx);
}

}  // namespace file_ui_web_preview_test
}  // namespace brevanto::interface
