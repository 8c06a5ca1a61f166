// The export front door: the writer chosen by the target's extension, its refusals, and
// the default target that never lands on the document's own file.
#include <gtest/gtest.h>

#include "codecs/decode.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/flat/flat_import.hpp"

namespace brevanto {
namespace export_test {

Document small_doc() {
  const auto img = *codecs::Image::from_raw(4, 3, codecs::ChannelLayout::Rgb, codecs::SampleType::U8,
                                            std::vector<std::uint8_t>(36, 90));
  return io::image_to_document("d", img)->document;
}

TEST(ExportDoor, ChoosesTheWriterByExtension) {
  const Document d = small_doc();
  struct Case {
    const char* name;
    const char* want;  // a format's printed name when bytes come back, else the error text
  };
  const Case cases[] = {
      {"png", "Png"},
      {"out/Picture.JPG", "Jpeg"},
      {"x.webp", "WebP"},
      {"x.bmp", "Bmp"},
      {"x.qoi", "Qoi"},
      {"archive.tar.gz", "unknown file format: archive.tar.gz"},
      {"out.dir/picture", "unknown file format: out.dir/picture"},
      {"a.afphoto", "unsupported: Affinity export is not implemented; save a new PSD, PNG or .qvelt copy"},
      {"a.PDN", "unsupported: PDN is import-only; save as .qvelt to preserve all layers and blend modes"},
      {"x.heic", "unsupported: HEIF cannot be written in this build"},
  };
  for (const auto& c : cases) {
    const auto r = io::export_(d, c.name, {});
    if (!r) {
      EXPECT_EQ(r.error().message(), c.want) << c.name;
      continue;
    }
    const auto f = codecs::detect(r->bytes);
    ASSERT_TRUE(f.has_value()) << c.name;
    EXPECT_EQ(codecs::printed_name(*f), c.want) << c.name;
    const auto back = codecs::decode(r->bytes);
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(back->width, 4u);
  }
}

// The native bundle round-trips through both doors, with PNG previews from our writer.
TEST(ExportDoor, NativeBundleRoundTrip) {
  const Document d = small_doc();
  const auto saved = io::export_(d, "doc.QVELT", {});
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_TRUE(saved->warnings.empty());
  const std::string_view text(reinterpret_cast<const char*>(saved->bytes.data()), saved->bytes.size());
  EXPECT_NE(text.find("thumb.png"), std::string_view::npos);
  EXPECT_NE(text.find("\x89PNG\r\n"), std::string_view::npos);
  const auto back = io::import("renamed.bin", saved->bytes, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->document.name, d.name);  // a native document keeps its stored name
  ASSERT_EQ(back->document.layers.size(), 1u);
  const Rect all{0, 0, 4, 3};
  EXPECT_EQ(back->document.layers[0].surface()->to_interleaved(all), d.layers[0].surface()->to_interleaved(all));
  // The preview encoder gives files our decoder reads back.
  const auto png = io::preview_png(2, 1, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(codecs::decode(*png)->data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ExportDoor, LayeredTiffOfABackgroundIsFlat) {
  io::ExportOptions o;
  o.layered_tiff = true;
  // A locked background layer goes the flat way (to the TIFF writer, not the layered one).
  const auto flat = io::export_(small_doc(), "x.tif", o);
  ASSERT_TRUE(flat) << flat.error().message();
  const auto back = codecs::decode(flat->bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->width, small_doc().width);
  EXPECT_EQ(back->height, small_doc().height);
  EXPECT_FALSE(back->metadata.image_source_data.has_value());
  // Two layers go the layered way: the same flat image, with the layers beside it.
  Document two = small_doc();
  two.layers.push_back(two.layers.front());
  const auto layered = io::export_(two, "x.tif", o);
  ASSERT_TRUE(layered) << layered.error().message();
  const auto image = codecs::decode(layered->bytes);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(image->width, small_doc().width);
  ASSERT_TRUE(image->metadata.image_source_data.has_value());
  EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(image->metadata.image_source_data->data()),
                               image->metadata.image_source_data->size())
                  .starts_with(std::string_view("Adobe Photoshop Document Data Block\0", 36)));
}

TEST(ExportDoor, DefaultTargetNeverTheSourceFile) {
  struct Case {
    const char* source;
    codecs::Format f;
    const char* want;
  };
  const Case cases[] = {
      {"/photos/beach.png", codecs::Format::Png, "/photos/beach copy.png"},
      {"/photos/beach.PNG", codecs::Format::Png, "/photos/beach copy.png"},
      {"/photos/beach.jpeg", codecs::Format::Jpeg, "/photos/beach.jpg"},
      {"/photos/beach.JPG", codecs::Format::Jpeg, "/photos/beach copy.jpg"},
      {"/photos/beach.jpeg", codecs::Format::Png, "/photos/beach.png"},
      {"/photos/beach.qvelt", codecs::Format::Jpeg, "/photos/beach.jpg"},
      {"/photo.s/untitled", codecs::Format::Png, "/photo.s/untitled.png"},
      {"C:\\img\\scan.tif", codecs::Format::Tiff, "C:\\img\\scan copy.tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(io::default_export_path(c.source, c.f), c.want) << c.source;
}

}  // namespace export_test
}  // namespace brevanto
