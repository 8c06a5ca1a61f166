// A command's working copy of a document shares the layer blocks of the document it
// edits: adding a layer leaves every block of the root list shared with the document
// before it but the one the new layer went into, and the earlier document reads as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace layer_list_sharing_test {

// The blocks of `after`'s list that `before`'s list does not hold.
std::size_t blocks_not_in(const LayerList& after, const LayerList& before) {
  std::size_t n = 0;
  for (std::size_t b = 0; b < after.block_count(); ++b) {
    bool shared = false;
    for (std::size_t ob = 0; ob < before.block_count() && !shared; ++ob) shared = after.same_block(b, before, ob);
    n += shared ? 0 : 1;
  }
  return n;
}

TEST(LayerListSharingTest, AddingALayerCopiesOneBlock) {
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  for (const std::size_t present : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{200},
                                    std::size_t{1000}}) {
    SCOPED_TRACE(present);
    Session s;
    Document d = Document::create("t", 64, 64, ColorMode::Rgb, SampleType::U8);
    for (std::size_t i = 0; i < present; ++i) d.layers.push_back(Layer::raster("Layer " + std::to_string(i + 1), format));
    s.add_document(std::move(d));
    const std::shared_ptr<const Document> before = s.active_state()->doc;

    ASSERT_TRUE(s.execute("layer.new.layer", json::Value(json::Object{})));
    const std::shared_ptr<const Document> after = s.active_state()->doc;
    ASSERT_EQ(after->layers.size(), present + 1);
    EXPECT_EQ(after->layers.back().name, "Layer " + std::to_string(present + 1));
    EXPECT_EQ(blocks_not_in(after->layers, before->layers), 1u);

    // The document before the add is untouched, and undo brings it back.
    ASSERT_EQ(before->layers.size(), present);
    EXPECT_EQ(before->layers.back().name, "Layer " + std::to_string(present));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.active_state()->doc->layers.size(), present);
    EXPECT_EQ(blocks_not_in(s.active_state()->doc->layers, before->layers), 0u);
  }
}

}  // namespace layer_list_sharing_test
}  // namespace brevanto
