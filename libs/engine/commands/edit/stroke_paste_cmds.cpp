// Edit › Stroke, Paste Into, Paste Outside and Select › Reselect.
//
// Stroke builds its band from the selection's coverage (or the layer's alpha without one)
// padded by r + 1 unselected pixels, so the band may grow past the canvas edge without the
// edge cutting it: the expanded minus the contracted mask, thresholded when no pixel is
// partly covered, blended in a solid colour by the shared fill blender. Paste Into and
// Outside onto pixels make the new layer with the selection (or its inverse) as its mask in
// one edit job, recorded as "edit.paste" and "layer.layerMask.revealAll" run from them; a
// whole-layer copy is pasted by running those two and then writing the mask, all three
// under one coalesce key. Reselect brings back the selection of the newest undo state that
// had one.
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "algo/selection/mask.hpp"
#include "algo/selection/modify.hpp"
#include "color/convert.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/channel/channel_clip.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/paste_place.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/editing/fill_blend.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/commands/edit/stroke_paste_cmds.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/recorded_targets.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::extra_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};
constexpr std::array<std::string_view, 2> kPasteSpecialMenu{"Edit", "Paste Special"};
constexpr std::array<std::string_view, 1> kSelectMenu{"Select"};

// ---- Stroke ------------------------------------------------------------------------------

struct StrokeParams {
  static constexpr std::string_view kSummary =
      R"({"width":1..250=1,"color":"#rrggbb|[r,g,b,a]"=foreground,"location":"inside|center|outside"="center","mode":"any layer blend mode"="normal","opacity":0..100=100,"preserveTransparency":bool=false})";
  std::optional<LayerId> layer;
  double width = 1;
  json::Value color;
  std::string location = "center";
  json::Value mode, opacity, preserve;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt("width", self.width);
    v.opt(commands::Param{.key = "color",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt("location", self.location);
    v.opt(commands::Param{.key = "mode", .own_type_rule = true, .takes = record::json_type::string},
          self.mode);
    v.opt(
        commands::Param{
            .key = "opacity", .own_type_rule = true, .takes = record::json_type::number},
        self.opacity);
    v.opt(commands::Param{.key = "preserveTransparency",
                          .own_type_rule = true,
                          .takes = record::json_type::boolean},
          self.preserve);
  }
};

Result stroke(Session& s, const StrokeParams& p) {
  constexpr std::string_view kId = "edit.stroke";
  const double width = std::isfinite(p.width) ? std::clamp(p.width, 1.0, 250.0) : 1.0;
  const Rgba color = commands::color_value(p.color, s.tool.foreground);
  BlendMode mode = BlendMode::Normal;
  if (const std::string* name = p.mode.if_string()) {
    const auto m = commands::blend_from_str(*name);
    if (!m || *m == BlendMode::PassThrough) return std::unexpected(bad(kId, "unknown blend mode `" + *name + "`"));
    mode = *m;
  } else if (!p.mode.is_null()) {
    return std::unexpected(bad(kId, "mode must be a blend mode name, not " + json::write_compact(p.mode)));
  }
  float opacity = 1;
  if (const json::Number* n = p.opacity.if_number()) opacity = static_cast<float>(std::clamp(n->as_f64(), 0.0, 100.0) / 100);
  else if (!p.opacity.is_null()) return std::unexpected(bad(kId, "opacity must be a finite number from 0 to 100"));
  if (!p.preserve.is_null() && !p.preserve.is_bool())
    return std::unexpected(bad(kId, "preserveTransparency must be true or false"));
  const bool preserve = p.preserve.is_bool() && *p.preserve.if_bool();

  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const std::size_t w = std::min<std::uint32_t>(doc.width, INT32_MAX), h = std::min<std::uint32_t>(doc.height, INT32_MAX);
  const Rect canvas{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  // A stroke that would pass the memory limit is refused before its buffers are made: the
  // canvas is worked on as floats (the layer's pixels as RGBA, its outline, the padded,
  // grown and shrunk copies and the band, 40 bytes a pixel with the coverage), and the
  // tiles it rewrites stand beside those the undo history keeps.
  if (const Layer* l = doc.layer(*id); l != nullptr && l->surface() != nullptr) {
    const std::uint64_t need = allocation::edit_bytes(std::uint64_t{w} * h, l->surface()->format.bytes_per_pixel(), 40)
                                   .value_or(std::numeric_limits<std::uint64_t>::max());
    const allocation::Rewritten old{l->surface(), std::uint64_t{w} * h * l->surface()->format.bytes_per_pixel()};
    if (auto fits = allocation::room_for_edit(s, "Stroke", need, old); !fits)
      return std::unexpected(std::move(fits.error()));
  }
  if (!doc.selection) {
    const Layer* l = doc.layer(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    if (l->surface() == nullptr) return std::unexpected(EngineError::failed("not a pixel layer"));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the band is built in stages
  // and blended in bands of tile rows, the cancel read between them.
  const std::string location = p.location;
  return jobs::edit_job(
      s, "Stroke",
      [id = *id, w, h, canvas, width, location, color, opacity, mode, preserve](
          Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Stroke";
        ctx.progress(kLabel, 0.0f);
        const auto cancelled = [&ctx] { return ctx.is_cancelled(); };
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        std::vector<float> m;
        if (d.selection) {
          m = selection::mask_from_surface(&*d.selection, canvas);
        } else {
          const Layer* l = d.layer(id);
          if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
          const Surface* px = l->surface();
          if (px == nullptr) return std::unexpected(EngineError::failed("not a pixel layer"));
          std::vector<std::array<float, 4>> rgba(w * h);
          px->read_rgba_into(canvas, rgba);
          m.resize(w * h);
          for (std::size_t i = 0; i < m.size(); ++i) m[i] = rgba[i][3];
        }
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.1f);
        const std::size_t r = static_cast<std::size_t>(std::ceil(width));
        const std::size_t pw = w + 2 * r + 2, ph = h + 2 * r + 2;
        std::size_t cells = 0;
        if (__builtin_mul_overflow(pw, ph, &cells)) return std::unexpected(EngineError::failed("requested size overflowed"));
        std::vector<float> padded(cells, 0.0f);
        for (std::size_t y = 0; y < h; ++y)
          std::copy_n(m.begin() + static_cast<std::ptrdiff_t>(y * w), w,
                      padded.begin() + static_cast<std::ptrdiff_t>((y + r + 1) * pw + r + 1));
        m = {};
        std::size_t e = r / 2, c = r - r / 2;
        if (location == "inside") e = 0, c = r;
        else if (location == "outside") e = r, c = 0;
        const bool hard = std::all_of(padded.begin(), padded.end(), [](float v) { return v <= 0 || v >= 1; });
        std::vector<float> grown = selection::expand(padded, pw, ph, static_cast<float>(e));
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.4f);
        std::vector<float> shrunk =
            selection::contract(padded, pw, ph, hard && c > 0 ? static_cast<float>(c) - 0.5f : static_cast<float>(c));
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.7f);
        padded = {};
        std::vector<float> band(w * h);
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x) {
            const std::size_t at = (y + r + 1) * pw + x + r + 1;
            float ev = grown[at], cv = shrunk[at];
            if (hard) ev = ev > 0 ? 1.0f : 0.0f, cv = cv >= 1 ? 1.0f : 0.0f;
            band[y * w + x] = std::clamp(ev - cv, 0.0f, 1.0f);
          }
        grown = {};
        shrunk = {};
        const std::optional<Surface> coverage = selection::combine(nullptr, band, canvas, selection::Mode::Replace);
        band = {};
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.8f);
        // The band's colour goes into a CMYK document's inks through its profile, on every tile.
        const Restore cmyk = install_cmyk_space(CmykSpace::for_profile(d.icc_profile));
        const Locks locks = d.effective_locks(id);
        auto target = commands::paint_surface(d, id);
        if (!target) return std::unexpected(std::move(target.error()));
        if (!coverage) return true;
        const Rect rect = Rect::intersect(coverage->content_bounds(), canvas);
        if (rect.is_empty()) return true;
        fill_cmds::BlendOptions options{opacity, mode, preserve || locks.transparency};
        const Interrupt bands{cancelled, [&ctx](float f) { ctx.progress(kLabel, 0.8f + 0.2f * f); }};
        if (auto b = fill_cmds::blend_into(**target, rect,
                                           fill_cmds::FillSource{fill_cmds::FillSource::Solid{
                                               {color[0], color[1], color[2], color[3]}}},
                                           &*coverage, options, bands);
            !b)
          return std::unexpected(std::move(b.error()));
        (*target)->prune();
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

// ---- Paste Into, Paste Outside -----------------------------------------------------------

struct PasteIntoParams {
  static constexpr std::string_view kSummary =
      R"({"center":[x,y]?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target (not pixels: the luminosity pasted into that mask or channel)})";
  commands::Given<json::Value> center;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "center", .takes = record::json_type::sequence}, self.center);
    v.hidden("target", self.target);
  }
};

constexpr std::string_view kPaste = "edit.paste";
constexpr std::string_view kRevealAll = "layer.layerMask.revealAll";

Result paste_into(Session& s, const PasteIntoParams& p, bool outside) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> before = st->doc;
  const Document& doc = *before;
  if (!doc.selection) return std::unexpected(EngineError::failed("Paste Into needs a selection"));
  const Rect b = doc.selection->content_bounds();
  // The selection, or for Paste Outside the mask made from it: a paste into a plane makes
  // that mask where its work runs.
  const Surface& selected = *doc.selection;
  const std::string_view label = outside ? "Paste Outside" : "Paste Into";
  json::Object params{{"center", p.center.given ? p.center.value
                                                : json::Value(json::Array{json::Value((b.x0 + b.x1) * 0.5),
                                                                          json::Value((b.y0 + b.y1) * 0.5)})}};
  if (st->channel_view.target == ChannelView::Target::Color)
    return channel_clip::paste(s, json::Value(std::move(params)), st->channel_view.index, false, &selected, label,
                               outside);
  const channel_cmds::Target t = channel_cmds::target_of(s, p.target);
  if (t.kind != channel_cmds::Target::Kind::Pixels) {
    params.emplace("target", channel_cmds::target_json(t));
    return edit_cmds::paste_to_target(s, json::Value(std::move(params)), false, &selected, label, outside);
  }
  const std::string key = "pasteInto#" + std::to_string(st->revision);
  params.emplace("coalesce", json::Value(key));
  params.emplace("target", json::Value(std::string("pixels")));
  if (s.clipboard && !edit_cmds::pastes_layers(*s.clipboard, doc)) {
    // The pixels as a new masked layer: the work of "edit.paste" and of the mask commands
    // done by one edit job, refused as "edit.paste" would be before it starts, and once its
    // step is committed recorded as the two commands run from this one (what running them
    // through execute records, which would run them inline).
    const json::Value paste_params(std::move(params));
    if (auto refused = s.nested_refusal(kPaste, paste_params)) return std::unexpected(std::move(*refused));
    std::optional<json::Value> recorded;
    if (const CommandSpec* spec = find(kPaste); spec != nullptr && spec->recordable)
      recorded = recorded_targets::recorded_form(s, *spec, paste_params);
    // The step never joins an earlier one.
    s.coalesce.reset();
    return edit_cmds::paste_masked(
        s, paste_params, selected, label, outside,
        [paste_params, recorded = std::move(recorded), key](Session& s2, LayerId id) {
          s2.after_nested_command(kPaste, paste_params, recorded);
          const json::Value mask_params(json::Object{{"layer", json::Value(id.value)}, {"coalesce", json::Value(key)}});
          std::optional<json::Value> mask_recorded;
          if (const CommandSpec* spec = find(kRevealAll); spec != nullptr && spec->recordable)
            mask_recorded = recorded_targets::recorded_form(s2, *spec, mask_params);
          s2.after_nested_command(kRevealAll, mask_params, std::move(mask_recorded));
        });
  }
  // The layers a whole-layer copy carries, pasted and masked by the commands themselves.
  Surface mask = outside ? edit_cmds::outside_mask(selected, image_cmds::canvas_rect(doc)) : selected;
  auto pasted = s.execute(kPaste, json::Value(std::move(params)));
  if (!pasted) return std::unexpected(std::move(pasted.error()));
  auto id = commands::layer_or_active(s, std::nullopt);
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto r = s.execute(kRevealAll,
                         json::Value(json::Object{{"layer", json::Value(id->value)}, {"coalesce", json::Value(key)}}));
      !r)
    return std::unexpected(std::move(r.error()));
  s.coalesce = key;
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    LayerMask lm;
    lm.surface = std::move(mask);
    lm.linked = false;
    l->mask = std::move(lm);
    return json::Value();
  });
  s.coalesce.reset();
  if (!done) return std::unexpected(std::move(done.error()));
  s.active_state()->history.set_current_label(std::string(label));  // the merged step is this command's
  layer_multi_cmds::note_insert(s, *before);
  return std::move(*pasted);
}

template <bool Outside>
Result run_paste_into(Session& s, const PasteIntoParams& p) {
  return paste_into(s, p, Outside);
}

std::optional<std::string> has_clip_and_selection(const Session& s) {
  if (auto no = edit_cmds::has_clip(s)) return no;
  if (!s.active_state()->doc->selection) return "Paste Into needs a selection";
  return std::nullopt;
}

// ---- Reselect ----------------------------------------------------------------------------

Result reselect(Session& s, const commands::NoParams&) {
  std::optional<Surface> target = reselect_target(s);
  if (!target) return std::unexpected(EngineError::failed("there is no selection to restore"));
  return s.edit("Reselect", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.selection = std::move(target);
    return json::Value(json::Object{{"selected", json::Value(true)}});
  });
}

std::optional<std::string> can_reselect(const Session& s) {
  if (s.active_state() == nullptr) return "no document open";
  if (!reselect_target(s)) return "there is no selection to restore";
  return std::nullopt;
}

}  // namespace

std::optional<Surface> reselect_target(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->doc->selection) return std::nullopt;
  for (auto it = st->history.undo_.rbegin(); it != st->history.undo_.rend(); ++it)
    if (it->document && it->document->selection) return it->document->selection;
  return std::nullopt;
}

std::vector<CommandSpec> stroke_paste_rows() {
  using commands::command;
  using commands::with_summary;
  return {
      with_summary(command<StrokeParams, stroke>("edit.stroke", "Stroke…", kEditMenu, extra_cmds::has_pixels,
                                                 std::nullopt, true, kFadeable),
                   StrokeParams::kSummary),
      with_summary(command<PasteIntoParams, run_paste_into<false>>("edit.pasteSpecial.pasteInto", "Paste Into",
                                                                  kPasteSpecialMenu, has_clip_and_selection,
                                                                  "Cmd+Alt+Shift+V", true, kFollowsChannelTarget),
                   PasteIntoParams::kSummary),
      with_summary(command<PasteIntoParams, run_paste_into<true>>("edit.pasteSpecial.pasteOutside", "Paste Outside",
                                                                 kPasteSpecialMenu, has_clip_and_selection,
                                                                 std::nullopt, true, kFollowsChannelTarget),
                   PasteIntoParams::kSummary),
      command<commands::NoParams, reselect>("select.reselect", "Reselect", kSelectMenu, can_reselect, "Cmd+Shift+D"),
  };
}

}  // namespace brevanto::extra_cmds
