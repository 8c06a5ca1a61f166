// The Filter Gallery's window body and the arithmetic of its view: the title's zoom text,
// the Fit zoom, the visible region, the reduction step and the zoom buttons' steps. The
// body draws the gallery state over the content rectangle and reports the button chosen in
// the frame; show() in the .cpp places it over the whole program window every frame.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "geom/geom.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::gallery_ui {

struct GalleryDialog;
struct PreviewHost;

// The pane's zoom when `zoom` is 0: the smaller of (pane - 24) / size each way, within
// [0.005, 1]; sizes count as at least 1.
float fit_zoom(const Rect& doc, ui::Vec2 pane);
// The zoom the window uses: `zoom` above 0, else the Fit zoom.
float effective_zoom(float zoom, const Rect& doc, ui::Vec2 pane);
// The whole document pixels of `doc` inside a pane of `pane` points at `zoom` around
// `centre`; all zeros when either range is empty.
Rect visible_region(const Rect& doc, std::array<float, 2> centre, float zoom, ui::Vec2 pane);
// floor(1 / zoom + 0.001) within [1, 4096].
std::uint32_t reduction_step(float zoom);
// The zoom buttons: the next zoom out (Fit below 12.5 %) and in (12.5 % from Fit, at most 400 %).
float zoom_out(float zoom);
float zoom_in(float zoom);
// The title's zoom text: "37%" (no decimals, ties to even) above 0, else the translated "Fit".
std::string zoom_text(float zoom);
// The title: "<effect> (<layer name>, <zoom text>)"; no effect name for an index out of range.
std::string title_of(const GalleryDialog& d);

// One frame of the window body over `content`: "ok" or "cancel" when one was clicked.
std::optional<std::string_view> window_body(ui::Ui& ui, GalleryDialog& d, ui::Rect content, const PreviewHost& host);

}  // namespace brevanto::interface::gallery_ui
