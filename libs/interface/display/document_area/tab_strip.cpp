/*
 * Draws a row of tabs with ImGui and turns the input on them into one set of reports for the
 * frame. Small text helpers build and measure the titles, `tab_strip` hands the widths to
 * `ui::tabs::fit`, and the tabs it returns as visible are then sensed and drawn one by one.
 * Documents and opening jobs share one index range, documents first, and the title, detail and
 * width lists all follow it. While drawing, clicks, drags and menu choices are merely noted in a
 * `TabReports`. `apply_reports` acts on them at the end, because switching, closing or moving
 * documents earlier would shift the indices still in use.
 */
#include "interface/display/document_area/tab_strip.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/panel_doors.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/tabs.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::document_area {

namespace {

ImU32 tab_colour(ui::Color32 c) { return ui::to_toolkit_color(c); }
ImVec2 iv(ui::Vec2 p) { return ImVec2(p.x, p.y); }

// Measures one unwrapped line in the current ImGui font. The end pointer is passed along, so the
// view needs no terminating zero.
float text_width(std::string_view s, float size) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

// Draws with `p` as the top left corner of the text. The text is announced to the font service
// before it is drawn; empty text does neither.
void text_at(ImDrawList* dl, ui::Context& ctx, ui::Vec2 p, float size, ui::Color32 c, std::string_view s) {
  if (s.empty()) return;
  ctx.fonts().note_text(s);
  dl->AddText(ImGui::GetFont(), size, iv(p), tab_colour(c), s.data(), s.data() + s.size());
}

// A tab presents itself to assistive technology as a selectable tab.
void report_tab(ui::Context& ctx, const ui::Response& r, std::string_view label, bool selected) {
  ui::AccessNode n;
  n.id = r.id;
  n.role = ui::Role::Tab;
  n.label = std::string(label);
  n.rect = r.rect;
  n.focused = r.has_focus;
  n.selected = selected;
  ctx.push_access_node(std::move(n));
}

// Both conditions must hold: a layer named "Background" whose transparency is not locked counts as
// an ordinary layer and is named in the title.
bool is_background(const Layer& l) { return l.name == "Background" && l.locks.transparency; }

// The strip's per-style numbers.
struct StripStyle {
  // The professional style uses `font` and leaves the last two at 0; the simple style uses
  // `title_font` and `detail_font` and leaves `font` at 0.
  float height, font, title_font, detail_font;
};

}  // namespace

std::string zoom_text(float zoom) {
  const double z = 100.0 * double(zoom);
  // The longest result comes from the largest float: times 100 it has 41 digits, which fits here
  // with a sign and the terminator.
  char buf[48];
  // Infinity and NaN have no useful percentage, so they read as "100".
  if (!std::isfinite(z)) return "100";
  // The tolerance hides small deviations from a whole percentage: 0.5004 gives 50.04 and prints
  // "50", while 0.6667 gives 66.67 and prints "66.7".
  if (std::fabs(z - std::round(z)) < 0.05)
    std::snprintf(buf, sizeof buf, "%.0f", std::round(z));
  else
    std::snprintf(buf, sizeof buf, "%.1f", z);
  return buf;
}

std::string_view mode_word(ColorMode mode) {
  // The enum value is the index into this table, so the order of the words has to follow the order
  // of `ColorMode`. A value past the end reads as "RGB".
  constexpr std::string_view kWords[] = {"Bitmap", "Gray", "Indexed", "RGB", "CMYK", "Lab", "Multichannel", "Duotone"};
  const auto m = static_cast<std::size_t>(mode);
  return m < std::size(kWords) ? kWords[m] : "RGB";
}

// Every sample type other than U8 and U16 reports 32.
int depth_number(SampleType depth) { return depth == SampleType::U8 ? 8 : depth == SampleType::U16 ? 16 : 32; }

// Index `i` must be a valid document index, as it is not checked. A modified document at half zoom
// with the layer "Sky" active reads "a @ 50% (Sky, RGB/8)*".
std::string pro_title(const BrevantoApp& app, std::size_t i) {
  const Session& s = *app.session;
  const DocState& st = s.docs[i];
  const Document& d = *st.doc;
  // The list of views can be shorter than the list of documents; a document without a view yet is
  // shown at 100%.
  const float zoom = i < app.ui.views.size() ? app.ui.views[i].zoom : 1.0f;
  const Layer* layer = st.active_layer ? d.layer(*st.active_layer) : nullptr;
  // An active background layer is treated as no layer, which drops its name from the title and
  // also rules out the mask wording below.
  if (layer != nullptr && is_background(*layer)) layer = nullptr;
  const std::string layer_part = layer != nullptr ? layer->name + ", " : std::string();
  // `mask_targeted` is one flag for the whole application, so it is applied to the active document
  // alone; otherwise other tabs whose layer has a mask would claim it too. The words then replace
  // the colour mode, as in "(Sky, Layer Mask/8)".
  const bool mask_word = s.active == i && layer != nullptr && app.ui.mask_targeted && layer->mask.has_value();
  const std::string target = mask_word ? std::string(i18n::t("Layer Mask")) : std::string(mode_word(d.mode));
  return d.name + " @ " + zoom_text(zoom) + "% (" + layer_part + target + "/" + std::to_string(depth_number(d.depth)) +
         ")" + (st.modified() ? "*" : "");
}

std::string pro_opening_title(std::string_view label, float progress) {
  char pct[32];
  // Progress is a fraction and is clamped first, so the text stays within 0% and 100%: 0.426 gives
  // "43%", 1.2 gives "100%".
  std::snprintf(pct, sizeof pct, "%.0f%%", double(std::clamp(progress, 0.0f, 1.0f)) * 100.0);
  return std::string(label) + " (" + std::string(i18n::t("Opening…")) + " " + pct + ")";
}

std::pair<std::string, std::string> simple_title(const BrevantoApp& app, std::size_t i) {
  const DocState& st = app.session->docs[i];
  return {st.doc->name + (st.modified() ? " *" : ""),
          std::string(mode_word(st.doc->mode)) + "/" + std::to_string(depth_number(st.doc->depth))};
}

void apply_reports(BrevantoApp& app, ui::Context& ctx, TabReports r) {
  Session& s = *app.session;
  if (r.clicked) {
    // An index past the documents activates nothing, but it still clears the job focus below.
    if (*r.clicked < s.docs.size()) (void)s.set_active(*r.clicked);
    app.jobs.focus.reset();
  }
  // Runs after the reset above, so when a frame reports both kinds of selection the opening tab
  // keeps the focus.
  if (r.select_opening) app.jobs.focus = r.select_opening;
  if (r.cancel_opening) jobs_ui::cancel(app, *r.cancel_opening);
  // Writes to the status line on failure alone; a successful command leaves the text that is
  // there.
  auto report = [&](const CommandResult& result) {
    if (result) return;
    app.ui.status = result.error();
    app.ui.status_is_error = true;
  };
  if (r.close) {
    // A failed close (a tab index gone meanwhile) is dropped without a message: the status
    // line the command road wrote on the failure is put back.
    std::string status = app.ui.status;
    // Both the text and the error flag are saved before the command runs, since either can be
    // overwritten by it.
    const bool was_error = app.ui.status_is_error;
    if (!menu_doors::invoke(app, ctx, "file.close", json::Object{{"document", json::Value(*r.close)}})) {
      app.ui.status = std::move(status);
      app.ui.status_is_error = was_error;
    }
  }
  if (r.move)
    report(menu_doors::invoke(app, ctx, "document.move",
                         json::Object{{"document", json::Value(r.move->first)}, {"to", json::Value(r.move->second)}}));
  if (r.command) report(menu_doors::invoke(app, ctx, r.command->first, std::move(r.command->second)));
}

bool tab_close_clicked(const ui::Response& tab, const ui::Response& close) {
  return close.clicked || close.middle_clicked || tab.middle_clicked;
}

// "Close Others" needs a second document and "Reveal in Finder" a file on disk; both stay listed
// but disabled without them. "Close All" carries no parameters because it does not depend on the
// tab.
std::vector<TabMenuEntry> tab_menu_entries(std::size_t i, std::size_t documents, bool has_file) {
  const json::Value doc = json::Object{{"document", json::Value(i)}};
  return {{"Close", "file.close", doc, true},
          {"Close Others", "file.closeOthers", doc, documents > 1},
          {"Close All", "file.closeAll", json::Object{}, true},
          {"Reveal in Finder", "file.revealInFinder", doc, has_file}};
}

std::optional<std::pair<std::string, json::Value>> tab_context_menu(ui::Ui& ui, std::size_t i, std::size_t documents,
                                                                    bool has_file) {
  std::optional<std::pair<std::string, json::Value>> chosen;
  for (TabMenuEntry& e : tab_menu_entries(i, documents, has_file)) {
    const std::string_view label = i18n::t(e.label);
    ui.ctx().fonts().note_text(label);
    ImGui::BeginDisabled(!e.enabled);
    // The flag stops ImGui from closing the popup on its own; it is closed below once a choice has
    // been recorded.
    const bool clicked = ImGui::Selectable(std::string(label).c_str(), false, ImGuiSelectableFlags_DontClosePopups);
    ImGui::EndDisabled();
    // Reports the Selectable just submitted, so no other item may be placed between the two.
    ui.report(ui.last_item(ui::Sense::click_only(), false), ui::Role::Button, label);
    if (clicked && e.enabled) {
      // The parameters are moved out of the temporary entry list, and the loop ends at the first
      // choice.
      chosen.emplace(std::string(e.command), std::move(e.params));
      break;
    }
  }
  if (chosen) ImGui::CloseCurrentPopup();
  return chosen;
}

std::optional<std::pair<std::size_t, std::size_t>> drop_move(std::span<const std::pair<std::size_t, float>> centres,
                                                             std::size_t from, float x) {
  if (centres.empty()) return std::nullopt;
  // `q` is the gap the tab is dropped into, counted with the dragged tab still in place. Right of
  // every centre, it is the gap after the last visible tab.
  std::size_t q = centres.back().first + 1;
  for (const auto& [index, centre] : centres)
    if (centre >= x) {
      q = index;
      break;
    }
  // The gaps directly before and after the dragged tab both leave it where it is.
  if (q == from || q == from + 1) return std::nullopt;
  // Taking the tab out shifts everything behind it down by one, hence `q - 1` when moving right.
  // With centres 50, 150 and 250 for tabs 0 to 2, tab 0 released at 160 finds gap 2 and moves to
  // 1; tab 2 released at 40 finds gap 0 and moves to 0.
  return from < q ? std::pair{from, q - 1} : std::pair{from, q};
}

std::string elided(std::string_view text, float font_size, float width) {
  if (text_width(text, font_size) <= width) return std::string(text);
  const std::string_view dots = "…";
  std::size_t end = text.size();
  // Removes one character per round from the end and measures again with the dots. UTF-8
  // continuation bytes are stepped over, so a multi-byte character is dropped whole and never cut.
  while (end > 0) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
    std::string s = std::string(text.substr(0, end)) + std::string(dots);
    if (text_width(s, font_size) <= width) return s;
  }
  // The dots are returned even when they alone are wider than `width`, so a caller can get text
  // that overruns a very narrow space.
  return std::string(dots);
}

float tab_strip_height(const BrevantoApp& app, bool pro) {
  const float tabs = app.session->prefs->workspace.large_tabs ? 34.0f : 26.0f;
  // The extra 10 are the margins around the simple tabs: `tab_strip` starts its band 6 below the
  // top, which leaves 4 underneath.
  return pro ? tabs : tabs + 10.0f;
}

// Works in passes: measure all titles, fit them to the band, place the visible tabs, then sense
// and draw each one, and finally the insertion line and the overflow menu. The returned layout
// lists the visible document tabs with the indices they had before the reports were applied.
TabStripLayout tab_strip(BrevantoApp& app, ui::Ui& ui, ui::Rect region, bool pro) {
  ui::Context& ctx = ui.ctx();
  Session& s = *app.session;
  const Tokens tk = Tokens::get(ctx);
  ImDrawList* dl = ui.painter();
  const bool large = s.prefs->workspace.large_tabs;
  const StripStyle st = pro ? StripStyle{large ? 34.0f : 26.0f, large ? 13.0f : 11.5f, 0.0f, 0.0f}
                            : StripStyle{large ? 34.0f : 26.0f, 0.0f, large ? 14.0f : 12.5f, large ? 12.0f : 10.5f};
  const bool mac = false;  // this build runs on Linux
  // Indices below `n` are documents and `n + k` is the k-th opening job. This holds for the whole
  // frame, as do the positions in the lists filled below.
  const std::size_t n = s.docs.size();
  const auto opening = jobs_ui::open_tabs(app);
  const std::optional<JobId> opening_selected = app.jobs.focus;
  std::optional<std::size_t> opening_pos;
  // The focused job may have left the list; then no position is found and the active document is
  // shown as selected again.
  for (std::size_t k = 0; k < opening.size(); ++k)
    if (opening_selected && opening[k].job == *opening_selected) opening_pos = k;

  // The strip rectangle and the band the tabs sit in.
  TabStripLayout layout;
  ui::Rect band;
  if (pro) {
    layout.rect = {region.min, {region.max.x, region.min.y + st.height}};
    band = layout.rect;
    dl->AddRectFilled(iv(band.min), iv(band.max), tab_colour(tk.tab));
  } else {
    layout.rect = {region.min, {region.max.x, region.min.y + tab_strip_height(app, false)}};
    dl->AddRectFilled(iv(layout.rect.min), iv(layout.rect.max), tab_colour(tk.panel));
    // The band is inset by 8 at both sides and 6 at the top, so the framed tabs stand clear of the
    // panel's edges.
    band = {{region.min.x + 8.0f, region.min.y + 6.0f}, {region.max.x - 8.0f, region.min.y + 6.0f + st.height}};
  }

  // Titles and natural widths, documents first, then the opening tabs.
  std::vector<std::string> titles, details, items;
  std::vector<float> natural;
  for (std::size_t i = 0; i < n; ++i) {
    if (pro) {
      titles.push_back(pro_title(app, i));
      // An empty detail keeps this list in step with the titles, since both are read by the same
      // index.
      details.emplace_back();
      // The 42 are 16 before the title and 26 behind it, where the close button's left edge lies
      // 20 from the tab's right edge. The same 42 is taken off again when the title is shortened.
      natural.push_back(text_width(titles.back(), st.font) + 42.0f);
      items.push_back(titles.back());
    } else {
      auto [t, d] = simple_title(app, i);
      // Of the 48, 4 become the gap to the next tab. The other 44 are 10 before the title, 6
      // between title and detail, and 28 at the right for the close button.
      natural.push_back(text_width(t, st.title_font) + text_width(d, st.detail_font) + 48.0f);
      titles.push_back(std::move(t));
      details.push_back(std::move(d));
      // The text for the overflow menu: the bare name here, the full title in the professional
      // style.
      items.push_back(s.docs[i].doc->name);
    }
  }
  for (const auto& o : opening) {
    if (pro) {
      titles.push_back(pro_opening_title(o.name, o.progress));
      details.emplace_back();
      natural.push_back(text_width(titles.back(), st.font) + 42.0f);
      items.push_back(titles.back());
    } else {
      char pct[32];
      std::snprintf(pct, sizeof pct, "%.0f%%", double(std::clamp(o.progress, 0.0f, 1.0f)) * 100.0);
      titles.push_back(o.name);
      details.emplace_back(pct);
      natural.push_back(text_width(o.name, st.title_font) + text_width(pct, st.detail_font) + 48.0f);
      items.push_back(o.name);
    }
  }
  // The selection is passed in the shared index: with 3 documents and the second opening job
  // focused it is 4. The last argument, 18, equals the width of the overflow button drawn further
  // down.
  const std::size_t selected = opening_pos ? n + *opening_pos : s.active.value_or(0);
  const ui::tabs::Fit fit = ui::tabs::fit(natural, selected, band.width(), 72.0f, 18.0f);

  const ui::Id strip_id = ui.make_id(pro ? "pro-tab-strip" : "tab-strip");
  const std::string_view key = pro ? "ptab" : "dtab";
  // Separate keys keep the ids of documents, jobs and their buttons apart, and those of the two
  // styles as well.
  const std::string close_key = std::string(key) + "x", job_key = std::string(key) + "job",
                    cancel_key = std::string(key) + "jobx";
  const float radius = pro ? 0.0f : std::min(std::round(tk.radius_control), 255.0f);
  TabReports reports;
  std::vector<std::pair<std::size_t, float>> centres;  // visible tabs in strip order
  std::vector<ui::Rect> rects;
  float x = band.min.x;
  for (const auto& [index, width] : fit.visible) {
    // A simple tab gives up 4 of its fitted width as the gap to its neighbour, but stays at least
    // 8 wide.
    const float w = pro ? width : std::max(width - 4.0f, 8.0f);
    const ui::Rect r{{x, band.min.y}, {x + w, band.max.y}};
    x += pro ? w : w + 4.0f;
    rects.push_back(r);
    // All centres are collected before any tab is sensed, because a drop on one tab is judged
    // against the positions of all visible ones.
    centres.emplace_back(index, (r.min.x + r.max.x) / 2.0f);
  }
  const ui::InputState& in = ctx.input();
  std::optional<std::size_t> dragged_from;
  std::optional<float> drag_x;
  for (std::size_t v = 0; v < fit.visible.size(); ++v) {
    const std::size_t index = fit.visible[v].first;
    const ui::Rect R = rects[v];
    const float yc = (R.min.y + R.max.y) / 2.0f;
    const bool document = index < n;
    // A focused opening tab takes the highlight from the active document, so the two are not lit
    // together.
    const bool on = document ? (s.active == index && !opening_pos) : (opening_selected == opening[index - n].job);
    const std::string& title = titles[index];
    const float title_size = pro ? st.font : st.title_font;
    const float detail_w = pro ? 0.0f : text_width(details[index], st.detail_font);
    const std::string shown =
        elided(title, title_size, std::max(pro ? R.width() - 42.0f : R.width() - 44.0f - detail_w, 1.0f));
    // An opening tab is identified by its job and keeps its id when a document closes and its
    // index shifts. A document tab is identified by its index, so its id belongs to the position.
    const ui::Id tab_id = document ? strip_id.with(key).with(std::uint64_t(index))
                                   : strip_id.with(std::string_view(job_key)).with(opening[index - n].job);
    // The close (or cancel) button senses before the tab, which lies under it.
    const float bs = pro ? 14.0f : 16.0f;
    const float bx = pro ? (mac ? R.min.x + 13.0f : R.max.x - 13.0f) : R.max.x - 12.0f;
    const ui::Rect B{{bx - bs / 2.0f, yc - bs / 2.0f}, {bx + bs / 2.0f, yc + bs / 2.0f}};
    const ui::Id button_id = document ? strip_id.with(std::string_view(close_key)).with(std::uint64_t(index))
                                      : strip_id.with(std::string_view(cancel_key)).with(opening[index - n].job);
    ui::Sense bsense = ui::Sense::click_only();
    // The middle button is sensed for documents alone, here and on the tab itself, so a middle
    // click does not cancel an opening.
    bsense.middle = document;
    const ui::Response close = ui.interact(B, button_id, bsense);
    ui::Sense sense = document ? ui::Sense::click_and_drag() : ui::Sense::click_only();
    sense.middle = document;
    const ui::Response tab = ui.interact(R, tab_id, sense);
    // Fill and outline.
    if (on) {
      dl->AddRectFilled(iv(R.min), iv(R.max), tab_colour(pro ? tk.panel : tk.window), radius);
      if (!pro) dl->AddRect(ImVec2(R.min.x + 0.5f, R.min.y + 0.5f), ImVec2(R.max.x - 0.5f, R.max.y - 0.5f),
                            tab_colour(tk.window_border), radius, 0, 1.0f);
    } else if (tab.hovered) {
      dl->AddRectFilled(iv(R.min), iv(R.max), tab_colour(widgets::scale_color(tk.control_hover, pro ? 0.35f : 0.5f)),
                        radius);
    }
    if (pro) dl->AddLine(ImVec2(R.max.x - 0.5f, R.min.y), ImVec2(R.max.x - 0.5f, R.max.y), tab_colour(tk.separator), 1.0f);
    if (!document) {
      // Progress track and bar.
      const float progress = std::clamp(opening[index - n].progress, 0.0f, 1.0f);
      const ImVec2 a(R.min.x + 4.0f, R.max.y - 3.0f), b(R.max.x - 4.0f, R.max.y - 1.0f);
      dl->AddRectFilled(a, b, tab_colour(tk.control), 1.0f);
      dl->AddRectFilled(a, ImVec2(a.x + (b.x - a.x) * progress, b.y), tab_colour(tk.accent), 1.0f);
    }
    if (!pro && close.hovered) dl->AddRectFilled(iv(B.min), iv(B.max), tab_colour(tk.control_hover), 4.0f);
    {
      ui::Painter painter = ui.paint();
      icons::paint(painter, B, "x", close.hovered ? tk.text : tk.text_faint, pro ? 10.0f : 11.0f);
    }
    ui.report(close, ui::Role::Button, pro || !document ? i18n::t("Close") : "");
    if (!document && close.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Cancel opening")).c_str());
    // The title (and the simple strip's detail).
    const ui::Color32 title_colour = on ? tk.text : (pro ? tk.text_faint : tk.text_secondary);
    const float tx = pro ? R.min.x + (mac ? 26.0f : 16.0f) : R.min.x + 10.0f;
    text_at(dl, ctx, {tx, yc - title_size / 2.0f - 1.0f}, title_size, title_colour, shown);
    if (!pro)
      text_at(dl, ctx, {R.min.x + 16.0f + text_width(shown, title_size), yc - st.detail_font / 2.0f - 1.0f},
              st.detail_font, tk.text_faint, details[index]);
    report_tab(ctx, tab, title, on);
    if (document) {
      color_dialogs::log_place(ctx, "document tab: " + std::to_string(index), R);
      // Layers dragged over this tab: it lights up and its document becomes the active one;
      // a release here copies them into it.
      if (const auto p = panel_doors::layer_transfer_pointer(app, ctx); p && R.contains(*p)) {
        dl->AddRect(iv(R.min), iv(R.max), tab_colour(tk.accent), radius, 0, 2.0f);
        panel_doors::layer_transfer_over_tab(app, ctx, index);
      }
    }
    if (!document) {
      // The cancel button is tested before the tab, so cancelling does not also select the job.
      if (close.clicked)
        reports.cancel_opening = opening[index - n].job;
      else if (tab.clicked)
        reports.select_opening = opening[index - n].job;
      // Opening tabs end here: they cannot be reordered, have no context menu and do not appear in
      // the returned layout.
      continue;
    }
    // Tooltip with the full title when it was shortened.
    const bool shortened = pro ? natural[index] > R.width() + 0.5f
                               : text_width(shown, title_size) + 0.5f < natural[index] - 44.0f - detail_w;
    if (tab.hovered && shortened && !tab.dragged) ImGui::SetTooltip("%s", title.c_str());
    // Closing is tested before selecting, so one tab does not report both in the same frame.
    if (tab_close_clicked(tab, close))
      reports.close = index;
    else if (tab.clicked)
      reports.clicked = index;
    // Dragging to reorder.
    if (tab.dragged) {
      dragged_from = index;
      // Without a pointer position there is no insertion line this frame.
      drag_x = tab.interact_pointer_pos ? std::optional<float>(tab.interact_pointer_pos->x) : std::nullopt;
    }
    if (tab.drag_stopped) {
      // Without a pointer the tab's own centre is used. `drop_move` then finds the gap right
      // before this tab and reports no move.
      const float at = in.pointer_pos() ? in.pointer_pos()->x : (R.min.x + R.max.x) / 2.0f;
      if (auto m = drop_move(centres, index, at)) reports.move = m;
    }
    // The context menu.
    const std::string popup = "tab-menu-" + std::string(key) + std::to_string(index);
    // A popup takes its size in its first, hidden, frame: ask for the next one, or the menu
    // would appear only with the next input.
    if (tab.secondary_clicked) {
      ImGui::OpenPopup(popup.c_str());
      ctx.request_repaint();
    }
    // At least 170 wide; at most as high as the window's visible work area allows, scrolling
    // beyond it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float menu_h =
        std::max(work_area::visible_rect(ctx).height() - (2.0f * style.WindowPadding.y + 2.0f + 8.0f), 120.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(170.0f, 0.0f), ImVec2(FLT_MAX, menu_h));
    if (ImGui::BeginPopup(popup.c_str())) {
      // A separate `Ui` bound to the popup's window, so that the entries are handled there and not
      // in the strip's window.
      ui::Ui inner(ctx, ImGui::GetCurrentWindow());
      if (auto c = tab_context_menu(inner, index, n, s.docs[index].path.has_value())) reports.command = std::move(c);
      ImGui::EndPopup();
    }
    layout.tabs.push_back({index, R.min.x, R.max.x});
  }
  // The insertion line while a tab is dragged.
  if (dragged_from && drag_x && !rects.empty()) {
    // Follows the rule of `drop_move`, the first centre at or right of the pointer, so the line
    // marks the gap a release would use. Here `at` counts visible tabs and is not a tab index.
    // Past the last centre, the line sits at the right edge of the last tab.
    std::size_t at = rects.size();
    for (std::size_t v = 0; v < rects.size(); ++v)
      if (centres[v].second >= *drag_x) {
        at = v;
        break;
      }
    const ui::Rect& R = at < rects.size() ? rects[at] : rects.back();
    const float lx = at < rects.size() ? R.min.x : R.max.x;
    dl->AddLine(ImVec2(lx, R.min.y + 2.0f), ImVec2(lx, R.max.y - 2.0f), tab_colour(tk.accent), 2.0f);
  }
  // The overflow button and its menu of hidden tabs.
  if (!fit.hidden.empty()) {
    const float end = rects.empty() ? band.min.x : rects.back().max.x + (pro ? 0.0f : 4.0f);
    // The button follows the last visible tab but is held inside the band: in a band from 0 to 400
    // with the last tab ending at 390, it starts at 382. In a band narrower than the button it
    // starts at the band's left edge.
    const float left = std::min(end, std::max(band.max.x - 18.0f, band.min.x));
    const ui::Rect O{{left, band.min.y}, {left + 18.0f, band.max.y}};
    const ui::Response more = ui.interact(O, strip_id.with("more"), ui::Sense::click_only());
    const ui::Vec2 c = O.center();
    dl->AddTriangleFilled(ImVec2(c.x - 4.0f, c.y - 2.0f), ImVec2(c.x + 4.0f, c.y - 2.0f), ImVec2(c.x, c.y + 3.0f),
                          tab_colour(more.hovered ? tk.text : tk.text_faint));
    ui.report(more, ui::Role::Button, i18n::t("More documents"));
    if (more.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("More documents")).c_str());
    const std::string popup = std::string("tab-more-") + (pro ? "p" : "d");
    if (more.clicked) {
      ImGui::OpenPopup(popup.c_str());
      ctx.request_repaint();
    }
    if (ImGui::BeginPopup(popup.c_str())) {
      for (std::size_t h : fit.hidden) {
        ctx.fonts().note_text(items[h]);
        // ImGui hides everything from "##" on but includes it in the item's id, so two documents
        // of the same name remain separate entries. Without the flag used in the context menu,
        // choosing an entry closes this popup by itself.
        const bool chosen = ImGui::Selectable((items[h] + "##more" + std::to_string(h)).c_str());
        ui::Ui inner(ctx, ImGui::GetCurrentWindow());
        inner.report(inner.last_item(ui::Sense::click_only(), false), ui::Role::Button, items[h]);
        if (chosen) {
          // A choice here sets the same reports as a click on a visible tab, so hidden tabs need
          // no handling of their own.
          if (h < n)
            reports.clicked = h;
          else if (h - n < opening.size())
            reports.select_opening = opening[h - n].job;
        }
      }
      ImGui::EndPopup();
    }
  }
  // Comes last because a close or move changes `s.docs`, while the loops above rely on `n` and the
  // indices taken at the start.
  apply_reports(app, ctx, std::move(reports));
  return layout;
}

}  // namespace brevanto::interface::document_area
