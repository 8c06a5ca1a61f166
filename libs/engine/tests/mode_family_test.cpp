// Indexed Color, Color Table, Bitmap and Duotone through dispatch: results, undo steps,
// refusal texts, the colour reading and the preset tables, the Bitmap threshold against
// numpy, and the Duotone display form.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "algo/quantize/bitmap.hpp"
#include "algo/quantize/palette.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "edit_checks.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace mode_family_test {

using edit_checks::edited;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Both formats end in an alpha channel, and they serve as input and as expected output: an Indexed
// layer still holds RGBA bytes rather than indices, and a Bitmap layer holds grey plus alpha.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGraya8{ColorMode::Grayscale, SampleType::U8, true};

// A w x h layer of random colours; alpha 255, or 0 in the top-left `clear` x `clear` block.
Document noise_doc(ColorMode mode, std::uint32_t w, std::uint32_t h, int clear = 0, std::uint32_t seed = 1) {
  Document d = Document::create("n", w, h, mode, SampleType::U8);
  const PixelFormat f = mode == ColorMode::Grayscale ? kGraya8 : kRgba8;
  Layer l = Layer::raster("Layer 1", f);
  // mt19937 gives the same sequence everywhere for a given seed, so the same arguments rebuild the
  // same picture and failures can be repeated.
  std::mt19937 rng(seed);
  const std::size_t n = f.channels();
  std::vector<std::uint8_t> px(std::size_t(w) * h * n);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * n];
      // Only colour channels take a draw, and clear pixels take theirs too. Changing `clear`
      // therefore leaves the colours as they were, and the clear block holds random colour under
      // alpha 0.
      for (std::size_t k = 0; k + 1 < n; ++k) p[k] = static_cast<std::uint8_t>(rng());
      // The casts keep the comparison signed, and the default of 0 clears nothing. With `clear` at
      // 9 the pixels 0 to 8 in both directions get alpha 0, 81 in total.
      p[n - 1] = int(x) < clear && int(y) < clear ? 0 : 255;
    }
  l.content.get<Surface>().write_interleaved({0, 0, std::int32_t(w), std::int32_t(h)}, px);
  d.layers.push_back(std::move(l));
  return d;
}

const Surface& only_pixels(const Session& s) {
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(s.active_state()->doc->layers.size(), 1u);
  return s.active_state()->doc->layers.front().content.get<Surface>();
}

// Rebuilds the whole refusal text, so the tests below pin the prefix and the command id as well as
// the message.
std::string bad_params(std::string_view id, std::string_view m) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(m);
}

// Every pixel of the single layer is a table colour, opaque, or fully transparent.
void expect_table_pixels(const Session& s) {
  const Document& d = *s.active_state()->doc;
  // A failed ASSERT leaves only this helper; the calling test carries on after it.
  ASSERT_TRUE(d.color_table);
  // A set makes each pixel lookup cheap, and entries repeated in the table do no harm.
  const std::set<mode_cmds::Rgb8> table(d.color_table->colors.begin(), d.color_table->colors.end());
  const std::vector<std::uint8_t> px =
      only_pixels(s).to_interleaved({0, 0, std::int32_t(d.width), std::int32_t(d.height)});
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // The colour stored under alpha 0 is not checked, since it is never seen.
    if (px[i + 3] == 0) continue;
    // Partial alpha counts as wrong even when the colour is in the table. Counting first gives one
    // failure for the image instead of one for each pixel. The step of 4 relies on the RGBA layer
    // format.
    wrong += px[i + 3] != 255 || !table.contains({px[i], px[i + 1], px[i + 2]});
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(IndexedColor, DefaultsOnAnOpaqueImageGiveALockedBackgroundOfTableColours) {
  Session s;
  s.add_document(noise_doc(ColorMode::Rgb, 64, 40));
  const json::Value r = edited(s, "image.mode.indexedColor", json::Value(), "Indexed Color");
  // No pixel is clear, so no entry is set aside and the index is null. The 2560 random pixels hold
  // far more than 256 colours, which is why the table comes out full.
  EXPECT_EQ(json::write_compact(r), R"({"colors":256,"transparentIndex":null})");
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.mode, ColorMode::Indexed);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);
  EXPECT_EQ(d.layers[0].surface()->format, kRgba8);
  EXPECT_EQ(d.color_table->colors.size(), 256u);
  // The active layer must be the one that remains after conversion, or later commands would aim at
  // a layer that is gone.
  EXPECT_EQ(s.active_state()->active_layer, d.layers[0].id);
  expect_table_pixels(s);
}

TEST(IndexedColor, TransparentAreasGetTheWhiteEntry) {
  struct Case {
    const char* params;
    // An upper bound on the table size, as the quantizer may settle for fewer colours.
    std::size_t entries;
    bool clear;
  };
  // Asking for 2 colours allows 3 entries, because white for the clear pixels comes on top. At 256
  // it has to fit inside the limit, as the transparent index is a single byte. 256.0 passes as an
  // integer.
  for (const Case& c : {Case{"{}", 256, true}, Case{R"({"colors":2})", 3, true},
                        Case{R"({"transparency":false,"dither":"none"})", 256, false},
                        Case{R"({"colors":256.0,"forced":"blackAndWhite","palette":"adaptive"})", 256, true}}) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(noise_doc(ColorMode::Rgb, 64, 40, 9));
    const json::Value r = edited(s, "image.mode.indexedColor", parsed(c.params), "Indexed Color");
    const Document& d = *s.active_state()->doc;
    ASSERT_TRUE(d.color_table);
    EXPECT_LE(d.color_table->colors.size(), c.entries);
    EXPECT_EQ(d.layers[0].name, c.clear ? "Index" : "Background");
    EXPECT_EQ(d.layers[0].locks.position, !c.clear);
    if (c.clear) {
      // The entry for clear pixels is the last one, so its index follows from the table size.
      const std::size_t t = d.color_table->colors.size() - 1;
      EXPECT_EQ(d.color_table->transparent, std::optional<std::uint8_t>(std::uint8_t(t)));
      EXPECT_EQ(d.color_table->colors.back(), (mode_cmds::Rgb8{255, 255, 255}));
      EXPECT_EQ(*r.find("transparentIndex"), json::Value(int(t)));
      // Pixel (3, 3) lies inside the 9 x 9 clear block.
      EXPECT_EQ(only_pixels(s).rgba(3, 3)[3], 0.0f);
    } else {
      EXPECT_FALSE(d.color_table->transparent);
      // With transparency off the clear block is laid over white and becomes opaque, so the check
      // at the end of the loop also needs white to be in the table.
      EXPECT_EQ(only_pixels(s).rgba(3, 3), (std::array<float, 4>{1, 1, 1, 1}));  // opaque white
    }
    EXPECT_EQ(*r.find("colors"), json::Value(static_cast<long long>(d.color_table->colors.size())));
    expect_table_pixels(s);
  }
}

TEST(IndexedColor, BadParametersAreRefusedWithTheirTexts) {
  constexpr std::string_view kId = "image.mode.indexedColor";
  const Document noise = noise_doc(ColorMode::Rgb, 64, 40);
  // The Exact refusal quotes the number of colours in the image. It is counted here from the same
  // noise, so the expected text stays right if the seed or size changes.
  std::set<std::array<std::uint8_t, 3>> distinct;
  const std::vector<std::uint8_t> bytes = noise.layers[0].surface()->to_interleaved({0, 0, 64, 40});
  for (std::size_t i = 0; i < bytes.size(); i += 4) distinct.insert({bytes[i], bytes[i + 1], bytes[i + 2]});
  // One text covers a fraction, both sides of the range, a string and an explicit null. A null is
  // thus not the same as leaving the key out, which gives 256.
  const std::string colors = bad_params(kId, "colors must be an integer from 2 to 256");
  const std::pair<const char*, std::string> cases[] = {
      {R"({"colors":2.5})", colors},
      {R"({"colors":1})", colors},
      {R"({"colors":257})", colors},
      {R"({"colors":"12"})", colors},
      {R"({"colors":null})", colors},
      {R"({"palette":"Selective"})", bad_params(kId, "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive")},
      {R"({"forced":"white"})", bad_params(kId, "forced: none|blackWhite|primaries|web")},
      {R"({"dither":"floyd"})", bad_params(kId, "dither: none|diffusion|pattern|noise")},
      {R"({"palette":"exact"})",
       bad_params(kId, "the image has " + std::to_string(distinct.size()) + " colours; Exact needs 256 or fewer")},
  };
  Session s;
  s.add_document(noise);
  for (const auto& [params, text] : cases) EXPECT_EQ(refused(s, kId, parsed(params)), text) << params;
  // A palette id of another type takes the default.
  Session t;
  t.add_document(noise_doc(ColorMode::Rgb, 8, 4));
  // The same leniency holds for `forced`, `dither` and `amount`, whereas a `colors` value of the
  // wrong type is refused above. An unknown string is refused too; only another type falls back.
  edited(t, kId, parsed(R"({"palette":7,"forced":false,"dither":[1],"amount":"x"})"), "Indexed Color");
  // Not for Bitmap and Multichannel documents.
  Session b;
  b.add_document(Document::with_background("b", 4, 4, ColorMode::Bitmap, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
  EXPECT_EQ(b.disabled_reason_with(kId, json::Value()),
            std::optional<std::string>("Indexed Color needs an RGB or Grayscale image (the document is Bitmap)"));
  EXPECT_EQ(b.disabled_reason_with("image.mode.colorTable", json::Value()),
            std::optional<std::string>("Color Table needs an Indexed Color image (the document is Bitmap)"));
  Session none;
  // With no document there is no mode to name, so this reason replaces the one about the image
  // mode.
  EXPECT_EQ(none.disabled_reason_with(kId, json::Value()), std::optional<std::string>("no document open"));
}

TEST(ColorTable, ReadsColoursAndPresetsAsDescribed) {
  using mode_cmds::parse_color;
  using mode_cmds::Rgb8;
  // All leading # signs are dropped, case does not matter, and whatever follows the sixth digit is
  // ignored.
  for (const char* text : {"\"ff0000\"", "\"#ff0000\"", "\"##ff0000\"", "\"#FF0000zz\""})
    EXPECT_EQ(parse_color(parsed(text)), (Rgb8{255, 0, 0})) << text;
  // Each pair of characters is read as a number that may carry a sign, so "+f" is 15.
  EXPECT_EQ(parse_color(parsed("\"#+f+f+f\"")), (Rgb8{15, 15, 15}));
  // These give no colour: too few digits, a digit that is not hex, an array shorter than three, an
  // array with a string in it, and values that are neither string nor array.
  for (const char* text : {"\"#f00\"", "\"gg0000\"", "[1, 2]", "[1, \"2\", 3]", "12", "null", "{}"})
    EXPECT_FALSE(parse_color(parsed(text))) << text;
  // Array parts are clamped and rounded, and a fourth is ignored: 300 becomes 255, -5 becomes 0
  // and 12.6 becomes 13.
  EXPECT_EQ(parse_color(parsed("[300, -5, 12.6, 9]")), (Rgb8{255, 0, 13}));
  const auto grey = mode_cmds::preset_table("grayscale");
  ASSERT_TRUE(grey);
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ((*grey)[i], (Rgb8{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}));
  const auto body = mode_cmds::preset_table("blackBody"), spectrum = mode_cmds::preset_table("spectrum");
  ASSERT_TRUE(body && spectrum);
  EXPECT_EQ(body->front(), (Rgb8{0, 0, 0}));
  EXPECT_EQ(body->back(), (Rgb8{255, 255, 255}));
  // Entry 85 of 255 is t = 1/3, where red has reached full and green has not yet begun.
  EXPECT_EQ((*body)[85], (Rgb8{255, 0, 0}));
  EXPECT_EQ(spectrum->front(), (Rgb8{255, 0, 0}));
  // The hue runs through five sectors of 60 degrees and stops at 300, which is magenta. It does
  // not wrap back to red.
  EXPECT_EQ(spectrum->back(), (Rgb8{255, 0, 255}));
  EXPECT_EQ((*spectrum)[51], (Rgb8{255, 255, 0}));  // t = 0.2: the end of the first sector
  EXPECT_EQ(mode_cmds::preset_table("system"), std::optional(quantize::mac_palette()));
  EXPECT_EQ(mode_cmds::preset_table("web")->size(), 216u);
  EXPECT_EQ(mode_cmds::preset_table("systemWindows"), std::optional(quantize::windows_palette()));
  // "custom" is no preset: the Color Table command accepts it as keeping the current table. Names
  // are case-sensitive, so "Web" finds nothing either.
  EXPECT_FALSE(mode_cmds::preset_table("custom"));
  EXPECT_FALSE(mode_cmds::preset_table("Web"));
}

// An Indexed document of four colours over a 4 x 2 layer: red, green, blue, clear (entry 3,
// white, transparent) in the first row; a near-red, near-blue, dark grey and red below.
Document four_colours() {
  Document d = Document::create("i", 4, 2, ColorMode::Indexed, SampleType::U8);
  Layer l = Layer::raster("Index", kRgba8);
  // Three pixels of the second row are not in the table, so remapping first has to find an entry
  // for them.
  const std::vector<std::uint8_t> px{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0,
                                     250, 10, 0, 255, 0, 5, 240, 255, 40, 40, 40, 255, 255, 0, 0, 255};
  l.content.get<Surface>().write_interleaved({0, 0, 4, 2}, px);
  d.layers.push_back(std::move(l));
  d.color_table = mode::ColorTable{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, std::uint8_t{3}};
  return d;
}

// Returns 32 numbers, four for each pixel in row order. Pixel i starts at 4 * i, so the alpha of
// the clear pixel 3 is at 15.
std::vector<int> layer_bytes(const Session& s) {
  const std::vector<std::uint8_t> b = only_pixels(s).to_interleaved({0, 0, 4, 2});
  return {b.begin(), b.end()};
}

TEST(ColorTable, EditsTheTableAndRemapsThePixels) {
  constexpr std::string_view kId = "image.mode.colorTable";
  {
    // Nothing that changes the table: its JSON form, no step.
    Session s;
    s.add_document(four_colours());
    // Reading the table takes no notice of its parameter, here a stray 7.
    EXPECT_EQ(json::write_compact(*mode_cmds::color_table(s, json::Value(7))),
              R"({"colors":["#ff0000","#00ff00","#0000ff","#ffffff"],"transparent":3})");
    // Index 5 is past the four entries and leaves the transparent index at 3. Restating the
    // present colours also counts as no change, and 3.0 is read as 3.
    for (const char* p : {"null", "{}", R"({"table":"custom","transparent":5})",
                          R"({"colors":["#ff0000","#00ff00","#0000ff","#ffffff"],"transparent":3.0})"}) {
      const auto before = edit_checks::snapshot(s);
      const auto r = run(s, kId, parsed(p));
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(json::write_compact(*r), R"({"colors":["#ff0000","#00ff00","#0000ff","#ffffff"],"transparent":3})") << p;
      edit_checks::expect_unchanged(s, before);
    }
  }
  {
    // Entries: "+3" sets entry 3; remapping keeps indices, the clear pixel stays clear.
    Session s;
    s.add_document(four_colours());
    const json::Value r = edited(s, kId, parsed(R"({"entries":{"+0":"#800000","1":[0,0,0]}})"), "Color Table");
    EXPECT_EQ(json::write_compact(r), R"({"colors":["#800000","#000000","#0000ff","#ffffff"],"transparent":3})");
    // Pixels are matched against the old table and then painted from the new one. Dark grey (40,
    // 40, 40) has a squared distance of 49425 to old red, green and blue alike, and takes entry 0,
    // now #800000. Matching against the new table would have given black, at 4800.
    EXPECT_EQ(layer_bytes(s), (std::vector<int>{128, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0,
                                                128, 0, 0, 255, 0, 0, 255, 255, 128, 0, 0, 255, 128, 0, 0, 255}));
  }
  {
    // No transparent index: the clear pixel in the old entry's colour turns opaque.
    Session s;
    s.add_document(four_colours());
    // An explicit null removes the index; leaving the key out keeps it.
    edited(s, kId, parsed(R"({"transparent":null})"), "Color Table");
    EXPECT_FALSE(s.active_state()->doc->color_table->transparent);
    EXPECT_EQ(layer_bytes(s)[15], 255);
  }
  {
    // Fewer colours: a pixel keeps its index while the new table has it (green, index 1,
    // becomes blue); one past the new end takes the nearest remaining colour (blue, index
    // 2, stays blue; near-red stays red); a transparent index past the end stays as it was.
    Session s;
    s.add_document(four_colours());
    edited(s, kId, parsed(R"({"colors":["#ff0000","#0000ff"]})"), "Color Table");
    EXPECT_EQ(s.active_state()->doc->color_table->transparent, std::optional<std::uint8_t>(3));
    const std::vector<int> b = layer_bytes(s);
    // Bytes 4 to 7 are pixel 1, once green; 8 to 11 are pixel 2, once blue; 16 to 19 are the
    // near-red that starts the second row.
    EXPECT_EQ(std::vector<int>(b.begin() + 4, b.begin() + 8), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<int>(b.begin() + 8, b.begin() + 12), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<int>(b.begin() + 16, b.begin() + 20), (std::vector<int>{255, 0, 0, 255}));
  }
  {
    Session s;
    s.add_document(four_colours());
    // A preset replaces the colours only, and the transparent index carries over.
    edited(s, kId, parsed(R"({"table":"system"})"), "Color Table");
    EXPECT_EQ(s.active_state()->doc->color_table->colors, quantize::mac_palette());
    EXPECT_EQ(s.active_state()->doc->color_table->transparent, std::optional<std::uint8_t>(3));
  }
  Session s;
  s.add_document(four_colours());
  // A plus sign is allowed in an entry index but a minus or an empty string is not. In the last
  // case the bound is 256 rather than 4, which shows that the preset is applied before the entries
  // are checked against the table.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"table":"sunset"})", bad_params(kId, "unknown table `sunset`")},
      {R"({"colors":["#ff0000","nope"]})", bad_params(kId, "colors: [\"#rrggbb\" | [r, g, b], …]")},
      {R"({"colors":[]})", bad_params(kId, "a color table has 1 to 256 entries")},
      {R"({"entries":{"-1":"#000000"}})", bad_params(kId, "entry index `-1`")},
      {R"({"entries":{"":"#000000"}})", bad_params(kId, "entry index ``")},
      {R"({"entries":{"2":"#00"}})", bad_params(kId, "entry 2: bad colour")},
      {R"({"entries":{"300":"#000000"}})", bad_params(kId, "entry 300 is past the table (4 entries)")},
      {R"({"table":"grayscale","entries":{"300":"#000000"}})", bad_params(kId, "entry 300 is past the table (256 entries)")},
  };
  for (const auto& [params, text] : cases) EXPECT_EQ(refused(s, kId, parsed(params)), text) << params;
  // One colour over the limit gets the same text as the empty list.
  std::vector<json::Value> many(257, json::Value("#000000"));
  EXPECT_EQ(refused(s, kId, json::Value(json::Object{{"colors", json::Value(json::Array(many.begin(), many.end()))}})),
            bad_params(kId, "a color table has 1 to 256 entries"));
  Session rgb;
  rgb.add_document(noise_doc(ColorMode::Rgb, 4, 4));
  EXPECT_EQ(rgb.disabled_reason_with(kId, json::Value()),
            std::optional<std::string>("Color Table needs an Indexed Color image (the document is Rgb)"));
  // Reading a document without a table is an error, not an empty result.
  EXPECT_EQ(mode_cmds::color_table(rgb, json::Value()).error().message(), "the document has no color table");
}

// A Grayscale document of several layers (one with a mask, one hidden), two alpha channels
// and a quick mask.
Document grey_stack() {
  Document d = noise_doc(ColorMode::Grayscale, 50, 30, 6, 3);
  Layer top = Layer::raster("Top", kGraya8);
  // Half alpha makes the flattened grey depend on blending with the noise below.
  top.content.get<Surface>().fill_rect({10, 10, 20, 20}, std::array<float, 2>{0.2f, 0.5f});
  d.layers.push_back(top);
  Layer hidden = Layer::raster("Hidden", kGraya8);
  hidden.visible = false;
  // Opaque black over the whole canvas: if flattening counted hidden layers, every result would
  // turn black.
  hidden.content.get<Surface>().fill_rect({0, 0, 50, 30}, std::array<float, 2>{0.0f, 1.0f});
  d.layers.push_back(hidden);
  AlphaChannel ch;
  ch.name = "Alpha 1";
  // 16 bits, so that the change to 8 bits made by Bitmap can be seen.
  ch.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
  ch.surface.fill_rect({0, 0, 5, 5}, std::array<float, 1>{0.5f});
  d.channels.push_back(ch);
  AlphaChannel q;
  q.name = "Quick Mask";
  q.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  d.quick_mask = q;
  return d;
}

TEST(BitmapMode, ThresholdEqualsNumpyOfTheGreyInputAndTheDocumentIsFlattened) {
  if (!testing::python_has("numpy")) GTEST_SKIP() << "python3 with numpy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Session s;
  s.add_document(grey_stack());
  // Flattened before the command runs, since the edit replaces the layers that numpy has to judge.
  auto flat = flatten(s.active_state()->doc);
  ASSERT_TRUE(flat);
  {
    // The inner scope closes the file, so all bytes are on disk before Python opens it. A pixel is
    // four 32-bit floats, which is 16 bytes.
    std::ofstream f(dir.path / "in", std::ios::binary);
    f.write(reinterpret_cast<const char*>(flat->pixels.data()), std::streamsize(flat->pixels.size() * 16));
  }
  // Over white, then the grey of the tone tools, then the 50 % threshold, all in float32.
  const auto py = testing::python_code_oracle(R"PY(
import sys, numpy as np
f = np.float32
p = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 4)
a = p[:, 3]
c = [(f(1) - a) + a * p[:, k] for k in range(3)]
g = f(0.299) * c[0] + f(0.587) * c[1] + f(0.114) * c[2]
(g >= f(0.5)).astype(np.uint8).tofile(sys.argv[2])
)PY", {(dir.path / "in").string(), (dir.path / "out").string()});
  ASSERT_EQ(py.status, 0) << py.out;
  // "oval" is not a halftone shape, yet it passes: the shape is only checked when the method is
  // halftone.
  edited(s, "image.mode.bitmap", parsed(R"({"method":"threshold50","shape":"oval"})"), "Bitmap");
  std::vector<std::uint8_t> want(50 * 30);
  std::ifstream(dir.path / "out", std::ios::binary).read(reinterpret_cast<char*>(want.data()), 50 * 30);
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.mode, ColorMode::Bitmap);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_TRUE(d.layers[0].locks.position && d.layers[0].locks.transparency);
  EXPECT_EQ(d.layers[0].surface()->format, kGraya8);
  const std::vector<std::uint8_t> got = d.layers[0].surface()->to_interleaved({0, 0, 50, 30});
  std::size_t wrong = 0;
  // The oracle writes 0 or 1 while the layer holds grey and alpha pairs, hence the factor 255 and
  // the step of two. Alpha must be 255 everywhere.
  for (std::size_t i = 0; i < want.size(); ++i) wrong += got[2 * i] != want[i] * 255 || got[2 * i + 1] != 255;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(got[0], 255);  // the transparent corner is white
  // The alpha channel survives flattening but comes down from 16 to 8 bits; the quick mask is
  // dropped.
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].surface.format, (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_FALSE(d.quick_mask);
  EXPECT_FALSE(d.color_table || d.duotone);
}

TEST(BitmapMode, HalftoneCellsFollowTheResolutionAndRepeat) {
  // 53 lines per inch at 72 ppi is a cell of about 1.36 pixels, which becomes 2.
  const auto grey_of = [](Session& s) {
    // The same sum as in the numpy script: each channel over white, then weighted to grey.
    auto flat = flatten(s.active_state()->doc);
    std::vector<float> g;
    for (const auto& c : flat->pixels)
      g.push_back(0.299f * ((1 - c[3]) + c[3] * c[0]) + 0.587f * ((1 - c[3]) + c[3] * c[1]) +
                  0.114f * ((1 - c[3]) + c[3] * c[2]));
    return g;
  };
  struct Case {
    const char* params;
    float resolution, cell, angle;
    quantize::HalftoneShape shape;
  };
  // The cell is the resolution divided by the frequency, with the frequency held to 1 to 999 and
  // the cell to at least 2. Frequency 0 at 300 ppi gives 300 / 1 = 300, and 5000 at 3000 ppi gives
  // 3000 / 999, about 3. An angle of 400 is passed on without wrapping.
  for (const Case& c : {Case{R"({"method":"halftone"})", 72, 2, 45, quantize::HalftoneShape::Round},
                        Case{R"({"method":"halftone","frequency":0,"angle":400,"shape":"diamond"})", 300, 300, 400,
                             quantize::HalftoneShape::Diamond},
                        Case{R"({"method":"halftone","frequency":5000,"shape":"line"})", 3000, 3000.0f / 999.0f, 45,
                             quantize::HalftoneShape::Line}}) {
    SCOPED_TRACE(c.params);
    std::vector<std::vector<std::uint8_t>> runs;
    // Each pass starts from a fresh session, so equal runs show that the result depends on the
    // input alone.
    for (int k = 0; k < 2; ++k) {
      Session s;
      Document d = grey_stack();
      d.resolution = c.resolution;
      s.add_document(d);
      std::vector<float> want = grey_of(s);
      quantize::BitmapOptions o{quantize::BitmapMethod::Halftone, c.shape, c.cell, c.angle};
      // Works in place on `want`, using the same quantizer as the command. This pins how
      // parameters become options, not the halftone pattern itself.
      quantize::to_bitmap(want, 50, o);
      edited(s, "image.mode.bitmap", parsed(c.params), "Bitmap");
      runs.push_back(only_pixels(s).to_interleaved({0, 0, 50, 30}));
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < want.size(); ++i) wrong += runs.back()[2 * i] != (want[i] > 0.5f ? 255 : 0);
      EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(runs[0], runs[1]);
  }
  Session s;
  s.add_document(grey_stack());
  constexpr std::string_view kId = "image.mode.bitmap";
  // Method names are case-sensitive, but a value that is not a string falls back to the default,
  // as the call with 7 shows.
  EXPECT_EQ(refused(s, kId, parsed(R"({"method":"Threshold"})")),
            bad_params(kId, "method `Threshold` (threshold|pattern|diffusion|halftone)"));
  EXPECT_EQ(refused(s, kId, parsed(R"({"method":"halftone","shape":"oval"})")),
            bad_params(kId, "shape: round|ellipse|line|square|diamond|cross"));
  edited(s, kId, parsed(R"({"method":7})"), "Bitmap");  // diffusion
  Session rgb;
  rgb.add_document(noise_doc(ColorMode::Rgb, 4, 4));
  EXPECT_EQ(rgb.disabled_reason_with(kId, json::Value()),
            std::optional<std::string>("Bitmap needs a Grayscale image (Image › Mode › Grayscale first) (the document is Rgb)"));
  // Called directly, past the dispatch check, the command still refuses a document that is not
  // Grayscale.
  EXPECT_FALSE(mode_cmds::bitmap(rgb, json::Value()));
}

std::vector<std::string> ink_names(const Session& s) {
  std::vector<std::string> out;
  for (const auto& ink : s.active_state()->doc->duotone->inks) out.push_back(ink.name);
  return out;
}

TEST(Duotone, InksFollowTheirDefaultsAndRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* params;
    V names;
  };
  // The type fixes the number of inks. A missing ink, an empty object or a value that is not an
  // object takes the default for its position, and inks beyond the count are dropped: the quadtone
  // list keeps "3" and "4" but not "5" and "6".
  const Case cases[] = {
      {"null", {"Black", "Warm Brown"}},
      {R"({"type":"quadtone"})", {"Black", "Warm Brown", "Gold", "Slate Blue"}},
      {R"({"type":"monotone","inks":[{"name":"A"},{"name":"B"},{"name":"C"}]})", {"A"}},
      {R"({"type":"tritone","inks":[{"name":"Ink A"}]})", {"Ink A", "Warm Brown", "Gold"}},
      {R"({"type":"quadtone","inks":[{},7,{"name":"3"},{"name":"4"},{"name":"5"},{"name":"6"}]})",
       {"Black", "Warm Brown", "3", "4"}},
      {R"({"type":3,"inks":[{"name":12}]})", {"Black", "Warm Brown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(grey_stack());
    // A copy of the document, kept so that its tiles can be compared after the edit.
    const Document before = *s.active_state()->doc;
    const json::Value r = edited(s, "image.mode.duotone", parsed(c.params), "Duotone");
    EXPECT_EQ(ink_names(s), c.names);
    json::Array names;
    for (const auto& n : c.names) names.push_back(json::Value(n));
    EXPECT_EQ(r, json::Value(json::Object{{"inks", json::Value(names)}}));
    const Document& d = *s.active_state()->doc;
    EXPECT_EQ(d.mode, ColorMode::Duotone);
    EXPECT_FALSE(d.duotone->psd_raw);
    EXPECT_EQ(d.layers.size(), before.layers.size());
    // The same tile address means the pixels are shared, not rewritten: Duotone only attaches inks
    // to the grey data.
    EXPECT_EQ(d.layers[0].surface()->tiles.begin()->second.get(), before.layers[0].surface()->tiles.begin()->second.get());
  }
  Session s;
  s.add_document(grey_stack());
  edited(s, "image.mode.duotone",
         parsed(R"({"inks":[{"color":"ff8000","curve":[[50,80],[0,0],"x",[100,100]]},{"color":12,"curve":[[150,-20],[7]]}]})"),
         "Duotone");
  // This reference is used only until the next edit; the checks after that fetch the active
  // document again.
  const auto& inks = s.active_state()->doc->duotone->inks;
  EXPECT_EQ(inks[0].color, (std::array<float, 3>{1.0f, 128 / 255.0f, 0.0f}));
  ASSERT_EQ(inks[0].curve.size(), 3u);
  // Points are given in percent and sorted by input, so [0, 0] moves ahead of [50, 80]. The "x" is
  // skipped, which leaves three.
  EXPECT_EQ(inks[0].curve[0].input, 0.0f);
  EXPECT_EQ(inks[0].curve[1].input, 0.5f);
  EXPECT_EQ(inks[0].curve[1].output, 0.8f);
  EXPECT_EQ(inks[0].curve[2].output, 1.0f);
  EXPECT_EQ(inks[1].color, (std::array<float, 3>{0.62f, 0.38f, 0.18f}));  // 12 is no colour
  // [7] lacks an output, and a curve needs two points, so the default curve for the second ink
  // stays.
  EXPECT_EQ(inks[1].curve, mode_cmds::default_inks(2)[1].curve);         // one usable point only
  edited(s, "image.mode.duotone", parsed(R"({"inks":[{"curve":[[150,-20],[0,0]]}]})"), "Duotone");
  // Values outside 0 to 100 are scaled but not clamped: 150 becomes 1.5 and -20 becomes -0.2.
  // Sorting puts that point second. The document is already Duotone here, so the command can be
  // applied again.
  EXPECT_EQ(s.active_state()->doc->duotone->inks[0].curve[1].input, 1.5f);
  EXPECT_EQ(s.active_state()->doc->duotone->inks[0].curve[1].output, -0.2f);
  edited(s, "image.mode.duotone", parsed(R"({"type":"monotone"})"), "Duotone");
  EXPECT_EQ(ink_names(s), V{"Black"});
  constexpr std::string_view kId = "image.mode.duotone";
  // A present `inks` must be an array. Null is refused, though leaving the key out gives the
  // defaults.
  for (const char* p : {R"({"inks":null})", R"({"inks":"x"})", R"({"inks":{}})"})
    EXPECT_EQ(refused(s, kId, parsed(p)),
              bad_params(kId, "inks: [{\"name\",\"color\":\"#rrggbb\",\"curve\":[[in,out],…] (0..100)}, …]"));
  EXPECT_EQ(refused(s, kId, parsed(R"({"type":"Duotone"})")),
            bad_params(kId, "type `Duotone` (monotone|duotone|tritone|quadtone)"));
  Session rgb;
  rgb.add_document(noise_doc(ColorMode::Rgb, 4, 4));
  EXPECT_EQ(rgb.disabled_reason_with(kId, json::Value()),
            std::optional<std::string>(
                "Duotone needs a Grayscale image (Image › Mode › Grayscale first) (the document is Rgb)"));
  Session none;
  EXPECT_EQ(mode_cmds::duotone(none, json::Value()).error().message(), "no active document");
  // Parameters are checked before the document, so a bad type is reported even when nothing is
  // open.
  EXPECT_EQ(mode_cmds::duotone(none, parsed(R"({"type":"x"})")).error().message(),
            bad_params(kId, "type `x` (monotone|duotone|tritone|quadtone)"));
}

TEST(Duotone, TheDisplayFormIsAGradientMapOfTheInksAt33Stops) {
  Session s;
  s.add_document(grey_stack());
  // A plain Grayscale document needs no display form and gets none.
  EXPECT_FALSE(mode_cmds::display_document(*s.active_state()->doc));
  // The second ink bends upwards at its middle, so a gradient with end stops alone could not
  // follow it.
  edited(s, "image.mode.duotone", parsed(R"({"type":"tritone","inks":[{},{"curve":[[0,0],[50,90],[100,100]]}]})"),
         "Duotone");
  const Document& d = *s.active_state()->doc;
  const auto shown = mode_cmds::display_document(d);
  ASSERT_TRUE(shown);
  // The layers stay as they are, and one adjustment layer goes on top to colour the grey result.
  ASSERT_EQ(shown->layers.size(), d.layers.size() + 1);
  const Layer& top = shown->layers.back();
  EXPECT_EQ(top.name, "Duotone");
  ASSERT_EQ(top.content.kind(), LayerContent::Kind::Adjustment);
  const auto& map = std::get<adjust::GradientMap>(top.content.get<Adjustment>().value);
  ASSERT_EQ(map.stops.size(), 33u);
  EXPECT_FALSE(map.reverse || map.dither);
  for (int i = 0; i <= 32; ++i) {
    // Exact comparison works because dividing by 32, a power of two, is exact in float. 33 stops
    // make 32 equal steps from 0 to 1.
    EXPECT_EQ(map.stops[std::size_t(i)].first, float(i) / 32.0f);
    EXPECT_EQ(map.stops[std::size_t(i)].second, d.duotone->render(float(i) / 32.0f));
  }
  // The copy keeps its Duotone mode but has no inks, so there is nothing to build the gradient
  // from.
  Document no_inks = d;
  no_inks.duotone.reset();
  EXPECT_FALSE(mode_cmds::display_document(no_inks));
}

}  // namespace mode_family_test
}  // namespace brevanto
