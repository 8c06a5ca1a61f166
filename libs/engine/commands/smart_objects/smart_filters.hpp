// Adding a smart filter to a smart object: the filter joins the top of the object's list
// and the object is rendered again from its contents (render.hpp), so its pixels show the
// whole filter stack. When the contents can't be read (a missing linked file) the step is
// applied once to the pixels the object already shows instead, which is what a re-render
// can't do then.
#pragma once

#include <functional>
#include <expected>
#include <optional>
#include <string_view>

#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

namespace json {
class Value;
}
class Surface;
struct Document;
struct SmartFilter;

namespace smart_cmds {

// Readable contents: the selection (`mask`) becomes the filter mask when the object has
// none, `filter` is appended and the layer is re-rendered (refresh_or_fail: its errors, or
// "the smart object's contents are unavailable (missing linked file?), so it can't be
// re-rendered"). Unreadable contents: the step is applied to the rendered pixels within the
// selection's bounds (the canvas without one), through the selection, by `render` when the
// caller gives its own driver call (with its cancel and error texts), else by
// filters::apply_filter_to_surface, and the filter is appended; no filter mask is made.
// Refusals: NoSuchLayer; Failed "the layer is not a smart object", "smart object has no
// pixels" (unreadable and nothing rendered yet), "unknown filter {id}" (unreadable and no
// step by that id).
using SmartRender = std::function<std::expected<Surface, EngineError>(const Surface& rendered)>;
std::expected<void, EngineError> add_smart_filter(Document& doc, LayerId layer,
                                                  SmartFilter filter,
                                                  const std::optional<Surface>& mask,
                                                  const SmartRender& render = {});

// Nothing, or the refusal of the settings `given` to a smart filter of command `command` by
// that command's own parameter record (a key it does not read, a value of another type, a
// value its rules refuse), given by command `id`: the one check of the settings a smart
// filter keeps, whether a filter or adjustment run on the smart object records them or
// Edit Smart Filter merges them over the `stored` ones (keys held there pass).
std::optional<EngineError> settings_refusal(std::string_view id, std::string_view command, const json::Value& stored,
                                            const json::Value& given);

}  // namespace smart_cmds
}  // namespace brevanto
