// The finishing of the Patch, Content-Aware Move and Object Selection gestures
// (retouch_ui.hpp): whether a drag moves the selection, its offset, the commands the
// finished gestures run, the second step's hint and the smart selections' nothing-found
// messages.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/channel_view/channel_view.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/tools/retouch/patch_preview.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/tools/retouch/retouch_ui.hpp"
#include "raster/surface.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::retouch_ui {

namespace {

constexpr double kMaxDrag = 10000000.0;
// Preview marks: the display keys of the patch preview, 2^38 + n for n >= 1.
constexpr std::uint64_t kMarkLow = (std::uint64_t{1} << 38) + 1;
constexpr std::uint64_t kMarkHigh = std::uint64_t{1} << 39;

bool is_mark(std::uint64_t v) { return v >= kMarkLow && v < kMarkHigh; }

// A setting rounded half away from zero and held within lo..hi; null when not finite.
json::Value level_of(float v, double lo, double hi) {
  if (!std::isfinite(v)) return json::Value();
  return json::Value(static_cast<std::int64_t>(std::clamp(std::round(double(v)), lo, hi)));
}

json::Value offset_json(const std::array<std::int32_t, 2>& o) {
  json::Array a;
  a.reserve(2);
  a.emplace_back(static_cast<std::int64_t>(o[0]));
  a.emplace_back(static_cast<std::int64_t>(o[1]));
  return json::Value(std::move(a));
}

json::Value rounded_number(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r) || std::fabs(r) > 9.0e15) return json::Value();
  return json::Value(static_cast<std::int64_t>(r));
}

void show_error(BrevantoApp& app, const CommandResult& r) {
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

// After a committed Normal patch at the offset last previewed: the caches made from the
// previewed frame become the committed document's (the document's damage then repaints
// the patched rectangle from it). A canvas cache's key is its preview key XOR its display
// conversion's, so taking the last preview's key out leaves the conversion's alone; a
// cache that held another picture then no longer matches its display and is refreshed.
void hand_over(BrevantoApp& app, const patch_preview::PatchPreview& preview, const std::array<std::int32_t, 2>& offset) {
  if (!preview.preview || preview.previews.empty() || preview.previews.back().first != offset) return;
  const Session& s = *app.session;
  const bool open = std::any_of(s.docs.begin(), s.docs.end(),
                                [&](const DocState& d) { return d.doc->id.value == preview.document; });
  if (!open) return;
  if (const auto it = app.channel_views.find(preview.document); it != app.channel_views.end() && is_mark(it->second.revision))
    it->second.revision = 0;
  const std::uint64_t shown = patch_preview::display_key(preview);
  for (auto& [key, cache] : app.canvas.caches)
    if (key.first == preview.document) cache.key ^= shown;
}

}  // namespace

bool patch_drags_selection(const BrevantoApp& app, std::array<double, 2> start, const canvas::Mods& press) {
  if (press.alt || press.shift) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc->selection) return false;
  const double fx = std::floor(start[0]), fy = std::floor(start[1]);
  if (!(std::fabs(fx) < 2.0e9) || !(std::fabs(fy) < 2.0e9)) return false;
  std::array<float, 4> v{};
  // read_pixel reads the default pixel where no tile is stored.
  st->doc->selection->read_pixel(static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy), v);
  return v[0] > 0.0f;
}

std::array<std::int32_t, 2> patch_offset(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end) {
  const double rx = std::round(end[0] - start[0]), ry = std::round(end[1] - start[1]);
  if (!std::isfinite(rx) || !std::isfinite(ry)) return {0, 0};
  std::int64_t dx = static_cast<std::int64_t>(std::clamp(rx, -kMaxDrag, kMaxDrag));
  std::int64_t dy = static_cast<std::int64_t>(std::clamp(ry, -kMaxDrag, kMaxDrag));
  const DocState* st = app.session->active_state();
  if (st != nullptr && st->doc->selection) {
    const Document& doc = *st->doc;
    const Rect b = cached_bounds(app, ~doc.id.value, *doc.selection);
    const std::int64_t w = doc.width, h = doc.height;
    const std::int64_t x0 = std::max<std::int64_t>(b.x0, 0), y0 = std::max<std::int64_t>(b.y0, 0);
    const std::int64_t x1 = std::min<std::int64_t>(b.x1, w), y1 = std::min<std::int64_t>(b.y1, h);
    if (x0 < x1 && y0 < y1) {
      dx = std::clamp(dx, -x0, w - x1);
      dy = std::clamp(dy, -y0, h - y1);
    }
  }
  return {static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)};
}

void patch_hint(BrevantoApp& app) {
  app.ui.post_tool_hint(app.ui.tool, std::string(i18n::t("Now drag the selection onto another area")));
}

void finish_patch(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end) {
  const std::array<std::int32_t, 2> off = patch_offset(app, start, end);
  if (off == std::array<std::int32_t, 2>{0, 0}) {
    patch_hint(app);
    return;
  }
  const std::shared_ptr<patch_preview::PatchPreview> taken = std::exchange(app.patch_preview, nullptr);
  app.canvas.slots.logs.patch.reset();
  const ToolOptions& o = app.ui.tool_options;
  json::Object params{{"offset", offset_json(off)}, {"target", canvas::paint_target(app)}};
  if (o.patch_content_aware) {
    params.emplace("contentAware", true);
    params.emplace("structure", level_of(o.patch_structure, 1.0, 7.0));
    params.emplace("color", level_of(o.patch_color, 0.0, 10.0));
    params.emplace("sampleAllLayers", o.sample_all_layers);
  } else {
    params.emplace("mode", o.patch_mode);
  }
  json::Value p(std::move(params));
  // The patch as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs paint.patch " + json::write_compact(p));
  const CommandResult r = app.run("paint.patch", std::move(p));
  show_error(app, r);
  if (r && !o.patch_content_aware && taken) hand_over(app, *taken, off);
}

void finish_content_aware_move(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end) {
  const std::array<std::int32_t, 2> off = patch_offset(app, start, end);
  if (off == std::array<std::int32_t, 2>{0, 0}) {
    patch_hint(app);
    return;
  }
  const ToolOptions& o = app.ui.tool_options;
  json::Value p(json::Object{{"offset", offset_json(off)},
                             {"mode", o.cam_mode},
                             {"structure", level_of(o.cam_structure, 1.0, 7.0)},
                             {"color", level_of(o.cam_color, 0.0, 10.0)},
                             {"sampleAllLayers", o.sample_all_layers},
                             {"target", canvas::paint_target(app)}});
  logging::log(logging::Level::Info, "brevanto_ui::tools",
               "tool runs paint.contentAwareMove " + json::write_compact(p));
  show_error(app, app.run("paint.contentAwareMove", std::move(p)));
}

void finish_object_selection(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end,
                             const canvas::Mods& press) {
  const ToolOptions& o = app.ui.tool_options;
  const double x0 = start[0], y0 = start[1], x1 = end[0], y1 = end[1];
  // A NaN extent counts as thin: the gesture is a point pick.
  if (!(std::fabs(x1 - x0) >= 2.0) || !(std::fabs(y1 - y0) >= 2.0)) {
    json::Array point;
    point.reserve(2);
    point.emplace_back(std::isfinite(x1) ? json::Value(x1) : json::Value());
    point.emplace_back(std::isfinite(y1) ? json::Value(y1) : json::Value());
    json::Array points;
    points.emplace_back(std::move(point));
    const double size = brush_state(*app.session).brush.size;
    json::Value p(json::Object{{"points", json::Value(std::move(points))},
                               {"size", std::isfinite(size) ? json::Value(size) : json::Value()},
                               {"mode", press.alt ? "subtract" : "add"},
                               {"sampleAllLayers", o.sample_all_layers}});
    logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs select.quick " + json::write_compact(p));
    report_smart_result(app, app.run("select.quick", std::move(p)), i18n::t("Quick Selection found nothing there"));
    return;
  }
  json::Array rect;
  rect.reserve(4);
  rect.push_back(rounded_number(std::min(x0, x1)));
  rect.push_back(rounded_number(std::min(y0, y1)));
  rect.push_back(rounded_number(std::fabs(x1 - x0)));
  rect.push_back(rounded_number(std::fabs(y1 - y0)));
  json::Value p(json::Object{{"rect", json::Value(std::move(rect))},
                             {"mode", press.alt ? "subtract" : press.shift ? "add" : "replace"},
                             {"sampleAllLayers", o.sample_all_layers}});
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs select.object " + json::write_compact(p));
  report_smart_result(app, app.run("select.object", std::move(p)),
                      i18n::t("Object Selection found nothing there — try a tighter rectangle"));
}

void report_smart_result(BrevantoApp& app, const CommandResult& result, std::string_view nothing) {
  if (!result || !result->is_object()) return;
  // A search that runs as a job tells its end (jobs_ui).
  if (const json::Value* job = result->find("job"); job != nullptr && job->if_number() != nullptr) {
    if (const auto id = job->if_number()->as_u64()) app.jobs.nothing_found.emplace_back(*id, std::string(nothing));
    return;
  }
  const json::Value* changed = result->find("changed");
  const bool* b = changed != nullptr ? changed->if_bool() : nullptr;
  if (b == nullptr || *b) return;
  app.ui.status = std::string(nothing);
  app.ui.status_is_error = false;
}

}  // namespace brevanto::interface::retouch_ui
