/*
 * Pins down how a brush record is written to and read from JSON, both as text and as a parsed
 * value. A table with one row per field drives the checks of defaults, key order and expected
 * types. A second table of input documents is fed to both readers and compares the message of
 * each. The tests share only constant tables and small helpers, so they do not depend on the order
 * they run in. A field added to the record needs a row at its declared place in the first table,
 * or the checks of text and order fail.
 */
#include "paint/brush/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/sink.hpp"
#include "base/testing/top_keys.hpp"
#include "brush_test_util.hpp"

namespace brevanto::brush {
namespace {

using brush_testing::outcome;
using brush_testing::with_key;

// One row per field, in declaration order: the key, what a reader of its type expects
// (as its wrong-type message names it), and the default as the text writer writes it
// (floats with ".0" when whole, whole-number types without).
struct BrushFieldRow {
  std::string_view key;
  // Appended to "invalid type: null, expected " to form the whole message, so it must match the
  // reader's wording exactly, article included.
  std::string_view expects;
  // Serves in two directions: joined into the expected output of the writer, and fed to the reader
  // as input. It must therefore be compact JSON without spaces.
  std::string_view default_json;
};
// A macro and not a constant, because the rows below join it with their neighbours as adjacent
// string literals at compile time. It is undefined again right after the table.
#define BREVANTO_DYN_DEFAULT R"({"jitter":0.0,"control":"off","fadeSteps":25,"minimum":0.0})"
// The order of the rows matters: two tests compare it with the order in which the writer emits
// keys. A nested section is spelled out in full, so a changed default inside it also shows up
// here.
constexpr BrushFieldRow kBrushFieldRows[] = {
    {"size", "f32", "20.0"},
    {"hardness", "f32", "1.0"},
    {"spacing", "f32", "0.1"},
    {"spacingEnabled", "a boolean", "true"},
    {"opacity", "f32", "1.0"},
    {"flow", "f32", "1.0"},
    {"pressureSize", "a boolean", "true"},
    {"pressureOpacity", "a boolean", "false"},
    {"color", "an array of length 4", "[0.0,0.0,0.0,1.0]"},
    {"background", "an array of length 4", "[1.0,1.0,1.0,1.0]"},
    {"erase", "a boolean", "false"},
    {"mode", "string or map", "\"Normal\""},
    {"tip", "string or map", "\"round\""},
    {"angle", "f32", "0.0"},
    {"roundness", "f32", "1.0"},
    {"flipX", "a boolean", "false"},
    {"flipY", "a boolean", "false"},
    {"aliased", "a boolean", "false"},
    {"square", "a boolean", "false"},
    {"shapeDynamics", "struct ShapeDynamics",
     R"({"enabled":false,"size":)" BREVANTO_DYN_DEFAULT R"(,"tiltScale":0.0,"angle":)"
     BREVANTO_DYN_DEFAULT R"(,"roundness":)" BREVANTO_DYN_DEFAULT
     R"(,"flipXJitter":false,"flipYJitter":false,"brushProjection":false})"},
    {"scattering", "struct Scattering",
     R"({"enabled":false,"scatter":)" BREVANTO_DYN_DEFAULT
     R"(,"bothAxes":false,"count":1,"countJitter":)" BREVANTO_DYN_DEFAULT "}"},
    {"texture", "struct Texture",
     R"({"enabled":false,"pattern":{"procedural":{"style":"paper","size":128,"seed":1}},)"
     R"("invert":false,"scale":1.0,"brightness":0.0,"contrast":0.0,"eachTip":false,)"
     R"("mode":"multiply","depth":1.0,"depthJitter":)" BREVANTO_DYN_DEFAULT "}"},
    {"dualBrush", "struct DualBrush",
     R"({"enabled":false,"mode":"multiply","tip":"round","size":20.0,"hardness":1.0,)"
     R"("roundness":1.0,"angle":0.0,"spacing":0.25,"scatter":0.0,"bothAxes":false,"count":1,)"
     R"("flip":false})"},
    {"colorDynamics", "struct ColorDynamics",
     R"({"enabled":false,"perTip":true,"fgBg":)" BREVANTO_DYN_DEFAULT
     R"(,"hueJitter":0.0,"saturationJitter":0.0,"brightnessJitter":0.0,"purity":0.0})"},
    {"transfer", "struct Transfer",
     R"({"enabled":false,"opacity":)" BREVANTO_DYN_DEFAULT R"(,"flow":)" BREVANTO_DYN_DEFAULT
     R"(,"wetness":)" BREVANTO_DYN_DEFAULT R"(,"mix":)" BREVANTO_DYN_DEFAULT "}"},
    {"pose", "struct Pose",
     R"({"enabled":false,"tiltX":0.0,"tiltY":0.0,"rotation":0.0,"pressure":1.0,)"
     R"("overrideTilt":false,"overrideRotation":false,"overridePressure":false})"},
    {"noise", "a boolean", "false"},
    {"wetEdges", "a boolean", "false"},
    {"buildUp", "a boolean", "false"},
    {"buildUpRate", "f32", "20.0"},
    {"smoothing", "struct Smoothing",
     R"({"amount":0.0,"pulledString":false,"catchUp":true,"catchUpOnEnd":true,)"
     R"("adjustForZoom":true})"},
    {"protectTexture", "a boolean", "false"},
    {"locks", "struct SectionLocks",
     R"({"shapeDynamics":false,"scattering":false,"texture":false,"dualBrush":false,)"
     R"("colorDynamics":false,"transfer":false,"pose":false,"noise":false,"wetEdges":false,)"
     R"("buildUp":false,"smoothing":false,"protectTexture":false})"},
    {"mixer", "struct MixerSettings",
     R"({"wet":0.5,"load":0.5,"mix":0.5,"flow":1.0,"sampleAllLayers":false})"},
    {"seed", "u64", "0"},
};
#undef BREVANTO_DYN_DEFAULT

// The default record's text is the rows' keys and defaults in order, square left out:
// keys, order, values and number kinds of every section at once.
TEST(BrushSettingsFields, DefaultTextIsTheTable) {
  // The expected object is built by hand and not by the JSON writer, so a fault in the writer
  // cannot hide in the expectation.
  std::string want = "{";
  for (const BrushFieldRow& row : kBrushFieldRows) {
    // Its default is false, and the writer emits this key just when it is true.
    if (row.key == "square") continue;
    // The opening brace alone has size 1, so the first row gets no comma and each later one does.
    if (want.size() > 1) want += ',';
    want += '"';
    want += row.key;
    want += "\":";
    want += row.default_json;
  }
  want += '}';
  EXPECT_EQ(to_text(BrushSettings{}), want);
}

// Checks the table itself against the record: the writer sends its keys to a sink that collects
// them, and they must match the rows one for one. The count of 35 also shows that keys of nested
// sections are not collected, since those would raise it.
TEST(BrushSettingsFields, OneRowPerFieldInDeclarationOrder) {
  ASSERT_EQ(std::size(kBrushFieldRows), 35u);
  BrushSettings with_square;
  // Without this the writer would leave the key out and 34 keys would arrive, with the rows after
  // it shifted by one.
  with_square.square = true;
  testing::TopKeys order;
  record::write(order, with_square);
  // Has to be fatal, as the loop below indexes the collected keys up to 34.
  ASSERT_EQ(order.keys.size(), 35u);
  for (std::size_t i = 0; i < 35; ++i) EXPECT_EQ(order.keys[i], kBrushFieldRows[i].key) << i;
}

// Puts each key alone into an object and reads it twice, with its default and with null. The first
// read alone would prove little, since an unknown key is skipped and also gives the default
// record. The null read shows that the key reaches a field, because only a known key can fail with
// a wrong type.
TEST(BrushSettingsFields, DefaultsAndTypes) {
  const BrushSettings defaults;
  for (const BrushFieldRow& row : kBrushFieldRows) {
    SCOPED_TRACE(std::string(row.key));
    // The default read from the row equals the default record.
    auto from_row = read_text(with_key(row.key, row.default_json));
    // Fatal because the result is dereferenced next; the trace above names the row that stopped
    // the test.
    ASSERT_TRUE(from_row.has_value()) << from_row.error().message();
    EXPECT_EQ(*from_row, defaults);
    // Its type, by the reader's wrong-type message.
    EXPECT_EQ(read_text(with_key(row.key, "null")).error().msg,
              "invalid type: null, expected " + std::string(row.expects));
  }
}

// Leaving the key out loses nothing, because a missing key reads as its default, false. Both forms
// must therefore read back to the record they came from.
TEST(BrushSettingsWriting, SquareOnlyWhenTrueAndBothReadBack) {
  BrushSettings b;
  const std::string plain = to_text(b);
  EXPECT_EQ(plain.find("\"square\""), std::string::npos);
  b.square = true;
  const std::string square = to_text(b);
  // The neighbours are part of the searched text, so this fixes the place of the key as well as
  // its presence: after aliased and before shapeDynamics, as declared.
  EXPECT_NE(square.find("\"aliased\":false,\"square\":true,\"shapeDynamics\""), std::string::npos);
  EXPECT_EQ(read_text(plain), BrushSettings{});
  EXPECT_EQ(read_text(square), b);
}

// The two outputs differ on purpose: text follows the declaration and prints floats as 32-bit
// numbers, while a value holds a sorted object whose numbers are doubles. The same 0.1f is thus
// written as 0.1 in one and as 0.10000000149011612 in the other.
TEST(BrushSettingsWriting, TextAndValueForms) {
  const BrushSettings b;
  const std::string text = to_text(b);
  // Declaration order in text, shortest 32-bit digits.
  EXPECT_TRUE(text.starts_with("{\"size\":20.0,\"hardness\":1.0,\"spacing\":0.1,")) << text;
  // The last declared field closes the text; as a whole-number type it has no ".0".
  EXPECT_TRUE(text.ends_with(",\"seed\":0}")) << text;
  // Sorted keys in a value, floats widened to doubles.
  const std::string value = json::write_compact(to_value(b));
  EXPECT_TRUE(value.starts_with("{\"aliased\":false,")) << value;
  EXPECT_NE(value.find("\"spacing\":0.10000000149011612"), std::string::npos);
  const json::Value held = to_value(b);
  // The last entry of the sorted object is its largest key, which shows the sorting from the other
  // end than aliased above.
  EXPECT_EQ(held.if_object()->rbegin()->first, "wetEdges");
}

// A seed must not pass through a double on either path, since a double holds whole numbers exactly
// only up to 2^53. The largest 64-bit value would round up to 2^64, which no longer fits the
// field.
TEST(BrushSettingsWriting, SeedKeepsEverySixtyFourBits) {
  BrushSettings b;
  b.seed = std::numeric_limits<std::uint64_t>::max();
  const std::string text = to_text(b);
  EXPECT_NE(text.find("\"seed\":18446744073709551615}"), std::string::npos);
  EXPECT_EQ(read_text(text)->seed, b.seed);
  EXPECT_EQ(read_value(to_value(b))->seed, b.seed);
  // This is 9007199254740993; as a double it would become 9007199254740992, a change too small to
  // be noticed as a range error.
  b.seed = (std::uint64_t{1} << 53) + 1;  // not a double
  EXPECT_EQ(read_value(to_value(b))->seed, b.seed);
}

// JSON has no way to write NaN, so the writer puts null in its place. A float field refuses null,
// so such a record can be written but not read again.
TEST(BrushSettingsWriting, NonFiniteIsNullAndDoesNotReadBack) {
  BrushSettings b;
  b.size = std::numeric_limits<float>::quiet_NaN();
  const std::string text = to_text(b);
  EXPECT_TRUE(text.starts_with("{\"size\":null,")) << text;
  // The key and colon take up columns 1 to 8, so column 9 is the first character of the null.
  EXPECT_EQ(outcome(read_text(text)), "invalid type: null, expected f32 at line 1 column 9");
  EXPECT_NE(b, b);  // a NaN field: not equal to itself
}

// Reading: the same documents from text and from a parsed value, and where the two
// differ, each one's message.
struct BrushReadCase {
  std::string_view text;
  // A position may be added as " at line L column C". If it is there, it is checked too; if not,
  // the message is compared without it.
  std::string_view from_text;   // message, "ok"
  // Filled in just where the value reader answers differently, for instance because sorting or
  // merging of keys has already changed what it sees.
  std::string_view from_value;  // empty: as from text without the position
};
// Several rows sit just past a limit: 4294967296 is 2^32, 18446744073709551616 is 2^64 and so
// arrives as a floating point number, and 1e39 exceeds the largest float. The long array has 36
// elements for 35 fields. Surplus elements give "trailing characters" from text, while the value
// reader knows the length and names it. A repeated key is an error in text but is merged by
// parsing, whereas pressureSize beside pressure_size stays two keys and fails both ways. In the
// row with pressure_size twice, the duplicate is reported ahead of the earlier wrong type.
const BrushReadCase kBrushReadCases[] = {
    {"5", "invalid type: integer `5`, expected struct BrushSettings", ""},
    {"\"x\"", "invalid type: string \"x\", expected struct BrushSettings", ""},
    {"null", "invalid type: null, expected struct BrushSettings", ""},
    {"{}", "ok", ""},
    {"[]", "ok", ""},
    {R"({"size": "20"})", "invalid type: string \"20\", expected f32", ""},
    {R"({"size": null})", "invalid type: null, expected f32", ""},
    {R"({"size": 1e39})", "invalid type: floating point `1e39`, expected f32", ""},
    {R"({"size": -1e39})", "invalid type: floating point `-1e39`, expected f32", ""},
    {R"({"spacingEnabled": 1})", "invalid type: integer `1`, expected a boolean", ""},
    {R"({"color": [0, 0, 0]})", "invalid length 3, expected an array of length 4", ""},
    {R"({"color": [0, 0, 0, 1, 1]})", "trailing characters",
     "invalid length 5, expected fewer elements in array"},
    {R"({"color": 1})", "invalid type: integer `1`, expected an array of length 4", ""},
    {R"({"seed": -1})", "invalid value: integer `-1`, expected u64", ""},
    {R"({"seed": 1.5})", "invalid type: floating point `1.5`, expected u64", ""},
    {R"({"seed": 18446744073709551616})",
     "invalid type: floating point `18446744073709551616.0`, expected u64", ""},
    {R"({"mode": "Soft"})",
     "unknown variant `Soft`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, "
     "`Multiply`, `ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, "
     "`ColorDodge`, `LinearDodge`, `LighterColor`, `Overlay`, `SoftLight`, `HardLight`, "
     "`VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, `Exclusion`, "
     "`Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`, `Reflect`, `Glow`, "
     "`Negation`, `Xor`, `PaintNetColorBurn`, "
     "`PaintNetColorDodge`",
     ""},
    {R"({"mode": {"Multiply": null}})", "ok", ""},
    {R"({"tip": "Round"})", "unknown variant `Round`, expected one of `round`, `sampled`, `stored`",
     ""},
    {R"({"tip": "sampled"})", "invalid type: unit variant, expected newtype variant", ""},
    {R"({"tip": {"round": 1}})", "invalid type: integer `1`, expected unit", ""},
    {R"({"tip": {}})", "invalid value: map, expected map with a single key", ""},
    {R"({"tip": 3})", "invalid type: integer `3`, expected string or map", ""},
    {R"({"size": 10, "size": 12})", "duplicate field `size` at line 1 column 14", "ok"},
    {R"({"pressure_size": 1, "pressure_size": 2})",
     "duplicate field `pressureSize` at line 1 column 22", "invalid type: integer `2`, expected a boolean"},
    {R"({"pressure_size": false})", "ok", ""},
    // Of several failures, each reader reports the first it meets: the text's first key,
    // the value's smallest.
    {R"({"size": "x", "flow": "y"})", "invalid type: string \"x\", expected f32",
     "invalid type: string \"y\", expected f32"},
    {R"({"pose": {"tiltY": "b", "tiltX": "a"}, "angle": null})",
     "invalid type: string \"b\", expected f32", "invalid type: null, expected f32"},
    {R"({"pressureSize": true, "pressure_size": false})", "duplicate field `pressureSize`", ""},
    {R"({"pressure_opacity": 1})", "invalid type: integer `1`, expected a boolean", ""},
    {R"({"name": {"anything": [1, {"x": null}]}, "size": 35})", "ok", ""},
    {"[35,1,0.1,true,1,1,true,false,[0,0,0,1],[1,1,1,1],false,\"Normal\",\"round\",0,1,"
     "false,false,false,false,{},{},{},{},{},{},{},false,false,false,20,{},false,{},{},0,0]",
     "trailing characters", "invalid length 36, expected fewer elements in array"},
    {R"({"shapeDynamics": {"size": {"control": "pressure"}}})",
     "unknown variant `pressure`, expected one of `off`, `fade`, `penPressure`, `penTilt`, "
     "`stylusWheel`, `rotation`, `initialDirection`, `direction`",
     ""},
    {R"({"scattering": {"count": 1.5}})", "invalid type: floating point `1.5`, expected u32", ""},
    {R"({"dualBrush": {"count": 2.0}})", "invalid type: floating point `2.0`, expected u32", ""},
    {R"({"scattering": {"count": 4294967296}})",
     "invalid value: integer `4294967296`, expected u32", ""},
    {R"({"texture": {"depthJitter": {"fadeSteps": -1}}})",
     "invalid value: integer `-1`, expected u32", ""},
    {R"({"pose": 5})", "invalid type: integer `5`, expected struct Pose", ""},
    {R"({"pose": [true, 10, 0, 0, 1, false, false, false, 1]})", "trailing characters",
     "invalid length 9, expected fewer elements in array"},
    {R"({"smoothing": {"catchUp": null}})", "invalid type: null, expected a boolean", ""},
    {R"({"texture": {"pattern": {"procedural": {"style": "paper", "size": 64}}}})",
     "missing field `seed`", ""},
    {R"({"texture": {"pattern": {"procedural": {"seed": 2}}}})", "missing field `style`", ""},
    {R"({"texture": {"pattern": {"procedural": ["dots", 64, 7]}}})", "ok",
     "invalid type: sequence, expected struct variant"},
    {R"({"texture": {"pattern": {"procedural": ["dots", 64]}}})",
     "invalid length 2, expected struct variant Pattern::Procedural with 3 elements",
     "invalid type: sequence, expected struct variant"},
    {R"({"texture": {"pattern": "procedural"}})",
     "invalid type: unit variant, expected struct variant", ""},
    {R"({"texture": {"pattern": "tile"}})", "invalid type: unit variant, expected newtype variant",
     ""},
    {R"({"texture": {"pattern": {"Tile": null}}})",
     "unknown variant `Tile`, expected one of `procedural`, `tile`, `stored`", ""},
    {R"({"texture": {"pattern": {"procedural": {"style": "Paper", "size": 1, "seed": 1}}}})",
     "unknown variant `Paper`, expected one of `noise`, `canvas`, `paper`, `dots`", ""},
    {R"({"texture": {"mode": "Multiply"}})",
     "unknown variant `Multiply`, expected one of `multiply`, `subtract`, `darken`, `overlay`, "
     "`colorDodge`, `colorBurn`, `linearBurn`, `hardMix`, `linearHeight`, `height`",
     ""},
    {R"({"mixer": {"flow": true}})", "invalid type: boolean `true`, expected f32", ""},
    {"{\"size\": 1,\n \"flow\" 2}", "expected `:` at line 2 column 9", ""},
};

// The message of a read without its position, which every error of the text reader has.
std::string brush_message_of(const record::Result<BrushSettings>& r) {
  if (r) return "ok";
  // Lines count from 1, so 0 would mean an error without a position. The check does not abort, so
  // the message is still returned and compared.
  EXPECT_NE(r.error().line, 0u) << r.error().msg;
  return r.error().msg;
}

// Runs each row through the text reader, then parses the same text and runs the value reader on
// the result. The position is checked where the row gives one and is removed before the plain
// messages are compared.
TEST(BrushSettingsReading, BadAndOddInputsFromTextAndFromValue) {
  for (const BrushReadCase& c : kBrushReadCases) {
    SCOPED_TRACE(std::string(c.text));
    // A copy, because the position may be cut off below while the row itself is still needed
    // whole.
    std::string from_text(c.from_text);
    if (auto at = from_text.find(" at line "); at != std::string::npos) {
      EXPECT_EQ(outcome(read_text(c.text)), from_text);
      from_text.resize(at);
    }
    EXPECT_EQ(brush_message_of(read_text(c.text)), from_text);
    auto parsed = brush_testing::parse_lenient(c.text);
    if (!parsed) {
      // Compared with the uncut message of the row, so a row whose text does not parse must state
      // its position. The row with the missing colon is such a case.
      EXPECT_EQ(parsed.error().message(), c.from_text);  // a text error: no value to read
      continue;
    }
    std::string want(c.from_value.empty() ? c.from_text : c.from_value);
    // The fallback starts again from the uncut message, and errors of the value reader have no
    // position to match.
    if (auto at = want.find(" at line "); at != std::string::npos) want.resize(at);
    EXPECT_EQ(outcome(read_value(*parsed)), want);
  }
}

// Where the text reader places its errors: at the value that fails, the surplus element,
// the record that lacks a field.
TEST(BrushSettingsReading, ErrorsFromTextCarryLineAndColumn) {
  // Columns count from 1. The surplus fifth colour element is at column 25 of its line, and a
  // missing field is placed at the opening brace of its record, here column 40. A sample count
  // that does not fit is placed at the data string and not at the width or height. In the long
  // array, "yes" is the 19th element, the slot of square, which the array form has although the
  // object form may omit it. The mixed spellings are placed at column 19, the value of
  // pressure_size, not at the second key.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\n  \"size\": 1,\n  \"color\": [0, 0, 0, 1, 1]\n}",
       "trailing characters at line 3 column 25"},
      {"{\n  \"texture\": {\n    \"depthJitter\": {\"fadeSteps\": 2.5}\n  }\n}",
       "invalid type: floating point `2.5`, expected u32 at line 3 column 34"},
      {"{\"texture\": {\"pattern\": {\"procedural\": {\"style\": \"dots\"}}}}",
       "missing field `size` at line 1 column 40"},
      {"{\"tip\": {\"sampled\": {\"width\": 2, \"height\": 1, \"data\": \"AQD/\"}}}",
       "tile data has 1 samples, expected 2×1 at line 1 column 55"},
      {"[1, 1, 0.1, true, 1, 1, true, false, [0, 0, 0, 1], [1, 1, 1, 1], false, \"Screen\", "
       "\"round\", 0, 1, false, false, false, \"yes\"]",
       "invalid type: string \"yes\", expected a boolean at line 1 column 119"},
      {"{\"tip\": \"sampled\"}", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
      {"{\"pressure_size\": true, \"pressureSize\": true}",
       "duplicate field `pressureSize` at line 1 column 19"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome(read_text(text)), want) << text;
}

// Collects inputs that are accepted although they are incomplete, odd or extreme, and checks that
// what they state is kept unchanged.
TEST(BrushSettingsReading, EdgeCasesKeepWhatWasRead) {
  BrushSettings want;
  want.size = 35;
  EXPECT_EQ(read_text(R"({"size": 35, "name": "Soft"})"), want);
  // An unknown key is skipped and not carried along, so writing the record again drops it.
  EXPECT_EQ(to_text(*read_text(R"({"size": 35, "name": "Soft"})")).find("name"),
            std::string::npos);
  // A short array fills fields from the front and leaves the rest at their defaults. The
  // procedural pattern in the table above does not allow this, as its fields are required.
  EXPECT_EQ(read_text("[35]"), want);
  // Parsing has already kept the last of the repeated keys, so the reader sees just 12; read as
  // text, the same document is refused.
  EXPECT_EQ(read_value(*json::parse(R"({"size": 10, "size": 12})"))->size, 12.0f);
  EXPECT_EQ(read_text(R"({"size": 20})"), BrushSettings{});
  EXPECT_FALSE(read_text(R"({"pressure_size": false})")->pressure_size);
  // No clamping.
  auto odd = read_text(R"({"roundness": 0, "size": 100000, "scattering": {"count": 40}})");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->roundness, 0.0f);
  EXPECT_EQ(odd->size, 100000.0f);
  EXPECT_EQ(odd->scattering.count, 40u);
  // Values outside a sensible range must survive writing too, so neither direction may adjust
  // them.
  EXPECT_EQ(read_text(to_text(*odd)), *odd);
  // The largest float reads and writes back; beyond it is refused above.
  auto largest = read_text(R"({"size": 3.4028234663852886e38})");
  ASSERT_TRUE(largest.has_value());
  // The literal in the text is the double of the largest float, so it must convert exactly and not
  // count as out of range.
  EXPECT_EQ(largest->size, std::numeric_limits<float>::max());
  EXPECT_EQ(read_text(to_text(*largest)), *largest);
}

// The default record, spelled out as the empty object reads it.
TEST(BrushSettingsReading, EmptyObjectIsTheDefaultRecord) {
  // The values are literals on purpose. Comparing with a default-made record alone would still
  // pass if a default were changed by accident.
  const BrushSettings b = *read_text("{}");
  EXPECT_EQ(b.size, 20.0f);
  EXPECT_EQ(b.hardness, 1.0f);
  EXPECT_EQ(b.spacing, 0.1f);
  EXPECT_TRUE(b.spacing_enabled);
  EXPECT_TRUE(b.pressure_size);
  EXPECT_FALSE(b.pressure_opacity);
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's arguments at the commas inside them.
  EXPECT_EQ(b.color, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(b.background, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(b.mode, BlendMode::Normal);
  // The tip is a variant, so the check asks which alternative it holds.
  EXPECT_TRUE(std::holds_alternative<TipShape::Round>(b.tip.value));
  EXPECT_EQ(b.build_up_rate, 20.0f);
  EXPECT_EQ(b.seed, 0u);
  EXPECT_EQ(b.smoothing.amount, 0.0f);
  // These three start as true, unlike pulledString, so a reader that zeroed missing flags would be
  // caught here.
  EXPECT_TRUE(b.smoothing.catch_up && b.smoothing.catch_up_on_end && b.smoothing.adjust_for_zoom);
  EXPECT_EQ(b.mixer.flow, 1.0f);
  EXPECT_EQ(b.mixer.wet, 0.5f);
  // Ties the literals above to the default record and covers the fields not listed.
  EXPECT_EQ(b, BrushSettings{});
}

}  // namespace
}  // namespace brevanto::brush
