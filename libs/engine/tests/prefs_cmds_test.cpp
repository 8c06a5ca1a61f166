// The preference commands run through dispatch, the session's preference operations and
// their effects on the running session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/block_pool.hpp"
#include "base/heap_retention.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "compose/core/psblend.hpp"
#include "compose/effects/fx_cache.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/pref_cmds/prefs_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"

namespace brevanto::prefs {
namespace prefs_cmds_test {

// Each test drives its own Session by sending a command id and JSON text through dispatch, then
// compares the reply and the state read back with values parsed from JSON. The helpers form one
// chain: text is parsed into parameters, the command runs, and a path is read back through
// "prefs.get". A ServicesGuard comes before the Session in every test and puts a counting loader
// in the place of the plug-in folder loader. Applying preferences also reaches state shared by the
// whole process, such as cache budgets, block pools and the text gamma, so several tests put that
// state back when they end.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Text that doesn't parse marks the test as failed but doesn't stop it: the command still runs,
// with null parameters. Look at the parse failure first when both it and a later check are
// reported.
CommandResult run(Session& s, std::string_view id, std::string_view params) {
  return s.execute(id, parse(params));
}

// Reads through dispatch instead of the record, so a check sees what a client would be answered. A
// refused path is reported as a failure and gives null, which keeps the caller's comparison from
// touching a missing value.
json::Value get(Session& s, std::string_view path) {
  auto r = s.execute("prefs.get", json::Value(json::Object{{"path", json::Value(path)}}));
  EXPECT_TRUE(r.has_value()) << path;
  return r ? *r : json::Value();
}

// The colour settings' defaults in their JSON form.
json::Value test_color_defaults() { return color_cmds::settings_json(color_cmds::ColorSettings{}); }
// The defaults with one member replaced.
json::Value color_defaults_with(std::string_view key, json::Value value) {
  // The copy is edited as an object without a check, which relies on the settings' JSON form being
  // one. The key isn't compared with the known members, so a misspelt one would be added beside
  // them and the comparison would fail.
  json::Value v = test_color_defaults();
  (*v.if_object())[std::string(key)] = std::move(value);
  return v;
}

int g_folder_loads = 0;
std::string g_last_folder;
// Touches no file: it notes the call and answers an empty list of loaded plug-ins, so folders such
// as "/p" needn't exist.
json::Value count_folder_load(std::string_view folder) {
  ++g_folder_loads;
  g_last_folder = std::string(folder);
  return parse(R"({"loaded": []})");
}

// Stands in for the plug-in host for one test.
commands::FamilyServices test_services() {
  // Starts from a copy of the services in force, so whatever else a command asks of them works as
  // before and only the folder loader differs.
  commands::FamilyServices s = commands::family_services();
  s.load_plugin_folder = count_folder_load;
  return s;
}
struct ServicesGuard {
  const commands::FamilyServicesScope scope{test_services()};
  ServicesGuard() {
    // The count belongs to the process, so loads made by an earlier test would otherwise be added
    // to this one's.
    g_folder_loads = 0;
    // The memo of the folder loaded last also outlives a test. If it kept its text, a test
    // starting with that same folder would see no load. It has its own lock, which is held while
    // the text is dropped.
    PluginFolderMemo& m = plugin_folder_memo();
    std::lock_guard lock(m.lock);
    m.folder.reset();
  }
};

// Every refusal of the preference commands, through dispatch: the message, and nothing
// changed (record and colour settings).
TEST(PrefsCmds, EveryRefusalThroughDispatchChangesNothing) {
  ServicesGuard seams;
  // One call that has to be refused. The parameters stay raw JSON text so a row can give wrong
  // kinds and shapes, and as the flag comes last with a default, an exact-message row lists three
  // texts only.
  struct Row {
    std::string id;
    std::string params;
    std::string message;  // after "invalid parameters for `{id}`: "
    bool prefix = false;  // the message only starts so (the reason is the reader's)
  };
  // Builds a list of twelve different theme ids and a thirteenth that repeats "pro". The row using
  // it expects "too many themes", not "duplicate", so it also fixes that the length is checked
  // before the repeats. A size above 1 means something follows the bracket, which is when a comma
  // is due.
  std::string thirteen = "[";
  for (const char* t : {"pro", "proMedium", "proLightGray", "proLight", "studio", "studioLight",
                        "classic", "solarizedDark", "adwaita", "adwaitaDark", "breezeLight",
                        "breezeDark", "pro"})
    thirteen += std::string(thirteen.size() > 1 ? "," : "") + "\"" + t + "\"";
  thirteen += "]";
  // One point more than the 16 allowed. Each point lies within 0..1, so the range message can't be
  // the one that answers.
  std::string seventeen = "[";
  for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + "[0.5, 0.5]";
  seventeen += "]";
  // The rows also fix which check answers first. `{"path": "x"}` reports the missing value, not
  // the unknown path; a `path` that is no text is refused even beside a usable `values`; and
  // `values: true` is refused even beside a complete `path` and `value`. In the rows with two
  // `values`, the first entry in key order is acceptable (quality 90, intent "perceptual") and the
  // second isn't, so they show that an entry already taken is undone.
  const std::vector<Row> rows{
      {"prefs.get", R"({"path": "nope"})", "unknown preference `nope`"},
      {"prefs.set", R"({"path": "x"})", "missing `value`"},
      {"prefs.set", R"({})", "give `path` and `value`, or `values: {path: value, …}`"},
      {"prefs.set", R"({"path": 5, "values": []})",
       "give `path` and `value`, or `values: {path: value, …}`"},
      {"prefs.set", R"({"path": 5, "value": 30, "values": {"performance.historyStates": 30}})",
       "give `path` and `value`, or `values: {path: value, …}`"},
      {"prefs.set", R"({"path": "performance.historyStates", "value": 30, "values": true})",
       "`values` must be an object {path: value, …}"},
      {"prefs.set", R"({"path": ".", "value": 1})", "empty path"},
      {"prefs.set", R"({"path": "general.noSuchKey", "value": 1})",
       "unknown preference `general.noSuchKey`"},
      {"prefs.set", R"({"path": "general.colorPicker.x", "value": 1})",
       "`general.colorPicker.x` is not inside a section"},
      {"prefs.set", R"({"path": "shortcuts.file.open", "value": "cmd+shift"})",
       "`cmd+shift` is not a valid shortcut"},
      {"prefs.set", R"({"path": "interface.favoriteThemes", "value": "pro"})",
       "`interface.favoriteThemes` must be a list of theme ids"},
      {"prefs.set", R"({"path": "interface.favoriteThemes", "value": )" + thirteen + "}",
       "`interface.favoriteThemes` contains too many themes"},
      {"prefs.set", R"({"path": "interface.favoriteThemes", "value": [5]})",
       "unknown favorite theme `5`"},
      {"prefs.set", R"({"path": "interface.favoriteThemes", "value": ["classic", "Pro"]})",
       "unknown favorite theme `\"Pro\"`"},
      {"prefs.set", R"({"path": "interface.favoriteThemes", "value": ["pro", "pro"]})",
       "duplicate favorite theme `pro`"},
      {"prefs.set", R"({"path": "interface.uiScale", "value": 100})",
       "`interface.uiScale` must be one of auto|75|80|85|90|95|100|125|150|175|200|250|300"},
      {"prefs.set", R"({"path": "interface.theme", "value": "Pro"})",
       "`interface.theme` must be one of pro|proMedium|proLightGray|proLight|studio|studioLight|"
       "classic|solarizedDark|adwaita|adwaitaDark|breezeLight|breezeDark (got `Pro`)"},
      {"prefs.set", R"({"path": "export.metadata", "value": "bogus"})",
       "`export.metadata` must be one of none|copyright|all (got `bogus`)"},
      {"prefs.set", R"({"path": "general.imageInterpolation", "value": "lanczos"})",
       "`general.imageInterpolation` must be one of bicubicAutomatic|nearestNeighbor|bilinear|"
       "bicubic|bicubicSmoother|bicubicSharper|preserveDetails (got `lanczos`)"},
      {"prefs.set", R"({"path": "export.quickExportFormat", "value": "jpeg"})",
       "`export.quickExportFormat` must be one of png|jpg|gif|webp (got `jpeg`)"},
      {"prefs.set", R"({"path": "interface.language", "value": "en_US"})",
       "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"prefs.set", R"({"path": "interface.language", "value": ""})",
       "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"prefs.set", R"({"path": "interface.language", "value": "abcdefghijklmnopq"})",
       "`interface.language` must be `auto` or a language code such as `en` or `ja`"},
      {"prefs.set", R"({"path": "export.jpegQuality", "value": "85"})",
       "`export.jpegQuality` must be a number"},
      {"prefs.set", R"({"path": "performance.historyStates", "value": 0})",
       "`performance.historyStates` must be within 1..1000 (got 0)"},
      {"prefs.set", R"({"path": "export.jpegQuality", "value": 101})",
       "`export.jpegQuality` must be within 1..100 (got 101)"},
      {"prefs.set", R"({"path": "guidesGridAndSlices.gridlineEvery", "value": 0.0005})",
       "`guidesGridAndSlices.gridlineEvery` must be within 0.001..10000 (got 0.0005)"},
      {"prefs.set", R"({"path": "performance.memoryUsageMb", "value": 2000000})",
       "`performance.memoryUsageMb` must be within 256..1048576 (got 2000000)"},
      {"prefs.set", R"({"path": "integrations.controlPort", "value": 70000})",
       "`integrations.controlPort` must be within 0..65535 (got 70000)"},
      {"prefs.set", R"({"path": "interface.notificationDurationSeconds", "value": -1})",
       "`interface.notificationDurationSeconds` must be within 1..120 (got -1)"},
      {"prefs.set", R"({"path": "guidesGridAndSlices.gridColor", "value": "#abc"})",
       "`guidesGridAndSlices.gridColor` must be a #rrggbb colour"},
      {"prefs.set", R"({"path": "cursors.brushPreviewColor", "value": 16711680})",
       "`cursors.brushPreviewColor` must be a #rrggbb colour"},
      {"prefs.set", R"({"path": "interface.canvasCustomColor", "value": "red"})",
       "`interface.canvasCustomColor` must be a #rrggbb colour"},
      {"prefs.set", R"({"path": "tools.pressureCurve", "value": 5})",
       "`tools.pressureCurve` must be a list of [input, output] points"},
      {"prefs.set", R"({"path": "tools.pressureCurve", "value": [[0, 0]]})",
       "`tools.pressureCurve` needs 2..=16 points (got 1)"},
      {"prefs.set", R"({"path": "tools.pressureCurve", "value": )" + seventeen + "}",
       "`tools.pressureCurve` needs 2..=16 points (got 17)"},
      {"prefs.set", R"({"path": "tools.pressureCurve", "value": [[0, 0], [1, 1.5]]})",
       "`tools.pressureCurve` points are [input, output] pairs within 0..1 (got [1,1.5])"},
      {"prefs.set", R"({"path": "tools.pressureCurve", "value": [[0, 0], [1, 1, 1]]})",
       "`tools.pressureCurve` points are [input, output] pairs within 0..1 (got [1,1,1])"},
      {"prefs.set", R"({"path": "shortcuts.file.open", "value": 5})",
       "shortcut for `file.open` must be a string"},
      {"prefs.set", R"({"path": "performance.historyStates", "value": 50.5})",
       "invalid value for `performance.historyStates`: ", true},
      {"prefs.set", R"({"path": "workspaceLocked", "value": "yes"})",
       "invalid value for `workspaceLocked`: ", true},
      {"prefs.set", R"({"path": "general", "value": 5})", "`general` needs an object"},
      {"prefs.set", R"({"path": "", "value": [1]})", "`` needs an object"},
      {"prefs.set", R"({"path": "general", "value": {"beepWhenDone": true, "nope": 1}})",
       "unknown preference `general.nope`"},
      {"prefs.set", R"({"path": "colorSettings.nope.x", "value": 1})",
       "unknown preference `nope.x`"},
      {"prefs.set", R"({"path": "colorSettings", "value": 5})",
       "invalid value for `colorSettings`: invalid type: integer `5`, expected struct ColorSettings"},
      {"prefs.set", R"({"path": "colorSettings.intent", "value": "vivid"})",
       "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {"prefs.set",
       R"({"values": {"export.jpegQuality": 90, "export.metadata": "bogus"}})",
       "`export.metadata` must be one of none|copyright|all (got `bogus`)"},
      {"prefs.set",
       R"({"values": {"colorSettings.intent": "perceptual", "general.beepWhenDone": 1}})",
       "invalid value for `general.beepWhenDone`: ", true},
      {"prefs.reset", R"({"path": "nope"})", "unknown preference `nope`"},
      {"prefs.reset", R"({"section": "general.nope"})", "unknown preference `general.nope`"},
      {"prefs.reset", R"({"path": "colorSettings.nope"})",
       "unknown preference `colorSettings.nope`"},
  };
  Session s;
  // Moves the record off its defaults first. Otherwise a refusal that restored the defaults
  // instead of the former state would go unnoticed.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "general.beepWhenDone", "value": true})"));
  const json::Value before = s.prefs_view();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id + " " + row.params);
    auto r = run(s, row.id, row.params);
    // Fatal on purpose: an accepted call has no error to read, and its change would stay in the
    // session the remaining rows share.
    ASSERT_FALSE(r.has_value());
    // Dispatch puts the command id in front of the reason, so the rows carry the reason alone. For
    // the first row the full text is "invalid parameters for `prefs.get`: unknown preference
    // `nope`".
    const std::string want = "invalid parameters for `" + row.id + "`: " + row.message;
    if (row.prefix)
      EXPECT_TRUE(r.error().message().starts_with(want)) << r.error().message();
    else
      EXPECT_EQ(r.error().message(), want);
    // Compared after each row, not once at the end, so the trace names the call that changed
    // something.
    EXPECT_EQ(s.prefs_view(), before);
  }
}

TEST(PrefsCmds, SetAnswersWhatIsNowStoredAndKeepsThemesInStep) {
  ServicesGuard seams;
  Session s;
  auto r = run(s, "prefs.set", R"({"path": "performance.historyStates", "value": 20})");
  ASSERT_TRUE(r) << r.error().message();
  // The answer is an object keyed by the path as given, holding the value read back after the
  // change.
  EXPECT_EQ(*r, parse(R"({"performance.historyStates": 20})"));

  // `path` with `value` and a `values` object may come in one call: both are applied and the
  // answer covers them together.
  r = run(s, "prefs.set", R"({"path": "shortcuts.file.open", "value": "shift+cmd+o",
                              "values": {"shortcuts.edit.undo": "", "general.colorPicker": "system"}})");
  ASSERT_TRUE(r) << r.error().message();
  // "shift+cmd+o" comes back as "Cmd+Shift+O", so the answer shows the stored form, not the text
  // sent. An empty text is a value of its own and is answered as such, unlike the null below.
  EXPECT_EQ(*r, parse(R"({"shortcuts.file.open": "Cmd+Shift+O", "shortcuts.edit.undo": "",
                          "general.colorPicker": "system"})"));
  // A shortcut path takes null where it refuses a number such as 5, and the path then reads as
  // null.
  r = run(s, "prefs.set", R"({"path": "shortcuts.file.open", "value": null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, parse(R"({"shortcuts.file.open": null})"));

  // Choosing a theme sets the appearance and fills its slot; the other slot stays.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "interface.theme", "value": "classic"})"));
  // "classic" counts as a light theme, so the next lines expect the light mode and the light slot
  // to follow it.
  EXPECT_EQ(get(s, "interface.theme"), json::Value("classic"));
  EXPECT_EQ(get(s, "interface.appearanceMode"), json::Value("light"));
  EXPECT_EQ(get(s, "interface.lightTheme"), json::Value("classic"));
  // Not set so far in this test: "proMedium" is what the dark slot of a new session holds.
  EXPECT_EQ(get(s, "interface.darkTheme"), json::Value("proMedium"));
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "interface.theme", "value": "breezeDark"})"));
  EXPECT_EQ(get(s, "interface.appearanceMode"), json::Value("dark"));
  EXPECT_EQ(get(s, "interface.darkTheme"), json::Value("breezeDark"));
  // The dark theme chosen after it filled the other slot, so the light choice from before is still
  // there to go back to.
  EXPECT_EQ(get(s, "interface.lightTheme"), json::Value("classic"));
  // The appearance alone leaves the theme and its slots.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "interface.appearanceMode", "value": "auto"})"));
  // The link runs one way: a theme sets the mode, but a mode doesn't pick a theme.
  EXPECT_EQ(get(s, "interface.theme"), json::Value("breezeDark"));
  // A whole section that changes the theme keeps them in step too.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "interface", "value": {"theme": "studio"}})"));
  // The mode was "auto" just before and the section object names only the theme, so "dark" can
  // come from nothing but the theme change.
  EXPECT_EQ(get(s, "interface.appearanceMode"), json::Value("dark"));
  EXPECT_EQ(get(s, "interface.darkTheme"), json::Value("studio"));
  // Later entries see earlier ones: the theme (after the mode in key order) wins.
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"interface.appearanceMode": "auto",
                                                 "interface.theme": "adwaita"}})"));
  // "auto" is written first and then replaced, as "adwaita" is a light theme. With the entries
  // taken in the other order the mode would end as "auto".
  EXPECT_EQ(get(s, "interface.appearanceMode"), json::Value("light"));

  // A root object merges member by member, a shortcut map given whole replaces the map
  // (as it is given: only "shortcuts.{id}" paths take the canonical form).
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "shortcuts.a.b", "value": "F2"})"));
  // Adds an entry that the whole map in the next call leaves out, so that replacing the map can be
  // told from merging into it.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "", "value": {"general": {"beepWhenDone": true},
      "shortcuts": {"c.d": "F3"}, "colorSettings": {"intent": "perceptual"}}})"));
  EXPECT_EQ(get(s, "general.beepWhenDone"), json::Value(true));
  // Set near the start of the test and not named in the root object, so it shows that the section
  // was merged, not rebuilt from defaults.
  EXPECT_EQ(get(s, "general.colorPicker"), json::Value("system"));
  // Both "a.b" and the earlier "edit.undo" are gone: a map is taken whole, unlike a section.
  EXPECT_EQ(get(s, "shortcuts"), parse(R"({"c.d": "F3"})"));
  EXPECT_EQ(get(s, "colorSettings"), color_defaults_with("intent", json::Value("perceptual")));
  // An empty object names no member and so changes none; it is no way to reset a section.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "general", "value": {}})"));
  EXPECT_EQ(get(s, "general.beepWhenDone"), json::Value(true));
}

TEST(PrefsCmds, ResetRestoresByTargetAndAnswersTheRestoredValue) {
  ServicesGuard seams;
  Session s;
  // Changes a field in each of two sections, one shortcut and one colour setting, so each reset
  // below can be checked for what it leaves alone as well as for what it restores.
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"general.beepWhenDone": true,
      "export.jpegQuality": 10, "shortcuts.file.open": "F2", "colorSettings.intent": "saturation"}})"));
  auto r = run(s, "prefs.reset", R"({"path": "shortcuts.file.open"})");
  ASSERT_TRUE(r);
  // The default map has no entry for this command, so the restored value is null.
  EXPECT_EQ(*r, json::Value());
  r = run(s, "prefs.reset", R"({"section": "general"})");
  ASSERT_TRUE(r);
  // The pointer from find points into a temporary document. The temporary lives to the end of the
  // statement, which is long enough here; a pointer kept in a variable would dangle.
  EXPECT_EQ(*r, Preferences::default_().to_json().find("general") ? *Preferences::default_().to_json().find("general") : json::Value());
  // Still the 10 set above, not the default 85: resetting one section leaves the others.
  EXPECT_EQ(get(s, "export.jpegQuality"), json::Value(10));
  r = run(s, "prefs.reset", R"({"path": "colorSettings.intent"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value("relative"));
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "colorSettings.intent", "value": "saturation"})"));
  // The trailing dot adds no member name, so the path stands for the colour settings as a whole.
  ASSERT_TRUE(run(s, "prefs.reset", R"({"path": "colorSettings."})"));
  EXPECT_EQ(get(s, "colorSettings"), test_color_defaults());
  // Moved off the default again, since the next step has to show that resetting the root leaves
  // this value.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "colorSettings.intent", "value": "saturation"})"));
  // The empty path restores the record and keeps the colour settings.
  r = run(s, "prefs.reset", R"({"path": ""})");
  ASSERT_TRUE(r);
  EXPECT_EQ(get(s, "export.jpegQuality"), json::Value(85));
  EXPECT_EQ(get(s, "colorSettings.intent"), json::Value("saturation"));
  // Without a target both are restored; a target that is no text is refused.
  ASSERT_FALSE(run(s, "prefs.reset", R"({"path": 5})"));
  // The refusal just above matters here: if a target of the wrong kind counted as no target, a
  // faulty call would restore everything, as this one does.
  r = run(s, "prefs.reset", R"({})");
  ASSERT_TRUE(r);
  // A second, untouched session supplies the expected values, so the check needs no list of
  // defaults and follows them when they change.
  Session fresh;
  EXPECT_EQ(*r, fresh.prefs_view());
  EXPECT_EQ(s.prefs_view(), fresh.prefs_view());
}

// A reset to a default the colour settings' own check refuses leaves the settings as they
// were: refused settings are never installed, by "prefs.reset" no more than by "prefs.set".
TEST(PrefsCmds, ColourSettingsRefusedOnResetAreNotInstalled) {
  ServicesGuard seams;
  Session s;
  // A working space read from a file, which the read roots set afterwards exclude: every
  // later check of the settings refuses it, a reset of another member included.
  const std::string dir = (brevanto::testing::process_temp_dir() / "prefs_cmds_reset_roots").string();
  // The folder has to exist before the stream opens, as opening a file for writing doesn't create
  // its folder.
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/mine.icc";
  {
    // The bytes of a built-in profile give a real ICC file, so the set below can read it and
    // accept it.
    const auto bytes = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the command reads it. Binary mode keeps the bytes from being
    // translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
  }
  // Has to run before the read roots are narrowed, while the file may still be read; afterwards
  // this set would be refused too.
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"colorSettings.bpc": false, "colorSettings.workingRgb": ")" +
                                      path + R"("}})"));
  // The file stays where it is and only the permission changes: its folder isn't inside
  // "elsewhere", a path below that folder.
  s.read_roots = std::vector<std::string>{dir + "/elsewhere"};
  const json::Value before = get(s, "colorSettings");
  const std::uint64_t revision = s.prefs_revision;
  auto r = run(s, "prefs.reset", R"({"path": "colorSettings.bpc"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid parameters for `prefs.reset`: cannot read profile `" + path +
                                     "`: it lies outside the folders files may be read from");
  EXPECT_EQ(get(s, "colorSettings"), before);
  // Checked in both forms: the command answers the settings in use, while this document is what
  // would be saved. A refused reset must not let them drift apart.
  EXPECT_EQ(s.prefs_value().find("colorSettings") ? *s.prefs_value().find("colorSettings") : json::Value(), before);
  // The refusal comes before anything is written. That differs from a refused "prefs.set", which
  // moves the revision because it puts copies back.
  EXPECT_EQ(s.prefs_revision, revision);
}

TEST(PrefsCmds, PageCommandsAnswerTheirSection) {
  ServicesGuard seams;
  // The order is part of the test: the index gives the expected place in the registry and picks
  // the pages whose label differs from the title. A page inserted here shifts the numbers 16 and
  // 17 used below.
  const std::vector<std::pair<std::string, std::string>> pages{
      {"general", "General"}, {"interface", "Interface"}, {"workspace", "Workspace"},
      {"tools", "Tools"}, {"historyLog", "History Log"}, {"fileHandling", "File Handling"},
      {"export", "Export"}, {"performance", "Performance"}, {"scratchDisks", "Scratch Disks"},
      {"cursors", "Cursors"}, {"transparencyAndGamut", "Transparency & Gamut"},
      {"unitsAndRulers", "Units & Rulers"}, {"guidesGridAndSlices", "Guides, Grid & Slices"},
      {"plugIns", "Plug-ins"}, {"type", "Type"}, {"enhancedControls", "Enhanced Controls"},
      {"rawDefaults", "Riveza Voz Defaults"}, {"integrations", "Integrations"}};
  Session s;
  // A value off its default, read again after the loop, to show that opening a page changes
  // nothing.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "type.recentFonts", "value": 3})"));
  const Registry& reg = registry();
  // The commands are expected side by side: get, set and reset take three places and the pages
  // follow. Page i stands at first + 3 + i, so "integrations", with index 17, is at first + 20.
  const auto first = reg.position("prefs.get");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(reg.position("prefs.set"), *first + 1);
  EXPECT_EQ(reg.position("prefs.reset"), *first + 2);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& [section, title] = pages[i];
    const std::string id = "edit.preferences." + section;
    SCOPED_TRACE(id);
    EXPECT_EQ(reg.position(id), *first + 3 + i);
    const CommandSpec* spec = find(id);
    ASSERT_NE(spec, nullptr);
    // The label is the page's title and "…", except the three whose menu rows say otherwise.
    const std::string label = i == 0 ? "Settings" : i == 16 ? "Raw Defaults" : i == 17 ? "AI Integrations" : title;
    // The label and the title are separate texts: the first page is "Settings…" in the menu but
    // answers "General" as its title.
    EXPECT_EQ(spec->label, label + "…");
    EXPECT_EQ(std::vector<std::string_view>(spec->menu.begin(), spec->menu.end()),
              (std::vector<std::string_view>{"Edit", "Preferences"}));
    EXPECT_EQ(spec->shortcut, i == 0 ? std::optional<std::string_view>("Cmd+K") : std::nullopt);
    EXPECT_FALSE(spec->recordable);
    // The page commands need no parameters, and an unknown one is passed over, not refused.
    auto r = run(s, id, R"({"ignored": true})");
    ASSERT_TRUE(r) << r.error().message();
    // The value is read from the record on each pass. Comparing the whole object also fails if the
    // answer gains a member.
    json::Object want{{"section", json::Value(section)}, {"title", json::Value(title)},
                      {"value", *s.prefs->get(section)}};
    EXPECT_EQ(*r, json::Value(want));
  }
  EXPECT_EQ(get(s, "type.recentFonts"), json::Value(3));
}

// Applying the preferences: history limits of every open document (also of documents added
// later), the effect cache budget, and the additional plug-ins folder loaded once per text.
TEST(PrefsCmds, ApplyingReachesHistoriesCacheAndPlugInFolder) {
  ServicesGuard seams;
  Session s;
  s.add_document(Document::create("a", 8, 8, ColorMode::Rgb, SampleType::U8));
  // Use this reference only until the next document is added, which may move the states; the later
  // lines index the session again for that reason.
  DocState& st = s.docs[0];
  for (int i = 0; i < 30; ++i) st.history.record("Step", st.doc, st.history.current_selection);
  // Makes sure that there are more steps than the limit to come, so the 20 below can only result
  // from cutting.
  ASSERT_EQ(st.history.undo_.size(), 30u);
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"performance.historyStates": 20,
      "performance.memoryUsageMb": 300, "performance.effectCacheMb": 16}})"));
  // Ten of the 30 steps go as soon as the preference is applied, without waiting for another step
  // to be recorded.
  EXPECT_EQ(s.docs[0].history.undo_.size(), 20u);
  EXPECT_EQ(s.docs[0].history.max_states, 20u);
  // The preference counts MiB and the history counts bytes: 300 * 1048576 = 314572800. The suffix
  // has the product worked out in 64 bits.
  EXPECT_EQ(s.docs[0].history.max_bytes, 300ull * 1048576);
  EXPECT_EQ(brevanto::FX_CACHE_BUDGET.load(), 16ull * 1048576);
  s.add_document(Document::create("b", 8, 8, ColorMode::Rgb, SampleType::U8));
  // No preference changes between the two documents, so these limits were handed over when the
  // document was added.
  EXPECT_EQ(s.docs[1].history.max_states, 20u);
  EXPECT_EQ(s.docs[1].history.max_bytes, 300ull * 1048576);

  // A file's 0 states keeps one; its 0 MiB cache gets 1 MiB.
  ASSERT_TRUE(s.load_prefs_json(R"({"performance": {"historyStates": 0, "effectCacheMb": 0}})"));
  // "prefs.set" refuses 0, as it demands 1..1000, but the loaded text is accepted with it. The
  // lower bound therefore has to be held where the value is applied, and the 20 steps shrink to 1.
  EXPECT_EQ(s.docs[0].history.undo_.size(), 1u);
  EXPECT_EQ(brevanto::FX_CACHE_BUDGET.load(), 1048576u);

  // The plug-ins folder: spaces only load nothing; one text loads once.
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"plugIns.useAdditionalPluginsFolder": true,
      "plugIns.additionalPluginsFolder": "   "}})"));
  EXPECT_EQ(g_folder_loads, 0);
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "plugIns.additionalPluginsFolder", "value": "/p"})"));
  EXPECT_EQ(g_folder_loads, 1);
  EXPECT_EQ(g_last_folder, "/p");
  // Without its outer spaces this is "/p" again, so the memo matches and nothing is loaded; the
  // direct apply after it doesn't load either.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "plugIns.additionalPluginsFolder", "value": " /p "})"));
  s.apply_prefs();
  EXPECT_EQ(g_folder_loads, 1);
  // Switching the folder off doesn't clear the memo, so switching it on again finds "/p" already
  // loaded.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "plugIns.useAdditionalPluginsFolder", "value": false})"));
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "plugIns.useAdditionalPluginsFolder", "value": true})"));
  EXPECT_EQ(g_folder_loads, 1);
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "plugIns.additionalPluginsFolder", "value": "/q"})"));
  EXPECT_EQ(g_folder_loads, 2);
  // The memo holds the latest text only, not a list of the folders seen.
  EXPECT_EQ(*plugin_folder_memo().folder, "/q");
  // The budget is shared by the process, and a later test would otherwise start with the 1 MiB
  // left from above.
  brevanto::FX_CACHE_BUDGET = brevanto::kFxCacheDefaultBudget;
}

// The memory preference bounds both pools of blocks kept for repeated operations (the
// released tile blocks and the large output and scratch blocks), a sixteenth each: a set
// through the command reaches them, a smaller bound frees what is over it at once, and
// closing a document gives the kept blocks back.
TEST(PrefsCmds, TheMemoryPreferenceBoundsTheKeptBlocks) {
  ServicesGuard seams;
  // A destructor does the restoring because a failed ASSERT returns from the test at once and
  // would skip statements at its end. As it is declared before the session, it runs after the
  // session is gone.
  struct Restore {
    ~Restore() {
      set_tile_pool_budget(kDefaultTilePoolBytes);
      block_pool::set_budget(0);
      (void)purge_tile_blocks();
    }
  } restore;
  constexpr std::size_t kMiB = 1048576;
  Session s;
  s.add_document(Document::create("a", 8, 8, ColorMode::Rgb, SampleType::U8));
  (void)purge_tile_blocks();
  (void)block_pool::purge();
  // 640 MiB / 16 = 40 MiB for each pool.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "performance.memoryUsageMb", "value": 640})"));
  EXPECT_EQ(tile_pool_budget(), 40 * kMiB);
  EXPECT_EQ(block_pool::budget(), 40 * kMiB);
  {
    // The vector keeps the 50 blocks alive together and releases them as the scope ends. Taken and
    // released one by one, the same block could serve each time and the pool would never fill.
    std::vector<TileRef> released;
    for (int i = 0; i < 50; ++i) released.push_back(*TileRef::try_uninitialized(kMiB));
  }
  // 50 MiB came back and 40 MiB fit, so ten blocks of 1 MiB weren't kept.
  EXPECT_EQ(pooled_tile_bytes(), 40 * kMiB);
  for (int i = 0; i < 2; ++i) {
    // Each block is the smallest the pool takes. Once give answers true the pool owns the memory,
    // so the test doesn't free it.
    void* large = ::operator new(block_pool::kMinBytes);
    ASSERT_TRUE(block_pool::give(large, block_pool::kMinBytes));
  }
  // Two blocks make 32 MiB, so one is 16 MiB. Both fit under the 40 MiB bound; a third would make
  // 48.
  EXPECT_EQ(block_pool::held_bytes(), 32 * kMiB);
  // A smaller preference: each pool is cut to its new sixteenth at once.
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"performance.memoryUsageMb": 320}})"));
  EXPECT_EQ(tile_pool_budget(), 20 * kMiB);
  EXPECT_EQ(block_pool::budget(), 20 * kMiB);
  EXPECT_EQ(pooled_tile_bytes(), 20 * kMiB);
  // Blocks are kept or freed whole: 32 MiB is over the new 20 MiB, one block goes and 16 MiB
  // stays. The tile pool's 1 MiB blocks can meet the bound exactly.
  EXPECT_EQ(block_pool::held_bytes(), 16 * kMiB);
  // Reset answers the default preference's bound again.
  ASSERT_TRUE(run(s, "prefs.reset", R"({"path": "performance.memoryUsageMb"})"));
  // Taken from the record after the reset, so the test doesn't repeat the default as a number. It
  // is widened before the multiplication, so the byte count can't overflow a narrower type.
  const std::uint64_t def = std::uint64_t{s.prefs->performance.memory_usage_mb} * kMiB / 16;
  EXPECT_EQ(tile_pool_budget(), def);
  EXPECT_EQ(block_pool::budget(), def);
  // Closing the document empties both.
  ASSERT_EQ(pooled_tile_bytes(), 20 * kMiB);
  // Raising the bound freed nothing. Both pools must hold something here, or the zeros after
  // closing would prove nothing.
  ASSERT_EQ(block_pool::held_bytes(), 16 * kMiB);
  // Closes the session's only document, which is why it was added at the start.
  ASSERT_TRUE(run(s, "file.close", "{}"));
  EXPECT_EQ(s.docs.size(), 0u);
  EXPECT_EQ(pooled_tile_bytes(), 0u);
  EXPECT_EQ(block_pool::held_bytes(), 0u);
}

// The memory preference bounds the freed blocks the allocator's heaps keep too: a set
// through the command reaches the thresholds, a smaller preference lowers them, and a reset
// answers the default's again.
TEST(PrefsCmds, TheMemoryPreferenceBoundsTheHeapsKeptBlocks) {
  ServicesGuard seams;
  // The thresholds and both pool budgets outlast the test, so they are put back even when an
  // ASSERT ends it early.
  struct Restore {
    ~Restore() {
      set_tile_pool_budget(kDefaultTilePoolBytes);
      block_pool::set_budget(0);
      (void)heap_retention::apply(0);
    }
  } restore;
  constexpr std::uint64_t kMiB = 1048576;
  // One heap for each hardware thread and one more: 8 threads give 9. The library may answer 0
  // when it can't tell, which counts as 1. The number must agree with the one used when the
  // preference is applied, or the comparisons below fail.
  const unsigned heaps = std::max(std::thread::hardware_concurrency(), 1u) + 1;
  Session s;
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "performance.memoryUsageMb", "value": 640})"));
  // Kept as a copy, since the next set changes what applied() answers.
  const heap_retention::Thresholds at640 = heap_retention::applied();
  EXPECT_EQ(at640, heap_retention::for_budget(40 * kMiB, heaps));
  ASSERT_TRUE(run(s, "prefs.set", R"({"values": {"performance.memoryUsageMb": 256}})"));
  const heap_retention::Thresholds at256 = heap_retention::applied();
  // 256 is the smallest value the command accepts, and 256 / 16 gives 16 MiB to share among the
  // heaps.
  EXPECT_EQ(at256, heap_retention::for_budget(16 * kMiB, heaps));
  // Equality is allowed: with many heaps, both shares may be small enough to end at the same
  // floor.
  EXPECT_LE(at256.trim_bytes, at640.trim_bytes);
  EXPECT_LE(at256.mmap_bytes, at640.mmap_bytes);
  // Together the heaps may exceed the 16 MiB only by the floor each is granted. The product is
  // widened first so that it can't wrap.
  EXPECT_LE(std::uint64_t{at256.trim_bytes} * heaps, 16 * kMiB + heaps * heap_retention::kFloorBytes);
  ASSERT_TRUE(run(s, "prefs.reset", R"({"path": "performance.memoryUsageMb"})"));
  const std::uint64_t def = std::uint64_t{s.prefs->performance.memory_usage_mb} * kMiB / 16;
  EXPECT_EQ(heap_retention::applied(), heap_retention::for_budget(def, heaps));
  // Strict here: the default preference is larger than 640, and its share must show in the
  // threshold.
  EXPECT_GT(heap_retention::applied().trim_bytes, at640.trim_bytes);
}

// Loading the preferences document: older files get their appearance, a failure changes
// nothing, and colour settings that don't convert are reported and kept for the next save.
TEST(PrefsCmds, LoadingTheDocument) {
  ServicesGuard seams;
  Session s;
  // Gives the failed loads something to lose: a load that fell back to the defaults would clear
  // this flag.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "general.beepWhenDone", "value": true})"));
  const json::Value before = s.prefs_value();
  // Four stages at which a load can fail: text that isn't JSON, a root that is no object, a
  // section of the wrong kind and a theme id that doesn't exist.
  for (const char* bad : {"{", "[1]", R"({"general": null})", R"({"interface": {"theme": "x"}})"}) {
    auto r = s.load_prefs_json(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("preferences: ")) << r.error();
    EXPECT_EQ(s.prefs_value(), before) << bad;
  }

  auto r = s.load_prefs_json(R"({"interface": {"theme": "studioLight"}, "version": 1})");
  ASSERT_TRUE(r) << r.error();
  // A load that succeeds answers a list of warnings, and an empty list means there was nothing to
  // report.
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(get(s, "interface.appearanceMode"), json::Value("light"));
  EXPECT_EQ(get(s, "interface.lightTheme"), json::Value("studioLight"));
  // It was true before and the text doesn't mention it: a load replaces the record, filling gaps
  // with defaults, where "prefs.set" with a root object merges.
  EXPECT_EQ(get(s, "general.beepWhenDone"), json::Value(false));
  r = s.load_prefs_json(R"({"interface": {"theme": "pro", "appearanceMode": "light"}})");
  ASSERT_TRUE(r);
  // A text that names its appearance keeps it, even if the theme would imply another. The slots
  // aren't filled from the theme either: the dark one stays "proMedium" and doesn't take "pro".
  EXPECT_EQ(get(s, "interface.appearanceMode"), json::Value("light"));
  EXPECT_EQ(get(s, "interface.darkTheme"), json::Value("proMedium"));

  // Colour settings and the gamma they carry.
  r = s.load_prefs_json(R"({"colorSettings": {"intent": "perceptual", "blendTextGamma": 3.5},
                            "presets": {"swatches": [1, 2]}})");
  ASSERT_TRUE(r);
  // The text asks for 3.5 and 2.2 is in force: an excessive gamma is limited when it is applied,
  // not refused.
  EXPECT_EQ(psblend::text_gamma(), 2.2f);
  EXPECT_EQ(get(s, "colorSettings.intent"), json::Value("perceptual"));
  EXPECT_EQ(*s.prefs_value().find("presets"), parse(R"({"swatches": [1, 2]})"));
  // The loaded text had no version; the written document carries one all the same.
  EXPECT_EQ(*s.prefs_value().find("version"), json::Value(1));

  // Malformed colour settings: reported; the defaults are in use; the file's text is what
  // the next save writes, until the colour settings are set.
  const std::uint64_t revision = s.prefs_revision;
  r = s.load_prefs_json(R"({"colorSettings": {"workingRgb": "Mine", "intent": 7}})");
  ASSERT_TRUE(r) << r.error();
  // One warning for the whole group, and the load still succeeds, so a fault in the colour
  // settings doesn't cost the user the other preferences.
  ASSERT_EQ(r->size(), 1u);
  EXPECT_NE((*r)[0].find("colour settings"), std::string::npos) << (*r)[0];
  EXPECT_NE((*r)[0].find("invalid type: integer `7`"), std::string::npos) << (*r)[0];
  EXPECT_GT(s.prefs_revision, revision);
  // The defaults, not the "perceptual" left by the load before: earlier colour settings don't
  // carry over.
  EXPECT_EQ(get(s, "colorSettings"), test_color_defaults());
  // The gamma follows as well, back from 2.2 to the default.
  EXPECT_EQ(psblend::text_gamma(), 1.45f);
  EXPECT_EQ(*s.prefs_value().find("colorSettings"),
            parse(R"({"workingRgb": "Mine", "intent": 7})"));
  // Setting one member starts from the settings in use, the defaults, and ends the keeping of the
  // file's text: "Mine" is no longer written.
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "colorSettings.intent", "value": "saturation"})"));
  EXPECT_EQ(*s.prefs_value().find("colorSettings"), get(s, "colorSettings"));
  EXPECT_EQ(get(s, "colorSettings.intent"), json::Value("saturation"));
  // The gamma belongs to the process, not to the session, so it would otherwise reach later tests.
  psblend::set_text_gamma(psblend::kDefaultTextGamma);
}

TEST(PrefsCmds, EveryChangeMovesTheRevision) {
  ServicesGuard seams;
  Session s;
  std::uint64_t last = s.prefs_revision;
  // Each call compares with the call before and then takes the present revision as the new mark,
  // so it has to run once after every step; a skipped step would be counted with the next.
  const auto moved = [&] {
    const bool m = s.prefs_revision > last;
    last = s.prefs_revision;
    return m;
  };
  ASSERT_TRUE(run(s, "prefs.set", R"({"path": "general.beepWhenDone", "value": true})"));
  EXPECT_TRUE(moved());
  // A number isn't accepted for a yes/no preference, not even 1.
  EXPECT_FALSE(run(s, "prefs.set", R"({"path": "general.beepWhenDone", "value": 1})"));
  EXPECT_TRUE(moved());  // putting the copies back is a change too
  ASSERT_TRUE(run(s, "prefs.reset", R"({"path": "general"})"));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(run(s, "prefs.get", R"({})"));
  // Reading must leave the revision alone, or whoever watches it would see a change on each look.
  EXPECT_FALSE(moved());
  // The direct way to change the record, without a command; it has to move the revision just the
  // same.
  s.edit_prefs([](Preferences& p) { p.dialogs["layer.delete.confirmation"] = parse(R"({"skip": true})"); });
  EXPECT_TRUE(moved());
  EXPECT_EQ(get(s, "dialogs"), parse(R"({"layer.delete.confirmation": {"skip": true}})"));
}

// Automation clients may not set preferences that name files or folders; the check runs
// before the command, on the dispatch path.
TEST(PrefsCmds, AutomationCannotSetFileSystemPreferences) {
  ServicesGuard seams;
  // The flag is the expected answer. Empty parts of a path are skipped, so ".plugIns" means the
  // section, while "" and ".." mean the root, which contains everything. Case counts, as
  // "PlugIns.x" shows, and the section has to come first, as "general.plugIns" shows. A whole
  // section such as "historyLog" is caught because a file path could be set through it.
  const std::vector<std::pair<std::string, bool>> paths{
      {"plugIns.additionalPluginsFolder", true}, {"historyLog.filePath", true},
      {"historyLog", true}, {"scriptEvents", true}, {"scratchDisks.disks", true},
      {"colorSettings.workingRgb", true}, {".plugIns", true}, {"", true}, {"..", true},
      {"PlugIns.x", false}, {"interface.theme", false}, {"general.plugIns", false},
      {"fileHandling.recentFiles", false}};
  for (const auto& [path, ambient] : paths)
    EXPECT_EQ(preference_uses_ambient_filesystem(path), ambient) << path;

  Session s;
  // The check is a hook on the session. Without it the same commands run unrestricted, as in the
  // other tests.
  s.pre_dispatch = refuse_ambient_preferences;
  const std::string refusal =
      "automation command `prefs.set` uses ambient filesystem paths and is disabled; use "
      "capability-scoped document methods";
  const json::Value before = s.prefs_view();
  // Covers the ways a path can come in: as `path`, among `values`, and inside an object set at the
  // root. In the third call the harmless theme is refused along with the folder list, since the
  // call is judged as a whole.
  for (const char* params :
       {R"({"path": "historyLog.filePath", "value": "/tmp/log.txt"})",
        R"({"path": "plugIns.additionalPluginsFolder", "value": "/tmp/p"})",
        R"({"values": {"interface.theme": "pro", "scratchDisks.disks": []}})",
        R"({"path": "", "value": {"historyLog": {"filePath": "/x"}}})"}) {
    auto r = run(s, "prefs.set", params);
    ASSERT_FALSE(r) << params;
    EXPECT_EQ(r.error().message(), refusal);
    EXPECT_EQ(s.prefs_view(), before);
  }
  EXPECT_TRUE(run(s, "prefs.set", R"({"path": "interface.theme", "value": "pro"})"));
  // Only setting is barred. Reading changes nothing, and a reset brings back the default without
  // taking any text from the client.
  EXPECT_TRUE(run(s, "prefs.get", R"({"path": "historyLog.filePath"})"));
  EXPECT_TRUE(run(s, "prefs.reset", R"({"path": "historyLog.filePath"})"));
}

}  // namespace prefs_cmds_test
}  // namespace brevanto::prefs
