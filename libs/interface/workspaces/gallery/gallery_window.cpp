// The Filter Gallery's window: it covers the whole program window while the gallery is
// open. A header bar with the title; on the left the preview of the stack over the edited
// layer (fit to the pane, or at the gallery's zoom around its centre, panned by dragging)
// above a footer with the zoom controls and the preview status; in the middle the effect
// browser (one folder per category, thumbnails from the interface's texture cache; an
// effect not in this build is shown disabled and says so); on the right OK and Cancel, the
// effect chooser, the selected effect layer's parameters and the stack of effect layers
// (top first) with their eyes and the layer buttons.
#include "interface/workspaces/gallery/gallery_window.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/jobs/jobs.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/files/jobs_progress.hpp"
#include "interface/core/not_built.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/widgets/fixed_area.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/workspaces/gallery/commands.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "interface/workspaces/shared/answer_buttons.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::gallery_ui {

namespace {

constexpr float kHeaderH = 30.0f, kFooterH = 30.0f;
constexpr float kRightW = 290.0f, kMiddleW = 300.0f;
constexpr float kThumbW = 80.0f, kThumbH = 56.0f, kNameH = 14.0f;
constexpr float kRowH = 24.0f, kStackH = 190.0f;
constexpr std::string_view kPreviewTexture = "gallery-preview";
constexpr std::string_view kLog = "brevanto_ui::gallery";

// The window's colour roles, from the theme.
struct Colours {
  ui::Color32 workspace, sunken, panel, raised, text, secondary, faint, icon, accent, tint, separator;
  static Colours of(const Tokens& t) {
    return {t.panel, t.backdrop, t.inset, t.control, t.text, t.text_secondary, t.text_faint,
            t.icon, t.accent, t.accent_soft, t.separator};
  }
};

// The window's widgets this frame, written to the debug log when the layout changes (so a
// test driving the window with the pointer knows where they are). Names are the English
// texts and keys, whatever the language shown.
struct Layout {
  std::string text;
  void add(std::string_view what, const ui::Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "\" at %.0f,%.0f %.0fx%.0f\n", r.min.x, r.min.y, r.width(), r.height());
    text += "widget \"";
    text += what;
    text += buf;
  }
};

ui::Rect rect(float x0, float y0, float x1, float y1) { return ui::Rect{{x0, y0}, {x1, y1}}; }

// The text centred in `r` at `size` points.
void centred_text(ui::Painter& p, ui::Rect r, std::string_view text, float size, ui::Color32 c) {
  const ui::Vec2 ts = ui::Painter::text_size(text, size);
  p.text(ui::Vec2{r.center().x - ts.x * 0.5f, r.center().y - ts.y * 0.5f}, text, size, c);
}

// A child area at a fixed screen rectangle, at least 64 points on a side.
template <class F>
void child(ui::Context& ctx, const char* id, ui::Rect r, bool scroll, F&& body) {
  widgets::fixed_area(ctx, id, r, scroll, 64.0f, std::forward<F>(body));
}

void upload(ui::Context& ctx, const PreviewImage& img) {
  if (img.width == 0 || img.height == 0) return;
  (void)ctx.textures().load(kPreviewTexture, img.width, img.height, img.rgba, ui::TextureFilter::Linear);
}

// Steps 4 to 9: the view, the preview update, the shown preview and the pan.
void preview_pane(ui::Ui& ui, GalleryDialog& d, const json::Value& params, ui::Rect pane, const PreviewHost& host,
                  const Colours& c, Layout& layout) {
  ui::Context& ctx = ui.ctx();
  const float z = effective_zoom(d.zoom, d.doc_rect, pane.size());
  if (d.zoom <= 0.0f) {
    const float w = static_cast<float>(std::max<std::int64_t>(d.doc_rect.width(), 1));
    const float h = static_cast<float>(std::max<std::int64_t>(d.doc_rect.height(), 1));
    d.centre = {static_cast<float>(d.doc_rect.x0) + w / 2.0f, static_cast<float>(d.doc_rect.y0) + h / 2.0f};
  }
  const Rect region = visible_region(d.doc_rect, d.centre, z, pane.size());
  const std::uint32_t step = reduction_step(z);
  const std::optional<std::uint64_t> before = d.shown ? std::optional(d.shown->key) : std::nullopt;
  update_preview(d, params, region, step, host);
  const bool fresh = d.shown && (!before || *before != d.shown->key);
  if (fresh && d.preview) {
    upload(ctx, *d.preview);
    logging::log(logging::Level::Info, kLog, "preview shown " + std::to_string(d.shown->key));
  }
  ui::Painter p = ui.paint();
  p.rect_filled(pane, 0.0f, c.sunken);
  const auto tex = ctx.textures().find(kPreviewTexture);
  if (tex && d.shown && d.preview) {
    const Rect r = d.shown->region;
    const ui::Vec2 mid = pane.center();
    const auto at = [&](float x, float y) {
      return ui::Vec2{mid.x + (x - d.centre[0]) * z, mid.y + (y - d.centre[1]) * z};
    };
    const ui::Rect img{at(static_cast<float>(r.x0), static_cast<float>(r.y0)), at(static_cast<float>(r.x1), static_cast<float>(r.y1))};
    p.push_clip(pane);
    widgets::checker(p, img.intersect(pane), 8.0f);
    p.image_rounded(tex->id, img, ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
    p.rect_stroke(img, 0.0f, 1.0f, c.separator);
    p.pop_clip();
    layout.add("preview", img.intersect(pane));
  }
  const ui::Response drag = ui.interact(pane, ui.make_id("gallery-pane"), ui::Sense::drag_only());
  if (drag.dragged && d.zoom > 0.0f) {
    d.centre[0] -= drag.drag_delta.x / d.zoom;
    d.centre[1] -= drag.drag_delta.y / d.zoom;
  }
  if (d.job) ctx.request_repaint_after(kPollMs / 1000.0);
}

// Step 10: the zoom buttons, the zoom list and the preview status.
void footer(ui::Ui& ui, GalleryDialog& d, ui::Rect band, const Colours& c, Layout& layout) {
  ui::Painter p = ui.paint();
  p.rect_filled(band, 0.0f, c.panel);
  const float mid = band.center().y;
  ImGui::SetCursorScreenPos(ImVec2(band.min.x + 10.0f, mid - 11.0f));
  const ui::Response out = icons::button_with_icon_size(ui, "minus", false, "Zoom out", 22.0f, 11.0f);
  layout.add("Zoom out", out.rect);
  if (out.clicked) d.zoom = zoom_out(d.zoom);
  ImGui::SameLine();
  const ui::Response in = icons::button_with_icon_size(ui, "plus", false, "Zoom in", 22.0f, 11.0f);
  layout.add("Zoom in", in.rect);
  if (in.clicked) d.zoom = zoom_in(d.zoom);
  ImGui::SameLine();
  static const std::vector<std::pair<float, std::string_view>> kZooms = {
      {0.0f, "Fit in View"}, {0.125f, "12.5%"}, {0.25f, "25%"}, {0.5f, "50%"}, {1.0f, "100%"}, {2.0f, "200%"}, {4.0f, "400%"}};
  const ImVec2 list_at = ImGui::GetCursorScreenPos();
  (void)widgets::dropdown_with(ui, "gallery-zoom", d.zoom, kZooms, true, 110.0f);
  layout.add("gallery-zoom", rect(list_at.x, list_at.y, list_at.x + 110.0f, list_at.y + 22.0f));
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (d.job) {
    const float f = d.job->ctx.fraction();
    jobs_ui::bar(ui, rect(at.x + 6.0f, mid - 3.0f, at.x + 96.0f, mid + 3.0f), f > 0.0f, Tokens::get(ui.ctx()), f);
  } else {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.0f", std::isfinite(d.preview_ms) ? d.preview_ms : 0.0);
    const std::string status = std::string(i18n::t("Preview")) + " " + ms + " ms";
    const ui::Vec2 ts = ui::Painter::text_size(status, 11.0f);
    p.text(ui::Vec2{at.x + 6.0f, mid - ts.y * 0.5f}, status, 11.0f, c.faint);
  }
}

// Step 6 of the browser: the cache key of slot i and the pass over the cache.
void thumbnail_pass(ui::Context& ctx, GalleryDialog& d) {
  const auto key_of = [&](std::size_t i) {
    return thumb_cache_key(d.thumb_source, static_cast<GalleryFilter>(i), d.foreground, d.background);
  };
  const ThumbPass pass = update_thumbnails(d, [&](std::size_t i) {
    texture_cache::Handle t = texture_cache::find(ctx, key_of(i));
    if (t) d.thumb_textures[i] = std::move(t);
    return d.thumb_textures[i] != nullptr;
  });
  for (const std::size_t i : pass.rendered) {
    PreviewImage& img = *d.thumbnails[i];
    d.thumb_textures[i] = texture_cache::get(ctx, key_of(i), [&]() -> std::optional<texture_cache::Image> {
      return texture_cache::Image{img.width, img.height, img.rgba};
    });
    // The texture holds the pixels from now on; a refused one keeps the slot filled.
    if (d.thumb_textures[i]) d.thumbnails[i].reset();
  }
  if (pass.more) ctx.request_repaint();
}

// One grid cell: the 80 x 56 thumbnail (or its placeholder) framed by its state, and the
// effect's name below it. A click on another effect than the current one replaces the
// selected layer with that effect at its defaults, keeping its visible flag.
void effect_cell(ui::Ui& ui, GalleryDialog& d, GalleryFilter f, const Colours& c, Layout& layout) {
  const std::size_t i = static_cast<std::size_t>(f);
  const bool built = artistic::available(f);
  EffectLayer& l = d.effects[d.current()];
  const bool current = d.selected < d.effects.size() && l.kind == f;
  ImGui::PushID(static_cast<int>(i));
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect cell = rect(at.x, at.y, at.x + kThumbW, at.y + kThumbH);
  const ui::Response r = ui.allocate(ui::Vec2{kThumbW, kThumbH}, ui::Sense::click_only());
  const std::string name(i18n::t(artistic::name(f)));
  if (!built && r.hovered) ImGui::SetTooltip("%s", not_built(name).c_str());
  ui::Painter p = ui.paint();
  const auto* tex = static_cast<const texture_cache::Texture*>(d.thumb_textures[i].get());
  if (tex != nullptr)
    p.image_rounded(tex->id, cell, ui::Vec2{0, 0}, ui::Vec2{1, 1}, ui::Color32{255, 255, 255, 255}, 0.0f);
  else
    p.rect_filled(cell, 0.0f, c.raised);
  if (current)
    p.rect_stroke(cell, 0.0f, 2.0f, c.accent);
  else
    p.rect_stroke(cell, 0.0f, 1.0f, c.separator);
  layout.add(artistic::name(f), cell);
  const ui::Rect box = rect(at.x, cell.max.y, at.x + kThumbW, cell.max.y + kNameH);
  p.push_clip(box);
  p.text(ui::Vec2{box.min.x, box.min.y + 1.0f}, name, 10.5f, current ? c.text : c.secondary);
  p.pop_clip();
  ImGui::Dummy(ImVec2(kThumbW, kNameH));
  ImGui::EndGroup();
  ImGui::PopID();
  if (r.clicked && built && !current) {
    const bool visible = l.visible;
    l = EffectLayer::create(f);
    l.visible = visible;
  }
}

void browser(ui::Ui& ui, GalleryDialog& d, const Colours& c, Layout& layout) {
  for (std::size_t g = 0; g < kGroups; ++g) {
    ImGui::PushID(static_cast<int>(g) + 1000);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string_view english = artistic::kCategoryNames[g];
    const std::string label(i18n::t(english));
    const ui::Vec2 ts = ui::Painter::text_size(label, 12.5f);
    const ui::Rect icon = rect(at.x, at.y, at.x + 16.0f, at.y + 16.0f);
    ImGui::Dummy(ImVec2(16.0f, 16.0f));
    ImGui::SameLine(0.0f, 4.0f);
    const ui::Response click = ui.allocate(ui::Vec2{ts.x, 16.0f}, ui::Sense::click_only());
    const ui::Rect name = click.rect;
    ui::Painter p = ui.paint();
    icons::paint(p, icon, d.open_groups[g] ? "folder-open" : "folder", c.icon, 14.0f);
    p.text(ui::Vec2{name.min.x, name.center().y - ts.y * 0.5f}, label, 12.5f, c.text);
    layout.add(english, name);
    ImGui::PopID();
    if (click.clicked) d.open_groups[g] = !d.open_groups[g];
    if (!d.open_groups[g]) continue;
    ImGui::PushID(("gallery-cat-" + std::to_string(g)).c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
    std::size_t in_row = 0;
    for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
      const auto f = static_cast<GalleryFilter>(i);
      if (group_of(f) != g) continue;
      if (in_row % 3 != 0) ImGui::SameLine();
      effect_cell(ui, d, f, c, layout);
      ++in_row;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::Dummy(ImVec2(1.0f, 4.0f));
  }
}

// The parameter panel: one widget per field of the effect's summary, each storing its value
// in every frame it is shown (ranges rounded, halves away from zero; null when not finite),
// so values of the wrong type give way to the field's default at once.
void parameters(ui::Ui& ui, GalleryDialog& d, const Colours& c, Layout& layout) {
  EffectLayer& l = d.effects[d.current()];
  for (const GalleryParam& p : artistic::params_of(l.kind)) {
    const std::string label = dialog_doors::form_label(p.key);
    const auto it = l.params.find(p.key);
    const json::Value* v = it == l.params.end() ? nullptr : &it->second;
    ImGui::PushID(p.key.c_str());
    switch (p.kind) {
      case GalleryParam::Kind::Number: {
        float value = v != nullptr && v->if_number() != nullptr ? static_cast<float>(v->if_number()->as_f64()) : p.default_;
        const ui::Response sr = widgets::slider_row_with(ui, label, value, widgets::Range{p.min, p.max}, "", {}, {});
        layout.add(p.key, sr.rect);
        const double rounded = std::round(static_cast<double>(value));
        l.params.insert_or_assign(p.key, std::isfinite(rounded) ? json::Value(rounded) : json::Value());
        break;
      }
      case GalleryParam::Kind::Bool: {
        bool on = v != nullptr && v->if_bool() != nullptr ? *v->if_bool() : p.default_ != 0.0f;
        (void)widgets::checkbox(ui, on, label);
        l.params.insert_or_assign(p.key, json::Value(on));
        break;
      }
      case GalleryParam::Kind::Choice: {
        std::string current = v != nullptr && v->if_string() != nullptr ? *v->if_string()
                              : p.options.empty()                      ? std::string()
                                                                       : p.options.front();
        std::vector<std::pair<std::string, std::string>> options;
        for (const std::string& o : p.options) options.emplace_back(o, dialog_doors::form_label(o));
        widgets::text_item(ui, label, 12.5f, c.secondary);
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        (void)widgets::dropdown_with(ui, "gallery-" + p.key, current, options, true, 140.0f);
        layout.add(p.key, rect(at.x, at.y, at.x + 140.0f, at.y + 24.0f));
        l.params.insert_or_assign(p.key, json::Value(current));
        break;
      }
    }
    ImGui::PopID();
  }
  // Neon Glow's "glowColor": the first three numbers of the stored array, else the new
  // effect's glow colour; stored as the three components and 1.
  if (l.kind == GalleryFilter::NeonGlow) {
    std::array<float, 3> rgb{};
    std::size_t n = 0;
    const auto it = l.params.find("glowColor");
    if (it != l.params.end() && it->second.if_array() != nullptr)
      for (const json::Value& e : *it->second.if_array())
        if (e.if_number() != nullptr && n < 3) rgb[n++] = static_cast<float>(e.if_number()->as_f64());
    if (n < 3) {
      const GalleryColour g = GalleryEffect::create(GalleryFilter::NeonGlow).color;
      rgb = {g[0], g[1], g[2]};
    }
    widgets::text_item(ui, i18n::t("Glow Color"), 12.5f, c.secondary);
    ImGui::SameLine();
    const ui::Response cr = widgets::color_edit_button_rgb(ui, rgb);
    layout.add("glowColor", cr.rect);
    json::Array stored;
    for (const float x : rgb) {
      // The float's shortest text read back, so 0.62f is stored as 0.62.
      std::string text;
      if (std::isfinite(x)) json::append_f32(text, x);
      double back = 0.0;
      const bool read = !text.empty() && std::from_chars(text.data(), text.data() + text.size(), back).ec == std::errc();
      stored.push_back(read ? json::Value(back) : json::Value());
    }
    stored.push_back(json::Value(1.0));
    l.params.insert_or_assign("glowColor", json::Value(std::move(stored)));
  }
  if (artistic::uses_colours(l.kind)) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string_view note = i18n::t("Uses the foreground and background colours.");
    const ui::Vec2 ts = ui::Painter::text_size(note, 11.0f);
    ui.paint().text(ui::Vec2{at.x, at.y}, note, 11.0f, c.faint);
    ImGui::Dummy(ImVec2(ts.x, ts.y));
  }
}

// Steps 13 and 14: the layer list (top first) and the layer buttons.
void stack(ui::Ui& ui, GalleryDialog& d, ui::Rect area, const Colours& c, Layout& layout) {
  ui::Context& ctx = ui.ctx();
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  widgets::hairline(ui);
  const float list_top = ImGui::GetCursorScreenPos().y;
  std::optional<std::size_t> toggle;
  child(ctx, "gallery-layers", rect(area.min.x, list_top, area.max.x, std::min(list_top + 146.0f, area.max.y - 30.0f)), true,
        [&](ui::Ui& u) {
          for (std::size_t k = d.effects.size(); k-- > 0;) {
            const EffectLayer& l = d.effects[k];
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            const ui::Rect row = rect(at.x, at.y, at.x + w, at.y + kRowH);
            const ui::Response r = u.interact(row, u.make_id("gallery-layer").with(k), ui::Sense::click_only());
            ImGui::Dummy(ImVec2(w, kRowH));
            ui::Painter p = u.paint();
            if (k == d.selected) p.rect_filled(row, 0.0f, c.tint);
            icons::paint(p, rect(row.min.x + 4.0f, row.min.y + 4.0f, row.min.x + 20.0f, row.min.y + 20.0f),
                         l.visible ? "eye" : "eye-off", c.icon, 14.0f);
            const std::string name(i18n::t(artistic::name(l.kind)));
            const ui::Vec2 ts = ui::Painter::text_size(name, 12.5f);
            p.text(ui::Vec2{row.min.x + 28.0f, row.center().y - ts.y * 0.5f}, name, 12.5f, l.visible ? c.text : c.faint);
            layout.add("layer " + std::to_string(k) + " " + std::string(artistic::name(l.kind)), row);
            layout.add("eye " + std::to_string(k), rect(row.min.x, row.min.y, row.min.x + 24.0f, row.max.y));
            if (r.clicked) {
              const bool eye = r.interact_pointer_pos && r.interact_pointer_pos->x < row.min.x + 24.0f;
              if (eye)
                toggle = k;
              else
                d.selected = k;
            }
          }
        });
  if (toggle) d.effects[*toggle].visible = !d.effects[*toggle].visible;
  const float y = area.max.y - 24.0f;
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, y));
  const std::size_t n = d.effects.size();
  const ui::Response up = icons::button_with_icon_size(ui, "chevron-up", false, "Move effect layer up", 24.0f, 12.0f);
  layout.add("Move effect layer up", up.rect);
  ImGui::SameLine();
  const ui::Response down = icons::button_with_icon_size(ui, "chevron-down", false, "Move effect layer down", 24.0f, 12.0f);
  layout.add("Move effect layer down", down.rect);
  ImGui::SetCursorScreenPos(ImVec2(area.max.x - 48.0f - ImGui::GetStyle().ItemSpacing.x, y));
  const ui::Response add = icons::button_with_icon_size(ui, "file-plus", false, "New effect layer", 24.0f, 12.0f);
  layout.add("New effect layer", add.rect);
  ImGui::SameLine();
  const ui::Response del = icons::button_with_icon_size(ui, "trash", false, "Delete effect layer", 24.0f, 12.0f);
  layout.add("Delete effect layer", del.rect);
  if (up.clicked && n > 0) d.move_to(d.selected, std::min(n - 1, d.selected + 1));
  if (down.clicked) d.move_to(d.selected, d.selected == 0 ? 0 : d.selected - 1);
  if (add.clicked) d.add();
  if (del.clicked) d.remove_selected();
}

// Step 12: the right column.
std::optional<std::string_view> right_column_body(ui::Ui& ui, GalleryDialog& d, ui::Rect inner, const Colours& c,
                                                  Layout& layout) {
  ui::Context& ctx = ui.ctx();
  std::optional<std::string_view> answer;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
  const workspace_buttons::AnswerRow row = workspace_buttons::ok_cancel(ui, 120.0f);
  // The row's two buttons, for the log.
  layout.add("OK", rect(row.ok.min.x, row.ok.min.y, row.ok.max.x, row.ok.max.y));
  layout.add("Cancel", rect(row.cancel.min.x, row.cancel.min.y, row.cancel.max.x, row.cancel.max.y));
  if (row.answer == workspace_buttons::Answer::Ok) answer = "ok";
  if (row.answer == workspace_buttons::Answer::Cancel) answer = "cancel";
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
  std::vector<std::pair<GalleryFilter, std::string_view>> effects;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i)
    effects.emplace_back(static_cast<GalleryFilter>(i), artistic::name(static_cast<GalleryFilter>(i)));
  EffectLayer& l = d.effects[d.current()];
  GalleryFilter kind = l.kind;
  const ImVec2 chooser_at = ImGui::GetCursorScreenPos();
  const float chooser_w = std::max(inner.width() - 8.0f, 1.0f);
  const auto r = widgets::dropdown_with(ui, "gallery-filter", kind, effects, true, chooser_w);
  layout.add("gallery-filter", rect(chooser_at.x, chooser_at.y, chooser_at.x + chooser_w, chooser_at.y + 24.0f));
  if (!r.changes.empty() && kind != l.kind) {
    const bool visible = l.visible;
    l = EffectLayer::create(kind);
    l.visible = visible;
  }
  widgets::hairline(ui);
  ImGui::PopStyleVar();
  const float top = ImGui::GetCursorScreenPos().y;
  const float max_h = std::max(inner.height() - 300.0f, 80.0f);
  const float stack_top = inner.max.y - kStackH;
  child(ctx, "gallery-params", rect(inner.min.x, top, inner.max.x, std::min(top + max_h, stack_top - 4.0f)), true,
        [&](ui::Ui& u) { parameters(u, d, c, layout); });
  stack(ui, d, rect(inner.min.x, stack_top, inner.max.x, inner.max.y), c, layout);
  return answer;
}

// The right column's rows start at its inner rectangle's left edge.
std::optional<std::string_view> right_column(ui::Ui& ui, GalleryDialog& d, ui::Rect inner, const Colours& c,
                                             Layout& layout) {
  std::optional<std::string_view> answer;
  child(ui.ctx(), "gallery-right", inner, false, [&](ui::Ui& u) { answer = right_column_body(u, d, inner, c, layout); });
  return answer;
}

void show(BrevantoApp& app, ui::Ui& root) {
  if (!app.distort.gallery) return;
  GalleryDialog& d = *app.distort.gallery;
  // The workspace fills the window as far as the work area of its monitor reaches, so that
  // its buttons stay on the screen.
  const ui::Rect area = work_area::visible_rect(root.ctx());
  const ImVec2 screen(area.max.x, area.max.y);
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  std::optional<std::string_view> answer;
  // The workspace keeps the keyboard, but not while a list or a dialog opened over it is
  // open: taking the focus then would close it.
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown = ImGui::Begin("##filter-gallery", nullptr, flags);
  // Above every floating window (the Timeline, floating panels), with its own menus.
  root.ctx().place_window(ImGui::GetCurrentWindow(), ui::Order::Modal);
  if (shown) {
    ui::Context& ctx = root.ctx();
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    PreviewHost host;
    host.background_jobs = app.background_jobs;
    host.now_ms = jobs::now_ms();
    host.repaint = [&ctx](double after) {
      if (after <= 0.0) ctx.request_repaint();
      else ctx.request_repaint_after(after / 1000.0);
    };
    answer = window_body(ui, d, rect(0.0f, 0.0f, screen.x, screen.y), host);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  if (answer == "ok") {
    // The gallery covers the status line: a refusal shows as a notice above it.
    if (auto r = commit(app)) logging::log(logging::Level::Info, kLog, "committed");
    else {
      logging::log(logging::Level::Info, kLog, "commit refused: " + r.error());
      notices::error(app, r.error());
    }
  } else if (answer == "cancel") {
    logging::log(logging::Level::Info, kLog, "cancelled");
    app.distort.gallery.reset();
  }
}

}  // namespace

float fit_zoom(const Rect& doc, ui::Vec2 pane) {
  const float w = static_cast<float>(std::max<std::int64_t>(doc.width(), 1));
  const float h = static_cast<float>(std::max<std::int64_t>(doc.height(), 1));
  const float z = std::min((pane.x - 24.0f) / w, (pane.y - 24.0f) / h);
  return std::isfinite(z) ? std::clamp(z, 0.005f, 1.0f) : 0.005f;
}

float effective_zoom(float zoom, const Rect& doc, ui::Vec2 pane) { return zoom > 0.0f ? zoom : fit_zoom(doc, pane); }

Rect visible_region(const Rect& doc, std::array<float, 2> centre, float zoom, ui::Vec2 pane) {
  if (!(zoom > 0.0f)) return Rect{0, 0, 0, 0};
  const double hw = static_cast<double>(pane.x) / zoom / 2.0, hh = static_cast<double>(pane.y) / zoom / 2.0;
  const auto to_i32 = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  const std::int32_t x0 = std::max(to_i32(std::floor(centre[0] - hw)), doc.x0);
  const std::int32_t x1 = std::min(to_i32(std::ceil(centre[0] + hw)), doc.x1);
  const std::int32_t y0 = std::max(to_i32(std::floor(centre[1] - hh)), doc.y0);
  const std::int32_t y1 = std::min(to_i32(std::ceil(centre[1] + hh)), doc.y1);
  if (x0 >= x1 || y0 >= y1) return Rect{0, 0, 0, 0};
  return Rect{x0, y0, x1, y1};
}

std::uint32_t reduction_step(float zoom) {
  const double s = std::floor(1.0 / static_cast<double>(zoom) + 0.001);
  if (!std::isfinite(s)) return 4096;
  return static_cast<std::uint32_t>(std::clamp(s, 1.0, 4096.0));
}

float zoom_out(float zoom) {
  const float z = std::max(zoom, 0.0f) - 0.001f;
  for (const float step : {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f})
    if (z > step) return step;
  return 0.0f;
}

float zoom_in(float zoom) {
  const float z = zoom + 0.001f;
  if (z < 0.0f) return 0.0f;
  for (const float step : {0.125f, 0.25f, 0.5f, 1.0f, 2.0f})
    if (z < step) return step;
  return 4.0f;
}

std::string zoom_text(float zoom) {
  if (!(zoom > 0.0f)) return std::string(i18n::t("Fit"));
  const double v = std::nearbyint(static_cast<double>(zoom) * 100.0);  // ties to even
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", v);
  return buf;
}

std::string title_of(const GalleryDialog& d) {
  const std::string effect =
      d.selected < d.effects.size() ? std::string(i18n::t(artistic::name(d.effects[d.selected].kind))) : std::string();
  return effect + " (" + d.layer_name + ", " + zoom_text(d.zoom) + ")";
}

std::optional<std::string_view> window_body(ui::Ui& ui, GalleryDialog& d, ui::Rect content, const PreviewHost& host) {
  if (d.effects.empty()) return std::nullopt;
  ui::Context& ctx = ui.ctx();
  const Colours c = Colours::of(Tokens::get(ctx));
  const float x0 = content.min.x, y0 = content.min.y, x1 = content.max.x, y1 = content.max.y;
  Layout layout;
  // 1-2: backgrounds, header and title.
  {
    ui::Painter p = ui.paint();
    p.rect_filled(content, 0.0f, c.workspace);
    p.rect_filled(rect(x0, y0, x1, y0 + kHeaderH), 0.0f, c.panel);
    p.line(ui::Vec2{x0, y0 + kHeaderH - 0.5f}, ui::Vec2{x1, y0 + kHeaderH - 0.5f}, 1.0f, c.separator);
    centred_text(p, rect(x0, y0, x1, y0 + kHeaderH), title_of(d), 13.0f, c.text);
  }
  // 3: the columns.
  const ui::Rect right = rect(x1 - kRightW, y0 + kHeaderH, x1, y1);
  const ui::Rect middle = rect(x1 - kRightW - kMiddleW, y0 + kHeaderH, x1 - kRightW, y1);
  const ui::Rect pane = rect(x0, y0 + kHeaderH, x1 - kRightW - kMiddleW, y1 - kFooterH);
  const ui::Rect foot = rect(x0, y1 - kFooterH, x1 - kRightW - kMiddleW, y1);
  // 4-9: the preview pane, from the stack's parameters before this frame's edits.
  const json::Value params = d.params();
  const float zoom_before = d.zoom;
  preview_pane(ui, d, params, pane, host, c, layout);
  const std::array<float, 2> centre_shown = d.centre;  // after the pane's own Fit centring, before its pan
  // 10: the footer.
  footer(ui, d, foot, c, layout);
  // 11: the middle column with the browser; the pass runs before the browser draws, so a
  // folder opened now fills from the next frame.
  {
    ui::Painter p = ui.paint();
    p.rect_filled(middle, 0.0f, c.panel);
    p.line(ui::Vec2{middle.min.x + 0.5f, middle.min.y}, ui::Vec2{middle.min.x + 0.5f, y1}, 1.0f, c.separator);
    p.rect_filled(right, 0.0f, c.panel);
    p.line(ui::Vec2{right.min.x + 0.5f, right.min.y}, ui::Vec2{right.min.x + 0.5f, y1}, 1.0f, c.separator);
  }
  thumbnail_pass(ctx, d);
  child(ctx, "gallery-browser", rect(x1 - 582.0f, y0 + 38.0f, x1 - 298.0f, y1 - 8.0f), true,
        [&](ui::Ui& u) { browser(u, d, c, layout); });
  // 12: the right column.
  const std::optional<std::string_view> answer = right_column(ui, d, rect(x1 - 278.0f, y0 + 40.0f, x1 - 12.0f, y1 - 10.0f), c, layout);
  // What this pass's widgets changed (the stack, the zoom, the pan) the preview sees from the
  // next pass on; the user's wait for it starts now, in the pass that took the input.
  if (d.zoom != zoom_before || d.centre != centre_shown || !(d.params() == params)) d.changed_at = host.now_ms;
  if (layout.text != d.logged_layout) {
    d.logged_layout = layout.text;
    logging::log(logging::Level::Debug, kLog, "layout\n" + layout.text);
  }
  return answer;
}

void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::gallery_ui
