// The bodies of Print Settings and Save for Web (Legacy), and their field rows.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <string>

#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/file_ui/file_fields.hpp"
#include "interface/file_ui/file_ui.hpp"
#include "interface/file_ui/web_panes.hpp"
#include "interface/file_ui/web_preview.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/tokens.hpp"
#include "interface/widgets/buttons.hpp"
#include "interface/widgets/dropdown.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::file_ui {

namespace {

using FileChoices = std::vector<std::pair<std::string, std::string>>;

// Horizontal offset at which number and file_body_text_row place their fields. ImGui measures it
// from the start of the current group, so the fields line up within the settings column wherever
// that column begins.
constexpr float kFileRowLabel = 120.0f;

// The text colour is pushed and popped around the one label. The two calls must stay paired, or
// the muted colour would leak into whatever is drawn next.
void file_body_muted(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_muted));
  ui.label(text);
  ImGui::PopStyleColor();
}

void file_body_heading(ui::Ui& ui, std::string_view text) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ui.label(i18n::t(text));
}

// Returns a pointer into the object itself, so it holds only while that entry is left alone.
// Callers that go on to write to the dialog copy the string first. Null means the key is missing
// or its value is not a string.
const std::string* file_body_text(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : it->second.if_string();
}

// A missing key and a value of another type both give the fallback. Where a key is also drawn by
// check, pass the same default here, as the callers do for "center" and "transparency", or the box
// and the rows depending on it could disagree.
bool file_body_flag(const json::Object& o, std::string_view key, bool fallback) {
  const auto it = o.find(key);
  if (it == o.end() || it->second.if_bool() == nullptr) return fallback;
  return *it->second.if_bool();
}

// A single-line text row; the key is stored only when the user changed the text.
void file_body_text_row(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label,
                        std::string_view hint, float width) {
  // An empty label draws neither text nor offset, so the field starts at the left edge. The
  // "output" row uses it that way.
  if (!label.empty()) {
    file_body_muted(ui, i18n::t(label));
    ImGui::SameLine(kFileRowLabel);
  }
  // ImGui edits the local copy. An absent key shows as empty text with the hint over it, and stays
  // absent until the user types.
  const std::string* stored = file_body_text(dialog, key);
  std::string text = stored != nullptr ? *stored : std::string();
  ImGui::SetNextItemWidth(width);
  // ImGui hides everything from "##" on and uses it only as the widget's identity, so each key
  // gives a distinct field with no visible label.
  const std::string id = "##file-" + std::string(key);
  const std::string hint_text(i18n::t(hint));
  if (ImGui::InputTextWithHint(id.c_str(), hint_text.c_str(), &text)) dialog[std::string(key)] = json::Value(text);
}

// The Print Settings body: the page preview and the settings column.
void file_print_body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  // The preview: the page layout comes from the print command's layout, not built in this
  // build, so the preview shows the layout's failure as the Part's failure path does.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Draw-list calls paint at absolute screen positions and do not move the layout cursor. The
  // Dummy of the same 330 by 400 below is what reserves the space and keeps the settings column to
  // the right of the box.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + 330.0f, at.y + 400.0f), ui::to_toolkit_color(tk.backdrop));
  const std::string message(i18n::t("The page layout is not available in this build"));
  // Measured with the same 300 wrap width that AddText uses, so the centring holds for wrapped
  // text too. A message 300 wide starts (330 - 300) / 2 = 15 from the box's left edge.
  const ImVec2 size = ImGui::CalcTextSize(message.c_str(), nullptr, false, 300.0f);
  dl->AddText(nullptr, 0.0f, ImVec2(at.x + (330.0f - size.x) / 2.0f, at.y + (400.0f - size.y) / 2.0f),
              ui::to_toolkit_color(tk.text_muted), message.c_str(), nullptr, 300.0f);
  ImGui::Dummy(ImVec2(330.0f, 400.0f));
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginGroup();
  ImGui::PushItemWidth(340.0f);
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
  // Read after the drop-down has stored any new choice, so the profile rows appear or vanish in
  // the same frame. With nothing stored the pointer is null and the rows stay hidden, which agrees
  // with the first choice the drop-down shows.
  if (const std::string* h = file_body_text(dialog, "colorHandling"); h != nullptr && *h == "brevantoManages") {
    FileChoices profiles{{"coated-cmyk", "Coated CMYK"},
                         {"srgb", "sRGB IEC61966-2.1"},
                         {"adobe-rgb-compat", "Adobe RGB (1998) compatible"},
                         {"display-p3", "Display P3"},
                         {"gray-gamma-2.2", "Gray Gamma 2.2"}};
    const std::string* stored = file_body_text(dialog, "printerProfile");
    // The fallback equals the first entry of the list, which is also what dropdown_str shows when
    // nothing is stored.
    const std::string current = stored != nullptr ? *stored : "coated-cmyk";
    // A stored value outside the built-in list is added as a choice of its own, labelled by
    // printer_profile_label. The drop-down can then show it and the user can return to it while it
    // remains stored.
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
  // The offsets are drawn only while centring is off. The check above has just written "center",
  // so unticking it reveals them at once.
  if (!file_body_flag(dialog, "center", true)) {
    const std::string* u = file_body_text(dialog, "units");
    // Centimetres match the first entry of the units drop-down, shown while no unit is stored.
    const std::string unit = u != nullptr ? *u : "cm";
    for (const char* key : {"top", "left"}) {
      // "top" and "left" are stored in inches, whatever unit is displayed, and pass through points
      // at 72 to the inch. A stored 1.0 becomes 72 points, and length_field shows that as 2.54 cm.
      // Changing the unit therefore alters the display and not the stored position.
      double points = number_of(dialog, key, 0.0) * 72.0;
      // Written only when length_field reports an edit, so repeated drawing does not push the
      // stored value through float conversions.
      if (length_field(ui, key[0] == 't' ? "Top" : "Left", points, unit)) dialog[key] = json::Value(points / 72.0);
      if (key[0] == 't') ImGui::SameLine();
    }
  }
  check(ui, dialog, "scaleToFit", "Scale to Fit Media", false);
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
  // The path field has no label; its hint says what leaving it empty means.
  file_body_text_row(ui, dialog, "output", "", "(print to the printer)", 300.0f);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  (void)app;
}

// The format and where its drop-down is, logged at debug level whenever they change: what
// the end-to-end test reads, as the program exports no accessibility tree.
void file_web_log_format(ui::Ui& ui, const json::Object& dialog) {
  // ImGui answers for the item submitted last, so the call has to come straight after the format
  // drop-down. A widget drawn in between would have its rectangle logged instead.
  const ImVec2 at = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
  const std::string* f = file_body_text(dialog, "format");
  char line[160];
  // The output is bounded by the buffer, so an overlong format string is cut short. Rounding the
  // rectangle to whole pixels keeps tiny float differences from counting as a change.
  std::snprintf(line, sizeof line, "save for web: format %s at %d,%d %dx%d", f != nullptr ? f->c_str() : "jpeg",
                static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)),
                static_cast<int>(std::lround(size.x)), static_cast<int>(std::lround(size.y)));
  // A reference into the UI context's memory, so the last line logged survives from one frame to
  // the next. Without it the same line would be logged on each draw.
  std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("file-ui.web-format-log"));
  if (last == line) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}

// The Save for Web body: the view bar, the panes' area and the settings column.
void file_web_body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog, std::uint64_t pixels) {
  (void)pixels;
  const std::string* v = file_body_text(dialog, "__view");
  // Copied out of the dialog because "__view" is overwritten further down, and because a click on
  // a tab changes the local value.
  std::string view = v != nullptr ? *v : "2up";
  constexpr std::pair<const char*, const char*> kViews[] = {
      {"original", "Original"}, {"optimized", "Optimized"}, {"2up", "2-Up"}, {"4up", "4-Up"}};
  bool first = true;
  for (const auto& [id, label] : kViews) {
    if (!first) ImGui::SameLine();
    first = false;
    if (widgets::pill_tab(ui, i18n::t(label), view == id).clicked) view = id;
  }
  // Stored on each draw, so the default "2up" is in the dialog after the first frame.
  dialog["__view"] = json::Value(view);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // The panes: the unoptimised image and the current settings (2-Up), or one of them, or
  // the settings with two variants (4-Up); each built off the drawing pass (web_panes.hpp).
  ImGui::BeginGroup();
  // The panes work from a copy taken before the settings column is drawn. An edit made in that
  // column during this frame reaches them on the next one.
  const json::Object settings = params(dialog);
  // Divisors 2 and 4 suit the two extra panes of the 4-Up view; a JPEG quality of 60 becomes 30 in
  // one and 15 in the other.
  const json::Object half = web_variant(settings, 2), quarter = web_variant(settings, 4);
  // One large pane with index 0. A null settings pointer asks for the unoptimised image, as in the
  // first pane of the other layouts.
  if (view == "original" || view == "optimized") {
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
  ImGui::BeginGroup();
  file_body_muted(ui, i18n::t("Preset"));
  dropdown_str(ui, "web-format", "", dialog, "format",
               {{"gif", "GIF"}, {"png8", "PNG-8"}, {"png24", "PNG-24"}, {"jpeg", "JPEG"}, {"wbmp", "WBMP"}}, 230.0f);
  // Must directly follow the drop-down, whose rectangle it reads as ImGui's last item.
  file_web_log_format(ui, dialog);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const std::string* f = file_body_text(dialog, "format");
  // Read after the drop-down so that a new format switches the controls in the same frame, and
  // copied because the controls below write to the dialog.
  const std::string format = f != nullptr ? *f : "jpeg";
  // Shared by the branches so that each format edits the same "matte" key, and the colour carries
  // over when the format changes.
  auto matte = [&] { file_body_text_row(ui, dialog, "matte", "Matte", "", 80.0f); };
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
    dropdown_str(ui, "web-dither", "", dialog, "dither",
                 {{"none", "No Dither"}, {"diffusion", "Diffusion"}, {"pattern", "Pattern"}}, 150.0f);
    matte();
  } else {
    check(ui, dialog, "transparency", "Transparency", true);
    check(ui, dialog, "interlaced", "Interlaced", false);
    // PNG-24 with transparency keeps its alpha and web_encode then composites nothing, so a matte
    // would have no effect. The transparency check above has already stored this frame's value.
    if (format != "png24" || !file_body_flag(dialog, "transparency", true)) matte();
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  check(ui, dialog, "convertToSrgb", "Convert to sRGB", true);
  dropdown_str(ui, "web-meta", "Metadata", dialog, "metadata",
               {{"none", "None"}, {"copyright", "Copyright"}, {"copyrightAndContact", "Copyright and Contact Info"},
                {"all", "All"}},
               160.0f);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ui.label(i18n::t("Image Size"));
  number(ui, dialog, "percent", "Percent", {1.0f, 1000.0f}, "%", 100.0);
  // The size line and slice controls need a document; without an active one they are left out.
  if (const DocState* st = app.session->active_state()) {
    const double percent = number_of(dialog, "percent", 100.0);
    // Halves round away from zero: a width of 1001 at 50 % gives 500.5 and is shown as 501.
    const long w = std::lround(percent / 100.0 * st->doc->width);
    const long h = std::lround(percent / 100.0 * st->doc->height);
    file_body_muted(ui, "W: " + std::to_string(w) + " px   H: " + std::to_string(h) + " px");
    // A document with user slices: their count, Save HTML and Images, which slices.
    const bool user_slices = std::any_of(st->doc->slices.list.begin(), st->doc->slices.list.end(),
                                         [](const slices::Slice& sl) { return sl.origin == slices::SliceOrigin::User; });
    // The test looks for at least one slice of user origin, while the number shown is the size of
    // the list slices::resolve returns, so the two need not count the same slices.
    if (user_slices) {
      ImGui::Dummy(ImVec2(0.0f, 6.0f));
      file_body_muted(ui, i18n::fmt(i18n::t("{n} slices"), {{"n", std::to_string(slices::resolve(*st->doc).size())}}));
      check(ui, dialog, "html", "Save HTML and Images", true);
      dropdown_str(ui, "web-slices", "", dialog, "slices", {{"all", "All Slices"}, {"user", "All User Slices"}}, 150.0f);
    }
  }
  ImGui::EndGroup();
}

}  // namespace

// A missing key and a value that is not a number, such as the null that number stores for a
// non-finite entry, both give the fallback.
double number_of(const json::Object& dialog, std::string_view key, double fallback) {
  const auto it = dialog.find(key);
  if (it == dialog.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? n->as_f64() : fallback;
}

// There are 72 points to an inch, so a centimetre is 72 / 2.54 = 28.346 and a millimetre a tenth
// of that. Any unit other than "mm" and "in" is treated as centimetres.
double points_per_unit(std::string_view unit) {
  if (unit == "mm") return 2.834645669291339;
  if (unit == "in") return 72.0;
  return 28.346456692913385;
}

void number(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, widgets::Range range,
            std::string_view unit, double default_value) {
  file_body_muted(ui, i18n::t(label));
  ImGui::SameLine(kFileRowLabel);
  float value = static_cast<float>(number_of(dialog, key, default_value));
  // The field is given no label of its own, so the key pushed here is what keeps several number
  // rows in one body apart for ImGui.
  ImGui::PushID(std::string(key).c_str());
  (void)widgets::value_field_box(ui, value, range, unit, std::nullopt, 64.0f, 24.0f, 0.0f);
  ImGui::PopID();
  // The rounded value is stored on each draw, edited or not, so the default enters the dialog the
  // first time the row is shown. An entry of 12.6 is stored as 13. A non-finite value becomes
  // null, which number_of reads as the default on the next draw.
  const float rounded = std::round(value);
  dialog[std::string(key)] = std::isfinite(rounded) ? json::Value(static_cast<double>(rounded)) : json::Value(nullptr);
}

bool length_field(ui::Ui& ui, std::string_view label, double& points, std::string_view unit) {
  file_body_muted(ui, i18n::t(label));
  ImGui::SameLine();
  const double factor = points_per_unit(unit);
  // Kept beside the edited copy so that the comparison below sees only the user's change.
  // Comparing with the double in points would also pick up the loss from narrowing to float.
  const float shown = static_cast<float>(points / factor);
  float value = shown;
  ImGui::PushID(std::string(label).c_str());
  (void)widgets::value_field_box(ui, value, {0.0f, 10000.0f}, unit, std::nullopt, 70.0f, 24.0f, 0.0f);
  ImGui::PopID();
  // False leaves points untouched, both for a non-finite entry and for a difference of at most
  // 0.0001 in the displayed unit. In inches, going from 1 to 1.5 sets points to 108.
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
  const std::string* stored = file_body_text(dialog, key);
  // With no stored value the first choice is displayed but not written; the key appears only once
  // the user picks something. An empty list gives empty text.
  std::string current = stored != nullptr ? *stored : (choices.empty() ? std::string() : choices.front().first);
  std::vector<std::pair<std::string, std::string>> shown;
  // Only the visible text is translated. The stored value stays the same in every language.
  for (const auto& [value, text] : choices) shown.emplace_back(value, std::string(i18n::t(text)));
  const widgets::DropdownResult<std::string> r = widgets::dropdown_with(ui, id, current, shown, true, width);
  // If several changes arrive in one frame, the last one wins.
  if (!r.changes.empty()) dialog[std::string(key)] = json::Value(r.changes.back());
}

void check(ui::Ui& ui, json::Object& dialog, std::string_view key, std::string_view label, bool default_value) {
  bool value = file_body_flag(dialog, key, default_value);
  (void)widgets::checkbox(ui, value, i18n::t(label));
  // Stored on each draw, so the default is written the first time the box appears. Code that
  // follows can rely on the key holding this frame's state.
  dialog[std::string(key)] = json::Value(value);
}

// Takes the last path component, with either slash as separator, and drops its final extension:
// "/profiles/press.v2.icc" gives "press.v2". A name whose only dot comes first, such as ".icc", is
// kept whole, and a path ending in a slash gives empty text. file_print_body calls it only for
// values outside its built-in list, so an id like "gray-gamma-2.2" is not cut.
std::string printer_profile_label(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "..") return "";
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& dialog) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // The mere presence of "__web" picks the Save for Web body; its value is not looked at. Without
  // an active document neither body is drawn.
  if (dialog.find("__web") != dialog.end()) {
    file_web_body(app, ui, dialog, std::uint64_t{st->doc->width} * st->doc->height);
    return;
  }
  file_print_body(app, ui, dialog);
}

}  // namespace brevanto::interface::file_ui
