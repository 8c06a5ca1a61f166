#include "interface/core/registry/panel_doors.hpp"
#include "interface/display/document_area/document_area.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "doc/model/document.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/canvas_view.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/canvas/zoom_levels.hpp"
#include "interface/display/document_area/start_screen.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "interface/files/jobs_progress.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::document_area {

std::optional<std::vector<ui::Rect>> cells(std::string_view id, const ui::Rect& a, std::size_t n) {
  if (n < 2) return std::nullopt;
  auto grid = [&](std::size_t cols, std::size_t rows, std::size_t count) {
    std::vector<ui::Rect> out;
    const float w = a.width() / float(cols), h = a.height() / float(rows);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols && out.size() < count; ++c)
        out.push_back({{a.min.x + w * float(c), a.min.y + h * float(r)},
                       {a.min.x + w * float(c + 1), a.min.y + h * float(r + 1)}});
    return out;
  };
  if (id == "tile") {
    const std::size_t cols = std::size_t(std::ceil(std::sqrt(double(n))));
    return grid(cols, (n + cols - 1) / cols, n);
  }
  if (id == "fourUp") return grid(2, 2, 4);
  if (id == "sixUp") return grid(3, 2, 6);
  if (id == "twoUpVertical") return grid(2, 1, 2);
  if (id == "twoUpHorizontal") return grid(1, 2, 2);
  if (id == "threeUpVertical") return grid(3, 1, 3);
  if (id == "threeUpHorizontal") return grid(1, 3, 3);
  if (id == "tileAllVertically") return grid(n, 1, n);
  if (id == "tileAllHorizontally") return grid(1, n, n);
  if (id == "threeUpStacked") {
    const float mx = (a.min.x + a.max.x) / 2.0f, my = (a.min.y + a.max.y) / 2.0f;
    return std::vector<ui::Rect>{{a.min, {mx, a.max.y}}, {{mx, a.min.y}, {a.max.x, my}}, {{mx, my}, a.max}};
  }
  return std::nullopt;
}

const char* tiling(std::string_view id) {
  static constexpr const char* kTilings[] = {"tile",           "fourUp",          "sixUp",
                                             "twoUpVertical",  "twoUpHorizontal", "threeUpVertical",
                                             "threeUpHorizontal", "threeUpStacked", "tileAllVertically",
                                             "tileAllHorizontally"};
  for (const char* t : kTilings)
    if (id == t) return t;
  return nullptr;
}

std::optional<std::vector<Cell>> arranged_cells(const BrevantoApp& app, const ui::Rect& area) {
  const Session& s = *app.session;
  if (!s.active) return std::nullopt;
  const std::size_t n = s.docs.size();
  const auto rects = cells(app.canvas.options.arrangement, area, n);
  if (!rects) return std::nullopt;
  const std::size_t m = std::min(rects->size(), n);
  std::vector<Cell> out;
  for (std::size_t i = 0; i < m; ++i) out.push_back({(*s.active + i) % n, (*rects)[i]});
  std::stable_sort(out.begin(), out.end(), [](const Cell& a, const Cell& b) { return a.first < b.first; });
  return out;
}

namespace {

// The dotted background behind the start screen and an empty area.
void paint_dots(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  if (!app.session->prefs->interface.show_canvas_dots) return;
  const Tokens tk = Tokens::get(ui.ctx());
  const ImU32 dot = ui::to_toolkit_color(widgets::scale_color(tk.text_faint, 0.35f));
  ImDrawList* dl = ui.painter();
  constexpr float kStep = 24.0f;
  for (float y = area.min.y + kStep / 2.0f; y < area.max.y; y += kStep)
    for (float x = area.min.x + kStep / 2.0f; x < area.max.x; x += kStep) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 1.0f, y + 1.0f), dot);
}

constexpr std::string_view kLogTarget = "brevanto_ui::document_area";

// Whether `text` differs from what was last logged under `salt`; remembered as logged when
// it does.
bool changed(ui::Context& ctx, const std::string& text, std::string_view salt) {
  const ui::Id id = ui::Id::from_salt(salt);
  if (const std::string* last = ctx.memory().get_temp<std::string>(id); last != nullptr && *last == text) return false;
  ctx.memory().insert_temp(id, text);
  return true;
}

// Logs the line `line` at debug level when it differs from the last line logged under the
// same salt.
void log_once(ui::Context& ctx, const std::string& line, std::string_view salt = "document-area.logged") {
  if (changed(ctx, line, salt)) logging::log(logging::Level::Debug, kLogTarget, line);
}

// Logs the active document's view rectangle (inside the rulers) when it changes, as the
// tabs are logged.
void log_view(ui::Context& ctx, const BrevantoApp& app) {
  const std::optional<canvas::ViewXform> x = canvas::ViewXform::active(app);
  if (!x) return;
  char at[96];
  std::snprintf(at, sizeof at, "canvas view at %g,%g %gx%g", double(x->screen.min.x), double(x->screen.min.y),
                double(x->screen.width()), double(x->screen.height()));
  log_once(ctx, at, "document-area.view-logged");
}

// Logs the tabs when their places change (automation and the program's tests find them
// so): a line a tab, then the line "document tabs rows: N" that ends the layout
// (logging::log_rows). The start screen's line is logged under the same salt, so the tabs
// are logged again when they come back after it.
void log_tabs(ui::Context& ctx, const BrevantoApp& app, const TabStripLayout& layout) {
  std::vector<std::string> rows;
  std::string text;
  for (const TabStripLayout::Tab& t : layout.tabs) {
    if (t.document >= app.session->docs.size()) continue;  // closed by the strip's own report
    char at[96];
    std::snprintf(at, sizeof at, "%g,%g %gx%g", double(t.left), double(layout.rect.min.y), double(t.right - t.left),
                  double(layout.rect.height()));
    rows.push_back("tab " + std::to_string(t.document) + " \"" + app.session->docs[t.document].doc->name + "\" at " + at);
    text += rows.back() + "\n";
  }
  if (changed(ctx, text, "document-area.logged") && !rows.empty())
    logging::log_rows(logging::Level::Debug, kLogTarget, "document tabs", rows);
}

}  // namespace

void document_area(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  app.tab_strip_layout.reset();
  app.canvas_area.reset();
  app.canvas.primary.reset();
  canvas::retain_gpu_documents(app, &ui.ctx());
  // View > Rulers: the primary view gives the rulers their strips this frame.
  app.canvas.options.rulers = app.ui.menu_facts.rulers;
  Session& s = *app.session;
  if (app.ui.views.size() != s.docs.size()) sync_views(app);
  const auto opening = jobs_ui::open_tabs(app);
  const std::size_t n = s.docs.size();
  const bool home = app.ui.home_shown && app.ui.home_doc_count == n;
  // What the area shows: a strip and a body, the start screen, or the dotted background.
  bool strip = false;
  if (opening.empty() && ((n == 0 && s.prefs->general.auto_show_home_screen) || home)) {
    paint_dots(app, ui, area);
    const ui::Rect card = start_screen_rect(area, std::min<std::size_t>(app.ui.recent_files.size(), 6));
    char at[96];
    std::snprintf(at, sizeof at, "start screen at %g,%g %gx%g", double(card.min.x), double(card.min.y),
                  double(card.width()), double(card.height()));
    log_once(ui.ctx(), at);
    start_screen(app, ui, card);
    return;
  }
  if (opening.empty() && n == 0) {
    paint_dots(app, ui, area);
    return;
  }
  strip = !opening.empty() || app.ui.screen_mode == "standard";
  if (strip) {
    TabStripLayout layout = tab_strip(app, ui, area, Tokens::get(ui.ctx()).pro != 0);
    area.min.y = layout.rect.max.y;
    log_tabs(ui.ctx(), app, layout);
    app.tab_strip_layout = std::move(layout);
    // A transfer no tab took ends with the button's release: over the canvas, the pointer is
    // read in this frame's canvas area below the strip (the views are laid out there).
    app.canvas_rect = area;
    panel_doors::layer_transfer_settle(app, ui.ctx());
    // Presses on a menu of the strip that lies over the canvas are the menu's: the
    // canvas's tools read the frame's raw events and would take them too.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.HoveredWindow != nullptr && (g.HoveredWindow->Flags & ImGuiWindowFlags_Popup) != 0)
      std::erase_if(ui.ctx().input().events,
                    [](const ui::Event& e) { return std::holds_alternative<ui::event::PointerButtonEv>(e); });
  }
  if (app.jobs.focus) {
    for (const auto& o : opening)
      if (o.job == *app.jobs.focus) {
        jobs_ui::open_card(app, ui, area, o.job);
        return;
      }
  }
  if (s.docs.empty() && !opening.empty()) {
    jobs_ui::open_card(app, ui, area, opening.back().job);
    return;
  }
  if (app.ui.views.size() != s.docs.size()) sync_views(app);
  if (!s.active || *s.active >= s.docs.size()) return;
  app.canvas_rect = area;
  app.canvas_area = area;
  const auto arranged = arranged_cells(app, area);
  if (!arranged) {
    const std::size_t a = *s.active;
    (void)canvas::canvas_view(app, ui, a, area, app.ui.views[a], true);
    log_view(ui.ctx(), app);
    return;
  }
  const std::size_t active_before = *s.active;
  const ui::InputState& in = ui.ctx().input();
  const bool pressed = in.pointer_pressed(ui::PointerButton::Primary);
  const std::optional<ui::Vec2> pointer = in.pointer_pos();
  const Tokens tk = Tokens::get(ui.ctx());
  for (const auto& [doc, cell] : *arranged) {
    const ui::Rect r{{cell.min.x + 1.0f, cell.min.y + 1.0f}, {cell.max.x - 1.0f, cell.max.y - 1.0f}};
    const bool is_active = doc == active_before;
    const View v = canvas::canvas_view(app, ui, doc, r, app.ui.views[doc], is_active);
    if (!is_active) {
      app.ui.views[doc] = v;
      if (pressed && pointer && pointer->x >= r.min.x && pointer->x <= r.max.x && pointer->y >= r.min.y &&
          pointer->y <= r.max.y)
        (void)s.set_active(doc);
    }
    const ui::Color32 border = is_active ? tk.accent : ui::Color32{0, 0, 0, 160};
    const float w = is_active ? 1.5f : 1.0f;
    ui.painter()->AddRect(ImVec2(r.min.x + w / 2, r.min.y + w / 2), ImVec2(r.max.x - w / 2, r.max.y - w / 2),
                          ui::to_toolkit_color(border), 0.0f, 0, w);
  }
  log_view(ui.ctx(), app);
}

void sync_views(BrevantoApp& app) {
  const Session& s = *app.session;
  canvas::CanvasState& cs = app.canvas;
  // Gestures bound to a document: a lasso whose document or tool is no longer current, and
  // a crop pending for a document that is no longer active.
  if (cs.slots.drop_stale_gesture) cs.slots.drop_stale_gesture(app);
  if (cs.slots.reset_stale_frame) cs.slots.reset_stale_frame(app);
  std::vector<View> views;
  std::vector<std::uint64_t> ids;
  for (const DocState& st : s.docs) {
    const std::uint64_t id = st.doc->id.value;
    ids.push_back(id);
    const auto it = std::find(cs.view_docs.begin(), cs.view_docs.end(), id);
    if (it != cs.view_docs.end() && std::size_t(it - cs.view_docs.begin()) < app.ui.views.size())
      views.push_back(app.ui.views[std::size_t(it - cs.view_docs.begin())]);
    else
      views.push_back(View{});
  }
  // Floating document windows name their document by its identifier: a window whose
  // document closed goes. Unless documents open as tabs, each document new since the last
  // call gets a window of its own (ids from the counter windows and dialogs share), with a
  // copy of its view, fitted unless it is the first document.
  std::erase_if(app.ui.windows, [&](const DocWindow& w) { return std::find(ids.begin(), ids.end(), w.document) == ids.end(); });
  if (!s.prefs->workspace.open_documents_as_tabs) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (std::find(cs.view_docs.begin(), cs.view_docs.end(), ids[i]) != cs.view_docs.end()) continue;
      if (std::any_of(app.ui.windows.begin(), app.ui.windows.end(), [&](const DocWindow& w) { return w.document == ids[i]; }))
        continue;
      DocWindow w;
      w.id = app.ui.next_dialog_id++;
      w.document = ids[i];
      w.view = views[i];
      if (i != 0) w.view.fit_pending = true;
      w.open = true;
      app.ui.windows.push_back(w);
    }
  }
  const bool closed = std::any_of(cs.view_docs.begin(), cs.view_docs.end(), [&](std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) == ids.end();
  });
  app.ui.views = std::move(views);
  cs.view_docs = std::move(ids);
  // The canvas, Navigator, channel-view and crop-preview records of closed documents go now
  // (their textures with the next frame that has the toolkit), and with them the GPU
  // canvas's resources; thumbnails of layers and masks that are gone are pruned.
  canvas::retain_gpu_documents(app, nullptr);
  prune_thumbs(app);
  // A closed document's tiles were freed into the allocator's heaps, which keep them for
  // the process (gigabytes after a large document); they go back to the system now.
#if defined(__GLIBC__)
  if (closed) (void)malloc_trim(0);
#else
  (void)closed;
#endif
}

std::string extra_window_title(std::string_view name, std::uint64_t id) {
  return std::string(name) + " \u2014 window " + std::to_string(id);
}

void extra_windows(BrevantoApp& app, ui::Ui& root) {
  canvas::CanvasState& cs = app.canvas;
  cs.window_rects.clear();
  std::vector<DocWindow>& live = app.ui.windows;
  if (live.empty()) return;
  const Session& s = *app.session;
  const std::vector<DocWindow> snapshot = live;
  auto record = [&](std::uint64_t id) -> DocWindow* {
    const auto it = std::find_if(live.begin(), live.end(), [&](const DocWindow& w) { return w.id == id; });
    return it == live.end() ? nullptr : &*it;
  };
  const Tokens tk = Tokens::get(root.ctx());
  for (const DocWindow& w : snapshot) {
    if (!w.open) continue;
    // The window names its document by identifier; when that document closed, the window
    // closes with it (it never shows whichever document took its place in the list).
    const auto st = std::find_if(s.docs.begin(), s.docs.end(), [&](const DocState& d) { return d.doc->id.value == w.document; });
    if (st == s.docs.end()) {
      if (DocWindow* r = record(w.id)) r->open = false;
      continue;
    }
    const std::size_t slot = std::size_t(st - s.docs.begin());
    // The title, then the toolkit's identity of the pair ("docwin", id).
    const std::string title = extra_window_title(st->doc->name, w.id);
    root.ctx().fonts().note_text(title);  // the title's glyphs, the dash among them
    const std::string name = title + "###docwin" + std::to_string(w.id);
    ImGui::SetNextWindowSize(ImVec2(800.0f, 600.0f), ImGuiCond_FirstUseEver);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    bool open = true;
    const bool shown = ImGui::Begin(name.c_str(), &open,
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    std::optional<View> view;
    if (shown) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      cs.window_rects.push_back({{window->Pos.x, window->Pos.y},
                                 {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}});
      ui::Ui inner(root.ctx(), window);
      const ui::Rect r = inner.available_rect();
      inner.painter()->AddRectFilled(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y),
                                     ui::to_toolkit_color(tk.panel));
      if (r.width() > 0.0f && r.height() > 0.0f) {
        cs.viewport = w.id;
        view = canvas::canvas_view(app, inner, slot, r, w.view, false);
        cs.viewport = 0;
      }
    }
    ImGui::End();
    if (DocWindow* r = record(w.id)) {
      if (view) r->view = *view;
      if (!open) r->open = false;
    }
  }
  std::erase_if(live, [](const DocWindow& w) { return !w.open; });
}

void install(Seams& seams) {
  seams.document_area = [](BrevantoApp& app, ui::Ui& ui, ui::Rect rect) { document_area(app, ui, rect); };
  seams.sync_views = [](BrevantoApp& app) { sync_views(app); };
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { extra_windows(app, ui); });
  // The preset zoom ladder of the canvas views.
  seams.zoom_step = [](int direction, std::array<std::uint32_t, 2> size, float zoom) {
    return canvas::zoom_levels::step(direction, size, zoom);
  };
}

}  // namespace brevanto::interface::document_area
