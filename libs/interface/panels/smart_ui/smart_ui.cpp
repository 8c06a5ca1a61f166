// The Smart Filters rows and the smart-object badge (smart_ui.hpp).
#include "interface/panels/smart_ui/smart_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/labels/ellipsis.hpp"
#include "interface/dialogs/smart_blend/smart_blend.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::smart_ui {

namespace {

constexpr std::string_view kUnsupported = "psd.unsupportedFilter";
// An 18-point eye or blending box centred in this height leaves 2 points free above and below it.
constexpr float kRowHeight = 22.0f;
constexpr float kTextSize = 11.5f;

json::Value id_value(LayerId id) { return json::Value(static_cast<unsigned long long>(id.value)); }

// "  {kind} \"{label}\" at x,y wxh", in whole window points.
std::string place(std::string_view kind, std::string_view label, const ui::Rect& r) {
  // Position and size are rounded separately, so the logged right edge can differ by a point from
  // the real one: x 10.4 with width 20.4 logs as 10 and 20, while the edge at 30.8 would round to
  // 31.
  const auto i = [](float v) { return std::to_string(static_cast<long>(std::lround(v))); };
  return "  " + std::string(kind) + " \"" + std::string(label) + "\" at " + i(r.min.x) + "," + i(r.min.y) + " " +
         i(r.width()) + "x" + i(r.height());
}

}  // namespace

std::string filter_label(std::string_view command, const json::Value& params) {
  if (command == kUnsupported) {
    // A missing "name" and one that is not a string take the same fallback. This text comes from
    // the filter's own parameters and is not translated, unlike a registered command's label
    // below.
    const json::Value* name = params.find("name");
    const std::string* text = name ? name->if_string() : nullptr;
    return std::string(labels::without_ellipsis(text != nullptr ? *text : std::string_view("Smart filter")));
  }
  if (const CommandSpec* spec = find(command)) return std::string(labels::without_ellipsis(i18n::t(spec->label)));
  // For example, "filter.blur.gaussian" gives "gaussian", and an id without a dot is shown whole.
  const std::size_t dot = command.rfind('.');
  return std::string(dot == std::string_view::npos ? command : command.substr(dot + 1));
}

// Each pass lays out, hit-tests, paints and logs the rows in one loop. Eye clicks are only queued
// in `pending`, so the filter list being walked, which `smart` points into, is not changed by them
// halfway through.
void filter_rows(BrevantoApp& app, ui::Ui& ui, const Layer& layer, std::size_t depth, const Tokens& tk,
                 std::vector<PendingCommand>& pending) {
  const SmartObject* smart = layer.content.get_if<LayerContent::Smart>();
  if (smart == nullptr || smart->smart_filters.empty()) return;
  const std::size_t n = smart->smart_filters.size();
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  // Where the rows and their eyes stand, logged (debug) when it changes, for the tests that
  // drive the program with real input.
  std::string places;
  // Row 0 is the header; row k (1..n) shows filter n - k, the top filter first.
  for (std::size_t k = 0; k <= n; ++k) {
    const bool header = k == 0;
    // With three filters, k = 1, 2, 3 gives index 2, 1, 0. The header's 0 is only a filler and
    // goes into no command.
    const std::size_t index = header ? 0 : n - k;
    // The eye follows the row's own flag, while the text brightness also needs the whole stack to
    // be on. A visible filter in a disabled stack therefore keeps its eye but has faint text.
    const bool shown = header ? smart->filters_enabled : smart->smart_filters[index].visible;
    const bool bright = header ? smart->filters_enabled : shown && smart->filters_enabled;
    const std::string label = header ? std::string("Smart Filters")
                                     : filter_label(smart->smart_filters[index].command,
                                                    smart->smart_filters[index].params);
    const ui::Rect avail = ui.available_rect();
    const ui::Rect row = ui::Rect::from_min_size(avail.min, {avail.width(), kRowHeight});
    // Space is taken for each row, even one scrolled out of view, so the content height and the
    // place of the following rows do not depend on what is painted.
    ImGui::ItemSize(ImRect(row.min.x, row.min.y, row.max.x, row.max.y));
    // The id is built from the layer and the row number, not from the filter. After a reorder, the
    // same id stands for whichever filter is now at that position.
    const ui::Id id = ui.make_id("smart-filter-row").with(layer.id.value).with(static_cast<std::uint64_t>(k));
    const float cy = row.center().y;
    const ui::Rect eye = ui::Rect::from_min_size({row.min.x + 6, cy - 9}, {18, 18});
    const ui::Response e = ui.interact(eye, id.with("eye"), ui::Sense::click_only());
    // A filter's blending mark at the row's right end: a double-click opens its Blending
    // Options.
    const ui::Rect mark = ui::Rect::from_min_size({row.max.x - 26, cy - 9}, {18, 18});
    const ui::Response b = header ? ui::Response{} : ui.interact(mark, id.with("blending"), ui::Sense::click_only());
    const ui::Response r = ui.interact(row, id, ui::Sense::click_only());
    // With the row starting at 0 and depth 1, the header text begins at 14 + 30 + 34 = 78 and a
    // filter's at 94. The header's swatch then spans 52 to 66, leaving 12 points before the text.
    const float text_x = row.min.x + 14.0f * static_cast<float>(depth) + 30 + 34 + (header ? 0.0f : 16.0f);
    // Only painting is skipped for rows outside the clip rectangle. Layout, interaction, reporting
    // and the logged places go on for them.
    if (row.max.y >= clip.Min.y && row.min.y <= clip.Max.y) {
      ui::Painter p = ui.paint();
      if (r.hovered) {
        // All four channels, alpha included, shrink by the same factor to make a fainter hover:
        // 200 becomes 70.
        const auto m = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.35f)); };
        p.rect_filled(row, 0, {m(tk.control_hover.r), m(tk.control_hover.g), m(tk.control_hover.b), m(tk.control_hover.a)});
      }
      if (tk.pro) p.line({row.min.x + 30, row.min.y}, {row.min.x + 30, row.max.y}, 1, tk.separator);
      if (shown) icons::paint(p, eye, "eye", tk.icon, 12);
      if (header) {
        // The mask is tested for presence before its flag is read. A stack without a mask and one
        // with a disabled mask both get the white swatch, and only an enabled mask gets the grey
        // one.
        const bool mask_on = smart->filter_mask && smart->filter_mask->enabled;
        const ui::Rect swatch = ui::Rect::from_min_size({text_x - 12 - 14, cy - 5}, {14, 10});
        p.rect_filled(swatch, 0, mask_on ? ui::Color32{200, 200, 200, 255} : ui::Color32{255, 255, 255, 255});
        p.rect_stroke(swatch, 0, 1, tk.control_border);
      }
      const ui::Vec2 size = ui::Painter::text_size(label, kTextSize);
      p.text({text_x, cy - size.y / 2}, label, kTextSize, bright ? tk.text : tk.text_faint);
      if (!header) icons::paint(p, mark, "sliders-horizontal", b.hovered ? tk.text : tk.icon, 12);
    }
    ui.report(r, ui::Role::Button, label);
    places += place("row", label, row) + place("eye", label, eye);
    if (!header) places += place("blending", label, mark);
    // The eye and the mark lie inside the row, so the order of these tests decides overlaps. A
    // double-click on the mark that also counts for the row opens the Blending Options and not the
    // parameter form.
    if (e.clicked) {
      if (header)
        pending.emplace_back("layer.smartFilter.disableSmartFilters", json::Value(json::Object{{"layer", id_value(layer.id)}}));
      else
        pending.emplace_back("layer.smartFilter.setVisible",
                             json::Value(json::Object{{"layer", id_value(layer.id)},
                                                      {"index", json::Value(static_cast<unsigned long long>(index))}}));
    } else if (b.double_clicked) {
      (void)smart_blend::open(app, layer.id, index);
    } else if (r.double_clicked && !header) {
      open_editor(app, layer.id, layer, index);
    }
  }
  // The last logged text is kept per layer, so several smart objects in the panel do not overwrite
  // each other's and log again on each pass. Scrolling changes the positions and so logs again.
  std::string& logged = ui.ctx().memory().temp_or_default<std::string>(ui.make_id("smart-filter-rows").with(layer.id.value));
  if (places != logged) {
    logged = places;
    logging::log(logging::Level::Debug, "brevanto_ui::smart_ui", "rows of " + std::to_string(layer.id.value) + places);
  }
}

void open_editor(BrevantoApp& app, LayerId id, const Layer& layer, std::size_t index) {
  const SmartObject* smart = layer.content.get_if<LayerContent::Smart>();
  // The index is checked again here because callers pass a plain position, which is valid only
  // while the filter list keeps its length and order.
  if (smart == nullptr || index >= smart->smart_filters.size()) return;
  const SmartFilter& filter = smart->smart_filters[index];
  std::optional<json::Object> record = command_forms::form_record(filter.command);
  if (!record) return;
  record->erase("__preview");
  // This entry ties the dialog to one filter by layer id and position, so its OK changes the
  // stored filter.
  record->insert_or_assign("__smartFilter",
                           json::Value(json::Object{{"layer", id_value(id)},
                                                    {"index", json::Value(static_cast<unsigned long long>(index))}}));
  // Stored values replace only keys the form already has. A form of radius 1 and mode "a" with
  // stored radius 4 and extra 2 opens with radius 4 and mode "a"; the extra key is left out.
  if (const json::Object* stored = filter.params.if_object())
    for (const auto& [key, value] : *stored)
      if (auto it = record->find(key); it != record->end()) it->second = value;
  // Set after the stored values are copied, so a stored key of the same name cannot replace the
  // document id.
  if (const DocState* st = app.session->active_state()) record->insert_or_assign("__doc", st->doc->id.value);
  app.ui.open_dialog(DialogKind::Command, std::move(*record));
}

void thumb_badge(ui::Painter& p, const Layer& layer, const ui::Rect& thumb, const Tokens& tk) {
  if (layer.content.kind() != LayerContent::Kind::Smart) return;
  // The box starts 9 points before the corner and is 11 wide, so it sticks out by 2 points: a
  // thumbnail ending at (40, 40) gets a badge from (31, 31) to (42, 42).
  const ui::Rect box = ui::Rect::from_min_size({thumb.max.x - 9, thumb.max.y - 9}, {11, 11});
  p.rect_filled(box, 2, tk.card);
  p.rect_stroke(box, 2, 1, tk.control_border);
  icons::paint(p, box, "app-window", tk.icon, 9);
}

}  // namespace brevanto::interface::smart_ui
