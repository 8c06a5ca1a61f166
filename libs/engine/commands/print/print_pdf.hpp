// The one-page print PDF: a white sheet, the document image where the print layout put it,
// the printer's marks, an optional label above and description below, and the mirror for
// emulsion down. Written byte for byte; every input gives a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::print_cmds {

struct PrintImage {
  std::vector<std::uint8_t> pixels;  // 8-bit samples, rows top down, channels interleaved
  std::optional<std::vector<std::uint8_t>> icc;
  unsigned channels = 3;  // 1 gray, 3 RGB, 4 CMYK
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PrintPage {
  PrintImage image;
  std::optional<std::string> description;
  std::optional<std::string> label;
  double paper_width = 612.0, paper_height = 792.0;
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
  bool corner_crop_marks = false, center_crop_marks = false, registration_marks = false, emulsion_down = false;
};

std::vector<std::uint8_t> print_pdf(const PrintPage& page);

// The numbered-object writer of the PDFs the program writes itself. Objects are numbered
// from 1 in the order written: each records the buffer length as its offset, then "{n} 0
// obj", a line feed, its body, a line feed, "endobj" and a line feed. finish() appends the
// cross-reference table of those offsets and the trailer naming object 1 as the root.
struct PdfWriter {
  std::vector<std::uint8_t> out;
  std::vector<std::size_t> offsets;
  void put(std::string_view s);
  void put(const std::vector<std::uint8_t>& b);
  void object(std::string_view body);
  // An object whose body is `dict`, then "\nstream\n", the data and "\nendstream".
  void stream(std::string_view dict, const std::vector<std::uint8_t>& data);
  void finish();
};

// A PDF literal string: parentheses and backslashes escaped, every character outside
// U+0020..U+007E one "?".
std::string pdf_string(std::string_view text);

}  // namespace brevanto::print_cmds
