// Artboards to Files and Artboards to PDF: every chosen board turned into a document of its
// own first, then saved through the ordinary save path, or flattened onto white, encoded
// as JPEG and written as one raster page of a PDF. Neither changes the document.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <set>

#include "base/parallel.hpp"
#include "base/unicode_case.hpp"
#include "color/pixel.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/artboard/artboard_cmds.hpp"
#include "engine/commands/file/encode_rows.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/print/print_pdf.hpp"
#include "engine/editing/restack.hpp"
#include "engine/editing/translate_vectors.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::artboard_cmds {

namespace {

// These ids go along with the parameter checks, so that a refusal names the command that was
// called even when it comes from chosen_documents, which serves both exports.
constexpr std::string_view kFilesId = "file.export.artboardsToFiles";
constexpr std::string_view kPdfId = "file.export.artboardsToPdf";

void shift(Point& p, double dx, double dy) {
  p.x += dx;
  p.y += dy;
}

// Anchors and both control points take the same offset, so the curve keeps its shape. Moving the
// anchors alone would bend every segment.
void shift_path(Path& path, double dx, double dy) {
  for (Subpath& sp : path.subpaths)
    for (Knot& k : sp.knots) {
      shift(k.anchor, dx, dy);
      shift(k.in_ctrl, dx, dy);
      shift(k.out_ctrl, dx, dy);
    }
}

// A slice edge moved, kept within the 32-bit range.
std::int32_t moved(std::int32_t v, std::int64_t d) {
  // The sum is taken in 64 bits and clamped before it is narrowed, so an edge at 2147483647 moved
  // by 300 stays at 2147483647 instead of wrapping to a negative position.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + d, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Three decimals, as the page sizes are written.
std::string points(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

}  // namespace

// The result has three outcomes: an empty optional when the id names no layer or a layer that is
// not an artboard, an error when the board cannot be moved to the origin, and otherwise a document
// the size of the board. A board from (300, 100) to (1100, 700) gives an 800 x 600 document whose
// contents have moved by (-300, -100).
std::expected<std::optional<Document>, EngineError> artboard_document(const Document& doc, LayerId board) {
  const Layer* layer = doc.layer(board);
  const auto* group = layer != nullptr ? layer->content.get_if<LayerContent::Group>() : nullptr;
  if (group == nullptr || !group->artboard) return std::optional<Document>();
  const Rect r = group->artboard->rect;
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The smallest 32-bit integer has no positive counterpart, so negating it below would overflow.
  // Every other origin can be negated, hence only this value is refused.
  if (r.x0 == kMin || r.y0 == kMin)
    return std::unexpected(EngineError::failed("artboard `" + layer->name + "` at (" + std::to_string(r.x0) + ", " +
                                               std::to_string(r.y0) + ") is too far from the origin to export"));
  const std::int32_t dx = -r.x0, dy = -r.y0;
  Layer copy = *layer;
  // A hidden board is exported like a shown one. The flag is set on the copy, so the source layer
  // stays hidden.
  copy.visible = true;
  commands::translate_layer(doc, copy, dx, dy);
  vector_cmds::translate_vectors(doc, copy, dx, dy);
  Document out = doc;
  out.name = layer->name;
  // The width and height are worked out in 64 bits because the two edges can lie further apart
  // than a signed 32-bit number can hold. An inverted rectangle gives 0 rather than a huge
  // unsigned size.
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 0);
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  // The copied document keeps its settings, but its layer list is replaced by the one moved board.
  // Channels, selection, quick mask and layer comps are emptied rather than moved, unlike the
  // guides, paths, slices and notes further down.
  out.layers.clear();
  out.layers.push_back(std::move(copy));
  out.channels.clear();
  out.selection.reset();
  out.quick_mask.reset();
  out.quick_mask_unselected = false;
  out.layer_comps.clear();
  out.last_applied_comp.reset();
  out.last_document_state.reset();
  // Guides are rebased to the board's origin and kept only strictly inside it. For a board
  // spanning 300 to 1100, a guide at 350 becomes 50, while guides at 300 and 1100 land on the
  // edges, 0 and 800, and are dropped.
  const auto keep = [](std::vector<double>& guides, double origin, double size) {
    std::vector<double> kept;
    for (const double g : guides)
      if (g - origin > 0.0 && g - origin < size) kept.push_back(g - origin);
    guides = std::move(kept);
  };
  keep(out.guides.vertical, r.x0, static_cast<double>(w));
  keep(out.guides.horizontal, r.y0, static_cast<double>(h));
  // The document's own marks move with the board, as its guides do, so that they stay on
  // the part of the canvas the board covered.
  for (NamedPath& p : out.paths) shift_path(p.path, dx, dy);
  if (out.work_path) shift_path(*out.work_path, dx, dy);
  // Slices, like paths and notes, are moved but not filtered, so one that lay outside the board
  // keeps its place relative to it, beyond the new canvas. Their edges are integers, which is why
  // they go through the clamped move.
  for (slices::Slice& s : out.slices.list)
    s.rect = Rect{moved(s.rect.x0, dx), moved(s.rect.y0, dy), moved(s.rect.x1, dx), moved(s.rect.y1, dy)};
  for (Note& n : out.notes) {
    shift(n.position, dx, dy);
    n.popup = {n.popup[0] + dx, n.popup[1] + dy, n.popup[2] + dx, n.popup[3] + dy};
  }
  return std::optional<Document>(std::move(out));
}

std::expected<std::vector<Document>, EngineError> chosen_documents(const Document& doc,
                                                                   const std::optional<json::Value>& artboards,
                                                                   std::string_view id) {
  // A choice that is no list, or holds an entry that is no id, names no artboard: refused
  // rather than read as every board or skipped. An id that no board has is skipped.
  if (artboards && !artboards->is_null()) {
    // The whole list is checked before any board is built, so one bad entry, such as a string or a
    // negative number, refuses the command instead of exporting part of the choice.
    const json::Array* list = artboards->if_array();
    const bool ids = list != nullptr && std::all_of(list->begin(), list->end(), [](const json::Value& v) {
      const json::Number* n = v.if_number();
      return n != nullptr && n->kind() == json::Number::Kind::PosInt;
    });
    if (!ids) return std::unexpected(EngineError::invalid_params(id, "`artboards` must be a list of artboard ids"));
  }
  // An unset filter means every board, which is what an absent or null parameter gives. An empty
  // list gives a set filter with nothing in it, so no board passes and the callers report that
  // none matched. Repeated ids collapse in the set.
  std::optional<std::set<std::uint64_t>> keep;
  if (artboards && artboards->is_array()) {
    keep.emplace();
    for (const json::Value& v : *artboards->if_array())
      if (const json::Number* n = v.if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
        keep->insert(*n->as_u64());
  }
  const auto boards = doc.artboards();
  std::vector<Document> out;
  // The boards come out in the reverse of the order doc.artboards() gives, whatever order the ids
  // were listed in. This order decides the PDF's page order and the numbers given to files of one
  // name. The first board that fails ends the whole call.
  for (auto it = boards.rbegin(); it != boards.rend(); ++it) {
    if (keep && !keep->contains(it->id.value)) continue;
    auto made = artboard_document(doc, it->id);
    if (!made) return std::unexpected(std::move(made.error()));
    if (*made) out.push_back(std::move(**made));
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, EngineError> page_jpeg(const Document& board, double quality,
                                                                std::int64_t rows) {
  // This document only describes the image to the encoder and holds no layers. The pixels come
  // from the band callback, which renders the real board.
  Document page = Document::create(board.name, board.width, board.height, ColorMode::Rgb, SampleType::U8);
  page.resolution = 72.0f;
  const auto doc = std::make_shared<const Document>(board);
  const std::int64_t width = board.width, height = board.height;
  // Whole tile rows, so that every band cuts the canvas on the grid the whole page's
  // render uses.
  rows = std::clamp<std::int64_t>(rows, 1, std::max<std::int64_t>(height, 1));
  // Rounding goes up to the next multiple of 256, so 300 rows become 512 and a request of 0,
  // raised to 1 above, becomes 256. The last band is cut at the page height inside the callback.
  rows = (rows + 255) / 256 * 256;
  std::unique_ptr<Ctx> ctx;
  std::optional<EngineError> failure;
  std::vector<std::uint8_t> samples;
  // The callback renders the rows starting at `first` and returns a view into `samples`. That
  // buffer is reused by the next call, so a band has to be consumed before another is asked for.
  const auto band = [&](std::uint32_t first) -> std::expected<std::span<const std::uint8_t>, std::string> {
    // The callback can hand back only text, so the full error is also stored in `failure`, where
    // the function finds it once the encoder has returned.
    const auto fail = [&](EngineError e) {
      std::string text = e.message();
      failure = std::move(e);
      return std::unexpected(std::move(text));
    };
    // The render context is made with the first band and shared by the later ones, so its setup is
    // done once for the page.
    if (!ctx) ctx = render_context_for(doc);
    const std::int64_t y = first;
    const Rect r{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(width),
                 static_cast<std::int32_t>(std::min(height, y + rows))};
    RenderResult pixels = render_tiled_with(*doc, r, 256, *ctx);
    if (!pixels) return fail(EngineError::failed(pixels.error().message()));
    try {
      samples.resize(pixels->pixels.size() * 3);
    } catch (const std::bad_alloc&) {
      return fail(EngineError::failed(
          AllocationError::out_of_memory(static_cast<std::uint64_t>(pixels->pixels.size()) * 3).message()));
    }
    // Onto white, each channel 1 - a + a x c, then to bytes by the surfaces' rule.
    const auto& px = pixels->pixels;
    std::uint8_t* out = samples.data();
    // Each pixel writes only its own three bytes, so the ranges can run at the same time without
    // locking. With alpha 0.25 and a channel of 0.4 the result is 1 - 0.25 + 0.1 = 0.85, and a
    // fully transparent pixel gives 1, which is white.
    parallel::for_ranges(px.size(), 65536, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i)
        for (std::size_t c = 0; c < 3; ++c) out[i * 3 + c] = encode_sample_u8(1.0f - px[i][3] + px[i][3] * px[i][c]);
    });
    return std::span<const std::uint8_t>(samples);
  };
  auto jpeg = file_cmds::encode_jpeg_rows(page, "page.jpg", quality, band);
  // The stored error is looked at first because the encoder's own error would carry at most the
  // text of it.
  if (failure) return std::unexpected(std::move(*failure));
  if (!jpeg) return std::unexpected(std::move(jpeg.error()));
  return std::move(jpeg->first);
}

std::vector<std::uint8_t> raster_pdf(const std::vector<PdfPage>& pages) {
  print_cmds::PdfWriter w;
  // The second header line is a comment of bytes above 127, the usual PDF sign that the file holds
  // binary data.
  w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  w.object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) kids += ' ';
    // Object numbers are worked out ahead and must match the order of the calls below: catalog 1,
    // page tree 2, then page, content and image for each page. Two pages use 3, 4, 5 and 6, 7, 8,
    // so the kids are 3 and 6. Adding or reordering an object means changing these formulas.
    kids += std::to_string(3 + 3 * i) + " 0 R";
  }
  w.object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& p = pages[i];
    // PDF lengths are in points, 72 to the inch, so 2400 pixels at 300 per inch make 576.000. A
    // resolution below 1 or not a number counts as 1, which also keeps the division away from
    // zero.
    const double r = std::isnan(p.resolution) ? 1.0 : std::max(1.0, static_cast<double>(p.resolution));
    const std::string W = points(p.width * 72.0 / r), H = points(p.height * 72.0 / r);
    w.object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + W + " " + H + "] /Resources << /XObject << /Im0 " +
             std::to_string(5 + 3 * i) + " 0 R >> >> /Contents " + std::to_string(4 + 3 * i) + " 0 R >>");
    // A PDF image is drawn into a unit square, so scaling by the page's width and height makes it
    // fill the page exactly.
    const std::string content = "q " + W + " 0 0 " + H + " 0 0 cm /Im0 Do Q";
    w.stream("<< /Length " + std::to_string(content.size()) + " >>",
             std::vector<std::uint8_t>(content.begin(), content.end()));
    // The JPEG bytes go in unchanged, as DCTDecode has the reader decode them. The width and
    // height stated here have to agree with those in the JPEG.
    w.stream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
                 std::to_string(p.height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                 std::to_string(p.image.size()) + " >>",
             p.image);
  }
  w.finish();
  return std::move(w.out);
}

Result artboards_to_files(Session& s, const FilesParams& p) {
  auto from = file_cmds::to_files_source(s, p, kFilesId);
  if (!from) return std::unexpected(std::move(from.error()));
  const std::string* folder = &from->out.folder;
  const std::string& ext = from->out.extension;
  const Document* source = from->doc.get();
  const std::string& prefix = from->prefix;
  // All chosen boards are built before the first save, so a board that cannot be exported stops
  // the command before any file is written.
  auto boards = chosen_documents(*source, p.artboards, kFilesId);
  if (!boards) return std::unexpected(std::move(boards.error()));
  if (boards->empty()) return std::unexpected(EngineError::invalid_params(kFilesId, "no matching artboards"));
  json::Array files;
  std::set<std::string> written;
  for (std::size_t i = 0; i < boards->size(); ++i) {
    const Document& board = (*boards)[i];
    // With the prefix "Set" a board called "Home" is saved as "Set_Home", and without one as
    // "Home".
    const std::string base =
        prefix.empty() ? file_cmds::sanitize(board.name) : file_cmds::sanitize(prefix) + "_" + file_cmds::sanitize(board.name);
    std::string path = file_cmds::join(*folder, base + "." + ext);
    // Boards of one name would write one path, the later replacing the earlier: a repeated
    // name takes the board's place in the list, as Layer Comps to Files numbers its files.
    for (std::size_t n = i; written.contains(path); ++n) {
      char number[32];
      std::snprintf(number, sizeof number, "%04zu", n);
      path = file_cmds::join(*folder, base + "_" + number + "." + ext);
    }
    if (auto saved = file_cmds::save_export_file(s, "Artboards to Files", path, board, *from); !saved)
      return std::unexpected(std::move(saved.error()));
    written.insert(path);
    files.emplace_back(path);
  }
  return json::Value(json::Object{{"files", json::Value(std::move(files))}});
}

Result artboards_to_pdf(Session& s, const PdfParams& p) {
  auto path = file_cmds::str_param(p.path ? &*p.path : nullptr, "path", kPdfId);
  if (!path) return std::unexpected(std::move(path.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Holding a shared pointer keeps the source document alive for the whole export, since its
  // resolution is still read for each page.
  const std::shared_ptr<const Document> source = st->doc;
  // A missing, infinite or not-a-number quality falls back to 10.
  const double quality = p.quality && std::isfinite(*p.quality) ? *p.quality : 10.0;
  auto boards = chosen_documents(*source, p.artboards, kPdfId);
  if (!boards) return std::unexpected(std::move(boards.error()));
  if (boards->empty()) return std::unexpected(EngineError::invalid_params(kPdfId, "no matching artboards"));
  std::vector<PdfPage> pages;
  for (Document& board : *boards) {
    auto jpeg = page_jpeg(board, quality, band_rows(board.width));
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    // The page size comes from the source document's resolution, not from the 72 that page_jpeg
    // sets on its description of the image.
    pages.push_back(PdfPage{board.width, board.height, source->resolution, std::move(*jpeg)});
    board = Document();  // its pixels are not needed any more
  }
  const std::vector<std::uint8_t> pdf = raster_pdf(pages);
  // The file is written only after every page has been encoded, so a failing board leaves no
  // partial PDF.
  auto done = file_cmds::write_export(s, "Artboards to PDF", *path, pdf);
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"path", json::Value(*path)}, {"pages", json::Value(static_cast<std::uint64_t>(pages.size()))}});
}

}  // namespace brevanto::artboard_cmds
