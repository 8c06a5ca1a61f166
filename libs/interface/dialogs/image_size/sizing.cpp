/*
 * Builds, draws and confirms the Image Size and Canvas Size dialogs. Their whole state is the
 * dialog's JSON record: width and height are held there in pixels whatever unit is shown, and keys
 * beginning with "__" are form state that is never sent to the engine. fields() fills the record
 * from the document and the preferences, body() draws it and writes edits back each frame, and
 * confirm() checks that the same document is still active, drops the private keys and runs the
 * record's command. The size rules are functions of the record alone, apart from the drawing code,
 * which calls them when a control reports a change.
 */
#include "interface/dialogs/image_size/sizing.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/dialog_owner.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::sizing {

namespace {

// These ids are both the commands that run on OK and what selects the form: fields() and body()
// compare against them.
constexpr std::string_view kImageSize = "image.imageSize";
constexpr std::string_view kCanvasSize = "image.canvasSize";
// What "image.imageSize" accepts: a resolution above it would be clamped without a word.
constexpr double kMaxImageResolution = 10000.0;

// The ids are stored in "__unit" and compared as text by shown_value and entered_pixels, which
// treat an unknown id as pixels. A new unit therefore needs a row here and a branch in both.
constexpr std::array<SizeUnit, 7> kUnits{{{"px", "Pixels"},
                                          {"percent", "Percent"},
                                          {"in", "Inches"},
                                          {"cm", "Centimeters"},
                                          {"mm", "Millimeters"},
                                          {"pt", "Points"},
                                          {"pica", "Picas"}}};

// Row by row, so index i is column i % 3 and row i / 3: "right" is 5, column 2 of row 1.
// anchor_cell, anchor_arrows and anchor_grid all rely on this order, and the names are sent as the
// "anchor" parameter.
constexpr std::array<std::string_view, 9> kAnchors{"topLeft", "top",        "topRight", "left",       "center",
                                                   "right",   "bottomLeft", "bottom",   "bottomRight"};

bool sz_has(const json::Object& m, std::string_view k) { return m.find(k) != m.end(); }

// A missing key and a value of another type both give nothing. A number stored as null because it
// was not finite therefore reads back as missing, and callers use their fallback.
std::optional<double> sz_number(const json::Object& m, std::string_view key) {
  const auto it = m.find(key);
  const json::Number* n = it != m.end() ? it->second.if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}
double sz_number_or(const json::Object& m, std::string_view key, double fallback) {
  return sz_number(m, key).value_or(fallback);
}
std::string sz_text_or(const json::Object& m, std::string_view key, std::string_view fallback) {
  const auto it = m.find(key);
  const std::string* s = it != m.end() ? it->second.if_string() : nullptr;
  return s != nullptr ? *s : std::string(fallback);
}
bool sz_bool_or(const json::Object& m, std::string_view key, bool fallback) {
  const auto it = m.find(key);
  const bool* b = it != m.end() ? it->second.if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}
// A number as JSON: null when it is not finite.
json::Value sz_value(double v) { return json::Value(v); }

// Half away from zero.
double round_half(double v) { return std::round(v); }

// A record without "resample" counts as resampling, since the fallback is a method and not "none".
bool resampling(const json::Object& m) { return sz_text_or(m, "resample", "bicubic") != "none"; }

// Without resampling the pixel count must not change, so each path that edits the form in that
// mode ends by putting the document's own size back.
void reset_size(json::Object& m) {
  m["width"] = sz_value(sz_number_or(m, "__origW", 0.0));
  m["height"] = sz_value(sz_number_or(m, "__origH", 0.0));
}

// Maps the ruler preference to an id of kUnits, so the dialog opens in the unit the rulers use.
std::string_view unit_id(prefs::Unit u) {
  switch (u) {
    case prefs::Unit::Pixels: return "px";
    case prefs::Unit::Inches: return "in";
    case prefs::Unit::Cm: return "cm";
    case prefs::Unit::Mm: return "mm";
    case prefs::Unit::Points: return "pt";
    case prefs::Unit::Picas: return "pica";
    case prefs::Unit::Percent: return "percent";
  }
  return "px";
}

// Each id returned here must also be in the method list of image_size_body, or the drop-down would
// hold a value it does not offer. "lanczos" is offered there but has no preference.
std::string_view method_id(prefs::Interpolation i) {
  switch (i) {
    case prefs::Interpolation::BicubicAutomatic: return "automatic";
    case prefs::Interpolation::NearestNeighbor: return "nearest";
    case prefs::Interpolation::Bilinear: return "bilinear";
    case prefs::Interpolation::Bicubic: return "bicubic";
    case prefs::Interpolation::BicubicSmoother: return "bicubicSmoother";
    case prefs::Interpolation::BicubicSharper: return "bicubicSharper";
    case prefs::Interpolation::PreserveDetails: return "preserveDetails";
  }
  return "bicubic";
}

bool known_unit(std::string_view unit) {
  return std::any_of(kUnits.begin(), kUnits.end(), [&](const SizeUnit& u) { return u.id == unit; });
}

std::uint32_t col(ui::Color32 c) { return ui::to_toolkit_color(c); }

// ---- Drawing --------------------------------------------------------------------------------

struct Colors {
  ui::Color32 label, value, dim, hover, field, border;
};
Colors colors_of(ui::Context& ctx) {
  const Tokens tk = Tokens::get(ctx);
  return {tk.text_secondary, tk.text, tk.text_muted, tk.control_hover, tk.control, tk.control_border};
}

// The copy supplies the terminating zero that AddText needs when it gets no end pointer; a
// string_view does not promise one.
void text_at(ImVec2 at, std::string_view text, float size, ui::Color32 c) {
  const std::string s(text);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, at, col(c), s.c_str());
}
// Wrap width 0 turns wrapping off and the huge maximum width keeps the text from being cut, so
// this is the full extent of the text.
ImVec2 text_size(std::string_view text, float size) {
  const std::string s(text);
  return ImGui::GetFont()->CalcTextSizeA(size, 1.0e9f, 0.0f, s.c_str());
}

// A label cell: `width` x 22 points, the translated label right-aligned 6 points inside.
void label_cell(ui::Ui& ui, std::string_view english, float width = 90.0f) {
  // The position is read before Dummy, which moves the cursor on. Dummy reserves the cell even for
  // an empty label, so controls without a label still line up with the column above, and SameLine
  // with no spacing puts the next control right at the cell's edge.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 22.0f));
  if (!english.empty()) {
    const std::string t(i18n::t(english));
    const ImVec2 ts = text_size(t, 12.0f);
    text_at(ImVec2(at.x + width - 6.0f - ts.x, at.y + (22.0f - ts.y) / 2.0f), t, 12.0f, colors_of(ui.ctx()).label);
  }
  ImGui::SameLine(0.0f, 0.0f);
}

void plain_text(std::string_view text, float size, ui::Color32 c, bool semibold = false) {
  (void)semibold;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = text_size(text, size);
  text_at(at, text, size, c);
  ImGui::Dummy(ts);
}

void info_row(ui::Ui& ui, std::string_view label, std::string_view value) {
  label_cell(ui, label);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = text_size(value, 12.0f);
  text_at(ImVec2(at.x, at.y + (22.0f - ts.y) / 2.0f), value, 12.0f, colors_of(ui.ctx()).value);
  ImGui::Dummy(ImVec2(ts.x, 22.0f));
}

// The size field of `key`; whether it changed.
bool dim_field(ui::Ui& ui, json::Object& map, std::string_view key, std::string_view orig_key, bool enabled) {
  const std::string unit = sz_text_or(map, "__unit", "px");
  const double r = conversion_resolution(map);
  const double o = sz_number_or(map, orig_key, 0.0);
  const double p = sz_number_or(map, key, 0.0);
  // The field edits a converted copy; the record keeps pixels. At 300 pixels per inch, 600 stored
  // pixels show as 2 in inches.
  float shown = static_cast<float>(shown_value(unit, p, r, o));
  // The range reaches below zero because a relative canvas size is a difference and may shrink the
  // canvas. For Image Size, image_size_edited raises the edited side to at least 1.
  const float limit = unit == "px" ? 300000.0f : 30000.0f;
  if (!enabled) ImGui::BeginDisabled();
  const bool changed = widgets::value_field_box(ui, std::string("sz-") + std::string(key), shown, {-limit, limit}, "",
                                                widgets::unit_decimals(unit), 90.0f, 24.0f, 0.0f)
                           .changed;
  if (!enabled) ImGui::EndDisabled();
  // Written only on a real edit. Storing the value every frame would push the pixels through a
  // float and a unit conversion again and again and change them without the user typing anything.
  if (changed && enabled) map[std::string(key)] = sz_value(entered_pixels(unit, shown, r, o));
  return changed && enabled;
}

void unit_dropdown(ui::Ui& ui, json::Object& map, std::string_view salt) {
  // The Width and Height drop-downs share the one "__unit", so choosing in either changes both
  // rows. Only the display changes, the stored pixels stay: 2 inches become 5.08 centimeters.
  std::string unit = sz_text_or(map, "__unit", "px");
  std::vector<std::pair<std::string, std::string>> options;
  for (const SizeUnit& u : kUnits) options.emplace_back(std::string(u.id), std::string(u.label));
  if (!widgets::dropdown_with(ui, salt, unit, options, false, 110.0f).changes.empty()) map["__unit"] = json::Value(unit);
}

// The constrain link beside the Width and Height rows; whether it was clicked.
bool constrain_link(ui::Ui& ui, float x, float yw, float yh, bool c) {
  const Colors cl = colors_of(ui.ctx());
  // yw and yh are the middles of the two rows; the icon sits halfway between them.
  const float ym = (yw + yh) / 2.0f;
  const ui::Rect rect{{x - 2.0f, yw - 2.0f}, {x + 16.0f, yh + 2.0f}};
  const ui::Response r = ui.interact(rect, ui.make_id("sz-constrain"), ui::Sense::click_only());
  ui.report(r, ui::Role::Button, i18n::t("Constrain proportions"), c ? "true" : "false");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The bracket joining the rows is drawn only while they are linked. It stops 8 points above and
  // below the middle, leaving room for the 14 point icon box.
  if (c) {
    dl->AddLine(ImVec2(x, yw), ImVec2(x + 8.0f, yw), col(cl.value), 1.0f);
    dl->AddLine(ImVec2(x + 8.0f, yw), ImVec2(x + 8.0f, ym - 8.0f), col(cl.value), 1.0f);
    dl->AddLine(ImVec2(x + 8.0f, ym + 8.0f), ImVec2(x + 8.0f, yh), col(cl.value), 1.0f);
    dl->AddLine(ImVec2(x + 8.0f, yh), ImVec2(x, yh), col(cl.value), 1.0f);
  }
  const ImVec2 b0(x + 8.0f - 7.0f, ym - 7.0f), b1(x + 8.0f + 7.0f, ym + 7.0f);
  if (r.hovered) dl->AddRectFilled(b0, b1, col(cl.hover), 2.0f);
  ui::Painter painter = ui.paint();
  icons::paint(painter, ui::Rect{{b0.x, b0.y}, {b1.x, b1.y}}, c ? "link" : "unlink", c ? cl.value : cl.dim, 11.0f);
  if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Constrain proportions")).c_str());
  return r.clicked;
}

void image_size_body(ui::Ui& ui, json::Object& map) {
  const Colors cl = colors_of(ui.ctx());
  const double ow = sz_number_or(map, "__origW", 0.0), oh = sz_number_or(map, "__origH", 0.0);
  const double s = std::max(sz_number_or(map, "__bytesPerPixel", 1.0), 1.0);
  const std::string m = sz_text_or(map, "resample", "bicubic");
  bool on = m != "none";
  // Repeated every frame while resampling is off, so the sizes shown below are those of the
  // unchanged pixels.
  if (!on) reset_size(map);
  const double w = round_half(sz_number_or(map, "width", 0.0)), h = round_half(sz_number_or(map, "height", 0.0));
  // Uncompressed size: 3000 x 2000 pixels at 4 bytes are 24,000,000 bytes, shown as "22.9M". Each
  // side is held at 0 or more first, as two negative sides would multiply to a positive size.
  info_row(ui, "Image Size:",
           i18n::fmt(i18n::t("{size} (was {old})"),
                     {{"size", byte_size_text(std::max(w, 0.0) * std::max(h, 0.0) * s)}, {"old", byte_size_text(ow * oh * s)}}));
  char dims[96];
  std::snprintf(dims, sizeof dims, "%.0f px \u00d7 %.0f px", std::trunc(w), std::trunc(h));
  info_row(ui, "Dimensions:", dims);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Without resampling the link is drawn closed, because the pixels keep their proportions anyway.
  // The stored "__constrain" is not touched, so the user's choice returns when resampling is
  // switched on again.
  bool c = on ? sz_bool_or(map, "__constrain", true) : true;
  const std::string u = sz_text_or(map, "__unit", "px");
  // With the pixels fixed, a size in pixels or percent has nothing to change. A physical size
  // still does: it sets the resolution, see image_size_edited.
  const bool enabled = on || (u != "px" && u != "percent");
  label_cell(ui, "Width:");
  const bool wc = dim_field(ui, map, "width", "__origW", enabled);
  ImGui::SameLine();
  unit_dropdown(ui, map, "is-unit-w");
  // The item rectangle belongs to the last item submitted, so it has to be read before the Height
  // label adds another.
  const ImVec2 wmax = ImGui::GetItemRectMax(), wmin = ImGui::GetItemRectMin();
  label_cell(ui, "Height:");
  const bool hc = dim_field(ui, map, "height", "__origH", enabled);
  ImGui::SameLine();
  unit_dropdown(ui, map, "is-unit-h");
  const ImVec2 hmax = ImGui::GetItemRectMax(), hmin = ImGui::GetItemRectMin();
  // The link is drawn in the condition's first operand, so it appears in both modes; testing `on`
  // first would hide it without resampling, where a click is merely ignored.
  if (constrain_link(ui, std::max(wmax.x, hmax.x) + 4.0f, (wmin.y + wmax.y) / 2.0f, (hmin.y + hmax.y) / 2.0f, c) && on) {
    c = !c;
    map["__constrain"] = json::Value(c);
  }
  // Runs after both fields are drawn and after the link's click, so an edit follows the new link
  // state. The other side's field shows its adjusted value in the next frame.
  image_size_edited(map, wc, hc);
  // Resolution.
  label_cell(ui, "Resolution:");
  // The record takes the value only when the field changes. An untouched resolution thus keeps its
  // full precision, and confirm can still recognise it as equal to "__origRes".
  float res = static_cast<float>(sz_number_or(map, "resolution", 72.0));
  if (widgets::value_field_box(ui, "sz-resolution", res, {1.0f, static_cast<float>(kMaxImageResolution)}, "",
                               std::nullopt, 90.0f, 24.0f, 0.0f)
          .changed)
    image_size_resolution(map, res);
  ImGui::SameLine();
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string t(i18n::t("Pixels/Inch"));
    const ImVec2 ts = text_size(t, 12.0f);
    text_at(ImVec2(at.x, at.y + (24.0f - ts.y) / 2.0f), t, 12.0f, cl.label);
    ImGui::Dummy(ImVec2(ts.x, 24.0f));
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Resample.
  label_cell(ui, "");
  bool tick = on;
  if (widgets::checkbox(ui, tick, "Resample").changed && tick != on) {
    image_size_resample(map, tick);
    on = tick;
  }
  if (on) {
    ImGui::SameLine();
    // m was read before the checkbox. If it says "none" while `on` is true, the box was ticked in
    // this very frame, and the method that image_size_resample restored must be read from the
    // record.
    std::string method = m == "none" ? sz_text_or(map, "resample", "bicubic") : m;
    const std::vector<std::pair<std::string, std::string>> methods{
        {"automatic", "Automatic"},
        {"preserveDetails", "Preserve Details"},
        {"bicubicSmoother", "Bicubic Smoother (enlargement)"},
        {"bicubicSharper", "Bicubic Sharper (reduction)"},
        {"bicubic", "Bicubic (smooth gradients)"},
        {"nearest", "Nearest Neighbor (hard edges)"},
        {"bilinear", "Bilinear"},
        {"lanczos", "Lanczos (sharp)"}};
    if (!widgets::dropdown_with(ui, "is-resample", method, methods, false, 200.0f).changes.empty())
      map["resample"] = json::Value(method);
  }
}

void anchor_grid(ui::Ui& ui, json::Object& map, double nw, double nh, double ow, double oh) {
  const Colors cl = colors_of(ui.ctx());
  label_cell(ui, "Anchor:");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the whole grid in the layout; the cells are then hit-tested and drawn at explicit
  // positions, 24 points apart with a 1 point margin on each side.
  ImGui::Dummy(ImVec2(72.0f, 72.0f));
  const int a = anchor_cell(sz_text_or(map, "anchor", "center"));
  const auto arrows = anchor_arrows(a, nw, nh, ow, oh);
  // Where the cells are, logged at debug level once settled (what the end-to-end test
  // reads to find them).
  {
    char line[128];
    std::snprintf(line, sizeof line, "canvas size anchor grid: %d,%d 72x72", static_cast<int>(std::lround(at.x)),
                  static_cast<int>(std::lround(at.y)));
    log_settled_line(ui.ctx(), "sizing.anchor", "brevanto_ui::sizing", line);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Each channel is scaled by 1.6 and capped, so 100 becomes 160 and 200 stops at 255. Without the
  // cap the conversion to 8 bits would go out of range.
  auto bright = [](ui::Color32 c) {
    auto ch = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(std::round(v * 1.6), 255.0)); };
    return ui::Color32{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
  };
  for (int i = 0; i < 9; ++i) {
    const float x0 = at.x + static_cast<float>(i % 3) * 24.0f, y0 = at.y + static_cast<float>(i / 3) * 24.0f;
    const ui::Rect rect{{x0 + 1.0f, y0 + 1.0f}, {x0 + 23.0f, y0 + 23.0f}};
    // The index is mixed into the id because the nine cells share one salt and would otherwise be
    // one control to the toolkit.
    const ui::Response r = ui.interact(rect, ui.make_id("cs-anchor").with(static_cast<std::uint64_t>(i)), ui::Sense::click_only());
    ui.report(r, ui::Role::Button, kAnchors[static_cast<std::size_t>(i)], i == a ? "true" : "false");
    const ImVec2 p0(rect.min.x, rect.min.y), p1(rect.max.x, rect.max.y);
    dl->AddRectFilled(p0, p1, col(i == a ? bright(cl.field) : r.hovered ? cl.hover : cl.field), 2.0f);
    dl->AddRect(p0, p1, col(cl.border), 2.0f, 0, 1.0f);
    const ImVec2 c(x0 + 12.0f, y0 + 12.0f);
    if (i == a) dl->AddRectFilled(ImVec2(c.x - 4.0f, c.y - 4.0f), ImVec2(c.x + 4.0f, c.y + 4.0f), col(cl.value), 1.0f);
    // (dx, dy) has length 1 and (-dy, dx) is perpendicular to it, which gives the head its width.
    // For an arrow to the right, the tip is 7.5 points right of the centre and the base corners
    // are 2.5 right and 3.5 up and down.
    if (const auto& d = arrows[static_cast<std::size_t>(i)]) {
      const float dx = static_cast<float>((*d)[0]), dy = static_cast<float>((*d)[1]);
      dl->AddLine(ImVec2(c.x - 5.0f * dx, c.y - 5.0f * dy), ImVec2(c.x + 6.0f * dx, c.y + 6.0f * dy), col(cl.label), 1.3f);
      const ImVec2 tip(c.x + 7.5f * dx, c.y + 7.5f * dy), base(c.x + 2.5f * dx, c.y + 2.5f * dy);
      dl->AddTriangleFilled(tip, ImVec2(base.x - 3.5f * dy, base.y + 3.5f * dx), ImVec2(base.x + 3.5f * dy, base.y - 3.5f * dx),
                            col(cl.label));
    }
    // The selected cell was read before the loop, so the highlight and the arrows move to the
    // clicked cell in the next frame.
    if (r.clicked) map["anchor"] = json::Value(std::string(kAnchors[static_cast<std::size_t>(i)]));
  }
}

void canvas_size_body(ui::Ui& ui, json::Object& map) {
  const Colors cl = colors_of(ui.ctx());
  const double ow = sz_number_or(map, "__origW", 0.0), oh = sz_number_or(map, "__origH", 0.0);
  const double s = std::max(sz_number_or(map, "__bytesPerPixel", 1.0), 1.0);
  plain_text(i18n::t("Current Size"), 12.0f, cl.value, true);
  info_row(ui, "Size:", byte_size_text(ow * oh * s));
  char line[64];
  std::snprintf(line, sizeof line, "%.0f px", std::trunc(ow));
  info_row(ui, "Width:", line);
  std::snprintf(line, sizeof line, "%.0f px", std::trunc(oh));
  info_row(ui, "Height:", line);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Read before the fields are drawn, so the byte size above them is that of the record as the
  // frame began.
  const auto [nw, nh] = canvas_new_size(map);
  plain_text(i18n::t("New Size"), 12.0f, cl.value, true);
  ImGui::SameLine();
  plain_text(byte_size_text(std::max(nw, 0.0) * std::max(nh, 0.0) * s), 12.0f, cl.label);
  label_cell(ui, "Width:");
  (void)dim_field(ui, map, "width", "__origW", true);
  ImGui::SameLine();
  unit_dropdown(ui, map, "cs-unit-w");
  label_cell(ui, "Height:");
  (void)dim_field(ui, map, "height", "__origH", true);
  ImGui::SameLine();
  unit_dropdown(ui, map, "cs-unit-h");
  label_cell(ui, "");
  const bool relative = sz_bool_or(map, "relative", false);
  bool tick = relative;
  // canvas_size_relative must run only on a real change of the box, because each call shifts the
  // stored sizes by the original size.
  if (widgets::checkbox(ui, tick, "Relative").changed && tick != relative) canvas_size_relative(map, tick);
  // Read again because the fields and the Relative box may have changed the record since, and the
  // arrows should follow in the same frame.
  const auto [aw, ah] = canvas_new_size(map);
  anchor_grid(ui, map, aw, ah, ow, oh);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  label_cell(ui, "Canvas extension color:", 150.0f);
  std::string ext = sz_text_or(map, "extensionColor", "background");
  const std::vector<std::pair<std::string, std::string>> colors{
      {"foreground", "Foreground"}, {"background", "Background"}, {"white", "White"}, {"black", "Black"},
      {"transparent", "Transparent"}};
  if (!widgets::dropdown_with(ui, "cs-ext", ext, colors, false, 140.0f).changes.empty())
    map["extensionColor"] = json::Value(ext);
}

}  // namespace

bool is_sizing(std::string_view id) { return id == kImageSize || id == kCanvasSize; }

bool owns(const json::Object& map) { return sz_has(map, "__sizing"); }

// Only the first layer is looked at; 4 bytes are assumed when there is no layer or it has no
// surface. The result feeds the sizes shown in the dialogs and is not sent to the engine.
std::uint32_t bytes_per_pixel(const Document& doc) {
  if (doc.layers.empty()) return 4;
  const Surface* surface = doc.layers.front().surface();
  if (surface == nullptr) return 4;
  return static_cast<std::uint32_t>(surface->format.bytes_per_pixel());
}

// The steps are powers of 1024 and the smallest result is "1K", even for 0 bytes. 500,000 bytes
// give "488K" and 1,572,864 give "1.5M".
std::string byte_size_text(double b) {
  char buf[64];
  if (b >= 1073741824.0)
    std::snprintf(buf, sizeof buf, "%.2fG", b / 1073741824.0);
  else if (b >= 1048576.0)
    std::snprintf(buf, sizeof buf, "%.1fM", b / 1048576.0);
  else
    std::snprintf(buf, sizeof buf, "%.0fK", std::max(b / 1024.0, 1.0));
  return buf;
}

std::span<const SizeUnit> size_units() { return kUnits; }

// p is in pixels, r in pixels per inch, and o is the original side, used for percent only.
// Physical units go through inches: 600 pixels at 300 are 2 in, 5.08 cm, 144 pt or 12 picas, and
// with an original of 1200 they are 50 percent. r must not be 0, which conversion_resolution
// ensures.
double shown_value(std::string_view unit, double p, double r, double o) {
  if (unit == "px") return p;
  if (unit == "percent") return p / std::max(o, 1.0) * 100.0;
  if (unit == "in") return p / r;
  if (unit == "cm") return p / r * 2.54;
  if (unit == "mm") return p / r * 25.4;
  if (unit == "pt") return p / r * 72.0;
  if (unit == "pica") return p / r * 6.0;
  return p;
}

// The inverse of shown_value. Only pixels are rounded here; other units keep the fraction so that
// the field shows what was typed: 2.5 cm at 300 are stored as about 295.28 pixels, where 295 would
// read back as 2.498.
double entered_pixels(std::string_view unit, double v, double r, double o) {
  if (unit == "px") return round_half(v);
  if (unit == "percent") return o * v / 100.0;
  if (unit == "in") return r * v;
  if (unit == "cm") return r * (v / 2.54);
  if (unit == "mm") return r * (v / 25.4);
  if (unit == "pt") return r * (v / 72.0);
  if (unit == "pica") return r * (v / 6.0);
  (void)known_unit;
  return v;
}

// The edited resolution goes first, then the document's. A Canvas Size record has no "resolution"
// and so uses "__origRes".
double conversion_resolution(const json::Object& map) {
  double r = 0.0;
  if (const auto res = sz_number(map, "resolution"))
    r = *res;
  else if (const auto orig = sz_number(map, "__origRes"))
    r = *orig;
  // NaN needs its own test because std::max(NaN, 1.0) returns NaN. The floor of 1 keeps
  // shown_value from dividing by zero, also when neither key holds a number.
  return std::isnan(r) ? 1.0 : std::max(r, 1.0);
}

// wc and hc tell which field was edited in this frame, with the new pixels already in the record.
// If both are set, the width decides.
void image_size_edited(json::Object& map, bool wc, bool hc) {
  const double ow = sz_number_or(map, "__origW", 0.0), oh = sz_number_or(map, "__origH", 0.0);
  const bool on = resampling(map);
  // 9. Without resampling the typed size is the print size of the unchanged pixels.
  if (!on && (wc || hc)) {
    const double o = wc ? ow : oh;
    const auto v = sz_number(map, wc ? "width" : "height");
    double r = 0.0;
    if (const auto res = sz_number(map, "resolution"))
      r = *res;
    else if (const auto orig = sz_number(map, "__origRes"))
      r = *orig;
    // The typed size arrives as pixels at the old resolution, so the new resolution is the old one
    // times original over typed. For 3000 pixels at 300, typing 5 inches stores 1500, which gives
    // 300 * 3000 / 1500 = 600, and 3000 pixels at 600 are 5 inches. A size of zero or less leaves
    // the resolution alone.
    if (v && *v > 0.0 && std::isfinite(*v)) {
      const double res = r * o / *v;
      map["resolution"] = std::isnan(res) ? json::Value() : sz_value(std::clamp(res, 1.0, kMaxImageResolution));
    }
    // Must come after the calculation above, which needs the typed size that this overwrites.
    reset_size(map);
  }
  // 10.
  if (wc) {
    // Written as a negated comparison so that NaN is caught along with values below 1.
    const auto v = sz_number(map, "width");
    if (!v || !(*v >= 1.0)) map["width"] = json::Value(1);
  }
  if (hc) {
    const auto v = sz_number(map, "height");
    if (!v || !(*v >= 1.0)) map["height"] = json::Value(1);
  }
  // 12. Constrained proportions.
  if (on && sz_bool_or(map, "__constrain", true)) {
    // The ratio comes from the original sides, not the current ones, so rounding does not build up
    // over repeated edits. With an original of 3000 x 2000, a width of 1501 gives a height of
    // 1000.67, rounded to 1001.
    if (wc)
      map["height"] = sz_value(std::max(round_half(sz_number_or(map, "width", 0.0) * oh / std::max(ow, 1.0)), 1.0));
    else if (hc)
      map["width"] = sz_value(std::max(round_half(sz_number_or(map, "height", 0.0) * ow / std::max(oh, 1.0)), 1.0));
  }
}

// The stored pixels are not rescaled, so a size shown in a physical unit changes instead: 3000
// pixels going from 300 to 150 read 20 inches where they read 10. A value that is not finite is
// stored as null, which readers treat as missing.
void image_size_resolution(json::Object& map, double value) {
  if (!resampling(map)) reset_size(map);
  map["resolution"] = std::isfinite(value) ? sz_value(std::max(value, 1.0)) : json::Value();
}

// Switching off overwrites "resample" with "none", so switching on takes the method from
// "__resample", which fields() sets when the dialog opens.
void image_size_resample(json::Object& map, bool on) {
  if (on) {
    map["resample"] = json::Value(sz_text_or(map, "__resample", "bicubic"));
  } else {
    map["resample"] = json::Value("none");
    reset_size(map);
  }
}

// Converts the stored sizes so that the canvas they describe stays the same: with an original
// width of 1000, 1200 becomes 200 when switched on and 1200 again when switched off. Calling it
// twice with the same value would shift the sizes twice.
void canvas_size_relative(json::Object& map, bool on) {
  const double ow = sz_number_or(map, "__origW", 0.0), oh = sz_number_or(map, "__origH", 0.0);
  const double w = sz_number_or(map, "width", 0.0), h = sz_number_or(map, "height", 0.0);
  map["width"] = sz_value(on ? w - ow : w + ow);
  map["height"] = sz_value(on ? h - oh : h + oh);
  map["relative"] = json::Value(on);
}

// Resolves the record to absolute pixels in both modes. Nothing is clamped: a relative width of
// -1200 on 1000 pixels gives -200, so callers must cope with zero and negative sizes.
std::array<double, 2> canvas_new_size(const json::Object& map) {
  double nw = sz_number_or(map, "width", 0.0), nh = sz_number_or(map, "height", 0.0);
  if (sz_bool_or(map, "relative", false)) {
    nw += sz_number_or(map, "__origW", 0.0);
    nh += sz_number_or(map, "__origH", 0.0);
  }
  return {nw, nh};
}

// An unknown name gives 4, the center cell.
int anchor_cell(std::string_view anchor) {
  for (std::size_t i = 0; i < kAnchors.size(); ++i)
    if (kAnchors[i] == anchor) return static_cast<int>(i);
  return 4;
}

// Gives one unit vector for each cell next to the anchor, diagonals included, and nothing for the
// rest. Arrows point away from the anchor, and an axis on which the canvas shrinks is reversed.
// With the center anchor, cell 5 gets (1, 0), or (-1, 0) when the new width is smaller; an equal
// size counts as growing.
std::array<std::optional<std::array<double, 2>>, 9> anchor_arrows(int anchor, double nw, double nh, double ow,
                                                                  double oh) {
  std::array<std::optional<std::array<double, 2>>, 9> out;
  const int ac = anchor % 3, ar = anchor / 3;
  for (int i = 0; i < 9; ++i) {
    const int dc = i % 3 - ac, dr = i / 3 - ar;
    // Skipping the anchor's own cell also keeps the length below from being 0. A corner anchor is
    // left with three neighbours: "topLeft" gives arrows in cells 1, 3 and 4.
    if ((dc == 0 && dr == 0) || std::abs(dc) > 1 || std::abs(dr) > 1) continue;
    double dx = dc, dy = dr;
    if (nw < ow) dx = -dx;
    if (nh < oh) dy = -dy;
    const double len = std::hypot(dx, dy);
    out[static_cast<std::size_t>(i)] = std::array<double, 2>{dx / len, dy / len};
  }
  return out;
}

json::Object fields(BrevantoApp& app, std::string_view id, const Document& doc) {
  const prefs::Preferences& p = *app.session->prefs;
  const CommandSpec* spec = find(id);
  const std::string label = spec != nullptr && !spec->label.empty() ? std::string(spec->label) : "Image Size\u2026";
  // "__params" pins the document the dialog was opened on, which confirm compares with the active
  // one. The "__orig" values stay as they are while the form is edited, as the base for percent,
  // proportions, relative sizes and resets.
  json::Object map{{"__command", std::string(id)},
                   {"__label", label},
                   {"__sizing", true},
                   {"__params", json::Object{{"document", doc.id.value}}},
                   {"__origW", static_cast<double>(doc.width)},
                   {"__origH", static_cast<double>(doc.height)},
                   {"__origRes", sz_value(doc.resolution)},
                   {"__unit", std::string(unit_id(p.units_and_rulers.rulers))},
                   {"__bytesPerPixel", bytes_per_pixel(doc)},
                   {"width", static_cast<double>(doc.width)},
                   {"height", static_cast<double>(doc.height)}};
  if (id == kImageSize) {
    const std::string method(method_id(p.general.image_interpolation));
    map["__constrain"] = json::Value(true);
    // Stored the same way as "__origRes", so the two compare equal until the user edits the
    // resolution.
    map["resolution"] = sz_value(doc.resolution);
    map["resample"] = json::Value(method);
    map["__resample"] = json::Value(method);
  } else {
    map["relative"] = json::Value(false);
    map["anchor"] = json::Value("center");
    map["extensionColor"] = json::Value("background");
  }
  return map;
}

// Only pushes a record on the dialog stack; drawing and confirming happen later through body and
// confirm. Without an active document nothing opens.
std::optional<std::uint64_t> open(BrevantoApp& app, std::string_view id) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  return app.ui.open_dialog(DialogKind::Command, fields(app, id, *st->doc));
}

// On an error the routing code keeps the dialog open with its entries; on success it closes it.
CommandResult confirm(BrevantoApp& app, const json::Object& map) {
  // The dialog acts on the document it was opened on, or not at all.
  if (const auto params = map.find("__params"); params != map.end()) {
    // A missing or non-numeric id is refused just like another active document. Only a record
    // without "__params" at all skips this check.
    const json::Value* doc = params->second.find("document");
    const json::Number* n = doc != nullptr ? doc->if_number() : nullptr;
    const DocState* st = app.session->active_state();
    if (n == nullptr || st == nullptr || n->as_u64() != std::optional<std::uint64_t>(st->doc->id.value))
      return std::unexpected(std::string(kStaleDocument));
  }
  const auto command = map.find("__command");
  if (command == map.end() || command->second.if_string() == nullptr)
    return std::unexpected(std::string("dialog has no command"));
  // What remains is the command's own parameter set. For Canvas Size that is width, height,
  // relative, anchor and extensionColor, with the sizes still as differences when relative is
  // true.
  json::Object params;
  for (const auto& [key, value] : map)
    if (!key.starts_with("__")) params.emplace(key, value);
  // A resolution left as the document has it is not sent: a document may hold more pixels
  // per inch than "image.imageSize" sets, which would clamp it without a word.
  if (const auto orig = map.find("__origRes"); orig != map.end())
    if (const auto res = params.find("resolution"); res != params.end() && res->second == orig->second)
      params.erase(res);
  // The parameters as the engine gets them, so that a run can be replayed from the log.
  logging::log(logging::Level::Debug, "brevanto_ui::sizing",
               "sizing runs " + *command->second.if_string() + " " + json::write_compact(json::Value(params)));
  return app.run(*command->second.if_string(), json::Value(std::move(params)));
}

void body(ui::Ui& ui, json::Object& map) {
  ui::Context& ctx = ui.ctx();
  // The Width field takes the keyboard in the first frame the dialog is shown (not the
  // frame in which the toolkit only measures it), so that a value can be typed at once.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool shown = window->HiddenFramesCannotSkipItems == 0 && window->HiddenFramesCanSkipItems == 0;
  // The flag is kept per window in temporary memory, so the focus is requested once for each
  // window and later frames leave the keyboard where the user put it.
  bool& focused = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("sizing.focused").with(std::uint64_t{window->ID}));
  if (shown && !focused) {
    focused = true;
    widgets::focus_first_field(ctx, true);
    ctx.request_repaint();
  } else if (!focused) {
    // Measured but not yet shown: what is typed meanwhile waits for the field.
    ctx.hold_keyboard();
    ctx.request_repaint();
  }
  // Any command other than Canvas Size gets the Image Size form, matching the way fields() fills
  // the record.
  if (sz_text_or(map, "__command", "") == kCanvasSize)
    canvas_size_body(ui, map);
  else
    image_size_body(ui, map);
  widgets::focus_first_field(ctx, false);
}

dialogs::Owner owner() {
  // The body never gives an outcome of its own, so it neither confirms nor cancels the dialog; an
  // OK reaches confirm through the routing table, which claims the record by its "__sizing" key.
  return {"__sizing", owns, [](BrevantoApp&, ui::Ui& u, json::Object& record, bool) {
            body(u, record);
            return std::optional<dialogs::Outcome>();
          }};
}

}  // namespace brevanto::interface::sizing
