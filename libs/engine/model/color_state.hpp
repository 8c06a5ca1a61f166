// The session's colour state: the colour settings in force, the monitors the platform
// reported and the one the main window is on, and the memo of monitor resolutions. Used
// on the main thread; the monitor memo has its own lock, since the canvas's conversions
// take the state by shared reference.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <map>

#include "doc/model/ids.hpp"
#include "engine/model/color_settings.hpp"
#include "engine/model/proof_view.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "engine/display_color/monitor.hpp"

namespace brevanto::color_cmds {

// The 32-bit preview settings of one document (written by the web-export and video
// commands' "view.thirtyTwoBitPreviewOptions").
struct HdrPreview {
  float exposure = 0.0f;  // -20..20
  float gamma = 1.0f;     // 0.1..9.99
  std::string method = "exposureGamma";  // or "highlightCompression"
  bool operator==(const HdrPreview&) const = default;
};

struct ColorState {
  ColorSettings settings;
  display_color::MonitorDetection detection;
  std::vector<display_color::Display> displays;
  std::optional<std::uint32_t> window_display;
  mutable display_color::MonitorCache monitor_cache;
  // The soft-proof state of each document by its id; a document without an entry has the
  // defaults.
  std::map<DocId, ProofView> proofs;

  std::map<DocId, HdrPreview> hdr_previews;
  display_color::DisplayCaches display_caches;

  // A copy of the document's proof state (the defaults without an entry); creates none.
  ProofView proof(DocId doc) const;
  // The document's entry for writing, made with the defaults when missing.
  ProofView& proof_mut(DocId doc);

  // The user's working profile of a mode: the working space of its family (Lab: the
  // built-in) when it resolves to a profile of that family, else working_profile(mode).
  // Never fails. Files are read under `roots`.
  SharedProfile working(ColorMode mode, const ReadRoots* roots = nullptr) const;
  // A profile name with the working aliases meaning the user's working spaces (they never
  // fail); every other name through resolve_profile.
  std::expected<SharedProfile, EngineError> resolve(std::string_view name, const Document* doc,
                                                    std::optional<ColorMode> mode,
                                                    const ReadRoots* roots = nullptr) const;

  // Takes the display reading: a list, or the reason it failed (an empty list counts as
  // "the platform reported no displays"). Returns the reason only when a failed reading
  // leaves an earlier list in place.
  std::optional<std::string> set_displays(std::expected<std::vector<display_color::Display>, std::string> reading);
  // The monitor profile in use for a monitor (none or an unknown id: the first monitor)
  // and how it was found. Never fails: every failure ends in the sRGB fallback with a
  // reason.
  std::pair<SharedProfile, display_color::MonitorStatus> resolved_monitor(std::optional<std::uint32_t> id) const;
  // [{"id", "name", "frame", "profileName", "main", "status"}] for every monitor.
  json::Value display_statuses() const;

  // ---- The canvas display conversion (engine/display_color/display_conversion.cpp) ----
  // The shared conversion of the document's composite to the monitor profile in use, or
  // "colour management: {}" when no transform can be built (nothing is cached then).
  std::expected<std::shared_ptr<const display_color::CanvasDisplay>, EngineError> canvas_display_for(
      const Document& doc, std::optional<std::uint32_t> monitor) const;
  // The transform the lookup cube is sampled from: the soft-proof transform while Proof
  // Colors is on, else the plain display transform (never dropped as an identity).
  std::expected<std::shared_ptr<const transform::Transform>, EngineError> display_transform_for(
      const Document& doc, std::optional<std::uint32_t> monitor) const;
  // Nothing when the canvas shows the composite unchanged; else the grid³ cells (grid at
  // least 2) as RGBA8, red fastest, the alpha bytes carrying the gamut warning (255 out of
  // gamut) while it is on.
  std::expected<std::optional<std::vector<std::uint8_t>>, EngineError> canvas_lut_with(
      const Document& doc, std::size_t grid, bool include_hdr, std::optional<std::uint32_t> monitor) const;
  // Changes whenever the lookup cube would: the conversion's signature (0 when it can't
  // be built), the proof state while proofing or warning, the 32-bit preview in effect.
  std::uint64_t display_signature_for(const Document& doc, std::optional<std::uint32_t> monitor) const;
  // The 32-bit preview settings in effect: none unless the document is 32-bit, has
  // settings whose method is not "highlightCompression" and which are not exposure 0 with
  // gamma 1.
  std::optional<HdrPreview> hdr_preview(const Document& doc) const;
};

}  // namespace brevanto::color_cmds
