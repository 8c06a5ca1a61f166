/*
 * Draws the preset windows that float over the canvas, all from one table that ties an open flag
 * to a title, a width and a body function. install() adds windows() to the floating panels;
 * windows() walks the table, opens an area for each flagged row and lets float_window() draw the
 * header and call the body. The close click travels back as a return value and clears the live
 * flag after the area has ended.
 */
#include "interface/panels/presets/windows/windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/presets/clone_source/clone_source_panel.hpp"
#include "interface/panels/presets/shapes/shapes_panel.hpp"
#include "interface/panels/presets/styles/styles_panel.hpp"
#include "interface/panels/presets/tool_presets/tool_presets_panel.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/preset_ui.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {
namespace preset_windows_impl {

using Body = void (*)(BrevantoApp&, ui::Ui&);

// The flag is a pointer to member, so one loop can both read and clear it; the key is not
// translated and serves for the window's ID and the log, while the title is translated when drawn.
struct WindowRow {
  bool PresetUi::Windows::*flag;
  std::string_view title, key;
  float width;
  Body body;
};
// A row's index also sets its default place through window_place, so changing the order moves the
// windows.
constexpr std::array<WindowRow, 4> kWindows{{
    {&PresetUi::Windows::styles, "Styles", "styles", 250.0f, styles_panel},
    {&PresetUi::Windows::shapes, "Shapes", "shapes", 250.0f, shapes_panel},
    {&PresetUi::Windows::tool_presets, "Tool Presets", "toolPresets", 250.0f, tool_presets_panel},
    {&PresetUi::Windows::clone_source, "Clone Source", "cloneSource", 270.0f, clone_source_panel},
}};

// The header, a hairline and the body; true when the close button was clicked.
bool float_window(BrevantoApp& app, ui::Ui& ui, const WindowRow& row) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  // An empty item as wide as the window's content, which gives the group its full width even when
  // the body is narrower.
  ImGui::Dummy(ImVec2(row.width, 0.0f));
  const float start = ImGui::GetCursorPosX();
  const std::string title(i18n::t(row.title));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(tk.text.r / 255.0f, tk.text.g / 255.0f, tk.text.b / 255.0f, 1.0f));
  ImGui::TextUnformatted(title.c_str());
  ImGui::PopStyleColor();
  // Puts the 20 wide close button flush right: in a 250 wide window it starts 230 from the left.
  ImGui::SameLine(start + row.width - 20.0f, 0.0f);
  const ui::Response close_button = icons::button_with_icon_size(ui, "x", false, "Close", 20.0f, 10.0f);
  color_dialogs::log_place(ui.ctx(), std::string(row.key) + " window: close", close_button.rect);
  const bool close = close_button.clicked;
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  row.body(app, ui);
  ImGui::EndGroup();
  return close;
}

}  // namespace preset_windows_impl
}  // namespace

using namespace preset_windows_impl;

// On a canvas from x = 0 to 1000 without rulers, windows 0 and 1 (250 wide) land at 734 and 454;
// window 3 (270 wide) would land at -126 and is held at 8.
ui::Vec2 window_place(std::size_t i, float width, ui::Rect canvas, bool rulers) {
  const float r = rulers ? 16.0f : 0.0f;
  return {std::max(canvas.max.x - width - 16.0f - 280.0f * float(i), canvas.min.x + r + 8.0f), canvas.min.y + r + 40.0f};
}

void windows(BrevantoApp& app, ui::Ui& root) {
  const PresetUi::Windows shown = app.ui.presets.windows;
  const Tokens tk = Tokens::get(root.ctx());
  for (std::size_t i = 0; i < kWindows.size(); ++i) {
    const WindowRow& row = kWindows[i];
    if (!(shown.*(row.flag))) continue;
    const ui::Id id = ui::Id::from_salt("preset-window").with(row.key);
    ui::AreaOptions o;
    // The default place holds until the toolkit remembers one for this window.
    bool& placed = root.ctx().memory().temp_or_default<bool>(id.with("placed"));
    // The position is forced only in the first frame the window is shown; forcing it later would
    // undo the user's moves.
    if (!placed) o.fixed_pos = window_place(i, row.width, app.canvas_rect, app.ui.menu_facts.rulers);
    placed = true;
    o.movable = true;
    o.frame = true;
    o.focus_on_appearing = false;
    // In the foreground with the floating panels, so that a floating panel does not cover it.
    o.order = ui::Order::Foreground;
    // Pushed before the area because a window takes its padding when it begins; the 8 on either
    // side is the 16 added to the width limits below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, std::min(std::round(tk.radius_window), 255.0f));
    bool close = false;
    // The content is W wide: the window keeps its width whatever the body lays out.
    ImGui::SetNextWindowSizeConstraints(ImVec2(row.width + 16.0f, 0.0f), ImVec2(row.width + 16.0f, 10000.0f));
    (void)root.area(id, o, [&](ui::Ui& ui) { close = float_window(app, ui, row); });
    ImGui::PopStyleVar(2);
    // Clears the live flag, not the copy the loop reads, so the window is gone from the next frame
    // on.
    if (close) app.ui.presets.windows.*(row.flag) = false;
  }
}

void install(Seams& seams) { seams.floating_panels.push_back(windows); }

}  // namespace brevanto::interface::preset_panels
