// The swatch files of other editors at the byte level: the colour-swatch file .aco (a
// flat list of swatches in 16-bit colour spaces, names in its second section) and the
// swatch exchange file .ase (named swatches in 32-bit float colour models, in groups or
// not). The records hold the values as the formats store them, except that .aco CMYK
// words are ink amounts (65535 = full ink; the file stores their complements).
//
// Reading is bounded: every count and length is checked against the bytes left before
// anything is read or allocated, every .ase block is read through a cursor over exactly
// its body, names keep at most their first 1024 UTF-16 units, and an .ase file holds at
// most 100000 swatches. A damaged file fails as a whole with its PsdError.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "psd/io.hpp"

namespace brevanto::psd {

namespace aco {

// Colour spaces; any other code is kept with its four words unchanged.
inline constexpr std::uint16_t kRgb = 0, kHsb = 1, kCmyk = 2, kLab = 7, kGray = 8;

struct AcoSwatch {
  std::string name;  // empty when the file has no version 2 section
  std::uint16_t space = kRgb;
  // RGB, HSB: three words; CMYK: four ink amounts; Lab: L×100, a×100, b×100 (the last
  // two signed 16-bit); gray: 0..10000; another space: its four stored words. The words
  // a known space does not use are 0.
  std::array<std::uint16_t, 4> words{};
  bool operator==(const AcoSwatch&) const = default;
};

struct Parsed {
  std::vector<AcoSwatch> swatches;
  bool named = false;  // read from a version 2 section
};

Result<std::vector<AcoSwatch>> read_section(Reader& r, bool with_names);
Result<Parsed> parse(std::span<const std::uint8_t> bytes);
// A version 1 and a version 2 section; more than 65535 swatches is LimitExceeded.
Result<Bytes> write(std::span<const AcoSwatch> swatches);

}  // namespace aco

namespace ase {

enum class Kind : std::uint8_t { Global = 0, Spot = 1, Normal = 2 };

struct AseSwatch {
  std::string name;
  Code model{};               // "RGB ", "CMYK", "LAB ", "Gray" or another code
  std::vector<float> values;  // 3, 4, 3 or 1 for the four models (non-finite read as 0)
  Bytes raw;                  // the value bytes of another model
  Kind kind = Kind::Normal;
  bool operator==(const AseSwatch&) const = default;
};

// A top-level swatch (`group` false, one swatch) or a group with its name and swatches.
struct AseEntry {
  bool group = false;
  std::string name;
  std::vector<AseSwatch> swatches;
  bool operator==(const AseEntry&) const = default;
};

struct AseFile {
  std::vector<AseEntry> entries;
  bool operator==(const AseFile&) const = default;
};

inline constexpr std::uint64_t kMaxSwatches = 100000;

float f32_be(std::span<const std::uint8_t, 4> b);
Result<std::string> read_name(Reader& body);
Result<AseSwatch> read_color(Reader& body);
void put_name(Bytes& out, const std::string& name);
void put_color(Bytes& out, const AseSwatch& s);
Result<void> put_block(Bytes& out, std::uint16_t type, std::span<const std::uint8_t> body);

Result<AseFile> parse(std::span<const std::uint8_t> bytes);
Result<Bytes> write(const AseFile& file);

}  // namespace ase

}  // namespace brevanto::psd
