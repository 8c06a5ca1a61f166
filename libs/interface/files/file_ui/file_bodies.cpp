// The bodies of Print Settings and Save for Web (Legacy), and their field rows.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <cmath>
#include <expected>
#include <functional>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "base/thread.hpp"
#include "doc/annex/slices.hpp"
#include "compose/core/buffer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/color/installed_profiles.hpp"
#include "engine/commands/print/print_layout.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/files/file_ui/file_fields.hpp"
#include "interface/files/file_ui/file_ui.hpp"
#include "interface/files/file_ui/web_panes.hpp"
#include "interface/files/file_ui/web_preview.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/textures.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::file_ui {

namespace {

using FileChoices = std::vector<std::pair<std::string, std::string>>;

// Offset that SameLine measures from the left of the enclosing group, so the fields of the text,
// number and Scale rows line up inside a settings column however long their labels are.
constexpr float kFileRowLabel = 120.0f;

// The pushed colour covers this one label. Push and pop must stay paired, or the muted colour
// would carry over to the widgets drawn after it.
void file_body_muted(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_muted));
  ui.label(text);
  ImGui::PopStyleColor();
}

// A section heading: 4 points of space, then the translated text at 12 points in the
// semibold face and the primary text colour.
void file_body_heading(ui::Ui& ui, std::string_view text) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::text_item(ui, i18n::t(text), 12.0f, Tokens::get(ui.ctx()).text, true);
}

// A missing key and a value that is not a boolean both give the fallback. Nothing is written, so
// asking does not change the record.
bool file_body_flag(const json::Object& o, std::string_view key, bool fallback) {
  const auto it = o.find(key);
  if (it == o.end() || it->second.if_bool() == nullptr) return fallback;
  return *it->second.if_bool();
}

// A single-line text row; the key is stored only when the user changed the text.
void file_body_text_row(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label,
                        std::string_view hint, float width, std::string_view fallback = {}) {
  // With an empty label the field starts at the cursor instead of the label offset, as the PDF
  // output row uses it.
  if (!label.empty()) {
    file_body_muted(ui, i18n::t(label));
    ImGui::SameLine(kFileRowLabel);
  }
  const std::string* stored = text_of(dialog, key);
  // A stored value that is not text shows the fallback too. It is only displayed: the record keeps
  // what it had until the user edits the field.
  std::string text = stored != nullptr ? *stored : std::string(fallback);
  ImGui::SetNextItemWidth(width);
  // The key makes the field's id, so two text rows for the same key in one window would share an
  // id and clash.
  const std::string id = "##file-" + std::string(key);
  const std::string hint_text(i18n::t(hint));
  const ui::Id field = field_tab::before_toolkit_field(ui.ctx(), id.c_str());
  const bool changed = ImGui::InputTextWithHint(id.c_str(), hint_text.c_str(), &text);
  field_tab::after_toolkit_field(ui.ctx(), field, text);
  if (changed) dialog[std::string(key)] = json::Value(text);
}

// The preview's image rectangle and caption, logged at debug level whenever they change
// (what the end-to-end test reads).
void file_print_log(ui::Ui& ui, ImVec2 i0, ImVec2 i1, const char* caption) {
  // Positions and sizes are rounded to whole points, so tiny layout shifts mostly give the same
  // text and no new log line.
  char line[256];
  std::snprintf(line, sizeof line, "print preview: image %d,%d %dx%d, %s", static_cast<int>(std::lround(i0.x)),
                static_cast<int>(std::lround(i0.y)), static_cast<int>(std::lround(i1.x - i0.x)),
                static_cast<int>(std::lround(i1.y - i0.y)), caption);
  // The last logged line lives in the context's memory between frames under a fixed id, so the
  // comparison is made per context and not per document.
  std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("file-ui.print-log"));
  if (last == line) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}

// The page image of the print preview: the document's thumbnail (400 on its longer side)
// as the texture "print-thumb", made again for each document state and reused otherwise.
std::optional<std::uint64_t> file_print_thumb(ui::Ui& ui, const DocState& st) {
  ui::Context& ctx = ui.ctx();
  // The slot is keyed by document id and revision, so an edit leads to a new slot that starts at
  // 0. Zero therefore means "no texture made yet for this state".
  std::uint64_t& id = ctx.memory().temp_or_default<std::uint64_t>(
      ui::Id::from_salt("file-ui.print-thumb").with(st.doc->id.value).with(st.revision));
  if (id != 0) return id;
  // A failed render returns without touching the slot, so the next frame tries again; the same
  // holds for a failed texture load below.
  RenderResult r = thumbnail_buffer(st.doc, 400);
  if (!r) return std::nullopt;
  Buffer::Rgba8 img = r->to_rgba8();
  // Colours are multiplied by their alpha, rounded to the nearest step, before they go to the
  // texture: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. The alpha byte stays as it is,
  // and the bound skips an incomplete last pixel.
  for (std::size_t i = 0; i + 3 < img.bytes.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k)
      img.bytes[i + k] = static_cast<std::uint8_t>((img.bytes[i + k] * unsigned{img.bytes[i + 3]} + 127) / 255);
  auto t = ctx.textures().load("print-thumb", img.width, img.height, std::move(img.bytes));
  if (!t) return std::nullopt;
  id = *t;
  return id;
}

// The 330 x 400 page preview: the sheet scaled into the area, the image where the print
// layout puts it (mirrored for emulsion down), its crop and registration marks, and the
// scale and size caption below.
void file_print_preview(BrevantoApp& app, ui::Ui& ui, const json::Object& frame_params) {
  const Tokens tk = Tokens::get(ui.ctx());
  // The sheet is fitted with 10 points of margin on each side, which is where the 20 taken off
  // both measures below comes from.
  constexpr float kW = 330.0f, kH = 400.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + kW, at.y + kH), ui::to_toolkit_color(tk.backdrop));
  const DocState* st = app.session->active_state();
  // Starting from an error lets a missing document and a failed layout take the same path below.
  // Past that path a layout exists, so `st` is not null and is used without another test.
  std::expected<print_cmds::PrintLayout, std::string> l = std::unexpected(std::string("no document"));
  if (st != nullptr) {
    auto got = print_cmds::layout(*st->doc, json::Value(frame_params), "file.print");
    if (got) l = *got;
    else l = std::unexpected(got.error().message());
  }
  ImFont* font = ImGui::GetFont();
  // The reason is wrapped at 310 points and centred in the area. The full 330 x 400 is still
  // reserved, so the settings column beside it does not move when a layout fails.
  if (!l) {
    const ImVec2 size = font->CalcTextSizeA(12.0f, 1.0e9f, kW - 20.0f, l.error().c_str());
    dl->AddText(font, 12.0f, ImVec2(at.x + (kW - size.x) / 2.0f, at.y + (kH - size.y) / 2.0f),
                ui::to_toolkit_color(tk.text_muted), l.error().c_str(), nullptr, kW - 20.0f);
    ImGui::Dummy(ImVec2(kW, kH));
    return;
  }
  // The smaller ratio wins, so the whole sheet fits. A 612 x 792 sheet gives min(310 / 612, 380 /
  // 792) = 0.48, and is drawn about 294 wide and 380 high.
  const double s = std::min((kW - 20.0) / l->paper_width, (kH - 20.0) / l->paper_height);
  const float pw = static_cast<float>(l->paper_width * s), ph = static_cast<float>(l->paper_height * s);
  const ImVec2 p0(at.x + (kW - pw) / 2.0f, at.y + (kH - ph) / 2.0f), p1(p0.x + pw, p0.y + ph);
  dl->AddRectFilled(p0, p1, IM_COL32(255, 255, 255, 255));
  // The outline runs half a point outside the sheet, so it frames the white area instead of
  // covering its edge.
  dl->AddRect(ImVec2(p0.x - 0.5f, p0.y - 0.5f), ImVec2(p1.x + 0.5f, p1.y + 0.5f), ui::to_toolkit_color(tk.window_border), 0.0f, 0,
              1.0f);
  // Emulsion down mirrors the page, so the distance from the left edge becomes the distance from
  // the right: on a 612 wide sheet an image at x 100 with width 200 moves to 612 - 100 - 200 =
  // 312.
  const double xm = l->emulsion_down ? l->paper_width - l->x - l->width : l->x;
  // The layout measures y upwards from the bottom of the sheet, the screen downwards. The image's
  // top is therefore y + height above the sheet's lower edge: with y 72 and height 648 on a 792
  // sheet it lies 72 below the top.
  const ImVec2 i0(p0.x + static_cast<float>(s * xm), p1.y - static_cast<float>(s * (l->y + l->height)));
  const ImVec2 i1(i0.x + static_cast<float>(s * l->width), i0.y + static_cast<float>(s * l->height));
  // An image larger than the paper, and marks that fall outside it, are cut at the sheet's edge.
  // The clip has to be popped before the caption, which lies below the sheet.
  dl->PushClipRect(p0, p1, true);
  // Without a thumbnail the sheet, marks and caption are still drawn. Swapping the horizontal
  // texture coordinates mirrors the picture itself, to match the mirrored position.
  if (const auto tex = file_print_thumb(ui, *st))
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*tex)), i0, i1,
                 ImVec2(l->emulsion_down ? 1.0f : 0.0f, 0.0f), ImVec2(l->emulsion_down ? 0.0f : 1.0f, 1.0f));
  const ImU32 black = IM_COL32(0, 0, 0, 255);
  if (l->corner_crop_marks)
    for (const float y : {i0.y, i1.y})
      for (const float x : {i0.x, i1.x}) {
        // The signs point away from the image at each corner. The exact comparison works because x
        // and y are copies of the corner values. On the left side at x = 50 the horizontal stroke
        // runs from 47 to 38, leaving a gap of 3 points beside the image.
        const float sx = x == i0.x ? -1.0f : 1.0f, sy = y == i0.y ? -1.0f : 1.0f;
        dl->AddLine(ImVec2(x + sx * 3.0f, y), ImVec2(x + sx * 12.0f, y), black, 1.0f);
        dl->AddLine(ImVec2(x, y + sy * 3.0f), ImVec2(x, y + sy * 12.0f), black, 1.0f);
      }
  if (l->registration_marks) {
    const float cx = (i0.x + i1.x) / 2.0f, cy = (i0.y + i1.y) / 2.0f;
    // One circle stands 9 points outside the middle of each edge; with a radius of 3.5 it does not
    // touch the image.
    for (const ImVec2 c : {ImVec2(cx, i0.y - 9.0f), ImVec2(cx, i1.y + 9.0f), ImVec2(i0.x - 9.0f, cy), ImVec2(i1.x + 9.0f, cy)})
      dl->AddCircle(c, 3.5f, black, 0, 1.0f);
  }
  dl->PopClipRect();
  // Drawing through the draw list does not move the cursor. This item reserves the area, so the
  // caption starts below it.
  ImGui::Dummy(ImVec2(kW, kH));
  // Tested in page units and not in drawn ones, so the preview's scale plays no part. An image
  // that exactly touches the paper's edges counts as inside.
  const bool inside = l->y >= 0.0 && xm >= 0.0 && xm + l->width <= l->paper_width && l->y + l->height <= l->paper_height;
  char caption[160];
  // The layout's lengths are points, 72 to the inch: 612 x 792 is shown as 8.50 × 11.00 in. The
  // layout's scale is a fraction, shown as a percentage.
  std::snprintf(caption, sizeof caption, "Scale %.1f%%  \u00b7  %.2f \u00d7 %.2f in%s", l->scale * 100.0, l->width / 72.0,
                l->height / 72.0, inside ? "" : "  \u00b7  larger than the paper");
  const ImVec2 c_at = ImGui::GetCursorScreenPos();
  const ImVec2 c_size = font->CalcTextSizeA(11.0f, 1.0e9f, 0.0f, caption);
  dl->AddText(font, 11.0f, c_at, ui::to_toolkit_color(inside ? tk.text_muted : tk.warning), caption);
  ImGui::Dummy(c_size);
  file_print_log(ui, i0, i1, caption);
}

// Rows 14 to 17 of the settings column: Scale, Height and Width bound to the layout's
// printed size (editing one keeps the proportions and ends Scale to Fit Media), and the
// print resolution.
void file_print_size_rows(BrevantoApp& app, ui::Ui& ui, json::Object& dialog) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // The layout is worked out again from the record as it stands now, so edits made by the rows
  // above already count here. The preview used the settings from the start of the frame. With no
  // document or no layout, no size rows are drawn.
  auto l = print_cmds::layout(*st->doc, json::Value(params(dialog)), "file.print");
  if (!l) return;
  // The scale can be typed only while fitting is off. The check box before this call has already
  // stored this frame's state, so the row appears or goes at once.
  if (!file_body_flag(dialog, "scaleToFit", false)) {
    file_body_muted(ui, i18n::t("Scale"));
    ImGui::SameLine(kFileRowLabel);
    const auto it = dialog.find("scale");
    const json::Number* n = it != dialog.end() ? it->second.if_number() : nullptr;
    float value = static_cast<float>(n != nullptr ? n->as_f64() : 100.0);
    (void)widgets::value_field_box(ui, "##print-scale", value, {1.0f, 1000.0f}, "%", std::nullopt, 64.0f, 24.0f,
                                   0.0f);
    // Written on every frame the row is shown, edited or not. Rounding to hundredths removes the
    // noise of the float field, so 33.3 is stored as 33.3; a value that is not finite leaves the
    // record alone.
    if (std::isfinite(value)) dialog["scale"] = json::Value(std::round(static_cast<double>(value) * 100.0) / 100.0);
  }
  const std::string* u = text_of(dialog, "units");
  const std::string unit = u != nullptr ? *u : "cm";
  double height = l->height, width = l->width;
  // Both fields work on copies of the layout's size in points. The record has no width or height
  // to set here: an edit is turned into a new scale below.
  const bool h_changed = length_field(ui, "Height", height, unit);
  ImGui::SameLine();
  const bool w_changed = length_field(ui, "Width", width, unit);
  // Not-a-number stands for "nothing edited". If both fields changed, the width decides.
  double ratio = std::nan("");
  if (w_changed && l->width > 0.0) ratio = width / l->width;
  else if (h_changed && l->height > 0.0) ratio = height / l->height;
  // A typed zero gives a ratio of 0 and is ignored. Otherwise the layout's scale is multiplied by
  // the ratio: at scale 0.5, widening 200 points to 300 gives 1.5 and stores 75 percent.
  if (std::isfinite(ratio) && ratio > 0.0) {
    dialog["scale"] = json::Value(std::round(ratio * l->scale * 100.0 * 100.0) / 100.0);
    dialog["scaleToFit"] = json::Value(false);
  }
  if (l->width > 0.0) {
    char line[96];
    // Pixels across the document divided by printed inches: 3000 pixels over 720 points, which is
    // 10 inches, give 300 PPI.
    std::snprintf(line, sizeof line, " %.0f PPI", st->doc->width / (l->width / 72.0));
    const std::string text = std::string(i18n::t("Print Resolution:")) + line;
    const Tokens tk = Tokens::get(ui.ctx());
    ImFont* font = ImGui::GetFont();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size = font->CalcTextSizeA(11.0f, 1.0e9f, 0.0f, text.c_str());
    ImGui::GetWindowDrawList()->AddText(font, 11.0f, p, ui::to_toolkit_color(tk.text_muted), text.c_str());
    ImGui::Dummy(size);
  }
}

// The Print Settings body: the page preview and the settings column.
void file_print_body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog) {
  // Taken before the rows can edit the record, so the preview shows the settings the frame began
  // with and an edit appears there on the next frame.
  const json::Object frame_params = params(dialog);
  // The group makes the preview and its caption one item; without it, SameLine would put the
  // column beside the caption alone.
  ImGui::BeginGroup();
  file_print_preview(app, ui, frame_params);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 12.0f);
  // Must be closed by end_column with this value, after the item width pushed below has been
  // popped.
  const float column = begin_column();
  ImGui::PushItemWidth(kPrintColumnWidth);
  file_body_heading(ui, "Printer Setup");
  file_body_text_row(ui, dialog, "printer", "Printer", "Default printer", 180.0f);
  number(ui, dialog, "copies", "Copies", {1.0f, 999.0f}, "", 1.0);
  dropdown_str(ui, "print-paper", "", dialog, "paper",
               {{"letter", "letter"}, {"legal", "legal"}, {"tabloid", "tabloid"}, {"a3", "a3"}, {"a4", "a4"},
                {"a5", "a5"}, {"4x6", "4x6"}, {"5x7", "5x7"}},
               110.0f);
  ImGui::SameLine();
  dropdown_str(ui, "print-orient", "", dialog, "orientation", {{"portrait", "Portrait"}, {"landscape", "Landscape"}},
               110.0f);
  file_body_heading(ui, "Color Management");
  dropdown_str(ui, "print-color", "", dialog, "colorHandling",
               {{"printerManages", "Printer Manages Colors"},
                {"brevantoManages", "Brevanto Manages Colors"},
                {"noColorManagement", "No Color Management"}},
               240.0f);
  // The profile, intent and black point rows appear only for this stored choice. A missing key
  // leaves them hidden, in step with the drop-down, which then shows its first entry.
  if (const std::string* h = text_of(dialog, "colorHandling"); h != nullptr && *h == "brevantoManages") {
    // Each label names the colour space by its published name (the built-in profiles).
    FileChoices profiles{{"coated-cmyk", "Coated CMYK"},
                         {"srgb", "sRGB IEC61966-2.1"},
                         {"adobe-rgb-compat", "Adobe RGB (1998) compatible"},
                         {"display-p3", "Display P3"},
                         {"gray-gamma-2.2", "Gray Gamma 2.2"}};
    // The list is empty while the profiles are still being read, so at first only the built-in
    // ones show. The wake function is called when the read ends, so that a later frame can add the
    // rest.
    for (auto& installed : printer_profiles(app.services.wake)) profiles.push_back(std::move(installed));
    const std::string* stored = text_of(dialog, "printerProfile");
    const std::string current = stored != nullptr ? *stored : "coated-cmyk";
    // A stored profile that is not in the list, because it is not read yet or no longer installed,
    // is added as a choice of its own. Its label comes from its path: "/p/Matte.icc" shows as
    // "Matte".
    if (std::none_of(profiles.begin(), profiles.end(), [&](const auto& c) { return c.first == current; }))
      profiles.emplace_back(current, printer_profile_label(current));
    dropdown_str(ui, "print-profile", "", dialog, "printerProfile", profiles, 240.0f);
    dropdown_str(ui, "print-intent", "", dialog, "intent",
                 {{"perceptual", "Perceptual"},
                  {"relative", "Relative Colorimetric"},
                  {"saturation", "Saturation"},
                  {"absolute", "Absolute Colorimetric"}},
                 170.0f);
    ImGui::SameLine();
    check(ui, dialog, "bpc", "Black Point Compensation", true);
  }
  file_body_heading(ui, "Position and Size");
  dropdown_str(ui, "print-units", "", dialog, "units",
               {{"cm", "Centimeters"}, {"mm", "Millimeters"}, {"in", "Inches"}}, 130.0f);
  check(ui, dialog, "center", "Center", true);
  // Reads the flag the check box has just stored, so Top and Left appear in the same frame in
  // which Center is cleared.
  if (!file_body_flag(dialog, "center", true)) {
    const std::string* u = text_of(dialog, "units");
    const std::string unit = u != nullptr ? *u : "cm";
    for (const char* key : {"top", "left"}) {
      // The record holds these offsets in inches while length_field works in points: a stored 1
      // becomes 72 points and shows as 2.54 in centimetres. It is written back only on an edit, so
      // redrawing does not shift it.
      double points = number_of(dialog, key, 0.0) * 72.0;
      if (length_field(ui, key[0] == 't' ? "Top" : "Left", points, unit)) dialog[key] = json::Value(points / 72.0);
      if (key[0] == 't') ImGui::SameLine();
    }
  }
  // Has to come before the size rows, which read this flag to decide whether Scale is shown and
  // may themselves clear it.
  check(ui, dialog, "scaleToFit", "Scale to Fit Media", false);
  file_print_size_rows(app, ui, dialog);
  file_body_heading(ui, "Printing Marks");
  check(ui, dialog, "cornerCropMarks", "Corner Crop Marks", false);
  ImGui::SameLine();
  check(ui, dialog, "centerCropMarks", "Center Crop Marks", false);
  check(ui, dialog, "registrationMarks", "Registration Marks", false);
  ImGui::SameLine();
  check(ui, dialog, "description", "Description", false);
  ImGui::SameLine();
  check(ui, dialog, "labels", "Labels", false);
  file_body_heading(ui, "Functions");
  check(ui, dialog, "emulsionDown", "Emulsion Down", false);
  file_body_heading(ui, "Save as PDF");
  file_body_text_row(ui, dialog, "output", "", "(print to the printer)", 300.0f);
  ImGui::PopItemWidth();
  end_column(column, kPrintColumnWidth);
}

// The preset drop-down: "[Unnamed]" and the dialog's twelve presets. Picking a preset
// writes every settings key of that preset into the record and remembers its name;
// picking "[Unnamed]" changes nothing.
void file_web_preset_row(ui::Ui& ui, json::Object& dialog) {
  // These names are also the keys given to preset_settings, so they must match its names exactly.
  // Only the text shown is translated.
  static constexpr std::string_view kDialogPresets[] = {
      "GIF 128 Dithered", "GIF 128 No Dither", "GIF 32 Dithered", "GIF 32 No Dither", "GIF 64 Dithered",  "GIF 64 No Dither",
      "GIF Restrictive",  "JPEG High",         "JPEG Low",        "JPEG Medium",      "PNG-24",           "PNG-8 128 Dithered"};
  std::vector<std::pair<std::string, std::string>> shown{{"", std::string(i18n::t("[Unnamed]"))}};
  for (std::string_view name : kDialogPresets) shown.emplace_back(std::string(name), std::string(i18n::t(name)));
  const std::string* stored = text_of(dialog, "__preset");
  std::string current = stored != nullptr ? *stored : std::string();
  const widgets::DropdownResult<std::string> r = widgets::dropdown_with(ui, "web-preset", current, shown, true, 230.0f);
  // "[Unnamed]" has the empty string as its value. Leaving here also keeps the remembered name, so
  // the drop-down shows that name again on the next frame.
  if (r.changes.empty() || r.changes.back().empty()) return;
  const std::string name = r.changes.back();
  // Keys the preset does not carry keep their values. The settings are held in `keys` because the
  // object pointer used by the loop points into it.
  if (const auto preset = web_cmds::preset_settings(name)) {
    const json::Value keys = preset->to_params();
    if (const json::Object* o = keys.if_object())
      for (const auto& [k, v] : *o) dialog[k] = v;
  }
  dialog["__preset"] = json::Value(name);
}

// The format and where its drop-down is, logged at debug level whenever they change: what
// the end-to-end test reads, as the program exports no accessibility tree.
void file_web_log_format(ui::Ui& ui, const json::Object& dialog) {
  // The toolkit reports the rectangle of the last item drawn, so this function must be called
  // directly after the format drop-down, with no widget between them.
  const ImVec2 at = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
  const std::string* f = text_of(dialog, "format");
  char line[160];
  std::snprintf(line, sizeof line, "save for web: format %s at %d,%d %dx%d", f != nullptr ? f->c_str() : "jpeg",
                static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)),
                static_cast<int>(std::lround(size.x)), static_cast<int>(std::lround(size.y)));
  std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("file-ui.web-format-log"));
  if (last == line) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}

// The Save for Web body: the view bar, the panes' area and the settings column.
void file_web_body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog, std::uint64_t pixels) {
  (void)pixels;
  const std::string* v = text_of(dialog, "__view");
  std::string view = v != nullptr ? *v : "2up";
  constexpr std::pair<const char*, const char*> kViews[] = {
      {"original", "Original"}, {"optimized", "Optimized"}, {"2up", "2-Up"}, {"4up", "4-Up"}};
  bool first = true;
  for (const auto& [id, label] : kViews) {
    if (!first) ImGui::SameLine();
    first = false;
    // A click changes `view` at once, so the panes below already follow it, while tabs drawn
    // earlier in this loop keep their old look for one frame.
    if (widgets::pill_tab(ui, i18n::t(label), view == id).clicked) view = id;
  }
  dialog["__view"] = json::Value(view);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // The panes: the unoptimised image and the current settings (2-Up), or one of them, or
  // the settings with two variants (4-Up); each built off the drawing pass (web_panes.hpp).
  ImGui::BeginGroup();
  // This copy serves the panes and is compared with the record at the end of the body. It is taken
  // after the view is stored, so switching views does not count as a changed setting.
  const json::Object settings = params(dialog);
  const json::Object half = web_variant(settings, 2), quarter = web_variant(settings, 4);
  if (view == "original" || view == "optimized") {
    // A null settings pointer asks for the unoptimised image. Pane 0 can show either kind: the
    // settings in the Optimized view, the original in the others.
    web_pane(app, ui, 0, view == "original" ? nullptr : &settings, 600.0f, 470.0f);
  } else if (view == "2up") {
    web_pane(app, ui, 0, nullptr, 296.0f, 470.0f);
    ImGui::SameLine();
    web_pane(app, ui, 1, &settings, 296.0f, 470.0f);
  } else {
    web_pane(app, ui, 0, nullptr, 296.0f, 233.0f);
    ImGui::SameLine();
    web_pane(app, ui, 1, &settings, 296.0f, 233.0f);
    web_pane(app, ui, 2, &half, 296.0f, 233.0f);
    ImGui::SameLine();
    web_pane(app, ui, 3, &quarter, 296.0f, 233.0f);
  }
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 10.0f);
  const float column = begin_column();
  file_body_muted(ui, i18n::t("Preset"));
  // Drawn before the other rows because picking a preset rewrites the record; the rows below then
  // show the new values in the same frame.
  file_web_preset_row(ui, dialog);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  dropdown_str(ui, "web-format", "", dialog, "format",
               {{"gif", "GIF"}, {"png8", "PNG-8"}, {"png24", "PNG-24"}, {"jpeg", "JPEG"}, {"wbmp", "WBMP"}}, 230.0f);
  file_web_log_format(ui, dialog);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Read after the preset and format drop-downs, so the rows below belong to the format chosen in
  // this frame.
  const std::string* f = text_of(dialog, "format");
  const std::string format = f != nullptr ? *f : "jpeg";
  // A stored matte that is not text shows the default, and is replaced only when edited.
  auto matte = [&] { file_body_text_row(ui, dialog, "matte", "Matte", "", 80.0f, "#ffffff"); };
  if (format == "gif" || format == "png8") {
    dropdown_str(ui, "web-palette", "", dialog, "palette",
                 {{"perceptual", "Perceptual"}, {"selective", "Selective"}, {"adaptive", "Adaptive"},
                  {"restrictive", "Restrictive (Web)"}, {"exact", "Exact"}},
                 150.0f);
    number(ui, dialog, "colors", "Colors", {2.0f, 256.0f}, "", 128.0);
    dropdown_str(ui, "web-dither", "", dialog, "dither",
                 {{"none", "No Dither"}, {"diffusion", "Diffusion"}, {"pattern", "Pattern"}, {"noise", "Noise"}},
                 150.0f);
    number(ui, dialog, "ditherAmount", "Dither", {0.0f, 100.0f}, "%", 88.0);
    check(ui, dialog, "transparency", "Transparency", true);
    check(ui, dialog, "interlaced", "Interlaced", false);
    number(ui, dialog, "webSnap", "Web Snap", {0.0f, 100.0f}, "%", 0.0);
    matte();
  } else if (format == "jpeg") {
    number(ui, dialog, "quality", "Quality", {0.0f, 100.0f}, "", 60.0);
    check(ui, dialog, "progressive", "Progressive", false);
    check(ui, dialog, "optimized", "Optimized", true);
    check(ui, dialog, "embedIcc", "Embed Color Profile", false);
    matte();
  } else if (format == "wbmp") {
    // Shares its id and key with the dither drop-down of the GIF and PNG-8 branch. Only one of the
    // branches runs in a frame, so the ids do not clash.
    dropdown_str(ui, "web-dither", "", dialog, "dither",
                 {{"none", "No Dither"}, {"diffusion", "Diffusion"}, {"pattern", "Pattern"}}, 150.0f);
    matte();
  } else {
    // Takes PNG-24 and also any stored format name the branches above do not know. Matte is left
    // out only for PNG-24 with transparency on, as the check box has just stored it.
    check(ui, dialog, "transparency", "Transparency", true);
    check(ui, dialog, "interlaced", "Interlaced", false);
    if (format != "png24" || !file_body_flag(dialog, "transparency", true)) matte();
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  check(ui, dialog, "convertToSrgb", "Convert to sRGB", true);
  dropdown_str(ui, "web-meta", "Metadata", dialog, "metadata",
               {{"none", "None"}, {"copyright", "Copyright"}, {"copyrightAndContact", "Copyright and Contact Info"},
                {"all", "All"}},
               160.0f);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const Tokens tk = Tokens::get(ui.ctx());
  widgets::text_item(ui, i18n::t("Image Size"), 12.0f, tk.text, true);
  // Comes before the size text, which reads the stored percentage back and so follows an edit at
  // once.
  number(ui, dialog, "percent", "Percent", {1.0f, 1000.0f}, "%", 100.0);
  if (const DocState* st = app.session->active_state()) {
    const double percent = number_of(dialog, "percent", 100.0);
    // Halves round away from zero: 50 percent of 1001 pixels is 500.5 and shows as 501.
    const long w = std::lround(percent / 100.0 * st->doc->width);
    const long h = std::lround(percent / 100.0 * st->doc->height);
    widgets::text_item(ui, "W: " + std::to_string(w) + " px   H: " + std::to_string(h) + " px", 11.5f, tk.text_muted);
    // A document with user slices: their count, Save HTML and Images, which slices.
    const bool user_slices = std::any_of(st->doc->slices.list.begin(), st->doc->slices.list.end(),
                                         [](const slices::Slice& sl) { return sl.origin == slices::SliceOrigin::User; });
    // Any slice made by the user brings these rows up, but the number shown counts everything
    // slices::resolve returns, not just the user's own slices.
    if (user_slices) {
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
      file_body_muted(ui, i18n::fmt(i18n::t("{n} slices"), {{"n", std::to_string(slices::resolve(*st->doc).size())}}));
      check(ui, dialog, "html", "Save HTML and Images", true);
      dropdown_str(ui, "web-slices", "", dialog, "slices", {{"all", "All Slices"}, {"user", "All User Slices"}}, 150.0f);
    }
  }
  end_column(column, kWebColumnWidth);
  // The panes were drawn with the settings the frame began with; a setting changed by the
  // column needs one more frame, or its preview would wait for the next input.
  if (params(dialog) != settings) ui.ctx().request_repaint();
}

}  // namespace

// This and the next four functions give the file-local rows names that other files can call; the
// work stays in the functions above.
void muted_label(ui::Ui& ui, std::string_view text) { file_body_muted(ui, text); }
// Takes no fallback, so a missing key shows an empty field with its hint.
void text_row(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, std::string_view hint,
              float width) {
  file_body_text_row(ui, dialog, key, label, hint, width);
}
void print_preview(BrevantoApp& app, ui::Ui& ui, const json::Object& print_params) {
  file_print_preview(app, ui, print_params);
}
void print_size_rows(BrevantoApp& app, ui::Ui& ui, json::Object& dialog) { file_print_size_rows(app, ui, dialog); }
void web_preset_row(ui::Ui& ui, json::Object& dialog) { file_web_preset_row(ui, dialog); }

// Null stands for both a missing key and a value that is not text. The pointer leads into the
// record itself, so copy the text before that key is written or erased.
const std::string* text_of(const json::Object& dialog, std::string_view key) {
  const auto it = dialog.find(key);
  return it == dialog.end() ? nullptr : it->second.if_string();
}

// A missing key and a value that is not a number give the fallback alike, and nothing is stored.
double number_of(const json::Object& dialog, std::string_view key, double fallback) {
  const auto it = dialog.find(key);
  if (it == dialog.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? n->as_f64() : fallback;
}

// An inch is 72 points, so a centimetre is 72 / 2.54 and a millimetre a tenth of that. Any other
// unit name counts as centimetres, the default the callers use for a missing unit.
double points_per_unit(std::string_view unit) {
  if (unit == "mm") return 2.834645669291339;
  if (unit == "in") return 72.0;
  return 28.346456692913385;
}

// Whole-number row that stores its value on every frame, edited or not, so a missing key holds the
// default once the row has been drawn. Code that reads the key should therefore run after the row
// if it is to see this frame's value.
void number(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, widgets::Range range,
            std::string_view unit, double default_value) {
  file_body_muted(ui, i18n::t(label));
  ImGui::SameLine(kFileRowLabel);
  float value = static_cast<float>(number_of(dialog, key, default_value));
  (void)widgets::value_field_box(ui, "##number-" + std::string(key), value, range, unit, std::nullopt, 64.0f, 24.0f,
                                 0.0f);
  // A typed 72.6 is stored as 73. A value that is not finite is stored as null, which number_of
  // reads as missing, so the next frame shows the default again.
  const float rounded = std::round(value);
  dialog[std::string(key)] = std::isfinite(rounded) ? json::Value(static_cast<double>(rounded)) : json::Value(nullptr);
}

// Shows a length held in points in the given unit and returns true only for an edit, changing
// `points` only then. The label is part of the field's id, so two fields with one label in the
// same window would clash.
bool length_field(ui::Ui& ui, std::string_view label, double& points, std::string_view unit) {
  file_body_muted(ui, i18n::t(label));
  ImGui::SameLine();
  const double factor = points_per_unit(unit);
  const float shown = static_cast<float>(points / factor);
  float value = shown;
  (void)widgets::value_field_box(ui, "##length-" + std::string(label), value, {0.0f, 10000.0f}, unit, std::nullopt,
                                 70.0f, 24.0f, 0.0f);
  // The field works in float, so differences up to 0.0001 of the unit count as no edit; unedited
  // lengths are not rewritten with rounding error. For an edit, 72 points show as 2.54 cm, and
  // typing 5.08 gives 144 points.
  if (!std::isfinite(value) || std::fabs(static_cast<double>(value) - static_cast<double>(shown)) <= 0.0001) return false;
  points = factor * static_cast<double>(value);
  return true;
}

void dropdown_str(ui::Ui& ui, std::string_view id, std::string_view label, json::Object& dialog, std::string_view key,
                  const std::vector<std::pair<std::string, std::string>>& choices, float width) {
  if (!label.empty()) {
    file_body_muted(ui, i18n::t(label));
    ImGui::SameLine();
  }
  const std::string* stored = text_of(dialog, key);
  // Without a stored text the first choice is shown but not written, so the key stays missing
  // until the user picks something. Callers that read the key need a default of their own.
  std::string current = stored != nullptr ? *stored : (choices.empty() ? std::string() : choices.front().first);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& [value, text] : choices) shown.emplace_back(value, std::string(i18n::t(text)));
  const widgets::DropdownResult<std::string> r = widgets::dropdown_with(ui, id, current, shown, true, width);
  // If several changes arrive in one frame, the last one is stored. The stored text is the
  // choice's untranslated value, so records do not depend on the interface language.
  if (!r.changes.empty()) dialog[std::string(key)] = json::Value(r.changes.back());
}

// Stores the flag on every frame: a missing key, or a value that is not a boolean, turns into the
// default as soon as the box is drawn. Rows that depend on the flag are drawn after it and see a
// click at once.
void check(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, bool default_value) {
  bool value = file_body_flag(dialog, key, default_value);
  (void)widgets::checkbox(ui, value, i18n::t(label));
  dialog[std::string(key)] = json::Value(value);
}

// The file name without its last extension: "/p/Matte.v2.icc" gives "Matte.v2". Both kinds of
// slash separate folders, and a path ending in one gives an empty label.
std::string printer_profile_label(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "..") return "";
  const std::size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".icc", is kept whole; cutting there would leave
  // nothing to show.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

namespace {

using ProfileSource = std::function<std::vector<installed_profiles::InstalledProfile>()>;

// The printer profiles read so far. Never destroyed: a read still running when the
// program ends writes here.
struct PrinterProfileStore {
  // Guards all the other fields, which the drawing code and the reading thread both use.
  std::mutex lock;
  // An empty function means the system's installed profiles are read.
  ProfileSource source;
  std::uint64_t generation = 0;  // a new source makes a running read's answer stale
  // Stays true after the read has ended or failed to start, so there is one read per source and
  // not one per frame.
  bool started = false;
  // No value means not read yet; an empty list means the read is over and found nothing usable.
  std::optional<FileChoices> list;
};

PrinterProfileStore& printer_profile_store() {
  static auto* store = new PrinterProfileStore();
  return *store;
}

// Keeps output profiles for RGB, gray or CMYK. The path becomes the stored value and the
// description the text shown, in the order of the input.
FileChoices printer_profiles_of(const std::vector<installed_profiles::InstalledProfile>& all) {
  using Kind = profile::ColorSpace::Kind;
  FileChoices out;
  for (const installed_profiles::InstalledProfile& p : all) {
    if (p.class_.kind != profile::ProfileClass::Kind::Output) continue;
    const Kind k = p.color_space.kind;
    if (k == Kind::Rgb || k == Kind::Gray || k == Kind::Cmyk) out.emplace_back(p.path, p.description);
  }
  return out;
}

}  // namespace

// Called on every frame the profile row shows, so it does not wait for the read: it returns the
// finished list, or an empty one while a read runs, and the first call starts that read on its own
// thread.
std::vector<std::pair<std::string, std::string>> printer_profiles(const std::function<void()>& wake) {
  PrinterProfileStore& store = printer_profile_store();
  std::unique_lock lock(store.lock);
  if (store.list) return *store.list;
  if (store.started) return {};
  store.started = true;
  // The source and generation are copied while the lock is held, so the thread works with the pair
  // that belonged together when it started, even if a new source is set meanwhile. The store is
  // held by reference, which its unlimited lifetime allows.
  auto job = [&store, source = store.source, generation = store.generation, wake]() {
    // Reads without the lock; otherwise each frame asking for the list would be held up until the
    // read was done.
    FileChoices got = printer_profiles_of(source ? source() : installed_profiles::installed());
    {
      std::lock_guard done(store.lock);
      // If a read began at generation 0 and a new source has since raised it to 1, this answer is
      // dropped without waking anyone. The next call starts a read from the new source.
      if (store.generation != generation) return;
      store.list = std::move(got);
    }
    // Called after the list is stored and the lock released, so a frame it sets off finds the list
    // ready.
    if (wake) wake();
  };
  // Must be released before the failure path below, which takes the same lock again; the new
  // thread also needs it to store its answer.
  lock.unlock();
  std::expected<Thread, std::string> t = spawn("print-profiles", 0, std::move(job));
  if (t) {
    // Nobody joins the thread; its result comes back only through the store.
    t->detach();
    return {};
  }
  logging::log(logging::Level::Warn, "brevanto_ui::dialogs", "print settings: profile thread: " + t.error());
  lock.lock();
  // The lock was free for a while, so a list may have been stored by now; that one is kept.
  if (!store.list) store.list.emplace();  // not retried every frame: the built-in choices only
  return *store.list;
}

// Changes all the fields under one lock, so no reader sees the new source with the old list. The
// raised generation makes a running read drop its answer, and the next request reads afresh.
void set_printer_profile_source(ProfileSource source) {
  PrinterProfileStore& store = printer_profile_store();
  std::lock_guard lock(store.lock);
  store.source = std::move(source);
  ++store.generation;
  store.started = false;
  store.list.reset();
}

// Returns the column's left edge in screen coordinates, taken before the group opens. Pass it to
// end_column, which closes the group, so the two calls must be paired.
float begin_column() {
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::BeginGroup();
  return left;
}

void end_column(float left, float width) {
  // The group's rectangle reaches at least `width` past its left edge.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Has to happen before EndGroup, which takes the group's size from this position. With left 700
  // and width 300 the group reaches at least 1000, so the column does not narrow when a format
  // shows only short rows.
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, left + width);
  ImGui::EndGroup();
}

// The presence of the "__web" key, whatever its value, selects Save for Web; without it the record
// is a print dialog. With no active document nothing is drawn and the record stays as it is.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  if (dialog.find("__web") != dialog.end()) {
    // The width is widened to 64 bits before multiplying: 100000 x 100000 pixels are 10 billion,
    // more than 32 bits can hold.
    file_web_body(app, ui, dialog, std::uint64_t{st->doc->width} * st->doc->height);
    return;
  }
  file_print_body(app, ui, dialog);
}

}  // namespace brevanto::interface::file_ui
