// The document format rows: a row of a test's own is detected by the import door, offered
// by the file dialogs and written by the export door, with nothing else to change; and the
// dialogs' lists are exactly the rows' offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codecs/image.hpp"
#include "codecs/registry.hpp"
#include "io/document_format.hpp"
#include "io/export.hpp"
#include "io/file_kinds.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace document_rows_test {

using V = std::vector<std::string_view>;

Document small_doc(std::uint32_t width) {
  const auto img = *codecs::Image::from_raw(width, 2, codecs::ChannelLayout::Rgb, codecs::SampleType::U8,
                                            std::vector<std::uint8_t>(width * 6, 90));
  return io::image_to_document("d", img)->document;
}

// A throw-away format: "SCRB" and the width as one byte, named .scrb.
constexpr std::string_view kScribble[] = {"scrb"};

bool scribble_probe(const io::ImportCandidate& file) { return file.starts_with("SCRB") || file.has_extension("scrb"); }

std::expected<io::ImportResult, io::IoError> scribble_import(std::string_view, std::span<const std::uint8_t> bytes,
                                                             const io::ImportOptions&) {
  if (bytes.size() != 5) return std::unexpected(io::IoError::text(io::IoError::Kind::Unsupported, "not a scribble"));
  return io::ImportResult{small_doc(bytes[4]), {"scribbled"}, true, false};
}

std::expected<io::ExportResult, io::IoError> scribble_export(const Document& doc, std::string_view ext,
                                                             const io::ExportOptions&) {
  EXPECT_EQ(ext, "scrb");
  return io::ExportResult{{'S', 'C', 'R', 'B', static_cast<std::uint8_t>(doc.width)}, {}};
}

const io::DocumentFormatRow kScribbleRow{.id = "scribble",
                                         .probe = scribble_probe,
                                         .import = scribble_import,
                                         .export_extensions = kScribble,
                                         .export_ = scribble_export,
                                         .caps = {.reads = true, .writes = true},
                                         .dialog = {"Scribble", kScribble, 215, 5, 11, kScribble}};

std::vector<const io::DocumentFormatRow*> with_scribble() {
  const io::DocumentRows built = io::document_rows();
  std::vector<const io::DocumentFormatRow*> rows(built.begin(), built.end());
  rows.push_back(&kScribbleRow);
  return rows;
}

TEST(DocumentRows, AThrowAwayRowIsDetectedOfferedAndWritten) {
  const auto rows = with_scribble();
  const std::vector<std::uint8_t> file{'S', 'C', 'R', 'B', 7};

  // Detection: by signature under any name, by name; the program's own rows do not know it.
  EXPECT_EQ(io::detect_document(rows, io::ImportCandidate("anything.bin", file)), &kScribbleRow);
  EXPECT_EQ(io::detect_document(rows, io::ImportCandidate("x.SCRB", {})), &kScribbleRow);
  EXPECT_EQ(io::detect_document(io::document_rows(), io::ImportCandidate("anything.bin", file)), nullptr);
  const auto opened = io::import(rows, "anything.bin", file, {});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->document.width, 7u);
  EXPECT_EQ(opened->warnings, std::vector<std::string>{"scribbled"});
  EXPECT_EQ(io::import("anything.bin", file, {}).error().message(), "codec: unrecognized image format");
  // A row later in the order never takes what an earlier one claims.
  const auto png = io::export_(small_doc(3), "x.png", {});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(io::detect_document(rows, io::ImportCandidate("x.qvelt", png->bytes)), io::document_rows()[0]);

  // Open's filters: the row's filter in its position, its extension in "All Formats" in
  // its place (after the interface's gradients, before SVG).
  const std::vector<io::KindFilter> open = io::open_kind_filters(rows);
  ASSERT_EQ(open.size(), 5u);
  EXPECT_EQ(open[4], (io::KindFilter{"Scribble", {"scrb"}}));
  const V all = io::all_listed_extensions(rows);
  const auto at = std::ranges::find(all, "scrb");
  ASSERT_NE(at, all.end());
  EXPECT_EQ(*(at - 1), "grd");
  EXPECT_EQ(*(at + 1), "svg");
  EXPECT_EQ(std::ranges::count(io::all_listed_extensions(), "scrb"), 0);

  // Save As and Export As: the save table offers it last, and the export door writes it.
  const std::vector<io::KindFilter> save = io::save_kind_filters(rows);
  ASSERT_FALSE(save.empty());
  EXPECT_EQ(save.back(), (io::KindFilter{"Scribble", {"scrb"}}));
  EXPECT_EQ(save.size(), io::save_kind_filters().size() + 1);
  EXPECT_TRUE(io::writes(rows, "scrb"));
  EXPECT_FALSE(io::writes("scrb"));
  const auto written = io::export_(rows, small_doc(9), "out/Picture.Scrb", {});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(written->bytes, (std::vector<std::uint8_t>{'S', 'C', 'R', 'B', 9}));
  EXPECT_EQ(io::export_(small_doc(9), "out/Picture.Scrb", {}).error().kind, io::IoError::Kind::UnknownFormat);
}

// Each dialog kind is one row's offer: a document format row's, a flat format row's (its
// extensions a part of the row's own, the saved ones among those the export door writes)
// or one of the interface's own kinds; and every row that reads files is offered.
TEST(DocumentRows, DialogListsAreTheRowsOffers) {
  std::map<std::string_view, const codecs::DialogOffer*> offers;
  std::map<std::string_view, const codecs::FormatRow*> flat_rows;
  std::map<std::string_view, const io::DocumentFormatRow*> doc_rows;
  for (const io::DocumentFormatRow* row : io::document_rows()) {
    if (row->dialog.label.empty()) continue;
    EXPECT_TRUE(offers.emplace(row->dialog.label, &row->dialog).second) << row->dialog.label;
    doc_rows[row->dialog.label] = row;
  }
  for (const codecs::FormatRow* row : codecs::format_rows()) {
    if (row->dialog.label.empty()) {
      EXPECT_FALSE(row->caps.decode) << "a readable format is not offered: " << codecs::printed_name(row->id);
      continue;
    }
    EXPECT_TRUE(offers.emplace(row->dialog.label, &row->dialog).second) << row->dialog.label;
    flat_rows[row->dialog.label] = row;
  }
  std::size_t interface_kinds = 0;
  std::uint16_t last_at = 0;
  for (const io::FileKind& k : io::file_kinds()) {
    const auto offer = offers.find(k.label);
    if (offer == offers.end()) {
      // The interface's own kinds: no row reads them, and they are not saved here.
      ++interface_kinds;
      EXPECT_EQ(k.open_filter, 0) << k.label;
      EXPECT_EQ(k.save_filter, 0) << k.label;
      for (const std::string_view ext : k.listed) EXPECT_FALSE(io::writes(ext)) << ext;
      continue;
    }
    const codecs::DialogOffer& d = *offer->second;
    EXPECT_GT(d.listed_at, last_at) << k.label;
    last_at = d.listed_at;
    EXPECT_TRUE(std::ranges::equal(k.listed, d.listed)) << k.label;
    EXPECT_TRUE(std::ranges::equal(k.saved, d.saved)) << k.label;
    EXPECT_EQ(k.open_filter, d.open_filter) << k.label;
    EXPECT_EQ(k.save_filter, d.save_filter) << k.label;
    if (const auto flat = flat_rows.find(k.label); flat != flat_rows.end()) {
      EXPECT_EQ(k.flat, flat->second->id) << k.label;
      const auto& own = flat->second->extensions;
      for (const std::string_view ext : k.listed) EXPECT_NE(std::ranges::find(own, ext), own.end()) << ext;
      for (const std::string_view ext : k.saved) EXPECT_NE(std::ranges::find(own, ext), own.end()) << ext;
    } else {
      const io::DocumentFormatRow* row = doc_rows.at(k.label);
      EXPECT_FALSE(k.flat.has_value()) << k.label;
      // A saved extension is one the row's export takes; a row that writes nothing saves
      // nothing.
      for (const std::string_view ext : k.saved) {
        EXPECT_NE(std::ranges::find(row->export_extensions, ext), row->export_extensions.end()) << ext;
      }
      if (!row->caps.writes) {
        EXPECT_TRUE(k.saved.empty()) << k.label;
      }
    }
    offers.erase(offer);
  }
  EXPECT_EQ(interface_kinds, 6u);
  for (const auto& [label, offer] : offers) ADD_FAILURE() << "offered by a row but not in the dialogs: " << label;
  // The document rows that read files without an offer of their own are read through a
  // flat format's kind.
  for (const io::DocumentFormatRow* row : io::document_rows()) {
    if (row->dialog.label.empty()) {
      EXPECT_EQ(row->id, "layered-tiff");
    }
  }
}

// The Export As dialog's Format entries, written out independently of the rows, and each
// entry's value naming its row's format.
TEST(DocumentRows, ExportAsEntriesAreTheFlatRowsOffers) {
  using Entry = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(io::export_as_choices(), (std::vector<Entry>{
                                         {"png", "PNG"}, {"jpg", "JPG"}, {"webp", "WebP"}, {"tiff", "TIFF"}, {"tga", "TGA"}}));
  for (const codecs::FormatRow* row : codecs::format_rows()) {
    if (row->dialog.export_as == 0) continue;
    EXPECT_EQ(codecs::from_extension(row->dialog.export_as_value), row->id) << row->dialog.export_as_value;
    EXPECT_TRUE(io::writes(row->dialog.export_as_value)) << row->dialog.export_as_value;
  }
}

}  // namespace document_rows_test
}  // namespace brevanto
