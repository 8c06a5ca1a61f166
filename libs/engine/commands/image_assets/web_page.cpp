// The slice table page and the texts that go into it.
#include <algorithm>

#include "base/unicode_class.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/file/file_info.hpp"
#include "engine/commands/image_assets/web_cmds.hpp"

namespace brevanto::web_cmds {

std::string slice_file(std::string_view name) {
  if (name.empty()) return "slice";
  // Malformed bytes are replaced first, so the loop can step through the text by whole code
  // points.
  const std::string clean = utf8::decode_lossy(name);
  std::string out;
  for (std::size_t i = 0; i < clean.size();) {
    auto [c, len] = utf8::code_point_at(clean, i);
    i += len;
    // One underscore stands for one code point, however many bytes it had: "Nav bar/2" becomes
    // "Nav_bar_2". Different names can meet in one result, as "a b" and "a_b" do, so the result is
    // not a unique key.
    utf8::append(out, unicode::is_alphanumeric(c) || c == U'-' ? c : U'_');
  }
  return out;
}

// The same five escapes as the XMP packets' text (File Info): HTML reads them alike.
std::string html_escape(std::string_view text) { return file_cmds::xml_escape(text); }

// Collects the distinct cell edges into a grid, claims grid squares cell by cell in the order
// given, and then writes the rows. The title is escaped here, but attributes and content go in as
// they stand, so callers pass finished HTML; attributes need a leading space because they follow
// the td name directly.
std::string html_table(std::string_view title, std::uint32_t width, std::uint32_t height,
                       std::span<const HtmlCell> cells, std::optional<std::string_view> spacer) {
  std::vector<std::int32_t> xs, ys;
  for (const HtmlCell& c : cells) xs.insert(xs.end(), {c.rect.x0, c.rect.x1}), ys.insert(ys.end(), {c.rect.y0, c.rect.y1});
  // Sorted without duplicates, the edges are the grid lines: cells spanning 0 to 100 and 100 to
  // 300 give 0, 100, 300.
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  // There is one column fewer than there are edges; the empty test stops the unsigned subtraction
  // from wrapping when there are no cells.
  const std::size_t cols = xs.empty() ? 0 : xs.size() - 1, rows = ys.empty() ? 0 : ys.size() - 1;
  std::vector<char> taken(rows * cols, 0);
  std::vector<std::vector<std::pair<std::size_t, std::string>>> row_cells(rows);
  // The search finds an exact match, because the edges of every cell were put into the lists
  // above.
  const auto pos = [](const std::vector<std::int32_t>& v, std::int32_t e) {
    return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), e) - v.begin());
  };
  for (const HtmlCell& c : cells) {
    // With edges 0, 100, 300, a cell from 0 to 300 has c0 = 0 and c1 = 2, and so gets a colspan of
    // 2.
    const std::size_t c0 = pos(xs, c.rect.x0), c1 = pos(xs, c.rect.x1), r0 = pos(ys, c.rect.y0), r1 = pos(ys, c.rect.y1);
    bool free = true;
    // The squares are tested in full before one is claimed, so a rejected cell leaves no marks
    // that could block a later one.
    for (std::size_t r = r0; r < r1 && free; ++r)
      for (std::size_t k = c0; k < c1 && free; ++k) free = taken[r * cols + k] == 0;
    if (!free) continue;
    for (std::size_t r = r0; r < r1; ++r)
      for (std::size_t k = c0; k < c1; ++k) taken[r * cols + k] = 1;
    std::string t = "\t\t<td";
    if (c1 - c0 > 1) t += " colspan=\"" + std::to_string(c1 - c0) + "\"";
    if (r1 - r0 > 1) t += " rowspan=\"" + std::to_string(r1 - r0) + "\"";
    t += c.attributes + ">" + c.content + "</td>\n";
    // A cell without height on the bottom edge has r0 equal to rows, and there is no row list for
    // it.
    if (r0 < rows) row_cells[r0].emplace_back(c0, std::move(t));
  }
  const std::string t = html_escape(title);
  std::string out = "<html>\n<head>\n<title>" + t +
                    "</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n</head>\n"
                    "<body bgcolor=\"#FFFFFF\" leftmargin=\"0\" topmargin=\"0\" marginwidth=\"0\" marginheight=\"0\">\n"
                    "<!-- Save for Web Slices (" + t + ") -->\n<table id=\"Table_01\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n";
  for (std::size_t r = 0; r < rows; ++r) {
    // HTML places cells from left to right in the order written, while the input may come in
    // another order.
    std::stable_sort(row_cells[r].begin(), row_cells[r].end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += "\t<tr>\n";
    for (const auto& [col, text] : row_cells[r]) out += text;
    // The image is as tall as the row, which holds the height even where cells span several rows.
    // The subtraction is done in 64 bits so that distant edges cannot overflow.
    if (spacer)
      out += "\t\t<td>\n\t\t\t<img src=\"" + std::string(*spacer) + "\" width=\"1\" height=\"" +
             std::to_string(static_cast<std::int64_t>(ys[r + 1]) - ys[r]) + "\" alt=\"\"></td>\n";
    out += "\t</tr>\n";
  }
  if (spacer) {
    out += "\t<tr>\n";
    for (std::size_t k = 0; k < cols; ++k)
      out += "\t\t<td>\n\t\t\t<img src=\"" + std::string(*spacer) + "\" width=\"" +
             std::to_string(static_cast<std::int64_t>(xs[k + 1]) - xs[k]) + "\" height=\"1\" alt=\"\"></td>\n";
    // The empty cell closes the corner below the spacer column.
    out += "\t\t<td></td>\n\t</tr>\n";
  }
  out += "</table>\n<!-- End Save for Web Slices -->\n</body>\n</html>\n";
  return out;
}

std::optional<std::string> web_xmp(const Document& doc, WebMetadata choice) {
  const std::optional<std::string>& xmp = doc.metadata.xmp;
  if (!xmp || choice == WebMetadata::None) return std::nullopt;
  if (choice == WebMetadata::All) return xmp;
  const json::Value info = file_cmds::read_file_info(xmp);
  file_cmds::FileInfoParams p;
  // Takes over a field when it is a non-empty string or an array; anything else stays unset and
  // does not count as content.
  const auto keep = [&info](std::string_view key, std::optional<json::Value>& field) {
    const json::Value* v = info.find(key);
    if (v == nullptr) return;
    if ((v->is_string() && !v->if_string()->empty()) || v->is_array()) field = *v;
  };
  keep("copyright", p.copyright);
  keep("copyrightStatus", p.copyright_status);
  keep("copyrightUrl", p.copyright_url);
  if (choice == WebMetadata::CopyrightAndContact) {
    keep("author", p.author);
    keep("authorTitle", p.author_title);
  }
  // With no field taken over, the file gets no packet instead of an empty one.
  if (!p.any()) return std::nullopt;
  // Starting from no packet means that nothing else from the document's metadata comes along. A
  // failed write is treated as having no metadata, so the export goes on.
  auto written = file_cmds::write_file_info(std::nullopt, p);
  if (!written) return std::nullopt;
  return *written;
}

}  // namespace brevanto::web_cmds
