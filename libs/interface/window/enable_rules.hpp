// The interface's enable rules: layer and transform commands whose precondition holds in
// the session but which make no sense for the layers at hand (merging a document that is
// only a Background layer, masking or arranging the Background, rasterizing what has
// nothing to rasterize, distorting text) are shown disabled. `disabled` gives the verdict
// for one command id against the active document; the menus combine it with the session's
// own check (menus::is_enabled, through its EnableRules row). Each verdict has its reason
// (`why_disabled`), which the menus show beside a greyed row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "doc/model/ids.hpp"

namespace brevanto {
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::enable_rules {

// Which of the selected layers a command may act on.
enum class SelectionTargets : std::uint8_t { None, AnySelected, AboveFirst, WithoutMask };

// True when the command is to be shown disabled; false without an active document.
bool disabled(const BrevantoApp& app, std::string_view id);
// Why the command is shown disabled, in the words of the rule that greys it; none when it
// is not.
std::optional<std::string_view> why_disabled(const BrevantoApp& app, std::string_view id);
SelectionTargets selection_targets(std::string_view id);
// Over the selected layers (tree order; missing ones skipped); with fewer than two, or
// for an id without a selection mode, the rules for the active layer.
bool disabled_for_selection(const Document& doc, std::span<const LayerId> selected,
                            std::optional<LayerId> active, std::string_view id);
std::optional<std::string_view> why_disabled_for_selection(const Document& doc, std::span<const LayerId> selected,
                                                           std::optional<LayerId> active, std::string_view id);
// The rules for one layer (none: the document-wide rules only).
bool disabled_for(const Document& doc, const Layer* layer, std::string_view id);
std::optional<std::string_view> why_disabled_for(const Document& doc, const Layer* layer, std::string_view id);

// The Background layer as these rules see it: named "Background", pixels, the Background
// flag (transparency and position locks), the bottom layer of the top-level list.
bool is_background(const Document& doc, const Layer& layer);
// The top-level list holds the Background layer alone.
bool background_only(const Document& doc);

}  // namespace brevanto::interface::enable_rules
