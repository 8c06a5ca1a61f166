// The artboards of a document: root-level groups carrying artboard settings only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace artboards_test {

Layer board(const char* name, Rect r) {
  LayerContent::Group g;
  g.artboard.emplace(comps::Artboard{r, {}, ""});
  return Layer::create(name, LayerContent(std::move(g)));
}

TEST(ArtboardsTest, RootGroupsWithSettingsBottomFirst) {
  Document d = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  EXPECT_TRUE(d.artboards().empty());
  d.layers.push_back(board("A", Rect{0, 0, 10, 10}));
  d.layers.push_back(Layer::create("plain group", LayerContent(LayerContent::Group{})));
  // A board nested in a board is no board of its own.
  Layer b = board("B", Rect{-20, 5, 0, 15});
  b.content.get<LayerContent::Group>().children.push_back(board("nested", Rect{1, 1, 2, 2}));
  d.layers.push_back(b);
  d.layers.push_back(Layer::raster("pixels", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  const auto boards = d.artboards();
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].name, "A");
  EXPECT_EQ(boards[0].id, d.layers[0].id);
  EXPECT_EQ(boards[0].artboard->rect, (Rect{0, 0, 10, 10}));
  EXPECT_EQ(boards[1].name, "B");
  EXPECT_EQ(boards[1].id, d.layers[2].id);
  EXPECT_EQ(boards[1].artboard->rect, (Rect{-20, 5, 0, 15}));
}

}  // namespace artboards_test
}  // namespace brevanto
