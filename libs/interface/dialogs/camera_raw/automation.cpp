/*
 * Drives the raw adjustment dialog from JSON commands and reports its state as JSON. menu() checks
 * the shape of a request, opens the dialog if needed and hands a "ui" request to update(), which
 * validates it on copies of the settings, scope state and view before it stores them. It then
 * renders, persists and finishes with cancel, commit or a report from describe(). The order
 * matters: update() relies on checks made in menu(), and the report on the render before it.
 */
#include "interface/dialogs/camera_raw/automation.hpp"

#include <cmath>
#include <string>

#include "algo/camera_raw/settings.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "algo/scopes/vectorscope.hpp"
#include "base/sink.hpp"
#include "cms/transform/transform.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/scope/tone.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

using Fail = std::unexpected<std::string>;

// JSON has no NaN or infinity, so these are reported as null.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// {"drag": null or {"index", "offset", "removed"}, "selected"}.
json::Value curve_state_json(const point_curve::PointCurveState& c) {
  json::Value drag(nullptr);
  if (c.drag != point_curve::DragPhase::None) {
    // A point dragged out of the curve has no index to report, so "index" is null while "removed"
    // is true. The grab offset is still given.
    const bool removed = c.drag == point_curve::DragPhase::DraggedOut;
    drag = json::Value(json::Object{
        {"index", removed ? json::Value(nullptr) : json::Value(static_cast<std::uint64_t>(c.dragged))},
        {"offset", json::Value(json::Array{json::Value(double(c.grab_offset.x)), json::Value(double(c.grab_offset.y))})},
        {"removed", json::Value(removed)}});
  }
  return json::Value(json::Object{{"drag", std::move(drag)},
                                  {"selected", c.selected ? json::Value(static_cast<std::uint64_t>(*c.selected)) : json::Value(nullptr)}});
}

// Each edge passes through number(), so a rectangle with a non-finite edge still has four entries,
// with null for that edge.
json::Value rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return json::Value(nullptr);
  return json::Value(json::Array{number(r->min.x), number(r->min.y), number(r->max.x), number(r->max.y)});
}

json::Value size_json(const std::array<std::uint64_t, 2>& s) { return json::Value(json::Array{json::Value(s[0]), json::Value(s[1])}); }

json::Value triple(const std::array<std::uint64_t, 3>& t) {
  return json::Value(json::Array{json::Value(t[0]), json::Value(t[1]), json::Value(t[2])});
}

json::Value bins(const std::array<std::uint64_t, 256>& b) {
  json::Array a;
  a.reserve(256);
  for (std::uint64_t v : b) a.emplace_back(v);
  return json::Value(std::move(a));
}

// Goes through the record's own serializer, so the member names reported here are the ones
// update() merges into and reads back with deserialize.
json::Value scope_json(const CameraRawScopeState& s) {
  ValueSink sink;
  s.serialize(sink);
  return sink.take();
}

// Takes a null pointer so that the result of a lookup can be passed in directly; a missing member
// and a non-number both give nothing.
std::optional<std::uint64_t> whole(const json::Value* v) {
  if (v == nullptr || v->if_number() == nullptr) return std::nullopt;
  return v->if_number()->as_u64();
}

// The range is tested in double before narrowing, and `out` is written only when the number is
// accepted.
bool in_unit(const json::Value& v, float& out) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return false;
  const double d = n->as_f64();
  if (!std::isfinite(d) || d < 0.0 || d > 1.0) return false;
  out = static_cast<float>(d);
  if (out == 0.0f) out = 0.0f;  // -0 counts as 0
  return true;
}

// Exactly two numbers in 0..1 are required. The size test comes before the element tests, so a
// short array is never indexed.
std::expected<std::array<float, 2>, std::string> point(const json::Value& v) {
  const json::Array* a = v.if_array();
  std::array<float, 2> p{};
  if (a == nullptr || a->size() != 2 || !in_unit((*a)[0], p[0]) || !in_unit((*a)[1], p[1]))
    return Fail("sample coordinates must be normalized to 0..1");
  return p;
}

// Gives null, not an error, when no dialog is open by the time the answer is built.
json::Value report_or_null(const BrevantoApp& app) {
  const CameraRawUi* st = find_state(app);
  if (st == nullptr || !st->dialog) return json::Value(nullptr);
  return describe(*st->dialog, *st);
}

// Checks the whole "ui" request, then applies it; the finish (commit, cancel) follows.
CommandResult update(BrevantoApp& app, ui::Context* ctx, const json::Object& request) {
  CameraRawUi& st = state_of(app);
  // The caller must have opened the dialog and checked that "before", "cancel" and "commit" are
  // booleans; the dereferences here and below do not test it again.
  CameraRawDialog& d = *st.dialog;
  camera_raw::CameraRaw settings = d.settings;
  if (const auto set = request.find("set"); set != request.end()) {
    const json::Object* changes = set->second.if_object();
    if (changes == nullptr) return Fail("bad Riveza Voz settings: expected an object");
    // The changes are laid over the current settings in JSON form, so members the request does not
    // name keep their values and the merged whole is read back as one record.
    json::Value object = camera_raw::to_json(d.settings);
    json::Object& members = *object.if_object();
    for (const auto& [key, value] : *changes) {
      const auto it = members.find(key);
      // Only members that the serialized settings already have may be set, so a misspelled name is
      // refused instead of silently ignored.
      if (it == members.end()) return Fail("unknown Riveza Voz setting " + key);
      it->second = value;
    }
    auto read = camera_raw::CameraRaw::deserialize(object);
    if (!read) return Fail("bad Riveza Voz settings: " + read.error().message());
    // Compared with the dialog's initial settings, not the current ones, so earlier requests do
    // not shift what is accepted.
    if (auto ok = read->validate_changes(d.initial); !ok) return Fail("bad Riveza Voz settings: " + ok.error());
    // A number beyond the 32-bit range reads as infinity: refused here, so no commit can
    // store null in a smart filter or write infinite pixels.
    if (auto bad = finite_check(*read)) return Fail(*bad);
    settings = std::move(*read);
  }
  CameraRawScopeState scope = st.scope;
  std::optional<ToneChange> tone;
  // The outer optional tells whether the request names "sample", the inner one whether it holds a
  // point: "sample": null gives a set outer value with an empty inner one, which clears the hover
  // point.
  std::optional<std::optional<std::array<float, 2>>> sample;  // set or cleared
  if (const auto sc = request.find("scope"); sc != request.end()) {
    const json::Object* o = sc->second.if_object();
    if (o == nullptr) return Fail("scope must be an object");
    // Replacing the list and editing it in one request would depend on which came first, so the
    // combination is refused before anything is merged.
    if (const auto s = o->find("samplers"); s != o->end()) {
      if (s->second.if_array() == nullptr || s->second.if_array()->size() > 9) return Fail("at most 9 samplers");
      if (o->contains("addSampler") || o->contains("removeSampler") || o->contains("clearSamplers"))
        return Fail("samplers replaces the list; don't combine it with addSampler, removeSampler or clearSamplers");
    }
    json::Value object = scope_json(st.scope);
    for (const auto& [key, value] : *o) {
      // These three are operations, not members of the scope state. They are skipped here and run
      // after the merge in a fixed order.
      if (key == "addSampler" || key == "removeSampler" || key == "clearSamplers") continue;
      if (key == "tone") {
        // Works from `settings`, which already holds the request's "set" changes, not from the
        // dialog's current values.
        auto change = tone_change(value, settings);
        if (!change) return Fail(change.error());
        tone = *change;
        continue;
      }
      if (key == "sample") {
        if (value == json::Value(nullptr)) {
          sample = std::optional<std::array<float, 2>>();
        } else {
          auto p = point(value);
          if (!p) return Fail(p.error());
          sample = std::optional<std::array<float, 2>>(*p);
        }
        continue;
      }
      const auto it = object.if_object()->find(key);
      if (it == object.if_object()->end()) return Fail("unknown scope property " + key);
      it->second = value;
    }
    auto read = CameraRawScopeState::deserialize(object);
    if (!read) return Fail(read.error().message());
    scope = std::move(*read);
    // Clear, remove and add run in this order wherever the keys stand in the request. Clearing and
    // adding together leaves one sampler, while clearing and removing together fails because no
    // index is left.
    if (const auto c = o->find("clearSamplers"); c != o->end()) {
      if (c->second.if_bool() == nullptr || !*c->second.if_bool()) return Fail("clearSamplers must be true");
      scope.samplers.clear();
    }
    if (const auto r = o->find("removeSampler"); r != o->end()) {
      const auto i = whole(&r->second);
      if (!i) return Fail("bad sampler index");
      if (*i >= scope.samplers.size()) return Fail("unknown sampler");
      scope.samplers.erase(scope.samplers.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    if (const auto a = o->find("addSampler"); a != o->end()) {
      // Removal has already happened, so a full list can swap an entry in one request: 9 samplers
      // drop to 8, pass this test and grow to 9 again.
      if (scope.samplers.size() > 8) return Fail("at most 9 samplers");
      auto p = point(a->second);
      if (!p) return Fail(p.error());
      scope.samplers.push_back(*p);
    }
    // A replaced "samplers" list came in through deserialize and not through point(), so its
    // coordinates are checked here. The negated comparison also refuses NaN.
    for (const auto& p : scope.samplers)
      if (!(p[0] >= 0.0f && p[0] <= 1.0f && p[1] >= 0.0f && p[1] <= 1.0f))
        return Fail("sample coordinates must be normalized to 0..1");
    // The rectangle is left, top, right, bottom. [100, 50, 300, 200] is 200 wide and 150 high and
    // just passes; swapped edges give a negative size and fail.
    if (const auto& r = scope.floating_rect) {
      const float w = (*r)[2] - (*r)[0], h = (*r)[3] - (*r)[1];
      const bool finite = std::isfinite((*r)[0]) && std::isfinite((*r)[1]) && std::isfinite((*r)[2]) && std::isfinite((*r)[3]);
      if (!finite || !(w >= 200.0f && w <= 4096.0f) || !(h >= 150.0f && h <= 4096.0f))
        return Fail("invalid floating scope rectangle");
    }
    // A region scope needs the selection coverage the dialog holds; without it there is nothing to
    // restrict the scope to.
    if (scope.selected_region && !d.coverage) return Fail("no selected region in this document");
  }
  CameraRawPreviewState view = st.preview;
  if (const auto v = request.find("view"); v != request.end()) {
    const json::Object* o = v->second.if_object();
    if (o == nullptr) return Fail("Riveza Voz view must be an object");
    // Only noted in the loop and carried out after it, so the result does not depend on whether
    // "zoom" or "center" is visited first.
    bool fit = false;
    for (const auto& [key, value] : *o) {
      if (key == "center") {
        const json::Array* a = value.if_array();
        if (a == nullptr || a->size() != 2) return Fail("Riveza Voz center must be [u,v]");
        std::array<float, 2> c{};
        if (!in_unit((*a)[0], c[0]) || !in_unit((*a)[1], c[1])) return Fail("Riveza Voz center must be finite coordinates in 0\u20131");
        view.center = c;
      } else if (key == "hand") {
        if (value.if_bool() == nullptr) return Fail("Riveza Voz hand must be a boolean");
        view.hand = *value.if_bool();
      } else if (key == "zoom") {
        const json::Number* n = value.if_number();
        const std::string* s = value.if_string();
        if (s != nullptr && *s == "fit") {
          fit = true;
        } else {
          // NaN stands in for a value that is no number. The null test comes first in the
          // condition, so `n` is not dereferenced then.
          const float z = n ? static_cast<float>(n->as_f64()) : std::nanf("");
          if (n == nullptr || !std::isfinite(n->as_f64()) || !(z >= kMinZoom && z <= kMaxZoom))
            return Fail("Riveza Voz zoom must be 'fit' or 0.0001\u201316 (1 = 100%)");
          view.zoom = z;
        }
      } else {
        return Fail("unknown Riveza Voz view property " + key);
      }
    }
    if (fit) view.fit();
  }
  // Everything checked: apply.
  st.preview = view;
  // Equal settings leave the dirty flag alone, so a request that changes nothing causes no render
  // by itself.
  if (!(settings == d.settings)) {
    // The curve state holds indices of points (selected, dragged), which may not fit the new
    // curve, so it is reset before the settings are replaced.
    if (!(settings.point_curve == d.settings.point_curve)) d.curve_state = {};
    d.settings = std::move(settings);
    d.dirty = true;
  }
  if (const auto b = request.find("before"); b != request.end()) d.before = *b->second.if_bool();
  st.scope = std::move(scope);
  // Depends on the member being named, not on its value having changed, so sending the same
  // rectangle again also sets the flag.
  if (const auto sc = request.find("scope"); sc != request.end() && sc->second.if_object()->contains("floatingRect"))
    d.scope.floating_place = true;
  if (sample) d.scope.hover_point = *sample;
  // Runs after the settings are stored, so a tone change wins over a "set" of the same setting in
  // one request. Here too an equal value does not mark the dialog dirty.
  if (tone && zone_setting(d.settings, tone->zone) != tone->value) {
    zone_setting(d.settings, tone->zone) = tone->value;
    d.dirty = true;
  }
  // Comes before the scope update and the report, so both see the new settings. Without a UI
  // context it renders with no texture store. A dirty flag left from earlier is served here as
  // well.
  if (d.dirty) d.render(ctx != nullptr ? &ctx->textures() : nullptr);
  if (st.scope.vectorscope) d.ensure_scope(st.scope.selected_region);
  if (ctx != nullptr) ctx->request_repaint();
  // Comes before the finish, so it also runs for requests that cancel or commit.
  persist(app, false);
  const auto flag = [&](std::string_view k) {
    const auto it = request.find(k);
    return it != request.end() && *it->second.if_bool();
  };
  if (flag("cancel")) {
    cancel(app);
    return json::Value(json::Object{{"cancelled", json::Value(true)}});
  }
  if (flag("commit")) {
    // A failed commit returns its error with the changes above still applied. menu() takes them
    // back only when it opened the dialog for this request.
    auto r = commit(app);
    if (!r) return Fail(r.error());
    return std::move(*r);
  }
  return report_or_null(app);
}

}  // namespace

// Builds the report from what the dialog holds at the moment, without rendering or computing a
// scope. Parts that do not exist yet, such as the viewport or the vectorscope, are reported as
// null, so the set of top-level members stays the same.
json::Value describe(const CameraRawDialog& d, const CameraRawUi& st) {
  // The histogram follows the before/after switch, and its "source" member names the one chosen.
  const histogram::RgbHistogram& h = d.before ? d.before_histogram : d.after_histogram;
  json::Object hist{{"approximate", json::Value(true)},
                    {"blue", bins(h.blue)},
                    {"green", bins(h.green)},
                    {"highlights", triple(h.highlights)},
                    {"invalid", json::Value(h.invalid)},
                    {"overflow", triple(h.overflow)},
                    {"range", json::Value(json::Array{json::Value(0), json::Value(1)})},
                    {"red", bins(h.red)},
                    {"sampleDomain", json::Value("preview-rgb")},
                    {"samples", json::Value(h.samples)},
                    {"shadows", triple(h.shadows)},
                    {"size", size_json(d.proxy_size)},
                    {"source", json::Value(d.before ? "before" : "after")},
                    {"transparent", json::Value(h.transparent)},
                    {"underflow", triple(h.underflow)}};
  json::Value opening(nullptr);
  if (d.opening_raw)
    opening = json::Value(json::Object{{"name", json::Value(d.opening_raw->name)},
                                       {"path", d.opening_raw->path ? json::Value(*d.opening_raw->path) : json::Value(nullptr)}});
  json::Value zoom(nullptr);
  json::Value preview_rect(nullptr);
  if (d.viewport_rect) {
    // Falls back to 1 so that an unset scale does not divide by zero. The source size is turned
    // from pixels into points: 6000 pixels at 2 pixels per point are 3000 points.
    const float ppp = d.pixels_per_point > 0.0f ? d.pixels_per_point : 1.0f;
    const ui::Vec2 source{static_cast<float>(d.source_size[0]) / ppp, static_cast<float>(d.source_size[1]) / ppp};
    zoom = number(st.preview.effective_zoom(*d.viewport_rect, source));
    // The rectangle is computed on a copy, so asking for a report cannot move the stored view.
    CameraRawPreviewState view = st.preview;
    preview_rect = rect_json(view.image_rect(*d.viewport_rect, source));
  }
  json::Array samplers;
  // A sampler without a readout still adds a null, which keeps the readouts in step with the
  // sampler indices that "removeSampler" takes.
  for (std::size_t i = 0; i < st.scope.samplers.size() && i < 9; ++i) {
    auto r = d.readout(st.scope.samplers[i], st.scope.lab);
    samplers.push_back(r ? std::move(*r) : json::Value(nullptr));
  }
  json::Value pointer(nullptr), hover(nullptr);
  if (d.scope.hover_point) {
    // The readout and the pixel are looked up independently, so one of the two can be null while
    // the other is reported.
    if (auto r = d.readout(*d.scope.hover_point, st.scope.lab)) pointer = std::move(*r);
    if (auto p = d.pixel(*d.scope.hover_point)) {
      json::Value hs(nullptr);
      if (st.scope.vectorscope) {
        float c[3] = {(*p)[0], (*p)[1], (*p)[2]};
        // Without a transform the pixel's values are used as they are. The copy in `in` keeps the
        // input of eval apart from its output.
        if (d.to_srgb) {
          const float in[3] = {c[0], c[1], c[2]};
          d.to_srgb->pipeline.eval(in, c);
        }
        // A non-finite colour has no bin, so the hue and saturation stay null while the position
        // and pixel are still reported.
        if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])) {
          const std::size_t i = vectorscope::Vectorscope::index_of(c[0], c[1], c[2]);
          // The bin index holds the hue step times 64 plus the saturation step. Index 2111 is hue
          // 32 and saturation 63, reported as 0.25 and 1. Hue is divided by its 128 steps and so
          // stays below 1; saturation is divided by its last step, 63.
          hs = json::Value(json::Array{number(double(i / 64) / 128.0), number(double(i % 64) / 63.0)});
        }
      }
      hover = json::Value(json::Object{
          {"hueSaturation", std::move(hs)},
          {"position", json::Value(json::Array{number((*d.scope.hover_point)[0]), number((*d.scope.hover_point)[1])})},
          {"rgb", json::Value(json::Array{number((*p)[0]), number((*p)[1]), number((*p)[2])})}});
    }
  }
  json::Value vs(nullptr);
  // "before" and "selectedRegion" come from the values kept beside the vectorscope, not from the
  // current switches, so they can differ from the "before" and "scope" members of the report.
  if (d.scope.vectorscope) {
    json::Array b;
    b.reserve(d.scope.vectorscope->bins.size());
    for (std::uint32_t v : d.scope.vectorscope->bins) b.emplace_back(v);
    vs = json::Value(json::Object{{"before", json::Value(d.scope.vectorscope_before)},
                                  {"bins", json::Value(std::move(b))},
                                  {"samples", json::Value(d.scope.vectorscope->samples)},
                                  {"selectedRegion", json::Value(d.scope.vectorscope_selected_region)}});
  }
  json::Value hovered(nullptr);
  if (d.scope.hovered_zone) hovered = json::Value(zone_info(*d.scope.hovered_zone).name);
  // "previewApproximate" is true only while no detail is shown and the proxy's size differs from
  // the source's. "scopeMs" is null, not 0, without a vectorscope.
  json::Object o{
      {"before", json::Value(d.before)},
      {"curveRect", rect_json(d.curve_rect)},
      {"curveState", curve_state_json(d.curve_state)},
      {"detailError", d.detail && d.detail->notice ? json::Value(*d.detail->notice) : json::Value(nullptr)},
      {"detailPending", json::Value(d.detail && d.detail->pending())},
      {"hasScopeSelection", json::Value(d.coverage.has_value())},
      {"histogram", json::Value(std::move(hist))},
      {"histogramMs", number(d.histogram_ms)},
      {"hoverSample", std::move(hover)},
      {"hoveredZone", std::move(hovered)},
      {"layer", json::Value(d.layer.value)},
      {"openingRaw", std::move(opening)},
      {"overlayRevision", d.scope.overlay_key ? json::Value(d.scope.overlay_key->revision) : json::Value(nullptr)},
      {"params", camera_raw::to_json(d.settings)},
      {"pointerReadout", std::move(pointer)},
      {"previewApproximate", json::Value(!(d.detail && d.detail->shown) && d.proxy_size != d.source_size)},
      {"previewRect", std::move(preview_rect)},
      {"previewRevision", json::Value(d.preview_revision)},
      {"proxy", size_json(d.proxy_size)},
      {"renderMs", number(d.render_ms)},
      {"samplerReadouts", json::Value(std::move(samplers))},
      {"scope", scope_json(st.scope)},
      {"scopeMs", d.scope.vectorscope ? number(d.scope.scope_ms) : json::Value(nullptr)},
      {"scopeRect", rect_json(d.scope.scope_rect)},
      {"scopeRevision", json::Value(d.scope.scope_revision)},
      {"smartFilter", d.target.kind == CameraRawTarget::Kind::SmartFilter ? json::Value(static_cast<std::uint64_t>(d.target.index))
                                                                          : json::Value(nullptr)},
      {"sourceSize", size_json(d.source_size)},
      {"vectorscope", std::move(vs)},
      {"vectorscopeRect", rect_json(d.scope.vectorscope_rect)},
      {"view", st.preview.describe()},
      {"viewportRect", rect_json(d.viewport_rect)},
      {"zoom", std::move(zoom)},
  };
  return json::Value(std::move(o));
}

// An empty optional means the command was not handled here: another command id, or parameters with
// neither "smartFilter" nor "ui" that are not empty. Errors are returned as a filled result.
std::optional<CommandResult> menu(BrevantoApp& app, ui::Context* ctx, std::string_view id, const json::Value& params) {
  if (id != kCommandId) return std::nullopt;
  const json::Object* o = params.if_object();
  if (o == nullptr) return CommandResult(Fail("Riveza Voz params must be an object"));
  // Empty parameters just open the dialog. open() answers with the reason when it fails and with
  // nothing on success.
  if (o->empty()) {
    if (auto why = open(app, ctx)) return CommandResult(Fail(*why));
    if (ctx != nullptr) ctx->request_repaint();
    return CommandResult(report_or_null(app));
  }
  if (const auto sf = o->find("smartFilter"); sf != o->end()) {
    // Must stand alone, so a "ui" member beside it is refused rather than dropped.
    if (o->size() != 1) return CommandResult(Fail("smartFilter opens the dialog; send ui requests separately"));
    const auto layer = whole(sf->second.find("layer"));
    if (!layer) return CommandResult(Fail("smartFilter.layer must be a layer id"));
    const auto index = whole(sf->second.find("index"));
    if (!index) return CommandResult(Fail("smartFilter.index must be a filter index"));
    if (auto why = open_smart_filter(app, ctx, LayerId{*layer}, static_cast<std::size_t>(*index))) return CommandResult(Fail(*why));
    if (ctx != nullptr) ctx->request_repaint();
    return CommandResult(report_or_null(app));
  }
  const auto u = o->find("ui");
  if (u == o->end()) return std::nullopt;
  const json::Object* request = u->second.if_object();
  if (request == nullptr) return CommandResult(Fail("Riveza Voz ui must be an object"));
  // Names and boolean types are checked before a dialog is opened, so a malformed request opens
  // nothing. update() dereferences the three booleans on the strength of this loop.
  for (const auto& [key, value] : *request) {
    if (key != "before" && key != "cancel" && key != "commit" && key != "scope" && key != "set" && key != "view")
      return CommandResult(Fail("unknown Riveza Voz ui property " + key));
    if ((key == "before" || key == "cancel" || key == "commit") && value.if_bool() == nullptr)
      return CommandResult(Fail("Riveza Voz " + key + " must be a boolean"));
  }
  const auto is_true = [&](std::string_view k) {
    const auto it = request->find(k);
    return it != request->end() && *it->second.if_bool();
  };
  if (is_true("commit") && is_true("cancel")) return CommandResult(Fail("Riveza Voz cannot commit and cancel together"));
  CameraRawUi& st = state_of(app);
  // Copied before open() and update() run, so that the failure path below can put both back
  // whatever those calls changed.
  const CameraRawScopeState scope = st.scope;
  const CameraRawPreviewState view = st.preview;
  if (!st.dialog) {
    if (auto why = open(app, ctx)) return CommandResult(Fail(*why));
    CommandResult r = update(app, ctx, *request);
    if (!r) {
      // The dialog this request opened goes again, and the view and scopes are as before.
      st.dialog.reset();
      st.scope = scope;
      st.preview = view;
    }
    return r;
  }
  // An already open dialog needs no rollback for a refused request, because update() stores
  // nothing until its checks have passed.
  return update(app, ctx, *request);
}

}  // namespace brevanto::interface::camera_raw_ui
