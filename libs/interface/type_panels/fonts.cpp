/*
 * Turns the shared engine's font database into lists and picker rows. `family_picker` asks
 * `font_lists` for fresh lists on each draw; with no engine it gets none and draws `waiting_row`
 * instead. The sorted family names stay in the context's memory between calls, while faces and
 * styles are gathered again each time.
 */
#include "interface/type_panels/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "interface/i18n/catalog.hpp"
#include "interface/tokens.hpp"
#include "interface/widgets/buttons.hpp"
#include "interface/widgets/dropdown.hpp"
#include "text/engine.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

struct FamilyCache {
  std::uint64_t generation = 0;
  bool filled = false;
  std::vector<std::string> families;
};

}  // namespace

std::optional<FontLists> font_lists(ui::Context& ctx, text::SharedEngine* shared, std::string_view family) {
  if (shared == nullptr) return std::nullopt;
  FontLists out;
  FamilyCache& cache = ctx.memory().temp_or_default<FamilyCache>(ui::Id::from_salt("type-panels-families"));
  // Loaded before the listing: if the fonts change in between, the cache is stored under the older
  // number and the next call lists again, instead of keeping a stale list as current.
  const std::uint64_t generation = text::fonts::GENERATION.load();
  {
    const std::lock_guard lock(shared->mutex);
    // A fresh cache holds generation 0, which the engine's number could equal, so `filled` tells
    // an unfilled list from a current one.
    if (!cache.filled || cache.generation != generation) {
      cache.families = shared->engine.fonts.families();
      std::ranges::sort(cache.families);
      cache.generation = generation;
      cache.filled = true;
    }
    out.faces = shared->engine.fonts.faces(family);
  }
  out.families = cache.families;
  for (const text::fonts::FaceInfo& f : out.faces)
    if (std::ranges::find(out.styles, f.style) == out.styles.end()) out.styles.push_back(f.style);
  return out;
}

void waiting_row(ui::Ui& ui, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  widgets::text_item(ui, i18n::t("Loading fonts\u2026"), 12.0f, Tokens::get(ui.ctx()).text_secondary);
  // An empty item at the right edge makes a shorter text still take the full `width`.
  ImGui::SetCursorScreenPos(ImVec2(at.x + width, at.y));
  ImGui::Dummy(ImVec2(0.0f, 24.0f));
}

std::string selected_style(const text::CharStyle& style, const std::vector<text::fonts::FaceInfo>& faces) {
  if (!style.font_style.empty())
    for (const text::fonts::FaceInfo& f : faces)
      if (f.style == style.font_style) return f.style;
  // Weights are compared after rounding, so a face of 399.6 matches 400. When no face fits, a
  // non-empty style name is returned as it is, and "Regular" is left for an empty one.
  for (const text::fonts::FaceInfo& f : faces)
    if (f.italic == style.italic && std::lround(f.weight) == style.weight) return f.style;
  if (!style.font_style.empty()) return style.font_style;
  return "Regular";
}

}  // namespace brevanto::interface::type_panels

namespace brevanto::interface::type_panels {

bool family_picker(ui::Ui& ui, text::SharedEngine* engine, std::string_view id_salt, std::string& family) {
  std::string shown = family.empty() ? std::string("Inter") : family;
  const std::optional<FontLists> lists = font_lists(ui.ctx(), engine, shown);
  if (!lists) {
    waiting_row(ui, 140.0f);
    return false;
  }
  std::vector<std::pair<std::string, std::string>> options;
  for (const std::string& f : lists->families) options.emplace_back(f, f);
  // A family the database lacks goes in last, so the current value still has an entry.
  if (std::ranges::find(lists->families, shown) == lists->families.end()) options.emplace_back(shown, shown);
  if (!widgets::dropdown(ui, id_salt, shown, options, 140.0f)) return false;
  family = shown;
  return true;
}

}  // namespace brevanto::interface::type_panels
