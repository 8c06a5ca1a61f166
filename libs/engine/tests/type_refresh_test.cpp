// Refreshing type layers: the rendered pixels are exactly those of the text engine called
// directly, in the document's layer pixel format, at its resolution; the layer's PSD
// type-tool block is built anew and describes the text; nothing but the derived state
// changes; the family services hand the refresh to the other families.
#include <gtest/gtest.h>

#include <mutex>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "text/engine.hpp"
#include "text/psd/psd.hpp"

namespace brevanto {
namespace {

TextLayer hello() {
  TextLayer t;
  t.text = "Hello";
  text::CharStyle style;
  style.font_family = "Inter";
  style.size_pt = 48.0f;
  t.runs = {{5, style}};
  t.sync_summary();
  t.transform.m[4] = 20.0;
  t.transform.m[5] = 120.0;
  return t;
}

Document document(float resolution, ColorMode mode = ColorMode::Rgb) {
  Document doc;
  doc.width = 800;
  doc.height = 600;
  doc.resolution = resolution;
  doc.mode = mode;
  return doc;
}

TEST(TypeRefresh, HoldsThePixelsOfTheTextEngineCalledDirectly) {
  for (const float resolution : {72.0f, 300.0f}) {
    const Document doc = document(resolution);
    TextLayer layer = hello();
    type_cmds::refresh(doc, layer);
    ASSERT_TRUE(layer.cache.has_value()) << resolution;

    text::SharedEngine& shared = text::shared();
    std::unique_lock lock(shared.mutex);
    auto direct = shared.engine.render(hello(), PixelFormat{ColorMode::Rgb, doc.depth, true}, resolution);
    lock.unlock();
    ASSERT_TRUE(direct.has_value());
    EXPECT_TRUE(*layer.cache == direct->second.surface) << resolution;
    EXPECT_FALSE(direct->second.ink.is_empty());

    // The type-tool block describes the layer at the resolution.
    ASSERT_NE(layer.psd_raw, nullptr);
    const auto read = text::psd::text_layer_from_tysh(*layer.psd_raw, resolution);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text, "Hello");
    EXPECT_EQ(read->char_runs()[0].style.size_pt, 48.0f);
    EXPECT_TRUE(text::psd::tysh_describes(*layer.psd_raw, layer, resolution));

    // Everything but the derived state is as it was.
    TextLayer content = layer;
    content.cache.reset();
    content.psd_raw = nullptr;
    EXPECT_EQ(content, hello());
  }
}

TEST(TypeRefresh, RendersInTheDocumentsLayerPixelFormat) {
  struct Case {
    ColorMode mode, rendered;
  };
  const Case cases[] = {
      {ColorMode::Bitmap, ColorMode::Grayscale}, {ColorMode::Duotone, ColorMode::Grayscale},
      {ColorMode::Indexed, ColorMode::Rgb},      {ColorMode::Multichannel, ColorMode::Rgb},
      {ColorMode::Grayscale, ColorMode::Grayscale}, {ColorMode::Cmyk, ColorMode::Cmyk},
      {ColorMode::Lab, ColorMode::Lab},
  };
  for (const Case& c : cases) {
    const Document doc = document(72.0f, c.mode);
    EXPECT_EQ(type_cmds::layer_format(doc), (PixelFormat{c.rendered, doc.depth, true}));
    TextLayer layer = hello();
    type_cmds::refresh(doc, layer);
    ASSERT_TRUE(layer.cache.has_value());
    EXPECT_EQ(layer.cache->format, (PixelFormat{c.rendered, doc.depth, true}));
  }
}

TEST(TypeRefresh, ATextWithoutInkLeavesNoPixels) {
  TextLayer layer = hello();
  type_cmds::refresh(document(72.0f), layer);
  ASSERT_TRUE(layer.cache.has_value());
  type_cmds::replace_text(layer, 0, layer.text.size(), "  ");
  type_cmds::refresh(document(72.0f), layer);
  EXPECT_FALSE(layer.cache.has_value());
  // The block is still built: it holds the blank text.
  ASSERT_NE(layer.psd_raw, nullptr);
  EXPECT_TRUE(text::psd::engine_text_is_blank(*layer.psd_raw));
}

TEST(TypeRefresh, IsTheTextLayoutServiceOfTheOtherFamilies) {
  const auto refresh = commands::family_services().refresh_text;
  ASSERT_NE(refresh, nullptr);
  Layer layer;
  layer.content = LayerContent(hello());
  refresh(document(72.0f), layer);
  EXPECT_TRUE(layer.content.get<TextLayer>().cache.has_value());
  Layer pixels;
  refresh(document(72.0f), pixels);  // not a type layer: left alone
  EXPECT_EQ(pixels.content.kind(), LayerContent::Kind::Raster);
}

}  // namespace
}  // namespace brevanto
