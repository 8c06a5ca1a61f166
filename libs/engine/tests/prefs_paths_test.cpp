// Dotted paths into the preferences, the validation tables, colour texts, the number
// formatter and canonical shortcut texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/shortcut.hpp"

namespace brevanto::prefs {
namespace prefs_paths_test {

// Gives later tests a value rather than an optional. A bad literal is reported with its text and
// replaced by a null value, so the calling test runs on; the fatal ASSERT macros cannot be used
// here because they return nothing from the function.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Every "section.key" path of the default record (the sections' direct fields).
std::vector<std::string> field_paths() {
  // Goes one level down: a nested map such as `menus.colors` comes out as one path, and its own
  // keys are not followed.
  std::vector<std::string> out;
  // Kept in a named variable because the loop below reads through a pointer into it; a temporary
  // would be gone before the first pass.
  const json::Value v = Preferences::default_().to_json();
  // Top-level members that are not objects, such as a plain flag, have no section and add no path.
  // The document itself must be an object, since the pointer is used unchecked.
  for (const auto& [member, value] : *v.if_object())
    if (const json::Object* o = value.if_object())
      for (const auto& [key, field] : *o) out.push_back(member + "." + key);
  return out;
}

// The range table as the preference descriptions give it.
const std::map<std::string, std::pair<double, double>>& range_rows() {
  // Built on the first call and shared after that. Callers compare an iterator from one call with
  // `end()` from another, which is valid only because both calls return the same map.
  static const std::map<std::string, std::pair<double, double>> rows{
      {"type.recentFonts", {0, 50}},
      {"export.jpegQuality", {1, 100}},
      {"export.webpQuality", {1, 100}},
      {"unitsAndRulers.gutter", {0, 10000}},
      {"unitsAndRulers.columnWidth", {0, 10000}},
      {"unitsAndRulers.printResolution", {1, 10000}},
      {"unitsAndRulers.screenResolution", {1, 10000}},
      {"rawDefaults.resolution", {1, 10000}},
      {"performance.cacheLevels", {1, 8}},
      {"performance.memoryUsageMb", {256, 1048576}},
      {"performance.effectCacheMb", {16, 65536}},
      {"performance.historyStates", {1, 1000}},
      {"performance.cacheTileSize", {256, 16384}},
      {"integrations.controlPort", {0, 65535}},
      {"fileHandling.autosaveMinutes", {1, 240}},
      {"fileHandling.recentFileCount", {0, 100}},
      {"fileHandling.rasterizeSvgGroupsDeeperThan", {0, 100}},
      {"guidesGridAndSlices.subdivisions", {1, 100}},
      {"guidesGridAndSlices.gridlineEvery", {0.001, 10000}},
      {"interface.notificationDurationSeconds", {1, 120}},
      {"transparencyAndGamut.gamutWarningOpacity", {1, 100}},
  };
  return rows;
}

// The choices table, ids joined by "|".
const std::map<std::string, std::string>& choice_rows() {
  // The order of the ids matters, not just the set: the test joins what `choices` returns in its
  // own order and compares the whole text. Numbers such as `8|16` are texts here too.
  static const std::map<std::string, std::string> rows{
      {"general.colorPicker", "builtin|system"},
      {"general.imageInterpolation",
       "bicubicAutomatic|nearestNeighbor|bilinear|bicubic|bicubicSmoother|bicubicSharper|"
       "preserveDetails"},
      {"interface.theme",
       "pro|proMedium|proLightGray|proLight|studio|studioLight|classic|solarizedDark|adwaita|"
       "adwaitaDark|breezeLight|breezeDark"},
      {"interface.appearanceMode", "auto|dark|light"},
      {"interface.darkTheme", "pro|proMedium|studio|solarizedDark|adwaitaDark|breezeDark"},
      {"interface.lightTheme", "studioLight|proLightGray|proLight|classic|adwaita|breezeLight"},
      {"interface.canvasColor", "default|black|darkGray|mediumGray|lightGray|custom"},
      {"interface.canvasBorder", "dropShadow|line|none"},
      {"interface.uiScale", "auto|75|80|85|90|95|100|125|150|175|200|250|300"},
      {"interface.uiFontSize", "tiny|small|medium|large"},
      {"tools.rightClickWithPaintingTools", "brushPicker|erase"},
      {"historyLog.destination", "metadata|textFile|both"},
      {"historyLog.detail", "sessionsOnly|concise|detailed"},
      {"fileHandling.imagePreviews", "always|never|ask"},
      {"fileHandling.maximizePsdCompatibility", "always|never|ask"},
      {"export.quickExportFormat", "png|jpg|gif|webp"},
      {"export.quickExportLocation", "ask|sameFolder"},
      {"export.metadata", "none|copyright|all"},
      {"performance.renderingMode", "auto|gpu|cpu"},
      {"performance.gpuBackend", "auto|vulkan|dx12|metal|gl|cpu"},
      {"performance.linuxDisplayServer", "auto|x11"},
      {"cursors.painting", "standard|precise|normalTip|fullSizeTip"},
      {"cursors.other", "standard|precise"},
      {"transparencyAndGamut.gridSize", "none|small|medium|large"},
      {"transparencyAndGamut.gridColors",
       "light|medium|dark|red|orange|green|blue|purple|custom"},
      {"unitsAndRulers.rulers", "pixels|inches|cm|mm|points|picas|percent"},
      {"unitsAndRulers.typeUnits", "points|pixels|mm"},
      {"unitsAndRulers.pointSize", "postScript|traditional"},
      {"guidesGridAndSlices.guideStyle", "lines|dashedLines|dots"},
      {"guidesGridAndSlices.gridStyle", "lines|dashedLines|dots"},
      {"guidesGridAndSlices.gridUnit", "pixels|inches|cm|mm|points|picas|percent"},
      {"type.textEngine", "modern|eastAsian|worldReady"},
      {"type.fontPreview", "off|small|medium|large|extraLarge|huge"},
      {"rawDefaults.colorSpace", "srgb|adobeRgb|proPhoto|displayP3"},
      {"rawDefaults.bitDepth", "8|16"},
      {"rawDefaults.sharpenFor", "none|screen|glossy|matte"},
  };
  return rows;
}

// The tables generated from the field lists hold exactly the published rows: every field
// of the record is looked up, so a range or an id list on a field that has none shows too.
TEST(PrefsPaths, TablesAreExactlyThePublishedOnes) {
  // Count the rows that were met. The loop visits fields of the record, so a row whose path
  // matches no field would go unnoticed without comparing these counts with the table sizes at the
  // end.
  std::size_t ranged = 0, chosen = 0;
  for (const std::string& path : field_paths()) {
    SCOPED_TRACE(path);
    const auto r = range(path);
    const auto row = range_rows().find(path);
    if (row == range_rows().end()) {
      EXPECT_FALSE(r.has_value());
    } else {
      ++ranged;
      // Fatal, because the next line dereferences the optional.
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, row->second);
    }
    std::string ids;
    // Puts the separator before each id but the first, so `auto`, `x11` becomes `auto|x11`. A
    // field without choices leaves the text empty, which is what the branch without a row expects.
    for (std::string_view id : choices(path)) ids += (ids.empty() ? "" : "|") + std::string(id);
    const auto crow = choice_rows().find(path);
    if (crow == choice_rows().end()) {
      EXPECT_EQ(ids, "");
    } else {
      ++chosen;
      EXPECT_EQ(ids, crow->second);
    }
  }
  // A misspelt or stale row leaves the count one short of the table size and fails here.
  EXPECT_EQ(ranged, range_rows().size());
  EXPECT_EQ(chosen, choice_rows().size());
  // Paths outside the loop above or easily mistaken: a whole section has no range, a list of
  // themes has no choices although each element is a theme, and the empty path gives an empty
  // list.
  EXPECT_FALSE(range("performance"));
  EXPECT_TRUE(choices("interface.favoriteThemes").empty());
  EXPECT_TRUE(choices("").empty());
}

// Checks `is_color` both ways: the fields of the default record it picks must be exactly the
// listed ones, and hand-written paths then show how much of a path counts.
TEST(PrefsPaths, ColourPathsFollowTheLastSegment) {
  const std::vector<std::string> colours{
      "interface.canvasCustomColor", "cursors.brushPreviewColor",
      "transparencyAndGamut.customLight", "transparencyAndGamut.customDark",
      "transparencyAndGamut.gamutWarningColor", "guidesGridAndSlices.guideColor",
      "guidesGridAndSlices.smartGuideColor", "guidesGridAndSlices.gridColor",
      "guidesGridAndSlices.sliceColor"};
  std::vector<std::string> found;
  for (const std::string& p : field_paths())
    if (is_color(p)) found.push_back(p);
  // Both lists are sorted because the paths come in the order of the record's members, which is
  // not what is being tested.
  std::sort(found.begin(), found.end());
  std::vector<std::string> want = colours;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(found, want);
  // The last segment is enough, with no section or with one that does not exist.
  EXPECT_TRUE(is_color("gridColor"));
  EXPECT_TRUE(is_color("any.where.sliceColor"));
  // The segment must match as a whole: `gridColors` names a choice of colour sets, not a colour.
  EXPECT_FALSE(is_color("transparencyAndGamut.gridColors"));
  // Under `shortcuts` and `menus` a colour name at the end does not count. Keys in those maps are
  // free ids, so an id that happens to end in `gridColor` must not have its value treated as a
  // colour.
  EXPECT_FALSE(is_color("shortcuts.gridColor"));
  EXPECT_FALSE(is_color("menus.colors.guideColor"));
  EXPECT_FALSE(is_color("menus.guideColor"));
}

TEST(PrefsPaths, HexColoursAndDecimals) {
  using Rgb = std::array<std::uint8_t, 3>;
  // Outer white space is dropped, Unicode spaces included, then any leading `#` signs, and exactly
  // six hex digits of either case must remain. So ` \t##0A0b0C\n` gives 10, 11, 12, while three,
  // seven or eight digits, or a space after the `#`, give nothing.
  const std::vector<std::pair<std::string, std::optional<Rgb>>> hex{
      {"#ff0000", Rgb{255, 0, 0}},
      {"ff0000", Rgb{255, 0, 0}},
      {" \t##0A0b0C\n", Rgb{10, 11, 12}},
      {"\xc2\xa0#123456\xe3\x80\x80", Rgb{0x12, 0x34, 0x56}},  // no-break and ideographic space
      {"#ff00000", std::nullopt},
      {"#f00", std::nullopt},
      {"#ff00g0", std::nullopt},
      {"# ff0000", std::nullopt},
      {"", std::nullopt},
      {"#ff0000ff", std::nullopt},
  };
  for (const auto& [text, want] : hex) EXPECT_EQ(parse_hex(text), want) << text;

  // Each row is places, number, text. Halves round away from zero (2.5 to 3, -2.5 to -3, 0.25 to
  // 0.3), and trailing zeros after the point go while those of the whole part stay (1500). A
  // result that rounds to zero loses its sign, so -0.001 at two places is `0`.
  const std::vector<std::tuple<std::uint32_t, double, std::string>> dec{
      {2, 3.14159, "3.14"}, {2, 2.5, "2.5"},     {2, 1.0, "1"},      {1, 2.96, "3"},
      {0, 2.5, "3"},        {0, -2.5, "-3"},     {2, -0.001, "0"},   {0, 1500.0, "1500"},
      {3, -0.0, "0"},       {1, 0.25, "0.3"},    {2, 100.0, "100"},  {0, -0.4, "0"},
      {2, std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {2, std::numeric_limits<double>::infinity(), "inf"},
      {2, -std::numeric_limits<double>::infinity(), "-inf"},
      // Decided on the exact value: 589.915 is 589.91499999999996..., which x * 100 rounds
      // up to the half; a carry runs through the nines.
      {2, 589.915, "589.91"}, {2, 1.005, "1"},   {1, 9.96, "10"},    {2, -999.995, "-1000"},
  };
  for (const auto& [d, x, want] : dec) EXPECT_EQ(fmt_decimals(d, x), want) << d << " " << x;
}

// Counts of places beyond any double's exact expansion print that whole expansion (the
// exact value, from Python's decimal.Decimal(0.1)); a count near 2^31 asks for no more.
TEST(PrefsPaths, FmtDecimalsBeyondADoublesDigits) {
  // This has 55 places, fewer than the smallest count tried below, so every count must give the
  // same text without padding zeros.
  const std::string exact = "0.1000000000000000055511151231257827021181583404541015625";
  // The last two counts are the largest signed and unsigned 32-bit values, where adding to the
  // count or storing it in a signed integer would overflow.
  for (const std::uint32_t d : {1000u, 70000u, 2147483647u, 4294967295u})
    EXPECT_EQ(fmt_decimals(d, 0.1), exact) << d;
  // A whole number has no fraction to expand, so even a huge count yields no point and no zeros.
  EXPECT_EQ(fmt_decimals(2147483647u, -3.0), "-3");
}

TEST(PrefsPaths, ShortcutsTakeOneCanonicalForm) {
  // Modifiers are accepted in any case, order and spelling, written once each as Cmd, Ctrl, Alt,
  // Shift, with the key last even if it came first (`z+cmd`). A key name gets a capital first
  // letter and small ones after it, so `pageUp` becomes `Pageup`.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"cmd+shift+n", "Cmd+Shift+N"},
      {"Shift+Command+N", "Cmd+Shift+N"},
      {"SHIFT+META+ALT+CTRL+k", "Cmd+Ctrl+Alt+Shift+K"},
      {"super+control+opt+x", "Cmd+Ctrl+Alt+X"},
      {"option+x", "Alt+X"},
      {"\xe2\x8c\x98\xe2\x87\xa7+x", std::nullopt},  // two glyphs in one piece: no modifier
      {"\xe2\x8c\x98+\xe2\x87\xa7+\xe2\x8c\xa5+\xe2\x8c\x83+x", "Cmd+Ctrl+Alt+Shift+X"},
      {"  f12  ", "F12"},
      {"ctrl+F7", "Ctrl+F7"},
      {"ctrl+f", "Ctrl+F"},
      {"fx", "Fx"},
      {"SPACE", "Space"},
      {"cmd+pageUp", "Cmd+Pageup"},
      {"cmd+[", "Cmd+["},
      {"cmd+1abc", "Cmd+1abc"},
      {"\xc3\xa9", "\xc3\x89"},
      {"cmd+\xc3\x9f", "Cmd+SS"},  // full upper-casing: sharp s becomes two letters
      {"cmd++", "Cmd++"},
      {"+", "+"},
      {"Shift+cmd+shift+z", "Cmd+Shift+Z"},
      {"z+cmd", "Cmd+Z"},
      {"cmd+", std::nullopt},
      {"cmd+shift", std::nullopt},
      {"a+b", std::nullopt},
      {"cmd+a++", std::nullopt},
      {"cmd + a", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  // Refused texts have no key (`cmd+shift`), two keys (`a+b`), or spaces around an inner plus;
  // outer spaces are trimmed. A plus can itself be the key: `cmd++` is Cmd and `+`, but `cmd+a++`
  // would have both `a` and `+` as keys.
  for (const auto& [text, want] : cases) EXPECT_EQ(normalize_shortcut(text), want) << text;
}

TEST(PrefsPaths, GetAndSetWalkTheValue) {
  // The maps hold keys that contain dots and one that is empty, so the lookups below show where
  // splitting at dots stops.
  json::Value root = parse(
      R"({"general": {"colorPicker": "builtin"}, "shortcuts": {"file.open": "Cmd+O", "": "X"},
          "menus": {"colors": {"a.b": "red"}}, "workspaceLocked": false})");
  // Compares addresses: the empty path yields the root itself, not a copy.
  EXPECT_EQ(get_path(root, ""), &root);
  ASSERT_NE(get_path(root, "shortcuts.file.open"), nullptr);
  // Below `shortcuts` the rest of the path is one key, so this finds the member `file.open` rather
  // than an `open` inside `file`. With nothing after the dot the key is empty, which finds `X` on
  // the next line.
  EXPECT_EQ(*get_path(root, "shortcuts.file.open"), json::Value("Cmd+O"));
  EXPECT_EQ(*get_path(root, "shortcuts."), json::Value("X"));
  EXPECT_EQ(*get_path(root, "menus.colors.a.b"), json::Value("red"));
  // Reading takes an empty segment literally and finds no such member, whereas `set_path` below
  // skips empty segments in the same path.
  EXPECT_EQ(get_path(root, "general..colorPicker"), nullptr);
  EXPECT_EQ(get_path(root, "general."), nullptr);
  // A path that goes on past a text value gives null rather than the text.
  EXPECT_EQ(get_path(root, "general.colorPicker.x"), nullptr);
  EXPECT_EQ(*get_path(root, "workspaceLocked"), json::Value(false));

  struct SetCase {
    std::string path;
    std::string error;  // empty: succeeds
  };
  // New keys may be added only inside the two maps, `shortcuts` and `menus.colors`; elsewhere the
  // member must exist already. A path of nothing but dots counts as empty.
  const std::vector<SetCase> cases{
      {"", "empty path"},
      {".", "empty path"},
      {"general.noSuchKey", "unknown preference `general.noSuchKey`"},
      {"nope.x", "unknown preference `nope.x`"},
      {"general.colorPicker.x", "`general.colorPicker.x` is not inside a section"},
      {"workspaceLocked.x", "`workspaceLocked.x` is not inside a section"},
      {"general..colorPicker", ""},
      {".general.colorPicker.", ""},
      {"shortcuts.any.id", ""},
      {"menus.colors.new.id", ""},
      {"menus.new", "unknown preference `menus.new`"},
      {"workspaceLocked", ""},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one successful write from changing what the next case
    // finds.
    json::Value copy = root;
    // The same text is written everywhere, even over the `workspaceLocked` flag, and succeeds:
    // `set_path` looks at the path and leaves the type of the value to the typed record.
    auto st = set_path(copy, c.path, json::Value("v"));
    if (c.error.empty()) {
      EXPECT_TRUE(st.has_value()) << c.path << ": " << st.error();
    } else {
      ASSERT_FALSE(st.has_value()) << c.path;
      EXPECT_EQ(st.error(), c.error);
      // A refused path must leave the value untouched, with no half-made members on the way.
      EXPECT_EQ(copy, root) << c.path;
    }
  }
  // The loop checked only that the writes succeed; these lines check that they land where the
  // plain path reads them.
  json::Value copy = root;
  ASSERT_TRUE(set_path(copy, "general..colorPicker", json::Value(5)));
  EXPECT_EQ(*get_path(copy, "general.colorPicker"), json::Value(5));
  ASSERT_TRUE(set_path(copy, "shortcuts.any.id", json::Value("Cmd+K")));
  EXPECT_EQ(*get_path(copy, "shortcuts.any.id"), json::Value("Cmd+K"));

  // Here the map itself is wrong. A number or a list in its place is reported as not a map, but a
  // missing `colors` is an unknown preference and is not created.
  json::Value no_map = parse(R"({"shortcuts": 5, "menus": {}})");
  EXPECT_EQ(set_path(no_map, "shortcuts.a", json::Value(1)).error(), "`shortcuts` is not a map");
  EXPECT_EQ(set_path(no_map, "menus.colors.a", json::Value(1)).error(),
            "unknown preference `menus.colors.a`");
  no_map = parse(R"({"menus": {"colors": []}})");
  EXPECT_EQ(set_path(no_map, "menus.colors.a", json::Value(1)).error(),
            "`menus.colors` is not a map");
}

TEST(PrefsPaths, RecordSetStoresWhatPassesAndKeepsTheRecordOtherwise) {
  Preferences p;
  // 1000 is the upper end in the range table, so the bound itself is accepted.
  ASSERT_TRUE(p.set("performance.historyStates", json::Value(1000)));
  EXPECT_EQ(p.performance.history_states, 1000u);
  // A fraction passes the range and is refused by the typed record.
  Preferences before = p;
  auto st = p.set("performance.historyStates", json::Value(50.5));
  ASSERT_FALSE(st);
  // Only the start is compared; the reason after the colon comes from the typed record.
  EXPECT_TRUE(st.error().starts_with("invalid value for `performance.historyStates`: ")) << st.error();
  EXPECT_EQ(p, before);
  // Colour texts are stored as given.
  ASSERT_TRUE(p.set("guidesGridAndSlices.gridColor", json::Value("  ##ABCDEF ")));
  EXPECT_EQ(p.guides_grid_and_slices.grid_color, "  ##ABCDEF ");
  // Shortcuts: canonical form; null removes, also when there is nothing.
  ASSERT_TRUE(p.set("shortcuts.file.open", json::Value("shift+cmd+o")));
  EXPECT_EQ(p.shortcuts.at("file.open"), "Cmd+Shift+O");
  ASSERT_TRUE(p.set("shortcuts.file.open", json::Value()));
  EXPECT_FALSE(p.shortcuts.contains("file.open"));
  ASSERT_TRUE(p.set("shortcuts.file.open", json::Value()));
  // An empty text is not null: the entry stays with an empty value, where null would have removed
  // it.
  ASSERT_TRUE(p.set("shortcuts.edit.undo", json::Value("")));
  EXPECT_EQ(p.shortcuts.at("edit.undo"), "");
  // No rendering mode; then one.
  ASSERT_TRUE(p.set("performance.renderingMode", json::Value("gpu")));
  ASSERT_TRUE(p.set("performance.renderingMode", json::Value()));
  EXPECT_FALSE(p.performance.rendering_mode.has_value());
  // The pressure curve: stored as given, in order, repeated inputs allowed.
  ASSERT_TRUE(p.set("tools.pressureCurve", parse("[[0.5, 0.5], [0.5, 0.9]]")));
  EXPECT_EQ(p.tools.pressure_curve, (std::vector<PressurePoint>{{0.5f, 0.5f}, {0.5f, 0.9f}}));
  // Single-precision points are written widened to double precision in every form.
  ASSERT_TRUE(p.set("tools.pressureCurve", parse("[[0.1, 0], [1, 1]]")));
  EXPECT_NE(p.compact_text().find(R"("pressureCurve":[[0.10000000149011612,0.0],[1.0,1.0]])"),
            std::string::npos);
  EXPECT_NE(file_text(p.to_json()).find("0.10000000149011612"), std::string::npos);
  // Widening single to double precision is exact, so reading the long decimal and narrowing it
  // gives back the very same 0.1f.
  EXPECT_EQ(read_file_text(file_text(p.to_json()))->tools.pressure_curve[0][0], 0.1f);
  // Sixteen points that share one input are accepted as a curve, too.
  json::Array sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(parse("[0.25, 1]"));
  EXPECT_TRUE(p.set("tools.pressureCurve", json::Value(sixteen)));
  ASSERT_TRUE(p.set("interface.language", json::Value("pt-BR")));
  ASSERT_TRUE(p.set("interface.favoriteThemes", parse("[]")));
  ASSERT_TRUE(p.set("interface.favoriteThemes", parse(R"(["classic", "pro"])")));
  EXPECT_EQ(p.interface.favorite_themes, (std::vector<Theme>{Theme::Classic, Theme::Pro}));
  // The scale is one of the texts in the choices table, so it is set as `100` in quotes, not as a
  // number.
  ASSERT_TRUE(p.set("interface.uiScale", json::Value("100")));
  ASSERT_TRUE(p.set("general.colorPicker", json::Value("system")));
  EXPECT_EQ(p.get("general.colorPicker"), json::Value("system"));
  // A whole section is replaced through the typed record: missing keys take defaults.
  ASSERT_TRUE(p.set("general", parse(R"({"beepWhenDone": true})")));
  // It was set to `system` just above; the new section names only `beepWhenDone`, so the old
  // choice does not survive.
  EXPECT_EQ(p.general.color_picker, ColorPicker::Builtin);
  EXPECT_TRUE(p.general.beep_when_done);
}

TEST(PrefsPaths, ResetRestoresDefaultsByPath) {
  // Changes are spread over several sections so that each reset can be checked for what it leaves
  // alone as well as for what it restores.
  Preferences p;
  ASSERT_TRUE(p.set("general.beepWhenDone", json::Value(true)));
  ASSERT_TRUE(p.set("general.colorPicker", json::Value("system")));
  ASSERT_TRUE(p.set("export.jpegQuality", json::Value(10)));
  ASSERT_TRUE(p.set("shortcuts.file.open", json::Value("F2")));
  ASSERT_TRUE(p.set("shortcuts.edit.undo", json::Value("F3")));
  ASSERT_TRUE(p.set("menus.colors.layer.new", json::Value("red")));

  ASSERT_TRUE(p.reset("general.beepWhenDone"));
  EXPECT_FALSE(p.general.beep_when_done);
  // Resetting one field must not touch its neighbour in the same section.
  EXPECT_EQ(p.general.color_picker, ColorPicker::System);
  ASSERT_TRUE(p.reset("general"));
  EXPECT_EQ(p.general, General{});
  // The reset of `general` stops at that section; the quality of 10 stays until the whole record
  // is reset at the end.
  EXPECT_EQ(p.export_.jpeg_quality, 10u);
  ASSERT_TRUE(p.reset("shortcuts.file.open"));
  // Resetting a key that is not in the map succeeds, just as setting it to null does.
  ASSERT_TRUE(p.reset("shortcuts.nothing.here"));
  EXPECT_EQ(p.shortcuts, (TextMap{{"edit.undo", "F3"}}));
  // The default map has no such entry, so going back to the default means removing it.
  ASSERT_TRUE(p.reset("menus.colors.layer.new"));
  EXPECT_TRUE(p.menus.colors.empty());
  ASSERT_TRUE(p.reset("shortcuts"));
  EXPECT_TRUE(p.shortcuts.empty());
  // Taken after the resets above, to show that an unknown path reports an error and changes
  // nothing.
  const Preferences before = p;
  EXPECT_EQ(p.reset("nope").error(), "unknown preference `nope`");
  EXPECT_EQ(p.reset("general.nope").error(), "unknown preference `general.nope`");
  EXPECT_EQ(p, before);
  // The empty path means the whole record here, while `set_path` refuses it.
  ASSERT_TRUE(p.reset(""));
  EXPECT_EQ(p, Preferences::default_());
}

}  // namespace prefs_paths_test
}  // namespace brevanto::prefs
