/*
 * Pins the preferences record and its JSON forms against texts written out by hand and against
 * Python's json module. Hand-written tables give the default record's members and the type names
 * used in messages, and filled() gives a record with awkward content; the tests send both records
 * through to_json, compact_text and file_text and back through deserialize or read_file_text.
 * Reading rules run as tables through check_read, which compares either a whole record or a whole
 * message. A new preferences member means a new row in default_members and a new member count.
 */
#include "base/testing/outside_tool.hpp"
#include "engine/prefs/preferences.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::prefs {
namespace prefs_test {

// Turns a known-good text into a value for the tables. A text that fails to parse is recorded as a
// test failure and gives a default-made value, so the caller goes on without dereferencing an
// empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// The members of the default record in their fixed order, each with its default text as
// the section's description gives it (keys in declaration order, ": " and ", " between
// the parts), written out here rather than taken from the record.
const std::vector<std::pair<std::string, std::string>>& default_members() {
  // Built on the first call and shared after that, so the returned reference stays valid. The
  // scratchDisks row uses the raw string delimiter j because its text holds a closing parenthesis
  // followed by a quote, which would end a plain raw string too early.
  static const std::vector<std::pair<std::string, std::string>> rows{
      {"general",
       R"({"colorPicker": "builtin", "imageInterpolation": "bicubicAutomatic", "beepWhenDone": false, "exportClipboard": true, "resizeImageDuringPlace": true, "alwaysCreateSmartObjectsWhenPlacing": true, "zoomWithScrollWheel": false, "animatedZoom": true, "zoomResizesWindows": false, "useLegacyFreeTransform": false, "autoShowHomeScreen": true})"},
      {"interface",
       R"({"theme": "proMedium", "appearanceMode": "dark", "darkTheme": "proMedium", "lightTheme": "studioLight", "favoriteThemes": [], "canvasColor": "default", "canvasCustomColor": "#282828", "showCanvasDots": true, "canvasBorder": "dropShadow", "uiScale": "auto", "language": "auto", "uiFontSize": "small", "showChannelsInColor": false, "dynamicColorSliders": true, "showMenuColors": true, "showTooltips": true, "showBoundingBoxWhenDraggingLayer": false, "systemTitleBar": false, "notificationAutoHide": true, "notificationDurationSeconds": 6})"},
      {"workspace",
       R"({"autoCollapseIconPanels": false, "autoShowHiddenPanels": true, "openDocumentsAsTabs": true, "enableFloatingDocumentWindowDocking": true, "largeTabs": false, "enableNarrowOptionsBar": false, "rememberWorkspaceChanges": true})"},
      {"tools",
       R"({"showTooltips": true, "useShiftKeyForToolSwitch": false, "zoomClickedPointToCenter": false, "enableFlickPanning": true, "varyRoundBrushHardnessOnHud": true, "snapVectorToolsAndTransformsToPixelGrid": true, "showTransformationValues": true, "showHighlightOnRollover": true, "overscroll": true, "doubleClickLayerMaskLaunchesSelectAndMask": true, "rightClickWithPaintingTools": "brushPicker", "useTabletPressure": true, "pressureCurve": [[0.0, 0.0], [1.0, 1.0]]})"},
      {"historyLog",
       R"({"enabled": false, "destination": "metadata", "filePath": "", "detail": "concise"})"},
      {"fileHandling",
       R"({"imagePreviews": "always", "lowercaseExtension": true, "saveInBackground": true, "autosave": true, "autosaveMinutes": 10, "recoverOnLaunch": true, "ignoreExifProfileTag": false, "askBeforeSavingLayeredTiff": true, "maximizePsdCompatibility": "always", "rasterizeSvgGroupsDeeperThan": 100, "recentFileCount": 20, "recentFiles": []})"},
      {"export",
       R"({"quickExportFormat": "png", "quickExportLocation": "ask", "jpegQuality": 85, "webpLossless": true, "webpQuality": 85, "metadata": "copyright", "convertToSrgb": true})"},
      {"performance",
       R"({"memoryUsageMb": 8192, "historyStates": 50, "cacheLevels": 4, "cacheTileSize": 8192, "useGpu": true, "renderingMode": null, "gpuBackend": "auto", "lowResolutionPreviews": true, "linuxDisplayServer": "auto", "effectCacheMb": 768, "legacyCompositing": false})"},
      {"scratchDisks",
       R"j({"disks": [{"path": "(system temp)", "enabled": true}]})j"},
      {"cursors",
       R"({"painting": "normalTip", "showCrosshairInBrushTip": false, "showOnlyCrosshairWhilePainting": false, "other": "standard", "brushPreviewColor": "#ff0000"})"},
      {"transparencyAndGamut",
       R"({"gridSize": "medium", "gridColors": "light", "customLight": "#ffffff", "customDark": "#cccccc", "gamutWarningColor": "#808080", "gamutWarningOpacity": 100})"},
      {"unitsAndRulers",
       R"({"rulers": "pixels", "typeUnits": "points", "columnWidth": 180.0, "gutter": 12.0, "printResolution": 300.0, "screenResolution": 72.0, "pointSize": "postScript", "showRulers": false})"},
      {"guidesGridAndSlices",
       R"({"guideColor": "#4affff", "guideStyle": "lines", "smartGuideColor": "#ff00ff", "gridColor": "#8c8c8c", "gridStyle": "lines", "gridlineEvery": 1.0, "gridUnit": "inches", "subdivisions": 4, "sliceColor": "#38b5ff", "showSliceNumbers": true})"},
      {"plugIns",
       R"({"useAdditionalPluginsFolder": false, "additionalPluginsFolder": "", "showExtensionPanels": true, "allowScriptsToConnect": false, "generatorEnabled": false})"},
      {"type",
       R"({"smartQuotes": true, "missingGlyphProtection": true, "showFontNamesInEnglish": true, "useEscToCommit": true, "textEngine": "worldReady", "fontPreview": "medium", "fillNewTypeLayersWithPlaceholder": true, "recentFonts": 10})"},
      {"enhancedControls",
       R"({"scrubbySliderAcceleration": true, "touchGestures": true, "zoomWithTrackpadPinch": true, "rotateViewWithTrackpad": false})"},
      {"rawDefaults",
       R"({"colorSpace": "adobeRgb", "bitDepth": "16", "resolution": 300.0, "sharpenFor": "none", "openAsSmartObject": false, "applyAutoTone": false, "openInCameraRaw": true})"},
      {"integrations",
       R"({"allowAgentControl": true, "controlPort": 0})"},
      {"shortcuts", "{}"},
      {"menus",
       R"({"hidden": [], "colors": {}})"},
      {"toolbar",
       R"({"hidden": [], "order": []})"},
      {"userDictionary", "[]"},
      {"workspaces", "{}"},
      {"workspaceLocked", "false"},
      {"panelLayout", "null"},
      {"dialogs", "{}"},
      {"brushPicker", "null"},
      {"toolOptions", "null"},
      {"scriptEvents", R"({"enabled":false,"bindings":[]})"},
  };
  return rows;
}

// The section members with the type names their messages use.
const std::vector<std::pair<std::string, std::string>>& section_types() {
  // Twenty-one of the twenty-nine members are structs and stand here; the other eight are maps,
  // lists, a flag or free JSON values and follow other rules. The name can differ from the key, as
  // for type, which messages call TypePrefs.
  static const std::vector<std::pair<std::string, std::string>> rows{
      {"general", "General"},
      {"interface", "Interface"},
      {"workspace", "Workspace"},
      {"tools", "Tools"},
      {"historyLog", "HistoryLog"},
      {"fileHandling", "FileHandling"},
      {"export", "Export"},
      {"performance", "Performance"},
      {"scratchDisks", "ScratchDisks"},
      {"cursors", "Cursors"},
      {"transparencyAndGamut", "TransparencyAndGamut"},
      {"unitsAndRulers", "UnitsAndRulers"},
      {"guidesGridAndSlices", "GuidesGridAndSlices"},
      {"plugIns", "PlugIns"},
      {"type", "TypePrefs"},
      {"enhancedControls", "EnhancedControls"},
      {"rawDefaults", "RawDefaults"},
      {"integrations", "Integrations"},
      {"menus", "MenuCustomization"},
      {"toolbar", "ToolbarCustomization"},
      {"scriptEvents", "ScriptEvents"},
  };
  return rows;
}

// A record with every collection member filled: texts with escapes and non-ASCII bytes,
// map keys out of order, duplicates in the dictionary, JSON values of every kind. Floats
// stay within the range that every writer prints without an exponent.
Preferences filled() {
  Preferences p;
  // Added with file.open before edit.undo, so a writer that kept the insertion order would be
  // noticed. The last key starts with byte 0xc3 and sorts after every ASCII key.
  p.shortcuts = {{"file.open", "Cmd+O"},
                 {"edit.undo", ""},
                 {"layer.new", "Cmd+Shift+N"},
                 {"\xc3\xa9t\xc3\xa9", "Ctrl+\xc3\x89"}};
  // zeta stands twice and out of order, since the list must keep both. The tab, the quote, the
  // backslash and the control byte 0x01 each need an escape in JSON, while the two bytes of the
  // non-ASCII letter are written as they are.
  p.user_dictionary = {"zeta", "alpha", "zeta", "na\xc3\xafve", "tab\there", "q\"b\\s", "\x01"};
  p.workspaces["Painting"] = parse(R"({"panels": [1, 2, 3], "dock": {"b": true, "a": null}})");
  p.workspaces["Empty"] = json::Object{};
  p.workspace_locked = true;
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit integer, and would lose digits
  // if it passed through a double. 0.10000000149011612 is the float 0.1f written as a double, so
  // it needs all its digits, and 300.0 must not shrink to 300.
  p.panel_layout =
      parse(R"([5, -3, 300.0, 0.10000000149011612, "x", null, [], {}, 18446744073709551615])");
  p.dialogs["file.new"] =
      parse(R"({"width": 1920, "height": 1080, "resolution": 72.0, "name": "Untitled-1"})");
  p.dialogs["filter.gaussianBlur"] = parse(R"({"radius": 2.5, "preview": false})");
  p.brush_picker = parse(R"({"showName": true, "scale": 1.5})");
  p.tool_options = json::Value(-7);
  p.script_events.enabled = true;
  p.script_events.bindings = {parse(R"({"event": "open", "action": "Sharpen"})"), json::Value(7)};
  return p;
}

// The compact form of a JSON text, order kept: the blanks after ':' and ',' outside
// strings dropped.
std::string compact_of(std::string_view text) {
  // Walks the text once and remembers only whether it is inside a string. From {"a": 1, "b": "x,
  // y"} it makes {"a":1,"b":"x, y"}: the blank inside the string stays, because the test for
  // blanks is not reached there.
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // A backslash takes the next character with it, so the escaped quote in "q\"b" does not end
      // the string early.
      if (c == '\\' && i + 1 < text.size()) out += text[++i];
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    // out.back() is the last character kept, so several blanks after one comma all go. The empty()
    // test guards back() when the text begins with a blank.
    if (c == ' ' && !out.empty() && (out.back() == ':' || out.back() == ',')) continue;
    out += c;
  }
  return out;
}

TEST(PrefsRecord, DefaultHoldsEveryMemberInOrder) {
  std::string expected = "{";
  for (const auto& [key, value] : default_members()) {
    // The size is 1 as long as only the opening brace is there, which leaves out the comma before
    // the first member.
    if (expected.size() > 1) expected += ',';
    expected += '"' + key + "\":" + compact_of(value);
  }
  expected += '}';
  // A comparison of the full text, so it fixes the order of members and of the keys inside each
  // section, not just their values.
  EXPECT_EQ(Preferences::default_().compact_text(), expected);

  const json::Value v = Preferences::default_().to_json();
  ASSERT_TRUE(v.is_object());
  // With 29 members in the object and each of the 29 table keys found below, the object holds no
  // key that the table lacks.
  EXPECT_EQ(v.if_object()->size(), 29u);
  for (const auto& [key, value] : default_members()) {
    const json::Value* m = v.find(key);
    ASSERT_NE(m, nullptr) << key;
    EXPECT_EQ(*m, parse(value)) << key;
  }
}

TEST(PrefsRecord, DefaultIsOneRecord) {
  EXPECT_EQ(Preferences::default_(), Preferences::default_());
  EXPECT_EQ(Preferences::default_(), Preferences{});
  // Guards the two checks above: an operator== that returned true for everything would fail here.
  EXPECT_NE(filled(), Preferences::default_());
}

TEST(PrefsRecord, CloneSharesNothing) {
  const Preferences original = filled();
  Preferences copy = original.clone();
  ASSERT_EQ(copy, original);
  // The edits go down into the maps, the lists and the JSON values, since a copy that shared a
  // nested object or array would look equal until one side is changed in place.
  copy.shortcuts["file.open"] = "Cmd+Shift+O";
  copy.user_dictionary[0] = "eta";
  copy.dialogs["file.new"].if_object()->at("width") = json::Value(1);
  copy.workspaces["Painting"].if_object()->at("panels").if_array()->push_back(json::Value(4));
  *copy.panel_layout.if_array() = json::Array{};
  copy.script_events.bindings[0] = json::Value(nullptr);
  EXPECT_EQ(original, filled());
}

TEST(PrefsRecord, ArbitraryJsonValuesAreKeptUnchanged) {
  for (const char* text : {"[1, 2]", "5", "\"text\"", "true", "-0.5", "null", "{\"a\": {}}"}) {
    Preferences p;
    p.panel_layout = parse(text);
    p.tool_options = parse(text);
    p.brush_picker = parse(text);
    // Taken before the record is written and compared last, so it also shows that to_json and the
    // read back left p as it was.
    const Preferences copy = p.clone();
    auto back = Preferences::deserialize(p.to_json());
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message();
    EXPECT_EQ(*back, p) << text;
    // Compares with the text again instead of p, which would catch a value already changed when it
    // was stored in p.
    EXPECT_EQ(back->panel_layout, parse(text)) << text;
    EXPECT_EQ(copy, p) << text;
  }
}

TEST(PrefsJson, RoundTripsThroughEveryForm) {
  for (const Preferences& p : {Preferences::default_(), filled()}) {
    // No text is involved on this way; the next two add the compact text in declaration order and
    // the indented text in sorted order, and all three must give p back.
    auto from_value = Preferences::deserialize(p.to_json());
    ASSERT_TRUE(from_value.has_value()) << from_value.error().message();
    EXPECT_EQ(*from_value, p);

    auto from_compact = read_file_text(p.compact_text());
    ASSERT_TRUE(from_compact.has_value()) << from_compact.error().message();
    EXPECT_EQ(*from_compact, p);

    const std::string file = file_text(p.to_json());
    auto from_file = read_file_text(file);
    ASSERT_TRUE(from_file.has_value()) << from_file.error().message();
    EXPECT_EQ(*from_file, p);
    // Writing what was read gives the same text again.
    EXPECT_EQ(file_text(from_file->to_json()), file);
  }
}

TEST(PrefsJson, WrittenFormsBeginAndEndWithTheirOrder) {
  const Preferences p;
  const std::string file = file_text(p.to_json());
  EXPECT_TRUE(file.starts_with("{\n  \"brushPicker\": null,\n  \"cursors\": {\n    \"brushPreviewColor\"")) << file;
  // workspaces is last because the capital L of workspaceLocked is 0x4c, below the s at 0x73, and
  // workspace, a prefix of both, sorts before them. The text ends with the brace, without a
  // newline.
  EXPECT_TRUE(file.ends_with(",\n  \"workspaces\": {}\n}")) << file;
  const std::string compact = p.compact_text();
  EXPECT_TRUE(compact.starts_with(R"({"general":{"colorPicker":"builtin",)")) << compact;
  // The end of general directly followed by interface shows that sections keep their declaration
  // order; a sorted text would put guidesGridAndSlices after general.
  EXPECT_NE(compact.find(R"("autoShowHomeScreen":true},"interface":{"theme":)"), std::string::npos)
      << compact;
  EXPECT_TRUE(compact.ends_with(R"("scriptEvents":{"enabled":false,"bindings":[]}})")) << compact;
  // Maps list their keys in byte order in every form, whatever order they were added in;
  // lists keep their order and duplicates.
  const std::string filled_compact = filled().compact_text();
  EXPECT_NE(filled_compact.find(R"("shortcuts":{"edit.undo":"","file.open":"Cmd+O",)"
                                R"("layer.new":"Cmd+Shift+N",)"
                                "\"\xc3\xa9t\xc3\xa9\":\"Ctrl+\xc3\x89\"},"),
            std::string::npos)
      << filled_compact;
  EXPECT_NE(filled_compact.find(R"("userDictionary":["zeta","alpha","zeta",)"
                                "\"na\xc3\xafve\","
                                R"("tab\there","q\"b\\s","\u0001"],)"),
            std::string::npos)
      << filled_compact;
}

// ---- Reading rules --------------------------------------------------------------------------

struct ReadCase {
  std::string text;
  std::string error;  // empty: the text reads, giving the default record changed by `change`
  std::function<void(Preferences&)> change = [](Preferences&) {};
};

// Every row starts from a new default record, so members that the text does not name must be at
// their defaults. The message is matched in full, which also shows that a type error names no line
// or column.
void check_read(const ReadCase& c) {
  SCOPED_TRACE(c.text);
  auto r = read_file_text(c.text);
  if (!c.error.empty()) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error().message();
  Preferences expected;
  c.change(expected);
  EXPECT_EQ(*r, expected);
}

TEST(PrefsJson, ReadsPartialFilesWithDefaults) {
  // A key has to match exactly: General and workspacelocked are unknown, so their null and "yes"
  // are skipped where the real keys would refuse the file.
  const std::vector<ReadCase> cases{
      {"{}", ""},
      {" \n{ }\n ", ""},
      // Keys that are no member are skipped whatever their value.
      {R"({"version": 1, "foo": 1, "colorSettings": {"x": [1]}, "presets": null})", ""},
      {R"({"General": null, "workspacelocked": "yes", "": 0})", ""},
      // Unknown keys inside sections are skipped too; known ones change that field only.
      {R"({"general": {"beepWhenDone": true, "beep": false}})", "",
       [](Preferences& p) { p.general.beep_when_done = true; }},
      {R"({"scriptEvents": {"extra": [1, {}]}})", ""},
      {R"({"workspaceLocked": true})", "", [](Preferences& p) { p.workspace_locked = true; }},
      {R"({"userDictionary": ["b", "a", "b"]})", "",
       [](Preferences& p) {
         p.user_dictionary = {"b", "a", "b"};
       }},
      {R"({"shortcuts": {"file.open": "Cmd+O", "edit.undo": ""}})", "",
       [](Preferences& p) {
         p.shortcuts = {{"edit.undo", ""}, {"file.open", "Cmd+O"}};
       }},
      {R"({"scriptEvents": {"enabled": true}})", "",
       [](Preferences& p) { p.script_events.enabled = true; }},
      {R"({"scriptEvents": {"bindings": [{"event": "open"}, 3]}})", "",
       [](Preferences& p) {
         p.script_events.bindings = {parse(R"({"event": "open"})"), json::Value(3)};
       }},
      // The JSON-value members take anything, null included.
      {R"({"panelLayout": null})", ""},
      {R"({"panelLayout": 5})", "", [](Preferences& p) { p.panel_layout = json::Value(5); }},
      {R"({"toolOptions": []})", "", [](Preferences& p) { p.tool_options = json::Array{}; }},
      {R"({"brushPicker": "x"})", "", [](Preferences& p) { p.brush_picker = json::Value("x"); }},
      {R"({"dialogs": {"file.new": null, "a": 6.0}})", "",
       [](Preferences& p) {
         // A null under a dialog name is an entry with the value null, which is not the same
         // record as one without the name.
         p.dialogs["file.new"] = nullptr;
         p.dialogs["a"] = json::Value(6.0);
       }},
      {R"({"workspaces": {"W": [true]}})", "",
       [](Preferences& p) { p.workspaces["W"] = parse("[true]"); }},
      // A key repeated in one object counts with its last occurrence, at every level.
      {R"({"workspaceLocked": true, "workspaceLocked": false})", ""},
      {R"({"shortcuts": {"a": "1", "a": "2"}, "userDictionary": [], "userDictionary": ["w"]})", "",
       [](Preferences& p) {
         p.shortcuts = {{"a", "2"}};
         p.user_dictionary = {"w"};
       }},
  };
  for (const ReadCase& c : cases) check_read(c);
}

TEST(PrefsJson, RefusesWrongTypesWholly) {
  // A wrong kind gives an error for the whole file instead of a default for that member, so a
  // caller never gets a half-read record. In these rows null counts as a wrong kind as well; an
  // absent key is the way to ask for a default.
  const std::vector<ReadCase> cases{
      {"null", "invalid type: null, expected struct Preferences"},
      {"true", "invalid type: boolean `true`, expected struct Preferences"},
      {"5", "invalid type: integer `5`, expected struct Preferences"},
      {"\"prefs\"", "invalid type: string \"prefs\", expected struct Preferences"},
      {R"({"workspaceLocked": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"workspaceLocked": null})", "invalid type: null, expected a boolean"},
      {R"({"workspaceLocked": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"userDictionary": null})", "invalid type: null, expected a sequence"},
      {R"({"userDictionary": "word"})", "invalid type: string \"word\", expected a sequence"},
      {R"({"userDictionary": ["ok", 3]})", "invalid type: integer `3`, expected a string"},
      {R"({"shortcuts": []})", "invalid type: sequence, expected a map"},
      {R"({"shortcuts": null})", "invalid type: null, expected a map"},
      {R"({"shortcuts": {"file.open": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"shortcuts": {"file.open": null}})", "invalid type: null, expected a string"},
      {R"({"workspaces": null})", "invalid type: null, expected a map"},
      {R"({"dialogs": ["file.new"]})", "invalid type: sequence, expected a map"},
      {R"({"scriptEvents": {"enabled": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"scriptEvents": {"bindings": null}})", "invalid type: null, expected a sequence"},
      {R"({"scriptEvents": {"bindings": {}}})", "invalid type: map, expected a sequence"},
      // One bad member refuses the record even when the others read.
      {R"({"userDictionary": ["a"], "panelLayout": 1, "shortcuts": {"x": false}})",
       "invalid type: boolean `false`, expected a string"},
  };
  for (const ReadCase& c : cases) check_read(c);
}

TEST(PrefsJson, SectionsReadByTheSameRules) {
  // Each section goes through four wrong kinds and two objects. For the key type with null, the
  // expected text is "invalid type: null, expected struct TypePrefs".
  for (const auto& [key, type] : section_types()) {
    SCOPED_TRACE(key);
    const std::string struct_name = "struct " + type;
    check_read({"{\"" + key + "\": null}", "invalid type: null, expected " + struct_name});
    check_read({"{\"" + key + "\": 5}", "invalid type: integer `5`, expected " + struct_name});
    check_read({"{\"" + key + "\": \"x\"}", "invalid type: string \"x\", expected " + struct_name});
    check_read(
        {"{\"" + key + "\": true}", "invalid type: boolean `true`, expected " + struct_name});
    // An object reads with every absent key at its default and unknown keys skipped.
    check_read({"{\"" + key + "\": {}}", ""});
    check_read({"{\"" + key + "\": {\"noSuchKey\": [null, {\"a\": 1}]}}", ""});
  }
}

TEST(PrefsJson, TextThatIsNotJsonIsRefusedWithItsPosition) {
  // The texts cover empty input, input that ends early, a missing value or colon, a trailing
  // comma, text after the value, a byte that is not UTF-8, a cut-off literal and single quotes.
  // The list [1,] must fail for its comma, before its kind is judged.
  for (const char* text : {"", "   ", "{", "{\"general\": }", "{} x", "{\"a\" 1}", "[1,]",
                           "{\"userDictionary\": [\"\xff\"]}", "nul", "{'a': 1}"}) {
    SCOPED_TRACE(text);
    auto r = read_file_text(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_GT(r.error().line, 0u);
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
  }
}

// Nesting counts every array and object from the top-level object on.
std::string nested_panel_layout(std::size_t depth) {
  // The outer object is one of the levels, so 128 gives 127 arrays. depth must be at least 2: with
  // 1 the key would have no value, and 0 would wrap around in the unsigned subtraction.
  const std::size_t arrays = depth - 1;
  return "{\"panelLayout\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(PrefsJson, NestingIsLimitedTo128Levels) {
  auto ok = read_file_text(nested_panel_layout(128));
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  // The deepest value is kept, written and read back unchanged.
  auto again = read_file_text(file_text(ok->to_json()));
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(*again, *ok);
  // 127 opening brackets followed at once by a closing one prove the exact depth, as the innermost
  // array is empty.
  EXPECT_NE(again->compact_text().find("\"panelLayout\":" + std::string(127, '[') + "]"),
            std::string::npos);

  // The 129th opening bracket is refused where it stands: after {"panelLayout": (15
  // bytes) and 127 brackets.
  auto deep = read_file_text(nested_panel_layout(129));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 143");

  // Far deeper input is refused the same way, without exhausting the stack.
  auto deeper = read_file_text(std::string(1'000'000, '['));
  ASSERT_FALSE(deeper.has_value());
  // Without the outer object the brackets alone count, so the 129th is the one refused. The absent
  // closing brackets play no part, as reading stops long before the end of the text.
  EXPECT_EQ(deeper.error().message(), "recursion limit exceeded at line 1 column 129");
}

// ---- The file text against Python's json module -------------------------------------------

constexpr const char* kPython = "/usr/bin/python3";

// Python's json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) of the JSON text
// in `compact`, through a temporary file; nullopt when Python fails.
std::optional<std::string> python_pretty(const std::string& compact) {
  // The process id keeps test processes that run side by side apart, and the counter separates
  // calls within one process.
  static int counter = 0;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("brevanto-prefs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".json");
  {
    // The inner block closes the stream, which flushes it, before Python opens the file. Binary
    // mode keeps the bytes as they are.
    std::ofstream f(path, std::ios::binary);
    f << compact;
  }
  // The script stands in single quotes for the shell and so uses double quotes only. It writes
  // encoded bytes to sys.stdout.buffer, which keeps the locale's encoding out of the result, and
  // adds no newline at the end, since file_text has none either.
  const std::string cmd =
      std::string(kPython) +
      " -c 'import json, sys; v = json.load(open(sys.argv[1], encoding=\"utf-8\")); "
      "sys.stdout.buffer.write(json.dumps(v, indent=2, sort_keys=True, "
      "ensure_ascii=False).encode(\"utf-8\"))' '" +
      path.string() + "'";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  }
  // pclose waits for the command and gives its exit status, so a Python error shows up as
  // non-zero. A popen that failed takes the same way out through -1.
  const int status = p ? pclose(p) : -1;
  // Removed only after Python is done with it, and ahead of the status test, so a failed run
  // leaves no file behind.
  std::filesystem::remove(path);
  if (status != 0) return std::nullopt;
  return out;
}

TEST(PrefsJson, FileTextMatchesPythonsIndentedSortedForm) {
  if (!std::filesystem::exists(kPython))
    BREVANTO_TOOL_MISSING() << kPython << " is not installed: no outside oracle for the file text";
  for (const Preferences& p : {Preferences::default_(), filled()}) {
    const json::Value v = p.to_json();
    const auto expected = python_pretty(json::write_compact(v));
    ASSERT_TRUE(expected.has_value()) << "python3 failed";
    // Python sorts keys by code point, which is the same order as that of the UTF-8 bytes, so the
    // non-ASCII shortcut key of filled() lands in the same place. Number texts must agree as well,
    // such as 0.10000000149011612.
    EXPECT_EQ(file_text(v), *expected);
    // The compact text in declaration order reads to the same value.
    const auto from_compact = python_pretty(p.compact_text());
    ASSERT_TRUE(from_compact.has_value()) << "python3 failed";
    // The members go in unsorted here and Python sorts them, so equal output shows that
    // compact_text and to_json carry the same content.
    EXPECT_EQ(file_text(v), *from_compact);
  }
}

}  // namespace prefs_test
}  // namespace brevanto::prefs
