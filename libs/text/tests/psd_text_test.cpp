// Text layers in PSD terms: the type-tool block read and built (its edge cases, the text
// index, and build then read as the identity on what a text layer holds), UTF-16 run
// lengths against UTF-8 bytes, whether a kept block still describes a layer, the Txt2
// kerning modes both ways, and the named style sheets written into a block and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/text/text_styles.hpp"
#include "text/fonts/font_db.hpp"
#include "text/psd/engine_data.hpp"
#include "text/psd/psd.hpp"
#include "text/psd/psd_styles.hpp"

namespace brevanto::text::psd {
namespace psd_text_test {

using engine_data::Value;

// A run style as the block stores it: a PostScript name, the family and weight it
// stands for.
CharStyle style(const std::string& postscript, float size, Color color) {
  // The family, weight and italic flag are derived from the PostScript name by
  // guess_from_postscript rather than set by hand, so a run read back from a block can equal the
  // run that went in.
  CharStyle s;
  const fonts::ResolvedFont guess = fonts::guess_from_postscript(postscript);
  s.postscript_name = postscript;
  s.font_family = guess.family;
  s.weight = guess.weight;
  s.italic = guess.italic;
  s.size_pt = size;
  s.color = color;
  return s;
}

// "Héllo 😀" then a line break and "World": 17 bytes, three runs.
TextLayer sample_layer() {
  // Run lengths are in UTF-8 bytes and must add up to the text: "Héllo" is 6 because é takes two,
  // the space and emoji are 1 + 4 = 5, and the line break with "World" is 6. The paragraphs split
  // the same 17 bytes as 12 and 5, the line break belonging to the first paragraph. Changing the
  // text means changing both sets of lengths.
  TextLayer t;
  t.text = "H\xC3\xA9llo \xF0\x9F\x98\x80\nWorld";
  CharStyle a = style("Inter-Bold", 24.0f, Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f});
  CharStyle b = style("Inter-Italic", 12.0f, Color{ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f});
  b.underline = true;
  b.tracking = 50.0f;
  CharStyle c = style("Inter-Regular", 18.0f, Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f});
  c.baseline_shift_pt = 2.0f;
  t.runs = {TextRun{6, a}, TextRun{5, b}, TextRun{6, c}};
  ParagraphStyle centred;
  centred.align = TextAlign::Center;
  centred.first_line_indent_pt = 8.0f;
  ParagraphStyle right;
  right.align = TextAlign::Right;
  right.start_indent_pt = 4.0f;
  t.paragraphs = {ParagraphRun{12, centred}, ParagraphRun{5, right}};
  t.transform = Affine{{1, 0, 0, 1, 40, 60}};
  // This comes last because it works from the runs assigned above; the tests that edit runs
  // afterwards call it again where they need the layer's own fields to agree.
  t.sync_summary();
  return t;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PsdText, ShortOrUnreadableBlocksGiveNothing) {
  // 51 bytes is one short of the 52 used below, so each reader is tried just under the size at
  // which there is a descriptor to look at.
  const std::vector<std::uint8_t> short_block(51, 0);
  EXPECT_FALSE(parse_tysh(short_block).has_value());
  EXPECT_FALSE(text_layer_from_tysh(short_block, 72).has_value());
  EXPECT_FALSE(text_index(short_block).has_value());
  EXPECT_FALSE(set_text_index(short_block, 3).has_value());
  EXPECT_FALSE(engine_text_is_blank(short_block));
  // 52 bytes whose descriptor does not parse.
  const std::vector<std::uint8_t> garbage(52, 0xFF);
  EXPECT_FALSE(parse_tysh(garbage).has_value());
  EXPECT_FALSE(tysh_describes(garbage, sample_layer(), 72));
}

// Setting and reading differ in what they accept. set_text_index takes all four numbers, while
// text_index answers only for 0 to 65535, so 65536 and -1 are stored but read back as nothing.
TEST(PsdText, TheTextIndexIsReadAndSet) {
  const std::vector<std::uint8_t> block = build_tysh(sample_layer(), std::nullopt, 72);
  EXPECT_EQ(text_index(block), std::optional<std::uint16_t>(0));
  const struct {
    std::int32_t set;
    std::optional<std::uint16_t> read;
  } cases[] = {{7, 7}, {65535, 65535}, {65536, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    // Each case starts from the same unchanged block, so a number set in one round cannot
    // influence the next.
    const auto renumbered = set_text_index(block, c.set);
    ASSERT_TRUE(renumbered.has_value());
    EXPECT_EQ(text_index(*renumbered), c.read);
    // Nothing else of the block changes.
    const auto layer = text_layer_from_tysh(*renumbered, 72);
    ASSERT_TRUE(layer.has_value());
    EXPECT_EQ(layer->text, sample_layer().text);
  }
}

// The lengths come as doubles counting UTF-16 units and leave as byte counts, one result per
// input. The text is 6 units but 9 bytes: é is one unit and two bytes, the emoji two units and
// four bytes.
TEST(PsdText, Utf16LengthsBecomeUtf8Bytes) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z\r";  // a é 😀 z CR: 1 + 1 + 2 + 1 + 1 units
  // Each length goes on from where the previous one stopped. For {2, 4}, the first two units are
  // "a" and é, which is 3 bytes, and the other four cover the emoji, z and CR, which is 6. A
  // negative length counts as zero and does not move the position, so {-3, 6} still gives all 9
  // bytes to the second run.
  const struct {
    std::vector<double> units;
    std::vector<std::uint64_t> bytes;
  } cases[] = {
      {{1, 1, 2, 2}, {1, 2, 4, 2}},
      {{6}, {9}},
      {{2, 4}, {3, 6}},
      {{0, 6}, {0, 9}},
      {{-3, 6}, {0, 9}},
      {{10}, {9}},         // past the end: what is there
      {{6, 4}, {9, 0}},    // nothing left
      {{1.9, 5}, {1, 8}},  // fractions are cut
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_byte_lengths(text, c.units), c.bytes);
}

// The layers the identity is checked on: point and box text, vertical text, warps and the
// anti-aliasing methods.
std::vector<TextLayer> identity_layers() {
  // Every variant starts as a copy of sample_layer() and changes a few fields, so a failure points
  // at those fields. Further tests use this list too, so a layer added here is also built at
  // several sizes and given to psd-tools.
  std::vector<TextLayer> out;
  out.push_back(sample_layer());
  TextLayer box = sample_layer();
  // The box sides and the matrix entries are exactly representable in binary, which lets the
  // identity test compare them with plain equality.
  box.shape.shape = TextShape::Box{10.0f, 20.0f, 300.0f, 120.5f};
  box.antialias = AntiAlias::Crisp;
  box.transform = Affine{{0.5, 0.25, -0.25, 0.5, 12.5, -7}};
  out.push_back(box);
  TextLayer vertical = sample_layer();
  vertical.orientation = Orientation::Vertical;
  vertical.antialias = AntiAlias::None;
  vertical.warp = TextWarp{"warpArc", 50.0f, -10.0f, 20.0f, true};
  out.push_back(vertical);
  TextLayer warped = sample_layer();
  warped.warp = TextWarp{"warpFlag", -25.0f, 0.0f, 0.0f, false};
  warped.antialias = AntiAlias::Strong;
  out.push_back(warped);
  TextLayer sharp = sample_layer();
  sharp.antialias = AntiAlias::Sharp;
  // Empty text is the edge case here: one run of length zero still carries a style, and there is
  // no paragraph at all. The block has to bring that style back although no character uses it.
  sharp.text = "";
  sharp.runs = {TextRun{0, style("Inter-Regular", 12.0f, Color{})}};
  sharp.paragraphs.clear();
  out.push_back(sharp);
  return out;
}

TEST(PsdText, BuildingABlockAndReadingItBackIsTheIdentity) {
  // At 72 a point equals a pixel, so scaling has no effect; at 144 a size of 24 pt becomes 48
  // pixels and must be halved on reading. A resolution of 0 has to survive the round trip as well,
  // so it cannot simply be used as a divisor.
  for (const float resolution : {72.0f, 144.0f, 0.0f}) {
    for (const TextLayer& layer : identity_layers()) {
      SCOPED_TRACE(layer.text + " at " + std::to_string(resolution));
      const std::vector<std::uint8_t> block = build_tysh(layer, std::array<float, 4>{0, -20, 100, 5}, resolution);
      const auto back = text_layer_from_tysh(block, resolution);
      ASSERT_TRUE(back.has_value());
      // The runs are compared through char_runs() and paragraph_runs() on both sides instead of
      // the raw vectors, which also covers the layer whose paragraph list is empty.
      EXPECT_EQ(back->text, layer.text);
      EXPECT_EQ(back->char_runs(), layer.char_runs());
      EXPECT_EQ(back->paragraph_runs(), layer.paragraph_runs());
      EXPECT_EQ(back->shape, layer.shape);
      EXPECT_EQ(back->orientation, layer.orientation);
      EXPECT_EQ(back->antialias, layer.antialias);
      EXPECT_EQ(back->warp, layer.warp);
      EXPECT_EQ(back->transform.m, layer.transform.m);
      // The expected family and size come from the first run, not from the layer's own fields,
      // because identity_layers() replaces the runs of its empty layer after the last
      // sync_summary().
      EXPECT_EQ(back->font_family, layer.char_runs().front().style.font_family);
      EXPECT_EQ(back->size_pt, layer.char_runs().front().style.size_pt);
      EXPECT_TRUE(tysh_describes(block, layer, resolution));
      // Built again over its own block, the block does not change.
      TextLayer kept = layer;
      kept.psd_raw = make_shared_bytes(block);
      // The comparison is byte for byte, so the array and the resolution have to be the same as in
      // the first build.
      EXPECT_EQ(build_tysh(kept, std::array<float, 4>{0, -20, 100, 5}, resolution), block);
    }
  }
}

// The two directions are checked separately: the pixel size on the tree that build_engine_data
// makes from the layer, and the point size on the layer read from the block, where 100 * 72 / 300
// gives 24 again.
TEST(PsdText, SizesAreStoredInPixelsAtTheResolution) {
  const TextLayer layer = sample_layer();
  const std::vector<std::uint8_t> block = build_tysh(layer, std::nullopt, 300);
  const auto tysh = parse_tysh(block);
  ASSERT_TRUE(tysh.has_value());
  const auto back = text_layer_from_tysh(block, 300);
  ASSERT_TRUE(back.has_value());
  // 24 pt at 300 pixels per inch is 100 pixels in the block.
  const Value tree = build_engine_data(layer, nullptr, 300);
  const Value* run = tree.path({"EngineDict", "StyleRun", "RunArray"});
  ASSERT_NE(run, nullptr);
  ASSERT_NE(run->as_array(), nullptr);
  // The first run is the 24 pt one, so front() is the entry whose size the expected 100 belongs
  // to.
  const Value* size = run->as_array()->front().path({"StyleSheet", "StyleSheetData", "FontSize"});
  ASSERT_NE(size, nullptr);
  EXPECT_NEAR(*size->number(), 100.0, 1e-4);
  EXPECT_NEAR(back->char_runs().front().style.size_pt, 24.0f, 1e-4f);
}

// psd-tools reads the EngineData of every block we build: sizes that are whole numbers of
// pixels at the resolution (30 pt at 300 ppi is 125 px) and sizes that are not, on every
// layer shape the identity is checked on. Its reader takes a number with a point only when a
// digit follows the point, so a size written as "125." stops it.
TEST(PsdText, PsdToolsReadsTheEngineDataOfEveryBlockWeBuild) {
  if (!testing::python_has("psd_tools")) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // files and expected run in parallel: entry i of one belongs to entry i of the other, and the
  // script's output is matched to them by line number. Both must be appended to in the same pass
  // of the loop.
  std::vector<std::string> files;
  std::vector<std::vector<double>> expected;
  for (const float resolution : {72.0f, 96.0f, 300.0f}) {
    for (const float size : {30.0f, 24.0f, 12.5f, 7.3f, 100.1f}) {
      // The layer is taken by value because its run sizes are overwritten. Three resolutions, five
      // sizes and five layers make 75 blocks.
      for (TextLayer layer : identity_layers()) {
        for (TextRun& run : layer.runs) run.style.size_pt = size;
        layer.sync_summary();
        const std::vector<std::uint8_t> block = build_tysh(layer, std::nullopt, resolution);
        // The name uses the count before the push, so the files are block0.bin, block1.bin and so
        // on without clashes.
        const std::string path = (dir.path / ("block" + std::to_string(files.size()) + ".bin")).string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the Python script opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                                    static_cast<std::streamsize>(block.size()));
        files.push_back(path);
        std::vector<double> sizes;
        // Points become pixels as size * resolution / 72: 30 pt at 300 gives 125, and 7.3 pt at 96
        // gives about 9.733. The list holds one number per run, in run order.
        for (const auto& run : layer.char_runs()) sizes.push_back(double(run.style.size_pt) * resolution / 72.0);
        expected.push_back(sizes);
      }
    }
  }
  const auto run = testing::python_oracle(std::string(BREVANTO_TEXT_TEST_DATA) + "/psd_tools_type_block.py", files);
  ASSERT_EQ(run.status, 0) << run.out;
  // The script is expected to print one line per file, in the order given: a verdict word, then
  // the font size of each run in pixels.
  std::istringstream lines(run.out);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream words(line);
    std::string verdict;
    words >> verdict;
    ASSERT_EQ(verdict, "parsed");
    std::vector<double> sizes;
    // Reading stops at the end of the line or at the first word that is not a number, so a stray
    // word leaves too few sizes and the count check below fails.
    for (double x; words >> x;) sizes.push_back(x);
    ASSERT_EQ(sizes.size(), expected[i].size());
    for (std::size_t k = 0; k < sizes.size(); ++k) EXPECT_NEAR(sizes[k], expected[i][k], 1e-3) << k;
  }
}

// Each edit touches one thing the block stores, and each must be enough to make the old block
// stale. A property added to the block needs an edit here, or a comparison that overlooks it would
// go unnoticed.
TEST(PsdText, AKeptBlockDescribesTheLayerOnlyWhileNothingItHoldsChanged) {
  const TextLayer layer = sample_layer();
  const std::vector<std::uint8_t> block = build_tysh(layer, std::nullopt, 72);
  ASSERT_TRUE(tysh_describes(block, layer, 72));
  // The first edit lengthens the text to 18 bytes but leaves the runs at 17, so building and
  // comparing must also cope with runs that do not reach the end of the text.
  const std::vector<void (*)(TextLayer&)> edits = {
      [](TextLayer& t) { t.text += "!"; },
      [](TextLayer& t) { t.runs[1].style.size_pt = 13.0f; },
      [](TextLayer& t) { t.runs[0].style.color = Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}; },
      [](TextLayer& t) { t.paragraphs[0].style.align = TextAlign::Left; },
      [](TextLayer& t) { t.shape.shape = TextShape::Box{0, 0, 10, 10}; },
      [](TextLayer& t) { t.transform.m[4] += 1; },
      [](TextLayer& t) { t.warp = TextWarp{"warpArc", 10, 0, 0, true}; },
      [](TextLayer& t) { t.antialias = AntiAlias::None; },
      [](TextLayer& t) { t.orientation = Orientation::Vertical; },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // A new copy for each edit keeps the changes from adding up; otherwise a later edit could pass
    // because of an earlier one.
    TextLayer edited = layer;
    edits[i](edited);
    EXPECT_FALSE(tysh_describes(block, edited, 72)) << "edit " << i;
    // A block built over the stale one describes the edited layer.
    edited.psd_raw = make_shared_bytes(block);
    // The stale block is present in psd_raw during this build, so the check fails if an old value
    // is carried over in place of the edited one.
    EXPECT_TRUE(tysh_describes(build_tysh(edited, std::nullopt, 72), edited, 72)) << "edit " << i;
  }
}

// Three states have to stay apart: plain kerning, kerning off, and kerning off with a kern of -80.
// Plain runs stand between the others, so a value that leaked into the next run would show.
TEST(PsdText, TheKernBetweenCharactersAndSwitchedOffKerningSurviveTheBlock) {
  TextLayer layer;
  layer.text = "AVAVA";
  const CharStyle plain = style("Inter-Regular", 20.0f, Color{});
  CharStyle kerned = plain;
  kerned.kern = -80.0f;
  kerned.kerning = Kerning::Off;
  CharStyle off = plain;
  off.kerning = Kerning::Off;
  layer.runs = {TextRun{1, plain}, TextRun{1, kerned}, TextRun{1, plain}, TextRun{1, off}, TextRun{1, plain}};
  const auto back = text_layer_from_tysh(build_tysh(layer, std::nullopt, 72), 72);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->char_runs(), layer.char_runs());
}

TEST(PsdText, BlankTextIsToldApart) {
  TextLayer blank = sample_layer();
  // The text is a space, a line break and a tab, so blank covers whitespace and not just an empty
  // string. The old runs and paragraphs are cleared because their lengths belong to the 17-byte
  // text.
  blank.text = " \n\t";
  blank.runs.clear();
  blank.paragraphs.clear();
  EXPECT_TRUE(engine_text_is_blank(build_tysh(blank, std::nullopt, 72)));
  EXPECT_FALSE(engine_text_is_blank(build_tysh(sample_layer(), std::nullopt, 72)));
}

// ---- Txt2 -----------------------------------------------------------------------------

TEST(PsdText, KerningModesTravelThroughTxt2) {
  // The run lengths take the trailing space with each word: "Metrics " is 8, "Optical " is 8 and
  // "Manual" is 6, together the 22 bytes of the text.
  TextLayer layer;
  layer.text = "Metrics Optical Manual";
  CharStyle metrics = style("Inter-Regular", 20.0f, Color{});
  CharStyle optical = metrics;
  optical.kerning = Kerning::Optical;
  CharStyle manual = metrics;
  manual.kerning = Kerning::Off;
  layer.runs = {TextRun{8, metrics}, TextRun{8, optical}, TextRun{6, manual}};
  // The text index is what ties a block to its Txt2 object. It is set to 2 here, and the layer is
  // listed under 2 when the payload is built; with different numbers apply_txt2 would look at the
  // wrong object.
  std::vector<std::uint8_t> block = *set_text_index(build_tysh(layer, std::nullopt, 72), 2);
  const std::vector<std::pair<std::uint32_t, const TextLayer*>> layers = {{2, &layer}};
  const std::vector<std::uint8_t> payload = build_txt2(layers, std::nullopt);
  const auto txt2 = parse_txt2(payload);
  ASSERT_TRUE(txt2.has_value());

  auto read = text_layer_from_tysh(block, 72);
  ASSERT_TRUE(read.has_value());
  // apply_txt2 works on the layer already read from the block, so the order is fixed: read the
  // layer first, then lay the kerning modes over it.
  apply_txt2(*read, block, *txt2);
  EXPECT_EQ(read->char_runs(), layer.char_runs());

  // Built again over itself, the payload is kept byte for byte.
  EXPECT_EQ(build_txt2(layers, std::span<const std::uint8_t>(payload)), payload);
  // A layer whose text no longer matches the object is left alone.
  TextLayer other = *text_layer_from_tysh(block, 72);
  other.text = "Something else entirely";
  // The whole layer is compared, not just its runs, so any partial change made before the text
  // mismatch is noticed would fail the test.
  const TextLayer before = other;
  apply_txt2(other, block, *txt2);
  EXPECT_EQ(other, before);
  // A dropped index empties its object; the others stay.
  TextLayer second = layer;
  second.text = "Second";
  second.runs = {TextRun{6, optical}};
  // Index 1 is left out on purpose. An object's position in the array is its index, so the payload
  // needs three entries for the two layers.
  const std::vector<std::pair<std::uint32_t, const TextLayer*>> both = {{0, &second}, {2, &layer}};
  const std::vector<std::uint8_t> two = build_txt2(both, std::nullopt);
  const std::uint32_t dropped[] = {2};
  const std::vector<std::pair<std::uint32_t, const TextLayer*>> only_first = {{0, &second}};
  const auto without = parse_txt2(build_txt2(only_first, std::span<const std::uint8_t>(two), dropped));
  ASSERT_TRUE(without.has_value());
  const Value* objects = without->path({"1", "1"});
  ASSERT_NE(objects, nullptr);
  // The size stays 3 after the drop: the object is emptied in its place and not removed, because
  // removal would shift later objects away from the indexes their blocks hold.
  ASSERT_EQ(objects->as_array()->size(), 3u);
  EXPECT_EQ((*objects->as_array())[2], Value::dict());
  EXPECT_NE((*objects->as_array())[0], Value::dict());
}

// Either outcome is accepted for each payload: parse_txt2 gives nothing, or it gives a tree that
// lacks the expected structure, and then apply_txt2 must leave the layer exactly as it was.
TEST(PsdText, MalformedTxt2GivesNothingAndChangesNoLayer) {
  for (const char* payload : {"/0 << /1 2", "<< >>", "/1 [ 1 2 ]", ""}) {
    SCOPED_TRACE(payload);
    const auto parsed = parse_txt2(bytes_of(payload));
    if (!parsed) continue;
    TextLayer layer = sample_layer();
    const std::vector<std::uint8_t> block = build_tysh(layer, std::nullopt, 72);
    TextLayer read = *text_layer_from_tysh(block, 72);
    const TextLayer before = read;
    apply_txt2(read, block, *parsed);
    EXPECT_EQ(read, before);
  }
}

// ---- Style sheets -----------------------------------------------------------------------

TEST(PsdText, NamedStyleSheetsAreWrittenIntoTheBlockAndReadBack) {
  // The sheets are written in a second step over a finished block. The run already refers to sheet
  // 7 when build_tysh runs, yet that block has no named sheet until write_style_sheets adds it.
  TextLayer layer = sample_layer();
  text_styles::TextStyles styles;
  text_styles::AttrObject heading;
  heading["size_pt"] = json::Value(std::int64_t{30});
  styles.character.push_back(text_styles::CharacterStyleDef{7, "Heading", heading});
  // This 7 is the id in the styles, not a position in the block. The check further down therefore
  // goes through the index that the sheet read back reports.
  layer.runs[0].style.style_sheet = 7;
  const std::vector<std::uint8_t> plain = build_tysh(layer, std::nullopt, 72);
  EXPECT_FALSE(psd_styles::has_named_sheets(plain));
  const auto written = psd_styles::write_style_sheets(plain, 72, layer, styles);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(psd_styles::has_named_sheets(*written));
  const auto sheets = psd_styles::read_style_sheets(*written, 72);
  ASSERT_TRUE(sheets.has_value());
  ASSERT_EQ(sheets->char_sheets.size(), 1u);
  EXPECT_EQ(sheets->char_sheets[0].name, "Heading");
  // The sheet has its own 30 pt while the run naming it stays at 24 pt; the tysh_describes check
  // below would fail if the sheet's size had been put into the run.
  EXPECT_EQ(sheets->char_sheets[0].style.size_pt, 30.0f);
  // The first run names the sheet; the others the normal one.
  ASSERT_FALSE(sheets->style_run_sheets.empty());
  EXPECT_EQ(sheets->style_run_sheets.front(), std::optional<std::size_t>(sheets->char_sheets[0].index));
  // A run on the normal sheet reads as no value, so callers cannot take an empty entry for a
  // missing run.
  EXPECT_EQ(sheets->style_run_sheets.back(), std::nullopt);
  // The text itself is not touched.
  EXPECT_TRUE(tysh_describes(*written, layer, 72));
  EXPECT_FALSE(psd_styles::read_style_sheets(std::vector<std::uint8_t>(40, 0), 72).has_value());
}

// A run's sheet named by Parent or Name, in a set of three with normal index 0.
TEST(PsdText, ARunNamesItsSheetByParentOrByName) {
  // The result is a position in this list. Position 0 is passed as the normal sheet, and a
  // reference to it gives no value, the same answer as for a reference that cannot be resolved.
  const std::vector<std::string> names = {"Normal", "Heading", "Body"};
  struct Case {
    const char* what;
    std::optional<Value> sheet;
    std::optional<std::size_t> refers;
  };
  // A numeric Parent wins over the Name, so the first case gives 2 although "Heading" is at 1.
  // Fractions are cut, 1.9 becoming 1. A Parent that is a string is not converted: "2" is passed
  // over and the Name decides, giving 1.
  const std::vector<Case> cases = {
      {"Parent 2 over the Name of sheet 1", Value::dict({{"Parent", Value::integer(2)}, {"Name", Value::str("Heading")}}), 2},
      {"Parent 0, the normal sheet", Value::dict({{"Parent", Value::integer(0)}}), std::nullopt},
      {"Parent 5, beyond the set", Value::dict({{"Parent", Value::integer(5)}}), std::nullopt},
      {"Parent -1", Value::dict({{"Parent", Value::integer(-1)}}), std::nullopt},
      {"Parent 1.9, truncated", Value::dict({{"Parent", Value::real(1.9)}}), 1},
      {"a string Parent, then the Name", Value::dict({{"Parent", Value::str("2")}, {"Name", Value::str("Heading")}}), 1},
      {"a Name as a name", Value::dict({{"Name", Value::name("Body")}}), 2},
      {"an unknown Name", Value::dict({{"Name", Value::str("Quote")}}), std::nullopt},
      {"a Name of another type", Value::dict({{"Name", Value::integer(1)}}), std::nullopt},
      {"no dictionary", Value::array(), std::nullopt},
      {"nothing", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An absent sheet is passed as a null pointer, which reference() must accept and answer with
    // no value.
    EXPECT_EQ(psd_styles::reference(c.sheet ? &*c.sheet : nullptr, names, 0), c.refers);
  }
}

// ---- Txt2 built --------------------------------------------------------------------------

// A one-run layer in Inter with this kerning mode and kern.
TextLayer kerned(const std::string& text, Kerning mode, float kern) {
  TextLayer t;
  t.text = text;
  CharStyle s = style("Inter-Regular", 12.0f, Color{});
  s.kerning = mode;
  s.kern = kern;
  // One run covers the whole text, with its length in bytes; the Txt2 side counts UTF-16 units,
  // which is the same number for the ASCII texts used here.
  t.runs = {TextRun{text.size(), s}};
  t.sync_summary();
  return t;
}

// The objects of a Txt2 payload: per object its text and its runs (UTF-16 length, code).
struct Txt2Object {
  std::string text;
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  bool operator==(const Txt2Object&) const = default;
};
// A payload that does not parse or has no object list gives an empty vector. An emptied object
// still yields a default Txt2Object, so positions in the result remain the text indexes.
std::vector<Txt2Object> txt2_objects(std::span<const std::uint8_t> payload) {
  std::vector<Txt2Object> out;
  const auto root = parse_txt2(payload);
  if (!root) return out;
  const Value* objects = root->path({"1", "1"});
  if (objects == nullptr || objects->as_array() == nullptr) return out;
  for (const Value& o : *objects->as_array()) {
    Txt2Object obj;
    if (const Value* t = o.path({"0", "0"}); t != nullptr && t->text() != nullptr) obj.text = *t->text();
    if (const Value* runs = o.path({"0", "6", "0"}); runs != nullptr && runs->as_array() != nullptr)
      for (const Value& r : *runs->as_array()) {
        const Value* len = r.get("1");
        const Value* code = r.path({"0", "0", "6", "11"});
        // A missing or non-integer length or code becomes -1, which no expected run contains, so a
        // gap in the payload shows up as a mismatch and not as a valid code 0.
        obj.runs.emplace_back(len && len->as_integer() ? *len->as_integer() : -1,
                              code && code->as_integer() ? *code->as_integer() : -1);
      }
    out.push_back(std::move(obj));
  }
  return out;
}

// The expected codes are 1 for metrics, 2 for optical and 0 for manual. The stored text has CR for
// each line break and one more at the end, and the run length counts it: "ab" is stored with
// length 3.
TEST(PsdText, Txt2IsBuiltFromTheLayersKerning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, TextLayer>> layers;
    std::vector<Txt2Object> objects;
  };
  // A kern is rounded first, and if it is not zero the code is 0 whatever the mode: 0.4 becomes 0
  // and keeps metrics, while 0.5 and -0.5 round away from zero. A NaN counts as no kern, so
  // optical stays 2. Unused indexes 1 and 2 become empty objects, and index 70000 is left out
  // instead of stretching the array to reach it.
  const std::vector<Case> cases = {
      {"metrics, no kern", {{0, kerned("ab", Kerning::Metrics, 0)}}, {{"ab\r", {{3, 1}}}}},
      {"two lines", {{0, kerned("a\nb", Kerning::Metrics, 0)}}, {{"a\rb\r", {{4, 1}}}}},
      {"kern 0.4 rounds to none", {{0, kerned("ab", Kerning::Metrics, 0.4f)}}, {{"ab\r", {{3, 1}}}}},
      {"kern 0.5 is manual", {{0, kerned("ab", Kerning::Metrics, 0.5f)}}, {{"ab\r", {{3, 0}}}}},
      {"kern -0.5 is manual", {{0, kerned("ab", Kerning::Optical, -0.5f)}}, {{"ab\r", {{3, 0}}}}},
      {"a kern that is no number", {{0, kerned("ab", Kerning::Optical, nan)}}, {{"ab\r", {{3, 2}}}}},
      {"kerning off", {{0, kerned("ab", Kerning::Off, 0)}}, {{"ab\r", {{3, 0}}}}},
      {"indexes 0 and 3",
       {{0, kerned("a", Kerning::Metrics, 0)}, {3, kerned("b", Kerning::Optical, 0)}},
       {{"a\r", {{2, 1}}}, {}, {}, {"b\r", {{2, 2}}}}},
      {"an index beyond 65535", {{0, kerned("a", Kerning::Metrics, 0)}, {70000, kerned("b", Kerning::Metrics, 0)}},
       {{"a\r", {{2, 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::uint32_t, const TextLayer*>> layers;
    // The binding is a reference, so &l points at the layer inside the case, which outlives the
    // build; binding by value would leave pointers to dead copies.
    for (const auto& [i, l] : c.layers) layers.emplace_back(i, &l);
    const std::vector<std::uint8_t> payload = build_txt2(layers, std::nullopt);
    EXPECT_EQ(txt2_objects(payload), c.objects);
    // A fresh tree: the root keys 98, 0 and 1 in this order, 98 holding 0 = 14.
    const auto root = parse_txt2(payload);
    ASSERT_TRUE(root.has_value());
    // The keys are collected in stored order and compared as a list, so the right keys in another
    // order fail too.
    std::vector<std::string> keys;
    for (const auto& e : *root->as_dict()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"98", "0", "1"}));
    EXPECT_EQ(*root->path({"98", "0"}), Value::integer(14));
  }

  // A kept payload that still describes the layers comes back byte for byte, its own
  // layout included; one changed code writes it anew.
  const TextLayer two = kerned("ab", Kerning::Metrics, 0);
  std::vector<std::pair<std::uint32_t, const TextLayer*>> layers{{0, &two}};
  std::vector<std::uint8_t> kept = build_txt2(layers, std::nullopt);
  const std::string extra = "\n/77 (x)\n";
  // The root's entries stand in the payload without an enclosing bracket, so another one can
  // simply be appended. It makes the kept bytes differ from a fresh build, and equality below then
  // proves the kept payload was returned, not rebuilt alike.
  kept.insert(kept.end(), extra.begin(), extra.end());
  EXPECT_EQ(build_txt2(layers, kept), kept);
  const TextLayer optical = kerned("ab", Kerning::Optical, 0);
  // Text and run length stay the same; only the code goes from 1 to 2, the smallest change that
  // must cause a rewrite.
  layers = {{0, &optical}};
  const std::vector<std::uint8_t> rewritten = build_txt2(layers, kept);
  EXPECT_NE(rewritten, kept);
  EXPECT_EQ(txt2_objects(rewritten), (std::vector<Txt2Object>{{"ab\r", {{3, 2}}}}));
  const auto again = parse_txt2(rewritten);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->get("77"), nullptr) << "the kept payload's other entries stay";
}

// ---- Mutations --------------------------------------------------------------------------

// Damaged type-tool blocks and Txt2 payloads: every reader answers or gives nothing, and a
// layer read from a damaged block builds a block that reads back with the same text.
TEST(PsdText, MutatedBlocksReadOrGiveNothingAndWhatIsReadBuildsAgain) {
  // The box and the warp are added so that the damage can also hit the parts of the block that
  // hold them.
  TextLayer layer = sample_layer();
  layer.warp = TextWarp{"warpArc", 20.0f, 0.0f, 0.0f, true};
  layer.shape.shape = TextShape::Box{0.0f, 0.0f, 120.0f, 40.0f};
  const std::vector<std::uint8_t> seed = build_tysh(layer, std::nullopt, 144.0f);
  const std::array<std::pair<std::uint32_t, const TextLayer*>, 1> layers{{{0, &layer}}};
  const std::vector<std::uint8_t> txt2 = build_txt2(layers, std::nullopt);
  // The fixed seed makes the damage repeatable, so a failing round can be run again with the same
  // build.
  std::mt19937 rng(1390);
  const std::size_t rounds = testing::scaled(600, 60);
  for (std::size_t i = 0; i < rounds; ++i) {
    // Two rounds in three damage the type-tool block and the third damages the Txt2 payload.
    const bool block = i % 3 != 2;
    std::vector<std::uint8_t> m = block ? seed : txt2;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Up to four edits are applied on top of each other. The empty check comes first because the
    // modulo on the size below would otherwise divide by zero.
    for (int e = 0; e < edits && !m.empty(); ++e) {
      const std::size_t at = rng() % m.size();
      switch (rng() % 4) {
        case 0: m[at] = static_cast<std::uint8_t>(rng()); break;
        // From 1 to 16 bytes are removed, and the end is clamped to the size so that a cut near
        // the end stays inside the vector.
        case 1: m.erase(m.begin() + static_cast<std::ptrdiff_t>(at), m.begin() + static_cast<std::ptrdiff_t>(std::min(m.size(), at + 1 + rng() % 16))); break;
        case 2: m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), 1 + rng() % 8, static_cast<std::uint8_t>(rng())); break;
        // Cutting at position 0 empties the vector, which ends the edit loop and hands the readers
        // an empty input.
        default: m.resize(at); break;
      }
    }
    if (block) {
      (void)text_index(m);
      (void)engine_text_is_blank(m);
      (void)set_text_index(m, 3);
      (void)psd_styles::read_style_sheets(m, 144.0f);
      // Whatever the reader accepts from damaged bytes has to be a layer that build_tysh can write
      // and the reader can take again. Only the text is compared, since the other fields may hold
      // damaged values.
      if (const auto read = text_layer_from_tysh(m, 144.0f)) {
        const auto again = text_layer_from_tysh(build_tysh(*read, std::nullopt, 144.0f), 144.0f);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->text, read->text);
      }
    } else if (const auto parsed = parse_txt2(m)) {
      TextLayer copy = layer;
      // The block is the undamaged seed, whose index 0 matches the object built for this layer, so
      // the damaged payload gets a real chance to be applied. Run styles may change, but the text
      // must not.
      apply_txt2(copy, seed, *parsed);
      EXPECT_EQ(copy.text, layer.text);
    }
  }
}

}  // namespace psd_text_test
}  // namespace brevanto::text::psd
