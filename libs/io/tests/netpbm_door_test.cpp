// Netpbm through the import and export front doors: the extension picks the writer, the
// signature the reader, and the pixels come back as they were.
#include <gtest/gtest.h>

#include <string>

#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace netpbm_door_test {

TEST(NetpbmDoors, ExportedFilesOpenWithTheSamePixels) {
  struct Case { const char* name; bool translucent; const char* magic; };
  const Case cases[] = {{"a.ppm", false, "P6\n"}, {"b.PAM", true, "P7\n"}, {"c.pgm", false, "P6\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> px = {200, 100, 50, 255, 10, 20, 30, static_cast<std::uint8_t>(c.translucent ? 51 : 255)};
    const Document doc =
        io::image_to_document("d", *codecs::Image::from_raw(2, 1, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, px))
            ->document;
    const auto out = io::export_(doc, c.name, io::ExportOptions{});
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_GE(out->bytes.size(), 3u);
    EXPECT_EQ(std::string(out->bytes.begin(), out->bytes.begin() + 3), c.magic);
    const auto back = io::import(c.name, out->bytes, io::ImportOptions{100, io::interrupt::never()});
    ASSERT_TRUE(back.has_value()) << back.error().message();
    const auto& surface = std::get<LayerContent::Raster>(back->document.layers.at(0).content.value);
    const std::vector<float> got = surface.read_region(Rect{0, 0, 2, 1});
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], px[i] / 255.0f) << i;
  }
}

}  // namespace netpbm_door_test
}  // namespace brevanto
