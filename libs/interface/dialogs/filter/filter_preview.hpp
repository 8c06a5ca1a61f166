// What the filter dialogs share with the canvas about a live filter preview: the key a
// preview is computed for and the worker that computes it (background/preview), the record
// the canvas holds and shows, the dialog's parameters and reduction factor, and the preview
// document itself (the filter run on a reduced copy in a scratch session).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "background/preview/filter_preview_worker.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/jobs/job_ctx.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::filter_dialog {

using background::FilterPreviewKey;
using background::key_differs;
using background::reduced_params;
using background::same_key;

// The preview the canvas holds: the key, the preview document (none while pending or
// after an error) and whether the dialog's command was confirmed, so that the preview is
// held on screen while the confirmed filter's job runs.
struct FilterPreview {
  FilterPreviewKey key;
  std::shared_ptr<const Document> doc;
  bool applied = false;
};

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

namespace brevanto::interface {
namespace filter_preview_worker = background::filter_preview_worker;
}
