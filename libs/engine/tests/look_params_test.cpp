// Color Lookup and Selective Color parameters: every message of their readers, the keys
// that win over others, the existing settings kept where keys are left out, and Color
// Lookup's "file" read only as a bounded regular file inside the session's read roots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/registry.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace look_params_test {

using edit_checks::parsed;

// Gives the reader's message, or an empty string when the parameters are accepted, so an expected
// "" below asserts success. With no `roots` passed, reading is allowed anywhere and a refused
// "file" has some cause other than its folder.
std::string look_error(std::string_view params, const adjust::ColorLookup* start = nullptr,
                       const file_cmds::ReadRoots& roots = file_cmds::kReadAnywhere) {
  auto r = adjust_cmds::lookup_from_params(parsed(params), start, roots);
  return r ? std::string() : r.error().message();
}

// The accepting counterpart of `look_error`: a refusal is recorded as a failure with its message,
// and a default look is returned so the rest of the test still runs. The message is read only in
// the failing branch of EXPECT_TRUE, where `r` does hold an error.
adjust::ColorLookup look(std::string_view params, const adjust::ColorLookup* start = nullptr) {
  auto r = adjust_cmds::lookup_from_params(parsed(params), start);
  EXPECT_TRUE(r) << params << ": " << r.error().message();
  return r ? *r : adjust::ColorLookup{};
}

// A 2-point .cube table that swaps red and blue.
constexpr std::string_view kSwapCube =
    "LUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so it is complete before the caller's next line reads it. Binary mode keeps the byte count
// equal to `text.size()`, which the size check on the reader relies on.
void write(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Turns a path into a JSON string literal, quotes and escapes included, so it can be spliced into
// raw parameter text without adding quotes around it.
std::string quoted(const std::filesystem::path& p) { return json::write_compact(json::Value(p.string())); }

// Compares whole messages, so a change of wording, quoting or number form in the reader shows up
// here. A bad value is refused rather than replaced by a default: look ids are case-sensitive
// ("Warm" is unknown while "warm" is accepted), and 0 or 1 does not pass for a flag.
TEST(ColorLookupParams, EveryMessageOfTheReader) {
  const std::string ids = "warm, cool, tealOrange, bleachBypass, fadedFilm, dayForNight, monoContrast, crossProcess";
  // `params` can be a view because it points at literals; `message` owns its text because one row
  // is built at run time from `ids`.
  struct Case {
    std::string_view params;
    std::string message;
  } cases[] = {
      {R"({"lut": "Warm"})", "invalid parameters for `colorLookup`: unknown look `Warm` (built-ins: " + ids + ")"},
      {R"({"lut": 3})", "invalid parameters for `colorLookup`: `lut` must be a string"},
      {R"({"fileName": true})", "invalid parameters for `colorLookup`: `fileName` must be a string"},
      {R"({"data": []})", "invalid parameters for `colorLookup`: `data` must be a string"},
      {R"({"file": 1})", "invalid parameters for `colorLookup`: `file` must be a string"},
      {R"({"interpolation": 0})", "invalid parameters for `colorLookup`: `interpolation` must be a string"},
      {R"({"interpolation": "nearest"})",
       "invalid parameters for `colorLookup`: `interpolation` must be \"trilinear\" or \"tetrahedral\", not `nearest`"},
      {R"({"tetrahedral": "yes"})", "invalid parameters for `colorLookup`: `tetrahedral` must be true or false"},
      {R"({"dither": 1})", "invalid parameters for `colorLookup`: `dither` must be true or false"},
      {R"({"file": "/missing-brevanto-look.cube"})", "invalid parameters for `colorLookup`: can't read /missing-brevanto-look.cube"},
      {R"({"data": "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n", "fileName": "/looks/Odd.cube"})",
       "invalid parameters for `colorLookup`: `Odd.cube` declares DOMAIN_MIN [0.0, 0.0, 0.0] / DOMAIN_MAX [1.0, 1.0, 2.0]: "
       "Color Lookup applies the plain 0..1 domain, so the look would shift; honouring a custom domain is not supported yet"},
  };
  for (const Case& c : cases) EXPECT_EQ(look_error(c.params), c.message) << c.params;
  // A parse failure of "data" is the parser's message unchanged.
  EXPECT_NE(look_error(R"({"data": "not a table"})"), "");
}

// Follows the settings through the reader: which source fills the table, where the name comes
// from, and what survives from the look passed as `start`.
TEST(ColorLookupParams, SourcesFlagsAndTheExistingLook) {
  const adjust::ColorLookup warm = look(R"({"lut": "warm"})");
  EXPECT_EQ(warm.name, "Warm Filter");
  EXPECT_EQ(warm.size, 33u);
  ASSERT_TRUE(warm.lut);
  // Three floats for each of 33 * 33 * 33 = 35937 grid nodes, 107811 in all.
  EXPECT_EQ(warm.lut->size(), 33u * 33u * 33u * 3u);

  // Both flags are set on the starting look so the checks after "none" can tell kept flags from
  // freshly defaulted ones.
  adjust::ColorLookup start = warm;
  start.tetrahedral = true;
  start.dither = true;
  // "none" drops the table together with its name and size but leaves the two flags as they were;
  // it is not a reset of the whole adjustment.
  const adjust::ColorLookup cleared = look(R"({"lut": "none"})", &start);
  EXPECT_EQ(cleared.name, "");
  EXPECT_FALSE(cleared.lut);
  EXPECT_EQ(cleared.size, 0u);
  EXPECT_TRUE(cleared.tetrahedral);
  EXPECT_TRUE(cleared.dither);
  EXPECT_EQ(look(R"({"lut": null})", &start), start);  // null is left out

  // The table text holds real line breaks, which JSON does not allow inside a string, so it goes
  // through the JSON writer to be escaped before it is spliced in.
  const std::string data = json::write_compact(json::Value(std::string(kSwapCube)));
  // The name is cut down to the last path component. Without "fileName" the look is called
  // "lut.cube", as the next check on the same data shows.
  const adjust::ColorLookup named = look(R"({"data": )" + data + R"(, "fileName": "/looks/Film Look.cube"})");
  EXPECT_EQ(named.name, "Film Look.cube");
  EXPECT_EQ(named.size, 2u);
  EXPECT_EQ(look(R"({"data": )" + data + "}").name, "lut.cube");
  // "data" wins over "lut".
  EXPECT_EQ(look(R"({"lut": "warm", "data": )" + data + "}").size, 2u);

  // The boolean key wins when both are given: "interpolation" alone turns tetrahedral on, but
  // "tetrahedral": false beside it turns it off again.
  EXPECT_FALSE(look(R"({"interpolation": "tetrahedral", "tetrahedral": false})").tetrahedral);
  EXPECT_TRUE(look(R"({"interpolation": "tetrahedral"})").tetrahedral);
  EXPECT_EQ(look(R"({"file": ""})", &warm), warm);  // an empty path is ignored

  // The size is asserted before indexing, because entries 0 and 7 are read directly. Those two pin
  // both ends of the list, and the order is the one the unknown-look message prints.
  const json::Value looks = adjust_cmds::list_looks();
  ASSERT_EQ(looks.if_array()->size(), 8u);
  EXPECT_EQ(json::write_compact((*looks.if_array())[0]), R"({"id":"warm","label":"Warm Filter"})");
  EXPECT_EQ(json::write_compact((*looks.if_array())[7]), R"({"id":"crossProcess","label":"Cross Process"})");
}

// The tone commands' family: its five rows in order with their labels, menus, shortcuts,
// recordability and enable tests; the listing answers with no document open and records
// nothing. (What the four tone commands do is tone_cmds_test.cpp's.)
TEST(ToneCommands, TheTableAndTheListing) {
  struct Row {
    std::string_view id, label;
    bool menu, recordable;
    std::string_view no_doc;  // the enable test's reason with no document open
  } rows[] = {
      {"image.adjustments.shadowsHighlights", "Shadows/Highlights\u2026", true, true, "no document open"},
      {"image.adjustments.replaceColor", "Replace Color\u2026", true, true, "no document open"},
      {"image.adjustments.matchColor", "Match Color\u2026", true, true, "no document open"},
      {"image.adjustments.hdrToning", "HDR Toning\u2026", true, true, "no document open"},
      {"image.adjustments.colorLookup.list", "List Color Lookup Looks", false, false, ""},
  };
  // The first row is found by id and the other four are expected right after it, so a command
  // registered between them, or a change of order, fails the test.
  const auto first = registry().position(rows[0].id);
  ASSERT_TRUE(first.has_value());
  // A session without a document, used for the enable tests and for running the listing.
  Session none;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.id);
    const CommandSpec& spec = registry().specs[*first + i];
    EXPECT_EQ(spec.id, r.id);
    EXPECT_EQ(spec.label, r.label);
    // A command shown in the menu carries a path of two entries, Image then Adjustments; the
    // listing carries an empty one. The entries are read only for rows with a menu, since indexing
    // an empty path would be out of bounds.
    EXPECT_EQ(spec.menu.size(), r.menu ? 2u : 0u);
    if (r.menu) {
      EXPECT_EQ(spec.menu[0], "Image");
      EXPECT_EQ(spec.menu[1], "Adjustments");
    }
    EXPECT_EQ(spec.shortcut, std::nullopt);
    EXPECT_EQ(spec.recordable, r.recordable);
    // The enable test returns a reason when the command is unavailable and nullopt when it may
    // run. Mapping nullopt to "" lets the listing's empty `no_doc` mean that it is enabled even
    // without a document.
    EXPECT_EQ(spec.enabled(none).value_or(""), r.no_doc);
  }
  // An unknown key does not make the listing fail, and the command's answer must equal what the
  // function returns directly.
  auto listed = edit_checks::run(none, "image.adjustments.colorLookup.list", parsed(R"({"ignored": 1})"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, adjust_cmds::list_looks());

  Session s;
  Document d = Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  // Both ids are copied out before the group and the document are moved away; they are then used
  // to choose the active layer in the session's document.
  const LayerId group_id = group.id, background_id = d.layers.front().id;
  d.layers.push_back(std::move(group));
  s.add_document(std::move(d));
  s.active_state()->active_layer = background_id;
  // Offset 1 is Replace Color. With a document open its enable test depends on the active layer's
  // kind: nullopt for the Background here, and for the group below a reason that names the kind.
  EXPECT_EQ(registry().specs[*first + 1].enabled(s), std::nullopt) << "the Background is a pixel layer";
  s.active_state()->active_layer = group_id;
  EXPECT_EQ(registry().specs[*first + 1].enabled(s),
            std::optional<std::string>("active layer is a Group layer, not a pixel layer"));
}

// Both .cube files hold the same valid table, so a refusal of one and not the other can only come
// from where it lies, not from its content.
TEST(ColorLookupParams, TheFileIsABoundedRegularFileInsideTheReadRoots) {
  brevanto::testing::TempDir dir("look-params");
  ASSERT_FALSE(dir.path.empty());
  std::filesystem::create_directory(dir.path / "allowed");
  std::filesystem::create_directory(dir.path / "other");
  const auto inside = dir.path / "allowed" / "swap.cube";
  const auto outside = dir.path / "other" / "swap.cube";
  write(inside, kSwapCube);
  write(outside, kSwapCube);
  // The link's own path lies inside the allowed folder while its target does not. A check that
  // compared path text alone would let it through; the refusal expected below needs the link to be
  // resolved.
  std::filesystem::create_symlink(outside, dir.path / "allowed" / "link.cube");
  // Only "allowed" is a root. Its sibling "other" shares the parent folder but is not covered.
  const file_cmds::ReadRoots roots = std::vector<std::string>{(dir.path / "allowed").string()};

  // "file" wins over "data" and "lut"; the name is the file's base name.
  EXPECT_EQ(look_error(R"({"lut": "warm", "file": )" + quoted(inside) + "}", nullptr, roots), "");
  // Reads the same parameters again to look at the result. Size 2 shows the table came from the
  // file, since the built-in "warm" look has size 33.
  auto read = adjust_cmds::lookup_from_params(parsed(R"({"lut": "warm", "file": )" + quoted(inside) + "}"), nullptr, roots);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "swap.cube");
  EXPECT_EQ(read->size, 2u);
  // Grid node (r, g, b) = (1, 0, 0) maps to blue: the table's second triple.
  EXPECT_EQ((std::array<float, 3>{(*read->lut)[3], (*read->lut)[4], (*read->lut)[5]}),
            (std::array<float, 3>{0.0f, 0.0f, 1.0f}));

  // Outside the roots, through a link leading out of them, a folder and a device: refused
  // with the fixed text, nothing of the system's answer echoed.
  for (const std::filesystem::path& p : {outside, dir.path / "allowed" / "link.cube"})
    EXPECT_EQ(look_error(R"({"file": )" + quoted(p) + "}", nullptr, roots),
              "invalid parameters for `colorLookup`: can't read " + p.string());
  // The same file is accepted once no roots limit the reader, which ties the refusal above to the
  // roots and not to the file.
  EXPECT_EQ(look_error(R"({"file": )" + quoted(outside) + "}"), "");  // no roots: anywhere
  // Even with reading allowed anywhere, a device is refused: /dev/zero opens normally but has no
  // end, so reading it to the end would not finish. The folder in the next check is refused with
  // the same text.
  EXPECT_EQ(look_error(R"({"file": "/dev/zero"})"), "invalid parameters for `colorLookup`: can't read /dev/zero");
  EXPECT_EQ(look_error(R"({"file": )" + quoted(dir.path) + "}"),
            "invalid parameters for `colorLookup`: can't read " + dir.path.string());

  // The reader itself: the reasons, and the size limit.
  EXPECT_EQ(file_cmds::read_input_file(roots, outside.string()).error(),
            "it lies outside the folders commands may read from");
  EXPECT_FALSE(file_cmds::read_input_file(file_cmds::kReadAnywhere, "/dev/zero"));
  // The table is 62 bytes, 14 for the size line and 8 lines of 6, so a limit of 10 refuses it. The
  // next call passes no limit and gets the whole text back.
  EXPECT_EQ(file_cmds::read_input_file(roots, inside.string(), 10).error(), "the file is larger than 10 bytes");
  EXPECT_EQ(file_cmds::read_input_file(roots, inside.string())->size(), kSwapCube.size());
  // An empty list of roots allows no folder at all. It is not the same as `kReadAnywhere`, so code
  // that builds a list and ends up with none refuses every path instead of opening up the disk.
  EXPECT_EQ(file_cmds::read_input_file(std::vector<std::string>{}, inside.string()).error(),
            "it lies outside the folders commands may read from");
}

// As `look_error`, for Selective Color: "" means accepted. A null start means there are no
// existing settings to build on.
std::string selective_error(std::string_view params) {
  auto r = adjust_cmds::selective_from_params(parsed(params), nullptr);
  return r ? std::string() : r.error().message();
}

// Returns the settings read on top of `start`, or defaults after recording a failure, so callers
// can compare the result directly.
adjust::SelectiveColor selective(std::string_view params, const adjust::SelectiveColor* start = nullptr) {
  auto r = adjust_cmds::selective_from_params(parsed(params), start);
  EXPECT_TRUE(r) << params << ": " << r.error().message();
  return r ? *r : adjust::SelectiveColor{};
}

// Ranges are stored by position in the order the unknown-range message lists them: reds 0, yellows
// 1, greens 2, cyans 3, blues 4, magentas 5, whites 6, neutrals 7, blacks 8. Each row holds cyan,
// magenta, yellow and black in that order.
TEST(SelectiveColorParams, TheRangesTheNamedRangeAndTheMethod) {
  adjust::SelectiveColor start;
  // Four different non-zero values in the blues row make it visible which single component an edit
  // replaced: "cyan": 20 with "colors": "blues" must give {20, 2, 3, 4}.
  start.adjustments[4] = {1, 2, 3, 4};
  using Row = std::array<float, 4>;
  // A whole-range array is applied first and the single components after it: reds [5, 5, 5, 5]
  // followed by "cyan": -5 for the named range gives {-5, 5, 5, 5}. Values are clamped to
  // -100..100, so 300 becomes 100, and 1e300, far outside the range of a float, still ends as 100.
  // A null array or component counts as left out.
  struct Case {
    std::string_view params;
    std::size_t range;
    Row want;
  } cases[] = {
      {R"({"colors": "blues", "cyan": 20})", 4, {20, 2, 3, 4}},
      {R"({"cyan": 20})", 4, {1, 2, 3, 4}},
      {R"({"reds": [10, -20, 300, 0]})", 0, {10, -20, 100, 0}},
      {R"({"reds": null})", 0, {0, 0, 0, 0}},
      {R"({"reds": [5, 5, 5, 5], "colors": "reds", "cyan": -5})", 0, {-5, 5, 5, 5}},
      {R"({"blacks": [1e300, -1e300, 0.5, 0], "colors": "blacks", "black": null})", 8, {100, -100, 0.5, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(selective(c.params, &start).adjustments[c.range], c.want) << c.params;
  // A component without "colors" has no range to go to, so nothing changes. This compares the
  // whole struct, where the matching case above looks at one row.
  EXPECT_EQ(selective(R"({"cyan": 20})", &start), start);
  // Parameters that are not an object are read as if no key were given: the start is kept, or
  // defaults are returned when there is none, as the next line checks for null.
  EXPECT_EQ(selective("[1]", &start), start);
  EXPECT_EQ(selective("null"), adjust::SelectiveColor{});

  // "relative" wins over "method" when both are present, whichever way they disagree in this
  // example: absolute is asked for by name, yet the flag keeps it relative.
  EXPECT_TRUE(selective(R"({"method": "absolute", "relative": true})").relative);
  // Switching the method changes how the numbers are applied, not the numbers themselves, so the
  // rows must come through untouched.
  const adjust::SelectiveColor switched = selective(R"({"method": "absolute"})", &start);
  EXPECT_FALSE(switched.relative);
  EXPECT_EQ(switched.adjustments, start.adjustments);

  const std::string pre = "invalid parameters for `selectiveColor`: ";
  // An array of the wrong length, or something other than an array, gets the message about 4
  // numbers. An array of the right length with a bad element gets "must be a number" under the
  // range's name, without saying which element.
  struct Refusal {
    std::string_view params;
    std::string message;
  } refusals[] = {
      {R"({"reds": [1, 2, 3]})", pre + "`reds` must be an array of 4 numbers [c, m, y, k]"},
      {R"({"greens": {"c": 1}})", pre + "`greens` must be an array of 4 numbers [c, m, y, k]"},
      {R"({"reds": [1, 2, "x", 4]})", pre + "`reds` must be a number"},
      {R"({"colors": "Reds"})",
       pre + "unknown range `Reds` (ranges: reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks)"},
      {R"({"colors": 2})", pre + "`colors` must be a string"},
      {R"({"method": "both"})", pre + "`method` must be \"relative\" or \"absolute\", not `both`"},
      {R"({"method": 1})", pre + "`method` must be a string"},
      {R"({"relative": "yes"})", pre + "`relative` must be true or false"},
      {R"({"colors": "reds", "magenta": "x"})", pre + "`magenta` must be a number"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(selective_error(r.params), r.message) << r.params;
}

// Goes through the general entry point, which picks the reader by the kind's name and wraps the
// result in the adjustment variant. `std::get` throws if the wrong kind is held, so each read also
// checks the choice of type.
TEST(SelectiveColorParams, TheAdjustmentReaderUsesTheKindsOwnReaders) {
  auto sel = adjust_params::from_params("selectiveColor", parsed(R"({"colors": "whites", "yellow": 7})"),
                                        std::nullopt, ColorMode::Rgb);
  ASSERT_TRUE(sel);
  // Whites are row 6 and yellow is the third component, hence {0, 0, 7, 0}.
  EXPECT_EQ(std::get<adjust::SelectiveColor>(sel->value).adjustments[6], (std::array<float, 4>{0, 0, 7, 0}));
  auto lk = adjust_params::from_params("colorLookup", parsed(R"({"lut": "cool"})"), std::nullopt, ColorMode::Rgb);
  ASSERT_TRUE(lk);
  EXPECT_EQ(std::get<adjust::ColorLookup>(lk->value).name, "Cool Filter");
  auto refused = adjust_params::from_params("colorLookup", parsed(R"({"lut": "x"})"), std::nullopt, ColorMode::Rgb);
  ASSERT_FALSE(refused);
}

}  // namespace look_params_test
}  // namespace brevanto

namespace brevanto {
namespace look_params_test {

// A .cube file applied by "image.adjustments.colorLookup" through dispatch: pixels that sit
// on the table's grid nodes take the node's entry (any interpolation gives the node there),
// within half an 8-bit level; the file is read within the session's read roots.
TEST(ColorLookupParams, ACubeFileAppliedByTheCommandGivesTheTablesColoursOnGridNodes) {
  // The table, the picture and the expected colours all use the same formula, so no interpolation
  // has to be modelled: on a node, the result is the table entry itself.
  brevanto::testing::TempDir dir("look-apply");
  ASSERT_FALSE(dir.path.empty());
  // An 18-point table of a made-up look, out = (g, 1 - r, (r + b) / 2), red fastest: its
  // nodes k / 17 are the 8-bit levels 15 k exactly.
  std::string cube = "TITLE \"made up\"\nLUT_3D_SIZE 18\n";
  // Every output channel mixes or swaps inputs differently, so exchanged axes or a blue-fastest
  // reading of the table would give wrong colours.
  auto entry = [](float r, float g, float b) { return std::array<float, 3>{g, 1.0f - r, (r + b) / 2.0f}; };
  // Blue is the outer loop and red the inner one because .cube entries are listed with red
  // changing fastest.
  for (int b = 0; b < 18; ++b)
    for (int g = 0; g < 18; ++g)
      for (int r = 0; r < 18; ++r) {
        const auto e = entry(r / 17.0f, g / 17.0f, b / 17.0f);
        // `std::to_string` writes six decimals, an error of up to 0.0000005 per entry, which the
        // small extra term in the tolerance below covers.
        cube += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + "\n";
      }
  const auto file = dir.path / "made up.cube";
  write(file, cube);

  // Grid-node pixels: the nodes 0, 7 and 17 per channel (levels 0, 105 and 255).
  constexpr PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, true};
  Document d = Document::create("d", 27, 1, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgb8);
  // A reference into `l`, so the pixels have to be written before `l` is moved into the document.
  Surface& px = l.content.get<Surface>();
  // Node 7 of 17 is 7 / 17 = 105 / 255, an exact 8-bit level. Storing the picture therefore moves
  // no pixel off its node.
  const int nodes[] = {0, 7, 17};
  const float node[] = {0.0f, 105.0f / 255.0f, 1.0f};
  // The pixel index is read as three base-3 digits, red lowest, which gives all 27 combinations.
  // For i = 5 red is node 17, green node 7 and blue node 0.
  for (int i = 0; i < 27; ++i) px.write_pixel(i, 0, std::array<float, 4>{node[i % 3], node[i / 3 % 3], node[i / 9], 1.0f});
  d.layers.push_back(std::move(l));
  Session s;
  s.add_document(std::move(d));
  // The command takes its allowed folders from the session, so they must be set before dispatch.
  s.read_roots = std::vector<std::string>{dir.path.string()};
  auto r = s.dispatch("image.adjustments.colorLookup", parsed(R"({"file": )" + quoted(file) + "}"), false);
  ASSERT_TRUE(r) << r.error().message();
  const Surface& out = *s.active_state()->doc->layers.back().surface();
  for (int i = 0; i < 27; ++i) {
    std::array<float, 4> got{};
    out.read_pixel(i, 0, std::span<float>(got));
    const auto want = entry(nodes[i % 3] / 17.0f, nodes[i / 3 % 3] / 17.0f, nodes[i / 9] / 17.0f);
    // Half a level is really reached: pixel 1 has red at node 7, so its blue should be 7 / 34,
    // which is 52.5 levels and can only be stored as 52 or 53. The added 0.000001 keeps rounding
    // from failing such ties.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[static_cast<std::size_t>(c)], want[static_cast<std::size_t>(c)], 0.5f / 255.0f + 1e-6f) << i << " " << c;
  }
  // Outside the roots the command is refused and nothing changes.
  s.read_roots = std::vector<std::string>{(dir.path / "elsewhere").string()};
  // The same file and parameters as the accepted call. Only the session's roots have changed, so
  // the refusal shows they are looked at on each dispatch.
  auto refused = s.dispatch("image.adjustments.colorLookup", parsed(R"({"file": )" + quoted(file) + "}"), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid parameters for `colorLookup`: can't read " + file.string());
}

}  // namespace look_params_test
}  // namespace brevanto

namespace brevanto {
namespace look_params_test {

// The same .cube file applied by the command and evaluated independently (numpy, the
// standard trilinear and tetrahedral formulas over the table, red fastest) at pixels off the
// grid nodes, for 8-bit, 16-bit and float documents: within half a level of the depth plus
// float rounding (in 16-bit and float the two interpolations differ by more than that here).
constexpr const char* kLookOracle = R"(
import sys, numpy as np
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and l.split()[0][0] in '0123456789.-+']
t = np.array(rows, dtype=np.float64)
n = round(len(t) ** (1 / 3))
t = t.reshape(n, n, n, 3)
x = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64).reshape(-1, 3)
c = np.clip(x, 0, 1) * (n - 1)
lo = np.minimum(np.floor(c).astype(int), n - 2)
f = c - lo
fr, fg, fb = f[:, 0:1], f[:, 1:2], f[:, 2:3]
E = lambda dr, dg, db: t[lo[:, 2] + db, lo[:, 1] + dg, lo[:, 0] + dr]
if sys.argv[4] == 'trilinear':
    out = sum(E(dr, dg, db) * (fr if dr else 1 - fr) * (fg if dg else 1 - fg) * (fb if db else 1 - fb)
              for dr in (0, 1) for dg in (0, 1) for db in (0, 1))
else:
    c0, c1 = E(0, 0, 0), E(1, 1, 1)
    cases = [(fr > fg) & (fg > fb), (fr > fb) & (fb >= fg), (fb >= fr) & (fr > fg),
             (fb > fg) & (fg >= fr), (fg >= fb) & (fb > fr), (fg >= fr) & (fr >= fb)]
    # each order: the three weights and the two inner corners
    steps = [((fr, fg, fb), E(1, 0, 0), E(1, 1, 0)), ((fr, fb, fg), E(1, 0, 0), E(1, 0, 1)),
             ((fb, fr, fg), E(0, 0, 1), E(1, 0, 1)), ((fb, fg, fr), E(0, 0, 1), E(0, 1, 1)),
             ((fg, fb, fr), E(0, 1, 0), E(0, 1, 1)), ((fg, fr, fb), E(0, 1, 0), E(1, 1, 0))]
    out = np.zeros_like(c0)
    done = np.zeros((len(x), 1), dtype=bool)
    for m, ((a, b, d), p1, p2) in zip(cases, steps):
        take = m & ~done
        out = np.where(take, c0 + a * (p1 - c0) + b * (p2 - p1) + d * (c1 - p2), out)
        done |= take
out.astype(np.float32).tofile(sys.argv[3])
)";

// Each case writes a picture, runs the command on it, lets the Python script evaluate the same
// table on the same stored colours, and compares the two. The files in the folder are overwritten
// from case to case; the document and session are new each time.
TEST(ColorLookupParams, ACubeFileAppliedByTheCommandEqualsAnIndependentEvaluationOffTheGrid) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (!std::filesystem::exists(kPython)) BREVANTO_TOOL_MISSING() << "python3 is needed";
  brevanto::testing::TempDir dir("look-oracle");
  ASSERT_FALSE(dir.path.empty());
  // A 17-point made-up look, curved along every axis so the interpolations differ.
  std::string cube = "TITLE \"curved\"\nLUT_3D_SIZE 17\n";
  for (int b = 0; b < 17; ++b)
    for (int g = 0; g < 17; ++g)
      for (int r = 0; r < 17; ++r) {
        const double R = r / 16.0, G = g / 16.0, B = b / 16.0;
        // The product R * B in the second channel separates the two interpolations; terms that
        // each depend on one axis come out equal in both. Within a cell of 1 / 16 the gap is at
        // most 0.5 / 256 / 4, about 0.0005: far above the 16-bit tolerance of about 0.000009, but
        // only a quarter of the 8-bit one.
        const double e[3] = {0.8 * G * G + 0.1 * B, 1.0 - R * (0.5 + 0.5 * B), 0.4 * (R + B) + 0.1 + 0.1 * std::sin(6 * G)};
        // The six-decimal rounding costs nothing here, because the command and the script read the
        // same file.
        cube += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + "\n";
      }
  const auto file = dir.path / "curved.cube";
  write(file, cube);
  constexpr std::int32_t kW = 24, kH = 16;
  struct Case {
    SampleType depth;
    std::string_view interpolation;
    float tolerance;
  } cases[] = {
      {SampleType::U8, "trilinear", 0.5f / 255.0f + 1e-6f},   {SampleType::U8, "tetrahedral", 0.5f / 255.0f + 1e-6f},
      {SampleType::U16, "trilinear", 0.5f / 65535.0f + 1e-6f}, {SampleType::U16, "tetrahedral", 0.5f / 65535.0f + 1e-6f},
      {SampleType::F32, "trilinear", 1e-6f},                   {SampleType::F32, "tetrahedral", 1e-6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interpolation) + " depth " + std::to_string(static_cast<int>(c.depth)));
    Document d = Document::create("d", kW, kH, ColorMode::Rgb, c.depth);
    Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, c.depth, true});
    Surface& px = l.content.get<Surface>();
    // The multipliers scatter the colours over many cells of the table. The small offset added to
    // red moves it off the 8-bit levels, which the 16-bit and float documents can keep.
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x)
        px.write_pixel(x, y, std::array<float, 4>{static_cast<float>((x * 37 + y * 11) % 256) / 255.0f + 0.0013f * (x % 3),
                                                  static_cast<float>((y * 53 + x * 5) % 256) / 255.0f,
                                                  static_cast<float>((x * y * 7 + 90) % 256) / 255.0f, 1.0f});
    // The oracle takes the colours as stored (after the document's quantization).
    const std::vector<float> stored = px.read_region({0, 0, kW, kH});
    std::vector<float> rgb;
    // `stored` has four floats per pixel and the script expects three, so alpha is dropped: the
    // second pixel contributes elements 4 to 6 and skips 7.
    for (std::size_t i = 0; i < stored.size(); i += 4) rgb.insert(rgb.end(), stored.begin() + static_cast<std::ptrdiff_t>(i), stored.begin() + static_cast<std::ptrdiff_t>(i + 3));
    std::ofstream(dir.path / "in.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size() * sizeof(float)));
    d.layers.push_back(std::move(l));
    Session s;
    s.add_document(std::move(d));
    s.read_roots = std::vector<std::string>{dir.path.string()};
    auto r = s.dispatch("image.adjustments.colorLookup",
                        parsed(R"({"file": )" + quoted(file) + R"(, "interpolation": ")" + std::string(c.interpolation) + "\"}"), false);
    ASSERT_TRUE(r) << r.error().message();
    // The order of the arguments is fixed by the script: table, input colours, output file,
    // interpolation name. Any name other than "trilinear" makes it take the tetrahedral branch.
    const auto ran = brevanto::testing::python_code_oracle(kLookOracle, {file.string(), (dir.path / "in.f32").string(),
                                                                         (dir.path / "want.f32").string(),
                                                                         std::string(c.interpolation)});
    ASSERT_EQ(ran.status, 0);
    std::ifstream in(dir.path / "want.f32", std::ios::binary);
    std::vector<float> want(rgb.size());
    in.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * sizeof(float)));
    // The read asks for exactly 24 * 16 * 3 = 1152 floats, so a shorter output file leaves the
    // stream failed and stops the test before stale zeros are compared.
    ASSERT_TRUE(in.good());
    const std::vector<float> got = s.active_state()->doc->layers.back().surface()->read_region({0, 0, kW, kH});
    float worst = 0.0f;
    // `got` still has alpha and `want` does not, so the index is converted: i = 5 is the blue of
    // pixel 1 and maps to 1 * 4 + 2 = 6.
    for (std::size_t i = 0; i < want.size(); ++i)
      worst = std::max(worst, std::abs(got[i / 3 * 4 + i % 3] - want[i]));
    EXPECT_LE(worst, c.tolerance);
    // The picture must also have changed, so agreement cannot come from a look that leaves every
    // pixel as it was.
    EXPECT_NE(got, stored);
  }
}

}  // namespace look_params_test
}  // namespace brevanto
