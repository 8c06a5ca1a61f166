// The tone commands of Image › Adjustments that change pixels directly (Shadows/Highlights,
// Replace Color, Match Color, HDR Toning) and the listing of the built-in colour-lookup
// looks: their registry rows and handlers. The first three edit the target plane through
// the local edit path (tone_edit.hpp), blended through the selection; Shadows/Highlights on
// a smart object becomes a smart filter; HDR Toning flattens the image over white into
// one "Background" layer. Each is one undo step.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/selection/mask.hpp"
#include "algo/tone/tone.hpp"
#include "base/json.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/params/targets.hpp"
#include "engine/commands/adjust/tone_edit.hpp"
#include "engine/commands/adjust/tone_records.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::adjust_cmds {

namespace {

using namespace tone_records;

constexpr std::array<std::string_view, 2> kToneMenu{"Image", "Adjustments"};
constexpr std::string_view kShadowsHighlightsId = "image.adjustments.shadowsHighlights";
constexpr std::string_view kMatchColorId = "image.adjustments.matchColor";

// A JSON integer of zero or more; nothing for anything else (a fraction, a negative number).
std::optional<std::uint64_t> index_of(const json::Value& v) {
  // Accepts 0 and 3, but not -1, 2.5 or "3". Null gives nothing too, so callers that must tell
  // null from a wrong form test is_null() first.
  const json::Number* n = v.if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// The RGBA floats of a rendered buffer.
std::span<float> floats_of(Buffer& b) {
  // Relies on a pixel being four contiguous floats: a buffer of 2 pixels gives a span of 8. The
  // span owns nothing and must not be used after the buffer is reset or destroyed.
  return {reinterpret_cast<float*>(b.pixels.data()), 4 * b.pixels.size()};
}

EngineError render_error(const RenderError& e) { return EngineError::failed(e.message()); }

// ---- Shadows/Highlights ----

std::expected<json::Value, EngineError> shadows_highlights(Session& s, const json::Value& params) {
  // Takes the raw parameters instead of a record because the smart filter path is handed the same
  // JSON. The target is checked for a refusal first, then resolved against the session, and only
  // then are the two paths tried in order: smart filter, then direct edit.
  const channel_cmds::TargetParam named = channel_cmds::target_param(params);
  if (auto refused = commands::plane_refusal(s, kShadowsHighlightsId, named)) return std::unexpected(std::move(*refused));
  const channel_cmds::Target target = channel_cmds::target_of(s, named);
  const tone::ShadowsHighlights settings = shadows_highlights_params(params);
  const std::uint64_t limit = memory_limit(s);
  // On a smart object the adjustment becomes a smart filter over its rendered pixels.
  auto smart = adjust_as_smart_filter(s, "shadowsHighlights", "Shadows/Highlights", params, target,
                                      [&](const Surface& rendered) -> std::expected<Surface, EngineError> {
                                        // The input is const and the result is returned by value,
                                        // so the adjustment runs on a copy. Tiles that
                                        // process_surface does not write stay shared with the
                                        // rendered surface.
                                        Surface out = rendered;  // shares the tiles
                                        const DocState* st = s.active_state();
                                        // The selection is borrowed from the active document, not
                                        // copied. Without a document or a selection the pointer is
                                        // null, which process_surface treats as full coverage.
                                        const Surface* mask = st != nullptr && st->doc->selection
                                                                  ? &*st->doc->selection
                                                                  : nullptr;
                                        // This path carries no session in its budget, so the need
                                        // is compared with the limit alone, without counting what
                                        // the document and its history hold.
                                        if (auto done = adjust_as_filter(out, mask, settings, limit); !done)
                                          return std::unexpected(std::move(done.error()));
                                        return out;
                                      });
  if (!smart) return std::unexpected(std::move(smart.error()));
  // True means the smart filter has dealt with the command. Going on would apply the adjustment a
  // second time, directly to pixels; false falls through to the local edit.
  if (*smart) return json::Value();
  // Asking for the planes of a single pixel gives the bytes per pixel, which the budget multiplies
  // by the edited area.
  std::uint64_t planes = 0;
  tone::plane_bytes(1, planes);
  // Capturing by reference is fine because local_edit runs the routine before it returns.
  return local_edit(s, "Shadows/Highlights", target, planes, [&settings](std::span<float> rgba, const Rect& r) {
    // The lower bound of 0 keeps a negative extent from wrapping to a huge unsigned size.
    tone::shadows_highlights(rgba, static_cast<std::uint32_t>(std::max<std::int64_t>(r.width(), 0)),
                             static_cast<std::uint32_t>(std::max<std::int64_t>(r.height(), 0)), settings);
  });
}

// ---- Replace Color ----

std::expected<json::Value, EngineError> replace_color(Session& s, const ReplaceColorParams& read) {
  const ReplaceColorParams p = clamp_to_ranges(read);
  // Only the three colour components are passed on; the fourth is dropped, so the alpha of the
  // given colour plays no part in the match.
  const Rgba c = commands::color_value(p.color, s.tool.foreground);
  const std::array<float, 3> color{c[0], c[1], c[2]};
  const auto fuzziness = static_cast<float>(p.fuzziness), hue = static_cast<float>(p.hue),
             saturation = static_cast<float>(p.saturation), lightness = static_cast<float>(p.lightness);
  // The routine bytes are 0 because the replacement works in place on the floats process_surface
  // hands it, with no planes of its own to declare.
  return local_edit(s, "Replace Color", channel_cmds::target_of(s, p.target), 0,
                    [&](std::span<float> rgba, const Rect&) {
                      tone::replace_color(rgba, color, fuzziness, hue, saturation, lightness);
                    });
}

// ---- Match Color ----

std::expected<json::Value, EngineError> match_color(Session& s, const MatchColorParams& read) {
  // Works in two halves. The source is rendered and measured first, outside any edit, so a bad
  // source is refused before the target is touched. The target is then measured and changed inside
  // the routine given to local_edit, where its pixels are at hand.
  const MatchColorParams p = clamp_to_ranges(read);
  const tone::MatchColorOptions options{static_cast<float>(p.luminance), static_cast<float>(p.intensity),
                                        static_cast<float>(p.fade), p.neutralize};
  const std::uint64_t limit = memory_limit(s);
  // The source's statistics, before the target is looked at.
  std::optional<tone::LabStats> source_stats;
  // A source document given in another form than an index names none: refused, never read
  // as no source. (The dialog leaves "source" out for none.)
  if (!p.source.is_null() && !index_of(p.source))
    return std::unexpected(EngineError::invalid_params(kMatchColorId, "no document " + json::write_compact(p.source)));
  // A source layer given in another form than an id names none: refused, never read as
  // the source document's composite.
  if (!p.sourceLayer.is_null() && !index_of(p.sourceLayer))
    return std::unexpected(EngineError::invalid_params(kMatchColorId, "no such layer"));
  // Without a source this block is skipped and source_stats stays empty, which the routine below
  // passes on as a null pointer. A sourceLayer given alone has its form checked above but is not
  // looked up, since layers are searched only in the source document.
  if (const std::optional<std::uint64_t> index = index_of(p.source)) {
    // Indexes count from zero: with two documents open, 0 and 1 pass and 2 is refused.
    if (*index >= s.docs.size())
      return std::unexpected(EngineError::invalid_params(kMatchColorId, "no document " + std::to_string(*index)));
    // The shared pointer keeps this state of the document alive while it is rendered and measured.
    // The source may also be the active document itself.
    const std::shared_ptr<const Document> source = s.docs[static_cast<std::size_t>(*index)].doc;
    const Rect canvas = image_cmds::canvas_rect(*source);
    const bool masked = p.useSelectionInSource && source->selection;
    const ToneBudget budget{"Match Color", limit, 0, nullptr};
    // A rendered pixel is four floats, 16 bytes, and the selection adds one float more. A canvas
    // of 1000 x 1000 thus needs 16,000,000 bytes, or 20,000,000 with the mask.
    if (auto ok = check_budget(budget, static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height()),
                               masked ? 20 : 16);
        !ok)
      return std::unexpected(std::move(ok.error()));
    RenderResult rendered;
    // Both branches render the full canvas, not the layer's own bounds, so the mask built below
    // for the same rectangle lines up with the pixels one to one.
    if (const std::optional<std::uint64_t> id = index_of(p.sourceLayer)) {
      const Layer* l = source->layer(LayerId{*id});
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(LayerId{*id}));
      rendered = render_layer(*l, canvas);
    } else {
      rendered = render_tiled(source, canvas, 256);
    }
    if (!rendered) return std::unexpected(render_error(rendered.error()));
    std::optional<std::vector<float>> mask;
    if (masked) mask = selection::mask_from_surface(&*source->selection, canvas);
    source_stats = mask ? tone::lab_stats(floats_of(*rendered), std::span<const float>(*mask))
                        : tone::lab_stats(floats_of(*rendered));
    // Empty statistics must stop the command here. Carried on, they would look the same as no
    // source having been given.
    if (!source_stats)
      return std::unexpected(EngineError::invalid_params(kMatchColorId, "the source has no opaque pixels"));
  }
  const DocState* st = s.active_state();
  // This selection decides only which target pixels are measured. The result is blended through
  // the document's selection in local_edit in either case, whatever useSelectionInTarget says.
  // Taking a copy here lets the routine use it without reaching into the document being edited.
  const std::optional<Surface> target_selection =
      p.useSelectionInTarget && st != nullptr ? st->doc->selection : std::nullopt;
  // One float per pixel for the mask the routine builds itself. process_surface counts its own
  // coverage separately, so this is not counted twice.
  const std::uint64_t routine_bytes = target_selection ? 4 : 0;
  return local_edit(s, "Match Color", channel_cmds::target_of(s, p.target), routine_bytes,
                    [&](std::span<float> rgba, const Rect& r) {
                      std::optional<tone::LabStats> target_stats;
                      if (target_selection) {
                        // Built for r, the content bounds of the surface, not for the canvas: the
                        // mask needs one value for each pixel in rgba.
                        const std::vector<float> mask = selection::mask_from_surface(&*target_selection, r);
                        target_stats = tone::lab_stats(rgba, std::span<const float>(mask));
                      } else {
                        target_stats = tone::lab_stats(rgba);
                      }
                      // Nothing to measure, so the floats stay as they were and process_surface
                      // writes the same values back; the command still succeeds.
                      if (!target_stats) return;
                      tone::match_color(rgba, *target_stats, source_stats ? &*source_stats : nullptr, options);
                    });
}

// ---- HDR Toning ----

// The curve's points: every element that is an array whose first two elements are numbers,
// divided by 255, in order.
std::vector<std::pair<float, float>> curve_points(const json::Value& curve) {
  // Malformed points are skipped, not refused: [[0,0],[128,"x"],[255,255]] gives (0,0) and (1,1).
  // Anything but an array gives an empty curve. Values are scaled but not clamped, so 510 becomes
  // 2.
  std::vector<std::pair<float, float>> out;
  const json::Array* list = curve.if_array();
  if (list == nullptr) return out;
  for (const json::Value& point : *list) {
    const json::Array* pair = point.if_array();
    // Elements after the second are ignored. The size test has to come before the two are indexed
    // below.
    if (pair == nullptr || pair->size() < 2) continue;
    const json::Number* x = (*pair)[0].if_number();
    const json::Number* y = (*pair)[1].if_number();
    if (x == nullptr || y == nullptr) continue;
    out.emplace_back(static_cast<float>(x->as_f64() / 255.0), static_cast<float>(y->as_f64() / 255.0));
  }
  return out;
}

// The mode of the flattened result: Bitmap and Duotone become Grayscale, Indexed and
// Multichannel RGB.
ColorMode flattened_mode(ColorMode m) {
  // The other modes are kept as they are. The result decides the channel count of the new layer's
  // format, and with it the size of the sample buffer in hdr_toning.
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
      return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
      return ColorMode::Rgb;
    default:
      return m;
  }
}

// Rendering, toning and building the new layer all happen before s.edit, so a refusal on the way
// leaves the document as it was. The edit itself only swaps the finished layer in.
std::expected<json::Value, EngineError> hdr_toning(Session& s, const HdrToningParams& read) {
  const HdrToningParams p = clamp_to_ranges(read);
  tone::HdrToning settings;
  settings.curve = curve_points(p.curve);
  settings.radius = static_cast<float>(p.radius);
  settings.strength = static_cast<float>(p.strength);
  settings.gamma = static_cast<float>(p.gamma);
  settings.exposure = static_cast<float>(p.exposure);
  settings.detail = static_cast<float>(p.detail);
  settings.shadow = static_cast<float>(p.shadow);
  settings.highlight = static_cast<float>(p.highlight);
  settings.vibrance = static_cast<float>(p.vibrance);
  settings.saturation = static_cast<float>(p.saturation);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Holds the document state through the render, independent of what the session does with its own
  // pointer.
  const std::shared_ptr<const Document> doc = st->doc;
  const Rect canvas = image_cmds::canvas_rect(*doc);
  const PixelFormat format{flattened_mode(doc->mode), doc->depth, true};
  // The composite, the tone planes and the result's samples, checked before any is made.
  const ToneBudget budget{"HDR Toning", memory_limit(s), 0, &s};
  std::uint64_t planes = 0;
  tone::plane_bytes(1, planes);
  const std::uint64_t pixels = static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());
  // Per pixel: 16 bytes for the composite's four floats, the tone planes, and one float per
  // channel for the samples. With four channels that is 32 bytes plus the planes. The budget names
  // the session, so the open document's own memory counts as well.
  if (auto ok = check_budget(budget, pixels, 16 + planes + 4 * format.channels()); !ok)
    return std::unexpected(std::move(ok.error()));
  RenderResult rendered = render_tiled(doc, canvas, 256);
  if (!rendered) return std::unexpected(render_error(rendered.error()));
  std::span<float> px = floats_of(*rendered);
  // Composites over white: a component of 0.4 at alpha 0.25 becomes 0.75 + 0.25 x 0.4 = 0.85, and
  // a fully transparent pixel becomes pure white. This has to precede the toning, which then works
  // on the opaque colours the user will see.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const float a = px[i + 3];
    for (std::size_t k = 0; k < 3; ++k) px[i + k] = 1.0f - a + a * px[i + k];
    px[i + 3] = 1.0f;
  }
  tone::hdr_toning(px, static_cast<std::uint32_t>(canvas.width()), static_cast<std::uint32_t>(canvas.height()), settings);
  // The capacity is obtained first, so that a refused allocation comes back as an error; the
  // resize then stays within it.
  auto samples = allocation::capacity(pixels * format.channels(), "HDR Toning");
  if (!samples) return std::unexpected(std::move(samples.error()));
  samples->resize(static_cast<std::size_t>(pixels * format.channels()));
  const std::size_t stride = format.channels();
  // Here i counts pixels, while px advances by four floats and samples by the channel count of the
  // target format.
  for (std::size_t i = 0; 4 * i < px.size(); ++i)
    from_rgba_into(format, {px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]},
                   std::span<float>(*samples).subspan(i * stride, stride));
  // Frees the composite before the layer's tiles are written, which lowers the peak. px points
  // into that buffer and must not be used from here on.
  rendered = RenderResult();  // the composite is no longer needed
  Layer background = Layer::raster("Background", format);
  // An empty canvas has nothing to write, and the new layer simply stays without pixels.
  if (!canvas.is_empty())
    if (auto written = background.content.get_if<LayerContent::Raster>()->try_write_region(canvas, *samples); !written)
      return std::unexpected(EngineError::failed("not enough memory for HDR Toning (" + written.error().message() +
                                                 "); the document was not changed"));
  return s.edit("HDR Toning", [&](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
    d.layers.clear();
    // The id is read before the layer is moved into the document on the next line. The active
    // layer has to be set anew because clear() has removed the one it named.
    active = background.id;
    d.layers.push_back(std::move(background));
    d.selection.reset();
    return json::Value();
  });
}

std::expected<json::Value, EngineError> list_looks_cmd(Session&, const commands::NoParams&) { return list_looks(); }

}  // namespace

// Shadows/Highlights is registered with a handler that takes raw JSON, and its record supplies
// only the schema. The other rows go through command<Record, handler>, whose handlers receive the
// record already read but not yet clamped, hence the clamp_to_ranges call at the top of each one
// that takes numbers.
std::vector<CommandSpec> specs() {
  using commands::command;
  // Every row of Image › Adjustments can be faded (Edit › Fade), the listing included: the
  // trait belongs to the menu's rows, and Fade finds nothing to fade after a listing.
  return {
      commands::with_schema<ShadowsHighlightsParams>(CommandSpec{kShadowsHighlightsId, "Shadows/Highlights\u2026",
                                                                 kToneMenu, {}, has_adjustable, shadows_highlights,
                                                                 std::nullopt, true, nullptr,
                                                                 kFadeable | kFollowsChannelTarget | kAsksInForm | kTypedParams}),
      command<ReplaceColorParams, replace_color>("image.adjustments.replaceColor", "Replace Color\u2026", kToneMenu,
                                                 commands::has_pixel_or_channel, std::nullopt, true, kFadeable | kFollowsChannelTarget | kAsksInForm),
      command<MatchColorParams, match_color>("image.adjustments.matchColor", "Match Color\u2026", kToneMenu,
                                             commands::has_pixel_or_channel, std::nullopt, true, kFadeable | kFollowsChannelTarget | kAsksInForm),
      command<HdrToningParams, hdr_toning>("image.adjustments.hdrToning", "HDR Toning\u2026", kToneMenu,
                                           color_cmds::has_doc, std::nullopt, true, kFadeable | kFollowsChannelTarget | kAsksInForm),
      command<commands::NoParams, list_looks_cmd>("image.adjustments.colorLookup.list", "List Color Lookup Looks", {},
                                                  brush_cmds::always, std::nullopt, false, kFadeable | kFollowsChannelTarget),
  };
}

}  // namespace brevanto::adjust_cmds
