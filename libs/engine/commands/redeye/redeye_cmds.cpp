/*
 * Turns a parameter object into a list of clicks, a pupil size and a darkening strength, then
 * corrects one window per click. All checks on the numbers come first; only then is the target
 * plane resolved and a single session edit opened. Inside the edit the clicks share one surface,
 * and each window is read as RGBA, corrected, weighed by the selection, compared with its original
 * and written back in the surface's own format. The summed pixel count decides whether the edit
 * succeeds, and the joined windows become the reported damage.
 */
#include "engine/commands/redeye/redeye_cmds.hpp"
#include "engine/commands/params/targets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "algo/redeye/redeye.hpp"
#include "base/numeric.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::redeye_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using Px = std::array<float, 4>;

constexpr std::string_view kId = "paint.redEye";
constexpr std::string_view kLabel = "Red Eye";
constexpr float kDefault = 50.0f;
// Serves as two thresholds in correct_window: the smallest colour change that counts, and the
// alpha up to which a pixel is treated as transparent.
constexpr float kSame = 0.00001f;

// The keys as given: each number is checked by the handler's own rules and texts, so a
// value of the wrong type is refused rather than taken as its default.
struct RedEyeRecord {
  // Kept as optional raw values so the handler can tell a missing key from a null and from a value
  // of another type, and can quote the value in its refusal.
  std::optional<json::Value> x, y, points, pupil_size, darken;
  std::optional<LayerId> layer;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(
         Param{
             .key = "x", .shown = "px", .own_type_rule = true, .takes = record::json_type::number},
         self.x)
        .opt(Param{.key = "y",
                   .shown = "px",
                   .own_type_rule = true,
                   .takes = record::json_type::number},
             self.y);
    v.opt(Param{.key = "points",
                .shown = "[[x,y],…] (at most 64)",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.points);
    v.opt(Param{.key = "pupilSize",
                .min = 1,
                .max = 100,
                .shown = "1..100=50",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.pupil_size);
    v.opt(Param{.key = "darken",
                .min = 0,
                .max = 100,
                .shown = "0..100=50",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.darken);
    v.opt("layer", self.layer).hidden("target", self.target);
  }
};

// The 64 and the two 50s repeat kMaxClicks and kDefault by hand, here, in the field texts above
// and in the message of clicks(), so a change to either constant has to be carried to those
// places.
constexpr std::string_view kSummary =
    R"~({"x":px, "y":px} | {"points":[[x,y],…] (at most 64)},"pupilSize":1..100=50,"darken":0..100=50,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i} → {"damage":[x,y,w,h], "pixels":n})~";

EngineError bad_params(std::string_view message) { return EngineError::invalid_params(kId, message); }

// A finite double as a 32-bit float; beyond the float range an infinity of its sign.
float to_f32(double v) {
  // The limits are tested in double precision because converting a double outside the float range
  // is undefined behaviour. 1e39, for example, becomes infinity, which the window test in red_eye
  // then refuses for a pupil size.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Gives nothing for a value that is not a JSON number as well as for a number that is not finite,
// so callers need only one refusal for both.
std::optional<double> finite_number(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr || !std::isfinite(n->as_f64())) return std::nullopt;
  return n->as_f64();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // An overflow needs both operands to have the same sign, so the sign of b alone tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

json::Value damage_value(const Rect& r) {
  const bool empty = r.is_empty();
  // The subtraction is done in 64 bits because the distance between two 32-bit edges may not fit
  // in 32. An empty rectangle is reported as [0,0,0,0] whatever its corners hold.
  const auto side = [&](std::int32_t lo, std::int32_t hi) {
    return empty ? 0 : std::max<std::int64_t>(std::int64_t{hi} - lo, 0);
  };
  return json::Value(json::Array{json::Value(static_cast<long long>(empty ? 0 : r.x0)),
                                 json::Value(static_cast<long long>(empty ? 0 : r.y0)),
                                 json::Value(static_cast<long long>(side(r.x0, r.x1))),
                                 json::Value(static_cast<long long>(side(r.y0, r.y1)))});
}

struct Corrected {
  Rect damage{};
  std::uint32_t pixels = 0;
};

// Corrects one click's window of `target` in place; the changed pixels' count, or 0.
std::uint32_t correct_window(Surface& target, const Rect& window, const Click& click, float pupil, float darken,
                             const Surface* selection, bool keep_transparent) {
  // The window must not be empty: a negative side would turn into a huge unsigned size. The caller
  // skips empty windows before calling.
  const std::size_t w = static_cast<std::size_t>(window.x1 - window.x0);
  const std::size_t h = static_cast<std::size_t>(window.y1 - window.y0);
  std::vector<Px> corrected(w * h);
  target.read_rgba_into(window, corrected);
  // The untouched copy is needed three times below: as the base of the selection blend, to restore
  // transparent pixels, and to find out which pixels really changed.
  const std::vector<Px> original = corrected;
  if (redeye::apply(corrected, w, h, click[0], click[1], window.x0, window.y0, pupil, darken) == 0) return 0;
  if (selection != nullptr) {
    const std::vector<float> cover = selection->read_region(window);
    // Coverage is the first channel of each selection pixel, so the index steps by the selection's
    // own channel count.
    const std::size_t stride = selection->channels();
    for (std::size_t i = 0; i < w * h; ++i) {
      const float c = std::clamp(cover[i * stride], 0.0f, 1.0f);
      Px& p = corrected[i];
      const Px& o = original[i];
      if (c >= 1.0f) continue;
      // Written as a negated comparison so that a NaN coverage also restores the original pixel
      // instead of spreading into the colour.
      if (!(c > 0.0f)) {
        p = o;
        continue;
      }
      // Moves from the original towards the correction by the coverage: with 0.8 before, 0.2
      // corrected and coverage 0.5 the result is 0.8 + 0.5 * (0.2 - 0.8) = 0.5.
      for (std::size_t ch = 0; ch < 3; ++ch) p[ch] = o[ch] + c * (p[ch] - o[ch]);
      p[3] = o[3];
    }
  }
  // Has to run before the comparison below, so that a restored transparent pixel is neither
  // counted nor written.
  if (keep_transparent)
    for (std::size_t i = 0; i < w * h; ++i)
      if (original[i][3] <= kSame) corrected[i] = original[i];
  // A pixel is counted once, at the first of its three colour values that moved by more than
  // kSame. Alpha is not compared, and a shift of 0.000005 leaves the pixel as it was.
  std::vector<std::uint8_t> changed(w * h, 0);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < w * h; ++i)
    for (std::size_t ch = 0; ch < 3; ++ch)
      if (std::fabs(corrected[i][ch] - original[i][ch]) > kSame) {
        changed[i] = 1;
        ++count;
        break;
      }
  if (count == 0) return 0;
  // Only the changed pixels are rewritten, in the surface's own format, each keeping its
  // stored alpha.
  const PixelFormat format = target.format;
  const std::size_t channels = format.channels();
  // Read a second time in the stored format, so that unchanged pixels go back with the samples
  // just read and not with values converted to RGBA and back.
  std::vector<float> samples = target.read_region(window);
  std::vector<float> converted(channels);
  for (std::size_t i = 0; i < w * h; ++i) {
    if (changed[i] == 0) continue;
    from_rgba_into(format, corrected[i], converted);
    // Alpha is the last channel of a format that has one, so leaving out the last sample keeps the
    // stored alpha: three of four samples are copied for a four-channel format with alpha.
    const std::size_t colour = format.alpha ? channels - 1 : channels;
    std::copy_n(converted.begin(), colour, samples.begin() + static_cast<std::ptrdiff_t>(i * channels));
  }
  target.write_region(window, samples);
  return count;
}

}  // namespace

std::optional<std::string> enabled(const Session& s) {
  if (std::optional<std::string> refused = commands::has_paintable(s)) return refused;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  // Tested before the layer because a targeted plane needs neither an active layer nor one that is
  // unlocked.
  if (channel_cmds::targeted_plane(s)) return std::nullopt;
  if (st->active_layer) {
    const Locks locks = st->doc->effective_locks(*st->active_layer);
    if (locks.pixels || locks.all) {
      const Layer* l = st->doc->layer(*st->active_layer);
      return "the layer \"" + (l != nullptr ? l->name : std::string("layer")) + "\" is locked";
    }
    return std::nullopt;
  }
  return std::string("no active layer");
}

std::expected<float, EngineError> num(const std::optional<json::Value>& value, std::string_view key) {
  if (!value) return kDefault;
  // A value that is present but null is not the same as a missing key: it does not get the default
  // but falls through to the refusal.
  if (const std::optional<double> n = finite_number(*value)) return to_f32(*n);
  return std::unexpected(bad_params("`" + std::string(key) + "` must be a finite number (got " +
                                    json::write_compact(*value) + ")"));
}

std::expected<std::vector<Click>, EngineError> clicks(const json::Array& points) {
  if (points.empty()) return std::unexpected(bad_params("`points` is empty"));
  if (points.size() > kMaxClicks) return std::unexpected(bad_params("at most 64 points"));
  std::vector<Click> out;
  out.reserve(points.size());
  for (const json::Value& p : points) {
    const json::Array* xy = p.if_array();
    std::optional<double> x, y;
    // An element of the wrong shape leaves both coordinates empty, so it ends in the same refusal
    // as a pair holding something other than finite numbers.
    if (xy != nullptr && xy->size() == 2) {
      x = finite_number((*xy)[0]);
      y = finite_number((*xy)[1]);
    }
    if (!x || !y) return std::unexpected(bad_params("bad point " + json::write_compact(p) + " (want [x, y])"));
    // Rounds down rather than towards zero, so 12.9 gives pixel 12 and -0.5 gives pixel -1,
    // outside the canvas, instead of pixel 0.
    out.push_back({sat_i32(std::floor(*x)), sat_i32(std::floor(*y))});
  }
  return out;
}

std::int32_t half_size(float pupil_size) {
  // In double precision: 1.2f * 100 rounds up to 120.0000076 in single precision, whose
  // ceiling would widen the largest window past 259 pixels for no pupil it can hold.
  const double r = std::clamp(1.2 * static_cast<double>(pupil_size) + 4.0, 8.0, 128.0);
  // Size 1 gives a radius of 5.2, raised to 8, hence 13. Size 100 gives 124, hence 129 and a
  // window side of 2 * 129 + 1 = 259, so sizes up to 100 stay below the upper bound of 128.
  return static_cast<std::int32_t>(std::ceil(r)) + 5;
}

std::expected<json::Value, EngineError> red_eye(Session& s, const json::Value& params) {
  auto p = commands::read_params<RedEyeRecord>(params, kId, true);
  if (!p) return std::unexpected(std::move(p.error()));

  // 1. The clicks. A key given as another type is refused as when it is alone, even where
  // another key decides (the points win over `x`,`y`).
  if (p->points && !p->points->is_null() && p->points->if_array() == nullptr)
    return std::unexpected(bad_params("missing `x`,`y` or `points`"));
  // A null passes this test: it is ignored when `points` decides, and refused further down when
  // the click has to come from `x` and `y`.
  const auto not_a_number = [](const std::optional<json::Value>& v) {
    return v && !v->is_null() && v->if_number() == nullptr;
  };
  if (not_a_number(p->x) || not_a_number(p->y))
    return std::unexpected(bad_params("`x` and `y` must be finite numbers"));
  std::vector<Click> points;
  if (const json::Array* list = p->points ? p->points->if_array() : nullptr) {
    auto read = clicks(*list);
    if (!read) return std::unexpected(std::move(read.error()));
    points = std::move(*read);
  } else if (p->x || p->y) {
    // When just one of the two keys is given, the other stays empty and the refusal is the one
    // about finite numbers, not the one about missing keys.
    const std::optional<double> x = p->x ? finite_number(*p->x) : std::nullopt;
    const std::optional<double> y = p->y ? finite_number(*p->y) : std::nullopt;
    if (!x || !y) return std::unexpected(bad_params("`x` and `y` must be finite numbers"));
    points.push_back({sat_i32(std::floor(*x)), sat_i32(std::floor(*y))});
  } else {
    return std::unexpected(bad_params("missing `x`,`y` or `points`"));
  }

  // 2. and 3. The numbers, and the pupil window limit on the size as given.
  const auto pupil_given = num(p->pupil_size, "pupilSize");
  if (!pupil_given) return std::unexpected(pupil_given.error());
  const auto darken_given = num(p->darken, "darken");
  if (!darken_given) return std::unexpected(darken_given.error());
  // Works on the size before it is clamped. 200 gives a reach of 249 and a side of 499, which
  // passes and is then held to 100; 300 gives 369 and 739, which is refused. The absolute value
  // makes a large negative size fail too: -300 reaches 361.
  const float reach = std::fabs(1.2f * *pupil_given + 4.0f) + 5.0f;
  if (!(std::isfinite(reach) && reach <= 512.0f && std::ceil(2.0f * reach + 1.0f) <= 512.0f))
    return std::unexpected(bad_params("pupil window is larger than 512² px"));

  // 4. and 5.
  const float pupil = std::clamp(*pupil_given, 1.0f, 100.0f);
  // Darkening has no refusal for its range: 250 becomes 100, and so does a number that to_f32
  // turned into infinity.
  const float darken = std::clamp(*darken_given, 0.0f, 100.0f);
  const std::int32_t half = half_size(pupil);

  // Checked after the parameters, so a bad number is reported as such even when no document is
  // open.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = commands::plane_refusal(s, kId, p->target)) return std::unexpected(std::move(*refused));
  const channel_cmds::Target plane = channel_cmds::target_of(s, p->target);

  auto done = s.edit(kLabel, [&](Document& doc, std::optional<LayerId>& active) -> std::expected<Corrected, EngineError> {
    // A layer named in the parameters goes before the active one, and the active layer itself is
    // left as it is.
    const std::optional<LayerId> layer = p->layer ? p->layer : active;
    auto surface = channel_cmds::target_surface(doc, layer, plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    Surface& target = **surface;
    // Locked transparency matters just for a layer's own pixels; for the other kinds of target the
    // flag stays false.
    const bool keep_transparent =
        layer && plane.kind == channel_cmds::Target::Kind::Pixels && doc.effective_locks(*layer).transparency;
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    const Rect canvas = image_cmds::canvas_rect(doc);
    Corrected out;
    for (const Click& c : points) {
      // The far edges are exclusive, so the extra 1 keeps the click in the middle: a click at 100
      // with half-size 69 spans 31 up to 170, which is 139 pixels. The sums are made in 64 bits
      // because a saturated click may lie at the end of the 32-bit range.
      const Rect window{clamp_i32(std::int64_t{c[0]} - half), clamp_i32(std::int64_t{c[1]} - half),
                        clamp_i32(std::int64_t{c[0]} + half + 1), clamp_i32(std::int64_t{c[1]} + half + 1)};
      const std::int64_t area =
          window.is_empty() ? 0 : (std::int64_t{window.x1} - window.x0) * (std::int64_t{window.y1} - window.y0);
      // Measured before clipping to the canvas. With a half-size of at most 129 the area is at
      // most 259 * 259 = 67,081, so the limit begins to matter if half_size is made to return
      // more.
      if (area <= 0 || area > kMaxWindowPixels) return std::unexpected(bad_params("pupil window is larger than 512² px"));
      const Rect clipped = Rect::intersect(window, canvas);
      // A click whose window misses the canvas is passed over, so the other clicks still count. If
      // none of them changes a pixel, the total stays 0 and the edit fails below.
      if (clipped.is_empty()) continue;
      const std::uint32_t n = correct_window(target, clipped, c, pupil, darken, selection, keep_transparent);
      // Counts are added per click, so a pixel changed by two overlapping windows is counted
      // twice. The sum stops at the 32-bit maximum instead of wrapping round to a small number or
      // 0.
      out.pixels = static_cast<std::uint32_t>(
          std::min<std::int64_t>(saturating_add(out.pixels, n), std::numeric_limits<std::uint32_t>::max()));
      // Grows by the whole clipped window, even when this click changed nothing, so the damage can
      // be larger than the area of changed pixels.
      out.damage = Rect::union_(out.damage, clipped);
    }
    if (out.pixels == 0) return std::unexpected(EngineError::failed("no red-eye pixels near the click"));
    return out;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Set after the edit has succeeded, on a state fetched anew instead of a pointer held across the
  // edit.
  if (DocState* st = s.active_state(); st != nullptr) st->damage = Damage::area(done->damage);
  return json::Value(json::Object{{"damage", damage_value(done->damage)},
                                  {"pixels", json::Value(static_cast<unsigned long long>(done->pixels))}});
}

std::vector<CommandSpec> specs() {
  CommandSpec row{.id = kId,
                  .label = kLabel,
                  .menu = {},
                  .params = kSummary,
                  .enabled = enabled,
                  .run = red_eye,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = kFadeable | kFollowsChannelTarget};
  // The schema comes from RedEyeRecord while the text stays kSummary, which shows `x`,`y` and
  // `points` as alternatives; the record lists them as separate optional keys.
  return {commands::with_summary(commands::with_schema<RedEyeRecord>(row), kSummary)};
}

}  // namespace brevanto::redeye_cmds
