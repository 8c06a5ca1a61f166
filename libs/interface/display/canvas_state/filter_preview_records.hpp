// The live filter preview as the canvas holds it: the key a preview is computed for and the
// worker that computes it (background/preview), and the record the canvas shows. The filter
// dialogs fill it (dialogs/filter/filter_preview.hpp makes the preview document).
#pragma once

#include <memory>

#include "background/preview/filter_preview_worker.hpp"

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

}  // namespace brevanto::interface::filter_dialog

namespace brevanto::interface {
namespace filter_preview_worker = background::filter_preview_worker;
}
