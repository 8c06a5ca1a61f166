// The live previews that replace the document image inside the display step: the filter
// preview of an open filter dialog (computed on the "filter-preview" worker thread, or on
// the main thread while background work is off, and held after the dialog's confirmation
// while the filter's job runs) and the large-document adjustment proxy (a reduced copy with
// the dialog's live adjustment edit, composited on the CPU and shown through the GPU
// canvas). On the GPU road both paint a preview view from a texture that is not the
// document's own: identifier XOR 2^61 for the filter preview, XOR 2^62 for the proxy. On
// the CPU road the same filter preview record is shown through a toolkit texture of its
// own, made from the published composite, in place of the document's canvas texture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/display/canvas_state/filter_preview_records.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::adjust_preview {
struct AdjustPreview;
}
namespace brevanto::interface::tone {
struct HistogramCache;
struct HistogramPanelState;
}

namespace brevanto::interface::canvas {

struct ViewXform;

inline constexpr std::uint64_t kFilterPreviewTag = std::uint64_t{1} << 61;
inline constexpr std::uint64_t kProxyTag = std::uint64_t{1} << 62;

// A live adjustment edit of the adjustment dialogs: the adjustment layer and the
// parameters being edited.
struct LiveAdjustEdit {
  LayerId layer;
  json::Value params;
};

// What the canvas keeps for these previews (held by CanvasState).
struct PreviewSources {
  std::optional<filter_dialog::FilterPreview> filter;
  std::optional<filter_preview_worker::Worker> worker;
  // Builds a request's preview document on the worker's thread (and on the main thread
  // while background work is off); filter_dialog::preview_document_with unless a test
  // puts a fake filter here.
  std::function<std::shared_ptr<const Document>(const filter_preview_worker::Request&)> make_preview;
  // Off while a recorded action plays a step: the filter preview computes on the main thread.
  bool background_work = true;
  std::optional<LiveAdjustEdit> live_edit;
  // The open adjustment dialog's live preview record (adjust_preview::update).
  std::shared_ptr<adjust_preview::AdjustPreview> adjust;
  std::uint64_t adjust_shown_key = 0;  // the key the adjustment preview slot last answered
  // The adjustment editors' histogram cache (tone::histograms).
  std::shared_ptr<tone::HistogramCache> histograms;
  // The Histogram panel's computation and result on view (tone::histogram_state).
  std::shared_ptr<tone::HistogramPanelState> histogram_panel;
  struct Proxy {
    std::uint64_t doc = 0, revision = 0;
    std::uint32_t factor = 0;
    std::shared_ptr<const Document> proxy;
  };
  std::optional<Proxy> proxy;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> proxy_upload;  // document, parameter hash
  std::uint64_t proxy_builds = 0, proxy_composites = 0, filter_publishes = 0;
  // The composite published with the filter preview record's document, kept for the CPU
  // road's texture while that road is the canvas's usual one (none otherwise: the CPU road
  // then renders the preview document itself).
  std::shared_ptr<const Document> filter_composite_of;
  std::optional<Buffer> filter_composite;
  // The CPU road's filter preview textures by display id: the preview document each holds,
  // the display conversion key it was converted with, and the toolkit texture.
  struct CpuFilterTexture {
    std::shared_ptr<const Document> shows;
    std::uint64_t conversion = 0;
    std::uint64_t texture = 0;
  };
  std::map<std::uint32_t, CpuFilterTexture> filter_textures;
  std::uint64_t filter_texture_builds = 0;
};
PreviewSources& sources(BrevantoApp& app);

// The base reduction factor of previews: ceil(sqrt(pixels / 2,500,000)), at least 2, for a
// document above 5,000,000 pixels while low-resolution previews are on; else 1.
std::uint32_t base_factor(std::uint32_t width, std::uint32_t height, bool low_resolution);

// The canvas's job body (the worker's own).
using filter_preview_worker::filter_preview_job;

// Uploads a computed preview whole under the document's identifier XOR 2^61 when the slot
// still exists (recording "filter-preview" with the job's and the upload's times) and makes
// the record {key, document or none}; the applied flag is cleared. The composite is kept for
// the CPU road's texture when the canvas paints through the CPU.
void publish_filter_preview(BrevantoApp& app, std::size_t slot, const filter_dialog::FilterPreviewKey& key,
                            filter_preview_worker::Computed result, double job_ms);

// After a dialog's OK ran its command: the filter preview made for the active document is
// held (marked applied) while a job on that document runs, so that it stays on the canvas
// until the job's result replaces it; otherwise it is dropped.
void hold_filter_preview_for_job(BrevantoApp& app);
// Drops the filter preview: the canvas shows the document's own pixels again.
void clear_filter_preview(BrevantoApp& app);

// The filter preview, then the large-document proxy, as the GPU display step tries them:
// true when one of them painted a preview view (the document view is then not painted).
bool paint_live_previews(BrevantoApp& app, ui::Ui& ui, const View& view, const ViewXform& x, std::size_t slot,
                         const ui::Rect& clip, std::optional<std::uint32_t> display, bool shadow);

// The CPU road's filter preview: the same record, worker and publishing as the GPU road's,
// shown through a toolkit texture ("filter-preview-" document id "-" display id) holding
// the preview's composite with the document's display conversion (reduced to at most the
// canvas texture side). The texture and the texture coordinates of the document's
// rectangle in it (a preview reduced by f maps document pixel d to preview pixel d / f, as
// the GPU road's preview view does); none when no filter preview shows for the slot.
struct CpuPreview {
  std::uint64_t texture = 0;
  std::array<float, 4> uv{0.0f, 0.0f, 1.0f, 1.0f};
};
std::optional<CpuPreview> cpu_filter_preview(BrevantoApp& app, ui::Ui& ui, std::size_t slot,
                                             std::optional<std::uint32_t> display);
// Frees the CPU road's filter preview textures that no longer show the record's document.
void release_cpu_filter_textures(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::canvas
