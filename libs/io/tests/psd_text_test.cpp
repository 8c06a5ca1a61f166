// Text layers in PSD files, through the format rows as File > Open and Save use them: a
// saved text layer reopens as a text layer (its text, runs and shape, drawn again), its
// kept type-tool block is written back byte for byte while it still describes the layer
// and rebuilt when it is stale, a rasterized layer writes no text, the named styles of the
// files become document styles, the kerning modes survive, and ag-psd (another program's
// reader and writer, run by node) reads the text we write and writes text layers we open.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/text_import.hpp"
#include "io/psd/text_styles_map.hpp"
#include "io/tests/psd_test_files.hpp"
#include "psd/file.hpp"
#include "text/engine.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/layout.hpp"
#include "text/render/render.hpp"
#include "text/psd/psd.hpp"

namespace brevanto {
namespace psd_text_io_test {

using psd_test_files::open;
using psd_test_files::save;

constexpr psd::Code kTySh = psd::code("TySh");

text::CharStyle inter(float size, text::Kerning kerning = text::Kerning::Metrics) {
  text::CharStyle s;
  s.postscript_name = "Inter-Regular";
  const text::fonts::ResolvedFont guess = text::fonts::guess_from_postscript("Inter-Regular");
  s.font_family = guess.family;
  s.weight = guess.weight;
  s.size_pt = size;
  s.kerning = kerning;
  return s;
}

Layer text_layer(const std::string& name, const std::string& text, double x, double y) {
  TextLayer t;
  t.text = text;
  t.runs = {text::TextRun{text.size(), inter(36.0f)}};
  t.transform = Affine::translate(x, y);
  t.sync_summary();
  return Layer::create(name, LayerContent(std::move(t)));
}

Document text_document() {
  Document doc = Document::create("t", 240, 120, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(text_layer("Title", "Hello", 10, 50));
  doc.layers.push_back(text_layer("Note", "Two\nlines", 20, 100));
  return doc;
}

const TextLayer* text_of(const Document& doc, std::size_t i) {
  return i < doc.layers.size() ? doc.layers[i].content.get_if<LayerContent::Text>() : nullptr;
}

// The type-tool block of each layer record of saved bytes, bottom first (empty: none).
std::vector<psd::Bytes> tysh_blocks(const psd::Bytes& bytes) {
  std::vector<psd::Bytes> out;
  auto f = psd::PsdFile::from_bytes(bytes);
  EXPECT_TRUE(f.has_value());
  if (!f || !f->layer_info) return out;
  for (const psd::LayerRecord& r : f->layer_info->records) {
    const psd::TaggedBlock* b = r.block(kTySh);
    out.push_back(b != nullptr ? b->data : psd::Bytes{});
  }
  return out;
}

bool warned_about_text(const std::vector<std::string>& warnings) {
  return std::ranges::any_of(warnings, [](const std::string& w) {
    return w.find("in this build") != std::string::npos && w.find("text") != std::string::npos;
  });
}

TEST(PsdTextLayers, ASavedTextLayerReopensAsTextAndIsDrawn) {
  const Document doc = text_document();
  std::vector<std::string> warnings;
  const psd::Bytes bytes = save(doc, &warnings);
  EXPECT_FALSE(warned_about_text(warnings));
  const auto blocks = tysh_blocks(bytes);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(text::psd::text_index(blocks[0]), std::optional<std::uint16_t>(0));
  EXPECT_EQ(text::psd::text_index(blocks[1]), std::optional<std::uint16_t>(1));

  const auto back = open(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_FALSE(warned_about_text(back->warnings));
  ASSERT_EQ(back->document.layers.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TextLayer* t = text_of(back->document, i);
    ASSERT_NE(t, nullptr);
    const TextLayer& original = *text_of(doc, i);
    EXPECT_EQ(t->text, original.text);
    EXPECT_EQ(t->transform.m, original.transform.m);
    ASSERT_EQ(t->char_runs().size(), 1u);
    EXPECT_EQ(t->char_runs()[0].style.size_pt, 36.0f);
    EXPECT_EQ(t->char_runs()[0].style.postscript_name, std::optional<std::string>("Inter-Regular"));
    // The file stored no pixels for it: the text was drawn after the import.
    ASSERT_TRUE(t->cache.has_value());
    const Rect ink = t->cache->content_bounds();
    EXPECT_GT(ink.x1, ink.x0);
    EXPECT_GT(ink.y1, ink.y0);
    ASSERT_NE(t->psd_raw, nullptr);
  }
}

// psd-tools opens the PSD files we write and reads the EngineData of every text layer in
// them: at 300 pixels per inch a 30 pt size is a whole 125 pixels, 12.5 pt and 7.3 pt are not.
TEST(PsdTextLayers, PsdToolsReadsTheTextOfTheFilesWeWrite) {
  if (!testing::python_has("psd_tools")) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  for (const float resolution : {72.0f, 300.0f}) {
    SCOPED_TRACE(resolution);
    Document doc = Document::create("t", 400, 300, ColorMode::Rgb, SampleType::U8);
    doc.resolution = resolution;
    const float sizes[] = {30.0f, 12.5f, 7.3f};
    for (const float size : sizes) {
      Layer l = text_layer("Size " + std::to_string(static_cast<int>(size * 10)), "Sized", 10, 40 + size);
      TextLayer& t = *l.content.get_if<LayerContent::Text>();
      t.runs[0].style.size_pt = size;
      t.sync_summary();
      doc.layers.push_back(std::move(l));
    }
    testing::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::filesystem::path file = dir.path / "text.psd";
    const psd::Bytes bytes = save(doc);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const auto run = testing::python_oracle(std::string(BREVANTO_IO_TEST_DATA) + "/psd_tools_text_layers.py",
                                            {file.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    std::string want;
    for (const float size : sizes) {
      char pixels[32];
      std::snprintf(pixels, sizeof pixels, "%.4f", static_cast<double>(size) * resolution / 72.0);
      want += "Size " + std::to_string(static_cast<int>(size * 10)) + " parsed " + pixels + "\n";
    }
    EXPECT_EQ(run.out, want);
  }
}

TEST(PsdTextLayers, AKeptBlockIsWrittenBackWhileItDescribesTheLayerAndRebuiltWhenStale) {
  const auto first = open(save(text_document()));
  ASSERT_TRUE(first.has_value());
  const psd::Bytes once = save(first->document);
  const auto kept = tysh_blocks(once);
  ASSERT_EQ(kept.size(), 2u);
  // Saved untouched: each layer's block is the one it read, byte for byte.
  EXPECT_EQ(kept[0], *text_of(first->document, 0)->psd_raw);
  EXPECT_EQ(kept[1], *text_of(first->document, 1)->psd_raw);

  // The text changed without the block being refreshed: the new text is written.
  Document edited = first->document;
  TextLayer& t = edited.layers[0].content.get<TextLayer>();
  t.text = "Goodbye";
  t.runs = {text::TextRun{7, inter(36.0f)}};
  const psd::Bytes twice = save(edited);
  const auto rebuilt = tysh_blocks(twice);
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_NE(rebuilt[0], kept[0]);
  EXPECT_EQ(rebuilt[1], kept[1]);
  const auto read = text::psd::text_layer_from_tysh(rebuilt[0], edited.resolution);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "Goodbye");
  const auto again = open(twice);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(text_of(again->document, 0)->text, "Goodbye");
  EXPECT_EQ(text_of(again->document, 1)->text, "Two\nlines");
}

TEST(PsdTextLayers, ALayerThatIsNoLongerTextWritesNoTextBlockAndLeavesTxt2) {
  const auto first = open(save(text_document()));
  ASSERT_TRUE(first.has_value());
  Document doc = first->document;
  // Rasterized: its pixels stay, its kept blocks too, but it is text no more.
  Layer& l = doc.layers[1];
  Surface pixels = *l.content.get<TextLayer>().cache;
  l.content = LayerContent(std::move(pixels));
  const psd::Bytes bytes = save(doc);
  const auto blocks = tysh_blocks(bytes);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_FALSE(blocks[0].empty());
  EXPECT_TRUE(blocks[1].empty());
  auto f = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f.has_value());
  const auto txt2 = std::ranges::find_if(f->global_blocks, [](const psd::TaggedBlock& b) { return b.key == psd::code("Txt2"); });
  ASSERT_NE(txt2, f->global_blocks.end());
  const auto parsed = text::psd::parse_txt2(txt2->data);
  ASSERT_TRUE(parsed.has_value());
  const auto* objects = parsed->path({"1", "1"});
  ASSERT_NE(objects, nullptr);
  ASSERT_NE(objects->as_array(), nullptr);
  ASSERT_GE(objects->as_array()->size(), 2u);
  EXPECT_EQ((*objects->as_array())[1], text::engine_data::Value::dict());
  const auto back = open(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(text_of(back->document, 0), nullptr);
  EXPECT_EQ(text_of(back->document, 1), nullptr);
}

TEST(PsdTextLayers, KerningModesSurviveASaveAndReopen) {
  Document doc = Document::create("k", 300, 80, ColorMode::Rgb, SampleType::U8);
  Layer l = text_layer("Kern", "AVAVAVAV", 10, 60);
  TextLayer& t = l.content.get<TextLayer>();
  t.runs = {text::TextRun{3, inter(30.0f, text::Kerning::Optical)}, text::TextRun{2, inter(30.0f, text::Kerning::Off)},
            text::TextRun{3, inter(30.0f)}};
  doc.layers.push_back(std::move(l));
  const auto back = open(save(doc));
  ASSERT_TRUE(back.has_value());
  const TextLayer* read = text_of(back->document, 0);
  ASSERT_NE(read, nullptr);
  std::vector<text::Kerning> modes;
  for (const text::TextRun& r : read->char_runs()) modes.push_back(r.style.kerning);
  EXPECT_EQ(modes, (std::vector<text::Kerning>{text::Kerning::Optical, text::Kerning::Off, text::Kerning::Metrics}));
}

TEST(PsdTextLayers, NamedStylesOfTheFileBecomeDocumentStyles) {
  Document doc = text_document();
  doc.text_styles.character.push_back(text_styles::CharacterStyleDef{7, "Heading", {{"size_pt", json::Value(40)}}});
  for (Layer& l : doc.layers) l.content.get<TextLayer>().runs[0].style.style_sheet = 7;
  const auto back = open(save(doc));
  ASSERT_TRUE(back.has_value());
  // One style for the two layers that used it, its id kept.
  ASSERT_EQ(back->document.text_styles.character.size(), 1u);
  EXPECT_EQ(back->document.text_styles.character[0].name, "Heading");
  for (std::size_t i = 0; i < 2; ++i) {
    const TextLayer* t = text_of(back->document, i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->char_runs()[0].style.style_sheet, std::optional<std::uint32_t>(back->document.text_styles.character[0].id));
  }
}

// The sheets of an opened file met by the document's own styles: a style of the same name
// is reused unchanged, an exhausted id space warns and leaves the runs without a style,
// and runs are matched to the file's runs by position.
TEST(PsdTextLayers, FileSheetsMeetTheDocumentsStyles) {
  Document doc = Document::create("s", 300, 80, ColorMode::Rgb, SampleType::U8);
  Layer l = text_layer("Runs", "abcdefghijklmno", 10, 50);
  TextLayer& t = l.content.get<TextLayer>();
  text::CharStyle a = inter(20.0f), b = inter(30.0f);
  a.style_sheet = 1;
  b.style_sheet = 2;
  t.runs = {text::TextRun{5, a}, text::TextRun{10, b}};
  doc.layers.push_back(std::move(l));
  doc.text_styles.character = {text_styles::CharacterStyleDef{1, "Heading", {{"size_pt", json::Value(20)}}},
                               text_styles::CharacterStyleDef{2, "Body", {{"size_pt", json::Value(30)}}}};
  const auto opened = open(save(doc));
  ASSERT_TRUE(opened.has_value());
  // New styles take the largest id plus 1 from 1.
  ASSERT_EQ(opened->document.text_styles.character.size(), 2u);
  EXPECT_EQ(opened->document.text_styles.character[0].id, 1u);
  EXPECT_EQ(opened->document.text_styles.character[0].name, "Heading");
  EXPECT_EQ(opened->document.text_styles.character[1].id, 2u);
  EXPECT_EQ(opened->document.text_styles.character[1].name, "Body");

  const text_styles::CharacterStyleDef heading7{7, "Heading", {{"size_pt", json::Value(99)}}};
  const text_styles::CharacterStyleDef full{4294967295u, "Full", {}};
  struct Case {
    const char* what;
    std::vector<text_styles::CharacterStyleDef> existing;
    std::vector<std::uint64_t> layer_runs;
    std::vector<std::optional<std::uint32_t>> sheets;  // per layer run after the import
    std::vector<std::string> names;                      // the character styles after it
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"matched by position: 5 and 10 against 5, 3, 7", {}, {5, 3, 7}, {1, 2, 2}, {"Heading", "Body"}, {}},
      {"an existing Heading with id 7 kept", {heading7}, {5, 10}, {7, 8}, {"Heading", "Body"}, {}},
      {"the id space exhausted",
       {full},
       {5, 10},
       {std::nullopt, std::nullopt},
       {"Full"},
       {"character style \"Heading\" was not imported: style id space exhausted",
        "character style \"Body\" was not imported: style id space exhausted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = opened->document;
    d.text_styles.character = c.existing;
    TextLayer& layer = d.layers[0].content.get<TextLayer>();
    layer.runs.clear();
    for (std::uint64_t n : c.layer_runs) layer.runs.push_back(text::TextRun{n, inter(12.0f)});
    const std::vector<std::string> warnings = io::text_styles_map::import(d);
    EXPECT_EQ(warnings, c.warnings);
    std::vector<std::optional<std::uint32_t>> sheets;
    for (const text::TextRun& r : layer.runs) sheets.push_back(r.style.style_sheet);
    EXPECT_EQ(sheets, c.sheets);
    std::vector<std::string> names;
    for (const auto& def : d.text_styles.character) names.push_back(def.name);
    EXPECT_EQ(names, c.names);
    if (!c.existing.empty()) {
      EXPECT_EQ(d.text_styles.character[0], c.existing[0]);
    }
  }
}

// The fallback reading of a type-tool block: the transform and the descriptor's text.
TEST(PsdTextLayers, TheStartOfATypeBlockIsReadWhenTheRestCannotBe) {
  psd::Bytes head(52, 0);
  const std::array<double, 6> m{2, 0.5, -0.5, 2, 10, 20};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(m[i]);
    for (std::size_t b = 0; b < 8; ++b) head[2 + 8 * i + b] = static_cast<std::uint8_t>(bits >> (56 - 8 * b));
  }
  psd::Descriptor d = psd::Descriptor::create("TxLr");
  d.items.push_back(psd::Item{psd::Id::of(std::string_view("Txt ")), psd::Value::text_nul("a\rb")});
  psd::Bytes with_text = head;
  const psd::Bytes desc = psd::VersionedDescriptor{16, d}.to_bytes();
  with_text.insert(with_text.end(), desc.begin(), desc.end());
  psd::Bytes garbage = head;
  garbage.insert(garbage.end(), {0, 0, 0, 9, 1, 2, 3});
  struct Case {
    const char* what;
    psd::Bytes data;
    std::optional<std::string> text;  // none: nothing read
  };
  const std::vector<Case> cases = {
      {"51 bytes", psd::Bytes(51, 0), std::nullopt},
      {"52 bytes", head, ""},
      {"a readable descriptor", with_text, "a\rb"},
      {"an unreadable descriptor", garbage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = io::blocks::parse_tysh(c.data);
    ASSERT_EQ(r.has_value(), c.text.has_value());
    if (!r) continue;
    EXPECT_EQ(r->text, *c.text);
    EXPECT_EQ(r->transform, m);
  }
}

// ---- Preparation after the import ---------------------------------------------------------

// A text layer without pixels, in Inter, at this transform.
Layer bare_text(const std::string& text, const Affine& transform) {
  TextLayer t;
  t.text = text;
  t.runs = {text::TextRun{text.size(), inter(12.0f)}};
  t.transform = transform;
  t.sync_summary();
  return Layer::create("t", LayerContent(std::move(t)));
}

TEST(PsdTextLayers, PreparedTextIsRenderedInTheWorkingFormat) {
  struct Case {
    ColorMode mode;
    ColorMode rendered;
  };
  const Case cases[] = {{ColorMode::Rgb, ColorMode::Rgb},           {ColorMode::Indexed, ColorMode::Rgb},
                        {ColorMode::Multichannel, ColorMode::Rgb},  {ColorMode::Duotone, ColorMode::Grayscale},
                        {ColorMode::Bitmap, ColorMode::Grayscale},  {ColorMode::Grayscale, ColorMode::Grayscale},
                        {ColorMode::Cmyk, ColorMode::Cmyk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Document doc = Document::create("p", 200, 80, c.mode, SampleType::U16);
    // Nested two groups deep, prepared like a top-level layer.
    Layer inner = Layer::create("inner", LayerContent(LayerContent::Group{}));
    inner.content.get<LayerContent::Group>().children.push_back(bare_text("Hi", Affine::translate(10, 50)));
    Layer outer = Layer::create("outer", LayerContent(LayerContent::Group{}));
    outer.content.get<LayerContent::Group>().children.push_back(std::move(inner));
    doc.layers.push_back(std::move(outer));
    io::text_import::prepare(doc);
    const Layer& l = doc.layers[0].content.get<LayerContent::Group>().children[0].content.get<LayerContent::Group>().children[0];
    const TextLayer& t = l.content.get<LayerContent::Text>();
    ASSERT_TRUE(t.cache.has_value());
    EXPECT_EQ(t.cache->format, (PixelFormat{c.rendered, SampleType::U16, true}));
    const Rect ink = t.cache->content_bounds();
    EXPECT_GT(ink.x1, ink.x0);
  }
}

// The ink box limit of 8192 × 8192 pixels: the largest scale whose ink box is within it is
// rasterized, the next one up gets an empty transparent surface, as a 10,000 × 10,000 box.
TEST(PsdTextLayers, AnInkBoxBeyondTheLimitGetsAnEmptySurface) {
  // Two small marks far apart: a big ink box with few pixels in it.
  const std::string text = ".\n\n\n.";
  Layer probe = bare_text(text, Affine{});
  std::optional<text::layout::TextLayout> layout;
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    layout = shared.engine.layouter.layout(shared.engine.fonts, probe.content.get<TextLayer>(), 72.0f);
  }
  const auto area = [&](double s) {
    const Rect r = text::render::ink_rect_warped(*layout, Affine::scale(s, s), std::nullopt);
    return std::int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
  };
  constexpr std::int64_t kLimit = std::int64_t{8192} * 8192;
  double lo = 1, hi = 1;
  while (area(hi) <= kLimit) hi *= 2;
  for (int i = 0; i < 60 && hi - lo > 1e-9; ++i) (area((lo + hi) / 2) <= kLimit ? lo : hi) = (lo + hi) / 2;
  ASSERT_LE(area(lo), kLimit);
  ASSERT_GT(area(hi), kLimit);
  double huge = hi;
  while (area(huge) < std::int64_t{10000} * 10000) huge *= 1.1;
  struct Case {
    double scale;
    bool rendered;
  };
  for (const Case c : {Case{lo, true}, Case{hi, false}, Case{huge, false}}) {
    SCOPED_TRACE(c.scale);
    Document doc = Document::create("p", 100, 100, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(bare_text(text, Affine::scale(c.scale, c.scale)));
    io::text_import::prepare(doc);
    const TextLayer& t = doc.layers[0].content.get<LayerContent::Text>();
    ASSERT_TRUE(t.cache.has_value());
    EXPECT_EQ(t.cache->format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    if (c.rendered) {
      EXPECT_FALSE(t.cache->tiles.empty());
    } else {
      EXPECT_TRUE(t.cache->tiles.empty());
      EXPECT_EQ(t.cache->default_, std::vector<std::uint8_t>(4, 0));
    }
  }
}

// A run whose family the font database lacks takes the family its PostScript name
// resolves to exactly; an installed family stays even when the name says otherwise.
TEST(PsdTextLayers, UnknownFamiliesAreReplacedByWhatThePostScriptNameResolvesTo) {
  Document doc = Document::create("p", 100, 100, ColorMode::Rgb, SampleType::U8);
  Layer l = bare_text("ab", Affine::translate(10, 50));
  TextLayer& t = l.content.get<TextLayer>();
  text::CharStyle unknown = inter(12.0f);
  unknown.font_family = "No Such Family Here";
  unknown.weight = 100;
  text::CharStyle installed = inter(12.0f);
  installed.postscript_name = "JetBrainsMono-Regular";
  t.runs = {text::TextRun{1, unknown}, text::TextRun{1, installed}};
  t.sync_summary();
  doc.layers.push_back(std::move(l));
  io::text_import::prepare(doc);
  const TextLayer& p = doc.layers[0].content.get<LayerContent::Text>();
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_EQ(p.runs[0].style.font_family, "Inter");
  EXPECT_EQ(p.runs[0].style.weight, 400);
  EXPECT_EQ(p.font_family, "Inter");
  EXPECT_EQ(p.runs[1].style.font_family, installed.font_family);
}

// ---- ag-psd ------------------------------------------------------------------------------

bool have_ag_psd() {
  return std::string_view(BREVANTO_NODE) != "" &&
         std::filesystem::exists(std::string(BREVANTO_NODE_MODULES) + "/ag-psd/package.json");
}

// The oracle script with these arguments: its standard output, or none when it failed.
std::optional<std::string> ag_psd(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BREVANTO_NODE, std::string(BREVANTO_IO_TEST_DATA) + "/../../../text/tests/data/psd_text_oracle.js",
                                   BREVANTO_NODE_MODULES};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = testing::run_tool(argv);
  if (run.status != 0) return std::nullopt;
  return run.out;
}

// ag-psd's view of the text layers of a file, bottom first.
json::Array ag_psd_layers(const std::filesystem::path& file) {
  const auto out = ag_psd({"layers", file.string()});
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  auto v = json::parse(*out);
  EXPECT_TRUE(v.has_value());
  if (!v || !v->if_array()) return {};
  return *v->if_array();
}

void write_bytes(const std::filesystem::path& path, const psd::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

psd::Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return psd::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& str(const json::Value& o, std::string_view key) {
  static const std::string none;
  const json::Value* v = o.find(key);
  return v && v->if_string() ? *v->if_string() : none;
}

double num(const json::Value& v) { return v.if_number() ? v.if_number()->as_f64() : std::nan(""); }

// UTF-16 code units of UTF-8 text (4-byte sequences are two).
std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  return n;
}

// Each of our runs against ag-psd's: the same length in UTF-16 units, the same size in
// file units (points ÷ scale), the same fill colour.
void expect_same_runs(const TextLayer& t, const json::Value& theirs, float scale) {
  const json::Value* runs = theirs.find("runs");
  ASSERT_TRUE(runs && runs->if_array());
  const auto ours = t.char_runs();
  // ag-psd merges nothing and splits nothing; our trailing carriage return is not in its
  // text, so the last run is one unit shorter there.
  ASSERT_EQ(runs->if_array()->size(), ours.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    const json::Array& r = *(*runs->if_array())[i].if_array();
    ASSERT_EQ(r.size(), 8u);
    const std::size_t units = utf16_units(std::string_view(t.text).substr(at, ours[i].len));
    at += ours[i].len;
    EXPECT_EQ(num(r[0]), double(units));
    EXPECT_NEAR(num(r[2]) * scale, ours[i].style.size_pt, 1e-3);
    const auto rgb = ours[i].style.color.to_rgb();
    ASSERT_TRUE(r[7].if_array());
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(num((*r[7].if_array())[c]), rgb[c], 1e-4);
    EXPECT_EQ(r[3] == json::Value(true), ours[i].style.faux_bold);
    EXPECT_EQ(r[4] == json::Value(true), ours[i].style.faux_italic);
  }
}

TEST(PsdTextLayers, AgPsdReadsTheTextWeWrite) {
  if (!have_ag_psd()) BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  const auto first = open(save(text_document()));
  ASSERT_TRUE(first.has_value());
  Document edited = first->document;
  TextLayer& t = edited.layers[0].content.get<TextLayer>();
  // Edited without a refresh: the kept block is stale and must not be what is written.
  t.text = "Edited \xC3\xA9 \xF0\x9F\x98\x80!";
  text::CharStyle red = inter(20.0f);
  red.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  red.faux_bold = true;
  t.runs = {text::TextRun{7, inter(36.0f)}, text::TextRun{t.text.size() - 7, red}};
  TextLayer& box = edited.layers[1].content.get<TextLayer>();
  box.shape.shape = text::TextShape::Box{0.0f, 0.0f, 150.0f, 60.0f};
  box.orientation = text::Orientation::Vertical;
  box.antialias = text::AntiAlias::Crisp;
  box.warp = text::TextWarp{"warpArc", 30.0f, 0.0f, 0.0f, true};
  testing::TempDir dir("brevanto-psd-text");
  const auto path = dir.path / "text.psd";
  write_bytes(path, save(edited));
  const json::Array theirs = ag_psd_layers(path);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(str(theirs[0], "name"), "Title");
  EXPECT_EQ(str(theirs[0], "text"), t.text);
  EXPECT_EQ(str(theirs[1], "name"), "Note");
  EXPECT_EQ(str(theirs[1], "text"), "Two\nlines");
  EXPECT_EQ(str(theirs[1], "shape"), "box");
  EXPECT_EQ(str(theirs[1], "orientation"), "vertical");
  // ag-psd reads the EngineData AntiAlias number (0 none, 1 crisp, 2 strong, 3 smooth,
  // 4 sharp): it names the method each layer has.
  EXPECT_EQ(str(theirs[1], "antiAlias"), "crisp");
  EXPECT_EQ(num(*theirs[1].find("antiAliasNumber")), 1.0);
  EXPECT_EQ(str(theirs[1], "warp"), "arc");
  EXPECT_EQ(str(theirs[0], "antiAlias"), "smooth");
  EXPECT_EQ(num(*theirs[0].find("antiAliasNumber")), 3.0);
  EXPECT_EQ(str(theirs[0], "warp"), "none");
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TextLayer& layer = *text_of(edited, i);
    expect_same_runs(layer, theirs[i], 72.0f / edited.resolution);
    const json::Value* m = theirs[i].find("transform");
    ASSERT_TRUE(m && m->if_array() && m->if_array()->size() == 6);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(num((*m->if_array())[k]), layer.transform.m[k]);
  }
}

// ag-psd's text layers (point and box text, mixed runs of font, size, colour, bold and
// italic, alignment and indents, a warp, vertical text with a surrogate pair, at 144 ppi)
// open as text layers that agree with ag-psd's own reading; saved again, ag-psd reads
// our blocks to the same.
TEST(PsdTextLayers, AgPsdTextLayersOpenAsTextAndReadBackTheSame) {
  if (!have_ag_psd()) BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  testing::TempDir dir("brevanto-psd-text");
  const auto fixture = dir.path / "fixture.psd";
  ASSERT_TRUE(ag_psd({"fixture", fixture.string()}).has_value());
  const json::Array theirs = ag_psd_layers(fixture);
  ASSERT_EQ(theirs.size(), 4u);
  const auto opened = open(read_bytes(fixture));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_FALSE(warned_about_text(opened->warnings));
  const Document& doc = opened->document;
  EXPECT_EQ(doc.resolution, 144.0f);
  ASSERT_EQ(doc.layers.size(), 4u);
  const float scale = 0.5f;  // 72 / 144
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(str(theirs[i], "name"));
    const TextLayer* t = text_of(doc, i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(doc.layers[i].name, str(theirs[i], "name"));
    EXPECT_EQ(t->text, str(theirs[i], "text"));
    expect_same_runs(*t, theirs[i], scale);
    const json::Value* m = theirs[i].find("transform");
    ASSERT_TRUE(m && m->if_array() && m->if_array()->size() == 6);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(num((*m->if_array())[k]), t->transform.m[k]);
    ASSERT_TRUE(t->cache.has_value()) << "the text was not drawn";
  }
  const TextLayer& point = *text_of(doc, 0);
  EXPECT_EQ(point.antialias, text::AntiAlias::Crisp);
  EXPECT_EQ(point.char_runs()[0].style.postscript_name, std::optional<std::string>("DejaVuSans-Bold"));
  EXPECT_EQ(point.char_runs()[1].style.postscript_name, std::optional<std::string>("DejaVuSans"));
  EXPECT_EQ(point.char_runs()[0].len, 6u);
  EXPECT_EQ(point.char_runs()[0].style.size_pt, 12.0f);
  EXPECT_EQ(point.char_runs()[1].style.size_pt, 18.0f);
  EXPECT_TRUE(std::holds_alternative<text::TextShape::Point>(point.shape.shape));
  const TextLayer& box = *text_of(doc, 1);
  EXPECT_EQ(box.text, "Boxed\ntext");
  EXPECT_EQ(box.antialias, text::AntiAlias::Sharp);
  ASSERT_NE(box.shape.box(), nullptr);
  EXPECT_EQ(*box.shape.box(), (text::TextShape::Box{0.0f, 0.0f, 200.0f, 80.0f}));
  const auto para = box.paragraph_runs();
  ASSERT_FALSE(para.empty());
  EXPECT_EQ(para[0].style.align, text::TextAlign::Center);
  EXPECT_EQ(para[0].style.first_line_indent_pt, 4.0f);
  EXPECT_EQ(para[0].style.start_indent_pt, 2.0f);
  EXPECT_EQ(para[0].style.end_indent_pt, 1.0f);
  const TextLayer& warped = *text_of(doc, 2);
  ASSERT_TRUE(warped.warp.has_value());
  EXPECT_EQ(warped.warp->style, "warpArc");
  EXPECT_EQ(warped.warp->value, 50.0f);
  EXPECT_TRUE(warped.warp->horizontal);
  EXPECT_EQ(warped.antialias, text::AntiAlias::Smooth);
  const TextLayer& vertical = *text_of(doc, 3);
  EXPECT_EQ(vertical.orientation, text::Orientation::Vertical);
  EXPECT_EQ(vertical.antialias, text::AntiAlias::Strong);
  // "a" is one unit, then the emoji (two units, four bytes) and "b".
  ASSERT_EQ(vertical.char_runs().size(), 2u);
  EXPECT_EQ(vertical.char_runs()[0].len, 1u);
  EXPECT_EQ(vertical.char_runs()[1].len, 5u);

  // Saved again, untouched and edited: ag-psd reads the same layers, then the new text.
  const auto again = dir.path / "again.psd";
  write_bytes(again, save(doc));
  EXPECT_EQ(ag_psd_layers(again), theirs);
  Document edited = doc;
  TextLayer& e = edited.layers[0].content.get<TextLayer>();
  e.text = "Hello there";
  const auto changed = dir.path / "changed.psd";
  write_bytes(changed, save(edited));
  const json::Array after = ag_psd_layers(changed);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(str(after[0], "text"), "Hello there");
  EXPECT_EQ(after[1], theirs[1]);
}

}  // namespace psd_text_io_test
}  // namespace brevanto
