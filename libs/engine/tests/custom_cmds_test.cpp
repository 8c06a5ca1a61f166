// The keyboard-shortcut, menu and toolbar customisation commands, run through dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/pref_cmds/custom_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"

namespace brevanto::prefs {
namespace custom_cmds_test {

// Menu commands of this test program: three share one matching key ("twin label").
constexpr std::array<std::string_view, 1> kTestMenu{"Test"};
// Handler for the test entries, which are there to be listed, bound and matched by label. It
// succeeds with null and leaves the session alone.
std::expected<json::Value, EngineError> nothing(Session&, const json::Value&) {
  return json::Value();
}
// The labels differ only in letter case and in how the ellipsis is written. The first entry has no
// default shortcut and the other two have different ones; the import test depends on this to tell
// which entry a repeated label goes to.
std::vector<CommandSpec> specs() {
  return {
      {"test.keys.plain", "Twin Label", kTestMenu, "{}", brush_cmds::always, nothing, std::nullopt, true},
      {"test.keys.second", "Twin Label…", kTestMenu, "{}", brush_cmds::always, nothing,
       "Cmd+Alt+Shift+F12", true},
      {"test.keys.third", "twin label...", kTestMenu, "{}", brush_cmds::always, nothing,
       "Cmd+Alt+Shift+F11", true},
  };
}
// Constructed during static initialization, so the entries are in place before a test runs. They
// count in `registry().specs`, which is why the listing test works out its total instead of fixing
// it.
const commands::CommandFamily kFamily(905, specs);

// Bad JSON records a failure and yields null, so the test goes on. Callers that dereference
// `if_object()` on the result still need text that holds an object.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Values compared as their compact text (keys sorted), so failures read as JSON.
std::string text(const json::Value& v) { return json::write_compact(v); }
// Passing the expected JSON through the same writer means that its spacing and key order do not
// matter in a comparison.
std::string text_of(std::string_view json_text) { return text(parse(json_text)); }

// Holds copies of what the checks need, because the session itself ends when `run` returns.
struct CallOutcome {
  CommandResult result;
  json::Value overrides;  // the session's shortcut map afterwards
  bool revised = false;   // the preferences revision moved
};

// Runs one command in a new session, so no case sees another's changes. `initial_overrides` must
// be a JSON object whose values are all strings, since both lookups are dereferenced unchecked.
// The overrides are written straight into the preferences, without the normalising or conflict
// handling of the command.
CallOutcome run(std::string_view id, std::string_view initial_overrides, std::string_view params) {
  Session s;
  const json::Value initial = parse(initial_overrides);
  for (const auto& [k, v] : *initial.if_object()) s.prefs->shortcuts[k] = *v.if_string();
  // Read after the overrides are seeded, so a difference later can come only from the command.
  const std::uint64_t revision = s.prefs_revision;
  CallOutcome r{s.execute(id, parse(params)), json::Value(), false};
  // The map is rebuilt as a JSON object so that it can be compared directly with the "overrides"
  // member of the command's result.
  json::Object o;
  for (const auto& [k, v] : s.prefs->shortcuts) o[k] = json::Value(v);
  r.overrides = json::Value(std::move(o));
  r.revised = s.prefs_revision != revision;
  return r;
}

// `overrides` is checked for refused calls too, where it has to equal `initial`. An id missing
// from the map has its default shortcut, while an id mapped to the empty text has none.
struct ShortcutCase {
  std::string name;
  std::string initial;
  std::string params;
  std::string overrides;  // afterwards
  std::string conflicts;  // of the result; unused on error
  std::string error;      // empty: success
  bool revises = true;    // a successful call changes the preferences
};

TEST(KeyboardShortcutsTest, SetResetAndConflicts) {
  const std::string inv = "invalid parameters for `edit.keyboardShortcuts`: ";
  // In the first case "cmd+g" is stored as "Cmd+G", which is the default of `layer.groupLayers`.
  // That command has no override to drop, so it gets an empty one to take the default away. With
  // `removeConflicts` false it is left alone and the shared shortcut is reported under "conflicts"
  // instead. Two commands given the same shortcut in one call both keep it, and are reported as
  // well.
  const std::vector<ShortcutCase> cases = {
      {"a default shortcut taken from another command", "{}", R"({"set":{"edit.undo":"cmd+g"}})",
       R"({"edit.undo":"Cmd+G","layer.groupLayers":""})", "[]", ""},
      {"kept with removeConflicts false", "{}",
       R"({"set":{"edit.undo":"Cmd+G"},"removeConflicts":false})", R"({"edit.undo":"Cmd+G"})",
       R"([{"commands":["edit.undo","layer.groupLayers"],"shortcut":"Cmd+G"}])", ""},
      {"removeConflicts of another type is refused", "{}",
       R"({"set":{"edit.undo":"Cmd+G"},"removeConflicts":0})", "{}", "",
       inv + "`removeConflicts`: invalid type: integer `0`, expected a boolean"},
      // (Cmd+Alt+Y is bound to nothing by default; Cmd+Shift+Y is Gamut Warning's.)
      {"two bound together stay bound", "{}",
       R"({"set":{"edit.undo":"Alt+Cmd+Y","edit.redo":"⌘+⌥+y"}})",
       R"({"edit.redo":"Cmd+Alt+Y","edit.undo":"Cmd+Alt+Y"})",
       R"([{"commands":["edit.undo","edit.redo"],"shortcut":"Cmd+Alt+Y"}])", ""},
      {"an override holding the shortcut is unbound too", R"({"edit.fill":"F2"})",
       R"({"set":{"edit.undo":"F2"}})", R"({"edit.fill":"","edit.undo":"F2"})", "[]", ""},
      {"a temporary tool's default is unbound", "{}", R"({"set":{"edit.undo":"space"}})",
       R"({"edit.undo":"Space","tools.temporary.hand":""})", "[]", ""},
      {"a temporary tool is bindable", "{}", R"({"set":{"tools.temporary.zoomOut":"Alt+Z"}})",
       R"({"tools.temporary.zoomOut":"Alt+Z"})", "[]", ""},
      {"null restores the default", R"({"edit.undo":"F2"})", R"({"set":{"edit.undo":null}})", "{}",
       "[]", ""},
      {"the empty text removes the shortcut", "{}", R"({"set":{"edit.undo":""}})",
       R"({"edit.undo":""})", "[]", ""},
      {"reset true", R"({"edit.undo":"F2","edit.redo":""})", R"({"reset":true})", "{}", "[]", ""},
      {"reset by list, non-texts skipped", R"({"edit.undo":"F2","edit.redo":""})",
       R"({"reset":["edit.undo",3]})", R"({"edit.redo":""})", "[]", ""},
      {"reset false does nothing", R"({"edit.undo":"F2"})", R"({"reset":false})",
       R"({"edit.undo":"F2"})", "[]", "", false},
      {"unknown id allowed", "{}", R"({"set":{"no.such":"Cmd+G"},"allowUnknown":true})",
       R"({"layer.groupLayers":"","no.such":"Cmd+G"})", "[]", ""},
      {"unknown id", R"({"edit.undo":"F2"})", R"({"set":{"no.such":"Cmd+G"}})",
       R"({"edit.undo":"F2"})", "", inv + "unknown command `no.such`"},
      {"not a shortcut", "{}", R"({"set":{"edit.undo":"Cmd+"}})", "{}", "",
       inv + "`Cmd+` is not a valid shortcut"},
      {"not a text", "{}", R"({"set":{"edit.undo":5}})", "{}", "",
       inv + "shortcut for `edit.undo` must be a string"},
      // A failing call changes nothing: the reset is undone with the rest.
      {"reset true with a bad entry", R"({"edit.undo":"F2","edit.redo":""})",
       R"({"reset":true,"set":{"edit.fill":"F3","edit.undo":"Cmd+Cmd"}})",
       R"({"edit.redo":"","edit.undo":"F2"})", "", inv + "`Cmd+Cmd` is not a valid shortcut"},
      {"reset list with a bad import", R"({"edit.undo":"F2"})",
       R"({"reset":["edit.undo"],"importKys":"<x"})", R"({"edit.undo":"F2"})", "",
       inv + "not a keyboard shortcut set (.kys): unclosed token at line 1 column 1"},
      {"importKys not text", "{}", R"({"importKys":5})", "{}", "",
       inv + "`importKys` is the text of a .kys file"},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallOutcome r = run("edit.keyboardShortcuts", c.initial, c.params);
    // Checked before the error branch, so that a refused call is also shown to leave the map as it
    // was.
    EXPECT_EQ(text(r.overrides), text_of(c.overrides));
    if (!c.error.empty()) {
      ASSERT_FALSE(r.result.has_value());
      EXPECT_EQ(r.result.error().message(), c.error);
      EXPECT_FALSE(r.revised);
      continue;
    }
    ASSERT_TRUE(r.result.has_value()) << r.result.error().message();
    EXPECT_EQ(r.revised, c.revises);
    // The result carries the complete map after the call, not just the entries this call touched.
    EXPECT_EQ(*r.result->find("overrides"), r.overrides);
    EXPECT_EQ(text(*r.result->find("conflicts")), text_of(c.conflicts));
    // No successful case passes "importKys", and without it the result has no "import" member at
    // all.
    EXPECT_EQ(r.result->find("import"), nullptr);
  }
}

// Shortcut texts as a user or a script may write them: every one is stored in canonical
// form or refused with the setter's message, and a refused one changes nothing.
TEST(KeyboardShortcutsTest, ShortcutTextsOfAnyShape) {
  const std::string inv = "invalid parameters for `edit.keyboardShortcuts`: ";
  // 1 << 20 is 1,048,576 characters. Only the first letter of such a key name is put in upper
  // case, so "Alt+qqq…" is stored as "Alt+Qqq…".
  const std::string huge_key(1 << 20, 'q');
  // `text` is a JSON value rather than a string so that lists and objects can be tried too. An
  // empty `stored` text means an accepted removal of the shortcut, whereas no value means a
  // refusal.
  struct Case {
    std::string name;
    json::Value text;
    std::optional<std::string> stored;  // none: refused with `error`
    std::string error;
  };
  // Repeated modifiers collapse into one and are put in the order Cmd, Ctrl, Alt, Shift. In
  // "cmd++" the first plus separates and the second is the key itself. Spaces are not trimmed, so
  // "Cmd + K" is refused.
  const std::vector<Case> cases = {
      {"empty: no shortcut", json::Value(""), "", ""},
      {"blank", json::Value("   "), std::nullopt, inv + "`   ` is not a valid shortcut"},
      {"modifiers out of order and repeated", json::Value("shift+ALT+ctrl+Cmd+cmd+k"),
       "Cmd+Ctrl+Alt+Shift+K", ""},
      {"a key name not in any list", json::Value("Cmd+Frobnicate"), "Cmd+Frobnicate", ""},
      {"two keys", json::Value("Cmd+A+B"), std::nullopt, inv + "`Cmd+A+B` is not a valid shortcut"},
      {"modifiers only", json::Value("Cmd+Shift"), std::nullopt,
       inv + "`Cmd+Shift` is not a valid shortcut"},
      {"spaces around the plus", json::Value("Cmd + K"), std::nullopt,
       inv + "`Cmd + K` is not a valid shortcut"},
      {"the plus key", json::Value("cmd++"), "Cmd++", ""},
      {"a huge key name", json::Value("Alt+" + huge_key), "Alt+Q" + huge_key.substr(1), ""},
      {"a list", parse(R"(["Cmd+K"])"), std::nullopt,
       inv + "shortcut for `edit.undo` must be a string"},
      {"an object", parse(R"({"k":"Cmd+K"})"), std::nullopt,
       inv + "shortcut for `edit.undo` must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // This override makes both outcomes visible together with the "reset" below. A successful call
    // clears it and leaves `edit.undo` alone in the map; a refused call must bring it back.
    s.prefs->shortcuts = {{"edit.redo", "F2"}};
    json::Object set;
    set["edit.undo"] = c.text;
    json::Object params;
    params["set"] = json::Value(std::move(set));
    params["reset"] = json::Value(true);
    auto result = s.execute("edit.keyboardShortcuts", json::Value(std::move(params)));
    if (!c.stored) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.error);
      EXPECT_EQ(s.prefs->shortcuts, (TextMap{{"edit.redo", "F2"}}));
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(s.prefs->shortcuts, (TextMap{{"edit.undo", *c.stored}}));
  }
}

// The settings dialog hands its whole override map over in one call; a map of many ids
// (here ids no command has, as "allowUnknown" permits) is stored entry by entry without
// rebuilding the preferences for each, and the menus take long id lists the same way.
TEST(KeyboardShortcutsTest, LongListsInOneCall) {
  // The checks below look up entry 7, so `n` has to be greater than 7 whatever the scale.
  const std::size_t n = testing::scaled(40000, 10000);
  json::Object set;
  json::Array ids;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "custom.command" + std::to_string(i);
    // Each id gets a key of its own, such as "K7" for entry 7, so no two entries of the map share
    // a shortcut.
    set[id] = json::Value("Cmd+Alt+Shift+K" + std::to_string(i));
    ids.emplace_back(id);
  }
  Session s;
  json::Object params;
  params["set"] = json::Value(std::move(set));
  // None of these ids belongs to a command, and without this flag the first of them would refuse
  // the whole call.
  params["allowUnknown"] = json::Value(true);
  params["removeConflicts"] = json::Value(false);
  auto result = s.execute("edit.keyboardShortcuts", json::Value(std::move(params)));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(s.prefs->shortcuts.size(), n);
  EXPECT_EQ(s.prefs->shortcuts.at("custom.command7"), "Cmd+Alt+Shift+K7");

  // Every id is hidden and the first half is shown again in the same call. Hiding is applied
  // first, so the second half remains in the order given: for 10000 ids, 5000 stay hidden, from
  // `custom.command5000` to `custom.command9999`.
  json::Object menus;
  menus["hide"] = json::Value(ids);
  menus["show"] = json::Value(json::Array(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n / 2)));
  auto hidden = s.execute("edit.menus", json::Value(std::move(menus)));
  ASSERT_TRUE(hidden.has_value()) << hidden.error().message();
  // `n - n / 2` rather than `n / 2`, so that the count is also right for an odd `n`.
  ASSERT_EQ(s.prefs->menus.hidden.size(), n - n / 2);
  EXPECT_EQ(s.prefs->menus.hidden.front(), *ids[n / 2].if_string());
  EXPECT_EQ(s.prefs->menus.hidden.back(), *ids.back().if_string());
}

// Keeps the order of the listing, which the callers compare as well. The lookups are unchecked, so
// the result must be a successful one with a "commands" list.
std::vector<std::string> listed_ids(const json::Value& result) {
  std::vector<std::string> ids;
  for (const json::Value& e : *result.find("commands")->if_array()) ids.push_back(*e.find("id")->if_string());
  return ids;
}

TEST(KeyboardShortcutsTest, Listing) {
  // One override replaces a default, one removes it, and one belongs to an id that no command has.
  // The last never appears in the listing, although it stays in the map.
  const std::string initial = R"({"edit.undo":"F2","edit.redo":"","no.such":"X"})";
  // Without parameters (or with null): only the customised bindable commands; nothing changes.
  EXPECT_FALSE(run("edit.keyboardShortcuts", initial, R"({"list":"yes"})").result.has_value());
  for (std::string_view params : {"null", "{}"}) {
    CallOutcome r = run("edit.keyboardShortcuts", initial, params);
    ASSERT_TRUE(r.result.has_value());
    // Undo comes before redo because the listing follows the registry; sorted by key, as in the
    // overrides, redo would come first.
    EXPECT_EQ(listed_ids(*r.result), (std::vector<std::string>{"edit.undo", "edit.redo"})) << params;
    EXPECT_EQ(r.result->find("commands")->if_array()->at(0),
              parse(R"({"id":"edit.undo","label":"Undo","menu":["Edit"],"default":"Cmd+Z","shortcut":"F2"})"));
    // The empty override is listed as a null shortcut, not as an empty text.
    EXPECT_EQ(*r.result->find("commands")->if_array()->at(1).find("shortcut"), json::Value());
    EXPECT_FALSE(r.revised) << params;
  }
  // Everything: the registry, then the three temporary tools.
  const std::size_t all = registry().specs.size() + 3;
  // An empty filter matches every entry, so it gives the same listing as "list" set to true.
  for (std::string_view params : {R"({"list":true})", R"({"filter":""})"}) {
    CallOutcome r = run("edit.keyboardShortcuts", initial, params);
    ASSERT_TRUE(r.result.has_value());
    const json::Array& listed = *r.result->find("commands")->if_array();
    ASSERT_EQ(listed.size(), all) << params;
    EXPECT_EQ(text(listed.front()), text_of(R"({"id":"file.new","label":"New…","menu":["File"],"default":"Cmd+N","shortcut":"Cmd+N"})"));
    EXPECT_EQ(text(listed.back()), text_of(R"~({"id":"tools.temporary.zoomOut","label":"Zoom Out (hold)","menu":["Tools","Temporary"],"default":"Alt+Space","shortcut":"Alt+Space","hold":true})~"));
    for (std::size_t i = all - 3; i < all; ++i) EXPECT_EQ(*listed[i].find("hold"), json::Value(true));
    EXPECT_EQ(listed[all - 4].find("hold"), nullptr);
  }
  // A filter, ASCII case ignored, over ids and labels.
  CallOutcome r = run("edit.keyboardShortcuts", initial, R"({"filter":"TWIN LAB"})");
  ASSERT_TRUE(r.result.has_value());
  // None of these ids contains the filter text, so the match comes from the labels alone. The next
  // filter is the opposite case: "temporary.zoom" occurs in the ids but not in a label such as
  // "Zoom Out (hold)".
  EXPECT_EQ(listed_ids(*r.result),
            (std::vector<std::string>{"test.keys.plain", "test.keys.second", "test.keys.third"}));
  r = run("edit.keyboardShortcuts", initial, R"({"filter":"temporary.zoom"})");
  EXPECT_EQ(listed_ids(*r.result),
            (std::vector<std::string>{"tools.temporary.zoomIn", "tools.temporary.zoomOut"}));
}

TEST(KeyboardShortcutsTest, ImportOfAShortcutSet) {
  // The counts expected below follow from this text. Five commands get a shortcut: undo, fill,
  // group layers and two of the twins. Group layers and "Twin Label" each list two shortcuts and
  // use one, which makes two alternates. Redo is reported as unreadable although its second
  // shortcut would parse. The two tool elements are only counted, and the set's name is the part
  // of "filename" after the slash.
  const std::string kys = R"(<?xml version="1.0"?>
<photoshop-keyboard-shortcuts filename="Sets/My Set">
  <command name="Undo"><shortcut>Cmd+Z</shortcut></command>
  <command name="Fill..."><shortcut>Ctrl+Shift+F</shortcut></command>
  <command name="No Such Command"><shortcut>F9</shortcut></command>
  <command name="Redo"><shortcut>Cmd+</shortcut><shortcut>Cmd+Y</shortcut></command>
  <command name="group layers"><shortcut>Cmd+Alt+G</shortcut><shortcut>Cmd+G</shortcut></command>
  <command name="Twin Label"><shortcut>F7</shortcut><shortcut>cmd+alt+shift+f11</shortcut></command>
  <command name="TWIN LABEL…"><shortcut>F6</shortcut></command>
  <tool>V</tool><tool>M</tool>
</photoshop-keyboard-shortcuts>)";
  json::Object params;
  params["importKys"] = json::Value(kys);
  // The import binds `edit.fill` to Ctrl+Shift+F in the same call, so this entry shows which of
  // the two is applied last.
  params["set"] = parse(R"({"edit.fill":"F4"})");
  // edit.undo's override and edit.redo's hold Cmd+Z; the import clears edit.undo's (its
  // default again), which unbinds nobody, so edit.redo keeps Cmd+Z beside it.
  Session s;
  // Written directly into the preferences, so `edit.redo` can hold the default of `edit.undo`
  // without anything being unbound.
  s.prefs->shortcuts = {{"edit.undo", "F2"}, {"edit.redo", "Cmd+Z"}};
  auto result = s.execute("edit.keyboardShortcuts", json::Value(params));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // "Twin Label" is matched by the command whose default the file lists (the third), the
  // second entry of the same key goes to the first command with any default (the second).
  EXPECT_EQ(text(*result->find("import")), text_of(R"({
    "name": "My Set", "imported": 5, "alternates": 2, "toolKeys": 2,
    "set": {"edit.fill": "Ctrl+Shift+F", "edit.undo": "Cmd+Z", "layer.groupLayers": "Cmd+G",
            "test.keys.second": "F6", "test.keys.third": "Cmd+Alt+Shift+F11"},
    "unknown": ["No Such Command"], "unreadable": ["Redo"]})"));
  // The call's own entry wins over the import's; defaults come back as no override.
  EXPECT_EQ(*result->find("overrides"),
            parse(R"({"edit.fill":"F4","edit.redo":"Cmd+Z","test.keys.second":"F6"})"));
  // `edit.undo` has Cmd+Z from its default and `edit.redo` from its override; a conflict is found
  // between the shortcuts in effect, not just between entries of the map.
  EXPECT_EQ(*result->find("conflicts"),
            parse(R"([{"commands":["edit.undo","edit.redo"],"shortcut":"Cmd+Z"}])"));
  // A set without commands imports nothing, and still reports.
  auto empty = s.execute("edit.keyboardShortcuts",
                         parse(R"({"importKys":"\ufeff<photoshop-keyboard-shortcuts/>"})"));
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  // The root element has no "filename", so the name is null. The byte order mark in front of it
  // does not stop the text from being read.
  EXPECT_EQ(*empty->find("import")->find("imported"), json::Value(0));
  EXPECT_EQ(*empty->find("import")->find("name"), json::Value());
}

// `initial` and `menus` are the complete "menus" member as JSON. For a refused call the two are
// the same.
struct MenuCase {
  std::string name;
  std::string initial;  // the "menus" member before
  std::string params;
  std::string menus;    // afterwards
  std::string error;
};

TEST(MenuCustomizationTest, HideShowColourAndReset) {
  // The "{}" stands for the offending colour name and is filled in by `colour_error`.
  const std::string unknown_colour =
      "invalid parameters for `edit.menus`: unknown colour `{}` "
      "(none|red|orange|yellow|green|blue|violet|gray)";
  // Works on a copy, so the pattern can serve several cases. The 2 is the length of "{}".
  auto colour_error = [&](std::string_view v) {
    std::string m = unknown_colour;
    return m.replace(m.find("{}"), 2, v);
  };
  const std::string start = R"({"hidden":["a"],"colors":{"x":"red"}})";
  // The steps apply in a fixed order: reset, then hide, then show. Hiding "b" and showing "b" and
  // "a" therefore ends with nothing hidden. In the first case "a" is already hidden, the second
  // "b" is a repeat and 4 is not a text, so only "b" and "c" are added. Showing an id removes all
  // its occurrences, even from a stored list that holds it twice.
  const std::vector<MenuCase> cases = {
      {"hide appends new ids once", start, R"({"hide":["b","a","c","b",4]})",
       R"({"hidden":["a","b","c"],"colors":{"x":"red"}})", ""},
      {"hide and show the same id", start, R"({"hide":["b"],"show":["b","a"]})",
       R"({"hidden":[],"colors":{"x":"red"}})", ""},
      {"show removes every occurrence", R"({"hidden":["a","b","a"],"colors":{}})",
       R"({"show":["a"]})", R"({"hidden":["b"],"colors":{}})", ""},
      {"colours set, none and null remove", start,
       R"({"color":{"x":"none","y":"violet","z":null,"w":"gray"}})",
       R"({"hidden":["a"],"colors":{"w":"gray","y":"violet"}})", ""},
      {"reset then hide", start, R"({"reset":true,"hide":["n"]})",
       R"({"hidden":["n"],"colors":{}})", ""},
      {"reset of another type is refused", start, R"({"reset":1,"hide":["b"]})", start,
       "invalid parameters for `edit.menus`: `reset`: invalid type: integer `1`, expected a "
       "boolean"},
      {"a list of another type is refused", start, R"({"hide":"b"})", start,
       "invalid parameters for `edit.menus`: `hide`: invalid type: string \"b\", expected a "
       "sequence"},
      {"an unknown colour fails whole", start, R"({"color":{"a":"blue","b":"pink"},"hide":["q"]})",
       start, colour_error("pink")},
      {"colour ids are case-sensitive", start, R"({"color":{"a":"Red"}})", start,
       colour_error("Red")},
      {"null parameters", start, "null", start, ""},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // The stored form is loaded directly rather than built up through the command, which lets a
    // case begin with a repeated id that hiding would not add. The result is dereferenced
    // unchecked, so `initial` must be valid.
    s.prefs->menus = *MenuCustomization::deserialize(parse(c.initial));
    const std::uint64_t revision = s.prefs_revision;
    auto result = s.execute("edit.menus", parse(c.params));
    // Read before the error branch, so a refused call is also checked for having stored nothing,
    // such as the valid "hide" beside an unknown colour.
    EXPECT_EQ(text(*s.prefs->get("menus")), text_of(c.menus));
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), c.error);
      EXPECT_EQ(s.prefs_revision, revision);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(text(*result), text_of(c.menus));
    // A successful call moves the revision even when the menus stay the same, as with null
    // parameters.
    EXPECT_NE(s.prefs_revision, revision);
  }
}

TEST(MenuCustomizationTest, Toolbar) {
  const std::string start = R"({"hidden":["a","b"],"order":["x","y"]})";
  // A list given here replaces the stored one, and a list left out keeps its value. Entries that
  // are not texts are dropped but repeats are kept, so ["z",1,"z"] becomes ["z","z"], unlike
  // hiding in `edit.menus`. A reset empties both lists before the given ones are stored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", start},
      {R"({"hidden":[]})", R"({"hidden":[],"order":["x","y"]})"},
      {R"({"order":["z",1,"z"]})", R"({"hidden":["a","b"],"order":["z","z"]})"},
      {R"({"reset":true})", R"({"hidden":[],"order":[]})"},
      {R"({"reset":true,"order":["q"]})", R"({"hidden":[],"order":["q"]})"},
  };
  for (const auto& [params, want] : cases) {
    Session s;
    s.prefs->toolbar = *ToolbarCustomization::deserialize(parse(start));
    const std::uint64_t revision = s.prefs_revision;
    auto result = s.execute("edit.toolbar", parse(params));
    ASSERT_TRUE(result.has_value()) << params;
    EXPECT_EQ(text(*result), text_of(want)) << params;
    EXPECT_EQ(text(*s.prefs->get("toolbar")), text_of(want)) << params;
    EXPECT_NE(s.prefs_revision, revision) << params;  // also when nothing changed
  }
  // A "reset" of another type is refused and changes nothing.
  Session s;
  s.prefs->toolbar = *ToolbarCustomization::deserialize(parse(start));
  // Taken once for both refused calls below; the final checks then cover the two together.
  const std::uint64_t revision = s.prefs_revision;
  auto refused = s.execute("edit.toolbar", parse(R"({"reset":"true"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "invalid parameters for `edit.toolbar`: `reset`: invalid type: string \"true\", expected a boolean");
  // So is a list of hidden tools of another type.
  auto hidden = s.execute("edit.toolbar", parse(R"({"order":["z"],"hidden":"no"})"));
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error().message(),
            "invalid parameters for `edit.toolbar`: `hidden`: invalid type: string \"no\", "
            "expected a sequence");
  // The last call's "order" was valid by itself, but the bad "hidden" beside it refuses the whole
  // call, so the old order must still be there.
  EXPECT_EQ(text(*s.prefs->get("toolbar")), text_of(start));
  EXPECT_EQ(s.prefs_revision, revision);
}

}  // namespace custom_cmds_test
}  // namespace brevanto::prefs
