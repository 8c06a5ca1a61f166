/*
 * Turns a document rectangle into width and height texts in the ruler unit, and lays out and
 * paints the small box that shows such texts beside the pointer. The text path runs from
 * size_readout, which takes the units, document size and resolution from the session, through
 * readout_in to in_ruler_unit once per axis. For drawing, the translated labels and the values are
 * measured first, readout_layout turns those widths into offsets, and the painter uses the offsets
 * inside a tooltip area. The functions keep no state of their own between calls.
 */
#include "interface/kit/widgets/readouts.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "doc/model/document.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

// Collects the significant digits and then places the point by the exponent. 12.6 is written
// "1.26e+01", giving digits "126" and point 2, so "12.6"; 1200 gives digits "12" and point 4, so
// two zeros are appended; 0.0001 gives "1" and point -3, so three zeros follow "0.".
std::string shortest_decimal(double v) {
  // Non-finite values must leave here: their text has no exponent part, and the parsing below
  // relies on finding the 'e'.
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  // The shortest round-trip digits (scientific form "-d.ddde-7"), written out without the
  // exponent: the digits padded with zeros, as a decimal reading of them gives.
  char buf[64];
  // The longest shortest-form double takes 24 characters, so the buffer cannot run out and the
  // error code needs no check.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, std::size_t(r.ptr - buf));
  const std::size_t e = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over and a minus is
  // kept.
  int exp10 = 0;
  (void)std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  // The point goes after digit number exp10 + 1.
  const int point = exp10 + 1;
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(std::size_t(-point), '0') + digits;
  } else if (std::size_t(point) >= digits.size()) {
    out += digits + std::string(std::size_t(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
  }
  return out;
}

// Pixels become inches first and then the target unit: 150 px at 300 per inch is 0.5 in, 1.27 cm
// or 36 points of 1/72 inch. Percent ignores the resolution and divides by the extent instead.
std::string in_ruler_unit(const prefs::UnitsAndRulers& units, double v, double extent, double resolution) {
  // NaN is tested separately because std::max would return it unchanged. Zero and negative
  // resolutions are raised to the small floor, which keeps the division finite for ordinary
  // lengths.
  const double res = std::isnan(resolution) ? 0.000001 : std::max(resolution, 0.000001);
  const double ppi = units.point_size == prefs::PointSize::Traditional ? 72.27 : 72.0;
  std::uint32_t decimals = 0;
  double value = v;
  // In the table's order of operations (v / res * 2.54, not v * (2.54 / res)), so that the
  // rounding of the written decimals sees the same double.
  switch (units.rulers) {
    case prefs::Unit::Pixels: break;
    case prefs::Unit::Inches: decimals = 3, value = v / res; break;
    case prefs::Unit::Cm: decimals = 2, value = v / res * 2.54; break;
    case prefs::Unit::Mm: decimals = 2, value = v / res * 25.4; break;
    case prefs::Unit::Points: decimals = 1, value = v / res * ppi; break;
    case prefs::Unit::Picas: decimals = 2, value = v / res * ppi / 12.0; break;
    case prefs::Unit::Percent:
      decimals = 1, value = v / (std::isnan(extent) ? 0.000001 : std::max(extent, 0.000001)) * 100.0;
      break;
  }
  return prefs::fmt_decimals(decimals, value);
}

// The differences keep their sign, so swapped corners give negative texts. The document size
// matters only for percent: a 100 × 50 rectangle in a 400 × 200 document reads 25 percent on both
// axes. The unit names here must stay in step with the conversions in in_ruler_unit.
std::pair<std::string, std::string> readout_in(const prefs::UnitsAndRulers& units, std::array<double, 2> size,
                                               std::array<double, 4> rect, double resolution) {
  std::string_view unit = "px";
  switch (units.rulers) {
    case prefs::Unit::Pixels: break;
    case prefs::Unit::Inches: unit = "in"; break;
    case prefs::Unit::Cm: unit = "cm"; break;
    case prefs::Unit::Mm: unit = "mm"; break;
    case prefs::Unit::Points: unit = "pt"; break;
    case prefs::Unit::Picas: unit = "pica"; break;
    case prefs::Unit::Percent: unit = "%"; break;
  }
  auto text = [&](double v, double extent) {
    return in_ruler_unit(units, v, extent, resolution) + " " + std::string(unit);
  };
  return {text(rect[2] - rect[0], size[0]), text(rect[3] - rect[1], size[1])};
}

std::pair<std::string, std::string> size_readout(const BrevantoApp& app, std::array<double, 4> rect) {
  if (const DocState* st = app.session->active_state()) {
    const Document& d = *st->doc;
    return readout_in(app.session->prefs->units_and_rulers, {double(d.width), double(d.height)}, rect,
                      double(d.resolution));
  }
  return {shortest_decimal(rect[2] - rect[0]) + " px", shortest_decimal(rect[3] - rect[1]) + " px"};
}

namespace {
// A width that is NaN, infinite or negative counts as zero, so one bad measurement cannot spoil
// the column maxima.
float readout_width(float w) { return std::isfinite(w) && w > 0.0f ? w : 0.0f; }
float readout_32nds(float v) { return std::round(v * 32.0f) / 32.0f; }
constexpr float kReadoutPadX = 7.0f, kReadoutPadY = 4.0f, kReadoutColumnGap = 12.0f, kReadoutRowGap = 1.0f;
}  // namespace

// Labels start at the left padding and values end at a common right edge. With label widths 14 and
// 12 and value widths 40 and 50, the gaps are 22 and 14, the values start at 43 and 33, both end
// at 83, and the frame is 90 wide.
ReadoutLayout readout_layout(std::span<const float> label_widths, std::span<const float> value_widths,
                             float line_height) {
  ReadoutLayout out;
  const std::size_t n = std::min<std::size_t>({label_widths.size(), value_widths.size(), 2});
  float lc = 0.0f, vc = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    lc = std::max(lc, readout_width(label_widths[i]));
    vc = std::max(vc, readout_width(value_widths[i]));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float lw = readout_width(label_widths[i]), vw = readout_width(value_widths[i]);
    // Rounding to 1/32 point can shift a value's right edge by at most 1/64 from the exact column
    // edge.
    const float gap = readout_32nds(lc - lw + kReadoutColumnGap + vc - vw);
    out.rows[i] = {kReadoutPadX, kReadoutPadX + lw + gap, kReadoutPadY + float(i) * (line_height + kReadoutRowGap)};
  }
  // The test on n keeps the unsigned n - 1 from wrapping when there are no rows.
  out.size = {kReadoutPadX + lc + kReadoutColumnGap + vc + kReadoutPadX,
              kReadoutPadY + float(n) * line_height + float(n > 0 ? n - 1 : 0) * kReadoutRowGap + kReadoutPadY};
  return out;
}

void draw_readout(ui::Ui& ui, std::string_view id, std::span<const std::string_view> labels,
                  std::span<const std::string> values, ui::Vec2 pos) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const std::size_t n = std::min<std::size_t>({labels.size(), values.size(), 2});
  if (n == 0) return;
  std::array<std::string, 2> shown;
  std::array<float, 2> lw{}, vw{};
  float line = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    shown[i] = std::string(i18n::t(labels[i]));
    ctx.fonts().note_text(shown[i]);
    ctx.fonts().note_text(values[i]);
    const ui::Vec2 a = ui::Painter::text_size(shown[i], kReadoutFontSize);
    const ui::Vec2 b = ui::Painter::text_size(values[i], kReadoutFontSize);
    lw[i] = a.x;
    vw[i] = b.x;
    line = std::max({line, a.y, b.y});
  }
  // The spans are cut to n because the arrays hold two slots; passing them whole would lay out a
  // second, empty row.
  const ReadoutLayout l = readout_layout(std::span(lw.data(), n), std::span(vw.data(), n), line);
  ui::AreaOptions o;
  o.order = ui::Order::Tooltip;
  o.fixed_pos = pos + ui::Vec2{16.0f, 18.0f};
  o.focus_on_appearing = false;
  // std::clamp lets NaN through, so a non-finite radius is replaced by 0 first.
  const float radius = std::clamp(std::round(std::isfinite(tk.radius_control) ? tk.radius_control : 0.0f), 0.0f, 255.0f);
  // The layout already includes its own padding, so the window's is set to zero; the pop after the
  // area must balance this push.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  (void)ui.area(ui::Id::from_salt(id), o, [&](ui::Ui& a) {
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const ui::Vec2 origin{c.x, c.y};
    ui::Painter p = a.paint();
    const ui::Rect box = ui::Rect::from_min_size(origin, l.size);
    p.rect_filled(box, radius, tk.window);
    p.rect_stroke(box, radius, 1.0f, tk.window_border);
    for (std::size_t i = 0; i < n; ++i) {
      (void)p.text(origin + ui::Vec2{l.rows[i].label_x, l.rows[i].y}, shown[i], kReadoutFontSize, tk.text_secondary);
      (void)p.text(origin + ui::Vec2{l.rows[i].value_x, l.rows[i].y}, values[i], kReadoutFontSize, tk.text);
    }
    // Painting does not advance the layout cursor, so this item gives the area the size of the
    // box.
    ImGui::Dummy(ImVec2(l.size.x, l.size.y));
  });
  ImGui::PopStyleVar();
}

}  // namespace brevanto::interface::canvas
