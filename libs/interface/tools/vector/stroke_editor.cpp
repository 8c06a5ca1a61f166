/*
 * Draws a button showing the current stroke style and, while its editor slot is filled, a popup
 * that edits a draft copy of that style. The host calls button() each pass with the values in
 * effect; it handles opening and closing, runs body() on the draft, and returns a change only in a
 * pass with a valid edit. One slot serves several buttons, told apart by key, so one editor is
 * open at a time. The host must apply a returned change before its next call, because a draft that
 * no longer matches the current stroke closes the popup.
 */
#include "interface/tools/vector/stroke_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "doc/content/vector.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/vector/samples.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::shape_stroke_ui {

namespace {

// The per-button edit counter: the count of edit sessions and the pass that last counted a
// press.
struct EditCounter {
  // The count ends the key of each change, so edits made under the same count share one key. The
  // pass number keeps a press from being counted twice when the button runs twice in one pass.
  std::uint64_t count = 0;
  std::uint64_t pass = 0;
};

constexpr ui::PointerButton kButtons[] = {ui::PointerButton::Primary, ui::PointerButton::Secondary,
                                          ui::PointerButton::Middle};

bool any_pressed(ui::Context& ctx) {
  return std::any_of(std::begin(kButtons), std::end(kButtons), [&](ui::PointerButton b) { return ctx.input().pointer_pressed(b); });
}
bool any_held(ui::Context& ctx) {
  return std::any_of(std::begin(kButtons), std::end(kButtons), [&](ui::PointerButton b) { return ctx.input().pointer_down(b); });
}

ui::Color32 faded(ui::Color32 c, float a) {
  // Colour and alpha are scaled alike, as premultiplied colours need: at 0.6 a channel of 200
  // becomes 120.
  const auto m = [a](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * v)); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// The style button: a sample (a slash without colour), the label and a down chevron.
ui::Response style_button(ui::Ui& ui, std::string_view id, const StrokeOptions& o, std::string_view label, bool selected,
                          bool chevron, bool has_color, float min_width) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string text(i18n::t(label));
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 ts = ui::Painter::text_size(text, 12.0f);
  // Margin 8, sample 36, gap 8, the text, then 22 for the chevron or 8 without it. A text 50 wide
  // with a chevron needs 124, so a minimum of 138 would win.
  const float width = std::max(min_width, 8.0f + 36.0f + 8.0f + ts.x + (chevron ? 22.0f : 8.0f));
  ImGui::PushID(std::string(id).c_str());
  ui::Response r = ui.allocate({width, 24.0f}, ui::Sense::click_only());
  ImGui::PopID();
  ui.report(r, ui::Role::Button, text);
  // The button is painted by hand, so the disabled look has to be worked into each colour below.
  const float fade = r.enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
  ui::Painter p = ui.paint();
  p.rect_filled(r.rect, tk.radius_control, faded(selected ? tk.accent_soft : r.hovered ? tk.control_hover : tk.control, fade));
  p.rect_stroke(r.rect, tk.radius_control, 1.0f, faded(selected ? tk.accent_border : tk.control_border, fade));
  const ui::Rect sample{{r.rect.min.x + 8.0f, r.rect.min.y}, {r.rect.min.x + 44.0f, r.rect.max.y}};
  if (has_color) {
    (void)editor::paint_sample(ui.ctx(), p, sample, r.id.value, o, false, faded(tk.text, fade));
  } else {
    p.line({sample.min.x + 4.0f, sample.max.y - 6.0f}, {sample.max.x - 4.0f, sample.min.y + 6.0f}, 1.5f,
           faded(tk.danger, fade));
  }
  p.text({sample.max.x + 8.0f, std::round(r.rect.center().y - ts.y * 0.5f)}, text, 12.0f, faded(tk.text, fade));
  if (chevron) {
    const float cx = r.rect.max.x - 12.0f, cy = r.rect.center().y;
    p.triangle({cx - 4.0f, cy - 2.0f}, {cx + 4.0f, cy - 2.0f}, {cx, cy + 3.0f}, faded(tk.text_secondary, fade));
  }
  return r;
}

// One labelled row that edits the value in place. The result tells whether this pass changed it,
// which matters when the caller passes a converted copy, as the opacity row does.
bool number(ui::Ui& ui, std::string_view key, std::string_view label, float& value, float lo, float hi,
            std::string_view suffix) {
  const std::string_view shown = i18n::t(label);
  widgets::text_item(ui, shown, 12.0f, Tokens::get(ui.ctx()).text_secondary);
  ImGui::SameLine(110.0f);
  const ui::Response r = widgets::value_field_box(ui, key, value, {lo, hi}, suffix, std::nullopt, 74.0f, 24.0f, 0.0f);
  return r.changed;
}

template <class T>
void choice(ui::Ui& ui, std::string_view key, bool enabled, std::string_view label, T& value,
            const std::vector<std::pair<T, std::string_view>>& items, bool& list_open) {
  ImGui::BeginDisabled(!enabled);
  widgets::text_item(ui, i18n::t(label), 12.0f, Tokens::get(ui.ctx()).text_secondary);
  ImGui::SameLine(110.0f);
  (void)widgets::dropdown_with(ui, key, value, items, false, 152.0f);
  ImGui::EndDisabled();
  // This sees any open popup at any level, not just this row's list. The flag is only ever set
  // here, so a later row cannot clear what an earlier one found.
  if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) list_open = true;
}

// The popup's body; whether a preset button was clicked.
bool body(ui::Ui& ui, StrokeOptions& d, const ButtonArgs& args, float width, bool& list_open) {
  const Tokens tk = Tokens::get(ui.ctx());
  bool preset_clicked = false;
  widgets::text_item(ui, i18n::t("Stroke Options"), 13.0f, tk.text, true);
  for (const std::string_view name : {"Solid", "Dashed", "Dotted"}) {
    // Each preset is shown on a copy of the draft, so the draft changes only on a click. Full
    // opacity keeps the samples readable when the draft is nearly transparent.
    StrokeOptions shown = d;
    shown.preset(name);
    shown.opacity = 1.0f;
    if (style_button(ui, std::string("preset-") + std::string(name), shown, name, d.preset_name() == name, false, true, width)
            .clicked) {
      d.preset(name);
      // Reported apart from the draft because clicking the preset already in use changes nothing
      // in it, yet must still count for a layer without a stroke.
      preset_clicked = true;
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::Separator();
  static const std::vector<std::pair<StrokeAlign, std::string_view>> kAlign{
      {StrokeAlign::Inside, "Inside"}, {StrokeAlign::Center, "Center"}, {StrokeAlign::Outside, "Outside"}};
  static const std::vector<std::pair<StrokeCap, std::string_view>> kCap{
      {StrokeCap::Butt, "Butt / Flat"}, {StrokeCap::Round, "Round"}, {StrokeCap::Square, "Square"}};
  static const std::vector<std::pair<StrokeJoin, std::string_view>> kJoin{
      {StrokeJoin::Miter, "Miter"}, {StrokeJoin::Round, "Round"}, {StrokeJoin::Bevel, "Bevel"}};
  const bool is_dashed = !d.dashes.empty();
  choice(ui, "stroke-align", args.closed, "Alignment", d.align, kAlign, list_open);
  // A closed solid outline has no ends, so caps matter only for open paths or for the ends of
  // dashes.
  choice(ui, "stroke-cap", !args.closed || is_dashed, "Caps", d.cap, kCap, list_open);
  choice(ui, "stroke-join", args.corners, "Corners", d.join, kJoin, list_open);
  // Reads the join after its dropdown has run, so choosing Miter enables the limit in the same
  // pass.
  ImGui::BeginDisabled(!(args.corners && d.join == StrokeJoin::Miter));
  (void)number(ui, "stroke-miter", "Miter limit", d.miter_limit, 1.0f, 500.0f, "\u00d7");
  ImGui::EndDisabled();
  float percent = d.opacity * 100.0f;
  // Written back only on a change: a round trip through percent could shift the float slightly and
  // make an untouched draft look edited.
  if (number(ui, "stroke-opacity", "Opacity", percent, 0.0f, 100.0f, "%")) d.opacity = percent / 100.0f;
  if (!args.closed) widgets::text_item(ui, i18n::t("Open paths use centered strokes"), 11.0f, tk.text_secondary);
  ImGui::Separator();
  // There is no separate flag for dashes: a list with entries means dashed, an empty one solid.
  // The checkbox therefore fills or clears the list.
  bool ticked = !d.dashes.empty();
  if (widgets::checkbox(ui, ticked, i18n::t("Dashed line")).changed) {
    if (ticked) {
      d.preset("Dashed");
    } else {
      d.dash_offset = 0.0f;
      d.dashes.clear();
    }
  }
  if (!d.dashes.empty()) {
    widgets::text_item(ui, i18n::t("Dash / gap lengths \u00d7 stroke width"), 11.0f, tk.text_secondary);
    // An odd list ends with a dash that has no gap: three entries give one full pair and then a
    // lone dash field.
    for (std::size_t pair = 0; pair * 2 < d.dashes.size(); ++pair) {
      // The rows of all pairs reuse the keys "dash" and "gap", so the pair number is what keeps
      // their widget ids apart.
      ImGui::PushID(static_cast<int>(pair));
      (void)number(ui, "dash", "Dash", d.dashes[pair * 2], 0.0f, 10000.0f, "\u00d7");
      if (pair * 2 + 1 < d.dashes.size()) (void)number(ui, "gap", "Gap", d.dashes[pair * 2 + 1], 0.0f, 10000.0f, "\u00d7");
      ImGui::PopID();
    }
    const Tokens t = Tokens::get(ui.ctx());
    ImGui::BeginDisabled(d.dashes.size() >= 32);
    if (widgets::button_impl_h(ui, i18n::t("Add pair"), std::nullopt, t.control, t.text, false, 0.0f).clicked &&
        d.dashes.size() < 32) {
      // An odd list only gets the gap it lacks, an even one a whole pair: 3 entries become 4, and
      // 4 become 6. Starting below 32, neither step can pass 32.
      if (d.dashes.size() % 2 == 1)
        d.dashes.push_back(2.0f);
      else
        d.dashes.insert(d.dashes.end(), {4.0f, 2.0f});
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(d.dashes.size() <= 2);
    if (widgets::button_impl_h(ui, i18n::t("Remove pair"), std::nullopt, t.control, t.text, false, 0.0f).clicked &&
        d.dashes.size() > 2)
      d.dashes.resize(d.dashes.size() - 2);
    ImGui::EndDisabled();
    (void)number(ui, "dash-offset", "Dash offset", d.dash_offset, -1000000.0f, 1000000.0f, "\u00d7");
  }
  // The large sample comes after the controls, so it shows the edits made in this same pass.
  const ui::Response big = ui.allocate({width, 58.0f}, ui::Sense::hover());
  ui::Painter p = ui.paint();
  p.rect_filled(big.rect, tk.radius_control, tk.control);
  (void)editor::paint_sample(ui.ctx(), p, big.rect, big.id.value, d, true, tk.text);
  p.rect_stroke(big.rect, tk.radius_control, 1.0f, tk.control_border);
  // An invalid draft stays in the editor with this message, while button() holds back the change
  // until it is valid again.
  if (!d.valid()) widgets::text_item(ui, i18n::t(kInvalidMessage), 11.0f, tk.danger);
  return preset_clicked;
}

void close(std::optional<StrokeEditor>& slot) { slot.reset(); }

}  // namespace

StrokeOptions from(const vector::ShapeStroke& s) {
  StrokeOptions o;
  // The enums are matched by number, so both sides must keep the same order. Width and paint are
  // not part of the options and are left behind.
  o.align = static_cast<StrokeAlign>(s.align);
  o.cap = static_cast<StrokeCap>(s.cap);
  o.join = static_cast<StrokeJoin>(s.join);
  o.miter_limit = s.miter_limit;
  o.dashes = s.dashes;
  o.dash_offset = s.dash_offset;
  o.opacity = s.opacity;
  return o;
}

// The result is an untranslated catalog key; style_button translates it when drawing.
std::string_view label_of(const StrokeOptions& o, bool has_stroke) { return has_stroke ? o.preset_name() : "No Color"; }

std::optional<StrokeChange> button(ui::Ui& ui, std::optional<StrokeEditor>& slot, const ButtonArgs& args) {
  ui::Context& ctx = ui.ctx();
  // Recorded whenever an editor is open, even one that belongs to another button's key.
  if (slot) ctx.memory().insert_temp(stroke_editor_open_pass_id(), ctx.pass_number());
  // Each way out of this function has to pop this id.
  ImGui::PushID(std::string(args.key).c_str());
  const ui::Response r =
      style_button(ui, "style", args.current, label_of(args.current, args.has_stroke), false, true, args.has_stroke, 138.0f);
  if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Stroke Options")).c_str());
  // Taken before the click is handled, so it tells whether the popup was already open when this
  // pass began.
  const bool open_here = slot && slot->key == args.key;
  if (r.clicked) {
    if (open_here) {
      close(slot);
    } else {
      // Opening here replaces an editor open under another key. An invalid current style starts
      // the draft from defaults, but the original still records the current style, so the
      // comparison below holds.
      slot = StrokeEditor{args.target, std::string(args.key), args.current.valid() ? args.current : StrokeOptions{},
                          args.current};
    }
  }
  if (!slot || slot->key != args.key) {
    ImGui::PopID();
    return std::nullopt;
  }
  // What the popup edits changed behind it, or the host is disabled: it closes.
  if (!(slot->original == args.current) || slot->target != args.target || (open_here && !r.enabled)) {
    close(slot);
    ImGui::PopID();
    return std::nullopt;
  }
  ctx.memory().insert_temp(stroke_editor_rendered_id(args.key), ctx.pass_number());
  // The edit counter: a new press in a new pass starts a new undo step.
  const ui::Id counter_key = r.id.with("stroke-edit-counter");
  EditCounter counter = ctx.memory().get_temp<EditCounter>(counter_key) ? *ctx.memory().get_temp<EditCounter>(counter_key)
                                                                        : EditCounter{};
  // A drag has one press, so the count stays the same over all its passes and its edits share one
  // key.
  if (any_pressed(ctx) && counter.pass != ctx.pass_number()) {
    counter.count += 1;
    counter.pass = ctx.pass_number();
  }
  const std::uint64_t n = counter.count;
  // Edits are found by comparing the draft with this copy, so the body need not report which
  // control changed.
  const StrokeOptions before = slot->draft;
  bool list_open = false;
  // The popup under the button, sized to the content, never closed by the toolkit.
  const ImVec2 area = ImGui::GetIO().DisplaySize;
  // The popup keeps 24 free across the display: 200 wide gives 176, 320 gives the maximum of 272,
  // and very narrow displays still get 160.
  const float width = std::clamp(area.x - 24.0f, 160.0f, 272.0f);
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = ui::Vec2{r.rect.min.x, r.rect.max.y + 4.0f};
  options.frame = true;
  options.focus_on_appearing = false;
  bool preset_clicked = false;
  const ui::Response shown = ui.area(ui::Id::from_salt("stroke-options-popup").with(args.key), options, [&](ui::Ui& inner) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
    preset_clicked = body(inner, slot->draft, args, width, list_open);
    ImGui::PopStyleVar();
  });
  const ui::Rect popup = shown.rect;
  std::optional<StrokeChange> change;
  const bool edited = !(slot->draft == before) || (preset_clicked && !args.has_stroke);
  if (edited && slot->draft.valid()) {
    // The draft becomes the new baseline, so the next pass expects the host to show exactly this
    // style. Without this, the popup's own edit would look like an outside change and close it.
    slot->original = slot->draft;
    change = StrokeChange{slot->draft, "shape-stroke:" + std::string(args.key) + ":" +
                                           std::to_string(counter_key.value) + ":" + std::to_string(n)};
    // An edit with no button held, such as a typed value, is complete, so the next edit gets a new
    // count. With a button held the count stays, and the rest of the drag joins this change.
    if (!any_held(ctx)) counter.count = n + 1;
  }
  ctx.memory().insert_temp(counter_key, counter);
  // A click outside the popup and its button closes it; so does Escape with no list open.
  bool closing = false;
  // A press on the button itself is left to the click handling above; closing on the press would
  // let the following click open the editor again. An open list may reach outside the popup, so
  // presses are ignored while one is open.
  if (ctx.input().pointer_pressed(ui::PointerButton::Primary) && !list_open && !r.hovered) {
    const auto at = ctx.input().pointer_pos();
    if (at && !popup.contains(*at)) closing = true;
  }
  if (ctx.input().key_pressed(ui::Key::Escape) && !list_open) closing = true;
  // Closing comes after the change was built, so an edit made in the closing pass is still
  // returned.
  if (closing) close(slot);
  ImGui::PopID();
  return change;
}

std::optional<std::string> open_key(const BrevantoApp& app) {
  if (!app.ui.stroke_editor) return std::nullopt;
  return app.ui.stroke_editor->key;
}

// Clears the slot without returning a change: edits already handed out stay, and a draft still
// invalid is lost.
void drop(BrevantoApp& app, ui::Context&) { app.ui.stroke_editor.reset(); }

// Gives the editor's state as JSON: null when closed, and a null target when the editor has none.
json::Value inspect(const std::optional<StrokeEditor>& slot) {
  if (!slot) return json::Value();
  json::Value target;
  if (slot->target)
    target = json::Value(json::Array{json::Value(static_cast<unsigned long long>(slot->target->first.value)),
                                     json::Value(static_cast<unsigned long long>(slot->target->second.value))});
  return json::Value(json::Object{{"key", json::Value(slot->key)},
                                  {"draft", record::to_value(slot->draft)},
                                  {"original", record::to_value(slot->original)},
                                  {"target", std::move(target)}});
}

}  // namespace brevanto::interface::shape_stroke_ui
