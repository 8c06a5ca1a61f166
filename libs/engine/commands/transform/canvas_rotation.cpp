// Image Rotation › Arbitrary, the mode family's rotation row (mode/mode_cmds.hpp): the whole
// canvas turned by any angle about its centre onto a canvas that holds the turned image.
// Layers, masks, channels, the selection, the document marks and the colour samplers
// follow; guides go; the Background layer's new corners take the background colour. It
// lives beside the layer transforms and one-channel warps it drives, since those sit above
// the mode family in the include order (the image family, which includes the mode family,
// is below the transforms).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "algo/transform/warp.hpp"
#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/mode_records.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mode_cmds {

namespace {

constexpr std::string_view kRotateId = "image.rotation.arbitrary";

EngineError rotate_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() + "); the document was not changed");
}

json::Value canvas_size(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return json::Value(json::Object{{"width", json::Value()}, {"height", json::Value()}});
  return json::Value(json::Object{{"width", json::Value(static_cast<long long>(st->doc->width))},
                                  {"height", json::Value(static_cast<long long>(st->doc->height))}});
}

// The turned Background: the canvas filled with the background colour, the warped pixels
// composited over it tile by tile. The fill is one solid block shared by every whole tile
// and the composite visits only the warped surface's stored tiles, so no buffer larger
// than a tile is made however large the canvas.
std::expected<Surface, EngineError> background_over(const PixelFormat& format, std::span<const float> fill,
                                                    const Surface& warped, const Rect& canvas,
                                                    const Interrupt& interrupt) {
  Surface out(format);
  out.fill_rect(canvas, fill);
  std::vector<Rect> tiles;
  for (const auto& [coord, tile] : warped.tiles) {
    const Rect r = Rect::intersect(Rect{coord.x * kTileSize, coord.y * kTileSize, (coord.x + 1) * kTileSize,
                                        (coord.y + 1) * kTileSize},
                                   canvas);
    if (!r.is_empty()) tiles.push_back(r);
  }
  const std::size_t c = format.channels(), sc = warped.format.channels();
  // A chunk of tiles is blended on the pool (reads only) and then written in order.
  constexpr std::size_t kChunk = 64;
  for (std::size_t first = 0; first < tiles.size(); first += kChunk) {
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    const std::size_t count = std::min(kChunk, tiles.size() - first);
    std::vector<std::expected<std::vector<float>, AllocationError>> blended(count, std::vector<float>{});
    parallel::for_each_index(count, 1, [&](std::size_t k) {
      const Rect& r = tiles[first + k];
      auto d = out.try_read_region(r);
      auto s = warped.try_read_region(r);
      if (!d || !s) {
        blended[k] = std::unexpected(d ? s.error() : d.error());
        return;
      }
      const std::size_t n = d->size() / c;
      for (std::size_t i = 0; i < n; ++i) {
        float* dp = d->data() + i * c;
        const float* sp = s->data() + i * sc;
        const float f = sp[sc - 1], hd = dp[c - 1];
        const float l = f + hd * (1.0f - f);
        if (l > 0.0f)
          for (std::size_t k2 = 0; k2 + 1 < c; ++k2) dp[k2] = (f * sp[k2] + (1.0f - f) * hd * dp[k2]) / l;
        dp[c - 1] = l;
      }
      blended[k] = std::move(*d);
    });
    for (std::size_t k = 0; k < count; ++k) {
      if (!blended[k]) return std::unexpected(rotate_memory(blended[k].error()));
      if (auto w = out.try_write_region(tiles[first + k], *blended[k]); !w) return std::unexpected(rotate_memory(w.error()));
    }
  }
  out.prune();
  return out;
}

// The turned canvas's size and the mapping of the turn by `angle` degrees (clockwise)
// about the centre of a W x H canvas; nothing when a side would exceed 300000 px.
struct Turn {
  double width = 0.0, height = 0.0;
  Affine affine;
  Homography h;
};

std::optional<Turn> turn_of(double angle, double W, double H) {
  const double theta = angle * std::numbers::pi / 180.0, c = std::cos(theta), sn = std::sin(theta);
  const double W2 = std::max(1.0, std::ceil(std::fabs(c) * W + std::fabs(sn) * H - 1e-6));
  const double H2 = std::max(1.0, std::ceil(std::fabs(sn) * W + std::fabs(c) * H - 1e-6));
  if (W2 > 300000.0 || H2 > 300000.0) return std::nullopt;
  const double tx = W2 / 2 - c * W / 2 + sn * H / 2, ty = H2 / 2 - sn * W / 2 - c * H / 2;
  return Turn{W2, H2, Affine{{c, sn, -sn, c, tx, ty}}, Homography{{c, -sn, tx, sn, c, ty, 0.0, 0.0, 1.0}}};
}

// The share of the turn one surface fills: the reports of its warps (each 0..1) map into
// units [first, first + 1) of `total`, passed on only when they raise the fraction.
struct Shares {
  const Interrupt& whole;
  double total = 1.0;
  float reported = 0.0f;

  void raise(double units) {
    const float at = static_cast<float>(units / total);
    if (at <= reported) return;
    reported = at;
    whole.report(at);
  }
  Interrupt unit(double first) {
    return Interrupt{whole.cancelled, [this, first](float f) { raise(first + static_cast<double>(f)); }};
  }
};

// Defined below the commands.
std::expected<json::Value, EngineError> rotate_canvas_by(Session& s, const RotateArbitraryParams& p,
                                                         const std::optional<Rect>& kept);

}  // namespace

std::expected<json::Value, EngineError> rotate_arbitrary(Session& s, const json::Value& params) {
  auto p = commands::read_params<RotateArbitraryParams>(params, kRotateId);
  if (!p) return std::unexpected(std::move(p.error()));
  return rotate_arbitrary_with(s, *p);
}

std::expected<json::Value, EngineError> rotate_arbitrary_with(Session& s, const RotateArbitraryParams& p) {
  return rotate_canvas_by(s, p, std::nullopt);
}

bool rotation_turns(const RotateArbitraryParams& p) {
  double angle = static_cast<double>(static_cast<float>(p.angle));
  if (p.direction == "ccw") angle = -angle;
  double turn = std::fmod(angle, 360.0);
  if (turn < 0) turn += 360.0;
  return !(std::fabs(turn) < 1e-9);
}

std::expected<json::Value, EngineError> rotate_arbitrary_kept(Session& s, const RotateArbitraryParams& p,
                                                              const Rect& kept) {
  return rotate_canvas_by(s, p, kept);
}

namespace {

// The turn, with the pixel layers' pixels resampled only inside `kept` when one is given and
// stored with its corner at (0, 0).
std::expected<json::Value, EngineError> rotate_canvas_by(Session& s, const RotateArbitraryParams& p,
                                                         const std::optional<Rect>& kept) {
  // The angle is read as a 32-bit float, then used in double precision.
  double angle = static_cast<double>(static_cast<float>(p.angle));
  if (!std::isfinite(angle) || std::fabs(angle) > 3600.0) return std::unexpected(bad(kRotateId, "angle out of range"));
  if (p.direction == "ccw") angle = -angle;
  else if (p.direction != "cw") return std::unexpected(bad(kRotateId, "direction `" + p.direction + "` (cw|ccw)"));
  if (!rotation_turns(p)) return canvas_size(s);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());

  const std::optional<Turn> turn_geometry = turn_of(angle, st->doc->width, st->doc->height);
  if (!turn_geometry) return std::unexpected(bad(kRotateId, "the rotated canvas is too large"));
  const Affine affine = turn_geometry->affine;
  const transform::Interp interp = transform::parse_interp(p.interpolation);
  const std::vector<float> fill = from_rgba(canvas_geom::render_format(*st->doc), s.tool.background);

  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The turn runs as an edit job on a copy of the document; the colour samplers follow the
  // canvas when the step is committed.
  return jobs::edit_job(
      s, "Rotate Canvas",
      [angle, interp, fill, kept](Document& d, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Rotate Canvas";
        ctx.progress(kLabel, 0.0f);
        const Interrupt interrupt = ctx.interrupt(kLabel);
        auto turned = turn_canvas(d, angle, interp, fill, interrupt, kept);
        if (!turned) return std::unexpected(std::move(turned.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return json::Value(json::Object{{"width", json::Value(static_cast<long long>(d.width))},
                                        {"height", json::Value(static_cast<long long>(d.height))}});
      },
      [affine](Session& s2, const json::Value&) { s2.sampler_transform = affine; },
      [](json::Value answer) { return answer; });
}

}  // namespace

std::expected<void, EngineError> turn_canvas(Document& d, double angle, transform::Interp interp,
                                             const std::vector<float>& fill, const Interrupt& interrupt,
                                             const std::optional<Rect>& kept) {
  const std::optional<Turn> turn = turn_of(angle, d.width, d.height);
  if (!turn) return std::unexpected(bad(kRotateId, "the rotated canvas is too large"));
  const Affine& affine = turn->affine;
  const Homography& h = turn->h;
  d.width = static_cast<std::uint32_t>(turn->width);
  d.height = static_cast<std::uint32_t>(turn->height);
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  const PixelFormat format = canvas_geom::render_format(d);
  // One unit of progress for each top-level layer (its masks and everything inside it),
  // each alpha channel, the Quick Mask and the selection.
  const std::size_t units =
      d.layers.size() + d.channels.size() + (d.quick_mask ? 1 : 0) + (d.selection ? 1 : 0);
  Shares shares{interrupt, static_cast<double>(std::max<std::size_t>(units, 1))};
  double unit = 0.0;
  for (Layer& l : d.layers) {
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    const Interrupt share = shares.unit(unit);
    if (l.name == "Background" && l.locks.position && l.content.kind() == LayerContent::Kind::Raster) {
      const Surface& px = l.content.get<Surface>();
      auto warped = transform_cmds::warp_surface(px, px.content_bounds(), h, interp, &share, kept, true);
      if (!warped) return std::unexpected(std::move(warped.error()));
      // With `kept` the warped pixels lie with its corner at (0, 0), and the filled canvas
      // with them.
      Rect filled = canvas;
      if (kept) {
        const Rect in = Rect::intersect(canvas, *kept);
        filled = in.is_empty() ? Rect{} : Rect{in.x0 - kept->x0, in.y0 - kept->y0, in.x1 - kept->x0, in.y1 - kept->y0};
      }
      auto turned = background_over(format, fill, *warped, filled, interrupt);
      if (!turned) return std::unexpected(std::move(turned.error()));
      l.content.get<Surface>() = std::move(*turned);
      if (l.mask) {
        auto m = transform_cmds::warp_gray(l.mask->surface, h, interp, share);
        if (!m) return std::unexpected(std::move(m.error()));
        l.mask->surface = std::move(*m);
      }
    } else {
      const Locks locks = l.locks;
      l.locks.position = l.locks.all = false;
      auto done = transform_cmds::transform_layer(nullptr, Locks{}, l, h, affine, interp, share, kept);
      l.locks = locks;
      if (!done) return std::unexpected(std::move(done.error()));
      // An unlinked mask stays on the canvas when its layer moves alone; the canvas turns
      // with everything on it, the masks of the layers inside a group too (walked from a
      // work list: groups nest without bound).
      std::vector<Layer*> walk{&l};
      while (!walk.empty()) {
        Layer* at = walk.back();
        walk.pop_back();
        if (at->mask && !at->mask->linked) {
          auto m = transform_cmds::warp_gray(at->mask->surface, h, interp, share);
          if (!m) return std::unexpected(std::move(m.error()));
          at->mask->surface = std::move(*m);
        }
        if (auto* g = at->content.get_if<LayerContent::Group>())
          for (Layer& child : g->children) walk.push_back(&child);
      }
    }
    // transform_layer moved the content's own geometry (paths, text, placements); the
    // rest follows here.
    canvas_geom::transform_layer_geometry(l, affine, false, d.resolution);
    shares.raise(++unit);
  }
  canvas_geom::transform_doc_marks(d, affine);
  for (AlphaChannel& ch : d.channels) {
    auto w = transform_cmds::warp_gray(ch.surface, h, interp, shares.unit(unit));
    if (!w) return std::unexpected(std::move(w.error()));
    ch.surface = std::move(*w);
    shares.raise(++unit);
  }
  if (d.quick_mask) {
    auto w = transform_cmds::warp_gray(d.quick_mask->surface, h, interp, shares.unit(unit));
    if (!w) return std::unexpected(std::move(w.error()));
    d.quick_mask->surface = std::move(*w);
    shares.raise(++unit);
  }
  if (d.selection) {
    auto w = transform_cmds::warp_gray(*d.selection, h, transform::Interp::Bilinear, shares.unit(unit));
    if (!w) return std::unexpected(std::move(w.error()));
    if (Rect::intersect(w->content_bounds(), canvas).is_empty()) d.selection.reset();
    else d.selection = std::move(*w);
  }
  const Document snapshot = d;
  canvas_geom::refresh(snapshot, d.layers, true);
  d.guides.horizontal.clear();
  d.guides.vertical.clear();
  if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
  shares.raise(shares.total);
  return {};
}

}  // namespace brevanto::mode_cmds
