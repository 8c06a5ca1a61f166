// The XML of an SVG drawing as a plain element tree (read with expat, entity and
// internal-subset declarations refused), and that tree written back as the text handed to
// the rasterizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::io::svg::read {

constexpr std::size_t kMaxElements = 1'000'000;
constexpr std::string_view kTooManyElements = "the maximum number of SVG elements has been reached";

struct XmlEl {
  std::string name;  // empty for a text node
  std::string text;  // a text node's characters
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<XmlEl> kids;
  std::string assigned_id;  // an id given for the rasterizer, when the element had none usable
  const XmlEl* parent = nullptr;  // set once the whole document is read

  const std::string* attr(std::string_view n) const {
    for (const auto& [k, v] : attrs)
      if (k == n) return &v;
    return nullptr;
  }
};

// The document element of `text`, or why the text is refused.
std::expected<XmlEl, std::string> parse_xml(std::span<const std::uint8_t> text);

// Appends `el` as XML text, keeping only references the rasterizer may follow (inside the
// document, or data inside the file).
void serialize(const XmlEl& el, std::string& out);

}  // namespace brevanto::io::svg::read
