// Text frames of the .af* documents: the story's blocks of characters with their run
// tables, read into runs of one character style each, with the frame, anchor and alignment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "affinity/geometry.hpp"
#include "affinity/paint.hpp"

namespace brevanto::affinity {

struct Reader;

struct TextRun {
  std::string text;
  std::string postscript_name;
  std::string family;
  std::int64_t weight = 400;
  bool italic = false;
  double size = 12;
  double tracking = 0;
  std::optional<double> leading;
  Paint fill;
};

namespace kind {
struct Text {
  bool frame_text = false;
  std::array<double, 4> frame{};
  std::vector<TextRun> runs;
  Point anchor;
  Affine transform;
  std::uint8_t align = 0;  // 0 left, 1 centred, 2 right, 3 justified
};
}  // namespace kind

namespace text {

constexpr std::uint64_t kMaxCharacters = 1048576;

// The text object as a Text record, or none when its story cannot be read.
std::optional<kind::Text> frame(Reader& reader, std::size_t index, Tag class_, const Affine& world);
std::uint8_t paragraph_align(Reader& reader, std::size_t style);
// The first entry of the object's "Runs" list.
std::optional<std::size_t> read(const Reader& reader, std::size_t index);

}  // namespace text
}  // namespace brevanto::affinity
