/*
 * Gives the colour dialogs a shared "Blending" section: mode, opacity and Preserve Transparency.
 * body() reads the three keys from the dialog's record with defaults, draws the controls and
 * writes a key back only when its control changes. valid() checks single values for the same three
 * keys, and modes() supplies the choices for the dropdown.
 */
#include "interface/dialogs/colors/dialog_blend.hpp"

#include <imgui.h>

#include <cmath>

#include "base/enum_table.hpp"
#include "color/blend_names.hpp"
#include "engine/commands/params/params.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::dialog_blend_ui {

// Pairs of stored value and English label, built on the first call and then shared, so the
// returned reference stays valid.
const std::vector<std::pair<std::string, std::string>>& modes() {
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    std::vector<std::pair<std::string, std::string>> out;
    // Walks the enumeration from Normal to Luminosity inclusive and uses each value as an index,
    // so the entries must stand in the enumerators' order.
    for (std::size_t i = std::size_t(BlendMode::Normal); i <= std::size_t(BlendMode::Luminosity); ++i) {
      const auto& e = record::EnumInfo<BlendMode>::entries[i];
      std::string value(e.name);
      // Stored values begin with a small letter. The shift expects an ASCII capital: 'N' (78)
      // becomes 78 - 65 + 97 = 110, 'n'.
      value[0] = char(value[0] - 'A' + 'a');
      out.emplace_back(std::move(value), std::string(e.label));
    }
    return out;
  }();
  return table;
}

// Right-aligns the text, ending 6 before the cell's edge. The cell is reserved even for empty
// text, which body() uses to line the checkbox up with the controls above.
void label(ui::Ui& ui, std::string_view text) {
  const ui::Response cell = ui.allocate({112.0f, 22.0f}, ui::Sense::hover());
  if (text.empty()) return;
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Vec2 size = ui::Painter::text_size(text, 12.0f);
  ui.paint().text({cell.rect.max.x - 6.0f - size.x, cell.rect.center().y - size.y / 2.0f}, text, 12.0f, tk.text_secondary);
}

namespace {

// One row: the label, then the control on the same line.
void row_label(ui::Ui& ui, std::string_view text) {
  ImGui::AlignTextToFramePadding();
  label(ui, text);
  ImGui::SameLine(0.0f, 8.0f);
}

}  // namespace

void body(ui::Ui& ui, json::Object& f, std::string_view prefix) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::section_label(ui, i18n::t("Blending"));
  widgets::hairline(ui);
  // Mode.
  std::string mode = "normal";
  if (const auto it = f.find("mode"); it != f.end() && it->second.is_string()) mode = *it->second.if_string();
  // The dropdown translates its English labels.
  const auto& options = modes();
  row_label(ui, i18n::t("Mode:"));
  // The prefix separates the widget ids of different dialogs; the record keys are the same for all
  // of them.
  const std::string id = std::string(prefix) + "-mode";
  std::string chosen = mode;
  if (!widgets::dropdown_with(ui, id, chosen, options, false, 170.0f).changes.empty())
    f.insert_or_assign("mode", chosen);
  // Opacity.
  float opacity = 100.0f;
  if (const auto it = f.find("opacity"); it != f.end() && it->second.if_number() != nullptr)
    opacity = float(it->second.if_number()->as_f64());
  row_label(ui, i18n::t("Opacity:"));
  // Opacity is stored as a whole number. A value that is not finite is stored as a default JSON
  // value instead, which valid() does not accept as an opacity.
  if (widgets::value_field_box(ui, id + "-opacity", opacity, widgets::Range{0.0f, 100.0f}, "%", 0u, 70.0f, 24.0f, 0.0f)
          .changed)
    f.insert_or_assign("opacity", std::isfinite(opacity) ? json::Value(double(std::round(opacity))) : json::Value());
  // Preserve Transparency.
  bool preserve = false;
  if (const auto it = f.find("preserveTransparency"); it != f.end() && it->second.if_bool() != nullptr)
    preserve = *it->second.if_bool();
  row_label(ui, "");
  if (widgets::checkbox(ui, preserve, "Preserve Transparency").clicked) f.insert_or_assign("preserveTransparency", preserve);
}

// Answers for one key at a time and rejects unknown keys. Opacity may be fractional and includes
// both ends, 0 and 100; the finite test keeps NaN and infinities out.
bool valid(std::string_view key, const json::Value& v) {
  if (key == "preserveTransparency") return v.is_bool();
  if (key == "opacity") {
    const json::Number* n = v.if_number();
    if (n == nullptr) return false;
    const double d = n->as_f64();
    return std::isfinite(d) && d >= 0.0 && d <= 100.0;
  }
  if (key == "mode") {
    const std::string* s = v.if_string();
    if (s == nullptr) return false;
    const std::optional<BlendMode> m = commands::blend_from_str(*s);
    // PassThrough is a BlendMode too, but modes() does not go through it as a choice here, so it
    // is refused even when the text names it.
    return m && *m != BlendMode::PassThrough;
  }
  return false;
}

}  // namespace brevanto::interface::dialog_blend_ui
