// The Preferences dialog family and the preferences file's saver: the labels of keys and
// enumeration ids, sections, field order and the settings search; opening from the menu
// commands; the three-way merge (properties and cases), the save step's retries on a fake
// store and clock, a second process writing between load and save, and a file that is not
// JSON kept as ".bad"; and, in headless frames with injected input, a number, a choice, a
// colour and a flag edited, then OK, Cancel and Apply.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/key_mentions.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/write.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_state.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_dialogs/native_dialogs.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/shortcut_import/kys_import.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/display/monitor_status/monitor_status.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/preset_cmds/exchange_cmds.hpp"
#include "interface/dialogs/prefs/appearance.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/dialogs/prompts/mismatch/mismatch.hpp"
#include "interface/files/prefs_sync/saving.hpp"
#include "interface/dialogs/prefs/sections.hpp"
#include "interface/dialogs/prefs/shortcuts_ui.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "interface/tools/memory/install.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/pressure_curve.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto::interface {
namespace prefs_ui_dialogs_test {

namespace fs = std::filesystem;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// ---- Labels ----------------------------------------------------------------------------

TEST(PrefsLabels, HumanizeAndChoiceLabelTable) {
  const std::pair<const char*, const char*> keys[] = {
      {"gpuBackend", "GPU backend"},
      {"historyStates", "History states"},
      {"memoryUsageMb", "Memory usage mb"},
      {"uiScale", "UI scale"},
      {"uiFontSize", "UI font size"},
      {"ui", "Ui"},
      {"mbLimit", "(MB) limit"},
      {"maximizePsdCompatibility", "Maximize psd compatibility"},
      {"psdWarnings", "PSD warnings"},
      {"exifData", "EXIF data"},
      {"hudColor", "HUD color"},
      {"darkTheme", "Dark Theme"},
      {"webpQuality", "Quality"},
      {"notificationDurationSeconds", "Notification Duration (seconds)"},
      {"", ""},
  };
  for (const auto& [key, want] : keys) EXPECT_EQ(prefs_ui::humanize(key), want) << key;
  const std::pair<const char*, const char*> ids[] = {
      {"8", "8 Bits/Channel"},       {"16", "16 Bits/Channel"},
      {"32", "32"},                  {"cm", "Centimeters"},
      {"mm", "Millimeters"},         {"75", "75%"},
      {"125", "125%"},               {"300", "300%"},
      {"110", "110"},                {"gl", "OpenGL"},
      {"cpu", "CPU (no GPU acceleration)"}, {"dx12", "DirectX 12"},
      {"metal", "Metal"},            {"vulkan", "Vulkan"},
      {"postScript", "PostScript (72 points/inch)"},
      {"traditional", "Traditional (72.27 points/inch)"},
      {"dashedLines", "Dashed lines"}, {"auto", "Auto"},
  };
  for (const auto& [id, want] : ids) EXPECT_EQ(prefs_ui::choice_label(id), want) << id;
}

// ---- Sections, order and search ----------------------------------------------------------

TEST(PrefsSections, FieldOrderIsTheRecordsDeclarationOrder) {
  const prefs::Preferences p;
  const json::Value values = prefs_ui::preference_values(p);
  const json::Value order = prefs_ui::section_orders(p, values);
  const json::Value* guides = order.find("guidesGridAndSlices");
  ASSERT_NE(guides, nullptr);
  EXPECT_EQ(*guides, parse(R"(["guideColor","guideStyle","smartGuideColor","gridColor","gridStyle",
                                "gridlineEvery","gridUnit","subdivisions","sliceColor","showSliceNumbers"])"));
  // The section map holds only the table's sections, and every one of them.
  ASSERT_TRUE(values.is_object());
  EXPECT_EQ(values.if_object()->size(), prefs_ui::SECTIONS.size());
  // The section order on its own: first positions, keys not found last by key.
  const json::Value section_value = parse(R"({"b":1,"a":2,"z":3,"y":4})");
  const json::Object& section = *section_value.if_object();
  EXPECT_EQ(json::keys_by_first_mention(section, R"({"z":3,"b":1,"x":{"a":2}})"),
            (std::vector<std::string>{"z", "b", "a", "y"}));
}

TEST(PrefsSections, HiddenPathsVisibilityAndSearch) {
  const json::Value values = prefs_ui::preference_values(prefs::Preferences{});
  EXPECT_FALSE(prefs_ui::has_visible_fields(values, "integrations"));
  EXPECT_FALSE(prefs_ui::has_visible_fields(values, "scratchDisks"));
  EXPECT_TRUE(prefs_ui::has_visible_fields(values, "rawDefaults"));
  EXPECT_TRUE(prefs_ui::has_visible_fields(values, "general"));
  EXPECT_FALSE(prefs_ui::has_visible_fields(json::Value(3), "general"));
  auto ids = [&](std::string_view search) {
    std::vector<std::string> out;
    for (const prefs_ui::SectionRow& r : prefs_ui::preference_sections(search, values)) out.emplace_back(r.id);
    return out;
  };
  EXPECT_EQ(ids("").size(), 18u);
  EXPECT_EQ(ids("  \t").size(), 18u);
  EXPECT_EQ(ids("zzqqxx"), std::vector<std::string>{});
  EXPECT_EQ(ids("  UNITS "), std::vector<std::string>{"unitsAndRulers"});
  const std::vector<std::string> gpu = ids("gpu");
  EXPECT_NE(std::find(gpu.begin(), gpu.end(), "performance"), gpu.end());
  // A hidden path never makes its section match, even when its key holds the text.
  const std::vector<std::string> port = ids("controlport");
  EXPECT_EQ(std::find(port.begin(), port.end(), "integrations"), port.end());
  EXPECT_TRUE(prefs_ui::preference_matches("guidesGridAndSlices", "sliceColor", "slice color"));
  EXPECT_TRUE(prefs_ui::preference_matches("guidesGridAndSlices", "sliceColor", "guidesgrid"));
  EXPECT_FALSE(prefs_ui::preference_matches("guidesGridAndSlices", "sliceColor", "rulers"));
}

// ---- Opening -------------------------------------------------------------------------------

std::unique_ptr<BrevantoApp> plain_app(Services services = {}) {
  return create_app(std::make_unique<Session>(), std::move(services), Seams{});
}

// The commands run through BrevantoApp::run, in order (seen by the first hook of the road).
using RunLog = std::vector<std::pair<std::string, json::Value>>;
std::unique_ptr<BrevantoApp> logged_app(const std::shared_ptr<RunLog>& log) {
  Seams seams;
  seams.delete_layer_prompt = [log](BrevantoApp&, std::string_view id, const json::Value& params) -> Intercepted {
    log->emplace_back(std::string(id), params);
    return std::nullopt;
  };
  return create_app(std::make_unique<Session>(), Services{}, seams);
}

TEST(PrefsFamily, MenuCommandsOpenThePreferencesDialog) {
  auto app = plain_app();
  struct Case {
    const char* id;
    const char* params;
    std::optional<const char*> section;  // none: not handled
  };
  const Case cases[] = {
      {"edit.preferences.tools", "null", "tools"},
      {"edit.preferences.general", "{}", "general"},
      {"edit.preferences.general", R"({"section":"tools"})", std::nullopt},
      {"edit.preferences.", "null", "general"},
      {"edit.preferences.Interface", "null", "general"},
      {"edit.preferences.unitsAndRulers", "[1]", "unitsAndRulers"},
      {"edit.somethingElse", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = app->ui.dialogs.size();
    const std::optional<CommandResult> r = prefs_ui::invoke(*app, c.id, parse(c.params));
    if (!c.section) {
      EXPECT_FALSE(r.has_value()) << c.id << " " << c.params;
      EXPECT_EQ(app->ui.dialogs.size(), before);
      continue;
    }
    ASSERT_TRUE(r && *r) << c.id;
    ASSERT_EQ(app->ui.dialogs.size(), before + 1);
    const Dialog& d = app->ui.dialogs.back();
    EXPECT_EQ(**r, json::Value(json::Object{{"dialog", json::Value(d.id)}}));
    EXPECT_EQ(d.kind, DialogKind::Command);
    EXPECT_EQ(d.fields.at("__prefsui"), json::Value("prefs"));
    EXPECT_EQ(d.fields.at("__label"), json::Value("Preferences"));
    EXPECT_EQ(d.fields.at("section"), json::Value(*c.section));
    EXPECT_EQ(d.fields.at("values"), prefs_ui::preference_values(*app->session->prefs));
    EXPECT_TRUE(d.fields.at("__order").is_object());
  }
  // Widths.
  const json::Object prefs{{"__prefsui", "prefs"}}, keys{{"__prefsui", "shortcuts"}}, other{{"__prefsui", "mismatch"}};
  EXPECT_EQ(prefs_ui::width(prefs, 300.0f), 380.0f);
  EXPECT_EQ(prefs_ui::width(prefs, 2000.0f), 1040.0f);
  EXPECT_EQ(prefs_ui::width(prefs, 700.0f), 700.0f);
  EXPECT_EQ(prefs_ui::width(keys, 300.0f), 720.0f);
  EXPECT_EQ(prefs_ui::width(other, 2000.0f), 460.0f);
  EXPECT_EQ(prefs_ui::width(json::Object{{"__prefsui", 3}}, 900.0f), std::nullopt);
  EXPECT_TRUE(prefs_ui::owns(json::Object{{"__prefsui", 3}}));
  EXPECT_FALSE(prefs_ui::owns(json::Object{{"__command", "x"}}));
  EXPECT_EQ(prefs_ui::confirm(*app, json::Object{{"__prefsui", 3}}).error(), "unknown dialog");
  EXPECT_EQ(prefs_ui::confirm(*app, json::Object{{"__prefsui", "nope"}}).error(), "unknown dialog");
  EXPECT_EQ(prefs_ui::confirm(*app, json::Object{{"__prefsui", "presets"}}), CommandResult(json::Value()));
}

TEST(PrefsFamily, OkSendsOnlyTheChangedPathsAndApplyKeepsTheDialogWithTheStoredValues) {
  auto log = std::make_shared<RunLog>();
  auto app = logged_app(log);
  const std::uint64_t id = prefs_ui::open_preferences(*app, "guidesGridAndSlices");
  // Unchanged: nothing is sent, and Apply is off.
  EXPECT_FALSE(prefs_ui::preferences_changed(*app, app->ui.dialogs.back().fields));
  EXPECT_EQ(prefs_ui::confirm(*app, app->ui.dialogs.back().fields), CommandResult(json::Value()));
  EXPECT_TRUE(log->empty());
  // Edited: Apply is on; edited back, off again.
  json::Object& f = app->ui.dialogs.back().fields;
  json::Object& guides = *f.at("values").if_object()->at("guidesGridAndSlices").if_object();
  guides.insert_or_assign("subdivisions", json::Value(5));
  EXPECT_TRUE(prefs_ui::preferences_changed(*app, f));
  guides.insert_or_assign("subdivisions", json::Value(4));
  EXPECT_FALSE(prefs_ui::preferences_changed(*app, f));
  guides.insert_or_assign("subdivisions", json::Value(6));
  guides.insert_or_assign("guideStyle", json::Value("dots"));
  EXPECT_TRUE(prefs_ui::preferences_changed(*app, f));
  EXPECT_EQ(prefs_ui::apply(*app, 999).error(), "no dialog 999");
  const std::uint64_t other = app->ui.open_dialog(DialogKind::Command, json::Object{{"__prefsui", "presets"}});
  EXPECT_EQ(prefs_ui::apply(*app, other).error(), "Apply is only available for Preferences");
  app->ui.dialogs.pop_back();
  ASSERT_TRUE(prefs_ui::apply(*app, id));
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ(log->back().first, "prefs.set");
  EXPECT_EQ(log->back().second, parse(R"({"values":{"guidesGridAndSlices.guideStyle":"dots",
                                              "guidesGridAndSlices.subdivisions":6}})"));
  EXPECT_EQ(app->session->prefs->guides_grid_and_slices.subdivisions, 6u);
  ASSERT_EQ(app->ui.dialogs.size(), 1u) << "Apply keeps the dialog open";
  EXPECT_FALSE(prefs_ui::preferences_changed(*app, app->ui.dialogs.back().fields));
}

// ---- Merge -----------------------------------------------------------------------------------

json::Value merged(const json::Value& base, const json::Value& mine, json::Value target) {
  prefs_ui::merge_changes(base, mine, target);
  return target;
}

TEST(PrefsMerge, ThePartsCases) {
  const json::Value base = parse(R"({"a":{"x":1,"y":2},"b":{"p":1,"q":2},"c":5})");
  // The other instance added a member to one section, this one changed another section.
  EXPECT_EQ(merged(base, parse(R"({"a":{"x":9,"y":2},"b":{"p":1,"q":2},"c":5})"),
                   parse(R"({"a":{"x":1,"y":2},"b":{"p":1,"q":2,"r":3},"c":5})")),
            parse(R"({"a":{"x":9,"y":2},"b":{"p":1,"q":2,"r":3},"c":5})"));
  // Both changed the same member: this instance's value.
  EXPECT_EQ(merged(base, parse(R"({"a":{"x":9,"y":2},"b":{"p":1,"q":2},"c":5})"),
                   parse(R"({"a":{"x":7,"y":2},"b":{"p":1,"q":2},"c":5})")),
            parse(R"({"a":{"x":9,"y":2},"b":{"p":1,"q":2},"c":5})"));
  // The other deleted a member this one never touched: it stays deleted.
  EXPECT_EQ(merged(base, parse(R"({"a":{"x":9,"y":2},"b":{"p":1,"q":2},"c":5})"),
                   parse(R"({"a":{"x":1},"b":{"p":1,"q":2},"c":5})")),
            parse(R"({"a":{"x":9},"b":{"p":1,"q":2},"c":5})"));
  // This one deleted a member: removed although the other kept it.
  EXPECT_EQ(merged(base, parse(R"({"a":{"x":1,"y":2},"b":{"p":1,"q":2}})"),
                   parse(R"({"a":{"x":1,"y":2},"b":{"p":1,"q":2},"c":5,"d":1})")),
            parse(R"({"a":{"x":1,"y":2},"b":{"p":1,"q":2},"d":1})"));
  // The other removed a member this one changed: this one's value comes back.
  EXPECT_EQ(merged(base, parse(R"({"a":{"x":1,"y":2},"b":{"p":1,"q":2},"c":6})"), parse(R"({"a":{"x":1,"y":2}})")),
            parse(R"({"a":{"x":1,"y":2},"c":6})"));
  // Not all objects: this instance's value.
  EXPECT_EQ(merged(base, parse(R"({"c":6})"), json::Value(3)), parse(R"({"c":6})"));
}

// A small random JSON value: objects of a few keys from a small alphabet, so that the three
// values share and differ in keys.
json::Value random_value(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> kind(0, depth > 0 ? 5 : 3);
  switch (kind(rng)) {
    case 0: return json::Value(static_cast<int>(rng() % 3));
    case 1: return json::Value(rng() % 2 == 0);
    case 2: return json::Value(std::string(1, static_cast<char>('a' + rng() % 3)));
    case 3: return json::Value();
    default: {
      json::Object o;
      const int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) o.insert_or_assign(std::string(1, static_cast<char>('k' + rng() % 4)), random_value(rng, depth - 1));
      return json::Value(std::move(o));
    }
  }
}

// A copy of `v` with some members changed, added or removed.
json::Value mutated(std::mt19937& rng, const json::Value& v, int depth) {
  if (rng() % 4 == 0) return random_value(rng, depth);
  const json::Object* o = v.if_object();
  if (o == nullptr) return v;
  json::Object out = *o;
  for (auto it = out.begin(); it != out.end();) {
    const unsigned r = rng() % 5;
    if (r == 0) {
      it = out.erase(it);
      continue;
    }
    if (r == 1) it->second = mutated(rng, it->second, depth - 1);
    ++it;
  }
  if (rng() % 3 == 0) out.insert_or_assign(std::string(1, static_cast<char>('k' + rng() % 4)), random_value(rng, depth - 1));
  return json::Value(std::move(out));
}

TEST(PrefsMerge, Properties) {
  std::mt19937 rng(73);
  const std::size_t rounds = testing::scaled(2000, 50);
  for (std::size_t i = 0; i < rounds; ++i) {
    const json::Value b = random_value(rng, 3);
    const json::Value m = mutated(rng, b, 3);
    const json::Value t = mutated(rng, b, 3);
    EXPECT_EQ(merged(b, b, t), t) << "no change of mine keeps the file";
    EXPECT_EQ(merged(b, m, b), m) << "an untouched file takes mine";
    const json::Value once = merged(b, m, t);
    EXPECT_EQ(merged(b, m, once), once) << "merging twice changes nothing more";
  }
}

// ---- Saving ---------------------------------------------------------------------------------

// A store the test fails or lets through, keeping what was written.
struct FakeStore {
  std::optional<std::string> failure;
  std::optional<std::string> text;  // the "file"
  int writes = 0;
  std::vector<std::string> bad;     // texts kept as ".bad"
};

Services fake_services(const std::shared_ptr<FakeStore>& store) {
  Services s;
  s.load_prefs_text = [store] { return store->text; };
  s.store_prefs_text = [store](std::string_view text) -> std::optional<std::string> {
    ++store->writes;
    if (store->failure) return store->failure;
    store->text = std::string(text);
    return std::nullopt;
  };
  s.keep_bad_prefs_text = [store](std::string_view text) -> std::optional<std::string> {
    store->bad.emplace_back(text);
    return std::nullopt;
  };
  return s;
}

// One pass of the save step at time `t` (the fake clock): the repaint asked for.
std::optional<double> save_at(BrevantoApp& app, ui::Context& ctx, double t) {
  ui::RawInput raw;
  raw.time = t;
  ctx.begin_pass(raw);
  prefs_ui::load(app);
  prefs_ui::save_step(app, ctx);
  const ui::FullOutput out = ctx.end_pass();
  return out.repaint_after;
}

void change_pref(BrevantoApp& app, int states) {
  ASSERT_TRUE(app.run("prefs.set", parse(R"({"path":"performance.historyStates","value":)" + std::to_string(states) + "}")));
}

TEST(PrefsSaving, RetriesAfter2_4And8SecondsThenRecovers) {
  auto store = std::make_shared<FakeStore>();
  auto app = plain_app(fake_services(store));
  ui::Context ctx;
  (void)save_at(*app, ctx, 1.0);
  EXPECT_EQ(store->writes, 0) << "an unchanged session writes nothing";
  store->failure = "disk full";
  change_pref(*app, 30);
  (void)save_at(*app, ctx, 10.0);
  EXPECT_EQ(store->writes, 1);
  EXPECT_EQ(app->ui.status, "Couldn't save preferences: disk full. Retrying\u2026");
  EXPECT_TRUE(app->ui.status_is_error);
  // The attempts: 2 s after the first failure, then 4, then 8 (each nothing before).
  double at = 10.0;
  for (const double pause : {2.0, 4.0, 8.0}) {
    (void)save_at(*app, ctx, at + pause - 0.01);
    const int before = store->writes;
    (void)save_at(*app, ctx, at + pause - 0.005);
    EXPECT_EQ(store->writes, before) << "no attempt before " << pause << " s";
    (void)save_at(*app, ctx, at + pause);
    EXPECT_EQ(store->writes, before + 1) << "the attempt after " << pause << " s";
    at += pause;
  }
  EXPECT_EQ(store->writes, 4);
  // The notice came with the third failure, only once.
  int notices = 0;
  for (const Notice& n : app->ui.notices)
    if (n.title == "Preferences can't be saved") {
      ++notices;
      EXPECT_EQ(n.body, "disk full\nBrevanto keeps retrying; until a save succeeds, preference changes are lost when it closes.");
      EXPECT_EQ(n.level, 1);
    }
  EXPECT_EQ(notices, 1);
  // A further change shortens the wait to 2 s after the last failure (16 s scheduled).
  change_pref(*app, 31);
  (void)save_at(*app, ctx, at + 1.9);
  EXPECT_EQ(store->writes, 4);
  store->failure.reset();
  (void)save_at(*app, ctx, at + 2.0);
  EXPECT_EQ(store->writes, 5);
  EXPECT_EQ(app->ui.status, "Preferences saved");
  EXPECT_FALSE(app->ui.status_is_error);
  for (const Notice& n : app->ui.notices) EXPECT_NE(n.title, "Preferences can't be saved") << "the notice is removed";
  ASSERT_TRUE(store->text);
  const json::Value written = parse(*store->text);
  EXPECT_EQ(*written.find("performance")->find("historyStates"), json::Value(31));
  // A revision bump that stores nothing new writes nothing.
  change_pref(*app, 31);
  (void)save_at(*app, ctx, at + 3.0);
  EXPECT_EQ(store->writes, 5);
}

TEST(PrefsSaving, AFileThatIsNotJsonIsKeptAsBadThenReplaced) {
  auto store = std::make_shared<FakeStore>();
  auto app = plain_app(fake_services(store));
  ui::Context ctx;
  (void)save_at(*app, ctx, 1.0);
  store->text = "{\"performance\": {\"historyStates\": 12,}\n";  // one syntax error, by hand
  change_pref(*app, 40);
  (void)save_at(*app, ctx, 2.0);
  ASSERT_EQ(store->bad.size(), 1u);
  EXPECT_EQ(store->bad[0], "{\"performance\": {\"historyStates\": 12,}\n");
  EXPECT_EQ(app->ui.status, "The preferences file was not valid JSON; it was kept as preferences.json.bad");
  EXPECT_EQ(*parse(*store->text).find("performance")->find("historyStates"), json::Value(40));
  // Trailing text after the value counts as no disk value too (kept, not merged).
  store->text = *store->text + " x";
  change_pref(*app, 41);
  (void)save_at(*app, ctx, 3.0);
  EXPECT_EQ(store->bad.size(), 2u);
  // A bare number is valid JSON but no object: replaced unmerged, nothing kept.
  store->text = "7";
  change_pref(*app, 42);
  (void)save_at(*app, ctx, 4.0);
  EXPECT_EQ(store->bad.size(), 2u);
  EXPECT_EQ(*parse(*store->text).find("performance")->find("historyStates"), json::Value(42));
}

TEST(PrefsSaving, ASecondProcessWritingBetweenLoadAndSaveKeepsItsMembers) {
  testing::TempDir dir;
  const fs::path file = fs::path(dir.path) / "preferences.json";
  {
    Session s;
    ASSERT_TRUE(prefs::write_prefs_file(file, s.prefs_value()));
  }
  Services services;
  services.load_prefs_text = [file] { return prefs::read_prefs_text(file); };
  services.store_prefs_text = [file](std::string_view text) -> std::optional<std::string> {
    if (auto w = prefs::write_prefs_text(file, text); !w) return w.error();
    return std::nullopt;
  };
  auto app = plain_app(services);
  ASSERT_TRUE(prefs::load_prefs_file(*app->session, file).read);
  ui::Context ctx;
  (void)save_at(*app, ctx, 1.0);
  // Another instance changes a member of another section and writes the file.
  const pid_t child = fork();
  if (child == 0) {
    Session other;
    (void)prefs::load_prefs_file(other, file);
    const bool set = other.prefs->set("guidesGridAndSlices.subdivisions", json::Value(8)).has_value();
    const bool written = set && prefs::write_prefs_file(file, other.prefs_value()).has_value();
    _exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  change_pref(*app, 33);
  (void)save_at(*app, ctx, 2.0);
  // Both changes are in the file, and Python's json reads it.
  const std::string cmd = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                          "print(d['performance']['historyStates'], d['guidesGridAndSlices']['subdivisions'])\" " +
                          file.string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  EXPECT_EQ(pclose(p), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(line), "33 8\n");
}

TEST(PrefsSaving, SavePreferencesWritesAtOnceAndSettlesTheRetries) {
  auto store = std::make_shared<FakeStore>();
  auto app = plain_app(fake_services(store));
  ui::Context ctx;
  (void)save_at(*app, ctx, 1.0);
  store->failure = "read-only";
  change_pref(*app, 51);
  (void)save_at(*app, ctx, 2.0);
  ASSERT_EQ(store->writes, 1);
  EXPECT_EQ(prefs_ui::save_preferences(*app).error(), "read-only");
  store->failure.reset();
  app->ui.status = "something else";
  ASSERT_TRUE(prefs_ui::save_preferences(*app));
  EXPECT_EQ(app->ui.status, "something else") << "no message";
  const int writes = store->writes;
  (void)save_at(*app, ctx, 100.0);
  EXPECT_EQ(store->writes, writes) << "clean after the immediate save";
  // Without a store every save counts as done.
  auto bare = plain_app();
  EXPECT_TRUE(prefs_ui::save_preferences(*bare));
}

// ---- The profile mismatch prompt -----------------------------------------------------------

TEST(PrefsMismatch, OpeningTextsAndFirstChoiceFollowTheReport) {
  auto app = plain_app();
  struct Case {
    const char* report;
    bool asks;
    const char* message;
    const char* action;
    bool missing;
  };
  const Case cases[] = {
      {R"({"embedded":"Display P3","working":"sRGB IEC61966-2.1","mismatch":true,"policy":"convert",
           "action":"converted","ask":true})", true,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: Display P3\n\n"
       "Working: sRGB IEC61966-2.1", "convert", false},
      {R"({"embedded":"Display P3","working":"sRGB","mismatch":true,"action":"discarded","ask":true})", true,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: Display P3\n\n"
       "Working: sRGB", "discard", false},
      {R"({"action":"untagged","working":"sRGB","policy":"preserve","ask":true,"missing":true})", true,
       "The document does not have an embedded colour profile. Working space: sRGB.", "preserve", true},
      {R"({"action":"assigned","working":"sRGB","ask":true,"missing":true})", true,
       "The document does not have an embedded colour profile. Working space: sRGB.", "assignWorking", true},
      // Unknown names show "?"; "kept" and a missing action give "preserve".
      {R"({"embedded":"Display P3","working":7,"mismatch":true,"action":"kept","ask":true})", true,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: Display P3\n\n"
       "Working: ?", "preserve", false},
      {"3", false,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: ?\n\nWorking: ?",
       "preserve", false},
      // Reports that do not ask: no prompt from the open road.
      {R"({"embedded":"Display P3","working":"sRGB","mismatch":true,"action":"kept","ask":false})", false,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: Display P3\n\n"
       "Working: sRGB", "preserve", false},
      {R"({"embedded":"sRGB","working":"sRGB","mismatch":false,"action":"kept","ask":true})", false,
       "The document has an embedded colour profile that does not match the working space.\nEmbedded: sRGB\n\n"
       "Working: sRGB", "preserve", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const json::Value report = parse(c.report);
    EXPECT_EQ(prefs_ui::mismatch_asks(report), c.asks);
    const std::uint64_t id = prefs_ui::open_mismatch(*app, report, std::nullopt);
    const Dialog& d = app->ui.dialogs.back();
    ASSERT_EQ(d.id, id);
    EXPECT_EQ(d.fields.at("__prefsui"), json::Value("mismatch"));
    EXPECT_EQ(d.fields.at("__label"), json::Value("Embedded Profile Mismatch"));
    EXPECT_EQ(d.fields.at("message"), json::Value(c.message));
    EXPECT_EQ(d.fields.at("action"), json::Value(c.action));
    EXPECT_EQ(d.fields.at("applied"), json::Value(c.action));
    EXPECT_EQ(d.fields.at("missing"), json::Value(c.missing));
    EXPECT_EQ(prefs_ui::width(d.fields, 900.0f), 460.0f);
  }
}

// A PNG made by ImageMagick with a Display P3 profile, opened through the program's open
// road (the open job's result applied in finish_open).
std::vector<std::uint8_t> p3_png(const fs::path& dir) {
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::ofstream(dir / "p3.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
  const fs::path png = dir / "p3.png";
  if (testing::run_tool({"/usr/bin/convert", "-size", "8x6", "xc:#3080c0", "-profile", (dir / "p3.icc").string(),
                         "PNG24:" + png.string()}).status != 0)
    return {};
  std::ifstream in(png, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PrefsMismatch, OpeningATaggedFileAsksAndOkActsOnThatDocumentEvenWhenAnotherBecameActive) {
  testing::TempDir dir;
  std::vector<std::uint8_t> png = p3_png(dir.path);
  ASSERT_FALSE(png.empty()) << "convert failed";
  auto log = std::make_shared<RunLog>();
  auto app = logged_app(log);
  app->background_jobs = false;  // the open job waited for and its result applied at once
  ASSERT_FALSE(file_open::open_bytes(*app, "p3.png", png).has_value());
  log->clear();
  ASSERT_EQ(app->session->docs.size(), 1u);
  ASSERT_EQ(app->ui.dialogs.size(), 1u) << "the default colour settings ask on a mismatch";
  const Dialog prompt = app->ui.dialogs.back();
  EXPECT_EQ(prompt.fields.at("__prefsui"), json::Value("mismatch"));
  EXPECT_EQ(prompt.fields.at("applied"), json::Value("preserve")) << "the policy kept the profile";
  const std::uint64_t tagged = app->session->docs[0].doc->id.value;
  EXPECT_EQ(prompt.fields.at("__doc"), json::Value(tagged));
  ASSERT_TRUE(app->session->docs[0].doc->icc_profile);
  // OK with the policy's own outcome runs nothing.
  EXPECT_EQ(prefs_ui::confirm(*app, prompt.fields), CommandResult(parse(R"({"action":"preserve"})")));
  EXPECT_TRUE(log->empty());
  // Another document opens meanwhile and becomes active; "discard" acts on the tagged one.
  (void)app->session->add_document(Document::create("other", 4, 4, ColorMode::Rgb, SampleType::U8));
  (void)app->session->set_active(1);
  const auto other_before = app->session->docs[1].doc;
  json::Object fields = prompt.fields;
  fields.insert_or_assign("action", json::Value("discard"));
  EXPECT_EQ(prefs_ui::confirm(*app, fields), CommandResult(parse(R"({"action":"discarded"})")));
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ(*log, (RunLog{{"color.profileMismatch", parse(R"({"action":"discard"})")}}));
  EXPECT_EQ(app->session->active, std::optional<std::size_t>(0)) << "the answered document is shown";
  EXPECT_FALSE(app->session->docs[0].doc->icc_profile) << "the prompt's document lost its profile";
  EXPECT_EQ(app->session->docs[1].doc, other_before) << "the other document is untouched";
  // Once its document is closed the prompt runs nothing.
  ASSERT_TRUE(app->run("file.close", parse(R"({"document":0})")));
  log->clear();
  EXPECT_EQ(prefs_ui::confirm(*app, fields), CommandResult(parse(R"({"action":"discard"})")));
  EXPECT_TRUE(log->empty());
  // With asking turned off the same file opens without a prompt.
  app->session->color->settings.ask_on_mismatch = false;
  app->ui.dialogs.clear();
  ASSERT_FALSE(file_open::open_bytes(*app, "p3.png", png).has_value());
  EXPECT_TRUE(app->ui.dialogs.empty());
}

// The answers that undo what the open policy did: the prompt names its document; "Leave as
// is" after an assigned working space takes the profile off; "Use the embedded profile"
// after a conversion or a discard is refused (the file's profile is gone), running nothing.
TEST(PrefsMismatch, AnswersThatUndoThePolicyDoWhatTheySayOrAreRefused) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> tagged = p3_png(dir.path);
  ASSERT_FALSE(tagged.empty()) << "convert failed";
  const fs::path plain = dir.path / "plain.png";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "8x6", "xc:#3080c0", "-define",
                               "png:exclude-chunk=all", "PNG24:" + plain.string()}).status, 0);
  std::ifstream in(plain, std::ios::binary);
  const std::vector<std::uint8_t> untagged{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  using color_cmds::Policy;
  struct Case {
    const char* what;
    bool tagged;
    Policy policy;
    const char* working;
    const char* applied;
    const char* chosen;
    std::optional<const char*> runs;     // the action sent, none when nothing runs
    std::optional<const char*> refusal;  // a piece of the refusal
    bool profile_after;
  };
  const Case cases[] = {
      {"converted, then use the embedded", true, Policy::Convert, "srgb", "convert", "preserve", std::nullopt,
       "converted to the working space", true},
      {"discarded, then use the embedded", true, Policy::Off, "srgb", "discard", "preserve", std::nullopt,
       "it was discarded", false},
      {"converted, then discard", true, Policy::Convert, "srgb", "convert", "discard", "discard", std::nullopt, false},
      {"assigned, then leave as is", false, Policy::Preserve, "display-p3", "assignWorking", "preserve", "discard",
       std::nullopt, false},
      {"assigned, kept", false, Policy::Preserve, "display-p3", "assignWorking", "assignWorking", std::nullopt,
       std::nullopt, true},
      {"untagged, then assign", false, Policy::Preserve, "srgb", "preserve", "assignWorking", "assignWorking",
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto log = std::make_shared<RunLog>();
    auto app = logged_app(log);
    app->background_jobs = false;
    color_cmds::ColorSettings& settings = app->session->color->settings;
    settings.policy_rgb = c.policy;
    settings.working_rgb = c.working;
    settings.ask_on_missing = true;
    const char* name = c.tagged ? "p3.png" : "plain.png";
    ASSERT_FALSE(file_open::open_bytes(*app, name, c.tagged ? tagged : untagged).has_value());
    ASSERT_EQ(app->ui.dialogs.size(), 1u);
    json::Object fields = app->ui.dialogs.back().fields;
    EXPECT_EQ(fields.at("applied"), json::Value(c.applied));
    const std::string& doc_name = app->session->docs[0].doc->name;
    ASSERT_NE(fields.at("message").if_string(), nullptr);
    EXPECT_TRUE(fields.at("message").if_string()->starts_with("The document \u201c" + doc_name + "\u201d "))
        << *fields.at("message").if_string();
    log->clear();
    const auto before = app->session->docs[0].doc;
    fields.insert_or_assign("action", json::Value(c.chosen));
    const CommandResult r = prefs_ui::confirm(*app, fields);
    if (c.refusal) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find(*c.refusal), std::string::npos) << r.error();
    } else {
      EXPECT_TRUE(r.has_value()) << r.error();
    }
    if (c.runs) {
      EXPECT_EQ(*log, (RunLog{{"color.profileMismatch", json::Value(json::Object{{"action", json::Value(*c.runs)}})}}));
    } else {
      EXPECT_TRUE(log->empty());
      EXPECT_EQ(app->session->docs[0].doc, before) << "the document is unchanged";
    }
    EXPECT_EQ(static_cast<bool>(app->session->docs[0].doc->icc_profile), c.profile_after);
  }
}

// ---- The shortcut editor -------------------------------------------------------------------

TEST(PrefsShortcuts, KeyPressTextAndTheListsOrder) {
  struct Case {
    ui::Key key;
    ui::Modifiers mods;
    std::optional<const char*> text;
  };
  const Case cases[] = {
      {ui::Key::K, ui::Modifiers::ctrl_only(), "Cmd+K"},
      {ui::Key::K, {.super_ = true}, "Ctrl+K"},
      {ui::Key::Backspace, ui::Modifiers::ctrl_only(), "Cmd+Backspace"},
      {ui::Key::F5, {.alt = true, .shift = true}, "Alt+Shift+F5"},
      {ui::Key::S, {.alt = true, .ctrl = true, .shift = true, .super_ = true}, "Cmd+Ctrl+Alt+Shift+S"},
      {ui::Key::A, {}, "A"},
      {ui::Key::OpenBracket, {}, "["},
      {ui::Key::CloseBracket, ui::Modifiers::alt_only(), "Alt+]"},
      {ui::Key::Minus, ui::Modifiers::ctrl_only(), "Cmd+-"},
      {ui::Key::Quote, {}, "'"},
      {ui::Key::ArrowLeft, ui::Modifiers::shift_only(), "Shift+Left"},
      {ui::Key::Num3, {}, "3"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = prefs_ui::shortcut_text(c.key, c.mods);
    ASSERT_EQ(got.has_value(), c.text.has_value()) << ui::key_name(c.key);
    if (c.text) {
      EXPECT_EQ(*got, *c.text) << ui::key_name(c.key);
    }
  }
  // The list: ids once each; the "layer." registry rows without a menu path right after the
  // Layer menu's last row; the Tools group, then the temporary tools last.
  auto app = plain_app();
  const std::vector<prefs_ui::ShortcutItem> items = prefs_ui::shortcut_items(*app);
  ASSERT_GT(items.size(), 100u);
  std::set<std::string> ids;
  for (const auto& i : items) EXPECT_TRUE(ids.insert(i.id).second) << i.id;
  const std::size_t n = items.size();
  EXPECT_EQ(items[n - 3].id, "tools.temporary.hand");
  EXPECT_EQ(items[n - 1].id, "tools.temporary.zoomOut");
  EXPECT_EQ(items[n - 2].path, (std::vector<std::string>{"Tools", "Temporary"}));
  EXPECT_EQ(items[n - 2].default_shortcut, std::optional<std::string>("Cmd+Space"));
  for (const auto& i : items) {
    if (!i.id.starts_with("layer.") || i.path != std::vector<std::string>{"Layer"}) continue;
    const auto at = std::find(items.begin(), items.end(), i) - items.begin();
    ASSERT_GT(at, 0);
    EXPECT_FALSE(items[std::size_t(at) - 1].path.empty()) << i.id;
    EXPECT_EQ(items[std::size_t(at) - 1].path.front(), "Layer") << i.id;
  }
  const auto file_new = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.id == "file.new"; });
  ASSERT_NE(file_new, items.end());
  EXPECT_EQ(file_new->default_shortcut, std::optional<std::string>("Cmd+N"));
  EXPECT_EQ(file_new->path, (std::vector<std::string>{"File"}));
  // invoke opens the three tabs.
  const std::pair<const char*, int> opens[] = {{"edit.keyboardShortcuts", 0}, {"edit.menus", 1}, {"edit.toolbar", 2}};
  for (const auto& [id, tab] : opens) {
    ASSERT_TRUE(prefs_ui::invoke(*app, id, json::Value()).has_value()) << id;
    const json::Object& f = app->ui.dialogs.back().fields;
    EXPECT_EQ(f.at("__prefsui"), json::Value("shortcuts"));
    EXPECT_EQ(f.at("__label"), json::Value("Keyboard Shortcuts and Menus"));
    EXPECT_EQ(f.at("tab"), json::Value(tab));
    EXPECT_EQ(prefs_ui::width(f, 300.0f), 720.0f);
  }
}

// OK: edited shortcuts take theirs from every other listed command; stored ones only from
// commands still on their default; the first id in byte order keeps a doubly new one.
TEST(PrefsShortcuts, OkResolvesConflictsInOneCommandThenStoresMenusAndToolbar) {
  auto log = std::make_shared<RunLog>();
  auto revisions = std::make_shared<std::vector<std::uint64_t>>();  // at the start of each command
  Seams seams;
  seams.delete_layer_prompt = [log, revisions](BrevantoApp& a, std::string_view id, const json::Value& params) -> Intercepted {
    log->emplace_back(std::string(id), params);
    revisions->push_back(a.session->prefs_revision);
    return std::nullopt;
  };
  auto app = create_app(std::make_unique<Session>(), Services{}, seams);
  // "file.open" keeps a stored Cmd+K; "file.new" gets Cmd+K in the dialog; "file.close"'s
  // default Cmd+W is taken by a new "edit.copy" override; "file.save"'s stored Cmd+J
  // collides only with "file.print"'s stored Cmd+J: neither is cleared. Two new Alt+F9.
  ASSERT_TRUE(app->run("edit.keyboardShortcuts", parse(R"({"set":{"file.open":"Cmd+K","file.save":"Cmd+J",
      "file.print":"Cmd+J"},"allowUnknown":true,"removeConflicts":false})")));
  const std::uint64_t revision = app->session->prefs_revision;
  prefs_ui::open_shortcuts(*app, 0);
  json::Object f = app->ui.dialogs.back().fields;
  json::Object& o = *f.at("overrides").if_object();
  o.insert_or_assign("file.new", json::Value("Cmd+K"));
  o.insert_or_assign("edit.copy", json::Value("Cmd+W"));
  o.insert_or_assign("view.zoomIn", json::Value("Alt+F9"));
  o.insert_or_assign("view.actualPixels", json::Value("Alt+F9"));
  o.insert_or_assign("edit.undo", json::Value("Cmd+Nonsense"));
  f.erase("hidden");
  f.insert_or_assign("colors", parse(R"({"file.new":"red"})"));
  f.insert_or_assign("toolbarHidden", parse(R"(["Move","Zoom"])"));
  ASSERT_TRUE(prefs_ui::confirm(*app, f));
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[1].first, "edit.keyboardShortcuts");
  EXPECT_EQ((*log)[2], (std::pair<std::string, json::Value>{"prefs.set", parse(R"({"values":{"menus":{"hidden":[],
      "colors":{"file.new":"red"}},"toolbar":{"hidden":["Move","Zoom"]}}})")}));
  const prefs::Preferences& p = *app->session->prefs;
  const auto stored = [&](const char* id) -> std::optional<std::string> {
    const auto it = p.shortcuts.find(id);
    return it == p.shortcuts.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(stored("file.new"), "Cmd+K");
  EXPECT_EQ(stored("file.open"), "") << "a stored override loses to an edited one";
  EXPECT_EQ(stored("edit.copy"), "Cmd+W");
  EXPECT_EQ(stored("file.close"), "") << "a default loses to an edited one";
  EXPECT_EQ(stored("file.save"), "Cmd+J") << "stored against stored clears nothing";
  EXPECT_EQ(stored("file.print"), "Cmd+J");
  EXPECT_EQ(stored("view.actualPixels"), "Alt+F9") << "first in byte order keeps it";
  EXPECT_EQ(stored("view.zoomIn"), "");
  EXPECT_TRUE(p.menus.hidden.empty());
  EXPECT_EQ(p.toolbar.hidden, (std::vector<std::string>{"Move", "Zoom"}));
  ASSERT_EQ(revisions->size(), 3u);
  EXPECT_EQ((*revisions)[1], revision);
  EXPECT_EQ((*revisions)[2], revision + 1) << "the shortcuts and their conflicts in one revision";
  // They survive a restart: the file text read by a new session.
  auto again = plain_app();
  ASSERT_TRUE(again->session->load_prefs_json(json::write_pretty(app->session->prefs_value())));
  EXPECT_EQ(again->session->prefs->shortcuts, p.shortcuts);
  EXPECT_EQ(again->session->prefs->menus.colors, p.menus.colors);
  EXPECT_EQ(again->session->prefs->toolbar.hidden, p.toolbar.hidden);
  // Malformed overrides: refused, nothing runs.
  log->clear();
  f.insert_or_assign("overrides", parse(R"({"file.new":3})"));
  const CommandResult bad = prefs_ui::confirm(*app, f);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("overrides must map command IDs to shortcut strings: ")) << bad.error();
  EXPECT_TRUE(log->empty());
}

// ---- Appearance ----------------------------------------------------------------------------

std::uint8_t theme_number(std::string_view id) {
  return static_cast<std::uint8_t>(std::find(kThemes.begin(), kThemes.end(), id) - kThemes.begin());
}

TEST(PrefsAppearance, SyncFollowsTheModeTheSlotsAndAFakeSystemAppearance) {
  auto system = std::make_shared<SystemAppearance>(SystemAppearance::Unknown);
  Services services;
  services.system_appearance = [system] { return *system; };
  auto app = plain_app(std::move(services));
  ui::Context ctx;
  const auto set = [&](std::string_view path, std::string_view value) {
    ASSERT_TRUE(app->run("prefs.set", json::Value(json::Object{{"path", json::Value(path)}, {"value", json::Value(value)}})));
  };
  set("interface.darkTheme", "solarizedDark");
  set("interface.lightTheme", "adwaita");
  struct Case {
    const char* mode;
    SystemAppearance system;
    const char* shown;
  };
  const Case cases[] = {
      {"auto", SystemAppearance::Unknown, "solarizedDark"}, {"auto", SystemAppearance::Light, "adwaita"},
      {"auto", SystemAppearance::Dark, "solarizedDark"},    {"dark", SystemAppearance::Light, "solarizedDark"},
      {"light", SystemAppearance::Dark, "adwaita"},         {"light", SystemAppearance::Unknown, "adwaita"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(int(c.system)));
    set("interface.appearanceMode", c.mode);
    *system = c.system;
    EXPECT_EQ(prefs_ui::system_appearance(*app), c.system);
    prefs_ui::sync_appearance(*app, ctx);
    EXPECT_EQ(app->ui.theme, theme_number(c.shown));
  }
  // In dark mode the light slot changes nothing on screen.
  set("interface.appearanceMode", "dark");
  prefs_ui::sync_appearance(*app, ctx);
  set("interface.lightTheme", "classic");
  prefs_ui::sync_appearance(*app, ctx);
  EXPECT_EQ(app->ui.theme, theme_number("solarizedDark"));
  // Window › Theme stores "interface.theme"; the session makes it the mode and the slot, so
  // the next sync keeps it.
  app->set_theme(ctx, theme_number("breezeLight"));
  prefs_ui::sync_appearance(*app, ctx);
  EXPECT_EQ(app->ui.theme, theme_number("breezeLight"));
  EXPECT_EQ(*app->session->prefs->get("interface.appearanceMode"), json::Value("light"));
  // The title bar's button, three times from "auto": light, dark, auto, a theme each time.
  set("interface.appearanceMode", "auto");
  *system = SystemAppearance::Unknown;
  const std::pair<const char*, const char*> steps[] = {{"light", "breezeLight"}, {"dark", "solarizedDark"},
                                                       {"auto", "solarizedDark"}};
  for (const auto& [mode, shown] : steps) {
    prefs_ui::cycle_appearance(*app, ctx);
    EXPECT_EQ(*app->session->prefs->get("interface.appearanceMode"), json::Value(mode));
    EXPECT_EQ(app->ui.theme, theme_number(shown)) << mode;
  }
  // Without the host's service the desktop's appearance is unknown: dark.
  auto bare = plain_app();
  EXPECT_EQ(prefs_ui::system_appearance(*bare), SystemAppearance::Unknown);
  EXPECT_EQ(prefs_ui::resolved_theme("auto", "pro", "classic", SystemAppearance::Unknown), theme_number("pro"));
  EXPECT_EQ(prefs_ui::resolved_theme("auto", "nope", "nope", SystemAppearance::Light), theme_number("studioLight"));
}

// One rule for the shown theme: at start-up the appearance mode and its dark and light
// themes decide, not the last theme stored by name, so the first frame already shows what
// every later frame keeps; the desktop is asked only while the mode follows it.
TEST(PrefsAppearance, StartUpShowsTheThemeTheAppearanceResolvesToAndAsksTheDesktopOnlyInAuto) {
  struct Case {
    const char* file;
    SystemAppearance system;
    const char* shown;
    bool asked;
  };
  const Case cases[] = {
      {R"({"interface": {"theme": "proMedium", "appearanceMode": "dark", "darkTheme": "solarizedDark"}})",
       SystemAppearance::Light, "solarizedDark", false},
      {R"({"interface": {"theme": "pro", "appearanceMode": "auto", "darkTheme": "studio", "lightTheme": "classic"}})",
       SystemAppearance::Light, "classic", true},
      {R"({"interface": {"theme": "pro", "appearanceMode": "auto", "darkTheme": "studio", "lightTheme": "classic"}})",
       SystemAppearance::Unknown, "studio", true},
      {R"({"interface": {"theme": "breezeLight"}})", SystemAppearance::Dark, "breezeLight", false},  // an older file
      {R"({})", SystemAppearance::Light, "proMedium", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto asked = std::make_shared<int>(0);
    Services services;
    services.system_appearance = [asked, system = c.system] {
      ++*asked;
      return system;
    };
    auto session = std::make_unique<Session>();
    ASSERT_TRUE(session->load_prefs_json(c.file));
    Seams seams;
    tool_memory::install(seams);
    auto app = create_app(std::move(session), std::move(services), std::move(seams));
    EXPECT_EQ(app->ui.theme, theme_number(c.shown));
    ui::Context ctx;
    std::vector<std::uint8_t> applied;
    app->seams.apply_visuals = [&](ui::Context&, std::uint8_t t) { applied.push_back(t); };
    prefs_ui::sync_appearance(*app, ctx);
    EXPECT_TRUE(applied.empty()) << "the first frame's sync has nothing to change";
    EXPECT_EQ(*asked > 0, c.asked);
  }
}

// ---- Preset dialogs -------------------------------------------------------------------------

// Export and import through a fake file dialog answered on another thread; the engine's
// exchange command answered by a stand-in at the run road.
TEST(PrefsPresets, ExportWritesTheBundleAndADamagedImportIsRefusedWithoutRunning) {
  struct Dialogs {
    std::vector<file_dialog::FileDialogRequest> requests;
    std::vector<file_dialog::FileDialogReply> replies;
    std::vector<std::pair<std::string, std::string>> written;
  };
  auto d = std::make_shared<Dialogs>();
  auto log = std::make_shared<RunLog>();
  Services services;
  services.file_dialog_service = [d](file_dialog::FileDialogRequest r, file_dialog::FileDialogReply reply) {
    d->requests.push_back(std::move(r));
    d->replies.push_back(std::move(reply));
  };
  services.write_file = [d](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
    d->written.emplace_back(path, std::string(bytes));
    return std::nullopt;
  };
  Seams seams;
  file_dialog::install(seams);
  seams.delete_layer_prompt = [log](BrevantoApp&, std::string_view id, const json::Value& params) -> Intercepted {
    if (id != "edit.presets.exportImportPresets") return std::nullopt;
    log->emplace_back(std::string(id), params);
    if (params.find("action") != nullptr && *params.find("action") == json::Value("export"))
      return CommandResult(parse(R"({"data":{"brushes":[{"name":"Soft"}],"version":1}})"));
    return CommandResult(parse(R"({"imported":1})"));
  };
  auto app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
  ui::Context ctx;
  const auto frame = [&] {
    ctx.begin_pass({});
    app->logic_pass(ctx);
    (void)ctx.end_pass();
  };
  const auto answer = [&](file_dialog::FileDialogAnswer a) {
    ASSERT_FALSE(d->replies.empty());
    file_dialog::FileDialogReply reply = std::move(d->replies.back());
    d->replies.pop_back();
    std::thread([&reply, a = std::move(a)]() mutable { std::move(reply).send(std::move(a)); }).join();
    frame();
  };
  // The two members open from their commands with their first values.
  ASSERT_TRUE(prefs_ui::invoke(*app, "edit.presets.exportImportPresets", json::Value()));
  EXPECT_EQ(app->ui.dialogs.back().fields.at("__prefsui"), json::Value("presetsIO"));
  EXPECT_EQ(app->ui.dialogs.back().fields.at("customShapes"), json::Value(true));
  ASSERT_TRUE(prefs_ui::invoke(*app, "edit.presets.presetManager", json::Value()));
  EXPECT_EQ(app->ui.dialogs.back().fields.at("kind"), json::Value("brushes"));
  EXPECT_EQ(prefs_ui::confirm(*app, app->ui.dialogs.back().fields), CommandResult(json::Value()));
  app->ui.dialogs.clear();
  // Export with brushes unticked and "customShapes" a text (counts as ticked).
  const json::Object out{{"__prefsui", "presetsIO"}, {"action", "export"}, {"brushes", false}, {"customShapes", "no"}};
  EXPECT_EQ(prefs_ui::confirm(*app, out), CommandResult(parse(R"({"fileDialog":"save"})")));
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ(log->back().second, parse(R"({"action":"export","kinds":["customShapes"]})"));
  frame();
  ASSERT_EQ(d->requests.size(), 1u);
  answer(file_dialog::answer::SavePath{"/tmp/out/Presets.qvpresets"});
  ASSERT_EQ(d->written.size(), 1u);
  EXPECT_EQ(d->written[0].first, "/tmp/out/Presets.qvpresets");
  EXPECT_EQ(parse(d->written[0].second), parse(R"({"brushes":[{"name":"Soft"}],"version":1})"));
  EXPECT_NE(d->written[0].second.find("\n  "), std::string::npos) << "two-space indented";
  EXPECT_EQ(app->ui.status, "Exported presets to /tmp/out/Presets.qvpresets");
  // A damaged bundle (not UTF-8): refused with a message, nothing imported.
  log->clear();
  const json::Object in{{"__prefsui", "presetsIO"}, {"action", "import"}};
  EXPECT_EQ(prefs_ui::confirm(*app, in), CommandResult(parse(R"({"fileDialog":"open"})")));
  frame();
  answer(file_dialog::answer::Contents{"bad.qvpresets", {0x7b, 0xff, 0xfe, 0x7d}});
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(app->ui.status, "bad.qvpresets is not a preset file");
  EXPECT_TRUE(app->ui.status_is_error);
  // A readable one goes to the engine as text with the ticked kinds.
  EXPECT_EQ(prefs_ui::confirm(*app, in), CommandResult(parse(R"({"fileDialog":"open"})")));
  frame();
  answer(file_dialog::answer::Contents{"good.qvpresets", {'{', '}'}});
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ(log->back().second, parse(R"({"action":"import","kinds":["brushes","customShapes"],"data":"{}"})"));
}

// A .kys set imported into the Keyboard Shortcuts dialog for review: the open dialog is
// switched to its first tab with the set as pending overrides (an entry equal to the
// default removes the override) and the summary; the preferences change only at OK. Bad
// files are refused before the dialog changes; the file chooser is asked through the one
// file-dialog road (a fake host answering on another thread).
TEST(PrefsShortcuts, AKysSetIsImportedIntoTheDialogForReviewAndOkStoresIt) {
  struct Dialogs {
    std::vector<file_dialog::FileDialogRequest> requests;
    std::vector<file_dialog::FileDialogReply> replies;
  };
  auto d = std::make_shared<Dialogs>();
  Services services;
  services.file_dialog_service = [d](file_dialog::FileDialogRequest r, file_dialog::FileDialogReply reply) {
    d->requests.push_back(std::move(r));
    d->replies.push_back(std::move(reply));
  };
  Seams seams;
  file_dialog::install(seams);
  auto app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
  ui::Context ctx;
  const auto frame = [&] {
    ctx.begin_pass({});
    app->logic_pass(ctx);
    (void)ctx.end_pass();
  };
  app->session->prefs->shortcuts = {{"file.new", "F2"}, {"file.open", "F3"}};
  const std::string kys = R"(<?xml version="1.0"?>
<photoshop-keyboard-shortcuts filename="Sets/My Set">
  <command name="Save As..."><shortcut>Cmd+Alt+Shift+S</shortcut></command>
  <command name="new"><shortcut>Cmd+N</shortcut></command>
  <command name="Open..."><shortcut>F9</shortcut><shortcut>Cmd+Alt+O</shortcut><shortcut>Cmd+</shortcut></command>
  <command name="Nothing Here"><shortcut>F7</shortcut></command>
  <command name="Nor Here"><shortcut>F8</shortcut></command>
  <command name="Nothing Here"><shortcut>F6</shortcut></command>
  <command name="Close"><shortcut>Cmd+</shortcut></command>
  <tool>V</tool>
</photoshop-keyboard-shortcuts>)";
  // Into the dialog open on the Menus tab with a capture pending.
  const std::uint64_t id = prefs_ui::open_shortcuts(*app, 1);
  app->ui.dialogs.back().fields.insert_or_assign("selected", json::Value("file.close"));
  app->ui.dialogs.back().fields.insert_or_assign("capture", json::Value(true));
  const CommandResult r = kys_import::import_text(*app, "/home/u/sets/Mine.kys", kys);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parse(R"({"alternates":2,"dialog":)" + std::to_string(id) + R"(,"imported":3,"name":"My Set",
      "set":{"file.new":"Cmd+N","file.open":"F9","file.saveAs":"Cmd+Alt+Shift+S"},"toolKeys":1,
      "unknown":["Nothing Here","Nor Here","Nothing Here"],"unreadable":["Close"]})"));
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const json::Object& f = app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("overrides"), parse(R"({"file.open":"F9","file.saveAs":"Cmd+Alt+Shift+S"})"))
      << "file.new's default again: its override goes";
  EXPECT_EQ(f.at("tab"), json::Value(0));
  EXPECT_EQ(f.at("selected"), json::Value(""));
  EXPECT_EQ(f.at("capture"), json::Value(false));
  EXPECT_EQ(f.at("message"),
            json::Value("Imported 3 shortcuts from Mine.kys. Click OK to keep them. 3 commands are not in Brevanto."));
  EXPECT_EQ(app->session->prefs->shortcuts.at("file.new"), "F2") << "nothing stored before OK";
  // Refusals: nothing in the dialog changes.
  const json::Object before = f;
  std::vector<std::uint8_t> big(kys::kMaxKysBytes + 1, ' ');
  const std::string head = "<photoshop-keyboard-shortcuts>";
  std::copy(head.begin(), head.end(), big.begin());
  struct Bad {
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  const Bad bad[] = {
      {big, "x.kys: not a keyboard shortcut set (.kys): larger than 4 MiB"},
      {{'<', 0xff, '>'}, "x.kys: not a keyboard shortcut set (.kys): not UTF-8"},
      {{'<', 'a', '/', '>'}, "x.kys: not a keyboard shortcut set (.kys): no <photoshop-keyboard-shortcuts> root"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.error);
    EXPECT_EQ(kys_import::open_bytes(*app, "x.kys", b.bytes), CommandResult(std::unexpected(std::string(b.error))));
    EXPECT_EQ(app->ui.dialogs.back().fields, before);
  }
  // A file of exactly 4 MiB is read.
  big.resize(kys::kMaxKysBytes);
  const std::string tail = "</photoshop-keyboard-shortcuts>";
  std::copy(tail.begin(), tail.end(), big.end() - static_cast<std::ptrdiff_t>(tail.size()));
  const CommandResult at_limit = kys_import::open_bytes(*app, "x.kys", big);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(*at_limit->find("imported"), json::Value(0));
  EXPECT_EQ(app->ui.dialogs.back().fields.at("overrides"), before.at("overrides"));
  // OK stores the reviewed set: file.new back to its default.
  ASSERT_TRUE(prefs_ui::confirm(*app, app->ui.dialogs.back().fields));
  const prefs::TextMap& stored = app->session->prefs->shortcuts;
  EXPECT_EQ(stored.at("file.open"), "F9");
  EXPECT_EQ(stored.at("file.saveAs"), "Cmd+Alt+Shift+S");
  EXPECT_FALSE(stored.contains("file.new"));
  // Without a dialog the import opens one on the first tab.
  app->ui.dialogs.clear();
  ASSERT_TRUE(kys_import::import_text(*app, "Mine.kys", kys));
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(app->ui.dialogs.back().fields.at("__prefsui"), json::Value("shortcuts"));
  app->ui.dialogs.clear();
  // Through the file chooser: one request for .kys files; a second is refused meanwhile.
  prefs_ui::open_shortcuts(*app, 0);
  EXPECT_EQ(kys_import::import_dialog(*app), CommandResult(parse(R"({"fileDialog":"open"})")));
  EXPECT_EQ(kys_import::import_dialog(*app), CommandResult(std::unexpected(std::string("a file dialog is already open"))));
  frame();
  ASSERT_EQ(d->requests.size(), 1u);
  const auto* pick = std::get_if<file_dialog::request::Pick>(&d->requests[0]);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->extensions, std::optional<std::vector<std::string>>(std::vector<std::string>{"kys"}));
  file_dialog::FileDialogReply reply = std::move(d->replies.back());
  std::thread([&reply, &kys] {
    std::move(reply).send(file_dialog::answer::Contents{"Chosen.kys", std::vector<std::uint8_t>(kys.begin(), kys.end())});
  }).join();
  frame();
  EXPECT_TRUE(app->ui.dialogs.back().fields.at("message").if_string()->starts_with("Imported 3 shortcuts from Chosen.kys."));
  // Without a file-dialog service the chooser is refused with "cancelled".
  auto bare = plain_app();
  EXPECT_EQ(kys_import::import_dialog(*bare), CommandResult(std::unexpected(std::string("cancelled"))));
}

// ---- Frames ----------------------------------------------------------------------------------

// The dialog host drawn alone, frame by frame, with the commands it runs logged.
struct PrefsWindow {
  std::unique_ptr<ui::FrameRunner> runner;
  std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
  std::unique_ptr<BrevantoApp> app = logged_app(log);
  std::vector<ui::AccessNode> nodes;

  static std::unique_ptr<PrefsWindow> make(std::uint32_t height = 800) {
    ui::FrameRunnerOptions o;
    o.width = 1280;
    o.height = height;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<PrefsWindow>();
    w->runner = std::move(*made);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    return w;
  }
  ui::Context& ctx() { return runner->ctx(); }
  std::optional<double> repaint_after;  // of the last frame
  bool key_handler = false;             // the logic pass's key handler runs before the dialogs
  void frame(std::vector<ui::Event> events = {}) {
    ui::FullOutput out = runner->frame(std::move(events), [&](ui::Ui& ui) {
      if (key_handler) shortcuts::handle(*app, ui.ctx());
      dialogs::show(*app, ui);
    });
    nodes = std::move(out.accessibility);
    repaint_after = out.repaint_after;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Frames for as long as the last one asked for another at once, as the program draws
  // them while no input comes; true when the window fell idle.
  bool settle() {
    for (int i = 0; i < 30; ++i) {
      if (!repaint_after || *repaint_after > 0.0) return true;
      frame();
    }
    return false;
  }
  void click(ui::Vec2 at) {
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    frames(2);
  }
  void type(std::string text) {
    frame({ui::event::Text{std::move(text)}});
    frames(2);
  }
  void key(ui::Key k, ui::Modifiers mods = {}) {
    frame({ui::event::KeyEv{k, true, false, mods}});
    frame({ui::event::KeyEv{k, false, false, mods}});
  }
  // The rectangles of the drawn preference rows, by path, from the page's row record.
  std::optional<ui::Rect> row(std::string_view path) {
    const std::string* text = ctx().memory().get_temp<std::string>(ui::Id::from_salt("prefs-rows-drawn"));
    if (text == nullptr) return std::nullopt;
    const std::string key = "[" + std::string(path) + " ";
    const std::size_t at = text->find(key);
    if (at == std::string::npos) return std::nullopt;
    const auto r = interface_test::read_logged_rect(std::string_view(*text).substr(at + key.size()));
    if (!r) return std::nullopt;
    return ui::Rect::from_min_size({(*r)[0], (*r)[1]}, {(*r)[2], (*r)[3]});
  }
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  const json::Object& fields() { return app->ui.dialogs.back().fields; }
  json::Value value(std::string_view section, std::string_view key) {
    const json::Value* v = fields().at("values").find(section);
    return v != nullptr && v->find(key) != nullptr ? *v->find(key) : json::Value();
  }
};

#define PREFS_WINDOW_OR_SKIP(w)          \
  auto w = PrefsWindow::make();          \
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU"

constexpr std::string_view kGuides = "guidesGridAndSlices";

TEST(PrefsDialogFrames, ANumberAChoiceAColourAndAFlagEditedThenOkSendsOnePrefsSet) {
  PREFS_WINDOW_OR_SKIP(w);
  ASSERT_TRUE(w->app->ui.dialogs.empty());
  prefs_ui::open_preferences(*w->app, kGuides);
  w->frames(4);
  ASSERT_TRUE(w->row("guidesGridAndSlices.guideColor")) << "the page draws the section's rows";
  const std::optional<ui::AccessNode> apply = w->node("Apply");
  ASSERT_TRUE(apply);
  // The colour: typed with capitals, stored with lowercase digits.
  w->click(w->row("guidesGridAndSlices.guideColor")->center());
  w->key(ui::Key::A, ui::Modifiers::ctrl_only());
  w->type("#FF0000");
  EXPECT_EQ(w->value(kGuides, "guideColor"), json::Value("#ff0000"));
  // The number: typed into its field.
  w->click(w->row("guidesGridAndSlices.subdivisions")->center());
  w->key(ui::Key::A, ui::Modifiers::ctrl_only());
  w->type("6");
  w->key(ui::Key::Tab);
  w->frames(2);
  EXPECT_EQ(w->value(kGuides, "subdivisions"), json::Value(6));
  // The flag.
  w->click(w->row("guidesGridAndSlices.showSliceNumbers")->center());
  EXPECT_EQ(w->value(kGuides, "showSliceNumbers"), json::Value(false));
  // The choice: the list opens, the arrow keys step two options down, a click on the
  // button closes it.
  const ui::Vec2 style = w->row("guidesGridAndSlices.guideStyle")->center();
  w->click(style);
  w->key(ui::Key::ArrowDown);
  w->key(ui::Key::ArrowDown);
  w->click(style);
  EXPECT_EQ(w->value(kGuides, "guideStyle"), json::Value("dots"));
  // Nothing ran yet; OK sends one "prefs.set" with exactly these paths.
  EXPECT_TRUE(w->log->empty());
  const std::optional<ui::AccessNode> ok = w->node("OK");
  ASSERT_TRUE(ok);
  w->click(ok->rect.center());
  ASSERT_EQ(w->log->size(), 1u);
  EXPECT_EQ(w->log->front().first, "prefs.set");
  EXPECT_EQ(w->log->front().second, parse(R"({"values":{"guidesGridAndSlices.guideColor":"#ff0000",
      "guidesGridAndSlices.guideStyle":"dots","guidesGridAndSlices.showSliceNumbers":false,
      "guidesGridAndSlices.subdivisions":6}})"));
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  const prefs::GuidesGridAndSlices& g = w->app->session->prefs->guides_grid_and_slices;
  EXPECT_EQ(g.guide_color, "#ff0000");
  EXPECT_EQ(g.subdivisions, 6u);
  EXPECT_FALSE(g.show_slice_numbers);
}

// Each theme card holds all of its six rows: the last one, Breeze, lies inside the card's
// frame, and both cards are as tall.
TEST(PrefsDialogFrames, TheThemeCardsHoldEveryThemeRow) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, "interface");
  w->frames(4);
  for (const char* key : {"light", "dark"}) {
    const std::optional<ui::Rect> frame = w->row(std::string("frame.") + key);
    ASSERT_TRUE(frame) << key;
    const std::optional<ui::Rect> last = w->row(std::string("theme.breeze") + (key == std::string("light") ? "Light" : "Dark"));
    ASSERT_TRUE(last) << key;
    EXPECT_LE(last->max.y, frame->max.y - 4.0f) << key << ": the last theme row runs out of its card";
    EXPECT_GE(last->min.y, frame->min.y) << key;
  }
  EXPECT_EQ(w->row("frame.light")->height(), w->row("frame.dark")->height());
}

// The pen pressure curve is edited in its plot: a click adds a point, and OK stores the
// list with two decimals in one "prefs.set".
TEST(PrefsDialogFrames, APointAddedInThePressureCurvePlotIsStoredWithTwoDecimals) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, "tools");
  w->frames(4);
  const std::optional<ui::Rect> plot = w->row("tools.pressureCurve");
  ASSERT_TRUE(plot) << "the tools page draws the curve's plot";
  EXPECT_EQ(plot->width(), pressure_curve_ui::plot_size);
  w->click(pressure_curve_ui::to_screen(*plot, {0.5f, 0.9f}));
  EXPECT_EQ(w->value("tools", "pressureCurve"), parse("[[0.0,0.0],[1.0,1.0],[0.5,0.9]]"));
  const std::optional<ui::AccessNode> ok = w->node("OK");
  ASSERT_TRUE(ok);
  w->click(ok->rect.center());
  ASSERT_EQ(w->log->size(), 1u);
  EXPECT_EQ(json::write_compact(w->log->front().second), R"({"values":{"tools.pressureCurve":[[0.0,0.0],[1.0,1.0],[0.5,0.9]]}})");
  const std::vector<prefs::PressurePoint> want{{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.9f}};
  EXPECT_EQ(w->app->session->prefs->tools.pressure_curve, want);
}

// The first frame that draws the Tools page, reached from another page, lays out its rows
// as every later one does.
TEST(PrefsDialogFrames, TheToolsPagesFirstFrameIsLaidOutAsTheNext) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, "general");
  w->frames(4);
  const ui::Id logged = ui::Id::from_salt("prefs-rows-drawn");
  const auto log = [&] {
    const std::string* text = w->ctx().memory().get_temp<std::string>(logged);
    return text != nullptr ? *text : std::string();
  };
  // The page chosen in the section list.
  w->app->ui.dialogs.back().fields.insert_or_assign("section", json::Value("tools"));
  w->frame();
  const std::string first = log();
  ASSERT_TRUE(first.contains("[tools.pressureCurve ")) << first;
  w->frames(3);
  EXPECT_EQ(first, log());
}

// Tab and Shift+Tab walk the page's single-line fields in drawing order (the search field,
// the colour texts and the value fields), wrapping at both ends; the field reached has its
// whole text selected, so typing replaces the value. A value field's editor opening or
// closing does not change which field Tab reaches next.
TEST(PrefsDialogFrames, TabWalksTheSearchColourAndValueFieldsAndTypingReplacesTheirText) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, kGuides);
  w->frames(4);  // the search field has the focus
  auto tab = [&](int n = 1, ui::Modifiers mods = {}) {
    for (int i = 0; i < n; ++i) {
      w->key(ui::Key::Tab, mods);
      w->frames(2);
    }
  };
  // Search, guide colour, smart guide colour, grid colour, gridline every, subdivisions,
  // slice colour.
  tab();
  w->type("#123456");
  EXPECT_EQ(w->value(kGuides, "guideColor"), json::Value("#123456")) << "the old text was selected";
  tab(3);
  w->type("2.5");
  EXPECT_EQ(w->value(kGuides, "gridlineEvery"), json::Value(2.5)) << "the shown \"1.000\" was selected";
  tab();
  w->type("7");
  EXPECT_EQ(w->value(kGuides, "subdivisions"), json::Value(7));
  tab(2);  // past the slice colour, wrapping to the search field
  tab(1, ui::Modifiers::shift_only());  // and back to the slice colour
  w->type("#00ff00");
  EXPECT_EQ(w->value(kGuides, "sliceColor"), json::Value("#00ff00"));
  EXPECT_EQ(*w->fields().at("__search").if_string(), "") << "nothing was typed into the search field";
  tab(2, ui::Modifiers::shift_only());  // back over subdivisions to gridline every
  w->type("3");
  EXPECT_EQ(w->value(kGuides, "gridlineEvery"), json::Value(3.0));
  EXPECT_EQ(w->value(kGuides, "subdivisions"), json::Value(7));
  tab(7);  // once round the seven fields: the same field again
  w->type("4");
  EXPECT_EQ(w->value(kGuides, "gridlineEvery"), json::Value(4.0));
  EXPECT_EQ(w->value(kGuides, "guideColor"), json::Value("#123456"));
  // OK stores what was typed.
  const std::optional<ui::AccessNode> ok = w->node("OK");
  ASSERT_TRUE(ok);
  w->click(ok->rect.center());
  ASSERT_EQ(w->log->size(), 1u);
  EXPECT_EQ(w->log->front().second, parse(R"({"values":{"guidesGridAndSlices.guideColor":"#123456",
      "guidesGridAndSlices.gridlineEvery":4.0,"guidesGridAndSlices.sliceColor":"#00ff00",
      "guidesGridAndSlices.subdivisions":7}})"));
  EXPECT_EQ(w->app->session->prefs->guides_grid_and_slices.subdivisions, 7u);
}

// The program draws only when input comes or a frame is asked for. A field given the
// keyboard focus (the dialog's first field, a field Tab reached) takes it in the toolkit's
// next frame, so that frame is asked for: the first key typed into an idle window lands
// in the field.
TEST(PrefsDialogFrames, TheFirstKeyTypedIntoAnIdleDialogReachesTheFocusedField) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, kGuides);
  w->frame();
  ASSERT_TRUE(w->settle()) << "the dialog settles";
  // One key press wakes the window; its character goes into the search field.
  w->frame({ui::event::KeyEv{ui::Key::G, true, false, {}}, ui::event::Text{"g"}});
  w->frame({ui::event::KeyEv{ui::Key::G, false, false, {}}});
  ASSERT_TRUE(w->settle());
  EXPECT_EQ(*w->fields().at("__search").if_string(), "g");
  // Tab into the first colour field of the page (the search found "Guide color"), then
  // one key, each waking the idle window once.
  w->frame({ui::event::Text{"uide"}});
  ASSERT_TRUE(w->settle());
  ASSERT_EQ(*w->fields().at("__search").if_string(), "guide");
  w->frame({ui::event::KeyEv{ui::Key::Tab, true, false, {}}});
  w->frame({ui::event::KeyEv{ui::Key::Tab, false, false, {}}});
  ASSERT_TRUE(w->settle());
  w->frame({ui::event::Text{"#"}});
  ASSERT_TRUE(w->settle());
  w->frame({ui::event::Text{"123456"}});
  ASSERT_TRUE(w->settle());
  EXPECT_EQ(w->value(kGuides, "guideColor"), json::Value("#123456")) << "the old text was replaced from its first key";
}

TEST(PrefsDialogFrames, CancelSendsNothingAndApplyIsOnOnlyWhileAValueDiffers) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, kGuides);
  w->frames(4);
  auto apply_enabled = [&] {
    const std::optional<ui::AccessNode> a = w->node("Apply");
    return a && a->enabled;
  };
  EXPECT_FALSE(apply_enabled()) << "off right after opening";
  const ui::Vec2 flag = w->row("guidesGridAndSlices.showSliceNumbers")->center();
  w->click(flag);
  EXPECT_TRUE(apply_enabled());
  w->click(flag);
  EXPECT_FALSE(apply_enabled()) << "edited back";
  w->click(flag);
  const std::optional<ui::AccessNode> apply = w->node("Apply");
  ASSERT_TRUE(apply);
  w->click(apply->rect.center());
  ASSERT_EQ(w->log->size(), 1u);
  EXPECT_EQ(w->log->front().second, parse(R"({"values":{"guidesGridAndSlices.showSliceNumbers":false}})"));
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u) << "Apply keeps the dialog";
  EXPECT_FALSE(apply_enabled());
  // An edit, then Cancel: nothing runs, the preference keeps its value.
  w->click(flag);
  const std::optional<ui::AccessNode> cancel = w->node("Cancel");
  ASSERT_TRUE(cancel);
  w->click(cancel->rect.center());
  EXPECT_EQ(w->log->size(), 1u);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_FALSE(w->app->session->prefs->guides_grid_and_slices.show_slice_numbers);
}

TEST(PrefsDialogFrames, AnUnreadableColourIsShownInvalidAndKeptUntilEdited) {
  PREFS_WINDOW_OR_SKIP(w);
  // A hand-edited file's text that is no colour: the session keeps colour texts as read.
  w->app->session->edit_prefs([](prefs::Preferences& p) { p.guides_grid_and_slices.slice_color = "#12zz45"; });
  prefs_ui::open_preferences(*w->app, kGuides);
  w->frames(6);
  EXPECT_EQ(w->value(kGuides, "sliceColor"), json::Value("#12zz45")) << "kept, not rewritten as grey";
  // OK after changing only the flag sends only the flag.
  w->click(w->row("guidesGridAndSlices.showSliceNumbers")->center());
  EXPECT_EQ(prefs_ui::changed_values(prefs_ui::preference_values(*w->app->session->prefs), w->fields().at("values")),
            (json::Object{{"guidesGridAndSlices.showSliceNumbers", json::Value(false)}}));
  // Editing the colour field replaces it with what the user types.
  w->click(w->row("guidesGridAndSlices.sliceColor")->center());
  w->key(ui::Key::A, ui::Modifiers::ctrl_only());
  w->type("#00ff00");
  EXPECT_EQ(w->value(kGuides, "sliceColor"), json::Value("#00ff00"));
}

TEST(PrefsDialogFrames, ExportQualityRowsFollowTheFormatAndResetSectionRestoresTheDefaults) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, "export");
  auto set = [&](std::string_view key, json::Value v) {
    w->app->ui.dialogs.back().fields.at("values").if_object()->at("export").if_object()->insert_or_assign(std::string(key),
                                                                                                          std::move(v));
    w->frames(3);
  };
  struct Case {
    const char* format;
    bool lossless;
    bool webp_lossless_row, webp_quality_row, jpeg_row;
  };
  const Case cases[] = {
      {"png", true, false, false, false},  {"gif", false, false, false, false}, {"jpg", true, false, false, true},
      {"webp", true, true, false, false},  {"webp", false, true, true, false},
  };
  for (const Case& c : cases) {
    set("quickExportFormat", json::Value(c.format));
    set("webpLossless", json::Value(c.lossless));
    SCOPED_TRACE(std::string(c.format) + (c.lossless ? " lossless" : ""));
    EXPECT_EQ(w->row("export.webpLossless").has_value(), c.webp_lossless_row);
    EXPECT_EQ(w->row("export.webpQuality").has_value(), c.webp_quality_row);
    EXPECT_EQ(w->row("export.jpegQuality").has_value(), c.jpeg_row);
  }
  // Reset Section puts the section's defaults back into the dialog's values only.
  const std::optional<ui::AccessNode> reset = w->node("Reset Section");
  ASSERT_TRUE(reset);
  w->click(reset->rect.center());
  EXPECT_EQ(w->fields().at("values").find("export")[0], *prefs::Preferences::default_().get("export"));
  EXPECT_TRUE(w->log->empty()) << "nothing is stored before OK";
  // Any search text hides it, even one that matches the section's title.
  w->app->ui.dialogs.back().fields.insert_or_assign("__search", json::Value("export"));
  w->frames(3);
  EXPECT_FALSE(w->node("Reset Section").has_value());
  EXPECT_TRUE(w->row("export.quickExportFormat").has_value()) << "the title matches: the whole page";
}

TEST(PrefsDialogFrames, RenderingModeRowWritesTheModeAndUseGpuOnlyWhenChosen) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, "performance");
  w->frames(4);
  const std::optional<ui::Rect> row = w->row("performance.renderingMode");
  ASSERT_TRUE(row);
  // Left alone: OK would send neither key.
  EXPECT_TRUE(prefs_ui::changed_values(prefs_ui::preference_values(*w->app->session->prefs), w->fields().at("values"))
                  .empty());
  // "CPU / Compatibility" (two options down from "Automatic").
  w->click(row->center());
  w->key(ui::Key::ArrowDown);
  w->key(ui::Key::ArrowDown);
  w->click(row->center());
  EXPECT_EQ(prefs_ui::changed_values(prefs_ui::preference_values(*w->app->session->prefs), w->fields().at("values")),
            (json::Object{{"performance.renderingMode", json::Value("cpu")}, {"performance.useGpu", json::Value(false)}}));
}


TEST(PrefsDialogFrames, MismatchPromptChoiceRunsTheCommandAndAPromptWithoutItsDocumentCloses) {
  PREFS_WINDOW_OR_SKIP(w);
  Document doc = Document::create("tagged", 4, 4, ColorMode::Rgb, SampleType::U8);
  doc.icc_profile = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  const std::size_t at = w->app->session->add_document(std::move(doc));
  (void)w->app->session->set_active(at);
  const std::uint64_t id = w->app->session->docs[at].doc->id.value;
  prefs_ui::open_mismatch(*w->app, parse(R"({"embedded":"Display P3","working":"sRGB IEC61966-2.1","mismatch":true,
      "policy":"preserve","action":"kept","ask":true})"), id);
  w->frames(4);
  const char* convert = "Convert document's colors to the working space";
  const std::optional<ui::AccessNode> keep = w->node("Use the embedded profile (instead of the working space)");
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->value, "true");
  ASSERT_TRUE(w->node(convert));
  EXPECT_EQ(w->node(convert)->value, "false");
  EXPECT_FALSE(w->node("Assign working space")) << "the mismatch variant's three choices only";
  w->click(w->node(convert)->rect.center());
  EXPECT_EQ(w->fields().at("action"), json::Value("convert"));
  EXPECT_EQ(w->node(convert)->value, "true");
  // OK with the mouse: the frame that answers closes the dialog after drawing it, so it asks
  // for the next frame at once (else the closed prompt stays on screen until more input).
  const ui::Vec2 ok = w->node("OK")->rect.center();
  w->frame({ui::event::PointerMoved{ok}});
  w->frame({ui::event::PointerButtonEv{ok, ui::PointerButton::Primary, true, {}}});
  w->frame({ui::event::PointerButtonEv{ok, ui::PointerButton::Primary, false, {}}});
  EXPECT_EQ(*w->log, (RunLog{{"color.profileMismatch", parse(R"({"action":"convert"})")}}));
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_EQ(w->repaint_after, 0.0);
  // The missing-profile variant; its document closed while it is open: it goes away and
  // runs nothing.
  prefs_ui::open_mismatch(*w->app, parse(R"({"action":"untagged","working":"sRGB","ask":true,"missing":true})"), id);
  w->frames(3);
  EXPECT_TRUE(w->node("Leave as is (don't color manage)"));
  EXPECT_TRUE(w->node("Assign working space"));
  ASSERT_TRUE(w->app->run("file.close", parse(R"({"document":0})")));
  w->log->clear();
  w->frames(3);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_TRUE(w->log->empty());
}


// Key capture in the dialog: a press that two other commands use names both in the
// warning; Backspace removes, Escape ends capture; the Menus tab hides an item once.
TEST(PrefsDialogFrames, ShortcutCaptureShowsConflictsAndOkStoresThem) {
  PREFS_WINDOW_OR_SKIP(w);
  const CommandResult set = w->app->run("edit.keyboardShortcuts", parse(R"({"set":{"file.save":"Cmd+N"},"allowUnknown":true,"removeConflicts":false})"));
  ASSERT_TRUE(set) << set.error();
  w->log->clear();
  prefs_ui::open_shortcuts(*w->app, 0);
  w->app->ui.dialogs.back().fields.insert_or_assign("filter", json::Value("file.open"));
  w->frames(4);
  const std::optional<ui::Rect> button = w->row("shortcut.file.open");
  ASSERT_TRUE(button) << "the filtered row is drawn";
  EXPECT_FALSE(w->row("shortcut.file.close")) << "a row the filter does not match is not drawn";
  w->click(button->center());
  EXPECT_EQ(w->fields().at("capture"), json::Value(true));
  EXPECT_EQ(w->fields().at("selected"), json::Value("file.open"));
  w->key(ui::Key::N, ui::Modifiers::ctrl_only());
  w->frames(2);
  EXPECT_EQ(w->fields().at("capture"), json::Value(false));
  EXPECT_EQ(w->fields().at("overrides").find("file.open")[0], json::Value("Cmd+N"));
  const std::string msg = *w->fields().at("message").if_string();
  EXPECT_TRUE(msg.starts_with("Ctrl+N is already in use by ")) << msg;
  EXPECT_NE(msg.find("File \xE2\x80\xBA New"), std::string::npos) << msg;
  EXPECT_NE(msg.find("File \xE2\x80\xBA Save"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("\xE2\x80\xA6 "), std::string::npos) << "no trailing ellipsis: " << msg;
  EXPECT_TRUE(msg.ends_with(" and will be removed from it when you click OK.")) << msg;
  // Escape ends a capture and changes nothing; the dialog stays.
  w->click(button->center());
  w->key(ui::Key::Escape);
  w->frames(2);
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u) << "Escape went to the capture, not the dialog";
  EXPECT_EQ(w->fields().at("capture"), json::Value(false));
  EXPECT_EQ(w->fields().at("overrides").find("file.open")[0], json::Value("Cmd+N"));
  EXPECT_TRUE(w->log->empty());
  // OK: the new shortcut is file.open's; file.new (default) and file.save (stored) lose it.
  w->click(w->node("OK")->rect.center());
  ASSERT_EQ(w->log->size(), 2u);
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  const prefs::Preferences& p = *w->app->session->prefs;
  EXPECT_EQ(p.shortcuts.at("file.open"), "Cmd+N");
  EXPECT_EQ(p.shortcuts.at("file.new"), "");
  EXPECT_EQ(p.shortcuts.at("file.save"), "");
  // The Menus tab: unticking "Visible" hides the item once.
  prefs_ui::open_shortcuts(*w->app, 1);
  w->app->ui.dialogs.back().fields.insert_or_assign("filter", json::Value("file.open"));
  w->frames(4);
  const std::optional<ui::Rect> visible = w->row("visible.file.open");
  ASSERT_TRUE(visible);
  w->click(visible->center());
  EXPECT_EQ(w->fields().at("hidden"), parse(R"(["file.open"])"));
}


// The editor's other roads, each through its widgets in frames: the search (any case, by
// id, by shortcut text, nothing found), a key assigned without a conflict, Delete
// Shortcut, Use Default and Reset All; the Menus tab's Visible box and colour label and
// Show All Menu Items; the Toolbar tab's boxes and Restore Defaults; a tab past the last.
// Cancel keeps nothing; OK stores the edits, and the saved preferences file holds them.
TEST(PrefsDialogFrames, TheEditorsSearchButtonsMenusAndToolbarEndInThePreferencesFile) {
  PREFS_WINDOW_OR_SKIP(w);
  auto store = std::make_shared<FakeStore>();
  w->app->services = fake_services(store);
  const auto drawn = [&](std::string_view prefix) {
    const std::string* text = w->ctx().memory().get_temp<std::string>(ui::Id::from_salt("prefs-rows-drawn"));
    std::set<std::string> ids;
    for (std::size_t at = text != nullptr ? text->find("[" + std::string(prefix)) : std::string::npos;
         at != std::string::npos; at = text->find("[" + std::string(prefix), at + 1))
      ids.insert(text->substr(at + 1 + prefix.size(), text->find(' ', at) - at - 1 - prefix.size()));
    return ids;
  };
  const auto search = [&](const char* filter) {
    w->app->ui.dialogs.back().fields.insert_or_assign("filter", json::Value(filter));
    w->frames(3);
    return drawn("shortcut.");
  };
  const auto click = [&](std::string_view label) {
    const std::optional<ui::AccessNode> n = w->node(label);
    ASSERT_TRUE(n) << label;
    w->click(n->rect.center());
  };
  const auto message = [&] { return *w->fields().at("message").if_string(); };
  const auto overrides = [&] { return w->fields().at("overrides"); };

  prefs_ui::open_shortcuts(*w->app, 0);
  w->frames(3);
  const std::set<std::string> layer = search("layer");
  EXPECT_GT(layer.size(), 5u);
  EXPECT_EQ(search("LAYER"), layer) << "capitals find the same rows";
  EXPECT_TRUE(search("arrange.bring").contains("layer.arrange.bringForward")) << "found by its id";
  const std::set<std::string> by_keys = search("cmd+shift");
  EXPECT_TRUE(by_keys.contains("file.saveAs")) << "found by its portable shortcut";
  EXPECT_FALSE(by_keys.contains("file.new"));
  EXPECT_TRUE(search("no such command anywhere").empty());
  EXPECT_TRUE(drawn("shortcut.").empty());

  // A key no other command has: assigned, no conflict; then removed, restored, reset.
  ASSERT_TRUE(search("file.open").contains("file.open"));
  w->click(w->row("shortcut.file.open")->center());
  w->key(ui::Key::F12, {.ctrl = true, .shift = true});
  w->frames(2);
  EXPECT_EQ(overrides(), parse(R"({"file.open":"Cmd+Shift+F12"})"));
  EXPECT_TRUE(message().ends_with("F12 assigned.")) << message();
  EXPECT_EQ(message().find("already in use"), std::string::npos);
  click("Delete Shortcut");
  EXPECT_EQ(overrides(), parse(R"({"file.open":""})"));
  EXPECT_EQ(message(), "Shortcut removed.");
  click("Use Default");
  EXPECT_EQ(overrides(), parse("{}"));
  EXPECT_EQ(message(), "Default restored.");
  w->click(w->row("shortcut.file.open")->center());
  w->key(ui::Key::F12, {.ctrl = true, .shift = true});
  w->frames(2);
  w->app->ui.dialogs.back().fields.at("overrides").if_object()->insert_or_assign("file.close", json::Value(""));
  click("Reset All to Defaults");
  EXPECT_EQ(overrides(), parse("{}"));
  EXPECT_EQ(message(), "All shortcuts reset to Brevanto defaults.");
  // Cancel keeps nothing of an assigned key.
  w->click(w->row("shortcut.file.open")->center());
  w->key(ui::Key::F12, {.ctrl = true, .shift = true});
  w->frames(2);
  ASSERT_EQ(overrides(), parse(R"({"file.open":"Cmd+Shift+F12"})"));
  w->log->clear();
  click("Cancel");
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_TRUE(w->log->empty());
  EXPECT_FALSE(w->app->session->prefs->shortcuts.contains("file.open"));

  // Again, to keep: the key, then the Menus tab.
  prefs_ui::open_shortcuts(*w->app, 0);
  ASSERT_TRUE(search("file.open").contains("file.open"));
  w->click(w->row("shortcut.file.open")->center());
  w->key(ui::Key::F12, {.ctrl = true, .shift = true});
  w->frames(2);
  click("Menus");
  EXPECT_EQ(w->fields().at("tab"), json::Value(1));
  ASSERT_TRUE(w->row("visible.file.open"));
  EXPECT_FALSE(w->node("Use Default")) << "the Menus tab has its own button";
  const auto hide_and_colour = [&] {
    w->click(w->row("visible.file.open")->center());
    w->click(w->row("menuColor.file.open")->center());  // opens the colour list
    w->key(ui::Key::ArrowDown);                          // none → red
    w->frames(2);
    w->click(w->row("menuColor.file.open")->center());  // closes it
  };
  hide_and_colour();
  EXPECT_EQ(w->fields().at("hidden"), parse(R"(["file.open"])"));
  EXPECT_EQ(w->fields().at("colors"), parse(R"({"file.open":"red"})"));
  click("Show All Menu Items");
  EXPECT_EQ(w->fields().at("hidden"), parse("[]"));
  EXPECT_EQ(w->fields().at("colors"), parse("{}"));
  hide_and_colour();
  ASSERT_EQ(w->fields().at("colors"), parse(R"({"file.open":"red"})"));

  // The Toolbar tab.
  click("Toolbar");
  const std::string move(label(Tool::Move)), lasso(label(Tool::Lasso));
  click(move);
  click(lasso);
  EXPECT_EQ(w->fields().at("toolbarHidden"), parse(R"(["Move","Lasso"])"));
  click("Restore Defaults");
  EXPECT_EQ(w->fields().at("toolbarHidden"), parse("[]"));
  for (const Tool t : all_tools())
    if (const auto n = w->node(label(t))) EXPECT_EQ(n->value, "true") << name_of(t);
  click(lasso);
  ASSERT_EQ(w->fields().at("toolbarHidden"), parse(R"(["Lasso"])"));

  // A tab past the last: no tab highlighted, the Menus columns, neither tab's buttons.
  w->app->ui.dialogs.back().fields.insert_or_assign("tab", json::Value(3));
  w->frames(3);
  EXPECT_TRUE(w->row("visible.file.open"));
  EXPECT_FALSE(w->row("shortcut.file.open"));
  EXPECT_FALSE(w->node("Show All Menu Items"));
  EXPECT_FALSE(w->node("Use Default"));
  for (const char* tab : {"Keyboard Shortcuts", "Menus", "Toolbar"}) {
    const auto n = w->node(tab);
    ASSERT_TRUE(n) << tab;
    EXPECT_EQ(n->value, "false") << tab;
  }

  // OK stores the edits; the saved file holds them.
  click("OK");
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  const prefs::Preferences& p = *w->app->session->prefs;
  EXPECT_EQ(p.shortcuts.at("file.open"), "Cmd+Shift+F12");
  EXPECT_EQ(p.menus.hidden, (std::vector<std::string>{"file.open"}));
  EXPECT_EQ(p.toolbar.hidden, (std::vector<std::string>{"Lasso"}));
  ASSERT_TRUE(prefs_ui::save_preferences(*w->app));
  ASSERT_TRUE(store->text);
  const auto file = json::parse(*store->text);
  ASSERT_TRUE(file) << *store->text;
  EXPECT_EQ(*file->find("shortcuts")->find("file.open"), json::Value("Cmd+Shift+F12"));
  EXPECT_EQ(*file->find("menus")->find("hidden"), parse(R"(["file.open"])"));
  EXPECT_EQ(*file->find("menus")->find("colors"), parse(R"({"file.open":"red"})"));
  EXPECT_EQ(*file->find("toolbar")->find("hidden"), parse(R"(["Lasso"])"));
}

// The zoom keys, which a dialog otherwise leaves to the view, go to the shortcut editor
// while it waits for a key: Ctrl+=, Ctrl+- and Ctrl+0 become shortcuts, named as View
// commands' keys, and no zoom command runs; without a capture Ctrl+= still zooms.
TEST(PrefsDialogFrames, TheZoomKeysAreCapturedWhileTheEditorWaitsForAKey) {
  PREFS_WINDOW_OR_SKIP(w);
  w->key_handler = true;
  (void)w->app->session->add_document(Document::create("zoomed", 64, 64, ColorMode::Rgb, SampleType::U8));
  document_area::sync_views(*w->app);
  prefs_ui::open_shortcuts(*w->app, 0);
  w->app->ui.dialogs.back().fields.insert_or_assign("filter", json::Value("file.open"));
  w->frames(4);
  const std::optional<ui::Rect> button = w->row("shortcut.file.open");
  ASSERT_TRUE(button);
  struct Case {
    ui::Key key;
    const char *stored, *notice;
  };
  const Case cases[] = {{ui::Key::Equals, "Cmd+=", "Ctrl+= is already in use by View \xE2\x80\xBA Zoom In "},
                        {ui::Key::Minus, "Cmd+-", "Ctrl+- is already in use by View \xE2\x80\xBA Zoom Out "},
                        {ui::Key::Num0, "Cmd+0", "Ctrl+0 is already in use by View \xE2\x80\xBA Fit on Screen "}};
  w->log->clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    w->click(button->center());
    ASSERT_EQ(w->fields().at("capture"), json::Value(true));
    w->key(c.key, ui::Modifiers::ctrl_only());
    w->frames(2);
    EXPECT_EQ(w->fields().at("capture"), json::Value(false));
    EXPECT_EQ(w->fields().at("overrides").find("file.open")[0], json::Value(c.stored));
    EXPECT_TRUE(w->fields().at("message").if_string()->starts_with(c.notice)) << *w->fields().at("message").if_string();
    EXPECT_TRUE(w->log->empty()) << "no zoom command ran: " << w->log->front().first;
  }
  w->key(ui::Key::Equals, ui::Modifiers::ctrl_only());
  w->frames(2);
  ASSERT_EQ(w->log->size(), 1u) << "outside a capture the zoom keys still zoom";
  EXPECT_EQ(w->log->front().first, "view.zoomIn");
  EXPECT_EQ(w->fields().at("overrides").find("file.open")[0], json::Value("Cmd+0"));
  // "Import Shortcuts…" asks for a file; without a file-dialog service the refusal is the
  // notice.
  const std::optional<ui::Rect> import = w->row("importShortcuts");
  ASSERT_TRUE(import);
  w->click(import->center());
  EXPECT_EQ(w->fields().at("message"), json::Value("cancelled"));
}

// Texts as painted: the section list's labels at 12.5 points in 22-point rows, in the
// current section's and the other sections' colours; the page title at 14
// points; the shortcut editor's group headers at 12.5 points.
TEST(PrefsDialogFrames, SectionLabelsThePageTitleAndGroupHeadersArePaintedAtTheirSizes) {
  PREFS_WINDOW_OR_SKIP(w);
  ui::PaintRecorder rec;
  w->ctx().set_paint_recorder(&rec);
  const auto texts = [&](std::string_view text) {
    std::vector<ui::Shape> out;
    for (const ui::Shape& sh : rec.shapes)
      if (sh.kind == ui::Shape::Kind::Text && sh.text == text) out.push_back(sh);
    return out;
  };
  prefs_ui::open_preferences(*w->app, "unitsAndRulers");
  w->frames(3);
  rec.clear();
  w->frame();
  const Tokens tk = Tokens::get(w->ctx());
  const std::vector<ui::Shape> units = texts("Units & Rulers");
  ASSERT_EQ(units.size(), 2u) << "the list's label and the page title";
  EXPECT_EQ(units[0].size, 12.5f);
  EXPECT_EQ(units[0].color, tk.text) << "the current section";
  EXPECT_EQ(units[1].size, 14.0f);
  const std::vector<ui::Shape> general = texts("General");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0].size, 12.5f);
  EXPECT_EQ(general[0].color, tk.text_secondary);
  EXPECT_EQ(general[0].rect.min.x, units[0].rect.min.x) << "the labels share their left edge";
  EXPECT_GT(units[0].rect.min.y, general[0].rect.min.y + 11.0f * 22.0f - 0.5f) << "eleven rows of 22 points lie between";
  w->app->ui.dialogs.clear();
  prefs_ui::open_shortcuts(*w->app, 0);
  w->frames(3);
  rec.clear();
  w->frame();
  const std::vector<ui::Shape> file = texts("File");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file[0].size, 12.5f);
  EXPECT_EQ(file[0].color, tk.text);
  w->ctx().set_paint_recorder(nullptr);
}

// The theme cards painted in their themes' tokens: the title bar (panel), the first tool
// (accent), the side panel's header (tab) and the canvas area (backdrop) of each preview,
// within 1/255; choosing another dark theme repaints the dark card; a star adds a favourite.
TEST(PrefsDialogFrames, ThemeCardsShowTheirThemesTokensAndTheStarAddsAFavourite) {
  PREFS_WINDOW_OR_SKIP(w);
  prefs_ui::open_preferences(*w->app, "interface");
  w->app->ui.dialogs.back().fields.at("values").if_object()->at("interface").if_object()->insert_or_assign(
      "darkTheme", json::Value("solarizedDark"));
  w->frames(4);
  const auto probe = [&](std::string_view card, std::string_view theme) {
    SCOPED_TRACE(std::string(card) + " " + std::string(theme));
    const std::optional<ui::Rect> r = w->row("card." + std::string(card));
    ASSERT_TRUE(r) << "the card's preview is drawn";
    auto pixels = w->runner->read_pixels();
    ASSERT_TRUE(pixels.has_value());
    const Tokens k = Tokens::of(static_cast<ThemeKind>(theme_number(theme)));
    const float W = r->width();
    // The header's tab colour over the side panel's inset (premultiplied; some themes'
    // tab is transparent).
    const auto over = [](ui::Color32 top, ui::Color32 under) {
      const auto mix = [&](std::uint8_t t, std::uint8_t u) {
        return static_cast<std::uint8_t>(t + (u * (255 - top.a) + 127) / 255);
      };
      return ui::Color32{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
    };
    const std::pair<ui::Vec2, ui::Color32> spots[] = {
        {{W / 2.0f, 12.0f}, k.panel},   {{3.0f, 60.0f}, k.panel},      {{11.5f, 28.5f}, k.accent},
        {{W - 20.0f, 25.0f}, over(k.tab, k.inset)}, {{28.0f, 20.0f}, k.backdrop}, {{W / 2.0f - 20.0f, 60.0f}, k.window},
    };
    for (const auto& [at, want] : spots) {
      const int x = int(r->min.x + at.x), y = int(r->min.y + at.y);
      const std::size_t i = (std::size_t(y) * 1280 + std::size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) {
        const int got = (*pixels)[i + std::size_t(c)];
        const int exp = c == 0 ? want.r : c == 1 ? want.g : want.b;
        EXPECT_NEAR(got, exp, 1) << "at " << at.x << "," << at.y << " channel " << c;
      }
    }
  };
  probe("light", "studioLight");
  probe("dark", "solarizedDark");
  // The favourite star of a hovered row; it stays filled and enabled afterwards.
  const std::string label = "Add to favorites: " + prefs_ui::choice_label("proLight");
  std::optional<ui::AccessNode> star = w->node(label);
  ASSERT_TRUE(star);
  EXPECT_FALSE(star->enabled) << "only while its row is hovered";
  w->frame({ui::event::PointerMoved{star->rect.center()}});
  w->frames(1);
  star = w->node(label);
  ASSERT_TRUE(star && star->enabled);
  w->click(star->rect.center());
  EXPECT_EQ(w->value("interface", "favoriteThemes"), parse(R"(["proLight"])"));
  w->frame({ui::event::PointerMoved{{5.0f, 5.0f}}});
  w->frames(1);
  const std::optional<ui::AccessNode> remove = w->node("Remove from favorites: " + prefs_ui::choice_label("proLight"));
  ASSERT_TRUE(remove);
  EXPECT_TRUE(remove->enabled);
  // Nothing is stored before OK; OK sends only the edited paths.
  EXPECT_EQ(prefs_ui::changed_values(prefs_ui::preference_values(*w->app->session->prefs), w->fields().at("values")),
            (json::Object{{"interface.darkTheme", json::Value("solarizedDark")},
                          {"interface.favoriteThemes", parse(R"(["proLight"])")}}));
}


// The Preset Manager with nothing to list: the notice, Rename and Delete disabled, Load…
// for brushes only; malformed fields are written back in their proper form.
TEST(PrefsDialogFrames, PresetManagerWithoutPresetsAndItsFieldsWrittenBack) {
  PREFS_WINDOW_OR_SKIP(w);
  brush_state(*w->app->session).brush_presets.clear();
  prefs_ui::open_kind(*w->app, "presets", "Preset Manager", parse(R"({"kind":"brushes","selected":-1,"newName":3})"));
  w->frames(3);
  EXPECT_EQ(w->fields().at("selected"), json::Value(0));
  EXPECT_EQ(w->fields().at("newName"), json::Value(""));
  ASSERT_TRUE(w->node("Rename"));
  EXPECT_FALSE(w->node("Rename")->enabled);
  EXPECT_FALSE(w->node("Delete")->enabled);
  EXPECT_TRUE(w->node("Load…"));
  w->app->ui.dialogs.back().fields.insert_or_assign("kind", json::Value("patterns"));
  w->frames(2);
  EXPECT_FALSE(w->node("Load…")) << "only for brushes";
  prefs_ui::open_kind(*w->app, "presetsIO", "Export/Import Presets", parse(R"({"action":4,"brushes":"no"})"));
  w->frames(3);
  EXPECT_EQ(w->fields().at("action"), json::Value("export"));
  EXPECT_EQ(w->fields().at("brushes"), json::Value(true));
  EXPECT_EQ(w->fields().at("customShapes"), json::Value(true));
  EXPECT_TRUE(w->log->empty());
}


// The Preset Manager on the real engine, driven by clicks and typing: a row click fills
// the name, Rename and Delete each run one command through the run road; then the
// presets go out through Export/Import Presets and a fake file dialog answered on another
// thread, a damaged file is refused with a message and changes nothing, and the exported
// file comes back in.
TEST(PrefsDialogFrames, PresetManagerClicksRunOneCommandEachAndPresetsGoOutAndComeBack) {
  PREFS_WINDOW_OR_SKIP(w);
  BrevantoApp& app = *w->app;
  struct Dialogs {
    std::vector<file_dialog::FileDialogRequest> requests;
    std::vector<file_dialog::FileDialogReply> replies;
    std::vector<std::pair<std::string, std::string>> written;
  };
  auto d = std::make_shared<Dialogs>();
  app.services.file_dialog_service = [d](file_dialog::FileDialogRequest r, file_dialog::FileDialogReply reply) {
    d->requests.push_back(std::move(r));
    d->replies.push_back(std::move(reply));
  };
  app.services.write_file = [d](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
    d->written.emplace_back(path, std::string(bytes));
    return std::nullopt;
  };
  file_dialog::install(app.seams);
  const auto answer = [&](file_dialog::FileDialogAnswer a) {
    file_dialog::poll(app, w->ctx());
    ASSERT_EQ(d->replies.size(), 1u);
    file_dialog::FileDialogReply reply = std::move(d->replies.back());
    d->replies.pop_back();
    std::thread([&reply, a = std::move(a)]() mutable { std::move(reply).send(std::move(a)); }).join();
    file_dialog::poll(app, w->ctx());
  };
  const auto names = [&] { return *edit_menu_cmds::preset_names(*app.session, "brushes"); };
  const std::vector<std::string> before = names();
  ASSERT_GE(before.size(), 3u);
  ASSERT_TRUE(menus::invoke(app, w->ctx(), "edit.presets.presetManager", json::Value()));
  w->frames(3);
  EXPECT_EQ(w->fields().at("__prefsui"), json::Value("presets"));
  // A click on the second row selects it and fills the name field.
  const std::optional<ui::AccessNode> second = w->node(before[1]);
  ASSERT_TRUE(second) << "the list shows the brush presets";
  w->click(second->rect.center());
  EXPECT_EQ(w->fields().at("selected"), json::Value(1));
  EXPECT_EQ(w->fields().at("newName"), json::Value(before[1]));
  EXPECT_TRUE(w->log->empty());
  // Typed into the name field, then Rename: one command with the name as typed.
  const std::optional<ui::AccessNode> field = w->node("Name");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->value, before[1]);
  w->click(field->rect.center());
  w->key(ui::Key::A, ui::Modifiers::ctrl_only());
  w->type(" Mine ");
  w->click(w->node("Rename")->rect.center());
  ASSERT_EQ(w->log->size(), 1u);
  EXPECT_EQ(w->log->back(), (std::pair<std::string, json::Value>{"edit.presets.presetManager",
      parse(R"({"action":"rename","index":1,"kind":"brushes","newName":" Mine "})")}));
  EXPECT_EQ(names()[1], "Mine");
  EXPECT_TRUE(w->node("Mine")) << "the next frame lists the new name";
  // Delete removes the selected one; the selection stays on its position.
  w->click(w->node("Delete")->rect.center());
  ASSERT_EQ(w->log->size(), 2u);
  EXPECT_EQ(w->log->back().second, parse(R"({"action":"delete","index":1,"kind":"brushes"})"));
  EXPECT_EQ(names().size(), before.size() - 1);
  EXPECT_EQ(names()[1], before[2]);
  // OK closes the manager and runs nothing.
  w->click(w->node("OK")->rect.center());
  EXPECT_TRUE(app.ui.dialogs.empty());
  EXPECT_EQ(w->log->size(), 2u);

  // Export through the dialog's OK and a save answer: the file holds the renamed preset
  // (the only one that is not built in).
  ASSERT_TRUE(menus::invoke(app, w->ctx(), "edit.presets.exportImportPresets", json::Value()));
  w->frames(3);
  w->click(w->node("OK")->rect.center());
  answer(file_dialog::answer::SavePath{"/tmp/out/Presets.qvpresets"});
  ASSERT_EQ(d->written.size(), 1u);
  const json::Value file = parse(d->written[0].second);
  EXPECT_EQ(*file.find("format"), json::Value("brevanto-presets"));
  ASSERT_EQ(file.find("brushes")->if_array()->size(), 0u) << "a renamed built-in that was deleted is gone";
  // Import: the action chosen in the dialog's fields, then a damaged file refused with the
  // engine's message and nothing changed, then a good file taken.
  auto& brushes = brush_state(*app.session).brush_presets;
  brushes.push_back(brushes.front());
  brushes.back().name = "Kept";
  brushes.back().builtin = false;
  const std::string good = json::write_pretty(*app.run("edit.presets.exportImportPresets", json::Value(json::Object{}))->find("data"));
  brushes.pop_back();
  const std::vector<std::string> kept = names();
  const auto import_file = [&](std::string name, const std::string& text) {
    ASSERT_TRUE(menus::invoke(app, w->ctx(), "edit.presets.exportImportPresets", json::Value()));
    w->frames(2);
    app.ui.dialogs.back().fields.insert_or_assign("action", json::Value("import"));
    w->frames(2);
    w->click(w->node("OK")->rect.center());
    answer(file_dialog::answer::Contents{std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())});
  };
  import_file("bad.qvpresets", R"({"format":"brevanto-presets","brushes":[{"name":"Kept"}]})");
  EXPECT_EQ(app.ui.status, "invalid parameters for `edit.presets.exportImportPresets`: not a preset file: missing field `brush`");
  EXPECT_TRUE(app.ui.status_is_error);
  EXPECT_EQ(names(), kept);
  // The bundle is asked for among all files: no extension filter and not the image formats.
  const auto* pick = std::get_if<file_dialog::request::Pick>(&d->requests.back());
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->extensions, std::nullopt);
  EXPECT_FALSE(pick->formats);
  import_file("good.qvpresets", good);
  EXPECT_EQ(names().size(), kept.size() + 1);
  EXPECT_EQ(names().back(), "Kept");
  // The desktop's dialog with neither zenity nor kdialog installed: the status line says
  // so, not "cancelled"; nothing is imported.
  std::promise<void> answered;
  app.services.wake = [&answered] { answered.set_value(); };
  app.services.file_dialog_service = file_dialog::show_native_dialog;
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent-brevanto-bin", 1);
  ASSERT_TRUE(menus::invoke(app, w->ctx(), "edit.presets.exportImportPresets", json::Value()));
  app.ui.dialogs.back().fields.insert_or_assign("action", json::Value("import"));
  w->frames(2);
  w->click(w->node("OK")->rect.center());
  file_dialog::poll(app, w->ctx());
  ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ::setenv("PATH", old_path.c_str(), 1);
  file_dialog::poll(app, w->ctx());
  EXPECT_EQ(app.ui.status, "no file dialog is available: install zenity or kdialog");
  EXPECT_TRUE(app.ui.status_is_error);
  EXPECT_EQ(names().size(), kept.size() + 1);
}


// The Edit menu's parameter dialogs: Color Settings opens the generic form of its registry
// row filled from the settings in force, with the monitor line, and asks for a fresh
// reading of the display profiles; the commands the registry does not have open nothing.
TEST(PrefsFamily, EditMenuParameterDialogsOpenFromTheRegistryAndTheMissingOnesAreRefused) {
  auto app = plain_app();
  color_cmds::ColorSettings& settings = app->session->color->settings;
  settings.working_rgb = "display-p3";
  settings.policy_cmyk = color_cmds::Policy::Convert;
  const std::optional<CommandResult> r = prefs_ui::invoke(*app, "edit.colorSettings", json::Value());
  ASSERT_TRUE(r && *r);
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const json::Object& f = app->ui.dialogs.back().fields;
  EXPECT_EQ(**r, json::Value(json::Object{{"dialog", json::Value(app->ui.dialogs.back().id)}}));
  EXPECT_EQ(f.at("__command"), json::Value("edit.colorSettings"));
  EXPECT_EQ(f.at("__label"), json::Value("Color Settings\u2026"));
  EXPECT_EQ(f.at("workingRgb"), json::Value("display-p3")) << "the settings, not the summary's first word";
  EXPECT_EQ(f.at("policyCmyk"), json::Value("convert"));
  EXPECT_EQ(f.at("askOnMissing"), json::Value(false));
  EXPECT_TRUE(f.at("__note").if_string()->starts_with("Monitor profile in use: "))
      << *f.at("__note").if_string();
  EXPECT_TRUE(app->monitor_recheck);
  // The next poll starts a reading at once and clears the request.
  int starts = 0;
  monitor_status::Watch watch;
  watch.start = [&starts] {
    ++starts;
    return monitor_status::PendingReading([] { return std::optional<monitor_status::DisplayReading>(); });
  };
  EXPECT_TRUE(monitor_status::poll(*app, watch, std::chrono::steady_clock::now()));
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(app->monitor_recheck);
  // With parameters it is not opened here.
  EXPECT_FALSE(prefs_ui::invoke(*app, "edit.colorSettings", parse(R"({"reset":true})")));
  // Content-Aware Scale goes on without a document (its form is the next test's).
  EXPECT_FALSE(prefs_ui::invoke(*app, "edit.contentAwareScale", json::Value()));
  (void)app->session->add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  // Auto-Align and Auto-Blend ask only while two pixel layers are selected.
  for (const auto& [id, label] : {std::pair{"edit.autoAlignLayers", "Auto-Align Layers"},
                                  std::pair{"edit.autoBlendLayers", "Auto-Blend Layers"}}) {
    EXPECT_EQ(prefs_ui::invoke(*app, id, json::Value()),
              CommandResult(std::unexpected(std::string(label) + " is not available right now")))
        << id;
  }
  // Content-Aware Fill has its row: without a selection on a pixel layer no dialog opens.
  EXPECT_EQ(prefs_ui::invoke(*app, "edit.contentAwareFill", json::Value()),
            CommandResult(std::unexpected(std::string("Content-Aware Fill needs a selection on a pixel layer"))));
  // Fade, the two define commands and Find and Replace Text have rows: while their enable
  // tests refuse (nothing to fade, no selection, no path, no type layer) no dialog opens.
  for (const auto& [id, label] : {std::pair{"edit.fade", "Fade"}, std::pair{"edit.defineBrushPreset", "Define Brush Preset"},
                                  std::pair{"edit.defineCustomShape", "Define Custom Shape"},
                                  std::pair{"edit.findAndReplaceText", "Find and Replace Text"}}) {
    EXPECT_EQ(prefs_ui::invoke(*app, id, json::Value()),
              CommandResult(std::unexpected(std::string(label) + " is not available right now")))
        << id;
  }
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
  // The menu road gives the same refusal.
  ui::Context ctx;
  EXPECT_EQ(menus::invoke(*app, ctx, "edit.contentAwareFill", json::Value()).error(),
            "Content-Aware Fill needs a selection on a pixel layer");
  EXPECT_EQ(menus::invoke(*app, ctx, "edit.fade", json::Value()).error(), "Fade is not available right now");
}

// Content-Aware Scale asks in the generic form of its registry row, starting at the size
// of what it scales (the active layer's content here) and without the scale fields.
TEST(PrefsFamily, ContentAwareScaleAsksAtTheSizeOfTheLayerContent) {
  auto app = plain_app();
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<Surface>().fill_rect(Rect{1, 1, 3, 4}, std::array<float, 4>{1, 0, 0, 1});
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  (void)app->session->add_document(std::move(d));
  ASSERT_TRUE(app->session->select_layer(id));
  const std::optional<CommandResult> r = prefs_ui::invoke(*app, "edit.contentAwareScale", json::Value());
  ASSERT_TRUE(r && *r) << (r ? r->error() : "not handled");
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const json::Object& f = app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("__command"), json::Value("edit.contentAwareScale"));
  EXPECT_EQ(f.at("width"), json::Value(2));
  EXPECT_EQ(f.at("height"), json::Value(3));
  EXPECT_EQ(f.at("amount"), json::Value(100.0));
  EXPECT_EQ(f.at("protect"), json::Value("none"));
  EXPECT_EQ(f.at("protectSkinTones"), json::Value(false));
  EXPECT_FALSE(f.contains("scaleX"));
  EXPECT_FALSE(f.contains("scaleY"));
}

// Color Settings drawn by the dialog host: a flag ticked, then OK runs the command with the
// form's values (the settings kept, the flag changed); a working space the engine refuses
// keeps the dialog open with the refusal and changes nothing.
TEST(PrefsDialogFrames, ColorSettingsFormRunsTheCommandOnOkAndARefusalKeepsIt) {
  PREFS_WINDOW_OR_SKIP(w);
  color_cmds::ColorSettings& settings = w->app->session->color->settings;
  settings.policy_cmyk = color_cmds::Policy::Convert;
  ASSERT_TRUE(menus::invoke(*w->app, w->ctx(), "edit.colorSettings", json::Value()));
  w->frames(4);
  const std::optional<ui::AccessNode> flag = w->node("Ask on missing");
  ASSERT_TRUE(flag);
  w->click(flag->rect.center());
  EXPECT_EQ(w->fields().at("askOnMissing"), json::Value(true));
  // A space the engine does not know: refused, the dialog stays, nothing changes.
  w->app->ui.dialogs.back().fields.insert_or_assign("workingRgb", json::Value("no-such-space"));
  const color_cmds::ColorSettings before = settings;
  w->click(w->node("OK")->rect.center());
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u);
  EXPECT_TRUE(w->fields().contains("__error"));
  EXPECT_TRUE(settings == before);
  w->app->ui.dialogs.back().fields.insert_or_assign("workingRgb", json::Value("srgb"));
  w->click(w->node("OK")->rect.center());
  EXPECT_TRUE(w->app->ui.dialogs.empty());
  EXPECT_TRUE(settings.ask_on_missing);
  EXPECT_EQ(settings.policy_cmyk, color_cmds::Policy::Convert) << "what the dialog showed is what was sent";
}

// Color Settings shows its keys and choices by name (a built-in profile by its
// description), the text gamma at its own precision (a float setting, not 1.4500000477),
// a stored profile path as a choice named by its file, and stays inside a window shorter
// than itself, its OK within reach.
TEST(PrefsDialogFrames, ColorSettingsShowsNamesTheGammaAndAStoredProfileInsideTheWindow) {
  PREFS_WINDOW_OR_SKIP(w);
  w->app->session->color->settings.working_cmyk = "/opt/profiles/Press Proof.icc";
  ASSERT_TRUE(menus::invoke(*w->app, w->ctx(), "edit.colorSettings", json::Value()));
  w->frames(4);
  ui::PaintRecorder rec;
  w->ctx().set_paint_recorder(&rec);
  w->frame();
  w->ctx().set_paint_recorder(nullptr);
  const auto painted = [&](std::string_view text) {
    return std::any_of(rec.shapes.begin(), rec.shapes.end(),
                       [&](const ui::Shape& sh) { return sh.kind == ui::Shape::Kind::Text && sh.text == text; });
  };
  for (const char* text : {"Black point compensation", "Working RGB", "CMYK policy"}) EXPECT_TRUE(w->node(text)) << text;
  for (const char* text : {"sRGB IEC61966-2.1", "Press Proof", "Relative colorimetric", "Preserve embedded profiles"})
    EXPECT_TRUE(painted(text)) << text;
  for (const char* raw : {"Bpc", "Working rgb"}) EXPECT_FALSE(w->node(raw)) << raw;
  for (const char* raw : {"Srgb", "Coated-cmyk"}) EXPECT_FALSE(painted(raw)) << raw;
  // Tab goes to the first number field, the text gamma, whose text is then its value.
  w->key(ui::Key::Tab);
  w->frames(2);
  const ImGuiInputTextState& typed = w->ctx().imgui()->InputTextState;
  EXPECT_EQ(std::string(typed.InitialTextA.Data, static_cast<std::size_t>(std::max(typed.InitialTextA.Size - 1, 0))), "1.45");
  EXPECT_EQ(w->fields().at("workingCmyk"), json::Value("/opt/profiles/Press Proof.icc")) << "kept as stored";
  // In a window shorter than the dialog it is held inside the window and scrolls to its OK.
  auto short_window = PrefsWindow::make(420);
  ASSERT_TRUE(short_window);
  ASSERT_TRUE(menus::invoke(*short_window->app, short_window->ctx(), "edit.colorSettings", json::Value()));
  short_window->frames(4);
  ImGuiWindow* dialog = nullptr;
  for (ImGuiWindow* win : short_window->ctx().imgui()->Windows)
    if ((win->Flags & ImGuiWindowFlags_Modal) && win->Active) dialog = win;
  ASSERT_NE(dialog, nullptr);
  EXPECT_GE(dialog->Pos.y, 0.0f);
  EXPECT_LE(dialog->Pos.y + dialog->Size.y, 420.0f);
  // What does not fit scrolls: the form's body, between the title and the buttons.
  const ImGuiWindow* body = nullptr;
  for (ImGuiWindow* win : short_window->ctx().imgui()->Windows)
    if (win->ParentWindow == dialog && (win->Flags & ImGuiWindowFlags_ChildWindow) && win->Active) body = win;
  ASSERT_NE(body, nullptr) << "the body scrolls in a region of its own";
  EXPECT_GT(body->ScrollMax.y, 0.0f) << "what does not fit scrolls";
}

// Assign Profile, Convert to Profile and View › Proof Setup › Custom… open their form from
// the menu command; OK sends the one command with the chosen profile, and a profile file
// that cannot be read is refused with the engine's message, the dialog open and nothing
// changed.
TEST(PrefsDialogFrames, ProfileFormsOpenFromTheMenuSendOneCommandAndRefuseABadProfile) {
  PREFS_WINDOW_OR_SKIP(w);
  BrevantoApp& app = *w->app;
  (void)app.session->add_document(Document::create("doc", 8, 8, ColorMode::Rgb, SampleType::U8));
  struct Case {
    const char* menu;
    const char* command;
    const char* sent;
  };
  const Case cases[] = {
      {"edit.assignProfile", "edit.assignProfile", R"({"profile":"display-p3"})"},
      {"edit.convertToProfile", "edit.convertToProfile", R"({"bpc":true,"intent":"relative","profile":"display-p3"})"},
      {"view.proofSetup.custom", "view.proofSetup",
       R"({"bpc":true,"intent":"relative","profile":"display-p3","simulatePaper":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    const Document before = *app.session->active_state()->doc;
    const color_cmds::ProofView proof_before = app.session->color->proof(before.id);
    w->log->clear();
    const CommandResult opened = menus::invoke(app, w->ctx(), c.menu, json::Value());
    ASSERT_TRUE(opened && opened->find("dialog") != nullptr) << (opened ? json::write_compact(*opened) : opened.error());
    w->frames(3);
    EXPECT_EQ(w->fields().at("__command"), json::Value(c.command));
    EXPECT_TRUE(w->log->empty()) << "opening runs nothing";
    app.ui.dialogs.back().fields.insert_or_assign("profile", json::Value("/nonexistent/Missing.icc"));
    w->frames(2);
    w->click(w->node("OK")->rect.center());
    ASSERT_EQ(app.ui.dialogs.size(), 1u) << "refused: the dialog stays";
    const json::Value* error = w->fields().find("__error") != w->fields().end() ? &w->fields().at("__error") : nullptr;
    ASSERT_TRUE(error != nullptr && error->is_string());
    EXPECT_NE(error->if_string()->find("cannot read profile `/nonexistent/Missing.icc`"), std::string::npos)
        << *error->if_string();
    EXPECT_EQ(app.session->active_state()->doc->icc_profile, before.icc_profile);
    EXPECT_EQ(app.session->color->proof(before.id).profile_name, proof_before.profile_name);
    app.ui.dialogs.back().fields.insert_or_assign("profile", json::Value("display-p3"));
    w->frames(2);
    w->log->clear();
    w->click(w->node("OK")->rect.center());
    EXPECT_TRUE(app.ui.dialogs.empty());
    ASSERT_EQ(w->log->size(), 1u);
    EXPECT_EQ(w->log->front(), (std::pair<std::string, json::Value>{c.command, parse(c.sent)}));
  }
}

// A colour field's swatch asks for the picker on its own field and opens it under the
// swatch; an unreadable text stays while the picker is only open, and a pick replaces it.
TEST(PrefsDialogFrames, AColourSwatchOpensThePickerOnItsFieldAndAPickBecomesTheValue) {
  PREFS_WINDOW_OR_SKIP(w);
  w->app->session->edit_prefs([](prefs::Preferences& p) { p.guides_grid_and_slices.slice_color = "#12zz45"; });
  prefs_ui::open_preferences(*w->app, kGuides);
  w->frames(4);
  const std::optional<ui::AccessNode> swatch = w->node("Slice color");
  ASSERT_TRUE(swatch);
  w->click(swatch->rect.center());
  // The request opens the Color Picker over the dialog, on the field's pointer; an
  // unreadable colour opens it on black.
  ASSERT_EQ(w->app->ui.dialogs.size(), 2u);
  const Dialog picker = w->app->ui.dialogs.back();
  ASSERT_TRUE(picker.fields.contains("__colorPicker")) << "the picker is open";
  EXPECT_FALSE(w->app->ui.dialogs.front().fields.contains("__pickColor")) << "the request is consumed";
  EXPECT_EQ(picker.fields.at("__field"), json::Value("/values/guidesGridAndSlices/sliceColor"));
  EXPECT_EQ(picker.fields.at("__label"), json::Value("Color Picker (Slice color)"));
  EXPECT_EQ(picker.fields.at("color"), json::Value("#000000"));
  EXPECT_EQ(w->app->ui.dialogs.front().fields.at("values").find(kGuides)->find("sliceColor")->if_string() != nullptr, true);
  EXPECT_EQ(*w->app->ui.dialogs.front().fields.at("values").find(kGuides)->find("sliceColor"), json::Value("#12zz45"))
      << "opening picks nothing";
  // A light colour typed into the picker's hexadecimal field and OK.
  for (char c : std::string("f4f5f6")) w->frame({ui::event::Text{std::string(1, c)}});
  w->frames(2);
  w->frame({ui::event::KeyEv{ui::Key::Enter, true, false, {}}});
  w->frame({ui::event::KeyEv{ui::Key::Enter, false, false, {}}});
  w->frames(2);
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u) << "the picker closed";
  const json::Value picked = w->value(kGuides, "sliceColor");
  ASSERT_TRUE(picked.if_string());
  const auto rgb = prefs::parse_hex(*picked.if_string());
  ASSERT_TRUE(rgb) << *picked.if_string();
  for (const std::uint8_t c : *rgb) EXPECT_GE(c, 0xf0) << *picked.if_string();
  EXPECT_TRUE(prefs_ui::changed_values(prefs_ui::preference_values(*w->app->session->prefs), w->fields().at("values"))
                  .contains("guidesGridAndSlices.sliceColor"));
}

}  // namespace prefs_ui_dialogs_test
}  // namespace brevanto::interface
