// The live preview of an open adjustment dialog: the canvas shows the active document as it
// would look after the command, built without touching the document. A copy of the document
// (the base) gets one extra layer directly above the target layer, an adjustment layer
// clipped to it and masked by the selection; each parameter change makes one more copy
// whose extra layer carries the dialog's settings (layers share their tiles, so both are
// cheap). The base is rebuilt only when the document, its revision, the target layer or the
// blocked state change.
//
// Where this preview is impossible (a colour mode other than Grayscale and RGB, a target
// that is no pixel layer, is clipped, has a Blend If range or leaves part of the canvas
// untouched while opaque; a channel, the Quick Mask or a layer mask targeted; a colour
// kind in Grayscale; parameters that do not convert) the record says so (`applied` false)
// and the canvas falls back to the background filter preview of the dialog's "__filter"
// record, which runs the command itself on a copy.
//
// The canvas shows `preview` in place of the document through its adjustment-preview slot,
// under the key `preview_key`, with `region` as the area the preview changes.
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Document;
struct Layer;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::adjust_preview {

// The preview layer's fixed id (2^64 - 78).
inline constexpr std::uint64_t kPreviewLayerId = 0xFFFFFFFFFFFFFFB2ull;
// Documents of at least this many pixels get no base while low-resolution previews are on.
inline constexpr std::uint64_t kLargeDocumentPixels = 5'000'001;

// The reduced preview for the GPU canvas of a large document seen zoomed out (gpu_proxy).
// Its document id has bit 60 inverted and every layer id bit 62, so the GPU canvas never
// takes its layers for the full document's.
struct GpuProxy {
  bool shown = false;           // the canvas displayed the current result (set by the canvas)
  std::uint64_t shown_key = 0;  // the parameter key of the result it displayed
  std::shared_ptr<const Document> base;  // the record's base reduced by `factor`
  std::uint64_t result_key = 0;
  std::shared_ptr<const Document> result;  // the reduced adjusted copy
  std::uint32_t factor = 0;                // 2, 4, 8, 16, 32 or 64
};

struct AdjustPreview {
  std::uint64_t doc_id = 0;
  std::uint64_t revision = 0;
  std::uint64_t base_key = 0;
  std::shared_ptr<const Document> base;  // none: no preview possible
  Rect region;                           // what the preview can change; empty without a base
  std::uint64_t params_key = 0;          // 0: nothing applied
  std::shared_ptr<const Document> preview;  // none while Preview is off or not applicable
  std::uint64_t preview_key = 0;
  std::string kind;
  json::Value params;
  bool applied = false;  // the kind and parameters applied to the base (also with Preview off)
  std::optional<GpuProxy> proxy;
};

// What gpu_proxy answers (the record the canvas shows, display/canvas_state/slots.hpp).
using ProxyAnswer = canvas::AdjustProxy;

// 64-bit FNV-1a over bytes.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ull);
// The keys: the base's (document id, revision, target layer id, blocked byte; lowest bit
// set), the parameters' (kind, compact JSON with sorted keys, Preview byte; lowest bit set),
// and the preview's (bit 59, the base key's low 19 bits in bits 40 to 58, the parameter
// key's low 40 bits).
std::uint64_t base_key(std::uint64_t doc, std::uint64_t revision, std::uint64_t layer, bool blocked);
std::uint64_t params_key(std::string_view kind, const json::Value& params, bool preview);
std::uint64_t preview_key(std::uint64_t base, std::uint64_t params);

// Why a preview of the target is impossible, or none when it is possible.
std::optional<std::string_view> unsupported(const Document& doc, LayerId target);
// The copy with the preview layer above the target (masked by the selection); none when
// unsupported.
std::optional<Document> base_document(const Document& doc, LayerId target);
// The base with the preview layer's settings replaced by the kind's from `params`; none when
// they do not convert or the kind may not be applied in the base's mode.
std::optional<Document> set_adjustment(const Document& base, LayerId layer, std::string_view kind,
                                       const json::Value& params);
// The area the preview can change: the target's content bounds within the canvas and the
// selection's bounds, grown by the layers' effect reach; the all-zero rectangle when empty.
Rect region(const Document& doc, LayerId target);

// The proxy's reduction at a zoom: the largest power of two from 2 to 64 whose product with
// the zoom does not exceed 1; 0 (no proxy) unless 0 < zoom <= 0.5.
std::uint32_t proxy_factor(float zoom);
// A region in proxy pixels: floor(x0 / f) .. floor(x1 / f) + 1, within the proxy's size;
// the all-zero rectangle when empty.
Rect proxy_region(const Rect& region, std::uint32_t factor, std::uint32_t width, std::uint32_t height);
// Inverts bit 62 of every layer id, through groups.
void flip_ids(LayerList& layers);
// The document reduced by `factor` with its id's bit 60 and its layer ids inverted.
Document proxy_base(const Document& doc, std::uint32_t factor);

// The GPU canvas's reduced live preview of a large document (above 4,000,000 pixels, every
// layer faithful when reduced) at a zoom of 0.5 or less, with low-resolution previews on:
// nothing otherwise. The reduced base is rebuilt when the factor changes, its result when the
// parameters do.
std::optional<ProxyAnswer> gpu_proxy(BrevantoApp& app, std::size_t slot, float zoom);
// The canvas displayed the answer of this parameter key.
void proxy_shown(BrevantoApp& app, std::uint64_t key);

// Refreshes the record for the document in `slot` while an adjustment dialog is open and
// answers it; nothing when that document is not the active one, no adjustment dialog is
// open (the preview then ends) or no layer is targeted.
const AdjustPreview* update(BrevantoApp& app, std::size_t slot);

// The canvas's adjustment-preview slot: the adjusted copy under its preview key when there is
// one; keeps the slot's damage log (the region, stamped when the shown key changes).
std::optional<canvas::Shown> shown(BrevantoApp& app, std::size_t slot);

}  // namespace brevanto::interface::adjust_preview
