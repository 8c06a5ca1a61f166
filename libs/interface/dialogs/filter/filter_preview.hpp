// What the filter dialogs share with the canvas about a live filter preview: the record the
// canvas holds and shows (display/canvas_state/filter_preview_records.hpp), the dialog's
// parameters and reduction factor, and the preview document itself (the filter run on a
// reduced copy in a scratch session).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "interface/display/canvas_state/filter_preview_records.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::filter_dialog {

// The filter parameters of a dialog's form: its visible fields (keys not beginning "__"),
// but a "mapDocument" left at "None" (-1).
json::Value params_of(const json::Object& form);
// The reduction factor of a command's preview for the canvas's base factor.
std::uint32_t preview_factor(std::string_view command, const json::Value& params, std::uint32_t base);
// The filter's preview document: background::filtered_copy, but Select and Mask
// ("select.refineEdge") makes its own preview (select_mask_view::preview_document).
std::shared_ptr<const Document> preview_document_with(const Document& source, std::optional<LayerId> layer,
                                                      std::string_view command, const json::Value& params,
                                                      std::uint32_t factor, const std::optional<JobCtx>& job = {});

}  // namespace brevanto::interface::filter_dialog
