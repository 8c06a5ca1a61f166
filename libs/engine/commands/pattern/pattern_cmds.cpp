/*
 * Keeps a session's library of tiling patterns and carries out the commands that define, list,
 * rename, delete, import and export them, place one as a fill layer or load one into the brush
 * texture. The library is made on first use, filled with procedurally drawn tiles, and lives in
 * the session, while a document carries its own copies of the patterns it uses. A command's JSON
 * is read into a parameter record, the handler looks the pattern up by id or name, and the answer
 * goes back as JSON. General lookup tries the active document before the library; renaming and
 * deleting go by the library alone. Handlers finish their own refusals before they touch the
 * library, and change documents through a session edit.
 */
#include "engine/commands/pattern/pattern_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effect.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/editing/preset_file_input.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "io/layered/psd_services.hpp"
#include "paint/brush/tile.hpp"
#include "raster/surface.hpp"

namespace brevanto {

namespace {

using Rgb = std::array<float, 3>;

// The noise hash of the brick and paper tiles: 32-bit wrapping arithmetic, 0..1.
float hash(std::uint32_t v) {
  // Unsigned overflow wraps by definition, so the tiles come out the same on every platform. An
  // input of 0 hashes to 0.
  const std::uint32_t w = (v ^ (v >> 13)) * 0x5bd1e995u;
  // The mask keeps 16 bits, so dividing by 65535 makes both 0 and 1 reachable.
  return static_cast<float>(((w >> 15) ^ w) & 0xffffu) / 65535.0f;
}

// An ease curve with zero slope at 0 and 1, so neighbouring noise cells meet without a visible
// crease: 0.25 gives 0.15625 and 0.5 stays 0.5.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
float mix(float a, float b, float t) { return a + t * (b - a); }

// Tileable value noise of cell size s and seed k over a 64-pixel tile.
float value_noise(std::uint32_t x, std::uint32_t y, std::uint32_t s, std::uint32_t k) {
  // `s` must be a non-zero divisor of 64, or the cells would not fill the tile evenly and its
  // edges would not meet; 8 gives 8 cells a side.
  const std::uint32_t m = 64 / s;
  const std::uint32_t i = x / s, j = y / s;
  const float u = smooth(static_cast<float>(x % s) / static_cast<float>(s));
  const float w = smooth(static_cast<float>(y % s) / static_cast<float>(s));
  // The last cell blends towards the first, which makes the tile seamless: with s = 8, x = 60 lies
  // in cell 7 and mixes halfway towards column 0, where the next repeat begins.
  const std::uint32_t i1 = i == m - 1 ? 0 : i + 1;
  const std::uint32_t j1 = j == m - 1 ? 0 : j + 1;
  // `k` enters every lattice value, so two calls with different seeds give unrelated noise over
  // the same coordinates.
  auto lattice = [k](std::uint32_t a, std::uint32_t b) { return hash((a * 0x8da6b343u) ^ k ^ (b * 0xd8163841u)); };
  return mix(mix(lattice(i, j), lattice(i1, j), u), mix(lattice(i, j1), lattice(i1, j1), u), w);
}

// Calls `pixel(x, y)` row by row from the top left and packs the colours as interleaved floats,
// the order in which the whole tile is then written. `pixel` must return components in 0..1.
template <class F>
pattern::Pattern make(std::string_view name, std::uint32_t width, std::uint32_t height, F&& pixel) {
  // The format has no alpha, which is why three floats are gathered per pixel.
  Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  std::vector<float> samples;
  // Widening the first factor to size_t makes the whole product size_t instead of 32-bit.
  samples.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      samples.insert(samples.end(), c.begin(), c.end());
    }
  surface.write_region(Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}, samples);
  return pattern::Pattern::create(name, std::move(surface), width, height);
}

Rgb grey(float v) { return {v, v, v}; }

}  // namespace

// No pattern is current at first, so an empty key resolves to the first built-in, Checkerboard.
PatternLibrary PatternLibrary::initial() { return PatternLibrary{pattern_cmds::builtin(), std::nullopt}; }

// Builds the library the first time it is asked for. A library the user has emptied still exists
// as an object, so the built-ins do not come back. The reference points into the session.
PatternLibrary& pattern_library(Session& s) {
  if (!s.patterns) s.patterns.emplace(PatternLibrary::initial());
  return *s.patterns;
}

namespace pattern_cmds {

// The order matters: the first entry is what a command gets when it names no pattern and none is
// current. Each tile's size is a whole multiple of its motif's period, so the repeats line up.
std::vector<pattern::Pattern> builtin() {
  std::vector<pattern::Pattern> out;
  out.push_back(make("Checkerboard", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    // Bit 3 of a coordinate flips every 8 pixels, giving 8-pixel squares: (0, 0) is 0.8 grey and
    // (8, 0) is white.
    return grey(((x >> 3) & 1u) != ((y >> 3) & 1u) ? 1.0f : 0.8f);
  }));
  out.push_back(make("Diagonal Lines", 8, 8, [](std::uint32_t x, std::uint32_t y) {
    // Pixels with the same x + y share a shade, so the stripes slant and continue into the next
    // tile: (3, 5) sums to 8, wraps to 0 and is dark.
    const std::uint32_t d = (x + y) % 8;
    return grey(d == 0 || d == 1 ? 0.2f : 1.0f);
  }));
  out.push_back(make("Dots", 12, 12, [](std::uint32_t x, std::uint32_t y) {
    // Measures from the pixel's centre to the tile's centre at (6, 6), so the dot is symmetric.
    const float dx = static_cast<float>(x) + 0.5f - 6.0f, dy = static_cast<float>(y) + 0.5f - 6.0f;
    // Black up to radius 3, then a ramp one pixel wide to white that smooths the edge: pixel (9,
    // 5) is about 3.54 away and gets 0.54.
    return grey(std::clamp(std::sqrt(dx * dx + dy * dy) - 3.0f, 0.0f, 1.0f));
  }));
  out.push_back(make("Grid", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    // Drawing the top row and left column is enough, since the neighbouring tiles supply the other
    // two sides of the square.
    return grey(x == 0 || y == 0 ? 0.55f : 1.0f);
  }));
  out.push_back(make("Bricks", 32, 16, [](std::uint32_t x, std::uint32_t y) {
    // Row and column are mixed into one hash input, so each pixel gets its own grain, at most 0.08
    // bright.
    const std::uint32_t ry = (y * 0xd8163841u) ^ 0x8dbae5d9u;
    const float n = hash(ry ^ (x * 0x8da6b343u)) * 0.08f;
    // Courses are 8 rows high with mortar in the last row. Adding the course's start row to x
    // shifts the upright joints by half a brick: they fall at x = 15 and 31 in the first course
    // and at 7 and 23 in the second.
    const bool mortar = y % 8 == 7 || ((y - y % 8) + x) % 16 == 15;
    return mortar ? Rgb{0.78f + n, 0.76f + n, 0.72f + n} : Rgb{0.62f + n, 0.27f + n / 2.0f, 0.2f};
  }));
  out.push_back(make("Weave", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    // Cells of 4 pixels alternate between shading across x and shading down y, which reads as
    // strands passing over and under each other.
    const std::uint32_t t = ((x >> 2) & 1u) != ((y >> 2) & 1u) ? x % 4 : y % 4;
    // Brightest in the middle of a strand and darker at its edges: t = 0, 1, 2, 3 gives 0.55,
    // 0.78, 0.78, 0.55.
    const float b = (1.0f - std::abs(2.0f * static_cast<float>(t) / 3.0f - 1.0f)) * 0.35f + 0.55f;
    return Rgb{b, 0.92f * b, 0.8f * b};
  }));
  out.push_back(make("Paper Noise", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    // Fine grain in 2-pixel cells is laid over coarser mottling in 8-pixel cells; both sizes
    // divide 64, as value_noise needs.
    const float f = value_noise(x, y, 2, 0x9635663eu);
    const float c = value_noise(x, y, 8, 0xcb1ab31fu);
    // The weights and the base add up to 1, so the result stays within 0.78..1 and needs no clamp.
    return grey(f * 0.08f + c * 0.14f + 0.78f);
  }));
  return out;
}


namespace {

// The default name of a new pattern for a document named `path`: its stem numbered past the
// library's stored names (default_name).
std::string numbered_name(const PatternLibrary& lib, std::string_view path);

// These ids serve both as the row ids in specs() and as the command named in refusals, so the two
// cannot drift apart. `kOverlay` has no row there; resolve_effect uses it for its refusal.
constexpr std::string_view kDefine = "edit.definePattern";
constexpr std::string_view kList = "pattern.list";
constexpr std::string_view kRename = "pattern.rename";
constexpr std::string_view kDelete = "pattern.delete";
constexpr std::string_view kImport = "pattern.import";
constexpr std::string_view kExport = "pattern.export";
constexpr std::string_view kFillLayer = "layer.newFillLayer.pattern";
constexpr std::string_view kTexture = "brush.texturePattern";
constexpr std::string_view kOverlay = "layer.layerStyle.patternOverlay";

using Handled = std::expected<json::Value, EngineError>;

// The pattern a command names: "pattern" when it is a text.
// "pattern" and "path" of another type are refused by the handlers' own texts ("missing
// `pattern` (id or name)", "missing `path` (.pat file)").
constexpr commands::Param kPatternKey{.key = "pattern", .own_type_rule = true};
constexpr commands::Param kPathKey{.key = "path", .own_type_rule = true};
// "pattern" of a command that otherwise takes the current or first library pattern: a
// given value that is no text names no pattern, and is refused rather than read as left out.
constexpr commands::Param kNamedPatternKey{
    .key = "pattern", .refusal = "`pattern` names no pattern: give its id or name as a string (see pattern.list)"};

struct KeyParams {
  // Stays unset when the key is missing, which library_index turns into the refusal.
  std::optional<std::string> pattern;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kPatternKey, self.pattern);
  }
};

// The placement keys, as read before placement() applies their rules.
struct PlacementKeys {
  // A percentage here; placement_of turns it into a factor.
  double scale = 100.0;
  double angle = 0.0;
  bool link = true;
  // Kept as raw JSON so that placement_of can judge the two elements separately. Null when left
  // out.
  json::Value phase;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "scale", .min = 1, .max = 1000}, self.scale).opt("angle", self.angle);
    v.opt("link", self.link)
        .opt(commands::Param{.key = "phase", .takes = record::json_type::sequence}, self.phase);
  }
};

struct DefineParams {
  std::optional<std::string> name;
  // Raw JSON, because define() also has to tell a four-element list from one of another length.
  json::Value rect;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name)
        .opt(commands::Param{.key = "rect", .takes = record::json_type::sequence}, self.rect);
  }
};

struct RenameParams {
  // Both are optional to the reader so that rename() can refuse a missing one in its own order,
  // the name first.
  std::optional<std::string> pattern, name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kPatternKey, self.pattern).opt("name", self.name);
  }
};

struct ImportParams {
  std::optional<std::string> path;
  // Held apart from `path` so that import() can see which were given and prefer this one.
  std::optional<json::Value> data;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kPathKey, self.path)
        .opt(
            commands::Param{
                .key = "data", .own_type_rule = true, .takes = record::json_type::string},
            self.data);
  }
};

struct ExportParams {
  std::optional<std::string> path;
  // Null means the whole library, while an empty list means no patterns; export_() keeps the two
  // apart.
  json::Value patterns;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kPathKey, self.path)
        .opt(
            commands::Param{
                .key = "patterns", .own_type_rule = true, .takes = record::json_type::sequence},
            self.patterns);
  }
};

// Deriving from PlacementKeys lets the record go straight to placement_of, and the base's keys are
// read by the explicit call in `fields`.
struct FillLayerParams : PlacementKeys {
  commands::Given<std::optional<std::string>> pattern;
  json::Value path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kNamedPatternKey, self.pattern);
    PlacementKeys::fields(self, v);
    // The path of the new layer's vector mask: "work", a saved path's name or a path object,
    // refused with the path readers' own texts.
    v.opt(commands::Param{.key = "path",
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::map},
          self.path);
  }
};

// "pattern" alone, as resolve_param reads it.
struct NamedPatternParams {
  commands::Given<std::optional<std::string>> pattern;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kNamedPatternKey, self.pattern);
  }
};

struct TextureParams {
  commands::Given<std::optional<std::string>> pattern;
  // Optional, unlike `enabled`: leaving it out keeps the brush's present scale, whereas leaving
  // out `enabled` turns the texture on.
  std::optional<double> scale;
  bool enabled = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kNamedPatternKey, self.pattern).opt(commands::Param{.key = "scale", .min = 1, .max = 1000}, self.scale);
    v.opt("enabled", self.enabled);
  }
};

// A number as a 32-bit float, or `fallback` when it lies beyond the float range (an
// infinite angle or phase draws nothing and cannot be saved).
float finite_float(double v, float fallback) {
  // The clamp has to come before the cast, since converting a double beyond the float range is
  // undefined. A finite value such as 1e39 therefore becomes 3.4e38.
  const auto f = static_cast<float>(std::clamp(v, -3.4e38, 3.4e38));
  // Tests the double as given, so infinity and NaN are what yield the fallback.
  return std::isfinite(v) ? f : fallback;
}

Placement placement_of(const PlacementKeys& keys) {
  Placement out;
  // Percent to factor, so 250 becomes 2.5. The bounds 0.01..10 match the 1..1000 percent of the
  // parameter.
  out.scale = static_cast<float>(std::clamp(keys.scale / 100.0, 0.01, 10.0));
  out.angle = finite_float(keys.angle, 0.0f);
  out.link = keys.link;
  // A phase that is not a list leaves the default of Placement in force.
  if (const json::Array* a = keys.phase.if_array()) {
    // A missing or non-numeric element counts as 0, so [12] gives a phase of (12, 0).
    auto element = [a](std::size_t i) {
      const json::Number* n = i < a->size() ? (*a)[i].if_number() : nullptr;
      return n != nullptr ? finite_float(n->as_f64(), 0.0f) : 0.0f;
    };
    out.phase = {element(0), element(1)};
  }
  return out;
}

// A name of nothing but white space counts as missing. The cast to unsigned char is required
// because isspace is undefined for negative values, which bytes of UTF-8 text can be where char is
// signed.
bool has_text(const std::optional<std::string>& s) {
  return s && std::any_of(s->begin(), s->end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) == 0; });
}

// Patterns are the same when their ids match; two with equal names and different ids are kept
// apart.
bool holds_id(std::span<const pattern::Pattern> list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [id](const pattern::Pattern& q) { return q.id == id; });
}

// Null means no active document, as distinct from a document with an empty list. The pointer
// reaches into the document's state, so do not hold it across an edit.
const std::vector<pattern::Pattern>* doc_patterns(const Session& s) {
  const DocState* st = s.active_state();
  return st != nullptr ? &st->doc->patterns : nullptr;
}

EngineError no_pattern(std::string_view id, std::string_view key) {
  return EngineError::invalid_params(id, "no pattern \"" + std::string(key) + "\" (see pattern.list)");
}

// A missing key is passed on as empty text, which resolve() reads as the current or first library
// pattern. With an empty library that fails too, and the refusal then quotes an empty name.
std::expected<pattern::Pattern, EngineError> resolve_key(Session& s, std::string_view id,
                                                         const std::optional<std::string>& key) {
  const std::string_view k = key ? std::string_view(*key) : std::string_view{};
  if (auto found = resolve(s, k)) return std::move(*found);
  return std::unexpected(no_pattern(id, k));
}

// As above for a key that may have been given a value of another type: refused with its
// key's text, never read as the current pattern.
std::expected<pattern::Pattern, EngineError> resolve_key(Session& s, std::string_view id,
                                                         const commands::Given<std::optional<std::string>>& key) {
  // Must come before the value is looked at: a refused key could otherwise pass for one left out
  // and quietly select the current pattern.
  if (!key.refused.empty()) return std::unexpected(EngineError::invalid_params(id, key.refused));
  return resolve_key(s, id, key.value);
}

// A rect element: a number rounded half away from zero and saturated to 32 bits, else 0.
std::int64_t rect_element(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return 0;
  // Clamped while still a double, because casting an out-of-range double to an integer is
  // undefined.
  return static_cast<std::int64_t>(std::clamp(std::round(n->as_f64()), -2147483648.0, 2147483647.0));
}

// Settles the area, format and name up front, then hands rendering to a job that works on a
// snapshot. The library changes in the job's closing step, so a cancelled or failed job adds
// nothing.
Handled define(Session& s, const DefineParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  std::int64_t x0 = 0, y0 = 0, x1 = doc.width, y1 = doc.height;
  // A rect without exactly four elements is passed over, and the selection or the canvas decides
  // instead.
  if (const json::Array* a = params.rect.if_array(); a != nullptr && a->size() == 4) {
    x0 = rect_element((*a)[0]), y0 = rect_element((*a)[1]), x1 = rect_element((*a)[2]), y1 = rect_element((*a)[3]);
  } else if (doc.selection) {
    const Rect b = doc.selection->content_bounds();
    x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
  }
  // Crops to the canvas: on one 40 wide and 30 high, [-10, 0, 50, 20] becomes 0, 0, 40, 20.
  x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, doc.width), y1 = std::min<std::int64_t>(y1, doc.height);
  // Also catches a reversed rect and one wholly off the canvas, both of which end with x1 <= x0 or
  // y1 <= y0. The unsigned sizes taken below rely on this check.
  if (x1 <= x0 || y1 <= y0) return std::unexpected(EngineError::invalid_params(kDefine, "the area is empty"));
  // Measured after cropping, so an oversized rect passes if the canvas cuts it down far enough.
  if (x1 - x0 > kMaxDefinedSide || y1 - y0 > kMaxDefinedSide)
    return std::unexpected(EngineError::invalid_params(kDefine, "patterns are limited to 4000 × 4000 px"));
  const Rect area{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                  static_cast<std::int32_t>(y1)};
  const auto w = static_cast<std::uint32_t>(x1 - x0), h = static_cast<std::uint32_t>(y1 - y0);
  // Bitmap and Duotone patterns are stored Grayscale, Indexed and Multichannel RGB.
  const PixelFormat format{storage_mode(doc.mode), doc.depth, true};
  // Remembered for the closing step, because a name the caller chose must never be renumbered
  // there.
  const bool defaulted = !has_text(params.name);
  const std::string name = defaulted ? default_name(s) : *params.name;
  // The composite, its conversion and the pattern's id are made as a job over the
  // document's snapshot, tied to no document (nothing in it changes); the pattern joins the
  // library at the job's end. The render is one call with no cancel point of its own, so the
  // cancel is read before and after it, and between blocks of rows of the conversion.
  return jobs::run(
      s, "Define Pattern", false,
      [snapshot = st->doc, area, w, h, format, name](JobCtx& ctx) -> std::expected<pattern::Pattern, EngineError> {
        static constexpr std::string_view kLabel = "Define Pattern";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto composite = render_tiled(snapshot, area, 256);
        if (!composite) return std::unexpected(EngineError::failed(composite.error().message()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.5f);
        const std::size_t channels = format.channels();
        Surface pixels(format);
        // One row is converted and written at a time, and the buffer is reused, so the area is not
        // held a second time as floats.
        std::vector<float> row(std::size_t{w} * channels);
        bool opaque = true;
        for (std::uint32_t y = 0; y < h; ++y) {
          if (y % 64 == 0) {
            if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
            // The conversion covers progress 0.5 to 0.8, so halfway down the rows reports 0.65.
            ctx.progress(kLabel, 0.5f + 0.3f * static_cast<float>(y) / static_cast<float>(h));
          }
          for (std::uint32_t x = 0; x < w; ++x) {
            const Px& px = composite->pixels[std::size_t{y} * w + x];
            // One pixel with alpha below 1 settles it for the whole pattern.
            opaque = opaque && px[3] >= 1.0f;
            from_rgba_into(format, px, std::span<float>(row).subspan(std::size_t{x} * channels, channels));
          }
          const auto yy = static_cast<std::int32_t>(y);
          pixels.write_region(Rect{0, yy, static_cast<std::int32_t>(w), yy + 1}, row);
        }
        // Has to happen before the pattern is created, as the surface is moved into it there.
        if (opaque) pixels = pixels.convert(PixelFormat{format.mode, format.sample, false});
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.8f);
        pattern::Pattern made = pattern::Pattern::create(name, std::move(pixels), w, h);
        ctx.progress(kLabel, 1.0f);
        return made;
      },
      [defaulted, doc_name = doc.name](Session& s2, pattern::Pattern made) -> Handled {
        // Fetched afresh from the session, since the library may have changed while the job ran.
        PatternLibrary& lib = pattern_library(s2);
        // A default name another pattern took while the job ran is numbered past it, as the
        // command run now would have named it.
        if (defaulted)
          if (std::string now = numbered_name(lib, doc_name); now != made.name)
            made = pattern::Pattern::create(now, made.surface, made.width, made.height);
        // A pattern whose id is already held is not added twice; the answer names that id either
        // way.
        if (!holds_id(lib.patterns, made.id)) lib.patterns.push_back(made);
        json::Object out;
        out.emplace("pattern", json::Value(made.id));
        out.emplace("info", info(made, false, true));
        return json::Value(std::move(out));
      });
}

// Library patterns come first, in library order, then those found in the document alone, so
// nothing is listed twice. With A and B in the library and B and C in the document, the answer is
// A, B (in both), C.
Handled list(Session& s, const commands::NoParams&) {
  const PatternLibrary& lib = pattern_library(s);
  const std::vector<pattern::Pattern>* in_doc = doc_patterns(s);
  json::Array out;
  for (const pattern::Pattern& q : lib.patterns)
    out.push_back(info(q, in_doc != nullptr && holds_id(*in_doc, q.id), true));
  if (in_doc != nullptr)
    for (const pattern::Pattern& q : *in_doc)
      if (!holds_id(lib.patterns, q.id)) out.push_back(info(q, true, false));
  return json::Value(std::move(out));
}

// Renames the library's pattern and, if the active document holds a copy with the same id, that
// copy as well. Other documents keep the name they have.
Handled rename(Session& s, const RenameParams& params) {
  if (!has_text(params.name)) return std::unexpected(EngineError::invalid_params(kRename, "missing `name`"));
  PatternLibrary& lib = pattern_library(s);
  auto index = library_index(lib, kRename, params.pattern);
  if (!index) return std::unexpected(std::move(index.error()));
  // Copied out, because the document's copy is matched by this id and not by the key the caller
  // typed, which may be a name.
  const std::string id = lib.patterns[*index].id;
  // The document first: when its edit is refused the library keeps the old name too.
  if (const std::vector<pattern::Pattern>* in_doc = doc_patterns(s); in_doc != nullptr && holds_id(*in_doc, id)) {
    auto r = s.edit("Rename Pattern", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      for (pattern::Pattern& q : d.patterns)
        if (q.id == id) q.name = *params.name;
      // The edit has no result of its own, so the value is a placeholder.
      return 0;
    });
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // The index still holds, since the edit above changes the document's list and not the library's.
  lib.patterns[*index].name = *params.name;
  json::Object out;
  out.emplace("pattern", json::Value(id));
  out.emplace("name", json::Value(*params.name));
  return json::Value(std::move(out));
}

// Removes the pattern from the library alone. If it was the current one, resolve() no longer finds
// that id and falls back to the first pattern.
Handled remove(Session& s, const KeyParams& params) {
  PatternLibrary& lib = pattern_library(s);
  auto index = library_index(lib, kDelete, params.pattern);
  if (!index) return std::unexpected(std::move(index.error()));
  // Taken before the erase, which destroys the entry it is read from.
  std::string id = lib.patterns[*index].id;
  lib.patterns.erase(lib.patterns.begin() + static_cast<std::ptrdiff_t>(*index));
  json::Object out;
  out.emplace("deleted", json::Value(std::move(id)));
  return json::Value(std::move(out));
}

// Works out the source, reads the bytes and decodes them in full before touching the library, so a
// refused or unreadable file leaves the library as it was.
Handled import(Session& s, const ImportParams& params) {
  if (!params.data && !params.path)
    return std::unexpected(EngineError::invalid_params(kImport, "missing `path` (.pat file)"));
  // The PAT reader is an optional service, and a null pointer means the build has none.
  const auto read_pat = io::psd_services::services().read_pat;
  if (read_pat == nullptr) return std::unexpected(EngineError::failed("PAT files cannot be read in this build"));
  // Base64 "data" wins: a file opened in the interface or sent by automation is imported
  // from the bytes its caller read, never by reading a local file of that name again.
  std::expected<std::vector<std::uint8_t>, EngineError> bytes = std::vector<std::uint8_t>{};
  if (params.data) {
    // The path is passed as absent, so the bytes can come from `data` alone even when both were
    // sent.
    auto given = preset_import::file_bytes(s.read_roots, std::nullopt, params.data, kImport, ".pat file");
    if (!given) return std::unexpected(std::move(given.error()));
    bytes = std::move(given->bytes);
  } else {
    bytes = file_cmds::read_file(*params.path);
  }
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto read = read_pat(*bytes);
  if (!read) return std::unexpected(EngineError::failed(std::move(read.error())));
  PatternLibrary& lib = pattern_library(s);
  json::Array ids;
  for (pattern::Pattern& q : *read) {
    // The id is recorded first, as the pattern is moved from just below.
    ids.push_back(json::Value(q.id));
    // A pattern with a known id replaces the held one in place and keeps its position; a new one
    // goes to the end. If the file repeats an id, the later entry wins and the id is answered
    // twice.
    auto same = std::find_if(lib.patterns.begin(), lib.patterns.end(),
                             [&q](const pattern::Pattern& held) { return held.id == q.id; });
    if (same != lib.patterns.end())
      *same = std::move(q);
    else
      lib.patterns.push_back(std::move(q));
  }
  json::Object out;
  out.emplace("imported", json::Value(std::move(ids)));
  return json::Value(std::move(out));
}

// Gathers the patterns, encodes them in memory and then writes the file. The trailing underscore
// is there because `export` is a C++ keyword.
Handled export_(Session& s, const ExportParams& params) {
  if (!params.path) return std::unexpected(EngineError::invalid_params(kExport, "missing `path`"));
  std::vector<pattern::Pattern> chosen;
  // The list names the patterns to write: anything else, and an entry that is no id or
  // name, names no pattern and is refused rather than read as the whole library or skipped.
  if (!params.patterns.is_null() && !params.patterns.is_array())
    return std::unexpected(EngineError::invalid_params(kExport, "`patterns` must be a list of pattern ids or names"));
  if (const json::Array* keys = params.patterns.if_array()) {
    for (const json::Value& key : *keys) {
      const std::string* text = key.if_string();
      if (text == nullptr)
        return std::unexpected(EngineError::invalid_params(kExport, "no pattern " + json::write_compact(key)));
      // Looks in the active document before the library, so a pattern that exists only in the
      // document can be exported too.
      auto found = resolve(s, *text);
      if (!found) return std::unexpected(EngineError::invalid_params(kExport, "no pattern \"" + *text + "\""));
      chosen.push_back(std::move(*found));
    }
  } else {
    chosen = pattern_library(s).patterns;
  }
  const auto write_pat = io::psd_services::services().write_pat;
  if (write_pat == nullptr) return std::unexpected(EngineError::failed("PAT files cannot be written in this build"));
  // Encoding finishes before any writing starts, so a failure here leaves the target file alone.
  auto bytes = write_pat(chosen);
  if (!bytes) return std::unexpected(EngineError::failed(std::move(bytes.error())));
  if (auto written = file_cmds::write_export(s, "Export Patterns", *params.path, *bytes); !written)
    return std::unexpected(std::move(written.error()));
  json::Object out;
  out.emplace("path", json::Value(*params.path));
  out.emplace("count", json::Value(static_cast<std::uint64_t>(chosen.size())));
  out.emplace("bytes", json::Value(static_cast<std::uint64_t>(bytes->size())));
  return json::Value(std::move(out));
}

// Builds the fill layer for both new_fill_layer and insert_fill_layer, puts it above the active
// layer and makes it the active one.
std::expected<LayerId, EngineError> insert_placed(Document& doc, std::optional<LayerId>& active,
                                                  const pattern::Pattern& pat, const Placement& at,
                                                  const json::Value& path) {
  // The fill refers to its pattern by name and id, so the document needs its own copy to draw
  // from.
  ensure_in_doc(doc, pat);
  Fill::Pattern fill;
  fill.name = pat.name;
  fill.id = pat.id;
  fill.scale = at.scale;
  fill.angle = at.angle;
  fill.link = at.link;
  fill.phase = at.phase;
  Layer layer = Layer::create(doc.next_layer_name("Pattern Fill"), LayerContent(Fill(std::move(fill))));
  // The pattern has already joined `doc` when this fails, so the caller must run inside an edit
  // that discards the document's changes on an error.
  if (auto masked = commands::mask_new_layer_at(doc, layer, path, kFillLayer); !masked)
    return std::unexpected(std::move(masked.error()));
  active = doc.insert_above(active, std::move(layer));
  return *active;
}

// The pattern is resolved before the document is checked, so an unknown pattern is reported first
// even with no document open. The resolved pattern is a copy and stays valid while the edit
// changes the document.
Handled new_fill_layer(Session& s, const FillLayerParams& params) {
  auto pat = resolve_key(s, kFillLayer, params.pattern);
  if (!pat) return std::unexpected(std::move(pat.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const Placement at = placement_of(params);
  auto r = s.edit("New Pattern Fill Layer", [&](Document& d, std::optional<LayerId>& active) {
    return insert_placed(d, active, *pat, at, params.path);
  });
  if (!r) return std::unexpected(std::move(r.error()));
  json::Object out;
  out.emplace("layer", json::Value(r->value));
  out.emplace("pattern", json::Value(pat->id));
  return json::Value(std::move(out));
}

// Turns the pattern into a grey tile for the session's brush. No document is needed or changed.
Handled brush_texture(Session& s, const TextureParams& params) {
  auto pat = resolve_key(s, kTexture, params.pattern);
  if (!pat) return std::unexpected(std::move(pat.error()));
  // Row by row, so that only the grey values are held whole.
  const std::size_t width = pat->width;
  std::vector<std::array<float, 4>> rgba(width);
  std::vector<float> grey(width * pat->height);
  for (std::uint32_t y = 0; y < pat->height; ++y) {
    const auto yy = static_cast<std::int32_t>(y);
    pat->surface.read_rgba_into(Rect{0, yy, static_cast<std::int32_t>(width), yy + 1}, rgba);
    for (std::size_t x = 0; x < width; ++x) {
      const auto& [r, g, b, a] = rgba[x];
      // Lays the pixel over white and weighs the channels by the Rec. 601 luma factors: a fully
      // transparent pixel gives 1, opaque red 0.299 and half-transparent black 0.5.
      grey[y * width + x] = 1.0f - a + a * (0.299f * r + 0.587f * g + 0.114f * b);
    }
  }
  brush::Texture& texture = brush_state(s).brush.texture;
  // The tile is held as shared and const, so other holders can use it without copying; a new
  // pattern replaces the pointer and never alters the old tile.
  texture.pattern.value = brush::Pattern::Tile{
      std::make_shared<const tile::GrayTile>(tile::GrayTile::from_f32(pat->width, pat->height, grey))};
  texture.enabled = params.enabled;
  // Without a scale the brush keeps the one it had; 50 percent becomes 0.5.
  if (params.scale) texture.scale = static_cast<float>(std::clamp(*params.scale / 100.0, 0.01, 10.0));
  json::Object out;
  out.emplace("pattern", json::Value(pat->id));
  return json::Value(std::move(out));
}

}  // namespace

// An enable test: no value means the command is available, a text is the reason it is not. The
// session is const here, so the library is looked at but not created.
std::optional<std::string> has_pattern(const Session& s) {
  const PatternLibrary* lib = s.patterns ? &*s.patterns : nullptr;
  // A session whose library was never made still holds the built-ins.
  if (lib == nullptr || !lib->patterns.empty()) return std::nullopt;
  // An emptied library does not disable the commands while the active document still holds
  // patterns.
  if (const std::vector<pattern::Pattern>* in_doc = doc_patterns(s); in_doc != nullptr && !in_doc->empty())
    return std::nullopt;
  return std::string("no patterns");
}

// Returns a copy, so the result outlives later changes to the library or the document.
std::optional<pattern::Pattern> resolve(Session& s, std::string_view key) {
  const PatternLibrary& lib = pattern_library(s);
  // An empty key asks for the current pattern and ignores the document. A current id no longer in
  // the library falls through to the first entry, and an empty library gives nothing.
  if (key.empty()) {
    if (lib.current)
      for (const pattern::Pattern& q : lib.patterns)
        if (q.id == *lib.current) return q;
    if (lib.patterns.empty()) return std::nullopt;
    return lib.patterns.front();
  }
  // The document's copy wins over the library's when both match. The key is passed twice because
  // it may be either an id or a name.
  if (const std::vector<pattern::Pattern>* in_doc = doc_patterns(s))
    if (const pattern::Pattern* q = pattern::find(*in_doc, key, key)) return *q;
  if (const pattern::Pattern* q = pattern::find(lib.patterns, key, key)) return *q;
  return std::nullopt;
}

std::expected<pattern::Pattern, EngineError> resolve_param(Session& s, std::string_view id,
                                                           const json::Value& params) {
  // A given "pattern" that is no text names no pattern: refused, never read as the current one.
  auto keys = commands::read_params<NamedPatternParams>(params, id);
  if (!keys) return std::unexpected(std::move(keys.error()));
  return resolve_key(s, id, keys->pattern);
}

// Finds the entry that rename and delete act on. It searches the library alone, so a pattern held
// only by the document is refused, and an empty key is not read as the current pattern. The index
// holds until the library's list changes.
std::expected<std::size_t, EngineError> library_index(const PatternLibrary& lib, std::string_view id,
                                                      const std::optional<std::string>& key) {
  if (!key) return std::unexpected(EngineError::invalid_params(id, "missing `pattern` (id or name)"));
  const pattern::Pattern* found = pattern::find(lib.patterns, *key, *key);
  if (found == nullptr)
    return std::unexpected(EngineError::invalid_params(id, "no library pattern \"" + *key + "\""));
  // Turns the found entry back into a position by its id.
  const auto first = std::find_if(lib.patterns.begin(), lib.patterns.end(),
                                  [found](const pattern::Pattern& q) { return q.id == found->id; });
  return static_cast<std::size_t>(first - lib.patterns.begin());
}

// Adds a copy unless one with the same id is there; an existing copy is left as it is, even if its
// name differs.
void ensure_in_doc(Document& doc, const pattern::Pattern& pat) {
  if (!holds_id(doc.patterns, pat.id)) doc.patterns.push_back(pat);
}

// Cannot fail: parameters the reader refuses give the default placement of 100 percent, angle 0,
// linked.
Placement placement(const json::Value& params) {
  auto keys = commands::read_params<PlacementKeys>(params, "");
  return placement_of(keys ? *keys : PlacementKeys{});
}

json::Value info(const pattern::Pattern& pat, bool in_document, bool in_library) {
  json::Object out;
  out.emplace("id", json::Value(pat.id));
  // The name for showing to the user; `storedName` carries the raw one, which is what
  // numbered_name compares.
  out.emplace("name", json::Value(std::string(pattern::display_name(pat.name))));
  out.emplace("storedName", json::Value(pat.name));
  out.emplace("width", json::Value(pat.width));
  out.emplace("height", json::Value(pat.height));
  out.emplace("mode", json::Value(to_string(pat.surface.format.mode)));
  out.emplace("depth", json::Value(to_string(pat.surface.format.sample)));
  out.emplace("alpha", json::Value(pat.surface.format.alpha));
  out.emplace("inDocument", json::Value(in_document));
  out.emplace("inLibrary", json::Value(in_library));
  return json::Value(std::move(out));
}

// With no active document the empty path leads to the stem "Pattern".
std::string default_name(Session& s) {
  const DocState* st = s.active_state();
  return numbered_name(pattern_library(s), st != nullptr ? std::string_view(st->doc->name) : std::string_view{});
}

namespace {

// Reduces the path to a stem and adds the first free number: "/art/photo.psd" gives "photo", or
// "photo 2" if that is taken. Only library names count, not those in the document.
std::string numbered_name(const PatternLibrary& lib, std::string_view path) {
  // The last component of the name read as a path (trailing separators ignored); none
  // for a root or a parent-folder reference.
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (last == "." || last == "..") last = {};
  // Cuts at the last dot, so "a.tar.gz" gives "a.tar". A leading dot is not an extension, so
  // ".hidden" stays whole.
  const std::size_t dot = last.rfind('.');
  std::string stem(dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot));
  if (stem.empty()) stem = "Pattern";
  auto taken = [&lib](const std::string& n) {
    return std::any_of(lib.patterns.begin(), lib.patterns.end(), [&n](const pattern::Pattern& q) { return q.name == n; });
  };
  if (!taken(stem)) return stem;
  // Ends because the library is finite, so some number is always free. Counting starts at 2, the
  // bare stem standing for the first.
  for (std::uint64_t n = 2;; ++n)
    if (std::string numbered = stem + " " + std::to_string(n); !taken(numbered)) return numbered;
}

}  // namespace

// Takes a pattern the caller has already resolved and edits `doc` directly. Parameters that cannot
// be read count as no path here and as the default placement.
std::expected<LayerId, EngineError> insert_fill_layer(Document& doc, std::optional<LayerId>& active,
                                                      const pattern::Pattern& pat, const json::Value& params) {
  auto path = commands::read_params<commands::MaskPathParams>(params, kFillLayer);
  return insert_placed(doc, active, pat, placement(params), path ? path->path : json::Value());
}

// Completes a pattern overlay with the stored name and id of the pattern it means, and hands that
// pattern back so the caller can add it to the document. Other effects pass through unchanged,
// with no pattern.
std::expected<std::pair<effects::Effect, std::optional<pattern::Pattern>>, EngineError> resolve_effect(
    Session& s, const effects::Effect& effect) {
  using Out = std::pair<effects::Effect, std::optional<pattern::Pattern>>;
  const auto* overlay = std::get_if<effects::PatternOverlay>(&effect.value);
  if (overlay == nullptr) return Out{effect, std::nullopt};
  // The id takes precedence, the name serves when the id is empty, and with both empty resolve()
  // picks the current or first library pattern.
  const std::string& key = !overlay->id.empty() ? overlay->id : overlay->name;
  auto found = resolve(s, key);
  if (!found) return std::unexpected(no_pattern(kOverlay, key));
  Out out{effect, std::move(found)};
  // Refers into `out`, so the caller's effect stays untouched.
  auto& completed = std::get<effects::PatternOverlay>(out.first.value);
  completed.name = out.second->name;
  completed.id = out.second->id;
  return out;
}

// Each row ties a parameter record and its handler to an id, a menu place and an enable test.
// Define and the fill layer test for a document, while rename, delete, export and the brush
// texture test for a pattern. The fill layer does not test for patterns, so with none at hand it
// is refused when it runs.
std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  // Static, so that a view of these menu paths stays valid after the function returns.
  static constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};
  static constexpr std::array<std::string_view, 2> kFillLayerMenu{"Layer", "New Fill Layer"};
  const auto always = brush_cmds::always;
  // The rows keep the summaries the commands have always shown (their notes and the
  // results they answer say more than a record's field list can).
  return {
      with_summary(command<DefineParams, define>(kDefine, "Define Pattern…", kEditMenu, color_cmds::has_doc),
                   R"~({"name":text,"rect":[x0,y0,x1,y1]?} → {"pattern":id} (name: default the document's name numbered past the library's names; rect: default the selection bounds or else the canvas; added to the library from the visible composite))~"),
      with_summary(command<commands::NoParams, list>(kList, "Patterns", {}, always, std::nullopt, false),
                   R"~({} → [{id,name,width,height,mode,depth,inDocument,inLibrary}])~"),
      with_summary(command<RenameParams, rename>(kRename, "Rename Pattern", {}, has_pattern),
                   R"~({"pattern":id|name,"name":str})~"),
      with_summary(command<KeyParams, remove>(kDelete, "Delete Pattern", {}, has_pattern),
                   R"~({"pattern":id|name} (library only; documents keep their copy))~"),
      with_summary(command<ImportParams, import>(kImport, "Import Patterns…", {}, always),
                   R"~({"path":".pat file"?,"data":base64 bytes? (wins over "path")} → {imported})~"),
      with_summary(command<ExportParams, export_>(kExport, "Export Patterns…", {}, has_pattern),
                   R"~({"path":".pat file","patterns":[id|name]? (default: the whole library)})~"),
      // Chosen from the menu without parameters it asks for the placement in the command
      // form; its new mask is targeted as the other fill layers' are.
      with_summary(command<FillLayerParams, new_fill_layer>(kFillLayer, "Pattern…", kFillLayerMenu, color_cmds::has_doc,
                                                            std::nullopt, true, kNewMaskedLayer | kAsksInForm),
                   R"~({"pattern":id|name?=first library pattern,"scale":1..1000=100,"angle":deg=0,"link":bool=true,"phase":[x,y]?,"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask)})~"),
      with_summary(command<TextureParams, brush_texture>(kTexture, "Brush Texture Pattern", {}, has_pattern),
                   R"~({"pattern":id|name,"scale":1..1000?,"enabled":bool=true} (sets the session brush's Texture to that pattern))~"),
  };
}

}  // namespace pattern_cmds
}  // namespace brevanto
