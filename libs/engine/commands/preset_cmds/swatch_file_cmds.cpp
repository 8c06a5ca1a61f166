// "swatches.import" and "swatches.export": the swatch library exchanged with .aco and .ase
// files (the byte formats are the PSD library's). An import reads and checks the whole
// file before the library changes, then appends (or replaces with) its groups under
// unique names; an export reads the library and changes nothing. What a format cannot
// carry is reported as warnings, never as a failure.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/preset_file_input.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/commands/preset_cmds/swatches_cmds.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/swatches_records.hpp"
#include "engine/session/session.hpp"
#include "psd/swatch_files.hpp"

namespace brevanto::swatch_cmds {

namespace {

namespace sw = presets::swatches;
using presets::bad;
using Result = std::expected<json::Value, EngineError>;
using Err = std::unexpected<EngineError>;
using psd::aco::AcoSwatch;

// An import runs from bytes through format detection to read_file, which builds groups without
// touching the session; import_file then settles names and limits on a copy of the library and
// swaps it in at the end. An export copies the chosen groups, narrows the copy and lets write_file
// turn it into bytes, which go to a path or back as base64. The conversions between stored colours
// and file values must mirror each other, or a round trip shifts the colours. Both directions
// collect warnings beside their result and put them in the reply.
constexpr std::string_view kImport = "swatches.import";
constexpr std::string_view kExport = "swatches.export";

enum class Format { Aco, Ase };
// The names given back in replies, spelled as parse_format accepts them.
std::string_view format_name(Format f) { return f == Format::Aco ? "aco" : "ase"; }

// Every leading "." dropped and ASCII letters folded: "aco" or "ase".
std::optional<Format> parse_format(std::string_view t) {
  while (t.starts_with('.')) t.remove_prefix(1);
  std::string lower(t);
  // Adding 32 takes 'A' (65) to 'a' (97). Bytes outside A to Z pass unchanged, whatever the
  // locale.
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  if (lower == "aco") return Format::Aco;
  if (lower == "ase") return Format::Ase;
  return std::nullopt;
}

using preset_import::extension;
using preset_import::stem;
// The result can be empty, for instance for a blank name; callers put a default in its place.
std::string clean_name(std::string_view text) { return sw::cut_name(utf8::trim_white_space(text)); }
// Missing, of another type and blank all give null. The pointer leads to the parameter's own text,
// still untrimmed, and is valid only as long as that parameter.
const std::string* nonblank(const std::optional<json::Value>& v) {
  const std::string* t = v ? v->if_string() : nullptr;
  return t != nullptr && !utf8::trim_white_space(*t).empty() ? t : nullptr;
}
json::Value texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& t : list) out.emplace_back(t);
  return json::Value(std::move(out));
}

// ---- Colours ---------------------------------------------------------------------------------

std::uint16_t round_word(double v, double lo, double hi) {
  // A negative value passes through a signed integer and so becomes its two's complement word:
  // -550 is stored as 64986. Callers must sort out NaN first, since clamp lets it through and the
  // cast has no defined result for it.
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::clamp(std::round(v), lo, hi)));
}
// Maps 0..1 to the full word range: 0.5 gives 32767.5, which rounds to 32768. NaN and infinities
// give 0.
std::uint16_t unit_word(float x) { return std::isfinite(x) ? round_word(std::clamp(double(x), 0.0, 1.0) * 65535.0, 0, 65535) : 0; }
// Hundredths in a signed word, with limits that stand for -128 to 127: -5.5 becomes -550.
std::uint16_t signed_word(float x) { return std::isfinite(x) ? round_word(double(x) * 100.0, -12800, 12700) : 0; }

// For models that are fully described by their values; the raw space and words stay empty, as only
// Book colours use them.
sw::SwatchColor color(sw::SwatchModel m, std::array<float, 4> v) { return sw::SwatchColor{m, v, 0, {}}; }

// The counterpart of to_aco: a change of scale in one needs the same change in the other.
sw::SwatchColor from_aco(const AcoSwatch& a) {
  const auto u = [&](std::size_t k) { return float(a.words[k] / 65535.0); };
  switch (a.space) {
    case psd::aco::kRgb: return color(sw::SwatchModel::Rgb, {u(0), u(1), u(2), 0});
    // The hue word covers the full circle, so 21845, a third of 65535, gives 120 degrees.
    case psd::aco::kHsb: return color(sw::SwatchModel::Hsb, {float(a.words[0] / 65535.0 * 360.0), u(1), u(2), 0});
    case psd::aco::kCmyk: return color(sw::SwatchModel::Cmyk, {u(0), u(1), u(2), u(3)});
    case psd::aco::kLab:
      // Lightness is capped at 10000 and divided by 100. The other two words are signed: 64986 is
      // read as -550 and gives -5.5.
      return color(sw::SwatchModel::Lab, {float(std::min<int>(a.words[0], 10000) / 100.0),
                                          float(std::int16_t(a.words[1]) / 100.0), float(std::int16_t(a.words[2]) / 100.0), 0});
    // The scale runs the opposite way to the stored value and ends at 10000: a word of 2500 gives
    // 0.75.
    case psd::aco::kGray: return color(sw::SwatchModel::Gray, {float(1.0 - std::min<int>(a.words[0], 10000) / 10000.0), 0, 0, 0});
    // A space not handled above is kept with its number and raw words, which lets to_aco write the
    // same words again.
    default: return sw::SwatchColor{sw::SwatchModel::Book, {}, a.space, a.words};
  }
}

}  // namespace

// Values may lie out of range or be non-finite, so each one is brought into its word's range here
// before the cast.
AcoSwatch to_aco(const sw::Swatch& s) {
  const std::array<float, 4>& v = s.color.values;
  AcoSwatch a{s.name, psd::aco::kRgb, {}};
  switch (s.color.model) {
    case sw::SwatchModel::Rgb: a.words = {unit_word(v[0]), unit_word(v[1]), unit_word(v[2]), 0}; break;
    case sw::SwatchModel::Hsb: {
      // The hue is wrapped, not clamped: -90 becomes 270 and is written as 49151, while 360
      // becomes 0.
      const double h = std::isfinite(v[0]) ? std::fmod(double(v[0]), 360.0) : 0.0;
      a.space = psd::aco::kHsb;
      a.words = {round_word((h < 0 ? h + 360.0 : h) / 360.0 * 65535.0, 0, 65535), unit_word(v[1]), unit_word(v[2]), 0};
      break;
    }
    case sw::SwatchModel::Cmyk:
      a.space = psd::aco::kCmyk;
      a.words = {unit_word(v[0]), unit_word(v[1]), unit_word(v[2]), unit_word(v[3])};
      break;
    case sw::SwatchModel::Lab:
      a.space = psd::aco::kLab;
      a.words = {std::isfinite(v[0]) ? round_word(double(v[0]) * 100.0, 0, 10000) : std::uint16_t{0}, signed_word(v[1]), signed_word(v[2]), 0};
      break;
    case sw::SwatchModel::Gray:
      a.space = psd::aco::kGray;
      // Inverted as in from_aco, so 0.75 gives 2500. A non-finite value is written as 10000, which
      // reads back as 0.
      a.words = {std::isfinite(v[0]) ? round_word((1.0 - std::clamp(double(v[0]), 0.0, 1.0)) * 10000.0, 0, 10000) : std::uint16_t{10000}, 0, 0, 0};
      break;
    case sw::SwatchModel::Book:
      // The words come from the file the colour was read from and are passed on as they are;
      // `values` plays no part.
      a.space = s.color.space;
      a.words = s.color.words;
      break;
  }
  return a;
}

namespace {

// What a file yields before the library is involved. The warnings tell of swatches that were
// altered in display or left out, while a file that can't be used is an error instead.
struct ReadFile {
  Library groups;
  std::vector<std::string> warnings;
};

// Both formats end in the same list of groups. An .aco file gives exactly one, named
// default_group; an .ase file gives its own groups, and default_group serves for unnamed groups
// and loose colours.
std::expected<ReadFile, std::string> read_file(std::span<const std::uint8_t> bytes, Format f, const std::string& default_group) {
  ReadFile out;
  // A name that is blank after trimming is replaced by a numbered one, such as "Swatch 3".
  const auto named = [](std::string_view name, std::uint64_t n) {
    std::string c = clean_name(name);
    return c.empty() ? "Swatch " + std::to_string(n) : c;
  };
  if (f == Format::Aco) {
    auto parsed = psd::aco::parse(bytes);
    if (!parsed) return std::unexpected("not a readable .aco swatch file: " + parsed.error().message());
    presets::Group<sw::Swatch> g{default_group, {}};
    std::uint64_t others = 0;
    for (const AcoSwatch& a : parsed->swatches) {
      g.items.push_back(sw::Swatch{named(a.name, g.items.size() + 1), from_aco(a), sw::SwatchKind::Process});
      // The comparison adds 1 for each colour that from_aco had to keep as raw words.
      others += g.items.back().color.model == sw::SwatchModel::Book;
    }
    if (others > 0)
      out.warnings.push_back(std::to_string(others) +
                             " swatches use a colour book or colour space Brevanto can't show; they are kept (shown gray) and saved back unchanged");
    out.groups.push_back(std::move(g));
  } else {
    auto parsed = psd::ase::parse(bytes);
    if (!parsed) return std::unexpected("not a readable .ase swatch file: " + parsed.error().message());
    // Gathers the colours that stand outside a group, wherever in the file they occur, so they end
    // up together in one group.
    presets::Group<sw::Swatch> loose{default_group, {}};
    std::uint64_t running = 0, skipped = 0;
    bool any_group = false;
    for (const psd::ase::AseEntry& e : parsed->entries) {
      presets::Group<sw::Swatch> g{e.group ? clean_name(e.name) : std::string(), {}};
      if (g.name.empty()) g.name = default_group;
      for (const psd::ase::AseSwatch& a : e.swatches) {
        // Counted before the colour model is known, so a skipped swatch uses up a number: if the
        // second is skipped, an unnamed third is still "Swatch 3".
        ++running;
        // The file's floats are any finite numbers: each is kept within its stored range
        // (0..1; L 0..100, a and b -128..127), as a colour given by parameters is.
        const auto v = [&](std::size_t k) { return k < a.values.size() ? a.values[k] : 0.0f; };
        const auto unit = [&](std::size_t k) { return std::clamp(v(k), 0.0f, 1.0f); };
        sw::SwatchColor c;
        // Two models need more than clamping. Lab lightness up to 1 is taken as a fraction and
        // above 1 as already on the 0..100 scale, so 0.5 and 50 both give 50. Gray is stored
        // inverted: 0.25 becomes 0.75.
        if (a.model == psd::code("RGB "))
          c = color(sw::SwatchModel::Rgb, {unit(0), unit(1), unit(2), 0});
        else if (a.model == psd::code("CMYK"))
          c = color(sw::SwatchModel::Cmyk, {unit(0), unit(1), unit(2), unit(3)});
        else if (a.model == psd::code("LAB "))
          c = color(sw::SwatchModel::Lab, {std::clamp(v(0) > 1.0f ? v(0) : v(0) * 100.0f, 0.0f, 100.0f),
                                           std::clamp(v(1), -128.0f, 127.0f), std::clamp(v(2), -128.0f, 127.0f), 0});
        else if (a.model == psd::code("Gray"))
          c = color(sw::SwatchModel::Gray, {1.0f - unit(0), 0, 0, 0});
        else {
          ++skipped;
          // Goes on to the next swatch, so one in an unknown model is left out without failing the
          // file.
          continue;
        }
        const sw::SwatchKind kind = a.kind == psd::ase::Kind::Global ? sw::SwatchKind::Global
                                    : a.kind == psd::ase::Kind::Spot ? sw::SwatchKind::Spot
                                                                     : sw::SwatchKind::Process;
        (e.group ? g : loose).items.push_back(sw::Swatch{named(a.name, running), c, kind});
      }
      if (e.group) {
        out.groups.push_back(std::move(g));
        any_group = true;
      }
    }
    // Loose colours come first, ahead of the file's groups. An empty loose group is added only if
    // the file has no groups at all, so the list always has at least one entry.
    if (!loose.items.empty() || !any_group) out.groups.insert(out.groups.begin(), std::move(loose));
    if (skipped > 0) out.warnings.push_back(std::to_string(skipped) + " swatches in an unknown colour model were skipped");
  }
  // An empty group is accepted beside a filled one, but a file with nothing in any group is
  // refused. That includes a file whose swatches were all skipped.
  if (std::ranges::all_of(out.groups, [](const auto& g) { return g.items.empty(); })) return std::unexpected(std::string("the file holds no swatches"));
  return out;
}

// `count` is the number of swatches really written, which can be lower than the number handed in.
struct Written {
  psd::Bytes bytes;
  std::size_t count = 0;
  std::vector<std::string> warnings;
};

// The caller has already narrowed `groups` to what is to be written. Errors are plain texts that
// export_file wraps with the command's id.
std::expected<Written, std::string> write_file(const Library& groups, Format f) {
  Written out;
  if (f == Format::Aco) {
    std::vector<AcoSwatch> list;
    // Set by any spot or global swatch; the format has no place for the kind, so one such swatch
    // is enough for the warning below.
    bool marked = false;
    for (const auto& g : groups)
      for (const sw::Swatch& s : g.items) {
        list.push_back(to_aco(s));
        marked = marked || s.kind != sw::SwatchKind::Process;
      }
    if (groups.size() > 1) out.warnings.emplace_back(".aco files have no groups; the swatches were saved as one list");
    if (marked) out.warnings.emplace_back(".aco files don't mark spot or global colours; save as .ase to keep them");
    auto bytes = psd::aco::write(list);
    if (!bytes) return std::unexpected(bytes.error().message());
    out.bytes = std::move(*bytes);
    out.count = list.size();
    return out;
  }
  psd::ase::AseFile file;
  std::uint64_t books = 0;
  for (const auto& g : groups) {
    psd::ase::AseEntry e{true, g.name, {}};
    for (const sw::Swatch& s : g.items) {
      const std::array<float, 4>& v = s.color.values;
      // Starts as RGB with the first three values, so the RGB case needs no work and the others
      // replace what differs.
      psd::ase::AseSwatch a{s.name, psd::code("RGB "), {v[0], v[1], v[2]}, {}, psd::ase::Kind::Normal};
      switch (s.color.model) {
        case sw::SwatchModel::Rgb: break;
        case sw::SwatchModel::Hsb: {
          // Written as RGB after conversion, so an HSB swatch comes back as RGB when the file is
          // imported again.
          const std::array<float, 3> rgb = sw::hsb_to_rgb(v[0], v[1], v[2]);
          a.values = {rgb[0], rgb[1], rgb[2]};
          break;
        }
        case sw::SwatchModel::Cmyk: a.model = psd::code("CMYK"), a.values = {v[0], v[1], v[2], v[3]}; break;
        // Lightness is written as a fraction, 50 as 0.5, which read_file scales back to 50.
        case sw::SwatchModel::Lab: a.model = psd::code("LAB "), a.values = {v[0] / 100.0f, v[1], v[2]}; break;
        // The inverse that read_file undoes: a stored 0.75 is written as 0.25.
        case sw::SwatchModel::Gray: a.model = psd::code("Gray"), a.values = {1.0f - v[0]}; break;
        // This continues the loop over the swatches, not just the switch, so a colour-book swatch
        // is neither added nor counted in out.count.
        case sw::SwatchModel::Book: ++books; continue;
      }
      a.kind = s.kind == sw::SwatchKind::Global ? psd::ase::Kind::Global
               : s.kind == sw::SwatchKind::Spot ? psd::ase::Kind::Spot
                                                : psd::ase::Kind::Normal;
      e.swatches.push_back(std::move(a));
      ++out.count;
    }
    // A group left empty by its colour-book swatches is not written.
    if (!e.swatches.empty() || g.items.empty()) file.entries.push_back(std::move(e));
  }
  // A file that would hold none of the swatches asked for is not written: the export
  // refuses and says why.
  if (out.count == 0 && books > 0)
    return std::unexpected(std::to_string(books) + " colour-book swatch" + (books == 1 ? "" : "es") +
                           " can't be stored in an .ase file, and nothing else was chosen; save as .aco to keep them");
  if (books > 0)
    out.warnings.push_back(std::to_string(books) +
                           " colour-book swatches can't be stored in an .ase file and were left out (save as .aco to keep them)");
  auto bytes = psd::ase::write(file);
  if (!bytes) return std::unexpected(bytes.error().message());
  out.bytes = std::move(*bytes);
  return out;
}

// The file's bytes and stem: base64 "data" first, else the file at "path" (the preset
// importers' shared, bounded input).
std::expected<std::pair<std::vector<std::uint8_t>, std::string>, EngineError> file_bytes(const Session& s, const ImportParams& p) {
  auto in = preset_import::file_bytes(s.read_roots, p.path, p.data, kImport, ".aco or .ase file");
  if (!in) return Err(std::move(in.error()));
  return std::pair{std::move(in->bytes), std::move(in->stem)};
}

// "format": a blank text or none reads as left out (detected, or from the path); a value
// of another type is refused through the one format reader.
std::expected<std::optional<Format>, EngineError> given_format(const std::optional<json::Value>& v, std::string_view id) {
  // Called only for its refusal of a wrong type; the text itself is read below.
  if (auto typed = file_cmds::format_param(v, "", id); !typed) return Err(std::move(typed.error()));
  const std::string* t = nonblank(v);
  // An empty optional is a success here and means the caller has to find the format itself.
  if (t == nullptr) return std::nullopt;
  const std::string_view trimmed = utf8::trim_white_space(*t);
  if (auto f = parse_format(trimmed)) return f;
  return Err(bad(id, "unknown format `" + std::string(trimmed) + "` (aco|ase)"));
}

// The library is worked on as a copy and assigned only near the end, so a refusal at any step
// leaves the session's swatches as they were.
Result import_file(Session& s, const ImportParams& p) {
  auto got = file_bytes(s, p);
  if (!got) return Err(std::move(got.error()));
  const std::vector<std::uint8_t>& bytes = got->first;
  auto format = given_format(p.format, kImport);
  if (!format) return Err(std::move(format.error()));
  if (!*format) {
    const std::string* path = nonblank(p.path);
    // The content is looked at before the file name: "ASEF" opens an .ase file, and a big-endian
    // 16-bit version of 1 or 2 opens an .aco file. The extension counts only when neither matches,
    // and one that is neither format leaves the optional empty for the refusal below.
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "ASEF"))
      *format = Format::Ase;
    else if (bytes.size() >= 2 && bytes[0] == 0 && (bytes[1] == 1 || bytes[1] == 2))
      *format = Format::Aco;
    else if (path != nullptr && extension(*path))
      *format = parse_format(*extension(*path));
    if (!*format) return Err(bad(kImport, "not an .aco or .ase swatch file"));
  }
  // Appending is the default, also for a blank mode or one that is no text; any other unknown word
  // is refused.
  bool replace = false;
  if (const std::string* m = p.mode ? p.mode->if_string() : nullptr) {
    const std::string_view t = utf8::trim_white_space(*m);
    if (t == "replace")
      replace = true;
    else if (!t.empty() && t != "append")
      return Err(bad(kImport, "unknown mode `" + std::string(t) + "` (append|replace)"));
  }
  auto group = name_param(p.group, "group", kImport);
  if (!group) return Err(std::move(group.error()));
  // The group given wins, then the file's stem. A stem that is blank after cleaning leaves the
  // fixed name on the next line.
  std::string default_group = *group ? **group : clean_name(got->second);
  if (default_group.empty()) default_group = "Imported Swatches";
  auto read = read_file(bytes, **format, default_group);
  if (!read) return Err(bad(kImport, read.error()));
  // Replacing starts from an empty library, so the swatches about to go neither count towards the
  // limits nor force new names on the incoming ones.
  Library base = replace ? Library{} : presets::state_of(s).swatches;
  std::size_t read_count = 0, base_count = 0;
  for (const auto& g : read->groups) read_count += g.items.size();
  for (const auto& g : base) base_count += g.items.size();
  // Either limit refuses the whole import; the file is never taken in part.
  if (base_count + read_count > sw::MAX_SWATCHES || base.size() + read->groups.size() > sw::MAX_SWATCH_GROUPS)
    return Err(bad(kImport, "too many swatches: the panel holds at most " + std::to_string(sw::MAX_SWATCHES) + " in " +
                                std::to_string(sw::MAX_SWATCH_GROUPS) + " groups"));
  // Swatch names are kept unique over the whole library and not just within a group, so the names
  // of every group go in.
  std::unordered_set<std::string> taken;
  for (const auto& g : base)
    for (const sw::Swatch& w : g.items) taken.insert(w.name);
  // Remembers the next number to try for each name, so many equal names don't each search again
  // from 2. Three swatches named "Red" in an empty library become "Red", "Red 2" and "Red 3".
  std::unordered_map<std::string, std::uint64_t> next;
  std::vector<std::string> names;
  for (auto& g : read->groups) {
    // Checked against `base` while it grows, so two groups of the same name within the file are
    // also told apart.
    g.name = unique_group(base, g.name);
    names.push_back(g.name);
    for (sw::Swatch& w : g.items) {
      if (taken.contains(w.name)) {
        std::uint64_t& n = next.try_emplace(w.name, 2).first->second;
        std::string candidate;
        while (taken.contains(candidate = w.name + " " + std::to_string(n))) ++n;
        ++n;
        w.name = std::move(candidate);
      }
      // Added at once, so that later swatches of the same file see this name as taken.
      taken.insert(w.name);
    }
    base.push_back(std::move(g));
  }
  // A file that replaces the library with the very groups it holds changes nothing.
  Library& held = presets::state_of(s).swatches;
  if (base != held) {
    held = std::move(base);
    presets::changed(s);
  }
  // The group names are those given after renaming, and the count covers the file's swatches only,
  // not the library's.
  return json::Value(json::Object{{"format", json::Value(format_name(**format))},
                                  {"mode", json::Value(replace ? "replace" : "append")},
                                  {"groups", texts(names)},
                                  {"count", json::Value(static_cast<std::uint64_t>(read_count))},
                                  {"warnings", texts(read->warnings)}});
}

// Nothing is written until format, group and swatch names have all been accepted.
Result export_file(Session& s, const ExportParams& p) {
  const std::string* path_text = nonblank(p.path);
  const std::string path = path_text != nullptr ? std::string(utf8::trim_white_space(*path_text)) : std::string();
  auto given = given_format(p.format, kExport);
  if (!given) return Err(std::move(given.error()));
  // An explicit format wins over the path's extension. With neither, or with an extension of
  // another kind, the file is an .aco.
  Format format = Format::Aco;
  if (*given)
    format = **given;
  else if (auto ext = extension(path); ext && parse_format(*ext))
    format = *parse_format(*ext);
  const Library& library = presets::state_of(s).swatches;
  auto group = name_param(p.group, "group", kExport);
  if (!group) return Err(std::move(group.error()));
  // A copy, so the filtering below never touches the library.
  Library selection;
  if (*group) {
    auto at = group_of(library, **group, kExport);
    if (!at) return Err(std::move(at.error()));
    selection.push_back(library[*at]);
  } else {
    selection = library;
  }
  if (p.swatches) {
    const json::Array* list = p.swatches->if_array();
    if (list == nullptr) return Err(bad(kExport, "`swatches` must be a list of names"));
    // Built from the selection, so a name that exists only outside the chosen group is refused as
    // unknown.
    const auto index = index_by_name(selection, std::nullopt);
    // As a set, it ignores repeated names, and the swatches keep the library's order, not that of
    // the list.
    std::unordered_set<std::string> wanted;
    for (const json::Value& v : *list) {
      if (v.if_string() == nullptr) return Err(bad(kExport, "`swatches` names must be strings"));
      if (!index.contains(*v.if_string())) return Err(bad(kExport, "no swatch \"" + *v.if_string() + "\""));
      wanted.insert(*v.if_string());
    }
    for (auto& g : selection) std::erase_if(g.items, [&](const sw::Swatch& w) { return !wanted.contains(w.name); });
    // Groups emptied by the filter are dropped, or they would be written as empty groups and count
    // towards the warning about lost groups. An empty name list removes everything and is refused
    // just below.
    std::erase_if(selection, [](const auto& g) { return g.items.empty(); });
  }
  if (std::ranges::all_of(selection, [](const auto& g) { return g.items.empty(); })) return Err(bad(kExport, "no swatches to export"));
  auto written = write_file(selection, format);
  if (!written) return Err(bad(kExport, written.error()));
  // "bytes" is the size of the file itself, also when it is returned as the longer base64 text.
  json::Object out{{"format", json::Value(format_name(format))},
                   {"count", json::Value(static_cast<std::uint64_t>(written->count))},
                   {"bytes", json::Value(static_cast<std::uint64_t>(written->bytes.size()))},
                   {"warnings", texts(written->warnings)}};
  // A blank path was reduced to an empty text above and gives the data in the reply. A failed
  // write returns its error instead of a reply.
  if (!path.empty()) {
    if (auto done = file_cmds::write_export(s, "Export Swatches", path, written->bytes); !done)
      return Err(std::move(done.error()));
    out.emplace("path", json::Value(path));
  } else {
    out.emplace("data", json::Value(base64::encode(written->bytes)));
  }
  return json::Value(std::move(out));
}

}  // namespace

// Exporting is enabled only while there are swatches, importing always. Both rows spell out the
// recordable flag because the arguments after it are needed.
std::vector<CommandSpec> file_specs() {
  return {
      presets::row<ImportParams, import_file>(
          kImport, "Import Swatches…",
          R"({"path":".aco or .ase file"?,"data":base64 bytes?,"format":"aco|ase"? (detected),"mode":"append|replace"="append","group":str?=file name (the group for ungrouped colours)} → {format,mode,groups,count,warnings})",
          true, brush_cmds::always, kNoJobConflict),
      presets::row<ExportParams, export_file>(
          kExport, "Export Swatches…",
          R"({"format":"aco|ase"?=from path, else aco,"path":file? (else the bytes come back as base64 `data`),"group":name? (only that group),"swatches":[names]? (only these)} → {format,count,bytes,warnings,path|data})",
          true, has_swatches, kNoJobConflict),
  };
}

}  // namespace brevanto::swatch_cmds
