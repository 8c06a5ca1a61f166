// The Swatches tab's menu and its file flows on the real engine, through a fake dialog
// service: what "swatches.import" is sent for a real file, a handed-over one, a bare or
// blank name and Replace; the status line after an import (with and without notes) and the
// colour group shown; a dismissed dialog shown nowhere, a second dialog refused; Export
// proposing "Swatches.aco" beside the document, the extension lowered, and the files it
// writes read by an independent reader (tests/data/swatch_files.py) as the library's
// swatches; export, replace and export again giving the same bytes; the menu's items.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/swatch_files.hpp"
#include "paint/brush/tile.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::swatches_ui {
namespace {
namespace swatch_files_test {

namespace fs = std::filesystem;
namespace sw = presets::swatches;
using file_dialog::FileDialogAnswer;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// A program whose commands are recorded (and answered by the engine unless `canned` has
// one), with a dialog service that keeps each request and its reply, and a file writer.
struct Bench {
  std::vector<std::pair<std::string, json::Value>> sent;
  std::map<std::string, CommandResult, std::less<>> canned;
  std::vector<file_dialog::FileDialogRequest> asked;
  std::deque<file_dialog::FileDialogReply> replies;
  std::vector<std::pair<std::string, std::string>> written;
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;
  double time = 1.0;

  explicit Bench(bool dialogs = true, bool writer = true) {
    Seams seams;
    Services services;
    file_dialog::install(seams);
    if (dialogs)
      services.file_dialog_service = [this](file_dialog::FileDialogRequest r, file_dialog::FileDialogReply reply) {
        asked.push_back(std::move(r));
        replies.push_back(std::move(reply));
      };
    if (writer)
      services.write_file = [this](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
        written.emplace_back(path, std::string(bytes));
        std::ofstream(path, std::ios::binary) << bytes;
        return std::nullopt;
      };
    seams.delete_layer_prompt = [this](BrevantoApp& a, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), p);
      if (const auto it = canned.find(id); it != canned.end()) return it->second;
      return a.run_command(id, p);
    };
    app = create_app(std::make_unique<Session>(), std::move(services), seams);
  }
  // The user's answer to the dialog asked last (none: dismissed), delivered by a frame's poll.
  void answer(std::optional<FileDialogAnswer> a) {
    file_dialog::poll(*app, ctx);
    ASSERT_FALSE(replies.empty());
    file_dialog::FileDialogReply reply = std::move(replies.front());
    replies.pop_front();
    std::move(reply).send(std::move(a));
    file_dialog::poll(*app, ctx);
  }
  const json::Value& last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) return it->second;
    throw std::runtime_error("never sent " + std::string(id));
  }
  presets::Groups<sw::Swatch>& library() { return presets::state_of(*app->session).swatches; }
  // Whether the menu's popup was open at the end of the last frame, and whether an Escape
  // press was still there for what is drawn after it.
  bool menu_open = false;
  bool escape_left = false;
  // The Swatches tab menu drawn in an open popup (opened first unless `reopen` is false),
  // with `events` this frame.
  void menu_frame(std::vector<ui::Event> events = {}, bool reopen = true) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                   if (reopen && !ImGui::IsPopupOpen("swatches-menu")) {
                     ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f));
                     ImGui::OpenPopup("swatches-menu");
                   }
                   if (ImGui::BeginPopup("swatches-menu")) {
                     panel_menu(*app, u);
                     ImGui::EndPopup();
                   }
                   menu_open = ImGui::IsPopupOpen("swatches-menu");
                   escape_left = u.ctx().input().key_pressed(ui::Key::Escape);
                 }).accessibility;
  }
  const ui::AccessNode& item(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return n;
    throw std::runtime_error("no item " + std::string(label));
  }
  void choose(std::string_view label) {
    const ui::Vec2 p = item(label).rect.center();
    menu_frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    menu_frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
  }
};

sw::Swatch swatch(std::string name, sw::SwatchModel model, std::array<float, 4> v,
                  sw::SwatchKind kind = sw::SwatchKind::Process) {
  sw::Swatch s;
  s.name = std::move(name);
  s.color.model = model;
  s.color.values = v;
  s.kind = kind;
  return s;
}

// Two groups holding one swatch of each model an exchange file keeps.
presets::Groups<sw::Swatch> small_library() {
  presets::Groups<sw::Swatch> g(2);
  g[0].name = "Warm";
  g[0].items = {swatch("Orange", sw::SwatchModel::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}),
                swatch("Ink", sw::SwatchModel::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, sw::SwatchKind::Spot)};
  g[1].name = "Cool";
  g[1].items = {swatch("Sea", sw::SwatchModel::Lab, {50.0f, -20.5f, -30.25f, 0.0f}),
                swatch("Mid Grey", sw::SwatchModel::Gray, {0.25f, 0.0f, 0.0f, 0.0f})};
  return g;
}

// The independent reader's view of a file; none (the test skips) without python3.
std::optional<json::Value> read_back(const fs::path& file) {
  if (!fs::exists("/usr/bin/python3")) return std::nullopt;
  const fs::path script = fs::path(BREVANTO_INTERFACE_TEST_DATA) / "swatch_files.py";
  const testing::ToolRun r = testing::run_tool({"/usr/bin/python3", script.string(), file.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  auto v = json::parse(r.out);
  EXPECT_TRUE(v.has_value()) << r.out;
  return v ? std::optional<json::Value>(std::move(*v)) : std::nullopt;
}

// An ACO unit word, written from the conversion's rule: clamp, scale, round halves away.
double unit(double x) { return std::isfinite(x) ? std::min(std::round(std::clamp(x, 0.0, 1.0) * 65535.0), 65535.0) : 0.0; }

TEST(SwatchFiles, ImportGroupIsTheFileStem) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"/tmp/Colors/Autumn.aco", "Autumn"},
      {"Autumn.aco", "Autumn"},
      {"/a/b/Spring.Green.ase", "Spring.Green"},
      {".aco", ".aco"},
      {"/x/.aco", ".aco"},
      {"  .aco", std::nullopt},
      {"/x/ \t.ase", std::nullopt},
      {"NoDot", "NoDot"},
      {"/x/ Lead ing .aco", " Lead ing "},
      {"/x/", std::nullopt},
      {"bad\xff.aco", "bad\xef\xbf\xbd"},
  };
  for (const auto& [path, group] : cases) EXPECT_EQ(import_group(path), group) << path;
}

// Always the bytes that were read, never the path (a real file's path included): what is
// imported is what was read; Replace sends "replace"; the status line counts the swatches
// (and the notes), and the colour group is shown.
TEST(SwatchFiles, ImportSendsTheBytesNeverThePathAndReportsTheCount) {
  Bench b;
  b.library() = small_library();
  const CommandResult exported = b.app->run("swatches.export", json::Value(json::Object{{"format", "aco"}}));
  ASSERT_TRUE(exported) << exported.error();
  const std::vector<std::uint8_t> bytes = *tile::b64_decode(*exported->find("data")->if_string());
  testing::TempDir dir("brevanto-swatch-files");
  fs::create_directories(dir.path / "Colors");
  const fs::path file = dir.path / "Colors" / "Autumn.aco";
  // The file now on disk is not the one read: its bytes must not be what comes in.
  std::ofstream(file, std::ios::binary) << "not a swatch file";

  b.app->ui.panels.color = false;
  ASSERT_TRUE(import_bytes(*b.app, file.string(), bytes, false));
  EXPECT_EQ(b.last("swatches.import"), json::Value(json::Object{{"data", tile::b64_encode(bytes)},
                                                                {"mode", "append"},
                                                                {"group", "Autumn"}}));
  EXPECT_EQ(b.app->ui.status, "Imported 4 swatches from Autumn.aco");
  EXPECT_FALSE(b.app->ui.status_is_error);
  EXPECT_TRUE(b.app->ui.panels.color);
  ASSERT_FALSE(b.library().empty());
  EXPECT_EQ(b.library().back().name, "Autumn");

  // The same bytes under a bare name, replacing the library.
  ASSERT_TRUE(import_bytes(*b.app, "Autumn.aco", bytes, true));
  EXPECT_EQ(b.last("swatches.import"), json::Value(json::Object{{"data", tile::b64_encode(bytes)},
                                                                {"mode", "replace"},
                                                                {"group", "Autumn"}}));
  EXPECT_EQ(b.library().size(), 1u) << "Replace leaves the file's swatches alone";
  ASSERT_TRUE(import_bytes(*b.app, "  .aco", bytes, false));
  EXPECT_EQ(b.last("swatches.import").find("group"), nullptr);

  // Notes: their number and the first one's text.
  b.canned["swatches.import"] = json::Value(json::Object{
      {"count", 7}, {"warnings", json::Array{"first note", "second", "third"}}, {"format", "ase"}});
  ASSERT_TRUE(import_bytes(*b.app, "/nowhere/Set.ase", bytes, false));
  EXPECT_EQ(b.app->ui.status, "Imported 7 swatches from Set.ase (3 notes: first note)");
  // A refused import is returned as it is and leaves the status alone.
  b.canned["swatches.import"] = std::unexpected(std::string("not a readable .aco swatch file: too short"));
  b.app->ui.status = "before";
  const CommandResult refused = import_bytes(*b.app, "/nowhere/Bad.aco", bytes, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not a readable .aco swatch file: too short");
  EXPECT_EQ(b.app->ui.status, "before");
}

// The dialog flows: a dismissed dialog shows nothing, a second request while one is open is
// refused on the status line, and a chosen file is imported with the flow's mode.
TEST(SwatchFiles, ImportDialogsOneAtATime) {
  {
    Bench none(false);
    none.app->ui.status.clear();
    const CommandResult r = import_dialog(*none.app, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cancelled");
    none.menu_frame();
    none.menu_frame();
    none.choose("Import Swatches…");
    EXPECT_EQ(none.app->ui.status, "") << "a cancelled pick is never shown";
  }
  Bench b;
  b.library() = small_library();
  const CommandResult exported = b.app->run("swatches.export", json::Value(json::Object{{"format", "ase"}}));
  ASSERT_TRUE(exported);
  const std::vector<std::uint8_t> bytes = *tile::b64_decode(*exported->find("data")->if_string());
  b.menu_frame();
  b.menu_frame();
  b.choose("Replace Swatches…");
  ASSERT_EQ(b.asked.size(), 0u) << "the request reaches the service at the next poll";
  ASSERT_TRUE(b.app->pending_dialog.has_value());
  b.menu_frame();
  b.menu_frame();
  b.choose("Import Swatches…");
  EXPECT_EQ(b.app->ui.status, "a file dialog is already open");
  EXPECT_TRUE(b.app->ui.status_is_error);
  b.answer(FileDialogAnswer(file_dialog::answer::Contents{"Exchange.ase", bytes}));
  ASSERT_EQ(b.asked.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<file_dialog::request::Pick>(b.asked[0]));
  EXPECT_EQ(*b.last("swatches.import").find("mode"), json::Value("replace"));
  EXPECT_EQ(b.app->ui.status, "Imported 4 swatches from Exchange.ase");
  ASSERT_EQ(b.library().size(), 2u);
  EXPECT_EQ(b.library()[1].name, "Cool");
  // Dismissed: nothing is imported and nothing is said.
  b.app->ui.status.clear();
  const std::size_t before = b.sent.size();
  ASSERT_TRUE(import_dialog(*b.app, false));
  b.answer(std::nullopt);
  EXPECT_EQ(b.sent.size(), before);
  EXPECT_EQ(b.app->ui.status, "");
}

// Export: the whole library, the proposed name beside the active document's file, the
// extension lowered, the status line; the reader finds the library's swatches in both files,
// and importing the .aco in place of the library and exporting it again gives the same bytes.
TEST(SwatchFiles, ExportWritesFilesTheReaderReadsAsTheLibrary) {
  Bench b;
  b.library() = small_library();
  testing::TempDir dir("brevanto-swatch-export");
  const fs::path folder = dir.path / "work";
  fs::create_directories(folder);
  b.app->session->add_document(Document::create("poster.png", 16, 16, ColorMode::Rgb, SampleType::U8),
                               (folder / "poster.png").string());
  b.app->session->prefs->file_handling.lowercase_extension = true;

  ASSERT_TRUE(export_dialog(*b.app, "aco"));
  EXPECT_EQ(*b.last("swatches.export").if_object(), (json::Object{{"format", "aco"}}));
  b.answer(FileDialogAnswer(file_dialog::answer::SavePath{(folder / "Swatches.ACO").string()}));
  ASSERT_EQ(b.asked.size(), 1u);
  EXPECT_EQ(std::get<file_dialog::request::Save>(b.asked[0]).suggested_path, (folder / "Swatches.aco").string());
  ASSERT_EQ(b.written.size(), 1u);
  const fs::path aco = folder / "Swatches.aco";
  EXPECT_EQ(b.written[0].first, aco.string());
  EXPECT_EQ(b.app->ui.status, "Exported 4 swatches to Swatches.aco");
  EXPECT_FALSE(b.app->ui.status_is_error);

  ASSERT_TRUE(export_dialog(*b.app, "ase"));
  b.answer(FileDialogAnswer(file_dialog::answer::SavePath{(folder / "Swatches.ase").string()}));
  EXPECT_EQ(std::get<file_dialog::request::Save>(b.asked[1]).suggested_path, (folder / "Swatches.ase").string())
      << "the folder of the last export, remembered for the document";

  const std::optional<json::Value> a = read_back(aco);
  if (!a) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  const auto words = [](std::initializer_list<double> w) {
    json::Array out;
    for (double x : w) out.emplace_back(x);
    return json::Value(std::move(out));
  };
  const json::Array& got = *a->find("swatches")->if_array();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(*a->find("named"), json::Value(true));
  const std::vector<std::tuple<std::string, int, json::Value>> want{
      {"Orange", 0, words({65535, unit(0.5f), 0, 0})},
      {"Ink", 2, words({unit(0.1f), unit(0.2f), unit(0.3f), unit(0.4f)})},
      {"Sea", 7, words({5000, -2050, -3025, 0})},
      {"Mid Grey", 8, words({7500, 0, 0, 0})},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(*got[i].find("name"), json::Value(std::get<0>(want[i])));
    EXPECT_EQ(got[i].find("space")->if_number()->as_f64(), std::get<1>(want[i])) << i;
    const json::Array& w = *got[i].find("words")->if_array();
    const json::Array& e = *std::get<2>(want[i]).if_array();
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(w[k].if_number()->as_f64(), e[k].if_number()->as_f64()) << i << " " << k;
  }

  const std::optional<json::Value> e = read_back(folder / "Swatches.ase");
  ASSERT_TRUE(e);
  const json::Array& entries = *e->find("entries")->if_array();
  ASSERT_EQ(entries.size(), 2u);
  const auto& lib = b.library();
  for (std::size_t g = 0; g < 2; ++g) {
    EXPECT_EQ(*entries[g].find("group"), json::Value(lib[g].name));
    const json::Array& ss = *entries[g].find("swatches")->if_array();
    ASSERT_EQ(ss.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(*ss[k].find("name"), json::Value(lib[g].items[k].name));
  }
  const auto model = [&](std::size_t g, std::size_t k) { return *entries[g].find("swatches")->if_array()->at(k).find("model")->if_string(); };
  const auto values = [&](std::size_t g, std::size_t k) {
    std::vector<double> out;
    for (const json::Value& v : *entries[g].find("swatches")->if_array()->at(k).find("values")->if_array())
      out.push_back(v.if_number()->as_f64());
    return out;
  };
  const auto kind = [&](std::size_t g, std::size_t k) {
    return entries[g].find("swatches")->if_array()->at(k).find("kind")->if_number()->as_f64();
  };
  EXPECT_EQ(model(0, 0), "RGB ");
  EXPECT_EQ(values(0, 0), (std::vector<double>{1.0, 0.5, 0.0}));
  EXPECT_EQ(kind(0, 0), 2.0);
  EXPECT_EQ(model(0, 1), "CMYK");
  EXPECT_EQ(values(0, 1), (std::vector<double>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(kind(0, 1), 1.0) << "spot";
  EXPECT_EQ(model(1, 0), "LAB ");
  EXPECT_EQ(values(1, 0), (std::vector<double>{0.5, -20.5, -30.25}));
  EXPECT_EQ(model(1, 1), "Gray");
  EXPECT_EQ(values(1, 1), (std::vector<double>{0.75}));

  // Export, import in place of the library, export again: the same 16-bit words.
  const std::string first = b.written[0].second;
  ASSERT_TRUE(import_bytes(*b.app, aco.string(), std::vector<std::uint8_t>(first.begin(), first.end()), true));
  ASSERT_TRUE(export_dialog(*b.app, "aco"));
  b.answer(FileDialogAnswer(file_dialog::answer::SavePath{(folder / "Again.aco").string()}));
  ASSERT_EQ(b.written.size(), 3u);
  EXPECT_EQ(b.written[2].second, first);
}

// The menu: the export items need a swatch; an unexpected dialog answer and a program
// without a file writer fail with their texts; Reset sends the empty object.
TEST(SwatchFiles, MenuItemsAndExportFailures) {
  Bench b(true, false);
  for (presets::Group<sw::Swatch>& g : b.library()) g.items.clear();
  b.menu_frame();
  b.menu_frame();
  EXPECT_FALSE(b.item("Export Swatches…").enabled);
  EXPECT_FALSE(b.item("Export Swatches for Exchange…").enabled);
  EXPECT_TRUE(b.item("Import Swatches…").enabled);
  b.library() = small_library();
  b.menu_frame();
  EXPECT_TRUE(b.item("Export Swatches…").enabled);
  EXPECT_TRUE(b.item("Export Swatches for Exchange…").enabled);
  b.choose("Export Swatches…");
  ASSERT_TRUE(b.app->pending_dialog.has_value());
  b.answer(FileDialogAnswer(file_dialog::answer::SavePath{"/tmp/none/Swatches.aco"}));
  EXPECT_EQ(b.app->ui.status, "no writer configured");
  EXPECT_TRUE(b.app->ui.status_is_error);
  ASSERT_TRUE(export_dialog(*b.app, "ase"));
  b.answer(FileDialogAnswer(file_dialog::answer::Paths{{"/tmp/x.ase"}}));
  EXPECT_EQ(b.app->ui.status, "the file dialog gave an unexpected answer");
  b.canned["swatches.export"] = json::Value(json::Object{{"format", "aco"}, {"count", 1}});
  const CommandResult no_data = export_dialog(*b.app, "aco");
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error(), "the export returned no data");
  b.menu_frame();
  b.menu_frame();
  b.choose("Reset Swatches");
  EXPECT_EQ(b.last("swatches.reset"), json::Value(json::Object{}));
  std::size_t defaults = 0;
  for (const presets::Group<sw::Swatch>& g : b.library()) defaults += g.items.size();
  ASSERT_GT(defaults, 0u);
  EXPECT_EQ(b.app->ui.status, "Swatches reset to the " + std::to_string(defaults) + " default swatches");
  EXPECT_FALSE(b.app->ui.status_is_error);
  b.menu_frame();
  b.menu_frame();
  b.choose("New Swatch Group…");
  EXPECT_EQ(b.last("swatches.newGroup"), json::Value(json::Object{{"name", "Group"}}));
}

// Escape closes the menu and is spent there: whatever is drawn after the menu (a dialog, a
// floating window, the tool) does not see the press; other keys leave the menu open.
TEST(SwatchFiles, EscapeClosesTheMenuOnly) {
  Bench b;
  b.menu_frame();
  b.menu_frame();
  ASSERT_TRUE(b.menu_open);
  b.menu_frame({ui::event::KeyEv{ui::Key::A, true, false, {}}}, false);
  EXPECT_TRUE(b.menu_open);
  b.menu_frame({ui::event::KeyEv{ui::Key::Escape, true, false, {}}}, false);
  EXPECT_FALSE(b.escape_left);
  b.menu_frame({}, false);
  EXPECT_FALSE(b.menu_open);
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.app->ui.status, "");
}

}  // namespace swatch_files_test
}  // namespace
}  // namespace brevanto::interface::swatches_ui
