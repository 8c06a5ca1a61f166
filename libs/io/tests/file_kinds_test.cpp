// The file kinds' rows against the lists the file dialogs offer, the flat formats'
// registration rows and the export door.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codecs/image.hpp"
#include "codecs/registry.hpp"
#include "io/export.hpp"
#include "io/file_kinds.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace file_kinds_test {

using V = std::vector<std::string_view>;

// The dialogs' lists, written out independently of the rows.
TEST(FileKinds, DialogListsInTheirFixedOrder) {
  const V all{"qvelt", "pdn",  "ora",  "psd",      "psb",     "psdt", "png",  "jpg",  "jpeg",
              "tif",   "tiff", "webp", "gif",      "bmp",     "tga",  "ico",  "qoi",  "exr",
              "hdr",   "pbm",  "pgm",  "ppm",      "pam",     "pfm",  "fits", "fit",  "fts",
              "heic",  "heif", "hif",  "dng",      "cr2",     "cr3",  "nef",  "nrw",  "arw",
              "pef",   "orf",  "rw2",  "raf",      "abr",     "grd",  "svg",  "svgz", "pat",
              "aco",   "ase",  "kys",  "af",   "afdesign", "afphoto", "afpub"};
  EXPECT_EQ(io::all_listed_extensions(), all);
  EXPECT_EQ(io::open_kind_filters(), (std::vector<io::KindFilter>{
                                         {"Brevanto", {"qvelt"}},
                                         {"OpenRaster", {"ora"}},
                                         {"SVG", {"svg", "svgz"}},
                                         {"Paint.NET", {"pdn"}},
                                     }));
  // The save table without the kinds this build cannot write (OpenEXR and FITS, whose
  // writers are not built).
  EXPECT_EQ(io::save_kind_filters(), (std::vector<io::KindFilter>{
                                         {"PSD Document", {"psd", "psb"}},
                                         {"Brevanto", {"qvelt"}},
                                         {"OpenRaster", {"ora"}},
                                         {"PNG", {"png"}},
                                         {"JPEG", {"jpg"}},
                                         {"WebP", {"webp"}},
                                         {"TIFF", {"tif"}},
                                         {"Targa", {"tga"}},
                                         {"OpenEXR", {"exr"}},
                                         {"FITS", {"fits", "fit"}},
                                     }));
}

// A flat kind offers only its format's extensions, every readable format has its kind,
// and no other kind offers an extension the codec registry would take for a flat image.
TEST(FileKinds, FlatKindsFollowTheFormatRows) {
  std::set<std::string_view> seen;
  std::set<codecs::Format> flat;
  for (const io::FileKind& k : io::file_kinds()) {
    for (const std::string_view ext : k.listed) {
      EXPECT_TRUE(seen.insert(ext).second) << "listed twice: " << ext;
      EXPECT_EQ(codecs::from_extension(ext), k.flat) << ext;
    }
    if (k.flat) {
      EXPECT_TRUE(flat.insert(*k.flat).second) << k.label;
    }
  }
  for (const codecs::FormatRow* row : codecs::format_rows())
    EXPECT_EQ(flat.count(row->id) == 1, row->caps.decode) << codecs::printed_name(row->id);
}

// Every extension the save dialog offers reaches a writer of the export door (or its
// refusal of a kind not written in this build), never "unknown file format"; a flat one
// is a format that can be written.
TEST(FileKinds, SavedExtensionsAreTheExportDoors) {
  const auto img = *codecs::Image::from_raw(
      2, 2, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::vector<std::uint8_t>(12, 90));
  const Document doc = io::image_to_document("d", img)->document;
  for (const io::FileKind& k : io::file_kinds()) {
    EXPECT_EQ(k.save_filter != 0, !k.saved.empty()) << k.label;
    for (const std::string_view ext : k.saved) {
      const auto r = io::export_(doc, "x." + std::string(ext), {});
      if (!r) {
        EXPECT_NE(r.error().kind, io::IoError::Kind::UnknownFormat) << ext;
      }
      // What the save dialog offers is what the door writes.
      EXPECT_EQ(io::writes(ext), r.has_value()) << ext;
      if (k.flat) {
        EXPECT_TRUE(codecs::caps(*k.flat).encode) << ext;
        EXPECT_EQ(codecs::from_extension(ext), k.flat) << ext;
      }
    }
  }
}

// The extensions the interface opens itself come from the same rows as its kinds' dialog
// offers: every offered one, then another editor's shortcut file, which is opened but never
// offered under "All Formats".
TEST(FileKinds, PresetExtensionsAreTheInterfaceKindsOffersAndThePspFile) {
  const std::vector<std::string_view> want{"abr", "grd", "pat", "aco", "ase", "kys", "psp"};
  EXPECT_EQ(std::vector<std::string_view>(io::preset_extensions().begin(), io::preset_extensions().end()), want);
  const std::vector<std::string_view> listed = io::all_listed_extensions();
  const std::set<std::string_view> offered(listed.begin(), listed.end());
  for (std::string_view e : want) EXPECT_EQ(offered.count(e), e == "psp" ? 0u : 1u) << e;
}

// The default export target takes the extension from the format's row, and that extension
// names the format again.
TEST(FileKinds, DefaultExportExtensionIsTheRows) {
  for (const codecs::FormatRow* row : codecs::format_rows()) {
    const std::string path = io::default_export_path("/in/picture.qvelt", row->id);
    EXPECT_EQ(path, "/in/picture." + std::string(row->file_extension));
    EXPECT_EQ(codecs::from_extension(path), row->id) << path;
  }
  EXPECT_EQ(io::default_export_path("/in/a.pgm", codecs::Format::Pnm), "/in/a.ppm");
}

// The door recognises the flat format once and hands it down: the flat import reads the
// bytes as the format it is given and does not look at them again.
TEST(FileKinds, FlatImportTakesTheCallersFormat) {
  const auto img = *codecs::Image::from_raw(
      3, 2, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::vector<std::uint8_t>(18, 40));
  const Document doc = io::image_to_document("d", img)->document;
  const auto png = io::export_(doc, "x.png", {});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(io::import_flat("x.png", png->bytes, std::nullopt).error().message(),
            "codec: unrecognized image format");
  const auto as_bmp = io::import_flat("x.png", png->bytes, codecs::Format::Bmp);
  ASSERT_FALSE(as_bmp.has_value());
  EXPECT_EQ(as_bmp.error().kind, io::IoError::Kind::Codec);
  const auto door = io::import("x.png", png->bytes, io::ImportOptions{});
  ASSERT_TRUE(door.has_value()) << door.error().message();
  EXPECT_EQ(door->document.width, 3u);
  EXPECT_EQ(door->document.height, 2u);
}

}  // namespace file_kinds_test
}  // namespace brevanto
