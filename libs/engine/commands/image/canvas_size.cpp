// Canvas Size and the whole-pixel move of a document it shares with Crop and Trim.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "algo/resample/resample.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::image_cmds {

namespace {

// Turns a canvas size request into a new size, a whole-pixel offset and a fill colour, then
// applies them to the document inside an edit job. The offset comes from the size change and the
// anchor, and is worked out before the job starts, so the job captures plain values and needs no
// session. Inside the job the order matters: the content is shifted, the new size is set, the
// layers are refreshed against it, and last the background layer is filled or unlocked. The shift
// tests its surfaces before it changes one, so a refusal leaves the document as it was.
constexpr std::string_view kCanvasSize = "image.canvasSize";

// The horizontal and vertical anchor factors of an anchor name.
std::pair<double, double> anchor_factors(std::string_view a) {
  // Corner names carry a capital, as in "topLeft", while the plain sides are matched whole. A name
  // that matches neither side, such as "top" or an unknown one, gets 0.5 and stays centred.
  const double h = a.contains("Left") || a == "left"     ? 0.0
                   : a.contains("Right") || a == "right" ? 1.0
                                                         : 0.5;
  const double v = a.starts_with("top") ? 0.0 : a.starts_with("bottom") ? 1.0 : 0.5;
  return {h, v};
}

// "#rrggbb" read pair by pair: leading '#' skipped, a missing or unreadable pair is 0.
float hex_pair(std::string_view t, std::size_t at) {
  if (t.size() < at + 2) return 0.0f;
  int v = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = t[i];
    const int d = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    // One bad digit zeroes its own pair only: "#12zz56" loses green but keeps red and blue.
    if (d < 0) return 0.0f;
    v = v * 16 + d;
  }
  return float(v) / 255.0f;
}

std::array<float, 4> extension_color(const Session& s, std::string_view name) {
  if (name == "foreground") return s.tool.foreground;
  if (name == "white") return {1, 1, 1, 1};
  if (name == "black") return {0, 0, 0, 1};
  if (name == "transparent") return {0, 0, 0, 0};
  if (name.starts_with("#")) {
    // A name of nothing but '#' has no first other character, and substr(npos) would throw.
    // Starting at the end gives an empty text instead, so the three pairs read 0 and the colour is
    // opaque black. Three-digit forms are not expanded: "#f00" reads "f0" as 240/255 red, then 0
    // and 0.
    const std::string_view t = name.substr(name.find_first_not_of('#') == std::string_view::npos
                                               ? name.size()
                                               : name.find_first_not_of('#'));
    return {hex_pair(t, 0), hex_pair(t, 2), hex_pair(t, 4), 1.0f};
  }
  // Unrecognised names also end here, so a misspelt colour gives the background colour, not an
  // error.
  return s.tool.background;
}

// Canvas Size's new size, anchor factors and extension colour from its record.
struct CanvasRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The share of the size change that goes before the old content: 0 keeps it at the left or top
  // edge, 1 at the right or bottom.
  double h = 0.5;
  double v = 0.5;
  std::array<float, 4> color{};
};

CanvasRequest request_of(const Session& s, const CanvasSizeParams& p, std::uint32_t old_w, std::uint32_t old_h) {
  CanvasRequest r;
  // A missing side means no change in both modes: a delta of 0 when relative, the old side
  // otherwise. From 800, a width of 200 gives 1000 when relative and 200 when not.
  r.width = clamp_side(p.relative ? old_w + p.width.value_or(0.0) : p.width.value_or(old_w));
  r.height = clamp_side(p.relative ? old_h + p.height.value_or(0.0) : p.height.value_or(old_h));
  std::tie(r.h, r.v) = anchor_factors(p.anchor);
  r.color = extension_color(s, p.extension_color);
  return r;
}

}  // namespace

std::expected<void, EngineError> translate_doc(Document& doc, std::string_view id, std::int64_t dx,
                                               std::int64_t dy) {
  if (dx == 0 && dy == 0) return {};
  const auto refusal = [&] {
    return std::unexpected(EngineError::invalid_params(
        id, "moving the document by (" + std::to_string(dx) + ", " + std::to_string(dy) +
                ") would push its pixels outside the 32-bit coordinate range"));
  };
  // Bounding the offsets first keeps the 64-bit sums below from overflowing and makes the later
  // casts to 32 bits exact.
  if (!fits_i32(dx) || !fits_i32(dy)) return refusal();
  bool fits = true;
  const auto check = [&](const Surface& s) {
    // Each test overwrites the flag, so without this exit a later surface that fits would hide an
    // earlier one that doesn't.
    if (!fits) return;
    const Rect b = s.content_bounds();
    if (b.is_empty()) return;
    fits = fits_i32(b.x0 + dx) && fits_i32(b.x1 + dx) && fits_i32(b.y0 + dy) && fits_i32(b.y1 + dy);
  };
  // The surfaces tested here must stay the same set as those moved below; one moved untested could
  // leave the 32-bit range.
  for_each_surface(doc.layers, true, [&](Surface& s, bool) { check(s); });
  for (const AlphaChannel& ch : doc.channels) check(ch.surface);
  if (doc.quick_mask) check(doc.quick_mask->surface);
  if (doc.selection) check(*doc.selection);
  if (!fits) return refusal();

  const auto x = static_cast<std::int32_t>(dx), y = static_cast<std::int32_t>(dy);
  const auto move = [&](Surface& s) { s = resample::translate_surface(s, x, y); };
  for_each_surface(doc.layers, true, [&](Surface& s, bool) { move(s); });
  for (AlphaChannel& ch : doc.channels) move(ch.surface);
  if (doc.quick_mask) move(doc.quick_mask->surface);
  if (doc.selection) move(*doc.selection);
  const Affine t{{1, 0, 0, 1, double(dx), double(dy)}};
  for (Layer& l : doc.layers) canvas_geom::transform_layer_geometry(l, t, true, doc.resolution);
  canvas_geom::transform_doc_marks(doc, t);
  return {};
}

std::expected<json::Value, EngineError> canvas_size(Session& s, const CanvasSizeParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const std::uint32_t old_w = st->doc->width, old_h = st->doc->height;
  const CanvasRequest p = request_of(s, params, old_w, old_h);
  // Halves round away from zero: centred, 100 to 151 gives 25.5 and so 26, while 100 to 51 gives
  // -24.5 and so -25.
  const auto dx = static_cast<std::int64_t>(std::round((double(p.width) - old_w) * p.h));
  const auto dy = static_cast<std::int64_t>(std::round((double(p.height) - old_h) * p.v));
  // One step, computed as an edit job on the document's copy: the surfaces moved, the
  // canvas resized and the added area filled; the colour samplers move with the content at
  // the commit. The move of the surfaces is one call and is not cut midway; the cancel is
  // read before and after it.
  return jobs::edit_job(
      s, "Canvas Size",
      [p, dx, dy, old_w, old_h](Document& d, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Canvas Size";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (auto moved = translate_doc(d, kCanvasSize, dx, dy); !moved) return std::unexpected(std::move(moved.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.8f);
        d.width = p.width;
        d.height = p.height;
        // Copied after the move and the resize, so the refresh reads the new size from a fixed
        // document while it changes the layers of this one.
        const Document snapshot = d;
        canvas_geom::refresh(snapshot, d.layers, false);
        if (Layer* bg = background_layer(d)) {
          const bool grew = p.width > old_w || p.height > old_h;
          // Zero alpha means the added area stays see-through. A background locked in both ways
          // then becomes an ordinary layer, but only if a side grew; a pure shrink leaves it
          // locked.
          if (p.color[3] == 0.0f) {
            if (grew && bg->locks.transparency && bg->locks.position) {
              bg->name = "Layer 0";
              bg->locks.transparency = bg->locks.position = false;
            }
          } else if (bg->locks.transparency) {
            // The old canvas is passed at its shifted place, so only what lies outside it counts
            // as added. Centred, 100 to 120 wide gives an offset of 10: the old canvas spans x 10
            // to 110, leaving 10 pixels on either side.
            fill_added_area(*bg, canvas_rect(p.width, p.height), moved_canvas(dx, dy, old_w, old_h), p.color);
          }
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return json::Value(json::Object{{"width", json::Value(p.width)},
                                        {"height", json::Value(p.height)},
                                        {"offset", json::Value(json::Array{json::Value(static_cast<long long>(dx)),
                                                                           json::Value(static_cast<long long>(dy))})}});
      },
      [dx, dy](Session& s2, const json::Value&) { s2.sampler_transform = Affine{{1, 0, 0, 1, double(dx), double(dy)}}; },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

}  // namespace brevanto::image_cmds
