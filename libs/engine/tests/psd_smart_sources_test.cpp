// Smart objects opened from a PSD file take their contents from the file's linked-file
// records kept in the document: they render again from them, their sources read without any
// file access, and the link watch does not take their record ids for files on disk.
#include <gtest/gtest.h>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace psd_smart_sources_test {

Document saved_and_opened() {
  // The contents: a 6 x 4 PNG of one colour.
  Document contents = Document::create("c", 6, 4, ColorMode::Rgb, SampleType::U8);
  Surface px(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v;
  for (int i = 0; i < 6 * 4; ++i) v.insert(v.end(), {0.8f, 0.2f, 0.4f, 1.0f});
  px.write_region(Rect{0, 0, 6, 4}, v);
  contents.layers.push_back(Layer::create("px", LayerContent(std::move(px))));
  const auto png = io::export_(contents, "c.png", {});
  EXPECT_TRUE(png);
  Document doc = Document::create("d", 30, 20, ColorMode::Rgb, SampleType::U8);
  SmartObject smart;
  smart.contents_id = SmartContentsId{take_next_id()};
  smart.source = SmartSource(SmartEmbedded{"c.png", make_shared_bytes(png->bytes)});
  smart.transform = Affine{{2, 0, 0, 2, 3, 5}};
  doc.layers.push_back(Layer::create("Placed", LayerContent(std::move(smart))));
  EXPECT_TRUE(smart_cmds::refresh(doc, doc.layers[0].id).value_or(false));
  const auto psd = io::export_(doc, "d.psd", {});
  EXPECT_TRUE(psd);
  auto opened = io::import("d.psd", psd->bytes, {});
  EXPECT_TRUE(opened);
  return std::move(opened->document);
}

TEST(PsdSmartSources, ContentsComeFromTheKeptRecords) {
  Document doc = saved_and_opened();
  ASSERT_EQ(doc.layers.size(), 1u);
  const SmartObject* smart = doc.layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_NE(smart, nullptr);
  ASSERT_TRUE(std::holds_alternative<SmartLinked>(smart->source.value));
  // Read without touching the disk: the record's name and bytes.
  const auto bytes = smart_cmds::embedded_source_bytes(doc, smart->source);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->name, "c.png");
  EXPECT_TRUE(link_watch::linked_files(doc).empty());
  // Rendered again from them: the same pixels as the file stored.
  const Surface stored = *smart->cache;
  Document again = doc;
  again.layers[0].content.get_if<LayerContent::Smart>()->cache.reset();
  ASSERT_TRUE(smart_cmds::refresh(again, again.layers[0].id).value_or(false));
  const Surface& rendered = *again.layers[0].content.get_if<LayerContent::Smart>()->cache;
  const Rect b = rendered.content_bounds();
  EXPECT_FALSE(b.is_empty());
  EXPECT_EQ(b, stored.content_bounds());
  EXPECT_EQ(rendered.read_region(b), stored.read_region(b));
}

}  // namespace psd_smart_sources_test
}  // namespace brevanto
