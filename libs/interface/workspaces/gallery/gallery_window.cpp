// The Filter Gallery's window: it covers the whole program window while the gallery is
// open. Left the preview of the stack over the edited layer (fit to the pane, or at the
// gallery's zoom around its centre), in the middle the effect browser (one folder per
// category; an effect not in this build is shown disabled and says so), on the right the
// selected effect layer's parameters, the stack of effect layers (top first) with their
// eyes, "New effect layer" and "Delete effect layer", and OK and Cancel.
#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/jobs/jobs.hpp"
#include "interface/app.hpp"
#include "interface/seams.hpp"
#include "interface/workspaces/gallery/commands.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::gallery_ui {

namespace {

constexpr float kBrowserWidth = 284.0f;
constexpr float kThumbW = 80.0f, kThumbH = 56.0f, kNameH = 14.0f;
// The theme colours of the browser's cells.
constexpr ImU32 kText = IM_COL32(236, 236, 240, 255);
constexpr ImU32 kSecondaryText = IM_COL32(150, 150, 158, 255);
constexpr ImU32 kRaised = IM_COL32(35, 35, 38, 255);
constexpr ImU32 kAccent = IM_COL32(139, 124, 246, 255);
constexpr ImU32 kSeparator = IM_COL32(38, 38, 42, 255);
constexpr float kPanelWidth = 290.0f;
constexpr std::string_view kPreviewTexture = "gallery-preview";
constexpr std::string_view kLog = "brevanto_ui::gallery";

// The window's widgets this frame, written to the debug log when the layout changes (so a
// test driving the window with the pointer knows where they are).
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

float number_of(const json::Value* v, float fallback) {
  if (v == nullptr) return fallback;
  if (const json::Number* n = v->if_number()) return static_cast<float>(n->as_f64());
  return fallback;
}

// The document region the pane shows and the reduction step: the whole document fit into
// the pane, or at the zoom around the centre.
struct View {
  Rect region;
  std::uint32_t step = 1;
  float scale = 1.0f;  // screen pixels per document pixel
};
View view_of(const GalleryDialog& d, ui::Vec2 pane) {
  View v;
  const float dw = static_cast<float>(d.doc_rect.width()), dh = static_cast<float>(d.doc_rect.height());
  if (dw <= 0 || dh <= 0 || pane.x < 1 || pane.y < 1) return v;
  if (d.zoom <= 0.0f) {
    v.scale = std::min(pane.x / dw, pane.y / dh);
    v.region = d.doc_rect;
  } else {
    v.scale = d.zoom;
    const float hw = pane.x / (2.0f * d.zoom), hh = pane.y / (2.0f * d.zoom);
    const Rect want{static_cast<std::int32_t>(std::floor(d.centre[0] - hw)), static_cast<std::int32_t>(std::floor(d.centre[1] - hh)),
                    static_cast<std::int32_t>(std::ceil(d.centre[0] + hw)), static_cast<std::int32_t>(std::ceil(d.centre[1] + hh))};
    v.region = Rect::intersect(want, d.doc_rect);
  }
  v.step = v.scale >= 1.0f ? 1u : static_cast<std::uint32_t>(std::max(1.0f, std::floor(1.0f / v.scale)));
  return v;
}

void upload(ui::Context& ctx, const PreviewImage& img) {
  if (img.width == 0 || img.height == 0) return;
  (void)ctx.textures().load(kPreviewTexture, img.width, img.height, img.rgba, ui::TextureFilter::Linear);
}

void preview_pane(BrevantoApp& app, ui::Ui& ui, GalleryDialog& d, const json::Value& params, ui::Rect pane,
                  Layout& layout) {
  ui::Context& ctx = ui.ctx();
  const View v = view_of(d, pane.size());
  PreviewHost host;
  host.background_jobs = app.background_jobs;
  host.now_ms = jobs::now_ms();
  host.repaint = [&ctx](double after) {
    if (after <= 0.0) ctx.request_repaint();
    else ctx.request_repaint_after(after / 1000.0);
  };
  const std::optional<std::uint64_t> before = d.shown ? std::optional(d.shown->key) : std::nullopt;
  update_preview(d, params, v.region, v.step, host);
  const bool fresh = d.shown && (!before || *before != d.shown->key);
  if (fresh && d.preview) {
    upload(ctx, *d.preview);
    logging::log(logging::Level::Info, kLog, "preview shown " + std::to_string(d.shown->key));
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(pane.min.x, pane.min.y), ImVec2(pane.max.x, pane.max.y), IM_COL32(40, 40, 40, 255));
  const auto tex = ctx.textures().find(kPreviewTexture);
  if (tex && d.shown) {
    const Rect r = d.shown->region;
    const float w = static_cast<float>(r.width()) * v.scale, h = static_cast<float>(r.height()) * v.scale;
    const float x = pane.min.x + (pane.width() - w) * 0.5f, y = pane.min.y + (pane.height() - h) * 0.5f;
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex->id)), ImVec2(std::round(x), std::round(y)),
                 ImVec2(std::round(x + w), std::round(y + h)));
    layout.add("preview", ui::Rect{{std::round(x), std::round(y)}, {std::round(x + w), std::round(y + h)}});
  }
  if (d.job) ctx.request_repaint_after(kPollMs / 1000.0);
}

// Fills missing thumbnails of open folders (at most six this frame) and uploads each as
// the texture "gallery-thumb-<key>"; asks for another frame while some are still missing.
void thumbnail_pass(ui::Context& ctx, GalleryDialog& d) {
  const ThumbPass pass = update_thumbnails(d);
  for (const std::size_t i : pass.rendered) {
    const PreviewImage& img = *d.thumbnails[i];
    const std::string name = "gallery-thumb-" + std::string(artistic::key(static_cast<GalleryFilter>(i)));
    (void)ctx.textures().load(name, img.width, img.height, img.rgba, ui::TextureFilter::Linear);
  }
  if (pass.more) ctx.request_repaint();
}

// One grid cell: the 80 x 56 thumbnail (or its placeholder) framed by its state, and the
// effect's name below it. A click on another effect than the current one replaces the
// selected layer with that effect at its defaults, keeping its visible flag.
void effect_cell(ui::Context& ctx, GalleryDialog& d, GalleryFilter f, Layout& layout) {
  const std::size_t i = static_cast<std::size_t>(f);
  const bool built = artistic::available(f);
  EffectLayer& l = d.effects[d.current()];
  const bool current = d.selected < d.effects.size() && l.kind == f;
  ImGui::PushID(static_cast<int>(i));
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + kThumbW, at.y + kThumbH);
  const bool clicked = ImGui::InvisibleButton("##thumb", ImVec2(kThumbW, kThumbH));
  if (!built && ImGui::IsItemHovered()) ImGui::SetTooltip("%s is not available in this build", std::string(artistic::name(f)).c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto tex = d.thumbnails[i] ? ctx.textures().find("gallery-thumb-" + std::string(artistic::key(f))) : std::nullopt;
  if (tex)
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex->id)), at, end);
  else
    dl->AddRectFilled(at, end, kRaised);
  if (current)
    dl->AddRect(ImVec2(at.x + 1.0f, at.y + 1.0f), ImVec2(end.x - 1.0f, end.y - 1.0f), kAccent, 0.0f, 0, 2.0f);
  else
    dl->AddRect(at, end, kSeparator, 0.0f, 0, 1.0f);
  layout.add(artistic::name(f), ui::Rect{{at.x, at.y}, {end.x, end.y}});
  const std::string name(artistic::name(f));
  const ImVec2 text_at(at.x, end.y + 1.0f);
  const ImVec4 clip(text_at.x, text_at.y, text_at.x + kThumbW, text_at.y + kNameH);
  dl->AddText(ImGui::GetFont(), 10.5f, text_at, current ? kText : kSecondaryText, name.c_str(), name.c_str() + name.size(), 0.0f,
              &clip);
  ImGui::Dummy(ImVec2(kThumbW, kNameH));
  ImGui::EndGroup();
  ImGui::PopID();
  if (clicked && built && !current) {
    const bool visible = l.visible;
    l = EffectLayer::create(f);
    l.visible = visible;
  }
}

void browser(ui::Ui& ui, GalleryDialog& d, Layout& layout) {
  ui::Context& ctx = ui.ctx();
  for (std::size_t g = 0; g < kGroups; ++g) {
    const std::string folder = std::string(d.open_groups[g] ? "v " : "> ") + std::string(artistic::kCategoryNames[g]);
    const ui::Response fr = ui.button(folder);
    layout.add(artistic::kCategoryNames[g], fr.rect);
    if (fr.clicked) d.open_groups[g] = !d.open_groups[g];
    if (!d.open_groups[g]) continue;
    ImGui::PushID(("gallery-cat-" + std::to_string(g)).c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
    std::size_t in_row = 0;
    for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
      const auto f = static_cast<GalleryFilter>(i);
      if (group_of(f) != g) continue;
      if (in_row % 3 != 0) ImGui::SameLine();
      effect_cell(ctx, d, f, layout);
      ++in_row;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::Dummy(ImVec2(1.0f, 4.0f));
  }
}

void parameters(ui::Ui& ui, GalleryDialog& d, Layout& layout) {
  EffectLayer& l = d.effects[d.current()];
  ui.label(artistic::name(l.kind));
  for (const GalleryParam& p : artistic::params_of(l.kind)) {
    const auto it = l.params.find(p.key);
    const json::Value* v = it == l.params.end() ? nullptr : &it->second;
    switch (p.kind) {
      case GalleryParam::Kind::Number: {
        float value = number_of(v, p.default_);
        const ui::Response sr = ui.slider(p.key, value, p.min, p.max);
        layout.add(p.key, sr.rect);
        if (sr.changed) l.params[p.key] = json::Value(static_cast<double>(value));
        break;
      }
      case GalleryParam::Kind::Bool: {
        bool on = v != nullptr && v->if_bool() != nullptr ? *v->if_bool() : number_of(v, 0.0f) != 0.0f;
        if (ui.checkbox(p.key, on).changed) l.params[p.key] = json::Value(on);
        break;
      }
      case GalleryParam::Kind::Choice: {
        std::size_t at = 0;
        if (v != nullptr && v->if_string() != nullptr)
          for (std::size_t k = 0; k < p.options.size(); ++k)
            if (p.options[k] == *v->if_string()) at = k;
        if (ui.button(p.key + ": " + p.options[at]).clicked && !p.options.empty())
          l.params[p.key] = json::Value(p.options[(at + 1) % p.options.size()]);
        break;
      }
    }
  }
}

// The stack, top (last) first; the answer of OK and Cancel.
std::optional<bool> stack_and_buttons(ui::Ui& ui, GalleryDialog& d, Layout& layout) {
  ImGui::Separator();
  for (std::size_t k = d.effects.size(); k-- > 0;) {
    EffectLayer& l = d.effects[k];
    ImGui::PushID(static_cast<int>(k));
    bool visible = l.visible;
    if (ui.checkbox("##eye", visible).changed) l.visible = visible;
    ImGui::SameLine();
    const std::string label = std::string(k == d.current() ? "> " : "  ") + std::string(artistic::name(l.kind));
    const ui::Response lr = ui.button(label);
    layout.add("layer " + std::to_string(k) + " " + std::string(artistic::name(l.kind)), lr.rect);
    if (lr.clicked) d.selected = k;
    ImGui::PopID();
  }
  const ui::Response add = ui.button("New effect layer");
  layout.add("New effect layer", add.rect);
  if (add.clicked) d.add();
  ImGui::SameLine();
  const ui::Response del = ui.button("Delete effect layer");
  layout.add("Delete effect layer", del.rect);
  if (del.clicked) d.remove_selected();
  ImGui::Separator();
  const ui::Response ok = ui.button("OK");
  layout.add("OK", ok.rect);
  if (ok.clicked) return true;
  ImGui::SameLine();
  const ui::Response cancel = ui.button("Cancel");
  layout.add("Cancel", cancel.rect);
  if (cancel.clicked) return false;
  return std::nullopt;
}

void show(BrevantoApp& app, ui::Ui& root) {
  if (!app.distort.gallery) return;
  GalleryDialog& d = *app.distort.gallery;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  std::optional<bool> answer;
  ImGui::SetNextWindowFocus();
  if (ImGui::Begin("##filter-gallery", nullptr, flags)) {
    ui::Context& ctx = root.ctx();
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    ui.label("Filter Gallery (" + d.layer_name + ")");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = screen.y - at.y - 8.0f;
    const float pane_w = std::max(32.0f, screen.x - kBrowserWidth - kPanelWidth - 32.0f);
    const json::Value params = d.params();
    Layout layout;
    preview_pane(app, ui, d, params, ui::Rect{{at.x, at.y}, {at.x + pane_w, at.y + h}}, layout);
    ImGui::SetCursorScreenPos(ImVec2(at.x + pane_w + 8.0f, at.y));
    ImGui::BeginChild("gallery-browser", ImVec2(kBrowserWidth, h), false);
    {
      ui::Ui b(ctx, ImGui::GetCurrentWindow());
      // The pass runs before the browser draws, so a folder opened now fills from the next frame.
      thumbnail_pass(ctx, d);
      browser(b, d, layout);
    }
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(ImVec2(at.x + pane_w + kBrowserWidth + 16.0f, at.y));
    ImGui::BeginChild("gallery-panel", ImVec2(kPanelWidth, h), false);
    {
      ui::Ui p(ctx, ImGui::GetCurrentWindow());
      parameters(p, d, layout);
      answer = stack_and_buttons(p, d, layout);
    }
    ImGui::EndChild();
    if (layout.text != d.logged_layout) {
      d.logged_layout = layout.text;
      logging::log(logging::Level::Debug, kLog, "layout\n" + layout.text);
    }
  }
  ImGui::End();
  if (answer && *answer) {
    logging::log(logging::Level::Info, kLog, "committed");
    (void)commit(app);
  } else if (answer) {
    logging::log(logging::Level::Info, kLog, "cancelled");
    app.distort.gallery.reset();
  }
}

}  // namespace

void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::gallery_ui
