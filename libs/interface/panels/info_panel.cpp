/*
 * Builds the panel's texts anew for each frame and then lays them out, with reading and drawing
 * kept apart. `info_readout` starts with dashes and replaces those whose value it can obtain: the
 * pointer pixel goes through a one-entry colour cache to the byte and CMYK conversions, and the
 * selection and samplers follow. `info_panel` then draws the finished strings in columns and rows.
 * The cache and the record of the pointer last read live in the application's canvas state.
 */
#include "interface/panels/info_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

constexpr std::string_view kInfoDash = "—";
constexpr float kInfoSize = 11.5f;

// Reuses the cached colour while revision, pixel and sample size all match, so a resting pointer
// does not run the command every frame. A failure is not stored, so the next call tries again.
std::optional<std::array<float, 4>> info_sample_of(BrevantoApp& app, const DocState& st, std::int32_t px, std::int32_t py) {
  const std::uint32_t size = app.ui.tool_options.eyedropper_size;
  auto& cache = app.canvas.info_sample;
  if (cache && cache->revision == st.revision && cache->x == px && cache->y == py && cache->size == size)
    return cache->rgba;
  // Adding 0.5 aims at the pixel's centre: pixel 10 is sampled at 10.5.
  const auto r = app.session->execute("document.sampleColor", json::Object{{"x", double(px) + 0.5},
                                                                           {"y", double(py) + 0.5},
                                                                           {"size", json::Value(std::uint64_t(size))}});
  if (!r) return std::nullopt;
  const json::Array* a = r->if_array();
  if (a == nullptr || a->size() < 4) return std::nullopt;
  std::array<float, 4> rgba{};
  // Only the first four elements are kept, but a non-number anywhere in the array rejects the
  // whole result.
  for (std::size_t i = 0; i < a->size(); ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::nullopt;
    if (i < 4) rgba[i] = float(n->as_f64());
  }
  cache = canvas::CanvasState::InfoSample{st.revision, px, py, size, rgba};
  return rgba;
}

// A JSON integer within the signed 64-bit range in decimal, else "—".
std::string info_int_text(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr || !n->is_integer()) return std::string(kInfoDash);
  const std::optional<std::int64_t> i = n->as_i64();
  return i ? std::to_string(*i) : std::string(kInfoDash);
}

// Accepts null and returns null for a non-array or an index past the end, so lookups can be
// chained without checks between them. The result points into the given value and must not outlive
// it.
const json::Value* info_element(const json::Value* v, std::size_t i) {
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  return a != nullptr && i < a->size() ? &(*a)[i] : nullptr;
}

// Draws at the current cursor, with the value `box_w` points right of the label's start. Advancing
// to the next row is left to the callers.
void info_row(ui::Ui& ui, float x, std::string_view label, const std::string& value, float box_w, const Tokens& tk) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ui::Painter p = ui.paint();
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  ui.ctx().fonts().note_text(value);
  // The label shares the value's top edge, so both sit on one line even when the label is empty.
  const float ty = at.y + (h - ui::Painter::text_size(value, kInfoSize).y) / 2.0f;
  if (!shown.empty()) (void)p.text({x, ty}, shown, kInfoSize, tk.text_secondary);
  (void)p.text({x + box_w, ty}, value, kInfoSize, tk.text);
  // The x position is part of the id because "Y:" occurs in both the CMYK column and the pointer
  // column, and both may show the same dash.
  ui.report(ui.interact({{x, at.y}, {x + box_w + ui::Painter::text_size(value, kInfoSize).x, at.y + h}},
                        ui.make_id(std::string(label) + value + std::to_string(int(x))), ui::Sense::hover()),
            ui::Role::Label, shown.empty() ? value : std::string(shown) + " " + value);
}

// Rows of two columns side by side, each row the control height.
void info_columns(ui::Ui& ui, std::span<const std::string_view> left_labels, std::span<const std::string> left,
             std::span<const std::string_view> right_labels, std::span<const std::string> right, const Tokens& tk) {
  // Rows are placed from this fixed top, so the two columns stay level. Each label span must be at
  // least as long as its value span, because labels are indexed by the value's position.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float half = ui.available_rect().width() / 2.0f, h = ImGui::GetFrameHeight();
  const std::size_t n = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + float(i) * h));
    if (i < left.size()) info_row(ui, top.x, left_labels[i], left[i], 18.0f, tk);
    if (i < right.size()) info_row(ui, top.x + half, right_labels[i], right[i], 18.0f, tk);
  }
  ImGui::SetCursorScreenPos(top);
  // Reserves the height of the longer column: three values beside four take four rows.
  ImGui::Dummy(ImVec2(1.0f, float(n) * h));
}

}  // namespace

// NaN is replaced first because clamp would pass it on and lround has no defined result for it.
// For example, 0.5 gives 127.5 and so 128.
int info_byte(float c) { return int(std::lround(std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f) * 255.0f)); }

// The colour (0.5, 0.25, 0) has k = 0.5, so c = 0 / 0.5, m = 0.25 / 0.5 and y = 0.5 / 0.5, which
// gives 0, 50, 100 and 50 percent.
std::array<long, 4> info_cmyk(float r, float g, float b) {
  const double k = 1.0 - std::max({double(r), double(g), double(b)});
  double c = 0.0, m = 0.0, y = 0.0;
  // At k = 1 the divisor would be 0, so black keeps c, m and y at 0.
  if (!(k >= 1.0)) {
    c = (1.0 - r - k) / (1.0 - k);
    m = (1.0 - g - k) / (1.0 - k);
    y = (1.0 - b - k) / (1.0 - k);
  }
  // Results that are not finite become 0 before rounding.
  auto pct = [](double v) { return std::isfinite(v) ? std::lround(v * 100.0) : 0L; };
  return {pct(c), pct(m), pct(y), pct(k)};
}

std::optional<InfoReadout> info_readout(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const Document& d = *st->doc;
  const prefs::UnitsAndRulers& units = app.session->prefs->units_and_rulers;
  const double res = double(d.resolution), w = double(d.width), h = double(d.height);
  InfoReadout out;
  // Dashes go in first, so a step that is skipped or fails below needs no handling of its own.
  out.rgb.fill(std::string(kInfoDash));
  out.cmyk.fill(std::string(kInfoDash));
  out.xy.fill(std::string(kInfoDash));
  out.wh.fill(std::string(kInfoDash));
  // 1. The pointer pixel (floored) and its colour.
  app.canvas.info_pointer = app.canvas.pointer_doc;
  // Set before the pointer is checked, so it also holds when the pointer is off the document.
  app.canvas.info_read = true;
  if (const auto& p = app.canvas.pointer_doc; p && std::isfinite((*p)[0]) && std::isfinite((*p)[1])) {
    // Flooring before the range test matters at the edge: -0.3 becomes -1 and is rejected, where a
    // plain cast would give pixel 0.
    const double fx = std::floor((*p)[0]), fy = std::floor((*p)[1]);
    if (fx >= 0.0 && fy >= 0.0 && fx < w && fy < h) {
      const auto px = std::int32_t(fx), py = std::int32_t(fy);
      out.xy = {canvas::in_ruler_unit(units, fx, w, res), canvas::in_ruler_unit(units, fy, h, res)};
      // The position is already filled in, so a failed sample leaves only the colours as dashes.
      if (const auto c = info_sample_of(app, *st, px, py)) {
        for (std::size_t i = 0; i < 3; ++i) out.rgb[i] = std::to_string(info_byte((*c)[i]));
        const std::array<long, 4> k = info_cmyk((*c)[0], (*c)[1], (*c)[2]);
        for (std::size_t i = 0; i < 4; ++i) out.cmyk[i] = std::to_string(k[i]) + "%";
      }
    }
  }
  // 2. The selection's size.
  if (d.selection) {
    const Rect b = cached_bounds(app, ~d.id.value, *d.selection);
    // The subtraction is done in 64 bits and held at 0 or more, so inverted bounds read as an
    // empty size. Edges 10 and 50 give 40.
    out.wh = {canvas::in_ruler_unit(units, double(std::max<std::int64_t>(std::int64_t(b.x1) - b.x0, 0)), w, res),
              canvas::in_ruler_unit(units, double(std::max<std::int64_t>(std::int64_t(b.y1) - b.y0, 0)), h, res)};
  }
  out.doc = i18n::fmt(i18n::t("Doc: {w} × {h} px"), {{"w", std::to_string(d.width)}, {"h", std::to_string(d.height)}});
  // 3. The colour samplers.
  const auto listed = app.session->execute("view.colorSamplers.list", json::Object{});
  // A failed call leaves this null and the sampler list empty.
  const json::Value* samplers = listed ? listed->find("samplers") : nullptr;
  if (const json::Array* list = samplers != nullptr ? samplers->if_array() : nullptr) {
    for (const json::Value& s : *list) {
      const json::Value* number = s.find("number");
      const json::Number* n = number != nullptr ? number->if_number() : nullptr;
      // A missing or non-integer number is shown as "#0".
      const std::int64_t num = n != nullptr && n->is_integer() ? n->as_i64().value_or(0) : 0;
      // A missing coordinate counts as 0, unlike a missing colour value, which shows as a dash.
      auto coord = [&](std::size_t i) {
        const json::Value* v = info_element(s.find("position"), i);
        const json::Number* c = v != nullptr ? v->if_number() : nullptr;
        return c != nullptr ? c->as_f64() : 0.0;
      };
      auto at = [&](std::string_view key, std::size_t i) { return info_int_text(info_element(s.find(key), i)); };
      // The order is relied on when drawing: the first string is the row label and the next three
      // are its lines.
      out.samplers.push_back(
          {"#" + std::to_string(num),
           "X: " + canvas::in_ruler_unit(units, coord(0), w, res) + "  Y: " + canvas::in_ruler_unit(units, coord(1), h, res),
           "R:" + at("rgb", 0) + " G:" + at("rgb", 1) + " B:" + at("rgb", 2),
           "C:" + at("cmyk", 0) + "% M:" + at("cmyk", 1) + "% Y:" + at("cmyk", 2) + "% K:" + at("cmyk", 3) + "%"});
    }
  }
  return out;
}

void info_panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("info-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    const std::optional<InfoReadout> r = info_readout(app);
    if (!r) {
      empty(ui, "No document");
    } else {
      const Tokens tk = Tokens::get(ui.ctx());
      // `kRgb` shares the four-element type of `kCmyk`; its empty last label is not read, since
      // there are three RGB values.
      static constexpr std::array<std::string_view, 4> kRgb{"R:", "G:", "B:"}, kCmyk{"C:", "M:", "Y:", "K:"};
      static constexpr std::array<std::string_view, 2> kXy{"X:", "Y:"}, kWh{"W:", "H:"};
      info_columns(ui, kRgb, r->rgb, kCmyk, r->cmyk, tk);
      widgets::hairline(ui);
      info_columns(ui, kXy, r->xy, kWh, r->wh, tk);
      widgets::hairline(ui);
      widgets::text_item(ui, r->doc, kInfoSize, tk.text_secondary);
      if (!r->samplers.empty()) widgets::hairline(ui);
      const float x = ImGui::GetCursorScreenPos().x;
      for (const auto& s : r->samplers) {
        for (std::size_t row = 0; row < 3; ++row) {
          // Only the first of a sampler's three lines carries its number; the others pass an empty
          // label and stay aligned at the same 24 point offset.
          info_row(ui, x, row == 0 ? std::string_view(s[0]) : std::string_view(), s[row + 1], 24.0f, tk);
          ImGui::Dummy(ImVec2(1.0f, ImGui::GetFrameHeight()));
        }
      }
    }
  }
  // Called whether or not BeginChild returned true, as ImGui requires.
  ImGui::EndChild();
}

}  // namespace brevanto::interface::panels
