/*
 * Reads and writes two swatch formats that share the big-endian writers and the name helpers. For
 * .aco, parse prefers the named section and write emits the same swatches in both sections. For
 * .ase, parse cuts the file into blocks, hands each colour body to read_color and collects
 * swatches into the open group, if there is one. Writing goes the other way: each body is built in
 * a buffer first, because its length stands before it in the file. Both parsers hold a count
 * against the smallest possible record size before looping over it.
 */
#include "psd/swatch_files.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"

namespace brevanto::psd {

namespace {

constexpr std::size_t kMaxNameUnits = 1024;

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

// The UTF-16 units of a UTF-8 text (invalid sequences as U+FFFD), at most the first 1024.
std::vector<std::uint16_t> name_units(std::string_view text) { return utf8::to_utf16(text, kMaxNameUnits); }

// `count` big-endian units already known to be there: the first 1024 without trailing
// zero units, as UTF-8.
std::string decode_units(std::span<const std::uint8_t> bytes, std::uint64_t count) {
  // The caller must have checked that bytes holds 2 * count bytes; nothing is tested here. Only
  // trailing zeros are dropped, so a zero unit inside the name stays.
  std::vector<std::uint16_t> units;
  const std::uint64_t kept = std::min<std::uint64_t>(count, kMaxNameUnits);
  for (std::uint64_t i = 0; i < kept; ++i)
    units.push_back(static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
  while (!units.empty() && units.back() == 0) units.pop_back();
  return utf16_to_utf8(units);
}

// The words a known space uses: three, four for CMYK and other spaces, one for gray.
std::size_t used_words(std::uint16_t space) {
  switch (space) {
    case aco::kRgb:
    case aco::kHsb:
    case aco::kLab: return 3;
    case aco::kGray: return 1;
    default: return 4;
  }
}
// This is its own inverse, so reading and writing both use it: a stored 0 becomes 65535, full ink,
// and goes back to 0.
std::uint16_t stored_word(std::uint16_t space, std::uint16_t w) {
  return space == aco::kCmyk ? static_cast<std::uint16_t>(65535 - w) : w;
}

constexpr Code kRgbModel = code("RGB "), kCmykModel = code("CMYK"), kLabModel = code("LAB "),
               kGrayModel = code("Gray");
// The float count of a known model, else 0.
std::size_t model_values(const Code& m) {
  // A result of 0 tells read_color and put_color to treat the values as raw bytes, so a model
  // added here changes both directions together.
  if (m == kRgbModel || m == kLabModel) return 3;
  if (m == kCmykModel) return 4;
  if (m == kGrayModel) return 1;
  return 0;
}

constexpr std::uint16_t kColorBlock = 0x0001, kGroupStart = 0xC001, kGroupEnd = 0xC002;

}  // namespace

namespace aco {

Result<std::vector<AcoSwatch>> read_section(Reader& r, bool with_names) {
  BREVANTO_PSD_TRY(n, r.u16());
  // The least a swatch takes: 2 bytes of space code and 8 of words, plus 4 for the name's unit
  // count. Three named swatches need at least 42 bytes.
  const std::uint64_t need = std::uint64_t{n} * (with_names ? 14 : 10);
  if (r.remaining() < need) return std::unexpected(PsdError::eof(r.pos(), need - r.remaining()));
  std::vector<AcoSwatch> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    AcoSwatch s;
    BREVANTO_PSD_TRY(space, r.u16());
    s.space = space;
    for (std::size_t k = 0; k < 4; ++k) {
      // All four words are read whatever the space, or the next field would be misplaced. The ones
      // the space does not use are discarded and stay 0, so a gray swatch keeps just the first.
      BREVANTO_PSD_TRY(w, r.u16());
      if (k < used_words(space)) s.words[k] = stored_word(space, w);
    }
    if (with_names) {
      BREVANTO_PSD_TRY(units, r.u32());
      BREVANTO_PSD_TRY(text, r.bytes(std::uint64_t{units} * 2));
      s.name = decode_units(text, units);
    }
    out.push_back(std::move(s));
  }
  return out;
}

Result<Parsed> parse(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  BREVANTO_PSD_TRY(version, r.u16());
  // A file may begin directly with the named section; nothing after it is read then.
  if (version == 2) {
    BREVANTO_PSD_TRY(named, read_section(r, true));
    return Parsed{std::move(named), true};
  }
  if (version != 1) return std::unexpected(PsdError::unsupported_version(version));
  BREVANTO_PSD_TRY(first, read_section(r, false));
  // The bytes 0 and 2 are the version word of a second section, and four bytes are the least that
  // hold its version and count. Anything else behind the first section is ignored.
  if (r.remaining() >= 4 && r.rest()[0] == 0 && r.rest()[1] == 2) {
    (void)r.u16();
    // The named list replaces the first one rather than adding to it. Once version 2 has been
    // recognised, an error in this section fails the whole file, even though the first list was
    // read.
    BREVANTO_PSD_TRY(named, read_section(r, true));
    return Parsed{std::move(named), true};
  }
  return Parsed{std::move(first), false};
}

Result<Bytes> write(std::span<const AcoSwatch> swatches) {
  // The count is stored in 16 bits; a larger list would wrap, 65536 swatches being written as 0.
  if (swatches.size() > 65535) return std::unexpected(PsdError::limit("an .aco file holds at most 65535 swatches"));
  Bytes out;
  for (std::uint16_t version : {std::uint16_t{1}, std::uint16_t{2}}) {
    put16(out, version);
    put16(out, static_cast<std::uint16_t>(swatches.size()));
    for (const AcoSwatch& s : swatches) {
      put16(out, s.space);
      // Unused words are written as 0 whatever the record holds, so a swatch always takes the four
      // words that read_section expects.
      for (std::size_t k = 0; k < 4; ++k) put16(out, k < used_words(s.space) ? stored_word(s.space, s.words[k]) : 0);
      if (version == 1) continue;
      const std::vector<std::uint16_t> units = name_units(s.name);
      // The count covers the terminating zero written below, so an empty name is stored as count 1
      // and one zero unit. decode_units removes it again.
      put32(out, static_cast<std::uint32_t>(units.size() + 1));
      for (std::uint16_t u : units) put16(out, u);
      put16(out, 0);
    }
  }
  return out;
}

}  // namespace aco

namespace ase {

// Assembles the bits high byte first, so 3F 80 00 00 gives 1.0. Infinities and NaNs become 0,
// which also keeps the defaulted equality of swatches usable, as a NaN is unequal to itself.
float f32_be(std::span<const std::uint8_t, 4> b) {
  const std::uint32_t bits = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  const float v = std::bit_cast<float>(bits);
  return std::isfinite(v) ? v : 0.0f;
}

Result<std::string> read_name(Reader& body) {
  // A body too short for a count is an unnamed entry, not an error.
  if (body.remaining() < 2) return std::string();
  BREVANTO_PSD_TRY(count, body.u16());
  BREVANTO_PSD_TRY(text, body.bytes(std::uint64_t{count} * 2));
  return decode_units(text, count);
}

Result<AseSwatch> read_color(Reader& body) {
  AseSwatch s;
  BREVANTO_PSD_TRY(name, read_name(body));
  s.name = std::move(name);
  BREVANTO_PSD_TRY(model, body.array4());
  s.model = model;
  if (const std::size_t n = model_values(model); n > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      BREVANTO_PSD_TRY(b, body.bytes(4));
      s.values.push_back(f32_be(b.first<4>()));
    }
  } else if (body.remaining() >= 2) {
    // With an unknown model the number of values can't be known, so all but the last two bytes are
    // taken as values and those two as the kind. With 10 bytes left, 8 go to raw.
    BREVANTO_PSD_TRY(raw, body.bytes(body.remaining() - 2));
    s.raw.assign(raw.begin(), raw.end());
  }
  // The kind may be absent, which leaves Normal; codes other than 0 and 1 also read as Normal.
  if (body.remaining() >= 2) {
    BREVANTO_PSD_TRY(type, body.u16());
    s.kind = type == 0 ? Kind::Global : type == 1 ? Kind::Spot : Kind::Normal;
  }
  return s;
}

Result<AseFile> parse(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  BREVANTO_PSD_TRY(signature, r.array4());
  if (signature != code("ASEF")) return std::unexpected(PsdError::signature(signature, "ASEF"));
  BREVANTO_PSD_TRY(major, r.u16());
  if (major != 1) return std::unexpected(PsdError::unsupported_version(major));
  BREVANTO_PSD_TRY(minor, r.u16());
  (void)minor;
  BREVANTO_PSD_TRY(blocks, r.u32());
  // A block takes at least 6 bytes, 2 of type and 4 of length.
  const std::uint64_t need = std::uint64_t{blocks} * 6;
  if (r.remaining() < need) return std::unexpected(PsdError::eof(r.pos(), need - r.remaining()));
  AseFile file;
  // The group being filled is held here and reaches file.entries only through close(), which does
  // nothing when no group is open. This keeps the entries in file order.
  std::optional<AseEntry> open;
  const auto close = [&] {
    if (open) file.entries.push_back(std::move(*open));
    open.reset();
  };
  std::uint64_t colors = 0;
  for (std::uint32_t i = 0; i < blocks; ++i) {
    BREVANTO_PSD_TRY(type, r.u16());
    BREVANTO_PSD_TRY(length, r.u32());
    // Taking the body as its own reader moves r to the next block at once, so unknown block types
    // are skipped and leftover bytes in a body do no harm to the blocks behind it.
    BREVANTO_PSD_TRY(body, r.sub(length));
    if (type == kColorBlock) {
      if (++colors > kMaxSwatches) return std::unexpected(PsdError::limit("too many swatches in an .ase file"));
      BREVANTO_PSD_TRY(swatch, read_color(body));
      if (open)
        open->swatches.push_back(std::move(swatch));
      else
        file.entries.push_back(AseEntry{false, {}, {std::move(swatch)}});
    } else if (type == kGroupStart) {
      // A group start while another group is open ends that one, so groups never nest in the
      // result.
      close();
      BREVANTO_PSD_TRY(name, read_name(body));
      open = AseEntry{true, std::move(name), {}};
    } else if (type == kGroupEnd) {
      close();
    }
  }
  // Keeps a group whose end block is absent at the end of the file.
  close();
  return file;
}

void put_name(Bytes& out, const std::string& name) {
  const std::vector<std::uint16_t> units = name_units(name);
  put16(out, static_cast<std::uint16_t>(units.size() + 1));
  for (std::uint16_t u : units) put16(out, u);
  put16(out, 0);
}

void put_color(Bytes& out, const AseSwatch& s) {
  put_name(out, s.name);
  out.insert(out.end(), s.model.begin(), s.model.end());
  // The floats are written as they stand in values, so its size must fit the model, three for "RGB
  // " for instance. read_color takes the model's own count and would read the kind from the wrong
  // place otherwise.
  if (model_values(s.model) > 0)
    for (float v : s.values) put32(out, std::bit_cast<std::uint32_t>(v));
  else
    out.insert(out.end(), s.raw.begin(), s.raw.end());
  put16(out, static_cast<std::uint16_t>(s.kind));
}

Result<void> put_block(Bytes& out, std::uint16_t type, std::span<const std::uint8_t> body) {
  if (body.size() > 0xFFFFFFFFu) return std::unexpected(PsdError::limit("swatch block too large"));
  put16(out, type);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return {};
}

Result<Bytes> write(const AseFile& file) {
  std::uint64_t swatches = 0, blocks = 0;
  for (const AseEntry& e : file.entries) {
    swatches += e.swatches.size();
    // A group adds a start and an end block: 5 swatches in a group make 7 blocks, while 5 loose
    // ones make 5.
    blocks += e.group ? e.swatches.size() + 2 : e.swatches.size();
  }
  if (swatches > kMaxSwatches) return std::unexpected(PsdError::limit("too many swatches for an .ase file"));
  if (blocks > 0xFFFFFFFFu) return std::unexpected(PsdError::limit("too many blocks"));
  Bytes out{'A', 'S', 'E', 'F'};
  put16(out, 1);
  put16(out, 0);
  put32(out, static_cast<std::uint32_t>(blocks));
  Bytes body;
  // Writes body as one block and empties it for the next. The group end block depends on that:
  // nothing is put in body for it, so its length is 0.
  const auto block = [&](std::uint16_t type) {
    auto done = put_block(out, type, body);
    body.clear();
    return done;
  };
  for (const AseEntry& e : file.entries) {
    if (e.group) {
      put_name(body, e.name);
      if (auto done = block(kGroupStart); !done) return std::unexpected(done.error());
    }
    for (const AseSwatch& s : e.swatches) {
      put_color(body, s);
      if (auto done = block(kColorBlock); !done) return std::unexpected(done.error());
    }
    if (e.group) {
      if (auto done = block(kGroupEnd); !done) return std::unexpected(done.error());
    }
  }
  return out;
}

}  // namespace ase

}  // namespace brevanto::psd
