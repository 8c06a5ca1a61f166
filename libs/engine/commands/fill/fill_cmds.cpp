// "edit.fill": the parameters read in their fixed order, the source built by contents
// (a colour, a pattern placed from the canvas origin, a history state's plane, or the
// content-aware synthesis), then one edit that blends it into the target plane through
// the selection. Pattern and history sources are produced tile by tile inside the blend,
// so no buffer of the whole fill bounds is ever made.
#include "engine/commands/fill/fill_cmds.hpp"
#include "engine/commands/fill/content_aware_road.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "algo/content_aware/fill.hpp"
#include "algo/content_aware/sampling.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/targets.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::fill_cmds {

namespace {

using commands::Param;
using commands::Setting;
using commands::SettingKey;

constexpr std::string_view kFillId = "edit.fill";
constexpr std::array<std::string_view, 1> kFillMenu{"Edit"};
// These spellings are the canonical ones: fill_contents returns a view into this array, so the
// exact comparisons in fill hold even when the request was written "ContentAware". A name added
// here needs its own branch in fill, because the last else there takes whatever is left as
// content-aware.
constexpr std::array<std::string_view, 9> kContents{"foreground", "background", "color",
                                                    "contentAware", "pattern", "history",
                                                    "black", "gray", "white"};

EngineError fill_bad(std::string_view message) { return EngineError::invalid_params(kFillId, message); }

// The keys of Fill: the handler reads the parameters as JSON by its own rules and
// messages; the record gives the summary and the introspection.
struct FillKeys {
  // The defaults written in this record do not reach the fill by themselves. The handler looks at
  // each key's raw `value` and falls back on its own constants, so opacity 100 here is the 1.0f in
  // fill_opacity; change both together.
  Setting<std::string> contents{"color"};
  SettingKey color, pattern;
  Setting<double> scale{100};
  SettingKey angle, state;
  Setting<bool> color_adaptation{true};
  Setting<std::string> mode{"normal"};
  Setting<double> opacity{100};
  Setting<bool> preserve_transparency{false};
  commands::TargetSetting<commands::TargetKind::Plane> target;
  SettingKey phase, seed, layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "contents", .words = "foreground|background|color|contentAware|pattern|history|black|gray|white"},
          self.contents);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb|[r,g,b,a]"=foreground)",
                .note = "contents=color",
                .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(Param{.key = "pattern", .shown = "id|name", .note = "contents=pattern"}, self.pattern);
    v.opt(Param{.key = "scale", .shown = "%"}, self.scale);
    v.opt(Param{.key = "angle", .shown = "deg", .takes = record::json_type::number}, self.angle);
    v.opt(Param{.key = "state",
                .shown = "index?",
                .note = "contents=history; default the oldest state",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.state);
    v.opt(Param{.key = "colorAdaptation", .note = "contents=contentAware"}, self.color_adaptation);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{"opacity", 0, 100}, self.opacity);
    v.opt("preserveTransparency", self.preserve_transparency);
    v.opt(Param{.key = "target", .shown = R"("pixels"|"mask"|"quickMask"|{"channel":i}?)"}, self.target);
    v.hidden("phase", self.phase);
    v.hidden("seed", self.seed);
    v.hidden("layer", self.layer);
  }
};

std::string fill_json_text(const json::Value& v) { return json::write_compact(v); }

// Folds only A to Z, so the match does not depend on the locale; other bytes must be equal as they
// stand.
bool fill_same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A null `value` stands for a key left out or given as JSON null, and means "color". The returned
// view points at static text, not into the parameters, so it may outlive them.
std::expected<std::string_view, EngineError> fill_contents(const SettingKey& key) {
  const json::Value* v = key.value;
  if (v == nullptr) return std::string_view("color");
  const std::string* text = v->if_string();
  if (text == nullptr) return std::unexpected(fill_bad("`contents` must be a string, not " + fill_json_text(*v)));
  for (std::string_view name : kContents)
    if (fill_same_ascii(*text, name)) return name;
  return std::unexpected(fill_bad("unknown contents `" + *text +
                                  "` (foreground|background|color|contentAware|pattern|history|black|gray|white)"));
}

std::expected<BlendMode, EngineError> fill_mode(const SettingKey& key) {
  const json::Value* v = key.value;
  if (v == nullptr) return BlendMode::Normal;
  const std::string* text = v->if_string();
  if (text == nullptr) return std::unexpected(fill_bad("`mode` must be a blend mode name, not " + fill_json_text(*v)));
  const std::optional<BlendMode> mode = commands::blend_from_str(*text);
  // Pass-through is a name the parser knows, but it describes how a group composites and gives no
  // formula for blending a source into a plane, so it is refused like an unknown name.
  if (!mode || *mode == BlendMode::PassThrough) return std::unexpected(fill_bad("unknown blend mode `" + *text + "`"));
  return *mode;
}

std::expected<float, EngineError> fill_opacity(const SettingKey& key) {
  const json::Value* v = key.value;
  if (v == nullptr) return 1.0f;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::unexpected(fill_bad("`opacity` must be a number 0..100, not " + fill_json_text(*v)));
  // Numbers outside the range are clamped, not refused: 45 gives 0.45, 150 gives 1.0 and -5 gives
  // 0.0. Only a value that is no number is an error.
  return static_cast<float>(std::clamp(n->as_f64(), 0.0, 100.0) / 100.0);
}

// The history document "state" picks: the oldest undo state by default, the current
// document at index = number of undo states.
std::expected<std::shared_ptr<const Document>, EngineError> fill_history_doc(const DocState& st,
                                                                            const SettingKey& key) {
  // The valid indices run from 0 to `states` inclusive. With three undo states, 0 to 2 name those
  // states, 3 names the current document and 4 is refused. With no undo states the default is the
  // current document, since there is no state 0 to read.
  const std::size_t states = st.history.undo_.size();
  const json::Value* v = key.value;
  if (v == nullptr) return states == 0 ? st.doc : st.history.state(0);
  const json::Number* n = v->if_number();
  const std::optional<std::uint64_t> index =
      n != nullptr && n->is_integer() ? n->as_u64() : std::optional<std::uint64_t>{};
  if (!index) return std::unexpected(fill_bad("`state` must be a history state index, not " + fill_json_text(*v)));
  if (*index == states) return st.doc;
  if (*index > states)
    return std::unexpected(
        fill_bad("no history state " + std::to_string(*index) + " (0..=" + std::to_string(states) + ")"));
  return st.history.state(static_cast<std::size_t>(*index));
}

// The pattern source: the pattern's pixels as the document's mode shows them, placed
// from the canvas origin with the parameters' phase, scale and angle; each tile renders
// its own part.
std::expected<FillSource, EngineError> fill_pattern_source(Session& s, const Document& doc, const json::Value& params,
                                                           json::Object& result) {
  // Resolves the pattern, converts it for the document's mode, wraps it as a tile and then picks
  // one of two sources: a prerendered period to index into, or a render for each requested area.
  // The pattern's id goes into the caller's `result`, so the command's answer names the pattern
  // that was used.
  auto p = pattern_cmds::resolve_param(s, kFillId, params);
  if (!p) return std::unexpected(std::move(p.error()));
  const pattern_cmds::Placement place = pattern_cmds::placement(params);
  auto px = pattern::pattern_rgba(*p, doc.mode);
  if (!px) {
    if (px.error().kind == pattern::TileError::Kind::Empty) return std::unexpected(fill_bad("the pattern is empty"));
    return std::unexpected(EngineError::failed(px.error().message()));
  }
  std::shared_ptr<const pattern::PatternTile> tile;
  // Building the tile allocates, and the handler reports failures through std::expected, so a
  // bad_alloc is turned here into the same out-of-memory message the pattern code gives, with the
  // pattern's size.
  try {
    tile = std::make_shared<const pattern::PatternTile>(
        pattern::PatternTile::from_straight(std::move(*px), p->width, p->height));
  } catch (const std::bad_alloc&) {
    return std::unexpected(EngineError::failed(
        pattern::TileError{pattern::TileError::Kind::OutOfMemory, p->width, p->height}.message()));
  }
  const pattern::Placement pl =
      pattern::Placement::create(Rect{}, false, place.phase.first, place.phase.second, place.scale, place.angle);
  result.insert_or_assign("pattern", json::Value(p->id));
  // At 100 % and 0° with a whole-pixel origin every pixel samples a texel centre, so the
  // placed tile repeats exactly with the pattern's period: one period is rendered once
  // and the tiles index into it.
  const bool whole = pl.inv_scale == 1.0 && pl.cos == 1.0 && pl.sin == 0.0 &&
                     pl.origin_x == std::floor(pl.origin_x) && pl.origin_y == std::floor(pl.origin_y) &&
                     std::abs(pl.origin_x) < 1e9 && std::abs(pl.origin_y) < 1e9;
  if (whole) {
    const auto ox = static_cast<std::int64_t>(pl.origin_x), oy = static_cast<std::int64_t>(pl.origin_y);
    const std::int64_t w = tile->width, h = tile->height;
    // Moves the origin by whole periods to within one period of zero, which leaves the repeated
    // pattern where it was. With a width of 64 an origin of 130 becomes 2; with a width of 4 an
    // origin of -5 becomes -1, because integer division truncates toward zero. The rendered
    // rectangle thus has small coordinates.
    const auto x0 = static_cast<std::int32_t>(ox - ((ox / w) * w)), y0 = static_cast<std::int32_t>(oy - ((oy / h) * h));
    auto rendered = pattern::render(*tile, pl, Rect{x0, y0, static_cast<std::int32_t>(x0 + w), static_cast<std::int32_t>(y0 + h)});
    if (!rendered)
      return std::unexpected(EngineError::failed("not enough memory for filling with a pattern (" +
                                                 rendered.error().message() + "); the document was not changed"));
    auto period = std::make_shared<const PxVector>(std::move(*rendered));
    // The closure shares ownership of the rendered period, since it runs later, inside the blend,
    // when this function has long returned. It writes `out` row by row from the top left of
    // `area`, so `out` must hold the whole area.
    return FillSource{FillSource::Tiled{[period, x0, y0, w, h](const Rect& area, std::span<Rgba> out) -> std::expected<void, EngineError> {
      std::size_t k = 0;
      for (std::int64_t y = area.y0; y < area.y1; ++y) {
        // The remainder in C++ takes the sign of the dividend, so h is added and the remainder
        // taken again for positions before the origin. With h = 8, a row one above y0 gives (-1 +
        // 8) % 8 = 7, the last row of the period.
        const std::int64_t v = ((y - y0) % h + h) % h;
        std::int64_t u = ((area.x0 - x0) % w + w) % w;
        const Rgba* row = period->data() + v * w;
        for (std::int64_t x = area.x0; x < area.x1; ++x) {
          out[k++] = row[u];
          // The column wraps by a comparison, which spares a division for each pixel; only the
          // row's first column needs the full remainder.
          if (++u == w) u = 0;
        }
      }
      return {};
    }}};
  }
  // With scale, rotation or a fractional origin the samples need not repeat at whole pixels, so
  // each area is rendered from the tile when the blend asks for it. The closure owns a share of
  // the tile and a copy of the placement; nothing in it refers back to the session.
  return FillSource{FillSource::Tiled{[tile, pl](const Rect& area, std::span<Rgba> out) -> std::expected<void, EngineError> {
    auto rendered = pattern::render(*tile, pl, area);
    if (!rendered)
      return std::unexpected(EngineError::failed("not enough memory while blending a pixel tile (" +
                                                 rendered.error().message() + "); the document was not changed"));
    // The copy stops at the shorter of the two buffers, so a difference in size cannot run past
    // either end.
    std::copy_n(rendered->begin(), std::min(out.size(), rendered->size()), out.begin());
    return {};
  }}};
}

// Takes only a JSON boolean: 1 or "true" is refused instead of being converted. The message is
// built from key.name, so a key made by hand must have its name set, as flag does.
std::expected<bool, EngineError> fill_flag(const SettingKey& key, bool fallback) {
  const json::Value* v = key.value;
  if (v == nullptr) return fallback;
  if (const bool* b = v->if_bool()) return *b;
  return std::unexpected(fill_bad("`" + std::string(key.name) + "` must be true or false, not " + fill_json_text(*v)));
}

// Holds references into the request and the current document, so it may live only for the call to
// fill_content_aware_plan. What the later job needs is copied into a ContentAwarePlan.
struct ContentAwareIn {
  const Document& doc;
  const channel_cmds::Target& target;
  std::optional<LayerId> layer;
  const FillKeys& keys;
};

// The synthesis of contents "contentAware": the layer's samples over the window filled where
// the selection covers anything, on the road the Content-Aware Fill dialog takes with its
// defaults (automatic sampling, no rotations, mirror or scale); the result as RGBA pixels
// over the window.
std::expected<FillSource, EngineError> fill_content_aware_synthesis(const ContentAwareRequest& r) {
  // Works on the window alone, so its cost follows the window and not the canvas. The steps are to
  // read the samples and the coverage, mark the hole, synthesise, then convert each pixel to RGBA
  // for the blend.
  const Rect window = r.window;
  const auto w = static_cast<std::size_t>(window.width()), h = static_cast<std::size_t>(window.height());
  const std::size_t n = w * h, channels = r.pixels.channels();
  auto memory = [](const std::string& what) {
    return EngineError::failed("not enough memory for Content-Aware fill (" + what + "); the document was not changed");
  };
  auto samples = r.pixels.try_read_region(window);
  if (!samples) return std::unexpected(memory(samples.error().message()));
  auto coverage = r.selection.try_read_region(window);
  if (!coverage) return std::unexpected(memory(coverage.error().message()));
  // The stride is at least 1, so that a selection reporting no channels still gives a valid index;
  // only the first channel of each pixel is read.
  const std::size_t sel_channels = std::max<std::size_t>(r.selection.channels(), 1);
  std::vector<std::uint8_t> hole(n);
  std::size_t holes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A pixel with the slightest coverage counts as hole: at 0.01 it is synthesised in full, and
    // the blend later weighs the result by the selection. A position past the end of the coverage
    // counts as unselected.
    hole[i] = i * sel_channels < coverage->size() && (*coverage)[i * sel_channels] > 0.0f;
    holes += hole[i];
  }
  // A window that is hole throughout leaves no source pixel to copy from, so this is refused
  // before the costly search. It happens, for instance, when the selection covers the entire
  // canvas.
  if (holes == n) return std::unexpected(EngineError::failed("Content-Aware fill needs pixels outside the selection to sample from"));
  if (samples->size() != n * channels) return std::unexpected(EngineError::failed("could not read the layer pixels"));
  content_aware::FillSettings settings;
  settings.angles = content_aware::rotation_level("none");
  settings.color = r.color_adaptation ? content_aware::ColorLimits{0.9f, 1.1f, 0.04f} : content_aware::ColorLimits{};
  settings.seed = r.seed;
  auto filled = content_aware_pixels(w, h, channels, *samples, hole, std::nullopt, settings, r.stop);
  if (!filled && filled.error().kind == content_aware::FillError::Kind::TooLarge)
    return std::unexpected(memory(filled.error().message()));
  if (!filled && filled.error().kind == content_aware::FillError::Kind::Cancelled)
    return std::unexpected(EngineError::cancelled());
  // Size and cancel failures have returned above. After another kind of failure the source becomes
  // the layer's own samples as they were read, so the command goes on to the blend instead of
  // ending in an error.
  const std::span<const float> px = filled ? std::span<const float>(*filled) : std::span<const float>(*samples);
  FillSource::Pixels out;
  out.rect = window;
  out.rgba.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The samples are interleaved, so pixel i starts at i * channels: with four channels, pixel 10
    // begins at sample 40. The check on samples->size() above is what keeps this subspan in range.
    out.rgba[i] = to_rgba(r.pixels.format, px.subspan(i * channels, channels));
  }
  return FillSource{std::move(out)};
}

// What the content-aware synthesis is asked, checked before the job that runs it.
struct ContentAwarePlan {
  // Holds plain values and a function pointer, with no pointer into a document, because the job
  // works on the Document it is handed and must look up the layer and selection there.
  ContentAwareFill synth = nullptr;
  Rect window;
  bool color_adaptation = true;
  std::uint64_t seed = 1;
};

std::expected<ContentAwarePlan, EngineError> fill_content_aware_plan(const ContentAwareIn& in) {
  // The order of these checks decides which message a request with several faults gets, and the
  // selection comes first. They run before the job is started, so a refusal here starts no edit.
  if (!in.doc.selection) return std::unexpected(EngineError::failed("Content-Aware fill needs a selection"));
  if (in.target.kind != channel_cmds::Target::Kind::Pixels)
    return std::unexpected(EngineError::failed("Content-Aware fill works on layer pixels only"));
  auto adapt = fill_flag(in.keys.color_adaptation, true);
  if (!adapt) return std::unexpected(std::move(adapt.error()));
  const Layer* l = in.layer ? in.doc.layer(*in.layer) : nullptr;
  const Surface* pixels = l != nullptr ? l->surface() : nullptr;
  if (pixels == nullptr) return std::unexpected(EngineError::failed("Content-Aware fill needs a pixel layer"));
  // The seed is a constant unless the request gives one, so two calls without it ask for the
  // synthesis with the same seed. A value that is not an unsigned integer is passed over here and
  // leaves the seed at 1.
  std::uint64_t seed = 1;
  if (const json::Value* v = in.keys.seed.value)
    if (const json::Number* n = v->if_number(); n != nullptr && n->is_integer() && n->as_u64()) seed = *n->as_u64();
  const Rect canvas = image_cmds::canvas_rect(in.doc);
  // The selection can reach beyond the canvas, and only the part inside it can be filled, so the
  // window is built around the clipped bounds. The empty case must end here, because
  // sampling_window would return an empty rectangle for it.
  const Rect hole = Rect::intersect(in.doc.selection->content_bounds(), canvas);
  if (hole.is_empty()) return std::unexpected(EngineError::failed("the selection is outside the canvas"));
  const Rect window = sampling_window(hole, canvas);
  if (auto size = window_size(window); !size) return std::unexpected(std::move(size.error()));
  // The synthesis is fetched through StandIn with the function above as its argument, and a null
  // answer is refused with kNoContentAware. The pointer is stored in the plan, so the job runs the
  // one chosen here.
  const ContentAwareFill synth = StandIn<ContentAwareFill, ContentAwareTag>::get(&fill_content_aware_synthesis);
  if (synth == nullptr) return std::unexpected(EngineError::failed(std::string(kNoContentAware)));
  return ContentAwarePlan{synth, window, *adapt, seed};
}

}  // namespace

std::expected<UninitVector<float>, content_aware::FillError> content_aware_pixels(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> before,
    std::span<const std::uint8_t> hole, std::optional<std::vector<std::uint8_t>> allowed,
    const content_aware::FillSettings& settings, const Interrupt& interrupt) {
  // The automatic plane is computed only when the caller gave none. A plane that was given is used
  // as it is, even if it allows nothing: the choice rests on the optional and not on its contents.
  const std::vector<std::uint8_t> sample =
      allowed ? std::move(*allowed) : content_aware::auto_sampling(width, height, channels, before, hole);
  return content_aware::fill_with(width, height, channels, before, hole, sample, settings, interrupt);
}

std::expected<bool, EngineError> flag(const json::Value& params, std::string_view key, bool fallback) {
  // The key is the caller's: its member is taken as the record reader takes one.
  SettingKey k;
  // Parameters that are no object leave the key unset, which gives the fallback, as does a member
  // that is null. The name is set once more after the loop, so it is there even when no member
  // matched.
  if (const json::Object* o = params.if_object())
    for (const auto& [name, value] : *o)
      if (name == key) {
        k.name = key;
        k.found = &value;
        k.given = true;
        k.value = value.is_null() ? nullptr : &value;
      }
  k.name = key;
  return fill_flag(k, fallback);
}

// An empty rectangle is a valid size of zero, not an error. Both sides are widened to 64 bits
// before they are multiplied, so the product cannot wrap: 20000 x 20000 is exactly the limit and
// passes, 20001 x 20000 is refused.
std::expected<std::pair<std::uint64_t, std::uint64_t>, EngineError> window_size(const Rect& r) {
  if (r.is_empty()) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  const auto w = static_cast<std::uint64_t>(r.width()), h = static_cast<std::uint64_t>(r.height());
  if (w * h > 400'000'000u) return std::unexpected(EngineError::failed("the selection is too large for Content-Aware fill"));
  return std::pair{w, h};
}

Rect sampling_window(const Rect& hole, const Rect& canvas) {
  const Rect in = Rect::intersect(hole, canvas);
  if (in.is_empty()) return Rect{0, 0, 0, 0};
  const std::int64_t w = in.width(), h = in.height();
  // The side is four times the geometric mean of the hole's sides, each counted as at least 50. A
  // 100 x 400 hole gives 4 * sqrt(40000) = 800; a 10 x 10 hole counts as 50 x 50 and gives 200, so
  // that a tiny hole still has surroundings to sample.
  const double side_f = std::round(4.0 * std::sqrt(static_cast<double>(std::max<std::int64_t>(w, 50)) *
                                                    static_cast<double>(std::max<std::int64_t>(h, 50))));
  // The cap is applied while the value is still floating point, so the conversion to an integer
  // and the later casts to 32 bits stay in range.
  const std::int64_t side = side_f >= 2147483647.0 ? 2147483647 : static_cast<std::int64_t>(side_f);
  auto axis = [&](std::int64_t lo, std::int64_t hi, std::int64_t c0, std::int64_t c1, std::int64_t extent,
                  std::int32_t& out0, std::int32_t& out1) {
    // A long thin hole can be longer than the side: 5000 x 50 gives a side of 2000, so the length
    // along x is raised to 5000 and the window still contains the whole hole.
    const std::int64_t len = std::max(side, extent);
    if (len < c1 - c0) {
      std::int64_t x0 = (lo + hi - len) / 2;
      // Centres the window on the hole, then slides it back inside the canvas without shrinking
      // it. For a hole from 100 to 200, a length of 400 and a canvas from 0 to 1000, the start is
      // (300 - 400) / 2 = -50, clamped to 0, so the window is 0 to 400. The enclosing test keeps
      // the clamp's lower limit below its upper one.
      x0 = std::clamp(x0, c0, c1 - len);
      out0 = static_cast<std::int32_t>(x0);
      out1 = static_cast<std::int32_t>(x0 + len);
    } else {
      out0 = static_cast<std::int32_t>(c0);
      out1 = static_cast<std::int32_t>(c1);
    }
  };
  Rect out{};
  axis(in.x0, in.x1, canvas.x0, canvas.x1, w, out.x0, out.x1);
  axis(in.y0, in.y1, canvas.y0, canvas.y1, h, out.y0, out.y1);
  return out;
}

std::expected<json::Value, EngineError> fill(Session& s, const json::Value& params) {
  // The first bad key ends the call, so a request with both a bad mode and a bad opacity is told
  // about the mode. Moving these reads changes which error callers see.
  const FillKeys keys = commands::read_keys<FillKeys>(params);
  auto contents = fill_contents(keys.contents);
  if (!contents) return std::unexpected(std::move(contents.error()));
  auto mode = fill_mode(keys.mode);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto opacity = fill_opacity(keys.opacity);
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  auto preserve = fill_flag(keys.preserve_transparency, false);
  if (!preserve) return std::unexpected(std::move(preserve.error()));
  // The keys that only some contents use are refused for a value of another type whatever
  // the contents, never read as left out: "scale" a number, "state" a history index (the
  // history contents judge its value), "colorAdaptation" a boolean (Content-Aware checks
  // its selection first, so it reads its flag where it always has).
  if (const json::Value* v = keys.scale.value)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Number, "scale", *v))
      return std::unexpected(fill_bad(*why));
  // For history contents this check is left out, because fill_history_doc judges the value itself
  // and words its own message.
  if (const json::Value* v = keys.state.value; v != nullptr && *contents != "history")
    if (auto why = commands::type_refusal(commands::ParamField::Kind::U64, "state", *v))
      return std::unexpected(fill_bad(*why));
  if (*contents != "contentAware")
    if (auto adapt = fill_flag(keys.color_adaptation, true); !adapt) return std::unexpected(std::move(adapt.error()));
  auto plane = commands::plane_target(s, kFillId, keys.target);
  if (!plane) return std::unexpected(std::move(plane.error()));
  const channel_cmds::Target target = channel_cmds::target_of(s, *plane);
  std::optional<LayerId> layer;
  // Only pixels and masks belong to a layer. For the other targets `layer` stays empty and the
  // "layer" key is not looked at, so a wrong one there raises no error.
  if (target.kind == channel_cmds::Target::Kind::Pixels || target.kind == channel_cmds::Target::Kind::Mask) {
    std::optional<LayerId> given;
    if (const json::Value* v = keys.layer.value; v != nullptr && !v->is_null()) {
      if (const json::Number* n = v->if_number(); n != nullptr && n->is_integer() && n->as_u64())
        given = LayerId{{*n->as_u64()}};
      // A "layer" that is no id names no layer: refused, never read as the active one.
      else
        return std::unexpected(fill_bad("no such layer"));
    }
    auto id = commands::layer_or_active(s, given);
    if (!id) return std::unexpected(std::move(id.error()));
    layer = *id;
  }
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The shared pointer is copied so that the document stays alive for as long as `doc`,
  // `selection` and the planes read from it are in use here.
  const std::shared_ptr<const Document> current = st->doc;
  const Document& doc = *current;

  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* selection = doc.selection ? &*doc.selection : nullptr;
  const Rect bounds = selection != nullptr ? selection->content_bounds() : canvas;
  json::Object result{{"contents", json::Value(*contents)}};
  // A fill that would pass the memory limit is refused before it starts, as a filter's run
  // is: the filled tiles are new beside the ones the undo history keeps. An opaque Normal
  // colour at full opacity over the whole canvas is the exception: its tiles all share one.
  const std::string_view name = *contents;
  const bool colour = name == "foreground" || name == "background" || name == "black" || name == "gray" ||
                      name == "white" || name == "color";
  // Needed only for the alpha test below; the source is built separately further down. For black,
  // gray and white this holds the foreground colour, which does no harm, as the test skips those
  // names: their sources have alpha 1.
  const Rgba chosen = name == "background" ? s.tool.background
                      : name == "color"    ? (keys.color ? commands::color_value(*keys.color, s.tool.foreground)
                                                         : s.tool.foreground)
                                           : s.tool.foreground;
  const bool one_shared_tile = colour && selection == nullptr && *mode == BlendMode::Normal && *opacity >= 1.0f &&
                               !*preserve && ((name != "foreground" && name != "background" && name != "color") ||
                                              chosen[3] >= 1.0f);
  if (const Rect area = Rect::intersect(bounds, canvas); !area.is_empty() && !one_shared_tile) {
    // A target that cannot be read is not refused here, as there is no size to reckon with; the
    // job resolves the target again and returns the error then.
    auto plane = channel_cmds::read_target_surface(doc, layer, target);
    if (plane && *plane != nullptr) {
      const std::uint64_t pixels = std::uint64_t(area.width()) * std::uint64_t(area.height());
      // If the byte count cannot be computed, the largest value stands in for it, so the request
      // is weighed as too big and not as free.
      const std::uint64_t need = allocation::rewritten_tile_bytes(pixels, (*plane)->format.bytes_per_pixel())
                                     .value_or(std::numeric_limits<std::uint64_t>::max());
      const allocation::Rewritten old{*plane, pixels * (*plane)->format.bytes_per_pixel()};
      if (auto fits = allocation::room_for_edit(s, "Fill", need, old); !fits)
        return std::unexpected(std::move(fits.error()));
    }
  }

  // A starting value only. For content-aware contents it stays in place until the job replaces it
  // with the synthesised pixels; the other contents set it below.
  FillSource source{FillSource::Solid{s.tool.foreground}};
  std::shared_ptr<const Document> history_doc;  // kept alive while its plane is read
  std::optional<ContentAwarePlan> plan;         // contents "contentAware": made in the job
  if (name == "foreground") {
    source.value = FillSource::Solid{s.tool.foreground};
  } else if (name == "background") {
    source.value = FillSource::Solid{s.tool.background};
  } else if (name == "color") {
    source.value = FillSource::Solid{keys.color ? commands::color_value(*keys.color, s.tool.foreground) : s.tool.foreground};
  } else if (name == "black") {
    source.value = FillSource::Solid{Rgba{0.0f, 0.0f, 0.0f, 1.0f}};
  } else if (name == "gray") {
    source.value = FillSource::Solid{Rgba{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f}};
  } else if (name == "white") {
    source.value = FillSource::Solid{Rgba{1.0f, 1.0f, 1.0f, 1.0f}};
  } else if (name == "pattern") {
    auto made = fill_pattern_source(s, doc, params, result);
    if (!made) return std::unexpected(std::move(made.error()));
    source = std::move(*made);
  } else if (name == "history") {
    auto hist = fill_history_doc(*st, keys.state);
    if (!hist) return std::unexpected(std::move(hist.error()));
    history_doc = std::move(*hist);
    // The layer is looked up in the old document by the id it has today. If it did not exist in
    // that state, or had no such plane, the command is refused instead of filling with something
    // else.
    auto plane = history_doc != nullptr ? channel_cmds::read_target_surface(*history_doc, layer, target)
                                        : std::expected<const Surface*, EngineError>(nullptr);
    if (!plane || *plane == nullptr)
      return std::unexpected(
          EngineError::failed("the target did not exist (as pixels, a mask or a channel) in that history state"));
    source = surface_source(**plane);
  } else {
    auto made = fill_content_aware_plan(ContentAwareIn{doc, target, layer, keys});
    if (!made) return std::unexpected(std::move(made.error()));
    plan = *made;
  }

  const Rect rect = Rect::intersect(bounds, canvas);
  // A selection wholly outside the canvas is a success that changes nothing: the answer is
  // returned and no edit job is started. Content-aware contents do not get this far, since their
  // plan refuses that case.
  if (rect.is_empty()) return json::Value(std::move(result));
  const BlendOptions blend_base{*opacity, *mode, *preserve, name == "history"};
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job: the content-aware synthesis (its cancel read as it
  // goes), then the blend into the target plane in bands, the cancel read between them.
  return jobs::edit_job(
      s, "Fill",
      [plan, source = std::move(source), history_doc, layer, target, rect, blend_base](
          Document& d, JobCtx& ctx) mutable -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Fill";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (plan) {
          // Layer and selection are looked up again in the job's own document; the pointers fill
          // used belong to the document it read and must not be carried in here.
          const Layer* l = layer ? d.layer(*layer) : nullptr;
          const Surface* pixels = l != nullptr ? l->surface() : nullptr;
          if (pixels == nullptr || !d.selection)
            return std::unexpected(EngineError::failed("Content-Aware fill needs a pixel layer"));
          // The synthesis carries the progress up to 0.9, the blend the rest.
          const Interrupt stop{[ctx] { return ctx.is_cancelled(); },
                               [ctx](float f) { ctx.progress(kLabel, 0.9f * f); }};
          auto made = plan->synth(
              ContentAwareRequest{*pixels, *d.selection, plan->window, plan->color_adaptation, plan->seed, stop});
          if (!made) return std::unexpected(std::move(made.error()));
          source = std::move(*made);
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.9f);
        // Conversions into and out of the document's CMYK inks use its profile.
        const Restore cmyk = install_cmyk_space(CmykSpace::for_profile(d.icc_profile));
        auto plane = channel_cmds::target_surface(d, layer, target);
        if (!plane) return std::unexpected(std::move(plane.error()));
        BlendOptions blend = blend_base;
        if (target.kind == channel_cmds::Target::Kind::Pixels && layer)
          blend.preserve_transparency |= d.effective_locks(*layer).transparency;
        // A null mask means that there is no selection, in which case `rect` is the whole canvas.
        const Surface* mask = d.selection ? &*d.selection : nullptr;
        // The blend's bands carry the rest of the progress; the cancel is read between them.
        const Interrupt bands{[ctx] { return ctx.is_cancelled(); },
                              [ctx](float f) { ctx.progress(kLabel, 0.9f + 0.1f * f); }};
        if (auto b = blend_into(**plane, rect, source, mask, blend, bands); !b)
          return std::unexpected(std::move(b.error()));
        (*plane)->prune();
        // A cancel that arrives after the last band still ends the job with an error instead of
        // true, although the blend has finished by then.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [result = std::move(result)](bool) { return CommandResult(json::Value(result)); });
}

// The schema is taken from FillKeys, so a key the handler starts to read must also be listed in
// FillKeys::fields to be filled in by read_keys and described to callers.
std::vector<commands::CoreEntry> core_rows() {
  return {
      {4, commands::with_schema<FillKeys>(CommandSpec{kFillId, "Fill…", kFillMenu, {}, commands::has_pixel_or_channel,
                                                      fill, "Shift+F5", true, nullptr,
                                                      kFill | kFadeable | kAimsAtMask | kFollowsChannelTarget})},
  };
}

}  // namespace brevanto::fill_cmds
