#include "interface/files/file_ui/web_panes.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>
#include <variant>

#include "base/cache.hpp"
#include "base/channel.hpp"
#include "base/thread.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_ui/web_form.hpp"
#include "interface/files/file_ui/web_preview.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::file_ui {

namespace {

std::atomic<std::uint64_t> g_web_preview_budget{kWebPreviewBudget};

// Entries oldest first out (computing ones included), checked after every request: while
// the cache holds more than its budget and more than one entry, the oldest goes, except
// the entry just asked for, which moves to the back instead.
struct WebPreviewBudget : KeepAll {
  static constexpr bool kListPending = true;
  void looked_up(auto& l, const std::string& keep) {
    while (l.bytes() > g_web_preview_budget.load(std::memory_order_relaxed) && l.listed() > 1) {
      const std::string k = *l.oldest();
      if (k == keep)
        l.to_back(k);
      else
        l.evict(k);
    }
  }
};

using WebProxyCache = KeyedCache<std::string, std::shared_ptr<const WebProxyPixels>, WebPreviewBudget>;
using WebPaneCache = KeyedCache<std::string, std::shared_ptr<const WebPane>, WebPreviewBudget>;

WebProxyCache& web_proxy_cache() {
  static WebProxyCache* c = new WebProxyCache("web proxies");  // lives to the end of the process
  return *c;
}

WebPaneCache& web_pane_cache() {
  static WebPaneCache* c = new WebPaneCache("web panes");
  return *c;
}

std::string web_cache_id(const Document& doc, std::uint64_t revision, const std::string& key) {
  return std::to_string(doc.id.value) + "|" + std::to_string(revision) + "|" + key;
}

using WebPaneRx = Receiver<std::shared_ptr<const WebPane>>;

// One pane of the open dialog: what it shows (and under which cache id) and its job.
struct WebPaneSlot {
  std::shared_ptr<const WebPane> shown;
  std::string shown_id;
  std::optional<std::uint64_t> texture;
  std::shared_ptr<WebPaneRx> rx;  // the running job's answer
  std::string running;
};
struct WebPaneJobs {
  std::array<WebPaneSlot, 4> slots;
  std::uint64_t started = 0;
};

ui::Id web_jobs_id() { return ui::Id::from_salt("file-ui.web-panes"); }

WebPaneJobs& web_jobs(ui::Context& ctx) {
  auto& p = ctx.memory().temp_or_default<std::shared_ptr<WebPaneJobs>>(web_jobs_id());
  if (!p) p = std::make_shared<WebPaneJobs>();
  return *p;
}

// Takes a finished job's pane and uploads it as the slot's texture (premultiplied).
void web_adopt(ui::Context& ctx, std::size_t index, WebPaneSlot& s, std::shared_ptr<const WebPane> pane) {
  s.shown = std::move(pane);
  s.shown_id = std::exchange(s.running, {});
  if (!s.shown || s.shown->width == 0 || s.shown->height == 0) return;
  std::vector<std::uint8_t> px(s.shown->rgba.size());
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    const unsigned a = s.shown->rgba[i + 3];
    for (std::size_t k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>((s.shown->rgba[i + k] * a + 127) / 255);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  auto t = ctx.textures().load("web-pane-" + std::to_string(index), s.shown->width, s.shown->height, std::move(px));
  if (t) s.texture = *t;
  // The line below (and the distinct colours it counts over the whole pane) only when
  // someone reads it: this runs on the interface thread.
  const logging::AppLogger* logger = logging::installed();
  if (logger == nullptr || !logger->enabled(logging::Level::Debug, "brevanto_ui::dialogs")) return;
  char line[200];
  const WebEstimate* e = s.shown->estimate ? &*s.shown->estimate : nullptr;
  const std::uint8_t* p0 = s.shown->rgba.data();
  // Palette formats also name their colour count and the distinct colours the pane shows.
  char colours[64] = "";
  if (e != nullptr && e->colors) {
    std::unordered_set<std::uint32_t> distinct;
    const std::vector<std::uint8_t>& px_in = s.shown->rgba;
    for (std::size_t i = 0; i + 3 < px_in.size(); i += 4)
      distinct.insert(std::uint32_t{px_in[i]} << 24 | std::uint32_t{px_in[i + 1]} << 16 | std::uint32_t{px_in[i + 2]} << 8 | px_in[i + 3]);
    std::snprintf(colours, sizeof colours, ", %u colors (%zu distinct)", *e->colors, distinct.size());
  }
  std::snprintf(line, sizeof line, "save for web: pane %zu %ux%u %s %llu bytes%s, top left #%02x%02x%02x%02x", index,
                s.shown->width, s.shown->height, e != nullptr ? e->format.c_str() : "original",
                static_cast<unsigned long long>(e != nullptr ? e->bytes : 0), colours, p0[0], p0[1], p0[2], p0[3]);
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}

// The file extension of a format name: gif, png, jpg or wbmp.
std::string web_extension(const std::string& format) {
  if (format == "JPEG") return "jpg";
  if (format.starts_with("PNG")) return "png";
  return format == "WBMP" ? "wbmp" : "gif";
}

}  // namespace

void set_web_preview_budget(std::uint64_t bytes) { g_web_preview_budget.store(bytes, std::memory_order_relaxed); }

std::string web_proxy_key(const json::Object* settings) {
  std::string out;
  for (const char* k : {"percent", "width", "height"}) {
    if (!out.empty()) out += '|';
    const json::Value* v = nullptr;
    if (settings != nullptr)
      if (const auto it = settings->find(k); it != settings->end()) v = &it->second;
    out += v != nullptr ? json::write_compact(*v) : std::string("null");
  }
  return out;
}

std::string web_pane_key(const json::Object* settings) {
  return web_proxy_key(settings) + (settings != nullptr ? json::write_compact(json::Value(*settings)) : "original");
}

std::shared_ptr<const WebPane> web_pane_build(std::shared_ptr<const Document> doc, std::uint64_t revision,
                                              const json::Object* settings) {
  const json::Value* percent = nullptr;
  if (settings != nullptr)
    if (const auto it = settings->find("percent"); it != settings->end()) percent = &it->second;
  using ProxyPtr = std::shared_ptr<const WebProxyPixels>;
  const ProxyPtr proxy = web_proxy_cache().get(web_cache_id(*doc, revision, web_proxy_key(settings)), [&] {
    auto p = web_proxy_pixels(doc, percent);
    if (!p) return Computed<ProxyPtr>{nullptr, 0, false};
    auto sp = std::make_shared<const WebProxyPixels>(std::move(*p));
    return Computed<ProxyPtr>{sp, sp->rgba.size() * sizeof(float), true};
  });
  if (!proxy) return nullptr;
  const std::string key = web_pane_key(settings);
  using PanePtr = std::shared_ptr<const WebPane>;
  return web_pane_cache().get(web_cache_id(*doc, revision, key), [&] {
    auto pane = std::make_shared<WebPane>();
    pane->key = key;
    pane->width = proxy->size.width;
    pane->height = proxy->size.height;
    if (settings == nullptr) {
      pane->rgba.resize(proxy->rgba.size());
      std::transform(proxy->rgba.begin(), proxy->rgba.end(), pane->rgba.begin(), web_byte);
    } else if (auto e = web_encode(proxy->rgba, pane->width, pane->height, *settings)) {
      pane->rgba = std::move(e->rgba);
      pane->estimate = WebEstimate{
          static_cast<std::uint64_t>(std::floor(proxy->size.ratio * static_cast<double>(e->file.size()))), e->colors,
          e->format};
    } else {
      pane->rgba.assign(proxy->rgba.size(), 0);  // transparent, no estimate
    }
    const std::uint64_t bytes = pane->rgba.size() + pane->key.size();
    return Computed<PanePtr>{std::move(pane), bytes, true};
  });
}

void web_pane(BrevantoApp& app, ui::Ui& ui, std::size_t slot, const json::Object* settings, float w, float h) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  ui::Context& ctx = ui.ctx();
  WebPaneJobs& jobs = web_jobs(ctx);
  const std::size_t index = std::min<std::size_t>(slot, jobs.slots.size() - 1);
  WebPaneSlot& s = jobs.slots[index];
  const std::string id = web_cache_id(*st->doc, st->revision, web_pane_key(settings));
  if (s.rx) {
    auto got = s.rx->try_recv();
    if (auto* p = std::get_if<std::shared_ptr<const WebPane>>(&got)) {
      s.rx.reset();
      web_adopt(ctx, index, s, std::move(*p));
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      s.rx.reset();
      s.running.clear();
    }
  }
  // One job per pane at a time: while the user scrubs a setting the newest key starts as
  // soon as the running one is done.
  if (!s.rx && s.shown_id != id) {
    auto [tx, rx] = channel<std::shared_ptr<const WebPane>>();
    std::optional<json::Object> own;
    if (settings != nullptr) own = *settings;
    auto job = [doc = st->doc, revision = st->revision, own = std::move(own), tx = std::move(tx),
                wake = app.services.wake]() mutable {
      tx.send(web_pane_build(doc, revision, own ? &*own : nullptr));
      tx.reset();
      if (wake) wake();
    };
    std::expected<Thread, std::string> t = spawn("web-preview", 0, std::move(job));
    if (t) {
      t->detach();
      s.rx = std::make_shared<WebPaneRx>(std::move(rx));
      s.running = id;
      ++jobs.started;
    } else {
      logging::log(logging::Level::Warn, "brevanto_ui::dialogs", "save for web: preview thread: " + t.error());
      s.shown_id = id;  // not retried every frame
    }
  }
  ImGui::BeginGroup();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float ih = std::max(h - 34.0f, 1.0f);
  const ImVec2 end(at.x + w, at.y + ih);
  ui::Painter paint = ui.paint();
  widgets::checker(paint, ui::Rect{{at.x, at.y}, {end.x, end.y}}, 8.0f);
  if (s.shown && s.texture) {
    const float k = std::min({1.0f, w / static_cast<float>(s.shown->width), ih / static_cast<float>(s.shown->height)});
    const float dw = static_cast<float>(s.shown->width) * k, dh = static_cast<float>(s.shown->height) * k;
    const ImVec2 a(std::round(at.x + (w - dw) / 2.0f), std::round(at.y + (ih - dh) / 2.0f));
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*s.texture)), a, ImVec2(a.x + dw, a.y + dh));
  }
  const Tokens tk = Tokens::get(ctx);
  dl->AddRect(at, end, ui::to_toolkit_color(tk.window_border));
  ImGui::Dummy(ImVec2(w, ih));
  // The caption: a first line at 11.5 points in the primary text colour, a second at 11 in
  // the muted one (two lines always, so the dialog keeps its size when a preview arrives).
  std::string first = "\u2026", second;  // building, or settings that did not parse: no size
  if (settings == nullptr) {
    first = "Original";
    second = st->doc->name + "  \u00b7  " + std::to_string(st->doc->width) + " \u00d7 " +
             std::to_string(st->doc->height) + " px";
  } else if (s.shown && s.shown->estimate) {
    const WebEstimate& e = *s.shown->estimate;
    first = dialogs::web_form::size_line(web_extension(e.format), e.bytes);
    std::optional<std::uint64_t> colors;
    if (e.colors) colors = *e.colors;
    second = dialogs::web_form::time_line(e.bytes, colors);
  }
  widgets::text_item(ui, first, 11.5f, tk.text);
  widgets::text_item(ui, second, 11.0f, tk.text_muted);
  ImGui::EndGroup();
}

void drop_web_previews(ui::Context& ctx) {
  if (auto* p = ctx.memory().get_temp<std::shared_ptr<WebPaneJobs>>(web_jobs_id())) {
    if (*p)
      for (WebPaneSlot& s : (*p)->slots)
        if (s.texture) (void)ctx.textures().free(*s.texture);
    ctx.memory().remove_temp<std::shared_ptr<WebPaneJobs>>(web_jobs_id());
  }
  // Jobs still running when the dialog closed store their panes later: those go too.
  if (web_proxy_cache().size() != 0) (void)web_proxy_cache().purge();
  if (web_pane_cache().size() != 0) (void)web_pane_cache().purge();
}

WebPreviewStats web_preview_stats(ui::Context& ctx) {
  WebPreviewStats out;
  out.cache_bytes = web_proxy_cache().bytes() + web_pane_cache().bytes();
  out.cache_entries = web_proxy_cache().size() + web_pane_cache().size();
  if (auto* p = ctx.memory().get_temp<std::shared_ptr<WebPaneJobs>>(web_jobs_id()); p != nullptr && *p) {
    out.jobs_started = (*p)->started;
    for (const WebPaneSlot& s : (*p)->slots) out.slots += s.shown != nullptr ? 1 : 0;
  }
  return out;
}

}  // namespace brevanto::interface::file_ui
