/*
 * Draws the adjustment editors on a JSON parameter object and reports, as an Edit, whether a frame
 * changed it and whether that change is finished. Control enters at editor(), which makes sure the
 * parameters are an object and then picks the editor for the kind id. The plain kinds are rows of
 * slider specs run through sliders(), which reads each value, draws its row and writes a moved
 * value back rounded; the other kinds go to editors defined elsewhere. Nothing is kept here
 * between frames: the parameters hold the values, so each frame starts from what the last one
 * wrote.
 */
#include "interface/dialogs/adjust/adjust_editors.hpp"

#include "interface/dialogs/adjust/adjust_colors.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/model/adjustment_table.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

// The rows of the constant lists.
const std::array<SliderSpec, 2>& vibrance_rows() {
  static const std::array<SliderSpec, 2> rows{{{"vibrance", "Vibrance", -100.0f, 100.0f, 0.0f, "%"},
                                               {"saturation", "Saturation", -100.0f, 100.0f, 0.0f, "%"}}};
  return rows;
}
const std::array<SliderSpec, 1>& posterize_rows() {
  static const std::array<SliderSpec, 1> rows{{{"levels", "Levels", 2.0f, 255.0f, 4.0f, ""}}};
  return rows;
}
const std::array<SliderSpec, 1>& threshold_rows() {
  static const std::array<SliderSpec, 1> rows{{{"level", "Threshold Level", 1.0f, 255.0f, 128.0f, ""}}};
  return rows;
}

Edit exposure_editor(ui::Ui& ui, json::Value& params) {
  const std::array<SliderSpec, 3> rows{{{"exposure", "Exposure", -20.0f, 20.0f, 0.0f, ""},
                                        {"offset", "Offset", -0.5f, 0.5f, 0.0f, ""},
                                        {"gamma", "Gamma Correction", 0.01f, 9.99f, 1.0f, ""}}};
  return sliders(ui, params, rows);
}

// The parameters must already be an object, which editor() ensures: the checkbox branch
// dereferences if_object() without a check.
Edit brightness_contrast_editor(ui::Ui& ui, json::Value& params) {
  // Only a JSON true counts as legacy.
  const json::Value* stored = params.find("legacy");
  const bool legacy = stored != nullptr && stored->if_bool() != nullptr && *stored->if_bool();
  // The lower contrast limit follows the flag as it stood at the start of the frame. With the flag
  // off, a stored -80 is shown as -50 but stays stored until the row is moved.
  const std::array<SliderSpec, 2> rows{{{"brightness", "Brightness", -150.0f, 150.0f, 0.0f, ""},
                                        {"contrast", "Contrast", legacy ? -100.0f : -50.0f, 100.0f, 0.0f, ""}}};
  const Edit slid = sliders(ui, params, rows);
  bool now = legacy;
  (void)widgets::checkbox(ui, now, "Use Legacy");
  if (now == legacy) return slid;
  // Only switching off needs the clamp that follows, for instance -80 to -50; the legacy range
  // already contains every value of the other one.
  params.if_object()->insert_or_assign("legacy", json::Value(now));
  // Leaving the legacy range brings the contrast inside the newer one.
  if (!now) write_number(params, "contrast", std::max(read_number(params, "contrast", 0.0f), -50.0f));
  // A click on the box is a finished edit, and this result also covers a slider change made in the
  // same frame.
  return {true, true};
}

// Drawn before the slider, so the line stands at the level stored when the frame began. A level of
// 128 puts it at 128/255, about 0.502 of the width.
void threshold_box(ui::Ui& ui, const json::Value& params, const EditorCx& cx) {
  const Tokens tk = Tokens::get(ui.ctx());
  const float width = std::clamp(ui.available_rect().width(), 1.0f, kThresholdBoxWidth);
  const ui::Response box = ui.allocate({width, kThresholdBoxHeight}, ui::Sense::hover());
  const ui::Rect r{{box.rect.min.x + 6.0f, box.rect.min.y}, {box.rect.max.x - 6.0f, box.rect.max.y}};
  ui::Painter paint = ui.paint();
  paint.rect_filled(r, 0.0f, tk.inset);
  if (cx.histograms) {
    // The composite histogram.
    const std::array<std::uint32_t, 256> none{};
    const ui::Color32 grey = tk.classic != 0 ? ui::Color32::opaque(150, 150, 150) : ui::Color32::opaque(110, 110, 110);
    draw_histogram(paint, r, cx.histograms->empty() ? none : cx.histograms->front(), grey);
  }
  const float level = read_number(params, "level", 128.0f);
  const float x = r.min.x + level / 255.0f * r.width();
  paint.line({x, r.min.y}, {x, r.max.y}, 1.0f, tk.text);
  paint.rect_stroke(r, 0.0f, 1.0f, tk.control_border);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

}  // namespace

float read_element(const json::Value& element, float fallback) {
  const json::Number* n = element.if_number();
  return n == nullptr ? fallback : static_cast<float>(n->as_f64());
}

float read_number(const json::Value& params, std::string_view key, float fallback) {
  const json::Value* v = params.find(key);
  return v == nullptr ? fallback : read_element(*v, fallback);
}

// A value that is not finite is stored as null, since JSON has no number for it; read_number then
// gives its fallback. Parameters that are not an object are left alone.
void write_number(json::Value& params, std::string_view key, double value) {
  json::Object* o = params.if_object();
  if (o == nullptr) return;
  o->insert_or_assign(std::string(key), std::isfinite(value) ? json::Value(value) : json::Value());
}

// Ranges at most 10 wide keep hundredths, others whole numbers: over -0.5..0.5, 0.126 becomes
// 0.13; over -150..150, -12.5 becomes -13.
double rounded_for_range(double value, float min, float max) {
  // std::round takes halves away from zero.
  if (double{max} - double{min} <= 10.0) return std::round(value * 100.0) / 100.0;
  return std::round(value);
}

Edit sliders(ui::Ui& ui, json::Value& params, std::span<const SliderSpec> rows) {
  Edit out;
  for (const SliderSpec& row : rows) {
    const float stored = read_number(params, row.key, row.default_value);
    // NaN is caught first because std::clamp would pass it through.
    float value = std::isnan(stored) ? row.default_value : std::clamp(stored, row.min, row.max);
    // Kept after clamping, so that merely showing an out-of-range value inside the range does not
    // count as an edit.
    const float shown = value;
    widgets::SliderOptions options;
    options.reset_to = row.default_value;
    // Uses the same limit of 10 as rounded_for_range; a step finer than the rounding would be
    // rounded away.
    options.wheel_step = double{row.max} - double{row.min} <= 10.0 ? 0.01f : 1.0f;
    ImGui::PushID(row.key.c_str());
    const ui::Response r =
        widgets::slider_row_with(ui, row.label, value, widgets::Range{row.min, row.max}, row.unit, {}, options);
    ImGui::PopID();
    if (r.changed && value != shown) {
      write_number(params, row.key, rounded_for_range(value, row.min, row.max));
      out.changed = true;
      // A drag reports changes on many frames but commits on its release; a change without a drag
      // commits at once.
      if (r.drag_stopped || !r.dragged) out.committed = true;
    } else if (r.drag_stopped) {
      // The pointer may be released on a frame where the value stays put, and the earlier changes
      // of that drag still need their commit.
      out.committed = true;
    }
  }
  return out;
}

// The kinds of the engine's kind table that have an editor here; every kind is named, so a
// kind added to the table is a decision to make here (the switch has no default). Selective
// Color and Color Lookup have none here and no modal dialog: their adjustment layers are
// edited in the Properties panel by editors of their own (adjust_layer_editors.hpp).
bool has_editor(std::string_view kind) {
  // An id absent from the table has no editor. A kind answered with true also needs a branch in
  // editor() or colour_editor(), or its dialog opens without controls.
  const auto& table = commands::kAdjustmentTable;
  const auto row = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.id == kind; });
  if (row == table.end()) return false;
  switch (row->kind) {
    case adjust::Kind::BrightnessContrast:
    case adjust::Kind::Levels:
    case adjust::Kind::HueSaturation:
    case adjust::Kind::Exposure:
    case adjust::Kind::Vibrance:
    case adjust::Kind::Posterize:
    case adjust::Kind::Threshold:
    case adjust::Kind::ColorBalance:
    case adjust::Kind::BlackWhite:
    case adjust::Kind::PhotoFilter:
    case adjust::Kind::ChannelMixer:
    case adjust::Kind::GradientMap:
    case adjust::Kind::Curves:
      return true;
    case adjust::Kind::ColorLookup:
    case adjust::Kind::Invert:
    case adjust::Kind::SelectiveColor:
    case adjust::Kind::Unsupported:
      break;
  }
  return false;
}

Edit editor(ui::Ui& ui, std::string_view kind, json::Value& params, const EditorCx& cx) {
  // Anything but an object is replaced by an empty one, so the rows start from their defaults and
  // the editors can write.
  if (!params.is_object()) params = json::Value(json::Object{});
  if (kind == "brightnessContrast") return brightness_contrast_editor(ui, params);
  if (kind == "levels") return levels(ui, params, cx);
  if (kind == "curves") return curves(ui, params, cx);
  if (kind == "hueSaturation") return hue_saturation(ui, params, cx.id, cx.gradient_tracks);
  if (kind == "exposure") return exposure_editor(ui, params);
  if (kind == "vibrance") return sliders(ui, params, vibrance_rows());
  if (kind == "posterize") return sliders(ui, params, posterize_rows());
  if (kind == "threshold") {
    threshold_box(ui, params, cx);
    return sliders(ui, params, threshold_rows());
  }
  if (const std::optional<Edit> colour = colour_editor(ui, kind, params, cx)) return *colour;
  return {};
}

}  // namespace brevanto::interface::adjust_editors
