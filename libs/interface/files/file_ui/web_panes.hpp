// The Save for Web panes as the dialog shows them. A pane's preview (the proxy of the
// document state and its encoding with the pane's settings) is built off the drawing pass
// on a "web-preview" thread and kept in two byte-budgeted caches of the cache facility
// ("web proxies", "web panes"), keyed by document, revision and the pane's key text. While a
// pane's new preview is being built the frame shows its last one; the job wakes the window
// (Services::wake) when it is done. Closing the dialog drops the panes and both caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace brevanto {
struct Document;
}
namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::file_ui {

// Each cache keeps at most this many bytes (beyond the entry just asked for).
inline constexpr std::uint64_t kWebPreviewBudget = std::uint64_t{48} << 20;
// Replaces the budget (tests shrink it to see eviction); kWebPreviewBudget restores it.
void set_web_preview_budget(std::uint64_t bytes);

struct WebEstimate {
  std::uint64_t bytes = 0;  // round-down(pixel ratio × encoded bytes)
  std::optional<std::uint32_t> colors;
  std::string format;
  bool operator==(const WebEstimate&) const = default;
};
// One pane's preview: its key text, the proxy size, 8-bit straight RGBA, and the estimate
// of an optimised pane (none for the original and for invalid settings or a failed
// encoding, which show a transparent image).
struct WebPane {
  std::string key;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::optional<WebEstimate> estimate;
};

// "{}|{}|{}": the compact JSON of the settings' "percent", "width" and "height" ("null" when
// absent or without settings).
std::string web_proxy_key(const json::Object* settings);
// The proxy key followed by "original" (no settings) or the settings' compact JSON.
std::string web_pane_key(const json::Object* settings);

// The pane of a document state, through both caches; blocks while building. Null when the
// proxy cannot be rendered (the pane draws nothing).
std::shared_ptr<const WebPane> web_pane_build(std::shared_ptr<const Document> doc, std::uint64_t revision,
                                              const json::Object* settings);

// Draws pane `slot` (0 to 3) of the dialog at w × h points (34 of them for the caption):
// the slot's last ready preview fitted without enlarging over a checkerboard, and its
// caption; starts the slot's job when the wanted key differs and no job of it runs.
void web_pane(BrevantoApp& app, ui::Ui& ui, std::size_t slot, const json::Object* settings, float w, float h);

// Drops the panes' state (their textures too) and empties both caches; called by the
// dialog host every frame without a Save for Web dialog (nothing to do when already empty).
void drop_web_previews(ui::Context& ctx);

// What the panes hold, for tests and logs.
struct WebPreviewStats {
  std::uint64_t cache_bytes = 0;
  std::size_t cache_entries = 0;
  std::uint64_t jobs_started = 0;
  std::size_t slots = 0;
};
WebPreviewStats web_preview_stats(ui::Context& ctx);

}  // namespace brevanto::interface::file_ui
