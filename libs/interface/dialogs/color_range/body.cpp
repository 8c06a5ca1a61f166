// The Color Range dialog's controls, its preview column with the sample controls, and the
// canvas eyedropper's cursor and badge.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::color_range_ui {

namespace {

// Side of the preview square. The picture's scale and the wrap width of the error text both derive
// from it, so changing it here resizes them together.
constexpr float kSquare = 200.0f;
constexpr std::string_view kMinus = "\u2212";

// A missing key and a value of another type both give the fallback, so callers can read a field
// without checking it first. The result is a copy and stays valid when the same field is
// overwritten later in the frame.
std::string field_text(const json::Object& f, std::string_view key, std::string_view fallback) {
  const auto it = f.find(key);
  return it != f.end() && it->second.is_string() ? *it->second.if_string() : std::string(fallback);
}

// Falls back for a missing key and for a value that is not a number. The null that stored() writes
// for a non-finite value therefore reads back as the slider's default on the next frame.
float field_number(const json::Object& f, std::string_view key, float fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? static_cast<float>(n->as_f64()) : fallback;
}

// What a slider stores: the value rounded, halves away from zero; null when not finite.
json::Value stored(float v) { return std::isfinite(v) ? json::Value(std::round(double(v))) : json::Value(); }

// The item has no width, only height. ImGui adds its usual item spacing around it, so the visible
// distance is larger than h.
void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// A text centred on `at` in the semibold face (the interface font when not installed).
void centred_text(ui::Context& ctx, ImDrawList& list, ui::Vec2 at, std::string_view text, float size, ImU32 colour) {
  ImFont* font = ctx.fonts().font_named("Inter-SemiBold");
  if (font == nullptr) font = ImGui::GetFont();
  // Measured with the same font and size as the drawing below, otherwise the text would sit off
  // centre. The wrap width of 0 keeps it on one line.
  const ImVec2 extent = font->CalcTextSizeA(size, 1.0e9f, 0.0f, text.data(), text.data() + text.size());
  list.AddText(font, size, ImVec2(at.x - extent.x / 2.0f, at.y - extent.y / 2.0f), colour, text.data(),
               text.data() + text.size());
}

// One slider row bound to a numeric field, running from 0 to max. The slider edits a local copy
// that is written back only on a change, so a default is shown but not put into the fields until
// the user moves it. A value of 40.5 is stored as 41.
void slider_field(ui::Ui& ui, json::Object& f, std::string_view label, std::string_view key, float fallback,
                  float max, std::string_view unit) {
  float v = field_number(f, key, fallback);
  if (widgets::slider_row_with(ui, label, v, {0.0f, max}, unit, {}, {}).changed)
    f.insert_or_assign(std::string(key), stored(v));
}

// The sample controls block under the preview square.
void sample_controls(ui::Ui& ui, json::Object& f, bool sampling, ui::Color32 muted) {
  const Tokens tk = Tokens::get(ui.ctx());
  // Must pair with the EndDisabled below on the same flag. Invert comes after that call, so it
  // stays usable when sampling is off.
  if (!sampling) ImGui::BeginDisabled();
  ImGui::BeginGroup();
  struct ToolButton {
    std::string_view value, badge, tooltip;
  };
  constexpr ToolButton kTools[] = {
      {"sample", "", "Eyedropper"}, {"add", "+", "Add to Sample"}, {"subtract", kMinus, "Subtract from Sample"}};
  // Read once before the loop, so all three buttons compare against the same tool. A click stores
  // the new tool and the highlight follows on the next frame.
  const std::string tool = field_text(f, "__tool", "sample");
  bool first = true;
  for (const ToolButton& b : kTools) {
    if (!first) ImGui::SameLine();
    first = false;
    const bool selected = tool == b.value;
    const ui::Response r = icons::button_with_icon_size(ui, "pipette", selected, b.tooltip, 26.0f, 14.0f);
    // Drawn after the button so that it lies over the icon, near the lower right corner. In a 26
    // by 26 rectangle the badge is centred at (21, 20).
    if (!b.badge.empty())
      centred_text(ui.ctx(), *ui.painter(), {r.rect.max.x - 5.0f, r.rect.max.y - 6.0f}, b.badge, 12.0f,
                   ui::to_toolkit_color(selected ? tk.on_accent : tk.text));
    if (r.clicked) f.insert_or_assign("__tool", std::string(b.value));
  }
  widgets::text_item(ui, sample_text(f), 11.0f, muted);
  const std::size_t samples = points(f, "points").size() + points(f, "subtractPoints").size();
  // The count is tested first, so with no samples the button is not laid out at all and takes no
  // space.
  if (samples > 0 && widgets::button_impl_h(ui, "Clear Samples", std::nullopt, tk.control, tk.text, false, 0.0f).clicked) {
    // The three arrays are emptied together. On the next frame the count is 0, this button
    // disappears and the text goes back to the foreground colour.
    f.insert_or_assign("points", json::Array{});
    f.insert_or_assign("subtractPoints", json::Array{});
    f.insert_or_assign("__order", json::Array{});
  }
  ImGui::EndGroup();
  if (!sampling) ImGui::EndDisabled();
  gap(8.0f);
  bool invert = false;
  if (const auto it = f.find("invert"); it != f.end() && it->second.if_bool() != nullptr) invert = *it->second.if_bool();
  if (widgets::checkbox(ui, invert, "Invert").clicked) f.insert_or_assign("invert", invert);
}

// Paints in layers whose order matters: the inset fill, the picture, the error cover if there is
// one, then the border. Clicks are turned into samples in the same pass because they need the
// picture's rectangle and scale from this frame.
void preview_column(BrevantoApp& app, ui::Ui& ui, json::Object& f, bool sampling, ui::Color32 inset,
                    ui::Color32 border, ui::Color32 muted) {
  ui::Context& ctx = ui.ctx();
  ImGui::BeginGroup();
  // The square is allocated whether or not there is a picture, so the controls below it keep their
  // place while a preview is unavailable.
  const ui::Response square = ui.allocate({kSquare, kSquare}, ui::Sense::click_and_drag());
  ImDrawList& list = *ui.painter();
  const ImVec2 lo(square.rect.min.x, square.rect.min.y), hi(square.rect.max.x, square.rect.max.y);
  list.AddRectFilled(lo, hi, ui::to_toolkit_color(inset));
  if (const std::optional<Shown> shown = preview(app, ctx, f)) {
    // At least 1 in each direction, so that an empty picture cannot cause a division by zero in
    // the scale.
    const float w = float(std::max<std::uint32_t>(shown->width, 1)), h = float(std::max<std::uint32_t>(shown->height, 1));
    // The smaller ratio fits the whole picture and keeps its proportions. A 400 by 100 picture
    // gets min(0.5, 2) = 0.5 and is painted 200 by 50, with 75 left free above and below. Smaller
    // pictures are enlarged.
    const float s = std::min(kSquare / w, kSquare / h);
    const ui::Vec2 c = square.rect.center();
    const ui::Rect painted{{c.x - w * s / 2.0f, c.y - h * s / 2.0f}, {c.x + w * s / 2.0f, c.y + h * s / 2.0f}};
    list.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(shown->texture)),
                  ImVec2(painted.min.x, painted.min.y), ImVec2(painted.max.x, painted.max.y), ImVec2(0.0f, 0.0f),
                  ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
    // One sample per frame in which the button went down or, held on the square, moved.
    const ui::InputState& in = ctx.input();
    // Without this test, holding the button still would add another sample on every frame.
    bool moved = false;
    for (const ui::Event& e : in.events)
      if (std::holds_alternative<ui::event::PointerMoved>(e)) moved = true;
    const bool went_down = in.pointer_pressed(ui::PointerButton::Primary) && square.hovered;
    const bool dragging = in.pointer_down(ui::PointerButton::Primary) && (square.dragged || square.drag_started) && moved;
    // A press and a movement in the same frame still give one sample, since both lead to this
    // single call. The position is optional and must be checked before it is read.
    if (sampling && square.interact_pointer_pos && (went_down || dragging)) {
      const ui::Vec2 p = *square.interact_pointer_pos;
      // A drag that began on the square can leave it, and the picture may not fill the square.
      // Points in the free strips or outside are dropped rather than moved to the nearest edge.
      if (p.x >= painted.min.x && p.x <= painted.max.x && p.y >= painted.min.y && p.y <= painted.max.y)
        pick(app, f, preview_point({p.x - painted.min.x, p.y - painted.min.y}, s, shown->factor), in.modifiers);
    }
  }
  const State& st = state(app);
  const std::optional<std::string> error = st.slot ? st.slot->error : std::nullopt;
  if (error) {
    // Fills the square again so that a picture painted above does not show through behind the
    // message.
    list.AddRectFilled(lo, hi, ui::to_toolkit_color(inset));
    const std::string text = std::string(i18n::t("Preview unavailable:")) + "\n" + *error;
    ImFont* font = ImGui::GetFont();
    // Leaves 8 on each side, so 184 of 200. Measuring and drawing must use the same wrap width for
    // the block to be centred.
    const float wrap = kSquare - 16.0f;
    const ImVec2 extent = font->CalcTextSizeA(11.0f, 1.0e9f, wrap, text.data(), text.data() + text.size());
    list.AddText(font, 11.0f, ImVec2(lo.x + (kSquare - extent.x) / 2.0f, lo.y + (kSquare - extent.y) / 2.0f),
                 ui::to_toolkit_color(muted), text.data(), text.data() + text.size(), wrap);
  }
  // One unit outside the square and drawn last, so neither the picture nor the error cover hides
  // the border.
  list.AddRect(ImVec2(lo.x - 1.0f, lo.y - 1.0f), ImVec2(hi.x + 1.0f, hi.y + 1.0f), ui::to_toolkit_color(border));
  ui.report(square, ui::Role::Label,
            error ? "Color Range preview unavailable: " + *error : std::string(i18n::t("Color Range preview")));
  gap(10.0f);
  sample_controls(ui, f, sampling, muted);
  ImGui::EndGroup();
}

}  // namespace

// Subtracted samples alone still name the added count: none added and two removed reads "0
// samples, 2 subtracted" in English. The foreground text needs both lists to be empty.
std::string sample_text(const json::Object& f) {
  const std::size_t added = points(f, "points").size(), removed = points(f, "subtractPoints").size();
  if (added == 0 && removed == 0) return std::string(i18n::t("Sample: foreground colour"));
  const std::string plus = i18n::trn(i18n::CURRENT, added, "{n} sample", "{n} samples");
  if (removed == 0) return plus;
  return i18n::fmt(i18n::t("{added}, {removed} subtracted"), {{"added", plus}, {"removed", std::to_string(removed)}});
}

// Turns an offset within the painted picture into a document position. Dividing by the scale gives
// the preview pixel, and multiplying by the factor gives the start of the block it stands for,
// with half a factor added to land in its middle. Offset 50 at scale 0.5 and factor 4 gives 100 *
// 4 + 2 = 402.
std::array<double, 2> preview_point(std::array<double, 2> offset, float scale, std::uint32_t factor) {
  // A factor of 0 counts as 1, which leaves preview pixels and result equal. Negative offsets are
  // held at 0 below.
  const double f = std::max<std::uint32_t>(factor, 1);
  auto axis = [&](double d) { return std::fmax(std::floor(d / double(scale)), 0.0) * f + std::floor(f / 2.0); };
  return {axis(offset[0]), axis(offset[1])};
}

// The circle and its label are two separate click areas joined into one response, so a click on
// either counts. A click on an already selected button is reported too, and callers then store the
// same value again.
ui::Response radio(ui::Ui& ui, bool selected, std::string_view label) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  ui::Response r = ui.allocate({14.0f, 14.0f}, ui::Sense::click_only());
  ui::Painter paint = ui.paint();
  const ui::Vec2 c = r.rect.center();
  paint.circle_stroke(c, 5.5f, 1.2f, selected ? tk.accent : tk.text_faint);
  if (selected) paint.circle_filled(c, 3.0f, tk.accent);
  ImGui::SameLine(0.0f, 5.0f);
  const std::string_view shown = i18n::t(label);
  const ui::Vec2 size = ui::Painter::text_size(shown, 13.0f);
  // At least as tall as the circle, so a short label still gives a full-height click area and is
  // centred on the same line.
  const ui::Response text = ui.allocate({size.x, std::max(size.y, 14.0f)}, ui::Sense::click_only());
  paint.text({text.rect.min.x, text.rect.center().y - size.y / 2.0f}, shown, 13.0f, tk.text_secondary);
  ImGui::EndGroup();
  // Starts as the circle's response. Only the rectangle, click and hover are widened to include
  // the label, so the remaining fields describe the circle alone.
  ui::Response out = r;
  out.rect = {{std::min(r.rect.min.x, text.rect.min.x), std::min(r.rect.min.y, text.rect.min.y)},
              {std::max(r.rect.max.x, text.rect.max.x), std::max(r.rect.max.y, text.rect.max.y)}};
  out.clicked = r.clicked || text.clicked;
  out.hovered = r.hovered || text.hovered;
  ui.report(out, ui::Role::CheckBox, shown, selected ? "true" : "false");
  return out;
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& f) {
  ui::Context& ctx = ui.ctx();
  free_retired(app, ctx);
  const Tokens tk = Tokens::get(ctx);
  // Computed once before any widget runs. Each BeginDisabled and EndDisabled pair below therefore
  // sees the same flag, even when a widget changes the fields in between.
  const ColorRangeControls c = controls(f);
  // 1. Select.
  ImGui::AlignTextToFramePadding();
  widgets::text_item(ui, i18n::t("Select:"), 13.0f, tk.text_secondary);
  ImGui::SameLine(0.0f, 8.0f);
  std::string select = field_text(f, "select", "sampledColors");
  if (widgets::dropdown_hovered(ui, "color-range-select", select, select_choices(), 180.0f).first)
    f.insert_or_assign("select", select);
  gap(4.0f);
  // 3. Localized Color Clusters.
  if (!c.sampling) ImGui::BeginDisabled();
  bool localized = false;
  if (const auto it = f.find("localized"); it != f.end() && it->second.if_bool() != nullptr)
    localized = *it->second.if_bool();
  if (widgets::checkbox(ui, localized, "Localized Color Clusters").clicked) f.insert_or_assign("localized", localized);
  if (!c.sampling) ImGui::EndDisabled();
  gap(4.0f);
  // 5. Fuzziness.
  if (!c.fuzziness_enabled) ImGui::BeginDisabled();
  // The two modes keep their values under separate keys with their own ranges and defaults, so
  // switching between them does not overwrite the other's setting.
  if (c.tones)
    slider_field(ui, f, "Fuzziness:", "toneFuzziness", 20.0f, 100.0f, "%");
  else
    slider_field(ui, f, "Fuzziness:", "fuzziness", 40.0f, 200.0f, "");
  if (!c.fuzziness_enabled) ImGui::EndDisabled();
  // 6. Range.
  if (c.localized_range) slider_field(ui, f, "Range:", "range", 100.0f, 100.0f, "%");
  // 7. Tone rows.
  if (c.tones) {
    // Uses the local choice, which the dropdown above may just have changed. Whatever is neither
    // highlights nor shadows gets the two midtone rows.
    if (select == "highlights") {
      slider_field(ui, f, "Highlights from:", "highlightsLevel", 190.0f, 255.0f, "");
    } else if (select == "shadows") {
      slider_field(ui, f, "Shadows up to:", "shadowsLevel", 65.0f, 255.0f, "");
    } else {
      slider_field(ui, f, "Midtones from:", "midtonesLow", 105.0f, 255.0f, "");
      slider_field(ui, f, "Midtones to:", "midtonesHigh", 150.0f, 255.0f, "");
    }
  }
  gap(6.0f);
  // 9. The preview column.
  preview_column(app, ui, f, c.sampling, tk.inset, tk.control_border, tk.text_faint);
  gap(4.0f);
  // 11. View.
  const std::string view = field_text(f, "__view", "selection");
  if (radio(ui, view == "selection", "Selection").clicked) f.insert_or_assign("__view", "selection");
  ImGui::SameLine(0.0f, 8.0f);
  if (radio(ui, view == "image", "Image").clicked) f.insert_or_assign("__view", "image");
  gap(6.0f);
  // 13. Selection Preview.
  ImGui::AlignTextToFramePadding();
  widgets::text_item(ui, i18n::t("Selection Preview:"), 13.0f, tk.text_secondary);
  ImGui::SameLine(0.0f, 8.0f);
  std::string overlay = field_text(f, "__selectionPreview", "none");
  if (widgets::dropdown_hovered(ui, "color-range-selection-preview", overlay, selection_previews(), 140.0f).first)
    f.insert_or_assign("__selectionPreview", overlay);
  // 14.
  if (app.session->active_state() == nullptr)
    widgets::text_item(ui, i18n::t("Open a document to select a colour range."), 13.0f, tk.text_faint);
}

// Returns false when no sampling dialog is on top, before touching the cursor. Otherwise it
// returns true, even without a pointer or a click, or when the click picks nothing.
bool canvas_eyedropper(BrevantoApp& app, ui::Context& ctx, std::optional<std::array<double, 2>> click,
                       std::optional<ui::Vec2> pointer, ui::Modifiers click_mods) {
  free_retired(app, ctx);
  const std::optional<json::Object> top = sampling_top(app.ui.dialogs);
  if (!top) return false;
  // The badge follows the keys held in this frame, while the click below uses the modifiers passed
  // along with it. The two can differ.
  const ui::Modifiers mods = ctx.input().modifiers;
  const std::string mode = mode_of(*top, mods);
  // What a click would do now ("sample", "add" or "subtract", as the badge shows it), logged
  // at debug level when it changes: the end-to-end test presses once the program has the key.
  std::string& said = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("color-range-eyedropper-mode"));
  if (said != mode) {
    logging::log(logging::Level::Debug, "brevanto_ui::color_range_ui", "color range eyedropper " + mode);
    // The reference points into the context's memory, so this assignment lasts to the next frame
    // and stops the same mode from being logged again.
    said = mode;
  }
  if (pointer) {
    if (app.session->prefs->cursors.other == prefs::OtherCursor::Precise)
      ctx.set_cursor_icon(ui::CursorIcon::Crosshair);
    else
      icons::cursor(ctx, "pipette", *pointer, {1.0f / 12.0f, 11.0f / 12.0f}, 20.0f);
    if (mode != "sample") {
      const std::string_view badge = mode == "add" ? std::string_view("+") : kMinus;
      ImDrawList& list = *ImGui::GetForegroundDrawList();
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      // The last argument replaces the current clip rectangle instead of intersecting with it, so
      // the badge can be drawn anywhere in the display. It must be popped afterwards.
      list.PushClipRect(ImVec2(0.0f, 0.0f), size, false);
      // A dark copy one unit right and down goes first, so the white badge on top stays readable
      // over light and dark images.
      centred_text(ctx, list, {pointer->x + 21.0f, pointer->y - 3.0f}, badge, 13.0f, IM_COL32(0, 0, 0, 200));
      centred_text(ctx, list, {pointer->x + 20.0f, pointer->y - 4.0f}, badge, 13.0f, IM_COL32(255, 255, 255, 255));
      list.PopClipRect();
    }
  }
  // A repaint is requested only when the pick reports success. The click is tested first because
  // it is optional.
  if (click && pick_top(app, *click, click_mods)) ctx.request_repaint();
  return true;
}

}  // namespace brevanto::interface::color_range_ui
