/*
 * Turns the bytes of a brush file into an AbrFile and can judge from a file's head alone whether a
 * parse is worth starting. parse reads the version and passes the bytes on to parse_legacy or
 * parse_sections, and both take their tip pixels from read_sample_body. One DecodeBudget for each
 * parse goes down through the readers, so decoded sizes add up over the file. A damaged part
 * usually becomes a line in AbrFile::warnings, while a spent budget travels up as an error.
 * Folders are matched to brushes by position, so they are read last.
 */
#include "psd/abr.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/utf8.hpp"

namespace brevanto::psd::abr {

namespace {

// Tells a spent budget from the other limits by the message text, which makes the wording "abr
// samples exceed MAX_TOTAL_BYTES" in read_sample_body part of the control flow. The MAX_EDGE and
// name length limits do not contain that name, so they cost one brush and not the file.
bool ends_file(const PsdError& e) {
  return e.kind == PsdError::Kind::LimitExceeded && e.text.find("MAX_TOTAL_BYTES") != std::string::npos;
}

// A four-byte key as text, invalid bytes replaced.
std::string key_text(const Code& k) {
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

// The size is compared before any byte is read, so an offset at the very end of the data, as after
// the last section, just gives false.
bool is_8bim(std::span<const std::uint8_t> b, std::uint64_t at) {
  return b.size() >= at + 4 && b[at] == '8' && b[at + 1] == 'B' && b[at + 2] == 'I' && b[at + 3] == 'M';
}

std::string trim(std::string s) {
  // Comparing characters directly keeps the result independent of the locale and defined for bytes
  // above 0x7F, where std::isspace on a negative char is not.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The first `n` code points of well-formed UTF-8.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence, so a code point is not cut in half: for
    // "aéb" and n = 2, i goes 0, 1, 3 and the first three bytes are returned.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

// Success means the damage was noted and the caller's loop may go on with the next brush or tip;
// an error means the whole parse has to end.
Result<void> warn_or_fail(AbrFile& out, const PsdError& e, const std::string& prefix) {
  if (ends_file(e)) return std::unexpected(e);
  out.warnings.push_back(prefix + e.message() + "; skipped");
  return {};
}

// `data` must end where this one brush ends, because the sample body of a sampled brush takes all
// that is left in it. The fields are read strictly in file order.
Result<LegacyBrush> read_legacy(Reader& data, std::uint16_t type, std::uint16_t version,
                                patterns::DecodeBudget& budget) {
  LegacyBrush b;
  if (auto s = data.skip(4); !s) return std::unexpected(std::move(s.error()));
  BREVANTO_PSD_TRY(spacing, data.u16());
  b.spacing = spacing;
  if (type == 1) {
    LegacyBrush::Computed c;
    BREVANTO_PSD_TRY(diameter, data.u16());
    BREVANTO_PSD_TRY(roundness, data.u16());
    BREVANTO_PSD_TRY(angle, data.u16());
    BREVANTO_PSD_TRY(hardness, data.u16());
    c.diameter = diameter, c.roundness = roundness, c.angle = angle, c.hardness = hardness;
    b.kind = c;
    return b;
  }
  // The name depends on the file's version and not on the brush type, so a sampled brush in a
  // version 1 file keeps an empty name.
  if (version == 2) {
    BREVANTO_PSD_TRY(units, data.u32());
    // The count comes from the file, so it is capped before it sizes a vector. Going over costs
    // only this brush.
    if (units > 4096) return std::unexpected(PsdError::limit("abr name length"));
    BREVANTO_PSD_TRY(raw, data.bytes(std::uint64_t{units} * 2));
    std::vector<std::uint16_t> u(units);
    // Units are big-endian: the bytes 0x00 0x41 give 0x0041. Zero units at the end are terminators
    // or filler and are dropped before the conversion.
    for (std::uint32_t i = 0; i < units; ++i) u[i] = static_cast<std::uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    while (!u.empty() && u.back() == 0) u.pop_back();
    b.name = utf16_to_utf8(u);
  }
  BREVANTO_PSD_TRY(aa, data.u8());
  b.antialias = aa != 0;
  if (auto s = data.skip(8); !s) return std::unexpected(std::move(s.error()));
  BREVANTO_PSD_TRY(sample, read_sample_body(data, "", budget));
  b.kind = LegacyBrush::Sampled{std::move(sample)};
  return b;
}

// The count in the head is an upper bound: a file that ends early keeps the brushes read so far,
// with a warning.
Result<AbrFile> parse_legacy(std::span<const std::uint8_t> bytes, AbrFile out) {
  if (bytes.size() < 4) return std::unexpected(PsdError::eof(2, 4 - bytes.size()));
  Reader r(bytes);
  (void)r.skip(2);
  BREVANTO_PSD_TRY(count, r.u16());
  patterns::DecodeBudget budget{MAX_TOTAL_BYTES};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = i + 1;
    if (r.remaining() == 0) {
      out.warnings.push_back("file ends after " + std::to_string(i) + " of " + std::to_string(count) + " brushes");
      break;
    }
    BREVANTO_PSD_TRY(type, r.u16());
    BREVANTO_PSD_TRY(length, r.u32());
    // A length past the end also hides where the next brush would start, so the loop stops here
    // and does not skip.
    if (length > r.remaining()) {
      out.warnings.push_back("brush " + std::to_string(n) + ": truncated");
      break;
    }
    BREVANTO_PSD_TRY(data, r.sub(length));
    // The brush's bytes were taken from `r` before this test, so an unknown type is stepped over
    // and the loop goes on at the next brush.
    if (type != 1 && type != 2) {
      out.warnings.push_back("brush " + std::to_string(n) + ": unknown brush type " + std::to_string(type) + " skipped");
      continue;
    }
    auto brush = read_legacy(data, type, out.version, budget);
    if (brush)
      out.legacy.push_back(std::move(*brush));
    else if (auto w = warn_or_fail(out, brush.error(), "brush " + std::to_string(n) + ": "); !w)
      return std::unexpected(std::move(w.error()));
  }
  return out;
}

// Each entry is a u32 length, then that many bytes, then padding to a multiple of 4. `p` never
// passes the section's end because `take` is clamped, so the subtractions from section.size()
// cannot wrap.
Result<void> read_tips(std::span<const std::uint8_t> section, AbrFile& out, patterns::DecodeBudget& budget) {
  // The number of bytes between a tip's identifier and its sample body depends on the subversion,
  // which parse_sections has already limited to 1 or 2.
  const std::uint64_t fixed = out.subversion == 1 ? 10 : 264;
  std::uint64_t p = 0;
  while (section.size() - p >= 4) {
    const std::string n = std::to_string(out.samples.size() + 1);
    if (out.samples.size() >= kMaxTips) {
      out.warnings.push_back("too many sampled tips; the rest were skipped");
      break;
    }
    Reader at(section.subspan(p));
    BREVANTO_PSD_TRY(len, at.u32());
    if (len == 0) break;
    // Rounds up to a multiple of 4 in 64 bits, as a length near the top of 32 bits would wrap: 5
    // becomes 8, and 8 stays 8.
    const std::uint64_t padded = (std::uint64_t{len} + 3) / 4 * 4;
    // The last entry may lack its padding. With len 5 and 6 bytes left, take is 6 and the tip is
    // read; with 4 left, take is 4, below len, and the tip counts as truncated.
    const std::uint64_t take = std::min<std::uint64_t>(padded, section.size() - p - 4);
    if (take < len) {
      out.warnings.push_back("sampled tip " + n + ": truncated");
      break;
    }
    Reader entry(section.subspan(p + 4, len));
    // Moved on before the tip is decoded, so a tip that fails leaves `p` at the next entry.
    p += 4 + take;
    // The lambda is called at once. It catches the early returns of the reads inside it, so that a
    // bad tip ends up in warn_or_fail and does not leave read_tips directly.
    auto tip = [&]() -> Result<AbrSample> {
      BREVANTO_PSD_TRY(id, read_pascal(entry, 1));
      const std::string text = utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
      if (auto s = entry.skip(fixed); !s) return std::unexpected(std::move(s.error()));
      return read_sample_body(entry, text, budget);
    }();
    if (tip)
      out.samples.push_back(std::move(*tip));
    else if (auto w = warn_or_fail(out, tip.error(), "sampled tip " + n + ": "); !w)
      return w;
  }
  return {};
}

void read_brush_list(std::span<const std::uint8_t> section, AbrFile& out) {
  Reader r(section);
  auto vd = VersionedDescriptor::read(r);
  if (!vd) {
    out.warnings.push_back("brush settings (desc) unreadable: " + vd.error().message());
    return;
  }
  const Value* v = vd->descriptor.get("Brsh");
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (list == nullptr) {
    out.warnings.push_back("brush settings (desc) hold no brush list");
    return;
  }
  // The cap counts list positions, not brushes kept. List order is preserved, since read_folders
  // assigns paths by index into `out.brushes`.
  for (std::size_t i = 0; i < std::min(list->values.size(), kMaxBrushes); ++i)
    if (const Descriptor* d = list->values[i].object()) out.brushes.push_back(*d);
}

// Reads a flat list as nested brackets: "Grup" opens a folder, "groupEnd" closes the innermost,
// and the k-th "preset" gives the k-th brush the folders open at that moment. The list Grup A,
// preset, Grup B, preset, groupEnd, preset gives the paths A, A/B and A.
void read_folders(std::span<const std::uint8_t> section, AbrFile& out) {
  Reader r(section);
  auto vd = VersionedDescriptor::read(r);
  if (!vd) {
    out.warnings.push_back("brush folders (phry) unreadable: " + vd.error().message() +
                           "; brushes imported without folders");
    return;
  }
  const Value* v = vd->descriptor.get("hierarchy");
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (list == nullptr) {
    out.warnings.push_back("brush folders (phry) hold no hierarchy; brushes imported without folders");
    return;
  }
  std::vector<std::string> stack;
  // `overflow` counts open folders that were too deep to go on the stack. Their ends must be used
  // up first, or they would close folders that are still open.
  std::size_t overflow = 0, entries = 0;
  std::uint64_t stored = 0;
  bool stray_end = false, too_deep = false, too_large = false;
  // Sized by the brushes and not by the list, so a brush the hierarchy leaves out still has an
  // entry, an empty path.
  std::vector<std::vector<std::string>> paths(out.brushes.size());
  for (const Value& e : list->values) {
    const Descriptor* d = e.object();
    if (d == nullptr) continue;
    if (d->class_id.is("Grup")) {
      if (stack.size() >= kMaxFolderDepth) {
        ++overflow;
        too_deep = true;
        continue;
      }
      const Value* nm = d->get("Nm  ");
      // Trimmed before it is cut, so surrounding spaces do not use up the length limit.
      std::string name = first_chars(trim(nm ? nm->text().value_or("") : ""), kMaxFolderName);
      stack.push_back(name.empty() ? "Group" : std::move(name));
    } else if (d->class_id.is("preset")) {
      // Counted even when no path is stored, because the total is compared with the number of
      // brushes at the end.
      const std::size_t k = entries++;
      if (k >= paths.size() || too_large) continue;
      std::uint64_t size = 0;
      // Every brush gets its own copy of the path, so many brushes in deep folders add up. The
      // open folders "A" and "BC" count 1 + 24 + 2 + 24 = 51.
      for (const std::string& s : stack) size += s.size() + 24;
      if (stored + size > kMaxFolderBytes) {
        too_large = true;
        continue;
      }
      stored += size;
      paths[k] = stack;
    } else if (d->class_id.is("groupEnd")) {
      if (overflow > 0)
        --overflow;
      else if (!stack.empty())
        stack.pop_back();
      else
        stray_end = true;
    }
  }
  if (stray_end) out.warnings.push_back("brush folders (phry): a folder end without a folder was ignored");
  if (too_deep) out.warnings.push_back("brush folders nested deeper than 32 levels were merged into their parent");
  if (too_large)
    out.warnings.push_back("brush folders (phry) too large; the remaining brushes were imported at the top level");
  if (entries != out.brushes.size())
    out.warnings.push_back("brush folders (phry) list " + std::to_string(entries) + " brushes but the file holds " +
                           std::to_string(out.brushes.size()) +
                           (entries > out.brushes.size() ? "; the extra entries were ignored"
                                                         : "; the rest were imported at the top level"));
  out.folders = std::move(paths);
}

Result<AbrFile> parse_sections(std::span<const std::uint8_t> bytes, AbrFile out) {
  if (bytes.size() < 4) return std::unexpected(PsdError::eof(2, 4 - bytes.size()));
  out.subversion = static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]);
  if (out.subversion != 1 && out.subversion != 2)
    return std::unexpected(PsdError::unsupported("brush file subversion " + std::to_string(out.subversion)));
  patterns::DecodeBudget budget{MAX_TOTAL_BYTES};
  // Held back until all sections are seen, because "phry" may come before "desc" and the paths
  // need the final brush list. If there are several, the last one counts.
  std::optional<std::span<const std::uint8_t>> hierarchy;
  std::uint64_t p = 4;
  if (bytes.size() >= 16) {
    while (bytes.size() - p >= 12) {
      // Without the signature there is no length to step over, so the walk ends here and keeps
      // what it has.
      if (!is_8bim(bytes, p)) {
        out.warnings.push_back("unexpected data at offset " + std::to_string(p) + " ignored");
        break;
      }
      const Code key{bytes[p + 4], bytes[p + 5], bytes[p + 6], bytes[p + 7]};
      // Widened before the shift, since a first byte of 0x80 or more would reach the sign bit of
      // an int.
      const std::uint64_t length = (std::uint64_t{bytes[p + 8]} << 24) | (std::uint64_t{bytes[p + 9]} << 16) |
                                   (std::uint64_t{bytes[p + 10]} << 8) | bytes[p + 11];
      const std::uint64_t start = p + 12;
      std::uint64_t take = length;
      // A section that runs past the end is cut to the bytes present and still goes to its reader,
      // which may get something out of it.
      if (take > bytes.size() - start) {
        out.warnings.push_back("section " + key_text(key) + " truncated");
        take = bytes.size() - start;
      }
      const auto data = bytes.subspan(start, take);
      if (key == code("desc")) {
        read_brush_list(data, out);
      } else if (key == code("samp")) {
        if (auto t = read_tips(data, out, budget); !t) return std::unexpected(std::move(t.error()));
      } else if (key == code("patt")) {
        auto found = patterns::parse_pattern_block(data, budget);
        if (found)
          for (patterns::PsdPattern& pt : *found) out.patterns.push_back(std::move(pt));
        else
          out.warnings.push_back("embedded patterns unreadable: " + found.error().message());
      } else if (key == code("phry")) {
        hierarchy = data;
      } else if (key != code("lPdc")) {
        out.warnings.push_back("section " + key_text(key) + " ignored");
      }
      p = start + take;
      // Some writers pad a section to a multiple of 4; skip the padding only when the
      // next section starts right after it.
      const std::uint64_t pad = (4 - take % 4) % 4;
      // A section of 6 bytes has pad 2. A signature directly after the data wins over one after
      // the padding.
      if (pad != 0 && !is_8bim(bytes, p) && p + pad <= bytes.size() && is_8bim(bytes, p + pad)) p += pad;
    }
  }
  if (hierarchy) read_folders(*hierarchy, out);
  return out;
}

}  // namespace

std::vector<float> AbrSample::to_unit() const {
  std::vector<float> out;
  if (depth == 16) {
    out.resize(data.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<float>((data[2 * i] << 8) | data[2 * i + 1]) / 65535.0f;
  } else {
    out.resize(data.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(data[i]) / 255.0f;
  }
  return out;
}

// Bounds, depth, compression and budget are all checked before any pixel is decoded, so a refused
// sample costs no pixel buffer.
Result<AbrSample> read_sample_body(Reader& r, std::string id, patterns::DecodeBudget& budget) {
  BREVANTO_PSD_TRY(top, r.i32());
  BREVANTO_PSD_TRY(left, r.i32());
  BREVANTO_PSD_TRY(bottom, r.i32());
  BREVANTO_PSD_TRY(right, r.i32());
  // Differences of two i32 values can need 33 bits, so they are taken in 64.
  const std::int64_t w = std::int64_t{right} - left, h = std::int64_t{bottom} - top;
  if (w < 1 || h < 1)
    return std::unexpected(PsdError::invalid("brush sample bounds " + std::to_string(w) + "\u00d7" + std::to_string(h)));
  if (w > MAX_EDGE || h > MAX_EDGE) return std::unexpected(PsdError::limit("brush sample larger than MAX_EDGE"));
  BREVANTO_PSD_TRY(depth, r.u16());
  if (depth != 8 && depth != 16) return std::unexpected(PsdError::invalid("brush sample depth " + std::to_string(depth)));
  BREVANTO_PSD_TRY(compression, r.u8());
  if (compression > 1)
    return std::unexpected(PsdError::unsupported("brush sample compression " + std::to_string(compression)));
  // Cannot overflow after the edge check: at most 8192 × 8192 × 2 = 134217728 bytes.
  const std::uint64_t size = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * (depth / 8);
  if (budget.left < size) return std::unexpected(PsdError::limit("abr samples exceed MAX_TOTAL_BYTES"));
  // Charged before decoding and not given back if decoding fails.
  budget.left -= size;
  const PlaneLayout layout{1, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), depth, false};
  BREVANTO_PSD_TRY(stored, r.bytes(r.remaining()));
  BREVANTO_PSD_TRY(data, decode_planes(compression == 1 ? Compression::Rle : Compression::Raw, stored, layout));
  AbrSample s;
  s.id = std::move(id);
  s.data = std::move(data);
  s.width = static_cast<std::uint32_t>(w);
  s.height = static_cast<std::uint32_t>(h);
  s.depth = depth;
  return s;
}

// Repeats the refusals of parse in the same order and with the same texts, so a change to a check
// or message in parse, parse_legacy or parse_sections has to be made here too.
Result<void> check_header(std::span<const std::uint8_t> b) {
  if (b.size() < 2) return std::unexpected(PsdError::eof(0, 2 - b.size()));
  const auto version = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  const auto none = [](std::string why) {
    return std::unexpected(PsdError::invalid("the brush file holds no readable brushes" + why));
  };
  if (version == 1 || version == 2) {
    if (b.size() < 4) return std::unexpected(PsdError::eof(2, 4 - b.size()));
    const auto count = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    if (count == 0) return none("");
    // The bracketed text equals the warning parse_legacy adds for a file of this size, which parse
    // then quotes.
    if (b.size() == 4) return none(" (file ends after 0 of " + std::to_string(count) + " brushes)");
    // A head shorter than 16 bytes is the whole file (callers give at least 16 when the
    // file has them): so few bytes are parsed whole, and what the parse refuses (a first
    // brush that runs past the end) is refused here with its error.
    if (b.size() < 16)
      if (auto read = parse(b); !read) return std::unexpected(std::move(read.error()));
    return {};
  }
  if (version < 6 || version > 10)
    return std::unexpected(PsdError::unsupported("brush file version " + std::to_string(version)));
  if (b.size() < 4) return std::unexpected(PsdError::eof(2, 4 - b.size()));
  const auto subversion = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
  if (subversion != 1 && subversion != 2)
    return std::unexpected(PsdError::unsupported("brush file subversion " + std::to_string(subversion)));
  // With fewer than 16 bytes parse_sections looks at no section and adds no warning, hence the
  // empty suffix.
  if (b.size() < 16) return none("");
  if (!is_8bim(b, 4)) return none(" (unexpected data at offset 4 ignored)");
  return {};
}

Result<AbrFile> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return std::unexpected(PsdError::eof(0, 2 - bytes.size()));
  AbrFile out;
  out.version = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  // Starts out as the version error, so a version in neither family falls through both branches
  // with it.
  Result<AbrFile> read = std::unexpected(PsdError::unsupported("brush file version " + std::to_string(out.version)));
  if (out.version == 1 || out.version == 2)
    read = parse_legacy(bytes, std::move(out));
  else if (out.version >= 6 && out.version <= 10)
    read = parse_sections(bytes, std::move(out));
  if (!read) return read;
  // Patterns alone do not make a brush file. The first warning is quoted because it tends to name
  // the cause.
  if (read->legacy.empty() && read->samples.empty() && read->brushes.empty())
    return std::unexpected(PsdError::invalid(
        "the brush file holds no readable brushes" + (read->warnings.empty() ? "" : " (" + read->warnings[0] + ")")));
  return read;
}

}  // namespace brevanto::psd::abr
