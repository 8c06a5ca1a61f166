/*
 * Assembles a whole PDF in memory. The objects refer to each other by fixed numbers, so they must
 * be written in this order: catalog 1, page list 2, page 3, contents 4, image 5, font 6 and, when
 * the image has one, profile 7. The page's drawing commands are first gathered as text, then
 * deflated like the pixels and the profile. The writer notes where each object starts, and its
 * finish() must come last to turn those offsets into the lookup table.
 */
#include "engine/commands/print/print_pdf.hpp"

#include <zlib.h>

#include <cstdio>

#include "base/utf8.hpp"

namespace brevanto::print_cmds {

namespace {

// zlib format at the fastest level; empty when compression fails.
std::vector<std::uint8_t> pdf_deflate(const std::vector<std::uint8_t>& in) {
  // The bound is the worst case for this input size, so the output buffer cannot run short;
  // compress2 then replaces size with the length really written.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 1) != Z_OK) return {};
  out.resize(size);
  return out;
}

// Fixed notation, because PDF numbers have no exponent form.
std::string pdf_num(double v, int decimals = 2) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

std::string pdf_line(double x1, double y1, double x2, double y2) {
  return pdf_num(x1) + " " + pdf_num(y1) + " m " + pdf_num(x2) + " " + pdf_num(y2) + " l S\n";
}

}  // namespace

void PdfWriter::put(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

void PdfWriter::put(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }

void PdfWriter::object(std::string_view body) {
  // The offset is taken before the first byte of the object, and stored first so that the new
  // count is the object's own number.
  offsets.push_back(out.size());
  put(std::to_string(offsets.size()) + " 0 obj\n");
  put(body);
  put("\nendobj\n");
}

void PdfWriter::stream(std::string_view dict, const std::vector<std::uint8_t>& data) {
  // The caller's dict must already hold a Length equal to data.size(); nothing is added here.
  offsets.push_back(out.size());
  put(std::to_string(offsets.size()) + " 0 obj\n");
  put(dict);
  put("\nstream\n");
  put(data);
  put("\nendstream\nendobj\n");
}

void PdfWriter::finish() {
  const std::size_t xref = out.size();
  put("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (std::size_t off : offsets) {
    char line[32];
    // Readers find an entry by its position, so each one is exactly 20 bytes, the space before the
    // line feed included.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    put(line);
  }
  put("trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
      "\n%%EOF\n");
}

std::string pdf_string(std::string_view text) {
  const std::string clean = utf8::decode_lossy(text);
  std::string out = "(";
  for (std::size_t i = 0; i < clean.size();) {
    auto [c, len] = utf8::code_point_at(clean, i);
    i += len;
    if (c == U'(' || c == U')' || c == U'\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7F) out += '?';
    else out += static_cast<char>(c);
  }
  return out + ")";
}

std::vector<std::uint8_t> print_pdf(const PrintPage& p) {
  PdfWriter w;
  // The second line is a comment whose bytes above 127 mark the file as binary for tools that
  // would otherwise treat it as text.
  w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  w.object("<< /Type /Catalog /Pages 2 0 R >>");
  w.object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pdf_num(p.paper_width) + " " + pdf_num(p.paper_height) +
           "] /Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>");
  const double x = p.x, y = p.y, xr = p.x + p.width, yt = p.y + p.height, cx = p.x + p.width / 2, cy = p.y + p.height / 2;
  std::string c = "q 1 g 0 0 " + pdf_num(p.paper_width) + " " + pdf_num(p.paper_height) + " re f Q\n";
  // Maps x to paper_width - x, so 100 on a 612-point sheet lands at 512. It stays in force for
  // image, marks and text until the matching Q at the end.
  if (p.emulsion_down) c += "q -1 0 0 1 " + pdf_num(p.paper_width) + " 0 cm\n";
  // An image is drawn into the unit square, so the matrix holds its printed size and its
  // lower-left corner.
  c += "q " + pdf_num(p.width, 3) + " 0 0 " + pdf_num(p.height, 3) + " " + pdf_num(x, 3) + " " + pdf_num(y, 3) + " cm /Im0 Do Q\n";
  c += "q 0 G 0.3 w\n";
  if (p.corner_crop_marks) {
    // Two strokes per corner, from 6 to 24 points outside the image, so that no mark touches it.
    c += pdf_line(x - 6, y, x - 24, y) + pdf_line(x, y - 6, x, y - 24) + pdf_line(xr + 6, y, xr + 24, y) +
         pdf_line(xr, y - 6, xr, y - 24) + pdf_line(x - 6, yt, x - 24, yt) + pdf_line(x, yt + 6, x, yt + 24) +
         pdf_line(xr + 6, yt, xr + 24, yt) + pdf_line(xr, yt + 6, xr, yt + 24);
  }
  if (p.center_crop_marks)
    c += pdf_line(cx, y - 6, cx, y - 24) + pdf_line(cx, yt + 6, cx, yt + 24) + pdf_line(x - 6, cy, x - 24, cy) +
         pdf_line(xr + 6, cy, xr + 24, cy);
  if (p.registration_marks) {
    // Control-point distance for a circle of radius 5 drawn as four Bézier quarters, 5 × 0.5523.
    const double k = 2.7615;
    // The centres lie 15 points out, midway along the crop marks' span of 6 to 24; the cross arms
    // of 8 cover 7 to 23.
    for (const auto& [px, py] : {std::pair{cx, y - 15}, std::pair{cx, yt + 15}, std::pair{x - 15, cy}, std::pair{xr + 15, cy}}) {
      const auto pt = [](double a, double b) { return pdf_num(a) + " " + pdf_num(b) + " "; };
      c += pt(px + 5, py) + "m " + pt(px + 5, py + k) + pt(px + k, py + 5) + pt(px, py + 5) + "c " + pt(px - k, py + 5) +
           pt(px - 5, py + k) + pt(px - 5, py) + "c " + pt(px - 5, py - k) + pt(px - k, py - 5) + pt(px, py - 5) + "c " +
           pt(px + k, py - 5) + pt(px + 5, py - k) + pt(px + 5, py) + "c S\n";
      c += pdf_line(px - 8, py, px + 8, py) + pdf_line(px, py - 8, px, py + 8);
    }
  }
  c += "Q\n";
  // With marks the text must clear their outer end at 24 points. The description drops 8 more, its
  // font size, because text rises from its baseline.
  const double m = p.corner_crop_marks || p.center_crop_marks || p.registration_marks ? 30.0 : 6.0;
  if (p.label && !p.label->empty())
    c += "BT /F1 8 Tf 0 g " + pdf_num(x) + " " + pdf_num(yt + m) + " Td " + pdf_string(*p.label) + " Tj ET\n";
  if (p.description && !p.description->empty())
    c += "BT /F1 8 Tf 0 g " + pdf_num(x) + " " + pdf_num(y - m - 8) + " Td " + pdf_string(*p.description) + " Tj ET\n";
  if (p.emulsion_down) c += "Q\n";
  const std::vector<std::uint8_t> contents = pdf_deflate(std::vector<std::uint8_t>(c.begin(), c.end()));
  w.stream("<< /Length " + std::to_string(contents.size()) + " /Filter /FlateDecode >>", contents);
  // Also serves as the profile's alternate space below; a channel count other than 1 or 4 is
  // written as RGB.
  const std::string device = p.image.channels == 4 ? "/DeviceCMYK" : p.image.channels == 1 ? "/DeviceGray" : "/DeviceRGB";
  const std::vector<std::uint8_t> pixels = pdf_deflate(p.image.pixels);
  w.stream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.image.width) + " /Height " +
               std::to_string(p.image.height) + " /ColorSpace " + (p.image.icc ? std::string("[/ICCBased 7 0 R]") : device) +
               " /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(pixels.size()) + " >>",
           pixels);
  w.object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The same condition as the reference to object 7 in the image dictionary, and written after the
  // font so that the number comes out right.
  if (p.image.icc) {
    const std::vector<std::uint8_t> icc = pdf_deflate(*p.image.icc);
    w.stream("<< /N " + std::to_string(p.image.channels) + " /Alternate " + device + " /Filter /FlateDecode /Length " +
                 std::to_string(icc.size()) + " >>",
             icc);
  }
  w.finish();
  // A member of a local is not moved on return by itself; without the move the whole buffer would
  // be copied.
  return std::move(w.out);
}

}  // namespace brevanto::print_cmds
