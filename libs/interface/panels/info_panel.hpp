// The Info panel: for the document pixel under the pointer on the canvas its colour as red,
// green and blue bytes and a simple C, M, Y, K split; the pointer position and the
// selection's size in the ruler unit; the document's size; the colour samplers' readings.
// It changes nothing: the colour comes from "document.sampleColor" (run only for a pixel,
// revision or sample size not sampled last) and the samplers from "view.colorSamplers.list",
// both through the session, their failures shown as "—".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panels {

// The texts of the panel's values for this frame ("—" where a value is missing).
struct InfoReadout {
  std::array<std::string, 3> rgb;   // R, G, B
  std::array<std::string, 4> cmyk;  // C, M, Y, K with "%"
  std::array<std::string, 2> xy;    // the pointer pixel in the ruler unit
  std::array<std::string, 2> wh;    // the selection's size in the ruler unit
  std::string doc;                  // "Doc: {w} × {h} px"
  // Per colour sampler: "#n", "X: …  Y: …", "R:… G:… B:…", "C:…% M:…% Y:…% K:…%".
  std::vector<std::array<std::string, 4>> samplers;
};

// round(clamp(c, 0, 1) * 255), halves away from zero.
int info_byte(float c);
// c, m, y, k in whole percent from unclamped r, g, b (k = 1 - max; c = m = y = 0 when k >= 1).
std::array<long, 4> info_cmyk(float r, float g, float b);

// The readout of the active document (none without one): samples the pointer's pixel
// through the one-entry cache and lists the samplers.
std::optional<InfoReadout> info_readout(BrevantoApp& app);

// The panel body in `area`.
void info_panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

}  // namespace brevanto::interface::panels
