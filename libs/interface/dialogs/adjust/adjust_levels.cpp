// The Levels editor and the pieces it shares with the other tonal editors: the channel
// tables and chooser, and the two-colour strip.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

// Each row pairs the parameter key with the label shown. An empty key stands for the record spread
// over the top level of the parameters, beside the keyed channel records (see lv_read and
// lv_write). The Lab table has no such row, so its first entry is already a keyed channel.
constexpr std::array<ChannelRow, 4> kLvRgb{{{"", "RGB"}, {"red", "Red"}, {"green", "Green"}, {"blue", "Blue"}}};
constexpr std::array<ChannelRow, 1> kLvGray{{{"", "Gray"}}};
constexpr std::array<ChannelRow, 5> kLvCmyk{
    {{"", "CMYK"}, {"cyan", "Cyan"}, {"magenta", "Magenta"}, {"yellow", "Yellow"}, {"black", "Black"}}};
constexpr std::array<ChannelRow, 3> kLvLab{{{"lightness", "Lightness"}, {"a", "a"}, {"b", "b"}}};

constexpr float kLvStripHeight = 14.0f;
// Must stay above the 5.5 half width of a handle, so that one at 0 or 255 still fits in the strip.
// The histogram and the output gradient use the same inset, which keeps a value at the same x in
// all of them.
constexpr float kLvAxisInset = 6.0f;

double lv_whole(double v) { return std::round(v); }
double lv_hundredths(double v) { return std::round(v * 100.0) / 100.0; }

// Neutral channels get a grey histogram and a black-to-white output gradient instead of a tint of
// their own.
bool lv_neutral(std::string_view key) { return key.empty() || key == "black" || key == "lightness"; }

// A missing channel record, or one that is not an object, reads as the defaults of LevelsValues; a
// record with some fields missing gets the fallback given here for each of them.
LevelsValues lv_read(const json::Value& params, std::string_view key) {
  const json::Value* source = key.empty() ? &params : params.find(key);
  LevelsValues v;
  if (source == nullptr || !source->is_object()) return v;
  v.in_black = read_number(*source, "inBlack", 0.0f);
  v.gamma = read_number(*source, "gamma", 1.0f);
  v.in_white = read_number(*source, "inWhite", 255.0f);
  v.out_black = read_number(*source, "outBlack", 0.0f);
  v.out_white = read_number(*source, "outWhite", 255.0f);
  return v;
}

// `params` must already hold an object: the result of if_object is dereferenced unchecked.
// Rounding happens here, so stored levels are whole numbers and gamma has at most two decimals.
void lv_write(json::Value& params, std::string_view key, const LevelsValues& v) {
  json::Value record = json::Object{};
  write_number(record, "inBlack", lv_whole(v.in_black));
  write_number(record, "gamma", lv_hundredths(v.gamma));
  write_number(record, "inWhite", lv_whole(v.in_white));
  write_number(record, "outBlack", lv_whole(v.out_black));
  write_number(record, "outWhite", lv_whole(v.out_white));
  json::Object& top = *params.if_object();
  if (key.empty()) {
    // The five fields are merged one by one, so the other keys at the top level, such as a "red"
    // record, survive. A keyed channel below is replaced as a whole.
    for (auto& [k, value] : *record.if_object()) top.insert_or_assign(k, value);
  } else {
    top.insert_or_assign(std::string(key), std::move(record));
  }
}

void lv_handle(ui::Painter& paint, float x, float top, ui::Color32 fill, ui::Color32 outline) {
  const ui::Vec2 apex{x, top + 2.0f}, left{x - 5.5f, top + 11.0f}, right{x + 5.5f, top + 11.0f};
  paint.triangle(apex, left, right, fill);
  paint.line(apex, left, 1.0f, outline);
  paint.line(left, right, 1.0f, outline);
  paint.line(right, apex, 1.0f, outline);
}

// A strip of handles: the picked handle lives under `id` from the press to the release.
struct LvStripDrag {
  LevelsHandle picked = LevelsHandle::None;
};

// The strip's area and its value under the pointer (0..255); the picked handle this frame,
// and whether a drag ended.
struct LvStripState {
  ui::Rect rect;
  // Empty when there is no pointer position or the strip is too narrow to leave an axis between
  // its insets; callers then keep the old value.
  std::optional<double> t;
  LevelsHandle held = LevelsHandle::None;
  bool pressed = false;
  bool ended = false;
};

// Handles one frame of a strip without knowing what its handles mean: it reports the press, and
// the caller chooses the handle and stores it in the LvStripDrag under the same id. Later frames
// get it back as `held`.
LvStripState lv_strip(ui::Ui& ui, ui::Id id, float width) {
  LvStripState s;
  const ui::Response r = ui.allocate({width, kLvStripHeight}, ui::Sense::click_and_drag());
  s.rect = r.rect;
  const float left = r.rect.min.x + kLvAxisInset, right = r.rect.max.x - kLvAxisInset;
  const std::optional<ui::Vec2> pos = ui.ctx().input().pointer_pos();
  // With a strip from 0 to 300 the axis runs from 6 to 294, so a pointer at 150 gives 144 / 288 *
  // 255 = 127.5. The clamp pins a drag that leaves the strip to 0 or 255.
  if (pos && right > left) s.t = std::clamp(double(pos->x - left) / double(right - left) * 255.0, 0.0, 255.0);
  LvStripDrag& drag = ui.ctx().memory().temp_or_default<LvStripDrag>(id);
  s.pressed = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  const bool down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  // The release is taken from the button alone, not from hovering, so a drag let go outside the
  // strip still ends. Clearing the pick makes `ended` true for one frame only, and `held` is
  // already None in that frame.
  if (!down && drag.picked != LevelsHandle::None) {
    s.ended = true;
    drag.picked = LevelsHandle::None;
  }
  s.held = drag.picked;
  return s;
}

// The inverse of the mapping in lv_strip; both must use the same inset, or a handle would not sit
// under the pointer that drags it.
float lv_axis_x(const ui::Rect& r, double v) {
  const float left = r.min.x + kLvAxisInset, right = r.max.x - kLvAxisInset;
  return left + (right - left) * float(v / 255.0);
}

// A value field of a Levels row; sets `value` and answers the field's edit.
Edit lv_field(ui::Ui& ui, const char* id, double& value, float min, float max, float width) {
  // A value that is not finite is shown as the field's minimum; `value` itself is left as it was
  // until the user edits the field.
  float shown = std::isfinite(value) ? float(value) : min;
  const float before = shown;
  ImGui::PushID(id);
  const ui::Response r = widgets::value_field_box(ui, shown, widgets::Range{min, max}, "", std::nullopt, width, 24.0f, 0.0f);
  ImGui::PopID();
  if (!r.changed || shown == before) return {};
  value = shown;
  // A change made without dragging counts as finished at once; a change during a drag is only
  // committed in the frame that stops it.
  return {true, r.drag_stopped || !r.dragged};
}

// Negative gaps become 0 and the rest snap to steps of 1/32: 10.02 becomes 321 / 32 = 10.03125.
float lv_gap(float g) { return std::round(std::max(g, 0.0f) * 32.0f) / 32.0f; }

// Runs one frame on a working copy `v` of the chosen channel: each control changes `v` in turn and
// draws from it, so later controls already see what earlier ones did. The parameters are written
// once, at the end, and only after a change.
Edit levels_editor(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  const Tokens tk = Tokens::get(ui.ctx());
  const float w = std::clamp(ui.available_rect().width(), 60.0f, 300.0f);
  // 1. The channel row.
  const std::span<const ChannelRow> table = channel_table(params, cx.single_channel);
  const std::size_t index = channel_picker(ui, cx.id.with("levels-channel"), table, "Channel:");
  ImGui::SameLine();
  const bool auto_clicked = widgets::secondary_button(ui, "Auto").clicked;
  const std::string_view key = table[index].key;
  // 2, 3.
  const LevelsValues start = lv_read(params, key);
  LevelsValues v = start;
  Edit out;
  // Auto does nothing without histograms. A channel that has no histogram of its own is given
  // empty bins, for which auto_levels answers black 253 and white 255.
  if (auto_clicked && cx.histograms) {
    const std::array<std::uint32_t, 256> none{};
    v = auto_levels(index < cx.histograms->size() ? (*cx.histograms)[index] : none, v);
    out = {true, true};
  }
  // 4. The histogram box.
  {
    const ui::Response box = ui.allocate({w, 110.0f}, ui::Sense::hover());
    const ui::Rect r{{box.rect.min.x + kLvAxisInset, box.rect.min.y}, {box.rect.max.x - kLvAxisInset, box.rect.max.y}};
    ui::Painter paint = ui.paint();
    paint.rect_filled(r, 0.0f, tk.inset);
    if (cx.histograms) {
      const std::array<std::uint32_t, 256> none{};
      const ui::Color32 grey = tk.classic != 0 ? ui::Color32::opaque(150, 150, 150) : ui::Color32::opaque(110, 110, 110);
      draw_histogram(paint, r, index < cx.histograms->size() ? (*cx.histograms)[index] : none,
                        lv_neutral(key) ? grey : channel_color(key));
    }
    paint.rect_stroke(r, 0.0f, 1.0f, tk.control_border);
  }
  // 5. The input strip.
  bool ended = false;
  {
    const ui::Id id = cx.id.with("levels-input");
    LvStripState s = lv_strip(ui, id, w);
    if (s.pressed && s.t) {
      // The handle is chosen in the press frame only and then remembered. Choosing by distance in
      // every frame would let the drag jump to another handle on passing it.
      s.held = pick_input_handle(v, *s.t);
      ui.ctx().memory().temp_or_default<LvStripDrag>(id).picked = s.held;
    }
    if (s.held != LevelsHandle::None && s.t) v = drag_input(v, s.held, *s.t);
    ended = ended || s.ended;
    ui::Painter paint = ui.paint();
    lv_handle(paint, lv_axis_x(s.rect, v.in_black), s.rect.min.y, ui::Color32::opaque(0, 0, 0), tk.control_border);
    // The grey handle has no stored position; it is derived from gamma, so it moves along when
    // black or white moves while gamma stays the same.
    lv_handle(paint, lv_axis_x(s.rect, grey_position(v)), s.rect.min.y, ui::Color32::opaque(128, 128, 128), tk.control_border);
    lv_handle(paint, lv_axis_x(s.rect, v.in_white), s.rect.min.y, ui::Color32::opaque(255, 255, 255), tk.control_border);
  }
  // 6. The input fields.
  const float field = std::min((w - 16.0f) / 3.0f, 70.0f);
  const float gap3 = lv_gap((w - 3.0f * field) / 2.0f - 12.0f);
  Edit fields;
  {
    // The fields edit copies, so that rounding and the distance between black and white are
    // applied before anything reaches `v`.
    double in_black = v.in_black, gamma = v.gamma, in_white = v.in_white;
    const Edit eb = lv_field(ui, "in-black", in_black, 0.0f, 253.0f, field);
    ImGui::SameLine(0.0f, gap3);
    const Edit eg = lv_field(ui, "gamma", gamma, 0.01f, 9.99f, field);
    ImGui::SameLine(0.0f, gap3);
    const Edit ew = lv_field(ui, "in-white", in_white, 2.0f, 255.0f, field);
    // Black stays at least 2 below white: with white at 100, an entry of 120 becomes 98. White is
    // handled after black and is measured against the new black.
    if (eb.changed) v.in_black = std::min(lv_whole(in_black), v.in_white - 2.0);
    if (eg.changed) v.gamma = lv_hundredths(std::clamp(gamma, 0.01, 9.99));
    if (ew.changed) v.in_white = std::max(lv_whole(in_white), v.in_black + 2.0);
    fields |= eb;
    fields |= eg;
    fields |= ew;
  }
  // 7, 8. The caption and the output gradient.
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ui.label(i18n::t("Output Levels:"));
  {
    const ui::Response bar = ui.allocate({w, 10.0f}, ui::Sense::hover());
    ui::Painter paint = ui.paint();
    gradient_bar(paint, {{bar.rect.min.x + kLvAxisInset, bar.rect.min.y}, {bar.rect.max.x - kLvAxisInset, bar.rect.max.y}},
                 ui::Color32::opaque(0, 0, 0), channel_color(lv_neutral(key) ? "" : key), false);
  }
  // 9. The output strip: white beats black only when strictly nearer.
  {
    const ui::Id id = cx.id.with("levels-output");
    LvStripState s = lv_strip(ui, id, w);
    if (s.pressed && s.t) {
      // When both handles share a place, any press takes black: with both at 128, a press at 200
      // is equally far from each.
      s.held = std::fabs(*s.t - v.out_white) < std::fabs(*s.t - v.out_black) ? LevelsHandle::White : LevelsHandle::Black;
      ui.ctx().memory().temp_or_default<LvStripDrag>(id).picked = s.held;
    }
    // Unlike the input pair, the output values are not held apart. Black may pass white, which
    // gives a reversed output range.
    if (s.held == LevelsHandle::Black && s.t) v.out_black = lv_whole(*s.t);
    if (s.held == LevelsHandle::White && s.t) v.out_white = lv_whole(*s.t);
    ended = ended || s.ended;
    ui::Painter paint = ui.paint();
    lv_handle(paint, lv_axis_x(s.rect, v.out_black), s.rect.min.y, ui::Color32::opaque(0, 0, 0), tk.control_border);
    lv_handle(paint, lv_axis_x(s.rect, v.out_white), s.rect.min.y, ui::Color32::opaque(255, 255, 255), tk.control_border);
  }
  // 10. The output fields.
  {
    double out_black = v.out_black, out_white = v.out_white;
    const Edit eb = lv_field(ui, "out-black", out_black, 0.0f, 255.0f, field);
    ImGui::SameLine(0.0f, lv_gap(w - 2.0f * field - 16.0f));
    const Edit ew = lv_field(ui, "out-white", out_white, 0.0f, 255.0f, field);
    if (eb.changed) v.out_black = lv_whole(out_black);
    if (ew.changed) v.out_white = lv_whole(out_white);
    fields |= eb;
    fields |= ew;
  }
  // 11. Write-back.
  const bool moved = !(v == start);
  // Without a change the parameters stay untouched, so merely showing a record does not round its
  // values.
  if (moved || out.changed || fields.changed) lv_write(params, key, v);
  out.changed = out.changed || moved || fields.changed;
  // Committed may be true while changed is false: the frame that releases a strip handle moves
  // nothing but ends the edit. A caller has to look at both.
  out.committed = out.committed || ended || fields.committed;
  return out;
}

}  // namespace

// Keys not listed, among them the empty key, "black" and "lightness", give white.
ui::Color32 channel_color(std::string_view key) {
  if (key == "red") return ui::Color32::opaque(235, 80, 80);
  if (key == "green") return ui::Color32::opaque(80, 205, 95);
  if (key == "blue") return ui::Color32::opaque(90, 140, 255);
  if (key == "cyan") return ui::Color32::opaque(40, 200, 230);
  if (key == "magenta") return ui::Color32::opaque(225, 70, 200);
  if (key == "yellow") return ui::Color32::opaque(235, 210, 40);
  if (key == "a") return ui::Color32::opaque(220, 90, 140);
  if (key == "b") return ui::Color32::opaque(200, 180, 60);
  return ui::Color32::opaque(255, 255, 255);
}

std::span<const ChannelRow> rgb_channels() { return kLvRgb; }
std::span<const ChannelRow> gray_channels() { return kLvGray; }
std::span<const ChannelRow> cmyk_channels() { return kLvCmyk; }
std::span<const ChannelRow> lab_channels() { return kLvLab; }

// The channel records present in the parameters decide first, and `single_channel` counts only
// when none of the CMYK or Lab keys tested here exist. A CMYK set is recognised by either "cyan"
// or "black".
std::span<const ChannelRow> channel_table(const json::Value& params, bool single_channel) {
  if (params.find("cyan") != nullptr || params.find("black") != nullptr) return kLvCmyk;
  if (params.find("a") != nullptr) return kLvLab;
  if (single_channel) return kLvGray;
  return kLvRgb;
}

std::size_t channel_picker(ui::Ui& ui, ui::Id id, std::span<const ChannelRow> table, std::string_view caption) {
  std::size_t& stored = ui.ctx().memory().temp_or_default<std::size_t>(id);
  // The remembered row may come from a longer table: index 4, Black in the CMYK table, does not
  // exist among the four RGB rows and falls back to 0. Callers index the table with the result, so
  // the table must not be empty.
  if (stored >= table.size()) stored = 0;
  ui.label(i18n::t(caption));
  ImGui::SameLine();
  std::vector<std::pair<std::size_t, std::string>> options;
  for (std::size_t i = 0; i < table.size(); ++i) options.emplace_back(i, std::string(i18n::t(table[i].label)));
  std::size_t chosen = stored;
  (void)widgets::dropdown_with(ui, "adjust-channel", chosen, options, true, 110.0f);
  stored = chosen < table.size() ? chosen : 0;
  return stored;
}

void gradient_bar(ui::Painter& paint, ui::Rect rect, ui::Color32 a, ui::Color32 b, bool vertical) {
  if (vertical)
    paint.quad(rect, {b, b, a, a});
  else
    paint.quad(rect, {a, b, b, a});
}

void draw_histogram(ui::Painter& paint, ui::Rect rect, const std::array<std::uint32_t, 256>& bins, ui::Color32 color) {
  std::array<std::uint32_t, 256> sorted = bins;
  // Index 250 of 256 is the sixth highest count, so up to five spikes cannot flatten the rest of
  // the curve; they are cut off at the top edge. With the factor 1.1 the sixth highest reaches 1 /
  // 1.1, about 91% of the height. At least 1 is used, so empty bins do not divide by zero.
  std::nth_element(sorted.begin(), sorted.begin() + 250, sorted.end());
  const double d = double(std::max<std::uint32_t>(sorted[250], 1)) * 1.1;
  std::vector<ui::Vec2> points;
  std::vector<std::uint16_t> indices;
  points.reserve(257 * 2);
  indices.reserve(256 * 6);
  // p_i over the bins' centres and p_256 at the bottom-right corner; one quad down to the
  // bottom edge between each pair.
  for (std::size_t i = 0; i <= bins.size(); ++i) {
    const ui::Vec2 p = i < bins.size()
                           ? ui::Vec2{rect.min.x + rect.width() * (float(i) + 0.5f) / 256.0f,
                                      rect.max.y - rect.height() * float(std::min(double(bins[i]) / d, 1.0))}
                           : rect.max;
    // Each point adds a bottom vertex at the even index and a curve vertex at the odd one. The 257
    // points make 514 vertices, well within 16-bit indices.
    points.push_back({p.x, rect.max.y});
    points.push_back(p);
    if (i == 0) continue;
    // For i = 1 this gives b0 = 0, t0 = 1, b1 = 2 and t1 = 3, hence the triangles 0, 1, 3 and 0,
    // 3, 2.
    const auto b0 = std::uint16_t(2 * i - 2), t0 = std::uint16_t(2 * i - 1);
    const auto b1 = std::uint16_t(2 * i), t1 = std::uint16_t(2 * i + 1);
    for (std::uint16_t k : {b0, t0, t1, b0, t1, b1}) indices.push_back(k);
  }
  paint.mesh(points, indices, color);
}

// Moves black and white inwards past about a thousandth of the counts at each end and resets gamma
// to 1; the output levels are kept. For 1,000,000 counts the threshold is 1000, and below 1000
// counts it is 0, so the outermost filled bins decide.
LevelsValues auto_levels(const std::array<std::uint32_t, 256>& h, LevelsValues v) {
  std::uint64_t total = 0;
  for (std::uint32_t c : h) total += c;
  const std::uint64_t threshold = total / 1000;
  v.gamma = 1.0;
  std::uint64_t sum = 0;
  std::optional<int> black;
  // Stopping at 252 leaves room for a white at least 2 higher, at most 254 as the starting value.
  for (int i = 0; i < 253; ++i) {
    sum += h[std::size_t(i)];
    if (sum > threshold) {
      black = i;
      break;
    }
  }
  // Reached when the histogram is empty or nearly all of it lies in the last three levels.
  if (!black) {
    v.in_black = 253.0;
    v.in_white = 255.0;
    return v;
  }
  v.in_black = *black;
  sum = 0;
  // The fallback when no level further up passes the threshold; it keeps the same distance of 2
  // that the fields and the drag keep.
  int white = *black + 2;
  for (int j = 255; j > *black + 2; --j) {
    sum += h[std::size_t(j)];
    if (sum > threshold) {
      white = j;
      break;
    }
  }
  v.in_white = white;
  return v;
}

// Only a strictly nearer handle replaces the previous candidate, so ties go to black first, then
// grey. For black 0, gamma 1 and white 255, a press at 64 takes grey: 63.5 away against 64.
LevelsHandle pick_input_handle(const LevelsValues& v, double t) {
  const double db = std::fabs(t - v.in_black), dg = std::fabs(t - grey_position(v)), dw = std::fabs(t - v.in_white);
  LevelsHandle near = LevelsHandle::Black;
  double best = db;
  if (dg < best) {
    near = LevelsHandle::Grey;
    best = dg;
  }
  if (dw < best) near = LevelsHandle::White;
  return near;
}

// Black and white stop 2 short of each other and do not push the other along: with white at 100,
// dragging black to 150 leaves it at 98.
LevelsValues drag_input(LevelsValues v, LevelsHandle h, double t) {
  t = std::clamp(t, 0.0, 255.0);
  if (h == LevelsHandle::Black) v.in_black = lv_whole(std::min(t, v.in_white - 2.0));
  if (h == LevelsHandle::White) v.in_white = lv_whole(std::max(t, v.in_black + 2.0));
  if (h == LevelsHandle::Grey) {
    // Solves grey_position for gamma: with black 0 and white 255, t = 63.75 gives the ratio 0.25
    // and gamma 2. The ratio limits keep the logarithm finite and let a drag reach gamma 0.01 to
    // 6.64; higher values up to 9.99 need the field. The divisor is at least 1, so equal levels do
    // not divide by zero.
    const double ratio = std::clamp((t - v.in_black) / std::max(v.in_white - v.in_black, 1.0), 0.01, 0.99);
    v.gamma = lv_hundredths(std::clamp(-std::log2(ratio), 0.01, 9.99));
  }
  return v;
}

// The input level that gamma maps to the middle of the range: gamma 1 puts it halfway, 127.5 for 0
// to 255, and gamma 2 at a quarter.
double grey_position(const LevelsValues& v) { return v.in_black + (v.in_white - v.in_black) * std::exp2(-v.gamma); }

Edit levels(ui::Ui& ui, json::Value& params, const EditorCx& cx) { return levels_editor(ui, params, cx); }

}  // namespace brevanto::interface::adjust_editors
