/*
 * Brings brush presets from .abr files and gradient presets from .grd files into the session, from
 * a path or from base64 data. The brush import reads and parses in a job that works on copied
 * input, and apply_abr then puts the result into the session; the gradient import does everything
 * within the call. Both settle the group name with group_name, remove the old group of that name
 * unless "replace" is false, and compare the outcome with a copy taken beforehand, so that an
 * import without effect is not reported as a change. Gradient colours pass through stop_color,
 * which turns each file colour into RGB or a foreground or background reference.
 */
#include "engine/commands/preset_import/preset_import_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/preset_file_input.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "io/abr_map/abr_map.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::preset_import_cmds {

namespace {

using commands::Param;
using presets::gradients::GradientPreset;
using presets::gradients::StopColor;
using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kAbr = "brush.presets.importAbr";
constexpr std::string_view kGrd = "gradient.presets.importGrd";

// The values stay raw JSON, so the handlers can tell a missing value from one of the wrong type.
// Self is deduced, which lets the one field list serve const and non-const records.
struct AbrParams {
  std::optional<json::Value> path, data, group, replace, select;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "path",
                .shown = ".abr file",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.path);
    v.opt(Param{.key = "data",
                .shown = "base64 bytes",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.data);
    v.opt(Param{.key = "group", .shown = "string", .takes = record::json_type::string}, self.group);
    v.opt(Param{.key = "replace", .shown = "bool", .takes = record::json_type::boolean},
          self.replace);
    v.opt(Param{.key = "select", .shown = "bool", .takes = record::json_type::boolean},
          self.select);
  }
};

// The same input as for brushes but without "select"; path and data go straight to file_bytes, as
// no job is started.
struct GrdParams {
  std::optional<json::Value> path, data, group, replace;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "path",
                .shown = ".grd file",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.path);
    v.opt(Param{.key = "data",
                .shown = "base64 bytes",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.data);
    v.opt(Param{.key = "group", .shown = "string", .takes = record::json_type::string}, self.group);
    v.opt(Param{.key = "replace", .shown = "bool", .takes = record::json_type::boolean},
          self.replace);
  }
};

// "replace" is on unless it is exactly false.
bool replacing(const std::optional<json::Value>& v) {
  const bool* b = v ? v->if_bool() : nullptr;
  return b == nullptr || *b;
}

// The group parameter trimmed, or the file's stem, or the fallback for data.
std::expected<std::string, EngineError> group_name(const std::optional<json::Value>& given, const std::string& stem,
                                                   std::string_view id, std::string_view fallback) {
  // A group that is given must be usable: white space alone or a value that is no text is refused,
  // and does not fall back to the file's stem.
  if (given) {
    const std::string* t = given->if_string();
    const std::string_view trimmed = t ? utf8::trim_white_space(*t) : std::string_view();
    if (trimmed.empty()) return std::unexpected(EngineError::invalid_params(id, "`group` must be a non-empty string"));
    return std::string(trimmed);
  }
  if (!stem.empty()) return stem;
  return std::string(fallback);
}

json::Value texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& t : list) out.emplace_back(t);
  return json::Value(std::move(out));
}

// ---- Brushes -------------------------------------------------------------------------------

struct AbrRead {
  // Settled in the job, because it may come from the stem of the file read there, and needed again
  // by apply_abr to find the group to replace.
  std::string group;
  io::abr_map::AbrImport imported;
};

// Looks through the whole list, built-in presets and other groups included. ASCII letters match in
// either case, so "Soft Round" is taken when "soft round" exists.
bool taken(const std::vector<brush::BrushPreset>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const brush::BrushPreset& p) { return unicode::ascii_equal_ignoring_case(p.name, name); });
}

Result apply_abr(Session& s, const AbrParams& p, AbrRead read) {
  BrushToolState& state = brush_state(s);
  // A file read again into the group it made, replacing it, brings nothing new.
  const std::vector<brush::BrushPreset> before = state.brush_presets;
  // Must come before the naming below: with the old group still in the list, a file read again
  // would find its own names taken and come back as "Soft 2". Built-in presets stay even if their
  // group has the same name.
  if (replacing(p.replace))
    std::erase_if(state.brush_presets, [&](const brush::BrushPreset& b) { return !b.builtin && b.group == read.group; });
  json::Array names;
  for (brush::BrushPreset& preset : read.imported.presets) {
    std::string name = preset.name;
    // The number is added to the file's own name each time, giving "Soft 2", then "Soft 3", not
    // "Soft 2 3". As each preset joins the list before the next is tested, equal names within one
    // file are told apart as well.
    for (std::uint64_t n = 2; taken(state.brush_presets, name); ++n) name = preset.name + " " + std::to_string(n);
    preset.name = name;
    names.emplace_back(name);
    state.brush_presets.push_back(std::move(preset));
  }
  // Called before "select" is handled, so the import is reported even when loading the brush tips
  // fails.
  brush_presets_changed(s, before);
  // "folders": the distinct non-empty folder paths among the group's own presets.
  std::set<std::vector<std::string>> paths;
  // With "replace" false this also counts the folders of presets that were in the group before, so
  // the number can exceed what the file brought.
  for (const brush::BrushPreset& b : state.brush_presets)
    if (!b.builtin && b.group == read.group && !b.folder.empty()) paths.insert(b.folder);
  const std::uint64_t count = names.size();
  json::Value result(json::Object{{"group", json::Value(read.group)},
                                  {"imported", json::Value(names)},
                                  {"count", json::Value(count)},
                                  {"folders", json::Value(static_cast<std::uint64_t>(paths.size()))},
                                  {"version", json::Value(static_cast<std::uint64_t>(read.imported.version))},
                                  {"warnings", texts(read.imported.warnings)}});
  // "select": the first imported preset over the current brush (locked sections stay), its
  // stored tips loaded; a failure there leaves the import done.
  const bool* select = p.select ? p.select->if_bool() : nullptr;
  // The preset is looked up again by its final name, because the imported objects were moved into
  // the list.
  if (select != nullptr && *select && !names.empty()) {
    const std::string& first = *names.front().if_string();
    const brush::BrushPreset* preset = paint::presets::find(state.brush_presets, first);
    if (preset != nullptr) {
      // Built as a separate brush and stored only after its tips have loaded; a failure therefore
      // leaves the current brush and the picked preset unchanged.
      brush::BrushSettings b = brush::BrushSettings::picked_over(preset->brush, state.brush);
      if (auto loaded = brush_cmds::load_brush_tips(s, b); !loaded)
        return std::unexpected(EngineError::invalid_params(kAbr, loaded.error()));
      state.brush = std::move(b);
      state.picked_preset = preset->name;
    }
  }
  return result;
}

Result import_abr(Session& s, const AbrParams& p) {
  // A path of another type is refused here, not on the job's thread.
  if (auto refusal = preset_import::path_type_refusal(p.path, kAbr, ".abr file")) return std::unexpected(std::move(*refusal));
  // Bytes given as data whose start already shows that they are no readable brush file
  // (a version of neither family, a damaged header) are refused at once, before a job is
  // started that could only fail; 24 characters of base64 are its first 18 bytes.
  if (const std::string* text = p.data ? p.data->if_string() : nullptr) {
    // A shorter text is taken whole. A start that does not decode is not refused here; the job
    // then deals with the full data.
    const std::string_view start = std::string_view(*text).substr(0, std::min<std::size_t>(text->size(), 24));
    if (const auto head = base64::decode(start))
      if (auto refusal = io::abr_map::header_refusal(*head)) return std::unexpected(EngineError::invalid_params(kAbr, *refusal));
  }
  // The input is read on the job's thread; the session's read roots are copied for it.
  struct Input {
    // "replace" and "select" are left out, since only apply_abr needs them; it gets them from the
    // copy of p in the closing function.
    std::optional<json::Value> path, data, group;
    file_cmds::ReadRoots roots;
  } in{p.path, p.data, p.group, s.read_roots};
  // The function owns its input and must not reach for the session or for p, because it runs on
  // another thread.
  auto work = [in = std::move(in)](JobCtx& ctx) -> std::expected<AbrRead, EngineError> {
    ctx.progress("Importing brushes", 0.0f);
    auto got = preset_import::file_bytes(in.roots, in.path, in.data, kAbr, ".abr file");
    if (!got) return std::unexpected(std::move(got.error()));
    auto group = group_name(in.group, got->stem, kAbr, "Imported Brushes");
    if (!group) return std::unexpected(std::move(group.error()));
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    ctx.progress("", 0.05f);
    // The reader's own progress of 0 to 1 is spread over the remaining 0.05 to 1, so its 0.5 shows
    // as 0.525.
    const io::abr_map::Callbacks cb{[&ctx] { return ctx.is_cancelled(); },
                                    [&ctx](float f) { ctx.progress("", 0.05f + 0.95f * f); }};
    auto read = io::abr_map::read_abr_with(got->bytes, *group, cb);
    if (!read) {
      // The reader reports a stop as the plain text "cancelled". The context is asked too, so that
      // another error arising after a cancel is not shown as a bad file.
      if (read.error() == "cancelled" || ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
      return std::unexpected(EngineError::invalid_params(kAbr, read.error()));
    }
    return AbrRead{std::move(*group), std::move(*read)};
  };
  // Only this closing function gets the session; it holds a copy of p, as the caller's record need
  // not outlive the call.
  return jobs::run(s, "Import Brushes", false, std::move(work),
                   [p](Session& s2, AbrRead read) -> CommandResult { return apply_abr(s2, p, std::move(read)); });
}

// ---- Gradients -----------------------------------------------------------------------------

float unit(double v) { return std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 1.0)) : 0.0f; }

// Encodes a linear value with the sRGB curve: 0.5 becomes about 0.735. The clamp comes first so
// that pow is not given a negative base, which would yield NaN.
float srgb(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return unit(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

}  // namespace

// Foreground and background stay references instead of being fixed to a colour now. The other
// kinds become RGB, with each channel held to 0..1 and a non-finite one set to 0 by unit.
StopColor stop_color(const psd::GrdColor& c) {
  using K = psd::GrdColor::Kind;
  const auto rgb = [](double r, double g, double b) { return StopColor{StopColor::Kind::Rgb, {unit(r), unit(g), unit(b)}}; };
  switch (c.kind) {
    case K::Foreground: return StopColor::foreground();
    case K::Background: return StopColor::background();
    case K::Rgb: return rgb(c.c[0], c.c[1], c.c[2]);
    case K::Hsb: {
      // The hue is in degrees and wraps: -30 becomes 330 and 400 becomes 40. A non-finite one
      // counts as 0, which also keeps the cast to int below well defined.
      double hue = std::fmod(static_cast<double>(c.c[0]), 360.0);
      if (!std::isfinite(hue)) hue = 0;
      if (hue < 0) hue += 360;
      const double h = hue / 60, s = c.c[1], v = c.c[2];
      const double chroma = s * v, x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1)), m = v - chroma;
      double r = 0, g = 0, b = 0;
      // Hue 210 with full saturation and value has h = 3.5 and x = 0.5, so case 3 gives (0, 0.5,
      // 1). The default serves sector 5 and also 6, which a tiny negative hue can reach by
      // rounding to 360; x is 0 there, so the result is still red.
      switch (static_cast<int>(h)) {
        case 0: r = chroma, g = x; break;
        case 1: r = x, g = chroma; break;
        case 2: g = chroma, b = x; break;
        case 3: g = x, b = chroma; break;
        case 4: r = x, b = chroma; break;
        default: r = chroma, b = x; break;
      }
      return rgb(r + m, g + m, b + m);
    }
    // Plain arithmetic without a colour profile: cyan 0.5 with black 0.2 leaves red at 0.5 × 0.8 =
    // 0.4.
    case K::Cmyk: {
      const double k = c.c[3];
      return rgb((1 - c.c[0]) * (1 - k), (1 - c.c[1]) * (1 - k), (1 - c.c[2]) * (1 - k));
    }
    case K::Lab: {
      // Lab to XYZ with the D50 white point, then by matrix to linear sRGB. Unlike the other kinds
      // the result is linear, so it goes through srgb and not just unit. L 50 with a and b 0 has Y
      // near 0.184 and ends as a gray of about 0.466.
      const double fy = (c.c[0] + 16.0) / 116.0, fx = fy + c.c[1] / 500.0, fz = fy - c.c[2] / 200.0;
      const auto inv = [](double t) { return t > 0.20689656 ? t * t * t : (t - 0.13793103) * 0.12841856; };
      const double X = 0.9642 * inv(fx), Y = inv(fy), Z = 0.8249 * inv(fz);
      const double r = 3.1339 * X - 1.6169 * Y - 0.4906 * Z;
      const double g = -0.9788 * X + 1.9161 * Y + 0.0335 * Z;
      const double b = 0.0719 * X - 0.2290 * Y + 1.4052 * Z;
      return StopColor{StopColor::Kind::Rgb, {srgb(r), srgb(g), srgb(b)}};
    }
    // The component counts ink, not light: 0 is white, 1 is black and 0.25 gives 0.75 in each
    // channel.
    case K::Gray: {
      const double v = 1 - c.c[0];
      return rgb(v, v, v);
    }
  }
  // Reached only by a kind value that none of the cases covers.
  return StopColor{};
}

namespace {

// Collects all presets in a local list first and touches the session's groups only once nothing
// can be refused any more.
Result import_grd(Session& s, const GrdParams& p) {
  auto got = preset_import::file_bytes(s.read_roots, p.path, p.data, kGrd, ".grd file");
  if (!got) return std::unexpected(std::move(got.error()));
  auto group = group_name(p.group, got->stem, kGrd, "Imported Gradients");
  if (!group) return std::unexpected(std::move(group.error()));
  auto parsed = psd::grd::parse(got->bytes);
  if (!parsed)
    return std::unexpected(EngineError::invalid_params(kGrd, "not a readable gradient file (.grd): " + parsed.error().message()));
  std::vector<GradientPreset> presets;
  std::size_t skipped = 0;
  bool midpoints = false;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const psd::GrdGradient& g = (*parsed)[i];
    // Fewer than two stops make no gradient here, so such an entry is passed over in the same way
    // as a noise gradient.
    if (g.noise || g.stops.size() < 2) {
      ++skipped;
      continue;
    }
    GradientPreset out;
    for (const psd::GrdStop& stop : g.stops) {
      // Midpoints are not kept, only noted for one warning per file. The tolerance lets rounding
      // pass: 0.505 is silent, 0.52 is not.
      if (std::abs(stop.midpoint - 0.5f) > 0.01f) midpoints = true;
      out.stops.emplace_back(stop.location, stop_color(stop.color));
    }
    for (const psd::GrdTransparencyStop& t : g.transparency) {
      if (std::abs(t.midpoint - 0.5f) > 0.01f) midpoints = true;
      out.opacity.emplace_back(t.location, t.opacity);
    }
    // IEEE 754 total order: -0 before +0, equal locations in file order.
    const auto by_location = [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; };
    // The sort has to be stable because two stops at one location form a hard edge, and swapping
    // them would turn its colours round. The total order also ranks NaN, for which a plain < would
    // break what the sort requires.
    std::stable_sort(out.stops.begin(), out.stops.end(), by_location);
    std::stable_sort(out.opacity.begin(), out.opacity.end(), by_location);
    // Opacity stops that are all fully opaque add nothing and are dropped; a single one below 1
    // keeps the whole list.
    if (std::all_of(out.opacity.begin(), out.opacity.end(), [](const auto& o) { return o.second >= 1.0f; }))
      out.opacity.clear();
    const std::string_view name = utf8::trim_white_space(g.name);
    // Numbered by place in the file, skipped entries included: an unnamed gradient after one noise
    // gradient is "Gradient 2".
    out.name = name.empty() ? "Gradient " + std::to_string(i + 1) : std::string(name);
    presets.push_back(std::move(out));
  }
  std::vector<std::string> warnings;
  if (skipped > 0) warnings.push_back(std::to_string(skipped) + " noise gradients are not supported and were skipped");
  if (midpoints) warnings.push_back("colour and opacity midpoints other than 50 % are drawn at 50 %");
  if (presets.empty())
    return std::unexpected(
        EngineError::invalid_params(kGrd, "the file holds no gradients Brevanto can use (noise gradients only)"));
  auto& groups = presets::state_of(s).gradients;
  // A file read again into the group it made, replacing it, brings nothing new.
  const auto before = groups;
  // Removes every group of exactly this name. With "replace" false they stay, and a second group
  // of the same name is added.
  if (replacing(p.replace)) std::erase_if(groups, [&](const auto& g) { return g.name == *group; });
  // Names and count are taken before the presets are moved into the new group, which leaves the
  // local list unusable.
  json::Array names;
  for (const GradientPreset& g : presets) names.emplace_back(g.name);
  const std::uint64_t count = presets.size();
  // The group goes to the end even if the one it replaces stood earlier; such a change of place
  // counts as a change in the comparison below.
  groups.push_back({*group, std::move(presets)});
  if (groups != before) presets::changed(s);
  return json::Value(json::Object{{"group", json::Value(*group)},
                                  {"imported", json::Value(std::move(names))},
                                  {"count", json::Value(count)},
                                  {"warnings", texts(warnings)}});
}

constexpr std::array<std::string_view, 0> kNoMenu{};

}  // namespace

// The summaries are only text: the defaults they state come from replacing, group_name and
// apply_abr, so change them together.
std::vector<CommandSpec> specs() {
  return {
      commands::with_summary(
          commands::command<AbrParams, import_abr>(kAbr, "Import Brushes\u2026", kNoMenu, brush_cmds::always,
                                                    std::nullopt, true, kNoJobConflict),
          "{\"path\":\".abr file\"?,\"data\":base64 bytes?,\"group\":string?=file name,\"replace\":bool=true (replace "
          "a group of the same name),\"select\":bool=false (make the first imported preset current)} → {group, "
          "imported, count, folders (nested folders kept from the file), version, warnings}"),
      commands::with_summary(
          commands::command<GrdParams, import_grd>(kGrd, "Import Gradients\u2026", kNoMenu, brush_cmds::always,
                                                    std::nullopt, true, kNoJobConflict),
          "{\"path\":\".grd file\"?,\"data\":base64 bytes?,\"group\":string?=file name,\"replace\":bool=true (replace "
          "a group of the same name)}"),
  };
}

}  // namespace brevanto::preset_import_cmds
