// Text layers in PSD files, through the format rows as File > Open and Save use them: a
// saved text layer reopens as a text layer (its text, runs and shape, drawn again), its
// kept type-tool block is written back byte for byte while it still describes the layer
// and rebuilt when it is stale, a rasterized layer writes no text, the named styles of the
// files become document styles, the kerning modes survive, and psd-tools (another
// program's reader) reads the text we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "io/tests/psd_test_files.hpp"
#include "psd/file.hpp"
#include "text/fonts/font_db.hpp"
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

TEST(PsdTextLayers, PsdToolsReadsTheTextWeWrite) {
  const char* python = "/usr/bin/python3";
  if (testing::run_tool({python, "-c", "import psd_tools"}, {.errors = testing::ToolErrors::Discarded}).status != 0)
    GTEST_SKIP() << "psd-tools is not installed";
  const auto first = open(save(text_document()));
  ASSERT_TRUE(first.has_value());
  Document edited = first->document;
  TextLayer& t = edited.layers[0].content.get<TextLayer>();
  t.text = "Edited \xC3\xA9";
  t.runs = {text::TextRun{t.text.size(), inter(36.0f)}};
  const psd::Bytes bytes = save(edited);
  testing::TempDir dir("brevanto-psd-text");
  const auto path = dir.path / "text.psd";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string script = std::string(BREVANTO_IO_TEST_DATA) + "/../../text/tests/data/psd_text_oracle.py";
  const auto run = testing::run_tool({python, script, "names", path.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "Title\tEdited \xC3\xA9\nNote\tTwo\rlines\n");
}

}  // namespace psd_text_io_test
}  // namespace brevanto
