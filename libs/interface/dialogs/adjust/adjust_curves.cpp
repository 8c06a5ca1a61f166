// The Curves editor: one channel's tone curve in a square plot over the channel's
// histogram, its control points edited with the curve point editor (a press adds or picks
// a point, a drag moves it, dragging it off the plot, a Cmd-press, a secondary click or
// Delete removes it), Input and Output fields for the selected point, and the channel's
// points written back as [[x, y], ...] in whole levels.
//
// The curves are drawn from the engine's own curve table (adjust::curve_lut), so the plot
// shows exactly what the adjustment does.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "compose/adjust/adjust_tone.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/point_curve.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

using point_curve::Point;

// The point selection and drag, and the channel they belong to.
struct CurvesState {
  point_curve::PointCurveState points;
  std::size_t channel = 0;
};

constexpr float kCvAxis = 14.0f;     // the left strip beside the plot square
constexpr float kCvInset = 5.0f;     // the plot inside its square
constexpr float kCvMarker = 7.0f;    // a point's square
constexpr float kCvField = 52.0f;

bool cv_neutral(std::string_view key) { return key.empty() || key == "black" || key == "lightness"; }

ui::Color32 cv_scaled(ui::Color32 c, float f) {
  auto s = [f](std::uint8_t v) { return std::uint8_t(std::min(255.0f, std::round(float(v) * f))); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// The curve through `points` as the engine evaluates it: every 16th entry of its 4096-entry
// table (256 vertices), painted as one polyline.
void cv_draw_curve(ui::Painter& paint, const ui::Rect& plot, const std::vector<Point>& points, ui::Color32 color,
                   float width) {
  if (color.r == 0 && color.g == 0 && color.b == 0 && color.a == 0) return;
  std::vector<adjust::CurvePoint> normalised;
  normalised.reserve(points.size());
  for (const Point& p : points) normalised.push_back({p.x / 255.0f, p.y / 255.0f});
  const adjust::ToneTable lut = adjust::curve_lut(normalised);
  ui::Vec2 last{};
  for (std::size_t k = 0; k < 256 && 16 * k < lut.size(); ++k) {
    const ui::Vec2 v{plot.min.x + float(16 * k) / 4095.0f * plot.width(), plot.max.y - lut[16 * k] * plot.height()};
    if (k > 0) paint.line(last, v, width, color);
    last = v;
  }
}

// A value field of the point row; whether it reported a change, and its drag state.
struct CvField {
  bool changed = false;
  bool dragging = false;
  bool released = false;
};
CvField cv_field(ui::Ui& ui, const char* id, float& value) {
  ImGui::PushID(id);
  const ui::Response r = widgets::value_field_box(ui, value, widgets::Range{0.0f, 255.0f}, "", 0u, kCvField, 24.0f, 0.0f);
  ImGui::PopID();
  return {r.changed, r.dragged && !r.drag_stopped, r.drag_stopped};
}

// The plot's place and the shown channel's points, logged at debug level whenever they
// change: what the end-to-end test reads, as the program exports no accessibility tree.
void cv_log(ui::Context& ctx, ui::Id id, const ui::Rect& plot, std::string_view key, const std::vector<Point>& points) {
  char place[96];
  std::snprintf(place, sizeof place, "curves plot %.1f,%.1f %.1fx%.1f ", double(plot.min.x), double(plot.min.y),
                double(plot.width()), double(plot.height()));
  std::string line = place + std::string(key) + " [";
  for (std::size_t i = 0; i < points.size(); ++i) {
    char pair[48];
    std::snprintf(pair, sizeof pair, "%s[%g,%g]", i == 0 ? "" : ",", double(points[i].x), double(points[i].y));
    line += pair;
  }
  line += "]";
  std::string& last = ctx.memory().temp_or_default<std::string>(id);
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::adjust_editors", line);
}

Edit curves_editor(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  // 1. The channel row; another channel drops the selection and the drag.
  const std::span<const ChannelRow> table = channel_table(params, cx.single_channel);
  const std::size_t index = channel_picker(ui, cx.id.with("curves-channel"), table, "Channel:");
  CurvesState& state = ctx.memory().temp_or_default<CurvesState>(cx.id.with("curves"));
  if (state.channel != index) {
    state.points = {};
    state.channel = index;
  }
  // 2. The chosen channel's curve.
  const std::string_view row_key = table[index].key;
  const std::string key(row_key.empty() ? std::string_view("points") : row_key);
  std::vector<Point> points = read_curve(params, key);
  // 3. The widget: s wide and s + 14 high; the plot square 14 in from its left edge.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const float s = std::clamp(ui.available_rect().width(), 120.0f, 300.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImVec2(s, s + 14.0f));
  const ui::Rect widget{{at.x, at.y}, {at.x + s, at.y + s + 14.0f}};
  const ui::Response response = ui.interact(widget, cx.id.with("curves-plot"), ui::Sense::click_and_drag());
  const ui::Rect square{{widget.min.x + kCvAxis, widget.min.y}, {widget.min.x + s, widget.min.y + s - kCvAxis}};
  const ui::Rect plot{{square.min.x + kCvInset, square.min.y + kCvInset}, {square.max.x - kCvInset, square.max.y - kCvInset}};
  // 4. The point editor.
  const auto [moved, edited] = point_curve::interact(ui, response, plot, points, state.points);
  Edit out{moved, edited};
  // 5. The plot, its histogram, grid, diagonal, outline and the two gradient strips.
  const ui::Color32 channel = channel_color(cv_neutral(row_key) ? std::string_view() : row_key);
  const ui::Color32 fill = tk.inset;
  const ui::Color32 curve = tk.text;
  {
    ui::Painter paint = ui.paint();
    paint.rect_filled(plot, 0.0f, fill);
    if (cx.histograms) {
      const std::array<std::uint32_t, 256> none{};
      const ui::Color32 grey = tk.classic != 0 ? ui::Color32{66, 66, 66, 191} : ui::Color32{143, 143, 143, 191};
      draw_histogram(paint, plot, index < cx.histograms->size() ? (*cx.histograms)[index] : none, grey);
    }
    const ui::Color32 grid = tk.separator;
    for (const float f : {0.25f, 0.5f, 0.75f}) {
      const float gx = plot.min.x + plot.width() * f, gy = plot.min.y + plot.height() * f;
      paint.line({gx, plot.min.y}, {gx, plot.max.y}, 1.0f, grid);
      paint.line({plot.min.x, gy}, {plot.max.x, gy}, 1.0f, grid);
    }
    paint.line({plot.min.x, plot.max.y}, {plot.max.x, plot.min.y}, 1.0f, cv_scaled(grid, 1.6f));
    if (response.has_focus)
      paint.rect_stroke(plot, 0.0f, 1.5f, tk.accent);
    else
      paint.rect_stroke(plot, 0.0f, 1.0f, tk.control_border);
    const ui::Color32 black = ui::Color32::opaque(0, 0, 0);
    gradient_bar(paint, {{plot.min.x, plot.max.y + 4.0f}, {plot.max.x, plot.max.y + 12.0f}}, black, channel, false);
    gradient_bar(paint, {{widget.min.x, plot.min.y}, {widget.min.x + 8.0f, plot.max.y}}, black, channel, true);
  }
  // 8. The point row, bound to the selected point; dimmed without one.
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const std::optional<std::size_t> selected =
      state.points.selected && *state.points.selected < points.size() ? state.points.selected : std::nullopt;
  {
    float in = selected ? points[*selected].x : 0.0f;
    float outv = selected ? points[*selected].y : 0.0f;
    if (!selected) ImGui::BeginDisabled();
    ui.label(i18n::t("Input:"));
    ImGui::SameLine();
    const CvField fi = cv_field(ui, "curves-input", in);
    ImGui::SameLine(0.0f, 12.0f);
    ui.label(i18n::t("Output:"));
    ImGui::SameLine();
    const CvField fo = cv_field(ui, "curves-output", outv);
    if (!selected) ImGui::EndDisabled();
    if (selected && (fi.changed || fo.changed) && point_curve::move_to(points, *selected, {in, outv})) {
      out.changed = true;
      if (!fi.dragging && !fo.dragging) out.committed = true;
    }
    if (fi.released || fo.released) out.committed = true;
  }
  // 6, 7. The curves (the other channels' faintly under the composite's) and the points,
  // after this frame's edits.
  {
    ui::Painter paint = ui.paint();
    if (index == 0 && table.size() > 1) {
      for (std::size_t i = 1; i < table.size(); ++i) {
        const std::vector<Point> other = read_curve(params, table[i].key);
        if (other.size() == 2 && other.front().y == 0.0f && other.back().y == 255.0f) continue;
        cv_draw_curve(paint, plot, other, cv_scaled(channel_color(cv_neutral(table[i].key) ? "" : table[i].key), 0.8f),
                      1.0f);
      }
      cv_draw_curve(paint, plot, points, curve, 1.5f);
    } else {
      cv_draw_curve(paint, plot, points, index == 0 ? curve : channel, 1.5f);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      const ui::Vec2 c = point_curve::to_screen(plot, points[i]);
      const ui::Rect r{{c.x - kCvMarker / 2.0f, c.y - kCvMarker / 2.0f}, {c.x + kCvMarker / 2.0f, c.y + kCvMarker / 2.0f}};
      const bool chosen = selected && *selected == i;
      paint.rect_filled(r, 0.0f, chosen ? curve : fill);
      paint.rect_stroke(r, 0.0f, 1.0f, chosen ? ui::Color32::opaque(0, 0, 0) : curve);
    }
  }
  // 9. The hint.
  {
    const std::string hint = i18n::fmt(i18n::t("Click to add a point \u00b7 drag off or {key}-click or Delete to remove"),
                                       {{"key", shortcuts::pretty("Cmd")}});
    ctx.fonts().note_text(hint);
    const ui::Vec2 size = ui::Painter::text_size(hint, 11.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size.x, size.y));
    (void)ui.paint().text({p.x, p.y}, hint, 11.0f, tk.text_secondary);
  }
  cv_log(ctx, cx.id.with("curves-log"), plot, key, points);
  // Write-back: whole levels, in list order; a Lab object keeps no composite curve.
  if (out.changed) {
    json::Array pairs;
    for (const Point& p : points)
      pairs.emplace_back(json::Array{json::Value(double(std::round(p.x))), json::Value(double(std::round(p.y)))});
    json::Object& o = *params.if_object();
    o.insert_or_assign(key, json::Value(std::move(pairs)));
    if (table.data() == lab_channels().data()) o.erase("points");
  }
  return out;
}

}  // namespace

std::vector<Point> read_curve(const json::Value& params, std::string_view key) {
  std::vector<Point> points;
  if (const json::Value* v = params.find(key); v != nullptr && v->is_array())
    for (const json::Value& e : *v->if_array()) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() < 2) continue;
      const json::Number* x = (*pair)[0].if_number();
      const json::Number* y = (*pair)[1].if_number();
      if (x == nullptr || y == nullptr) continue;
      points.push_back({float(x->as_f64()), float(y->as_f64())});
    }
  if (points.size() < 2) return {{0.0f, 0.0f}, {255.0f, 255.0f}};
  return points;
}

Edit curves(ui::Ui& ui, json::Value& params, const EditorCx& cx) { return curves_editor(ui, params, cx); }

}  // namespace brevanto::interface::adjust_editors
