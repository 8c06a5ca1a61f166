/*
 * Manages the life of a Liquify session held in the application's slot: opening it, feeding it
 * keys, pointer events and automation requests, sending its pixels to textures, and ending it. The
 * session's own methods do the editing, while these functions fetch the slot, call them and ask
 * for a repaint. Ending takes a fixed order: options are remembered first, then textures are
 * dropped, then the slot is emptied, because each step reads data the next one destroys. A commit
 * also runs the command before any of that, so a refusal leaves the session intact.
 */
#include "interface/workspaces/liquify/liquify_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/seams.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/textures.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"

namespace brevanto::interface::liquify_ui {

namespace {

// One string serves as both the command to run and the key of the remembered options, so changing
// it would also orphan the options already stored.
constexpr std::string_view kId = kLiquifyId;
constexpr std::string_view kLog = "brevanto_ui::liquify";

// Drops the session's textures from the texture cache (when a context is at hand; else the
// cache's budget lets them go) and ends it. The textures are freed once no frame in flight
// shows them.
void discard(BrevantoApp& app, ui::Context* ctx) {
  auto& slot = distort_ui::liquify_slot(app);
  if (!slot) return;
  // The cache keys are built from the session's own texture_key, so the drops have to come before
  // the reset.
  if (ctx != nullptr)
    for (const char* part : {"/proxy", "/mask", "/backdrop", "/detail"}) texture_cache::drop(*ctx, slot->texture_key + part);
  slot.reset();
  if (ctx != nullptr) ctx->request_repaint();
}

// The first press of `key` whose modifiers pass `ok`, removed from the frame's events.
template <class Ok>
bool take_key(ui::InputState& in, ui::Key key, Ok ok) {
  // Only presses are matched; releases of the same key stay in the queue for other readers.
  // Erasing invalidates the iterator, which is why the function returns straight after its
  // clean-up instead of continuing the loop.
  for (auto it = in.events.begin(); it != in.events.end(); ++it) {
    const auto* k = std::get_if<ui::event::KeyEv>(&*it);
    if (k == nullptr || !k->pressed || k->key != key || !ok(k->modifiers)) continue;
    in.events.erase(it);
    // Several presses of the key in one frame act once.
    std::erase_if(in.events, [&](const ui::Event& e) {
      const auto* o = std::get_if<ui::event::KeyEv>(&e);
      return o != nullptr && o->pressed && o->key == key && ok(o->modifiers);
    });
    return true;
  }
  return false;
}

}  // namespace

// Every step that can refuse comes before the old session is discarded, so a failed open leaves
// the slot and its strokes as they were.
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx) {
  auto px = distort_ui::active_pixels(app);
  if (!px) return std::move(px.error());
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  const Layer* l = st->doc->layer(px->layer);
  OpenInputs in;
  in.source = std::move(px->surface);
  in.layer = px->layer;
  in.layer_name = l != nullptr ? l->name : std::string();
  in.width = static_cast<std::int32_t>(st->doc->width);
  in.height = static_cast<std::int32_t>(st->doc->height);
  if (const auto it = app.session->prefs->dialogs.find(std::string(kId)); it != app.session->prefs->dialogs.end())
    in.remembered = it->second;
  auto d = open_dialog(std::move(in));
  if (!d) return std::move(d.error());
  discard(app, ctx);
  // The key must be set before upload runs, since upload names the textures after it.
  d->texture_key = texture_cache::unique_key("liquify");
  distort_ui::liquify_slot(app) = std::move(*d);
  if (ctx != nullptr) upload(*distort_ui::liquify_slot(app), *ctx);
  logging::log(logging::Level::Info, kLog,
               "opened on " + distort_ui::liquify_slot(app)->layer_name + " with " + json::write_compact(distort_ui::liquify_slot(app)->opts.to_json()));
  return std::nullopt;
}

// Replaces the whole stored entry, which open later hands back to the new session as its
// remembered options.
void remember(BrevantoApp& app, const LiquifyOpts& opts) {
  app.session->edit_prefs(
      [&](prefs::Preferences& p) { p.dialogs.insert_or_assign(std::string(kId), opts.to_json()); });
}

CommandResult commit(BrevantoApp& app, ui::Context* ctx) {
  auto& slot = distort_ui::liquify_slot(app);
  // With no session this still answers success, so a repeated commit does no harm.
  if (!slot) return json::Value(json::Object{{"committed", json::Value(true)}});
  // A stroke still being drawn is moved into the history first; otherwise commit_params would
  // leave it out.
  slot->finish_stroke();
  const std::optional<json::Value> params = slot->commit_params();
  json::Value answer = json::Value(json::Object{{"committed", json::Value(true)}});
  // An empty history gives no parameters: no command runs and the answer has no "result", yet the
  // options are remembered and the workspace closes.
  if (params) {
    logging::log(logging::Level::Info, kLog, "running " + json::write_compact(*params));
    CommandResult r = app.run(kId, *params);
    if (!r) {
      // The strokes stay: the workspace is still open and OK can be pressed again.
      // The workspace covers the status line: the error shows as a notice above it.
      notices::error(app, r.error());
      logging::log(logging::Level::Info, kLog, "commit refused: " + r.error());
      return r;
    }
    answer.if_object()->emplace("result", std::move(*r));
  }
  remember(app, slot->opts);
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "committed");
  return answer;
}

void cancel(BrevantoApp& app, ui::Context* ctx) {
  if (!distort_ui::liquify_slot(app)) return;
  remember(app, distort_ui::liquify_slot(app)->opts);
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "cancelled");
}

CommandResult control(BrevantoApp& app, ui::Context* ctx, const json::Value& params) {
  const json::Object* o = params.if_object();
  // A flag counts only when it is a boolean true. Parameters that are not an object, a missing
  // key, or a value such as 1 all read as false.
  const auto flag = [&](std::string_view key) {
    if (o == nullptr) return false;
    const auto it = o->find(key);
    return it != o->end() && it->second.if_bool() != nullptr && *it->second.if_bool();
  };
  // Commit is tested first, so it wins when a request carries both flags. Both are handled ahead
  // of the open check and therefore answer even when no session exists.
  if (flag("commit")) return commit(app, ctx);
  if (flag("cancel")) {
    cancel(app, ctx);
    return json::Value(json::Object{{"cancelled", json::Value(true)}});
  }
  if (!distort_ui::liquify_slot(app)) return std::unexpected(std::string(i18n::t("Liquify is not open")));
  if (auto bad = distort_ui::liquify_slot(app)->control_verbs(params)) return std::unexpected(std::move(*bad));
  if (ctx != nullptr) ctx->request_repaint();
  return distort_ui::liquify_slot(app)->describe();
}

void keys(BrevantoApp& app, ui::Context& ctx) {
  auto& slot = distort_ui::liquify_slot(app);
  if (!slot) return;
  LiquifyDialog& d = *slot;
  ui::InputState& in = ctx.input();
  const auto cmd = [](const ui::Modifiers& m) { return m.command(); };
  const auto plain = [](const ui::Modifiers& m) { return !m.ctrl && !m.super_; };
  bool acted = false;
  // The Shift form must be tried first: the plain command test ignores Shift and would take a redo
  // press as an undo. The else also limits one frame to either a redo or an undo.
  if (take_key(in, ui::Key::Z, [](const ui::Modifiers& m) { return m.command() && m.shift; })) {
    d.redo();
    acted = true;
  } else if (take_key(in, ui::Key::Z, cmd)) {
    d.undo();
    acted = true;
  }
  // The comma joins both assignments under the if, so acted is set only when the key was really
  // taken.
  if (take_key(in, ui::Key::H, cmd)) d.opts.show_mask = !d.opts.show_mask, acted = true;
  if (take_key(in, ui::Key::I, cmd)) d.global(LiquifyTool::invertFreeze, std::nullopt), acted = true;
  if (take_key(in, ui::Key::D, cmd)) d.global(LiquifyTool::thawAll, std::nullopt), acted = true;
  // The size changes by a factor, and the two keys are not exact inverses: 100 goes down to 90,
  // then up to 99. The limits keep it within 1 to 15000.
  if (take_key(in, ui::Key::OpenBracket, plain)) d.opts.size = std::max(d.opts.size * 0.9f, 1.0f), acted = true;
  if (take_key(in, ui::Key::CloseBracket, plain)) d.opts.size = std::min(d.opts.size * 1.1f, 15000.0f), acted = true;
  static constexpr std::pair<ui::Key, LiquifyTool> kToolKeys[] = {
      {ui::Key::W, LiquifyTool::forwardWarp}, {ui::Key::R, LiquifyTool::reconstruct}, {ui::Key::E, LiquifyTool::smooth},
      {ui::Key::C, LiquifyTool::twirlCw},     {ui::Key::S, LiquifyTool::pucker},      {ui::Key::B, LiquifyTool::bloat},
      {ui::Key::O, LiquifyTool::pushLeft},    {ui::Key::F, LiquifyTool::freeze},      {ui::Key::D, LiquifyTool::thaw},
      {ui::Key::L, LiquifyTool::lassoMask}};
  // Shift or Alt does not block a tool key, since plain rejects only Ctrl and Super. If several
  // tool keys arrive in one frame, the last matching table row wins: W with L gives lassoMask.
  for (const auto& [key, tool] : kToolKeys)
    if (take_key(in, key, plain)) d.opts.tool = tool, acted = true;
  if (acted) ctx.request_repaint();
}

bool pointer(BrevantoApp& app, const PointerEvent& e, bool alt) {
  if (!distort_ui::liquify_slot(app)) return false;
  distort_ui::liquify_slot(app)->pointer(e, alt);
  return true;
}

void upload(LiquifyDialog& d, ui::Context& ctx) {
  // The pending region is taken and cleared up front. When no texture exists yet, the full render
  // below covers it anyway.
  const std::optional<std::array<std::uint32_t, 4>> dirty = d.proxy_dirty;
  d.proxy_dirty.reset();
  const auto bytes_of = [](const std::array<std::uint8_t, 4>* p, std::size_t n) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n * 4);
  };
  if (!d.proxy_texture) {
    d.proxy.render(d.field, 0, 0, d.proxy.width, d.proxy.height, d.proxy_rgba);
    d.proxy_texture = texture_cache::replace(ctx, d.texture_key + "/proxy",
                                             {d.proxy.width, d.proxy.height, bytes_of(d.proxy_rgba.data(), d.proxy_rgba.size())});
  } else if (dirty) {
    // The rectangle is half-open and is clamped to the proxy, so the unsigned differences cannot
    // wrap and a region wholly outside is skipped. For a proxy 256 wide, {10, 5, 300, 8} becomes
    // 246 columns by 3 rows, or 2952 bytes. The pixels are copied from proxy_rgba as they stand;
    // this branch renders nothing.
    const std::uint32_t c0 = std::min((*dirty)[0], d.proxy.width), r0 = std::min((*dirty)[1], d.proxy.height);
    const std::uint32_t c1 = std::min((*dirty)[2], d.proxy.width), r1 = std::min((*dirty)[3], d.proxy.height);
    if (c0 < c1 && r0 < r1) {
      std::vector<std::uint8_t> part;
      part.reserve(std::size_t{c1 - c0} * (r1 - r0) * 4);
      for (std::uint32_t r = r0; r < r1; ++r) {
        const auto row = bytes_of(&d.proxy_rgba[std::size_t{r} * d.proxy.width + c0], c1 - c0);
        part.insert(part.end(), row.begin(), row.end());
      }
      (void)texture_cache::update(ctx, d.proxy_texture, c0, r0, c1 - c0, r1 - r0, std::move(part));
    }
  }
  if (!d.mask_texture || d.mask_dirty) {
    d.mask_dirty = false;
    std::uint32_t w = 0, h = 0, k = 1;
    std::vector<std::uint8_t> img = d.mask_image(kMaxTextureSide, w, h, k);
    // Has to be compared before mask_sampling is overwritten. An unchanged sampling is taken to
    // mean an unchanged size, so the texture is updated in place; a different one needs a new
    // texture.
    const bool same_size = d.mask_texture && d.mask_sampling == k;
    d.mask_sampling = k;
    if (same_size)
      (void)texture_cache::update(ctx, d.mask_texture, 0, 0, w, h, std::move(img));
    else
      d.mask_texture = texture_cache::replace(ctx, d.texture_key + "/mask", {w, h, std::move(img)});
  }
}

std::vector<std::uint8_t> backdrop_image(const BrevantoApp& app, LayerId layer, std::uint32_t longest,
                                         std::uint32_t& width, std::uint32_t& height) {
  width = height = 0;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return {};
  const std::shared_ptr<const Document> doc = distort_ui::without_layer(*st->doc, layer);
  const std::int64_t w = std::max<std::int64_t>(doc->width, 1), h = std::max<std::int64_t>(doc->height, 1);
  // The step is the longest side divided by the limit, rounded up and at least 1, so small
  // documents are not enlarged. With 6000 x 4000 and a limit of 1024 the step is 6 and the image
  // is 1000 x 667; its last row samples y = 3996, still inside the document.
  const std::int64_t s = std::max<std::int64_t>((std::max(w, h) + longest - 1) / std::max<std::uint32_t>(longest, 1), 1);
  width = static_cast<std::uint32_t>((w + s - 1) / s);
  height = static_cast<std::uint32_t>((h + s - 1) / s);
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
  // One render context is built for the reduced document and reused for all its rows.
  const std::unique_ptr<Ctx> rc = render_context_for(doc);
  // One sampled document row at a time: the composite is never held at full size.
  for (std::uint32_t j = 0; j < height; ++j) {
    const auto y = static_cast<std::int32_t>(std::int64_t{j} * s);
    const RenderResult row = render_tiled_with(*doc, Rect{0, y, static_cast<std::int32_t>(w), y + 1}, 256, *rc);
    // The buffer starts zeroed, so a row that fails to render stays transparent and the rest of
    // the image is still produced.
    if (!row) continue;
    for (std::uint32_t i = 0; i < width; ++i) {
      const auto x = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{i} * s, w - 1));
      const Px& p = row->pixels[static_cast<std::size_t>(x)];
      // Clamps to 0..1, and a NaN becomes 0 because it fails the first comparison; the byte
      // conversion below depends on that range.
      const auto unit = [](float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; };
      const float a = unit(p[3]);
      std::uint8_t* o = &out[(std::size_t{j} * width + i) * 4];
      // Colour is multiplied by alpha before rounding to the nearest byte: 0.5 at alpha 0.5 is
      // stored as 64, with an alpha byte of 128.
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(unit(p[c]) * a * 255.0f + 0.5f);
      o[3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
    }
  }
  return out;
}

namespace {

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {kLiquifyId, distort_ui::workspace_row},
}};

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

// Appends without checking for an earlier entry, so each call adds another window; it is meant to
// run once per Seams.
void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::liquify_ui
